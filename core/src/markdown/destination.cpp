/*
 * Converts link destinations between the text that Markdown source holds and the path or address
 * they name. Writing percent-encodes single bytes and copies the rest, with one rule set for
 * inline links and a smaller one for autolinks. Reading has two separate layers: backslash escapes
 * and character references first, then "%XX", which file_path applies once it has settled that the
 * destination names a local file. The functions keep no state between calls.
 */
#include "markdown/destination.h"

#include "markdown/internal.h"
#include "util/utf8.h"

#include <algorithm>

namespace quillet::markdown {

namespace {

// The parser follows parentheses in a destination this deep, no deeper.
constexpr int kMaxParenDepth = 32;

// Space, controls and angle brackets end or break both kinds of destination.
bool never_raw(char c) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the "<= 0x20"
    // test, so every non-ASCII letter would be encoded.
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F || c == '<' || c == '>';
}

// Counts every parenthesis, even one after a backslash, since write_destination encodes that
// backslash and leaves the parenthesis bare. A ")" before its "(" fails at once, so ")(" is
// unbalanced although its counts match.
bool parentheses_balanced(std::string_view text) {
    int depth = 0;
    for (char c : text) {
        if (c == '(' && ++depth > kMaxParenDepth) {
            return false;
        }
        if (c == ')' && --depth < 0) {
            return false;
        }
    }
    return depth == 0;
}

void append_percent(std::string& out, char c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

} // namespace

std::string write_destination(std::string_view destination, DestinationKind kind) {
    // Decided once for the whole text: either all parentheses stay or all are encoded. "a(b)" is
    // kept, while "a(b" becomes "a%28b".
    const bool encode_parentheses = !parentheses_balanced(destination);
    std::string out;
    out.reserve(destination.size());
    for (std::size_t i = 0; i < destination.size(); ++i) {
        const char c = destination[i];
        // A backslash at the end would escape the closing ")".
        const bool escaping_backslash = c == '\\' && (i + 1 == destination.size() ||
                                                      detail::is_ascii_punct(destination[i + 1]));
        // A backslash before a letter stays, as it escapes nothing there: "a\b" is unchanged but
        // "a\_b" becomes "a%5C_b". As a Path, "100%.md" becomes "100%25.md", so that decoding
        // gives back the same name.
        if (never_raw(c) || escaping_backslash || (encode_parentheses && (c == '(' || c == ')')) ||
            (kind == DestinationKind::Path && c == '%')) {
            append_percent(out, c);
        } else {
            out += c;
        }
    }
    return out;
}

std::string write_autolink(std::string_view url) {
    std::string out;
    out.reserve(url.size());
    for (char c : url) {
        // Backslashes and parentheses need no encoding here, because CommonMark has no backslash
        // escapes inside an autolink and only ">" closes it.
        if (never_raw(c)) {
            append_percent(out, c);
        } else {
            out += c;
        }
    }
    return out;
}

std::string read_written(std::string_view written) {
    return detail::unescape(written);
}

std::optional<std::size_t> find_read_character(std::string_view written, char c) {
    for (std::size_t i = 0; i < written.size();) {
        // Escapes are tested before references, so the "&" of "\&#35;" is taken as a literal and
        // starts no reference.
        if (written[i] == '\\' && i + 1 < written.size() &&
            detail::is_ascii_punct(written[i + 1])) {
            if (written[i + 1] == c) {
                return i;
            }
            i += 2;
            continue;
        }
        if (const std::size_t reference = character_reference_length(written, i); reference > 0) {
            if (detail::unescape(written.substr(i, reference)) == std::string_view(&c, 1)) {
                return i;
            }
            // Steps over the whole reference, so that looking for "#" in "&#46;" does not stop at
            // the "#" of its spelling.
            i += reference;
            continue;
        }
        if (written[i] == c) {
            return i;
        }
        ++i;
    }
    return std::nullopt;
}

std::string read_destination(std::string_view destination) {
    const auto hex_value = [](char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    std::string bytes;
    bytes.reserve(destination.size());
    for (std::size_t i = 0; i < destination.size();) {
        // Both digits must exist, so a cut-off "%4" stays as text. Decoded bytes are not scanned
        // again: "%2541" gives "%41", not "A".
        if (destination[i] == '%' && i + 2 < destination.size() &&
            hex_value(destination[i + 1]) >= 0 && hex_value(destination[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(hex_value(destination[i + 1]) * 16 +
                                              hex_value(destination[i + 2])));
            i += 3;
        } else {
            bytes.push_back(destination[i]);
            ++i;
        }
    }
    // Checked only once all bytes are joined, since one character may span several escapes, as in
    // "%C3%A9".
    return util::is_valid_utf8(bytes) ? bytes : util::to_utf8_lossy(bytes);
}

namespace {

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The scheme of a URL: a letter, then letters, digits, "+", "-" and ".",
// before its first ":".
std::optional<std::string_view> scheme_of(std::string_view destination) {
    const std::size_t colon = destination.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_ascii_alpha(destination[0])) {
        return std::nullopt;
    }
    const std::string_view scheme = destination.substr(0, colon);
    for (char c : scheme) {
        // A "/" before the colon fails here, so "notes/a:b.md" has no scheme and file_path reads
        // it as a path.
        if (!is_ascii_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
            return std::nullopt;
        }
    }
    return scheme;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

} // namespace

std::optional<FilePath> file_path(std::string_view destination) {
    if (destination.empty() || destination.starts_with("//")) {
        return std::nullopt;
    }
    const std::optional<std::string_view> scheme = scheme_of(destination);
    if (!scheme) {
        return FilePath{.path = read_destination(destination), .file_url = false};
    }
    if (!equals_ignoring_case(*scheme, "file")) {
        return std::nullopt;
    }
    std::string_view rest = destination.substr(scheme->size() + 1);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        const std::string_view host = rest.substr(0, slash);
        if (slash == std::string_view::npos ||
            (!host.empty() && !equals_ignoring_case(host, "localhost"))) {
            return std::nullopt;
        }
        rest.remove_prefix(slash);
    }
    if (!rest.starts_with('/')) {
        return std::nullopt;
    }
    // Decoding comes after the host is split off, so an encoded "%2F" cannot end the host early.
    return FilePath{.path = read_destination(rest), .file_url = true};
}

} // namespace quillet::markdown
