// Calling the core library as the client does: buffers made and released
// through its buffer entry points, one status record per call.
#pragma once

#include "api/c_api.h"
#include "api/codec.h"
#include "api/types.h"
#include "ffi/handle.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillet::library_test {

// A buffer made by the core holding `bytes`, for the core to take over.
inline CoreBuffer bytes_buffer(std::string_view bytes) {
    CoreCallStatus status{};
    return quillet_core_buffer_from_bytes({static_cast<std::int32_t>(bytes.size()),
                                           reinterpret_cast<const std::uint8_t*>(bytes.data())},
                                          &status);
}

template <class T> CoreBuffer value_buffer(const T& value) {
    const api::Bytes bytes = api::encode(value);
    return bytes_buffer(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The bytes of a buffer the core handed out, which is released.
inline std::string take_bytes(CoreBuffer buffer) {
    std::string bytes;
    if (buffer.data != nullptr && buffer.len > 0) {
        bytes.assign(reinterpret_cast<const char*>(buffer.data), buffer.len);
    }
    CoreCallStatus status{};
    quillet_core_buffer_free(buffer, &status);
    return bytes;
}

template <class T> T take_value(CoreBuffer buffer) {
    const std::string bytes = take_bytes(buffer);
    return api::decode<T, api::ClientLenient>(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The status record of one call, its error buffer released with it.
struct Status : CoreCallStatus {
    Status() : CoreCallStatus{QUILLET_CALL_SUCCESS, CoreBuffer{}} {}
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
    ~Status() { take_bytes(error_buf); }

    // The message of a code 2.
    std::string text() { return take_bytes(std::exchange(error_buf, CoreBuffer{})); }
    // The error of a code 1.
    api::FfiError error() {
        return take_value<api::FfiError>(std::exchange(error_buf, CoreBuffer{}));
    }
};

// Every API object derives from ApiObject alone, so its handle is also the
// address of its ApiObject part.
inline std::uint64_t ref_count(std::uint64_t handle) {
    return reinterpret_cast<const ffi::ApiObject*>(static_cast<std::uintptr_t>(handle))
        ->ref_count();
}

} // namespace quillet::library_test
