// Document: one open Markdown or plain-text file. Holds the decoded text in
// a rope, the form it was read in (encoding, byte-order mark, dominant line
// ending), the index of its top-level blocks with stable ids, a revision
// counter, a dirty flag and a cached outline.
//
// Every change of the text goes through apply_edit or apply_batch, which
// check all their inputs before changing anything. Offsets at this
// interface are UTF-16 code units. Not thread-safe: one user at a time.
#pragma once

#include "blocks/block.h"
#include "blocks/block_list.h"
#include "blocks/references.h"
#include "blocks/splice.h"
#include "blocks/toc.h"
#include "document/block_changes.h"
#include "document/encoding.h"
#include "document/line_ending.h"
#include "document/offset.h"
#include "document/save.h"
#include "document/text_cache.h"
#include "error/document_error.h"
#include "io/own_writes.h"
#include "text/replacement.h"
#include "text/rope.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillet::document {

using blocks::Block;
using blocks::toc::TocNode;

// A file's text and top-level blocks, read, decoded and parsed as
// Document::open does it, without the rope, block ids and line ranges that
// editing needs: what a reader such as the indexer takes from a file.
struct DocumentText {
    std::string text;
    std::vector<Block> blocks; // ids and line ranges unset

    static DocumentText from_text(std::string utf8);
    static std::expected<DocumentText, DocumentError> read(const std::filesystem::path& path);
};

// Texts of 4 GiB or more are refused: open and read fail with an I/O error
// (EFBIG), as does an edit that would make the text that long, and from_text
// throws std::length_error.
class Document {
public:
    static std::expected<Document, DocumentError> open(const std::filesystem::path& path);
    // A document over text already in memory (tests, benchmarks, the indexer's analysis).
    static Document from_text(std::filesystem::path path, std::string utf8,
                              DocumentEncoding encoding = DocumentEncoding::utf8,
                              bool had_bom = false);

    // ---- fields ----
    const std::filesystem::path& path() const { return path_; }
    void set_path(std::filesystem::path path);
    // Gives a document that holds no text the form a save writes (encoding,
    // byte-order mark for UTF-16, usual line ending), for text that was read
    // in that form elsewhere and is put back into it. False, and nothing
    // changed, while it holds text: its form is the one it was read in.
    bool adopt_form(DocumentEncoding encoding, LineEnding line_ending);
    const std::vector<Block>& blocks() const { return blocks_.settled(); }
    // The block index without settling its pending shift: for readers of a
    // few blocks, whose cost should not grow with the document.
    const blocks::BlockList& block_list() const { return blocks_; }
    const text::Rope& rope() const { return rope_; }
    std::uint64_t next_block_id() const { return next_block_id_; }
    std::uint64_t revision() const { return revision_; }
    const blocks::ParseOptions& parse_options() const { return parse_options_; }
    bool had_bom() const { return had_bom_; }
    bool dirty() const { return dirty_; }
    LineEnding line_ending() const { return line_ending_; }
    DocumentEncoding encoding() const { return encoding_; }
    bool has_cached_outline() const { return outline_cache_.has_value(); }

    std::string text() const { return rope_.to_string(); }
    std::uint64_t utf16_len() const { return rope_.len_utf16(); }

    // ---- positions (UTF-16 offsets) ----
    offset::Position position_at(std::uint64_t utf16) const;
    std::optional<std::uint64_t> byte_at_utf16(std::uint64_t utf16) const;
    std::uint64_t utf16_at_byte(std::uint64_t byte) const;
    std::expected<std::string, DocumentError> slice(std::uint64_t start, std::uint64_t end) const;

    // ---- edits ----
    // Replaces [start, end) with `text`; returns the new revision.
    std::expected<std::uint64_t, DocumentError> apply_edit(std::uint64_t start, std::uint64_t end,
                                                           std::string_view text);
    // Applies non-overlapping replacements as one edit; returns the new revision.
    std::expected<std::uint64_t, DocumentError>
    apply_batch(std::span<const text::Replacement> replacements);

    // ---- edit log ----
    // While it is on, every edit is noted as a replacement of bytes, in the
    // order made, so that a copy of the text kept elsewhere (a recovery
    // buffer) can be brought up to date without copying the text again.
    struct ByteEdit {
        std::uint64_t start = 0;
        std::uint64_t removed = 0;
        std::string inserted;
        bool operator==(const ByteEdit&) const = default;
    };
    // Turns the log on, empty, for the copy named `owner`.
    void start_edit_log(std::string owner);
    // The edits since the log started or was last taken, for its owner;
    // none when the log is off, has another owner, or noted more than
    // `limit` bytes since it started (then it is off).
    std::optional<std::vector<ByteEdit>> take_edit_log(std::string_view owner, std::uint64_t limit);
    void stop_edit_log();

    // ---- block changes ----
    // The blocks that changed from revision `since` to now (see
    // BlockChanges::since); none when every block may have.
    std::optional<BlockChange> block_change_since(std::uint64_t since) const {
        return block_changes_.since(since, revision_);
    }

    // ---- outline ----
    std::vector<TocNode> toc() const;
    void drop_outline() {
        outline_cache_.reset();
        outline_pending_.clear();
        outline_generations_.replaced();
    }
    void shift_outline(std::uint64_t position, std::int64_t delta);
    // Applies the pending shifts to the cached outline (which must exist).
    void settle_outline() const;
    // A heading given a new text: its number in document order, its text
    // and its offset now.
    struct RetitledHeading {
        std::uint64_t index = 0;
        std::string text;
        std::uint64_t utf16_offset = 0;
        bool operator==(const RetitledHeading&) const = default;
    };
    // Headings that came or went: the `removed` headings from number `first`
    // on gave way to `headings`, as they are now.
    struct SplicedHeadings {
        std::uint64_t first = 0;
        std::uint64_t removed = 0;
        std::vector<blocks::toc::PackedOutline::Retitled> headings;
        bool operator==(const SplicedHeadings&) const = default;
    };
    // The outline's generation, and when they are known, the shifts that led
    // to it from `since` (an earlier generation), the headings that came or
    // went since and those given new texts (outside the splice), as they are
    // now. A reader applies the shifts, then the splice, then the titles.
    struct OutlineChanges {
        std::uint64_t generation = 0;
        std::optional<std::vector<blocks::toc::Shift>> shifts;
        std::vector<RetitledHeading> retitled;
        std::optional<SplicedHeadings> spliced;
    };
    OutlineChanges outline_changes(std::uint64_t since) const;

    // ---- caches of other modules ----
    // The highlighter's parse states of fenced code (highlight/fence_states.h);
    // like the outline, filled by const queries.
    TextCache* highlight_cache() const { return highlight_cache_.get(); }
    void set_highlight_cache(std::unique_ptr<TextCache> cache) const {
        highlight_cache_.reset(std::move(cache));
    }
    // The line statistics' counts per line (highlight/line_stats.h), kept the
    // same way.
    TextCache* stats_cache() const { return stats_cache_.get(); }
    void set_stats_cache(std::unique_ptr<TextCache> cache) const {
        stats_cache_.reset(std::move(cache));
    }

    // The link reference definitions, the first of each label, as the
    // outline and the preview's markup read them: read again only when an
    // edit could have changed them.
    const markdown::LinkReferences& link_references() const { return link_references_.of(*this); }
    // Goes up whenever they change.
    std::uint64_t link_references_generation() const {
        link_references_.of(*this);
        return link_references_.generation();
    }

    // Where each link reference definition's "]:" stands, kept through edits.
    const std::vector<std::uint64_t>& definition_marks() const {
        return definition_marks_.of(rope_);
    }
    // Goes up whenever an edit takes a mark away or makes one.
    std::uint64_t definition_mark_changes() const { return definition_marks_.changes(); }

    // ---- saving ----
    // Writes a dirty document back atomically, in the form it was read in.
    // It writes through a symbolic link at its path only when its path was
    // one when it was read (or given): a link made since is replaced by the
    // file, never written through into the file it points to.
    std::expected<void, DocumentError>
    save(save::Roots roots, const std::filesystem::path& record_path,
         io::watcher::OwnWrites& registry = io::watcher::OwnWrites::global());

    // A save in three steps, so that the document is needed only for the
    // first and the last while the write, the long part, runs without it:
    // save_copy takes what the write needs (nothing when the document is
    // not dirty, unless `even_clean`: its file no longer holds its text),
    // write_save_copy writes it as save() would, and
    // mark_saved clears the dirty flag only when the document is still as
    // copied: an edit made meanwhile keeps it dirty.
    struct SaveCopy {
        std::filesystem::path path;
        std::string text;
        DocumentEncoding encoding = DocumentEncoding::utf8;
        bool had_bom = false;
        save::AtLink at_link = save::AtLink::Replace;
        std::uint64_t revision = 0;
    };
    std::optional<SaveCopy> save_copy(bool even_clean = false) const;
    static std::expected<void, DocumentError>
    write_save_copy(const SaveCopy& copy, save::Roots roots,
                    const std::filesystem::path& record_path,
                    io::watcher::OwnWrites& registry = io::watcher::OwnWrites::global());
    void mark_saved(const SaveCopy& copy);

private:
    Document() = default;
    // from_text for a text known to be well-formed UTF-8 or not.
    static Document from_utf8(std::filesystem::path path, std::string utf8,
                              DocumentEncoding encoding, bool had_bom, bool well_formed);
    // Builds the block index from `text`, the rope's content.
    void index_blocks(std::string_view text);
    // Whether removing the bytes [start, end) takes away part of a block the
    // outline depends on. The reparse does not see a block removed whole.
    bool removes_outline_block(std::uint64_t start, std::uint64_t end) const;
    // What it takes away of the headings: nothing, part of one (the reparse
    // reads what is left), or one whole (the reparse does not see that one).
    enum class HeadingCut { none, part, whole };
    HeadingCut cuts_heading(std::uint64_t start, std::uint64_t end) const;
    // Notes what the reparse of the revision just made changed; the edit
    // moved the text after it by `utf16_delta`.
    void note_block_change(const blocks::splice::ReparseResult& reparsed, std::int64_t utf16_delta);
    // Drops the heading texts a reparse may have changed.
    void forget_heading_texts(const blocks::splice::ReparseResult& reparsed);
    void reread_outline_references();
    // drop_outline() after a reparse, keeping the texts of the headings it
    // did not parse again for the next build.
    void drop_outline_after(const blocks::splice::ReparseResult& reparsed);
    // What an edit at `position` that moved the text after it by `delta`
    // does to the outline: it shifts it, retitles it or drops it.
    void outline_after_edit(const blocks::splice::ReparseResult& reparsed, HeadingCut cut,
                            std::uint64_t position, std::int64_t delta);
    // After a reparse that kept the headings, with none removed whole: the
    // outline keeps its shape, so the cached one is moved by the edit and the
    // headings parsed again take their texts and offsets as a build gives
    // them. A key in a heading then costs that heading, not every block.
    void retitle_outline(const blocks::splice::ReparseResult& reparsed, std::uint64_t position,
                         std::int64_t delta);
    // After any other reparse of part of the text: the cached headings in
    // the region give way to those parsed in it now, so a heading that comes
    // or goes costs the region, not every heading.
    void splice_outline(const blocks::splice::ReparseResult& reparsed, std::uint64_t position,
                        std::int64_t delta);
    // The headings of the blocks the reparse made, in document order.
    std::vector<blocks::toc::PackedOutline::Retitled>
    reparsed_headings(const blocks::splice::ReparseResult& reparsed) const;
    // Notes that bytes [start, end) became [start, new_end) of the rope.
    void log_edit(std::uint64_t start, std::uint64_t end, std::uint64_t new_end);

    std::filesystem::path path_;
    // The path named a symbolic link when the document was read or moved.
    bool path_was_link_ = false;
    blocks::BlockList blocks_;
    text::Rope rope_;
    std::uint64_t next_block_id_ = 1;
    std::uint64_t revision_ = 1;
    mutable std::optional<blocks::toc::PackedOutline> outline_cache_;
    // Shifts not yet applied to the cached outline: applied when it is read,
    // so typing before headings costs the shift, not the outline's length.
    mutable std::vector<blocks::toc::Shift> outline_pending_;
    static constexpr std::size_t kOutlinePendingLimit = 64;
    // The texts of the headings of a dropped outline, kept for the next
    // build (a cached outline holds them itself).
    mutable blocks::toc::HeadingTexts heading_texts_;
    mutable blocks::references::DocumentReferences link_references_;
    // Whether the headings' texts read the definitions: from the first
    // outline on, every edit reads them again.
    mutable bool outline_references_read_ = false;
    // The labels' generation the headings' texts were read with.
    mutable std::uint64_t outline_label_generation_ = 0;
    blocks::toc::Generations outline_generations_;
    mutable TextCacheSlot highlight_cache_;
    mutable TextCacheSlot stats_cache_;
    blocks::references::DefinitionMarks definition_marks_;
    BlockChanges block_changes_;
    // The edit log: its owner (empty while off), its edits, and the bytes
    // it noted since it started.
    std::string edit_log_owner_;
    std::vector<ByteEdit> edit_log_;
    std::uint64_t edit_log_bytes_ = 0;
    static constexpr std::uint64_t kEditLogMostBytes = 64u << 20;
    blocks::ParseOptions parse_options_;
    bool had_bom_ = false;
    bool dirty_ = false;
    LineEnding line_ending_ = LineEnding::lf;
    DocumentEncoding encoding_ = DocumentEncoding::utf8;
};

} // namespace quillet::document
