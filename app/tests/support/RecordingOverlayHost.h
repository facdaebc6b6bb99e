// An overlay host for the overlays' tests: a folder (root and recent files)
// with a recording fake index behind it, and every request the overlay makes
// of its window, in order.
#pragma once

#include "client/testing/recording_fakes.h"
#include "index/LiveWorkspaceIndex.h"
#include "workspace/OverlayHost.h"

#include <QStringList>

namespace quillet::app {

class RecordingOverlayHost final : public OverlayHost {
public:
    std::shared_ptr<api::testing::RecordingFfiWorkspaceIndex> core =
        std::make_shared<api::testing::RecordingFfiWorkspaceIndex>();
    // Null for a window without an open folder.
    std::shared_ptr<WorkspaceIndexHandle> index = std::make_shared<LiveWorkspaceIndex>(core);
    std::optional<QUrl> root = QUrl::fromLocalFile(QStringLiteral("/w"));
    QList<QUrl> recents;

    // "open <path>", "perform <command id>" and "close", in order.
    QStringList requests;

    // A window with no folder open.
    void closeFolder() {
        index.reset();
        root.reset();
    }

    std::shared_ptr<WorkspaceIndexHandle> folderIndex() const override { return index; }
    std::optional<QUrl> workspaceRoot() const override { return root; }
    QList<QUrl> recentFiles() const override { return recents; }

    void openFile(const QUrl& file) override {
        requests << QStringLiteral("open ") + file.toLocalFile();
    }
    void performCommand(const MenuCommand& command) override {
        requests << QStringLiteral("perform ") + menuCommandID(command);
    }
    void closeOverlay() override { requests << QStringLiteral("close"); }
};

} // namespace quillet::app
