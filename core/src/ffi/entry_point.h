// The steps every exported entry point takes around its operation, used by
// the definitions generated from the interface definition: the arguments are
// taken over at the start (the receiver's handle first), decoded in declared
// order with failures that name the argument, the operation is called, and
// its result is lowered to the C form or its FfiError reported with code 1.
// The whole call runs under guard_call, which reports any fault with code 2.
#pragma once

#include "api/codec.h"
#include "ffi/abi.h"
#include "ffi/buffer.h"
#include "ffi/error.h"
#include "ffi/handle.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace quillet::ffi::entry {

// An argument that cannot be decoded. Its text, "Failed to convert arg
// '<name>':\n<reason>", reaches the caller with code 2 through the guard.
class ArgumentFailure : public std::runtime_error {
public:
    ArgumentFailure(std::string_view name, std::string_view reason);
};

// Takes over every argument buffer of a call at once, so that each one is
// released however the call ends, before or after its turn to be decoded.
// A malformed buffer is a fault, raised once the well-formed ones are owned.
template <class... Buffers>
std::array<OwnedBuffer, sizeof...(Buffers)> take_buffers(Buffers... buffers) {
    std::array<OwnedBuffer, sizeof...(Buffers)> owned;
    std::exception_ptr fault;
    std::size_t i = 0;
    for (CoreBuffer buffer : {buffers...}) {
        try {
            owned[i] = OwnedBuffer::adopt(buffer);
        } catch (...) {
            if (!fault) {
                fault = std::current_exception();
            }
        }
        ++i;
    }
    if (fault) {
        std::rethrow_exception(fault);
    }
    return owned;
}

// --- decoding arguments ------------------------------------------------------

// A boolean crosses as one byte that must be 0 or 1.
bool lift_bool(std::int8_t byte, std::string_view name);

// A text argument is its buffer's bytes, taken as they are.
std::string lift_text(const OwnedBuffer& buffer);

// Any other value, serialised; the buffer must hold exactly one.
template <class T> T lift_value(const OwnedBuffer& buffer, std::string_view name) {
    const std::string_view bytes = buffer.bytes();
    try {
        return api::decode<T, api::CoreStrict>(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    } catch (const api::DecodeFailure& failure) {
        throw ArgumentFailure(name, failure.text());
    }
}

// A path argument: its text, refused when it holds a NUL, which every system
// call would take for the end of the path and so reach another file. The
// failure names the path with each NUL shown as "\0".
std::string lift_path(const OwnedBuffer& buffer, std::string_view name);
void refuse_nul(std::string_view path, std::string_view name);

// A serialised value of paths (a sequence or an optional), each refused as above.
template <class T> T lift_paths(const OwnedBuffer& buffer, std::string_view name) {
    T paths = lift_value<T>(buffer, name);
    if constexpr (requires { paths.has_value(); }) {
        if (paths) {
            refuse_nul(*paths, name);
        }
    } else {
        for (const std::string& path : paths) {
            refuse_nul(path, name);
        }
    }
    return paths;
}

// --- lowering results ----------------------------------------------------------

inline constexpr auto as_integer = [](auto value) { return value; };
inline constexpr auto as_bool = [](bool value) -> std::int8_t { return value ? 1 : 0; };
inline constexpr auto as_handle = [](auto ref) { return into_handle(std::move(ref)); };
inline constexpr auto as_text = [](const std::string& text) { return make_buffer(text); };
inline constexpr auto as_value = [](const auto& value) {
    const api::Bytes bytes = api::encode(value);
    return make_buffer(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
};

// The outcome of an operation that can fail: its value lowered by `lower`,
// or its error written to `status` with code 1 and the default result.
template <class T, class Lower>
auto finish(CoreCallStatus* status, ApiResult<T> result, Lower&& lower) {
    using Lowered = std::invoke_result_t<Lower&, T&&>;
    if (!result) {
        report_error(status, result.error());
        return Lowered{};
    }
    return lower(std::move(*result));
}

// The same for an operation with no result.
void finish(CoreCallStatus* status, ApiResult<void> result);

} // namespace quillet::ffi::entry
