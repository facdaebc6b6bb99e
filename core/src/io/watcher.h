// What the core keeps for the file watcher: the one path form under which
// watcher notifications and the core's own writes are compared.
#pragma once

#include <filesystem>

namespace quillet::io::watcher {

// The canonical form of `path` (absolute, links, "." and ".." resolved) when
// the file exists; else the canonical parent joined with the file name when
// the parent resolves; else `path` exactly as given. Never fails.
std::filesystem::path normalize(const std::filesystem::path& path);

} // namespace quillet::io::watcher
