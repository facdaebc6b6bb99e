#include "blocks/lists.h"

#include "markdown/parser.h"

#include <algorithm>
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

std::vector<ListFacts> list_facts(const text::Rope& rope, const BlockList& blocks,
                                  std::size_t first, std::size_t last,
                                  const ParseOptions& options) {
    last = std::min(last, blocks.size());
    std::vector<ListFacts> facts(last > first ? last - first : 0);
    const Reader reader(rope, blocks, options);
    for (std::size_t i = first; i < last;) {
        if (!reader.is_item(i)) {
            ++i;
            continue;
        }
        // Marks already read cost a byte each; only those an edit cleared
        // are read from the text.
        std::size_t low = i;
        while ((reader.mark(low) & kJoins) != 0) {
            --low;
        }
        std::size_t high = i;
        while (high + 1 < reader.size() && (reader.mark(high + 1) & kJoins) != 0) {
            ++high;
        }
        const std::span<const std::uint8_t> marks =
            blocks.list_marks().subspan(low, high - low + 1);
        const bool loose =
            std::ranges::any_of(marks, [](std::uint8_t m) { return (m & kLoose) != 0; });
        const std::uint64_t list = reader.id(low);
        for (std::size_t k = i; k <= high && k < last; ++k) {
            facts[k - first] = ListFacts{.list = list, .loose = loose};
        }
        i = high + 1;
    }
    return facts;
}

} // namespace quillet::blocks::lists
