// Fixture of the tests against the stub core: a fresh stub per test, and at
// the end every buffer the stub handed out given back exactly once.
#pragma once

#include "client/proxies.h"
#include "stub/stub_core.h"

#include <gtest/gtest.h>
#include <memory>
#include <string_view>

namespace quillet::client::stub {

class StubCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Death tests run in a fresh process, where the load-time check has
        // not run yet.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        reset();
    }

    void TearDown() override {
        auto s = stub();
        EXPECT_TRUE(s->live.empty()) << s->live.size() << " buffers were never released";
        EXPECT_EQ(s->unknownFrees, 0) << "a buffer was released twice or never made";
    }

    static void script(Outcome outcome) { stub()->script.push_back(std::move(outcome)); }

    template <class Proxy> static std::shared_ptr<Proxy> proxy() {
        return std::make_shared<Proxy>(typename Proxy::UnsafeFromHandle{}, makeHandle());
    }

    static Call lastCall() { return stub()->calls.back(); }
    static std::int64_t refs(std::uint64_t handle) { return stub()->refs[handle]; }
};

inline Buffer bytes(std::string_view text) {
    return stub::text(text);
}

} // namespace quillet::client::stub
