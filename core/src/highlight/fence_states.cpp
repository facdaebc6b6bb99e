#include "highlight/fence_states.h"

#include <algorithm>
#include <utility>

namespace quillet::highlight {

namespace {

bool by_offset(const FenceStates::Mark& mark, std::uint64_t offset) {
    return mark.offset < offset;
}

bool offset_order(const FenceStates::Mark& a, const FenceStates::Mark& b) {
    return a.offset < b.offset;
}

void drop_line(FenceStates::Mark& mark) {
    mark.has_line = false;
    mark.after.reset();
    mark.ops.clear();
    mark.ops.shrink_to_fit();
    mark.spans.clear();
    mark.spans.shrink_to_fit();
    mark.coloured = false;
}

template <typename It> It find_mark(It begin, It end, std::uint64_t offset) {
    auto it = std::lower_bound(begin, end, offset, by_offset);
    return it != end && it->offset == offset ? it : end;
}

// The marks of a fence after bytes [start, old_end) of its content became
// [start, new_end) (offsets from the content start).
void edit_marks(FenceStates::Fence& fence, std::uint64_t start, std::uint64_t old_end,
                std::uint64_t new_end) {
    fence.settle();
    std::vector<FenceStates::Mark> kept;
    kept.reserve(fence.marks.size());
    for (auto& mark : fence.marks) {
        if (mark.offset < start) {
            // A line ending right where the edit starts may still change: a
            // CR at its end and an inserted LF make one break.
            if (mark.has_line && mark.next >= start) {
                drop_line(mark);
            }
            kept.push_back(std::move(mark));
        } else if (mark.offset > old_end) {
            // The line and the break before it are untouched; only the
            // state reaching it may differ.
            mark.offset = mark.offset - old_end + new_end;
            mark.next = mark.next - old_end + new_end;
            kept.push_back(std::move(mark));
        }
    }
    fence.marks = std::move(kept);
    fence.settled = fence.marks.size();
    // The marks after the edit that held before it, or else what is left
    // after the edit of those that could hold again.
    const auto shifted = [&](std::uint64_t offset) { return offset - old_end + new_end; };
    if (fence.exact_end > old_end) {
        fence.resync_from = new_end;
        fence.resync_end = shifted(fence.exact_end);
    } else if (fence.resync_end > old_end) {
        fence.resync_from = shifted(std::max(fence.resync_from, old_end));
        fence.resync_end = shifted(fence.resync_end);
    } else if (fence.resync_end > start) {
        fence.resync_end = fence.resync_from < start ? start : 0;
    }
    fence.exact_end = std::min(fence.exact_end, start);
    // A guess depends on its own lines only: one wholly after the edit
    // moves, one wholly before stays (though a closing line it stopped at
    // may be one no more), one the edit touches goes.
    if (auto& guess = fence.guess) {
        if (guess->from > old_end) {
            guess->from = shifted(guess->from);
            guess->to = shifted(guess->to);
            for (auto& line : guess->lines) {
                line.offset = shifted(line.offset);
                line.next = shifted(line.next);
            }
        } else if (start > guess->to) {
            guess->closed = false;
        } else {
            guess.reset();
        }
    }
}

} // namespace

const FenceStates::Mark* FenceStates::Fence::resume_point(std::uint64_t offset) const {
    const std::uint64_t limit = std::min(offset + 1, exact_end);
    const auto end = marks.begin() + static_cast<std::ptrdiff_t>(settled);
    auto it = std::lower_bound(marks.begin(), end, limit, by_offset);
    return it == marks.begin() ? nullptr : &*std::prev(it);
}

FenceStates::Mark* FenceStates::Fence::at(std::uint64_t offset) {
    const auto middle = marks.begin() + static_cast<std::ptrdiff_t>(settled);
    if (auto it = find_mark(marks.begin(), middle, offset); it != middle) {
        return &*it;
    }
    if (auto it = find_mark(middle, marks.end(), offset); it != marks.end()) {
        return &*it;
    }
    return nullptr;
}

FenceStates::Mark& FenceStates::Fence::make(std::uint64_t offset) {
    if (Mark* mark = at(offset)) {
        return *mark;
    }
    // Inserting among thousands of marks line by line would move them all
    // each time: new marks go to the end and are merged once.
    const bool has_tail = settled < marks.size();
    if (has_tail && marks.back().offset > offset) {
        settle();
        auto it = std::lower_bound(marks.begin(), marks.end(), offset, by_offset);
        Mark& mark = *marks.insert(it, Mark{});
        mark.offset = offset;
        settled = marks.size();
        return mark;
    }
    const bool in_order = !has_tail && (marks.empty() || marks.back().offset < offset);
    Mark& mark = marks.emplace_back();
    mark.offset = offset;
    if (in_order) {
        settled = marks.size();
    }
    return mark;
}

void FenceStates::Fence::settle() {
    if (settled < marks.size()) {
        std::inplace_merge(marks.begin(), marks.begin() + static_cast<std::ptrdiff_t>(settled),
                           marks.end(), offset_order);
        settled = marks.size();
    }
}

void FenceStates::Fence::forget_lines_before(std::uint64_t stamp) {
    settle();
    std::erase_if(marks, [&](Mark& mark) {
        if (mark.has_line && mark.used < stamp) {
            drop_line(mark);
        }
        return !mark.has_line && !mark.checkpoint;
    });
    settled = marks.size();
}

std::size_t FenceStates::Fence::remembered_lines() const {
    return static_cast<std::size_t>(
        std::count_if(marks.begin(), marks.end(), [](const Mark& mark) { return mark.has_line; }));
}

FenceStates::Fence& FenceStates::fence(std::uint64_t content_start, const Grammar* grammar,
                                       char32_t fence_char, std::size_t fence_length) {
    auto it = fences_.find(content_start);
    if (it == fences_.end()) {
        if (fences_.size() >= kMaxFences) {
            fences_.erase(
                std::min_element(fences_.begin(), fences_.end(), [](const auto& a, const auto& b) {
                    return a.second.last_use < b.second.last_use;
                }));
        }
        it = fences_.try_emplace(content_start).first;
    }
    Fence& fence = it->second;
    if (fence.grammar != grammar || fence.fence_char != fence_char ||
        fence.fence_length != fence_length) {
        fence = Fence{};
        fence.grammar = grammar;
        fence.fence_char = fence_char;
        fence.fence_length = fence_length;
    }
    fence.settle();
    fence.last_use = ++clock_;
    return fence;
}

void FenceStates::finish_pass(Fence& fence, std::uint64_t from, std::uint64_t to, bool stopped) {
    fence.settle();
    // Marks are at line starts, so past `to` by one takes in the mark at
    // `to` and no other.
    fence.exact_end = std::max(fence.exact_end, stopped ? to + 1 : to);
    // In text order, so that the window (the pass's end) is forgotten last.
    for (auto it = std::lower_bound(fence.marks.begin(), fence.marks.end(), from, by_offset);
         it != fence.marks.end() && it->offset < to; ++it) {
        if (it->has_line) {
            it->used = ++clock_;
        }
    }
    // Marks a pass rewrote without a line result, not being checkpoints,
    // are of no further use.
    fence.forget_lines_before(0);
    trim();
}

void FenceStates::confirm_guess(Fence& fence, std::size_t from_line) {
    if (!fence.guess) {
        return;
    }
    FenceStates::Fence::Guess guess = std::move(*fence.guess);
    fence.guess.reset();
    std::size_t line = from_line;
    for (Mark& guessed : guess.lines) {
        Mark& mark = fence.make(guessed.offset);
        const bool checkpoint = mark.checkpoint || line % kCheckpointLines == 0;
        mark = std::move(guessed);
        mark.checkpoint = checkpoint;
        mark.used = ++clock_;
        ++line;
    }
    fence.settle();
    // Every line up to where the guess got holds now.
    fence.exact_end = std::max(fence.exact_end, guess.to);
}

std::size_t FenceStates::remembered_lines() const {
    std::size_t lines = 0;
    for (const auto& [content_start, fence] : fences_) {
        lines += fence.remembered_lines();
    }
    return lines;
}

void FenceStates::trim() {
    const std::size_t lines = remembered_lines();
    if (lines <= max_remembered_lines_ + max_remembered_lines_ / 4) {
        return;
    }
    std::vector<std::uint64_t> stamps;
    stamps.reserve(lines);
    for (const auto& [content_start, fence] : fences_) {
        for (const Mark& mark : fence.marks) {
            if (mark.has_line) {
                stamps.push_back(mark.used);
            }
        }
    }
    const auto newest = stamps.begin() + static_cast<std::ptrdiff_t>(
                                             std::max<std::size_t>(max_remembered_lines_, 1) - 1);
    std::nth_element(stamps.begin(), newest, stamps.end(), std::greater<>());
    for (auto& [content_start, fence] : fences_) {
        fence.forget_lines_before(*newest);
    }
}

void FenceStates::text_changed(const text::Rope& /*text*/, std::uint64_t start,
                               std::uint64_t old_end, std::uint64_t new_end) {
    last_change_ = Change{start, old_end, new_end, ahead_from_};
    ahead_from_ = std::min(ahead_from_, start);
    std::map<std::uint64_t, Fence> moved;
    for (auto& [content_start, fence] : fences_) {
        if (old_end < content_start) {
            // Before the content: the fence moves along unchanged (a
            // different opening line is caught by the checks on lookup).
            moved.emplace(content_start - old_end + new_end, std::move(fence));
        } else if (start >= content_start) {
            edit_marks(fence, start - content_start, old_end - content_start,
                       new_end - content_start);
            moved.emplace(content_start, std::move(fence));
        }
        // An edit from before the content into it leaves nothing to keep.
    }
    fences_ = std::move(moved);
}

void FenceStates::outline_blocks_kept(std::uint64_t start, std::uint64_t old_end,
                                      std::uint64_t new_end) {
    const std::optional<Change> change = std::exchange(last_change_, std::nullopt);
    if (!change || change->start != start || change->old_end != old_end ||
        change->new_end != new_end) {
        return;
    }
    // No fence came, went or changed: those after the edit are the ones
    // parsed before, moved along (text_changed moved their states). Typing
    // in prose then leaves nothing to look for in the rest of a long note.
    if (change->ahead_from >= old_end) {
        ahead_from_ = change->ahead_from - old_end + new_end;
    }
}

} // namespace quillet::highlight
