// Paints what EditorHighlighting decided onto the editor's blocks: token
// colours, the monospaced face of code and list indents, dimming and the
// wavy underline of misspelt words, as formats of
// the blocks' layouts (never of the text). It repaints only the blocks whose
// styles changed, without laying them out until they are shown.
//
// A block it has nothing to paint on is never given a layout: a layout costs
// a few hundred bytes before it is laid out, and a large document has a
// block per line, most of them never shown. (A syntax highlighter would give
// every block a layout, as each one is inserted.)
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTextCharFormat>
#include <vector>

class QTextBlock;
class QTextDocument;

namespace quillet::app {

class EditorHighlighting;
struct BlockStyle;

class EditorHighlighter final : public QObject {
    Q_OBJECT
public:
    // The highlighting must already watch the document, so that an edited
    // block is painted with ranges that followed the edit.
    EditorHighlighter(QTextDocument* document, EditorHighlighting& highlighting);

    void setDarkAppearance(bool dark);

private:
    void repaint(qsizetype from, qsizetype to);
    // Gives the block's layout the formats of `styles`, keeping those of
    // text being composed in it.
    void paintBlock(const QTextBlock& block, const std::vector<BlockStyle>& styles);
    const QTextCharFormat& format(const BlockStyle& style);

    QPointer<QTextDocument> m_document;
    EditorHighlighting& m_highlighting;
    bool m_dark = false;
    QHash<int, QTextCharFormat> m_formats;
};

} // namespace quillet::app
