// Source ranges of every construct and the payloads consumers read.
#include "markdown/html_renderer.h"
#include "markdown/parser.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace quillet::markdown;

// The default for events_of, so one parse can hold tables, tasks, footnotes, metadata and wiki
// links together. It leaves blocks_only untouched; BlocksOnlyKeepsTheBlockEvents sets that on its
// own copy.
Options every_extension() {
    Options o;
    o.tables = true;
    o.task_lists = true;
    o.strikethrough = true;
    o.footnotes = true;
    o.metadata_blocks = true;
    o.wiki_links = true;
    return o;
}

// Events copied out of a pulled stream; the parser stays alive with them
// because their strings and spans point into it.
struct Parsed {
    // Must live as long as anyone reads the text, title or alignments of the copied events. Their
    // kinds, tags and offsets are plain values and don't depend on it.
    Parser parser;
    std::vector<Event> events;
};

// Drains the parser through next() until it returns null, so tests can index and search a finished
// list. The caller keeps the source text alive too: the parser works on a view, and event text may
// point straight into those bytes.
Parsed events_of(std::string_view text, const Options& options = every_extension()) {
    Parsed parsed{Parser(text, options), {}};
    while (const Event* ev = parsed.parser.next()) {
        parsed.events.push_back(*ev);
    }
    // The return may move the parser after its events were copied, so the copies stay readable
    // only because a moved parser keeps its strings in place.
    return parsed;
}

// The nth event of a kind (and tag, for Start).
const Event* find(const Parsed& parsed, EventKind kind, Tag tag = Tag::Paragraph, int nth = 0) {
    for (const Event& ev : parsed.events) {
        // Only Start and End are compared by tag. For leaf events such as Text or Rule the tag
        // argument is ignored, which is why callers can leave it at the default.
        bool tagged = kind == EventKind::Start || kind == EventKind::End;
        // The order of the tests matters: nth is decremented only once kind and tag have matched,
        // so other events don't use it up. With nth 1, the first match sees 1 and lowers it to 0,
        // and the second match is returned.
        if (ev.kind == kind && (!tagged || ev.tag == tag) && nth-- == 0) {
            return &ev;
        }
    }
    return nullptr;
}

// One source text and one event in it, picked by the same kind, tag and nth that find takes. Rows
// for leaf kinds carry Tag::Paragraph merely to fill the field.
struct RangeCase {
    const char* text;
    EventKind kind;
    Tag tag;
    // Counts from zero among matching events in stream order. For "a &amp; b" the text before the
    // entity is number 0, so the entity itself is number 1.
    int nth;
    const char* covered; // the source bytes the range must cover
};

TEST(MarkdownRanges, EveryConstruct) {
    // Expected ranges are written as the source bytes they cover, not as offsets, so a row can be
    // read without counting. Blank lines after a block stay outside it: an indented block followed
    // by two empty lines covers just "code\n", and its range also starts after the indent. In "a
    // ***b*** c" the strong run is the inner one, so it covers "**b**" while the emphasis covers
    // all six asterisks.
    const std::vector<RangeCase> cases = {
        // Leaf blocks end after their last line break.
        {"# Head #\nnext", EventKind::Start, Tag::Heading, 0, "# Head #\n"},
        {"Title\n===\nnext", EventKind::Start, Tag::Heading, 0, "Title\n===\n"},
        {"  para\nline two\n\nx", EventKind::Start, Tag::Paragraph, 0, "para\nline two\n"},
        {"last line", EventKind::Start, Tag::Paragraph, 0, "last line"},
        {"```js\ncode\n```\nafter", EventKind::Start, Tag::CodeBlock, 0, "```js\ncode\n```\n"},
        {"text\n\n```\ncode", EventKind::Start, Tag::CodeBlock, 0, "```\ncode"},
        {"    code\n\n\nx", EventKind::Start, Tag::CodeBlock, 0, "code\n"},
        {"<div>\nx\n</div>\n\nnext", EventKind::Start, Tag::HtmlBlock, 0, "<div>\nx\n</div>\n"},
        {"<!-- c -->\nx", EventKind::Start, Tag::HtmlBlock, 0, "<!-- c -->\n"},
        {"***\nx", EventKind::Rule, Tag::Paragraph, 0, "***\n"},
        {"---\na: 1\n---\nz", EventKind::Start, Tag::MetadataBlock, 0, "---\na: 1\n---\n"},
        {"| a |\n|---|\n| 1 |\n\n", EventKind::Start, Tag::Table, 0, "| a |\n|---|\n| 1 |\n"},
        {"| a |\n|---|\n| 1 |\n", EventKind::Start, Tag::TableHead, 0, "| a |\n|---|\n"},
        {"| a |\n|---|\n| 1 |\n", EventKind::Start, Tag::TableRow, 0, "| 1 |\n"},
        {"|  a  | b |\n|---|---|\n", EventKind::Start, Tag::TableCell, 0, "a"},
        // Containers.
        {"> q\n> r\n\nx", EventKind::Start, Tag::BlockQuote, 0, "> q\n> r\n"},
        {"- a\n- b\n\n\nx", EventKind::Start, Tag::Item, 0, "- a\n"},
        {"- a\n- b\n\n\nx", EventKind::Start, Tag::Item, 1, "- b\n"},
        {"- a\n- b\n\n\nx", EventKind::Start, Tag::List, 0, "- a\n- b\n"},
        {"  1. x\n     y\n\n     z\n", EventKind::Start, Tag::Item, 0, "1. x\n     y\n\n     z\n"},
        {"- a\n  - b\n", EventKind::Start, Tag::Item, 1, "- b\n"},
        {"-\n", EventKind::Start, Tag::Item, 0, "-\n"},
        {"[^n]: note\n    more\n\nx[^n]", EventKind::Start, Tag::FootnoteDefinition, 0,
         "[^n]: note\n    more\n"},
        // Inline containers include their delimiters.
        {"a *em* b", EventKind::Start, Tag::Emphasis, 0, "*em*"},
        {"a ***b*** c", EventKind::Start, Tag::Strong, 0, "**b**"},
        {"a ***b*** c", EventKind::Start, Tag::Emphasis, 0, "***b***"},
        {"x ~~d~~", EventKind::Start, Tag::Strikethrough, 0, "~~d~~"},
        {"a `c` b", EventKind::Code, Tag::Paragraph, 0, "`c`"},
        {"see [t](u 'v') x", EventKind::Start, Tag::Link, 0, "[t](u 'v')"},
        {"[t][r] x\n\n[r]: /x", EventKind::Start, Tag::Link, 0, "[t][r]"},
        {"[r][] x\n\n[r]: /x", EventKind::Start, Tag::Link, 0, "[r][]"},
        {"[r] x\n\n[r]: /x", EventKind::Start, Tag::Link, 0, "[r]"},
        {"a <http://a.b> c", EventKind::Start, Tag::Link, 0, "<http://a.b>"},
        {"a [[w|l]] c", EventKind::Start, Tag::Link, 0, "[[w|l]]"},
        {"a ![[w]] c", EventKind::Start, Tag::Image, 0, "![[w]]"},
        {"a ![i](s) c", EventKind::Start, Tag::Image, 0, "![i](s)"},
        {"a <b c='d'> e", EventKind::InlineHtml, Tag::Paragraph, 0, "<b c='d'>"},
        {"x[^1]\n\n[^1]: y", EventKind::FootnoteReference, Tag::Paragraph, 0, "[^1]"},
        {"- [x] task", EventKind::TaskListMarker, Tag::Paragraph, 0, "[x]"},
        // Leaves inside lines.
        {"a &amp; b", EventKind::Text, Tag::Paragraph, 1, "&amp;"},
        {"a \\* b", EventKind::Text, Tag::Paragraph, 1, "\\*"},
        {"a  \nb", EventKind::HardBreak, Tag::Paragraph, 0, "  \n"},
        {"a\\\nb", EventKind::HardBreak, Tag::Paragraph, 0, "\\\n"},
        {"a\nb", EventKind::SoftBreak, Tag::Paragraph, 0, "\n"},
        {"a\r\nb", EventKind::SoftBreak, Tag::Paragraph, 0, "\r\n"},
        // Across container prefixes.
        {"> *a\n> b*", EventKind::Start, Tag::Emphasis, 0, "*a\n> b*"},
        {"> a\n> b\n", EventKind::Text, Tag::Paragraph, 1, "b"},
        {"- `a\n  b`", EventKind::Code, Tag::Paragraph, 0, "`a\n  b`"},
    };
    for (const RangeCase& c : cases) {
        Parsed parsed = events_of(c.text);
        const std::vector<Event>& events = parsed.events;
        const Event* ev = find(parsed, c.kind, c.tag, c.nth);
        // Has to be an ASSERT, as the lines below dereference ev.
        ASSERT_NE(ev, nullptr) << c.text;
        std::string_view text(c.text);
        // Ranges are half open, so the length is end minus start. For "a *em* b" the emphasis runs
        // from 2 to 6, which gives "*em*".
        EXPECT_EQ(text.substr(ev->start, ev->end - ev->start), c.covered) << c.text;
        if (c.kind == EventKind::Start) {
            // The matching End carries the same range.
            int depth = 0;
            // Starts at ev itself, so depth is 1 after the first step. Nested Starts raise it and
            // their Ends lower it again, and it first returns to 0 at the End that belongs to ev,
            // even when containers with the same tag lie inside.
            for (const Event* e = ev; e < events.data() + events.size(); ++e) {
                depth += e->kind == EventKind::Start ? 1 : (e->kind == EventKind::End ? -1 : 0);
                if (depth == 0) {
                    EXPECT_EQ(e->tag, ev->tag) << c.text;
                    EXPECT_EQ(e->start, ev->start) << c.text;
                    EXPECT_EQ(e->end, ev->end) << c.text;
                    break;
                }
            }
        }
    }
}

TEST(MarkdownRanges, EveryLineEndingGivesTheSameStream) {
    // One text with LF line breaks, then with CR and with CR LF: the same
    // events, with ranges moved by the extra CR bytes.
    const std::string lf = "---\nt: 1\n---\n\n# H\n\nSet\n===\n\n> q *e\n> f*\n\n- a\n  - [x] b\n"
                           "1. c\n\n```py\ncode\n```\n\n    ind\n\n<div>\nh\n</div>\n\n"
                           "| a | b |\n|---|--:|\n| 1 |\n|\ntail  \nend";
    // Replaces each LF by the given break and copies the other bytes unchanged. The text holds no
    // CR of its own, so nothing else can be taken for a break.
    auto with_breaks = [&](std::string_view brk) {
        std::string out;
        for (char c : lf) {
            out += c == '\n' ? std::string(brk) : std::string(1, c);
        }
        return out;
    };
    // Turns an offset in the LF text into the offset of the same place in the variant, by adding
    // extra for each LF before it. With CR LF, offset 4, just after the first "---\n", becomes 5,
    // and offset 9, after "t: 1\n", becomes 11. An offset that sits on a break isn't shifted by
    // that break, so a range ending there stops before the CR.
    auto moved = [&](std::size_t at, std::size_t extra) {
        return at + extra * static_cast<std::size_t>(std::count(lf.begin(), lf.begin() + at, '\n'));
    };
    Parsed reference = events_of(lf);
    // A lone CR is as long as LF, so its ranges must not move at all. CR LF adds one byte for each
    // break passed.
    for (auto [brk, extra] : {std::pair{"\r", 0}, std::pair{"\r\n", 1}}) {
        std::string text = with_breaks(brk);
        Parsed parsed = events_of(text);
        // Stops here on a mismatch, since the loop indexes both lists with the same i.
        ASSERT_EQ(parsed.events.size(), reference.events.size()) << brk;
        for (std::size_t i = 0; i < parsed.events.size(); ++i) {
            const Event& a = reference.events[i];
            const Event& b = parsed.events[i];
            EXPECT_EQ(a.kind, b.kind) << i;
            EXPECT_EQ(a.tag, b.tag) << i;
            EXPECT_EQ(moved(a.start, extra), b.start) << i;
            EXPECT_EQ(moved(a.end, extra), b.end) << i;
        }
    }
}

TEST(MarkdownRanges, TextEventsPointAtTheirSource) {
    std::string text = "> Some *emph* and `code`\n> on two lines, [link](x) &amp; \\* done.\n";
    Parsed parsed = events_of(text);
    for (const Event& ev : parsed.events) {
        // Picks the events whose text is a view into the source and as long as their range.
        // Escapes and entities drop out by length: the range of "\\*" covers two bytes but stands
        // for one character.
        if (ev.kind == EventKind::Text && ev.text.data() >= text.data() &&
            ev.text.data() < text.data() + text.size() && ev.text.size() == ev.end - ev.start) {
            // Plain text is the very bytes of its range.
            EXPECT_EQ(text.substr(ev.start, ev.end - ev.start), ev.text);
        }
    }
}

TEST(MarkdownPayloads, BlockPayloads) {
    // Each block is there for its payload. The blank line between "x" and "y" makes the second
    // list loose, and the change from "7)" to "*" starts a new list instead of continuing the
    // first.
    auto events = events_of("### H\n\n7) a\n8) b\n\n* x\n\n  y\n\n~~~~ py  x\ncode\n~~~~\n\n"
                            "| l | c | r |\n|:-|:-:|-:|\n");
    EXPECT_EQ(find(events, EventKind::Start, Tag::Heading)->level, 3);
    const Event* ordered = find(events, EventKind::Start, Tag::List, 0);
    EXPECT_TRUE(ordered->ordered);
    // The number comes from the first item alone; the 8 of the second item plays no part.
    EXPECT_EQ(ordered->list_start, 7u);
    EXPECT_EQ(ordered->marker, ')');
    EXPECT_TRUE(ordered->tight);
    const Event* bullet = find(events, EventKind::Start, Tag::List, 1);
    EXPECT_FALSE(bullet->ordered);
    EXPECT_EQ(bullet->marker, '*');
    EXPECT_FALSE(bullet->tight);
    const Event* code = find(events, EventKind::Start, Tag::CodeBlock);
    EXPECT_EQ(code->code_block_kind, CodeBlockKind::Fenced);
    EXPECT_EQ(code->fence, '~');
    // The info string loses the space after the fence but keeps the two spaces inside it.
    EXPECT_EQ(code->text, "py  x");
    const Event* table = find(events, EventKind::Start, Tag::Table);
    // An ASSERT because the next lines index three columns. The colons in the delimiter row
    // decide: one on the left, on both sides or on the right.
    ASSERT_EQ(table->alignments.size(), 3u);
    EXPECT_EQ(table->alignments[0], Alignment::Left);
    EXPECT_EQ(table->alignments[1], Alignment::Center);
    EXPECT_EQ(table->alignments[2], Alignment::Right);
    auto indented = events_of("    x\n");
    EXPECT_EQ(find(indented, EventKind::Start, Tag::CodeBlock)->code_block_kind,
              CodeBlockKind::Indented);
    // The four columns of indent are stripped, while the line break stays part of the text.
    EXPECT_EQ(find(indented, EventKind::Text)->text, "x\n");
}

TEST(MarkdownPayloads, TightListsHaveNoParagraphs) {
    auto tight = events_of("- a\n- b\n");
    // The items still have their Start and End; only the paragraph events around their content are
    // missing. The blank line between the items in the next text brings them back.
    EXPECT_EQ(find(tight, EventKind::Start, Tag::Paragraph), nullptr);
    auto loose = events_of("- a\n\n- b\n");
    EXPECT_NE(find(loose, EventKind::Start, Tag::Paragraph), nullptr);
    auto task = events_of("- [x] done\n");
    // Guards the indexes 2 and 3 below. The stream opens with the list Start and the item Start,
    // so the marker is event 2 and the text event 3, with no paragraph between them.
    ASSERT_GE(task.events.size(), 4u);
    EXPECT_EQ(task.events[2].kind, EventKind::TaskListMarker);
    EXPECT_TRUE(task.events[2].checked);
    EXPECT_EQ(task.events[3].text, "done");
}

TEST(MarkdownPayloads, LinkTypesAndDestinations) {
    struct LinkCase {
        const char* text;
        LinkType type;
        const char* destination;
        const char* title;
    };
    // Destinations and titles are expected in decoded form: escapes and entities are resolved, and
    // the angle brackets around "b c" are gone. The label "R" finds the definition "r", as labels
    // match without regard to case. An email autolink gains "mailto:", and a wiki link keeps what
    // stands before the "|", spaces included.
    const std::vector<LinkCase> cases = {
        {"[a](<b c> 'T')", LinkType::Inline, "b c", "T"},
        {"[a](b\\_c&amp;d \"q\\\"\")", LinkType::Inline, "b_c&d", "q\""},
        {"[a][R]\n\n[r]: /u\\_v 'w'", LinkType::Reference, "/u_v", "w"},
        {"[r][]\n\n[r]: /u", LinkType::Collapsed, "/u", ""},
        {"[r]\n\n[r]: /u", LinkType::Shortcut, "/u", ""},
        {"<https://x.y/z>", LinkType::Autolink, "https://x.y/z", ""},
        {"<me@x.y>", LinkType::Email, "mailto:me@x.y", ""},
        {"[[Page#A|b]]", LinkType::Wiki, "Page#A", ""},
        {"[[ spaced ]]", LinkType::Wiki, " spaced ", ""},
    };
    for (const LinkCase& c : cases) {
        auto events = events_of(c.text);
        const Event* link = find(events, EventKind::Start, Tag::Link);
        ASSERT_NE(link, nullptr) << c.text;
        EXPECT_EQ(link->link_type, c.type) << c.text;
        EXPECT_EQ(link->text, c.destination) << c.text;
        EXPECT_EQ(link->title, c.title) << c.text;
    }
    // Undefined references give no link at all.
    EXPECT_EQ(find(events_of("[x][nope] [y]"), EventKind::Start, Tag::Link), nullptr);
}

TEST(MarkdownPayloads, FootnoteLabelsAndMetadata) {
    auto events = events_of("---\nt: 1\n---\n\nx[^Lab]\n\n[^Lab]: y\n");
    const Event* meta = find(events, EventKind::Start, Tag::MetadataBlock);
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->metadata_kind, MetadataKind::Yaml);
    // The first Text event of the stream is the metadata body, because that block comes before the
    // paragraph. The "---" lines belong to the block's range but not to this text.
    EXPECT_EQ(find(events, EventKind::Text)->text, "t: 1\n");
    // The label comes without "[^" and "]" and keeps its upper case, the same at the reference and
    // at the definition, so a consumer can pair the two by plain comparison.
    EXPECT_EQ(find(events, EventKind::FootnoteReference)->text, "Lab");
    EXPECT_EQ(find(events, EventKind::Start, Tag::FootnoteDefinition)->text, "Lab");
}

TEST(MarkdownParserApi, BlocksOnlyKeepsTheBlockEvents) {
    // The full stream without inline events, lines and table rows, with the
    // same ranges and block payloads.
    const std::string text = "---\nt: 1\n---\n\n# H *e*\n\n- [x] a\n- b\n\n  c\n> q\n***\n"
                             "```py\ncode\n```\n<div>\n</div>\n\n| a |\n|:-|\n| 1 |\n\n"
                             "[r]: /u\n\n[r]\n";
    Options options = every_extension();
    // States which events blocks_only is expected to keep: rules, plus the Start and End of
    // blocks. Table parts count as inline detail, so a table is kept as a single Start and End
    // without its head, rows or cells.
    auto is_block = [](const Event& ev) {
        if (ev.kind == EventKind::Rule) {
            return true;
        }
        // Drops the events that are neither Start nor End, such as text, code spans, breaks, task
        // markers and footnote references. Rule was let through above because it is a block
        // without a Start and End pair.
        if (ev.kind != EventKind::Start && ev.kind != EventKind::End) {
            return false;
        }
        switch (ev.tag) {
        case Tag::TableHead:
        case Tag::TableRow:
        case Tag::TableCell:
        case Tag::Emphasis:
        case Tag::Strong:
        case Tag::Strikethrough:
        case Tag::Link:
        case Tag::Image:
            return false;
        default:
            return true;
        }
    };
    std::vector<Event> expected;
    for (const Event& ev : events_of(text, options).events) {
        if (is_block(ev)) {
            expected.push_back(ev);
        }
    }
    options.blocks_only = true;
    Parsed blocks = events_of(text, options);
    ASSERT_EQ(blocks.events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Event& a = expected[i];
        const Event& b = blocks.events[i];
        EXPECT_EQ(a.kind, b.kind) << i;
        EXPECT_EQ(a.tag, b.tag) << i;
        EXPECT_EQ(a.start, b.start) << i;
        EXPECT_EQ(a.end, b.end) << i;
        EXPECT_EQ(a.level, b.level) << i;
        EXPECT_EQ(a.tight, b.tight) << i;
        EXPECT_EQ(a.text, b.text) << i;
        EXPECT_EQ(a.alignments.size(), b.alignments.size()) << i;
    }
    // The whole stream at once agrees, also after part of it was pulled.
    Parser parser(text, options);
    // Pulls one event and discards it. events() must still return the full list, including the one
    // already handed out, so its size is compared with all of expected and not with one less.
    parser.next();
    EXPECT_EQ(parser.events().size(), expected.size());
    EXPECT_EQ(parser.events().back().start, expected.back().start);
}

TEST(MarkdownParserApi, LongParagraphsComeOutWhole) {
    // Paragraphs with many more events than one pull hands out: every line's
    // emphasis, and a strong run open from the first line to the last.
    std::string lines;
    for (int i = 0; i < 3000; ++i) {
        lines += "w *e* w\n";
    }
    // In the second text the "**" on the first line finds its closer only on the last, so the
    // parser can't settle the opener early, however many events lie between.
    for (const std::string& text : {lines, "**" + lines + "x**\n"}) {
        bool strong = text.starts_with("**");
        // Only the vector is kept; the parser behind it is gone after this line. The checks below
        // therefore read kinds, tags and offsets, and must not read text or title.
        std::vector<Event> events = events_of(text).events;
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events.front().tag, Tag::Paragraph);
        EXPECT_EQ(events.back().kind, EventKind::End);
        EXPECT_EQ(events.back().tag, Tag::Paragraph);
        // The closing line break belongs to the paragraph, so its range reaches the very end of
        // the text.
        EXPECT_EQ(events.back().end, text.size());
        std::size_t emphasis = 0;
        for (const Event& ev : events) {
            // Adds 1 for an emphasis Start and 0 otherwise. One per line is expected, so a lost or
            // repeated event at the edge of a pull changes the total.
            emphasis += ev.kind == EventKind::Start && ev.tag == Tag::Emphasis;
        }
        EXPECT_EQ(emphasis, 3000u);
        if (strong) {
            // Event 0 is the paragraph Start, so the strong run must open at 1 and close just
            // before the paragraph End.
            EXPECT_EQ(events[1].tag, Tag::Strong);
            EXPECT_EQ(events[events.size() - 2].tag, Tag::Strong);
        }
        Parser whole(text, every_extension());
        EXPECT_EQ(whole.events().size(), events.size());
    }
}

// Code, HTML and table blocks of many more lines than one pull hands out,
// inside containers that end right after them: every line and row comes out
// once, in order, and the containers close after the block.
TEST(MarkdownParserApi, LongBlocksComeOutWhole) {
    struct Case {
        std::string name;
        std::string markdown;
        std::string html;
    };
    std::vector<Case> cases;
    // From a single line up to far more than one pull hands out, to catch errors at the start and
    // end of a block as well as between pulls.
    for (int n : {1, 511, 2000}) {
        std::string code = "> ```\n";
        std::string code_html = "<blockquote>\n<pre><code>";
        std::string html = "- <div>\n";
        std::string html_html = "<ul>\n<li>\n<div>\n";
        std::string table = "- | h |\n  |---|\n";
        std::string table_html = "<ul>\n<li>\n<table>\n<thead>\n<tr>\n<th>h</th>\n</tr>\n"
                                 "</thead>\n<tbody>\n";
        for (int i = 0; i < n; ++i) {
            // Each line carries its own number, so a line that is dropped, doubled or out of order
            // shows up in the HTML comparison.
            const std::string line = "l" + std::to_string(i);
            // The container prefix, "> " here and two spaces in the item cases, is in the source
            // but must not reach the HTML.
            code += "> " + line + "\n";
            code_html += line + "\n";
            html += "  " + line + "\n";
            html_html += line + "\n";
            table += "  | " + line + " |\n";
            table_html += "<tr>\n<td>" + line + "</td>\n</tr>\n";
        }
        const std::string size = std::to_string(n);
        // The fence is never closed: the blank line without ">" ends the quote and the code block
        // with it. In the two item cases below, the unindented "after" likewise ends up outside
        // the list, so the closing tags must come before it.
        cases.push_back({size + " code lines in a quote", code + "\nafter\n",
                         code_html + "</code></pre>\n</blockquote>\n<p>after</p>\n"});
        cases.push_back({size + " HTML lines in an item", html + "\nafter\n",
                         html_html + "</li>\n</ul>\n<p>after</p>\n"});
        cases.push_back({size + " table rows in an item", table + "\nafter\n",
                         table_html + "</tbody>\n</table>\n</li>\n</ul>\n<p>after</p>\n"});
    }
    for (const Case& c : cases) {
        EXPECT_EQ(quillet::markdown::testing::render_html(c.markdown, every_extension()), c.html)
            << c.name;
    }
}

TEST(MarkdownParserApi, PullAndWholeStreamAgree) {
    // The second text: paragraphs whose events all wait for their end, and
    // are then handed out a window at a time.
    std::string pending;
    for (int i = 0; i < 3000; ++i) {
        // Alternating delimiter runs, followed by image openers that never get their "]". A short
        // ordinary paragraph comes last, to show that the stream goes on correctly after the long
        // ones.
        pending += i % 2 == 0 ? "*_" : "_*a";
    }
    pending += "\n\n";
    for (int i = 0; i < 3000; ++i) {
        pending += "![a*b ";
    }
    pending += "\n\n`x` *y*\n";
    // The third: a code block and a table of many windows each, in containers.
    std::string blocks = "> ```\n";
    for (int i = 0; i < 2000; ++i) {
        blocks += "> code\n";
    }
    blocks += "\n- | h |\n  |---|\n";
    for (int i = 0; i < 2000; ++i) {
        blocks += "  | *c* |\n";
    }
    for (const std::string& text :
         {std::string("# a\n\n- b\n  > c *d*\n\n| e |\n|---|\n"), pending, blocks}) {
        Parser pulled(text, every_extension());
        std::vector<Event> seen;
        while (const Event* ev = pulled.next()) {
            // The pulled parser stays in scope until the comparison is done, so the text of these
            // copies can still be read below.
            seen.push_back(*ev);
        }
        Parser whole(text, every_extension());
        auto all = whole.events();
        // Both lists are indexed together below, so a difference in length has to stop the test.
        ASSERT_EQ(all.size(), seen.size());
        for (std::size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ(all[i].kind, seen[i].kind);
            EXPECT_EQ(all[i].tag, seen[i].tag);
            EXPECT_EQ(all[i].start, seen[i].start);
            EXPECT_EQ(all[i].end, seen[i].end);
            EXPECT_EQ(all[i].text, seen[i].text);
        }
    }
    std::string text = "# a\n";
    Parser whole(text, every_extension());
    auto all = whole.events();
    // Moving the parser keeps its state and its strings.
    Parser moved = std::move(whole);
    // The stream was already built before the move, and the new owner must return all of it, not
    // only what was left to parse.
    EXPECT_EQ(moved.events().size(), all.size());
    // An empty text has no blocks, so the very first pull already reports the end.
    EXPECT_EQ(Parser("").next(), nullptr);
}

} // namespace
