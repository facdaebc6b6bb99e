/*
 * Blocks go through PreviewDocumentBuilder, and the QTextDocument it writes is inspected: text,
 * margins, formats, and the rendered blocks that say where each one lies. Most tests call update()
 * on a Built and read the result by block index; the quiet line is the document's first
 * QTextBlock, hidden when unset. Tests of incremental writing update twice and compare with a
 * document built in one go, with user states, revisions or noted rewrites showing what was left
 * alone. Others attach a reader's cursor, or change a width from inside the layout's size signal.
 */
#include "preview_builder_fixture.h"

using quillet::app::PreviewSelection;

namespace {

// A place in the preview's text: a block, and how far into its text.
struct Place {
    // The id names the block and not its index, so a place keeps its meaning when blocks come or
    // go above it.
    std::uint64_t id = 0;
    int offset = 0;
};

// The reader's selection as a cursor of the document's own, as the text
// view holds it.
struct Reader {
    // The builder gets two functions: one reads the selection, the other puts it back. Both hold
    // this, so the Reader must stay alive and in place as long as the builder may write.
    explicit Reader(Built& built) : built(built), cursor(&built.document) {
        built.builder.setReader({[this] { return PreviewSelection::of(cursor); },
                                 [this](const PreviewSelection& selection) {
                                     // Setting the anchor first drops any earlier selection, and
                                     // moving with KeepAnchor then selects up to the reach. A
                                     // selection made backwards, from 7 to 2, stays backwards this
                                     // way.
                                     cursor.setPosition(selection.anchor);
                                     cursor.setPosition(selection.reach, QTextCursor::KeepAnchor);
                                 }});
    }
    // The block's position is looked up at each call, so the same Place gives the new position
    // after an update. The block must be among those shown, since the index is used without a
    // check.
    int at(const Place& place) const {
        return built.builder.blocks()[*built.builder.indexOf(place.id)].position + place.offset;
    }
    Built& built;
    QTextCursor cursor;
};

// One value for each kind of write that could move the reader's selection;
// aReadersSelectionKeepsItsPlace() acts on them.
enum class Change {
    blocksBelow,
    blocksAbove,
    otherBlockTyped,
    blockRewritten,
    restyled,
    quietLine
};

} // namespace

// These stand after the unnamed namespace is closed, as the macro has to be used at global scope.
Q_DECLARE_METATYPE(Place)
Q_DECLARE_METATYPE(Change)

class PreviewDocumentBuilderTest : public QObject {
    Q_OBJECT
private slots:
    void headingSizesAndColours_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<double>("size");
        QTest::addColumn<int>("weight");
        QTest::addColumn<bool>("secondary");
        QTest::newRow("1") << 1 << 24.0 << int(QFont::DemiBold) << false;
        QTest::newRow("2") << 2 << 20.0 << int(QFont::DemiBold) << false;
        QTest::newRow("3") << 3 << 17.0 << int(QFont::Medium) << false;
        QTest::newRow("4") << 4 << 16.0 << int(QFont::Medium) << false;
        QTest::newRow("5") << 5 << 15.0 << int(QFont::Medium) << true;
        QTest::newRow("6") << 6 << 14.5 << int(QFont::Medium) << true;
        // Level 0 lies outside the six heading levels. It takes the size of level 6 but the weight
        // and colour of levels 1 and 2.
        QTest::newRow("0") << 0 << 14.5 << int(QFont::DemiBold) << false;
    }
    void headingSizesAndColours() {
        QFETCH(int, level);
        QFETCH(double, size);
        QFETCH(int, weight);
        QFETCH(bool, secondary);
        Built built;
        built.builder.update({blockOf(1, Kind::heading{std::uint8_t(level)}, "Title")}, {});
        const QTextCharFormat format = built.charFormat(0);
        // Fractional sizes stay fractional.
        QCOMPARE(quillet::app::formatPixelSize(format), size);
        QCOMPARE(format.fontWeight(), weight);
        // The style's body family is "DejaVu Sans", so finding "Inter" shows that the heading
        // family was used.
        QCOMPARE(format.fontFamilies().toStringList(), QStringList{"Inter"});
        const PreviewStyle style = testStyle();
        QCOMPARE(format.foreground().color(), secondary ? style.secondary() : style.primary);
        QCOMPARE(built.textBlock(0).text(), QString("Title"));
        // The size is checked in the document and again straight from headingStyle(), so the two
        // cannot drift apart.
        QCOMPARE(headingStyle(level).pixelSize, size);
    }

    void headingFamilies_data() {
        QTest::addColumn<QStringList>("styles");
        QTest::addColumn<bool>("fallbackInstalled");
        QTest::addColumn<QString>("family");
        // This family has a bold but neither a medium nor a semibold, the two weights that
        // headings use.
        const QStringList bookAndBold{"Book", "Bold", "Oblique"};
        QTest::newRow("the body's has both weights")
            << QStringList{"Regular", "Medium", "SemiBold", "Bold"} << true << "Body";
        // Some families write the style name with a space, and it has to count as the same weight.
        QTest::newRow("spelt apart") << QStringList{"Medium", "Semi Bold"} << true << "Body";
        QTest::newRow("book and bold only") << bookAndBold << true << "Inter";
        // One of the two weights is not enough: the level 1 and 2 headings would have no face of
        // their own.
        QTest::newRow("medium without semibold")
            << QStringList{"Medium", "Bold"} << true << "Inter";
        // With no fallback to go to, the body's family is used even though it lacks the weights.
        QTest::newRow("no fallback installed") << bookAndBold << false << "Body";
    }
    void headingFamilies() {
        QFETCH(QStringList, styles);
        QFETCH(bool, fallbackInstalled);
        QFETCH(QString, family);
        QCOMPARE(quillet::app::headingFamily("Body", styles, fallbackInstalled), family);
    }

    // The faces the heading weights ask for are installed (the bootstrap's
    // fonts), so levels 3 to 6 are not drawn in the regular face.
    void headingWeightsFindTheirFaces() {
        // The style comes from the palette as in the running application, because testStyle()
        // names families that need not match the fonts in use.
        const PreviewStyle style = PreviewStyle::fromPalette(QGuiApplication::palette());
        // Levels 1 and 2 ask for the semibold and 3 and 4 for the medium, so these four cover both
        // weights.
        for (const int level : {1, 2, 3, 4}) {
            QFont font(style.headingFamily);
            // The sizes of these four levels are whole numbers, 24, 20, 17 and 16, so the cast to
            // int loses nothing.
            font.setPixelSize(int(headingStyle(level).pixelSize));
            font.setWeight(QFont::Weight(headingStyle(level).weight));
            // QFontInfo tells which face was really matched, while QFont would only repeat what
            // was asked for.
            const QFontInfo face(font);
            // "Semi" matches both "SemiBold" and "Semi Bold", as the comparison ignores case and
            // looks at part of the name.
            const QString expected = level < 3 ? "Semi" : "Medium";
            QVERIFY2(face.styleName().contains(expected, Qt::CaseInsensitive),
                     qPrintable(QString("level %1 drawn in %2 %3")
                                    .arg(level)
                                    .arg(face.family(), face.styleName())));
        }
    }

    void proseCarriesInlineStylesAndLinks() {
        Built built;
        FfiInlineRun link = run("site");
        link.link = "https://example.com";
        built.builder.update(
            {blockOf(1, Kind::paragraph{}, "a bold site\nnext",
                     {run("a "), run("bold", true), run(" "), link, run("\nnext")})},
            {});
        const QTextBlock block = built.textBlock(0);
        // The line feed becomes a line separator, so a soft break stays inside one QTextBlock and
        // the paragraph is not split in two.
        QCOMPARE(block.text(), QString("a bold site") + QChar::LineSeparator + "next");
        QCOMPARE(built.document.blockCount(), 2); // the quiet line and the paragraph
        QTextCursor cursor(block);
        // A cursor reports the format of the character before it. Position 3 follows the "b" of
        // "bold", and position 9 follows the "si" of "site", as "a bold " takes 7 characters. Both
        // are thus inside the run they ask about.
        cursor.setPosition(block.position() + 3);
        QCOMPARE(cursor.charFormat().fontWeight(), int(QFont::Bold));
        cursor.setPosition(block.position() + 9);
        QCOMPARE(cursor.charFormat().anchorHref(), QString("https://example.com"));
        QCOMPARE(cursor.charFormat().foreground().color(), testStyle().accent);
    }

    void listItems_data() {
        QTest::addColumn<PreviewBlock>("item");
        QTest::addColumn<double>("leftMargin");
        QTest::addColumn<QString>("marker");
        QTest::newRow("bullet") << listItem(1, "-", 0, std::nullopt, false) << 26.0 << "•";
        // The margin starts at 26 and grows by 6 for each column of indent: 26 + 2 * 6 = 38.
        QTest::newRow("ordered") << listItem(1, "3)", 2, std::nullopt) << 38.0 << "3)";
        // An ordered item without a marker of its own is shown as "1.".
        QTest::newRow("ordered, empty marker") << listItem(1, "", 0, std::nullopt) << 26.0 << "1.";
        QTest::newRow("indent 16") << listItem(1, "-", 16, std::nullopt, false) << 122.0 << "•";
        // Indent 16 gives 26 + 16 * 6 = 122, and 20 would give 146 but stops at the same 122.
        QTest::newRow("indent 20 is capped")
            << listItem(1, "-", 20, std::nullopt, false) << 122.0 << "•";
        // A task has no marker text, as its box takes the marker's place.
        QTest::newRow("task") << listItem(1, "-", 0, false, false) << 26.0 << "";
    }
    void listItems() {
        QFETCH(PreviewBlock, item);
        QFETCH(double, leftMargin);
        QFETCH(QString, marker);
        Built built;
        built.builder.update({item}, {});
        QCOMPARE(built.textBlock(0).blockFormat().leftMargin(), leftMargin);
        QCOMPARE(built.builder.blocks()[0].markerText, marker);
        QCOMPARE(built.builder.blocks()[0].decoration, PreviewDecoration::marker);
    }

    // Nested lists have no blocks of their own: the outer item's block
    // shows each item the core reported on a line of its own, with its
    // marker (none for a task), one marker column further in per level,
    // and its own runs.
    void nestedListItems() {
        // Block 1 starts at 100 in the source, so an item made with start 6 lies at 106, and the
        // builder should report it as 6 from the block's start.
        const auto item = [](bool ordered, std::string marker, std::uint32_t depth,
                             std::optional<bool> checked, std::uint64_t start,
                             std::vector<FfiInlineRun> runs) {
            return FfiListItemMarkup{ordered, std::move(marker), depth, checked, 100 + start,
                                     150,     std::move(runs),   false};
        };
        // The block's own text is "source", which must not show up anywhere: the lines come from
        // the runs of the items.
        PreviewBlock block =
            blockOf(1, Kind::listItem{false, "-", 0, std::nullopt, 1, false}, "source");
        // The first entry is the outer item itself, so four entries give one marker on the block
        // and three nested items.
        block.items = {item(false, "-", 0, std::nullopt, 0, {run("a")}),
                       item(false, "-", 1, true, 6, {run("done")}),
                       item(true, "3.", 2, std::nullopt, 17, {run("deep")}),
                       item(false, "*", 1, false, 28, {run("b", true), run(" c")})};
        Built built;
        built.builder.update({block}, {});
        const auto& rendered = built.builder.blocks()[0];
        // The outer item's marker and tick are read from the rendered block and the others from
        // nestedItems, which puts all of them in the order of the lines.
        QStringList markers{rendered.markerText};
        QList<int> offsets;
        QList<std::optional<bool>> checked{rendered.checked};
        for (const auto& nested : rendered.nestedItems) {
            markers << nested.markerText;
            offsets << int(nested.sourceOffset);
            checked << nested.checked;
        }
        QStringList lines;
        QTextBlock b = built.textBlock(0);
        // One QTextBlock is taken for each marker. Should the builder write too few, the missing
        // lines come out empty and the comparison fails.
        for (const QString& marker : markers) {
            lines << marker + "|" + QString::number(b.blockFormat().leftMargin()) + "|" + b.text();
            b = b.next();
        }
        // Each level adds another 26: 26, 52 and 78. Going back from depth 2 to depth 1 goes back
        // to 52.
        QCOMPARE(lines, (QStringList{"•|26|a", "|52|done", "3.|78|deep", "|52|b c"}));
        QCOMPARE(offsets, (QList<int>{6, 17, 28}));
        // An empty value means that the item is no task, which is different from false, a task not
        // yet ticked.
        QCOMPARE(checked, (QList<std::optional<bool>>{std::nullopt, true, std::nullopt, false}));
        QVERIFY(!b.isValid()); // nothing else written
        // The fourth line is "b c", whose first run is strong, so the runs of a nested item keep
        // their look too.
        const QTextBlock last = built.textBlock(0).next().next().next();
        QCOMPARE(last.begin().fragment().charFormat().fontWeight(), int(QFont::Bold));
        // A ticked item's text is secondary, nested or not.
        QCOMPARE(built.textBlock(0).next().begin().fragment().charFormat().foreground().color(),
                 testStyle().secondary());
    }

    // The core says which list an item is in and whether that list is
    // loose: items of a tight list stand one line pitch apart, those of a
    // loose one a block spacing, and another list or any other block keeps
    // the block spacing. A nested item follows its own list's looseness; the
    // first of a nested list, its parent's.
    void listsTakeTheCoresRhythm_data() {
        QTest::addColumn<std::vector<PreviewBlock>>("blocks");
        QTest::addColumn<QList<double>>("gaps");
        // A list item block of `list`, with nested items at the depths given
        // and the looseness of the list each is in.
        const auto item = [](std::uint64_t id, std::uint64_t list, bool loose,
                             std::vector<std::pair<std::uint32_t, bool>> nested = {}) {
            // The looseness of the item's own list is in the block's kind, and that of a nested
            // list is in each nested item.
            PreviewBlock block =
                blockOf(id, Kind::listItem{false, "-", 0, std::nullopt, list, loose}, "item");
            block.items.push_back(FfiListItemMarkup{false,
                                                    "-",
                                                    0,
                                                    std::nullopt,
                                                    block.utf16Start,
                                                    block.utf16End,
                                                    {run("item")},
                                                    false});
            // All nested items share one source start, because this test looks only at the space
            // between lines.
            for (const auto& [depth, nestedLoose] : nested) {
                block.items.push_back(FfiListItemMarkup{false,
                                                        "-",
                                                        depth,
                                                        std::nullopt,
                                                        block.utf16Start + 4,
                                                        block.utf16End,
                                                        {run("nested")},
                                                        nestedLoose});
            }
            return block;
        };
        // The paragraph at the end shows the space below the last item. Its id is one more than
        // the number of blocks, which is free because the items count from 1.
        const auto then = [](std::vector<PreviewBlock> blocks) {
            blocks.push_back(blockOf(blocks.size() + 1, Kind::paragraph{}, "after"));
            return blocks;
        };
        // One gap per shown line: nothing above the first, 0 between items of a tight list, and 12
        // before the paragraph.
        QTest::newRow("tight") << then({item(1, 1, false), item(2, 1, false)})
                               << QList<double>{0, 0, 12};
        QTest::newRow("loose") << then({item(1, 1, true), item(2, 1, true)})
                               << QList<double>{0, 12, 12};
        // Both lists are tight, yet the second item starts another list, so the full 12 comes back
        // between them.
        QTest::newRow("another list")
            << then({item(1, 1, false), item(2, 2, false)}) << QList<double>{0, 12, 12};
        // The lines are the item, its two nested ones, the next item and the paragraph. The first
        // nested item follows the tight parent with 0, the second its own loose list with 12, and
        // the next outer item is back at 0.
        QTest::newRow("loose nested list in a tight one")
            << then({item(1, 1, false, {{1, true}, {1, true}}), item(2, 1, false)})
            << QList<double>{0, 0, 12, 0, 12};
        // The other way round: the first nested item takes 12 from the loose parent, the second 0
        // from its own tight list, and the next outer item 12 again.
        QTest::newRow("tight nested list in a loose one")
            << then({item(1, 1, true, {{1, false}, {1, false}}), item(2, 1, true)})
            << QList<double>{0, 12, 0, 12, 12};
    }

    void listsTakeTheCoresRhythm() {
        QFETCH(std::vector<PreviewBlock>, blocks);
        QFETCH(QList<double>, gaps);
        // The space above each shown line: its top margin and the bottom
        // margin of the line before it.
        const auto gapsOf = [](const QTextDocument& document) {
            QList<double> out;
            double below = 0;
            // Hidden lines are passed over and leave the margin carried so far as it was, so the
            // unset quiet line adds no gap of its own.
            for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
                if (b.isVisible()) {
                    // A gap may be held by either neighbour, so the two margins are added and the
                    // test does not depend on which of them has it.
                    out << b.blockFormat().topMargin() + below;
                    below = b.blockFormat().bottomMargin();
                }
            }
            return out;
        };
        Built whole;
        whole.builder.update(blocks, {});
        QCOMPARE(gapsOf(whole.document), gaps);
        // Built item by item, and with the last item changed back and forth.
        Built growing;
        // Each round adds one block below those already written, so a line that was last has to
        // end up with the right space once something follows it.
        for (std::size_t count = 1; count <= blocks.size(); ++count) {
            growing.builder.update({blocks.begin(), blocks.begin() + std::ptrdiff_t(count)}, {});
        }
        QCOMPARE(gapsOf(growing.document), gaps);
        std::vector<PreviewBlock> changed = blocks;
        // The last block is the paragraph, so size() - 2 is the last list item.
        changed[changed.size() - 2].items.front().runs = {run("changed")};
        growing.builder.update(changed, {});
        // Going back to the first blocks has to bring back the first gaps, with nothing left over
        // from the version between.
        growing.builder.update(blocks, {});
        QCOMPARE(gapsOf(growing.document), gaps);
    }

    // The pieces of a long code block join into one box: no margin or box
    // reach between them, only above the first and below the last.
    void codePiecesJoinIntoOneBox() {
        const Kind code{Kind::codeFence{"`", "c"}};
        std::vector<PreviewBlock> pieces;
        for (std::uint64_t k = 0; k < 3; ++k) {
            PreviewBlock piece = blockOf(k + 1, code, QString("line %1").arg(k));
            // For three pieces this opens the first below, the second on both sides and the third
            // above, so the outer edges remain closed.
            piece.continuesAbove = k > 0;
            piece.continuesBelow = k < 2;
            pieces.push_back(piece);
        }
        Built built;
        built.builder.update(pieces, {});
        // Every piece is a single line here, so the QTextBlock before a piece's first is the last
        // one of the piece above. Index 0 would reach the quiet line instead.
        const auto gapAbove = [&](std::size_t index) {
            return built.textBlock(index).blockFormat().topMargin() +
                   built.textBlock(index).previous().blockFormat().bottomMargin();
        };
        QCOMPARE(gapAbove(1), 0.0);
        QCOMPARE(gapAbove(2), 0.0);
        const auto& rendered = built.builder.blocks();
        QVERIFY(!rendered[0].boxOpenAbove && rendered[0].boxOpenBelow);
        QVERIFY(rendered[1].boxOpenAbove && rendered[1].boxOpenBelow);
        QVERIFY(rendered[2].boxOpenAbove && !rendered[2].boxOpenBelow);
        // The space is gone only between the pieces; the outer edges of the joined box still have
        // theirs.
        QVERIFY(built.textBlock(0).blockFormat().topMargin() > 0);
        QVERIFY(built.textBlock(2).blockFormat().bottomMargin() > 0);
    }

    void checkedTaskTextIsSecondary() {
        // A ticked task and an open one side by side show that the colour follows the tick and not
        // the kind of block.
        Built built;
        built.builder.update({listItem(1, "-", 0, true, false), listItem(2, "-", 0, false, false)},
                             {});
        QCOMPARE(built.charFormat(0).foreground().color(), testStyle().secondary());
        QCOMPARE(built.charFormat(1).foreground().color(), testStyle().primary);
        QCOMPARE(built.builder.blocks()[0].checked, std::optional<bool>(true));
    }

    void literalBlocks_data() {
        QTest::addColumn<PreviewBlock>("block");
        // The text of each of the block's QTextBlocks: one per line.
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("html is shown as written")
            << blockOf(1, Kind::htmlBlock{}, "<b>x</b>") << QStringList{"<b>x</b>"};
        // The kind says table but no table was handed over, so the source itself is shown.
        QTest::newRow("table without markup")
            << blockOf(1, Kind::table{{}}, "| a |") << QStringList{"| a |"};
        // The CR LF counts as one break, the empty line is kept as a line, and the two leading
        // spaces stay.
        QTest::newRow("code keeps its lines")
            << blockOf(1, Kind::codeFence{"`", {}}, "int a;\r\n<i>b</i>\n\n  c")
            << QStringList{"int a;", "<i>b</i>", "", "  c"};
    }
    void literalBlocks() {
        QFETCH(PreviewBlock, block);
        QFETCH(QStringList, shown);
        Built built;
        built.builder.update({block}, {});
        const quillet::app::PreviewRenderedBlock& rendered = built.builder.blocks()[0];
        QStringList lines;
        // The block's lines are walked until one starts past the block's end, so a line too many
        // would show up in the list as well.
        for (QTextBlock line = built.textBlock(0);
             line.isValid() && line.position() <= rendered.position + rendered.length;
             line = line.next()) {
            lines << line.text();
        }
        QCOMPARE(lines, shown);
        // The literal text is set in a fixed pitch, and tags such as <b> must not change the
        // weight, as they are text here and not markup.
        QVERIFY(built.charFormat(0).fontFixedPitch());
        QCOMPARE(built.charFormat(0).fontWeight(), int(QFont::Normal));
        QVERIFY(!built.charFormat(0).isAnchor());
        QVERIFY(built.document.allFormats().size() > 0);
    }

    void decorations_data() {
        QTest::addColumn<PreviewBlock>("block");
        QTest::addColumn<PreviewDecoration>("decoration");
        QTest::addColumn<double>("leftMargin");
        QTest::addColumn<QColor>("ink");
        const PreviewStyle style = testStyle();
        QTest::newRow("quote: a bar, secondary text")
            << blockOf(1, Kind::blockQuote{}, "wise") << PreviewDecoration::quoteBar << 14.0
            << style.secondary();
        QTest::newRow("code: a box, padded") << blockOf(1, Kind::codeFence{"`", {}}, "x")
                                             << PreviewDecoration::box << 12.0 << style.primary;
        // A rule has no text to take a colour from, so the column holds an invalid colour.
        QTest::newRow("thematic break: a rule")
            << blockOf(1, Kind::thematicBreak{}, "") << PreviewDecoration::rule << 0.0 << QColor();
        QTest::newRow("html: tertiary, no decoration")
            << blockOf(1, Kind::htmlBlock{}, "<p>") << PreviewDecoration::none << 0.0
            << style.tertiary();
    }
    void decorations() {
        QFETCH(PreviewBlock, block);
        QFETCH(PreviewDecoration, decoration);
        QFETCH(double, leftMargin);
        QFETCH(QColor, ink);
        Built built;
        built.builder.update({block}, {});
        QCOMPARE(built.builder.blocks()[0].decoration, decoration);
        QCOMPARE(built.textBlock(0).blockFormat().leftMargin(), leftMargin);
        // charFormat() needs a fragment, so it is called only where a colour is expected.
        if (ink.isValid()) {
            QCOMPARE(built.charFormat(0).foreground().color(), ink);
        }
    }

    void frontMatterIsHidden() {
        Built built;
        built.builder.update(
            {blockOf(1, Kind::frontmatter{}, ""), blockOf(2, Kind::paragraph{}, "p")}, {});
        // The first hidden line is the unset quiet line and the second the front matter, which
        // keeps a QTextBlock so that block indexes still match.
        QCOMPARE(built.shape(), (QStringList{"hidden:", "hidden:", "p"}));
    }

    void quietLineShowsWhenSet() {
        Built built;
        built.builder.update({blockOf(1, Kind::paragraph{}, "p")}, {});
        built.builder.setQuietLine(QString("Couldn’t load"));
        QCOMPARE(built.shape(), (QStringList{"Couldn’t load", "p"}));
        // Index 0 is the paragraph both with and without the quiet line, so firstTextBlock() does
        // not count that line.
        QCOMPARE(built.textBlock(0).text(), QString("p"));
        built.builder.setQuietLine(std::nullopt);
        QCOMPARE(built.shape(), (QStringList{"hidden:", "p"}));
        QCOMPARE(built.textBlock(0).text(), QString("p"));
        // The same line again changes nothing: writing it would lay the
        // whole column out again.
        built.document.documentLayout(); // changes are reported to a layout
        QSignalSpy changes(&built.document, &QTextDocument::contentsChange);
        // The quiet line was already taken away above, so this call asks for what is there.
        built.builder.setQuietLine(std::nullopt);
        QCOMPARE(changes.count(), 0);
        // A line that does differ is reported, which shows that the zero before it was not due to
        // a deaf signal spy.
        built.builder.setQuietLine(QString("x"));
        QVERIFY(changes.count() > 0);
        QCOMPARE(built.shape(), (QStringList{"x", "p"}));
    }

    void remoteImageShowsItsReasonWithoutLookingUp() {
        Built built;
        // The second address has no scheme but names a host, so it counts as remote too and is not
        // looked for below the folder given.
        built.builder.update({imageParagraph(1, "https://host/x.png", std::nullopt),
                              imageParagraph(2, "//host/y.png", std::nullopt)},
                             QUrl::fromLocalFile("/w"));
        QCOMPARE(built.textBlock(0).text(), QString("Remote image not loaded"));
        QCOMPARE(built.textBlock(1).text(), QString("Remote image not loaded"));
        // The callback notes each path it is asked for, so an empty list means that the builder
        // decided from the block alone.
        QVERIFY(built.imageLookups.empty());
        QCOMPARE(built.builder.blocks()[0].decoration, PreviewDecoration::box);
    }

    void updatesRewriteOnlyChangedBlocksAndMatchAFreshBuild_data() {
        QTest::addColumn<std::vector<PreviewBlock>>("before");
        QTest::addColumn<std::vector<PreviewBlock>>("after");
        // One header cell and one row of one cell are enough to bring a QTextTable into the
        // document.
        FfiTableMarkup table{{}, {{run("h")}}, {{{run("c")}}}, 0, 0};
        PreviewBlock grid = blockOf(3, Kind::table{{}}, "| h |");
        grid.table = table;
        const auto p = [](std::uint64_t id, QString text) {
            return blockOf(id, Kind::paragraph{}, std::move(text));
        };
        QTest::newRow("one block edited") << std::vector{p(1, "a"), p(2, "b"), p(4, "d")}
                                          << std::vector{p(1, "a"), p(2, "bx"), p(4, "d")};
        // A table is inserted next to prose, so its frame has to be fitted in between the
        // QTextBlocks already there.
        QTest::newRow("blocks inserted") << std::vector{p(1, "a"), p(4, "d")}
                                         << std::vector{p(1, "a"), p(2, "b"), grid, p(4, "d")};
        QTest::newRow("table removed")
            << std::vector{p(1, "a"), grid, p(4, "d")} << std::vector{p(1, "a"), p(4, "d")};
        // Block 3 keeps its id but loses its table, so it has to change from a grid to its source
        // text while the block below changes as well.
        QTest::newRow("table edited")
            << std::vector{grid, p(4, "d")}
            << std::vector{blockOf(3, Kind::table{{}}, "| h |"), p(4, "dd")};
        QTest::newRow("first and last replaced")
            << std::vector{p(1, "a"), p(2, "b")} << std::vector{p(5, "e"), p(2, "b"), p(6, "f")};
        // A rule has no characters, and the paragraph after it starts out empty too, so the edit
        // falls where neighbouring blocks hold no text to tell them apart.
        PreviewBlock rule = blockOf(7, Kind::thematicBreak{}, "");
        QTest::newRow("block after an empty one edited")
            << std::vector{p(1, "a"), rule, p(4, "")} << std::vector{p(1, "a"), rule, p(4, "d")};
        // With every block gone, only the quiet line's QTextBlock is left, just as in a document
        // that was given no blocks.
        QTest::newRow("all removed") << std::vector{p(1, "a"), grid} << std::vector<PreviewBlock>{};
    }
    void updatesRewriteOnlyChangedBlocksAndMatchAFreshBuild() {
        QFETCH(std::vector<PreviewBlock>, before);
        QFETCH(std::vector<PreviewBlock>, after);
        Built updated;
        updated.builder.update(before, {});
        updated.builder.update(after, {});
        Built fresh;
        fresh.builder.update(after, {});
        QCOMPARE(updated.shape(), fresh.shape());
        // The two documents are walked side by side and the loop ends with the shorter. The shapes
        // compared before it already prove that both have the same number of QTextBlocks.
        for (QTextBlock u = updated.document.begin(), f = fresh.document.begin();
             u.isValid() && f.isValid(); u = u.next(), f = f.next()) {
            QCOMPARE(u.blockFormat().topMargin(), f.blockFormat().topMargin());
            QCOMPARE(u.blockFormat().bottomMargin(), f.blockFormat().bottomMargin());
            QCOMPARE(u.blockFormat().lineHeight(), f.blockFormat().lineHeight());
            QCOMPARE(u.blockFormat().leftMargin(), f.blockFormat().leftMargin());
        }
        // The count includes the separators between blocks, so a stray empty one left by a removal
        // would show here too.
        QCOMPARE(updated.document.characterCount(), fresh.document.characterCount());
        QCOMPARE(updated.builder.blocks().size(), after.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            // Blocks after an edit were not written again but may have moved, so their stored
            // positions have to move with them.
            QCOMPARE(updated.builder.blocks()[i].position, fresh.builder.blocks()[i].position);
            QCOMPARE(updated.builder.blocks()[i].length, fresh.builder.blocks()[i].length);
        }
    }

    // A key in a code (or HTML) block, a paragraph, a heading or a quote
    // writes only the text that changed:
    // the block's QTextBlock stays (its mark here), the one stretch noted
    // for repainting starts at the change, and the document is the same as
    // a fresh build's, formats and following blocks included. A block drawn
    // another way (its language changed) is written anew.
    void aKeyInABlockOfTextWritesOnlyTheChangedText_data() {
        QTest::addColumn<PreviewBlock>("before");
        QTest::addColumn<PreviewBlock>("after");
        // True when the block's QTextBlock must survive the edit, false when it must be replaced.
        QTest::addColumn<bool>("inPlace");
        // The changed text starts after this many characters.
        QTest::addColumn<int>("head");
        QString lines;
        // Thirty lines make the block long, so writing it whole is easy to tell from writing one
        // or two characters.
        for (int i = 0; i < 30; ++i) {
            lines += QString("    road.push_back(mill(%1));\n").arg(i);
        }
        // The last line feed is dropped, so the text ends within its thirtieth line and has no
        // empty line after it.
        lines.chop(1);
        const Kind code{Kind::codeFence{"`", "cpp"}};
        const auto middle = int(lines.indexOf("mill(15)"));
        // Here raw differs from text, as it has the fences around it. An edit to the text
        // therefore changes both.
        const auto with = [](Kind kind, QString text) {
            PreviewBlock block = blockOf(2, std::move(kind), std::move(text));
            block.raw = "```\n" + block.text + "\n```";
            return block;
        };
        QTest::newRow("typed at the end")
            << with(code, lines) << with(code, lines + "x") << true << int(lines.size());
        QTest::newRow("typed inside a line")
            << with(code, lines) << with(code, QString(lines).insert(middle, "x")) << true
            << middle;
        QTest::newRow("line broken")
            << with(code, lines) << with(code, QString(lines).insert(middle, "\n")) << true
            << middle;
        QTest::newRow("character removed")
            << with(code, lines) << with(code, QString(lines).remove(middle, 1)) << true << middle;
        // Each line is a QTextBlock: lines broken and joined take the
        // formats of their places (the space above the first, below the last).
        const auto lineEnd = int(lines.indexOf("\n", middle));
        QTest::newRow("lines joined")
            << with(code, lines) << with(code, QString(lines).remove(lineEnd, 1)) << true
            << lineEnd;
        // The first line is indented by four spaces, so the break leaves those alone on the first
        // line and moves the code to a new second line.
        QTest::newRow("first line broken")
            << with(code, lines) << with(code, QString(lines).insert(4, "\n")) << true << 4;
        QTest::newRow("line added at the end")
            << with(code, lines) << with(code, lines + "\nx") << true << int(lines.size());
        // The last line carries the space below the block, so the line it is joined to has to take
        // that over.
        const auto lastBreak = int(lines.lastIndexOf("\n"));
        QTest::newRow("last line joined")
            << with(code, lines) << with(code, QString(lines).remove(lastBreak, 1)) << true
            << lastBreak;
        // Lines apart by "\r\n" (or "\r"): each break is one separator in
        // the document, however a key changed it (a break written otherwise
        // changes nothing there).
        const QString crlf = QString(lines).replace("\n", "\r\n");
        // The head is counted in the document, where each break is one character. It is therefore
        // the size of the text with plain line feeds, though the source is 29 characters longer.
        QTest::newRow("CR LF lines, typed at the end")
            << with(code, crlf) << with(code, crlf + "x") << true << int(lines.size());
        QTest::newRow("CR LF lines, one broken")
            << with(code, crlf)
            << with(code, QString(crlf).insert(crlf.indexOf("mill(15)"), "\r\n")) << true << middle;
        // Six letters and one separator make 7. The documents before and after are equal, so the
        // change starts only past the break, in this row and the next two.
        QTest::newRow("a CR alone becomes CR LF")
            << with(code, "int a;\rint b;") << with(code, "int a;\r\nint b;") << true << 7;
        QTest::newRow("an LF gains a CR")
            << with(code, "int a;\nint b;") << with(code, "int a;\r\nint b;") << true << 7;
        QTest::newRow("a CR LF loses its CR")
            << with(code, "int a;\r\nint b;") << with(code, "int a;\nint b;") << true << 7;
        // "<div>", its break and "<b>a" make 5 + 1 + 4 = 10 characters before the typed "b".
        QTest::newRow("html") << with(Kind::htmlBlock{}, "<div>\n<b>a</b>\n</div>")
                              << with(Kind::htmlBlock{}, "<div>\n<b>ab</b>\n</div>") << true << 10;
        // The text is the same on both sides and only the language differs, so comparing text
        // alone would miss this change.
        QTest::newRow("language changed")
            << with(code, lines) << with(Kind::codeFence{"`", "c"}, lines) << false << 0;
        // Prose: the text of one run changes, its look stays.
        const auto prose = [](Kind kind, std::vector<FfiInlineRun> runs) {
            QString text;
            for (const FfiInlineRun& piece : runs) {
                // The block's text is put together from its runs, so the two cannot disagree.
                text += QString::fromStdString(piece.text);
            }
            return blockOf(2, std::move(kind), text, std::move(runs));
        };
        const Kind paragraph{Kind::paragraph{}};
        QTest::newRow("paragraph") << prose(paragraph, {run("The lantern swung")})
                                   << prose(paragraph, {run("The lantern swungx")}) << true << 17;
        // "a " and "bo" come before the typed letter, 2 + 2 = 4, so the head is counted through
        // the whole block and not from the start of the run.
        QTest::newRow("bold run of a paragraph")
            << prose(paragraph, {run("a "), run("bold", true), run("\nnext")})
            << prose(paragraph, {run("a "), run("boxld", true), run("\nnext")}) << true << 4;
        // The removed break comes right after the 6 characters of "a bold", at the very start of
        // the third run.
        QTest::newRow("soft break removed")
            << prose(paragraph, {run("a "), run("bold", true), run("\nnext")})
            << prose(paragraph, {run("a "), run("bold", true), run("next")}) << true << 6;
        QTest::newRow("heading") << prose(Kind::heading{2}, {run("Part")})
                                 << prose(Kind::heading{2}, {run("Parts")}) << true << 4;
        QTest::newRow("quote") << prose(Kind::blockQuote{}, {run("wise")})
                               << prose(Kind::blockQuote{}, {run("wiser")}) << true << 4;
        // The text stays "a b" but the second run becomes strong, and its format has to be written
        // again.
        QTest::newRow("a run's look changed")
            << prose(paragraph, {run("a "), run("b")})
            << prose(paragraph, {run("a "), run("b", true)}) << false << 0;
        // There are two places to change with unchanged text between them. That is not a single
        // stretch, so the block is written whole.
        QTest::newRow("two runs changed")
            << prose(paragraph, {run("a "), run("b", true)})
            << prose(paragraph, {run("ax "), run("bx", true)}) << false << 0;
        QTest::newRow("heading level changed")
            << prose(Kind::heading{2}, {run("Part")}) << prose(Kind::heading{3}, {run("Part")})
            << false << 0;
    }
    void aKeyInABlockOfTextWritesOnlyTheChangedText() {
        QFETCH(PreviewBlock, before);
        QFETCH(PreviewBlock, after);
        QFETCH(bool, inPlace);
        QFETCH(int, head);
        // The block is put between two others: the one above gives it a start other than the
        // document's, and the one below has to move with the edit.
        const auto blocks = [](const PreviewBlock& literal) {
            return std::vector{blockOf(1, Kind::paragraph{}, "before"), literal,
                               blockOf(3, Kind::paragraph{}, "after")};
        };
        Built updated;
        updated.builder.update(blocks(before), {});
        // A user state belongs to its QTextBlock and is -1 on a new one, so the 7 is found again
        // only if the block was kept.
        updated.textBlock(1).setUserState(7);
        // The first update has left rewrites of its own. Taking them here leaves only those of the
        // edit for the second call.
        updated.builder.takeRewrites();
        updated.builder.update(blocks(after), {});

        QCOMPARE(updated.textBlock(1).userState() == 7, inPlace);
        const quillet::app::PreviewRewrites rewrites = updated.builder.takeRewrites();
        QVERIFY(!rewrites.everything);
        // One edit gives one stretch, even where the text in the document came out the same as
        // before.
        QCOMPARE(rewrites.stretches.size(), std::size_t(1));
        const int start = updated.builder.blocks()[1].position;
        const quillet::app::PreviewRewrites::Stretch noted = rewrites.stretches[0];
        QCOMPARE(noted.wholeBlock, !inPlace);
        if (inPlace) {
            // Stretches are in document positions, so the head is added to where the block starts.
            QCOMPARE(noted.from, start + head);
            // The stretch covers at most two positions, though the longer blocks here hold
            // hundreds of characters.
            QVERIFY(noted.to - noted.from <= 2);
        }

        Built fresh;
        fresh.builder.update(blocks(after), {});
        QCOMPARE(updated.shape(), fresh.shape());
        for (QTextBlock u = updated.document.begin(), f = fresh.document.begin();
             u.isValid() && f.isValid(); u = u.next(), f = f.next()) {
            // The whole block format is compared here, not just the margins, so a line that was
            // broken or joined must match in every property.
            QCOMPARE(u.blockFormat(), f.blockFormat());
            // The iterators are declared outside the loop because they are needed once more after
            // it.
            QTextBlock::iterator fu = u.begin();
            QTextBlock::iterator ff = f.begin();
            for (; !fu.atEnd() && !ff.atEnd(); ++fu, ++ff) {
                QCOMPARE(fu.fragment().text(), ff.fragment().text());
                QCOMPARE(fu.fragment().charFormat(), ff.fragment().charFormat());
            }
            // Both must end together, or one side has a fragment more, such as a run split in two
            // where the edit was made.
            QCOMPARE(fu.atEnd(), ff.atEnd());
        }
        for (std::size_t i = 0; i < 3; ++i) {
            QCOMPARE(updated.builder.blocks()[i].position, fresh.builder.blocks()[i].position);
            QCOMPARE(updated.builder.blocks()[i].length, fresh.builder.blocks()[i].length);
            // The source block kept with each rendered one has to be the new one, even where only
            // its line breaks differ and nothing was written.
            QCOMPARE(updated.builder.blocks()[i].block, fresh.builder.blocks()[i].block);
        }
    }

    // A block typed into at one end of the shown blocks is written in place
    // while blocks come or go at the other end (the loaded part of a long
    // note moving): only the new block is written, not those between.
    void aBlockTypedIntoStaysWhileBlocksComeAtTheOtherEnd() {
        const auto code = [](const QString& text) {
            return blockOf(3, Kind::codeFence{"`", "cpp"}, text);
        };
        Built updated;
        updated.builder.update({blockOf(1, Kind::paragraph{}, "a"),
                                blockOf(2, Kind::paragraph{}, "b"), code("int a;\nint b;")},
                               {});
        // The marks differ, so the test can tell that each QTextBlock stayed and that the two were
        // not swapped.
        updated.textBlock(1).setUserState(7);
        updated.textBlock(2).setUserState(8);
        // The new block comes first and the last one is typed into, so everything moves down by
        // one: b from index 1 to 2, the code from 2 to 3.
        const std::vector<PreviewBlock> after{
            blockOf(0, Kind::paragraph{}, "new"), blockOf(1, Kind::paragraph{}, "a"),
            blockOf(2, Kind::paragraph{}, "b"), code("int a;\nint bx;")};
        updated.builder.update(after, {});
        // b did not change and lies between the two edits, so it would lose its mark if everything
        // from the first change to the last were written again.
        QCOMPARE(updated.textBlock(2).userState(), 7);
        // The code block did change, and its mark shows that the letter was written into the
        // QTextBlock already there.
        QCOMPARE(updated.textBlock(3).userState(), 8);
        Built fresh;
        fresh.builder.update(after, {});
        QCOMPARE(updated.shape(), fresh.shape());
        for (QTextBlock u = updated.document.begin(), f = fresh.document.begin();
             u.isValid() && f.isValid(); u = u.next(), f = f.next()) {
            QCOMPARE(u.blockFormat(), f.blockFormat());
        }
        for (std::size_t i = 0; i < after.size(); ++i) {
            QCOMPARE(updated.builder.blocks()[i].position, fresh.builder.blocks()[i].position);
            QCOMPARE(updated.builder.blocks()[i].length, fresh.builder.blocks()[i].length);
        }
    }

    // The reader's selection (the view's text cursor) stands where it was in
    // the text as blocks are written: a text cursor where blocks are written
    // is carried to their end, and one in a block written again whole drops
    // to its start.
    void aReaderWhoChoseNothingStaysAtTheStart() {
        Built built;
        // The reader is attached before the first blocks are written, so its cursor stands at 0 in
        // an empty document and every write happens at or after it.
        Reader reader(built);
        built.builder.update({blockOf(1, Kind::paragraph{}, "alpha")}, {});
        built.builder.update(
            {blockOf(1, Kind::paragraph{}, "alpha"), blockOf(2, Kind::paragraph{}, "beta")}, {});
        // The quiet line is written before the first block, right where the cursor stands, and
        // then taken away again.
        built.builder.setQuietLine(QString("quiet"));
        built.builder.setQuietLine(std::nullopt);
        QCOMPARE(reader.cursor.position(), 0);
        QVERIFY(!reader.cursor.hasSelection());
    }

    void aReadersSelectionKeepsItsPlace_data() {
        QTest::addColumn<Change>("change");
        QTest::addColumn<Place>("anchor");
        QTest::addColumn<Place>("reach");
        const std::vector<std::pair<const char*, Change>> changes{
            {"blocks loaded below", Change::blocksBelow},
            {"blocks loaded and dropped above", Change::blocksAbove},
            {"another block typed into", Change::otherBlockTyped},
            {"its block drawn again", Change::blockRewritten},
            {"another style", Change::restyled},
            {"quiet line shown", Change::quietLine}};
        // Offsets in "beta gamma": 2 to 7 selects "ta ga", and 10 is its end. The selection across
        // blocks starts at "gamma" and ends after the "de" of "delta".
        const std::vector<std::tuple<const char*, Place, Place>> selections{
            {"words", {2, 2}, {2, 7}},
            {"words backwards", {2, 7}, {2, 2}},
            {"across blocks", {2, 5}, {3, 2}},
            {"caret at the end of the last", {3, 5}, {3, 5}},
            {"caret at the end of one", {2, 10}, {2, 10}}};
        // Every selection is tried with every change, 5 times 6, giving 30 rows. The names are
        // joined so that a failing row says which pair it was.
        for (const auto& [changeName, change] : changes) {
            for (const auto& [selectionName, anchor, reach] : selections) {
                QTest::addRow("%s, %s", selectionName, changeName) << change << anchor << reach;
            }
        }
    }
    void aReadersSelectionKeepsItsPlace() {
        QFETCH(Change, change);
        QFETCH(Place, anchor);
        QFETCH(Place, reach);
        const PreviewBlock alpha = blockOf(1, Kind::paragraph{}, "alpha");
        const PreviewBlock beta = blockOf(2, Kind::paragraph{}, "beta gamma");
        const PreviewBlock delta = blockOf(3, Kind::paragraph{}, "delta");
        Built built;
        built.builder.update({alpha, beta, delta}, {});
        Reader reader(built);
        reader.cursor.setPosition(reader.at(anchor));
        reader.cursor.setPosition(reader.at(reach), QTextCursor::KeepAnchor);
        // The text is remembered beside the places, since right numbers over wrong text would
        // still be a failure.
        const QString selected = reader.cursor.selectedText();
        switch (change) {
        case Change::blocksBelow:
            built.builder.update({alpha, beta, delta, blockOf(4, Kind::paragraph{}, "epsilon")},
                                 {});
            break;
        case Change::blocksAbove:
            // "alpha" goes and a heading with other text comes in its place, so the selected
            // blocks may move although their number stays the same.
            built.builder.update({blockOf(0, Kind::heading{1}, "zero"), beta, delta}, {});
            break;
        case Change::otherBlockTyped: {
            PreviewBlock typed = delta;
            // The letter is added at offset 5, exactly where the caret at the end of "delta"
            // stands. The caret has to stay before the new "s".
            typed.text = typed.raw = "deltas";
            built.builder.update({alpha, beta, typed}, {});
            break;
        }
        case Change::blockRewritten: {
            PreviewBlock quoted = beta;
            // Same id and same text but another kind, so the block is drawn differently and cannot
            // be updated in place.
            quoted.kind = Kind::blockQuote{};
            built.builder.update({alpha, quoted, delta}, {});
            break;
        }
        case Change::restyled:
            built.builder.setStyle(testStyle());
            break;
        case Change::quietLine:
            built.builder.setQuietLine(QString("Nothing to see"));
            break;
        }
        // at() is asked only now, after the change, so it gives the places as they are in the
        // rewritten document.
        QCOMPARE(reader.cursor.anchor(), reader.at(anchor));
        QCOMPARE(reader.cursor.position(), reader.at(reach));
        QCOMPARE(reader.cursor.selectedText(), selected);
    }

    void anotherStyleRedrawsEverything() {
        Built built;
        built.builder.update(
            {blockOf(1, Kind::paragraph{}, "a"), blockOf(2, Kind::heading{5}, "h")}, {});
        built.builder.setQuietLine(QString("quiet"));
        // Only the primary colour is replaced. The secondary and tertiary inks are then asked of
        // the same style, whichever way it arrives at them.
        PreviewStyle dark = testStyle();
        dark.primary = QColor(230, 230, 230);
        built.builder.setStyle(dark);
        QCOMPARE(built.charFormat(0).foreground().color(), dark.primary);
        // A level 5 heading is drawn in the secondary colour, so this covers an ink other than the
        // primary.
        QCOMPARE(built.charFormat(1).foreground().color(), dark.secondary());
        // The document's first QTextBlock is the quiet line. It belongs to no block, so a restyle
        // that went through the blocks alone would leave it in the old colour.
        QCOMPARE(built.document.begin().begin().fragment().charFormat().foreground().color(),
                 dark.tertiary());
        QCOMPARE(built.shape(), (QStringList{"quiet", "a", "h"}));
    }

    void columnWidthChangedWhileWritingWaitsForTheWrite_data() {
        QTest::addColumn<bool>("restyle");
        QTest::newRow("restyle") << true;
        QTest::newRow("quiet line") << false;
    }
    void columnWidthChangedWhileWritingWaitsForTheWrite() {
        // The view's scroll bar comes or goes as a rewrite empties and
        // refills the document, and the column's width changes with it while
        // the blocks are half written.
        QFETCH(bool, restyle);
        // A Built answers each image lookup with an empty state, so this test has a document and a
        // builder of its own, with a picture that is loaded.
        QTextDocument document;
        QImage picture(320, 160, QImage::Format_RGB32);
        picture.fill(Qt::red);
        PreviewDocumentBuilder builder{
            document, testStyle(), [&](const QString&) {
                return PreviewImageState{PreviewImageState::Kind::loaded, picture, {}};
            }};
        builder.update({blockOf(1, Kind::heading{1}, "Title"), blockOf(2, Kind::paragraph{}, "a"),
                        imageParagraph(3, "d.png", "d.png"), blockOf(4, Kind::paragraph{}, "z")},
                       QUrl::fromLocalFile("/w/"));
        // Qt stores an inline image as this one character, so the image's line is not empty in the
        // shape.
        const QString image(QChar::ObjectReplacementCharacter);
        const QStringList shown{"hidden:", "Title", "a", image, "z"};
        QCOMPARE(Built::shapeOf(document), shown);

        bool resized = false;
        // Asking for the layout creates it if need be, and the connection has to be there before
        // the rewrite that should set it off.
        QObject::connect(document.documentLayout(),
                         &QAbstractTextDocumentLayout::documentSizeChanged, &document, [&] {
                             // The flag is set before the width is changed, because fitting the
                             // images may change the document's size and call this again from
                             // inside.
                             if (!resized) {
                                 resized = true;
                                 builder.setColumnTextWidth(200);
                             }
                         });
        if (restyle) {
            PreviewStyle dark = testStyle();
            dark.primary = QColor(230, 230, 230);
            // Another heading family as well as another colour, so that the rewrite can change the
            // heights and not just the ink.
            dark.headingFamily = "DejaVu Sans Mono";
            builder.setStyle(dark);
            // No line may be lost or doubled, although the width was changed while the document
            // was being written.
            QCOMPARE(Built::shapeOf(document), shown);
        } else {
            builder.setQuietLine(QString("quiet"));
            QCOMPARE(Built::shapeOf(document), (QStringList{"quiet", "Title", "a", image, "z"}));
        }
        // The new size is reported as the rewrite's edit closes or just after
        // it; either way the images end up fitted to the new width.
        QTRY_VERIFY(resized);
        const QTextBlock drawn = builder.firstTextBlock(2);
        // The picture is 320 wide and the column now 200, so 200 means that the new width was
        // taken up and not dropped.
        QCOMPARE(drawn.begin().fragment().charFormat().toImageFormat().width(), 200.0);
    }

    void aNarrowedColumnLaysOutEveryBlock_data() {
        QTest::addColumn<bool>("whileWriting");
        // The view's scroll bar comes as the first write reports the
        // column's height, and the quiet line is written right after.
        QTest::newRow("narrowed as the write reports its size") << true;
        // A key typed before the narrowed column was laid out again.
        QTest::newRow("edited after narrowing") << false;
    }
    void aNarrowedColumnLaysOutEveryBlock() {
        // A narrowed document is laid out again a part at a time; an edit
        // made before that is done must not leave the rest without lines.
        QFETCH(bool, whileWriting);
        // So many paragraphs, each wrapping over several lines, make a column long enough to be
        // laid out in more than one part.
        std::vector<PreviewBlock> blocks;
        for (std::uint64_t id = 1; id <= 150; ++id) {
            blocks.push_back(blockOf(id, Kind::paragraph{},
                                     QString("Paragraph %1 with words enough to wrap over a "
                                             "few lines of a narrow column. ")
                                         .arg(id)
                                         .repeated(3)));
        }
        // The second paragraph is the one typed into, so nearly all of the column lies below the
        // edit.
        std::vector<PreviewBlock> edited = blocks;
        edited[1].text += " typed";
        edited[1].raw = edited[1].text;

        Built built;
        built.document.setTextWidth(400);
        if (whileWriting) {
            bool narrowed = false;
            QObject::connect(built.document.documentLayout(),
                             &QAbstractTextDocumentLayout::documentSizeChanged, &built.document,
                             [&] {
                                 // std::exchange gives back the old value, so only the first
                                 // report narrows the document. Narrowing may report a new size
                                 // itself and would otherwise come back here.
                                 if (!std::exchange(narrowed, true)) {
                                     built.document.setTextWidth(380);
                                 }
                             });
            built.builder.update(blocks, {});
            built.builder.setQuietLine(QString("quiet"));
            // Without this the test could pass with the signal never sent and the column still at
            // its first width.
            QVERIFY(narrowed);
        } else {
            built.builder.update(blocks, {});
            // The size is asked for while the column is still 400 wide, so the narrowing that
            // follows meets a column that was laid out before.
            built.document.documentLayout()->documentSize();
            built.document.setTextWidth(380);
            built.builder.update(edited, {});
        }

        // The document to compare with has the narrow width from the start, so it never has to be
        // laid out again for another one.
        Built fresh;
        fresh.document.setTextWidth(380);
        fresh.builder.update(whileWriting ? blocks : edited, {});
        if (whileWriting) {
            fresh.builder.setQuietLine(QString("quiet"));
        }
        // Paragraphs without lines would take up no height, so the two sizes agree only when the
        // whole column was laid out.
        QCOMPARE(built.document.documentLayout()->documentSize(),
                 fresh.document.documentLayout()->documentSize());
        // Each block is checked too, and its text is given on failure, which tells where the
        // layout stopped. Hidden and empty ones may do without lines.
        for (QTextBlock b = built.document.begin(); b.isValid(); b = b.next()) {
            QVERIFY2(!b.isVisible() || b.text().isEmpty() || b.layout()->lineCount() > 0,
                     qPrintable(b.text()));
        }
    }

    void imagesAreFittedToTheColumn_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSizeF>("shown");
        // The height follows the width in proportion: 500 * 40 / 60 is about 333.3, and it is not
        // rounded to whole pixels.
        QTest::newRow("small, widened") << QSize(60, 40) << QSizeF(500, 500.0 * 40 / 60);
        // 2000 by 1000 is brought down by a factor of 4, to 500 by 250.
        QTest::newRow("large, narrowed") << QSize(2000, 1000) << QSizeF(500, 250);
    }
    void imagesAreFittedToTheColumn() {
        QFETCH(QSize, picture);
        QFETCH(QSizeF, shown);
        QTextDocument document;
        QImage image(picture, QImage::Format_RGB32);
        image.fill(Qt::red);
        PreviewDocumentBuilder builder{
            document, testStyle(), [&](const QString&) {
                return PreviewImageState{PreviewImageState::Kind::loaded, image, {}};
            }};
        // The width is set before the blocks are written, so the image is fitted as it is
        // inserted.
        builder.setColumnTextWidth(500);
        builder.update({imageParagraph(1, "d.png", "d.png")}, QUrl::fromLocalFile("/w/"));
        const QTextImageFormat format =
            builder.firstTextBlock(0).begin().fragment().charFormat().toImageFormat();
        QCOMPARE(QSizeF(format.width(), format.height()), shown);
    }

    void unchangedBlocksAreNotRewritten() {
        Built built;
        const std::vector blocks{blockOf(1, Kind::paragraph{}, "a"),
                                 blockOf(2, Kind::paragraph{}, "b")};
        built.builder.update(blocks, {});
        // The revision goes up with each edit of the document, so an equal number afterwards means
        // that nothing at all was written.
        const int revision = built.document.revision();
        built.builder.update(blocks, {});
        QCOMPARE(built.document.revision(), revision);

        // Text typed above them moves them in the source only.
        std::vector moved = blocks;
        // Position and raw change while the text stays, so the block differs from the one kept but
        // would be drawn just the same.
        for (PreviewBlock& block : moved) {
            block.utf16Start += 1;
            block.utf16End += 1;
            block.raw += " ";
        }
        built.builder.update(moved, {});
        QCOMPARE(built.document.revision(), revision);
        // The kept block still has to take the new source positions, or a later lookup by source
        // place would be off by one.
        QCOMPARE(built.builder.blocks()[1].block, moved[1]);

        // So does a list, whose items say where they start in the source.
        Built listed;
        // Start 200 is what block 2 would get from its id. Below it is moved to 201, and both its
        // items move along.
        const std::vector<PreviewBlock> list{blockOf(1, Kind::paragraph{}, "a"),
                                             nestedListBlock(2, 200)};
        listed.builder.update(list, {});
        const int listRevision = listed.document.revision();
        std::vector<PreviewBlock> shifted{blockOf(1, Kind::paragraph{}, "a"),
                                          nestedListBlock(2, 201)};
        // The extra space in the block above is what moves the list by one. It shows only in raw,
        // so this block is not written again either.
        shifted[0].raw = "a ";
        listed.builder.update(shifted, {});
        // The nested item starts at 206 before and 207 after, which is 6 from its block's start
        // both times, so there is nothing new to draw.
        QCOMPARE(listed.document.revision(), listRevision);
        QCOMPARE(listed.builder.blocks()[1].block, shifted[1]);
    }
};

QTEST_MAIN(PreviewDocumentBuilderTest)
#include "preview_document_builder_test.moc"
