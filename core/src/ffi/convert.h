// Conversions between the engine's values and the API's records and enums,
// in one place for every API object. `to_api` turns an engine value into
// what leaves through the interface; `from_api` turns an argument into the
// engine's form. Values are copied field for field; where a rule applies
// (positions counted from 1, a fence character as a text) it says so.
#pragma once

#include "api/types.h"
#include "blocks/block.h"
#include "blocks/context.h"
#include "blocks/lists.h"
#include "blocks/markup.h"
#include "blocks/toc.h"
#include "diff/diff.h"
#include "document/encoding.h"
#include "document/line_ending.h"
#include "document/offset.h"
#include "edit/command.h"
#include "edit/plan.h"
#include "edit/section.h"
#include "highlight/highlight.h"
#include "history/recovery.h"
#include "history/snapshots.h"
#include "index/fts.h"
#include "index/links/extract.h"
#include "index/links/resolve.h"
#include "index/quick_open.h"
#include "index/refactor/journal.h"
#include "index/refactor/plan.h"
#include "index/tags.h"
#include "index/workspace/file_tree.h"
#include "index/workspace/index_writes.h"
#include "index/workspace/pipeline.h"
#include "io/watcher/change.h"
#include "store/store.h"
#include "text/replacement.h"

#include <filesystem>
#include <string>

namespace quillet::ffi {

// ---- arguments ----

// Text arguments reach the engine as well-formed UTF-8: ill-formed parts
// become U+FFFD, so offsets computed over the text stay consistent.
std::string valid_text(std::string text);

// A path as text for the interface, ill-formed UTF-8 as U+FFFD.
std::string path_text(const std::filesystem::path& path);

text::Replacement from_api(api::FfiReplacement replacement);
edit::EditCommand from_api(const api::FfiEditCommand& command);
edit::EditSettings from_api(const api::FfiEditSettings& settings);
edit::EditHints from_api(api::FfiEditHints hints);
edit::section::SectionPlacement from_api(api::FfiSectionPlacement placement);
document::LineEnding from_api(api::FfiLineEnding ending);
document::DocumentEncoding from_api(api::FfiDocumentEncoding encoding);
history::snapshots::SnapshotReason from_api(api::FfiSnapshotReason reason);
index::links::LinkKind from_api(api::FfiLinkKind kind);
index::quick_open::FuzzyItem from_api(api::FfiFuzzyItem item);
index::fts::SearchCursor from_api(api::FfiSearchCursor cursor);
index::refactor::RenamePlan from_api(api::FfiRenamePlan plan);

// ---- documents ----

api::FfiAlignment to_api(markdown::Alignment alignment);
// A list item's list facts are those given (none read in a caret context).
api::FfiBlockKind to_api(const blocks::DetailedKind& kind,
                         const blocks::lists::ListFacts& list = {});
api::FfiInlineRun to_api(blocks::markup::InlineRun run);
api::FfiTableMarkup to_api(blocks::markup::TableMarkup table);
api::FfiBlockMarkup to_api(blocks::markup::BlockMarkupEntry entry);
api::FfiContext to_api(blocks::context::Context context);
api::FfiTocItem to_api(blocks::toc::TocNode node);
api::FfiTocShift to_api(blocks::toc::Shift shift);
api::FfiDiffHunk to_api(diff::DiffHunk hunk);
api::FfiEditPlan to_api(edit::EditPlan plan);
api::FfiHighlight to_api(const highlight::Highlight& highlight);
api::FfiLineStats to_api(const highlight::LineStats& stats);
api::FfiLinkKind to_api(index::links::LinkKind kind);
// Kind, target, anchor and UTF-16 range; the line and context are dropped.
api::FfiLinkTarget to_api(index::links::ExtractedLink link);
api::FfiFrontmatterIssue to_api(index::links::FrontmatterIssue issue);
// The engine counts line and column from 0, the interface from 1.
api::FfiDocumentPosition to_api(document::offset::Position position);
api::FfiDocumentEncoding to_api(document::DocumentEncoding encoding);
api::FfiLineEnding to_api(document::LineEnding ending);

// ---- storage and ranking ----

api::FfiWorkspaceRecord to_api(store::WorkspaceRecord record);
api::FfiSnapshotReason to_api(history::snapshots::SnapshotReason reason);
api::FfiSnapshotInfo to_api(history::snapshots::Snapshot snapshot);
api::FfiRecoveryBuffer to_api(history::recovery::RecoveryBuffer buffer);
api::FfiMatchRange to_api(index::quick_open::MatchRange range);
api::FfiFuzzyHit to_api(index::quick_open::FuzzyHit hit);

// ---- workspace index and background work ----

api::FfiSearchHit to_api(index::fts::SearchHit hit);
api::FfiSearchCursor to_api(index::fts::SearchCursor cursor);
api::FfiSearchPage to_api(index::fts::SearchPage page);
api::FfiQuickOpenHit to_api(index::quick_open::QuickOpenHit hit);
api::FfiTagCount to_api(index::tags::TagCount count);
api::FfiTagFilesPage to_api(index::tags::TagFilesPage page);
// A negative line or offset becomes 0; the line is then narrowed to 32 bits.
api::FfiBacklink to_api(index::links::Backlink backlink);
api::FfiTreeEntry to_api(index::refactor::TreeEntry entry);
api::FfiLinkResolution to_api(index::links::LinkResolution resolution);
api::FfiPathMove to_api(index::refactor::PathMove move);
api::FfiTextReplacement to_api(index::refactor::TextReplacement replacement);
api::FfiDiffLine to_api(index::refactor::DiffLine line);
api::FfiFileEdit to_api(index::refactor::FileEdit edit);
api::FfiRenamePlan to_api(index::refactor::RenamePlan plan);
api::FfiRenameRecovery to_api(index::refactor::RenameRecovery recovery);
api::FfiIndexReport to_api(index::workspace::IndexReport report);
api::FfiIndexProgress to_api(index::workspace::IndexProgress progress);
// The path as text (ill-formed UTF-8 as U+FFFD), the kind of the same name.
api::FfiFileEvent to_api(const io::watcher::FileChange& change);

// Each element converted in order.
template <class T> auto to_api(std::vector<T> values) {
    std::vector<decltype(to_api(std::move(values.front())))> out;
    out.reserve(values.size());
    for (T& value : values) {
        out.push_back(to_api(std::move(value)));
    }
    return out;
}

// to_api as a function object, for std::expected::transform.
inline constexpr auto as_api = [](auto value) { return to_api(std::move(value)); };

} // namespace quillet::ffi
