/*
 * Passes byte buffers over the C boundary with one owner at a time. make_buffer allocates with
 * malloc, free_bytes releases with free, and OwnedBuffer holds a buffer in between, emptying its
 * source whenever it hands one on. The entry points that can throw do their work inside
 * guard_call.
 */
#include "ffi/buffer.h"

#include "ffi/fault.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace quillet::ffi {

namespace {

void free_bytes(CoreBuffer& buffer) noexcept {
    // Only buffers with an allocation behind them; an empty buffer owns nothing.
    if (buffer.data != nullptr && buffer.capacity > 0) {
        std::free(buffer.data);
    }
    buffer = CoreBuffer{};
}

} // namespace

CoreBuffer make_buffer(std::string_view bytes) {
    // No allocation for empty input: malloc(0) may return a real pointer, which free_bytes would
    // skip because the capacity is 0.
    if (bytes.empty()) {
        return CoreBuffer{};
    }
    auto* data = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
    if (data == nullptr) {
        throw std::bad_alloc();
    }
    std::memcpy(data, bytes.data(), bytes.size());
    return CoreBuffer{bytes.size(), bytes.size(), data};
}

std::string_view buffer_bytes(const CoreBuffer& buffer) noexcept {
    if (buffer.data == nullptr || buffer.len == 0) {
        return {};
    }
    return {reinterpret_cast<const char*>(buffer.data), static_cast<std::size_t>(buffer.len)};
}

OwnedBuffer OwnedBuffer::adopt(CoreBuffer buffer) {
    if (buffer.len > buffer.capacity) {
        throw Fault("buffer length " + std::to_string(buffer.len) + " exceeds its capacity " +
                    std::to_string(buffer.capacity));
    }
    // The check above has already ruled out a length beyond the capacity, so a capacity of 0
    // implies a length of 0.
    if (buffer.data == nullptr && buffer.capacity != 0) {
        throw Fault("null buffer had non-zero capacity or length");
    }
    return OwnedBuffer(buffer);
}

OwnedBuffer::OwnedBuffer(OwnedBuffer&& other) noexcept
    : buffer_(std::exchange(other.buffer_, CoreBuffer{})) {}

OwnedBuffer& OwnedBuffer::operator=(OwnedBuffer&& other) noexcept {
    // Assigning an object to itself would otherwise free its own bytes.
    if (this != &other) {
        free_bytes(buffer_);
        buffer_ = std::exchange(other.buffer_, CoreBuffer{});
    }
    return *this;
}

OwnedBuffer::~OwnedBuffer() {
    free_bytes(buffer_);
}

CoreBuffer OwnedBuffer::release() noexcept {
    return std::exchange(buffer_, CoreBuffer{});
}

} // namespace quillet::ffi

extern "C" {

CoreBuffer quillet_core_buffer_from_bytes(ForeignBytes bytes, CoreCallStatus* status) noexcept {
    using namespace quillet::ffi;
    return guard_call(status, [&] {
        // Must precede the cast to size_t, which would turn -1 into a huge length.
        if (bytes.len < 0) {
            throw Fault("bytes length negative or overflowed: " + std::to_string(bytes.len));
        }
        if (bytes.data == nullptr) {
            if (bytes.len != 0) {
                throw Fault("null ForeignBytes had non-zero length");
            }
            return CoreBuffer{};
        }
        return make_buffer(std::string_view(reinterpret_cast<const char*>(bytes.data),
                                            static_cast<std::size_t>(bytes.len)));
    });
}

void quillet_core_buffer_free(CoreBuffer buffer, CoreCallStatus* status) noexcept {
    using namespace quillet::ffi;
    // The temporary owner is destroyed at the end of the statement, which frees the bytes. A
    // buffer that adopt rejects is not freed.
    guard_call(status, [&] { OwnedBuffer::adopt(buffer); });
}

uint32_t quillet_core_contract_version(void) noexcept {
    return QUILLET_CONTRACT_VERSION;
}

} // extern "C"
