// FfiError, the one failure the API hands out: the conversions of the core's
// failures into it, the Panic that a fault inside an operation becomes, the
// Internal error of a poisoned lock, and the code-1 report of a failed call.
#pragma once

#include "api/types.h"
#include "error/document_error.h"
#include "error/index_error.h"
#include "error/store_error.h"
#include "ffi/abi.h"
#include "ffi/fault.h"
#include "io/watcher/change.h"
#include "util/poison_mutex.h"

#include <expected>
#include <string_view>
#include <type_traits>
#include <utility>

namespace quillet::ffi {

using api::FfiError;
template <class T> using ApiResult = std::expected<T, FfiError>;

// Io for the I/O cases (with the error's text); a document failure keeps its
// case; every other store, index or watcher failure is Storage with its
// text, a store's NotFound prefixed with "not found: ", except the watch
// state's poisoned lock, which is Internal.
FfiError to_ffi(const error::DocumentError& e);
FfiError to_ffi(const error::StoreError& e);
FfiError to_ffi(const error::IndexError& e);
FfiError to_ffi(const io::watcher::WatchError& e);

// An engine result with its failure converted by the overloads above.
template <class T, class E> ApiResult<T> to_ffi(std::expected<T, E> result) {
    if (!result) {
        return std::unexpected(to_ffi(result.error()));
    }
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*result);
    }
}

// The same with the value converted by `convert`.
template <class T, class E, class Convert>
auto to_ffi(std::expected<T, E> result, Convert&& convert)
    -> ApiResult<std::invoke_result_t<Convert&, T&&>> {
    if (!result) {
        return std::unexpected(to_ffi(result.error()));
    }
    return convert(std::move(*result));
}

// The texts of Internal for the API layer's poisoned locks.
inline constexpr std::string_view kDocumentLockPoisoned = "document lock poisoned";
inline constexpr std::string_view kEventQueueLockPoisoned = "event queue lock poisoned";
inline constexpr std::string_view kWatcherLockPoisoned = "watcher lock poisoned";
inline constexpr std::string_view kIndexRegistryLockPoisoned = "index registry lock poisoned";
inline constexpr std::string_view kRuntimeLockPoisoned = "runtime lock poisoned";
inline constexpr std::string_view kWatchStateLockPoisoned = "watch state lock poisoned";

// Panic with the fault's text, or "unknown panic".
FfiError panic_error(std::exception_ptr fault);

// Runs the body of an operation that can fail (it returns an ApiResult). A
// fault that escapes it becomes Panic; the body's locals are gone by then and
// any lock it held is poisoned.
template <class Body, class Result = std::invoke_result_t<Body&>> Result catch_panic(Body&& body) {
    try {
        return body();
    } catch (...) {
        return Result(std::unexpect, panic_error(std::current_exception()));
    }
}

// Runs an engine call that returns std::expected<T, E>: its failure converted
// by to_ffi, its value by `convert` when given, a fault as Panic.
template <class Body, class... Convert> auto engine_call(Body&& body, Convert&&... convert) {
    return catch_panic([&] { return to_ffi(body(), convert...); });
}

namespace detail {
template <class R> struct AsApiResult { using type = ApiResult<R>; };
template <class R> struct AsApiResult<ApiResult<R>> { using type = ApiResult<R>; };
} // namespace detail

// Runs `work` on the locked value; a poisoned lock fails with Internal and
// `poisoned_text`. `work` may return a plain value, nothing, or an ApiResult.
template <class T, class Work,
          class Result = typename detail::AsApiResult<std::invoke_result_t<Work&, T&>>::type>
Result locked_or_fail(util::PoisonMutex<T>& mutex, std::string_view poisoned_text, Work&& work) {
    auto guard = mutex.lock();
    if (!guard) {
        return Result(std::unexpect, FfiError::Internal{std::string(poisoned_text)});
    }
    if constexpr (std::is_void_v<std::invoke_result_t<Work&, T&>>) {
        work(**guard);
        return Result();
    } else {
        return Result(work(**guard));
    }
}

// Writes code 1 with the serialised error into `status`.
void report_error(CoreCallStatus* status, const FfiError& error);

} // namespace quillet::ffi
