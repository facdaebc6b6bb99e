// The tree's structural rules, checked for tests.
#include "text/rope_tree.h"
#include "util/utf8.h"

#include <cstdint>

namespace quillet::text {

// Walks the tree depth first, left to right, and compares each node's contents with the totals its
// parent, or the rope itself for the root, claims for it. `leaf_depth` and `prev` are shared by
// the whole walk: the first leaf sets the depth the later ones must match, and each leaf is
// compared with its left neighbour even across parents. Only the first problem found is kept.
void Rope::Impl::check(const Rope& r, const Node* n, const TextSummary& claimed, bool is_root,
                       std::size_t depth, std::size_t& leaf_depth, const Leaf*& prev,
                       std::string& problems) {
    auto fail = [&](const std::string& what) {
        if (problems.empty()) {
            problems = what;
        }
    };
    if (!(sum_of(n) == claimed)) {
        fail("summary differs from contents at depth " + std::to_string(depth));
    }
    if (n->leaf) {
        std::string_view s = as_leaf(n)->text;
        if (leaf_depth == SIZE_MAX) {
            leaf_depth = depth;
        } else if (leaf_depth != depth) {
            fail("leaves at different depths");
        }
        if (!is_root && s.empty()) {
            fail("empty chunk");
        }
        if (s.size() > max_leaf(r)) {
            fail("chunk over the maximum size");
        }
        if (!util::is_valid_utf8(s)) {
            fail("chunk splits a UTF-8 sequence");
        }
        // Apart, the CR and the LF would each count as a break in their own chunk, making the
        // totals one too high.
        if (prev != nullptr && !prev->text.empty() && prev->text.back() == '\r' && !s.empty() &&
            s.front() == '\n') {
            fail("CR LF pair split between chunks");
        }
        prev = as_leaf(n);
        return;
    }
    const auto& kids = as_inner(n)->kids;
    if (kids.size() > max_kids(r)) {
        fail("too many children");
    }
    // A root may have as few as two children, but with one it would only add a level.
    if (is_root ? kids.size() < 2 : kids.size() < min_kids(r)) {
        fail("too few children");
    }
    for (const Child& c : kids) {
        check(r, c.node.get(), c.sum, false, depth + 1, leaf_depth, prev, problems);
    }
}

std::string Rope::check_invariants() const {
    std::string problems;
    // SIZE_MAX means that no leaf has been reached yet.
    std::size_t leaf_depth = SIZE_MAX;
    const Impl::Leaf* prev = nullptr;
    Impl::check(*this, root_.get(), total_, true, 0, leaf_depth, prev, problems);
    return problems;
}

} // namespace quillet::text
