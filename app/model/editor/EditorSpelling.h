// The spelling of one editor: what it counts as correct (the dictionary, the
// words learnt, and the words ignored in this document), and the choices the
// context menu offers on a misspelt word: a suggestion replaces the word as
// one undo step, "Ignore Spelling" leaves the word alone in this document
// while it is open, and "Learn Spelling" adds it to the personal word list
// that every editor shares. The text in view is spelt again whenever a word
// is ignored or the personal list changes, here or elsewhere.
#pragma once

#include "editor/PersonalDictionary.h"
#include "editor/SpellChecker.h"

#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>

namespace quillet::app {

class EditorHighlighting;
class EditorTextBridge;

class EditorSpelling final : public QObject {
    Q_OBJECT
public:
    EditorSpelling(EditorTextBridge& bridge, EditorHighlighting& highlighting,
                   std::shared_ptr<SpellChecker> dictionary,
                   std::shared_ptr<PersonalDictionary> personal, QObject* parent = nullptr);

    // What the highlighting asks: the dictionary, the learnt words and this
    // document's ignored words together.
    const std::shared_ptr<SpellChecker>& checker() const { return m_checker; }

    struct Misspelling {
        qsizetype start = 0; // editor positions
        qsizetype end = 0;
        QString word;
        QStringList suggestions;
    };
    // The misspelt word marked at the editor position, with its suggestions;
    // none where no word is marked.
    std::optional<Misspelling> misspellingAt(qsizetype position) const;
    // Replaces the word, when it is still there, as one undo step.
    void correct(const Misspelling& misspelling, const QString& replacement);
    void ignore(const QString& word);
    // False when the personal list cannot be written.
    bool learn(const QString& word);

private:
    class Checker;

    EditorTextBridge& m_bridge;
    EditorHighlighting& m_highlighting;
    std::shared_ptr<PersonalDictionary> m_personal;
    std::shared_ptr<SpellChecker> m_checker;
};

} // namespace quillet::app
