// The one call sequence behind every proxy method, named constructor and free
// function: run the load-time check, give the entry point a fresh status
// record (the call itself clones the receiver and lowers the arguments, in
// declaration order), then turn the status into a result, a thrown error or a
// fatal stop. Results and errors are lifted from their buffers in place, and
// every buffer the core hands back is released, also when it fails to decode.
#pragma once

#include "api/codec.h"
#include "api/internal_error.h"
#include "api/types.h"
#include "client/boundary.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace quillet::client {

// How an operation's status record is read.
enum class ErrorPolicy {
    // Code 1 carries an FfiError, which is lifted and thrown.
    liftsFfiError,
    // The operation cannot fail: code 1 is unexpectedCallError.
    none,
};

// Examines a status record after its call: returns on code 0; otherwise
// releases the error buffer and throws FfiError (code 1 with liftsFfiError)
// or FfiInternalError (corePanic, unexpectedCallError,
// unexpectedCallStatusCode), or stops the process (code 3).
void checkStatus(CoreCallStatus& status, ErrorPolicy policy);

// The message of a code 2: the buffer's text with invalid UTF-8 repaired, a
// fixed text when it is empty, the empty text when its data is null. Releases
// the buffer.
std::string panicMessage(const CoreBuffer& buffer);

// Runs one entry-point call: `call` takes the status record and returns the
// entry point's direct result (or nothing).
template <class Call> auto callCore(ErrorPolicy policy, Call&& call) {
    ensureCoreInitialized();
    CoreCallStatus status{};
    using Result = decltype(call(&status));
    if constexpr (std::is_void_v<Result>) {
        std::forward<Call>(call)(&status);
        checkStatus(status, policy);
    } else {
        Result result = std::forward<Call>(call)(&status);
        if constexpr (std::is_same_v<Result, CoreBuffer>) {
            // A failed call returns the empty buffer; anything else it
            // returned is still ours to give back.
            if (status.code != 0) {
                releaseBuffer(result);
            }
        }
        checkStatus(status, policy);
        return result;
    }
}

// Runs the whole of an operation that cannot fail (its call and the lifting
// of its result); anything it raises stops the process.
template <class Body> auto stopOnFailure(Body&& body) noexcept -> decltype(body()) {
    try {
        return std::forward<Body>(body)();
    } catch (const std::exception& e) {
        fatal(e.what());
    } catch (...) {
        fatal("an operation that cannot fail raised an unknown error");
    }
}

// --- lowering arguments ------------------------------------------------------

inline std::int8_t lowerBool(bool value) {
    return value ? 1 : 0;
}

// A lone text: exactly its UTF-8 bytes, NUL characters included.
inline CoreBuffer lowerText(const std::string& text) {
    return bufferFromBytes(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Any other value, serialised. A value too large for the interface's 32-bit
// lengths cannot be handed over at all.
template <class T> CoreBuffer lowerValue(const T& value) {
    api::Bytes bytes;
    try {
        bytes = api::encode(value);
    } catch (const std::exception& e) {
        fatal(std::string("an argument cannot be handed to the core: ") + e.what());
    }
    return bufferFromBytes(bytes);
}

// --- lifting results ---------------------------------------------------------

inline bool liftBool(std::int8_t byte) {
    return byte != 0;
}

inline std::string liftText(const CoreBuffer& buffer) {
    BufferRelease release(buffer);
    return api::decode_lone_text<api::ClientLenient>(bufferBytes(buffer));
}

// One value filling the whole buffer; left-over bytes raise incompleteData.
template <class T> T liftValue(const CoreBuffer& buffer) {
    BufferRelease release(buffer);
    return api::decode<T, api::ClientLenient>(bufferBytes(buffer));
}

// A proxy taking over a reference the core returned, without cloning it.
template <class Proxy> std::shared_ptr<Proxy> liftObject(std::uint64_t handle) {
    return std::make_shared<Proxy>(typename Proxy::UnsafeFromHandle{}, handle);
}

} // namespace quillet::client
