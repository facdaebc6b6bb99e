#include "document/DocumentConveniences.h"

#include "client/protocols.h"

namespace quillet::app {

std::string fullText(api::FfiDocumentProtocol& document) {
    return document.slice(0, document.lenUtf16());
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
