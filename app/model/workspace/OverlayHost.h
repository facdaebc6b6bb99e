// What the keyboard overlays (quick open and the command palette) read of
// their window and ask it to do. The window implements it over its
// workspace; tests record the calls.
#pragma once

#include "index/WorkspaceIndexHandle.h"
#include "keys/MenuItems.h"

#include <QList>
#include <QUrl>
#include <memory>
#include <optional>

namespace quillet::app {

class OverlayHost {
public:
    virtual ~OverlayHost() = default;

    // The open folder's index; null while no folder is open or its index is
    // not attached.
    virtual std::shared_ptr<WorkspaceIndexHandle> folderIndex() const = 0;
    // The open folder (standardised, links resolved); none without one.
    virtual std::optional<QUrl> workspaceRoot() const = 0;
    // The recently opened files, newest first.
    virtual QList<QUrl> recentFiles() const = 0;

    // Opens the file in a tab, or selects the tab that shows it; reports its
    // own failures.
    virtual void openFile(const QUrl& file) = 0;
    // Runs one menu command for the window. Closing or replacing the
    // overlay is part of running it.
    virtual void performCommand(const MenuCommand& command) = 0;
    // Takes the overlay off the window, when one is on show.
    virtual void closeOverlay() = 0;

protected:
    OverlayHost() = default;
    OverlayHost(const OverlayHost&) = default;
    OverlayHost& operator=(const OverlayHost&) = default;
};

} // namespace quillet::app
