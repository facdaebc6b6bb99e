#include "paste/html_to_md.h"

#include "markdown/destination.h"
#include "markdown/entities.h"
#include "util/ascii.h"
#include "util/unicode.h"
#include "util/utf8.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

namespace quillet::paste::html_to_md {

namespace {

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
           c == '-';
}

bool is_tag_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

using util::ascii_lower;

std::size_t name_end(std::string_view s, std::size_t i) {
    while (i < s.size() && is_name_char(s[i])) {
        ++i;
    }
    return i;
}

// A numeric character reference's body ("#65", "#x42"), if it is one: the
// character it names, or U+FFFD for a number that names none (0, a
// surrogate, beyond U+10FFFF), which must never reach the text as a NUL or
// as bytes that are not UTF-8.
std::optional<char32_t> numeric_reference(std::string_view body) {
    constexpr char32_t kReplacement = 0xFFFD;
    if (body.size() < 2 || body[0] != '#') {
        return std::nullopt;
    }
    std::size_t i = 1;
    unsigned base = 10;
    if (body[i] == 'x' || body[i] == 'X') {
        base = 16;
        ++i;
    }
    if (i < body.size() && body[i] == '+') {
        ++i;
    }
    if (i == body.size()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    bool too_large = false;
    for (; i < body.size(); ++i) {
        char c = body[i];
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        if (!too_large) {
            value = value * base + digit;
            too_large = value > 0x10FFFF;
        }
    }
    if (too_large || value == 0 || (value >= 0xD800 && value <= 0xDFFF)) {
        return kReplacement;
    }
    return static_cast<char32_t>(value);
}

// Link text that stays link text: a bracket or backslash in it would
// otherwise end the text early or escape the bracket that closes it.
std::string link_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '[' || c == ']' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether a "&" at `i` followed by a name or number and ";" would be read as
// a character reference.
bool starts_reference(std::string_view text, std::size_t i) {
    std::size_t j = i + 1;
    if (j < text.size() && text[j] == '#') {
        ++j;
    }
    const std::size_t name = j;
    while (j < text.size() && (is_ascii_letter(text[j]) || (text[j] >= '0' && text[j] <= '9'))) {
        ++j;
    }
    return j > name && j < text.size() && text[j] == ';';
}

// Text of the page that Markdown would read as markup of its own: a "<" that
// could open a tag, comment or autolink, and a "&" that would name a
// character, get a backslash, so the words show as they did on the page.
std::string escaped_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if ((c == '<' && (is_ascii_letter(next) || next == '/' || next == '!' || next == '?')) ||
            (c == '&' && starts_reference(text, i))) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

// How deep the converter follows nested lists and quotes. Every item or line
// repeats one indent or "> " per level, so a page that opens levels without
// closing them would cost time and output quadratic in its length (md4c caps
// its own quadratic cases, such as table columns, for the same reason).
// Deeper levels are written as the deepest one; no real page nests so far.
constexpr std::size_t kMaxNesting = 32;

class Converter {
public:
    std::string run(const std::vector<Token>& tokens) {
        for (const Token& token : tokens) {
            if (skip_depth_ > 0) {
                skip(token);
            } else if (token.kind == Token::Kind::Text) {
                text(decode_html_entities(token.text));
            } else if (token.kind == Token::Kind::Start) {
                start(ascii_lower(token.text), token.attributes);
            } else {
                end(ascii_lower(token.text));
            }
        }
        finish_link();
        finish_heading();
        ensure_blank_line();
        std::string markdown = clean_up(out_);
        // Words without a block around them are pasted into the line they
        // land in, not as a block of their own.
        if (!block_seen_ && markdown.ends_with('\n')) {
            markdown.pop_back();
        }
        return markdown;
    }

private:
    static bool is_skipped_element(std::string_view name) {
        return name == "script" || name == "style" || name == "noscript";
    }

    // A table that only holds what is in it: how Qt writes a text frame.
    static bool is_frame_table(const std::vector<std::pair<std::string, std::string>>& attrs) {
        return std::ranges::any_of(attrs, [](const auto& attr) {
            return ascii_lower(attr.first) == "style" &&
                   ascii_lower(attr.second).find("-qt-table-type: frame") != std::string::npos;
        });
    }
    // The innermost open table is such a frame.
    bool in_frame() const { return !frames_.empty() && frames_.back(); }
    static bool is_table_part(std::string_view name) {
        return name == "tr" || name == "th" || name == "td";
    }

    static bool is_block_element(std::string_view name) {
        static constexpr std::string_view blocks[] = {
            "p",  "h1", "h2",         "h3",  "h4",    "h5", "h6", "hr", "ul",
            "ol", "li", "blockquote", "pre", "table", "tr", "th", "td"};
        return std::find(std::begin(blocks), std::end(blocks), name) != std::end(blocks);
    }

    static int heading_level(std::string_view name) {
        return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6'
                   ? name[1] - '0'
                   : 0;
    }

    void skip(const Token& token) {
        if (token.kind == Token::Kind::Text || !is_skipped_element(ascii_lower(token.text))) {
            return;
        }
        if (token.kind == Token::Kind::Start) {
            ++skip_depth_;
        } else {
            --skip_depth_;
        }
    }

    void text(const std::string& decoded) {
        if (in_link_) {
            link_text_ += decoded; // escaped with the label
        } else if (in_pre_ || in_code_) {
            inline_target() += decoded;
        } else if (in_cell() || in_heading_) {
            inline_target() += escaped_text(decoded);
        } else {
            std::string collapsed = collapse_whitespace(escaped_text(decoded));
            // White space between tags (the page's own line breaks and
            // indentation) makes no text of its own at a line's start.
            if (collapsed == " " && pending_block_) {
                return;
            }
            open_pending_block();
            if (collapsed.starts_with(' ') && at_line_start()) {
                collapsed.erase(0, 1);
            }
            out_ += collapsed;
        }
    }

    bool in_cell() const { return in_table_ && in_cell_; }

    bool at_line_start() const { return out_.empty() || out_.back() == '\n' || out_.back() == ' '; }

    // Where inline text and marks go: the open table cell or heading, which
    // are written out whole when they end, or the output itself.
    std::string& inline_target() {
        if (in_cell()) {
            return cell_;
        }
        if (in_heading_) {
            return heading_text_;
        }
        return out_;
    }

    // Inline markup: a paragraph still pending opens before it.
    void write_mark(std::string_view mark) {
        std::string& target = inline_target();
        if (&target == &out_) {
            open_pending_block();
        }
        target += mark;
    }

    void start(const std::string& name,
               const std::vector<std::pair<std::string, std::string>>& attrs) {
        block_seen_ = block_seen_ || is_block_element(name);
        if (name == "a") {
            in_link_ = true;
            link_address_.clear();
            for (const auto& [key, value] : attrs) {
                if (ascii_lower(key) == "href") {
                    link_address_ = value;
                    break;
                }
            }
            link_text_.clear();
        } else if (name == "b" || name == "strong") {
            write_mark("**");
        } else if (name == "i" || name == "em") {
            write_mark("*");
        } else if (name == "p") {
            // A paragraph that starts a list item shares the item's line.
            pending_block_ = out_.size() != item_start_;
        } else if (int level = heading_level(name)) {
            ensure_blank_line();
            in_heading_ = true;
            heading_level_ = level;
            heading_text_.clear();
        } else if (name == "br") {
            if (in_cell() || in_heading_) {
                inline_target() += ' '; // a cell or heading holds one line
            } else {
                out_ += "  \n";
                push_quote_prefix();
            }
        } else if (name == "hr") {
            ensure_blank_line();
            out_ += "---\n\n";
        } else if (name == "ul" || name == "ol") {
            // A nested list follows its item's line: a blank line there would
            // make the whole list loose.
            if (lists_.empty()) {
                ensure_blank_line();
            } else {
                ensure_newline();
            }
            lists_.push_back(name == "ul" ? ListKind::Unordered : ListKind::Ordered);
            ordinals_.push_back(0);
            marker_widths_.push_back(0);
        } else if (name == "li") {
            list_item();
        } else if (name == "blockquote") {
            ensure_blank_line();
            ++quote_depth_;
            pending_block_ = true;
        } else if (name == "pre") {
            ensure_blank_line();
            out_ += "```\n";
            in_pre_ = true;
        } else if (name == "code") {
            if (!in_pre_) {
                write_mark("`");
                in_code_ = true;
            }
        } else if (name == "table") {
            frames_.push_back(is_frame_table(attrs));
            if (frames_.back()) {
                return;
            }
            ensure_blank_line();
            in_table_ = true;
            rows_.clear();
        } else if (in_frame() && is_table_part(name)) {
            // A frame's row and cell hold what is in it: no table's.
        } else if (name == "tr") {
            row_.clear();
        } else if (name == "th" || name == "td") {
            in_cell_ = true;
            cell_.clear();
        } else if (is_skipped_element(name)) {
            skip_depth_ = 1;
        }
    }

    void end(const std::string& name) {
        block_seen_ = block_seen_ || is_block_element(name);
        if (name == "a") {
            finish_link();
        } else if (name == "b" || name == "strong") {
            inline_target() += "**";
        } else if (name == "i" || name == "em") {
            inline_target() += "*";
        } else if (name == "p") {
            out_ += "\n";
            pending_block_ = true;
        } else if (heading_level(name)) {
            finish_heading();
        } else if (name == "ul" || name == "ol") {
            if (!lists_.empty()) {
                lists_.pop_back();
                ordinals_.pop_back();
                marker_widths_.pop_back();
            }
            if (lists_.empty()) {
                ensure_blank_line();
            } else {
                ensure_newline();
            }
        } else if (name == "li") {
            // An item of paragraphs leaves a blank line: a loose list, as
            // paragraphs in items show.
            if (pending_block_) {
                out_ += '\n';
            } else {
                ensure_newline();
            }
        } else if (name == "blockquote") {
            quote_depth_ = quote_depth_ == 0 ? 0 : quote_depth_ - 1;
            ensure_blank_line();
        } else if (name == "pre") {
            if (out_.empty() || out_.back() != '\n') {
                out_ += "\n";
            }
            out_ += "```\n\n";
            in_pre_ = false;
            in_code_ = false;
        } else if (name == "code") {
            if (!in_pre_) {
                inline_target() += "`";
                in_code_ = false;
            }
        } else if (name == "table") {
            const bool frame = !frames_.empty() && frames_.back();
            if (!frames_.empty()) {
                frames_.pop_back();
            }
            if (frame) {
                return;
            }
            in_table_ = false;
            write_table();
            rows_.clear();
            ensure_blank_line();
        } else if (in_frame() && is_table_part(name)) {
            // A frame's row and cell end: nothing to write.
        } else if (name == "tr") {
            if (!row_.empty()) {
                rows_.push_back(std::move(row_));
                row_.clear();
            }
        } else if (name == "th" || name == "td") {
            in_cell_ = false;
            row_.emplace_back(util::trim(collapse_whitespace(cell_)));
            cell_.clear();
        }
    }

    void list_item() {
        ensure_newline();
        push_quote_prefix();
        // A nested item stands at the content column of the item around
        // it: two spaces under "- ", three under "1. ", four under "10. ".
        const std::size_t depth = std::min(lists_.size(), kMaxNesting);
        for (std::size_t level = 0; level + 1 < depth; ++level) {
            out_.append(std::max<std::size_t>(marker_widths_[level], 2), ' ');
        }
        std::string marker = "- ";
        if (!lists_.empty() && lists_.back() == ListKind::Ordered) {
            std::uint32_t& ordinal = ordinals_.back();
            if (ordinal < std::numeric_limits<std::uint32_t>::max()) {
                ++ordinal;
            }
            marker = std::to_string(ordinal) + ". ";
        }
        out_ += marker;
        if (!lists_.empty() && lists_.size() <= kMaxNesting) {
            marker_widths_.back() = marker.size();
        }
        // The marker has separated the item from what came before; a block
        // still pending (a closed paragraph) must not push its text off
        // the marker's line.
        pending_block_ = false;
        item_start_ = out_.size();
    }

    void finish_link() {
        if (!in_link_) {
            return;
        }
        in_link_ = false;
        std::string label(util::trim(collapse_whitespace(link_text_)));
        std::string address(util::trim(link_address_));
        if (label.empty() && address.empty()) {
            return;
        }
        if (address.empty()) {
            write_mark(escaped_text(label));
        } else if (label.empty()) {
            write_mark("<" + markdown::write_autolink(address) + ">");
        } else {
            write_mark("[" + escaped_text(link_text(label)) + "](" +
                       markdown::write_destination(address, markdown::DestinationKind::Url) + ")");
        }
        link_text_.clear();
        link_address_.clear();
    }

    // A paragraph or quote opened before this point is separated from what
    // came before only once it gets content, whether text or inline markup.
    void open_pending_block() {
        if (pending_block_) {
            ensure_blank_line();
            push_quote_prefix();
            pending_block_ = false;
        }
    }

    void finish_heading() {
        if (!in_heading_) {
            return;
        }
        in_heading_ = false;
        push_quote_prefix();
        out_ += std::string(static_cast<std::size_t>(heading_level_), '#');
        out_ += ' ';
        out_ += util::trim(collapse_whitespace(heading_text_));
        out_ += "\n\n";
        heading_text_.clear();
    }

    void write_table() {
        std::size_t columns = 0;
        for (const auto& row : rows_) {
            columns = std::max(columns, row.size());
        }
        if (columns == 0) {
            return;
        }
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            out_ += "|";
            for (std::size_t c = 0; c < columns; ++c) {
                out_ += ' ';
                if (c < rows_[r].size()) {
                    for (char ch : rows_[r][c]) {
                        if (ch == '|') {
                            out_ += "\\|";
                        } else {
                            out_ += ch;
                        }
                    }
                }
                out_ += " |";
            }
            out_ += '\n';
            if (r == 0) {
                out_ += "|";
                for (std::size_t c = 0; c < columns; ++c) {
                    out_ += " --- |";
                }
                out_ += '\n';
            }
        }
    }

    void ensure_newline() {
        // The page's white space before a nested list or the next item
        // leaves no blanks at the end of an item's line.
        while (item_start_ != std::string::npos && out_.size() > item_start_ &&
               out_.back() == ' ') {
            out_.pop_back();
        }
        if (!out_.empty() && out_.back() != '\n') {
            out_ += '\n';
        }
    }

    void ensure_blank_line() {
        if (out_.empty() || (out_.size() >= 2 && out_.ends_with("\n\n"))) {
            return;
        }
        out_ += out_.back() == '\n' ? "\n" : "\n\n";
    }

    void push_quote_prefix() {
        const std::uint32_t depth = std::min<std::uint32_t>(quote_depth_, kMaxNesting);
        for (std::uint32_t i = 0; i < depth; ++i) {
            out_ += "> ";
        }
    }

    static std::string clean_up(std::string_view text) {
        std::vector<std::string_view> lines;
        std::size_t begin = 0;
        while (begin <= text.size()) {
            std::size_t lf = text.find('\n', begin);
            if (lf == std::string_view::npos) {
                lines.push_back(text.substr(begin));
                break;
            }
            std::size_t end = lf > begin && text[lf - 1] == '\r' ? lf - 1 : lf;
            lines.push_back(text.substr(begin, end - begin));
            begin = lf + 1;
        }
        auto blank = [](std::string_view line) { return util::is_blank(line); };
        auto first = std::find_if_not(lines.begin(), lines.end(), blank);
        auto last = std::find_if_not(lines.rbegin(), lines.rend(), blank).base();
        std::string out;
        bool previous_blank = false;
        for (auto it = first; it < last; ++it) {
            if (blank(*it)) {
                if (!previous_blank) {
                    out += '\n';
                }
                previous_blank = true;
            } else {
                out += *it;
                out += '\n';
                previous_blank = false;
            }
        }
        return out;
    }

    std::string out_;
    std::vector<ListKind> lists_;
    std::vector<std::uint32_t> ordinals_;
    // The width of the marker of each open list's latest item.
    std::vector<std::size_t> marker_widths_;
    // A block element was met: the output is a block and ends its line.
    bool block_seen_ = false;
    std::uint32_t quote_depth_ = 0;
    bool pending_block_ = false;
    // Where the text of the latest list item starts in out_.
    std::size_t item_start_ = std::string::npos;
    bool in_link_ = false;
    std::string link_address_;
    std::string link_text_;
    bool in_heading_ = false;
    int heading_level_ = 1;
    std::string heading_text_;
    bool in_pre_ = false;
    bool in_code_ = false;
    bool in_table_ = false;
    bool in_cell_ = false;
    std::string cell_;
    std::vector<std::string> row_;
    std::vector<std::vector<std::string>> rows_;
    // Of each open table, whether it is a frame's.
    std::vector<bool> frames_;
    int skip_depth_ = 0;
};

} // namespace

std::vector<Token> tokenize(std::string_view s) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    const std::size_t last_close = s.rfind('>');
    auto text_from = [&](std::size_t from) {
        std::size_t next = s.find('<', from + 1);
        if (next == std::string_view::npos) {
            next = s.size();
        }
        tokens.push_back({Token::Kind::Text, std::string(s.substr(from, next - from)), {}});
        return next;
    };
    while (i < s.size()) {
        if (s[i] != '<') {
            i = text_from(i);
            continue;
        }
        if (s.size() - i >= 4 && s.substr(i, 4) == "<!--") {
            std::size_t close = s.find("-->", i + 4);
            i = close == std::string_view::npos ? s.size() : close + 3;
            tokens.push_back({Token::Kind::Text, {}, {}});
            continue;
        }
        const bool is_end = i + 1 < s.size() && s[i + 1] == '/';
        std::size_t name_start = i + (is_end ? 2 : 1);
        std::size_t p = name_end(s, name_start);
        if (p == name_start) {
            i = text_from(i);
            continue;
        }
        Token token{is_end ? Token::Kind::End : Token::Kind::Start,
                    std::string(s.substr(name_start, p - name_start)),
                    {}};
        if (!is_end) {
            while (p < s.size() && s[p] != '/' && s[p] != '>') {
                while (p < s.size() && is_tag_space(s[p])) {
                    ++p;
                }
                std::size_t attr_end = name_end(s, p);
                if (attr_end == p) {
                    break;
                }
                std::string key(s.substr(p, attr_end - p));
                p = attr_end;
                while (p < s.size() && is_tag_space(s[p])) {
                    ++p;
                }
                std::string value;
                if (p < s.size() && s[p] == '=') {
                    ++p;
                    while (p < s.size() && is_tag_space(s[p])) {
                        ++p;
                    }
                    if (p < s.size() && (s[p] == '"' || s[p] == '\'')) {
                        char quote = s[p];
                        std::size_t close = s.find(quote, p + 1);
                        std::size_t value_end = close == std::string_view::npos ? s.size() : close;
                        value = s.substr(p + 1, value_end - p - 1);
                        p = close == std::string_view::npos ? s.size() : close + 1;
                    } else {
                        std::size_t value_start = p;
                        while (p < s.size() && !is_tag_space(s[p]) && s[p] != '>') {
                            ++p;
                        }
                        value = s.substr(value_start, p - value_start);
                    }
                }
                token.attributes.emplace_back(std::move(key), decode_html_entities(value));
            }
        }
        // Past the last ">" nothing closes: searching there for every "<"
        // would make a page of unclosed tags quadratic.
        std::size_t close = last_close != std::string_view::npos && p <= last_close
                                ? s.find('>', p)
                                : std::string_view::npos;
        if (close == std::string_view::npos) {
            i = text_from(i);
            continue;
        }
        tokens.push_back(std::move(token));
        i = close + 1;
    }
    return tokens;
}

std::string decode_html_entities(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t next_semicolon = 0; // cached: the first ';' at or after the last search
    bool have_semicolon = false;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t amp = s.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(s.substr(i));
            break;
        }
        out.append(s.substr(i, amp - i));
        if (!have_semicolon ||
            (next_semicolon != std::string_view::npos && next_semicolon <= amp)) {
            next_semicolon = s.find(';', amp + 1);
            have_semicolon = true;
        }
        if (next_semicolon == std::string_view::npos) {
            out.append(s.substr(amp));
            break;
        }
        std::string_view name = s.substr(amp + 1, next_semicolon - amp - 1);
        std::optional<std::string> replacement;
        if (name == "lt") {
            replacement = "<";
        } else if (name == "gt") {
            replacement = ">";
        } else if (name == "amp") {
            replacement = "&";
        } else if (name == "quot") {
            replacement = "\"";
        } else if (name == "apos") {
            replacement = "'";
        } else if (name == "nbsp") {
            replacement = " ";
        } else if (auto c = numeric_reference(name)) {
            replacement.emplace();
            util::append_utf8(*replacement, *c);
        } else if (std::string_view named = markdown::lookup_entity(name); !named.empty()) {
            replacement = std::string(named);
        }
        if (replacement) {
            out += *replacement;
            i = next_semicolon + 1;
        } else {
            out += '&';
            i = amp + 1;
        }
    }
    return out;
}

std::string collapse_whitespace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool in_space = false;
    for (std::size_t i = 0; i < text.size();) {
        auto [c, len] = util::decode_at(text, i);
        if (util::is_white_space(c)) {
            if (!in_space) {
                out += ' ';
            }
            in_space = true;
        } else {
            out.append(text.substr(i, len));
            in_space = false;
        }
        i += len;
    }
    return out;
}

std::string html_to_markdown(std::string_view html) {
    // Pasted bytes are not guaranteed to be UTF-8; ill-formed parts become U+FFFD.
    const std::string text = util::to_utf8_lossy(html);
    return Converter().run(tokenize(text));
}

} // namespace quillet::paste::html_to_md
