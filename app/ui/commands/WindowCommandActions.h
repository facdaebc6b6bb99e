// A window's command actions over its widgets: the open panels through the
// application's menu commands, closing the window, the find bar of its
// editor, the focused editor's own actions, and the exports and printing
// with their panels.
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
    struct Panels {
        std::function<void()> openFile;
        std::function<void()> openFolder;
    };

    WindowCommandActions(QWidget& window, std::function<Workspace*()> workspace,
                         FilePanels& filePanels, PrintPanel& printPanel, Panels openPanels);

    void chooseFileToOpen() override;
    void chooseFolderToOpen() override;
    void closeWindow() override;
    void textFinderAction(TextFinderAction action) override;
    void editorAction(EditorAction action) override;
    void exportHTML(const QSharedPointer<DocumentTab>& tab) override;
    void printDocument(const QSharedPointer<DocumentTab>& tab) override;
    void exportDiagnostics() override;

    // The slot of the focused editor that carries out the action.
    static const char* editorSlot(EditorAction action);

private:
    QWidget& m_window;
    const std::function<Workspace*()> m_workspace;
    FilePanels& m_filePanels;
    PrintPanel& m_printPanel;
    const Panels m_openPanels;
};

// Calls the widget's parameterless slot of that name, when it has one: like an
// action sent to the first responder, only a widget that knows it reacts.
void callSlotIfPresent(QWidget* widget, const char* slot);

} // namespace quillet::app
