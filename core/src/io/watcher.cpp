#include "io/watcher.h"

#include <system_error>

namespace quillet::io::watcher {

std::filesystem::path normalize(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::canonical(path, ec);
    if (!ec) {
        return canonical;
    }
    if (!path.has_parent_path() || !path.has_filename()) {
        return path;
    }
    std::filesystem::path parent = std::filesystem::canonical(path.parent_path(), ec);
    if (ec) {
        return path;
    }
    return parent / path.filename();
}

} // namespace quillet::io::watcher
