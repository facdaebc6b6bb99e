// FfiDocument: the interface's handle on one open file. It owns a document
// of the engine behind a lock (any thread may call), hands out every position
// in UTF-16 code units and every result as an API record, and maps every
// failure onto FfiError. The engine does the work; this layer locks, calls,
// converts and unlocks.
//
// Each operation fails with Internal "document lock poisoned" once a fault
// has unwound through a holder of the lock, and turns a fault of its own into
// Panic. Text arguments that are not UTF-8 reach the engine with U+FFFD.
#pragma once

#include "api/types.h"
#include "blocks/markup.h"
#include "blocks/references.h"
#include "document/document.h"
#include "ffi/error.h"
#include "ffi/handle.h"
#include "ffi/write_allowlist.h"
#include "util/poison_mutex.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillet::ffi {

class FfiDocument final : public ApiObject {
public:
    // Called with the document's path after a save that wrote the file,
    // outside the document's lock, on the saving thread. Null for none.
    using SaveHook = std::shared_ptr<const std::function<void(const std::filesystem::path&)>>;
    using Guard = util::PoisonMutex<document::Document>::Guard;

    // A standalone document: a private allowlist of `allow_roots` (each
    // canonical when it resolves) and no save hook.
    static ApiResult<Ref<FfiDocument>> open(std::string path, std::vector<std::string> allow_roots);

    ApiResult<bool> adopt_form(api::FfiDocumentEncoding encoding,
                               api::FfiLineEnding line_ending) const;
    ApiResult<std::uint64_t> apply_edit(std::uint64_t start, std::uint64_t end,
                                        std::string text) const;
    ApiResult<std::uint64_t> apply_edits(std::vector<api::FfiReplacement> replacements) const;
    ApiResult<std::vector<api::FfiBlock>> blocks(std::uint64_t visible_start,
                                                 std::uint64_t visible_end) const;
    ApiResult<api::FfiBlocksSince> blocks_since(std::uint64_t since, std::uint64_t held_start,
                                                std::uint64_t held_end) const;
    ApiResult<std::optional<api::FfiContext>> context_at(std::uint64_t offset) const;
    // Reads the file in the document's own encoding (a byte-order mark
    // dropped) and diffs the buffer against it.
    ApiResult<std::vector<api::FfiDiffHunk>> diff_with_disk() const;
    ApiResult<std::vector<api::FfiDiffHunk>> diff_with_text(std::string other) const;
    ApiResult<api::FfiDocumentEncoding> encoding() const;
    ApiResult<std::string> export_html(bool inline_assets) const;
    ApiResult<std::vector<api::FfiFrontmatterIssue>> frontmatter_issues() const;
    ApiResult<api::FfiHighlight> highlight(std::uint64_t visible_start,
                                           std::uint64_t visible_end) const;
    ApiResult<api::FfiHighlight> highlight_prepared(std::uint64_t visible_start,
                                                    std::uint64_t visible_end,
                                                    std::uint64_t max_fence_lines) const;
    ApiResult<api::FfiHighlight> highlight_step(std::uint64_t visible_start,
                                                std::uint64_t visible_end,
                                                std::uint64_t max_fence_lines) const;
    ApiResult<bool> highlight_ahead(std::uint64_t max_fence_lines) const;
    ApiResult<bool> is_dirty() const;
    ApiResult<std::uint64_t> len_utf16() const;
    ApiResult<api::FfiLineEnding> line_ending() const;
    ApiResult<api::FfiLineStats> line_stats() const;
    ApiResult<std::optional<api::FfiLinkTarget>> link_at(std::uint64_t utf16_offset) const;
    ApiResult<std::vector<api::FfiBlockMarkup>> markup(std::uint64_t visible_start,
                                                       std::uint64_t visible_end) const;
    ApiResult<api::FfiMarkupSince> markup_since(std::uint64_t visible_start,
                                                std::uint64_t visible_end,
                                                std::vector<api::FfiHeldMarkup> held) const;
    ApiResult<std::string> path() const;
    ApiResult<std::optional<std::string>> paste_text(std::uint64_t offset, std::string text) const;
    ApiResult<api::FfiEditPlan> plan_command(api::FfiEditCommand cmd, std::uint64_t offset,
                                             std::uint64_t sel_start, std::uint64_t sel_end,
                                             api::FfiEditSettings settings,
                                             api::FfiEditHints hints) const;
    ApiResult<api::FfiEditPlan> plan_heading_rename(std::uint64_t offset,
                                                    std::string new_text) const;
    // Restores the chosen hunks (all for an empty list) of the diff against
    // `target`; replacements last in the text first, no selection after.
    ApiResult<api::FfiEditPlan> plan_restore_hunks(std::string target,
                                                   std::vector<std::uint32_t> hunk_ids) const;
    ApiResult<api::FfiEditPlan> plan_section_move(std::uint64_t source_heading_utf16,
                                                  std::uint64_t target_utf16,
                                                  api::FfiSectionPlacement placement) const;
    // Line and column count from 1.
    ApiResult<api::FfiDocumentPosition> position_at(std::uint64_t offset) const;
    // Changes only the path (the file is not touched); the new folder is
    // allowed for writing from then on.
    ApiResult<void> relocate(std::string new_path) const;
    ApiResult<std::uint64_t> references_generation() const;
    ApiResult<std::uint64_t> revision() const;
    // Writes a dirty buffer back (Document::save). The document stays free
    // for edits and reads while the file is written; an edit made meanwhile
    // leaves it dirty. Saves of one document run one after the other.
    ApiResult<void> save() const;
    // As save(), and a clean buffer is written too (its file was deleted or
    // replaced and the user chose to put the text back).
    ApiResult<void> save_anyway() const;
    // Writes the buffer to `path` in the form the file was read in, replacing
    // the target atomically; the target's folder is allowed for this write
    // only, and the document's path, dirty flag and allowlist stay as they were.
    ApiResult<void> save_copy(std::string path) const;
    ApiResult<std::string> slice(std::uint64_t start, std::uint64_t end) const;
    ApiResult<std::string> text() const;
    ApiResult<std::vector<api::FfiTocItem>> toc() const;
    ApiResult<api::FfiTocChanges> toc_changes(std::uint64_t since) const;

    // The document lock, or Internal "document lock poisoned". A fault that
    // unwinds through the holder poisons it for good.
    ApiResult<Guard> lock() const;

private:
    ApiResult<void> write_back(bool even_clean) const;

    friend ApiResult<Ref<FfiDocument>> open_document_with(std::filesystem::path path,
                                                          std::shared_ptr<WriteAllowlist> allowlist,
                                                          SaveHook save_hook);

    FfiDocument(std::shared_ptr<WriteAllowlist> allowlist, document::Document document,
                SaveHook save_hook);

    // Runs `work` on the locked document: Internal for a poisoned lock,
    // Panic for a fault. `work` returns a value or an ApiResult.
    template <class Work> auto locked(Work&& work) const;
    // For a worker's step about to take the document: a call already
    // waiting for it goes first, for a while at most.
    void let_waiting_callers_go_first() const;

    std::shared_ptr<WriteAllowlist> allowlist_;
    mutable util::PoisonMutex<document::Document> document_;
    // The preview's last window of markup; used under the document's lock.
    mutable blocks::markup::MarkupCache markup_cache_;
    SaveHook save_hook_;
    // Held by a save from its copy of the text to its end.
    mutable std::mutex save_mutex_;
};

// The open step every document goes through: the path's folder joins the
// allowlist (and stays there even when the open fails), then the file is read
// and decoded. The runtime opens its documents here with its own allowlist
// and its reindexing hook.
ApiResult<Ref<FfiDocument>> open_document_with(std::filesystem::path path,
                                               std::shared_ptr<WriteAllowlist> allowlist,
                                               FfiDocument::SaveHook save_hook);

} // namespace quillet::ffi
