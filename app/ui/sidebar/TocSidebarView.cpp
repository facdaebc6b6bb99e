#include "sidebar/TocSidebarView.h"

#include "sidebar/SidebarEmptyState.h"
#include "sidebar/SidebarField.h"
#include "sidebar/SidebarSymbol.h"
#include "sidebar/SidebarWidgets.h"
#include "sidebar/TocOutlineView.h"
#include "sidebar/TocRowView.h"
#include "support/ElidedLabel.h"
#include "support/Theme.h"
#include "workspace/Workspace.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace quillet::app {
namespace {

const QString outlineSymbol = QStringLiteral("list.bullet.indent");

void makeTertiary(QWidget* widget, int pixelSize) {
    Theme::setLabelInk(widget, Theme::tertiaryOpacity);
    widget->setFont(Theme::font(pixelSize));
}

QLabel* plainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

TocSidebarView::TocSidebarView(Workspace& workspace, QWidget* parent)
    : QWidget(parent), m_model(workspace) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_body = new QStackedWidget(this);
    layout->addWidget(m_body);

    // The empty state every section shares, centred vertically.
    m_emptyPage = new QWidget(m_body);
    auto* empty = new QVBoxLayout(m_emptyPage);
    empty->setContentsMargins(0, 0, 0, 0);
    empty->addStretch(1);
    m_emptyState = new SidebarEmptyState(outlineSymbol, QString(), QString(), m_emptyPage);
    empty->addWidget(m_emptyState);
    empty->addStretch(1);
    m_body->addWidget(m_emptyPage);

    m_outline = buildOutlineColumn();
    m_body->addWidget(m_outline);

    // Ids repeat between documents ("/0#0" is every first heading): rows, with
    // an open rename, never pass from one tab to the next.
    connect(&m_model, &TocSidebarModel::activeTabChanged, this,
            [this] { showRows(TocSidebarState{}); });
    connect(&m_model, &TocSidebarModel::outlineChanged, this, &TocSidebarView::refresh);
    connect(&m_model, &TocSidebarModel::outlineMoved, this, &TocSidebarView::moveRows);
    connect(&m_model, &TocSidebarModel::currentSectionChanged, this,
            &TocSidebarView::showCurrentSection);
    connect(m_filterField, &QLineEdit::textChanged, &m_model, &TocSidebarModel::setQuery);
    connect(&m_model, &TocSidebarModel::queryChanged, this, [this] {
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

    // Cut at the head, so the end naming the current section stays visible.
    m_breadcrumb = new ElidedLabel(QString(), column);
    m_breadcrumb->setElideMode(Qt::ElideLeft);
    m_breadcrumb->setOpacity(Theme::tertiaryOpacity);
    m_breadcrumb->setFont(Theme::font(11));
    m_breadcrumb->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* breadcrumbPlace = new QVBoxLayout;
    breadcrumbPlace->setContentsMargins(10, 8, 10, 2);
    breadcrumbPlace->addWidget(m_breadcrumb);
    m_breadcrumbPlace = new QWidget(column);
    m_breadcrumbPlace->setLayout(breadcrumbPlace);
    m_breadcrumb->setParent(m_breadcrumbPlace);
    QSizePolicy keepsPlace = m_breadcrumbPlace->sizePolicy();
    keepsPlace.setRetainSizeWhenHidden(true);
    m_breadcrumbPlace->setSizePolicy(keepsPlace);
    layout->addWidget(m_breadcrumbPlace);

    auto* filter = new SidebarField(QStringLiteral("Filter headings"), column);
    filter->setObjectName(QStringLiteral("filterBox"));
    m_filterField = filter->field();
    m_clearButton = filter->clearButton();
    m_clearButton->setToolTip(QStringLiteral("Clear Filter"));
    m_clearButton->setAccessibleName(QStringLiteral("Clear Filter"));
    layout->addWidget(filter->place());

    layout->addWidget(SeparatorLine::horizontal(column, sidebarDividerLook));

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
    auto* rowsLayout = new QVBoxLayout(rowsPlace);
    rowsLayout->setContentsMargins(6, 6, 6, 6);
    rowsLayout->setSpacing(0);
    rowsLayout->addStretch(1);
    m_rows = std::make_unique<KeyedRowList<QString, TocRowView>>(rowsLayout);
    // Typing before a heading changes the ids of those after it; their rows
    // are updated, not made again. A row being renamed keeps its heading.
    m_rows->setRecycling([](const TocRowView& row) { return !row.isRenaming(); });
    scroll->setWidget(rowsPlace);
    m_content->addWidget(scroll);

    m_largeOutline = new TocOutlineView(m_content);
    connect(m_largeOutline, &TocOutlineView::jumpRequested, &m_model, &TocSidebarModel::jump);
    connect(m_largeOutline, &TocOutlineView::expansionToggled, &m_model,
            &TocSidebarModel::setExpanded);
    m_content->addWidget(m_largeOutline);
    layout->addWidget(m_content, 1);
    return column;
}

QWidget* TocSidebarView::shownContent() const {
    return m_body->currentWidget() == m_outline ? m_content->currentWidget() : nullptr;
}

QList<TocRowView*> TocSidebarView::rows() const {
    QList<TocRowView*> rows;
    for (const QString& id : m_rows->keys()) {
        rows << m_rows->row(id);
    }
    return rows;
}

TocRowView* TocSidebarView::row(const QString& id) const {
    return m_rows->row(id);
}

void TocSidebarView::refresh() {
    const TocSidebarState& state = m_model.state();
    if (state.body != TocBody::outline) {
        m_emptyState->setContent(outlineSymbol, state.emptyTitle(), state.emptyMessage());
        m_body->setCurrentWidget(m_emptyPage);
        showRows(TocSidebarState{});
        m_largeOutline->clearOutline();
        return;
    }
    m_body->setCurrentWidget(m_outline);
    showBreadcrumb(state.breadcrumbText());

    switch (state.content) {
    case TocContent::noMatches:
        m_content->setCurrentWidget(m_noMatches);
        showRows(TocSidebarState{});
        m_largeOutline->clearOutline();
        break;
    case TocContent::list:
        m_content->setCurrentWidget(m_list);
        showRows(state);
        m_largeOutline->clearOutline();
        break;
    case TocContent::largeOutline:
        m_content->setCurrentWidget(m_largeOutline);
        showRows(TocSidebarState{});
        m_largeOutline->showOutline(state.filteredTree, state.currentSectionID, state.expandedIDs);
        break;
    }
}

void TocSidebarView::moveRows(const TocShifts& shifts) {
    // Only the large outline's rows follow moves without reading the whole
    // outline (a large content implies the outline body).
    if (m_body->currentWidget() != m_outline || m_content->currentWidget() != m_largeOutline ||
        m_model.content() != TocContent::largeOutline ||
        !m_largeOutline->moveOutline(shifts, m_model.currentSectionID(), m_model.filteredCount())) {
        refresh();
        return;
    }
    showBreadcrumb(m_model.breadcrumbText());
}

void TocSidebarView::showBreadcrumb(const QString& breadcrumb) {
    // Hidden, the line keeps its height, so the filter field and the list
    // stay put as the caret enters and leaves sections.
    m_breadcrumbPlace->setVisible(!breadcrumb.isEmpty());
    m_breadcrumb->setText(breadcrumb);
    m_breadcrumb->setToolTip(breadcrumb);
}

void TocSidebarView::showCurrentSection() {
    if (m_body->currentWidget() != m_outline) {
        return;
    }
    showBreadcrumb(m_model.breadcrumbText());
    const std::optional<QString>& current = m_model.currentSectionID();
    if (m_content->currentWidget() == m_largeOutline) {
        m_largeOutline->outlineModel().setCurrentID(current);
        m_largeOutline->revealCurrent();
        return;
    }
    TocRowView* currentRow = nullptr;
    for (const QString& id : m_rows->keys()) {
        TocRowView* row = m_rows->row(id);
        const bool isCurrent = current == id;
        if (row && row->item().isCurrent != isCurrent) {
            TocRowItem item = row->item();
            item.isCurrent = isCurrent;
            row->setItem(item);
        }
        if (row && isCurrent) {
            currentRow = row;
        }
    }
    // The pointer over the list means the user is reading or scrolling it:
    // it is not moved under them.
    if (currentRow && !m_list->underMouse()) {
        m_list->ensureWidgetVisible(currentRow, 0, TocRowView::height);
    }
}

void TocSidebarView::showRows(const TocSidebarState& state) {
    const std::vector<TocRowItem> items = state.listRows();
    QHash<QString, const TocRowItem*> byID;
    QList<QString> ids;
    ids.reserve(qsizetype(items.size()));
    for (const TocRowItem& item : items) {
        byID.insert(item.node.id, &item);
        ids << item.node.id;
    }
    m_rows->reconcile(
        ids, [&](const QString& id) { return makeRow(*byID.value(id)); },
        [&](TocRowView& row, const QString& id, int) { row.setItem(*byID.value(id)); });
}

TocRowView* TocSidebarView::makeRow(const TocRowItem& item) {
    auto* row = new TocRowView(item, m_list->widget());
    connect(row, &TocRowView::jumpRequested, &m_model, &TocSidebarModel::jump);
    connect(row, &TocRowView::toggleRequested, &m_model, &TocSidebarModel::toggleExpanded);
    connect(row, &TocRowView::foldRequested, &m_model, &TocSidebarModel::toggleFold);
    connect(row, &TocRowView::renameRequested, &m_model, &TocSidebarModel::renameHeading);
    connect(row, &TocRowView::sectionDropped, &m_model, &TocSidebarModel::dropSection);
    return row;
}

} // namespace quillet::app
