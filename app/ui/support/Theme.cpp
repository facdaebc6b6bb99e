#include "support/Theme.h"

#include <QApplication>
#include <QEvent>
#include <QScopedValueRollback>
#include <QWidget>

namespace quillet::app::Theme {

QFont font(int pixels, QFont::Weight weight) {
    QFont font;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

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
        return false;
    }

private:
    void run(QWidget* widget) {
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
    palette.setColor(QPalette::Base, Qt::transparent);
    field->setPalette(palette);
    field->setAutoFillBackground(false);
}

QColor bar(const QPalette& palette) {
    const QColor window = palette.color(QPalette::Window);
    return isDark(palette) ? window.lighter(112) : window.darker(103);
}

} // namespace quillet::app::Theme
