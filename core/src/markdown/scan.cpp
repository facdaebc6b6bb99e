// Small scanners shared by the block and inline phases: labels, link
// destinations and titles, entities, inline HTML, Unicode classes.
#include "markdown/delimiter_runs.h"
#include "markdown/destination.h"
#include "markdown/entities.h"
#include "markdown/internal.h"

#include <cstdlib>
#include <utf8proc.h>

namespace quillet::markdown::detail {
namespace {

// Picks one to four bytes by the size of cp: the lead byte takes the top bits and each later byte
// takes six. U+00E9 becomes 0xC0 | 3 and 0x80 | 0x29, that is C3 A9. Surrogates and values past
// U+10FFFF are not filtered here; scan_entity replaces them before it calls.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool is_ws_byte(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Returns buf.size() when only white space is left, so callers compare the result with the size
// before they index with it.
std::size_t skip_ws(std::string_view buf, std::size_t i) {
    while (i < buf.size() && is_ws_byte(buf[i])) {
        ++i;
    }
    return i;
}

// The first occurrence of needle at or after from, or npos.
std::size_t find_from(std::string_view buf, std::string_view needle, std::size_t from) {
    return from > buf.size() ? npos : buf.find(needle, from);
}

} // namespace

// Decodes the character whose lead byte is at pos. A position at or past the end gives a newline,
// so the end of the text classifies as white space. A stray continuation byte, a cut-off sequence
// or a bad continuation byte gives U+FFFD instead of an error.
char32_t decode_at(std::string_view s, std::size_t pos) {
    if (pos >= s.size()) {
        return U'\n';
    }
    auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        return b0;
    }
    int len = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        // The marker bits of the lead byte are masked off and each later byte adds six bits: C3 A9
        // starts as 3 and ends as (3 << 6) | 0x29 = 0xE9.
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        return 0xFFFD;
    }
    // The length comes from the lead byte alone, so it must be checked against the buffer before
    // the later bytes are read.
    if (pos + static_cast<std::size_t>(len) > s.size()) {
        return 0xFFFD;
    }
    for (int i = 1; i < len; ++i) {
        auto b = static_cast<unsigned char>(s[pos + static_cast<std::size_t>(i)]);
        if ((b & 0xC0) != 0x80) {
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    return cp;
}

// Decodes the character that ends just before pos. The start of the text gives a newline, matching
// what decode_at gives at the other end.
char32_t decode_before(std::string_view s, std::size_t pos) {
    if (pos == 0) {
        return U'\n';
    }
    std::size_t start = pos - 1;
    int steps = 0;
    // Steps back over continuation bytes to the lead byte. Three steps are enough because a UTF-8
    // character has at most four bytes, and the cap bounds the walk over a run of malformed bytes.
    while (start > 0 && steps < 3 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
        --start;
        ++steps;
    }
    return decode_at(s, start);
}

bool is_unicode_whitespace(char32_t c) {
    if (c < 0x80) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    }
    // Beyond ASCII only space separators count, such as U+00A0. The line and paragraph separators
    // have categories of their own and give false.
    return utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_ZS;
}

bool is_unicode_punctuation(char32_t c) {
    if (c < 0x80) {
        return is_ascii_punct(static_cast<char>(c));
    }
    // Symbols count as well as punctuation, so the euro sign (SC) and the em dash (PD) both give
    // true.
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
        return true;
    default:
        return false;
    }
}

// Builds the key under which two labels compare equal: white space trimmed and collapsed, case
// folded. "  Foo \n Bar " becomes "foo bar". Escapes are left as written.
std::string normalize_label(std::string_view label) {
    std::string collapsed;
    collapsed.reserve(label.size());
    bool ascii = true;
    bool pending_space = false;
    for (char c : label) {
        if (is_ws_byte(c)) {
            // A space is only noted here and written before the next visible byte, so a trailing
            // run never reaches the output. A leading run is dropped because collapsed is still
            // empty.
            pending_space = !collapsed.empty();
            continue;
        }
        if (pending_space) {
            collapsed.push_back(' ');
            pending_space = false;
        }
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
        }
        collapsed.push_back(ascii_lower(c));
    }
    // Lowercasing is the whole case fold for ASCII, so the Unicode pass and its allocation are
    // needed only when a byte of 0x80 or more was seen.
    if (ascii) {
        return collapsed;
    }
    // The library allocates folded with malloc, so it has to be released with free once copied.
    // Full case folding can change the length: a sharp s becomes "ss", which then matches a label
    // typed as "SS".
    utf8proc_uint8_t* folded = nullptr;
    utf8proc_ssize_t n =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(collapsed.data()),
                     static_cast<utf8proc_ssize_t>(collapsed.size()), &folded, UTF8PROC_CASEFOLD);
    // A negative count is an error, such as invalid UTF-8. There is then no buffer to release, and
    // the label keeps its ASCII lowercasing only.
    if (n < 0) {
        return collapsed;
    }
    std::string result(reinterpret_cast<char*>(folded), static_cast<std::size_t>(n));
    std::free(folded);
    return result;
}

// Reads a character reference whose '&' is at pos; the caller must have checked that byte. On
// success the decoded text is appended to out and the index after ';' is returned. On npos out is
// unchanged, so the caller can still emit the '&' literally.
std::size_t scan_entity(std::string_view buf, std::size_t pos, std::string& out) {
    std::size_t i = pos + 1;
    if (i < buf.size() && buf[i] == '#') {
        ++i;
        bool hex = i < buf.size() && (buf[i] == 'x' || buf[i] == 'X');
        if (hex) {
            ++i;
        }
        std::size_t digits_start = i;
        char32_t value = 0;
        // The caps keep value within 32 bits: six hex digits reach 0xFFFFFF and seven decimal
        // digits 9999999. One digit more leaves the loop on a digit instead of ';', so
        // "&#12345678;" is no reference.
        std::size_t max_digits = hex ? 6 : 7;
        while (i < buf.size() && i - digits_start < max_digits) {
            char c = buf[i];
            int d;
            if (is_digit(c)) {
                d = c - '0';
            } else if (hex && c >= 'a' && c <= 'f') {
                d = c - 'a' + 10;
            } else if (hex && c >= 'A' && c <= 'F') {
                d = c - 'A' + 10;
            } else {
                break;
            }
            value = value * (hex ? 16 : 10) + static_cast<char32_t>(d);
            ++i;
        }
        if (i == digits_start || i >= buf.size() || buf[i] != ';') {
            return npos;
        }
        // Zero, surrogates and values past U+10FFFF still count as a reference, but decode to the
        // replacement character, which keeps the output valid UTF-8.
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            value = 0xFFFD;
        }
        append_utf8(out, value);
        return i + 1;
    }
    std::size_t name_start = i;
    // The cap on the name bounds the work for an '&' in front of a long alphanumeric run.
    while (i < buf.size() && i - name_start < 32 && is_alnum(buf[i])) {
        ++i;
    }
    if (i == name_start || i >= buf.size() || buf[i] != ';') {
        return npos;
    }
    std::string_view value = lookup_entity(buf.substr(name_start, i - name_start));
    // A well-formed but unknown name fails like a malformed one, so its text stays as typed.
    if (value.empty()) {
        return npos;
    }
    out.append(value);
    return i + 1;
}

// Resolves backslash escapes and character references in a single pass, without rereading its own
// output. For "\&amp;" the escape yields '&' and the scan goes on at "amp;", so the result is the
// literal text "&amp;".
std::string unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        // A backslash at the end or before anything but ASCII punctuation is not an escape and
        // falls through to be copied, as in "C:\dir".
        if (c == '\\' && i + 1 < text.size() && is_ascii_punct(text[i + 1])) {
            out.push_back(text[i + 1]);
            i += 2;
        } else if (c == '&') {
            // On success scan_entity has already written to out, so only the position moves. On
            // failure the '&' is literal and scanning resumes right after it.
            std::size_t end = scan_entity(text, i, out);
            if (end == npos) {
                out.push_back('&');
                ++i;
            } else {
                i = end;
            }
        } else if (c == '\0') {
            out.append("\xEF\xBF\xBD");
            ++i;
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return out;
}

// Skips the copy when no byte could change. The result then views text itself, otherwise what the
// arena stores, so a caller has to keep both alive for as long as it uses the view.
std::string_view unescape_view(std::string_view text, Arena& arena) {
    for (char c : text) {
        if (c == '\\' || c == '&' || c == '\0') {
            return arena.store(unescape(text));
        }
    }
    return text;
}

// Expects '[' at pos and returns the index after the matching ']', or npos. Labels do not nest: an
// unescaped '[' fails at once. A label of white space alone fails too.
std::size_t scan_link_label(std::string_view buf, std::size_t pos) {
    bool blank = true;
    // The limit counts bytes between the brackets: with 999 of them the ']' sits at pos + 1000,
    // the last index this loop visits.
    for (std::size_t i = pos + 1; i < buf.size() && i - pos <= 1000; ++i) {
        char c = buf[i];
        if (c == '\\' && i + 1 < buf.size() && is_ascii_punct(buf[i + 1])) {
            // An escape is visible content, and skipping its second byte keeps "\]" from closing
            // the label.
            blank = false;
            ++i;
        } else if (c == '[') {
            return npos;
        } else if (c == ']') {
            return (blank || i - pos - 1 > 999) ? npos : i + 1;
        } else if (!is_ws_byte(c)) {
            blank = false;
        }
    }
    return npos;
}

// Accepts two forms. Between '<' and '>' the destination may be empty or hold spaces, but no line
// break. A bare one may not be empty and ends at a space, a control byte or an unmatched ')'. dest
// is set only on success and is still raw, with escapes and references unresolved.
std::size_t scan_link_destination(std::string_view buf, std::size_t pos, std::string_view& dest) {
    if (pos >= buf.size()) {
        return npos;
    }
    if (buf[pos] == '<') {
        for (std::size_t i = pos + 1; i < buf.size(); ++i) {
            char c = buf[i];
            if (c == '>') {
                dest = buf.substr(pos + 1, i - pos - 1);
                return i + 1;
            }
            if (c == '\n' || c == '\r' || c == '<') {
                return npos;
            }
            if (c == '\\' && i + 1 < buf.size() && is_ascii_punct(buf[i + 1])) {
                ++i;
            }
        }
        return npos;
    }
    int depth = 0;
    std::size_t i = pos;
    while (i < buf.size()) {
        char c = buf[i];
        if (c == '\\' && i + 1 < buf.size() && is_ascii_punct(buf[i + 1])) {
            i += 2;
            continue;
        }
        if (c == '(') {
            // Thirty-two levels of parentheses are accepted; the next opening one fails the whole
            // destination.
            if (++depth > 32) {
                return npos;
            }
        } else if (c == ')') {
            // A ')' with nothing open belongs to the link around the destination. In "a(b)c)" the
            // first one closes the inner pair and the second stops the scan, leaving "a(b)c".
            if (depth == 0) {
                break;
            }
            --depth;
        } else if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
            break;
        }
        ++i;
    }
    // A nonzero depth means an opening parenthesis was never closed, as in "a(b".
    if (i == pos || depth != 0) {
        return npos;
    }
    dest = buf.substr(pos, i - pos);
    return i;
}

// The opening byte decides the closing one. title is the raw text between them, may be empty and
// may span lines. It is written only on success.
std::size_t scan_link_title(std::string_view buf, std::size_t pos, std::string_view& title) {
    if (pos >= buf.size()) {
        return npos;
    }
    char open = buf[pos];
    char close;
    if (open == '"' || open == '\'') {
        close = open;
    } else if (open == '(') {
        close = ')';
    } else {
        return npos;
    }
    for (std::size_t i = pos + 1; i < buf.size(); ++i) {
        char c = buf[i];
        if (c == '\\' && i + 1 < buf.size() && is_ascii_punct(buf[i + 1])) {
            ++i;
        } else if (c == close) {
            title = buf.substr(pos + 1, i - pos - 1);
            // Parentheses do not nest in a title, so "(a(b))" fails at its second '(' unless that
            // one is escaped.
            return i + 1;
        } else if (open == '(' && c == '(') {
            return npos;
        }
    }
    return npos;
}

namespace {

// Spaces and tabs, with at most one line break among them.
std::size_t skip_spnl(std::string_view buf, std::size_t i) {
    std::size_t n = buf.size();
    while (i < n && is_space_or_tab(buf[i])) {
        ++i;
    }
    if (i < n && buf[i] == '\n') {
        ++i;
        while (i < n && is_space_or_tab(buf[i])) {
            ++i;
        }
    }
    return i;
}

} // namespace

// Expects '(' at pos and reads destination, optional title and ')' in that order. For (/u "t") at
// 0 the destination ends at 3, the title runs from 4 to 7 with title_at 5, and 8 is returned. On
// npos the outputs may be partly filled, so callers must go by the return value.
std::size_t scan_inline_link(std::string_view buf, std::size_t pos, std::string_view& dest,
                             std::size_t& dest_at, std::string_view& title, std::size_t& title_at) {
    std::size_t n = buf.size();
    std::size_t i = skip_spnl(buf, pos + 1);
    dest = {};
    title = {};
    // "()" is a valid link with an empty destination. dest_at then points at the ')', and title_at
    // keeps the caller's value.
    if (i < n && buf[i] == ')') {
        dest_at = i;
        return i + 1;
    }
    std::size_t j = scan_link_destination(buf, i, dest);
    if (j == npos) {
        return npos;
    }
    // Reading buf[i] is in range because the destination scan succeeded from there. The offset
    // skips '<' so that it marks the first byte of dest.
    dest_at = i + (buf[i] == '<' ? 1 : 0);
    std::size_t k = skip_spnl(buf, j);
    // k > j demands white space before a title. In (<a>"t") there is none, so the quote meets the
    // test for ')' below and the link fails.
    if (k > j && k < n && (buf[k] == '"' || buf[k] == '\'' || buf[k] == '(')) {
        std::size_t t = scan_link_title(buf, k, title);
        if (t != npos) {
            title_at = k + 1;
            k = skip_spnl(buf, t);
        } else {
            return npos;
        }
    }
    if (k < n && buf[k] == ')') {
        return k + 1;
    }
    return npos;
}

// Expects '<' at pos. The URI form is tried first, and if it fails the e-mail form starts over
// from the same byte. email is written only when one of them matches.
std::size_t scan_autolink(std::string_view buf, std::size_t pos, bool& email) {
    std::size_t n = buf.size();
    std::size_t i = pos + 1;
    // URI autolink: scheme ":" then no white space, "<" or ">".
    if (i < n && is_alpha(buf[i])) {
        std::size_t j = i + 1;
        while (j < n && j - i < 32 &&
               (is_alnum(buf[j]) || buf[j] == '+' || buf[j] == '.' || buf[j] == '-')) {
            ++j;
        }
        // A scheme has 2 to 32 characters, so "<a:b>" fails here. It fails as an e-mail address
        // too, because ':' is no local character.
        if (j < n && buf[j] == ':' && j - i >= 2 && j - i <= 32) {
            std::size_t k = j + 1;
            while (k < n && buf[k] != '>' && buf[k] != '<' &&
                   static_cast<unsigned char>(buf[k]) > 0x20 && buf[k] != 0x7F) {
                ++k;
            }
            if (k < n && buf[k] == '>') {
                email = false;
                return k + 1;
            }
        }
    }
    // E-mail autolink.
    auto local_char = [](char c) {
        return is_alnum(c) || (c != 0 && std::string_view(".!#$%&'*+/=?^_`{|}~-").find(c) !=
                                             std::string_view::npos);
    };
    std::size_t j = i;
    while (j < n && local_char(buf[j])) {
        ++j;
    }
    if (j == i || j >= n || buf[j] != '@') {
        return npos;
    }
    std::size_t k = j + 1;
    // Each turn reads one domain label of up to 63 bytes that starts and ends with a letter or
    // digit. A longer label stops on a byte that is neither '.' nor '>' and fails.
    for (;;) {
        std::size_t label_start = k;
        if (k >= n || !is_alnum(buf[k])) {
            return npos;
        }
        while (k < n && k - label_start < 63 && (is_alnum(buf[k]) || buf[k] == '-')) {
            ++k;
        }
        if (buf[k - 1] == '-') {
            return npos;
        }
        if (k < n && buf[k] == '.') {
            // Going round again after a dot requires another label, so a trailing dot as in
            // "<a@b.>" fails.
            ++k;
            continue;
        }
        if (k < n && buf[k] == '>') {
            email = true;
            return k + 1;
        }
        return npos;
    }
}

// Recognises one piece of inline HTML starting at the '<' at pos and returns the index after it.
// The byte after '<' selects the form: open tag, closing tag, processing instruction, comment,
// CDATA section or declaration. Only the syntax is checked; tag names are neither looked up nor
// paired.
std::size_t scan_html_tag(std::string_view buf, std::size_t pos) {
    std::size_t n = buf.size();
    std::size_t i = pos + 1;
    if (i >= n) {
        return npos;
    }
    char c = buf[i];
    if (is_alpha(c)) {
        while (i < n && (is_alnum(buf[i]) || buf[i] == '-')) {
            ++i;
        }
        // Each turn either ends the tag or takes one attribute. i stands right after the tag name
        // or the previous attribute, which lets j == i reveal a missing separator.
        for (;;) {
            std::size_t j = skip_ws(buf, i);
            if (j >= n) {
                return npos;
            }
            if (buf[j] == '>') {
                return j + 1;
            }
            if (buf[j] == '/') {
                return (j + 1 < n && buf[j + 1] == '>') ? j + 2 : npos;
            }
            // Attributes need white space in front, so <a b="1"c> fails. This comes after the
            // tests for '>' and '/', which need none.
            if (j == i) {
                return npos;
            }
            char a = buf[j];
            if (!(is_alpha(a) || a == '_' || a == ':')) {
                return npos;
            }
            std::size_t k = j + 1;
            while (k < n && (is_alnum(buf[k]) || buf[k] == '_' || buf[k] == '.' || buf[k] == ':' ||
                             buf[k] == '-')) {
                ++k;
            }
            std::size_t m = skip_ws(buf, k);
            if (m < n && buf[m] == '=') {
                m = skip_ws(buf, m + 1);
                if (m >= n) {
                    return npos;
                }
                char q = buf[m];
                if (q == '"' || q == '\'') {
                    // A quoted value runs to the next quote of the same kind, across line breaks
                    // and '>', with no escapes.
                    std::size_t close = buf.find(q, m + 1);
                    if (close == npos) {
                        return npos;
                    }
                    i = close + 1;
                } else {
                    std::size_t v = m;
                    while (v < n && !is_ws_byte(buf[v]) && buf[v] != '"' && buf[v] != '\'' &&
                           buf[v] != '=' && buf[v] != '<' && buf[v] != '>' && buf[v] != '`') {
                        ++v;
                    }
                    // An unquoted value needs at least one byte, so <a b=> fails.
                    if (v == m) {
                        return npos;
                    }
                    i = v;
                }
            } else {
                // With no '=' the white space after the name is not consumed. The next turn must
                // see it again, or <a b c> would fail for lack of a separator.
                i = k;
            }
        }
    }
    if (c == '/') {
        ++i;
        if (i >= n || !is_alpha(buf[i])) {
            return npos;
        }
        while (i < n && (is_alnum(buf[i]) || buf[i] == '-')) {
            ++i;
        }
        i = skip_ws(buf, i);
        return (i < n && buf[i] == '>') ? i + 1 : npos;
    }
    if (c == '?') {
        // The search starts after "<?", so the '?' of the opener cannot also serve as the closer:
        // "<?>" alone is not complete.
        std::size_t end = find_from(buf, "?>", pos + 2);
        return end == npos ? npos : end + 2;
    }
    if (c == '!') {
        if (buf.substr(pos, 4) == "<!--") {
            // These two short comments share hyphens between opener and closer. The search from
            // pos + 4 below would miss their end and run on to a later one.
            if (buf.substr(pos, 5) == "<!-->") {
                return pos + 5;
            }
            if (buf.substr(pos, 6) == "<!--->") {
                return pos + 6;
            }
            std::size_t end = find_from(buf, "-->", pos + 4);
            return end == npos ? npos : end + 3;
        }
        if (buf.substr(pos, 9) == "<![CDATA[") {
            std::size_t end = find_from(buf, "]]>", pos + 9);
            return end == npos ? npos : end + 3;
        }
        // A declaration needs a letter right after '!' and ends at the first '>', as in "<!DOCTYPE
        // html>".
        if (i + 1 < n && is_alpha(buf[i + 1])) {
            std::size_t end = buf.find('>', i + 1);
            return end == npos ? npos : end + 1;
        }
    }
    return npos;
}

} // namespace quillet::markdown::detail

namespace quillet::markdown {

// Checks for '&' itself because scan_entity takes it for granted. Zero means no reference: "&amp;"
// gives 5, a bare '&' gives 0. The decoded text is thrown away.
std::size_t character_reference_length(std::string_view text, std::size_t at) {
    if (at >= text.size() || text[at] != '&') {
        return 0;
    }
    std::string decoded;
    const std::size_t end = detail::scan_entity(text, at, decoded);
    return end == detail::npos ? 0 : end - at;
}

std::optional<std::size_t> inline_link_tail_length(std::string_view text) {
    if (text.empty() || text.front() != '(') {
        return std::nullopt;
    }
    std::string_view dest;
    std::string_view title;
    std::size_t dest_at = 0;
    std::size_t title_at = 0;
    // Scanning from 0 makes the end index equal to the length, so "(/u)" gives 4.
    const std::size_t end = detail::scan_inline_link(text, 0, dest, dest_at, title, title_at);
    return end == detail::npos ? std::nullopt : std::optional<std::size_t>(end);
}

std::optional<std::size_t> uri_autolink_length(std::string_view text) {
    if (text.empty() || text.front() != '<') {
        return std::nullopt;
    }
    bool email = false;
    const std::size_t end = detail::scan_autolink(text, 0, email);
    // An e-mail autolink scans successfully too, so the flag is needed to turn it away.
    return end == detail::npos || email ? std::nullopt : std::optional<std::size_t>(end);
}

// Whitespace goes first and punctuation second, to match the order of the fields. The newline that
// decode_at and decode_before give at the edges of a text counts as white space here.
RunSide run_side(char32_t c) {
    return {detail::is_unicode_whitespace(c), detail::is_unicode_punctuation(c)};
}

} // namespace quillet::markdown
