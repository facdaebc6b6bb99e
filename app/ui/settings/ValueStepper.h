// ValueStepper: a stepper whose label is its value text ("13 pt"), with
// buttons that step the value down and up within a range. It shows the value
// it is given and asks for a stepped one; the owner stores it and shows the
// stored value back.
#pragma once

#include "settings/PreferencesValues.h"

#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;

namespace quillet::app {

class ValueStepper : public QWidget {
    Q_OBJECT
public:
    using Format = std::function<QString(double)>;

    ValueStepper(SettingRange range, double stepSize, Format format, QWidget* parent = nullptr);

    double value() const { return m_value; }
    void setValue(double value);
    QString text() const;
    QToolButton* downButton() const { return m_down; }
    QToolButton* upButton() const { return m_up; }

signals:
    // The value one step down or up, kept within the range.
    void stepped(double value);

private:
    void step(int direction);

    SettingRange m_range;
    double m_step;
    Format m_format;
    double m_value;
    QLabel* m_text;
    QToolButton* m_down;
    QToolButton* m_up;
};

} // namespace quillet::app
