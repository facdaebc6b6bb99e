#include "editor/EditorHighlighter.h"

#include "editor/EditorHighlighting.h"
#include "editor/EditorTheme.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <vector>

namespace quillet::app {
namespace {

// The styles a block was last painted with.
class PaintedStyles final : public QTextBlockUserData {
public:
    explicit PaintedStyles(std::vector<BlockStyle> styles) : styles(std::move(styles)) {}
    std::vector<BlockStyle> styles;
};

const std::vector<BlockStyle>* paintedStyles(const QTextBlock& block) {
    const auto* data = static_cast<const PaintedStyles*>(block.userData());
    return data ? &data->styles : nullptr;
}

} // namespace

EditorHighlighter::EditorHighlighter(QTextDocument* document, EditorHighlighting& highlighting)
    : QObject(document), m_document(document), m_highlighting(highlighting) {
    connect(&highlighting, &EditorHighlighting::repaintNeeded, this, &EditorHighlighter::repaint);
    // Edited and inserted blocks take the styles that followed the edit.
    connect(document, &QTextDocument::contentsChange, this,
            [this](int position, int, int added) { repaint(position, position + added); });
}

void EditorHighlighter::setDarkAppearance(bool dark) {
    if (m_dark == dark) {
        return;
    }
    m_dark = dark;
    m_formats.clear();
    if (!m_document) {
        return;
    }
    // Only painted blocks carry formats.
    for (QTextBlock block = m_document->firstBlock(); block.isValid(); block = block.next()) {
        if (const std::vector<BlockStyle>* painted = paintedStyles(block)) {
            paintBlock(block, *painted);
            m_document->markContentsDirty(block.position(), block.length());
        }
    }
}

const QTextCharFormat& EditorHighlighter::format(const BlockStyle& style) {
    // A handful of distinct styles: each format is made once per appearance.
    const int key = (style.token ? int(*style.token) + 1 : 0) * 8 + (style.monospace ? 4 : 0) +
                    (style.dimmed ? 2 : 0) + (style.misspelt ? 1 : 0);
    if (const auto made = m_formats.constFind(key); made != m_formats.cend()) {
        return *made;
    }
    return *m_formats.insert(key, styleFormat(style, m_dark));
}

void EditorHighlighter::paintBlock(const QTextBlock& block, const std::vector<BlockStyle>& styles) {
    QTextLayout* layout = block.layout();
    // Text being composed sits inside the block's layout, not its text: the
    // composition keeps its own formats, and styles after its start move
    // past it.
    const int preeditStart = layout->preeditAreaPosition();
    const int preeditLength = int(layout->preeditAreaText().size());
    QList<QTextLayout::FormatRange> ranges;
    if (preeditLength > 0) {
        for (const QTextLayout::FormatRange& range : layout->formats()) {
            if (range.start >= preeditStart &&
                range.start + range.length <= preeditStart + preeditLength) {
                ranges.append(range);
            }
        }
    }
    ranges.reserve(ranges.size() + qsizetype(styles.size()));
    for (const BlockStyle& style : styles) {
        QTextLayout::FormatRange range{int(style.start), int(style.length), format(style)};
        if (preeditLength > 0) {
            if (range.start >= preeditStart) {
                range.start += preeditLength;
            } else if (range.start + range.length >= preeditStart) {
                range.length += preeditLength;
            }
        }
        ranges.append(range);
    }
    layout->setFormats(ranges);
}

void EditorHighlighter::repaint(qsizetype from, qsizetype to) {
    QTextDocument* doc = m_document;
    if (!doc) {
        return;
    }
    // The formats go straight into each changed block's layout, which the
    // document then lays out again when it is shown. Runs of changed blocks
    // are marked for layout together.
    int dirtyFrom = -1;
    int dirtyTo = -1;
    const auto markDirty = [&] {
        if (dirtyFrom >= 0) {
            doc->markContentsDirty(dirtyFrom, std::min(dirtyTo, doc->characterCount()) - dirtyFrom);
        }
        dirtyFrom = -1;
    };
    for (QTextBlock block = doc->findBlock(int(from)); block.isValid() && block.position() <= to;
         block = block.next()) {
        std::vector<BlockStyle> styles =
            m_highlighting.blockStyles(block.position(), block.length() - 1);
        const std::vector<BlockStyle>* painted = paintedStyles(block);
        if (painted ? *painted == styles : styles.empty()) {
            markDirty();
            continue;
        }
        // Measured while its lines still stand (new formats drop them): the
        // layout then compares the block's new height with this one rather
        // than laying the block out once more only to learn the old.
        if (block.layout()->lineCount() > 0) {
            doc->documentLayout()->blockBoundingRect(block);
        }
        paintBlock(block, styles);
        block.setUserData(styles.empty() ? nullptr : new PaintedStyles(std::move(styles)));
        if (dirtyFrom < 0) {
            dirtyFrom = block.position();
        }
        dirtyTo = block.position() + block.length();
    }
    markDirty();
}

} // namespace quillet::app
