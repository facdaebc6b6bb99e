#include "markdown/destination.h"

#include "markdown/internal.h"
#include "util/utf8.h"

namespace quillet::markdown {

namespace {

// The parser follows parentheses in a destination this deep, no deeper.
constexpr int kMaxParenDepth = 32;

// Space, controls and angle brackets end or break both kinds of destination.
bool never_raw(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F || c == '<' || c == '>';
}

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
    const bool encode_parentheses = !parentheses_balanced(destination);
    std::string out;
    out.reserve(destination.size());
    for (std::size_t i = 0; i < destination.size(); ++i) {
        const char c = destination[i];
        // A backslash at the end would escape the closing ")".
        const bool escaping_backslash = c == '\\' && (i + 1 == destination.size() ||
                                                      detail::is_ascii_punct(destination[i + 1]));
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
        if (never_raw(c)) {
            append_percent(out, c);
        } else {
            out += c;
        }
    }
    return out;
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
    return util::is_valid_utf8(bytes) ? bytes : util::to_utf8_lossy(bytes);
}

} // namespace quillet::markdown
