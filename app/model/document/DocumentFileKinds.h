// Which files the application opens and how it treats them, decided by the
// file name's extension alone (case-insensitive), never by the contents.
// The experimental kinds open only while the experimental-formats setting
// is on.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace quillet::app {

// Lower-case extensions without the dot.
const QSet<QString>& markdownExtensions();     // md markdown mdown mkd mkdn
const QSet<QString>& plainTextExtensions();    // txt
const QSet<QString>& experimentalExtensions(); // mdx qmd

// Which smart-editing setting a tab follows: plainText the plain-text one,
// the others the general one.
enum class DocumentFileKind { markdown, plainText, experimental };

bool isSupportedDocument(const QUrl& url, bool experimentalEnabled);
// Any extension outside the three sets is plainText, whatever the setting;
// whether such a file opens at all is isSupportedDocument's answer.
DocumentFileKind documentFileKind(QStringView extension);
// The Markdown and text extensions, and the experimental ones when asked,
// in ascending order.
QStringList allowedExtensions(bool includeExperimental);
// The file panels' filter: one name filter over allowedExtensions.
QStringList allowedNameFilters(bool includeExperimental);

} // namespace quillet::app
