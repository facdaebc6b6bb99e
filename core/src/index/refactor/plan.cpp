#include "index/refactor/plan.h"

#include "index/index.h"
#include "index/links/resolve.h"
#include "index/workspace/discovery.h"
#include "index/workspace/file_tree.h"
#include "index/workspace/index_writes.h"
#include "index/workspace/parse_candidate.h"
#include "index/workspace/walker.h"
#include "io/files.h"
#include "util/utf8.h"

#include <algorithm>
#include <fcntl.h>
#include <set>
#include <unistd.h>
#include <unordered_map>

namespace quillet::index::refactor {

namespace {

constexpr std::string_view kLinkingFilesSql =
    "SELECT DISTINCT src.path\n"
    "             FROM links\n"
    "             JOIN files AS dst ON dst.id = links.to_file\n"
    "             JOIN files AS src ON src.id = links.from_file\n"
    "             WHERE dst.path = ?1\n"
    "             ORDER BY src.path";

constexpr std::string_view kIndexedPathsSql = "SELECT path FROM files ORDER BY path";

constexpr std::string_view kImageHoldersSql =
    "SELECT files.path FROM images\n"
    "             JOIN files ON files.id = images.file_id\n"
    "             WHERE images.key = ?1";

constexpr std::string_view kHasLinksSql = "SELECT 1 FROM links\n"
                                          "             JOIN files ON files.id = links.from_file\n"
                                          "             WHERE files.path = ?1 LIMIT 1";

std::filesystem::path join_root(const std::filesystem::path& root, std::string_view rel) {
    return root / std::filesystem::path(std::string(rel));
}

// A regular file read whole, with the status it had when opened; none when
// it cannot be opened, is no regular file or cannot be read.
struct ReadFile {
    std::string bytes;
    struct stat status {};
};

std::optional<ReadFile> read_regular_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    ReadFile out;
    if (::fstat(fd, &out.status) != 0 || !S_ISREG(out.status.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    auto bytes = io::read_all(fd, static_cast<std::size_t>(out.status.st_size));
    ::close(fd);
    if (!bytes) {
        return std::nullopt;
    }
    out.bytes = std::move(*bytes);
    return out;
}

std::string lossy_slashes(std::string_view bytes) {
    std::string out = util::to_utf8_lossy(bytes);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// Lines split after "\n", each without its trailing "\r"s and "\n"s.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
        std::string_view line = text.substr(pos, next - pos);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        pos = next;
    }
    return lines;
}

void push_lines(std::vector<DiffLine>& out, DiffLineKind kind,
                std::span<const std::string_view> lines) {
    for (auto line : lines) {
        out.push_back(DiffLine{kind, std::string(line)});
    }
}

// The table walk over old[0, r) and new[0, s).
void lcs_walk(std::span<const std::string_view> a, std::span<const std::string_view> b,
              std::vector<DiffLine>& out) {
    const std::size_t r = a.size();
    const std::size_t s = b.size();
    const std::size_t w = s + 1;
    std::vector<std::uint32_t> table((r + 1) * w, 0);
    auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return table[i * w + j]; };
    for (std::size_t i = r; i-- > 0;) {
        for (std::size_t j = s; j-- > 0;) {
            at(i, j) = a[i] == b[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
        }
    }
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < r && j < s) {
        if (a[i] == b[j]) {
            out.push_back(DiffLine{DiffLineKind::Equal, std::string(a[i])});
            ++i;
            ++j;
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            out.push_back(DiffLine{DiffLineKind::Delete, std::string(a[i])});
            ++i;
        } else {
            out.push_back(DiffLine{DiffLineKind::Insert, std::string(b[j])});
            ++j;
        }
    }
    push_lines(out, DiffLineKind::Delete, a.subspan(i));
    push_lines(out, DiffLineKind::Insert, b.subspan(j));
}

bool fits(std::size_t r, std::size_t s) {
    return static_cast<std::uint64_t>(r + 1) * static_cast<std::uint64_t>(s + 1) <=
           kPreviewCellLimit;
}

} // namespace

FileStamp stamp_of(const struct stat& st) {
    return FileStamp{workspace::to_millis(static_cast<std::int64_t>(st.st_mtim.tv_sec),
                                          static_cast<std::int64_t>(st.st_mtim.tv_nsec)),
                     static_cast<std::int64_t>(st.st_size)};
}

std::optional<std::vector<DiffLine>> preview_lines(std::string_view old_text,
                                                   std::string_view new_text) {
    auto a = split_lines(old_text);
    auto b = split_lines(new_text);
    // Equal first lines come out as Equal in any case, so setting them aside
    // changes nothing.
    std::size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) {
        ++prefix;
    }
    std::vector<DiffLine> out;
    push_lines(out, DiffLineKind::Equal, std::span(a).first(prefix));
    std::span<const std::string_view> rest_a = std::span(a).subspan(prefix);
    std::span<const std::string_view> rest_b = std::span(b).subspan(prefix);
    if (fits(rest_a.size(), rest_b.size())) {
        lcs_walk(rest_a, rest_b, out);
        return out;
    }
    // Too large for the whole table: set the equal last lines aside as well.
    // The result is still a shortest edit, though on ties among equal lines
    // it may align differently from the full table.
    std::size_t suffix = 0;
    while (suffix < rest_a.size() && suffix < rest_b.size() &&
           rest_a[rest_a.size() - 1 - suffix] == rest_b[rest_b.size() - 1 - suffix]) {
        ++suffix;
    }
    auto mid_a = rest_a.first(rest_a.size() - suffix);
    auto mid_b = rest_b.first(rest_b.size() - suffix);
    if (!fits(mid_a.size(), mid_b.size())) {
        return std::nullopt;
    }
    lcs_walk(mid_a, mid_b, out);
    push_lines(out, DiffLineKind::Equal, rest_a.last(suffix));
    return out;
}

IndexError plan_path_error(std::string text) {
    return IndexError::Io{error::IoError::from_message(std::move(text))};
}

std::expected<void, IndexError> check_plan_path(std::string_view path) {
    if (path.empty()) {
        return std::unexpected(plan_path_error("rename paths must not be empty"));
    }
    // The system calls would read the path only up to the NUL: the move
    // would land on a shorter name than the one planned.
    if (path.find('\0') != std::string_view::npos) {
        std::string shown;
        for (char c : path) {
            shown += c == '\0' ? std::string_view("\\0") : std::string_view(&c, 1);
        }
        return std::unexpected(plan_path_error("path holds a NUL byte: " + shown));
    }
    if (path.front() == '/') {
        return std::unexpected(plan_path_error("path outside the workspace: " + std::string(path)));
    }
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t slash = path.find('/', pos);
        if (slash == std::string_view::npos) {
            slash = path.size();
        }
        std::string_view part = path.substr(pos, slash - pos);
        if (part == "..") {
            return std::unexpected(
                plan_path_error("path outside the workspace: " + std::string(path)));
        }
        if (part.empty() || part == ".") {
            return std::unexpected(plan_path_error("invalid path: " + std::string(path)));
        }
        pos = slash + 1;
    }
    return {};
}

std::string map_path_through_moves(std::string_view path, const std::vector<PathMove>& moves) {
    for (const auto& move : moves) {
        if (path == move.old_path) {
            return move.new_path;
        }
        if (path.size() > move.old_path.size() && path.starts_with(move.old_path) &&
            path[move.old_path.size()] == '/') {
            return move.new_path + "/" + std::string(path.substr(move.old_path.size() + 1));
        }
    }
    return std::string(path);
}

MoveMap expand_move_map(const std::filesystem::path& root, std::string_view old_path,
                        std::string_view new_path) {
    MoveMap map;
    std::filesystem::path a = join_root(root, old_path);
    struct stat st {};
    if (::stat(a.c_str(), &st) != 0) {
        return map;
    }
    if (S_ISREG(st.st_mode)) {
        map.emplace(std::string(old_path), std::string(new_path));
        return map;
    }
    if (!S_ISDIR(st.st_mode)) {
        return map;
    }
    std::string root_text = root.native();
    while (root_text.size() > 1 && root_text.back() == '/') {
        root_text.pop_back();
    }
    std::string start = a.native();
    while (start.size() > 1 && start.back() == '/') {
        start.pop_back();
    }
    workspace::WalkOptions options;
    workspace::walk_tree(start, options, [&](const workspace::WalkEntry& e) {
        if (e.kind != workspace::EntryKind::File) {
            return;
        }
        std::string_view p = e.path;
        if (!p.starts_with(root_text) || p.size() <= root_text.size() ||
            p[root_text.size()] != '/') {
            return;
        }
        std::string key = lossy_slashes(p.substr(root_text.size() + 1));
        std::string inner =
            p.size() > start.size() + 1 ? lossy_slashes(p.substr(start.size() + 1)) : "";
        map.emplace(std::move(key),
                    inner.empty() ? std::string(new_path) : std::string(new_path) + "/" + inner);
    });
    return map;
}

namespace {

// True when the index holds a link written in the file at `path`.
std::expected<bool, IndexError> has_links(const Index& index, std::string_view path) {
    return index.with_connection([path](db::Connection& conn) -> std::expected<bool, IndexError> {
        auto stmt = conn.prepare_cached(kHasLinksSql);
        if (!stmt) {
            return std::unexpected(IndexError::from_database_error(stmt.error()));
        }
        if (auto bound = stmt->bind(1, path); !bound) {
            return std::unexpected(IndexError::from_database_error(bound.error()));
        }
        auto row = stmt->step();
        if (!row) {
            return std::unexpected(IndexError::from_database_error(row.error()));
        }
        return *row;
    });
}

// The first column of every row the statement yields, as text.
std::expected<std::vector<std::string>, IndexError> first_column_texts(db::Statement& stmt) {
    auto rows = db::collect_rows(stmt, [](const db::Statement& row) { return row.get_text(0); });
    if (!rows) {
        return std::unexpected(IndexError::from_database_error(rows.error()));
    }
    return std::move(*rows);
}

// Every path of the index's files table, ascending.
std::expected<std::vector<std::string>, IndexError> indexed_paths(const Index& index) {
    return index.with_connection(
        [](db::Connection& conn) -> std::expected<std::vector<std::string>, IndexError> {
            auto stmt = conn.prepare_cached(kIndexedPathsSql);
            if (!stmt) {
                return std::unexpected(IndexError::from_database_error(stmt.error()));
            }
            return first_column_texts(*stmt);
        });
}

// The indexed files whose images may name a moved file (see
// workspace::image_keys), ascending.
std::expected<std::vector<std::string>, IndexError> image_holders(const Index& index,
                                                                  const MoveMap& moves) {
    return index.with_connection(
        [&moves](db::Connection& conn) -> std::expected<std::vector<std::string>, IndexError> {
            auto stmt = conn.prepare_cached(kImageHoldersSql);
            if (!stmt) {
                return std::unexpected(IndexError::from_database_error(stmt.error()));
            }
            std::vector<std::string> paths;
            for (const auto& [moved, to] : moves) {
                for (const auto& key : workspace::image_keys_naming(moved)) {
                    stmt->reset();
                    if (auto bound = stmt->bind(1, key); !bound) {
                        return std::unexpected(IndexError::from_database_error(bound.error()));
                    }
                    auto found = first_column_texts(*stmt);
                    if (!found) {
                        return std::unexpected(found.error());
                    }
                    paths.insert(paths.end(), std::make_move_iterator(found->begin()),
                                 std::make_move_iterator(found->end()));
                }
            }
            std::sort(paths.begin(), paths.end());
            paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
            return paths;
        });
}

} // namespace

std::expected<std::vector<std::string>, IndexError> linking_files(const Index& index,
                                                                  std::string_view path) {
    return index.with_connection(
        [path](db::Connection& conn) -> std::expected<std::vector<std::string>, IndexError> {
            auto stmt = conn.prepare_cached(kLinkingFilesSql);
            if (!stmt) {
                return std::unexpected(IndexError::from_database_error(stmt.error()));
            }
            if (auto bound = stmt->bind(1, path); !bound) {
                return std::unexpected(IndexError::from_database_error(bound.error()));
            }
            return first_column_texts(*stmt);
        });
}

namespace {

using PathSet = std::set<std::string, std::less<>>;

// Both paths normalised and checked; a move of a folder into itself is
// refused.
std::expected<PathMove, IndexError> checked_move(std::string_view old_text,
                                                 std::string_view new_text) {
    PathMove move{normalize_rel_path(old_text), normalize_rel_path(new_text)};
    if (move.old_path.empty() || move.new_path.empty()) {
        return std::unexpected(plan_path_error("rename paths must not be empty"));
    }
    for (const auto& p : {move.old_path, move.new_path}) {
        if (auto ok = check_plan_path(p); !ok) {
            return std::unexpected(ok.error());
        }
    }
    if (move.new_path.starts_with(move.old_path) && move.new_path.size() > move.old_path.size() &&
        move.new_path[move.old_path.size()] == '/') {
        return std::unexpected(
            plan_path_error("cannot move a folder into itself: " + move.new_path));
    }
    return move;
}

// The files the index knows to link into a moved file (`linking`), and with
// them the moved files themselves (`all`).
struct Candidates {
    PathSet all;
    PathSet linking;
};

std::expected<Candidates, IndexError> rename_candidates(const Index& index, const MoveMap& moves) {
    Candidates out;
    for (const auto& [key, value] : moves) {
        auto linking = linking_files(index, key);
        if (!linking) {
            return std::unexpected(linking.error());
        }
        out.all.insert(linking->begin(), linking->end());
        out.linking.insert(std::make_move_iterator(linking->begin()),
                           std::make_move_iterator(linking->end()));
        out.all.insert(key);
    }
    return out;
}

// Wiki links read as the index reads them, among all its files. Where one
// leads depends on its target and the folder it is written in alone, and
// many links name the same note: each is looked up once per folder. The
// first failure is kept for the caller.
class WikiLookups {
public:
    explicit WikiLookups(const Index& index) : index_(index) {}

    std::optional<std::string> operator()(std::string_view from, std::string_view target) {
        const std::size_t slash = from.rfind('/');
        std::string key(slash == std::string_view::npos ? std::string_view()
                                                        : from.substr(0, slash));
        key.push_back('\0'); // no path holds one
        key.append(target);
        if (auto known = known_.find(key); known != known_.end()) {
            return known->second;
        }
        auto resolved = index_.with_connection([&](db::Connection& conn) {
            return links::resolve_against_db(conn, from, links::LinkKind::Wiki, target,
                                             std::nullopt);
        });
        if (!resolved) {
            error_ = error_.value_or(resolved.error());
            return std::nullopt;
        }
        const auto* found = std::get_if<links::Resolved>(&*resolved);
        auto path = found ? std::optional<std::string>(found->path) : std::nullopt;
        known_.emplace(std::move(key), path);
        return path;
    }

    std::optional<IndexError> take_error() { return std::exchange(error_, std::nullopt); }

private:
    const Index& index_;
    std::optional<IndexError> error_;
    std::unordered_map<std::string, std::optional<std::string>> known_;
};

// Open texts by path.
using OpenTexts = std::map<std::string_view, std::string_view, std::less<>>;

// The stamp of an open text's edit: none a file has, so that the edit,
// made for the text in the editor, is never applied to the file itself.
constexpr FileStamp kOpenTextStamp{-1, -1};

// Adds to a plan the edit of each file whose links or images a move breaks.
class FileEditPlanner {
public:
    FileEditPlanner(const Index& index, const MoveMap& moves, const OpenTexts& open,
                    RenamePlan& plan)
        : index_(index), moves_(moves), move_index_(moves), open_(open), lookups_(index),
          plan_(plan), wiki_targets_([this](std::string_view from, std::string_view target) {
              return lookups_(from, target);
          }) {}

    // The candidates read whole: their links and images. A file whose text
    // is not UTF-8 is named as unreadable when it holds links.
    std::expected<void, IndexError> plan_candidates(const Candidates& candidates) {
        for (const auto& path : candidates.all) {
            auto file = read_candidate(path);
            if (!file) {
                continue;
            }
            if (!util::is_valid_utf8(file->bytes())) {
                // The rewrites work on UTF-8 text only: the user must hear
                // which links will not follow the move. A moved file counts
                // when the index holds links of it (an image has none).
                auto links_out = candidates.linking.contains(path)
                                     ? std::expected<bool, IndexError>(true)
                                     : has_links(index_, path);
                if (!links_out) {
                    return std::unexpected(links_out.error());
                }
                if (*links_out) {
                    plan_.unreadable.push_back(path);
                }
                continue;
            }
            if (auto planned = plan_file(path, *file, false); !planned) {
                return planned;
            }
        }
        return {};
    }

    // Images are no links, so a note whose images alone name a moved file
    // (a picture of a moved folder, a note embedded with "![[") is found
    // among the notes the index keeps images of under the moved files' keys.
    std::expected<void, IndexError> plan_images(const std::vector<std::string>& holders,
                                                const PathSet& candidates) {
        for (const auto& path : holders) {
            if (candidates.contains(path)) {
                continue;
            }
            auto file = read_candidate(path);
            if (!file || file->bytes().find("![") == std::string_view::npos ||
                !util::is_valid_utf8(file->bytes())) {
                continue;
            }
            if (auto planned = plan_file(path, *file, true); !planned) {
                return planned;
            }
        }
        return {};
    }

private:
    // A candidate's text: an open text read where it lies (a dirty note may
    // be tens of megabytes), else the file read whole.
    struct CandidateText {
        std::optional<ReadFile> file;
        std::string_view open;
        std::string_view bytes() const { return file ? std::string_view(file->bytes) : open; }
    };

    std::optional<CandidateText> read_candidate(const std::string& path) const {
        if (auto open = open_.find(path); open != open_.end()) {
            return CandidateText{.file = std::nullopt, .open = open->second};
        }
        auto file = read_regular_file(join_root(index_.root(), path));
        if (!file) {
            return std::nullopt;
        }
        return CandidateText{.file = std::move(file), .open = {}};
    }

    // The edit of one file read whole, when its links or images (its images
    // alone when the index knows its links lead to no moved file) need one.
    std::expected<void, IndexError> plan_file(const std::string& path, const CandidateText& file,
                                              bool images_only) {
        const std::string_view bytes = file.bytes();
        auto moved = moves_.find(path);
        std::string_view after = moved == moves_.end() ? std::string_view(path) : moved->second;
        bool unwritable = false;
        auto replacements = images_only ? image_replacements_for_file(path, bytes, move_index_,
                                                                      wiki_targets_, &unwritable)
                                        : replacements_for_file(path, after, bytes, move_index_,
                                                                wiki_targets_, &unwritable);
        if (auto error = lookups_.take_error()) {
            return std::unexpected(std::move(*error));
        }
        if (unwritable) {
            plan_.unwritable.push_back(path);
        }
        if (replacements.empty()) {
            return {};
        }
        std::string new_bytes = apply_replacements(bytes, replacements);
        FileEdit edit;
        edit.path = path;
        edit.stamp = file.file ? stamp_of(file.file->status) : kOpenTextStamp;
        edit.replacements = std::move(replacements);
        edit.preview = preview_lines(bytes, new_bytes).value_or(std::vector<DiffLine>{});
        plan_.file_edits.push_back(std::move(edit));
        return {};
    }

    const Index& index_;
    const MoveMap& moves_;
    const MoveIndex move_index_;
    const OpenTexts& open_;
    WikiLookups lookups_;
    RenamePlan& plan_;
    const WikiTargets wiki_targets_;
};

// The documents the index could not read for their encoding hold links it
// never saw: those whose bytes name a moved file's stem are named as
// unreadable.
std::expected<void, IndexError> add_unindexed_unreadable(const Index& index, const MoveMap& moves,
                                                         const std::vector<std::string>& indexed,
                                                         const PathSet& candidates,
                                                         RenamePlan& plan) {
    auto walked = workspace::walk(index.root(), index.experimental_formats());
    if (!walked) {
        return std::unexpected(walked.error());
    }
    std::vector<std::string_view> stems;
    for (const auto& [key, value] : moves) {
        if (auto stem = path_terms::file_stem(key); stem && !stem->empty()) {
            stems.push_back(*stem);
        }
    }
    const std::set<std::string_view> known(indexed.begin(), indexed.end());
    for (const auto& candidate : *walked) {
        if (known.contains(candidate.relative_path) ||
            candidates.contains(candidate.relative_path) ||
            candidate.size > workspace::kMaxIndexedFileSize) {
            continue;
        }
        auto file = read_regular_file(candidate.absolute_path);
        if (!file || util::is_valid_utf8(file->bytes)) {
            continue;
        }
        if (std::any_of(stems.begin(), stems.end(), [&](std::string_view stem) {
                return file->bytes.find(stem) != std::string::npos;
            })) {
            plan.unreadable.push_back(candidate.relative_path);
        }
    }
    return {};
}

} // namespace

std::expected<RenamePlan, IndexError> plan_rename(const Index& index, std::string_view old_text,
                                                  std::string_view new_text,
                                                  const std::vector<OpenText>& open_texts) {
    auto move = checked_move(old_text, new_text);
    if (!move) {
        return std::unexpected(move.error());
    }
    if (move->old_path == move->new_path) {
        return RenamePlan{};
    }
    struct stat st {};
    if (::stat(join_root(index.root(), move->old_path).c_str(), &st) != 0) {
        return std::unexpected(plan_path_error("path does not exist: " + move->old_path));
    }
    RenamePlan plan;
    plan.moves.push_back(*move);
    const MoveMap moves = expand_move_map(index.root(), move->old_path, move->new_path);
    if (moves.empty()) {
        return plan;
    }
    auto candidates = rename_candidates(index, moves);
    if (!candidates) {
        return std::unexpected(candidates.error());
    }
    // The index knows the links of the files alone: an open text may hold
    // others, so each is read for them.
    OpenTexts open;
    for (const auto& text : open_texts) {
        if (check_plan_path(text.path)) {
            open.emplace(text.path, text.text);
            candidates->all.insert(text.path);
        }
    }
    FileEditPlanner planner(index, moves, open, plan);
    if (auto planned = planner.plan_candidates(*candidates); !planned) {
        return std::unexpected(planned.error());
    }
    auto holders = image_holders(index, moves);
    if (!holders) {
        return std::unexpected(holders.error());
    }
    if (auto planned = planner.plan_images(*holders, candidates->all); !planned) {
        return std::unexpected(planned.error());
    }
    std::sort(plan.file_edits.begin(), plan.file_edits.end(),
              [](const FileEdit& x, const FileEdit& y) { return x.path < y.path; });
    auto indexed = indexed_paths(index);
    if (!indexed) {
        return std::unexpected(indexed.error());
    }
    if (auto added = add_unindexed_unreadable(index, moves, *indexed, candidates->all, plan);
        !added) {
        return std::unexpected(added.error());
    }
    std::sort(plan.unreadable.begin(), plan.unreadable.end());
    std::sort(plan.unwritable.begin(), plan.unwritable.end());
    return plan;
}

} // namespace quillet::index::refactor
