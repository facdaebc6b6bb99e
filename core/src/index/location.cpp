/*
 * Tries the workspace's own folder first and turns to the fallback folder when that one cannot be
 * created or looks read-only; only the fallback's failures reach the caller.
 */
#include "index/location.h"

#include "paths/paths.h"

#include <sys/stat.h>

namespace quillet::index {

std::expected<IndexLocation, IndexError> resolve_db_path(const std::filesystem::path& root) {
    const std::filesystem::path portable_dir = root / ".Quillet";
    std::error_code ec;
    // An existing folder is no error here.
    std::filesystem::create_directories(portable_dir, ec);
    if (!ec) {
        // Mode 0555 & 0222 gives 0, so read-only; 0755 leaves 0200, so writable.
        struct stat st {};
        // Unreadable metadata counts as writable; the opening then decides.
        bool read_only = ::stat(portable_dir.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
        if (!read_only) {
            return IndexLocation{portable_dir / "index.db", true};
        }
    }
    auto fallback = paths::index_fallback_dir(root);
    if (!fallback) {
        return std::unexpected(IndexError::Message{"no home directory for the index fallback"});
    }
    // Success clears `ec`, so an error left by the first attempt does not count here.
    std::filesystem::create_directories(*fallback, ec);
    if (ec) {
        return std::unexpected(IndexError::Io{error::IoError::from_code(ec)});
    }
    return IndexLocation{*fallback / "index.db", false};
}

} // namespace quillet::index
