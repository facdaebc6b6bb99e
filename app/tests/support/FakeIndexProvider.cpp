/*
 * Gives each opened folder a recording index, kept by root so the test can reach the same object
 * the returned handle wraps.
 */
#include "FakeIndexProvider.h"

namespace quillet::app {

std::shared_ptr<WorkspaceIndexHandle> FakeIndexProvider::openIndex(const QString& root) {
    openCalls << root;
    if (openFailure) {
        throw *openFailure;
    }
    auto index = std::make_shared<api::testing::RecordingFfiWorkspaceIndex>();
    if (prepareIndex) {
        prepareIndex(*index, root);
    }
    indexes.insert(root, index);
    return std::make_shared<LiveWorkspaceIndex>(index);
}

void FakeIndexProvider::closeIndex(const QString& root) {
    // The index stays in the map, so its calls remain readable after closing.
    closeCalls << root;
}

std::vector<api::FfiEvent> FakeIndexProvider::drainEvents() {
    ++drainCalls;
    return drainScript.next();
}

} // namespace quillet::app
