/*
 * Reads the `tags` of a front-matter block and tells which YAML type a scalar has.
 * parse_frontmatter_tags strips the fences, loads the rest with yaml-cpp and looks for the key in
 * the first document. Its values go through yaml_scalar_text, which asks scalar_type how to spell
 * them, and end in push_tag, which normalizes them and drops repeats. YAML errors come back as an
 * issue in the result, not as an exception.
 */
#include "index/links/extract.h"
#include "index/links/yaml_scalar.h"
#include "index/unicode.h"
#include "util/ascii.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

namespace quillet::index::links {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// An empty string fails, so "0x", "0o" or a lone "-" is not taken for an integer.
bool all_of(std::string_view s, bool (*pred)(char)) {
    return !s.empty() && std::all_of(s.begin(), s.end(), pred);
}

// The value of a YAML 1.2 core integer, if `s` is one that fits 64 bits.
std::optional<std::string> integer_text(std::string_view s) {
    bool negative = false;
    std::string_view body = s;
    int base = 10;
    // The prefixes are tested before the sign, so "-0x1F" lands in the decimal branch, fails at
    // the "x" and ends up as a string.
    if (body.starts_with("0x")) {
        body.remove_prefix(2);
        base = 16;
        if (!all_of(body,
                    [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
            return std::nullopt;
        }
    } else if (body.starts_with("0o")) {
        body.remove_prefix(2);
        base = 8;
        if (!all_of(body, [](char c) { return c >= '0' && c <= '7'; })) {
            return std::nullopt;
        }
    } else {
        if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
            negative = body[0] == '-';
            body.remove_prefix(1);
        }
        if (!all_of(body, is_digit)) {
            return std::nullopt;
        }
    }
    std::uint64_t magnitude = 0;
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), magnitude, base);
    // Digits that overflow 64 unsigned bits set `ec`. Having neither dot nor exponent, such a
    // number is no real either, and scalar_type calls it a string.
    if (ec != std::errc() || ptr != body.data() + body.size()) {
        return std::nullopt;
    }
    constexpr auto max_positive =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The negative side reaches one further: 9223372036854775808 is accepted after "-" and refused
    // without it.
    if ((!negative && magnitude > max_positive) || (negative && magnitude > max_positive + 1)) {
        return std::nullopt;
    }
    // Returned before the sign is added, so that "-0" and "000" both give "0".
    if (magnitude == 0) {
        return std::string("0");
    }
    std::string out = negative ? "-" : "";
    out += std::to_string(magnitude);
    return out;
}

bool is_real(std::string_view s) {
    std::string_view body = s;
    if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
        body.remove_prefix(1);
    }
    if (body == ".inf" || body == ".Inf" || body == ".INF") {
        return true;
    }
    // Compared with `s`, not `body`, because a NaN takes no sign: "-.nan" is refused by the digit
    // count below.
    if (s == ".nan" || s == ".NaN" || s == ".NAN") {
        return true;
    }
    // [0-9]+ ( "." [0-9]* )? | "." [0-9]+, then an optional exponent
    std::size_t i = 0;
    std::size_t int_digits = 0;
    while (i < body.size() && is_digit(body[i])) {
        ++i;
        ++int_digits;
    }
    std::size_t frac_digits = 0;
    bool dot = false;
    if (i < body.size() && body[i] == '.') {
        dot = true;
        ++i;
        while (i < body.size() && is_digit(body[i])) {
            ++i;
            ++frac_digits;
        }
    }
    if (int_digits + frac_digits == 0) {
        return false;
    }
    bool exponent = false;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '-' || body[i] == '+')) {
            ++i;
        }
        std::size_t exp_digits = 0;
        while (i < body.size() && is_digit(body[i])) {
            ++i;
            ++exp_digits;
        }
        if (exp_digits == 0) {
            return false;
        }
        exponent = true;
    }
    // Bare digits are left to integer_text: "12" is no real, while "12." and "12e3" are.
    return i == body.size() && (dot || exponent);
}

// Empty pieces need no check here because push_tag drops them: "a, b,,c" adds "a", "b" and "c".
void split_and_push(std::vector<std::string>& tags, std::string_view text) {
    std::size_t pos = 0;
    for (;;) {
        std::size_t comma = text.find(',', pos);
        push_tag(tags, text.substr(pos, comma == std::string_view::npos ? std::string_view::npos
                                                                        : comma - pos));
        if (comma == std::string_view::npos) {
            break;
        }
        pos = comma + 1;
    }
}

constexpr bool ascii_iequals(std::string_view a, std::string_view b) {
    return util::equals_ascii_ci(a, b);
}

// Turns a yaml-cpp mark, which counts from zero and is -1 when unknown, into a 1-based position: 4
// gives 5, -1 gives 1. Widening before the addition keeps INT_MAX from overflowing.
std::uint32_t position(int zero_based) {
    if (zero_based < 0) {
        return 1;
    }
    auto v = static_cast<std::uint64_t>(zero_based) + 1;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX));
}

} // namespace

// Expects a scalar node. The tag is checked before the text because yaml-cpp marks quoted scalars
// with "!": a quoted "2024" or "" stays a string, where the plain forms are an integer and a null.
ScalarType scalar_type(const YAML::Node& node) {
    const std::string& tag = node.Tag();
    const std::string& s = node.Scalar();
    if (tag == "!" || tag == "tag:yaml.org,2002:str") {
        return ScalarType::String; // quoted, or explicitly a string
    }
    if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") {
        return ScalarType::Null;
    }
    if (s == "true" || s == "True" || s == "TRUE" || s == "false" || s == "False" || s == "FALSE") {
        return ScalarType::Boolean;
    }
    if (integer_text(s)) {
        return ScalarType::Integer;
    }
    if (is_real(s)) {
        return ScalarType::Real;
    }
    return ScalarType::String;
}

std::optional<std::string> yaml_scalar_text(const YAML::Node& node) {
    if (!node.IsDefined() || !node.IsScalar()) {
        return std::nullopt;
    }
    const std::string& s = node.Scalar();
    switch (scalar_type(node)) {
    case ScalarType::String:
    case ScalarType::Real:
        return s;
    case ScalarType::Integer:
        return integer_text(s);
    case ScalarType::Boolean:
        return std::string(s[0] == 't' || s[0] == 'T' ? "true" : "false");
    case ScalarType::Null:
        break;
    }
    return std::nullopt;
}

void push_tag(std::vector<std::string>& tags, std::string_view raw) {
    std::string_view t = unicode::trim(raw);
    while (!t.empty() && t.front() == '#') {
        t.remove_prefix(1);
    }
    if (t.empty()) {
        return;
    }
    std::string tag = unicode::to_lower(t);
    // Compared after lower-casing, so "Work" and "#work" are one tag, and the first occurrence
    // fixes its place in the list.
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) {
        tags.push_back(std::move(tag));
    }
}

FrontmatterTags parse_frontmatter_tags(std::string_view block) {
    FrontmatterTags out;
    std::string_view body = unicode::trim(block);
    if (body.starts_with("---")) {
        body.remove_prefix(3);
        if (body.size() >= 3 && body.ends_with("---")) {
            body.remove_suffix(3);
        }
    }
    // Only line breaks go, not spaces: those before the first key are YAML indentation, and
    // without them it would no longer line up with the keys below.
    while (!body.empty() && (body.front() == '\r' || body.front() == '\n')) {
        body.remove_prefix(1);
    }
    while (!body.empty() && (body.back() == '\r' || body.back() == '\n')) {
        body.remove_suffix(1);
    }
    if (unicode::trim(body).empty()) {
        return out;
    }

    std::vector<YAML::Node> documents;
    // A failure gives one issue and no tags. YAML::Exception must be caught first, since it
    // derives from std::exception and the second handler would lose its mark.
    try {
        documents = YAML::LoadAll(std::string(body));
    } catch (const YAML::Exception& e) {
        out.issues.push_back(
            FrontmatterIssue{position(e.mark.line), position(e.mark.column), e.msg});
        return out;
    } catch (const std::exception& e) {
        out.issues.push_back(FrontmatterIssue{1, 1, e.what()});
        return out;
    }
    if (documents.empty() || !documents.front().IsMap()) {
        return out;
    }
    for (const auto& entry : documents.front()) {
        const YAML::Node& key = entry.first;
        // The key matches in any ASCII case, so "Tags" counts too.
        if (!key.IsScalar() || scalar_type(key) != ScalarType::String ||
            !ascii_iequals(key.Scalar(), "tags")) {
            continue;
        }
        const YAML::Node& value = entry.second;
        // Only a single scalar is split at commas: `tags: a, b` gives two tags, while the list
        // item "a, b" in quotes stays one. Null or nested items are skipped.
        if (value.IsScalar()) {
            if (auto text = yaml_scalar_text(value)) {
                split_and_push(out.tags, *text);
            }
        } else if (value.IsSequence()) {
            for (const auto& item : value) {
                if (auto text = yaml_scalar_text(item)) {
                    push_tag(out.tags, *text);
                }
            }
        }
        break; // later "tags" keys do not count
    }
    return out;
}

} // namespace quillet::index::links
