/*
 * Drives the C entry points for buffers and the owning wrapper around them, checking who owns the
 * memory at each step. Bytes go in as a length and pointer, come back as a separately allocated
 * buffer, and must be handed to the free call once. Failures come back in the call status, whose
 * error text is itself a buffer, so take_error reads and releases it.
 */
#include "ffi/abi.h"
#include "ffi/buffer.h"

#include <gtest/gtest.h>
#include <string>

namespace quillet::ffi {
namespace {

// The text of a failed call's status, released after reading.
std::string take_error(CoreCallStatus& status) {
    // Copies the text out first, since the free below ends the life of the memory it is read from.
    std::string text(buffer_bytes(status.error_buf));
    CoreCallStatus ignored{};
    quillet_core_buffer_free(status.error_buf, &ignored);
    status.error_buf = CoreBuffer{};
    return text;
}

TEST(BufferEntryPointsTest, CopiesBytesAndFreesThem) {
    // The explicit length 4 keeps the bytes after the embedded NUL; building from the literal
    // alone would stop at "a".
    const std::string bytes("a\0b\xff", 4);
    CoreCallStatus status{};
    CoreBuffer buffer = quillet_core_buffer_from_bytes(
        {4, reinterpret_cast<const std::uint8_t*>(bytes.data())}, &status);
    EXPECT_EQ(status.code, QUILLET_CALL_SUCCESS);
    EXPECT_EQ(buffer.capacity, 4u);
    EXPECT_EQ(buffer.len, 4u);
    ASSERT_NE(buffer.data, nullptr);
    EXPECT_NE(static_cast<const void*>(buffer.data), static_cast<const void*>(bytes.data()));
    EXPECT_EQ(buffer_bytes(buffer), bytes);
    quillet_core_buffer_free(buffer, &status);
    EXPECT_EQ(status.code, QUILLET_CALL_SUCCESS);
}

TEST(BufferEntryPointsTest, NoBytesGiveTheEmptyBuffer) {
    const std::uint8_t byte = 7;
    // A length of 0 gives the same result with a null pointer and with a usable one, so the
    // pointer decides nothing here.
    for (const std::uint8_t* data : {static_cast<const std::uint8_t*>(nullptr), &byte}) {
        CoreCallStatus status{};
        CoreBuffer buffer = quillet_core_buffer_from_bytes({0, data}, &status);
        EXPECT_EQ(status.code, QUILLET_CALL_SUCCESS);
        EXPECT_EQ(buffer.capacity, 0u);
        EXPECT_EQ(buffer.len, 0u);
        EXPECT_EQ(buffer.data, nullptr);
        EXPECT_EQ(buffer_bytes(buffer), "");
        quillet_core_buffer_free(buffer, &status);
        EXPECT_EQ(status.code, QUILLET_CALL_SUCCESS);
    }
}

TEST(BufferEntryPointsTest, BadForeignBytesAreReportedAsCode2) {
    const std::uint8_t byte = 7;
    CoreCallStatus status{};
    CoreBuffer buffer = quillet_core_buffer_from_bytes({5, nullptr}, &status);
    EXPECT_EQ(status.code, QUILLET_CALL_UNEXPECTED);
    EXPECT_EQ(take_error(status), "null ForeignBytes had non-zero length");
    EXPECT_EQ(buffer.data, nullptr);

    // take_error clears only the error buffer, so the code of the first failure would still stand
    // without this reset.
    status = CoreCallStatus{};
    buffer = quillet_core_buffer_from_bytes({-1, &byte}, &status);
    EXPECT_EQ(status.code, QUILLET_CALL_UNEXPECTED);
    EXPECT_TRUE(take_error(status).starts_with("bytes length negative or overflowed"));
    EXPECT_EQ(buffer.len, 0u);
}

TEST(BufferEntryPointsTest, MalformedBuffersAreRefusedAndNotReleased) {
    std::uint8_t bytes[4] = {};
    const CoreBuffer malformed[] = {
        {2, 3, bytes},   // len beyond capacity
        {3, 0, nullptr}, // null data with a capacity
    };
    // The first entry claims 3 bytes in a capacity of 2, the second 3 bytes of capacity at no
    // address.
    for (const CoreBuffer& buffer : malformed) {
        CoreCallStatus status{};
        quillet_core_buffer_free(buffer, &status); // freeing the stack array would crash
        EXPECT_EQ(status.code, QUILLET_CALL_UNEXPECTED);
        EXPECT_FALSE(take_error(status).empty());
    }
}

TEST(BufferEntryPointsTest, EmptyBufferWithAPointerIsNeitherReadNorFreed) {
    std::uint8_t byte = 1;
    CoreCallStatus status{};
    EXPECT_EQ(buffer_bytes(CoreBuffer{0, 0, &byte}), "");
    quillet_core_buffer_free(CoreBuffer{0, 0, &byte}, &status);
    EXPECT_EQ(status.code, QUILLET_CALL_SUCCESS);
}

TEST(BufferEntryPointsTest, ContractVersionIs30) {
    EXPECT_EQ(quillet_core_contract_version(), 30u);
}

TEST(OwnedBufferTest, ReleasesOnceAndHandsOn) {
    OwnedBuffer owner = OwnedBuffer::adopt(make_buffer("text"));
    OwnedBuffer moved = std::move(owner);
    // A moved-from owner reads as empty, so its destructor has nothing left to free.
    EXPECT_EQ(owner.bytes(), "");
    EXPECT_EQ(moved.bytes(), "text");
    // After release the wrapper no longer owns the memory, and out must be given to a new owner or
    // freed.
    CoreBuffer out = moved.release();
    EXPECT_EQ(moved.bytes(), "");
    EXPECT_EQ(buffer_bytes(out), "text");
    OwnedBuffer::adopt(out); // released here; ASan reports a leak or a double free
}

} // namespace
} // namespace quillet::ffi
