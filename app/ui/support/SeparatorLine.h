// The one thin line the window draws between its parts: the bars' dividers,
// the sidebar's, the rail's line, the settings rows' and the comparison's.
// Each place keeps its look through its SeparatorLook.
#pragma once

#include "support/Theme.h"

#include <QPalette>
#include <QWidget>
#include <optional>

namespace quillet::app {

struct SeparatorLook {
    // The window text at this opacity (the separator's by default)...
    double opacity = Theme::separatorOpacity;
    // ...unless a role is given, whose colour is drawn as it is.
    std::optional<QPalette::ColorRole> role = std::nullopt;
    // Empty pixels above and below the line.
    int margin = 0;
};

// Fills its rectangle, less its margin above and below, with its colour.
class SeparatorLine final : public QWidget {
    Q_OBJECT
public:
    // A line sized by its parent (the rail's line beside the sidebar).
    explicit SeparatorLine(QWidget* parent = nullptr, SeparatorLook look = {});
    // A horizontal line one pixel thick (plus its margins), as wide as its
    // place in a layout.
    static SeparatorLine* horizontal(QWidget* parent = nullptr, SeparatorLook look = {});

    double opacity() const { return m_look.opacity; }
    void setOpacity(double opacity);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SeparatorLook m_look;
};

} // namespace quillet::app
