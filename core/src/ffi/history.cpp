/*
 * Bridges the interface to a snapshot history. Both ways of opening run under catch_panic;
 * open_default only finds the root folder and then goes through open. The operations run one call
 * on history_ through engine_call, some with a second function that reshapes a successful result.
 */
#include "ffi/history.h"

#include "ffi/convert.h"
#include "paths/paths.h"

namespace quillet::ffi {

ApiResult<Ref<FfiHistory>> FfiHistory::open(Ref<FfiStore> store, std::string root) {
    return catch_panic([&]() -> ApiResult<Ref<FfiHistory>> {
        return Ref<FfiHistory>::adopt(new FfiHistory(
            history::snapshots::History(std::move(root), store->store().pool(), kPolicy)));
    });
}

ApiResult<Ref<FfiHistory>> FfiHistory::open_default(Ref<FfiStore> store) {
    return catch_panic([&]() -> ApiResult<Ref<FfiHistory>> {
        auto root = paths::history_root();
        if (!root) {
            return std::unexpected(FfiError::Storage{"no home directory for history"});
        }
        return open(std::move(store), *root);
    });
}

ApiResult<bool> FfiHistory::delete_(std::int64_t id) const {
    return engine_call([&] { return history_.delete_snapshot(id); });
}

ApiResult<std::uint64_t> FfiHistory::delete_for_path(std::string path) const {
    return engine_call([&] { return history_.delete_for_path(path); });
}

ApiResult<std::uint64_t> FfiHistory::prune() const {
    // The report is cut down to its freed_bytes; nothing else in it reaches the caller.
    return engine_call(
        [&] { return history_.prune(); },
        [](const history::snapshots::PruneReport& report) { return report.freed_bytes; });
}

ApiResult<api::Bytes> FfiHistory::read(std::int64_t id) const {
    // The bytes are copied one for one, with no UTF-8 check at this point.
    return engine_call(
        [&] { return history_.read(id); },
        [](const std::string& text) { return api::Bytes(text.begin(), text.end()); });
}

std::string FfiHistory::root() const {
    return path_text(history_.root());
}

ApiResult<std::optional<api::FfiSnapshotInfo>>
FfiHistory::snapshot(std::string path, api::FfiSnapshotReason reason, std::string text) const {
    // Only the text goes through valid_text; the path is passed on as received. transform leaves
    // an empty optional empty, so a snapshot that was not taken is a success without a value, not
    // an error.
    return engine_call(
        [&] { return history_.snapshot(path, from_api(reason), valid_text(std::move(text))); },
        [](std::optional<history::snapshots::Snapshot> taken) { return taken.transform(as_api); });
}

ApiResult<std::vector<api::FfiSnapshotInfo>> FfiHistory::snapshots(std::string path) const {
    return engine_call([&] { return history_.list(path); }, as_api);
}

ApiResult<std::uint64_t> FfiHistory::total_bytes() const {
    return engine_call([&] { return history_.total_bytes(); });
}

} // namespace quillet::ffi
