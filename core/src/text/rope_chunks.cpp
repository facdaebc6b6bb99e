// Reading a rope's text by ranges: slices, chunk iteration and comparisons,
// chunk by chunk.
#include "text/rope_tree.h"
#include "util/pages.h"

#include <algorithm>

namespace quillet::text {

// Reads ranges of the text as views into the leaves, so only the slices copy bytes. A range is
// clamped and turned into bytes, one descent finds the leaf holding its start, and the iterator
// then steps from leaf to leaf with a stack of inner nodes. Slices and both comparisons are built
// on that iteration.
std::string Rope::to_string() const {
    return slice_bytes(0, len_bytes());
}

std::string Rope::slice_bytes(std::size_t byte_start, std::size_t byte_end) const {
    std::string out;
    byte_end = std::min(byte_end, len_bytes());
    if (byte_start >= byte_end) {
        return out;
    }
    out.reserve(byte_end - byte_start);
    // A long note copied out whole (a save, a recovery write) would fault
    // its buffer in 4 KiB pages, which costs many times the copy.
    if (byte_end - byte_start >= 2 * util::kHugePageBytes) {
        // This comes after the reserve, so the buffer no longer moves, and before the appends
        // touch its pages.
        util::prefer_huge_pages(out.data(), out.capacity());
    }
    for (std::string_view piece : chunks_in_bytes(byte_start, byte_end)) {
        out.append(piece);
    }
    return out;
}

std::string Rope::slice_chars(std::size_t char_start, std::size_t char_end) const {
    char_end = std::min(char_end, len_chars());
    if (char_start >= char_end) {
        return {};
    }
    return slice_bytes(char_to_byte(char_start), char_to_byte(char_end));
}

std::string Rope::line(std::size_t line_idx) const {
    if (line_idx >= len_lines()) {
        return {};
    }
    // For the last line, line_idx + 1 is past the last break, which line_to_byte turns into the
    // end of the text.
    return slice_bytes(line_to_byte(line_idx), line_to_byte(line_idx + 1));
}

// ---- chunks ----

Rope::Chunks Rope::chunks_in_bytes(std::size_t byte_start, std::size_t byte_end) const {
    ChunkIterator it;
    byte_end = std::min(byte_end, len_bytes());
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
        // A start exactly at a child's end belongs to the next child: with children of 10 and 8
        // bytes, byte 10 takes the second with target 0. The last child needs no test, since
        // byte_start is below the length.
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
    char_end = std::min(char_end, len_chars());
    if (char_start >= char_end) {
        return Chunks{};
    }
    return chunks_in_bytes(char_to_byte(char_start), char_to_byte(char_end));
}

void Rope::ChunkIterator::settle() {
    std::string_view s = Impl::as_leaf(leaf_)->text;
    // Only the range's first leaf can begin before start_. A leaf of 50 bytes at offset 100 under
    // the range [120, 130) gives from = 20 and to = 30.
    std::size_t from = start_ > leaf_start_ ? start_ - leaf_start_ : 0;
    std::size_t to = std::min(s.size(), end_ - leaf_start_);
    current_ = s.substr(from, to - from);
}

void Rope::ChunkIterator::advance() {
    if (done_) {
        return;
    }
    std::size_t leaf_end = leaf_start_ + Impl::as_leaf(leaf_)->text.size();
    // Stopping before the step keeps settle() from ever seeing a leaf that starts at or past end_,
    // where its subtraction would wrap.
    if (leaf_end >= end_) {
        done_ = true;
        current_ = {};
        return;
    }
    while (!stack_.empty()) {
        auto& [node, index] = stack_.back();
        const auto& kids = Impl::as_inner(node)->kids;
        if (index + 1 < kids.size()) {
            // `index` refers into stack_, so it is moved on before the pushes below, which may
            // reallocate the stack.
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
    // The totals are known without reading text, so most unequal ropes are told apart here.
    if (!(total_ == other.total_)) {
        return false;
    }
    auto a = chunks().begin();
    auto b = other.chunks().begin();
    std::string_view pa = a == std::default_sentinel ? std::string_view{} : *a;
    std::string_view pb = b == std::default_sentinel ? std::string_view{} : *b;
    while (!pa.empty() && !pb.empty()) {
        // Equal texts may be cut into chunks differently, so only the shorter piece's length is
        // compared. With pieces of 5 and 8 bytes, the first rope moves to its next chunk while the
        // second keeps its last 3 bytes.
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
        // The equal lengths checked above keep `at` within `text` and leave no tail uncompared.
        if (text.substr(at, piece.size()) != piece) {
            return false;
        }
        at += piece.size();
    }
    return true;
}

} // namespace quillet::text
