// A window's workspace over fakes (WorkspaceHarness) whose folder can be
// opened with a fake index attached through the real bridge.
#pragma once

#include "FakeIndexProvider.h"
#include "WorkspaceHarness.h"
#include "index/WorkspaceIndexing.h"

#include <memory>

namespace quillet::app {

struct IndexedWorkspaceHarness : WorkspaceHarness {
    std::shared_ptr<FakeIndexProvider> indexProvider = std::make_shared<FakeIndexProvider>();
    std::shared_ptr<WorkspaceIndexing> indexing =
        std::make_shared<WorkspaceIndexing>(indexProvider, scheduler);

    // Opens the folder with the bridge attached; the fake core index behind it.
    std::shared_ptr<api::testing::RecordingFfiWorkspaceIndex> attach() {
        workspace.setIndexing(indexing);
        workspace.openFolder(QUrl::fromLocalFile(folder));
        return indexProvider->indexes.value(folder);
    }
};

} // namespace quillet::app
