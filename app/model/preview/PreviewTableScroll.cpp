#include "preview/PreviewTableScroll.h"

#include <algorithm>

namespace quillet::app {

bool PreviewTableScroll::scrollTo(std::uint64_t id, double x, double range) {
    const double clamped = std::clamp(x, 0.0, std::max(0.0, range));
    if (clamped == offset(id)) {
        return false;
    }
    if (clamped == 0) {
        m_offsets.remove(id);
    } else {
        m_offsets.insert(id, clamped);
    }
    return true;
}

bool PreviewTableScroll::clamp(const std::function<double(std::uint64_t)>& range) {
    bool changed = false;
    for (auto it = m_offsets.begin(); it != m_offsets.end();) {
        const double clamped = std::clamp(it.value(), 0.0, std::max(0.0, range(it.key())));
        changed = changed || clamped != it.value();
        if (clamped == 0) {
            it = m_offsets.erase(it);
        } else {
            it.value() = clamped;
            ++it;
        }
    }
    return changed;
}

double sidewaysWheelDistance(QPoint angleDelta, QPoint pixelDelta, bool shift,
                             double notchDistance) {
    // Shift turns a vertical wheel sideways; some systems already deliver
    // it as a horizontal turn.
    const auto sideways = [&](QPoint delta) {
        return delta.x() != 0 ? delta.x() : shift ? delta.y() : 0;
    };
    // Turning down or swiping left moves the table's content left, so the
    // offset grows against the delta's sign.
    if (const int pixels = sideways(pixelDelta); pixels != 0) {
        return -pixels;
    }
    return -sideways(angleDelta) / 120.0 * notchDistance;
}

} // namespace quillet::app
