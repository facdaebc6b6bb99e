// The recovery buffers in the core's recovery folder: what a buffer holds,
// and the order and coalescing of the writes on the store's own thread.
#include "LogCapture.h"
#include "client/proxies.h"
#include "client/testing/recording_fakes.h"
#include "settings/RecoveryOwnerLock.h"
#include "settings/RecoveryStore.h"
#include "support/UserMessage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <future>
#include <optional>

using quillet::api::FfiError;
using quillet::api::FfiRecoveryBuffer;
using quillet::api::testing::RecordingFfiDocument;
using quillet::api::testing::RecordingFfiRecovery;
using quillet::app::FfiRecoveryStore;
using quillet::app::LogCapture;
using quillet::app::RecoveredBuffer;
using quillet::app::RecoveryOwnerLock;

namespace {

// What the store asked the core to write: the id, the file's line and the text.
struct Written {
    std::string id;
    std::string header;
    std::string text;
    bool operator==(const Written&) const = default;
};

// A document that is not the core's, holding `text`: the store reads it
// and hands the core the text.
std::shared_ptr<RecordingFfiDocument> holding(std::string text) {
    auto document = std::make_shared<RecordingFfiDocument>();
    document->onText = [text = std::move(text)] { return text; };
    return document;
}

// A document of the core's, read from a file holding `text`.
std::shared_ptr<quillet::api::FfiDocument>
coreDocument(const QTemporaryDir& dir, const QString& name, const QByteArray& text) {
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        return nullptr;
    }
    file.close();
    return quillet::api::FfiDocument::open(file.fileName().toStdString(),
                                           {dir.path().toStdString()});
}

quillet::app::BufferSource at(const QString& path) {
    return {.path = path, .readFrom = std::nullopt};
}

std::vector<Written> written(const RecordingFfiRecovery& core) {
    std::vector<Written> writes;
    for (const auto& call : core.saveCalls) {
        const std::size_t end = call.text.find('\n');
        writes.push_back({call.id, call.text.substr(0, end), call.text.substr(end + 1)});
    }
    return writes;
}

} // namespace

class RecoveryStoreTest : public QObject {
    Q_OBJECT
private slots:
    void aBufferNamesItsFileAndReadsBackInTheCore() {
        QTemporaryDir dir;
        FfiRecoveryStore store(
            quillet::api::FfiRecovery::open(dir.filePath("recovery").toStdString()));
        const QString spaced = dir.filePath("notes/a b.md");
        const QString odd = dir.filePath("notes/ü\nline%20.md");
        // The core's documents write their own text.
        const auto text = coreDocument(dir, "text.md", "# Text\n\nmore\n");
        const auto empty = coreDocument(dir, "empty.md", "");
        QVERIFY(text && empty);
        using quillet::api::FfiDocumentEncoding;
        using quillet::api::FfiLineEnding;
        const quillet::app::FileForm utf16{FfiDocumentEncoding::utf16Le, FfiLineEnding::crlf};
        const quillet::app::FileForm bom{FfiDocumentEncoding::utf8Bom, FfiLineEnding::cr};
        store.save("one",
                   {.path = spaced, .readFrom = quillet::app::FileVersion{123, 45}, .form = utf16},
                   text);
        store.save("two", at(odd), empty);
        store.save("three", {.path = spaced, .readFrom = std::nullopt, .form = bom}, empty);
        store.flush();
        // A file in the folder that names no file is no buffer of ours.
        QFile stray(dir.filePath("recovery/stray.md"));
        QVERIFY(stray.open(QIODevice::WriteOnly));
        stray.write("just text\n");
        stray.close();
        // An earlier version's buffer names no form.
        QFile earlier(dir.filePath("recovery/earlier.md"));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write(QUrl::fromLocalFile(spaced).toEncoded() + " 7 8\nold\n");
        earlier.close();

        QList<RecoveredBuffer> listed = store.list();
        std::ranges::sort(listed, {}, &RecoveredBuffer::id);
        QCOMPARE(listed.size(), 4);
        QCOMPARE(listed[1].id, "one");
        QCOMPARE(listed[1].path, spaced);
        QVERIFY(listed[1].savedAt > 0);
        // The file's version the text was read from, its form and the text's size.
        QCOMPARE(listed[1].readFrom, (quillet::app::FileVersion{123, 45}));
        QCOMPARE(listed[1].form, utf16);
        QCOMPARE(listed[1].bytes, 13);
        QCOMPARE(listed[2].id, "three");
        QCOMPARE(listed[2].readFrom, std::nullopt);
        QCOMPARE(listed[2].form, bom);
        QCOMPARE(listed[3].readFrom, std::nullopt);
        QCOMPARE(listed[3].form, std::nullopt);
        QCOMPARE(listed[3].path, odd);
        QCOMPARE(listed[0].id, "earlier");
        QCOMPARE(listed[0].readFrom, (quillet::app::FileVersion{7, 8}));
        QCOMPARE(listed[0].form, std::nullopt);
        QCOMPARE(store.load("earlier"), std::optional<std::string>("old\n"));
        QCOMPARE(store.load("one"), std::optional<std::string>("# Text\n\nmore\n"));
        QCOMPARE(store.load("two"), std::optional<std::string>(""));
        QCOMPARE(store.load("stray"), std::nullopt);
        {
            LogCapture log;
            QCOMPARE(store.load("none"), std::nullopt);
            QCOMPARE(log.lines().size(), 1);
        }

        store.discard("one");
        store.discard("three");
        store.discard("earlier");
        store.flush();
        QCOMPARE(store.list().size(), 1);
        QCOMPARE(store.list().first().id, "two");
    }

    // A buffer whose file moved names it where it is now, in one write of
    // the whole buffer (the core replaces a buffer at once), after the
    // writes asked for first; what it keeps of the file stays.
    void aMovedBufferNamesItsFileWhereItIsNowAndKeepsTheRest() {
        QTemporaryDir dir;
        auto core = std::make_shared<RecordingFfiRecovery>();
        const auto real = quillet::api::FfiRecovery::open(dir.filePath("recovery").toStdString());
        core->onSave = [&](const std::string& id, const std::string& text) {
            return real->save(id, text);
        };
        core->onLoad = [&](const std::string& id) { return real->load(id); };
        core->onList = [&] { return real->list(); };
        FfiRecoveryStore store(core);
        const quillet::app::FileForm utf16{quillet::api::FfiDocumentEncoding::utf16Le,
                                           quillet::api::FfiLineEnding::crlf};
        const std::string text = "# Text\n" + std::string(100000, 'x') + "\n";
        store.save("note", {.path = "/w/notes/a b.md", .readFrom = {{123, 45}}, .form = utf16},
                   holding(text));
        store.save("other", at("/w/notesmore/c.md"), holding("other"));
        store.move("note", "/w/notes", "/w/archive");
        store.move("other", "/w/notes", "/w/archive");
        store.move("note", "/w/archive/a b.md", "/w/archive/b.md");
        store.flush();

        QList<RecoveredBuffer> listed = store.list();
        std::ranges::sort(listed, {}, &RecoveredBuffer::id);
        QCOMPARE(listed.size(), 2);
        QCOMPARE(listed[0].path, "/w/archive/b.md");
        QCOMPARE(listed[0].readFrom, (quillet::app::FileVersion{123, 45}));
        QCOMPARE(listed[0].form, utf16);
        QCOMPARE(store.load("note"), std::optional(text));
        QCOMPARE(listed[1].path, "/w/notesmore/c.md");
        QCOMPARE(store.load("other"), std::optional<std::string>("other"));
        // Never removed and written anew: replaced in place.
        QVERIFY(core->discardCalls.empty());
    }

    void aQueuedSaveGivesWayToANewerOneOfItsIdAndToADiscard() {
        auto core = std::make_shared<RecordingFfiRecovery>();
        std::promise<void> started;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        bool first = true;
        core->onSave = [&](const std::string&, const std::string&) {
            if (std::exchange(first, false)) {
                started.set_value();
                released.wait();
            }
            return FfiRecoveryBuffer{};
        };
        FfiRecoveryStore store(core);
        store.save("a", at("/w/a.md"), holding("1"));
        started.get_future().wait(); // the writer is busy with "1"
        store.save("a", at("/w/a.md"), holding("2"));
        store.save("b", at("/w/b.md"), holding("x"));
        store.save("a", at("/w/renamed.md"), holding("3"));
        store.discard("b");
        store.save("b", at("/w/b.md"), holding("y"));
        release.set_value();
        store.flush();

        QCOMPARE(core->calls, (std::vector<std::string>{"save", "save", "discard", "save"}));
        QCOMPARE(written(*core), (std::vector<Written>{{"a", "file:///w/a.md", "1"},
                                                       {"a", "file:///w/renamed.md", "3"},
                                                       {"b", "file:///w/b.md", "y"}}));
        QCOMPARE(core->discardCalls.at(0).id, "b");
    }

    void failuresAreLoggedAndTheWritesAfterThemRun() {
        auto core = std::make_shared<RecordingFfiRecovery>();
        const FfiError full{FfiError::Io{"No space left on device"}};
        core->saveScript.thenThrow(full);
        core->onList = [] {
            return std::vector<FfiRecoveryBuffer>{{.id = "a", .savedAt = 1, .preview = ""}};
        };
        core->loadScript.thenThrow(full).thenThrow(full);
        LogCapture log;
        FfiRecoveryStore store(core);
        // Each save's outcome is reported; saveNow tells it too.
        QList<std::optional<QString>> outcomes;
        store.setSaveReport(
            [&](const std::optional<QString>& failure) { outcomes.append(failure); });
        store.save("a", at("/w/a.md"), holding("text"));
        store.flush();
        QCOMPARE(outcomes, (QList<std::optional<QString>>{quillet::app::userMessage(full)}));
        QVERIFY(store.saveNow("a", at("/w/a.md"), holding("text")));
        QCOMPARE(outcomes.size(), 2);
        QCOMPARE(outcomes.last(), std::nullopt);
        store.discard("a");
        store.flush();
        QVERIFY(store.list().isEmpty());
        QCOMPARE(store.load("a"), std::nullopt);
        QCOMPARE(core->calls,
                 (std::vector<std::string>{"save", "save", "discard", "list", "load", "load"}));
        const QString failure = "failed: " + quillet::app::describe(full);
        const QString category = "com.quillet.Quillet.documents";
        QCOMPARE(log.lines(),
                 (QList<LogCapture::Line>{{category, QtCriticalMsg, "recovery save " + failure},
                                          {category, QtCriticalMsg, "recovery load " + failure},
                                          {category, QtCriticalMsg, "recovery load " + failure}}));
    }

    void goingAwayFinishesTheWritesAskedFor() {
        auto core = std::make_shared<RecordingFfiRecovery>();
        {
            FfiRecoveryStore store(core);
            store.save("a", at("/w/a.md"), holding("text"));
            store.discard("b");
        }
        QCOMPARE(core->calls, (std::vector<std::string>{"save", "discard"}));
    }
    void aCopyWithoutItsLockMakesNoIdsUntilItTakesIt() {
        QTemporaryDir dir;
        // Where the folder should be, a file: no lock can be taken.
        QFile blocker(dir.filePath("blocked"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString folder = dir.filePath("blocked/recovery");
        LogCapture log;
        FfiRecoveryStore store(std::make_shared<RecordingFfiRecovery>(), folder);
        QCOMPARE(store.newID(), std::nullopt);
        QCOMPARE(log.lines().size(), 2); // at the start, and tried again
        QVERIFY(blocker.remove());
        const std::optional<QString> id = store.newID();
        QVERIFY(id);
        QVERIFY(!RecoveryOwnerLock::markOf(*id).isEmpty());
        QVERIFY(QFileInfo::exists(folder + "/" + RecoveryOwnerLock::markOf(*id) + ".lock"));
    }

    void aBufferBelongsToTheCopyThatHoldsItsMarksLock() {
        QTemporaryDir dir;
        const QString folder = dir.filePath("recovery");
        std::optional<RecoveryOwnerLock> first(std::in_place, folder);
        const RecoveryOwnerLock second(folder);
        const QString firstID = first->newID();
        const QString secondID = second.newID();
        // Ids the core takes: 1 to 64 of A-Z, a-z, 0-9, "_" and "-".
        const QRegularExpression idRule(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
        QVERIFY(idRule.match(firstID).hasMatch());
        QCOMPARE(RecoveryOwnerLock::markOf(firstID), first->mark());
        QVERIFY(first->mark() != second.mark());
        QVERIFY(first->newID() != firstID);

        QVERIFY(second.isHeldByAnotherCopy(firstID));
        QVERIFY(first->isHeldByAnotherCopy(secondID));
        QVERIFY(!first->isHeldByAnotherCopy(firstID));
        // No mark, or a mark whose lock file is gone: an earlier run's.
        QVERIFY(!second.isHeldByAnotherCopy(QStringLiteral("0f0e0d0c0b0a09080706050403020100")));
        QVERIFY(!second.isHeldByAnotherCopy(QStringLiteral("0123456789abcdef_1")));

        // A copy that ended (here: let go of its lock) owns nothing.
        first.reset();
        QVERIFY(!second.isHeldByAnotherCopy(firstID));
        // A crashed copy leaves its lock file unlocked: it goes on the way.
        const QString crashed = folder + QStringLiteral("/fedcba9876543210.lock");
        QFile leftOver(crashed);
        QVERIFY(leftOver.open(QIODevice::WriteOnly));
        leftOver.close();
        QVERIFY(!second.isHeldByAnotherCopy(QStringLiteral("fedcba9876543210_1")));
        QVERIFY(!QFileInfo::exists(crashed));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{second.mark() + ".lock"});
    }

    // A killed copy leaves its lock file behind: the next copy to start
    // clears it, and leaves alone the lock of a copy that still runs and
    // whatever else the folder holds.
    void aStartingCopyClearsTheLocksOfGoneCopies() {
        QTemporaryDir dir;
        const QString folder = dir.filePath("recovery");
        const RecoveryOwnerLock running(folder);
        const QStringList others{QStringLiteral("0123456789abcdef_x.md"),
                                 QStringLiteral("notes.lock")};
        for (const QString& name : QStringList{"fedcba9876543210.lock"} + others) {
            QFile file(folder + "/" + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        const RecoveryOwnerLock starting(folder);
        QStringList expected =
            others + QStringList{running.mark() + ".lock", starting.mark() + ".lock"};
        expected.sort();
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), expected);
        QVERIFY(starting.isHeldByAnotherCopy(running.newID()));
    }
};

QTEST_GUILESS_MAIN(RecoveryStoreTest)
#include "recovery_store_test.moc"
