/*
 * Turns the records of the workspace index, its searches, its refactoring plans and the file
 * watcher into the API's own records, and some of them back again. The conversions keep no state
 * between calls, so they can run in any order. Larger records are built from smaller ones: a
 * rename plan hands its moves and file edits to the header's vector templates, which pick the
 * overload for one element, and a file edit does the same with its replacements and preview lines.
 * Where a type has both to_api and to_core, the two must stay mirror images, or a plan sent out
 * and handed back would come home changed.
 */
#include "ffi/convert_index.h"

#include "util/utf8.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace quillet::ffi {

namespace refactor = index::refactor;

std::string path_text(const std::filesystem::path& path) {
    // Because the conversion is lossy, the result is text to show or compare rather than a sure
    // way back to the file: two names that differ only in their invalid bytes can give the same
    // text.
    return util::to_utf8_lossy(path.native());
}

api::FfiIndexProgress to_api(const index::workspace::IndexProgress& progress) {
    return {.done = progress.done, .total = progress.total, .current = progress.current};
}

api::FfiIndexReport to_api(const index::workspace::IndexReport& report) {
    return {.indexed = report.indexed,
            .skipped = report.skipped,
            .removed = report.removed,
            .failed = report.failed,
            .cancelled = report.cancelled};
}

api::FfiFileEvent to_api(const io::watcher::FileChange& change) {
    using Kind = io::watcher::FileChangeKind;
    // This start value survives only if the kind matches none of the cases, in which event the
    // change is reported as created. There is no default label, so a compiler that warns about
    // unhandled enumerators can point here when a kind is added.
    auto kind = api::FfiFileEventKind::created;
    switch (change.kind) {
    case Kind::Created:
        kind = api::FfiFileEventKind::created;
        break;
    case Kind::Modified:
        kind = api::FfiFileEventKind::modified;
        break;
    case Kind::Removed:
        kind = api::FfiFileEventKind::removed;
        break;
    case Kind::Renamed:
        kind = api::FfiFileEventKind::renamed;
        break;
    }
    return {.path = path_text(change.path), .kind = kind};
}

api::FfiSearchHit to_api(const index::fts::SearchHit& hit) {
    return {.path = hit.path, .heading = hit.heading, .snippet = hit.snippet, .offset = hit.offset};
}

api::FfiSearchCursor to_api(const index::fts::SearchCursor& cursor) {
    return {.score = cursor.score, .rowid = cursor.rowid};
}

api::FfiMatchRange to_api(const index::quick_open::MatchRange& range) {
    return {.start = range.start, .end = range.end};
}

api::FfiPathMove to_api(const refactor::PathMove& move) {
    return {.oldPath = move.old_path, .newPath = move.new_path};
}

refactor::PathMove to_core(const api::FfiPathMove& move) {
    return {.old_path = move.oldPath, .new_path = move.newPath};
}

api::FfiTextReplacement to_api(const refactor::TextReplacement& r) {
    return {.start = r.start, .end = r.end, .text = r.text};
}

refactor::TextReplacement to_core(const api::FfiTextReplacement& r) {
    return {.start = r.start, .end = r.end, .text = r.text};
}

api::FfiDiffLine to_api(const refactor::DiffLine& line) {
    // A kind outside the cases would go out as equal, that is, as an unchanged line.
    auto kind = api::FfiDiffLineKind::equal;
    switch (line.kind) {
    case refactor::DiffLineKind::Equal:
        kind = api::FfiDiffLineKind::equal;
        break;
    case refactor::DiffLineKind::Delete:
        kind = api::FfiDiffLineKind::delete_;
        break;
    case refactor::DiffLineKind::Insert:
        kind = api::FfiDiffLineKind::insert;
        break;
    }
    return {.kind = kind, .text = line.text};
}

// The reverse of the overload above. Both switches must pair the same values, or a preview line
// would return as another kind: Delete goes out as delete_, spelled so because delete is a C++
// keyword, and has to come back as Delete.
refactor::DiffLine to_core(const api::FfiDiffLine& line) {
    auto kind = refactor::DiffLineKind::Equal;
    switch (line.kind) {
    case api::FfiDiffLineKind::equal:
        kind = refactor::DiffLineKind::Equal;
        break;
    case api::FfiDiffLineKind::delete_:
        kind = refactor::DiffLineKind::Delete;
        break;
    case api::FfiDiffLineKind::insert:
        kind = refactor::DiffLineKind::Insert;
        break;
    }
    return {.kind = kind, .text = line.text};
}

api::FfiFileEdit to_api(const refactor::FileEdit& edit) {
    return {.path = edit.path,
            .stamp = {.mtime = edit.stamp.mtime, .size = edit.stamp.size},
            .replacements = to_api(edit.replacements),
            .preview = to_api(edit.preview)};
}

refactor::FileEdit to_core(const api::FfiFileEdit& edit) {
    // The stamp's mtime and size are passed on without rounding or checks here, so what the API
    // was given is what returns to the core.
    return {.path = edit.path,
            .stamp = {.mtime = edit.stamp.mtime, .size = edit.stamp.size},
            .replacements = to_core(edit.replacements),
            .preview = to_core(edit.preview)};
}

api::FfiSearchPage to_api(const index::fts::SearchPage& page) {
    std::optional<api::FfiSearchCursor> next;
    // An absent cursor stays absent. Turning it into a cursor of zeros would look like a place to
    // continue from.
    if (page.next) {
        next = to_api(*page.next);
    }
    return {.hits = to_api(page.hits), .next = next};
}

index::fts::SearchCursor to_core(const api::FfiSearchCursor& cursor) {
    return {.score = cursor.score, .rowid = cursor.rowid};
}

api::FfiQuickOpenHit to_api(const index::quick_open::QuickOpenHit& hit) {
    return {.path = hit.path, .score = hit.score, .matchRanges = to_api(hit.match_ranges)};
}

api::FfiTagCount to_api(const index::tags::TagCount& count) {
    return {.tag = count.tag, .count = count.count};
}

api::FfiTagFilesPage to_api(const index::tags::TagFilesPage& page) {
    return {.paths = page.paths, .next = page.next};
}

api::FfiBacklink to_api(const index::links::Backlink& backlink) {
    // Clamped while the value is still signed: cast first, a line of -1 would become
    // 18446744073709551615 instead of 0. The later cast to 32 bits is exact for lines up to
    // 4294967295.
    auto line = static_cast<std::uint64_t>(std::max<std::int64_t>(backlink.line, 0));
    return {.fromPath = backlink.from_path,
            .line = static_cast<std::uint32_t>(line),
            .context = backlink.context,
            .utf16Offset = static_cast<std::uint64_t>(std::max<std::int64_t>(backlink.utf16_offset, 0))};
}

api::FfiTreeEntry to_api(const index::refactor::TreeEntry& entry) {
    return {.name = entry.name, .path = entry.path, .isDir = entry.is_dir};
}

api::FfiLinkResolution to_api(const index::links::LinkResolution& resolution) {
    // What is not Resolved is taken to be Unresolved. std::get throws std::bad_variant_access if
    // the variant holds something else, so a further alternative would need its own branch here.
    if (const auto* resolved = std::get_if<index::links::Resolved>(&resolution)) {
        return api::FfiLinkResolution::resolved{.path = resolved->path, .anchor = resolved->anchor};
    }
    const auto& unresolved = std::get<index::links::Unresolved>(resolution);
    return api::FfiLinkResolution::unresolved{.suggestedPath = unresolved.suggested_path};
}

index::links::LinkKind to_core(api::FfiLinkKind kind) {
    // A kind other than wiki becomes Relative, so a kind added to the API would take that path
    // without a compile error.
    return kind == api::FfiLinkKind::wiki ? index::links::LinkKind::Wiki
                                          : index::links::LinkKind::Relative;
}

api::FfiRenamePlan to_api(const refactor::RenamePlan& plan) {
    return {.moves = to_api(plan.moves), .fileEdits = to_api(plan.file_edits)};
}

// Rebuilds the whole tree of the plan, down to the replacements and preview lines of each file
// edit. A field added to one of those records has to be added in both directions to survive the
// trip.
refactor::RenamePlan to_core(const api::FfiRenamePlan& plan) {
    return {.moves = to_core(plan.moves),
            .file_edits = to_core(plan.fileEdits)};
}

} // namespace quillet::ffi
