/*
 * Exercises documents through the API layer against real files in a temporary folder: opening,
 * editing, block and markup queries, saving, diffing, planned edits, highlighting and faults. A
 * typical test writes a file, opens it as a document, calls operations through ok or failure, and
 * compares the text, revision, dirty flag or bytes on disk. Offsets are UTF-16 units while the
 * literals are UTF-8 bytes, so many texts hold an astral character to make the two differ. Plans
 * are computed by one call and change nothing until their replacements are applied by another.
 */
#include "api_result.h"
#include "ffi/document.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>

namespace quillet::ffi {
namespace {

namespace fs = std::filesystem;
using namespace api;

using testing::failure;
using testing::ok;

// GoogleTest builds a new fixture for each test, so no files are shared between tests. The leading
// :: on the base is needed: inside quillet::ffi a bare testing means quillet::ffi::testing, where
// ok and failure live.
class DocumentTest : public ::testing::Test {
protected:
    // A file of the temporary folder opened as a standalone document allowed there.
    Ref<FfiDocument> open(std::string_view bytes, const std::string& name = "note.md") {
        // Writes the file before opening it, so a second call with the same name overwrites what
        // an earlier document of the test was read from. Pass different names where both files
        // matter.
        quillet::test::write_file(dir / name, bytes);
        return ok(FfiDocument::open(dir / name, {dir.path()}));
    }

    quillet::test::TempDir dir;
};

// Sends only the replacements; a plan's postSelection is for the caller and has no effect on the
// document. A refused batch throws out of ok and ends the test.
void apply(const FfiDocument& doc, const FfiEditPlan& plan) {
    ok(doc.apply_edits(plan.replacements));
}

TEST_F(DocumentTest, OpensCleanWithTheFileForm) {
    // A big-endian mark and four two-byte units, "a", CR, LF and "b", make 10 bytes. The length is
    // given because the text is full of NULs.
    quillet::test::write_file(dir / "wide.md", std::string("\xFE\xFF\0a\0\r\0\n\0b", 10));
    auto doc = ok(FfiDocument::open((dir / "./wide.md").string(), {}));
    EXPECT_EQ(ok(doc->text()), "a\r\nb");
    EXPECT_EQ(ok(doc->path()), (dir / "./wide.md").string()); // as given, not canonical
    EXPECT_EQ(ok(doc->revision()), 1u);
    EXPECT_FALSE(ok(doc->is_dirty()));
    EXPECT_EQ(ok(doc->encoding()), FfiDocumentEncoding::utf16Be);
    EXPECT_EQ(ok(doc->line_ending()), FfiLineEnding::crlf);

    auto missing = failure(FfiDocument::open(dir / "missing.md", {}));
    EXPECT_TRUE(missing.is<FfiError::Io>());
    // A lone 0xFF can't be UTF-8, so this file is read but not decoded, which is reported apart
    // from the missing file's Io error.
    quillet::test::write_file(dir / "bad.md", "\xFF");
    EXPECT_TRUE(failure(FfiDocument::open(dir / "bad.md", {})).is<FfiError::Encoding>());
}

TEST_F(DocumentTest, OpenStepAllowsTheFolderEvenWhenTheOpenFails) {
    auto allowlist = std::make_shared<WriteAllowlist>();
    // Only the folder is created, never the file, so the open has to fail. The allowlist still
    // gains the file's parent, which shows the folder is added without waiting for the open's
    // outcome.
    fs::create_directory(dir / "sub");
    EXPECT_FALSE(open_document_with(dir / "sub/missing.md", allowlist, nullptr).has_value());
    EXPECT_EQ(allowlist->roots(), std::vector<fs::path>{dir / "sub"});
}

TEST_F(DocumentTest, EditsRaiseTheRevisionAndBadOnesChangeNothing) {
    // The emoji takes 2 units, then the space, "a" and "b" one each: 5 in all. Range 3 to 4 is
    // therefore "a", and putting "xy" there makes the length 6.
    auto doc = open("\xF0\x9F\x98\x80 ab");
    EXPECT_EQ(ok(doc->len_utf16()), 5u);
    EXPECT_EQ(ok(doc->apply_edit(3, 4, "xy")), 2u);
    EXPECT_EQ(ok(doc->text()), "\xF0\x9F\x98\x80 xyb");
    EXPECT_TRUE(ok(doc->is_dirty()));

    struct Case {
        const char* name;
        std::uint64_t start, end;
        std::uint64_t offset; // of the OutOfBounds; the length is always 6
    };
    // The reported offset is the one at fault: the start when the range is reversed (5), the end
    // when it runs over (7), and the split position inside the emoji (1). slice and apply_edit
    // must agree on it.
    for (const Case& c : {Case{"end before start", 5, 3, 5}, Case{"past the end", 0, 7, 7},
                          Case{"inside a surrogate pair", 0, 1, 1}}) {
        auto expected = FfiError(FfiError::OutOfBounds{.offset = c.offset, .len = 6});
        EXPECT_EQ(failure(doc->slice(c.start, c.end)), expected) << c.name;
        EXPECT_EQ(failure(doc->apply_edit(c.start, c.end, "z")), expected) << c.name;
    }
    EXPECT_EQ(ok(doc->slice(0, 0)), "");
    EXPECT_EQ(ok(doc->slice(3, 6)), "xyb");
    // Still 2, from the one good edit: the three refused edits did not count as revisions.
    EXPECT_EQ(ok(doc->revision()), 2u);
}

TEST_F(DocumentTest, BatchesAreCheckedWholeBeforeAnyChange) {
    auto doc = open("0123456789");
    // An empty batch succeeds but is no edit: it returns the current revision, 1, and leaves the
    // document clean.
    EXPECT_EQ(ok(doc->apply_edits({})), 1u);
    EXPECT_FALSE(ok(doc->is_dirty()));

    // The earlier replacement in the text runs into the later one.
    EXPECT_EQ(failure(doc->apply_edits(
                  {{.start = 6, .end = 8, .text = "b"}, {.start = 2, .end = 7, .text = "a"}})),
              FfiError(FfiError::Overlap{.start = 2, .end = 7}));
    // The replacement of 6 to 8 was valid by itself, yet it was not applied either, because 2 to 7
    // overlaps it. Callers can rely on a refused batch leaving the text whole.
    EXPECT_EQ(ok(doc->text()), "0123456789");

    // Touching replacements are accepted and applied against the original text.
    EXPECT_EQ(ok(doc->apply_edits(
                  {{.start = 2, .end = 4, .text = "a"}, {.start = 4, .end = 6, .text = "b"}})),
              2u);
    // "23" becomes "a" and "45" becomes "b". The second range still means 4 to 6 of the original,
    // although the first replacement shortened the text by one. Both count as a single revision.
    EXPECT_EQ(ok(doc->text()), "01ab6789");
}

TEST_F(DocumentTest, IllFormedTextArgumentsArriveAsReplacementCharacters) {
    auto doc = open("ab");
    // Neither byte can stand alone in UTF-8, so each becomes its own U+FFFD. The cut-off
    // three-byte sequence in the next call becomes a single one, giving 1 + 1 + 2 + 1 = 5 units.
    ok(doc->apply_edit(1, 1, "\xFF\xC3"));
    ok(doc->apply_edits({{.start = 0, .end = 0, .text = "\xE2\x82"}}));
    EXPECT_EQ(ok(doc->text()), "\xEF\xBF\xBD"
                               "a\xEF\xBF\xBD\xEF\xBF\xBD"
                               "b");
    EXPECT_EQ(ok(doc->len_utf16()), 5u); // every later offset still agrees with the text
    EXPECT_EQ(ok(doc->slice(4, 5)), "b");
    EXPECT_TRUE(ok(doc->diff_with_text("\xFF")).size() == 1);
}

TEST_F(DocumentTest, WindowTakesOnlyBlocksMeetingIt) {
    // Heading (UTF-16 0..), paragraph "para" from 8, list item "- item" from 14; the
    // heading's astral character makes bytes and UTF-16 units differ.
    auto doc = open("# A \xF0\x9F\x98\x80\n\npara\n\n- item\n");
    // Reduces a window to the ids of the blocks it takes. They count up from 1 in document order
    // in this freshly opened text, so the expectations below can be read as first, second and
    // third block.
    auto ids = [&](std::uint64_t start, std::uint64_t end) {
        std::vector<std::uint64_t> out;
        for (const FfiBlock& b : ok(doc->blocks(start, end))) {
            out.push_back(b.id);
        }
        return out;
    };
    using Ids = std::vector<std::uint64_t>;
    // The window may reach far past the text; it is cut to what exists rather than refused as
    // slice would.
    EXPECT_EQ(ids(0, 1000), (Ids{1, 2, 3}));
    EXPECT_EQ(ids(9, 9), Ids{2});  // an empty window strictly inside a block
    EXPECT_EQ(ids(10, 2), Ids{2}); // a reversed one counts as empty
    EXPECT_EQ(ids(8, 8), Ids{});   // not at a block's first character
    EXPECT_EQ(ids(0, 8), Ids{1});  // a block starting at the end is not taken
    EXPECT_EQ(ids(0, 9), (Ids{1, 2}));
    EXPECT_EQ(ids(100, 200), Ids{}); // beyond the end

    auto blocks = ok(doc->blocks(0, 1000));
    EXPECT_EQ(blocks[0].kind, FfiBlockKind(FfiBlockKind::heading{.level = 1}));
    // "# A " is 4 units and the emoji 2, so two line breaks put "para" at 8. Counted in bytes it
    // would be 10.
    EXPECT_EQ(blocks[1].utf16Start, 8u);
    EXPECT_EQ(blocks[2].utf16Start, 14u);
    // The item is the only one in its list, and the list field holds that item's own id.
    EXPECT_EQ(blocks[2].kind, FfiBlockKind(FfiBlockKind::listItem{.ordered = false,
                                                                  .marker = "-",
                                                                  .indent = 0,
                                                                  .checked = {},
                                                                  .list = blocks[2].id,
                                                                  .looseList = false}));

    // The empty window at 9 picks the paragraph by the same rule as blocks does, so one entry with
    // the matching id and start is expected.
    auto markup = ok(doc->markup(9, 9));
    ASSERT_EQ(markup.size(), 1u);
    EXPECT_EQ(markup[0].id, 2u);
    EXPECT_EQ(markup[0].utf16Start, 8u);
    ASSERT_EQ(markup[0].runs.size(), 1u);
    EXPECT_EQ(markup[0].runs[0].text, "para");
}

// A list item block's items cross with their markers, depths, task boxes,
// document offsets (after an astral character: UTF-16 units) and runs.
TEST_F(DocumentTest, ListItemMarkupItemsCross) {
    auto doc = open("# A \xF0\x9F\x98\x80\n\n- [x] a\n  1. b\n");
    // The nested "1. b" does not get a markup entry of its own: both items belong to one block and
    // are told apart by depth.
    auto markup = ok(doc->markup(9, 9));
    ASSERT_EQ(markup.size(), 1u);
    const auto& items = markup[0].items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FALSE(items[0].ordered);
    EXPECT_EQ(items[0].marker, "-");
    EXPECT_EQ(items[0].depth, 0u);
    EXPECT_EQ(items[0].checked, std::optional<bool>(true));
    EXPECT_EQ(items[0].utf16Start, 8u);
    ASSERT_EQ(items[0].runs.size(), 1u);
    EXPECT_EQ(items[0].runs[0].text, "a");
    EXPECT_TRUE(items[1].ordered);
    EXPECT_EQ(items[1].marker, "1.");
    EXPECT_EQ(items[1].depth, 1u);
    EXPECT_EQ(items[1].checked, std::nullopt);
    // The first item starts at 8 and fills 7 units, its line break is at 15, and two spaces of
    // indent follow. So 18 is the position of the "1." marker, not of its line.
    EXPECT_EQ(items[1].utf16Start, 18u);
    ASSERT_EQ(items[1].runs.size(), 1u);
    EXPECT_EQ(items[1].runs[0].text, "b");
    // The outer item's range takes in the nested one, so both end at the same place.
    EXPECT_EQ(items[0].utf16End, items[1].utf16End);
}

// A block's display text and where a code body starts cross in UTF-16 units.
TEST_F(DocumentTest, DisplayTextCrosses) {
    auto doc = open("# A \xF0\x9F\x98\x80 *b*\n\n  ```\n  code\n  ```\n");
    auto markup = ok(doc->markup(0, 100));
    ASSERT_EQ(markup.size(), 2u);
    EXPECT_EQ(markup[0].text, "A \xF0\x9F\x98\x80 b");
    // The heading's text follows "# ", yet textStart stays 0 here. In this text only the code body
    // gets a position.
    EXPECT_EQ(markup[0].textStart, 0u);
    // The two spaces before "code" are dropped to match the indent of the opening fence. textStart
    // below still points to the start of that line, 18, not to the "c" at 20.
    EXPECT_EQ(markup[1].text, "code");
    EXPECT_EQ(markup[1].textStart, 18u); // after "# A 😀 *b*\n\n  ```\n"
}

// A block's markup reads the document's link reference definitions, and
// their generation says when one changed.
TEST_F(DocumentTest, ReferenceLinksFollowTheDocumentsDefinitions) {
    auto doc = open("See [the site][ref].\n\n[ref]: https://one.org\n");
    // Describes the first linked run of the first block, as "text -> target", or gives "none". The
    // markup is fetched again on each call, so it reflects the edits made in between.
    auto link = [&] {
        auto markup = ok(doc->markup(0, ok(doc->len_utf16())));
        for (const FfiInlineRun& run : markup.at(0).runs) {
            if (run.link) {
                return run.text + " -> " + *run.link;
            }
        }
        return std::string("none");
    };
    EXPECT_EQ(link(), "the site -> https://one.org");
    const std::uint64_t first = ok(doc->references_generation());
    std::string text = ok(doc->text());
    // The text is ASCII, so the byte positions from find serve as UTF-16 offsets. The new target
    // has the same length as the old one, so the generation must follow the definition's content,
    // not the size or position of the text.
    ok(doc->apply_edit(text.find("one"), text.find("one") + 3, "two"));
    EXPECT_NE(ok(doc->references_generation()), first);
    EXPECT_EQ(link(), "the site -> https://two.org");
    const std::uint64_t second = ok(doc->references_generation());
    // Makes the paragraph 4 units longer and so moves the definition down without changing it. The
    // generation stays, which lets a reader keep markup that depends on definitions.
    ok(doc->apply_edit(0, 3, "Look at"));
    EXPECT_EQ(ok(doc->references_generation()), second);
    text = ok(doc->text());
    // The colon in the search matters: without it the "[ref]" in the paragraph would be found
    // first. Removing the bracket leaves no definition for the label, so the reference stops being
    // a link.
    ok(doc->apply_edit(text.find("[ref]:"), text.find("[ref]:") + 1, ""));
    EXPECT_EQ(link(), "none");
}

TEST_F(DocumentTest, EveryBlockKindKeepsItsPayload) {
    auto doc = open("---\ntitle: x\n---\n# H\n\n- [x] done\n\n> q\n\n~~~rust\nfn\n~~~\n\n"
                    "| a | b |\n|:--|--:|\n| c | d |\n\n***\n\n<div>\n</div>\n\n2) two\n\np\n");
    std::vector<FfiBlockKind> kinds;
    // The ids are needed below, as each of the two list items names its own id as its list. The
    // items are far apart and differ in marker, so they are in separate lists.
    const std::vector<FfiBlock> blocks = ok(doc->blocks(0, 1000));
    for (const FfiBlock& b : blocks) {
        kinds.push_back(b.kind);
    }
    ASSERT_EQ(blocks.size(), 10u);
    using K = FfiBlockKind;
    EXPECT_EQ(kinds, (std::vector<K>{
                         K::frontmatter{},
                         K::heading{.level = 1},
                         K::listItem{.ordered = false,
                                     .marker = "-",
                                     .indent = 0,
                                     .checked = true,
                                     .list = blocks[2].id,
                                     .looseList = false},
                         K::blockQuote{},
                         K::codeFence{.fenceChar = "~", .lang = "rust"},
                         K::table{.alignments = {FfiAlignment::left, FfiAlignment::right}},
                         K::thematicBreak{},
                         K::htmlBlock{},
                         K::listItem{.ordered = true,
                                     .marker = "2)",
                                     .indent = 0,
                                     .checked = {},
                                     .list = blocks[8].id,
                                     .looseList = false},
                         K::paragraph{},
                     }));

    // The table's markup and the caret contexts of a cell and of the fence.
    std::string text = ok(doc->text()); // ASCII: bytes are UTF-16 units
    // An empty window is enough because the body row lies strictly inside the table block, which
    // starts at the header.
    auto table = ok(doc->markup(text.find("| c"), text.find("| c")));
    ASSERT_EQ(table.size(), 1u);
    ASSERT_TRUE(table[0].table.has_value());
    EXPECT_EQ(table[0].table->alignments, (std::vector{FfiAlignment::left, FfiAlignment::right}));
    // rows holds body rows only, so the one row is "c" and "d" without the header. The indexes on
    // the next line are row, column and run.
    ASSERT_EQ(table[0].table->rows.size(), 1u);
    EXPECT_EQ(table[0].table->rows[0][1][0].text, "d");

    // Gives the caret context at the first occurrence of the needle. A position without a context
    // makes value() throw, which fails the test there instead of comparing defaults.
    auto at = [&](std::string_view needle) {
        return ok(doc->context_at(text.find(needle))).value();
    };
    auto cell = at("d |");
    EXPECT_TRUE(cell.block.is<K::table>());
    // Here the row is counted from the header as 0 and the delimiter line as 1, so the first body
    // row is 2, while the same row has index 0 in the markup above.
    EXPECT_EQ(cell.table, (FfiTableContext{.row = 2, .col = 1, .align = FfiAlignment::right}));
    auto fence = at("fn");
    EXPECT_EQ(fence.codeFence,
              (FfiCodeFenceContext{.lang = "rust", .fenceChar = "~", .indent = 0}));
    EXPECT_TRUE(fence.plainText);
    auto item = at("done");
    ASSERT_EQ(item.listStack.size(), 1u);
    EXPECT_EQ(item.listStack[0].checked, true);
}

TEST_F(DocumentTest, CallsFromManyThreadsAreSerialised) {
    auto doc = open("");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // A failure inside ok throws, and an exception leaving a thread's function terminates the
        // whole test program, so a broken lock shows up as an abort and not only as a failed
        // check.
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                ok(doc->apply_edit(0, 0, "x"));
                // Two separate calls, between which other threads may insert. The length can then
                // be out of date, but never past the end, since the text only grows.
                ok(doc->blocks(0, ok(doc->len_utf16())));
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    // Four threads make 200 edits each, and a new document starts at revision 1: 801. A lost
    // update would show in this number or in the length below.
    EXPECT_EQ(ok(doc->revision()), 801u);
    EXPECT_EQ(ok(doc->len_utf16()), 800u);
}

TEST_F(DocumentTest, PositionsCountFromOne) {
    auto doc = open("ab\n\xF0\x9F\x98\x80x");
    EXPECT_EQ(ok(doc->position_at(0)), (FfiDocumentPosition{.line = 1, .column = 1}));
    // Offset 5 is the "x" after the emoji's two units at 3 and 4. Its column is 2, so a column
    // counts the emoji as one character. An offset past the end, such as 99 below, is taken as the
    // end.
    EXPECT_EQ(ok(doc->position_at(5)), (FfiDocumentPosition{.line = 2, .column = 2}));
    EXPECT_EQ(ok(doc->position_at(99)), (FfiDocumentPosition{.line = 2, .column = 3}));
}

TEST_F(DocumentTest, SaveWritesDirtyDocumentsAndCallsTheHookOutsideTheLock) {
    quillet::test::write_file(dir / "a.md", "old");
    std::vector<fs::path> hooked;
    // Declared before the hook because the hook captures it by reference, and filled only after
    // the hook exists. That order works because the hook is not called until a save writes.
    Ref<FfiDocument> doc;
    auto hook =
        std::make_shared<const std::function<void(const fs::path&)>>([&](const fs::path& path) {
            hooked.push_back(path);
            EXPECT_FALSE(ok(doc->is_dirty())); // the lock is free and the flag cleared
        });
    doc = ok(open_document_with(dir / "a.md", std::make_shared<WriteAllowlist>(), hook));

    ok(doc->save()); // clean: nothing written, no call
    EXPECT_TRUE(hooked.empty());

    ok(doc->apply_edit(0, 3, "new"));
    ok(doc->save());
    EXPECT_EQ(quillet::test::read_file(dir / "a.md"), "new");
    EXPECT_EQ(hooked, std::vector<fs::path>{dir / "a.md"});

    ok(doc->apply_edit(0, 0, "!"));
    ::chmod((dir / "a.md").c_str(), 0444);
    // The file lost its write permission after the last save, so this one is refused. The edit
    // stays in the buffer, the document stays dirty, and the hook count below does not move.
    EXPECT_EQ(failure(doc->save()), FfiError(FfiError::ReadOnly{}));
    EXPECT_TRUE(ok(doc->is_dirty()));
    EXPECT_EQ(hooked.size(), 1u);
}

TEST_F(DocumentTest, RelocateChangesOnlyThePathAndAllowsItsFolder) {
    auto doc = open("text");
    ok(doc->apply_edit(0, 0, "more "));
    quillet::test::TempDir elsewhere; // under no root of the document
    // The new folder must become allowed as part of this call, or the save further down would have
    // no right to write there.
    ok(doc->relocate((elsewhere / "moved.md").string()));
    EXPECT_EQ(ok(doc->path()), (elsewhere / "moved.md").string());
    EXPECT_TRUE(ok(doc->is_dirty()));
    // Revision 2 comes from the edit alone; a new path is not a change of text.
    EXPECT_EQ(ok(doc->revision()), 2u);
    // Nothing is moved or created on disk until the save, and even then the old file stays where
    // it was with its old bytes.
    EXPECT_FALSE(fs::exists(elsewhere / "moved.md"));

    ok(doc->save());
    EXPECT_EQ(quillet::test::read_file(elsewhere / "moved.md"), "more text");
    EXPECT_EQ(quillet::test::read_file(dir / "note.md"), "text");
}

TEST_F(DocumentTest, AnEmptyDocumentAdoptsTheFormItsSaveWrites) {
    struct Case {
        FfiDocumentEncoding encoding;
        FfiLineEnding ending;
        std::string saved; // of "a" and a break
    };
    // The literals are split after the marks because a hex escape takes in every hex digit that
    // follows, and "a" is one. The UTF-16 entries need a length for their NULs: 2 bytes of mark
    // and 2 for each unit, so 8 and 6.
    const std::vector<Case> cases{
        {FfiDocumentEncoding::utf16Le, FfiLineEnding::crlf,
         std::string("\xFF\xFE"
                     "a\0\r\0\n\0",
                     8)},
        {FfiDocumentEncoding::utf16Be, FfiLineEnding::cr, std::string("\xFE\xFF\0a\0\r", 6)},
        {FfiDocumentEncoding::utf8Bom, FfiLineEnding::lf,
         "\xEF\xBB\xBF"
         "a\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.encoding));
        // Each round writes the same file empty again, so the form adopted in one round can't
        // reach the next.
        auto doc = open("", "empty.md");
        // True means the form was taken. It is not an edit, so the document stays clean and the
        // form reaches the disk only with a later save.
        EXPECT_TRUE(ok(doc->adopt_form(c.encoding, c.ending)));
        EXPECT_EQ(ok(doc->encoding()), c.encoding);
        EXPECT_EQ(ok(doc->line_ending()), c.ending);
        EXPECT_FALSE(ok(doc->is_dirty()));
        // The text put back holds its own breaks.
        const std::string text = c.ending == FfiLineEnding::crlf ? "a\r\n"
                                 : c.ending == FfiLineEnding::cr ? "a\r"
                                                                 : "a\n";
        ok(doc->apply_edit(0, 0, text));
        ok(doc->save());
        EXPECT_EQ(quillet::test::read_file(dir / "empty.md"), c.saved);
    }
    // A document that holds text keeps the form it was read in.
    auto doc = open("text\r\n", "full.md");
    // A refusal is reported as false, not as an error, and the encoding and line ending stay as
    // read.
    EXPECT_FALSE(ok(doc->adopt_form(FfiDocumentEncoding::utf16Le, FfiLineEnding::lf)));
    EXPECT_EQ(ok(doc->encoding()), FfiDocumentEncoding::utf8);
    EXPECT_EQ(ok(doc->line_ending()), FfiLineEnding::crlf);
}

TEST_F(DocumentTest, SaveCopyWritesTheFileFormElsewhereAndLeavesTheDocumentAsItWas) {
    struct Case {
        std::string name;
        std::string bytes;
    };
    // The forms differ in unit order, mark and breaks. The third mixes CR and CRLF, so an
    // identical copy also shows that breaks are not made uniform.
    const std::vector<Case> cases{
        {"utf16le-bom-crlf.md", std::string("\xFF\xFE"
                                            "a\0\r\0\n\0b\0",
                                            10)},
        // No mark (told by the byte that is not UTF-8): none written.
        {"utf16be-crlf.md", std::string("\0a\0\r\0\n\0\xE9", 8)},
        {"utf8-bom-cr.md", "\xEF\xBB\xBF"
                           "a\rb\r\nc"},
        {"utf8.md", "plain\n"},
    };
    quillet::test::TempDir elsewhere; // under no root of the document
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = open(c.bytes, c.name);
        // Succeeds though the target folder was never allowed for this document, unlike a save,
        // which goes to the document's own path.
        ok(doc->save_copy((elsewhere / c.name).string()));
        EXPECT_EQ(quillet::test::read_file(elsewhere / c.name), c.bytes);
    }

    // An edited buffer is copied as it stands; the document stays dirty at
    // its own path, which keeps its old bytes.
    auto doc = open(std::string("\xFF\xFE"
                                "a\0\r\0\n\0",
                                8),
                    "edited.md");
    // "a", CR and LF take offsets 0 to 2, so 3 is the end of the text. The character is two bytes
    // in UTF-8 and one unit in UTF-16, written as E9 00, which brings the copy from 8 to 10 bytes.
    ok(doc->apply_edit(3, 3, "\xC3\xA9"));
    ok(doc->save_copy((elsewhere / "copy.md").string()));
    EXPECT_EQ(quillet::test::read_file(elsewhere / "copy.md"), std::string("\xFF\xFE"
                                                                           "a\0\r\0\n\0\xE9\0",
                                                                           10));
    EXPECT_EQ(ok(doc->path()), (dir / "edited.md").string());
    EXPECT_TRUE(ok(doc->is_dirty()));
    EXPECT_EQ(quillet::test::read_file(dir / "edited.md"), std::string("\xFF\xFE"
                                                                       "a\0\r\0\n\0",
                                                                       8));

    // A folder that does not exist: a failure, and nothing left behind.
    EXPECT_TRUE(failure(doc->save_copy((elsewhere / "gone/copy.md").string())).is<FfiError::Io>());
    // The missing folder is not created on the way to the failure.
    EXPECT_FALSE(fs::exists(elsewhere / "gone"));
}

TEST_F(DocumentTest, ReleasingADirtyDocumentWritesNothing) {
    auto doc = open("kept");
    ok(doc->apply_edit(0, 4, "lost"));
    // Drops the test's reference while an edit is unsaved. Callers who want the edit must save
    // first, as letting go neither writes nor reports anything.
    doc = {};
    EXPECT_EQ(quillet::test::read_file(dir / "note.md"), "kept");
}

TEST_F(DocumentTest, DiffWithDiskReadsTheDocumentsOwnEncoding) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    for (const Case& c : {Case{"UTF-16 LE with a mark", std::string("\xFF\xFE"
                                                                    "a\0\n\0b\0\n\0",
                                                                    10)},
                          Case{"UTF-8 with a mark", "\xEF\xBB\xBF"
                                                    "a\nb\n"}}) {
        auto doc = open(c.bytes, "enc.md");
        // Comparing the raw bytes as UTF-8 would give differences at once for the UTF-16 file; the
        // empty result shows the disk side is decoded as the document was.
        EXPECT_TRUE(ok(doc->diff_with_disk()).empty()) << c.name;
        ok(doc->apply_edit(0, 1, "A"));
        auto hunks = ok(doc->diff_with_disk());
        ASSERT_EQ(hunks.size(), 1u) << c.name;
        // The buffer is the old side and the disk the new one. The edited "A" is therefore shown
        // as deleted and the "a" still on disk as inserted.
        EXPECT_EQ(hunks[0].lines[0], (FfiDiffHunkLine{FfiDiffHunkLineKind::delete_, "A"}))
            << c.name;
        EXPECT_EQ(hunks[0].lines[1], (FfiDiffHunkLine{FfiDiffHunkLineKind::insert, "a"})) << c.name;
    }

    auto doc = open("a\n", "plain.md");
    // The document was opened as UTF-8 and the file then got a byte that is invalid there. The
    // failure comes as Io with a message, where opening such a file gives Encoding.
    quillet::test::write_file(dir / "plain.md", "a\n\xFF\n");
    auto undecodable = failure(doc->diff_with_disk());
    ASSERT_TRUE(undecodable.is<FfiError::Io>());
    EXPECT_THAT(undecodable.as<FfiError::Io>().message, ::testing::StartsWith("invalid UTF-8"));
    fs::remove(dir / "plain.md");
    EXPECT_EQ(failure(doc->diff_with_disk()),
              FfiError(FfiError::Io{"No such file or directory (os error 2)"}));
}

TEST_F(DocumentTest, DiffWithTextKeepsTheBufferAsTheOldSide) {
    auto doc = open("one\ntwo\nthree\n");
    auto hunks = ok(doc->diff_with_text("one\n2\nthree\n"));
    ASSERT_EQ(hunks.size(), 1u);
    // Starts count from 0. Each side has 3 lines: two of context and one that differs, with the
    // deleted line listed before the inserted one.
    EXPECT_EQ(hunks[0], (FfiDiffHunk{.id = 0,
                                     .oldStart = 0,
                                     .oldCount = 3,
                                     .newStart = 0,
                                     .newCount = 3,
                                     .lines = {{FfiDiffHunkLineKind::context, "one"},
                                               {FfiDiffHunkLineKind::delete_, "two"},
                                               {FfiDiffHunkLineKind::insert, "2"},
                                               {FfiDiffHunkLineKind::context, "three"}}}));
}

TEST_F(DocumentTest, RestorePlansComeLastFirstInUtf16) {
    // Changes far enough apart to make three hunks, each after an astral
    // character, so that character and UTF-16 positions differ.
    std::string target = "\xF0\x9F\x98\x80 0\n";
    for (int i = 1; i <= 24; ++i) {
        target += std::to_string(i) + "\n";
    }
    auto changed = [&](std::string text, const std::string& line, const std::string& with) {
        return text.replace(text.find(line + "\n"), line.size(), with);
    };
    std::string current = changed(changed(changed(target, "2", "\xF0\x9F\x98\x80two"), "11",
                                          "\xF0\x9F\x98\x80"
                                          "eleven"),
                                  "20", "twenty");

    auto doc = open(current, "one.md");
    ASSERT_EQ(ok(doc->diff_with_text(target)).size(), 3u);
    apply(*doc, ok(doc->plan_restore_hunks(target, {1})));
    EXPECT_EQ(ok(doc->text()),
              changed(changed(target, "2", "\xF0\x9F\x98\x80two"), "20", "twenty"));

    auto all_doc = open(current, "all.md");
    // An empty list of ids stands for all hunks, not for none.
    auto all = ok(all_doc->plan_restore_hunks(target, {}));
    ASSERT_EQ(all.replacements.size(), 3u);
    // Each replacement lies wholly after the next in the list. Applied one by one in this order,
    // none would shift the offsets of those still to come.
    EXPECT_GE(all.replacements[0].start, all.replacements[1].end);
    EXPECT_GE(all.replacements[1].start, all.replacements[2].end);
    EXPECT_EQ(all.postSelection, std::nullopt);
    apply(*all_doc, all);
    EXPECT_EQ(ok(all_doc->text()), target);
}

TEST_F(DocumentTest, CommandPlansPassThroughTheEngine) {
    auto doc = open("- item");
    FfiEditSettings settings{.smartEnabled = true,
                             .dominantEnding = FfiLineEnding::lf,
                             .indentWidth = 2,
                             .markerStyle = FfiBulletStyle::dash};
    FfiEditHints hints{.linkUrl = {}, .lastLanguage = {}, .imagePath = {}, .imageAlt = {}};
    auto plan = ok(doc->plan_command(FfiEditCommand::continueList{}, 6, 6, 6, settings, hints));
    // The caret is at the end of the 6 units of "- item". The plan inserts a break and a new
    // marker, 3 units, so the caret belongs at 9.
    EXPECT_EQ(plan.replacements,
              (std::vector<FfiReplacement>{{.start = 6, .end = 6, .text = "\n- "}}));
    EXPECT_EQ(plan.postSelection, (FfiSelection{.start = 9, .end = 9}));

    // A command with nothing to do here gives an empty plan, not a failure, so callers can apply
    // the result without a special case.
    EXPECT_EQ(
        ok(doc->plan_command(FfiEditCommand::toggleHeading{.level = 2}, 0, 0, 0, settings, hints)),
        FfiEditPlan{});
    EXPECT_EQ(ok(doc->plan_command(FfiEditCommand::pasteAsMarkdown{}, 6, 6, 6, settings, hints)),
              FfiEditPlan{});
    // The same continueList call as above now plans nothing, so this setting alone switches it
    // off.
    settings.smartEnabled = false;
    EXPECT_EQ(ok(doc->plan_command(FfiEditCommand::continueList{}, 6, 6, 6, settings, hints)),
              FfiEditPlan{});
}

TEST_F(DocumentTest, OutlinePlansApplyCleanly) {
    auto doc = open("# A\na\n# B\nb\n");
    // Section A takes 0 to 6 and B starts at 6. The second offset names the section to land next
    // to, and the whole of A, with its body line, moves behind B.
    apply(*doc, ok(doc->plan_section_move(0, 6, FfiSectionPlacement::after)));
    EXPECT_EQ(ok(doc->text()), "# B\nb\n# A\na\n");
    apply(*doc, ok(doc->plan_heading_rename(0, "Bee")));
    EXPECT_EQ(ok(doc->text()), "# Bee\nb\n# A\na\n");
    // After the rename "# Bee" and its break fill 6 units, so offset 6 is the body line "b".
    // Renaming there plans nothing.
    EXPECT_EQ(ok(doc->plan_heading_rename(6, "not a heading")), FfiEditPlan{});

    auto doc2 = open("# A\n## B\n# C\n", "toc.md");
    auto toc = ok(doc2->toc());
    ASSERT_EQ(toc.size(), 2u);
    EXPECT_EQ(toc[0].text, "A");
    ASSERT_EQ(toc[0].children.size(), 1u);
    // "# A" and its break are 4 units and "## B" with its break 5, so B runs from 4 to 9, where "#
    // C" starts. A's section covers its child and ends at 9 too.
    EXPECT_EQ(toc[0].children[0], (FfiTocItem{.level = 2,
                                              .text = "B",
                                              .utf16Offset = 4,
                                              .sectionStart = 4,
                                              .sectionEnd = 9,
                                              .blockId = 2,
                                              .children = {}}));
    EXPECT_EQ(toc[0].sectionEnd, 9u);

    // Changes since a generation read: shifts while only offsets moved.
    auto doc3 = open("# A\n\none\n\ntwo\n\nthree\n\n# B\n", "moves.md");
    // No shifts means the outline has to be read again. An empty list, as in the next check, means
    // that it still holds as it is.
    const FfiTocChanges read = ok(doc3->toc_changes(0));
    EXPECT_EQ(read.shifts, std::nullopt);
    EXPECT_EQ(ok(doc3->toc_changes(read.generation)),
              (FfiTocChanges{.generation = read.generation, .shifts = std::vector<FfiTocShift>{}}));
    // "two" starts at 10. The insertion adds 2 there and the deletion of 11 to 13 removes 2, each
    // position being that of the text at the time. The net change is 0, but both shifts are
    // reported, in order, because offsets between them differ.
    ok(doc3->apply_edit(10, 10, "xy"));
    ok(doc3->apply_edit(11, 13, ""));
    const FfiTocChanges moved = ok(doc3->toc_changes(read.generation));
    EXPECT_EQ(moved.shifts, (std::vector<FfiTocShift>{{.position = 10, .delta = 2},
                                                      {.position = 11, .delta = -2}}));
    ok(doc3->apply_edit(0, 1, "")); // the first heading loses its mark
    EXPECT_EQ(ok(doc3->toc_changes(moved.generation)).shifts, std::nullopt);
}

// A planned link to a file whose name has a space is a link the index reads
// back to that file.
TEST_F(DocumentTest, PlannedLinkWithASpaceIsReadBackWhole) {
    auto doc = open("see notes");
    FfiEditSettings settings{.smartEnabled = true,
                             .dominantEnding = FfiLineEnding::lf,
                             .indentWidth = 2,
                             .markerStyle = FfiBulletStyle::dash};
    FfiEditHints hints{.linkUrl = "notes/My Note (1).md#Part two",
                       .lastLanguage = {},
                       .imagePath = {},
                       .imageAlt = {}};
    // Offsets 4 to 9 are the selected word "notes", which becomes the link's label.
    apply(*doc, ok(doc->plan_command(FfiEditCommand::insertLink{}, 9, 4, 9, settings, hints)));
    // Spaces are written as %20, since an unescaped space would end the link target. The
    // parentheses can stay because they are balanced.
    EXPECT_EQ(ok(doc->text()), "see [notes](notes/My%20Note%20(1).md#Part%20two)");
    auto link = ok(doc->link_at(5));
    ASSERT_TRUE(link.has_value());
    // The escapes are undone and the part after "#" is split off, so the target can be compared
    // with a file name directly.
    EXPECT_EQ(link->target, "notes/My Note (1).md");
    EXPECT_EQ(link->anchor, "Part two");
}

TEST_F(DocumentTest, LinksContextAndFrontmatter) {
    auto doc = open("---\ntags: [a\n---\nsee [x](other.md#part) and [[Wiki]]\n");
    // "see " starts at UTF-16 17; the relative link spans [21, 39), the wiki link [44, 52).
    auto link = ok(doc->link_at(21));
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(*link, (FfiLinkTarget{.kind = FfiLinkKind::relative,
                                    .target = "other.md",
                                    .anchor = "part",
                                    .utf16Start = 21,
                                    .utf16End = 39}));
    EXPECT_EQ(ok(doc->link_at(39)), std::nullopt); // ranges are half-open
    EXPECT_EQ(ok(doc->link_at(46))->kind, FfiLinkKind::wiki);

    // The "[" in the tags is never closed, so the frontmatter does not parse. The document opens
    // all the same and the problem is reported here, with lines counted from 1.
    auto issues = ok(doc->frontmatter_issues());
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_GE(issues[0].line, 1u);
    EXPECT_FALSE(issues[0].message.empty());

    auto context = ok(doc->context_at(18));
    ASSERT_TRUE(context.has_value());
    EXPECT_TRUE(context->block.is<FfiBlockKind::paragraph>());
    // Past the end there is no context, whereas position_at takes such an offset as the end of the
    // text.
    EXPECT_EQ(ok(doc->context_at(1000)), std::nullopt);
}

TEST_F(DocumentTest, HighlightStatsAndExport) {
    auto doc = open("# Title\n\n```c\nint x;\n```\n\nsome *words* here\n");
    // The emphasis span expected below is 32 to 37, the word without its asterisks, which are at
    // 31 and 37. Other spans may be present as well.
    auto highlight = ok(doc->highlight(0, 1000));
    // "int" of the C fence and "*words*" (token kinds keep their order from 1).
    EXPECT_THAT(highlight.spans,
                ::testing::IsSupersetOf({FfiHighlightSpan{14, 17, FfiTokenKind::type},
                                         FfiHighlightSpan{32, 37, FfiTokenKind::emphasis}}));
    EXPECT_EQ(ok(doc->highlight(5, 2)).spans.size(), ok(doc->highlight(5, 5)).spans.size());
    // Nine pieces separated by white space: the heading mark, the two fence lines and the code
    // count along with the prose.
    EXPECT_EQ(ok(doc->line_stats()).wordCount, 9u);
    EXPECT_FALSE(highlight.pending);
    EXPECT_EQ(ok(doc->highlight_step(0, 1000, 0)), highlight); // nothing before the window

    auto page = ok(doc->export_html(false));
    EXPECT_THAT(page, ::testing::HasSubstr("<h1"));
    EXPECT_THAT(page, ::testing::HasSubstr("<em>words</em>"));
}

// A window deep in a fence: bounded calls leave it plain and pending until
// the parse reaches it, then give what one unbounded call gives.
TEST_F(DocumentTest, BoundedHighlightResumesAcrossCalls) {
    std::string text = "```c\n";
    for (int i = 0; i < 400; ++i) {
        text += "int x" + std::to_string(i) + " = 1;\n";
    }
    auto doc = open(text + "```\n");
    // The text is ASCII, so its size is the offset of the closing fence line, and 40 units back
    // lies within the last few lines of code.
    const std::uint64_t start = text.size() - 40;
    const std::uint64_t end = text.size();
    auto first = ok(doc->highlight_step(start, end, 100));
    EXPECT_TRUE(first.pending);
    for (const FfiHighlightSpan& span : first.spans) {
        EXPECT_GE(span.start, text.size()) << "a span inside the fence";
    }
    FfiHighlight last = first;
    int calls = 1;
    // The cap on calls makes a highlight that never finishes fail the checks below instead of
    // hanging the test.
    while (last.pending && calls < 10) {
        last = ok(doc->highlight_step(start, end, 100));
        ++calls;
    }
    // About 400 lines before the window, 100 a call.
    EXPECT_GE(calls, 4);
    EXPECT_LE(calls, 5);
    EXPECT_FALSE(last.pending);
    EXPECT_EQ(last, ok(doc->highlight(start, end)));
    // Spans now start before the closing fence, so the code itself is coloured. Two equal results
    // without any colour would pass the comparison above.
    EXPECT_LT(last.spans.front().start, text.size());
}

// Calls `call` until its highlight is no longer pending, ten times at most:
// the last highlight and the number of calls.
template <class Call> std::pair<FfiHighlight, int> until_done(Call call) {
    // The result can still be pending when the cap is reached, so callers have to check the flag
    // themselves.
    FfiHighlight last = call();
    int calls = 1;
    while (last.pending && calls < 10) {
        last = call();
        ++calls;
    }
    return {last, calls};
}

// A fence whose grammar is not compiled yet: the interface's highlight
// leaves it plain and pending, however far it may parse; background steps
// compile the grammar and carry the parse on as bounded calls do; after that
// the interface's highlight colours the window itself.
TEST_F(DocumentTest, HighlightStepsCompileTheGrammarAPreparedHighlightWaitsFor) {
    std::string code;
    // No other test here opens a Go fence, so none of them can have had this grammar compiled
    // first.
    for (int i = 0; i < 300; ++i) {
        code += "x" + std::to_string(i) + " := f(\"s\") // note\n";
    }
    const std::string text = "# Go\n\n```go\n" + code;
    auto doc = open(text + "```\n\n*after*\n");
    const std::uint64_t end = ok(doc->len_utf16());
    const std::uint64_t start = text.size() - 40;
    // The limit of 1000 is well above the 300 lines, so being pending here is due to the grammar
    // and not to the bound.
    const FfiHighlight waiting = ok(doc->highlight_prepared(start, end, 1000));
    EXPECT_TRUE(waiting.pending);
    for (const FfiHighlightSpan& span : waiting.spans) {
        EXPECT_GE(span.start, text.size()) << "a span inside the fence";
    }
    EXPECT_FALSE(waiting.spans.empty()); // the closing line and the Markdown after it

    auto [last, calls] = until_done([&] { return ok(doc->highlight_step(start, end, 100)); });
    EXPECT_GE(calls, 3); // about 300 lines before the window, 100 a call
    EXPECT_LE(calls, 4);
    EXPECT_FALSE(last.pending);
    EXPECT_EQ(last, ok(doc->highlight(start, end)));
    // Even a limit of 0 is enough now, because the steps have already carried the parse up to the
    // window.
    EXPECT_EQ(ok(doc->highlight_prepared(start, end, 0)), last);
}

// A note's long fences parsed ahead, the grammar compiled on the way (until
// then the interface's highlight leaves the fence plain and pending): a
// window deep in one is then coloured by the interface's own bounded call.
TEST_F(DocumentTest, FencesParsedAheadLetTheInterfaceColourADeepWindow) {
    std::string code;
    for (int i = 0; i < 600; ++i) {
        code += "local x" + std::to_string(i) + " = f(\"s\") -- note\n";
    }
    const std::string text = "# Lua\n\n```lua\n" + code;
    auto doc = open(text + "```\n");
    const std::uint64_t start = text.size() - 40;
    const std::uint64_t end = text.size();
    // Besides the grammar, a limit of 64 lines is far short of the 600 before the window, so this
    // call could not finish the fence alone.
    EXPECT_TRUE(ok(doc->highlight_prepared(start, end, 64)).pending);
    int calls = 0;
    // True means work remains, so the last call, which returns false, is not counted. With the
    // grammar and six batches of 100 lines the count comes to 7 or 8.
    while (ok(doc->highlight_ahead(100)) && calls < 20) {
        ++calls;
    }
    // The grammar compiled, then 600 lines, 100 a call.
    EXPECT_GE(calls, 7);
    EXPECT_LE(calls, 8);
    // The same limit as in the first call suffices after the parse ahead, since little is left
    // between where it stopped and the window.
    const FfiHighlight at_once = ok(doc->highlight_prepared(start, end, 64));
    EXPECT_FALSE(at_once.pending);
    EXPECT_EQ(at_once, ok(doc->highlight(start, end)));
}

TEST_F(DocumentTest, PoisonedLockFailsEveryOperation) {
    auto allowlist = std::make_shared<WriteAllowlist>();
    quillet::test::write_file(dir / "a.md", "text");
    auto doc = ok(open_document_with(dir / "a.md", allowlist, nullptr));
    try {
        // The guard is destroyed while the exception passes through, and that is what poisons the
        // lock. Catching inside the guard's scope would let it be released normally.
        auto guard = ok(doc->lock());
        throw std::runtime_error("fault while holding the document");
    } catch (const std::runtime_error&) {
    }

    const FfiError poisoned = FfiError::Internal{"document lock poisoned"};
    const FfiDocument& d = *doc;
    FfiEditSettings settings{.smartEnabled = true,
                             .dominantEnding = FfiLineEnding::lf,
                             .indentWidth = 2,
                             .markerStyle = FfiBulletStyle::dash};
    // Each entry returns the error of one call so that they can be compared in a loop. An
    // operation that wrongly succeeds gives Internal with another text and so fails the comparison
    // too.
    std::vector<std::function<FfiError()>> operations = {
        [&] { return failure(d.apply_edit(0, 0, "x")); },
        [&] { return failure(d.apply_edits({})); },
        [&] { return failure(d.blocks(0, 1)); },
        [&] { return failure(d.context_at(0)); },
        [&] { return failure(d.diff_with_disk()); },
        [&] { return failure(d.diff_with_text("")); },
        [&] { return failure(d.encoding()); },
        [&] { return failure(d.export_html(false)); },
        [&] { return failure(d.frontmatter_issues()); },
        [&] { return failure(d.highlight(0, 1)); },
        [&] { return failure(d.highlight_prepared(0, 1, 0)); },
        [&] { return failure(d.highlight_step(0, 1, 0)); },
        [&] { return failure(d.is_dirty()); },
        [&] { return failure(d.len_utf16()); },
        [&] { return failure(d.line_ending()); },
        [&] { return failure(d.line_stats()); },
        [&] { return failure(d.link_at(0)); },
        [&] { return failure(d.markup(0, 1)); },
        [&] { return failure(d.path()); },
        [&] {
            return failure(d.plan_command(
                FfiEditCommand::indent{}, 0, 0, 0, settings,
                {.linkUrl = {}, .lastLanguage = {}, .imagePath = {}, .imageAlt = {}}));
        },
        [&] { return failure(d.plan_heading_rename(0, "x")); },
        [&] { return failure(d.plan_restore_hunks("", {})); },
        [&] { return failure(d.plan_section_move(0, 0, FfiSectionPlacement::before)); },
        [&] { return failure(d.position_at(0)); },
        [&] { return failure(d.relocate((dir / "sub/b.md").string())); },
        [&] { return failure(d.revision()); },
        [&] { return failure(d.save()); },
        [&] { return failure(d.slice(0, 0)); },
        [&] { return failure(d.text()); },
        [&] { return failure(d.toc()); },
        [&] { return failure(d.toc_changes(0)); },
    };
    // Guards against an entry lost from the list; adding one means raising this number.
    ASSERT_EQ(operations.size(), 31u);
    for (std::size_t i = 0; i < operations.size(); ++i) {
        EXPECT_EQ(operations[i](), poisoned) << "operation " << i;
    }
    // relocate adds its folder before it meets the lock.
    EXPECT_EQ(allowlist->roots().back(), dir / "sub");
}

TEST_F(DocumentTest, FaultsBecomePanicAndPoisonOnlyWhenTheLockIsHeld) {
    quillet::test::write_file(dir / "a.md", "text");
    auto hook = std::make_shared<const std::function<void(const fs::path&)>>(
        [](const fs::path&) { throw std::runtime_error("hook failed"); });
    // The hook throws on its first call, which comes with the save below, after the file has been
    // written and the dirty flag cleared.
    auto doc = ok(open_document_with(dir / "a.md", std::make_shared<WriteAllowlist>(), hook));
    ok(doc->apply_edit(0, 0, "more "));
    // The exception does not leave save: it comes back as Panic with the exception's text. The
    // caller sees a failure although the new text is already on disk.
    EXPECT_EQ(failure(doc->save()), FfiError(FfiError::Panic{"hook failed"}));
    EXPECT_FALSE(ok(doc->is_dirty())); // the hook ran after the lock was released
    EXPECT_EQ(quillet::test::read_file(dir / "a.md"), "more text");
}

} // namespace
} // namespace quillet::ffi
