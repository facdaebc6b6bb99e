/*
 * Shows the search section and keeps its rows in step with the model. Typing goes to the model as
 * the query; the model's signals come back to refreshStatus(), which picks the page and the
 * indexing line, and to refreshResults(), which picks the placeholder or the list and then calls
 * showRows(). That drops the rows that no longer match, and makeRows() adds new ones in batches,
 * also when the pager asks for more. After a refresh, m_rows matches the first of the model's
 * hits, in the same order.
 */
#include "sidebar/SearchSidebarView.h"

#include "sidebar/SidebarField.h"
#include "support/ElidedLabel.h"
#include "support/LineLimitedLabel.h"
#include "support/PlainButton.h"
#include "workspace/Workspace.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <algorithm>

namespace quillet::app {
namespace {

const QString searchSymbol = QStringLiteral("magnifyingglass");

// A vertical stretch while `grows`, else nothing.
void setGrows(QSpacerItem* spacer, bool grows) {
    // A changed size only takes effect once the layout is invalidated, which refreshResults() does
    // after setting both spacers.
    spacer->changeSize(0, 0, QSizePolicy::Minimum,
                       grows ? QSizePolicy::Expanding : QSizePolicy::Fixed);
}

} // namespace

// The row holds its own hit: showRows() compares it with the model's current hits, and a click
// jumps to it.
SearchHitRow::SearchHitRow(const SearchHit& hit, QWidget* parent)
    : SidebarRowButton(6, parent), m_hit(hit) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(6, 5, 6, 5);
    stack->setSpacing(2);
    m_path = new ElidedLabel(hit.path, this);
    m_path->setElideMode(Qt::ElideMiddle);
    m_path->setFont(Theme::font(12));
    m_heading = new ElidedLabel(hit.heading, this);
    m_heading->setElideMode(Qt::ElideRight);
    m_heading->setFont(Theme::font(11));
    m_heading->setOpacity(Theme::secondaryOpacity);
    // Hidden when empty, so the layout leaves no blank line between path and snippet.
    m_heading->setVisible(!m_heading->text().isEmpty());
    m_snippet = new LineLimitedLabel(2, this);
    m_snippet->setText(hit.snippet);
    m_snippet->setFont(Theme::font(11));
    m_snippet->setOpacity(sidebarDetailOpacity);
    for (QWidget* line : {static_cast<QWidget*>(m_path), static_cast<QWidget*>(m_heading),
                          static_cast<QWidget*>(m_snippet)}) {
        // A long path or snippet must not widen the list, so the width hint is ignored while each
        // label keeps its own vertical policy.
        line->setSizePolicy(QSizePolicy::Ignored, line->sizePolicy().verticalPolicy());
        takeIntoFace(line);
        stack->addWidget(line);
    }
    setAccessibleName(searchHitAccessibleLabel(hit));
    setAccessibleHint(QStringLiteral("Open match"));
}

SearchSidebarView::SearchSidebarView(Workspace& workspace, QWidget* parent)
    : QWidget(parent), m_model(workspace, workspace.scheduler()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Two pages share the layout, and refreshStatus() shows one of them at a time. On this one,
    // equal stretches above and below centre the message.
    m_noWorkspacePage = new QWidget(this);
    auto* noWorkspace = new QVBoxLayout(m_noWorkspacePage);
    noWorkspace->setContentsMargins(0, 0, 0, 0);
    noWorkspace->addStretch(1);
    m_noWorkspace = new SidebarEmptyState(searchSymbol, QStringLiteral("No workspace"),
                                          QStringLiteral("Open a folder to search the workspace."),
                                          m_noWorkspacePage);
    noWorkspace->addWidget(m_noWorkspace);
    noWorkspace->addStretch(1);
    layout->addWidget(m_noWorkspacePage);

    m_column = new QWidget(this);
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(0, 0, 0, 0);
    m_columnLayout->setSpacing(0);

    auto* search = new SidebarField(QStringLiteral("Search workspace…"), m_column);
    m_field = search->field();
    m_field->setAccessibleName(QStringLiteral("Search workspace"));
    m_columnLayout->addWidget(search->place());

    m_status = sidebarLabel(11, sidebarDetailOpacity, m_column);
    m_status->setContentsMargins(10, 0, 10, 6);
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_columnLayout->addWidget(m_status);
    m_columnLayout->addWidget(SeparatorLine::horizontal(m_column, sidebarDividerLook));

    // The field stays at the top whatever shows below it: only the
    // placeholder is centred in the room left.
    m_above = new QSpacerItem(0, 0);
    m_columnLayout->addSpacerItem(m_above);

    m_placeholder = new SidebarEmptyState(searchSymbol, QString(), QString(), m_column);
    m_columnLayout->addWidget(m_placeholder);

    m_list = sidebarScrollColumn(m_column, 8, 10, &m_rowsLayout);
    m_loadMore = new PlainButton(QStringLiteral("Load more"), m_rowsLayout->parentWidget());
    m_loadMore->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_loadMore->setContentsMargins(6, 4, 6, 4);
    // Rows are inserted ahead of this button, each at the index of its hit, so the button stays
    // below them.
    m_rowsLayout->insertWidget(0, m_loadMore);
    new SidebarRowPager(m_list, [this](int count) { makeRows(count); });
    m_columnLayout->addWidget(m_list, 1);

    m_below = new QSpacerItem(0, 0);
    m_columnLayout->addSpacerItem(m_below);
    layout->addWidget(m_column);

    connect(m_field, &QLineEdit::textChanged, &m_model, &SearchSidebarModel::setQuery);
    connect(m_loadMore, &QAbstractButton::clicked, &m_model, &SearchSidebarModel::loadMore);
    connect(&m_model, &SearchSidebarModel::queryChanged, this, &SearchSidebarView::refreshResults);
    // New results refresh the status as well, while a changed query or status refreshes just its
    // own half.
    connect(&m_model, &SearchSidebarModel::resultsChanged, this, [this] {
        refreshStatus();
        refreshResults();
    });
    connect(&m_model, &SearchSidebarModel::statusChanged, this, &SearchSidebarView::refreshStatus);
    connect(&m_model, &SearchSidebarModel::focusRequested, this,
            [this] { m_field->setFocus(Qt::OtherFocusReason); });
    // Sets the starting state without waiting for a signal: until here neither page has been
    // hidden and the placeholder has no texts.
    refreshStatus();
    refreshResults();
}

void SearchSidebarView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first showing takes the focus, and it counts even if searching is not possible
    // then; later showings leave the focus where it is.
    if (!m_hasAppeared) {
        m_hasAppeared = true;
        if (m_model.canSearch()) {
            m_field->setFocus(Qt::OtherFocusReason);
        }
    }
}

void SearchSidebarView::refreshStatus() {
    const bool canSearch = m_model.canSearch();
    m_noWorkspacePage->setVisible(!canSearch);
    m_column->setVisible(canSearch);
    const std::optional<QString> status = m_model.indexingStatus();
    m_status->setText(status.value_or(QString()));
    // Without a status the line is hidden rather than left empty, so it takes no room above the
    // divider.
    m_status->setVisible(status.has_value());
}

void SearchSidebarView::refreshResults() {
    const SearchResults results = m_model.results();
    if (results == SearchResults::prompt) {
        m_placeholder->setContent(searchSymbol, QStringLiteral("Search"),
                                  QStringLiteral("Type to search across Markdown in this folder."));
    } else if (results == SearchResults::noMatches) {
        m_placeholder->setContent(searchSymbol, QStringLiteral("No matches"),
                                  QStringLiteral("Nothing matched that query."));
    }
    const bool showsList = results == SearchResults::list;
    m_placeholder->setVisible(!showsList);
    m_list->setVisible(showsList);
    // Both spacers grow together to centre the placeholder, and shrink to nothing for the list,
    // which then gets the whole room.
    setGrows(m_above, !showsList);
    setGrows(m_below, !showsList);
    m_columnLayout->invalidate();
    // Runs for the placeholder states too, so the rows follow the model's hits even while the list
    // is hidden.
    showRows();
}

// Rows that still show the same hit at the same place stay; "Load more"
// therefore only adds the rows of the new page. Further rows are made as
// they scroll into view.
void SearchSidebarView::showRows() {
    const std::vector<SearchHit>& hits = m_model.hits();
    qsizetype kept = 0;
    // Compares from the top and stops at the first difference: rows A, B, C against hits A, B, D,
    // E keep 2, so C goes and D and E get new rows. A hit that merely moved gets a new row as
    // well.
    while (kept < m_rows.size() && std::size_t(kept) < hits.size() &&
           m_rows[kept]->hit() == hits[std::size_t(kept)]) {
        ++kept;
    }
    // Removed with deleteLater(): a row's own click can lead here.
    for (qsizetype index = kept; index < m_rows.size(); ++index) {
        m_rowsLayout->removeWidget(m_rows[index]);
        // Out of the layout, the row is still a child of the list's content and would stay on
        // screen until its deletion, so it is hidden at once.
        m_rows[index]->hide();
        m_rows[index]->deleteLater();
    }
    m_rows.resize(kept);
    // Asks for one page beyond the rows kept, not one page in all.
    makeRows(SidebarRowPager::pageSize);
}

// Adds up to count rows after those already made and stops at the last hit. With 120 hits, 50 rows
// and a count of 50, one call ends at 100 and the next at 120; only then can "Load more" show.
void SearchSidebarView::makeRows(int count) {
    const std::vector<SearchHit>& hits = m_model.hits();
    QWidget* place = m_rowsLayout->parentWidget();
    const std::size_t end = std::min(hits.size(), std::size_t(m_rows.size()) + count);
    for (std::size_t index = std::size_t(m_rows.size()); index < end; ++index) {
        auto* row = new SearchHitRow(hits[index], place);
        // Jumping may rebuild the rows, this one too: the hit is copied.
        connect(row, &QAbstractButton::clicked, this, [this, row] {
            const SearchHit clicked = row->hit();
            m_model.jump(clicked);
        });
        // The index equals the number of rows made so far, so the layout, m_rows and the hits
        // share one order, which the comparison in showRows() relies on.
        m_rowsLayout->insertWidget(int(index), row);
        m_rows.append(row);
    }
    // "Load more" follows the last hit: not before its row is made.
    m_loadMore->setVisible(m_model.hasMore() && std::size_t(m_rows.size()) == hits.size());
}

} // namespace quillet::app
