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

// The outline the core reads of headings in document order, ending at `end`:
// each nested under the last one before it of a lower level number, its
// section ending at the next of the same or a lower level number.
inline std::vector<api::FfiTocItem> nestTocHeadings(const std::vector<api::FfiTocHeading>& headings,
                                                    std::uint64_t end) {
    std::vector<api::FfiTocItem> top;
    std::vector<api::FfiTocItem> open;
    const auto close = [&](std::uint64_t at) {
        api::FfiTocItem item = std::move(open.back());
        open.pop_back();
        item.sectionEnd = at;
        (open.empty() ? top : open.back().children).push_back(std::move(item));
    };
    for (const api::FfiTocHeading& heading : headings) {
        while (!open.empty() && open.back().level >= heading.level) {
            close(heading.utf16Offset);
        }
        open.push_back({.level = heading.level,
                        .text = heading.text,
                        .utf16Offset = heading.utf16Offset,
                        .sectionStart = heading.utf16Offset,
                        .sectionEnd = end,
                        .blockId = heading.blockId,
                        .children = {}});
    }
    while (!open.empty()) {
        close(end);
    }
    return top;
}

} // namespace quillet::app
