// The find bar's state and search over an editor's QTextDocument: the search
// text and whether the bar is shown; matches are found from the editor's
// selection forwards or backwards, wrapping around the document's ends.
#pragma once

#include "support/Observable.h"

#include <QObject>
#include <QString>
#include <QTextCursor>
#include <optional>

class QTextDocument;

namespace quillet::app {

class TextSearch : public QObject {
    Q_OBJECT
public:
    explicit TextSearch(QObject* parent = nullptr) : QObject(parent) {}

    const QString& searchText() const { return m_searchText; }
    void setSearchText(QString text) {
        assignIfChanged(m_searchText, std::move(text), this, &TextSearch::searchTextChanged);
    }
    bool isShown() const { return m_isShown; }
    void setShown(bool shown) {
        assignIfChanged(m_isShown, shown, this, &TextSearch::isShownChanged);
    }

    // The first match after the selection (or caret), else the first one
    // from the start; none without search text or without a match. Case is
    // ignored.
    std::optional<QTextCursor> next(QTextDocument& document, const QTextCursor& from) const;
    // The last match before the selection (or caret), else the last one.
    std::optional<QTextCursor> previous(QTextDocument& document, const QTextCursor& from) const;
    // The selected text becomes the search text; without a selection nothing
    // changes.
    void useSelection(const QTextCursor& cursor);

signals:
    void searchTextChanged();
    void isShownChanged();

private:
    QString m_searchText;
    bool m_isShown = false;
};

} // namespace quillet::app
