#include "blocks/lists.h"
#include "document/document.h"
#include "text/rope.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <unistd.h>

namespace quillet::document {
namespace {

using text::Replacement;
using K = blocks::BlockKind;

std::filesystem::path write_temp(std::string_view bytes) {
    static int counter = 0;
    auto path = std::filesystem::temp_directory_path() /
                ("quillet-doc-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

Document doc(std::string text) {
    return Document::from_text("/tmp/x.md", std::move(text));
}

// A heading as a reader of the outline holds it.
struct HeldHeading {
    std::uint8_t level = 0;
    std::string text;
    std::uint64_t utf16_offset = 0;
    std::uint64_t block_id = 0;
    bool operator==(const HeldHeading&) const = default;
};

std::vector<HeldHeading> held(const std::vector<blocks::toc::TocNode>& tree) {
    std::vector<HeldHeading> out;
    const auto add = [&out](const auto& self,
                            const std::vector<blocks::toc::TocNode>& nodes) -> void {
        for (const blocks::toc::TocNode& node : nodes) {
            out.push_back({node.level, node.text, node.utf16_offset, node.block_id});
            self(self, node.children);
        }
    };
    add(add, tree);
    return out;
}

// What a reader holding `headings` makes of the changes: the shifts, the
// splice, then the retitled headings.
std::vector<HeldHeading> followed(std::vector<HeldHeading> headings,
                                  const Document::OutlineChanges& changes) {
    for (const blocks::toc::Shift& shift : *changes.shifts) {
        for (HeldHeading& heading : headings) {
            if (heading.utf16_offset >= shift.position) {
                heading.utf16_offset = static_cast<std::uint64_t>(std::max<std::int64_t>(
                    0, static_cast<std::int64_t>(heading.utf16_offset) + shift.delta));
            }
        }
    }
    if (const std::optional<Document::SplicedHeadings>& spliced = changes.spliced) {
        const auto at = headings.begin() + static_cast<std::ptrdiff_t>(spliced->first);
        headings.erase(at, at + static_cast<std::ptrdiff_t>(spliced->removed));
        std::vector<HeldHeading> came;
        for (const blocks::toc::PackedOutline::Retitled& heading : spliced->headings) {
            came.push_back({heading.level, heading.text, heading.utf16_offset, heading.block_id});
        }
        headings.insert(headings.begin() + static_cast<std::ptrdiff_t>(spliced->first),
                        came.begin(), came.end());
    }
    for (const Document::RetitledHeading& retitled : changes.retitled) {
        headings.at(retitled.index).text = retitled.text;
        headings.at(retitled.index).utf16_offset = retitled.utf16_offset;
    }
    return headings;
}

TEST(DocumentOpenTest, FreshStateAndForms) {
    auto empty = Document::open(write_temp(""));
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->encoding(), DocumentEncoding::utf8);
    EXPECT_FALSE(empty->had_bom());
    EXPECT_EQ(empty->line_ending(), LineEnding::lf);
    EXPECT_TRUE(empty->blocks().empty());
    EXPECT_EQ(empty->next_block_id(), 1u);
    EXPECT_EQ(empty->revision(), 1u);
    EXPECT_FALSE(empty->dirty());
    EXPECT_FALSE(empty->has_cached_outline());

    static const char utf16_bytes[] = "\xFF\xFE#\x00 \x00H\x00\r\x00\n\x00p\x00";
    auto path = write_temp(std::string_view(utf16_bytes, sizeof utf16_bytes - 1));
    auto utf16 = Document::open(path);
    ASSERT_TRUE(utf16.has_value());
    EXPECT_EQ(utf16->path(), path);
    EXPECT_EQ(utf16->encoding(), DocumentEncoding::utf16Le);
    EXPECT_TRUE(utf16->had_bom());
    EXPECT_EQ(utf16->line_ending(), LineEnding::crlf);
    EXPECT_EQ(utf16->text(), "# H\r\np");
    ASSERT_EQ(utf16->blocks().size(), 2u);
    EXPECT_EQ(utf16->blocks()[0].id(), 1u);
    EXPECT_EQ(utf16->blocks()[1].id(), 2u);
    EXPECT_EQ(utf16->next_block_id(), 3u);
}

TEST(DocumentOpenTest, IndexOfTextWithIllFormedBytesFollowsTheRope) {
    // "\xFF" becomes U+FFFD (three bytes): ranges are those of the rope's text.
    Document d = doc("# H\xFF\n\npara\n");
    EXPECT_EQ(d.text(), "# H\xEF\xBF\xBD\n\npara\n");
    ASSERT_EQ(d.blocks().size(), 2u);
    EXPECT_EQ(d.blocks()[0].byte_end(), 7u);
    EXPECT_EQ(d.blocks()[1].byte_start(), 8u);
    EXPECT_EQ(d.blocks()[1].line_start(), 2u);
}

TEST(DocumentOpenTest, Failures) {
    auto missing = Document::open("/nonexistent/quillet/file.md");
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().is<DocumentError::Io>());
    auto bad = Document::open(write_temp("\xFF"));
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().to_string(), "encoding error: unrecognized encoding");

    // Too long for the block index's offsets even as UTF-16: refused unread
    // (a sparse file, so nothing is written).
    auto huge = write_temp("");
    std::filesystem::resize_file(huge, 2 * blocks::kMaxIndexedBytes + 3);
    auto opened = Document::open(huge);
    auto read = DocumentText::read(huge);
    ASSERT_FALSE(opened.has_value());
    ASSERT_FALSE(read.has_value());
    for (const DocumentError& error : {opened.error(), read.error()}) {
        ASSERT_TRUE(error.is<DocumentError::Io>());
        EXPECT_EQ(error.as<DocumentError::Io>().error.code(), std::errc::file_too_large);
    }
    std::filesystem::remove(huge);
}

TEST(DocumentOpenTest, ReadingTextAndBlocksAloneAgreesWithOpen) {
    const std::string_view files[] = {
        "",
        std::string_view("\xFF\xFE#\x00 \x00H\x00\r\x00\n\x00p\x00", 14),
        "\xEF\xBB\xBF---\ntags: [a]\n---\n# T\r\n\n| a | b |\n|---|---|\n| 1 | 2 |\n",
        "para\n\n```\ncode\n```\n> quote\n- item\n\n<div>\nx\n</div>\n",
        "\xFF",
    };
    for (std::string_view bytes : files) {
        auto path = write_temp(bytes);
        auto opened = Document::open(path);
        auto read = DocumentText::read(path);
        ASSERT_EQ(read.has_value(), opened.has_value());
        if (!opened) {
            EXPECT_EQ(read.error(), opened.error());
            continue;
        }
        EXPECT_EQ(read->text, opened->text());
        ASSERT_EQ(read->blocks.size(), opened->blocks().size());
        for (std::size_t i = 0; i < read->blocks.size(); ++i) {
            const auto& a = read->blocks[i];
            const auto& b = opened->blocks()[i];
            EXPECT_TRUE(a.kind() == b.kind() && a.byte_start() == b.byte_start() &&
                        a.byte_end() == b.byte_end())
                << "block " << i;
        }
    }
}

TEST(DocumentEditTest, ChecksLeaveTheDocumentUntouched) {
    Document d = doc("a\xF0\x9F\x98\x80"
                     "bc\n\n# H\n");
    const auto length = d.utf16_len();
    auto before_text = d.text();
    auto before_blocks = d.blocks();
    d.toc();
    struct Case {
        std::uint64_t start, end;
        DocumentError error;
    };
    const Case cases[] = {
        {5, 3, DocumentError::OutOfBounds{5, length}},
        {0, length + 1, DocumentError::OutOfBounds{length + 1, length}},
        {2, 4, DocumentError::OutOfBounds{2, length}}, // inside the surrogate pair
        {1, 2, DocumentError::OutOfBounds{2, length}},
    };
    for (const auto& c : cases) {
        auto result = d.apply_edit(c.start, c.end, "x");
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.error) << c.start << ".." << c.end;
    }
    std::vector<Replacement> overlapping = {{"", 0, 3}, {"", 2, 4}};
    EXPECT_EQ(d.apply_batch(overlapping).error(), DocumentError(DocumentError::Overlap{0, 3}));
    std::vector<Replacement> two_bad = {{"", 0, length + 2}, {"", 4, 3}};
    EXPECT_EQ(d.apply_batch(two_bad).error(),
              DocumentError(DocumentError::OutOfBounds{length + 2, length}));
    std::vector<Replacement> reversed = {{"", 0, 1}, {"x", 4, 3}};
    EXPECT_EQ(d.apply_batch(reversed).error(),
              DocumentError(DocumentError::OutOfBounds{4, length}));
    EXPECT_EQ(d.text(), before_text);
    EXPECT_EQ(d.blocks(), before_blocks);
    EXPECT_EQ(d.revision(), 1u);
    EXPECT_FALSE(d.dirty());
    EXPECT_TRUE(d.has_cached_outline());
}

TEST(DocumentEditTest, EditsRaiseRevisionAndDirty) {
    Document d = doc("hello world\n");
    EXPECT_EQ(d.apply_edit(3, 3, ""), 2u); // an empty edit still counts
    EXPECT_TRUE(d.dirty());
    EXPECT_EQ(d.apply_batch({}), 2u);
    EXPECT_EQ(d.apply_edit(0, 5, "bye"), 3u);
    EXPECT_EQ(d.text(), "bye world\n");

    Document fresh = doc("abc");
    EXPECT_EQ(fresh.apply_batch({}), 1u);
    EXPECT_FALSE(fresh.dirty());
}

TEST(DocumentEditTest, BatchOrderTouchingRangesAndSameOffsetInsertions) {
    Document d = doc("0123456789");
    std::vector<Replacement> touching = {{"A", 0, 5}, {"B", 5, 7}};
    ASSERT_TRUE(d.apply_batch(touching).has_value());
    EXPECT_EQ(d.text(), "AB789");

    Document e = doc("abcd");
    std::vector<Replacement> same = {{"X", 2, 2}, {"Y", 2, 2}};
    ASSERT_TRUE(e.apply_batch(same).has_value());
    EXPECT_EQ(e.text(), "abYXcd");
}

TEST(DocumentOutlineTest, CacheShiftedOrDropped) {
    //               0          11   16
    Document d = doc("# Top\n\npara one\n\nmiddle\n\npara two\n\n## Sub\n");
    auto first = d.toc();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(first[0].children.size(), 1u);
    const auto sub_offset = first[0].children[0].utf16_offset;
    const std::uint64_t read = d.outline_changes(0).generation;
    EXPECT_EQ(d.outline_changes(read).shifts, std::vector<blocks::toc::Shift>{});

    // Typing in "middle": its neighbours are paragraphs, so the cache is shifted.
    ASSERT_TRUE(d.apply_edit(18, 18, "ab").has_value());
    ASSERT_TRUE(d.has_cached_outline());
    EXPECT_EQ(d.toc()[0].children[0].utf16_offset, sub_offset + 2);
    EXPECT_EQ(d.toc()[0].section_end, first[0].section_end + 2);
    const Document::OutlineChanges shifted = d.outline_changes(read);
    EXPECT_GT(shifted.generation, read);
    EXPECT_EQ(shifted.shifts, (std::vector<blocks::toc::Shift>{{18, 2}}));

    // Typing at the end of the paragraph right below the heading moves the
    // headings after it.
    ASSERT_TRUE(d.apply_edit(15, 15, "x").has_value());
    ASSERT_TRUE(d.has_cached_outline());
    EXPECT_EQ(d.toc()[0].children[0].utf16_offset, sub_offset + 3);
    EXPECT_EQ(d.toc(), blocks::toc::build(d.rope(), d.blocks(), d.parse_options()));

    // Typing in a heading keeps the outline's shape but gives it a new text:
    // the changes name the heading with its text now.
    ASSERT_TRUE(d.apply_edit(3, 3, "s").has_value());
    EXPECT_TRUE(d.has_cached_outline());
    const Document::OutlineChanges retitled = d.outline_changes(shifted.generation);
    EXPECT_EQ(retitled.shifts, (std::vector<blocks::toc::Shift>{{15, 1}, {3, 1}}));
    EXPECT_EQ(retitled.retitled, (std::vector<Document::RetitledHeading>{
                                     {.index = 0, .text = "Tsop", .utf16_offset = 0}}));
    EXPECT_EQ(d.outline_changes(read).retitled, retitled.retitled);
    EXPECT_EQ(d.toc()[0].text, "Tsop");
    EXPECT_EQ(d.toc()[0].children[0].utf16_offset, sub_offset + 4);

    // A heading of another level is spliced in.
    ASSERT_TRUE(d.apply_edit(0, 0, "#").has_value());
    EXPECT_TRUE(d.has_cached_outline());
    EXPECT_EQ(d.toc()[0].level, 2u);

    // A batch away from headings shifts by each replacement in turn.
    Document b = doc("# H\n\none\n\ntwo\n\nthree\n\nfour\n\n## S\n");
    auto before = b.toc()[0].children[0].utf16_offset;
    std::vector<Replacement> batch = {{"zz", 17, 17}, {"", 10, 12}};
    ASSERT_TRUE(b.apply_batch(batch).has_value());
    ASSERT_TRUE(b.has_cached_outline());
    EXPECT_EQ(b.toc()[0].children[0].utf16_offset, before);
    EXPECT_EQ(b.toc(), blocks::toc::build(b.rope(), b.blocks(), b.parse_options()));
}

// Typing or deleting inside a block that hides lines (code, HTML, front
// matter) moves the headings after it; one that changes its extent or
// shows a heading splices the headings it shows or hides into the outline.
TEST(DocumentOutlineTest, EditsInsideBlocksThatHideLinesKeepTheOutline) {
    const std::string text = "---\nk: v\n---\n\n# A\n\n```\ncode\n# not\n```\n\n"
                             "<div>\nhtml\n</div>\n\n## B\n\n~~~\nlast";
    struct Case {
        std::string_view inside; // the edit is at the end of this text's first occurrence
        std::uint64_t removed;
        std::string_view insert;
        bool kept;
    };
    const Case cases[] = {
        {"code", 0, "x", true},
        {"code", 2, "", true},
        {"html", 0, "\nmore", true},
        {"k: v", 1, "w", true},
        {"last", 0, "s", true},
        {"last", 0, "\n~~~\n\n# C", true}, // closes the fence: a heading comes
        {"# not", 0, "\n```", true},       // the fence closes early
        {"code\n# not\n`", 1, "", true},   // takes the closing line apart
        {"# ", 2, "", true},               // a heading no more
    };
    for (const Case& c : cases) {
        Document d = doc(text);
        const auto first = d.toc();
        const std::uint64_t read = d.outline_changes(0).generation;
        const std::uint64_t at = d.utf16_at_byte(text.find(c.inside) + c.inside.size());
        ASSERT_TRUE(d.apply_edit(at - c.removed, at, std::string(c.insert)).has_value());
        EXPECT_EQ(d.has_cached_outline(), c.kept) << c.inside << " + " << c.insert;
        EXPECT_EQ(d.outline_changes(read).shifts.has_value(), c.kept) << c.inside;
        EXPECT_EQ(d.toc(), blocks::toc::build(d.rope(), d.blocks(), d.parse_options()))
            << c.inside << " + " << c.insert;
    }
}

// An edit that leaves the same headings at the same levels keeps the cached
// outline and retitles it; one that makes, removes or changes the level of
// a heading splices the headings it parsed again into it. Either way a
// reader following the changes holds the outline built afresh, after the
// edit and after its undo.
TEST(DocumentOutlineTest, HeadingEditsRetitleTheOutlineAsBuilt) {
    const std::string note = "# First `code` *em*\n\n"
                             "Text under \xF0\x9F\x98\x80 first.\n\n"
                             "## Middle\n\n"
                             "Setext title\n============\n\n"
                             "para\n\n"
                             "### Last heading\n";
    struct Case {
        std::string_view at; // the edit starts at this text's first occurrence
        std::size_t offset;  // plus these bytes
        std::size_t removed;
        std::string_view insert;
        bool kept;
    };
    const Case cases[] = {
        {"First", 2, 0, "x", true},
        {"`code`", 3, 0, "zz", true},
        {"*em*", 2, 0, "m", true},
        {"*em*", 4, 0, "!", true},
        {"Middle", 6, 0, "s", true},
        {"Middle", 6, 0, " ##", true}, // a closing sequence
        {"Middle", 2, 1, "", true},
        {"Setext", 6, 0, "X", true},
        {"====", 0, 0, "=", true},
        {"heading", 7, 0, "s", true},
        {"heading", 6, 1, "", true},    // its last letter
        {"## Middle", 0, 0, " ", true}, // at its first byte: it stays where it was
        {"First", 2, 0, "\n", true},    // the rest becomes a paragraph
        {"First", 2, 3, "", true},
        {"rst", 0, 46, "\n\n## Mi", true}, // a paste over two headings that keeps both
        {"rst", 0, 46, "", true},          // one that joins them
        {"## Middle", 0, 0, "x", true},
        {"## Middle", 0, 0, "#", true}, // another level
        {"### Last", 0, 1, "", true},
        {"### Last", 0, 4, "", true}, // no heading
        {"## Middle", 2, 1, "", true},
        {"## Middle\n", 0, 10, "", true},    // removed whole
        {"====", 0, 13, "", true},           // the underline removed
        {"para", 4, 0, "\n===", true},       // a heading comes
        {"Text under", 0, 0, "```\n", true}, // a fence over the headings after it
    };
    // The editor sends a key as a batch of one replacement: the same edit.
    for (const bool as_batch : {false, true}) {
        const auto edit = [as_batch](Document& d, std::uint64_t start, std::uint64_t end,
                                     std::string text) {
            if (as_batch) {
                return d.apply_batch(std::vector<Replacement>{{std::move(text), start, end}});
            }
            return d.apply_edit(start, end, text);
        };
        for (const Case& c : cases) {
            Document d = doc(note);
            // A reader holds the outline before the edit, and follows it.
            std::vector<HeldHeading> reader = held(d.toc());
            std::uint64_t read = d.outline_changes(0).generation;
            const auto follows = [&](std::string_view what) {
                const Document::OutlineChanges changes = d.outline_changes(read);
                EXPECT_EQ(changes.shifts.has_value(), c.kept) << what << c.at << " + " << c.insert;
                const std::vector<HeldHeading> fresh =
                    held(blocks::toc::build(d.rope(), d.blocks(), d.parse_options()));
                if (changes.shifts) {
                    reader = followed(std::move(reader), changes);
                    EXPECT_EQ(reader, fresh) << what << c.at << " + " << c.insert;
                }
                reader = fresh;
                read = changes.generation;
            };
            const std::size_t byte = note.find(c.at) + c.offset;
            const std::uint64_t start = d.utf16_at_byte(byte);
            const std::uint64_t end = d.utf16_at_byte(byte + c.removed);
            ASSERT_TRUE(edit(d, start, end, std::string(c.insert)).has_value());
            EXPECT_EQ(d.has_cached_outline(), c.kept) << c.at << " + " << c.insert;
            follows("");
            EXPECT_EQ(d.toc(), blocks::toc::build(d.rope(), d.blocks(), d.parse_options()))
                << c.at << " + " << c.insert;

            const std::uint64_t inserted = text::measure(c.insert).utf16;
            ASSERT_TRUE(edit(d, start, start + inserted, note.substr(byte, c.removed)));
            ASSERT_EQ(d.text(), note);
            EXPECT_EQ(d.has_cached_outline(), c.kept) << "undo " << c.at << " + " << c.insert;
            follows("undo ");
            EXPECT_EQ(d.toc(), blocks::toc::build(d.rope(), d.blocks(), d.parse_options()))
                << "undo " << c.at << " + " << c.insert;
        }
    }

    // A batch of several replacements builds the outline again.
    Document d = doc(note);
    d.toc();
    const auto at = [&](std::string_view text) { return d.utf16_at_byte(note.find(text)); };
    std::vector<Replacement> two = {{"x", at("First"), at("First")},
                                    {"y", at("Middle"), at("Middle")}};
    ASSERT_TRUE(d.apply_batch(two).has_value());
    EXPECT_FALSE(d.has_cached_outline());
    EXPECT_EQ(d.toc(), blocks::toc::build(d.rope(), d.blocks(), d.parse_options()));
}

// Typing on in a heading, and before it, with the outline read now and then.
TEST(DocumentOutlineTest, TypingInAHeadingKeepsTheOutlineAsBuilt) {
    Document d = doc("intro\n\n# A\n\n## B\n\ntext\n\n## C\n");
    // A reader that follows the changes now and then, without reading the
    // whole outline again.
    std::vector<HeldHeading> reader = held(d.toc());
    std::uint64_t read = d.outline_changes(0).generation;
    std::uint64_t caret = d.utf16_at_byte(d.text().find("## B") + 4);
    for (int key = 0; key < 40; ++key) {
        const std::uint64_t at = key % 5 == 4 ? 0 : caret;
        ASSERT_TRUE(d.apply_edit(at, at, at == 0 ? "i" : "b").has_value());
        ++caret;
        ASSERT_TRUE(d.has_cached_outline()) << key;
        if (key % 3 == 0) {
            ASSERT_EQ(d.toc(), blocks::toc::build(d.rope(), d.blocks(), d.parse_options())) << key;
        }
        if (key % 4 == 1) {
            const Document::OutlineChanges changes = d.outline_changes(read);
            ASSERT_TRUE(changes.shifts) << key;
            reader = followed(std::move(reader), changes);
            read = changes.generation;
            ASSERT_EQ(reader, held(d.toc())) << key;
        }
    }
    EXPECT_EQ(d.toc(), blocks::toc::build(d.rope(), d.blocks(), d.parse_options()));
    // A heading that comes is spliced in beside the retitled texts kept.
    ASSERT_TRUE(d.apply_edit(d.utf16_len(), d.utf16_len(), "\n# D\n").has_value());
    EXPECT_TRUE(d.has_cached_outline());
    EXPECT_EQ(d.toc(), blocks::toc::build(d.rope(), d.blocks(), d.parse_options()));
}

// A heading shows a reference link's text by the definitions wherever they
// stand, as the preview does; an edit that makes, changes or takes one away
// gives it its text anew, and a reader following the changes sees that too.
TEST(DocumentOutlineTest, HeadingsReadTheDocumentsDefinitions) {
    Document d = doc("# See [docs][r] and [x]\n\ntext\n\n[r]: https://a.b\n\n## [y][]\n");
    std::vector<HeldHeading> reader = held(d.toc());
    ASSERT_EQ(reader.size(), 2u);
    EXPECT_EQ(reader[0].text, "See docs and [x]");
    std::uint64_t read = d.outline_changes(0).generation;
    struct Case {
        std::string_view at; // the edit starts at this text's first occurrence
        std::size_t removed;
        std::string_view insert;
        std::string_view first;
        std::string_view second;
    };
    const Case cases[] = {
        {"[r]:", 0, "[x]: b.md\n", "See docs and x", "[y][]"},
        {"[r]:", 1, "[q", "See [docs][r] and x", "[y][]"},
        {"text", 0, "[Y]: c.md\n\n", "See [docs][r] and x", "y"},
        {"[x]:", 9, "", "See [docs][r] and [x]", "y"},
        {"text", 4, "more", "See [docs][r] and [x]", "y"},
    };
    for (const Case& c : cases) {
        const std::uint64_t start = d.utf16_at_byte(d.text().find(c.at));
        const std::uint64_t end = d.utf16_at_byte(d.text().find(c.at) + c.removed);
        ASSERT_TRUE(d.apply_edit(start, end, std::string(c.insert)).has_value()) << c.insert;
        const std::vector<HeldHeading> now = held(d.toc());
        ASSERT_EQ(now.size(), 2u) << c.insert;
        EXPECT_EQ(now[0].text, c.first) << c.insert;
        EXPECT_EQ(now[1].text, c.second) << c.insert;
        const Document::OutlineChanges changes = d.outline_changes(read);
        if (changes.shifts) {
            reader = followed(std::move(reader), changes);
            EXPECT_EQ(reader, now) << c.insert;
        }
        reader = now;
        read = changes.generation;
    }
}

// Only a definition's label decides what a heading shows: keys in its
// destination or title keep the outline, which a note with thousands of
// headings built again on every such key.
TEST(DocumentOutlineTest, KeysInADefinitionsDestinationKeepTheOutline) {
    Document d = doc("# See [docs][r]\n\ntext\n\n[r]: https://a.b \"T\"\n");
    ASSERT_EQ(d.toc().front().text, "See docs");
    for (const std::string_view after : {"https://a.b", "\"T"}) {
        const std::uint64_t at = d.utf16_at_byte(d.text().find(after) + after.size());
        ASSERT_TRUE(d.apply_edit(at, at, "x").has_value());
        EXPECT_TRUE(d.has_cached_outline()) << after;
        EXPECT_EQ(d.toc().front().text, "See docs") << after;
    }
    // A label typed into still gives the heading its text anew.
    const std::uint64_t at = d.utf16_at_byte(d.text().find("[r]:") + 2);
    ASSERT_TRUE(d.apply_edit(at, at, "x").has_value());
    EXPECT_EQ(d.toc().front().text, "See [docs][r]");
}

TEST(DocumentOutlineTest, AHeadingRetitledAsADefinitionGoesShowsItsNewText) {
    // One edit takes a definition away (the labels change) and gives the
    // heading after it, which keeps its block, another text.
    Document d = doc("# Top [r]\n\n[a]: /x\nTitle\n---\n");
    ASSERT_EQ(d.toc().back().children.size(), 1u);
    ASSERT_EQ(d.toc().back().children.front().text, "Title");
    const std::uint64_t from = d.utf16_at_byte(d.text().find("[a]"));
    const std::uint64_t to = d.utf16_at_byte(d.text().find("\n---"));
    ASSERT_TRUE(d.apply_edit(from, to, "New").has_value());
    ASSERT_EQ(d.toc().back().children.size(), 1u);
    EXPECT_EQ(d.toc().back().children.front().text, "New");
}

TEST(DocumentPositionTest, Queries) {
    Document d = doc("a\xE2\x80\xA8"
                     "b\xF0\x9F\x98\x80");
    EXPECT_EQ(d.position_at(2), (offset::Position{1, 0}));
    EXPECT_EQ(d.position_at(100), (offset::Position{1, 2}));
    EXPECT_EQ(d.byte_at_utf16(d.utf16_len()), d.rope().len_bytes());
    EXPECT_EQ(d.byte_at_utf16(d.utf16_len() + 1), std::nullopt);
    EXPECT_EQ(d.utf16_at_byte(2), 1u); // inside the line separator
    EXPECT_EQ(d.slice(0, 3).value(), "a\xE2\x80\xA8"
                                     "b");
}

// The list facts kept through random edits in and around lists (items
// split, joined, indented, renumbered, loosened, cut off by a definition or
// a fence) are those a fresh read of the edited text gives.
TEST(DocumentEditTest, ListFactsFollowEdits) {
    static const std::vector<std::string> pieces = {
        "- ",       "* ",      "1. ",       "2) ",   "\n", "\n\n",   "  ",   "x",    "- a\n",
        "1. b\n\n", "  - c\n", "[r]: /u\n", "```\n", "> ", "para\n", "    ", "\r\n",
    };
    std::mt19937 rng(83);
    for (int round = 0; round < 40; ++round) {
        std::string text;
        for (int i = 0; i < 30; ++i) {
            text += pieces[rng() % pieces.size()];
            // Now and then a long list, whose ends lie far apart.
            if (rng() % 10 == 0) {
                for (int item = 0; item < 40; ++item) {
                    text += "- i\n";
                }
            }
        }
        Document d = doc(text);
        for (int step = 0; step < 60; ++step) {
            const std::uint64_t length = d.utf16_len();
            const std::uint64_t start = length == 0 ? 0 : rng() % (length + 1);
            const std::uint64_t end = std::min<std::uint64_t>(length, start + rng() % 4);
            ASSERT_TRUE(d.apply_edit(start, end, pieces[rng() % pieces.size()]));
            // A window read keeps the marks of its lists only.
            const std::size_t n = d.block_list().size();
            const std::size_t at = n == 0 ? 0 : rng() % n;
            blocks::lists::list_facts(d.rope(), d.block_list(), at, at + 2, d.parse_options());
            if (step % 3 == 0) {
                const blocks::BlockList fresh(d.blocks());
                ASSERT_EQ(
                    blocks::lists::list_facts(d.rope(), d.block_list(), 0, n, d.parse_options()),
                    blocks::lists::list_facts(d.rope(), fresh, 0, n, d.parse_options()))
                    << "round " << round << " step " << step << ": " << d.text();
            }
        }
    }
}

// The marks of the link definitions follow every edit as a fresh read of
// the text finds them, and the definitions read through them are the
// document's: an edit that joins or splits a "]" and ":" included.
TEST(DocumentEditTest, DefinitionMarksFollowEdits) {
    Document d = doc("See [a][r].\n\n[r] https://x.org\n\nend]:\n");
    blocks::references::DocumentReferences references;
    const auto check = [&](std::string_view after) {
        EXPECT_EQ(d.definition_marks(), blocks::references::DefinitionMarks{}.of(d.rope()))
            << after;
        EXPECT_EQ(references.of(d), blocks::references::document_references(
                                        d.rope(), d.block_list(), d.parse_options()))
            << after;
    };
    check("open");
    const std::uint64_t gap = d.text().find("] https");
    ASSERT_TRUE(d.apply_edit(gap + 1, gap + 1, ":"));
    check("a colon makes a definition");
    EXPECT_EQ(references.of(d).size(), 1u);
    ASSERT_TRUE(d.apply_edit(0, 0, "]:\n"));
    check("a mark before all others");
    ASSERT_TRUE(d.apply_edit(gap + 3, gap + 4, ""));
    check("the definition's ] removed");
    EXPECT_TRUE(references.of(d).empty());
    const std::uint64_t end = d.utf16_len();
    const std::vector<Replacement> across{{"]", end - 3, end - 2}, {"", end - 2, end - 1}};
    ASSERT_TRUE(d.apply_batch(across));
    check("a batch across a mark");
    ASSERT_TRUE(d.apply_edit(0, d.utf16_len(), "[x]: /y\n"));
    check("the whole text replaced");
    EXPECT_EQ(references.of(d).size(), 1u);
}

} // namespace
} // namespace quillet::document
