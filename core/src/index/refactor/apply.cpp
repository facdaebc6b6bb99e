#include "index/refactor/apply.h"

#include "document/save.h"
#include "index/index.h"
#include "index/refactor/journal.h"
#include "io/files.h"
#include "runtime/join_set.h"
#include "util/utf8.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet::index::refactor {

namespace {

namespace fs = std::filesystem;

// Rewrites under way at once: each waits on the disk for most of its time.
constexpr std::size_t kRewriteThreads = 16;

fs::path join_root(const fs::path& root, std::string_view rel) {
    return root / fs::path(std::string(rel));
}

DocumentError io_message(std::string text) {
    return DocumentError::Io{error::IoError::from_message(std::move(text))};
}

DocumentError io_errno(int err, std::string context = {}) {
    return DocumentError::Io{error::IoError::from_errno(err, std::move(context))};
}

// True when `path` lies at or below `base`, compared component by component.
bool is_within(const fs::path& path, const fs::path& base) {
    auto p = path.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++p) {
        if (b->empty() && std::next(b) == base.end()) {
            return true; // a trailing separator
        }
        if (p == path.end() || *p != *b) {
            return false;
        }
    }
    return true;
}

// The canonical form of `path`'s nearest existing ancestor (links followed)
// joined with the rest of `path`; none when nothing along it resolves.
std::optional<fs::path> canonical_nearest(const fs::path& path) {
    fs::path existing = path;
    fs::path rest;
    struct stat st {};
    while (::stat(existing.c_str(), &st) != 0) {
        fs::path parent = existing.parent_path();
        if (parent.empty() || parent == existing) {
            return std::nullopt;
        }
        rest = existing.filename() / rest;
        existing = parent;
    }
    std::error_code ec;
    fs::path canonical = fs::canonical(existing, ec);
    if (ec) {
        return std::nullopt;
    }
    return rest.empty() ? canonical : (canonical / rest).lexically_normal();
}

// Refuses a path of the plan that is malformed or does not resolve to a
// place inside the workspace.
std::expected<void, DocumentError> check_inside(const fs::path& canonical_root,
                                                const fs::path& root, std::string_view rel) {
    if (auto ok = check_plan_path(rel); !ok) {
        if (rel.find('\0') != std::string_view::npos) {
            // Not a place at all: the refusal says why instead of naming it.
            return std::unexpected(io_message(ok.error().as<IndexError::Io>().error.message()));
        }
        return std::unexpected(DocumentError::NotAllowed{std::string(rel)});
    }
    auto resolved = canonical_nearest(join_root(root, rel));
    if (!resolved || !is_within(*resolved, canonical_root) || *resolved == canonical_root) {
        return std::unexpected(DocumentError::NotAllowed{join_root(root, rel).string()});
    }
    return {};
}

struct OpenedFile {
    std::string bytes;
    FileStamp stamp;
};

// Reads a regular file whole together with the stamp it had when opened.
std::expected<OpenedFile, DocumentError> read_with_stamp(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::unexpected(io_errno(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return std::unexpected(io_errno(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(io_message("not a regular file: " + path.string()));
    }
    OpenedFile out;
    out.stamp = stamp_of(st);
    auto bytes = io::read_all(fd, static_cast<std::size_t>(st.st_size));
    ::close(fd);
    if (!bytes) {
        return std::unexpected(io_errno(bytes.error()));
    }
    out.bytes = std::move(*bytes);
    return out;
}

// Renames without ever replacing what is at `to`.
std::expected<void, DocumentError> move_no_replace(const fs::path& from, const fs::path& to,
                                                   std::string_view to_rel) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    int err = errno;
    if (err == EEXIST) {
        return std::unexpected(io_errno(err, "destination exists: " + std::string(to_rel)));
    }
    if (err != EINVAL && err != ENOSYS) {
        return std::unexpected(io_errno(err));
    }
    // A file system without the flag: a file moves by a second link, which
    // fails when the name is taken; a folder only after a last look.
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) {
        return std::unexpected(io_errno(errno));
    }
    if (!S_ISDIR(st.st_mode)) {
        if (::link(from.c_str(), to.c_str()) != 0) {
            err = errno;
            return std::unexpected(err == EEXIST
                                       ? io_errno(err, "destination exists: " + std::string(to_rel))
                                       : io_errno(err));
        }
        if (::unlink(from.c_str()) != 0) {
            return std::unexpected(io_errno(errno));
        }
        return {};
    }
    if (::lstat(to.c_str(), &st) == 0) {
        return std::unexpected(io_errno(EEXIST, "destination exists: " + std::string(to_rel)));
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return std::unexpected(io_errno(errno));
    }
    return {};
}

// Refuses moves of one plan that meet: two at one place, or one inside
// another's. Each is fine alone, but the later one would fail, or move the
// wrong thing, once the earlier one is done. The paths are checked plan paths
// ("/" between plain components).
std::expected<void, DocumentError> check_moves_apart(const std::vector<PathMove>& moves) {
    if (moves.size() < 2) {
        return {};
    }
    std::vector<std::pair<std::string_view, std::size_t>> places; // path, its move
    for (std::size_t i = 0; i < moves.size(); ++i) {
        places.emplace_back(moves[i].old_path, i);
        places.emplace_back(moves[i].new_path, i);
    }
    // Ordered with "/" below every other byte, a path is followed at once by
    // the paths inside it; `outer` holds the paths around the current one.
    auto key = [](char c) { return c == '/' ? 0 : static_cast<unsigned char>(c) + 1; };
    std::sort(places.begin(), places.end(), [&](const auto& a, const auto& b) {
        return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(),
                                            b.first.end(),
                                            [&](char x, char y) { return key(x) < key(y); });
    });
    auto holds = [](std::string_view outer, std::string_view inner) {
        return inner.starts_with(outer) &&
               (inner.size() == outer.size() || inner[outer.size()] == '/');
    };
    std::vector<std::pair<std::string_view, std::size_t>> outer;
    for (const auto& [path, move] : places) {
        while (!outer.empty() && !holds(outer.back().first, path)) {
            outer.pop_back();
        }
        for (const auto& [around, its_move] : outer) {
            if (its_move != move) {
                return std::unexpected(
                    io_message("two moves of the plan meet at " + std::string(path)));
            }
        }
        outer.emplace_back(path, move);
    }
    return {};
}

} // namespace

std::expected<fs::path, DocumentError> guard_allowlisted(const fs::path& path,
                                                         std::span<const fs::path> roots) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        auto guarded = document::save::resolve_and_guard(path, roots);
        if (!guarded) {
            return std::unexpected(guarded.error());
        }
        return path;
    }
    fs::path ancestor = path;
    while (::stat(ancestor.c_str(), &st) != 0) {
        fs::path parent = ancestor.parent_path();
        if (parent.empty() || parent == ancestor) {
            return std::unexpected(DocumentError::NotAllowed{path.string()});
        }
        ancestor = parent;
    }
    std::error_code ec;
    fs::path canonical = fs::canonical(ancestor, ec);
    if (ec) {
        return std::unexpected(DocumentError::Io{error::IoError::from_code(ec)});
    }
    for (const auto& root : roots) {
        fs::path canonical_root = fs::canonical(root, ec);
        if (ec) {
            continue;
        }
        if (is_within(canonical, canonical_root)) {
            return path;
        }
    }
    return std::unexpected(DocumentError::NotAllowed{path.string()});
}

namespace {

// For each file edit of the plan, whether the caller named the file in
// `skip_paths` (relative ones read against `root`) by its path before the
// move or after it. Read before the moves, while the files are where the
// plan found them.
std::vector<bool> skipped_edits(const fs::path& root, const RenamePlan& plan,
                                std::span<const std::string> skip_paths) {
    std::vector<bool> skipped(plan.file_edits.size(), false);
    if (skip_paths.empty()) {
        return skipped;
    }
    auto resolved = [](const fs::path& p) {
        std::error_code ec;
        fs::path canonical = fs::canonical(p, ec);
        if (!ec) {
            return canonical;
        }
        return canonical_nearest(p).value_or(p.lexically_normal());
    };
    std::vector<fs::path> skip;
    for (const auto& text : skip_paths) {
        fs::path p(text);
        if (p.is_relative()) {
            p = root / p;
        }
        skip.push_back(resolved(p));
    }
    auto named = [&skip](const fs::path& p) {
        return std::find(skip.begin(), skip.end(), p) != skip.end();
    };
    for (std::size_t i = 0; i < plan.file_edits.size(); ++i) {
        const FileEdit& edit = plan.file_edits[i];
        const std::string after = map_path_through_moves(edit.path, plan.moves);
        skipped[i] = named(resolved(join_root(root, edit.path))) ||
                     (after != edit.path && named(resolved(join_root(root, after))));
    }
    return skipped;
}

// Every check before the first change: the plan's paths inside the
// workspace and the allowed roots, destinations free, no two moves meeting,
// every planned file as it was when planned.
std::expected<void, DocumentError> check_plan(const fs::path& root, const fs::path& canonical_root,
                                              const RenamePlan& plan,
                                              std::span<const fs::path> allow_roots) {
    for (const auto& move : plan.moves) {
        for (std::string_view rel :
             {std::string_view(move.old_path), std::string_view(move.new_path)}) {
            if (auto ok = check_inside(canonical_root, root, rel); !ok) {
                return std::unexpected(ok.error());
            }
        }
        if (move.new_path.starts_with(move.old_path) &&
            move.new_path.size() > move.old_path.size() &&
            move.new_path[move.old_path.size()] == '/') {
            return std::unexpected(
                io_message("cannot move a folder into itself: " + move.new_path));
        }
        if (auto ok =
                document::save::resolve_and_guard(join_root(root, move.old_path), allow_roots);
            !ok) {
            return std::unexpected(ok.error());
        }
        if (auto ok = guard_allowlisted(join_root(root, move.new_path), allow_roots); !ok) {
            return std::unexpected(ok.error());
        }
        struct stat st {};
        if (::lstat(join_root(root, move.new_path).c_str(), &st) == 0) {
            return std::unexpected(io_errno(EEXIST, "destination exists: " + move.new_path));
        }
    }
    if (auto ok = check_moves_apart(plan.moves); !ok) {
        return std::unexpected(ok.error());
    }
    for (const auto& edit : plan.file_edits) {
        if (auto ok = check_inside(canonical_root, root, edit.path); !ok) {
            return std::unexpected(ok.error());
        }
        if (auto ok = document::save::resolve_and_guard(join_root(root, edit.path), allow_roots);
            !ok) {
            return std::unexpected(ok.error());
        }
        std::string after = map_path_through_moves(edit.path, plan.moves);
        if (after != edit.path) {
            if (auto ok = check_inside(canonical_root, root, after); !ok) {
                return std::unexpected(ok.error());
            }
            if (auto ok = guard_allowlisted(join_root(root, after), allow_roots); !ok) {
                return std::unexpected(ok.error());
            }
        }
    }
    for (const auto& edit : plan.file_edits) {
        struct stat st {};
        if (::stat(join_root(root, edit.path).c_str(), &st) != 0) {
            return std::unexpected(io_errno(errno));
        }
        if (stamp_of(st) != edit.stamp) {
            return std::unexpected(io_message("changed since preview: " + edit.path));
        }
    }
    return {};
}

// The moves, in plan order; every path they touch goes to `touched`.
std::expected<void, DocumentError> move_files(const fs::path& root, const RenamePlan& plan,
                                              std::vector<fs::path>& touched) {
    for (const auto& move : plan.moves) {
        fs::path from = join_root(root, move.old_path);
        fs::path to = join_root(root, move.new_path);
        if (to.has_parent_path()) {
            std::error_code ec;
            fs::create_directories(to.parent_path(), ec);
            if (ec) {
                return std::unexpected(DocumentError::Io{error::IoError::from_code(ec)});
            }
        }
        for (const auto& [key, value] : expand_move_map(root, move.old_path, move.new_path)) {
            touched.push_back(join_root(root, key));
            touched.push_back(join_root(root, value));
        }
        struct stat st {};
        if (::stat(from.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            touched.push_back(from);
            touched.push_back(to);
        }
        if (auto moved = move_no_replace(from, to, move.new_path); !moved) {
            return std::unexpected(moved.error());
        }
    }
    return {};
}

// The rewritten file, none when skipped.
using Rewritten = std::expected<std::optional<fs::path>, DocumentError>;

struct RewriteOutcomes {
    // One per file edit of the plan, none for a rewrite that never started.
    std::vector<std::optional<Rewritten>> outcomes;
    // A rewrite task that failed or left work undone.
    std::optional<DocumentError> task_error;
};

// The rewrites, each after a last look at the file's stamp, so that a save
// made since the checks is never overwritten. Each is an atomic replacement;
// they run side by side on the runtime's blocking threads (waiting on the
// disk, not on the processor). After a failure no further rewrite starts;
// those under way finish, so every file is either as it was or fully
// rewritten. Folders are not flushed here (sync_rewritten_folders).
RewriteOutcomes rewrite_files(const fs::path& root, const RenamePlan& plan,
                              const std::vector<bool>& skipped,
                              std::span<const fs::path> allow_roots, const ApplyOptions& options) {
    io::watcher::OwnWrites& registry =
        options.own_writes ? *options.own_writes : io::watcher::OwnWrites::global();
    auto rewrite = [&](std::size_t i) -> Rewritten {
        const FileEdit& edit = plan.file_edits[i];
        if (skipped[i]) {
            return std::nullopt;
        }
        fs::path file = join_root(root, map_path_through_moves(edit.path, plan.moves));
        if (options.before_rewrite) {
            options.before_rewrite(file);
        }
        auto current = read_with_stamp(file);
        if (!current) {
            return std::unexpected(current.error());
        }
        if (current->stamp != edit.stamp) {
            return std::unexpected(io_message("changed since preview: " + edit.path));
        }
        if (!util::is_valid_utf8(current->bytes)) {
            return std::unexpected(io_message("stream did not contain valid UTF-8"));
        }
        std::string text = apply_replacements(current->bytes, edit.replacements);
        if (auto written = document::save::write_atomically_recording(
                file, text, allow_roots, file, registry, {}, document::save::FolderSync::Caller);
            !written) {
            return std::unexpected(written.error());
        }
        return file;
    };
    const std::size_t count = plan.file_edits.size();
    RewriteOutcomes result;
    auto& outcomes = result.outcomes;
    outcomes.resize(count);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        while (!failed.load(std::memory_order_acquire)) {
            const std::size_t i = next.fetch_add(1);
            if (i >= count) {
                return;
            }
            Rewritten done = rewrite(i);
            if (!done) {
                failed.store(true, std::memory_order_release);
            }
            outcomes[i] = std::move(done);
        }
    };
    const std::size_t threads = std::min(count, kRewriteThreads);
    std::optional<DocumentError>& task_error = result.task_error;
    if (threads > 1 && options.runtime && !options.runtime.is_shut_down()) {
        runtime::JoinSet<void> writers;
        for (std::size_t t = 0; t < threads; ++t) {
            writers.spawn_blocking(options.runtime, work);
        }
        for (auto& outcome : writers.wait_all()) {
            if (!outcome && !task_error) {
                task_error = io_message("rewrite task failed: " + outcome.error().to_string());
            }
        }
    }
    // Whatever a refused task left is done here (nothing when all ran).
    work();
    const bool unfinished = !failed.load() && std::any_of(outcomes.begin(), outcomes.end(),
                                                          [](const auto& o) { return !o; });
    if (!unfinished) {
        task_error.reset();
    } else if (!task_error) {
        task_error = io_message("a rewrite did not finish");
    }
    return result;
}

// Every replaced file's folder reaches stable storage, once per folder and
// also after a failure: what was rewritten stays rewritten. The rewritten
// files go to `touched`; the first failure in plan order is returned.
std::expected<void, DocumentError> sync_rewritten_folders(RewriteOutcomes& rewrites,
                                                          std::vector<fs::path>& touched) {
    std::vector<fs::path> folders;
    std::optional<DocumentError> first_error;
    for (auto& outcome : rewrites.outcomes) {
        if (!outcome) {
            continue;
        }
        if (!*outcome) {
            if (!first_error) {
                first_error = outcome->error();
            }
            continue;
        }
        if (const auto& file = **outcome) {
            touched.push_back(*file);
            std::error_code ec;
            fs::path canonical = fs::canonical(*file, ec);
            folders.push_back(ec ? file->parent_path() : canonical.parent_path());
        }
    }
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const auto& folder : folders) {
        if (auto synced = document::save::sync_dir(folder); !synced && !first_error) {
            first_error = synced.error();
        }
    }
    if (rewrites.task_error && !first_error) {
        first_error = std::move(rewrites.task_error);
    }
    if (first_error) {
        return std::unexpected(std::move(*first_error));
    }
    return {};
}

// The files have moved and been rewritten: an index that cannot follow now
// (its runtime shut down, its database busy) is rebuilt later, and the
// rename stands as done.
void reindex_touched(const std::shared_ptr<Index>& index, std::vector<fs::path> touched,
                     const ApplyOptions& options) {
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    auto reindexed = options.reindex ? options.reindex(index, touched)
                                     : reindex_paths(options.runtime, index, touched);
    if (!reindexed) {
        index->mark_for_rebuild();
    }
}

} // namespace

std::expected<void, DocumentError> apply_rename(const std::shared_ptr<Index>& index,
                                                const RenamePlan& plan,
                                                std::span<const fs::path> allow_roots,
                                                std::span<const std::string> skip_paths,
                                                const ApplyOptions& options) {
    if (plan.moves.empty() && plan.file_edits.empty()) {
        return {};
    }
    const fs::path& root = index->root();
    std::error_code ec;
    const fs::path canonical_root = fs::canonical(root, ec);
    if (ec) {
        return std::unexpected(DocumentError::Io{error::IoError::from_code(ec)});
    }
    if (auto checked = check_plan(root, canonical_root, plan, allow_roots); !checked) {
        return std::unexpected(checked.error());
    }
    const std::vector<bool> skipped = skipped_edits(root, plan, skip_paths);
    // Before the first change: a crash from here on leaves the journal for
    // the next start to finish the rename with.
    const fs::path journal_folder = index->db_path().parent_path();
    RenameJournal journal{.pid = ::getpid(), .plan = {}, .skipped = skipped};
    journal.plan.moves = plan.moves;
    for (const FileEdit& edit : plan.file_edits) {
        journal.plan.file_edits.push_back(FileEdit{.path = edit.path,
                                                   .stamp = edit.stamp,
                                                   .replacements = edit.replacements,
                                                   .preview = {}});
    }
    if (auto kept = write_journal(journal_folder, journal); !kept) {
        return std::unexpected(kept.error());
    }
    struct RemoveJournal {
        fs::path path;
        ~RemoveJournal() {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    } remove_journal{journal_path(journal_folder, journal.pid)};
    std::vector<fs::path> touched;
    if (auto moved = move_files(root, plan, touched); !moved) {
        return std::unexpected(moved.error());
    }
    RewriteOutcomes rewrites = rewrite_files(root, plan, skipped, allow_roots, options);
    if (auto synced = sync_rewritten_folders(rewrites, touched); !synced) {
        return std::unexpected(synced.error());
    }
    reindex_touched(index, std::move(touched), options);
    return {};
}

namespace {

// True when `bytes` read as the text the replacements make of the text they
// were planned on: each replacement's text stands where it would.
bool holds_rewrite(std::string_view bytes, const std::vector<TextReplacement>& replacements) {
    std::int64_t shift = 0;
    for (const TextReplacement& r : replacements) {
        const std::int64_t at = static_cast<std::int64_t>(r.start) + shift;
        if (at < 0 || static_cast<std::uint64_t>(at) > bytes.size() ||
            bytes.substr(static_cast<std::size_t>(at)).substr(0, r.text.size()) != r.text) {
            return false;
        }
        shift +=
            static_cast<std::int64_t>(r.text.size()) - static_cast<std::int64_t>(r.end - r.start);
    }
    return true;
}

// The moves of a journal made where they were not: a move whose source is
// gone was made; one whose place is taken or that fails is left. Every file
// of a made move goes to `touched` at both places.
std::vector<bool> finish_moves(const fs::path& root, const std::vector<PathMove>& moves,
                               std::vector<fs::path>& touched) {
    std::vector<bool> made;
    for (const PathMove& move : moves) {
        const fs::path from = join_root(root, move.old_path);
        const fs::path to = join_root(root, move.new_path);
        struct stat st {};
        bool done = ::lstat(from.c_str(), &st) != 0 && ::lstat(to.c_str(), &st) == 0;
        if (!done && ::lstat(from.c_str(), &st) == 0 && ::lstat(to.c_str(), &st) != 0) {
            std::error_code ec;
            fs::create_directories(to.parent_path(), ec);
            done = !ec && move_no_replace(from, to, move.new_path).has_value();
        }
        made.push_back(done);
        if (!done) {
            continue;
        }
        for (const auto& [key, value] : expand_move_map(root, move.new_path, move.new_path)) {
            touched.push_back(join_root(root, value));
            touched.push_back(join_root(root, move.old_path + value.substr(move.new_path.size())));
        }
        touched.push_back(from);
        touched.push_back(to);
    }
    return made;
}

// One journal's rename finished as far as it can be; the journal stays to
// the caller.
RenameRecovery finish_journal(const fs::path& root, const RenameJournal& journal,
                              std::span<const fs::path> roots, io::watcher::OwnWrites& registry,
                              std::vector<fs::path>& touched) {
    RenameRecovery out;
    out.moves = journal.plan.moves;
    const std::vector<bool> made = finish_moves(root, journal.plan.moves, touched);
    // The rewrites name the places after the moves: without every move they
    // would break the links they mend.
    const bool moved = std::ranges::all_of(made, [](bool done) { return done; });
    std::vector<PathMove> moves_made;
    for (std::size_t i = 0; i < made.size(); ++i) {
        if (made[i]) {
            moves_made.push_back(journal.plan.moves[i]);
        }
    }
    for (std::size_t i = 0; i < journal.plan.file_edits.size(); ++i) {
        const FileEdit& edit = journal.plan.file_edits[i];
        const std::string rel = map_path_through_moves(edit.path, moves_made);
        const fs::path file = join_root(root, rel);
        document::save::remove_stale_temps(file.parent_path(), file.filename().native());
        if (i < journal.skipped.size() && journal.skipped[i]) {
            continue;
        }
        if (!moved) {
            out.pending.push_back(rel);
            continue;
        }
        auto current = read_with_stamp(file);
        if (current && current->stamp == edit.stamp && util::is_valid_utf8(current->bytes)) {
            const std::string text = apply_replacements(current->bytes, edit.replacements);
            if (document::save::write_atomically_recording(file, text, roots, file, registry)) {
                out.finished.push_back(rel);
                touched.push_back(file);
                continue;
            }
        } else if (current && holds_rewrite(current->bytes, edit.replacements)) {
            touched.push_back(file);
            continue; // rewritten before the crash
        }
        out.pending.push_back(rel);
    }
    return out;
}

} // namespace

std::expected<std::optional<RenameRecovery>, DocumentError>
finish_interrupted_renames(const std::shared_ptr<Index>& index, const ApplyOptions& options) {
    const fs::path folder = index->db_path().parent_path();
    const std::vector<fs::path> journals = orphaned_journals(folder);
    if (journals.empty()) {
        return std::nullopt;
    }
    std::error_code ec;
    const fs::path root = fs::canonical(index->root(), ec);
    if (ec) {
        return std::unexpected(DocumentError::Io{error::IoError::from_code(ec)});
    }
    const fs::path roots[] = {root};
    io::watcher::OwnWrites& registry =
        options.own_writes ? *options.own_writes : io::watcher::OwnWrites::global();
    RenameRecovery all;
    std::vector<fs::path> touched;
    for (const fs::path& path : journals) {
        auto read = read_with_stamp(path);
        // A journal cut off while it was written came before any move.
        if (auto journal = read ? decode_journal(read->bytes) : std::nullopt) {
            RenameRecovery one = finish_journal(root, *journal, roots, registry, touched);
            std::ranges::move(one.moves, std::back_inserter(all.moves));
            std::ranges::move(one.finished, std::back_inserter(all.finished));
            std::ranges::move(one.pending, std::back_inserter(all.pending));
        }
        fs::remove(path, ec);
    }
    if (!touched.empty()) {
        reindex_touched(index, std::move(touched), options);
    }
    return all;
}

} // namespace quillet::index::refactor
