// Spell checking for the editor: the dictionary behind an interface (so
// tests pass a fake), the words of a line that are worth checking, and the
// Hunspell dictionary the program uses.
#pragma once

#include <QChar>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>
#include <vector>

namespace quillet::app {

class SpellChecker {
public:
    virtual ~SpellChecker() = default;
    virtual bool isCorrect(QStringView word) = 0;
    // Likely spellings of a word it does not know, best first.
    virtual QStringList suggestions(QStringView word) {
        Q_UNUSED(word);
        return {};
    }
};

struct WordRange {
    qsizetype start = 0;
    qsizetype length = 0;

    bool operator==(const WordRange&) const = default;
};

// The words of one line of text worth checking: runs of letters with inner
// apostrophes, two letters or more. Words glued to digits or underscores
// (identifiers, versions), and every word of a chunk that looks like a web
// address, a path or a mail address are left out. What is no prose in
// Markdown (code, addresses, character references) the core names apart.
std::vector<WordRange> checkableWords(QStringView line);

// The scripts of a dictionary's alphabet: those of the letters it tries in
// its suggestions (the TRY line of its .aff file); empty when it names none.
QSet<QChar::Script> alphabetScripts(QStringView letters);
// Whether a dictionary of the alphabet can judge the word: one of its letters
// is written in one of the scripts (any word, when the alphabet is unknown).
// An English dictionary cannot say that "中文字" is misspelt.
bool judgesWord(QStringView word, const QSet<QChar::Script>& scripts);

// Hunspell with one dictionary, remembering its answers. A word in a script
// the dictionary does not cover counts as correct.
class HunspellSpellChecker final : public SpellChecker {
public:
    ~HunspellSpellChecker() override;

    // The dictionary of the locale (e.g. "en_GB") from the folder when it is
    // installed there, else en_US; none when neither is.
    static std::unique_ptr<HunspellSpellChecker>
    forLocale(const QString& localeName,
              const QString& folder = QStringLiteral("/usr/share/hunspell"));
    // The dictionary's name, such as "en_US".
    const QString& dictionaryName() const { return m_name; }

    bool isCorrect(QStringView word) override;
    QStringList suggestions(QStringView word) override;

private:
    struct Engine;
    HunspellSpellChecker(QString name, std::unique_ptr<Engine> engine, QSet<QChar::Script> scripts);

    QString m_name;
    QSet<QChar::Script> m_scripts;
    std::unique_ptr<Engine> m_engine;
    QHash<QString, bool> m_answers;
};

// The dictionary of the system's locale (else en_US), loaded on the first
// call and shared by every editor; null when none is installed.
std::shared_ptr<SpellChecker> systemSpellChecker();

} // namespace quillet::app
