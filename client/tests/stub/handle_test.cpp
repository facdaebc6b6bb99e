/*
 * Follows the reference count the stub keeps per handle, which starts at 1 in makeHandle. A method
 * call clones the proxy's handle (1 to 2) and beginCall in the stub takes the clone back (2 to 1),
 * while destroying a proxy frees its own reference. The tests read the counts, counters and event
 * list to see which steps ran, and use death tests where a step must stop the process.
 */
#include "stub/stub_fixture.h"

#include <gmock/gmock.h>
#include <string>
#include <vector>

namespace quillet::client::stub {
namespace {

using HandleTest = StubCoreTest;

TEST_F(HandleTest, MethodHandsTheCoreAFreshCloneAndKeepsItsOwnReference) {
    auto document = proxy<api::FfiDocument>();
    const std::uint64_t handle = document->handle;
    document->revision();
    document->revision();
    EXPECT_EQ(document->handle, handle);
    EXPECT_EQ(stub()->clones, 2);
    EXPECT_EQ(lastCall().handle, handle);
    EXPECT_EQ(refs(handle), 1) << "the core released each clone, the proxy holds its one";
}

TEST_F(HandleTest, LastHolderReleasesTheReferenceOnce) {
    auto document = proxy<api::FfiDocument>();
    const std::uint64_t handle = document->handle;
    // The second pointer, though of the base type, shares the control block, so resetting the
    // first leaves one holder and nothing is freed yet.
    std::shared_ptr<api::FfiDocumentProtocol> role = document;
    document.reset();
    EXPECT_EQ(stub()->frees, 0);
    role.reset();
    EXPECT_EQ(stub()->frees, 1);
    EXPECT_EQ(refs(handle), 0);
}

TEST_F(HandleTest, ObjectResultsAreWrappedWithoutCloning) {
    auto runtime = proxy<api::FfiRuntime>();
    auto first = runtime->eventQueue();
    auto second = runtime->eventQueue();
    EXPECT_NE(first, second);
    EXPECT_NE(first->handle, second->handle);
    EXPECT_EQ(refs(first->handle), 1);
    EXPECT_EQ(stub()->clones, 2) << "only the receiver was cloned, once per call";

    auto document = api::FfiDocument::open("/tmp/a.md", {"/tmp"});
    EXPECT_EQ(refs(document->handle), 1);
    // The stub records a buffer argument as raw bytes, so the expected list is encoded before it
    // is compared.
    EXPECT_EQ(lastCall().args[1].bytes, api::encode(std::vector<std::string>{"/tmp"}));
}

TEST_F(HandleTest, FailedConstructorMakesNoProxy) {
    // The error travels in a buffer of its own, and TearDown fails unless that buffer is released
    // although the constructor throws.
    script(failing(1, Buffer{api::encode(api::FfiError{api::FfiError::Storage{"locked"}})}));
    EXPECT_THROW(api::FfiStore::open("/nowhere/store.db"), api::FfiError);
    EXPECT_EQ(stub()->frees, 0);
}

TEST_F(HandleTest, ProxyWithoutCoreObjectMakesNoCallWhenReleased) {
    stub()->events.clear();
    {
        api::FfiDocument document{api::FfiDocument::NoHandle{}};
        EXPECT_EQ(document.handle, 0u);
    }
    EXPECT_EQ(stub()->events, std::vector<std::string>{});
}

TEST_F(HandleTest, ProxyWithoutCoreObjectStopsInsteadOfCallingTheCore) {
    api::FfiDocument document{api::FfiDocument::NoHandle{}};
    EXPECT_DEATH(document.revision(), "FfiDocument without a core object was used for a call");
}

TEST_F(HandleTest, FailingCloneOrFreeStopsTheProcess) {
    auto document = proxy<api::FfiDocument>();
    stub()->failClone = true;
    EXPECT_DEATH(document->revision(), "could not clone a handle of FfiDocument");
    stub()->failClone = false;
    // The statement runs only in the child process, so here failFree stays false and document is
    // released normally when the test ends.
    EXPECT_DEATH(
        {
            stub()->failFree = true;
            document.reset();
        },
        "could not release a handle of FfiDocument");
}

TEST_F(HandleTest, ConvertersCarryTheHandleAndLowerAClone) {
    auto index = proxy<api::FfiWorkspaceIndex>();
    api::Writer writer;
    api::FfiConverterTypeFfiWorkspaceIndex::write(*index, writer);
    const api::Bytes bytes = writer.take();
    EXPECT_EQ(refs(index->handle), 2) << "writing handed over a new reference";

    api::Reader<api::ClientLenient> reader(bytes);
    // Reading adopts the written reference without another clone, so releasing lifted brings the
    // count from 2 back to 1.
    auto lifted = api::FfiConverterTypeFfiWorkspaceIndex::read(reader);
    EXPECT_EQ(lifted->handle, index->handle);
    lifted.reset();
    EXPECT_EQ(refs(index->handle), 1);
}

} // namespace
} // namespace quillet::client::stub
