#include "app/AppDelegate.h"

#include "app/AppModel.h"
#include "app/LaunchDocuments.h"

namespace quillet::app {

AppDelegate::AppDelegate(QSettings& defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults) {}

void AppDelegate::finishLaunching(const QStringList& arguments, const QString& currentDirectory) {
    m_nativeTabbing = storedNativeTabbing(m_defaults);
    const QList<QUrl> urls = launchDocuments(
        arguments, currentDirectory, [this] { return storedExperimentalFormatsEnabled(m_defaults); });
    deliver(urls);
}

void AppDelegate::openFiles(const QList<QUrl>& urls) {
    deliver(supportedDocuments(urls,
                               [this] { return storedExperimentalFormatsEnabled(m_defaults); }));
}

void AppDelegate::deliver(const QList<QUrl>& urls) {
    if (urls.isEmpty()) {
        return;
    }
    if (m_model) {
        m_model->open(urls);
    } else {
        m_pendingURLs << urls;
    }
}

void AppDelegate::attach(AppModel* model) {
    m_model = model;
    if (m_model && !m_pendingURLs.isEmpty()) {
        m_model->open(std::exchange(m_pendingURLs, {}));
    }
}

void AppDelegate::willTerminate() {
    if (m_model) {
        m_model->shutdown();
    }
}

} // namespace quillet::app
