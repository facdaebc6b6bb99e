// HTML export: a Markdown text as one standalone page, with a fixed head and
// style sheet and a body written by a small writer of its own.
//
// Raw HTML of the source is dropped. Images are never fetched: remote ones
// become a visible placeholder, local ones are referenced as written or, with
// inline assets, embedded as data URIs. Only image files with an image
// extension (on the path written and on the file it resolves to) and of at
// most kMaxInlineImageBytes are embedded; anything else becomes the "missing
// image" placeholder, so that a page the user shares cannot carry other local
// files. Link destinations with the javascript:,
// vbscript: or data: scheme are written as "#".
//
// The namespace is `exporter` because `export` is a keyword.
#pragma once

#include "document/document.h"
#include "error/io_error.h"
#include "markdown/parser.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::exporter::html {

// Local image files larger than this are not embedded.
inline constexpr std::uint64_t kMaxInlineImageBytes = 20 * 1024 * 1024;

struct ExportOptions {
    // Folder against which relative image paths are resolved.
    std::optional<std::filesystem::path> base_dir;
    // Embed local images as data URIs instead of referencing them.
    bool inline_assets = false;
};

// The state of one export: the output so far (export_html writes the body
// after the page head in the same string), the image whose description is
// being collected with the number of tags open inside it, and the kinds of
// the lists open around the current event.
struct HtmlWriter {
    struct PendingImage {
        std::string destination;
        std::string title;
    };
    std::string body;
    std::optional<PendingImage> pending_image;
    std::string description;
    std::size_t image_depth = 0;
    std::vector<bool> open_lists; // true for an ordered list
};

// Appends `text` with '"', '&', '<' and '>' escaped, and with U+FFFD for
// each control other than tab, line feed and carriage return and for each
// noncharacter (U+FDD0 to U+FDEF, U+FFFE, U+FFFF and the last two of every
// plane), which no HTML page may hold.
void escape_html(std::string& body, std::string_view text);

// True when a browser would run `destination` as a script or take it as
// inline data: the javascript:, vbscript: and data: schemes, in any case,
// with the leading controls and spaces and the embedded tabs and line breaks
// browsers ignore.
bool is_unsafe_link(std::string_view destination);

// Writes one parser event into the body; the start of an image only makes it
// pending (and empties the description).
void write_html_event(HtmlWriter& writer, const markdown::Event& event);

// Writes one image: a placeholder for a remote or missing one, else an <img>
// referencing or embedding it. Fails only when an image file to embed cannot
// be read.
std::expected<void, error::IoError> write_image(std::string& body, std::string_view destination,
                                                std::string_view title,
                                                std::string_view description,
                                                const ExportOptions& options);

// The embedded style sheet (begins with an empty line, ends with a line feed).
std::string_view style_sheet();

// The whole page for a Markdown text (ill-formed UTF-8 reads as U+FFFD).
std::expected<std::string, error::IoError> export_html(std::string_view markdown,
                                                       const ExportOptions& options);

// The page of an open document: its whole text, with the document's folder as
// the base for relative image paths (none when the path has no parent).
std::expected<std::string, error::IoError> export_document(const document::Document& document,
                                                           bool inline_assets);

} // namespace quillet::exporter::html
