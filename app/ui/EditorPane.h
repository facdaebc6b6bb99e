// The editor column: the editor of the tab it is given, made anew whenever
// the tab changes (the old editor sends its pending edits as it goes), with
// the settings' editor style and scroll-sync switch.
#pragma once

#include "EditorView.h"
#include "Preferences.h"

#include <QPointer>
#include <QSharedPointer>
#include <QWidget>

namespace quillet::app {

class DocumentTab;
class Scheduler;
class Workspace;

class EditorPane final : public QWidget {
    Q_OBJECT
public:
    // The workspace (held weakly, may be none) is the editors': it follows
    // their Ctrl-clicked links and holds the rich paste setting.
    EditorPane(Scheduler& scheduler, Workspace* workspace, QWidget* parent = nullptr);

    // None shows an empty column.
    void setTab(QSharedPointer<DocumentTab> tab);
    void setStyle(const EditorStyle& style);
    // Whether the editors keep in step with the preview; on by default.
    void setScrollSyncEnabled(bool enabled);
    EditorView* editor() const { return m_editor; }

private:
    Scheduler& m_scheduler;
    QPointer<Workspace> m_workspace;
    EditorStyle m_style;
    bool m_scrollSyncEnabled = true;
    QPointer<EditorView> m_editor;
};

} // namespace quillet::app
