// Images in the preview: drawn from the loader's state, fitted to the
// column, their resources released with their blocks.
#include "preview/PreviewDocumentBuilder.h"

#include <QFileInfo>
#include <QScopedValueRollback>
#include <QTextCursor>
#include <QTextDocument>

namespace quillet::app {

namespace m = previewMetrics;

// Rewrites the blocks that hold drawn images so that insertImage sizes them to the current column
// width. A call that arrives while a round is running only raises the flag, which the loop reads
// as a request for its second round.
void PreviewDocumentBuilder::fitImages() {
    // Fitted images change the height, which may bring the scroll bar back
    // and the width with it: a second round settles it, and a view whose
    // scroll bar keeps coming and going is not followed further.
    if (m_fittingImages) {
        m_imagesNeedFitting = true;
        return;
    }
    const QScopedValueRollback fitting(m_fittingImages, true);
    // Raised so that the first round runs; each round lowers it before rewriting, so finding it up
    // again means a nested call came in meanwhile.
    m_imagesNeedFitting = true;
    for (int round = 0; round < 2 && m_imagesNeedFitting; ++round) {
        m_imagesNeedFitting = false;
        rewrite(
            [](const PreviewRenderedBlock& rendered) { return !rendered.imageResources.empty(); });
    }
    // Drops a request raised during the second round, so the flag does not stay up after the limit
    // is reached.
    m_imagesNeedFitting = false;
}

// Writes a lone image as a block of its own: the picture when it is loaded, a boxed label when it
// is remote or failed, an empty box while it loads. Only the loaded case registers a resource, so
// fitImages passes over the others.
void PreviewDocumentBuilder::writeImage(QTextCursor& cursor, PreviewRenderedBlock& rendered,
                                        const PreviewImageSource& source) {
    auto placeholder = [&](const QString& label) {
        QTextBlockFormat format;
        format.setLeftMargin(m::placeholderHorizontalPadding);
        format.setRightMargin(m::placeholderHorizontalPadding);
        format.setTopMargin(m::placeholderVerticalPadding);
        format.setBottomMargin(m::placeholderVerticalPadding + m::blockSpacing);
        const QTextCharFormat base = textFormat(m::quietSize, m_style.tertiary());
        rendered.position = writeLiteral(cursor, label, format, base);
        rendered.decoration = PreviewDecoration::box;
        rendered.boxPadding = m::placeholderVerticalPadding;
    };
    if (!source.isLocal()) {
        placeholder(source.reason());
        return;
    }
    const QString path = source.url().toLocalFile();
    // Recorded before the state is looked at, so a block that is still loading or has failed also
    // carries the path it depends on.
    rendered.imagePaths.push_back(path);
    const PreviewImageState state = m_images ? m_images(path) : PreviewImageState{};
    switch (state.kind) {
    case PreviewImageState::Kind::failed:
        placeholder(state.failureLabel);
        return;
    case PreviewImageState::Kind::loading: {
        QTextBlockFormat format;
        format.setBottomMargin(m::blockSpacing);
        // The block has no text, so the fixed line height is what gives the box its size until the
        // image is there.
        format.setLineHeight(m::imageLoadingHeight, QTextBlockFormat::FixedHeight);
        cursor.insertBlock(format, textFormat(m::quietSize, m_style.tertiary()));
        rendered.position = cursor.position();
        rendered.decoration = PreviewDecoration::box;
        return;
    }
    case PreviewImageState::Kind::loaded:
        break;
    }
    QTextBlockFormat format;
    format.setBottomMargin(m::blockSpacing);
    cursor.insertBlock(format, textFormat(m::bodySize, m_style.primary));
    // Taken before the image goes in, since inserting it moves the cursor past the start of the
    // block.
    rendered.position = cursor.position();
    insertImage(cursor, rendered, path, state.image);
}

void PreviewDocumentBuilder::writeImages(QTextCursor& cursor, PreviewRenderedBlock& rendered,
                                         const std::vector<PreviewImageSource>& sources) {
    if (sources.size() == 1) {
        writeImage(cursor, rendered, sources.front());
        return;
    }
    // Several images, one below the other in one block; each that is not
    // drawn says why in its place, as a single image's placeholder does.
    QTextBlockFormat format;
    format.setBottomMargin(m::blockSpacing);
    cursor.insertBlock(format, textFormat(m::bodySize, m_style.primary));
    rendered.position = cursor.position();
    const QTextCharFormat quiet = textFormat(m::quietSize, m_style.tertiary());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (i > 0) {
            // A line separator breaks the line without starting a new block, so one position and
            // one set of margins serve all the images.
            cursor.insertText(QString(QChar::LineSeparator), quiet);
        }
        const PreviewImageSource& source = sources[i];
        if (!source.isLocal()) {
            cursor.insertText(source.reason(), quiet);
            continue;
        }
        const QString path = source.url().toLocalFile();
        rendered.imagePaths.push_back(path);
        const PreviewImageState state = m_images ? m_images(path) : PreviewImageState{};
        switch (state.kind) {
        case PreviewImageState::Kind::failed:
            cursor.insertText(state.failureLabel, quiet);
            break;
        case PreviewImageState::Kind::loading:
            // The images share a block here, so a loading one is a line with its file name instead
            // of the tall empty box a lone image gets.
            cursor.insertText(QFileInfo(path).fileName(), quiet);
            break;
        case PreviewImageState::Kind::loaded:
            insertImage(cursor, rendered, path, state.image);
            break;
        }
    }
}

// Registers the pixels with the document under a fresh name and inserts an image that refers to
// it. The name is also kept in the rendered block, which is how releaseResources finds it later.
void PreviewDocumentBuilder::insertImage(QTextCursor& cursor, PreviewRenderedBlock& rendered,
                                         const QString& path, const QImage& loaded) {
    // The serial gives each insertion its own name, so a file drawn in two blocks has two
    // resources and releasing one leaves the other in place.
    const QUrl name(QStringLiteral("quillet-img:%1").arg(++m_imageSerial));
    m_document.addResource(QTextDocument::ImageResource, name, loaded);
    rendered.imageResources.push_back(name);
    // Fitted to the column keeping its shape, a small image as a large one.
    const double width = std::min(m_columnTextWidth, m_style.columnWidth);
    QTextImageFormat image;
    image.setName(name.toString());
    image.setWidth(width);
    // In a column 600 wide, 1200 x 800 and 300 x 200 both become 600 x 400. The width check keeps
    // an empty image from dividing by zero.
    image.setHeight(loaded.width() > 0 ? width * loaded.height() / loaded.width() : 0);
    image.setToolTip(QFileInfo(path).fileName());
    cursor.insertImage(image);
}

// Replaces each image with an empty value under the same name, which lets go of the document's
// hold on the pixels. Text still referring to these names can no longer draw them, so this belongs
// with removing or rewriting the block.
void PreviewDocumentBuilder::releaseResources(const PreviewRenderedBlock& rendered) {
    for (const QUrl& name : rendered.imageResources) {
        m_document.addResource(QTextDocument::ImageResource, name, QVariant());
    }
}

} // namespace quillet::app
