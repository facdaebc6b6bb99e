#include "text/rope.h"

#include "util/pages.h"
#include "util/utf8.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>
#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillet::text {

// ============================================================================
// Scanning one chunk
// ============================================================================

namespace {

// Word-at-a-time scanning: eight bytes are loaded as one 64-bit word and
// classified at once. Each mask below has the top bit of a byte set when
// that byte is of the kind named.

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;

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

// How many bytes a mask marks. (std::popcount needs an instruction the
// baseline x86-64 target lacks and becomes a library call; with at most one
// bit per byte, one multiplication adds them up.)
inline int count_marked(std::uint64_t mask) {
    return static_cast<int>(((mask >> 7) * kOnes) >> 56);
}

// Bytes equal to c.
inline std::uint64_t eq_mask(std::uint64_t w, unsigned char c) {
    std::uint64_t x = w ^ (kOnes * c);
    return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// Continuation bytes (10xxxxxx): every other byte starts a character.
inline std::uint64_t cont_mask(std::uint64_t w) {
    return w & kHigh & ~(w << 1);
}

// Lead bytes of four-byte sequences (11110xxx): characters that take two
// UTF-16 units.
inline std::uint64_t lead4_mask(std::uint64_t w) {
    return w & (w << 1) & (w << 2) & (w << 3) & kHigh;
}

// Bytes that may end a line break: ASCII controls below 0x0E (LF, VT, FF,
// CR among them) and the last bytes of NEL (C2 85), LS and PS (E2 80 A8/A9).
inline std::uint64_t break_candidates(std::uint64_t w) {
    std::uint64_t ctrl = ~((w | kHigh) - kOnes * 0x0E) & ~w & kHigh;
    if ((w & kHigh) != 0) {
        ctrl |= eq_mask(w, 0x85) | eq_mask(w, 0xA8) | eq_mask(w, 0xA9);
    }
    return ctrl;
}

inline int char_starts(std::uint64_t w) {
    return 8 - count_marked(cont_mask(w));
}

// Whether a line break is complete at byte i of s: its last byte is s[i].
// A CR at the very end of s counts; CR LF ends at the LF.
inline bool break_ends_at(std::string_view s, std::size_t i) {
    unsigned char b = ub(s[i]);
    switch (b) {
    case '\n':
    case 0x0B:
    case 0x0C:
        return true;
    case '\r':
        return i + 1 >= s.size() || s[i + 1] != '\n';
    case 0x85:
        return i >= 1 && ub(s[i - 1]) == 0xC2;
    case 0xA8:
    case 0xA9:
        return i >= 2 && ub(s[i - 1]) == 0x80 && ub(s[i - 2]) == 0xE2;
    default:
        return false;
    }
}

// Line breaks that end inside the word w = s[i, i + 8): counted with masks,
// since LF, CR LF and lone CRs are common; only NEL, LS and PS candidates
// (rare) are looked at one by one.
inline std::uint64_t word_breaks(std::string_view s, std::size_t i, std::uint64_t w) {
    std::uint64_t count = 0;
    std::uint64_t ctrl = ~((w | kHigh) - kOnes * 0x0E) & ~w & kHigh;
    if (ctrl != 0) {
        std::uint64_t lf = eq_mask(w, '\n');
        std::uint64_t cr = eq_mask(w, '\r');
        std::uint64_t vt_ff = eq_mask(w, 0x0B) | eq_mask(w, 0x0C);
        // A CR ends a line unless an LF follows it; for the last byte of the
        // word, that LF would be the first byte of the next.
        std::uint64_t lf_after = lf >> 8;
        if (i + 8 < s.size() && s[i + 8] == '\n') {
            lf_after |= 0x8000000000000000ULL;
        }
        count +=
            static_cast<std::uint64_t>(count_marked(lf | vt_ff) + count_marked(cr & ~lf_after));
    }
    if ((w & kHigh) != 0) {
        for (std::uint64_t c = eq_mask(w, 0x85) | eq_mask(w, 0xA8) | eq_mask(w, 0xA9); c != 0;
             c &= c - 1) {
            count += break_ends_at(s, i + static_cast<std::size_t>(std::countr_zero(c)) / 8);
        }
    }
    return count;
}

// Which units a scan counts (bytes always).
enum Units : unsigned { kChars = 1, kUtf16 = 2, kBreaks = 4, kAll = 7 };

#if defined(__SSE2__)
// The sum of a vector of byte counters.
inline std::uint64_t sum_bytes(__m128i counts) {
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    return static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}

// scan's counts over s[0, i) for the largest i that leaves at least one byte
// after it (so that a CR's next byte is always at hand), 16 bytes at a time;
// returns i. Per byte: a continuation byte (10xxxxxx, signed below -64) starts
// no character, a four-byte lead (11110xxx and up, signed -16 to -1) starts
// two UTF-16 units, LF, VT and FF end a line, and so does a CR without an LF
// after it. NEL, LS and PS (rare) are looked at one by one.
template <unsigned U> std::size_t scan_blocks(std::string_view s, TextSummary& t) {
    const char* p = s.data();
    const std::size_t n = s.size();
    const __m128i below_lead = _mm_set1_epi8(-64);
    const __m128i below_lead4 = _mm_set1_epi8(-17);
    const __m128i zero = _mm_setzero_si128();
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i vt = _mm_set1_epi8(0x0B);
    const __m128i ff = _mm_set1_epi8(0x0C);
    const __m128i cr = _mm_set1_epi8('\r');
    std::size_t i = 0;
    while (i + 16 < n) {
        // Byte-wise counters (a match is -1, subtracted), summed before
        // they overflow.
        const std::size_t from = i;
        __m128i continuations = zero;
        __m128i wide = zero;
        __m128i breaks = zero;
        for (int round = 0; round < 255 && i + 16 < n; ++round, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            if constexpr ((U & (kChars | kUtf16)) != 0) {
                continuations = _mm_sub_epi8(continuations, _mm_cmpgt_epi8(below_lead, v));
                if constexpr ((U & kUtf16) != 0) {
                    wide = _mm_sub_epi8(wide, _mm_and_si128(_mm_cmpgt_epi8(v, below_lead4),
                                                            _mm_cmplt_epi8(v, zero)));
                }
            }
            if constexpr ((U & kBreaks) != 0) {
                const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
                const __m128i lone_cr =
                    _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(v, cr));
                const __m128i ends =
                    _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), lone_cr),
                                 _mm_or_si128(_mm_cmpeq_epi8(v, vt), _mm_cmpeq_epi8(v, ff)));
                breaks = _mm_sub_epi8(breaks, ends);
                if (_mm_movemask_epi8(v) != 0) {
                    const __m128i candidates = _mm_or_si128(
                        _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0x85))),
                        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xA8))),
                                     _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xA9)))));
                    for (auto c = static_cast<unsigned>(_mm_movemask_epi8(candidates)); c != 0;
                         c &= c - 1) {
                        t.breaks +=
                            break_ends_at(s, i + static_cast<std::size_t>(std::countr_zero(c)));
                    }
                }
            }
        }
        if constexpr ((U & (kChars | kUtf16)) != 0) {
            const std::uint64_t starts =
                static_cast<std::uint64_t>(i - from) - sum_bytes(continuations);
            t.chars += starts;
            if constexpr ((U & kUtf16) != 0) {
                t.utf16 += starts + sum_bytes(wide);
            }
        }
        if constexpr ((U & kBreaks) != 0) {
            t.breaks += sum_bytes(breaks);
        }
    }
    return i;
}
#endif

template <unsigned U> TextSummary scan(std::string_view s) {
    TextSummary t;
    t.bytes = s.size();
    const std::size_t n = s.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    i = scan_blocks<U>(s, t);
#endif
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w = load8(s.data() + i);
        if constexpr ((U & (kChars | kUtf16)) != 0) {
            auto starts = static_cast<std::uint64_t>(char_starts(w));
            t.chars += starts;
            if constexpr ((U & kUtf16) != 0) {
                t.utf16 += starts + static_cast<std::uint64_t>(count_marked(lead4_mask(w)));
            }
        }
        if constexpr ((U & kBreaks) != 0) {
            t.breaks += word_breaks(s, i, w);
        }
    }
    for (; i < n; ++i) {
        unsigned char b = ub(s[i]);
        if ((b & 0xC0) != 0x80) {
            ++t.chars;
            t.utf16 += b >= 0xF0 ? 2 : 1;
        }
        if constexpr ((U & kBreaks) != 0) {
            t.breaks += break_ends_at(s, i);
        }
    }
    return t;
}

// Totals of s[0, off) where s[off] starts a character; a CR just before an
// LF at `off` does not end a line there.
template <unsigned U> TextSummary measure_prefix(std::string_view s, std::size_t off) {
    TextSummary t = scan<U>(s.substr(0, off));
    if constexpr ((U & kBreaks) != 0) {
        if (off > 0 && off < s.size() && s[off - 1] == '\r' && s[off] == '\n') {
            --t.breaks;
        }
    }
    return t;
}

// What a seek inside a chunk counts its target in.
enum class Seek { chars, utf16 };

// Byte offset in s of the character holding unit `target` (counted in
// chars or UTF-16 units), s.size() when s holds fewer. The totals of the
// text before it, in the units U, are added to `acc` in the same pass.
template <Seek F, unsigned U>
std::size_t seek(std::string_view s, std::size_t target, TextSummary& acc) {
    const std::size_t n = s.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w = load8(s.data() + i);
        auto starts = static_cast<std::size_t>(char_starts(w));
        auto wide = static_cast<std::size_t>(count_marked(lead4_mask(w)));
        std::size_t units = F == Seek::chars ? starts : starts + wide;
        if (units > target) {
            break;
        }
        target -= units;
        if constexpr ((U & (kChars | kUtf16)) != 0) {
            acc.chars += starts;
            acc.utf16 += starts + wide;
        }
        if constexpr ((U & kBreaks) != 0) {
            acc.breaks += word_breaks(s, i, w);
        }
    }
    for (; i < n; ++i) {
        unsigned char b = ub(s[i]);
        if ((b & 0xC0) != 0x80) {
            std::size_t width = F == Seek::utf16 && b >= 0xF0 ? 2 : 1;
            if (target < width) {
                break;
            }
            target -= width;
            ++acc.chars;
            acc.utf16 += b >= 0xF0 ? 2 : 1;
        }
        if constexpr ((U & kBreaks) != 0) {
            acc.breaks += break_ends_at(s, i);
        }
    }
    // (Breaks were judged against the whole chunk, so a CR right before an
    // LF at the stopping point was rightly not counted.)
    acc.bytes += i;
    return i;
}

std::size_t byte_of_char(std::string_view s, std::size_t k) {
    TextSummary ignored;
    return seek<Seek::chars, 0>(s, k, ignored);
}

// Byte offset just after the k-th line break of s (k >= 1; s.size() when fewer).
std::size_t byte_after_break(std::string_view s, std::size_t k) {
    const std::size_t n = s.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w = load8(s.data() + i);
        std::uint64_t here = word_breaks(s, i, w);
        if (here < k) {
            k -= here;
            continue;
        }
        for (std::uint64_t c = break_candidates(w); c != 0; c &= c - 1) {
            std::size_t at = i + static_cast<std::size_t>(std::countr_zero(c)) / 8;
            if (break_ends_at(s, at) && --k == 0) {
                return at + 1;
            }
        }
    }
    for (; i < n; ++i) {
        if (break_ends_at(s, i) && --k == 0) {
            return i + 1;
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

// Upper bounds of the tree's proportions: nodes are allocated this large.
constexpr std::size_t kMaxChunkBytes = 512;
constexpr std::size_t kMaxChildren = 16;

} // namespace

TextSummary measure(std::string_view s) {
    return scan<kAll>(s);
}

std::size_t LineCounter::line_of(std::size_t byte_idx) {
    // The line of a byte is the number of breaks before its character; a CR
    // LF pair holding the byte is not one of them, so count up to its CR.
    std::size_t to = std::min(byte_idx, text_.size());
    while (to > 0 && to < text_.size() && is_continuation(text_[to])) {
        --to;
    }
    if (to > 0 && to < text_.size() && text_[to - 1] == '\r' && text_[to] == '\n') {
        --to;
    }
    if (to < counted_to_) {
        counted_to_ = 0;
        breaks_ = 0;
    }
    breaks_ +=
        static_cast<std::size_t>(scan<kBreaks>(text_.substr(counted_to_, to - counted_to_)).breaks);
    counted_to_ = to;
    return breaks_;
}

// ============================================================================
// Tree nodes
// ============================================================================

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

    static LeafSlab* new_slab(std::size_t leaves) {
        auto* slab = new LeafSlab{.bytes = leaves * sizeof(Leaf)};
        if (slab->bytes >= util::kHugePageBytes) {
            if (void* p = util::map_huge_pages(slab->bytes)) {
                slab->memory = p;
                slab->mapped = true;
                return slab;
            }
        }
        slab->memory = ::operator new (slab->bytes, std::align_val_t{alignof(Leaf)});
        return slab;
    }

    static void release_leaf(Leaf* leaf) {
        LeafSlab* slab = leaf->slab;
        if (slab == nullptr) {
            delete leaf;
            return;
        }
        leaf->~Leaf();
        if (--slab->live > 0) {
            return;
        }
        if (slab->mapped) {
            util::unmap_huge_pages(slab->memory, slab->bytes);
        } else {
            ::operator delete (slab->memory, std::align_val_t{alignof(Leaf)});
        }
        delete slab;
    }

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

    static void release(Node* n) {
        if (n->shares.fetch_sub(1, std::memory_order_acq_rel) != 1) {
            return;
        }
        if (n->leaf) {
            release_leaf(as_leaf(n));
        } else {
            delete as_inner(n);
        }
    }

    // ---- building ----

    // Cuts text into chunks of about `fill` bytes (the fill size unless given).
    // With `release`, the pages of `text` already copied are handed back to
    // the system as the chunks fill (the caller owns the text and drops it
    // after): a large text is then not held twice at once.
    static std::vector<Child> make_leaves(const Rope& r, std::string_view text,
                                          std::size_t fill = 0, bool release = false) {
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

    // The leaves a text longer than one chunk is cut into.
    static std::size_t leaf_count(std::string_view text, std::size_t fill) {
        return (text.size() + fill - 1) / fill;
    }

    // make_leaves' cutting, handing each leaf to `take`; gives their number
    // (leaf_count, unless the text ran out first).
    template <class Take>
    static std::size_t cut_leaves(std::string_view text, std::size_t fill, bool release,
                                  Take take) {
        const std::size_t count = leaf_count(text, fill);
        LeafSlab* slab = new_slab(count);
        auto* room = static_cast<Leaf*>(slab->memory);
        std::size_t start = 0;
        std::size_t released = 0;
        std::size_t made = 0;
        for (std::size_t k = 1; k <= count && start < text.size(); ++k) {
            std::string_view rest = text.substr(start);
            std::size_t end = rest.size();
            if (k < count) {
                std::size_t ideal = rest.size() / (count - k + 1);
                end = safe_split(rest, ideal);
            }
            std::string_view piece = rest.substr(0, end);
            ++slab->live;
            take(Child{NodePtr(new (room + (k - 1)) Leaf(piece, slab)), measure(piece)});
            ++made;
            start += end;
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
            // The huge page the last leaf ends in is resident whole; the
            // room past it is never used.
            util::release_pages(room + made,
                                util::huge_pages_length(slab->bytes) - made * sizeof(Leaf));
        }
        return made;
    }

    // The leaves of `text` as make_leaves cuts them, already grouped into
    // parents as group() groups them: a long text never holds the list of
    // all its leaves (40 bytes each, a twelfth of the text) beside the tree.
    static std::vector<Child> make_leaf_parents(const Rope& r, std::string_view text,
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

    // The text handed over is given back to the system this much at a time.
    static constexpr std::size_t kReleaseStep = std::size_t{4} << 20;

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

    // A text read whole (a file opened) is cut into fuller chunks than an
    // insertion: it takes less memory, and only the chunks typed into split.
    static void reset(Rope& r, std::string_view text, bool release = false) {
        std::vector<Child> level =
            make_leaf_parents(r, text, max_leaf(r) - max_leaf(r) / 16, release);
        r.total_ = {};
        for (const Child& c : level) {
            r.total_ += c.sum;
        }
        r.root_ = build_from_level(r, std::move(level));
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
    // chars or utf16), clamped to the end. Only the units in U (and bytes)
    // are filled in.
    template <unsigned U>
    static TextSummary summary_at(const Rope& r, Field field, std::uint64_t target) {
        if (target >= r.total_.*field) {
            return r.total_;
        }
        TextSummary before;
        const Leaf* leaf = find(r, field, target, before);
        std::string_view s = leaf->text;
        std::size_t rem = static_cast<std::size_t>(target - before.*field);
        if (field == &TextSummary::chars) {
            seek<Seek::chars, U>(s, rem, before);
        } else if (field == &TextSummary::utf16) {
            seek<Seek::utf16, U>(s, rem, before);
        } else {
            std::size_t off = clamp(rem, s.size());
            while (off > 0 && off < s.size() && is_continuation(s[off])) {
                --off;
            }
            before += measure_prefix<U>(s, off);
        }
        return before;
    }

    // Totals before the first character of line `line`, clamped to the end.
    // (Only the units in U and bytes are filled in; breaks are `line`.)
    template <unsigned U> static TextSummary summary_at_line(const Rope& r, std::uint64_t line) {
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
        before += measure_prefix<U>(leaf->text, off);
        before.breaks = line;
        return before;
    }

    // ---- editing ----

    static bool underfull(const Rope& r, const Child& c) {
        if (c.node->leaf) {
            return c.sum.bytes < min_leaf(r);
        }
        return as_inner(c.node.get())->kids.size() < min_kids(r);
    }

    // Inserts text before character `at` of the node in `self`; nodes that no
    // longer fit go to `spill`, to be placed right after `self`.
    static void insert_rec(const Rope& r, Child& self, std::uint64_t at, std::string_view text,
                           std::vector<Child>& spill) {
        own(self);
        if (self.node->leaf) {
            ChunkText& s = as_leaf(self.node.get())->text;
            std::size_t off = byte_of_char(s, static_cast<std::size_t>(at));
            if (s.size() + text.size() <= max_leaf(r)) {
                int prev = off > 0 ? ub(s[off - 1]) : -1;
                int next = off < s.size() ? ub(s[off]) : -1;
                self.sum += insertion_delta(prev, text, next);
                s.insert(off, text);
                return;
            }
            std::string_view old = s;
            std::string combined;
            combined.reserve(old.size() + text.size());
            combined.append(old.substr(0, off)).append(text).append(old.substr(off));
            std::vector<Child> pieces = make_leaves(r, combined);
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

    // Moves the children of `from` (an inner node) into the inner node of `self`.
    static void adopt_kids(Child& self, Child from) {
        Kids& to = as_inner(self.node.get())->kids;
        Kids& src = as_inner(from.node.get())->kids;
        to.erase(0, to.size());
        to.insert(0, src.begin(), src.end());
        src.erase(0, src.size());
        self.sum = from.sum;
    }

    // Merges children i and i+1 of an inner node (or evens them out when
    // together they are too large), then mends the seam between them.
    static void merge_kids(const Rope& r, Inner* node, std::size_t i) {
        Child& a = node->kids[i];
        Child& b = node->kids[i + 1];
        own(a);
        own(b);
        if (a.node->leaf) {
            ChunkText& ta = as_leaf(a.node.get())->text;
            ChunkText& tb = as_leaf(b.node.get())->text;
            if (ta.size() + tb.size() <= max_leaf(r)) {
                bool joins_pair =
                    !ta.empty() && ta.back() == '\r' && !tb.empty() && tb.front() == '\n';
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
            fix_kids(r, as_inner(a.node.get()), seam - 1, seam + 1);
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
        if (seam < cut) {
            fix_kids(r, as_inner(a.node.get()), seam - 1, seam + 1);
        } else {
            fix_kids(r, as_inner(b.node.get()), seam - cut - 1, seam - cut + 1);
        }
        a.sum = sum_of(a.node.get());
        b.sum = sum_of(b.node.get());
    }

    // Merges underfull children among kids [lo, hi) with a neighbour until
    // each is full enough or only one child is left. Only the children an
    // edit touched can be underfull, so only they are looked at.
    static void fix_kids(const Rope& r, Inner* node, std::size_t lo, std::size_t hi) {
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

    // Removes characters [a, b) of the node in `self`. Sets `seam` when the
    // removal may have put a CR at the end of one chunk right before an LF at
    // the start of the next.
    static void remove_rec(const Rope& r, Child& self, std::uint64_t a, std::uint64_t b,
                           bool& seam) {
        own(self);
        if (self.node->leaf) {
            ChunkText& s = as_leaf(self.node.get())->text;
            std::string_view view = s;
            std::size_t from = byte_of_char(view, static_cast<std::size_t>(a));
            std::size_t to =
                from + byte_of_char(view.substr(from), static_cast<std::size_t>(b - a));
            int prev = from > 0 ? ub(s[from - 1]) : -1;
            int next = to < s.size() ? ub(s[to]) : -1;
            self.sum -= insertion_delta(prev, view.substr(from, to - from), next);
            bool at_start = from == 0;
            bool at_end = to == s.size();
            s.erase(from, to - from);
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
            // A share, not a move: the old root may be another rope's too.
            Child only = as_inner(root.node.get())->kids.front();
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

    // Returns whether a CR LF pair may now straddle two chunks at `a`.
    static bool remove_raw(Rope& r, std::uint64_t a, std::uint64_t b) {
        Child root = take_root(r);
        bool seam = false;
        remove_rec(r, root, a, b, seam);
        put_root(r, std::move(root), {});
        return seam;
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

Rope::NodeRef::NodeRef(const NodeRef& other) noexcept : node_(other.node_) {
    if (node_ != nullptr) {
        node_->shares.fetch_add(1, std::memory_order_relaxed);
    }
}

Rope::NodeRef::~NodeRef() {
    if (node_ != nullptr) {
        Impl::release(node_);
    }
}

// ============================================================================
// Rope
// ============================================================================

Rope::Rope() : Rope(std::string_view{}, Shape{}) {}

Rope::Rope(std::string_view utf8) : Rope(utf8, Shape{}) {}

Rope::Rope(std::string_view utf8, Shape shape) : shape_(shape) {
    shape_.max_chunk_bytes = std::clamp<std::uint32_t>(shape_.max_chunk_bytes, 16,
                                                       static_cast<std::uint32_t>(kMaxChunkBytes));
    shape_.max_children =
        std::clamp<std::uint32_t>(shape_.max_children, 4, static_cast<std::uint32_t>(kMaxChildren));
    if (util::is_valid_utf8(utf8)) {
        Impl::reset(*this, utf8);
    } else {
        Impl::reset(*this, util::to_utf8_lossy(utf8));
    }
}

Rope Rope::from_valid_utf8(std::string utf8) {
    // Below this the allocator may have served the text from its heap, where
    // pages handed back would fault in again for the next allocation; a
    // smaller text held twice for a moment costs less.
    constexpr std::size_t kReleaseFrom = std::size_t{32} << 20;
    Rope rope;
    Impl::reset(rope, utf8, utf8.size() >= kReleaseFrom);
    return rope;
}

Rope::Rope(const Rope& other) = default;

Rope& Rope::operator=(const Rope& other) {
    if (this != &other) {
        root_ = other.root_;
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
    if (Impl::remove_raw(*this, a, b)) {
        Impl::mend_seam(*this, a);
    }
}

void Rope::replace(std::size_t char_start, std::size_t char_end, std::string_view utf8) {
    remove(char_start, char_end);
    insert(char_start, utf8);
}

// ---- conversions ----

std::size_t Rope::char_to_byte(std::size_t c) const {
    return static_cast<std::size_t>(Impl::summary_at<0>(*this, &TextSummary::chars, c).bytes);
}

std::size_t Rope::char_to_utf16(std::size_t c) const {
    return static_cast<std::size_t>(Impl::summary_at<kUtf16>(*this, &TextSummary::chars, c).utf16);
}

std::size_t Rope::char_to_line(std::size_t c) const {
    return static_cast<std::size_t>(
        Impl::summary_at<kBreaks>(*this, &TextSummary::chars, c).breaks);
}

std::size_t Rope::byte_to_char(std::size_t b) const {
    return static_cast<std::size_t>(Impl::summary_at<kChars>(*this, &TextSummary::bytes, b).chars);
}

std::size_t Rope::utf16_to_char(std::size_t u) const {
    return static_cast<std::size_t>(Impl::summary_at<kChars>(*this, &TextSummary::utf16, u).chars);
}

std::size_t Rope::byte_to_utf16(std::size_t b) const {
    return static_cast<std::size_t>(Impl::summary_at<kUtf16>(*this, &TextSummary::bytes, b).utf16);
}

std::size_t Rope::utf16_to_byte(std::size_t u) const {
    return static_cast<std::size_t>(Impl::summary_at<0>(*this, &TextSummary::utf16, u).bytes);
}

std::size_t Rope::byte_to_line(std::size_t b) const {
    return static_cast<std::size_t>(
        Impl::summary_at<kBreaks>(*this, &TextSummary::bytes, b).breaks);
}

std::size_t Rope::utf16_to_line(std::size_t u) const {
    return static_cast<std::size_t>(
        Impl::summary_at<kBreaks>(*this, &TextSummary::utf16, u).breaks);
}

std::size_t Rope::line_to_char(std::size_t line) const {
    return static_cast<std::size_t>(Impl::summary_at_line<kChars>(*this, line).chars);
}

std::size_t Rope::line_to_byte(std::size_t line) const {
    return static_cast<std::size_t>(Impl::summary_at_line<0>(*this, line).bytes);
}

std::size_t Rope::line_to_utf16(std::size_t line) const {
    return static_cast<std::size_t>(Impl::summary_at_line<kUtf16>(*this, line).utf16);
}

TextSummary Rope::summary_at_byte(std::size_t b) const {
    return Impl::summary_at<kAll>(*this, &TextSummary::bytes, b);
}

TextSummary Rope::summary_at_utf16(std::size_t u) const {
    return Impl::summary_at<kAll>(*this, &TextSummary::utf16, u);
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
    // A long note copied out whole (a save, a recovery write) would fault
    // its buffer in 4 KiB pages, which costs many times the copy.
    if (byte_end - byte_start >= 2 * util::kHugePageBytes) {
        util::prefer_huge_pages(out.data(), out.capacity());
    }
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
