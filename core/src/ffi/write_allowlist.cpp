/*
 * Resolves a root once, when it is added, then compares and stores it under the lock; readers get
 * a copy.
 */
#include "ffi/write_allowlist.h"

#include "ffi/locking.h"
#include "util/path_text.h"

#include <algorithm>

namespace quillet::ffi {

namespace fs = std::filesystem;

fs::path canonical_or_raw(const fs::path& path) {
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    return ec ? path : canonical;
}

void WriteAllowlist::add_root(const fs::path& path) {
    // Resolved before locking, so other threads never wait on this disk access.
    fs::path root = canonical_or_raw(path);
    locked_or_skip(roots_, [&](std::vector<fs::path>& roots) {
        // A root added before it exists is kept raw, so adding it again later can yield a second
        // entry.
        bool known = std::ranges::any_of(
            roots, [&](const fs::path& r) { return util::paths_equal(r.native(), root.native()); });
        if (!known) {
            roots.push_back(std::move(root));
        }
    });
}

std::vector<fs::path> WriteAllowlist::roots() const {
    return locked_or(roots_, std::vector<fs::path>{},
                     [](const std::vector<fs::path>& roots) { return roots; });
}

} // namespace quillet::ffi
