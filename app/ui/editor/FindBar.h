// The find bar of one editor, shown above it by the find command: a search
// field with the match count ("2 of 5", "Not found"), options for matching
// case and whole words, previous and next, and for editable text a replace
// row (Replace, Replace & Find, All). Return finds the next match,
// Shift+Return the previous one, Escape closes the bar. Every match in sight
// is highlighted in the editor. State and search live in a TextSearch; the
// bar only shows it and forwards.
#pragma once

#include "editor/TextSearch.h"
#include "workspace/WindowActions.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace quillet::app {

class EditorTextView;

class FindBar : public QWidget {
    Q_OBJECT
public:
    // The bar serves the editor while both live; the window places it
    // (above the editor).
    FindBar(EditorTextView* editor, TextSearch& search, QWidget* parent = nullptr);

    // The bar of the editor; null when it has none.
    static FindBar* of(const QPlainTextEdit* editor);

    void perform(TextFinderAction action);
    TextSearch& search() { return m_search; }
    QLineEdit* field() const { return m_field; }
    QLineEdit* replaceField() const { return m_replaceField; }
    QLabel* status() const { return m_status; }
    // Whether the replace row is offered (never for read-only text).
    void setEditable(bool editable);
    void setReplaceShown(bool shown);
    bool isReplaceShown() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void close();
    void refreshStatus();
    void scheduleHighlights() { m_highlightTimer.start(); }
    // Highlights the matches in the editor's view, the selected one apart.
    void applyHighlights();

    QPointer<EditorTextView> m_editor;
    QPointer<QWidget> m_viewport;
    TextSearch& m_search;
    QLineEdit* m_field;
    QLabel* m_status;
    QToolButton* m_caseButton;
    QToolButton* m_wordButton;
    QToolButton* m_replaceToggle;
    QWidget* m_replaceRow;
    QLineEdit* m_replaceField;
    // The rows and their parts, which go under each other when narrow.
    QBoxLayout* m_findRow = nullptr;
    QBoxLayout* m_findLead = nullptr;
    QBoxLayout* m_findButtons = nullptr;
    QBoxLayout* m_replaceLine = nullptr;
    QBoxLayout* m_replaceLead = nullptr;
    QBoxLayout* m_replaceButtons = nullptr;
    bool m_editable = true;
    QTimer m_highlightTimer;
};

// Drives the find bar of the editor the user works in: the focused editor,
// else the first editor with a find bar in the window (depth first, in
// order), which takes the focus first. Nothing without one.
void sendTextFinderAction(QWidget& window, TextFinderAction action);

} // namespace quillet::app
