#include "text/rope.h"

#include "util/utf8.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quillet::text {

// ============================================================================
// Scanning one chunk
// ============================================================================

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;

inline std::uint64_t load8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

inline unsigned char ub(char c) {
    return static_cast<unsigned char>(c);
}

inline bool is_continuation(char c) {
    return (ub(c) & 0xC0) == 0x80;
}

// All eight bytes are ASCII at or above 0x0E: plain characters that end no line.
inline bool plain_word(std::uint64_t w) {
    return ((w | ((w - kOnes * 0x0E) & ~w)) & kHigh) == 0;
}

inline bool ascii_word(std::uint64_t w) {
    return (w & kHigh) == 0;
}

// Number of character starts (bytes that are not 10xxxxxx) in a word.
inline int char_starts(std::uint64_t w) {
    std::uint64_t cont = w & kHigh & ~(w << 1);
    return 8 - std::popcount(cont);
}

// Whether a line break is complete at byte i of s: its last byte is s[i].
inline bool break_ends_at(std::string_view s, std::size_t i) {
    unsigned char b = ub(s[i]);
    switch (b) {
    case '\n':
    case 0x0B:
    case 0x0C:
        return true;
    case '\r':
        return i + 1 >= s.size() || s[i + 1] != '\n';
    case 0x85: // NEL: C2 85
        return i >= 1 && ub(s[i - 1]) == 0xC2;
    case 0xA8: // LS: E2 80 A8
    case 0xA9: // PS: E2 80 A9
        return i >= 2 && ub(s[i - 1]) == 0x80 && ub(s[i - 2]) == 0xE2;
    default:
        return false;
    }
}

inline void count_byte(std::string_view s, std::size_t i, TextSummary& t) {
    unsigned char b = ub(s[i]);
    if ((b & 0xC0) != 0x80) {
        ++t.chars;
        ++t.utf16;
        if (b >= 0xF0) {
            ++t.utf16;
        }
    }
    if (break_ends_at(s, i)) {
        ++t.breaks;
    }
}

// Totals of s[0, off) where s[off] starts a character; a CR just before an
// LF at `off` does not end a line there.
TextSummary measure_prefix(std::string_view s, std::size_t off) {
    TextSummary t = measure(s.substr(0, off));
    if (off > 0 && off < s.size() && s[off - 1] == '\r' && s[off] == '\n') {
        --t.breaks;
    }
    return t;
}

// Byte offset of character k of s (s.size() when s has k characters or fewer).
std::size_t byte_of_char(std::string_view s, std::size_t k) {
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            auto starts = static_cast<std::size_t>(char_starts(load8(s.data() + i)));
            if (starts <= k) {
                k -= starts;
                i += 8;
                continue;
            }
        }
        if (!is_continuation(s[i])) {
            if (k == 0) {
                return i;
            }
            --k;
        }
        ++i;
    }
    return n;
}

// Byte offset of the character holding UTF-16 offset u of s.
std::size_t byte_of_utf16(std::string_view s, std::size_t u) {
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        if (i + 8 <= n && ascii_word(load8(s.data() + i))) {
            if (u < 8) {
                return i + u;
            }
            u -= 8;
            i += 8;
            continue;
        }
        unsigned char b = ub(s[i]);
        if ((b & 0xC0) != 0x80) {
            std::size_t width = b >= 0xF0 ? 2 : 1;
            if (u < width) {
                return i;
            }
            u -= width;
        }
        ++i;
    }
    return n;
}

// Byte offset just after the k-th line break of s (k >= 1; s.size() when fewer).
std::size_t byte_after_break(std::string_view s, std::size_t k) {
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        if (i + 8 <= n && plain_word(load8(s.data() + i))) {
            i += 8;
            continue;
        }
        std::size_t stop = std::min(n, i + 8);
        for (; i < stop; ++i) {
            if (break_ends_at(s, i) && --k == 0) {
                return i + 1;
            }
        }
    }
    return n;
}

// The change of a chunk's totals when `t` goes between the bytes `prev` and
// `next` of the chunk (-1 when there is none). Only CR and LF interact
// across the edges: every other break is a whole character.
TextSummary insertion_delta(int prev, std::string_view t, int next) {
    TextSummary d = measure(t);
    if (t.empty()) {
        return d;
    }
    if (t.back() == '\r' && next == '\n') {
        --d.breaks; // t's last CR now pairs with the LF after it
    }
    if (prev == '\r') {
        // The CR before counted a break unless an LF followed it; now it does
        // unless t begins with one.
        bool counted_before = next != '\n';
        bool counted_after = t.front() != '\n';
        d.breaks = d.breaks + (counted_after ? 1 : 0) - (counted_before ? 1 : 0);
    }
    return d;
}

// A split point near `pos` (0 < result < size) that falls on a character start
// and not between a CR and its LF.
std::size_t safe_split(std::string_view s, std::size_t pos) {
    auto ok = [&](std::size_t p) {
        return p > 0 && p < s.size() && !is_continuation(s[p]) &&
               !(s[p - 1] == '\r' && s[p] == '\n');
    };
    for (std::size_t d = 0; d < s.size(); ++d) {
        if (pos >= d && ok(pos - d)) {
            return pos - d;
        }
        if (ok(pos + d)) {
            return pos + d;
        }
    }
    return s.size();
}

std::size_t clamp(std::size_t v, std::size_t hi) {
    return v < hi ? v : hi;
}

} // namespace

TextSummary measure(std::string_view s) {
    TextSummary t;
    t.bytes = s.size();
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i + 8 <= n) {
        std::uint64_t w = load8(s.data() + i);
        if (plain_word(w)) {
            t.chars += 8;
            t.utf16 += 8;
            i += 8;
            continue;
        }
        for (std::size_t stop = i + 8; i < stop; ++i) {
            count_byte(s, i, t);
        }
    }
    for (; i < n; ++i) {
        count_byte(s, i, t);
    }
    return t;
}

// ============================================================================
// Tree nodes
// ============================================================================

struct Rope::Node {
    explicit Node(bool is_leaf) : leaf(is_leaf) {}
    bool leaf;
};

struct Rope::Impl {
    using NodePtr = std::unique_ptr<Node, NodeDeleter>;

    struct Leaf : Node {
        Leaf() : Node(true) {}
        explicit Leaf(std::string t) : Node(true), text(std::move(t)) {}
        std::string text;
    };

    struct Child {
        NodePtr node;
        TextSummary sum;
    };

    struct Inner : Node {
        Inner() : Node(false) {}
        std::vector<Child> kids;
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

    static NodePtr new_leaf(std::string text) { return NodePtr(new Leaf(std::move(text))); }
    static NodePtr new_inner() { return NodePtr(new Inner()); }

    static TextSummary sum_of(const Node* n) {
        if (n->leaf) {
            return measure(as_leaf(n)->text);
        }
        TextSummary t;
        for (const Child& c : as_inner(n)->kids) {
            t += c.sum;
        }
        return t;
    }

    static NodePtr clone(const Node* n) {
        if (n->leaf) {
            return new_leaf(as_leaf(n)->text);
        }
        NodePtr copy = new_inner();
        auto& kids = as_inner(copy.get())->kids;
        kids.reserve(as_inner(n)->kids.size());
        for (const Child& c : as_inner(n)->kids) {
            kids.push_back({clone(c.node.get()), c.sum});
        }
        return copy;
    }

    // ---- building ----

    // Cuts text into chunks of about the fill size.
    static std::vector<Child> make_leaves(const Rope& r, std::string_view text) {
        std::vector<Child> out;
        if (text.size() <= max_leaf(r)) {
            out.push_back({new_leaf(std::string(text)), measure(text)});
            return out;
        }
        std::size_t count = (text.size() + fill_leaf(r) - 1) / fill_leaf(r);
        out.reserve(count);
        std::size_t start = 0;
        for (std::size_t k = 1; k <= count && start < text.size(); ++k) {
            std::string_view rest = text.substr(start);
            std::size_t end = rest.size();
            if (k < count) {
                std::size_t ideal = rest.size() / (count - k + 1);
                end = safe_split(rest, ideal);
            }
            std::string_view piece = rest.substr(0, end);
            out.push_back({new_leaf(std::string(piece)), measure(piece)});
            start += end;
        }
        return out;
    }

    // Groups a level of nodes into parents of evenly many children each.
    static std::vector<Child> group(const Rope& r, std::vector<Child> level) {
        std::size_t m = level.size();
        std::size_t g = (m + max_kids(r) - 1) / max_kids(r);
        std::vector<Child> parents;
        parents.reserve(g);
        std::size_t next = 0;
        for (std::size_t k = 0; k < g; ++k) {
            std::size_t take = (m - next) / (g - k);
            NodePtr p = new_inner();
            auto& kids = as_inner(p.get())->kids;
            kids.reserve(max_kids(r) + 1);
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

    static NodePtr build_from_level(const Rope& r, std::vector<Child> level) {
        while (level.size() > 1) {
            level = group(r, std::move(level));
        }
        return std::move(level.front().node);
    }

    static void reset(Rope& r, std::string_view text) {
        std::vector<Child> leaves = make_leaves(r, text);
        r.total_ = measure(text);
        r.root_ = build_from_level(r, std::move(leaves));
    }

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
    // chars or utf16), clamped to the end.
    static TextSummary summary_at(const Rope& r, Field field, std::uint64_t target) {
        if (target >= r.total_.*field) {
            return r.total_;
        }
        TextSummary before;
        const Leaf* leaf = find(r, field, target, before);
        std::string_view s = leaf->text;
        std::size_t rem = static_cast<std::size_t>(target - before.*field);
        std::size_t off;
        if (field == &TextSummary::chars) {
            off = byte_of_char(s, rem);
        } else if (field == &TextSummary::utf16) {
            off = byte_of_utf16(s, rem);
        } else {
            off = clamp(rem, s.size());
            while (off > 0 && off < s.size() && is_continuation(s[off])) {
                --off;
            }
        }
        before += measure_prefix(s, off);
        return before;
    }

    // Totals before the first character of line `line`, clamped to the end.
    static TextSummary summary_at_line(const Rope& r, std::uint64_t line) {
        if (line == 0) {
            return {};
        }
        if (line > r.total_.breaks) {
            return r.total_;
        }
        TextSummary before;
        const Leaf* leaf = find(r, &TextSummary::breaks, line - 1, before);
        std::size_t k = static_cast<std::size_t>(line - before.breaks);
        std::size_t off = byte_after_break(leaf->text, k);
        before += measure_prefix(leaf->text, off);
        return before;
    }

    // ---- editing ----

    static bool underfull(const Rope& r, const Child& c) {
        if (c.node->leaf) {
            return as_leaf(c.node.get())->text.size() < min_leaf(r);
        }
        return as_inner(c.node.get())->kids.size() < min_kids(r);
    }

    // Splits an inner node's children into parents of at most max_kids when
    // it has too many: the node keeps the first group, the rest go to `spill`.
    static void split_overfull(const Rope& r, Child& self, std::vector<Child>& spill) {
        auto& kids = as_inner(self.node.get())->kids;
        if (kids.size() <= max_kids(r)) {
            return;
        }
        std::vector<Child> groups = group(r, std::move(kids));
        Inner* first = as_inner(groups.front().node.get());
        kids = std::move(first->kids);
        self.sum = groups.front().sum;
        for (std::size_t k = 1; k < groups.size(); ++k) {
            spill.push_back(std::move(groups[k]));
        }
    }

    // Inserts text before character `at` of the node in `self`; nodes that no
    // longer fit go to `spill`, to be placed right after `self`.
    static void insert_rec(const Rope& r, Child& self, std::uint64_t at, std::string_view text,
                           std::vector<Child>& spill) {
        if (self.node->leaf) {
            std::string& s = as_leaf(self.node.get())->text;
            std::size_t off = byte_of_char(s, static_cast<std::size_t>(at));
            if (s.size() + text.size() <= max_leaf(r)) {
                int prev = off > 0 ? ub(s[off - 1]) : -1;
                int next = off < s.size() ? ub(s[off]) : -1;
                self.sum += insertion_delta(prev, text, next);
                s.insert(off, text);
                return;
            }
            std::string combined;
            combined.reserve(s.size() + text.size());
            combined.append(s, 0, off).append(text).append(s, off);
            std::vector<Child> pieces = make_leaves(r, combined);
            self = std::move(pieces.front());
            for (std::size_t k = 1; k < pieces.size(); ++k) {
                spill.push_back(std::move(pieces[k]));
            }
            return;
        }
        auto& kids = as_inner(self.node.get())->kids;
        // The text joins the chunk holding the character before it, so it
        // never goes between a CR and an LF that follows in the next chunk.
        std::size_t i = 0;
        std::size_t last = kids.size() - 1;
        if (at > 0) {
            for (; i < last && at > kids[i].sum.chars; ++i) {
                at -= kids[i].sum.chars;
            }
        }
        TextSummary old = kids[i].sum;
        std::vector<Child> child_spill;
        insert_rec(r, kids[i], at, text, child_spill);
        self.sum -= old;
        self.sum += kids[i].sum;
        if (!child_spill.empty()) {
            for (const Child& c : child_spill) {
                self.sum += c.sum;
            }
            kids.insert(kids.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                        std::make_move_iterator(child_spill.begin()),
                        std::make_move_iterator(child_spill.end()));
            split_overfull(r, self, spill);
        }
    }

    // Merges children i and i+1 of an inner node (or evens them out when
    // together they are too large), then mends the seam between them.
    static void merge_kids(const Rope& r, Inner* node, std::size_t i) {
        Child& a = node->kids[i];
        Child& b = node->kids[i + 1];
        if (a.node->leaf) {
            std::string& ta = as_leaf(a.node.get())->text;
            std::string& tb = as_leaf(b.node.get())->text;
            if (ta.size() + tb.size() <= max_leaf(r)) {
                bool joins_pair =
                    !ta.empty() && ta.back() == '\r' && !tb.empty() && tb.front() == '\n';
                ta += tb;
                a.sum += b.sum;
                if (joins_pair) {
                    --a.sum.breaks;
                }
                node->kids.erase(node->kids.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                return;
            }
            std::string combined = ta + tb;
            std::size_t cut = safe_split(combined, combined.size() / 2);
            ta.assign(combined, 0, cut);
            tb.assign(combined, cut);
            a.sum = measure(ta);
            b.sum = measure(tb);
            return;
        }
        auto& ka = as_inner(a.node.get())->kids;
        auto& kb = as_inner(b.node.get())->kids;
        std::size_t seam = ka.size(); // ka[seam - 1] | kb[0]
        ka.insert(ka.end(), std::make_move_iterator(kb.begin()), std::make_move_iterator(kb.end()));
        kb.clear();
        if (ka.size() <= max_kids(r)) {
            fix_kids(r, as_inner(a.node.get()));
            a.sum = sum_of(a.node.get());
            node->kids.erase(node->kids.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            return;
        }
        // Even out, keeping the seam inside one of the two nodes.
        std::size_t total = ka.size();
        std::size_t cut = total / 2;
        if (cut == seam) {
            cut = seam + 1 <= total - min_kids(r) ? seam + 1 : seam - 1;
        }
        kb.assign(std::make_move_iterator(ka.begin() + static_cast<std::ptrdiff_t>(cut)),
                  std::make_move_iterator(ka.end()));
        ka.erase(ka.begin() + static_cast<std::ptrdiff_t>(cut), ka.end());
        fix_kids(r, as_inner(a.node.get()));
        fix_kids(r, as_inner(b.node.get()));
        a.sum = sum_of(a.node.get());
        b.sum = sum_of(b.node.get());
    }

    // Merges underfull children with a neighbour until every child is full
    // enough or only one is left.
    static void fix_kids(const Rope& r, Inner* node) {
        std::size_t i = 0;
        while (i < node->kids.size() && node->kids.size() > 1) {
            if (!underfull(r, node->kids[i])) {
                ++i;
                continue;
            }
            std::size_t left = i + 1 < node->kids.size() ? i : i - 1;
            merge_kids(r, node, left);
            i = left > 0 ? left - 1 : 0;
        }
    }

    // Removes characters [a, b) of the node in `self`.
    static void remove_rec(const Rope& r, Child& self, std::uint64_t a, std::uint64_t b) {
        if (self.node->leaf) {
            std::string& s = as_leaf(self.node.get())->text;
            std::size_t from = byte_of_char(s, static_cast<std::size_t>(a));
            std::size_t to = from + byte_of_char(std::string_view(s).substr(from),
                                                 static_cast<std::size_t>(b - a));
            int prev = from > 0 ? ub(s[from - 1]) : -1;
            int next = to < s.size() ? ub(s[to]) : -1;
            self.sum -= insertion_delta(prev, std::string_view(s).substr(from, to - from), next);
            s.erase(from, to - from);
            return;
        }
        auto& kids = as_inner(self.node.get())->kids;
        std::size_t i = 0;
        std::uint64_t start = 0;
        bool changed = false;
        while (i < kids.size()) {
            std::uint64_t len = kids[i].sum.chars;
            std::uint64_t end = start + len;
            if (end <= a || start >= b) {
                if (start >= b) {
                    break;
                }
                start = end;
                ++i;
                continue;
            }
            changed = true;
            if (a <= start && end <= b) {
                self.sum -= kids[i].sum;
                kids.erase(kids.begin() + static_cast<std::ptrdiff_t>(i));
                start = end;
                continue;
            }
            TextSummary old = kids[i].sum;
            remove_rec(r, kids[i], std::max(a, start) - start, std::min(b, end) - start);
            self.sum -= old;
            self.sum += kids[i].sum;
            start = end;
            ++i;
        }
        if (changed) {
            // Merging chunks may join a CR and an LF that the removal brought
            // together, so the totals are summed again afterwards.
            fix_kids(r, as_inner(self.node.get()));
            self.sum = sum_of(self.node.get());
        }
    }

    // Child wrapper around the root, so the root is edited like any node.
    static Child take_root(Rope& r) { return Child{std::move(r.root_), r.total_}; }

    static void put_root(Rope& r, Child root, std::vector<Child> spill) {
        if (!spill.empty()) {
            spill.insert(spill.begin(), std::move(root));
            root.sum = {};
            for (const Child& c : spill) {
                root.sum += c.sum;
            }
            root.node = build_from_level(r, std::move(spill));
        }
        // A root with a single child hands the role down.
        while (!root.node->leaf && as_inner(root.node.get())->kids.size() == 1) {
            Child only = std::move(as_inner(root.node.get())->kids.front());
            root = std::move(only);
        }
        if (!root.node->leaf && as_inner(root.node.get())->kids.empty()) {
            root = Child{new_leaf({}), {}};
        }
        r.root_ = std::move(root.node);
        r.total_ = root.sum;
    }

    static void insert_raw(Rope& r, std::uint64_t at, std::string_view text) {
        Child root = take_root(r);
        std::vector<Child> spill;
        insert_rec(r, root, at, text, spill);
        put_root(r, std::move(root), std::move(spill));
    }

    static void remove_raw(Rope& r, std::uint64_t a, std::uint64_t b) {
        Child root = take_root(r);
        remove_rec(r, root, a, b);
        put_root(r, std::move(root), {});
    }

    // When a CR ends one chunk and the chunk holding character `at` begins
    // with its LF, moves the LF over so the pair sits in one chunk.
    static void mend_seam(Rope& r, std::uint64_t at) {
        if (at == 0 || at >= r.total_.chars) {
            return;
        }
        TextSummary before;
        const Leaf* leaf = find(r, &TextSummary::chars, at, before);
        if (before.chars != at || leaf->text.empty() || leaf->text.front() != '\n') {
            return;
        }
        TextSummary prev_before;
        const Leaf* prev = find(r, &TextSummary::chars, at - 1, prev_before);
        if (prev->text.empty() || prev->text.back() != '\r') {
            return;
        }
        remove_raw(r, at, at + 1);
        insert_raw(r, at, "\n");
    }

    // ---- checking ----

    static void check(const Rope& r, const Node* n, const TextSummary& claimed, bool is_root,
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
            const std::string& s = as_leaf(n)->text;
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
        if (is_root ? kids.size() < 2 : kids.size() < min_kids(r)) {
            fail("too few children");
        }
        for (const Child& c : kids) {
            check(r, c.node.get(), c.sum, false, depth + 1, leaf_depth, prev, problems);
        }
    }
};

void Rope::NodeDeleter::operator()(Node* node) const {
    if (node->leaf) {
        delete static_cast<Impl::Leaf*>(node);
    } else {
        delete static_cast<Impl::Inner*>(node);
    }
}

// ============================================================================
// Rope
// ============================================================================

Rope::Rope() : Rope(std::string_view{}, Shape{}) {}

Rope::Rope(std::string_view utf8) : Rope(utf8, Shape{}) {}

Rope::Rope(std::string_view utf8, Shape shape) : shape_(shape) {
    shape_.max_chunk_bytes = std::max<std::uint32_t>(shape_.max_chunk_bytes, 16);
    shape_.max_children = std::max<std::uint32_t>(shape_.max_children, 4);
    if (util::is_valid_utf8(utf8)) {
        Impl::reset(*this, utf8);
    } else {
        Impl::reset(*this, util::to_utf8_lossy(utf8));
    }
}

Rope::Rope(const Rope& other)
    : root_(Impl::clone(other.root_.get())), total_(other.total_), shape_(other.shape_) {}

Rope& Rope::operator=(const Rope& other) {
    if (this != &other) {
        root_ = Impl::clone(other.root_.get());
        total_ = other.total_;
        shape_ = other.shape_;
    }
    return *this;
}

Rope::Rope(Rope&& other) noexcept
    : root_(std::move(other.root_)), total_(other.total_), shape_(other.shape_) {
    other.root_ = Impl::new_leaf({});
    other.total_ = {};
}

Rope& Rope::operator=(Rope&& other) noexcept {
    if (this != &other) {
        root_ = std::move(other.root_);
        total_ = other.total_;
        shape_ = other.shape_;
        other.root_ = Impl::new_leaf({});
        other.total_ = {};
    }
    return *this;
}

Rope::~Rope() = default;

void Rope::insert(std::size_t char_idx, std::string_view utf8) {
    if (utf8.empty()) {
        return;
    }
    if (!util::is_valid_utf8(utf8)) {
        std::string fixed = util::to_utf8_lossy(utf8);
        insert(char_idx, fixed);
        return;
    }
    std::uint64_t at = clamp(char_idx, len_chars());
    Impl::insert_raw(*this, at, utf8);
    if (utf8.back() == '\r') {
        Impl::mend_seam(*this, at + measure(utf8).chars);
    }
}

void Rope::remove(std::size_t char_start, std::size_t char_end) {
    std::uint64_t b = clamp(char_end, len_chars());
    std::uint64_t a = clamp(char_start, b);
    if (a == b) {
        return;
    }
    if (a == 0 && b == total_.chars) {
        root_ = Impl::new_leaf({});
        total_ = {};
        return;
    }
    Impl::remove_raw(*this, a, b);
    Impl::mend_seam(*this, a);
}

void Rope::replace(std::size_t char_start, std::size_t char_end, std::string_view utf8) {
    remove(char_start, char_end);
    insert(char_start, utf8);
}

// ---- conversions ----

std::size_t Rope::char_to_byte(std::size_t c) const {
    return static_cast<std::size_t>(Impl::summary_at(*this, &TextSummary::chars, c).bytes);
}

std::size_t Rope::char_to_utf16(std::size_t c) const {
    return static_cast<std::size_t>(Impl::summary_at(*this, &TextSummary::chars, c).utf16);
}

std::size_t Rope::char_to_line(std::size_t c) const {
    return static_cast<std::size_t>(Impl::summary_at(*this, &TextSummary::chars, c).breaks);
}

std::size_t Rope::byte_to_char(std::size_t b) const {
    return static_cast<std::size_t>(Impl::summary_at(*this, &TextSummary::bytes, b).chars);
}

std::size_t Rope::utf16_to_char(std::size_t u) const {
    return static_cast<std::size_t>(Impl::summary_at(*this, &TextSummary::utf16, u).chars);
}

std::size_t Rope::byte_to_utf16(std::size_t b) const {
    return static_cast<std::size_t>(Impl::summary_at(*this, &TextSummary::bytes, b).utf16);
}

std::size_t Rope::utf16_to_byte(std::size_t u) const {
    return static_cast<std::size_t>(Impl::summary_at(*this, &TextSummary::utf16, u).bytes);
}

std::size_t Rope::byte_to_line(std::size_t b) const {
    return static_cast<std::size_t>(Impl::summary_at(*this, &TextSummary::bytes, b).breaks);
}

std::size_t Rope::utf16_to_line(std::size_t u) const {
    return static_cast<std::size_t>(Impl::summary_at(*this, &TextSummary::utf16, u).breaks);
}

std::size_t Rope::line_to_char(std::size_t line) const {
    return static_cast<std::size_t>(Impl::summary_at_line(*this, line).chars);
}

std::size_t Rope::line_to_byte(std::size_t line) const {
    return static_cast<std::size_t>(Impl::summary_at_line(*this, line).bytes);
}

std::size_t Rope::line_to_utf16(std::size_t line) const {
    return static_cast<std::size_t>(Impl::summary_at_line(*this, line).utf16);
}

TextSummary Rope::summary_at_char(std::size_t c) const {
    return Impl::summary_at(*this, &TextSummary::chars, c);
}

TextSummary Rope::summary_at_byte(std::size_t b) const {
    return Impl::summary_at(*this, &TextSummary::bytes, b);
}

TextSummary Rope::summary_at_utf16(std::size_t u) const {
    return Impl::summary_at(*this, &TextSummary::utf16, u);
}

// ---- reading ----

char32_t Rope::char_at(std::size_t c) const {
    if (c >= len_chars()) {
        return 0;
    }
    TextSummary before;
    const Impl::Leaf* leaf = Impl::find(*this, &TextSummary::chars, c, before);
    std::string_view s = leaf->text;
    std::size_t i = byte_of_char(s, static_cast<std::size_t>(c - before.chars));
    unsigned char lead = ub(s[i]);
    if (lead < 0x80) {
        return lead;
    }
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    char32_t cp = lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        cp = (cp << 6) | (ub(s[i + static_cast<std::size_t>(k)]) & 0x3F);
    }
    return cp;
}

char Rope::byte_at(std::size_t b) const {
    if (b >= len_bytes()) {
        return '\0';
    }
    TextSummary before;
    const Impl::Leaf* leaf = Impl::find(*this, &TextSummary::bytes, b, before);
    return leaf->text[static_cast<std::size_t>(b - before.bytes)];
}

std::string Rope::to_string() const {
    return slice_bytes(0, len_bytes());
}

std::string Rope::slice_bytes(std::size_t byte_start, std::size_t byte_end) const {
    std::string out;
    byte_end = clamp(byte_end, len_bytes());
    if (byte_start >= byte_end) {
        return out;
    }
    out.reserve(byte_end - byte_start);
    for (std::string_view piece : chunks_in_bytes(byte_start, byte_end)) {
        out.append(piece);
    }
    return out;
}

std::string Rope::slice_chars(std::size_t char_start, std::size_t char_end) const {
    char_end = clamp(char_end, len_chars());
    if (char_start >= char_end) {
        return {};
    }
    return slice_bytes(char_to_byte(char_start), char_to_byte(char_end));
}

std::string Rope::line(std::size_t line_idx) const {
    if (line_idx >= len_lines()) {
        return {};
    }
    return slice_bytes(line_to_byte(line_idx), line_to_byte(line_idx + 1));
}

// ---- chunks ----

Rope::Chunks Rope::chunks_in_bytes(std::size_t byte_start, std::size_t byte_end) const {
    ChunkIterator it;
    byte_end = clamp(byte_end, len_bytes());
    if (byte_start >= byte_end) {
        return Chunks{it};
    }
    it.start_ = byte_start;
    it.end_ = byte_end;
    it.done_ = false;
    const Node* n = root_.get();
    std::size_t before = 0;
    std::size_t target = byte_start;
    while (!n->leaf) {
        const auto& kids = Impl::as_inner(n)->kids;
        std::uint32_t i = 0;
        auto last = static_cast<std::uint32_t>(kids.size() - 1);
        for (; i < last && target >= kids[i].sum.bytes; ++i) {
            target -= static_cast<std::size_t>(kids[i].sum.bytes);
            before += static_cast<std::size_t>(kids[i].sum.bytes);
        }
        it.stack_.emplace_back(n, i);
        n = kids[i].node.get();
    }
    it.leaf_ = n;
    it.leaf_start_ = before;
    it.settle();
    return Chunks{it};
}

Rope::Chunks Rope::chunks_in_chars(std::size_t char_start, std::size_t char_end) const {
    char_end = clamp(char_end, len_chars());
    if (char_start >= char_end) {
        return Chunks{};
    }
    return chunks_in_bytes(char_to_byte(char_start), char_to_byte(char_end));
}

void Rope::ChunkIterator::settle() {
    std::string_view s = Impl::as_leaf(leaf_)->text;
    std::size_t from = start_ > leaf_start_ ? start_ - leaf_start_ : 0;
    std::size_t to = std::min(s.size(), end_ - leaf_start_);
    current_ = s.substr(from, to - from);
}

void Rope::ChunkIterator::advance() {
    if (done_) {
        return;
    }
    std::size_t leaf_end = leaf_start_ + Impl::as_leaf(leaf_)->text.size();
    if (leaf_end >= end_) {
        done_ = true;
        current_ = {};
        return;
    }
    while (!stack_.empty()) {
        auto& [node, index] = stack_.back();
        const auto& kids = Impl::as_inner(node)->kids;
        if (index + 1 < kids.size()) {
            ++index;
            const Node* n = kids[index].node.get();
            while (!n->leaf) {
                stack_.emplace_back(n, 0);
                n = Impl::as_inner(n)->kids.front().node.get();
            }
            leaf_ = n;
            leaf_start_ = leaf_end;
            settle();
            return;
        }
        stack_.pop_back();
    }
    done_ = true;
    current_ = {};
}

bool Rope::operator==(const Rope& other) const {
    if (!(total_ == other.total_)) {
        return false;
    }
    auto a = chunks().begin();
    auto b = other.chunks().begin();
    std::string_view pa = a == std::default_sentinel ? std::string_view{} : *a;
    std::string_view pb = b == std::default_sentinel ? std::string_view{} : *b;
    while (!pa.empty() && !pb.empty()) {
        std::size_t k = std::min(pa.size(), pb.size());
        if (pa.substr(0, k) != pb.substr(0, k)) {
            return false;
        }
        pa.remove_prefix(k);
        pb.remove_prefix(k);
        if (pa.empty() && ++a != std::default_sentinel) {
            pa = *a;
        }
        if (pb.empty() && ++b != std::default_sentinel) {
            pb = *b;
        }
    }
    return pa.empty() && pb.empty();
}

bool Rope::operator==(std::string_view text) const {
    if (text.size() != len_bytes()) {
        return false;
    }
    std::size_t at = 0;
    for (std::string_view piece : chunks()) {
        if (text.substr(at, piece.size()) != piece) {
            return false;
        }
        at += piece.size();
    }
    return true;
}

std::string Rope::check_invariants() const {
    std::string problems;
    std::size_t leaf_depth = SIZE_MAX;
    const Impl::Leaf* prev = nullptr;
    Impl::check(*this, root_.get(), total_, true, 0, leaf_depth, prev, problems);
    return problems;
}

} // namespace quillet::text
