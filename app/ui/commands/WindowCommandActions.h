// A window's command actions over its widgets: closing the window, the find
// bar of its editor, the focused editor's own actions, and the exports and
// printing with their panels.
#pragma once

#include "workspace/WindowActions.h"

#include <functional>

class QWidget;

namespace quillet::app {

class FilePanels;
class PrintPanel;
class Workspace;

class WindowCommandActions final : public WindowActions {
public:
    WindowCommandActions(QWidget& window, std::function<Workspace*()> workspace,
                         FilePanels& filePanels, PrintPanel& printPanel);

    void closeWindow() override;
    void textFinderAction(TextFinderAction action) override;
    // Only the focused editor acts: like an action sent to the first
    // responder, it does nothing while the focus is elsewhere.
    void editorAction(EditorAction action) override;
    void exportHTML(const QSharedPointer<DocumentTab>& tab) override;
    void printDocument(const QSharedPointer<DocumentTab>& tab) override;
    void exportDiagnostics() override;

private:
    QWidget& m_window;
    const std::function<Workspace*()> m_workspace;
    FilePanels& m_filePanels;
    PrintPanel& m_printPanel;
};

} // namespace quillet::app
