/*
 * A plain text editor with a reading column of limited width, positions given in pixels, and a
 * beforeInput hook that runs ahead of each kind of input handled here. The column is made with
 * viewport margins, worked out anew when the measure or the size changes. Vertical scrolling
 * counts in lines, so lineSlot converts between the scroll bar and pixels.
 */
#include "EditorTextView.h"

#include "LineHeightLayout.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace quillet::app {

EditorTextView::EditorTextView(QWidget* parent) : QPlainTextEdit(parent) {
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTabChangesFocus(false);
    setUndoRedoEnabled(true);
    // The viewport margins of the reading column show the text's background.
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

qsizetype EditorTextView::caretPosition() const {
    // With a selection this is its start, wherever the moving end is: a selection from 3 to 8
    // gives 3.
    return textCursor().selectionStart();
}

void EditorTextView::placeCaret(qsizetype position) {
    QTextCursor cursor = textCursor();
    cursor.setPosition(static_cast<int>(position));
    setTextCursor(cursor);
}

void EditorTextView::setTextReadOnly(bool readOnly) {
    setReadOnly(readOnly);
    if (readOnly) {
        // Set after setReadOnly, which resets these flags itself; in the other order the keyboard
        // selection would be lost. Making the text editable again needs no extra step, as
        // setReadOnly(false) restores the editing flags.
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
}

void EditorTextView::setMeasure(double measure) {
    m_measure = measure;
    applyMeasureInsets();
}

double EditorTextView::clipWidth() const {
    const QScrollBar* bar = verticalScrollBar();
    // Measured from the widget and not from the viewport, whose width already lacks the margins
    // that this value is used to compute.
    return contentsRect().width() - (bar->isVisible() ? bar->width() : 0);
}

void EditorTextView::applyMeasureInsets() {
    m_horizontalInset = readingInset(clipWidth(), m_measure);
    // The document margin already gives the base inset.
    const int extra = static_cast<int>(std::lround(m_horizontalInset - baseTextInset));
    // Only the part beyond the base inset becomes a margin: an inset 30 pixels above the base
    // gives 30 on each side.
    setViewportMargins(extra, 0, extra, 0);
}

void EditorTextView::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    applyMeasureInsets();
}

void EditorTextView::keyPressEvent(QKeyEvent* event) {
    // The hook has to run before the base class acts, while text and cursor are still as they
    // were. It runs for each key press, even one that changes no text.
    beforeInput();
    QPlainTextEdit::keyPressEvent(event);
}

void EditorTextView::inputMethodEvent(QInputMethodEvent* event) {
    beforeInput();
    QPlainTextEdit::inputMethodEvent(event);
}

void EditorTextView::insertFromMimeData(const QMimeData* source) {
    beforeInput();
    QPlainTextEdit::insertFromMimeData(source);
}

void EditorTextView::dropEvent(QDropEvent* event) {
    beforeInput();
    QPlainTextEdit::dropEvent(event);
}

void EditorTextView::contextMenuEvent(QContextMenuEvent* event) {
    beforeInput();
    QPlainTextEdit::contextMenuEvent(event);
}

double EditorTextView::lineSlot() const {
    const auto* layout = qobject_cast<const LineHeightLayout*>(document()->documentLayout());
    return layout ? layout->lineSlot() : fontMetrics().lineSpacing();
}

double EditorTextView::scrollY() const {
    return verticalScrollBar()->value() * lineSlot();
}

void EditorTextView::scrollToY(double y) {
    verticalScrollBar()->setValue(static_cast<int>(std::lround(y / lineSlot())));
}

void EditorTextView::jumpTo(qsizetype position) {
    // The character count includes the final separator, so "abc" counts 4 and its last valid
    // position is 3, just after the c. Positions outside the text are clamped to its ends.
    const qsizetype last = document()->characterCount() - 1;
    QTextCursor cursor(document());
    cursor.setPosition(static_cast<int>(std::clamp<qsizetype>(position, 0, last)));
    // Checked before the cursor is set, because setting it may scroll the view and make the target
    // look as if it had been visible all along.
    const bool inView = viewport()->rect().contains(cursorRect(cursor));
    setTextCursor(cursor);
    if (inView) {
        return;
    }
    // The view scrolls by lines: the scroll value of a line is its number.
    const QTextBlock block = cursor.block();
    int lineInBlock = 0;
    if (const QTextLayout* layout = block.layout(); layout && layout->lineCount() > 0) {
        lineInBlock =
            std::max(0, layout->lineForTextPosition(cursor.positionInBlock()).lineNumber());
    }
    verticalScrollBar()->setValue(block.firstLineNumber() + lineInBlock);
    ensureCursorVisible();
}

} // namespace quillet::app
