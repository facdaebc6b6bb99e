/*
 * Draws scroll bars without arrow buttons and its own check boxes, and leaves the other controls
 * to the base style. subControlRect() is the one source of scroll bar geometry: hit testing and
 * painting both ask it, so a click lands on the part that is drawn there. Three standard icons are
 * wrapped in an engine that fetches the real icon from the base style on first use.
 */
#include "support/ChromeStyle.h"

#include "support/Theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyleOption>
#include <functional>
#include <utility>

namespace quillet::app {
namespace {

// The shortest handle in pixels. It serves both as the metric Qt asks for and as the limit in
// subControlRect(), so the two agree.
constexpr int sliderMinimum = 28;
// The handle's inset from the bar's long sides.
constexpr int handleInset = 2;

// The background of the scroll view a bar belongs to, when it paints one.
std::optional<QColor> scrollViewBackground(const QWidget* bar) {
    for (const QWidget* up = bar ? bar->parentWidget() : nullptr; up; up = up->parentWidget()) {
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(up)) {
            const QWidget* viewport = area->viewport();
            if (viewport && viewport->autoFillBackground()) {
                return viewport->palette().color(viewport->backgroundRole());
            }
            // The nearest scroll area decides. If its viewport fills no background, the search
            // ends here instead of borrowing the colour of an outer one.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// An icon made by `make` when it is first drawn or measured.
class DeferredIconEngine final : public QIconEngine {
public:
    explicit DeferredIconEngine(std::function<QIcon()> make) : m_make(std::move(make)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }
    // Even this question makes the icon, since only the real one can tell.
    bool isNull() override { return icon().isNull(); }
    QString key() const override { return QStringLiteral("deferred"); }
    // A copy taken before the first use carries the function and makes its own icon later; one
    // taken afterwards shares the icon already made.
    QIconEngine* clone() const override { return new DeferredIconEngine(*this); }

private:
    // Each use of the icon passes through here. The exchange empties m_make before the function
    // runs, so it runs at most once per engine, even if it returns a null icon, and what it
    // captured is let go afterwards.
    QIcon& icon() {
        if (m_make) {
            m_icon = std::exchange(m_make, nullptr)();
        }
        return m_icon;
    }

    std::function<QIcon()> m_make;
    QIcon m_icon;
};

} // namespace

// QProxyStyle takes ownership of the base style.
ChromeStyle::ChromeStyle(QStyle* base) : QProxyStyle(base) {}

int ChromeStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                             const QWidget* widget) const {
    switch (metric) {
    case PM_ScrollBarExtent:
        return Theme::scrollBarExtent;
    case PM_ScrollBarSliderMin:
        return sliderMinimum;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int ChromeStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                           QStyleHintReturn* returnData) const {
    switch (hint) {
    case SH_ScrollBar_ContextMenu:
        return false;
    case SH_ScrollBar_LeftClickAbsolutePosition:
        // A click beside the handle moves it to that place instead of scrolling by a page.
        return true;
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

QRect ChromeStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                  SubControl sub, const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    // The cast gives null when the option isn't a slider's; the base style answers then, as it
    // does for other controls.
    if (control != CC_ScrollBar || !bar) {
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }
    // No arrow buttons: the groove is the whole bar.
    const QRect area = bar->rect;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const int length = horizontal ? area.width() : area.height();
    // In 64 bits, because the difference of two ints, and the product of page step and length
    // below, can exceed an int.
    const qint64 range = qint64(bar->maximum) - bar->minimum;
    int handle = length;
    if (range > 0) {
        // The handle takes the share of the bar that a page has of the whole. With a length of
        // 400, values 0 to 600 and a page step of 200, it is 200 * 400 / 800 = 100. With values 0
        // to 9990 and a page step of 10, the division gives 0 and the clamp raises it to 28. A bar
        // only 20 long lowers the limit to 20, as std::clamp needs its lower bound not above the
        // upper.
        handle = int(qint64(bar->pageStep) * length / (range + bar->pageStep));
        handle = std::clamp(handle, std::min(sliderMinimum, length), length);
    }
    // The handle can travel over what it leaves free. In the first example that is 300, so
    // position 300 of 600 starts it at 150: the part before covers 0 to 150, the handle 150 to 250
    // and the part after 250 to 400. Without a range the handle fills the bar and starts at 0.
    const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                              length - handle, bar->upsideDown);
    const auto along = [&](int from, int size) {
        return horizontal ? QRect(area.left() + from, area.top(), size, area.height())
                          : QRect(area.left(), area.top() + from, area.width(), size);
    };
    switch (sub) {
    case SC_ScrollBarGroove:
        return area;
    case SC_ScrollBarSlider:
        return along(start, handle);
    case SC_ScrollBarSubPage:
        return along(0, start);
    case SC_ScrollBarAddPage:
        return along(start + handle, length - start - handle);
    default:
        return {};
    }
}

QStyle::SubControl ChromeStyle::hitTestComplexControl(ComplexControl control,
                                                      const QStyleOptionComplex* option,
                                                      const QPoint& position,
                                                      const QWidget* widget) const {
    if (control != CC_ScrollBar) {
        return QProxyStyle::hitTestComplexControl(control, option, position, widget);
    }
    // The three parts adjoin without overlapping. The groove is left out because it covers them
    // all. The rectangles span the bar's full thickness, so the handle can also be gripped in the
    // margin around its painted shape.
    for (const SubControl sub : {SC_ScrollBarSlider, SC_ScrollBarSubPage, SC_ScrollBarAddPage}) {
        if (subControlRect(control, option, sub, widget).contains(position)) {
            return sub;
        }
    }
    return SC_None;
}

void ChromeStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                     QPainter* painter, const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    painter->save();
    if (const std::optional<QColor> background = scrollViewBackground(widget)) {
        painter->fillRect(bar->rect, *background);
    }
    // With nothing to scroll, only the background is painted and no handle.
    if (bar->maximum > bar->minimum) {
        const bool pressed =
            (bar->state & State_Sunken) && (bar->activeSubControls & SC_ScrollBarSlider);
        // Hovering counts only over the handle itself; the pointer elsewhere on the bar leaves it
        // faint. A pressed handle is usually hovered too, so pressed is tested first below.
        const bool hovered =
            (bar->state & State_MouseOver) && (bar->activeSubControls & SC_ScrollBarSlider);
        const double opacity = pressed ? 0.5 : hovered ? 0.4 : 0.26;
        const QRect handle = subControlRect(control, option, SC_ScrollBarSlider, widget)
                                 .adjusted(handleInset, handleInset, -handleInset, -handleInset);
        // Half the shorter side makes the ends fully round: a 12 by 100 handle is painted 8 by 96
        // after the inset, with a radius of 4.
        const qreal radius = std::min(handle.width(), handle.height()) / 2.0;
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(Theme::label(bar->palette, opacity));
        painter->drawRoundedRect(QRectF(handle), radius, radius);
    }
    painter->restore();
}

void ChromeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                QPainter* painter, const QWidget* widget) const {
    if (element != PE_IndicatorCheckBox) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const QPalette& palette = option->palette;
    // A partly checked box is filled like a checked one; only the mark drawn further down tells
    // them apart.
    const bool on = option->state & (State_On | State_NoChange);
    const bool enabled = option->state & State_Enabled;
    // The half pixel puts the one pixel outline exactly on a pixel row, so it stays sharp: an edge
    // at 1.5 covers 1 to 2. A 16 pixel box leaves a square of 13.
    const QRectF box = QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Applies to everything drawn until restore(), so a disabled box fades together with its mark.
    painter->setOpacity(enabled ? 1.0 : 0.5);
    if (on) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(Theme::accent(palette));
    } else {
        painter->setPen(QPen(Theme::controlOutline(palette), 1.0));
        painter->setBrush(palette.color(QPalette::Base));
    }
    painter->drawRoundedRect(box, 3, 3);
    if (on) {
        QPen mark(palette.color(QPalette::HighlightedText), 1.6);
        mark.setCapStyle(Qt::RoundCap);
        mark.setJoinStyle(Qt::RoundJoin);
        painter->setPen(mark);
        painter->setBrush(Qt::NoBrush);
        const QRectF inner = box.adjusted(3, 3, -3, -3);
        // A dash for partly checked, a tick otherwise. For the 16 pixel box the inner square runs
        // from 4.5 to 11.5, so the tick goes from (4.5, 8) down to (7.16, 11.5) and up to (11.5,
        // 4.5).
        if (option->state & State_NoChange) {
            painter->drawLine(QPointF(inner.left(), inner.center().y()),
                              QPointF(inner.right(), inner.center().y()));
        } else {
            QPainterPath check;
            check.moveTo(inner.left(), inner.center().y());
            check.lineTo(inner.left() + inner.width() * 0.38, inner.bottom());
            check.lineTo(inner.right(), inner.top());
            painter->drawPath(check);
        }
    }
    painter->restore();
}

QIcon ChromeStyle::standardIcon(StandardPixmap icon, const QStyleOption* option,
                                const QWidget* widget) const {
    // Every window's menu bar and find field ask for these as they are made
    // (the overflow button's and the clear button's icons), and the first
    // image Qt reads loads every image format plugin (1.5 MiB resident):
    // they are read when first drawn, which is seldom or later.
    if (icon != SP_ToolBarHorizontalExtensionButton && icon != SP_ToolBarVerticalExtensionButton &&
        icon != SP_LineEditClearButton) {
        return QProxyStyle::standardIcon(icon, option, widget);
    }
    // Only the direction is kept from the option, by value: option and widget may be gone by the
    // time the icon is drawn. Without an option the application's direction counts.
    const Qt::LayoutDirection direction =
        option ? option->direction : QGuiApplication::layoutDirection();
    // QIcon owns the engine. The base style is asked rather than this one, which would only answer
    // with another deferred icon. The QPointer turns null when that style is destroyed, so the
    // function never calls a dead one.
    return QIcon(new DeferredIconEngine([base = QPointer<QStyle>(baseStyle()), icon, direction] {
        // A style replaced since (by a change of appearance) answers through
        // the application's current one.
        QStyle* style = base ? base.data() : QApplication::style();
        QStyleOption option;
        option.direction = direction;
        return style->standardIcon(icon, &option);
    }));
}

} // namespace quillet::app
