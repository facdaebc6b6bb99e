/*
 * Checks the pure range arithmetic behind the editor's highlighting, without a document or a core:
 * which window of text to colour, what focus mode dims, what folds hide, and when a signature of
 * that state changes. Small helpers build an outline from hand-written headings and look for line
 * breaks in a plain string. Each slot ending in _data fills a table that Qt Test feeds, row by
 * row, to the slot of the same name. Offsets are UTF-16 units, and ranges exclude their end.
 */
#include "editor/EditorHighlightRanges.h"

#include <QTest>

using namespace quillet::app;
using quillet::api::FfiTocItem;

namespace {

using Ranges = std::vector<Utf16Range>;

// Level is 1 even for a child, so nesting comes from the children passed in. The section starts at
// the heading's own offset, so its range includes the heading line.
FfiTocItem rangeHeading(std::uint64_t offset, std::uint64_t sectionEnd, std::uint64_t blockId,
                        std::vector<FfiTocItem> children = {}) {
    return FfiTocItem{.level = 1,
                      .text = "H",
                      .utf16Offset = offset,
                      .sectionStart = offset,
                      .sectionEnd = sectionEnd,
                      .blockId = blockId,
                      .children = std::move(children)};
}

std::vector<TocNode> outline(std::vector<FfiTocItem> items) {
    return TocNode::flatten(TocNode::buildTree(items, QString()));
}

// The lambda captures the text by value, so it stays valid after the reference passed in is gone.
LineBreakAfter over(const QString& text) {
    return [text](std::uint64_t from, std::uint64_t limit) {
        return lineBreakAfter(text, from, limit);
    };
}

} // namespace

// Table columns hold their values in QVariant, so both types must be known to the meta-type
// system.
Q_DECLARE_METATYPE(std::optional<Utf16Range>)
Q_DECLARE_METATYPE(Ranges)

class EditorHighlightRangesTest : public QObject {
    Q_OBJECT
private slots:
    void windowIsTheVisibleTextWithOverscanClamped_data() {
        QTest::addColumn<quint64>("a");
        QTest::addColumn<quint64>("b");
        QTest::addColumn<quint64>("length");
        QTest::addColumn<std::optional<Utf16Range>>("window");
        QTest::newRow("short text is coloured whole")
            << quint64(0) << quint64(40) << quint64(40) << std::optional(Utf16Range{0, 40});
        // The overscan is 2000 units on each side: 50,000 - 2000 = 48,000 and 53,000 + 2000 =
        // 55,000.
        QTest::newRow("middle of a long text")
            << quint64(50'000) << quint64(53'000) << quint64(1'000'000)
            << std::optional(Utf16Range{48'000, 55'000});
        QTest::newRow("ends given in reverse")
            << quint64(53'000) << quint64(50'000) << quint64(1'000'000)
            << std::optional(Utf16Range{48'000, 55'000});
        // 1500 - 2000 would wrap below zero in unsigned arithmetic; the start must clamp to 0,
        // while the end is 1600 + 2000 = 3600.
        QTest::newRow("near the start") << quint64(1500) << quint64(1600) << quint64(10'000)
                                        << std::optional(Utf16Range{0, 3600});
        // 9900 + 2000 = 11,900 is cut to the length, 10,000.
        QTest::newRow("near the end") << quint64(9000) << quint64(9900) << quint64(10'000)
                                      << std::optional(Utf16Range{7000, 10'000});
        // No text gives no window at all, not an empty range 0..0.
        QTest::newRow("empty text")
            << quint64(0) << quint64(0) << quint64(0) << std::optional<Utf16Range>();
        // Even with the overscan the window would start at 7000, past the length of 100, so
        // nothing is left to colour.
        QTest::newRow("visible text beyond a shortened text")
            << quint64(9000) << quint64(9500) << quint64(100) << std::optional<Utf16Range>();
    }
    void windowIsTheVisibleTextWithOverscanClamped() {
        QFETCH(quint64, a);
        QFETCH(quint64, b);
        QFETCH(quint64, length);
        QFETCH(std::optional<Utf16Range>, window);
        QCOMPARE(highlightWindow(a, b, length), window);
    }

    void focusDimsEverythingOutsideTheCaretSection_data() {
        // "intro\n# A\nbody\n# B\nlast\n": A's section 6..15, B's 15..25.
        QTest::addColumn<quint64>("cursor");
        QTest::addColumn<Ranges>("dims");
        QTest::newRow("above the first heading: nothing") << quint64(2) << Ranges{};
        QTest::newRow("middle section: before and after")
            << quint64(12) << Ranges{{0, 6}, {15, 25}};
        // B's section reaches the length, 25, so no empty range 25..25 is reported after it.
        QTest::newRow("last section: only before") << quint64(20) << Ranges{{0, 15}};
    }
    void focusDimsEverythingOutsideTheCaretSection() {
        QFETCH(quint64, cursor);
        QFETCH(Ranges, dims);
        const auto nodes = outline({rangeHeading(6, 15, 1), rangeHeading(15, 25, 2)});
        QCOMPARE(focusDimRanges(nodes, cursor, 25), dims);
        // Without headings there is no section to single out, so nothing is dimmed wherever the
        // caret is.
        QCOMPARE(focusDimRanges({}, cursor, 25), Ranges{});
    }

    void nestedHeadingDimsOutsideItsOwnSection() {
        // "# A\n## B\nx\n# C\n": the caret in B dims A's line and C.
        const auto nodes =
            outline({rangeHeading(0, 11, 1, {rangeHeading(4, 11, 2)}), rangeHeading(11, 15, 3)});
        // Offset 9 lies in both A (0..11) and B (4..11); the innermost section wins, which leaves
        // 0..4 and 11..15 dimmed.
        QCOMPARE(focusDimRanges(nodes, 9, 15), (Ranges{{0, 4}, {11, 15}}));
    }

    void foldsHideTheSectionBodyAfterTheHeadingLine_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint64>("headingOffset");
        QTest::addColumn<quint64>("sectionEnd");
        QTest::addColumn<Ranges>("folds");
        QTest::newRow("three lines of body")
            << QString("# A\none\ntwo\nsix\n# B\n") << quint64(0) << quint64(16) << Ranges{{4, 16}};
        // The heading line's break ends at 4, which is also the section's end, so the body is
        // empty and yields no range.
        QTest::newRow("single-line section folds nothing")
            << QString("# A\n# B\n") << quint64(0) << quint64(4) << Ranges{};
        QTest::newRow("heading without a break at the end")
            << QString("# A") << quint64(0) << quint64(3) << Ranges{};
        // The fold starts at 4, right after the CR, not at 5 after the whole pair.
        QTest::newRow("CR LF breaks")
            << QString("# A\r\nbody\r\n") << quint64(0) << quint64(11) << Ranges{{4, 11}};
        QTest::newRow("line separator ends the heading line")
            << QString::fromUtf16(u"# A\u2028body\n") << quint64(0) << quint64(9) << Ranges{{4, 9}};
        // The heading's offset, 10, lies past the text's 3 units, as when the outline is older
        // than the text.
        QTest::newRow("outline beyond a shortened text")
            << QString("# A") << quint64(10) << quint64(40) << Ranges{};
    }
    void foldsHideTheSectionBodyAfterTheHeadingLine() {
        QFETCH(QString, text);
        QFETCH(quint64, headingOffset);
        QFETCH(quint64, sectionEnd);
        QFETCH(Ranges, folds);
        const std::uint64_t length = text.size();
        const auto nodes = outline({rangeHeading(headingOffset, sectionEnd, 7)});
        QCOMPARE(foldRanges(nodes, {7}, length, over(text)), folds);
        // An id that no heading in the outline carries folds nothing.
        QCOMPARE(foldRanges(nodes, {8}, length, over(text)), Ranges{});
    }

    void signatureChangesOnlyWithWhatIsPainted() {
        QVERIFY(foldSignature(true, true, 2, 42, 4) == foldSignature(true, true, 2, 42, 4));
        QVERIFY(foldSignature(true, true, 2, 42, 4) != foldSignature(true, true, 3, 42, 4));
        QVERIFY(foldSignature(false, false, 0, 0, 0) != foldSignature(true, false, 0, 0, 0));
        // Typing moves the caret and the outline: without focus mode or a
        // fold neither changes what is painted.
        QVERIFY(foldSignature(false, false, 0, 42, 4) == foldSignature(false, false, 0, 43, 5));
        // With a fold but no focus mode, the caret's move from 42 to 43 is left out, while the
        // next check shows that the outline's change from 4 to 5 counts.
        QVERIFY(foldSignature(false, true, 1, 42, 4) == foldSignature(false, true, 1, 43, 4));
        QVERIFY(foldSignature(false, true, 1, 42, 4) != foldSignature(false, true, 1, 42, 5));
        // In focus mode the caret counts, since moving it can change which section stays undimmed.
        QVERIFY(foldSignature(true, false, 0, 42, 4) != foldSignature(true, false, 0, 43, 4));
    }
};

// Runs on a QCoreApplication, so code tested here can't rely on fonts or other GUI services. The
// moc include below is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(EditorHighlightRangesTest)
#include "editor_highlight_ranges_test.moc"
