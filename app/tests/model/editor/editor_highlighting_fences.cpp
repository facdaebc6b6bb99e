// Long code fences: parsed in the background, in bounded steps, and painted
// once the parse reaches the window; what a parse of older text brought is
// dropped.
#include "editor_highlighting_test.h"

#include <QTest>
#include <QTextCursor>

using namespace std::chrono_literals;
using namespace quillet::app;
using quillet::api::FfiHighlight;
using quillet::api::FfiTokenKind;

using namespace editor_highlighting_fixture;

// A window deep in a long code fence, or in one whose grammar is not
// compiled yet: the pass parses only a few fence lines itself and
// compiles nothing, and leaves the fence plain; background work carries
// the parse on in bounded steps, one after another in one task, and the
// pass after it paints its result without asking the core again.
void EditorHighlightingTest::aLongFenceBeforeTheWindowIsParsedInTheBackground() {
    Fixture f("```c\nint x;\nint y;\n```\n");
    f.core->highlightPreparedScript.fallback = FfiHighlight{{}, 0, true, {}, false, {}};
    // The core needs three steps to reach the window.
    f.core->onHighlightStep = [&f](std::uint64_t, std::uint64_t, std::uint64_t) {
        const bool reached = f.core->highlightStepCalls.size() >= 3;
        FfiHighlight result{{}, 0, !reached, {}, false, {}};
        if (reached) {
            result.spans.push_back({5, 8, FfiTokenKind::type});
        }
        return result;
    };
    f.highlighting->applyHighlighting();
    QCOMPARE(f.core->highlightPreparedCalls.size(), std::size_t{1});
    QCOMPARE(f.core->highlightPreparedCalls[0].maxFenceLines, EditorHighlighting::passFenceLines);
    QCOMPARE(f.stylesAt(5), QStringList{});
    QVERIFY(f.highlighting->isParsingInBackground());
    // Another pass over the same window waits for the same parse.
    f.highlighting->applyHighlighting();
    QCOMPARE(f.background.pendingCount(), 1);

    // The window's parse, then the parse ahead it held back.
    QCOMPARE(f.background.runAll(), 2);
    QCOMPARE(f.core->highlightStepCalls.size(), std::size_t{3});
    for (const auto& call : f.core->highlightStepCalls) {
        QCOMPARE(call.maxFenceLines, EditorHighlighting::backgroundFenceLines);
        QCOMPARE(call.visibleStart, 0u);
        QCOMPARE(call.visibleEnd, 23u);
    }
    QVERIFY(!f.highlighting->isParsingInBackground());
    QCOMPARE(f.stylesAt(5), QStringList{});
    f.scheduler.advance(0ms);
    QCOMPARE(f.stylesAt(5), QStringList{"0+3:" + kind(FfiTokenKind::type)});
    QCOMPARE(f.core->highlightPreparedCalls.size(), std::size_t{2});
    QCOMPARE(f.background.pendingCount(), 0);
}

// A window far down a fence that the core colours from a guess a few
// steps into the background parse: the task reports back with those
// colours, the next pass paints them without asking the core, and the
// exact parse goes on to the colours that replace them.
void EditorHighlightingTest::aProvisionalAnswerIsPaintedWhileTheExactParseGoesOn() {
    Fixture f("```c\nint x;\nint y;\n```\n");
    f.core->highlightPreparedScript.fallback = FfiHighlight{{}, 0, true, {}, false, {}};
    constexpr std::size_t guessed = 3;
    constexpr std::size_t exact = 40;
    f.core->onHighlightStep = [&f](std::uint64_t, std::uint64_t, std::uint64_t) {
        const std::size_t step = f.core->highlightStepCalls.size();
        FfiHighlight result{{}, 0, step < exact, {}, step >= guessed && step < exact, {}};
        if (step >= guessed) {
            result.spans.push_back(
                {5, 8, step < exact ? FfiTokenKind::type : FfiTokenKind::keyword});
        }
        return result;
    };
    f.highlighting->applyHighlighting();
    QVERIFY(f.background.runNext());
    QCOMPARE(f.core->highlightStepCalls.size(), guessed);
    QVERIFY(f.highlighting->isParsingInBackground());
    QCOMPARE(f.background.pendingCount(), 1);
    f.scheduler.advance(0ms);
    QCOMPARE(f.stylesAt(5), QStringList{"0+3:" + kind(FfiTokenKind::type)});
    QCOMPARE(f.core->highlightPreparedCalls.size(), std::size_t{1});
    // Still the same parse: the pass started none.
    QCOMPARE(f.background.pendingCount(), 1);

    // Reported once: the tasks after it run their full steps.
    QVERIFY(f.background.runNext());
    QCOMPARE(f.core->highlightStepCalls.size(),
             guessed + std::size_t(EditorHighlighting::backgroundStepsPerTask));
    f.background.runAll();
    QCOMPARE(f.core->highlightStepCalls.size(), exact);
    QVERIFY(!f.highlighting->isParsingInBackground());
    f.scheduler.runAll();
    QCOMPARE(f.stylesAt(5), QStringList{"0+3:" + kind(FfiTokenKind::keyword)});
}

// A task takes so many steps and reports back; the parse goes on in the
// next task until the core has reached the window.
void EditorHighlightingTest::aLongBackgroundParseReportsBackBetweenTasks() {
    Fixture f("```c\nint x;\n```\n");
    f.core->highlightPreparedScript.fallback = FfiHighlight{{}, 0, true, {}, false, {}};
    const std::size_t steps = EditorHighlighting::backgroundStepsPerTask * 2 + 5;
    f.core->onHighlightStep = [&f, steps](std::uint64_t, std::uint64_t, std::uint64_t) {
        const bool reached = f.core->highlightStepCalls.size() >= steps;
        FfiHighlight result{{}, 0, !reached, {}, false, {}};
        if (reached) {
            result.spans.push_back({5, 8, FfiTokenKind::type});
        }
        return result;
    };
    f.highlighting->applyHighlighting();
    QVERIFY(f.background.runNext());
    QCOMPARE(f.core->highlightStepCalls.size(),
             std::size_t(EditorHighlighting::backgroundStepsPerTask));
    QCOMPARE(f.background.pendingCount(), 1);
    QVERIFY(f.highlighting->isParsingInBackground());
    QCOMPARE(f.background.runAll(), 3); // and the parse ahead after it
    QCOMPARE(f.core->highlightStepCalls.size(), steps);
    f.scheduler.runAll();
    QCOMPARE(f.stylesAt(5), QStringList{"0+3:" + kind(FfiTokenKind::type)});
}

// What a background parse brought for text that changed meanwhile is
// dropped: an edit during a step stops the task after it, and the pass
// after it asks the core again and starts a parse of the new text. A
// highlighting gone before its parse ends is left alone.
void EditorHighlightingTest::aBackgroundParseOfOlderTextIsNotPainted() {
    QString text = "```c\n";
    for (int i = 0; i < 3000; ++i) {
        text += "int x;\n";
    }
    Fixture f(text);
    f.highlighting->setVisibleText([] { return std::pair<qsizetype, qsizetype>{0, 500}; });
    // The fence is parsed up to the window once the test says so.
    bool parsed = false;
    f.core->onHighlightPrepared = [&parsed](std::uint64_t, std::uint64_t, std::uint64_t) {
        return FfiHighlight{{}, 0, !parsed, {}, false, {}};
    };
    std::function<void()> duringStep;
    f.core->onHighlightStep = [&](std::uint64_t start, std::uint64_t, std::uint64_t) {
        if (duringStep) {
            std::exchange(duringStep, nullptr)();
        }
        return FfiHighlight{{{start, start + 3, FfiTokenKind::type}}, 0, !parsed, {}, false, {}};
    };
    f.highlighting->applyHighlighting();
    QTextCursor(&f.document).insertText("x");
    f.scheduler.runAll();
    QCOMPARE(f.background.pendingCount(), 1);
    const std::size_t before = f.core->highlightPreparedCalls.size();
    parsed = true;
    QVERIFY(f.background.runNext());
    QCOMPARE(f.core->highlightPreparedCalls.size(), before);
    f.scheduler.runAll();
    QCOMPARE(f.core->highlightPreparedCalls.size(), before + 1);
    // The parse ahead, resumed after it, finds nothing to parse.
    QCOMPARE(f.background.runAll(), 1);

    // Typed while a step runs: the task ends after that step, and once
    // the edit reached the core, a new parse brings the colours of the
    // new text.
    parsed = false;
    f.core->onHighlightPrepared = [](std::uint64_t, std::uint64_t, std::uint64_t) {
        return FfiHighlight{{}, 0, true, {}, false, {}};
    };
    f.highlighting->setVisibleText([] { return std::pair<qsizetype, qsizetype>{9000, 9500}; });
    f.highlighting->applyHighlighting();
    QCOMPARE(f.background.pendingCount(), 1);
    duringStep = [&] {
        QTextCursor cursor(&f.document);
        cursor.setPosition(3000);
        cursor.insertText("y");
    };
    const std::size_t steps = f.core->highlightStepCalls.size();
    QVERIFY(f.background.runNext());
    QCOMPARE(f.core->highlightStepCalls.size(), steps + 1);
    QVERIFY(!f.highlighting->isParsingInBackground());
    f.scheduler.runAll(); // the edit reaches the core, and a pass follows
    QCOMPARE(f.core->applyEditsCalls.back().replacements[0].start, 3000u);
    QVERIFY(f.highlighting->isParsingInBackground());
    parsed = true;
    QVERIFY(f.background.runNext());
    QCOMPARE(f.core->highlightStepCalls.size(), steps + 2);
    const std::uint64_t newStart = f.core->highlightStepCalls.back().visibleStart;
    f.scheduler.runAll();
    QCOMPARE(f.background.runAll(), 1); // the parse ahead, resumed after it
    QCOMPARE(f.highlighting->appliedWindow()->start, newStart);
    QCOMPARE(f.stylesAt(int(newStart)), QStringList{"0+3:" + kind(FfiTokenKind::type)});
    f.core->onHighlightPrepared = [&parsed](std::uint64_t, std::uint64_t, std::uint64_t) {
        return FfiHighlight{{}, 0, !parsed, {}, false, {}};
    };

    // A pass that needs no more parsing stops the parse under way.
    parsed = false;
    f.highlighting->setVisibleText([] { return std::pair<qsizetype, qsizetype>{0, 500}; });
    f.highlighting->applyHighlighting();
    QCOMPARE(f.background.pendingCount(), 1);
    parsed = true;
    f.highlighting->scheduleHighlighting();
    f.scheduler.runAll();
    QVERIFY(!f.highlighting->isParsingInBackground());
    const std::size_t calls = f.core->highlightStepCalls.size();
    QVERIFY(f.background.runNext());
    QCOMPARE(f.core->highlightStepCalls.size(), calls);

    // A highlighting gone before its parse ends is left alone.
    parsed = false;
    f.highlighting->applyHighlighting();
    QCOMPARE(f.background.pendingCount(), 1);
    f.highlighting.reset();
    QVERIFY(f.background.runNext());
    QCOMPARE(f.scheduler.pendingCount(), 0);
}

// The note's long fences are parsed ahead in the background from its
// first pass on, so a jump deep into one is coloured by the pass itself,
// without a parse from the fence's start. A window that needs a parse of
// its own goes first, and typing puts the parse ahead off until the text
// has rested.
void EditorHighlightingTest::aJumpDeepIntoALongFenceIsColouredAtOnce() {
    // "```cpp\n", then 3000 lines of "int x;\n": line n starts at 7 n.
    constexpr std::uint64_t lines = 3000;
    QString text = "```cpp\n";
    for (std::uint64_t i = 0; i < lines; ++i) {
        text += "int x;\n";
    }
    Fixture f(text + "```\n");
    // A core that colours a window once it has parsed to within the
    // call's budget of its first line, and parses that far ahead.
    std::uint64_t parsed = 0;
    const auto highlight = [&](std::uint64_t start, std::uint64_t end, std::uint64_t budget) {
        const std::uint64_t first = start / 7;
        if (first > parsed + budget) {
            parsed += budget;
            return FfiHighlight{{}, 0, true, {}, false, {}};
        }
        FfiHighlight result{{}, 0, false, {}, false, {}};
        for (std::uint64_t line = std::max<std::uint64_t>(first, 1); line * 7 < end; ++line) {
            result.spans.push_back({line * 7, line * 7 + 3, FfiTokenKind::type});
        }
        return result;
    };
    f.core->onHighlightPrepared = highlight;
    f.core->onHighlightStep = highlight;
    f.core->onHighlightAhead = [&](std::uint64_t budget) {
        parsed = std::min(lines, parsed + budget);
        return parsed < lines;
    };
    const auto show = [&](std::uint64_t line) {
        f.highlighting->setVisibleText(
            [line] { return std::pair<qsizetype, qsizetype>(line * 7, line * 7 + 280); });
    };

    show(0);
    f.highlighting->applyHighlighting();
    QVERIFY(f.highlighting->isParsingAhead());
    f.background.runAll();
    QVERIFY(!f.highlighting->isParsingAhead());
    QCOMPARE(parsed, lines);

    show(2900);
    f.highlighting->applyHighlighting();
    QCOMPARE(f.stylesAt(2900 * 7), QStringList{"0+3:" + kind(FfiTokenKind::type)});
    QVERIFY(!f.highlighting->isParsingInBackground());
    QCOMPARE(f.core->highlightStepCalls.size(), std::size_t{0});

    // Typed: the core parses again from there, once typing rests.
    QTextCursor typing(&f.document);
    typing.movePosition(QTextCursor::End);
    typing.insertText("x");
    f.scheduler.advance(0ms);
    QCOMPARE(f.core->applyEditsCalls.size(), std::size_t{1});
    f.scheduler.advance(EditorHighlighting::aheadDelay - 1ms);
    QVERIFY(!f.highlighting->isParsingAhead());
    f.scheduler.advance(1ms);
    QVERIFY(f.highlighting->isParsingAhead());
    // A window that needs a parse of its own stops it, and resumes it
    // when its parse is done.
    parsed = 0;
    show(1500);
    f.highlighting->applyHighlighting();
    QVERIFY(f.highlighting->isParsingInBackground());
    QVERIFY(!f.highlighting->isParsingAhead());
    f.background.runAll();
    f.scheduler.runAll();
    QCOMPARE(f.stylesAt(1500 * 7), QStringList{"0+3:" + kind(FfiTokenKind::type)});
    QCOMPARE(parsed, lines);
    QVERIFY(!f.highlighting->isParsingAhead());
}
