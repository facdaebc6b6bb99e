// The handle over one core index: each operation calls the core index's
// operation of the same name, and a thrown error passes to the caller
// unchanged. The index provider makes one per opened folder and caches it;
// the bridge, the file tree and the workspace share it.
#pragma once

#include "index/WorkspaceIndexHandle.h"

#include <memory>

namespace quillet::api {
class FfiWorkspaceIndexProtocol;
}

namespace quillet::app {

class LiveWorkspaceIndex final : public WorkspaceIndexHandle {
public:
    explicit LiveWorkspaceIndex(std::shared_ptr<api::FfiWorkspaceIndexProtocol> index);

    const std::shared_ptr<api::FfiWorkspaceIndexProtocol>& index() const { return m_index; }

    bool isIndexing() override;
    std::uint64_t fileCount() override;
    api::FfiSearchPage search(const std::string& query, std::uint32_t limit,
                              const std::optional<api::FfiSearchCursor>& cursor) override;
    std::vector<api::FfiQuickOpenHit> quickOpen(const std::string& query,
                                                const std::vector<std::string>& recents,
                                                std::uint32_t limit) override;
    std::vector<api::FfiTagCount> tags(const std::string& prefix, std::uint32_t limit) override;
    api::FfiTagFilesPage filesWithTag(const std::string& tag, std::uint32_t limit,
                                      const std::optional<std::string>& cursor) override;
    std::vector<api::FfiBacklink> backlinks(const std::string& path) override;
    std::vector<api::FfiTreeEntry> listChildren(const std::string& dir) override;
    api::FfiLinkResolution resolveLink(const std::string& fromPath, const std::string& target,
                                       api::FfiLinkKind kind) override;
    api::FfiRenamePlan planRename(const std::string& oldPath, const std::string& newPath,
                                  const std::vector<api::FfiOpenText>& openTexts) override;
    std::optional<api::FfiRenameRecovery> finishInterruptedRenames() override;
    void applyRename(const api::FfiRenamePlan& plan, const std::vector<std::string>& allowRoots,
                     const std::vector<std::string>& skipPaths) override;

private:
    std::shared_ptr<api::FfiWorkspaceIndexProtocol> m_index;
};

} // namespace quillet::app
