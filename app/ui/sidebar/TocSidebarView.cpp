/*
 * Builds the outline section's widgets once and then lets the model's signals drive them. Two
 * nested stacks choose what shows: the outer one the empty page or the outline column, the inner
 * one the "No matches" label or the tree. refresh() sets everything from the model's state, while
 * the handlers for moves, new titles and splices first try to change the tree's rows in place and
 * fall back on refresh() when that fails. User actions in the tree and the filter field go back to
 * the model, whose signals then update the view.
 */
#include "sidebar/TocSidebarView.h"

#include "sidebar/SidebarEmptyState.h"
#include "sidebar/SidebarField.h"
#include "sidebar/SidebarSymbol.h"
#include "sidebar/SidebarWidgets.h"
#include "sidebar/TocOutlineView.h"
#include "support/ElidedLabel.h"
#include "support/Theme.h"
#include "workspace/Workspace.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillet::app {
namespace {

const QString outlineSymbol = QStringLiteral("list.bullet.indent");

void makeTertiary(QWidget* widget, int pixelSize) {
    Theme::setLabelInk(widget, Theme::tertiaryOpacity);
    widget->setFont(Theme::font(pixelSize));
}

// QLabel guesses by default whether its text is markup; with PlainText set, characters such as "<"
// are shown as they are.
QLabel* plainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// The column has to be built before the connections are made, since buildOutlineColumn() is what
// sets m_tree, m_filterField and m_clearButton.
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
    // Made without title and message: refresh() fills in both from the model's state each time it
    // shows this page.
    m_emptyState = new SidebarEmptyState(outlineSymbol, QString(), QString(), m_emptyPage);
    empty->addWidget(m_emptyState);
    empty->addStretch(1);
    m_body->addWidget(m_emptyPage);

    m_column = buildOutlineColumn();
    m_body->addWidget(m_column);

    // Ids repeat between documents ("/0#0" is every first heading): rows, with
    // an open rename, never pass from one tab to the next.
    connect(&m_model, &TocSidebarModel::activeTabChanged, m_tree, &TocOutlineView::clearOutline);
    connect(&m_model, &TocSidebarModel::outlineChanged, this, &TocSidebarView::refresh);
    connect(&m_model, &TocSidebarModel::outlineMoved, this, &TocSidebarView::moveRows);
    connect(&m_model, &TocSidebarModel::outlineRetitled, this, &TocSidebarView::retitleRows);
    // Passed on only while the rows are on show. spliceRows() makes the same check afterwards and
    // takes the refresh() path when it fails.
    connect(&m_model, &TocSidebarModel::outlineAboutToSplice, this,
            [this](const TocOutline::Splice& splice) {
                if (showsOutlineRows()) {
                    m_tree->aboutToSpliceOutline(*m_model.outline(), splice);
                }
            });
    connect(&m_model, &TocSidebarModel::outlineSpliced, this, &TocSidebarView::spliceRows);
    connect(&m_model, &TocSidebarModel::currentSectionChanged, this,
            &TocSidebarView::showCurrentSection);
    connect(m_filterField, &QLineEdit::textChanged, &m_model, &TocSidebarModel::setQuery);
    // The query can come from typing or from the model. After typing, the texts already agree and
    // the field is left alone, as setText() would move the cursor to the end and drop the undo
    // history. After a change from elsewhere, such as the clear button, the field is brought in
    // line.
    connect(&m_model, &TocSidebarModel::queryChanged, this, [this] {
        if (m_filterField->text() != m_model.query()) {
            m_filterField->setText(m_model.query());
        }
        m_clearButton->setVisible(m_model.showsClearButton());
    });
    connect(m_clearButton, &QToolButton::clicked, &m_model, &TocSidebarModel::clearQuery);
    // The signals tell only of later changes, so the first state is read here.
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
    // Ignored across, so a long breadcrumb never asks for a wider sidebar: it takes the width it
    // is given and is cut to fit.
    m_breadcrumb->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* breadcrumbPlace = new QVBoxLayout;
    breadcrumbPlace->setContentsMargins(10, 8, 10, 2);
    breadcrumbPlace->addWidget(m_breadcrumb);
    m_breadcrumbPlace = new QWidget(column);
    m_breadcrumbPlace->setLayout(breadcrumbPlace);
    m_breadcrumb->setParent(m_breadcrumbPlace);
    // sizePolicy() returns a copy, so the changed policy has to be set again to take effect.
    QSizePolicy keepsPlace = m_breadcrumbPlace->sizePolicy();
    keepsPlace.setRetainSizeWhenHidden(true);
    m_breadcrumbPlace->setSizePolicy(keepsPlace);
    // Shown while it names a section (see showBreadcrumb).
    m_breadcrumbPlace->hide();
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

    m_tree = new TocOutlineView(m_content);
    // The tree's requests go straight to the model, except expansion: how that is recorded depends
    // on the kind of rows shown, which recordExpansion() sorts out.
    connect(m_tree, &TocOutlineView::jumpRequested, &m_model, &TocSidebarModel::jump);
    connect(m_tree, &TocOutlineView::expansionToggled, this, &TocSidebarView::recordExpansion);
    connect(m_tree, &TocOutlineView::foldRequested, &m_model, &TocSidebarModel::toggleFold);
    connect(m_tree, &TocOutlineView::renameRequested, &m_model, &TocSidebarModel::renameHeading);
    connect(m_tree, &TocOutlineView::sectionDropped, &m_model, &TocSidebarModel::dropSection);
    m_content->addWidget(m_tree);
    layout->addWidget(m_content, 1);
    return column;
}

// Null on the empty page, although the inner stack still has a current page then.
QWidget* TocSidebarView::shownContent() const {
    return m_body->currentWidget() == m_column ? m_content->currentWidget() : nullptr;
}

void TocSidebarView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A minimised window keeps its rows.
    if (!event->spontaneous()) {
        m_tree->clearOutline();
        // While this is set, refresh() returns at once, so model changes that lead there don't
        // rebuild rows for a hidden view.
        m_rowsDropped = true;
    }
}

void TocSidebarView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_rowsDropped) {
        // Lowered before the call, or refresh() would return without making the rows.
        m_rowsDropped = false;
        refresh();
    }
}

// Picks the page on both stacks and fills it. The ways out that don't show the tree clear its
// rows, so none from an earlier outline stay behind. The tree's page is made current before its
// rows are given.
void TocSidebarView::refresh() {
    if (m_rowsDropped) {
        return;
    }
    const TocSidebarState& state = m_model.state();
    if (state.body != TocBody::outline) {
        m_emptyState->setContent(outlineSymbol, state.emptyTitle(), state.emptyMessage());
        m_body->setCurrentWidget(m_emptyPage);
        m_tree->clearOutline();
        return;
    }
    m_body->setCurrentWidget(m_column);
    // Set before the content is chosen, so the breadcrumb is right even when the filter matches
    // nothing.
    showBreadcrumb(state.breadcrumbText());

    if (state.content == TocContent::noMatches) {
        m_content->setCurrentWidget(m_noMatches);
        m_tree->clearOutline();
        return;
    }
    m_content->setCurrentWidget(m_tree);
    m_tree->showOutline(state.outline, state.currentSectionID, state.expansion,
                        state.foldedHeadings,
                        state.content == TocContent::list ? TocOutlineView::Rows::list
                                                          : TocOutlineView::Rows::large);
}

void TocSidebarView::recordExpansion(const QString& id, bool expanded) {
    // A short outline shows the tab's set: the user's click toggles it there.
    // A long one keeps its own, and the tab records only what differs.
    if (m_model.content() == TocContent::list) {
        // The new state isn't passed here: the call flips what the set holds, so it must be made
        // once per click. A second call would undo the first.
        m_model.toggleExpanded(id);
    } else {
        m_model.setExpanded(id, expanded);
    }
}

// The callers dereference the model's outline right after this check, so it also has to rule out a
// null one. Keep it first in their conditions.
bool TocSidebarView::showsOutlineRows() const {
    return m_body->currentWidget() == m_column && m_content->currentWidget() == m_tree &&
           m_model.outline();
}

void TocSidebarView::moveRows() {
    // The rows shown, short list or large outline, follow moves without
    // reading the whole outline: the moves are pending in the outline they
    // show, and titles, shape, expansion and folding are as they were.
    if (!showsOutlineRows() ||
        !m_tree->moveOutline(*m_model.outline(), m_model.currentSectionID())) {
        // refresh() writes the breadcrumb itself, hence the return before the line below.
        refresh();
        return;
    }
    showBreadcrumb(m_model.breadcrumbText());
}

void TocSidebarView::retitleRows(const std::vector<TocOutline::Index>& headings) {
    if (!showsOutlineRows() ||
        !m_tree->retitleOutline(*m_model.outline(), headings, m_model.currentSectionID(),
                                m_model.state().expansion)) {
        refresh();
        return;
    }
    // The breadcrumb names the current section, so a new title can change it even if the caret
    // hasn't moved.
    showBreadcrumb(m_model.breadcrumbText());
}

// The second half of a splice, after the tree was told of it through outlineAboutToSplice.
// Headings retitled by the same edit come along, so one call covers both.
void TocSidebarView::spliceRows(const TocOutline::Splice& splice,
                                const std::vector<TocOutline::Index>& retitled) {
    if (!showsOutlineRows() ||
        !m_tree->spliceOutline(*m_model.outline(), splice, retitled, m_model.currentSectionID(),
                               m_model.state().expansion)) {
        refresh();
        return;
    }
    showBreadcrumb(m_model.breadcrumbText());
}

void TocSidebarView::showBreadcrumb(const QString& breadcrumb) {
    // Hidden, the line keeps its height, so the filter field and the list
    // stay put as the caret enters and leaves sections.
    if (breadcrumb == m_breadcrumb->text()) {
        return;
    }
    // An empty breadcrumb on the first call equals the label's initial text and returns above,
    // which is why the line has to be built hidden. The tooltip gives the whole text when the
    // label cuts it.
    m_breadcrumbPlace->setVisible(!breadcrumb.isEmpty());
    m_breadcrumb->setText(breadcrumb);
    m_breadcrumb->setToolTip(breadcrumb);
}

// On the empty page there is nothing to update; refresh() sets both breadcrumb and highlight when
// the outline comes back. With "No matches" showing, only the breadcrumb follows the caret.
void TocSidebarView::showCurrentSection() {
    if (m_body->currentWidget() != m_column) {
        return;
    }
    showBreadcrumb(m_model.breadcrumbText());
    if (m_content->currentWidget() == m_tree) {
        m_tree->showCurrent(m_model.currentSectionID());
    }
}

} // namespace quillet::app
