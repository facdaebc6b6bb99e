#include "EditorHarness.h"
#include "editor/EditorHighlighting.h"
#include "editor/EditorSpelling.h"
#include "editor/PersonalDictionary.h"

#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

using namespace std::chrono_literals;
using namespace quillet::app;
using quillet::api::FfiHighlight;
using quillet::api::FfiHighlightSpan;
using quillet::api::FfiTokenKind;

namespace {

using Range = std::pair<qsizetype, qsizetype>;

// Knows every word but those it was told are wrong, and suggests from a table.
struct FakeDictionary final : SpellChecker {
    QStringList wrong;
    QHash<QString, QStringList> guesses;
    bool isCorrect(QStringView word) override { return !wrong.contains(word.toString()); }
    QStringList suggestions(QStringView word) override { return guesses.value(word.toString()); }
};

// One editor's text, highlighting and spelling over a fake core document.
struct Editor : EditorHarness {
    std::unique_ptr<EditorHighlighting> highlighting;
    std::unique_ptr<EditorSpelling> spelling;

    Editor(const QString& text, std::shared_ptr<SpellChecker> dictionary,
           std::shared_ptr<PersonalDictionary> personal, std::vector<FfiHighlightSpan> spans = {})
        : EditorHarness(text) {
        core->highlightPreparedScript.fallback =
            FfiHighlight{std::move(spans), 0, false, {}, false};
        highlighting =
            std::make_unique<EditorHighlighting>(*bridge, scheduler, nullptr, background);
        spelling = std::make_unique<EditorSpelling>(*bridge, *highlighting, std::move(dictionary),
                                                    std::move(personal));
        highlighting->setSpellChecker(spelling->checker());
        highlighting->setSpellCheckingEnabled(true);
    }

    // The misspelt words painted, in order.
    QStringList misspelt() const {
        QStringList words;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            for (const BlockStyle& style :
                 highlighting->blockStyles(block.position(), block.length() - 1)) {
                if (style.misspelt) {
                    words << block.text().mid(style.start, style.length);
                }
            }
        }
        return words;
    }
    QString text() const { return document.toRawText().replace(QChar::ParagraphSeparator, '\n'); }
};

std::shared_ptr<FakeDictionary> dictionary(QStringList wrong) {
    auto result = std::make_shared<FakeDictionary>();
    result->wrong = std::move(wrong);
    result->guesses.insert("wrod", {"word", "wood", "rod"});
    return result;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    QVERIFY(file.commit());
}

} // namespace

class EditorSpellingTest : public QObject {
    Q_OBJECT
private slots:
    void aSuggestionReplacesTheWordAsOneUndoStep() {
        // "A wrod in `wrod` code."
        Editor e("A wrod in `wrod` code.\n", dictionary({"wrod"}), nullptr,
                 {{11, 15, FfiTokenKind::inlineCode}});
        QCOMPARE(e.misspelt(), QStringList{"wrod"});
        QVERIFY(!e.spelling->misspellingAt(0));
        QVERIFY(!e.spelling->misspellingAt(12)); // in the code span: never marked
        const auto misspelling = e.spelling->misspellingAt(4);
        QVERIFY(misspelling);
        QCOMPARE(misspelling->word, "wrod");
        QCOMPARE(Range(misspelling->start, misspelling->end), Range(2, 6));
        QCOMPARE(misspelling->suggestions, (QStringList{"word", "wood", "rod"}));

        e.spelling->correct(*misspelling, "word");
        QCOMPARE(e.text(), "A word in `wrod` code.\n");
        e.scheduler.advance(0ms);
        QCOMPARE(e.core->content, "A word in `wrod` code.\n");
        // Applied once: the word is no longer there.
        e.spelling->correct(*misspelling, "wood");
        QCOMPARE(e.text(), "A word in `wrod` code.\n");
        e.document.undo();
        QCOMPARE(e.text(), "A wrod in `wrod` code.\n");
        QVERIFY(!e.document.isUndoAvailable());
    }

    void ignoringAWordLastsForThisDocumentOnly() {
        auto words = dictionary({"Quillet", "wrod"});
        Editor first("Quillet has a wrod.\n", words, nullptr);
        Editor second("Quillet again.\n", words, nullptr);
        QCOMPARE(first.misspelt(), (QStringList{"Quillet", "wrod"}));
        first.spelling->ignore("Quillet");
        QCOMPARE(first.misspelt(), QStringList{"wrod"});
        QCOMPARE(first.tab->ignoredSpellings(), QSet<QString>{"Quillet"});
        QCOMPARE(second.misspelt(), QStringList{"Quillet"});
        // A later editor of the same open document still ignores it.
        EditorSpelling spelling(*first.bridge, *first.highlighting, words, nullptr);
        QVERIFY(spelling.checker()->isCorrect(u"Quillet"));
        QVERIFY(!spelling.checker()->isCorrect(u"wrod"));
    }

    void learntWordsAreSharedAndFollowTheFile() {
        QTemporaryDir home;
        const QString path = home.filePath("data/Quillet/LocalDictionary");
        auto personal = std::make_shared<PersonalDictionary>(path);
        auto words = dictionary({"quillet", "Quillet", "QUILLET", "Grauer", "wrod"});
        Editor first("Quillet is a wrod.\n", words, personal);
        Editor second("QUILLET, quillet; Grauer.\n", words, personal);
        QCOMPARE(second.misspelt(), (QStringList{"QUILLET", "quillet", "Grauer"}));

        QVERIFY(first.spelling->learn("quillet"));
        QCOMPARE(first.misspelt(), QStringList{"wrod"});
        QCOMPARE(second.misspelt(), QStringList{"Grauer"});
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), "quillet\n");
        file.close();

        // Another copy of the program reads the same list, and learns too.
        PersonalDictionary other(path);
        QVERIFY(other.contains(u"Quillet"));
        QVERIFY(!other.contains(u"quILLet"));
        QVERIFY(other.learn(QString::fromUtf16(u"Grauer\u2019s")));
        QVERIFY(other.contains(u"Grauer's"));
        // This one reads the file again when it changes.
        QSignalSpy changes(personal.get(), &PersonalDictionary::wordsChanged);
        QVERIFY(changes.wait(5000));
        QVERIFY(personal->contains(u"Grauer's"));
        QVERIFY(!personal->contains(u"Grauer"));

        // Edited by hand: words removed are misspelt again.
        writeFile(path, "Grauer\n");
        personal->reload();
        QCOMPARE(first.misspelt(), (QStringList{"Quillet", "wrod"}));
        QCOMPARE(second.misspelt(), (QStringList{"QUILLET", "quillet"}));
    }

    void learningFailsWhenTheListCannotBeWritten() {
        QTemporaryDir home;
        writeFile(home.filePath("file"), "x");
        PersonalDictionary personal(home.filePath("file/LocalDictionary"));
        QVERIFY(!personal.learn("word"));
        QVERIFY(!personal.contains(u"word"));
    }
};

QTEST_MAIN(EditorSpellingTest)
#include "editor_spelling_test.moc"
