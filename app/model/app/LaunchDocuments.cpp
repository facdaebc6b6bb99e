#include "app/LaunchDocuments.h"

#include "document/DocumentFileKinds.h"
#include "settings/PreferencesStore.h"

#include <QDir>

namespace quillet::app {

QList<QUrl> launchDocuments(const QStringList& arguments, const QString& currentDirectory,
                            const std::function<bool()>& experimentalEnabled) {
    QList<QUrl> files;
    const QDir base(currentDirectory);
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument.startsWith(u'-')) {
            continue;
        }
        files << QUrl::fromLocalFile(QDir::cleanPath(base.absoluteFilePath(argument)));
    }
    return supportedDocuments(files, experimentalEnabled);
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
