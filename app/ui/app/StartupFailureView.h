// The screen shown when the core cannot start: a warning, what failed, the
// error's user text and the one way out, quitting.
#pragma once

#include <QWidget>

namespace quillet::app {

class StartupFailureView : public QWidget {
    Q_OBJECT
public:
    static inline const QString title =
        QStringLiteral("Quillet could not start its editing engine");

    explicit StartupFailureView(const QString& message, QWidget* parent = nullptr);

signals:
    // "Quit Quillet" was chosen (also by Return).
    void quitRequested();
};

// "Starting Quillet…" with a busy indicator, while the core starts.
class StartingView : public QWidget {
    Q_OBJECT
public:
    static inline const QString label = QStringLiteral("Starting Quillet…");

    explicit StartingView(QWidget* parent = nullptr);
};

} // namespace quillet::app
