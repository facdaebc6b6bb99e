/*
 * Links the window's tabs to buffers in the recovery store, and the buffers of an earlier run to
 * offers in the notice bar. Signals from a tab drive the keeping: an edit of a dirty tab schedules
 * a write, and turning clean or closing discards the tab's current buffer. A restore joins the two
 * halves, since the text it replaces stays under the tab's earlier ids until settleEarlier
 * discards or offers it. The notice bar is shared with other notices, so offers and write failures
 * remember the id of their own notice and touch no other. The store has to be set before
 * offerRecovered or keepAll, which do nothing without one.
 */
#include "workspace/DocumentRecovery.h"

#include "client/protocols.h"
#include "document/DocumentTab.h"
#include "support/FilePaths.h"
#include "workspace/DocumentSession.h"
#include "workspace/WorkspacePrompts.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <utility>

namespace quillet::app {
namespace {

// The file holds exactly the text (compared as bytes: a file in another
// encoding never does, and its buffer is offered).
bool fileHolds(const QString& path, const std::string& text) {
    QFile file(path);
    // A different size settles the question without opening the file. An empty text matches an
    // empty file, but not a missing one.
    if (!QFileInfo(path).isFile() || file.size() != qint64(text.size()) ||
        !file.open(QIODevice::ReadOnly)) {
        return false;
    }
    constexpr qint64 piece = 1 << 20;
    QByteArray read;
    for (qint64 at = 0; at < qint64(text.size()); at += read.size()) {
        read = file.read(piece);
        // An empty read means an error or a file that shrank meanwhile. It has to end the loop,
        // because the position advances by the size of the piece read and would stand still.
        if (read.isEmpty() ||
            std::memcmp(read.constData(), text.data() + at, std::size_t(read.size())) != 0) {
            return false;
        }
    }
    return file.atEnd();
}

BufferSource sourceOf(const DocumentTab& tab) {
    // Path, encoding and line ending are taken from the tab at the time of the write, so a later
    // write picks up a rename. Without a file stamp readFrom stays empty, and fileChangedSinceRead
    // then compares times instead of versions.
    BufferSource source{.path = tab.filePath(),
                        .readFrom = std::nullopt,
                        .form = FileForm{tab.encoding(), tab.lineEnding()}};
    if (const std::optional<FileStamp>& stamp = tab.fileStamp()) {
        source.readFrom = FileVersion{stamp->modified, std::uint64_t(stamp->size)};
    }
    return source;
}

} // namespace

DocumentRecovery::DocumentRecovery(DocumentSession& documents, WorkspacePrompts& prompts,
                                   Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_documents(documents), m_prompts(prompts), m_scheduler(scheduler),
      m_presentLater(scheduler, this, std::chrono::milliseconds(0), [this] { presentOffer(); }),
      m_clock([] {
          // A steady clock, so that setting the system time neither hurries nor holds up a write.
          return std::chrono::duration_cast<std::chrono::milliseconds>(
              std::chrono::steady_clock::now().time_since_epoch());
      }) {
    connect(&documents, &DocumentSession::tabsChanged, this, &DocumentRecovery::followTabs);
    connect(&documents, &DocumentSession::windowCloseApproved, this, &DocumentRecovery::dropAll);
    // This runs inside the change signal of the notice bar, so the next offer is requested for
    // later rather than set from here. If takeOffer has shown one by then, presentOffer finds the
    // bar taken and does nothing.
    connect(&prompts, &WorkspacePrompts::lastNoticeChanged, this, [this] {
        if (!m_prompts.lastNotice() && !m_offers.isEmpty()) {
            m_presentLater.request();
        }
    });
    // Tabs that were there before the connections were made have sent their signal already, so
    // they are picked up here.
    followTabs();
}

DocumentRecovery::~DocumentRecovery() {
    // The store is shared and may outlive this object, so its report is taken out. Buffers are
    // left alone here, which keeps them for the next start.
    if (m_store) {
        m_store->setSaveReport({});
    }
}

void DocumentRecovery::setStore(std::shared_ptr<RecoveryStore> store) {
    // The store being replaced must not report into this object any more, or its outcomes would
    // mix with those of the new one.
    if (m_store) {
        m_store->setSaveReport({});
    }
    m_store = std::move(store);
    if (!m_store) {
        return;
    }
    // Reports come from the store's writer: they are handled on this
    // object's thread, once it is still there.
    m_store->setSaveReport(
        [self = QPointer<DocumentRecovery>(this)](const std::optional<QString>& failure) {
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
                if (self) {
                    self->noteWriteOutcome(failure);
                }
                return;
            }
            // Queued to the application object rather than to this one, because this one may be
            // gone by now. The guarded pointer is only tested on the main thread.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, failure] {
                    if (self) {
                        self->noteWriteOutcome(failure);
                    }
                },
                Qt::QueuedConnection);
        });
}

std::optional<QString> DocumentRecovery::bufferID(const QUuid& tabID) const {
    const auto found = m_kept.find(tabID);
    return found == m_kept.end() ? std::nullopt : found->second.bufferID;
}

bool DocumentRecovery::isWritePending(const QUuid& tabID) const {
    const auto found = m_kept.find(tabID);
    return found != m_kept.end() && found->second.write->isPending();
}

void DocumentRecovery::noteWriteOutcome(const std::optional<QString>& failure) {
    // Acts on changes of the outcome only. For success, "disk full", "disk full", success, the
    // first failure shows a notice, the second does nothing, and the last success takes the notice
    // away if it still shows.
    if (failure == m_writeFailure) {
        return;
    }
    const bool wasFailing = m_writeFailure.has_value();
    m_writeFailure = failure;
    const auto& shown = m_prompts.lastNotice();
    // Another notice may have taken the bar since, so the ids are compared before anything is
    // cleared or replaced.
    const bool failureShows = m_failureNotice && shown && shown->id == *m_failureNotice;
    if (!failure) {
        if (failureShows) {
            m_prompts.setLastNotice(std::nullopt);
        }
        m_failureNotice.reset();
        return;
    }
    // Told once while writes keep failing; a new reason replaces the notice
    // that still shows.
    if (wasFailing && !failureShows) {
        // Once the notice has been dismissed or pushed aside, even a new reason stays quiet until
        // a write has succeeded in between.
        return;
    }
    WorkspaceNotice notice{
        .message = keepingFailedMessage(*failure), .actionTitle = std::nullopt, .action = {}};
    // Taken before the notice is moved from.
    m_failureNotice = notice.id;
    m_prompts.setLastNotice(std::move(notice));
}

QString DocumentRecovery::keepingFailedMessage(const QString& reason) {
    return QStringLiteral("Unsaved changes aren’t being kept in case of a crash: ") + reason;
}

void DocumentRecovery::followTabs() {
    // A closed tab's text was saved or not wanted.
    for (auto kept = m_kept.begin(); kept != m_kept.end();) {
        if (m_documents.tab(kept->first)) {
            ++kept;
        } else {
            // Both calls work on the entry, so they come before the erase. The tab's current
            // buffer is discarded, while earlier buffers whose text the file lacks become offers.
            removeBuffer(kept->second);
            settleEarlier(kept->second, true);
            kept = m_kept.erase(kept);
        }
    }
    for (const DocumentSession::TabPointer& tab : m_documents.tabs()) {
        if (!m_kept.contains(tab->id())) {
            follow(*tab);
        }
    }
}

void DocumentRecovery::follow(DocumentTab& tab) {
    // The handlers below capture the id and look the entry up each time, since a signal may arrive
    // when the entry is already gone.
    const QUuid id = tab.id();
    m_kept[id] = Kept{.tab = &tab,
                      .bufferID = std::nullopt,
                      .earlierIDs = {},
                      .write = std::make_unique<Debouncer>(m_scheduler, this, writeDelay),
                      .unwrittenSince = std::nullopt,
                      .restoreUndoSteps = std::nullopt};
    connect(&tab, &DocumentTab::edited, this, [this, id] {
        const auto kept = m_kept.find(id);
        // Fewer undo steps than right after the restore mean that Undo took it back. With 5 steps
        // after the restore, typing makes 6 and changes nothing, while an Undo to 4 moves the
        // buffer to the earlier ones. The mark is cleared so that further undos don't repeat this.
        if (kept != m_kept.end() && kept->second.tab && kept->second.restoreUndoSteps &&
            kept->second.tab->undoSteps() < *kept->second.restoreUndoSteps) {
            kept->second.restoreUndoSteps.reset();
            if (const std::optional<QString> restored =
                    std::exchange(kept->second.bufferID, std::nullopt)) {
                kept->second.earlierIDs.append(*restored);
            }
        }
        // Comes after the buffer id was set aside, so that the text after the Undo is written
        // under a new id and the restored text is not overwritten.
        scheduleWrite(id);
    });
    connect(&tab, &DocumentTab::urlChanged, this, [this, id] {
        // The buffer names the file it belongs to.
        if (bufferID(id)) {
            scheduleWrite(id);
        }
    });
    connect(&tab, &DocumentTab::isDirtyChanged, this, [this, id] {
        const auto kept = m_kept.find(id);
        if (kept == m_kept.end() || !kept->second.tab) {
            return;
        }
        if (kept->second.tab->isDirty()) {
            scheduleWrite(id);
        } else {
            // Cancelling also resets unwrittenSince, so the next edit after a save starts a full
            // wait of its own.
            cancelWrite(kept->second);
            removeBuffer(kept->second);
            settleEarlier(kept->second, false);
        }
    });
}

void DocumentRecovery::scheduleWrite(const QUuid& tabID) {
    const auto kept = m_kept.find(tabID);
    if (!m_store || kept == m_kept.end() || !kept->second.tab || !kept->second.tab->isDirty()) {
        return;
    }
    const auto run = [this, tabID] {
        // The entry is looked up when the delay ends, as the tab may have closed meanwhile.
        // Cancelling before the write restarts the count, so that later edits are timed from the
        // first of them.
        if (const auto found = m_kept.find(tabID); found != m_kept.end()) {
            cancelWrite(found->second);
            write(found->second);
        }
    };
    // Typing that never pauses is written all the same: the wait shortens
    // so that no edit waits longer than longestWait.
    const std::chrono::milliseconds now = m_clock();
    if (!kept->second.unwrittenSince) {
        kept->second.unwrittenSince = now;
    }
    // With the first edit at 0 ms, 3000 ms are left and the wait is the usual 2000. Another edit
    // at 1500 ms leaves 1500, so the write comes at 3000 ms at the latest. Time overrun makes the
    // value negative, which the clamp turns into 0.
    const std::chrono::milliseconds left = longestWait - (now - *kept->second.unwrittenSince);
    kept->second.write->setDelay(std::clamp(left, std::chrono::milliseconds(0), writeDelay));
    kept->second.write->restart(run);
}

void DocumentRecovery::cancelWrite(Kept& kept) {
    kept.write->cancel();
    kept.unwrittenSince.reset();
}

void DocumentRecovery::setClock(std::function<std::chrono::milliseconds()> clock) {
    m_clock = std::move(clock);
}

bool DocumentRecovery::write(Kept& kept, bool now) {
    // False means that nothing was written, which includes a clean tab. Without `now`, true only
    // says that the write was handed to the store; its outcome arrives through the save report.
    if (!m_store || !kept.tab || !kept.tab->isDirty()) {
        return false;
    }
    // The id is made at the first write and reused until something takes it away, so the later
    // writes of a tab go to the same buffer.
    if (!kept.bufferID) {
        kept.bufferID = m_store->newID();
        if (!kept.bufferID) {
            // No write reaches the store in this case, so the failure is reported from here.
            noteWriteOutcome(QStringLiteral("the recovery folder can’t be used."));
            return false;
        }
    }
    if (now) {
        return m_store->saveNow(*kept.bufferID, sourceOf(*kept.tab), kept.tab->document());
    }
    // The store reads the text on its own thread.
    m_store->save(*kept.bufferID, sourceOf(*kept.tab), kept.tab->document());
    return true;
}

void DocumentRecovery::removeBuffer(Kept& kept) {
    // The mark belongs to the restored text in this buffer. Left standing, it would make a later
    // Undo set aside a buffer that holds other text.
    kept.restoreUndoSteps.reset();
    // The id is cleared even without a store, and the next write asks for a new one.
    const std::optional<QString> id = std::exchange(kept.bufferID, std::nullopt);
    if (m_store && id) {
        m_store->discard(*id);
    }
}

void DocumentRecovery::settleEarlier(Kept& kept, bool offer) {
    if (!m_store || kept.earlierIDs.isEmpty()) {
        return;
    }
    // Their last writes are on disk before they are read.
    m_store->flush();
    const QList<RecoveredBuffer> stored = m_store->list();
    QStringList left;
    // The list is emptied first and refilled from `left`, so ids that were discarded, offered or
    // never written drop out.
    for (const QString& id : std::exchange(kept.earlierIDs, {})) {
        const auto buffer = std::ranges::find(stored, id, &RecoveredBuffer::id);
        if (buffer == stored.end()) {
            continue; // never written
        }
        const std::optional<std::string> text = m_store->load(id);
        // Text that can't be loaded counts as not held by the file, so its buffer is offered or
        // left, not discarded.
        if (text && fileHolds(buffer->path, *text)) {
            m_store->discard(id);
        } else if (offer) {
            m_offers.append(*buffer);
        } else {
            left.append(id);
        }
    }
    kept.earlierIDs = left;
    // Requested for later, because this can run in the middle of a change of the tabs.
    if (offer) {
        m_presentLater.request();
    }
}

void DocumentRecovery::dropAll() {
    // Text a restore replaced was never the question's: it stays for the
    // next start.
    for (auto& [id, kept] : m_kept) {
        // Cancelled first: a tab may still be dirty here, and a pending write would bring its text
        // back under a new id.
        cancelWrite(kept);
        removeBuffer(kept);
    }
}

void DocumentRecovery::keepAll() {
    if (!m_store) {
        return;
    }
    for (auto& [id, kept] : m_kept) {
        if (kept.tab) {
            // What was typed in this turn counts.
            kept.tab->flushPendingEdits();
        }
        // Flushing the editor can itself schedule a write, so the cancel comes after it and the
        // write is made right here.
        cancelWrite(kept);
        write(kept);
    }
    // The writes above are only queued; this one wait covers them all.
    m_store->flush();
}

void DocumentRecovery::offerRecovered() {
    if (!m_store) {
        return;
    }
    for (const RecoveredBuffer& buffer : m_store->list()) {
        // Buffers written or set aside in this run belong to a tab that still has them, so they
        // are no leftovers.
        const bool ownBuffer = std::ranges::any_of(m_kept, [&](const auto& entry) {
            return entry.second.bufferID == buffer.id ||
                   entry.second.earlierIDs.contains(buffer.id);
        });
        // Another copy of the program that still runs writes it: its text
        // is not lost, and not ours to offer or remove.
        if (ownBuffer || m_store->isHeldByAnotherCopy(buffer.id)) {
            continue;
        }
        // Only text that reached its file goes unasked, whatever the
        // file's age (a checkout or a sync may have touched it since).
        const std::optional<std::string> text = m_store->load(buffer.id);
        // A buffer that can't be read is offered as well. It is not discarded unseen, and a
        // restore then says that the text could not be read.
        if (text && fileHolds(buffer.path, *text)) {
            m_store->discard(buffer.id);
        } else {
            m_offers.append(buffer);
        }
    }
    presentOffer();
}

void DocumentRecovery::followMove(const QString& from, const QString& to) {
    // The stored buffers follow too, or the next start would offer the old
    // place (this run's tabs write their own anew, but not at once).
    if (m_store) {
        for (const auto& [tabID, kept] : m_kept) {
            // Tabs are matched by the path they have now, so this must run before they take the
            // new one; otherwise their buffers are passed over.
            if (!kept.tab || !movedPath(kept.tab->filePath(), from, to)) {
                continue;
            }
            if (kept.bufferID) {
                m_store->move(*kept.bufferID, from, to);
            }
            for (const QString& id : kept.earlierIDs) {
                m_store->move(id, from, to);
            }
        }
    }
    bool shownMoved = false;
    for (qsizetype at = 0; at < m_offers.size(); ++at) {
        RecoveredBuffer& offer = m_offers[at];
        const std::optional<QString> moved = movedPath(offer.path, from, to);
        if (!moved) {
            continue;
        }
        offer.path = *moved;
        if (m_store) {
            m_store->move(offer.id, from, to);
        }
        // Only the first offer can be the one on show, so moving a later one leaves the notice as
        // it is.
        shownMoved = shownMoved || at == 0;
    }
    // The notice on show names the file: it names the new one instead.
    if (shownMoved && m_offerNotice && m_prompts.lastNotice() &&
        m_prompts.lastNotice()->id == *m_offerNotice) {
        // presentOffer does nothing while a notice is there, so the old one is cleared before the
        // offer is shown again with its new name.
        m_offerNotice.reset();
        m_prompts.setLastNotice(std::nullopt);
        presentOffer();
    }
}

bool DocumentRecovery::fileChangedSinceRead(const RecoveredBuffer& offer) {
    const std::optional<FileVersion> now = FileVersion::of(offer.path);
    // A file whose version can't be had, such as a deleted one, does not count as changed.
    if (!now) {
        return false;
    }
    if (offer.readFrom) {
        // Any difference counts, not only a newer time, so a file put back to an older state is
        // noticed too.
        return *now != *offer.readFrom;
    }
    // A buffer that names no version: the file is newer than the buffer.
    return QFileInfo(offer.path).lastModified().toMSecsSinceEpoch() > offer.savedAt;
}

QString DocumentRecovery::offerMessage(const RecoveredBuffer& offer) {
    const QString kept = QDateTime::fromMSecsSinceEpoch(offer.savedAt)
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The C locale keeps the decimal point whatever the system's language, and the traditional
    // format counts in steps of 1024: 1536 bytes read "1.5 kB".
    const QString size =
        QLocale::c().formattedDataSize(offer.bytes, 1, QLocale::DataSizeTraditionalFormat);
    QString message = QStringLiteral("Recovered unsaved changes to “") + fileName(offer.path) +
                      QStringLiteral("”, kept ") + kept + QStringLiteral(" (") + size +
                      QStringLiteral(")");
    if (fileChangedSinceRead(offer)) {
        message += QStringLiteral("; the file changed on disk since");
    }
    return message + u'.';
}

void DocumentRecovery::presentOffer() {
    // An offer never replaces another notice. It waits in the list until lastNoticeChanged reports
    // a free bar.
    if (m_offers.isEmpty() || m_prompts.lastNotice()) {
        return;
    }
    // The notice bar holds the answers and may outlive this object, so they go through a guarded
    // pointer.
    const QPointer<DocumentRecovery> self(this);
    // Each answer takes the notice, and with it the answer itself, away:
    // the id is copied out first.
    const auto answer =
        [self, id = m_offers.first().id](void (DocumentRecovery::*reply)(const QString&)) {
            return [self, id, reply] {
                if (self) {
                    const QString offer = id;
                    (self->*reply)(offer);
                }
            };
        };
    WorkspaceNotice notice{.message = offerMessage(m_offers.first()),
                           .actionTitle = QStringLiteral("Restore"),
                           .action = answer(&DocumentRecovery::restore),
                           .dismissTitle = QStringLiteral("Discard"),
                           .onDismiss = answer(&DocumentRecovery::discard)};
    // Remembered so that takeOffer and followMove can tell this notice from others; it must be
    // read before the move.
    m_offerNotice = notice.id;
    m_prompts.setLastNotice(std::move(notice));
}

void DocumentRecovery::takeOffer(const QString& id) {
    // Removed before the bar is cleared, because whatever is then first in the list is shown next.
    m_offers.removeIf([&](const RecoveredBuffer& offer) { return offer.id == id; });
    if (m_offerNotice && m_prompts.lastNotice() && m_prompts.lastNotice()->id == *m_offerNotice) {
        m_prompts.setLastNotice(std::nullopt);
    }
    m_offerNotice.reset();
    // Shows the next offer at once when the bar is free. If another notice holds it, the offer
    // waits for that one to go.
    presentOffer();
}

QString DocumentRecovery::restoreTarget(const QString& path) const {
    // Both conditions count: once the tab that took the first offer is closed, another offer may
    // go to the path itself again.
    if (!m_restoredPaths.contains(path) || !m_documents.tabOf(path)) {
        return path;
    }
    const QFileInfo note(path);
    const QString suffix = note.suffix().isEmpty() ? QString() : u'.' + note.suffix();
    // For "plan.md" the names tried are "plan (recovered).md", "plan (recovered 2).md" and so on.
    // Only the last suffix is split off, so "a.tar.gz" gives "a.tar (recovered).gz".
    for (int n = 1;; ++n) {
        const QString name =
            note.completeBaseName() +
            (n == 1 ? QStringLiteral(" (recovered)") : QStringLiteral(" (recovered %1)").arg(n)) +
            suffix;
        const QString beside = note.dir().filePath(name);
        // Open tabs are checked as well as the disk, since a tab restored under such a name may
        // not have been saved yet.
        if (!QFileInfo::exists(beside) && !m_documents.tabOf(beside)) {
            return beside;
        }
    }
}

void DocumentRecovery::restore(const QString& id) {
    const auto offer = std::ranges::find(m_offers, id, &RecoveredBuffer::id);
    if (offer == m_offers.end() || !m_store) {
        return;
    }
    const bool fileChanged = fileChangedSinceRead(*offer);
    const QString path = restoreTarget(offer->path);
    const bool beside = path != offer->path;
    const std::optional<std::string> text = m_store->load(id);
    if (!text) {
        // The buffer stays for the next start.
        m_prompts.showAlert(QStringLiteral("Couldn’t restore ") + fileName(path),
                            QStringLiteral("The recovered text could not be read."));
        takeOffer(id);
        return;
    }
    // Text typed into the file's tab since the start is written now, before
    // the restore replaces it, and kept beside the recovered text; Undo
    // brings it back into the tab.
    if (const DocumentSession::TabPointer open = m_documents.tabOf(path)) {
        if (const auto kept = m_kept.find(open->id()); kept != m_kept.end()) {
            open->flushPendingEdits();
            // Comes after the flush, which may have scheduled a write of its own.
            cancelWrite(kept->second);
            write(kept->second, true);
            // The edit made by the restore below would otherwise be measured against the undo
            // count of an earlier restore.
            kept->second.restoreUndoSteps.reset();
            if (const std::optional<QString> earlier =
                    std::exchange(kept->second.bufferID, std::nullopt)) {
                // With its id set aside, the tab gets a new one for the recovered text, so the
                // text typed before is not overwritten.
                kept->second.earlierIDs.append(*earlier);
            }
        }
    }
    // When no tab comes back, the offer leaves the bar but its buffer is not discarded.
    const DocumentSession::TabPointer tab = m_documents.restoreText(path, *text, offer->form);
    if (tab) {
        m_restoredPaths.insert(tab->filePath());
        // Looked up only now, since the restore may have opened the tab and followTabs added its
        // entry meanwhile.
        const auto kept = m_kept.find(tab->id());
        if (!tab->isDirty()) {
            // The file holds the text.
            m_store->discard(id);
        } else if (kept != m_kept.end()) {
            // The recovered text is kept on under an id of this copy's,
            // which other running copies leave alone; the gone copy's
            // buffer goes once that is written.
            cancelWrite(kept->second);
            if (write(kept->second, true)) {
                m_store->discard(id);
            }
            // Counted after the restore, so that its own edit is included and taking it back falls
            // below the mark.
            kept->second.restoreUndoSteps = tab->undoSteps();
        }
        // Text opened beside the note goes to a path of its own, so a change of the note's file is
        // no conflict for it.
        if (fileChanged && !beside) {
            m_documents.noteDiskConflict(tab);
        }
    }
    takeOffer(id);
}

void DocumentRecovery::discard(const QString& id) {
    // An id that is no longer on offer is ignored, so a second answer to the same notice can't
    // remove a buffer that a tab still relies on.
    if (!m_store || std::ranges::none_of(m_offers, [&](const auto& o) { return o.id == id; })) {
        return;
    }
    m_store->discard(id);
    takeOffer(id);
}

} // namespace quillet::app
