/*
 * Supplies the values that preview drawing depends on: list entries with their markers and
 * offsets, comparisons between blocks, and the colours, families and sizes of text. List entries
 * carry the nesting depth and marker that the sourceListLook functions turn into a left edge and a
 * marker string. The style takes its colours from a palette and its families from the
 * application's fonts, picking the heading family last because that choice depends on the body
 * family.
 */
#include "preview/PreviewDocumentBuilder.h"
#include "preview/PreviewText.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <algorithm>

namespace quillet::app {

namespace m = previewMetrics;
using Kind = api::FfiBlockKind;

// Gives no entries for a block that is not a list item, so callers can use an empty result as the
// test.
std::vector<PreviewListEntry> listEntries(const PreviewBlock& block) {
    const auto* kind = std::get_if<Kind::listItem>(&block.kind.value);
    if (!kind) {
        return {};
    }
    // Without parsed items, or with a very long line, the whole block becomes one entry at depth 0
    // and offset 0.
    if (block.items.empty() || block.hasVeryLongLine) {
        return {{kind->ordered, QString::fromStdString(kind->marker), 0, kind->checked, 0,
                 block.text, block.runs, kind->looseList}};
    }
    std::vector<PreviewListEntry> entries;
    entries.reserve(block.items.size());
    for (const api::FfiListItemMarkup& item : block.items) {
        QString text;
        for (const api::FfiInlineRun& run : item.runs) {
            text += QString::fromStdString(run.text);
        }
        // The offsets are unsigned, so the start is clamped before subtracting: in a block at 100,
        // an item at 112 gives 12, and one at 95 gives 0 instead of wrapping round to a huge
        // number.
        const std::uint64_t start = std::max(item.utf16Start, block.utf16Start) - block.utf16Start;
        entries.push_back({item.ordered, QString::fromStdString(item.marker), int(item.depth),
                           item.checked, qsizetype(start), std::move(text), item.runs,
                           item.looseList});
    }
    return entries;
}

bool continuesList(const PreviewBlock& a, const PreviewBlock& b) {
    const auto* first = std::get_if<Kind::listItem>(&a.kind.value);
    const auto* second = std::get_if<Kind::listItem>(&b.kind.value);
    // The order of the arguments matters: b has to start at or after the end of a, and both must
    // carry the same list value.
    return first && second && b.utf16Start >= a.utf16End && first->list == second->list;
}

namespace sourceListLook {

QString marker(const PreviewListEntry& entry) {
    if (entry.checked) {
        return {};
    }
    if (!entry.ordered) {
        return QStringLiteral("•");
    }
    return entry.marker.isEmpty() ? QStringLiteral("1.") : entry.marker;
}

// Even depth 0 leaves one marker column for the entry's own marker; depth 2 leaves three. Indent
// past the cap adds nothing more.
double left(int indent, int depth) {
    return m::indentStep * std::min(indent, m::indentCap) +
           (depth + 1) * (m::markerWidth + m::markerSpacing);
}

} // namespace sourceListLook

// The blocks' own source offsets are not compared, so a block that only moved still matches: an
// item at 112 in a block at 100 equals one at 152 in a block at 140.
bool drawnAlike(const PreviewBlock& a, const PreviewBlock& b) {
    // Items say where they lie in the source: only their places in their
    // block count.
    const auto itemAlike = [&](const api::FfiListItemMarkup& x, const api::FfiListItemMarkup& y) {
        return x.ordered == y.ordered && x.marker == y.marker && x.depth == y.depth &&
               x.checked == y.checked && x.runs == y.runs &&
               x.utf16Start - a.utf16Start == y.utf16Start - b.utf16Start &&
               x.utf16End - a.utf16Start == y.utf16End - b.utf16Start;
    };
    return a.id == b.id && a.kind == b.kind && a.text == b.text && a.runs == b.runs &&
           std::ranges::equal(a.items, b.items, itemAlike) && a.table == b.table &&
           a.footnoteDefinition == b.footnoteDefinition && a.continuesAbove == b.continuesAbove &&
           a.continuesBelow == b.continuesBelow;
}

// Replaces the alpha of the primary colour; it does not scale it.
QColor PreviewStyle::withOpacity(double opacity) const {
    QColor colour = primary;
    colour.setAlphaF(float(opacity));
    return colour;
}

PreviewStyle PreviewStyle::fromPalette(const QPalette& palette) {
    PreviewStyle style;
    style.primary = palette.color(QPalette::Text);
    style.accent = palette.color(QPalette::Highlight);
    style.family = QGuiApplication::font().family();
    // The call is qualified because the style's member of the same name hides the free function
    // here.
    style.headingFamily = quillet::app::headingFamily(
        style.family, QFontDatabase::styles(style.family),
        QFontDatabase::hasFamily(QString::fromUtf16(headingFallbackFamily)));
    style.monospaceFamily = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    return style;
}

HeadingStyle headingStyle(int level) {
    switch (level) {
    case 1:
        return {24, QFont::DemiBold, false};
    case 2:
        return {20, QFont::DemiBold, false};
    case 3:
        return {17, QFont::Medium, false};
    case 4:
        return {16, QFont::Medium, false};
    case 5:
        return {15, QFont::Medium, true};
    default:
        // Level 6 and above get medium weight with the last value true; level 0 and below get
        // demi-bold with it false.
        return {14.5, level < 3 ? QFont::DemiBold : QFont::Medium, level >= 5};
    }
}

// Keeps the family only when it offers both a medium and a semi-bold style. Names match as
// case-insensitive substrings, so "Medium Italic" counts as medium.
QString headingFamily(const QString& family, const QStringList& familyStyles,
                      bool fallbackInstalled) {
    const auto has = [&](QStringList names) {
        return std::ranges::any_of(familyStyles, [&](const QString& style) {
            return std::ranges::any_of(names, [&](const QString& name) {
                return style.contains(name, Qt::CaseInsensitive);
            });
        });
    };
    if (has({QStringLiteral("Medium")}) &&
        has({QStringLiteral("SemiBold"), QStringLiteral("Semi Bold"), QStringLiteral("DemiBold"),
             QStringLiteral("Demi Bold")})) {
        return family;
    }
    return fallbackInstalled ? QString::fromUtf16(headingFallbackFamily) : family;
}

double formatPixelSize(const QTextCharFormat& format) {
    if (format.hasProperty(QTextFormat::FontPixelSize)) {
        return format.intProperty(QTextFormat::FontPixelSize);
    }
    return format.fontPointSize() / previewText::pointsPerPixel;
}

} // namespace quillet::app
