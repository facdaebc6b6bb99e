#include "settings/SettingsWidgets.h"

#include "support/Theme.h"

#include <QBoxLayout>

namespace quillet::app::settings {

QColor primaryColor(const QPalette& palette, double opacity) {
    return Theme::label(palette, opacity);
}

QFont pixelFont(const QFont& base, int pixels, QFont::Weight weight) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

void setTextStyle(QWidget* widget, TextStyle style) {
    // Alphas that read like the platform's secondary and tertiary labels.
    const double opacity = style == TextStyle::primary     ? 1.0
                           : style == TextStyle::secondary ? 0.5
                                                           : 0.26;
    Theme::followPalette(widget, "ink", [widget, opacity](const QPalette& application) {
        QPalette palette = widget->palette();
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            QColor color = application.color(group, QPalette::WindowText);
            color.setAlphaF(static_cast<float>(opacity));
            palette.setColor(group, QPalette::WindowText, color);
        }
        widget->setPalette(palette);
    });
}

void addSectionTitle(QBoxLayout* column, const QString& text) {
    auto* title = new QLabel(text);
    title->setFont(pixelFont(title->font(), 12, QFont::Medium));
    setTextStyle(title, TextStyle::secondary);
    column->addSpacing(20);
    column->addWidget(title);
    column->addSpacing(8);
}

QWidget* labelledRow(const QString& label, QWidget* control) {
    auto* row = new QWidget;
    row->setMinimumHeight(28);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(label));
    layout->addStretch(1);
    layout->addWidget(control);
    // The row's label is the control's only name.
    control->setAccessibleName(label);
    return row;
}

QLabel* valueLabel() {
    auto* label = new QLabel;
    label->setFont(pixelFont(label->font(), 12));
    label->setMinimumWidth(40);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTextStyle(label, TextStyle::secondary);
    return label;
}

} // namespace quillet::app::settings
