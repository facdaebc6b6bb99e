// The words the user taught the spelling ("Learn Spelling"): a plain UTF-8
// list, one word a line, in a file under the data folder. Every editor of
// the program reads the same list (and so does every copy of the program
// running): a word learnt in one is known in all, and the list is read
// again whenever its file changes.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>

namespace quillet::app {

class PersonalDictionary final : public QObject {
    Q_OBJECT
public:
    // Reads the list at `path` (none yet is an empty list) and watches it.
    explicit PersonalDictionary(QString path, QObject* parent = nullptr);

    // "$XDG_DATA_HOME/Quillet/LocalDictionary" (the XDG default folder when
    // the variable is unset).
    static QString defaultPath();
    // The list at the default path, shared by every editor of the process.
    static std::shared_ptr<PersonalDictionary> shared();

    const QString& path() const { return m_path; }
    // Whether the word was learnt. A word learnt in lower case is also known
    // capitalised or in capitals; curly and straight apostrophes are one.
    bool contains(QStringView word) const;
    // Adds the word and writes the list (atomically, merged with what the
    // file holds now); false when it cannot be written.
    bool learn(const QString& word);
    // Reads the file again; signals when the words changed.
    void reload();

signals:
    void wordsChanged();

private:
    static QString normalised(QStringView word);
    QSet<QString> read() const;
    void watch();

    QString m_path;
    QSet<QString> m_words;
    QFileSystemWatcher m_watcher;
};

} // namespace quillet::app
