/*
 * Builds the sidebar, editor and preview in one horizontal splitter and keeps them in step with
 * the workspace. A change of the tab list or of the active index leads to showActiveTab, which
 * hands the tab to both panes and listens to its view mode. That ends in showPanes, which also
 * runs when the sidebar is switched and alone decides what is visible.
 */
#include "ChromePlaceholders.h"

#include "DocumentTab.h"
#include "EditorPane.h"
#include "FindBar.h"
#include "Preferences.h"
#include "PreviewPane.h"
#include "SidebarView.h"
#include "Workspace.h"

#include <QSplitter>
#include <QVBoxLayout>

namespace quillet::app {

SplitLayoutPlaceholder::SplitLayoutPlaceholder(Workspace& workspace, Scheduler& scheduler,
                                               QWidget* parent)
    : QWidget(parent), m_workspace(workspace) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_panes = new QSplitter(Qt::Horizontal, this);
    // A pane cannot be dragged down to nothing, so it disappears only when showPanes hides it.
    m_panes->setChildrenCollapsible(false);
    m_sidebar = new SidebarView(
        workspace,
        [this](int action) {
            // The window is looked up when the action runs, not here, because this widget may be
            // put into another window after it is built.
            if (QWidget* shown = window()) {
                sendTextFinderAction(*shown, TextFinderAction(action));
            }
        },
        m_panes);
    m_editor = new EditorPane(scheduler, &workspace, m_panes);
    m_preview = new PreviewPane(
        scheduler,
        PreviewLinkActions{
            .followLink = [&workspace](const api::FfiLinkTarget& link,
                                       DocumentTab& from) { workspace.followLink(link, from); },
            .openDocument = [&workspace](const QUrl& url) { workspace.open(url); },
            .openExternal = {}},
        m_panes);
    m_panes->addWidget(m_sidebar);
    m_panes->addWidget(m_editor);
    m_panes->addWidget(m_preview);
    const QList<double>& ratios = workspace.splitRatio();
    // The splitter takes whole numbers and shares its width in proportion, so the ratios are
    // scaled first: 0.25 becomes 250. A ratio missing from the list counts as 0.
    m_panes->setSizes({qRound(ratios.value(0) * 1000), qRound(ratios.value(1) * 1000),
                       qRound(ratios.value(2) * 1000)});
    connect(&workspace, &Workspace::sidebarVisibleChanged, this,
            &SplitLayoutPlaceholder::showPanes);
    layout->addWidget(m_panes);
    m_editor->setStyle(workspace.preferences().editorStyle());
    connect(&workspace.preferences(), &Preferences::valuesChanged, this,
            [this] { m_editor->setStyle(m_workspace.preferences().editorStyle()); });
    connect(&workspace, &Workspace::tabsChanged, this, &SplitLayoutPlaceholder::showActiveTab);
    connect(&workspace, &Workspace::activeIndexChanged, this,
            &SplitLayoutPlaceholder::showActiveTab);
    // The signals report later changes only, so the tab that is already active is shown by hand.
    showActiveTab();
}

void SplitLayoutPlaceholder::showActiveTab() {
    const QSharedPointer<DocumentTab> tab = m_workspace.activeTab();
    // One change in the workspace can arrive through both signals; the second then finds the same
    // tab and stops here.
    if (tab == m_tab) {
        return;
    }
    if (m_tab) {
        // Otherwise the old tab's view mode would go on triggering showPanes after it has left the
        // panes.
        m_tab->disconnect(this);
    }
    m_tab = tab;
    m_editor->setTab(tab);
    m_preview->showTab(tab.get());
    if (tab) {
        connect(tab.get(), &DocumentTab::viewModeChanged, this, &SplitLayoutPlaceholder::showPanes);
    }
    showPanes();
}

void SplitLayoutPlaceholder::showPanes() {
    // A mode that is neither preview nor editor leaves both panes visible.
    const ViewMode mode = m_workspace.currentViewMode();
    m_sidebar->setVisible(m_workspace.sidebarVisible() &&
                          m_workspace.preferences().sidebarMode() != SidebarMode::hidden);
    m_editor->setVisible(mode != ViewMode::preview);
    m_preview->setVisible(mode != ViewMode::editor);
}

} // namespace quillet::app
