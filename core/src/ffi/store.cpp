/*
 * Opens the database through one shared step and then passes each call to the store the object
 * owns. Opening runs under catch_panic, later operations under engine_call; path() can report no
 * failure and uses neither. Session keys and values are put through valid_text on their way in,
 * while other strings are not.
 */
#include "ffi/store.h"

#include "ffi/convert.h"

namespace quillet::ffi {

// Both ways of opening end here: a failure is converted and no object is made, so an existing
// FfiStore holds a store that did open.
ApiResult<Ref<FfiStore>> FfiStore::wrap(store::StoreResult<store::Store> opened) {
    if (!opened) {
        return std::unexpected(to_ffi(opened.error()));
    }
    return Ref<FfiStore>::adopt(new FfiStore(std::move(*opened)));
}

ApiResult<Ref<FfiStore>> FfiStore::open(std::string path) {
    return catch_panic([&] { return wrap(store::Store::open(path)); });
}

ApiResult<Ref<FfiStore>> FfiStore::open_default() {
    return catch_panic([] { return wrap(store::Store::open_default()); });
}

ApiResult<void> FfiStore::add_recent(std::string path) const {
    return engine_call([&] { return store_.add_recent(path); });
}

ApiResult<void> FfiStore::add_workspace(std::string path, std::optional<std::string> index_path,
                                        bool portable) const {
    return engine_call([&] {
        std::optional<std::filesystem::path> index;
        // Only an absent value leaves the index path unset; an empty string is still a value and
        // reaches the store as an empty path.
        if (index_path) {
            index.emplace(std::move(*index_path));
        }
        return store_.add_workspace(path, index, portable);
    });
}

ApiResult<void> FfiStore::clear_recents() const {
    return engine_call([&] { return store_.clear_recents(); });
}

std::string FfiStore::path() const {
    return path_text(store_.db_path());
}

ApiResult<std::vector<std::string>> FfiStore::recents(std::uint32_t limit) const {
    return engine_call([&] { return store_.recents(limit); });
}

ApiResult<void> FfiStore::remove_recent(std::string path) const {
    return engine_call([&] { return store_.remove_recent(path); });
}

ApiResult<void> FfiStore::remove_workspace(std::string path) const {
    return engine_call([&] { return store_.remove_workspace(path); });
}

ApiResult<std::optional<std::string>> FfiStore::session_get(std::string key) const {
    // Get, put and remove all treat the key alike, so a key that valid_text alters is still found
    // under its altered form.
    return engine_call([&] { return store_.session_get(valid_text(std::move(key))); });
}

ApiResult<void> FfiStore::session_put(std::string key, std::string value) const {
    return engine_call([&] {
        return store_.session_put(valid_text(std::move(key)), valid_text(std::move(value)));
    });
}

ApiResult<void> FfiStore::session_remove(std::string key) const {
    return engine_call([&] { return store_.session_remove(valid_text(std::move(key))); });
}

ApiResult<std::vector<api::FfiWorkspaceRecord>> FfiStore::workspaces() const {
    return engine_call([&] { return store_.workspaces(); }, as_api);
}

} // namespace quillet::ffi
