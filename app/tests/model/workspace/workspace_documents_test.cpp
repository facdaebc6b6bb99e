// Opening, restoring, closing and what the session keeps.
#include "LogCapture.h"
#include "PromptTexts.h"
#include "WorkspaceHarness.h"

#include <QSignalSpy>
#include <QTest>
#include <functional>

using namespace std::chrono_literals;
using quillet::api::FfiError;
using quillet::app::alertTitle;
using quillet::app::DocumentSession;
using quillet::app::LogCapture;
using quillet::app::noticeText;
using quillet::app::SessionSnapshot;
using quillet::app::SidebarTab;
using quillet::app::TabSnapshot;
using quillet::app::ViewMode;
using quillet::app::Workspace;
using quillet::app::WorkspaceHarness;

namespace {

// Given to a fake document as its saveFailure to make its saves fail.
const FfiError readOnly{FfiError::ReadOnly{}};

// A stand-in for a tab's editor and the edits it holds.
struct Flushing final : quillet::app::PendingEdits {
    // Must be set before the first flush, since calling an empty std::function throws.
    std::function<void()> onFlush;
    void flush() override { onFlush(); }
    // Both kinds of flush run the same callback, so a test sees a flush whichever of the two the
    // workspace asks for.
    void flushBeforeSave() override { onFlush(); }
    void applyAsOneEdit(const std::vector<quillet::api::FfiReplacement>&) override {}
};

// Lists the paths in tab order, so one comparison checks the number of tabs, their files and their
// order.
QStringList tabPaths(const Workspace& w) {
    QStringList paths;
    for (const auto& tab : w.documents().tabs()) {
        paths.append(tab->filePath());
    }
    return paths;
}

// Builds one stored tab. The scroll offset is fixed at 0, as no test here restores one.
TabSnapshot entry(const QString& path, quint64 cursor = 0, ViewMode mode = ViewMode::split) {
    return TabSnapshot{.path = path, .cursorOffset = cursor, .scrollOffset = 0, .viewMode = mode};
}

} // namespace

class WorkspaceDocumentsTest : public QObject {
    Q_OBJECT
private slots:
    void openingMakesAnActiveTab() {
        WorkspaceHarness h;
        h.open(QStringLiteral("a.md"));
        const auto tab = h.open(QStringLiteral("notes/b.md"));
        Workspace& w = h.workspace;

        QCOMPARE(w.documents().tabs().size(), 2);
        QCOMPARE(w.documents().activeTab(), tab);
        QCOMPARE(tab->filePath(), h.path(QStringLiteral("notes/b.md")));
        QVERIFY(!tab->isReadOnly());
        // The core is given the folder that holds the file, here "notes", and not the file's own
        // path.
        QCOMPARE(h.provider->allowedRoots.last(), h.path(QStringLiteral("notes")));
        // The newest file stands first in the recents, while its tab stands last.
        QCOMPARE(h.recents.urls().front(), QUrl::fromLocalFile(tab->filePath()));
        QCOMPARE(h.sessionStore->stored->tabs.size(), 2);
        // The session was written as part of opening: the second of the two tabs is already stored
        // as active.
        QCOMPARE(h.sessionStore->stored->activeIndex, 1);
        // The outline is loaded for the new tab.
        QVERIFY(std::ranges::count(h.document(tab)->calls, "toc") > 0);
    }

    // Each row is another way to write the path of c.md. The test builds the folder and the links
    // that these spellings go through.
    void reopeningSelectsTheExistingTab_data() {
        QTest::addColumn<QString>("spelling");
        QTest::newRow("same path") << "c.md";
        QTest::newRow("dot and dot-dot") << "./sub/../c.md";
        QTest::newRow("symbolic link") << "link.md";
        QTest::newRow("linked folder") << "linked/c.md";
    }
    void reopeningSelectsTheExistingTab() {
        QFETCH(QString, spelling);
        WorkspaceHarness h;
        // Makes the folder "sub", so that "./sub/../c.md" passes through a folder that exists.
        h.file(QStringLiteral("sub/x.md"));
        h.open(QStringLiteral("a.md"));
        h.open(QStringLiteral("b.md"));
        const auto third = h.open(QStringLiteral("c.md"));
        // Opened last, d.md is the active tab at index 3, so reopening c.md has to move the
        // selection back to 2.
        h.open(QStringLiteral("d.md"));
        QVERIFY(QFile::link(h.path(QStringLiteral("c.md")), h.path(QStringLiteral("link.md"))));
        // The link points at the folder it lies in, so "linked/c.md" leads back to the same c.md.
        QVERIFY(QFile::link(h.folder, h.path(QStringLiteral("linked"))));
        // The counts are taken after the four openings, which change the recents and the session
        // themselves.
        const auto recents = h.recents.urls();
        const qsizetype writes = h.sessionWrites();
        const qsizetype opens = h.provider->openCalls.size();

        QCOMPARE(h.workspace.documents().open(QUrl::fromLocalFile(h.folder + u'/' + spelling)),
                 third);
        QCOMPARE(h.workspace.documents().activeIndex(), 2);
        QCOMPARE(h.workspace.documents().tabs().size(), 4);
        QCOMPARE(h.provider->openCalls.size(), opens);
        QCOMPARE(h.recents.urls(), recents);
        // The active index went from 3 to 2, yet reopening writes no session. The new index
        // reaches the store with a later write.
        QCOMPARE(h.sessionWrites(), writes);
    }

    void unsupportedKindsAreRefused() {
        WorkspaceHarness h;
        Workspace& w = h.workspace;
        QVERIFY(!h.open(QStringLiteral("report.pdf")));
        QCOMPARE(alertTitle(w), QString("Couldn’t open report.pdf"));
        QCOMPARE(w.prompts().errorAlert()->message,
                 QString("Quillet opens Markdown and plain-text files."));
        QVERIFY(!h.open(QStringLiteral("page.mdx")));
        // The kind is checked before anything else happens: no document was asked for and no
        // folder was allowed.
        QVERIFY(h.provider->openCalls.isEmpty());
        QVERIFY(h.provider->allowedRoots.isEmpty());

        // The preference is read at each opening, so the workspace that just refused page.mdx now
        // accepts it.
        h.preferences.setExperimentalFormatsEnabled(true);
        QVERIFY(h.open(QStringLiteral("page.mdx")));
        QCOMPARE(w.documents().tabs().size(), 1);
    }

    void aCoreFailureToOpenIsShownAndLogged() {
        WorkspaceHarness h;
        Workspace& w = h.workspace;
        const QString path = h.file(QStringLiteral("a.md"));
        // Failures are keyed by path and have to be in place before the opening. Here it is the
        // core that refuses, not the check of the file's kind.
        h.provider->openFailures.insert(path, FfiError{FfiError::Io{"disk gone"}});
        LogCapture log;

        QVERIFY(!w.documents().open(QUrl::fromLocalFile(path)));
        QVERIFY(w.documents().tabs().isEmpty());
        QCOMPARE(alertTitle(w), QString("Couldn’t open a.md"));
        QVERIFY(!w.prompts().errorAlert()->message.isEmpty());
        QCOMPARE(log.lines(u"com.quillet.Quillet.documents").size(), 1);
        QVERIFY(log.lines().front().message.startsWith(QStringLiteral("open failed: ")));
        QCOMPARE(log.lines().front().type, QtCriticalMsg);
        // The folder is allowed before the document is opened, so it is listed even though the
        // opening failed. The recents and the session come after a success and stay untouched.
        QCOMPARE(h.provider->allowedRoots, QStringList{h.folder});
        QVERIFY(h.recents.urls().isEmpty());
        QCOMPARE(h.sessionWrites(), 0);
    }

    void aFileWithoutTheOwnerWriteBitOpensReadOnly() {
        WorkspaceHarness h;
        const QString path = h.file(QStringLiteral("locked.md"));
        // Nothing is set on the tab itself: it takes its read-only state from the file's
        // permissions.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        QVERIFY(h.workspace.documents().open(QUrl::fromLocalFile(path))->isReadOnly());
    }

    void openingAFolder() {
        WorkspaceHarness h;
        Workspace& w = h.workspace;
        h.open(QStringLiteral("a.md"));
        w.layout().toggleSidebar();
        const qsizetype writes = h.sessionWrites();
        const auto recents = h.recents.urls();

        // The root is stored in its cleaned form, so "/sub/.." at the end comes out as the folder
        // itself.
        w.openFolder(QUrl::fromLocalFile(h.folder + QStringLiteral("/sub/..")));
        QCOMPARE(w.workspaceRoot(), std::optional(QUrl::fromLocalFile(h.folder)));
        QCOMPARE(h.provider->allowedRoots.last(), h.folder);
        QCOMPARE(w.layout().sidebarTab(), SidebarTab::files);
        QVERIFY(w.layout().sidebarVisible());
        // The sidebar's state is also saved, under the window key "main", and not only changed on
        // screen.
        QVERIFY(h.stateStore.load(QStringLiteral("main")).sidebarVisible);
        QCOMPARE(w.documents().tabs().size(), 1);
        // The session keeps the folder; the recent files do not.
        QCOMPARE(h.sessionWrites(), writes + 1);
        QCOMPARE(h.sessionStore->stored->folder, h.folder);
        QCOMPARE(h.recents.urls(), recents);
    }

    // Each row gives the stored files, the stored active entry, the files that should open and the
    // index that should be active.
    void restoringTheSession_data() {
        QTest::addColumn<QStringList>("files"); // in the snapshot; "-" marks a deleted file
        QTest::addColumn<int>("activeEntry");
        QTest::addColumn<QStringList>("opened");
        QTest::addColumn<int>("activeIndex");
        QTest::newRow("all there")
            << QStringList{"a.md", "b.md", "c.md"} << 1 << QStringList{"a.md", "b.md", "c.md"} << 1;
        // The stored active entry 1 is the missing b.md. The first tab becomes active, not c.md,
        // which now stands at index 1.
        QTest::newRow("the active one deleted")
            << QStringList{"a.md", "-b.md", "c.md"} << 1 << QStringList{"a.md", "c.md"} << 0;
        // Entry 2 is c.md. With a.md missing it opens as the second tab, so the active index is 1:
        // the stored index follows its file and is not used as it stands.
        QTest::newRow("one after a deleted one") << QStringList{"-a.md", "b.md", "c.md", "d.md"}
                                                 << 2 << QStringList{"b.md", "c.md", "d.md"} << 1;
        // b.pdf exists but is refused for its kind, which counts the same as a deleted file.
        QTest::newRow("the active one unsupported")
            << QStringList{"a.md", "b.pdf"} << 1 << QStringList{"a.md"} << 0;
        // Entry 2 names a.md again, which already has the tab at index 0, so no third tab opens
        // and that first one is active.
        QTest::newRow("a file listed twice")
            << QStringList{"a.md", "b.md", "a.md"} << 2 << QStringList{"a.md", "b.md"} << 0;
        // There is no entry 7, so the first tab is taken.
        QTest::newRow("an index past the end")
            << QStringList{"a.md"} << 7 << QStringList{"a.md"} << 0;
    }
    void restoringTheSession() {
        QFETCH(QStringList, files);
        QFETCH(int, activeEntry);
        QFETCH(QStringList, opened);
        WorkspaceHarness h;
        SessionSnapshot snapshot;
        for (const QString& name : files) {
            if (name.startsWith(u'-')) {
                // The path is only put together, without the dash, and no file is made; h.file()
                // in the other branch does make one.
                snapshot.tabs.append(entry(h.path(name.mid(1))));
            } else {
                snapshot.tabs.append(entry(h.file(name)));
            }
        }
        snapshot.activeIndex = activeEntry;
        // The snapshot is put straight into the store and not saved through it, so the count of
        // writes below speaks of the restore alone.
        h.sessionStore->stored = snapshot;
        QSignalSpy restoring(&h.workspace.documents(), &DocumentSession::isRestoringChanged);

        h.workspace.documents().restoreSession();
        QStringList expected;
        for (const QString& name : opened) {
            expected.append(h.path(name));
        }
        QCOMPARE(tabPaths(h.workspace), expected);
        // QTEST compares with the column of that name in the current row, so activeIndex needs no
        // QFETCH.
        QTEST(h.workspace.documents().activeIndex(), "activeIndex");
        QCOMPARE(h.sessionWrites(), 0);
        // Two signals: one as the restore begins and one as it ends.
        QCOMPARE(restoring.count(), 2);
        QVERIFY(!h.workspace.documents().isRestoring());
    }

    void restoringAppliesPositionsAndModes() {
        WorkspaceHarness h;
        // Line n + 1 at offset n, so the caret's line shows which offset was asked.
        h.provider->prepareDocument = [](const QString&, quillet::app::FakeDocument& document) {
            document.onPositionAt = [](std::uint64_t offset) {
                return quillet::api::FfiDocumentPosition{offset + 1, 1};
            };
        };
        const QString a = h.file(QStringLiteral("a.md"));
        const QString b = h.file(QStringLiteral("b.md"));
        // The snapshot names b.md through this link, and the restored tab is expected to carry the
        // file's real path.
        QVERIFY(QFile::link(b, h.path(QStringLiteral("b-link.md"))));
        h.sessionStore->stored =
            SessionSnapshot{{entry(a, 12, ViewMode::editor),
                             entry(h.path(QStringLiteral("b-link.md")), 7, ViewMode::preview)},
                            1,
                            {}};

        h.workspace.documents().restoreSession();
        const auto& tabs = h.workspace.documents().tabs();
        QCOMPARE(tabs.size(), 2);
        // The caret's offset is taken from the snapshot, so this tab has it although it has not
        // been shown yet.
        QCOMPARE(tabs[0]->cursorOffset(), quint64{12});
        QCOMPARE(tabs[0]->viewMode(), ViewMode::editor);
        QCOMPARE(tabs[1]->filePath(), b);
        QCOMPARE(tabs[1]->cursorOffset(), quint64{7});
        QCOMPARE(tabs[1]->cursorLine(), quint64{8});
        QCOMPARE(tabs[1]->viewMode(), ViewMode::preview);
        // The next operation that saves the session writes the restored
        // state; the tab shown reads its caret's line as it opens.
        h.workspace.documents().selectTab(0);
        QCOMPARE(tabs[0]->cursorLine(), quint64{13});
        QCOMPARE(h.sessionStore->stored->tabs[0].cursorOffset, quint64{12});
        // Preview was not lost when the tab went into the background: the write made by selectTab
        // stores it again.
        QCOMPARE(h.sessionStore->stored->tabs[1].viewMode, ViewMode::preview);
    }

    // Only the active tab's note is read at the start; each other tab is a
    // name until it is first shown, and has nothing to save or keep.
    void aRestoreOpensTheActiveTabFirstAndTheOthersWhenShown() {
        WorkspaceHarness h;
        const QString a = h.file(QStringLiteral("a.md"));
        const QString b = h.file(QStringLiteral("b.md"));
        const QString c = h.file(QStringLiteral("c.md"));
        // The active entry is 1, so b.md is the one file the restore should open. The caret offset
        // 4 on c.md is checked when that tab is first shown.
        h.sessionStore->stored = SessionSnapshot{{entry(a), entry(b), entry(c, 4)}, 1, {}};
        DocumentSession& documents = h.workspace.documents();
        documents.restoreSession();
        QCOMPARE(h.provider->openCalls, QStringList{b});
        QCOMPARE(tabPaths(h.workspace), (QStringList{a, b, c}));
        QVERIFY(!documents.tabs()[0]->isOpen() && !documents.tabs()[0]->isDirty());

        // Saving all, asking to close the window and releasing previews all go over the tabs. None
        // of them may open a tab just to look at it, so the list of opened files must stay the
        // same.
        documents.saveAll();
        QVERIFY(documents.requestCloseWindow());
        documents.releaseBackgroundPreviews();
        QCOMPARE(h.provider->openCalls, QStringList{b});

        documents.selectTab(2);
        // Showing c.md opens it and nothing else; a.md is still only a name.
        QCOMPARE(h.provider->openCalls, (QStringList{b, c}));
        QVERIFY(documents.activeTab()->isOpen());
        QCOMPARE(documents.activeTab()->cursorOffset(), quint64{4});

        // Recovered text goes into its unopened tab as an unsaved edit.
        h.provider->prepareDocument = [](const QString&, quillet::app::FakeDocument& document) {
            // Set this late, the old text goes only to documents opened from here on, which means
            // a.md. Its text then differs from the recovered one.
            document.keepText("old");
        };
        QVERIFY(documents.restoreText(a, "recovered"));
        // Recovering the text opened the tab and also made it the active one.
        QCOMPARE(documents.activeTab()->filePath(), a);
        QVERIFY(documents.activeTab()->isDirty());
        // The recovered text replaces "old" as a whole and is not added to it.
        QCOMPARE(h.provider->documents.value(a)->content, std::string("recovered"));
    }

    // A note that can no longer be read when its tab is first shown: the tab
    // goes with an alert and its neighbour shows.
    void aRestoredTabWhoseNoteCannotBeOpenedGoes() {
        WorkspaceHarness h;
        const QString a = h.file(QStringLiteral("a.md"));
        const QString b = h.file(QStringLiteral("b.md"));
        h.sessionStore->stored = SessionSnapshot{{entry(a), entry(b)}, 1, {}};
        DocumentSession& documents = h.workspace.documents();
        documents.restoreSession();
        // Both files exist during the restore, so both tabs appear. The failure is added
        // afterwards and meets the first showing of a.md.
        h.provider->openFailures.insert(a, FfiError{FfiError::Io{"gone"}});
        documents.selectTab(0);
        QCOMPARE(tabPaths(h.workspace), QStringList{b});
        // With a.md gone, b.md moves from index 1 to index 0.
        QCOMPARE(documents.activeIndex(), 0);
        QCOMPARE(alertTitle(h.workspace), QStringLiteral("Couldn’t open a.md"));
    }

    void theSessionKeepsTheFolderAndReopensItBeforeTheTabs() {
        WorkspaceHarness h;
        const QString notes = h.path(QStringLiteral("notes"));
        // The folder has to exist, because a missing one is skipped on restore.
        QDir().mkpath(notes);
        h.workspace.openFolder(QUrl::fromLocalFile(notes));
        QCOMPARE(h.sessionStore->stored->folder, notes);

        // A second harness stands for the next start. It has stores of its own, so the snapshot is
        // written by hand with the first harness's folder.
        WorkspaceHarness next;
        next.sessionStore->stored =
            SessionSnapshot{{entry(next.file(QStringLiteral("notes/a.md")))}, 0, notes};
        // -1 means the signal has not come, which keeps that case apart from a signal that came
        // with 0 tabs open.
        qsizetype tabsWhenTheFolderOpened = -1;
        connect(&next.workspace, &Workspace::workspaceRootChanged, this,
                [&] { tabsWhenTheFolderOpened = next.workspace.documents().tabs().size(); });
        next.workspace.documents().restoreSession();
        QCOMPARE(next.workspace.workspaceRoot(), QUrl::fromLocalFile(notes));
        QCOMPARE(tabsWhenTheFolderOpened, 0);
        QCOMPARE(next.workspace.documents().tabs().size(), 1);
        // The restore writes nothing; the next save keeps the folder.
        QCOMPARE(next.sessionWrites(), 0);
        // Selecting the only tab is enough to write the session, and the folder has to be part of
        // what is written.
        next.workspace.documents().selectTab(0);
        QCOMPARE(next.sessionStore->stored->folder, notes);
    }

    void aFolderThatIsGoneIsSkippedWithANotice() {
        WorkspaceHarness h;
        const QString a = h.file(QStringLiteral("a.md"));
        // The folder "gone" is only named here and not created.
        h.sessionStore->stored = SessionSnapshot{{entry(a)}, 0, h.path(QStringLiteral("gone"))};
        h.workspace.documents().restoreSession();
        QVERIFY(!h.workspace.workspaceRoot());
        // The notice shows the folder's name without its path.
        QCOMPARE(noticeText(h.workspace), QStringLiteral("“gone” could not be found."));
        // A missing folder does not stop the restore: the tabs after it still open.
        QCOMPARE(tabPaths(h.workspace), QStringList{a});
    }

    void restoringHappensOnlyIntoAnEmptyWindow() {
        WorkspaceHarness h;
        h.sessionStore->stored = SessionSnapshot{{entry(h.file(QStringLiteral("b.md")))}, 0, {}};
        // With this tab open the stored b.md must not be added, or the restore would mix two
        // sessions.
        h.open(QStringLiteral("a.md"));
        h.workspace.documents().restoreSession();
        QCOMPARE(h.workspace.documents().tabs().size(), 1);
    }

    // The number of tabs, the indexes of the edited ones, the indexes asked to close and the name
    // expected in the question. The last row edits b.md but closes only a.md, so there is nothing
    // to ask.
    void theCloseQuestion_data() {
        QTest::addColumn<int>("tabs");
        QTest::addColumn<QList<int>>("dirty");
        QTest::addColumn<QList<int>>("closing");
        QTest::addColumn<QString>("name"); // empty: closed without a question
        QTest::newRow("three clean") << 5 << QList<int>{} << QList<int>{0, 1, 2} << "";
        QTest::newRow("three, one dirty") << 5 << QList<int>{1} << QList<int>{0, 1, 2} << "b.md";
        QTest::newRow("five, two dirty")
            << 5 << QList<int>{0, 4} << QList<int>{0, 1, 2, 3, 4} << "2 changed documents";
        QTest::newRow("one dirty") << 2 << QList<int>{1} << QList<int>{1} << "b.md";
        QTest::newRow("one dirty among clean, clean asked")
            << 2 << QList<int>{1} << QList<int>{0} << "";
    }
    void theCloseQuestion() {
        QFETCH(int, tabs);
        QFETCH(QList<int>, dirty);
        QFETCH(QList<int>, closing);
        QFETCH(QString, name);
        WorkspaceHarness h;
        QList<Workspace::TabPointer> opened;
        for (int i = 0; i < tabs; ++i) {
            // Index 0 becomes a.md, 1 becomes b.md and so on, which is how the expected "b.md"
            // matches the dirty index 1.
            opened.append(h.open(QString(QChar(u'a' + i)) + QStringLiteral(".md")));
        }
        for (int i : dirty) {
            h.edit(opened[i]);
        }
        QList<QUuid> ids{QUuid::createUuid()}; // an id without a tab is dropped
        for (int i : closing) {
            ids.append(opened[i]->id());
        }

        h.workspace.documents().requestClose(ids);
        if (name.isEmpty()) {
            QVERIFY(!h.workspace.prompts().pendingClose());
            // No question means the tabs are already closed: of 5 tabs with 3 asked, 2 are left.
            QCOMPARE(h.workspace.documents().tabs().size(), tabs - closing.size());
        } else {
            QCOMPARE(h.workspace.prompts().pendingClose()->name, name);
            QCOMPARE(h.workspace.prompts().pendingClose()->changedCount, dirty.size());
            // The question lists all tabs to close, the clean ones too and in the order asked,
            // without the stray id at the front.
            QCOMPARE(h.workspace.prompts().pendingClose()->tabIDs, ids.mid(1));
            // Until the question is answered nothing closes, not even the clean tabs among those
            // asked.
            QCOMPARE(h.workspace.documents().tabs().size(), tabs);
        }
    }

    // Edits typed in this turn are still in the editor: they reach the core
    // before the workspace looks at the dirty flags or leaves the tab.
    void closingAndSwitchingFlushTheEditorFirst() {
        // Declared before the harness because locals are destroyed in reverse order, and each tab
        // is given a plain pointer to its editor.
        Flushing editorOfA; // outlive the tabs
        Flushing editorOfB;
        WorkspaceHarness h;
        const auto a = h.open(QStringLiteral("a.md"));
        const auto b = h.open(QStringLiteral("b.md"));
        int flushesOfB = 0;
        // The flush itself makes a.md dirty. If the workspace read the flag first, it would find a
        // clean tab and close it without asking.
        editorOfA.onFlush = [&] { h.edit(a); };
        editorOfB.onFlush = [&] { ++flushesOfB; };
        a->setPendingEdits(&editorOfA);
        b->setPendingEdits(&editorOfB);
        h.workspace.documents().requestClose({a->id()});
        QCOMPARE(h.workspace.prompts().pendingClose()->name, QString("a.md"));
        // The open question is withdrawn so that the next request raises its own.
        h.workspace.prompts().cancelPendingClose(h.workspace.prompts().pendingClose()->id);

        QVERIFY(!h.workspace.documents().requestCloseWindow());
        // One flush after two requests: asking to close a.md left the editor of b.md alone, and
        // closing the window flushed it.
        QCOMPARE(flushesOfB, 1);
        h.workspace.prompts().cancelPendingClose(h.workspace.prompts().pendingClose()->id);

        h.workspace.documents().selectTab(0);
        // b.md was the active tab, so switching to a.md leaves it and flushes its editor a second
        // time.
        QCOMPARE(flushesOfB, 2);
    }

    void answeringTheCloseQuestion_data() {
        QTest::addColumn<bool>("save");
        QTest::newRow("don't save") << false;
        QTest::newRow("save") << true;
    }
    void answeringTheCloseQuestion() {
        QFETCH(bool, save);
        WorkspaceHarness h;
        const auto a = h.open(QStringLiteral("a.md"));
        const auto b = h.open(QStringLiteral("b.md"));
        const auto c = h.open(QStringLiteral("c.md"));
        h.edit(b);
        // Only b.md has an edit, so the question is about that one, but the answer decides over
        // both tabs.
        h.workspace.documents().requestClose({a->id(), b->id()});

        h.workspace.documents().resolvePendingClose(save);
        QVERIFY(!h.workspace.prompts().pendingClose());
        QCOMPARE(h.workspace.documents().tabs(), QList<Workspace::TabPointer>{c});
        // Don't Save closes the edited tab without any call to save; Save calls it exactly once.
        QCOMPARE(h.document(b)->saveCalls.size(), std::size_t(save ? 1 : 0));
        QCOMPARE(h.sessionStore->stored->tabs.size(), 1);
        // Answered once.
        h.workspace.documents().resolvePendingClose(save);
        QCOMPARE(h.workspace.documents().tabs().size(), 1);
    }

    void aTabWhoseSaveFailsStaysOpen() {
        WorkspaceHarness h;
        const auto a = h.open(QStringLiteral("a.md"));
        const auto b = h.open(QStringLiteral("b.md"));
        const auto c = h.open(QStringLiteral("c.md"));
        for (const auto& tab : {a, b, c}) {
            h.edit(tab);
        }
        h.document(b)->saveFailure = readOnly;
        // Keeps index 2, which is c.md, and asks about a.md and b.md. The edit in c.md does not
        // matter here.
        h.workspace.documents().closeOtherTabs(2);
        h.workspace.documents().resolvePendingClose(true);

        // Saving goes tab by tab: a.md was saved and closed although b.md failed, and the failed
        // tab is made active so that the user sees it.
        QCOMPARE(h.workspace.documents().tabs(), QList<Workspace::TabPointer>({b, c}));
        QCOMPARE(h.workspace.documents().activeTab(), b);
        QVERIFY(b->isDirty());
        QCOMPARE(alertTitle(h.workspace), QString("Couldn’t save b.md"));
        QVERIFY(!a->isDirty());
    }

    void cancellingTheCloseQuestion() {
        WorkspaceHarness h;
        const auto a = h.open(QStringLiteral("a.md"));
        h.edit(a);
        h.workspace.documents().closeTab(0);
        const QUuid asked = h.workspace.prompts().pendingClose()->id;
        // An id that is not the pending question's must leave it open, so a late cancel cannot
        // remove a newer question.
        h.workspace.prompts().cancelPendingClose(QUuid::createUuid());
        QVERIFY(h.workspace.prompts().pendingClose());
        h.workspace.prompts().cancelPendingClose(asked);
        QVERIFY(!h.workspace.prompts().pendingClose());
        QCOMPARE(h.workspace.documents().tabs().size(), 1);
    }

    void closingTheWindowAsksAboutUnsavedTabs() {
        WorkspaceHarness h;
        const auto a = h.open(QStringLiteral("a.md"));
        const auto b = h.open(QStringLiteral("b.md"));
        // With nothing unsaved the window may close at once: the result is true and no question
        // appears.
        QVERIFY(h.workspace.documents().requestCloseWindow());
        QVERIFY(!h.workspace.prompts().pendingClose());

        h.edit(a);
        QSignalSpy approved(&h.workspace.documents(), &DocumentSession::windowCloseApproved);
        // False means not yet. The consent comes later through windowCloseApproved, once the
        // question has been answered.
        QVERIFY(!h.workspace.documents().requestCloseWindow());
        QCOMPARE(h.workspace.prompts().pendingClose()->name, QString("a.md"));
        QCOMPARE(h.workspace.prompts().pendingClose()->changedCount, 1);
        QVERIFY(h.workspace.prompts().pendingClose()->closesWindow);

        // A failing save keeps the window open with its tab.
        h.document(a)->saveFailure = readOnly;
        h.workspace.documents().resolvePendingClose(true);
        QCOMPARE(approved.count(), 0);
        QCOMPARE(h.workspace.documents().activeTab(), a);
        QVERIFY(h.workspace.prompts().errorAlert());

        h.document(a)->saveFailure.reset();
        // The failed attempt used up its question, so closing has to be asked for again before
        // Save can be answered again.
        QVERIFY(!h.workspace.documents().requestCloseWindow());
        h.workspace.documents().resolvePendingClose(true);
        QCOMPARE(approved.count(), 1);
        QVERIFY(!a->isDirty());

        // Not saving lets the window close too; the tabs stay for the session.
        h.edit(b);
        QVERIFY(!h.workspace.documents().requestCloseWindow());
        h.workspace.documents().resolvePendingClose(false);
        // The spy counts from its creation: one approval after the save and one after Don't Save.
        QCOMPARE(approved.count(), 2);
        QCOMPARE(h.workspace.documents().tabs().size(), 2);
        // The window closing on that answer asks no more; an edit would.
        QVERIFY(h.workspace.documents().requestCloseWindow());
        QVERIFY(!h.workspace.prompts().pendingClose());
        // Up to here b.md still had its unsaved edit and the answer covered it. A new edit, even
        // in another tab, ends that consent.
        h.edit(a);
        QVERIFY(!h.workspace.documents().requestCloseWindow());
    }

    void plainEditsAndCaretMovesDoNotWriteTheSession() {
        WorkspaceHarness h;
        h.preferences.setAutosaveEnabled(true);
        const auto a = h.open(QStringLiteral("a.md"));
        // Taken after the opening, which writes the session itself.
        const qsizetype writes = h.sessionWrites();
        h.edit(a);
        a->setCursorOffset(5);
        a->setScrollOffset(40);
        // The fake scheduler moves its own clock, so ten seconds pass without the test waiting.
        h.scheduler.advance(10s); // the autosave too
        QCOMPARE(h.sessionWrites(), writes);
    }

    void withoutASessionStoreNothingIsWritten() {
        WorkspaceHarness h;
        // The third argument is the session store, left out here. The rest comes from the harness,
        // whose own workspace stays unused, so its count of writes has to stay 0.
        Workspace w(h.provider, h.stateStore, nullptr, h.recents, h.preferences, nullptr,
                    h.scheduler);
        QVERIFY(w.documents().open(QUrl::fromLocalFile(h.file(QStringLiteral("a.md")))));
        // Without a store there is nothing to restore, and the call must leave the open tab as it
        // is.
        w.documents().restoreSession();
        QCOMPARE(w.documents().tabs().size(), 1);
        QCOMPARE(h.sessionWrites(), 0);
    }
};

QTEST_GUILESS_MAIN(WorkspaceDocumentsTest)
#include "workspace_documents_test.moc"
