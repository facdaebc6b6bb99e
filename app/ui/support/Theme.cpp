/*
 * Derives the chrome's colours from a palette, builds the two fixed palettes and keeps widgets'
 * own colours in step with the application's. The light and dark tables go through paletteOf,
 * which fills the colour groups and ends in withChromeRoles for the bevel and line roles. For
 * colours stored on a widget, setLabelInk calls setInk, which calls followPalette; that attaches a
 * child object to the widget, and this object applies the colour at once and again at each palette
 * change.
 */
#include "support/Theme.h"

#include <QApplication>
#include <QEvent>
#include <QScopedValueRollback>
#include <QWidget>
#include <cmath>

namespace quillet::app::Theme {

QFont font(int pixels, QFont::Weight weight) {
    QFont font;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// Compares the two colours rather than testing against a fixed threshold, so it works for palettes
// other than the two below; equal lightness counts as light.
bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

// The opacity replaces the colour's alpha instead of multiplying it, and the result is
// translucent: what lies behind shows through. Use blend where an opaque colour is needed.
QColor label(const QPalette& palette, double opacity) {
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

namespace {

// Runs its function on each palette change of the widget it belongs to.
// Setting a colour changes the palette once more: that change is not
// followed again.
class PaletteFollower final : public QObject {
public:
    // The widget is the parent, so the follower and the function it holds go when the widget does.
    // The purpose becomes the object name, by which followPalette finds it again.
    PaletteFollower(QWidget* widget, const char* purpose) : QObject(widget) {
        setObjectName(QLatin1String(purpose));
        widget->installEventFilter(this);
    }

    void follow(std::function<void(const QPalette&)> apply) {
        m_apply = std::move(apply);
        run(static_cast<QWidget*>(parent()));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange && watched == parent()) {
            run(static_cast<QWidget*>(watched));
        }
        // The event is passed on, as the widget must still react to its new palette.
        return false;
    }

private:
    void run(QWidget* widget) {
        // Setting a palette inside m_apply sends the widget another PaletteChange before the call
        // returns, which would end up here again without end.
        if (m_running) {
            return;
        }
        const QScopedValueRollback running(m_running, true);
        // The application's palette, not the widget's: the widget's own
        // holds the colours set last, and its ancestors may not have taken
        // the new palette yet when it hears of the change.
        m_apply(QApplication::palette(widget));
    }

    std::function<void(const QPalette&)> m_apply;
    bool m_running = false;
};

} // namespace

void followPalette(QWidget* widget, const char* purpose,
                   std::function<void(const QPalette&)> apply) {
    PaletteFollower* follower = nullptr;
    for (QObject* child : widget->children()) {
        // PaletteFollower has no Q_OBJECT, so qobject_cast could not tell it from other children.
        // Reusing a match keeps one follower per purpose; a second would go on applying the older
        // colour.
        auto* candidate = dynamic_cast<PaletteFollower*>(child);
        if (candidate && candidate->objectName() == QLatin1String(purpose)) {
            follower = candidate;
            break;
        }
    }
    if (!follower) {
        follower = new PaletteFollower(widget, purpose);
    }
    follower->follow(std::move(apply));
}

// Starts from the widget's own palette so that other roles set on it survive, while the ink is
// computed from the application's. The purpose is shared with setLabelInk, so the later of the two
// calls wins.
void setInk(QWidget* widget, std::function<QColor(const QPalette&)> ink) {
    followPalette(widget, "ink", [widget, ink = std::move(ink)](const QPalette& application) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, ink(application));
        widget->setPalette(palette);
    });
}

void setLabelInk(QWidget* widget, double opacity) {
    setInk(widget, [opacity](const QPalette& palette) { return label(palette, opacity); });
}

void clearFieldBackground(QWidget* field) {
    QPalette palette = field->palette();
    // Just this role is set on the field, so its text and other colours still come from its
    // surroundings after a switch of appearance.
    palette.setColor(QPalette::Base, Qt::transparent);
    field->setPalette(palette);
    field->setAutoFillBackground(false);
}

namespace {

// `over` with `ink` laid on it at the opacity, as one opaque colour.
QColor blend(const QColor& over, const QColor& ink, double opacity) {
    const auto mix = [opacity](int below, int above) {
        return int(std::lround(below + (above - below) * opacity));
    };
    return QColor(mix(over.red(), ink.red()), mix(over.green(), ink.green()),
                  mix(over.blue(), ink.blue()));
}

struct Colours {
    QColor window, text, base, alternateBase, highlight, link, linkVisited, toolTip, disabled;
};

QPalette paletteOf(const Colours& c) {
    QPalette palette;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, c.window);
        palette.setColor(group, QPalette::WindowText, c.text);
        palette.setColor(group, QPalette::Base, c.base);
        palette.setColor(group, QPalette::AlternateBase, c.alternateBase);
        palette.setColor(group, QPalette::Text, c.text);
        palette.setColor(group, QPalette::Button, c.window);
        palette.setColor(group, QPalette::ButtonText, c.text);
        palette.setColor(group, QPalette::BrightText, Qt::white);
        palette.setColor(group, QPalette::ToolTipBase, c.toolTip);
        palette.setColor(group, QPalette::ToolTipText, c.text);
        palette.setColor(group, QPalette::PlaceholderText, blend(c.base, c.text, 0.45));
        palette.setColor(group, QPalette::Highlight, c.highlight);
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::Link, c.link);
        palette.setColor(group, QPalette::LinkVisited, c.linkVisited);
    }
    palette.setColor(QPalette::Disabled, QPalette::Window, c.window);
    palette.setColor(QPalette::Disabled, QPalette::Base, c.window);
    palette.setColor(QPalette::Disabled, QPalette::AlternateBase, c.alternateBase);
    palette.setColor(QPalette::Disabled, QPalette::Button, c.window);
    palette.setColor(QPalette::Disabled, QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Disabled, QPalette::ToolTipBase, c.toolTip);
    // A selection in a disabled field turns grey: in the light palette the window's 240 moves a
    // quarter of the way to 28, giving 187.
    palette.setColor(QPalette::Disabled, QPalette::Highlight, blend(c.window, c.text, 0.25));
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, c.window);
    palette.setColor(QPalette::Disabled, QPalette::Link, c.disabled);
    palette.setColor(QPalette::Disabled, QPalette::LinkVisited, c.disabled);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText,
          QPalette::PlaceholderText}) {
        palette.setColor(QPalette::Disabled, role, c.disabled);
    }
    // Must come last, since it reads the Window and WindowText set above for each group.
    return withChromeRoles(palette);
}

} // namespace

QColor opaqueSeparator(const QPalette& palette) {
    return blend(palette.color(QPalette::Window), palette.color(QPalette::WindowText),
                 separatorOpacity);
}

// The dark appearance takes the larger share of text: 38 towards 236 at 0.38 gives 113, and 240
// towards 28 at 0.32 gives 172.
QColor controlOutline(const QPalette& palette) {
    return blend(palette.color(QPalette::Window), palette.color(QPalette::WindowText),
                 isDark(palette) ? 0.38 : 0.32);
}

QPalette withChromeRoles(QPalette palette) {
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        QPalette sample = palette;
        // color(role) reads the current group, so the copy is switched to the group being filled,
        // while the palette returned keeps its own. Without this, disabled lines would be derived
        // from the active text: in the light palette Mid would be 215 there instead of 230.
        sample.setCurrentColorGroup(group);
        const QColor window = sample.color(QPalette::Window);
        const QColor text = sample.color(QPalette::WindowText);
        palette.setColor(group, QPalette::Light, blend(window, Qt::white, 0.5));
        palette.setColor(group, QPalette::Midlight, blend(window, text, 0.06));
        palette.setColor(group, QPalette::Mid, opaqueSeparator(sample));
        palette.setColor(group, QPalette::Dark, blend(window, text, 0.3));
        palette.setColor(group, QPalette::Shadow, blend(window, Qt::black, 0.6));
    }
    return palette;
}

QPalette lightPalette() {
    // Designated initialisers must follow the order in which Colours declares its members.
    return paletteOf({.window = QColor(240, 240, 240),
                      .text = QColor(28, 28, 30),
                      .base = QColor(255, 255, 255),
                      .alternateBase = QColor(246, 246, 246),
                      .highlight = QColor(0, 110, 230),
                      .link = QColor(0, 102, 204),
                      .linkVisited = QColor(110, 60, 180),
                      .toolTip = QColor(255, 255, 255),
                      .disabled = QColor(160, 160, 163)});
}

QPalette darkPalette() {
    return paletteOf({.window = QColor(38, 38, 40),
                      .text = QColor(236, 236, 236),
                      .base = QColor(30, 30, 32),
                      .alternateBase = QColor(48, 48, 52),
                      .highlight = QColor(10, 132, 255),
                      .link = QColor(64, 156, 255),
                      .linkVisited = QColor(170, 130, 240),
                      .toolTip = QColor(52, 52, 56),
                      .disabled = QColor(120, 120, 125)});
}

QColor bar(const QPalette& palette) {
    const QColor window = palette.color(QPalette::Window);
    // The factors are percentages of the colour's brightness: the dark window's 40 becomes about
    // 45, and the light window's 240 is divided by 1.03 to about 233.
    return isDark(palette) ? window.lighter(112) : window.darker(103);
}

} // namespace quillet::app::Theme
