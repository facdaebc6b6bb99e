// The one table of measures and colours the window chrome and the sidebars
// draw with. Sizes are logical pixels (fonts too, through setPixelSize, so
// fixed row heights hold at any screen density). Colours are derived from
// the widget's palette, so the light and the dark appearance each get theirs
// from the palette the appearance setting installed.
#pragma once

#include "support/Spacing.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QSize>
#include <functional>

class QWidget;

namespace quillet::app::Theme {

// --- Spacing scale ----------------------------------------------------------
// Every gap and inset of the chrome is one of these steps, the scale the
// editor's and the preview's insets are made of too (support/Spacing.h).
namespace Space = quillet::app::Space;

// --- Sizes ----------------------------------------------------------------
inline constexpr QSize minimumWindowContent{720, 420};
inline constexpr int tabStripHeight = 32;
inline constexpr int noticeBarHeight = 26;
inline constexpr int statusBarHeight = 22;
inline constexpr int barPadding = Space::m;
inline constexpr int spacing = Space::s;
inline constexpr int symbolSize = 14;
inline constexpr int cornerRadius = 5;
// A scroll bar's thickness; its handle is drawn thinner inside it.
inline constexpr int scrollBarExtent = 10;

// --- Fields -----------------------------------------------------------------
// Every search and filter field of the sidebar: a rounded fill of the window
// text at fieldFillOpacity, a magnifier symbol, then the text.
inline constexpr double fieldFillOpacity = 0.06;
inline constexpr int fieldRadius = cornerRadius;
inline constexpr int fieldFontSize = 12;
inline constexpr int fieldSymbolSize = 10;
inline constexpr int fieldHeight = 24;

// --- Fonts ----------------------------------------------------------------
inline constexpr int smallFontSize = 12;
inline constexpr int bodyFontSize = 13;
inline constexpr int titleFontSize = 15;

// The interface font at `pixels` logical pixels.
QFont font(int pixels, QFont::Weight weight = QFont::Normal);

// --- Colours --------------------------------------------------------------
// Label colours are the window text at an opacity, as the desktop's
// primary, secondary and tertiary labels.
inline constexpr double secondaryOpacity = 0.55;
inline constexpr double tertiaryOpacity = 0.26;
inline constexpr double separatorOpacity = 0.12;
inline constexpr double hoverOpacity = 0.06;
inline constexpr double selectionOpacity = 0.09;

// True when the palette's window is darker than its text.
bool isDark(const QPalette& palette);

// The window text at the opacity.
QColor label(const QPalette& palette, double opacity);
inline QColor primary(const QPalette& palette) {
    return label(palette, 1.0);
}
inline QColor secondary(const QPalette& palette) {
    return label(palette, secondaryOpacity);
}
inline QColor tertiary(const QPalette& palette) {
    return label(palette, tertiaryOpacity);
}
inline QColor separator(const QPalette& palette) {
    return label(palette, separatorOpacity);
}
inline QColor hover(const QPalette& palette) {
    return label(palette, hoverOpacity);
}
inline QColor accent(const QPalette& palette) {
    return palette.color(QPalette::Highlight);
}
// The fill of the window's bars (tab strip, notice, status): the window
// colour, a shade lighter in the dark appearance and darker in the light.
QColor bar(const QPalette& palette);
// Behind controls and the editor.
inline QColor control(const QPalette& palette) {
    return palette.color(QPalette::Base);
}
// The separator laid over the window: the one opaque divider colour, which
// the palettes also carry as their Mid role for what Qt draws itself.
QColor opaqueSeparator(const QPalette& palette);
// The outline of an unchecked box or an empty track, visible in both
// appearances.
QColor controlOutline(const QPalette& palette);

// --- Palettes ---------------------------------------------------------------
// The fixed appearances: every colour role set, in every colour group.
QPalette lightPalette();
QPalette darkPalette();
// The roles Qt derives for bevels and lines (Light, Midlight, Mid, Dark,
// Shadow) made to agree with this table, over any palette's window and text.
QPalette withChromeRoles(QPalette palette);

// --- Following the appearance -----------------------------------------------
// Colours a widget keeps (its text colour, a symbol drawn into its icon) are
// taken from the application's palette by `apply`, now and again whenever the
// widget's palette changes, so they follow a switch between the light and the
// dark appearance. A later call for the same widget and `purpose` replaces
// the earlier one. (A widget with a style sheet, and all inside it, is passed
// no palette change: this house uses none.)
void followPalette(QWidget* widget, const char* purpose,
                   std::function<void(const QPalette&)> apply);
// The widget's text (its window text) in the colour `ink` takes from the
// application's palette, following it.
void setInk(QWidget* widget, std::function<QColor(const QPalette&)> ink);
// The widget's text in the window text at the opacity, following it.
void setLabelInk(QWidget* widget, double opacity);
// A field drawn without a background of its own, on whatever lies behind
// it. (A style sheet would do the same, but a widget with one is passed no
// palette by its parent and would miss a switch of appearance.)
void clearFieldBackground(QWidget* field);

} // namespace quillet::app::Theme
