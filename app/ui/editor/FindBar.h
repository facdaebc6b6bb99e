// The find bar of one editor: a search field with previous and next buttons,
// shown above the editor by the find command and hidden by Escape or Done.
// Its state and search live in a TextSearch; the bar moves the editor's
// selection to the match found.
#pragma once

#include "editor/TextSearch.h"
#include "workspace/WindowActions.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

class QLineEdit;

namespace quillet::app {

class FindBar : public QWidget {
    Q_OBJECT
public:
    // The bar serves the editor while both live; the window places it
    // (above the editor).
    explicit FindBar(QPlainTextEdit* editor, QWidget* parent = nullptr);

    // The bar of the editor; null when it has none.
    static FindBar* of(const QPlainTextEdit* editor);

    void perform(TextFinderAction action);
    TextSearch& search() { return m_search; }
    QLineEdit* field() const { return m_field; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showMatch(const std::optional<QTextCursor>& match);
    void close();

    QPointer<QPlainTextEdit> m_editor;
    TextSearch m_search;
    QLineEdit* m_field;
};

// Drives the find bar of the editor the user works in: the focused editor,
// else the first editor with a find bar in the window (depth first, in
// order), which takes the focus first. Nothing without one.
void sendTextFinderAction(QWidget& window, TextFinderAction action);

} // namespace quillet::app
