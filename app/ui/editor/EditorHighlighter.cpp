#include "editor/EditorHighlighter.h"

#include "editor/EditorHighlighting.h"
#include "editor/EditorTheme.h"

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
    : QSyntaxHighlighter(document), m_highlighting(highlighting) {
    connect(&highlighting, &EditorHighlighting::repaintNeeded, this, &EditorHighlighter::repaint);
}

void EditorHighlighter::setDarkAppearance(bool dark) {
    if (m_dark != dark) {
        m_dark = dark;
        m_formats.clear();
        rehighlight();
    }
}

const QTextCharFormat& EditorHighlighter::format(const BlockStyle& style) {
    // A handful of distinct styles: each format is made once per appearance.
    const int key = (style.token ? int(*style.token) + 1 : 0) * 4 + (style.dimmed ? 2 : 0) +
                    (style.misspelt ? 1 : 0);
    if (const auto made = m_formats.constFind(key); made != m_formats.cend()) {
        return *made;
    }
    QTextCharFormat format;
    if (style.dimmed) {
        format.setForeground(dimmedTextColor(m_dark));
    } else if (style.token) {
        format.setForeground(tokenColor(*style.token, m_dark));
    }
    if (style.misspelt) {
        format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
        format.setUnderlineColor(misspellingColor(m_dark));
    }
    return *m_formats.insert(key, format);
}

void EditorHighlighter::repaint(qsizetype from, qsizetype to) {
    QTextDocument* doc = document();
    if (!doc) {
        return;
    }
    // The formats go straight into each changed block's layout, which the
    // document then lays out again when it is shown. (Rehighlighting a block
    // through the base class lays it out on the spot, even off screen.)
    // Runs of changed blocks are marked for layout together.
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
        QTextLayout* layout = block.layout();
        if (!layout->preeditAreaText().isEmpty()) {
            // Text being composed keeps its own formats; the base class
            // knows how to leave them.
            markDirty();
            rehighlightBlock(block);
            continue;
        }
        QList<QTextLayout::FormatRange> ranges;
        ranges.reserve(qsizetype(styles.size()));
        for (const BlockStyle& style : styles) {
            ranges.append({int(style.start), int(style.length), format(style)});
        }
        layout->setFormats(ranges);
        block.setUserData(styles.empty() ? nullptr : new PaintedStyles(std::move(styles)));
        if (dirtyFrom < 0) {
            dirtyFrom = block.position();
        }
        dirtyTo = block.position() + block.length();
    }
    markDirty();
}

void EditorHighlighter::highlightBlock(const QString& text) {
    const QTextBlock block = currentBlock();
    std::vector<BlockStyle> styles = m_highlighting.blockStyles(block.position(), text.size());
    for (const BlockStyle& style : styles) {
        setFormat(int(style.start), int(style.length), format(style));
    }
    setCurrentBlockUserData(styles.empty() ? nullptr : new PaintedStyles(std::move(styles)));
}

} // namespace quillet::app
