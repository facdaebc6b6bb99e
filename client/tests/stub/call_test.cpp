/*
 * Drives the proxies against a scripted core, to pin down how status codes, result buffers and
 * arguments cross the boundary. A test typically sets an outcome with script(), makes a proxy
 * call, and then looks at what came back or was thrown and at what the stub recorded: unreleased
 * buffers, events in order, and the last call with its arguments. A script serves one call; a call
 * without one gets a plain default answer. Failures that end the process are watched through death
 * tests, in a child process.
 */
#include "api/codec.h"
#include "client/call.h"
#include "stub/stub_fixture.h"

#include <cstdlib>
#include <functional>
#include <gmock/gmock.h>
#include <optional>
#include <string>
#include <vector>

namespace quillet::client::stub {
namespace {

using api::FfiError;
using api::FfiInternalError;
using Kind = FfiInternalError::Kind;

using CallTest = StubCoreTest;

Buffer encoded(const FfiError& error) {
    return Buffer{api::encode(error)};
}

// What a throwing call ended with, as one comparable text.
std::string outcomeOf(const std::function<std::string()>& call) {
    // The prefix keeps the three endings apart, so a result whose text equals an error's message
    // cannot pass for that error.
    try {
        return "result " + call();
    } catch (const FfiError& e) {
        return std::string("FfiError ") + e.what();
    } catch (const FfiInternalError& e) {
        return "internal " + std::to_string(static_cast<int>(e.kind())) + " " + e.description();
    }
}

// Must keep the format outcomeOf() uses for an FfiInternalError, or the comparisons fail.
std::string internal(Kind kind, std::string_view text) {
    return "internal " + std::to_string(static_cast<int>(kind)) + " " + std::string(text);
}

TEST_F(CallTest, ThrowingCallTurnsEachStatusIntoItsOutcomeAndReleasesTheBuffer) {
    api::Bytes error_with_extra_byte = api::encode(FfiError{FfiError::ReadOnly{}});
    // The ReadOnly error itself is complete, but a lifted value must fill its buffer, so the table
    // expects incompleteData and not ReadOnly.
    error_with_extra_byte.push_back(0);
    const FfiError out_of_bounds{FfiError::OutOfBounds{.offset = 12, .len = 40}};
    // Among the faults, an empty buffer gets the fixed message while a length of 3 with null data
    // gives an empty one, because panicMessage() looks at the length before the data. The invalid
    // byte FF comes back as EF BF BD, the UTF-8 form of U+FFFD.
    const struct {
        const char* name;
        Outcome outcome;
        std::string expected;
    } cases[] = {
        {"success", returning(bytes("body")), "result body"},
        {"core error", failing(1, encoded(out_of_bounds)),
         "FfiError Quillet.FfiError.OutOfBounds(offset: 12, len: 40)"},
        {"core error with a byte left over", failing(1, Buffer{error_with_extra_byte}),
         internal(Kind::incompleteData,
                  "The buffer still has data after lifting its containing value")},
        {"core error cut short", failing(1, Buffer{{0, 0}}),
         internal(Kind::bufferOverflow,
                  "Reading the requested value would read past the end of the buffer")},
        {"fault without a message", failing(2),
         internal(Kind::corePanic, "The core faulted without a message")},
        {"fault with an empty buffer", failing(2, bytes("")),
         internal(Kind::corePanic, "The core faulted without a message")},
        {"fault with a message", failing(2, bytes("index out of range")),
         internal(Kind::corePanic, "index out of range")},
        {"fault with invalid UTF-8", failing(2, bytes("bad \xff byte")),
         internal(Kind::corePanic, "bad \xEF\xBF\xBD byte")},
        {"fault with null data", failing(2, Buffer{{1, 2, 3}, true}),
         internal(Kind::corePanic, "")},
        {"unknown code", failing(5, bytes("left behind")),
         internal(Kind::unexpectedCallStatusCode,
                  "The call status code is not one of the expected codes")},
    };
    // text() suits the whole table because it returns a buffer and also lifts an FfiError on code
    // 1. The cases share one proxy, so an earlier failure must not spoil a later call.
    auto document = proxy<api::FfiDocument>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script(c.outcome);
        EXPECT_EQ(outcomeOf([&] { return document->text(); }), c.expected);
        EXPECT_TRUE(stub()->live.empty()) << "the result or error buffer was not released";
    }
    // A failed call leaves the proxy usable.
    EXPECT_EQ(document->text(), "");
}

TEST_F(CallTest, CancelledCallStopsTheProcess) {
    auto document = proxy<api::FfiDocument>();
    // Scripting outside the death statement works here because there is only one: a child that
    // runs the test again from the start sets the same outcome on its way.
    script(failing(3));
    EXPECT_DEATH(document->save(), "Cancellation not supported yet");
}

TEST_F(CallTest, OperationThatCannotFailStopsTheProcessOnAnyFailure) {
    api::Bytes report_with_extra_byte = api::encode(std::optional<api::FfiIndexReport>{});
    report_with_extra_byte.push_back(7);
    // Each death statement scripts its own outcome: a death test's child runs
    // the test again from the start.
    auto index = proxy<api::FfiWorkspaceIndex>();
    // The pattern is matched against what the child wrote to stderr, which is where fatal() puts
    // the exception's text.
    EXPECT_DEATH(
        {
            script(failing(1, encoded(FfiError{FfiError::ReadOnly{}})));
            index->isIndexing();
        },
        "CALL_ERROR but no errorClass specified");
    EXPECT_DEATH(
        {
            script(failing(2, bytes("watcher lock poisoned")));
            index->isIndexing();
        },
        "watcher lock poisoned");
    EXPECT_DEATH(
        {
            script(failing(5));
            index->isIndexing();
        },
        "call status code is not one of the expected codes");
    // The call itself succeeds here and the failure comes from lifting the result, so this shows
    // that lifting is also covered by the stop.
    EXPECT_DEATH(
        {
            script(returning(Buffer{report_with_extra_byte}));
            index->lastReport();
        },
        "still has data after lifting");
    // And the free functions, which have no object.
    EXPECT_DEATH(
        {
            script(failing(2, bytes("converter fault")));
            api::htmlToMarkdown("<p>x</p>");
        },
        "converter fault");
}

TEST_F(CallTest, OperationThatCannotFailReleasesTheErrorBufferOfAnUnexpectedError) {
    // The release happens before the stop, so it is seen from inside the
    // dying process: it exits normally only when nothing is left over.
    auto runtime = proxy<api::FfiRuntime>();
    EXPECT_EXIT(
        {
            script(failing(1, encoded(FfiError{FfiError::ReadOnly{}})));
            try {
                // callCore() is used directly, because the proxy method would turn the exception
                // into a stop before the catch could look at it.
                client::callCore(ErrorPolicy::none, [&](CoreCallStatus* status) {
                    return quillet_core_fn_method_ffiruntime_is_watching(runtime->cloneHandle(),
                                                                         status);
                });
            } catch (const FfiInternalError& e) {
                // Exit code 0 needs both the right kind and no live buffer; 1 means that either
                // was wrong, and 2 below that nothing was thrown.
                std::exit(e.kind() == Kind::unexpectedCallError && stub()->live.empty() ? 0 : 1);
            }
            std::exit(2);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(CallTest, ResultsAreLiftedLeniently) {
    auto document = proxy<api::FfiDocument>();
    // C3 opens a two-byte sequence, but "(" cannot continue it, so C3 alone becomes U+FFFD and "("
    // survives.
    script(returning(bytes("caf\xc3\xa9 \xc3(")));
    EXPECT_EQ(document->path(), "caf\xc3\xa9 \xEF\xBF\xBD(");
    script(returning(Buffer{{'x', 'y'}, true}));
    EXPECT_EQ(document->text(), "") << "a text buffer with null data is the empty text";
    script(returning(std::uint64_t{2}));
    EXPECT_TRUE(document->isDirty()) << "any boolean byte but 0 is true";
    script(returning(std::uint64_t{0}));
    EXPECT_FALSE(document->isDirty());

    const api::FfiLineStats stats{
        .medianLineChars = 40, .needsLongLineNotice = true, .wordCount = 9};
    script(returning(Buffer{api::encode(stats)}));
    EXPECT_EQ(document->lineStats(), stats);

    api::Bytes one_byte_more = api::encode(stats);
    one_byte_more.push_back(0);
    script(returning(Buffer{one_byte_more}));
    try {
        document->lineStats();
        ADD_FAILURE() << "a result with a byte left over was taken";
    } catch (const FfiInternalError& e) {
        EXPECT_EQ(e.kind(), Kind::incompleteData);
    }
    EXPECT_TRUE(stub()->live.empty()) << "an undecodable result buffer is still released";

    auto index = proxy<api::FfiWorkspaceIndex>();
    EXPECT_EQ(index->lastReport(), std::nullopt);
}

TEST_F(CallTest, ArgumentsReachTheCoreWholeAndInOrder) {
    auto document = proxy<api::FfiDocument>();
    document->applyEdit(3, 7, "");
    Call call = lastCall();
    EXPECT_EQ(call.symbol, "quillet_core_fn_method_ffidocument_apply_edit");
    // The receiver is not among the recorded arguments, so args[0] is the first declared
    // parameter.
    ASSERT_EQ(call.args.size(), 3u);
    EXPECT_EQ(call.args[0].scalar, 3u);
    EXPECT_EQ(call.args[1].scalar, 7u);
    EXPECT_EQ(call.args[2].bytes, api::Bytes{}) << "an empty text is still a buffer";
    EXPECT_THAT(stub()->events, ::testing::Contains("from_bytes:0"));

    const std::string with_nul("a\0b", 3);
    document->applyEdit(0, 0, with_nul);
    EXPECT_EQ(lastCall().args[2].bytes, (api::Bytes{'a', 0, 'b'}));

    document->exportHtml(true);
    EXPECT_EQ(lastCall().args[0].scalar, 1u);

    const std::vector<api::FfiReplacement> replacements{{.start = 1, .end = 2, .text = "é"}};
    document->applyEdits(replacements);
    EXPECT_EQ(lastCall().args[0].bytes, api::encode(replacements));

    auto history = proxy<api::FfiHistory>();
    history->delete_(-5);
    // The scalar is recorded unsigned, so -5 arrives as 18446744073709551611; the cast brings the
    // sign back.
    EXPECT_EQ(static_cast<std::int64_t>(lastCall().args[0].scalar), -5);
}

TEST_F(CallTest, ObjectArgumentsAreFreshClonesLoweredInDeclarationOrder) {
    auto store = proxy<api::FfiStore>();
    // Drops anything recorded so far, so the comparison below covers just the one call.
    stub()->events.clear();
    auto history = api::FfiHistory::open(*store, "/h");
    // The store is cloned before the path is lowered, following the order of the parameters; "/h"
    // accounts for the 2 in from_bytes:2, and the entry point runs last.
    EXPECT_EQ(stub()->events,
              (std::vector<std::string>{"clone:" + std::to_string(store->handle), "from_bytes:2",
                                        "call:quillet_core_fn_constructor_ffihistory_open"}));
    // The stub gives a clone the same number as its original, so the handle shows which object was
    // passed and the reference count shows who still holds it.
    EXPECT_EQ(lastCall().args[0].scalar, store->handle);
    EXPECT_EQ(refs(store->handle), 1) << "the store proxy keeps its own reference";

    auto runtime = proxy<api::FfiRuntime>();
    auto index = proxy<api::FfiWorkspaceIndex>();
    runtime->attachIndex(*index);
    EXPECT_EQ(lastCall().args[0].scalar, index->handle);
    EXPECT_EQ(refs(index->handle), 1);
}

TEST_F(CallTest, FreeFunctionsRunTheWholeSequence) {
    script(returning(bytes("0.1.0")));
    EXPECT_EQ(api::quilletCoreVersion(), "0.1.0");
    const std::vector<api::FfiFuzzyHit> hits{
        {.id = "save", .score = 12, .matchRanges = {{.start = 0, .end = 2}}}};
    script(returning(Buffer{api::encode(hits)}));
    EXPECT_EQ(api::fuzzyRank({{.id = "save", .haystack = "Save"}}, "sa"), hits);
    // A free function has no receiver, which the stub records as handle 0.
    EXPECT_EQ(lastCall().handle, 0u);
}

} // namespace
} // namespace quillet::client::stub
