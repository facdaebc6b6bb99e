/*
 * Checks the fakes that stand in for the document and the store in other tests. A call is recorded
 * twice, by name in one list for the whole object and with its arguments in a list for its method,
 * and is then answered by a handler, a queued script or a fallback. The last test does this from
 * several threads at once.
 */
#include "client/testing/recording_fakes.h"

#include <QTest>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using quillet::api::FfiDocumentProtocol;
using quillet::api::FfiError;
using quillet::api::FfiLineEnding;
using quillet::api::testing::RecordingFfiDocument;
using quillet::api::testing::RecordingFfiStore;

class RecordingFakesTest : public QObject {
    Q_OBJECT
private slots:
    void recordsCallsInOrderWithTheirArguments() {
        auto fake = std::make_shared<RecordingFfiDocument>();
        // The calls go through the protocol type while fake keeps access to the recorded lists;
        // both pointers share one object.
        std::shared_ptr<FfiDocumentProtocol> document = fake;
        document->applyEdit(1, 3, "ab");
        document->revision();
        document->slice(0, 2);
        QCOMPARE(fake->calls, (std::vector<std::string>{"applyEdit", "revision", "slice"}));
        QVERIFY(fake->applyEditCalls ==
                (std::vector<RecordingFfiDocument::ApplyEditCall>{{1, 3, "ab"}}));
        QCOMPARE(fake->revisionCalls.size(), std::size_t{1});
    }

    void answersFromTheScriptThenTheFallback() {
        RecordingFfiDocument fake;
        // Queued answers are used up in order: the first call gets 4, the second throws, and the
        // third finds the queue empty and gets the fallback, 9.
        fake.revisionScript.then(4).thenThrow(FfiError{FfiError::ReadOnly{}});
        fake.revisionScript.fallback = 9;
        QCOMPARE(fake.revision(), std::uint64_t{4});
        QVERIFY_THROWS_EXCEPTION(FfiError, fake.revision());
        QCOMPARE(fake.revision(), std::uint64_t{9});
        // An enum answers its first case.
        QCOMPARE(fake.lineEnding(), FfiLineEnding::lf);

        RecordingFfiStore store;
        // A single throw is queued, so the second put goes through. The one that threw is recorded
        // as well, which makes two calls.
        store.sessionPutScript.thenThrow(FfiError{FfiError::Storage{"disk full"}});
        QVERIFY_THROWS_EXCEPTION(FfiError, store.sessionPut("k", "v"));
        store.sessionPut("k", "w");
        QCOMPARE(store.sessionPutCalls.size(), std::size_t{2});
    }

    void handlerAnswersInPlaceOfTheScript() {
        RecordingFfiStore store;
        store.onSessionGet = [](const std::string& key) -> std::optional<std::string> {
            return key == "tabs" ? std::optional<std::string>("[]") : std::nullopt;
        };
        QCOMPARE(store.sessionGet("tabs"), std::optional<std::string>("[]"));
        QCOMPARE(store.sessionGet("other"), std::optional<std::string>());
    }

    // Background work calls a document while the interface thread does.
    void callsFromSeveralThreadsAtOnceAreAllRecorded() {
        RecordingFfiDocument fake;
        fake.revisionScript.fallback = 3;
        constexpr int perThread = 20000;
        std::atomic<int> wrongAnswers = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t) {
            // The thread number is captured by value, since the loop changes t while the threads
            // already run.
            threads.emplace_back([&, t] {
                for (int i = 0; i < perThread; ++i) {
                    if (t == 0) {
                        fake.highlightAhead(64);
                    } else if (fake.revision() != 3) {
                        // Only counted here and checked after the join: a failing QtTest check
                        // returns from the function it stands in, which would be this lambda and
                        // not the test.
                        ++wrongAnswers;
                    }
                }
            });
        }
        // Joining comes before any check, so that no thread still writes to the lists being read,
        // and no early return destroys a joinable std::thread, which would end the program.
        for (std::thread& thread : threads) {
            thread.join();
        }
        QCOMPARE(wrongAnswers.load(), 0);
        // One thread calls highlightAhead and two call revision, so the shared list holds 3 ×
        // 20000 = 60000 names, and the lists by method 20000 and 40000.
        QCOMPARE(fake.calls.size(), std::size_t{3 * perThread});
        QCOMPARE(fake.highlightAheadCalls.size(), std::size_t{perThread});
        QCOMPARE(fake.revisionCalls.size(), std::size_t{2 * perThread});
    }
};

QTEST_GUILESS_MAIN(RecordingFakesTest)
#include "recording_fakes_test.moc"
