// What the editor paints over its text, and when: token colours and the
// monospaced face of code and of list indents and markers for a window
// around the visible text (the core's spans and monospaced stretches),
// focus-mode dimming outside the caret's section, misspelt words in prose,
// and folded section bodies as hidden blocks. None of it touches the text, its undo history or the
// core's document; the colours live only in the layout of the painted blocks.
//
// It holds the painted ranges in editor positions and keeps them in step
// with typing (ranges after an edit move with it, tokens typed into or
// continued at a line's end stretch over the new text, other ranges it
// touched are dropped) until the next pass, so colours never flicker while
// the edits of a turn travel to the core. The view's highlighter reads
// blockStyles() and repaints the blocks of each range repaintNeeded() names
// whose styles changed.
//
// A window deep in a long code fence needs the fence parsed from its start
// first, which can take seconds, and a language met for the first time needs
// its grammar compiled, which takes tens of milliseconds: a pass parses only
// a few fence lines before its window and compiles nothing, paints the
// fence's lines there plain, and leaves the rest to background work; the
// window is coloured when it is done. A window far beyond where that parse
// has got is coloured provisionally first, from a parse that the core starts
// a few hundred lines above it (a few steps); its colours stay until the
// exact ones come, and only blocks whose colours differ are repainted then.
// So that a jump deep into a long fence is coloured at once, background work
// also parses the note's long fences ahead, from its first pass on and again
// once typing rests: the core keeps their states, and a pass anywhere in one
// then starts a few lines before its window.
#pragma once

#include "api/types.h"
#include "document/TocOutline.h"
#include "editor/EditorHighlightRanges.h"
#include "editor/SpellChecker.h"
#include "support/BackgroundWork.h"
#include "support/Scheduler.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTextCursor>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTextDocument;

namespace quillet::app {

class EditorTextBridge;

// How a stretch of one block is painted: positions relative to the block.
struct BlockStyle {
    qsizetype start = 0;
    qsizetype length = 0;
    std::optional<api::FfiTokenKind> token;
    bool dimmed = false;
    bool misspelt = false;
    // Drawn in the monospaced face whatever the typeface: code, and the
    // indentation and marker of list lines, so that their steps line up.
    bool monospace = false;

    bool operator==(const BlockStyle&) const = default;
};

// A folded section's mark: the editor position at the end of its heading's
// line (where the view draws it) and the heading's block id.
struct FoldMark {
    qsizetype lineEnd = 0;
    std::uint64_t heading = 0;

    bool operator==(const FoldMark&) const = default;
};

class EditorHighlighting final : public QObject {
    Q_OBJECT
public:
    // The editor positions at the top and the bottom of the view.
    using VisibleText = std::function<std::pair<qsizetype, qsizetype>()>;

    // The fence lines before its window a pass parses itself: the core
    // keeps a parse state every 64 lines of a fence it has parsed, so a
    // window anywhere in such a fence is coloured at once. And those one
    // step of the background parse does: the core's document is held that
    // long (a few milliseconds of heavy C++), and an interface call waits
    // for it at most that long. Each step resumes where the last one stopped.
    static constexpr std::uint64_t passFenceLines = 64;
    static constexpr std::uint64_t backgroundFenceLines = 64;
    // The steps one background task takes, one after another on its worker;
    // then it reports back to the interface thread, which starts the next
    // task unless the parse is no longer wanted.
    static constexpr int backgroundStepsPerTask = 32;
    // After a change of the text, the fences are parsed ahead again once it
    // has rested this long (the core goes on from what still holds).
    static constexpr std::chrono::milliseconds aheadDelay{1000};

    EditorHighlighting(EditorTextBridge& bridge, Scheduler& scheduler, QObject* parent = nullptr,
                       BackgroundWork& background = BackgroundWork::shared());
    ~EditorHighlighting() override;

    void setVisibleText(VisibleText visibleText) { m_visibleText = std::move(visibleText); }
    // The dictionary; without one nothing is marked.
    void setSpellChecker(std::shared_ptr<SpellChecker> checker);
    // Repaints when it changes.
    void setSpellCheckingEnabled(bool enabled);
    // The checker's answers changed (a word learnt or ignored): the text in
    // view is spelt again.
    void respell();
    bool spellCheckingEnabled() const { return m_spellCheckingEnabled; }

    // A pass on the next turn; requests made before it runs join it.
    void scheduleHighlighting();
    // The pass asked for, now (before a paint, say); nothing when none is.
    void applyRequestedHighlighting();
    // A pass now: asks the core for the window's spans and repaints what
    // changed. Waits for edits still on their way to the core (their flush
    // asks for a pass). A failure is logged and the paint stays. When a
    // fence before the window needs more parsing, its lines stay plain and
    // a background parse starts; its end brings another pass.
    void applyHighlighting();
    // A background parse of the fences before a window is under way.
    bool isParsingInBackground() const { return m_backgroundParse != nullptr; }
    // The note's long fences are being parsed ahead of the view.
    bool isParsingAhead() const { return m_aheadParse != nullptr; }
    // Repaints at once when focus mode, the folded headings, the caret or
    // the outline changed since the last look. A caret moved into a folded
    // body opens that fold first.
    void refreshFoldSignature();
    const std::optional<FoldSignature>& lastFoldSignature() const { return m_lastFoldSignature; }
    // Forgets every colour and unfolds everything.
    void reset();

    // The coloured window in core offsets, none before the first pass.
    const std::optional<Utf16Range>& appliedWindow() const { return m_appliedWindow; }
    // Hidden ranges in core offsets, as the edits since they were made left
    // them.
    std::vector<Utf16Range> appliedFolds() const;
    // One mark per hidden range, in order: what tells the reader a heading's
    // body is hidden, and where a click opens it. Only those whose line ends
    // in [from, to], found by binary search: a paint of a note of thousands
    // of folds costs the marks in view.
    std::vector<FoldMark> foldMarks(qsizetype from = 0,
                                    qsizetype to = std::numeric_limits<qsizetype>::max()) const;

    // The painted stretches of the block at the editor position, in order.
    std::vector<BlockStyle> blockStyles(qsizetype blockPosition, qsizetype blockLength) const;

signals:
    // The styles of blocks in [from, to] (editor positions) may have changed.
    void repaintNeeded(qsizetype from, qsizetype to);

private:
    struct Painted {
        qsizetype start = 0;
        qsizetype end = 0;
        std::optional<api::FfiTokenKind> token;
    };

    static qsizetype longest(const std::vector<Painted>& ranges);
    void onContentsChange(int position, int removed, int added);
    // After a change to the text: whether the folds still follow it
    // (m_foldsFollowMoves), and the lines it made or joined shown or hidden
    // as the folds have them.
    void followFolds(qsizetype position, qsizetype added);
    // A line made inside a folded body (by a redo, say, or a replacement
    // with a line break) starts out shown, and lines joined keep the
    // second's look: the lines from the one holding `position` to the one
    // holding `position + added` are hidden where a fold covers their start
    // and shown elsewhere. Called while the document tells of the change,
    // before its layout hears of it.
    void refoldLines(qsizetype position, qsizetype added);
    // Changes longer than this are taken to make lines without looking.
    static constexpr qsizetype maxScannedChange = 256;
    // The misspelt words of the window outside what the core leaves unspelled.
    std::vector<Painted> misspellings(const std::vector<api::FfiTextRange>& unspelled,
                                      qsizetype windowStart, qsizetype windowEnd);
    // The words of a line the dictionary does not know, code or not.
    const std::vector<WordRange>& misspeltWords(const QString& line);
    // The headings focus mode and the folds need, in document order: the
    // current section's (with focus mode on) and the folded ones. (A copy
    // of the whole outline would cost a few hundred bytes a heading.)
    std::vector<TocNode> outlineNodes() const;
    void applyFolds(const std::vector<Utf16Range>& folds, std::vector<std::uint64_t> headings);
    // Whether the folds as they stand are those a new reading of the
    // outline would give (see m_foldsFollowMoves).
    bool foldsStillHold() const;
    // The blocks a fold read from the outline hides, from the start of its
    // body's first line to that of the next heading's line; none when empty.
    std::optional<std::pair<qsizetype, qsizetype>> editorFold(const Utf16Range& fold) const;
    // The folded headings of the outline that got no fold (their bodies are
    // empty), given those that did.
    std::vector<TocOutline::Index>
    foldlessHeadings(const std::vector<std::uint64_t>& withFolds) const;
    // Text is never typed out of sight: when the caret lies in a folded
    // body, a fold just made moves it to the end of the heading's line, and
    // one it moved into opens.
    void revealCaret(const QSet<std::uint64_t>& justFolded);
    // A stretch of blocks shown or hidden, from the first one's start to the
    // last one's end; empty before any.
    struct FoldedSpan {
        qsizetype start = 0;
        qsizetype end = 0;
        // Widens the span to take in `other`.
        void take(const std::optional<FoldedSpan>& other) {
            if (other) {
                start = end > start ? std::min(start, other->start) : other->start;
                end = std::max(end, other->end);
            }
        }
    };
    // Hides or shows the blocks starting in [from, to) (when hiding, the
    // block holding `from` stays); returns the blocks it set.
    std::optional<FoldedSpan> setFoldedBlocks(qsizetype from, qsizetype to, bool hidden);
    // Lays the blocks of the span out again: once for every fold made or
    // opened together, since a pass per fold costs seconds when there are
    // thousands.
    void layOutAgain(const FoldedSpan& span);
    std::optional<std::uint64_t> lineBreakAfter(std::uint64_t from, std::uint64_t limit) const;
    void requestRepaint(std::optional<std::pair<qsizetype, qsizetype>> old);
    // The painted stretches, emptied for a pass: tokens, dims, misspellings
    // and monospace.
    using PaintedLists = std::array<std::vector<Painted>, 4>;
    PaintedLists takePaintedLists();
    // After a pass: asks for the repaint of what it changed, given the
    // window and the lists before it (the stretches that differ, what typing
    // dropped since the last pass, and the window's ends that moved; both
    // windows whole when they lie apart).
    void repaintChanges(std::optional<std::pair<qsizetype, qsizetype>> old,
                        const PaintedLists& before);
    // Where the stretches of one list that a pass dropped (`gone`) or
    // brought (`came`) change the styles, added to `changed`.
    static void changedStretches(const std::vector<Painted>& gone, const std::vector<Painted>& came,
                                 std::vector<std::pair<qsizetype, qsizetype>>& changed);
    // The spans of the window: what a finished background parse brought for
    // it, the last complete answer while the window and the text are as they
    // were when a caret move or a new outline asks for the pass, or the
    // core's answer within the pass's budget.
    api::FfiHighlight windowHighlight(const Utf16Range& window);
    void parseInBackground(const Utf16Range& window);

    // A background parse: the window it parses for, what it brought (set on
    // the worker, read once it is done) and the stop flag of its step under
    // way (raised when the parse is no longer wanted, or the text changed).
    struct BackgroundParse {
        Utf16Range window;
        int textGeneration = 0;
        BackgroundWork::StopFlag stop;
        std::optional<api::FfiHighlight> result;
        // The window coloured from a guess while the exact parse goes on:
        // reported back once, at the end of the step that brought it.
        std::optional<api::FfiHighlight> provisional;
        bool provisionalReported = false;
        bool failed = false;
    };
    void parseStep(const std::shared_ptr<BackgroundParse>& parse);
    // Starts or resumes the parse ahead when it is wanted and no window waits
    // for a parse of its own (which goes first, and then resumes it).
    void resumeParsingAhead();
    void stopParsingAhead();
    // Raises the stop flag of the window's parse; it stays until its done.
    void stopBackgroundParse();

    struct AheadParse {
        BackgroundWork::StopFlag stop;
        bool finished = false; // set on the worker, read once the task is done
    };

    EditorTextBridge& m_bridge;
    BackgroundWork& m_background;
    QPointer<QTextDocument> m_document;
    VisibleText m_visibleText;
    std::shared_ptr<SpellChecker> m_spellChecker;
    // misspeltWords() by line, so that a line seen again (scrolling back, a
    // pass after typing elsewhere) is not spelt again; bounded.
    QHash<QString, std::vector<WordRange>> m_misspeltWords;
    bool m_spellCheckingEnabled = false;
    Coalescer m_pass;
    std::optional<FoldSignature> m_lastFoldSignature;
    // Raised by every change of the tab's folded headings.
    int m_foldedChanges = 0;

    std::shared_ptr<BackgroundParse> m_backgroundParse;
    // The result of the last background parse, while the text is as it was.
    std::optional<std::pair<Utf16Range, api::FfiHighlight>> m_parsed;
    // Raised by every change of the text.
    int m_textGeneration = 0;
    // The last complete highlight of a window, and the text it was of; a
    // pass for a change of the fold signature may take it again.
    struct Answered {
        Utf16Range window;
        int textGeneration = 0;
        std::uint64_t revision = 0;
        const void* document = nullptr;
        api::FfiHighlight highlight;
    };
    std::optional<Answered> m_answered;
    bool m_reuseAnswer = false;
    std::shared_ptr<AheadParse> m_aheadParse;
    // Until the core has parsed every long fence of the current text.
    bool m_aheadWanted = true;
    Debouncer m_aheadAfterTyping;

    std::optional<Utf16Range> m_appliedWindow;
    // Editor positions of the painted window and of what is painted in it,
    // each list ordered by start.
    std::optional<std::pair<qsizetype, qsizetype>> m_window;
    std::vector<Painted> m_tokens;
    std::vector<Painted> m_dims;
    std::vector<Painted> m_misspelt;
    std::vector<Painted> m_monospace;
    // Where typing dropped painted stretches since the last pass (their
    // blocks keep the old styles until it repaints them).
    std::vector<std::pair<qsizetype, qsizetype>> m_dropped;
    qsizetype m_longestToken = 0;
    qsizetype m_longestMisspelling = 0;
    qsizetype m_longestMonospace = 0;
    // The hidden stretches (cursors move with the text; text typed at a
    // body's start stays in it) and the block id of each one's heading, in
    // document order.
    std::vector<QTextCursor> m_foldCursors;
    std::vector<std::uint64_t> m_foldHeadings;
    // The folded headings when the folds were last applied.
    QSet<std::uint64_t> m_lastFolded;
    // The folds were read from the outline, and since then the outline has
    // only moved with edits (no heading came or went), no edit touched a
    // fold's edge or made or joined lines (followFolds) and the folded
    // headings stayed the same: the cursors followed every edit and hold
    // what a new reading would give, so a key in a note of thousands of
    // folds does not read them all again. The folded headings that had none
    // are checked (text typed at the end of the note may give the last one
    // a body), and the folds beside a retitled heading (foldsStillHold).
    bool m_foldsFollowMoves = false;
    std::vector<TocOutline::Index> m_foldlessHeadings;
    std::vector<TocOutline::Index> m_retitledSinceFolds;
    // The document's lines after the last change.
    int m_lineCount = 0;
    // Set while folds lay their lines out again, which changes no text.
    bool m_layingOutFolds = false;
};

} // namespace quillet::app
