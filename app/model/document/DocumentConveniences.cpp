#include "document/DocumentConveniences.h"

#include "client/protocols.h"

#include <algorithm>

namespace quillet::app {

std::string fullText(api::FfiDocumentProtocol& document) {
    return document.slice(0, document.lenUtf16());
}

namespace {

// UTF-16 units of valid UTF-8: one per lead byte, two for four-byte ones.
std::uint64_t utf16Length(std::string_view utf8) {
    std::uint64_t units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        units += (byte & 0xC0) != 0x80 ? 1 : 0;
        units += byte >= 0xF0 ? 1 : 0;
    }
    return units;
}

} // namespace

api::FfiReplacement replacementBetween(std::string_view current, std::uint64_t currentUtf16,
                                       std::string_view wanted) {
    const std::size_t shorter = std::min(current.size(), wanted.size());
    std::size_t same = 0;
    while (same < shorter && current[same] == wanted[same]) {
        ++same;
    }
    // Back to just after the last line break of the shared start.
    const std::size_t head = current.substr(0, same).rfind('\n');
    const std::size_t prefix = head == std::string_view::npos ? 0 : head + 1;
    std::size_t sameEnd = 0;
    while (sameEnd < shorter - prefix &&
           current[current.size() - 1 - sameEnd] == wanted[wanted.size() - 1 - sameEnd]) {
        ++sameEnd;
    }
    // On to just after the first line break of the shared end.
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
