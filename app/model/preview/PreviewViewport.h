// The geometry one preview view knows of its blocks: where each block lies in
// the rendered column (document frames), where the blocks on screen lie in
// the visible area (frames), the visible height, and the ids of the blocks
// on screen. Also the id of the last jump performed.
//
// Only visibleIDs is observed; it signals only when the set really changes.
#pragma once

#include <QHash>
#include <QObject>
#include <QRectF>
#include <QSet>
#include <QUuid>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quillet::app {

class PreviewViewport : public QObject {
    Q_OBJECT
public:
    // A change of the visible height up to this much is ignored.
    static constexpr double containerHeightTolerance = 0.5;

    explicit PreviewViewport(QObject* parent = nullptr) : QObject(parent) {}

    // Frames of the blocks on screen, in the visible area's coordinates.
    const QHash<std::uint64_t, QRectF>& frames() const { return m_frames; }
    // The last frame of positive height of each block, in the column's
    // coordinates.
    const QHash<std::uint64_t, QRectF>& docFrames() const { return m_docFrames; }
    double containerHeight() const { return m_containerHeight; }
    const QSet<std::uint64_t>& visibleIDs() const { return m_visibleIDs; }

    // Stores a block's frames; true when this is the block's first document
    // frame of positive height.
    bool record(std::uint64_t id, const QRectF& frame, const QRectF& docFrame);
    // The block left the screen: forgets its visible frame (not its
    // document frame).
    void removeFrame(std::uint64_t id);
    void setContainerHeight(double height);
    // The ids whose frame reaches strictly into 0..containerHeight; nothing
    // while the height is 0.
    void updateVisibleIDs();
    // Forgets every block not in `ids`.
    void pruneFrames(const QSet<std::uint64_t>& ids);

    // A laid-out column: each block's document frame, in column order, seen
    // from scrollY with a visible height of `height`. Every block's document
    // frame is kept (the column is laid out whole); blocks within one screen
    // of the visible area count as shown, as in a lazy list, and the others
    // leave the screen. Returns the ids measured for the first time.
    std::vector<std::uint64_t> place(const std::vector<std::pair<std::uint64_t, QRectF>>& docFrames,
                                     double scrollY, double height);

    // The last outline jump performed.
    std::optional<QUuid> lastJumpID;

signals:
    void visibleIDsChanged();

private:
    // Stores the frames; answers (first document frame, visible frame moved).
    std::pair<bool, bool> store(std::uint64_t id, const QRectF& frame, const QRectF& docFrame);

    QHash<std::uint64_t, QRectF> m_frames;
    QHash<std::uint64_t, QRectF> m_docFrames;
    double m_containerHeight = 0;
    QSet<std::uint64_t> m_visibleIDs;
};

} // namespace quillet::app
