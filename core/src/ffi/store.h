// FfiStore: the app-wide store (session values, recent files, known
// workspaces) for the interface. Each operation calls one operation of
// store::Store and converts its result and failure; a fault becomes Panic.
#pragma once

#include "api/types.h"
#include "ffi/error.h"
#include "ffi/handle.h"
#include "store/store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet::ffi {

class FfiStore final : public ApiObject {
public:
    static ApiResult<Ref<FfiStore>> open(std::string path);
    // global.db in the support folder; Storage "no home directory for
    // global.db" without a home folder.
    static ApiResult<Ref<FfiStore>> open_default();

    ApiResult<void> add_recent(std::string path) const;
    ApiResult<void> add_workspace(std::string path, std::optional<std::string> index_path,
                                  bool portable) const;
    ApiResult<void> clear_recents() const;
    // The database file's path, ill-formed UTF-8 as U+FFFD.
    std::string path() const;
    ApiResult<std::vector<std::string>> recents(std::uint32_t limit) const;
    ApiResult<void> remove_recent(std::string path) const;
    ApiResult<void> remove_workspace(std::string path) const;
    ApiResult<std::optional<std::string>> session_get(std::string key) const;
    ApiResult<void> session_put(std::string key, std::string value) const;
    ApiResult<void> session_remove(std::string key) const;
    ApiResult<std::vector<api::FfiWorkspaceRecord>> workspaces() const;

    // The open store; local history takes its own share of the pool.
    const store::Store& store() const { return store_; }

private:
    explicit FfiStore(store::Store store) : store_(std::move(store)) {}
    static ApiResult<Ref<FfiStore>> wrap(store::StoreResult<store::Store> opened);

    store::Store store_;
};

} // namespace quillet::ffi
