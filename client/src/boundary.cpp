/*
 * Compares the linked core with the client's own tables and moves buffers and handles across the C
 * boundary. The helpers that make, free or clone something share one pattern: run
 * ensureCoreInitialized(), pass a zeroed status record to the entry point, and end the process
 * through fatal() on a non-zero code. checkCoreMatches() calls the version and checksum entry
 * points directly, since it is what ensureCoreInitialized() itself runs. The verdict of that first
 * run is kept in a static for the life of the process.
 */
#include "client/boundary.h"

#include "api/checksums.h"
#include "client/checksum_entry_points.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace quillet::client {

namespace {

constexpr std::string_view kRebuild = "clean the project and build it again";

// The enum does not carry which operation differed, so the checksum loop runs again to find the
// first one. "an operation" stays in the text only if this second pass finds no difference.
std::string mismatchMessage(CoreMatch match) {
    if (match == CoreMatch::contractVersionMismatch) {
        return "the core library's contract version differs from the client's (" +
               std::to_string(quillet_core_contract_version()) + ", expected " +
               std::to_string(api::kContractVersion) + "); " + std::string(kRebuild);
    }
    std::string_view symbol = "an operation";
    for (std::size_t i = 0; i < api::kOperations.size(); ++i) {
        if (kChecksumEntryPoints[i]() != api::kOperations[i].checksum) {
            symbol = api::kOperations[i].symbol;
            break;
        }
    }
    return "the core library's API checksum of " + std::string(symbol) +
           " differs from the client's; " + std::string(kRebuild);
}

} // namespace

void fatal(std::string_view message) noexcept {
    // The view need not end in a NUL, so its length is passed as the precision.
    std::fprintf(stderr, "Quillet core client: fatal error: %.*s\n",
                 static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

CoreMatch checkCoreMatches() noexcept {
    if (quillet_core_contract_version() != api::kContractVersion) {
        return CoreMatch::contractVersionMismatch;
    }
    for (std::size_t i = 0; i < api::kOperations.size(); ++i) {
        // One index reads both tables, so kChecksumEntryPoints must list its functions in the
        // order of kOperations.
        if (kChecksumEntryPoints[i]() != api::kOperations[i].checksum) {
            return CoreMatch::checksumMismatch;
        }
    }
    return CoreMatch::ok;
}

std::optional<std::string> coreMismatch() {
    const CoreMatch match = checkCoreMatches();
    if (match == CoreMatch::ok) {
        return std::nullopt;
    }
    return mismatchMessage(match);
}

void ensureCoreInitialized() noexcept {
    // A function-local static: computed once, concurrent first callers wait.
    static const CoreMatch match = checkCoreMatches();
    if (match != CoreMatch::ok) [[unlikely]] {
        fatal(mismatchMessage(match));
    }
}

CoreBuffer bufferFromBytes(std::span<const std::uint8_t> bytes) noexcept {
    ensureCoreInitialized();
    // The length travels as a signed 32-bit number: 2147483647 bytes still pass, one more would
    // not survive the cast below.
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
        fatal("an argument of " + std::to_string(bytes.size()) +
              " bytes is larger than one core buffer can carry");
    }
    CoreCallStatus status{};
    CoreBuffer buffer = quillet_core_buffer_from_bytes(
        ForeignBytes{static_cast<std::int32_t>(bytes.size()), bytes.data()}, &status);
    if (status.code != 0) {
        fatal("the core could not make a buffer");
    }
    return buffer;
}

void releaseBuffer(CoreBuffer buffer) noexcept {
    // Returns before the check, so dropping a null buffer makes no call into the core.
    if (buffer.data == nullptr) {
        return;
    }
    ensureCoreInitialized();
    CoreCallStatus status{};
    quillet_core_buffer_free(buffer, &status);
    if (status.code != 0) {
        fatal("the core could not release a buffer");
    }
}

std::span<const std::uint8_t> bufferBytes(const CoreBuffer& buffer) noexcept {
    if (buffer.data == nullptr) {
        return {};
    }
    return {buffer.data, static_cast<std::size_t>(buffer.len)};
}

std::uint64_t cloneHandle(std::uint64_t handle, CloneEntryPoint clone,
                          std::string_view object) noexcept {
    ensureCoreInitialized();
    if (handle == 0) {
        fatal(std::string(object) + " without a core object was used for a call");
    }
    CoreCallStatus status{};
    std::uint64_t clone_handle = clone(handle, &status);
    if (status.code != 0) {
        fatal("the core could not clone a handle of " + std::string(object));
    }
    return clone_handle;
}

void releaseHandle(std::uint64_t handle, FreeEntryPoint free, std::string_view object) noexcept {
    // Returns before the check, so a proxy without a core object can be destroyed without calling
    // the core.
    if (handle == 0) {
        return;
    }
    ensureCoreInitialized();
    CoreCallStatus status{};
    free(handle, &status);
    if (status.code != 0) {
        fatal("the core could not release a handle of " + std::string(object));
    }
}

} // namespace quillet::client
