/*
 * Keeps a set of learnt words in memory in step with a text file. Loading, learning and lookup all
 * pass words through the same normalisation, so the set and its queries compare like with like.
 * Learning writes the file before it touches the set, and the watcher's later call to reload then
 * finds equal sets and stays silent. A change made elsewhere arrives through that same reload and
 * is signalled.
 */
#include "editor/PersonalDictionary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>

namespace quillet::app {

PersonalDictionary::PersonalDictionary(QString path, QObject* parent)
    : QObject(parent), m_path(std::move(path)) {
    m_words = read();
    // The file is replaced whole when written, here or by another copy of
    // the program, so its folder is watched too.
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &PersonalDictionary::reload);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &PersonalDictionary::reload);
    watch();
}

QString PersonalDictionary::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Quillet/LocalDictionary");
}

std::shared_ptr<PersonalDictionary> PersonalDictionary::shared() {
    static const std::shared_ptr<PersonalDictionary> dictionary =
        std::make_shared<PersonalDictionary>(defaultPath());
    return dictionary;
}

QString PersonalDictionary::normalised(QStringView word) {
    QString result = word.trimmed().toString();
    result.replace(u'\u2019', u'\'');
    return result;
}

bool PersonalDictionary::contains(QStringView word) const {
    if (m_words.isEmpty()) {
        return false;
    }
    const QString key = normalised(word);
    if (m_words.contains(key)) {
        return true;
    }
    // "quillet" learnt: "Quillet" and "QUILLET" are known too.
    const QString lower = key.toLower();
    // With "quillet" learnt, "Quillet" passes by its equal tail "uillet" and "QUILLET" by
    // equalling its own upper case, while "QuilLet" fails both. A single letter gets no such
    // leniency.
    const bool capitalised = key.size() > 1 && key.front().isUpper() &&
                             (key.mid(1) == lower.mid(1) || key == key.toUpper());
    return capitalised && m_words.contains(lower);
}

bool PersonalDictionary::learn(const QString& word) {
    const QString key = normalised(word);
    // Trimming has removed line breaks at the ends; one left inside would be read back as two
    // words.
    if (key.isEmpty() || key.contains(u'\n')) {
        return false;
    }
    QSet<QString> words = read();
    words.unite(m_words);
    words.insert(key);
    QStringList lines(words.begin(), words.end());
    // A set has no fixed order, so sorting keeps the file's lines stable between writes.
    lines.sort();
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write((lines.join(u'\n') + u'\n').toUtf8()) < 0 ||
        !file.commit()) {
        return false;
    }
    // Compared before the move empties `words`. It can be true for a word already known, when the
    // file held others not yet loaded.
    const bool changed = words != m_words;
    m_words = std::move(words);
    // The folder may have just been created above, so this can be the first chance to watch it.
    watch();
    if (changed) {
        emit wordsChanged();
    }
    return true;
}

void PersonalDictionary::reload() {
    QSet<QString> words = read();
    watch();
    if (words != m_words) {
        m_words = std::move(words);
        emit wordsChanged();
    }
}

QSet<QString> PersonalDictionary::read() const {
    QSet<QString> words;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        return words;
    }
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        // Drops the empty piece after the final newline, and trimming takes off a "\r" left by
        // "\r\n" line ends.
        if (QString word = normalised(line); !word.isEmpty()) {
            words.insert(std::move(word));
        }
    }
    return words;
}

void PersonalDictionary::watch() {
    // A replaced file is no longer watched; the folder may appear later.
    const QFileInfo info(m_path);
    if (info.exists() && !m_watcher.files().contains(m_path)) {
        m_watcher.addPath(m_path);
    }
    if (info.dir().exists() && !m_watcher.directories().contains(info.absolutePath())) {
        m_watcher.addPath(info.absolutePath());
    }
}

} // namespace quillet::app
