#include "preview/PreviewDocumentBuilder.h"

#include <QAbstractTextDocumentLayout>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPalette>
#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextTable>
#include <algorithm>
#include <array>
#include <cmath>

namespace quillet::app {

namespace m = previewMetrics;
using Kind = api::FfiBlockKind;

namespace {

// Points per logical pixel at the 96 dots per inch of the screen's logical
// coordinates.
constexpr double pointsPerPixel = 72.0 / 96.0;

// The gap after each table cell's text.
constexpr double cellRightPadding = 16;

// The fill behind inline code: the ink faintly, enough to set it apart
// from the text on a dark page as on a light one.
constexpr double codeFillOpacity = 0.1;

// Soft line breaks stay inside the block.
QString withLineSeparators(QString text) {
    text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    text.replace(u'\n', QChar::LineSeparator);
    text.replace(u'\r', QChar::LineSeparator);
    return text;
}

// A table past the preview's limits, as the preview shows it: a last
// column of "…" and a last row "… n more rows" (in italics); none for a
// table shown whole.
std::optional<api::FfiTableMarkup> withOmissionsMarked(const api::FfiTableMarkup& table) {
    if (table.omittedRows == 0 && table.omittedColumns == 0) {
        return std::nullopt;
    }
    const auto runOf = [](QString text) {
        return std::vector<api::FfiInlineRun>{{.text = text.toStdString(),
                                               .emphasis = true,
                                               .strong = false,
                                               .strikethrough = false,
                                               .code = false,
                                               .link = std::nullopt,
                                               .image = std::nullopt,
                                               .footnote = std::nullopt}};
    };
    api::FfiTableMarkup marked = table;
    if (table.omittedColumns > 0) {
        std::size_t columns = marked.header.size();
        for (const auto& row : marked.rows) {
            columns = std::max(columns, row.size());
        }
        if (!marked.header.empty()) {
            marked.header.resize(columns);
            marked.header.push_back(runOf(QStringLiteral("…")));
        }
        for (auto& row : marked.rows) {
            row.resize(columns);
            row.push_back(runOf(QStringLiteral("…")));
        }
    }
    if (table.omittedRows > 0) {
        marked.rows.push_back({runOf(
            QStringLiteral("… %1 more %2")
                .arg(table.omittedRows)
                .arg(table.omittedRows == 1 ? QStringLiteral("row") : QStringLiteral("rows")))});
    }
    return marked;
}

Qt::Alignment columnAlignment(const api::FfiTableMarkup& table, std::size_t column) {
    if (column >= table.alignments.size()) {
        return Qt::AlignLeft;
    }
    switch (table.alignments[column]) {
    case api::FfiAlignment::center:
        return Qt::AlignHCenter;
    case api::FfiAlignment::right:
        return Qt::AlignRight;
    case api::FfiAlignment::none:
    case api::FfiAlignment::left:
        break;
    }
    return Qt::AlignLeft;
}

// A table's rows as its grid has them: the header first, when it has one.
using TableRow = std::vector<std::vector<api::FfiInlineRun>>;
const std::vector<api::FfiInlineRun> noRuns;

std::size_t gridRowCount(const api::FfiTableMarkup& table) {
    return table.rows.size() + (table.header.empty() ? 0 : 1);
}

const TableRow& gridRow(const api::FfiTableMarkup& table, std::size_t row) {
    if (table.header.empty()) {
        return table.rows[row];
    }
    return row == 0 ? table.header : table.rows[row - 1];
}

// The columns of its longest row.
std::size_t columnCount(const api::FfiTableMarkup& table) {
    std::size_t columns = table.header.size();
    for (const auto& row : table.rows) {
        columns = std::max(columns, row.size());
    }
    return std::max<std::size_t>(columns, 1);
}

// Each column's widest unwrapped line and the cell's right padding, rounded
// up as the layout rounds, and a pixel more against the shaping's rounding.
double naturalWidth(const std::vector<std::vector<double>>& cellWidths) {
    double total = 0;
    for (std::size_t column = 0; !cellWidths.empty() && column < cellWidths[0].size(); ++column) {
        double widest = 0;
        for (const std::vector<double>& row : cellWidths) {
            widest = std::max(widest, row[column]);
        }
        total += std::ceil(widest + cellRightPadding) + 1;
    }
    return total;
}

} // namespace

std::vector<PreviewListEntry> listEntries(const PreviewBlock& block) {
    const auto* kind = std::get_if<Kind::listItem>(&block.kind.value);
    if (!kind) {
        return {};
    }
    if (block.items.empty() || block.hasVeryLongLine) {
        return {{kind->ordered, QString::fromStdString(kind->marker), 0, kind->checked, 0,
                 block.text, block.runs, kind->looseList}};
    }
    std::vector<PreviewListEntry> entries;
    entries.reserve(block.items.size());
    for (const api::FfiListItemMarkup& item : block.items) {
        QString text;
        for (const api::FfiInlineRun& run : item.runs) {
            text += QString::fromStdString(run.text);
        }
        const std::uint64_t start = std::max(item.utf16Start, block.utf16Start) - block.utf16Start;
        entries.push_back({item.ordered, QString::fromStdString(item.marker), int(item.depth),
                           item.checked, qsizetype(start), std::move(text), item.runs,
                           item.looseList});
    }
    return entries;
}

bool continuesList(const PreviewBlock& a, const PreviewBlock& b) {
    const auto* first = std::get_if<Kind::listItem>(&a.kind.value);
    const auto* second = std::get_if<Kind::listItem>(&b.kind.value);
    return first && second && b.utf16Start >= a.utf16End && first->list == second->list;
}

namespace sourceListLook {

QString marker(const PreviewListEntry& entry) {
    if (entry.checked) {
        return {};
    }
    if (!entry.ordered) {
        return QStringLiteral("•");
    }
    return entry.marker.isEmpty() ? QStringLiteral("1.") : entry.marker;
}

double left(int indent, int depth) {
    return m::indentStep * std::min(indent, m::indentCap) +
           (depth + 1) * (m::markerWidth + m::markerSpacing);
}

} // namespace sourceListLook

bool drawnAlike(const PreviewBlock& a, const PreviewBlock& b) {
    // Items say where they lie in the source: only their places in their
    // block count.
    const auto itemAlike = [&](const api::FfiListItemMarkup& x, const api::FfiListItemMarkup& y) {
        return x.ordered == y.ordered && x.marker == y.marker && x.depth == y.depth &&
               x.checked == y.checked && x.runs == y.runs &&
               x.utf16Start - a.utf16Start == y.utf16Start - b.utf16Start &&
               x.utf16End - a.utf16Start == y.utf16End - b.utf16Start;
    };
    return a.id == b.id && a.kind == b.kind && a.text == b.text && a.runs == b.runs &&
           std::ranges::equal(a.items, b.items, itemAlike) && a.table == b.table &&
           a.footnoteDefinition == b.footnoteDefinition && a.continuesAbove == b.continuesAbove &&
           a.continuesBelow == b.continuesBelow;
}

QColor PreviewStyle::withOpacity(double opacity) const {
    QColor colour = primary;
    colour.setAlphaF(float(opacity));
    return colour;
}

PreviewStyle PreviewStyle::fromPalette(const QPalette& palette) {
    PreviewStyle style;
    style.primary = palette.color(QPalette::Text);
    style.accent = palette.color(QPalette::Highlight);
    style.family = QGuiApplication::font().family();
    style.headingFamily = quillet::app::headingFamily(
        style.family, QFontDatabase::styles(style.family),
        QFontDatabase::hasFamily(QString::fromUtf16(headingFallbackFamily)));
    style.monospaceFamily = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    return style;
}

HeadingStyle headingStyle(int level) {
    switch (level) {
    case 1:
        return {24, QFont::DemiBold, false};
    case 2:
        return {20, QFont::DemiBold, false};
    case 3:
        return {17, QFont::Medium, false};
    case 4:
        return {16, QFont::Medium, false};
    case 5:
        return {15, QFont::Medium, true};
    default:
        return {14.5, level < 3 ? QFont::DemiBold : QFont::Medium, level >= 5};
    }
}

QString headingFamily(const QString& family, const QStringList& familyStyles,
                      bool fallbackInstalled) {
    const auto has = [&](QStringList names) {
        return std::ranges::any_of(familyStyles, [&](const QString& style) {
            return std::ranges::any_of(names, [&](const QString& name) {
                return style.contains(name, Qt::CaseInsensitive);
            });
        });
    };
    if (has({QStringLiteral("Medium")}) &&
        has({QStringLiteral("SemiBold"), QStringLiteral("Semi Bold"), QStringLiteral("DemiBold"),
             QStringLiteral("Demi Bold")})) {
        return family;
    }
    return fallbackInstalled ? QString::fromUtf16(headingFallbackFamily) : family;
}

double formatPixelSize(const QTextCharFormat& format) {
    if (format.hasProperty(QTextFormat::FontPixelSize)) {
        return format.intProperty(QTextFormat::FontPixelSize);
    }
    return format.fontPointSize() / pointsPerPixel;
}

// Widths of table text for a table's natural width. Text of the Latin
// scripts is the sum of its characters' advances, each measured once per
// font (kerning and ligatures only narrow such text, so the sum does not fall
// short); other text is shaped whole.
class PreviewDocumentBuilder::AdvanceCache {
public:
    double width(const QFont& font, QStringView text) {
        Font& known = fontOf(font);
        double sum = 0;
        for (const QChar c : text) {
            const char16_t code = c.unicode();
            if (code >= simpleEnd) {
                return known.metrics.horizontalAdvance(text.toString());
            }
            double& advance = known.advances[code];
            if (advance < 0) {
                advance = known.metrics.horizontalAdvance(c);
            }
            sum += advance;
        }
        return sum;
    }

private:
    // Below the combining marks: letters that take no shaping.
    static constexpr char16_t simpleEnd = 0x300;
    struct Font {
        QFont font;
        QFontMetricsF metrics;
        std::array<double, simpleEnd> advances;
    };
    Font& fontOf(const QFont& font) {
        for (const std::unique_ptr<Font>& known : m_fonts) {
            if (known->font == font) {
                return *known;
            }
        }
        auto added = std::make_unique<Font>(Font{font, QFontMetricsF(font), {}});
        added->advances.fill(-1);
        m_fonts.push_back(std::move(added));
        return *m_fonts.back();
    }

    std::vector<std::unique_ptr<Font>> m_fonts;
};

PreviewDocumentBuilder::~PreviewDocumentBuilder() = default;

PreviewDocumentBuilder::PreviewDocumentBuilder(QTextDocument& document, PreviewStyle style,
                                               ImageLookup images)
    : m_document(document), m_style(std::move(style)), m_images(std::move(images)),
      m_advances(std::make_unique<AdvanceCache>()) {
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
        format.setFontPointSize(pixelSize * pointsPerPixel);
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

void PreviewDocumentBuilder::finishLayout() const {
    // A document whose width changed (the view's scroll bar came or went) is
    // laid out again a part at a time, and an edit made before the rest is
    // done leaves the blocks past the laid-out part without lines, which the
    // layout then takes as done: the column would lose their text. Each edit
    // starts on a whole layout; with none pending this costs nothing.
    m_document.documentLayout()->documentSize();
}

PreviewDocumentBuilder::Writing::Writing(PreviewDocumentBuilder& builder)
    : m_builder(builder), m_outermost(!builder.m_writing) {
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
}

void PreviewDocumentBuilder::fitImages() {
    // Fitted images change the height, which may bring the scroll bar back
    // and the width with it: a second round settles it, and a view whose
    // scroll bar keeps coming and going is not followed further.
    if (m_fittingImages) {
        m_imagesNeedFitting = true;
        return;
    }
    const QScopedValueRollback fitting(m_fittingImages, true);
    m_imagesNeedFitting = true;
    for (int round = 0; round < 2 && m_imagesNeedFitting; ++round) {
        m_imagesNeedFitting = false;
        rewrite(
            [](const PreviewRenderedBlock& rendered) { return !rendered.imageResources.empty(); });
    }
    m_imagesNeedFitting = false;
}

void PreviewDocumentBuilder::fitTables() {
    m_tablesNeedFitting = false;
    finishLayout();
    for (std::size_t i = 0; i < m_blocks.size(); ++i) {
        if (QTextTable* grid = table(i)) {
            fitTable(*grid, m_blocks[i].naturalWidth);
        }
    }
}

void PreviewDocumentBuilder::fitTable(QTextTable& table, double naturalWidth) const {
    // A grid that fits spans the column, its spare width shared by the
    // columns; a wider one keeps its natural width, so no word is broken.
    const QTextLength width = naturalWidth > m_columnTextWidth
                                  ? QTextLength(QTextLength::FixedLength, naturalWidth)
                                  : QTextLength(QTextLength::PercentageLength, 100);
    QTextTableFormat format = table.format();
    if (format.width() != width) {
        format.setWidth(width);
        table.setFormat(format);
    }
}

double PreviewDocumentBuilder::tableOverflow(std::size_t index) const {
    const PreviewRenderedBlock& rendered = m_blocks[index];
    return rendered.grid ? std::max(0.0, rendered.naturalWidth - m_columnTextWidth) : 0;
}

void PreviewDocumentBuilder::update(const std::vector<PreviewBlock>& blocks,
                                    const std::optional<QUrl>& baseFolder) {
    if (baseFolder != m_baseFolder) {
        m_baseFolder = baseFolder;
        rebuildRange(0, m_blocks.size(), blocks, 0, blocks.size());
        return;
    }
    std::size_t head = 0;
    while (head < m_blocks.size() && head < blocks.size() &&
           drawnAlike(m_blocks[head].block, blocks[head])) {
        ++head;
    }
    std::size_t tail = 0;
    while (
        tail < m_blocks.size() - head && tail < blocks.size() - head &&
        drawnAlike(m_blocks[m_blocks.size() - 1 - tail].block, blocks[blocks.size() - 1 - tail])) {
        ++tail;
    }
    // A key in a table's cell changes that table alone: its changed cells
    // are written again, not the whole grid.
    const bool oneTableChanged = head + 1 == m_blocks.size() - tail &&
                                 head + 1 == blocks.size() - tail &&
                                 rewriteTableRows(head, blocks[head]);
    if (!oneTableChanged && (head < m_blocks.size() || head < blocks.size())) {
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
    const std::size_t writtenCount = written.size();
    m_blocks.erase(m_blocks.begin() + std::ptrdiff_t(oldBegin),
                   m_blocks.begin() + std::ptrdiff_t(oldEnd));
    m_blocks.insert(m_blocks.begin() + std::ptrdiff_t(oldBegin),
                    std::make_move_iterator(written.begin()),
                    std::make_move_iterator(written.end()));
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
                QTextCharFormat base = textFormat(
                    heading.pixelSize, heading.secondary ? m_style.secondary() : primary);
                base.setFontWeight(heading.weight);
                if (!m_style.headingFamily.isEmpty()) {
                    base.setFontFamilies(QStringList{m_style.headingFamily});
                }
                cursor.insertBlock(format, base);
                rendered.position = cursor.position();
                writeProse(cursor, block, base);
            } else if constexpr (std::is_same_v<K, Kind::listItem>) {
                writeListItem(cursor, rendered, kind);
            } else if constexpr (std::is_same_v<K, Kind::blockQuote>) {
                QTextBlockFormat format = proseBlockFormat();
                format.setLeftMargin(m::quoteBarWidth + m::quoteSpacing);
                format.setBottomMargin(block.continuesBelow ? 0 : 2 * m::blockSpacing);
                const QTextCharFormat base = textFormat(m::bodySize, m_style.secondary());
                cursor.insertBlock(format, base);
                rendered.position = cursor.position();
                rendered.decoration = PreviewDecoration::quoteBar;
                writeProse(cursor, block, base);
            } else if constexpr (std::is_same_v<K, Kind::codeFence>) {
                QTextBlockFormat format;
                format.setLeftMargin(m::codePadding);
                format.setRightMargin(m::codePadding);
                // The pieces of a long code block join into one box.
                format.setTopMargin(block.continuesAbove ? 0 : m::codePadding);
                format.setBottomMargin(block.continuesBelow ? 0 : m::codePadding + m::blockSpacing);
                const QTextCharFormat base = textFormat(m::codeSize, primary, true);
                rendered.decoration = PreviewDecoration::box;
                rendered.boxPadding = m::codePadding;
                rendered.boxOpacity = 0.04;
                rendered.boxOpenAbove = block.continuesAbove;
                rendered.boxOpenBelow = block.continuesBelow;
                writeLiteral(cursor, block.text, format, base);
                rendered.position = cursor.block().position();
            } else if constexpr (std::is_same_v<K, Kind::table>) {
                if (block.table && (!block.table->header.empty() || !block.table->rows.empty())) {
                    const std::optional<api::FfiTableMarkup> marked =
                        withOmissionsMarked(*block.table);
                    writeTable(cursor, rendered, marked ? *marked : *block.table);
                } else {
                    QTextBlockFormat format;
                    format.setBottomMargin(m::blockSpacing);
                    writeLiteral(cursor, block.text, format,
                                 textFormat(m::literalSize, primary, true));
                    rendered.position = cursor.block().position();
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
                QTextBlockFormat format;
                format.setBottomMargin(block.continuesBelow ? 0 : m::blockSpacing);
                writeLiteral(cursor, block.text, format,
                             textFormat(m::literalSize, m_style.tertiary(), true));
                rendered.position = cursor.block().position();
            } else if constexpr (std::is_same_v<K, Kind::paragraph>) {
                if (const std::vector<api::FfiImageTarget> images = paragraphImages(block.runs);
                    !images.empty()) {
                    std::vector<PreviewImageSource> sources;
                    for (const api::FfiImageTarget& image : images) {
                        sources.push_back(resolveImageSource(image, m_baseFolder));
                    }
                    writeImages(cursor, rendered, sources);
                } else {
                    const QTextCharFormat base = textFormat(m::bodySize, primary);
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
        rendered.bottomMargin = first.blockFormat().bottomMargin();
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
    if (runs.empty()) {
        cursor.insertText(withLineSeparators(text), base);
        return;
    }
    const InlinePalette palette = inlinePalette();
    for (const InlinePiece& piece : inlineRunsAttributedText(runs)) {
        QTextCharFormat format = base;
        format.merge(piece.charFormat(palette));
        if (piece.link.isValid() && piece.colour == InlineColour::ink) {
            format.setForeground(m_style.accent);
        }
        cursor.insertText(withLineSeparators(piece.text), format);
    }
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

void PreviewDocumentBuilder::writeLiteral(QTextCursor& cursor, const QString& text,
                                          const QTextBlockFormat& format,
                                          const QTextCharFormat& charFormat) {
    cursor.insertBlock(format, charFormat);
    cursor.insertText(withLineSeparators(text), charFormat);
}

void PreviewDocumentBuilder::writeTable(QTextCursor& cursor, PreviewRenderedBlock& rendered,
                                        const api::FfiTableMarkup& table) {
    // An empty, hidden block holds the block's place before the table's frame.
    cursor.insertBlock(hiddenBlockFormat());
    rendered.position = cursor.position();
    rendered.grid = true;
    cursor.block().setVisible(false);

    const std::size_t columns = columnCount(table);
    const bool hasHeader = !table.header.empty();
    const std::size_t rowCount = gridRowCount(table);

    QTextTableFormat format;
    format.setBorder(0);
    format.setBorderCollapse(true);
    format.setCellSpacing(0);
    format.setCellPadding(0);
    format.setTopMargin(m::tablePadding);
    format.setBottomMargin(m::tablePadding + m::blockSpacing);
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    format.setHeaderRowCount(hasHeader ? 1 : 0);
    QTextTable* grid = cursor.insertTable(int(rowCount), int(columns), format);

    // The widest unwrapped line of each cell, measured as the cells are
    // written: the table's natural width without laying it out twice.
    rendered.cellWidths.assign(rowCount, std::vector<double>(columns, 0.0));
    for (std::size_t row = 0; row < rowCount; ++row) {
        const TableRow& cells = gridRow(table, row);
        for (std::size_t column = 0; column < columns; ++column) {
            QTextTableCell cell = grid->cellAt(int(row), int(column));
            QTextTableCellFormat cellFormat;
            cellFormat.setLeftPadding(0);
            cellFormat.setRightPadding(cellRightPadding);
            cellFormat.setTopPadding(3);
            cellFormat.setBottomPadding(3);
            cellFormat.setVerticalAlignment(QTextCharFormat::AlignMiddle);
            if (hasHeader && row == 0) {
                cellFormat.setBottomBorder(1);
                cellFormat.setBottomBorderStyle(QTextFrameFormat::BorderStyle_Solid);
                cellFormat.setBottomBorderBrush(m_style.withOpacity(0.15));
            }
            cell.setFormat(cellFormat);
            QTextCursor inCell = cell.firstCursorPosition();
            QTextBlockFormat blockFormat;
            blockFormat.setAlignment(columnAlignment(table, column));
            inCell.setBlockFormat(blockFormat);
            rendered.cellWidths[row][column] = writeCell(
                inCell, column < cells.size() ? cells[column] : noRuns, hasHeader && row == 0);
        }
    }
    rendered.naturalWidth = naturalWidth(rendered.cellWidths);
    fitTable(*grid, rendered.naturalWidth);
    // The empty block after the frame is the table's too, hidden.
    cursor.setPosition(grid->lastPosition() + 1);
    cursor.setBlockFormat(hiddenBlockFormat());
    cursor.block().setVisible(false);
}

double PreviewDocumentBuilder::writeCell(QTextCursor& cursor,
                                         const std::vector<api::FfiInlineRun>& runs, bool header) {
    const InlinePalette palette = inlinePalette();
    QTextCharFormat base = textFormat(m::bodySize, m_style.primary);
    if (header) {
        base.setFontWeight(QFont::DemiBold);
    }
    double widest = 0;
    double line = 0;
    for (const InlinePiece& piece : inlineRunsAttributedText(runs)) {
        QTextCharFormat pieceFormat = base;
        pieceFormat.merge(piece.charFormat(palette));
        if (piece.link.isValid() && piece.colour == InlineColour::ink) {
            pieceFormat.setForeground(m_style.accent);
        }
        const QString text = withLineSeparators(piece.text);
        cursor.insertText(text, pieceFormat);
        const QFont font = pieceFormat.font();
        const QList<QStringView> lines = QStringView(text).split(QChar::LineSeparator);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                widest = std::max(widest, line);
                line = 0;
            }
            line += m_advances->width(font, lines[i]);
        }
    }
    return std::max(widest, line);
}

bool PreviewDocumentBuilder::rewriteTableRows(std::size_t index, const PreviewBlock& block) {
    PreviewRenderedBlock& rendered = m_blocks[index];
    const PreviewBlock& shown = rendered.block;
    QTextTable* grid = table(index);
    if (!grid || !block.table || !shown.table || block.kind != shown.kind ||
        block.table->header.empty() != shown.table->header.empty()) {
        return false;
    }
    const std::size_t rowCount = gridRowCount(*block.table);
    if (rowCount != gridRowCount(*shown.table) || int(rowCount) != grid->rows() ||
        int(columnCount(*block.table)) != grid->columns() ||
        rendered.cellWidths.size() != rowCount) {
        return false;
    }
    const Writing writing(*this);
    finishLayout();
    const int lengthBefore = m_document.characterCount();
    const bool hasHeader = !block.table->header.empty();
    QTextCursor cursor(&m_document);
    cursor.beginEditBlock();
    for (std::size_t row = 0; row < rowCount; ++row) {
        const TableRow& cells = gridRow(*block.table, row);
        const TableRow& shownCells = gridRow(*shown.table, row);
        if (cells == shownCells) {
            continue;
        }
        for (std::size_t column = 0; column < std::size_t(grid->columns()); ++column) {
            const auto& runs = column < cells.size() ? cells[column] : noRuns;
            const auto& shownRuns = column < shownCells.size() ? shownCells[column] : noRuns;
            if (runs == shownRuns) {
                continue;
            }
            const QTextTableCell cell = grid->cellAt(int(row), int(column));
            cursor.setPosition(cell.firstPosition());
            cursor.setPosition(cell.lastPosition(), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            rendered.cellWidths[row][column] = writeCell(cursor, runs, hasHeader && row == 0);
            cursor.block().layout()->setCacheEnabled(true);
        }
    }
    const int delta = m_document.characterCount() - lengthBefore;
    rendered.length += delta;
    for (std::size_t i = index + 1; i < m_blocks.size(); ++i) {
        m_blocks[i].position += delta;
    }
    rendered.block = block;
    rendered.naturalWidth = naturalWidth(rendered.cellWidths);
    fitTable(*grid, rendered.naturalWidth);
    cursor.endEditBlock();
    return true;
}

void PreviewDocumentBuilder::writeImage(QTextCursor& cursor, PreviewRenderedBlock& rendered,
                                        const PreviewImageSource& source) {
    auto placeholder = [&](const QString& label) {
        QTextBlockFormat format;
        format.setLeftMargin(m::placeholderHorizontalPadding);
        format.setRightMargin(m::placeholderHorizontalPadding);
        format.setTopMargin(m::placeholderVerticalPadding);
        format.setBottomMargin(m::placeholderVerticalPadding + m::blockSpacing);
        const QTextCharFormat base = textFormat(m::quietSize, m_style.tertiary());
        writeLiteral(cursor, label, format, base);
        rendered.position = cursor.block().position();
        rendered.decoration = PreviewDecoration::box;
        rendered.boxPadding = m::placeholderVerticalPadding;
    };
    if (!source.isLocal()) {
        placeholder(source.reason());
        return;
    }
    const QString path = source.url().toLocalFile();
    rendered.imagePaths.push_back(path);
    const PreviewImageState state = m_images ? m_images(path) : PreviewImageState{};
    switch (state.kind) {
    case PreviewImageState::Kind::failed:
        placeholder(state.failureLabel);
        return;
    case PreviewImageState::Kind::loading: {
        QTextBlockFormat format;
        format.setBottomMargin(m::blockSpacing);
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
            cursor.insertText(QFileInfo(path).fileName(), quiet);
            break;
        case PreviewImageState::Kind::loaded:
            insertImage(cursor, rendered, path, state.image);
            break;
        }
    }
}

void PreviewDocumentBuilder::insertImage(QTextCursor& cursor, PreviewRenderedBlock& rendered,
                                         const QString& path, const QImage& loaded) {
    const QUrl name(QStringLiteral("quillet-img:%1").arg(++m_imageSerial));
    m_document.addResource(QTextDocument::ImageResource, name, loaded);
    rendered.imageResources.push_back(name);
    // Fitted to the column keeping its shape, a small image as a large one.
    const double width = std::min(m_columnTextWidth, m_style.columnWidth);
    QTextImageFormat image;
    image.setName(name.toString());
    image.setWidth(width);
    image.setHeight(loaded.width() > 0 ? width * loaded.height() / loaded.width() : 0);
    image.setToolTip(QFileInfo(path).fileName());
    cursor.insertImage(image);
}

void PreviewDocumentBuilder::releaseResources(const PreviewRenderedBlock& rendered) {
    for (const QUrl& name : rendered.imageResources) {
        m_document.addResource(QTextDocument::ImageResource, name, QVariant());
    }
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

QTextTable* PreviewDocumentBuilder::table(std::size_t index) const {
    if (!m_blocks[index].grid) {
        return nullptr;
    }
    QTextCursor cursor(&m_document);
    cursor.setPosition(m_blocks[index].position + 1);
    return cursor.currentTable();
}

} // namespace quillet::app
