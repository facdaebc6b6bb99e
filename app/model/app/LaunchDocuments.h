// What a launch asks for: the command line read into an answer the program
// prints (help, the version, an unknown option) or the files and folder to
// open, and the documents a launch hands over (named on the command line or
// passed on by the desktop) whose kind the application opens. The stored
// settings are read straight from the user's settings, since no model exists
// yet when the program starts.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

class QSettings;

namespace quillet::app {

struct CommandLine {
    enum class Answer { none, help, version, unknownOption };
    // The first of -h/--help, --version or an unknown option decides; with
    // none the program starts.
    Answer answer = Answer::none;
    QString unknownOption;
    // The files named, in order, whatever their kind; a missing file is
    // among them (opening it says it is not there).
    QList<QUrl> files;
    // The last folder named: it becomes the workspace's folder.
    std::optional<QUrl> folder;
};

// Reads the arguments after the program's path. Every argument after "--"
// names a file or folder, even one that begins with "-"; relative paths are
// taken against currentDirectory.
CommandLine parseCommandLine(const QStringList& arguments, const QString& currentDirectory);

// What the program prints for an answer, where, and its exit status: help
// and the version on standard output with status 0, an unknown option on
// standard error (a line, then the usage) with status 2.
struct CommandLineReply {
    QString standardOutput;
    QString standardError;
    int status = 0;
};
CommandLineReply reply(const CommandLine& command, const QString& version);

// The files of the list that open, in their order, asking experimentalEnabled
// for each, so each reads the stored setting afresh.
QList<QUrl> supportedDocuments(const QList<QUrl>& urls,
                               const std::function<bool()>& experimentalEnabled);

// The stored experimental-formats and native-tabbing settings; false when
// nothing is stored or the stored value cannot be read.
bool storedExperimentalFormatsEnabled(QSettings& defaults);
bool storedNativeTabbing(QSettings& defaults);

} // namespace quillet::app
