// FfiRecovery: recovery buffers, unsaved text kept by id in one folder, for
// the interface. Each operation calls one operation of
// history::recovery::Recovery and converts its result and failure.
#pragma once

#include "api/types.h"
#include "ffi/document.h"
#include "ffi/error.h"
#include "ffi/handle.h"
#include "history/recovery.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillet::ffi {

class FfiRecovery final : public ApiObject {
public:
    // Never fails; nothing is created until a buffer is saved.
    static ApiResult<Ref<FfiRecovery>> open(std::string root);
    // The "recovery" folder of the support folder; Storage "no home
    // directory for recovery buffers" without a home folder.
    static ApiResult<Ref<FfiRecovery>> open_default();

    ApiResult<std::uint64_t> clear() const;
    ApiResult<std::uint64_t> count() const;
    ApiResult<bool> discard(std::string id) const;
    ApiResult<std::vector<api::FfiRecoveryBuffer>> list() const;
    ApiResult<std::string> load(std::string id) const;
    // The folder, ill-formed UTF-8 as U+FFFD.
    std::string root() const;
    ApiResult<api::FfiRecoveryBuffer> save(std::string id, std::string text) const;
    // Keeps `head` followed by the document's text, written from the core's
    // own copy of it: a long note's text never crosses the interface. Once
    // written whole, the buffer is kept up to date by appending the
    // document's edits to its journal (history::recovery), until the
    // journal grows past a sixteenth of the text or the id or head change.
    ApiResult<api::FfiRecoveryBuffer> save_document(std::string id, std::string head,
                                                    Ref<FfiDocument> document) const;

    static constexpr std::uint64_t kJournalLeastBytes = 256u << 10;

private:
    explicit FfiRecovery(history::recovery::Recovery recovery) : recovery_(std::move(recovery)) {}

    history::recovery::Recovery recovery_;
};

} // namespace quillet::ffi
