/*
 * Checks how an exception is reduced to a text and how guard_call keeps it from crossing the call
 * interface. fault_text reads the text out of an exception_ptr or takes the caller's fallback.
 * guard_call returns the body's value on success; on a fault it fills the status with a code and a
 * text buffer and returns a default value of the body's type. Each buffer filled that way is
 * adopted by the test.
 */
#include "ffi/buffer.h"
#include "ffi/fault.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace quillet::ffi {
namespace {

// Returns null if the thrower does not throw. The exception_ptr keeps the exception object alive
// after the handler has ended, so its text can still be read.
std::exception_ptr fault_of(const std::function<void()>& thrower) {
    try {
        thrower();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

TEST(FaultTextTest, TakesTheCarriedTextOrTheFallback) {
    struct Case {
        std::function<void()> thrower;
        std::string expected;
    };
    const Case cases[] = {
        {[] { throw std::runtime_error("disk on fire"); }, "disk on fire"},
        {[] { throw Fault("broken promise"); }, "broken promise"},
        {[] { throw "static text"; }, "static text"},
        {[] { throw std::string("owned text"); }, "owned text"},
        {[] { throw 42; }, "fallback"},
        {[] { throw std::uint8_t{1}; }, "fallback"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fault_text(fault_of(c.thrower), "fallback"), c.expected);
    }
}

TEST(GuardCallTest, FaultBecomesCode2WithTextAndDefaultResult) {
    struct Case {
        std::function<void()> thrower;
        std::string expected;
    };
    // The two guards have different texts for a fault without one.
    EXPECT_EQ(kOperationFaultText, "unknown panic");
    const Case cases[] = {
        {[] { throw std::logic_error("bad state"); }, "bad state"},
        {[] { throw 42; }, "Unknown panic!"},
        // The interface's texts are UTF-8: a stray byte becomes U+FFFD.
        {[] { throw std::runtime_error("bad \xff byte"); }, "bad \uFFFD byte"},
    };
    // The second case has no text and gets guard_call's own "Unknown panic!", not the operation
    // text checked above.
    for (const auto& c : cases) {
        CoreCallStatus status{};
        std::uint64_t handle = guard_call(&status, [&]() -> std::uint64_t {
            c.thrower();
            return 7;
        });
        // The body's 7 is not reached, so the handle is the default for its type, 0.
        EXPECT_EQ(handle, 0u);
        EXPECT_EQ(status.code, QUILLET_CALL_UNEXPECTED);
        OwnedBuffer text = OwnedBuffer::adopt(status.error_buf);
        EXPECT_EQ(text.bytes(), c.expected);
    }
}

TEST(GuardCallTest, DefaultResultsOfEveryKind) {
    auto fail = [] { throw 1; };
    CoreCallStatus first{};
    EXPECT_FALSE(guard_call(&first, [&]() -> bool {
        fail();
        return true;
    }));
    // The text does not matter here, but the buffer still needs an owner; this temporary one ends
    // with the statement.
    OwnedBuffer::adopt(first.error_buf);
    CoreCallStatus status{};
    CoreBuffer buffer = guard_call(&status, [&]() -> CoreBuffer {
        fail();
        return make_buffer("x");
    });
    // The default buffer is null with no capacity, so unlike the status's error text it is not
    // adopted.
    EXPECT_EQ(buffer.capacity, 0u);
    EXPECT_EQ(buffer.data, nullptr);
    OwnedBuffer::adopt(status.error_buf);
}

TEST(GuardCallTest, SuccessLeavesTheStatusAlone) {
    CoreCallStatus status{};
    EXPECT_EQ(guard_call(&status, [] { return 5; }), 5);
    EXPECT_EQ(status.code, QUILLET_CALL_SUCCESS);
    EXPECT_EQ(status.error_buf.data, nullptr);
}

} // namespace
} // namespace quillet::ffi
