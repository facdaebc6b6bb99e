/*
 * Serves one open document to the API by putting a lock, error results and record conversion
 * around the document engine. Most calls hand a lambda to locked(), which runs it on the document
 * while the lock is held. Saving, comparing with disk and exporting copy what they need under the
 * lock and do the slow part after releasing it. Highlighting can also step aside for waiting
 * callers and prepares grammars with the document free. The plan methods return edits for the
 * caller to apply. Opening and relocating add folders to a shared allowlist, whose roots limit
 * where a save may write.
 */
#include "ffi/document.h"

#include "blocks/context.h"
#include "blocks/lists.h"
#include "blocks/markup.h"
#include "diff/diff.h"
#include "document/encode.h"
#include "document/save.h"
#include "edit/planner.h"
#include "edit/section.h"
#include "edit/table.h"
#include "export/html.h"
#include "ffi/convert.h"
#include "highlight/highlight.h"
#include "index/links/extract.h"
#include "io/mmap.h"
#include "text/utf16_offsets.h"

#include <chrono>
#include <set>
#include <span>
#include <thread>
#include <utility>

namespace quillet::ffi {

namespace fs = std::filesystem;
using document::Document;

namespace {

// The folder a path names its file in, when it names one.
std::optional<fs::path> parent_folder(const fs::path& path) {
    // A bare name such as note.md has an empty parent_path. Returning nullopt makes each caller
    // decide what that means: opening and relocating add no root, save_copy falls back to the
    // current folder, and export_html leaves its base folder unset.
    fs::path parent = path.parent_path();
    if (parent.empty()) {
        return std::nullopt;
    }
    return parent;
}

// Comparing with disk and restoring hunks share the engine's diff; a diff
// over budget is the one failure it has.
ApiResult<std::vector<api::FfiDiffHunk>> diff_hunks(std::string_view buffer,
                                                    std::string_view other) {
    auto hunks = diff::diff_texts(buffer, other);
    if (!hunks) {
        return std::unexpected(FfiError::Io{hunks.error().to_string()});
    }
    return to_api(std::move(*hunks));
}

// The cap is applied while the number is still 64 bits wide, so a very large count comes out as
// kUnboundedFenceLines instead of being cut to a small one where size_t is narrower.
std::size_t fence_line_bound(std::uint64_t max_fence_lines) {
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(max_fence_lines, highlight::kUnboundedFenceLines));
}

} // namespace

// The allowlist is shared, not copied: roots that other holders add count for this document's
// saves, and roots added by relocate are visible to them.
FfiDocument::FfiDocument(std::shared_ptr<WriteAllowlist> allowlist, Document document,
                         SaveHook save_hook)
    : allowlist_(std::move(allowlist)), document_(std::move(document)),
      save_hook_(std::move(save_hook)) {}

// The common path for opening, for callers that bring their own allowlist and save hook. A null
// hook means that nobody is told about saves.
ApiResult<Ref<FfiDocument>> open_document_with(fs::path path,
                                               std::shared_ptr<WriteAllowlist> allowlist,
                                               FfiDocument::SaveHook save_hook) {
    return catch_panic([&]() -> ApiResult<Ref<FfiDocument>> {
        // The file's own folder becomes a root so that saving back to the same path is allowed.
        // This has to come before the return below, which moves the allowlist into the new object.
        if (auto parent = parent_folder(path)) {
            allowlist->add_root(*parent);
        }
        auto document = Document::open(path);
        if (!document) {
            return std::unexpected(to_ffi(document.error()));
        }
        // The object is built only once the file has opened, so a failed open has nothing to
        // release. adopt takes over the pointer from new.
        return Ref<FfiDocument>::adopt(
            new FfiDocument(std::move(allowlist), std::move(*document), std::move(save_hook)));
    });
}

ApiResult<Ref<FfiDocument>> FfiDocument::open(std::string path,
                                              std::vector<std::string> allow_roots) {
    return catch_panic([&]() -> ApiResult<Ref<FfiDocument>> {
        // Each document opened this way gets an allowlist of its own, made of the given roots and
        // the file's folder, and no save hook.
        auto allowlist = std::make_shared<WriteAllowlist>();
        for (const std::string& root : allow_roots) {
            allowlist->add_root(root);
        }
        return open_document_with(std::move(path), std::move(allowlist), nullptr);
    });
}

// For work that needs the lock for only part of a call, as in write_back and save_copy. The lock
// is held for as long as the returned guard lives, so the guard's scope should end before slow
// work begins. A lock that cannot be had is reported as an Internal error.
ApiResult<FfiDocument::Guard> FfiDocument::lock() const {
    auto guard = document_.lock();
    if (!guard) {
        return std::unexpected(FfiError::Internal{std::string(kDocumentLockPoisoned)});
    }
    return std::move(*guard);
}

// Runs work with the document locked and gives its result as an ApiResult, with a lock failure
// reported under the same message as in lock(). The lambdas passed here do not call other locking
// methods of this class, and new ones should not either. References into the document must not
// leave the lambda, since the text can change once the lock is gone.
template <class Work> auto FfiDocument::locked(Work&& work) const {
    return catch_panic([&] { return locked_or_fail(document_, kDocumentLockPoisoned, work); });
}

// ---- edits ----

ApiResult<std::uint64_t> FfiDocument::apply_edit(std::uint64_t start, std::uint64_t end,
                                                 std::string text) const {
    return locked([&](Document& doc) {
        return to_ffi(doc.apply_edit(start, end, valid_text(std::move(text))));
    });
}

ApiResult<bool> FfiDocument::adopt_form(api::FfiDocumentEncoding encoding,
                                        api::FfiLineEnding line_ending) const {
    return locked(
        [&](Document& doc) { return doc.adopt_form(from_api(encoding), from_api(line_ending)); });
}

ApiResult<std::uint64_t>
FfiDocument::apply_edits(std::vector<api::FfiReplacement> replacements) const {
    return catch_panic([&] {
        // The batch is converted before the lock is taken, so the document is held only while the
        // edits are applied. They go to the engine in a single call, not one by one, so that no
        // other caller gets in between them.
        std::vector<text::Replacement> batch;
        batch.reserve(replacements.size());
        for (api::FfiReplacement& r : replacements) {
            batch.push_back(from_api(std::move(r)));
        }
        return locked([&](Document& doc) { return to_ffi(doc.apply_batch(batch)); });
    });
}

ApiResult<void> FfiDocument::relocate(std::string new_path) const {
    return catch_panic([&]() -> ApiResult<void> {
        fs::path path(std::move(new_path));
        // The new folder must be among the roots before the path changes; a save that comes in
        // between then still finds its target allowed. It also has to read path before the lambda
        // below moves it away.
        if (auto parent = parent_folder(path)) {
            allowlist_->add_root(*parent);
        }
        return locked([&](Document& doc) { doc.set_path(std::move(path)); });
    });
}

ApiResult<void> FfiDocument::save() const {
    return write_back(false);
}

// Differs from save only in the flag passed down to the engine's save_copy, which decides whether
// there is a copy to write.
ApiResult<void> FfiDocument::save_anyway() const {
    return write_back(true);
}

ApiResult<void> FfiDocument::write_back(bool even_clean) const {
    return catch_panic([&]() -> ApiResult<void> {
        // One save at a time writes the file; the document is locked only
        // to copy its text and, after the write, to mark it saved, so edits
        // and reads go on meanwhile (and an edit keeps it dirty).
        const std::lock_guard saving(save_mutex_);
        // Both are filled under the lock and used after it is released, so they must own their
        // data and not refer into the document.
        std::optional<Document::SaveCopy> copy;
        std::vector<fs::path> roots;
        {
            auto guard = lock();
            if (!guard) {
                return std::unexpected(std::move(guard.error()));
            }
            // Read under the same lock as the copy. Since relocate adds its root before it sets
            // the path, a copy that carries the new path comes with roots that already include the
            // new folder.
            roots = allowlist_->roots();
            copy = (**guard).save_copy(even_clean);
        }
        // Without a copy there is nothing to write: the call succeeds, the file is left alone and
        // the hook does not run.
        if (!copy) {
            return {};
        }
        // A failed write returns before mark_saved, so the document is not taken for saved. The
        // path comes from the copy, not from the document, which may have been relocated since.
        if (auto written = Document::write_save_copy(*copy, roots, copy->path); !written) {
            return std::unexpected(to_ffi(written.error()));
        }
        {
            // If the lock fails at this point the file is already written, yet the caller gets an
            // error and the hook is not run.
            auto guard = lock();
            if (!guard) {
                return std::unexpected(std::move(guard.error()));
            }
            (**guard).mark_saved(*copy);
        }
        // Runs last, once the file is written and the document marked, with the document unlocked
        // but save_mutex_ still held. The hook must therefore not save this same document. It is
        // given the path that was written, even if the document has moved on to another one.
        if (save_hook_) {
            (*save_hook_)(copy->path);
        }
        return {};
    });
}

// Writes the present text, unsaved edits included, to another place. The document keeps its path
// and is not marked saved, and the save hook is not called.
ApiResult<void> FfiDocument::save_copy(std::string path) const {
    return catch_panic([&]() -> ApiResult<void> {
        fs::path target(std::move(path));
        std::string bytes;
        {
            auto guard = lock();
            if (!guard) {
                return std::unexpected(std::move(guard.error()));
            }
            const Document& doc = **guard;
            // The document's own encoding and byte order mark are used, so the copy has the same
            // form as the document. All three values are read under one lock, so an edit or
            // adopt_form cannot slip in between them.
            bytes = document::encoding::encode(doc.text(), doc.encoding(), doc.had_bom());
        }
        // The caller chose the place (a save panel); only that folder is allowed.
        const std::vector<fs::path> roots{parent_folder(target).value_or(fs::path("."))};
        if (auto written = document::save::write_atomically(target, bytes, roots); !written) {
            return std::unexpected(to_ffi(written.error()));
        }
        return {};
    });
}

// ---- queries ----

namespace {

// Blocks [first, last) of `doc` as the interface hands them out, `lists`
// holding the facts of each.
std::vector<api::FfiBlock> api_blocks(const Document& doc, std::size_t first, std::size_t last,
                                      std::span<const blocks::lists::ListFacts> lists) {
    std::vector<api::FfiBlock> out;
    // A view into the document's block list, valid only while the caller keeps the document
    // locked. lists is indexed in step with it, so it must hold an entry for each block from first
    // up to last.
    const std::span<const blocks::Block> window = doc.block_list().exact_range(first, last);
    out.reserve(window.size());
    // Counted on from block to block: a window holds hundreds of them.
    text::Utf16Offsets utf16(doc.rope());
    for (std::size_t i = 0; i < window.size(); ++i) {
        const blocks::Block& block = window[i];
        // Positions are asked for in document order, each block's start before its end, so that
        // the count can carry on from the previous one. Keep that order when changing this loop.
        const std::uint64_t start = utf16.at(block.byte_start());
        out.push_back({.id = block.id(),
                       .kind = to_api(blocks::detailed_kind(doc.rope(), block), lists[i]),
                       .utf16Start = start,
                       .utf16End = utf16.at(block.byte_end())});
    }
    return out;
}

} // namespace

ApiResult<std::vector<api::FfiBlock>> FfiDocument::blocks(std::uint64_t visible_start,
                                                          std::uint64_t visible_end) const {
    return locked([&](Document& doc) {
        const auto [first, last] =
            blocks::markup::window_range(doc.rope(), doc.block_list(), visible_start, visible_end);
        // Worked out for exactly the range that is sent, so that entry 0 belongs to block first,
        // as api_blocks expects.
        const std::vector<blocks::lists::ListFacts> lists = blocks::lists::list_facts(
            doc.rope(), doc.block_list(), first, last, doc.parse_options());
        return api_blocks(doc, first, last, lists);
    });
}

ApiResult<api::FfiBlocksSince> FfiDocument::blocks_since(std::uint64_t since,
                                                         std::uint64_t held_start,
                                                         std::uint64_t held_end) const {
    return locked([&](Document& doc) {
        // The revision is filled in whatever happens next, so the caller can pass it as since the
        // next time. An empty change tells it that the difference is unknown or does not fit the
        // blocks it holds, and that it has to fetch them anew.
        api::FfiBlocksSince out{.revision = doc.revision(), .change = std::nullopt};
        const std::optional<document::BlockChange> change = doc.block_change_since(since);
        if (!change) {
            return out;
        }
        // Old and new range are both empty at the same place, so no block was replaced. That is
        // not the same as an empty optional: the caller gets a change that replaces nothing,
        // placed at held_start so that it falls within its own range.
        if (change->start == change->old_end && change->start == change->new_end) {
            out.change = api::FfiBlocksChange{.utf16Start = held_start,
                                              .oldUtf16End = held_start,
                                              .newUtf16End = held_start,
                                              .blocks = {},
                                              .lists = {}};
            return out;
        }
        // start and new_end are positions in the present text and can be looked up in it. old_end
        // belongs to the earlier text, so it is only compared with the held range, which is from
        // that text too.
        const std::optional<std::uint64_t> start = doc.byte_at_utf16(change->start);
        const std::optional<std::uint64_t> end = doc.byte_at_utf16(change->new_end);
        // A change wholly before or after the blocks held moves them or
        // leaves them: its blocks are not sent. One reaching into them
        // replaces those it covers.
        const bool apart = change->old_end <= held_start || change->start >= held_end;
        // With blocks held for [100, 200), a change that replaced [150, 180) lies inside and is
        // sent. One over [90, 120) or [180, 210) crosses an edge, so the change stays empty. One
        // over [10, 50) is apart and carries on, as does an insertion exactly at 100 or at 200.
        if (!start || !end ||
            (!apart && (change->start < held_start || change->old_end > held_end))) {
            return out;
        }
        const blocks::BlockList& list = doc.block_list();
        // Counting the blocks that start before a position gives the index of the first one at or
        // after it. With blocks starting at bytes 0, 10, 25 and 40 and a change over [10, 40),
        // first is 1 and last is 3, so blocks 1 and 2 are the new ones.
        const std::size_t first = list.count_starting_before(*start);
        const std::size_t last = list.count_starting_before(*end);
        // A list's facts are read over all its items: a blank line typed
        // between two items makes every item of it loose, an item typed
        // before its first gives them all another list, and a change
        // between two lists may join or part them. Only the lists reaching
        // into the change or to the blocks on either side of it can differ.
        const std::vector<blocks::lists::ListSpan> spans =
            blocks::lists::list_spans(doc.rope(), list, first == 0 ? 0 : first - 1,
                                      std::min(last + 1, list.size()), doc.parse_options());
        // For a change that is apart, sent equals first, so both the facts and the blocks come out
        // empty. The list spans are still reported, because a change outside the held blocks can
        // alter the list that some of them belong to.
        const std::size_t sent = apart ? first : last;
        std::vector<blocks::lists::ListFacts> facts(sent - first);
        std::vector<api::FfiListSpan> lists;
        lists.reserve(spans.size());
        for (const blocks::lists::ListSpan& span : spans) {
            // A span may reach beyond the blocks sent on either side, so it is cut to them. With
            // first 5, sent 8 and a span over [3, 7), blocks 5 and 6 are filled in as facts 0 and
            // 1, while block 7 keeps the default facts of a block in no list.
            for (std::size_t i = std::max(span.first, first); i < std::min(span.last, sent); ++i) {
                facts[i - first] = span.facts;
            }
            // The span is reported whole, not cut to the blocks sent, so that the caller can
            // update items it already holds. span.last is one past the final block, hence the - 1,
            // and a span must hold at least one block.
            lists.push_back({.utf16Start = doc.utf16_at_byte(list.byte_start(span.first)),
                             .utf16End = doc.utf16_at_byte(list.byte_end(span.last - 1)),
                             .list = span.facts.list,
                             .looseList = span.facts.loose});
        }
        out.change = api::FfiBlocksChange{.utf16Start = change->start,
                                          .oldUtf16End = change->old_end,
                                          .newUtf16End = change->new_end,
                                          .blocks = api_blocks(doc, first, sent, facts),
                                          .lists = std::move(lists)};
        return out;
    });
}

ApiResult<std::optional<api::FfiContext>> FfiDocument::context_at(std::uint64_t offset) const {
    return locked([&](Document& doc) -> std::optional<api::FfiContext> {
        auto context =
            blocks::context::context_at(doc.rope(), doc.blocks(), offset, doc.parse_options());
        if (!context) {
            return std::nullopt;
        }
        return to_api(std::move(*context));
    });
}

ApiResult<std::vector<api::FfiDiffHunk>> FfiDocument::diff_with_disk() const {
    // An owned snapshot, taken under the lock so that text, path and encoding belong together.
    // Reading the file and comparing can be slow and run after the lock is released; edits made
    // meanwhile are not in the result.
    struct Copy {
        std::string text;
        fs::path path;
        document::DocumentEncoding encoding;
    };
    auto copy = locked([](Document& doc) {
        return Copy{.text = doc.text(), .path = doc.path(), .encoding = doc.encoding()};
    });
    if (!copy) {
        return std::unexpected(std::move(copy.error()));
    }
    return catch_panic([&]() -> ApiResult<std::vector<api::FfiDiffHunk>> {
        auto bytes = io::mmap::read_file_bytes(copy->path);
        if (!bytes) {
            return std::unexpected(to_ffi(bytes.error()));
        }
        // Decoded with the document's encoding, not one guessed from the bytes on disk, so that a
        // difference shown is one between texts read in the same way.
        auto disk = document::encoding::decode_as(std::move(*bytes), copy->encoding);
        if (!disk) {
            // Bytes that do not decode are a failure to read the file.
            const DocumentError& e = disk.error();
            return std::unexpected(FfiError::Io{e.is<DocumentError::Encoding>()
                                                    ? e.as<DocumentError::Encoding>().message
                                                    : e.to_string()});
        }
        return diff_hunks(copy->text, *disk);
    });
}

ApiResult<std::vector<api::FfiDiffHunk>> FfiDocument::diff_with_text(std::string other) const {
    auto text = locked([](Document& doc) { return doc.text(); });
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    // Compared after the lock is released, on the copy of the text taken above.
    return catch_panic([&] { return diff_hunks(*text, valid_text(std::move(other))); });
}

ApiResult<api::FfiDocumentEncoding> FfiDocument::encoding() const {
    return locked([](Document& doc) { return to_api(doc.encoding()); });
}

ApiResult<std::string> FfiDocument::export_html(bool inline_assets) const {
    auto options =
        exporter::html::ExportOptions{.base_dir = std::nullopt, .inline_assets = inline_assets};
    // The base folder is set inside the lambda so that it comes from the same moment as the text.
    // The export itself then works on these copies with the document free for others.
    auto text = locked([&](Document& doc) {
        options.base_dir = parent_folder(doc.path());
        return doc.text();
    });
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    return catch_panic([&]() -> ApiResult<std::string> {
        auto page = exporter::html::export_html(*text, options);
        if (!page) {
            const error::IoError& e = page.error();
            return std::unexpected(
                FfiError::Io{(e.has_code() ? "io error: " : "export failed: ") + e.text()});
        }
        return std::move(*page);
    });
}

ApiResult<std::vector<api::FfiFrontmatterIssue>> FfiDocument::frontmatter_issues() const {
    return locked([](Document& doc) { return to_api(index::links::extract(doc.text()).issues); });
}

ApiResult<api::FfiHighlight> FfiDocument::highlight(std::uint64_t visible_start,
                                                    std::uint64_t visible_end) const {
    return locked([&](Document& doc) {
        return to_api(highlight::highlight_range(doc, visible_start, visible_end));
    });
}

ApiResult<api::FfiHighlight> FfiDocument::highlight_prepared(std::uint64_t visible_start,
                                                             std::uint64_t visible_end,
                                                             std::uint64_t max_fence_lines) const {
    // Unlike highlight_step, this neither asks which grammars are still to be prepared nor gives
    // way to waiting callers: it is one pass under one lock.
    return locked([&](Document& doc) {
        return to_api(highlight::highlight_range(doc, visible_start, visible_end,
                                                 fence_line_bound(max_fence_lines), false));
    });
}

ApiResult<api::FfiHighlight> FfiDocument::highlight_step(std::uint64_t visible_start,
                                                         std::uint64_t visible_end,
                                                         std::uint64_t max_fence_lines) const {
    // The step goes in stages: ask under the lock which grammars the range still needs; if there
    // are none, highlight at once under that same lock; otherwise prepare them with the document
    // free, then lock again and highlight.
    let_waiting_callers_go_first();
    const std::size_t bound = fence_line_bound(max_fence_lines);
    // Asked while this call holds the lock, so a count above zero means that somebody else is
    // waiting for the document.
    const highlight::GiveWay give_way = [this] { return document_.waiting() > 0; };
    // The grammars compile without the document held.
    std::vector<const highlight::Grammar*> grammars;
    auto step = locked([&](Document& doc) -> std::optional<api::FfiHighlight> {
        // The pointers are used after the lock is released, so the grammars must not belong to
        // anything an edit could free. Returning nullopt marks the pass as one that found work to
        // prepare and highlighted nothing.
        grammars = highlight::grammars_to_prepare(doc, visible_start, visible_end);
        if (!grammars.empty()) {
            return std::nullopt;
        }
        return to_api(
            highlight::highlight_range(doc, visible_start, visible_end, bound, true, give_way));
    });
    if (!step) {
        return std::unexpected(std::move(step.error()));
    }
    // step is a result that holds an optional: the first star opens the result, the second the
    // highlight inside it.
    if (*step) {
        return std::move(**step);
    }
    auto prepared = catch_panic([&]() -> ApiResult<void> {
        for (const highlight::Grammar* grammar : grammars) {
            grammar->set().prepare(*grammar);
        }
        return {};
    });
    if (!prepared) {
        return std::unexpected(std::move(prepared.error()));
    }
    // The document may have been edited while the grammars were prepared, so the range is
    // highlighted against the text as it now stands. The list of grammars is not asked for again.
    return locked([&](Document& doc) {
        return to_api(
            highlight::highlight_range(doc, visible_start, visible_end, bound, true, give_way));
    });
}

ApiResult<bool> FfiDocument::highlight_ahead(std::uint64_t max_fence_lines) const {
    let_waiting_callers_go_first();
    const std::size_t bound = fence_line_bound(max_fence_lines);
    const highlight::Grammar* unprepared = nullptr;
    // The lambda returns only whether there is more to do, so the grammar that is still missing is
    // passed out through the captured pointer.
    auto step = locked([&](Document& doc) {
        const highlight::AheadStep ahead = highlight::parse_fences_ahead(
            doc, bound, false, [this] { return document_.waiting() > 0; });
        unprepared = ahead.unprepared;
        return ahead.more;
    });
    // On an error, or when no grammar is missing, the step's own answer stands.
    if (!step || unprepared == nullptr) {
        return step;
    }
    // The grammar compiles without the document held; the next call parses.
    return catch_panic([&]() -> ApiResult<bool> {
        unprepared->set().prepare(*unprepared);
        // True whatever the step answered, since the parsing that wanted this grammar is still to
        // be done. A caller that loops until it gets false will then come back for it.
        return true;
    });
}

void FfiDocument::let_waiting_callers_go_first() const {
    // The caller is back for the next step as soon as this one returns: a
    // call waiting meanwhile (the interface's) goes first, for a while at most.
    document_.let_waiters_in(std::chrono::milliseconds(20));
}

ApiResult<bool> FfiDocument::is_dirty() const {
    return locked([](Document& doc) { return doc.dirty(); });
}

ApiResult<std::uint64_t> FfiDocument::len_utf16() const {
    return locked([](Document& doc) { return doc.utf16_len(); });
}

ApiResult<api::FfiLineEnding> FfiDocument::line_ending() const {
    return locked([](Document& doc) { return to_api(doc.line_ending()); });
}

ApiResult<api::FfiLineStats> FfiDocument::line_stats() const {
    return locked([](Document& doc) { return to_api(highlight::line_stats(doc)); });
}

ApiResult<std::optional<api::FfiLinkTarget>>
FfiDocument::link_at(std::uint64_t utf16_offset) const {
    return locked([&](Document& doc) -> std::optional<api::FfiLinkTarget> {
        auto link = index::links::link_at(doc.text(), utf16_offset);
        if (!link) {
            return std::nullopt;
        }
        return to_api(std::move(*link));
    });
}

ApiResult<std::vector<api::FfiBlockMarkup>> FfiDocument::markup(std::uint64_t visible_start,
                                                                std::uint64_t visible_end) const {
    return locked([&](Document& doc) {
        // markup_cache_ is shared with markup_since and can be changed even though both methods
        // are const. They touch it only with the document locked, which keeps two callers from
        // using it at once.
        return to_api(blocks::markup::markup(doc, visible_start, visible_end, &markup_cache_,
                                             &doc.link_references()));
    });
}

ApiResult<api::FfiMarkupSince>
FfiDocument::markup_since(std::uint64_t visible_start, std::uint64_t visible_end,
                          std::vector<api::FfiHeldMarkup> held) const {
    return locked([&](Document& doc) {
        // Carries data both ways: held goes in with the ids and stamps the caller already has, and
        // stamps and tables are read back after the call to markup, so they must not be taken out
        // before it.
        blocks::markup::MarkupSince since;
        since.held.reserve(held.size());
        for (const api::FfiHeldMarkup& h : held) {
            since.held.push_back({.id = h.id, .stamp = h.stamp});
        }
        std::vector<blocks::markup::BlockMarkupEntry> entries = blocks::markup::markup(
            doc, visible_start, visible_end, &markup_cache_, &doc.link_references(), &since);
        api::FfiMarkupSince out{.blocks = to_api(std::move(entries)),
                                .stamps = std::move(since.stamps),
                                .rowsKept = {}};
        out.rowsKept.reserve(since.tables.size());
        for (const blocks::markup::MarkupSince::Table& table : since.tables) {
            out.rowsKept.push_back(
                {.id = table.id, .before = table.rows.before, .after = table.rows.after});
        }
        return out;
    });
}

ApiResult<std::string> FfiDocument::path() const {
    return locked([](Document& doc) { return path_text(doc.path()); });
}

ApiResult<api::FfiDocumentPosition> FfiDocument::position_at(std::uint64_t offset) const {
    return locked([&](Document& doc) { return to_api(doc.position_at(offset)); });
}

ApiResult<std::uint64_t> FfiDocument::references_generation() const {
    return locked([&](Document& doc) { return doc.link_references_generation(); });
}

ApiResult<std::uint64_t> FfiDocument::revision() const {
    return locked([](Document& doc) { return doc.revision(); });
}

ApiResult<std::string> FfiDocument::slice(std::uint64_t start, std::uint64_t end) const {
    return locked([&](Document& doc) { return to_ffi(doc.slice(start, end)); });
}

ApiResult<std::string> FfiDocument::text() const {
    return locked([](Document& doc) { return doc.text(); });
}

ApiResult<std::vector<api::FfiTocItem>> FfiDocument::toc() const {
    return locked([](Document& doc) { return to_api(doc.toc()); });
}

ApiResult<api::FfiTocChanges> FfiDocument::toc_changes(std::uint64_t since) const {
    return locked([&](Document& doc) {
        Document::OutlineChanges changes = doc.outline_changes(since);
        // The generation is what the caller passes as since the next time. The other fields start
        // out empty and are filled only with what the engine reports as changed.
        api::FfiTocChanges out{.generation = changes.generation,
                               .shifts = std::nullopt,
                               .retitled = {},
                               .spliced = std::nullopt};
        if (changes.shifts) {
            out.shifts = to_api(std::move(*changes.shifts));
        }
        out.retitled.reserve(changes.retitled.size());
        for (Document::RetitledHeading& heading : changes.retitled) {
            out.retitled.push_back({.index = heading.index,
                                    .text = std::move(heading.text),
                                    .utf16Offset = heading.utf16_offset});
        }
        if (changes.spliced) {
            // Created in place and then filled through the reference, so the optional is set only
            // when headings were spliced. Their texts can be moved out because changes is local to
            // this call.
            api::FfiTocSplice& spliced = out.spliced.emplace();
            spliced.first = changes.spliced->first;
            spliced.removed = changes.spliced->removed;
            spliced.headings.reserve(changes.spliced->headings.size());
            for (blocks::toc::PackedOutline::Retitled& heading : changes.spliced->headings) {
                spliced.headings.push_back({.level = heading.level,
                                            .text = std::move(heading.text),
                                            .utf16Offset = heading.utf16_offset,
                                            .blockId = heading.block_id});
            }
        }
        return out;
    });
}

// ---- plans ----

ApiResult<std::optional<std::string>> FfiDocument::paste_text(std::uint64_t offset,
                                                              std::string text) const {
    return locked([&](Document& doc) {
        const text::Rope& rope = doc.rope();
        // The offset is cut to the length of the text before it is converted, so 50 in a text of
        // 20 UTF-16 units means its end. The conversion is needed because characters and units
        // differ: after one letter and one emoji of two units, offset 3 is character 2.
        const std::uint64_t caret =
            rope.utf16_to_char(static_cast<std::size_t>(std::min(offset, rope.len_utf16())));
        return edit::table::text_for_paste(rope, doc.blocks(), caret, valid_text(std::move(text)));
    });
}

ApiResult<api::FfiEditPlan> FfiDocument::plan_command(api::FfiEditCommand cmd, std::uint64_t offset,
                                                      std::uint64_t sel_start,
                                                      std::uint64_t sel_end,
                                                      api::FfiEditSettings settings,
                                                      api::FfiEditHints hints) const {
    // Nothing is applied here. The plan is worked out from the text as it is under this lock, so
    // an edit made before the plan is carried out can leave its positions pointing elsewhere. The
    // same holds for the other plan methods.
    return locked([&](Document& doc) {
        return to_api(edit::planner::plan_command(doc.rope(), doc.blocks(), doc.parse_options(),
                                                  from_api(cmd), offset, sel_start, sel_end,
                                                  from_api(settings), from_api(std::move(hints))));
    });
}

ApiResult<api::FfiEditPlan> FfiDocument::plan_heading_rename(std::uint64_t offset,
                                                             std::string new_text) const {
    return locked([&](Document& doc) {
        return to_api(edit::section::plan_heading_rename(doc.rope(), doc.blocks(), offset,
                                                         valid_text(std::move(new_text))));
    });
}

ApiResult<api::FfiEditPlan>
FfiDocument::plan_section_move(std::uint64_t source_heading_utf16, std::uint64_t target_utf16,
                               api::FfiSectionPlacement placement) const {
    return locked([&](Document& doc) {
        return to_api(edit::section::plan_section_move(
            doc.rope(), doc.blocks(), source_heading_utf16, target_utf16, from_api(placement)));
    });
}

ApiResult<api::FfiEditPlan>
FfiDocument::plan_restore_hunks(std::string target, std::vector<std::uint32_t> hunk_ids) const {
    return locked([&](Document& doc) -> api::FfiEditPlan {
        // Put through valid_text first, as diff_with_text does with its argument, so that both
        // compare against the same text.
        target = valid_text(std::move(target));
        std::optional<std::set<std::uint32_t>> ids;
        // An empty list is passed on as no set at all, which plan_restore can tell from a set with
        // nothing in it. Otherwise the set sorts the ids and drops repeats: 3, 1, 3 becomes 1, 3.
        if (!hunk_ids.empty()) {
            ids.emplace(hunk_ids.begin(), hunk_ids.end());
        }
        std::string text = doc.text();
        // The hunks are worked out again from the present text and are not remembered from an
        // earlier comparison. Ids chosen by the caller therefore fit only while neither the text
        // nor the target has changed since.
        auto hunks = diff::diff_texts(text, target);
        if (!hunks) {
            return {}; // nothing the interface could have chosen from
        }
        // Character positions become UTF-16 ones, last in the text first.
        std::vector<edit::RawRep> reps;
        for (diff::CharReplacement& r : diff::plan_restore(text, target, *hunks, ids)) {
            reps.push_back({.text = std::move(r.text), .start = r.start, .end = r.end});
        }
        // All positions are converted against the rope before any replacement is made, so they
        // refer to the same text. Going from last to first keeps them valid as they are applied:
        // five characters inserted at 40 do not move a replacement at 10.
        return to_api(edit::planner::finish(doc.rope(), std::move(reps), std::nullopt));
    });
}

} // namespace quillet::ffi
