// What the preview draws of a block, from what the core reports about it:
// the very-long-line test, the images of a paragraph of images, and the
// formatted pieces of a block's inline runs. The display text
// of each block kind comes from the core. Pure functions: no state, no core,
// no disk.
//
// Texts are QStrings, so lengths are UTF-16 units. Lines are those of
// displayLines().
#pragma once

#include "api/types.h"

#include <QColor>
#include <QFlags>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTextCharFormat>
#include <QUrl>
#include <optional>
#include <vector>

namespace quillet::app {

// A line longer than this many UTF-16 units is drawn as raw text.
inline constexpr qsizetype veryLongLineLength = 10000;

// The text split at every "\n", each line without one trailing "\r". A text
// without "\n" is one line; a text ending in "\n" ends with an empty line.
QStringList displayLines(QStringView text);
// Whether some line is longer than veryLongLineLength.
bool hasVeryLongLine(QStringView text);
// The text without its trailing "\n" and "\r" units.
QString trimmingTrailingNewlines(QStringView text);

// Where the image of a paragraph that is a single Markdown image comes from:
// a local file to draw, or the reason shown in its place.
class PreviewImageSource {
public:
    enum class Kind { local, unavailable };

    static PreviewImageSource local(QUrl url) { return {Kind::local, std::move(url), {}}; }
    static PreviewImageSource unavailable(QString reason) {
        return {Kind::unavailable, {}, std::move(reason)};
    }

    Kind kind() const { return m_kind; }
    bool isLocal() const { return m_kind == Kind::local; }
    // The standardised file URL of a local image; empty otherwise.
    const QUrl& url() const { return m_url; }
    // Why the image is not drawn; empty for a local image.
    const QString& reason() const { return m_reason; }

    bool operator==(const PreviewImageSource&) const = default;

private:
    PreviewImageSource(Kind kind, QUrl url, QString reason)
        : m_kind(kind), m_url(std::move(url)), m_reason(std::move(reason)) {}

    Kind m_kind;
    QUrl m_url;
    QString m_reason;
};

namespace imageReason {
inline constexpr char16_t remote[] = u"Remote image not loaded";
inline constexpr char16_t unreadable[] = u"Unreadable image path";
inline constexpr char16_t outside[] = u"Image is outside the document folder";
} // namespace imageReason

// The images of a paragraph that holds nothing but images (and blanks
// between them), in order, as the core's runs give them; none for any other
// paragraph, and for one with an image without a destination.
std::vector<api::FfiImageTarget> paragraphImages(const std::vector<api::FfiInlineRun>& runs);

// Where an image comes from. A path (relative, or absolute) must stay inside
// baseFolder (the folder of the document's file; none for an unsaved one);
// a "file:" URL's file is taken wherever it is; any other destination is
// remote and not loaded.
PreviewImageSource resolveImageSource(const api::FfiImageTarget& image,
                                      const std::optional<QUrl>& baseFolder);

// The text with every character outside the URL-path-allowed set
// (ASCII letters and digits, "-._~!$&'()*+,=:@/") percent-encoded as UTF-8;
// none for text that is not valid UTF-16.
std::optional<QString> percentEncodedPath(QStringView text);

// The scheme of the preview's links whose target had none ("quillet-rel:"
// followed by the percent-encoded target).
inline constexpr char16_t relativeLinkScheme[] = u"quillet-rel";

// Inline presentation intents, with the values of the platform they were
// named after.
enum class InlineIntent : unsigned {
    emphasized = 1,
    stronglyEmphasized = 2,
    code = 4,
    strikethrough = 32,
};
Q_DECLARE_FLAGS(InlineIntents, InlineIntent)

// The colour of a piece: the ink of the view drawing it, or a role that
// overrides that ink.
enum class InlineColour { ink, accent, secondary };

// The colours a view gives the roles.
struct InlinePalette {
    QColor accent;
    QColor secondary;
    // Behind inline code, so it stands apart from the text in both
    // appearances; none when invalid.
    QColor codeFill;
};

// One run's piece of a block's formatted text.
struct InlinePiece {
    QString text;
    InlineIntents intents;
    // The link to follow; invalid when the piece has none.
    QUrl link;
    InlineColour colour = InlineColour::ink;

    bool operator==(const InlinePiece&) const = default;

    // The format a QTextDocument draws the piece with: italic, bold,
    // monospaced and struck out by its intents, an anchor to its link, and
    // the palette's colour for its role (no foreground for the ink).
    QTextCharFormat charFormat(const InlinePalette& palette) const;
};

// One run's piece: a footnote reference as "[label]" in the accent colour and
// code style; otherwise the run's text with the intents of its flags, its
// link (a target without a scheme as a "quillet-rel:" URL), and the
// secondary colour for an inline image's text.
InlinePiece attributedText(const api::FfiInlineRun& run);
// Every run's piece, in order.
std::vector<InlinePiece> inlineRunsAttributedText(const std::vector<api::FfiInlineRun>& runs);

} // namespace quillet::app

Q_DECLARE_OPERATORS_FOR_FLAGS(quillet::app::InlineIntents)
