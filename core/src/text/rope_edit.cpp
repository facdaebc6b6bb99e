// Insertions and removals: the B-tree edits, which split full nodes, merge
// underfull ones and keep every CR LF pair inside one chunk.
#include "text/rope_tree.h"
#include "text/scan.h"
#include "util/utf8.h"

#include <algorithm>
#include <iterator>

namespace quillet::text {

// Edits walk down from the root and settle node sizes on the way back up. An insertion passes
// nodes that no longer fit to its caller through spill, while a removal has fix_kids merge the
// children it left underfull. Nodes on the edited path go through own first, so other ropes
// sharing them keep the old text. The raw operations take the root out of the rope, and put_root
// must put it back. A CR LF pair they leave split over two chunks is repaired afterwards by
// mend_seam, called from the public insert and remove.
bool Rope::Impl::underfull(const Rope& r, const Child& c) {
    if (c.node->leaf) {
        return c.sum.bytes < min_leaf(r);
    }
    return as_inner(c.node.get())->kids.size() < min_kids(r);
}

void Rope::Impl::insert_rec(const Rope& r, Child& self, std::uint64_t at, std::string_view text,
                            std::vector<Child>& spill) {
    own(self);
    if (self.node->leaf) {
        ChunkText& s = as_leaf(self.node.get())->text;
        std::size_t off = byte_of_char(s, static_cast<std::size_t>(at));
        if (s.size() + text.size() <= max_leaf(r)) {
            int prev = off > 0 ? ub(s[off - 1]) : -1;
            int next = off < s.size() ? ub(s[off]) : -1;
            // The delta depends on the bytes now at off, so it is taken before the text moves. An
            // LF put between a CR and an 'a' adds 1 break for itself and loses the CR's own, a
            // change of 0.
            self.sum += insertion_delta(prev, text, next);
            s.insert(off, text);
            return;
        }
        std::string_view old = s;
        std::string combined;
        combined.reserve(old.size() + text.size());
        combined.append(old.substr(0, off)).append(text).append(old.substr(off));
        std::vector<Child> pieces = make_leaves(r, combined);
        // old points into this leaf, so combined has to be complete before the leaf is replaced
        // here.
        self = std::move(pieces.front());
        for (std::size_t k = 1; k < pieces.size(); ++k) {
            spill.push_back(std::move(pieces[k]));
        }
        return;
    }
    Kids& kids = as_inner(self.node.get())->kids;
    // The text joins the chunk holding the character before it, so it
    // never goes between a CR and an LF that follows in the next chunk.
    std::size_t i = 0;
    std::size_t last = kids.size() - 1;
    if (at > 0) {
        // The comparison is strict: with children of 5 and 4 characters, at 5 stays in the first,
        // at its end, and at 6 becomes 1 in the second.
        for (; i < last && at > kids[i].sum.chars; ++i) {
            at -= kids[i].sum.chars;
        }
    }
    TextSummary old = kids[i].sum;
    std::vector<Child> child_spill;
    insert_rec(r, kids[i], at, text, child_spill);
    self.sum -= old;
    self.sum += kids[i].sum;
    if (child_spill.empty()) {
        return;
    }
    for (const Child& c : child_spill) {
        self.sum += c.sum;
    }
    if (kids.size() + child_spill.size() <= max_kids(r)) {
        kids.insert(i + 1, child_spill.data(), child_spill.data() + child_spill.size());
        return;
    }
    // Too many children: regroup them all; this node keeps the first group.
    std::vector<Child> all = kids.take_all();
    all.insert(all.begin() + static_cast<std::ptrdiff_t>(i) + 1,
               std::make_move_iterator(child_spill.begin()),
               std::make_move_iterator(child_spill.end()));
    std::vector<Child> groups = group(r, std::move(all));
    adopt_kids(self, std::move(groups.front()));
    for (std::size_t k = 1; k < groups.size(); ++k) {
        spill.push_back(std::move(groups[k]));
    }
}

void Rope::Impl::adopt_kids(Child& self, Child from) {
    Kids& to = as_inner(self.node.get())->kids;
    Kids& src = as_inner(from.node.get())->kids;
    to.erase(0, to.size());
    to.insert(0, src.begin(), src.end());
    src.erase(0, src.size());
    self.sum = from.sum;
}

void Rope::Impl::merge_kids(const Rope& r, Inner* node, std::size_t i) {
    Child& a = node->kids[i];
    Child& b = node->kids[i + 1];
    own(a);
    own(b);
    if (a.node->leaf) {
        ChunkText& ta = as_leaf(a.node.get())->text;
        ChunkText& tb = as_leaf(b.node.get())->text;
        if (ta.size() + tb.size() <= max_leaf(r)) {
            // Taken before the append changes ta.back(). "a\r" and "\nb" count 1 break each, but
            // the joined text has only 1, so one comes off the sum of 2.
            bool joins_pair = !ta.empty() && ta.back() == '\r' && !tb.empty() && tb.front() == '\n';
            ta.append(tb);
            a.sum += b.sum;
            if (joins_pair) {
                --a.sum.breaks;
            }
            node->kids.erase(i + 1);
            return;
        }
        std::string combined{std::string_view(ta)};
        combined.append(std::string_view(tb));
        // Chunks of 100 and 500 bytes exceed a limit of 512, so they are cut near byte 300;
        // safe_split keeps the cut out of a character and out of a CR LF pair.
        std::size_t cut = safe_split(combined, combined.size() / 2);
        ta.assign(std::string_view(combined).substr(0, cut));
        tb.assign(std::string_view(combined).substr(cut));
        a.sum = measure(ta);
        b.sum = measure(tb);
        return;
    }
    Kids& ka = as_inner(a.node.get())->kids;
    Kids& kb = as_inner(b.node.get())->kids;
    std::size_t seam = ka.size(); // ka[seam - 1] | kb[0]
    std::size_t total = ka.size() + kb.size();
    if (total <= max_kids(r)) {
        ka.insert(ka.size(), kb.begin(), kb.end());
        kb.erase(0, kb.size());
        // A node with a single child cannot mend that child, having no neighbour to merge it with.
        // Here it gains one, so the children on both sides of the seam are checked.
        fix_kids(r, as_inner(a.node.get()), seam - 1, seam + 1);
        // Mending may have joined a CR with its LF, so adding the two old sums could count one
        // break too many.
        a.sum = sum_of(a.node.get());
        node->kids.erase(i + 1);
        return;
    }
    // Even out, keeping the seam inside one of the two nodes.
    std::size_t cut = total / 2;
    if (cut == seam) {
        cut = seam + 1 <= total - min_kids(r) ? seam + 1 : seam - 1;
    }
    std::vector<Child> all = ka.take_all();
    std::vector<Child> rest = kb.take_all();
    all.insert(all.end(), std::make_move_iterator(rest.begin()),
               std::make_move_iterator(rest.end()));
    ka.insert(0, all.data(), all.data() + cut);
    kb.insert(0, all.data() + cut, all.data() + all.size());
    // With 5 and 14 children the cut is 9, and the old seam lies between 4 and 5 in a. With 14 and
    // 5 the cut is again 9, and the seam lies between 4 and 5 in b.
    if (seam < cut) {
        fix_kids(r, as_inner(a.node.get()), seam - 1, seam + 1);
    } else {
        fix_kids(r, as_inner(b.node.get()), seam - cut - 1, seam - cut + 1);
    }
    a.sum = sum_of(a.node.get());
    b.sum = sum_of(b.node.get());
}

void Rope::Impl::fix_kids(const Rope& r, Inner* node, std::size_t lo, std::size_t hi) {
    std::size_t i = lo;
    while (i < hi && i < node->kids.size() && node->kids.size() > 1) {
        if (!underfull(r, node->kids[i])) {
            ++i;
            continue;
        }
        std::size_t left = i + 1 < node->kids.size() ? i : i - 1;
        std::size_t count = node->kids.size();
        merge_kids(r, node, left);
        if (node->kids.size() < count && hi > left + 1) {
            --hi; // the children after the merged pair moved down by one
        }
        // Look at the merged child again: merging two small ones may
        // still leave it small.
        i = left;
        hi = std::max(hi, left + 1);
    }
}

void Rope::Impl::remove_rec(const Rope& r, Child& self, std::uint64_t a, std::uint64_t b,
                            bool& seam) {
    own(self);
    if (self.node->leaf) {
        ChunkText& s = as_leaf(self.node.get())->text;
        std::string_view view = s;
        std::size_t from = byte_of_char(view, static_cast<std::size_t>(a));
        std::size_t to = from + byte_of_char(view.substr(from), static_cast<std::size_t>(b - a));
        int prev = from > 0 ? ub(s[from - 1]) : -1;
        int next = to < s.size() ? ub(s[to]) : -1;
        // Taking text out undoes what inserting it between prev and next would add, and view must
        // be read before the erase. Removing the x of "\rx\n" takes off 1 break, from 2 to 1.
        self.sum -= insertion_delta(prev, view.substr(from, to - from), next);
        bool at_start = from == 0;
        bool at_end = to == s.size();
        s.erase(from, to - from);
        // Only an edge exposed by the removal can form a new pair. The neighbouring chunk is out
        // of reach here, so the flag leaves the check to the caller.
        if ((at_start && !s.empty() && s.front() == '\n') ||
            (at_end && !s.empty() && s.back() == '\r')) {
            seam = true;
        }
        return;
    }
    Kids& kids = as_inner(self.node.get())->kids;
    std::size_t i = 0;
    std::uint64_t start = 0;
    bool changed = false;
    std::size_t first = 0; // the first child the removal touched
    // start, a and b count characters as they were before the removal. With children of 4
    // characters and [2, 9), the first loses [2, 4), the second is dropped whole and the third
    // loses [0, 1); i ends at 2.
    while (i < kids.size()) {
        std::uint64_t len = kids[i].sum.chars;
        std::uint64_t end = start + len;
        if (start >= b) {
            break;
        }
        if (end <= a) {
            start = end;
            ++i;
            continue;
        }
        if (!changed) {
            first = i;
        }
        changed = true;
        if (a <= start && end <= b) {
            self.sum -= kids[i].sum;
            // i stays put, as the next child has moved into this slot.
            kids.erase(i);
            seam = true;
            start = end;
            continue;
        }
        TextSummary old = kids[i].sum;
        remove_rec(r, kids[i], std::max(a, start) - start, std::min(b, end) - start, seam);
        self.sum -= old;
        self.sum += kids[i].sum;
        start = end;
        ++i;
    }
    if (changed) {
        // Merging chunks may join a CR and an LF that the removal brought
        // together, so the totals are summed again afterwards.
        // The children the removal cut into but left standing now sit
        // at [first, i): at most two.
        fix_kids(r, as_inner(self.node.get()), first, i);
        self.sum = sum_of(self.node.get());
    }
}

void Rope::Impl::put_root(Rope& r, Child root, std::vector<Child> spill) {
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
        // A share, not a move: the old root may be another rope's too.
        Child only = as_inner(root.node.get())->kids.front();
        // only keeps the child alive while the assignment lets go of the old root, which may be
        // freed by it.
        root = std::move(only);
    }
    if (!root.node->leaf && as_inner(root.node.get())->kids.empty()) {
        root = Child{new_leaf({}), {}};
    }
    r.root_ = std::move(root.node);
    r.total_ = root.sum;
}

void Rope::Impl::insert_raw(Rope& r, std::uint64_t at, std::string_view text) {
    // Moving the root out adds no share, so own copies it only if something else holds it too. The
    // rope's tree must not be read until put_root.
    Child root = take_root(r);
    std::vector<Child> spill;
    insert_rec(r, root, at, text, spill);
    put_root(r, std::move(root), std::move(spill));
}

bool Rope::Impl::remove_raw(Rope& r, std::uint64_t a, std::uint64_t b) {
    Child root = take_root(r);
    bool seam = false;
    remove_rec(r, root, a, b, seam);
    put_root(r, std::move(root), {});
    return seam;
}

void Rope::Impl::mend_seam(Rope& r, std::uint64_t at) {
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
    // insert_rec puts text in the chunk of the character before it, here the CR, so taking the LF
    // out and inserting it at the same index moves it over. The returned flag can be dropped, as
    // the CR gets its LF straight back.
    remove_raw(r, at, at + 1);
    insert_raw(r, at, "\n");
}

void Rope::insert(std::size_t char_idx, std::string_view utf8) {
    if (utf8.empty()) {
        return;
    }
    if (!util::is_valid_utf8(utf8)) {
        std::string fixed = util::to_utf8_lossy(utf8);
        insert(char_idx, fixed);
        return;
    }
    std::uint64_t at = std::min(char_idx, len_chars());
    Impl::insert_raw(*this, at, utf8);
    // A leading LF lands in the same chunk as a CR before it, but a final CR may end its chunk
    // while the LF starts the next. After inserting "x\r" at 5, that LF would be character 7.
    if (utf8.back() == '\r') {
        Impl::mend_seam(*this, at + measure(utf8).chars);
    }
}

void Rope::remove(std::size_t char_start, std::size_t char_end) {
    std::uint64_t b = std::min(char_end, len_chars());
    // Clamping to b turns a reversed range into an empty one: in a text of 10 characters, (8, 3)
    // becomes [3, 3) and removes nothing.
    std::uint64_t a = std::min(char_start, b);
    if (a == b) {
        return;
    }
    if (a == 0 && b == total_.chars) {
        root_ = Impl::new_leaf({});
        total_ = {};
        return;
    }
    if (Impl::remove_raw(*this, a, b)) {
        Impl::mend_seam(*this, a);
    }
}

void Rope::replace(std::size_t char_start, std::size_t char_end, std::string_view utf8) {
    remove(char_start, char_end);
    insert(char_start, utf8);
}

} // namespace quillet::text
