// Conversions between the API's records and those of the workspace index
// and the file watcher, field for field unless a function says otherwise.
#pragma once

#include "api/types.h"
#include "index/fts.h"
#include "index/fuzzy.h"
#include "index/links/resolve.h"
#include "index/quick_open.h"
#include "index/refactor/plan.h"
#include "index/tags.h"
#include "index/workspace/file_tree.h"
#include "index/workspace/index_writes.h"
#include "index/workspace/pipeline.h"
#include "io/watcher/change.h"

#include <filesystem>
#include <string>
#include <vector>

namespace quillet::ffi {

// A path as API text: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

api::FfiIndexProgress to_api(const index::workspace::IndexProgress& progress);
api::FfiIndexReport to_api(const index::workspace::IndexReport& report);
// The path goes through path_text, so it is the one conversion to the API here that can alter a
// name.
api::FfiFileEvent to_api(const io::watcher::FileChange& change);

api::FfiSearchHit to_api(const index::fts::SearchHit& hit);
api::FfiSearchCursor to_api(const index::fts::SearchCursor& cursor);
api::FfiSearchPage to_api(const index::fts::SearchPage& page);
// A cursor travels back as well as out: the caller returns the one it got with a page, and the
// score and rowid reach the search as they left it.
index::fts::SearchCursor to_core(const api::FfiSearchCursor& cursor);
api::FfiMatchRange to_api(const index::quick_open::MatchRange& range);
api::FfiQuickOpenHit to_api(const index::quick_open::QuickOpenHit& hit);
api::FfiTagCount to_api(const index::tags::TagCount& count);
api::FfiTagFilesPage to_api(const index::tags::TagFilesPage& page);
// A negative line or offset becomes 0; the line is then narrowed to 32 bits.
api::FfiBacklink to_api(const index::links::Backlink& backlink);
api::FfiTreeEntry to_api(const index::refactor::TreeEntry& entry);
// Gives one of two alternatives: resolved with a path and an anchor, or unresolved with a
// suggested path.
api::FfiLinkResolution to_api(const index::links::LinkResolution& resolution);
index::links::LinkKind to_core(api::FfiLinkKind kind);

// The refactoring records from here on convert both ways, each to_api paired with a to_core.
api::FfiPathMove to_api(const index::refactor::PathMove& move);
index::refactor::PathMove to_core(const api::FfiPathMove& move);
api::FfiTextReplacement to_api(const index::refactor::TextReplacement& replacement);
index::refactor::TextReplacement to_core(const api::FfiTextReplacement& replacement);
api::FfiDiffLine to_api(const index::refactor::DiffLine& line);
index::refactor::DiffLine to_core(const api::FfiDiffLine& line);
api::FfiFileEdit to_api(const index::refactor::FileEdit& edit);
index::refactor::FileEdit to_core(const api::FfiFileEdit& edit);
api::FfiRenamePlan to_api(const index::refactor::RenamePlan& plan);
index::refactor::RenamePlan to_core(const api::FfiRenamePlan& plan);

// Converts every element.
template <class T> auto to_api(const std::vector<T>& items) {
    // The element type is that of the overload for one item. The call to front() inside decltype
    // is not evaluated, so an empty vector is fine. An overload for a type from another namespace
    // must be declared above this template, because argument-dependent lookup would not search
    // quillet::ffi for it.
    std::vector<decltype(to_api(items.front()))> out;
    out.reserve(items.size());
    for (const auto& item : items) {
        out.push_back(to_api(item));
    }
    return out;
}
template <class T> auto to_core(const std::vector<T>& items) {
    // Length and order are kept, so element i of the result comes from element i of the input, and
    // an empty vector gives an empty one.
    std::vector<decltype(to_core(items.front()))> out;
    out.reserve(items.size());
    for (const auto& item : items) {
        out.push_back(to_core(item));
    }
    return out;
}

} // namespace quillet::ffi
