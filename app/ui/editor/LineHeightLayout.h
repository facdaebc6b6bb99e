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
//
// A block keeps its lines once laid out, and the glyphs shaped for the caret
// or a click stay with them: over a kilobyte for a line of prose, which
// paging through a note of 300,000 lines turned into hundreds of megabytes.
// So the blocks laid out are listed (their numbers, packed), and once many
// are held those far from the view give their lines and glyphs back; the
// block's line count stays, so the document's height and every scroll
// position stay too, and the next rectangle asked for lays it out again to
// the same lines.
#pragma once

#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <vector>

class QTextLayout;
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

    // Past this many blocks laid out, or blocks of this many characters (the
    // glyphs of a paragraph shaped for the caret take some 40 bytes a
    // character), those more than farLayoutMargin blocks away from the ones
    // shown give their layouts back.
    static constexpr std::size_t heldLayoutLimit = 1024;
    static constexpr qsizetype heldCharacterLimit = 1 << 18;
    static constexpr int farLayoutMargin = 64;
    // The blocks laid out (a block laid out again counts again) since their
    // last release, and their characters.
    std::size_t heldLayouts() const { return m_laidOut.size(); }
    qsizetype heldCharacters() const { return m_laidOutCharacters; }
    bool holdsManyLayouts() const {
        return m_laidOut.size() > heldLayoutLimit || m_laidOutCharacters > heldCharacterLimit;
    }
    // The view shows blocks [firstShown, lastShown] (block numbers): past the
    // limit, the blocks laid out far from them drop their lines and glyphs.
    // Called once a paint is done, when no line of any block is held.
    void releaseFarLayouts(int firstShown, int lastShown);
    // Drops the lines and glyphs of the blocks laid out outside
    // [first, last]; returns how many were dropped.
    std::size_t releaseLayoutsOutside(int first, int last);

    // The step the plain-text layout advances by for a line, before the
    // line height applies.
    static double naturalHeight(const QTextLine& line);
    // The height of each line's slot in the document's default font.
    double lineSlot() const;

signals:
    // An edit within the block left its height and its lines before
    // `firstLine` as they were: only the lines from `firstLine` on need
    // painting again. (A change that keeps no line emits updateBlock.)
    void linesChanged(const QTextBlock& block, int firstLine);

protected:
    void documentChanged(int from, int removed, int added) override;

private:
    // Lays the block's text out in lines at the wrap width.
    void layOut(const QTextBlock& block) const;
    // How many of the first lines of the block just laid out start and end
    // where they did before the edit (`linesBefore`: start and length).
    static int keptLines(const QTextLayout& layout,
                         const std::vector<std::pair<int, int>>& linesBefore);
    // Blocks came or went at block `changed`, `delta` of them: the numbers
    // listed after it follow.
    void followBlockCount(int changed, int delta);

    double m_lineHeight = 1.0;
    double m_wrapWidth = 0;
    // The block count the base last saw: a change within one block and with
    // the same count is laid out here, any other change goes to the base.
    int m_blockCount = 1;
    // Set while the size change is being announced: the scroll bars that
    // follow it ask for more blocks, which then announce nothing further.
    mutable bool m_announcingSize = false;
    // The numbers of the blocks laid out since their last release.
    mutable std::vector<int> m_laidOut;
    mutable qsizetype m_laidOutCharacters = 0;
    // The block whose rectangle was asked for last, and its height then. A
    // block given new colours has lost its lines (its formats changed): its
    // height before the change is known from here, rather than from laying
    // it out once more only to compare.
    mutable QTextBlock m_measured;
    mutable double m_measuredHeight = 0;
};

} // namespace quillet::app
