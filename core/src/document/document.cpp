#include "document/document.h"

#include "blocks/parse.h"
#include "blocks/splice.h"
#include "blocks/walk.h"
#include "document/save_document.h"
#include "io/mmap.h"
#include "util/utf8.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <stdexcept>
#include <utility>

namespace quillet::document {

namespace {

// The block index holds 32-bit offsets: longer texts are refused whole
// rather than indexed wrongly.
bool too_long(std::uint64_t bytes) {
    return bytes > blocks::kMaxIndexedBytes;
}

DocumentError too_long_error() {
    return DocumentError(error::IoError::from_errno(EFBIG, "a note of 4 GiB or more"));
}

void check_length(std::string_view text) {
    if (too_long(text.size())) {
        throw std::length_error("a note of 4 GiB or more");
    }
}

// A file this long cannot decode to a text short enough (UTF-16 halves at
// most): refused before it is read.
bool file_too_long(const std::filesystem::path& path) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    return !ec && size > 2 * blocks::kMaxIndexedBytes + 2;
}

// The bytes `text` takes in the rope, where ill-formed UTF-8 becomes U+FFFD.
std::uint64_t rope_bytes(std::string_view text) {
    return util::is_valid_utf8(text) ? text.size() : util::to_utf8_lossy(text).size();
}

// The file's bytes decoded to UTF-8, refused when the file or its text is
// too long for a document.
std::expected<encoding::Decoded, DocumentError> read_decoded(const std::filesystem::path& path) {
    if (file_too_long(path)) {
        return std::unexpected(too_long_error());
    }
    auto bytes = io::mmap::read_file_bytes(path);
    if (!bytes) {
        return std::unexpected(std::move(bytes.error()));
    }
    auto decoded = encoding::decode(std::move(*bytes));
    if (!decoded) {
        return std::unexpected(std::move(decoded.error()));
    }
    if (too_long(decoded->text.size())) {
        return std::unexpected(too_long_error());
    }
    return std::move(*decoded);
}

// The replacements ordered by their starts (`before` compares two starts),
// equal starts as given.
template <class Before>
std::vector<const text::Replacement*> sorted_by_start(std::span<const text::Replacement> all,
                                                      Before before) {
    std::vector<const text::Replacement*> order;
    order.reserve(all.size());
    for (const auto& r : all) {
        order.push_back(&r);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](const auto* a, const auto* b) { return before(a->start, b->start); });
    return order;
}

// The replacements of a batch from the last to the first, checked to lie in
// a text of `length` UTF-16 units and not to overlap.
std::expected<std::vector<const text::Replacement*>, DocumentError>
back_to_front(std::span<const text::Replacement> replacements, std::uint64_t length) {
    for (const auto& r : replacements) {
        if (r.start > r.end) {
            return std::unexpected(DocumentError::OutOfBounds{r.start, length});
        }
        if (r.end > length) {
            return std::unexpected(DocumentError::OutOfBounds{r.end, length});
        }
    }
    std::vector<const text::Replacement*> order = sorted_by_start(replacements, std::greater<>{});
    std::uint64_t limit = length;
    for (const auto* r : order) {
        if (r->end > limit) {
            return std::unexpected(DocumentError::Overlap{r->start, r->end});
        }
        limit = r->start;
    }
    return order;
}

// A replacement with its range in the rope's characters and bytes.
struct ResolvedReplacement {
    std::size_t start_char;
    std::size_t end_char;
    std::uint64_t start_byte;
    std::uint64_t end_byte;
    std::string_view text;
};

// A batch resolved against the rope, and the bytes [first_byte, last_byte)
// it replaces.
struct ResolvedBatch {
    std::vector<ResolvedReplacement> replacements;
    std::uint64_t first_byte = UINT64_MAX;
    std::uint64_t last_byte = 0;
};

// The replacements, in the order given, resolved against the rope; refused
// when the text they make would be too long for a document.
std::expected<ResolvedBatch, DocumentError>
resolve(const text::Rope& rope, std::span<const text::Replacement* const> order) {
    ResolvedBatch batch;
    batch.replacements.reserve(order.size());
    std::uint64_t removed_bytes = 0;
    std::uint64_t inserted_most = 0;
    for (const auto* r : order) {
        auto sc = offset::utf16_to_char(rope, r->start);
        if (!sc) {
            return std::unexpected(sc.error());
        }
        auto ec = offset::utf16_to_char(rope, r->end);
        if (!ec) {
            return std::unexpected(ec.error());
        }
        const std::uint64_t sb = rope.char_to_byte(static_cast<std::size_t>(*sc));
        const std::uint64_t eb = rope.char_to_byte(static_cast<std::size_t>(*ec));
        batch.first_byte = std::min(batch.first_byte, sb);
        batch.last_byte = std::max(batch.last_byte, eb);
        removed_bytes += eb - sb;
        inserted_most += 3 * r->text.size();
        batch.replacements.push_back(
            {static_cast<std::size_t>(*sc), static_cast<std::size_t>(*ec), sb, eb, r->text});
    }

    if (too_long(rope.len_bytes() - removed_bytes + inserted_most)) {
        std::uint64_t inserted = 0;
        for (const ResolvedReplacement& r : batch.replacements) {
            inserted += rope_bytes(r.text);
        }
        if (too_long(rope.len_bytes() - removed_bytes + inserted)) {
            return std::unexpected(too_long_error());
        }
    }
    return batch;
}

} // namespace

DocumentText DocumentText::from_text(std::string utf8) {
    check_length(utf8);
    DocumentText out;
    out.blocks = blocks::walk::parse_text(utf8, blocks::ParseOptions{});
    out.text = std::move(utf8);
    return out;
}

std::expected<DocumentText, DocumentError> DocumentText::read(const std::filesystem::path& path) {
    auto decoded = read_decoded(path);
    if (!decoded) {
        return std::unexpected(std::move(decoded.error()));
    }
    return from_text(std::move(decoded->text));
}

std::expected<Document, DocumentError> Document::open(const std::filesystem::path& path) {
    auto decoded = read_decoded(path);
    if (!decoded) {
        return std::unexpected(std::move(decoded.error()));
    }
    // Decoding yields well-formed UTF-8 only.
    Document doc =
        from_utf8(path, std::move(decoded->text), decoded->encoding, decoded->had_bom, true);
    doc.path_was_link_ = save::is_link(path);
    return doc;
}

void Document::set_path(std::filesystem::path path) {
    path_was_link_ = save::is_link(path);
    path_ = std::move(path);
}

bool Document::adopt_form(DocumentEncoding encoding, LineEnding line_ending) {
    if (rope_.len_bytes() != 0) {
        return false;
    }
    encoding_ = encoding;
    // UTF-16 read without a mark is rare, and a file of it without one is
    // read as UTF-16 only by a guess: written again, it gets the mark.
    had_bom_ = encoding != DocumentEncoding::utf8;
    line_ending_ = line_ending;
    return true;
}

Document Document::from_text(std::filesystem::path path, std::string utf8,
                             DocumentEncoding encoding, bool had_bom) {
    const bool well_formed = util::is_valid_utf8(utf8);
    if (well_formed) {
        check_length(utf8);
    } else if (too_long(3 * utf8.size())) {
        check_length(util::to_utf8_lossy(utf8));
    }
    return from_utf8(std::move(path), std::move(utf8), encoding, had_bom, well_formed);
}

Document Document::from_utf8(std::filesystem::path path, std::string utf8,
                             DocumentEncoding encoding, bool had_bom, bool well_formed) {
    Document doc;
    doc.path_ = std::move(path);
    doc.line_ending_ = detect_line_ending(utf8);
    doc.encoding_ = encoding;
    doc.had_bom_ = had_bom;
    // The rope holds the same bytes unless it replaced ill-formed UTF-8;
    // then the index is built from its own text. Otherwise the index comes
    // first, so that the rope can take the text over and free it as it goes.
    if (well_formed) {
        doc.index_blocks(utf8);
        doc.rope_ = text::Rope::from_valid_utf8(std::move(utf8));
    } else {
        doc.rope_ = text::Rope(utf8);
        doc.index_blocks(doc.rope_.to_string());
    }
    return doc;
}

void Document::index_blocks(std::string_view text) {
    std::vector<Block> blocks = blocks::parse_full(text, parse_options_);
    std::uint64_t id = 1;
    for (Block& b : blocks) {
        b.set_id(id++);
    }
    next_block_id_ = id;
    blocks_.assign(std::move(blocks));
}

offset::Position Document::position_at(std::uint64_t utf16) const {
    return offset::position_at(rope_, utf16);
}

std::optional<std::uint64_t> Document::byte_at_utf16(std::uint64_t utf16) const {
    return offset::byte_at_utf16(rope_, utf16);
}

std::uint64_t Document::utf16_at_byte(std::uint64_t byte) const {
    return offset::utf16_at_byte(rope_, byte);
}

std::expected<std::string, DocumentError> Document::slice(std::uint64_t start,
                                                          std::uint64_t end) const {
    return offset::slice(rope_, start, end);
}

bool Document::removes_outline_block(std::uint64_t start, std::uint64_t end) const {
    if (start >= end) {
        return false;
    }
    const std::size_t last = blocks_.count_starting_before(end);
    for (std::size_t i = blocks_.count_ending_by(start); i < last; ++i) {
        if (blocks_.kind(i).is_outline_sensitive()) {
            return true;
        }
    }
    return false;
}

Document::HeadingCut Document::cuts_heading(std::uint64_t start, std::uint64_t end) const {
    HeadingCut cut = HeadingCut::none;
    if (start >= end) {
        return cut;
    }
    const std::size_t last = blocks_.count_starting_before(end);
    for (std::size_t i = blocks_.count_ending_by(start); i < last; ++i) {
        if (blocks_.kind(i).is<blocks::BlockKind::Heading>()) {
            if (start <= blocks_.byte_start(i) && blocks_.byte_end(i) <= end) {
                return HeadingCut::whole;
            }
            cut = HeadingCut::part;
        }
    }
    return cut;
}

std::expected<std::uint64_t, DocumentError>
Document::apply_edit(std::uint64_t start, std::uint64_t end, std::string_view text) {
    const std::uint64_t length = utf16_len();
    if (start > end) {
        return std::unexpected(DocumentError::OutOfBounds{start, length});
    }
    if (end > length) {
        return std::unexpected(DocumentError::OutOfBounds{end, length});
    }
    auto start_char = offset::utf16_to_char(rope_, start);
    if (!start_char) {
        return std::unexpected(start_char.error());
    }
    auto end_char = offset::utf16_to_char(rope_, end);
    if (!end_char) {
        return std::unexpected(end_char.error());
    }
    const auto sc = static_cast<std::size_t>(*start_char);
    const auto ec = static_cast<std::size_t>(*end_char);
    const std::uint64_t sb = rope_.char_to_byte(sc);
    const std::uint64_t eb = rope_.char_to_byte(ec);
    // (Ill-formed text grows at most threefold.)
    if (too_long(rope_.len_bytes() - (eb - sb) + 3 * text.size()) &&
        too_long(rope_.len_bytes() - (eb - sb) + rope_bytes(text))) {
        return std::unexpected(too_long_error());
    }

    // Measured on the rope, which is what the text became (ill-formed UTF-8 turns into U+FFFD).
    const text::TextSummary before = rope_.summary();
    if (sc < ec) {
        rope_.remove(sc, ec);
    }
    if (!text.empty()) {
        rope_.insert(sc, text);
    }
    const text::TextSummary after = rope_.summary();
    const std::uint64_t inserted_chars = after.chars - (before.chars - (ec - sc));
    const std::uint64_t inserted_utf16 = after.utf16 - (before.utf16 - (end - start));
    const std::uint64_t nb = rope_.char_to_byte(sc + static_cast<std::size_t>(inserted_chars));
    log_edit(sb, eb, nb);
    dirty_ = true;
    ++revision_;
    highlight_cache_.text_changed(rope_, sb, eb, nb);
    stats_cache_.text_changed(rope_, sb, eb, nb);
    definition_marks_.text_changed(rope_, sb, eb, nb);

    const bool removes = removes_outline_block(sb, eb);
    const HeadingCut cut = cuts_heading(sb, eb);
    const blocks::splice::ReparseResult reparsed =
        blocks::splice::reparse(rope_, {sb, eb, sb, nb}, blocks_, next_block_id_, parse_options_);
    const std::int64_t utf16_delta =
        static_cast<std::int64_t>(inserted_utf16) - static_cast<std::int64_t>(end - start);
    note_block_change(reparsed, utf16_delta);
    // The outline's texts kept when the definitions' labels changed are
    // taken first: those of the blocks parsed again are stale, and go after.
    reread_outline_references();
    forget_heading_texts(reparsed);
    // The reparse knows whether a heading (or a block that hides or shows
    // one) changed; otherwise the headings only moved, even next to the edit.
    if (!removes && !reparsed.outline_changed) {
        highlight_cache_.outline_blocks_kept(sb, eb, nb);
    }
    outline_after_edit(reparsed, cut, start, utf16_delta);
    return revision_;
}

std::expected<std::uint64_t, DocumentError>
Document::apply_batch(std::span<const text::Replacement> replacements) {
    if (replacements.empty()) {
        return revision_;
    }
    auto order = back_to_front(replacements, utf16_len());
    if (!order) {
        return std::unexpected(std::move(order.error()));
    }
    auto batch = resolve(rope_, *order);
    if (!batch) {
        return std::unexpected(std::move(batch.error()));
    }
    const std::uint64_t first_byte = batch->first_byte;
    const std::uint64_t last_byte = batch->last_byte;

    // Back to front, so earlier offsets stay valid.
    const std::uint64_t bytes_before = rope_.len_bytes();
    const std::uint64_t utf16_before = rope_.len_utf16();
    for (const ResolvedReplacement& r : batch->replacements) {
        const std::size_t chars_before = rope_.len_chars();
        if (r.start_char < r.end_char) {
            rope_.remove(r.start_char, r.end_char);
        }
        if (!r.text.empty()) {
            rope_.insert(r.start_char, r.text);
        }
        if (!edit_log_owner_.empty()) {
            // Back to front: the bytes before this replacement are as they
            // were when it was resolved.
            const std::size_t inserted =
                rope_.len_chars() - (chars_before - (r.end_char - r.start_char));
            log_edit(r.start_byte, r.end_byte, rope_.char_to_byte(r.start_char + inserted));
        }
    }
    dirty_ = true;
    ++revision_;

    // The total change in bytes, as the rope measured what was inserted.
    const std::int64_t byte_delta =
        static_cast<std::int64_t>(rope_.len_bytes()) - static_cast<std::int64_t>(bytes_before);
    const std::int64_t new_end_signed = static_cast<std::int64_t>(last_byte) + byte_delta;
    const std::uint64_t new_end =
        new_end_signed < 0 ? 0 : static_cast<std::uint64_t>(new_end_signed);
    highlight_cache_.text_changed(rope_, first_byte, last_byte, new_end);
    stats_cache_.text_changed(rope_, first_byte, last_byte, new_end);
    definition_marks_.text_changed(rope_, first_byte, last_byte, new_end);
    const bool removes = removes_outline_block(first_byte, last_byte);
    const HeadingCut cut = cuts_heading(first_byte, last_byte);
    const blocks::splice::ReparseResult reparsed =
        blocks::splice::reparse(rope_, {first_byte, last_byte, first_byte, new_end}, blocks_,
                                next_block_id_, parse_options_);
    const std::int64_t utf16_delta =
        static_cast<std::int64_t>(rope_.len_utf16()) - static_cast<std::int64_t>(utf16_before);
    note_block_change(reparsed, utf16_delta);
    // The outline's texts kept when the definitions' labels changed are
    // taken first: those of the blocks parsed again are stale, and go after.
    reread_outline_references();
    forget_heading_texts(reparsed);
    if (!removes && !reparsed.outline_changed) {
        highlight_cache_.outline_blocks_kept(first_byte, last_byte, new_end);
    }
    // One replacement is one edit (the editor sends each key so).
    if (replacements.size() == 1) {
        outline_after_edit(reparsed, cut, replacements.front().start, utf16_delta);
        return revision_;
    }
    if (cut != HeadingCut::none || reparsed.headings_changed) {
        drop_outline_after(reparsed);
        return revision_;
    }

    // Shift replacement by replacement, in ascending order of start (equal starts as given).
    std::int64_t total = 0;
    for (const auto* r : sorted_by_start(replacements, std::less<>{})) {
        const std::int64_t delta = static_cast<std::int64_t>(text::measure(r->text).utf16) -
                                   static_cast<std::int64_t>(r->end - r->start);
        if (delta == 0) {
            continue;
        }
        const std::int64_t at = static_cast<std::int64_t>(r->start) + total;
        shift_outline(at < 0 ? 0 : static_cast<std::uint64_t>(at), delta);
        total += delta;
    }
    return revision_;
}

void Document::start_edit_log(std::string owner) {
    edit_log_owner_ = std::move(owner);
    edit_log_.clear();
    edit_log_bytes_ = 0;
}

void Document::stop_edit_log() {
    edit_log_owner_.clear();
    edit_log_.clear();
    edit_log_bytes_ = 0;
}

std::optional<std::vector<Document::ByteEdit>> Document::take_edit_log(std::string_view owner,
                                                                       std::uint64_t limit) {
    if (edit_log_owner_.empty() || edit_log_owner_ != owner) {
        return std::nullopt;
    }
    if (edit_log_bytes_ > std::min(limit, kEditLogMostBytes)) {
        stop_edit_log();
        return std::nullopt;
    }
    return std::exchange(edit_log_, {});
}

void Document::log_edit(std::uint64_t start, std::uint64_t end, std::uint64_t new_end) {
    if (edit_log_owner_.empty()) {
        return;
    }
    // An edit costs its text and a line of numbers in the log.
    constexpr std::uint64_t kEditOverhead = 32;
    edit_log_bytes_ += (new_end - start) + kEditOverhead;
    if (edit_log_bytes_ > kEditLogMostBytes) {
        // Past any owner's limit: the owner copies the whole text instead.
        edit_log_.clear();
        return;
    }
    edit_log_.push_back(
        {.start = start, .removed = end - start, .inserted = rope_.slice_bytes(start, new_end)});
}

std::vector<TocNode> Document::toc() const {
    if (!outline_references_read_) {
        // From now on every edit reads them again (reread_outline_references).
        link_references_.of(*this);
        outline_label_generation_ = link_references_.label_generation();
        outline_references_read_ = true;
    }
    if (!outline_cache_) {
        std::vector<TocNode> built = blocks::toc::build(rope_, blocks(), parse_options_,
                                                        &heading_texts_, &link_references_.last());
        outline_cache_.emplace(built);
        return built;
    }
    settle_outline();
    return outline_cache_->tree();
}

void Document::note_block_change(const blocks::splice::ReparseResult& reparsed,
                                 std::int64_t utf16_delta) {
    if (reparsed.whole) {
        block_changes_.note_whole(revision_);
        return;
    }
    if (reparsed.region_start >= reparsed.region_end) {
        block_changes_.note(revision_, std::nullopt);
        return;
    }
    // The region holds the edit's new text, so its end moved by the edit.
    const std::uint64_t start = utf16_at_byte(reparsed.region_start);
    const std::uint64_t end = utf16_at_byte(reparsed.region_end);
    block_changes_.note(revision_, BlockChange{.start = start,
                                               .old_end = static_cast<std::uint64_t>(
                                                   static_cast<std::int64_t>(end) - utf16_delta),
                                               .new_end = end});
}

void Document::forget_heading_texts(const blocks::splice::ReparseResult& reparsed) {
    if (reparsed.whole) {
        heading_texts_.clear();
        return;
    }
    for (const std::uint64_t id : reparsed.reparsed_ids) {
        heading_texts_.erase(id);
    }
}

// A heading shows a reference link's text by the document's definitions, as
// the preview does: when their labels changed, the headings that could hold
// such a link (those with a "]") are read again. A destination or title
// typed into changes no heading's text.
void Document::reread_outline_references() {
    if (!outline_references_read_) {
        return;
    }
    link_references_.of(*this);
    if (link_references_.label_generation() == outline_label_generation_) {
        return;
    }
    outline_label_generation_ = link_references_.label_generation();
    std::vector<std::uint64_t> bracketed;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        if (blocks_.kind(i).get_if<blocks::BlockKind::Heading>() &&
            rope_.slice_bytes(blocks_.byte_start(i), blocks_.byte_end(i)).find(']') !=
                std::string::npos) {
            bracketed.push_back(blocks_.at(i).id());
        }
    }
    if (bracketed.empty()) {
        return;
    }
    std::ranges::sort(bracketed);
    if (outline_cache_) {
        outline_cache_->take_texts(
            [&bracketed](std::uint64_t id) { return !std::ranges::binary_search(bracketed, id); },
            heading_texts_);
    }
    for (const std::uint64_t id : bracketed) {
        heading_texts_.erase(id);
    }
    drop_outline();
}

void Document::drop_outline_after(const blocks::splice::ReparseResult& reparsed) {
    if (outline_cache_ && !reparsed.whole) {
        std::vector<std::uint64_t> changed = reparsed.reparsed_ids;
        std::ranges::sort(changed);
        outline_cache_->take_texts(
            [&changed](std::uint64_t id) { return !std::ranges::binary_search(changed, id); },
            heading_texts_);
    }
    drop_outline();
}

void Document::outline_after_edit(const blocks::splice::ReparseResult& reparsed, HeadingCut cut,
                                  std::uint64_t position, std::int64_t delta) {
    if (cut == HeadingCut::none && !reparsed.headings_changed) {
        shift_outline(position, delta);
    } else if (cut != HeadingCut::whole && reparsed.headings_kept) {
        retitle_outline(reparsed, position, delta);
    } else {
        splice_outline(reparsed, position, delta);
    }
}

std::vector<blocks::toc::PackedOutline::Retitled>
Document::reparsed_headings(const blocks::splice::ReparseResult& reparsed) const {
    // The blocks parsed again fill the region; an insert at a heading's first
    // byte can leave it where it was, so their offsets are read, not shifted.
    std::vector<blocks::toc::PackedOutline::Retitled> run;
    if (reparsed.region_start < reparsed.region_end) {
        for (std::size_t i = blocks_.count_ending_by(reparsed.region_start);
             i < blocks_.size() && blocks_.byte_start(i) < reparsed.region_end; ++i) {
            if (const auto heading = blocks_.kind(i).get_if<blocks::BlockKind::Heading>()) {
                const std::uint64_t byte_start = blocks_.byte_start(i);
                run.push_back(
                    {.block_id = blocks_.at(i).id(),
                     .level = heading->level,
                     .utf16_offset = blocks::toc::byte_to_utf16(rope_, byte_start),
                     .text = blocks::toc::heading_text(rope_, byte_start, blocks_.byte_end(i),
                                                       parse_options_, &link_references_.last())});
            }
        }
    }
    return run;
}

void Document::splice_outline(const blocks::splice::ReparseResult& reparsed, std::uint64_t position,
                              std::int64_t delta) {
    if (!outline_cache_ || reparsed.whole || reparsed.region_start >= reparsed.region_end) {
        drop_outline_after(reparsed);
        return;
    }
    settle_outline();
    if (!outline_cache_->sorted()) {
        drop_outline_after(reparsed);
        return;
    }
    // The blocks outside the region are those before the edit, moved: the
    // headings that went are the cached ones in the region as it was, those
    // that came the ones in it now.
    const std::uint64_t start = utf16_at_byte(reparsed.region_start);
    const auto old_end = static_cast<std::uint64_t>(
        static_cast<std::int64_t>(utf16_at_byte(reparsed.region_end)) - delta);
    const std::size_t first = outline_cache_->first_at(start);
    const std::size_t removed = outline_cache_->first_at(old_end) - first;
    const std::vector<blocks::toc::PackedOutline::Retitled> run = reparsed_headings(reparsed);
    blocks::toc::append_shift(outline_pending_, {position, delta});
    settle_outline();
    outline_cache_->splice(first, removed, run, utf16_len());
    outline_generations_.spliced({position, delta}, static_cast<std::uint32_t>(first),
                                 static_cast<std::uint32_t>(removed),
                                 static_cast<std::uint32_t>(run.size()));
}

void Document::retitle_outline(const blocks::splice::ReparseResult& reparsed,
                               std::uint64_t position, std::int64_t delta) {
    if (!outline_cache_) {
        drop_outline_after(reparsed);
        return;
    }
    const std::vector<blocks::toc::PackedOutline::Retitled> run = reparsed_headings(reparsed);
    blocks::toc::append_shift(outline_pending_, {position, delta});
    settle_outline();
    if (run.empty()) {
        // No heading was parsed again: the edit only moved the outline.
        outline_generations_.shifted({position, delta});
        return;
    }
    const std::optional<std::size_t> first = outline_cache_->retitle(run);
    if (!first) {
        drop_outline_after(reparsed);
        return;
    }
    outline_generations_.retitled({position, delta}, static_cast<std::uint32_t>(*first),
                                  static_cast<std::uint32_t>(run.size()));
}

Document::OutlineChanges Document::outline_changes(std::uint64_t since) const {
    OutlineChanges out{.generation = outline_generations_.current(),
                       .shifts = std::nullopt,
                       .retitled = {},
                       .spliced = std::nullopt};
    std::optional<blocks::toc::Generations::Changes> changes = outline_generations_.since(since);
    if (!changes) {
        return out;
    }
    if (!changes->retitled.empty() || changes->splice) {
        // Only a cached outline is retitled or spliced, and dropping it
        // starts the log afresh; a reader without the texts reads the whole
        // outline.
        const std::size_t size = outline_cache_ ? outline_cache_->size() : 0;
        if (!outline_cache_ || (!changes->retitled.empty() && changes->retitled.back() >= size) ||
            (changes->splice && changes->splice->first + changes->splice->inserted > size)) {
            return out;
        }
        settle_outline();
        out.retitled.reserve(changes->retitled.size());
        for (const std::uint32_t index : changes->retitled) {
            out.retitled.push_back({.index = index,
                                    .text = std::string(outline_cache_->text(index)),
                                    .utf16_offset = outline_cache_->utf16_offset(index)});
        }
        if (const std::optional<blocks::toc::Generations::Splice>& cut = changes->splice) {
            SplicedHeadings& spliced = out.spliced.emplace();
            spliced.first = cut->first;
            spliced.removed = cut->removed;
            spliced.headings.reserve(cut->inserted);
            for (std::size_t index = cut->first; index < cut->first + cut->inserted; ++index) {
                spliced.headings.push_back({.block_id = outline_cache_->block_id(index),
                                            .level = outline_cache_->level(index),
                                            .utf16_offset = outline_cache_->utf16_offset(index),
                                            .text = std::string(outline_cache_->text(index))});
            }
        }
    }
    out.shifts = std::move(changes->shifts);
    return out;
}

void Document::settle_outline() const {
    if (!outline_pending_.empty()) {
        outline_cache_->shift(outline_pending_);
        outline_pending_.clear();
    }
}

void Document::shift_outline(std::uint64_t position, std::int64_t delta) {
    if (delta == 0) {
        return;
    }
    outline_generations_.shifted({position, delta});
    if (outline_cache_) {
        blocks::toc::append_shift(outline_pending_, {position, delta});
        if (outline_pending_.size() > kOutlinePendingLimit) {
            outline_cache_->shift(outline_pending_);
            outline_pending_.clear();
        }
    }
}

std::expected<void, DocumentError> Document::save(save::Roots roots,
                                                  const std::filesystem::path& record_path,
                                                  io::watcher::OwnWrites& registry) {
    const std::optional<SaveCopy> copy = save_copy();
    if (!copy) {
        return {};
    }
    if (auto written = write_save_copy(*copy, roots, record_path, registry); !written) {
        return written;
    }
    mark_saved(*copy);
    return {};
}

std::optional<Document::SaveCopy> Document::save_copy(bool even_clean) const {
    if (!dirty_ && !even_clean) {
        return std::nullopt;
    }
    return SaveCopy{.path = path_,
                    .text = rope_.to_string(),
                    .encoding = encoding_,
                    .had_bom = had_bom_,
                    .at_link = path_was_link_ ? save::AtLink::Follow : save::AtLink::Replace,
                    .revision = revision_};
}

std::expected<void, DocumentError>
Document::write_save_copy(const SaveCopy& copy, save::Roots roots,
                          const std::filesystem::path& record_path,
                          io::watcher::OwnWrites& registry) {
    return save::save_document(copy.path, copy.text, copy.encoding, copy.had_bom, roots,
                               record_path, registry, {}, copy.at_link);
}

void Document::mark_saved(const SaveCopy& copy) {
    if (revision_ == copy.revision && path_ == copy.path) {
        dirty_ = false;
    }
}

} // namespace quillet::document
