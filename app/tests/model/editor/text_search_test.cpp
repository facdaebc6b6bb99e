#include "EditorHarness.h"
#include "editor/TextSearch.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

using namespace std::chrono_literals;
using namespace quillet::app;

namespace {

using Range = std::pair<qsizetype, qsizetype>;

// An editor's document loaded from a fake core document, with its finder.
struct SearchFixture : EditorHarness {
    std::unique_ptr<TextSearch> search;

    explicit SearchFixture(const QString& text,
                           quillet::api::FfiLineEnding ending = quillet::api::FfiLineEnding::lf)
        : EditorHarness(text, QUrl::fromLocalFile("/w/a.md"), false, ending) {
        bridge->finishLoading();
        search = std::make_unique<TextSearch>(*bridge, background);
        search->setShown(true);
    }

    void select(qsizetype start, qsizetype end) { bridge->select(start, end); }
    std::pair<qsizetype, qsizetype> selection() const {
        const auto [start, end] = bridge->selection();
        return {qsizetype(start), qsizetype(end)};
    }
    QString text() const { return document.toRawText().replace(QChar::ParagraphSeparator, '\n'); }
    void type(qsizetype position, qsizetype removed, const QString& text) {
        QTextCursor cursor(&document);
        cursor.setPosition(int(position));
        cursor.setPosition(int(position + removed), QTextCursor::KeepAnchor);
        cursor.insertText(text);
    }
    // The matches a full search of the document finds now.
    std::vector<qsizetype> recounted() const {
        return findMatches(document.toRawText(), searchableQuery(search->searchText()),
                           search->options());
    }
};

} // namespace

class TextSearchTest : public QObject {
    Q_OBJECT
private slots:
    void countsMatchesAndWrapsAround() {
        SearchFixture f("ab Ab\nab");
        //         0  3   6
        f.search->setSearchText("ab");
        QCOMPARE(f.search->matches(), (std::vector<qsizetype>{0, 3, 6}));
        // Typing the query selected the first match from the caret.
        QCOMPARE(f.selection(), Range(0, 2));
        QCOMPARE(f.search->statusText(), "1 of 3");
        f.search->findNext();
        QCOMPARE(f.selection(), Range(3, 5));
        f.search->findNext();
        QCOMPARE(f.selection(), Range(6, 8));
        QCOMPARE(f.search->statusText(), "3 of 3");
        f.search->findNext();
        QCOMPARE(f.selection(), Range(0, 2));
        f.search->findPrevious();
        QCOMPARE(f.selection(), Range(6, 8));
        // From a bare caret inside a match: the next one.
        f.select(4, 4);
        QCOMPARE(f.search->statusText(), "3 matches");
        f.search->findNext();
        QCOMPARE(f.selection(), Range(6, 8));

        // Nothing found: said so, and the selection stays.
        f.search->setSearchText("abc");
        QCOMPARE(f.search->matchCount(), 0);
        QCOMPARE(f.search->statusText(), "Not found");
        f.search->findNext();
        QCOMPARE(f.selection(), Range(6, 8));
        f.search->setSearchText("");
        QCOMPARE(f.search->statusText(), "");
    }

    void incrementalSearchStartsFromTheSelection() {
        SearchFixture f("one two three two one");
        f.select(5, 5);
        f.search->setSearchText("t");
        QCOMPARE(f.selection(), Range(8, 9));
        f.search->setSearchText("th");
        QCOMPARE(f.selection(), Range(8, 10));
        f.search->setSearchText("o");
        QCOMPARE(f.selection(), Range(16, 17));
        f.search->setSearchText("one");
        QCOMPARE(f.selection(), Range(18, 21));
        f.search->setSearchText("one ");
        // Wrapped to the start.
        QCOMPARE(f.selection(), Range(0, 4));
    }

    void literalSearchWithOptions_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<bool>("wholeWords");
        QTest::addColumn<QList<qsizetype>>("starts");
        QTest::newRow("case ignored") << "Foo foo FOO"
                                      << "foo" << false << false << QList<qsizetype>{0, 4, 8};
        QTest::newRow("case kept") << "Foo foo FOO"
                                   << "foo" << true << false << QList<qsizetype>{4};
        QTest::newRow("accents fold case")
            << QString::fromUtf16(u"Été été") << QString::fromUtf16(u"ÉTÉ") << false << false
            << QList<qsizetype>{0, 4};
        QTest::newRow("no patterns") << "abc a.c a*c (x)"
                                     << "a.c" << false << false << QList<qsizetype>{4};
        QTest::newRow("brackets literal") << "abc a.c a*c (x)"
                                          << "(x)" << false << false << QList<qsizetype>{12};
        QTest::newRow("whole words") << "cat concat cat_x cats (cat) Cat."
                                     << "cat" << false << true << QList<qsizetype>{0, 23, 28};
        QTest::newRow("whole words, case kept") << "cat concat cats (cat) Cat."
                                                << "Cat" << true << true << QList<qsizetype>{22};
        QTest::newRow("whole words, query of punctuation")
            << "a--b --"
            << "--" << false << true << QList<qsizetype>{1, 5};
        QTest::newRow("no overlaps") << "aaaa"
                                     << "aa" << false << false << QList<qsizetype>{0, 2};
        QTest::newRow("across a line break")
            << "end\nstart end\nst"
            << "end\nst" << false << false << QList<qsizetype>{0, 10};
    }
    void literalSearchWithOptions() {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(bool, caseSensitive);
        QFETCH(bool, wholeWords);
        QFETCH(QList<qsizetype>, starts);
        SearchFixture f(text);
        f.search->setCaseSensitive(caseSensitive);
        f.search->setWholeWords(wholeWords);
        f.search->setSearchText(query);
        QCOMPARE(QList<qsizetype>(f.search->matches().begin(), f.search->matches().end()), starts);
    }

    void replaceAllIsOneUndoStep() {
        SearchFixture f("a cat, a Cat\nand a CAT.\n");
        f.search->setSearchText("cat");
        QCOMPARE(f.search->matchCount(), 3);
        f.search->setReplaceText("dog\ndays");
        QCOMPARE(f.search->replaceAll(), 3);
        const QString replaced = "a dog\ndays, a dog\ndays\nand a dog\ndays.\n";
        QCOMPARE(f.text(), replaced);
        QCOMPARE(f.core->content, replaced);
        QCOMPARE(f.search->statusText(), "Not found");
        f.search->setSearchText("dog");
        QCOMPARE(f.search->matchCount(), 3);

        QVERIFY(f.document.isUndoAvailable());
        f.document.undo();
        QCOMPARE(f.text(), "a cat, a Cat\nand a CAT.\n");
        QVERIFY(!f.document.isUndoAvailable());
        f.scheduler.advance(0ms);
        QCOMPARE(f.core->content, "a cat, a Cat\nand a CAT.\n");
        QCOMPARE(f.search->matchCount(), 0);
    }

    // A replacement's lines end as the note's own do: lines copied from a
    // "\r\n" note (a copy gives each break as "\n") go back as "\r\n".
    void replacementLinesTakeTheNotesLineEnding() {
        SearchFixture f("a-b\r\nc-d\r\n", quillet::api::FfiLineEnding::crlf);
        f.search->setSearchText("-");
        f.search->setReplaceText("1\n2");
        f.select(1, 2);
        f.search->replace();
        QCOMPARE(f.bridge->coreText(), "a1\r\n2b\r\nc-d\r\n");
        QCOMPARE(f.search->replaceAll(), 1);
        f.scheduler.advance(0ms);
        QCOMPARE(f.core->content, "a1\r\n2b\r\nc1\r\n2d\r\n");
    }

    void aQueryWithABreakMeetsNoneWhereAHugeLineIsShownCut() {
        // A line this long is shown in pieces; the separators between them
        // are none of the note's.
        const QString huge(EditorTextBridge::longestShownLine + 1000, u'x');
        SearchFixture f("x\n" + huge);
        QVERIFY(f.document.blockCount() > 3);
        f.search->setSearchText("x\nx");
        QCOMPARE(f.search->matches(), std::vector<qsizetype>{0});
        QCOMPARE(f.search->matchesIn(0, f.document.characterCount()), std::vector<qsizetype>{0});
        f.search->setReplaceText("y");
        QCOMPARE(f.search->replaceAll(), 1);
        f.scheduler.advance(0ms);
        QCOMPARE(f.core->content, "y" + huge.sliced(1));
    }

    void replaceTheSelectedMatchThenFind() {
        SearchFixture f("red, red, red");
        f.search->setSearchText("red");
        f.search->setReplaceText("blue");
        f.select(0, 3);
        f.search->replaceAndFind();
        QCOMPARE(f.text(), "blue, red, red");
        QCOMPARE(f.selection(), Range(6, 9));
        QCOMPARE(f.search->statusText(), "1 of 2");
        f.search->replace();
        QCOMPARE(f.text(), "blue, blue, red");
        // A selection that is not a match is left alone.
        f.select(0, 4);
        f.search->replace();
        QCOMPARE(f.text(), "blue, blue, red");
        // One undo step each.
        f.document.undo();
        QCOMPARE(f.text(), "blue, red, red");

        f.search->setReadOnly(true);
        f.select(6, 9);
        f.search->replace();
        QCOMPARE(f.search->replaceAll(), 0);
        QCOMPARE(f.text(), "blue, red, red");
    }

    void editsKeepTheMatchesExact() {
        // Random edits near and inside matches; after each one the matches
        // are those a full search finds.
        SearchFixture f(QString("the cat sat on the mat with another cat\n").repeated(20));
        for (const bool wholeWords : {false, true}) {
            f.search->setWholeWords(wholeWords);
            f.search->setSearchText("cat");
            QRandomGenerator random(wholeWords ? 7 : 3);
            const QStringList pieces{"", "c", "at", "cat", "x", "\n", "ca", " "};
            for (int i = 0; i < 300; ++i) {
                const qsizetype length = f.document.characterCount() - 1;
                const qsizetype at = random.bounded(int(length + 1));
                const qsizetype removed =
                    random.bounded(int(std::min<qsizetype>(4, length - at) + 1));
                f.type(at, removed, pieces[random.bounded(int(pieces.size()))]);
                QCOMPARE(f.search->matches(), f.recounted());
            }
            QCOMPARE(f.background.pendingCount(), 0);
        }
    }

    void aHiddenBarCountsAgainWhenAsked() {
        SearchFixture f("x cat cat");
        f.search->setSearchText("cat");
        f.search->setShown(false);
        QCOMPARE(f.search->matchCount(), 0);
        f.type(0, 0, "cat ");
        f.select(0, 0);
        f.search->findNext();
        QCOMPARE(f.selection(), Range(0, 3));
    }

    void aTenMegabyteNoteIsCountedOnAWorker() {
        // 10 MB in lines of 2000 characters, "needle" once per line.
        QString line = QString("hay ").repeated(498) + "needle\n";
        line.insert(0, QString(2000 - line.size(), 'h'));
        SearchFixture f(line.repeated(5'000));
        QCOMPARE(f.document.characterCount() - 1, 10'000'000);
        f.select(2500, 2500);
        f.search->setSearchText("NEEDLE");
        // Nothing counted on this thread: the count waits on the worker.
        QVERIFY(f.search->isCounting());
        QCOMPARE(f.search->statusText(), "");
        QCOMPARE(f.background.pendingCount(), 1);
        // Typing meanwhile, at both ends of the note.
        f.type(0, 0, "needle ");
        f.type(f.document.characterCount() - 1, 0, " needle");
        f.background.runAll();
        QVERIFY(!f.search->isCounting());
        QCOMPARE(f.search->matchCount(), 5'002);
        QCOMPARE(f.search->matches(), f.recounted());
        // The first match after the caret is selected once counted.
        QCOMPARE(f.selection(), Range(4000, 4006));
        QCOMPARE(f.search->statusText(), "3 of 5002");

        // With the matches known, an edit costs no count.
        f.type(5000, 3, "");
        f.type(5000, 0, "needle");
        QCOMPARE(f.background.pendingCount(), 0);
        QCOMPARE(f.search->matches(), f.recounted());
        QCOMPARE(f.search->matchesIn(0, 4000), (std::vector<qsizetype>{0, 2000}));
    }

    // A long count reads the text from the core as the editor has it: with
    // the edits not sent yet, the breaks as the editor shows them, and again
    // when the core's text moved on before the worker read it.
    void aLongCountReadsTheEditorsTextFromTheCore() {
        const QString line = QString("hay ").repeated(100) + "needle\r\n";
        SearchFixture f(line.repeated(3 * TextSearch::foregroundUnits / line.size()));
        f.type(0, 0, "needle ");
        f.search->setSearchText("needle");
        QCOMPARE(f.background.pendingCount(), 1);
        f.background.runAll();
        QVERIFY(!f.search->isCounting());
        QCOMPARE(f.search->matches(), f.recounted());

        f.search->setSearchText("hay needle");
        f.type(1000, 0, "hay needle");
        f.scheduler.advance(0ms); // sent on before the count reads the text
        QVERIFY(f.background.runNext());
        QVERIFY(f.search->isCounting());
        QCOMPARE(f.background.runAll(), 1);
        QVERIFY(!f.search->isCounting());
        QCOMPARE(f.search->matches(), f.recounted());
    }

    // A query found everywhere: the count stops at countCap and says so;
    // past the last match counted, the matches in sight and the next and
    // previous ones are still found, and Replace All replaces every one.
    void aCountStopsAtTheCap() {
        const qsizetype lines = TextSearch::countCap + 500;
        SearchFixture f(QString("an o line\n").repeated(lines));
        const qsizetype lineLength = 10;
        f.select(0, 0);
        f.search->setSearchText("o");
        QCOMPARE(f.background.pendingCount(), 0);
        QVERIFY(f.search->isCapped());
        QCOMPARE(f.search->matchCount(), TextSearch::countCap);
        QCOMPARE(f.search->statusText(), "1 of 10,000+");
        const qsizetype counted = f.search->countedEnd();
        QCOMPARE(counted, (TextSearch::countCap - 1) * lineLength + 4);

        // In sight past the count.
        const qsizetype far = (lines - 2) * lineLength;
        QCOMPARE(f.search->matchesIn(far, far + 2 * lineLength),
                 (std::vector<qsizetype>{far + 3, far + lineLength + 3}));
        QCOMPARE(f.search->matchesIn(counted - 7, counted + lineLength),
                 (std::vector<qsizetype>{counted - 1, counted + lineLength - 1}));

        // Next and previous go on past the count, and wrap.
        f.select(far, far);
        f.search->findNext();
        QCOMPARE(f.selection(), Range(far + 3, far + 4));
        QCOMPARE(f.search->statusText(), "10,000+ matches");
        f.search->findNext();
        f.search->findNext();
        QCOMPARE(f.selection(), Range(3, 4));
        f.search->findPrevious();
        QCOMPARE(f.selection(), Range(far + lineLength + 3, far + lineLength + 4));
        f.select(counted + 2, counted + 2);
        f.search->findPrevious();
        QCOMPARE(f.selection(), Range(counted - 1, counted));
        QCOMPARE(f.search->statusText(), "10000 of 10,000+");

        // Typing before the counted end moves it; past it, nothing to do.
        f.type(0, 0, "xx");
        QCOMPARE(f.search->countedEnd(), counted + 2);
        f.type(far, 0, "o");
        QCOMPARE(f.search->countedEnd(), counted + 2);
        QCOMPARE(f.search->matchCount(), TextSearch::countCap);

        QCOMPARE(f.search->replaceAll(), lines + 1);
        QVERIFY(!f.text().contains(u'o'));
    }

    void useSelection() {
        SearchFixture f("one two\nthree");
        f.search->setSearchText("x");
        QSignalSpy changes(f.search.get(), &TextSearch::searchTextChanged);
        f.select(2, 2);
        f.search->useSelection();
        QCOMPARE(f.search->searchText(), "x");
        f.select(4, 11);
        f.search->useSelection();
        QCOMPARE(f.search->searchText(), "two\nthr");
        QCOMPARE(changes.size(), 1);
        QCOMPARE(f.search->matchCount(), 1);
    }
};

QTEST_MAIN(TextSearchTest)
#include "text_search_test.moc"
