/*
 * Turns caret, outline and visible-text offsets into half-open ranges for EditorHighlighting to
 * colour, dim or hide. The functions keep no state, so results depend on the arguments alone, and
 * foldRanges reads the text only through the callback it is given. foldSignature is compared with
 * the previous one to decide whether a pass is due.
 */
#include "editor/EditorHighlightRanges.h"

#include <algorithm>

namespace quillet::app {

std::optional<Utf16Range> highlightWindow(std::uint64_t a, std::uint64_t b, std::uint64_t length,
                                          std::uint64_t overscan) {
    const std::uint64_t low = std::min(a, b);
    const std::uint64_t high = std::max(a, b);
    // Offsets are unsigned, so a plain subtraction near the text's start would wrap. With a =
    // 5000, b = 3000, length 6000 and overscan 2000 the window is 1000 to 6000.
    const std::uint64_t start = low > overscan ? low - overscan : 0;
    const std::uint64_t end = std::min(length, high + overscan);
    if (end <= start) {
        return std::nullopt;
    }
    return Utf16Range{start, end};
}

std::vector<Utf16Range> focusDimRanges(const std::vector<TocNode>& flattened, std::uint64_t cursor,
                                       std::uint64_t length) {
    const std::optional<QString> id = TocNode::currentSectionID(flattened, cursor);
    if (!id) {
        return {};
    }
    const auto node = std::find_if(flattened.begin(), flattened.end(),
                                   [&](const TocNode& candidate) { return candidate.id == *id; });
    std::vector<Utf16Range> ranges;
    // A section at 100 to 250 in a text of 400 gives 0 to 100 and 250 to 400; the tests keep empty
    // ranges out.
    if (node->sectionStart > 0) {
        ranges.push_back({0, node->sectionStart});
    }
    if (node->sectionEnd < length) {
        ranges.push_back({node->sectionEnd, length});
    }
    return ranges;
}

bool isLineBreak(QChar c) {
    switch (c.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

std::optional<std::uint64_t> lineBreakAfter(QStringView text, std::uint64_t from,
                                            std::uint64_t limit) {
    const std::uint64_t stop = std::min<std::uint64_t>(limit, std::uint64_t(text.size()));
    // The limit bounds the break itself, so a break at limit - 1 returns limit. Of a CR LF pair,
    // the CR already counts.
    for (std::uint64_t i = from; i < stop; ++i) {
        if (isLineBreak(text[qsizetype(i)])) {
            return i + 1;
        }
    }
    return std::nullopt;
}

std::vector<Utf16Range> foldRanges(const std::vector<TocNode>& flattened,
                                   const QSet<std::uint64_t>& foldedHeadings, std::uint64_t length,
                                   const LineBreakAfter& breakAfter,
                                   std::vector<std::uint64_t>* headings) {
    std::vector<Utf16Range> ranges;
    if (foldedHeadings.isEmpty()) {
        return ranges;
    }
    for (const TocNode& node : flattened) {
        if (!foldedHeadings.contains(node.blockId) || node.utf16Offset >= length) {
            continue;
        }
        const std::optional<std::uint64_t> bodyStart =
            breakAfter(node.utf16Offset, std::min(length, node.sectionEnd));
        // A break that is the section's last character puts the body's start at sectionEnd,
        // leaving nothing to hide.
        if (bodyStart && *bodyStart < node.sectionEnd) {
            ranges.push_back({*bodyStart, node.sectionEnd});
            // Pushed together with its range, so both lists pair by index.
            if (headings) {
                headings->push_back(node.blockId);
            }
        }
    }
    return ranges;
}

FoldSignature foldSignature(bool focusModeEnabled, bool anyFolded, int foldedChanges,
                            std::uint64_t cursorOffset, int tocGeneration) {
    const bool readsOutline = focusModeEnabled || anyFolded;
    // With folds but no focus mode, a caret move compares equal and a new outline does not.
    return {.focusModeEnabled = focusModeEnabled,
            .foldedChanges = foldedChanges,
            .cursorOffset = focusModeEnabled ? std::optional(cursorOffset) : std::nullopt,
            .tocGeneration = readsOutline ? std::optional(tocGeneration) : std::nullopt};
}

} // namespace quillet::app
