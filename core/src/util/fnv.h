// FNV-1a, 64-bit: the hash behind folder names derived from paths and the
// own-write registry's content digests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillet::util {

inline constexpr std::uint64_t kFnv64Offset = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnv64Prime = 0x00000100000001b3ULL;

constexpr std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t hash = kFnv64Offset) {
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= kFnv64Prime;
    }
    return hash;
}

// 16 lower-case hexadecimal digits.
inline std::string hex16(std::uint64_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = digits[value & 0xf];
        value >>= 4;
    }
    return out;
}

} // namespace quillet::util
