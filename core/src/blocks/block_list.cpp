/*
 * Keeps a document's blocks in order, finds them by byte or line, and replaces, erases or moves
 * them as the text is edited. Moving everything from one block on only records a pending shift; a
 * block's true place is its stored one plus the shifts starting at or before it. Shifts stay
 * sorted by start, and are merged into the entries when they grow too many. Edits settle their
 * window first, so its entries hold true offsets, and then renumber the shifts behind it. List
 * marks, when present, run parallel to the blocks and are zeroed around a change.
 */
#include "blocks/block_list.h"

#include <algorithm>

namespace quillet::blocks {

namespace {

// The first index in [lo, hi] where `holds` fails (it holds before, fails after).
template <class Pred> std::size_t first_failing(std::size_t lo, std::size_t hi, Pred holds) {
    // The answer stays within [lo, hi]. If `holds` is true throughout, the result is the initial
    // `hi`, which is itself never tested.
    while (lo < hi) {
        std::size_t mid = lo + (hi - lo) / 2;
        if (holds(mid)) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// The same over [0, n], galloping out from `hint` first: the searches of one
// edit land near one another, and a search over a long list would touch a
// cold cache line at each of its twenty-odd steps.
template <class Pred> std::size_t first_failing_near(std::size_t n, std::size_t hint, Pred holds) {
    // The list may have shrunk since the hint was stored. A hint equal to n is not tested, as
    // there is no such block.
    hint = std::min(hint, n);
    std::size_t lo = 0;
    std::size_t hi = n;
    if (hint < n && holds(hint)) {
        lo = hint + 1;
        // With hint 100 and answer 106, the probes 101, 102 and 104 hold and 108 fails, which
        // leaves [105, 108] for the binary search.
        for (std::size_t step = 1;; step *= 2) {
            const std::size_t probe = hint + step;
            if (probe >= n) {
                break;
            }
            if (!holds(probe)) {
                hi = probe;
                break;
            }
            lo = probe + 1;
        }
    } else {
        hi = hint;
        // The bound step <= hint keeps the probe from wrapping below zero. If no probe holds, `lo`
        // stays 0.
        for (std::size_t step = 1; step <= hint; step *= 2) {
            const std::size_t probe = hint - step;
            if (holds(probe)) {
                lo = probe + 1;
                break;
            }
            hi = probe;
        }
    }
    return first_failing(lo, hi, holds);
}

} // namespace

// The four byte searches differ only at the boundary. For blocks [0, 5) and [5, 9) and x = 5, one
// block ends by x and none before it; one starts before x and two start by it. The index of the
// first failing block is also the count. Each search leaves its result as the hint for the next,
// even though it is const.
std::size_t BlockList::count_ending_by(std::uint64_t x) const {
    return hint_ =
               first_failing_near(size(), hint_, [&](std::size_t i) { return byte_end(i) <= x; });
}

std::size_t BlockList::count_ending_before(std::uint64_t x) const {
    return hint_ =
               first_failing_near(size(), hint_, [&](std::size_t i) { return byte_end(i) < x; });
}

std::size_t BlockList::count_starting_before(std::uint64_t x) const {
    return hint_ =
               first_failing_near(size(), hint_, [&](std::size_t i) { return byte_start(i) < x; });
}

std::size_t BlockList::count_starting_by(std::uint64_t x) const {
    return hint_ =
               first_failing_near(size(), hint_, [&](std::size_t i) { return byte_start(i) <= x; });
}

std::size_t BlockList::count_lines_ending_by(std::uint64_t line) const {
    return hint_ = first_failing_near(size(), hint_,
                                      [&](std::size_t i) { return line_end(i) <= line; });
}

void BlockList::move_block(Block& b, std::int64_t bytes, std::int64_t lines) {
    b.move_by(bytes, lines);
}

// Writes shift k into the blocks between its start and the next one's, then adds it to the next.
// From {2, +3} and {5, +4}, blocks 2 to 4 move by 3 and {5, +7} remains, so true offsets do not
// change. Shift k + 1 must exist.
void BlockList::merge_into_next(std::size_t k) const {
    const Shift here = shifts_[k];
    Shift& next = shifts_[k + 1];
    for (std::size_t i = here.from; i < next.from; ++i) {
        move_block(blocks_[i], here.bytes, here.lines);
    }
    next.bytes += here.bytes;
    next.lines += here.lines;
    std::copy(shifts_.begin() + static_cast<std::ptrdiff_t>(k + 1),
              shifts_.begin() + static_cast<std::ptrdiff_t>(shift_count_),
              shifts_.begin() + static_cast<std::ptrdiff_t>(k));
    --shift_count_;
}

void BlockList::merge_down_to(std::size_t count) const {
    while (shift_count_ > count) {
        // Reached only when `count` is 0, since there is no next shift to merge into.
        if (shift_count_ == 1) {
            // The last shift: every block from its start on takes it.
            for (std::size_t i = shifts_[0].from; i < blocks_.size(); ++i) {
                move_block(blocks_[i], shifts_[0].bytes, shifts_[0].lines);
            }
            shift_count_ = 0;
            return;
        }
        // Merges the pair with the smallest gap, which rewrites the fewest entries.
        std::size_t nearest = 0;
        for (std::size_t k = 1; k + 1 < shift_count_; ++k) {
            if (shifts_[k + 1].from - shifts_[k].from <
                shifts_[nearest + 1].from - shifts_[nearest].from) {
                nearest = k;
            }
        }
        merge_into_next(nearest);
    }
}

// Renumbers the shifts at or after `at` once blocks were put in or taken out. It must run after
// blocks_ has its new size, which decides which shifts are dropped.
void BlockList::move_shifts(std::size_t at, std::int64_t by) {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < shift_count_; ++k) {
        Shift s = shifts_[k];
        if (s.from >= at) {
            s.from = static_cast<std::size_t>(static_cast<std::int64_t>(s.from) + by);
        }
        if (s.from >= blocks_.size()) {
            continue; // no block left to move
        }
        // Erasing can bring two shifts to one start: {3, -5} and {6, +5} both land on 3 when three
        // blocks go. They are summed to keep one shift per start.
        if (kept > 0 && shifts_[kept - 1].from == s.from) {
            shifts_[kept - 1].bytes += s.bytes;
            shifts_[kept - 1].lines += s.lines;
        } else {
            shifts_[kept++] = s;
        }
    }
    shift_count_ = kept;
}

// Makes the stored offsets in [first, last) the true ones, leaving true offsets everywhere
// unchanged. With {0, +5} and window [3, 6) in a longer list, blocks 3 to 5 are moved by 5 and the
// shifts become {0, +5}, {3, -5}, {6, +5}.
void BlockList::settle(std::size_t first, std::size_t last) const {
    last = std::min(last, blocks_.size());
    if (shift_count_ == 0 || first >= last) {
        return;
    }
    // Room for the two shifts this may add.
    merge_down_to(kMaxShifts - 2);
    std::array<Shift, kMaxShifts + 1> out{};
    std::size_t n = 0;
    std::size_t k = 0;
    // The shifts before the window stay; the blocks in it take their sum and
    // those inside it, which then start again at its end, while a shift at
    // its start takes the sum back for the window.
    std::int64_t bytes = 0;
    std::int64_t lines = 0;
    for (; k < shift_count_ && shifts_[k].from < first; ++k) {
        bytes += shifts_[k].bytes;
        lines += shifts_[k].lines;
        out[n++] = shifts_[k];
    }
    if (bytes != 0 || lines != 0) {
        out[n++] = {first, -bytes, -lines};
    }
    std::size_t i = first;
    for (; k < shift_count_ && shifts_[k].from < last; ++k) {
        for (; i < shifts_[k].from; ++i) {
            move_block(blocks_[i], bytes, lines);
        }
        bytes += shifts_[k].bytes;
        lines += shifts_[k].lines;
    }
    for (; i < last; ++i) {
        move_block(blocks_[i], bytes, lines);
    }
    // A shift already at the window's end joins the sum, so only one entry starts there.
    for (; k < shift_count_ && shifts_[k].from == last; ++k) {
        bytes += shifts_[k].bytes;
        lines += shifts_[k].lines;
    }
    if (last < blocks_.size() && (bytes != 0 || lines != 0)) {
        out[n++] = {last, bytes, lines};
    }
    for (; k < shift_count_; ++k) {
        out[n++] = shifts_[k];
    }
    shifts_ = out;
    shift_count_ = n;
}

void BlockList::shift_from(std::size_t i, std::int64_t bytes, std::int64_t lines) {
    if ((bytes == 0 && lines == 0) || i >= blocks_.size()) {
        return;
    }
    // The text between block i and the one before it changed.
    forget_list_marks(i, i);
    std::size_t k = 0;
    while (k < shift_count_ && shifts_[k].from < i) {
        ++k;
    }
    if (k < shift_count_ && shifts_[k].from == i) {
        shifts_[k].bytes += bytes;
        shifts_[k].lines += lines;
        return;
    }
    // The array has one slot more than kMaxShifts, so the new shift can go in before the merge
    // brings the number back down.
    std::copy_backward(shifts_.begin() + static_cast<std::ptrdiff_t>(k),
                       shifts_.begin() + static_cast<std::ptrdiff_t>(shift_count_),
                       shifts_.begin() + static_cast<std::ptrdiff_t>(shift_count_ + 1));
    shifts_[k] = {i, bytes, lines};
    ++shift_count_;
    merge_down_to(kMaxShifts);
}

void BlockList::replace(std::size_t first, std::size_t last, std::vector<Block> fresh) {
    // The fresh blocks carry true offsets, so the window they enter must have no pending move.
    // Settling also leaves no shift strictly inside it, so only those from `last` on need
    // renumbering.
    settle(first, last);
    const std::size_t inserted = fresh.size();
    if (inserted == last - first) {
        // The usual edit: as many blocks as before, replaced in place.
        std::move(fresh.begin(), fresh.end(), blocks_.begin() + static_cast<std::ptrdiff_t>(first));
        forget_list_marks(first, last);
        return;
    }
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(first),
                  blocks_.begin() + static_cast<std::ptrdiff_t>(last));
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(first),
                   std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    if (!list_marks_.empty()) {
        list_marks_.erase(list_marks_.begin() + static_cast<std::ptrdiff_t>(first),
                          list_marks_.begin() + static_cast<std::ptrdiff_t>(last));
        list_marks_.insert(list_marks_.begin() + static_cast<std::ptrdiff_t>(first), inserted, 0);
        forget_list_marks(first + inserted, first + inserted);
    }
    move_shifts(last,
                static_cast<std::int64_t>(inserted) - static_cast<std::int64_t>(last - first));
    // Blocks put in between two blocks (an empty window) are stored behind
    // by the shifts before them, like their neighbours.
    if (first == last && inserted > 0) {
        // An empty window is not settled, so the pending sum is subtracted here instead. It is
        // read after move_shifts, when a shift that stood at `first` already lies behind the new
        // blocks and does not count.
        const std::int64_t bytes = static_cast<std::int64_t>(bytes_for(first));
        const std::int64_t lines = static_cast<std::int64_t>(lines_for(first));
        for (std::size_t i = first; i < first + inserted; ++i) {
            move_block(blocks_[i], -bytes, -lines);
        }
    }
}

void BlockList::erase_empty(std::size_t first, std::size_t last) {
    settle(first, last);
    auto begin = blocks_.begin() + static_cast<std::ptrdiff_t>(first);
    auto end = blocks_.begin() + static_cast<std::ptrdiff_t>(last);
    auto kept =
        std::remove_if(begin, end, [](const Block& b) { return b.byte_start() >= b.byte_end(); });
    const auto removed = static_cast<std::size_t>(end - kept);
    if (removed == 0) {
        return;
    }
    blocks_.erase(kept, end);
    if (!list_marks_.empty()) {
        // Every block left in the window and the one after it lose their marks.
        list_marks_.erase(list_marks_.begin() + static_cast<std::ptrdiff_t>(first),
                          list_marks_.begin() + static_cast<std::ptrdiff_t>(first + removed));
        forget_list_marks(first, last - removed);
    }
    // As many shifts' starts go back as blocks were removed; settling left none strictly inside
    // the window.
    move_shifts(last, -static_cast<std::int64_t>(removed));
}

void BlockList::forget_list_marks(std::size_t first, std::size_t last) {
    // `last` is inclusive: callers pass the end of their window to clear the block after it too.
    // Without marks the bound is 0 and nothing happens.
    const std::size_t end = std::min(last + 1, list_marks_.size());
    for (std::size_t i = first; i < end; ++i) {
        list_marks_[i] = 0;
    }
}

} // namespace quillet::blocks
