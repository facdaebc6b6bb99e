// Conveniences over any object offering the core's document interface, built
// only from that interface's own operations.
#pragma once

#include "api/types.h"

#include <string>

namespace quillet::api {
class FfiDocumentProtocol;
}

namespace quillet::app {

// The whole text: the slice from 0 to the document's UTF-16 length. Throws
// the core's error of either call.
std::string fullText(api::FfiDocumentProtocol& document);

// The settings of a smart edit, with the document's dominant line ending.
// Throws the core's error of lineEnding(). Every caller passes indent width 2
// and the dash marker.
api::FfiEditSettings editSettings(api::FfiDocumentProtocol& document, bool smartEnabled,
                                  std::uint8_t indentWidth, api::FfiBulletStyle markerStyle);

// Hints with all four fields absent, for commands that have none.
const api::FfiEditHints& emptyEditHints();

} // namespace quillet::app
