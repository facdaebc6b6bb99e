#include "editor/SpellChecker.h"

#include <QFileInfo>
#include <QLocale>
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
        if (!chunk.isEmpty() && !looksLikeAddress(chunk)) {
            qsizetype i = chunkStart;
            while (i < chunkEnd) {
                if (!isWordChar(line[i])) {
                    ++i;
                    continue;
                }
                const qsizetype start = i;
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
                const auto glued = [&](qsizetype at, qsizetype beyond) {
                    return inChunk(at) &&
                           (line[at].isDigit() || (line[at] == u'_' && inChunk(beyond) &&
                                                   line[beyond].isLetterOrNumber()));
                };
                if (i - start >= 2 && !glued(start - 1, start - 2) && !glued(i, i + 1)) {
                    words.push_back({start, i - start});
                }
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

struct HunspellSpellChecker::Engine {
    Hunspell hunspell;
    bool utf8;

    Engine(const QByteArray& aff, const QByteArray& dic)
        : hunspell(aff.constData(), dic.constData()),
          utf8(QByteArray(hunspell.get_dict_encoding().c_str()).toUpper().replace('-', "") ==
               "UTF8") {}
};

HunspellSpellChecker::HunspellSpellChecker(QString name, std::unique_ptr<Engine> engine)
    : m_name(std::move(name)), m_engine(std::move(engine)) {}

HunspellSpellChecker::~HunspellSpellChecker() = default;

std::unique_ptr<HunspellSpellChecker> HunspellSpellChecker::forLocale(const QString& localeName,
                                                                      const QString& folder) {
    for (const QString& name : {localeName, QStringLiteral("en_US")}) {
        const QString base = folder + u'/' + name;
        if (name.isEmpty() || !QFileInfo::exists(base + QStringLiteral(".aff")) ||
            !QFileInfo::exists(base + QStringLiteral(".dic"))) {
            continue;
        }
        auto engine = std::make_unique<Engine>(QFile::encodeName(base + QStringLiteral(".aff")),
                                               QFile::encodeName(base + QStringLiteral(".dic")));
        return std::unique_ptr<HunspellSpellChecker>(
            new HunspellSpellChecker(name, std::move(engine)));
    }
    return nullptr;
}

bool HunspellSpellChecker::isCorrect(QStringView word) {
    QString key = word.toString();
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
        m_answers.clear();
    }
    m_answers.insert(key, correct);
    return correct;
}

std::shared_ptr<SpellChecker> systemSpellChecker() {
    static const std::shared_ptr<SpellChecker> checker =
        HunspellSpellChecker::forLocale(QLocale::system().name());
    return checker;
}

} // namespace quillet::app
