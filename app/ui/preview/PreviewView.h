// The preview of one tab: its blocks written into one read-only
// QTextDocument (PreviewDocumentBuilder), in a reading column centred in the
// view. It paints the boxes, bars, rules and list markers around the text,
// turns clicks on task boxes and links into the model's actions, and
// reports the blocks' geometry and the scroll position to the model,
// which keeps it in step with the editor.
// It never loads a resource by itself: images come from the image loader.
#pragma once

#include "preview/PreviewDocumentBuilder.h"
#include "preview/PreviewPaneModel.h"

#include <QTextBrowser>
#include <memory>
#include <optional>
#include <vector>

namespace quillet::app {

class DocumentTab;
class PreviewImageLoader;
class Scheduler;

class PreviewView : public QTextBrowser, private PreviewScrolling {
    Q_OBJECT
public:
    static constexpr char16_t emptyText[] = u"Nothing to preview yet.";

    PreviewView(DocumentTab& tab, Scheduler& scheduler, PreviewLinkActions links,
                PreviewImageLoader& images, QWidget* parent = nullptr);
    ~PreviewView() override;

    PreviewPaneModel& model() { return m_model; }
    const PreviewDocumentBuilder& builder() const { return m_builder; }

    // Where each shown block lies in the column (document coordinates), in
    // column order; front matter has no frame.
    std::vector<std::pair<std::uint64_t, QRectF>> blockFrames() const;
    // The block's frame in the column, when it is shown.
    std::optional<QRectF> blockFrame(std::uint64_t id) const;
    // The rectangle of a task box a click toggles, in column coordinates.
    std::optional<QRectF> taskBoxRect(std::uint64_t id) const;
    // Lays the column out now and reports its geometry (tests, jumps).
    void settleGeometry();

    // PreviewScrolling
    void scrollBlockToTop(std::uint64_t blockID) override;
    double scrollY() const override;
    double viewportHeight() const override;
    double documentHeight() const override;
    double scrollToY(double y) override;
    void measureBlocks() override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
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
    QRectF firstLineRect(std::size_t index) const;
    // The first line of a QTextBlock; empty when it is not laid out.
    static QRectF firstLineRect(const QTextBlock& block);
    // The task box left of a line.
    static QRectF taskBoxRect(const QRectF& line);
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

    PreviewPaneModel m_model;
    PreviewImageLoader& m_images;
    PreviewDocumentBuilder m_builder;
    std::vector<std::pair<std::size_t, QRectF>> m_frames;
    double m_columnLeft = 0;
    double m_columnWidth = 0;
    bool m_started = false;
    bool m_geometryReportQueued = false;
    // The builder is changing the document: its block anchors may not be
    // current.
    bool m_writing = false;
};

} // namespace quillet::app
