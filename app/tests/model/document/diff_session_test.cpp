/*
 * Exercises a session that compares an open document with a target, either its file on disk or a
 * given text, and puts hunks of that target back into the buffer. compute() obtains the target
 * text and has the core diff against it; restore() plans against that same text, applies the plan
 * and computes again. Replacing the whole buffer goes the same way but first asks when the tab has
 * unsaved edits. A fake buffer supplies the hunks, and its recorded calls show which text reached
 * the core.
 */
#include "FakeDiffBuffer.h"
#include "FakeScheduler.h"
#include "LogCapture.h"
#include "client/testing/recording_fakes.h"
#include "document/DiffSession.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using quillet::api::FfiDiffHunk;
using quillet::api::FfiDiffHunkLine;
using quillet::api::FfiDiffHunkLineKind;
using quillet::api::FfiDocumentEncoding;
using quillet::api::FfiEditPlan;
using quillet::api::FfiError;
using quillet::api::FfiReplacement;
using quillet::api::testing::RecordingFfiDocument;
using quillet::app::DiffHunk;
using quillet::app::DiffLineKind;
using quillet::app::DiffSession;
using quillet::app::DocumentTab;
using quillet::app::FakeDiffBuffer;
using quillet::app::FakeScheduler;
using quillet::app::LogCapture;

namespace {

// Member order matters: the path is made from the folder, and the tab uses the buffer's document
// and the scheduler, so it is declared last and destroyed first. The temporary folder is removed
// along with the fixture.
struct DiffFixture {
    QTemporaryDir folder;
    QString path = folder.filePath("a.md");
    FakeScheduler scheduler;
    FakeDiffBuffer buffer;
    QSharedPointer<DocumentTab> tab;

    explicit DiffFixture(const QByteArray& disk = "disk text\n",
                         FfiDocumentEncoding encoding = FfiDocumentEncoding::utf8) {
        write(disk);
        // Queued before the tab receives the document, so the answer is in place for the first
        // question about the encoding.
        buffer.document->encodingScript.then(encoding);
        tab.reset(new DocumentTab(QUrl::fromLocalFile(path), buffer.document, false, scheduler));
    }
    // Truncates, so a shorter text leaves no old bytes behind. The file closes at the end of the
    // function, which flushes the bytes before a session reads them.
    void write(const QByteArray& bytes) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
};

std::vector<std::uint32_t> hunkIds(const std::vector<DiffHunk>& hunks) {
    std::vector<std::uint32_t> out;
    for (const DiffHunk& h : hunks) {
        out.push_back(h.id);
    }
    return out;
}

// One error serves both ways in which a restore can be refused; its range appears in the message
// as "3…7".
const FfiError refusal{FfiError::Overlap{3, 7}};

} // namespace

class DiffSessionTest : public QObject {
    Q_OBJECT
private slots:
    void diskComparisonDiffsTheTextItRead() {
        DiffFixture f("line one\nline two\n");
        DiffSession session(f.tab, {DiffSession::Target::Disk{}});
        QCOMPARE(session.target().label(), QString("disk"));
        session.compute();
        QCOMPARE(session.targetText(), std::string("line one\nline two\n"));
        // The hunks come from the fake and not from a real comparison: their lines say "old" and
        // "new", which the file does not contain.
        QVERIFY(hunkIds(session.hunks()) == (std::vector<std::uint32_t>{1, 2}));
        // As the comparison shows them.
        const DiffHunk shown{.id = 1,
                             .oldStart = 2,
                             .oldCount = 1,
                             .newStart = 2,
                             .newCount = 1,
                             .lines = {{DiffLineKind::removed, QStringLiteral("old")},
                                       {DiffLineKind::added, QStringLiteral("new")}}};
        QVERIFY(session.hunks().front() == shown);
        QVERIFY(!session.error());
        // The core never reads the file a second time.
        QCOMPARE(std::ranges::count(f.buffer.document->calls, "diffWithDisk"), 0);
        QCOMPARE(f.buffer.document->diffWithTextCalls.back().other, session.targetText());
    }

    void diskTextIsDecodedInTheDocumentsEncoding_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<FfiDocumentEncoding>("encoding");
        QTest::addColumn<QString>("expected");
        QTest::newRow("UTF-8") << QByteArray("caf\xc3\xa9\n") << FfiDocumentEncoding::utf8
                               << QString("café\n");
        // The three mark bytes belong to the encoding and must not turn up as a character in the
        // text.
        QTest::newRow("UTF-8 with a byte-order mark")
            << QByteArray("\xef\xbb\xbfx\n") << FfiDocumentEncoding::utf8Bom << QString("x\n");
        // The literal is split because "\xfe" followed directly by "a" would be read as one longer
        // hex escape. The length is given since the text holds zero bytes: 2 for the mark, 2 for
        // "a" and 2 for the line feed make 6.
        QTest::newRow("UTF-16LE") << QByteArray("\xff\xfe"
                                                "a\0\n\0",
                                                6)
                                  << FfiDocumentEncoding::utf16Le << QString("a\n");
        // No byte-order mark here: the byte order comes from the document's encoding alone. Again
        // the length is needed, as the first byte is zero.
        QTest::newRow("UTF-16BE") << QByteArray("\0a\0\n", 4) << FfiDocumentEncoding::utf16Be
                                  << QString("a\n");
    }
    void diskTextIsDecodedInTheDocumentsEncoding() {
        QFETCH(QByteArray, bytes);
        QFETCH(FfiDocumentEncoding, encoding);
        QFETCH(QString, expected);
        DiffFixture f(bytes, encoding);
        DiffSession session(f.tab, {DiffSession::Target::Disk{}});
        session.compute();
        QVERIFY(!session.error());
        QCOMPARE(QString::fromStdString(session.targetText()), expected);
    }

    void textComparisonUsesTheGivenText() {
        DiffFixture f;
        // The file holds "disk text", so a session that read the disk by mistake would fail the
        // checks on the text.
        DiffSession session(f.tab, {DiffSession::Target::Text{"other\n", "Snapshot"}});
        QCOMPARE(session.target().label(), QString("Snapshot"));
        session.compute();
        QCOMPARE(session.targetText(), std::string("other\n"));
        QCOMPARE(f.buffer.document->diffWithTextCalls.back().other, std::string("other\n"));
    }

    void unreadableTargetsLeaveNoHunksAndTheError_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("removeFile");
        QTest::addColumn<bool>("coreFails");
        QTest::newRow("missing file") << QByteArray() << true << false;
        // The byte 0xFF never occurs in UTF-8, so decoding must fail and not put in a replacement
        // character.
        QTest::newRow("invalid UTF-8") << QByteArray("a\xff\n") << false << false;
        // 0xC3 opens a two-byte character whose second byte is absent, so the decoder must also
        // check for an unfinished character at the end.
        QTest::newRow("UTF-8 cut off at the end") << QByteArray("a\xc3") << false << false;
        QTest::newRow("the core cannot diff") << QByteArray("a\n") << false << true;
    }
    void unreadableTargetsLeaveNoHunksAndTheError() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, removeFile);
        QFETCH(bool, coreFails);
        DiffFixture f;
        DiffSession session(f.tab, {DiffSession::Target::Disk{}});
        // Succeeds first, so that there are hunks which the failing computation has to clear.
        session.compute();
        QCOMPARE(session.hunks().size(), std::size_t{2});

        f.write(bytes);
        if (removeFile) {
            QVERIFY(QFile::remove(f.path));
        }
        if (coreFails) {
            f.buffer.document->onDiffWithText = [](const std::string&) -> std::vector<FfiDiffHunk> {
                throw FfiError{FfiError::Io{"diff engine down"}};
            };
        }
        // Starts after the good computation, so the single line counted below belongs to the
        // failing one.
        LogCapture log;
        session.compute();
        QVERIFY(session.hunks().empty());
        QVERIFY(session.error().has_value());
        const auto lines = log.lines(u"com.quillet.");
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].category, QString("com.quillet.Quillet.documents"));
        QCOMPARE(lines[0].type, QtCriticalMsg);
        QVERIFY2(lines[0].message.startsWith("diff failed: "), qPrintable(lines[0].message));
        if (coreFails) {
            QCOMPARE(*session.error(), QString("diff engine down"));
        } else {
            // When the file is at fault the message begins with its path; a failure in the core
            // gives only the core's own text.
            QVERIFY2(session.error()->startsWith(f.path), qPrintable(*session.error()));
        }
    }

    void restoringOneOfTwoHunksLeavesTheOther() {
        DiffFixture f;
        DiffSession session(f.tab, {DiffSession::Target::Disk{}});
        session.compute();
        QSignalSpy external(f.tab.get(), &DocumentTab::externalEditIDChanged);
        QSignalSpy outline(f.tab.get(), &DocumentTab::tocGenerationChanged);

        // Only hunk 2 is put back. The computation that follows the edit then finds hunk 1 alone.
        QVERIFY(session.restore({2}));
        QVERIFY(hunkIds(session.hunks()) == (std::vector<std::uint32_t>{1}));
        QVERIFY(f.buffer.document->planRestoreHunksCalls.back().target == session.targetText());
        // One restore is one external edit and one new outline, and it moves the revision from 1
        // to 2.
        QCOMPARE(external.count(), 1);
        QCOMPARE(outline.count(), 1);
        QCOMPARE(f.tab->revision(), std::uint64_t{2});

        // The empty list restores every remaining hunk.
        QVERIFY(session.restore({}));
        QVERIFY(session.hunks().empty());
        QCOMPARE(external.count(), 2);
    }

    void restoreTargetsTheTextTheHunksCameFrom() {
        DiffFixture f("first\n");
        DiffSession session(f.tab, {DiffSession::Target::Disk{}});
        session.compute();
        // Changes the file between the comparison and the restore. The hunk ids only have meaning
        // for the text they were computed from, so the plan must still target "first".
        f.write("changed meanwhile\n");
        QVERIFY(session.restore({1}));
        QCOMPARE(f.buffer.document->planRestoreHunksCalls.back().target, std::string("first\n"));
        // The new computation reads the file again.
        QCOMPARE(session.targetText(), std::string("changed meanwhile\n"));
    }

    void aRefusedRestoreKeepsTheHunks_data() {
        QTest::addColumn<bool>("planFails");
        QTest::newRow("the plan cannot be made") << true;
        QTest::newRow("the core refuses the replacements") << false;
    }
    void aRefusedRestoreKeepsTheHunks() {
        QFETCH(bool, planFails);
        DiffFixture f;
        DiffSession session(f.tab, {DiffSession::Target::Disk{}});
        session.compute();
        if (planFails) {
            // Fails while the plan is being made, before any edit is tried; the other branch lets
            // the plan through and fails when it is applied.
            f.buffer.document->onPlanRestoreHunks = [](const auto&, const auto&) -> FfiEditPlan {
                throw refusal;
            };
        } else {
            f.buffer.document->onApplyEdits = [](const auto&) -> std::uint64_t { throw refusal; };
        }
        // Compared again after the refusal: a restore that changed nothing must not compute a new
        // diff, which would also lose the error.
        const std::size_t diffs = f.buffer.document->diffWithTextCalls.size();
        LogCapture log;

        QVERIFY(!session.restore({1}));
        QVERIFY(hunkIds(session.hunks()) == (std::vector<std::uint32_t>{1, 2}));
        // The session holds a readable sentence, while the log line carries the error's own
        // description.
        QCOMPARE(session.error(), std::optional<QString>("Overlapping edits at 3…7."));
        QCOMPARE(f.buffer.document->diffWithTextCalls.size(), diffs);
        QCOMPARE(f.tab->externalEditID(), 0);
        QCOMPARE(log.lines(u"com.quillet."),
                 QList<LogCapture::Line>(
                     {{"com.quillet.Quillet.documents", QtCriticalMsg,
                       "restore hunks failed: " + QString::fromStdString(refusal.description())}}));

        // A later successful computation clears the error.
        session.compute();
        QVERIFY(!session.error());
    }

    void replacingTheBufferAsksBeforeDiscardingUnsavedEdits() {
        DiffFixture f;
        DiffSession clean(f.tab, {DiffSession::Target::Disk{}});
        clean.compute();
        // Without unsaved edits there is nothing to lose, so the buffer is replaced at once and no
        // question is raised.
        QVERIFY(clean.replaceBuffer());
        QVERIFY(clean.hunks().empty() && !clean.isReplaceQuestionPending());

        DiffFixture g;
        g.buffer.document->onIsDirty = [] { return true; };
        // Makes the tab take up the dirty state that the core now reports.
        g.tab->syncAfterEdit();
        DiffSession session(g.tab, {DiffSession::Target::Disk{}});
        session.compute();
        QSignalSpy question(&session, &DiffSession::replaceQuestionPendingChanged);
        // False means that nothing was replaced yet. The question is pending, and no plan may be
        // made before it is answered.
        QVERIFY(!session.replaceBuffer());
        QVERIFY(session.isReplaceQuestionPending());
        QVERIFY(g.buffer.document->planRestoreHunksCalls.empty());

        session.cancelReplaceBuffer();
        QVERIFY(!session.isReplaceQuestionPending());
        QCOMPARE(session.hunks().size(), std::size_t{2});

        // The cancelled question does not count as an answer, so it has to be asked again before
        // it can be confirmed.
        session.replaceBuffer();
        QVERIFY(session.confirmReplaceBuffer());
        QVERIFY(!session.isReplaceQuestionPending());
        QVERIFY(session.hunks().empty());
        // Asked, cancelled, asked again and confirmed: four changes of the pending state.
        QCOMPARE(question.count(), 4);
        // The buffer is the file again: clean, though the core still counts
        // it as edited, until the next edit.
        QVERIFY(!g.tab->isDirty());
        // Stands for a further edit. The core has reported dirty all along; the tab follows it
        // again only once the revision has moved on.
        ++g.buffer.revision;
        g.tab->syncAfterEdit();
        QVERIFY(g.tab->isDirty());
    }
};

QTEST_GUILESS_MAIN(DiffSessionTest)
#include "diff_session_test.moc"
