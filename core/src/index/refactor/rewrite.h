// Link rewrites for a move of files: which links of one Markdown text a move
// breaks, what each destination becomes, and applying such rewrites to a
// text. Pure functions: no file or database is read and nothing fails.
//
// Relative links and images stay relative to the linking file's folder (its
// new folder when the file itself moves), links from the root stay so; wiki
// links name the moved file's new path or
// name in the style they were written in. Only a link's destination is
// replaced: titles, angle brackets, anchors as written and the labels of
// reference links stay, a reference link is rewritten in its definition, and
// a new destination is encoded so that it stays one link.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillet::index::refactor {

// A byte range of a file's UTF-8 text (end exclusive, both on character
// boundaries) and the text that takes its place.
struct TextReplacement {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string text;
    bool operator==(const TextReplacement&) const = default;
};

// Old root-relative path → new root-relative path of every moved file, in
// byte order of the old paths.
using MoveMap = std::map<std::string, std::string, std::less<>>;

// A move map with its keys grouped by file stem (ASCII lower case), so that
// a wiki link finds its candidates without scanning every key. It refers to
// the map, which must outlive it.
class MoveIndex {
public:
    explicit MoveIndex(const MoveMap& moves);
    const MoveMap& moves() const { return *moves_; }
    // The keys whose stem equals `stem_lower` ignoring ASCII case, in key order.
    const std::vector<std::string_view>* with_stem(std::string_view stem_lower) const;

private:
    const MoveMap* moves_;
    std::unordered_map<std::string, std::vector<std::string_view>> by_stem_;
};

// Where a wiki link written in the file at `from_path` leads before the
// move: the root-relative path of the file it resolves to among all files of
// the workspace, none when it resolves to none.
using WikiTargets =
    std::function<std::optional<std::string>(std::string_view from_path, std::string_view target)>;

// The replacements that keep the links and images of `text` (the file at
// `path`, which lies at `new_path` after the move) pointing at the same
// files; ascending by start, never overlapping, empty when nothing needs
// rewriting. A wiki link is rewritten only when `wiki_targets` says it led to
// a moved file; without it, the link's file is looked for among the moved
// files alone (resolve_wiki_path). A wiki link whose new name cannot be
// written inside "[[" … "]]" is left as it is, and sets `*unwritable` when
// given.
std::vector<TextReplacement> replacements_for_file(std::string_view path, std::string_view new_path,
                                                   std::string_view text, const MoveMap& moves,
                                                   const WikiTargets& wiki_targets = {},
                                                   bool* unwritable = nullptr);
// The same with an index built once for many files.
std::vector<TextReplacement> replacements_for_file(std::string_view path, std::string_view new_path,
                                                   std::string_view text, const MoveIndex& moves,
                                                   const WikiTargets& wiki_targets = {},
                                                   bool* unwritable = nullptr);
// The replacements of the images alone of a file that stays where it is: a
// file whose links the index knows lead to no moved file.
std::vector<TextReplacement>
image_replacements_for_file(std::string_view path, std::string_view text, const MoveIndex& moves,
                            const WikiTargets& wiki_targets = {}, bool* unwritable = nullptr);

// The key of `moves` that the wiki target names (the target as written,
// without its anchor), or none: an exact path, the path with a document
// extension, else a file stem, preferring the linking file's folder, then
// shorter paths, then byte order.
std::optional<std::string> resolve_wiki_path(std::string_view from_path, std::string_view target,
                                             const MoveMap& moves);
std::optional<std::string> resolve_wiki_path(std::string_view from_path, std::string_view target,
                                             const MoveIndex& moves);

// True when candidate `a` comes before `b` for a link in `folder` (the
// linking file's parent; none for a file at the root).
bool wiki_candidate_order(const std::optional<std::string>& folder, std::string_view a,
                          std::string_view b);

// True when the file stem of `path` equals `stem_lower` ignoring ASCII case.
bool stem_matches(std::string_view stem_lower, std::string_view path);

// The text without a trailing document extension (".md", ".markdown",
// ".txt", ".mdown", ".mkd", ".mkdn", ".mdx", ".qmd", any ASCII case).
std::string strip_markdown_extension(std::string_view path);

// The text with the replacements applied, last first; a replacement whose
// range does not fit the text or splits a character is passed over.
std::string apply_replacements(std::string_view text, const std::vector<TextReplacement>& list);

// Path terms shared by planning and applying. Components are the parts
// between "/" without empty and "." parts (a leading "." stays).
namespace path_terms {
std::vector<std::string_view> components(std::string_view path);
// The last component when it is a plain name (not "." or "..").
std::optional<std::string_view> file_name(std::string_view path);
// What follows the last "." of the file name that is not its first byte.
std::optional<std::string_view> extension(std::string_view path);
// The file name without its extension; none without a file name.
std::optional<std::string_view> file_stem(std::string_view path);
// The path without its last component ("" for one component); none for "".
std::optional<std::string> parent(std::string_view path);
} // namespace path_terms

} // namespace quillet::index::refactor
