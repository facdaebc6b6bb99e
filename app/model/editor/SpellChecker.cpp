/*
 * Picks the words of a line that are worth spell checking and judges them with a Hunspell
 * dictionary read from disk. checkableWords works on the text alone and gives ranges; isCorrect
 * and suggestions then take the words themselves. A checker first compares a word's scripts with
 * those of the dictionary's TRY line and asks Hunspell only when they meet. forLocale builds the
 * checker with its engine and scripts, and systemSpellChecker keeps one for the whole process.
 */
#include "editor/SpellChecker.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <hunspell.hxx>

namespace quillet::app {
namespace {

bool isApostrophe(QChar c) {
    return c == u'\'' || c == u'\u2019';
}

bool isWordChar(QChar c) {
    return c.isLetter() || c.isMark();
}

// A chunk (text between blanks) that is an address of some kind rather than
// words: checked for "://", "www.", "@" or a "/" between letters.
bool looksLikeAddress(QStringView chunk) {
    // A slash or backslash anywhere is enough, so "and/or" is skipped just as "src/main" is.
    return chunk.contains(u"://") || chunk.startsWith(u"www.") || chunk.contains(u'@') ||
           chunk.contains(u'/') || chunk.contains(u'\\');
}

} // namespace

std::vector<WordRange> checkableWords(QStringView line) {
    std::vector<WordRange> words;
    const qsizetype n = line.size();
    qsizetype chunkStart = 0;
    while (chunkStart < n) {
        while (chunkStart < n && line[chunkStart].isSpace()) {
            ++chunkStart;
        }
        qsizetype chunkEnd = chunkStart;
        while (chunkEnd < n && !line[chunkEnd].isSpace()) {
            ++chunkEnd;
        }
        const QStringView chunk = line.mid(chunkStart, chunkEnd - chunkStart);
        // The chunk is empty when the line ends in blanks.
        if (!chunk.isEmpty() && !looksLikeAddress(chunk)) {
            qsizetype i = chunkStart;
            while (i < chunkEnd) {
                if (!isWordChar(line[i])) {
                    ++i;
                    continue;
                }
                const qsizetype start = i;
                // An apostrophe stays inside a word only between two word characters: "don't" is
                // one range of length 5, while the closing quote of 'dogs' ends the word before
                // it.
                while (i < chunkEnd &&
                       (isWordChar(line[i]) || (isApostrophe(line[i]) && i + 1 < chunkEnd &&
                                                isWordChar(line[i + 1]) && i > start))) {
                    ++i;
                }
                // A digit next to the word, or an underscore joining it to
                // more letters or digits (an identifier, not emphasis).
                const auto inChunk = [&](qsizetype at) {
                    return at >= chunkStart && at < chunkEnd;
                };
                // In "foo_bar" the underscore after "foo" has a letter beyond it, so "foo" is left
                // out. In "_foo_" nothing lies beyond either underscore within the chunk, so "foo"
                // is kept.
                const auto glued = [&](qsizetype at, qsizetype beyond) {
                    return inChunk(at) &&
                           (line[at].isDigit() || (line[at] == u'_' && inChunk(beyond) &&
                                                   line[beyond].isLetterOrNumber()));
                };
                if (i - start >= 2 && !glued(start - 1, start - 2) && !glued(i, i + 1)) {
                    words.push_back({start, i - start});
                }
                // Moves past the rest of the run, so that the "bar" of "foo_bar" is not taken up
                // as a word of its own.
                while (i < chunkEnd &&
                       (line[i].isDigit() || line[i] == u'_' || isWordChar(line[i]))) {
                    ++i;
                }
            }
        }
        chunkStart = chunkEnd;
    }
    return words;
}

QSet<QChar::Script> alphabetScripts(QStringView letters) {
    QSet<QChar::Script> scripts;
    // Read as whole code points: a letter outside the BMP takes two UTF-16 units, and neither unit
    // is a letter by itself.
    for (const char32_t c : letters.toUcs4()) {
        if (QChar::isLetter(c)) {
            scripts.insert(QChar::script(c));
        }
    }
    return scripts;
}

bool judgesWord(QStringView word, const QSet<QChar::Script>& scripts) {
    if (scripts.isEmpty()) {
        return true;
    }
    const QList<uint> characters = word.toUcs4();
    // One matching letter is enough, so a word mixing Latin and Han letters is still judged by a
    // Latin dictionary.
    return std::ranges::any_of(characters, [&](char32_t c) {
        return QChar::isLetter(c) && scripts.contains(QChar::script(c));
    });
}

namespace {

// The letters of the TRY line of a dictionary's .aff file, read in the
// file's own encoding (UTF-8 or ISO 8859-1; another gives none).
QString tryLetters(const QString& affFile) {
    QFile file(affFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    bool utf8 = true;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith("SET ")) {
            // Case and hyphens are dropped before comparing: "utf-8" becomes "UTF8" and
            // "ISO8859-1" becomes "ISO88591". The empty result for another encoding leaves the
            // alphabet unknown, and judgesWord then lets every word through to Hunspell.
            const QByteArray encoding = line.mid(4).trimmed().toUpper().replace('-', "");
            utf8 = encoding == "UTF8";
            if (!utf8 && encoding != "ISO88591") {
                return {};
            }
        } else if (line.startsWith("TRY ")) {
            const QByteArray letters = line.mid(4).trimmed();
            return utf8 ? QString::fromUtf8(letters) : QString::fromLatin1(letters);
        }
    }
    return {};
}

} // namespace

struct HunspellSpellChecker::Engine {
    // Must stay declared before utf8: members are initialised in this order, and utf8 is worked
    // out by asking hunspell.
    Hunspell hunspell;
    bool utf8;

    Engine(const QByteArray& aff, const QByteArray& dic)
        : hunspell(aff.constData(), dic.constData()),
          utf8(QByteArray(hunspell.get_dict_encoding().c_str()).toUpper().replace('-', "") ==
               "UTF8") {}
};

HunspellSpellChecker::HunspellSpellChecker(QString name, std::unique_ptr<Engine> engine,
                                           QSet<QChar::Script> scripts)
    : m_name(std::move(name)), m_scripts(std::move(scripts)), m_engine(std::move(engine)) {}

// Defined here, where Engine is complete, because unique_ptr cannot delete a type that the header
// only declares.
HunspellSpellChecker::~HunspellSpellChecker() = default;

std::unique_ptr<HunspellSpellChecker> HunspellSpellChecker::forLocale(const QString& localeName,
                                                                      const QString& folder) {
    for (const QString& name : {localeName, QStringLiteral("en_US")}) {
        const QString base = folder + u'/' + name;
        // Both files have to exist before an Engine is built; a locale with just one of them falls
        // through to en_US.
        if (name.isEmpty() || !QFileInfo::exists(base + QStringLiteral(".aff")) ||
            !QFileInfo::exists(base + QStringLiteral(".dic"))) {
            continue;
        }
        auto engine = std::make_unique<Engine>(QFile::encodeName(base + QStringLiteral(".aff")),
                                               QFile::encodeName(base + QStringLiteral(".dic")));
        // The constructor is private, so make_unique cannot call it.
        return std::unique_ptr<HunspellSpellChecker>(new HunspellSpellChecker(
            name, std::move(engine), alphabetScripts(tryLetters(base + QStringLiteral(".aff")))));
    }
    return nullptr;
}

bool HunspellSpellChecker::isCorrect(QStringView word) {
    if (!judgesWord(word, m_scripts)) {
        return true;
    }
    QString key = word.toString();
    // Both apostrophes give one key, so the curly and the straight "don't" share an answer, and
    // Hunspell is asked with the straight one.
    key.replace(u'\u2019', u'\'');
    if (const auto known = m_answers.constFind(key); known != m_answers.cend()) {
        return *known;
    }
    bool correct = true;
    if (m_engine->utf8) {
        correct = m_engine->hunspell.spell(key.toStdString());
    } else {
        // A dictionary in a single-byte encoding cannot know words outside it.
        bool encodable =
            std::all_of(key.begin(), key.end(), [](QChar c) { return c.unicode() < 0x100; });
        correct = !encodable || m_engine->hunspell.spell(key.toLatin1().toStdString());
    }
    // Bounded: a long session of typing must not grow it without end.
    if (m_answers.size() > 100'000) {
        // Everything goes at once, not just the oldest answers; a forgotten word is simply asked
        // again.
        m_answers.clear();
    }
    m_answers.insert(key, correct);
    return correct;
}

// Asks Hunspell anew on each call, as nothing is remembered here. The list is also empty for a
// word that a single-byte dictionary cannot encode.
QStringList HunspellSpellChecker::suggestions(QStringView word) {
    if (!judgesWord(word, m_scripts)) {
        return {};
    }
    QString key = word.toString();
    key.replace(u'\u2019', u'\'');
    QStringList result;
    if (m_engine->utf8) {
        for (const std::string& suggestion : m_engine->hunspell.suggest(key.toStdString())) {
            result << QString::fromStdString(suggestion);
        }
    } else if (std::all_of(key.begin(), key.end(), [](QChar c) { return c.unicode() < 0x100; })) {
        for (const std::string& suggestion :
             m_engine->hunspell.suggest(key.toLatin1().toStdString())) {
            result << QString::fromLatin1(suggestion);
        }
    }
    return result;
}

std::shared_ptr<SpellChecker> systemSpellChecker() {
    // Built once, and a null result is kept as well, so a dictionary installed later is found only
    // after a restart. isCorrect writes to its answers without a lock, so the sharers must not
    // call it at the same time.
    static const std::shared_ptr<SpellChecker> checker =
        HunspellSpellChecker::forLocale(QLocale::system().name());
    return checker;
}

} // namespace quillet::app
