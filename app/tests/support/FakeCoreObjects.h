// Stand-ins for the core's objects where the client's protocols hand out the
// proxy classes themselves (a runtime's indexes and event queue): proxies
// without a core object whose used methods answer here. Any other method
// would call the core with no object, which stops the process.
#pragma once

#include "client/proxies.h"
#include "client/testing/recording_fakes.h"

#include <functional>

namespace quillet::app {

class FakeCoreIndex final : public api::FfiWorkspaceIndex {
public:
    FakeCoreIndex() : api::FfiWorkspaceIndex(NoHandle{}) {}

    int indexNowCalls = 0;
    api::testing::Script<void> indexNowScript;

    void indexNow() override {
        ++indexNowCalls;
        indexNowScript.next();
    }

    // No rename was cut short.
    std::optional<api::FfiRenameRecovery> finishInterruptedRenames() override {
        return std::nullopt;
    }
};

class FakeCoreEventQueue final : public api::FfiEventQueue {
public:
    FakeCoreEventQueue() : api::FfiEventQueue(NoHandle{}) {}

    api::testing::Script<std::vector<api::FfiEvent>> drainScript;

    std::vector<api::FfiEvent> drain() override { return drainScript.next(); }
};

// A recording runtime whose indexes are FakeCoreIndexes (kept in `indexes`,
// in opening order) and whose event queue is one FakeCoreEventQueue.
class FakeCoreRuntime final : public api::testing::RecordingFfiRuntime {
public:
    FakeCoreRuntime() {
        eventQueueScript.fallback = queue;
        onOpenWorkspaceIndexWith = [this](const std::string&, bool) {
            openIndexScript.next();
            indexes.push_back(std::make_shared<FakeCoreIndex>());
            return indexes.back();
        };
    }

    std::shared_ptr<FakeCoreEventQueue> queue = std::make_shared<FakeCoreEventQueue>();
    std::vector<std::shared_ptr<FakeCoreIndex>> indexes;
    // Failures of the next index openings.
    api::testing::Script<void> openIndexScript;
};

} // namespace quillet::app
