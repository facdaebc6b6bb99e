/*
 * Turns a token kind or a block's style into colours and a character format for the light or dark
 * appearance. A kind leads to a pair of colours in a fixed palette, and `dark` picks one of the
 * two. Nothing here remembers the appearance, so the caller passes it on each call and must ask
 * again when it changes.
 */
#include "editor/EditorTheme.h"

#include "editor/EditorHighlighting.h"

#include <QFontDatabase>

namespace quillet::app {
namespace {

struct ThemeColor {
    QColor light;
    QColor dark;

    QColor pick(bool isDark) const { return isDark ? dark : light; }
};

const ThemeColor label{QColor(0, 0, 0, 217), QColor(255, 255, 255, 217)};
const ThemeColor tertiaryLabel{QColor(0, 0, 0, 90), QColor(255, 255, 255, 77)};
const ThemeColor green{QColor(0x24, 0x8a, 0x3d), QColor(0x30, 0xd1, 0x58)};
const ThemeColor orange{QColor(0xc9, 0x6a, 0x00), QColor(0xff, 0x9f, 0x0a)};
const ThemeColor purple{QColor(0x89, 0x44, 0xab), QColor(0xbf, 0x5a, 0xf2)};
const ThemeColor teal{QColor(0x00, 0x82, 0x99), QColor(0x40, 0xc8, 0xe0)};
const ThemeColor blue{QColor(0x00, 0x6a, 0xdc), QColor(0x0a, 0x84, 0xff)};
const ThemeColor red{QColor(0xe0, 0x1b, 0x24), QColor(0xff, 0x45, 0x3a)};

// Hands out references to the constants above, so no colour is copied here. The return after the
// switch covers a value that no case names, which then shows as ordinary text.
const ThemeColor& tokenTheme(api::FfiTokenKind kind) {
    switch (kind) {
    case api::FfiTokenKind::comment:
    case api::FfiTokenKind::markup:
        return tertiaryLabel;
    case api::FfiTokenKind::string:
        return green;
    case api::FfiTokenKind::number:
        return orange;
    case api::FfiTokenKind::keyword:
        return purple;
    case api::FfiTokenKind::type:
        return teal;
    case api::FfiTokenKind::function:
    case api::FfiTokenKind::constant:
    case api::FfiTokenKind::link:
        return blue;
    case api::FfiTokenKind::emphasis:
    case api::FfiTokenKind::strong:
    case api::FfiTokenKind::inlineCode:
        return label;
    }
    return label;
}

} // namespace

QColor tokenColor(api::FfiTokenKind kind, bool dark) {
    return tokenTheme(kind).pick(dark);
}

QColor labelColor(bool dark) {
    return label.pick(dark);
}

QColor dimmedTextColor(bool dark) {
    QColor color = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    color.setAlphaF(0.28f);
    return color;
}

QColor misspellingColor(bool dark) {
    return red.pick(dark);
}

QTextCharFormat styleFormat(const BlockStyle& style, bool dark) {
    QTextCharFormat format;
    // Dimming wins over the token's colour. With neither, the format carries no foreground at all.
    if (style.dimmed) {
        format.setForeground(dimmedTextColor(dark));
    } else if (style.token) {
        format.setForeground(tokenColor(*style.token, dark));
    }
    if (style.misspelt) {
        format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
        // Set apart from the foreground, so the wave stays red under dimmed text.
        format.setUnderlineColor(misspellingColor(dark));
    }
    if (style.monospace) {
        // Looked up once, at the first monospaced style; a later change of the system's font isn't
        // picked up.
        static const QStringList families{
            QFontDatabase::systemFont(QFontDatabase::FixedFont).family()};
        format.setFontFamilies(families);
        format.setFontStyleHint(QFont::Monospace);
        format.setFontFixedPitch(true);
    }
    return format;
}

} // namespace quillet::app
