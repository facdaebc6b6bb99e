// The bridge between the editor's text document and the tab's core document.
// The editor owns what the user sees and types; the core owns what is saved.
//
//   - Every change of the document's text becomes a PendingEdit in core
//     offsets (a diff against the text it replaced, read from the core's
//     text as the pending edits leave it, so changes of formatting alone
//     record nothing and no copy of the text is kept here); changes made by
//     the program go through replace(), which records exactly what it was
//     given.
//   - The edits of one turn of the event loop reach the core together on the
//     next turn, in order (flushPendingEdits).
//   - Whenever the two texts may disagree (a failed edit, an edit made to the
//     core outside the editor, a divergence found 2 s after typing paused or
//     before a save) the core's text replaces the document's, and the
//     document's undo history is cleared: it was recorded against the old
//     text and could not be replayed on the new one. A long text is compared
//     where it was edited since the two last agreed (the text loaded from
//     the core agrees with it; each side changes only through the edits
//     sent), and by its length: a save costs what was typed, not the note.
//     An edited stretch too long for that (a restore) is compared whole on a
//     worker (a copy of the editor's text against the core's); the save
//     writes the core's text either way, and the editor takes it when the
//     comparison finds a difference and nothing was typed meanwhile.
//
// Line breaks keep their forms through a LineBreakMap, so "\r\n" and "\r"
// documents round-trip; new breaks typed in the editor take the document's
// own line ending. The document's text is never read with toPlainText(),
// which rewrites NBSP and U+2028.
#pragma once

#include "document/DocumentTab.h"
#include "editor/LineBreakMap.h"
#include "support/BackgroundWork.h"
#include "support/Scheduler.h"

#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QTextCursor>
#include <QUuid>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QTextDocument;

namespace quillet::app {

// A change made in the editor and not yet sent to the core: the core range
// [start, end) (UTF-16 offsets in the text as it was just before this change)
// and its replacement. Applying the list in order to the core's text that
// matched the editor before the first change gives the editor's text.
struct PendingEdit {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string text;

    bool operator==(const PendingEdit&) const = default;
};

// The edits, each in offsets of the text as the one before left it, as
// replacements in offsets of the text before the first, sorted and apart
// (edits that overlap or touch become one), for the core's batch.
std::vector<api::FfiReplacement> replacementsOf(const std::vector<PendingEdit>& edits);
// The text as the edits leave it, made in one pass from their replacements:
// made one by one, each would move the rest of the text (a Replace All of
// 90,000 matches in a 10 MB note took 24 s).
QString withEdits(QStringView text, const std::vector<PendingEdit>& edits);

// The caret and selection of the view that shows the bridge's document.
class EditorCaret {
public:
    virtual ~EditorCaret() = default;
    // Editor position of the start of the selection.
    virtual qsizetype caretPosition() const = 0;
    // An empty selection at the editor position.
    virtual void placeCaret(qsizetype position) = 0;
    // The selection as editor positions, start <= end.
    virtual std::pair<qsizetype, qsizetype> selectionRange() const = 0;
    // Selects [start, end) (editor positions, start <= end).
    virtual void selectRange(qsizetype start, qsizetype end) = 0;
    // Selects a match of the find bar: one out of sight comes into the
    // middle third of the view, as editors show found text.
    virtual void selectMatch(qsizetype start, qsizetype end) { selectRange(start, end); }
};

// The first line a view `visibleLines` tall, its first line now `topLine`,
// shows to bring the line `matchLine` in sight: unchanged while the match
// shows; otherwise the match a third down the view, in its middle third.
int topLineShowingMatch(int topLine, int visibleLines, int matchLine);

class EditorTextBridge : public QObject, public PendingEdits {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds divergenceCheckDelay{2000};
    // Above this many UTF-8 bytes the timed divergence check is not made:
    // comparing whole texts is costly, so large documents are compared only
    // before a save.
    static constexpr qsizetype maxDebouncedCheckBytes = 5'242'880;
    // Texts up to this many UTF-8 bytes are compared at once, longer ones on
    // a worker.
    static constexpr qsizetype foregroundCheckBytes = 1 << 20;
    // Lines longer than this many units are shown cut into pieces (the
    // break map's cuts): the editor lays a line out whole, and a line of
    // megabytes would take it tens of seconds and gigabytes.
    static constexpr qsizetype longestShownLine = 1 << 16;

    // Watches the document (giving it a layout when it has none, since a
    // document without one reports no changes) and the tab's external-edit
    // counter, and sets itself as the tab's pending edits (until it is
    // destroyed). The document starts as it is; load() fills it from the core.
    EditorTextBridge(QTextDocument& document, QSharedPointer<DocumentTab> tab, Scheduler& scheduler,
                     QObject* parent = nullptr,
                     BackgroundWork& background = BackgroundWork::shared());
    ~EditorTextBridge() override;

    // The view's caret; without one the bridge keeps a cursor of its own.
    void setCaret(EditorCaret* caret) { m_caret = caret; }
    qsizetype caretPosition() const;
    // The selection in core offsets, start <= end.
    std::pair<std::uint64_t, std::uint64_t> selection() const;
    // Selects the core range [start, end), each end clamped to the text.
    void select(std::uint64_t start, std::uint64_t end);
    // The same for a match of the find bar (EditorCaret::selectMatch).
    void selectMatch(std::uint64_t start, std::uint64_t end);

    // Fills the document with the core's text (empty when it cannot be read),
    // the caret at 0 and no undo history. A long text shows its first
    // loadChunkUnits at once and the rest a chunk per turn of the event loop,
    // since the document's own cost of holding 500,000 lines is over a
    // second; anything that needs the whole text (jumps, comparisons, edits
    // reaching past the loaded lines, keys that go to the end) finishes the
    // loading first. Edits made in the loaded lines meanwhile go in at once:
    // appending clears the undo history, so once the text is whole they are
    // made again with undo on, each its own undo step as before.
    void load();
    static constexpr qsizetype loadChunkUnits = 1 << 18;
    bool isLoading() const { return !m_unloaded.empty(); }
    // Puts the rest of the text into the document now.
    void finishLoading();
    // Finishes loading when the core offset lies beyond what is loaded.
    void ensureLoaded(std::uint64_t coreOffset);
    // A key that edits at the caret is about to reach the document: the rest
    // of a long replacement goes in first (it is one undo step), while a
    // loading text keeps loading.
    void beforeTyping();

    const QSharedPointer<DocumentTab>& tab() const { return m_tab; }
    QTextDocument* document() const { return m_document; }
    const std::vector<PendingEdit>& pendingEdits() const { return m_pendingEdits; }
    bool isFlushPending() const { return m_flush.isPending(); }
    bool isDivergenceCheckPending() const { return m_divergenceCheck.isPending(); }
    // Changes with every change of the text.
    std::uint64_t textSerial() const { return m_textSerial; }
    // A comparison runs on a worker.
    bool isComparing() const { return m_comparisons > 0; }

    // The document's text as the core has it.
    QString coreText() const;

    // The editor's text as it is now, to be read on a worker from the core's
    // text and the edits not sent yet, so that nothing is copied on the
    // interface thread.
    class WorkerText {
    public:
        // The text in editor positions; none when the core's text changed
        // since (it is then to be taken again), empty when it cannot be read.
        std::optional<QString> read() const;

    private:
        friend class EditorTextBridge;
        std::shared_ptr<api::FfiDocumentProtocol> m_core;
        std::uint64_t m_revision = 0;
        std::vector<PendingEdit> m_pending;
        LineBreakMap m_breaks;
        qsizetype m_length = 0;
    };
    WorkerText workerText() const;
    // The length of the document's text in UTF-8 bytes, kept up to date
    // edit by edit.
    qsizetype utf8Length() const { return m_utf8Length; }
    // Length of the document's text in core offsets.
    std::uint64_t coreLength() const;
    std::uint64_t toCore(qsizetype editorPosition) const { return m_breaks.toCore(editorPosition); }
    // The editor range [start, end) crosses where a huge line is shown cut:
    // a separator there is none of the core's.
    bool crossesCut(qsizetype start, qsizetype end) const {
        return m_breaks.hasCutWithin(start, end);
    }
    // Editor text from the editor position `start` as a copy gives it to
    // other programs: each separator a "\n", the cuts of a huge line none.
    QString copiedText(QStringView editorText, qsizetype start) const;
    qsizetype toEditor(std::uint64_t coreOffset) const;

    // Replaces the core range [start, end) with `text` through the document
    // (so the change is undoable) and records exactly that edit, line breaks
    // as given. Each call outside an ExplicitEdits group is one undo step.
    void replace(std::uint64_t start, std::uint64_t end, QStringView text);

    // `text` with each of its line breaks in the form a break typed here
    // takes: what a paste into the document makes of them.
    QString withTypedBreaks(QStringView text) const;

    // The replacements made while it lives are one undo step.
    class ExplicitEdits {
    public:
        explicit ExplicitEdits(EditorTextBridge& bridge);
        ~ExplicitEdits();
        ExplicitEdits(const ExplicitEdits&) = delete;
        ExplicitEdits& operator=(const ExplicitEdits&) = delete;

    private:
        EditorTextBridge& m_bridge;
        QTextCursor m_cursor;
    };

    // Sends the pending edits to the core as one batch of replacements. A
    // failure is logged, nothing of the batch is applied and the document
    // takes the core's text.
    void flushPendingEdits();
    void flush() override { flushPendingEdits(); }
    int undoSteps() const override;
    // Replaces the document's text by `text`, or by the core's when none is
    // given (nothing happens when it cannot be read). Pending edits are
    // dropped; the caret stays at its core offset, clamped.
    void resyncFromCore(std::optional<std::string> text = std::nullopt);
    // Compares the document with the core 2 s after the last flush (never
    // above maxDebouncedCheckBytes); a new request restarts the wait.
    void scheduleDivergenceCheck();
    // Compares now (a long text where it was edited, or on a worker); when
    // the texts differ the core's text wins.
    void checkDivergence();
    // Acts once per counter value: takes the core's text when it differs.
    void applyExternalEdit(int externalEditID);
    // Before a save of the tab: flush, then compare whatever the size.
    void flushBeforeSave() override;
    // Each replacement through replace(), from the last, in one group; then
    // flushes them.
    void applyAsOneEdit(const std::vector<api::FfiReplacement>& replacements) override;

    // Performs a jump once per id: flushes, moves the tab's caret offset and
    // returns the editor position to show (the offset clamped to the text).
    std::optional<qsizetype> applyJump(const std::optional<TocJump>& jump);
    // The caret moved in the view: the tab's caret offset, line and column
    // follow, at once or, while edits are pending, once they are sent.
    void caretMoved(qsizetype editorPosition);
    // Puts the caret at the editor position, the tab following.
    void moveCaret(qsizetype editorPosition);

    // Before the editor goes: sends what is pending and stops every task.
    void dismantle();

signals:
    // The text is about to change under the painted ranges (edits are being
    // sent, or the text is being replaced).
    void aboutToChangeText();
    // Edits reached the core.
    void editsSent();
    // The document took the core's text.
    void textReplaced();

private:
    // replace() with the text's UTF-8 as the core takes it, made only once
    // the edit is sure to happen.
    void replace(std::uint64_t start, std::uint64_t end, QStringView text,
                 const std::function<std::string()>& utf8);
    void onContentsChange(int position, int removed, int added);
    // A change the document reports: what it made, `undoing` when an Undo.
    void recordChange(int position, int removed, int added, bool undoing);
    void record(qsizetype position, const QString& removed, const QString& inserted, bool undoing);
    // A change that moved a stretch past the rest (a dragged selection
    // dropped, reported with the text between as one change), recorded as
    // the removal and insertion it is, so that the breaks between and those
    // moved keep their forms. False when the change is no such move.
    bool recordMove(qsizetype start, const QString& before, const QString& after);
    // record() with the forms of the inserted breaks given.
    void recordEdit(qsizetype position, const QString& removed, const QString& inserted,
                    const std::vector<LineBreakMap::Break>& breaks);
    // The editor text of [start, end) as it stands before the change being
    // reported: the core's text as the pending edits leave it.
    QString textBefore(qsizetype start, qsizetype end) const;
    // The core text of [from, to) (core offsets) as the first `count`
    // pending edits leave it.
    QString pendingCoreText(std::size_t count, std::uint64_t from, std::uint64_t to) const;
    void scheduleFlush() { m_flush.request(); }
    // The tab takes the caret a flush waited for.
    void followCaretAfterFlush();
    // Makes the document show `core`, changing only the span that differs,
    // with undo off; leaves the undo history empty.
    void replaceDocumentText(const QString& core);
    QString documentText(qsizetype start, qsizetype end) const;
    qsizetype documentLength() const;
    void placeCaret(qsizetype position);
    // Appends the next piece of the text still to load.
    void appendUnloaded();
    // Splits the editor text still to load, from `from` on, into pieces of
    // whole lines.
    void setUnloaded(QString text, qsizetype from, bool isEdit);
    // An edit of the loaded lines made while the rest loads, kept to be made
    // again once the loading no longer clears the undo history.
    void noteEditWhileLoading(qsizetype position, const QString& removed, const QString& inserted,
                              bool grouped);
    // Makes the edits noted while loading again, with undo on.
    void redoEditsWithUndo();
    // Compares a copy of the text with the core's on a worker.
    void compareInBackground();
    // Compares the lengths and the stretch edited since the texts last
    // agreed (on a worker when it is long).
    void checkEditedRange();
    // The editor range [position, position + removed) became `inserted`
    // units: the stretch to compare grows to take it in.
    void noteEdited(qsizetype position, qsizetype removed, qsizetype inserted);

    // The line breaks of a stretch of the editor's text as it stood: its
    // length, a hash of its text, and the breaks whose form is not the typed
    // one (positions relative to its start). Undo and Redo put the same text
    // back at the same place, and then its breaks take these forms back
    // (every other insertion gives its breaks the typed form). Undo takes
    // back the text an edit or a Redo removed, Redo the text an Undo
    // removed, each the newest of its side first: one place may have lost
    // several such texts, alike but for the forms of their breaks (Delete
    // pressed over lines), and each is given back once.
    struct BreakMemo {
        qsizetype position = 0;
        qsizetype length = 0;
        std::uint64_t hash = 0;
        std::vector<LineBreakMap::Break> breaks;
        // The text held a break (a memo of typed breaks alone still hides
        // older ones of the same text at its place).
        bool holdsBreaks = false;
        // Made by an Undo, for the Redo.
        bool forRedo = false;
    };
    // The memo of `text`, standing at the editor position `position` as the
    // break map has it now.
    BreakMemo memoOf(QStringView text, qsizetype position) const;
    // The memo of the document's [start, end), read block by block.
    BreakMemo memoOfDocument(qsizetype start, qsizetype end) const;
    void remember(BreakMemo memo);
    // The breaks of `inserted`, just put in at `position` by an Undo or
    // otherwise: the typed form, or the form a memo of the text now there
    // kept (the memos read are used up).
    std::vector<LineBreakMap::Break> breaksOfInserted(qsizetype position, QStringView inserted,
                                                      bool undoing);
    // The replacement of [start, end) is about to be made: the stretch its
    // group changes, as it stood before the group, grows to take it in.
    void noteReplacing(qsizetype start, qsizetype end, qsizetype insertedLength);
    // The group is done: its stretch as it stood is remembered.
    void closeReplacing();
    // The undo history is gone, and the memos with it.
    void forgetBreakMemos() {
        m_breakMemos.clear();
        m_memoBreaks = 0;
        m_redoMemos = 0;
    }

    QPointer<QTextDocument> m_document;
    QSharedPointer<DocumentTab> m_tab;
    BackgroundWork& m_background;
    EditorCaret* m_caret = nullptr;
    QTextCursor m_ownCaret;
    LineBreakMap m_breaks;
    // The length of the loaded text as the bridge last saw it.
    qsizetype m_loadedLength = 0;
    // The editor range edited since the texts last agreed, if any.
    std::optional<std::pair<qsizetype, qsizetype>> m_unchecked;
    LineBreakMap::Form m_typedBreak = LineBreakMap::Form::lf;
    // The newest memos last, dropped oldest first beyond maxBreakMemos or
    // maxMemoBreaks breaks in all (the newest is always kept); those for
    // Redo go once nothing is left to redo.
    std::deque<BreakMemo> m_breakMemos;
    qsizetype m_memoBreaks = 0;
    qsizetype m_redoMemos = 0;
    static constexpr std::size_t maxBreakMemos = 1000;
    static constexpr qsizetype maxMemoBreaks = 1 << 20;
    // The stretch the replacements of the open group changed: [start, end)
    // in editor positions now, and its memo as it stood before the group,
    // breaks at positions of the text before the group.
    struct OpenReplacing {
        qsizetype start = 0;
        qsizetype end = 0;
        qsizetype length = 0;
        std::uint64_t hash = 0;
        std::deque<LineBreakMap::Break> breaks;
        bool holdsBreaks = false;
    };
    std::optional<OpenReplacing> m_replacing;
    // The document's undo steps after the last change: fewer after a change
    // tell an Undo.
    int m_undoSteps = 0;
    qsizetype m_utf8Length = 0;
    std::vector<PendingEdit> m_pendingEdits;
    bool m_isResyncing = false;
    // The editor text not yet in the document, in pieces of whole lines,
    // each dropped once appended, and their length.
    std::deque<QString> m_unloaded;
    qsizetype m_unloadedUnits = 0;
    // The edits made while loading: each step one undo step, its changes
    // (editor positions, editor texts) in the order they were made.
    struct EditWhileLoading {
        qsizetype position = 0;
        QString removed;
        QString inserted;
    };
    struct StepWhileLoading {
        std::vector<EditWhileLoading> edits;
        // A replacement's (in an edit block) rather than a typed one's.
        bool grouped = false;
        // The ExplicitEdits group its replacements belong to, 0 for none.
        std::uint64_t group = 0;
    };
    std::vector<StepWhileLoading> m_editsWhileLoading;
    std::uint64_t m_groupSerial = 0;
    // The text still to load is the rest of an edit (undoable), not of a load.
    bool m_unloadedIsEdit = false;
    bool m_isFilling = false;
    int m_explicitDepth = 0;
    int m_lastExternalEditID = 0;
    std::optional<QUuid> m_lastJumpID;
    bool m_dismantled = false;
    bool m_caretAwaitsFlush = false;
    // Counts every change of the text, so a comparison made on a worker
    // knows whether the text it copied is still the text.
    std::uint64_t m_textSerial = 0;
    int m_comparisons = 0;
    Coalescer m_flush;
    Debouncer m_divergenceCheck;
    Coalescer m_loadMore;
    // A change whose replaced text the core did not have: the core's text
    // is taken on the next turn.
    Coalescer m_takeCoreText;
};

} // namespace quillet::app
