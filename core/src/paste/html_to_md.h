// Rich paste: an HTML fragment turned into Markdown. A small tokenizer of its
// own and one pass over the tokens; never fails, keeps no state between calls.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillet::paste::html_to_md {

struct Token {
    enum class Kind { Text, Start, End };
    Kind kind = Kind::Text;
    std::string text; // Text: raw input (entities not decoded); Start/End: the name as written
    std::vector<std::pair<std::string, std::string>> attributes; // Start: values entity-decoded
    bool operator==(const Token&) const = default;
};

enum class ListKind { Unordered, Ordered };

// The output is empty or ends with a line feed.
std::string html_to_markdown(std::string_view html);

std::vector<Token> tokenize(std::string_view html);

// Replaces &lt; &gt; &amp; &quot; &apos; &nbsp; (as a plain space) and numeric
// references to scalar values; everything else stays as written.
std::string decode_html_entities(std::string_view text);

// Every run of White_Space characters becomes one space; nothing is trimmed.
std::string collapse_whitespace(std::string_view text);

} // namespace quillet::paste::html_to_md
