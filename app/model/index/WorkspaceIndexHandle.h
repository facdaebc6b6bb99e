// What a window's models and views may ask of a workspace folder's index.
// Every operation but isIndexing may throw the core's error.
#pragma once

#include "api/types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet::app {

class WorkspaceIndexHandle {
public:
    virtual ~WorkspaceIndexHandle() = default;

    // Whether an indexing run is under way. Cannot fail.
    virtual bool isIndexing() = 0;
    virtual std::uint64_t fileCount() = 0;
    virtual api::FfiSearchPage search(const std::string& query, std::uint32_t limit,
                                      const std::optional<api::FfiSearchCursor>& cursor) = 0;
    virtual std::vector<api::FfiQuickOpenHit> quickOpen(const std::string& query,
                                                        const std::vector<std::string>& recents,
                                                        std::uint32_t limit) = 0;
    virtual std::vector<api::FfiTagCount> tags(const std::string& prefix, std::uint32_t limit) = 0;
    virtual api::FfiTagFilesPage filesWithTag(const std::string& tag, std::uint32_t limit,
                                              const std::optional<std::string>& cursor) = 0;
    virtual std::vector<api::FfiBacklink> backlinks(const std::string& path) = 0;
    // One folder level ("" is the root): folders first, then files.
    virtual std::vector<api::FfiTreeEntry> listChildren(const std::string& dir) = 0;
    virtual api::FfiLinkResolution
    resolveLink(const std::string& fromPath, const std::string& target, api::FfiLinkKind kind) = 0;
    // The open texts are planned in place of their files.
    virtual api::FfiRenamePlan planRename(const std::string& oldPath, const std::string& newPath,
                                          const std::vector<api::FfiOpenText>& openTexts) = 0;
    virtual void applyRename(const api::FfiRenamePlan& plan,
                             const std::vector<std::string>& allowRoots,
                             const std::vector<std::string>& skipPaths) = 0;
    // Finishes the renames a crash cut short; none when there were none.
    virtual std::optional<api::FfiRenameRecovery> finishInterruptedRenames() = 0;

protected:
    WorkspaceIndexHandle() = default;
    WorkspaceIndexHandle(const WorkspaceIndexHandle&) = default;
    WorkspaceIndexHandle& operator=(const WorkspaceIndexHandle&) = default;
};

} // namespace quillet::app
