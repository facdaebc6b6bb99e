// The link reference definitions of a whole document, for the markup of each
// of its blocks: a block is parsed on its own, yet "[text][label]" finds its
// definition wherever in the document it stands, as the export finds it.
#pragma once

#include "blocks/block.h"
#include "blocks/block_list.h"
#include "markdown/parser.h"
#include "text/rope.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace quillet::blocks::references {

// Where "]:" stands in a text (byte offsets, ascending), the mark of every
// link reference definition, kept through the text's edits: an edit reads
// only the bytes it touched, so typing costs nothing per byte of the text.
class DefinitionMarks {
public:
    // The marks of `rope`, the text as edited; read whole on the first call.
    const std::vector<std::uint64_t>& of(const text::Rope& rope) const;
    // Bytes [start, old_end) of the text became bytes [start, new_end) of `rope`.
    void text_changed(const text::Rope& rope, std::uint64_t start, std::uint64_t old_end,
                      std::uint64_t new_end);
    // Goes up whenever an edit takes a mark away or makes one.
    std::uint64_t changes() const { return changes_; }

private:
    mutable std::vector<std::uint64_t> at_;
    mutable bool read_ = false;
    std::uint64_t changes_ = 0;
};

// The definitions of the document `rope`, whose index is `blocks`, the first
// of each label. Only the stretches of text holding "]:" (at `marks`, or
// found by reading the whole text) are parsed: the top-level block holding
// one, or the text between two blocks (definitions alone make no block),
// each read on its own as the document reads it there.
markdown::LinkReferences document_references(const text::Rope& rope, const BlockList& blocks,
                                             const ParseOptions& options);
markdown::LinkReferences document_references(const text::Rope& rope, const BlockList& blocks,
                                             const ParseOptions& options,
                                             std::span<const std::uint64_t> marks);

// A document's definitions, read again when its revision changed since,
// unless the edits since made or took away no mark and parsed no text
// holding one again: a definition is read from the block holding its mark,
// or the text between two blocks, which the reparse of an edit next to it
// takes in.
class DocumentReferences {
public:
    template <class Doc> const markdown::LinkReferences& of(const Doc& doc) {
        if (!read_ || doc.revision() != revision_) {
            const std::vector<std::uint64_t>& marks = doc.definition_marks();
            if (!read_ || marks_changes_ != doc.definition_mark_changes() ||
                !clear_of_marks(doc, marks)) {
                update(
                    document_references(doc.rope(), doc.block_list(), doc.parse_options(), marks));
            }
            revision_ = doc.revision();
            marks_changes_ = doc.definition_mark_changes();
            read_ = true;
        }
        return references_;
    }
    // The definitions as last read.
    const markdown::LinkReferences& last() const { return references_; }
    // Goes up whenever the definitions read differ from those before.
    std::uint64_t generation() const { return generation_; }
    // Goes up whenever their labels differ from those before: what a text
    // reads as a reference link, whatever the destinations and titles.
    std::uint64_t label_generation() const { return label_generation_; }

private:
    void update(markdown::LinkReferences references) {
        if (references == references_) {
            return;
        }
        const bool same_labels = references.size() == references_.size() &&
                                 std::ranges::all_of(references, [this](const auto& definition) {
                                     return references_.contains(definition.first);
                                 });
        references_ = std::move(references);
        ++generation_;
        label_generation_ += same_labels ? 0 : 1;
    }

    // Whether the blocks changed since revision_ hold none of `marks`.
    template <class Doc>
    bool clear_of_marks(const Doc& doc, const std::vector<std::uint64_t>& marks) const {
        const auto change = doc.block_change_since(revision_);
        if (!change) {
            return false;
        }
        const auto start = doc.byte_at_utf16(change->start);
        const auto end = doc.byte_at_utf16(change->new_end);
        if (!start || !end) {
            return false;
        }
        // A mark is "]:", two bytes: one starting just before the change
        // reaches into it.
        const auto first =
            std::lower_bound(marks.begin(), marks.end(), *start > 0 ? *start - 1 : 0);
        return first == marks.end() || *first >= *end;
    }

    markdown::LinkReferences references_;
    std::uint64_t revision_ = 0;
    std::uint64_t marks_changes_ = 0;
    std::uint64_t generation_ = 0;
    std::uint64_t label_generation_ = 0;
    bool read_ = false;
};

} // namespace quillet::blocks::references
