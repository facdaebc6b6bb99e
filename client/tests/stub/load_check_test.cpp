/*
 * Tests how the client compares its own constants with the core's answers: the contract version
 * first, then one checksum for each entry of kOperations. checkCoreMatches and coreMismatch report
 * the result and compare anew at each call, while the check made before the first core call runs
 * once per process and stops it on a mismatch. Tests of that check therefore use child processes,
 * where it has not run yet.
 */
#include "api/checksums.h"
#include "client/boundary.h"
#include "stub/stub_fixture.h"

#include <atomic>
#include <cstdlib>
#include <gmock/gmock.h>
#include <thread>

namespace quillet::client::stub {
namespace {

using LoadCheckTest = StubCoreTest;

// Two threads make their first calls at once; true when the check ran once.
bool firstCallsCheckOnce() {
    std::atomic<int> ready{0};
    auto first_call = [&] {
        ++ready;
        // Spinning until both threads have arrived makes their first calls overlap as closely as
        // possible.
        while (ready < 2) {
        }
        // The proxy is destroyed as the lambda ends, and this release is the call that triggers
        // the check.
        api::FfiRuntime runtime{api::FfiRuntime::UnsafeFromHandle{}, makeHandle()};
    };
    std::thread a(first_call);
    std::thread b(first_call);
    a.join();
    b.join();
    // The lock is taken only after the joins, because the threads need it for their own calls.
    auto s = stub();
    return s->contractVersionCalls == 1 &&
           s->checksumCalls == static_cast<int>(api::kOperations.size());
}

TEST_F(LoadCheckTest, ContractVersionIsComparedBeforeAnyChecksum) {
    for (std::uint32_t version : {29u, 31u}) {
        reset();
        stub()->contractVersion = version;
        EXPECT_EQ(checkCoreMatches(), CoreMatch::contractVersionMismatch);
        EXPECT_EQ(stub()->checksumCalls, 0);
    }
    reset();
    EXPECT_EQ(checkCoreMatches(), CoreMatch::ok);
    EXPECT_EQ(stub()->checksumCalls, static_cast<int>(api::kOperations.size()));
}

TEST_F(LoadCheckTest, OneDifferentChecksumIsAMismatch) {
    // Changing the last entry shows that the comparison reaches the end of the list. If the sum is
    // 65536, the cast wraps it to 0, which still differs.
    const auto& last = api::kOperations.back();
    stub()->checksumOverrideSymbol = std::string(last.checksum_symbol);
    stub()->checksumOverride = static_cast<std::uint16_t>(last.checksum + 1);
    EXPECT_EQ(checkCoreMatches(), CoreMatch::checksumMismatch);
}

TEST_F(LoadCheckTest, AMismatchIsToldWithoutStopping) {
    EXPECT_EQ(coreMismatch(), std::nullopt);
    stub()->contractVersion = 29;
    EXPECT_THAT(coreMismatch(), ::testing::Optional(::testing::HasSubstr(
                                    "contract version differs from the client's (29, expected")));
    // The version has to match again, or the check would end before it reaches the checksums.
    reset();
    stub()->checksumOverrideSymbol = "quillet_core_checksum_method_ffistore_add_recent";
    stub()->checksumOverride =
        static_cast<std::uint16_t>(api::checksum::method_ffistore_add_recent ^ 1);
    EXPECT_THAT(coreMismatch(),
                ::testing::Optional(::testing::HasSubstr(
                    "API checksum of quillet_core_fn_method_ffistore_add_recent differs")));
}

TEST_F(LoadCheckTest, MismatchedContractVersionStopsTheFirstCallOfAnyKind) {
    EXPECT_DEATH(
        {
            stub()->contractVersion = 29;
            api::quilletCoreVersion();
        },
        "contract version differs.*clean the project");
    EXPECT_DEATH(
        {
            stub()->contractVersion = 31;
            bufferFromBytes({});
        },
        "contract version differs");
}

TEST_F(LoadCheckTest, MismatchedChecksumStopsTheFirstCallWhateverItIsFor) {
    // The changed operation belongs to the store; the first call releases
    // a document proxy.
    auto document = proxy<api::FfiDocument>();
    EXPECT_DEATH(
        {
            stub()->checksumOverrideSymbol = "quillet_core_checksum_method_ffistore_add_recent";
            stub()->checksumOverride =
                static_cast<std::uint16_t>(api::checksum::method_ffistore_add_recent ^ 1);
            document.reset();
        },
        "API checksum of quillet_core_fn_method_ffistore_add_recent differs");
}

TEST_F(LoadCheckTest, ConcurrentFirstCallsRunTheCheckOnce) {
    // The child's counters are lost to the parent, so the result comes back as the exit code.
    EXPECT_EXIT(std::exit(firstCallsCheckOnce() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace quillet::client::stub
