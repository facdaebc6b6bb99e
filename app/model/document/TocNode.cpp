#include "document/TocNode.h"

namespace quillet::app {
namespace {

void appendFlattened(const std::vector<TocNode>& nodes, std::vector<TocNode>& out) {
    for (const TocNode& node : nodes) {
        out.push_back(node);
        appendFlattened(node.children, out);
    }
}

void filterInto(const std::vector<TocNode>& nodes, const QString& foldedQuery,
                std::vector<TocNode>& out) {
    for (const TocNode& node : nodes) {
        if (foldedForMatching(node.title).contains(foldedQuery)) {
            out.push_back(node);
            continue;
        }
        std::vector<TocNode> children;
        filterInto(node.children, foldedQuery, children);
        if (!children.empty()) {
            TocNode kept = node;
            kept.children = std::move(children);
            out.push_back(std::move(kept));
        }
    }
}

struct BestPath {
    std::optional<std::uint64_t> offset;
    QStringList titles;
};

void findPath(const std::vector<TocNode>& nodes, std::uint64_t cursor, QStringList& path,
              BestPath& best) {
    for (const TocNode& node : nodes) {
        path.append(node.title);
        if (node.utf16Offset <= cursor && (!best.offset || node.utf16Offset >= *best.offset)) {
            best.offset = node.utf16Offset;
            best.titles = path;
        }
        findPath(node.children, cursor, path, best);
        path.removeLast();
    }
}

} // namespace

QString foldedForMatching(const QString& text) {
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar character : decomposed) {
        if (character.category() != QChar::Mark_NonSpacing) {
            folded.append(character);
        }
    }
    return folded.toCaseFolded();
}

std::vector<TocNode> TocNode::filter(const std::vector<TocNode>& nodes, const QString& query) {
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) {
        return nodes;
    }
    std::vector<TocNode> out;
    filterInto(nodes, foldedForMatching(trimmed), out);
    return out;
}

QStringList TocNode::ancestorTitles(const std::vector<TocNode>& tree, std::uint64_t cursor) {
    QStringList path;
    BestPath best;
    findPath(tree, cursor, path, best);
    return best.titles;
}

std::vector<TocNode> TocNode::buildTree(const std::vector<api::FfiTocItem>& items,
                                        const QString& parentID) {
    std::vector<TocNode> nodes;
    nodes.reserve(items.size());
    for (std::size_t position = 0; position < items.size(); ++position) {
        const api::FfiTocItem& item = items[position];
        TocNode node;
        node.id =
            parentID + u'/' + QString::number(item.utf16Offset) + u'#' + QString::number(position);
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
