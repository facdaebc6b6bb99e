// Which files of a workspace folder are documents: the extension test, the
// full walk that feeds the incremental indexer, and the classification of
// explicitly named paths (saves, watcher reports, files touched by a rename).
#pragma once

#include "error/index_error.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::index::workspace {

// One file to index. `relative_path` is the key of the file in the index:
// the path below the workspace root, "/"-separated, invalid UTF-8 replaced by
// U+FFFD. `mtime` (whole milliseconds since 1970, 0 when unreadable or
// earlier) and `size` together are the file's stamp.
struct Candidate {
    // A plain string: a walk makes one for every document, and a
    // filesystem::path would split each into its components.
    std::string absolute_path;
    std::string relative_path;
    std::int64_t mtime = 0;
    std::uint64_t size = 0;

    bool operator==(const Candidate&) const = default;
};

// The outcome of `classify`: files to (re)index and relative paths to drop
// from the index, each in input order.
struct Classified {
    std::vector<Candidate> candidates;
    std::vector<std::string> removals;

    bool operator==(const Classified&) const = default;
};

// True when the path's extension (ASCII case-insensitive) names a document:
// md, markdown, txt, mdown, mkd, mkdn; mdx and qmd only with `experimental`.
bool is_markdown(std::string_view path, bool experimental);
inline bool is_markdown(const std::filesystem::path& path, bool experimental) {
    return is_markdown(std::string_view(path.native()), experimental);
}

// Every document below `root`, in the order the file system lists entries.
// Hidden entries and symbolic links are skipped; ignore files apply (Git's
// only inside a Git working tree). Unreadable parts are skipped silently, so
// this never fails in practice.
std::expected<std::vector<Candidate>, IndexError> walk(const std::filesystem::path& root,
                                                       bool experimental);

// Sorts named paths into candidates and removals. A path outside `root`, a
// hidden one or one without a document extension is dropped. A path that is
// gone, is no regular file, lies behind a link that leaves the workspace, or
// is excluded by the workspace's ignore rules becomes a removal.
Classified classify(const std::filesystem::path& root,
                    const std::vector<std::filesystem::path>& paths, bool experimental);

// Milliseconds since 1970 of a stat time, 0 before 1970.
std::int64_t to_millis(std::int64_t seconds, std::int64_t nanoseconds);

} // namespace quillet::index::workspace
