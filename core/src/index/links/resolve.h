// Link resolution against the workspace index and the reverse question,
// backlinks. Every function works on one connection of the index, taken by
// the caller; paths are root-relative with "/" separators, as `files.path`
// holds them.
#pragma once

#include "db/sqlite.h"
#include "error/index_error.h"
#include "index/links/extract.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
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

// The indexed files as link resolution asks for them: the id of a path, and
// the files of a lower-cased name (`files.name_lower`). DbFiles asks the
// index through one connection; an indexing run's writer keeps the files
// table in memory instead (index::workspace::LinkTargets).
class FileLookup {
public:
    struct Named {
        std::int64_t id = 0;
        std::string path;
    };
    virtual IndexResult<std::optional<std::int64_t>> id_of(std::string_view path) = 0;
    // Valid until the next call.
    virtual IndexResult<std::span<const Named>> named(std::string_view name_lower) = 0;

protected:
    ~FileLookup() = default;
};

class DbFiles final : public FileLookup {
public:
    explicit DbFiles(db::Connection& conn) : conn_(conn) {}
    IndexResult<std::optional<std::int64_t>> id_of(std::string_view path) override;
    IndexResult<std::span<const Named>> named(std::string_view name_lower) override;

private:
    db::Connection& conn_;
    std::vector<Named> rows_;
};

// The id of the file with exactly this path.
IndexResult<std::optional<std::int64_t>> file_id(db::Connection& conn, std::string_view path);

// The root-relative path a relative link in `from_path` names: a leading "/"
// reads from the root, "." vanishes, ".." never climbs above the root, "\"
// becomes "/".
std::string join_relative(std::string_view from_path, std::string_view target);

IndexResult<std::optional<std::int64_t>>
resolve_relative(db::Connection& conn, std::string_view from_path, std::string_view target);

// The extensions a wiki target is tried with, in this order, after its
// exact path.
inline constexpr std::array<std::string_view, 8> kWikiExtensions = {
    "md", "markdown", "txt", "mdown", "mkd", "mkdn", "mdx", "qmd"};

// The lower-cased name under which a wiki target looks for files of any
// folder (`files.name_lower`): the file stem of its last component.
std::string wiki_name_key(std::string_view target);

// Exact path, then the path with each document extension, then the file stem
// (lower-cased), preferring the linking file's folder, then shorter paths.
IndexResult<std::optional<std::int64_t>> resolve_wiki(FileLookup& files, std::string_view from_path,
                                                      std::string_view target);
IndexResult<std::optional<std::int64_t>>
resolve_wiki(db::Connection& conn, std::string_view from_path, std::string_view target);

IndexResult<std::optional<std::int64_t>> resolve_target(FileLookup& files,
                                                        std::string_view from_path, LinkKind kind,
                                                        std::string_view target);
IndexResult<std::optional<std::int64_t>> resolve_target(db::Connection& conn,
                                                        std::string_view from_path, LinkKind kind,
                                                        std::string_view target);

// Resolves every stored link that has no target file yet.
IndexResult<void> resolve_unresolved(db::Connection& conn);

IndexResult<LinkResolution> resolve_against_db(db::Connection& conn, std::string_view from_path,
                                               LinkKind kind, std::string_view target,
                                               const std::optional<std::string>& anchor);

// Resolved links into `path`, by linking path, line and offset.
IndexResult<std::vector<Backlink>> backlinks(db::Connection& conn, std::string_view path);

} // namespace quillet::index::links
