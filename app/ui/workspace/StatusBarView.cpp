#include "workspace/StatusBarView.h"

#include "document/DocumentTab.h"
#include "support/SymbolIcon.h"
#include "support/Theme.h"
#include "support/UiEnvironment.h"
#include "workspace/StatusBarText.h"

#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace quillet::app {

namespace {

constexpr int fontSize = 11;
constexpr int itemSpacing = 10;
constexpr int minimumGap = 8;

// A 1 by 11 rule between two items, hidden from accessibility.
class StatusSeparator : public QWidget {
public:
    explicit StatusSeparator(QWidget* parent) : QWidget(parent) { setFixedSize(1, 11); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::label(palette(), statusSeparatorOpacity(
                                                             UiEnvironment::increasedContrast())));
    }
};

// The bar is one element named by its summary; its texts are not read
// out one by one.
class StatusBarAccessible final : public QAccessibleWidget {
public:
    explicit StatusBarAccessible(QWidget* bar) : QAccessibleWidget(bar, QAccessible::StatusBar) {}

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
};

QAccessibleInterface* statusBarAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("quillet::app::StatusBarView") && object->isWidgetType()) {
        return new StatusBarAccessible(static_cast<QWidget*>(object));
    }
    return nullptr;
}

} // namespace

StatusBarView::StatusBarView(QWidget* parent) : QWidget(parent) {
    static const bool registered = [] {
        QAccessible::installFactory(statusBarAccessible);
        return true;
    }();
    Q_UNUSED(registered);
    setFixedHeight(Theme::statusBarHeight);
    // It fills itself: a new caret text repaints the bar, not the window
    // beneath it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(Theme::barPadding, 0, Theme::barPadding, 0);
    row->setSpacing(itemSpacing);

    m_caret = addText();
    addSeparator();
    m_words = addText();
    addSeparator();
    m_lineEnding = addText();
    addSeparator();
    m_encoding = addText();
    m_longLinesSeparator = addSeparator();

    m_longLines = new QWidget(this);
    auto* warning = new QHBoxLayout(m_longLines);
    warning->setContentsMargins(0, 0, 0, 0);
    warning->setSpacing(4);
    auto* symbol =
        new SymbolView(QStringLiteral("exclamationmark.triangle"), fontSize, m_longLines);
    symbol->setOpacity(Theme::secondaryOpacity);
    warning->addWidget(symbol);
    m_longLinesText = new QLabel(longLinesText, m_longLines);
    warning->addWidget(m_longLinesText);
    row->addWidget(m_longLines);

    row->addSpacing(minimumGap - itemSpacing);
    row->addStretch(1);
    m_saveState = addText();

    // Every label in the bar's font and the secondary colour.
    const QList<QLabel*> labels = findChildren<QLabel*>();
    for (QLabel* label : labels) {
        label->setFont(Theme::font(fontSize));
        Theme::setLabelInk(label, Theme::secondaryOpacity);
    }
    refresh();
}

QLabel* StatusBarView::addText() {
    auto* label = new QLabel(this);
    label->setTextFormat(Qt::PlainText);
    layout()->addWidget(label);
    return label;
}

void StatusBarView::showText(QLabel* label, const QString& text) {
    // A label's new text lays the whole window out again, for each key typed
    // (the caret's column). A label of a fixed size asks nothing of the
    // layout around it: its size is set again only when its text needs
    // another.
    const auto sized = m_sizedAdvances.constFind(label);
    if (sized != m_sizedAdvances.cend() && label->text() == text) {
        return;
    }
    label->setText(text);
    // Measuring a label lays its text out three times, its advance once: a
    // text as wide as the one the label was sized for (the next column,
    // mostly) keeps the size.
    const qreal advance = QFontMetricsF(label->font()).horizontalAdvance(text);
    if (sized != m_sizedAdvances.cend() && *sized == advance) {
        return;
    }
    m_sizedAdvances.insert(label, advance);
    // A label's size hint is never less than its minimum size: the size fixed
    // for a wider text is let go first, or the label keeps that width and
    // pushes the items after it away.
    label->setMinimumSize(0, 0);
    label->setFixedSize(label->sizeHint());
}

QWidget* StatusBarView::addSeparator() {
    auto* separator = new StatusSeparator(this);
    layout()->addWidget(separator);
    return separator;
}

void StatusBarView::setTab(QSharedPointer<DocumentTab> tab) {
    if (m_tab == tab) {
        return;
    }
    if (m_tab) {
        m_tab->disconnect(this);
    }
    m_tab = std::move(tab);
    if (m_tab) {
        for (const auto signal :
             {&DocumentTab::cursorLineChanged, &DocumentTab::cursorColumnChanged,
              &DocumentTab::wordCountChanged, &DocumentTab::needsLongLineNoticeChanged,
              &DocumentTab::isDirtyChanged, &DocumentTab::diskStateChanged,
              &DocumentTab::formChanged}) {
            connect(m_tab.get(), signal, this, &StatusBarView::refresh);
        }
    }
    refresh();
}

void StatusBarView::refresh() {
    const StatusBarValues values = m_tab ? StatusBarValues::of(*m_tab) : StatusBarValues{};
    showText(m_caret, caretText(values.line, values.column));
    showText(m_words, wordCountText(values.words));
    showText(m_lineEnding, lineEndingText(values.lineEnding));
    showText(m_encoding, encodingText(values.encoding));
    m_longLinesSeparator->setVisible(values.longLines);
    m_longLines->setVisible(values.longLines);
    showText(m_saveState, saveStateText(values.dirty, values.disk));
    setAccessibleName(statusAccessibilitySummary(values));
}

QStringList StatusBarView::shownTexts() const {
    QStringList texts{m_caret->text(), m_words->text(), m_lineEnding->text(), m_encoding->text()};
    if (!m_longLines->isHidden()) {
        texts << m_longLinesText->text();
    }
    texts << m_saveState->text();
    return texts;
}

void StatusBarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::bar(palette()));
}

} // namespace quillet::app
