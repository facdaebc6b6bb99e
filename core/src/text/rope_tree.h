// The rope's tree, for the rope's own files: the nodes and how they are
// stored and shared, and the operations each file implements:
//   rope_nodes.cpp        node storage (slabs of leaves) and sharing (copy on write)
//   rope_build.cpp        cutting a text into chunks and grouping them into a tree
//   rope_conversions.cpp  finding a unit's leaf; conversions between units; char_at
//   rope_edit.cpp         insertions and removals (the B-tree edits)
//   rope_chunks.cpp       reading by ranges: slices, chunk iteration, comparison
//   rope_check.cpp        the structural rules, checked for tests
#pragma once

#include "text/rope.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::text {

// Upper bounds of the tree's proportions: nodes are allocated this large.
constexpr std::size_t kMaxChunkBytes = 512;
constexpr std::size_t kMaxChildren = 16;

struct Rope::Node {
    explicit Node(bool is_leaf) : leaf(is_leaf) {}
    bool leaf;
    // The ropes and parents sharing the node. One share: its holder may
    // change it in place; more: it is read only, and copied to be changed.
    std::atomic<std::uint32_t> shares{1};
};

struct Rope::Impl {
    using NodePtr = NodeRef;

    // A chunk's text, stored inside the leaf node itself so that reaching a
    // chunk costs one memory access less than a separately allocated string.
    class ChunkText {
    public:
        static constexpr std::size_t kCapacity = kMaxChunkBytes;

        operator std::string_view() const { return {buf_, len_}; }
        std::size_t size() const { return len_; }
        bool empty() const { return len_ == 0; }
        char front() const { return buf_[0]; }
        char back() const { return buf_[len_ - 1]; }
        char operator[](std::size_t i) const { return buf_[i]; }

        // (Copies go through std::copy: memcpy may not be handed the null
        // pointer of an empty view.)
        void assign(std::string_view t) {
            std::copy(t.begin(), t.end(), buf_);
            len_ = static_cast<std::uint32_t>(t.size());
        }
        void append(std::string_view t) {
            std::copy(t.begin(), t.end(), buf_ + len_);
            len_ += static_cast<std::uint32_t>(t.size());
        }
        void insert(std::size_t off, std::string_view t) {
            std::copy_backward(buf_ + off, buf_ + len_, buf_ + len_ + t.size());
            std::copy(t.begin(), t.end(), buf_ + off);
            len_ += static_cast<std::uint32_t>(t.size());
        }
        void erase(std::size_t off, std::size_t n) {
            std::copy(buf_ + off + n, buf_ + len_, buf_ + off);
            len_ -= static_cast<std::uint32_t>(n);
        }

    private:
        std::uint32_t len_ = 0;
        char buf_[kCapacity];
    };

    // The leaves of a text cut into chunks at once share one allocation:
    // one request and one page-faulting region (in huge pages where the
    // system allows) instead of one of each per leaf. It goes with its last leaf.
    struct LeafSlab {
        void* memory = nullptr;
        std::size_t bytes = 0;
        // Leaves still in use (a shared leaf may go on another thread).
        std::atomic<std::size_t> live = 0;
        bool mapped = false; // from mmap, else from operator new
    };

    struct Leaf : Node {
        Leaf() : Node(true) {}
        explicit Leaf(std::string_view t, LeafSlab* from = nullptr) : Node(true), slab(from) {
            text.assign(t);
        }
        LeafSlab* slab = nullptr;
        ChunkText text;
    };

    struct Child {
        NodePtr node;
        TextSummary sum;
    };

    // An inner node's children, stored inside the node (see ChunkText).
    class Kids {
    public:
        static constexpr std::size_t kCapacity = kMaxChildren;

        std::size_t size() const { return n_; }
        bool empty() const { return n_ == 0; }
        Child& operator[](std::size_t i) { return kids_[i]; }
        const Child& operator[](std::size_t i) const { return kids_[i]; }
        Child& front() { return kids_[0]; }
        const Child& front() const { return kids_[0]; }
        Child* begin() { return kids_; }
        Child* end() { return kids_ + n_; }
        const Child* begin() const { return kids_; }
        const Child* end() const { return kids_ + n_; }

        void push_back(Child c) { kids_[n_++] = std::move(c); }
        // Moves the children [first, last) in at `pos`; they must fit.
        void insert(std::size_t pos, Child* first, Child* last) {
            auto count = static_cast<std::size_t>(last - first);
            std::move_backward(kids_ + pos, kids_ + n_, kids_ + n_ + count);
            std::move(first, last, kids_ + pos);
            n_ += static_cast<std::uint32_t>(count);
        }
        void erase(std::size_t pos) { erase(pos, pos + 1); }
        void erase(std::size_t from, std::size_t to) {
            std::move(kids_ + to, kids_ + n_, kids_ + from);
            for (std::size_t k = n_ - (to - from); k < n_; ++k) {
                kids_[k] = Child{};
            }
            n_ -= static_cast<std::uint32_t>(to - from);
        }
        // Moves every child out, leaving this empty.
        std::vector<Child> take_all() {
            std::vector<Child> out;
            out.reserve(n_);
            for (std::size_t k = 0; k < n_; ++k) {
                out.push_back(std::move(kids_[k]));
            }
            n_ = 0;
            return out;
        }

    private:
        std::uint32_t n_ = 0;
        Child kids_[kCapacity];
    };

    struct Inner : Node {
        Inner() : Node(false) {}
        // The children are freed one after another, each a read of memory
        // likely out of the caches: asked for all at once, the reads overlap.
        ~Inner() {
            for (const Child& c : kids) {
                __builtin_prefetch(c.node.get());
            }
        }
        Inner(const Inner&) = delete;
        Inner& operator=(const Inner&) = delete;
        Kids kids;
    };

    using Field = std::uint64_t TextSummary::*;

    // ---- shape ----
    static std::size_t max_leaf(const Rope& r) { return r.shape_.max_chunk_bytes; }
    static std::size_t min_leaf(const Rope& r) { return r.shape_.max_chunk_bytes / 4; }
    static std::size_t fill_leaf(const Rope& r) { return r.shape_.max_chunk_bytes * 3 / 4; }
    static std::size_t max_kids(const Rope& r) { return r.shape_.max_children; }
    static std::size_t min_kids(const Rope& r) { return r.shape_.max_children / 2; }

    static Leaf* as_leaf(Node* n) { return static_cast<Leaf*>(n); }
    static const Leaf* as_leaf(const Node* n) { return static_cast<const Leaf*>(n); }
    static Inner* as_inner(Node* n) { return static_cast<Inner*>(n); }
    static const Inner* as_inner(const Node* n) { return static_cast<const Inner*>(n); }

    static NodePtr new_leaf(std::string_view text) { return NodePtr(new Leaf(text)); }
    static NodePtr new_inner() { return NodePtr(new Inner()); }

    // ---- nodes ----

    // The totals of a node, summed afresh from its contents.
    static TextSummary sum_of(const Node* n);

    // The node of `c`, made its own to change: a shared node is replaced by
    // a copy of it, which shares its children.
    static Node* own(Child& c) {
        if (c.node->shares.load(std::memory_order_acquire) != 1) {
            const Node* shared = c.node.get();
            NodePtr copy = shared->leaf ? new_leaf(as_leaf(shared)->text) : new_inner();
            if (!shared->leaf) {
                for (const Child& kid : as_inner(shared)->kids) {
                    as_inner(copy.get())->kids.push_back(kid);
                }
            }
            c.node = std::move(copy);
        }
        return c.node.get();
    }

    // Drops one share of a node; the last frees it.
    static void release(Node* n);

    // Room for `leaves` leaves in one allocation, and how a leaf in it goes.
    static LeafSlab* new_slab(std::size_t leaves);
    static void release_leaf(Leaf* leaf);

    // ---- building ----

    // Cuts text into chunks of about `fill` bytes (the fill size unless given).
    // With `release`, the pages of `text` already copied are handed back to
    // the system as the chunks fill (the caller owns the text and drops it
    // after): a large text is then not held twice at once.
    static std::vector<Child> make_leaves(const Rope& r, std::string_view text,
                                          std::size_t fill = 0, bool release = false);

    // The leaves a text longer than one chunk is cut into.
    static std::size_t leaf_count(std::string_view text, std::size_t fill);

    // make_leaves' cutting, handing each leaf to `take`; gives their number
    // (leaf_count, unless the text ran out first).
    template <class Take>
    static std::size_t cut_leaves(std::string_view text, std::size_t fill, bool release, Take take);

    // The leaves of `text` as make_leaves cuts them, already grouped into
    // parents as group() groups them: a long text never holds the list of
    // all its leaves (40 bytes each, a twelfth of the text) beside the tree.
    static std::vector<Child> make_leaf_parents(const Rope& r, std::string_view text,
                                                std::size_t fill, bool release);

    // Groups a level of nodes into parents of evenly many children each.
    static std::vector<Child> group(const Rope& r, std::vector<Child> level);

    // Groups a level again and again until one node, the root, is left.
    static NodePtr build_from_level(const Rope& r, std::vector<Child> level);

    // A text read whole (a file opened) is cut into fuller chunks than an
    // insertion: it takes less memory, and only the chunks typed into split.
    static void reset(Rope& r, std::string_view text, bool release = false);

    // ---- finding ----

    // The leaf holding unit `target` of `field` (the last leaf when past the
    // end); `before` receives the totals of the text ahead of that leaf.
    static const Leaf* find(const Rope& r, Field field, std::uint64_t target, TextSummary& before) {
        const Node* n = r.root_.get();
        while (!n->leaf) {
            const auto& kids = as_inner(n)->kids;
            std::size_t last = kids.size() - 1;
            std::size_t i = 0;
            for (; i < last; ++i) {
                std::uint64_t v = kids[i].sum.*field;
                if (target < v) {
                    break;
                }
                target -= v;
                before += kids[i].sum;
            }
            n = kids[i].node.get();
        }
        return as_leaf(n);
    }

    // Totals before the character holding unit `target` of `field` (bytes,
    // chars or utf16), clamped to the end. Only the units in U (and bytes)
    // are filled in.
    template <unsigned U>
    static TextSummary summary_at(const Rope& r, Field field, std::uint64_t target);

    // Totals before the first character of line `line`, clamped to the end.
    // (Only the units in U and bytes are filled in; breaks are `line`.)
    template <unsigned U> static TextSummary summary_at_line(const Rope& r, std::uint64_t line);

    // ---- editing ----

    // Whether a node holds fewer bytes or children than the shape asks of it.
    static bool underfull(const Rope& r, const Child& c);

    // Inserts text before character `at` of the node in `self`; nodes that no
    // longer fit go to `spill`, to be placed right after `self`.
    static void insert_rec(const Rope& r, Child& self, std::uint64_t at, std::string_view text,
                           std::vector<Child>& spill);

    // Moves the children of `from` (an inner node) into the inner node of `self`.
    static void adopt_kids(Child& self, Child from);

    // Merges children i and i+1 of an inner node (or evens them out when
    // together they are too large), then mends the seam between them.
    static void merge_kids(const Rope& r, Inner* node, std::size_t i);

    // Merges underfull children among kids [lo, hi) with a neighbour until
    // each is full enough or only one child is left. Only the children an
    // edit touched can be underfull, so only they are looked at.
    static void fix_kids(const Rope& r, Inner* node, std::size_t lo, std::size_t hi);

    // Removes characters [a, b) of the node in `self`. Sets `seam` when the
    // removal may have put a CR at the end of one chunk right before an LF at
    // the start of the next.
    static void remove_rec(const Rope& r, Child& self, std::uint64_t a, std::uint64_t b,
                           bool& seam);

    // Child wrapper around the root, so the root is edited like any node.
    static Child take_root(Rope& r) { return Child{std::move(r.root_), r.total_}; }

    // Makes `root` (and the nodes spilled beside it) the rope's tree again.
    static void put_root(Rope& r, Child root, std::vector<Child> spill);

    // Inserts well-formed text before character `at`, leaving CR LF seams
    // to the caller.
    static void insert_raw(Rope& r, std::uint64_t at, std::string_view text);

    // Returns whether a CR LF pair may now straddle two chunks at `a`.
    static bool remove_raw(Rope& r, std::uint64_t a, std::uint64_t b);

    // When a CR ends one chunk and the chunk holding character `at` begins
    // with its LF, moves the LF over so the pair sits in one chunk.
    static void mend_seam(Rope& r, std::uint64_t at);

    // ---- checking ----

    // Checks the subtree of `n` against the totals its parent claims for it,
    // noting the first rule broken in `problems`.
    static void check(const Rope& r, const Node* n, const TextSummary& claimed, bool is_root,
                      std::size_t depth, std::size_t& leaf_depth, const Leaf*& prev,
                      std::string& problems);
};

} // namespace quillet::text
