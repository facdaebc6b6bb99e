// The preview of one tab: the blocks of the part of the document around what
// the preview shows, ready to draw. It loads a window of UTF-16 offsets
// around the requested range, widened by an overscan, and remembers the range
// and revision it loaded, so repeated requests inside that range at that
// revision make no core call. At a new revision it takes from the core only
// the blocks that changed since (the others stay, moved), unless the core
// cannot tell them; then it loads the window again.
//
// Main thread only; every core call is synchronous. Each observed property
// signals only on a real change (the blocks compare element by element), so
// reloading an unchanged region redraws nothing. A failed load keeps the
// blocks and range loaded before and sets loadError; nothing else is shown.
#pragma once

#include "api/types.h"
#include "support/Utf16Range.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <vector>

namespace quillet::api {
class FfiDocumentProtocol;
}

namespace quillet::app {

// A table's markup as the preview holds it: the core's, with each body row
// shared. A reload after a key in a long table hands the rows it keeps on to
// the new block, and on to the shown one, without copying them, and two
// tables compare their shared rows by identity before their content: a key
// costs its changed row, not the table.
struct PreviewTable {
    using Cell = std::vector<api::FfiInlineRun>;
    using Row = std::vector<Cell>;

    std::vector<api::FfiAlignment> alignments;
    Row header;
    std::vector<std::shared_ptr<const Row>> rows;
    // Rows and columns past the preview's limits, left out.
    std::uint64_t omittedRows = 0;
    std::uint64_t omittedColumns = 0;

    PreviewTable() = default;
    // Takes the core's markup, its rows each shared.
    PreviewTable(api::FfiTableMarkup markup);

    const Row& row(std::size_t index) const { return *rows[index]; }
    bool operator==(const PreviewTable& other) const;
};

// One block as the preview draws it.
struct PreviewBlock {
    // The core's block id, stable across edits.
    std::uint64_t id = 0;
    api::FfiBlockKind kind;
    // What is drawn without runs: the core's display text of the block, or
    // the raw text without trailing line breaks when it has a very long line
    // or the core gave no markup.
    QString text;
    // The block's source text.
    QString raw;
    std::uint64_t utf16Start = 0;
    std::uint64_t utf16End = 0;
    // Some line of raw is longer than veryLongLineLength.
    bool hasVeryLongLine = false;
    // The inline runs of the core's markup; empty when it gave none.
    std::vector<api::FfiInlineRun> runs;
    std::optional<PreviewTable> table;
    // A list item block's items as the core parsed them, its own first.
    std::vector<api::FfiListItemMarkup> items;
    // The label, for a footnote definition.
    std::optional<QString> footnoteDefinition;
    // A piece of a long code block (codePieceLines) or of a huge block
    // (hugePieceUnits) that goes on from the piece above, or into the piece
    // below.
    bool continuesAbove = false;
    bool continuesBelow = false;

    bool operator==(const PreviewBlock&) const = default;

    bool isFrontMatter() const {
        return std::holds_alternative<api::FfiBlockKind::frontmatter>(kind.value);
    }
};

class PreviewModel : public QObject {
    Q_OBJECT
public:
    // How far a load reaches beyond the requested range on each side: a share
    // of the range's length, kept between a least and a most.
    struct Overscan {
        double fraction = 0.6;
        std::uint64_t minimum = 400;
        std::uint64_t maximum = 20000;
    };

    // Documents up to this length are loaded whole; longer ones around what
    // the preview shows.
    static constexpr std::uint64_t wholeDocumentLimit = 100000;
    // What is loaded when nothing better is known.
    static constexpr Utf16Range initialRange{0, 4000};
    // Half the range a load around one offset requests.
    static constexpr std::uint64_t aroundReach = 2000;
    // How far beyond the blocks on screen a long document's preview asks to
    // have loaded, on each side, at least: the blocks on screen always lie
    // inside what is loaded, so a request for them alone would never move
    // the window as the preview scrolls. With this lead the request reaches
    // past the loaded range well before the view does, and the next load
    // brings the text ahead of the view.
    static constexpr std::uint64_t leadReach = 4000;
    // A code block of more lines than this goes to the preview in pieces of
    // this many lines, each a block of its own whose id is the code block's
    // with the piece's number above the core's id bits: a long note's
    // preview then loads and lays out only the pieces near what it shows,
    // not thousands of lines on every scroll into the block.
    static constexpr qsizetype codePieceLines = 200;
    static constexpr int pieceIdShift = 40;
    // A paragraph, quote or HTML block longer than this (a 50 MB note may
    // be one paragraph, or one line) goes to the preview in pieces of about
    // hugePieceUnits, drawn as plain text, ids numbered as a code block's
    // pieces: only the text of the pieces near the window is read, and its
    // markup is never asked for.
    // A code block as long goes in such pieces too, each starting on a line
    // of its own, and the core reads the body of the pieces near the window
    // alone: a key in a fence of 200,000 lines costs what one in a short
    // fence does.
    static constexpr std::uint64_t hugeBlockUnits = 1 << 17;
    static constexpr std::uint64_t hugePieceUnits = 1 << 13;
    // How far past its nominal start a huge block's piece looks for a line
    // break or a space to start after.
    static constexpr std::uint64_t hugePieceReach = 256;
    static bool isHuge(const api::FfiBlock& block);
    // How far before the first block a load reads the text, for the blanks
    // before a list item on its line; an item with more is made anew.
    static constexpr std::uint64_t blanksReach = 64;

    PreviewModel(std::shared_ptr<api::FfiDocumentProtocol> document, Overscan overscan,
                 QObject* parent = nullptr);
    explicit PreviewModel(std::shared_ptr<api::FfiDocumentProtocol> document,
                          QObject* parent = nullptr)
        : PreviewModel(std::move(document), Overscan{}, parent) {}
    ~PreviewModel() override;

    const std::shared_ptr<api::FfiDocumentProtocol>& document() const { return m_document; }
    const Overscan& overscan() const { return m_overscan; }

    // The loaded blocks, in document order.
    const std::vector<PreviewBlock>& blocks() const { return m_blocks; }
    // The blocks without front matter: what the preview draws.
    auto visibleBlocks() const {
        return m_blocks |
               std::views::filter([](const PreviewBlock& b) { return !b.isFrontMatter(); });
    }
    // The offsets the blocks cover; none before the first load and after reset().
    const std::optional<Utf16Range>& loadedRange() const { return m_loadedRange; }
    // The document revision of the last load, failed or not.
    std::uint64_t loadedRevision() const { return m_loadedRevision; }
    // The user text of the last failed load; cleared by the next successful one.
    const std::optional<QString>& loadError() const { return m_loadError; }

    // Loads start..end at `revision` unless that revision is loaded and the
    // range (or an empty one) lies inside what is loaded.
    void ensureLoaded(std::uint64_t start, std::uint64_t end, std::uint64_t revision);
    // Loads aroundReach units on each side of `offset` unless that revision is
    // loaded and the offset lies inside what is loaded.
    void ensureLoadedAround(std::uint64_t offset, std::uint64_t revision);
    // Makes sure the blocks hold `offset` before a jump or a synchronised
    // scroll shows it: the whole of a document up to wholeDocumentLimit;
    // beyond it aroundReach units before the offset and showReach after it,
    // so that the text shown from the offset down fills the view rather than
    // ending at the edge of what was loaded before.
    void ensureLoadedToShow(std::uint64_t offset, std::uint64_t revision);
    // How far after an offset to be shown the text must be loaded: more than
    // a tall view shows.
    static constexpr std::uint64_t showReach = 8000;
    // Loads the window around start..end, whatever is loaded.
    void load(std::uint64_t start, std::uint64_t end, std::uint64_t revision);

    // The range the preview asks for now: the whole of a document up to
    // wholeDocumentLimit; beyond it the range of the blocks on screen widened
    // on each side by the larger of leadReach and its own length (cut to the
    // document), else the loaded range, else initialRange. An empty document,
    // or one whose length cannot be read, gives initialRange.
    Utf16Range loadRange(const std::optional<Utf16Range>& visibleBlockRange) const;
    // The window a load of visibleStart..visibleEnd queries in a document of
    // `length` units: the request cut to the document, widened on each side by
    // the overscan.
    Utf16Range window(std::uint64_t visibleStart, std::uint64_t visibleEnd,
                      std::uint64_t length) const;
    // The preview blocks of the core's blocks, with their raw text cut from
    // `text` (the document from textStart on) and their markup (the first
    // entry of each block id). Of a long code block's pieces only those
    // meeting `window`, when given, are made. A block with an entry in
    // `reused` is that block, taken (or copied) and moved to its new place.
    static std::vector<PreviewBlock> makeBlocks(const std::vector<api::FfiBlock>& blocks,
                                                const std::vector<api::FfiBlockMarkup>& markup,
                                                std::uint64_t textStart, const QString& text,
                                                std::optional<Utf16Range> window = std::nullopt,
                                                std::vector<PreviewBlock*> reused = {},
                                                bool takeReused = false);

    // The first block (front matter included) holding `offset`; an empty
    // block holds its own start.
    std::optional<std::uint64_t> blockIDContaining(std::uint64_t offset) const;
    // The last visible block starting at or before `offset`, else the first
    // visible block.
    std::optional<std::uint64_t> blockIDAtOrBefore(std::uint64_t offset) const;

    // The document's length; none when the core cannot tell.
    std::optional<std::uint64_t> documentLength() const;

    // Drops the blocks, the range and the error (the tab is no longer
    // shown); the next ensureLoaded loads again. The revision stays.
    void reset();

signals:
    void blocksChanged();
    void loadedRangeChanged();
    void loadedRevisionChanged();
    void loadErrorChanged();

private:
    // `block`, a code block whose text is its body and whose body starts
    // on raw line `bodyLine` (each body line one raw line), in pieces of
    // codePieceLines raw lines when that makes more than two (only those
    // meeting `window`, when given), else whole.
    static void appendCodePieces(PreviewBlock&& block, qsizetype bodyLine,
                                 const std::optional<Utf16Range>& window,
                                 std::vector<PreviewBlock>& out);
    // The pieces of a huge block meeting `window` (all of them without
    // one), cut from `text` (the document from textStart on, holding at
    // least hugeTextRange of the block).
    // `markup`: a code block's entry, its body from the first piece made on.
    static void appendHugePieces(const api::FfiBlock& block, std::uint64_t textStart,
                                 const QString& text, const std::optional<Utf16Range>& window,
                                 const api::FfiBlockMarkup* markup, std::vector<PreviewBlock>& out);
    // The pieces of a huge block meeting `window` (all without one): their
    // numbers and ranges.
    struct HugePiece {
        std::uint64_t number = 0;
        Utf16Range range;
    };
    static std::vector<HugePiece> hugePieces(const api::FfiBlock& block, std::uint64_t textStart,
                                             const QString& text,
                                             const std::optional<Utf16Range>& window);
    // How far past its nominal start a huge block's piece may start.
    static std::uint64_t hugePieceReachOf(const api::FfiBlock& block);
    // The part of a huge block whose text makes its pieces meeting `window`.
    static Utf16Range hugeTextRange(const api::FfiBlock& block, const Utf16Range& window);
    // For each of `blocks`, the one of `candidates` (loaded blocks) it is
    // again: the same id and kind, the same source (`text` is the document
    // from textStart on) and, for a list item, the same blanks before it on
    // its line. Code blocks are made anew (their pieces depend on the window).
    std::vector<PreviewBlock*> reusableBlocks(const std::vector<api::FfiBlock>& blocks,
                                              std::span<PreviewBlock> candidates,
                                              std::uint64_t textStart, const QString& text);
    // Brings the loaded blocks up to the core's revision with only what
    // changed since the revision they were read at: the changed blocks
    // read, the others moved, and the facts of the lists reaching into the
    // change set on items far from it. False, with nothing changed, when
    // the core cannot tell (then they are read whole).
    bool takeChanges(std::uint64_t revision);
    // Whether `markup` has an entry for every block not reused.
    static bool coversChanged(const std::vector<api::FfiBlock>& blocks,
                              const std::vector<PreviewBlock*>& reused,
                              const std::vector<api::FfiBlockMarkup>& markup);
    // The core's markup of the blocks meeting `range`. When `blocks` asks
    // for a table, the core is told which tables' markup is loaded (by
    // m_tableStamps), and a table typed into comes with its changed rows
    // alone (`rowsKept`), to be put between the loaded table's rows by
    // spliceTableRows.
    struct MarkupAnswer {
        std::vector<api::FfiBlockMarkup> blocks;
        QHash<std::uint64_t, std::uint64_t> tableStamps;
        std::vector<api::FfiRowsKept> rowsKept;
    };
    MarkupAnswer readMarkup(const Utf16Range& range, const std::vector<api::FfiBlock>& blocks,
                            const std::vector<PreviewBlock*>& reused) const;
    // The loaded table a `rowsKept` entry keeps rows of; null when none
    // holds them.
    PreviewBlock* tableKeeping(const api::FfiRowsKept& kept);
    // Puts the rows kept from the loaded tables (moved out of them) around
    // the changed rows of the made ones; answers the stamps of the tables
    // made.
    QHash<std::uint64_t, std::uint64_t> spliceTableRows(std::vector<PreviewBlock>& made,
                                                        MarkupAnswer& answer);
    // Notes the blanks before each list item of `blocks` for the next load.
    void rememberLeads(const std::vector<PreviewBlock>& blocks, std::uint64_t textStart,
                       const QString& text);
    void setBlocks(std::vector<PreviewBlock> blocks);
    void setLoadedRange(std::optional<Utf16Range> range);
    void setLoadError(std::optional<QString> error);

    std::shared_ptr<api::FfiDocumentProtocol> m_document;
    Overscan m_overscan;
    std::vector<PreviewBlock> m_blocks;
    std::optional<Utf16Range> m_loadedRange;
    std::uint64_t m_loadedRevision = 0;
    // The core's revision the blocks were read at; none before a load.
    std::optional<std::uint64_t> m_blocksRevision;
    std::optional<QString> m_loadError;
    // The blanks before each loaded list item on its line.
    QHash<std::uint64_t, QString> m_leads;
    // The core's count of changes to the document's link reference
    // definitions at the last load: when it moves, no block is reused.
    std::uint64_t m_referencesGeneration = 0;
    // The core's stamp of each loaded table's markup (see readMarkup).
    QHash<std::uint64_t, std::uint64_t> m_tableStamps;
};

} // namespace quillet::app
