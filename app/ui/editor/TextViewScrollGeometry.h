// The editor's scroll geometry over its text view, for scroll
// synchronisation. The plain-text view scrolls by whole lines, so positions
// are counted in line slots (the font's line spacing times the line height):
// a block's top is its first line's number of slots down, and an offset
// inside it lies in proportion to its characters. Only the block measured is
// laid out, and before a publication the text in view. Offsets cross the
// line-break map to the core's UTF-16 units.
#pragma once

#include "editor/EditorScrollSync.h"

class QTextBlock;

namespace quillet::app {

class EditorTextBridge;
class EditorTextView;

class TextViewScrollGeometry final : public EditorScrollGeometry {
public:
    TextViewScrollGeometry(EditorTextView& view, const EditorTextBridge& bridge);

    double offset() const override;
    double viewportHeight() const override;
    // The scroll range and the viewport together, so the end of the range
    // is the end of the content.
    double contentHeight() const override;
    std::uint64_t length() const override;
    std::optional<double> yPosition(std::uint64_t offset) const override;
    std::uint64_t characterOffset(double y) const override;
    // A source line is a block of the text document.
    std::optional<SourceLine> sourceLineAt(std::uint64_t offset) const override;
    std::optional<SourceLine> sourceLine(std::uint64_t number) const override;
    // The blocks from the top of the view down to its bottom, as painting
    // them would.
    void layOutShownText() override;
    double scrollTo(double y) override;

private:
    std::optional<SourceLine> lineOf(const QTextBlock& block) const;

    EditorTextView& m_view;
    const EditorTextBridge& m_bridge;
};

} // namespace quillet::app
