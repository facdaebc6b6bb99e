// An index provider for the bridge's and the workspace's tests: records the
// folders it opens and closes, hands out a LiveWorkspaceIndex over a
// recording fake index per folder, and drains scripted batches of events.
#pragma once

#include "client/testing/recording_fakes.h"
#include "index/LiveWorkspaceIndex.h"
#include "index/WorkspaceIndexing.h"

#include <QMap>
#include <QStringList>
#include <functional>
#include <optional>

namespace quillet::app {

class FakeIndexProvider final : public WorkspaceIndexProviding {
public:
    QStringList openCalls;
    QStringList closeCalls;
    int drainCalls = 0;
    // Thrown by the next openIndex calls while set.
    std::optional<api::FfiError> openFailure;
    // The batches drainEvents returns or throws, then empty batches.
    api::testing::Script<std::vector<api::FfiEvent>> drainScript;
    // Runs on each new fake index before it is handed out (its listings,
    // for readers that query it as soon as it is attached).
    std::function<void(api::testing::RecordingFfiWorkspaceIndex& index, const QString& root)>
        prepareIndex;
    // The fake core index behind each folder opened, by path.
    QMap<QString, std::shared_ptr<api::testing::RecordingFfiWorkspaceIndex>> indexes;

    std::shared_ptr<WorkspaceIndexHandle> openIndex(const QString& root) override;
    void closeIndex(const QString& root) override;
    std::vector<api::FfiEvent> drainEvents() override;
};

} // namespace quillet::app
