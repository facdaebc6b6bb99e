// The interface's holder of the core: the one runtime of the process, its
// event queue and the open folder indexes, one per folder path. It opens the
// workspace's documents, creates its files and opens, caches and closes the
// indexes of its folders. Every call is synchronous, on the main thread.
#pragma once

#include "index/LiveWorkspaceIndex.h"
#include "index/WorkspaceIndexing.h"
#include "workspace/WorkspaceRoles.h"

#include <QMap>
#include <QString>
#include <memory>
#include <string>

namespace quillet::api {
class FfiDocumentProtocol;
class FfiEventQueueProtocol;
class FfiRuntimeProtocol;
} // namespace quillet::api

namespace quillet::app {

class AppRuntime final : public DocumentProvider,
                         public FileCreating,
                         public WorkspaceIndexProviding {
public:
    // Takes the runtime's event queue once, here.
    AppRuntime(std::shared_ptr<api::FfiRuntimeProtocol> ffi, bool experimentalFormatsEnabled);
    ~AppRuntime() override;
    AppRuntime(const AppRuntime&) = delete;
    AppRuntime& operator=(const AppRuntime&) = delete;

    api::FfiRuntimeProtocol& ffi() const { return *m_ffi; }
    // Used by the indexes opened from now on; open ones keep their flag.
    bool experimentalFormatsEnabled() const { return m_experimentalFormatsEnabled; }
    void setExperimentalFormatsEnabled(bool enabled) { m_experimentalFormatsEnabled = enabled; }
    const QMap<QString, std::shared_ptr<LiveWorkspaceIndex>>& indexes() const { return m_indexes; }

    void allowRoot(const QString& folder) override;
    std::shared_ptr<api::FfiDocumentProtocol> openDocument(const QString& path) override;
    void createFile(const QString& path, const std::string& initialText) override;

    // A cached folder costs no core call. Otherwise the index is opened,
    // attached, its folder watched and a run started, then cached. A failure
    // is thrown; the steps already done stay done and nothing is cached.
    std::shared_ptr<WorkspaceIndexHandle> openIndex(const QString& root) override;
    // Only for a cached folder: detaches its index and stops watching it,
    // each whatever the other's outcome. Never throws.
    void closeIndex(const QString& root) override;
    std::vector<api::FfiEvent> drainEvents() override;

    // Detaches every cached index (their watches stay), forgets them and
    // shuts the core's runtime down, waiting a bounded time for its work.
    void shutdown();

private:
    const std::shared_ptr<api::FfiRuntimeProtocol> m_ffi;
    const std::shared_ptr<api::FfiEventQueueProtocol> m_eventQueue;
    bool m_experimentalFormatsEnabled;
    QMap<QString, std::shared_ptr<LiveWorkspaceIndex>> m_indexes;
};

} // namespace quillet::app
