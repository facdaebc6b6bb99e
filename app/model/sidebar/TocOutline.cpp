/*
 * Holds a heading tree beside a queue of shifts: reads translate ids and offsets through the
 * queue, and settling writes it into the nodes.
 */
#include "sidebar/TocOutline.h"

namespace quillet::app {
namespace {

std::size_t countHeadings(const std::vector<TocNode>& nodes) {
    std::size_t count = nodes.size();
    for (const TocNode& node : nodes) {
        count += countHeadings(node.children);
    }
    return count;
}

} // namespace

// The count reads m_nodes, not the moved-from parameter, which relies on m_nodes being declared
// before m_headings.
TocOutline::TocOutline(std::vector<TocNode> nodes)
    : m_nodes(std::move(nodes)), m_headings(countHeadings(m_nodes)) {}

void TocOutline::settle(const TocNode::Renamed& renamed) {
    if (!m_pending.empty()) {
        TocNode::shiftNodes(m_nodes, m_pending, renamed);
        // Emptied once applied, or the next read or settle would shift the nodes a second time.
        m_pending.clear();
    }
}

QString TocOutline::movedID(const TocNode& node) const {
    return TocNode::shiftedID(node.id, m_pending);
}

TocNode TocOutline::moved(const TocNode& node) const {
    TocNode heading{.id = movedID(node),
                    .title = node.title,
                    .level = node.level,
                    .utf16Offset = TocNode::shiftedOffset(node.utf16Offset, m_pending),
                    .sectionStart = TocNode::shiftedOffset(node.sectionStart, m_pending),
                    .sectionEnd = TocNode::shiftedOffset(node.sectionEnd, m_pending),
                    .blockId = node.blockId,
                    .children = {}};
    return heading;
}

} // namespace quillet::app
