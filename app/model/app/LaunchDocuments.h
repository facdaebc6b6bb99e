// The documents a launch hands over: the files named on the command line (or
// passed on by the desktop) whose kind the application opens. The stored
// settings are read straight from the user's settings, since no model exists
// yet when the program starts.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

class QSettings;

namespace quillet::app {

// Every argument after the program's path that does not begin with "-", as
// a file (a relative path taken against currentDirectory), kept when
// isSupportedDocument says it opens. experimentalEnabled is asked again for
// each argument, so each reads the stored setting afresh.
QList<QUrl> launchDocuments(const QStringList& arguments, const QString& currentDirectory,
                            const std::function<bool()>& experimentalEnabled);

// The files of the list that open, in their order, asking experimentalEnabled
// for each.
QList<QUrl> supportedDocuments(const QList<QUrl>& urls,
                               const std::function<bool()>& experimentalEnabled);

// The stored experimental-formats and native-tabbing settings; false when
// nothing is stored or the stored value cannot be read.
bool storedExperimentalFormatsEnabled(QSettings& defaults);
bool storedNativeTabbing(QSettings& defaults);

} // namespace quillet::app
