// The watch state: what the watcher watches, and which changes it lets
// through. Every path in it is normalised.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <vector>

namespace quillet::io::watcher {

struct Filter {
    // Folders watched recursively, in the order added, no two equal.
    std::vector<std::filesystem::path> roots;
    // Files watched one by one, with the number of watches not yet undone.
    std::map<std::filesystem::path, std::size_t> files;
    // The folders of watched files, with the number of watched files in each.
    std::map<std::filesystem::path, std::size_t> folders;
};

// Whether a change of `path` passes the filter. The first root (in the order
// added) that holds the path decides: a hidden name below the root, or a
// database file name, is dropped; the rest passes. A path no root holds
// passes only when it is a watched file.
bool accepts(const Filter& filter, const std::filesystem::path& path);

} // namespace quillet::io::watcher
