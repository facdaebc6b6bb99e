/*
 * Shows a formatted value between two buttons that request a step down or up. A click only emits
 * stepped(); the shown value moves when the owner answers with setValue(), which emits nothing and
 * so cannot start a loop.
 */
#include "settings/ValueStepper.h"

#include "settings/SettingsWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace quillet::app {

ValueStepper::ValueStepper(SettingRange range, double stepSize, Format format, QWidget* parent)
    : QWidget(parent), m_range(range), m_step(stepSize), m_format(std::move(format)),
      m_value(range.lower), m_text(settings::valueLabel()), m_down(new QToolButton),
      m_up(new QToolButton) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addStretch(1);
    layout->addWidget(m_text);
    layout->addSpacing(6);
    for (auto [button, text, name, direction] :
         {std::tuple{m_down, u"−", QStringLiteral("Decrease"), -1},
          std::tuple{m_up, u"+", QStringLiteral("Increase"), 1}}) {
        button->setText(QString::fromUtf16(text));
        button->setAccessibleName(name);
        button->setFixedSize(24, 22);
        // A button held down keeps stepping, each time from the value last set, so it advances
        // only if the owner answers every request.
        button->setAutoRepeat(true);
        connect(button, &QToolButton::clicked, this, [this, direction] { step(direction); });
        layout->addWidget(button);
    }
    setValue(range.lower);
}

// The value is shown as given, without clamping; at or beyond an end of the range the button
// leading further is disabled.
void ValueStepper::setValue(double value) {
    m_value = value;
    m_text->setText(m_format(value));
    m_down->setEnabled(value > m_range.lower);
    m_up->setEnabled(value < m_range.upper);
    setAccessibleDescription(m_text->text());
}

QString ValueStepper::text() const {
    return m_text->text();
}

// In a range of 10 to 20 with steps of 3, going up from 19 asks for 20, not 22. At 20 nothing is
// emitted.
void ValueStepper::step(int direction) {
    const double next = m_range.clamp(m_value + direction * m_step);
    if (next != m_value) {
        emit stepped(next);
    }
}

} // namespace quillet::app
