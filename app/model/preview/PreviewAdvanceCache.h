// The widths of table text, measured once per character and font, for the
// grids of PreviewDocumentBuilder.
#pragma once

#include "preview/PreviewDocumentBuilder.h"

#include <QFont>
#include <QFontMetricsF>
#include <QStringView>
#include <array>
#include <memory>
#include <vector>

namespace quillet::app {

// Widths of table text for a table's natural width. Text of the Latin
// scripts is the sum of its characters' advances, each measured once per
// font (kerning and ligatures only narrow such text, so the sum does not fall
// short); other text is shaped whole.
class PreviewDocumentBuilder::AdvanceCache {
public:
    double width(const QFont& font, QStringView text) {
        Font& known = fontOf(font);
        double sum = 0;
        for (const QChar c : text) {
            const char16_t code = c.unicode();
            if (code >= simpleEnd) {
                return known.metrics.horizontalAdvance(text.toString());
            }
            double& advance = known.advances[code];
            if (advance < 0) {
                advance = known.metrics.horizontalAdvance(c);
            }
            sum += advance;
        }
        return sum;
    }

private:
    // Below the combining marks: letters that take no shaping.
    static constexpr char16_t simpleEnd = 0x300;
    struct Font {
        QFont font;
        QFontMetricsF metrics;
        std::array<double, simpleEnd> advances;
    };
    Font& fontOf(const QFont& font) {
        for (const std::unique_ptr<Font>& known : m_fonts) {
            if (known->font == font) {
                return *known;
            }
        }
        auto added = std::make_unique<Font>(Font{font, QFontMetricsF(font), {}});
        added->advances.fill(-1);
        m_fonts.push_back(std::move(added));
        return *m_fonts.back();
    }

    std::vector<std::unique_ptr<Font>> m_fonts;
};

} // namespace quillet::app
