/*
 * Feeds Markdown snippets to the link and tag extractor and pins down the links, tags and YAML
 * issues that come out, along with their positions. Much of it is tables: a row pairs a source
 * text with its expected result, and a loop runs the rows and prints the text of one that fails.
 * Two position systems run side by side: target_range counts UTF-8 bytes, while utf16_start and
 * utf16_end count UTF-16 units. The later tests call the smaller functions directly, for the link
 * at one position, the front matter block, tag normalising, YAML scalars and the search for a
 * destination's bytes.
 */
#include "index/links/extract.h"
#include "index/links/yaml_scalar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillet::index::links {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A row's text must be one link and nothing else, because the loop expects a single result that
// runs from 0 to the end of the text.
struct LinkCase {
    const char* text;
    LinkKind kind;
    // The target after percent-decoding for a relative link, but the exact characters between the
    // brackets for a wiki link.
    const char* target;
    // Stays nullopt when the link has no "#" and also when nothing follows it, as in "a.md#".
    std::optional<std::string> anchor;
    const char* target_text; // the source bytes under target_range
};

// A prefix of one letter before ":" is part of a path ("a:b.md", "C:/notes/a.md"), whereas longer
// ones such as "ab:c" make the text no link at all. Decoding never fails: a "%" without two hex
// digits stays as it is, and a byte that is not valid UTF-8 (%FF) becomes U+FFFD.
TEST(Extract, LinkKindsTargetsAndAnchors) {
    // The last column shows that the range takes in more than the path: the anchor, a title as in
    // "b.md 'T'", and the angle brackets around "<my file.md>". For a wiki link it stops before
    // "|Label".
    const LinkCase cases[] = {
        {"[text](notes/My%20Plan.md#Next%20steps)", LinkKind::Relative, "notes/My Plan.md",
         "Next steps", "notes/My%20Plan.md#Next%20steps"},
        {"[x](a:b.md)", LinkKind::Relative, "a:b.md", std::nullopt, "a:b.md"},
        {"[x](C:/notes/a.md)", LinkKind::Relative, "C:/notes/a.md", std::nullopt, "C:/notes/a.md"},
        {"[x](a.md#)", LinkKind::Relative, "a.md", std::nullopt, "a.md#"},
        {"[x](/abs/a.md)", LinkKind::Relative, "/abs/a.md", std::nullopt, "/abs/a.md"},
        // The anchor is split off before decoding: "%23" is part of the name.
        {"[x](a%23b.md)", LinkKind::Relative, "a#b.md", std::nullopt, "a%23b.md"},
        {"[x](slices%20%231%20%3Cx%3E%29.md#Part%20%231)", LinkKind::Relative, "slices #1 <x>).md",
         "Part #1", "slices%20%231%20%3Cx%3E%29.md#Part%20%231"},
        {"[x](100%.md)", LinkKind::Relative, "100%.md", std::nullopt, "100%.md"},
        {"[x](bad%FF.md)", LinkKind::Relative, "bad\xEF\xBF\xBD.md", std::nullopt, "bad%FF.md"},
        {"[a](b.md 'T')", LinkKind::Relative, "b.md", std::nullopt, "b.md 'T'"},
        {"[a](<my file.md>)", LinkKind::Relative, "my file.md", std::nullopt, "<my file.md>"},
        {"[[Page]]", LinkKind::Wiki, "Page", std::nullopt, "Page"},
        {"[[Page|Label]]", LinkKind::Wiki, "Page", std::nullopt, "Page"},
        {"[[Page#Part]]", LinkKind::Wiki, "Page", "Part", "Page#Part"},
        {"[[ Spaced %20 ]]", LinkKind::Wiki, " Spaced %20 ", std::nullopt, " Spaced %20 "},
    };
    for (const auto& c : cases) {
        std::string_view text = c.text;
        auto result = extract(text);
        // Must be an ASSERT, since the next line indexes the first link.
        ASSERT_EQ(result.links.size(), 1u) << c.text;
        const auto& link = result.links[0];
        EXPECT_EQ(link.kind, c.kind) << c.text;
        EXPECT_EQ(link.target, c.target) << c.text;
        EXPECT_EQ(link.anchor, c.anchor) << c.text;
        // The range's end is exclusive, so end minus start is the length that substr expects.
        EXPECT_EQ(
            text.substr(link.target_range.start, link.target_range.end - link.target_range.start),
            c.target_text)
            << c.text;
        EXPECT_EQ(link.utf16_start, 0u) << c.text;
        // Comparing UTF-16 units with a byte count holds only while the rows are plain ASCII; a
        // row with other characters would need its own expected end.
        EXPECT_EQ(link.utf16_end, text.size()) << c.text;
    }
}

// Covers URLs, images, embeds, code, HTML blocks, front matter and undefined references. Links to
// a heading of the same note are left out here too, though link_at does read them.
TEST(Extract, WhatIsNoLink) {
    const char* texts[] = {
        "[x](ab:c)",
        "[x](x-y.z:rest)",
        "[x](https://example.com/a.md)",
        "[x](#local)",
        "[[#local]]",
        "<https://example.com>",
        "<me@example.com>",
        "![alt](img.png)",
        "![[embed.png]]",
        "`[x](code.md)`",
        "```\n[x](fenced.md)\n```\n",
        "    [x](indented.md)\n",
        "<div>\n[x](html.md)\n</div>\n",
        "---\nlink: \"[x](front.md)\"\n---\n",
        "[x][undefined]",
        // Footnotes, not references to a definition "^1".
        "See [^1] and [^n].\n\n[^1]: Ibid.\n[^n]: notes.md\n",
        "no links, no tags, nothing",
    };
    for (const char* text : texts) {
        auto result = extract(text);
        EXPECT_THAT(result.links, IsEmpty()) << text;
        // Tags are checked as well because several rows hold a "#" that could be mistaken for one,
        // such as "[x](#local)" and "[[#local]]".
        EXPECT_THAT(result.tags, IsEmpty()) << text;
        EXPECT_THAT(result.issues, IsEmpty()) << text;
    }
}

// The destination of a reference link stands in its definition, not in the link, so target_range
// falls back to the whole link while target still holds the defined path.
TEST(Extract, ReferenceLinkCoversTheWholeLink) {
    std::string_view text = "See [x][ref] here.\n\n[ref]: a.md\n";
    auto result = extract(text);
    ASSERT_EQ(result.links.size(), 1u);
    const auto& link = result.links[0];
    EXPECT_EQ(link.target, "a.md");
    EXPECT_EQ(link.kind, LinkKind::Relative);
    EXPECT_EQ(text.substr(link.target_range.start, link.target_range.end - link.target_range.start),
              "[x][ref]");
    // "See " takes units 0 to 3, so the link starts at 4, and the eight characters of "[x][ref]"
    // end it at 12.
    EXPECT_EQ(link.utf16_start, 4u);
    EXPECT_EQ(link.utf16_end, 12u);
}

TEST(Extract, LinesContextsAndUtf16Offsets) {
    // "😀" is one character outside the Basic Multilingual Plane: 2 UTF-16 units, 4 bytes.
    std::string text =
        "first line\n\nCRLF line\r\n  \xF0\x9F\x98\x80 see [[Target]] now  \nlast [b](b.md)";
    auto result = extract(text);
    ASSERT_EQ(result.links.size(), 2u);
    const auto& wiki = result.links[0];
    // Lines count from 1 and the blank line counts too. "\r\n" is a single break; counted as two,
    // it would give 5 here.
    EXPECT_EQ(wiki.line, 4u);
    // The two spaces on either side of the line are trimmed from the context, but the offsets
    // below still count from the start of the untrimmed text.
    EXPECT_EQ(wiki.context, "\xF0\x9F\x98\x80 see [[Target]] now");
    const std::size_t byte_start = text.find("[[");
    EXPECT_EQ(wiki.utf16_start, byte_start - 2); // 4 bytes, 2 units
    // "[[Target]]" is ten ASCII characters, hence ten units.
    EXPECT_EQ(wiki.utf16_end, wiki.utf16_start + 10);
    // The range skips the two opening brackets and, unlike the UTF-16 start, needs no correction
    // for the emoji because it counts bytes.
    EXPECT_EQ(wiki.target_range.start, byte_start + 2);
    const auto& rel = result.links[1];
    EXPECT_EQ(rel.line, 5u);
    EXPECT_EQ(rel.context, "last [b](b.md)");
}

// The link sits in the middle of about 4000 characters, so the context is cut on both sides and
// must still contain the link.
TEST(Extract, LongLinesGiveAWindowAsContext) {
    std::string before(2000, 'a');
    std::string after(2000, 'b');
    std::string text = before + " [x](x.md) " + after;
    auto result = extract(text);
    ASSERT_EQ(result.links.size(), 1u);
    const std::string& ctx = result.links[0].context;
    EXPECT_NE(ctx.find("[x](x.md)"), std::string::npos);
    EXPECT_TRUE(ctx.starts_with("\xE2\x80\xA6"));
    EXPECT_TRUE(ctx.ends_with("\xE2\x80\xA6"));
    // The limit covers the kept text only; each of the two ellipses adds three bytes in UTF-8,
    // which makes the 6.
    EXPECT_LE(ctx.size(), kContextLimit + 6);

    // Thousands of links on one line: every context is a window, each found in bounded time.
    std::string many;
    // Numbered targets make every link unique, so the checks below can tell whether link 12345 got
    // its own window and not a neighbour's.
    for (int i = 0; i < 20000; ++i) {
        many += "[l](n" + std::to_string(i) + ".md) ";
    }
    auto crowded = extract(many);
    ASSERT_EQ(crowded.links.size(), 20000u);
    EXPECT_NE(crowded.links[12345].context.find("[l](n12345.md)"), std::string::npos);
    EXPECT_LE(crowded.links[12345].context.size(), kContextLimit + 6);
    // Nothing is cut before the first link, so its context has no leading ellipsis.
    EXPECT_TRUE(crowded.links[0].context.starts_with("[l](n0.md)"));

    // A file with carriage returns only: each line is its own context.
    auto cr = extract("one\r[a](a.md) two\rthree");
    ASSERT_EQ(cr.links.size(), 1u);
    EXPECT_EQ(cr.links[0].context, "[a](a.md) two");
}

TEST(Extract, EachLinkOfALineShowsNearTheStartOfItsContext) {
    const std::string line = "The plan is settled in [[Roadmap]] for now, while the open questions "
                             "are gathered in [[Questions]] until the meeting.";
    // The heading above makes sure that the window is measured from the start of the link's own
    // line, not from the start of the text.
    auto result = extract("# Notes\n\n" + line + "\n");
    ASSERT_EQ(result.links.size(), 2u);
    // The first link stands near the line's start: the whole line.
    EXPECT_EQ(result.links[0].context, line);
    // The second starts its window a few words before it.
    EXPECT_EQ(result.links[1].context,
              "\xE2\x80\xA6questions are gathered in [[Questions]] until the meeting.");
}

// "ab " fills positions 0 to 2 and the nine characters of the link 3 to 11, so 2 and 12 are the
// nearest positions outside it.
TEST(LinkAt, RangeIsEndExclusive) {
    std::string_view text = "ab [x](x.md) cd";
    EXPECT_FALSE(link_at(text, 2));
    ASSERT_TRUE(link_at(text, 3));
    EXPECT_EQ(link_at(text, 3)->target, "x.md");
    EXPECT_TRUE(link_at(text, 11));
    EXPECT_FALSE(link_at(text, 12));
}

// A link to a heading of the same note is followed like any other (the
// preview's click on it jumps there), though the index keeps no such link.
TEST(LinkAt, ReadsLinksToAHeadingOfTheSameNote) {
    // The first link covers positions 13 to 25 and the second starts at 30, so 15 and 33 below
    // fall inside them.
    std::string_view text = "# Intro\n\nsee [top](#intro) or [[#Next%20part]]\n";
    EXPECT_TRUE(extract(text).links.empty());
    const auto relative = link_at(text, 15);
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->kind, LinkKind::Relative);
    EXPECT_EQ(relative->target, "");
    EXPECT_EQ(relative->anchor, "intro");
    const auto wiki = link_at(text, 33);
    ASSERT_TRUE(wiki);
    EXPECT_EQ(wiki->kind, LinkKind::Wiki);
    EXPECT_EQ(wiki->target, "");
    // Wiki anchors are not percent-decoded, just like wiki targets.
    EXPECT_EQ(wiki->anchor, "Next%20part");
    // An empty destination still names nothing to follow.
    EXPECT_FALSE(link_at("[x]() and [y](#)", 1));
    // Position 11 is the "y" of the second link. A lone "#" gives neither a target nor an anchor,
    // so it counts as empty.
    EXPECT_FALSE(link_at("[x]() and [y](#)", 11));
}

struct TagCase {
    const char* text;
    // Compared as a whole vector, so the order matters: inline tags by first appearance, then
    // those from front matter.
    std::vector<std::string> tags;
};

// Tags are lower-cased and listed once. A letter, digit, "_", "/" or "-" right before the "#"
// prevents a tag, and so does a name made of digits only. Lower-casing depends on context: the
// last letter of the Greek row becomes a final sigma, not the ordinary one.
TEST(Extract, InlineTagRules) {
    const TagCase cases[] = {
        {"#Tag and #tag", {"tag"}},
        {"#Project/Q3-plan", {"project/q3-plan"}},
        {"(#idea)", {"idea"}},
        {"##tag", {"tag"}},
        {"#a#b", {"a"}},
        {"foo#bar a_#x /#y -#z", {}},
        {"#123 C# # alone #", {}},
        {"# Heading\n## Sub #real", {"real"}},
        {"   ### Deep heading", {}},
        {"####### seven", {}},
        {"`#code` and [x](a.md#frag) and [[P#sec]]", {}},
        {"#\xC3\x89t\xC3\xA9 #\xCE\xA3\xCE\x9F\xCE\xA3",
         {"\xC3\xA9t\xC3\xA9", "\xCF\x83\xCE\xBF\xCF\x82"}},
        {"#\xE0\xA4\x97\xE0\xA5\x81\xE0\xA4\xB0\xE0\xA5\x81",
         {"\xE0\xA4\x97\xE0\xA5\x81\xE0\xA4\xB0\xE0\xA5\x81"}},
        {"#x_1-2 #x_1-2", {"x_1-2"}},
        {"#x\xC2\xB2 \xC2\xB2#no", {"x\xC2\xB2"}}, // "²" is numeric (No)
        {"<a href=\"#x\">#text</a> #after", {"text", "after"}},
        // Reference definitions are no prose, wherever they stand.
        {"See [access].\n\n[access]: #accessing-values\n[t]: <#titled> \"#t\"\n#real", {"real"}},
        {"> [q]: #in-quote\n\n- [i]: #in-item\n  #item-tag", {"item-tag"}},
        // An escaped or encoded "#" starts no tag; one after an escaped backslash does.
        {"\\#word &#x23;hex &#35;x \\##twice \\\\#after", {"twice", "after"}},
        // Text holding an escape or an entity elsewhere keeps its tags.
        {"Tom &amp; Jerry #cartoon, 5 \\* 3 #maths", {"cartoon", "maths"}},
        // A footnote's text is prose.
        {"Cited[^1].\n\n[^1]: #source", {"source"}},
        // A bare URL the preview links is the URL's, its "#" too.
        {"See https://en.wikipedia.org/wiki/C_(language)#History, #after", {"after"}},
        {"www.a.org/?q=#frag or *http://a.b/x?#em* then (#idea)", {"idea"}},
        {"no full stop: http://localhost:8080/?#tag, x.y?#z", {"tag", "z"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(extract(c.text).tags, c.tags) << c.text;
    }
}

// A plain string is split at commas, but a list item is kept whole, so "x, y" stays one tag.
// Integers are rewritten in decimal (0x1F gives 31), while 1.50 keeps its spelling. Nulls and
// nested lists are dropped, the key matches in any case, and the first of two tags keys wins.
TEST(Extract, FrontMatterTags) {
    const TagCase cases[] = {
        {"---\ntags: [Alpha, '#beta', 3]\n---\n#inline\n", {"inline", "alpha", "beta", "3"}},
        {"---\nTAGS: one, two\n---\n", {"one", "two"}},
        {"---\ntags: a, b,#c\n---\n", {"a", "b", "c"}},
        {"---\ntags:\n  - x, y\n  - true\n  - 1.50\n  - 0x1F\n  - ~\n  - [n]\n---\n",
         {"x, y", "true", "1.50", "31"}},
        {"---\ntags: 42\n---\n", {"42"}},
        {"---\ntags: {a: b}\n---\n", {}},
        {"---\ntags:\n---\n", {}},
        {"---\ntitle: x\ntags: first\ntags: second\n---\n", {"first"}},
        {"---\n- tags\n---\n", {}},
        {"---\ntags: '# spaced'\n---\n", {" spaced"}},
        {"#dup\n\n---\ntags: [dup, new]\n---\n", {"dup", "new"}},
    };
    for (const auto& c : cases) {
        auto result = extract(c.text);
        EXPECT_EQ(result.tags, c.tags) << c.text;
        // A shape that cannot hold tags, such as a mapping under the key or a list at the top
        // level, gives no tags but is not reported as an issue.
        EXPECT_THAT(result.issues, IsEmpty()) << c.text;
    }
}

TEST(Extract, YamlErrorGivesOneIssueAndKeepsTheRest) {
    // The list is never closed, so the whole block fails and even "a" and "b" are lost, while the
    // body after it is still read.
    auto result = extract("---\ntitle: ok\ntags: [a, b\n---\n#inline [x](x.md)\n");
    ASSERT_EQ(result.issues.size(), 1u);
    EXPECT_GE(result.issues[0].line, 2u);
    EXPECT_GE(result.issues[0].column, 1u);
    EXPECT_FALSE(result.issues[0].message.empty());
    EXPECT_THAT(result.tags, ElementsAre("inline"));
    EXPECT_EQ(result.links.size(), 1u);

    auto bad_map = parse_frontmatter_tags("---\nkey: value\n  bad: indent\n---");
    ASSERT_EQ(bad_map.issues.size(), 1u);
    // The issue is placed where "key: value" stands, although the stray indented line is the one
    // after it.
    EXPECT_EQ(bad_map.issues[0].line, 2u);
    EXPECT_GE(bad_map.issues[0].column, 1u);
}

TEST(ParseFrontmatterTags, DeepNestingIsAnIssueNotACrash) {
    // Without a depth limit, a recursive parser could run out of stack on 100000 nested lists,
    // which would end the process instead of failing one test.
    auto result = parse_frontmatter_tags("---\ntags: " + std::string(100000, '[') + "\n---");
    ASSERT_EQ(result.issues.size(), 1u);
    EXPECT_THAT(result.tags, IsEmpty());
}

// A block may be empty, use CRLF line ends, close with "..." or hold a bare string. Reading stops
// at the first closing line, so the "tags: b" of the last case is ignored.
TEST(ParseFrontmatterTags, BlockShapes) {
    EXPECT_EQ(parse_frontmatter_tags("---\n---"), FrontmatterTags{});
    EXPECT_EQ(parse_frontmatter_tags("  \n"), FrontmatterTags{});
    EXPECT_THAT(parse_frontmatter_tags("---\r\ntags: a\r\n---\r\n").tags, ElementsAre("a"));
    EXPECT_THAT(parse_frontmatter_tags("---\ntags: a\n...\n").tags, ElementsAre("a"));
    EXPECT_THAT(parse_frontmatter_tags("---\njust text\n---").tags, IsEmpty());
    EXPECT_THAT(parse_frontmatter_tags("---\ntags: a\n---\ntags: b\n---").tags, ElementsAre("a"));
}

// Outer whitespace is trimmed first and leading "#" signs are stripped after that, with no second
// trim: "# foo" becomes " foo". Input with nothing left, such as "###", adds no entry.
TEST(PushTag, TrimsStripsAndDeduplicates) {
    std::vector<std::string> tags;
    push_tag(tags, "  ##Work  ");
    push_tag(tags, "work");
    push_tag(tags, "###");
    push_tag(tags, " \t");
    push_tag(tags, "# foo");
    push_tag(tags, "\xC4\xB0stanbul");
    EXPECT_THAT(tags, ElementsAre("work", " foo", "i\xCC\x87stanbul"));
}

// Integers are normalised, so "+5" loses its sign and octal 0o17 becomes 1*8+7 = 15. Floats keep
// their spelling, booleans become lower case and quoted scalars stay text. Nulls, lists and maps
// have no text and give nullopt.
TEST(YamlScalarText, Types) {
    auto text = [](const char* yaml) { return yaml_scalar_text(YAML::Load(yaml)); };
    EXPECT_EQ(text("plain"), "plain");
    EXPECT_EQ(text("'quoted'"), "quoted");
    EXPECT_EQ(text("'123'"), "123");
    EXPECT_EQ(text("-7"), "-7");
    EXPECT_EQ(text("+5"), "5");
    EXPECT_EQ(text("0o17"), "15");
    EXPECT_EQ(text("1.0e3"), "1.0e3");
    EXPECT_EQ(text("True"), "true");
    EXPECT_EQ(text("FALSE"), "false");
    EXPECT_EQ(text("~"), std::nullopt);
    EXPECT_EQ(text("null"), std::nullopt);
    EXPECT_EQ(text("[a]"), std::nullopt);
    EXPECT_EQ(text("{a: b}"), std::nullopt);
}

TEST(FindLinkOpener, Table) {
    std::string_view text = "x [a](b.md) [[Page|L]] [r][ref] \xC3\xA9";
    // Turns the returned range into the text it covers, so that a row can name the expected bytes
    // instead of offsets. The bounds s and e are byte offsets with an exclusive end.
    auto range = [&](std::uint64_t s, std::uint64_t e, std::string_view dest) {
        auto r = find_link_opener(text, s, e, dest);
        return r ? std::optional<std::string>(text.substr(r->start, r->end - r->start))
                 : std::nullopt;
    };
    EXPECT_EQ(range(2, 11, "b.md"), "b.md");
    EXPECT_EQ(range(12, 22, "Page"), "Page");
    // The span is "[r][ref]", which does not contain "a.md", so there is nothing to point at.
    EXPECT_EQ(range(23, 31, "a.md"), std::nullopt);
    EXPECT_EQ(range(2, 11, ""), std::nullopt);
    // Bounds that are reversed, lie past the end or split a character give nullopt instead of
    // reaching substr, which throws when its start is beyond the text.
    EXPECT_EQ(range(11, 2, "b.md"), std::nullopt);
    EXPECT_EQ(range(2, text.size() + 1, "b.md"), std::nullopt);
    EXPECT_EQ(range(2, text.size() - 1, "b.md"), std::nullopt);    // inside "é"
    EXPECT_EQ(range(0, 3, "x"), "x");                              // "](" absent: first occurrence
    EXPECT_EQ(find_link_opener("[a]()", 0, 5, "z"), std::nullopt); // empty after "]("
}

} // namespace
} // namespace quillet::index::links
