#include "editor/EditorTextView.h"

#include "editor/ImageImport.h"
#include "editor/LineHeightLayout.h"
#include "support/Theme.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace quillet::app {
namespace {

// Return and Enter (Shift+Return alike), Tab and Backtab, without Ctrl, Alt
// or Meta.
std::optional<TextCommand> textCommand(const QKeyEvent& event) {
    const Qt::KeyboardModifiers modifiers =
        event.modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (modifiers != Qt::NoModifier) {
        return std::nullopt;
    }
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return TextCommand::newline;
    case Qt::Key_Tab:
        return event.modifiers().testFlag(Qt::ShiftModifier) ? TextCommand::backtab
                                                             : TextCommand::tab;
    case Qt::Key_Backtab:
        return TextCommand::backtab;
    default:
        return std::nullopt;
    }
}

// A key without Ctrl, Alt or Meta, or one of those keys pressed alone (the
// start of a shortcut, such as Ctrl+S): it types, deletes or moves near the
// caret, or does nothing yet.
bool typesNearCaret(const QKeyEvent& event) {
    switch (event.key()) {
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Shift:
        return true;
    default:
        break;
    }
    return (event.modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) == Qt::NoModifier;
}

} // namespace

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
    connect(this, &QPlainTextEdit::cursorPositionChanged, this,
            &EditorTextView::keepCaretLineShaped);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &EditorTextView::restartCaretBlink);
    // Every repaint the base asks for (text, colours, selections, its own
    // caret, scrolling) passes here; the blink's own do not.
    connect(this, &QPlainTextEdit::updateRequest, this, &EditorTextView::forgetCaretPictures);
}

void EditorTextView::keepCaretLineShaped() {
    const QTextBlock block = textCursor().block();
    const auto holds = [this](const QTextCursor& shaped) {
        return !shaped.isNull() && shaped.document() == document();
    };
    if (holds(m_shapedBlocks[1]) && m_shapedBlocks[1].block() == block) {
        return;
    }
    for (const QTextCursor& shaped : m_shapedBlocks) {
        if (holds(shaped) && shaped.block().layout()) {
            shaped.block().layout()->setCacheEnabled(false);
        }
    }
    const std::array<QTextBlock, 3> blocks{block.previous(), block, block.next()};
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        m_shapedBlocks[i] = blocks[i].isValid() ? QTextCursor(blocks[i]) : QTextCursor();
        if (blocks[i].isValid() && blocks[i].layout()) {
            blocks[i].layout()->setCacheEnabled(true);
        }
    }
}

qsizetype EditorTextView::caretPosition() const {
    return textCursor().selectionStart();
}

void EditorTextView::placeCaret(qsizetype position) {
    QTextCursor cursor = textCursor();
    cursor.setPosition(static_cast<int>(position));
    setTextCursor(cursor);
}

std::pair<qsizetype, qsizetype> EditorTextView::selectionRange() const {
    const QTextCursor cursor = textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd()};
}

void EditorTextView::selectRange(qsizetype start, qsizetype end) {
    QTextCursor cursor = textCursor();
    cursor.setPosition(static_cast<int>(start));
    cursor.setPosition(static_cast<int>(end), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

bool EditorTextView::hasMarkedText() const {
    const QTextLayout* layout = textCursor().block().layout();
    return layout && !layout->preeditAreaText().isEmpty();
}

void EditorTextView::perform(EditorAction action) {
    beforeInput();
    if (m_commandHandler) {
        m_commandHandler->perform(action);
    }
}

void EditorTextView::repaintLines(const QTextBlock& block, int firstLine) {
    const QTextLayout* layout = block.layout();
    if (!block.isVisible() || !layout) {
        return;
    }
    const QRectF place = blockBoundingGeometry(block).translated(contentOffset());
    double top = place.top();
    if (firstLine > 0 && firstLine < layout->lineCount()) {
        // A line's slot starts where the text of the line above ends.
        const QTextLine above = layout->lineAt(firstLine - 1);
        top += above.y() + LineHeightLayout::naturalHeight(above);
    }
    // A pixel either side for the rounding, as the base repaints a block.
    const QRect area =
        QRectF(0, top - 1, viewport()->width(), place.bottom() - top + 2).toAlignedRect() &
        viewport()->rect();
    if (area.isEmpty()) {
        return;
    }
    viewport()->update(area);
    emit updateRequest(area, 0);
}

void EditorTextView::undo() {
    beforeInput();
    QPlainTextEdit::undo();
}

void EditorTextView::redo() {
    beforeInput();
    QPlainTextEdit::redo();
}

void EditorTextView::setTextReadOnly(bool readOnly) {
    setReadOnly(readOnly);
    if (readOnly) {
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
}

void EditorTextView::setMeasure(double measure) {
    m_measure = measure;
    applyMeasureInsets();
}

double EditorTextView::clipWidth() const {
    const QScrollBar* bar = verticalScrollBar();
    return contentsRect().width() - (bar->isVisible() ? bar->width() : 0);
}

void EditorTextView::applyMeasureInsets() {
    m_horizontalInset = readingInset(clipWidth(), m_measure);
    // The document margin already gives the base inset.
    const int extra = static_cast<int>(std::lround(m_horizontalInset - baseTextInset));
    setViewportMargins(extra, 0, extra, 0);
}

void EditorTextView::resizeEvent(QResizeEvent* event) {
    forgetCaretPictures();
    // The base would give the new width to the plain-text layout, which
    // makes a text layout for every block; the line-height layout takes it
    // instead, and the base only adjusts the scroll bars.
    if (auto* layout = qobject_cast<LineHeightLayout*>(document()->documentLayout())) {
        layout->setWrapWidth(viewport()->width());
        QResizeEvent sameWidth(event->size(),
                               QSize(event->size().width(), event->oldSize().height()));
        QPlainTextEdit::resizeEvent(&sameWidth);
    } else {
        QPlainTextEdit::resizeEvent(event);
    }
    applyMeasureInsets();
    emit viewportResized();
}

void EditorTextView::keyPressEvent(QKeyEvent* event) {
    restartCaretBlink();
    if (!m_painted || !m_heldKeys.empty()) {
        m_heldKeys.emplace_back(event->clone());
        event->accept();
        return;
    }
    typeKey(event);
}

void EditorTextView::typeHeldKeys() {
    while (!m_heldKeys.empty()) {
        const std::unique_ptr<QKeyEvent> key = std::move(m_heldKeys.front());
        m_heldKeys.pop_front();
        typeKey(key.get());
    }
}

void EditorTextView::typeKey(QKeyEvent* event) {
    const int scrolledFrom = verticalScrollBar()->value();
    const int caretFrom = textCursor().position();
    const int revisionFrom = document()->revision();
    handleKey(event);
    const bool toEnd = event->matches(QKeySequence::MoveToEndOfDocument) ||
                       event->matches(QKeySequence::SelectEndOfDocument);
    // Select All leaves the view where it is, as the base does (and the
    // menu's): the reveal below would walk to the caret at the end a line
    // at a time.
    if (event->matches(QKeySequence::SelectAll)) {
        return;
    }
    // Keys that only scroll leave the caret where it is.
    if (toEnd || textCursor().position() != caretFrom || document()->revision() != revisionFrom) {
        completeCaretReveal(toEnd || verticalScrollBar()->value() != scrolledFrom);
    }
}

void EditorTextView::handleKey(QKeyEvent* event) {
    if (m_beforeTyping && typesNearCaret(*event)) {
        m_beforeTyping();
    } else {
        beforeInput();
    }
    const std::optional<TextCommand> command = textCommand(*event);
    if (command && m_commandHandler && !hasMarkedText() &&
        m_commandHandler->handleTextCommand(*command)) {
        event->accept();
        return;
    }
    if (command == TextCommand::backtab) {
        // Nothing to outdent, but the focus stays in the editor.
        event->accept();
        return;
    }
    if (command == TextCommand::newline && event->modifiers().testFlag(Qt::ShiftModifier)) {
        // A plain line break, not a line separator inside the paragraph.
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier,
                        event->text(), event->isAutoRepeat(), event->count());
        QPlainTextEdit::keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void EditorTextView::inputMethodEvent(QInputMethodEvent* event) {
    beforeInput();
    QPlainTextEdit::inputMethodEvent(event);
    forgetCaretPictures();
    restartCaretBlink();
}

qsizetype EditorTextView::characterAt(const QPoint& point) const {
    const QTextCursor cursor = cursorForPosition(point);
    // The nearest gap lies after the character when the point is on its
    // right half.
    if (cursor.position() > cursor.block().position() && point.x() < cursorRect(cursor).left()) {
        return cursor.position() - 1;
    }
    return cursor.position();
}

std::optional<QRectF> EditorTextView::foldMarkRect(const FoldMark& mark) const {
    const QTextBlock block = document()->findBlock(int(mark.lineEnd));
    if (!block.isValid() || !block.isVisible() || !block.layout() ||
        block.layout()->lineCount() == 0) {
        return std::nullopt;
    }
    const QTextLine line = block.layout()->lineAt(block.layout()->lineCount() - 1);
    const QRectF place = blockBoundingGeometry(block).translated(contentOffset());
    const qreal height = std::max<qreal>(10, line.height() * 0.62);
    return QRectF(place.left() + line.naturalTextRect().right() + 8,
                  place.top() + line.y() + (line.height() - height) / 2, 2.2 * height, height);
}

std::vector<FoldMark> EditorTextView::shownFoldMarks() const {
    if (!m_foldMarks) {
        return {};
    }
    const auto [top, bottom] = visibleText();
    return m_foldMarks(top, bottom);
}

void EditorTextView::paintEvent(QPaintEvent* event) {
    if (m_paintingCaretPictures) {
        paintText(event);
        return;
    }
    if (m_caretPictures && event->region() == QRegion(m_caretPictures->area)) {
        QPainter painter(viewport());
        painter.drawPixmap(m_caretPictures->area.topLeft(),
                           m_caretShown ? m_caretPictures->shown : m_caretPictures->hidden);
        return;
    }
    forgetCaretPictures();
    paintText(event);
    if (!std::exchange(m_painted, true) && !m_heldKeys.empty()) {
        // On a later turn, once this paint is on the screen.
        QTimer::singleShot(0, this, &EditorTextView::typeHeldKeys);
    }
    releaseFarLayouts();
}

void EditorTextView::releaseFarLayouts() {
    auto* layout = qobject_cast<LineHeightLayout*>(document()->documentLayout());
    if (!layout || !layout->holdsManyLayouts()) {
        return;
    }
    // Line numbers count shown lines only, so a folded body in view does
    // not cut the range short.
    const QTextBlock top = firstVisibleBlock();
    const QTextBlock bottom = document()->findBlockByLineNumber(
        top.firstLineNumber() + int(viewport()->height() / lineSlot()) + 1);
    layout->releaseFarLayouts(top.blockNumber(), bottom.isValid() ? bottom.blockNumber()
                                                                  : document()->blockCount() - 1);
}

void EditorTextView::paintText(QPaintEvent* event) {
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(document()->documentLayout());
    // The base draws its caret whenever the view has the focus: a width of
    // 0 hides it.
    const int caretWidth = layout ? layout->cursorWidth() : 0;
    if (layout && !m_caretShown) {
        layout->setCursorWidth(0);
    }
    QPlainTextEdit::paintEvent(event);
    if (layout && !m_caretShown) {
        layout->setCursorWidth(caretWidth);
    }
    if (!m_foldMarks) {
        return;
    }
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    for (const FoldMark& mark : shownFoldMarks()) {
        const std::optional<QRectF> pill = foldMarkRect(mark);
        if (!pill || !pill->intersects(event->rect())) {
            continue;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::label(colours, 0.1));
        painter.drawRoundedRect(*pill, pill->height() / 2, pill->height() / 2);
        // Three dots: the hidden body.
        painter.setBrush(Theme::label(colours, Theme::secondaryOpacity));
        const qreal dot = pill->height() / 6;
        for (int i = -1; i <= 1; ++i) {
            painter.drawEllipse(pill->center() + QPointF(i * 3.2 * dot, 0), dot, dot);
        }
    }
}

void EditorTextView::setCaretFlashTime(int milliseconds) {
    m_caretFlashTime = std::max(0, milliseconds);
    restartCaretBlink();
}

void EditorTextView::restartCaretBlink() {
    if (!m_caretShown) {
        m_caretShown = true;
        if (m_caretPictures) {
            viewport()->update(m_caretPictures->area);
        } else {
            viewport()->update(caretArea());
        }
    }
    // Half the flash time shown, half hidden.
    if (m_caretFlashTime >= 2 && hasFocus() && !isReadOnly()) {
        m_caretTimer.start(m_caretFlashTime / 2, this);
    } else {
        m_caretTimer.stop();
    }
}

QRect EditorTextView::caretArea() const {
    // A margin for the caret's rounding to whole pixels.
    return cursorRect().adjusted(-2, -1, 2, 1) & viewport()->rect();
}

void EditorTextView::flashCaret() {
    if (!m_caretPictures) {
        takeCaretPictures();
    }
    m_caretShown = !m_caretShown;
    if (!m_caretPictures->area.isEmpty()) {
        // At once: a request for later would cost the event loop another turn.
        viewport()->repaint(m_caretPictures->area);
    }
}

void EditorTextView::takeCaretPictures() {
    CaretPictures pictures{.area = caretArea(), .shown = {}, .hidden = {}};
    if (!pictures.area.isEmpty()) {
        const qreal ratio = viewport()->devicePixelRatioF();
        const bool shown = m_caretShown;
        m_paintingCaretPictures = true;
        for (QPixmap* picture : {&pictures.shown, &pictures.hidden}) {
            *picture = QPixmap(pictures.area.size() * ratio);
            picture->setDevicePixelRatio(ratio);
            m_caretShown = picture == &pictures.shown;
            viewport()->render(picture, QPoint(), QRegion(pictures.area),
                               QWidget::DrawWindowBackground);
        }
        m_caretShown = shown;
        m_paintingCaretPictures = false;
    }
    m_caretPictures = std::move(pictures);
}

void EditorTextView::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_caretTimer.timerId()) {
        flashCaret();
        return;
    }
    QPlainTextEdit::timerEvent(event);
}

void EditorTextView::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    forgetCaretPictures();
    restartCaretBlink();
}

void EditorTextView::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    forgetCaretPictures();
    m_caretTimer.stop();
    // The base hides its caret without the focus; shown, it comes back
    // with the focus.
    m_caretShown = true;
}

void EditorTextView::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    forgetCaretPictures();
    if (event->type() == QEvent::ReadOnlyChange) {
        restartCaretBlink();
    }
}

void EditorTextView::scrollContentsBy(int dx, int dy) {
    QPlainTextEdit::scrollContentsBy(dx, dy);
    forgetCaretPictures();
}

void EditorTextView::mousePressEvent(QMouseEvent* event) {
    restartCaretBlink();
    if (event->button() == Qt::LeftButton && m_foldMarks) {
        for (const FoldMark& mark : shownFoldMarks()) {
            const std::optional<QRectF> pill = foldMarkRect(mark);
            if (pill && pill->contains(event->position())) {
                event->accept();
                emit unfoldRequested(mark.heading);
                return;
            }
        }
    }
    if (event->button() == Qt::LeftButton && event->modifiers().testFlag(Qt::ControlModifier) &&
        m_commandHandler &&
        m_commandHandler->followLink(characterAt(event->position().toPoint()))) {
        event->accept();
        return;
    }
    QPlainTextEdit::mousePressEvent(event);
}

bool EditorTextView::canInsertFromMimeData(const QMimeData* source) const {
    if (m_commandHandler && (source->hasImage() || source->hasFormat(QStringLiteral("image/png")) ||
                             !pasteboardFileURLs(*source).isEmpty())) {
        return true;
    }
    return QPlainTextEdit::canInsertFromMimeData(source);
}

// Plain text only: the base class also offers HTML of the selection, which a
// paste would turn into Markdown again.
QMimeData* EditorTextView::createMimeDataFromSelection() const {
    const QTextCursor selection = textCursor();
    QString text = selection.selectedText();
    if (m_copiedText) {
        text = m_copiedText(text, selection.selectionStart());
    } else {
        text.replace(QChar::ParagraphSeparator, u'\n');
    }
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}

void EditorTextView::insertFromMimeData(const QMimeData* source) {
    beforeInput();
    const bool altHeld = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier);
    if (!m_insertingDrop && m_commandHandler && m_commandHandler->handlePaste(*source, altHeld)) {
        revealCaret();
        return;
    }
    // As the base class inserts plain text, less its copy of the text into a
    // document fragment first: over half the cost of pasting megabytes.
    const QString text = source->text();
    if (text.isNull() || !textInteractionFlags().testFlag(Qt::TextEditable)) {
        return;
    }
    QTextCursor cursor = textCursor();
    cursor.insertText(text);
    setTextCursor(cursor);
    ensureCursorVisible();
}

bool EditorTextView::acceptImageDrag(QDropEvent& event) const {
    if (!m_commandHandler || pasteboardFileURLs(*event.mimeData()).isEmpty()) {
        return false;
    }
    event.setDropAction(Qt::CopyAction);
    event.accept();
    return true;
}

void EditorTextView::dragEnterEvent(QDragEnterEvent* event) {
    if (!acceptImageDrag(*event)) {
        QPlainTextEdit::dragEnterEvent(event);
    }
}

void EditorTextView::dragMoveEvent(QDragMoveEvent* event) {
    if (!acceptImageDrag(*event)) {
        QPlainTextEdit::dragMoveEvent(event);
    }
}

void EditorTextView::dropEvent(QDropEvent* event) {
    beforeInput();
    const QList<QUrl> images = pasteboardFileURLs(*event->mimeData());
    if (!images.isEmpty()) {
        placeCaret(cursorForPosition(event->position().toPoint()).position());
        if (m_commandHandler && m_commandHandler->handleDrop(images)) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
            return;
        }
    }
    // Whatever else is dropped is inserted as the plain text it carries.
    m_insertingDrop = true;
    QPlainTextEdit::dropEvent(event);
    m_insertingDrop = false;
}

void EditorTextView::contextMenuEvent(QContextMenuEvent* event) {
    beforeInput();
    QMenu* menu = createStandardContextMenu(event->pos());
    if (m_contextMenuItems) {
        const qsizetype position = event->reason() == QContextMenuEvent::Mouse
                                       ? characterAt(event->pos())
                                       : qsizetype(textCursor().selectionStart());
        m_contextMenuItems(*menu, position);
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

double EditorTextView::lineSlot() const {
    const auto* layout = qobject_cast<const LineHeightLayout*>(document()->documentLayout());
    return layout ? layout->lineSlot() : fontMetrics().lineSpacing();
}

void EditorTextView::revealCaret() {
    ensureCursorVisible();
    completeCaretReveal(true);
}

// The plain-text view reveals a line by its text, which the line height
// puts at the bottom of a taller slot, so the line can stay partly below the
// view; and it leaves the document's bottom margin out, so the end of the
// text stops a line or two short of the end of the scroll range.
void EditorTextView::completeCaretReveal(bool endOnLastLine) {
    QScrollBar* bar = verticalScrollBar();
    const QTextCursor cursor = textCursor();
    const QTextBlock block = cursor.block();
    const QTextLayout* layout = block.layout();
    const bool onLastLine = endOnLastLine && !block.next().isValid() &&
                            (!layout || layout->lineCount() == 0 ||
                             layout->lineForTextPosition(cursor.positionInBlock()).lineNumber() ==
                                 layout->lineCount() - 1);
    if (onLastLine) {
        bar->setValue(bar->maximum());
        return;
    }
    const int bottom = viewport()->height();
    while (bar->value() < bar->maximum() && cursorRect().bottom() >= bottom) {
        bar->setValue(bar->value() + 1);
    }
}

double EditorTextView::scrollY() const {
    return verticalScrollBar()->value() * lineSlot();
}

void EditorTextView::scrollToY(double y) {
    verticalScrollBar()->setValue(static_cast<int>(std::lround(y / lineSlot())));
}

void EditorTextView::scrollToShownY(double y) {
    // A block not yet laid out counts as one line.
    const int target = static_cast<int>(std::lround(y / lineSlot()));
    const QAbstractTextDocumentLayout* layout = document()->documentLayout();
    QTextBlock block = document()->firstBlock();
    for (int laidOut = 0; block.isValid() && laidOut < maxLaidOutBlocks; ++laidOut) {
        layout->blockBoundingRect(block);
        if (block.firstLineNumber() + block.lineCount() > target) {
            break;
        }
        block = block.next();
    }
    verticalScrollBar()->setValue(target);
}

void EditorTextView::jumpTo(qsizetype position) {
    const qsizetype last = document()->characterCount() - 1;
    QTextCursor cursor(document());
    cursor.setPosition(static_cast<int>(std::clamp<qsizetype>(position, 0, last)));
    setTextCursor(cursor);
    scrollToLineOf(cursor.position());
    revealCaret();
}

void EditorTextView::scrollToLineOf(qsizetype position) {
    if (const int line = lineNumberOf(position); line >= 0) {
        verticalScrollBar()->setValue(line);
    }
}

// The view scrolls by lines: the scroll value of a line is its number.
int EditorTextView::lineNumberOf(qsizetype position) const {
    const QTextBlock block = document()->findBlock(
        static_cast<int>(std::clamp<qsizetype>(position, 0, document()->characterCount() - 1)));
    if (!block.isValid()) {
        return -1;
    }
    document()->documentLayout()->blockBoundingRect(block);
    int lineInBlock = 0;
    if (const QTextLayout* layout = block.layout(); layout && layout->lineCount() > 0) {
        lineInBlock =
            std::max(0, layout->lineForTextPosition(static_cast<int>(position) - block.position())
                            .lineNumber());
    }
    return block.firstLineNumber() + lineInBlock;
}

void EditorTextView::selectMatch(qsizetype start, qsizetype end) {
    const int top = verticalScrollBar()->value();
    const int visibleLines = static_cast<int>(viewport()->height() / lineSlot());
    selectRange(start, end);
    if (const int line = lineNumberOf(start); line >= 0) {
        verticalScrollBar()->setValue(topLineShowingMatch(top, visibleLines, line));
    }
}

qsizetype EditorTextView::topPosition() const {
    const QTextBlock block = firstVisibleBlock();
    if (!block.isValid()) {
        return 0;
    }
    const int lineInBlock = verticalScrollBar()->value() - block.firstLineNumber();
    const QTextLayout* layout = block.layout();
    if (lineInBlock <= 0 || !layout || lineInBlock >= layout->lineCount()) {
        return block.position();
    }
    return block.position() + layout->lineAt(lineInBlock).textStart();
}

std::pair<qsizetype, qsizetype> EditorTextView::visibleText() const {
    const std::vector<std::pair<qsizetype, qsizetype>> runs = shownRuns();
    if (runs.empty()) {
        return {0, 0};
    }
    return {runs.front().first, runs.back().second - 1};
}

std::vector<std::pair<qsizetype, qsizetype>> EditorTextView::shownRuns() const {
    std::vector<std::pair<qsizetype, qsizetype>> runs;
    const QTextBlock first = firstVisibleBlock();
    if (!first.isValid()) {
        return runs;
    }
    const qsizetype top = topPosition();
    const qreal bottom = viewport()->height();
    qreal y = blockBoundingGeometry(first).translated(contentOffset()).top();
    for (QTextBlock block = first; block.isValid() && y < bottom; block = block.next()) {
        // A hidden block is not measured: that would lay it out.
        if (!block.isVisible()) {
            continue;
        }
        const qsizetype end = block.position() + block.length();
        if (!runs.empty() && runs.back().second == block.position()) {
            runs.back().second = end;
        } else {
            runs.emplace_back(runs.empty() ? top : block.position(), end);
        }
        y += blockBoundingRect(block).height();
    }
    if (runs.empty()) {
        runs.emplace_back(top, first.position() + first.length());
    }
    return runs;
}

} // namespace quillet::app
