// Line diff between two texts, grouped into hunks with three lines of
// context, and the plan that restores chosen hunks of one text from the
// other. Nothing here edits a document: callers apply the planned
// replacements like any other edit plan.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::diff {

enum class DiffHunkLineKind : std::uint8_t { Context = 0, Delete = 1, Insert = 2 };

struct DiffHunkLine {
    DiffHunkLineKind kind;
    std::string text; // without its trailing CR and LF characters
    bool operator==(const DiffHunkLine&) const = default;
};

struct DiffHunk {
    std::uint32_t id;
    std::uint64_t old_start; // 0-based line indices and counts
    std::uint64_t old_count;
    std::uint64_t new_start;
    std::uint64_t new_count;
    std::vector<DiffHunkLine> lines;
    bool operator==(const DiffHunk&) const = default;
};

// The texts differ so much that a line diff would take too long.
struct TooLargeToCompare {
    std::string to_string() const { return "texts are too large to compare"; }
    bool operator==(const TooLargeToCompare&) const = default;
};

// Bound on the diff's work (diagonal steps plus line comparisons of the
// Myers search). Ordinary edits of large files stay far below it; two large,
// unrelated texts exceed it within a fraction of a second.
inline constexpr std::uint64_t kDefaultDiffBudget = 100'000'000;

// The hunks turning `old_text` into `new_text`; empty when the lines are equal.
// Lines compare with their terminators, so "a\r\n" differs from "a\n".
std::expected<std::vector<DiffHunk>, TooLargeToCompare>
diff_texts(std::string_view old_text, std::string_view new_text,
           std::uint64_t budget = kDefaultDiffBudget);

// A replacement of the characters [start, end) (Unicode scalar values) of the
// current text by `text`.
struct CharReplacement {
    std::uint64_t start;
    std::uint64_t end;
    std::string text;
    bool operator==(const CharReplacement&) const = default;
};

// Lines ending after LF, after CR LF, or after a CR not followed by LF; a last
// piece without terminator is a line too; an empty text has no lines.
std::vector<std::string_view> split_lines_keep_endings(std::string_view text);

// The character offset where each line starts, then the total length
// (n + 1 entries for n lines).
std::vector<std::uint64_t> line_offset_table(const std::vector<std::string_view>& lines);

// The replacement making the current text's lines of `hunk` the base text's
// lines (terminators included). `current_offsets` is the current text's line
// offset table, `base_lines` the base text split into lines; line indices
// past the end stand for the end. nullopt when the hunk changes nothing.
std::optional<CharReplacement> hunk_replacement(const DiffHunk& hunk,
                                                const std::vector<std::uint64_t>& current_offsets,
                                                const std::vector<std::string_view>& base_lines);

// Replacements restoring the chosen hunks (all when `ids` is absent) of
// `hunks` = diff_texts(current, base), ordered from the back of the text to
// the front so they can be applied in list order.
std::vector<CharReplacement>
plan_restore(std::string_view current, std::string_view base, const std::vector<DiffHunk>& hunks,
             const std::optional<std::set<std::uint32_t>>& ids = std::nullopt);

} // namespace quillet::diff
