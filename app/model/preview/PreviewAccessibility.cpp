#include "preview/PreviewAccessibility.h"

#include <QFileInfo>

namespace quillet::app {

QString taskBoxLabel(bool checked) {
    return checked ? QStringLiteral("Mark task incomplete") : QStringLiteral("Mark task complete");
}

QString imageAltText(const std::vector<api::FfiInlineRun>& runs) {
    QString alt;
    for (const api::FfiInlineRun& run : runs) {
        if (run.image) {
            alt += QString::fromStdString(run.text);
        }
    }
    return alt;
}

std::vector<PreviewAccessibleElement>
previewAccessibleElements(const std::vector<PreviewRenderedBlock>& blocks) {
    using Element = PreviewAccessibleElement;
    std::vector<Element> elements;
    for (std::size_t index = 0; index < blocks.size(); ++index) {
        const PreviewRenderedBlock& rendered = blocks[index];
        const PreviewBlock& block = rendered.block;
        Element element;
        element.index = index;
        element.blockId = block.id;
        if (const auto* heading = std::get_if<api::FfiBlockKind::heading>(&block.kind.value)) {
            element.kind = Element::Kind::heading;
            element.name = block.text;
            element.description = QStringLiteral("Heading level %1").arg(heading->level);
            element.level = heading->level;
            elements.push_back(std::move(element));
        } else if (rendered.decoration == PreviewDecoration::marker) {
            element.kind = Element::Kind::taskBox;
            const auto task = [&](std::size_t item, std::optional<bool> checked,
                                  std::uint64_t sourceOffset) {
                if (checked) {
                    element.item = item;
                    element.sourceOffset = sourceOffset;
                    element.name = taskBoxLabel(*checked);
                    element.checked = *checked;
                    elements.push_back(element);
                }
            };
            task(0, rendered.checked, block.utf16Start);
            for (std::size_t i = 0; i < rendered.nestedItems.size(); ++i) {
                const PreviewNestedItem& nested = rendered.nestedItems[i];
                task(i + 1, nested.checked, block.utf16Start + nested.sourceOffset);
            }
        } else if (!rendered.imagePath.isEmpty()) {
            element.kind = Element::Kind::image;
            element.name = QFileInfo(rendered.imagePath).fileName();
            element.description = imageAltText(block.runs);
            elements.push_back(std::move(element));
        }
    }
    return elements;
}

} // namespace quillet::app
