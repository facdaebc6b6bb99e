/*
 * Pins down how failures in the core reach a caller as FfiError values and bytes. to_ffi converts
 * a typed core error, catch_panic turns an exception into an error result, and locked_or_fail adds
 * the lock's own failure to whatever its work returns. report_error is the last step: it stores a
 * code and a serialised FfiError in a CoreCallStatus, which the tests adopt and decode again. The
 * steps nest in a fixed way, with catch_panic outside locked_or_fail, so that a fault unwinds
 * through the held lock and marks it before it becomes a Panic.
 */
#include "api/codec.h"
#include "ffi/buffer.h"
#include "ffi/error.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace quillet::ffi {
namespace {

using error::DocumentError;
using error::IndexError;
using error::IoError;
using error::StoreError;
using io::watcher::WatchError;

// Serves two tables. In the mapping test `actual` is already the result of to_ffi, while in the
// report_error test it is the input and `expected` is what decoding must give back.
struct Row {
    FfiError actual;
    FfiError expected;
};

TEST(ToFfiTest, EveryCoreFailureMapsAsTabled) {
    // Without a context argument the text is just the system message and its number. With one, as
    // in enospc, the context and a colon come first.
    const IoError enoent = IoError::from_errno(ENOENT);
    const IoError enospc = IoError::from_errno(ENOSPC, "write /w/a.md");
    // The I/O rows spell out the platform's own wording and errno numbers. EAGAIN, for instance,
    // is 11 on Linux but 35 on macOS, so these texts are tied to the platform they run on.
    const std::vector<Row> rows = {
        // Document failures keep their case.
        {to_ffi(DocumentError(enoent)), FfiError::Io{"No such file or directory (os error 2)"}},
        {to_ffi(DocumentError::Encoding{"invalid UTF-8 at byte 3"}),
         FfiError::Encoding{"invalid UTF-8 at byte 3"}},
        {to_ffi(DocumentError::ReadOnly{}), FfiError::ReadOnly{}},
        {to_ffi(DocumentError::NotAllowed{"/etc/hosts"}), FfiError::NotAllowed{"/etc/hosts"}},
        {to_ffi(DocumentError::OutOfBounds{12, 40}), FfiError::OutOfBounds{12, 40}},
        {to_ffi(DocumentError::Overlap{3, 9}), FfiError::Overlap{3, 9}},
        // Store failures: Io stays Io, NotFound is prefixed, the rest carry their text.
        {to_ffi(StoreError(enospc)),
         FfiError::Io{"write /w/a.md: No space left on device (os error 28)"}},
        {to_ffi(StoreError::NotFound{"recovery buffer abc"}),
         FfiError::Storage{"not found: recovery buffer abc"}},
        {to_ffi(StoreError::NotFound{"snapshot 7"}), FfiError::Storage{"not found: snapshot 7"}},
        {to_ffi(StoreError::Sqlite{"database is locked"}), FfiError::Storage{"database is locked"}},
        {to_ffi(StoreError::Migration{"schema 3 failed"}), FfiError::Storage{"schema 3 failed"}},
        {to_ffi(StoreError::Message{"no home directory for global.db"}),
         FfiError::Storage{"no home directory for global.db"}},
        {to_ffi(StoreError::InvalidInput{"../id"}), FfiError::Storage{"../id"}},
        // A document failure met by the store arrives as Storage, except an I/O one.
        {to_ffi(StoreError::from_document_error(DocumentError::OutOfBounds{5, 3})),
         FfiError::Storage{"offset 5 out of bounds for length 3"}},
        {to_ffi(StoreError::from_document_error(DocumentError(enoent))),
         FfiError::Io{"No such file or directory (os error 2)"}},
        // Index failures: no "database error: " prefix.
        {to_ffi(IndexError(enoent)), FfiError::Io{"No such file or directory (os error 2)"}},
        {to_ffi(IndexError::Message{"workspace root is not a directory: /w"}),
         FfiError::Storage{"workspace root is not a directory: /w"}},
        {to_ffi(IndexError::Message{"index lock poisoned"}),
         FfiError::Storage{"index lock poisoned"}},
        {to_ffi(IndexError::Migration{"bad schema"}), FfiError::Storage{"bad schema"}},
        // Watcher failures.
        {to_ffi(WatchError(WatchError::Message{"no parent for /"})),
         FfiError::Storage{"no parent for /"}},
        {to_ffi(WatchError(WatchError::Poisoned{})),
         FfiError::Internal{"watch state lock poisoned"}},
        {to_ffi(WatchError(WatchError::Io{IoError::from_errno(EAGAIN)})),
         FfiError::Io{"Resource temporarily unavailable (os error 11)"}},
    };
    // All conversions have already run while the table was built, so the description in the
    // failure message is what tells one failing row from another.
    for (const Row& row : rows) {
        EXPECT_EQ(row.actual, row.expected) << row.actual.description();
    }
}

TEST(CatchPanicTest, FaultBecomesPanicWithItsTextOrTheDefault) {
    // The explicit return type lets the plain `return 1` become an ApiResult<int>. That line is
    // not reached, because each thrower passed in below throws first.
    auto faulting = [](auto thrower) {
        return catch_panic([&]() -> ApiResult<int> {
            thrower();
            return 1;
        });
    };
    EXPECT_EQ(faulting([] { throw std::runtime_error("index out of range"); }).error(),
              FfiError::Panic{"index out of range"});
    // A thrown literal arrives as a const char*, which a handler for std::exception does not
    // match, so its text has to be picked up separately.
    EXPECT_EQ(faulting([] { throw "static text"; }).error(), FfiError::Panic{"static text"});
    // An int carries no text at all, which is the case that selects the default.
    EXPECT_EQ(faulting([] { throw 42; }).error(), FfiError::Panic{"unknown panic"});
    // Results and errors of the body pass through untouched.
    EXPECT_EQ(catch_panic([]() -> ApiResult<int> { return 3; }), 3);
    // The error is returned and not thrown, so it must come out as ReadOnly and not be wrapped in
    // a Panic. This also covers a body whose success has no value.
    EXPECT_EQ(catch_panic([]() -> ApiResult<void> {
                  return std::unexpected(FfiError::ReadOnly{});
              }).error(),
              FfiError::ReadOnly{});
}

TEST(LockedOrFailTest, FaultUnderTheLockPoisonsItForEveryLaterCall) {
    util::PoisonMutex<std::vector<int>> queue;
    // Gives a count on success or an FfiError on failure, so the same probe works before and after
    // the lock is poisoned.
    auto len = [&] {
        return locked_or_fail(queue, kEventQueueLockPoisoned,
                              [](std::vector<int>& q) { return q.size(); });
    };
    EXPECT_EQ(len(), 0u);
    // locked_or_fail lets the exception escape, and its unwinding poisons the lock. catch_panic
    // has to stand outside it, or the throw would end the test instead of giving an error to
    // inspect.
    auto pushed = catch_panic([&] {
        return locked_or_fail(queue, kEventQueueLockPoisoned, [](std::vector<int>& q) {
            q.push_back(1);
            throw std::runtime_error("fault while pushing");
        });
    });
    EXPECT_EQ(pushed.error(), FfiError::Panic{"fault while pushing"});
    // The faulting call reports its own text as Panic, whereas later calls report Internal with
    // the lock's text. Two rounds show that a refused call does not clear the mark.
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(len().error(), FfiError::Internal{"event queue lock poisoned"});
    }
}

TEST(LockedOrFailTest, WorkMayReturnItsOwnResult) {
    util::PoisonMutex<int> value(5);
    // Work that already returns an ApiResult is not wrapped a second time: the outcome is
    // ApiResult<int>, not a result inside a result.
    ApiResult<int> failed =
        locked_or_fail(value, kDocumentLockPoisoned, [](int& v) -> ApiResult<int> {
            return std::unexpected(FfiError::OutOfBounds{static_cast<std::uint64_t>(v), 3});
        });
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    // The 5 is the guarded value, passed through the work.
    EXPECT_EQ(failed.error(), (FfiError::OutOfBounds{5, 3}));
    // Returning an error is not a fault, so the lock is still usable after the failed call. Work
    // without a return value yields ApiResult<void>, and the read below sees the 6 it stored.
    ApiResult<void> done = locked_or_fail(value, kDocumentLockPoisoned, [](int& v) { v = 6; });
    EXPECT_TRUE(done.has_value());
    EXPECT_EQ(*locked_or_fail(value, kDocumentLockPoisoned, [](int& v) { return v; }), 6);
}

TEST(ReportErrorTest, WritesCode1AndTheSerialisedError) {
    CoreCallStatus status{};
    report_error(&status, FfiError::NotAllowed{"/etc/x"});
    EXPECT_EQ(status.code, QUILLET_CALL_ERROR);
    // The adopted buffer must stay alive until decoding is done, because `bytes` is a view into it
    // and not a copy.
    OwnedBuffer buffer = OwnedBuffer::adopt(status.error_buf);
    std::string_view bytes = buffer.bytes();
    auto decoded = api::decode<FfiError, api::CoreStrict>(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_EQ(decoded, FfiError::NotAllowed{"/etc/x"});

    // Every text leaves as UTF-8, a stray byte as U+FFFD.
    const std::vector<Row> texts = {
        {FfiError::Storage{"invalid id: a\xff"}, FfiError::Storage{"invalid id: a\uFFFD"}},
        {FfiError::NotAllowed{"/w/\xc3.md"}, FfiError::NotAllowed{"/w/\uFFFD.md"}},
        {FfiError::Panic{"\xed\xa0\x80"}, FfiError::Panic{"\uFFFD\uFFFD\uFFFD"}},
        {FfiError::Io{"caf\xc3\xa9"}, FfiError::Io{"caf\xc3\xa9"}},
    };
    // Malformed input is replaced piece by piece. The three bytes ED A0 80, which would encode a
    // surrogate, give three U+FFFD, and the lone lead byte C3 before ".md" gives one. The
    // well-formed pair C3 A9 is left as it is.
    for (const Row& row : texts) {
        CoreCallStatus reported{};
        report_error(&reported, row.actual);
        OwnedBuffer text = OwnedBuffer::adopt(reported.error_buf);
        std::string_view encoded = text.bytes();
        EXPECT_EQ((api::decode<FfiError, api::CoreStrict>(std::span(
                      reinterpret_cast<const std::uint8_t*>(encoded.data()), encoded.size()))),
                  row.expected);
    }

    // A case without fields is its tag alone.
    CoreCallStatus read_only{};
    report_error(&read_only, FfiError::ReadOnly{});
    OwnedBuffer tag = OwnedBuffer::adopt(read_only.error_buf);
    // The length is passed explicitly because the literal starts with a zero byte; built from the
    // pointer alone, the view would be empty.
    EXPECT_EQ(tag.bytes(), std::string_view("\0\0\0\3", 4));
}

} // namespace
} // namespace quillet::ffi
