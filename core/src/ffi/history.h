// FfiHistory: local history snapshots of files for the interface, kept in the
// database of an FfiStore. It holds its own share of that store's connection
// pool, so it stays usable after every handle of the store is gone. The
// retention policy is fixed (kPolicy).
#pragma once

#include "api/types.h"
#include "ffi/error.h"
#include "ffi/handle.h"
#include "ffi/store.h"
#include "history/snapshots.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet::ffi {

class FfiHistory final : public ApiObject {
public:
    // At most 50 snapshots a file and 500 MiB in all, "save" snapshots of a
    // file at least 300 s apart, kept 30 days, compressed after 7.
    static constexpr history::snapshots::Limits kPolicy{
        .max_per_file = 50,
        .max_total_bytes = 524'288'000,
        .min_save_interval = std::chrono::seconds(300),
        .max_age = std::chrono::seconds(2'592'000),
        .compress_after = std::chrono::seconds(604'800),
    };

    // Never fails; nothing is checked or created at `root`.
    static ApiResult<Ref<FfiHistory>> open(Ref<FfiStore> store, std::string root);
    // The "history" folder of the support folder; Storage "no home directory
    // for history" without a home folder.
    static ApiResult<Ref<FfiHistory>> open_default(Ref<FfiStore> store);

    ApiResult<bool> delete_(std::int64_t id) const;
    ApiResult<std::uint64_t> delete_for_path(std::string path) const;
    // Runs the retention policy; the bytes it freed.
    ApiResult<std::uint64_t> prune() const;
    ApiResult<api::Bytes> read(std::int64_t id) const;
    // The root folder, ill-formed UTF-8 as U+FFFD.
    std::string root() const;
    // Absent when a "save" snapshot came too soon after the file's newest one.
    ApiResult<std::optional<api::FfiSnapshotInfo>>
    snapshot(std::string path, api::FfiSnapshotReason reason, std::string text) const;
    ApiResult<std::vector<api::FfiSnapshotInfo>> snapshots(std::string path) const;
    ApiResult<std::uint64_t> total_bytes() const;

private:
    explicit FfiHistory(history::snapshots::History history) : history_(std::move(history)) {}

    history::snapshots::History history_;
};

} // namespace quillet::ffi
