/*
 * Checks how a session snapshot travels between its struct form and JSON text, and how a store
 * wrapper moves that text across the FFI. The decoding table feeds raw bytes to fromJson, which
 * yields a whole snapshot or nothing. The encoding tests send toJson output back through the same
 * decoder or through Qt's own parser. The last two tests put a scripted fake behind the wrapper
 * and then read its recorded calls, since load and save show their caller neither a missing entry
 * nor a failure as an error.
 */
#include "client/testing/recording_fakes.h"
#include "settings/SessionStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace quillet::app;
using quillet::api::FfiError;
using quillet::api::testing::RecordingFfiStore;
using MaybeSession = std::optional<SessionSnapshot>;
// Makes the alias usable as a column type in the data table below, where values are carried as
// meta-types.
Q_DECLARE_METATYPE(MaybeSession)

namespace quillet::app {
// QTest finds this overload through the namespace of its argument, so it has to stay in
// quillet::app and not move to the anonymous namespace below. The caller frees the returned
// buffer.
char* toString(const SessionSnapshot& snapshot) {
    return QTest::toString(QString::fromUtf8(snapshot.toJson()));
}
} // namespace quillet::app

namespace {

// The values differ from the defaults where they can: a path with a space and a non-ASCII letter,
// a fractional scroll offset, two view modes and active index 1. A member lost on the way through
// JSON therefore shows up in the comparison. The empty last member means no open folder.
const SessionSnapshot twoTabs{
    {{"/w/a.md", 12, 40.5, ViewMode::editor}, {"/w/ü b.md", 0, 0, ViewMode::preview}}, 1, {}};

// Wraps one array element in an otherwise valid document, so that a rejected row can be blamed on
// that element. The text goes in unquoted and may be any JSON value, which the row with a bare
// string as its tab relies on.
QByteArray tab(const char* members) {
    return QByteArray(R"({"tabs":[)") + members + R"(],"activeIndex":0})";
}

} // namespace

class SessionStoreTest : public QObject {
    Q_OBJECT
private slots:
    // A row expects either the full snapshot or none. One bad member in one tab rejects the whole
    // document; the tab is not skipped. Types and the cursor's range are checked, but not whether
    // the values fit together.
    void decodesOnlyTheStrictForm_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<MaybeSession>("expected");
        // No snapshot at all, which is different from a snapshot without tabs: the latter is a
        // valid result in the rows below.
        const MaybeSession none;
        // Counterpart of tab(): index 0 and no folder match what that helper writes around the
        // element.
        const auto oneTab = [](TabSnapshot t) { return MaybeSession(SessionSnapshot{{t}, 0, {}}); };

        QTest::newRow("written form") << twoTabs.toJson() << MaybeSession(twoTabs);
        // Index 7 with two tabs decodes unchanged. Code that uses a snapshot cannot take
        // activeIndex for a valid position in tabs.
        QTest::newRow("index out of range kept")
            << QByteArray(
                   R"({"activeIndex":7,"tabs":[)"
                   R"({"path":"/a.md","cursorOffset":0,"scrollOffset":0,"viewMode":"split"},)"
                   R"({"path":"/b.md","cursorOffset":0,"scrollOffset":0,"viewMode":"split"}]})")
            << MaybeSession(SessionSnapshot{
                   {{"/a.md", 0, 0, ViewMode::split}, {"/b.md", 0, 0, ViewMode::split}}, 7, {}});
        QTest::newRow("no tabs, negative index") << QByteArray(R"({"tabs":[],"activeIndex":-1})")
                                                 << MaybeSession(SessionSnapshot{{}, -1, {}});
        QTest::newRow("unknown members ignored, integer scroll")
            << tab(R"({"path":"/a.md","cursorOffset":3,"scrollOffset":10,"viewMode":"split","x":1})")
            << oneTab({"/a.md", 3, 10, ViewMode::split});
        QTest::newRow("the open folder")
            << QByteArray(R"({"tabs":[],"activeIndex":0,"folder":"/notes"})")
            << MaybeSession(SessionSnapshot{{}, 0, "/notes"});
        // The folder is treated more leniently than the tab members: the number 3 here just means
        // no folder and the rest is kept, while a number as path rejects everything.
        QTest::newRow("a folder that is no string counts as none")
            << QByteArray(R"({"tabs":[],"activeIndex":0,"folder":3})")
            << MaybeSession(SessionSnapshot{{}, 0, {}});
        // Both entries must survive, because dropping the duplicate would leave activeIndex 1
        // pointing past the end.
        QTest::newRow("same path twice")
            << QByteArray(
                   R"({"tabs":[)"
                   R"({"path":"/a.md","cursorOffset":0,"scrollOffset":0,"viewMode":"editor"},)"
                   R"({"path":"/a.md","cursorOffset":0,"scrollOffset":0,"viewMode":"editor"}],)"
                   R"("activeIndex":1})")
            << MaybeSession(SessionSnapshot{
                   {{"/a.md", 0, 0, ViewMode::editor}, {"/a.md", 0, 0, ViewMode::editor}}, 1, {}});

        QTest::newRow("view mode capitalised")
            << tab(R"({"path":"/a.md","cursorOffset":0,"scrollOffset":0,"viewMode":"Split"})")
            << none;
        QTest::newRow("unknown view mode")
            << tab(R"({"path":"/a.md","cursorOffset":0,"scrollOffset":0,"viewMode":"both"})")
            << none;
        QTest::newRow("scroll offset missing")
            << tab(R"({"path":"/a.md","cursorOffset":0,"viewMode":"split"})") << none;
        QTest::newRow("path null")
            << tab(R"({"path":null,"cursorOffset":0,"scrollOffset":0,"viewMode":"split"})") << none;
        // Unlike activeIndex, for which -1 is accepted above, a cursor offset has to be zero or
        // more.
        QTest::newRow("negative cursor")
            << tab(R"({"path":"/a.md","cursorOffset":-1,"scrollOffset":0,"viewMode":"split"})")
            << none;
        QTest::newRow("fractional cursor")
            << tab(R"({"path":"/a.md","cursorOffset":1.5,"scrollOffset":0,"viewMode":"split"})")
            << none;
        QTest::newRow("cursor as text")
            << tab(R"({"path":"/a.md","cursorOffset":"3","scrollOffset":0,"viewMode":"split"})")
            << none;
        QTest::newRow("scroll as text")
            << tab(R"({"path":"/a.md","cursorOffset":0,"scrollOffset":"1","viewMode":"split"})")
            << none;
        QTest::newRow("path as number")
            << tab(R"({"path":1,"cursorOffset":0,"scrollOffset":0,"viewMode":"split"})") << none;
        QTest::newRow("tab not an object") << tab(R"("/a.md")") << none;
        QTest::newRow("tabs not an array") << QByteArray(R"({"tabs":{},"activeIndex":0})") << none;
        QTest::newRow("index missing") << QByteArray(R"({"tabs":[]})") << none;
        // 0.5 is a proper JSON number, so testing for the number type alone would let it through.
        QTest::newRow("index fractional") << QByteArray(R"({"tabs":[],"activeIndex":0.5})") << none;
        QTest::newRow("index as text") << QByteArray(R"({"tabs":[],"activeIndex":"0"})") << none;
        QTest::newRow("top level array") << QByteArray("[]") << none;
        QTest::newRow("empty text") << QByteArray() << none;
        // Drops just the closing brace. All the data is still there, yet nothing is recovered from
        // it.
        QTest::newRow("truncated") << twoTabs.toJson().chopped(1) << none;
        // The byte 0xff cannot occur in UTF-8. This is an ordinary literal because a raw string
        // would keep the escape as plain characters.
        QTest::newRow("not UTF-8")
            << QByteArray("{\"tabs\":[{\"path\":\"/\xff.md\",\"cursorOffset\":0,\"scrollOffset\":0,"
                          "\"viewMode\":\"split\"}],\"activeIndex\":0}")
            << none;
    }
    void decodesOnlyTheStrictForm() {
        QFETCH(QByteArray, json);
        QFETCH(MaybeSession, expected);
        QCOMPARE(SessionSnapshot::fromJson(json), expected);
    }

    void writesTheFolderOnlyWhenThereIsOne() {
        // A plain byte search is enough here, since the snapshot has no tabs whose path could
        // contain the word.
        QVERIFY(!(SessionSnapshot{{}, 0, {}}.toJson().contains("folder")));
        const SessionSnapshot withFolder{{{"/n/a.md", 0, 0, ViewMode::split}}, 0, "/n"};
        QCOMPARE(SessionSnapshot::fromJson(withFolder.toJson()), MaybeSession(withFolder));
    }

    void writesCompactJson() {
        const QByteArray json =
            SessionSnapshot{{{"/a.md", 5, 1.25, ViewMode::split}}, 0, {}}.toJson();
        QVERIFY(!json.contains(' ') && !json.contains('\n'));
        // Parsed with Qt and not with fromJson, so the member names and value types are pinned by
        // themselves. A round trip would also pass if encoder and decoder changed in the same way.
        const QJsonObject tab = QJsonDocument::fromJson(json)["tabs"][0].toObject();
        QCOMPARE(tab["viewMode"].toString(), QStringLiteral("split"));
        QCOMPARE(tab["cursorOffset"].toInteger(), 5);
        QCOMPARE(tab["scrollOffset"].toDouble(), 1.25);
    }

    void loadOnlyReads() {
        auto store = std::make_shared<RecordingFfiStore>();
        // One answer per load, in this order: a valid session, no entry, broken JSON and a storage
        // error. The last three all come out of load as an empty optional.
        store->sessionGetScript.then(twoTabs.toJson().toStdString())
            .then(std::nullopt)
            .then(std::string("{"))
            .thenThrow(FfiError{FfiError::Storage{"locked"}});
        FfiStoreSessionStore sessions(store);

        QCOMPARE(sessions.load(), MaybeSession(twoTabs));
        QCOMPARE(sessions.load(), MaybeSession());
        QCOMPARE(sessions.load(), MaybeSession());
        QCOMPARE(sessions.load(), MaybeSession());

        // A restore writes nothing back.
        QCOMPARE(store->calls, std::vector<std::string>(4, "sessionGet"));
        // The key is part of the stored format: under another one, sessions saved earlier would
        // not be found.
        for (const auto& call : store->sessionGetCalls) {
            QCOMPARE(call.key, std::string("session.v1"));
        }
    }

    void saveWritesOnceAndSwallowsFailures() {
        auto store = std::make_shared<RecordingFfiStore>();
        // One failure is scripted for two saves. The second call shows that an error does not stop
        // later saves.
        store->sessionPutScript.thenThrow(FfiError{FfiError::Storage{"disk full"}});
        FfiStoreSessionStore sessions(store);

        sessions.save(twoTabs); // fails inside the store, silently
        sessions.save(twoTabs);

        // Two saves give exactly two puts: the failed one is not retried, and the second is not
        // skipped although the snapshot is the same.
        QCOMPARE(store->calls, (std::vector<std::string>{"sessionPut", "sessionPut"}));
        QCOMPARE(store->sessionPutCalls.back().key, std::string("session.v1"));
        // Decoded before comparing, so the test does not depend on the order in which members are
        // written.
        QCOMPARE(SessionSnapshot::fromJson(
                     QByteArray::fromStdString(store->sessionPutCalls.back().value)),
                 MaybeSession(twoTabs));
    }
};

QTEST_GUILESS_MAIN(SessionStoreTest)
#include "session_store_test.moc"
