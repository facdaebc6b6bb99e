// The preview's look in the benchmarks: fixed fonts, so that runs on
// machines with other system fonts lay out alike.
#pragma once

#include "preview/PreviewDocumentBuilder.h"

namespace quillet::app::bench {

inline PreviewStyle benchPreviewStyle() {
    PreviewStyle style;
    style.family = QStringLiteral("DejaVu Sans");
    style.monospaceFamily = QStringLiteral("DejaVu Sans Mono");
    return style;
}

} // namespace quillet::app::bench
