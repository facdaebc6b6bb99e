/*
 * Works out the text edits that keep a file's links on the same files after a move, and applies
 * such edits to a text. Extracted links and images go one by one to wiki_destination or
 * relative_destination, and a changed destination becomes a replacement of a byte range. Wiki
 * links find their moved file through the caller's wiki_targets or, without it, a MoveIndex;
 * relative links are joined to the linking file's path and looked up in the move map. Edits come
 * back ascending and apart, with offsets into the unedited text, so apply_replacements needs that
 * same text.
 */
#include "index/refactor/rewrite.h"

#include "index/links.h"
#include "index/unicode.h"
#include "markdown/destination.h"
#include "markdown/parser.h"
#include "util/ascii.h"
#include "util/utf8.h"

#include <algorithm>
#include <array>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace quillet::index::refactor {

namespace path_terms {

// Empty parts and "." are dropped, except a "." at the very start: "./a//b/." gives ".", "a", "b".
// A ".." is kept and not resolved. The parts are views into `path`, which must outlive them.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    bool first = true;
    while (pos <= path.size()) {
        std::size_t slash = path.find('/', pos);
        if (slash == std::string_view::npos) {
            slash = path.size();
        }
        std::string_view part = path.substr(pos, slash - pos);
        if (!part.empty() && (part != "." || (first && pos == 0))) {
            out.push_back(part);
        }
        first = false;
        pos = slash + 1;
    }
    return out;
}

// Searches from the end, passing over trailing slashes and "." parts: "a/b/./" gives "b". An empty
// path, one of slashes alone, and one ending in ".." have no name.
std::optional<std::string_view> file_name(std::string_view path) {
    std::size_t end = path.size();
    for (;;) {
        while (end > 0 && path[end - 1] == '/') {
            --end;
        }
        if (end == 0) {
            return std::nullopt;
        }
        std::size_t slash = path.rfind('/', end - 1);
        std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
        std::string_view part = path.substr(start, end - start);
        if (part == ".") {
            if (start == 0) {
                return std::nullopt; // a leading "." is no plain name
            }
            end = start;
            continue;
        }
        if (part == "..") {
            return std::nullopt;
        }
        return part;
    }
}

namespace {
// A dot at the front starts a hidden name and no extension, so ".env" has none, while "a.tar.gz"
// splits at its last dot.
std::size_t extension_dot(std::string_view name) {
    std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string_view::npos : dot;
}
} // namespace

// A name ending in a dot has an empty extension rather than none: "a." counts as having one
// wherever callers only test for a value.
std::optional<std::string_view> extension(std::string_view path) {
    auto name = file_name(path);
    if (!name) {
        return std::nullopt;
    }
    std::size_t dot = extension_dot(*name);
    if (dot == std::string_view::npos) {
        return std::nullopt;
    }
    return name->substr(dot + 1);
}

std::optional<std::string_view> file_stem(std::string_view path) {
    auto name = file_name(path);
    if (!name) {
        return std::nullopt;
    }
    std::size_t dot = extension_dot(*name);
    return dot == std::string_view::npos ? *name : name->substr(0, dot);
}

// The folder is put together again from the components, so doubled and leading slashes vanish:
// "/a//b.md" gives "a". A lone name gives the empty string, meaning the root; only a path without
// components gives none.
std::optional<std::string> parent(std::string_view path) {
    auto parts = components(path);
    if (parts.empty()) {
        return std::nullopt;
    }
    std::string out;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (i > 0) {
            out += '/';
        }
        out += parts[i];
    }
    return out;
}

} // namespace path_terms

namespace {

using namespace path_terms;

// The order counts in resolve_wiki_path: a link "note" leads to "note.md" before "note.txt" when
// both have moved.
constexpr std::array<std::string_view, 8> kDocumentExtensions = {"md",  "markdown", "txt", "mdown",
                                                                 "mkd", "mkdn",     "mdx", "qmd"};

using util::ascii_lower;
using util::equals_ascii_ci;

// Comparing parts instead of text makes "a//b" and "a/b/" the same folder.
bool same_components(std::string_view a, std::string_view b) {
    return components(a) == components(b);
}

// Drops the shared leading folders, climbs once for each folder left in `from_folder`, then
// descends: from "a/b" to "a/c/d.md" one part is shared, giving "../c/d.md". Equal paths give an
// empty string, which the caller must handle.
std::string relative_path(std::string_view from_folder, std::string_view to) {
    auto from = components(from_folder);
    auto target = components(to);
    std::size_t common = 0;
    while (common < from.size() && common < target.size() && from[common] == target[common]) {
        ++common;
    }
    std::string out;
    auto add = [&out](std::string_view part) {
        if (!out.empty()) {
            out += '/';
        }
        out += part;
    };
    for (std::size_t i = common; i < from.size(); ++i) {
        add("..");
    }
    for (std::size_t i = common; i < target.size(); ++i) {
        add(target[i]);
    }
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// Uppercase letters: ASCII A to Z, and from U+00C0 on the Unicode property.
bool starts_upper(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    char32_t c = unicode::decode_at(text, 0).first;
    if (c >= 'A' && c <= 'Z') {
        return true;
    }
    return c >= 0xC0 && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

// Goes through ICU's string mapping because one character can become several: "ß" turns into "SS".
// The empty locale is the root locale, so the result does not depend on the user's language. If
// the mapping fails, the character comes back unchanged.
std::string full_upper(char32_t c) {
    UChar src[2];
    int32_t src_len = 0;
    U16_APPEND_UNSAFE(src, src_len, static_cast<UChar32>(c));
    UChar dst[16];
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = u_strToUpper(dst, 16, src, src_len, "", &status);
    std::string out;
    if (U_FAILURE(status) || n > 16) {
        util::append_utf8(out, c);
        return out;
    }
    for (int32_t i = 0; i < n;) {
        UChar32 cp;
        U16_NEXT(dst, i, n, cp);
        util::append_utf8(out, static_cast<char32_t>(cp));
    }
    return out;
}

// The new destination of a wiki link, or none when it stays.
std::optional<std::string> wiki_destination(std::string_view from_path,
                                            const links::ExtractedLink& link,
                                            const MoveIndex& index,
                                            const WikiTargets& wiki_targets) {
    const MoveMap& moves = index.moves();
    // The same trimming as in resolve_wiki_path, so that the tests on `t` below see the name that
    // was looked up.
    std::string_view t = unicode::trim(link.target);
    while (!t.empty() && t.front() == '/') {
        t.remove_prefix(1);
    }
    // Only a link that led to a moved file follows it: one that led to
    // another file of the same name stays, even though it would name the
    // moved file's new name.
    auto key = wiki_targets ? wiki_targets(from_path, link.target)
                            : resolve_wiki_path(from_path, link.target, index);
    if (!key || !moves.contains(*key)) {
        return std::nullopt;
    }
    const std::string& m = *key;
    const std::string& n = moves.find(m)->second;
    // A target with a slash or an extension is answered with a path from the root, any other with
    // the bare new name. With "notes/a.md" moved to "x/b.md", "notes/a" becomes "x/b" and "a"
    // becomes "b".
    bool path_style = t.find('/') != std::string_view::npos || extension(t).has_value();
    if (path_style) {
        std::string s = strip_markdown_extension(n);
        if (equals_ascii_ci(t, s)) {
            return std::nullopt;
        }
        if (extension(t) && extension(n)) {
            s += '.';
            s += *extension(n);
        }
        return s;
    }
    std::string_view old_stem = file_stem(m).value_or(m);
    std::string_view new_stem = file_stem(n).value_or(n);
    // A bare name holds no folder, so a move that keeps the stem, or changes only its ASCII case,
    // needs no edit of a link that spells the old stem.
    if (equals_ascii_ci(old_stem, new_stem)) {
        if (equals_ascii_ci(t, old_stem)) {
            return std::nullopt;
        }
        return std::string(t);
    }
    // A link written with a capital keeps one: after "plan.md" becomes "draft.md", "Plan" turns
    // into "Draft". A link in lower case takes the new stem exactly as the file spells it.
    if (starts_upper(t)) {
        if (new_stem.empty()) {
            return std::string();
        }
        auto [c, len] = unicode::decode_at(new_stem, 0);
        return full_upper(c) + std::string(new_stem.substr(len));
    }
    return std::string(new_stem);
}

// The destination a relative link names after the move (before encoding),
// or none when the link is not affected.
std::optional<std::string> relative_destination(std::string_view path, std::string_view new_path,
                                                const links::ExtractedLink& link,
                                                const MoveMap& moves) {
    const bool file_moves = path != new_path;
    std::string r0 = links::join_relative(path, link.target);
    std::string key;
    // A target without an extension stands for a ".md" file, unless a moved file has exactly that
    // name: "a" is looked up as "a.md".
    if (moves.contains(r0) || extension(r0)) {
        key = r0;
    } else {
        key = r0 + ".md";
    }
    auto it = moves.find(key);
    // A link from the root keeps that form, and needs no change when its
    // file stays where it is.
    const bool from_root = link.target.starts_with('/');
    if (it == moves.end() && (!file_moves || from_root)) {
        return std::nullopt;
    }
    // A target that stays put still needs a new route when the linking file moves. With
    // "notes/a.md" moved to "b/c/a.md", its link "x.md" means "notes/x.md" and becomes
    // "../../notes/x.md".
    const std::string& t = it == moves.end() ? key : it->second;
    if (from_root) {
        return extension(link.target) ? "/" + t : "/" + strip_markdown_extension(t);
    }
    std::string d = relative_path(parent(new_path).value_or(""), t);
    // Happens when the target is the very folder the file ends up in; an empty destination would
    // name nothing, so the folder's name is used.
    if (d.empty()) {
        d = std::string(file_name(t).value_or(t));
    }
    // Keeps the "./" style of the link, except where the new route climbs: "./../x.md" would only
    // add noise.
    if (link.target.size() >= 2 && link.target.starts_with("./") && !d.starts_with("../") &&
        !d.starts_with("./")) {
        d.insert(0, "./");
    }
    // Takes off again the ".md" that was added for the lookup, so a link written without an
    // extension stays that way. Extensions outside kDocumentExtensions remain.
    if (!extension(link.target)) {
        d = strip_markdown_extension(d);
    }
    return d;
}

// --- Destination tokens of relative links -------------------------------

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The ASCII punctuation characters, which are the ones a backslash can escape in Markdown; before
// any other character the backslash stands for itself.
bool is_ascii_punct(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
}

// Where a link's destination is written: the bytes between the angle
// brackets, or the bare token.
struct Token {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    // Tells encode_destination which rules apply: between angle brackets a space can stay as it
    // is, in a bare token it would end the destination.
    bool angle = false;
};

// True when the raw token reads as the link's target and anchor, read as
// extraction reads a destination: the anchor split off first, then each part
// percent-decoded.
bool token_matches(std::string_view raw, const links::ExtractedLink& link) {
    // Escapes and character references read as the parser reads them.
    std::string unescaped = markdown::read_written(raw);
    std::string_view written = unescaped;
    std::optional<std::string> anchor;
    if (auto hash = written.find('#'); hash != std::string_view::npos) {
        // A "#" with nothing after it gives no anchor, so "a.md#" matches a link to "a.md" whose
        // anchor is unset.
        if (hash + 1 < written.size()) {
            anchor = markdown::read_destination(written.substr(hash + 1));
        }
        written = written.substr(0, hash);
    }
    return markdown::read_destination(written) == link.target && anchor == link.anchor;
}

// The destination token of an inline link from its range "(" ... ")"
// interior, or none when the range does not hold one that reads as the link.
std::optional<Token> inline_token(std::string_view text, const links::ExtractedLink& link) {
    const std::uint64_t from = link.target_range.start;
    const std::uint64_t to = link.target_range.end;
    // The range must lie exactly between "](" and ")". The bounds come first because `from - 2`
    // would wrap below zero and text[to] would read past the end.
    if (from < 2 || to >= text.size() || text.substr(from - 2, 2) != "](" || text[to] != ')') {
        return std::nullopt;
    }
    std::uint64_t i = from;
    bool newline = false;
    // Markdown allows blanks and at most one line break before the destination; a second line
    // break stops the skipping.
    while (i < to && (text[i] == ' ' || text[i] == '\t' || (text[i] == '\n' && !newline))) {
        newline = newline || text[i] == '\n';
        ++i;
    }
    Token token;
    if (i < to && text[i] == '<') {
        std::uint64_t j = i + 1;
        while (j < to && text[j] != '>') {
            if (text[j] == '\n' || text[j] == '<') {
                return std::nullopt;
            }
            // A backslash takes the next character with it, so an escaped ">" does not close the
            // destination.
            j += (text[j] == '\\' && j + 1 < to) ? 2 : 1;
        }
        if (j >= to) {
            return std::nullopt;
        }
        token = Token{i + 1, j, true};
    } else {
        // A bare destination runs to the first blank or control character, or to a ")" without its
        // "(". In `a_(b).md "t"` the pair raises the depth to 1 and back to 0, and the space ends
        // the token at "a_(b).md".
        std::uint64_t j = i;
        int depth = 0;
        while (j < to) {
            auto c = static_cast<unsigned char>(text[j]);
            if (c == '\\' && j + 1 < to && is_ascii_punct(text[j + 1])) {
                j += 2;
                continue;
            }
            if (c <= 0x20 || c == 0x7F) {
                break;
            }
            if (c == '(') {
                ++depth;
            } else if (c == ')') {
                if (depth == 0) {
                    break;
                }
                --depth;
            }
            ++j;
        }
        token = Token{i, j, false};
    }
    // The scan above only guesses from the characters; the token is used only if it reads back as
    // this link's target and anchor.
    if (!token_matches(text.substr(token.start, token.end - token.start), link)) {
        return std::nullopt;
    }
    return token;
}

// Destinations of links and images as the parser reports them: for a
// reference the definition's destination. Only destinations that the parser
// hands out as views of the text itself (written without escapes) can be
// located.
struct LinkDestination {
    std::uint64_t element_start = 0;
    std::uint64_t element_end = 0;
    std::optional<Token> token;
};

std::vector<LinkDestination> parsed_destinations(std::string_view text) {
    markdown::Parser parser(text, links::link_parse_options());
    std::vector<LinkDestination> out;
    const char* base = text.data();
    while (const markdown::Event* e = parser.next()) {
        // Wiki links are left out because replacements_for edits them through their own target
        // range.
        if (e->kind != markdown::EventKind::Start ||
            (e->tag != markdown::Tag::Link && e->tag != markdown::Tag::Image) ||
            e->link_type == markdown::LinkType::Wiki) {
            continue;
        }
        LinkDestination dest{e->start, e->end, std::nullopt};
        const char* p = e->text.data();
        // Only a view into `text` can be turned into an offset. A destination the parser had to
        // decode lies in other memory; its entry is kept without a token, and the search in
        // replacements_for passes over it.
        if (!e->text.empty() && p >= base && p + e->text.size() <= base + text.size()) {
            auto at = static_cast<std::uint64_t>(p - base);
            dest.token = Token{at, at + e->text.size(), at > 0 && text[at - 1] == '<'};
        }
        out.push_back(dest);
    }
    return out;
}

// Two hex digits, high half first: "#" is 0x23 and becomes "%23". The unsigned parameter keeps
// bytes from 0x80 up from giving a negative index.
std::string percent(unsigned char c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    return {'%', kHex[c >> 4], kHex[c & 15]};
}

// Order matters as well as number: ")(" has one of each but fails, since its first ")" would end a
// bare destination.
bool parens_balanced(std::string_view s) {
    int depth = 0;
    for (char c : s) {
        if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth < 0) {
            return false;
        }
    }
    return depth == 0;
}

// A path written as a destination that reads back as itself: characters
// that would end the destination, start an anchor or read as a percent
// escape are percent-encoded; in angle brackets only the brackets are
// escaped.
std::string encode_destination(std::string_view path, bool angle) {
    // Decided once for the whole path: "a(b).md" keeps its parentheses, while "a(b.md" is written
    // "a%28b.md".
    const bool balanced = parens_balanced(path);
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        auto c = static_cast<unsigned char>(path[i]);
        // A "%" is encoded only where two hex digits follow and a reader would decode it: "a%20b"
        // becomes "a%2520b", but "100%.md" stays.
        bool escape_like = c == '%' && i + 2 < path.size() && hex_value(path[i + 1]) >= 0 &&
                           hex_value(path[i + 2]) >= 0;
        if (c == '#' || escape_like || c < 0x20 || c == 0x7F) {
            out += percent(c);
        } else if (angle) {
            if (c == '<' || c == '>') {
                out += '\\';
            }
            out += static_cast<char>(c);
        } else if (c == ' ' || c == '<' || c == '>' || ((c == '(' || c == ')') && !balanced)) {
            out += percent(c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace

// Files in the linking file's own folder come first, then shorter paths in bytes, then byte order.
// From folder "a", "a/note.md" comes before the shorter "note.md". Without a folder only the last
// two rules apply.
bool wiki_candidate_order(const std::optional<std::string>& folder, std::string_view a,
                          std::string_view b) {
    auto in_folder = [&folder](std::string_view key) {
        if (!folder) {
            return false;
        }
        auto p = parent(key);
        return p && same_components(*p, *folder);
    };
    bool fa = in_folder(a);
    bool fb = in_folder(b);
    if (fa != fb) {
        return fa;
    }
    if (a.size() != b.size()) {
        return a.size() < b.size();
    }
    return a < b;
}

bool stem_matches(std::string_view stem_lower, std::string_view path) {
    return equals_ascii_ci(file_stem(path).value_or(path), stem_lower);
}

// Keeps a pointer to the map and views of its keys, so the map must outlive the index and keep its
// entries.
MoveIndex::MoveIndex(const MoveMap& moves) : moves_(&moves) {
    for (const auto& [key, value] : moves) {
        by_stem_[util::ascii_lower(file_stem(key).value_or(key))].push_back(key);
    }
}

// Gives null, not an empty list, for an unknown stem. A list exists only once a path has been
// added to it, so callers may take its first element.
const std::vector<std::string_view>* MoveIndex::with_stem(std::string_view stem_lower) const {
    auto it = by_stem_.find(util::ascii_lower(stem_lower));
    return it == by_stem_.end() ? nullptr : &it->second;
}

// Builds an index over all moves for a single lookup; for many links, build a MoveIndex once and
// use the other overload.
std::optional<std::string> resolve_wiki_path(std::string_view from_path, std::string_view target,
                                             const MoveMap& moves) {
    return resolve_wiki_path(from_path, target, MoveIndex(moves));
}

std::optional<std::string> resolve_wiki_path(std::string_view from_path, std::string_view target,
                                             const MoveIndex& index) {
    const MoveMap& moves = index.moves();
    std::string_view t = unicode::trim(target);
    while (!t.empty() && t.front() == '/') {
        t.remove_prefix(1);
    }
    if (t.empty()) {
        return std::nullopt;
    }
    // Three attempts, the most exact first: the target as a whole path, then with each document
    // extension added, then by stem alone. The first two compare paths with case.
    if (moves.contains(t)) {
        return std::string(t);
    }
    if (!extension(t)) {
        for (std::string_view ext : kDocumentExtensions) {
            std::string candidate = std::string(t) + "." + std::string(ext);
            if (moves.contains(candidate)) {
                return candidate;
            }
        }
    }
    // Only the stem counts from here on: the target's folder and extension are ignored, so
    // "docs/note" can lead to "other/note.md".
    std::string stem_key = unicode::to_lower(file_stem(t).value_or(t));
    const auto* matching = index.with_stem(stem_key);
    if (!matching) {
        return std::nullopt;
    }
    // Sorted in a copy, since the list belongs to the index, which is constant here and serves
    // other lookups.
    std::vector<std::string_view> candidates = *matching;
    auto folder = parent(from_path);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&folder](std::string_view a, std::string_view b) {
                         return wiki_candidate_order(folder, a, b);
                     });
    return std::string(candidates.front());
}

// Takes off one extension at most and ignores its ASCII case: "A.MD" gives "A", "a.txt.md" gives
// "a.txt", and "a.png" comes back whole.
std::string strip_markdown_extension(std::string_view path) {
    for (std::string_view ext : kDocumentExtensions) {
        if (path.size() >= ext.size() + 1) {
            std::string_view tail = path.substr(path.size() - ext.size() - 1);
            if (tail[0] == '.' && equals_ascii_ci(tail.substr(1), ext)) {
                return std::string(path.substr(0, path.size() - ext.size() - 1));
            }
        }
    }
    return std::string(path);
}

std::vector<TextReplacement> replacements_for_file(std::string_view path, std::string_view new_path,
                                                   std::string_view text, const MoveMap& moves,
                                                   const WikiTargets& wiki_targets,
                                                   bool* unwritable) {
    return replacements_for_file(path, new_path, text, MoveIndex(moves), wiki_targets, unwritable);
}

namespace {

// The replacements that keep `all` (links or images of `text`) pointing at
// the same files.
std::vector<TextReplacement> replacements_for(std::string_view path, std::string_view new_path,
                                              std::string_view text, const MoveIndex& index,
                                              const WikiTargets& wiki_targets,
                                              const std::vector<links::ExtractedLink>& all,
                                              bool* unwritable) {
    const MoveMap& moves = index.moves();
    std::vector<TextReplacement> found;
    // Filled at the first link whose token inline_token cannot find, then reused, so the text is
    // parsed here once at most and often not at all.
    std::optional<std::vector<LinkDestination>> parsed;
    for (const auto& link : all) {
        // A range that does not fit the text is skipped before any substr or index uses it.
        if (link.target_range.end > text.size() ||
            link.target_range.start > link.target_range.end) {
            continue;
        }
        if (link.kind == links::LinkKind::Wiki) {
            auto d = wiki_destination(path, link, index, wiki_targets);
            if (!d) {
                continue;
            }
            if (d->find_first_of("]|#\r\n") != std::string::npos) {
                // Not writable inside "[[" ... "]]": the link stays, and the
                // user hears of it.
                if (unwritable != nullptr) {
                    *unwritable = true;
                }
                continue;
            }
            std::string replacement = link.anchor ? *d + "#" + *link.anchor : *d;
            std::string_view current = text.substr(link.target_range.start,
                                                   link.target_range.end - link.target_range.start);
            // Compared with the text as written, not with link.target, so an edit that would
            // change nothing is dropped.
            if (current != replacement) {
                found.push_back(TextReplacement{link.target_range.start, link.target_range.end,
                                                std::move(replacement)});
            }
            continue;
        }
        auto d = relative_destination(path, new_path, link, moves);
        if (!d || *d == link.target) {
            continue; // the destination reads the same after the move
        }
        auto token = inline_token(text, link);
        if (!token) {
            // A reference link (rewritten in its definition) or an inline
            // link whose range the extraction could not pin down.
            if (!parsed) {
                parsed = parsed_destinations(text);
            }
            // The element has to enclose the link's range, but that alone is not enough: in
            // "[![i](x.png)](y.md)" the outer link encloses the image too. Matching the token
            // against the link rules out "y.md" for the image.
            for (const auto& dest : *parsed) {
                if (dest.element_start <= link.target_range.start &&
                    link.target_range.end <= dest.element_end && dest.token &&
                    token_matches(
                        text.substr(dest.token->start, dest.token->end - dest.token->start),
                        link)) {
                    token = dest.token;
                    break;
                }
            }
            if (!token) {
                continue;
            }
        }
        std::string_view raw = text.substr(token->start, token->end - token->start);
        std::string replacement = encode_destination(*d, token->angle);
        // The anchor as written, from the "#" the parser reads ("\\#" and
        // "&#35;" are one; the "#" of "&#46;" is none). The token reads as
        // the link, so it holds one exactly when the link has an anchor.
        if (auto hash = markdown::find_read_character(raw, '#')) {
            replacement += raw.substr(*hash);
        }
        if (replacement != raw) {
            found.push_back(TextReplacement{token->start, token->end, std::move(replacement)});
        }
    }
    std::stable_sort(
        found.begin(), found.end(),
        [](const TextReplacement& a, const TextReplacement& b) { return a.start > b.start; });
    // From the last edit to the first, each must end where the kept one after it starts, or
    // before. Two reference links sharing a definition both give, say, 10 to 20; the second fails
    // since 20 > 10, so the definition is edited once.
    std::vector<TextReplacement> kept;
    for (auto& r : found) {
        if (kept.empty() || r.end <= kept.back().start) {
            kept.push_back(std::move(r));
        }
    }
    std::reverse(kept.begin(), kept.end());
    return kept;
}

} // namespace

std::vector<TextReplacement> replacements_for_file(std::string_view path, std::string_view new_path,
                                                   std::string_view text, const MoveIndex& index,
                                                   const WikiTargets& wiki_targets,
                                                   bool* unwritable) {
    // Images are no links of the index, but a move breaks them all the same.
    std::vector<links::ExtractedLink> all = links::extract(text).links;
    // Images land behind all links whatever their place in the text; replacements_for sorts the
    // edits by position afterwards.
    for (auto& image : links::extract_images(text)) {
        all.push_back(std::move(image));
    }
    return replacements_for(path, new_path, text, index, wiki_targets, all, unwritable);
}

std::vector<TextReplacement>
image_replacements_for_file(std::string_view path, std::string_view text, const MoveIndex& index,
                            const WikiTargets& wiki_targets, bool* unwritable) {
    // The same path is given as old and new, so the file counts as staying where it is and only
    // images whose own target moved are edited.
    return replacements_for(path, path, text, index, wiki_targets, links::extract_images(text),
                            unwritable);
}

std::string apply_replacements(std::string_view text, const std::vector<TextReplacement>& list) {
    std::vector<const TextReplacement*> order;
    order.reserve(list.size());
    for (const auto& r : list) {
        order.push_back(&r);
    }
    std::stable_sort(
        order.begin(), order.end(),
        [](const TextReplacement* a, const TextReplacement* b) { return a->start > b->start; });
    // False inside a UTF-8 character, whose later bytes have the form 10xxxxxx: in "é" (C3 A9)
    // offset 1 is no boundary. `i` must not exceed the size, so the callers test the range first.
    const auto boundary = [](std::string_view bytes, std::uint64_t i) {
        return i == bytes.size() || (static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80;
    };
    // Replacements apart, each fitting the text and beginning with a whole
    // character, leave each other's ranges as they were: the text is made
    // in one pass. Made in place one by one, each would move the rest of
    // the text (300,000 links in a 27 MB note took minutes).
    bool apart = true;
    // `order` descends, so walking it backwards goes up through the text and *(r - 1) is the edit
    // before. Two edits with the same start, such as two insertions at 5, do not count as apart.
    for (auto r = order.rbegin(); apart && r != order.rend(); ++r) {
        const TextReplacement& at = **r;
        apart =
            at.start <= at.end && at.end <= text.size() && boundary(text, at.start) &&
            boundary(text, at.end) && (at.text.empty() || boundary(at.text, 0)) &&
            (r == order.rbegin() || ((*(r - 1))->start < at.start && (*(r - 1))->end <= at.start));
    }
    if (apart) {
        std::string out;
        std::size_t size = text.size();
        // Gives the exact final length, so the appends below need no further allocation: 100 bytes
        // with 5 replaced by 8 make 103.
        for (const TextReplacement* r : order) {
            size = size - (r->end - r->start) + r->text.size();
        }
        out.reserve(size);
        // End of the last range copied over. Replacing 1 to 3 of "abcdef" by "X" appends "a", then
        // "X", and the rest from 3, giving "aXdef".
        std::uint64_t at = 0;
        for (auto r = order.rbegin(); r != order.rend(); ++r) {
            out.append(text.substr(at, (*r)->start - at));
            out.append((*r)->text);
            at = (*r)->end;
        }
        out.append(text.substr(at));
        return out;
    }
    // Edits run from the last to the first, so a change does not shift the offsets of those still
    // to come. Each range is tested against the text as changed so far, and one that does not fit
    // is skipped.
    std::string out(text);
    for (const TextReplacement* r : order) {
        if (r->start <= r->end && r->end <= out.size() && boundary(out, r->start) &&
            boundary(out, r->end)) {
            out.replace(r->start, r->end - r->start, r->text);
        }
    }
    return out;
}

} // namespace quillet::index::refactor
