// Outline items for tests: a heading whose section is the five units after
// it and whose block id is its offset plus 1000.
#pragma once

#include "api/types.h"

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

} // namespace quillet::app
