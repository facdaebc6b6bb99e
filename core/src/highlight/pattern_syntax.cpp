/*
 * Small scanners that each read one construct of a pattern from a position the caller passes by
 * reference. On success the position ends just past the construct, so a caller can copy or skip
 * what lies between. A false result means the text is malformed or, for read_interval, not an
 * interval at all.
 */
#include "highlight/pattern_syntax.h"

namespace quillet::highlight::pattern_syntax {

// Expects '{' at `at`. "{3}" gives 3 and 3, "{3,}" gives 3 and SIZE_MAX, "{,5}" gives 0 and 5.
// Both outputs may be overwritten even when the result is false.
bool read_interval(std::string_view s, std::size_t& at, std::size_t& min, std::size_t& max) {
    std::size_t j = at + 1;
    auto number = [&](std::size_t& value) {
        const std::size_t start = j;
        value = 0;
        // Stops after six digits, which rules out overflow; a seventh then fails the test for '}',
        // so "{1000000}" is no interval.
        while (j < s.size() && s[j] >= '0' && s[j] <= '9' && j - start < 6) {
            value = value * 10 + static_cast<std::size_t>(s[j] - '0');
            ++j;
        }
        return j > start;
    };
    const bool has_min = number(min);
    if (j < s.size() && s[j] == ',') {
        ++j;
        const bool has_max = number(max);
        if (!has_min && !has_max) {
            return false;
        }
        if (!has_min) {
            min = 0;
        }
        if (!has_max) {
            max = SIZE_MAX;
        }
    } else if (has_min) {
        max = min;
    } else {
        return false;
    }
    if (j >= s.size() || s[j] != '}') {
        return false;
    }
    at = j + 1;
    return true;
}

bool skip_class(std::string_view s, std::size_t& at) {
    ++at; // '['
    if (at < s.size() && s[at] == '^') {
        ++at;
    }
    // A ']' in first place is a member: in "[]a]" the class ends at the second one.
    if (at < s.size() && s[at] == ']') {
        ++at;
    }
    while (at < s.size()) {
        const char c = s[at];
        if (c == '\\') {
            // May step past the end after a trailing backslash; the reset below the loop brings
            // `at` back to the size.
            at += 2;
        } else if (c == '[') {
            // Also takes "[:alpha:]", whose brackets balance like those of a nested class.
            if (!skip_class(s, at)) {
                return false;
            }
        } else if (c == ']') {
            ++at;
            return true;
        } else {
            ++at;
        }
    }
    at = s.size();
    return false;
}

bool skip_braces(std::string_view s, std::size_t& at) {
    if (at >= s.size() || s[at] != '{') {
        // Missing braces count as success, with `at` unmoved.
        return true;
    }
    const std::size_t end = s.find('}', at);
    if (end == std::string_view::npos) {
        return false;
    }
    at = end + 1;
    return true;
}

bool skip_escape_arguments(std::string_view s, std::size_t& at, char e) {
    auto peek = [&] { return at < s.size() ? s[at] : '\0'; };
    switch (e) {
    case 'x':
        if (peek() == '{') {
            return skip_braces(s, at);
        }
        // Takes at most two digits, so "\x414" leaves its last '4' as a literal; fewer are
        // accepted too.
        for (int k = 0; k < 2 && is_hex(peek()); ++k) {
            ++at;
        }
        return true;
    case 'u':
        for (int k = 0; k < 4 && is_hex(peek()); ++k) {
            ++at;
        }
        return true;
    case 'p':
    case 'P':
        return skip_braces(s, at);
    case 'k':
    case 'g': {
        const char open = peek();
        if (open != '<' && open != '\'') {
            return false;
        }
        const std::size_t end = s.find(open == '<' ? '>' : '\'', at + 1);
        if (end == std::string_view::npos) {
            return false;
        }
        at = end + 1;
        return true;
    }
    default:
        return true;
    }
}

// 'b' is left out on purpose of meaning: Walk::escape asks here first and turns any hit into a
// literal, which would lose the word boundary "\b".
std::optional<unsigned char> char_escape(char e) {
    switch (e) {
    case 't':
        return '\t';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 'f':
        return '\f';
    case 'v':
        return '\v';
    case 'a':
        return '\a';
    case 'e':
        return 0x1b;
    default:
        return std::nullopt;
    }
}

} // namespace quillet::highlight::pattern_syntax
