/*
 * Turns Markdown into a standalone page in a single pass over the parser's events. export_document
 * picks the base folder; export_html writes the fixed head and then passes events to
 * write_html_event, which appends to the one string held by HtmlWriter. Images take a detour:
 * their start event only stores destination and title, the loop in export_html gathers the
 * description up to the matching end, and flush_image hands the three to write_image. Text taken
 * from the document goes through escape_html before it is appended. A failed read of an image to
 * embed is returned as an error and ends the export.
 */
#include "export/html.h"

#include "io/files.h"
#include "markdown/destination.h"
#include "util/ascii.h"
#include "util/unicode.h"
#include "util/utf8.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quillet::exporter::html {

namespace {

using markdown::Event;
using markdown::EventKind;
using markdown::Tag;

// Begins with an empty line and ends with a line feed after its last "}".
constexpr std::string_view kStyleSheet = R"css(
:root {
  color-scheme: light dark;
  --ink: rgba(0, 0, 0, 0.88);
  --ink-muted: rgba(0, 0, 0, 0.56);
  --fill-code: rgba(0, 0, 0, 0.04);
  --fill-quote: rgba(0, 0, 0, 0.03);
  --rule: rgba(0, 0, 0, 0.12);
}
@media (prefers-color-scheme: dark) {
  :root {
    --ink: rgba(255, 255, 255, 0.88);
    --ink-muted: rgba(255, 255, 255, 0.56);
    --fill-code: rgba(255, 255, 255, 0.06);
    --fill-quote: rgba(255, 255, 255, 0.04);
    --rule: rgba(255, 255, 255, 0.14);
  }
}
html { font-size: 16px; }
body {
  margin: 0 auto;
  padding: 2.5rem 1.25rem 4rem;
  max-width: 65ch;
  color: var(--ink);
  font-family: ui-serif, "Iowan Old Style", "Palatino Linotype", Palatino, Georgia, serif;
  line-height: 1.55;
  background: transparent;
}
h1, h2, h3, h4, h5, h6 {
  font-family: system-ui, -apple-system, "Segoe UI", sans-serif;
  font-weight: 600;
  line-height: 1.25;
  margin: 1.6em 0 0.5em;
}
h1 { font-size: 1.75rem; }
h2 { font-size: 1.4rem; }
h3 { font-size: 1.2rem; }
p, ul, ol, blockquote, pre, table { margin: 0.85em 0; }
a { color: inherit; text-underline-offset: 0.15em; }
code, kbd, samp {
  font-family: ui-monospace, "SF Mono", Menlo, Consolas, monospace;
  font-size: 0.9em;
  background: var(--fill-code);
  padding: 0.1em 0.35em;
  border-radius: 3px;
}
pre {
  background: var(--fill-code);
  padding: 0.85em 1em;
  overflow-x: auto;
  border-radius: 4px;
}
pre code { background: transparent; padding: 0; font-size: 0.875em; }
blockquote {
  margin-left: 0;
  padding: 0.15em 0 0.15em 1em;
  border-left: 3px solid var(--rule);
  background: var(--fill-quote);
  color: var(--ink-muted);
}
table { border-collapse: collapse; width: 100%; font-size: 0.95em; }
th, td { border: 1px solid var(--rule); padding: 0.4em 0.65em; text-align: left; }
th { font-family: system-ui, -apple-system, "Segoe UI", sans-serif; font-weight: 600; }
img { max-width: 100%; height: auto; }
hr { border: 0; border-top: 1px solid var(--rule); margin: 2em 0; }
.quillet-remote-image {
  display: inline-block;
  padding: 0.35em 0.6em;
  background: var(--fill-code);
  color: var(--ink-muted);
  font-family: system-ui, -apple-system, "Segoe UI", sans-serif;
  font-size: 0.85em;
  border-radius: 3px;
}
)css";

// Stops inside an open style element, so the style sheet has to follow directly and kBodyOpen has
// to come after it to close that element. export_html keeps this order.
constexpr std::string_view kPageHead = "<!DOCTYPE html>\n"
                                       "<html lang=\"en\">\n"
                                       "<head>\n"
                                       "<meta charset=\"utf-8\" />\n"
                                       "<meta name=\"viewport\" content=\"width=device-width, "
                                       "initial-scale=1\" />\n"
                                       "<title>Quillet Export</title>\n"
                                       "<style>\n";
constexpr std::string_view kBodyOpen = "\n</style>\n</head>\n<body>\n";
constexpr std::string_view kPageEnd = "</body>\n</html>\n";

using util::ascii_lower;

void append_decimal(std::string& body, std::uint64_t value) {
    body += std::to_string(value);
}

// Standard Base64 with padding. The output is grown once to its final length and then filled
// through a raw pointer, so the size formula and the number of characters written must agree.
void append_base64(std::string& out, std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t at = out.size();
    // Each started group of three bytes gives four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.resize(at + (bytes.size() + 2) / 3 * 4);
    char* dst = out.data() + at;
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t v = std::uint32_t{src[i]} << 16 | std::uint32_t{src[i + 1]} << 8 | src[i + 2];
        *dst++ = kAlphabet[(v >> 18) & 63];
        *dst++ = kAlphabet[(v >> 12) & 63];
        *dst++ = kAlphabet[(v >> 6) & 63];
        *dst++ = kAlphabet[v & 63];
    }
    // One or two bytes may be left over. Their missing low bytes count as zero and the unused
    // places become '='. The single byte 0x4D has the six-bit values 19 and 16, so it becomes
    // "TQ==".
    std::size_t rest = bytes.size() - i;
    if (rest == 0) {
        return;
    }
    std::uint32_t v = std::uint32_t{src[i]} << 16;
    if (rest == 2) {
        v |= std::uint32_t{src[i + 1]} << 8;
    }
    *dst++ = kAlphabet[(v >> 18) & 63];
    *dst++ = kAlphabet[(v >> 12) & 63];
    *dst++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    *dst = '=';
}

// The MIME type of an image file by its extension; none for any other file.
std::optional<std::string_view> image_mime_type(const std::filesystem::path& path) {
    // extension() keeps the dot, so "photo.PNG" gives ".PNG", looked up as "png". A name that is
    // just ".png" has no extension by the library's rules and yields none.
    std::string ext = path.extension().string();
    if (ext.empty()) {
        return std::nullopt;
    }
    ext = util::ascii_lower(std::string_view(ext).substr(1));
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kTypes{{
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"svg", "image/svg+xml"},
        {"webp", "image/webp"},
        {"ico", "image/x-icon"},
    }};
    for (const auto& [name, type] : kTypes) {
        if (ext == name) {
            return type;
        }
    }
    return std::nullopt;
}

bool is_remote(std::string_view d) {
    std::string lower = util::ascii_lower(d.substr(0, 8));
    return lower.starts_with("http://") || lower.starts_with("https://") || lower.starts_with("//");
}

void write_missing(std::string& body, std::string_view label) {
    body += "<span class=\"quillet-remote-image\">missing image: ";
    escape_html(body, label);
    body += "</span>";
}

// Finishes an img element whose src attribute the caller has already written and closed. The
// description wins over the title; when both are empty, no alt attribute is written.
void write_alt(std::string& body, std::string_view title, std::string_view description) {
    std::string_view alt = !description.empty() ? description : title;
    if (!alt.empty()) {
        body += " alt=\"";
        escape_html(body, alt);
        body += '"';
    }
    body += " />";
}

// The bytes of the image file at the resolved `path`, or none when it is no
// longer a regular file or holds more than kMaxInlineImageBytes.
std::expected<std::optional<std::string>, error::IoError>
read_image_file(const std::filesystem::path& path) {
    auto fail = [&](int err) {
        return std::unexpected(error::IoError::from_errno(err, util::to_utf8_lossy(path.native())));
    };
    // Non-blocking so that a file swapped for a pipe cannot stall the export.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    // O_NOFOLLOW expects a path already resolved by canonical(): if its last component has become
    // a symbolic link since then, the open fails and is reported as an I/O error.
    if (fd < 0) {
        return fail(errno);
    }
    // Closes the descriptor on every return below. The failing returns read errno while building
    // their result, before this destructor runs, so close() cannot replace the error being
    // reported.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Asks about the open descriptor, not the path, so that type and size belong to the very file
    // that is read even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
        return fail(errno);
    }
    // A file of exactly 20 * 1024 * 1024 = 20971520 bytes still passes. Testing the size first
    // avoids reading a larger file only to discard it.
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxInlineImageBytes) {
        return std::optional<std::string>{};
    }
    // Reads until the end, and one byte past the limit at most (the file may grow).
    auto bytes = io::read_all(fd, static_cast<std::size_t>(st.st_size), kMaxInlineImageBytes);
    if (!bytes) {
        return fail(bytes.error());
    }
    // A file that grew after fstat shows up here: the one extra byte tells it apart from a file of
    // exactly the limit.
    if (bytes->size() > kMaxInlineImageBytes) {
        return std::optional<std::string>{};
    }
    return std::optional<std::string>{std::move(*bytes)};
}

// Writes the opening markup of a tag; write_end has to close the same elements in reverse order.
// Two tags do more than append: a list records its kind for its end event, and an image is only
// stored.
void write_start(HtmlWriter& w, const Event& e) {
    std::string& b = w.body;
    switch (e.tag) {
    case Tag::Paragraph:
        b += "<p>";
        break;
    case Tag::Heading:
        b += "<h";
        append_decimal(b, e.level);
        b += '>';
        break;
    case Tag::BlockQuote:
        b += "<blockquote>";
        break;
    case Tag::CodeBlock: {
        // An indented code block has no info string, so it takes the path without a language
        // class.
        std::string_view info =
            e.code_block_kind == markdown::CodeBlockKind::Fenced ? e.text : std::string_view{};
        // The first word of the info string.
        std::size_t i = 0;
        // For the info string " rust ignore" the first loop stops at i = 1 and the second at j =
        // 5, giving "language-rust". Decoding whole code points lets both loops recognise white
        // space that takes several bytes.
        while (i < info.size()) {
            auto [c, len] = util::decode_at(info, i);
            if (!util::is_white_space(c)) {
                break;
            }
            i += len;
        }
        std::size_t j = i;
        while (j < info.size()) {
            auto [c, len] = util::decode_at(info, j);
            if (util::is_white_space(c)) {
                break;
            }
            j += len;
        }
        // An info string that is empty or all white space leaves j equal to i, and no class is
        // written.
        if (j > i) {
            b += "<pre><code class=\"language-";
            escape_html(b, info.substr(i, j - i));
            b += "\">";
        } else {
            b += "<pre><code>";
        }
        break;
    }
    case Tag::List:
        // write_end takes the kind from this stack, so each list start must push exactly one
        // entry, unordered lists included.
        w.open_lists.push_back(e.ordered);
        if (!e.ordered) {
            b += "<ul>";
        } else if (e.list_start == 1) {
            // One is HTML's default start, so the attribute is left out; any other number, zero
            // included, is written.
            b += "<ol>";
        } else {
            b += "<ol start=\"";
            append_decimal(b, e.list_start);
            b += "\">";
        }
        break;
    case Tag::Item:
        b += "<li>";
        break;
    case Tag::Table:
        b += "<table>";
        break;
    // This one event opens both the head section and its row, and write_end closes both.
    case Tag::TableHead:
        b += "<thead><tr>";
        break;
    case Tag::TableRow:
        b += "<tr>";
        break;
    case Tag::TableCell:
        b += "<td>";
        break;
    case Tag::FootnoteDefinition:
        b += "<aside class=\"footnote\" id=\"fn-";
        escape_html(b, e.text);
        b += "\">";
        break;
    case Tag::Emphasis:
        b += "<em>";
        break;
    case Tag::Strong:
        b += "<strong>";
        break;
    case Tag::Strikethrough:
        b += "<del>";
        break;
    case Tag::Link:
        b += "<a href=\"";
        // The link text stays on the page; only its destination is replaced.
        if (is_unsafe_link(e.text)) {
            b += '#';
        } else {
            escape_html(b, e.text);
        }
        b += '"';
        if (!e.title.empty()) {
            b += " title=\"";
            escape_html(b, e.title);
            b += '"';
        }
        b += '>';
        break;
    case Tag::Image:
        // Nothing can be written yet, since the alternative text arrives in later events.
        // Destination and title are copied into the writer, so they do not depend on this event
        // once the parser moves on.
        w.pending_image = HtmlWriter::PendingImage{std::string(e.text), std::string(e.title)};
        w.description.clear();
        break;
    case Tag::HtmlBlock:
    case Tag::MetadataBlock:
        break;
    }
}

void write_end(HtmlWriter& w, const Event& e) {
    std::string& b = w.body;
    switch (e.tag) {
    case Tag::Paragraph:
        b += "</p>\n";
        break;
    case Tag::Heading:
        b += "</h";
        append_decimal(b, e.level);
        b += ">\n";
        break;
    case Tag::BlockQuote:
        b += "</blockquote>\n";
        break;
    case Tag::CodeBlock:
        b += "</code></pre>\n";
        break;
    case Tag::List: {
        // The innermost list is at the back. With a bullet list inside a numbered one the stack is
        // {true, false}: the first end closes "ul", the second "ol". An end with no entry left
        // falls back to "ul" rather than reading an empty vector.
        bool ordered = !w.open_lists.empty() && w.open_lists.back();
        if (!w.open_lists.empty()) {
            w.open_lists.pop_back();
        }
        b += ordered ? "</ol>\n" : "</ul>\n";
        break;
    }
    case Tag::Item:
        b += "</li>\n";
        break;
    case Tag::Table:
        b += "</table>\n";
        break;
    case Tag::TableHead:
        b += "</tr></thead>\n";
        break;
    case Tag::TableRow:
        b += "</tr>\n";
        break;
    case Tag::TableCell:
        b += "</td>";
        break;
    case Tag::FootnoteDefinition:
        b += "</aside>\n";
        break;
    case Tag::Emphasis:
        b += "</em>";
        break;
    case Tag::Strong:
        b += "</strong>";
        break;
    case Tag::Strikethrough:
        b += "</del>";
        break;
    case Tag::Link:
        b += "</a>";
        break;
    // Nothing to close: export_html takes an image's end itself and lets flush_image write the
    // whole element.
    case Tag::Image:
    case Tag::HtmlBlock:
    case Tag::MetadataBlock:
        break;
    }
}

// Bytes that escape_html looks at: the four it escapes, controls, and the
// lead bytes of C1 controls (C2) and of noncharacters (EF, F0 to F4).
constexpr std::array<bool, 256> kNeedsLook = [] {
    std::array<bool, 256> table{};
    for (unsigned c = 0; c < 0x20; ++c) {
        table[c] = c != '\t' && c != '\n' && c != '\r';
    }
    // NUL is already marked by the loop above; it could not be listed here, because a view built
    // from a literal ends at the first NUL.
    for (unsigned char c : std::string_view("\"&<>\x7F\xC2\xEF\xF0\xF1\xF2\xF3\xF4")) {
        table[c] = true;
    }
    return table;
}();

// The length of the code point at i when HTML forbids it in a page (a
// control other than white space, or a noncharacter), else 0.
std::size_t forbidden_length(std::string_view text, std::size_t i) {
    // Reading past the end gives 0, which matches none of the byte ranges below, so a sequence cut
    // off at the end of the text is never taken for a forbidden one.
    auto at = [&](std::size_t k) {
        return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
    };
    // Callers must pass only a byte that kNeedsLook marks and that is not one of the four escaped
    // characters. An ordinary letter would be reported as forbidden by the first test.
    unsigned c = at(0);
    if (c < 0x80) {
        return 1; // the table lets only forbidden controls through
    }
    if (c == 0xC2) {
        // C2 85 is the control U+0085 and gives 2, while C2 A0, the no-break space, gives 0 and is
        // kept.
        return at(1) >= 0x80 && at(1) <= 0x9F ? 2 : 0; // U+0080 to U+009F
    }
    if (c == 0xEF) {
        bool fdd0 = at(1) == 0xB7 && at(2) >= 0x90 && at(2) <= 0xAF;   // U+FDD0 to U+FDEF
        bool fffe = at(1) == 0xBF && (at(2) == 0xBE || at(2) == 0xBF); // U+FFFE, U+FFFF
        return fdd0 || fffe ? 3 : 0;
    }
    // U+1FFFE, U+1FFFF, ... U+10FFFF: the last two of every plane.
    bool plane_end = (at(1) & 0x0F) == 0x0F && at(2) == 0xBF && (at(3) == 0xBE || at(3) == 0xBF);
    // U+1FFFE is F0 9F BF BE and matches with length 4. U+1F600 is F0 9F 98 80: its third byte is
    // not BF, so it stays.
    return plane_end ? 4 : 0;
}

// Writes the pending image, if there is one, and leaves the writer ready for the next. It runs at
// each image's end and once more after the last event, so having nothing pending is a normal case.
std::expected<void, error::IoError> flush_image(HtmlWriter& w, const ExportOptions& options) {
    if (!w.pending_image) {
        return {};
    }
    // The image is moved into a local before the reset, because write_image gets views into its
    // strings. The description is likewise cleared only after that call.
    HtmlWriter::PendingImage image = std::move(*w.pending_image);
    w.pending_image.reset();
    auto written = write_image(w.body, image.destination, image.title, w.description, options);
    w.description.clear();
    return written;
}

} // namespace

std::string_view style_sheet() {
    return kStyleSheet;
}

// Copies unchanged text in whole runs: `from` is the start of the run not yet appended. For "a<b"
// it appends "a" and the entity, sets `from` to 2, and the last append adds "b".
void escape_html(std::string& body, std::string_view text) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // One look-up skips every byte that needs no care.
        if (!kNeedsLook[static_cast<unsigned char>(c)]) {
            continue;
        }
        if (c != '"' && c != '&' && c != '<' && c != '>') {
            // A page holding a control or a noncharacter is no valid HTML.
            std::size_t length = forbidden_length(text, i);
            // Zero means a permitted character that merely shares its lead byte with forbidden
            // ones, such as U+00A9 (C2 A9). `from` stays put, so the character goes out with its
            // run.
            if (length > 0) {
                body.append(text, from, i - from);
                body += "\xEF\xBF\xBD";
                // The loop adds one more itself. For a three-byte U+FFFE at i = 4, i becomes 6 and
                // `from` 7, so scanning resumes right behind the sequence.
                i += length - 1;
                from = i + 1;
            }
            continue;
        }
        body.append(text, from, i - from);
        switch (c) {
        case '"':
            body += "&quot;";
            break;
        case '&':
            body += "&amp;";
            break;
        case '<':
            body += "&lt;";
            break;
        default:
            body += "&gt;";
            break;
        }
        from = i + 1;
    }
    // Appends what follows the last replacement, or the whole text when nothing was replaced.
    body.append(text, from, text.size() - from);
}

// Collects the scheme in lower case up to the first colon and compares it. "JAVA\tSCRIPT:x"
// collects "javascript" and is refused; "notes/data:1" stops at the slash, which no scheme may
// contain, and is accepted.
bool is_unsafe_link(std::string_view destination) {
    std::size_t i = 0;
    // Browsers drop leading C0 controls and spaces, and tabs and line breaks anywhere.
    while (i < destination.size() && static_cast<unsigned char>(destination[i]) <= 0x20) {
        ++i;
    }
    std::string scheme;
    for (; i < destination.size(); ++i) {
        char c = destination[i];
        if (c == '\t' || c == '\n' || c == '\r') {
            continue;
        }
        if (c == ':') {
            return scheme == "javascript" || scheme == "vbscript" || scheme == "data";
        }
        bool scheme_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        // The longest refused scheme has ten letters, so once 16 are collected no match is
        // possible and the scan can stop.
        if (!scheme_char || scheme.size() >= 16) {
            return false;
        }
        scheme += ascii_lower(c);
    }
    // Without a colon there is no scheme: the destination is relative, a fragment or empty.
    return false;
}

// Handles events outside images; while an image is pending, export_html keeps its events away from
// here, so none of their markup is written.
void write_html_event(HtmlWriter& writer, const Event& event) {
    std::string& b = writer.body;
    switch (event.kind) {
    case EventKind::Start:
        write_start(writer, event);
        break;
    case EventKind::End:
        write_end(writer, event);
        break;
    case EventKind::Text:
        escape_html(b, event.text);
        break;
    case EventKind::Code:
        b += "<code>";
        escape_html(b, event.text);
        b += "</code>";
        break;
    case EventKind::Html:
    case EventKind::InlineHtml:
        break;
    case EventKind::SoftBreak:
        b += '\n';
        break;
    case EventKind::HardBreak:
        b += "<br />\n";
        break;
    case EventKind::Rule:
        b += "<hr />\n";
        break;
    case EventKind::TaskListMarker:
        b += event.checked ? "<input type=\"checkbox\" disabled checked /> "
                           : "<input type=\"checkbox\" disabled /> ";
        break;
    case EventKind::FootnoteReference:
        b += "<sup class=\"footnote-ref\">";
        escape_html(b, event.text);
        b += "</sup>";
        break;
    }
}

// Decides in a fixed order: remote placeholder, missing placeholder, reference, then embedding.
// Each step returns once it has written its result, so exactly one element is appended per
// successful call; on an error nothing has been appended.
std::expected<void, error::IoError> write_image(std::string& body, std::string_view destination,
                                                std::string_view title,
                                                std::string_view description,
                                                const ExportOptions& options) {
    // Text for the placeholders only. An img element gets its alternative text from write_alt,
    // which does not fall back to the destination.
    std::string_view label = !description.empty() ? description
                             : !title.empty()     ? title
                                                  : destination;
    std::string_view d = util::trim(destination);
    // Must come before the file look-up, so that a URL is never tried as a path.
    if (is_remote(d)) {
        body += "<span class=\"quillet-remote-image\" role=\"img\">";
        if (label.empty()) {
            body += "remote image omitted";
        } else {
            body += "remote image omitted (";
            escape_html(body, label);
            body += ')';
        }
        body += "</span>";
        return {};
    }

    // The file the destination names: as written, else with its "%XX"
    // escapes decoded (the editor writes "Photo 1.png" as "Photo%201.png").
    const auto resolve = [&](std::string_view text) -> std::optional<std::filesystem::path> {
        std::filesystem::path path(text);
        // Without a base folder a relative path names nothing; it is not looked up in the
        // process's working directory.
        if (path.is_relative()) {
            if (!options.base_dir) {
                return std::nullopt;
            }
            path = *options.base_dir / path;
        }
        std::error_code ec;
        // The error_code overload turns a failed look-up, such as a folder that may not be read,
        // into "not found" instead of an exception.
        if (!std::filesystem::is_regular_file(path, ec) || ec) {
            return std::nullopt;
        }
        return path;
    };
    std::optional<std::filesystem::path> found = resolve(d);
    // The spelling as written goes first, so a file whose name really contains "%20" is found
    // before one with a space. Without a '%' no second look-up is made.
    if (!found && d.find('%') != std::string_view::npos) {
        found = resolve(markdown::read_destination(d));
    }
    if (!found) {
        write_missing(body, label);
        return {};
    }
    const std::filesystem::path& path = *found;
    std::error_code ec;

    // A reference keeps the trimmed destination, not the resolved path, so a relative image stays
    // relative to the page and the base folder is not written into it.
    if (!options.inline_assets) {
        body += "<img src=\"";
        escape_html(body, d);
        body += '"';
        write_alt(body, title, description);
        return {};
    }

    // The file read must itself be an image file: a link named like an image
    // may point anywhere.
    std::optional<std::string_view> mime = image_mime_type(path);
    std::filesystem::path target = std::filesystem::canonical(path, ec);
    // With photo.png linking to notes.txt, the first name has an image type but the resolved one
    // has none, so the placeholder is written. `ec` is tested before `target`, which is empty when
    // canonical() fails.
    if (!mime || ec || !image_mime_type(target)) {
        write_missing(body, label);
        return {};
    }
    auto bytes = read_image_file(target);
    // Two layers to tell apart: an outer error ends the export, while an empty inner value means
    // the file is not regular or too large and only gives a placeholder.
    if (!bytes) {
        return std::unexpected(std::move(bytes.error()));
    }
    if (!*bytes) {
        write_missing(body, label);
        return {};
    }
    body += "<img src=\"data:";
    body += *mime;
    body += ";base64,";
    append_base64(body, **bytes);
    body += '"';
    write_alt(body, title, description);
    return {};
}

std::expected<std::string, error::IoError> export_html(std::string_view markdown,
                                                       const ExportOptions& options) {
    // Holds the repaired text. `markdown` is pointed at it and the parser reads from that view, so
    // it has to live until the loop is done.
    std::string owned;
    if (!util::is_valid_utf8(markdown)) {
        owned = util::to_utf8_lossy(markdown);
        markdown = owned;
    }

    // The body is written straight after the head, into the page itself.
    HtmlWriter writer;
    // An estimate that saves reallocations, not a limit: a text of 10000 bytes reserves 15000 for
    // the body. Embedded images can exceed it, and the string then grows as usual.
    writer.body.reserve(kPageHead.size() + kStyleSheet.size() + kBodyOpen.size() + markdown.size() +
                        markdown.size() / 2 + kPageEnd.size());
    writer.body += kPageHead;
    writer.body += kStyleSheet;
    writer.body += kBodyOpen;
    markdown::Parser parser(markdown, {.tables = true,
                                       .task_lists = true,
                                       .strikethrough = true,
                                       .footnotes = true,
                                       .metadata_blocks = false,
                                       .wiki_links = false});
    while (const Event* e = parser.next()) {
        // An image's start still passes through here and makes it pending, so the collecting below
        // begins with the next event.
        if (!writer.pending_image) {
            write_html_event(writer, *e);
            continue;
        }
        // Everything up to the image's end is its description: its plain
        // text is the alternative text, and none of its markup (emphasis,
        // links, nested images) reaches the page.
        if (e->kind == EventKind::Text || e->kind == EventKind::Code) {
            // Collected unescaped; the escaping happens once, when write_image puts it on the
            // page.
            writer.description += e->text;
            continue;
        }
        if (e->kind == EventKind::SoftBreak || e->kind == EventKind::HardBreak) {
            writer.description += ' ';
            continue;
        }
        // Counts tags opened inside the image, so that their ends are not mistaken for its own. In
        // "![a *b* c](x.png)" the emphasis raises the depth to 1 and its end lowers it to 0; the
        // next end, met at depth 0, is the image's.
        if (e->kind == EventKind::Start) {
            ++writer.image_depth;
            continue;
        }
        if (e->kind != EventKind::End) {
            continue;
        }
        if (writer.image_depth > 0) {
            --writer.image_depth;
            continue;
        }
        auto flushed = flush_image(writer, options);
        if (!flushed) {
            return std::unexpected(std::move(flushed.error()));
        }
    }
    // Covers an image still pending when the events run out; otherwise this does nothing.
    if (auto flushed = flush_image(writer, options); !flushed) {
        return std::unexpected(std::move(flushed.error()));
    }

    writer.body += kPageEnd;
    // The explicit move is needed: `body` is a member, not a local variable, so a plain return
    // would copy the whole page.
    return std::move(writer.body);
}

std::expected<std::string, error::IoError> export_document(const document::Document& document,
                                                           bool inline_assets) {
    ExportOptions options;
    std::filesystem::path parent = document.path().parent_path();
    // A bare file name such as "notes.md" has an empty parent. The base then stays unset, and
    // relative images are written as missing.
    if (!parent.empty()) {
        options.base_dir = std::move(parent);
    }
    options.inline_assets = inline_assets;
    return export_html(document.text(), options);
}

} // namespace quillet::exporter::html
