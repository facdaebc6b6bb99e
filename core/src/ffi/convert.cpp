/*
 * Maps engine values to the interface's records and back through one overload set: from_api for
 * what comes in, to_api for what goes out. The functions share no state and need no order of
 * calls; larger conversions call smaller ones, so an outgoing rename plan is built from file
 * edits, and those from replacements and preview lines. Where an enum is switched over, a value
 * outside its enumerators gets a fixed fallback, not an error. Many lists go through the vector
 * template in convert.h, which finds just the overloads declared above it, so a new element type
 * must be declared there before the template.
 */
#include "ffi/convert.h"

#include "util/utf8.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <variant>

namespace quillet::ffi {

using namespace api;

// ---- arguments ----

std::string valid_text(std::string text) {
    // Well-formed text is moved out of the parameter on return, so it costs one scan and no copy.
    if (util::is_valid_utf8(text)) {
        return text;
    }
    // A repair can change the length: one stray byte 0xFF becomes U+FFFD, which takes three bytes
    // in UTF-8. A byte offset measured on the caller's original text may therefore not fit the
    // result.
    return util::to_utf8_lossy(text);
}

std::string path_text(const std::filesystem::path& path) {
    // Reads the platform's own form of the path. path::string() would convert it on platforms with
    // wide paths and could fail there. If a part had to be replaced, the text differs from the
    // file's real name.
    return util::to_utf8_lossy(path.native());
}

text::Replacement from_api(FfiReplacement replacement) {
    // Only the text is repaired; start and end pass on as given. C++20 wants designated fields in
    // the order the struct declares them, so text stands first here although the interface's
    // record lists start and end first.
    return {.text = valid_text(std::move(replacement.text)),
            .start = replacement.start,
            .end = replacement.end};
}

// Takes the variant's index as the engine's kind, with no table in between: the alternative at
// index 0 becomes the kind with value 0, and so on. A command added on one side must therefore be
// added at the same place on the other.
edit::EditCommand from_api(const FfiEditCommand& command) {
    using Kind = edit::EditCommand::Kind;
    // The interface lists the commands in the engine's order.
    static_assert(std::variant_size_v<FfiEditCommand::Value> ==
                  static_cast<std::size_t>(Kind::paste_as_markdown) + 1);
    // Pins one position where the check above pins the count. Two other commands swapped on one
    // side would still compile, so the order of the rest has to be kept by hand.
    static_assert(
        std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(Kind::toggle_heading),
                                                  FfiEditCommand::Value>,
                       FfiEditCommand::toggleHeading>);
    edit::EditCommand out{.kind = static_cast<Kind>(command.value.index()), .level = 0};
    // toggleHeading is the one alternative whose payload is read here; with the other kinds level
    // stays 0.
    if (const auto* heading = std::get_if<FfiEditCommand::toggleHeading>(&command.value)) {
        out.level = heading->level;
    }
    return out;
}

edit::EditSettings from_api(const FfiEditSettings& settings) {
    // Dash also stands when markerStyle holds none of the three values below, so the engine gets a
    // defined style in that case too.
    edit::MarkerStyle style = edit::MarkerStyle::dash;
    switch (settings.markerStyle) {
    case FfiBulletStyle::dash:
        style = edit::MarkerStyle::dash;
        break;
    case FfiBulletStyle::asterisk:
        style = edit::MarkerStyle::asterisk;
        break;
    case FfiBulletStyle::plus:
        style = edit::MarkerStyle::plus;
        break;
    }
    // dominantEnding goes through the line-ending overload and takes over its lf fallback; the
    // indent width is copied as given.
    return {.smart_enabled = settings.smartEnabled,
            .dominant_ending = from_api(settings.dominantEnding),
            .indent_width = settings.indentWidth,
            .marker_style = style};
}

edit::EditHints from_api(FfiEditHints hints) {
    // Repairs a hint only if there is one. A missing hint stays missing and does not turn into an
    // empty string, so the engine can tell "not given" from "given but empty".
    auto text = [](std::optional<std::string>& value) -> std::optional<std::string> {
        if (!value) {
            return std::nullopt;
        }
        // The reference points into `hints`, which this function owns as a by-value argument, so
        // the string can be moved out. It is left moved-from, so a hint may be read only once.
        return valid_text(std::move(*value));
    };
    return {.link_url = text(hints.linkUrl),
            .last_language = text(hints.lastLanguage),
            .image_path = text(hints.imagePath),
            .image_alt = text(hints.imageAlt)};
}

edit::section::SectionPlacement from_api(FfiSectionPlacement placement) {
    // With no default label, a compiler that warns about switches can point out an enumerator
    // added later. The return after the switch is reached only by a value outside the listed ones.
    // The other enum switches here follow the same pattern.
    switch (placement) {
    case FfiSectionPlacement::before:
        return edit::section::SectionPlacement::before;
    case FfiSectionPlacement::after:
        return edit::section::SectionPlacement::after;
    case FfiSectionPlacement::childOf:
        return edit::section::SectionPlacement::child_of;
    }
    return edit::section::SectionPlacement::before;
}

document::LineEnding from_api(FfiLineEnding ending) {
    switch (ending) {
    case FfiLineEnding::lf:
        return document::LineEnding::lf;
    case FfiLineEnding::crlf:
        return document::LineEnding::crlf;
    case FfiLineEnding::cr:
        return document::LineEnding::cr;
    }
    // Also decides the dominant ending in the edit settings, which are converted through this
    // overload.
    return document::LineEnding::lf;
}

document::DocumentEncoding from_api(FfiDocumentEncoding encoding) {
    switch (encoding) {
    case FfiDocumentEncoding::utf8:
        return document::DocumentEncoding::utf8;
    case FfiDocumentEncoding::utf8Bom:
        return document::DocumentEncoding::utf8Bom;
    case FfiDocumentEncoding::utf16Le:
        return document::DocumentEncoding::utf16Le;
    case FfiDocumentEncoding::utf16Be:
        return document::DocumentEncoding::utf16Be;
    }
    // The fallback is the variant without a byte order mark, the same one to_api falls back to.
    return document::DocumentEncoding::utf8;
}

history::snapshots::SnapshotReason from_api(FfiSnapshotReason reason) {
    using history::snapshots::SnapshotReason;
    switch (reason) {
    case FfiSnapshotReason::save:
        return SnapshotReason::Save;
    case FfiSnapshotReason::close:
        return SnapshotReason::Close;
    case FfiSnapshotReason::preReload:
        return SnapshotReason::PreReload;
    case FfiSnapshotReason::manual:
        return SnapshotReason::Manual;
    }
    // Manual is the fallback in to_api as well, so an unlisted value lands on the same reason in
    // both directions.
    return SnapshotReason::Manual;
}

index::links::LinkKind from_api(FfiLinkKind kind) {
    // Whatever is not wiki counts as Relative. A third kind would compile and silently become
    // Relative, so it needs a change here and in the to_api for link kinds.
    return kind == FfiLinkKind::wiki ? index::links::LinkKind::Wiki
                                     : index::links::LinkKind::Relative;
}

index::quick_open::FuzzyItem from_api(FfiFuzzyItem item) {
    // The id is passed on untouched, so the caller can match it against the id in a hit. Only the
    // haystack is repaired, and match ranges computed by the engine count over that repaired text.
    return {.id = std::move(item.id), .text = valid_text(std::move(item.haystack))};
}

index::fts::SearchCursor from_api(FfiSearchCursor cursor) {
    // The counterpart of the cursor that leaves in a search page. Both fields go back unchanged,
    // since the score alone does not tell apart two rows that rank equally.
    return {.score = cursor.score, .rowid = cursor.rowid};
}

// The inverse of to_api for rename plans: a plan that went out can come back with the same moves,
// stamps, replacements and preview, in the same order. A field added to the plan has to be carried
// in both functions, or it is lost on the round trip.
index::refactor::RenamePlan from_api(FfiRenamePlan plan) {
    namespace refactor = index::refactor;
    refactor::RenamePlan out;
    for (auto& move : plan.moves) {
        out.moves.push_back(
            {.old_path = std::move(move.oldPath), .new_path = std::move(move.newPath)});
    }
    for (auto& edit : plan.fileEdits) {
        // The two lists start empty and are filled by the loops below; the file edit joins the
        // plan only after both, because it is moved there.
        refactor::FileEdit file{.path = std::move(edit.path),
                                .stamp = {.mtime = edit.stamp.mtime, .size = edit.stamp.size},
                                .replacements = {},
                                .preview = {}};
        for (auto& r : edit.replacements) {
            file.replacements.push_back(
                {.start = r.start, .end = r.end, .text = std::move(r.text)});
        }
        for (auto& line : edit.preview) {
            // The last arm takes insert and also a value that is none of the three, so a new line
            // kind needs its own arm.
            auto kind = line.kind == FfiDiffLineKind::equal     ? refactor::DiffLineKind::Equal
                        : line.kind == FfiDiffLineKind::delete_ ? refactor::DiffLineKind::Delete
                                                                : refactor::DiffLineKind::Insert;
            file.preview.push_back({.kind = kind, .text = std::move(line.text)});
        }
        out.file_edits.push_back(std::move(file));
    }
    // Both lists have the same form on both sides and are moved whole, without a conversion per
    // element.
    out.unreadable = std::move(plan.unreadable);
    out.unwritable = std::move(plan.unwritable);
    return out;
}

// ---- documents ----

FfiAlignment to_api(markdown::Alignment alignment) {
    switch (alignment) {
    case markdown::Alignment::None:
        return FfiAlignment::none;
    case markdown::Alignment::Left:
        return FfiAlignment::left;
    case markdown::Alignment::Center:
        return FfiAlignment::center;
    case markdown::Alignment::Right:
        return FfiAlignment::right;
    }
    return FfiAlignment::none;
}

namespace {

// Takes the vector by reference. The vector template in the header takes it by value and would
// copy the engine's list first, which matters for block kinds, as those are only lent as const.
std::vector<FfiAlignment> to_api_alignments(const std::vector<markdown::Alignment>& alignments) {
    std::vector<FfiAlignment> out;
    out.reserve(alignments.size());
    for (markdown::Alignment a : alignments) {
        out.push_back(to_api(a));
    }
    return out;
}

// Folds three states into an optional flag: no value for an item that is not a task, false for an
// open task, true for a done one. Readers must test for presence before the value, or an open task
// looks like a plain item.
std::optional<bool> task_state(blocks::TaskState state) {
    switch (state) {
    case blocks::TaskState::None:
        return std::nullopt;
    case blocks::TaskState::Unchecked:
        return false;
    case blocks::TaskState::Checked:
        return true;
    }
    return std::nullopt;
}

} // namespace

// Visits the engine's variant with one call operator per block kind. There is no catch-all
// operator, so a kind added to the engine stops the build here until it has a conversion.
FfiBlockKind to_api(const blocks::DetailedKind& kind, const blocks::lists::ListFacts& list) {
    using K = blocks::DetailedKind;
    struct Convert {
        // Held by reference, which is enough because the visitor is used up inside the std::visit
        // call below. The other operators ignore it.
        const blocks::lists::ListFacts& list;
        FfiBlockKind operator()(const K::Paragraph&) const { return FfiBlockKind::paragraph{}; }
        FfiBlockKind operator()(const K::Heading& h) const {
            return FfiBlockKind::heading{.level = h.level};
        }
        FfiBlockKind operator()(const K::ListItem& item) const {
            // ordered, marker, indent and checked come from the item itself; the list and its
            // looseness come from the facts passed in. With the default argument those two are
            // just the defaults of ListFacts.
            return FfiBlockKind::listItem{.ordered = item.ordered,
                                          .marker = item.marker,
                                          .indent = item.indent,
                                          .checked = task_state(item.checked),
                                          .list = list.list,
                                          .looseList = list.loose};
        }
        FfiBlockKind operator()(const K::BlockQuote&) const { return FfiBlockKind::blockQuote{}; }
        FfiBlockKind operator()(const K::CodeFence& fence) const {
            // The parentheses matter: std::string(1, c) is one copy of c, so a '~' gives "~". With
            // braces the 1 would be read as a character and the text would have two.
            return FfiBlockKind::codeFence{.fenceChar = std::string(1, fence.fence),
                                           .lang = fence.language};
        }
        FfiBlockKind operator()(const K::Table& table) const {
            return FfiBlockKind::table{.alignments = to_api_alignments(table.alignments)};
        }
        FfiBlockKind operator()(const K::Frontmatter&) const { return FfiBlockKind::frontmatter{}; }
        FfiBlockKind operator()(const K::ThematicBreak&) const {
            return FfiBlockKind::thematicBreak{};
        }
        FfiBlockKind operator()(const K::HtmlBlock&) const { return FfiBlockKind::htmlBlock{}; }
    };
    return std::visit(Convert{list}, kind.value);
}

FfiInlineRun to_api(blocks::markup::InlineRun run) {
    // The image is wrapped in an explicit optional so that both arms of the conditional share a
    // type with std::nullopt. Its fields are moved out only when an image is present; a run
    // without one leaves with no image.
    return {.text = std::move(run.text),
            .emphasis = run.emphasis,
            .strong = run.strong,
            .strikethrough = run.strikethrough,
            .code = run.code,
            .link = std::move(run.link),
            .image = run.image ? std::optional<FfiImageTarget>(FfiImageTarget{
                                     .destination = std::move(run.image->destination),
                                     .title = std::move(run.image->title),
                                     .path = std::move(run.image->path),
                                     .fileUrl = run.image->file_url})
                               : std::nullopt,
            .footnote = std::move(run.footnote)};
}

FfiTableMarkup to_api(blocks::markup::TableMarkup table) {
    // Header and rows go through the vector template, which calls itself again for nested lists
    // until it reaches single runs. The omitted counts are copied, so the receiver can tell that
    // the table was cut.
    return {.alignments = to_api_alignments(table.alignments),
            .header = to_api(std::move(table.header)),
            .rows = to_api(std::move(table.rows)),
            .omittedRows = table.omitted_rows,
            .omittedColumns = table.omitted_columns};
}

FfiBlockMarkup to_api(blocks::markup::BlockMarkupEntry entry) {
    std::optional<FfiTableMarkup> table;
    // The engine's optional is tested before it is dereferenced, and an absent table leaves as
    // absent, not as a table with no rows.
    if (entry.table) {
        table = to_api(std::move(*entry.table));
    }
    std::vector<FfiListItemMarkup> items;
    items.reserve(entry.items.size());
    // Bound by non-const reference so that the marker and the runs can be moved out of the entry,
    // which this function owns. The items keep their order.
    for (blocks::markup::ListItemMarkup& item : entry.items) {
        items.push_back({.ordered = item.ordered,
                         .marker = std::move(item.marker),
                         .depth = item.depth,
                         .checked = task_state(item.checked),
                         .utf16Start = item.utf16_start,
                         .utf16End = item.utf16_end,
                         .runs = to_api(std::move(item.runs)),
                         .looseList = item.loose_list});
    }
    return {.id = entry.id,
            .utf16Start = entry.utf16_start,
            .utf16End = entry.utf16_end,
            .runs = to_api(std::move(entry.runs)),
            .table = std::move(table),
            .footnoteDefinition = std::move(entry.footnote_definition),
            .items = std::move(items),
            .text = std::move(entry.text),
            .textStart = entry.text_start};
}

FfiContext to_api(blocks::context::Context context) {
    std::vector<FfiListContext> lists;
    lists.reserve(context.list_stack.size());
    // The order of the stack is kept. Unlike in the block markup, checked is copied directly and
    // does not pass through task_state.
    for (blocks::context::ListContext& list : context.list_stack) {
        lists.push_back({.ordered = list.ordered,
                         .marker = std::move(list.marker),
                         .indent = list.indent,
                         .ordinal = list.ordinal,
                         .checked = list.checked});
    }
    const blocks::InlineContext& styles = context.inline_styles;
    std::optional<FfiTableContext> table;
    if (context.table) {
        // Row and column leave as the engine counts them; the shift to counting from 1 is made
        // only for document positions.
        table = FfiTableContext{.row = context.table->row,
                                .col = context.table->col,
                                .align = to_api(context.table->align)};
    }
    std::optional<FfiCodeFenceContext> fence;
    if (context.code_fence) {
        // The fence character becomes a one-character text, as in the block kind.
        fence = FfiCodeFenceContext{.lang = std::move(context.code_fence->lang),
                                    .fenceChar = std::string(1, context.code_fence->fence_char),
                                    .indent = context.code_fence->indent};
    }
    // The block is converted without list facts. The trailing underscore in inline_ is there
    // because inline is a C++ keyword; delete_ has it for the same reason.
    return {.blockId = context.block_id,
            .block = to_api(context.block),
            .listStack = std::move(lists),
            .inline_ = {.emphasis = styles.emphasis,
                        .strong = styles.strong,
                        .code = styles.code,
                        .link = styles.link,
                        .image = styles.image,
                        .strike = styles.strike},
            .table = table,
            .codeFence = std::move(fence),
            .plainText = context.plain_text};
}

FfiTocItem to_api(blocks::toc::TocNode node) {
    // Recursive through the vector template: the children are converted by this same function, and
    // a node without children gives an empty list, which ends the descent. The call depth follows
    // the nesting of the contents tree.
    return {.level = node.level,
            .text = std::move(node.text),
            .utf16Offset = node.utf16_offset,
            .sectionStart = node.section_start,
            .sectionEnd = node.section_end,
            .blockId = node.block_id,
            .children = to_api(std::move(node.children))};
}

FfiTocShift to_api(blocks::toc::Shift shift) {
    return {.position = shift.position, .delta = shift.delta};
}

FfiDiffHunk to_api(diff::DiffHunk hunk) {
    std::vector<FfiDiffHunkLine> lines;
    lines.reserve(hunk.lines.size());
    for (diff::DiffHunkLine& line : hunk.lines) {
        // Set before the switch so that a line kind outside the three cases leaves as context and
        // not as an uninitialised value.
        FfiDiffHunkLineKind kind = FfiDiffHunkLineKind::context;
        switch (line.kind) {
        case diff::DiffHunkLineKind::Context:
            kind = FfiDiffHunkLineKind::context;
            break;
        case diff::DiffHunkLineKind::Delete:
            kind = FfiDiffHunkLineKind::delete_;
            break;
        case diff::DiffHunkLineKind::Insert:
            kind = FfiDiffHunkLineKind::insert;
            break;
        }
        lines.push_back({.kind = kind, .text = std::move(line.text)});
    }
    // Starts and counts are copied from the hunk and not recomputed from the lines, so they stay
    // as the diff set them.
    return {.id = hunk.id,
            .oldStart = hunk.old_start,
            .oldCount = hunk.old_count,
            .newStart = hunk.new_start,
            .newCount = hunk.new_count,
            .lines = std::move(lines)};
}

FfiEditPlan to_api(edit::EditPlan plan) {
    std::vector<FfiReplacement> replacements;
    replacements.reserve(plan.replacements.size());
    // The replacements stay in the plan's order and their offsets are not adjusted for one
    // another.
    for (text::Replacement& r : plan.replacements) {
        replacements.push_back({.start = r.start, .end = r.end, .text = std::move(r.text)});
    }
    std::optional<FfiSelection> selection;
    // A plan with no selection leaves without one. An empty selection such as {5, 5} is different:
    // it is present and has equal ends.
    if (plan.post_selection) {
        selection =
            FfiSelection{.start = plan.post_selection->start, .end = plan.post_selection->end};
    }
    return {.replacements = std::move(replacements), .postSelection = selection};
}

FfiHighlight to_api(const highlight::Highlight& highlight) {
    // The interface lists the token kinds in the engine's order, from 1.
    static_assert(static_cast<int>(highlight::TokenKind::inline_code) + 1 ==
                  static_cast<int>(FfiTokenKind::inlineCode));
    std::vector<FfiHighlightSpan> spans;
    spans.reserve(highlight.spans.size());
    for (const highlight::HighlightSpan& span : highlight.spans) {
        // The shift by one turns the engine's kind 0 into the interface's 1 and its 3 into 4. The
        // check above ties one kind's place, so the order of the others has to match on both
        // sides.
        spans.push_back({.start = span.start,
                         .end = span.end,
                         .kind = static_cast<FfiTokenKind>(static_cast<int>(span.kind) + 1)});
    }
    std::vector<FfiTextRange> monospace;
    monospace.reserve(highlight.monospace.size());
    // Monospace and unspelled share a range type but travel as separate lists, so one stretch of
    // text can be in both. Start and end are UTF-16 offsets and are copied unchanged.
    for (const highlight::Utf16Range& range : highlight.monospace) {
        monospace.push_back({.start = range.start, .end = range.end});
    }
    std::vector<FfiTextRange> unspelled;
    unspelled.reserve(highlight.unspelled.size());
    for (const highlight::Utf16Range& range : highlight.unspelled) {
        unspelled.push_back({.start = range.start, .end = range.end});
    }
    return {.spans = std::move(spans),
            .skippedLongLines = highlight.skipped_long_lines,
            .pending = highlight.pending,
            .monospace = std::move(monospace),
            .provisional = highlight.provisional,
            .unspelled = std::move(unspelled)};
}

FfiLineStats to_api(const highlight::LineStats& stats) {
    return {.medianLineChars = stats.median_line_chars,
            .needsLongLineNotice = stats.needs_long_line_notice,
            .wordCount = stats.word_count};
}

FfiLinkKind to_api(index::links::LinkKind kind) {
    // The mirror of from_api for link kinds: what is not Wiki leaves as relative.
    return kind == index::links::LinkKind::Wiki ? FfiLinkKind::wiki : FfiLinkKind::relative;
}

FfiLinkTarget to_api(index::links::ExtractedLink link) {
    return {.kind = to_api(link.kind),
            .target = std::move(link.target),
            .anchor = std::move(link.anchor),
            .utf16Start = link.utf16_start,
            .utf16End = link.utf16_end};
}

FfiFrontmatterIssue to_api(index::links::FrontmatterIssue issue) {
    // Line and column leave as the issue holds them, with no shift by one as for document
    // positions.
    return {.line = issue.line, .column = issue.column, .message = std::move(issue.message)};
}

FfiDocumentPosition to_api(document::offset::Position position) {
    return {.line = position.line + 1, .column = position.column + 1};
}

FfiDocumentEncoding to_api(document::DocumentEncoding encoding) {
    switch (encoding) {
    case document::DocumentEncoding::utf8:
        return FfiDocumentEncoding::utf8;
    case document::DocumentEncoding::utf8Bom:
        return FfiDocumentEncoding::utf8Bom;
    case document::DocumentEncoding::utf16Le:
        return FfiDocumentEncoding::utf16Le;
    case document::DocumentEncoding::utf16Be:
        return FfiDocumentEncoding::utf16Be;
    }
    return FfiDocumentEncoding::utf8;
}

FfiLineEnding to_api(document::LineEnding ending) {
    switch (ending) {
    case document::LineEnding::lf:
        return FfiLineEnding::lf;
    case document::LineEnding::crlf:
        return FfiLineEnding::crlf;
    case document::LineEnding::cr:
        return FfiLineEnding::cr;
    }
    return FfiLineEnding::lf;
}

// ---- storage and ranking ----

FfiWorkspaceRecord to_api(store::WorkspaceRecord record) {
    return {.path = std::move(record.path),
            .indexPath = std::move(record.index_path),
            .portable = record.portable};
}

FfiSnapshotReason to_api(history::snapshots::SnapshotReason reason) {
    using history::snapshots::SnapshotReason;
    switch (reason) {
    case SnapshotReason::Save:
        return FfiSnapshotReason::save;
    case SnapshotReason::Close:
        return FfiSnapshotReason::close;
    case SnapshotReason::PreReload:
        return FfiSnapshotReason::preReload;
    case SnapshotReason::Manual:
        return FfiSnapshotReason::manual;
    }
    return FfiSnapshotReason::manual;
}

FfiSnapshotInfo to_api(history::snapshots::Snapshot snapshot) {
    return {.id = snapshot.id,
            .path = std::move(snapshot.path),
            .takenAt = snapshot.taken_at,
            .reason = to_api(snapshot.reason),
            .bytes = snapshot.bytes,
            .compressed = snapshot.compressed};
}

FfiRecoveryBuffer to_api(history::recovery::RecoveryBuffer buffer) {
    return {.id = std::move(buffer.id),
            .savedAt = buffer.saved_at,
            .preview = std::move(buffer.preview)};
}

FfiMatchRange to_api(index::quick_open::MatchRange range) {
    return {.start = range.start, .end = range.end};
}

FfiFuzzyHit to_api(index::quick_open::FuzzyHit hit) {
    // The ranges are converted one by one by the overload above and keep their order.
    return {.id = std::move(hit.id),
            .score = hit.score,
            .matchRanges = to_api(std::move(hit.match_ranges))};
}

// ---- workspace index and background work ----

FfiSearchHit to_api(index::fts::SearchHit hit) {
    return {.path = std::move(hit.path),
            .heading = std::move(hit.heading),
            .snippet = std::move(hit.snippet),
            .offset = hit.offset};
}

FfiSearchCursor to_api(index::fts::SearchCursor cursor) {
    return {.score = cursor.score, .rowid = cursor.rowid};
}

FfiSearchPage to_api(index::fts::SearchPage page) {
    std::optional<FfiSearchCursor> next;
    // An engine page without a cursor leaves without one, so the receiver can test for its
    // presence instead of looking for a special score or row.
    if (page.next) {
        next = to_api(*page.next);
    }
    return {.hits = to_api(std::move(page.hits)), .next = next};
}

FfiQuickOpenHit to_api(index::quick_open::QuickOpenHit hit) {
    return {.path = std::move(hit.path),
            .score = hit.score,
            .matchRanges = to_api(std::move(hit.match_ranges))};
}

FfiTagCount to_api(index::tags::TagCount count) {
    return {.tag = std::move(count.tag), .count = count.count};
}

FfiTagFilesPage to_api(index::tags::TagFilesPage page) {
    // Paths and the continuation value are moved through as they are; nothing here reads or
    // interprets `next`.
    return {.paths = std::move(page.paths), .next = std::move(page.next)};
}

FfiBacklink to_api(index::links::Backlink backlink) {
    // The clamp has to come before the cast: -1 cast directly to an unsigned 64-bit number would
    // become 18446744073709551615, while here it becomes 0. A line of 12 stays 12.
    auto line = static_cast<std::uint64_t>(std::max<std::int64_t>(backlink.line, 0));
    auto offset = static_cast<std::uint64_t>(std::max<std::int64_t>(backlink.utf16_offset, 0));
    return {.fromPath = std::move(backlink.from_path),
            .line = static_cast<std::uint32_t>(line),
            .context = std::move(backlink.context),
            .utf16Offset = offset};
}

FfiTreeEntry to_api(index::refactor::TreeEntry entry) {
    return {.name = std::move(entry.name), .path = std::move(entry.path), .isDir = entry.is_dir};
}

FfiLinkResolution to_api(index::links::LinkResolution resolution) {
    // The pointer form of get_if yields null when the link did not resolve, so this test does not
    // throw.
    if (auto* resolved = std::get_if<index::links::Resolved>(&resolution)) {
        return FfiLinkResolution::resolved{.path = std::move(resolved->path),
                                           .anchor = std::move(resolved->anchor)};
    }
    // Reached when the variant does not hold Resolved, and std::get throws if it does not hold
    // Unresolved either. A third outcome would need its own branch before this line.
    auto& unresolved = std::get<index::links::Unresolved>(resolution);
    return FfiLinkResolution::unresolved{.suggestedPath = std::move(unresolved.suggested_path)};
}

FfiPathMove to_api(index::refactor::PathMove move) {
    return {.oldPath = std::move(move.old_path), .newPath = std::move(move.new_path)};
}

FfiTextReplacement to_api(index::refactor::TextReplacement replacement) {
    return {
        .start = replacement.start, .end = replacement.end, .text = std::move(replacement.text)};
}

FfiDiffLine to_api(index::refactor::DiffLine line) {
    using Kind = index::refactor::DiffLineKind;
    // The inverse of the mapping in from_api for rename plans; the two must name the same pairs,
    // or a preview changes on its way out and back. The last arm takes whatever is neither Equal
    // nor Delete.
    auto kind = line.kind == Kind::Equal    ? FfiDiffLineKind::equal
                : line.kind == Kind::Delete ? FfiDiffLineKind::delete_
                                            : FfiDiffLineKind::insert;
    return {.kind = kind, .text = std::move(line.text)};
}

FfiFileEdit to_api(index::refactor::FileEdit edit) {
    // The stamp is copied as it stands, so a plan that is handed back still carries the mtime and
    // size noted for this file.
    return {.path = std::move(edit.path),
            .stamp = {.mtime = edit.stamp.mtime, .size = edit.stamp.size},
            .replacements = to_api(std::move(edit.replacements)),
            .preview = to_api(std::move(edit.preview))};
}

FfiRenameRecovery to_api(index::refactor::RenameRecovery recovery) {
    // Only the moves need converting; the finished and pending lists have the same form on both
    // sides and are moved whole.
    return {.moves = to_api(std::move(recovery.moves)),
            .finished = std::move(recovery.finished),
            .pending = std::move(recovery.pending)};
}

FfiRenamePlan to_api(index::refactor::RenamePlan plan) {
    // File edits nest two more lists, so this one call runs the vector template for edits, then
    // for the replacements and preview lines inside them.
    return {.moves = to_api(std::move(plan.moves)),
            .fileEdits = to_api(std::move(plan.file_edits)),
            .unreadable = std::move(plan.unreadable),
            .unwritable = std::move(plan.unwritable)};
}

FfiIndexReport to_api(index::workspace::IndexReport report) {
    return {.indexed = report.indexed,
            .skipped = report.skipped,
            .removed = report.removed,
            .failed = report.failed,
            .cancelled = report.cancelled};
}

FfiIndexProgress to_api(index::workspace::IndexProgress progress) {
    return {.done = progress.done, .total = progress.total, .current = std::move(progress.current)};
}

FfiFileEvent to_api(const io::watcher::FileChange& change) {
    using Kind = io::watcher::FileChangeKind;
    // The last arm takes every kind that is not one of the first three, so a kind added to the
    // watcher would be reported as renamed until it has its own arm.
    auto kind = change.kind == Kind::Created    ? FfiFileEventKind::created
                : change.kind == Kind::Modified ? FfiFileEventKind::modified
                : change.kind == Kind::Removed  ? FfiFileEventKind::removed
                                                : FfiFileEventKind::renamed;
    return {.path = path_text(change.path), .kind = kind};
}

} // namespace quillet::ffi
