/*
 * Builds the sheet that confirms a rename, and the label that shortens its target path. The
 * constructor turns the pending rename into a RenamePreview once and lays out its texts, followed
 * by either a line saying no links change or the scrolling list from makeList(). The two
 * confirming buttons hand the choice to the caller's callbacks. TwoLineMiddleLabel measures and
 * paints with the same font and wrapping, so the text shownText() picks takes up the lines that
 * lineCount() found.
 */
#include "sidebar/RenamePreviewDialog.h"

#include "support/ElidedLabel.h"
#include "support/LineLimitedLabel.h"
#include "support/Theme.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QTextOption>
#include <QVBoxLayout>
#include <limits>

namespace quillet::app {
namespace {

constexpr int padding = 20;
constexpr int spacing = 12;
constexpr int maximumTargetLines = 2;
constexpr int everyLine = std::numeric_limits<int>::max();
constexpr float changedLineAlpha = 0.85f;

// Plain text keeps a name such as "<b>x</b>" literal; QLabel would otherwise guess the format and
// might render it as rich text.
QLabel* textLabel(const QString& text, const QFont& font, double opacity, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    Theme::setLabelInk(label, opacity);
    return label;
}

// Unchanged lines return early with the theme's secondary colour as it is; removed and added lines
// go on to get the changed-line alpha.
QColor lineColor(DiffLineKind kind, const QPalette& palette) {
    QColor color;
    switch (kind) {
    case DiffLineKind::removed:
        color = QColor(255, 59, 48);
        break;
    case DiffLineKind::added:
        color = QColor(40, 180, 80);
        break;
    case DiffLineKind::unchanged:
        return Theme::secondary(palette);
    }
    color.setAlphaF(changedLineAlpha);
    return color;
}

// One line of a file's preview in the monospaced font, cut to the part
// around the change the rename makes in it when it does not fit.
class PreviewLineLabel final : public ElidedLabel {
public:
    // The base is initialised before m_line, so line.text is still intact when the base reads it;
    // the move comes after.
    PreviewLineLabel(RenamePreview::Line line, QWidget* parent)
        : ElidedLabel(line.text, parent), m_line(std::move(line)) {}

protected:
    // Works out how many characters fit from the width of one "M", which stands for each character
    // because the font is monospaced: 380 px at 7 px each give 54 columns. The max() calls keep
    // both values at 1 or more, so there is no division by zero and no request for zero columns.
    void resizeEvent(QResizeEvent* event) override {
        ElidedLabel::resizeEvent(event);
        const int advance = std::max(1, fontMetrics().horizontalAdvance(u'M'));
        setText(m_line.shown(std::max(1, width() / advance)));
    }

private:
    RenamePreview::Line m_line;
};

// Shared by lineCount() and paintEvent(): if they wrapped differently, a text counted as two lines
// could paint as three. Breaking anywhere when needed lets a long path without word breaks still
// wrap.
QTextOption wrapping() {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

} // namespace

// Both callbacks must be set: the buttons call them without a check, and calling an empty
// std::function throws.
RenamePreviewDialog::RenamePreviewDialog(const PendingRename& pending, Actions actions,
                                         QWidget* parent)
    : QDialog(parent), m_actions(std::move(actions)) {
    const RenamePreview preview = RenamePreview::of(pending);
    setWindowTitle(preview.title);
    setFixedWidth(sheetWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);

    m_title = textLabel(preview.title, Theme::font(13, QFont::DemiBold), 1.0, this);
    m_title->setWordWrap(true);
    layout->addWidget(m_title);
    auto* target = new TwoLineMiddleLabel(preview.target, this);
    target->setFont(Theme::font(Theme::smallFontSize));
    // 420 less a margin of 20 on each side leaves 380, so the label has a known width to wrap at
    // before the sheet is first laid out.
    target->setFixedWidth(sheetWidth - 2 * padding);
    m_target = target;
    layout->addWidget(target);

    if (preview.files.empty()) {
        m_noLinks = textLabel(RenamePreview::noLinks, Theme::font(Theme::smallFontSize),
                              Theme::tertiaryOpacity, this);
        layout->addWidget(m_noLinks);
    } else {
        layout->addWidget(textLabel(RenamePreview::caption, Theme::font(11, QFont::Medium),
                                    Theme::secondaryOpacity, this));
        m_list = makeList(preview);
        layout->addWidget(m_list);
    }

    for (const QString& note : {preview.hidden, preview.unreadable, preview.unwritable}) {
        if (note.isEmpty()) {
            continue;
        }
        QLabel* label =
            textLabel(note, Theme::font(Theme::smallFontSize), Theme::secondaryOpacity, this);
        label->setWordWrap(true);
        layout->addWidget(label);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_renameOnly = new QPushButton(QStringLiteral("Rename only"), this);
    m_updateLinks = new QPushButton(QStringLiteral("Update links"), this);
    // Push buttons in a dialog are auto-default, so one with the focus would take over Enter;
    // turning that off leaves Enter to "Update links".
    for (QPushButton* button : {m_cancel, m_renameOnly}) {
        button->setAutoDefault(false);
    }
    m_updateLinks->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_renameOnly);
    buttons->addWidget(m_updateLinks);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_renameOnly, &QPushButton::clicked, this, [this] { m_actions.onRenameOnly(); });
    connect(m_updateLinks, &QPushButton::clicked, this, [this] { m_actions.onUpdateLinks(); });
}

QScrollArea* RenamePreviewDialog::makeList(const RenamePreview& preview) {
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = new QWidget(scroll);
    auto* files = new QVBoxLayout(content);
    files->setContentsMargins(0, 0, 0, 0);
    files->setSpacing(8);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    for (const RenamePreview::File& file : preview.files) {
        auto* group = new QVBoxLayout;
        group->setSpacing(2);
        // A path wraps, anywhere if it must: one wider than the sheet would
        // widen the whole list past what shows, cutting off it and every line.
        auto* path = new LineLimitedLabel(everyLine, content);
        path->setText(file.path);
        path->setFont(Theme::font(11, QFont::Medium));
        path->setOpacity(Theme::secondaryOpacity);
        group->addWidget(path);
        for (const RenamePreview::Line& line : file.lines) {
            auto* text = new PreviewLineLabel(line, content);
            text->setElideMode(Qt::ElideRight);
            text->setFont(mono);
            text->setColor(lineColor(line.kind, palette()));
            // The width hint is ignored, so a long line cannot widen the list, and the text set on
            // a resize cannot change the width it was computed from.
            text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            group->addWidget(text);
        }
        files->addLayout(group);
    }
    // Takes up any spare height, so the groups stay packed at the top.
    files->addStretch(1);
    scroll->setWidget(content);
    const int contentWidth = sheetWidth - 2 * padding;
    // As tall as the paths make it when wrapped beside a scroll bar, up to
    // the limit: laid out at the full width they then fit without one.
    const int wrapWidth = contentWidth - scroll->verticalScrollBar()->sizeHint().width();
    // With a 15 px scroll bar the paths are measured at 365 of the 380 px. Content 150 high gives
    // a list of 150; content 500 high gives 220, and the rest scrolls.
    const int height = content->hasHeightForWidth() ? content->heightForWidth(wrapWidth)
                                                    : content->sizeHint().height();
    scroll->setFixedSize(contentWidth, std::min(listMaximumHeight, height));
    return scroll;
}

TwoLineMiddleLabel::TwoLineMiddleLabel(const QString& text, QWidget* parent)
    : QWidget(parent), m_text(text) {
    setAccessibleName(text);
    setToolTip(text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// Counts by laying the text out for real. Each line needs its width before the next createLine(),
// since the width decides where the following line starts.
int TwoLineMiddleLabel::lineCount(const QString& text, int width) const {
    QTextLayout layout(text, font());
    layout.setTextOption(wrapping());
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

// Returns the whole text when it fits or when there is no width yet. Otherwise a binary search
// looks for the longest shortening that fits, on the assumption that keeping fewer characters does
// not need more lines.
QString TwoLineMiddleLabel::shownText(int width) const {
    if (width <= 0 || lineCount(m_text, width) <= maximumTargetLines) {
        return m_text;
    }
    // The most characters kept around one "…" that still fit.
    const auto shortened = [&](qsizetype kept) {
        // The head gets the odd character: of 9 kept, 5 come from the start and 4 from the end.
        const qsizetype head = (kept + 1) / 2;
        return m_text.left(head) + u'…' + m_text.right(kept - head);
    };
    qsizetype low = 0;
    // The whole text is already known not to fit, so the search starts one character below it.
    // Zero kept, "…" alone, is the fallback and is not measured.
    qsizetype high = m_text.size() - 1;
    while (low < high) {
        // Rounding up makes each step progress: with low 4 and high 5 it tries 5. Rounding down
        // would try 4, and a fit would set low to 4 again without end.
        const qsizetype middle = (low + high + 1) / 2;
        if (lineCount(shortened(middle), width) <= maximumTargetLines) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return shortened(low);
}

// Measures the whole text, not the shortened one, and caps the count: a text of five lines gets
// the height of two.
int TwoLineMiddleLabel::heightForWidth(int width) const {
    const int lines = std::min(lineCount(m_text, width), maximumTargetLines);
    return std::max(lines, 1) * fontMetrics().lineSpacing();
}

// The height follows from the current width; the floor of 1 covers a width of zero.
QSize TwoLineMiddleLabel::sizeHint() const {
    const int width = std::max(this->width(), 1);
    return {width, heightForWidth(width)};
}

void TwoLineMiddleLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(Theme::secondary(palette()));
    QTextLayout layout(shownText(width()), font());
    layout.setTextOption(wrapping());
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width());
        // Without its own position each line would be drawn over the first. The step is the same
        // line spacing that heightForWidth() multiplies by.
        line.setPosition(QPointF(0, y));
        y += fontMetrics().lineSpacing();
    }
    layout.endLayout();
    layout.draw(&painter, QPointF(0, 0));
}

} // namespace quillet::app
