#include "blocks/block_list.h"

#include <algorithm>

namespace quillet::blocks {

namespace {

// The first index in [lo, hi] where `holds` fails (it holds before, fails after).
template <class Pred> std::size_t first_failing(std::size_t lo, std::size_t hi, Pred holds) {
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
    hint = std::min(hint, n);
    std::size_t lo = 0;
    std::size_t hi = n;
    if (hint < n && holds(hint)) {
        lo = hint + 1;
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
    b.byte_start = static_cast<std::uint64_t>(static_cast<std::int64_t>(b.byte_start) + bytes);
    b.byte_end = static_cast<std::uint64_t>(static_cast<std::int64_t>(b.byte_end) + bytes);
    b.line_start = static_cast<std::uint64_t>(static_cast<std::int64_t>(b.line_start) + lines);
    b.line_end = static_cast<std::uint64_t>(static_cast<std::int64_t>(b.line_end) + lines);
}

void BlockList::settle_before(std::size_t i) const {
    if (from_ == kNone) {
        return;
    }
    const std::size_t stop = std::min(i, blocks_.size());
    for (; from_ < stop; ++from_) {
        move_block(blocks_[from_], bytes_, lines_);
    }
    if (from_ >= blocks_.size()) {
        clear_pending();
    }
}

void BlockList::shift_from(std::size_t i, std::int64_t bytes, std::int64_t lines) {
    if ((bytes == 0 && lines == 0) || i >= blocks_.size()) {
        return;
    }
    if (from_ == kNone) {
        from_ = i;
        bytes_ = bytes;
        lines_ = lines;
        return;
    }
    if (i >= from_) {
        settle_before(i);
        if (from_ == kNone) {
            from_ = i;
            bytes_ = lines_ = 0;
        }
    } else {
        // Moves the shift point back to i: blocks [i, from_) are exact, so
        // they take back the pending shift and join the shifted tail. Once
        // moved, further edits at i cost nothing per block.
        for (std::size_t k = i; k < from_; ++k) {
            move_block(blocks_[k], -bytes_, -lines_);
        }
        from_ = i;
    }
    bytes_ += bytes;
    lines_ += lines;
}

void BlockList::replace(std::size_t first, std::size_t last, std::vector<Block> fresh) {
    settle_before(last);
    const std::size_t inserted = fresh.size();
    if (inserted == last - first) {
        // The usual edit: as many blocks as before, replaced in place.
        std::move(fresh.begin(), fresh.end(), blocks_.begin() + static_cast<std::ptrdiff_t>(first));
        return;
    }
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(first),
                  blocks_.begin() + static_cast<std::ptrdiff_t>(last));
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(first),
                   std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    if (from_ != kNone) {
        from_ = from_ - last + first + inserted;
    }
}

void BlockList::erase_empty(std::size_t first, std::size_t last) {
    settle_before(last);
    auto begin = blocks_.begin() + static_cast<std::ptrdiff_t>(first);
    auto end = blocks_.begin() + static_cast<std::ptrdiff_t>(last);
    auto kept =
        std::remove_if(begin, end, [](const Block& b) { return b.byte_start >= b.byte_end; });
    const auto removed = static_cast<std::size_t>(end - kept);
    if (removed == 0) {
        return;
    }
    blocks_.erase(kept, end);
    if (from_ != kNone) {
        from_ -= removed;
    }
}

} // namespace quillet::blocks
