// Tag queries over a workspace index: the files that carry a tag, paged by
// path, and tag completion by prefix with file counts.
#pragma once

#include "db/sqlite.h"
#include "error/index_error.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::index::tags {

struct TagFilesPage {
    std::vector<std::string> paths;
    // The last path of a full page; passed back to get the next page.
    std::optional<std::string> next;
};

struct TagCount {
    std::string tag;
    std::uint64_t count = 0; // files carrying the tag
    bool operator==(const TagCount&) const = default;
};

// A tag as the index stores it: white space trimmed, every leading "#"
// removed, lower-cased. "  #Project" and "##project" both give "project".
std::string normalize_tag(std::string_view tag);

// Paths of the files carrying `tag`, in byte order, after `cursor` when one
// is given. An empty tag gives an empty page.
std::expected<TagFilesPage, IndexError> files_with_tag(db::Connection& conn, std::string_view tag,
                                                       const std::optional<std::string>& cursor,
                                                       std::uint32_t limit);

// Tags beginning with `prefix` (taken literally: "%" and "_" are no
// wildcards), most used first, equal counts by tag.
std::expected<std::vector<TagCount>, IndexError> tags(db::Connection& conn, std::string_view prefix,
                                                      std::uint32_t limit);

} // namespace quillet::index::tags
