// Link resolution against the workspace index and the reverse question,
// backlinks. Every function works on one connection of the index, taken by
// the caller; paths are root-relative with "/" separators, as `files.path`
// holds them.
#pragma once

#include "db/sqlite.h"
#include "error/index_error.h"
#include "index/links/extract.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillet::index::links {

// The answer for navigation: an indexed file, or where a new one would go.
struct Resolved {
    std::string path;
    std::optional<std::string> anchor;
    bool operator==(const Resolved&) const = default;
};
struct Unresolved {
    std::string suggested_path;
    bool operator==(const Unresolved&) const = default;
};
using LinkResolution = std::variant<Resolved, Unresolved>;

// One incoming link of a file.
struct Backlink {
    std::string from_path;
    std::int64_t line = 0;
    std::string context;
    std::int64_t utf16_offset = 0;
    bool operator==(const Backlink&) const = default;
};

template <class T> using IndexResult = std::expected<T, IndexError>;

// What a caller knows of the indexed files: their paths and their lower-cased
// names (`files.name_lower`). It may hold more than is indexed, never less, so
// resolution can skip looking up a path or name it does not hold.
class KnownFiles {
public:
    virtual bool may_have_path(std::string_view path) const = 0;
    virtual bool may_have_name(std::string_view name_lower) const = 0;

protected:
    ~KnownFiles() = default;
};

// The id of the file with exactly this path.
IndexResult<std::optional<std::int64_t>> file_id(db::Connection& conn, std::string_view path);

// The root-relative path a relative link in `from_path` names: a leading "/"
// reads from the root, "." vanishes, ".." never climbs above the root, "\"
// becomes "/".
std::string join_relative(std::string_view from_path, std::string_view target);

IndexResult<std::optional<std::int64_t>>
resolve_relative(db::Connection& conn, std::string_view from_path, std::string_view target);

// Exact path, then the path with each document extension, then the file stem
// (lower-cased), preferring the linking file's folder, then shorter paths.
IndexResult<std::optional<std::int64_t>> resolve_wiki(db::Connection& conn,
                                                      std::string_view from_path,
                                                      std::string_view target,
                                                      const KnownFiles* known = nullptr);

IndexResult<std::optional<std::int64_t>> resolve_target(db::Connection& conn,
                                                        std::string_view from_path, LinkKind kind,
                                                        std::string_view target,
                                                        const KnownFiles* known = nullptr);

// Resolves every stored link that has no target file yet.
IndexResult<void> resolve_unresolved(db::Connection& conn);

IndexResult<LinkResolution> resolve_against_db(db::Connection& conn, std::string_view from_path,
                                               LinkKind kind, std::string_view target,
                                               const std::optional<std::string>& anchor);

// Resolved links into `path`, by linking path, line and offset.
IndexResult<std::vector<Backlink>> backlinks(db::Connection& conn, std::string_view path);

} // namespace quillet::index::links
