/*
 * Keeps the rectangles of a document's blocks and refreshes them only when they are asked for.
 * Edits measure nothing: each contentsChange signal merely widens one pending stretch, m_changed.
 * The next call of frames() compares that stretch, the text width and the page size with what it
 * last measured, picks the first block that may have moved and has measureFrom() redo the list
 * from there.
 */
#include "preview/PreviewBlockFrames.h"

#include "preview/PreviewDocumentBuilder.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QTextTable>
#include <algorithm>
#include <limits>

namespace quillet::app {

PreviewBlockFrames::PreviewBlockFrames(const PreviewDocumentBuilder& builder)
    : m_builder(builder),
      m_changes(QObject::connect(
          &builder.document(), &QTextDocument::contentsChange,
          [this](int from, int removed, int added) { noteChange(from, removed, added); })) {}

PreviewBlockFrames::~PreviewBlockFrames() {
    // The connected lambda holds this object's address and has no context object to end the
    // connection, so a later edit would call into a destroyed object.
    QObject::disconnect(m_changes);
}

std::optional<QRectF> PreviewBlockFrames::measure(std::size_t index) const {
    const PreviewRenderedBlock& rendered = m_builder.blocks()[index];
    if (rendered.block.isFrontMatter()) {
        return std::nullopt;
    }
    QAbstractTextDocumentLayout* layout = m_builder.document().documentLayout();
    if (const std::vector<QTextTable*>& grids = m_builder.grids(index); !grids.empty()) {
        return layout->frameBoundingRect(grids.front()) | layout->frameBoundingRect(grids.back());
    }
    return layout->blockBoundingRect(m_builder.firstTextBlock(index));
}

// Earlier stretches are kept in positions of the current text. With [10, 20] pending, replacing 3
// characters at 5 by 1 moves the end to 18, and the union with [5, 6] gives [5, 18].
void PreviewBlockFrames::noteChange(int from, int removed, int added) {
    const int end = from + added;
    if (!m_changed) {
        m_changed = Change{from, end};
        return;
    }
    int to = m_changed->to;
    if (to >= from + removed) {
        to += added - removed;
    } else if (to >= from) {
        // The old end lay inside the removed text, so it has no position of its own any more.
        to = end;
    }
    m_changed = Change{std::min(m_changed->from, from), std::max(to, end)};
}

const std::vector<std::optional<QRectF>>& PreviewBlockFrames::frames() {
    const QTextDocument& document = m_builder.document();
    const std::vector<PreviewRenderedBlock>& blocks = m_builder.blocks();
    if (!m_measured || document.textWidth() != m_textWidth || document.pageSize() != m_pageSize) {
        // With no stretch pending, measureFrom() takes no block as past the change and so reuses
        // no old frame.
        m_changed.reset();
        measureFrom(0);
        return m_frames;
    }
    if (!m_changed && m_ids.size() == blocks.size()) {
        return m_frames;
    }
    // The blocks wholly before the change, the separators either side of
    // each included (a block's format and the next one's margins), stand
    // as they stood.
    const int from = m_changed ? m_changed->from : 0;
    std::size_t first = 0;
    // The ids must agree too, since a frame is kept by its place in the list.
    while (first < blocks.size() && first < m_ids.size() &&
           blocks[first].block.id == m_ids[first] &&
           blocks[first].position + blocks[first].length + 1 < from) {
        ++first;
    }
    measureFrom(first);
    return m_frames;
}

void PreviewBlockFrames::measureFrom(std::size_t first) {
    const std::vector<PreviewRenderedBlock>& blocks = m_builder.blocks();
    const QTextDocument& document = m_builder.document();
    // Past the change the blocks are those of before, counted from the end.
    const std::vector<std::optional<QRectF>> before = std::move(m_frames);
    const std::vector<std::uint64_t> idsBefore = std::move(m_ids);
    // With 10 blocks before and 12 now the shift is 2, so block 7 is looked up as the former block
    // 5.
    const std::ptrdiff_t shift = std::ptrdiff_t(blocks.size()) - std::ptrdiff_t(idsBefore.size());
    const int changedTo = m_changed ? m_changed->to : std::numeric_limits<int>::max();
    m_frames.assign(before.begin(), before.begin() + std::ptrdiff_t(first));
    m_ids.assign(idsBefore.begin(), idsBefore.begin() + std::ptrdiff_t(first));
    m_frames.reserve(blocks.size());
    m_ids.reserve(blocks.size());
    const auto sameBlockBefore = [&](std::size_t index) -> std::optional<std::size_t> {
        const std::ptrdiff_t earlier = std::ptrdiff_t(index) - shift;
        if (earlier < std::ptrdiff_t(first) || earlier >= std::ptrdiff_t(idsBefore.size()) ||
            idsBefore[std::size_t(earlier)] != blocks[index].block.id) {
            return std::nullopt;
        }
        return std::size_t(earlier);
    };
    bool restAsBefore = false;
    for (std::size_t index = first; index < blocks.size(); ++index) {
        // Once a block is found in place, those after it need only their id to match.
        const std::optional<std::size_t> earlier =
            restAsBefore || blocks[index].position - 1 > changedTo ? sameBlockBefore(index)
                                                                   : std::nullopt;
        if (restAsBefore && earlier) {
            m_frames.push_back(before[*earlier]);
        } else {
            // An id that does not line up ends the copying, and measuring goes on until another
            // block stands in place.
            restAsBefore = false;
            m_frames.push_back(measure(index));
            // An unchanged block past the change standing where it stood.
            restAsBefore = earlier && m_frames.back() && before[*earlier] == m_frames.back();
        }
        m_ids.push_back(blocks[index].block.id);
    }
    m_changed.reset();
    m_measured = true;
    m_textWidth = document.textWidth();
    m_pageSize = document.pageSize();
}

} // namespace quillet::app
