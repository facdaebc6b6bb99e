// A draggable divider between two panes of the split layout: a transparent
// strip, all of which takes the mouse, with a 1-pixel separator line down its
// middle and the left-right resize cursor. A press and every move report the
// horizontal translation since the press, the release ends the drag. With the
// keyboard focus (Tab), Left and Right step it; assistive technology sees one
// element with its name and the increase and decrease actions.
#pragma once

#include <QWidget>

namespace quillet::app {

class SplitDivider : public QWidget {
    Q_OBJECT
public:
    SplitDivider(const QString& accessibleName, QWidget* parent = nullptr);

    // One keyboard or accessibility step, in pixels.
    static constexpr double step = 24;

    // The accessibility actions, as an assistive tool runs them.
    void increment() { emit adjusted(step); }
    void decrement() { emit adjusted(-step); }

signals:
    void dragged(double translation);
    void dragFinished();
    void adjusted(double step);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    double m_pressX = 0;
    bool m_dragging = false;
};

} // namespace quillet::app
