#include "io/watcher/filter.h"

#include "util/path_text.h"
#include "util/utf8.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace quillet::io::watcher {

namespace fs = std::filesystem;

namespace {

// The index's own files and other databases change all the time and mean
// nothing to the user.
constexpr std::array<std::string_view, 6> kDatabaseSuffixes = {
    ".db", ".db-wal", ".db-shm", ".sqlite", ".sqlite-wal", ".sqlite-shm",
};

bool is_database_name(const fs::path& path) {
    const std::string name = path.filename().native();
    if (!util::is_valid_utf8(name)) {
        return false;
    }
    return std::ranges::any_of(kDatabaseSuffixes,
                               [&](std::string_view suffix) { return name.ends_with(suffix); });
}

// Whether a component of `path` below `root` (which holds it) begins with ".".
bool hidden_below(const fs::path& path, const fs::path& root) {
    auto component = path.begin();
    for (auto it = root.begin(); it != root.end() && component != path.end(); ++it) {
        ++component;
    }
    for (; component != path.end(); ++component) {
        if (component->native().starts_with('.')) {
            return true;
        }
    }
    return false;
}

} // namespace

bool accepts(const Filter& filter, const fs::path& path) {
    auto root = std::ranges::find_if(filter.roots, [&](const fs::path& r) {
        return util::path_is_under(path.native(), r.native());
    });
    if (root != filter.roots.end()) {
        return !hidden_below(path, *root) && !is_database_name(path);
    }
    return filter.files.contains(path);
}

} // namespace quillet::io::watcher
