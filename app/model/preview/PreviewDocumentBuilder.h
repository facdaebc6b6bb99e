// Writes a tab's preview blocks into one QTextDocument, the way the preview
// shows them: prose, headings, list items, quotes, code, tables, HTML (as
// literal text), thematic breaks and images, in the reading column's fonts
// and colours. Document text only ever goes in as plain text with formats,
// never through an HTML parser.
//
// Every preview block begins its own QTextBlock (a table with an empty,
// hidden one before and after each of its grids' frames and their groups'; a code or HTML
// block has one per line; front matter is one hidden empty block). The
// parts live in files of their own: the look (PreviewLook.cpp), table grids
// (PreviewTableGrids.cpp) and images (PreviewImages.cpp). update() rewrites only the blocks that
// changed between the common head and tail of the old and new lists (blocks that only moved in the
// source are not rewritten), so a reload after typing costs the changed
// blocks. The first QTextBlock carries the quiet line (an error,
// or that there is nothing to preview) and is hidden without one.
//
// The painted parts (the rounded code and placeholder boxes, the quote bar,
// the rule, list markers and task boxes) are described by each block's
// decoration; the view paints them around the block's text.
//
// A table whose cells do not fit the column unwrapped is laid out at its
// natural width, past the column's right edge, and the view scrolls it
// sideways; one that fits spans the column as before.
#pragma once

#include "document/PreviewContent.h"
#include "document/PreviewModel.h"
#include "preview/PreviewSelection.h"
#include "support/Spacing.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QUrl>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMimeData;
class QPalette;
class QTextDocument;
class QTextTable;

namespace quillet::app {

// Colours and fonts of the preview.
struct PreviewStyle {
    QColor primary{0x1d, 0x1d, 0x1f};
    QColor accent{0x1a, 0x6d, 0xd8};
    QString family;
    // The family of headings: one with medium and semibold faces.
    QString headingFamily;
    QString monospaceFamily;
    // The widest the column of blocks gets, padding aside.
    double columnWidth = 720;
    // The least space between the column and its pane's edges, and above
    // and below the blocks.
    double columnPadding = 7 * Space::unit;

    // Text at the secondary and tertiary emphasis.
    QColor secondary() const { return withOpacity(0.55); }
    QColor tertiary() const { return withOpacity(0.3); }
    // The primary colour at an opacity (fills, bars, rules).
    QColor withOpacity(double opacity) const;

    // The colours of a palette, with the system's fonts.
    static PreviewStyle fromPalette(const QPalette& palette);
};

// How a preview image paragraph stands now.
struct PreviewImageState {
    enum class Kind { loading, loaded, failed };
    Kind kind = Kind::loading;
    QImage image;
    // The placeholder text of a failed image.
    QString failureLabel;
};

enum class PreviewDecoration {
    none,
    // A rounded box behind the text (code, placeholders, an image loading).
    box,
    // A bar left of the text (quotes).
    quoteBar,
    // A horizontal line (thematic breaks).
    rule,
    // A marker left of the first line (list items), and of each nested
    // item's.
    marker,
};

// An item nested in a list item: nested lists have no preview blocks of
// their own, so each nested item is a QTextBlock of the outer item's.
struct PreviewNestedItem {
    // Document position of its QTextBlock, from the block's position.
    int offset = 0;
    QString markerText;
    std::optional<bool> checked;
    // Where its line starts in the block's source (a task box click
    // toggles it there).
    std::uint64_t sourceOffset = 0;
    bool operator==(const PreviewNestedItem&) const = default;
};

// One list item of a list item block, the block's own first: its marker,
// its depth under the block's item, and its text.
struct PreviewListEntry {
    bool ordered = false;
    QString marker;
    int depth = 0;
    std::optional<bool> checked;
    // Where the item starts in the block's source.
    qsizetype rawStart = 0;
    QString text;
    // Its inline runs; empty when the text is drawn plain.
    std::vector<api::FfiInlineRun> runs;
    // The list it is in is loose (for the block's own item, the block's list).
    bool looseList = false;
    bool operator==(const PreviewListEntry&) const = default;
};

// The item of a list item block and the items nested in it, as the core
// parsed them; the block's kind, text and runs alone when the core reported
// no items (or a line is too long to draw as Markdown).
std::vector<PreviewListEntry> listEntries(const PreviewBlock& block);

// Whether the list item b goes on with the list of the list item a: it
// comes after a, in the list the core says a is in.
bool continuesList(const PreviewBlock& a, const PreviewBlock& b);

// Where the preview deliberately draws a list other than the export does, so
// that it reads line for line beside the source in the editor: a number
// stands as written ("1." on every line stays "1.", where the export's
// numbered list counts on from its first number), a task shows its box in
// place of the bullet, and an item steps in by the blanks before its marker
// as well as by its depth (the export nests by structure alone). Spacing and
// looseness are the export's: the core says them.
namespace sourceListLook {
// The marker drawn left of the item; empty for a task, whose box is drawn.
QString marker(const PreviewListEntry& entry);
// The item's left edge: `indent` blanks before the block's marker, `depth`
// items around it inside the block.
double left(int indent, int depth);
} // namespace sourceListLook

// One preview block as written.
struct PreviewRenderedBlock {
    PreviewBlock block;
    // Document position of the block's first QTextBlock.
    int position = 0;
    // Characters up to the next block's separator.
    int length = 0;
    PreviewDecoration decoration = PreviewDecoration::none;
    // A table drawn as grids (QTextTables, of rowsPerGrid rows each, stacked
    // with no space between them, so they read as one; all but the first in
    // frames of gridsPerGroup), top to bottom.
    bool grid = false;
    std::vector<QTextTable*> gridTables;
    // Some grids still have column widths of before (the widths changed as
    // a cell was typed into): each takes the table's when next in sight.
    bool gridsBehind = false;
    // Where fitGridsIn last found no grid behind to fit, while the widths
    // stand: the heights it looked between, where the table was cut off,
    // and where the grids stood (a block above may move them).
    struct GridsChecked {
        double top = 0;
        double bottom = 0;
        double right = 0;
        double gridsTop = 0;
        double gridsBottom = 0;
        bool operator==(const GridsChecked&) const = default;
    };
    std::optional<GridsChecked> gridsChecked;
    // The table's width with no cell wrapped, and the widest unwrapped line
    // of each of its cells (by row, the header first, then by column).
    double naturalWidth = 0;
    std::vector<std::vector<double>> cellWidths;
    // The width of each column, alike in every grid, and their sum.
    std::vector<double> columnWidths;
    double gridWidth = 0;
    // The block's own margins, before the stacking of separateFromPrevious
    // (tables and front matter have none).
    double topMargin = 0;
    double bottomMargin = 0;
    // A box's reach beyond the text above and below, and its fill's opacity.
    double boxPadding = 0;
    double boxOpacity = 0.03;
    // A box that goes on into the block above or below (a piece of a long
    // code block): no reach and square corners on that side.
    bool boxOpenAbove = false;
    bool boxOpenBelow = false;
    // The marker of a list item: its text, or a task box.
    QString markerText;
    std::optional<bool> checked;
    std::vector<PreviewNestedItem> nestedItems;
    // The item is in a loose list (as the core reads it): every item of it
    // stands a block spacing below the one before. Items of a tight list
    // stand a line pitch apart.
    bool looseList = false;
    // The local image files of a paragraph of images, in order.
    std::vector<QString> imagePaths;
    // The image resources the block put into the document.
    std::vector<QUrl> imageResources;
};

// What writing changed, for a view to repaint no more than that: whole shown
// blocks, and stretches of text inside one block (a table's cells, the lines
// of a code block), in document positions as they stand after the writing.
// What moved besides is the view's to find (its blocks' frames).
struct PreviewRewrites {
    struct Stretch {
        int from = 0;
        int to = 0;
        // The shown block at `from`, all of it (every grid of a table).
        bool wholeBlock = false;
        // The grid of a table at `from`, all of it.
        bool wholeGrid = false;
        // The text of one table cell: it changed inside the cell's column.
        bool cell = false;
        bool operator==(const Stretch&) const = default;
    };
    std::vector<Stretch> stretches;
    // Text moved under stretches noted before: the view repaints it all.
    bool everything = false;
};

// Metrics of the preview, in logical pixels.
namespace previewMetrics {
inline constexpr int bodySize = 16;
inline constexpr double lineSpacing = 5;
inline constexpr double blockSpacing = Space::m;
inline constexpr double headingTopPadding = 14;
inline constexpr int codeSize = 13;
inline constexpr double codePadding = Space::m;
inline constexpr double literalSize = 12.5;
inline constexpr int quietSize = 12;
inline constexpr double markerWidth = 18;
inline constexpr double markerSpacing = Space::s;
inline constexpr double indentStep = 6;
inline constexpr int indentCap = 16;
inline constexpr double quoteBarWidth = 2;
inline constexpr double quoteSpacing = Space::m;
inline constexpr double ruleTopPadding = Space::m;
inline constexpr double ruleBottomPadding = 40;
inline constexpr double placeholderHorizontalPadding = Space::m;
inline constexpr double placeholderVerticalPadding = 14;
inline constexpr double imageLoadingHeight = 72;
inline constexpr double boxRadius = 6;
// A grid's space above and below its rows.
inline constexpr double tablePadding = Space::xs;
// The scroll indicator of a wide table, in the space below its rows.
inline constexpr double tableIndicatorGap = 3;
inline constexpr double tableIndicatorHeight = 3;
} // namespace previewMetrics

// Font size and weight of a heading level.
struct HeadingStyle {
    double pixelSize;
    int weight; // QFont::Weight
    bool secondary;
};
HeadingStyle headingStyle(int level);

// The family installed with the program whose medium and semibold faces
// stand in for a body family that has neither.
inline constexpr char16_t headingFallbackFamily[] = u"Inter";
// The family headings are drawn in: the body's when its styles include
// medium and semibold faces, else the fallback when it is installed, else
// the body's (its weights are then synthesised or rounded).
QString headingFamily(const QString& family, const QStringList& familyStyles,
                      bool fallbackInstalled);

// A character format's font size in pixels (fractional sizes are set in
// points at 96 dots per inch, as QFont takes whole pixel sizes only).
double formatPixelSize(const QTextCharFormat& format);

// Whether two blocks look the same in the preview: equal but for where they
// lie in the source.
bool drawnAlike(const PreviewBlock& a, const PreviewBlock& b);

// The reader's selection in the document (the view's text cursor): how to
// read it and how to set it.
struct PreviewReader {
    std::function<PreviewSelection()> selection;
    std::function<void(const PreviewSelection&)> select;
};

class PreviewDocumentBuilder {
public:
    // The state of the image at a local path; asked while writing a block.
    using ImageLookup = std::function<PreviewImageState(const QString& path)>;

    PreviewDocumentBuilder(QTextDocument& document, PreviewStyle style, ImageLookup images);
    ~PreviewDocumentBuilder();
    PreviewDocumentBuilder(const PreviewDocumentBuilder&) = delete;
    PreviewDocumentBuilder& operator=(const PreviewDocumentBuilder&) = delete;

    const PreviewStyle& style() const { return m_style; }
    QTextDocument& document() const { return m_document; }
    const std::vector<PreviewRenderedBlock>& blocks() const { return m_blocks; }

    // Shows the blocks: rewrites those that differ from what is shown.
    void update(const std::vector<PreviewBlock>& blocks, const std::optional<QUrl>& baseFolder);
    // Rewrites the shown blocks that `pick` selects (an image arrived, the
    // column's width changed).
    void rewrite(const std::function<bool(const PreviewRenderedBlock&)>& pick);
    // Draws everything again in another style (the palette changed).
    void setStyle(PreviewStyle style);
    // Sets the quiet line's text; none hides it.
    void setQuietLine(const std::optional<QString>& text);
    // The width the column's text gets; images are fitted to it.
    void setColumnTextWidth(double width);
    // What the writes since the last call changed.
    PreviewRewrites takeRewrites();
    // The reader whose selection each write leaves where it stood in the
    // text: a text cursor where blocks are written would be carried to
    // their end (the end of the part loaded, as a note's blocks arrive), and
    // one in a block written again whole would drop to its start.
    void setReader(PreviewReader reader);

    // The index of the shown block with this id.
    std::optional<std::size_t> indexOf(std::uint64_t id) const;
    // The shown block whose text holds the document position.
    std::optional<std::size_t> indexAtPosition(int position) const;
    // The first QTextBlock of a shown block.
    QTextBlock firstTextBlock(std::size_t index) const;
    // A long table is drawn as grids of this many rows (the header
    // included), so that a key in a cell lays out one small grid, not the
    // whole table (a grid's every cell is laid out twice at each change;
    // past two rows the cells cost more than a grid's own share).
    static constexpr std::size_t rowsPerGrid = 2;
    // The grids after a table's first go in frames of this many, so that a
    // change, its layout and each paint pass over the frames of the column
    // and of one group, not over every grid of a long table.
    static constexpr std::size_t gridsPerGroup = 16;
    // The grids of a table block, top to bottom; none for another block.
    const std::vector<QTextTable*>& grids(std::size_t index) const;
    // The first grid of a table block.
    QTextTable* table(std::size_t index) const;
    // The rows a table block is drawn in (its header first, and a last row
    // telling of rows left out): the top and bottom of one in the document's
    // layout, each row reaching down to the next; and the row at y, the
    // first or last beyond them. None for another block or a row it does
    // not have. They measure the cells of a few rows only (and find the
    // grid at y by halving).
    std::optional<std::pair<double, double>> tableRowExtent(std::size_t index,
                                                            std::size_t row) const;
    std::optional<std::size_t> tableRowAt(std::size_t index, double y) const;
    // What a copy of the selection puts on the clipboard when it takes rows
    // of more than one grid, or rows a cursor cannot hold: the rows of each
    // table as one table (its header first when the header is among them),
    // so a paste reads one table per table copied; null otherwise, for the
    // text view's own copy.
    std::unique_ptr<QMimeData> copiedSelection(const PreviewSelection& selection) const;
    // Gives the grids that lie between the heights top and bottom (of the
    // document's layout) the column widths of their tables, where a key
    // left them behind; gives the area of those that changed (none: null).
    // With `shownRight` (the layout's x where the table block of an index is
    // cut off: a wide table shows a part of its width), a grid whose new
    // widths would change nothing shown up to there waits: typing on in a
    // cell whose column runs out of sight lays out no other grid.
    QRectF fitGridsIn(double top, double bottom,
                      const std::function<double(std::size_t)>& shownRight = {});
    // How far a table reaches past the column's right edge: the range it
    // scrolls sideways; 0 for a table that fits and for any other block.
    double tableOverflow(std::size_t index) const;

private:
    // Held while the document is written. Writing lays the document out as
    // it goes, which can change the column's width (the view's scroll bar
    // comes or goes); the images are fitted to it once the outermost write
    // is over and the blocks' positions are whole again.
    class Writing {
    public:
        explicit Writing(PreviewDocumentBuilder& builder);
        ~Writing();
        Writing(const Writing&) = delete;
        Writing& operator=(const Writing&) = delete;

    private:
        PreviewDocumentBuilder& m_builder;
        const bool m_outermost;
        // This write marked the reader's selection, and puts it back.
        const bool m_marksReader;
    };

    // The ends of the reader's selection while the document is written:
    // cursors that stay before text written where they stand.
    struct ReaderMarks {
        QTextCursor anchor;
        QTextCursor reach;
    };
    // A mark in a block about to be written again whole: the block, and how
    // far into its text the mark stands.
    struct MarkInBlock {
        QTextCursor* mark = nullptr;
        std::uint64_t id = 0;
        int offset = 0;
    };
    bool markReader();
    void restoreReader();
    std::vector<MarkInBlock> readerMarksIn(std::size_t begin, std::size_t end);
    // Puts the marks back into their blocks as written again (and shown at
    // [begin, end)), as far into each as it reaches.
    void replaceReaderMarks(const std::vector<MarkInBlock>& marks, std::size_t begin,
                            std::size_t end);

    void rebuildRange(std::size_t oldBegin, std::size_t oldEnd,
                      const std::vector<PreviewBlock>& blocks, std::size_t newBegin,
                      std::size_t newEnd);
    PreviewRenderedBlock write(QTextCursor& cursor, const PreviewBlock& block);
    void writeProse(QTextCursor& cursor, const PreviewBlock& block, const QTextCharFormat& base);
    void writeRuns(QTextCursor& cursor, const std::vector<api::FfiInlineRun>& runs,
                   const QString& text, const QTextCharFormat& base);
    void writeListItem(QTextCursor& cursor, PreviewRenderedBlock& rendered,
                       const api::FfiBlockKind::listItem& kind);
    void writeTable(QTextCursor& cursor, PreviewRenderedBlock& rendered, const PreviewTable& table);
    // Writes the cells of a table's row (the header 0) into a grid's row,
    // keeping each one's widest unwrapped line.
    void writeRow(QTextTable& grid, int gridRow, const PreviewTable& table, std::size_t row,
                  std::vector<double>& cellWidths);
    // Writes a cell's runs at the cursor; gives its widest unwrapped line.
    double writeCell(QTextCursor& cursor, const std::vector<api::FfiInlineRun>& runs, bool header);
    // Writes again only the cells of the grid at `index` that differ in
    // `block`, when its rows and columns are those shown; false otherwise.
    bool rewriteTableRows(std::size_t index, const PreviewBlock& block);
    // Writes again only the text that differs in `block`, a code or HTML
    // block shown at `index` as one literal of the same look; false when
    // it is not one.
    bool rewriteLiteral(std::size_t index, const PreviewBlock& block);
    // Writes again only the text that differs in `block`, a paragraph,
    // heading or quote shown at `index` whose runs differ in the text of one
    // alone (not in their looks); false otherwise.
    bool rewriteProse(std::size_t index, const PreviewBlock& block);
    // The character format of a block of prose (a paragraph of no images,
    // a heading, a quote), made once per style (restyleText); none for
    // another block.
    std::optional<QTextCharFormat> proseCharFormat(const PreviewBlock& block) const;
    // The text and format of each piece of prose written from these runs
    // (the text alone when there are none) on this base format.
    std::vector<std::pair<QString, QTextCharFormat>>
    prosePieces(const std::vector<api::FfiInlineRun>& runs, const QString& text,
                const QTextCharFormat& base) const;
    // The character format of a literal block of this kind, made once per
    // style (restyleText).
    const QTextCharFormat& literalFormat(const api::FfiBlockKind& kind) const;
    // Makes the character formats of prose and literals for the style: a key
    // in a paragraph asks for its format twice.
    void restyleText();
    // Notes a stretch written, and that the text from `at` on was written
    // over or moved (stretches noted there no longer stand where they were).
    void noteRewrite(int from, int to, bool wholeBlock);
    void noteGridRewrite(const QTextTable& grid);
    void noteMoved(int at);
    void writeImage(QTextCursor& cursor, PreviewRenderedBlock& rendered,
                    const PreviewImageSource& source);
    // The images of a paragraph of images: one as writeImage draws it.
    void writeImages(QTextCursor& cursor, PreviewRenderedBlock& rendered,
                     const std::vector<PreviewImageSource>& sources);
    void insertImage(QTextCursor& cursor, PreviewRenderedBlock& rendered, const QString& path,
                     const QImage& loaded);
    // Writes a literal a QTextBlock per line, each of `format` but for the
    // space above (the first line's only) and below (the last's only); gives
    // the first line's position.
    int writeLiteral(QTextCursor& cursor, const QString& text, const QTextBlockFormat& format,
                     const QTextCharFormat& charFormat);
    // The format of a code or HTML block's lines, and of one line of it.
    QTextBlockFormat literalBlockFormat(const PreviewBlock& block) const;
    static QTextBlockFormat literalLineFormat(QTextBlockFormat format, bool first, bool last);
    // A literal's text as the document holds it: its lines apart by
    // paragraph separators.
    static QString literalLines(QString text);
    // Finishes a layout left part done, before the document is edited.
    void finishLayout() const;
    void separateFromPrevious(std::size_t index);
    // Spaces the blocks in [begin, end) and the whole of each list they
    // belong to, and the block after them.
    void respaceLists(std::size_t begin, std::size_t end);
    // Rewrites the images for the column's width.
    void fitImages();
    // Gives each table the column widths its cells ask for in this column.
    void fitTables();
    // Sets the column widths of a table's grids from its cells' widths:
    // anew, or (`keepRoom`, as cells are typed into) keeping the widths as
    // long as every cell still fits. True when the widths changed. With
    // `only`, only those grids take new widths at once; the others when
    // next in sight (fitGridsIn): no cell of theirs changed, and each still
    // fits its column, so their rows keep their heights meanwhile.
    bool fitTable(PreviewRenderedBlock& rendered, bool keepRoom,
                  const std::vector<QTextTable*>* only = nullptr) const;
    // Sets a grid's column widths to its table's; true when they changed.
    static bool setGridWidths(QTextTable& grid, const PreviewRenderedBlock& rendered);
    // Whether a grid that starts at x and is cut off at `right` would look
    // otherwise with its table's column widths.
    static bool newWidthsShow(const QTextTable& grid, const PreviewRenderedBlock& rendered,
                              double x, double right);
    void releaseResources(const PreviewRenderedBlock& rendered);
    QTextCharFormat textFormat(double pixelSize, const QColor& colour,
                               bool monospace = false) const;
    QTextBlockFormat proseBlockFormat() const;
    QTextBlockFormat hiddenBlockFormat() const;
    InlinePalette inlinePalette() const;

    class AdvanceCache;

    // Writes the quiet line as the first block of the column.
    void writeQuietLine(const std::optional<QString>& text);

    QTextDocument& m_document;
    PreviewStyle m_style;
    ImageLookup m_images;
    std::optional<QUrl> m_baseFolder;
    std::optional<QString> m_quietLine;
    bool m_quietLineWritten = false;
    double m_columnTextWidth = 720;
    std::vector<PreviewRenderedBlock> m_blocks;
    int m_imageSerial = 0;
    bool m_writing = false;
    bool m_imagesNeedFitting = false;
    bool m_tablesNeedFitting = false;
    struct TextFormats {
        QTextCharFormat code;
        QTextCharFormat html;
        QTextCharFormat body;
        QTextCharFormat quote;
        // By level, 0 (none the core gives) to 6.
        std::array<QTextCharFormat, 7> headings;
    };
    TextFormats m_textFormats;
    std::unique_ptr<AdvanceCache> m_advances;
    bool m_fittingImages = false;
    PreviewRewrites m_rewrites;
    PreviewReader m_reader;
    std::optional<ReaderMarks> m_readerMarks;
};

} // namespace quillet::app
