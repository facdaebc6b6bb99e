// Where the core keeps data of its own outside the user's documents: the
// support folder ($XDG_DATA_HOME/Quillet, else $HOME/.local/share/Quillet)
// with the app-wide store, history blobs, recovery buffers and fallback
// indexes, and the rule that turns a path into a folder name. These
// functions only compute paths; their users create the folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quillet::paths {

// Absent when neither XDG_DATA_HOME (absolute) nor HOME (non-empty) is set.
std::optional<std::filesystem::path> support_dir();

std::optional<std::filesystem::path> global_db_path(); // support/"global.db"
std::optional<std::filesystem::path> history_root();   // support/"history"
std::optional<std::filesystem::path> recovery_dir();   // support/"recovery"
// support/"indexes"/path_hash(root)
std::optional<std::filesystem::path> index_fallback_dir(const std::filesystem::path& root);

// FNV-1a 64 of the path's text (invalid UTF-8 replaced by U+FFFD), as 16
// lower-case hexadecimal digits. The path is hashed exactly as given.
std::string path_hash(const std::filesystem::path& path);

// The path's text as the databases store it: UTF-8 with every invalid byte
// sequence replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

} // namespace quillet::paths
