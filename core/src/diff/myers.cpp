/*
 * Finds a shortest edit script between two sequences of ids by divide and conquer, in memory
 * linear in their total length. compare strips equal ends, asks middle_snake for a point halfway
 * along a best path and calls itself on the parts before and after it, so operations reach ops_ in
 * sequence order. All levels of the recursion share the two search buffers and one budget. Once
 * that is spent, exhausted_ stops the remaining work and myers_ops returns nullopt rather than a
 * partial script.
 */
#include "diff/myers.h"

#include <cstddef>

namespace quillet::diff {

namespace {

using Index = std::ptrdiff_t;

struct OutOfBudget {};

// Good for one run: the budget is used up as it goes and take_ops moves the result out. The
// sequences are only viewed and must outlive the object.
class Myers {
public:
    Myers(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b, std::uint64_t budget)
        : a_(a), b_(b), budget_(budget) {
        // Both frontiers of any subproblem fit into one buffer sized for the
        // whole problem; the recursion only runs after a search has finished.
        std::size_t size = a.size() + b.size() + 5;
        forward_.resize(size);
        reverse_.resize(size);
    }

    bool run() {
        compare(0, static_cast<Index>(a_.size()), 0, static_cast<Index>(b_.size()));
        return !exhausted_;
    }

    std::vector<DiffOp> take_ops() { return std::move(ops_); }

private:
    // A run of matches from (x0, y0) to (x1, y1), as indices into the whole sequences. It may be
    // empty, and is equally long on both sides.
    struct Snake {
        Index x0, y0, x1, y1;
    };

    void compare(Index alo, Index ahi, Index blo, Index bhi) {
        if (exhausted_) {
            return;
        }
        Index prefix_end_a = alo;
        Index prefix_end_b = blo;
        while (prefix_end_a < ahi && prefix_end_b < bhi && a_[prefix_end_a] == b_[prefix_end_b]) {
            ++prefix_end_a;
            ++prefix_end_b;
        }
        Index suffix_start_a = ahi;
        Index suffix_start_b = bhi;
        while (suffix_start_a > prefix_end_a && suffix_start_b > prefix_end_b &&
               a_[suffix_start_a - 1] == b_[suffix_start_b - 1]) {
            --suffix_start_a;
            --suffix_start_b;
        }
        spend(static_cast<std::uint64_t>((prefix_end_a - alo) + (ahi - suffix_start_a)));
        emit_equal(alo, prefix_end_a, blo);
        alo = prefix_end_a;
        blo = prefix_end_b;

        // With one side used up, the rest is a plain insertion or deletion, or nothing at all.
        if (alo == suffix_start_a || blo == suffix_start_b) {
            emit_change(alo, suffix_start_a, blo, suffix_start_b);
        } else {
            // Both sides are non-empty and differ at both ends, so the edit
            // distance is at least 2 and each half below is strictly smaller.
            std::optional<Snake> snake = middle_snake(alo, suffix_start_a, blo, suffix_start_b);
            // ops_ stays incomplete here, which is harmless because run then reports failure.
            if (!snake) {
                return;
            }
            compare(alo, snake->x0, blo, snake->y0);
            emit_equal(snake->x0, snake->x1, snake->y0);
            compare(snake->x1, suffix_start_a, snake->y1, suffix_start_b);
        }
        // Held back until now because the emit functions merge with the last operation and so need
        // left-to-right order.
        emit_equal(suffix_start_a, ahi, suffix_start_b);
    }

    // Finds a snake on an optimal path that lies at its middle: the forward
    // search from the top-left and the reverse search from the bottom-right
    // meet on it (Myers 1986, section 4b). The reverse search runs on the
    // reversed sequences with its own diagonals: its diagonal r is the
    // forward diagonal delta - r.
    std::optional<Snake> middle_snake(Index alo, Index ahi, Index blo, Index bhi) {
        const Index n = ahi - alo;
        const Index m = bhi - blo;
        const Index delta = n - m;
        // An edit script's length has the parity of delta. An odd one (2d - 1) is therefore
        // detected in the forward pass against the previous reverse round, an even one (2d) in the
        // reverse pass of the same round.
        const bool odd = (delta & 1) != 0;
        const Index max_d = (n + m + 1) / 2;
        // Shifts diagonals so that negative ones can be indexed. For n = 3 and m = 4, max_d is 4
        // and offset 5, so diagonals -4 to 4 use slots 1 to 9 of at least 12.
        const Index offset = max_d + 1;
        Index* vf = forward_.data() + offset;
        Index* vr = reverse_.data() + offset;
        // Seeds round 0, where k = 0 reads vf[1] and starts at x = 0. Nothing else needs clearing:
        // each later round reads only diagonals written since this search began.
        vf[1] = 0;
        vr[1] = 0;
        for (Index d = 0; d <= max_d; ++d) {
            spend(static_cast<std::uint64_t>(2 * d + 2));
            if (exhausted_) {
                return std::nullopt;
            }
            for (Index k = -d; k <= d; k += 2) {
                // vf[k] is the furthest x reached on diagonal k = x - y. Coming from k + 1 inserts
                // from b and keeps x; coming from k - 1 deletes from a and adds 1. Neighbours 4
                // and 4 give 5 by deletion.
                Index x =
                    (k == -d || (k != d && vf[k - 1] < vf[k + 1])) ? vf[k + 1] : vf[k - 1] + 1;
                Index y = x - k;
                const Index x0 = x;
                const Index y0 = y;
                while (x < n && y < m && a_[alo + x] == b_[blo + y]) {
                    ++x;
                    ++y;
                }
                spend(static_cast<std::uint64_t>(x - x0));
                vf[k] = x;
                const Index r = delta - k;
                // vr counts from the far end, so a sum of at least n means the two paths touch.
                // The limits on r admit only diagonals the reverse search wrote in round d - 1.
                if (odd && r >= -(d - 1) && r <= d - 1 && vf[k] + vr[r] >= n) {
                    return Snake{alo + x0, blo + y0, alo + x, blo + y};
                }
            }
            for (Index r = -d; r <= d; r += 2) {
                Index x =
                    (r == -d || (r != d && vr[r - 1] < vr[r + 1])) ? vr[r + 1] : vr[r - 1] + 1;
                Index y = x - r;
                const Index x0 = x;
                const Index y0 = y;
                while (x < n && y < m && a_[ahi - 1 - x] == b_[bhi - 1 - y]) {
                    ++x;
                    ++y;
                }
                spend(static_cast<std::uint64_t>(x - x0));
                vr[r] = x;
                const Index k = delta - r;
                if (!odd && k >= -d && k <= d && vf[k] + vr[r] >= n) {
                    // Reverse distances are turned back into indices, which swaps the ends: ahi =
                    // 10, x0 = 2 and x = 5 give the run [5, 8).
                    return Snake{ahi - x, bhi - y, ahi - x0, bhi - y0};
                }
            }
        }
        // Unreachable: the searches always meet by d = max_d.
        exhausted_ = true;
        return std::nullopt;
    }

    // Spending exactly what is left already counts as exhausted: of 10, 9 leaves 1 but 10 ends the
    // search. Comparing first keeps the unsigned subtraction from wrapping.
    void spend(std::uint64_t steps) {
        if (steps >= budget_) {
            budget_ = 0;
            exhausted_ = true;
        } else {
            budget_ -= steps;
        }
    }

    void emit_equal(Index alo, Index ahi, Index blo) {
        if (alo == ahi) {
            return;
        }
        auto len = static_cast<std::size_t>(ahi - alo);
        auto a0 = static_cast<std::size_t>(alo);
        auto b0 = static_cast<std::size_t>(blo);
        if (!ops_.empty() && ops_.back().tag == OpTag::Equal) {
            ops_.back().old_end += len;
            ops_.back().new_end += len;
            return;
        }
        ops_.push_back({OpTag::Equal, a0, a0 + len, b0, b0 + len});
    }

    void emit_change(Index alo, Index ahi, Index blo, Index bhi) {
        if (alo == ahi && blo == bhi) {
            return;
        }
        auto a0 = static_cast<std::size_t>(alo), a1 = static_cast<std::size_t>(ahi);
        auto b0 = static_cast<std::size_t>(blo), b1 = static_cast<std::size_t>(bhi);
        if (!ops_.empty() && ops_.back().tag != OpTag::Equal) {
            // Adjacent changes are contiguous on both sides: merge them.
            a0 = ops_.back().old_start;
            b0 = ops_.back().new_start;
            ops_.pop_back();
        }
        // The tag is worked out again after a merge: Delete [3, 5) at 2 followed by Insert [2, 4)
        // at 5 becomes one Replace of [3, 5) by [2, 4).
        OpTag tag = a0 == a1 ? OpTag::Insert : b0 == b1 ? OpTag::Delete : OpTag::Replace;
        ops_.push_back({tag, a0, a1, b0, b1});
    }

    std::span<const std::uint32_t> a_;
    std::span<const std::uint32_t> b_;
    std::uint64_t budget_;
    bool exhausted_ = false;
    std::vector<Index> forward_;
    std::vector<Index> reverse_;
    std::vector<DiffOp> ops_;
};

} // namespace

// Ranges in the result index `a` and `b` as passed in. Two empty sequences give an empty script,
// unless the budget is 0.
std::optional<std::vector<DiffOp>> myers_ops(std::span<const std::uint32_t> a,
                                             std::span<const std::uint32_t> b,
                                             std::uint64_t budget) {
    Myers myers(a, b, budget);
    if (!myers.run()) {
        return std::nullopt;
    }
    return myers.take_ops();
}

} // namespace quillet::diff
