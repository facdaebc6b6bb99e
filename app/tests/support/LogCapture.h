// Collects every log line written while it lives, in place of the normal
// output, so tests can check category, level and exact text. Captures nest:
// the innermost one receives the lines.
#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QtGlobal>

namespace quillet::app {

class LogCapture {
public:
    struct Line {
        QString category;
        QtMsgType type;
        QString message;

        bool operator==(const Line&) const = default;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QList<Line> lines() const;
    // The lines of the categories whose names start with `prefix`.
    QList<Line> lines(QStringView categoryPrefix) const;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    mutable QMutex m_mutex;
    QList<Line> m_lines;
    LogCapture* m_outer;
    QtMessageHandler m_previousHandler;
};

// Lets QCOMPARE print a line that differs.
char* toString(const LogCapture::Line& line);

} // namespace quillet::app
