// Where the index of one workspace lives: inside the workspace, in
// root/.Quillet/index.db (portable), when the workspace folder can take it;
// otherwise in the support folder's fallback folder for that root.
#pragma once

#include "error/index_error.h"

#include <expected>
#include <filesystem>

namespace quillet::index {

struct IndexLocation {
    std::filesystem::path db_path;
    bool portable = false;
    bool operator==(const IndexLocation&) const = default;
};

// Creates the folder it chooses. Only the permission bits of ".Quillet" are
// examined (no write bit set: read-only), never the process's actual access.
std::expected<IndexLocation, IndexError> resolve_db_path(const std::filesystem::path& root);

} // namespace quillet::index
