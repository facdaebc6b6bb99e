// Saving, changes on disk, comparing with disk and autosave.
#include "IndexedWorkspaceHarness.h"
#include "LogCapture.h"
#include "PromptTexts.h"
#include "WorkspaceHarness.h"
#include "workspace/StatusBarText.h"

#include <QSignalSpy>
#include <QTest>
#include <functional>

using namespace std::chrono_literals;
using quillet::api::FfiDiffHunk;
using quillet::api::FfiError;
using quillet::app::alertTitle;
using quillet::app::canonicalPath;
using quillet::app::DiskState;
using quillet::app::DocumentSession;
using quillet::app::IndexedWorkspaceHarness;
using quillet::app::LogCapture;
using quillet::app::noticeText;
using quillet::app::saveStateText;
using quillet::app::StatusBarValues;
using quillet::app::ViewMode;
using quillet::app::Workspace;
using quillet::app::WorkspaceHarness;
using quillet::app::WorkspaceNotice;
using quillet::app::WorkspacePrompts;

namespace {

const FfiError readOnlyFailure{FfiError::ReadOnly{}};

FfiDiffHunk hunk() {
    return FfiDiffHunk{
        .id = 1, .oldStart = 0, .oldCount = 1, .newStart = 0, .newCount = 1, .lines = {}};
}

// A stand-in for a tab's editor and the edits it holds.
struct FlushingEdits final : quillet::app::PendingEdits {
    std::function<void()> onFlush;
    void flush() override { onFlush(); }
    void flushBeforeSave() override { onFlush(); }
    void applyAsOneEdit(const std::vector<quillet::api::FfiReplacement>&) override {}
};

// The tab's saves are refused once another program wrote its file: the file
// is no longer the version the tab knows.
void failAfterAnOutsideWrite(WorkspaceHarness& h, const Workspace::TabPointer& tab) {
    const auto fail = [&h, name = QFileInfo(tab->filePath()).fileName()] {
        h.file(name, "written elsewhere\n");
        throw readOnlyFailure;
    };
    h.document(tab)->onSave = fail;
    h.document(tab)->onSaveAnyway = fail;
}

// The timed disk checks, each with its files read on the worker.
void passDiskChecks(WorkspaceHarness& h, int count) {
    for (int i = 0; i < count; ++i) {
        h.scheduler.advance(DocumentSession::diskCheckInterval);
        h.background.runAll();
    }
}

// Opens a note long enough to be written on a worker.
Workspace::TabPointer openLong(WorkspaceHarness& h, const QString& name) {
    h.provider->prepareDocument = [](const QString&, quillet::app::FakeDocument& document) {
        document.keepText(std::string(DocumentSession::backgroundSaveUnits + 1, 'a'));
    };
    return h.open(name);
}

// A stand-in for a tab's editor: a key typed into it waits there until the
// next flush sends it to the core.
struct HeldKey final : quillet::app::PendingEdits {
    const WorkspaceHarness& h;
    Workspace::TabPointer tab;
    bool held = false;

    HeldKey(const WorkspaceHarness& harness, Workspace::TabPointer of)
        : h(harness), tab(std::move(of)) {
        tab->setPendingEdits(this);
    }
    ~HeldKey() { tab->setPendingEdits(nullptr); }
    void flush() override {
        if (std::exchange(held, false)) {
            h.edit(tab);
        }
    }
    void flushBeforeSave() override { flush(); }
    void applyAsOneEdit(const std::vector<quillet::api::FfiReplacement>&) override {}
};

} // namespace

class WorkspaceSavingTest : public QObject {
    Q_OBJECT
private slots:
    void savingReadsTheTabAgainAndCancelsAutosave() {
        FlushingEdits editor; // outlives the tab
        WorkspaceHarness h;
        h.preferences.setAutosaveEnabled(true);
        const auto tab = h.open(QStringLiteral("a.md"));
        QStringList order;
        editor.onFlush = [&] { order.append(QStringLiteral("flush")); };
        tab->setPendingEdits(&editor);
        h.document(tab)->onSave = [&, document = h.document(tab).get()] {
            order.append(QStringLiteral("save"));
            document->dirty = false;
        };
        h.edit(tab);
        QVERIFY(tab->isDirty());
        QVERIFY(h.workspace.documents().isAutosavePending());

        QVERIFY(h.workspace.documents().save(tab));
        QCOMPARE(order, QStringList({"flush", "save"}));
        QVERIFY(!tab->isDirty());
        QVERIFY(!h.workspace.documents().isAutosavePending());
        QVERIFY(!h.workspace.prompts().errorAlert());
    }

    void aFailedSaveKeepsTheTabAndShowsWhy() {
        WorkspaceHarness h;
        const auto tab = h.open(QStringLiteral("a.md"));
        const auto document = h.document(tab);
        h.edit(tab);
        document->saveFailure = readOnlyFailure;
        document->diffWithDiskScript.then({hunk()});
        LogCapture log;

        QVERIFY(!h.workspace.documents().save(tab));
        QVERIFY(tab->isDirty());
        QCOMPARE(alertTitle(h.workspace), QString("Couldn’t save a.md"));
        QVERIFY(!h.workspace.prompts().errorAlert()->message.isEmpty());
        QCOMPARE(log.lines().size(), 1);
        QVERIFY(log.lines().front().message.startsWith(QStringLiteral("save failed: ")));
        // The refusal left the file as the tab knows it: the buffer differs
        // from it by the unsaved edits alone, which is no conflict.
        QVERIFY(!h.workspace.prompts().lastNotice());

        // A file another program wrote meanwhile is one.
        failAfterAnOutsideWrite(h, tab);
        QVERIFY(!h.workspace.documents().save(tab));
        // The file is compared in the background: the notice follows.
        QVERIFY(!h.workspace.prompts().lastNotice());
        h.background.runAll();
        QCOMPARE(noticeText(h.workspace), DocumentSession::diskConflictMessage);
        QCOMPARE(h.workspace.prompts().lastNotice()->actionTitle,
                 std::optional<QString>("Compare with disk"));
    }

    void theDiskNotice_data() {
        QTest::addColumn<bool>("background");
        QTest::addColumn<bool>("differs");
        QTest::addColumn<QString>("shownBefore");
        QTest::addColumn<QString>("shownAfter");
        const QString conflict = DocumentSession::diskConflictMessage;
        QTest::newRow("a background tab") << true << true << ""
                                          << "";
        QTest::newRow("no difference") << false << false << ""
                                       << "";
        QTest::newRow("another notice naming the disk")
            << false << true << "Buffer matches disk." << conflict;
        QTest::newRow("another notice") << false << true << "Saved elsewhere." << conflict;
    }
    void theDiskNotice() {
        QFETCH(bool, background);
        QFETCH(bool, differs);
        QFETCH(QString, shownBefore);
        WorkspaceHarness h;
        const auto tab = h.open(QStringLiteral("a.md"));
        if (background) {
            h.open(QStringLiteral("b.md"));
        }
        if (!shownBefore.isEmpty()) {
            WorkspaceNotice notice;
            notice.message = shownBefore;
            h.workspace.prompts().setLastNotice(notice);
        }
        const auto document = h.document(tab);
        failAfterAnOutsideWrite(h, tab);
        document->diffWithDiskScript.fallback =
            differs ? std::vector<FfiDiffHunk>{hunk()} : std::vector<FfiDiffHunk>{};

        h.workspace.documents().save(tab);
        h.background.runAll();
        QVERIFY(h.workspace.prompts().errorAlert());
        QTEST(noticeText(h.workspace), "shownAfter");
    }

    // The comparison ends after the user moved on: nothing is told then.
    void aConflictFoundOnceTheTabIsLeftShowsNoNotice() {
        WorkspaceHarness h;
        const auto tab = h.open(QStringLiteral("a.md"));
        failAfterAnOutsideWrite(h, tab);
        h.document(tab)->diffWithDiskScript.fallback = {hunk()};
        QVERIFY(!h.workspace.documents().save(tab));
        h.open(QStringLiteral("b.md"));
        h.background.runAll();
        QVERIFY(!h.workspace.prompts().lastNotice());
    }

    void theSameConflictKeepsItsNotice() {
        WorkspaceHarness h;
        const auto tab = h.open(QStringLiteral("a.md"));
        h.edit(tab);
        failAfterAnOutsideWrite(h, tab);
        h.document(tab)->diffWithDiskScript.fallback = {hunk()};
        h.workspace.documents().save(tab);
        h.background.runAll();
        const QUuid shown = h.workspace.prompts().lastNotice()->id;
        QSignalSpy notices(&h.workspace.prompts(), &WorkspacePrompts::lastNoticeChanged);

        // Saved over the other program's file, and refused again.
        QVERIFY(!h.workspace.documents().save(tab));
        QVERIFY(h.workspace.prompts().pendingDiskChange());
        h.workspace.documents().saveOverDiskChange();
        h.background.runAll();
        QCOMPARE(h.document(tab)->saveCalls.size(), std::size_t{1});
        QCOMPARE(h.document(tab)->saveAnywayCalls.size(), std::size_t{1});
        QCOMPARE(notices.count(), 0);
        QCOMPARE(h.workspace.prompts().lastNotice()->id, shown);

        // Another tab's conflict is another notice.
        const auto other = h.open(QStringLiteral("b.md"));
        failAfterAnOutsideWrite(h, other);
        h.document(other)->diffWithDiskScript.fallback = {hunk()};
        h.workspace.documents().save(other);
        h.background.runAll();
        QVERIFY(h.workspace.prompts().lastNotice()->id != shown);
    }

    void aSaveNeverOverwritesAnotherProgramsChange() {
        WorkspaceHarness h;
        Workspace& w = h.workspace;
        h.preferences.setAutosaveEnabled(true);
        const auto a = h.open(QStringLiteral("a.md"));
        const auto b = h.open(QStringLiteral("b.md"));
        h.document(b)->diffWithTextScript.fallback = {hunk()};
        const QString message = QStringLiteral("“b.md” changed on disk since you opened it.");
        h.edit(b);
        h.file(QStringLiteral("b.md"), "Outside edit two.\n");

        QVERIFY(!w.documents().save(b));
        QVERIFY(h.document(b)->saveCalls.empty());
        QCOMPARE(w.prompts().pendingDiskChange()->message, message);
        QCOMPARE(w.prompts().pendingDiskChange()->tabID, b->id());
        w.prompts().cancelPendingDiskChange(w.prompts().pendingDiskChange()->id);
        QVERIFY(!w.prompts().pendingDiskChange() && b->isDirty());

        // Compare with Disk: the sheet for that tab, which becomes active.
        w.documents().selectTab(a->id());
        w.documents().saveAll();
        w.documents().compareDiskChange();
        QVERIFY(!w.prompts().pendingDiskChange());
        QCOMPARE(w.documents().activeTab(), b);
        QCOMPARE(w.prompts().diffSession()->tab(), b);
        QVERIFY(h.document(b)->saveCalls.empty());

        // Save Anyway writes, and the file as written is the new reference.
        w.documents().save(b);
        w.documents().saveOverDiskChange();
        QCOMPARE(h.document(b)->saveAnywayCalls.size(), std::size_t{1});
        h.edit(b);
        QVERIFY(w.documents().save(b));
        QCOMPARE(h.document(b)->saveCalls.size(), std::size_t{1});

        // The autosave never asks and never overwrites: it tells.
        h.edit(b);
        h.file(QStringLiteral("b.md"), "Outside edit three, longer.\n");
        h.scheduler.advance(10s);
        QCOMPARE(h.document(b)->saveCalls.size(), std::size_t{1});
        QVERIFY(!w.prompts().pendingDiskChange());
        QCOMPARE(noticeText(w), message);
        QVERIFY(b->isDirty());
    }

    void aTabLearnsWhenAnotherProgramChangesItsFile() {
        const QList<std::pair<const char*, std::function<void(WorkspaceHarness&, const QString&)>>>
            changes{
                {"appended",
                 [](WorkspaceHarness&, const QString& path) {
                     QFile file(path);
                     QVERIFY(file.open(QIODevice::Append));
                     file.write("Appended.\n");
                 }},
                {"rewritten",
                 [](WorkspaceHarness& h, const QString& path) {
                     h.file(QFileInfo(path).fileName(), "Rewritten, longer than before.\n");
                 }},
                {"replaced",
                 [](WorkspaceHarness& h, const QString& path) {
                     const QString other = h.file(QStringLiteral("other.tmp"), "Replaced.\n\n\n");
                     QCOMPARE(std::rename(other.toLocal8Bit().constData(),
                                          path.toLocal8Bit().constData()),
                              0);
                 }},
            };
        for (const auto& [name, change] : changes) {
            WorkspaceHarness h;
            Workspace& w = h.workspace;
            const auto dirty = h.open(QStringLiteral("a.md"));
            const auto clean = h.open(QStringLiteral("b.md"));
            h.document(dirty)->diffWithTextScript.fallback = {hunk()};
            h.edit(dirty);
            passDiskChecks(h, 2);
            QVERIFY2(!w.prompts().lastNotice(), name);
            QCOMPARE(StatusBarValues::of(*clean).disk, DiskState::matches);

            change(h, dirty->filePath());
            change(h, clean->filePath());
            passDiskChecks(h, 1);
            // The unsaved tab says so at once, with the comparison at hand.
            QCOMPARE(noticeText(w), QString("“a.md” changed on disk since you opened it."));
            QCOMPARE(w.prompts().lastNotice()->actionTitle, QString("Compare with Disk"));
            // The saved one shows it in its state.
            QVERIFY(!clean->isDirty());
            QCOMPARE(saveStateText(false, clean->diskState()), QString("Changed on disk"));
            QVERIFY(statusAccessibilitySummary(StatusBarValues::of(*clean))
                        .endsWith(QStringLiteral("Changed on disk")));
            QCOMPARE(saveStateText(true, dirty->diskState()), QString("Edited"));

            const auto compare = w.prompts().lastNotice()->action;
            compare();
            QCOMPARE(w.documents().activeTab(), dirty);
            QVERIFY2(w.prompts().diffSession(), name);
            QCOMPARE(w.prompts().diffSession()->tab(), dirty);
            // The comparison dealt with the notice.
            QVERIFY2(!w.prompts().lastNotice(), name);

            // Said once per change.
            passDiskChecks(h, 3);
            QVERIFY2(!w.prompts().lastNotice(), name);
            // The saved tab is told once it has unsaved changes too.
            h.edit(clean);
            passDiskChecks(h, 1);
            QCOMPARE(noticeText(w), QString("“b.md” changed on disk since you opened it."));
            w.prompts().dismissNotice(w.prompts().lastNotice()->id);
            // Another change is told again.
            change(h, dirty->filePath());
            h.file(QStringLiteral("a.md"), "And changed once more by the other program.\n");
            passDiskChecks(h, 1);
            QCOMPARE(noticeText(w), QString("“a.md” changed on disk since you opened it."));
            // Saving over it (asked first) makes the file the tab's version again.
            QVERIFY(!w.documents().save(dirty));
            w.documents().saveOverDiskChange();
            QCOMPARE(dirty->diskState(), DiskState::matches);
        }
    }

    // The name now holds another file, with the same size and time as the
    // tab's version: a link to another note, or a file moved over it.
    void aSaveAsksWhenTheNameHoldsAnotherFile() {
        // Files of one size and one modification time.
        const auto stamped = [](WorkspaceHarness& h, const QString& name) {
            const QString path = h.file(name, "# Same\n");
            QFile file(path);
            [&] {
                QVERIFY(file.open(QIODevice::ReadWrite));
                QVERIFY(file.setFileTime(QDateTime(QDate(2020, 1, 2), QTime(3, 4)),
                                         QFileDevice::FileModificationTime));
            }();
            return path;
        };
        {
            WorkspaceHarness h;
            Workspace& w = h.workspace;
            stamped(h, QStringLiteral("other.md"));
            const auto tab =
                w.documents().open(QUrl::fromLocalFile(stamped(h, QStringLiteral("a.md"))));
            h.edit(tab);
            QVERIFY(QFile::remove(tab->filePath()));
            QVERIFY(QFile::link(QStringLiteral("other.md"), tab->filePath()));

            QVERIFY(!w.documents().save(tab));
            QVERIFY(h.document(tab)->saveCalls.empty());
            QCOMPARE(w.prompts().pendingDiskChange()->message,
                     QString("“a.md” is now a link to other.md. Save Anyway puts this note in "
                             "the link’s place and leaves other.md as it is."));
            QVERIFY(!w.prompts().pendingDiskChange()->fileGone);
            w.prompts().cancelPendingDiskChange(w.prompts().pendingDiskChange()->id);
            // The poll says what the name is now, with the comparison at hand.
            passDiskChecks(h, 1);
            QCOMPARE(noticeText(w), QString("“a.md” is now a link to other.md."));
            QCOMPARE(w.prompts().lastNotice()->actionTitle, QString("Compare with Disk"));
            QCOMPARE(tab->diskState(), DiskState::changed);
        }
        {
            WorkspaceHarness h;
            Workspace& w = h.workspace;
            const auto tab =
                w.documents().open(QUrl::fromLocalFile(stamped(h, QStringLiteral("a.md"))));
            const QString moved = stamped(h, QStringLiteral("moved.tmp"));
            h.edit(tab);
            QCOMPARE(std::rename(moved.toLocal8Bit().constData(),
                                 tab->filePath().toLocal8Bit().constData()),
                     0);
            QVERIFY(!w.documents().save(tab));
            QCOMPARE(w.prompts().pendingDiskChange()->message,
                     QString("“a.md” changed on disk since you opened it."));
        }
    }

    // A checkout that changes two unsaved notes: each keeps its notice until
    // it is dealt with, and the active tab's shows.
    void eachUnsavedTabKeepsItsOutsideChangeNotice() {
        WorkspaceHarness h;
        Workspace& w = h.workspace;
        const auto a = h.open(QStringLiteral("a.md"));
        const auto b = h.open(QStringLiteral("b.md"));
        const auto c = h.open(QStringLiteral("c.md"));
        h.document(a)->diffWithTextScript.fallback = {hunk()};
        h.edit(a);
        h.edit(b);
        passDiskChecks(h, 1);
        h.file(QStringLiteral("a.md"), "Checked out, a.\n");
        h.file(QStringLiteral("b.md"), "Checked out, b.\n");
        passDiskChecks(h, 1);
        const QString aChanged = QStringLiteral("“a.md” changed on disk since you opened it.");
        const QString bChanged = QStringLiteral("“b.md” changed on disk since you opened it.");
        // The clean active tab shows the first change found.
        QCOMPARE(noticeText(w), aChanged);

        w.documents().selectTab(b->id());
        QCOMPARE(noticeText(w), bChanged);
        w.documents().selectTab(c->id());
        QCOMPARE(noticeText(w), bChanged);
        w.documents().selectTab(a->id());
        QCOMPARE(noticeText(w), aChanged);
        // Told once: the next checks leave the notices as they are.
        passDiskChecks(h, 3);
        QCOMPARE(noticeText(w), aChanged);

        // Save Anyway deals with b's notice; a's stays.
        w.documents().selectTab(b->id());
        QVERIFY(!w.documents().save(b));
        w.documents().saveOverDiskChange();
        QCOMPARE(h.document(b)->saveAnywayCalls.size(), std::size_t{1});
        QCOMPARE(noticeText(w), aChanged);
        w.documents().selectTab(b->id());
        QCOMPARE(noticeText(w), aChanged);

        // Compare deals with a's.
        w.prompts().lastNotice()->action();
        QCOMPARE(w.prompts().diffSession()->tab(), a);
        QVERIFY(!w.prompts().lastNotice());
        passDiskChecks(h, 3);
        QVERIFY(!w.prompts().lastNotice());
    }

    void savingATabWhoseFileWasDeletedAsksFirst() {
        WorkspaceHarness h;
        Workspace& w = h.workspace;
        const auto tab = h.open(QStringLiteral("a.md"));
        const auto clean = h.open(QStringLiteral("b.md"));
        h.edit(tab);
        QVERIFY(QFile::remove(tab->filePath()));
        QVERIFY(QFile::remove(clean->filePath()));
        passDiskChecks(h, 1);
        QCOMPARE(noticeText(w), QString("“a.md” was deleted on disk."));
        QVERIFY(!w.prompts().lastNotice()->action);
        QCOMPARE(saveStateText(false, clean->diskState()), QString("Deleted on disk"));

        QVERIFY(!w.documents().save(tab));
        QVERIFY(h.document(tab)->saveCalls.empty());
        QCOMPARE(w.prompts().pendingDiskChange()->message, QString("“a.md” was deleted on disk."));
        QVERIFY(w.prompts().pendingDiskChange()->fileGone);
        QCOMPARE(w.prompts().pendingDiskChange()->tabID, tab->id());
        w.prompts().cancelPendingDiskChange(w.prompts().pendingDiskChange()->id);
        QVERIFY(h.document(tab)->saveCalls.empty());

        // The autosave never makes it anew either.
        h.preferences.setAutosaveEnabled(true);
        h.edit(tab);
        h.scheduler.advance(10s);
        QVERIFY(h.document(tab)->saveCalls.empty());
        QVERIFY(!w.prompts().pendingDiskChange());

        QVERIFY(!w.documents().save(tab));
        w.documents().saveOverDiskChange();
        QCOMPARE(h.document(tab)->saveAnywayCalls.size(), std::size_t{1});
    }

    // Recovered text of a note that was gone has no version of the file to
    // go by: a file that another program (a sync, a checkout) puts at its
    // name meanwhile is asked about, never written over, by hand or not.
    void aSaveAsksWhenAFileAppearedAtTheNameOfAGoneNote() {
        WorkspaceHarness h;
        Workspace& w = h.workspace;
        // Each stand-in the restore opens, by the order they were made.
        std::vector<quillet::app::FakeDocument*> made;
        h.provider->prepareDocument = [&made](const QString&,
                                              quillet::app::FakeDocument& document) {
            document.keepText("");
            made.push_back(&document);
        };
        const auto tab = w.documents().restoreText(h.path(QStringLiteral("gone.md")), "mine\n");
        QVERIFY(tab && tab->isDirty());
        QVERIFY(w.documents().save(tab));
        QCOMPARE(made.at(0)->saveCalls.size(), std::size_t{1});

        h.preferences.setAutosaveEnabled(true);
        const auto other = w.documents().restoreText(h.path(QStringLiteral("back.md")), "mine\n");
        h.file(QStringLiteral("back.md"), "theirs\n");
        made.at(1)->edit();
        other->syncAfterEdit();
        h.scheduler.advance(10s);
        QVERIFY(made.at(1)->saveCalls.empty());
        QCOMPARE(noticeText(w), QString("“back.md” changed on disk since you opened it."));

        QVERIFY(!w.documents().save(other));
        QVERIFY(made.at(1)->saveCalls.empty());
        QVERIFY(!w.prompts().pendingDiskChange()->fileGone);
        w.documents().saveOverDiskChange();
        QCOMPARE(made.at(1)->saveAnywayCalls.size(), std::size_t{1});
    }

    // A note whose folder went with it (moved to the Trash, say) and that
    // is saved anyway is written where it was: its folders come back first.
    void savingANoteWhoseFolderWentMakesTheFolderAgain() {
        WorkspaceHarness h;
        Workspace& w = h.workspace;
        const auto tab = h.open(QStringLiteral("notes/deep/a.md"));
        h.edit(tab);
        bool folderThere = false;
        h.document(tab)->onSaveAnyway = [&] {
            folderThere = QFileInfo(h.path(QStringLiteral("notes/deep"))).isDir();
        };
        QVERIFY(QDir(h.path(QStringLiteral("notes"))).removeRecursively());

        QVERIFY(!w.documents().save(tab));
        w.documents().saveOverDiskChange();
        QCOMPARE(h.document(tab)->saveAnywayCalls.size(), std::size_t{1});
        QVERIFY(folderThere);
        QVERIFY(!w.prompts().errorAlert());
    }

    void comparingWithDisk() {
        WorkspaceHarness h;
        Workspace& w = h.workspace;
        w.documents().compareWithDisk();
        QVERIFY(!w.prompts().lastNotice() && !w.prompts().errorAlert());

        const auto tab = h.open(QStringLiteral("a.md"));
        const auto document = h.document(tab);
        document->diffWithTextScript.then({}).then({hunk()}).thenThrow(FfiError{FfiError::Io{"x"}});
        w.documents().compareWithDisk();
        QCOMPARE(noticeText(w), QString("Buffer matches disk."));
        QVERIFY(!w.prompts().lastNotice()->action);
        QVERIFY(!w.prompts().diffSession());

        w.documents().compareWithDisk();
        QVERIFY(w.prompts().diffSession());
        QCOMPARE(w.prompts().diffSession()->tab(), tab);
        QCOMPARE(w.prompts().diffSession()->hunks().size(), std::size_t{1});

        w.prompts().setDiffSession({});
        LogCapture log;
        w.documents().compareWithDisk();
        QCOMPARE(alertTitle(w), QString("Couldn’t compare with disk"));
        QVERIFY(!w.prompts().diffSession());
    }

    void theDiskNoticeActionCompares() {
        WorkspaceHarness h;
        const auto tab = h.open(QStringLiteral("a.md"));
        failAfterAnOutsideWrite(h, tab);
        h.document(tab)->diffWithDiskScript.then({hunk()});
        h.document(tab)->diffWithTextScript.then({hunk()});
        h.workspace.documents().save(tab);
        h.background.runAll();
        h.workspace.prompts().lastNotice()->action();
        QVERIFY(h.workspace.prompts().diffSession());
    }

    void autosaveWaitsForAPauseInTyping() {
        WorkspaceHarness h;
        h.preferences.setAutosaveEnabled(true);
        const auto a = h.open(QStringLiteral("a.md"));
        const auto b = h.open(QStringLiteral("b.md"));
        const auto c = h.open(QStringLiteral("c.md"));
        h.edit(c);
        for (int i = 0; i < 5; ++i) {
            h.scheduler.advance(2s);
            h.edit(a);
        }
        QVERIFY(h.document(a)->saveCalls.empty());

        h.scheduler.advance(4999ms);
        QVERIFY(h.document(a)->saveCalls.empty());
        h.scheduler.advance(1ms);
        QCOMPARE(h.document(a)->saveCalls.size(), std::size_t{1});
        QCOMPARE(h.document(c)->saveCalls.size(), std::size_t{1});
        QVERIFY(h.document(b)->saveCalls.empty());
        QVERIFY(!a->isDirty() && !c->isDirty());
        QVERIFY(!h.workspace.documents().isAutosavePending());
    }

    void anAutosaveSettlesTheCloseQuestion() {
        for (const bool closesWindow : {false, true}) {
            WorkspaceHarness h;
            h.preferences.setAutosaveEnabled(true);
            const auto a = h.open(QStringLiteral("a.md"));
            const auto b = h.open(QStringLiteral("b.md"));
            h.edit(a);
            h.edit(b);
            QSignalSpy approved(&h.workspace.documents(), &DocumentSession::windowCloseApproved);
            if (closesWindow) {
                QVERIFY(!h.workspace.documents().requestCloseWindow());
            } else {
                h.workspace.documents().requestClose({a->id(), b->id()});
            }
            QVERIFY(h.workspace.prompts().pendingClose());

            // One tab saved by hand still leaves the other to lose.
            QVERIFY(h.workspace.documents().save(a));
            QVERIFY(h.workspace.prompts().pendingClose());

            h.edit(b); // typing goes on under the question
            h.scheduler.advance(10s);
            QCOMPARE(h.document(b)->saveCalls.size(), std::size_t{1});
            QVERIFY(!h.workspace.prompts().pendingClose());
            QCOMPARE(approved.count(), closesWindow ? 1 : 0);
            QCOMPARE(h.workspace.documents().tabs().size(), closesWindow ? 2 : 0);
        }
    }

    void autosaveFollowsTheSettings() {
        WorkspaceHarness h;
        const auto a = h.open(QStringLiteral("a.md"));
        h.edit(a);
        QVERIFY(!h.workspace.documents().isAutosavePending());

        h.preferences.setAutosaveEnabled(true);
        h.preferences.setAutosaveInterval(2);
        h.workspace.documents().applyPreferences();
        QVERIFY(h.workspace.documents().isAutosavePending());
        h.preferences.setAutosaveEnabled(false);
        h.workspace.documents().applyPreferences();
        QVERIFY(!h.workspace.documents().isAutosavePending());
        h.scheduler.advance(10s);
        QVERIFY(h.document(a)->saveCalls.empty());

        h.preferences.setAutosaveEnabled(true);
        h.workspace.documents().applyPreferences();
        h.scheduler.advance(2s);
        QCOMPARE(h.document(a)->saveCalls.size(), std::size_t{1});
    }

    void saveAllSavesTheDirtyTabs() {
        WorkspaceHarness h;
        h.preferences.setAutosaveEnabled(true);
        const auto a = h.open(QStringLiteral("a.md"));
        const auto b = h.open(QStringLiteral("b.md"));
        h.workspace.documents().saveAll();
        QVERIFY(h.document(a)->saveCalls.empty());

        h.edit(b);
        h.workspace.documents().saveAll();
        QVERIFY(h.document(a)->saveCalls.empty());
        QCOMPARE(h.document(b)->saveCalls.size(), std::size_t{1});
        QVERIFY(!h.workspace.documents().isAutosavePending());
    }

    // A note too long to write while the window waits goes to a worker: the
    // tab counts as saved only once the write ended, a failure alerts then,
    // and text typed during the write stays unsaved with its autosave due.
    void aLongNoteIsWrittenOnAWorker() {
        WorkspaceHarness h;
        h.preferences.setAutosaveEnabled(true);
        const auto tab = openLong(h, QStringLiteral("long.md"));
        const auto document = h.document(tab);
        DocumentSession& documents = h.workspace.documents();
        h.edit(tab);

        QVERIFY(documents.save(tab));
        QCOMPARE(document->saveCalls.size(), std::size_t{0});
        QVERIFY(documents.isSaving(tab->id()));
        QVERIFY(tab->isDirty());
        QCOMPARE(saveStateText(tab->isDirty()), QString("Edited"));
        QCOMPARE(h.background.runAll(), 1);
        QCOMPARE(document->saveCalls.size(), std::size_t{1});
        QVERIFY(!documents.isSaving(tab->id()));
        QVERIFY(!tab->isDirty());
        QVERIFY(!documents.isAutosavePending());

        // A key reaches the core while the file is written.
        h.edit(tab);
        document->onSave = [document = document.get()] {
            document->dirty = false;
            document->edit();
        };
        QVERIFY(documents.save(tab));
        h.background.runAll();
        QVERIFY(tab->isDirty());
        QVERIFY(documents.isAutosavePending());

        document->onSave = [] { throw readOnlyFailure; };
        document->diffWithDiskScript.then({hunk()});
        LogCapture log;
        QVERIFY(documents.save(tab));
        QVERIFY(!h.workspace.prompts().errorAlert());
        h.background.runAll();
        QVERIFY(tab->isDirty());
        QCOMPARE(alertTitle(h.workspace), QString("Couldn’t save long.md"));
        // The file is as it was: no conflict to compare.
        QVERIFY(!h.workspace.prompts().lastNotice());
    }

    // Saves asked for while the file is written wait for that write and
    // then make one more, never two writes at once; a close or a quit
    // waits for the write before deciding.
    void savesAndClosesWaitForTheWriteUnderWay() {
        WorkspaceHarness h;
        h.preferences.setAutosaveEnabled(true);
        const auto tab = openLong(h, QStringLiteral("long.md"));
        const auto document = h.document(tab);
        DocumentSession& documents = h.workspace.documents();
        QSignalSpy approved(&documents, &DocumentSession::windowCloseApproved);
        h.edit(tab);
        QVERIFY(documents.save(tab));
        h.edit(tab);
        QVERIFY(documents.save(tab));
        h.scheduler.advance(std::chrono::seconds(10)); // the autosave joins them
        QCOMPARE(h.background.pendingCount(), 1);
        QVERIFY(!documents.requestCloseWindow());
        QVERIFY(!h.workspace.prompts().pendingClose());

        QVERIFY(h.background.runNext());
        QCOMPARE(document->saveCalls.size(), std::size_t{1});
        QCOMPARE(h.background.pendingCount(), 1);
        QCOMPARE(approved.count(), 0);
        h.background.runAll();
        QCOMPARE(document->saveCalls.size(), std::size_t{2});
        QVERIFY(!tab->isDirty());
        QCOMPARE(approved.count(), 1);
        QVERIFY(!h.workspace.prompts().pendingClose());

        // Text typed during the write is asked about once it ended.
        h.edit(tab);
        QVERIFY(documents.save(tab));
        document->onSave = [document = document.get()] {
            document->dirty = false;
            document->edit();
        };
        documents.closeTab(0);
        QVERIFY(!documents.requestCloseWindow());
        h.background.runAll();
        QCOMPARE(documents.tabs().size(), 1);
        QVERIFY(h.workspace.prompts().pendingClose());
        QCOMPARE(approved.count(), 1);
        // Saving first closes the tab once its file holds its text.
        document->onSave = [document = document.get()] { document->dirty = false; };
        h.workspace.prompts().setPendingClose(std::nullopt);
        documents.closeTab(0);
        documents.resolvePendingClose(true);
        QCOMPARE(documents.tabs().size(), 1);
        h.background.runAll();
        QVERIFY(documents.tabs().isEmpty());
    }

    // "Save" answered to the close question writes a long note on a
    // worker; a key that reaches the note meanwhile is not closed away with
    // the tab or the window (nor its recovery buffer with them): the
    // question comes again.
    void textTypedWhileTheAnswersSaveWritesIsAskedAbout() {
        // The key reached the core, or still waits in the editor.
        for (const auto& [closesWindow, inEditor] :
             {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
            WorkspaceHarness h;
            const auto tab = openLong(h, QStringLiteral("long.md"));
            const auto document = h.document(tab);
            HeldKey key(h, tab);
            DocumentSession& documents = h.workspace.documents();
            QSignalSpy approved(&documents, &DocumentSession::windowCloseApproved);
            document->onSave = [document = document.get(), inEditor] {
                document->dirty = false;
                if (!inEditor) {
                    document->edit();
                }
            };
            h.edit(tab);
            if (closesWindow) {
                QVERIFY(!documents.requestCloseWindow());
            } else {
                documents.requestClose({tab->id()});
            }
            QVERIFY(h.workspace.prompts().pendingClose());
            documents.resolvePendingClose(true);
            key.held = inEditor;
            h.background.runAll();
            QCOMPARE(document->saveCalls.size(), std::size_t{1});
            QCOMPARE(documents.tabs().size(), 1);
            QVERIFY(tab->isDirty());
            QCOMPARE(approved.count(), 0);
            QVERIFY(h.workspace.prompts().pendingClose());
            QCOMPARE(h.workspace.prompts().pendingClose()->closesWindow, closesWindow);

            // Saved whole this time: the close goes ahead.
            document->onSave = [document = document.get()] { document->dirty = false; };
            documents.resolvePendingClose(true);
            h.background.runAll();
            QCOMPARE(documents.tabs().size(), closesWindow ? 1 : 0);
            QCOMPARE(approved.count(), closesWindow ? 1 : 0);
        }
    }

    // The window stays open while the answer's save writes a long note: a
    // key typed meanwhile into another of its tabs (saved a moment ago, or
    // clean all along) is asked about, never quit away with its buffer.
    void textTypedIntoAnotherTabWhileTheWindowsSaveWritesIsAskedAbout() {
        // The key reached the core, or still waits in the other tab's editor.
        for (const auto& [typedIntoSaved, inEditor] :
             {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
            WorkspaceHarness h;
            const auto other = h.open(QStringLiteral("a.md"));
            const auto tab = openLong(h, QStringLiteral("long.md"));
            HeldKey key(h, other);
            DocumentSession& documents = h.workspace.documents();
            QSignalSpy approved(&documents, &DocumentSession::windowCloseApproved);
            h.edit(tab);
            if (typedIntoSaved) {
                h.edit(other);
            }
            QVERIFY(!documents.requestCloseWindow());
            documents.resolvePendingClose(true);
            QVERIFY(!other->isDirty());
            QCOMPARE(h.background.pendingCount(), 1);

            if (inEditor) {
                key.held = true;
            } else {
                h.edit(other);
            }
            h.background.runAll();
            QVERIFY(!tab->isDirty());
            QVERIFY(other->isDirty());
            QCOMPARE(approved.count(), 0);
            QVERIFY(h.workspace.prompts().pendingClose());
            QVERIFY(h.workspace.prompts().pendingClose()->closesWindow);
            QCOMPARE(h.workspace.prompts().pendingClose()->tabIDs, QList<QUuid>{other->id()});

            documents.resolvePendingClose(true);
            QCOMPARE(approved.count(), 1);
            QVERIFY(documents.requestCloseWindow());
        }
    }

    // The tab's own write replaces its file: the disk check is not fooled
    // into reporting another program's change, during the write or after.
    void theDiskCheckKnowsTheTabsOwnWrite() {
        WorkspaceHarness h;
        const auto tab = openLong(h, QStringLiteral("long.md"));
        const auto document = h.document(tab);
        document->onSave = [&h, document = document.get()] {
            h.file(QStringLiteral("long.md"), "Written by the save, longer than before.\n");
            document->dirty = false;
        };
        h.edit(tab);
        QVERIFY(h.workspace.documents().save(tab));
        h.file(QStringLiteral("long.md"), "Half written.\n");
        passDiskChecks(h, 2);
        h.background.runAll();
        h.edit(tab);
        passDiskChecks(h, 2);
        QVERIFY(!h.workspace.prompts().lastNotice());
        QCOMPARE(tab->diskState(), DiskState::matches);
    }

    // Inside the open folder the core's watcher reports changes: those tabs
    // are read when it names their file, not by the timed check, which
    // covers the others (outside the folder, or under a hidden name the
    // watcher passes over). The files are read on a worker.
    void theWatcherAndTheTimedCheckShareTheTabs() {
        IndexedWorkspaceHarness h;
        Workspace& w = h.workspace;
        QTemporaryDir elsewhere;
        const QString outsidePath = canonicalPath(elsewhere.path()) + QStringLiteral("/out.md");
        QFile(outsidePath).open(QIODevice::WriteOnly);
        h.attach();
        const auto inside = h.open(QStringLiteral("in.md"));
        const auto hidden = h.open(QStringLiteral(".drafts/hidden.md"));
        const auto outside = w.documents().open(QUrl::fromLocalFile(outsidePath));
        for (const Workspace::TabPointer& tab :
             QList<Workspace::TabPointer>{inside, hidden, outside}) {
            h.edit(tab);
        }
        const auto changeAll = [&] {
            h.file(QStringLiteral("in.md"), "Changed by another program.\n");
            h.file(QStringLiteral(".drafts/hidden.md"), "Changed by another program.\n");
            QFile out(outsidePath);
            QVERIFY(out.open(QIODevice::Append));
            out.write("Changed by another program.\n");
        };
        changeAll();
        h.scheduler.advance(DocumentSession::diskCheckInterval);
        QCOMPARE(h.background.pendingCount(), 1);
        QCOMPARE(inside->diskState(), DiskState::matches);
        h.background.runAll();
        QCOMPARE(inside->diskState(), DiskState::matches);
        QCOMPARE(hidden->diskState(), DiskState::changed);
        QCOMPARE(outside->diskState(), DiskState::changed);

        h.indexProvider->drainScript.then({quillet::api::FfiEvent::file{quillet::api::FfiFileEvent{
            inside->filePath().toStdString(), quillet::api::FfiFileEventKind::modified}}});
        h.scheduler.advance(quillet::app::WorkspaceIndexing::drainInterval);
        h.background.runAll();
        QCOMPARE(inside->diskState(), DiskState::changed);
        w.documents().selectTab(inside->id());
        QCOMPARE(noticeText(w), QString("“in.md” changed on disk since you opened it."));
    }
};

QTEST_GUILESS_MAIN(WorkspaceSavingTest)
#include "workspace_saving_test.moc"
