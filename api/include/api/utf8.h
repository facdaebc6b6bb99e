// UTF-8 as the codec needs it: a check that locates the first ill-formed
// sequence (the core refuses such text), and lossy decoding (the client puts
// U+FFFD in place of each maximal ill-formed subpart).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace quillet::api::utf8 {

struct Error {
    std::size_t valid_up_to; // bytes before the ill-formed sequence
    // Length of the maximal ill-formed subpart (1 to 3), or absent when the
    // text ends inside a sequence that could still have been completed.
    std::optional<std::size_t> error_len;
};

namespace detail {

// Length of the well-formed sequence at `i` (1 to 4), or 0; `subpart` is
// then the length of the maximal subpart there, 0 meaning the text ended
// inside a sequence that was valid so far.
inline std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& subpart) {
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    std::uint8_t lead = byte(i);
    std::size_t need;
    std::uint8_t lo = 0x80, hi = 0xBF; // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        lo = lead == 0xE0 ? 0xA0 : 0x80;
        hi = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        lo = lead == 0xF0 ? 0x90 : 0x80;
        hi = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        subpart = 1;
        return 0;
    }
    for (std::size_t k = 1; k < need; ++k) {
        if (i + k >= s.size()) {
            subpart = 0;
            return 0;
        }
        std::uint8_t b = byte(i + k);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) {
            subpart = k;
            return 0;
        }
    }
    return need;
}

} // namespace detail

inline bool is_ascii(std::string_view s) {
    std::uint64_t seen = 0;
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + i, 8);
        seen |= word;
    }
    for (; i < s.size(); ++i) {
        seen |= static_cast<std::uint8_t>(s[i]);
    }
    return (seen & 0x8080808080808080ULL) == 0;
}

// The first ill-formed sequence of `s`, or nothing when all of it is UTF-8.
inline std::optional<Error> check(std::string_view s) {
    if (is_ascii(s)) {
        return std::nullopt;
    }
    std::size_t i = 0;
    while (i < s.size()) {
        if (static_cast<std::uint8_t>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t subpart = 0;
        std::size_t len = detail::sequence_at(s, i, subpart);
        if (len == 0) {
            return Error{i, subpart == 0 ? std::nullopt : std::optional<std::size_t>(subpart)};
        }
        i += len;
    }
    return std::nullopt;
}

// "invalid utf-8 sequence of {n} bytes from index {i}" or
// "incomplete utf-8 byte sequence from index {i}".
inline std::string error_text(const Error& error) {
    if (error.error_len) {
        return "invalid utf-8 sequence of " + std::to_string(*error.error_len) +
               " bytes from index " + std::to_string(error.valid_up_to);
    }
    return "incomplete utf-8 byte sequence from index " + std::to_string(error.valid_up_to);
}

// `s` with U+FFFD in place of every maximal ill-formed subpart (and of an
// unfinished sequence at the end).
inline std::string lossy(std::string_view s) {
    std::optional<Error> error = check(s);
    if (!error) {
        return std::string(s);
    }
    std::string out;
    out.reserve(s.size() + 8);
    std::size_t i = 0;
    while (error) {
        std::size_t at = i + error->valid_up_to;
        out.append(s.substr(i, at - i));
        out += "\xEF\xBF\xBD";
        i = error->error_len ? at + *error->error_len : s.size();
        error = check(s.substr(i));
    }
    out.append(s.substr(i));
    return out;
}

} // namespace quillet::api::utf8
