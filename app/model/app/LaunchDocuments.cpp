/*
 * Turns a launch's arguments into one CommandLine, and that into the text and exit status to
 * print. The parser only collects: it opens nothing and reports a bad option through the answer,
 * which reply() words. Filtering by document kind is a separate step, so a file of an unsupported
 * kind is still in the parsed list.
 */
#include "app/LaunchDocuments.h"

#include "document/DocumentFileKinds.h"
#include "settings/PreferencesStore.h"

#include <QDir>
#include <QFileInfo>

namespace quillet::app {

namespace {

const QString usage = QStringLiteral(
    "Usage: quillet [OPTION]... [FILE | FOLDER]...\n"
    "Opens Markdown and text files in the editor, and a folder as the workspace.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "      --         what follows names files and folders, even if it begins with \"-\"\n");

} // namespace

CommandLine parseCommandLine(const QStringList& arguments, const QString& currentDirectory) {
    CommandLine command;
    const QDir base(currentDirectory);
    bool optionsEnded = false;
    // Starts at 1 because the first argument is the program's own path.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // A lone "-" also lands here and is answered as an unknown option; after "--" it would
        // name a file.
        if (!optionsEnded && argument.startsWith(u'-')) {
            if (argument == u"--") {
                optionsEnded = true;
                continue;
            }
            if (argument == u"-h" || argument == u"--help") {
                command.answer = CommandLine::Answer::help;
            } else if (argument == u"--version") {
                command.answer = CommandLine::Answer::version;
            } else {
                command.answer = CommandLine::Answer::unknownOption;
                command.unknownOption = argument;
            }
            return command;
        }
        // An absolute argument stays as it is. From /home/a, "notes/../b.md" becomes /home/a/b.md;
        // the ".." is resolved in the text alone.
        const QString path = QDir::cleanPath(base.absoluteFilePath(argument));
        if (QFileInfo(path).isDir()) {
            // A later folder replaces an earlier one, while files add up.
            command.folder = QUrl::fromLocalFile(path);
        } else {
            command.files << QUrl::fromLocalFile(path);
        }
    }
    return command;
}

CommandLineReply reply(const CommandLine& command, const QString& version) {
    switch (command.answer) {
    case CommandLine::Answer::none:
        break;
    case CommandLine::Answer::help:
        return {.standardOutput = usage, .standardError = {}, .status = 0};
    case CommandLine::Answer::version:
        return {.standardOutput = QStringLiteral("Quillet %1\n").arg(version),
                .standardError = {},
                .status = 0};
    case CommandLine::Answer::unknownOption:
        return {.standardOutput = {},
                .standardError =
                    QStringLiteral("quillet: unknown option '%1'\n").arg(command.unknownOption) +
                    usage,
                .status = 2};
    }
    // Reached for Answer::none: nothing to print, status 0.
    return {};
}

QList<QUrl> supportedDocuments(const QList<QUrl>& urls,
                               const std::function<bool()>& experimentalEnabled) {
    QList<QUrl> kept;
    for (const QUrl& url : urls) {
        if (isSupportedDocument(url, experimentalEnabled())) {
            kept << url;
        }
    }
    return kept;
}

bool storedExperimentalFormatsEnabled(QSettings& defaults) {
    const auto stored = UserDefaultsPreferencesStore(defaults).load();
    return stored && stored->experimentalFormatsEnabled;
}

bool storedNativeTabbing(QSettings& defaults) {
    const auto stored = UserDefaultsPreferencesStore(defaults).load();
    return stored && stored->nativeTabbing;
}

} // namespace quillet::app
