// What a window keeps of its unsaved text against an end without a question
// (a signal, a crash), and what it offers back of an earlier run's.
//
// Keeping: while a tab is dirty its text has a recovery buffer, written once
// its edits pause for writeDelay, and at least every longestWait while they
// go on, never on the typing path (the store writes on a thread of its own).
// The buffer goes when the tab turns clean (saved) or closes, and when the
// window closes after "Don't Save"; keepAll() writes every dirty tab's
// buffer at once, for an end by a signal. While writes fail, a notice says
// that unsaved text is not being kept, and why; it goes once one succeeds.
//
// Offering: offerRecovered() takes the buffers an earlier run left. One
// whose text equals its file's goes unoffered (the text is on disk); every
// other is offered in a notice, one at a time, naming when it was kept and
// its size, and saying so when the file changed on disk after the text was
// read from it (a restore then offers Compare with disk). A buffer another
// running copy of the program writes is neither offered nor removed.
// Restore puts the text into the file's tab as unsaved changes, one edit
// that Undo takes back; text typed into the tab before is written first and
// kept in a buffer of its own, and so is the restored text once Undo takes
// the restore back. The user never chose to drop either: a save leaves them
// (Undo still reaches them), and once the tab closes each one the file does
// not hold is offered as an earlier run's would be; one never answered
// stays for the next start, as it does when the program ends. A second
// offer for a note that took one opens beside it, as "name (recovered).md",
// not over it. Discard removes the buffer. An offer that another notice
// pushed aside shows again once the notice bar is free; one never answered
// stays for the next start.
#pragma once

#include "settings/RecoveryStore.h"
#include "support/Scheduler.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUuid>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace quillet::app {

class DocumentSession;
class DocumentTab;
class WorkspacePrompts;

class DocumentRecovery : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds writeDelay{2000};
    static constexpr std::chrono::milliseconds longestWait{3000};

    DocumentRecovery(DocumentSession& documents, WorkspacePrompts& prompts, Scheduler& scheduler,
                     QObject* parent = nullptr);
    ~DocumentRecovery() override;

    // Without a store nothing is kept or offered.
    void setStore(std::shared_ptr<RecoveryStore> store);
    // The monotonic clock the longest wait is counted on (tests set the fake
    // scheduler's).
    void setClock(std::function<std::chrono::milliseconds()> clock);

    // --- Keeping ------------------------------------------------------------
    // The id of the tab's buffer, none while it has none.
    std::optional<QString> bufferID(const QUuid& tabID) const;
    bool isWritePending(const QUuid& tabID) const;
    // Writes the buffer of every dirty tab now (after the editors sent what
    // they hold) and returns once they are written.
    void keepAll();

    // --- Offering -----------------------------------------------------------
    // Once, at the start, before anything is typed.
    void offerRecovered();
    // The offers not answered yet, the one on show first.
    const QList<RecoveredBuffer>& offers() const { return m_offers; }
    // The notice's answers, for the offer with the buffer id.
    void restore(const QString& id);
    void discard(const QString& id);

    // The file (or folder) at `from` was moved to `to` in this window: the
    // offers for what it held name the new place, so that a restore does
    // not bring the file back at the old one. Absolute paths.
    void followMove(const QString& from, const QString& to);

    static QString offerMessage(const RecoveredBuffer& offer);
    // The file changed on disk after the offer's text was read from it.
    static bool fileChangedSinceRead(const RecoveredBuffer& offer);
    // "Unsaved changes aren’t being kept in case of a crash: " and why.
    static QString keepingFailedMessage(const QString& reason);

private:
    struct Kept {
        QPointer<DocumentTab> tab;
        std::optional<QString> bufferID;
        // Buffers of text the tab held before a restore replaced it, and of
        // the restored text once Undo took it back: offered once the tab
        // closes.
        QStringList earlierIDs;
        // The trailing pause, shortened while typing goes on so that no edit
        // waits longer than longestWait (counted from unwrittenSince, the
        // first edit not written yet).
        std::unique_ptr<Debouncer> write;
        std::optional<std::chrono::milliseconds> unwrittenSince;
        // The editor's undo steps right after a restore: an edit that
        // leaves fewer took the restore back, and the restored text stays in
        // its buffer while the tab's text is written on in a new one.
        std::optional<int> restoreUndoSteps;
    };

    // Follows tabs that opened and lets go of the ones that closed.
    void followTabs();
    void follow(DocumentTab& tab);
    void scheduleWrite(const QUuid& tabID);
    void cancelWrite(Kept& kept);
    // Asks the store to write the tab's text; with `now`, returns once it is
    // written and tells whether it was.
    bool write(Kept& kept, bool now = false);
    // Removes the buffer of the tab's text, not the earlier ones.
    void removeBuffer(Kept& kept);
    // Removes the earlier buffers whose text their file holds; with
    // `offer` (the tab closed), offers the others.
    void settleEarlier(Kept& kept, bool offer);
    // The outcome of a write (none: it was written).
    void noteWriteOutcome(const std::optional<QString>& failure);
    // Where a restore of an offer for `path` goes: beside the note when its
    // tab already took one.
    QString restoreTarget(const QString& path) const;
    // The window closed after its question: what is still unsaved was not
    // wanted.
    void dropAll();
    // The first offer in the notice bar, unless it shows already or another
    // notice is there.
    void presentOffer();
    void takeOffer(const QString& id);

    DocumentSession& m_documents;
    WorkspacePrompts& m_prompts;
    Scheduler& m_scheduler;
    std::shared_ptr<RecoveryStore> m_store;
    std::map<QUuid, Kept> m_kept;
    QList<RecoveredBuffer> m_offers;
    // The notice of the offer on show.
    std::optional<QUuid> m_offerNotice;
    Coalescer m_presentLater;
    std::function<std::chrono::milliseconds()> m_clock;
    // Notes whose tab took an offer in this run.
    QSet<QString> m_restoredPaths;
    // Why writes fail, while they do, and the notice that said so.
    std::optional<QString> m_writeFailure;
    std::optional<QUuid> m_failureNotice;
};

} // namespace quillet::app
