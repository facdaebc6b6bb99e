/*
 * Shows the outline from TocSidebarModel::state(), read afresh on each outlineChanged, and sends
 * filter text, jumps and toggles back to the model. Two stacks nest: the outer one holds the empty
 * state or the outline column, the inner one the no-match note, the row list or the flat list.
 * refresh picks the pages and hands each list its state or a default one. Both lists remember what
 * they last showed and rebuild their items only when that differs, so a move of the current
 * section costs little.
 */
#include "TocSidebarView.h"

#include "SidebarSymbol.h"
#include "TocRowView.h"
#include "Workspace.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace quillet::app {
namespace {

// The desktop's tertiary label: the window text, faint.
constexpr double tertiaryOpacity = 0.26;
constexpr double filterFillOpacity = 0.05;

// Changes the widget's own palette and font. A label draws with the window text role, so fading
// that role is enough to fade its text.
void makeTertiary(QWidget* widget, int pixelSize) {
    QPalette palette = widget->palette();
    QColor text = palette.color(QPalette::WindowText);
    text.setAlphaF(float(tertiaryOpacity));
    palette.setColor(QPalette::WindowText, text);
    widget->setPalette(palette);
    QFont font = widget->font();
    font.setPixelSize(pixelSize);
    widget->setFont(font);
}

QLabel* plainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// Lets showRows compare two outlines without regard to which section is current.
TocRowItem withoutCurrent(TocRowItem item) {
    item.isCurrent = false;
    return item;
}

} // namespace

TocSidebarView::TocSidebarView(Workspace& workspace, QWidget* parent)
    : QWidget(parent), m_model(workspace) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_body = new QStackedWidget(this);
    layout->addWidget(m_body);

    m_emptyState = new QWidget(m_body);
    auto* empty = new QVBoxLayout(m_emptyState);
    empty->addStretch(1);
    auto* icon = new QLabel(m_emptyState);
    showSidebarSymbol(icon, QStringLiteral("list.bullet.indent"), 28);
    icon->setAlignment(Qt::AlignCenter);
    empty->addWidget(icon);
    m_emptyTitle = plainLabel(m_emptyState);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    QFont titleFont = m_emptyTitle->font();
    titleFont.setPixelSize(13);
    titleFont.setWeight(QFont::DemiBold);
    m_emptyTitle->setFont(titleFont);
    empty->addWidget(m_emptyTitle);
    m_emptyMessage = plainLabel(m_emptyState);
    m_emptyMessage->setAlignment(Qt::AlignCenter);
    m_emptyMessage->setWordWrap(true);
    makeTertiary(m_emptyMessage, 11);
    empty->addWidget(m_emptyMessage);
    empty->addStretch(1);
    m_body->addWidget(m_emptyState);

    // Creates the filter field and clear button too, so it has to come before the connections
    // below and the first refresh.
    m_outline = buildOutlineColumn();
    m_body->addWidget(m_outline);

    connect(&m_model, &TocSidebarModel::outlineChanged, this, &TocSidebarView::refresh);
    connect(m_filterField, &QLineEdit::textChanged, &m_model, &TocSidebarModel::setQuery);
    connect(&m_model, &TocSidebarModel::queryChanged, this, [this] {
        // Typed text comes back here through setQuery. Setting the same text again would throw the
        // cursor to the end, so the field is written only when the query was changed elsewhere, as
        // by clearQuery.
        if (m_filterField->text() != m_model.query()) {
            m_filterField->setText(m_model.query());
        }
        m_clearButton->setVisible(m_model.showsClearButton());
    });
    connect(m_clearButton, &QToolButton::clicked, &m_model, &TocSidebarModel::clearQuery);
    refresh();
}

QWidget* TocSidebarView::buildOutlineColumn() {
    auto* column = new QWidget(m_body);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_breadcrumb = plainLabel(column);
    m_breadcrumb->setObjectName(QStringLiteral("breadcrumb"));
    m_breadcrumb->setContentsMargins(10, 8, 10, 2);
    // The label's text is cut to the label's width, so the text must have no say in that width;
    // otherwise a long path would push the sidebar wider.
    m_breadcrumb->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    makeTertiary(m_breadcrumb, 11);
    layout->addWidget(m_breadcrumb);

    auto* filterBox = new QFrame(column);
    filterBox->setObjectName(QStringLiteral("filterBox"));
    const QColor text = palette().color(QPalette::WindowText);
    filterBox->setStyleSheet(QStringLiteral("#filterBox { background: rgba(%1, %2, %3, %4); "
                                            "border-radius: 5px; }")
                                 .arg(text.red())
                                 .arg(text.green())
                                 .arg(text.blue())
                                 .arg(filterFillOpacity));
    auto* filterRow = new QHBoxLayout(filterBox);
    filterRow->setContentsMargins(6, 3, 6, 3);
    filterRow->setSpacing(4);
    auto* glass = new QLabel(filterBox);
    showSidebarSymbol(glass, QStringLiteral("magnifyingglass"), 10);
    filterRow->addWidget(glass);
    m_filterField = new QLineEdit(filterBox);
    m_filterField->setFrame(false);
    m_filterField->setPlaceholderText(QStringLiteral("Filter headings"));
    m_filterField->setStyleSheet(QStringLiteral("background: transparent;"));
    QFont fieldFont = m_filterField->font();
    fieldFont.setPixelSize(12);
    m_filterField->setFont(fieldFont);
    filterRow->addWidget(m_filterField, 1);
    m_clearButton = new QToolButton(filterBox);
    m_clearButton->setAutoRaise(true);
    m_clearButton->setToolTip(QStringLiteral("Clear Filter"));
    m_clearButton->setAccessibleName(QStringLiteral("Clear Filter"));
    showSidebarSymbol(m_clearButton, QStringLiteral("xmark.circle.fill"), 10);
    // Hidden at first; from then on the queryChanged handler sets it.
    m_clearButton->setVisible(false);
    filterRow->addWidget(m_clearButton);
    auto* filterPlace = new QVBoxLayout;
    filterPlace->setContentsMargins(8, 6, 8, 6);
    filterPlace->addWidget(filterBox);
    layout->addLayout(filterPlace);

    layout->addWidget(divider(column));

    m_content = new QStackedWidget(column);
    m_noMatches = plainLabel(m_content);
    m_noMatches->setText(QStringLiteral("No matches"));
    m_noMatches->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    m_noMatches->setContentsMargins(12, 12, 12, 12);
    makeTertiary(m_noMatches, 11);
    m_content->addWidget(m_noMatches);

    auto* scroll = new QScrollArea(m_content);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = scroll;
    auto* rowsPlace = new QWidget(scroll);
    m_rowsLayout = new QVBoxLayout(rowsPlace);
    m_rowsLayout->setContentsMargins(6, 6, 6, 6);
    m_rowsLayout->setSpacing(0);
    // Holds the rows at the top and stays the last item, which showRows counts on when it inserts.
    m_rowsLayout->addStretch(1);
    scroll->setWidget(rowsPlace);
    m_content->addWidget(scroll);

    // Until the large-outline view exists: every heading in one flat list.
    m_largePage = new QWidget(m_content);
    auto* large = new QVBoxLayout(m_largePage);
    large->setContentsMargins(0, 0, 0, 0);
    large->setSpacing(0);
    auto* largeNote = plainLabel(m_largePage);
    largeNote->setText(QStringLiteral("Large outline: every heading in a flat list"));
    largeNote->setWordWrap(true);
    largeNote->setContentsMargins(12, 6, 12, 6);
    makeTertiary(largeNote, 11);
    large->addWidget(largeNote);
    m_largeOutline = new QListWidget(m_largePage);
    m_largeOutline->setFrameShape(QFrame::NoFrame);
    m_largeOutline->setUniformItemSizes(true);
    large->addWidget(m_largeOutline, 1);
    connect(m_largeOutline, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // The row number doubles as the index into m_largeNodes; the bounds test covers an item
        // the list no longer holds, for which row gives -1.
        const int row = m_largeOutline->row(item);
        if (row >= 0 && std::size_t(row) < m_largeNodes.size()) {
            m_model.jump(m_largeNodes[std::size_t(row)]);
        }
    });
    m_content->addWidget(m_largePage);
    layout->addWidget(m_content, 1);
    return column;
}

// Null while the empty state is up: the inner stack has a current page even then, but it can't be
// seen.
QWidget* TocSidebarView::shownContent() const {
    return m_body->currentWidget() == m_outline ? m_content->currentWidget() : nullptr;
}

void TocSidebarView::refresh() {
    // One copy of the state serves the whole redraw, so the page chosen and the lists filled
    // agree.
    const TocSidebarState state = m_model.state();
    if (state.body != TocBody::outline) {
        m_emptyTitle->setText(state.emptyTitle());
        m_emptyMessage->setText(state.emptyMessage());
        m_body->setCurrentWidget(m_emptyState);
        // Lists out of view are handed a default state, so they don't keep the headings of an
        // earlier outline.
        showRows(TocSidebarState{});
        showLargeOutline(TocSidebarState{});
        return;
    }
    m_body->setCurrentWidget(m_outline);
    // Kept whole, because the label holds the cut text and a later resize needs the full one to
    // cut again.
    m_breadcrumbText = state.breadcrumbText();
    m_breadcrumb->setVisible(!m_breadcrumbText.isEmpty());
    m_breadcrumb->setToolTip(m_breadcrumbText);
    showBreadcrumb();

    switch (state.content) {
    case TocContent::noMatches:
        m_content->setCurrentWidget(m_noMatches);
        showRows(TocSidebarState{});
        showLargeOutline(TocSidebarState{});
        break;
    case TocContent::list:
        m_content->setCurrentWidget(m_list);
        showRows(state);
        showLargeOutline(TocSidebarState{});
        break;
    case TocContent::largeOutline:
        m_content->setCurrentWidget(m_largePage);
        showRows(TocSidebarState{});
        showLargeOutline(state);
        break;
    }
}

void TocSidebarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    showBreadcrumb();
}

void TocSidebarView::showBreadcrumb() {
    // Cut at the head, so the end naming the current section stays visible.
    const QMargins margins = m_breadcrumb->contentsMargins();
    // With side margins of 10 each, a 200 pixel label leaves 180 for text; a label narrower than
    // its margins counts as 0.
    const int width = std::max(0, m_breadcrumb->width() - margins.left() - margins.right());
    m_breadcrumb->setText(
        m_breadcrumb->fontMetrics().elidedText(m_breadcrumbText, Qt::ElideLeft, width));
}

void TocSidebarView::showRows(const TocSidebarState& state) {
    // items keeps the current flags for new rows, while shape drops them for the comparison. If
    // the current section moves from row 3 to row 5, the shapes are equal, the widgets stay, and
    // setCurrent repaints just those two.
    const std::vector<TocRowItem> items = state.listRows();
    std::vector<TocRowItem> shape;
    shape.reserve(items.size());
    std::ranges::transform(items, std::back_inserter(shape), withoutCurrent);
    if (shape != m_shownRows) {
        // Rows go with deleteLater(): this often runs inside a row's own click.
        for (TocRowView* row : std::as_const(m_rows)) {
            // Out of the layout and hidden at once, because deleteLater leaves the old row alive
            // until control is back in the event loop, and it would show among the new ones.
            m_rowsLayout->removeWidget(row);
            row->hide();
            row->deleteLater();
        }
        m_rows.clear();
        m_shownRows = std::move(shape);
        QWidget* place = m_rowsLayout->parentWidget();
        for (const TocRowItem& item : items) {
            auto* row = new TocRowView(item, place);
            connect(row, &TocRowView::jumpRequested, &m_model, &TocSidebarModel::jump);
            connect(row, &TocRowView::toggleRequested, &m_model, &TocSidebarModel::toggleExpanded);
            // The stretch is last: the first row goes in at 1 - 1 = 0, the next at 2 - 1 = 1, so
            // order is kept.
            m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, row);
            m_rows.append(row);
        }
        return;
    }
    // Equal shapes mean equally many items and rows, so one index serves both.
    for (qsizetype index = 0; index < m_rows.size(); ++index) {
        m_rows[index]->setCurrent(items[std::size_t(index)].isCurrent);
    }
}

void TocSidebarView::showLargeOutline(const TocSidebarState& state) {
    std::vector<TocNode> nodes = TocNode::flatten(state.filteredTree);
    if (state.content != TocContent::largeOutline) {
        nodes.clear();
    }
    const auto sameLine = [](const TocNode& left, const TocNode& right) {
        return left.id == right.id && left.title == right.title && left.level == right.level;
    };
    if (!std::ranges::equal(nodes, m_largeNodes, sameLine)) {
        m_largeOutline->clear();
        for (const TocNode& node : nodes) {
            // One em space per level below the first: level 3 gets two, levels 1 and 0 none.
            m_largeOutline->addItem(QString(node.level > 0 ? node.level - 1 : 0, u'\u2003') +
                                    node.title);
        }
        // Replaced together with the list's items, as a click looks its node up by row.
        m_largeNodes = std::move(nodes);
    }
    // The id is wrapped in an optional to match the section ID, so an absent current section finds
    // no node.
    const auto current =
        std::ranges::find(m_largeNodes, state.currentSectionID,
                          [](const TocNode& node) { return std::optional<QString>(node.id); });
    if (current != m_largeNodes.end()) {
        // Moves the highlight without a jump, since itemClicked comes from the mouse and not from
        // here.
        m_largeOutline->setCurrentRow(int(current - m_largeNodes.begin()));
    } else {
        m_largeOutline->clearSelection();
    }
}

} // namespace quillet::app
