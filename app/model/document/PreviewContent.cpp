#include "document/PreviewContent.h"

#include <QDir>
#include <QFont>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <type_traits>
#include <variant>

namespace quillet::app {
namespace {

// --- Characters --------------------------------------------------------------
// Most Markdown is ASCII, and between two ASCII units (other than CR LF) there
// is always a character boundary; only around other units is the boundary
// finder asked.

bool isAscii(QChar unit) {
    return unit.unicode() < 0x80;
}

qsizetype nextCharacterEnd(QStringView text, qsizetype position) {
    if (position >= text.size()) {
        return text.size();
    }
    const qsizetype next = position + 1;
    if (isAscii(text[position]) && (next == text.size() || isAscii(text[next]))) {
        const bool crlf = text[position] == u'\r' && next < text.size() && text[next] == u'\n';
        return crlf ? next + 1 : next;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position);
    const qsizetype end = finder.toNextBoundary();
    return end < 0 ? text.size() : end;
}

bool isCharacterBoundary(QStringView text, qsizetype position) {
    if (position <= 0 || position >= text.size()) {
        return true;
    }
    const QChar before = text[position - 1];
    const QChar after = text[position];
    if (isAscii(before) && isAscii(after)) {
        return !(before == u'\r' && after == u'\n');
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position);
    return finder.isAtBoundary();
}

// Whether the characters at `position` begin with exactly the characters of
// `prefix` (a base letter followed by a combining mark is not that letter).
bool hasCharactersAt(QStringView text, qsizetype position, QStringView prefix) {
    return !prefix.isEmpty() && text.sliced(position).startsWith(prefix) &&
           isCharacterBoundary(text, position + prefix.size());
}

bool isBlankAt(QStringView text, qsizetype position) {
    return position < text.size() && (text[position] == u' ' || text[position] == u'\t') &&
           isCharacterBoundary(text, position + 1);
}

qsizetype characterCount(QStringView text) {
    qsizetype count = 0;
    for (qsizetype position = 0; position < text.size();
         position = nextCharacterEnd(text, position)) {
        ++count;
    }
    return count;
}

// Skips up to `limit` blanks from the start.
QStringView droppingBlanks(QStringView line, qsizetype limit) {
    qsizetype position = 0;
    while (position < limit && isBlankAt(line, position)) {
        ++position;
    }
    return line.sliced(position);
}

// --- White space ---------------------------------------------------------------

bool isWhiteSpace(QChar unit) {
    return unit == u'\t' || unit.category() == QChar::Separator_Space;
}

bool isWhiteSpaceOrNewline(QChar unit) {
    switch (unit.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
        return true;
    default:
        return isWhiteSpace(unit) || unit.category() == QChar::Separator_Line ||
               unit.category() == QChar::Separator_Paragraph;
    }
}

template <class Predicate> QStringView trimmed(QStringView text, Predicate isTrimmed) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isTrimmed(text[start])) {
        ++start;
    }
    while (end > start && isTrimmed(text[end - 1])) {
        --end;
    }
    return text.sliced(start, end - start);
}

QStringView trimmedWhiteSpace(QStringView text) {
    return trimmed(text, isWhiteSpace);
}

QString joinedLines(const QList<QStringView>& lines) {
    QString joined;
    qsizetype size = lines.size();
    for (QStringView line : lines) {
        size += line.size();
    }
    joined.reserve(size);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            joined += u'\n';
        }
        joined += lines[i];
    }
    return joined;
}

QList<QStringView> lineViews(QStringView text) {
    QList<QStringView> lines = text.split(u'\n');
    for (QStringView& line : lines) {
        if (line.endsWith(u'\r')) {
            line.chop(1);
        }
    }
    return lines;
}

// --- Code blocks -----------------------------------------------------------------

// The length of the run of fence characters a line starts with (after its
// white space), and what follows the run.
struct FenceRun {
    qsizetype count = 0;
    QStringView rest;
};

FenceRun fenceRun(QStringView line, QStringView fence) {
    const QStringView text = trimmedWhiteSpace(line);
    FenceRun run;
    qsizetype position = 0;
    while (hasCharactersAt(text, position, fence)) {
        ++run.count;
        position += fence.size();
    }
    run.rest = text.sliced(position);
    return run;
}

bool isOpeningFence(QStringView line, QStringView fence) {
    return fenceRun(line, fence).count >= 3;
}

bool isClosingFence(QStringView line, QStringView fence) {
    const FenceRun run = fenceRun(line, fence);
    return run.count >= 3 && trimmedWhiteSpace(run.rest).isEmpty();
}

// --- URLs ----------------------------------------------------------------------------

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool isPathAllowed(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return QByteArrayView("-._~!$&'()*+,=:@/").contains(c);
}

// Whether the text before a destination's first ":" names a scheme: letters,
// numbers, "+" and "-" only.
bool isSchemeName(QStringView prefix) {
    for (char32_t c : prefix.toUcs4()) {
        if (!QChar::isLetterOrNumber(c) && c != U'+' && c != U'-') {
            return false;
        }
    }
    return true;
}

PreviewImageSource unavailable(const char16_t* reason) {
    return PreviewImageSource::unavailable(QString::fromUtf16(reason));
}

// The local image of a destination that names a path: inside the document's
// folder, or the reason it is not drawn.
PreviewImageSource resolvePath(QStringView destination, const std::optional<QUrl>& baseFolder) {
    const std::optional<QString> path = percentDecoded(destination);
    if (!path || !baseFolder || !baseFolder->isLocalFile() || baseFolder->toLocalFile().isEmpty()) {
        return unavailable(imageReason::unreadable);
    }
    const QString base = QDir::cleanPath(baseFolder->toLocalFile());
    const QString candidate = QDir::cleanPath(path->startsWith(u'/') ? *path : base + u'/' + *path);
    const QString inside = base.endsWith(u'/') ? base : base + u'/';
    if (!candidate.startsWith(inside)) {
        return unavailable(imageReason::outside);
    }
    return PreviewImageSource::local(QUrl::fromLocalFile(candidate));
}

} // namespace

// --- Display text ------------------------------------------------------------------

QStringList displayLines(QStringView text) {
    QStringList lines;
    for (QStringView line : lineViews(text)) {
        lines.append(line.toString());
    }
    return lines;
}

bool hasVeryLongLine(QStringView text) {
    if (text.size() <= veryLongLineLength) {
        return false;
    }
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0) {
            end = text.size();
        }
        qsizetype length = end - start;
        if (length > 0 && text[end - 1] == u'\r') {
            --length;
        }
        if (length > veryLongLineLength) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

QString trimmingTrailingNewlines(QStringView text) {
    qsizetype end = text.size();
    while (end > 0 && (text[end - 1] == u'\n' || text[end - 1] == u'\r')) {
        --end;
    }
    return text.first(end).toString();
}

QString blockDisplayText(const api::FfiBlockKind& kind, QStringView raw) {
    if (hasVeryLongLine(raw)) {
        return trimmingTrailingNewlines(raw);
    }
    using Kind = api::FfiBlockKind;
    return std::visit(
        [raw](const auto& payload) -> QString {
            using Payload = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Payload, Kind::heading>) {
                return headingDisplayText(raw);
            } else if constexpr (std::is_same_v<Payload, Kind::listItem>) {
                return listItemDisplayText(raw, QString::fromStdString(payload.marker),
                                           payload.indent, payload.checked.has_value());
            } else if constexpr (std::is_same_v<Payload, Kind::codeFence>) {
                return codeFenceDisplayText(raw, QString::fromStdString(payload.fenceChar));
            } else if constexpr (std::is_same_v<Payload, Kind::blockQuote>) {
                return quoteDisplayText(raw);
            } else if constexpr (std::is_same_v<Payload, Kind::frontmatter> ||
                                 std::is_same_v<Payload, Kind::thematicBreak>) {
                return QString();
            } else {
                return trimmingTrailingNewlines(raw);
            }
        },
        kind.value);
}

QString headingDisplayText(QStringView raw) {
    const QString joined = joinedLines(lineViews(raw));
    QStringView text = trimmed(QStringView(joined), isWhiteSpaceOrNewline);

    qsizetype hashes = 0;
    while (hasCharactersAt(text, hashes, u"#")) {
        ++hashes;
    }
    if (hashes >= 1 && hashes <= 6) {
        text = trimmedWhiteSpace(text.sliced(hashes));
    }
    while (text.endsWith(u'#') && isCharacterBoundary(text, text.size() - 1)) {
        text.chop(1);
    }
    return trimmedWhiteSpace(text).toString();
}

QString listItemDisplayText(QStringView raw, QStringView marker, int indent, bool isTask) {
    QList<QStringView> lines = lineViews(raw);

    QStringView first = droppingBlanks(lines.front(), indent);
    if (hasCharactersAt(first, 0, marker)) {
        first = first.sliced(marker.size());
        if (isBlankAt(first, 0)) {
            first = first.sliced(1);
        }
    }
    if (isTask) {
        const QStringView box = droppingBlanks(first, first.size());
        if (hasCharactersAt(box, 0, u"[")) {
            const qsizetype mark = nextCharacterEnd(box, 1);
            if (mark > 1 && hasCharactersAt(box, mark, u"]")) {
                first = box.sliced(mark + 1);
                if (isBlankAt(first, 0)) {
                    first = first.sliced(1);
                }
            }
        }
    }
    lines.front() = first;

    const qsizetype continuationIndent = characterCount(marker) + indent + 1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        lines[i] = droppingBlanks(lines[i], continuationIndent);
    }
    return trimmingTrailingNewlines(joinedLines(lines));
}

QString quoteDisplayText(QStringView raw) {
    QList<QStringView> lines = lineViews(raw);
    for (QStringView& line : lines) {
        line = droppingBlanks(line, 3);
        if (hasCharactersAt(line, 0, u">")) {
            line = line.sliced(1);
            if (hasCharactersAt(line, 0, u" ")) {
                line = line.sliced(1);
            }
        }
    }
    return trimmingTrailingNewlines(joinedLines(lines));
}

QString codeFenceDisplayText(QStringView raw, QStringView fence) {
    return codeFencePieceDisplayText(raw, fence, true, true);
}

QString codeFencePieceDisplayText(QStringView raw, QStringView fence, bool first, bool last) {
    if (!last && raw.endsWith(u'\n')) {
        raw.chop(1); // the break before the next piece
    }
    QList<QStringView> lines = lineViews(raw);
    if (first && isOpeningFence(lines.front(), fence)) {
        lines.removeFirst();
    }
    if (!last) {
        return joinedLines(lines);
    }
    while (!lines.isEmpty() && trimmedWhiteSpace(lines.back()).isEmpty()) {
        lines.removeLast();
    }
    while (!lines.isEmpty() && isClosingFence(lines.back(), fence)) {
        lines.removeLast();
    }
    return joinedLines(lines);
}

// --- Images --------------------------------------------------------------------------

std::optional<PreviewImageSource> resolveImageSource(QStringView text,
                                                     const std::optional<QUrl>& baseFolder) {
    // A longer paragraph is prose that happens to start with an image.
    constexpr qsizetype maximumUtf8Length = 4095;

    const QStringView image = trimmed(text, isWhiteSpaceOrNewline);
    if (!image.startsWith(u"![") || !image.endsWith(u')') || image.size() > maximumUtf8Length ||
        image.toUtf8().size() > maximumUtf8Length) {
        return std::nullopt;
    }
    const qsizetype descriptionEnd = image.indexOf(u"](", 2);
    if (descriptionEnd < 0) {
        return std::nullopt;
    }
    const qsizetype innerStart = descriptionEnd + 2;
    const QStringView inner = image.sliced(innerStart, image.size() - 1 - innerStart);
    const QList<QStringView> pieces = inner.split(u' ', Qt::SkipEmptyParts);
    if (pieces.isEmpty()) {
        return std::nullopt;
    }
    const QStringView destination = pieces.front();

    if (destination.startsWith(u"//")) {
        return unavailable(imageReason::remote);
    }
    const qsizetype colon = destination.indexOf(u':');
    if (colon > 0 && isSchemeName(destination.first(colon))) {
        if (destination.first(colon).compare(u"file", Qt::CaseInsensitive) != 0) {
            return unavailable(imageReason::remote);
        }
        const QUrl url(destination.toString(), QUrl::StrictMode);
        if (!url.isValid()) {
            return unavailable(imageReason::unreadable);
        }
        return PreviewImageSource::local(url.adjusted(QUrl::NormalizePathSegments));
    }
    return resolvePath(destination, baseFolder);
}

std::optional<QString> percentDecoded(QStringView text) {
    const QByteArray encoded = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            bytes.append(encoded[i]);
            continue;
        }
        const int high = i + 1 < encoded.size() ? hexValue(encoded[i + 1]) : -1;
        const int low = i + 2 < encoded.size() ? hexValue(encoded[i + 2]) : -1;
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.append(static_cast<char>(high * 16 + low));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return decoded;
}

std::optional<QString> percentEncodedPath(QStringView text) {
    if (!text.isValidUtf16()) {
        return std::nullopt;
    }
    static constexpr char digits[] = "0123456789ABCDEF";
    QString encoded;
    for (char c : text.toUtf8()) {
        if (isPathAllowed(c)) {
            encoded += QLatin1Char(c);
        } else {
            const auto byte = static_cast<unsigned char>(c);
            encoded += u'%';
            encoded += QLatin1Char(digits[byte >> 4]);
            encoded += QLatin1Char(digits[byte & 0xF]);
        }
    }
    return encoded;
}

// --- Inline runs -----------------------------------------------------------------------

QTextCharFormat InlinePiece::charFormat(const InlinePalette& palette) const {
    QTextCharFormat format;
    if (intents.testFlag(InlineIntent::emphasized)) {
        format.setFontItalic(true);
    }
    if (intents.testFlag(InlineIntent::stronglyEmphasized)) {
        format.setFontWeight(QFont::Bold);
    }
    if (intents.testFlag(InlineIntent::code)) {
        format.setFontFamilies({QStringLiteral("monospace")});
        format.setFontStyleHint(QFont::Monospace);
        format.setFontFixedPitch(true);
        if (palette.codeFill.isValid()) {
            format.setBackground(palette.codeFill);
        }
    }
    if (intents.testFlag(InlineIntent::strikethrough)) {
        format.setFontStrikeOut(true);
    }
    if (link.isValid()) {
        format.setAnchor(true);
        format.setAnchorHref(link.toString(QUrl::FullyEncoded));
    }
    switch (colour) {
    case InlineColour::ink:
        break;
    case InlineColour::accent:
        format.setForeground(palette.accent);
        break;
    case InlineColour::secondary:
        format.setForeground(palette.secondary);
        break;
    }
    return format;
}

InlinePiece attributedText(const api::FfiInlineRun& run) {
    InlinePiece piece;
    if (run.footnote) {
        piece.text = u'[' + QString::fromStdString(*run.footnote) + u']';
        piece.intents = InlineIntent::code;
        piece.colour = InlineColour::accent;
        return piece;
    }
    piece.text = QString::fromStdString(run.text);
    piece.intents.setFlag(InlineIntent::emphasized, run.emphasis);
    piece.intents.setFlag(InlineIntent::stronglyEmphasized, run.strong);
    piece.intents.setFlag(InlineIntent::code, run.code);
    piece.intents.setFlag(InlineIntent::strikethrough, run.strikethrough);
    if (run.link) {
        const QString target = QString::fromStdString(*run.link);
        const QUrl url(target, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty()) {
            piece.link = url;
        } else if (const std::optional<QString> encoded = percentEncodedPath(target)) {
            const QUrl relative(QString::fromUtf16(relativeLinkScheme) + u':' + *encoded,
                                QUrl::StrictMode);
            if (relative.isValid()) {
                piece.link = relative;
            }
        }
    }
    if (run.image) {
        piece.colour = InlineColour::secondary;
    }
    return piece;
}

std::vector<InlinePiece> inlineRunsAttributedText(const std::vector<api::FfiInlineRun>& runs) {
    std::vector<InlinePiece> pieces;
    pieces.reserve(runs.size());
    for (const api::FfiInlineRun& run : runs) {
        pieces.push_back(attributedText(run));
    }
    return pieces;
}

} // namespace quillet::app
