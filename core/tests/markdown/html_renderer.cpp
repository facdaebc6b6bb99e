/*
 * Turns the parser's events into HTML text that tests can compare byte for byte. render_html pulls
 * events one by one until the parser returns null, and the renderer appends to a single string as
 * each arrives. Start and end events must be properly nested, because lists, tables and images
 * keep state between the two. While an image is open, events take another path that writes only
 * its alternative text.
 */
#include "markdown/html_renderer.h"

#include <vector>

namespace quillet::markdown::testing {
namespace {

// Quotes are escaped as well, because the same function writes attribute values.
void escape(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out.push_back(c);
        }
    }
}

// Percent-encodes bytes outside the accepted set: a space, 0x20, becomes "%20" from its high and
// low four bits. A quote is encoded too, so it cannot end the attribute.
void escape_href(std::string& out, std::string_view url) {
    // "%" is in the set, so an escape already in the URL, such as "%20", is not encoded a second
    // time.
    static constexpr std::string_view safe = "-_.+!*'(),%#@?=;:/$~";
    static constexpr char hex[] = "0123456789ABCDEF";
    for (char c : url) {
        // Where char is signed, bytes from 0x80 up are negative and would give a wrong index into
        // `hex`; as unsigned, 0xC3 gives "%C3".
        auto u = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            safe.find(c) != std::string_view::npos) {
            out.push_back(c);
        } else if (c == '&') {
            out += "&amp;";
        } else {
            out.push_back('%');
            out.push_back(hex[u >> 4]);
            out.push_back(hex[u & 15]);
        }
    }
}

class Renderer {
public:
    std::string out;

    // Starts a new line unless the output is empty or already at one, so neighbouring blocks do
    // not leave blank lines between them.
    void cr() {
        if (!out.empty() && out.back() != '\n') {
            out.push_back('\n');
        }
    }

    void event(const Event& ev) {
        // Checked before anything else: everything up to the image's own end event belongs inside
        // the open alt attribute, where tags must not appear.
        if (image_depth_ > 0) {
            alt_text(ev);
            return;
        }
        switch (ev.kind) {
        case EventKind::Start:
            start(ev);
            break;
        case EventKind::End:
            end(ev);
            break;
        case EventKind::Text:
            escape(out, ev.text);
            break;
        case EventKind::Code:
            out += "<code>";
            escape(out, ev.text);
            out += "</code>";
            break;
        case EventKind::Html:
        case EventKind::InlineHtml:
            // Raw HTML is passed through unescaped, as Markdown requires.
            out += ev.text;
            break;
        case EventKind::SoftBreak:
            out += "\n";
            break;
        case EventKind::HardBreak:
            out += "<br />\n";
            break;
        case EventKind::Rule:
            cr();
            out += "<hr />\n";
            break;
        case EventKind::TaskListMarker:
            out += ev.checked ? "<input checked=\"\" disabled=\"\" type=\"checkbox\" /> "
                              : "<input disabled=\"\" type=\"checkbox\" /> ";
            break;
        case EventKind::FootnoteReference:
            out += "<sup class=\"footnote-ref\">";
            escape(out, ev.text);
            out += "</sup>";
            break;
        }
    }

private:
    // Keeps text, code and line breaks and drops other markup, so emphasis inside an image leaves
    // only its words.
    void alt_text(const Event& ev) {
        switch (ev.kind) {
        case EventKind::Start:
            if (ev.tag == Tag::Image) {
                ++image_depth_;
            }
            break;
        case EventKind::End:
            // The depth goes down only for image ends, since the tag is tested first. An inner
            // image adds its text to the outer one, and only the outermost end closes the
            // attribute and the element.
            if (ev.tag == Tag::Image && --image_depth_ == 0) {
                out += "\"";
                if (!title_.empty()) {
                    out += " title=\"";
                    escape(out, title_);
                    out += "\"";
                }
                out += " />";
            }
            break;
        case EventKind::Text:
        case EventKind::Code:
            escape(out, ev.text);
            break;
        case EventKind::SoftBreak:
        case EventKind::HardBreak:
            out += "\n";
            break;
        default:
            break;
        }
    }

    void start(const Event& ev) {
        switch (ev.tag) {
        case Tag::Paragraph:
            cr();
            out += "<p>";
            break;
        case Tag::Heading:
            cr();
            out += "<h" + std::to_string(ev.level) + ">";
            break;
        case Tag::BlockQuote:
            cr();
            out += "<blockquote>\n";
            break;
        case Tag::CodeBlock: {
            cr();
            out += "<pre><code";
            std::string_view info = ev.text;
            // Only the first word of the info string names the language: "ruby startline=3" gives
            // "language-ruby". With no white space the whole string is used, and an empty one adds
            // no class.
            std::size_t space = info.find_first_of(" \t\n");
            std::string_view word = info.substr(0, space);
            if (!word.empty()) {
                out += " class=\"language-";
                escape(out, word);
                out += "\"";
            }
            out += ">";
            break;
        }
        case Tag::HtmlBlock:
            cr();
            break;
        case Tag::List:
            cr();
            if (!ev.ordered) {
                out += "<ul>\n";
            } else if (ev.list_start == 1) {
                out += "<ol>\n";
            } else {
                // The start attribute is written only for numbers other than 1.
                out += "<ol start=\"" + std::to_string(ev.list_start) + "\">\n";
            }
            // Pushed here and popped at the list's end, so nested lists each get the closing tag
            // of their own kind.
            lists_.push_back(ev.ordered);
            break;
        case Tag::Item:
            // No line break follows "<li>", so tight text stays on its line; a block inside the
            // item calls cr() and moves to the next.
            cr();
            out += "<li>";
            break;
        case Tag::Table:
            cr();
            out += "<table>\n";
            // Kept for the whole table, since cells look up their alignment by column number.
            alignments_.assign(ev.alignments.begin(), ev.alignments.end());
            break;
        case Tag::TableHead:
            out += "<thead>\n<tr>\n";
            in_head_ = true;
            column_ = 0;
            break;
        case Tag::TableRow:
            // The body opens with the first row after the head, so a table with only a header gets
            // no tbody element.
            if (!body_open_) {
                out += "<tbody>\n";
                body_open_ = true;
            }
            out += "<tr>\n";
            column_ = 0;
            break;
        case Tag::TableCell: {
            out += in_head_ ? "<th" : "<td";
            // A cell beyond the listed columns gets no align attribute.
            Alignment a = column_ < alignments_.size() ? alignments_[column_] : Alignment::None;
            if (a == Alignment::Left) {
                out += " align=\"left\"";
            } else if (a == Alignment::Center) {
                out += " align=\"center\"";
            } else if (a == Alignment::Right) {
                out += " align=\"right\"";
            }
            out += ">";
            break;
        }
        case Tag::FootnoteDefinition:
            cr();
            out += "<div class=\"footnote\" id=\"";
            escape(out, ev.text);
            out += "\">\n";
            break;
        case Tag::MetadataBlock:
            cr();
            out += "<metadata>";
            break;
        case Tag::Emphasis:
            out += "<em>";
            break;
        case Tag::Strong:
            out += "<strong>";
            break;
        case Tag::Strikethrough:
            out += "<del>";
            break;
        case Tag::Link:
            out += "<a href=\"";
            escape_href(out, ev.text);
            out += "\"";
            if (!ev.title.empty()) {
                out += " title=\"";
                escape(out, ev.title);
                out += "\"";
            }
            out += ">";
            break;
        case Tag::Image:
            out += "<img src=\"";
            escape_href(out, ev.text);
            out += "\" alt=\"";
            // Copied because the title is written after the alternative text, when later events
            // have already been handled.
            title_ = std::string(ev.title);
            // Set to 1, not increased: an image inside another goes to alt_text and does not reach
            // this point.
            image_depth_ = 1;
            break;
        }
    }

    void end(const Event& ev) {
        switch (ev.tag) {
        case Tag::Paragraph:
            out += "</p>\n";
            break;
        case Tag::Heading:
            out += "</h" + std::to_string(ev.level) + ">\n";
            break;
        case Tag::BlockQuote:
            cr();
            out += "</blockquote>\n";
            break;
        case Tag::CodeBlock:
            out += "</code></pre>\n";
            break;
        case Tag::HtmlBlock:
            cr();
            break;
        case Tag::List:
            cr();
            // Relies on a matching list start; back() on an empty stack is undefined.
            out += lists_.back() ? "</ol>\n" : "</ul>\n";
            lists_.pop_back();
            break;
        case Tag::Item:
            out += "</li>\n";
            break;
        case Tag::Table:
            // Closes the body only if a row opened it; the flag is then cleared for the next
            // table.
            if (body_open_) {
                out += "</tbody>\n";
            }
            body_open_ = false;
            out += "</table>\n";
            break;
        case Tag::TableHead:
            out += "</tr>\n</thead>\n";
            in_head_ = false;
            break;
        case Tag::TableRow:
            out += "</tr>\n";
            break;
        case Tag::TableCell:
            out += in_head_ ? "</th>\n" : "</td>\n";
            // Advances once the cell is closed, so the next start event reads the next column's
            // alignment.
            ++column_;
            break;
        case Tag::FootnoteDefinition:
            cr();
            out += "</div>\n";
            break;
        case Tag::MetadataBlock:
            out += "</metadata>\n";
            break;
        case Tag::Emphasis:
            out += "</em>";
            break;
        case Tag::Strong:
            out += "</strong>";
            break;
        case Tag::Strikethrough:
            out += "</del>";
            break;
        case Tag::Link:
            out += "</a>";
            break;
        // An image's end is handled in alt_text, because the depth is still above zero when it
        // arrives.
        case Tag::Image:
            break;
        }
    }

    // Number of images open at this point; zero means normal output.
    int image_depth_ = 0;
    std::string title_;
    // One entry per open list, the innermost last, true if it is ordered.
    std::vector<bool> lists_;
    std::vector<Alignment> alignments_;
    std::size_t column_ = 0;
    bool in_head_ = false;
    bool body_open_ = false;
};

} // namespace

std::string render_html(std::string_view markdown, const Options& options) {
    Parser parser(markdown, options);
    Renderer renderer;
    // Each event is used up before the next one is requested, so the pointer is not held across
    // calls.
    while (const Event* ev = parser.next()) {
        renderer.event(*ev);
    }
    return renderer.out;
}

} // namespace quillet::markdown::testing
