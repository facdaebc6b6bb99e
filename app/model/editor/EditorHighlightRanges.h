// The ranges the editor's highlighting works on, computed from plain values:
// the window of text coloured around what the view shows, the text dimmed
// outside the caret's section in focus mode, the bodies of folded sections,
// and the signature whose change asks for a repaint. All offsets are the
// core's UTF-16 offsets.
#pragma once

#include "document/TocNode.h"
#include "support/Utf16Range.h"

#include <QSet>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quillet::app {

// UTF-16 units coloured beyond each edge of the visible text.
inline constexpr std::uint64_t highlightOverscan = 2000;

// The visible text runs from a to b (in either order); the window reaches
// `overscan` beyond each end, clamped to [0, length]. None when empty.
std::optional<Utf16Range> highlightWindow(std::uint64_t a, std::uint64_t b, std::uint64_t length,
                                          std::uint64_t overscan = highlightOverscan);

// Everything outside the section holding the caret; nothing when no heading
// lies at or before the caret. `flattened` is the outline in document order.
std::vector<Utf16Range> focusDimRanges(const std::vector<TocNode>& flattened, std::uint64_t cursor,
                                       std::uint64_t length);

// The position just after the first line break at or after `from` and
// before `limit`, or none.
using LineBreakAfter =
    std::function<std::optional<std::uint64_t>(std::uint64_t from, std::uint64_t limit)>;

// Whether the character ends a line: LF, VT, FF, CR, NEL, LS, PS.
bool isLineBreak(QChar c);

// lineBreakAfter over a whole text.
std::optional<std::uint64_t> lineBreakAfter(QStringView text, std::uint64_t from,
                                            std::uint64_t limit);

// For each folded heading (by block id), the rest of its section after the
// heading's own line. A heading without a line break inside its section, or
// one that lies beyond the text (an outline older than the text), folds
// nothing. `headings`, when given, gets the block id of each range's heading.
std::vector<Utf16Range> foldRanges(const std::vector<TocNode>& flattened,
                                   const QSet<std::uint64_t>& foldedHeadings, std::uint64_t length,
                                   const LineBreakAfter& breakAfter,
                                   std::vector<std::uint64_t>* headings = nullptr);

// What a highlighting pass reads besides the text: focus mode, the folded
// headings (as the count of their changes), the caret offset and the outline
// generation. Only equality matters, and it costs no pass over the folds. The
// caret counts in focus mode only (its section is not dimmed), the outline
// only in focus mode or with a section folded: without either, typing (which
// moves both) leaves the signature as it was.
struct FoldSignature {
    bool focusModeEnabled = false;
    int foldedChanges = 0;
    std::optional<std::uint64_t> cursorOffset;
    std::optional<int> tocGeneration;
    bool operator==(const FoldSignature&) const = default;
};
FoldSignature foldSignature(bool focusModeEnabled, bool anyFolded, int foldedChanges,
                            std::uint64_t cursorOffset, int tocGeneration);

} // namespace quillet::app
