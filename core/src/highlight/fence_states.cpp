#include "highlight/fence_states.h"

#include <algorithm>

namespace quillet::highlight {

namespace {

bool by_offset(const FenceStates::Mark& mark, std::uint64_t offset) {
    return mark.offset < offset;
}

void drop_line(FenceStates::Mark& mark) {
    mark.has_line = false;
    mark.after.reset();
    mark.ops.clear();
}

// The marks of a fence after bytes [start, old_end) of its content became
// [start, new_end) (offsets from the content start).
void edit_marks(FenceStates::Fence& fence, std::uint64_t start, std::uint64_t old_end,
                std::uint64_t new_end) {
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
    fence.exact_end = std::min(fence.exact_end, start);
}

} // namespace

const FenceStates::Mark* FenceStates::Fence::resume_point(std::uint64_t offset) const {
    const std::uint64_t limit = std::min(offset + 1, exact_end);
    auto it = std::lower_bound(marks.begin(), marks.end(), limit, by_offset);
    return it == marks.begin() ? nullptr : &*std::prev(it);
}

FenceStates::Mark* FenceStates::Fence::at(std::uint64_t offset) {
    auto it = std::lower_bound(marks.begin(), marks.end(), offset, by_offset);
    return it != marks.end() && it->offset == offset ? &*it : nullptr;
}

FenceStates::Mark& FenceStates::Fence::make(std::uint64_t offset) {
    auto it = std::lower_bound(marks.begin(), marks.end(), offset, by_offset);
    if (it != marks.end() && it->offset == offset) {
        return *it;
    }
    Mark mark;
    mark.offset = offset;
    return *marks.insert(it, std::move(mark));
}

void FenceStates::Fence::keep_lines(std::uint64_t from, std::uint64_t to) {
    std::erase_if(marks, [&](Mark& mark) {
        if (mark.offset >= from && mark.offset < to) {
            return false;
        }
        drop_line(mark);
        return !mark.checkpoint;
    });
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
    fence.last_use = ++clock_;
    return fence;
}

void FenceStates::text_changed(std::uint64_t start, std::uint64_t old_end, std::uint64_t new_end) {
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

} // namespace quillet::highlight
