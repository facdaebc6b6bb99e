/*
 * Turns the failures of the engine, store, index and watcher, and escaped faults, into FfiError,
 * and serialises such an error into a call's status. The to_ffi overloads only translate and leave
 * the texts as they came. Ill-formed UTF-8 is replaced once, at the end, in report_error.
 */
#include "ffi/error.h"

#include "api/codec.h"
#include "ffi/buffer.h"
#include "util/utf8.h"

#include <variant>

namespace quillet::ffi {

using error::DocumentError;
using error::IndexError;
using error::StoreError;
using io::watcher::WatchError;

FfiError to_ffi(const DocumentError& e) {
    struct Convert {
        FfiError operator()(const DocumentError::Io& c) const {
            return FfiError::Io{c.error.text()};
        }
        FfiError operator()(const DocumentError::Encoding& c) const {
            return FfiError::Encoding{c.message};
        }
        FfiError operator()(const DocumentError::ReadOnly&) const { return FfiError::ReadOnly{}; }
        FfiError operator()(const DocumentError::NotAllowed& c) const {
            return FfiError::NotAllowed{c.what};
        }
        FfiError operator()(const DocumentError::OutOfBounds& c) const {
            return FfiError::OutOfBounds{.offset = c.offset, .len = c.length};
        }
        FfiError operator()(const DocumentError::Overlap& c) const {
            return FfiError::Overlap{.start = c.start, .end = c.end};
        }
    };
    // Convert has no catch-all overload, so a new case of DocumentError does not compile until it
    // is mapped here.
    return std::visit(Convert{}, e.value);
}

FfiError to_ffi(const StoreError& e) {
    if (e.is<StoreError::Io>()) {
        return FfiError::Io{e.text()};
    }
    if (e.is<StoreError::NotFound>()) {
        return FfiError::Storage{"not found: " + e.text()};
    }
    // Whatever is neither Io nor NotFound ends here, so a new store case is absorbed silently,
    // unlike in the overloads built on std::visit.
    return FfiError::Storage{e.text()};
}

FfiError to_ffi(const IndexError& e) {
    struct Convert {
        FfiError operator()(const IndexError::Io& c) const { return FfiError::Io{c.error.text()}; }
        // The carried text, without the "database error: " of the index's own display.
        FfiError operator()(const IndexError::Message& c) const {
            return FfiError::Storage{c.message};
        }
        FfiError operator()(const IndexError::Migration& c) const {
            return FfiError::Storage{c.message};
        }
    };
    return std::visit(Convert{}, e.value);
}

FfiError to_ffi(const WatchError& e) {
    struct Convert {
        FfiError operator()(const WatchError::Message& c) const {
            return FfiError::Storage{c.message};
        }
        FfiError operator()(const WatchError::Poisoned&) const {
            return FfiError::Internal{std::string(kWatchStateLockPoisoned)};
        }
        FfiError operator()(const WatchError::Io& c) const { return FfiError::Io{c.error.text()}; }
    };
    return std::visit(Convert{}, e.value);
}

// A null fault, or one of a type fault_text cannot read, gives kOperationFaultText.
FfiError panic_error(std::exception_ptr fault) {
    return FfiError::Panic{fault_text(fault, kOperationFaultText)};
}

namespace {

// `error` with every text well-formed UTF-8 (ill-formed parts as U+FFFD):
// texts from the file system or the caller may hold any bytes, and the
// interface's strings are UTF-8.
FfiError with_valid_texts(FfiError error) {
    // The fields are looked up by name at compile time: a case with neither passes unchanged, and
    // so would a text stored under another name.
    std::visit(
        [](auto& c) {
            if constexpr (requires { c.message; }) {
                c.message = util::to_utf8_lossy(c.message);
            }
            if constexpr (requires { c.path; }) {
                c.path = util::to_utf8_lossy(c.path);
            }
        },
        error.value);
    return error;
}

} // namespace

void report_error(CoreCallStatus* status, const FfiError& error) {
    if (status == nullptr) {
        return;
    }
    // Encoding and allocating may throw, so the status is written only after both: a fault here
    // leaves it as it was, for guard_call to report with code 2.
    api::Bytes bytes = api::encode(with_valid_texts(error));
    status->error_buf =
        make_buffer(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    status->code = QUILLET_CALL_ERROR;
}

} // namespace quillet::ffi
