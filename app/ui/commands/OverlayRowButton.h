// One row of an overlay's list: a plain button whose face is the row's text
// on the left and its detail on the right, shaded while it is the highlighted
// row. It never takes the keyboard focus, which stays in the overlay's field.
#pragma once

#include "commands/OverlayModel.h"

#include <QAbstractButton>

namespace quillet::app {

class OverlayRowButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int height = 28;

    explicit OverlayRowButton(QWidget* parent = nullptr);

    const OverlayRow& row() const { return m_row; }
    void setRow(OverlayRow row);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);

    QSize sizeHint() const override { return {0, height}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OverlayRow m_row;
    bool m_highlighted = false;
};

} // namespace quillet::app
