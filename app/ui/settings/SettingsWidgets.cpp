/*
 * Supplies the small text, row and segmented-control pieces of the settings window. The helpers
 * hand back new widgets without a parent; the layout a widget is added to gives it one, and with
 * it an owner. Text colours are set through a callback that Theme::followPalette holds for the
 * widget, while the segmented control reads its palette afresh at each paint. SegmentedControl
 * draws the track and lays out the segments; each segment draws its own fill, focus ring and text
 * over it.
 */
#include "settings/SettingsWidgets.h"

#include "support/Theme.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QPainter>

namespace quillet::app::settings {

QColor primaryColor(const QPalette& palette, double opacity) {
    return Theme::label(palette, opacity);
}

// The pixel size replaces whatever size `base` had, in points or pixels; its family and remaining
// attributes carry over.
QFont pixelFont(const QFont& base, int pixels, QFont::Weight weight) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// The colour comes from the palette handed to the callback, not from the widget's own, whose
// window text this function has already overwritten. The alpha is set outright rather than
// multiplied, so repeated calls do not fade the text further.
void setTextStyle(QWidget* widget, TextStyle style) {
    // Alphas that read like the platform's secondary and tertiary labels;
    // secondary text (section titles, values) still reaches a contrast of
    // 4.5:1 on the window in both appearances.
    const double opacity = style == TextStyle::primary     ? 1.0
                           : style == TextStyle::secondary ? 0.65
                                                           : 0.26;
    Theme::followPalette(widget, "ink", [widget, opacity](const QPalette& application) {
        QPalette palette = widget->palette();
        // The disabled group is left out, so a disabled widget does not take the style's opacity.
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
    // The stretch takes the spare width, which pushes the control to the trailing end whatever the
    // length of the label.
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

namespace {

// Serves as the track's margin, as the gap between segments and as the difference between the two
// corner radii: 6 for the track less 2 gives 4 for a segment, so the curves run parallel.
constexpr int trackInset = 2;
constexpr int trackRadius = 6;

// A segment: its text on the track, or on the accent while checked.
class SegmentButton final : public QToolButton {
public:
    explicit SegmentButton(QWidget* parent) : QToolButton(parent) {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Has Qt repaint the button when the pointer enters or leaves; paintEvent() reads
        // underMouse() and would otherwise show a stale hover fill.
        setAttribute(Qt::WA_Hover);
    }

protected:
    // Paints from back to front: fill, focus ring, text. A checked segment keeps its accent fill
    // under the pointer, because hover is looked at only when it is unchecked.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& colours = palette();
        QColor ink = Theme::primary(colours);
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Theme::accent(colours));
            painter.drawRoundedRect(QRectF(rect()), trackRadius - trackInset,
                                    trackRadius - trackInset);
            ink = colours.color(QPalette::HighlightedText);
        } else if (underMouse()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Theme::hover(colours));
            painter.drawRoundedRect(QRectF(rect()), trackRadius - trackInset,
                                    trackRadius - trackInset);
        }
        if (hasFocus()) {
            painter.setPen(QPen(Theme::accent(colours), 1.5));
            painter.setBrush(Qt::NoBrush);
            // A pen is centred on its path, so an inset of half its 1.5 px width keeps the whole
            // ring inside the button.
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75),
                                    trackRadius - trackInset, trackRadius - trackInset);
        }
        painter.setPen(ink);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

SegmentedControl::SegmentedControl(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(trackInset, trackInset, trackInset, trackInset);
    row->setSpacing(trackInset);
    setMinimumHeight(26);
}

QToolButton* SegmentedControl::addSegment(const QString& text) {
    auto* segment = new SegmentButton(this);
    segment->setText(text);
    layout()->addWidget(segment);
    return segment;
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::opaqueSeparator(palette()), 1.0));
    painter.setBrush(Theme::label(palette(), Theme::fieldFillOpacity));
    // The half-pixel inset puts the 1 px outline wholly inside the widget, on one row of pixels
    // instead of spread over two.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), trackRadius,
                            trackRadius);
}

} // namespace quillet::app::settings
