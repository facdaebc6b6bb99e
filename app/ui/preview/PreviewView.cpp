#include "preview/PreviewView.h"

#include "document/DocumentTab.h"
#include "preview/PreviewAccessible.h"
#include "preview/PreviewImageLoader.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>
#include <ranges>

namespace quillet::app {

namespace m = previewMetrics;

namespace {

// A document that loads nothing by itself: no file, no data URL. Its images
// are the resources the builder puts in.
class SealedDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

// The bar over a long note. Typing moves its range and page by a unit or two
// of millions, which leaves the thumb where it was drawn: it repaints only
// when what it shows changes (its thumb, or an end reached or left).
class DocumentBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

    // Takes the range, steps and value together: a key changes most of them,
    // and the look they give is measured once, not after each.
    void take(const PreviewDocumentBar& bar) {
        {
            const QScopedValueRollback taking(m_taking, true);
            setRange(0, bar.maximum);
            setPageStep(bar.pageStep);
            setSingleStep(std::max(1, bar.pageStep / 10));
            setValue(bar.value);
        }
        if (look() != m_drawn) {
            QScrollBar::sliderChange(SliderValueChange);
        }
    }

protected:
    void sliderChange(SliderChange change) override {
        if (!m_taking && look() != m_drawn) {
            QScrollBar::sliderChange(change);
        }
    }
    void paintEvent(QPaintEvent* event) override {
        m_drawn = look();
        QScrollBar::paintEvent(event);
    }

private:
    struct Look {
        QRect thumb;
        bool atStart = false;
        bool atEnd = false;
        bool operator==(const Look&) const = default;
    };
    Look look() const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                        this),
                value() <= minimum(), value() >= maximum()};
    }
    std::optional<Look> m_drawn;
    bool m_taking = false;
};

QTextDocument& sealedDocument(QTextBrowser& browser) {
    browser.setDocument(new SealedDocument(&browser));
    return *browser.document();
}

} // namespace

PreviewView::PreviewView(DocumentTab& tab, Scheduler& scheduler, PreviewLinkActions links,
                         PreviewImageLoader& images, QWidget* parent)
    : QTextBrowser(parent), m_model(tab, scheduler, std::move(links)), m_images(images),
      m_builder(sealedDocument(*this), PreviewStyle::fromPalette(palette()),
                [this](const QString& path) { return imageState(path); }) {
    installPreviewAccessibility();
    setReadOnly(true);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setCursor(Qt::IBeamCursor);
    m_model.setScrolling(this);
    m_builder.setReader({[this] { return PreviewSelection::of(textCursor()); },
                         [this](const PreviewSelection& selection) { keepSelection(selection); }});
    m_documentBar = new DocumentBar(Qt::Vertical, this);
    m_documentBar->hide();
    // Set from the model with its signals blocked: a change heard is the
    // user's.
    connect(m_documentBar, &QScrollBar::valueChanged, this,
            [this](int value) { m_model.scrollDocumentBarTo(value, m_documentBar->maximum()); });

    connect(&tab.preview(), &PreviewModel::blocksChanged, this, &PreviewView::showBlocks);
    connect(&tab.preview(), &PreviewModel::loadErrorChanged, this, &PreviewView::showQuietLine);
    connect(&tab, &DocumentTab::urlChanged, this, &PreviewView::showBlocks);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        // The browser selects a clicked anchor and draws its focus frame
        // around it for as long as the view keeps the focus: a click leaves
        // no mark behind.
        QTextCursor cursor = textCursor();
        cursor.clearSelection();
        setTextCursor(cursor);
        m_model.openLink(url);
    });
    connect(&m_images, &PreviewImageLoader::finished, this, [this](const QString& path) {
        const QScopedValueRollback writing(m_writing, true);
        m_builder.rewrite([&](const PreviewRenderedBlock& rendered) {
            return std::ranges::find(rendered.imagePaths, path) != rendered.imagePaths.end();
        });
        m_accessibleElements.blocksChanged();
        scheduleGeometryReport();
    });
    // The frames are reported before the position is published, so the
    // publication measures the blocks now on screen. A column being written
    // moves the scroll bar too; its blocks are measured once it is whole.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (m_writing) {
            scheduleGeometryReport();
            return;
        }
        reportGeometry();
        m_model.publishPreviewScroll();
    });
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &PreviewView::scheduleGeometryReport);
    // The text view repaints what its layout says changed, which after a key
    // in a table is the whole column and after any other everything below
    // the edit: a key repaints what the builder wrote instead, and the
    // geometry report what moved.
    disconnect(document()->documentLayout(), &QAbstractTextDocumentLayout::update, nullptr,
               nullptr);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::update, this,
            &PreviewView::repaintLaidOut);
    // A wide table reaches past the column, but the column never scrolls
    // sideways: the tables scroll on their own.
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (maximum != 0) {
            horizontalScrollBar()->setRange(0, 0);
        }
    });
    connect(this, &QTextEdit::cursorPositionChanged, this, &PreviewView::revealCursorInTable);
    // The text browser repaints a changed selection between where the
    // layout puts its ends, which misses the rows of a table drawn as grids
    // that it reaches (and a shifted table shows it elsewhere): the view is
    // repainted whole.
    connect(this, &QTextEdit::selectionChanged, this, [this] { viewport()->update(); });

    layOutColumn();
    showBlocks();
}

PreviewView::~PreviewView() = default;

void PreviewView::showBlocks() {
    const QScopedValueRollback writing(m_writing, true);
    // Blocks loaded above the ones in sight would push them down the column
    // (a load follows the scrolling): the first block in sight keeps its
    // place on screen.
    const std::optional<std::pair<std::uint64_t, double>> inSight = firstBlockInSight();
    // Writes outside this one were repainted as laid out.
    m_builder.takeRewrites();
    {
        const QScopedValueRollback repainting(m_repaintingRewrites, true);
        m_builder.update(m_model.preview().blocks(), m_model.baseFolder());
        showQuietLine();
    }
    m_accessibleElements.blocksChanged();
    repaintRewrites(m_builder.takeRewrites());
    // A key that widened a column of a table in sight: its other grids there
    // take the widths now, to be painted with the key's grid.
    fitGridsInSight({});
    if (inSight) {
        if (const std::optional<std::size_t> index = m_builder.indexOf(inSight->first)) {
            scrollToY(blockBounds(*index).top() - inSight->second);
        }
    }
    scheduleGeometryReport();
}

QRectF PreviewView::blockBounds(std::size_t index) const {
    // Asking the layout for a block's place lays the column out down to it.
    return document()->documentLayout()->blockBoundingRect(m_builder.firstTextBlock(index));
}

std::optional<std::pair<std::uint64_t, double>> PreviewView::firstBlockInSight() const {
    const double top = scrollY();
    const auto& blocks = m_builder.blocks();
    // Blocks lie down the column in order: a search measures a few of them.
    const auto indices = std::views::iota(std::size_t{0}, blocks.size());
    const auto first = std::ranges::partition_point(
        indices, [&](std::size_t i) { return blockBounds(i).bottom() <= top; });
    if (first == indices.end()) {
        return std::nullopt;
    }
    return std::pair{blocks[*first].block.id, blockBounds(*first).top() - top};
}

void PreviewView::showQuietLine() {
    const PreviewModel& preview = m_model.preview();
    std::optional<QString> line = preview.loadError();
    if (!line && std::ranges::empty(preview.visibleBlocks())) {
        line = QString::fromUtf16(emptyText);
    }
    m_builder.setQuietLine(line);
}

PreviewImageState PreviewView::imageState(const QString& path) {
    const std::optional<PreviewImageLoader::Result> result = m_images.result(path);
    if (!result) {
        return {};
    }
    switch (result->outcome) {
    case PreviewImageLoader::Outcome::loaded:
        return {PreviewImageState::Kind::loaded, result->image, {}};
    case PreviewImageLoader::Outcome::missing:
        return {PreviewImageState::Kind::failed, {}, QStringLiteral("Missing image")};
    case PreviewImageLoader::Outcome::unreadable:
        break;
    }
    return {PreviewImageState::Kind::failed, {}, QStringLiteral("Image can’t be displayed")};
}

void PreviewView::keepSelection(const PreviewSelection& selection) {
    QTextCursor cursor = textCursor();
    cursor.setPosition(selection.anchor);
    cursor.setPosition(selection.reach, QTextCursor::KeepAnchor);
    // The text view scrolls to a cursor it is given: the reader's place is
    // kept, not brought into sight.
    const int scrolled = verticalScrollBar()->value();
    const QScopedValueRollback writing(m_writing, true);
    setTextCursor(cursor);
    verticalScrollBar()->setValue(scrolled);
}

void PreviewView::showEvent(QShowEvent* event) {
    QTextBrowser::showEvent(event);
    if (!m_started) {
        m_started = true;
        m_model.start();
    }
}

void PreviewView::resizeEvent(QResizeEvent* event) {
    QTextBrowser::resizeEvent(event);
    placeDocumentBar();
    layOutColumn();
    scheduleGeometryReport();
}

void PreviewView::changeEvent(QEvent* event) {
    QTextBrowser::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        PreviewStyle style = PreviewStyle::fromPalette(palette());
        style.columnWidth = m_builder.style().columnWidth;
        style.columnPadding = m_builder.style().columnPadding;
        const QScopedValueRollback writing(m_writing, true);
        m_builder.setStyle(std::move(style));
        m_accessibleElements.blocksChanged();
        scheduleGeometryReport();
    }
}

void PreviewView::layOutColumn() {
    const PreviewStyle& style = m_builder.style();
    const double available = viewport()->width();
    const double width =
        std::max(0.0, std::min(style.columnWidth, available - 2 * style.columnPadding));
    const double left = std::max(style.columnPadding, (available - width) / 2);
    if (width == m_columnWidth && left == m_columnLeft) {
        return;
    }
    m_columnWidth = width;
    m_columnLeft = left;
    const QScopedValueRollback writing(m_writing, true);
    QTextFrameFormat root = document()->rootFrame()->frameFormat();
    root.setLeftMargin(left);
    root.setRightMargin(std::max(0.0, available - left - width));
    root.setTopMargin(style.columnPadding);
    root.setBottomMargin(style.columnPadding);
    document()->rootFrame()->setFrameFormat(root);
    m_builder.setColumnTextWidth(width);
    m_accessibleElements.blocksChanged();
}

QMimeData* PreviewView::createMimeDataFromSelection() const {
    if (std::unique_ptr<QMimeData> copied = m_builder.copiedSelection(shownSelection())) {
        return copied.release();
    }
    return QTextBrowser::createMimeDataFromSelection();
}

PreviewSelection PreviewView::shownSelection() const {
    const QTextCursor cursor = textCursor();
    PreviewSelection shown = PreviewSelection::of(cursor);
    if (m_reach && m_reach->cursor == cursor) {
        shown.reach = m_reach->reach.position();
    }
    return shown;
}

std::optional<std::vector<QTextCursor>> PreviewView::ownSelection() const {
    if (!textCursor().hasSelection()) {
        return std::nullopt;
    }
    const PreviewSelection shown = shownSelection();
    if (shown.heldByCursor(*document())) {
        return std::nullopt;
    }
    return shown.cursors(*document());
}

void PreviewView::followPointer(const QPointF& layoutPoint) {
    // The text cursor took the grid (or group of grids) under the pointer
    // whole when the selection's other end lies out of it.
    const QTextCursor cursor = textCursor();
    const int hit = document()->documentLayout()->hitTest(columnPoint(layoutPoint), Qt::FuzzyHit);
    std::optional<SelectionReach> reach;
    if (cursor.hasSelection() && hit >= 0 &&
        document()->frameAt(hit) != document()->frameAt(cursor.position())) {
        QTextCursor at(document());
        at.setPosition(hit);
        reach = SelectionReach{cursor, at};
    }
    const int before = shownSelection().reach;
    m_reach = std::move(reach);
    if (shownSelection().reach != before) {
        viewport()->update();
        revealCursorInTable();
    }
}

QVariant PreviewView::loadResource(int, const QUrl&) {
    // Images are put into the document by the builder; nothing else loads.
    return {};
}

void PreviewView::doSetSource(const QUrl&, QTextDocument::ResourceType) {}

std::optional<QRectF> PreviewView::frameOf(std::size_t index) const {
    return m_blockFrames.measure(index);
}

std::vector<std::pair<std::uint64_t, QRectF>> PreviewView::blockFrames() const {
    std::vector<std::pair<std::uint64_t, QRectF>> frames;
    const auto& blocks = m_builder.blocks();
    for (const auto& [index, frame] : indexedFrames()) {
        frames.emplace_back(blocks[index].block.id, frame);
    }
    return frames;
}

std::vector<std::pair<std::size_t, QRectF>> PreviewView::indexedFrames() const {
    std::vector<std::pair<std::size_t, QRectF>> frames;
    const std::vector<std::optional<QRectF>>& measured = m_blockFrames.frames();
    frames.reserve(measured.size());
    for (std::size_t i = 0; i < measured.size(); ++i) {
        if (measured[i]) {
            frames.emplace_back(i, *measured[i]);
        }
    }
    // Each block reaches down to the next one, so the column has no gaps.
    const double end = document()->size().height() - m_builder.style().columnPadding;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        QRectF& frame = frames[i].second;
        const double bottom = i + 1 < frames.size() ? frames[i + 1].second.top() : end;
        frame = QRectF(m_columnLeft, frame.top(), m_columnWidth,
                       std::max(frame.height(), bottom - frame.top()));
    }
    return frames;
}

std::optional<QRectF> PreviewView::blockFrame(std::uint64_t id) const {
    for (const auto& [blockID, frame] : blockFrames()) {
        if (blockID == id) {
            return frame;
        }
    }
    return std::nullopt;
}

void PreviewView::scheduleGeometryReport() {
    if (m_geometryReportQueued) {
        return;
    }
    m_geometryReportQueued = true;
    QMetaObject::invokeMethod(this, &PreviewView::reportGeometry, Qt::QueuedConnection);
}

void PreviewView::reportGeometry() {
    m_geometryReportQueued = false;
    m_frames = indexedFrames();
    std::vector<std::pair<std::uint64_t, QRectF>> frames;
    frames.reserve(m_frames.size());
    for (const auto& [index, frame] : m_frames) {
        frames.emplace_back(m_builder.blocks()[index].block.id, frame);
    }
    const std::vector<std::uint64_t> measured =
        m_model.viewport().place(frames, scrollY(), viewport()->height());
    // A table rewritten, narrowed or gone keeps no offset beyond its reach.
    const bool tablesMoved = m_model.tableScroll().clamp([this](std::uint64_t id) {
        const std::optional<std::size_t> index = m_builder.indexOf(id);
        return index ? m_builder.tableOverflow(*index) : 0.0;
    });
    repaintMoved(std::move(frames), tablesMoved);
    for (const std::uint64_t id : measured) {
        m_model.blockFrameMeasured(id);
    }
    m_model.columnLaidOut();
    updateDocumentBar();
}

void PreviewView::repaintMoved(std::vector<std::pair<std::uint64_t, QRectF>> frames,
                               bool everything) {
    // The decorations are painted where the last report put the blocks. The
    // text view repaints the text it laid out again; what else moved, came
    // or went is repainted here, not the whole column (typing rewrites one
    // block, and most keys move nothing below it).
    std::swap(frames, m_reportedFrames);
    const std::vector<std::pair<std::uint64_t, QRectF>>& before = frames;
    double top = std::numeric_limits<double>::infinity();
    double bottom = -top;
    const auto include = [&](const QRectF& frame) {
        top = std::min(top, frame.top());
        bottom = std::max(bottom, frame.bottom());
    };
    QHash<std::uint64_t, QRectF> earlier;
    earlier.reserve(qsizetype(before.size()));
    for (const auto& [id, frame] : before) {
        earlier.insert(id, frame);
    }
    for (const auto& [id, frame] : m_reportedFrames) {
        const auto found = earlier.constFind(id);
        if (found == earlier.cend()) {
            include(frame);
            continue;
        }
        if (*found != frame) {
            include(frame);
            include(*found);
        }
        earlier.erase(found);
    }
    for (const QRectF& gone : std::as_const(earlier)) {
        include(gone);
    }
    if (everything) {
        viewport()->update();
    } else if (top <= bottom) {
        // Boxes reach a little past their blocks' frames.
        constexpr double reach = 16;
        const double y = top - reach - scrollY();
        viewport()->update(
            QRectF(0, y, viewport()->width(), bottom - top + 2 * reach).toAlignedRect());
    }
}

void PreviewView::repaintLaidOut(const QRectF& area) {
    if (m_repaintingRewrites) {
        return;
    }
    if (!area.isValid()) {
        viewport()->update();
        return;
    }
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QRect shown =
        area.intersected(QRectF(scroll, QSizeF(viewport()->size()))).toAlignedRect();
    if (!shown.isEmpty()) {
        viewport()->update(shown.translated(-scroll.toPoint()));
    }
}

void PreviewView::repaintRewrites(const PreviewRewrites& rewrites) {
    if (rewrites.everything) {
        viewport()->update();
        return;
    }
    const double top = scrollY();
    const double bottom = top + viewport()->height();
    // Glyphs reach a little past their lines, boxes past their blocks.
    constexpr double textReach = 2;
    constexpr double boxReach = 16;
    for (const PreviewRewrites::Stretch& stretch : rewrites.stretches) {
        const std::optional<std::pair<double, double>> span = rewrittenSpan(stretch);
        if (!span) {
            continue;
        }
        const double reach = stretch.wholeBlock || stretch.wholeGrid ? boxReach : textReach;
        const double from = std::max(top, span->first - reach);
        const double to = std::min(bottom, span->second + reach);
        if (from < to) {
            // Across the whole width (a wide table's text is drawn shifted),
            // but for a cell's text: its column alone, so that the other
            // cells of its row are not drawn again.
            const auto [left, right] = stretch.cell ? cellReach(stretch, boxReach)
                                                    : std::pair{0.0, double(viewport()->width())};
            if (left < right) {
                viewport()->update(
                    QRectF(left, from - top, right - left, to - from).toAlignedRect());
            }
        }
    }
}

std::pair<double, double> PreviewView::cellReach(const PreviewRewrites::Stretch& stretch,
                                                 double reach) const {
    const QRectF bounds =
        document()->documentLayout()->blockBoundingRect(document()->findBlock(stretch.from));
    double left = bounds.left() - reach;
    double right = bounds.right() + reach;
    const std::optional<std::size_t> index = m_builder.indexAtPosition(stretch.from);
    if (index && m_builder.tableOverflow(*index) > 0) {
        // A wide table is drawn at its offset, inside the column.
        const double offset = m_model.tableScroll().offset(m_builder.blocks()[*index].block.id);
        left = std::max(left - offset, m_columnLeft);
        right = std::min(right - offset, m_columnLeft + m_columnWidth);
    }
    const double scrollX = horizontalScrollBar()->value();
    return {std::max(0.0, left - scrollX), std::min(double(viewport()->width()), right - scrollX)};
}

std::optional<std::pair<double, double>>
PreviewView::rewrittenSpan(const PreviewRewrites::Stretch& stretch) const {
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    if (stretch.wholeGrid) {
        QTextCursor cursor(document());
        cursor.setPosition(stretch.from);
        QTextTable* grid = cursor.currentTable();
        if (!grid) {
            return std::nullopt;
        }
        const QRectF area = layout->frameBoundingRect(grid);
        return std::pair{area.top(), area.bottom()};
    }
    if (stretch.wholeBlock) {
        const std::optional<std::size_t> index = m_builder.indexAtPosition(stretch.from);
        if (!index) {
            return std::nullopt;
        }
        const PreviewRenderedBlock& rendered = m_builder.blocks()[*index];
        // A list item's nested items are text blocks below its first.
        const QRectF area = frameOf(*index).value_or(QRectF()) |
                            (rendered.grid ? QRectF()
                                           : layout->blockBoundingRect(document()->findBlock(
                                                 rendered.position + rendered.length)));
        if (area.isNull()) {
            return std::nullopt;
        }
        return std::pair{area.top(), area.bottom()};
    }
    // Where a line lies down the column: the one holding `position` in the
    // block, or the last of its line when `toLineEnd`.
    const auto lineSpan = [&](int position,
                              bool toLineEnd) -> std::optional<std::pair<double, double>> {
        const QTextBlock block = document()->findBlock(position);
        const QRectF bounds = layout->blockBoundingRect(block);
        const QTextLayout* text = block.layout();
        if (bounds.isNull() || !text) {
            return std::nullopt;
        }
        int at = position - block.position();
        if (toLineEnd) {
            // A longer line may push words onto the lines below it.
            const qsizetype end = block.text().indexOf(QChar::LineSeparator, at);
            at = end < 0 ? int(block.length() - 1) : int(end);
        }
        const QTextLine line = text->lineForTextPosition(at);
        if (!line.isValid()) {
            return std::pair{bounds.top(), bounds.bottom()};
        }
        const double origin = bounds.top() - text->boundingRect().top();
        return std::pair{origin + line.y(), origin + line.y() + line.height()};
    };
    const std::optional<std::pair<double, double>> first = lineSpan(stretch.from, false);
    const std::optional<std::pair<double, double>> last = lineSpan(stretch.to, true);
    if (!first || !last) {
        return first ? first : last;
    }
    return std::pair{std::min(first->first, last->first), std::max(first->second, last->second)};
}

void PreviewView::updateDocumentBar() {
    const bool longNote =
        m_model.preview().documentLength().value_or(0) > PreviewModel::wholeDocumentLimit;
    if (longNote != m_longNote) {
        m_longNote = longNote;
        setVerticalScrollBarPolicy(longNote ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
        setViewportMargins(0, 0, longNote ? m_documentBar->sizeHint().width() : 0, 0);
        m_documentBar->setVisible(longNote);
        placeDocumentBar();
    }
    // A bar being dragged stays under the pointer.
    if (!longNote || m_documentBar->isSliderDown()) {
        return;
    }
    if (const std::optional<PreviewDocumentBar> bar = m_model.documentBar()) {
        const QSignalBlocker quiet(m_documentBar);
        static_cast<DocumentBar*>(m_documentBar)->take(*bar);
    }
}

void PreviewView::placeDocumentBar() {
    const int width = m_documentBar->sizeHint().width();
    m_documentBar->setGeometry(QRect(this->width() - width, 0, width, height()));
}

void PreviewView::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (m_longNote && (modifiers == Qt::NoModifier || modifiers == Qt::ControlModifier)) {
        if (event->key() == Qt::Key_Home) {
            m_model.scrollToDocumentOffset(0);
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_End) {
            m_model.scrollToDocumentEnd();
            event->accept();
            return;
        }
    }
    QTextBrowser::keyPressEvent(event);
}

void PreviewView::settleGeometry() {
    document()->documentLayout()->documentSize();
    document()->documentLayout()->blockBoundingRect(document()->lastBlock());
    reportGeometry();
}

void PreviewView::scrollBlockToTop(std::uint64_t blockID) {
    document()->documentLayout()->blockBoundingRect(document()->lastBlock());
    double top = 0;
    if (const std::optional<std::size_t> index = m_builder.indexOf(blockID)) {
        top = frameOf(*index).value_or(QRectF()).top();
    }
    verticalScrollBar()->setValue(int(std::lround(top)));
}

double PreviewView::scrollY() const {
    return verticalScrollBar()->value();
}

double PreviewView::viewportHeight() const {
    return viewport()->height();
}

double PreviewView::documentHeight() const {
    return document()->documentLayout()->documentSize().height();
}

void PreviewView::measureBlocks() {
    if (!m_writing) {
        reportGeometry();
    }
}

std::optional<std::pair<double, double>> PreviewView::drawnLine(std::uint64_t blockID,
                                                                std::size_t line) const {
    const std::optional<std::size_t> index = m_builder.indexOf(blockID);
    return index ? m_builder.tableRowExtent(*index, line) : std::nullopt;
}

std::optional<std::size_t> PreviewView::drawnLineAt(std::uint64_t blockID, double y) const {
    const std::optional<std::size_t> index = m_builder.indexOf(blockID);
    return index ? m_builder.tableRowAt(*index, y) : std::nullopt;
}

double PreviewView::scrollToY(double y) {
    verticalScrollBar()->setValue(int(std::lround(y)));
    return scrollY();
}

QRectF PreviewView::textRect(std::size_t index) const {
    // From the first line of its first QTextBlock to the last line of its
    // last (a code block has one per line).
    const PreviewRenderedBlock& rendered = m_builder.blocks()[index];
    const QTextLayout* layout = m_builder.firstTextBlock(index).layout();
    const QTextLayout* lastLayout =
        document()->findBlock(rendered.position + rendered.length).layout();
    if (!layout || layout->lineCount() == 0 || !lastLayout || lastLayout->lineCount() == 0) {
        return {};
    }
    const QTextLine first = layout->lineAt(0);
    const QTextLine last = lastLayout->lineAt(lastLayout->lineCount() - 1);
    const QPointF origin = layout->position();
    const double top = origin.y() + first.y();
    return QRectF(origin.x() + first.x(), top, first.width(),
                  lastLayout->position().y() + last.y() + last.height() - top);
}

QRectF PreviewView::firstLineRect(std::size_t index) const {
    return firstLineRect(m_builder.firstTextBlock(index));
}

QRectF PreviewView::firstLineRect(const QTextBlock& block) {
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0) {
        return {};
    }
    const QTextLine line = layout->lineAt(0);
    return QRectF(layout->position().x() + line.x(), layout->position().y() + line.y(),
                  line.naturalTextWidth(), line.height());
}

QRectF PreviewView::taskBoxRect(const QRectF& line) {
    const double right = line.left() - m::markerSpacing;
    const double centre = line.top() + std::min(line.height(), double(m::bodySize) * 1.4) / 2;
    return QRectF(right - m::markerWidth, centre - m::markerWidth / 2, m::markerWidth,
                  m::markerWidth);
}

std::optional<QRectF> PreviewView::taskBoxRect(std::uint64_t id) const {
    const std::optional<std::size_t> index = m_builder.indexOf(id);
    if (!index || !m_builder.blocks()[*index].checked) {
        return std::nullopt;
    }
    return taskBoxRect(firstLineRect(*index));
}

std::optional<QRectF> PreviewView::elementRect(const PreviewAccessibleElement& element) const {
    if (element.index >= m_builder.blocks().size() ||
        m_builder.blocks()[element.index].block.id != element.blockId) {
        return std::nullopt;
    }
    std::optional<QRectF> area;
    if (element.kind == PreviewAccessibleElement::Kind::taskBox) {
        const std::vector<Marker> shown = markers(element.index);
        if (element.item < shown.size()) {
            const QRectF line = firstLineRect(shown[element.item].block);
            if (!line.isNull()) {
                area = taskBoxRect(line);
            }
        }
    } else {
        area = frameOf(element.index);
    }
    if (!area) {
        return std::nullopt;
    }
    return area->translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

} // namespace quillet::app
