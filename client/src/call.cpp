/*
 * Sorts a finished call by its status code; the paths that throw release the error buffer first,
 * either directly or through the scope guard in liftValue() and panicMessage().
 */
#include "client/call.h"

namespace quillet::client {

namespace {

constexpr std::string_view kSilentFault = "The core faulted without a message";

} // namespace

std::string panicMessage(const CoreBuffer& buffer) {
    BufferRelease release(buffer);
    // The length is tested before the data, so a null buffer of length 0 also gets the fixed text.
    if (buffer.len == 0) {
        return std::string(kSilentFault);
    }
    return api::decode_lone_text<api::ClientLenient>(bufferBytes(buffer));
}

void checkStatus(CoreCallStatus& status, ErrorPolicy policy) {
    switch (status.code) {
    case 0:
        return;
    case 1:
        if (policy == ErrorPolicy::liftsFfiError) {
            // If the buffer does not decode, liftValue() throws its own error and no FfiError is
            // thrown.
            throw liftValue<api::FfiError>(status.error_buf);
        }
        releaseBuffer(status.error_buf);
        throw api::FfiInternalError(api::FfiInternalError::Kind::unexpectedCallError);
    case 2:
        throw api::FfiInternalError::corePanic(panicMessage(status.error_buf));
    case 3:
        fatal("Cancellation not supported yet");
    default:
        // The core writes no other code; whatever it left in the error
        // buffer is still released.
        releaseBuffer(status.error_buf);
        throw api::FfiInternalError(api::FfiInternalError::Kind::unexpectedCallStatusCode);
    }
}

} // namespace quillet::client
