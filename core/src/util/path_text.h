// Root-relative path texts ("notes/a.md"), as the index stores them.
#pragma once

#include <string_view>
#include <vector>

namespace quillet::util {

// Splits at "/" and drops empty components; "." and ".." stay.
inline std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t slash = path.find('/', pos);
        if (slash == std::string_view::npos) {
            slash = path.size();
        }
        if (slash > pos) {
            out.push_back(path.substr(pos, slash - pos));
        }
        pos = slash + 1;
    }
    return out;
}

} // namespace quillet::util
