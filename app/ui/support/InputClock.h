// The window system's clock, as the timestamps of input events read it. It
// is estimated from the input seen so far: each event's timestamp against
// the monotonic clock when the event was delivered, keeping the least delay.
// A view can then tell keys pressed before it was first shown (queued while
// the program was busy opening a note) from keys pressed since. The estimate
// never runs ahead of the true time, so no key pressed later is taken for
// an earlier one.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <optional>

namespace quillet::app {

class InputClock final : public QObject {
    Q_OBJECT
public:
    // The program's clock, watching every input event from its first use.
    static InputClock& instance();

    // The window system's time now; none before any input with a timestamp
    // was seen.
    std::optional<quint64> now() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    InputClock();

    QElapsedTimer m_clock;
    // The least of (monotonic ms - timestamp) over the input seen.
    std::optional<qint64> m_offset;
};

} // namespace quillet::app
