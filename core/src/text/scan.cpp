#include "text/scan.h"

#include <algorithm>

namespace quillet::text {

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

TextSummary measure(std::string_view s) {
    return scan<kAll>(s);
}

std::uint64_t utf16_units(std::string_view s) {
    return scan<kUtf16>(s).utf16;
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

} // namespace quillet::text
