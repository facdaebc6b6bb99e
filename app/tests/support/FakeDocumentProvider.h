// Fakes of what a window's workspace reaches outside itself: a core document
// with a dirty flag and a revision, the provider that opens such documents,
// and a session store that keeps every snapshot written to it.
#pragma once

#include "client/testing/recording_fakes.h"
#include "settings/SessionStore.h"
#include "workspace/WorkspaceRoles.h"

#include <QList>
#include <QMap>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace quillet::app {

// edit() raises the revision and makes it dirty; a save makes it clean, or
// throws saveFailure while that is set.
class FakeDocument final : public api::testing::RecordingFfiDocument {
public:
    bool dirty = false;
    std::uint64_t currentRevision = 1;
    std::optional<api::FfiError> saveFailure;

    FakeDocument();
    void edit() {
        ++currentRevision;
        dirty = true;
    }
    // From now on the document holds a text (ASCII): text, slice and lenUtf16 read
    // it, applyEdits changes it as an edit(), and adoptForm takes a form only
    // while it is empty.
    void keepText(std::string initial);
    std::string content;
};

class FakeDocumentProvider final : public DocumentProvider {
public:
    QStringList allowedRoots;
    QStringList openCalls;
    // Thrown when the path is opened.
    QMap<QString, api::FfiError> openFailures;
    // The document made for each path opened, by path.
    QMap<QString, std::shared_ptr<FakeDocument>> documents;
    // Called with each new document before the workspace reads it.
    std::function<void(const QString& path, FakeDocument&)> prepareDocument;

    void allowRoot(const QString& folder) override { allowedRoots.append(folder); }
    std::shared_ptr<api::FfiDocumentProtocol> openDocument(const QString& path) override;
};

class RecordingSessionStore final : public SessionStore {
public:
    // What load() answers; every save replaces it.
    std::optional<SessionSnapshot> stored;
    QList<SessionSnapshot> saves;

    std::optional<SessionSnapshot> load() override { return stored; }
    void save(const SessionSnapshot& snapshot) override {
        saves.append(snapshot);
        stored = snapshot;
    }
};

} // namespace quillet::app
