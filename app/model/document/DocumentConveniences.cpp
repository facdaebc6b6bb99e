#include "document/DocumentConveniences.h"

#include "client/protocols.h"

#include <algorithm>
#include <cstring>

namespace quillet::app {

std::string fullText(api::FfiDocumentProtocol& document) {
    return document.slice(0, document.lenUtf16());
}

namespace {

// UTF-16 units of valid UTF-8: one per lead byte, two for four-byte ones.
std::uint64_t utf16Length(std::string_view utf8) {
    std::uint64_t units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<std::uint8_t>(c);
        units += std::uint64_t((byte & 0xC0U) != 0x80U) + std::uint64_t(byte >= 0xF0U);
    }
    return units;
}

// How many bytes `a` and `b` share at their start (or, `fromEnd`, at their
// end), compared a block at a time.
std::size_t sharedLength(std::string_view a, std::string_view b, bool fromEnd) {
    constexpr std::size_t block = 4096;
    const std::size_t shorter = std::min(a.size(), b.size());
    const auto at = [&](std::string_view text, std::size_t offset, std::size_t length) {
        return fromEnd ? text.data() + text.size() - offset - length : text.data() + offset;
    };
    std::size_t same = 0;
    while (same + block <= shorter &&
           std::memcmp(at(a, same, block), at(b, same, block), block) == 0) {
        same += block;
    }
    while (same < shorter && *at(a, same, 1) == *at(b, same, 1)) {
        ++same;
    }
    return same;
}

} // namespace

api::FfiReplacement replacementBetween(std::string_view current, std::uint64_t currentUtf16,
                                       std::string_view wanted) {
    // Back to just after the last line break of the shared start.
    const std::size_t same = sharedLength(current, wanted, false);
    const std::size_t head = current.substr(0, same).rfind('\n');
    const std::size_t prefix = head == std::string_view::npos ? 0 : head + 1;
    // On to just after the first line break of the shared end, which leaves
    // the start alone.
    const std::size_t sameEnd = sharedLength(current.substr(prefix), wanted.substr(prefix), true);
    const std::string_view sharedEnd = current.substr(current.size() - sameEnd);
    const std::size_t tail = sharedEnd.find('\n');
    const std::size_t suffix = tail == std::string_view::npos ? 0 : sameEnd - tail - 1;
    const std::uint64_t start = utf16Length(current.substr(0, prefix));
    const std::uint64_t end = currentUtf16 - utf16Length(current.substr(current.size() - suffix));
    return {start, end, std::string(wanted.substr(prefix, wanted.size() - prefix - suffix))};
}

api::FfiEditSettings editSettings(api::FfiDocumentProtocol& document, bool smartEnabled,
                                  std::uint8_t indentWidth, api::FfiBulletStyle markerStyle) {
    return api::FfiEditSettings{
        .smartEnabled = smartEnabled,
        .dominantEnding = document.lineEnding(),
        .indentWidth = indentWidth,
        .markerStyle = markerStyle,
    };
}

const api::FfiEditHints& emptyEditHints() {
    static const api::FfiEditHints hints{};
    return hints;
}

} // namespace quillet::app
