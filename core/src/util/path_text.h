// Path texts compared by their components, without touching the file system.
#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

namespace quillet::util {

// Splits at "/" and drops empty components; "." and ".." stay. For
// root-relative texts ("notes/a.md"), as the index stores them.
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

// The components of a full path: "/" first for an absolute path, then its
// names. Repeated and trailing separators and "." are dropped, except a "."
// that starts a relative path; ".." is an ordinary name. std::filesystem's own
// iteration does not fit: it yields "" for a trailing separator and keeps
// every ".".
inline std::vector<std::string_view> path_components(std::string_view path) {
    std::vector<std::string_view> out;
    bool absolute = path.starts_with('/');
    if (absolute) {
        out.push_back(path.substr(0, 1));
    }
    for (std::string_view part : split_path(path)) {
        bool leading_dot = !absolute && out.empty();
        if (part != "." || leading_dot) {
            out.push_back(part);
        }
    }
    return out;
}

// Same components: "/a//b/" and "/a/./b" equal "/a/b"; "/a/../b" does not equal "/b".
inline bool paths_equal(std::string_view a, std::string_view b) {
    return path_components(a) == path_components(b);
}

// `root`'s components start `path`'s: "/a/b/c" and "/a/b" are under "/a/b",
// "/a/bc" is not.
inline bool path_is_under(std::string_view path, std::string_view root) {
    auto p = path_components(path);
    auto r = path_components(root);
    return r.size() <= p.size() && std::equal(r.begin(), r.end(), p.begin());
}

} // namespace quillet::util
