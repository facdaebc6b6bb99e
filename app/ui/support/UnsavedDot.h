// The 6-pixel accent dot that marks a file with unsaved changes (a tab of
// the strip, a row of the documents section).
#pragma once

#include <QWidget>

namespace quillet::app {

class UnsavedDot : public QWidget {
    Q_OBJECT
public:
    static constexpr int size = 6;

    explicit UnsavedDot(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quillet::app
