/*
 * Finds the misspelt word at a position of the editor, and corrects, ignores or learns it. Words
 * are judged by a Checker that puts the tab's ignored words and the personal dictionary before the
 * main dictionary. Where a misspelling lies is read back from the styles the highlighting already
 * holds, not checked again. Changes to either word list reach the text through signals that make
 * the highlighting respell.
 */
#include "editor/EditorSpelling.h"

#include "document/DocumentTab.h"
#include "editor/EditorHighlighting.h"
#include "editor/EditorTextBridge.h"

#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace quillet::app {

class EditorSpelling::Checker final : public SpellChecker {
public:
    Checker(std::shared_ptr<SpellChecker> dictionary, std::shared_ptr<PersonalDictionary> personal,
            DocumentTab* tab)
        : m_dictionary(std::move(dictionary)), m_personal(std::move(personal)), m_tab(tab) {}

    bool isCorrect(QStringView word) override {
        if (m_tab && m_tab->ignoredSpellings().contains(word.toString())) {
            return true;
        }
        if (m_personal && m_personal->contains(word)) {
            return true;
        }
        // Without a dictionary every word counts as correct, so nothing is marked.
        return !m_dictionary || m_dictionary->isCorrect(word);
    }
    QStringList suggestions(QStringView word) override {
        return m_dictionary ? m_dictionary->suggestions(word) : QStringList();
    }

private:
    std::shared_ptr<SpellChecker> m_dictionary;
    std::shared_ptr<PersonalDictionary> m_personal;
    // Becomes null when the tab is destroyed, so a checker that outlives it just skips the ignored
    // words.
    QPointer<DocumentTab> m_tab;
};

// m_personal copies the pointer that m_checker's initialiser then moves from, so m_personal has to
// be declared before m_checker.
EditorSpelling::EditorSpelling(EditorTextBridge& bridge, EditorHighlighting& highlighting,
                               std::shared_ptr<SpellChecker> dictionary,
                               std::shared_ptr<PersonalDictionary> personal, QObject* parent)
    : QObject(parent), m_bridge(bridge), m_highlighting(highlighting), m_personal(personal),
      m_checker(std::make_shared<Checker>(std::move(dictionary), std::move(personal),
                                          bridge.tab().data())) {
    connect(bridge.tab().data(), &DocumentTab::ignoredSpellingsChanged, &highlighting,
            &EditorHighlighting::respell);
    if (m_personal) {
        connect(m_personal.get(), &PersonalDictionary::wordsChanged, &highlighting,
                &EditorHighlighting::respell);
    }
}

std::optional<EditorSpelling::Misspelling> EditorSpelling::misspellingAt(qsizetype position) const {
    QTextDocument* document = m_bridge.document();
    if (!document || !m_highlighting.spellCheckingEnabled()) {
        return std::nullopt;
    }
    const QTextBlock block = document->findBlock(int(position));
    if (!block.isValid()) {
        return std::nullopt;
    }
    // Styles are relative to the block, so the position is made so too.
    const qsizetype at = position - block.position();
    // A word painted in pieces (a colour changing inside it) is one word.
    std::optional<std::pair<qsizetype, qsizetype>> word;
    // Adjoining pieces grow one word: 4 to 7 and 7 to 9 become 4 to 9. A piece that does not
    // adjoin ends the search if the word so far holds the position, and otherwise starts a new
    // word. This relies on the styles coming in text order.
    for (const BlockStyle& style :
         m_highlighting.blockStyles(block.position(), block.length() - 1)) {
        if (!style.misspelt) {
            continue;
        }
        if (word && word->second == style.start) {
            word->second += style.length;
        } else if (word && word->first <= at && at < word->second) {
            break;
        } else {
            word = std::pair(style.start, style.start + style.length);
        }
    }
    // The last word found was not tested in the loop. Its end is exclusive, so a position just
    // after the word finds nothing.
    if (!word || at < word->first || at >= word->second) {
        return std::nullopt;
    }
    Misspelling misspelling;
    misspelling.start = block.position() + word->first;
    misspelling.end = block.position() + word->second;
    misspelling.word = block.text().mid(word->first, word->second - word->first);
    misspelling.suggestions = m_checker->suggestions(misspelling.word);
    return misspelling;
}

void EditorSpelling::correct(const Misspelling& misspelling, const QString& replacement) {
    QTextDocument* document = m_bridge.document();
    // characterCount() includes the final paragraph separator, so the last position a cursor can
    // take is one less.
    if (!document || misspelling.end > document->characterCount() - 1) {
        return;
    }
    QTextCursor cursor(document);
    cursor.setPosition(int(misspelling.start));
    cursor.setPosition(int(misspelling.end), QTextCursor::KeepAnchor);
    // The text may have been edited since the misspelling was found; the replacement is dropped
    // unless the same word still stands there.
    if (cursor.selectedText() != misspelling.word) {
        return;
    }
    // The cursor only reads. The edit goes through the bridge, which takes core offsets rather
    // than document positions.
    m_bridge.replace(m_bridge.toCore(misspelling.start), m_bridge.toCore(misspelling.end),
                     replacement);
}

void EditorSpelling::ignore(const QString& word) {
    m_bridge.tab()->ignoreSpelling(word);
}

bool EditorSpelling::learn(const QString& word) {
    // Answers false when there is no personal dictionary, and otherwise whatever its learn()
    // answers.
    return m_personal && m_personal->learn(word);
}

} // namespace quillet::app
