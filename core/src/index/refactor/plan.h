// Planning the rename or move of one file or folder of a workspace with the
// link rewrites the move needs. Planning writes nothing: the plan names the
// move and, for each file whose text must change, the replacements, the
// file's stamp at planning time and a line preview of the change. A
// confirmed plan is carried out by apply_rename (apply.h).
#pragma once

#include "error/index_error.h"
#include "index/refactor/rewrite.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace quillet::index {
class Index;
}

namespace quillet::index::refactor {

// Root-relative paths with "/" separators.
struct PathMove {
    std::string old_path;
    std::string new_path;
    bool operator==(const PathMove&) const = default;
};

// Modification time in whole milliseconds since 1970 (0 when unreadable or
// earlier) and size in bytes.
struct FileStamp {
    std::int64_t mtime = 0;
    std::int64_t size = 0;
    bool operator==(const FileStamp&) const = default;
};

enum class DiffLineKind { Equal, Delete, Insert };

struct DiffLine {
    DiffLineKind kind = DiffLineKind::Equal;
    std::string text; // without its line terminator
    bool operator==(const DiffLine&) const = default;
};

// The link rewrites of one file. `path` is the file's path before the move.
// `preview` covers the whole file; it is empty for a file too large to
// compare line by line (see kPreviewCellLimit).
struct FileEdit {
    std::string path;
    FileStamp stamp;
    std::vector<TextReplacement> replacements;
    std::vector<DiffLine> preview;
    bool operator==(const FileEdit&) const = default;
};

struct RenamePlan {
    std::vector<PathMove> moves;      // none (a no-op) or one
    std::vector<FileEdit> file_edits; // in byte order of their paths
    // Files that link to a moved file but whose text is not UTF-8 (UTF-16,
    // say), so that their links cannot be rewritten; in byte order.
    std::vector<std::string> unreadable;
    // Files with a wiki link to a moved file that cannot name its new name
    // (one holding "|", "]" or "#" ends the link early): those links stay
    // as they are; in byte order.
    std::vector<std::string> unwritable;
    bool operator==(const RenamePlan&) const = default;
};

// The text of a file open in an editor, by its root-relative path: the
// text the user will save, which may hold links its file does not.
struct OpenText {
    std::string path;
    std::string text;
    bool operator==(const OpenText&) const = default;
};

// The plan for moving `old_path` to `new_path` (as the user typed them,
// relative to the index's root). Each of `open_texts` is planned from its
// text instead of its file (whatever the index knows of its links), and its
// edit and preview are of that text. Fails with "rename paths must not be
// empty", "path does not exist: {old}", a refusal of a path that leaves the
// workspace, holds a NUL byte or moves a folder into itself (these as the
// Io case with the text alone, since no database is involved), or a
// database error.
std::expected<RenamePlan, IndexError> plan_rename(const Index& index, std::string_view old_path,
                                                  std::string_view new_path,
                                                  const std::vector<OpenText>& open_texts = {});

// Checks a root-relative path from a plan: not empty, no NUL byte, not
// absolute, no "..", "." or empty component. The error names the path.
std::expected<void, IndexError> check_plan_path(std::string_view path);

// The indexed files holding at least one link resolved to `path`, ascending.
std::expected<std::vector<std::string>, IndexError> linking_files(const Index& index,
                                                                  std::string_view path);

// Every regular file that moves with `old_path` (the file itself, or the
// files the workspace walker finds in the folder, any extension) with its
// new path. Empty when the path is missing or of another kind.
MoveMap expand_move_map(const std::filesystem::path& root, std::string_view old_path,
                        std::string_view new_path);

// Where `path` lies after the moves: the first move whose old path is the
// path or a folder above it decides.
std::string map_path_through_moves(std::string_view path, const std::vector<PathMove>& moves);

// The stamp of a file from its status (links followed).
FileStamp stamp_of(const struct stat& st);

// Tables larger than this many cells give no preview (4 bytes a cell).
inline constexpr std::uint64_t kPreviewCellLimit = 1ull << 22;

// The line preview of a change: lines split after "\n" and compared without
// trailing "\r"/"\n", longest common subsequence, deletions first on a tie.
// None when the table would exceed kPreviewCellLimit even after the common
// first and last lines are set aside.
std::optional<std::vector<DiffLine>> preview_lines(std::string_view old_text,
                                                   std::string_view new_text);

} // namespace quillet::index::refactor
