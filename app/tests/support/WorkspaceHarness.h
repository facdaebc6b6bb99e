// A window's workspace over fakes, for tests: files in a temporary folder,
// the settings in an INI file there, a fake clock, a provider that opens
// FakeDocuments, a file creator that records its calls, a session store
// that records every write and background work the test runs by hand.
#pragma once

#include "FakeBackgroundWork.h"
#include "FakeDocumentProvider.h"
#include "FakeFileCreator.h"
#include "FakeScheduler.h"
#include "settings/Preferences.h"
#include "settings/Recents.h"
#include "settings/WindowStateStore.h"
#include "support/FilePaths.h"
#include "workspace/Workspace.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

namespace quillet::app {

struct WorkspaceHarness {
    QTemporaryDir tempDir;
    // The folder's canonical path, as the workspace names its files.
    QString folder = canonicalPath(tempDir.path());
    QSettings settings{QDir(folder).filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    WindowStateStore stateStore{settings};
    Recents recents{settings};
    Preferences preferences{std::make_shared<InMemoryPreferencesStore>()};
    FakeScheduler scheduler;
    std::shared_ptr<FakeDocumentProvider> provider = std::make_shared<FakeDocumentProvider>();
    std::shared_ptr<RecordingSessionStore> sessionStore = std::make_shared<RecordingSessionStore>();
    std::shared_ptr<FakeFileCreator> fileCreator = std::make_shared<FakeFileCreator>();
    // Long notes are written here, when the test runs it.
    FakeBackgroundWork background;
    Workspace workspace{provider,    stateStore,  sessionStore, recents,
                        preferences, fileCreator, scheduler,    background};

    // The canonical path of a name inside the folder.
    QString path(const QString& name) const { return QDir(folder).filePath(name); }
    // Writes the file (and its folders) and returns its path.
    QString file(const QString& name, const QByteArray& text = "# Title\n") const {
        const QString filePath = path(name);
        QDir().mkpath(QFileInfo(filePath).path());
        QFile out(filePath);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(text);
        }
        return filePath;
    }
    // Writes the file and opens it.
    Workspace::TabPointer open(const QString& name) {
        return workspace.documents().open(QUrl::fromLocalFile(file(name)));
    }
    std::shared_ptr<FakeDocument> document(const Workspace::TabPointer& tab) const {
        return provider->documents.value(tab->filePath());
    }
    // An edit of the tab's document that reached the core, as the editor
    // reports it.
    void edit(const Workspace::TabPointer& tab) const {
        document(tab)->edit();
        tab->syncAfterEdit();
    }
    qsizetype sessionWrites() const { return sessionStore->saves.size(); }
};

} // namespace quillet::app
