// The chrome's thin separators in the separator colour: a horizontal divider
// between stacked bars, and a line widget sized by its parent's layout.
#pragma once

#include <QWidget>

class QFrame;

namespace quillet::app {

// A 1-pixel horizontal line as wide as its place.
QFrame* makeHorizontalDivider(QWidget* parent);

// Fills its whole rectangle with the separator colour of its palette.
class SeparatorLine final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quillet::app
