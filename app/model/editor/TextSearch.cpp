#include "editor/TextSearch.h"

#include <QTextDocument>

namespace quillet::app {

namespace {

std::optional<QTextCursor> found(const QTextCursor& cursor) {
    return cursor.isNull() ? std::nullopt : std::optional(cursor);
}

} // namespace

std::optional<QTextCursor> TextSearch::next(QTextDocument& document,
                                            const QTextCursor& from) const {
    if (m_searchText.isEmpty()) {
        return std::nullopt;
    }
    QTextCursor after(&document);
    after.setPosition(std::max(from.selectionEnd(), from.position()));
    if (auto match = found(document.find(m_searchText, after))) {
        return match;
    }
    return found(document.find(m_searchText, 0));
}

std::optional<QTextCursor> TextSearch::previous(QTextDocument& document,
                                                const QTextCursor& from) const {
    if (m_searchText.isEmpty()) {
        return std::nullopt;
    }
    QTextCursor before(&document);
    before.setPosition(from.selectionStart());
    if (auto match = found(document.find(m_searchText, before, QTextDocument::FindBackward))) {
        return match;
    }
    QTextCursor end(&document);
    end.movePosition(QTextCursor::End);
    return found(document.find(m_searchText, end, QTextDocument::FindBackward));
}

void TextSearch::useSelection(const QTextCursor& cursor) {
    if (cursor.hasSelection()) {
        // Paragraph breaks come back as U+2029; the search text keeps line breaks.
        setSearchText(cursor.selectedText().replace(QChar::ParagraphSeparator, u'\n'));
    }
}

} // namespace quillet::app
