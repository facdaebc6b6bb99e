// SIGTERM, SIGHUP and SIGINT (logging out, shutting down, Ctrl+C in a
// terminal) turned into a signal on the main thread's event loop, where the
// program can end in order. The handler only writes the signal's number to
// a pipe; a socket notifier reads it. One instance at a time; it installs
// the handlers and puts the default ones back when it goes.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace quillet::app {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the pipe could not be made: the signals keep their default
    // effect.
    bool isInstalled() const { return m_notifier != nullptr; }

signals:
    // Once per signal that arrived, in order.
    void received(int signalNumber);

private:
    void readPipe();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace quillet::app
