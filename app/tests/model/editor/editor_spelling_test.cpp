/*
 * Checks spelling from the text to the marks painted: the core's answer says which ranges are no
 * prose, the highlighting has the remaining words judged, and the tests read the marked stretches
 * back as words. `Editor` ties these together; its spelling object puts ignored and learnt words
 * on top of a dictionary, and the highlighting asks that combined checker. Small fake dictionaries
 * decide which words are wrong, so the expected marks do not depend on what is installed. Further
 * tests call the word splitter, the personal word list and the Hunspell checker directly.
 */
#include "CoreDocument.h"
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
using quillet::api::FfiTextRange;
using quillet::app::testing::CoreDocument;

namespace {

using Range = std::pair<qsizetype, qsizetype>;

// Knows no word at all: what it marks is every word the editor spells.
struct NoWords final : SpellChecker {
    bool isCorrect(QStringView) override { return false; }
};

// Knows every word but those it was told are wrong, and suggests from a table.
struct FakeDictionary final : SpellChecker {
    // Compared exactly, case included: "quillet" and "Quillet" need an entry each.
    QStringList wrong;
    QHash<QString, QStringList> guesses;
    bool isCorrect(QStringView word) override { return !wrong.contains(word.toString()); }
    // A word without an entry gets an empty list.
    QStringList suggestions(QStringView word) override { return guesses.value(word.toString()); }
};

// One editor's text, highlighting and spelling over a fake core document.
struct Editor : EditorHarness {
    std::unique_ptr<EditorHighlighting> highlighting;
    // Declared after the highlighting it refers to, so it is destroyed first.
    std::unique_ptr<EditorSpelling> spelling;

    // `unspelled`: what the core says is no prose.
    Editor(const QString& text, std::shared_ptr<SpellChecker> dictionary,
           std::shared_ptr<PersonalDictionary> personal, std::vector<FfiTextRange> unspelled = {})
        : Editor(text, std::move(dictionary), std::move(personal),
                 FfiHighlight{{}, 0, false, {}, false, std::move(unspelled)}) {}
    // Takes a whole answer of the core, so that a test can pass on what the real parser said
    // instead of ranges written by hand.
    Editor(const QString& text, std::shared_ptr<SpellChecker> dictionary,
           std::shared_ptr<PersonalDictionary> personal, FfiHighlight highlight)
        : EditorHarness(text) {
        // The answer comes first, then the highlighting, then the spelling that needs a reference
        // to it.
        core->highlightPreparedScript.fallback = std::move(highlight);
        highlighting =
            std::make_unique<EditorHighlighting>(*bridge, scheduler, nullptr, background);
        spelling = std::make_unique<EditorSpelling>(*bridge, *highlighting, std::move(dictionary),
                                                    std::move(personal));
        // The spelling's own checker, not the bare dictionary: only through it do ignored and
        // learnt words count as correct. Checking is turned on last, when there is a checker to
        // ask.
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
                    // A style's start counts from its block, not from the document, so it indexes
                    // the block's text directly.
                    words << block.text().mid(style.start, style.length);
                }
            }
        }
        return words;
    }
    // The raw text keeps non-breaking spaces, which toPlainText() would turn into plain ones; only
    // the paragraph separators need replacing.
    QString text() const { return document.toRawText().replace(QChar::ParagraphSeparator, '\n'); }
};

// Shared, so that several editors can be given one dictionary. The guesses for "wrod" are there
// whether or not it is listed as wrong.
std::shared_ptr<FakeDictionary> dictionary(QStringList wrong) {
    auto result = std::make_shared<FakeDictionary>();
    result->wrong = std::move(wrong);
    result->guesses.insert("wrod", {"word", "wood", "rod"});
    return result;
}

// QSaveFile writes a temporary file and puts it in place on commit, so a reader of the path does
// not meet half a list. A failed QVERIFY leaves only this helper: the calling test is marked as
// failed but runs on.
void saveFile(const QString& path, const QByteArray& bytes) {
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
        Editor e("A wrod in `wrod` code.\n", dictionary({"wrod"}), nullptr, {{10, 16}});
        // The dictionary rejects both copies of the word; the second lies in 10 to 16, the code
        // span with its backticks, and is not marked.
        QCOMPARE(e.misspelt(), QStringList{"wrod"});
        QVERIFY(!e.spelling->misspellingAt(0));
        QVERIFY(!e.spelling->misspellingAt(12)); // in the code span: never marked
        const auto misspelling = e.spelling->misspellingAt(4);
        QVERIFY(misspelling);
        QCOMPARE(misspelling->word, "wrod");
        // The end is exclusive: "wrod" takes up positions 2 to 5, and asking at 4, inside it,
        // finds the whole word.
        QCOMPARE(Range(misspelling->start, misspelling->end), Range(2, 6));
        QCOMPARE(misspelling->suggestions, (QStringList{"word", "wood", "rod"}));

        e.spelling->correct(*misspelling, "word");
        QCOMPARE(e.text(), "A word in `wrod` code.\n");
        // Lets the scheduler run what is due without delay before the core's copy is compared.
        e.scheduler.advance(0ms);
        QCOMPARE(e.core->content, "A word in `wrod` code.\n");
        // Applied once: the word is no longer there.
        e.spelling->correct(*misspelling, "wood");
        QCOMPARE(e.text(), "A word in `wrod` code.\n");
        // A single undo brings back the old text and leaves nothing more to undo, so the
        // replacement was one step and the refused second correction added none.
        e.document.undo();
        QCOMPARE(e.text(), "A wrod in `wrod` code.\n");
        QVERIFY(!e.document.isUndoAvailable());
    }

    void whatIsNoProseTheCoreSays_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("spelt");
        // The link's visible text is left out along with its target.
        QTest::newRow("code, links and addresses")
            << "Prose `code` [text](dest.md) [[target]] <https://x.example> end\n"
            << QStringList{"Prose", "end"};
        // The whole word goes, not just the reference: judging the "caf" of "caf&eacute;" would
        // mark a piece of a correct word.
        QTest::newRow("character references and the words glued to them")
            << "caf&eacute; Tom&#39;s &#x2019;til plain\n"
            << QStringList{"plain"};
        // No reference: the preview shows it as typed.
        QTest::newRow("an unknown entity") << "&bogus; word\n" << QStringList{"bogus", "word"};
        QTest::newRow("front matter") << "---\ntitle: teh\n---\nbody\n" << QStringList{"body"};
        // The blank line ends the HTML block; without it "body" would still belong to the block
        // and not be spelt.
        QTest::newRow("an HTML block") << "<p>\ninside words\n</p>\n\nbody\n"
                                       << QStringList{"body"};
        QTest::newRow("a fence") << "```\nlet code\n```\nbody\n" << QStringList{"body"};
    }
    void whatIsNoProseTheCoreSays() {
        QFETCH(QString, text);
        QFETCH(QStringList, spelt);
        // The real core parses the text and its answer is scripted into the editor's fake one. As
        // NoWords rejects everything, the words marked are exactly those that were spelt.
        const CoreDocument core(text);
        Editor e(text, std::make_shared<NoWords>(), nullptr,
                 core.document->highlight(0, core.length()));
        QCOMPARE(e.misspelt(), spelt);
    }

    void ignoringAWordLastsForThisDocumentOnly() {
        // Both editors share one dictionary, so a word ignored by changing the dictionary itself
        // would vanish from the second as well.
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
        // The dictionary still rejects the word, so this answer comes from the ignored words kept
        // with the tab, which outlive any one spelling object.
        QVERIFY(spelling.checker()->isCorrect(u"Quillet"));
        QVERIFY(!spelling.checker()->isCorrect(u"wrod"));
    }

    void learntWordsAreSharedAndFollowTheFile() {
        QTemporaryDir home;
        // The folders do not exist yet: learning the first word has to create them.
        const QString path = home.filePath("data/Quillet/LocalDictionary");
        auto personal = std::make_shared<PersonalDictionary>(path);
        // All three spellings are listed because the fake compares case; any that passes later
        // does so through the personal list.
        auto words = dictionary({"quillet", "Quillet", "QUILLET", "Grauer", "wrod"});
        Editor first("Quillet is a wrod.\n", words, personal);
        Editor second("QUILLET, quillet; Grauer.\n", words, personal);
        QCOMPARE(second.misspelt(), (QStringList{"QUILLET", "quillet", "Grauer"}));

        // One lower-case entry also covers "Quillet" and "QUILLET", and the second editor drops
        // its marks without being told.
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
        // Capitalised and all-capital forms follow from the lower-case entry, but mixed case does
        // not.
        QVERIFY(!other.contains(u"quILLet"));
        QVERIFY(other.learn(QString::fromUtf16(u"Grauer\u2019s")));
        // Learnt with a curly apostrophe and found with a straight one: the two count as the same.
        QVERIFY(other.contains(u"Grauer's"));
        // This one reads the file again when it changes.
        QSignalSpy changes(personal.get(), &PersonalDictionary::wordsChanged);
        // The file was changed before the spy was set up, but the notice arrives through the event
        // loop, which wait() runs.
        QVERIFY(changes.wait(5000));
        QVERIFY(personal->contains(u"Grauer's"));
        // Learning the possessive does not teach the bare name.
        QVERIFY(!personal->contains(u"Grauer"));

        // Edited by hand: words removed are misspelt again.
        saveFile(path, "Grauer\n");
        // Read at once instead of waiting for the notice. The new content replaces the list rather
        // than adding to it: "quillet" is gone, so its forms are marked again, while "Grauer" is
        // now known.
        personal->reload();
        QCOMPARE(first.misspelt(), (QStringList{"Quillet", "wrod"}));
        QCOMPARE(second.misspelt(), (QStringList{"QUILLET", "quillet"}));
    }

    void learningFailsWhenTheListCannotBeWritten() {
        QTemporaryDir home;
        // A plain file stands where the list's folder would have to be, so creating it fails
        // whatever the user's permissions.
        saveFile(home.filePath("file"), "x");
        PersonalDictionary personal(home.filePath("file/LocalDictionary"));
        QVERIFY(!personal.learn("word"));
        // A word that could not be written is not kept in memory either, so the list and its file
        // agree.
        QVERIFY(!personal.contains(u"word"));
    }

    void checkableWordsSkipIdentifiersAndAddresses_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("words");
        // The apostrophe stays inside its word, and the single letter "a" is not checked.
        QTest::newRow("plain words") << "It's a fine day." << QStringList{"It's", "fine", "day"};
        QTest::newRow("curly apostrophe")
            << QString::fromUtf16(u"don\u2019t") << QStringList{QString::fromUtf16(u"don\u2019t")};
        // An underscore or a digit inside rules out the whole word, not just a part of it; "x" is
        // too short.
        QTest::newRow("identifiers and versions") << "foo_bar v2 abc123 x" << QStringList{};
        QTest::newRow("addresses")
            << "www.example.org a/b me@x.org https://q.io/x word" << QStringList{"word"};
        // Underscores around a word are stripped, unlike the one inside "foo_bar" above.
        QTest::newRow("markup around words")
            << "**bold** _it_ [link]" << QStringList{"bold", "it", "link"};
        // Markdown is the core's to read: a character reference is text here.
        QTest::newRow("no Markdown read")
            << "caf&eacute; `code` and" << QStringList{"caf", "eacute", "code", "and"};
    }
    void checkableWordsSkipIdentifiersAndAddresses() {
        QFETCH(QString, line);
        QFETCH(QStringList, words);
        QStringList found;
        for (const WordRange& word : checkableWords(line)) {
            // Cutting the text out by the range checks its start and length as well as the number
            // of words.
            found << line.mid(word.start, word.length);
        }
        QCOMPARE(found, words);
    }

    void hunspellKnowsEnglish() {
        // No dictionary goes by this locale, so the fallback to en_US is what gets tested; without
        // that one either, the result is null and the test is skipped.
        const auto checker = HunspellSpellChecker::forLocale("xx_XX");
        if (!checker) {
            QSKIP("no en_US dictionary installed");
        }
        QCOMPARE(checker->dictionaryName(), QString("en_US"));
        QVERIFY(checker->isCorrect(u"house"));
        QVERIFY(checker->isCorrect(u"don\u2019t"));
        QVERIFY(!checker->isCorrect(u"hosue"));
        QVERIFY(checker->suggestions(u"hosue").contains("house"));
        QVERIFY(checker->suggestions(u"hosue").size() <= 15);
        // Given a folder that does not exist, the lookup yields null even for a locale just found
        // elsewhere.
        QVERIFY(!HunspellSpellChecker::forLocale("en_US", "/nonexistent"));
        // Words of a script the dictionary does not cover cannot be judged.
        QVERIFY(checker->isCorrect(u"中文字"));
        QVERIFY(checker->isCorrect(u"привет"));
        QVERIFY(checker->suggestions(u"привет").isEmpty());
        // The accented letter is Latin, so the word is still judged, and rejected.
        QVERIFY(!checker->isCorrect(u"hosueé"));
    }

    void aDictionaryJudgesOnlyTheScriptsOfItsAlphabet() {
        // The hyphen, apostrophe and full stop belong to no particular script and add nothing to
        // the set.
        const QSet<QChar::Script> latin = alphabetScripts(u"esiaénrtolc-'.zSNR");
        QCOMPARE(latin, QSet<QChar::Script>{QChar::Script_Latin});
        QVERIFY(judgesWord(u"house", latin));
        // "ï" is not in the alphabet above: what counts is a letter's script, not the letter
        // itself.
        QVERIFY(judgesWord(u"naïve", latin));
        QVERIFY(!judgesWord(u"中文字", latin));
        QVERIFY(!judgesWord(u"привет", latin));
        QVERIFY(judgesWord(u"Tokyo東京", latin)); // a Latin letter: judged
        QVERIFY(judgesWord(u"中文字", {}));       // an unknown alphabet judges all
        // The same word is judged once the alphabet is Cyrillic, though its first letter is not
        // listed there.
        QVERIFY(judgesWord(u"привет", alphabetScripts(u"оеаинтсрвл")));
    }
};

QTEST_MAIN(EditorSpellingTest)
#include "editor_spelling_test.moc"
