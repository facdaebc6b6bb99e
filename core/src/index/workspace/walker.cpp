/*
 * Walks a folder tree with an explicit stack of frames instead of recursion. list_dir reads a
 * whole folder into memory and closes it, so no folder stays open while its subfolders are walked.
 * walk_tree takes entries one at a time from the topmost frame, tests them against that folder's
 * ignore rules, reports those that pass and pushes a frame for each subfolder within the depth
 * limit. An ignored folder is neither reported nor entered.
 */
#include "index/workspace/walker.h"

#include "index/workspace/ignore.h"

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace quillet::index::workspace {

namespace {

struct RawEntry {
    std::string name;
    EntryKind kind;
    // True only when `status` was read and describes a regular file; otherwise `status` holds
    // zeros.
    bool has_status = false;
    struct stat status {};
};

EntryKind kind_of_mode(mode_t mode) {
    if (S_ISREG(mode))
        return EntryKind::File;
    if (S_ISDIR(mode))
        return EntryKind::Dir;
    if (S_ISLNK(mode))
        return EntryKind::Symlink;
    return EntryKind::Other;
}

std::string join(const std::string& dir, std::string_view name) {
    std::string out;
    out.reserve(dir.size() + 1 + name.size());
    out = dir;
    // Avoids a doubled slash below the root: "/" and "a" give "/a".
    if (out.empty() || out.back() != '/') {
        out.push_back('/');
    }
    out.append(name);
    return out;
}

// Lists one folder; notes which ignore files and whether ".git" are present.
bool list_dir(const std::string& dir, const WalkOptions& options, std::vector<RawEntry>& out,
              DirMarkers& markers) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        return false;
    }
    while (dirent* e = ::readdir(d)) {
        std::string_view name(e->d_name);
        // This also drops "." and "..", which would otherwise send the walk round in circles. The
        // marker names are noted before they are skipped.
        if (name.empty() || name[0] == '.') {
            if (name == ".gitignore") {
                markers.git_ignore = true;
            } else if (name == ".ignore") {
                markers.dot_ignore = true;
            } else if (name == ".git") {
                markers.git = true;
            }
            continue;
        }
        EntryKind kind;
        switch (e->d_type) {
        case DT_REG:
            kind = EntryKind::File;
            break;
        case DT_DIR:
            kind = EntryKind::Dir;
            break;
        case DT_LNK:
            kind = EntryKind::Symlink;
            break;
        // Some file systems do not report a type. lstat does not follow links, so a link to a
        // folder stays a Symlink and is not entered.
        case DT_UNKNOWN: {
            struct stat st {};
            std::string full = join(dir, name);
            if (::lstat(full.c_str(), &st) != 0) {
                continue; // vanished or unreadable: dropped like any walker error
            }
            kind = kind_of_mode(st.st_mode);
            break;
        }
        default:
            kind = EntryKind::Other;
            break;
        }
        RawEntry entry{std::string(name), kind};
        if (kind == EntryKind::File && options.want_status && options.want_status(name)) {
            if (::fstatat(::dirfd(d), e->d_name, &entry.status, AT_SYMLINK_NOFOLLOW) != 0) {
                continue; // vanished meanwhile
            }
            // The kind is taken again from the status, since the name may have been replaced after
            // readdir returned it.
            entry.kind = kind_of_mode(entry.status.st_mode);
            entry.has_status = entry.kind == EntryKind::File;
        }
        out.push_back(std::move(entry));
    }
    ::closedir(d);
    return true;
}

struct Frame {
    std::string dir;
    std::shared_ptr<const DirRules> rules;
    std::vector<RawEntry> entries;
    // Index of the first entry not yet handled; the frame resumes here once a subfolder's frame is
    // popped.
    std::size_t next = 0;
    std::size_t depth = 0; // depth of this folder; its entries are one deeper
};

} // namespace

void walk_tree(const std::string& start, const WalkOptions& options,
               const std::function<void(const WalkEntry&)>& visit) {
    if (options.max_depth == 0) {
        return;
    }
    std::string root = start;
    // "/notes//" becomes "/notes", so that the search for the parent below finds the right slash;
    // "/" itself is kept.
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    IgnoreStack stack(options.require_git);
    std::shared_ptr<const DirRules> above;
    // The parent of "/home/notes" is "/home" and that of "/notes" is "/". For "/" or a bare
    // relative name there is none, and `above` stays null.
    if (auto slash = root.rfind('/'); slash != std::string::npos && root != "/") {
        above = stack.enter_chain(slash == 0 ? std::string("/") : root.substr(0, slash));
    }

    auto open_frame = [&](std::string dir, const std::shared_ptr<const DirRules>& parent,
                          std::size_t depth) -> std::optional<Frame> {
        Frame f;
        DirMarkers markers;
        if (!list_dir(dir, options, f.entries, markers)) {
            return std::nullopt;
        }
        // Must follow list_dir, which fills the markers, and precede the move of `dir` into the
        // frame.
        f.rules = stack.enter(parent, dir, markers);
        f.dir = std::move(dir);
        f.depth = depth;
        return f;
    };

    std::vector<Frame> frames;
    if (auto f = open_frame(root, above, 0)) {
        frames.push_back(std::move(*f));
    }
    while (!frames.empty()) {
        Frame& top = frames.back();
        if (top.next == top.entries.size()) {
            frames.pop_back();
            continue;
        }
        RawEntry& e = top.entries[top.next++];
        std::string path = join(top.dir, e.name);
        const bool is_dir = e.kind == EntryKind::Dir;
        if (stack.is_ignored(*top.rules, path, is_dir)) {
            continue;
        }
        const std::size_t depth = top.depth + 1;
        // The status pointer refers to the entry inside the frame, so a visitor that needs it
        // after the call must copy the status.
        visit(WalkEntry{path, e.kind, depth, e.has_status ? &e.status : nullptr});
        // With max_depth 1 the start folder's children are reported at depth 1, but none of them
        // is opened.
        if (is_dir && depth < options.max_depth) {
            // `top` may dangle once a frame is pushed; copy what is needed first.
            auto rules = top.rules;
            if (auto f = open_frame(std::move(path), rules, depth)) {
                frames.push_back(std::move(*f));
            }
        }
    }
}

} // namespace quillet::index::workspace
