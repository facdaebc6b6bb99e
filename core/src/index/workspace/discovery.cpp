#include "index/workspace/discovery.h"

#include "index/workspace/ignore.h"
#include "index/workspace/walker.h"
#include "util/path_text.h"
#include "util/utf8.h"

#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <sys/stat.h>

namespace quillet::index::workspace {

namespace {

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
    if (root.starts_with('/') != path.starts_with('/')) {
        return std::nullopt;
    }
    auto rc = split_path(root);
    auto pc = split_path(path);
    if (pc.size() < rc.size()) {
        return std::nullopt;
    }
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

std::string canonical_or_empty(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) {
        return {};
    }
    std::string out(resolved);
    std::free(resolved);
    return out;
}

} // namespace

std::int64_t to_millis(std::int64_t seconds, std::int64_t nanoseconds) {
    if (seconds < 0) {
        return 0;
    }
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

std::expected<std::vector<Candidate>, IndexError> walk(const std::filesystem::path& root,
                                                       bool experimental) {
    std::vector<Candidate> out;
    std::string root_text = root.native();
    while (root_text.size() > 1 && root_text.back() == '/') {
        root_text.pop_back();
    }
    const std::size_t prefix = root_text == "/" ? 1 : root_text.size() + 1;
    WalkOptions options;
    options.want_status = [&](std::string_view name) { return is_markdown(name, experimental); };
    walk_tree(root_text, options, [&](const WalkEntry& e) {
        if (e.kind != EntryKind::File || !is_markdown(std::string_view(e.path), experimental)) {
            return;
        }
        struct stat st {};
        if (e.status) {
            st = *e.status;
        } else if (::lstat(e.path.c_str(), &st) != 0) {
            return;
        }
        if (!S_ISREG(st.st_mode)) {
            return;
        }
        if (e.path.size() <= prefix) {
            return;
        }
        Candidate c;
        c.relative_path = util::to_utf8_lossy(std::string_view(e.path).substr(prefix));
        c.absolute_path = e.path;
        c.mtime = mtime_of(st);
        c.size = static_cast<std::uint64_t>(st.st_size);
        out.push_back(std::move(c));
    });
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
        if (::stat(text.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            out.removals.push_back(std::move(rel_text));
            continue;
        }

        // A link may lead anywhere; only files that really lie inside the
        // workspace belong in its (portable) index.
        if (!canonical_root) {
            canonical_root = canonical_or_empty(root_text);
        }
        std::string real;
        struct stat lst {};
        const auto slash = text.rfind('/');
        if (slash == std::string::npos || ::lstat(text.c_str(), &lst) != 0 ||
            S_ISLNK(lst.st_mode)) {
            real = canonical_or_empty(text);
        } else {
            // The folder is resolved once for all its files; the name itself is no link.
            std::string parent = slash == 0 ? std::string("/") : text.substr(0, slash);
            auto [it, fresh] = real_dirs.try_emplace(parent);
            if (fresh) {
                it->second = canonical_or_empty(parent);
            }
            if (!it->second.empty()) {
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
        std::string dir = root_text;
        while (dir.size() > 1 && dir.back() == '/') {
            dir.pop_back();
        }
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
        c.absolute_path = input;
        c.relative_path = std::move(rel_text);
        c.mtime = mtime_of(st);
        c.size = static_cast<std::uint64_t>(st.st_size);
        out.candidates.push_back(std::move(c));
    }
    return out;
}

} // namespace quillet::index::workspace
