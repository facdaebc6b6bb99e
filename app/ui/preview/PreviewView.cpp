#include "preview/PreviewView.h"

#include "document/DocumentTab.h"
#include "preview/PreviewAccessible.h"
#include "preview/PreviewImageLoader.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHash>
#include <QKeyEvent>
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

constexpr double taskBoxSize = 12;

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

protected:
    void sliderChange(SliderChange change) override {
        if (look() != m_drawn) {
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
    // A wide table reaches past the column, but the column never scrolls
    // sideways: the tables scroll on their own.
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (maximum != 0) {
            horizontalScrollBar()->setRange(0, 0);
        }
    });
    connect(this, &QTextEdit::cursorPositionChanged, this, &PreviewView::revealCursorInTable);
    // The text browser repaints a selection where the layout has it; a
    // shifted table shows it elsewhere.
    connect(this, &QTextEdit::selectionChanged, this, [this] {
        if (!m_model.tableScroll().isEmpty()) {
            viewport()->update();
        }
    });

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
    m_builder.update(m_model.preview().blocks(), m_model.baseFolder());
    m_accessibleElements.blocksChanged();
    showQuietLine();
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

void PreviewView::showEvent(QShowEvent* event) {
    if (!m_started) {
        // The text view scrolls to its cursor when first shown, and writing
        // the blocks left the cursor at their end: the preview starts at the
        // top.
        moveCursor(QTextCursor::Start);
    }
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

QVariant PreviewView::loadResource(int, const QUrl&) {
    // Images are put into the document by the builder; nothing else loads.
    return {};
}

void PreviewView::doSetSource(const QUrl&, QTextDocument::ResourceType) {}

std::optional<QRectF> PreviewView::frameOf(std::size_t index) const {
    const PreviewRenderedBlock& rendered = m_builder.blocks()[index];
    if (rendered.block.isFrontMatter()) {
        return std::nullopt;
    }
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    if (const std::vector<QTextTable*> grids = m_builder.grids(index); !grids.empty()) {
        return layout->frameBoundingRect(grids.front()) | layout->frameBoundingRect(grids.back());
    }
    return layout->blockBoundingRect(m_builder.firstTextBlock(index));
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
    const auto& blocks = m_builder.blocks();
    frames.reserve(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (const std::optional<QRectF> frame = frameOf(i)) {
            frames.emplace_back(i, *frame);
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
        m_documentBar->setRange(0, bar->maximum);
        m_documentBar->setPageStep(bar->pageStep);
        m_documentBar->setSingleStep(std::max(1, bar->pageStep / 10));
        m_documentBar->setValue(bar->value);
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

double PreviewView::scrollToY(double y) {
    verticalScrollBar()->setValue(int(std::lround(y)));
    return scrollY();
}

QRectF PreviewView::textRect(std::size_t index) const {
    const QTextBlock block = m_builder.firstTextBlock(index);
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0) {
        return {};
    }
    const QTextLine first = layout->lineAt(0);
    const QTextLine last = layout->lineAt(layout->lineCount() - 1);
    const QPointF origin = layout->position();
    return QRectF(origin.x() + first.x(), origin.y() + first.y(), first.width(),
                  last.y() + last.height() - first.y());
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

std::vector<PreviewView::Marker> PreviewView::markers(std::size_t index) const {
    const PreviewRenderedBlock& rendered = m_builder.blocks()[index];
    std::vector<Marker> markers;
    if (rendered.decoration != PreviewDecoration::marker) {
        return markers;
    }
    const QTextBlock first = m_builder.firstTextBlock(index);
    markers.push_back({first, rendered.markerText, rendered.checked, rendered.block.utf16Start});
    for (const PreviewNestedItem& nested : rendered.nestedItems) {
        markers.push_back({document()->findBlock(rendered.position + nested.offset),
                           nested.markerText, nested.checked,
                           rendered.block.utf16Start + nested.sourceOffset});
    }
    return markers;
}

void PreviewView::paintMarker(QPainter& painter, const Marker& marker) const {
    // The frames may be older than the text: a block rewritten since has no
    // lines until it is laid out again.
    const QTextLayout* layout = marker.block.layout();
    if (!layout || layout->lineCount() == 0) {
        return;
    }
    const PreviewStyle& style = m_builder.style();
    const QRectF line = firstLineRect(marker.block);
    if (marker.checked) {
        const QRectF hit = taskBoxRect(line);
        const QRectF box(hit.right() - taskBoxSize - 1, hit.center().y() - taskBoxSize / 2,
                         taskBoxSize, taskBoxSize);
        const QColor ink = *marker.checked ? style.secondary() : style.tertiary();
        painter.setPen(QPen(ink, 1.2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, 2.5, 2.5);
        if (*marker.checked) {
            QPainterPath tick;
            tick.moveTo(box.left() + 2.8, box.center().y() + 0.2);
            tick.lineTo(box.left() + 5.2, box.bottom() - 3);
            tick.lineTo(box.right() - 2.6, box.top() + 3);
            painter.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPath(tick);
        }
        return;
    }
    QFont font(style.family);
    font.setPixelSize(m::bodySize);
    painter.setFont(font);
    const bool ordered = marker.text != QStringLiteral("•");
    painter.setPen(ordered ? style.secondary() : style.tertiary());
    const double baseline = line.top() + layout->lineAt(0).ascent();
    const double right = line.left() - m::markerSpacing;
    const double width = QFontMetricsF(font).horizontalAdvance(marker.text);
    painter.drawText(QPointF(right - width, baseline), marker.text);
}

void PreviewView::paintDecorations(QPainter& painter, const QRectF& exposed) const {
    const PreviewStyle& style = m_builder.style();
    const auto& blocks = m_builder.blocks();
    painter.setRenderHint(QPainter::Antialiasing);
    // The frames of the last geometry report, in column order: only the
    // blocks around the exposed area are looked at.
    const auto first =
        std::partition_point(m_frames.begin(), m_frames.end(), [&](const auto& entry) {
            return entry.second.bottom() < exposed.top() - 40;
        });
    for (auto entry = first;
         entry != m_frames.end() && entry->second.top() <= exposed.bottom() + 40; ++entry) {
        const std::size_t i = entry->first;
        if (i >= blocks.size()) {
            break;
        }
        const PreviewRenderedBlock& rendered = blocks[i];
        if (rendered.decoration == PreviewDecoration::none) {
            continue;
        }
        const QRectF text = textRect(i);
        if (text.isNull()) {
            continue; // not laid out since it was written
        }
        switch (rendered.decoration) {
        case PreviewDecoration::none:
            break;
        case PreviewDecoration::box: {
            const double top = text.top() - (rendered.boxOpenAbove ? 0 : rendered.boxPadding);
            const double bottom = text.bottom() + (rendered.boxOpenBelow ? 0 : rendered.boxPadding);
            const QRectF box(m_columnLeft, top, m_columnWidth, bottom - top);
            QPainterPath shape;
            shape.addRoundedRect(box, m::boxRadius, m::boxRadius);
            // Square corners where the box goes on into the next piece.
            if (rendered.boxOpenAbove) {
                shape.addRect(QRectF(box.left(), box.top(), box.width(), m::boxRadius));
            }
            if (rendered.boxOpenBelow) {
                shape.addRect(
                    QRectF(box.left(), box.bottom() - m::boxRadius, box.width(), m::boxRadius));
            }
            shape.setFillRule(Qt::WindingFill);
            painter.setPen(Qt::NoPen);
            painter.setBrush(style.withOpacity(rendered.boxOpacity));
            painter.drawPath(shape.simplified());
            break;
        }
        case PreviewDecoration::quoteBar: {
            const QRectF bar(m_columnLeft, text.top(), m::quoteBarWidth,
                             text.height() + m::blockSpacing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(style.withOpacity(0.1));
            painter.drawRoundedRect(bar, 1, 1);
            break;
        }
        case PreviewDecoration::rule:
            painter.fillRect(QRectF(m_columnLeft, text.top(), m_columnWidth, 1),
                             style.withOpacity(0.1));
            break;
        case PreviewDecoration::marker:
            for (const Marker& marker : markers(i)) {
                paintMarker(painter, marker);
            }
            break;
        }
    }
}

std::vector<PreviewView::WideTable> PreviewView::wideTables(const QRectF& area) const {
    std::vector<WideTable> tables;
    const auto& blocks = m_builder.blocks();
    const auto first =
        std::partition_point(m_frames.begin(), m_frames.end(),
                             [&](const auto& entry) { return entry.second.bottom() < area.top(); });
    for (auto entry = first; entry != m_frames.end() && entry->second.top() <= area.bottom();
         ++entry) {
        const std::size_t i = entry->first;
        if (i >= blocks.size()) {
            break;
        }
        const double overflow = m_builder.tableOverflow(i);
        const std::vector<QTextTable*> grids =
            overflow > 0 ? m_builder.grids(i) : std::vector<QTextTable*>();
        if (grids.empty()) {
            continue;
        }
        QAbstractTextDocumentLayout* layout = document()->documentLayout();
        const QRectF laidOut =
            layout->frameBoundingRect(grids.front()) | layout->frameBoundingRect(grids.back());
        if (laidOut.bottom() <= area.top() || laidOut.top() > area.bottom()) {
            continue;
        }
        const QTextTable* table = grids.back();
        double rowsBottom = laidOut.top();
        for (int column = 0; column < table->columns(); ++column) {
            const QTextTableCell cell = table->cellAt(table->rows() - 1, column);
            rowsBottom = std::max(
                rowsBottom, layout->blockBoundingRect(cell.lastCursorPosition().block()).bottom() +
                                cell.format().toTableCellFormat().bottomPadding());
        }
        tables.push_back({i, blocks[i].block.id, laidOut, rowsBottom, overflow});
    }
    return tables;
}

std::optional<PreviewView::WideTable> PreviewView::wideTableAt(double y) const {
    for (const WideTable& table : wideTables(QRectF(0, y, 1, 0))) {
        if (table.laidOut.top() <= y && y < bandBottom(table)) {
            return table;
        }
    }
    return std::nullopt;
}

QRectF PreviewView::indicatorTrack(const WideTable& table) const {
    return QRectF(m_columnLeft, table.rowsBottom + m::tableIndicatorGap, m_columnWidth,
                  m::tableIndicatorHeight);
}

double PreviewView::bandBottom(const WideTable& table) const {
    return indicatorTrack(table).bottom() + m::tableIndicatorGap;
}

QRectF PreviewView::indicatorThumb(const WideTable& table) const {
    const QRectF track = indicatorTrack(table);
    const double width = track.width() * track.width() / (track.width() + table.overflow);
    const double offset = m_model.tableScroll().offset(table.id);
    return QRectF(track.left() + (track.width() - width) * offset / table.overflow, track.top(),
                  width, track.height());
}

void PreviewView::paintWideTables(QPainter& painter, const QRectF& exposed) const {
    const std::vector<WideTable> tables = wideTables(exposed);
    if (tables.empty()) {
        return;
    }
    const PreviewStyle& style = m_builder.style();
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    if (textCursor().hasSelection()) {
        const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = textCursor();
        selection.format.setBackground(context.palette.brush(group, QPalette::Highlight));
        selection.format.setForeground(context.palette.brush(group, QPalette::HighlightedText));
        context.selections.append(selection);
    }
    const QColor background = viewport()->palette().color(viewport()->backgroundRole());
    for (const WideTable& table : tables) {
        // The text browser drew the table unshifted, past the column: that
        // goes, and the table is drawn again at its offset inside the column.
        const double height = bandBottom(table) - table.laidOut.top();
        const QRectF band(exposed.left(), table.laidOut.top(), exposed.width(), height);
        painter.fillRect(band, background);
        const double offset = m_model.tableScroll().offset(table.id);
        // Only the exposed part: a long table's rows out of it are not drawn.
        const QRectF shown =
            QRectF(m_columnLeft, table.laidOut.top(), m_columnWidth, height) & exposed;
        painter.save();
        painter.setClipRect(shown, Qt::IntersectClip);
        painter.translate(-offset, 0);
        context.clip = shown.translated(offset, 0);
        document()->documentLayout()->draw(&painter, context);
        painter.restore();

        const double radius = m::tableIndicatorHeight / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(style.withOpacity(0.05));
        painter.drawRoundedRect(indicatorTrack(table), radius, radius);
        painter.setBrush(
            style.withOpacity(m_indicatorDrag && m_indicatorDrag->id == table.id ? 0.35 : 0.2));
        painter.drawRoundedRect(indicatorThumb(table), radius, radius);
    }
}

void PreviewView::paintEvent(QPaintEvent* event) {
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QRectF exposed = QRectF(event->rect()).translated(scroll);
    {
        QPainter painter(viewport());
        painter.translate(-scroll);
        paintDecorations(painter, exposed);
    }
    QTextBrowser::paintEvent(event);
    QPainter painter(viewport());
    painter.setClipRegion(event->region());
    painter.translate(-scroll);
    painter.setRenderHint(QPainter::Antialiasing);
    paintWideTables(painter, exposed);
}

QPointF PreviewView::columnPoint(const QPointF& viewportPoint) const {
    return viewportPoint + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

QPointF PreviewView::layoutPoint(const QPointF& viewportPoint) const {
    if (const std::optional<WideTable> table = wideTableAt(columnPoint(viewportPoint).y())) {
        return viewportPoint + QPointF(m_model.tableScroll().offset(table->id), 0);
    }
    return viewportPoint;
}

void PreviewView::forwardMouse(QMouseEvent* event,
                               const std::function<void(QMouseEvent*)>& handler) {
    const QPointF point = layoutPoint(event->position());
    if (point == event->position()) {
        handler(event);
        return;
    }
    QMouseEvent shifted(event->type(), point, event->scenePosition(), event->globalPosition(),
                        event->button(), event->buttons(), event->modifiers(),
                        event->pointingDevice());
    shifted.setTimestamp(event->timestamp());
    handler(&shifted);
    event->setAccepted(shifted.isAccepted());
}

void PreviewView::scrollTable(const WideTable& table, double offset) {
    if (m_model.tableScroll().scrollTo(table.id, offset, table.overflow)) {
        viewport()->update();
    }
}

void PreviewView::revealCursorInTable() {
    if (m_writing) {
        return;
    }
    const std::optional<std::size_t> index = m_builder.indexAtPosition(textCursor().position());
    if (!index || m_builder.tableOverflow(*index) <= 0) {
        return;
    }
    const QRectF caret = QRectF(cursorRect()).translated(columnPoint({0, 0}));
    const std::optional<WideTable> table = wideTableAt(caret.center().y());
    if (!table || table->index != *index) {
        return;
    }
    const double offset = m_model.tableScroll().offset(table->id);
    const double left = m_columnLeft + offset;
    if (caret.left() < left) {
        scrollTable(*table, caret.left() - m_columnLeft);
    } else if (caret.right() > left + m_columnWidth) {
        scrollTable(*table, caret.right() - m_columnLeft - m_columnWidth);
    }
}

void PreviewView::wheelEvent(QWheelEvent* event) {
    const double notch = QApplication::wheelScrollLines() * verticalScrollBar()->singleStep();
    const double distance =
        sidewaysWheelDistance(event->angleDelta(), event->pixelDelta(),
                              event->modifiers().testFlag(Qt::ShiftModifier), notch);
    if (distance != 0) {
        if (const std::optional<WideTable> table =
                wideTableAt(columnPoint(event->position()).y())) {
            scrollTable(*table, m_model.tableScroll().offset(table->id) + distance);
            // At either end the turn stops there: the column does not take it.
            event->accept();
            return;
        }
    }
    QTextBrowser::wheelEvent(event);
}

void PreviewView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QPointF point = columnPoint(event->position());
        if (const std::optional<WideTable> table = wideTableAt(point.y())) {
            const QRectF track = indicatorTrack(*table);
            if (point.y() >= track.top() - m::tableIndicatorGap &&
                point.y() <= track.bottom() + m::tableIndicatorGap) {
                // A press beside the thumb brings the thumb's middle there.
                const QRectF thumb = indicatorThumb(*table);
                const double grab = thumb.left() <= point.x() && point.x() <= thumb.right()
                                        ? point.x() - thumb.left()
                                        : thumb.width() / 2;
                m_indicatorDrag = IndicatorDrag{table->id, grab, track.center().y()};
                dragIndicator(point.x());
                event->accept();
                return;
            }
        }
        for (const auto& [index, frame] : m_frames) {
            if (!frame.contains(point) || index >= m_builder.blocks().size()) {
                continue;
            }
            for (const Marker& marker : markers(index)) {
                const QRectF line = firstLineRect(marker.block);
                if (marker.checked && !line.isNull() && taskBoxRect(line).contains(point)) {
                    m_model.toggleCheckbox(marker.sourceOffset);
                    event->accept();
                    return;
                }
            }
        }
    }
    forwardMouse(event, [this](QMouseEvent* e) { QTextBrowser::mousePressEvent(e); });
}

void PreviewView::dragIndicator(double x) {
    const std::optional<WideTable> table = wideTableAt(m_indicatorDrag->y);
    if (!table || table->id != m_indicatorDrag->id) {
        return;
    }
    const QRectF track = indicatorTrack(*table);
    const double travel = track.width() - indicatorThumb(*table).width();
    if (travel > 0) {
        scrollTable(*table, (x - m_indicatorDrag->grab - track.left()) / travel * table->overflow);
    }
}

void PreviewView::mouseMoveEvent(QMouseEvent* event) {
    if (m_indicatorDrag) {
        dragIndicator(columnPoint(event->position()).x());
        event->accept();
        return;
    }
    forwardMouse(event, [this](QMouseEvent* e) { QTextBrowser::mouseMoveEvent(e); });
}

void PreviewView::mouseReleaseEvent(QMouseEvent* event) {
    if (m_indicatorDrag) {
        m_indicatorDrag.reset();
        viewport()->update();
        event->accept();
        return;
    }
    forwardMouse(event, [this](QMouseEvent* e) { QTextBrowser::mouseReleaseEvent(e); });
}

void PreviewView::mouseDoubleClickEvent(QMouseEvent* event) {
    forwardMouse(event, [this](QMouseEvent* e) { QTextBrowser::mouseDoubleClickEvent(e); });
}

void PreviewView::contextMenuEvent(QContextMenuEvent* event) {
    const QPointF point = layoutPoint(event->pos());
    if (point == QPointF(event->pos())) {
        QTextBrowser::contextMenuEvent(event);
        return;
    }
    QContextMenuEvent shifted(event->reason(), point.toPoint(), event->globalPos(),
                              event->modifiers());
    QTextBrowser::contextMenuEvent(&shifted);
    event->setAccepted(shifted.isAccepted());
}

} // namespace quillet::app
