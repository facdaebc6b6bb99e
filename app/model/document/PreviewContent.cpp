#include "document/PreviewContent.h"

#include <QDir>
#include <QFont>
#include <QStringDecoder>

namespace quillet::app {
namespace {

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

QList<QStringView> lineViews(QStringView text) {
    QList<QStringView> lines = text.split(u'\n');
    for (QStringView& line : lines) {
        if (line.endsWith(u'\r')) {
            line.chop(1);
        }
    }
    return lines;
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
