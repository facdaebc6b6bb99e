/*
 * Finds the documents of a workspace, either by walking the whole tree or by judging a list of
 * named paths. The full walk gathers document names folder by folder on one thread, cuts them into
 * tasks, and lets a few threads read the files' status into separate result slots that are joined
 * in task order. The named-path route instead checks one path at a time, from cheap text tests to
 * file system calls and ignore rules, and ends in a candidate, a removal or nothing. Both routes
 * share the extension test and the millisecond time stamp.
 */
#include "index/workspace/discovery.h"

#include "index/workspace/ignore.h"
#include "index/workspace/walker.h"
#include "io/files.h"
#include "util/path_text.h"
#include "util/utf8.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quillet::index::workspace {

namespace {

// Trailing slashes do not count, so "a/b.md/" gives "b.md"; "/" alone gives an empty name.
std::string_view last_component(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

using util::split_path;

// The components of `path` below `root`, compared component by component;
// nothing when `path` does not lie under `root`.
std::optional<std::vector<std::string_view>> strip_root(std::string_view root,
                                                        std::string_view path) {
    // The leading slash is compared separately, so a relative path never matches an absolute root
    // with the same components.
    if (root.starts_with('/') != path.starts_with('/')) {
        return std::nullopt;
    }
    auto rc = split_path(root);
    auto pc = split_path(path);
    if (pc.size() < rc.size()) {
        return std::nullopt;
    }
    // Whole components must match: "/ws2/a.md" is not below "/ws", though the text starts alike. A
    // path equal to the root yields an empty list, not nullopt.
    for (std::size_t i = 0; i < rc.size(); ++i) {
        if (rc[i] != pc[i]) {
            return std::nullopt;
        }
    }
    return std::vector<std::string_view>(pc.begin() + static_cast<std::ptrdiff_t>(rc.size()),
                                         pc.end());
}

std::string join_lossy(const std::vector<std::string_view>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out.push_back('/');
        }
        out += util::to_utf8_lossy(parts[i]);
    }
    return out;
}

std::int64_t mtime_of(const struct stat& st) {
    return to_millis(static_cast<std::int64_t>(st.st_mtim.tv_sec),
                     static_cast<std::int64_t>(st.st_mtim.tv_nsec));
}

} // namespace

std::int64_t to_millis(std::int64_t seconds, std::int64_t nanoseconds) {
    if (seconds < 0) {
        return 0;
    }
    // The spare second leaves room for the milliseconds added below, so the sum cannot overflow.
    // Within the range, 5 s and 250,999,999 ns give 5250, as the rest is cut off.
    constexpr std::int64_t max_seconds = std::numeric_limits<std::int64_t>::max() / 1000 - 1;
    if (seconds > max_seconds) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return seconds * 1000 + nanoseconds / 1'000'000;
}

bool is_markdown(std::string_view path, bool experimental) {
    std::string_view name = last_component(path);
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return false; // no extension; a lone leading "." starts a hidden name
    }
    std::string_view ext = name.substr(dot + 1);
    // Eight is the length of "markdown", the longest extension accepted, and the size of the
    // buffer below; a longer extension would need both raised.
    if (ext.empty() || ext.size() > 8 || !util::is_valid_utf8(ext)) {
        return false;
    }
    std::array<char, 8> lower{};
    for (std::size_t i = 0; i < ext.size(); ++i) {
        char c = ext[i];
        lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    std::string_view e(lower.data(), ext.size());
    if (e == "md" || e == "markdown" || e == "txt" || e == "mdown" || e == "mkd" || e == "mkdn") {
        return true;
    }
    return experimental && (e == "mdx" || e == "qmd");
}

namespace {

// The documents of one folder, or of a stretch of a large one, whose status
// is still to be read.
struct StatTask {
    // Points into the folder list built by `walk`, as does `names`, so that list must stay
    // unchanged until the tasks are done.
    const std::string* dir = nullptr;
    std::span<const std::string> names;
};

// Reads the status of the task's files through a handle on their folder (one
// path step each, not the whole path) and adds the regular ones.
void stat_files(const StatTask& task, std::size_t prefix, std::vector<Candidate>& out) {
    // If the folder cannot be opened, the handle is negative and each file is read by its full
    // path instead.
    const int folder = ::open(task.dir->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    out.reserve(task.names.size());
    for (const std::string& name : task.names) {
        std::string path = *task.dir == "/" ? "/" + name : *task.dir + "/" + name;
        struct stat st {};
        // Neither call follows a link, so a symbolic link shows up as a link and fails the
        // regular-file test.
        const int read = folder >= 0 ? ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW)
                                     : ::lstat(path.c_str(), &st);
        if (read != 0 || !S_ISREG(st.st_mode) || path.size() <= prefix) {
            continue; // vanished meanwhile, or no regular file
        }
        Candidate c;
        // Has to be taken before `path` is moved away on the next step.
        c.relative_path = util::to_utf8_lossy(std::string_view(path).substr(prefix));
        c.absolute_path = std::move(path);
        c.mtime = mtime_of(st);
        c.size = static_cast<std::uint64_t>(st.st_size);
        out.push_back(std::move(c));
    }
    if (folder >= 0) {
        ::close(folder);
    }
}

// Threads that read the files' status at once: a call each, most of a walk's
// time, spent waiting on the file system as much as computing.
std::size_t stat_threads(std::size_t tasks) {
    // The core count may be reported as 0 when it is unknown, hence the minimum of one.
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // The result includes the calling thread: 3 tasks on 8 cores give 3, and 100 tasks on 8 cores
    // give 4.
    return std::min({tasks, cores, std::size_t{4}});
}

} // namespace

std::expected<std::vector<Candidate>, IndexError> walk(const std::filesystem::path& root,
                                                       bool experimental) {
    std::string root_text = root.native();
    while (root_text.size() > 1 && root_text.back() == '/') {
        root_text.pop_back();
    }
    // Length of the root and the slash after it: for "/ws" it is 4, so "/ws/a/b.md" becomes
    // "a/b.md". The root "/" already ends in its slash and counts 1.
    const std::size_t prefix = root_text == "/" ? 1 : root_text.size() + 1;

    // The folders are listed one after another (a few calls each); the
    // documents' names are kept by folder, in the order listed.
    struct Folder {
        std::string dir;
        std::vector<std::string> names;
    };
    std::vector<Folder> folders;
    walk_tree(root_text, WalkOptions{}, [&](const WalkEntry& e) {
        if (e.kind != EntryKind::File || !is_markdown(std::string_view(e.path), experimental)) {
            return;
        }
        const std::size_t slash = e.path.rfind('/');
        const std::string_view dir =
            slash == 0 ? std::string_view("/") : std::string_view(e.path).substr(0, slash);
        // Only the latest folder is compared. If entries of another folder come in between, the
        // same folder gets a second record, which keeps the listing order.
        if (folders.empty() || folders.back().dir != dir) {
            folders.push_back({std::string(dir), {}});
        }
        folders.back().names.push_back(e.path.substr(slash + 1));
    });

    constexpr std::size_t kTaskFiles = 256;
    std::vector<StatTask> tasks;
    for (const Folder& folder : folders) {
        // A folder of 600 documents becomes tasks of 256, 256 and 88 names, so that several
        // threads can share one large folder.
        for (std::size_t at = 0; at < folder.names.size(); at += kTaskFiles) {
            const std::size_t count = std::min(kTaskFiles, folder.names.size() - at);
            tasks.push_back({&folder.dir, std::span(folder.names).subspan(at, count)});
        }
    }
    // One slot per task, sized before the threads start: each thread writes only to the slots it
    // has claimed, so no lock is needed, and the order of tasks survives whichever thread finishes
    // first.
    std::vector<std::vector<Candidate>> found(tasks.size());
    std::atomic<std::size_t> next{0};
    std::exception_ptr fault;
    std::mutex fault_mutex;
    auto work = [&] {
        try {
            // The atomic increment hands each index to exactly one thread; a thread stops once the
            // index passes the end.
            for (std::size_t i = next++; i < tasks.size(); i = next++) {
                stat_files(tasks[i], prefix, found[i]);
            }
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it is stored for
            // the caller. Moving `next` to the end keeps the other threads from claiming further
            // tasks; those already begun run to completion. With several faults the last one
            // stored is rethrown.
            std::lock_guard lock(fault_mutex);
            fault = std::current_exception();
            next = tasks.size();
        }
    };
    {
        // The block's end joins the helpers, so `fault` and `found` are read only after all
        // threads have finished. Counting starts at 1 because the calling thread works too.
        std::vector<std::jthread> helpers;
        for (std::size_t n = 1; n < stat_threads(tasks.size()); ++n) {
            helpers.emplace_back(work);
        }
        work();
    }
    if (fault) {
        std::rethrow_exception(fault);
    }

    std::size_t total = 0;
    for (const auto& part : found) {
        total += part.size();
    }
    std::vector<Candidate> out;
    out.reserve(total);
    for (auto& part : found) {
        std::move(part.begin(), part.end(), std::back_inserter(out));
    }
    return out;
}

Classified classify(const std::filesystem::path& root,
                    const std::vector<std::filesystem::path>& paths, bool experimental) {
    Classified out;
    const std::string root_text = root.native();
    // Resolved lazily: most calls name one saved file.
    std::optional<std::string> canonical_root;
    std::unique_ptr<IgnoreStack> ignores;
    std::map<std::string, std::shared_ptr<const DirRules>> rules_by_dir;
    std::map<std::string, std::string> real_dirs;

    for (const auto& input : paths) {
        const std::string& text = input.native();
        auto rel = strip_root(root_text, text);
        if (!rel || rel->empty()) {
            continue;
        }
        bool hidden = false;
        // Every component counts, not just the file name. ".." starts with a dot as well, so a
        // path that climbs upwards is dropped here without becoming a removal.
        for (auto part : *rel) {
            if (!part.empty() && part[0] == '.' && util::is_valid_utf8(part)) {
                hidden = true;
                break;
            }
        }
        if (hidden || !is_markdown(std::string_view(text), experimental)) {
            continue;
        }
        std::string rel_text = join_lossy(*rel);

        struct stat st {};
        // Follows links, so a link to a regular file passes and its target's location is judged
        // below.
        if (::stat(text.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            out.removals.push_back(std::move(rel_text));
            continue;
        }

        // A link may lead anywhere; only files that really lie inside the
        // workspace belong in its (portable) index.
        if (!canonical_root) {
            // The root is resolved as well: if it is itself reached through a link, resolved file
            // paths would not start with its given text.
            canonical_root = io::canonical_or_empty(root_text);
        }
        std::string real;
        struct stat lst {};
        const auto slash = text.rfind('/');
        if (slash == std::string::npos || ::lstat(text.c_str(), &lst) != 0 ||
            S_ISLNK(lst.st_mode)) {
            real = io::canonical_or_empty(text);
        } else {
            // The folder is resolved once for all its files; the name itself is no link.
            std::string parent = slash == 0 ? std::string("/") : text.substr(0, slash);
            // A failed resolution is cached as an empty string and leaves `real` empty, which
            // makes the file a removal. If "/ws/sub" links to "/data", then "/ws/sub/a.md"
            // resolves to "/data/a.md" and is found to lie outside "/ws".
            auto [it, fresh] = real_dirs.try_emplace(parent);
            if (fresh) {
                it->second = io::canonical_or_empty(parent);
            }
            if (!it->second.empty()) {
                // The root folder turns into an empty string so that the slash added next is not
                // doubled.
                real = it->second == "/" ? std::string() : it->second;
                real.append("/").append(std::string_view(text).substr(slash + 1));
            }
        }
        if (canonical_root->empty() || real.empty() || !strip_root(*canonical_root, real)) {
            out.removals.push_back(std::move(rel_text));
            continue;
        }

        // The ignore rules that keep a file out of a full walk keep it out here too.
        if (!ignores) {
            ignores = std::make_unique<IgnoreStack>(true);
        }
        // Trailing slashes go so that child paths and the keys of `rules_by_dir` have one spelling
        // per folder.
        std::string dir = root_text;
        while (dir.size() > 1 && dir.back() == '/') {
            dir.pop_back();
        }
        // Gives a folder's rules, built once per call of `classify` and shared by all its paths.
        // Without a parent the folder is the workspace root, where the chain of rules starts;
        // below it, rules build on the parent's, so folders must be entered from the top down.
        auto rules_for = [&](const std::string& d, const std::shared_ptr<const DirRules>& parent) {
            auto it = rules_by_dir.find(d);
            if (it != rules_by_dir.end()) {
                return it->second;
            }
            std::shared_ptr<const DirRules> r;
            if (!parent) {
                r = ignores->enter_chain(d);
            } else {
                DirMarkers m;
                struct stat probe {};
                // Only the existence of the three names is tested, without following links.
                m.dot_ignore = ::lstat((d + "/.ignore").c_str(), &probe) == 0;
                m.git_ignore = ::lstat((d + "/.gitignore").c_str(), &probe) == 0;
                m.git = ::lstat((d + "/.git").c_str(), &probe) == 0;
                r = ignores->enter(parent, d, m);
            }
            rules_by_dir.emplace(d, r);
            return r;
        };
        auto rules = rules_for(dir, nullptr);
        bool ignored = false;
        for (std::size_t i = 0; i < rel->size() && !ignored; ++i) {
            std::string child = dir == "/" ? std::string("/").append((*rel)[i])
                                           : std::string(dir).append("/").append((*rel)[i]);
            const bool last = i + 1 == rel->size();
            // Each step is tested against the rules of the folder that holds it, before its own
            // rules are loaded. For "build/x/a.md" the folder "build" comes first; if it is
            // ignored the loop ends, and the file counts as ignored with it.
            ignored = ignores->is_ignored(*rules, child, !last);
            if (!last) {
                dir = std::move(child);
                rules = rules_for(dir, rules);
            }
        }
        if (ignored) {
            out.removals.push_back(std::move(rel_text));
            continue;
        }

        Candidate c;
        c.absolute_path = input.native();
        c.relative_path = std::move(rel_text);
        // The status was read through links, so a linked file carries the time and size of its
        // target.
        c.mtime = mtime_of(st);
        c.size = static_cast<std::uint64_t>(st.st_size);
        out.candidates.push_back(std::move(c));
    }
    return out;
}

} // namespace quillet::index::workspace
