/*
 * Lists the commands under their headings and turns clicks and key presses into calls on the
 * ShortcutRecorder. The rows keep no binding of their own: a click toggles recording, the recorder
 * or the preferences signal a change, and the section then refreshes every row from the recorder.
 * While a command records, its row's KeyCatcher is given the keyboard focus and passes the presses
 * on. The recorder is held by reference throughout, so it must outlive these widgets.
 */
#include "settings/ShortcutsSection.h"

#include "settings/Preferences.h"
#include "settings/SettingsWidgets.h"
#include "settings/ShortcutRecorder.h"
#include "support/SeparatorLine.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace quillet::app {
namespace {

constexpr int labelPaddingX = 6;
constexpr int labelPaddingY = 3;
constexpr int labelMinimumWidth = 72;

// A one-line label that cuts its text off with an ellipsis at the end when
// it has less room than the text needs.
class TailElidedLabel : public QLabel {
public:
    using QLabel::QLabel;

    // Allows the layout to squeeze the label to nothing in width. QLabel's own minimum would hold
    // room for the whole text, and the ellipsis would never come into play.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Uses the label's foreground role, so a colour set with setTextStyle() applies here too,
        // although QLabel's own painting is bypassed.
        painter.setPen(palette().color(foregroundRole()));
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
};

} // namespace

KeyCatcher::KeyCatcher(ShortcutRecorder& recorder, AppCommandID command, QWidget* parent)
    : QWidget(parent), m_recorder(recorder), m_command(command) {
    // Takes the focus only when its row starts recording.
    setFocusPolicy(Qt::NoFocus);
}

// Asked of the recorder each time instead of being stored, so a catcher that still has the focus
// goes inactive as soon as its recording ends.
bool KeyCatcher::isActive() const {
    return m_recorder.isRecording(m_command);
}

// Ctrl+S during a recording can arrive twice: first as ShortcutOverride, which is only accepted,
// then as KeyPress, which goes to the recorder. Handling both here, ahead of QWidget::event(), is
// what lets Tab be recorded.
bool KeyCatcher::event(QEvent* event) {
    if (!isActive() ||
        (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)) {
        return QWidget::event(event);
    }
    // Claiming the override keeps menu and window shortcuts from firing, so
    // the press itself arrives here (Tab and Backtab included, before focus
    // moves on them).
    event->accept();
    if (event->type() == QEvent::KeyPress) {
        const auto* press = static_cast<QKeyEvent*>(event);
        // Only the key is compared, not the modifiers, so Escape in any combination cancels and
        // cannot be recorded as a shortcut.
        if (press->key() == Qt::Key_Escape) {
            m_recorder.cancelRecording(m_command);
        } else {
            m_recorder.keyPressed(m_command, press->keyCombination());
        }
    }
    return true;
}

ShortcutButton::ShortcutButton(QWidget* parent) : QAbstractButton(parent) {
    setFont(settings::pixelFont(font(), 12));
    setToolTip(QStringLiteral("Click, then press a new shortcut"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::ArrowCursor);
}

void ShortcutButton::setRecording(bool recording) {
    // Every row is refreshed at each change; this check spares the buttons whose state stayed the
    // same a repaint.
    if (recording != m_recording) {
        m_recording = recording;
        update();
    }
}

// Text 40 px wide is widened to the minimum of 72 and gets 6 px on both sides, 84 in all; text 100
// px wide gives 112. Short shortcuts thus share one button width.
QSize ShortcutButton::sizeHint() const {
    const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
    return {std::max(labelMinimumWidth, text.width()) + 2 * labelPaddingX,
            text.height() + 2 * labelPaddingY};
}

void ShortcutButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(background, settings::primaryColor(palette(), m_recording ? 0.09 : 0.05));
    // No focus ring while recording: the stronger tint and the dimmed text mark that state
    // instead.
    if (hasFocus() && !m_recording) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
        painter.drawPath(background);
    }
    painter.setPen(settings::primaryColor(palette(), m_recording ? 0.5 : 1.0));
    painter.drawText(rect().adjusted(labelPaddingX, labelPaddingY, -labelPaddingX, -labelPaddingY),
                     Qt::AlignRight | Qt::AlignVCenter, text());
}

ShortcutRow::ShortcutRow(ShortcutRecorder& recorder, AppCommandID command, QWidget* parent)
    : QWidget(parent), m_recorder(recorder), m_command(command),
      m_catcher(new KeyCatcher(recorder, command, this)), m_conflicts(new QWidget),
      m_conflictsText(new TailElidedLabel), m_button(new ShortcutButton) {
    setObjectName(rawValue(command));
    setMinimumHeight(28);
    // The catcher covers the whole row, so it has to lie beneath the other children; above them it
    // would take the clicks meant for the button.
    m_catcher->lower();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* titleLabel = new QLabel(title(command));
    titleLabel->setFont(settings::pixelFont(titleLabel->font(), 13));
    layout->addWidget(titleLabel, 1);

    auto* conflictsLayout = new QHBoxLayout(m_conflicts);
    conflictsLayout->setContentsMargins(0, 0, 0, 0);
    conflictsLayout->setSpacing(3);
    auto* icon = new QLabel;
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(11, 11));
    conflictsLayout->addWidget(icon);
    m_conflictsText->setObjectName(QStringLiteral("conflicts"));
    m_conflictsText->setFont(settings::pixelFont(m_conflictsText->font(), 10));
    settings::setTextStyle(m_conflictsText, settings::TextStyle::secondary);
    conflictsLayout->addWidget(m_conflictsText, 1);
    layout->addWidget(m_conflicts);

    layout->addWidget(m_button);
    // Only forwards the click. The button's look changes when the recorder reports back and
    // refresh() runs.
    connect(m_button, &ShortcutButton::clicked, this,
            [this] { m_recorder.toggleRecording(m_command); });
    refresh();
}

QString ShortcutRow::conflictsText() const {
    // isHidden() tells whether the conflicts were hidden explicitly, so the answer is also right
    // before the window has been shown, when isVisible() would be false for every row.
    return m_conflicts->isHidden() ? QString() : m_conflictsText->text();
}

void ShortcutRow::refresh() {
    m_button->setText(m_recorder.shortcutText(m_command));
    m_button->setRecording(m_recorder.isRecording(m_command));
    // Names the button after its command, since its visible text is the shortcut and does not say
    // what it is for.
    m_button->setAccessibleName(title(m_command));
    m_button->updateGeometry();
    const QString titles = m_recorder.conflictingTitles(m_command);
    m_conflicts->setHidden(titles.isEmpty());
    m_conflictsText->setText(QStringLiteral("Conflicts with ") + titles);
    // The tooltip holds all the titles, because the label may have cut them off.
    m_conflicts->setToolTip(titles);
}

void ShortcutRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The catcher is in no layout, so its size has to follow the row by hand.
    m_catcher->setGeometry(rect());
}

ShortcutsSection::ShortcutsSection(ShortcutRecorder& recorder, QWidget* parent)
    : QWidget(parent), m_recorder(recorder) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    settings::addSectionTitle(layout, QStringLiteral("Shortcuts"));
    for (const SettingsHeading& group : settingsHeadings()) {
        auto* header = new QLabel(group.title);
        header->setFont(settings::pixelFont(header->font(), 11, QFont::DemiBold));
        settings::setTextStyle(header, settings::TextStyle::tertiary);
        layout->addSpacing(10);
        layout->addWidget(header);
        layout->addSpacing(4);
        for (std::size_t i = 0; i < group.commands.size(); ++i) {
            // Dividers go only between rows: a group of three commands gets two, and none next to
            // its header.
            if (i > 0) {
                layout->addWidget(SeparatorLine::horizontal(
                    nullptr, {.opacity = settings::rowDividerOpacity(false)}));
            }
            auto* row = new ShortcutRow(recorder, group.commands[i]);
            // A command may appear in one group only. emplace() keeps the first row for a command,
            // so a second one would be shown but not refreshed.
            m_rows.emplace(group.commands[i], row);
            layout->addWidget(row);
        }
    }
    auto* reset = new QPushButton(QStringLiteral("Reset shortcuts"));
    reset->setObjectName(QStringLiteral("resetShortcuts"));
    reset->setFont(settings::pixelFont(reset->font(), 12));
    connect(reset, &QPushButton::clicked, this, [this] { m_recorder.resetShortcuts(); });
    layout->addSpacing(8);
    layout->addWidget(reset, 0, Qt::AlignRight);

    // Both signals refresh all rows, not just the one concerned, because a changed binding can
    // create or clear conflicts on other rows. No first refresh is needed here, as each row fills
    // itself in its constructor.
    connect(&recorder.preferences(), &Preferences::valuesChanged, this, &ShortcutsSection::refresh);
    connect(&recorder, &ShortcutRecorder::recordingChanged, this, &ShortcutsSection::refresh);
}

void ShortcutsSection::refresh() {
    for (const auto& [command, row] : m_rows) {
        row->refresh();
    }
    // The row that records gets the keys, on a later turn of the event loop
    // (its window may not be shown yet). Asked again on every refresh while
    // it records, so the focus comes back after another control took it.
    if (const auto target = m_recorder.keyTarget()) {
        // The catcher is also the context of the queued call, so Qt drops the call if the catcher
        // is destroyed first. row() uses at(), which throws for a command without a row, so the
        // key target has to be a listed one.
        QMetaObject::invokeMethod(
            row(*target)->catcher(),
            [catcher = row(*target)->catcher()] {
                // Checked when the call runs, not when it is queued: recording may have ended or
                // the window been hidden in between.
                if (catcher->isActive() && catcher->isVisible()) {
                    catcher->setFocus(Qt::OtherFocusReason);
                }
            },
            Qt::QueuedConnection);
    }
}

} // namespace quillet::app
