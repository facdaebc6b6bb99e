// A note's outline, the one copy its tab, the sidebar and the outline's rows
// share, with the moves typing made that are not yet applied to it.
//
// The headings are numbered in document order and held in flat arrays: no
// allocation per heading, the titles in one UTF-8 buffer, each heading's
// children a range of one index list, and the ids (see TocNode::id) made
// when asked for. Readers see every value as the pending moves leave it;
// settle() applies them in place, which no reader can tell.
#pragma once

#include "document/TocNode.h"

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::app {

class TocOutline {
public:
    // A heading: its number in document order.
    using Index = std::uint32_t;
    // The parent of the top level.
    static constexpr Index top = std::numeric_limits<Index>::max();

    // Headings that came or went: the `removed` headings from number `first`
    // on gave way to `inserted` others; the headings after them are the
    // same, numbered on.
    struct Splice {
        Index first = 0;
        std::uint32_t removed = 0;
        std::uint32_t inserted = 0;
        // What a heading numbered `before` the splice is numbered now; none
        // when it was removed.
        std::optional<Index> after(Index before) const {
            if (before < first) {
                return before;
            }
            if (before < first + removed) {
                return std::nullopt;
            }
            return Index(before - removed + inserted);
        }
        bool operator==(const Splice&) const = default;
    };

    TocOutline() = default;
    explicit TocOutline(const std::vector<api::FfiTocItem>& items);

    // Headings at every depth.
    std::size_t headingCount() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }

    // The children of the heading (of `top`: the top level), in order.
    std::span<const Index> children(Index parent) const;
    Index parent(Index heading) const { return m_entries[heading].parent; }
    // The heading's row among its parent's children here.
    int row(Index heading) const;

    QString title(Index heading) const;
    std::uint8_t level(Index heading) const { return m_levels[heading]; }
    std::uint64_t blockId(Index heading) const { return m_entries[heading].blockId; }
    std::uint64_t offset(Index heading) const;
    QString id(Index heading) const;
    // The heading without its children.
    TocNode heading(Index heading) const;
    // The heading this id names; none when no heading has it.
    std::optional<Index> find(QStringView id) const;

    // The heading with the largest offset at or before the caret, the later
    // one among equal offsets; none when all lie after it.
    std::optional<Index> at(std::uint64_t cursor) const;
    // The titles from the top level down to the heading.
    QStringList path(Index heading) const;

    const TocShifts& pending() const { return m_pending; }
    // Keeps the moves pending, applying them at once when one would break
    // the document order (the current section is found by binary search)
    // or the list grows long (every read applies it).
    void appendShifts(const TocShifts& shifts);
    // Applies the pending moves in place; changes nothing a reader sees.
    void settle() const;

    // Whether retitle() can take the headings typed into: each a heading of
    // this outline, in document order.
    bool takesTitles(const std::vector<api::FfiTocTitle>& titles) const;
    // The headings typed into (as takesTitles() accepts them) take their
    // texts and offsets, after the pending moves: what the core's outline
    // says they are now. The shape stays; a moved offset moves the ids
    // under it.
    void retitle(const std::vector<api::FfiTocTitle>& titles);
    // Whether splice() can take the headings that came or went: its range
    // lies in this outline, a whole one (not filtered) read with headings.
    bool takesSplice(const api::FfiTocSplice& splice) const;
    // Headings came or went (as takesSplice() accepts them), after the
    // pending moves: the spliced headings take the place of the removed
    // ones, as the core's outline says they are now. The nesting follows
    // from the levels, so the headings after them may take other parents,
    // other numbers and so other ids.
    void splice(const api::FfiTocSplice& splice);

    // The headings whose title holds the query (ignoring case and
    // diacritics, with no locale) with their whole subtrees, and the
    // ancestors leading to them with only those branches; their ids stay
    // those of this outline. A blank query keeps everything.
    TocOutline filtered(const QString& query) const;

    // The same titles in the same shape.
    bool sameShape(const TocOutline& other) const;
    // With the same headings under the same parents as `other` (titles and
    // levels aside), the headings whose title, level or block differ from
    // their counterparts there; none when the trees differ.
    std::optional<std::vector<Index>> retitled(const TocOutline& other) const;
    // The same headings at the same places.
    bool operator==(const TocOutline& other) const;

    // As nodes: the tree, and every heading in document order without its
    // children.
    std::vector<TocNode> tree() const;
    std::vector<TocNode> flattened() const;

private:
    // A heading's section starts at its offset and ends at its next
    // sibling, else where its parent's ends (see sectionEnd). What the next
    // entry tells is not kept: where the title ends and how many children
    // there are.
    struct Entry {
        std::uint64_t utf16Offset = 0;
        std::uint64_t blockId = 0;
        // Its title: m_titles from the previous entry's titleEnd (0 for
        // the first) to its own.
        std::uint32_t titleEnd = 0;
        Index parent = top;
        // Its place among its siblings in the whole outline, which the id
        // names (a filtered outline keeps it).
        std::uint32_t position = 0;
        // Its children: m_children from childStart to the next entry's
        // childStart (to the end for the last).
        std::uint32_t childStart = 0;

        bool operator==(const Entry&) const = default;
    };

    void add(const std::vector<api::FfiTocItem>& items, Index parent,
             std::vector<std::uint64_t>& ends);
    // Sets each entry's parent and position from the levels in document
    // order (a heading's parent is the last one before it of a lower level
    // number), then links the children.
    void nestByLevels();
    // Lays out m_children from the entries' parents, in document order.
    void linkChildren();
    std::string_view titleText(Index heading) const;
    std::uint32_t childCount(Index heading) const;
    // Where the heading's section ends, before the pending moves.
    std::uint64_t sectionEnd(Index heading) const;
    // Keeps `ends` unless every one is where the shape puts it.
    void keepSectionEnds(std::vector<std::uint64_t> ends);
    std::uint64_t moved(std::uint64_t offset) const;
    void appendID(Index heading, QString& id) const;
    bool keepsOrder(const api::FfiTocShift& shift) const;
    void appendNodes(std::span<const Index> headings, std::vector<TocNode>& out, bool nested) const;

    mutable std::vector<Entry> m_entries;
    std::vector<std::uint8_t> m_levels;
    // Where the last top-level section ends: the end of the text, once
    // known (an outline read without headings cannot tell).
    mutable std::uint64_t m_end = 0;
    bool m_endKnown = false;
    // Each heading's section end, kept only when the shape does not give
    // it (a filtered outline's headings lack siblings).
    mutable std::vector<std::uint64_t> m_sectionEnds;
    std::vector<Index> m_children;
    std::size_t m_topCount = 0;
    std::string m_titles;
    mutable TocShifts m_pending;
    // Whether the offsets, as moved, ascend in document order.
    mutable bool m_sorted = true;
};

using SharedTocOutline = std::shared_ptr<const TocOutline>;

} // namespace quillet::app
