/*
 * Copies the core's nested outline items into TocNodes by recursion, passing each node's id down
 * as the prefix for its children. flatten() turns that tree into the pre-order list in which
 * currentSectionID() looks for the caret's heading.
 */
#include "TocNode.h"

namespace quillet::app {
namespace {

void appendFlattened(const std::vector<TocNode>& nodes, std::vector<TocNode>& out) {
    for (const TocNode& node : nodes) {
        out.push_back(node);
        appendFlattened(node.children, out);
    }
}

} // namespace

std::vector<TocNode> TocNode::buildTree(const std::vector<api::FfiTocItem>& items,
                                        const QString& parentID) {
    std::vector<TocNode> nodes;
    nodes.reserve(items.size());
    for (std::size_t position = 0; position < items.size(); ++position) {
        const api::FfiTocItem& item = items[position];
        TocNode node;
        // Under an empty parent id, a first heading at offset 0 gets `/0#0`, and its second child
        // at offset 40 gets `/0#0/40#1`. The position keeps siblings with equal offsets apart.
        node.id = parentID + u'/' + QString::number(item.utf16Offset) + u'#' +
                  QString::number(position);
        node.title = QString::fromStdString(item.text);
        node.level = item.level;
        node.utf16Offset = item.utf16Offset;
        node.sectionStart = item.sectionStart;
        node.sectionEnd = item.sectionEnd;
        node.blockId = item.blockId;
        node.children = buildTree(item.children, node.id);
        nodes.push_back(std::move(node));
    }
    return nodes;
}

std::vector<TocNode> TocNode::flatten(const std::vector<TocNode>& nodes) {
    std::vector<TocNode> out;
    appendFlattened(nodes, out);
    return out;
}

std::optional<QString> TocNode::currentSectionID(const std::vector<TocNode>& flattened,
                                                 std::uint64_t cursor) {
    const TocNode* best = nullptr;
    for (const TocNode& node : flattened) {
        // With offsets 0, 40 and 90 and the cursor at 50, the node at 40 wins. The whole list is
        // scanned, so it need not be sorted.
        if (node.utf16Offset <= cursor && (!best || node.utf16Offset >= best->utf16Offset)) {
            best = &node;
        }
    }
    if (!best) {
        return std::nullopt;
    }
    return best->id;
}

} // namespace quillet::app
