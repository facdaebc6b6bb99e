/*
 * Brings termination signals out of the handler and into the event loop through a pipe. The
 * handler writes one byte per signal, the notifier wakes readPipe, and that emits received for
 * each byte. The pipe is file-wide state because a plain handler function has no object to reach
 * it through.
 */
#include "app/TerminationSignals.h"

#include "support/Log.h"

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quillet::app {
namespace {

constexpr std::array handledSignals{SIGTERM, SIGHUP, SIGINT};

// The pipe's ends: read on the main thread, written by the handler.
int pipeEnds[2] = {-1, -1};

void writeToPipe(int signalNumber) {
    // Only what is safe in a handler: one write, errno kept.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    // Without O_NONBLOCK the handler could hang on a full pipe, and readPipe would block once it
    // had emptied it.
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        Log::failed(Log::app(), u"signal pipe", QString::fromLocal8Bit(std::strerror(errno)));
        pipeEnds[0] = pipeEnds[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
    // The handlers go in last, when the pipe they write to exists.
    struct sigaction action {};
    action.sa_handler = writeToPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : handledSignals) {
        ::sigaction(signalNumber, &action, nullptr);
    }
}

TerminationSignals::~TerminationSignals() {
    if (!m_notifier) {
        return;
    }
    // The default handlers come back before the pipe closes, so no handler writes to a closed or
    // reused descriptor.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : handledSignals) {
        ::sigaction(signalNumber, &action, nullptr);
    }
    delete m_notifier;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void TerminationSignals::readPipe() {
    // Sixteen is only the size of one read: 20 waiting bytes arrive as 16, then 4, and the next
    // read finds the pipe empty and ends the loop.
    std::array<unsigned char, 16> bytes{};
    for (;;) {
        const ssize_t count = ::read(pipeEnds[0], bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return;
        }
        for (ssize_t i = 0; i < count; ++i) {
            emit received(bytes[std::size_t(i)]);
        }
    }
}

} // namespace quillet::app
