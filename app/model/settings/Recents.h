// The recently opened files, newest first, at most 20 after any addition,
// kept in the user's settings as an array of absolute paths under
// "com.quillet.recents".
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class QSettings;

namespace quillet::app {

class Recents : public QObject {
    Q_OBJECT
public:
    static inline const QString key = QStringLiteral("com.quillet.recents");
    static constexpr qsizetype limit = 20;

    // Starts from what `defaults` holds.
    explicit Recents(QSettings& defaults, QObject* parent = nullptr);

    // The stored list as it is: no entry is cleaned, checked, merged or cut.
    // Anything but an array of strings under the key is the empty list.
    static QList<QUrl> load(QSettings& defaults);

    const QList<QUrl>& urls() const { return m_urls; }
    // Signals only when the list differs.
    void setUrls(QList<QUrl> urls);

    // The file was opened: it moves to the front, replacing every entry with
    // its cleaned path, and the list is cut to the limit and saved.
    void add(const QUrl& url);
    // Forgets every entry with the file's cleaned path and saves, also when
    // none matched.
    void remove(const QUrl& url);
    void save();

signals:
    void urlsChanged();

private:
    QSettings& m_defaults;
    QList<QUrl> m_urls;
};

} // namespace quillet::app
