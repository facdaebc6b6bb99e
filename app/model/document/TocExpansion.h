// Which headings of an outline show their children: those the user chose, by
// id, or, without a choice, every heading with children up to a level (kept
// as the level: no id per heading, and typing that moves the headings
// changes nothing).
#pragma once

#include "document/TocOutline.h"

#include <QSet>
#include <QString>
#include <optional>
#include <utility>

namespace quillet::app {

class TocExpansion {
public:
    // The headings with these ids; a set of ids converts to it.
    TocExpansion(QSet<QString> ids = {}) : m_ids(std::move(ids)) {}
    // Every heading with children whose level is at most `level`.
    static TocExpansion upToLevel(int level) {
        TocExpansion expansion;
        expansion.m_level = level;
        return expansion;
    }

    bool expands(const TocOutline& outline, TocOutline::Index heading) const {
        if (m_level) {
            return !outline.children(heading).empty() && outline.level(heading) <= *m_level;
        }
        return m_ids.contains(outline.id(heading));
    }
    // The same for a node of the outline's tree.
    bool expands(const TocNode& node) const {
        if (m_level) {
            return !node.children.empty() && node.level <= *m_level;
        }
        return m_ids.contains(node.id);
    }

    bool operator==(const TocExpansion&) const = default;

private:
    QSet<QString> m_ids;
    std::optional<int> m_level;
};

} // namespace quillet::app
