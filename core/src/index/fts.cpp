#include "index/fts.h"

#include "index/text_props.h"
#include "util/utf8.h"

namespace quillet::index::fts {

std::optional<std::string> sanitize_query(std::string_view text) {
    std::string lossy;
    if (!util::is_valid_utf8(text)) {
        lossy = util::to_utf8_lossy(text);
        text = lossy;
    }
    std::string out;
    std::size_t kept = 0;
    std::size_t pos = 0;
    while (pos < text.size() && kept < kMaxQueryTerms) {
        // Skip white space, then take one term up to the next white space.
        std::size_t next = pos;
        if (text::is_white_space(text::next_char(text, next))) {
            pos = next;
            continue;
        }
        std::size_t start = pos;
        bool searchable = false;
        while (pos < text.size()) {
            next = pos;
            char32_t c = text::next_char(text, next);
            if (text::is_white_space(c)) {
                break;
            }
            searchable = searchable || text::is_alphanumeric(c);
            pos = next;
        }
        if (!searchable) {
            continue;
        }
        if (kept > 0) {
            out.push_back(' ');
        }
        out.push_back('"');
        for (char ch : text.substr(start, pos - start)) {
            if (ch == '"') {
                out.push_back('"');
            }
            out.push_back(ch);
        }
        out.push_back('"');
        ++kept;
    }
    if (kept == 0) {
        return std::nullopt;
    }
    return out;
}

} // namespace quillet::index::fts
