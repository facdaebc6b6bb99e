#include "ffi/recovery.h"

#include "ffi/convert.h"
#include "paths/paths.h"

namespace quillet::ffi {

ApiResult<Ref<FfiRecovery>> FfiRecovery::open(std::string root) {
    return catch_panic([&]() -> ApiResult<Ref<FfiRecovery>> {
        return Ref<FfiRecovery>::adopt(
            new FfiRecovery(history::recovery::Recovery(std::move(root))));
    });
}

ApiResult<Ref<FfiRecovery>> FfiRecovery::open_default() {
    return catch_panic([]() -> ApiResult<Ref<FfiRecovery>> {
        auto root = paths::recovery_dir();
        if (!root) {
            return std::unexpected(FfiError::Storage{"no home directory for recovery buffers"});
        }
        return open(*root);
    });
}

ApiResult<std::uint64_t> FfiRecovery::clear() const {
    return engine_call([&] { return recovery_.clear(); });
}

ApiResult<std::uint64_t> FfiRecovery::count() const {
    return engine_call([&] { return recovery_.count(); });
}

ApiResult<bool> FfiRecovery::discard(std::string id) const {
    return engine_call([&] { return recovery_.discard(id); });
}

ApiResult<std::vector<api::FfiRecoveryBuffer>> FfiRecovery::list() const {
    return engine_call([&] { return recovery_.list(); }, as_api);
}

ApiResult<std::string> FfiRecovery::load(std::string id) const {
    return engine_call([&] { return recovery_.load(id); });
}

std::string FfiRecovery::root() const {
    return path_text(recovery_.root());
}

ApiResult<api::FfiRecoveryBuffer> FfiRecovery::save(std::string id, std::string text) const {
    return engine_call([&] { return recovery_.save(id, valid_text(std::move(text))); }, as_api);
}

ApiResult<api::FfiRecoveryBuffer> FfiRecovery::save_document(std::string id, std::string head,
                                                             Ref<FfiDocument> document) const {
    // Copied under the document's lock, written after it is let go. One
    // block rather than a copy of the rope: a long note's block is mapped
    // on its own and goes back to the system at once, where the rope's
    // thousands of leaves would stay in the heap once freed.
    ApiResult<std::string> text = document->text();
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    head = valid_text(std::move(head));
    const std::string_view pieces[]{head, *text};
    return engine_call([&] { return recovery_.save(id, pieces); }, as_api);
}

} // namespace quillet::ffi
