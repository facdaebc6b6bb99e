// How far each wide table of a preview is scrolled sideways, by block id, and
// the sideways distance a wheel turn asks for. An offset stays inside
// 0..range, the table's overflow of the column; a table scrolled back to its
// start, narrowed to fit or gone is forgotten.
#pragma once

#include <QHash>
#include <QPoint>
#include <cstdint>
#include <functional>

namespace quillet::app {

class PreviewTableScroll {
public:
    double offset(std::uint64_t id) const { return m_offsets.value(id, 0.0); }
    bool isEmpty() const { return m_offsets.isEmpty(); }
    // Moves the table to x, kept inside 0..range; true when it moved.
    bool scrollTo(std::uint64_t id, double x, double range);
    bool scrollBy(std::uint64_t id, double distance, double range) {
        return scrollTo(id, offset(id) + distance, range);
    }
    // Keeps every offset inside its table's range now (0 for a table that
    // fits or is gone); true when one changed.
    bool clamp(const std::function<double(std::uint64_t)>& range);

private:
    QHash<std::uint64_t, double> m_offsets;
};

// The sideways distance in pixels a wheel event asks for, positive to the
// right: its horizontal turn, or its vertical turn while Shift is held. A
// touchpad's pixel distance is taken as it is; a wheel's notches (120 units
// of angle each) move `notchDistance` each. 0 for a plain vertical turn.
double sidewaysWheelDistance(QPoint angleDelta, QPoint pixelDelta, bool shift,
                             double notchDistance);

} // namespace quillet::app
