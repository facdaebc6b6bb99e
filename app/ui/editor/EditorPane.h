// The editor column of a window, following its workspace: the editor of the
// active tab, made anew whenever another tab becomes active (the old editor
// sends its pending edits as it goes), with the settings' editor style and the
// scroll-sync switch, under the read-only bar and a divider while the tab is
// read-only. Without a tab it shows two hint lines when a folder is open,
// else nothing.
#pragma once

#include "editor/EditorView.h"
#include "editor/ReadOnlyBar.h"
#include "settings/Preferences.h"

#include <QPointer>
#include <QSharedPointer>
#include <QWidget>

class QVBoxLayout;

namespace quillet::app {

class DocumentTab;
class FilePanels;
class Scheduler;
class SeparatorLine;
class Workspace;
class Writability;

class EditorPane final : public QWidget {
    Q_OBJECT
public:
    EditorPane(Workspace& workspace, Scheduler& scheduler, FilePanels& panels,
               Writability& writability, QWidget* parent = nullptr);

    // Whether the editors keep in step with the preview; on by default.
    void setScrollSyncEnabled(bool enabled);
    EditorView* editor() const { return m_editor; }
    // Each is null while not shown.
    ReadOnlyBar* readOnlyBar() const { return m_readOnlyBar; }
    QWidget* hint() const { return m_hint; }

private:
    void showActiveTab();
    void showReadOnlyBar();
    void showHint();
    void applyStyle();

    Workspace& m_workspace;
    Scheduler& m_scheduler;
    FilePanels& m_panels;
    Writability& m_writability;
    QVBoxLayout* m_stack;
    QSharedPointer<DocumentTab> m_tab;
    bool m_scrollSyncEnabled = true;
    QPointer<EditorView> m_editor;
    QPointer<ReadOnlyBar> m_readOnlyBar;
    QPointer<SeparatorLine> m_readOnlyDivider;
    QPointer<QWidget> m_hint;
};

} // namespace quillet::app
