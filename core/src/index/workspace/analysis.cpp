/*
 * Turns a document's text and block list into headings, sections and front matter, and a path into
 * its lower-cased stem. One pass over the blocks keeps a single section open: a heading closes it
 * and starts the next, other blocks add to its body, and a last close after the loop stores what
 * is still open. Headings keep byte offsets, while sections carry UTF-16 offsets from a counter
 * that moves along with the walk.
 */
#include "index/workspace/analysis.h"

#include "index/text_props.h"
#include "util/utf8.h"

#include <algorithm>

namespace quillet::index::workspace {

namespace {

bool is_boundary(std::string_view text, std::uint64_t pos) {
    return pos == 0 || pos >= text.size() || (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80;
}

std::string_view block_text(std::string_view text, const BlockSpan& block) {
    // The order of the two ends is tested first because the unsigned subtraction below would wrap
    // for a reversed range.
    if (block.byte_start > block.byte_end || block.byte_end > text.size() ||
        !is_boundary(text, block.byte_start) || !is_boundary(text, block.byte_end)) {
        return {};
    }
    return text.substr(block.byte_start, block.byte_end - block.byte_start);
}

// UTF-16 units of valid UTF-8: one per lead byte, two for four-byte sequences.
std::uint64_t utf16_units(std::string_view bytes) {
    std::uint64_t units = 0;
    for (unsigned char c : bytes) {
        if ((c & 0xC0) != 0x80) {
            // "a", the euro sign and an emoji take 1, 3 and 4 bytes and count as 1 + 1 + 2 = 4
            // units.
            units += c >= 0xF0 ? 2 : 1;
        }
    }
    return units;
}

// Follows the walk through the text so that every block start is counted once.
class Utf16Counter {
public:
    explicit Utf16Counter(std::string_view text) : text_(text) {}

    // Counts only the bytes since the previous call, so rising positions cost one pass over the
    // text in total. Positions past the end count as the end.
    std::uint64_t at(std::uint64_t byte) {
        byte = std::min<std::uint64_t>(byte, text_.size());
        if (byte < byte_) { // out of order: start again
            byte_ = 0;
            units_ = 0;
        }
        units_ += utf16_units(text_.substr(byte_, byte - byte_));
        byte_ = byte;
        return units_;
    }

private:
    std::string_view text_;
    std::uint64_t byte_ = 0;
    std::uint64_t units_ = 0;
};

std::string_view trim(std::string_view s) {
    return text::trim_white_space(s);
}

bool is_blank(std::string_view s) {
    return trim(s).empty();
}

} // namespace

std::string heading_text(std::string_view block) {
    std::string_view line = block.substr(0, block.find('\n'));
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    line = trim(line);
    // A line of nothing but "#" makes the search return npos; the minimum then removes the whole
    // line and the heading is empty.
    line.remove_prefix(std::min(line.size(), line.find_first_not_of('#')));
    line = trim(line);
    // "Intro ##" becomes "Intro", while "Issue #12" stays whole because "12" follows the mark, and
    // "C#" stays because it has no space.
    auto space = line.rfind(' ');
    if (space != std::string_view::npos && space > 0 &&
        line.find_first_not_of('#', space + 1) == std::string_view::npos) {
        line = trim(line.substr(0, space));
    }
    return std::string(line);
}

TextAnalysis analyze_blocks(std::string_view text, std::span<const BlockSpan> blocks) {
    TextAnalysis out;
    Utf16Counter utf16(text);
    ParsedSection current;

    auto close_section = [&] {
        // A heading without text below it is still kept; only a part with neither heading nor text
        // is dropped, such as the empty one before a heading that opens the document.
        if (!current.heading.empty() || !is_blank(current.body)) {
            if (!current.offset) {
                current.offset = 0; // a kept section always carries an offset
            }
            out.sections.push_back(std::move(current));
        }
        current = ParsedSection{};
    };

    for (const auto& block : blocks) {
        std::string_view body = block_text(text, block);
        switch (block.role) {
        case BlockSpan::Role::Heading: {
            std::string title = heading_text(body);
            out.headings.push_back({title, block.byte_start, block.level});
            // Must come before the new heading is stored, since closing resets `current`.
            close_section();
            current.heading = std::move(title);
            current.offset = utf16.at(block.byte_start);
            break;
        }
        case BlockSpan::Role::CodeFence:
            break;
        case BlockSpan::Role::Frontmatter:
            if (!out.front_matter) {
                out.front_matter = std::string(trim(body));
            }
            break;
        case BlockSpan::Role::Other: {
            std::string_view trimmed = trim(body);
            if (trimmed.empty()) {
                break;
            }
            // Applies to text before the first heading, as a heading has already set the offset.
            // Blank blocks are passed over, so the offset is that of the first block with text.
            if (!current.offset) {
                current.offset = utf16.at(block.byte_start);
            }
            if (!current.body.empty()) {
                current.body += '\n';
            }
            current.body += trimmed;
            break;
        }
        }
    }
    close_section();
    return out;
}

std::string name_lower(std::string_view path) {
    auto slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last.empty() || last == "." || last == ".." || !util::is_valid_utf8(last)) {
        return {};
    }
    auto dot = last.rfind('.');
    if (dot != std::string_view::npos && dot > 0) {
        last = last.substr(0, dot);
    }
    return text::to_lower_full(last);
}

} // namespace quillet::index::workspace
