/*
 * Compares two texts line by line and turns chosen differences into character replacements.
 * diff_texts splits both texts, line_ops builds one edit script over the full line lists with the
 * search left to myers_ops, group_ops cuts that script into groups, and make_hunk copies their
 * lines out. Until that copy, lines are views into the caller's texts, which must stay alive and
 * unchanged. plan_restore goes the other way: it splits both texts again and reads a hunk's line
 * ranges, not its stored lines, so it needs the same texts that were diffed.
 */
#include "diff/diff.h"

#include "diff/myers.h"

#include <algorithm>
#include <unordered_map>

namespace quillet::diff {

namespace {

// group_ops also derives its split threshold from this: 2 * 3 = 6 unchanged lines still hold a
// group together.
constexpr std::size_t kContext = 3;

using Lines = std::vector<std::string_view>;

// Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx), so "é", the bytes C3
// A9, counts as 1. The input is not validated.
std::uint64_t count_chars(std::string_view s) {
    std::uint64_t n = 0;
    for (unsigned char c : s) {
        n += (c & 0xC0) != 0x80 ? 1 : 0;
    }
    return n;
}

// Lines that differ only in their terminator end up with the same text here, so such a change
// shows as a deletion and an insertion that read alike.
std::string strip_terminators(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    return std::string(line);
}

// Drops empty operations, so callers may append without checking first. An Equal after an Equal
// only moves the end forward, which is right only because operations arrive in order and without
// gaps. Two changes in a row are not merged; line_ops puts an Equal between them.
void append_op(std::vector<DiffOp>& ops, DiffOp op) {
    if (op.old_start == op.old_end && op.new_start == op.new_end) {
        return;
    }
    if (op.tag == OpTag::Equal && !ops.empty() && ops.back().tag == OpTag::Equal) {
        ops.back().old_end = op.old_end;
        ops.back().new_end = op.new_end;
        return;
    }
    ops.push_back(op);
}

// The edit script of two line lists. The common head and tail are matched
// directly (Myers would take them as its first and last snakes anyway), and
// only the lines in between are searched. Lines found in only one of the two
// texts can never be kept, so they are left out of the search and come back
// as deletions or insertions; the script stays a shortest one, and two
// unrelated texts cost next to nothing.
std::optional<std::vector<DiffOp>> line_ops(const Lines& a, const Lines& b, std::uint64_t budget) {
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) {
        ++head;
    }
    std::size_t tail = 0;
    // Bounding the tail by what the head left over keeps a line from being matched twice. With a =
    // [x] and b = [x, x], head is 1 and tail stays 0, which leaves b[1] as an insertion.
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
        ++tail;
    }
    const std::size_t a_end = a.size() - tail;
    const std::size_t b_end = b.size() - tail;

    // Line ids, and for each id whether it occurs in the old and the new text.
    std::unordered_map<std::string_view, std::uint32_t> ids;
    ids.reserve((a_end - head) + (b_end - head));
    std::vector<std::uint8_t> seen; // bit 1: in a, bit 2: in b
    auto intern = [&](const Lines& lines, std::size_t end, std::uint8_t bit) {
        std::vector<std::uint32_t> out;
        out.reserve(end - head);
        for (std::size_t i = head; i < end; ++i) {
            // The size is taken before the insertion, so ids run 0, 1, 2, ... and each new id is
            // the index of the entry pushed to `seen` just below.
            auto [it, inserted] = ids.try_emplace(lines[i], static_cast<std::uint32_t>(ids.size()));
            if (inserted) {
                seen.push_back(0);
            }
            seen[it->second] |= bit;
            out.push_back(it->second);
        }
        return out;
    };
    const std::vector<std::uint32_t> a_ids = intern(a, a_end, 1);
    const std::vector<std::uint32_t> b_ids = intern(b, b_end, 2);

    // The lines both texts have, with their positions in the full lists.
    auto shared = [&](const std::vector<std::uint32_t>& line_ids, std::vector<std::size_t>& at) {
        std::vector<std::uint32_t> out;
        for (std::size_t i = 0; i < line_ids.size(); ++i) {
            // 3 means both bits are set. For the middles p x q and r x s only x passes, and its
            // position head + 1 goes into `at` so that it can be found again in the full list.
            if (seen[line_ids[i]] == 3) {
                out.push_back(line_ids[i]);
                at.push_back(head + i);
            }
        }
        return out;
    };
    std::vector<std::size_t> a_at, b_at;
    const std::vector<std::uint32_t> a_shared = shared(a_ids, a_at);
    const std::vector<std::uint32_t> b_shared = shared(b_ids, b_at);
    // Only this search draws on the budget; trimming and numbering the lines are not charged. A
    // budget of 0 fails even for equal texts.
    std::optional<std::vector<DiffOp>> middle = myers_ops(a_shared, b_shared, budget);
    if (!middle) {
        return std::nullopt;
    }

    // Rebuild the script over the full lists from the kept lines: whatever
    // lies between two kept lines is one change.
    std::vector<DiffOp> ops;
    append_op(ops, {OpTag::Equal, 0, head, 0, head});
    std::size_t i = head, j = head;
    // Emits the gap before the kept pair (ai, bj), then the pair itself, and moves i and j past
    // it. With i = j = 2, keep(4, 2) gives Delete [2, 4), then Equal for a[4] and b[2], and leaves
    // i = 5, j = 3. Without a gap the change is empty and append_op drops it.
    auto keep = [&](std::size_t ai, std::size_t bj) {
        OpTag tag = ai == i ? OpTag::Insert : bj == j ? OpTag::Delete : OpTag::Replace;
        append_op(ops, {tag, i, ai, j, bj});
        append_op(ops, {OpTag::Equal, ai, ai + 1, bj, bj + 1});
        i = ai + 1;
        j = bj + 1;
    };
    for (const DiffOp& op : *middle) {
        if (op.tag == OpTag::Equal) {
            // Neighbours among the shared lines may be apart in the full lists, so each is placed
            // on its own and append_op rejoins those that touch. The search's own changes are
            // skipped, since the gaps already express them.
            for (std::size_t k = 0; k < op.old_end - op.old_start; ++k) {
                keep(a_at[op.old_start + k], b_at[op.new_start + k]);
            }
        }
    }
    OpTag tag = a_end == i ? OpTag::Insert : b_end == j ? OpTag::Delete : OpTag::Replace;
    append_op(ops, {tag, i, a_end, j, b_end});
    append_op(ops, {OpTag::Equal, a_end, a.size(), b_end, b.size()});
    return ops;
}

// Cuts the script into groups of changes with up to kContext unchanged lines
// around each; an unchanged run longer than 2 * kContext separates two groups.
std::vector<std::vector<DiffOp>> group_ops(std::vector<DiffOp> ops) {
    std::vector<std::vector<DiffOp>> groups;
    if (ops.empty() || (ops.size() == 1 && ops[0].tag == OpTag::Equal)) {
        return groups;
    }
    if (ops.front().tag == OpTag::Equal) {
        DiffOp& op = ops.front();
        // The leading run keeps its end and the trailing run its start, the sides that touch a
        // change. A leading run of 10 lines shrinks to [7, 10).
        std::size_t keep = std::min(kContext, op.old_end - op.old_start);
        op.old_start = op.old_end - keep;
        op.new_start = op.new_end - keep;
    }
    if (ops.back().tag == OpTag::Equal) {
        DiffOp& op = ops.back();
        std::size_t keep = std::min(kContext, op.old_end - op.old_start);
        op.old_end = op.old_start + keep;
        op.new_end = op.new_start + keep;
    }
    std::vector<DiffOp> group;
    for (const DiffOp& op : ops) {
        // A run of 7 closes one group with its first 3 lines and opens the next with its last 3,
        // hiding one line; a run of 6 stays whole.
        if (op.tag == OpTag::Equal && op.old_end - op.old_start > 2 * kContext) {
            group.push_back({OpTag::Equal, op.old_start, op.old_start + kContext, op.new_start,
                             op.new_start + kContext});
            groups.push_back(std::move(group));
            group.clear();
            group.push_back({OpTag::Equal, op.old_end - kContext, op.old_end, op.new_end - kContext,
                             op.new_end});
        } else {
            group.push_back(op);
        }
    }
    if (!group.empty() && !(group.size() == 1 && group[0].tag == OpTag::Equal)) {
        groups.push_back(std::move(group));
    }
    return groups;
}

// The group must be non-empty and without gaps, since the counts come from its first and last
// operation alone. Equal [7, 10), Replace [10, 11) by [10, 12) and three more equal lines give old
// 7 + 7 and new 7 + 8.
DiffHunk make_hunk(std::uint32_t id, const std::vector<DiffOp>& group, const Lines& a,
                   const Lines& b) {
    DiffHunk hunk{id,
                  group.front().old_start,
                  group.back().old_end - group.front().old_start,
                  group.front().new_start,
                  group.back().new_end - group.front().new_start,
                  {}};
    for (const DiffOp& op : group) {
        if (op.tag == OpTag::Equal) {
            for (std::size_t i = op.old_start; i < op.old_end; ++i) {
                hunk.lines.push_back({DiffHunkLineKind::Context, strip_terminators(a[i])});
            }
            continue;
        }
        // No tag check is needed: an Insert has an empty old range and a Delete an empty new one.
        // A Replace lists all its deletions before its insertions.
        for (std::size_t i = op.old_start; i < op.old_end; ++i) {
            hunk.lines.push_back({DiffHunkLineKind::Delete, strip_terminators(a[i])});
        }
        for (std::size_t i = op.new_start; i < op.new_end; ++i) {
            hunk.lines.push_back({DiffHunkLineKind::Insert, strip_terminators(b[i])});
        }
    }
    return hunk;
}

// `offsets` must not be empty; line_offset_table ensures that by always adding the total length,
// which serves for indices past the end.
std::uint64_t offset_at(const std::vector<std::uint64_t>& offsets, std::uint64_t line) {
    return line < offsets.size() ? offsets[line] : offsets.back();
}

} // namespace

std::vector<std::string_view> split_lines_keep_endings(std::string_view text) {
    Lines lines;
    std::size_t start = 0;
    const std::size_t size = text.size();
    std::size_t end = 0;
    while (start < size) {
        while (end < size && text[end] != '\n' && text[end] != '\r') {
            ++end;
        }
        if (end < size) {
            // CR LF is taken as one terminator; the bound on end + 1 lets a CR as the last byte
            // end a line by itself.
            end += (text[end] == '\r' && end + 1 < size && text[end + 1] == '\n') ? 2 : 1;
        }
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// Offsets count characters, not bytes: the lines "é\n" and "b" give 0, 2, 3.
std::vector<std::uint64_t> line_offset_table(const std::vector<std::string_view>& lines) {
    std::vector<std::uint64_t> offsets;
    offsets.reserve(lines.size() + 1);
    std::uint64_t at = 0;
    for (std::string_view line : lines) {
        offsets.push_back(at);
        at += count_chars(line);
    }
    offsets.push_back(at);
    return offsets;
}

std::expected<std::vector<DiffHunk>, TooLargeToCompare>
diff_texts(std::string_view old_text, std::string_view new_text, std::uint64_t budget) {
    Lines a = split_lines_keep_endings(old_text);
    Lines b = split_lines_keep_endings(new_text);
    std::optional<std::vector<DiffOp>> ops = line_ops(a, b, budget);
    if (!ops) {
        return std::unexpected(TooLargeToCompare{});
    }
    std::vector<DiffHunk> hunks;
    for (const auto& group : group_ops(std::move(*ops))) {
        // The id is the hunk's position in the result, counted from 0; plan_restore selects by it.
        hunks.push_back(make_hunk(static_cast<std::uint32_t>(hunks.size()), group, a, b));
    }
    return hunks;
}

// Old means current and new means base here. The range covers the hunk's context lines too, which
// are replaced by equal text. Text comes from base_lines because the hunk's own lines have lost
// their terminators.
std::optional<CharReplacement> hunk_replacement(const DiffHunk& hunk,
                                                const std::vector<std::uint64_t>& current_offsets,
                                                const std::vector<std::string_view>& base_lines) {
    std::uint64_t start = offset_at(current_offsets, hunk.old_start);
    std::uint64_t end = offset_at(current_offsets, hunk.old_start + hunk.old_count);
    std::string text;
    std::uint64_t first = std::min<std::uint64_t>(hunk.new_start, base_lines.size());
    std::uint64_t last =
        std::min<std::uint64_t>(hunk.new_start + hunk.new_count, base_lines.size());
    for (std::uint64_t i = first; i < last; ++i) {
        text += base_lines[i];
    }
    // An empty range with text is still a real insertion, as when the current text is empty.
    if (start == end && text.empty()) {
        return std::nullopt;
    }
    return CharReplacement{start, end, std::move(text)};
}

std::vector<CharReplacement> plan_restore(std::string_view current, std::string_view base,
                                          const std::vector<DiffHunk>& hunks,
                                          const std::optional<std::set<std::uint32_t>>& ids) {
    std::vector<std::uint64_t> current_offsets =
        line_offset_table(split_lines_keep_endings(current));
    Lines base_lines = split_lines_keep_endings(base);
    std::vector<CharReplacement> out;
    for (const DiffHunk& hunk : hunks) {
        // An absent set selects every hunk, an empty set none; ids that match no hunk are ignored.
        if (ids && !ids->contains(hunk.id)) {
            continue;
        }
        if (auto r = hunk_replacement(hunk, current_offsets, base_lines)) {
            out.push_back(std::move(*r));
        }
    }
    // Working from the back keeps pending offsets valid: replacing [10, 12) first cannot shift [2,
    // 4). At equal starts the longer range goes first.
    std::stable_sort(out.begin(), out.end(),
                     [](const CharReplacement& x, const CharReplacement& y) {
                         return x.start != y.start ? x.start > y.start : x.end > y.end;
                     });
    return out;
}

} // namespace quillet::diff
