// The editor's text view: a plain-text editor (it lays out only what it
// shows, so typing stays fast in a 10 MB file) over a document laid out by
// LineHeightLayout. It shows and forwards; the EditorTextBridge owns the
// traffic with the core. Return, Tab and Backtab, the Format menu's actions,
// pastes, image drops and Ctrl-click go to its command handler first; when
// the handler declines (or there is none) the view does its usual thing.
//
// Keys that arrive before the view was first painted (pressed while the
// program was busy, say opening a large note) are held, and typed in their
// order once the text has shown: nothing edits a text nobody saw yet, and
// nothing typed is lost.
//
// The text column is inset by the document margin (the base inset) and, for
// a reading width, centred by equal viewport margins, so no change of the
// column ever touches the document.
//
// The view blinks its own caret (the application holds the base's caret
// still while the view has the focus): a blink repaints only the caret's
// area, from two pictures of it (caret shown and hidden) taken after any
// change there, rather than laying out and drawing the text again.
#pragma once

#include "editor/EditorCommands.h"
#include "editor/EditorHighlighting.h"
#include "editor/EditorTextBridge.h"
#include "editor/ReadingColumn.h"

#include <QBasicTimer>
#include <QKeyEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace quillet::app {

class EditorTextView final : public QPlainTextEdit, public EditorCaret {
    Q_OBJECT
public:
    explicit EditorTextView(QWidget* parent = nullptr);

    qsizetype caretPosition() const override;
    void placeCaret(qsizetype position) override;
    std::pair<qsizetype, qsizetype> selectionRange() const override;
    void selectRange(qsizetype start, qsizetype end) override;
    void selectMatch(qsizetype start, qsizetype end) override;

    // Not owned; the owner clears it before the handler goes.
    void setCommandHandler(EditorCommandHandling* handler) { m_commandHandler = handler; }
    // Whether an input method is composing text (shown, not yet in the text).
    bool hasMarkedText() const;

    // Runs before every key, input-method text, paste, drop and context menu
    // reaches the text (the bridge finishes loading the document first), or,
    // for a key without Ctrl, Alt or Meta (one that types, deletes or moves
    // near the caret) and for those keys pressed alone, `beforeTyping` when
    // set.
    void setBeforeInput(std::function<void()> action, std::function<void()> beforeTyping = {}) {
        m_beforeInput = std::move(action);
        m_beforeTyping = std::move(beforeTyping);
    }

    // The text a copy of the selection gives (the selected text and the
    // position it starts at); without one each separator is a "\n".
    using CopiedText = std::function<QString(const QString& selected, qsizetype start)>;
    void setCopiedText(CopiedText copied) { m_copiedText = std::move(copied); }

    // Adds items at the top of the context menu, for the character at the
    // position (the pointer's, or the caret's for the keyboard).
    using ContextMenuItems = std::function<void(QMenu& menu, qsizetype position)>;
    void setContextMenuItems(ContextMenuItems items) { m_contextMenuItems = std::move(items); }

    // Read-only text still takes the caret and selections.
    void setTextReadOnly(bool readOnly);

    // The width of the centred column, 0 for the whole view.
    void setMeasure(double measure);
    // The horizontal text inset now applied on each side.
    double horizontalInset() const { return m_horizontalInset; }
    // The width the text column is centred in.
    double clipWidth() const;

    // The top of the visible text in pixels. The view scrolls by lines, so
    // this counts each line above as one line slot of the current font and
    // line height.
    double scrollY() const;
    void scrollToY(double y);
    // Scrolls to a y taken in another view, whose lines above the top were
    // laid out as they were shown: lays out the lines above the target
    // first (up to maxLaidOutBlocks blocks), so y names the same text.
    void scrollToShownY(double y);
    static constexpr int maxLaidOutBlocks = 10'000;
    // Places the caret at `position` for a jump and makes its line the top
    // line, as far as the text reaches, whether it was in view or not.
    void jumpTo(qsizetype position);
    // Makes the line holding `position` the top line, as far as the text
    // reaches.
    void scrollToLineOf(qsizetype position);
    // The position at the start of the top line.
    qsizetype topPosition() const;
    // From the start of the top line to the end of the last block in view,
    // read from the laid-out blocks (no hit test).
    std::pair<qsizetype, qsizetype> visibleText() const;
    // The text on show from the start of the top line to the end of the
    // last block in view, as runs of shown blocks (each to the end of its
    // last block's separator): the body of a fold in view is left out, and
    // may hold most of the note.
    std::vector<std::pair<qsizetype, qsizetype>> shownRuns() const;
    // The height one line takes: the font's line spacing times the line
    // height.
    double lineSlot() const;
    // The view's line number (its scroll unit) of the editor position.
    int lineNumberOf(qsizetype position) const;
    // Scrolls the caret's line fully into view; on the last line of the
    // text, to the end of the scroll range.
    void revealCaret();

    // A Format menu action on the text, through the command handler.
    void perform(EditorAction action);

    // Repaints the block's lines from `firstLine` to its end, the lines
    // above staying as painted (a key at the end of a long paragraph).
    void repaintLines(const QTextBlock& block, int firstLine);

    // Types the keys held until the first paint, in their order (at once
    // when the view goes before it was painted: nothing typed is lost).
    void typeHeldKeys();

    // The desktop's caret flash time (one blink, shown and hidden), 0 to
    // hold the caret shown. It blinks only while the view has the focus and
    // the text is editable; every key, click and move of the caret shows it
    // and starts the blink again.
    void setCaretFlashTime(int milliseconds);
    bool isCaretBlinking() const { return m_caretTimer.isActive(); }
    bool isCaretShown() const { return m_caretShown; }
    // One step of the blink: hides a shown caret, shows a hidden one.
    void flashCaret();
    // The area a blink repaints, empty while the caret is out of view.
    QRect caretArea() const;

public slots:
    // The Edit menu's Undo and Redo (which call the focused widget's slots
    // by name), on the whole text like every other input.
    void undo();
    void redo();
    // The folded sections' marks to draw after their headings' lines: those
    // whose line ends in the editor range [from, to].
    void setFoldMarks(std::function<std::vector<FoldMark>(qsizetype from, qsizetype to)> marks) {
        m_foldMarks = std::move(marks);
    }
    // Where a fold mark is drawn in the viewport, none for a heading not on show.
    std::optional<QRectF> foldMarkRect(const FoldMark& mark) const;

signals:
    // A click on a folded heading's mark: open its body.
    void unfoldRequested(std::uint64_t heading);
    // The area the text is shown in changed size.
    void viewportResized();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The marks of the folds whose heading lines are in view: only those are
    // measured and painted, a note can fold thousands.
    std::vector<FoldMark> shownFoldMarks() const;
    // Types the key: its effect on the text, then the caret brought into view.
    void typeKey(QKeyEvent* event);
    void handleKey(QKeyEvent* event);
    // Finishes what the plain-text view does to bring the caret into view:
    // the caret's line fully shown, and with `endOnLastLine` the last line
    // of the text shown at the end of the scroll range.
    void completeCaretReveal(bool endOnLastLine);
    // Once a paint is done nothing holds a line of any block: the blocks
    // laid out far from the view give their layouts back.
    void releaseFarLayouts();
    // Takes a drag of image files as a copy when there is a handler.
    bool acceptImageDrag(QDropEvent& event) const;
    // The position of the character under the point (not the nearest gap).
    qsizetype characterAt(const QPoint& point) const;
    void applyMeasureInsets();
    // Keeps the shaped glyphs of the caret's line, which the view otherwise
    // shapes afresh twice per blink (to place the caret and to paint it),
    // and of the lines either side, which the repaint of a key on the
    // caret's line draws too (it reaches a pixel into each).
    void keepCaretLineShaped();

    // Draws the text as the base does, with the caret when it is shown,
    // and the fold marks.
    void paintText(QPaintEvent* event);
    // Shows the caret and starts the blink again, or stops it.
    void restartCaretBlink();
    // What lies under the caret changed (or may have): the next blink takes
    // new pictures of it.
    void forgetCaretPictures() { m_caretPictures.reset(); }
    void takeCaretPictures();

    void beforeInput() const {
        if (m_beforeInput) {
            m_beforeInput();
        }
    }

    bool m_painted = false;
    // At the starts of the blocks whose layouts keep their glyphs: the
    // caret's (the middle one) and those either side of it.
    std::array<QTextCursor, 3> m_shapedBlocks;
    // Keys that arrived before the first paint, or while earlier ones wait.
    std::deque<std::unique_ptr<QKeyEvent>> m_heldKeys;
    std::function<void()> m_beforeInput;
    std::function<void()> m_beforeTyping;
    ContextMenuItems m_contextMenuItems;
    CopiedText m_copiedText;
    std::function<std::vector<FoldMark>(qsizetype from, qsizetype to)> m_foldMarks;
    EditorCommandHandling* m_commandHandler = nullptr;
    // The base class's drop inserts through insertFromMimeData: plainly.
    bool m_insertingDrop = false;
    double m_measure = 0;
    double m_horizontalInset = baseTextInset;

    // The caret's area as painted with the caret shown and hidden.
    struct CaretPictures {
        QRect area;
        QPixmap shown;
        QPixmap hidden;
    };
    std::optional<CaretPictures> m_caretPictures;
    QBasicTimer m_caretTimer;
    int m_caretFlashTime = 0;
    bool m_caretShown = true;
    // Set while the pictures are painted: those paints draw the text.
    bool m_paintingCaretPictures = false;
};

} // namespace quillet::app
