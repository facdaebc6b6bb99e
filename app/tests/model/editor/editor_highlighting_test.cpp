#include "editor_highlighting_test.h"

#include "FontFaces.h"
#include "LogCapture.h"
#include "client/proxies.h"
#include "document/DocumentTab.h"
#include "editor/EditorHighlighting.h"
#include "editor/EditorTheme.h"
#include "editor/SpellChecker.h"
#include "settings/Preferences.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <array>
#include <random>

using namespace std::chrono_literals;
using namespace quillet::app;
using quillet::api::FfiBlock;
using quillet::api::FfiBlockKind;
using quillet::api::FfiError;
using quillet::api::FfiHighlight;
using quillet::api::FfiTocItem;
using quillet::api::FfiTokenKind;

using namespace editor_highlighting_fixture;

namespace {

// Knows every word but those it was told are wrong.
struct FakeSpellChecker final : SpellChecker {
    QStringList wrong;
    QStringList asked;
    bool isCorrect(QStringView word) override {
        asked << word.toString();
        return !wrong.contains(word.toString());
    }
};

FfiTocItem heading(std::uint64_t offset, std::uint64_t sectionEnd, std::uint64_t blockId) {
    return FfiTocItem{.level = 1,
                      .text = "H",
                      .utf16Offset = offset,
                      .sectionStart = offset,
                      .sectionEnd = sectionEnd,
                      .blockId = blockId,
                      .children = {}};
}

// The highlighting of a document of the real core, shown whole.
struct CoreFixture {
    QTemporaryDir folder;
    FakeScheduler scheduler;
    FakeBackgroundWork background;
    QSharedPointer<DocumentTab> tab;
    QTextDocument document;
    std::unique_ptr<EditorTextBridge> bridge;
    std::unique_ptr<EditorHighlighting> highlighting;

    explicit CoreFixture(const QString& text) {
        const QString path = folder.filePath("a.md");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0) {
            qFatal("cannot write %s", qPrintable(path));
        }
        file.close();
        tab = QSharedPointer<DocumentTab>::create(
            QUrl::fromLocalFile(path),
            quillet::api::FfiDocument::open(path.toStdString(), {folder.path().toStdString()}),
            false, scheduler);
        bridge = std::make_unique<EditorTextBridge>(document, tab, scheduler);
        bridge->load();
        highlighting =
            std::make_unique<EditorHighlighting>(*bridge, scheduler, nullptr, background);
    }
    ~CoreFixture() {
        highlighting.reset();
        bridge.reset();
    }

    // The monospaced stretches of the block holding the position.
    QStringList monospaceAt(int position) const {
        const QTextBlock block = document.findBlock(position);
        QStringList out;
        for (const BlockStyle& style :
             highlighting->blockStyles(block.position(), block.length() - 1)) {
            if (style.monospace) {
                out << QString("%1+%2").arg(style.start).arg(style.length);
            }
        }
        return out;
    }
};

} // namespace

void EditorHighlightingTest::paintsTheCoreSpansOfTheVisibleWindow() {
    // "# Title\nsome *em* text\n"
    Fixture f("# Title\nsome *em* text\n",
              {{0, 2, FfiTokenKind::markup}, {13, 15, FfiTokenKind::emphasis}});
    f.highlighting->applyHighlighting();
    QCOMPARE(f.core->highlightPreparedCalls.size(), std::size_t{1});
    QCOMPARE(f.core->highlightPreparedCalls[0].visibleStart, 0u);
    QCOMPARE(f.core->highlightPreparedCalls[0].visibleEnd, 23u);
    QCOMPARE(f.stylesAt(0), QStringList{"0+2:" + kind(FfiTokenKind::markup)});
    QCOMPARE(f.stylesAt(10), QStringList{"5+2:" + kind(FfiTokenKind::emphasis)});
}

void EditorHighlightingTest::scrollingColoursOnlyTheNewWindowAndForgetsTheOld() {
    // 3000 lines of "line\n": 15000 units.
    QString text;
    for (int i = 0; i < 3000; ++i) {
        text += "line\n";
    }
    Fixture f(text, {});
    f.core->onHighlightPrepared = [](std::uint64_t start, std::uint64_t end, std::uint64_t) {
        FfiHighlight result{{}, 0, false, {}, false, {}};
        for (std::uint64_t line = start - start % 5; line < end; line += 5) {
            result.spans.push_back({line, line + 4, FfiTokenKind::keyword});
        }
        return result;
    };
    f.highlighting->setVisibleText([] { return std::pair<qsizetype, qsizetype>{0, 500}; });
    f.highlighting->applyHighlighting();
    QCOMPARE(f.highlighting->appliedWindow(), std::optional(Utf16Range{0, 2500}));
    QVERIFY(!f.stylesAt(100).isEmpty());

    QSignalSpy repaints(f.highlighting.get(), &EditorHighlighting::repaintNeeded);
    f.highlighting->setVisibleText([] { return std::pair<qsizetype, qsizetype>{10000, 10500}; });
    f.highlighting->scheduleHighlighting();
    f.highlighting->scheduleHighlighting();
    f.scheduler.advance(0ms);
    QCOMPARE(f.core->highlightPreparedCalls.size(), std::size_t{2});
    QCOMPARE(f.highlighting->appliedWindow(), std::optional(Utf16Range{8000, 12500}));
    QVERIFY(f.stylesAt(100).isEmpty());
    QVERIFY(f.stylesAt(7995).isEmpty());
    QCOMPARE(f.stylesAt(10000), QStringList{"0+4:" + kind(FfiTokenKind::keyword)});
    // The old window and the new one are repainted, not what lies between.
    QCOMPARE(repaints.size(), 2);
    QCOMPARE(repaints[0][1].value<qsizetype>(), qsizetype(2500));
    QCOMPARE(repaints[1][0].value<qsizetype>(), qsizetype(8000));
}

void EditorHighlightingTest::aFailedRequestKeepsThePaintAndLogs() {
    Fixture f("# Title\n", {{0, 2, FfiTokenKind::markup}});
    f.highlighting->applyHighlighting();
    f.core->highlightPreparedScript.thenThrow(FfiError{FfiError::Io{"gone"}});
    LogCapture log;
    f.highlighting->applyHighlighting();
    QCOMPARE(f.stylesAt(0), QStringList{"0+2:" + kind(FfiTokenKind::markup)});
    QCOMPARE(log.lines().size(), 1);
    QCOMPARE(log.lines()[0].category, QString("com.quillet.Quillet.editor"));
    QCOMPARE(log.lines()[0].type, QtCriticalMsg);
    QVERIFY(log.lines()[0].message.startsWith("highlight failed: "));
}

void EditorHighlightingTest::paintFollowsTypingUntilTheNextPass() {
    Fixture f("ab `code` end\n",
              {{4, 8, FfiTokenKind::inlineCode}, {10, 13, FfiTokenKind::keyword}}, {{3, 9}});
    f.highlighting->applyHighlighting();
    QTextCursor(&f.document).insertText("xx");
    // Moved with the text; the core is not asked before the edit reached it.
    QCOMPARE(f.stylesAt(0), (QStringList{"5+1:-c", "6+4:" + kind(FfiTokenKind::inlineCode) + "c",
                                         "10+1:-c", "12+3:" + kind(FfiTokenKind::keyword)}));
    // Text typed in code takes its colour and the code's face.
    QTextCursor inside(&f.document);
    inside.setPosition(8);
    inside.insertText("!");
    QCOMPARE(f.stylesAt(0), (QStringList{"5+1:-c", "6+5:" + kind(FfiTokenKind::inlineCode) + "c",
                                         "11+1:-c", "13+3:" + kind(FfiTokenKind::keyword)}));
    f.highlighting->applyHighlighting();
    QCOMPARE(f.core->highlightPreparedCalls.size(), std::size_t{1});
    f.scheduler.advance(0ms);
    QCOMPARE(f.core->highlightPreparedCalls.size(), std::size_t{2});
}

// A pass repaints what changed since the last one: the line typed into,
// not the rest of the window, nor the other lines of a stretch that only
// grew at one end; a stretch over several lines that typing dropped is
// looked at again where it lay.
void EditorHighlightingTest::aPassRepaintsOnlyWhatChanged() {
    // "one two\nthree four\nfive six\n"
    const auto keyword = [](std::uint64_t start, std::uint64_t end) {
        return FfiHighlightSpan{start, end, FfiTokenKind::keyword};
    };
    Fixture f("one two\nthree four\nfive six\n", {keyword(0, 3), keyword(8, 13), keyword(19, 23)});
    f.highlighting->applyHighlighting();
    QSignalSpy repaints(f.highlighting.get(), &EditorHighlighting::repaintNeeded);
    QTextCursor typing(&f.document);
    typing.setPosition(13);
    typing.insertText("x");
    f.core->highlightPreparedScript.fallback =
        FfiHighlight{{keyword(0, 3), keyword(8, 14), keyword(20, 24)}, 0, false, {}, false, {}};
    f.scheduler.advance(0ms);
    QCOMPARE(repaints.size(), 1);
    QCOMPARE(repaints[0][0].value<qsizetype>(), qsizetype(13));
    QCOMPARE(repaints[0][1].value<qsizetype>(), qsizetype(14));
    QCOMPARE(f.stylesAt(8), QStringList{"0+6:" + kind(FfiTokenKind::keyword)});

    // A stretch over the first two lines, typed into and gone from the
    // next answer.
    f.core->highlightPreparedScript.fallback =
        FfiHighlight{{{0, 18, FfiTokenKind::comment}}, 0, false, {}, false, {}};
    f.highlighting->applyHighlighting();
    repaints.clear();
    typing.setPosition(2);
    typing.insertText("y");
    f.core->highlightPreparedScript.fallback = FfiHighlight{{}, 0, false, {}, false, {}};
    f.scheduler.advance(0ms);
    QCOMPARE(repaints.size(), 1);
    QCOMPARE(repaints[0][0].value<qsizetype>(), qsizetype(0));
    QCOMPARE(repaints[0][1].value<qsizetype>(), qsizetype(19));
    QVERIFY(f.stylesAt(10).isEmpty());

    // A comment over three lines that the next answer lengthens by the key
    // typed at its end: only its last line.
    Fixture g("one two\nthree four\nfive six\n", {{0, 22, FfiTokenKind::comment}});
    g.highlighting->applyHighlighting();
    QSignalSpy grown(g.highlighting.get(), &EditorHighlighting::repaintNeeded);
    QTextCursor atEnd(&g.document);
    atEnd.setPosition(22);
    atEnd.insertText("x");
    g.core->highlightPreparedScript.fallback =
        FfiHighlight{{{0, 23, FfiTokenKind::comment}}, 0, false, {}, false, {}};
    g.scheduler.advance(0ms);
    QCOMPARE(grown.size(), 1);
    QCOMPARE(grown[0][0].value<qsizetype>(), qsizetype(22));
    QCOMPARE(grown[0][1].value<qsizetype>(), qsizetype(23));
    QCOMPARE(g.stylesAt(19), QStringList{"0+4:" + kind(FfiTokenKind::comment)});
}

void EditorHighlightingTest::typingInsideOrAtTheLineEndOfATokenStretchesIt_data() {
    QTest::addColumn<int>("at");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QStringList>("styles");
    // "int x; // note\nnext\n": a keyword, and a comment to the line's end.
    const QString keyword = kind(FfiTokenKind::keyword);
    const QString comment = kind(FfiTokenKind::comment);
    QTest::newRow("at the end of a comment")
        << 14 << "s" << 0 << QStringList{"0+3:" + keyword, "7+8:" + comment};
    QTest::newRow("inside a comment")
        << 10 << "ab" << 0 << QStringList{"0+3:" + keyword, "7+9:" + comment};
    QTest::newRow("taken from a comment's end")
        << 13 << "" << 1 << QStringList{"0+3:" + keyword, "7+6:" + comment};
    QTest::newRow("at the end of a word within the line")
        << 3 << "y" << 0 << QStringList{"0+3:" + keyword, "8+7:" + comment};
    QTest::newRow("before a token")
        << 7 << "y" << 0 << QStringList{"0+3:" + keyword, "8+7:" + comment};
    QTest::newRow("a line broken in a comment") << 10 << "\n" << 0 << QStringList{"0+3:" + keyword};
}

// Typing mostly continues the token it is typed into: the typed text takes
// its colour at once, and a pass that agrees repaints nothing.
void EditorHighlightingTest::typingInsideOrAtTheLineEndOfATokenStretchesIt() {
    QFETCH(int, at);
    QFETCH(QString, typed);
    QFETCH(int, removed);
    QFETCH(QStringList, styles);
    Fixture f("int x; // note\nnext\n",
              {{0, 3, FfiTokenKind::keyword}, {7, 14, FfiTokenKind::comment}});
    f.highlighting->applyHighlighting();
    QTextCursor typing(&f.document);
    typing.setPosition(at);
    typing.setPosition(at + removed, QTextCursor::KeepAnchor);
    typing.insertText(typed);
    QCOMPARE(f.stylesAt(0), styles);

    // The core agrees with every stretched token: nothing to repaint.
    std::vector<FfiHighlightSpan> agreed;
    for (const QString& style : styles) {
        const qsizetype plus = style.indexOf('+');
        const qsizetype colon = style.indexOf(':');
        const std::uint64_t start = style.left(plus).toULongLong();
        const std::uint64_t length = style.mid(plus + 1, colon - plus - 1).toULongLong();
        agreed.push_back({start, start + length, FfiTokenKind(style.mid(colon + 1).toInt())});
    }
    f.core->highlightPreparedScript.fallback = FfiHighlight{agreed, 0, false, {}, false, {}};
    QSignalSpy repaints(f.highlighting.get(), &EditorHighlighting::repaintNeeded);
    f.scheduler.advance(0ms);
    QCOMPARE(f.core->highlightPreparedCalls.size(), std::size_t{2});
    QCOMPARE(f.stylesAt(0), styles);
    QCOMPARE(repaints.isEmpty(), !typed.contains('\n'));
}

// Keys at the end of a code line, in a comment and in code, as the real core
// colours them: the line takes its colours and face as it is typed, the pass
// that follows agrees and repaints nothing, and every line stands as a
// pass over the typed text made afresh paints it.
void EditorHighlightingTest::keysAtAFenceLineEndColourItAsAFreshPassDoes() {
    const QString head = "# Code\n\n```cpp\nint main() {\n    return 0; // done\n";
    // The grammar is made in the background the first time.
    const auto colour = [](CoreFixture& f) {
        f.highlighting->applyHighlighting();
        f.background.runAll();
        f.scheduler.advance(0ms);
    };
    for (const QString& tail : {QString(), QString("}\n```\n")}) {
        CoreFixture f(head + tail);
        colour(f);
        QTextCursor typing(&f.document);
        typing.setPosition(int(head.size()) - 1);
        QSignalSpy repaints(f.highlighting.get(), &EditorHighlighting::repaintNeeded);
        for (const char* key : {"s", "!"}) {
            typing.insertText(key);
            f.scheduler.advance(0ms);
        }
        QVERIFY2(repaints.isEmpty(), qPrintable(tail));
        // Keys in code, where the guess may miss (a keyword typed into is
        // one no more): whatever is painted then matches a fresh pass.
        typing.insertText(" int x");
        f.scheduler.advance(0ms);
        QTextCursor inKeyword(&f.document);
        inKeyword.setPosition(int(head.indexOf("return")) + 3);
        inKeyword.insertText("x");
        f.scheduler.advance(0ms);
        CoreFixture fresh(f.document.toPlainText());
        colour(fresh);
        for (QTextBlock block = f.document.begin(); block.isValid(); block = block.next()) {
            const auto styles = [&](const CoreFixture& of) {
                return of.highlighting->blockStyles(block.position(), block.length() - 1);
            };
            QVERIFY2(styles(f) == styles(fresh), qPrintable(block.text()));
        }
    }
}

void EditorHighlightingTest::focusModeDimsOutsideTheCaretSection() {
    // "intro\n# A\nbody\n# B\nlast\n"
    Fixture f("intro\n# A\nbody\n# B\nlast\n");
    f.setOutline({heading(6, 15, 1), heading(15, 25, 2)});
    f.tab->setCursorOffset(11);
    f.tab->setFocusModeEnabled(true);
    QCOMPARE(f.stylesAt(0), QStringList{"0+5:-d"});
    QCOMPARE(f.stylesAt(11), QStringList{});
    QCOMPARE(f.stylesAt(20), QStringList{"0+4:-d"});
    // Into the last section: only the text before it.
    f.tab->setCursorOffset(21);
    QCOMPARE(f.stylesAt(11), QStringList{"0+4:-d"});
    QCOMPARE(f.stylesAt(20), QStringList{});
    // Above the first heading: nothing.
    f.tab->setCursorOffset(1);
    QCOMPARE(f.stylesAt(0), QStringList{});
    QCOMPARE(f.stylesAt(20), QStringList{});
    // A folded section elsewhere leaves the caret's section the one shown.
    f.tab->toggleFold(1);
    f.tab->setCursorOffset(21);
    QCOMPARE(f.stylesAt(0), QStringList{"0+5:-d"});
    QCOMPARE(f.stylesAt(20), QStringList{});
}

void EditorHighlightingTest::signatureChangesRepaintAtOnce() {
    Fixture f("# A\nbody\n");
    f.highlighting->refreshFoldSignature();
    QVERIFY(f.highlighting->lastFoldSignature() == foldSignature(false, false, 0, 0, 0));
    QCOMPARE(f.core->highlightPreparedCalls.size(), std::size_t{1});
    f.highlighting->refreshFoldSignature();
    QCOMPARE(f.core->highlightPreparedCalls.size(), std::size_t{1});
    // With focus mode off and nothing folded, a caret move and a new
    // outline (typing brings both after every key) paint nothing new:
    // no pass runs.
    QSignalSpy repaints(f.highlighting.get(), &EditorHighlighting::repaintNeeded);
    f.tab->setCursorOffset(3);
    f.tab->refreshToc();
    QCOMPARE(repaints.size(), 0);
    // In focus mode a caret move runs a pass at once; over the same text
    // and window, the core's last answer serves it (and, the caret staying
    // in its section, nothing is dimmed anew nor repainted).
    f.tab->setFocusModeEnabled(true);
    const qsizetype passes = repaints.size();
    f.tab->setCursorOffset(2);
    QCOMPARE(f.highlighting->lastFoldSignature()->cursorOffset, std::optional<std::uint64_t>(2));
    QCOMPARE(repaints.size(), passes);
    QCOMPARE(f.core->highlightPreparedCalls.size(), std::size_t{1});
    f.tab->setFocusModeEnabled(false);
    // New text is asked for.
    QTextCursor(&f.document).insertText("x");
    f.scheduler.advance(0ms);
    QCOMPARE(f.core->highlightPreparedCalls.size(), std::size_t{2});
    f.tab->setCursorOffset(4);
    QCOMPARE(f.core->highlightPreparedCalls.size(), std::size_t{2});
    // Any other pass asks again, and an answer still waiting for a
    // fence's parse is never reused.
    f.core->highlightPreparedScript.fallback = FfiHighlight{{}, 0, true, {}, false, {}};
    f.highlighting->applyHighlighting();
    QCOMPARE(f.core->highlightPreparedCalls.size(), std::size_t{3});
    f.tab->setFocusModeEnabled(true);
    QCOMPARE(f.core->highlightPreparedCalls.size(), std::size_t{4});
}

void EditorHighlightingTest::foldsHideTheBodyBlocksWithoutTouchingTextUndoOrCore() {
    // "# A\none\ntwo\nsix\n# B\nend"
    Fixture f("# A\none\ntwo\nsix\n# B\nend");
    f.setOutline({heading(0, 16, 1), heading(16, 23, 2)});
    QTextCursor(&f.document).insertText("x");
    QTextCursor undo(&f.document);
    undo.setPosition(0);
    undo.deleteChar();
    // Sent, and the outline read again.
    f.scheduler.advance(DocumentTab::tocRefreshDelay);
    const int undoSteps = f.document.availableUndoSteps();
    const std::size_t edits = f.core->applyEditsCalls.size();
    const QString text = f.bridge->coreText();

    QVERIFY(f.highlighting->foldMarks().empty());
    f.tab->toggleFold(1);
    QCOMPARE(f.visibleBlocks(), (QList<bool>{true, false, false, false, true, true}));
    QCOMPARE(f.highlighting->appliedFolds(), (std::vector<Utf16Range>{{4, 16}}));
    // Each hidden body is marked at the end of its heading's line.
    QCOMPARE(f.highlighting->foldMarks(), (std::vector<FoldMark>{{3, 1}}));
    f.tab->toggleFold(2);
    QCOMPARE(f.visibleBlocks(), (QList<bool>{true, false, false, false, true, false}));
    QCOMPARE(f.highlighting->foldMarks(), (std::vector<FoldMark>{{3, 1}, {19, 2}}));
    f.tab->setFoldedHeadings({});
    QCOMPARE(f.visibleBlocks(), (QList<bool>{true, true, true, true, true, true}));
    QVERIFY(f.highlighting->foldMarks().empty());

    QCOMPARE(f.bridge->coreText(), text);
    QCOMPARE(f.document.availableUndoSteps(), undoSteps);
    QVERIFY(f.bridge->pendingEdits().empty());
    QVERIFY(!f.bridge->isFlushPending());
    f.scheduler.advance(0ms);
    QCOMPARE(f.core->applyEditsCalls.size(), edits);
}

// Folding lays no line out (those shown are laid out when painted), and the
// document's layout hears of every fold made or opened at once, not of each
// in turn: Fold All in an outline of 93,000 headings took seconds.
void EditorHighlightingTest::foldingManySectionsLaysTheTextOutOnce() {
    // Lays a block out when asked where it lies, as the editor's layout does.
    struct CountingLayout : QAbstractTextDocumentLayout {
        using QAbstractTextDocumentLayout::QAbstractTextDocumentLayout;
        void draw(QPainter*, const PaintContext&) override {}
        int hitTest(const QPointF&, Qt::HitTestAccuracy) const override { return -1; }
        int pageCount() const override { return 1; }
        QSizeF documentSize() const override { return {}; }
        QRectF frameBoundingRect(QTextFrame*) const override { return {}; }
        QRectF blockBoundingRect(const QTextBlock& block) const override {
            QTextLayout* text = block.layout();
            if (text->lineCount() == 0) {
                text->beginLayout();
                for (QTextLine line = text->createLine(); line.isValid();
                     line = text->createLine()) {
                    line.setLineWidth(1000);
                }
                text->endLayout();
            }
            return {};
        }
        void documentChanged(int, int, int) override { ++changes; }
        int changes = 0;
    };
    const QString section = u"# H\nbody\n\n"_s;
    constexpr int sections = 200;
    std::vector<FfiTocItem> outline;
    QSet<std::uint64_t> all;
    for (int i = 0; i < sections; ++i) {
        const std::uint64_t start = std::uint64_t(i) * section.size();
        outline.push_back(heading(start, start + section.size(), std::uint64_t(i) + 1));
        all.insert(std::uint64_t(i) + 1);
    }
    Fixture f(section.repeated(sections) + u"end"_s);
    auto* layout = new CountingLayout(&f.document);
    f.document.setDocumentLayout(layout);
    f.setOutline(std::move(outline));
    const auto laidOut = [&f] {
        int count = 0;
        for (QTextBlock block = f.document.begin(); block.isValid(); block = block.next()) {
            count += block.layout()->lineCount() > 0 ? 1 : 0;
        }
        return count;
    };
    QCOMPARE(laidOut(), 0);
    layout->changes = 0;

    f.tab->setFoldedHeadings(all);
    QCOMPARE(f.highlighting->foldMarks().size(), std::size_t(sections));
    QList<bool> folded;
    for (int i = 0; i < sections; ++i) {
        folded << true << false << false;
    }
    QCOMPARE(f.visibleBlocks(), folded + QList<bool>{true});
    QCOMPARE(laidOut(), 0);
    QCOMPARE(layout->changes, 1);

    f.tab->setFoldedHeadings({});
    QCOMPARE(f.visibleBlocks(), QList<bool>(sections * 3 + 1, true));
    QCOMPARE(laidOut(), 0);
    QCOMPARE(layout->changes, 2);
}

// Until the outline is read again after an edit, its offsets are those of
// the text before it. Text removed above a fold must neither hide the
// heading after it (the fold read from the old offsets reaches into that
// heading's line) nor open the fold the caret would then seem to be in.
void EditorHighlightingTest::foldsFollowAnEditUntilTheOutlineIsReadAgain() {
    // "# A\none\n# B\ntwo\n# C\nsix"
    Fixture f("# A\none\n# B\ntwo\n# C\nsix");
    f.setOutline({heading(0, 8, 1), heading(8, 16, 2), heading(16, 23, 3)});
    f.tab->setCursorOffset(10);
    f.tab->setFoldedHeadings({1, 2});
    const QList<bool> folded{true, false, true, false, true, true};
    QCOMPARE(f.visibleBlocks(), folded);

    QTextCursor(&f.document).deleteChar();
    f.scheduler.advance(0ms);
    QVERIFY(f.core->applyEditsCalls.size() > 0);
    QVERIFY(f.tab->isTocRefreshPending());
    QCOMPARE(f.visibleBlocks(), folded);
    QCOMPARE(f.tab->foldedHeadings(), (QSet<std::uint64_t>{1, 2}));
    QCOMPARE(f.highlighting->foldMarks(), (std::vector<FoldMark>{{2, 1}, {10, 2}}));
    // A fold made meanwhile shows once the outline is read.
    f.tab->toggleFold(3);
    QCOMPARE(f.visibleBlocks(), folded);

    f.core->tocScript.fallback = {heading(0, 7, 1), heading(7, 15, 2), heading(15, 22, 3)};
    f.scheduler.advance(DocumentTab::tocRefreshDelay);
    QCOMPARE(f.visibleBlocks(), (QList<bool>{true, false, true, false, true, false}));
    QCOMPARE(f.tab->foldedHeadings(), (QSet<std::uint64_t>{1, 2, 3}));
    QCOMPARE(f.highlighting->appliedFolds(), (std::vector<Utf16Range>{{3, 7}, {11, 15}, {19, 22}}));
}

// After an edit the folds are what a fresh reading of the outline gives,
// whether they were read again or kept as their cursors left them (the
// outline only moved): random keys at every kind of place, at the ends of
// bodies, in heading lines, on setext underlines, and a note folded anew
// now and then, against a fresh note of the same text folded alike.
void EditorHighlightingTest::foldsAfterEditsMatchAFreshReading() {
    const auto blocks = [](const QTextDocument& document) {
        QList<bool> visible;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            visible << block.isVisible();
        }
        return visible;
    };
    const auto readOutline = [](CoreFixture& fixture) {
        fixture.scheduler.advance(0ms);
        fixture.scheduler.advance(DocumentTab::tocRefreshDelay);
    };
    const auto foldEverything = [](CoreFixture& fixture) {
        QSet<std::uint64_t> ids;
        const TocOutline& outline = fixture.tab->outline();
        for (TocOutline::Index at = 0; at < outline.headingCount(); ++at) {
            ids.insert(outline.blockId(at));
        }
        fixture.tab->setFoldedHeadings(ids);
    };
    // Three's body is empty, and Six's until text is typed at the end.
    CoreFixture f("intro\n# One\nbody one\n## Sub\nsub body\n\nTwo\n===\ntwo text\n"
                  "# Three\n# Four\n- a\n- b\n## Five\nlast\n# Six\n");
    f.tab->refreshToc();
    foldEverything(f);
    const std::array<const char*, 8> inserts{"x", " ", "\n", "# ", "=", "\n\n", "## T\n", "\nx"};
    std::mt19937 random(20261218);
    for (int step = 0; step < 400; ++step) {
        const int length = f.document.characterCount() - 1;
        QTextCursor edit(&f.document);
        // Early on, a word under the last heading, at the end of the note.
        const bool atEnd = step == 1;
        edit.setPosition(atEnd ? length : int(random() % std::uint32_t(length + 1)));
        if (!atEnd && random() % 3 == 0 && edit.position() < length) {
            edit.setPosition(std::min(length, edit.position() + 1 + int(random() % 3)),
                             QTextCursor::KeepAnchor);
            // Removed, or typed over.
            if (random() % 2 == 0) {
                edit.removeSelectedText();
            } else {
                edit.insertText(inserts[random() % inserts.size()]);
            }
        } else {
            edit.insertText(atEnd ? "x" : inserts[random() % inserts.size()]);
        }
        readOutline(f);
        if (step % 40 == 39) {
            foldEverything(f);
        }

        CoreFixture fresh(f.document.toPlainText());
        fresh.tab->refreshToc();
        // The headings folded in f, found in the fresh note by their offsets.
        QSet<std::uint64_t> folded;
        const TocOutline& outline = f.tab->outline();
        const TocOutline& freshOutline = fresh.tab->outline();
        QCOMPARE(freshOutline.headingCount(), outline.headingCount());
        for (TocOutline::Index at = 0; at < outline.headingCount(); ++at) {
            QCOMPARE(freshOutline.offset(at), outline.offset(at));
            if (f.tab->foldedHeadings().contains(outline.blockId(at))) {
                folded.insert(freshOutline.blockId(at));
            }
        }
        fresh.tab->setFoldedHeadings(folded);
        const QString text = f.document.toPlainText().replace('\n', QStringLiteral("\\n"));
        QVERIFY2(f.highlighting->appliedFolds() == fresh.highlighting->appliedFolds(),
                 qPrintable(QString("step %1: %2").arg(step).arg(text)));
        QVERIFY2(blocks(f.document) == blocks(fresh.document),
                 qPrintable(QString("step %1: %2").arg(step).arg(text)));
    }
}

// A heading folded while its body was empty gains a fold when text is
// typed under it: the caret typing there opens it rather than the new fold
// hiding what is being typed.
void EditorHighlightingTest::textTypedUnderAFoldedEmptyHeadingStaysShown() {
    CoreFixture f("# A\none\n# B\n");
    f.tab->refreshToc();
    QCOMPARE(f.tab->outline().headingCount(), TocOutline::Index(2));
    const std::uint64_t a = f.tab->outline().blockId(0);
    f.tab->setFoldedHeadings({a, f.tab->outline().blockId(1)});
    f.scheduler.advance(0ms);
    QCOMPARE(f.highlighting->appliedFolds(), (std::vector<Utf16Range>{{4, 8}}));

    QTextCursor typing(&f.document);
    typing.movePosition(QTextCursor::End);
    typing.insertText("two");
    f.tab->setCursorOffset(15);
    f.scheduler.advance(0ms);
    f.scheduler.advance(DocumentTab::tocRefreshDelay);
    QCOMPARE(f.tab->foldedHeadings(), QSet<std::uint64_t>{a});
    QCOMPARE(f.tab->cursorOffset(), 15u);
    QVERIFY(f.document.lastBlock().isVisible());
    QCOMPARE(f.highlighting->appliedFolds(), (std::vector<Utf16Range>{{4, 8}}));
}

// The caret is never hidden, so typing never goes into a folded body.
void EditorHighlightingTest::foldingTheCaretSectionMovesTheCaretToTheHeadingLine() {
    // "# A\none\ntwo\n# B\nend"
    Fixture f("# A\none\ntwo\n# B\nend");
    f.setOutline({heading(0, 12, 1), heading(12, 19, 2)});
    f.tab->setCursorOffset(6);
    f.tab->toggleFold(1);
    QCOMPARE(f.visibleBlocks(), (QList<bool>{true, false, false, true, true}));
    QCOMPARE(f.tab->cursorOffset(), 3u);
    QCOMPARE(f.bridge->caretPosition(), 3);
    QCOMPARE(f.tab->foldedHeadings(), QSet<std::uint64_t>{1});
    // The caret on the heading line itself stays.
    f.tab->setCursorOffset(13);
    f.tab->toggleFold(2);
    QCOMPARE(f.tab->cursorOffset(), 13u);
    QCOMPARE(f.visibleBlocks(), (QList<bool>{true, false, false, true, false}));
}

void EditorHighlightingTest::aCaretMovedIntoAFoldOpensItAtOnce() {
    // "# A\none\ntwo\n# B\nend"
    Fixture f("# A\none\ntwo\n# B\nend");
    f.setOutline({heading(0, 12, 1), heading(12, 19, 2)});
    f.tab->setFoldedHeadings({1, 2});
    QCOMPARE(f.visibleBlocks(), (QList<bool>{true, false, false, true, false}));
    // Typed text still on its way to the core holds the pass back; the
    // fold opens all the same, and only the caret's.
    QTextCursor typing(&f.document);
    typing.movePosition(QTextCursor::End);
    typing.insertText("!");
    QVERIFY(f.bridge->isFlushPending());
    f.tab->setCursorOffset(10);
    QCOMPARE(f.visibleBlocks(), (QList<bool>{true, true, true, true, false}));
    QCOMPARE(f.tab->foldedHeadings(), QSet<std::uint64_t>{2});
    f.scheduler.advance(0ms);
    QCOMPARE(f.visibleBlocks(), (QList<bool>{true, true, true, true, false}));
    // B's body took the "!" typed at its end.
    QCOMPARE(f.highlighting->appliedFolds(), (std::vector<Utf16Range>{{16, 20}}));
}

void EditorHighlightingTest::staleOutlineFoldsNothing() {
    Fixture f("# A\nx\n");
    f.setOutline({heading(30, 60, 1)});
    f.tab->toggleFold(1);
    QCOMPARE(f.visibleBlocks(), (QList<bool>{true, true, true}));
}

void EditorHighlightingTest::spellingMarksProseButNotCodeLinksAddressesOrFences() {
    // Lines: a paragraph, a code span and a link, an address, a fence.
    // What is no prose the core says; web and mail addresses the words
    // tell by themselves.
    const QString text = "Teh wrod\n"
                         "`teh` [teh](http://teh.example) teh\n"
                         "see https://teh.example/teh or teh@teh.example\n"
                         "```\nteh\n```\n";
    const std::uint64_t line2 = 9;
    const std::uint64_t fence = text.indexOf("```");
    const std::uint64_t end = text.size();
    Fixture f(
        text,
        {{line2 + 1, line2 + 4, FfiTokenKind::inlineCode},
         {line2 + 7, line2 + 10, FfiTokenKind::link},
         {line2 + 12, line2 + 30, FfiTokenKind::constant}},
        {{line2, line2 + 5}, {fence, end}},
        {{line2, line2 + 5}, {line2 + 7, line2 + 10}, {line2 + 12, line2 + 30}, {fence, end}});
    auto checker = std::make_shared<FakeSpellChecker>();
    checker->wrong = {"Teh", "teh", "wrod"};
    f.highlighting->setSpellChecker(checker);
    f.highlighting->setSpellCheckingEnabled(true);

    QCOMPARE(f.stylesAt(0), (QStringList{"0+3:-m", "4+4:-m"}));
    QCOMPARE(f.stylesAt(int(line2)),
             (QStringList{"0+1:-c", "1+3:" + kind(FfiTokenKind::inlineCode) + "c", "4+1:-c",
                          "7+3:" + kind(FfiTokenKind::link),
                          "12+18:" + kind(FfiTokenKind::constant), "32+3:-m"}));
    QCOMPARE(f.stylesAt(text.indexOf("see")), QStringList{});
    QCOMPARE(f.stylesAt(int(fence) + 4), QStringList{"0+3:-c"});

    f.highlighting->setSpellCheckingEnabled(false);
    QCOMPARE(f.stylesAt(0), QStringList{});
}

void EditorHighlightingTest::codeAndListStepsStayMonospaced_data() {
    QTest::addColumn<EditorTypeface>("typeface");
    QTest::newRow("monospaced") << EditorTypeface::monospaced;
    QTest::newRow("system") << EditorTypeface::system;
    QTest::newRow("serif") << EditorTypeface::serif;
}

void EditorHighlightingTest::codeAndListStepsStayMonospaced() {
    QFETCH(EditorTypeface, typeface);
    // Each line and its monospaced stretches, as the core parses the
    // document: a code span with its backticks; in a list item each
    // line's indentation, then on a line opening an item its marker and
    // the blanks after it; code blocks whole, also inside an item or a
    // quote. A "2." continuing an item's text is no marker.
    const std::vector<std::pair<QString, QStringList>> lines{
        {"Some `code` here", {"5+6"}},
        {"- item", {"0+2"}},
        {"  - **bold** sub", {"0+4"}},
        {"**lazy** text", {}},
        {"    2. Adding", {"0+4"}},
        {"", {}},
        {"  10.  tenth", {"0+7"}},
        {"", {}},
        {"  ```sh", {"0+7"}},
        {"  make all", {"0+10"}},
        {"  ```", {"0+5"}},
        {"", {}},
        {"> quote", {}},
        {"> ```", {"0+5"}},
        {"> code", {"0+6"}},
        {"> ```", {"0+5"}},
        {"", {}},
        {"```x", {"0+4"}},
        {"let a", {"0+5"}},
        {"```", {"0+3"}},
        {"Tail - text", {}},
    };
    QString text;
    std::vector<qsizetype> starts;
    for (const auto& line : lines) {
        starts.push_back(text.size());
        text += line.first + "\n";
    }
    CoreFixture f(text);
    f.highlighting->applyHighlighting();

    const QFont base = EditorStyle{typeface, 15, 1.5, 720, false}.font();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QTextBlock block = f.document.findBlock(int(starts[i]));
        const std::vector<BlockStyle> styles =
            f.highlighting->blockStyles(block.position(), block.length() - 1);
        // Joined where a colour cuts them.
        QStringList monospaced;
        qsizetype end = -1;
        for (const BlockStyle& style : styles) {
            if (!style.monospace) {
                continue;
            }
            if (style.start == end) {
                const QString joined = monospaced.takeLast();
                const qsizetype start = joined.section('+', 0, 0).toLongLong();
                monospaced << QString("%1+%2").arg(start).arg(style.start + style.length - start);
            } else {
                monospaced << QString("%1+%2").arg(style.start).arg(style.length);
            }
            end = style.start + style.length;
        }
        QVERIFY2(monospaced == lines[i].second, qPrintable(lines[i].first));
        // The font each character is drawn in.
        for (qsizetype c = 0; c < block.length() - 1; ++c) {
            const auto style = std::find_if(styles.begin(), styles.end(), [&](auto& s) {
                return s.start <= c && c < s.start + s.length;
            });
            const bool monospace = style != styles.end() && style->monospace;
            const QFont font =
                style == styles.end() ? base : styleFormat(*style, false).font().resolve(base);
            QCOMPARE(font.pixelSize(), 15);
            QVERIFY2(drawsMonospaced(font) == (monospace || typeface == EditorTypeface::monospaced),
                     qPrintable(QString("line %1, column %2").arg(i).arg(c)));
        }
    }

    // Code is never spelt, in an item as anywhere.
    auto checker = std::make_shared<FakeSpellChecker>();
    checker->wrong = {"make", "Tail"};
    f.highlighting->setSpellChecker(checker);
    f.highlighting->setSpellCheckingEnabled(true);
    const auto misspelt = [&](std::size_t line) {
        const QTextBlock block = f.document.findBlock(int(starts[line]));
        QStringList out;
        for (const BlockStyle& style :
             f.highlighting->blockStyles(block.position(), block.length() - 1)) {
            if (style.misspelt) {
                out << QString("%1+%2").arg(style.start).arg(style.length);
            }
        }
        return out;
    };
    QCOMPARE(misspelt(9), QStringList{});
    QCOMPARE(misspelt(20), QStringList{"0+4"});

    // Text typed inside code keeps the face until the next pass.
    QTextCursor cursor(&f.document);
    cursor.setPosition(int(starts[18]) + 3);
    cursor.insertText("zz");
    QCOMPARE(f.monospaceAt(int(starts[18])), QStringList{"0+7"});
}

void EditorHighlightingTest::aLineIsSpeltOnceUntilItsTextOrTheDictionaryChanges() {
    Fixture f("Teh wrod\nfine words\n");
    auto checker = std::make_shared<FakeSpellChecker>();
    checker->wrong = {"Teh", "wrod", "wrods"};
    f.highlighting->setSpellChecker(checker);
    f.highlighting->setSpellCheckingEnabled(true);
    QCOMPARE(checker->asked, (QStringList{"Teh", "wrod", "fine", "words"}));
    checker->asked.clear();
    f.highlighting->applyHighlighting();
    QVERIFY(checker->asked.isEmpty());
    QCOMPARE(f.stylesAt(0), (QStringList{"0+3:-m", "4+4:-m"}));

    QTextCursor typing(&f.document);
    typing.setPosition(8);
    typing.insertText("s");
    f.scheduler.advance(0ms);
    QCOMPARE(checker->asked, (QStringList{"Teh", "wrods"}));
    QCOMPARE(f.stylesAt(0), (QStringList{"0+3:-m", "4+5:-m"}));

    auto other = std::make_shared<FakeSpellChecker>();
    f.highlighting->setSpellChecker(other);
    QCOMPARE(other->asked, (QStringList{"Teh", "wrods", "fine", "words"}));
    QCOMPARE(f.stylesAt(0), QStringList{});
}

QTEST_MAIN(EditorHighlightingTest)
#include "moc_editor_highlighting_test.cpp"
