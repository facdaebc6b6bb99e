// One line of plain text cut with "…" where it does not fit (at the start,
// the middle or the end), which QLabel cannot do. Its colour is the window
// text at an opacity, so it follows the appearance.
#pragma once

#include <QWidget>

namespace quillet::app {

class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    void setElideMode(Qt::TextElideMode mode);
    // Of the palette's window text; 1 is the primary label colour.
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);
    // A fixed colour in place of the window text's (an accent tint).
    void setColor(const QColor& color);
    // The text as drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_text;
    Qt::TextElideMode m_elideMode = Qt::ElideRight;
    double m_opacity = 1.0;
    QColor m_color;
};

} // namespace quillet::app
