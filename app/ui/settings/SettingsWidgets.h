// The settings window's shared look: fonts sized in logical pixels, the
// primary / secondary / tertiary text styles, section titles, rows and the
// look of the dividers between them.
#pragma once

#include <QFont>
#include <QLabel>
#include <QToolButton>
#include <QWidget>

class QBoxLayout;

namespace quillet::app::settings {

enum class TextStyle { primary, secondary, tertiary };

// The window text colour at `opacity`, the stand-in for the platform's
// "primary colour at opacity x".
QColor primaryColor(const QPalette& palette, double opacity);
QFont pixelFont(const QFont& base, int pixels, QFont::Weight weight = QFont::Normal);
// Colours the widget's window text in the style.
void setTextStyle(QWidget* widget, TextStyle style);

// A section's title (12 px, medium, secondary) with 20 px above and 8 below.
void addSectionTitle(QBoxLayout* column, const QString& text);
// A row at least 28 px tall: the label, then the control at the trailing end.
QWidget* labelledRow(const QString& label, QWidget* control);
// The text beside a stepper or slider: 12 px, secondary, at least 40 px wide,
// aligned to the trailing edge.
QLabel* valueLabel();

// The opacity of the window text in the 1-px line between two rows.
constexpr double rowDividerOpacity(bool increasedContrast) {
    return increasedContrast ? 0.3 : 0.1;
}

// One choice of several side by side, one track around them all: the
// checked segment filled in the accent with the selected text colour, the
// others plain on the track.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(QWidget* parent = nullptr);
    // A checkable segment added at the end; the caller groups them.
    QToolButton* addSegment(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quillet::app::settings
