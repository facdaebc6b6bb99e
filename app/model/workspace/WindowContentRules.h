// The decisions of a window's content that need no widget: which places
// show for the workspace's state, the titles of its questions, and the
// hook-up of the hosting window (its autosave name, the workspace's window
// key and layout, its tabbing mode).
#pragma once

#include "workspace/WorkspaceValues.h"

#include <QString>
#include <optional>

namespace quillet::app {

class Workspace;

struct WindowComposition {
    bool tabStrip = false;  // with the divider under it
    bool startView = false; // else the split layout
    bool noticeBar = false; // with the divider above it
    bool statusBar = false; // with the divider above it

    bool operator==(const WindowComposition&) const = default;
};

WindowComposition windowComposition(const Workspace& workspace, bool nativeTabbing);

// "Do you want to save the changes made to “name”?" for one tab, with the
// count of every tab asked to close for more; empty without a question.
QString closeQuestionTitle(const std::optional<PendingClose>& question);
// "Create “path”?", the path as the workspace holds it.
QString createLinkQuestionTitle(const PendingCreateLink& question);

inline const QString defaultAutosaveName = QStringLiteral("QuilletMain");

// The window's tabbing mode: 1 preferred with native tabbing, 2 disallowed.
// There is no window tabbing on this platform; the mode is kept as a window
// property for what may read it.
inline int tabbingMode(bool nativeTabbing) {
    return nativeTabbing ? 1 : 2;
}

struct WindowHookUp {
    QString autosaveName;
    int tabbingMode = 2;
};

// Run each time the content enters a window whose autosave name is
// `autosaveName`: an empty name becomes "QuilletMain"; the key is the name
// (or "main"), and when it differs from the workspace's windowKey, that is
// set and the layout stored under it restored. Returns what the window
// should carry.
WindowHookUp hookUpWindow(Workspace& workspace, const QString& autosaveName, bool nativeTabbing);

} // namespace quillet::app
