// The editor's document layout: the plain-text layout (it lays out only the
// blocks it is asked for, which keeps typing fast in large documents) with
// the line-height setting, which the plain-text layout ignores. Each line
// gets a slot `lineHeight` times its natural height, the text at the bottom
// of the slot; the block's rectangle holds the slots.
//
// The base class lays a block out lazily and places its lines itself; the
// lines are placed again from their heights alone on every rectangle asked
// for, so the result does not depend on how often the base laid them out.
// The plain-text editor reads line positions only after asking for the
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

    QRectF blockBoundingRect(const QTextBlock& block) const override;

    // The step the plain-text layout advances by for a line, before the
    // line height applies.
    static double naturalHeight(const QTextLine& line);
    // The height of each line's slot in the document's default font.
    double lineSlot() const;

private:
    double m_lineHeight = 1.0;
};

} // namespace quillet::app
