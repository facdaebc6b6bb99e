/*
 * Checks how a document tab mirrors the state of the core document and when it asks the core
 * again. A fake document records its calls and plays scripted answers, and a fake scheduler moves
 * time by hand, so waits can be checked to the millisecond. An edit raises the document's
 * revision; syncAfterEdit notices that and schedules a refresh of the outline and one of the
 * statistics. An outline refresh first asks the core what changed, then either adjusts the tab's
 * copy or reads the whole outline again. Other tests cover checkbox toggles, jumps, the current
 * heading, change signals and view mode names.
 */
#include "FakeScheduler.h"
#include "LogCapture.h"
#include "client/testing/recording_fakes.h"
#include "document/DocumentTab.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace std::chrono_literals;
using quillet::api::FfiDocumentEncoding;
using quillet::api::FfiEditPlan;
using quillet::api::FfiError;
using quillet::api::FfiLineEnding;
using quillet::api::FfiLineStats;
using quillet::api::FfiReplacement;
using quillet::api::FfiTocChanges;
using quillet::api::FfiTocItem;
using quillet::api::FfiTocShift;
using quillet::api::testing::RecordingFfiDocument;
using quillet::app::DocumentTab;
using quillet::app::FakeScheduler;
using quillet::app::LogCapture;
using quillet::app::TocOutline;
using quillet::app::ViewMode;

// Makes the vector known to Qt's metatype system, through which the data rows of currentTocItem
// pass their outlines.
Q_DECLARE_METATYPE(std::vector<FfiTocItem>)

namespace {

// Builds a heading whose fields all follow from its offset: heading(20) is "H20", covers 20 to 30
// and has block id 1020. The section end ignores children, so in heading(0, {heading(5)}) the
// child ends at 15, past its parent's 10. The level stays 1 for nested headings too; nesting comes
// from children alone.
FfiTocItem heading(std::uint64_t offset, std::vector<FfiTocItem> children = {}) {
    return FfiTocItem{.level = 1,
                      .text = "H" + std::to_string(offset),
                      .utf16Offset = offset,
                      .sectionStart = offset,
                      .sectionEnd = offset + 10,
                      .blockId = offset + 1000,
                      .children = std::move(children)};
}

// A document whose revision rises by one on every applied edit.
std::shared_ptr<RecordingFfiDocument> editableDocument() {
    auto document = std::make_shared<RecordingFfiDocument>();
    // Both callbacks share this counter and keep it alive after the function returns. It starts at
    // 1, so the first applied edit returns 2.
    auto revision = std::make_shared<std::uint64_t>(1);
    document->onRevision = [revision] { return *revision; };
    document->onApplyEdits = [revision](const auto&) { return ++*revision; };
    return document;
}

// Holds a tab with its document and scheduler. The tab is declared last and so is destroyed first,
// while the scheduler it was built with still exists.
struct Fixture {
    FakeScheduler scheduler;
    std::shared_ptr<RecordingFfiDocument> document = editableDocument();
    std::unique_ptr<DocumentTab> tab;

    Fixture() { make(); }
    void make() {
        tab = std::make_unique<DocumentTab>(QUrl::fromLocalFile("/w/a.md"), document, false,
                                            scheduler);
    }
    // An edit the editor sent: the revision rises, then the tab syncs.
    void edit() {
        // The edit goes straight to the document, so the tab can learn of it only from the changed
        // revision that syncAfterEdit reads.
        document->applyEdits({});
        tab->syncAfterEdit();
    }
    // Counts calls by their exact name, so "toc" does not include "tocChanges". Calls made while
    // the tab was created count as well, which is why some tests take a starting count first.
    std::size_t callsOf(const std::string& method) const {
        return std::ranges::count(document->calls, method);
    }
};

} // namespace

class DocumentTabTest : public QObject {
    Q_OBJECT
private slots:
    void creationReadsTheDocument() {
        auto document = std::make_shared<RecordingFfiDocument>();
        document->isDirtyScript.then(true);
        document->revisionScript.then(7);
        document->encodingScript.then(FfiDocumentEncoding::utf16Le);
        document->lineEndingScript.then(FfiLineEnding::crlf);
        // The flag becomes the long line notice and the last number the word count; the 40 is not
        // checked here.
        document->lineStatsScript.then(FfiLineStats{40, true, 12});
        document->positionAtScript.then({3, 5});
        FakeScheduler scheduler;
        DocumentTab tab(QUrl::fromLocalFile("/w/a.md"), document, true, scheduler);

        QVERIFY(tab.isDirty());
        QCOMPARE(tab.revision(), std::uint64_t{7});
        QCOMPARE(tab.encoding(), FfiDocumentEncoding::utf16Le);
        QCOMPARE(tab.lineEnding(), FfiLineEnding::crlf);
        QVERIFY(tab.needsLongLineNotice());
        QCOMPARE(tab.wordCount(), std::uint64_t{12});
        QCOMPARE(tab.cursorLine(), std::uint64_t{3});
        QCOMPARE(tab.cursorColumn(), std::uint64_t{5});
        QVERIFY(tab.isReadOnly());
        QCOMPARE(tab.filePath(), QString("/w/a.md"));
        QCOMPARE(tab.viewMode(), ViewMode::split);
        QVERIFY(tab.smartEditingEnabled());
        // The outline is the creator's to load.
        QCOMPARE(std::ranges::count(document->calls, "toc"), 0);
        QCOMPARE(document->positionAtCalls.front().offset, std::uint64_t{0});
    }

    void creationFallsBackWhenTheCoreFails() {
        auto document = std::make_shared<RecordingFfiDocument>();
        const FfiError failure{FfiError::Io{"gone"}};
        document->isDirtyScript.thenThrow(failure);
        document->revisionScript.thenThrow(failure);
        document->encodingScript.thenThrow(failure);
        document->lineEndingScript.thenThrow(failure);
        document->lineStatsScript.thenThrow(failure);
        document->positionAtScript.thenThrow(failure);
        FakeScheduler scheduler;
        LogCapture log;
        DocumentTab tab(QUrl::fromLocalFile("/w/a.md"), document, false, scheduler);

        QVERIFY(!tab.isDirty());
        QCOMPARE(tab.revision(), std::uint64_t{1});
        QCOMPARE(tab.encoding(), FfiDocumentEncoding::utf8);
        QCOMPARE(tab.lineEnding(), FfiLineEnding::lf);
        QCOMPARE(tab.wordCount(), std::uint64_t{0});
        QCOMPARE(tab.cursorLine(), std::uint64_t{1});
        QCOMPARE(tab.cursorColumn(), std::uint64_t{1});
        QVERIFY(log.lines().isEmpty());
    }

    void editsCloseTogetherRefreshTheOutlineOnce() {
        Fixture f;
        QSignalSpy generation(f.tab.get(), &DocumentTab::tocGenerationChanged);
        f.edit();
        f.scheduler.advance(10ms);
        f.edit();
        // The clock now stands at 41 ms. The read comes at 42 ms, which is 32 ms after the second
        // edit, so a read 32 ms after the first one would already have shown here.
        f.scheduler.advance(31ms);
        QCOMPARE(f.callsOf("toc"), std::size_t{0});
        f.scheduler.advance(1ms);
        QCOMPARE(f.callsOf("toc"), std::size_t{1});
        QCOMPARE(generation.count(), 1);
        // A second of extra time shows that the first edit left no refresh of its own behind.
        f.scheduler.advance(1s);
        QCOMPARE(f.callsOf("toc"), std::size_t{1});
    }

    // A long outline is read once per pause in typing, not after every key;
    // with folds or focus mode the editor needs it at once.
    void aLongOutlineWaitsForAPauseInTyping() {
        std::vector<FfiTocItem> longOutline;
        // An outline of exactly longTocHeadings headings already counts as long; the end of this
        // test removes one heading and gets the short wait.
        for (std::uint64_t at = 0; at < DocumentTab::longTocHeadings; ++at) {
            longOutline.push_back(heading(at * 20));
        }
        Fixture f;
        // The fallback answers whenever no scripted answer is queued, so repeated reads keep
        // returning the long outline.
        f.document->tocScript.fallback = longOutline;
        f.tab->refreshToc();
        // Five edits 300 ms apart cover 1.5 s, and each starts the long wait anew. The one read
        // counted below is the direct refreshToc call above.
        for (int key = 0; key < 5; ++key) {
            f.edit();
            f.scheduler.advance(300ms);
        }
        QCOMPARE(f.callsOf("toc"), std::size_t{1});
        // 300 ms have passed since the last edit, so this is exactly the rest of its wait.
        f.scheduler.advance(DocumentTab::longTocRefreshDelay - 300ms);
        QCOMPARE(f.callsOf("toc"), std::size_t{2});

        // The first pass has focus mode on and no folds, the second a fold and no focus mode, so
        // each is shown to bring the short wait by itself. The folded 1000 is the block id that
        // heading(0) gets.
        for (const bool focus : {true, false}) {
            f.tab->setFocusModeEnabled(focus);
            f.tab->setFoldedHeadings(focus ? QSet<std::uint64_t>{} : QSet<std::uint64_t>{1000});
            const std::size_t before = f.callsOf("toc");
            f.edit();
            f.scheduler.advance(DocumentTab::tocRefreshDelay);
            QCOMPARE(f.callsOf("toc"), before + 1);
        }

        // Moves and new titles alone are applied at once.
        f.tab->setFoldedHeadings({});
        // An empty list of shifts says that nothing moved, while nullopt makes the tab read the
        // whole outline. The generation goes up on each question, as if the core had changed
        // again.
        f.document->onTocChanges = [](std::uint64_t since) {
            return FfiTocChanges{.generation = since + 1,
                                 .shifts = std::vector<FfiTocShift>{},
                                 .retitled = {{.index = 0, .text = "H0!", .utf16Offset = 0}}};
        };
        f.document->tocScript.fallback = longOutline;
        f.tab->refreshToc();
        // Both counts are taken after the direct refresh, so they leave out whatever that one
        // asked or read.
        const std::size_t reads = f.callsOf("toc");
        const std::size_t questions = f.callsOf("tocChanges");
        f.edit();
        f.scheduler.advance(DocumentTab::tocRefreshDelay);
        QCOMPARE(f.callsOf("tocChanges"), questions + 2); // scheduling, then refreshing
        QCOMPARE(f.callsOf("toc"), reads);
        QCOMPARE(f.tab->outline().title(0), QString("H0!"));
        // Without the callback the scripted answers apply again, and the short outline set next is
        // really read.
        f.document->onTocChanges = nullptr;

        // A short outline keeps the short wait.
        longOutline.pop_back();
        f.document->tocScript.fallback = longOutline;
        f.tab->refreshToc();
        const std::size_t before = f.callsOf("toc");
        f.edit();
        f.scheduler.advance(DocumentTab::tocRefreshDelay);
        QCOMPARE(f.callsOf("toc"), before + 1);
    }

    void editsKeepPostponingTheStatistics() {
        Fixture f;
        const std::size_t atCreation = f.callsOf("lineStats");
        // The edits fall at 0, 300, 600 and 900 ms and the loop ends at 1200 ms. Since each edit
        // restarts the 400 ms wait, the statistics are due at 1300 ms.
        for (int i = 0; i < 4; ++i) {
            f.edit();
            f.scheduler.advance(300ms);
        }
        QCOMPARE(f.callsOf("lineStats"), atCreation);
        f.scheduler.advance(99ms);
        QCOMPARE(f.callsOf("lineStats"), atCreation);
        f.scheduler.advance(1ms); // 0.4 s after the last edit
        QCOMPARE(f.callsOf("lineStats"), atCreation + 1);
    }

    void syncAfterEditActsOnlyOnANewRevision() {
        Fixture f;
        QSignalSpy edited(f.tab.get(), &DocumentTab::edited);
        QSignalSpy dirty(f.tab.get(), &DocumentTab::isDirtyChanged);

        // The dirty flag changes, the revision does not.
        f.document->isDirtyScript.fallback = true;
        // The tab still takes the new dirty flag here, but edited and both refreshes depend on the
        // revision, which has not moved.
        f.tab->syncAfterEdit();
        QVERIFY(f.tab->isDirty());
        QCOMPARE(dirty.count(), 1);
        QCOMPARE(edited.count(), 0);
        QVERIFY(!f.tab->isTocRefreshPending());
        QVERIFY(!f.tab->isStatsRefreshPending());

        f.edit();
        QCOMPARE(f.tab->revision(), std::uint64_t{2});
        QCOMPARE(edited.count(), 1);
        QVERIFY(f.tab->isTocRefreshPending());
        QVERIFY(f.tab->isStatsRefreshPending());

        // Failing reads keep the flag and the revision, and schedule nothing.
        f.scheduler.runAll();
        // The callback has to go first, so that the revision is answered by the script and its
        // queued failure. runAll before it emptied the schedule; otherwise the refresh from the
        // earlier edit would still be pending at the last check.
        f.document->onRevision = nullptr;
        f.document->revisionScript.thenThrow(FfiError{FfiError::Io{"x"}});
        f.document->isDirtyScript.thenThrow(FfiError{FfiError::Io{"x"}});
        f.tab->syncAfterEdit();
        QVERIFY(f.tab->isDirty());
        QCOMPARE(f.tab->revision(), std::uint64_t{2});
        QCOMPARE(edited.count(), 1);
        QVERIFY(!f.tab->isTocRefreshPending());
    }

    void aDroppedTabRunsNoPendingRefresh() {
        Fixture f;
        f.edit();
        f.tab.reset();
        // Counted after the tab is gone, so only calls from a leftover task could raise it. One
        // second is longer than both the outline wait and the statistics wait that the edit
        // started.
        const std::size_t calls = f.document->calls.size();
        f.scheduler.advance(1s);
        QCOMPARE(f.document->calls.size(), calls);
    }

    // When the core reports only moves since the outline read last, the tab
    // moves its copy instead of reading it again; anything else (or a
    // failing question) reads it whole.
    void refreshMovesTheOutlineByTheCoresShifts() {
        Fixture f;
        f.document->tocChangesScript.then(
            {.generation = 5, .shifts = std::nullopt, .retitled = {}});
        // nullopt shifts force this full read, and the generation 5 that came with the answer is
        // kept as the starting point for the next question.
        f.document->tocScript.then({heading(0, {heading(5)}), heading(20)});
        f.tab->refreshToc();
        QCOMPARE(f.tab->tocCoreGeneration(), std::uint64_t{5});
        // An id is the path of headings from the top, each written as its offset and its index
        // among its siblings: "/0#0/5#0" is the first child, at 5, of the first heading, at 0.
        f.tab->setTocExpanded({"/0#0", "/0#0/5#0", "/20#1"});

        QSignalSpy changed(f.tab.get(), &DocumentTab::tocChanged);
        QSignalSpy moved(f.tab.get(), &DocumentTab::tocMoved);
        QSignalSpy generation(f.tab.get(), &DocumentTab::tocGenerationChanged);
        // Both shifts reach the nested heading: 5 + 4 - 2 = 7. The last one goes from 20 to 22,
        // and the section ends 10, 15 and 30 become 12, 17 and 32. The heading at 0 stays.
        const std::vector<FfiTocShift> shifts = {{.position = 3, .delta = 4},
                                                 {.position = 0, .delta = -2}};
        f.document->tocChangesScript.then({.generation = 9, .shifts = shifts, .retitled = {}});
        f.tab->refreshToc();
        QCOMPARE(f.document->tocChangesCalls.back().since, std::uint64_t{5});
        QCOMPARE(f.callsOf("toc"), std::size_t{1});
        // A move sends tocMoved in place of tocChanged, while the generation signal comes with
        // both kinds of refresh.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(moved.count(), 1);
        QCOMPARE(generation.count(), 1);
        // Changes only the offsets of an item. A moved heading keeps its text and block id, so the
        // one now at 7 is still "H5" with block 1005, which heading(7) would not match.
        const auto at = [](FfiTocItem item, std::uint64_t offset, std::uint64_t end) {
            item.utf16Offset = item.sectionStart = offset;
            item.sectionEnd = end;
            return item;
        };
        QVERIFY(f.tab->outline() == TocOutline({at(heading(0, {at(heading(5), 7, 17)}), 0, 12),
                                                at(heading(20), 22, 32)}));
        // The expanded ids follow their moved headings.
        QCOMPARE(f.tab->tocExpanded(), QSet<QString>({"/0#0", "/0#0/7#0", "/22#1"}));

        // Nothing moved: nothing read, the generation still rises.
        f.document->tocChangesScript.then(
            {.generation = 9, .shifts = std::vector<FfiTocShift>{}, .retitled = {}});
        f.tab->refreshToc();
        QCOMPARE(f.document->tocChangesCalls.back().since, std::uint64_t{9});
        QCOMPARE(moved.count(), 1);
        QCOMPARE(generation.count(), 2);

        // A failing question reads the whole outline, and a failing read
        // leaves no generation to move from.
        f.document->tocChangesScript.thenThrow(FfiError{FfiError::Io{"x"}});
        f.document->tocScript.then({heading(1)});
        f.tab->refreshToc();
        QVERIFY(f.tab->outline() == TocOutline({heading(1)}));
        // The outline was read, but the failed question gave no generation to go with it. The tab
        // keeps 0 instead of the old 9, because shifts counted from 9 would not fit this outline.
        QCOMPARE(f.tab->tocCoreGeneration(), std::uint64_t{0});
        f.document->tocChangesScript.then(
            {.generation = 12, .shifts = std::nullopt, .retitled = {}});
        f.document->tocScript.thenThrow(FfiError{FfiError::Io{"x"}});
        f.tab->refreshToc();
        QVERIFY(f.tab->outline().empty());
        // The question answered 12, but the outline for it was never read. Keeping 12 would let
        // later shifts be applied to an empty outline.
        QCOMPARE(f.tab->tocCoreGeneration(), std::uint64_t{0});
        // One change for the outline with the single heading and one for the outline emptied by
        // the failed read.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(moved.count(), 1);
    }

    // Typing in headings gives them new titles in place: the core names them
    // with their texts and offsets now, and the tab takes them without
    // reading the outline again; titles it cannot take read it whole.
    void refreshRetitlesTheOutlineInPlace() {
        // Sets the offsets and, if a text is given, the title as well; an empty text keeps the
        // title the heading had.
        const auto at = [](FfiTocItem item, std::uint64_t offset, std::uint64_t end,
                           std::string text = {}) {
            item.utf16Offset = item.sectionStart = offset;
            item.sectionEnd = end;
            if (!text.empty()) {
                item.text = std::move(text);
            }
            return item;
        };
        Fixture f;
        f.document->tocChangesScript.then(
            {.generation = 5, .shifts = std::nullopt, .retitled = {}});
        f.document->tocScript.then(
            {at(heading(0, {at(heading(5), 5, 20)}), 0, 20), at(heading(20), 20, 30)});
        f.tab->refreshToc();
        f.tab->setTocExpanded({"/0#0", "/0#0/5#0", "/20#1"});
        QSignalSpy changed(f.tab.get(), &DocumentTab::tocChanged);
        QSignalSpy moved(f.tab.get(), &DocumentTab::tocMoved);
        // Collects the heading indexes of each tocRetitled signal. Indexes count headings in
        // document order with the nested ones included: 0 is the first heading, 1 its child and 2
        // the last heading.
        std::vector<std::vector<TocOutline::Index>> retitled;
        connect(
            f.tab.get(), &DocumentTab::tocRetitled, this,
            [&](const std::vector<TocOutline::Index>& headings) { retitled.push_back(headings); });

        // "ab" typed at the end of the second heading: the third one moves.
        f.document->tocChangesScript.then(
            {.generation = 9,
             .shifts = std::vector<FfiTocShift>{{.position = 8, .delta = 2}},
             .retitled = {{.index = 1, .text = "H5ab", .utf16Offset = 5}}});
        // The shift at 8 lies inside the nested heading's section. That heading stays at 5, both
        // ends at 20 grow to 22, and the last heading moves from 20 to 22.
        f.tab->refreshToc();
        QVERIFY(f.tab->outline() ==
                TocOutline({at(heading(0, {at(heading(5), 5, 22, "H5ab")}), 0, 22),
                            at(heading(20), 22, 32)}));
        QCOMPARE(f.tab->outline().title(1), QString("H5ab"));
        QCOMPARE(f.tab->tocExpanded(), QSet<QString>({"/0#0", "/0#0/5#0", "/22#1"}));
        QCOMPARE(retitled, (std::vector<std::vector<TocOutline::Index>>{{1}}));
        QCOMPARE(moved.count(), 1);

        // A space before the third heading's marker, and a new first title:
        // the retitled heading stays where the core says it is, not where
        // the shift would take it; a title alone moves nothing.
        f.document->tocChangesScript.then(
            {.generation = 11,
             .shifts = std::vector<FfiTocShift>{{.position = 22, .delta = 1}},
             .retitled = {{.index = 0, .text = "Top", .utf16Offset = 0},
                          {.index = 2, .text = "H20", .utf16Offset = 22}}});
        // The last section still grows from 32 to 33 although its heading stays at 22. The two
        // sections that end at 22 are not stretched.
        f.tab->refreshToc();
        QVERIFY(f.tab->outline() ==
                TocOutline({at(heading(0, {at(heading(5), 5, 22, "H5ab")}), 0, 22, "Top"),
                            at(heading(20), 22, 33)}));
        QCOMPARE(retitled.back(), (std::vector<TocOutline::Index>{0, 2}));
        f.document->tocChangesScript.then(
            {.generation = 12,
             .shifts = std::vector<FfiTocShift>{},
             .retitled = {{.index = 1, .text = "H", .utf16Offset = 5}}});
        f.tab->refreshToc();
        QCOMPARE(f.tab->outline().title(1), QString("H"));
        QCOMPARE(f.tab->outline().title(2), QString("H20"));
        // The refreshes with a shift each sent tocMoved; the one with only a title did not. All
        // three sent tocRetitled, and none needed another read.
        QCOMPARE(moved.count(), 2);
        QCOMPARE(retitled.size(), std::size_t{3});
        QCOMPARE(changed.count(), 0);
        QCOMPARE(f.callsOf("toc"), std::size_t{1});

        // A heading the outline does not have: read whole.
        f.document->tocChangesScript.then(
            {.generation = 14,
             .shifts = std::vector<FfiTocShift>{},
             .retitled = {{.index = 3, .text = "x", .utf16Offset = 40}}});
        f.document->tocScript.then({heading(1)});
        // The outline has three headings, so index 3 is past its end. The tab then sends
        // tocChanged for the full read and no tocRetitled.
        f.tab->refreshToc();
        QCOMPARE(f.callsOf("toc"), std::size_t{2});
        QVERIFY(f.tab->outline() == TocOutline({heading(1)}));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(retitled.size(), std::size_t{3});
    }

    void refreshTocKeepsOnlyExpandedNodesThatStillExist() {
        Fixture f;
        f.document->tocScript.then({heading(0, {heading(5)}), heading(20)});
        f.tab->refreshToc();
        QCOMPARE(f.tab->outline().headingCount(), std::size_t{3});
        f.tab->setTocExpanded({"/0#0", "/0#0/5#0", "/20#1"});

        QSignalSpy expanded(f.tab.get(), &DocumentTab::tocExpandedChanged);
        QSignalSpy generation(f.tab.get(), &DocumentTab::tocGenerationChanged);
        // Same outline: nothing to drop, but the generation still rises.
        f.document->tocScript.then({heading(0, {heading(5)}), heading(20)});
        f.tab->refreshToc();
        QCOMPARE(expanded.count(), 0);
        QCOMPARE(generation.count(), 1);

        // The nested heading is gone and the last one moved.
        f.document->tocScript.then({heading(0), heading(30)});
        f.tab->refreshToc();
        // After a full read the ids are compared as they stand. The last heading is now "/30#1",
        // so the expanded "/20#1" is dropped, whereas a reported shift would have renamed it. Both
        // lost ids cause a single signal.
        QCOMPARE(f.tab->tocExpanded(), QSet<QString>({"/0#0"}));
        QCOMPARE(expanded.count(), 1);

        // A failing outline query empties both.
        f.document->tocScript.thenThrow(FfiError{FfiError::Io{"x"}});
        f.tab->refreshToc();
        QVERIFY(f.tab->outline().empty());
        QVERIFY(f.tab->tocExpanded().isEmpty());
        // The failed read counts too: the generation rises on every refresh, whether the outline
        // stayed, changed or was emptied.
        QCOMPARE(generation.count(), 3);
    }

    void toggleCheckboxAppliesThePlanAndTellsTheEditor() {
        Fixture f;
        // Set as the fallback because the line ending was already read when the tab was created;
        // the toggle asks for it again to build the edit settings.
        f.document->lineEndingScript.fallback = FfiLineEnding::crlf;
        f.document->planCommandScript.then(FfiEditPlan{{FfiReplacement{3, 4, "x"}}, {{0, 0}}});
        QSignalSpy external(f.tab.get(), &DocumentTab::externalEditIDChanged);

        QVERIFY(f.tab->toggleCheckbox(2));
        QCOMPARE(external.count(), 1);
        QCOMPARE(f.tab->externalEditID(), 1);
        // The tab takes the revision of the applied edit without a call to syncAfterEdit, and the
        // outline refresh is scheduled as after typing.
        QCOMPARE(f.tab->revision(), std::uint64_t{2});
        QVERIFY(f.tab->isTocRefreshPending());
        const auto& plan = f.document->planCommandCalls.at(0);
        // The offset passed to toggleCheckbox serves as the command's position and as both ends of
        // an empty selection.
        QCOMPARE(plan.offset, std::uint64_t{2});
        QCOMPARE(plan.selStart, std::uint64_t{2});
        QCOMPARE(plan.selEnd, std::uint64_t{2});
        QVERIFY(plan.settings.smartEnabled);
        QCOMPARE(plan.settings.dominantEnding, FfiLineEnding::crlf);
        QCOMPARE(plan.settings.indentWidth, std::uint8_t{2});
        QCOMPARE(plan.settings.markerStyle, quillet::api::FfiBulletStyle::dash);
        QVERIFY(plan.hints == quillet::api::FfiEditHints{});
        // The plan's replacements reach the core unchanged.
        QVERIFY(f.document->applyEditsCalls.back().replacements ==
                (std::vector<FfiReplacement>{{3, 4, "x"}}));
    }

    void toggleCheckboxThatChangesNothing_data() {
        QTest::addColumn<bool>("smartEditing");
        QTest::addColumn<QString>("failingCall");
        QTest::addColumn<bool>("logged");
        // The first two rows get an empty plan, which is an ordinary result and is not logged. In
        // the other three a call to the core throws, and that is logged.
        QTest::newRow("no task item") << true << QString() << false;
        QTest::newRow("smart editing off") << false << QString() << false;
        QTest::newRow("settings fail") << true << QString("lineEnding") << true;
        QTest::newRow("plan fails") << true << QString("planCommand") << true;
        QTest::newRow("core refuses the edit") << true << QString("applyEdits") << true;
    }
    void toggleCheckboxThatChangesNothing() {
        QFETCH(bool, smartEditing);
        QFETCH(QString, failingCall);
        QFETCH(bool, logged);
        Fixture f;
        f.tab->setSmartEditingEnabled(smartEditing);
        const FfiError failure{FfiError::OutOfBounds{9, 1}};
        // The core plans nothing without smart editing or a task item.
        f.document->onPlanCommand = [&](const auto&, auto, auto, auto, const auto& settings,
                                        const auto&) {
            if (failingCall == "planCommand") {
                throw failure;
            }
            // A plan with a replacement is returned only in the rows that name a failing call, so
            // that the "applyEdits" row really gets as far as applying it.
            return settings.smartEnabled && !failingCall.isEmpty()
                       ? FfiEditPlan{{FfiReplacement{0, 1, "x"}}, std::nullopt}
                       : FfiEditPlan{};
        };
        if (failingCall == "lineEnding") {
            // Queued after the Fixture has built its tab; any earlier and the read at creation
            // would use up the failure.
            f.document->lineEndingScript.thenThrow(failure);
        }
        if (failingCall == "applyEdits") {
            // Replaces the callback that raises the revision, so the refused edit leaves the
            // document at revision 1.
            f.document->onApplyEdits = [&](const auto&) -> std::uint64_t { throw failure; };
        }
        LogCapture log;

        QVERIFY(!f.tab->toggleCheckbox(4));
        QCOMPARE(f.tab->externalEditID(), 0);
        QCOMPARE(f.tab->revision(), std::uint64_t{1});
        QVERIFY(!f.tab->isTocRefreshPending());
        if (logged) {
            // Just one line is expected, whichever of the three calls failed. Its text is a fixed
            // prefix followed by the error's own description.
            QCOMPARE(
                log.lines(u"com.quillet."),
                QList<LogCapture::Line>({{"com.quillet.Quillet.editor", QtCriticalMsg,
                                          "checkbox toggle failed: " +
                                              QString::fromStdString(failure.description())}}));
        } else {
            QVERIFY(log.lines().isEmpty());
        }
    }

    void aNewerJumpIsNotClearedByAnOlderOnesTask() {
        Fixture f;
        QSignalSpy jumps(f.tab.get(), &DocumentTab::pendingJumpChanged);
        f.tab->requestJump(10);
        const QUuid first = f.tab->pendingJump()->id;
        f.scheduler.advance(100ms);
        // Both jumps go to offset 10, so only the new id tells them apart. A clearing task that
        // compared offsets would remove this one too early.
        f.tab->requestJump(10);
        const auto second = f.tab->pendingJump();
        QVERIFY(second->id != first);
        QCOMPARE(second->offset, std::uint64_t{10});

        // The clock is at 150 ms, when the first jump is due to be cleared. The second was
        // requested at 100 ms and lasts until 250 ms.
        f.scheduler.advance(50ms); // the first jump's clearing runs
        QCOMPARE(f.tab->pendingJump(), second);
        f.scheduler.advance(99ms);
        QVERIFY(f.tab->pendingJump().has_value());
        f.scheduler.advance(1ms); // 0.15 s after the second jump
        QVERIFY(!f.tab->pendingJump().has_value());
        // Two requests and one clearing. The first jump's task found a newer jump and sent no
        // signal.
        QCOMPARE(jumps.count(), 3);
    }

    void currentTocItem_data() {
        QTest::addColumn<std::vector<FfiTocItem>>("toc");
        QTest::addColumn<std::uint64_t>("cursor");
        QTest::addColumn<QString>("expected");
        const std::vector<FfiTocItem> toc{heading(5, {heading(12)}), heading(40)};
        QTest::newRow("empty outline")
            << std::vector<FfiTocItem>{} << std::uint64_t{3} << QString();
        QTest::newRow("before the first heading") << toc << std::uint64_t{4} << QString();
        QTest::newRow("on a heading") << toc << std::uint64_t{5} << "/5#0";
        // The current heading is the last one that starts at or before the cursor. Section ends
        // play no part: the nested section ends at 22, yet the cursor at 30 still belongs to it.
        QTest::newRow("inside a nested section") << toc << std::uint64_t{30} << "/5#0/12#0";
        QTest::newRow("after the last heading") << toc << std::uint64_t{99} << "/40#1";
    }
    void currentTocItem() {
        QFETCH(std::vector<FfiTocItem>, toc);
        QFETCH(std::uint64_t, cursor);
        QFETCH(QString, expected);
        Fixture f;
        f.document->tocScript.then(toc);
        f.tab->refreshToc();
        f.tab->setCursorOffset(cursor);
        const auto item = f.tab->currentTocItem();
        // No current heading is compared as an empty string, which is what the first two rows
        // expect.
        QCOMPARE(item ? item->id : QString(), expected);
    }

    void writesSignalOnlyRealChanges() {
        Fixture f;
        QSignalSpy cursor(f.tab.get(), &DocumentTab::cursorOffsetChanged);
        QSignalSpy sync(f.tab.get(), &DocumentTab::scrollSyncRequestChanged);
        QSignalSpy folds(f.tab.get(), &DocumentTab::foldedHeadingsChanged);
        // 0 is already the offset of a new tab, so of these three writes only the first 4 sends a
        // signal. The empty scroll request below likewise equals the starting value.
        f.tab->setCursorOffset(0);
        f.tab->setCursorOffset(4);
        f.tab->setCursorOffset(4);
        f.tab->setScrollSyncRequest(std::nullopt);
        // The first call folds and the second unfolds, so both are real changes and the set ends
        // empty.
        f.tab->toggleFold(7);
        f.tab->toggleFold(7);
        QCOMPARE(cursor.count(), 1);
        QCOMPARE(sync.count(), 0);
        QCOMPARE(folds.count(), 2);
        QVERIFY(f.tab->foldedHeadings().isEmpty());

        f.document->positionAtScript.then({2, 1});
        // The line and column are looked up for the offset stored last, which is 4.
        f.tab->refreshCursorPosition();
        QCOMPARE(f.document->positionAtCalls.back().offset, std::uint64_t{4});
        QCOMPARE(f.tab->cursorLine(), std::uint64_t{2});
    }

    void viewModeNames() {
        using quillet::app::caseName;
        using quillet::app::caseNamed;
        QCOMPARE(caseName(ViewMode::editor), QString("editor"));
        QCOMPARE(caseName(ViewMode::preview), QString("preview"));
        // Names are matched exactly, with case: "split" is found, while "Split" and the empty
        // string give no value instead of a default mode.
        QCOMPARE(caseNamed<ViewMode>(u"split"), std::optional(ViewMode::split));
        QCOMPARE(caseNamed<ViewMode>(u"Split"), std::optional<ViewMode>());
        QCOMPARE(caseNamed<ViewMode>(u""), std::optional<ViewMode>());
    }
};

QTEST_GUILESS_MAIN(DocumentTabTest)
#include "document_tab_test.moc"
