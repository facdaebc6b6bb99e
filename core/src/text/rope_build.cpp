// Building a rope's tree from a text: chunks cut at safe points, grouped
// level by level into parents of evenly many children.
#include "text/rope_tree.h"
#include "text/scan.h"
#include "util/pages.h"

namespace quillet::text {

namespace {

// The text handed over is given back to the system this much at a time.
constexpr std::size_t kReleaseStep = std::size_t{4} << 20;

// A cut moves at most 3 bytes to the nearest safe point (past the
// continuation bytes of a character, or off the middle of a CR LF), so a
// chunk's two cuts make it at most twice that longer than its share.
constexpr std::size_t kCutSlack = 6;

} // namespace

std::vector<Rope::Impl::Child> Rope::Impl::make_leaves(const Rope& r, std::string_view text,
                                                       std::size_t fill, bool release) {
    std::vector<Child> out;
    if (text.size() <= max_leaf(r)) {
        out.push_back({new_leaf(text), measure(text)});
        return out;
    }
    fill = fill == 0 ? fill_leaf(r) : fill;
    out.reserve(leaf_count(text, fill));
    cut_leaves(text, fill, release, [&](Child leaf) { out.push_back(std::move(leaf)); });
    return out;
}

std::size_t Rope::Impl::leaf_count(std::string_view text, std::size_t fill) {
    return (text.size() + fill - 1) / fill;
}

template <class Take>
std::size_t Rope::Impl::cut_leaves(std::string_view text, std::size_t fill, bool release,
                                   Take take) {
    const std::size_t count = leaf_count(text, fill);
    LeafSlab* slab = new_slab(count);
    auto* room = static_cast<Leaf*>(slab->memory);
    std::size_t start = 0;
    std::size_t released = 0;
    std::size_t made = 0;
    // Each cut lies at the safe point nearest its share of the whole text,
    // so a chunk is never more than a few bytes over the fill, however the
    // cuts before it fell (cuts placed from the rest of the text each move
    // the rest's share, and over thousands of chunks those moves add up).
    const std::size_t share = text.size() / count;
    const std::size_t over = text.size() % count;
    for (std::size_t k = 1; k <= count && start < text.size(); ++k) {
        std::size_t end = text.size();
        if (k < count) {
            end = std::max(start, safe_split(text, share * k + over * k / count));
        }
        if (end == start) {
            continue;
        }
        std::string_view piece = text.substr(start, end - start);
        ++slab->live;
        take(Child{NodePtr(new (room + (k - 1)) Leaf(piece, slab)), measure(piece)});
        ++made;
        start = end;
        if (release && start - released >= kReleaseStep) {
            // Up to a huge page boundary: the text may sit in huge
            // pages (io::read_all), and handing back part of one splits
            // it, which costs more than the copy.
            const auto base = reinterpret_cast<std::uintptr_t>(text.data());
            const std::size_t upto = ((base + start) & ~(util::kHugePageBytes - 1)) - base;
            if (upto > released) {
                util::release_pages(text.data() + released, upto - released);
                released = upto;
            }
        }
    }
    if (slab->mapped) {
        // The room past the last leaf is never used.
        util::release_unused_end(room, made * sizeof(Leaf), util::huge_pages_length(slab->bytes));
    }
    return made;
}

std::vector<Rope::Impl::Child> Rope::Impl::make_leaf_parents(const Rope& r, std::string_view text,
                                                             std::size_t fill, bool release) {
    if (text.size() <= max_leaf(r)) {
        return make_leaves(r, text);
    }
    const std::size_t count = leaf_count(text, fill);
    const std::size_t g = (count + max_kids(r) - 1) / max_kids(r);
    std::vector<Child> parents;
    parents.reserve(g);
    std::size_t placed = 0; // leaves in the parents made so far
    std::size_t room = 0;   // leaves the last parent still takes
    const std::size_t made = cut_leaves(text, fill, release, [&](Child leaf) {
        if (room == 0) {
            room = (count - placed) / (g - parents.size());
            parents.push_back({new_inner(), {}});
        }
        Child& parent = parents.back();
        parent.sum += leaf.sum;
        as_inner(parent.node.get())->kids.push_back(std::move(leaf));
        ++placed;
        --room;
    });
    if (made == count) {
        return parents;
    }
    // The text ran out early: the plan no longer holds, so group afresh.
    std::vector<Child> leaves;
    leaves.reserve(made);
    for (Child& parent : parents) {
        for (Child& leaf : as_inner(parent.node.get())->kids.take_all()) {
            leaves.push_back(std::move(leaf));
        }
    }
    return group(r, std::move(leaves));
}

std::vector<Rope::Impl::Child> Rope::Impl::group(const Rope& r, std::vector<Child> level) {
    std::size_t m = level.size();
    std::size_t g = (m + max_kids(r) - 1) / max_kids(r);
    std::vector<Child> parents;
    parents.reserve(g);
    std::size_t next = 0;
    for (std::size_t k = 0; k < g; ++k) {
        std::size_t take = (m - next) / (g - k);
        NodePtr p = new_inner();
        auto& kids = as_inner(p.get())->kids;
        TextSummary sum;
        for (std::size_t j = 0; j < take; ++j) {
            sum += level[next + j].sum;
            kids.push_back(std::move(level[next + j]));
        }
        next += take;
        parents.push_back({std::move(p), sum});
    }
    return parents;
}

Rope::Impl::NodePtr Rope::Impl::build_from_level(const Rope& r, std::vector<Child> level) {
    while (level.size() > 1) {
        level = group(r, std::move(level));
    }
    return std::move(level.front().node);
}

void Rope::Impl::reset(Rope& r, std::string_view text, bool release) {
    // A text read whole is cut into chunks as full as a chunk may be, short
    // of the few bytes a cut moves to fall between characters: the tree then
    // holds it in the fewest leaves. The first edit in a full chunk splits it.
    std::vector<Child> level = make_leaf_parents(r, text, max_leaf(r) - kCutSlack, release);
    r.total_ = {};
    for (const Child& c : level) {
        r.total_ += c.sum;
    }
    r.root_ = build_from_level(r, std::move(level));
}

} // namespace quillet::text
