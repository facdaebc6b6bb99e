/*
 * Turns the preview's rendered blocks into a flat list of headings, task boxes and images for
 * assistive tools, and keeps one registered Qt interface per element asked for. blocksChanged()
 * marks the list stale, and the next lookup rebuilds it from the block source through refresh().
 * Elements are matched across rebuilds by a key of kind, block id and item, so an interface
 * survives while its key does and is deleted once the key is gone.
 */
#include "preview/PreviewAccessibility.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace quillet::app {

namespace {

// A text's lines on one line, a space apart.
QString oneLine(const QString& text) {
    // A run of breaks counts as one, and each piece is trimmed: "Title \n\n  two" becomes "Title
    // two".
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]+"));
    QStringList lines;
    for (const QString& line : text.split(lineBreaks, Qt::SkipEmptyParts)) {
        if (const QString trimmed = line.trimmed(); !trimmed.isEmpty()) {
            lines << trimmed;
        }
    }
    return lines.join(u' ');
}

} // namespace

size_t qHash(const PreviewAccessibleKey& key, size_t seed) {
    return qHashMulti(seed, int(key.kind), key.blockId, key.item);
}

// The block's index is left out because a block inserted above would shift it and make the element
// look new.
PreviewAccessibleKey accessibleKey(const PreviewAccessibleElement& element) {
    return {element.kind, element.blockId, element.item};
}

QString taskBoxLabel(bool checked) {
    return checked ? QStringLiteral("Mark task incomplete") : QStringLiteral("Mark task complete");
}

// Texts of several images are joined without a separator; runs that are not images are skipped.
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
        // The branches exclude one another, so a block gives elements of one kind at most. A
        // marker block without checkboxes gives none, even if it has images.
        if (const auto* heading = std::get_if<api::FfiBlockKind::heading>(&block.kind.value)) {
            element.kind = Element::Kind::heading;
            // A setext heading's text may run over several lines.
            element.name = oneLine(block.text);
            element.description = QStringLiteral("Heading level %1").arg(heading->level);
            element.level = heading->level;
            elements.push_back(std::move(element));
        } else if (rendered.decoration == PreviewDecoration::marker) {
            element.kind = Element::Kind::taskBox;
            // All boxes of a block share one element, whose fields are overwritten at each call;
            // it must therefore be copied into the list, not moved.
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
                // Item 0 is the block's own box, so nested items count from 1. An item without a
                // checkbox still uses up its number: if only the second has one, its item is 2.
                // Nested offsets are relative to the block: start 100 and offset 12 give 112.
                task(i + 1, nested.checked, block.utf16Start + nested.sourceOffset);
            }
        } else if (!rendered.imagePaths.empty()) {
            element.kind = Element::Kind::image;
            QStringList names;
            // A block with several images becomes a single element, named for example "a.png,
            // b.png".
            for (const QString& path : rendered.imagePaths) {
                names.append(QFileInfo(path).fileName());
            }
            element.name = names.join(QStringLiteral(", "));
            element.description = imageAltText(block.runs);
            elements.push_back(std::move(element));
        }
    }
    return elements;
}

PreviewAccessibleElements::PreviewAccessibleElements(Blocks blocks) : m_blocks(std::move(blocks)) {}

// Qt's accessibility cache owns the registered interfaces, so they would outlive this object if
// they were not deleted here.
PreviewAccessibleElements::~PreviewAccessibleElements() {
    for (const QAccessible::Id id : std::as_const(m_ids)) {
        QAccessible::deleteAccessibleInterface(id);
    }
}

// Must be called after each change of the blocks, or lookups go on answering from the old list.
void PreviewAccessibleElements::blocksChanged() {
    m_stale = true;
    // Without registered interfaces the rebuild can wait for the next lookup; with them it runs
    // now, so that those of vanished elements go at once.
    if (!m_ids.isEmpty()) {
        refresh();
    }
}

const std::vector<PreviewAccessibleElement>& PreviewAccessibleElements::elements() {
    refresh();
    return m_elements;
}

// The result is a position in elements(), not the block's index that an element carries.
std::optional<std::size_t> PreviewAccessibleElements::indexOf(const PreviewAccessibleKey& key) {
    refresh();
    const auto found = m_index.constFind(key);
    return found == m_index.cend() ? std::nullopt : std::optional<std::size_t>(*found);
}

// The pointer leads into the current list and is valid only until the next rebuild.
const PreviewAccessibleElement* PreviewAccessibleElements::find(const PreviewAccessibleKey& key) {
    const std::optional<std::size_t> index = indexOf(key);
    return index ? &m_elements[*index] : nullptr;
}

QAccessibleInterface*
PreviewAccessibleElements::interfaceFor(const PreviewAccessibleKey& key,
                                        const std::function<QAccessibleInterface*()>& make) {
    refresh();
    if (const auto id = m_ids.constFind(key); id != m_ids.cend()) {
        if (QAccessibleInterface* made = QAccessible::accessibleInterface(*id)) {
            return made;
        }
    }
    // Reached for a new key, or when Qt no longer knows the stored id, which the insert then
    // replaces. make must return a fresh interface, since registering hands its ownership to Qt.
    QAccessibleInterface* made = make();
    m_ids.insert(key, QAccessible::registerAccessibleInterface(made));
    return made;
}

void PreviewAccessibleElements::refresh() {
    if (!m_stale) {
        return;
    }
    m_stale = false;
    m_elements = previewAccessibleElements(m_blocks());
    m_index.clear();
    m_index.reserve(qsizetype(m_elements.size()));
    for (std::size_t i = 0; i < m_elements.size(); ++i) {
        m_index.insert(accessibleKey(m_elements[i]), i);
    }
    // erase() already returns the next entry, so the iterator is advanced by hand only where the
    // entry stays.
    for (auto id = m_ids.begin(); id != m_ids.end();) {
        if (m_index.contains(id.key())) {
            ++id;
        } else {
            QAccessible::deleteAccessibleInterface(*id);
            id = m_ids.erase(id);
        }
    }
}

} // namespace quillet::app
