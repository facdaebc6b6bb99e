// Text and sizes as the preview's document holds them, shared by the parts
// of PreviewDocumentBuilder.
#pragma once

#include <QString>

namespace quillet::app::previewText {

// Points per logical pixel at the 96 dots per inch of the screen's logical
// coordinates.
inline constexpr double pointsPerPixel = 72.0 / 96.0;

// Soft line breaks stay inside the block.
QString withLineSeparators(QString text);

} // namespace quillet::app::previewText
