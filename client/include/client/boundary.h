// The client's footing on the core's C boundary: the fatal stop, the
// once-per-process check that the linked core was built from the same
// interface definition, and the buffers the client obtains from the core and
// gives back to it. Every path that reaches a core entry point passes the
// check first.
#pragma once

#include "api/c_api.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillet::client {

// Ends the process at once with a report carrying `message`.
[[noreturn]] void fatal(std::string_view message) noexcept;

enum class CoreMatch { ok, contractVersionMismatch, checksumMismatch };

// Compares the linked core's contract version, then each operation's API
// checksum in kOperations order, stopping at the first difference. Computed
// afresh on every call; the client itself asks only through
// ensureCoreInitialized().
CoreMatch checkCoreMatches() noexcept;

// What the check finds, in the words of the fatal report; none when the core
// matches. A program asks before it first calls the core, to show the
// mismatch in its own way rather than stop on that first call.
std::optional<std::string> coreMismatch();

// Runs the check once per process (concurrent first callers wait for the one
// computation) and stops the process when the core does not match.
void ensureCoreInitialized() noexcept;

// A new core buffer holding a copy of `bytes` (zero bytes still ask the core).
// More than a signed 32-bit length can carry stops the process.
CoreBuffer bufferFromBytes(std::span<const std::uint8_t> bytes) noexcept;

// Gives a buffer back to the core. A buffer with a null data pointer holds no
// memory and is not handed over: the core would refuse one whose length is
// not 0.
void releaseBuffer(CoreBuffer buffer) noexcept;

// The bytes of a buffer, read in place; null data reads as no bytes.
std::span<const std::uint8_t> bufferBytes(const CoreBuffer& buffer) noexcept;

// Releases a buffer when the scope ends, whatever the outcome of decoding it.
class BufferRelease {
public:
    explicit BufferRelease(const CoreBuffer& buffer) : buffer_(buffer) {}
    BufferRelease(const BufferRelease&) = delete;
    BufferRelease& operator=(const BufferRelease&) = delete;
    ~BufferRelease() { releaseBuffer(buffer_); }

private:
    CoreBuffer buffer_;
};

// A proxy's handle operations. `clone` and `free` are the object's entry
// points; `object` names the class in the fatal report. Cloning handle 0
// stops the process (a proxy without a core object has nothing to hand
// over); releasing handle 0 does nothing.
using CloneEntryPoint = std::uint64_t (*)(std::uint64_t, CoreCallStatus*) noexcept;
using FreeEntryPoint = void (*)(std::uint64_t, CoreCallStatus*) noexcept;
std::uint64_t cloneHandle(std::uint64_t handle, CloneEntryPoint clone,
                          std::string_view object) noexcept;
void releaseHandle(std::uint64_t handle, FreeEntryPoint free, std::string_view object) noexcept;

} // namespace quillet::client
