#include "util/clock.h"
#include "util/fnv.h"
#include "util/pages.h"
#include "util/poison_mutex.h"
#include "util/saturating.h"
#include "util/utf8.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <sys/mman.h>
#include <thread>
#include <vector>

namespace quillet::util {
namespace {

TEST(PoisonMutexTest, ExceptionWhileHeldPoisonsForever) {
    PoisonMutex<int> m(1);
    {
        auto guard = m.lock();
        ASSERT_TRUE(guard.has_value());
        **guard = 2;
    }
    EXPECT_FALSE(m.is_poisoned());
    EXPECT_THROW(
        {
            auto guard = m.lock();
            **guard = 3;
            throw std::runtime_error("fault");
        },
        std::runtime_error);
    EXPECT_TRUE(m.is_poisoned());
    EXPECT_FALSE(m.lock().has_value());
    EXPECT_FALSE(m.lock().has_value());
}

TEST(PoisonMutexTest, GuardTakenDuringUnwindingOnlyPoisonsOnNewException) {
    // A lock taken inside a destructor that runs while another exception is
    // already in flight must not poison when it ends normally.
    PoisonMutex<int> m(0);
    struct TakesLock {
        PoisonMutex<int>& m;
        ~TakesLock() {
            auto guard = m.lock();
            if (guard) {
                **guard += 1;
            }
        }
    };
    try {
        TakesLock t{m};
        throw 1;
    } catch (int) {
    }
    EXPECT_FALSE(m.is_poisoned());
    EXPECT_EQ(**m.lock(), 1);
}

// A caller blocked on the lock is counted until it holds it, so that a
// holder about to take the lock again can let it in first.
TEST(PoisonMutexTest, CountsTheCallersWaitingForTheLock) {
    PoisonMutex<int> m(0);
    EXPECT_EQ(m.waiting(), 0);
    std::optional<PoisonMutex<int>::Guard> held(*m.lock());
    std::thread waiter([&] { **m.lock() += 1; });
    while (m.waiting() == 0) {
        std::this_thread::yield();
    }
    EXPECT_EQ(m.waiting(), 1);
    held.reset();
    waiter.join();
    EXPECT_EQ(m.waiting(), 0);
    EXPECT_EQ(**m.lock(), 1);
}

// A holder about to take the lock again sleeps until the caller waiting
// has had it, and no longer than it allows while one still waits.
TEST(PoisonMutexTest, LetsWaitersInFirst) {
    PoisonMutex<int> m(0);
    std::optional<PoisonMutex<int>::Guard> held(*m.lock());
    std::thread waiter([&] { **m.lock() += 1; });
    while (m.waiting() == 0) {
        std::this_thread::yield();
    }
    // Still held: the waiter cannot get in, and the wait ends by its bound.
    m.let_waiters_in(std::chrono::milliseconds(1));
    EXPECT_EQ(m.waiting(), 1);
    held.reset();
    // Unbounded in effect: only the waiter's getting in ends it.
    m.let_waiters_in(std::chrono::hours(1));
    EXPECT_EQ(m.waiting(), 0);
    EXPECT_EQ(**m.lock(), 1);
    waiter.join();
    // Nobody waits: it returns at once.
    m.let_waiters_in(std::chrono::hours(1));
}

TEST(PoisonMutexTest, SerialisesThreads) {
    PoisonMutex<long> m(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                **m.lock() += 1;
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(**m.lock(), 40000);
}

TEST(SaturatingTest, ClampsAtBothEnds) {
    EXPECT_EQ(sat_sub<std::uint64_t>(3, 5), 0u);
    EXPECT_EQ(sat_sub<std::uint64_t>(5, 3), 2u);
    EXPECT_EQ(sat_add<std::uint64_t>(UINT64_MAX, 1), UINT64_MAX);
    EXPECT_EQ(sat_add<std::int64_t>(INT64_MAX, 5), INT64_MAX);
    EXPECT_EQ(sat_add<std::int64_t>(INT64_MIN, -5), INT64_MIN);
    EXPECT_EQ(sat_sub<std::int64_t>(INT64_MIN, 1), INT64_MIN);
    EXPECT_EQ(sat_sub<std::int64_t>(INT64_MAX, -1), INT64_MAX);
    EXPECT_EQ(sat_mul<std::int64_t>(INT64_MAX / 2, 3), INT64_MAX);
    EXPECT_EQ(sat_mul<std::int64_t>(INT64_MAX / 2, -3), INT64_MIN);
}

// Huge-page memory starts on a huge page boundary and spans whole huge
// pages, without the rest of the larger mapping it was cut from.
TEST(PagesTest, HugePageMemoryIsAlignedAndTrimmed) {
    for (const std::size_t bytes : {std::size_t{1}, kHugePageBytes, 5 * kHugePageBytes + 4321}) {
        auto* p = static_cast<unsigned char*>(map_huge_pages(bytes));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % kHugePageBytes, 0u);
        const std::size_t length = huge_pages_length(bytes);
        EXPECT_EQ(length % kHugePageBytes, 0u);
        EXPECT_GE(length, bytes);
        p[0] = 1;
        p[bytes - 1] = 2;
        std::vector<unsigned char> resident(length / kPageBytes);
        EXPECT_EQ(::mincore(p, length, resident.data()), 0);
        // What the larger mapping held past the end is given back.
        unsigned char page = 0;
        EXPECT_NE(::mincore(p + length, kPageBytes, &page), 0);
        unmap_huge_pages(p, bytes);
        EXPECT_NE(::mincore(p, kPageBytes, &page), 0);
    }
}

// The end of a huge-page buffer given back stays out of memory when the
// system gathers small pages into huge ones (asked for here at once, as
// khugepaged does in its own time), and the used part keeps its bytes.
TEST(PagesTest, UnusedEndStaysGivenBack) {
    constexpr int kCollapse = 25; // MADV_COLLAPSE, Linux 6.1
    for (const std::size_t used :
         {kHugePageBytes / 2, kHugePageBytes + 12345, 2 * kHugePageBytes + kPageBytes}) {
        const std::size_t bytes = 4 * kHugePageBytes;
        auto* p = static_cast<unsigned char*>(map_huge_pages(bytes));
        ASSERT_NE(p, nullptr);
        std::fill(p, p + used, 7);
        release_unused_end(p, used, bytes);
        for (std::size_t at = 0; at < bytes; at += kHugePageBytes) {
            ::madvise(p + at, kHugePageBytes, kCollapse); // refused where huge pages are not wanted
        }
        const std::size_t kept = (used + kPageBytes - 1) / kPageBytes;
        std::vector<unsigned char> resident(bytes / kPageBytes);
        ASSERT_EQ(::mincore(p, bytes, resident.data()), 0);
        std::size_t resident_after = 0;
        for (std::size_t page = kept; page < resident.size(); ++page) {
            resident_after += resident[page] & 1;
        }
        EXPECT_EQ(resident_after, 0u) << "used " << used;
        EXPECT_TRUE(std::all_of(p, p + used, [](unsigned char c) { return c == 7; }));
        unmap_huge_pages(p, bytes);
    }
}

TEST(FnvTest, KnownValues) {
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ULL);
    EXPECT_EQ(hex16(0xaf63dc4c8601ec8cULL), "af63dc4c8601ec8c");
    EXPECT_EQ(hex16(1), "0000000000000001");
}

TEST(Utf8Test, LossyReplacesEachMaximalSubpart) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::string r = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a" + r + "b"},
        {"\xC3", r},     // truncated two-byte sequence
        {"\xE2\x82", r}, // truncated three-byte sequence: one subpart
        {"\xE2\x82x", r + "x"},
        {"\xC0\xAF", r + r},                 // overlong: each byte on its own
        {"\xED\xA0\x80", r + r + r},         // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r}, // past U+10FFFF
        {"\xF0\x9F\x98", r},
        {"\x80\x80", r + r},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_utf8_lossy(c.in), c.out) << testing::PrintToString(c.in);
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << testing::PrintToString(c.in);
    }
}

TEST(Utf8Test, AppendEncodesEveryLength) {
    std::string s;
    for (char32_t c : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600'}) {
        append_utf8(s, c);
    }
    EXPECT_EQ(s, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(ClockTest, ManualClockMovesBothReadings) {
    ManualClock clock(1000);
    auto before = clock.monotonic();
    clock.advance(std::chrono::milliseconds(30000));
    EXPECT_EQ(clock.now_ms(), 31000);
    EXPECT_EQ(clock.monotonic() - before, std::chrono::milliseconds(30000));
    EXPECT_GT(system_clock().now_ms(), 1'600'000'000'000);
}

} // namespace
} // namespace quillet::util
