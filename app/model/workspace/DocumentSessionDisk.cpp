// Open documents and the disk: the check for files changed or gone outside
// the program, its notices, and comparing a tab with its file.
#include "client/protocols.h"
#include "support/CoreCalls.h"
#include "support/FilePaths.h"
#include "workspace/DocumentSession.h"
#include "workspace/WorkspacePrompts.h"

#include <QFileInfo>
#include <QPointer>

namespace quillet::app {

// The link wording belongs to the changed state alone: a deleted file goes straight to the last
// line. Any state but gone ends in the “changed” text, so callers pass a real difference, never a
// match.
QString DocumentSession::diskChangeMessage(const QString& path, DiskState state) {
    if (state == DiskState::changed) {
        if (const std::optional<QString> target = linkTarget(path)) {
            return QStringLiteral("“") + fileName(path) + QStringLiteral("” is now a link to ") +
                   *target + QStringLiteral(".");
        }
    }
    return QStringLiteral("“") + fileName(path) +
           (state == DiskState::gone ? QStringLiteral("” was deleted on disk.")
                                     : QStringLiteral("” changed on disk since you opened it."));
}

// Keeps one chain of timed checks: nothing is scheduled while a check is pending or its worker
// still reads. Each check leads back here through readFiles; with no tabs the chain ends until the
// next call.
void DocumentSession::scheduleDiskCheck() {
    if (m_tabs.isEmpty() || m_diskCheckRunning || m_scheduler.isPending(m_diskCheck)) {
        return;
    }
    m_diskCheck = m_scheduler.schedule(this, diskCheckInterval, [this] {
        // Cleared first, because checkDisk comes back to scheduleDiskCheck within this call when
        // there is no file to read, and that asks about this id.
        m_diskCheck = 0;
        checkDisk();
    });
}

// The folder must come without a trailing slash: isWatched appends one, so “/notes/” would be
// compared as “/notes//”.
void DocumentSession::setWatchedFolder(std::optional<QString> folder) {
    m_watchedFolder = std::move(folder);
}

// With “/notes” watched, “/notes/sub/a.md” counts, “/notes/.git/a.md” does not, and the slash in
// the prefix keeps “/notes-old/a.md” out. A hidden name in the folder's own path does not matter.
bool DocumentSession::isWatched(const QString& path) const {
    if (!m_watchedFolder || !path.startsWith(*m_watchedFolder + QLatin1Char('/'))) {
        return false;
    }
    // The watcher passes over hidden names below its folder.
    const QStringView inside = QStringView(path).mid(m_watchedFolder->size() + 1);
    return std::ranges::none_of(inside.split(QLatin1Char('/')),
                                [](QStringView name) { return name.startsWith(QLatin1Char('.')); });
}

void DocumentSession::checkDisk() {
    QList<TabPointer> polled;
    for (const TabPointer& tab : m_tabs) {
        if (!isWatched(tab->filePath())) {
            polled.append(tab);
        }
    }
    // Called even when the watcher covers every tab: the empty list still schedules the next
    // check, which finds tabs that have left the watched folder by then.
    readFiles(polled, true);
}

void DocumentSession::checkFiles(const QStringList& paths) {
    QList<TabPointer> named;
    for (const TabPointer& tab : m_tabs) {
        if (paths.contains(tab->filePath())) {
            named.append(tab);
        }
    }
    readFiles(named, false);
}

// Copies what the worker needs out of the tabs, so that the worker touches the shared readings and
// no tab. The results go back to the tabs in the last function.
void DocumentSession::readFiles(const QList<TabPointer>& tabs, bool poll) {
    std::vector<DiskReading> readings;
    for (const TabPointer& tab : tabs) {
        // A tab without a file gets one from its first save; one whose own
        // save replaces its file right now is read after it.
        if (tab->fileStamp() && !isSaving(tab->id())) {
            // The version known now travels with the reading: compareWithReadings drops the
            // reading when the tab's version has moved on meanwhile.
            readings.push_back({.tabID = tab->id(),
                                .path = tab->filePath(),
                                .known = tab->fileStamp(),
                                .disk = std::nullopt,
                                .exists = true});
        }
    }
    if (readings.empty()) {
        if (poll) {
            scheduleDiskCheck();
        }
        return;
    }
    // A read asked for by the watcher may overlap a timed one. Assigning `poll` alone would clear
    // the flag then and let a second timed check start.
    m_diskCheckRunning = m_diskCheckRunning || poll;
    auto shared = std::make_shared<std::vector<DiskReading>>(std::move(readings));
    m_background.run(
        this,
        [shared](const BackgroundWork::StopFlag& stop) {
            for (DiskReading& reading : *shared) {
                if (stop->load()) {
                    return;
                }
                reading.disk = FileStamp::of(reading.path);
                // A path that exists but yields no version must not pass for deleted, so existence
                // is looked up separately.
                reading.exists = reading.disk || QFileInfo::exists(reading.path);
            }
        },
        [this, shared, poll] {
            compareWithReadings(*shared);
            if (poll) {
                // Cleared before scheduling, which refuses while the flag is set.
                m_diskCheckRunning = false;
                scheduleDiskCheck();
            }
        });
}

void DocumentSession::compareWithReadings(const std::vector<DiskReading>& readings) {
    for (const DiskReading& reading : readings) {
        const TabPointer tab = this->tab(reading.tabID);
        // Saved or closed since it was read: the reading says nothing of it.
        if (!tab || isSaving(tab->id()) || tab->fileStamp() != reading.known) {
            continue;
        }
        const std::optional<FileStamp>& disk = reading.disk;
        // `known` holds a value here, since readFiles takes no tab without a version. No version
        // on disk means changed while the path exists, and gone once it does not.
        const DiskState state =
            disk ? (*disk == *reading.known ? DiskState::matches : DiskState::changed)
                 : (reading.exists ? DiskState::changed : DiskState::gone);
        tab->setDiskState(state);
        if (state == DiskState::matches) {
            // Forgets what the user was told: if the file goes from A to B, back to A and to B
            // again, the second B gets its own notice.
            m_toldDiskChanges.remove(tab->id());
            forgetOutsideChange(tab->id());
            continue;
        }
        // A clean tab shows it in its state. An unsaved one is told once per
        // version of the file, also when it was edited after the change.
        const auto earlier = m_toldDiskChanges.constFind(tab->id());
        // A deletion is stored as an entry without a version, so a deletion already told compares
        // equal and stays quiet.
        const bool toldAlready = earlier != m_toldDiskChanges.cend() && *earlier == disk;
        if (tab->isDirty()) {
            m_toldDiskChanges.insert(tab->id(), disk);
            if (!toldAlready) {
                noteOutsideChange(tab, state);
            }
        } else if (!toldAlready) {
            // A clean tab drops a record of another version, so that a later edit is told of the
            // present one. A record of this same version stays: undoing to clean and typing again
            // brings no second notice.
            m_toldDiskChanges.remove(tab->id());
        }
    }
}

// The tab's new notice replaces its earlier one and joins the end of the queue. It shows at once
// if the earlier one was on show, the tab is active or no notice shows; otherwise it waits.
void DocumentSession::noteOutsideChange(const TabPointer& tab, DiskState state) {
    std::optional<QString> compareTitle;
    std::function<void()> compare;
    if (state == DiskState::changed) {
        compareTitle = QStringLiteral("Compare with Disk");
        compare = [self = QPointer<DocumentSession>(this), id = tab->id()] {
            // Taken out first: forgetting the notice destroys this function.
            const QPointer<DocumentSession> session = self;
            const QUuid tabID = id;
            if (session && session->tab(tabID)) {
                // The order matters: forgetting may bring up another tab's notice, and
                // compareWithDisk works on the active tab, so this tab is selected before it.
                session->forgetOutsideChange(tabID);
                session->selectTab(tabID);
                session->compareWithDisk();
            }
        };
    }
    const QPointer<DocumentSession> self(this);
    WorkspaceNotice notice{.message = diskChangeMessage(tab->filePath(), state),
                           .actionTitle = std::move(compareTitle),
                           .action = std::move(compare),
                           .onDismiss = [self, id = tab->id()] {
                               if (self) {
                                   self->forgetOutsideChange(id);
                               }
                           }};
    const auto earlier = std::ranges::find(m_outsideChanges, tab->id(), &OutsideChange::first);
    // Worked out before the erase below, which invalidates `earlier`.
    const bool earlierShows = earlier != m_outsideChanges.end() && m_prompts.lastNotice() &&
                              m_prompts.lastNotice()->id == earlier->second.id;
    if (earlier != m_outsideChanges.end()) {
        m_outsideChanges.erase(earlier);
    }
    // The queue keeps a copy with the same id as the notice on show; forgetOutsideChange
    // recognises it by that id.
    m_outsideChanges.append({tab->id(), notice});
    if (earlierShows || tab == activeTab() || !m_prompts.lastNotice()) {
        m_prompts.setLastNotice(std::move(notice));
    }
}

void DocumentSession::forgetOutsideChange(const QUuid& tabID) {
    const auto found = std::ranges::find(m_outsideChanges, tabID, &OutsideChange::first);
    if (found == m_outsideChanges.end()) {
        return;
    }
    // Copied because the erase destroys the entry. The window's notice is withdrawn only if it is
    // this one, so an unrelated notice stays.
    const QUuid noticeID = found->second.id;
    m_outsideChanges.erase(found);
    if (m_prompts.lastNotice() && m_prompts.lastNotice()->id == noticeID) {
        m_prompts.setLastNotice(std::nullopt);
    }
    showWaitingOutsideChange();
}

void DocumentSession::showWaitingOutsideChange() {
    if (m_outsideChanges.isEmpty()) {
        return;
    }
    const auto& shown = m_prompts.lastNotice();
    const auto active =
        activeTab() ? std::ranges::find(m_outsideChanges, activeTab()->id(), &OutsideChange::first)
                    : m_outsideChanges.end();
    // If A and B both have notices and B is active, A's gives way to B's. B's own notice, already
    // on show, is not set again.
    if (active != m_outsideChanges.end()) {
        // In place of another tab's notice, not of an unrelated one.
        if (!shown || std::ranges::any_of(m_outsideChanges, [&](const OutsideChange& change) {
                return change.second.id == shown->id && change.first != active->first;
            })) {
            m_prompts.setLastNotice(active->second);
        }
    } else if (!shown) {
        m_prompts.setLastNotice(m_outsideChanges.first().second);
    }
}

DocumentSession::TabPointer DocumentSession::takeDiskChange() {
    // A copy, as the question is cleared before its tab is looked up. It is cleared even if the
    // tab is gone, so it cannot be answered twice.
    const auto question = m_prompts.pendingDiskChange();
    if (!question) {
        return {};
    }
    m_prompts.setPendingDiskChange(std::nullopt);
    const TabPointer target = tab(question->tabID);
    if (target) {
        selectTab(target->id());
    }
    return target;
}

void DocumentSession::compareDiskChange() {
    if (const TabPointer target = takeDiskChange()) {
        forgetOutsideChange(target->id());
        compareWithDisk();
    }
}

void DocumentSession::saveOverDiskChange() {
    if (const TabPointer target = takeDiskChange()) {
        // A save by hand would meet the same changed file and ask again; the overwriting kind goes
        // past that question.
        save(target, SaveKind::overwriting, {});
    }
}

void DocumentSession::noteDiskConflict(const TabPointer& tab) {
    if (tab != activeTab()) {
        return;
    }
    // Comparing a large note with its file takes seconds: the window keeps
    // answering meanwhile.
    auto differs = std::make_shared<bool>(false);
    // The worker holds the document itself, so closing the tab does not end it mid-comparison. A
    // comparison without a result leaves `differs` false, and no notice appears.
    m_background.run(
        this,
        [document = tab->document(), differs](const BackgroundWork::StopFlag&) {
            const auto hunks = quietly([&] { return document->diffWithDisk(); });
            *differs = hunks && !hunks->empty();
        },
        [this, tab, known = tab->fileStamp(), differs] {
            // Saved or switched away from since: nothing to tell now.
            if (*differs && tab == activeTab() && tab->fileStamp() == known) {
                showDiskConflict(tab);
            }
        });
}

void DocumentSession::showDiskConflict(const TabPointer& tab) {
    // The notice about this same conflict stays; any other gives way to it.
    if (m_prompts.lastNotice() && m_diskConflictNotice &&
        *m_diskConflictNotice == std::pair{m_prompts.lastNotice()->id, tab->id()}) {
        // Both ids must match: the remembered pair outlives a dismissed notice, and the same
        // conflict in another tab needs a notice of its own.
        return;
    }
    WorkspaceNotice notice{.message = diskConflictMessage,
                           .actionTitle = QStringLiteral("Compare with disk"),
                           .action = [session = QPointer<DocumentSession>(this)] {
                               if (session) {
                                   session->compareWithDisk();
                               }
                           }};
    // Taken before the notice is moved away on the next line.
    m_diskConflictNotice = std::pair{notice.id, tab->id()};
    m_prompts.setLastNotice(std::move(notice));
}

void DocumentSession::compareWithDisk() {
    const TabPointer tab = activeTab();
    if (!tab) {
        return;
    }
    auto session =
        QSharedPointer<DiffSession>::create(tab, DiffSession::Target{DiffSession::Target::Disk{}});
    session->compute();
    // The error comes first: a failed comparison may have no hunks either and would otherwise be
    // reported as a match.
    if (session->error()) {
        m_prompts.showAlert(QStringLiteral("Couldn’t compare with disk"), *session->error());
    } else if (!session->hunks().empty()) {
        m_prompts.setDiffSession(std::move(session));
    } else {
        m_prompts.showNotice(QStringLiteral("Buffer matches disk."));
    }
}

} // namespace quillet::app
