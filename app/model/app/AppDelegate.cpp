/*
 * Holds launch requests until there is a model to take them. Files and the folder go straight to
 * the model when one is attached, else into the pending members that attach() empties. Since
 * m_model is a QPointer, a destroyed model reads as null and later requests wait again.
 */
#include "app/AppDelegate.h"

#include "app/AppModel.h"
#include "app/LaunchDocuments.h"

namespace quillet::app {

AppDelegate::AppDelegate(QSettings& defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults) {}

void AppDelegate::finishLaunching(const CommandLine& command) {
    m_nativeTabbing = storedNativeTabbing(m_defaults);
    if (command.folder) {
        if (m_model) {
            m_model->openFolder(*command.folder);
        } else {
            m_pendingFolder = command.folder;
        }
    }
    openFiles(command.files);
}

void AppDelegate::openFiles(const QList<QUrl>& urls) {
    deliver(
        supportedDocuments(urls, [this] { return storedExperimentalFormatsEnabled(m_defaults); }));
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
    if (m_model && m_pendingFolder) {
        // The exchange clears the pending folder before openFolder() runs, so attaching again does
        // not open it twice.
        m_model->openFolder(*std::exchange(m_pendingFolder, std::nullopt));
    }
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
