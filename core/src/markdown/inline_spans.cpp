// The inline phase: code spans, autolinks and raw HTML.
#include "markdown/inline_parser.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace quillet::markdown::detail {

// Start of the closing backtick run of exactly `length`, or npos. Run
// positions seen are remembered per length (long runs, of which a buffer
// holds few lengths, in a map), so that once the buffer was scanned to
// its end a missing closer is known at once.
inline std::size_t InlineParser::find_closing_backticks(std::size_t from, std::size_t length) {
    if (backticks_scanned_ && last_backticks(length) < from) {
        return npos;
    }
    std::size_t n = buf_.size();
    std::size_t i = from;
    while (i < n) {
        std::size_t tick = buf_.find('`', i);
        if (tick == npos) {
            break;
        }
        std::size_t end = tick;
        while (end < n && buf_[end] == '`') {
            ++end;
        }
        std::size_t run = end - tick;
        if (run <= kMaxBacktickRun) {
            backticks_[run] = tick;
        } else {
            long_backticks_[run] = tick;
        }
        backticks_used_ = true;
        if (run == length) {
            return tick;
        }
        i = end;
    }
    backticks_scanned_ = true;
    return npos;
}

// Where the last run of `length` backticks seen starts (0 when none was).
inline std::size_t InlineParser::last_backticks(std::size_t length) const {
    if (length <= kMaxBacktickRun) {
        return backticks_[length];
    }
    auto it = long_backticks_.find(length);
    return it != long_backticks_.end() ? it->second : 0;
}

std::size_t InlineParser::handle_backticks(std::size_t pos) {
    std::size_t n = buf_.size();
    std::size_t end = pos;
    while (end < n && buf_[end] == '`') {
        ++end;
    }
    std::size_t length = end - pos;
    std::size_t close = find_closing_backticks(end, length);
    if (close == npos) {
        return end; // literal backticks, part of the text run
    }
    flush(pos);
    std::string_view code;
    std::string_view content = buf_.substr(end, close - end);
    bool needs_copy = content.find('\n') != npos;
    bool strip = content.size() >= 2 && (content.front() == ' ' || content.front() == '\n') &&
                 (content.back() == ' ' || content.back() == '\n') &&
                 content.find_first_not_of(" \n") != npos;
    if (table_cell_ && content.find("\\|") != npos) {
        needs_copy = true;
    }
    std::size_t cs = end + (strip ? 1 : 0);
    std::size_t ce = close - (strip ? 1 : 0);
    if (!needs_copy && content.find('\0') == npos) {
        code = stable(cs, ce);
    } else {
        std::string text;
        text.reserve(ce - cs);
        for (std::size_t i = cs; i < ce; ++i) {
            char ch = buf_[i];
            if (ch == '\n') {
                text.push_back(' ');
            } else if (ch == '\0') {
                text.append("\xEF\xBF\xBD");
            } else if (table_cell_ && ch == '\\' && i + 1 < ce && buf_[i + 1] == '|') {
                text.push_back('|');
                ++i;
            } else {
                text.push_back(ch);
            }
        }
        code = ctx_.arena.store(std::move(text));
    }
    add_node(NodeKind::Code, pos, close + length, code);
    text_start_ = close + length;
    return text_start_;
}

std::size_t InlineParser::handle_angle(std::size_t pos) {
    bool email = false;
    std::size_t end = scan_autolink(buf_, pos, email);
    if (end != npos) {
        flush(pos);
        std::string_view content = stable(pos + 1, end - 1);
        std::string_view dest =
            email ? ctx_.arena.store("mailto:" + std::string(content)) : content;
        std::int32_t s = add_node(NodeKind::Start, pos, end, dest, Tag::Link, true);
        nodes_[static_cast<std::size_t>(s)].link_type =
            email ? LinkType::Email : LinkType::Autolink;
        add_node(NodeKind::Text, pos + 1, end - 1, {}, Tag::Paragraph, true);
        add_node(NodeKind::End, pos, end, {}, Tag::Link, true);
        text_start_ = end;
        return end;
    }
    end = scan_html(pos);
    if (end != npos) {
        flush(pos);
        add_node(NodeKind::Html, pos, end, stable(pos, end));
        text_start_ = end;
        return end;
    }
    return pos + 1;
}

// Inline HTML, remembering where an unterminated comment, processing
// instruction, declaration or CDATA section failed: no later one of the
// same kind can be terminated either, so many openers stay linear.
inline std::size_t InlineParser::scan_html(std::size_t pos) {
    std::size_t n = buf_.size();
    if (pos + 1 >= n) {
        return npos;
    }
    char c = buf_[pos + 1];
    std::size_t* fail = nullptr;
    if (c == '?') {
        fail = &fail_pi_;
    } else if (c == '!') {
        if (buf_.substr(pos, 5) == "<!-->" || buf_.substr(pos, 6) == "<!--->") {
            return scan_html_tag(buf_, pos);
        }
        if (buf_.substr(pos, 4) == "<!--") {
            fail = &fail_comment_;
        } else if (buf_.substr(pos, 9) == "<![CDATA[") {
            fail = &fail_cdata_;
        } else {
            fail = &fail_declaration_;
        }
    }
    if (fail != nullptr && *fail != npos && *fail <= pos) {
        return npos;
    }
    std::size_t end = scan_html_tag(buf_, pos);
    if (end == npos && fail != nullptr) {
        *fail = pos;
    }
    return end;
}

} // namespace quillet::markdown::detail
