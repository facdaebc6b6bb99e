// A document of the real core over a temporary file: what the core reads of
// some Markdown, for tests that compare the app's drawing with it.
#pragma once

#include "client/proxies.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

namespace quillet::app::testing {

struct CoreDocument {
    explicit CoreDocument(const QString& text) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0) {
            qFatal("cannot write %s", qPrintable(path));
        }
        file.close();
        document = api::FfiDocument::open(path.toStdString(), {folder.path().toStdString()});
    }

    // The folder holding the file, as the preview's base folder.
    QUrl base() const { return QUrl::fromLocalFile(folder.path()); }
    // Everything the preview asks of the whole text.
    std::vector<api::FfiBlock> blocks() const { return document->blocks(0, length()); }
    std::vector<api::FfiBlockMarkup> markup() const { return document->markup(0, length()); }
    std::uint64_t length() const { return document->lenUtf16(); }

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("note.md"));
    std::shared_ptr<api::FfiDocument> document;
};

} // namespace quillet::app::testing
