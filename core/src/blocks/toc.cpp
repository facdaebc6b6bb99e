/*
 * Turns heading blocks into a nested tree of titles and section ranges, keeps that outline in a
 * compact flat form, and logs its changes under numbered generations. build() takes byte positions
 * from the blocks and converts them to UTF-16; PackedOutline flattens the tree in document order,
 * and tree() nests it again from the levels. Edits reach the flat form through shift(), retitle()
 * and splice(), which keep the heading order, the text ends that cut the shared buffer and the
 * sorted flag in step. Generations holds no headings, just the steps that since() folds into one
 * set of changes.
 */
#include "blocks/toc.h"

#include "util/unicode.h"

#include <algorithm>
#include <atomic>
#include <limits>

namespace quillet::blocks::toc {

namespace {

// Adds a signed delta to an unsigned offset and clamps instead of wrapping: 3 moved by -5 gives 0,
// 8 moved by -5 gives 3.
std::uint64_t shifted(std::uint64_t value, std::int64_t delta) {
    if (delta < 0) {
        // Negating the lowest 64-bit value would overflow, so one is added before the negation and
        // again after it, in unsigned arithmetic. For -5 this is -(-4) + 1 = 5.
        auto down = static_cast<std::uint64_t>(-(delta + 1)) + 1;
        return value < down ? 0 : value - down;
    }
    auto up = static_cast<std::uint64_t>(delta);
    return value > std::numeric_limits<std::uint64_t>::max() - up
               ? std::numeric_limits<std::uint64_t>::max()
               : value + up;
}

// Numbers start at 1 and are shared by every Generations object in the process. Relaxed order is
// enough: the atomic add alone makes each number unique and ascending, and no other data is
// published through it.
std::uint64_t next_generation() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Vectors grown by appending hold up to twice their nodes.
void fit(std::vector<TocNode>& nodes) {
    nodes.shrink_to_fit();
    for (TocNode& node : nodes) {
        fit(node.children);
    }
}

// Closes the innermost open heading: it goes to the end of the children of the heading below it on
// the stack, or to the top level when none is left. The stack must not be empty. The node has to
// leave the stack first, so that back() is then its parent.
void pop_into(std::vector<TocNode>& stack, std::vector<TocNode>& top_level) {
    TocNode node = std::move(stack.back());
    stack.pop_back();
    (stack.empty() ? top_level : stack.back().children).push_back(std::move(node));
}

} // namespace

std::string heading_text(std::string_view source, const ParseOptions& options,
                         const markdown::LinkReferences* references) {
    std::string text;
    markdown::Options parse = options.markdown();
    // May be null, in which case the parser is given no outside definitions.
    parse.references = references;
    markdown::Parser parser(source, parse);
    while (const markdown::Event* e = parser.next()) {
        switch (e->kind) {
        case markdown::EventKind::Text:
        case markdown::EventKind::Code:
            text.append(e->text);
            break;
        // A line break in the source separates words, so it becomes one space: without it "a" and
        // "b" on two lines would read "ab".
        case markdown::EventKind::SoftBreak:
        case markdown::EventKind::HardBreak:
            text.push_back(' ');
            break;
        // The other events, such as the starts and ends of markup, add nothing, which is what
        // leaves plain text.
        default:
            break;
        }
    }
    return std::string(util::trim(text));
}

std::string heading_text(const text::Rope& rope, std::uint64_t start, std::uint64_t end,
                         const ParseOptions& options, const markdown::LinkReferences* references) {
    // Both ends are clamped to the text before the conversion, so a range past the end gives an
    // empty slice. The rope slices by characters, hence the step from bytes.
    const std::uint64_t length = rope.len_bytes();
    const std::size_t first = rope.byte_to_char(static_cast<std::size_t>(std::min(start, length)));
    const std::size_t last = rope.byte_to_char(static_cast<std::size_t>(std::min(end, length)));
    return heading_text(rope.slice_chars(first, last), options, references);
}

std::uint64_t byte_to_utf16(const text::Rope& rope, std::uint64_t byte) {
    auto clamped = static_cast<std::size_t>(std::min<std::uint64_t>(byte, rope.len_bytes()));
    return rope.byte_to_utf16(clamped);
}

// Keeps a stack of headings whose section is still open; each new heading closes those of its own
// or a higher level number. Levels 1, 2, 2, 1 at 0, 10, 20, 30 with end 40 give 30, 20, 30, 40.
// Each heading is pushed once and popped at most once, so the cost is linear.
std::vector<std::uint64_t>
section_ends(const std::vector<std::pair<std::uint8_t, std::uint64_t>>& headings,
             std::uint64_t end) {
    // Headings still open after the loop keep this value: their sections run to the end.
    std::vector<std::uint64_t> ends(headings.size(), end);
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < headings.size(); ++i) {
        while (!open.empty() && headings[open.back()].first >= headings[i].first) {
            ends[open.back()] = headings[i].second;
            open.pop_back();
        }
        open.push_back(i);
    }
    return ends;
}

std::vector<TocNode> build(const text::Rope& rope, const std::vector<Block>& blocks,
                           const ParseOptions& options, HeadingTexts* texts,
                           const markdown::LinkReferences* references) {
    // Pointers into `blocks`, index for index with `starts` and later `ends`; they hold because
    // `blocks` does not change during the build.
    std::vector<const Block*> headings;
    std::vector<std::pair<std::uint8_t, std::uint64_t>> starts;
    for (const Block& b : blocks) {
        if (const auto h = b.kind().get_if<BlockKind::Heading>()) {
            headings.push_back(&b);
            starts.emplace_back(h->level, b.byte_start());
        }
    }
    std::vector<TocNode> top_level;
    HeadingTexts known;
    if (texts != nullptr) {
        // Taken before the early return below, so the caller's map ends empty even when the
        // document has no headings.
        known = std::exchange(*texts, {});
    }
    if (headings.empty()) {
        return top_level;
    }
    const std::uint64_t length = rope.len_bytes();
    std::vector<std::uint64_t> ends = section_ends(starts, length);

    std::vector<TocNode> stack;
    for (std::size_t i = 0; i < headings.size(); ++i) {
        const Block& b = *headings[i];
        TocNode node;
        node.level = b.kind().as<BlockKind::Heading>().level;
        if (const auto found = known.find(b.id()); found != known.end()) {
            // The text is moved out, not copied. A block id seen twice would find an empty string
            // the second time, so ids must be unique among the headings.
            node.text = std::move(found->second);
        } else {
            node.text = heading_text(rope, b.byte_start(), b.byte_end(), options, references);
        }
        node.utf16_offset = node.section_start = byte_to_utf16(rope, b.byte_start());
        // Section ends were found in bytes, like the block positions, and are converted one by one
        // here.
        node.section_end = byte_to_utf16(rope, ends[i]);
        node.block_id = b.id();
        // Headings of the same or a deeper level cannot contain this one. Once they are closed,
        // whatever is on top of the stack is its parent.
        while (!stack.empty() && stack.back().level >= node.level) {
            pop_into(stack, top_level);
        }
        stack.push_back(std::move(node));
    }
    // The innermost heading is closed first, so each node has all its children before it is moved
    // into its own parent.
    while (!stack.empty()) {
        pop_into(stack, top_level);
    }
    // Done once the tree is complete, as appending more children could grow the vectors again.
    fit(top_level);
    return top_level;
}

// The three offsets are tested separately: a section that starts before `position` and ends at or
// after it keeps its start and moves only its end.
void shift_offsets(std::vector<TocNode>& nodes, std::uint64_t position, std::int64_t delta) {
    for (TocNode& node : nodes) {
        for (std::uint64_t* value : {&node.utf16_offset, &node.section_start, &node.section_end}) {
            if (*value >= position) {
                *value = shifted(*value, delta);
            }
        }
        shift_offsets(node.children, position, delta);
    }
}

void shift_offsets(std::vector<TocNode>& nodes, const std::vector<Shift>& shifts) {
    for (TocNode& node : nodes) {
        for (std::uint64_t* value : {&node.utf16_offset, &node.section_start, &node.section_end}) {
            // Each shift sees the value as the earlier ones left it, so their order matters: 10
            // under {5, +10} and then {15, +1} becomes 20, then 21.
            for (const Shift& shift : shifts) {
                if (*value >= shift.position) {
                    *value = shifted(*value, shift.delta);
                }
            }
        }
        shift_offsets(node.children, shifts);
    }
}

namespace {

// Counts the nodes at every depth, so that the flat vector can be reserved in one go.
std::size_t node_count(const std::vector<TocNode>& nodes) {
    std::size_t count = nodes.size();
    for (const TocNode& node : nodes) {
        count += node_count(node.children);
    }
    return count;
}

std::size_t text_size(const std::vector<TocNode>& nodes) {
    std::size_t size = 0;
    for (const TocNode& node : nodes) {
        size += node.text.size() + text_size(node.children);
    }
    return size;
}

} // namespace

// The last top-level heading has no heading after it of its own level number or lower, so its
// section end is the end of the text. An empty tree gives 0 until splice() or shift() changes it.
PackedOutline::PackedOutline(const std::vector<TocNode>& tree)
    : end_(tree.empty() ? 0 : tree.back().section_end) {
    headings_.reserve(node_count(tree));
    texts_.reserve(text_size(tree));
    pack(tree);
    sorted_ = std::ranges::is_sorted(headings_, {}, &Heading::utf16_offset);
}

// A node is written before its children, which is document order. The text goes in first, so that
// `text_end` marks the end of the node's own text and the start of the next one's.
void PackedOutline::pack(const std::vector<TocNode>& nodes) {
    for (const TocNode& node : nodes) {
        texts_ += node.text;
        headings_.push_back({.utf16_offset = node.utf16_offset,
                             .block_id = node.block_id,
                             .text_end = static_cast<std::uint32_t>(texts_.size()),
                             .level = node.level});
        pack(node.children);
    }
}

// `at` is one cursor shared by the whole recursion: a node takes its number from it, then its
// children take the numbers that follow, so siblings start after all descendants of the one
// before.
void PackedOutline::unpack(std::size_t count, std::size_t& at,
                           const std::vector<std::uint32_t>& counts,
                           const std::vector<std::uint64_t>& ends,
                           std::vector<TocNode>& out) const {
    out.reserve(count);
    for (std::size_t made = 0; made < count; ++made) {
        const std::size_t index = at++;
        const Heading& heading = headings_[index];
        const std::uint32_t text_start = index == 0 ? 0 : headings_[index - 1].text_end;
        TocNode& node = out.emplace_back(
            TocNode{.level = heading.level,
                    .text = texts_.substr(text_start, heading.text_end - text_start),
                    .utf16_offset = heading.utf16_offset,
                    .section_start = heading.utf16_offset,
                    .section_end = ends[index],
                    .block_id = heading.block_id,
                    .children = {}});
        // Reads the count by `index`, as `at` has already moved on to the first child.
        unpack(counts[index], at, counts, ends, node.children);
    }
}

std::vector<TocNode> PackedOutline::tree() const {
    // As build() nests them (counts[size] is the top level's count), and
    // where each section ends (as section_ends finds it).
    const std::size_t size = headings_.size();
    std::vector<std::uint32_t> counts(size + 1, 0);
    std::vector<std::uint64_t> ends(size, end_);
    std::vector<std::size_t> open;
    for (std::size_t at = 0; at < size; ++at) {
        while (!open.empty() && headings_[open.back()].level >= headings_[at].level) {
            ends[open.back()] = headings_[at].utf16_offset;
            open.pop_back();
        }
        // Counts the heading for its parent, the nearest open one. Levels 1, 2, 3, 2 give one
        // top-level heading with two children, the first of which has one child.
        ++counts[open.empty() ? size : open.back()];
        open.push_back(at);
    }
    std::vector<TocNode> out;
    std::size_t at = 0;
    unpack(counts[size], at, counts, ends, out);
    return out;
}

void PackedOutline::shift(const std::vector<Shift>& shifts) {
    const auto move = [&shifts](std::uint64_t& value) {
        for (const Shift& step : shifts) {
            if (value >= step.position) {
                value = shifted(value, step.delta);
            }
        }
    };
    if (shifts.empty()) {
        return;
    }
    // An offset before every shift's position stays where it is.
    auto from = headings_.begin();
    // Out of order, a binary search could skip headings that must move, so all are visited from
    // the start.
    if (sorted_) {
        const std::uint64_t lowest = std::ranges::min(shifts, {}, &Shift::position).position;
        from = std::ranges::lower_bound(headings_, lowest, {}, &Heading::utf16_offset);
    }
    for (auto heading = from; heading != headings_.end(); ++heading) {
        move(heading->utf16_offset);
    }
    // The end of the text is held apart from the headings and moves by the same rule.
    move(end_);
    // A backward shift can carry a heading past its neighbour: offsets 9 and 12 under {10, -5}
    // become 9 and 7. The check starts one heading before the first moved one to cover that pair.
    // After a full pass it covers everything, so the flag can become true again.
    sorted_ = std::ranges::is_sorted(from == headings_.begin() ? from : std::prev(from),
                                     headings_.end(), {}, &Heading::utf16_offset);
}

// Writes the offsets of the run alone; the headings after it need shift() to move.
std::optional<std::size_t> PackedOutline::retitle(const std::vector<Retitled>& run) {
    if (run.empty()) {
        return std::nullopt;
    }
    // The headings lie in document order: the run's first one is where its
    // offset falls (an insert at its first byte may have moved it on by the
    // shift, not before), else it is looked for one by one.
    auto found =
        std::ranges::lower_bound(headings_, run.front().utf16_offset, {}, &Heading::utf16_offset);
    // The block id decides, not the offset: a heading found at the right place but with another id
    // sends the search through the whole list.
    if (found == headings_.end() || found->block_id != run.front().block_id) {
        found = std::ranges::find(headings_, run.front().block_id, &Heading::block_id);
    }
    const auto first = static_cast<std::size_t>(found - headings_.begin());
    // Also covers a run whose first block was not found: `first` is then the size and nothing is
    // left.
    if (headings_.size() - first < run.size()) {
        return std::nullopt;
    }
    // The whole run is compared before anything is written, so a mismatch at its end leaves the
    // outline as it was.
    for (std::size_t i = 0; i < run.size(); ++i) {
        const Heading& heading = headings_[first + i];
        if (heading.block_id != run[i].block_id || heading.level != run[i].level) {
            return std::nullopt;
        }
    }
    // The run's texts lie together in texts_: they are replaced as one.
    const std::uint32_t text_start = first == 0 ? 0 : headings_[first - 1].text_end;
    const std::uint32_t old_end = headings_[first + run.size() - 1].text_end;
    std::string texts;
    for (std::size_t i = 0; i < run.size(); ++i) {
        texts += run[i].text;
        headings_[first + i].utf16_offset = run[i].utf16_offset;
        // Counted from the start of the run's text in the shared buffer, since `texts` holds only
        // the new part.
        headings_[first + i].text_end = static_cast<std::uint32_t>(text_start + texts.size());
    }
    texts_.replace(text_start, old_end - text_start, texts);
    const auto in_order = [this](std::size_t at) {
        return (at == 0 || headings_[at - 1].utf16_offset <= headings_[at].utf16_offset) &&
               (at + 1 == headings_.size() ||
                headings_[at].utf16_offset <= headings_[at + 1].utf16_offset);
    };
    // Only pairs that touch the run can have changed order. A flag already false stays false here.
    for (std::size_t i = first; sorted_ && i < first + run.size(); ++i) {
        sorted_ = in_order(i);
    }
    // Texts behind the run slide by the difference in length. With a run at bytes 5 to 9 and a new
    // text of 6 bytes, `moved` is 2, and a later end of 12 becomes 14.
    const std::int64_t moved = static_cast<std::int64_t>(texts.size()) - (old_end - text_start);
    if (moved != 0) {
        for (std::size_t i = first + run.size(); i < headings_.size(); ++i) {
            headings_[i].text_end = static_cast<std::uint32_t>(headings_[i].text_end + moved);
        }
    }
    return first;
}

std::size_t PackedOutline::first_at(std::uint64_t offset) const {
    return static_cast<std::size_t>(
        std::ranges::lower_bound(headings_, offset, {}, &Heading::utf16_offset) -
        headings_.begin());
}

// The caller must keep `first + removed` within size(), as it is not checked. Headings outside the
// run keep their offsets, so these have to be moved by shift().
void PackedOutline::splice(std::size_t first, std::size_t removed,
                           const std::vector<Retitled>& headings, std::uint64_t end) {
    // An outline built without headings could not tell where the text ends.
    end_ = end;
    const std::uint32_t text_start = first == 0 ? 0 : headings_[first - 1].text_end;
    // With nothing removed, the old range is empty and the replacement below is a plain insertion.
    const std::uint32_t old_end =
        removed == 0 ? text_start : headings_[first + removed - 1].text_end;
    std::string texts;
    std::vector<Heading> made;
    made.reserve(headings.size());
    for (const Retitled& heading : headings) {
        texts += heading.text;
        made.push_back({.utf16_offset = heading.utf16_offset,
                        .block_id = heading.block_id,
                        .text_end = static_cast<std::uint32_t>(text_start + texts.size()),
                        .level = heading.level});
    }
    texts_.replace(text_start, old_end - text_start, texts);
    const auto at = headings_.begin() + static_cast<std::ptrdiff_t>(first);
    // erase() returns the place after the removed headings, which is where the new ones belong.
    // Both text ends were read above, before this changes the numbering.
    headings_.insert(headings_.erase(at, at + static_cast<std::ptrdiff_t>(removed)), made.begin(),
                     made.end());
    const std::int64_t moved = static_cast<std::int64_t>(texts.size()) - (old_end - text_start);
    if (moved != 0) {
        for (std::size_t i = first + made.size(); i < headings_.size(); ++i) {
            headings_[i].text_end = static_cast<std::uint32_t>(headings_[i].text_end + moved);
        }
    }
    // Sorted before, the outline stays so when the new run fits between its
    // neighbours.
    const std::size_t from = first == 0 ? 0 : first - 1;
    // The range takes in one neighbour on each side: for three new headings from number 2, it
    // checks numbers 1 to 5.
    const std::size_t to = std::min(headings_.size(), first + made.size() + 1);
    sorted_ =
        sorted_ && std::ranges::is_sorted(headings_.begin() + static_cast<std::ptrdiff_t>(from),
                                          headings_.begin() + static_cast<std::ptrdiff_t>(to), {},
                                          &Heading::utf16_offset);
}

// The view points into the shared buffer, so it must not be used after retitle() or splice() has
// changed the texts.
std::string_view PackedOutline::text(std::size_t index) const {
    const std::uint32_t start = index == 0 ? 0 : headings_[index - 1].text_end;
    return std::string_view(texts_).substr(start, headings_[index].text_end - start);
}

void append_shift(std::vector<Shift>& shifts, Shift shift) {
    if (shift.delta == 0) {
        return;
    }
    // After a move forward by d from p, every offset from p on lies at p + d
    // or later and every other one before p: a shift from a position in
    // [p, p + d] moves the same offsets, so the two add up.
    if (!shifts.empty()) {
        Shift& last = shifts.back();
        // Typing at 10 and then at 11 joins {10, +1} and {11, +1} into {10, +2}. A last shift that
        // moves backward is not joined, as moved offsets may then mix with unmoved ones. The sum
        // is checked for overflow only when both deltas are positive, since opposite signs cannot
        // overflow.
        if (last.delta > 0 && shift.position >= last.position &&
            shift.position - last.position <= static_cast<std::uint64_t>(last.delta) &&
            (shift.delta < 0 ||
             last.delta <= std::numeric_limits<std::int64_t>::max() - shift.delta)) {
            last.delta += shift.delta;
            // Typed and deleted again, as {10, +1} and then {11, -1}: the pair moves nothing and
            // leaves the list.
            if (last.delta == 0) {
                shifts.pop_back();
            }
            return;
        }
    }
    shifts.push_back(shift);
}

// The log is empty, so the base and the current generation are the same number. `base_` reads
// `current_`, which relies on `current_` being declared first.
Generations::Generations() : current_(next_generation()), base_(current_) {}

void Generations::shifted(Shift shift) {
    log({.shift = shift, .first = 0, .count = 0, .splice = std::nullopt});
}

void Generations::retitled(Shift shift, std::uint32_t first, std::uint32_t count) {
    log({.shift = shift, .first = first, .count = count, .splice = std::nullopt});
}

void Generations::spliced(Shift shift, std::uint32_t first, std::uint32_t removed,
                          std::uint32_t inserted) {
    log({.shift = shift,
         .first = 0,
         .count = 0,
         .splice = Splice{.first = first, .removed = removed, .inserted = inserted}});
}

// At the limit the new step is not stored: the log is dropped and a fresh generation begins.
// Readers holding an older one then get nullopt from since() and must read the whole outline.
void Generations::log(Step step) {
    if (log_.size() == kLogLimit) {
        replaced();
        return;
    }
    current_ = next_generation();
    log_.push_back(step);
    made_.push_back(current_);
}

// The base moves up to the new generation, so no earlier number can be found any more.
void Generations::replaced() {
    current_ = base_ = next_generation();
    log_.clear();
    made_.clear();
}

std::optional<Generations::Changes> Generations::since(std::uint64_t since) const {
    std::size_t from = 0;
    if (since != base_) {
        // Generations ascend along the log.
        const auto found = std::ranges::lower_bound(made_, since);
        // The match must be exact. Other documents take numbers too, so the log may hold 8 and 12,
        // and 10 then names no state of this one.
        if (found == made_.end() || *found != since) {
            return std::nullopt;
        }
        // `made_[i]` is the state after step i, so replay begins at the next step. For the current
        // generation that is past the end, and the changes come out empty.
        from = static_cast<std::size_t>(found - made_.begin()) + 1;
    }
    Changes changes;
    for (std::size_t i = from; i < log_.size(); ++i) {
        const Step& step = log_[i];
        if (step.shift.delta != 0) {
            changes.shifts.push_back(step.shift);
        }
        // These numbers count headings as they stood at this step; later splices renumber them.
        for (std::uint32_t k = 0; k < step.count; ++k) {
            changes.retitled.push_back(step.first + k);
        }
        if (step.splice) {
            const Splice& cut = *step.splice;
            // Retitled headings after it are numbered on; those it removed
            // are in it.
            std::erase_if(changes.retitled, [&cut](std::uint32_t& index) {
                if (index >= cut.first + cut.removed) {
                    index = index - cut.removed + cut.inserted;
                    return false;
                }
                return index >= cut.first;
            });
            if (!changes.splice) {
                changes.splice = cut;
                continue;
            }
            // Joined with the splices before it into one over both ranges
            // (and the headings between them): what lies past the joined
            // range now lay as far past it before.
            Splice& joined = *changes.splice;
            // All three are numbers in the outline between the two splices. Joining {first 2,
            // removed 1, inserted 3} with {first 4, removed 3, inserted 1} gives end 5, reach 7
            // and start 2, and so {first 2, removed 3, inserted 3}.
            const std::uint32_t end = joined.first + joined.inserted;
            const std::uint32_t reach = std::max(end, cut.first + cut.removed);
            const std::uint32_t start = std::min(joined.first, cut.first);
            joined.removed = joined.first + joined.removed + (reach - end) - start;
            joined.inserted = reach - cut.removed + cut.inserted - start;
            // Set last, because the removed count above still reads the old `first`.
            joined.first = start;
        }
    }
    if (changes.splice) {
        const Splice& cut = *changes.splice;
        // A heading retitled after a splice put it in is already part of the inserted range, so it
        // is not listed twice.
        std::erase_if(changes.retitled, [&cut](std::uint32_t index) {
            return index >= cut.first && index < cut.first + cut.inserted;
        });
    }
    // A heading retitled by several steps is in the list once for each. Sorting brings the
    // duplicates together, as unique() drops only neighbours.
    std::ranges::sort(changes.retitled);
    const auto [end, last] = std::ranges::unique(changes.retitled);
    changes.retitled.erase(end, last);
    return changes;
}

} // namespace quillet::blocks::toc
