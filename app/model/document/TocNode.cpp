#include "document/TocNode.h"

#include <array>
#include <limits>
#include <utility>

namespace quillet::app {
namespace {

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

std::uint64_t shifted(std::uint64_t value, const std::vector<api::FfiTocShift>& shifts) {
    for (const api::FfiTocShift& shift : shifts) {
        if (value < shift.position) {
            continue;
        }
        if (shift.delta < 0) {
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

// The decimal digits of the offset, on the stack.
struct Digits {
    explicit Digits(std::uint64_t value) {
        for (std::uint64_t rest = value; first == digits.size() || rest != 0; rest /= 10) {
            digits[--first] = char16_t(u'0' + rest % 10);
        }
    }
    QStringView view() const { return {digits.data() + first, qsizetype(digits.size() - first)}; }

    std::array<char16_t, 20> digits{};
    std::size_t first = digits.size();
};

void shiftNodesUnder(std::vector<TocNode>& nodes, const std::vector<api::FfiTocShift>& shifts,
                     const QString* renamedParent, const TocNode::Renamed& onRenamed) {
    QString oldID;
    for (TocNode& node : nodes) {
        const bool isRenamed = TocNode::shiftNode(node, shifts, renamedParent, &oldID);
        if (isRenamed && onRenamed) {
            onRenamed(node, oldID);
        }
        shiftNodesUnder(node.children, shifts, isRenamed ? &node.id : nullptr, onRenamed);
    }
}

} // namespace

std::uint64_t TocNode::shiftedOffset(std::uint64_t value,
                                     const std::vector<api::FfiTocShift>& shifts) {
    return shifted(value, shifts);
}

bool TocNode::shiftNode(TocNode& node, const std::vector<api::FfiTocShift>& shifts,
                        const QString* renamedParent, QString* oldID) {
    const std::uint64_t offset = shifted(node.utf16Offset, shifts);
    node.sectionStart = shifted(node.sectionStart, shifts);
    node.sectionEnd = shifted(node.sectionEnd, shifts);
    const bool isRenamed = renamedParent || offset != node.utf16Offset;
    node.utf16Offset = offset;
    if (!isRenamed) {
        return false;
    }
    // The position among the original siblings stays (a filtered tree keeps
    // the ids of the whole one).
    const QStringView old(node.id);
    const qsizetype mark = old.lastIndexOf(u'#');
    const QStringView parent =
        renamedParent ? QStringView(*renamedParent) : old.left(old.lastIndexOf(u'/', mark));
    // One allocation per id, for the id.
    const Digits number(offset);
    QString id;
    id.reserve(parent.size() + 1 + number.view().size() + old.size() - mark);
    id.append(parent).append(u'/').append(number.view()).append(old.mid(mark));
    QString previous = std::exchange(node.id, std::move(id));
    if (oldID) {
        *oldID = std::move(previous);
    }
    return true;
}

QString TocNode::shiftedID(const QString& id, const std::vector<api::FfiTocShift>& shifts) {
    if (shifts.empty()) {
        return id;
    }
    // "/offset#position" per level: each offset moved, the rest as written.
    QString moved;
    moved.reserve(id.size() + 8);
    const QStringView whole(id);
    qsizetype at = 0;
    while (at < whole.size()) {
        const qsizetype slash = whole.indexOf(u'/', at);
        if (slash < 0) {
            moved.append(whole.mid(at));
            break;
        }
        moved.append(whole.mid(at, slash + 1 - at));
        const qsizetype mark = whole.indexOf(u'#', slash + 1);
        const qsizetype end = mark < 0 ? whole.size() : mark;
        bool ok = false;
        const qulonglong offset = whole.mid(slash + 1, end - slash - 1).toULongLong(&ok);
        if (ok) {
            moved.append(Digits(shifted(offset, shifts)).view());
        } else {
            moved.append(whole.mid(slash + 1, end - slash - 1));
        }
        at = end;
        const qsizetype next = whole.indexOf(u'/', at);
        moved.append(whole.mid(at, next < 0 ? whole.size() - at : next - at));
        at = next < 0 ? whole.size() : next;
    }
    return moved;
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

bool TocNode::keepsOrder(const std::vector<std::uint64_t>& ascending,
                         const std::function<std::uint64_t(std::uint64_t)>& read,
                         const api::FfiTocShift& shift) {
    if (shift.delta >= 0 || ascending.empty()) {
        return true;
    }
    // The first offset the shift moves, and the one before it, which stays.
    std::size_t low = 0;
    std::size_t high = ascending.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (read(ascending[middle]) < shift.position) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low == 0 || low == ascending.size()) {
        return true;
    }
    return read(ascending[low - 1]) <= shifted(read(ascending[low]), {shift});
}

void TocNode::shiftItems(std::vector<api::FfiTocItem>& items,
                         const std::vector<api::FfiTocShift>& shifts) {
    for (api::FfiTocItem& item : items) {
        item.utf16Offset = shifted(item.utf16Offset, shifts);
        item.sectionStart = shifted(item.sectionStart, shifts);
        item.sectionEnd = shifted(item.sectionEnd, shifts);
        shiftItems(item.children, shifts);
    }
}

void TocNode::shiftNodes(std::vector<TocNode>& nodes, const std::vector<api::FfiTocShift>& shifts,
                         const Renamed& renamed) {
    if (!shifts.empty()) {
        shiftNodesUnder(nodes, shifts, nullptr, renamed);
    }
}

bool TocNode::namesItem(const std::vector<api::FfiTocItem>& items, QStringView id,
                        const std::vector<api::FfiTocShift>& pending) {
    // "/offset#position" per level, from the top.
    const std::vector<api::FfiTocItem>* siblings = &items;
    bool named = false;
    for (const QStringView step : id.split(u'/', Qt::SkipEmptyParts)) {
        const qsizetype mark = step.lastIndexOf(u'#');
        bool ok = false;
        const qulonglong position = mark < 0 ? 0 : step.mid(mark + 1).toULongLong(&ok);
        // Compared as written, as the ids are made.
        if (!ok || position >= siblings->size() ||
            step.mid(mark + 1) != QString::number(position) ||
            step.left(mark) !=
                QString::number(shifted((*siblings)[position].utf16Offset, pending))) {
            return false;
        }
        siblings = &(*siblings)[position].children;
        named = true;
    }
    return named;
}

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
