/*
 * Runs the workspace indexer over the given paths while holding the index's write gate, and hands
 * a failed run's error back to the caller.
 */
#include "index/index.h"
#include "index/refactor/apply.h"
#include "index/workspace/pipeline.h"
#include "index/workspace/write_gate.h"

namespace quillet::index::refactor {

std::expected<void, IndexError> reindex_paths(const runtime::Handle& runtime,
                                              const std::shared_ptr<Index>& index,
                                              const std::vector<std::filesystem::path>& paths) {
    // Taken before the run is set up and kept in a local, so it covers index_paths to its end.
    auto gate = workspace::WriteGate::for_index(*index)->acquire();
    workspace::RunContext context;
    context.runtime = runtime;
    context.index = index;
    context.token = runtime::CancellationToken{};
    auto report = workspace::index_paths(context, paths);
    if (!report) {
        return std::unexpected(report.error());
    }
    return {};
}

} // namespace quillet::index::refactor
