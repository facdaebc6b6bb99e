#include "blocks/lists.h"

#include "markdown/parser.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace quillet::blocks::lists {

namespace {

bool is_blank_text(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Whether a line with nothing but blanks stands inside the text (after its
// first line and before its last line break).
bool has_blank_line(std::string_view text) {
    std::size_t line = text.find_first_of("\r\n");
    while (line != std::string_view::npos) {
        std::size_t next = line + 1;
        if (text[line] == '\r' && next < text.size() && text[next] == '\n') {
            ++next;
        }
        const std::size_t end = text.find_first_of("\r\n", next);
        if (end == std::string_view::npos) {
            return false;
        }
        if (is_blank_text(text.substr(next, end - next))) {
            return true;
        }
        line = end;
    }
    return false;
}

// A block's list mark (BlockList::list_mark), 0 while unread.
constexpr std::uint8_t kRead = 1;
// The block is a list item going on with the list of the block before it.
constexpr std::uint8_t kJoins = 2;
// It makes its list loose: a blank line stands between it and the item
// before, or between two of its own blocks.
constexpr std::uint8_t kLoose = 4;

// Scans of the kept marks, eight at a time: a list of a hundred thousand
// items is walked to its ends after every key.
constexpr std::uint64_t kEveryByte = 0x0101'0101'0101'0101;
constexpr std::uint8_t kSureJoin = kRead | kJoins;

std::uint64_t eight_at(const std::uint8_t* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        word = std::byteswap(word);
    }
    return word;
}

// The first index from `at` on whose mark is not a read join (one unread,
// or the start of a list, or none at all: marks.size()).
std::size_t next_unsure(std::span<const std::uint8_t> marks, std::size_t at) {
    for (; at + 8 <= marks.size(); at += 8) {
        if (const std::uint64_t miss = ~eight_at(&marks[at]) & (kSureJoin * kEveryByte)) {
            return at + static_cast<std::size_t>(std::countr_zero(miss)) / 8;
        }
    }
    while (at < marks.size() && (marks[at] & kSureJoin) == kSureJoin) {
        ++at;
    }
    return at;
}

// The last index up to `at` whose mark is not a read join (block 0's never is).
std::size_t last_unsure(std::span<const std::uint8_t> marks, std::size_t at) {
    for (; at >= 8; at -= 8) {
        if (const std::uint64_t miss = ~eight_at(&marks[at - 7]) & (kSureJoin * kEveryByte)) {
            return at - 7 + static_cast<std::size_t>(63 - std::countl_zero(miss)) / 8;
        }
    }
    while (at > 0 && (marks[at] & kSureJoin) == kSureJoin) {
        --at;
    }
    return at;
}

bool any_loose(std::span<const std::uint8_t> marks) {
    std::size_t at = 0;
    for (; at + 8 <= marks.size(); at += 8) {
        if ((eight_at(&marks[at]) & (kLoose * kEveryByte)) != 0) {
            return true;
        }
    }
    return std::ranges::any_of(marks.subspan(at), [](std::uint8_t m) { return (m & kLoose) != 0; });
}

class Reader {
public:
    Reader(const text::Rope& rope, const BlockList& blocks, const ParseOptions& options)
        : rope_(rope), blocks_(blocks), options_(options.markdown()) {
        options_.blocks_only = true;
    }

    bool is_item(std::size_t i) const { return blocks_.kind(i).is<BlockKind::ListItem>(); }

    // The mark of block i, read once and kept in the block list until
    // block i, the block before it or the text between them changes.
    std::uint8_t mark(std::size_t i) const {
        std::uint8_t m = blocks_.list_mark(i);
        if (m == 0) {
            const bool joins = continues(i);
            const bool loose = (joins && blank_before(i)) || (is_item(i) && loose_inside(i));
            m = static_cast<std::uint8_t>(kRead | (joins ? kJoins : 0) | (loose ? kLoose : 0));
            blocks_.set_list_mark(i, m);
        }
        return m;
    }

    // The kind of item i's marker ('-', '*', '+', '.' or ')'): another list
    // starts with another bullet, or another delimiter after the number.
    // Read from the bytes at its start, so no line is copied out for it.
    char marker(std::size_t i) const {
        auto at = static_cast<std::size_t>(blocks_.byte_start(i));
        const std::size_t end = std::min(static_cast<std::size_t>(blocks_.byte_end(i)), at + 10);
        if (blocks_.kind(i).as<BlockKind::ListItem>().ordered) {
            while (at < end && rope_.byte_at(at) >= '0' && rope_.byte_at(at) <= '9') {
                ++at;
            }
        }
        return at < end ? rope_.byte_at(at) : '\0';
    }

    // Whether item i goes on with the list of block i - 1.
    bool continues(std::size_t i) const {
        if (i == 0 || i >= blocks_.size() || !is_item(i) || !is_item(i - 1) ||
            blocks_.kind(i - 1).as<BlockKind::ListItem>().ordered !=
                blocks_.kind(i).as<BlockKind::ListItem>().ordered) {
            return false;
        }
        const char after = marker(i);
        if (marker(i - 1) != after) {
            return false;
        }
        // Only blank lines between: anything else there (a link reference
        // definition) ends the list.
        return blocks_.line_start(i) <= blocks_.line_end(i - 1) ||
               is_blank_text(rope_.slice_bytes(static_cast<std::size_t>(blocks_.byte_end(i - 1)),
                                               static_cast<std::size_t>(blocks_.byte_start(i))));
    }

    // Whether a blank line separates item i from the item before it.
    bool blank_before(std::size_t i) const {
        return blocks_.line_start(i) > blocks_.line_end(i - 1);
    }

    // Whether item i holds two blocks with a blank line between them
    // (not those of a list or code block nested in it).
    bool loose_inside(std::size_t i) const {
        // A blank line between two blocks takes three lines at least.
        if (blocks_.line_end(i) - blocks_.line_start(i) < 3) {
            return false;
        }
        const Block item = blocks_.at(i);
        const std::size_t start = static_cast<std::size_t>(item.byte_start());
        std::size_t line = start;
        while (line > 0) {
            const char c = rope_.byte_at(line - 1);
            if (c != ' ' && c != '\t') {
                break;
            }
            --line;
        }
        if (line > 0 && rope_.byte_at(line - 1) != '\n' && rope_.byte_at(line - 1) != '\r') {
            line = start;
        }
        const std::string text = rope_.slice_bytes(line, static_cast<std::size_t>(item.byte_end()));
        if (!has_blank_line(text)) {
            return false;
        }
        markdown::Parser parser(text, options_);
        while (const markdown::Event* e = parser.next()) {
            if (e->kind == markdown::EventKind::Start && e->tag == markdown::Tag::List) {
                return !e->tight;
            }
        }
        return false;
    }

    std::uint64_t id(std::size_t i) const { return blocks_.at(i).id(); }
    std::size_t size() const { return blocks_.size(); }

private:
    const text::Rope& rope_;
    const BlockList& blocks_;
    markdown::Options options_;
};

} // namespace

std::vector<ListSpan> list_spans(const text::Rope& rope, const BlockList& blocks, std::size_t first,
                                 std::size_t last, const ParseOptions& options) {
    last = std::min(last, blocks.size());
    std::vector<ListSpan> spans;
    const Reader reader(rope, blocks, options);
    for (std::size_t i = first; i < last;) {
        if (!reader.is_item(i)) {
            ++i;
            continue;
        }
        // The list's ends: marks already read are skipped eight at a time;
        // only those an edit cleared are read from the text.
        reader.mark(i);
        std::size_t low = i;
        while (true) {
            low = last_unsure(blocks.list_marks(), low);
            if ((reader.mark(low) & kJoins) == 0) {
                break;
            }
            --low;
        }
        std::size_t high = i + 1;
        while (true) {
            high = next_unsure(blocks.list_marks(), high);
            if (high == reader.size() || (reader.mark(high) & kJoins) == 0) {
                break;
            }
            ++high;
        }
        const bool loose = any_loose(blocks.list_marks().subspan(low, high - low));
        spans.push_back({.first = low,
                         .last = high,
                         .facts = ListFacts{.list = reader.id(low), .loose = loose}});
        i = high;
    }
    return spans;
}

std::vector<ListFacts> list_facts(const text::Rope& rope, const BlockList& blocks,
                                  std::size_t first, std::size_t last,
                                  const ParseOptions& options) {
    last = std::min(last, blocks.size());
    std::vector<ListFacts> facts(last > first ? last - first : 0);
    for (const ListSpan& span : list_spans(rope, blocks, first, last, options)) {
        for (std::size_t k = std::max(span.first, first); k < std::min(span.last, last); ++k) {
            facts[k - first] = span.facts;
        }
    }
    return facts;
}

} // namespace quillet::blocks::lists
