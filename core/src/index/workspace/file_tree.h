// The interface's file tree, loaded one folder level at a time.
#pragma once

#include "error/index_error.h"

#include <compare>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::index {
class Index;
}

namespace quillet::index::refactor {

// One line of the file tree. `path` is relative to the workspace root (not
// to the listed folder), with "/" separators.
struct TreeEntry {
    std::string name;
    std::string path;
    bool is_dir = false;

    bool operator==(const TreeEntry&) const = default;
};

// The folders and documents directly inside `folder` (relative to `root`),
// folders first, each group in natural order. Ignore files apply everywhere,
// Git's too. Fails with "not a directory: {path}" when the folder does not
// exist, and refuses a folder that lies outside the workspace.
std::expected<std::vector<TreeEntry>, IndexError>
list_children(const std::filesystem::path& root, std::string_view folder, bool experimental);
// The same for an open index: its root and its experimental-formats flag.
std::expected<std::vector<TreeEntry>, IndexError> list_children(const Index& index,
                                                                std::string_view folder);

// Compares names the way people read them: runs of digits by value
// ("x9" < "x10", "01" == "1"), letters case-insensitively with upper case
// first on a tie ("A" < "a" < "B").
std::strong_ordering natural_cmp(std::string_view a, std::string_view b);

// Trims, drops leading "./", turns "\" into "/" and strips "/" at both ends;
// "", "." and "./" become the empty text (the root).
std::string normalize_rel_path(std::string_view text);

} // namespace quillet::index::refactor
