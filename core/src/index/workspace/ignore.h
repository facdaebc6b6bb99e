// Git-style ignore files: one parsed file (`IgnoreFile`) and the rules in
// force for one folder of a walk (`IgnoreStack`, `DirRules`).
//
// Patterns follow gitignore(5): "#" comments, "\" escapes, trailing blanks
// trimmed unless escaped, "!" negation, a "/" at the start or in the middle
// anchors a pattern to its file's folder, a trailing "/" matches folders
// only, "*", "?", "[...]", and "**" in "**/", "/**/" and "/**". The last
// matching pattern of a file decides. Matching is case-sensitive.
//
// Sources, strongest first: ".ignore", ".gitignore", the repository's
// ".git/info/exclude", the user's global excludes file. Within one source the
// deepest folder that has an opinion decides. Git sources stop at the top of
// the working tree and, when `require_git` is set, apply only inside one.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::index::workspace {

enum class IgnoreMatch { None, Ignore, Whitelist };

class IgnoreFile {
public:
    static IgnoreFile parse(std::string_view text);

    bool empty() const { return patterns_.empty(); }

    // `rel`: the path relative to the folder the file belongs to, "/"-separated.
    IgnoreMatch match(std::string_view rel, bool is_dir) const;

    struct Token;
    struct Pattern;

    IgnoreFile();
    IgnoreFile(IgnoreFile&&) noexcept;
    IgnoreFile& operator=(IgnoreFile&&) noexcept;
    IgnoreFile(const IgnoreFile&);
    IgnoreFile& operator=(const IgnoreFile&);
    ~IgnoreFile();

private:
    std::vector<Pattern> patterns_;
};

// Whether `text` matches the glob `pattern` as a whole ("/" never matched by
// "*", "?" or a class). Exposed for tests.
bool glob_matches(std::string_view pattern, std::string_view text);

// The ignore files of one folder, linked to those of its parent folder.
struct DirRules {
    std::string dir; // absolute, no trailing "/" except for the root "/"
    std::optional<IgnoreFile> dot_ignore;
    std::optional<IgnoreFile> git_ignore;
    std::optional<IgnoreFile> git_exclude;
    bool has_git = false; // this folder holds ".git"
    bool in_git = false;  // this folder or one above holds ".git"
    std::shared_ptr<const DirRules> parent;
};

// What a folder holds of interest, as seen in its listing.
struct DirMarkers {
    bool dot_ignore = false;
    bool git_ignore = false;
    bool git = false;
};

class IgnoreStack {
public:
    // Reads the user's global excludes file (Git's core.excludesFile, else
    // $XDG_CONFIG_HOME/git/ignore or ~/.config/git/ignore).
    explicit IgnoreStack(bool require_git);

    // Rules of `dir` (absolute) with the ignore files its listing showed.
    std::shared_ptr<const DirRules> enter(std::shared_ptr<const DirRules> parent, std::string dir,
                                          const DirMarkers& markers) const;
    // Rules of `dir` (absolute) and of every folder above it, up to "/";
    // ignore files are looked up directly.
    std::shared_ptr<const DirRules> enter_chain(const std::string& dir) const;

    // Whether `path` (absolute, inside `rules.dir`) is excluded.
    bool is_ignored(const DirRules& rules, std::string_view path, bool is_dir) const;

private:
    bool require_git_;
    std::optional<IgnoreFile> global_;
};

// The global excludes file's path, or empty when HOME and XDG_CONFIG_HOME
// are unset. Exposed for tests.
std::string global_excludes_path();

} // namespace quillet::index::workspace
