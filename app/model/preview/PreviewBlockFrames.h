// Where each shown block of a builder's document lies down the column, as
// the text layout has it: a table's grids from the first one's top to the
// last one's bottom, any other block's first QTextBlock.
//
// Asking the layout costs a look-up per block, and a key in a long note
// would pay it for every block of the loaded part. The frames are kept, and
// after a change to the document only the blocks from the change on are
// measured again, up to the first block past it whose frame stands where it
// stood: the layout is a flow down the column, so the blocks after that one
// stand where they stood too. A change of the text width measures them all.
#pragma once

#include <QMetaObject>
#include <QRectF>
#include <QSizeF>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillet::app {

class PreviewDocumentBuilder;

class PreviewBlockFrames {
public:
    explicit PreviewBlockFrames(const PreviewDocumentBuilder& builder);
    ~PreviewBlockFrames();
    PreviewBlockFrames(const PreviewBlockFrames&) = delete;
    PreviewBlockFrames& operator=(const PreviewBlockFrames&) = delete;

    // The frame of each of the builder's blocks, by index; none for front
    // matter, which is not shown.
    const std::vector<std::optional<QRectF>>& frames();
    // The frame of one block, measured now.
    std::optional<QRectF> measure(std::size_t index) const;

private:
    void noteChange(int from, int removed, int added);
    void measureFrom(std::size_t first);

    const PreviewDocumentBuilder& m_builder;
    QMetaObject::Connection m_changes;
    std::vector<std::optional<QRectF>> m_frames;
    // The blocks the frames were measured for, and the width they were
    // laid out at.
    std::vector<std::uint64_t> m_ids;
    double m_textWidth = -1;
    QSizeF m_pageSize;
    bool m_measured = false;
    // What the document changed in since the frames were measured, in its
    // positions of now: [from, to].
    struct Change {
        int from = 0;
        int to = 0;
    };
    std::optional<Change> m_changed;
};

} // namespace quillet::app
