// What the preview shows assistive technologies besides its text: headings
// with their level, task boxes a user can tick, and images with their alt
// text. The text browser reads out the text itself; these elements are the
// parts its text interface cannot tell.
#pragma once

#include "preview/PreviewDocumentBuilder.h"

#include <QAccessible>
#include <QHash>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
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

// What an element stays while its block is shown: its kind, its block and,
// for a task box, its item.
struct PreviewAccessibleKey {
    PreviewAccessibleElement::Kind kind = PreviewAccessibleElement::Kind::heading;
    std::uint64_t blockId = 0;
    std::size_t item = 0;

    bool operator==(const PreviewAccessibleKey&) const = default;
};
size_t qHash(const PreviewAccessibleKey& key, size_t seed = 0);
PreviewAccessibleKey accessibleKey(const PreviewAccessibleElement& element);

// "Mark task complete" for an open task, "Mark task incomplete" for a done one.
QString taskBoxLabel(bool checked);

// The alt text of an image paragraph: the text of its runs inside the image,
// its inline markup resolved.
QString imageAltText(const std::vector<api::FfiInlineRun>& runs);

// The elements of the shown blocks, in column order: each heading (named by
// its text on one line), each task box (a block's own, then its nested
// items'), each image.
std::vector<PreviewAccessibleElement>
previewAccessibleElements(const std::vector<PreviewRenderedBlock>& blocks);

// The elements of one preview as assistive technologies walk them. A screen
// reader asks for every element's name, state and place, over and over: the
// elements are made from the shown blocks once after each change of those,
// and found by key without a scan. Each element's accessible interface is
// registered once, and unregistered when its element is gone from the
// blocks, or with this object.
class PreviewAccessibleElements {
public:
    using Blocks = std::function<const std::vector<PreviewRenderedBlock>&()>;
    explicit PreviewAccessibleElements(Blocks blocks);
    ~PreviewAccessibleElements();
    PreviewAccessibleElements(const PreviewAccessibleElements&) = delete;
    PreviewAccessibleElements& operator=(const PreviewAccessibleElements&) = delete;

    // The shown blocks changed: the elements are made again when next asked
    // for, or at once while interfaces are registered, so that those of
    // elements gone are unregistered here, never inside a call of one.
    void blocksChanged();

    const std::vector<PreviewAccessibleElement>& elements();
    // The place of the element with this key in elements(); none once it is
    // gone.
    std::optional<std::size_t> indexOf(const PreviewAccessibleKey& key);
    const PreviewAccessibleElement* find(const PreviewAccessibleKey& key);
    // The interface of the element with this key: the one registered for it,
    // else the one `make` gives, registered.
    QAccessibleInterface* interfaceFor(const PreviewAccessibleKey& key,
                                       const std::function<QAccessibleInterface*()>& make);

private:
    // Makes the elements again if the blocks changed, and unregisters the
    // interfaces of the elements gone.
    void refresh();

    Blocks m_blocks;
    bool m_stale = true;
    std::vector<PreviewAccessibleElement> m_elements;
    QHash<PreviewAccessibleKey, std::size_t> m_index;
    QHash<PreviewAccessibleKey, QAccessible::Id> m_ids;
};

} // namespace quillet::app
