/*
 * Draws two flat buttons by hand: one with a symbol, a text or both, and a checkable chevron that
 * turns when toggled. Setters and hover events only store state and ask for a repaint; the paint
 * handlers work out colours and positions from that state each time. The chevron's toggled signal
 * leads to turn(), which either sets the angle at once or lets the animation feed it step by step.
 */
#include "support/PlainButton.h"

#include "support/SymbolIcon.h"
#include "support/Theme.h"
#include "support/UiEnvironment.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace quillet::app {

namespace {
constexpr int symbolButtonSize = 22;
constexpr int textPadding = 4;
constexpr int chevronTurnMs = 150;
} // namespace

PlainButton::PlainButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent), m_symbolSize(Theme::symbolSize) {
    setText(text);
    setFont(Theme::font(Theme::smallFontSize));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

PlainButton* PlainButton::symbol(const QString& symbolName, const QString& toolTip,
                                 QWidget* parent) {
    auto* button = new PlainButton(QString(), parent);
    button->setSymbolName(symbolName);
    button->setToolTip(toolTip);
    // With no text on the button, the tool tip serves as its accessible name, or the symbol's name
    // when there is no tool tip.
    button->setAccessibleName(toolTip.isEmpty() ? symbolName : toolTip);
    return button;
}

void PlainButton::setSymbolName(const QString& name) {
    m_symbol = name;
    updateGeometry();
    update();
}

void PlainButton::setSymbolSize(int size) {
    m_symbolSize = size;
    updateGeometry();
    update();
}

void PlainButton::setTint(const QColor& tint) {
    m_tint = tint;
    update();
}

// The order decides: disabled wins over a tint, and a tint wins over hover, so a tinted button
// shows hover by its background alone.
QColor PlainButton::textColor() const {
    if (!isEnabled()) {
        return Theme::tertiary(palette());
    }
    if (m_tint.isValid()) {
        return m_tint;
    }
    return m_hovered ? Theme::primary(palette()) : Theme::secondary(palette());
}

QSize PlainButton::sizeHint() const {
    if (!m_symbol.isEmpty() && text().isEmpty()) {
        return {symbolButtonSize, symbolButtonSize};
    }
    const QFontMetrics metrics = fontMetrics();
    // Must agree with the positions in paintEvent(). A text 40 wide with a symbol of 12 asks for
    // 40 + 8 + 12 + 4 = 64; painting puts the symbol at 4 and the text at 20, which leaves 4 free
    // on the right.
    int width = metrics.horizontalAdvance(text()) + 2 * textPadding;
    if (!m_symbol.isEmpty()) {
        width += m_symbolSize + textPadding;
    }
    return {width, qMax(metrics.height(), m_symbolSize) + 2};
}

void PlainButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    // isDown() is tested apart from hover, since the space key can hold the button down while the
    // pointer is elsewhere.
    if (isEnabled() && (m_hovered || isDown())) {
        QPainterPath shape;
        shape.addRoundedRect(area, Theme::cornerRadius, Theme::cornerRadius);
        painter.fillPath(shape, Theme::label(palette(), isDown() ? 2 * Theme::hoverOpacity
                                                                 : Theme::hoverOpacity));
    }
    const QColor color = textColor();
    int x = textPadding;
    if (!m_symbol.isEmpty()) {
        const int size = m_symbolSize;
        // A symbol alone is centred in the actual width; beside a text it starts at the left
        // padding.
        const int left = text().isEmpty() ? (width() - size) / 2 : x;
        painter.drawPixmap(left, (height() - size) / 2,
                           SymbolIcon::pixmap(m_symbol, color, size, devicePixelRatioF()));
        x += size + textPadding;
    }
    if (!text().isEmpty()) {
        painter.setPen(color);
        painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         text());
    }
}

void PlainButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PlainButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

ChevronButton::ChevronButton(QWidget* parent)
    : QAbstractButton(parent), m_opacity(Theme::secondaryOpacity),
      m_animation(new QVariantAnimation(this)) {
    m_animation->setDuration(chevronTurnMs);
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::toggled, this, &ChevronButton::turn);
}

// Starts from the angle reached so far, so a toggle in mid-turn reverses without a jump:
// collapsing at 40 degrees runs from 40 to 0. With reduced motion, or while hidden, the target is
// set directly.
void ChevronButton::turn(bool expanded) {
    const qreal target = expanded ? 90 : 0;
    m_animation->stop();
    if (UiEnvironment::reduceMotion() || !isVisible()) {
        m_angle = target;
        update();
        return;
    }
    m_animation->setStartValue(m_angle);
    m_animation->setEndValue(target);
    m_animation->start();
}

void ChevronButton::setTurnTiming(int durationMs, const QEasingCurve& curve) {
    m_animation->setDuration(durationMs);
    m_animation->setEasingCurve(curve);
}

void ChevronButton::setSymbolStyle(int size, double opacity) {
    m_symbolSize = size;
    m_opacity = opacity;
    update();
}

void ChevronButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The origin moves to the centre before the rotation, so the pixmap, drawn from minus half its
    // size, turns about its own middle.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(m_angle);
    // Without a positive symbol size the chevron fills the shorter side of the button.
    const int size = m_symbolSize > 0 ? m_symbolSize : qMin(width(), height());
    painter.drawPixmap(QPointF(-size / 2.0, -size / 2.0),
                       SymbolIcon::pixmap(QStringLiteral("chevron.right"),
                                          Theme::label(palette(), m_opacity), size,
                                          devicePixelRatioF()));
}

} // namespace quillet::app
