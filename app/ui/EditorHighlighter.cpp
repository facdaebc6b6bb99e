/*
 * Paints the styles that EditorHighlighting works out onto the document's blocks. Each painted
 * block keeps a copy of its styles as user data. When the highlighting reports a changed range,
 * repaint compares these copies with the current styles and rehighlights only the blocks that
 * differ, which leads back into highlightBlock.
 */
#include "EditorHighlighter.h"

#include "EditorHighlighting.h"
#include "EditorTheme.h"

#include <QTextBlock>
#include <QTextDocument>
#include <vector>

namespace quillet::app {
namespace {

// The styles a block was last painted with.
class PaintedStyles final : public QTextBlockUserData {
public:
    explicit PaintedStyles(std::vector<BlockStyle> styles) : styles(std::move(styles)) {}
    std::vector<BlockStyle> styles;
};

// Null means that the block has no styles or was not painted yet. The cast is valid only as long
// as PaintedStyles is the sole kind of user data in this document.
const std::vector<BlockStyle>* paintedStyles(const QTextBlock& block) {
    const auto* data = static_cast<const PaintedStyles*>(block.userData());
    return data ? &data->styles : nullptr;
}

} // namespace

EditorHighlighter::EditorHighlighter(QTextDocument* document, EditorHighlighting& highlighting)
    : QSyntaxHighlighter(document), m_highlighting(highlighting) {
    connect(&highlighting, &EditorHighlighting::repaintNeeded, this, &EditorHighlighter::repaint);
}

void EditorHighlighter::setDarkAppearance(bool dark) {
    if (m_dark != dark) {
        m_dark = dark;
        // The stored styles hold no colours, so repaint would see no difference; the whole
        // document has to be painted again.
        rehighlight();
    }
}

void EditorHighlighter::repaint(qsizetype from, qsizetype to) {
    QTextDocument* doc = document();
    if (!doc) {
        return;
    }
    for (QTextBlock block = doc->findBlock(int(from)); block.isValid() && block.position() <= to;
         block = block.next()) {
        const std::vector<BlockStyle> styles =
            m_highlighting.blockStyles(block.position(), block.length() - 1);
        const std::vector<BlockStyle>* painted = paintedStyles(block);
        if (painted ? *painted != styles : !styles.empty()) {
            rehighlightBlock(block);
        }
    }
}

void EditorHighlighter::highlightBlock(const QString& text) {
    const QTextBlock block = currentBlock();
    std::vector<BlockStyle> styles = m_highlighting.blockStyles(block.position(), text.size());
    for (const BlockStyle& style : styles) {
        QTextCharFormat format;
        // Dimming wins over a token colour, while the misspelling underline comes on top of
        // either.
        if (style.dimmed) {
            format.setForeground(dimmedTextColor(m_dark));
        } else if (style.token) {
            format.setForeground(tokenColor(*style.token, m_dark));
        }
        if (style.misspelt) {
            format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
            format.setUnderlineColor(misspellingColor(m_dark));
        }
        setFormat(int(style.start), int(style.length), format);
    }
    // The block takes ownership of the data, and null removes what an earlier painting left.
    setCurrentBlockUserData(styles.empty() ? nullptr : new PaintedStyles(std::move(styles)));
}

} // namespace quillet::app
