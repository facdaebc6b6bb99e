// The one copy of an outline tree that the sidebar's state and the outline's
// rows share, with the moves typing made that are not yet applied to it.
// Readers apply the moves to each offset or id they read; settle() applies
// them to the tree in place. Only the sidebar model adds moves and settles:
// everything that reads the tree then sees the same outline.
#pragma once

#include "document/TocNode.h"

#include <QString>
#include <cstddef>
#include <memory>
#include <vector>

namespace quillet::app {

class TocOutline {
public:
    TocOutline() = default;
    explicit TocOutline(std::vector<TocNode> nodes);

    // The tree as built or last settled: its shape never changes, so
    // pointers into it stay valid while the outline lives.
    const std::vector<TocNode>& nodes() const { return m_nodes; }
    // Headings at every depth.
    std::size_t headingCount() const { return m_headings; }
    const TocShifts& pending() const { return m_pending; }

    void appendShifts(const TocShifts& shifts) { TocNode::appendShifts(m_pending, shifts); }
    // Applies the pending moves to the tree; each node whose id changed is
    // handed to renamed (see TocNode::shiftNodes).
    void settle(const TocNode::Renamed& renamed = {});

    // A node of the tree as the pending moves leave it: its id, and the
    // heading without its children (what a gesture on its row hands on).
    QString movedID(const TocNode& node) const;
    TocNode moved(const TocNode& node) const;

private:
    std::vector<TocNode> m_nodes;
    std::size_t m_headings = 0;
    TocShifts m_pending;
};

using SharedTocOutline = std::shared_ptr<TocOutline>;

} // namespace quillet::app
