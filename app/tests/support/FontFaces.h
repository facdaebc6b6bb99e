// What a reader sees of a font, asked of the face font matching resolves it
// to on this machine.
#pragma once

#include <QChar>
#include <QFont>
#include <QFontMetricsF>

namespace quillet::app {

// Every character takes the same width: a narrow and a wide letter advance
// alike. The face's own fixed-pitch flag is not asked: fontconfig may answer
// "monospace" with a face that does not set it (Noto Sans Mono).
inline bool drawsMonospaced(const QFont& font) {
    const QFontMetricsF metrics(font);
    return metrics.horizontalAdvance(QLatin1Char('i')) ==
           metrics.horizontalAdvance(QLatin1Char('W'));
}

} // namespace quillet::app
