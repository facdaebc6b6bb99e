// The editor's document layout: the plain-text layout (it lays out only the
// blocks it is asked for, which keeps typing fast in large documents) with
// the line-height setting, which the plain-text layout ignores. Each line
// gets a slot `lineHeight` times its natural height, the text at the bottom
// of the slot; the block's rectangle holds the slots.
//
// Blocks are laid out here, at the wrap width, rather than by the base: the
// base's change of width makes a text layout for every block of the
// document (over 250 bytes each, whether the block is ever shown or not),
// and its laying out of a block can walk every block too (when the widest
// block shrinks). A change of width here clears only the blocks laid out so
// far, which are then laid out again when asked for.
//
// The lines are placed again from their heights alone on every rectangle
// asked for, so the result does not depend on how often a block was laid
// out. The plain-text editor reads line positions only after asking for the
// block's rectangle, so painting, the caret and hit testing all see them.
#pragma once

#include <QPlainTextDocumentLayout>

class QTextLine;

namespace quillet::app {

class LineHeightLayout final : public QPlainTextDocumentLayout {
    Q_OBJECT
public:
    explicit LineHeightLayout(QTextDocument* document);

    double lineHeight() const { return m_lineHeight; }
    // A multiple of the natural line height, at least 1.
    void setLineHeight(double lineHeight);

    // The width the text wraps in, document margins included (the view's
    // viewport width); 0 or less for no limit. The view adjusts its scroll
    // bars after a change.
    void setWrapWidth(double width);

    QRectF blockBoundingRect(const QTextBlock& block) const override;
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame* frame) const override;

    // The step the plain-text layout advances by for a line, before the
    // line height applies.
    static double naturalHeight(const QTextLine& line);
    // The height of each line's slot in the document's default font.
    double lineSlot() const;

protected:
    void documentChanged(int from, int removed, int added) override;

private:
    // Lays the block's text out in lines at the wrap width.
    void layOut(const QTextBlock& block) const;

    double m_lineHeight = 1.0;
    double m_wrapWidth = 0;
    // The block count the base last saw: a change within one block and with
    // the same count is laid out here, any other change goes to the base.
    int m_blockCount = 1;
    // Set while the size change is being announced: the scroll bars that
    // follow it ask for more blocks, which then announce nothing further.
    mutable bool m_announcingSize = false;
};

} // namespace quillet::app
