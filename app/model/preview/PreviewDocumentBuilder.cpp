#include "preview/PreviewDocumentBuilder.h"

#include "preview/PreviewAdvanceCache.h"
#include "preview/PreviewText.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <utility>

namespace quillet::app {

namespace m = previewMetrics;
using Kind = api::FfiBlockKind;
using previewText::withLineSeparators;

namespace {

// The fill behind inline code: the ink faintly, enough to set it apart
// from the text on a dark page as on a light one.
constexpr double codeFillOpacity = 0.1;

// Where a literal's text changed, as the document holds it (a line break,
// "\r\n" as much as "\n" or "\r", is one paragraph separator there): the
// characters before the change, those it removes and the text put in their
// place.
struct LiteralChange {
    int at = 0;
    int removed = 0;
    QString inserted;
};

// The number of characters the text takes in the document.
int literalLength(QStringView text) {
    auto length = int(text.size());
    for (qsizetype i = 1; i < text.size(); ++i) {
        length -= text[i - 1] == u'\r' && text[i] == u'\n' ? 1 : 0;
    }
    return length;
}

// Compares the texts as written (a key changes a line or two of a long
// literal: only those are copied), never splitting a "\r\n"; `lines` puts
// a stretch as the document holds it.
LiteralChange literalChange(QStringView before, QStringView after, QString (*lines)(QString)) {
    const qsizetype most = std::min(before.size(), after.size());
    qsizetype head =
        std::mismatch(before.begin(), before.begin() + most, after.begin()).first - before.begin();
    // A "\r" in common may begin a "\r\n" on one side only.
    if (head > 0 && before[head - 1] == u'\r') {
        --head;
    }
    qsizetype tail = 0;
    while (tail < most - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
        ++tail;
    }
    // Likewise a "\n" in common may end one.
    const auto returnBefore = [&](QStringView text) {
        const qsizetype at = text.size() - tail - 1;
        return at >= 0 && text[at] == u'\r';
    };
    if (tail > 0 && before[before.size() - tail] == u'\n' &&
        (returnBefore(before) || returnBefore(after))) {
        --tail;
    }
    // The stretches may still begin or end alike in the document ("\n"
    // written "\r\n").
    const QString removed = lines(before.sliced(head, before.size() - tail - head).toString());
    QString inserted = lines(after.sliced(head, after.size() - tail - head).toString());
    const qsizetype least = std::min(removed.size(), inserted.size());
    const qsizetype same =
        std::mismatch(removed.begin(), removed.begin() + least, inserted.begin()).first -
        removed.begin();
    qsizetype sameEnd = 0;
    while (sameEnd < least - same &&
           removed[removed.size() - 1 - sameEnd] == inserted[inserted.size() - 1 - sameEnd]) {
        ++sameEnd;
    }
    return {literalLength(before.first(head)) + int(same), int(removed.size() - same - sameEnd),
            inserted.sliced(same, inserted.size() - same - sameEnd)};
}

} // namespace

QString previewText::withLineSeparators(QString text) {
    text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    text.replace(u'\n', QChar::LineSeparator);
    text.replace(u'\r', QChar::LineSeparator);
    return text;
}

PreviewDocumentBuilder::~PreviewDocumentBuilder() = default;

PreviewDocumentBuilder::PreviewDocumentBuilder(QTextDocument& document, PreviewStyle style,
                                               ImageLookup images)
    : m_document(document), m_style(std::move(style)), m_images(std::move(images)),
      m_advances(std::make_unique<AdvanceCache>()) {
    restyleText();
    m_document.clear();
    m_document.setDocumentMargin(0);
    m_document.setUndoRedoEnabled(false);
    QFont font(m_style.family);
    font.setPixelSize(m::bodySize);
    m_document.setDefaultFont(font);
    setQuietLine(std::nullopt);
}

InlinePalette PreviewDocumentBuilder::inlinePalette() const {
    return {m_style.accent, m_style.secondary(), m_style.withOpacity(codeFillOpacity)};
}

QTextCharFormat PreviewDocumentBuilder::textFormat(double pixelSize, const QColor& colour,
                                                   bool monospace) const {
    QTextCharFormat format;
    format.setFontFamilies(QStringList{monospace ? m_style.monospaceFamily : m_style.family});
    if (monospace) {
        format.setFontFixedPitch(true);
    }
    if (pixelSize == std::round(pixelSize)) {
        format.setProperty(QTextFormat::FontPixelSize, int(pixelSize));
    } else {
        format.setFontPointSize(pixelSize * previewText::pointsPerPixel);
    }
    format.setForeground(colour);
    return format;
}

QTextBlockFormat PreviewDocumentBuilder::proseBlockFormat() const {
    QTextBlockFormat format;
    format.setLineHeight(m::lineSpacing, QTextBlockFormat::LineDistanceHeight);
    format.setBottomMargin(m::blockSpacing);
    return format;
}

QTextBlockFormat PreviewDocumentBuilder::hiddenBlockFormat() const {
    QTextBlockFormat format;
    format.setLineHeight(0, QTextBlockFormat::FixedHeight);
    return format;
}

void PreviewDocumentBuilder::setStyle(PreviewStyle style) {
    m_style = std::move(style);
    restyleText();
    m_advances = std::make_unique<AdvanceCache>();
    std::vector<PreviewBlock> blocks;
    blocks.reserve(m_blocks.size());
    for (const PreviewRenderedBlock& rendered : m_blocks) {
        blocks.push_back(rendered.block);
    }
    writeQuietLine(m_quietLine);
    rebuildRange(0, m_blocks.size(), blocks, 0, blocks.size());
}

void PreviewDocumentBuilder::setQuietLine(const std::optional<QString>& text) {
    // Writing the line lays the column out again from the top, thousands of
    // lines of a long code block included: only a change is written.
    if (m_quietLineWritten && text == m_quietLine) {
        return;
    }
    writeQuietLine(text);
}

void PreviewDocumentBuilder::writeQuietLine(const std::optional<QString>& text) {
    const Writing writing(*this);
    finishLayout();
    m_quietLine = text;
    m_quietLineWritten = true;
    QTextCursor cursor(&m_document);
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    const int oldLength = cursor.selectionEnd();
    const QString shown = text.value_or(QString());
    QTextBlockFormat format = text ? QTextBlockFormat() : hiddenBlockFormat();
    format.setBottomMargin(text ? m::blockSpacing : 0);
    cursor.setBlockFormat(format);
    cursor.insertText(withLineSeparators(shown), textFormat(m::quietSize, m_style.tertiary()));
    const int delta = int(shown.size()) - oldLength;
    for (PreviewRenderedBlock& rendered : m_blocks) {
        rendered.position += delta;
    }
    if (delta != 0) {
        noteMoved(0);
    }
    noteRewrite(0, int(shown.size()), false);
    QTextBlock quiet = m_document.begin();
    quiet.setVisible(text.has_value());
    m_document.markContentsDirty(0, quiet.length());
    finishLayout();
    for (std::size_t i = 0; i < m_blocks.size(); ++i) {
        separateFromPrevious(i);
        if (!m_blocks[i].block.isFrontMatter()) {
            break;
        }
    }
}

void PreviewDocumentBuilder::setColumnTextWidth(double width) {
    if (width == m_columnTextWidth) {
        return;
    }
    m_columnTextWidth = width;
    if (m_writing) {
        m_imagesNeedFitting = true;
        m_tablesNeedFitting = true;
        return;
    }
    fitTables();
    fitImages();
}

PreviewRewrites PreviewDocumentBuilder::takeRewrites() {
    return std::exchange(m_rewrites, {});
}

void PreviewDocumentBuilder::noteRewrite(int from, int to, bool wholeBlock) {
    m_rewrites.stretches.push_back({from, to, wholeBlock});
}

void PreviewDocumentBuilder::noteMoved(int at) {
    if (std::ranges::any_of(m_rewrites.stretches,
                            [&](const auto& stretch) { return stretch.to >= at; })) {
        m_rewrites.everything = true;
    }
}

void PreviewDocumentBuilder::finishLayout() const {
    // A document whose width changed (the view's scroll bar came or went) is
    // laid out again a part at a time, and an edit made before the rest is
    // done leaves the blocks past the laid-out part without lines, which the
    // layout then takes as done: the column would lose their text. Each edit
    // starts on a whole layout; with none pending this costs nothing.
    m_document.documentLayout()->documentSize();
}

PreviewDocumentBuilder::Writing::Writing(PreviewDocumentBuilder& builder)
    : m_builder(builder), m_outermost(!builder.m_writing), m_marksReader(builder.markReader()) {
    m_builder.m_writing = true;
}

PreviewDocumentBuilder::Writing::~Writing() {
    if (m_outermost) {
        m_builder.m_writing = false;
        if (m_builder.m_tablesNeedFitting) {
            m_builder.fitTables();
        }
        if (m_builder.m_imagesNeedFitting) {
            m_builder.fitImages();
        }
    }
    if (m_marksReader) {
        m_builder.restoreReader();
    }
}

void PreviewDocumentBuilder::setReader(PreviewReader reader) {
    m_reader = std::move(reader);
}

bool PreviewDocumentBuilder::markReader() {
    if (m_readerMarks || !m_reader.selection) {
        return false;
    }
    const PreviewSelection selection = m_reader.selection();
    const auto mark = [&](int position) {
        QTextCursor cursor(&m_document);
        cursor.setPosition(position);
        cursor.setKeepPositionOnInsert(true);
        return cursor;
    };
    m_readerMarks = ReaderMarks{mark(selection.anchor), mark(selection.reach)};
    return true;
}

void PreviewDocumentBuilder::restoreReader() {
    const PreviewSelection marked{.anchor = m_readerMarks->anchor.position(),
                                  .reach = m_readerMarks->reach.position()};
    m_readerMarks.reset();
    const PreviewSelection now = m_reader.selection();
    if (now.anchor != marked.anchor || now.reach != marked.reach) {
        m_reader.select(marked);
    }
}

std::vector<PreviewDocumentBuilder::MarkInBlock>
PreviewDocumentBuilder::readerMarksIn(std::size_t begin, std::size_t end) {
    std::vector<MarkInBlock> marks;
    if (!m_readerMarks) {
        return marks;
    }
    for (QTextCursor* mark : {&m_readerMarks->anchor, &m_readerMarks->reach}) {
        const int at = mark->position();
        for (std::size_t i = begin; i < end; ++i) {
            const PreviewRenderedBlock& rendered = m_blocks[i];
            if (at >= rendered.position && at <= rendered.position + rendered.length) {
                marks.push_back({mark, rendered.block.id, at - rendered.position});
                break;
            }
        }
    }
    return marks;
}

void PreviewDocumentBuilder::replaceReaderMarks(const std::vector<MarkInBlock>& marks,
                                                std::size_t begin, std::size_t end) {
    for (const MarkInBlock& noted : marks) {
        for (std::size_t i = begin; i < end; ++i) {
            const PreviewRenderedBlock& rendered = m_blocks[i];
            if (rendered.block.id == noted.id) {
                noted.mark->setPosition(rendered.position +
                                        std::min(noted.offset, rendered.length));
                break;
            }
        }
    }
}

void PreviewDocumentBuilder::update(const std::vector<PreviewBlock>& blocks,
                                    const std::optional<QUrl>& baseFolder) {
    if (baseFolder != m_baseFolder) {
        m_baseFolder = baseFolder;
        rebuildRange(0, m_blocks.size(), blocks, 0, blocks.size());
        return;
    }
    // The blocks at either end that stay. A key in a table's cell, a code
    // block's line or prose changes that block alone: its changed cells, or
    // its changed text, are written again, not the whole block (nor the
    // blocks between it and a block that came or went at the other end, as
    // when the loaded part of a long note moves while typing).
    const auto keeps = [&](std::size_t shown, const PreviewBlock& block) {
        const PreviewBlock& was = m_blocks[shown].block;
        return drawnAlike(was, block) ||
               (was.id == block.id && (rewriteTableRows(shown, block) ||
                                       rewriteLiteral(shown, block) || rewriteProse(shown, block)));
    };
    std::size_t head = 0;
    while (head < m_blocks.size() && head < blocks.size() && keeps(head, blocks[head])) {
        ++head;
    }
    std::size_t tail = 0;
    while (tail < m_blocks.size() - head && tail < blocks.size() - head &&
           keeps(m_blocks.size() - 1 - tail, blocks[blocks.size() - 1 - tail])) {
        ++tail;
    }
    if (head < m_blocks.size() - tail || head < blocks.size() - tail) {
        rebuildRange(head, m_blocks.size() - tail, blocks, head, blocks.size() - tail);
    }
    // Blocks drawn alike may still have moved in the source, and a blank
    // line come or gone between list items.
    const Writing writing(*this);
    std::optional<std::size_t> firstMoved;
    std::size_t lastMoved = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (m_blocks[i].block.utf16Start != blocks[i].utf16Start ||
            m_blocks[i].block.utf16End != blocks[i].utf16End ||
            m_blocks[i].block.raw != blocks[i].raw) {
            m_blocks[i].block = blocks[i];
            firstMoved = firstMoved.value_or(i);
            lastMoved = i;
        }
    }
    if (firstMoved) {
        finishLayout();
        respaceLists(*firstMoved, lastMoved + 2);
    }
}

void PreviewDocumentBuilder::rewrite(const std::function<bool(const PreviewRenderedBlock&)>& pick) {
    for (std::size_t i = 0; i < m_blocks.size(); ++i) {
        if (pick(m_blocks[i])) {
            const std::vector<PreviewBlock> one{m_blocks[i].block};
            rebuildRange(i, i + 1, one, 0, 1);
        }
    }
}

void PreviewDocumentBuilder::rebuildRange(std::size_t oldBegin, std::size_t oldEnd,
                                          const std::vector<PreviewBlock>& blocks,
                                          std::size_t newBegin, std::size_t newEnd) {
    const Writing writing(*this);
    // The text from the separator before the first old block to the end of
    // the last one goes; the new blocks are written in its place.
    const int start = oldBegin < m_blocks.size() ? m_blocks[oldBegin].position - 1
                                                 : m_document.characterCount() - 1;
    int removedEnd = start;
    if (oldEnd > oldBegin) {
        const PreviewRenderedBlock& last = m_blocks[oldEnd - 1];
        removedEnd = last.position + last.length;
    }
    for (std::size_t i = oldBegin; i < oldEnd; ++i) {
        releaseResources(m_blocks[i]);
    }
    // The reader's selection in a block written again stays in it.
    const std::vector<MarkInBlock> marks = readerMarksIn(oldBegin, oldEnd);
    finishLayout();
    QTextCursor cursor(&m_document);
    cursor.beginEditBlock();
    // Removing the separator merges the block before it with the removed
    // text's last block, whose format and visibility the merged block takes.
    const QTextBlock preceding = m_document.findBlock(start);
    const bool precedingVisible = preceding.isVisible();
    const QTextBlockFormat precedingFormat = preceding.blockFormat();
    if (removedEnd > start) {
        cursor.setPosition(start);
        cursor.setPosition(removedEnd, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.setPosition(start);
    cursor.setBlockFormat(precedingFormat);
    cursor.block().setVisible(precedingVisible);
    std::vector<PreviewRenderedBlock> written;
    written.reserve(newEnd - newBegin);
    // The layout runs once, when the edit block closes, over all that
    // changed. Nothing in the block may lay the document out before that
    // (markContentsDirty does so at once): a table written in it would keep
    // no row or column positions, and measuring it would read past them.
    for (std::size_t i = newBegin; i < newEnd; ++i) {
        written.push_back(write(cursor, blocks[i]));
    }
    // A text layout drops its shaped glyphs once laid out, so each paint
    // would shape every line in sight again (most of the cost of a repaint).
    // The written lines keep theirs: the loaded part of a note is bounded.
    for (QTextBlock block = m_document.findBlock(start);
         block.isValid() && block.position() <= cursor.position(); block = block.next()) {
        block.layout()->setCacheEnabled(true);
    }
    const int delta = (cursor.position() - start) - (removedEnd - start);
    for (std::size_t i = oldEnd; i < m_blocks.size(); ++i) {
        m_blocks[i].position += delta;
    }
    noteMoved(start);
    for (const PreviewRenderedBlock& rendered : written) {
        noteRewrite(rendered.position, rendered.position + rendered.length, true);
    }
    const std::size_t writtenCount = written.size();
    m_blocks.erase(m_blocks.begin() + std::ptrdiff_t(oldBegin),
                   m_blocks.begin() + std::ptrdiff_t(oldEnd));
    m_blocks.insert(m_blocks.begin() + std::ptrdiff_t(oldBegin),
                    std::make_move_iterator(written.begin()),
                    std::make_move_iterator(written.end()));
    replaceReaderMarks(marks, oldBegin, oldBegin + writtenCount);
    // The margins join the same edit: the written blocks are laid out once,
    // with the margins they keep.
    respaceLists(oldBegin, oldBegin + writtenCount + 1);
    cursor.endEditBlock();
}

void PreviewDocumentBuilder::respaceLists(std::size_t begin, std::size_t end) {
    const std::size_t count = m_blocks.size();
    end = std::min(end, count);
    if (begin >= end) {
        return;
    }
    // Whether the block at i goes on with the list of the one before it.
    const auto continues = [&](std::size_t i) {
        return i > 0 && i < count && continuesList(m_blocks[i - 1].block, m_blocks[i].block);
    };
    while (continues(begin)) {
        --begin;
    }
    while (continues(end)) {
        ++end;
    }
    for (std::size_t i = begin; i < end; ++i) {
        separateFromPrevious(i);
    }
}

void PreviewDocumentBuilder::separateFromPrevious(std::size_t index) {
    // QTextDocument collapses the bottom margin of a block with the top
    // margin of the next one; the preview stacks them. So a block's top
    // margin also carries the bottom margin of the block drawn above it.
    const PreviewRenderedBlock& rendered = m_blocks[index];
    if (rendered.block.isFrontMatter() || rendered.grid) {
        return;
    }
    double above = m_document.begin().isVisible() ? m::blockSpacing : 0;
    for (std::size_t i = index; i-- > 0;) {
        if (!m_blocks[i].block.isFrontMatter()) {
            above = !continuesList(m_blocks[i].block, rendered.block) ? m_blocks[i].bottomMargin
                    : rendered.looseList                              ? m::blockSpacing
                                                                      : 0;
            break;
        }
    }
    QTextBlock first = m_document.findBlock(rendered.position);
    const double top = rendered.topMargin + above;
    if (first.blockFormat().topMargin() != top) {
        QTextBlockFormat format;
        format.setTopMargin(top);
        QTextCursor(first).mergeBlockFormat(format);
    }
}

PreviewRenderedBlock PreviewDocumentBuilder::write(QTextCursor& cursor, const PreviewBlock& block) {
    PreviewRenderedBlock rendered;
    rendered.block = block;
    const QColor primary = m_style.primary;

    std::visit(
        [&](const auto& kind) {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, Kind::heading>) {
                const HeadingStyle heading = headingStyle(kind.level);
                QTextBlockFormat format;
                format.setTopMargin(m::headingTopPadding);
                format.setBottomMargin(m::blockSpacing);
                format.setHeadingLevel(std::clamp(int(kind.level), 1, 6));
                const QTextCharFormat base = *proseCharFormat(block);
                cursor.insertBlock(format, base);
                rendered.position = cursor.position();
                writeProse(cursor, block, base);
            } else if constexpr (std::is_same_v<K, Kind::listItem>) {
                writeListItem(cursor, rendered, kind);
            } else if constexpr (std::is_same_v<K, Kind::blockQuote>) {
                QTextBlockFormat format = proseBlockFormat();
                format.setLeftMargin(m::quoteBarWidth + m::quoteSpacing);
                format.setBottomMargin(block.continuesBelow ? 0 : 2 * m::blockSpacing);
                const QTextCharFormat base = *proseCharFormat(block);
                cursor.insertBlock(format, base);
                rendered.position = cursor.position();
                rendered.decoration = PreviewDecoration::quoteBar;
                writeProse(cursor, block, base);
            } else if constexpr (std::is_same_v<K, Kind::codeFence>) {
                const QTextBlockFormat format = literalBlockFormat(block);
                rendered.decoration = PreviewDecoration::box;
                rendered.boxPadding = m::codePadding;
                rendered.boxOpacity = 0.04;
                rendered.boxOpenAbove = block.continuesAbove;
                rendered.boxOpenBelow = block.continuesBelow;
                rendered.position =
                    writeLiteral(cursor, block.text, format, literalFormat(block.kind));
            } else if constexpr (std::is_same_v<K, Kind::table>) {
                if (block.table && (!block.table->header.empty() || !block.table->rows.empty())) {
                    writeTable(cursor, rendered, *block.table);
                } else {
                    QTextBlockFormat format;
                    format.setBottomMargin(m::blockSpacing);
                    rendered.position = writeLiteral(cursor, block.text, format,
                                                     textFormat(m::literalSize, primary, true));
                }
            } else if constexpr (std::is_same_v<K, Kind::thematicBreak>) {
                QTextBlockFormat format;
                format.setTopMargin(m::ruleTopPadding);
                format.setBottomMargin(m::ruleBottomPadding);
                format.setLineHeight(1, QTextBlockFormat::FixedHeight);
                cursor.insertBlock(format, textFormat(1, primary));
                rendered.position = cursor.position();
                rendered.decoration = PreviewDecoration::rule;
            } else if constexpr (std::is_same_v<K, Kind::htmlBlock>) {
                rendered.position = writeLiteral(cursor, block.text, literalBlockFormat(block),
                                                 literalFormat(block.kind));
            } else if constexpr (std::is_same_v<K, Kind::paragraph>) {
                if (const std::vector<api::FfiImageTarget> images = paragraphImages(block.runs);
                    !images.empty()) {
                    std::vector<PreviewImageSource> sources;
                    for (const api::FfiImageTarget& image : images) {
                        sources.push_back(resolveImageSource(image, m_baseFolder));
                    }
                    writeImages(cursor, rendered, sources);
                } else {
                    const QTextCharFormat base = *proseCharFormat(block);
                    // The pieces of a huge paragraph join into one.
                    QTextBlockFormat format = proseBlockFormat();
                    if (block.continuesBelow) {
                        format.setBottomMargin(0);
                    }
                    cursor.insertBlock(format, base);
                    rendered.position = cursor.position();
                    writeProse(cursor, block, base);
                }
            } else {
                // Front matter: an empty, hidden block.
                cursor.insertBlock(hiddenBlockFormat());
                rendered.position = cursor.position();
                cursor.block().setVisible(false);
            }
        },
        block.kind.value);

    if (!block.isFrontMatter() && !rendered.grid) {
        QTextBlock first = m_document.findBlock(rendered.position);
        first.setVisible(true);
        rendered.topMargin = first.blockFormat().topMargin();
        // A literal's lines are blocks of their own: the last holds the space below.
        rendered.bottomMargin = cursor.block().blockFormat().bottomMargin();
    }
    if (rendered.decoration == PreviewDecoration::marker) {
        // A list item's space below goes on the next block's top margin
        // only, so a tight sibling can take it away.
        rendered.bottomMargin = m::blockSpacing;
    }
    rendered.length = cursor.position() - rendered.position;
    return rendered;
}

void PreviewDocumentBuilder::writeProse(QTextCursor& cursor, const PreviewBlock& block,
                                        const QTextCharFormat& base) {
    writeRuns(cursor, block.runs, block.text, base);
}

void PreviewDocumentBuilder::writeRuns(QTextCursor& cursor,
                                       const std::vector<api::FfiInlineRun>& runs,
                                       const QString& text, const QTextCharFormat& base) {
    for (const auto& [pieceText, format] : prosePieces(runs, text, base)) {
        cursor.insertText(pieceText, format);
    }
}

std::vector<std::pair<QString, QTextCharFormat>>
PreviewDocumentBuilder::prosePieces(const std::vector<api::FfiInlineRun>& runs, const QString& text,
                                    const QTextCharFormat& base) const {
    std::vector<std::pair<QString, QTextCharFormat>> pieces;
    if (runs.empty()) {
        pieces.emplace_back(withLineSeparators(text), base);
        return pieces;
    }
    const InlinePalette palette = inlinePalette();
    for (const InlinePiece& piece : inlineRunsAttributedText(runs)) {
        QTextCharFormat format = base;
        format.merge(piece.charFormat(palette));
        if (piece.link.isValid() && piece.colour == InlineColour::ink) {
            format.setForeground(m_style.accent);
        }
        pieces.emplace_back(withLineSeparators(piece.text), format);
    }
    return pieces;
}

std::optional<QTextCharFormat>
PreviewDocumentBuilder::proseCharFormat(const PreviewBlock& block) const {
    if (const auto* heading = std::get_if<Kind::heading>(&block.kind.value)) {
        // Levels past the last look as the last.
        return m_textFormats
            .headings[std::min<std::size_t>(heading->level, m_textFormats.headings.size() - 1)];
    }
    if (std::holds_alternative<Kind::blockQuote>(block.kind.value)) {
        return m_textFormats.quote;
    }
    if (std::holds_alternative<Kind::paragraph>(block.kind.value) &&
        paragraphImages(block.runs).empty()) {
        return m_textFormats.body;
    }
    return std::nullopt;
}

bool PreviewDocumentBuilder::rewriteProse(std::size_t index, const PreviewBlock& block) {
    PreviewRenderedBlock& rendered = m_blocks[index];
    const PreviewBlock& shown = rendered.block;
    // Anything but the text of its runs may change how it is drawn.
    const std::optional<QTextCharFormat> base = proseCharFormat(block);
    if (!base || block.kind != shown.kind || !proseCharFormat(shown) ||
        block.continuesAbove != shown.continuesAbove ||
        block.continuesBelow != shown.continuesBelow) {
        return false;
    }
    const auto before = prosePieces(shown.runs, shown.text, *base);
    const auto after = prosePieces(block.runs, block.text, *base);
    if (before.size() != after.size()) {
        return false;
    }
    // One piece's text changed, in the same format.
    std::optional<std::size_t> changed;
    int offset = 0;
    int changedOffset = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i].second != after[i].second) {
            return false;
        }
        if (before[i].first != after[i].first) {
            if (changed) {
                return false;
            }
            changed = i;
            changedOffset = offset;
        }
        offset += int(before[i].first.size());
    }
    if (!changed) {
        return false;
    }
    const Writing writing(*this);
    finishLayout();
    const QString& old = before[*changed].first;
    const QString& now = after[*changed].first;
    const qsizetype most = std::min(old.size(), now.size());
    qsizetype head = 0;
    while (head < most && old[head] == now[head]) {
        ++head;
    }
    qsizetype tail = 0;
    while (tail < most - head && old[old.size() - 1 - tail] == now[now.size() - 1 - tail]) {
        ++tail;
    }
    const int start = rendered.position + changedOffset + int(head);
    QTextCursor cursor(&m_document);
    cursor.beginEditBlock();
    cursor.setPosition(start);
    cursor.setPosition(start + int(old.size() - tail - head), QTextCursor::KeepAnchor);
    cursor.insertText(now.mid(head, now.size() - tail - head), after[*changed].second);
    cursor.block().layout()->setCacheEnabled(true);
    const int delta = int(now.size() - old.size());
    rendered.length += delta;
    for (std::size_t i = index + 1; i < m_blocks.size(); ++i) {
        m_blocks[i].position += delta;
    }
    rendered.block = block;
    if (delta != 0) {
        noteMoved(start);
    }
    noteRewrite(start, cursor.position(), false);
    cursor.endEditBlock();
    return true;
}

void PreviewDocumentBuilder::writeListItem(QTextCursor& cursor, PreviewRenderedBlock& rendered,
                                           const Kind::listItem& kind) {
    const PreviewBlock& block = rendered.block;
    const std::vector<PreviewListEntry> entries = listEntries(block);
    rendered.looseList = kind.looseList;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const PreviewListEntry& entry = entries[i];
        QTextBlockFormat format = proseBlockFormat();
        format.setBottomMargin(0);
        format.setLeftMargin(sourceListLook::left(kind.indent, entry.depth));
        if (i > 0) {
            // An item of a loose list stands a block spacing below the one
            // before; the first of a nested list, below its parent's text,
            // as far as the parent's list is loose.
            const bool opensList = entry.depth > entries[i - 1].depth;
            const bool loose = !opensList   ? entry.looseList
                               : i - 1 == 0 ? kind.looseList
                                            : entries[i - 1].looseList;
            format.setTopMargin(loose ? m::blockSpacing : 0);
        }
        const QTextCharFormat base =
            textFormat(m::bodySize, entry.checked == true ? m_style.secondary() : m_style.primary);
        cursor.insertBlock(format, base);
        const QString markerText = sourceListLook::marker(entry);
        if (i == 0) {
            rendered.position = cursor.position();
            rendered.decoration = PreviewDecoration::marker;
            rendered.checked = entry.checked;
            rendered.markerText = markerText;
            writeRuns(cursor, entry.runs, entry.text, base);
            continue;
        }
        rendered.nestedItems.push_back(PreviewNestedItem{cursor.position() - rendered.position,
                                                         markerText, entry.checked,
                                                         std::uint64_t(entry.rawStart)});
        writeRuns(cursor, entry.runs, entry.text, base);
    }
}

const QTextCharFormat& PreviewDocumentBuilder::literalFormat(const api::FfiBlockKind& kind) const {
    return std::holds_alternative<Kind::codeFence>(kind.value) ? m_textFormats.code
                                                               : m_textFormats.html;
}

void PreviewDocumentBuilder::restyleText() {
    m_textFormats.code = textFormat(m::codeSize, m_style.primary, true);
    m_textFormats.html = textFormat(m::literalSize, m_style.tertiary(), true);
    m_textFormats.body = textFormat(m::bodySize, m_style.primary);
    m_textFormats.quote = textFormat(m::bodySize, m_style.secondary());
    for (std::size_t level = 0; level < m_textFormats.headings.size(); ++level) {
        const HeadingStyle style = headingStyle(int(level));
        QTextCharFormat& format = m_textFormats.headings[level];
        format =
            textFormat(style.pixelSize, style.secondary ? m_style.secondary() : m_style.primary);
        format.setFontWeight(style.weight);
        if (!m_style.headingFamily.isEmpty()) {
            format.setFontFamilies(QStringList{m_style.headingFamily});
        }
    }
}

bool PreviewDocumentBuilder::rewriteLiteral(std::size_t index, const PreviewBlock& block) {
    PreviewRenderedBlock& rendered = m_blocks[index];
    const PreviewBlock& shown = rendered.block;
    const bool literal = std::holds_alternative<Kind::codeFence>(block.kind.value) ||
                         std::holds_alternative<Kind::htmlBlock>(block.kind.value);
    // Anything else about the block may change how it is drawn.
    if (!literal || block.kind != shown.kind || block.continuesAbove != shown.continuesAbove ||
        block.continuesBelow != shown.continuesBelow) {
        return false;
    }
    const Writing writing(*this);
    finishLayout();
    const LiteralChange change = literalChange(shown.text, block.text, literalLines);
    const int start = rendered.position + change.at;
    const double stackedTop = firstTextBlock(index).blockFormat().topMargin();
    const QTextCharFormat& charFormat = literalFormat(block.kind);
    QTextCursor cursor(&m_document);
    cursor.beginEditBlock();
    cursor.setPosition(start);
    cursor.setPosition(start + change.removed, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    // A QTextBlock per line.
    const QList<QStringView> lines = QStringView(change.inserted).split(QChar::ParagraphSeparator);
    const QTextBlockFormat format = literalBlockFormat(block);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            cursor.insertBlock(literalLineFormat(format, false, false), charFormat);
        }
        cursor.insertText(lines[i].toString(), charFormat);
    }
    const int delta = int(change.inserted.size()) - change.removed;
    rendered.length += delta;
    for (std::size_t i = index + 1; i < m_blocks.size(); ++i) {
        m_blocks[i].position += delta;
    }
    rendered.block = block;
    // A line broken or joined: the lines about it take the formats of their
    // places (the first keeps the space it was given above it).
    const QTextBlock first = firstTextBlock(index);
    const QTextBlock last = m_document.findBlock(rendered.position + rendered.length);
    const QTextBlock end = m_document.findBlock(cursor.position()).next();
    for (QTextBlock line = m_document.findBlock(start); line.isValid() && line != end;
         line = line.next()) {
        QTextBlockFormat wanted = literalLineFormat(format, line == first, line == last);
        if (line == first) {
            wanted.setTopMargin(stackedTop);
        }
        if (line.blockFormat() != wanted) {
            QTextCursor(line).setBlockFormat(wanted);
        }
        line.setVisible(true);
        line.layout()->setCacheEnabled(true);
    }
    if (delta != 0) {
        noteMoved(start);
    }
    noteRewrite(start, cursor.position(), false);
    cursor.endEditBlock();
    return true;
}

QTextBlockFormat PreviewDocumentBuilder::literalBlockFormat(const PreviewBlock& block) const {
    QTextBlockFormat format;
    if (std::holds_alternative<Kind::codeFence>(block.kind.value)) {
        format.setLeftMargin(m::codePadding);
        format.setRightMargin(m::codePadding);
        // The pieces of a long code block join into one box.
        format.setTopMargin(block.continuesAbove ? 0 : m::codePadding);
        format.setBottomMargin(block.continuesBelow ? 0 : m::codePadding + m::blockSpacing);
    } else {
        format.setBottomMargin(block.continuesBelow ? 0 : m::blockSpacing);
    }
    return format;
}

QTextBlockFormat PreviewDocumentBuilder::literalLineFormat(QTextBlockFormat format, bool first,
                                                           bool last) {
    if (!first) {
        format.setTopMargin(0);
    }
    if (!last) {
        format.setBottomMargin(0);
    }
    return format;
}

QString PreviewDocumentBuilder::literalLines(QString text) {
    text.replace(QStringLiteral("\r\n"), QString(QChar::ParagraphSeparator));
    text.replace(u'\n', QChar::ParagraphSeparator);
    text.replace(u'\r', QChar::ParagraphSeparator);
    return text;
}

int PreviewDocumentBuilder::writeLiteral(QTextCursor& cursor, const QString& text,
                                         const QTextBlockFormat& format,
                                         const QTextCharFormat& charFormat) {
    // A QTextBlock per line: a key in a long literal lays out its own line,
    // not the whole block.
    const QString lines = literalLines(text);
    const QList<QStringView> split = QStringView(lines).split(QChar::ParagraphSeparator);
    int first = 0;
    for (qsizetype i = 0; i < split.size(); ++i) {
        cursor.insertBlock(literalLineFormat(format, i == 0, i + 1 == split.size()), charFormat);
        cursor.block().setVisible(true);
        if (i == 0) {
            first = cursor.position();
        }
        cursor.insertText(split[i].toString(), charFormat);
    }
    return first;
}

std::optional<std::size_t> PreviewDocumentBuilder::indexOf(std::uint64_t id) const {
    for (std::size_t i = 0; i < m_blocks.size(); ++i) {
        if (m_blocks[i].block.id == id) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> PreviewDocumentBuilder::indexAtPosition(int position) const {
    const auto after = std::upper_bound(
        m_blocks.begin(), m_blocks.end(), position,
        [](int p, const PreviewRenderedBlock& rendered) { return p < rendered.position; });
    if (after == m_blocks.begin()) {
        return std::nullopt;
    }
    const auto index = std::size_t(after - m_blocks.begin() - 1);
    const PreviewRenderedBlock& rendered = m_blocks[index];
    if (position > rendered.position + rendered.length) {
        return std::nullopt;
    }
    return index;
}

QTextBlock PreviewDocumentBuilder::firstTextBlock(std::size_t index) const {
    return m_document.findBlock(m_blocks[index].position);
}

} // namespace quillet::app
