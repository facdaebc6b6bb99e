// What the preview shows assistive technologies besides its text: headings
// with their level, task boxes a user can tick, and images with their alt
// text. The text browser reads out the text itself; these elements are the
// parts its text interface cannot tell.
#pragma once

#include "preview/PreviewDocumentBuilder.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace quillet::app {

struct PreviewAccessibleElement {
    enum class Kind { heading, taskBox, image };
    Kind kind = Kind::heading;
    // The builder's index of the block it belongs to, and the block's id.
    std::size_t index = 0;
    std::uint64_t blockId = 0;
    // A task box's item: 0 for the block's own, else its nested item's
    // position in the builder's list plus one.
    std::size_t item = 0;
    // Where a task box's item starts in the source (what a toggle ticks).
    std::uint64_t sourceOffset = 0;
    QString name;
    QString description;
    // A heading's level; 0 for other elements.
    int level = 0;
    bool checked = false;

    bool operator==(const PreviewAccessibleElement&) const = default;
};

// "Mark task complete" for an open task, "Mark task incomplete" for a done one.
QString taskBoxLabel(bool checked);

// The alt text of an image paragraph: the text of its runs inside the image,
// its inline markup resolved.
QString imageAltText(const std::vector<api::FfiInlineRun>& runs);

// The elements of the shown blocks, in column order: each heading, each
// task box (a block's own, then its nested items'), each image.
std::vector<PreviewAccessibleElement>
previewAccessibleElements(const std::vector<PreviewRenderedBlock>& blocks);

} // namespace quillet::app
