// Outline items for tests: a heading whose section is the five units after
// it and whose block id is its offset plus 1000, and items moved as the core
// moves its outline.
#pragma once

#include "api/types.h"
#include "document/TocNode.h"

#include <string>
#include <vector>

namespace quillet::app {

inline api::FfiTocItem tocHeading(std::string text, std::uint8_t level, std::uint64_t offset,
                                  std::vector<api::FfiTocItem> children = {}) {
    return api::FfiTocItem{.level = level,
                           .text = std::move(text),
                           .utf16Offset = offset,
                           .sectionStart = offset,
                           .sectionEnd = offset + 5,
                           .blockId = offset + 1000,
                           .children = std::move(children)};
}

// Every offset of the items moved by the shifts in turn.
inline void shiftTocItems(std::vector<api::FfiTocItem>& items,
                          const std::vector<api::FfiTocShift>& shifts) {
    for (api::FfiTocItem& item : items) {
        item.utf16Offset = TocNode::shiftedOffset(item.utf16Offset, shifts);
        item.sectionStart = TocNode::shiftedOffset(item.sectionStart, shifts);
        item.sectionEnd = TocNode::shiftedOffset(item.sectionEnd, shifts);
        shiftTocItems(item.children, shifts);
    }
}

} // namespace quillet::app
