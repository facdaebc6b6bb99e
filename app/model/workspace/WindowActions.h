// What a window's commands ask of its widgets: the editor's own actions and
// find bar, exports that show panels, printing and closing the window. The
// window implements it over its widgets; the dispatcher only calls it, so
// commands are tested with a recording fake.
#pragma once

#include "document/DocumentTab.h"

#include <QSharedPointer>

namespace quillet::app {

// The find bar's actions, numbered as text finders number them.
enum class TextFinderAction {
    showFindInterface = 1,
    nextMatch = 2,
    previousMatch = 3,
    setSearchString = 7,
};

// Actions of the focused editor; nothing happens when no editor has focus.
enum class EditorAction {
    toggleStrong,
    toggleEmphasis,
    insertLink,
    toggleCheckbox,
    alignTable,
    pastePlain,
};

class WindowActions {
public:
    virtual ~WindowActions() = default;

    // As if the window's close button were clicked.
    virtual void closeWindow() = 0;
    // Drives the find bar of the editor the user works in (the focused one,
    // else the window's first), focusing that editor first.
    virtual void textFinderAction(TextFinderAction action) = 0;
    virtual void editorAction(EditorAction action) = 0;
    // The tab's page through the save panel (local images embedded).
    virtual void exportHTML(const QSharedPointer<DocumentTab>& tab) = 0;
    // The tab's printable text through the print panel, which also saves PDF.
    virtual void printDocument(const QSharedPointer<DocumentTab>& tab) = 0;
    virtual void exportDiagnostics() = 0;

protected:
    WindowActions() = default;
    WindowActions(const WindowActions&) = default;
    WindowActions& operator=(const WindowActions&) = default;
};

} // namespace quillet::app
