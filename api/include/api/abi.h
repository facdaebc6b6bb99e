/* The records that cross the core's C boundary with every call, and the
 * entry points that stand apart from the operations. Plain C, so that both
 * halves compile the one layout. */
#ifndef QUILLET_API_ABI_H
#define QUILLET_API_ABI_H

#include <stdint.h>

#ifdef __cplusplus
#define QUILLET_EXTERN_C extern "C"
#define QUILLET_NOEXCEPT noexcept
#else
#define QUILLET_EXTERN_C
#define QUILLET_NOEXCEPT
#endif

/* Marks an entry point of the core library; everything else stays hidden. */
#define QUILLET_EXPORT QUILLET_EXTERN_C __attribute__((visibility("default")))

/* Bytes allocated and freed by the core. data is null exactly for the empty
 * buffer (capacity 0, len 0); len never exceeds capacity. */
typedef struct CoreBuffer {
    uint64_t capacity;
    uint64_t len;
    uint8_t* data;
} CoreBuffer;

/* Bytes owned by the caller, lent for one call. data may be null only with len 0. */
typedef struct ForeignBytes {
    int32_t len;
    const uint8_t* data;
} ForeignBytes;

/* The caller sets code 0 and an empty error_buf; the core writes the record
 * only when the call does not succeed. */
typedef struct CoreCallStatus {
    int8_t code;
    CoreBuffer error_buf;
} CoreCallStatus;

enum {
    QUILLET_CALL_SUCCESS = 0,
    /* error_buf holds the serialised FfiError. */
    QUILLET_CALL_ERROR = 1,
    /* error_buf holds the bare UTF-8 text of a fault or a decoding failure, or nothing. */
    QUILLET_CALL_UNEXPECTED = 2
};

/* The version of the calling contract both halves are written against. */
#define QUILLET_CONTRACT_VERSION 30u

/* A new buffer holding a copy of the bytes; len 0 gives the empty buffer. */
QUILLET_EXPORT CoreBuffer quillet_core_buffer_from_bytes(ForeignBytes bytes,
                                                         CoreCallStatus* status) QUILLET_NOEXCEPT;
/* Releases a buffer the core made; freeing the empty buffer does nothing. */
QUILLET_EXPORT void quillet_core_buffer_free(CoreBuffer buffer,
                                             CoreCallStatus* status) QUILLET_NOEXCEPT;
QUILLET_EXPORT uint32_t quillet_core_contract_version(void) QUILLET_NOEXCEPT;

#endif
