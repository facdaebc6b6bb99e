/*
 * Forwards each call to the core index it holds, with the arguments as given and the result as
 * returned. It keeps no state but the shared pointer, so caching, paging and locking are not done
 * at this level. The header only forward-declares the protocol; its full type is needed here,
 * where the calls are made.
 */
#include "index/LiveWorkspaceIndex.h"

#include "client/protocols.h"

namespace quillet::app {

// The index must not be null: every operation dereferences it without a check.
LiveWorkspaceIndex::LiveWorkspaceIndex(std::shared_ptr<api::FfiWorkspaceIndexProtocol> index)
    : m_index(std::move(index)) {}

// Nothing is caught here, so the interface's promise that this cannot fail rests on the core's own
// operation.
bool LiveWorkspaceIndex::isIndexing() {
    return m_index->isIndexing();
}

std::uint64_t LiveWorkspaceIndex::fileCount() {
    return m_index->fileCount();
}

// No cursor is remembered between calls; the caller passes one for each page it asks for.
api::FfiSearchPage LiveWorkspaceIndex::search(const std::string& query, std::uint32_t limit,
                                              const std::optional<api::FfiSearchCursor>& cursor) {
    return m_index->search(query, limit, cursor);
}

std::vector<api::FfiQuickOpenHit>
LiveWorkspaceIndex::quickOpen(const std::string& query, const std::vector<std::string>& recents,
                              std::uint32_t limit) {
    return m_index->quickOpen(query, recents, limit);
}

std::vector<api::FfiTagCount> LiveWorkspaceIndex::tags(const std::string& prefix,
                                                       std::uint32_t limit) {
    return m_index->tags(prefix, limit);
}

api::FfiTagFilesPage LiveWorkspaceIndex::filesWithTag(const std::string& tag, std::uint32_t limit,
                                                      const std::optional<std::string>& cursor) {
    return m_index->filesWithTag(tag, limit, cursor);
}

std::vector<api::FfiBacklink> LiveWorkspaceIndex::backlinks(const std::string& path) {
    return m_index->backlinks(path);
}

std::vector<api::FfiTreeEntry> LiveWorkspaceIndex::listChildren(const std::string& dir) {
    return m_index->listChildren(dir);
}

api::FfiLinkResolution LiveWorkspaceIndex::resolveLink(const std::string& fromPath,
                                                       const std::string& target,
                                                       api::FfiLinkKind kind) {
    return m_index->resolveLink(fromPath, target, kind);
}

api::FfiRenamePlan LiveWorkspaceIndex::planRename(const std::string& oldPath,
                                                  const std::string& newPath,
                                                  const std::vector<api::FfiOpenText>& openTexts) {
    return m_index->planRename(oldPath, newPath, openTexts);
}

// Takes a plan of the type planRename returns and passes it on unchanged, together with both path
// lists.
void LiveWorkspaceIndex::applyRename(const api::FfiRenamePlan& plan,
                                     const std::vector<std::string>& allowRoots,
                                     const std::vector<std::string>& skipPaths) {
    m_index->applyRename(plan, allowRoots, skipPaths);
}

std::optional<api::FfiRenameRecovery> LiveWorkspaceIndex::finishInterruptedRenames() {
    return m_index->finishInterruptedRenames();
}

} // namespace quillet::app
