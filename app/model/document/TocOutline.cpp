/*
 * Stores the outline as flat arrays in document order, with titles packed into one UTF-8 string
 * and children reached through an index table. Offset moves wait in a pending list that readers
 * apply as they read; settling writes them into the entries, which the edits, filtering and
 * comparison do before they use stored offsets. Retitling and splicing patch the arrays in place,
 * and each has a check to call beforehand. Whether offsets ascend is tracked, because caret lookup
 * uses a binary search only then.
 */
#include "document/TocOutline.h"

#include <algorithm>
#include <array>

namespace quillet::app {
namespace {

// The decimal digits of a number, on the stack.
struct Digits {
    explicit Digits(std::uint64_t value) {
        // The first condition lets the loop run once for 0, which gives "0". Twenty places are
        // enough for the largest 64-bit value.
        for (std::uint64_t rest = value; first == digits.size() || rest != 0; rest /= 10) {
            digits[--first] = char16_t(u'0' + rest % 10);
        }
    }
    // The view points into this object, so it must be used while the object lives; appendID uses
    // it within the same expression.
    QStringView view() const { return {digits.data() + first, qsizetype(digits.size() - first)}; }

    std::array<char16_t, 20> digits{};
    std::size_t first = digits.size();
};

std::size_t itemCount(const std::vector<api::FfiTocItem>& items) {
    std::size_t count = items.size();
    for (const api::FfiTocItem& item : items) {
        count += itemCount(item.children);
    }
    return count;
}

std::size_t textSize(const std::vector<api::FfiTocItem>& items) {
    std::size_t size = 0;
    for (const api::FfiTocItem& item : items) {
        size += item.text.size() + textSize(item.children);
    }
    return size;
}

} // namespace

TocOutline::TocOutline(const std::vector<api::FfiTocItem>& items) {
    const std::size_t count = itemCount(items);
    m_entries.reserve(count);
    m_levels.reserve(count);
    m_titles.reserve(textSize(items));
    std::vector<std::uint64_t> ends;
    ends.reserve(count);
    // The order of these steps counts: section ends are checked against those derived from the
    // child table and m_end, so both must be ready before keepSectionEnds.
    add(items, top, ends);
    linkChildren();
    m_end = items.empty() ? 0 : items.back().sectionEnd;
    m_endKnown = !items.empty();
    keepSectionEnds(std::move(ends));
    m_sorted = std::ranges::is_sorted(m_entries, {}, &Entry::utf16Offset);
}

void TocOutline::add(const std::vector<api::FfiTocItem>& items, Index parent,
                     std::vector<std::uint64_t>& ends) {
    for (std::size_t position = 0; position < items.size(); ++position) {
        const api::FfiTocItem& item = items[position];
        // Taken before the entry is added and its children visited, so a parent has a lower index
        // than its descendants. linkChildren, filtered and childCount build on this order.
        const auto index = Index(m_entries.size());
        m_titles += item.text;
        m_entries.push_back({.utf16Offset = item.utf16Offset,
                             .blockId = item.blockId,
                             .titleEnd = std::uint32_t(m_titles.size()),
                             .parent = parent,
                             .position = std::uint32_t(position)});
        m_levels.push_back(item.level);
        ends.push_back(item.sectionEnd);
        add(item.children, index, ends);
    }
}

// Fills the child table in two passes, counting first and placing second, with the top headings in
// front. Parents top, 0, 0, top, 3 give two top headings, child starts 2, 4, 4, 4, 5 and the table
// 0, 3, 1, 2, 4.
void TocOutline::linkChildren() {
    std::vector<std::uint32_t> counts(m_entries.size(), 0);
    m_topCount = 0;
    for (const Entry& entry : m_entries) {
        if (entry.parent == top) {
            ++m_topCount;
        } else {
            ++counts[entry.parent];
        }
    }
    auto start = std::uint32_t(m_topCount);
    for (std::size_t at = 0; at < m_entries.size(); ++at) {
        m_entries[at].childStart = start;
        start += counts[at];
    }
    // Siblings come in document order: each takes its parent's next slot.
    std::ranges::fill(counts, 0);
    // The counts are reused as the number of slots already filled per parent.
    std::uint32_t topFilled = 0;
    m_children.assign(m_entries.size(), 0);
    for (std::size_t at = 0; at < m_entries.size(); ++at) {
        const Index parent = m_entries[at].parent;
        const std::uint32_t slot =
            parent == top ? topFilled++ : m_entries[parent].childStart + counts[parent]++;
        m_children[slot] = Index(at);
    }
}

// No count is stored: a heading's children end where the next entry's begin. A heading without
// children shares its start with the next entry and gets 0.
std::uint32_t TocOutline::childCount(Index heading) const {
    const std::size_t next = std::size_t(heading) + 1;
    const std::size_t end =
        next < m_entries.size() ? m_entries[next].childStart : m_children.size();
    return std::uint32_t(end - m_entries[heading].childStart);
}

std::span<const TocOutline::Index> TocOutline::children(Index parent) const {
    if (parent == top) {
        return {m_children.data(), m_topCount};
    }
    return {m_children.data() + m_entries[parent].childStart, childCount(parent)};
}

int TocOutline::row(Index heading) const {
    const Entry& entry = m_entries[heading];
    // In a filtered outline with siblings at positions 0, 2 and 5, the heading at position 2 is
    // not in slot 2, so the search runs and finds row 1.
    const std::span<const Index> siblings = children(entry.parent);
    // The whole outline's rows are the positions; a filtered one skips some.
    if (entry.position < siblings.size() && siblings[entry.position] == heading) {
        return int(entry.position);
    }
    return int(std::ranges::lower_bound(siblings, entry.position, {},
                                        [this](Index at) { return m_entries[at].position; }) -
               siblings.begin());
}

// Gives the end as stored, without the pending moves; heading applies them to the result. Without
// kept ends, a section runs to the next sibling's start, or to that of the nearest ancestor with a
// next sibling, or to the end of the last top section.
std::uint64_t TocOutline::sectionEnd(Index heading) const {
    if (!m_sectionEnds.empty()) {
        return m_sectionEnds[heading];
    }
    // The whole outline: rows are positions.
    for (Index at = heading;;) {
        const Entry& entry = m_entries[at];
        const std::span<const Index> siblings = children(entry.parent);
        if (entry.position + 1 < siblings.size()) {
            return m_entries[siblings[entry.position + 1]].utf16Offset;
        }
        if (entry.parent == top) {
            return m_end;
        }
        at = entry.parent;
    }
}

// Keeps the list only if some end differs from the derived one. During the comparison
// m_sectionEnds must still be empty, or sectionEnd would read it instead of deriving.
void TocOutline::keepSectionEnds(std::vector<std::uint64_t> ends) {
    for (std::size_t at = 0; at < ends.size(); ++at) {
        if (sectionEnd(Index(at)) != ends[at]) {
            m_sectionEnds = std::move(ends);
            return;
        }
    }
}

std::string_view TocOutline::titleText(Index heading) const {
    // Only ends are stored: a title starts where the one before it ends, in bytes of UTF-8.
    const std::uint32_t start = heading == 0 ? 0 : m_entries[heading - 1].titleEnd;
    return std::string_view(m_titles).substr(start, m_entries[heading].titleEnd - start);
}

QString TocOutline::title(Index heading) const {
    const std::string_view text = titleText(heading);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::uint64_t TocOutline::moved(std::uint64_t offset) const {
    return m_pending.empty() ? offset : TocNode::shiftedOffset(offset, m_pending);
}

std::uint64_t TocOutline::offset(Index heading) const {
    return moved(m_entries[heading].utf16Offset);
}

void TocOutline::appendID(Index heading, QString& id) const {
    const Entry& entry = m_entries[heading];
    // Ancestors write their steps first, so the id reads from the top down. The offsets are the
    // moved ones, so an id changes when its heading or an ancestor moves.
    if (entry.parent != top) {
        appendID(entry.parent, id);
    }
    id.append(u'/')
        .append(Digits(moved(entry.utf16Offset)).view())
        .append(u'#')
        .append(Digits(entry.position).view());
}

QString TocOutline::id(Index heading) const {
    QString id;
    id.reserve(24);
    appendID(heading, id);
    return id;
}

TocNode TocOutline::heading(Index heading) const {
    const Entry& entry = m_entries[heading];
    // Entries hold no separate section start, so the heading's own offset serves as both.
    return TocNode{.id = id(heading),
                   .title = title(heading),
                   .level = m_levels[heading],
                   .utf16Offset = moved(entry.utf16Offset),
                   .sectionStart = moved(entry.utf16Offset),
                   .sectionEnd = moved(sectionEnd(heading)),
                   .blockId = entry.blockId,
                   .children = {}};
}

std::optional<TocOutline::Index> TocOutline::find(QStringView id) const {
    // "/offset#position" per level, from the top.
    Index found = top;
    for (const QStringView step : id.split(u'/', Qt::SkipEmptyParts)) {
        const qsizetype mark = step.lastIndexOf(u'#');
        bool ok = false;
        // Only the position leads the way down. The offset part is not parsed, but compared as
        // text at the end.
        const qulonglong position = mark < 0 ? 0 : step.mid(mark + 1).toULongLong(&ok);
        if (!ok) {
            return std::nullopt;
        }
        // Positions ascend along the rows (a filtered outline skips some).
        const std::span<const Index> rows = children(found);
        const auto at = std::ranges::lower_bound(
            rows, position, {}, [this](Index row) { return m_entries[row].position; });
        if (at == rows.end() || m_entries[*at].position != position) {
            return std::nullopt;
        }
        found = *at;
    }
    // Compared as written, as the ids are made.
    if (found == top || this->id(found) != id) {
        // Rebuilding the id rejects one made before a heading moved, and spellings such as leading
        // zeros that parse to the same position.
        return std::nullopt;
    }
    return found;
}

// Returns the last heading at or before the caret. With offsets 0, 10, 10 and 30, a caret at 12
// gives index 2, the later of the equal ones, on both paths.
std::optional<TocOutline::Index> TocOutline::at(std::uint64_t cursor) const {
    if (m_sorted) {
        // Moves that keep the order (see appendShifts) keep it ascending.
        std::size_t low = 0;
        std::size_t high = m_entries.size();
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            // Offsets are moved as they are read, so the search costs a few passes over the
            // pending list and needs no settling.
            if (moved(m_entries[middle].utf16Offset) <= cursor) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        return low == 0 ? std::nullopt : std::optional<Index>(Index(low - 1));
    }
    // Headings out of document order: the plain scan keeps the same choice.
    std::optional<Index> best;
    std::uint64_t bestOffset = 0;
    for (std::size_t at = 0; at < m_entries.size(); ++at) {
        const std::uint64_t offset = moved(m_entries[at].utf16Offset);
        if (offset <= cursor && (!best || offset >= bestOffset)) {
            best = Index(at);
            bestOffset = offset;
        }
    }
    return best;
}

QStringList TocOutline::path(Index heading) const {
    QStringList titles;
    for (Index at = heading; at != top; at = m_entries[at].parent) {
        // Prepending while climbing puts the outermost heading first and this one last.
        titles.prepend(title(at));
    }
    return titles;
}

// Tells whether the offsets still ascend after this shift, given the moves already pending. A
// forward shift moves a whole tail away from the rest, so only a shift back can break the order.
bool TocOutline::keepsOrder(const api::FfiTocShift& shift) const {
    if (!m_sorted) {
        return false;
    }
    if (shift.delta >= 0 || m_entries.empty()) {
        return true;
    }
    // The first offset the shift moves, and the one before it, which stays.
    std::size_t low = 0;
    std::size_t high = m_entries.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (moved(m_entries[middle].utf16Offset) < shift.position) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low == 0 || low == m_entries.size()) {
        return true;
    }
    // With offsets 10 and 20, a shift of -15 from 20 would put the second at 5, before the first,
    // and gives false. Landing on the same offset is still in order.
    return moved(m_entries[low - 1].utf16Offset) <=
           TocNode::shiftedOffset(moved(m_entries[low].utf16Offset), {shift});
}

void TocOutline::appendShifts(const TocShifts& shifts) {
    bool inOrder = true;
    for (const api::FfiTocShift& shift : shifts) {
        // A shift back that overtakes headings breaks the binary search:
        // applied at once, the order is then known.
        inOrder = inOrder && keepsOrder(shift);
        // Added after the check, which has to see the outline as it was before this shift. Once a
        // shift breaks the order, the later ones are not checked, as the search inside the check
        // needs ordered offsets.
        TocNode::appendShifts(m_pending, {shift});
    }
    if (!inOrder || m_pending.size() > TocNode::pendingShiftLimit) {
        settle();
    }
}

// Writes the pending moves into the stored offsets. It is const because what readers see stays the
// same, yet it changes the entries, so an offset read straight from an entry before the call may
// be out of date after it.
void TocOutline::settle() const {
    if (m_pending.empty()) {
        return;
    }
    // An offset before every shift's position stays where it is: with the
    // offsets in order, only those from the first one a shift reaches move
    // (typing in the last sections of a long outline moves a few).
    auto from = m_entries.begin();
    if (m_sorted) {
        // The smallest position is a bound for the whole list: an offset below it is reached by
        // none of the shifts, since it does not move in between.
        const std::uint64_t lowest =
            std::ranges::min(m_pending, {}, &api::FfiTocShift::position).position;
        from = std::ranges::lower_bound(m_entries, lowest, {}, &Entry::utf16Offset);
    }
    for (auto entry = from; entry != m_entries.end(); ++entry) {
        entry->utf16Offset = TocNode::shiftedOffset(entry->utf16Offset, m_pending);
    }
    // These need not ascend with the entries, so the shortcut above does not apply and the full
    // list is moved.
    for (std::uint64_t& end : m_sectionEnds) {
        end = TocNode::shiftedOffset(end, m_pending);
    }
    m_end = TocNode::shiftedOffset(m_end, m_pending);
    m_pending.clear();
    // The untouched part was in order already, so checking starts at its last entry. When the
    // outline was out of order, everything is checked and it may turn out sorted again.
    m_sorted = std::ranges::is_sorted(from == m_entries.begin() ? from : std::prev(from),
                                      m_entries.end(), {}, &Entry::utf16Offset);
}

// The condition retitle needs: indexes inside the outline and strictly ascending. Indexes 2, 2
// fail because the second would have to be at least 3. An empty list passes.
bool TocOutline::takesTitles(const std::vector<api::FfiTocTitle>& titles) const {
    std::uint64_t next = 0;
    for (const api::FfiTocTitle& title : titles) {
        if (title.index < next || title.index >= m_entries.size()) {
            return false;
        }
        next = title.index + 1;
    }
    return true;
}

void TocOutline::retitle(const std::vector<api::FfiTocTitle>& titles) {
    if (titles.empty()) {
        return;
    }
    // The new offsets are written as they come; moves still pending would be applied to them a
    // second time.
    settle();
    // Each title is replaced where it lies, the last one first so that the
    // others still start where their entries say; the titles after each
    // then end as far on as its length changed.
    for (auto title = titles.rbegin(); title != titles.rend(); ++title) {
        const auto at = Index(title->index);
        const std::uint32_t start = at == 0 ? 0 : m_entries[at - 1].titleEnd;
        // Changes the text alone. The entries keep their old ends until the next loop, which needs
        // them to work out the old lengths.
        m_titles.replace(start, m_entries[at].titleEnd - start, title->text);
    }
    std::int64_t moved = 0;
    auto title = titles.begin();
    for (auto at = Index(titles.front().index); at < m_entries.size(); ++at) {
        Entry& entry = m_entries[at];
        if (title != titles.end() && title->index == at) {
            // The entry before already has its new end, so taking the growth so far off again
            // gives this title's old start.
            const std::uint32_t start = at == 0 ? 0 : m_entries[at - 1].titleEnd - moved;
            // Titles ending at 2, 4 and 5, with the middle one replaced by three bytes, give a
            // growth of 3 - 2 = 1 and the ends 2, 5 and 6.
            moved += std::int64_t(title->text.size()) - (entry.titleEnd - start);
            if (entry.utf16Offset != title->utf16Offset && !m_sectionEnds.empty()) {
                // Kept section ends at the heading end where it starts now.
                std::ranges::replace(m_sectionEnds, entry.utf16Offset, title->utf16Offset);
            }
            entry.utf16Offset = title->utf16Offset;
            ++title;
        }
        entry.titleEnd = std::uint32_t(entry.titleEnd + moved);
    }
    // The offsets stay in order when each new one lies between its
    // neighbours'.
    const auto inOrder = [this](const api::FfiTocTitle& title) {
        // Looking at the neighbours of changed headings is enough, as pairs in which neither
        // changed keep the order they had.
        const std::uint64_t offset = m_entries[title.index].utf16Offset;
        return (title.index == 0 || m_entries[title.index - 1].utf16Offset <= offset) &&
               (title.index + 1 == m_entries.size() ||
                offset <= m_entries[title.index + 1].utf16Offset);
    };
    m_sorted = m_sorted ? std::ranges::all_of(titles, inOrder)
                        : std::ranges::is_sorted(m_entries, {}, &Entry::utf16Offset);
}

// The condition splice needs. Kept section ends rule it out, because a splice brings no ends for
// its headings. The removed count is compared with what remains after first, so that a huge value
// cannot wrap around in a sum.
bool TocOutline::takesSplice(const api::FfiTocSplice& splice) const {
    // An outline read without headings does not know where the text ends.
    return m_endKnown && m_sectionEnds.empty() && splice.first <= m_entries.size() &&
           splice.removed <= m_entries.size() - splice.first;
}

void TocOutline::splice(const api::FfiTocSplice& splice) {
    // The new headings carry offsets that are stored as they are, so earlier moves must be written
    // out before they join.
    settle();
    const auto first = std::size_t(splice.first);
    const auto removed = std::size_t(splice.removed);
    const std::uint32_t start = first == 0 ? 0 : m_entries[first - 1].titleEnd;
    // With nothing removed, the replaced byte range is empty and the new titles are inserted at
    // start. Both bounds have to be read before the entries are erased.
    const std::uint32_t oldEnd = removed == 0 ? start : m_entries[first + removed - 1].titleEnd;
    std::string titles;
    std::vector<Entry> entries;
    std::vector<std::uint8_t> levels;
    entries.reserve(splice.headings.size());
    levels.reserve(splice.headings.size());
    for (const api::FfiTocHeading& heading : splice.headings) {
        titles += heading.text;
        // Parent, position and child start are left at their defaults here, as nestByLevels and
        // linkChildren set them for the whole outline.
        entries.push_back({.utf16Offset = heading.utf16Offset,
                           .blockId = heading.blockId,
                           .titleEnd = std::uint32_t(start + titles.size())});
        levels.push_back(heading.level);
    }
    m_titles.replace(start, oldEnd - start, titles);
    const auto at = std::ptrdiff_t(first);
    const auto gone = std::ptrdiff_t(first + removed);
    m_entries.insert(m_entries.erase(m_entries.begin() + at, m_entries.begin() + gone),
                     entries.begin(), entries.end());
    // Levels lie in an array parallel to the entries, so they get the same erase and insert to
    // keep the indexes matching.
    m_levels.insert(m_levels.erase(m_levels.begin() + at, m_levels.begin() + gone), levels.begin(),
                    levels.end());
    // Removing 10 bytes of titles and adding 7 gives -3, by which the ends of all later titles
    // move.
    const std::int64_t moved = std::int64_t(titles.size()) - std::int64_t(oldEnd - start);
    for (std::size_t after = first + entries.size(); moved != 0 && after < m_entries.size();
         ++after) {
        m_entries[after].titleEnd = std::uint32_t(m_entries[after].titleEnd + moved);
    }
    // A changed level can also give later headings a new parent, so the tree is rebuilt in full,
    // once entries and levels agree again.
    nestByLevels();
    // In order before, the offsets stay so when the new ones fit between
    // their neighbours'.
    const auto from = m_entries.begin() + (first == 0 ? 0 : at - 1);
    // The range takes in one entry on either side: two headings put in at 3 have entries 2 to 5
    // checked.
    const auto to =
        m_entries.begin() + std::ptrdiff_t(std::min(m_entries.size(), first + entries.size() + 1));
    m_sorted = m_sorted && std::ranges::is_sorted(from, to, {}, &Entry::utf16Offset);
}

// Rebuilds parents and positions from the levels alone. Levels 1, 3, 2, 1 give the parents top, 0,
// 0, top and the positions 0, 0, 1, 1: a skipped level does not matter, as the parent is the
// nearest earlier heading of a lower level.
void TocOutline::nestByLevels() {
    // The open headings, each with its next child's position.
    std::vector<std::pair<Index, std::uint32_t>> open;
    std::uint32_t topPosition = 0;
    for (std::size_t at = 0; at < m_entries.size(); ++at) {
        // Headings of the same or a deeper level cannot contain this one and are closed, so the
        // levels on the stack strictly ascend.
        while (!open.empty() && m_levels[open.back().first] >= m_levels[at]) {
            open.pop_back();
        }
        Entry& entry = m_entries[at];
        entry.parent = open.empty() ? top : open.back().first;
        entry.position = open.empty() ? topPosition++ : open.back().second++;
        open.emplace_back(Index(at), 0);
    }
    linkChildren();
}

TocOutline TocOutline::filtered(const QString& query) const {
    // Entries are copied with their stored offsets below, and the result starts without pending
    // moves.
    settle();
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) {
        return *this;
    }
    const QString folded = foldedForMatching(trimmed);
    std::vector<bool> kept(m_entries.size(), false);
    // Marks what stays: a heading that matches, everything beneath it, and the ancestors of a
    // match. Matches travel down as an argument and up as the return value.
    const auto mark = [&](const auto& self, Index heading, bool matchedAbove) -> bool {
        const bool matched = matchedAbove || foldedForMatching(title(heading)).contains(folded);
        bool keep = matched;
        for (const Index child : children(heading)) {
            // The call stands before the "or" on purpose. The other way round, a heading already
            // kept would skip its children and leave them unmarked.
            keep = self(self, child, matched) || keep;
        }
        kept[heading] = keep;
        return keep;
    };
    for (const Index heading : children(top)) {
        mark(mark, heading, false);
    }

    TocOutline out;
    std::vector<Index> renumbered(m_entries.size(), top);
    for (std::size_t at = 0; at < m_entries.size(); ++at) {
        if (!kept[at]) {
            continue;
        }
        // The copy retains its position among the original siblings, so a heading has the same id
        // here as in the whole outline, and find and row search by position.
        Entry entry = m_entries[at];
        // The parent's new index is known by now: it comes earlier in the array and is kept
        // whenever a descendant is.
        entry.parent = entry.parent == top ? top : renumbered[entry.parent];
        out.m_titles.append(titleText(Index(at)));
        entry.titleEnd = std::uint32_t(out.m_titles.size());
        renumbered[at] = Index(out.m_entries.size());
        out.m_entries.push_back(entry);
        out.m_levels.push_back(m_levels[at]);
        // Its siblings here are not all of its siblings: its end is kept.
        out.m_sectionEnds.push_back(sectionEnd(Index(at)));
    }
    out.m_entries.shrink_to_fit();
    out.m_levels.shrink_to_fit();
    out.m_sectionEnds.shrink_to_fit();
    out.m_end = m_end;
    out.linkChildren();
    out.m_sorted = std::ranges::is_sorted(out.m_entries, {}, &Entry::utf16Offset);
    return out;
}

// Compares titles and nesting only. Offsets, levels and block ids may differ, so pending moves
// need not be settled first.
bool TocOutline::sameShape(const TocOutline& other) const {
    if (&other == this) {
        return true;
    }
    if (m_topCount != other.m_topCount || m_entries.size() != other.m_entries.size() ||
        m_titles != other.m_titles) {
        return false;
    }
    // Equal titles end alike; equal child counts start alike.
    return std::ranges::equal(m_entries, other.m_entries, [](const Entry& one, const Entry& two) {
        return one.titleEnd == two.titleEnd && one.childStart == two.childStart;
    });
}

// Gives the headings whose title, level or block id differs, provided both outlines have the same
// tree; otherwise none. An empty list means that at most offsets or section ends differ.
std::optional<std::vector<TocOutline::Index>> TocOutline::retitled(const TocOutline& other) const {
    // Parents in document order fix the tree, and the order of siblings
    // their rows.
    if (m_topCount != other.m_topCount || m_entries.size() != other.m_entries.size() ||
        !std::ranges::equal(m_entries, other.m_entries, [](const Entry& one, const Entry& two) {
            return one.parent == two.parent;
        })) {
        return std::nullopt;
    }
    std::vector<Index> changed;
    for (Index at = 0; at < Index(m_entries.size()); ++at) {
        if (titleText(at) != other.titleText(at) || m_levels[at] != other.m_levels[at] ||
            m_entries[at].blockId != other.m_entries[at].blockId) {
            changed.push_back(at);
        }
    }
    return changed;
}

bool TocOutline::operator==(const TocOutline& other) const {
    // Stored offsets are compared directly, so an outline with moves pending would otherwise
    // differ from an equal one that has them applied.
    settle();
    other.settle();
    if (m_topCount != other.m_topCount || m_entries != other.m_entries ||
        m_levels != other.m_levels || m_titles != other.m_titles) {
        return false;
    }
    // Kept or following from the shape alike.
    for (std::size_t at = 0; at < m_entries.size(); ++at) {
        // One side may keep its ends while the other derives them, so the results are compared
        // rather than the lists.
        if (sectionEnd(Index(at)) != other.sectionEnd(Index(at))) {
            return false;
        }
    }
    return true;
}

// Serves both forms: nested puts descendants into their parent's node, and flat puts them after it
// in the same list with their own children left empty.
void TocOutline::appendNodes(std::span<const Index> headings, std::vector<TocNode>& out,
                             bool nested) const {
    for (const Index at : headings) {
        TocNode node = heading(at);
        if (nested) {
            // The children are filled in before the node is moved into the list, as it must not be
            // used afterwards.
            appendNodes(children(at), node.children, true);
            out.push_back(std::move(node));
        } else {
            out.push_back(std::move(node));
            appendNodes(children(at), out, false);
        }
    }
}

std::vector<TocNode> TocOutline::tree() const {
    std::vector<TocNode> out;
    appendNodes(children(top), out, true);
    return out;
}

std::vector<TocNode> TocOutline::flattened() const {
    std::vector<TocNode> out;
    // The flat form has one node per entry, so this reserves the exact size.
    out.reserve(m_entries.size());
    appendNodes(children(top), out, false);
    return out;
}

} // namespace quillet::app
