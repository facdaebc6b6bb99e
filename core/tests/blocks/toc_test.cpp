/*
 * Checks the heading outline of a note: a tree built from parsed Markdown, a packed form of that
 * tree, and the log that tells a reader of the outline what has changed. The outline goes through
 * the steps an edited note puts it through: build, move offsets by shifts, retitle a run of
 * headings, splice. The random tests run a quick path beside a plain one and want equal results,
 * while the others spell out offsets by hand. Offsets are UTF-16 units, and block ids come from
 * the helper below, not from the parser.
 */
#include "blocks/parse.h"
#include "blocks/toc.h"

#include <gtest/gtest.h>
#include <numeric>
#include <random>

namespace quillet::blocks::toc {
namespace {

// Numbers the blocks from 1 in document order before building. Paragraphs take a number too, so a
// heading's id equals its place among the headings only in texts where no other block comes before
// it.
std::vector<TocNode> outline(std::string_view text) {
    text::Rope rope(text);
    auto blocks = parse_full(rope, {});
    std::uint64_t id = 1;
    for (auto& b : blocks) {
        b.set_id(id++);
    }
    return build(rope, blocks, {});
}

// A packed outline gives back the tree it was made of, texts and levels
// included, and hands out the texts its filter keeps.
TEST(TocTest, PackedOutlineKeepsTheTree) {
    // A holds B, B holds C, and D is a second root, which gives the ids 1 to 4. B's text is 33
    // bytes, more than the usual std::string keeps inside the object, so both short and allocated
    // texts go through the packing.
    const std::vector<TocNode> tree =
        outline("# A\n## B long enough to leave the string\n### C\n# D\n");
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(PackedOutline(tree).tree(), tree);
    // Levels skipped and climbed back, sections ending at siblings, at
    // headings of a lower level number and at the end.
    for (const std::string_view text :
         {"### a\n# b\n#### c\n## d\n### e\n## f\n# g\ntext\n##### h\n", "x\n## a\n",
          "## a\n# b\n## c\n### d\n#### e\n## f\n"}) {
        const std::vector<TocNode> shaped = outline(text);
        EXPECT_EQ(PackedOutline(shaped).tree(), shaped) << text;
    }
    // No headings is a valid outline, and it has to come back as an empty tree.
    EXPECT_TRUE(PackedOutline(std::vector<TocNode>{}).tree().empty());
    HeadingTexts texts;
    // The filter is asked by block id and refuses only D (id 4). The map must therefore hold A, B
    // and C, each under its own id and whatever its depth.
    PackedOutline(tree).take_texts([&](std::uint64_t id) { return id != tree[1].block_id; }, texts);
    EXPECT_EQ(texts,
              (HeadingTexts{{tree[0].block_id, "A"},
                            {tree[0].children[0].block_id, "B long enough to leave the string"},
                            {tree[0].children[0].children[0].block_id, "C"}}));
}

// A retitled run takes its new offsets and texts, the headings after it
// keeping theirs; a run of other blocks, levels or order changes nothing.
TEST(TocTest, RetitleGivesARunOfHeadingsNewTexts) {
    // The headings start at 0, 4, 9 and 14 and have the ids 1 to 4. The runs below use these
    // offsets.
    const std::vector<TocNode> tree = outline("# A\n## B\n## C\n# D\n");
    const std::uint64_t b = tree[0].children[0].block_id;
    const std::uint64_t c = tree[0].children[1].block_id;
    const std::uint64_t d = tree[1].block_id;
    using Run = std::vector<PackedOutline::Retitled>;
    // In turn: B with level 1 where it has 2; C before B; D, which matches, followed by an id past
    // the last heading; and an id that no heading has. The third shows that a run has to be
    // checked to its end before anything is written, or D would already be called "x".
    for (const Run& wrong : {Run{{.block_id = b, .level = 1, .utf16_offset = 4, .text = "x"}},
                             Run{{.block_id = c, .level = 2, .utf16_offset = 4, .text = "x"},
                                 {.block_id = b, .level = 2, .utf16_offset = 9, .text = "y"}},
                             Run{{.block_id = d, .level = 1, .utf16_offset = 14, .text = "x"},
                                 {.block_id = d + 1, .level = 1, .utf16_offset = 15, .text = ""}},
                             Run{{.block_id = 99, .level = 2, .utf16_offset = 4, .text = "x"}}}) {
        // Each wrong run gets a new packed outline, so a change left behind by one cannot show up
        // in the check of the next.
        PackedOutline packed(tree);
        EXPECT_EQ(packed.retitle(wrong), std::nullopt);
        EXPECT_EQ(packed.tree(), tree);
    }
    PackedOutline packed(tree);
    // An empty run names no heading, so there is no first index to return and the answer is the
    // same as for a run that does not fit.
    EXPECT_EQ(packed.retitle({}), std::nullopt);
    // The result is the index of the run's first heading in document order, counted from 0: A is
    // 0, so B is 1. One new text is longer than the old and one is empty, so the texts after them
    // cannot simply stay at their old places by luck.
    EXPECT_EQ(packed.retitle({{.block_id = b, .level = 2, .utf16_offset = 4, .text = "Bee longer"},
                              {.block_id = c, .level = 2, .utf16_offset = 9, .text = ""}}),
              std::size_t{1});
    // text() and utf16_offset() take the document-order index, not the block id: B has index 1 but
    // id 2.
    EXPECT_EQ(packed.text(1), "Bee longer");
    EXPECT_EQ(packed.text(2), "");
    EXPECT_EQ(packed.text(3), "D");
    EXPECT_EQ(packed.utf16_offset(2), 9u);
    // The run repeated the offsets 4 and 9 that B and C already had, so the expected tree differs
    // from the old one in two texts and in nothing else, section ends included.
    std::vector<TocNode> expected = tree;
    expected[0].children[0].text = "Bee longer";
    expected[0].children[1].text = "";
    EXPECT_EQ(packed.tree(), expected);
    HeadingTexts texts;
    // D was not in the run, but its text comes after the replaced ones, so it must still be found
    // by id once their lengths have changed.
    packed.take_texts([](std::uint64_t) { return true; }, texts);
    EXPECT_EQ(texts.at(d), "D");
}

TEST(TocTest, NestsBySectionRank) {
    //                  0         10        20
    const std::string text = "# A\n## B\n## C\n# D\ntail";
    auto nodes = outline(text);
    ASSERT_EQ(nodes.size(), 2u);
    ASSERT_EQ(nodes[0].children.size(), 2u);
    // A section runs to the next heading of the same or a lower level number. A and C both end at
    // 14, where D starts; B ends at 9, where C starts; D has no such heading after it and ends
    // with the text, at 22.
    EXPECT_EQ(nodes[0].section_end, 14u);
    EXPECT_EQ(nodes[0].children[0].section_end, 9u);
    EXPECT_EQ(nodes[0].children[1].section_end, 14u);
    EXPECT_EQ(nodes[1].section_end, text.size());
    EXPECT_EQ(nodes[1].text, "D");
    EXPECT_EQ(nodes[1].block_id, 4u);

    // A level 3 heading ahead of the first level 1 heading becomes a root of its own. Under hangs
    // directly below Top although level 2 is skipped, so no empty node is put in between.
    auto skipped = outline("### Deep\n# Top\n### Under\n");
    ASSERT_EQ(skipped.size(), 2u);
    EXPECT_TRUE(skipped[0].children.empty());
    ASSERT_EQ(skipped[1].children.size(), 1u);
    EXPECT_EQ(skipped[1].children[0].text, "Under");
    EXPECT_TRUE(outline("no headings\n").empty());
}

TEST(TocTest, PlainHeadingText) {
    struct Case {
        std::string text;
        std::string plain;
    };
    // Markup goes and its words stay: a link gives its text without the target, an image its alt
    // text, an entity the character it stands for. The line break inside an underlined heading
    // turns into one space.
    const Case cases[] = {
        {"# *Emph* `code` [link](http://x.y) ![alt](i.png)\n", "Emph code link alt"},
        {"#\n", ""},
        {"## Closed ##\n", "Closed"},
        {"Two\nlines\n===\n", "Two lines"},
        {"# caf\xC3\xA9 &amp; more\n", "caf\xC3\xA9 & more"},
    };
    for (const auto& c : cases) {
        auto nodes = outline(c.text);
        // A heading without text still has a node, with an empty string, so "#" gives one node and
        // not none.
        ASSERT_EQ(nodes.size(), 1u) << c.text;
        EXPECT_EQ(nodes[0].text, c.plain) << c.text;
    }
}

TEST(TocTest, OffsetsAreUtf16) {
    // The emoji takes 4 bytes in UTF-8, so in bytes the heading would start at 8. In UTF-16 it is
    // 2 + 1 + 1 + 2 = 6, and the four units of the heading line bring the section end to 10.
    auto nodes = outline("\xF0\x9F\x98\x80 x\n\n# H\n");
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].utf16_offset, 6u); // the emoji is two UTF-16 units
    EXPECT_EQ(nodes[0].section_end, 10u);
}

TEST(TocTest, SectionEndsAndShift) {
    // Each pair is a level and an offset. The first heading ends at 14, the next one of level 1;
    // the second at 9, its sibling; the third at 14, where a lower level number comes; the last at
    // 20, the length passed in.
    EXPECT_EQ(section_ends({{1, 0}, {2, 5}, {2, 9}, {1, 14}}, 20),
              (std::vector<std::uint64_t>{14, 9, 14, 20}));
    EXPECT_EQ(section_ends({}, 3), (std::vector<std::uint64_t>{}));

    // A parent from 4 to 10 with a child from 6 to 10. A shift of 3 at position 5 leaves the
    // parent's start, which lies before it, and moves the rest: the ends to 13 and the child's
    // start to 9.
    std::vector<TocNode> nodes(1);
    nodes[0].utf16_offset = nodes[0].section_start = 4;
    nodes[0].section_end = 10;
    nodes[0].children.resize(1);
    nodes[0].children[0].utf16_offset = nodes[0].children[0].section_start = 6;
    nodes[0].children[0].section_end = 10;
    shift_offsets(nodes, 5, 3);
    EXPECT_EQ(nodes[0].utf16_offset, 4u);
    EXPECT_EQ(nodes[0].section_end, 13u);
    EXPECT_EQ(nodes[0].children[0].utf16_offset, 9u);
    // Taking 100 away from offsets no larger than 13 must stop at 0. Going on below it would wrap
    // an unsigned offset round to a huge number.
    shift_offsets(nodes, 0, -100);
    EXPECT_EQ(nodes[0].utf16_offset, 0u);
    EXPECT_EQ(nodes[0].children[0].section_end, 0u);
}

// Shifts joined in a list move the outline as the shifts one by one do, and
// typing on in one place keeps one shift.
TEST(TocTest, JoinedShiftsMoveAsTheShiftsInTurn) {
    // A fixed seed gives the same rounds on each run, so the round number printed by a failing
    // check is enough to meet that case again.
    std::mt19937 random(56);
    // Gives 0 to n - 1, so n must not be 0.
    const auto below = [&](std::uint64_t n) { return std::uint64_t(random() % n); };
    for (int round = 0; round < 300; ++round) {
        // Ends as the outline's shape gives them: the next sibling's
        // offset, else the parent's end (the packed outline keeps no other).
        std::vector<TocNode> nodes(1 + below(4));
        // The end is at least 80, while the offsets drawn just below are at most 79, so an
        // unordered outline starts with its end past its headings.
        const std::uint64_t end = 80 + below(20);
        for (std::uint64_t at = 0; at < nodes.size(); ++at) {
            nodes[at].utf16_offset = nodes[at].section_start = below(60);
            nodes[at].children.resize(below(3));
            for (TocNode& child : nodes[at].children) {
                child.level = 2;
                child.utf16_offset = child.section_start = below(80);
            }
        }
        // Even rounds keep the offsets as drawn, in any order. Odd rounds draw them again as a
        // running sum with steps of 0 to 7, so two headings may share an offset but none goes
        // back.
        if (round % 2 == 1) {
            // In document order, as a document's headings stand.
            std::uint64_t offset = 0;
            for (TocNode& node : nodes) {
                node.utf16_offset = node.section_start = offset += below(8);
                for (TocNode& child : node.children) {
                    child.utf16_offset = child.section_start = offset += below(8);
                }
            }
        }
        for (std::uint64_t at = 0; at < nodes.size(); ++at) {
            // The parent's end has to be set before the loop over its children, because the last
            // child takes it over.
            nodes[at].section_end = at + 1 < nodes.size() ? nodes[at + 1].utf16_offset : end;
            std::vector<TocNode>& children = nodes[at].children;
            for (std::uint64_t child = 0; child < children.size(); ++child) {
                children[child].section_end = child + 1 < children.size()
                                                  ? children[child + 1].utf16_offset
                                                  : nodes[at].section_end;
            }
        }
        // Three outlines start out equal: this one takes each shift at once, nodes takes the
        // joined list at the end, and packed takes either form. The first is the yardstick for the
        // other two.
        std::vector<TocNode> one_by_one = nodes;
        PackedOutline packed(nodes);
        std::vector<Shift> joined;
        std::vector<Shift> each;
        std::uint64_t caret = below(60);
        for (std::uint64_t count = 1 + below(8); count > 0; --count) {
            // A delta from -10 to 10 at a place unrelated to the last one. Zero can come up as
            // well, and must move nothing.
            Shift shift{below(70), static_cast<std::int64_t>(below(21)) - 10};
            if (below(2) == 0) { // typing on, or deleting back, at the caret
                shift = {caret, below(4) == 0 ? -1 : static_cast<std::int64_t>(1 + below(3))};
                // The caret follows the edit, so that the next one can join it: after 2 units
                // typed at 10 it stands at 12, and after a deletion there at 11. It stops at 0.
                caret = shift.delta > 0 ? caret + static_cast<std::uint64_t>(shift.delta)
                                        : caret - (caret > 0 ? 1 : 0);
            }
            shift_offsets(one_by_one, shift.position, shift.delta);
            append_shift(joined, shift);
            each.push_back(shift);
        }
        shift_offsets(nodes, joined);
        EXPECT_EQ(nodes, one_by_one) << "round " << round;
        // Joined, or one by one (each shift moving only the offsets it
        // reaches while they stay in order).
        if (round % 4 < 2) {
            // Rounds 0 and 1 of each four use the joined list, rounds 2 and 3 the single shifts.
            // As odd rounds are the ordered ones, both ways meet ordered and unordered outlines.
            packed.shift(joined);
        } else {
            for (const Shift& shift : each) {
                packed.shift({shift});
            }
        }
        EXPECT_EQ(packed.tree(), one_by_one) << "round " << round;
    }
    // A hundred keys at 40 to 139 join into {40, 100}. Deleting at 139 takes the last one back and
    // leaves {40, 99}. Deleting 99 at 40 leaves nothing typed, and a shift that moves nothing is
    // dropped from the list.
    std::vector<Shift> typed;
    for (std::uint64_t key = 0; key < 100; ++key) {
        append_shift(typed, {40 + key, 1});
    }
    append_shift(typed, {139, -1});
    EXPECT_EQ(typed, (std::vector<Shift>{{40, 99}}));
    append_shift(typed, {40, -99});
    EXPECT_TRUE(typed.empty());
}

TEST(TocTest, GenerationsLogShiftsAndRetitlesUntilReplaced) {
    using Changes = Generations::Changes;
    const auto shifts = [](std::vector<Shift> moves) {
        return Changes{.shifts = std::move(moves), .retitled = {}, .splice = {}};
    };
    Generations g;
    const std::uint64_t first = g.current();
    // An empty Changes means that the reader is up to date. It differs from nullopt, which tells
    // the reader to fetch the whole outline again.
    EXPECT_EQ(g.since(first), Changes{});
    g.shifted({4, 2});
    const std::uint64_t second = g.current();
    g.shifted({9, -1});
    EXPECT_LT(first, second);
    EXPECT_LT(second, g.current());
    EXPECT_EQ(g.since(first), shifts({{4, 2}, {9, -1}}));
    EXPECT_EQ(g.since(second), shifts({{9, -1}}));
    EXPECT_EQ(g.since(g.current()), Changes{});
    // Retitled runs add up to the headings typed into, each named once; a
    // retitle that moved nothing adds no shift but still a generation.
    const std::uint64_t third = g.current();
    // The arguments are a shift, the first heading's index and a count, so the three calls name 5
    // and 6, then 2, then 6 again. The reader gets {2, 5, 6}, sorted and without the repeat. One
    // that read after the second call gets only 6.
    g.retitled({20, 3}, 5, 2);
    g.retitled({21, 0}, 2, 1);
    const std::uint64_t fourth = g.current();
    g.retitled({22, -1}, 6, 1);
    EXPECT_LT(fourth, g.current());
    EXPECT_EQ(g.since(first), (Changes{.shifts = {{4, 2}, {9, -1}, {20, 3}, {22, -1}},
                                       .retitled = {2, 5, 6},
                                       .splice = {}}));
    EXPECT_EQ(g.since(third),
              (Changes{.shifts = {{20, 3}, {22, -1}}, .retitled = {2, 5, 6}, .splice = {}}));
    EXPECT_EQ(g.since(fourth), (Changes{.shifts = {{22, -1}}, .retitled = {6}, .splice = {}}));
    // Unknown generations, later ones or those of another outline, are read whole.
    EXPECT_EQ(g.since(g.current() + 1), std::nullopt);
    Generations other;
    // Generations of two outlines must differ even when both are new. Otherwise a reader holding
    // one outline could be handed the changes of the other.
    EXPECT_NE(other.current(), first);
    EXPECT_EQ(g.since(other.current()), std::nullopt);

    // Replacing the outline cuts off the generations handed out before it, since no list of shifts
    // leads from the old headings to the new ones. The generation current afterwards is a fresh
    // start with no changes.
    g.replaced();
    EXPECT_EQ(g.since(first), std::nullopt);
    EXPECT_EQ(g.since(second), std::nullopt);
    const std::uint64_t fifth = g.current();
    EXPECT_EQ(g.since(fifth), Changes{});
    for (std::size_t i = 0; i < Generations::kLogLimit; ++i) {
        g.shifted({i, 1});
    }
    // These shifts follow each other like typing and append_shift would join them into one. The
    // log keeps an entry for each step, so that a reader can start from any generation between
    // them.
    EXPECT_EQ(g.since(fifth)->shifts.size(), Generations::kLogLimit);
    g.retitled({0, 1}, 0, 1); // past the limit: the log starts again
    EXPECT_EQ(g.since(fifth), std::nullopt);
    EXPECT_EQ(g.since(g.current()), Changes{});
}

// Splices and retitles in any order join into one splice and the titles
// outside it: a reader that replaces the spliced range of its list and
// retitles the rest holds what a writer applying each step in turn holds.
TEST(TocTest, GenerationsJoinSplicesAndRetitles) {
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        // Each heading a unique name; a new title or heading a new name.
        std::vector<int> headings(12);
        std::iota(headings.begin(), headings.end(), 0);
        // The headings begin as 0 to 11, so names from 100 up cannot be mistaken for one of them.
        int next = 100;
        const std::vector<int> before = headings;
        Generations g;
        const std::uint64_t read = g.current();
        // The bound is drawn again at each check, which gives a round between one and five steps.
        for (int step = 0; step < 1 + int(rng() % 5); ++step) {
            const auto size = std::uint32_t(headings.size());
            // first may equal size, which means the end of the list. Only a splice can start
            // there, as there is no heading left to retitle.
            const std::uint32_t first = size == 0 ? 0 : rng() % (size + 1);
            if (rng() % 3 == 0 && first < size) {
                const std::uint32_t count = 1 + rng() % (size - first);
                for (std::uint32_t i = first; i < first + count; ++i) {
                    headings[i] = next++;
                }
                g.retitled({0, 0}, first, count);
            } else {
                // Both counts may be 0, so a splice that changes nothing gets joined too.
                const std::uint32_t removed = rng() % (size - first + 1);
                const std::uint32_t inserted = rng() % 4;
                const auto at = headings.begin() + first;
                headings.erase(at, at + removed);
                for (std::uint32_t i = 0; i < inserted; ++i) {
                    // The position is worked out from begin() each time, because an insertion may
                    // move the vector's storage and leave older iterators invalid.
                    headings.insert(headings.begin() + first + i, next++);
                }
                g.spliced({0, 0}, first, removed, inserted);
            }
        }
        const std::optional<Generations::Changes> changes = g.since(read);
        ASSERT_TRUE(changes);
        std::vector<int> reader = before;
        if (const auto& cut = changes->splice) {
            // The splice counts in two lists: first + removed lies within the list the reader
            // still has, first + inserted within the writer's final one.
            ASSERT_LE(cut->first + cut->removed, reader.size());
            ASSERT_LE(cut->first + cut->inserted, headings.size());
            reader.erase(reader.begin() + cut->first, reader.begin() + cut->first + cut->removed);
            reader.insert(reader.begin() + cut->first, headings.begin() + cut->first,
                          headings.begin() + cut->first + cut->inserted);
        }
        ASSERT_EQ(reader.size(), headings.size()) << round;
        // These indexes count in the final list, so the splice must be applied first. A heading
        // retitled at 8 before two others went in at 3 has to be named as 10.
        for (const std::uint32_t index : changes->retitled) {
            reader.at(index) = headings.at(index);
        }
        ASSERT_EQ(reader, headings) << round;
    }
}

} // namespace
} // namespace quillet::blocks::toc
