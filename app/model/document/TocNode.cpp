/*
 * Builds the heading tree from the core's items, gives its nodes path-like ids, and flattens it
 * for lookup by caret. Offset moves are kept as an ordered list: applying it runs one offset
 * through the moves in turn, and appending to it merges moves that act as one. The order of the
 * list matters, because a later move is tested against the offset as earlier ones left it.
 */
#include "document/TocNode.h"

#include <limits>
#include <utility>

namespace quillet::app {
namespace {

// Fields are copied one by one so that the children are not copied along; a field added to TocNode
// has to be added here too.
void appendFlattened(const std::vector<TocNode>& nodes, std::vector<TocNode>& out) {
    for (const TocNode& node : nodes) {
        TocNode& flat = out.emplace_back();
        flat.id = node.id;
        flat.title = node.title;
        flat.level = node.level;
        flat.utf16Offset = node.utf16Offset;
        flat.sectionStart = node.sectionStart;
        flat.sectionEnd = node.sectionEnd;
        flat.blockId = node.blockId;
        appendFlattened(node.children, out);
    }
}

std::uint64_t shifted(std::uint64_t value, const std::vector<api::FfiTocShift>& shifts) {
    // Value 10 with the shifts (5, +3) and (12, -2) becomes 13, which the second shift now
    // reaches, and ends as 11.
    for (const api::FfiTocShift& shift : shifts) {
        if (value < shift.position) {
            continue;
        }
        if (shift.delta < 0) {
            // Negating the smallest 64-bit value directly would overflow, so one is added before
            // and after: -3 gives -(-2) + 1 = 3. Moves that would pass zero or the largest value
            // stop there.
            const std::uint64_t down = std::uint64_t(-(shift.delta + 1)) + 1;
            value = value < down ? 0 : value - down;
        } else {
            const auto up = std::uint64_t(shift.delta);
            value = value > std::numeric_limits<std::uint64_t>::max() - up
                        ? std::numeric_limits<std::uint64_t>::max()
                        : value + up;
        }
    }
    return value;
}

} // namespace

std::uint64_t TocNode::shiftedOffset(std::uint64_t value,
                                     const std::vector<api::FfiTocShift>& shifts) {
    return shifted(value, shifts);
}

void TocNode::appendShifts(std::vector<api::FfiTocShift>& pending,
                           const std::vector<api::FfiTocShift>& shifts) {
    for (const api::FfiTocShift& shift : shifts) {
        if (shift.delta == 0) {
            continue;
        }
        // After a move forward by d from p, every offset from p on lies at
        // p + d or later and every other one before p: a shift from a
        // position in [p, p + d] moves the same offsets, so the two add up.
        if (!pending.empty()) {
            api::FfiTocShift& last = pending.back();
            // Typing one unit at 10 and another at 11 turns (10, +1) and (11, +1) into (10, +2).
            // Deleting both again brings the delta to 0 and drops the entry. The limit is tested
            // for forward moves only, since a positive and a negative delta cannot overflow.
            if (last.delta > 0 && shift.position >= last.position &&
                shift.position - last.position <= std::uint64_t(last.delta) &&
                ((shift.delta > 0 &&
                  last.delta <= std::numeric_limits<std::int64_t>::max() - shift.delta) ||
                 shift.delta < 0)) {
                last.delta += shift.delta;
                if (last.delta == 0) {
                    pending.pop_back();
                }
                continue;
            }
        }
        pending.push_back(shift);
    }
}

QString foldedForMatching(const QString& text) {
    // Decomposing comes first because a composed "É" is a single letter; split into "E" and its
    // accent, it loses the accent below and folds to "e".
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

std::vector<TocNode> TocNode::buildTree(const std::vector<api::FfiTocItem>& items,
                                        const QString& parentID) {
    std::vector<TocNode> nodes;
    nodes.reserve(items.size());
    for (std::size_t position = 0; position < items.size(); ++position) {
        const api::FfiTocItem& item = items[position];
        TocNode node;
        // A child of "/0#0" at offset 12 gets "/0#0/12#0". The position keeps siblings with equal
        // offsets apart.
        node.id =
            parentID + u'/' + QString::number(item.utf16Offset) + u'#' + QString::number(position);
        node.title = QString::fromStdString(item.text);
        node.level = item.level;
        node.utf16Offset = item.utf16Offset;
        node.sectionStart = item.sectionStart;
        node.sectionEnd = item.sectionEnd;
        node.blockId = item.blockId;
        // Needs node.id to be set already, as the children's ids begin with it.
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
        // The whole list is scanned without an early stop, so nodes out of offset order are
        // handled too.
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
