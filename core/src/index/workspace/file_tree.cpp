/*
 * Lists one workspace folder for display as a tree, with subfolders first and names in natural
 * number order. The requested folder is normalised to a relative path, refused if it climbs
 * upwards, is no directory or resolves to a place outside the root, and only then read. Entries
 * that are neither folders nor documents are left out before sorting. Returned paths are relative
 * to the workspace root, not to the listed folder.
 */
#include "index/workspace/file_tree.h"

#include "index/index.h"
#include "index/unicode.h"
#include "index/workspace/discovery.h"
#include "index/workspace/walker.h"
#include "io/files.h"
#include "util/path_text.h"
#include "util/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <sys/stat.h>

namespace quillet::index::refactor {

namespace {

bool is_ascii_digit(char32_t c) {
    return c >= '0' && c <= '9';
}

char32_t ascii_lower(char32_t c) {
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

// Reads the run of ASCII digits at `i` as a number that saturates at 2^64 - 1.
std::uint64_t read_number(std::string_view s, std::size_t& i) {
    std::uint64_t value = 0;
    bool saturated = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        // After saturation the loop still consumes the remaining digits, so `i` ends behind the
        // whole run and the caller can carry on from there.
        if (!saturated) {
            std::uint64_t next = 0;
            if (__builtin_mul_overflow(value, 10u, &next) ||
                __builtin_add_overflow(next, static_cast<std::uint64_t>(s[i] - '0'), &next)) {
                saturated = true;
                value = std::numeric_limits<std::uint64_t>::max();
            } else {
                value = next;
            }
        }
        ++i;
    }
    return value;
}

bool lies_under(std::string_view root, std::string_view path) {
    if (root == "/") {
        return path.starts_with('/');
    }
    // The character after the root must be a slash, otherwise "/ws2" would pass as lying under
    // "/ws".
    return path == root ||
           (path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/');
}

} // namespace

// Compares runs of digits by value and other characters one at a time: "note2" comes before
// "note10" because 2 < 10. Leading zeros do not count, so "a01" and "a1" are equal. A text that is
// the beginning of the other comes first.
std::strong_ordering natural_cmp(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    for (;;) {
        if (i >= a.size()) {
            return j >= b.size() ? std::strong_ordering::equal : std::strong_ordering::less;
        }
        if (j >= b.size()) {
            return std::strong_ordering::greater;
        }
        auto [ca, la] = unicode::decode_at(a, i);
        auto [cb, lb] = unicode::decode_at(b, j);
        if (is_ascii_digit(ca) && is_ascii_digit(cb)) {
            std::uint64_t va = read_number(a, i);
            std::uint64_t vb = read_number(b, j);
            if (va != vb) {
                return va <=> vb;
            }
            // `read_number` has already moved both positions past their runs, which may differ in
            // length, so the steps at the end of the loop must not be added.
            continue;
        }
        char32_t fa = ascii_lower(ca);
        char32_t fb = ascii_lower(cb);
        if (fa != fb) {
            return fa <=> fb;
        }
        // Letters that differ only in case are settled here by code point, giving the order A, a,
        // B, b.
        if (ca != cb) {
            return ca <=> cb;
        }
        i += la;
        j += lb;
    }
}

// " ./notes\a/ " becomes "notes/a". An empty result stands for the workspace root, and so do ".",
// "/" and blank text.
std::string normalize_rel_path(std::string_view text) {
    std::string_view t = unicode::trim(text);
    while (t.starts_with("./")) {
        t.remove_prefix(2);
    }
    if (t.empty() || t == ".") {
        return {};
    }
    std::string out(t);
    std::replace(out.begin(), out.end(), '\\', '/');
    std::size_t first = out.find_first_not_of('/');
    if (first == std::string::npos) {
        return {};
    }
    std::size_t last = out.find_last_not_of('/');
    return out.substr(first, last - first + 1);
}

std::expected<std::vector<TreeEntry>, IndexError>
list_children(const std::filesystem::path& root, std::string_view folder, bool experimental) {
    const std::string rel = normalize_rel_path(folder);
    // The tree never looks outside the workspace: no climbing out with "..",
    // and no following a link to a folder elsewhere.
    for (std::string_view part : util::split_path(rel)) {
        // Refused by its text alone, before the file system is touched, even where the path would
        // lead back inside.
        if (part == "..") {
            return std::unexpected(IndexError::Message{"folder is outside the workspace: " + rel});
        }
    }
    std::string root_text = root.native();
    while (root_text.size() > 1 && root_text.back() == '/') {
        root_text.pop_back();
    }
    std::string target =
        rel.empty() ? root_text
                    : std::string(root_text == "/" ? "" : root_text).append("/").append(rel);
    struct stat st {};
    // Follows links, so a link to a folder is accepted at this point; the comparison of resolved
    // paths below decides whether it stays inside.
    if (::stat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return std::unexpected(
            IndexError::Message{"not a directory: " + util::to_utf8_lossy(target)});
    }
    if (!rel.empty()) {
        // Both sides are resolved, because a root reached through a link would not match the
        // resolved target. The root itself needs no such test.
        std::string real_root = io::canonical_or_empty(root_text);
        std::string real_target = io::canonical_or_empty(target);
        if (real_root.empty() || real_target.empty() || !lies_under(real_root, real_target)) {
            return std::unexpected(IndexError::Message{"folder is outside the workspace: " + rel});
        }
    }

    std::vector<TreeEntry> out;
    // Measured on the root, not on the target: listing "notes" in "/ws" gives "notes/a.md" for
    // "/ws/notes/a.md".
    const std::size_t prefix = root_text == "/" ? 1 : root_text.size() + 1;
    workspace::WalkOptions options;
    options.require_git = false;
    options.max_depth = 1;
    workspace::walk_tree(target, options, [&](const workspace::WalkEntry& e) {
        struct stat lst {};
        // The entry itself is examined, not what it links to, so a link to a folder does not count
        // as a folder. An entry that has vanished since it was listed is skipped.
        if (::lstat(e.path.c_str(), &lst) != 0) {
            return;
        }
        const bool is_dir = S_ISDIR(lst.st_mode);
        std::string_view name = std::string_view(e.path).substr(e.path.rfind('/') + 1);
        if (!is_dir && !workspace::is_markdown(name, experimental)) {
            return;
        }
        // A name that is not valid UTF-8 is left out rather than altered; the length test keeps
        // the cut below within the path.
        if (e.path.size() <= prefix || name.empty() || !util::is_valid_utf8(name)) {
            return;
        }
        std::string path = util::to_utf8_lossy(std::string_view(e.path).substr(prefix));
        std::replace(path.begin(), path.end(), '\\', '/');
        out.push_back(TreeEntry{std::string(name), std::move(path), is_dir});
    });
    // The stable sort matters for names that compare equal, such as "a1.md" and "a01.md": they
    // stay in the order in which they were listed.
    std::stable_sort(out.begin(), out.end(), [](const TreeEntry& x, const TreeEntry& y) {
        if (x.is_dir != y.is_dir) {
            return x.is_dir;
        }
        return natural_cmp(x.name, y.name) == std::strong_ordering::less;
    });
    return out;
}

std::expected<std::vector<TreeEntry>, IndexError> list_children(const Index& index,
                                                                std::string_view folder) {
    return list_children(index.root(), folder, index.experimental_formats());
}

} // namespace quillet::index::refactor
