/*
 * Turns what the core reports about a block into values a view can draw, without keeping state
 * between calls. Text helpers split lines and measure them, and share one rule: a "\r" before the
 * line break is not part of the line. Image helpers first decide whether a paragraph is made of
 * images alone, then map each image's target to a local file or to a reason for not drawing it.
 * Inline runs become pieces of text, intents, link and colour role, and a piece turns into a
 * character format once a view supplies its palette.
 */
#include "document/PreviewContent.h"

#include <QDir>
#include <QFont>

namespace quillet::app {
namespace {

// --- White space ---------------------------------------------------------------

bool isWhiteSpace(QChar unit) {
    // Unicode files the tab under control characters, so the category test alone would miss it.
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

// Stops at the first unit to keep from either side, so a text of nothing but trimmed units gives
// an empty view. The result points into `text`, which must outlive it.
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

// The lines are views into `text`, so the caller keeps that text alive while using them.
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

bool isPathAllowed(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    // Neither "%" nor a byte of a multi-byte UTF-8 character is in this set, so both get encoded.
    return QByteArrayView("-._~!$&'()*+,=:@/").contains(c);
}

PreviewImageSource unavailable(const char16_t* reason) {
    return PreviewImageSource::unavailable(QString::fromUtf16(reason));
}

// The local image of a path: inside the document's folder, or the reason it
// is not drawn.
PreviewImageSource resolvePath(const QString& path, const std::optional<QUrl>& baseFolder) {
    if (!baseFolder || !baseFolder->isLocalFile() || baseFolder->toLocalFile().isEmpty()) {
        return unavailable(imageReason::unreadable);
    }
    const QString base = QDir::cleanPath(baseFolder->toLocalFile());
    // Cleaning resolves ".." before the comparison: with the base "/docs/a", the path "../b/x.png"
    // becomes "/docs/b/x.png" and fails the test below.
    const QString candidate = QDir::cleanPath(path.startsWith(u'/') ? path : base + u'/' + path);
    // The closing slash keeps a sibling such as "/docs/ab" from passing as inside "/docs/a". The
    // root folder already ends with one.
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
    // No line can be longer than the text itself, so most short texts need no scan.
    if (text.size() <= veryLongLineLength) {
        return false;
    }
    qsizetype start = 0;
    // A text ending in "\n" brings `start` to its size once, for the empty last line; the next
    // step goes past the size and ends the loop.
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0) {
            end = text.size();
        }
        qsizetype length = end - start;
        // The length check keeps an empty line from looking at the unit before its own start,
        // which may not exist.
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

std::vector<api::FfiImageTarget> paragraphImages(const std::vector<api::FfiInlineRun>& runs) {
    std::vector<api::FfiImageTarget> images;
    bool afterImage = false;
    for (const api::FfiInlineRun& run : runs) {
        if (!run.image) {
            if (run.footnote ||
                !trimmed(QString::fromStdString(run.text), isWhiteSpaceOrNewline).isEmpty()) {
                return {};
            }
            // A blank run ends the current image, so the same image written twice with a space
            // between counts as two.
            afterImage = false;
            continue;
        }
        if (run.image->destination.empty()) {
            return {};
        }
        // A description in several styles is several runs of one image.
        if (!afterImage || images.back() != *run.image) {
            // Runs of an equal target that follow each other directly add one entry, and a
            // different target starts a new one.
            images.push_back(*run.image);
        }
        afterImage = true;
    }
    return images;
}

PreviewImageSource resolveImageSource(const api::FfiImageTarget& image,
                                      const std::optional<QUrl>& baseFolder) {
    if (!image.path) {
        return unavailable(imageReason::remote);
    }
    const QString path = QString::fromStdString(*image.path);
    if (image.fileUrl) {
        return PreviewImageSource::local(QUrl::fromLocalFile(QDir::cleanPath(path)));
    }
    return resolvePath(path, baseFolder);
}

std::optional<QString> percentEncodedPath(QStringView text) {
    // A lone surrogate has no UTF-8 form, and converting it would silently replace it with another
    // character.
    if (!text.isValidUtf16()) {
        return std::nullopt;
    }
    static constexpr char digits[] = "0123456789ABCDEF";
    QString encoded;
    for (char c : text.toUtf8()) {
        if (isPathAllowed(c)) {
            encoded += QLatin1Char(c);
        } else {
            // As a signed char, a byte above 0x7F would be negative and give a bad index into the
            // digits. "é" is the bytes C3 A9 and becomes "%C3%A9".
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
    // A footnote reference returns early, so the run's own text, flags and link play no part in
    // its piece.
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
        // A target that is invalid or has no scheme goes on to the relative form: "my notes.md"
        // becomes "quillet-rel:my%20notes.md". Encoding "#" and "?" too keeps the whole target in
        // the URL's path.
        if (url.isValid() && !url.scheme().isEmpty()) {
            piece.link = url;
        } else if (const std::optional<QString> encoded = percentEncodedPath(target)) {
            const QUrl relative(QString::fromUtf16(relativeLinkScheme) + u':' + *encoded,
                                QUrl::StrictMode);
            // If even this form is refused, the link stays invalid and charFormat() sets no
            // anchor, while the text is still drawn.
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
