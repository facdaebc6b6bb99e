// Unwrapping the API layer's results in tests: a failure where success was
// expected (or the reverse) fails the test with the error's description.
#pragma once

#include "ffi/error.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace quillet::ffi::testing {

template <class T> T ok(ApiResult<T> result) {
    if (!result) {
        ADD_FAILURE() << "unexpected failure: " << result.error().what();
        throw std::runtime_error("unexpected failure");
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*result);
    }
}

template <class T> api::FfiError failure(ApiResult<T> result) {
    if (result) {
        ADD_FAILURE() << "unexpected success";
        return api::FfiError::Internal{"unexpected success"};
    }
    return std::move(result.error());
}

} // namespace quillet::ffi::testing
