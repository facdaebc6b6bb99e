/*
 * Switches the style and palette of the running application to the chosen appearance. The first
 * call records the look to return to, and a repeated choice is skipped.
 */
#include "settings/Appearance.h"

#include "support/ChromeStyle.h"
#include "support/Theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <optional>

namespace quillet::app {

namespace {

struct SystemLook {
    QString styleName;
    QPalette palette;
};

} // namespace

void applyAppearance(AppearancePreference appearance) {
    // Initialised once, before the code below replaces the style and palette; read any later, it
    // would hold our own look.
    static const SystemLook system{QApplication::style()->name(), QApplication::palette()};
    static std::optional<AppearancePreference> applied;
    // An empty optional equals no appearance, so the first call always goes through.
    if (applied == appearance) {
        return;
    }
    applied = appearance;
    const bool fixed = appearance != AppearancePreference::system;
    // The application takes ownership of the style it is given.
    QApplication::setStyle(new ChromeStyle(
        QStyleFactory::create(fixed ? QStringLiteral("Fusion") : system.styleName)));
    switch (appearance) {
    case AppearancePreference::system:
        QApplication::setPalette(Theme::withChromeRoles(system.palette));
        break;
    case AppearancePreference::light:
        QApplication::setPalette(Theme::lightPalette());
        break;
    case AppearancePreference::dark:
        QApplication::setPalette(Theme::darkPalette());
        break;
    }
}

} // namespace quillet::app
