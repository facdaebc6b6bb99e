/*
 * Routes Qt's process-wide message handler to the capture that `active` points at, which appends
 * each message under its mutex, as messages may come from several threads. Construction saves the
 * outer capture and handler and destruction puts both back, so captures must end in the reverse
 * order of their creation.
 */
#include "LogCapture.h"

#include <QTest>
#include <atomic>

namespace quillet::app {
namespace {

std::atomic<LogCapture*> active{nullptr};

} // namespace

// The capture becomes active before the handler is installed, so the first message already finds
// it.
LogCapture::LogCapture()
    : m_outer(active.exchange(this)), m_previousHandler(qInstallMessageHandler(&handle)) {}

LogCapture::~LogCapture() {
    qInstallMessageHandler(m_previousHandler);
    active.store(m_outer);
}

QList<LogCapture::Line> LogCapture::lines() const {
    const QMutexLocker lock(&m_mutex);
    return m_lines;
}

QList<LogCapture::Line> LogCapture::lines(QStringView categoryPrefix) const {
    QList<Line> matching;
    for (const Line& line : lines()) {
        if (line.category.startsWith(categoryPrefix)) {
            matching.append(line);
        }
    }
    return matching;
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    LogCapture* capture = active.load();
    if (capture == nullptr) {
        return;
    }
    const QMutexLocker lock(&capture->m_mutex);
    capture->m_lines.append({QString::fromUtf8(context.category), type, message});
}

char* toString(const LogCapture::Line& line) {
    return QTest::toString(
        QStringLiteral("%1 [%2] %3").arg(line.category).arg(line.type).arg(line.message));
}

} // namespace quillet::app
