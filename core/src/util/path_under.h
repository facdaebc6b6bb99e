// Path containment by components, without touching the file system.
#pragma once

#include <algorithm>
#include <filesystem>

namespace quillet::util {

// Whether `path` is `root` or lies below it, compared component by component,
// so "/a/bc" is not under "/a/b".
inline bool is_under(const std::filesystem::path& path, const std::filesystem::path& root) {
    auto [root_end, path_end] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return root_end == root.end();
}

} // namespace quillet::util
