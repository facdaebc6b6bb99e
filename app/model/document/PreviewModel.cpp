/*
 * Keeps the blocks near the visible part of a document ready to draw and brings them up to date as
 * the document changes. A request is first checked against the loaded range; it may then be met by
 * takeChanges(), which patches the loaded blocks, or by load(), which reads a window anew. Both
 * reuse blocks whose source is unchanged, ask the core for the markup of the rest and build the
 * result in makeBlocks(), which cuts long blocks into pieces. The leads, table stamps and
 * revisions held beside m_blocks describe those blocks and have to change together with them.
 */
#include "document/PreviewModel.h"

#include "client/protocols.h"
#include "document/PreviewContent.h"
#include "support/CoreCalls.h"
#include "support/Log.h"
#include "support/Observable.h"
#include "support/UserMessage.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <ranges>

namespace quillet::app {
namespace {

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// `offset` - `base` as a position in a text of `length` units: 0 before the
// text, `length` beyond it.
qsizetype positionIn(std::uint64_t offset, std::uint64_t base, qsizetype length) {
    // Also keeps the unsigned subtraction below from wrapping. With base 100 and length 15, the
    // offset 90 gives 0, 108 gives 8 and 120 gives 15.
    if (offset <= base) {
        return 0;
    }
    return static_cast<qsizetype>(std::min<std::uint64_t>(offset - base, length));
}

std::optional<QString> optionalText(const std::optional<std::string>& utf8) {
    if (!utf8) {
        return std::nullopt;
    }
    return QString::fromStdString(*utf8);
}

bool isCode(const api::FfiBlockKind& kind) {
    return std::holds_alternative<api::FfiBlockKind::codeFence>(kind.value);
}

// The blanks before `at` in `text` when only they lie between it and the
// start of its line; none when that line starts before the text does
// (`fromDocumentStart`: the text starts the document).
std::optional<QStringView> leadBefore(const QString& text, qsizetype at, bool fromDocumentStart) {
    qsizetype from = at;
    while (from > 0 && (text[from - 1] == u' ' || text[from - 1] == u'\t')) {
        --from;
    }
    // The text was cut here, so more blanks or other characters may come before it and the lead is
    // unknown.
    if (from == 0 && !fromDocumentStart) {
        return std::nullopt;
    }
    if (from > 0 && text[from - 1] != u'\n' && text[from - 1] != u'\r') {
        // Something other than blanks stands before the block on its line. That is a known, empty
        // lead, unlike the unknown one above.
        return QStringView();
    }
    return QStringView(text).sliced(from, at - from);
}

// Puts the block at its new place in the source.
void moveTo(PreviewBlock& block, std::uint64_t utf16Start) {
    // The old start is copied first because `shift` still needs it after the block's own start is
    // overwritten. Unsigned wrapping cancels out when a block moves back: 100 to 140 moved to 90
    // ends at 140 - 100 + 90 = 130.
    const std::uint64_t from = block.utf16Start;
    const auto shift = [&](std::uint64_t offset) { return offset - from + utf16Start; };
    block.utf16Start = utf16Start;
    block.utf16End = shift(block.utf16End);
    for (api::FfiListItemMarkup& item : block.items) {
        item.utf16Start = shift(item.utf16Start);
        item.utf16End = shift(item.utf16End);
    }
}

// The block at its new place in the source.
PreviewBlock moved(PreviewBlock&& block, std::uint64_t utf16Start) {
    moveTo(block, utf16Start);
    return std::move(block);
}

} // namespace

PreviewTable::PreviewTable(api::FfiTableMarkup markup)
    : alignments(std::move(markup.alignments)), header(std::move(markup.header)),
      omittedRows(markup.omittedRows), omittedColumns(markup.omittedColumns) {
    // Each row gets a shared pointer so that spliceTableRows() can hand unchanged rows to a newer
    // table without copying their cells.
    rows.reserve(markup.rows.size());
    for (Row& row : markup.rows) {
        rows.push_back(std::make_shared<const Row>(std::move(row)));
    }
}

bool PreviewTable::operator==(const PreviewTable& other) const {
    return alignments == other.alignments && header == other.header &&
           omittedRows == other.omittedRows && omittedColumns == other.omittedColumns &&
           std::ranges::equal(
               rows, other.rows,
               [](const std::shared_ptr<const Row>& a, const std::shared_ptr<const Row>& b) {
                   // Rows shared between two versions of a table are equal by pointer, so just the
                   // rows read anew have their contents compared.
                   return a == b || *a == *b;
               });
}

PreviewModel::PreviewModel(std::shared_ptr<api::FfiDocumentProtocol> document, Overscan overscan,
                           QObject* parent)
    : QObject(parent), m_document(std::move(document)), m_overscan(overscan) {}

PreviewModel::~PreviewModel() = default;

void PreviewModel::ensureLoaded(std::uint64_t start, std::uint64_t end, std::uint64_t revision) {
    // An empty request is met by any loaded range, wherever it lies; nothing is met before a first
    // range is set.
    const auto inside = [&] {
        return m_loadedRange &&
               (start == end || (m_loadedRange->start <= start && end <= m_loadedRange->end));
    };
    if (revision == m_loadedRevision && inside()) {
        return;
    }
    // Taking the changes updates the loaded blocks but does not widen what is loaded, so the range
    // is tested again. A request reaching past it still goes to load().
    if (revision != m_loadedRevision && takeChanges(revision) && inside()) {
        return;
    }
    load(start, end, revision);
}

// Patches the loaded blocks with what changed since m_blocksRevision, and returns false when
// load() has to read the window instead. Every call to the document comes before the first write
// to the loaded state, so a false answer or a failed call leaves the blocks, leads and stamps as
// they were.
bool PreviewModel::takeChanges(std::uint64_t revision) {
    // The first and last blocks are used below, so the list must not be empty. After a failed load
    // the state is not a base to patch, and load() is the one to clear the error.
    if (m_blocks.empty() || !m_loadedRange || m_loadError || !m_blocksRevision) {
        return false;
    }
    try {
        // Changed link reference definitions reach every block's markup.
        if (m_document->referencesGeneration() != m_referencesGeneration) {
            return false;
        }
        api::FfiBlocksSince since = m_document->blocksSince(
            *m_blocksRevision, m_blocks.front().utf16Start, m_blocks.back().utf16End);
        if (!since.change) {
            return false;
        }
        api::FfiBlocksChange& change = *since.change;
        // A reversed range would break the arithmetic below, and huge blocks need the windowed
        // reading of text and markup that load() does.
        if (change.oldUtf16End < change.utf16Start || change.newUtf16End < change.utf16Start ||
            std::ranges::any_of(change.blocks, &PreviewModel::isHuge)) {
            return false;
        }
        // The loaded blocks the change replaces: those starting in it.
        const auto byStart = [](const PreviewBlock& block) { return block.utf16Start; };
        // The search relies on m_blocks being in order of start. A block starting exactly at
        // oldUtf16End is not replaced; it moves with the rest.
        const auto first = std::ranges::lower_bound(m_blocks, change.utf16Start, {}, byStart);
        const auto last =
            std::ranges::lower_bound(first, m_blocks.end(), change.oldUtf16End, {}, byStart);
        const std::span<PreviewBlock> replaced(first, last);
        // The unsigned difference may wrap, and the signed type turns it back: an old end of 120
        // and a new end of 118 give -2.
        const std::int64_t delta = std::int64_t(change.newUtf16End - change.oldUtf16End);
        // The loaded range taken through the change: an end inside it
        // keeps clear of it.
        const auto through = [&](std::uint64_t offset, bool start) {
            // For a change of 100 to 120 into 100 to 118, the offset 50 stays and 200 becomes 198.
            // Inside the change, a range start of 110 becomes 118 and a range end of 110 becomes
            // 100.
            if (offset <= change.utf16Start) {
                return offset;
            }
            if (offset >= change.oldUtf16End) {
                return std::uint64_t(std::int64_t(offset) + delta);
            }
            return start ? change.newUtf16End : change.utf16Start;
        };
        const Utf16Range window{through(m_loadedRange->start, true),
                                through(m_loadedRange->end, false)};

        std::vector<PreviewBlock> made;
        QHash<std::uint64_t, std::uint64_t> stamps;
        if (!change.blocks.empty()) {
            const std::uint64_t textStart = change.blocks.front().utf16Start;
            // Reads up to blanksReach units more in front, stopping at the document's start, so
            // that leadBefore() can see the indentation of a first list item.
            const std::uint64_t sliceStart = textStart - std::min(textStart, blanksReach);
            const QString text = QString::fromStdString(
                m_document->slice(sliceStart, change.blocks.back().utf16End));
            std::vector<PreviewBlock*> reused =
                reusableBlocks(change.blocks, replaced, sliceStart, text);
            MarkupAnswer markup;
            // When each block of the change is reused, no markup is asked for and the empty answer
            // will do.
            if (std::ranges::any_of(reused, [](const PreviewBlock* b) { return !b; })) {
                markup =
                    readMarkup({textStart, change.blocks.back().utf16End}, change.blocks, reused);
                // An answer that misses a block, or keeps rows of a table not held here, cannot be
                // used. This is settled before anything is altered.
                if (!coversChanged(change.blocks, reused, markup.blocks) ||
                    !std::ranges::all_of(markup.rowsKept, [this](const api::FfiRowsKept& kept) {
                        return tableKeeping(kept) != nullptr;
                    })) {
                    return false;
                }
            }
            // Copied, not taken: what changed is told by comparing.
            made = makeBlocks(change.blocks, markup.blocks, sliceStart, text, window,
                              std::move(reused), false);
            // Has to run before the replaced blocks' stamps are removed and while m_blocks holds
            // the old tables: tableKeeping() needs both to find the kept rows.
            stamps = spliceTableRows(made, markup);
            for (const PreviewBlock& block : replaced) {
                m_leads.remove(block.id);
                m_tableStamps.remove(block.id);
            }
            rememberLeads(made, sliceStart, text);
        } else {
            for (const PreviewBlock& block : replaced) {
                m_leads.remove(block.id);
                m_tableStamps.remove(block.id);
            }
        }
        // Merges into the stamps of the loaded tables outside the change, which are still good.
        m_tableStamps.insert(stamps);

        // The loaded blocks before the change stay, those after it move.
        bool changed =
            delta != 0 || made.size() != replaced.size() || !std::ranges::equal(made, replaced);
        // In place: a key changes a block or two of hundreds, and moves
        // none of them along the list unless blocks come or go.
        const auto before = first - m_blocks.begin();
        // Positions are kept as counts from here on, because inserting or erasing makes `first`
        // and `replaced` invalid.
        const auto replacedCount = std::ptrdiff_t(replaced.size());
        const auto madeCount = std::ptrdiff_t(made.size());
        // The part both lists have is overwritten and the remainder inserted or erased. With three
        // blocks replaced by one, one is overwritten and two are erased.
        const auto common = std::min(replacedCount, madeCount);
        std::ranges::move(made.begin(), made.begin() + common, first);
        if (madeCount > replacedCount) {
            m_blocks.insert(m_blocks.begin() + before + common,
                            std::make_move_iterator(made.begin() + common),
                            std::make_move_iterator(made.end()));
        } else if (madeCount < replacedCount) {
            m_blocks.erase(m_blocks.begin() + before + common,
                           m_blocks.begin() + before + replacedCount);
        }
        if (delta != 0) {
            // The blocks just made already have their new offsets, so the shift starts after them.
            for (auto block = m_blocks.begin() + before + madeCount; block != m_blocks.end();
                 ++block) {
                moveTo(*block, std::uint64_t(std::int64_t(block->utf16Start) + delta));
            }
        }
        // A list reaching into the change may have become another list, or
        // loose, in items far from it.
        for (const api::FfiListSpan& span : change.lists) {
            // Runs after the shift, so that the search sees the later blocks at their new places.
            auto item = std::ranges::lower_bound(m_blocks, span.utf16Start, {}, byStart);
            for (; item != m_blocks.end() && item->utf16Start < span.utf16End; ++item) {
                auto* kind = std::get_if<api::FfiBlockKind::listItem>(&item->kind.value);
                if (kind && (kind->list != span.list || kind->looseList != span.looseList)) {
                    kind->list = span.list;
                    kind->looseList = span.looseList;
                    // These blocks may lie outside the ones compared above, so the difference has
                    // to be noted here.
                    changed = true;
                }
            }
        }
        // The next call asks for changes from the revision this answer describes, which is not
        // taken from the caller's `revision`.
        m_blocksRevision = since.revision;
        assignIfChanged(m_loadedRevision, revision, this, &PreviewModel::loadedRevisionChanged);
        const std::uint64_t madeEnd = m_blocks.empty() ? window.end : m_blocks.back().utf16End;
        // Widened to the first and last blocks, since a block may reach over the edge of the
        // window.
        setLoadedRange(Utf16Range{
            std::min(window.start, m_blocks.empty() ? window.start : m_blocks.front().utf16Start),
            std::max(window.end, madeEnd)});
        if (changed) {
            emit blocksChanged();
        }
        return true;
    } catch (const std::exception&) {
        // Read whole: a failure there is reported.
        return false;
    }
}

// Goes straight to load() when the offset is not covered, without trying to take changes: the
// point asked for is expected to be away from the loaded blocks, or the revision is another.
void PreviewModel::ensureLoadedAround(std::uint64_t offset, std::uint64_t revision) {
    if (revision == m_loadedRevision && m_loadedRange && m_loadedRange->start <= offset &&
        offset < m_loadedRange->end) {
        return;
    }
    const std::uint64_t start = offset < aroundReach ? 0 : offset - aroundReach;
    load(start, saturatingAdd(offset, aroundReach), revision);
}

// Loads the whole document when it is within wholeDocumentLimit. In a longer one it loads a
// stretch about the offset, reaching aroundReach before it and showReach after it. With a length
// that is unknown or zero, the initial range is asked for.
void PreviewModel::ensureLoadedToShow(std::uint64_t offset, std::uint64_t revision) {
    const std::optional<std::uint64_t> length = documentLength();
    if (length && *length > wholeDocumentLimit) {
        // An offset past the end, as after a deletion, is brought back to the end so that the
        // range stays in the document.
        const std::uint64_t at = std::min(offset, *length);
        ensureLoaded(at < aroundReach ? 0 : at - aroundReach,
                     std::min(*length, saturatingAdd(at, showReach)), revision);
        return;
    }
    const Utf16Range range = length && *length > 0 ? Utf16Range{0, *length} : initialRange;
    ensureLoaded(range.start, range.end, revision);
}

Utf16Range PreviewModel::loadRange(const std::optional<Utf16Range>& visibleBlockRange) const {
    const std::optional<std::uint64_t> length = documentLength();
    if (!length || *length == 0) {
        return initialRange;
    }
    if (*length <= wholeDocumentLimit) {
        return {0, *length};
    }
    if (!visibleBlockRange) {
        // With no visible blocks to go by, what is loaded stays the choice.
        return m_loadedRange.value_or(initialRange);
    }
    const std::uint64_t start = std::min(visibleBlockRange->start, *length);
    const std::uint64_t end = std::min(std::max(visibleBlockRange->end, start), *length);
    // Each side gets at least leadReach, or as much as is visible if that is more: then a visible
    // span of L units makes a range of up to 3L, cut at the document's ends.
    const std::uint64_t lead = std::max(leadReach, end - start);
    return {lead < start ? start - lead : 0, std::min(*length, saturatingAdd(end, lead))};
}

Utf16Range PreviewModel::window(std::uint64_t visibleStart, std::uint64_t visibleEnd,
                                std::uint64_t length) const {
    // Brings both ends into the document and turns a reversed range into an empty one at its
    // start.
    const std::uint64_t start = std::min(visibleStart, length);
    const std::uint64_t end = std::min(std::max(visibleEnd, start), length);
    // std::llround rounds halves away from zero.
    const auto widened = static_cast<double>(end - start) * m_overscan.fraction;
    // Near 9.2e18 the value comes close to the largest long long, past which llround() has no
    // defined result, so the share becomes the largest integer instead. A negative share counts as
    // 0.
    const std::uint64_t share =
        widened >= 9.2e18 ? std::numeric_limits<std::uint64_t>::max()
                          : static_cast<std::uint64_t>(std::max(0LL, std::llround(widened)));
    // The maximum is applied last and wins over the minimum. With a fraction of 0.5, a span of
    // 4000 has a share of 2000 units for each side before these limits.
    const std::uint64_t overscan =
        std::min(m_overscan.maximum, std::max(m_overscan.minimum, share));
    return {overscan < start ? start - overscan : 0,
            std::min(length, saturatingAdd(end, overscan))};
}

// Reads the window about a range anew. Everything asked of the document comes before makeBlocks()
// starts taking loaded blocks apart, so when one of those calls fails the earlier blocks stay
// whole beside the error.
void PreviewModel::load(std::uint64_t start, std::uint64_t end, std::uint64_t revision) {
    // Recorded first: a failed load is not retried at this revision inside
    // the range loaded before.
    assignIfChanged(m_loadedRevision, revision, this, &PreviewModel::loadedRevisionChanged);

    // A length that cannot be read counts as 0, which makes the window empty.
    const Utf16Range window = this->window(start, end, documentLength().value_or(0));
    try {
        const std::vector<api::FfiBlock> blocks = m_document->blocks(window.start, window.end);
        // Cleared until the load has succeeded, so that takeChanges() cannot patch from a
        // half-finished state.
        m_blocksRevision.reset();
        if (blocks.empty()) {
            setBlocks({});
            // The window is cut to the document's length, so for an empty document it is 0 to 0.
            // Reaching further lets a repeated request for the initial range count as loaded
            // instead of reading again.
            setLoadedRange(Utf16Range{
                window.start, std::max(window.end, saturatingAdd(window.start, initialRange.end))});
            setLoadError(std::nullopt);
            return;
        }
        // Of a huge block at either end only the part near the window is read.
        const std::uint64_t textStart = isHuge(blocks.front())
                                            ? hugeTextRange(blocks.front(), window).start
                                            : blocks.front().utf16Start;
        // Never less than the start, as the slice below needs a range in order.
        const std::uint64_t textEnd =
            std::max(isHuge(blocks.back()) ? hugeTextRange(blocks.back(), window).end
                                           : blocks.back().utf16End,
                     textStart);
        // A little before the first block too: the blanks a list item's
        // line starts with shape its items.
        const std::uint64_t sliceStart = textStart - std::min(textStart, blanksReach);
        const QString text = QString::fromStdString(m_document->slice(sliceStart, textEnd));

        // A block that comes again with its kind and source unchanged is drawn
        // as before: only the others' markup is asked for (typing changes one
        // block of the hundreds in the window). A changed link reference
        // definition may change any block's markup.
        const std::uint64_t references = m_document->referencesGeneration();
        // The pointers lead into m_blocks, which must not be resized or reordered until
        // makeBlocks() has used them.
        std::vector<PreviewBlock*> reused =
            references == m_referencesGeneration
                ? reusableBlocks(blocks, m_blocks, sliceStart, text)
                : std::vector<PreviewBlock*>(blocks.size(), nullptr);
        m_referencesGeneration = references;
        // Held in a local until the blocks are in place; m_blocksRevision takes it at the end.
        const std::uint64_t blocksRevision = m_document->revision();
        // Of a huge code block, the body of the pieces made: what the window
        // asks for takes them in.
        std::optional<Utf16Range> asked;
        Utf16Range whole = window;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            // A huge code block needs markup just for the pieces in the window. Other huge blocks
            // are drawn from their source and ask for none, and a reused block already has its
            // own.
            std::optional<Utf16Range> range;
            if (isHuge(blocks[i]) && isCode(blocks[i].kind)) {
                const std::vector<HugePiece> pieces =
                    hugePieces(blocks[i], sliceStart, text, window);
                if (!pieces.empty()) {
                    range = Utf16Range{pieces.front().range.start, pieces.back().range.end};
                    whole = {std::min(whole.start, range->start), std::max(whole.end, range->end)};
                }
            } else if (!reused[i] && !isHuge(blocks[i])) {
                range = Utf16Range{blocks[i].utf16Start,
                                   std::max(blocks[i].utf16End, blocks[i].utf16Start)};
            }
            if (range) {
                // Blocks come in source order, so the first range sets the start and the latest
                // one the end. Reused blocks lying between them are covered too.
                asked = Utf16Range{asked ? asked->start : range->start, range->end};
            }
        }
        MarkupAnswer markup;
        if (asked) {
            // If the blocks span 0 to 9000 and one at 400 to 450 is new, just 400 to 450 is asked
            // for.
            const bool narrow =
                asked->start < asked->end &&
                (asked->start > blocks.front().utf16Start || asked->end < blocks.back().utf16End);
            markup = readMarkup(narrow ? *asked : whole, blocks, reused);
            // The narrow range is a saving and not relied on: if a block that needs markup is
            // missing from the answer, the whole range is read.
            if (narrow && !coversChanged(blocks, reused, markup.blocks)) {
                markup = readMarkup(whole, blocks, reused);
            }
            // The replacement answer carries no stamps, so these tables lose theirs and will be
            // read in full the next time they change.
            if (!std::ranges::all_of(markup.rowsKept, [this](const api::FfiRowsKept& kept) {
                    return tableKeeping(kept) != nullptr;
                })) {
                // Rows kept of a table not loaded as the core thinks: read whole.
                markup = MarkupAnswer{m_document->markup(whole.start, whole.end), {}, {}};
            }
        }

        // Blocks reused where they were are as they were; a block reused
        // elsewhere has moved. Only when neither tells, the blocks are
        // compared with those loaded.
        bool inPlace = blocks.size() == m_blocks.size();
        // A different number of blocks is a change in itself, so the signal is certain without
        // comparing.
        bool movedOrNew = !inPlace;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (!reused[i]) {
                // Same index, same pointer and same start together mean the block has not moved at
                // all.
                inPlace = false;
            } else if (i >= m_blocks.size() || reused[i] != &m_blocks[i] ||
                       reused[i]->utf16Start != blocks[i].utf16Start) {
                inPlace = false;
                movedOrNew = true;
            }
        }
        // Left for one case: as many blocks as before, the reused ones in place and at least one
        // read anew. That one may still have come out equal.
        const bool compare = !inPlace && !movedOrNew;
        // When the lists will be compared, reused blocks are copied so that m_blocks stays intact.
        // Otherwise they are moved out of it, which leaves hollow blocks behind.
        std::vector<PreviewBlock> made = makeBlocks(blocks, markup.blocks, sliceStart, text, window,
                                                    std::move(reused), !compare);
        // Reads the old rows from m_blocks and the old stamps, so it comes before either is
        // replaced. Tables that get rows spliced were not reused, as readMarkup() offers stamps
        // for no others, so their rows have not been moved out.
        m_tableStamps = spliceTableRows(made, markup);
        // The old leads were needed by reusableBlocks() above; from here on, just those of the new
        // blocks count.
        m_leads.clear();
        rememberLeads(made, sliceStart, text);
        // Pieces of a long code block left out end the range where the made ones end.
        const std::uint64_t madeStart = made.empty() ? textStart : made.front().utf16Start;
        const std::uint64_t madeEnd =
            made.empty() ? textEnd : std::max(made.back().utf16End, madeStart);
        if (compare) {
            setBlocks(std::move(made));
        } else {
            // Needed even when nothing changed, because the reused blocks were moved out of
            // m_blocks. In that case no signal is sent.
            m_blocks = std::move(made);
            if (!inPlace) {
                emit blocksChanged();
            }
        }
        setLoadedRange(
            Utf16Range{std::min(window.start, madeStart), std::max(window.end, madeEnd)});
        // From here takeChanges() may patch these blocks.
        m_blocksRevision = blocksRevision;
        setLoadError(std::nullopt);
    } catch (const std::exception& error) {
        Log::failed(Log::preview(), u"preview load", error);
        setLoadError(userMessage(error));
    }
}

// Gives, for each of `blocks`, the candidate that can stand for it, or null where it must be made
// anew. Id, kind and source text have to match, but not the offset: makeBlocks() sets the new
// place. The pointers are good as long as the candidates stay where they are.
std::vector<PreviewBlock*> PreviewModel::reusableBlocks(const std::vector<api::FfiBlock>& blocks,
                                                        std::span<PreviewBlock> candidates,
                                                        std::uint64_t textStart,
                                                        const QString& text) {
    QHash<std::uint64_t, PreviewBlock*> loaded;
    loaded.reserve(qsizetype(candidates.size()));
    for (PreviewBlock& block : candidates) {
        // Code is made anew because its pieces depend on the window. Later pieces of a huge block
        // carry their number in the high bits of the id and do not stand for a whole block.
        if (!isCode(block.kind) && block.id >> pieceIdShift == 0) {
            loaded.insert(block.id, &block);
        }
    }
    std::vector<PreviewBlock*> reused(blocks.size(), nullptr);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const api::FfiBlock& block = blocks[i];
        PreviewBlock* earlier = loaded.value(block.id);
        if (!earlier || isCode(block.kind) || isHuge(block) || earlier->kind != block.kind) {
            continue;
        }
        const qsizetype rawStart = positionIn(block.utf16Start, textStart, text.size());
        const qsizetype rawEnd =
            std::max(rawStart, positionIn(block.utf16End, textStart, text.size()));
        if (QStringView(text).sliced(rawStart, rawEnd - rawStart) != earlier->raw) {
            continue;
        }
        // A list item indented from two blanks to four can keep the same source while its markup
        // changes, so the blanks before it must match as well. If the lead is unknown now or was
        // not remembered, the item is read again.
        if (std::holds_alternative<api::FfiBlockKind::listItem>(block.kind.value)) {
            const std::optional<QStringView> lead = leadBefore(text, rawStart, textStart == 0);
            const auto kept = m_leads.constFind(block.id);
            if (!lead || kept == m_leads.cend() || *kept != *lead) {
                continue;
            }
        }
        reused[i] = earlier;
    }
    return reused;
}

// Asks for plain markup unless a table has to be read. Then it sends the stamps held for such
// tables, so that the answer may leave out rows already here and name them in rowsKept.
PreviewModel::MarkupAnswer
PreviewModel::readMarkup(const Utf16Range& range, const std::vector<api::FfiBlock>& blocks,
                         const std::vector<PreviewBlock*>& reused) const {
    const auto isTable = [](const api::FfiBlock& block) {
        return std::holds_alternative<api::FfiBlockKind::table>(block.kind.value);
    };
    std::vector<api::FfiHeldMarkup> held;
    bool asksTable = false;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (reused[i] || !isTable(blocks[i])) {
            continue;
        }
        asksTable = true;
        // A table without a stamp is not listed, as there is no known version of its rows to build
        // on.
        if (const auto stamp = m_tableStamps.constFind(blocks[i].id);
            stamp != m_tableStamps.cend()) {
            held.push_back({blocks[i].id, *stamp});
        }
    }
    if (!asksTable) {
        return {m_document->markup(range.start, range.end), {}, {}};
    }
    api::FfiMarkupSince since = m_document->markupSince(range.start, range.end, std::move(held));
    MarkupAnswer answer{std::move(since.blocks), {}, std::move(since.rowsKept)};
    // Stamps match the blocks by index. The second bound covers a list of stamps shorter than the
    // blocks; a table left without one is not offered as held next time.
    for (std::size_t i = 0; i < answer.blocks.size() && i < since.stamps.size(); ++i) {
        if (answer.blocks[i].table) {
            answer.tableStamps.insert(answer.blocks[i].id, since.stamps[i]);
        }
    }
    return answer;
}

// Finds the loaded table whose rows an answer wants to keep, or null if it cannot supply them. The
// sum is first checked for wrapping. With 10 rows loaded, keeping 6 before and 5 after is refused,
// since one row would appear twice.
PreviewBlock* PreviewModel::tableKeeping(const api::FfiRowsKept& kept) {
    const auto loaded = std::ranges::find(m_blocks, kept.id, &PreviewBlock::id);
    if (loaded == m_blocks.end() || !loaded->table || !m_tableStamps.contains(kept.id) ||
        kept.before + kept.after < kept.before ||
        kept.before + kept.after > loaded->table->rows.size()) {
        return nullptr;
    }
    return &*loaded;
}

// Completes tables that came with their changed rows alone, and returns the stamps for the tables
// in `made`. If 10 rows are loaded and the answer keeps 4 before and 5 after around one new row,
// the result is 4 + 1 + 5 rows, nine of them shared with the loaded table.
QHash<std::uint64_t, std::uint64_t> PreviewModel::spliceTableRows(std::vector<PreviewBlock>& made,
                                                                  MarkupAnswer& answer) {
    for (const api::FfiRowsKept& kept : answer.rowsKept) {
        PreviewBlock* loaded = tableKeeping(kept);
        const auto block = std::ranges::find(made, kept.id, &PreviewBlock::id);
        if (!loaded || block == made.end() || !block->table) {
            // The table could not be completed, so its stamp must not claim rows it lacks.
            answer.tableStamps.remove(kept.id);
            continue;
        }
        // The kept rows are shared, not copied: the block shown shares them too.
        const auto& from = loaded->table->rows;
        auto& rows = block->table->rows;
        const auto before = std::ptrdiff_t(kept.before);
        const auto after = std::ptrdiff_t(kept.after);
        rows.insert(rows.end(), from.end() - after, from.end());
        rows.insert(rows.begin(), from.begin(), from.begin() + before);
        // The old stamp describes the rows before the splice; the answer's stamp takes its place.
        m_tableStamps.remove(kept.id);
    }
    // The stamps of the tables read now, and of those kept as they were.
    QSet<std::uint64_t> read;
    for (const api::FfiBlockMarkup& entry : answer.blocks) {
        read.insert(entry.id);
    }
    QHash<std::uint64_t, std::uint64_t> stamps;
    for (const PreviewBlock& block : made) {
        // A table in the answer takes its stamp from there or has none. Falling back to the old
        // stamp would pair it with the wrong rows.
        const QHash<std::uint64_t, std::uint64_t>& from =
            read.contains(block.id) ? answer.tableStamps : m_tableStamps;
        if (const auto stamp = from.constFind(block.id); block.table && stamp != from.cend()) {
            stamps.insert(block.id, *stamp);
        }
    }
    return stamps;
}

// Huge blocks are left out of the check, because appendHugePieces() can draw them without markup.
bool PreviewModel::coversChanged(const std::vector<api::FfiBlock>& blocks,
                                 const std::vector<PreviewBlock*>& reused,
                                 const std::vector<api::FfiBlockMarkup>& markup) {
    QSet<std::uint64_t> answered;
    for (const api::FfiBlockMarkup& entry : markup) {
        answered.insert(entry.id);
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (!reused[i] && !isHuge(blocks[i]) && !answered.contains(blocks[i].id)) {
            return false;
        }
    }
    return true;
}

void PreviewModel::rememberLeads(const std::vector<PreviewBlock>& blocks, std::uint64_t textStart,
                                 const QString& text) {
    for (const PreviewBlock& block : blocks) {
        if (std::holds_alternative<api::FfiBlockKind::listItem>(block.kind.value)) {
            const qsizetype at = positionIn(block.utf16Start, textStart, text.size());
            // An unknown lead is not recorded, so reusableBlocks() will have the item read again.
            // The view is copied because it points into `text`, which goes away with the read.
            if (const std::optional<QStringView> lead = leadBefore(text, at, textStart == 0)) {
                m_leads.insert(block.id, lead->toString());
            }
        }
    }
}

// Builds the preview blocks in source order, from offsets in the document and a `text` that begins
// at `textStart`. The result need not match `blocks` one to one: long code and huge blocks add
// several pieces, or none where the window misses them. With `takeReused` the blocks behind
// `reused` are moved from, so the caller must not read their contents afterwards.
std::vector<PreviewBlock> PreviewModel::makeBlocks(const std::vector<api::FfiBlock>& blocks,
                                                   const std::vector<api::FfiBlockMarkup>& markup,
                                                   std::uint64_t textStart, const QString& text,
                                                   std::optional<Utf16Range> window,
                                                   std::vector<PreviewBlock*> reused,
                                                   bool takeReused) {
    QHash<std::uint64_t, const api::FfiBlockMarkup*> markupByID;
    markupByID.reserve(static_cast<qsizetype>(markup.size()));
    for (const api::FfiBlockMarkup& entry : markup) {
        // The first entry wins if an id comes twice.
        if (!markupByID.contains(entry.id)) {
            markupByID.insert(entry.id, &entry);
        }
    }

    std::vector<PreviewBlock> previewBlocks;
    previewBlocks.reserve(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const api::FfiBlock& block = blocks[i];
        if (i < reused.size() && reused[i]) {
            previewBlocks.push_back(moved(
                takeReused ? std::move(*reused[i]) : PreviewBlock(*reused[i]), block.utf16Start));
            continue;
        }
        if (isHuge(block)) {
            appendHugePieces(block, textStart, text, window, markupByID.value(block.id),
                             previewBlocks);
            continue;
        }
        // Positions are clamped to the text, so a block reaching past it gets the part that is
        // there.
        const qsizetype rawStart = positionIn(block.utf16Start, textStart, text.size());
        const qsizetype rawEnd =
            std::max(rawStart, positionIn(block.utf16End, textStart, text.size()));
        PreviewBlock& preview = previewBlocks.emplace_back();
        preview.id = block.id;
        preview.kind = block.kind;
        preview.raw = text.sliced(rawStart, rawEnd - rawStart);
        preview.hasVeryLongLine = hasVeryLongLine(preview.raw);
        preview.utf16Start = block.utf16Start;
        preview.utf16End = block.utf16End;
        const api::FfiBlockMarkup* entry = markupByID.value(block.id);
        // Without an entry the block keeps its source as text and has no runs, table or items.
        if (entry) {
            preview.runs = entry->runs;
            preview.table = entry->table;
            preview.items = entry->items;
            preview.footnoteDefinition = optionalText(entry->footnoteDefinition);
        }
        // A table's text is its source (the core leaves it out of a table
        // that comes with its changed rows alone).
        const bool table = std::holds_alternative<api::FfiBlockKind::table>(block.kind.value);
        preview.text = entry && !preview.hasVeryLongLine && !table
                           ? QString::fromStdString(entry->text)
                           : trimmingTrailingNewlines(preview.raw);
        if (std::holds_alternative<api::FfiBlockKind::codeFence>(block.kind.value) && entry &&
            !preview.hasVeryLongLine) {
            // The text of a long code block is made piece by piece.
            const qsizetype bodyStart =
                positionIn(entry->textStart, block.utf16Start, preview.raw.size());
            const qsizetype bodyLine = QStringView(preview.raw).first(bodyStart).count(u'\n');
            // Moved out and popped before cutting, because the pieces go into the same vector and
            // adding them could leave `preview` dangling.
            PreviewBlock whole = std::move(preview);
            previewBlocks.pop_back();
            appendCodePieces(std::move(whole), bodyLine, window, previewBlocks);
        }
    }
    return previewBlocks;
}

// Cuts a code block into pieces of codePieceLines raw lines, adding those that meet the window.
// Raw text and body are cut at the same raw lines, so the fence lines count towards a piece's
// length but not its text.
void PreviewModel::appendCodePieces(PreviewBlock&& block, qsizetype bodyLine,
                                    const std::optional<Utf16Range>& window,
                                    std::vector<PreviewBlock>& out) {
    // Where each piece starts in the raw text, and where the last one ends.
    std::vector<qsizetype> starts{0};
    qsizetype lines = 0;
    // A break at the very end starts no new line and is not counted.
    for (qsizetype at = block.raw.indexOf(u'\n'); at >= 0 && at + 1 < block.raw.size();
         at = block.raw.indexOf(u'\n', at + 1)) {
        if (++lines % codePieceLines == 0) {
            starts.push_back(at + 1);
        }
    }
    // Three starts mean more than twice codePieceLines raw lines; anything shorter stays whole. So
    // does a block whose raw text was clipped, as positions in it would no longer match the source
    // offsets.
    if (starts.size() < 3 || std::uint64_t(block.raw.size()) != block.utf16End - block.utf16Start) {
        out.push_back(std::move(block));
        return;
    }
    // The body lines of raw lines [first, first + count): piece k starts on
    // raw line k * codePieceLines.
    const QList<QStringView> body = QStringView(block.text).split(u'\n');
    const auto bodyOf = [&](qsizetype first, qsizetype count) {
        const qsizetype from = std::clamp<qsizetype>(first - bodyLine, 0, body.size());
        const qsizetype to = std::clamp<qsizetype>(first + count - bodyLine, from, body.size());
        QString text;
        for (qsizetype line = from; line < to; ++line) {
            if (line > from) {
                text += u'\n';
            }
            text += body[line];
        }
        return text;
    };
    // Half the largest value, so that adding the first line to it cannot overflow.
    const qsizetype unbounded = std::numeric_limits<qsizetype>::max() / 2;
    // A last piece of no body lines (blank lines and the closing fence
    // alone) would show an empty piece: it joins the one before.
    if (bodyLine + body.size() <= qsizetype(starts.size() - 1) * codePieceLines) {
        starts.pop_back();
    }
    // The end of the text closes the list, so each piece runs from one entry to the next.
    starts.push_back(block.raw.size());
    const std::size_t count = starts.size() - 1;
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint64_t start = block.utf16Start + std::uint64_t(starts[k]);
        const std::uint64_t end =
            k + 1 == count ? block.utf16End : block.utf16Start + std::uint64_t(starts[k + 1]);
        // Pieces are skipped after the cuts are fixed, so scrolling changes which pieces are made
        // but not their bounds or ids.
        if (window && (end <= window->start || start >= window->end)) {
            continue;
        }
        PreviewBlock& piece = out.emplace_back();
        // The first piece keeps the block's own id and the others add their number in the high
        // bits. This needs block ids that stay below those bits.
        piece.id = k == 0 ? block.id : block.id | (std::uint64_t(k) << pieceIdShift);
        piece.kind = block.kind;
        piece.raw = block.raw.sliced(starts[k], starts[k + 1] - starts[k]);
        piece.text =
            bodyOf(qsizetype(k) * codePieceLines, k + 1 == count ? unbounded : codePieceLines);
        piece.utf16Start = start;
        piece.utf16End = end;
        piece.continuesAbove = k > 0;
        piece.continuesBelow = k + 1 < count;
    }
}

bool PreviewModel::isHuge(const api::FfiBlock& block) {
    using Kind = api::FfiBlockKind;
    const bool pieced = std::holds_alternative<Kind::paragraph>(block.kind.value) ||
                        std::holds_alternative<Kind::blockQuote>(block.kind.value) ||
                        std::holds_alternative<Kind::htmlBlock>(block.kind.value) ||
                        isCode(block.kind);
    // The ends are compared first because the subtraction would wrap for a reversed range and look
    // huge.
    return pieced && block.utf16End > block.utf16Start &&
           block.utf16End - block.utf16Start > hugeBlockUnits;
}

std::uint64_t PreviewModel::hugePieceReachOf(const api::FfiBlock& block) {
    // A code piece starts on a line of its own, wherever in the piece's
    // span that is: short of the next piece's start, a line too long to
    // draw but as raw text anyway.
    return isCode(block.kind) ? hugePieceUnits - 1 : hugePieceReach;
}

// The part of a huge block's text needed to cut the pieces that meet the window. With U for
// hugePieceUnits, a window from 5.3 U to 6.2 U into the block needs text from 4 U to 7 U plus the
// reach and one unit, cut at the block's end. The extra reach lets hugePieces() find where the
// last piece ends.
Utf16Range PreviewModel::hugeTextRange(const api::FfiBlock& block, const Utf16Range& window) {
    const std::uint64_t length = block.utf16End - block.utf16Start;
    const std::uint64_t from = std::clamp(window.start, block.utf16Start, block.utf16End);
    const std::uint64_t to = std::clamp(window.end, from, block.utf16End);
    // A piece starts up to its reach (short of a piece's length) past its
    // nominal start: the piece before the window's may reach into it.
    const std::uint64_t first = (from - block.utf16Start) / hugePieceUnits;
    const std::uint64_t startPiece = first == 0 ? 0 : first - 1;
    const std::uint64_t endPiece = (to - block.utf16Start) / hugePieceUnits + 1;
    return {block.utf16Start + startPiece * hugePieceUnits,
            block.utf16Start +
                std::min(length, endPiece * hugePieceUnits + hugePieceReachOf(block) + 1)};
}

std::vector<PreviewModel::HugePiece>
PreviewModel::hugePieces(const api::FfiBlock& block, std::uint64_t textStart, const QString& text,
                         const std::optional<Utf16Range>& window) {
    const std::uint64_t length = block.utf16End - block.utf16Start;
    // Rounds up, so a last, shorter stretch is a piece too: 2.5 times the unit makes three.
    const std::uint64_t count = (length + hugePieceUnits - 1) / hugePieceUnits;
    const bool code = isCode(block.kind);
    const std::uint64_t reachOf = hugePieceReachOf(block);
    // Where piece k starts: after the first line break within reach of its
    // nominal start, else (not in code) after the first space, else there
    // (never inside a surrogate pair). The same wherever the window lies,
    // so its id stays its own.
    const auto boundary = [&](std::uint64_t k) -> std::uint64_t {
        if (k == 0) {
            return block.utf16Start;
        }
        if (k >= count) {
            return block.utf16End;
        }
        const std::uint64_t nominal = block.utf16Start + k * hugePieceUnits;
        const qsizetype at = positionIn(nominal, textStart, text.size());
        // The search stops at the end of the text or of the block, whichever comes first.
        const qsizetype reach = std::min<qsizetype>(
            text.size(), at + qsizetype(std::min(reachOf, block.utf16End - nominal)));
        for (const QChar after : {QChar(u'\n'), QChar(u' ')}) {
            for (qsizetype i = at; i < reach; ++i) {
                if (text[i] == after) {
                    // The break itself stays at the end of the piece before.
                    return nominal + std::uint64_t(i - at) + 1;
                }
            }
            // Code is not cut at a space, which would split a line without need; with no line
            // break in reach the nominal place is used.
            if (code) {
                break;
            }
        }
        return nominal + (at < text.size() && text[at].isLowSurrogate() ? 1 : 0);
    };
    const Utf16Range shown =
        hugeTextRange(block, window.value_or(Utf16Range{block.utf16Start, block.utf16End}));
    std::vector<HugePiece> pieces;
    const std::uint64_t firstPiece = (shown.start - block.utf16Start) / hugePieceUnits;
    // Starts one piece before the window's nominal one and ends where the text read for the window
    // does, as later boundaries could not be searched.
    for (std::uint64_t k = firstPiece; k < count; ++k) {
        const std::uint64_t start = boundary(k);
        if (start >= shown.end) {
            break;
        }
        const std::uint64_t end = boundary(k + 1);
        // Drops the pieces read just to find a boundary, such as the one before the window if it
        // does not reach into it.
        if (window && (end <= window->start || start >= window->end)) {
            continue;
        }
        pieces.push_back({k, {start, end}});
    }
    return pieces;
}

void PreviewModel::appendHugePieces(const api::FfiBlock& block, std::uint64_t textStart,
                                    const QString& text, const std::optional<Utf16Range>& window,
                                    const api::FfiBlockMarkup* markup,
                                    std::vector<PreviewBlock>& out) {
    const std::uint64_t count =
        (block.utf16End - block.utf16Start + hugePieceUnits - 1) / hugePieceUnits;
    const std::vector<HugePiece> pieces = hugePieces(block, textStart, text, window);
    const bool code = isCode(block.kind);
    // A code block's body lines, one a raw line, from the raw line of the
    // first piece made that the body starts on.
    QList<QStringView> body;
    qsizetype bodyLine = 0;
    if (code && markup && !pieces.empty()) {
        const qsizetype from = positionIn(pieces.front().range.start, textStart, text.size());
        const qsizetype bodyStart =
            std::max(from, positionIn(markup->textStart, textStart, text.size()));
        bodyLine = QStringView(text).sliced(from, bodyStart - from).count(u'\n');
    }
    // Kept in a variable of its own because the lines in `body` are views into it.
    const QString bodyText = code && markup ? QString::fromStdString(markup->text) : QString();
    if (code && markup) {
        body = QStringView(bodyText).split(u'\n');
    }
    qsizetype rawLine = 0;
    for (const HugePiece& at : pieces) {
        const qsizetype rawStart = positionIn(at.range.start, textStart, text.size());
        const qsizetype rawEnd =
            std::max(rawStart, positionIn(at.range.end, textStart, text.size()));
        PreviewBlock& piece = out.emplace_back();
        const std::uint64_t k = at.number;
        piece.id = k == 0 ? block.id : block.id | (k << pieceIdShift);
        piece.kind = block.kind;
        piece.raw = text.sliced(rawStart, rawEnd - rawStart);
        // The text for each piece to begin with. A paragraph, quote or HTML block keeps this plain
        // source, without inline formatting.
        piece.text = trimmingTrailingNewlines(piece.raw);
        // A paragraph's lines run on, as its soft line breaks do.
        if (std::holds_alternative<api::FfiBlockKind::paragraph>(block.kind.value)) {
            piece.text.replace(u'\n', u' ');
        }
        // Marks the piece to be drawn as raw text; a code piece that passes the test below clears
        // it again.
        piece.hasVeryLongLine = true;
        piece.utf16Start = at.range.start;
        piece.utf16End = at.range.end;
        piece.continuesAbove = k > 0;
        piece.continuesBelow = k + 1 < count;
        // A code piece of whole lines shows their body; one cut in a line
        // too long to draw, its raw text.
        const bool wholeLines = (rawStart == 0 || k == 0 || text[rawStart - 1] == u'\n') &&
                                (k + 1 == count || piece.raw.endsWith(u'\n'));
        const qsizetype lines = piece.raw.count(u'\n') + (piece.raw.endsWith(u'\n') ? 0 : 1);
        if (code && markup && wholeLines && !hasVeryLongLine(piece.raw)) {
            const qsizetype from = std::clamp<qsizetype>(rawLine - bodyLine, 0, body.size());
            const qsizetype to = std::clamp<qsizetype>(
                k + 1 == count ? body.size() : rawLine + lines - bodyLine, from, body.size());
            QString shown;
            for (qsizetype line = from; line < to; ++line) {
                if (line > from) {
                    shown += u'\n';
                }
                shown += body[line];
            }
            piece.text = shown;
            piece.hasVeryLongLine = false;
        }
        rawLine += lines;
    }
}

// Gives the first loaded block over the offset. An empty block counts as one unit long, so one at
// 40 is found for the offset 40; a gap between blocks gives none.
std::optional<std::uint64_t> PreviewModel::blockIDContaining(std::uint64_t offset) const {
    for (const PreviewBlock& block : m_blocks) {
        if (block.utf16Start <= offset &&
            offset < std::max(block.utf16End, saturatingAdd(block.utf16Start, 1))) {
            return block.id;
        }
    }
    return std::nullopt;
}

// Gives the last visible block starting at or before the offset. An offset before them all gets
// the first one, and none comes back when no block is visible.
std::optional<std::uint64_t> PreviewModel::blockIDAtOrBefore(std::uint64_t offset) const {
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> last;
    for (const PreviewBlock& block : visibleBlocks()) {
        if (!first) {
            first = block.id;
        }
        if (block.utf16Start <= offset) {
            last = block.id;
        }
    }
    return last ? last : first;
}

// Leaves m_loadedRevision alone. With the range gone, ensureLoaded() reads again even at the same
// revision, and without blocks or their revision takeChanges() declines.
void PreviewModel::reset() {
    m_tableStamps.clear();
    m_blocksRevision.reset();
    setBlocks({});
    setLoadedRange(std::nullopt);
    setLoadError(std::nullopt);
}

std::optional<std::uint64_t> PreviewModel::documentLength() const {
    // A failure here becomes an empty length and not an error to show; callers fall back to the
    // initial range or an empty window.
    return quietly([this] { return m_document->lenUtf16(); });
}

void PreviewModel::setBlocks(std::vector<PreviewBlock> blocks) {
    // load() goes round this when it already knows whether the blocks changed, which spares
    // comparing them all.
    assignIfChanged(m_blocks, std::move(blocks), this, &PreviewModel::blocksChanged);
}

void PreviewModel::setLoadedRange(std::optional<Utf16Range> range) {
    assignIfChanged(m_loadedRange, range, this, &PreviewModel::loadedRangeChanged);
}

void PreviewModel::setLoadError(std::optional<QString> error) {
    assignIfChanged(m_loadError, std::move(error), this, &PreviewModel::loadErrorChanged);
}

} // namespace quillet::app
