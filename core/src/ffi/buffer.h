// CoreBuffer on the core's side: making, reading and releasing the byte
// buffers that cross the boundary. A null data pointer with length 0 is the
// empty buffer everywhere; it is never handed to memcpy or a string.
#pragma once

#include "ffi/abi.h"

#include <string_view>

namespace quillet::ffi {

// A new buffer holding a copy of `bytes`; no bytes give the empty buffer {0, 0, null}.
CoreBuffer make_buffer(std::string_view bytes);

// The bytes of `buffer`, read in place.
std::string_view buffer_bytes(const CoreBuffer& buffer) noexcept;

// One buffer the core owns, released when the owner goes. Arguments are
// adopted at the start of a call; results leave through `release()`.
class OwnedBuffer {
public:
    OwnedBuffer() = default;
    // Takes `buffer` over. A malformed buffer (len beyond capacity, null data
    // with a size) is a fault and is left alone, since it cannot be freed safely.
    static OwnedBuffer adopt(CoreBuffer buffer);

    OwnedBuffer(OwnedBuffer&& other) noexcept;
    OwnedBuffer& operator=(OwnedBuffer&& other) noexcept;
    OwnedBuffer(const OwnedBuffer&) = delete;
    OwnedBuffer& operator=(const OwnedBuffer&) = delete;
    ~OwnedBuffer();

    std::string_view bytes() const noexcept { return buffer_bytes(buffer_); }
    // Hands the buffer on (to the caller of an entry point); this owner ends empty.
    CoreBuffer release() noexcept;

private:
    explicit OwnedBuffer(CoreBuffer buffer) : buffer_(buffer) {}
    CoreBuffer buffer_{};
};

} // namespace quillet::ffi
