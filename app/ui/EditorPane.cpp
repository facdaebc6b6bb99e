/*
 * Holds one editor at a time and replaces it when the tab changes. The style and the scroll-sync
 * switch are also kept here, so they outlast each editor.
 */
#include "EditorPane.h"

#include "EditorView.h"
#include "Workspace.h"

#include <QVBoxLayout>

namespace quillet::app {

EditorPane::EditorPane(Scheduler& scheduler, Workspace* workspace, QWidget* parent)
    : QWidget(parent), m_scheduler(scheduler), m_workspace(workspace) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void EditorPane::setTab(QSharedPointer<DocumentTab> tab) {
    if (m_editor && m_editor->tab() == tab) {
        return;
    }
    // Destroyed at once, not later: its pending edits reach the core now.
    delete m_editor.data();
    if (tab) {
        // The new editor starts with the kept settings, even those set while no editor existed.
        // Without a tab, m_editor is null, as a QPointer clears itself on deletion.
        m_editor = new EditorView(std::move(tab), m_style, m_scheduler, m_workspace, this);
        m_editor->setScrollSyncEnabled(m_scrollSyncEnabled);
        layout()->addWidget(m_editor);
    }
}

void EditorPane::setStyle(const EditorStyle& style) {
    m_style = style;
    if (m_editor) {
        m_editor->applyStyle(style);
    }
}

void EditorPane::setScrollSyncEnabled(bool enabled) {
    m_scrollSyncEnabled = enabled;
    if (m_editor) {
        m_editor->setScrollSyncEnabled(enabled);
    }
}

} // namespace quillet::app
