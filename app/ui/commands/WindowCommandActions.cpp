#include "commands/WindowCommandActions.h"

#include "commands/DiagnosticsExport.h"
#include "editor/FindBar.h"
#include "preview/DocumentExport.h"
#include "preview/DocumentPrinter.h"

#include <QMetaObject>
#include <QWidget>

namespace quillet::app {

WindowCommandActions::WindowCommandActions(QWidget& window, std::function<Workspace*()> workspace,
                                           FilePanels& filePanels, PrintPanel& printPanel,
                                           Panels openPanels)
    : m_window(window), m_workspace(std::move(workspace)), m_filePanels(filePanels),
      m_printPanel(printPanel), m_openPanels(std::move(openPanels)) {}

void WindowCommandActions::chooseFileToOpen() {
    if (m_openPanels.openFile) {
        m_openPanels.openFile();
    }
}

void WindowCommandActions::chooseFolderToOpen() {
    if (m_openPanels.openFolder) {
        m_openPanels.openFolder();
    }
}

void WindowCommandActions::closeWindow() {
    m_window.window()->close();
}

void WindowCommandActions::textFinderAction(TextFinderAction action) {
    sendTextFinderAction(*m_window.window(), action);
}

const char* WindowCommandActions::editorSlot(EditorAction action) {
    switch (action) {
    case EditorAction::toggleStrong:
        return "toggleStrong";
    case EditorAction::toggleEmphasis:
        return "toggleEmphasis";
    case EditorAction::insertLink:
        return "insertLink";
    case EditorAction::toggleCheckbox:
        return "toggleCheckbox";
    case EditorAction::alignTable:
        return "alignTable";
    case EditorAction::pastePlain:
        return "pastePlain";
    }
    return "";
}

void callSlotIfPresent(QWidget* widget, const char* slot) {
    const QByteArray signature = QByteArray(slot) + "()";
    if (widget && widget->metaObject()->indexOfSlot(signature.constData()) >= 0) {
        QMetaObject::invokeMethod(widget, slot);
    }
}

void WindowCommandActions::editorAction(EditorAction action) {
    callSlotIfPresent(m_window.window()->focusWidget(), editorSlot(action));
}

void WindowCommandActions::exportHTML(const QSharedPointer<DocumentTab>& tab) {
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
