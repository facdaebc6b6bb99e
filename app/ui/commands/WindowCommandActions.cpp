/*
 * Carries out a window's commands by handing each one to the window, to the text view that has its
 * focus, or to the export, print and diagnostics functions, with the panels and workspace they
 * need.
 */
#include "commands/WindowCommandActions.h"

#include "commands/DiagnosticsExport.h"
#include "editor/EditorTextView.h"
#include "editor/FindBar.h"
#include "preview/DocumentExport.h"
#include "preview/DocumentPrinter.h"

#include <QApplication>
#include <QWidget>

namespace quillet::app {

// The references must outlive this object; the workspace is called for at each export instead, so
// a later change of workspace is picked up.
WindowCommandActions::WindowCommandActions(QWidget& window, std::function<Workspace*()> workspace,
                                           FilePanels& filePanels, PrintPanel& printPanel)
    : m_window(window), m_workspace(std::move(workspace)), m_filePanels(filePanels),
      m_printPanel(printPanel) {}

// The window the user is in: the settings window answers Close Window too.
void WindowCommandActions::closeWindow() {
    QWidget* active = QApplication::activeWindow();
    (active ? active : m_window.window())->close();
}

void WindowCommandActions::textFinderAction(TextFinderAction action) {
    sendTextFinderAction(*m_window.window(), action);
}

void WindowCommandActions::editorAction(EditorAction action) {
    // The window remembers its focus child even while another window is active; the cast gives
    // null for no child or another kind of widget.
    if (auto* editor = qobject_cast<EditorTextView*>(m_window.window()->focusWidget())) {
        editor->perform(action);
    }
}

void WindowCommandActions::exportHTML(const QSharedPointer<DocumentTab>& tab) {
    // Without the app:: the name would find this one-argument member and not compile.
    app::exportHTML(*tab, true, m_filePanels, m_workspace());
}

void WindowCommandActions::printDocument(const QSharedPointer<DocumentTab>& tab) {
    app::printDocument(*tab, m_printPanel);
}

void WindowCommandActions::exportDiagnostics() {
    DiagnosticsExport::exportReport(m_workspace(), m_filePanels,
                                    DiagnosticsExport::Environment::current());
}

} // namespace quillet::app
