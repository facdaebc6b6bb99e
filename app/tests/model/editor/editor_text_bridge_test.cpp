#include "CoreDocument.h"
#include "FakeBackgroundWork.h"
#include "FakeScheduler.h"
#include "FakeTextDocument.h"
#include "LogCapture.h"
#include "client/proxies.h"
#include "document/DocumentConveniences.h"
#include "document/DocumentTab.h"
#include "editor/EditorTextBridge.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cstdlib> // defines __GLIBC__ where the library is glibc
#include <functional>
#include <memory>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using quillet::api::FfiDocumentProtocol;
using quillet::api::FfiLineEnding;
using quillet::app::DocumentTab;
using quillet::app::EditorCaret;
using quillet::app::EditorTextBridge;
using quillet::app::FakeBackgroundWork;
using quillet::app::FakeScheduler;
using quillet::app::FakeTextDocument;
using quillet::app::fullText;
using quillet::app::LineBreakMap;
using quillet::app::LogCapture;
using quillet::app::PendingEdit;
using Batch = std::vector<quillet::api::FfiReplacement>;

Q_DECLARE_METATYPE(quillet::api::FfiLineEnding)
Q_DECLARE_METATYPE(std::vector<quillet::app::PendingEdit>)
Q_DECLARE_METATYPE(Batch)

namespace {

struct CursorCaret final : EditorCaret {
    QTextCursor cursor;
    qsizetype caretPosition() const override { return cursor.selectionStart(); }
    void placeCaret(qsizetype position) override { cursor.setPosition(int(position)); }
    std::pair<qsizetype, qsizetype> selectionRange() const override {
        return {cursor.selectionStart(), cursor.selectionEnd()};
    }
    void selectRange(qsizetype start, qsizetype end) override {
        cursor.setPosition(int(start));
        cursor.setPosition(int(end), QTextCursor::KeepAnchor);
    }
};

// A bridge over a bare document, loaded from a fake core document or, when
// given, from a document of the real core.
struct BridgeFixture {
    FakeScheduler scheduler;
    FakeBackgroundWork background;
    std::shared_ptr<FakeTextDocument> core;
    std::shared_ptr<FfiDocumentProtocol> coreDocument;
    QSharedPointer<DocumentTab> tab;
    QTextDocument document;
    std::unique_ptr<EditorTextBridge> bridge;

    explicit BridgeFixture(const QString& text, FfiLineEnding ending = FfiLineEnding::lf,
                           std::shared_ptr<FfiDocumentProtocol> real = nullptr)
        : core(FakeTextDocument::make(text)), coreDocument(real ? real : core) {
        core->lineEndingScript.fallback = ending;
        tab = QSharedPointer<DocumentTab>::create(QUrl::fromLocalFile("/w/a.md"), coreDocument,
                                                  false, scheduler);
        bridge = std::make_unique<EditorTextBridge>(document, tab, scheduler, nullptr, background);
        bridge->load();
    }
    QString coreText() const { return QString::fromStdString(fullText(*coreDocument)); }
    ~BridgeFixture() { bridge.reset(); }

    QTextCursor cursorAt(int position, int anchorEnd = -1) {
        QTextCursor cursor(&document);
        cursor.setPosition(position);
        if (anchorEnd >= 0) {
            cursor.setPosition(anchorEnd, QTextCursor::KeepAnchor);
        }
        return cursor;
    }
    void flush() { scheduler.advance(0ms); }
};

std::string utf8(const char16_t* text) {
    return QString::fromUtf16(text).toStdString();
}

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The bytes of the main heap in memory.
qint64 residentHeapBytes() {
    QFile smaps(u"/proc/self/smaps"_s);
    if (!smaps.open(QIODevice::ReadOnly)) {
        return 0;
    }
    bool inHeap = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        if (line.endsWith("[heap]")) {
            inHeap = true;
        } else if (inHeap && line.startsWith("Rss:")) {
            return line.mid(4).trimmed().split(' ').first().toLongLong() * 1024;
        }
    }
    return 0;
}
#endif

} // namespace

using Edit = std::function<void(BridgeFixture&)>;
Q_DECLARE_METATYPE(Edit)

class EditorTextBridgeTest : public QObject {
    Q_OBJECT
private slots:
    void typingRecordsEditsInCoreOffsetsAndFlushesThemTogether() {
        BridgeFixture f(u"ab\r\ncd"_s, FfiLineEnding::crlf);
        QCOMPARE(f.document.blockCount(), 2);

        f.cursorAt(4).insertText(u"X"_s);      // after "c": core offset 5
        f.cursorAt(0, 1).insertText(u"Y"_s);   // over "a"
        f.cursorAt(2, 3).removeSelectedText(); // the "\r\n" break
        f.cursorAt(1).insertBlock();           // a typed break takes the file's form
        QCOMPARE(f.bridge->pendingEdits(),
                 (std::vector<PendingEdit>{{5, 5, "X"}, {0, 1, "Y"}, {2, 4, ""}, {1, 1, "\r\n"}}));
        QVERIFY(f.core->applyEditsCalls.empty());

        // One batch, in the offsets of the text before the first edit.
        f.flush();
        QCOMPARE(f.core->applyEditsCalls.size(), std::size_t(1));
        QVERIFY(f.core->applyEditsCalls[0].replacements ==
                (Batch{{0, 1, "Y\r\n"}, {2, 4, ""}, {5, 5, "X"}}));
        QCOMPARE(f.core->currentRevision, std::uint64_t(2));
        QCOMPARE(f.core->content, u"Y\r\nbcXd"_s);
        QCOMPARE(f.bridge->coreText(), f.core->content);
        QVERIFY(f.bridge->pendingEdits().empty());
        QVERIFY(f.tab->isDirty());
        QVERIFY(f.bridge->isDivergenceCheckPending());
    }

    // Replace All over a note with a great many matches: one edit, made at
    // the speed of a few, whatever the number of replacements already made
    // in the same turn.
    void aReplacementOfEveryMatchIsOneEditAtAnySize() {
        const qsizetype matches = 100'000;
        const QString text = u"o x\n"_s.repeated(matches);
        BridgeFixture f(text);
        f.bridge->finishLoading();
        Batch batch;
        for (qsizetype i = 0; i < matches; ++i) {
            batch.push_back({std::uint64_t(4 * i), std::uint64_t(4 * i + 1), "0"});
        }
        f.bridge->applyAsOneEdit(batch);
        QString expected = text;
        expected.replace(u'o', u'0');
        QCOMPARE(f.core->content, expected);
        QCOMPARE(f.bridge->coreText(), expected);
        f.document.undo();
        f.flush();
        QCOMPARE(f.core->content, text);
    }

    // A worker reads the editor's text from the core's and the edits not
    // sent yet: each match of a Replace All, made from the last, and a line
    // typed at the end.
    void aWorkerReadsTheTextWithTheEditsNotSent() {
        const qsizetype matches = 1000;
        const QString text = u"o x\r\n"_s.repeated(matches);
        BridgeFixture f(text, FfiLineEnding::crlf);
        f.bridge->finishLoading();
        for (qsizetype i = matches - 1; i >= 0; --i) {
            f.cursorAt(int(4 * i), int(4 * i + 1)).insertText(u"00"_s);
        }
        QTextCursor end(&f.document);
        end.movePosition(QTextCursor::End);
        end.insertText(u"last\nline"_s);
        QCOMPARE(f.bridge->pendingEdits().size(), std::size_t(matches + 1));
        QCOMPARE(f.bridge->workerText().read(), f.document.toRawText());
        f.flush();
        QCOMPARE(f.core->content, QString(text).replace(u'o', u"00"_s) + u"last\r\nline"_s);
    }

    // A turn's edits become one batch in the offsets of the text before
    // them: edits that overlap or touch merge, the others stay apart.
    void editsOfATurnBecomeOneBatch_data() {
        QTest::addColumn<std::vector<PendingEdit>>("edits");
        QTest::addColumn<Batch>("batch");
        QTest::addColumn<QString>("result"); // applied to "0123456789"
        QTest::newRow("typing runs together")
            << std::vector<PendingEdit>{{3, 3, "x"}, {4, 4, "y"}, {5, 5, "z"}}
            << Batch{{3, 3, "xyz"}} << u"012xyz3456789"_s;
        QTest::newRow("typed, then deleted") << std::vector<PendingEdit>{{3, 3, "x"}, {3, 4, ""}}
                                             << Batch{{3, 3, ""}} << u"0123456789"_s;
        QTest::newRow("apart, later ones first")
            << std::vector<PendingEdit>{{8, 9, "ab"}, {1, 2, ""}, {6, 6, "c"}}
            << Batch{{1, 2, ""}, {7, 7, "c"}, {8, 9, "ab"}} << u"023456c7ab9"_s;
        QTest::newRow("a deletion across two edits")
            << std::vector<PendingEdit>{{2, 3, "AB"}, {6, 6, "C"}, {3, 7, "-"}}
            << Batch{{2, 5, "A-"}} << u"01A-56789"_s;
        QTest::newRow("a deletion touching an edit's end")
            << std::vector<PendingEdit>{{5, 5, "a"}, {6, 8, ""}} << Batch{{5, 7, "a"}}
            << u"01234a789"_s;
        QTest::newRow("an insertion at an edit's start")
            << std::vector<PendingEdit>{{5, 6, "ab"}, {5, 5, "c"}} << Batch{{5, 6, "cab"}}
            << u"01234cab6789"_s;
        QTest::newRow("UTF-16 offsets")
            << std::vector<PendingEdit>{{1, 1, utf8(u"é😀")}, {4, 4, "x"}}
            << Batch{{1, 1, utf8(u"é😀x")}} << QString::fromUtf16(u"0é😀x123456789");
    }
    void editsOfATurnBecomeOneBatch() {
        QFETCH(std::vector<PendingEdit>, edits);
        QFETCH(Batch, batch);
        QFETCH(QString, result);
        QVERIFY(quillet::app::replacementsOf(edits) == batch);
        QCOMPARE(quillet::app::withEdits(u"0123456789", edits), result);
        FakeTextDocument sequential(u"0123456789"_s);
        for (const PendingEdit& edit : edits) {
            sequential.replaceRange(edit.start, edit.end, edit.text);
        }
        FakeTextDocument batched(u"0123456789"_s);
        batched.applyBatch(batch);
        QCOMPARE(sequential.content, result);
        QCOMPARE(batched.content, result);
    }

    void changesOfFormattingAloneRecordNothing() {
        BridgeFixture f(u"# Title\nbody\n"_s);
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        QTextCursor all(&f.document);
        all.select(QTextCursor::Document);
        all.mergeCharFormat(bold);
        QTextBlockFormat indented;
        indented.setIndent(2);
        all.mergeBlockFormat(indented);
        f.flush();
        QVERIFY(f.core->applyEditsCalls.empty());
        QCOMPARE(f.bridge->coreText(), u"# Title\nbody\n"_s);
    }

    void aChangeInsideASurrogatePairSendsTheWholePair() {
        BridgeFixture f(QString::fromUtf16(u"a\U0001F600b"));
        f.cursorAt(1, 3).insertText(QString::fromUtf16(u"\U0001F601"));
        QCOMPARE(f.bridge->pendingEdits(), (std::vector<PendingEdit>{{1, 3, utf8(u"\U0001F601")}}));
    }

    void explicitReplacementsRecordExactlyWhatTheyWereGiven() {
        BridgeFixture f(u"one\ntwo\n"_s);
        {
            EditorTextBridge::ExplicitEdits group(*f.bridge);
            f.bridge->replace(0, 3, u"1\r\n1"_s);
            f.bridge->replace(5, 8, u"2"_s); // "two" after the first edit
        }
        QCOMPARE(f.bridge->pendingEdits(),
                 (std::vector<PendingEdit>{{0, 3, "1\r\n1"}, {5, 8, "2"}}));
        QCOMPARE(f.bridge->coreText(), u"1\r\n1\n2\n"_s);

        f.flush();
        QCOMPARE(f.core->content, u"1\r\n1\n2\n"_s);
        // One undo step, sent back as the diff it makes.
        f.document.undo();
        QCOMPARE(f.bridge->coreText(), u"one\ntwo\n"_s);
        f.flush();
        QCOMPARE(f.core->content, u"one\ntwo\n"_s);
    }

    // Replacements made for the user (a rename's link rewrites) are one
    // step of the editor's undo, sent on at once.
    void replacementsThroughTheTabAreOneUndoStep() {
        BridgeFixture f(u"See [a](a.md) and [[a]].\n"_s);
        f.document.setUndoRedoEnabled(true);
        f.tab->applyAsUserEdit(Batch{{8, 12, "z.md"}, {20, 21, "z"}});
        QCOMPARE(f.core->content, u"See [a](z.md) and [[z]].\n"_s);
        QCOMPARE(f.bridge->coreText(), f.core->content);
        QVERIFY(f.bridge->pendingEdits().empty());
        QVERIFY(f.tab->isDirty());
        f.document.undo();
        QCOMPARE(f.bridge->coreText(), u"See [a](a.md) and [[a]].\n"_s);
        QVERIFY(!f.document.isUndoAvailable());
    }

    // A task box clicked in the preview is one undo step of the editor, and
    // the typing before it, still held back, is neither lost nor left out of
    // the undo history.
    void aCheckboxToggledFromThePreviewIsOneUndoStep() {
        const QString note = u"- [ ] open\n"_s;
        const quillet::app::testing::CoreDocument core(note);
        BridgeFixture f(note, FfiLineEnding::lf, core.document);
        f.cursorAt(10).insertText(u"ed"_s);
        QVERIFY(!f.bridge->pendingEdits().empty());

        QVERIFY(f.tab->toggleCheckbox(0));
        QCOMPARE(f.coreText(), u"- [x] opened\n"_s);
        QCOMPARE(f.bridge->coreText(), f.coreText());
        QVERIFY(f.tab->isDirty());

        const QStringList undone{u"- [ ] opened\n"_s, note};
        for (const QString& text : undone) {
            f.document.undo();
            f.flush();
            QCOMPARE(f.bridge->coreText(), text);
            QCOMPARE(f.coreText(), text);
        }
        QVERIFY(!f.document.isUndoAvailable());
    }

    // A long text put in over the whole note (a restore) goes into the
    // document a piece per turn, as a note loads, while the core takes it
    // whole at once; the pieces make one undo step, which gives the old text
    // back to the editor and the core.
    void aLongReplacementGoesInAPiecePerTurnAsOneUndoStep() {
        const QString old = u"old text\n"_s.repeated(1000);
        const QString restored =
            u"restored line \u00e9\n"_s.repeated(3 * EditorTextBridge::loadChunkUnits / 16);
        BridgeFixture f(old);
        f.document.setUndoRedoEnabled(true);
        f.tab->applyAsUserEdit(Batch{{0, std::uint64_t(old.size()), restored.toStdString()}});
        QCOMPARE(f.core->content, restored);
        QVERIFY(f.bridge->isLoading());
        QVERIFY(f.document.characterCount() < restored.size() / 2);
        QCOMPARE(f.bridge->coreText(), restored);
        QCOMPARE(f.bridge->coreLength(), std::uint64_t(restored.size()));
        for (int turn = 0; turn < 10 && f.bridge->isLoading(); ++turn) {
            f.flush();
        }
        QVERIFY(!f.bridge->isLoading());
        QCOMPARE(f.bridge->coreText(), restored);
        QCOMPARE(f.bridge->utf8Length(), qsizetype(restored.toUtf8().size()));

        f.document.undo();
        f.flush();
        QCOMPARE(f.bridge->coreText(), old);
        QCOMPARE(f.core->content, old);
        QVERIFY(!f.document.isUndoAvailable());
    }

    void lineBreakFormsRoundTrip_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("blocks");
        QTest::newRow("lf") << u"a\nb\n"_s << 3;
        QTest::newRow("crlf") << u"a\r\nb\r\n"_s << 3;
        QTest::newRow("cr") << u"a\rb\r"_s << 3;
        QTest::newRow("mixed") << u"a\r\n\rb\n\r\r\nc"_s << 6;
        QTest::newRow("cr then crlf") << u"\r\r\n"_s << 3;
        QTest::newRow("other separators") << QString::fromUtf16(u"a\u2029b\uFDD0c\uFDD1d") << 4;
        QTest::newRow("kept as characters")
            << QString::fromUtf16(u"a\u00A0b\u2028c\tx\u000Bd") << 1;
        QTest::newRow("empty") << QString() << 1;
    }
    void lineBreakFormsRoundTrip() {
        QFETCH(QString, text);
        QFETCH(int, blocks);
        BridgeFixture f(text);
        QCOMPARE(f.document.blockCount(), blocks);
        QCOMPARE(f.bridge->coreText(), text);
        QCOMPARE(f.bridge->utf8Length(), text.toUtf8().size());
        QCOMPARE(f.bridge->coreLength(), std::uint64_t(text.size()));
        // Every editor position maps to a core offset and back.
        for (int position = 0; position < f.document.characterCount(); ++position) {
            QCOMPARE(f.bridge->toEditor(f.bridge->toCore(position)), position);
        }
        // Parsed with no line cut, as a replacement is, the text splits alike.
        const LineBreakMap::Parsed whole = LineBreakMap::parse(text);
        const LineBreakMap::Parsed shown =
            LineBreakMap::parse(text, EditorTextBridge::longestShownLine);
        QCOMPARE(whole.editorText, shown.editorText);
        QVERIFY(whole.breaks == shown.breaks);
    }

    void aCoreOffsetInsideCrlfGoesToTheStartOfTheBreak() {
        const LineBreakMap map = LineBreakMap::fromCoreText(u"a\r\nb\r\nc");
        QCOMPARE(map.toEditor(2), 1);
        QCOMPARE(map.toEditor(3), 2);
        QCOMPARE(map.toEditor(5), 3);
        QCOMPARE(map.toEditor(6), 4);
        QCOMPARE(map.toCore(4), std::uint64_t(6));
    }

    // Edits here and there, back and forth across earlier ones (the map
    // shifts the breaks after an edit lazily): the breaks and every offset
    // conversion stay those of a map made afresh from the resulting text.
    void editsKeepTheMapEqualToAFreshOne() {
        const QStringList snippets{"x", "\r\n", "ab\r\nc", "\u2029", "", "y\r\nz\r\n", "q\n"};
        QString core = QString("line\r\n").repeated(12) + "tail\u2029end\nlast";
        LineBreakMap map = LineBreakMap::fromCoreText(core);
        QRandomGenerator random(56);
        qsizetype editorLength = LineBreakMap::parse(core).editorText.size();
        for (int step = 0; step < 300; ++step) {
            const LineBreakMap before = LineBreakMap::fromCoreText(core);
            const auto start = qsizetype(random.bounded(int(editorLength) + 1));
            const auto end =
                std::min(editorLength, start + qsizetype(random.bounded(step % 3 == 0 ? 6 : 1)));
            const QString snippet = snippets[random.bounded(int(snippets.size()))];
            const LineBreakMap::Parsed parsed = LineBreakMap::parse(snippet);
            map.replace(start, end, parsed.editorText.size(), parsed.breaks);
            const auto coreStart = qsizetype(before.toCore(start));
            core = core.left(coreStart) + snippet + core.mid(qsizetype(before.toCore(end)));
            editorLength += parsed.editorText.size() - (end - start);

            const LineBreakMap fresh = LineBreakMap::fromCoreText(core);
            QVERIFY2(map.breaks() == fresh.breaks(), qPrintable(QString::number(step)));
            for (qsizetype position = 0; position <= editorLength; ++position) {
                QCOMPARE(map.toCore(position), fresh.toCore(position));
                QCOMPARE(map.formAt(position), fresh.formAt(position));
            }
            for (qsizetype offset = 0; offset <= core.size(); ++offset) {
                QCOMPARE(map.toEditor(std::uint64_t(offset)),
                         fresh.toEditor(std::uint64_t(offset)));
            }
        }
    }

    // Random typing, deleting, explicit replacements, undo and redo: after
    // every flush the core's text is the editor's, line breaks included.
    // Each change's replaced text is read from the core's text as the edits
    // not yet sent leave it, cuts of a long line put back.
    void randomEditsKeepTheCoreEqualToTheEditor_data() {
        QTest::addColumn<bool>("realCore");
        QTest::addColumn<FfiLineEnding>("ending");
        QTest::addColumn<QString>("initial");
        const QString lines = u"# T\r\n\r\nline\rnext\n\u00A0end\r\n"_s;
        // Cut into pieces in the editor.
        const QString longLine = u"# T\r\n"_s +
                                 u"w\u00e9rd "_s.repeated(EditorTextBridge::longestShownLine / 4) +
                                 u"\r\nend\n"_s;
        QTest::newRow("fake, lf") << false << FfiLineEnding::lf << lines;
        QTest::newRow("fake, crlf") << false << FfiLineEnding::crlf << lines;
        QTest::newRow("fake, long line") << false << FfiLineEnding::lf << longLine;
        QTest::newRow("core") << true << FfiLineEnding::crlf << lines;
    }
    void randomEditsKeepTheCoreEqualToTheEditor() {
        QFETCH(bool, realCore);
        QFETCH(FfiLineEnding, ending);
        QFETCH(QString, initial);
        QTemporaryDir folder;
        std::shared_ptr<FfiDocumentProtocol> real;
        if (realCore) {
            const QString path = folder.filePath(u"a.md"_s);
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(initial.toUtf8());
            file.close();
            real =
                quillet::api::FfiDocument::open(path.toStdString(), {folder.path().toStdString()});
        }
        const QStringList typed{u"a"_s,  u"\n"_s, u"\r\n"_s,
                                u"\r"_s, u"é"_s,  QString::fromUtf16(u"\U0001F600"),
                                u" "_s,  u"xyz"_s};
        QRandomGenerator random(7);
        BridgeFixture f(initial, ending, real);
        QCOMPARE(f.bridge->coreText(), initial);
        const auto pick = [&](const QStringList& list) {
            return list[random.bounded(int(list.size()))];
        };
        // A position that does not split a surrogate pair.
        const auto position = [&] {
            int at = random.bounded(f.document.characterCount());
            while (at > 0 && f.document.characterAt(at).isLowSurrogate()) {
                --at;
            }
            return at;
        };
        for (int step = 0; step < 400; ++step) {
            const int a = position();
            const int b = position();
            switch (random.bounded(6)) {
            case 0:
            case 1:
                f.cursorAt(a).insertText(pick(typed));
                break;
            case 2:
                f.cursorAt(std::min(a, b), std::max(a, b)).removeSelectedText();
                break;
            case 3:
                f.bridge->replace(f.bridge->toCore(std::min(a, b)),
                                  f.bridge->toCore(std::max(a, b)), pick(typed) + pick(typed));
                break;
            case 4:
                f.document.undo();
                break;
            default:
                f.document.redo();
                break;
            }
            if (random.bounded(3) == 0) {
                f.flush();
                QCOMPARE(f.coreText(), f.bridge->coreText());
            }
            QCOMPARE(f.bridge->utf8Length(), f.bridge->coreText().toUtf8().size());
        }
        f.flush();
        QCOMPARE(f.coreText(), f.bridge->coreText());
    }

    // A long text shows its first lines at once and the rest over the next
    // turns; edits made meanwhile land where they belong, and whatever
    // needs the whole text finishes the loading first.
    void aLongTextLoadsAChunkPerTurn() {
        const QString line = u"a line of text\r\n"_s;
        const QString text = line.repeated(3 * EditorTextBridge::loadChunkUnits / 15);
        BridgeFixture f(text, FfiLineEnding::crlf);
        QVERIFY(f.bridge->isLoading());
        QVERIFY(f.document.characterCount() < text.size() / 2);
        QCOMPARE(f.bridge->coreText(), text);
        QCOMPARE(f.bridge->coreLength(), std::uint64_t(text.size()));

        f.cursorAt(0).insertText(u"X"_s);
        f.cursorAt(2).insertBlock();
        f.flush();
        QVERIFY(!f.bridge->isLoading());
        const QString edited = u"Xa\r\n line of text\r\n"_s + text.mid(line.size());
        QCOMPARE(f.core->content, edited);
        QCOMPARE(f.bridge->coreText(), edited);

        BridgeFixture jumped(text);
        QVERIFY(jumped.bridge->isLoading());
        const auto target = jumped.bridge->applyJump(
            quillet::app::TocJump{QUuid::createUuid(), std::uint64_t(text.size() - 2)});
        QVERIFY(!jumped.bridge->isLoading());
        QCOMPARE(*target, jumped.bridge->toEditor(text.size() - 2));
        QCOMPARE(jumped.bridge->coreText(), text);
    }

    // While a long text loads, the pieces already in the document leave no
    // memory behind in the heap: freed there, their pages would be taken
    // over, stale, by the document's arrays as they grow.
    void piecesAlreadyInLeaveNoMemoryBehind() {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        QSKIP("needs glibc's own allocator");
#else
        const qsizetype chunk = EditorTextBridge::loadChunkUnits;
        const QString text =
            u"a line of prose, as long as one in a novel\n"_s.repeated(12 * chunk / 43);
        BridgeFixture f(text);
        // Between two turns of the loading: what the heap holds in memory
        // and in no block (what a trim gives back).
        qint64 mostUnused = 0;
        std::function<void()> measure = [&] {
            const qint64 before = residentHeapBytes();
            malloc_trim(0);
            mostUnused = std::max(mostUnused, before - residentHeapBytes());
            if (f.bridge->isLoading()) {
                f.scheduler.schedule(nullptr, 0ms, measure);
            }
        };
        f.scheduler.schedule(nullptr, 0ms, measure);
        f.scheduler.advance(0ms);
        QVERIFY(!f.bridge->isLoading());
        QVERIFY2(mostUnused < chunk * qint64(sizeof(QChar)) / 2,
                 qPrintable(u"%1 KiB of the heap in memory held nothing"_s.arg(mostUnused / 1024)));
#endif
    }

    // Edits of the loaded lines go in while the rest loads (the loading
    // appends with undo off, which clears the history); once the text is
    // whole each is an undo step again, and undoing them all gives the text
    // as opened, in the editor and the core.
    void editsWhileALongTextLoadsKeepTheirUndo() {
        const QString line = u"a line of text\n"_s;
        const qsizetype chunk = EditorTextBridge::loadChunkUnits;
        const QString text = line.repeated(3 * chunk / 15);
        BridgeFixture f(text);
        QVERIFY(f.bridge->isLoading());

        f.cursorAt(0).insertText(u"X"_s);
        f.bridge->applyAsOneEdit({{1, 2, "Y"}, {3, 3, "Z"}});
        QVERIFY(f.bridge->isLoading());
        QCOMPARE(f.core->content, u"XY Zline of text\n"_s + text.mid(line.size()));
        // Typed at the end of what is loaded, between two pieces of the rest.
        QObject context;
        f.scheduler.schedule(&context, 0ms, [&] {
            QVERIFY(f.bridge->isLoading());
            f.cursorAt(f.document.characterCount() - 1).insertText(u"W"_s);
        });
        f.flush();
        QVERIFY(!f.bridge->isLoading());
        const qsizetype firstEnd = text.indexOf(u'\n', chunk) + 1;
        const qsizetype secondEnd = text.indexOf(u'\n', firstEnd + chunk) + 1;
        const QString edited = u"XY Zline of text\n"_s +
                               text.mid(line.size(), secondEnd - line.size()) + u"W"_s +
                               text.mid(secondEnd);
        QCOMPARE(f.core->content, edited);
        QCOMPARE(f.bridge->coreText(), edited);

        const QStringList undone = {
            u"XY Zline of text\n"_s + text.mid(line.size()),
            u"X"_s + text,
            text,
        };
        for (const QString& expected : undone) {
            QVERIFY(f.document.isUndoAvailable());
            f.document.undo();
            f.flush();
            QCOMPARE(f.core->content, expected);
            QCOMPARE(f.bridge->coreText(), expected);
        }
        QVERIFY(!f.document.isUndoAvailable());

        // A replacement of all that is loaded is not one of the whole text.
        BridgeFixture all(text);
        const std::uint64_t loaded = all.bridge->toCore(all.document.characterCount() - 1);
        all.bridge->replace(0, loaded, u"Q"_s);
        QVERIFY(all.bridge->isLoading());
        all.flush();
        QCOMPARE(all.core->content, u"Q"_s + text.mid(qsizetype(loaded)));
        QCOMPARE(all.bridge->utf8Length(), all.core->content.toUtf8().size());
    }

    void aFailedBatchIsDroppedAndTheCoreTextTaken() {
        BridgeFixture f(u"abc"_s);
        f.core->onApplyEdits = {};
        f.core->applyEditsScript.thenThrow(
            quillet::api::FfiError{quillet::api::FfiError::ReadOnly{}});
        f.core->content = u"Wabc"_s; // the core moved on behind the editor's back
        f.cursorAt(0).insertText(u"X"_s);
        f.cursorAt(4).insertText(u"Y"_s);
        f.cursorAt(5).insertText(u"Z"_s);
        LogCapture log;
        f.flush();
        QCOMPARE(log.lines(u"com.quillet.Quillet.editor").size(), 1);
        QCOMPARE(f.core->applyEditsCalls.size(), std::size_t(1));
        QVERIFY(f.core->applyEditsCalls[0].replacements == (Batch{{0, 0, "X"}, {3, 3, "YZ"}}));
        QCOMPARE(f.bridge->coreText(), u"Wabc"_s);
        QVERIFY(f.bridge->pendingEdits().empty());
        QVERIFY(!f.document.isUndoAvailable());
    }

    // A removal whose text the core no longer has (it moved on behind the
    // editor's back) sends nothing: the editor takes the core's text.
    void aRemovalTheCoreCannotGiveTakesTheCoreText() {
        BridgeFixture f(u"abcdef"_s);
        f.core->content = u"ab"_s;
        LogCapture log;
        f.cursorAt(3, 5).removeSelectedText();
        QVERIFY(f.bridge->pendingEdits().empty());
        QCOMPARE(log.lines(u"com.quillet.Quillet.divergence").size(), 1);
        f.flush();
        QVERIFY(f.core->applyEditsCalls.empty());
        QCOMPARE(f.bridge->coreText(), u"ab"_s);
        QCOMPARE(f.document.toRawText(), u"ab"_s);
    }

    // A line too long to lay out at once is shown cut into pieces, after a
    // space where there is one; the cuts are not in the core's text, and
    // removing one changes nothing there.
    void aVeryLongLineIsShownInPieces() {
        const QString line = u"word "_s.repeated(EditorTextBridge::longestShownLine / 5 * 3);
        const QString text = u"# Title\r\n"_s + line + u"\r\nend"_s;
        BridgeFixture f(text, FfiLineEnding::crlf);
        f.bridge->finishLoading();
        QVERIFY(f.document.blockCount() > 2 + line.size() / LineBreakMap::cutLength);
        for (QTextBlock block = f.document.begin(); block.isValid(); block = block.next()) {
            QVERIFY(block.length() <= LineBreakMap::cutLength + 1);
        }
        QCOMPARE(f.bridge->coreText(), text);
        QCOMPARE(f.bridge->coreLength(), std::uint64_t(text.size()));
        QCOMPARE(f.bridge->utf8Length(), text.size());

        // The second piece starts after one "\r\n" and one cut.
        const int piece = f.document.findBlockByNumber(2).position();
        const qsizetype core = piece;
        QCOMPARE(text[core - 1], u' ');
        QCOMPARE(f.bridge->toCore(piece), std::uint64_t(core));
        QCOMPARE(f.bridge->toCore(piece - 1), std::uint64_t(core));
        QCOMPARE(f.bridge->toEditor(core), piece);
        QCOMPARE(f.bridge->toEditor(core - 1), piece - 2);
        f.cursorAt(piece).insertText(u"X"_s);
        f.flush();
        const QString typed = text.left(core) + u'X' + text.mid(core);
        QCOMPARE(f.core->content, typed);
        QCOMPARE(f.bridge->coreText(), typed);

        // A copy gives the line whole, and other breaks as line breaks.
        const QString shown = f.document.toRawText();
        QCOMPARE(f.bridge->copiedText(QStringView(shown).mid(piece - 3, 5), piece - 3), u"d Xw"_s);
        QCOMPARE(f.bridge->copiedText(QStringView(shown).mid(5, 4), 5), u"le\nw"_s);

        // Joining two pieces sends nothing.
        const int blocks = f.document.blockCount();
        f.cursorAt(piece - 1, piece).removeSelectedText();
        QVERIFY(f.bridge->pendingEdits().empty());
        QCOMPARE(f.document.blockCount(), blocks - 1);
        QCOMPARE(f.bridge->coreText(), typed);
        f.cursorAt(piece).insertText(u"Y"_s); // after "X", one place nearer now
        f.flush();
        QCOMPARE(f.core->content, text.left(core) + u"XY"_s + text.mid(core));

        // A long line under the limit stays whole.
        BridgeFixture whole(QString(EditorTextBridge::longestShownLine, u'a') + u"\nb"_s);
        QCOMPARE(whole.document.blockCount(), 2);
    }

    // Before the save of a long text its length and the stretch edited since
    // it last agreed with the core are compared with the core's, at once:
    // the editor takes the core's text when they differ.
    void aLongTextIsComparedWhereItWasEdited() {
        const QString line = QString(63, u'a') + u"\r\n"_s;
        const QString text = line.repeated(EditorTextBridge::foregroundCheckBytes / 64 + 1);
        BridgeFixture f(text, FfiLineEnding::crlf);
        f.bridge->finishLoading();
        f.cursorAt(70).insertText(u"X"_s);
        f.cursorAt(700).insertText(u"Y"_s);
        f.flush();
        LogCapture log;
        f.bridge->flushBeforeSave();
        QCOMPARE(f.background.pendingCount(), 0);
        QCOMPARE(log.lines(u"com.quillet.Quillet.divergence").size(), 0);

        // The core moves on behind the editor's back where it was edited.
        f.cursorAt(1000).insertText(u"W"_s);
        f.flush();
        f.core->content[qsizetype(f.bridge->toCore(1000))] = u'Q';
        f.bridge->flushBeforeSave();
        QCOMPARE(f.background.pendingCount(), 0);
        QCOMPARE(log.lines(u"com.quillet.Quillet.divergence").size(), 1);
        QCOMPARE(f.bridge->coreText(), f.core->content);

        // A longer core is found by its length.
        f.core->content += u"Z"_s;
        f.bridge->flushBeforeSave();
        QCOMPARE(log.lines(u"com.quillet.Quillet.divergence").size(), 2);
        QCOMPARE(f.bridge->coreText(), f.core->content);
    }

    // A long text put in whole (a restore) is compared whole on a worker;
    // the editor takes the core's text when they differ, unless the text
    // changed since the copy was taken.
    void aRestoredLongTextIsComparedOnAWorker() {
        const QString line = QString(63, u'a') + u"\r\n"_s;
        const QString text = line.repeated(EditorTextBridge::foregroundCheckBytes / 64 + 1);
        BridgeFixture f(u"old\r\n"_s, FfiLineEnding::crlf);
        const auto restore = [&] {
            f.tab->applyAsUserEdit(Batch{{0, f.bridge->coreLength(), text.toStdString()}});
        };
        restore();
        QVERIFY(f.bridge->isLoading());
        f.bridge->flushBeforeSave();
        QCOMPARE(f.background.pendingCount(), 1);
        QVERIFY(f.bridge->isComparing());
        f.background.runAll();
        QVERIFY(!f.bridge->isComparing());
        QCOMPARE(f.bridge->coreText(), text);

        restore();
        f.core->content = u"Z"_s + text; // the core moves on behind the editor's back
        LogCapture log;
        f.bridge->flushBeforeSave();
        QCOMPARE(f.bridge->coreText(), text);
        f.background.runAll();
        QCOMPARE(f.bridge->coreText(), f.core->content);
        QCOMPARE(log.lines(u"com.quillet.Quillet.divergence").size(), 1);

        // Typed after the copy: the comparison's answer is out of date.
        restore();
        f.core->content = u"Y"_s + text;
        f.bridge->flushBeforeSave();
        f.bridge->finishLoading();
        f.cursorAt(0).insertText(u"X"_s);
        f.background.runAll();
        QCOMPARE(f.bridge->coreText(), u"X"_s + text);
        QCOMPARE(log.lines(u"com.quillet.Quillet.divergence").size(), 1);
    }

    // The worker compares the text piece by piece (the loaded text's, then
    // those still to load): pieces ending inside a surrogate pair still
    // match, and a difference at the very end or a longer core is found.
    void aLongTextComparedOnAWorkerMatchesAcrossItsPieces() {
        // Lines of 1 to 7 emoji, so the pieces end at every place in a line;
        // lines of letters and lone "\r" breaks.
        QString emoji;
        for (int line = 0; emoji.size() < 3 * EditorTextBridge::loadChunkUnits; ++line) {
            emoji += u"\U0001F600"_s.repeated(line % 7 + 1) + u"\r\n"_s;
        }
        const QString letters =
            u"x\u00e9\r"_s.repeated(int(3 * EditorTextBridge::loadChunkUnits / 3));
        for (const QString& text : {emoji, letters}) {
            for (const QString& core : {text, text.chopped(1) + u"Z"_s, text + u"Z"_s}) {
                BridgeFixture f(u"old\r\n"_s, FfiLineEnding::crlf);
                f.tab->applyAsUserEdit(Batch{{0, f.bridge->coreLength(), text.toStdString()}});
                QVERIFY(f.bridge->isLoading());
                f.core->content = core;
                LogCapture log;
                f.bridge->flushBeforeSave();
                f.background.runAll();
                QCOMPARE(log.lines(u"com.quillet.Quillet.divergence").size(), core == text ? 0 : 1);
                QCOMPARE(f.bridge->coreText(), core);
            }
        }
    }

    // Undo and Redo put back the bytes that were there: breaks whose form is
    // not the typed one (a "\n" in a note typed with "\r\n", the cuts of a
    // long line) come back as they were, whatever removed them.
    void undoAndRedoKeepTheFormsOfLineBreaks_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Edit>("edit");
        QString mixed;
        for (int i = 0; i < 40; ++i) {
            mixed += u"line "_s + QString::number(i) + (i % 3 == 0 ? u"\n"_s : u"\r\n"_s);
        }
        const auto lineStart = [](BridgeFixture& f, int line) {
            return f.document.findBlockByNumber(line).position();
        };
        QTest::newRow("mixed lines cut") << mixed << Edit([=](BridgeFixture& f) {
            f.cursorAt(lineStart(f, 5), lineStart(f, 9)).removeSelectedText();
        });
        QTest::newRow("mixed, all deleted") << mixed << Edit([](BridgeFixture& f) {
            QTextCursor all(&f.document);
            all.select(QTextCursor::Document);
            all.removeSelectedText();
        });
        const QString line = u"word "_s.repeated(EditorTextBridge::longestShownLine / 5 * 3);
        QTest::newRow("long line, all deleted") << line << Edit([](BridgeFixture& f) {
            QTextCursor all(&f.document);
            all.select(QTextCursor::Document);
            all.removeSelectedText();
        });
        QTest::newRow("long line, cuts deleted")
            << u"# T\r\n"_s + line << Edit([](BridgeFixture& f) {
                   f.cursorAt(100, f.document.characterCount() - 100).removeSelectedText();
               });
        QTest::newRow("long line, every match replaced")
            << u"# T\r\n"_s + line + u"\r\nend"_s << Edit([](BridgeFixture& f) {
                   const QString core = f.bridge->coreText();
                   Batch batch;
                   for (qsizetype at = core.indexOf(u"or"_s); at >= 0;
                        at = core.indexOf(u"or"_s, at + 1)) {
                       batch.push_back({std::uint64_t(at), std::uint64_t(at + 2), "\r\n"});
                   }
                   f.bridge->applyAsOneEdit(batch);
               });
    }
    void undoAndRedoKeepTheFormsOfLineBreaks() {
        QFETCH(QString, text);
        QFETCH(Edit, edit);
        BridgeFixture f(text, FfiLineEnding::crlf);
        f.bridge->finishLoading();
        QCOMPARE(f.bridge->coreText(), text);
        edit(f);
        f.flush();
        const QString edited = f.core->content;
        QVERIFY(edited != text);
        for (int round = 0; round < 2; ++round) {
            f.document.undo();
            f.flush();
            QCOMPARE(f.core->content, text);
            QCOMPARE(f.bridge->coreText(), text);
            f.document.redo();
            f.flush();
            QCOMPARE(f.core->content, edited);
        }
        f.document.undo();
        f.flush();
        QCOMPARE(f.core->content, text);
        // A break typed or pasted afterwards still takes the typed form.
        f.cursorAt(0).insertText(u"a\nb"_s);
        f.flush();
        QCOMPARE(f.core->content, u"a\r\nb"_s + text);
    }

    // Keys pressed one by one over breaks of mixed forms, in a note of the
    // real core: however the document groups them into undo steps, every
    // Undo and Redo gives back a text the note had, byte for byte. Keys:
    // D Delete, B Backspace, < and > move, S selects one more to the
    // right; anything else is typed.
    void undoAndRedoOfKeyRunsKeepTheFormsOfLineBreaks_data() {
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("keys");
        const QString mostlyCrlf = u"a\r\nb\nc\r\nd\ne\r\nf\rg\r\n"_s;
        const QString mostlyLf = u"a\nb\r\nc\nd\re\n\r\nf\n\rg\n"_s;
        const QString mostlyCr = u"a\rb\r\nc\rd\ne\r\r\nf\rg\r"_s;
        for (const auto& [name, note] : {std::pair{"crlf", mostlyCrlf}, std::pair{"lf", mostlyLf},
                                         std::pair{"cr", mostlyCr}}) {
            const auto row = [&](const char* what) -> QTestData& {
                return QTest::addRow("%s, %s", name, what) << note;
            };
            row("deletes") << 1 << u"DDDDDDD"_s;
            row("backspaces") << 9 << u"BBBBBBBB"_s;
            row("deletes and typing") << 1 << u"DDxDDyyDDD"_s;
            row("typing then deletes") << 1 << u"xyDDDDD"_s;
            row("typing then backspaces") << 3 << u"xyBBBBBB"_s;
            row("deletes then backspaces") << 5 << u"DDDBBBB"_s;
            row("selection then deletes") << 1 << u"SSSDDDD"_s;
            row("deletes, a move, deletes") << 1 << u"DDD>>DDD<<DD"_s;
        }
    }
    void undoAndRedoOfKeyRunsKeepTheFormsOfLineBreaks() {
        QFETCH(QString, note);
        QFETCH(int, caret);
        QFETCH(QString, keys);
        const quillet::app::testing::CoreDocument core(note);
        BridgeFixture f(note, FfiLineEnding::lf, core.document);
        QCOMPARE(f.coreText(), note);
        // Every text the note had: an Undo or Redo gives back one of them.
        QStringList seen{note};
        QTextCursor cursor = f.cursorAt(caret);
        for (const QChar key : keys) {
            if (key == u'D') {
                cursor.deleteChar();
            } else if (key == u'B') {
                cursor.deletePreviousChar();
            } else if (key == u'<' || key == u'>') {
                cursor.movePosition(key == u'<' ? QTextCursor::Left : QTextCursor::Right);
            } else if (key == u'S') {
                cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor);
            } else {
                cursor.insertText(key);
            }
            f.flush();
            QCOMPARE(f.bridge->coreText(), f.coreText());
            seen.append(f.coreText());
        }
        const QString edited = f.coreText();
        const auto step = [&](bool undo) {
            undo ? f.document.undo() : f.document.redo();
            f.flush();
            QCOMPARE(f.bridge->coreText(), f.coreText());
            QVERIFY2(seen.contains(f.coreText()),
                     qPrintable(f.coreText().toUtf8().toPercentEncoding()));
        };
        for (int round = 0; round < 2; ++round) {
            while (f.document.isUndoAvailable()) {
                step(true);
            }
            QCOMPARE(f.coreText(), note);
            while (f.document.isRedoAvailable()) {
                step(false);
            }
            QCOMPARE(f.coreText(), edited);
        }
        // Back and forth a few steps in the middle.
        for (int i = 0; i < 3 && f.document.isUndoAvailable(); ++i) {
            step(true);
        }
        step(false);
        step(true);
        while (f.document.isUndoAvailable()) {
            step(true);
        }
        QCOMPARE(f.coreText(), note);
    }

    // Edits of a note of mixed endings (mostly "\r\n") change the breaks
    // they make or take out and no other: breaks typed or pasted into the
    // editor take "\r\n", those a replacement brings are kept as given,
    // lines dragged elsewhere keep theirs, and Undo and Redo give back each
    // text byte for byte.
    void editsChangeNoBreaksBesideTheirOwn_data() {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("edited");
        // Lines 0 to 7; line 6 is empty.
        const auto at = [](BridgeFixture& f, int line, int column) {
            return f.document.findBlockByNumber(line).position() + column;
        };
        QTest::newRow("typed at the end of a line")
            << Edit([=](BridgeFixture& f) { f.cursorAt(at(f, 2, 2)).insertText(u"X"_s); })
            << u"l0\r\nl1\nl2X\rl3\r\nl4\r\nl5\r\rl7\n"_s;
        QTest::newRow("return typed")
            << Edit([=](BridgeFixture& f) { f.cursorAt(at(f, 4, 1)).insertBlock(); })
            << u"l0\r\nl1\nl2\rl3\r\nl\r\n4\r\nl5\r\rl7\n"_s;
        QTest::newRow("lines joined by backspace")
            << Edit([=](BridgeFixture& f) { f.cursorAt(at(f, 3, 0)).deletePreviousChar(); })
            << u"l0\r\nl1\nl2l3\r\nl4\r\nl5\r\rl7\n"_s;
        QTest::newRow("the empty line deleted")
            << Edit([=](BridgeFixture& f) { f.cursorAt(at(f, 6, 0)).deleteChar(); })
            << u"l0\r\nl1\nl2\rl3\r\nl4\r\nl5\rl7\n"_s;
        QTest::newRow("pasted lines")
            << Edit([=](BridgeFixture& f) { f.cursorAt(at(f, 1, 1)).insertText(u"a\nb\rc"_s); })
            << u"l0\r\nla\r\nb\r\nc1\nl2\rl3\r\nl4\r\nl5\r\rl7\n"_s;
        QTest::newRow("typed over lines") << Edit([=](BridgeFixture& f) {
            f.cursorAt(at(f, 1, 1), at(f, 4, 1)).insertText(u"Z"_s);
        }) << u"l0\r\nlZ4\r\nl5\r\rl7\n"_s;
        // A dragged selection dropped: Qt removes it and inserts it in one
        // edit block, reported as one change over the text between.
        const auto drop = [=](int first, int last, int target) {
            return Edit([=](BridgeFixture& f) {
                QTextCursor move = f.cursorAt(at(f, first, 0), at(f, last, 0));
                const QString text = move.selectedText();
                int to = at(f, target, 0);
                to -= to > move.selectionStart() ? int(text.size()) : 0;
                move.beginEditBlock();
                move.removeSelectedText();
                move.setPosition(to);
                move.insertText(text);
                move.endEditBlock();
            });
        };
        QTest::newRow("lines dropped further down")
            << drop(1, 3, 5) << u"l0\r\nl3\r\nl4\r\nl1\nl2\rl5\r\rl7\n"_s;
        QTest::newRow("lines dropped further up")
            << drop(4, 6, 1) << u"l0\r\nl4\r\nl5\rl1\nl2\rl3\r\n\rl7\n"_s;
        QTest::newRow("replaced by a break")
            << Edit([](BridgeFixture& f) { f.bridge->replace(5, 6, u"\n"_s); })
            << u"l0\r\nl\n\nl2\rl3\r\nl4\r\nl5\r\rl7\n"_s;
        QTest::newRow("all replaced by breaks") << Edit([](BridgeFixture& f) {
            f.bridge->applyAsOneEdit(Batch{{0, 1, "\r"}, {4, 5, "\n"}, {11, 12, "\r\n"}});
        }) << u"\r0\r\n\n1\nl2\rl\r\n\r\nl4\r\nl5\r\rl7\n"_s;
    }
    void editsChangeNoBreaksBesideTheirOwn() {
        QFETCH(Edit, edit);
        QFETCH(QString, edited);
        const QString note = u"l0\r\nl1\nl2\rl3\r\nl4\r\nl5\r\rl7\n"_s;
        const quillet::app::testing::CoreDocument core(note);
        BridgeFixture f(note, FfiLineEnding::lf, core.document);
        QCOMPARE(f.tab->lineEnding(), FfiLineEnding::crlf);
        edit(f);
        f.flush();
        QCOMPARE(f.coreText(), edited);
        QCOMPARE(f.bridge->coreText(), edited);
        for (int round = 0; round < 2; ++round) {
            f.document.undo();
            f.flush();
            QCOMPARE(f.coreText(), note);
            f.document.redo();
            f.flush();
            QCOMPARE(f.coreText(), edited);
        }
    }

    // Taking out what stood between a lone "\r" and a "\n" leaves two
    // breaks in the editor that the core reads as one "\r\n": the map still
    // reads them apart, so later edits over them reach the core, no re-sync
    // drops them with the undo history, and Undo gives back the note.
    void aLoneCrBesideALineFeedStaysTwoBreaks() {
        LineBreakMap map = LineBreakMap::fromCoreText(u"a\rb\nc");
        map.replace(2, 3, 0, {});
        QCOMPARE(map.editorText(u"a\r\nc", 0, 4), u"a\u2029\u2029c"_s);

        const QString note = u"# T\r\ra\rb\nc"_s;
        const quillet::app::testing::CoreDocument core(note);
        BridgeFixture f(note, FfiLineEnding::lf, core.document);
        LogCapture log;
        f.cursorAt(7, 8).removeSelectedText();
        f.flush();
        QCOMPARE(f.coreText(), u"# T\r\ra\r\nc"_s);
        f.cursorAt(5, 8).insertText(u"x"_s);
        f.flush();
        f.scheduler.advance(EditorTextBridge::divergenceCheckDelay);
        QVERIFY(log.lines(u"com.quillet.Quillet.divergence").isEmpty());
        QCOMPARE(f.coreText(), u"# T\r\rxc"_s);
        QCOMPARE(f.bridge->coreText(), f.coreText());
        f.document.undo();
        f.flush();
        QCOMPARE(f.coreText(), u"# T\r\ra\r\nc"_s);
        f.document.undo();
        f.flush();
        QCOMPARE(f.coreText(), note);
    }

    void resyncKeepsTheCaretClampedAndClearsUndo() {
        BridgeFixture f(u"0123456789"_s);
        CursorCaret caret;
        caret.cursor = f.cursorAt(8);
        f.bridge->setCaret(&caret);
        f.cursorAt(0).insertText(u"a"_s);
        f.flush();
        QVERIFY(f.document.isUndoAvailable());
        QSignalSpy replaced(f.bridge.get(), &EditorTextBridge::textReplaced);

        f.bridge->resyncFromCore("a0123");
        QCOMPARE(f.bridge->coreText(), u"a0123"_s);
        QCOMPARE(f.bridge->caretPosition(), 5);
        QVERIFY(!f.document.isUndoAvailable());
        QCOMPARE(replaced.count(), 1);
        // The caret inside the unchanged start stays where it was.
        f.bridge->resyncFromCore("a012345678");
        QCOMPARE(f.bridge->caretPosition(), 5);
        // Without a readable core text nothing changes.
        f.core->onSlice = [](auto, auto) -> std::string {
            throw quillet::api::FfiError{quillet::api::FfiError::ReadOnly{}};
        };
        f.bridge->resyncFromCore();
        QCOMPARE(f.bridge->coreText(), u"a012345678"_s);
    }
};

QTEST_MAIN(EditorTextBridgeTest)
#include "editor_text_bridge_test.moc"
