// Conveniences over any object offering the core's document interface, built
// only from that interface's own operations.
#pragma once

#include "api/types.h"

#include <string>
#include <string_view>

namespace quillet::api {
class FfiDocumentProtocol;
}

namespace quillet::app {

// The whole text: the slice from 0 to the document's UTF-16 length. Throws
// the core's error of either call.
std::string fullText(api::FfiDocumentProtocol& document);

// The one replacement that turns `current` (UTF-8, `currentUtf16` units
// long) into `wanted`: the lines both begin and end with are left out of
// it, so putting back a text that differs from the document in a few places
// (a restore) changes only the lines between the first and last difference.
// Whole lines only, each ending in "\n", so no line break is ever cut.
api::FfiReplacement replacementBetween(std::string_view current, std::uint64_t currentUtf16,
                                       std::string_view wanted);

// The settings of a smart edit, with the document's dominant line ending.
// Throws the core's error of lineEnding(). Every caller passes indent width 2
// and the dash marker.
api::FfiEditSettings editSettings(api::FfiDocumentProtocol& document, bool smartEnabled,
                                  std::uint8_t indentWidth, api::FfiBulletStyle markerStyle);

// Hints with all four fields absent, for commands that have none.
const api::FfiEditHints& emptyEditHints();

} // namespace quillet::app
