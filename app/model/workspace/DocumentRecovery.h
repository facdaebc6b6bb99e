// What a window keeps of its unsaved text against an end without a question
// (a signal, a crash), and what it offers back of an earlier run's.
//
// Keeping: while a tab is dirty its text has a recovery buffer, written once
// its edits pause for writeDelay, never on the typing path (the store writes
// on a thread of its own). The buffer goes when the tab turns clean (saved)
// or closes, and when the window closes after "Don't Save"; keepAll() writes
// every dirty tab's buffer at once, for an end by a signal.
//
// Offering: offerRecovered() takes the buffers an earlier run left. One
// newer than its file, or whose file is gone or cannot be read, is offered
// in a notice, one at a time ("Recovered unsaved changes to “a.md”." with
// Restore and Discard); a buffer another running copy of the program
// writes is neither offered nor removed. Restore puts the text into the
// file's tab as unsaved changes, one edit that Undo takes back, and the tab
// keeps that text in a buffer of its own, under this copy's id; text typed
// into the tab before the restore keeps its own buffer too, until the tab
// is saved or closed. Discard removes it. An offer that
// another notice pushed aside shows again once the notice bar is free; one
// never answered stays for the next start. A buffer older than its file is
// removed unoffered: the file was written after it, by a save whose removal
// of the buffer did not finish or by another program.
#pragma once

#include "settings/RecoveryStore.h"
#include "support/Scheduler.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <chrono>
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

    DocumentRecovery(DocumentSession& documents, WorkspacePrompts& prompts, Scheduler& scheduler,
                     QObject* parent = nullptr);
    ~DocumentRecovery() override;

    // Without a store nothing is kept or offered.
    void setStore(std::shared_ptr<RecoveryStore> store);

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

    static QString offerMessage(const QString& path);

private:
    struct Kept {
        QPointer<DocumentTab> tab;
        std::optional<QString> bufferID;
        // Buffers of text the tab held before a restore replaced it: kept
        // until the tab is saved or closed.
        QStringList earlierIDs;
        std::unique_ptr<Debouncer> write;
    };

    // Follows tabs that opened and lets go of the ones that closed.
    void followTabs();
    void follow(DocumentTab& tab);
    void scheduleWrite(const QUuid& tabID);
    void write(Kept& kept);
    void removeBuffer(Kept& kept);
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
    // No buffers once the window closed after its question.
    bool m_closed = false;
    QList<RecoveredBuffer> m_offers;
    // The notice of the offer on show.
    std::optional<QUuid> m_offerNotice;
    Coalescer m_presentLater;
};

} // namespace quillet::app
