/*
 * Checks the reference counting behind the integer handles that stand for objects. into_handle
 * gives up a Ref for a number, clone_handle adds a reference to the same number, and adopt_handle
 * and free_handle each use one up. The object is destroyed when the last reference goes, on
 * whichever thread that happens.
 */
#include "ffi/handle.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace quillet::ffi {
namespace {

// Makes destruction observable. The counter is held by reference, so it must outlive the object.
class Counted : public ApiObject {
public:
    explicit Counted(std::atomic<int>& destroyed) : destroyed_(destroyed) {}
    ~Counted() override { destroyed_.fetch_add(1); }

private:
    std::atomic<int>& destroyed_;
};

// A base before ApiObject moves the ApiObject part away from the object's start.
struct Padding {
    virtual ~Padding() = default;
    long pad = 0;
};
class Offset : public Padding, public Counted {
public:
    using Counted::Counted;
};

TEST(HandleTest, CloneReturnsTheSameHandleAndLastFreeDestroys) {
    std::atomic<int> destroyed{0};
    Ref<Offset> object = make_ref<Offset>(destroyed);
    Offset* raw = object.get();
    std::uint64_t handle = into_handle(std::move(object));
    // The handle is the address of the Offset itself, not of its ApiObject part, so it must be
    // used with the same type it was made from.
    EXPECT_EQ(handle, reinterpret_cast<std::uintptr_t>(raw));
    EXPECT_EQ(clone_handle<Offset>(handle), handle);
    // One reference belongs to the handle and one to the clone; into_handle moved the original Ref
    // and added none.
    EXPECT_EQ(raw->ref_count(), 2u);
    {
        Ref<Offset> call = adopt_handle<Offset>(handle); // a call consumes the clone
        EXPECT_EQ(call.get(), raw);
    }
    EXPECT_EQ(raw->ref_count(), 1u);
    EXPECT_EQ(destroyed.load(), 0);
    free_handle<Offset>(handle);
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(HandleTest, RefCopiesCountAndMovesDoNot) {
    std::atomic<int> destroyed{0};
    {
        Ref<Counted> a = make_ref<Counted>(destroyed);
        Ref<Counted> b = a;
        EXPECT_EQ(a->ref_count(), 2u);
        Ref<Counted> c = std::move(b);
        // Reads a moved-from Ref on purpose: it must be empty, or the count would be dropped
        // twice.
        EXPECT_FALSE(b);
        EXPECT_EQ(a->ref_count(), 2u);
        c = a; // self-share: still two references
        EXPECT_EQ(a->ref_count(), 2u);
        a = Ref<Counted>();
        EXPECT_EQ(c->ref_count(), 1u);
    }
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(HandleTest, ClonesAndFreesFromEightThreadsDestroyOnce) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::atomic<int> destroyed{0};
    std::uint64_t handle = into_handle(make_ref<Counted>(destroyed));
    // Every thread holds a reference of its own and drops it last, so the
    // object dies on whichever thread is the last to finish.
    std::vector<std::uint64_t> owned(kThreads);
    // All clones are taken before the original is freed, so the count does not touch zero before
    // the threads start.
    for (auto& h : owned) {
        h = clone_handle<Counted>(handle);
    }
    free_handle<Counted>(handle);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([h = owned[t]] {
            // Each round adds two references, by clone and by copy, and drops both at the end of
            // the loop body.
            for (int i = 0; i < kRounds; ++i) {
                std::uint64_t clone = clone_handle<Counted>(h);
                Ref<Counted> call = adopt_handle<Counted>(clone);
                Ref<Counted> copy = call;
            }
            free_handle<Counted>(h);
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(destroyed.load(), 1);
}

} // namespace
} // namespace quillet::ffi
