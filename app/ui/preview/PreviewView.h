// The preview of one tab: its blocks written into one read-only
// QTextDocument (PreviewDocumentBuilder), in a reading column centred in the
// view. It paints the boxes, bars, rules and list markers around the text,
// turns clicks on task boxes and links into the model's actions, and
// reports the blocks' geometry and the scroll position to the model,
// which keeps it in step with the editor.
// It never loads a resource by itself: images come from the image loader.
//
// A long note's column holds only the part loaded around what is in view,
// so its own scroll bar could reach no further: such a note shows the
// model's bar over the whole document instead, and Home and End go to the
// note's start and end.
//
// A table wider than the column stays in the one document, laid out past
// the column's right edge; the view draws it shifted by its sideways offset
// and clipped to the column, with a thin scroll indicator below it, and
// shifts the pointer by the same offset, so its text is selected, copied and
// its links clicked where it is drawn. Shift+wheel, a sideways wheel or
// swipe over the table and a drag of its indicator move it; a caret or
// selection moving into a hidden part brings that part into view.
//
// A selection dragged into a long table's rows ends at the row under the
// pointer (PreviewSelection): where the text cursor cannot hold it, the view
// keeps where the pointer took it, and paints and copies it from there.
#pragma once

#include "preview/PreviewAccessibility.h"
#include "preview/PreviewBlockFrames.h"
#include "preview/PreviewDocumentBuilder.h"
#include "preview/PreviewSelection.h"
#include "preview/PreviewViewModel.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBrowser>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quillet::app {

class DocumentTab;
class PreviewImageLoader;
class Scheduler;

// Paints a rounded box (code, placeholders), antialiased, with square corners
// at an end that goes on into the next piece: at least its part inside
// `exposed`, perhaps more (the painter is clipped to what is repainted).
void paintPreviewBox(QPainter& painter, const QRectF& box, bool roundTop, bool roundBottom,
                     const QRectF& exposed, const QColor& fill);

class PreviewView : public QTextBrowser, private PreviewScrolling {
    Q_OBJECT
public:
    static constexpr char16_t emptyText[] = u"Nothing to preview yet.";

    PreviewView(DocumentTab& tab, Scheduler& scheduler, PreviewLinkActions links,
                PreviewImageLoader& images, QWidget* parent = nullptr);
    ~PreviewView() override;

    PreviewViewModel& model() { return m_model; }
    const PreviewDocumentBuilder& builder() const { return m_builder; }
    // The bar over the whole of a long note; hidden for a note loaded whole.
    QScrollBar* documentBar() const { return m_documentBar; }

    // Where each shown block lies in the column (document coordinates), in
    // column order; front matter has no frame.
    std::vector<std::pair<std::uint64_t, QRectF>> blockFrames() const;
    // The block's frame in the column, when it is shown.
    std::optional<QRectF> blockFrame(std::uint64_t id) const;
    // The rectangle of a task box a click toggles, in column coordinates.
    std::optional<QRectF> taskBoxRect(std::uint64_t id) const;
    // The headings, task boxes and images assistive technologies are shown
    // (PreviewAccessible serves them), and where one lies in the viewport.
    PreviewAccessibleElements& accessibleElements() { return m_accessibleElements; }
    std::optional<QRectF> elementRect(const PreviewAccessibleElement& element) const;
    // Lays the column out now and reports its geometry (tests, jumps).
    void settleGeometry();

    // A table wider than the column: its block, its laid-out rectangle in
    // column coordinates (past the column's right edge) and how far it can
    // scroll. Its rows and indicator take the height from the rectangle's
    // top to its band's bottom.
    struct WideTable {
        std::size_t index = 0;
        std::uint64_t id = 0;
        QRectF laidOut;
        // The bottom of its last row.
        double rowsBottom = 0;
        double overflow = 0;
    };
    // The wide table whose rows take the height at y (column coordinates).
    std::optional<WideTable> wideTableAt(double y) const;
    // A wide table's scroll indicator: its track below the rows, and the
    // thumb showing the part in view, in column coordinates.
    QRectF indicatorTrack(const WideTable& table) const;
    double bandBottom(const WideTable& table) const;
    QRectF indicatorThumb(const WideTable& table) const;

    // PreviewScrolling
    void scrollBlockToTop(std::uint64_t blockID) override;
    double scrollY() const override;
    double viewportHeight() const override;
    double documentHeight() const override;
    double scrollToY(double y) override;
    void measureBlocks() override;
    // A table's rows.
    std::optional<std::pair<double, double>> drawnLine(std::uint64_t blockID,
                                                       std::size_t line) const override;
    std::optional<std::size_t> drawnLineAt(std::uint64_t blockID, double y) const override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // A copy of rows of a long table (drawn as several grids) gives one table.
    QMimeData* createMimeDataFromSelection() const override;
    QVariant loadResource(int type, const QUrl& name) override;
    void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override;

private:
    void showBlocks();
    void showQuietLine();
    void layOutColumn();
    void scheduleGeometryReport();
    void reportGeometry();
    PreviewImageState imageState(const QString& path);
    std::optional<QRectF> frameOf(std::size_t index) const;
    // The frames of the shown blocks by their index in the builder.
    std::vector<std::pair<std::size_t, QRectF>> indexedFrames() const;
    // The text lines of a block's first QTextBlock, in column coordinates.
    QRectF textRect(std::size_t index) const;
    // The first block that reaches into sight, and how far its top lies
    // below the top of the visible area (negative when above it).
    std::optional<std::pair<std::uint64_t, double>> firstBlockInSight() const;
    // The place of the block's first text block in the column.
    QRectF blockBounds(std::size_t index) const;
    QRectF firstLineRect(std::size_t index) const;
    // The first line of a QTextBlock; empty when it is not laid out.
    static QRectF firstLineRect(const QTextBlock& block);
    // The task box left of a line, and the size of the box drawn in it.
    static QRectF taskBoxRect(const QRectF& line);
    static constexpr double taskBoxSize = 12;
    // A list marker: the item's own and each nested item's.
    struct Marker {
        QTextBlock block;
        QString text;
        std::optional<bool> checked;
        std::uint64_t sourceOffset = 0;
    };
    std::vector<Marker> markers(std::size_t index) const;
    void paintMarker(QPainter& painter, const Marker& marker) const;
    void paintDecorations(QPainter& painter, const QRectF& exposed) const;
    // The wide tables whose rows reach into the area (column coordinates).
    std::vector<WideTable> wideTables(const QRectF& area) const;
    // The band a wide table takes across the exposed area (column
    // coordinates): its rows and its indicator.
    QRectF tableBand(const WideTable& table, const QRectF& exposed) const;
    void paintWideTables(QPainter& painter, const QRectF& exposed,
                         const std::vector<WideTable>& tables,
                         const std::vector<QTextCursor>& selection) const;
    // Sets the text cursor to the selection the builder kept in place while
    // writing, where the view stands.
    void keepSelection(const PreviewSelection& selection);
    // The selection shown: the text cursor's, from its anchor to where the
    // pointer took it, which the cursor may not hold (PreviewSelection).
    PreviewSelection shownSelection() const;
    // The cursors that hold the selection shown, when the text cursor does
    // not: the text browser paints the text cursor's selection only.
    std::optional<std::vector<QTextCursor>> ownSelection() const;
    // What the text of the document is painted with: these cursors selected.
    QAbstractTextDocumentLayout::PaintContext
    selectionContext(const std::vector<QTextCursor>& selection) const;
    // Paints the text in the area (viewport coordinates) with these
    // cursors selected.
    void paintText(const QRect& area, const std::vector<QTextCursor>& selection);
    // The mouse events the text browser takes, at their layout points: they
    // start and extend a selection, and the view notes where it reaches.
    void pressText(QMouseEvent* event);
    void followPointer(const QPointF& layoutPoint);
    // A point of the viewport in column coordinates.
    QPointF columnPoint(const QPointF& viewportPoint) const;
    // Where the layout has the text drawn at a viewport point: shifted by
    // the offset of a wide table there.
    QPointF layoutPoint(const QPointF& viewportPoint) const;
    // The mouse event at its layout point, handed to the text browser.
    void forwardMouse(QMouseEvent* event, const std::function<void(QMouseEvent*)>& handler);
    void scrollTable(const WideTable& table, double offset);
    // Moves the dragged indicator's thumb to the pointer at x.
    void dragIndicator(double x);
    void revealCursorInTable();
    // Shows the bar over the whole document for a long note, the column's
    // own bar otherwise, and sets it from the model.
    void updateDocumentBar();
    void placeDocumentBar();
    // Repaints where the blocks' frames changed since the last report (all
    // of the column with `everything`), and keeps the frames for the next.
    void repaintMoved(std::vector<std::pair<std::uint64_t, QRectF>> frames, bool everything);
    // Repaints what the text layout laid out again (as the text view
    // would), unless the builder is writing blocks: then repaintRewrites
    // repaints what it wrote.
    void repaintLaidOut(const QRectF& area);
    void repaintRewrites(const PreviewRewrites& rewrites);
    // The grids in sight take their tables' column widths where the change
    // shows; what changed outside `painting` is repainted.
    void fitGridsInSight(const QRegion& painting);
    // Where a rewritten stretch lies down the column: a whole block's frame,
    // or the lines of text from `from` to the end of the line holding `to`;
    // none when nothing of it is shown.
    std::optional<std::pair<double, double>>
    rewrittenSpan(const PreviewRewrites::Stretch& stretch) const;
    // Where a table cell's rewritten text lies across the viewport, `reach`
    // either side of its column's text.
    std::pair<double, double> cellReach(const PreviewRewrites::Stretch& stretch,
                                        double reach) const;

    PreviewViewModel m_model;
    PreviewImageLoader& m_images;
    PreviewDocumentBuilder m_builder;
    // Measured again only where the document changed.
    mutable PreviewBlockFrames m_blockFrames{m_builder};
    PreviewAccessibleElements m_accessibleElements{
        [this]() -> const std::vector<PreviewRenderedBlock>& { return m_builder.blocks(); }};
    QScrollBar* m_documentBar = nullptr;
    bool m_longNote = false;
    std::vector<std::pair<std::size_t, QRectF>> m_frames;
    std::vector<std::pair<std::uint64_t, QRectF>> m_reportedFrames;
    double m_columnLeft = 0;
    double m_columnWidth = 0;
    bool m_started = false;
    bool m_geometryReportQueued = false;
    // A scroll indicator being dragged: its table, where on the thumb it
    // was grabbed and the height of its track.
    struct IndicatorDrag {
        std::uint64_t id = 0;
        double grab = 0;
        double y = 0;
    };
    std::optional<IndicatorDrag> m_indicatorDrag;
    // The left button went down to start or extend a selection (not to drag
    // the selection away).
    bool m_selecting = false;
    // Where the pointer took the selection when the text cursor, as it stood
    // then, could not hold it; it stands while the text cursor does.
    struct SelectionReach {
        QTextCursor cursor;
        QTextCursor reach;
    };
    std::optional<SelectionReach> m_reach;
    // The builder is changing the document: its block anchors may not be
    // current.
    bool m_writing = false;
    // The builder is writing blocks that repaintRewrites repaints.
    bool m_repaintingRewrites = false;
};

} // namespace quillet::app
