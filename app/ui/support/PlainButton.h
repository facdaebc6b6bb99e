// The chrome's borderless buttons. PlainButton is a link-style text and/or
// symbol button (the notice bar's "Dismiss", the bars' icon buttons): the
// secondary label colour, or a tint such as the accent, and a faint rounded
// hover fill. ChevronButton is the disclosure triangle of tree rows: checked
// means expanded, and the chevron turns a quarter (at once with reduced
// motion).
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QEasingCurve>

class QVariantAnimation;

namespace quillet::app {

class PlainButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PlainButton(const QString& text, QWidget* parent = nullptr);
    // An icon button: the symbol alone, its name as the accessible name
    // unless one is set.
    static PlainButton* symbol(const QString& symbolName, const QString& toolTip,
                               QWidget* parent = nullptr);

    const QString& symbolName() const { return m_symbol; }
    void setSymbolName(const QString& name);
    // The symbol's size in place of the kit's symbol size.
    void setSymbolSize(int size);
    // The text's colour in place of the secondary label colour.
    void setTint(const QColor& tint);
    QColor textColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_symbol;
    int m_symbolSize;
    QColor m_tint;
    bool m_hovered = false;
};

class ChevronButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ChevronButton(QWidget* parent = nullptr);

    // 0 collapsed (pointing right), 90 expanded (pointing down).
    qreal angle() const { return m_angle; }
    QSize sizeHint() const override { return {16, 16}; }
    // The turn's length and curve in place of the kit's.
    void setTurnTiming(int durationMs, const QEasingCurve& curve);
    // The chevron's size (0: the button's smaller side) and its colour, the
    // window text at an opacity.
    void setSymbolStyle(int size, double opacity);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void turn(bool expanded);

    qreal m_angle = 0;
    int m_symbolSize = 0;
    double m_opacity;
    QVariantAnimation* m_animation;
};

} // namespace quillet::app
