// The keyboard overlays' host over a window's workspace: the folder index of
// its bridge, its folder and the application's recent files. Files open in
// the workspace, closing sets its overlay to none, and commands run through
// the window's command dispatcher.
#pragma once

#include "workspace/OverlayHost.h"

#include <functional>

namespace quillet::app {

class Recents;
class Workspace;

class WorkspaceOverlayHost final : public OverlayHost {
public:
    using Perform = std::function<void(const MenuCommand&)>;

    WorkspaceOverlayHost(Workspace& workspace, const Recents& recents, Perform perform);

    std::shared_ptr<WorkspaceIndexHandle> folderIndex() const override;
    std::optional<QUrl> workspaceRoot() const override;
    QList<QUrl> recentFiles() const override;
    void openFile(const QUrl& file) override;
    void performCommand(const MenuCommand& command) override { m_perform(command); }
    void closeOverlay() override;

private:
    Workspace& m_workspace;
    const Recents& m_recents;
    const Perform m_perform;
};

} // namespace quillet::app
