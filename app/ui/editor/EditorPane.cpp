/*
 * Keeps a single vertical layout in step with the workspace. Tab signals lead to showActiveTab,
 * which records the tab, replaces the editor, and then has the read-only bar and the hint brought
 * up to date from the recorded tab. A change of folder touches the hint alone, and a change of
 * preferences only restyles the current editor. The child widgets are held by guarded pointers, so
 * a null pointer doubles as the record that nothing is shown.
 */
#include "editor/EditorPane.h"

#include "document/DocumentTab.h"
#include "editor/EditorView.h"
#include "editor/ReadOnlyBar.h"
#include "support/SeparatorLine.h"
#include "support/Theme.h"
#include "workspace/Workspace.h"

#include <QKeySequence>
#include <QLabel>
#include <QVBoxLayout>

namespace quillet::app {

namespace {

constexpr int captionSize = 10;

QLabel* hintLine(const QString& text, int size, double opacity, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Keeps Qt from guessing at rich text, so the words appear exactly as passed.
    label->setTextFormat(Qt::PlainText);
    label->setFont(Theme::font(size));
    Theme::setLabelInk(label, opacity);
    return label;
}

QWidget* makeHint(QWidget* parent) {
    auto* hint = new QWidget(parent);
    auto* outer = new QVBoxLayout(hint);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(Theme::spacing);
    // This stretch and the equal one after the lines share the spare height, which centres the
    // text vertically.
    outer->addStretch(1);
    outer->addWidget(hintLine(QStringLiteral("Select a file from the sidebar"), Theme::bodyFontSize,
                              Theme::secondaryOpacity, hint),
                     0, Qt::AlignHCenter);
    // The open shortcut as this desktop writes it.
    const QString shortcut = QKeySequence(QKeySequence::Open).toString(QKeySequence::NativeText);
    outer->addWidget(hintLine(QStringLiteral("or open one with ") + shortcut, captionSize,
                              Theme::tertiaryOpacity, hint),
                     0, Qt::AlignHCenter);
    outer->addStretch(1);
    return hint;
}

// Removed on the next turn (the bar may be running the click that hid it)
// and forgotten at once.
template <class Widget> void dispose(QPointer<Widget>& widget) {
    if (widget) {
        // A hidden widget takes no room in the layout, so a replacement added in the same turn
        // does not share the column with the old one.
        widget->hide();
        widget->deleteLater();
        widget = nullptr;
    }
}

} // namespace

EditorPane::EditorPane(Workspace& workspace, Scheduler& scheduler, FilePanels& panels,
                       Writability& writability, QWidget* parent)
    : QWidget(parent), m_workspace(workspace), m_scheduler(scheduler), m_panels(panels),
      m_writability(writability) {
    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(0);
    // One change may raise both signals; the early return in showActiveTab makes the second call
    // harmless.
    connect(&workspace.documents(), &DocumentSession::tabsChanged, this,
            &EditorPane::showActiveTab);
    connect(&workspace.documents(), &DocumentSession::activeIndexChanged, this,
            &EditorPane::showActiveTab);
    connect(&workspace, &Workspace::workspaceRootChanged, this, &EditorPane::showHint);
    connect(&workspace.preferences(), &Preferences::valuesChanged, this, &EditorPane::applyStyle);
    showActiveTab();
    // Without a tab there is nothing for showActiveTab to change; a folder
    // opened before the pane was made (a restored session) shows the hint.
    showHint();
}

void EditorPane::showActiveTab() {
    const QSharedPointer<DocumentTab> tab = m_workspace.documents().activeTab();
    // The same tab still gets a new editor if its old one has gone.
    if (tab == m_tab && (m_editor || !tab)) {
        return;
    }
    // The tab is shared and can outlive its turn here. Left connected, it would go on refreshing
    // the bar, and coming back to it would add a second connection.
    if (m_tab) {
        m_tab->disconnect(this);
    }
    m_tab = tab;
    // Destroyed at once, not later: its pending edits reach the core now.
    delete m_editor.data();
    // The delete has cleared the guarded pointer, so without a tab editor() returns null.
    if (tab) {
        m_editor = new EditorView(tab, m_workspace.preferences().editorStyle(), m_scheduler,
                                  &m_workspace, this);
        m_editor->setScrollSyncEnabled(m_scrollSyncEnabled);
        m_stack->addWidget(m_editor, 1);
        m_editor->show();
        connect(tab.get(), &DocumentTab::isReadOnlyChanged, this, &EditorPane::showReadOnlyBar);
    }
    showReadOnlyBar();
    showHint();
}

void EditorPane::showReadOnlyBar() {
    // The bar is bound to one tab, so it is rebuilt even when the next tab is read-only too.
    dispose(m_readOnlyBar);
    dispose(m_readOnlyDivider);
    if (!m_tab || !m_tab->isReadOnly()) {
        return;
    }
    m_readOnlyBar = new ReadOnlyBar(m_tab, m_workspace, m_panels, m_writability, this);
    m_readOnlyDivider = SeparatorLine::horizontal(this);
    // Disposed widgets stay in the layout until they are deleted, so the positions count from the
    // top: new bar 0, new divider 1, then any old pair, hidden, and the editor.
    m_stack->insertWidget(0, m_readOnlyBar);
    m_stack->insertWidget(1, m_readOnlyDivider);
    m_readOnlyBar->show();
    m_readOnlyDivider->show();
}

void EditorPane::showHint() {
    const bool shown = !m_tab && m_workspace.workspaceRoot().has_value();
    // Nothing to do when the hint is already as wanted: going from one folder to another without a
    // tab has true on both sides and keeps the same widget.
    if (shown == bool(m_hint)) {
        return;
    }
    if (shown) {
        m_hint = makeHint(this);
        m_stack->addWidget(m_hint, 1);
        m_hint->show();
    } else {
        dispose(m_hint);
    }
}

void EditorPane::applyStyle() {
    // Without an editor nothing is lost, as the next one is built with the style of that moment.
    if (m_editor) {
        m_editor->applyStyle(m_workspace.preferences().editorStyle());
    }
}

void EditorPane::setScrollSyncEnabled(bool enabled) {
    // Remembered even without an editor, since showActiveTab passes it to each one it makes.
    m_scrollSyncEnabled = enabled;
    if (m_editor) {
        m_editor->setScrollSyncEnabled(enabled);
    }
}

} // namespace quillet::app
