#include "library_support.h"
#include "support/temp_dir.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace quillet::library_test {
namespace {

using api::FfiError;

class EntryPointTest : public ::testing::Test {
protected:
    EntryPointTest() {
        Status status;
        store = quillet_core_fn_constructor_ffistore_open(
            bytes_buffer((dir / "global.db").string()), &status);
        EXPECT_EQ(status.code, QUILLET_CALL_SUCCESS) << status.text();
        history = quillet_core_fn_constructor_ffihistory_open(
            quillet_core_fn_clone_ffistore(store, &status),
            bytes_buffer((dir / "history").string()), &status);
        EXPECT_EQ(status.code, QUILLET_CALL_SUCCESS) << status.text();
    }
    ~EntryPointTest() override {
        Status status;
        quillet_core_fn_free_ffihistory(history, &status);
        if (store != 0) {
            quillet_core_fn_free_ffistore(store, &status);
        }
        EXPECT_EQ(status.code, QUILLET_CALL_SUCCESS);
    }

    std::vector<api::FfiWorkspaceRecord> workspaces() {
        Status status;
        CoreBuffer result = quillet_core_fn_method_ffistore_workspaces(
            quillet_core_fn_clone_ffistore(store, &status), &status);
        EXPECT_EQ(status.code, QUILLET_CALL_SUCCESS);
        return take_value<std::vector<api::FfiWorkspaceRecord>>(result);
    }

    std::vector<api::FfiSnapshotInfo> snapshots(const std::string& path) {
        Status status;
        CoreBuffer result = quillet_core_fn_method_ffihistory_snapshots(
            quillet_core_fn_clone_ffihistory(history, &status), bytes_buffer(path), &status);
        EXPECT_EQ(status.code, QUILLET_CALL_SUCCESS);
        return take_value<std::vector<api::FfiSnapshotInfo>>(result);
    }

    // A document of `text` in the temporary folder.
    std::uint64_t open_document(std::string_view text) {
        test::write_file(dir / "note.md", text);
        Status status;
        const std::uint64_t document = quillet_core_fn_constructor_ffidocument_open(
            bytes_buffer((dir / "note.md").string()),
            value_buffer(std::vector<std::string>{dir.path().string()}), &status);
        EXPECT_EQ(status.code, QUILLET_CALL_SUCCESS) << status.text();
        return document;
    }

    test::TempDir dir;
    std::uint64_t store = 0;
    std::uint64_t history = 0;
};

// The serialised FfiSnapshotReason with wire tag `tag`, then `extra` bytes.
std::string reason_bytes(std::int32_t tag, std::string_view extra = {}) {
    const api::Bytes bytes = api::encode(tag);
    return std::string(bytes.begin(), bytes.end()) + std::string(extra);
}

TEST_F(EntryPointTest, ArgumentsThatCannotBeDecodedNameTheArgumentAndCallNothing) {
    const std::string none = take_bytes(value_buffer(std::optional<std::string>()));
    // A snapshot with the reason's bytes given; the result's size.
    const auto snapshot = [&](Status& s, const std::string& reason) -> std::uint64_t {
        return take_bytes(quillet_core_fn_method_ffihistory_snapshot(
                              quillet_core_fn_clone_ffihistory(history, &s), bytes_buffer("/n.md"),
                              bytes_buffer(reason), bytes_buffer("text"), &s))
            .size();
    };
    struct Case {
        const char* what;
        std::function<std::uint64_t(Status&)> call; // returns the result as an integer
        std::string text;
    };
    const std::vector<Case> cases = {
        {"boolean byte 2",
         [&](Status& s) {
             quillet_core_fn_method_ffistore_add_workspace(
                 quillet_core_fn_clone_ffistore(store, &s), bytes_buffer("/w"), bytes_buffer(none),
                 2, &s);
             return std::uint64_t{0};
         },
         "Failed to convert arg 'portable':\nunexpected byte for Boolean"},
        {"optional tag 2, before a bad boolean",
         [&](Status& s) {
             quillet_core_fn_method_ffistore_add_workspace(
                 quillet_core_fn_clone_ffistore(store, &s), bytes_buffer("/w"),
                 bytes_buffer("\x02"), 7, &s);
             return std::uint64_t{0};
         },
         "Failed to convert arg 'index_path':\nunexpected tag byte for Option"},
        {"enum index 5", [&](Status& s) { return snapshot(s, reason_bytes(5)); },
         "Failed to convert arg 'reason':\nInvalid FfiSnapshotReason enum value: 5"},
        {"a byte after the value", [&](Status& s) { return snapshot(s, reason_bytes(1, "x")); },
         "Failed to convert arg 'reason':\njunk data left in buffer after lifting (count: 1)"},
        {"an empty buffer", [&](Status& s) { return snapshot(s, ""); },
         "Failed to convert arg 'reason':\nnot enough bytes remaining in buffer (0 < 4)"},
        {"text inside a value that is not UTF-8, for a constructor",
         [&](Status& s) {
             return quillet_core_fn_constructor_ffidocument_open(
                 bytes_buffer("/n.md"), value_buffer(std::vector<std::string>{"\xff"}), &s);
         },
         "Failed to convert arg 'allow_roots':\ninvalid utf-8 sequence of 1 bytes from index 0"},
        {"a sequence cut short, for a free function",
         [&](Status& s) {
             return take_bytes(quillet_core_fn_func_fuzzy_rank(
                                   bytes_buffer(std::string("\0\0\0\1", 4)), bytes_buffer("q"), &s))
                 .size();
         },
         "Failed to convert arg 'items':\nnot enough bytes remaining in buffer (0 < 4)"},
    };
    const std::uint64_t store_refs = ref_count(store);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Status status;
        EXPECT_EQ(c.call(status), 0u); // the default result
        EXPECT_EQ(status.code, QUILLET_CALL_UNEXPECTED);
        EXPECT_EQ(status.text(), c.text);
        // The receiver's reference went back, and the operation was not called.
        EXPECT_EQ(ref_count(store), store_refs);
        EXPECT_EQ(ref_count(history), 1u);
    }
    EXPECT_TRUE(workspaces().empty());
    EXPECT_TRUE(snapshots("/n.md").empty());
}

TEST_F(EntryPointTest, FailedOperationsAreCode1WithTheDefaultResult) {
    Status status;
    EXPECT_EQ(quillet_core_fn_constructor_ffidocument_open(
                  bytes_buffer((dir / "missing.md").string()),
                  value_buffer(std::vector<std::string>{}), &status),
              0u);
    ASSERT_EQ(status.code, QUILLET_CALL_ERROR);
    EXPECT_TRUE(status.error().is<FfiError::Io>());

    const std::uint64_t document = open_document("hello");
    Status slice;
    const CoreBuffer text = quillet_core_fn_method_ffidocument_slice(
        quillet_core_fn_clone_ffidocument(document, &slice), 2, 40, &slice);
    ASSERT_EQ(slice.code, QUILLET_CALL_ERROR);
    EXPECT_EQ(slice.error(), (FfiError::OutOfBounds{.offset = 40, .len = 5}));
    EXPECT_EQ(text.capacity, 0u);
    EXPECT_EQ(text.len, 0u);
    EXPECT_EQ(text.data, nullptr);

    Status edit;
    EXPECT_EQ(
        quillet_core_fn_method_ffidocument_apply_edit(
            quillet_core_fn_clone_ffidocument(document, &edit), 9, 9, bytes_buffer("x"), &edit),
        0u);
    EXPECT_EQ(edit.code, QUILLET_CALL_ERROR);
    EXPECT_EQ(ref_count(document), 1u);

    // A success leaves the status record as the caller set it.
    Status ok;
    EXPECT_EQ(take_bytes(quillet_core_fn_method_ffidocument_slice(
                  quillet_core_fn_clone_ffidocument(document, &ok), 1, 4, &ok)),
              "ell");
    EXPECT_EQ(ok.code, QUILLET_CALL_SUCCESS);
    EXPECT_EQ(ok.error_buf.data, nullptr);
    quillet_core_fn_free_ffidocument(document, &ok);
}

TEST_F(EntryPointTest, FreeFunctionsNeverReportCode1) {
    Status status;
    const std::string markdown = take_bytes(
        quillet_core_fn_func_html_to_markdown(bytes_buffer("<p>\xff<b>bold</b></p>"), &status));
    EXPECT_EQ(status.code, QUILLET_CALL_SUCCESS);
    EXPECT_NE(markdown.find("**bold**"), std::string::npos);
    EXPECT_FALSE(take_bytes(quillet_core_fn_func_quillet_core_version(&status)).empty());
    EXPECT_EQ(status.code, QUILLET_CALL_SUCCESS);
}

TEST_F(EntryPointTest, CallsConsumeTheCloneTheyAreGiven) {
    Status status;
    const std::uint64_t refs = ref_count(store);
    EXPECT_EQ(quillet_core_fn_clone_ffistore(store, &status), store);
    EXPECT_EQ(ref_count(store), refs + 1);
    EXPECT_EQ(take_bytes(quillet_core_fn_method_ffistore_path(store, &status)),
              (dir / "global.db").string());
    EXPECT_EQ(ref_count(store), refs);
    EXPECT_EQ(status.code, QUILLET_CALL_SUCCESS); // clone never writes the status

    // An object result is a new reference owned by the caller.
    const std::uint64_t runtime = quillet_core_fn_constructor_ffiruntime_start(&status);
    ASSERT_EQ(status.code, QUILLET_CALL_SUCCESS);
    const std::uint64_t queue = quillet_core_fn_method_ffiruntime_event_queue(
        quillet_core_fn_clone_ffiruntime(runtime, &status), &status);
    EXPECT_EQ(ref_count(runtime), 1u);
    const std::uint64_t queue_refs = ref_count(queue); // the caller's and the runtime's own
    EXPECT_GT(queue_refs, 1u);
    EXPECT_GT(quillet_core_fn_method_ffieventqueue_capacity(
                  quillet_core_fn_clone_ffieventqueue(queue, &status), &status),
              0u);
    EXPECT_EQ(ref_count(queue), queue_refs);
    quillet_core_fn_method_ffiruntime_shutdown(quillet_core_fn_clone_ffiruntime(runtime, &status),
                                               &status);
    quillet_core_fn_free_ffiruntime(runtime, &status);
    quillet_core_fn_free_ffieventqueue(queue, &status);
    EXPECT_EQ(status.code, QUILLET_CALL_SUCCESS);
}

TEST_F(EntryPointTest, AHistoryOutlivesTheFreeOfItsStore) {
    Status status;
    ASSERT_EQ(ref_count(store), 1u);
    quillet_core_fn_free_ffistore(std::exchange(store, 0), &status); // the last reference
    const auto info =
        take_value<std::optional<api::FfiSnapshotInfo>>(quillet_core_fn_method_ffihistory_snapshot(
            quillet_core_fn_clone_ffihistory(history, &status), bytes_buffer("/n.md"),
            value_buffer(api::FfiSnapshotReason::manual), bytes_buffer("kept"), &status));
    ASSERT_EQ(status.code, QUILLET_CALL_SUCCESS) << status.text();
    ASSERT_TRUE(info.has_value());
    ASSERT_EQ(snapshots("/n.md").size(), 1u);
    EXPECT_EQ(take_value<api::Bytes>(quillet_core_fn_method_ffihistory_read(
                  quillet_core_fn_clone_ffihistory(history, &status), info->id, &status)),
              api::Bytes({'k', 'e', 'p', 't'}));
}

} // namespace
} // namespace quillet::library_test
