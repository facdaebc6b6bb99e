/*
 * Drives the library's C entry points as a foreign client would, with integer handles, byte
 * buffers and a status record, and checks what comes back when arguments, operations or lifetimes
 * go wrong. A fixture opens a store and a history in a temporary folder and lends them out by
 * cloning, since an object call uses up the reference it is given. Results are read only after the
 * status has been checked. Reference counts taken around the calls show that refused and failed
 * calls also give their reference back. Handles that a test opens itself are freed by that test,
 * after the runtime's shutdown where there is one.
 */
#include "library_support.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace quillet::library_test {
namespace {

using api::FfiError;

// Holds one reference each to a store and a history for the length of a test. Tests pass clones to
// calls and keep these two handles for the destructor, so handing over `store` or `history` itself
// needs a matching clone made beforehand.
class EntryPointTest : public ::testing::Test {
protected:
    // The store comes first because the history is opened from a clone of it. That clone is used
    // up by the call, so `store` stays the fixture's own to free. The checks are EXPECT because
    // gtest's fatal assertions cannot be used in a constructor.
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
    // The body runs before the members are destroyed, so both handles are released while `dir`
    // still exists. One check covers both frees, on the rule that a success leaves the status
    // alone.
    ~EntryPointTest() override {
        Status status;
        quillet_core_fn_free_ffihistory(history, &status);
        // Zero means the test has already given up the store's reference; freeing the old handle
        // again would release a reference nobody holds.
        if (store != 0) {
            quillet_core_fn_free_ffistore(store, &status);
        }
        EXPECT_EQ(status.code, QUILLET_CALL_SUCCESS);
    }

    // Reads the list back through the same boundary as the calls under test, so a record left by a
    // refused call would show up here.
    std::vector<api::FfiWorkspaceRecord> workspaces() {
        Status status;
        CoreBuffer result = quillet_core_fn_method_ffistore_workspaces(
            quillet_core_fn_clone_ffistore(store, &status), &status);
        EXPECT_EQ(status.code, QUILLET_CALL_SUCCESS);
        return take_value<std::vector<api::FfiWorkspaceRecord>>(result);
    }

    // Needs only the history handle, which is why it still works in a test that has freed the
    // store.
    std::vector<api::FfiSnapshotInfo> snapshots(const std::string& path) {
        Status status;
        CoreBuffer result = quillet_core_fn_method_ffihistory_snapshots(
            quillet_core_fn_clone_ffihistory(history, &status), bytes_buffer(path), &status);
        EXPECT_EQ(status.code, QUILLET_CALL_SUCCESS);
        return take_value<std::vector<api::FfiSnapshotInfo>>(result);
    }

    // A document of `text` in the temporary folder.
    std::uint64_t open_document(std::string_view text) {
        // The name is fixed, so a second call in one test would overwrite the first document's
        // file.
        test::write_file(dir / "note.md", text);
        Status status;
        // The folder is passed as the one allowed root, and the file lies directly in it.
        const std::uint64_t document = quillet_core_fn_constructor_ffidocument_open(
            bytes_buffer((dir / "note.md").string()),
            value_buffer(std::vector<std::string>{dir.path().string()}), &status);
        EXPECT_EQ(status.code, QUILLET_CALL_SUCCESS) << status.text();
        // The caller owns this reference and must free it. A failed open is recorded as a
        // non-fatal failure and the handle is still returned, so the test goes on with it.
        return document;
    }

    test::TempDir dir;
    std::uint64_t store = 0;
    std::uint64_t history = 0;
};

// The serialised FfiSnapshotReason with wire tag `tag`, then `extra` bytes.
std::string reason_bytes(std::int32_t tag, std::string_view extra = {}) {
    // The tag takes four bytes. `reason_bytes(5)` is therefore a complete tag with no matching
    // variant, while `reason_bytes(1, "x")` is a valid reason followed by one byte too many.
    const api::Bytes bytes = api::encode(tag);
    return std::string(bytes.begin(), bytes.end()) + std::string(extra);
}

// Runs each malformed argument through a real call and compares the whole error text, then looks
// at both reference counts and at the stored data for traces of an operation that ran anyway.
TEST_F(EntryPointTest, ArgumentsThatCannotBeDecodedNameTheArgumentAndCallNothing) {
    // The encoding of an absent optional, kept as plain bytes so that several cases can build a
    // buffer from it. Being valid, it lets decoding get past `index_path` to the argument the case
    // is about, or leaves the path as the only bad one.
    const std::string none = take_bytes(value_buffer(std::optional<std::string>()));
    // A snapshot with the reason's bytes given; the result's size.
    const auto snapshot = [&](Status& s, const std::string& reason) -> std::uint64_t {
        // A refused call returns an empty buffer, so its size is 0 and can be compared in the same
        // way as the 0 of a refused constructor.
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
    // Strings with a NUL are built with an explicit length, as in `std::string("/w\0x", 4)`; from
    // the literal alone the string would end at "/w" and the case would test a valid path.
    const std::vector<Case> cases = {
        {"boolean byte 2",
         [&](Status& s) {
             quillet_core_fn_method_ffistore_add_workspace(
                 quillet_core_fn_clone_ffistore(store, &s), bytes_buffer("/w"), bytes_buffer(none),
                 2, &s);
             // The call returns nothing, so this constant only satisfies the common signature; for
             // such cases the status and the later checks carry the test.
             return std::uint64_t{0};
         },
         "Failed to convert arg 'portable':\nunexpected byte for Boolean"},
        {"optional tag 2, before a bad boolean",
         [&](Status& s) {
             // Two arguments are bad here, the tag 2 and the boolean 7. Only `index_path` is named
             // in the expected text, which fixes the order: decoding goes from left to right and
             // stops at the first failure.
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
             // The bad byte sits inside a list element, so the list's own framing is sound and the
             // index 0 in the message counts from the start of that string, not of the buffer.
             return quillet_core_fn_constructor_ffidocument_open(
                 bytes_buffer("/n.md"), value_buffer(std::vector<std::string>{"\xff"}), &s);
         },
         "Failed to convert arg 'allow_roots':\ninvalid utf-8 sequence of 1 bytes from index 0"},
        // A path holding a NUL would be cut there by the system and name another file.
        {"a path holding a NUL",
         [&](Status& s) {
             quillet_core_fn_method_ffistore_add_workspace(
                 quillet_core_fn_clone_ffistore(store, &s), bytes_buffer(std::string("/w\0x", 4)),
                 bytes_buffer(none), 0, &s);
             return std::uint64_t{0};
         },
         "Failed to convert arg 'path':\npath holds a NUL byte: /w\\0x"},
        {"an optional path holding a NUL",
         [&](Status& s) {
             // The NULs are inside a present optional, so the tag decodes properly and the path
             // check has to reach the inner value. Both NULs appear in the message, each as a
             // backslash and a 0.
             quillet_core_fn_method_ffistore_add_workspace(
                 quillet_core_fn_clone_ffistore(store, &s), bytes_buffer("/w"),
                 value_buffer(std::optional<std::string>(std::string("/i\0\0", 4))), 0, &s);
             return std::uint64_t{0};
         },
         "Failed to convert arg 'index_path':\npath holds a NUL byte: /i\\0\\0"},
        {"a history path holding a NUL",
         [&](Status& s) {
             // Written out because the `snapshot` helper always passes the plain path "/n.md".
             return take_bytes(quillet_core_fn_method_ffihistory_snapshot(
                                   quillet_core_fn_clone_ffihistory(history, &s),
                                   bytes_buffer(std::string("/n.md\0x", 7)),
                                   value_buffer(api::FfiSnapshotReason::manual),
                                   bytes_buffer("text"), &s))
                 .size();
         },
         "Failed to convert arg 'path':\npath holds a NUL byte: /n.md\\0x"},
        {"a sequence cut short, for a free function",
         [&](Status& s) {
             // The four bytes are a count that promises an item, and nothing follows. The first
             // item then needs four bytes and finds none, hence "0 < 4".
             return take_bytes(quillet_core_fn_func_fuzzy_rank(
                                   bytes_buffer(std::string("\0\0\0\1", 4)), bytes_buffer("q"), &s))
                 .size();
         },
         "Failed to convert arg 'items':\nnot enough bytes remaining in buffer (0 < 4)"},
    };
    // Taken once before the loop, so a reference lost or kept by one case also fails the cases
    // after it.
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
    // An operation that ran despite its refusal would have left a workspace or a snapshot. "/n.md"
    // is also what the history path with a NUL would become if cut at the NUL, so that case is
    // covered by the same listing.
    EXPECT_TRUE(workspaces().empty());
    EXPECT_TRUE(snapshots("/n.md").empty());
}

// Here the arguments decode and the operation itself fails. That gives code 1 with a typed error
// in the buffer, unlike the plain text that comes with an argument that cannot be decoded.
TEST_F(EntryPointTest, FailedOperationsAreCode1WithTheDefaultResult) {
    Status status;
    EXPECT_EQ(quillet_core_fn_constructor_ffidocument_open(
                  bytes_buffer((dir / "missing.md").string()),
                  value_buffer(std::vector<std::string>{}), &status),
              0u);
    // Fatal, because `error()` on the next line decodes a buffer that holds an error only when the
    // code is 1.
    ASSERT_EQ(status.code, QUILLET_CALL_ERROR);
    EXPECT_TRUE(status.error().is<FfiError::Io>());

    const std::uint64_t document = open_document("hello");
    Status slice;
    // The two numbers are a start and an exclusive end: 1 and 4 give "ell" further down. Here the
    // start 2 is within "hello" but the end 40 is past its 5 bytes, and the error reports the 40.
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
    // Two failed calls have each used up a clone by now, so only the reference from
    // `open_document` is left.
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

// Each path is a harmless name, a NUL and a tail. If it were cut at the NUL it would name
// something the test can look at afterwards: an existing file that must keep its text, or a name
// that must not appear.
TEST_F(EntryPointTest, PathsHoldingANulAreRefusedBeforeTheDiskIsTouched) {
    test::write_file(dir / "victim.md", "precious\n");
    test::write_file(dir / "doc.md", "doc\n");
    std::filesystem::create_directory(dir / "w");
    const std::string root = dir.path().string();
    // The NUL is added as a character, since a "\0" literal would add nothing.
    // `nul_path("victim.md", ".bak")` gives the root, "/victim.md", a NUL and ".bak".
    const auto nul_path = [&](std::string_view before, std::string_view after) {
        return root + "/" + std::string(before) + '\0' + std::string(after);
    };
    Status status;
    const std::uint64_t runtime = quillet_core_fn_constructor_ffiruntime_start(&status);
    // Comes before the open of doc.md. It also puts the part before the NUL of each path below
    // inside an allowed root.
    quillet_core_fn_method_ffiruntime_add_allowed_root(
        quillet_core_fn_clone_ffiruntime(runtime, &status), bytes_buffer(root), &status);
    const std::uint64_t document = quillet_core_fn_method_ffiruntime_open_document(
        quillet_core_fn_clone_ffiruntime(runtime, &status), bytes_buffer(root + "/doc.md"),
        &status);
    ASSERT_EQ(status.code, QUILLET_CALL_SUCCESS) << status.text();

    // `argument` is the parameter name expected in the message. It differs between entry points:
    // `new_path`, `path` or `root`.
    struct Case {
        std::string path;
        std::function<void(Status&, CoreBuffer)> call;
        std::string argument;
    };
    const std::vector<Case> cases = {
        {nul_path("victim.md", ".bak"),
         [&](Status& s, CoreBuffer path) {
             // Has a delayed effect: a document moved to the cut name would write to victim.md
             // only when saved, which is why the test edits and saves after the loop.
             quillet_core_fn_method_ffidocument_relocate(
                 quillet_core_fn_clone_ffidocument(document, &s), path, &s);
         },
         "new_path"},
        {nul_path("victim.md", ".copy"),
         [&](Status& s, CoreBuffer path) {
             quillet_core_fn_method_ffidocument_save_copy(
                 quillet_core_fn_clone_ffidocument(document, &s), path, &s);
         },
         "path"},
        {nul_path("new.md", ".txt"),
         [&](Status& s, CoreBuffer path) {
             quillet_core_fn_method_ffiruntime_create_file(
                 quillet_core_fn_clone_ffiruntime(runtime, &s), path, bytes_buffer("new"), &s);
         },
         "path"},
        {nul_path("victim.md", "zzz"),
         [&](Status& s, CoreBuffer path) {
             // A refused open returns 0, and the free gets that 0 with the same status. The
             // refusal must still be in the status afterwards, because the loop reads it there.
             quillet_core_fn_free_ffidocument(
                 quillet_core_fn_method_ffiruntime_open_document(
                     quillet_core_fn_clone_ffiruntime(runtime, &s), path, &s),
                 &s);
         },
         "path"},
        {nul_path("victim.md", "zzz"),
         [&](Status& s, CoreBuffer path) {
             quillet_core_fn_free_ffidocument(quillet_core_fn_constructor_ffidocument_open(
                                                  path, value_buffer(std::vector{root}), &s),
                                              &s);
         },
         "path"},
        {nul_path("w", "x"),
         [&](Status& s, CoreBuffer path) {
             // "w" exists as a folder, so a cut path would be one that can really be watched.
             quillet_core_fn_method_ffiruntime_watch_workspace(
                 quillet_core_fn_clone_ffiruntime(runtime, &s), path, &s);
         },
         "path"},
        {nul_path("w", "x"),
         [&](Status& s, CoreBuffer path) {
             quillet_core_fn_free_ffiworkspaceindex(
                 quillet_core_fn_method_ffiruntime_open_workspace_index(
                     quillet_core_fn_clone_ffiruntime(runtime, &s), path, &s),
                 &s);
         },
         "root"},
        {nul_path("recovery", ""),
         [&](Status& s, CoreBuffer path) {
             // The NUL is the last byte here, with no tail, so a check that only looked for text
             // after it would miss this case.
             quillet_core_fn_free_ffirecovery(
                 quillet_core_fn_constructor_ffirecovery_open(path, &s), &s);
         },
         "root"},
        {nul_path("other.db", ""),
         [&](Status& s, CoreBuffer path) {
             quillet_core_fn_free_ffistore(quillet_core_fn_constructor_ffistore_open(path, &s), &s);
         },
         "path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument + " " + c.path);
        Status refused;
        c.call(refused, bytes_buffer(c.path));
        ASSERT_EQ(refused.code, QUILLET_CALL_UNEXPECTED);
        // Builds the expected spelling by replacing the NUL with two characters, a backslash and a
        // 0. One replacement is enough because `nul_path` puts in a single NUL.
        std::string shown = c.path;
        shown.replace(shown.find('\0'), 1, "\\0");
        EXPECT_EQ(refused.text(),
                  "Failed to convert arg '" + c.argument + "':\npath holds a NUL byte: " + shown);
    }

    // The document kept its own path: the edit lands in doc.md.
    Status edit;
    // Inserts at offset 0, so "doc\n" becomes "EDIT doc\n". The save goes to whatever path the
    // document holds now, which makes a wrongly accepted relocation visible in victim.md.
    quillet_core_fn_method_ffidocument_apply_edit(
        quillet_core_fn_clone_ffidocument(document, &edit), 0, 0, bytes_buffer("EDIT "), &edit);
    quillet_core_fn_method_ffidocument_save(quillet_core_fn_clone_ffidocument(document, &edit),
                                            &edit);
    ASSERT_EQ(edit.code, QUILLET_CALL_SUCCESS) << edit.text();
    EXPECT_EQ(test::read_file(dir / "victim.md"), "precious\n");
    EXPECT_EQ(test::read_file(dir / "doc.md"), "EDIT doc\n");
    // These are the parts before the NUL in the create, recovery and store cases.
    for (const char* cut : {"new.md", "recovery", "other.db"}) {
        EXPECT_FALSE(std::filesystem::exists(dir / cut)) << cut;
    }

    quillet_core_fn_method_ffiruntime_shutdown(quillet_core_fn_clone_ffiruntime(runtime, &status),
                                               &status);
    quillet_core_fn_free_ffidocument(document, &status);
    quillet_core_fn_free_ffiruntime(runtime, &status);
    EXPECT_EQ(status.code, QUILLET_CALL_SUCCESS);
}

TEST_F(EntryPointTest, ErrorTextsAreUtf8WhateverBytesTheyCarry) {
    Status status;
    const std::uint64_t recovery = quillet_core_fn_constructor_ffirecovery_open(
        bytes_buffer((dir / "recovery").string()), &status);
    ASSERT_EQ(status.code, QUILLET_CALL_SUCCESS) << status.text();
    // The stray byte does not make the argument undecodable: the call gets as far as the operation
    // and fails there with code 1, and its message then quotes the id.
    take_bytes(quillet_core_fn_method_ffirecovery_load(
        quillet_core_fn_clone_ffirecovery(recovery, &status), bytes_buffer("id\xff"), &status));
    ASSERT_EQ(status.code, QUILLET_CALL_ERROR);
    // Decoded strictly: an ill-formed text would fail here.
    const std::string bytes = take_bytes(std::exchange(status.error_buf, CoreBuffer{}));
    const auto error = api::decode<FfiError, api::CoreStrict>(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(error.is<FfiError::Storage>()) << error.description();
    // The byte 0xff comes back as U+FFFD, the replacement character, after the intact "id".
    EXPECT_NE(error.as<FfiError::Storage>().message.find("id\uFFFD"), std::string::npos)
        << error.description();

    // A code 2 text too: here an argument's path with a NUL and a stray byte.
    Status refused;
    quillet_core_fn_method_ffistore_add_recent(quillet_core_fn_clone_ffistore(store, &refused),
                                               bytes_buffer(std::string("/a\xff\0", 4)), &refused);
    ASSERT_EQ(refused.code, QUILLET_CALL_UNEXPECTED);
    EXPECT_EQ(refused.text(), "Failed to convert arg 'path':\npath holds a NUL byte: /a\uFFFD\\0");
    quillet_core_fn_free_ffirecovery(recovery, &status);
}

TEST_F(EntryPointTest, FreeFunctionsNeverReportCode1) {
    Status status;
    // The input is not valid UTF-8, yet the conversion succeeds. Only the bold part is checked, so
    // the test does not settle what becomes of the stray byte.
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
    // A clone is the same handle value with a higher count, not a second object.
    EXPECT_EQ(quillet_core_fn_clone_ffistore(store, &status), store);
    EXPECT_EQ(ref_count(store), refs + 1);
    // Passes `store` itself, which is right only because of the clone just made: the call uses up
    // one of the two references and the fixture keeps the other. Without that clone the fixture's
    // own reference would be spent.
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
    // The clone is used up by the call, so the count checked next is unchanged.
    EXPECT_GT(quillet_core_fn_method_ffieventqueue_capacity(
                  quillet_core_fn_clone_ffieventqueue(queue, &status), &status),
              0u);
    EXPECT_EQ(ref_count(queue), queue_refs);
    quillet_core_fn_method_ffiruntime_shutdown(quillet_core_fn_clone_ffiruntime(runtime, &status),
                                               &status);
    // The runtime goes first, and the queue's handle stays valid because the caller holds a
    // reference of its own.
    quillet_core_fn_free_ffiruntime(runtime, &status);
    quillet_core_fn_free_ffieventqueue(queue, &status);
    EXPECT_EQ(status.code, QUILLET_CALL_SUCCESS);
}

TEST_F(EntryPointTest, AHistoryOutlivesTheFreeOfItsStore) {
    Status status;
    // The precondition of the test: the open history holds no counted reference to the store
    // object, so the free below really is the last one.
    ASSERT_EQ(ref_count(store), 1u);
    // Leaves 0 in `store`, which tells the destructor to skip it.
    quillet_core_fn_free_ffistore(std::exchange(store, 0), &status); // the last reference
    const auto info =
        take_value<std::optional<api::FfiSnapshotInfo>>(quillet_core_fn_method_ffihistory_snapshot(
            quillet_core_fn_clone_ffihistory(history, &status), bytes_buffer("/n.md"),
            value_buffer(api::FfiSnapshotReason::manual), bytes_buffer("kept"), &status));
    ASSERT_EQ(status.code, QUILLET_CALL_SUCCESS) << status.text();
    ASSERT_TRUE(info.has_value());
    ASSERT_EQ(snapshots("/n.md").size(), 1u);
    // Reads the content back by the id from the snapshot's result, so both writing and reading are
    // shown to work after the store's handle is gone.
    EXPECT_EQ(take_value<api::Bytes>(quillet_core_fn_method_ffihistory_read(
                  quillet_core_fn_clone_ffihistory(history, &status), info->id, &status)),
              api::Bytes({'k', 'e', 'p', 't'}));
}

} // namespace
} // namespace quillet::library_test
