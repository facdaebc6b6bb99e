// Rope: the editable text buffer of an open document.
//
// UTF-8 text in a balanced tree of chunks. Every node knows the totals of its
// subtree in four units: bytes, characters (Unicode scalar values), UTF-16
// code units and line breaks. Edits, slices and every conversion between the
// units cost O(log n) plus the size of the text moved.
//
// A copy shares the whole tree and costs O(1): an edit first copies the nodes
// on its path that another rope shares. So a copy taken under a lock can be
// read on another thread while the original is edited (the sharing counts
// are atomic; each rope itself is used by one thread at a time).
//
// Line breaks: LF, CR LF (one break), CR, VT, FF, NEL (U+0085), LS (U+2028)
// and PS (U+2029). A text ending with a break has a final empty line, so a
// rope always has breaks + 1 lines. A break belongs to the line it ends.
//
// A chunk boundary never falls inside a UTF-8 sequence nor between the CR and
// the LF of a pair, so per-chunk totals always add up to the right count.
//
// Positions past the end are clamped to the end; nothing here fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillet::text {

// The totals of a stretch of text.
struct TextSummary {
    std::uint64_t bytes = 0;
    std::uint64_t chars = 0;  // Unicode scalar values
    std::uint64_t utf16 = 0;  // UTF-16 code units: chars plus one per character above U+FFFF
    std::uint64_t breaks = 0; // line breaks

    TextSummary& operator+=(const TextSummary& o) {
        bytes += o.bytes;
        chars += o.chars;
        utf16 += o.utf16;
        breaks += o.breaks;
        return *this;
    }
    TextSummary& operator-=(const TextSummary& o) {
        bytes -= o.bytes;
        chars -= o.chars;
        utf16 -= o.utf16;
        breaks -= o.breaks;
        return *this;
    }
    bool operator==(const TextSummary&) const = default;
};

// Totals of a UTF-8 string on its own (a CR at its very end counts as a break).
TextSummary measure(std::string_view utf8);
// measure(utf8).utf16 alone, the other totals left uncounted.
std::uint64_t utf16_units(std::string_view utf8);

// The line of byte offsets in one text, counted as Rope::byte_to_line counts
// them over a rope holding that text. Offsets asked for in ascending order
// cost one pass over the text in all; an offset behind the last one asked
// for starts the count again from the text's start.
class LineCounter {
public:
    explicit LineCounter(std::string_view utf8) : text_(utf8) {}

    // The line holding byte `byte_idx` (len gives the last line).
    std::size_t line_of(std::size_t byte_idx);

private:
    std::string_view text_;
    std::size_t counted_to_ = 0; // a character start, never the LF of a CR LF
    std::size_t breaks_ = 0;     // line breaks in [0, counted_to_)
};

class Rope {
public:
    // Tree proportions. The defaults suit real documents; tests use tiny
    // shapes so that every edit crosses chunk and node boundaries.
    struct Shape {
        std::uint32_t max_chunk_bytes = 512; // 16 to 512
        std::uint32_t max_children = 16;     // 4 to 16
    };

    Rope();
    // `utf8` should be valid UTF-8; ill-formed parts become U+FFFD.
    explicit Rope(std::string_view utf8);
    Rope(std::string_view utf8, Shape shape);
    // A rope taking over a text known to be well-formed UTF-8 (not checked),
    // whose memory it gives back as it copies it: opening a large file holds
    // its text about once, not twice.
    static Rope from_valid_utf8(std::string utf8);
    Rope(const Rope& other);
    Rope& operator=(const Rope& other);
    Rope(Rope&& other) noexcept;
    Rope& operator=(Rope&& other) noexcept;
    ~Rope();

    // ---- sizes ----
    std::size_t len_bytes() const { return static_cast<std::size_t>(total_.bytes); }
    std::size_t len_chars() const { return static_cast<std::size_t>(total_.chars); }
    std::size_t len_utf16() const { return static_cast<std::size_t>(total_.utf16); }
    std::size_t len_breaks() const { return static_cast<std::size_t>(total_.breaks); }
    std::size_t len_lines() const { return len_breaks() + 1; }
    bool empty() const { return total_.bytes == 0; }
    const TextSummary& summary() const { return total_; }

    // ---- edits (character indices) ----
    // Inserts `utf8` before character `char_idx` (ill-formed parts become U+FFFD).
    void insert(std::size_t char_idx, std::string_view utf8);
    // Removes the characters [char_start, char_end).
    void remove(std::size_t char_start, std::size_t char_end);
    // remove(char_start, char_end) then insert(char_start, utf8).
    void replace(std::size_t char_start, std::size_t char_end, std::string_view utf8);

    // ---- conversions ----
    // From a character index (0 ..= len_chars()).
    std::size_t char_to_byte(std::size_t char_idx) const;
    std::size_t char_to_utf16(std::size_t char_idx) const;
    // The line holding the character; len_chars() gives the last line.
    std::size_t char_to_line(std::size_t char_idx) const;

    // The character holding byte `byte_idx` (a byte inside a multi-byte
    // character gives that character); len_bytes() gives len_chars().
    std::size_t byte_to_char(std::size_t byte_idx) const;
    // The character holding UTF-16 offset `utf16_idx` (an offset between the
    // halves of a surrogate pair gives that pair's character).
    std::size_t utf16_to_char(std::size_t utf16_idx) const;
    std::size_t byte_to_utf16(std::size_t byte_idx) const;
    std::size_t utf16_to_byte(std::size_t utf16_idx) const;
    std::size_t byte_to_line(std::size_t byte_idx) const;
    std::size_t utf16_to_line(std::size_t utf16_idx) const;

    // The first character (byte, UTF-16 offset) of line `line_idx`; lines at
    // or past len_lines() give the end of the text.
    std::size_t line_to_char(std::size_t line_idx) const;
    std::size_t line_to_byte(std::size_t line_idx) const;
    std::size_t line_to_utf16(std::size_t line_idx) const;

    // Totals of the text before the character holding a byte or a UTF-16
    // offset (all four units at once).
    TextSummary summary_at_byte(std::size_t byte_idx) const;
    TextSummary summary_at_utf16(std::size_t utf16_idx) const;

    // ---- reading ----
    // The character at `char_idx` (U+0000 past the end).
    char32_t char_at(std::size_t char_idx) const;
    // The byte at `byte_idx` ('\0' past the end).
    char byte_at(std::size_t byte_idx) const;

    std::string to_string() const;
    // Copies of a range, built chunk by chunk in one pass.
    std::string slice_bytes(std::size_t byte_start, std::size_t byte_end) const;
    std::string slice_chars(std::size_t char_start, std::size_t char_end) const;
    // Line `line_idx` including its break (empty past the end).
    std::string line(std::size_t line_idx) const;

    // ---- chunks ----
    struct Node;

    // Forward iteration over the text of a byte range, one string_view per
    // chunk (clipped to the range). Invalidated by any edit of the rope.
    class ChunkIterator {
    public:
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;

        ChunkIterator() = default;
        std::string_view operator*() const { return current_; }
        ChunkIterator& operator++() {
            advance();
            return *this;
        }
        void operator++(int) { advance(); }
        bool operator==(std::default_sentinel_t) const { return done_; }

    private:
        friend class Rope;
        void advance();
        void settle(); // clip the current chunk to the range

        std::vector<std::pair<const Node*, std::uint32_t>> stack_; // inner nodes and child index
        const Node* leaf_ = nullptr;
        std::size_t leaf_start_ = 0; // byte offset of leaf_ in the rope
        std::size_t start_ = 0;
        std::size_t end_ = 0;
        std::string_view current_;
        bool done_ = true;
    };

    struct Chunks {
        ChunkIterator first;
        ChunkIterator begin() const { return first; }
        std::default_sentinel_t end() const { return {}; }
    };

    Chunks chunks() const { return chunks_in_bytes(0, len_bytes()); }
    Chunks chunks_in_bytes(std::size_t byte_start, std::size_t byte_end) const;
    Chunks chunks_in_chars(std::size_t char_start, std::size_t char_end) const;

    bool operator==(const Rope& other) const;
    bool operator==(std::string_view text) const;

    // Checks every structural rule (sizes, totals, chunk boundaries, balance).
    // Returns an empty string when all hold, else a description. For tests.
    std::string check_invariants() const;

private:
    struct Impl;
    friend struct Impl;

    // A counted share of a node; the last share frees it.
    class NodeRef {
    public:
        NodeRef() = default;
        explicit NodeRef(Node* node) : node_(node) {}
        NodeRef(const NodeRef& other) noexcept;
        NodeRef(NodeRef&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
        NodeRef& operator=(const NodeRef& other) noexcept { return *this = NodeRef(other); }
        NodeRef& operator=(NodeRef&& other) noexcept {
            NodeRef old(std::move(*this));
            node_ = std::exchange(other.node_, nullptr);
            return *this;
        }
        ~NodeRef();

        Node* get() const { return node_; }
        Node* operator->() const { return node_; }

    private:
        Node* node_ = nullptr;
    };

    NodeRef root_;
    TextSummary total_;
    Shape shape_;
};

} // namespace quillet::text
