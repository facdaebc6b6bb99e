// The files section's model: its three faces, the tree over the folder's
// index and its refreshes, opening entries, the rename and create rules with
// their refusals, the trash and the rename preview's texts.
#include "FilesHarness.h"
#include "LogCapture.h"
#include "sidebar/FilesSidebarModel.h"
#include "sidebar/RenamePreview.h"

#include <QDirIterator>
#include <QSignalSpy>
#include <QTest>

using quillet::api::FfiDiffLine;
using quillet::api::FfiDiffLineKind;
using quillet::api::FfiError;
using quillet::api::FfiEvent;
using quillet::api::FfiFileEdit;
using quillet::api::FfiFileEvent;
using quillet::api::FfiFileEventKind;
using quillet::app::DiffLineKind;
using quillet::app::FakeDocument;
using quillet::app::FilesHarness;
using quillet::app::FilesSidebarModel;
using quillet::app::PendingRename;
using quillet::app::RenamePreview;
using quillet::app::WorkspaceIndexing;
using Face = FilesSidebarModel::Display;
using Target = FilesSidebarModel::CreatingTarget;
using Kind = Target::Kind;

namespace {

// The paths of the tree as shown: depth first, children of loaded folders.
QStringList shown(const std::vector<quillet::app::FileTreeModel::Node>& nodes) {
    // Goes by the loaded children and not by the opened set: a folder closed after loading would
    // still list what it holds, and one never loaded adds its own path alone.
    QStringList paths;
    for (const auto& node : nodes) {
        paths << node.path;
        if (node.children) {
            paths << shown(*node.children);
        }
    }
    return paths;
}

// Lists the disk itself, so tests can compare it with what the model claims. Hidden entries are
// included so that a stray dot file would show, and the result is sorted because directory
// iteration has no fixed order.
QStringList everythingUnder(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found << QDir(folder).relativeFilePath(it.next());
    }
    found.sort();
    return found;
}

// An absolute folder name that must never be made.
QString absoluteName() {
    // Lies outside the harness's folder, so a row that types it can prove that an absolute name is
    // refused and not merely resolved to some place in the workspace.
    return QDir::tempPath() + QStringLiteral("/quillet-files-test-absolute");
}

// The user's trash in the harness's folder while it lives: in the data
// folder (missing yet), with home on the same disk, which keeps the trash
// from being made at the top of that disk.
struct HarnessTrash {
    QString data;
    // Both old values are read by member initializers, which run before the constructor body
    // overwrites the variables.
    QByteArray oldData = qgetenv("XDG_DATA_HOME");
    QByteArray oldHome = qgetenv("HOME");
    // Declare it after the harness, so that the environment is put back before the harness goes
    // away, and before the first call that trashes something.
    explicit HarnessTrash(const FilesHarness& h) : data(h.path(QStringLiteral("data/share"))) {
        qputenv("XDG_DATA_HOME", data.toUtf8());
        qputenv("HOME", h.folder.toUtf8());
    }
    ~HarnessTrash() {
        qputenv("XDG_DATA_HOME", oldData);
        qputenv("HOME", oldHome);
    }
    // The desktop trash layout keeps the trashed entries in Trash/files under the data folder,
    // under their own names when nothing there has that name yet.
    QString file(const QString& name) const {
        return data + QStringLiteral("/Trash/files/") + name;
    }
};

} // namespace

// Each test builds its own FilesHarness, so no state passes from one to the next. The harness
// stands in for the index provider, the timer, the background worker and the revealer; tests act
// through the model and read the outcome from the disk, the tabs, the prompts and the recorded
// calls.
class FilesSidebarModelTest : public QObject {
    Q_OBJECT
private slots:
    void showsOneOfThreeFaces() {
        FilesHarness h;
        FilesSidebarModel& model = h.show();
        QCOMPARE(model.display(), Face::noFolder);
        QVERIFY(model.tree().roots().empty());

        QSignalSpy faces(&model, &FilesSidebarModel::displayChanged);
        // Set before openFolder, since that call is what opens the index and meets the failure.
        // The text inside the error is what indexError shows later.
        h.indexProvider->openFailure = FfiError{FfiError::Io{"index.db is locked"}};
        {
            // The capture lasts only for the opening that is meant to fail.
            const quillet::app::LogCapture quiet;
            h.workspace.openFolder(QUrl::fromLocalFile(h.root));
        }
        QCOMPARE(model.display(), Face::indexUnavailable);
        QCOMPARE(model.indexError(), QStringLiteral("index.db is locked"));
        QVERIFY(!faces.isEmpty());

        h.indexProvider->openFailure.reset();
        h.write(QStringLiteral("a.md"));
        // Opening the folder that is already open tries the index again, which is how the model
        // leaves the unavailable face.
        h.workspace.openFolder(QUrl::fromLocalFile(h.root));
        QCOMPARE(model.display(), Face::browser);
        QCOMPARE(model.folderName(), QStringLiteral("ws"));
        QCOMPARE(model.folderPath(), h.root);
        // The entries show once the index is attached, before any file event.
        QCOMPARE(shown(model.tree().roots()), QStringList{"a.md"});
    }

    void theTreeIsListedOnShowOnFileEventsAndOnAnotherFolder() {
        FilesHarness h;
        h.write(QStringLiteral("notes/deep/x.md"));
        h.write(QStringLiteral("top.md"));
        FilesSidebarModel& model = h.openAndShow();
        QCOMPARE(shown(model.tree().roots()), (QStringList{"notes", "top.md"}));

        model.open(QStringLiteral("notes")); // a folder opens like its chevron
        // The order matters: notes/deep has a node only after the line above has loaded notes.
        model.toggle(QStringLiteral("notes/deep"));
        QCOMPARE(shown(model.tree().roots()),
                 (QStringList{"notes", "notes/deep", "notes/deep/x.md", "top.md"}));

        h.write(QStringLiteral("notes/deep/y.md"));
        // Counted after the write, so the difference below covers only what the file event causes.
        const auto listedBefore = h.index()->listChildrenCalls.size();
        // The event is only queued here; the index hands it over when the drain timer fires, which
        // the next step brings about by moving the fake clock one interval.
        h.indexProvider->drainScript.then(
            {FfiEvent::file{FfiFileEvent{"notes/deep/y.md", FfiFileEventKind::created}}});
        h.scheduler.advance(WorkspaceIndexing::drainInterval);
        // The top level and each opened folder, once each; the set stays.
        QCOMPARE(h.index()->listChildrenCalls.size() - listedBefore, std::size_t{3});
        QCOMPARE(shown(model.tree().roots()), (QStringList{"notes", "notes/deep", "notes/deep/x.md",
                                                           "notes/deep/y.md", "top.md"}));
        QCOMPARE(model.tree().expanded(), (QSet<QString>{"notes", "notes/deep"}));

        // Another folder keeps the opened set: a path it also has shows open.
        const QString other = h.path(QStringLiteral("other"));
        // This path starts at the harness's folder, like the one given to h.path, so the file
        // lands in the second workspace and not under the first root.
        h.file(QStringLiteral("other/notes/z.md"));
        h.workspace.openFolder(QUrl::fromLocalFile(other));
        // The opened set holds paths relative to the folder, so "notes" from the first workspace
        // applies to the second one's notes as well.
        QVERIFY(model.tree().expanded().contains("notes"));

        // The bridge's removal empties the tree.
        h.workspace.setIndexing(nullptr);
        QVERIFY(model.tree().roots().empty());
    }

    void openSelectsOrOpensTabsAndIgnoresWhatIsGone() {
        FilesHarness h;
        h.write(QStringLiteral("a.md"));
        FilesSidebarModel& model = h.openAndShow();
        model.open(QStringLiteral("a.md"));
        // The second call finds the tab of the first and selects it, so the count stays at one.
        model.open(QStringLiteral("a.md"));
        QCOMPARE(h.workspace.documents().tabs().size(), 1);
        QCOMPARE(h.workspace.documents().activeTab()->filePath(), h.entry("a.md"));

        model.open(QStringLiteral("gone.md"));
        model.open(QStringLiteral("../settings.ini")); // an index path that leaves the folder
        // "." names the workspace folder itself. It must not be opened like a subfolder, which the
        // empty opened set below confirms.
        model.open(QStringLiteral("."));
        QCOMPARE(h.workspace.documents().tabs().size(), 1);
        QVERIFY(model.tree().expanded().isEmpty());
    }

    void renameRules_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("typed");
        // Written as "old -> new", both relative to the workspace. An empty value means that no
        // rename was planned, whether the text was ignored or refused; the alert column tells the
        // two apart.
        QTest::addColumn<QString>("planned"); // empty: nothing asked
        QTest::addColumn<QString>("alert");

        QTest::newRow("trimmed") << "a.md"
                                 << "  b.md \n"
                                 << "a.md -> b.md"
                                 << "";
        // The typed name is taken from the folder that holds the note, not from the workspace
        // root: b.md typed for notes/a.md gives notes/b.md.
        QTest::newRow("same folder") << "notes/a.md"
                                     << "b.md"
                                     << "notes/a.md -> notes/b.md"
                                     << "";
        // A slash in the typed text moves the note. The folder sub does not exist in this test,
        // and planning does not need it.
        QTest::newRow("into a subfolder") << "a.md"
                                          << "sub/b.md"
                                          << "a.md -> sub/b.md"
                                          << "";
        // Leaving the name as it was, or blank as in the next row, closes the field silently:
        // nothing is planned and no alert is raised.
        QTest::newRow("unchanged") << "a.md"
                                   << "a.md"
                                   << ""
                                   << "";
        QTest::newRow("spaces only") << "a.md"
                                     << "   "
                                     << ""
                                     << "";
        // The result would be a.md at the top of the workspace, which is still inside it. It is
        // refused all the same, so a parent step is not accepted merely because it stays within
        // the folder.
        QTest::newRow("parent") << "notes/a.md"
                                << "../a.md"
                                << ""
                                << "Couldn’t plan rename";
        // The parent steps do not come first here. From notes the path goes to notes/x, back to
        // notes, to the root and then above it, so looking only at the start of the text would
        // miss it.
        QTest::newRow("parent inside") << "notes/a.md"
                                       << "x/../../../a.md"
                                       << ""
                                       << "Couldn’t plan rename";
        QTest::newRow("absolute") << "a.md"
                                  << "/etc/passwd"
                                  << ""
                                  << "Couldn’t plan rename";
        // "." would make the new path the folder that holds the note, which is no file name.
        QTest::newRow("the folder itself") << "a.md"
                                           << "."
                                           << ""
                                           << "Couldn’t plan rename";
    }
    void renameRules() {
        QFETCH(QString, path);
        QFETCH(QString, typed);
        QFETCH(QString, planned);
        QFETCH(QString, alert);
        FilesHarness h;
        h.write(path);
        FilesSidebarModel& model = h.openAndShow();
        model.beginRename(path);
        QCOMPARE(model.renamingPath(), std::optional<QString>(path));
        // The draft starts as the last part of the path. For "notes/a.md" the slash is at 5, so
        // the name starts at 6; without a slash lastIndexOf gives -1 and the whole path is the
        // name.
        QCOMPARE(model.renameDraft(), path.mid(path.lastIndexOf(u'/') + 1));
        model.setRenameDraft(typed);
        model.commitRename(path);
        // The field closes on every row, refused names included, so the alert is the only sign of
        // a refusal.
        QVERIFY(!model.renamingPath());
        QCOMPARE(h.plannedRenames(), planned.isEmpty() ? QStringList() : QStringList{planned});
        QCOMPARE(h.alertTitle(), alert);
    }

    void anotherRenameReplacesTheFieldAndEscapeKeepsTheDraft() {
        FilesHarness h;
        FilesSidebarModel& model = h.openAndShow();
        model.beginRename(QStringLiteral("a.md"));
        model.setRenameDraft(QStringLiteral("typed"));
        // Beginning a second rename drops the first one's text without committing it; the draft
        // becomes the new entry's name.
        model.beginRename(QStringLiteral("notes/b.md"));
        QCOMPARE(model.renamingPath(), std::optional<QString>("notes/b.md"));
        QCOMPARE(model.renameDraft(), QStringLiteral("b.md"));
        model.setRenameDraft(QStringLiteral("c.md"));
        model.cancelRename();
        QVERIFY(!model.renamingPath());
        // The draft outlives the cancel, while renamingPath alone says whether a field is open.
        // Code that reads the draft must check that first.
        QCOMPARE(model.renameDraft(), QStringLiteral("c.md"));
        QVERIFY(h.plannedRenames().isEmpty());
    }

    void createRules_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("typed"); // "=" keeps the default name
        QTest::addColumn<QStringList>("created");
        QTest::addColumn<QString>("alert");
        QTest::addColumn<QString>("opened");

        // The kind travels as an int, which QtTest can store without registering the enum, and is
        // cast back in createRules.
        const int file = int(Kind::file);
        const int folder = int(Kind::folder);
        QTest::newRow("default file name in a folder")
            << file << "notes"
            << "=" << QStringList{"notes/untitled.md"} << ""
            << "notes/untitled.md";
        QTest::newRow("a name without an extension gets .md")
            << file << "notes"
            << " todo " << QStringList{"notes/todo.md"} << ""
            << "notes/todo.md";
        QTest::newRow("another extension is kept") << file << ""
                                                   << "list.txt" << QStringList{"list.txt"} << ""
                                                   << "list.txt";

        QTest::newRow("a file in a subfolder") << file << ""
                                               << "notes/c.md" << QStringList{"notes/c.md"} << ""
                                               << "notes/c.md";
        // Creating a file does not make the folders above it, unlike creating a folder, where the
        // next row makes both p and p/q.
        QTest::newRow("a file in a missing folder")
            << file << ""
            << "x/c.md" << QStringList{} << "Couldn’t create"
            << "";
        QTest::newRow("nested folders") << folder << "notes"
                                        << "p/q" << QStringList{"notes/p", "notes/p/q"} << ""
                                        << "";
        QTest::newRow("default folder name") << folder << ""
                                             << "=" << QStringList{"untitled"} << ""
                                             << "";
        // Asking for a folder that is already there is no error: nothing is made and no alert is
        // raised, yet the tree is listed again.
        QTest::newRow("an existing folder") << folder << ""
                                            << "notes" << QStringList{} << ""
                                            << "";
        // The existing note must keep its place; creating never falls back to opening it, so no
        // tab is expected either.
        QTest::newRow("an existing file") << file << "notes"
                                          << "b.md" << QStringList{} << "Couldn’t create"
                                          << "";
        // The name is taken by a file, so this cannot count as an existing folder and has to fail.
        QTest::newRow("a folder over a file") << folder << ""
                                              << "a.md" << QStringList{} << "Couldn’t create"
                                              << "";
        QTest::newRow("empty") << file << ""
                               << "  " << QStringList{} << ""
                               << "";
        // From notes the first step up reaches the root and the second leaves it, so out.md would
        // land beside the workspace.
        QTest::newRow("parent") << file << "notes"
                                << "../../out.md" << QStringList{} << "Couldn’t create"
                                << "";
        QTest::newRow("parent folder") << folder << ""
                                       << "../out" << QStringList{} << "Couldn’t create"
                                       << "";
        QTest::newRow("absolute") << folder << "" << absoluteName() << QStringList{}
                                  << "Couldn’t create"
                                  << "";
        QTest::newRow("the folder itself") << file << ""
                                           << "." << QStringList{} << "Couldn’t create"
                                           << "";
    }
    // Runs one row: builds a workspace with a.md and notes/b.md, commits the typed name and then
    // compares the whole disk, the alert, the active tab and whether the tree was listed again.
    void createRules() {
        QFETCH(int, kind);
        QFETCH(QString, folder);
        QFETCH(QString, typed);
        QFETCH(QStringList, created);
        QFETCH(QString, alert);
        QFETCH(QString, opened);
        FilesHarness h;
        h.write(QStringLiteral("a.md"));
        h.write(QStringLiteral("notes/b.md"));
        FilesSidebarModel& model = h.openAndShow();
        const auto listedBefore = h.index()->listChildrenCalls.size();

        model.beginCreate(Target{Kind(kind), folder});
        QCOMPARE(model.createDraft(), kind == int(Kind::file) ? QStringLiteral("untitled.md")
                                                              : QStringLiteral("untitled"));
        // "=" marks rows that commit the name the model offered, which is checked just above.
        if (typed != u"=") {
            model.setCreateDraft(typed);
        }
        model.commitCreate();

        // The row closes whether the creation worked, failed or had nothing to do.
        QVERIFY(!model.creatingIn());
        QStringList afterwards = QStringList{"a.md", "notes", "notes/b.md"} + created;
        // everythingUnder returns a sorted list, so the expected paths need the same order.
        afterwards.sort();
        QCOMPARE(everythingUnder(h.root), afterwards);
        // This is where "../out" would end up: next to the workspace, inside the harness's folder.
        QVERIFY(!QFileInfo::exists(h.path(QStringLiteral("out"))));
        QVERIFY(!QFileInfo::exists(absoluteName()));
        QCOMPARE(h.alertTitle(), alert);
        const auto tab = h.workspace.documents().activeTab();
        // With no tab open the left side is an empty string, matching rows that expect nothing to
        // open. Only created files open; created folders do not.
        QCOMPARE(tab ? tab->filePath() : QString(), opened.isEmpty() ? QString() : h.entry(opened));
        // Listed again after every creation, and only then.
        const bool relisted = h.index()->listChildrenCalls.size() > listedBefore;
        // The second condition is for the row that asks for the existing folder notes, the only
        // one typing exactly that: it creates nothing but still counts as done.
        QCOMPARE(relisted, !created.isEmpty() || typed == u"notes");
        // Creating inside a folder does not add that folder to the opened set.
        QVERIFY(!model.tree().expanded().contains(folder));
    }

    void cancelClosesTheCreateRowAndAnotherBeginReplacesIt() {
        FilesHarness h;
        FilesSidebarModel& model = h.openAndShow();
        model.beginCreate(Target{Kind::file, QString()});
        model.setCreateDraft(QStringLiteral("typed.md"));
        model.beginCreate(Target{Kind::folder, QStringLiteral("notes")});
        // Only one create row exists at a time. The second target replaces the first, and the
        // typed name gives way to the default for the new kind.
        QCOMPARE(model.creatingIn(), std::optional(Target{Kind::folder, QStringLiteral("notes")}));
        QCOMPARE(model.createDraft(), QStringLiteral("untitled"));
        model.cancelCreate();
        QVERIFY(!model.creatingIn());
        // Neither the replaced row nor the cancelled one has left anything on disk.
        QCOMPARE(everythingUnder(h.root), QStringList());
    }

    void trashMovesToTheUsersTrashAndTellsOpenTabs() {
        FilesHarness h;
        // Has to exist before anything is trashed, or the entries would go to the real trash of
        // whoever runs the test.
        const HarnessTrash trash(h);
        const QString& data = trash.data;
        h.write(QStringLiteral("a.md"));
        h.write(QStringLiteral("notes/b.md"));
        h.write(QStringLiteral("keep.md"));
        FilesSidebarModel& model = h.openAndShow();
        model.open(QStringLiteral("a.md"));
        model.open(QStringLiteral("keep.md"));
        model.toggle(QStringLiteral("notes"));
        model.open(QStringLiteral("notes/b.md"));
        // notes/b.md is active at this point, so trashing a.md concerns a tab in the background
        // and must not move the selection.
        const auto activeBefore = h.workspace.documents().activeTab();

        model.moveToTrash(QStringLiteral("a.md"));
        QVERIFY(!QFileInfo::exists(h.entry("a.md")));
        QVERIFY(QFileInfo::exists(data + QStringLiteral("/Trash/files/a.md")));
        // A relative path, so it is looked up in the working directory: the entry must not end up
        // there when the data folder does not exist yet.
        QVERIFY(!QFileInfo::exists(QStringLiteral("files/a.md")));
        // No clock step comes before this check, so the tree is listed again by the trashing
        // itself and not by a later file event.
        QCOMPARE(shown(model.tree().roots()), (QStringList{"notes", "notes/b.md", "keep.md"}));
        // Trashing closes no tab: the text stays in the editor, and the notice warns that saving
        // brings the file back.
        QCOMPARE(h.workspace.documents().tabs().size(), 3);
        QCOMPARE(h.workspace.documents().activeTab(), activeBefore);
        QVERIFY(h.workspace.prompts().lastNotice());
        QCOMPARE(h.workspace.prompts().lastNotice()->message,
                 QStringLiteral("Moved to the Trash but still open: a.md. Saving writes the file "
                                "again."));

        // A folder goes with everything in it; its open files are named.
        model.moveToTrash(QStringLiteral("notes"));
        // The folder moves as one entry, so b.md is found below notes in the trash and not on its
        // own.
        QVERIFY(QFileInfo(data + QStringLiteral("/Trash/files/notes/b.md")).isFile());
        QCOMPARE(shown(model.tree().roots()), QStringList{"keep.md"});
        QCOMPARE(h.workspace.prompts().lastNotice()->message,
                 QStringLiteral("Moved to the Trash but still open: notes/b.md. Saving writes the "
                                "file again."));
        QVERIFY(h.alertTitle().isEmpty());

        // A link goes alone: the open note it leads to stays where it is.
        QVERIFY(QFile::link(h.entry("keep.md"), h.entry("link.md")));
        // Cleared because the notice from the folder would still be there and hide whether the
        // link caused a new one.
        h.workspace.prompts().setLastNotice(std::nullopt);
        model.moveToTrash(QStringLiteral("link.md"));
        // The check for open notes has to go by the link's own path: following it would trash or
        // announce keep.md, which is open in a tab.
        QVERIFY(QFileInfo(h.entry("keep.md")).isFile());
        QVERIFY(!h.workspace.prompts().lastNotice());

        // Gone before it was trashed: the failure is an alert.
        QFile::remove(h.entry("keep.md"));
        model.moveToTrash(QStringLiteral("keep.md"));
        QCOMPARE(h.alertTitle(), QStringLiteral("Couldn’t move to Trash"));
        // The message opens with the full path of the entry, so the user can tell which one
        // failed.
        QVERIFY(h.workspace.prompts().errorAlert()->message.startsWith(h.entry("keep.md") + u':'));

        // Nothing that names the folder itself or leaves it is trashed.
        h.workspace.prompts().setErrorAlert(std::nullopt);
        // An empty path and "." both mean the workspace folder. "../ws" leaves it and comes back
        // to the same place, so it must be refused as well; all three pass without an alert.
        for (const QString& path : {QString(), QStringLiteral("."), QStringLiteral("../ws")}) {
            model.moveToTrash(path);
        }
        QVERIFY(QFileInfo(h.root).isDir());
        QVERIFY(!h.workspace.prompts().errorAlert());
    }

    // A file is never trashed while a worker writes it: the write would
    // put it back at its place. The trash waits for the write to end.
    void trashWaitsForTheWriteUnderWay() {
        FilesHarness h;
        const HarnessTrash trash(h);
        // Set before the note is opened, because the provider prepares the document at that
        // moment.
        h.provider->prepareDocument = [](const QString& path, FakeDocument& document) {
            // One unit above the limit, which makes the save run on the background worker instead
            // of finishing inside save().
            document.keepText(
                std::string(quillet::app::DocumentSession::backgroundSaveUnits + 1, 'a'));
            // The save puts the file in its place, as an atomic write does.
            document.onSave = [&document, path, save = document.onSave] {
                // The capture copied the earlier onSave before the assignment replaced it, so this
                // runs the fake's own bookkeeping and does not call itself.
                save();
                // Writes to the note's original path. If the trashing went ahead too early, this
                // would create the file there again and the checks below would find it.
                QFile saved(path);
                QVERIFY(saved.open(QIODevice::WriteOnly | QIODevice::Truncate));
                saved.write(document.content.data(), qint64(document.content.size()));
            };
        };
        h.write(QStringLiteral("a.md"));
        FilesSidebarModel& model = h.openAndShow();
        model.open(QStringLiteral("a.md"));
        const auto tab = h.workspace.documents().activeTab();
        h.edit(tab);
        // The call returns true once the save is accepted; the next line shows that the write is
        // still pending.
        QVERIFY(h.workspace.documents().save(tab));
        QVERIFY(h.workspace.documents().isSaving(tab->id()));

        model.moveToTrash(QStringLiteral("a.md"));
        // The request is held back and not refused: the file stays put until the worker is done.
        QVERIFY(QFileInfo::exists(h.entry("a.md")));
        // The only queued job is the write. The trashing follows as part of its completion, so no
        // second job has to be run.
        QCOMPARE(h.background.runAll(), 1);
        QVERIFY(!QFileInfo::exists(h.entry("a.md")));
        // The size shows that the trash holds the text the worker wrote, not the file the test put
        // there at the start.
        QCOMPARE(QFileInfo(trash.file(QStringLiteral("a.md"))).size(),
                 qint64(quillet::app::DocumentSession::backgroundSaveUnits + 1));
        QCOMPARE(shown(model.tree().roots()), QStringList());
        QVERIFY(h.workspace.prompts().lastNotice()->message.startsWith(
            QStringLiteral("Moved to the Trash but still open: a.md.")));
    }

    void revealGoesThroughTheRevealer() {
        FilesHarness h;
        FilesSidebarModel& model = h.show();
        // Without a folder there is nothing to resolve the path against, so the call must not
        // reach the revealer.
        model.reveal(QStringLiteral("a.md")); // no folder open
        QVERIFY(h.revealer.revealed.isEmpty());
        h.workspace.openFolder(QUrl::fromLocalFile(h.root));
        model.reveal(QStringLiteral("notes/a.md"));
        // Leaves the workspace, so it is dropped and the list below holds one entry alone.
        model.reveal(QStringLiteral("../x"));
        QCOMPARE(h.revealer.revealed, QList<QUrl>{QUrl::fromLocalFile(h.entry("notes/a.md"))});
    }

    // A long line shows the part around the link the rename rewrites, cut
    // with "…" on either side as needed.
    void aLongChangedLineShowsItsChange() {
        // Long enough to push the link out of a 40-character view: 41 characters plus the two of
        // the sign put the link at 43 and the changed name at 54.
        const std::string head = "In the long paragraph about planning, as ";
        const std::string tail = " says, the steps come in the order we agreed on last week.";
        PendingRename pending;
        pending.oldPath = QStringLiteral("old.md");
        pending.newPath = QStringLiteral("new.md");
        FfiFileEdit edit;
        edit.path = "index.md";
        // The first two lines form a removed and added pair and are compared to find what differs.
        // The third has no removed partner, so all of its text after the sign counts as changed.
        edit.preview = {{FfiDiffLineKind::delete_, head + "[the plan](old.md)" + tail},
                        {FfiDiffLineKind::insert, head + "[the plan](new.md)" + tail},
                        {FfiDiffLineKind::insert, "an added line"},
                        {FfiDiffLineKind::equal, "x"}};
        pending.plan.fileEdits = {edit};
        const std::vector<RenamePreview::Line> lines = RenamePreview::of(pending).files[0].lines;
        // changeStart and changeEnd count from the start of the text, sign included, with the end
        // exclusive. "old" and "new" share neither first nor last letter, so the range covers the
        // whole word.
        QCOMPARE(lines[0].text.mid(lines[0].changeStart, lines[0].changeEnd - lines[0].changeStart),
                 QStringLiteral("old"));
        QCOMPARE(lines[1].text.mid(lines[1].changeStart, lines[1].changeEnd - lines[1].changeStart),
                 QStringLiteral("new"));
        QCOMPARE(lines[2].text.mid(lines[2].changeStart, lines[2].changeEnd - lines[2].changeStart),
                 QStringLiteral("an added line"));

        QCOMPARE(lines[1].shown(40), QStringLiteral("+ …[the plan](new.md) says, the steps c…"));
        QCOMPARE(lines[0].shown(40),
                 QStringLiteral("\u2212 …[the plan](old.md) says, the steps c…"));
        // The width includes the sign and both ellipses: 2 + 1 + 18 for the link + 18 of the tail
        // + 1 makes 40.
        QCOMPARE(lines[1].shown(40).size(), 40);
        // A line that fits is returned whole, without any ellipsis.
        QCOMPARE(lines[1].shown(400), lines[1].text);
        // Near an end, only the other end is cut; an unchanged line keeps its start.
        RenamePreview::Line early{DiffLineKind::added,
                                  QStringLiteral("+ [a](new.md) ") + QString(60, u'x'), 6, 9};
        // The change lies near the start, so the head stays: 14 characters up to the run of x,
        // five of the run and the ellipsis make 20.
        QCOMPARE(early.shown(20), QStringLiteral("+ [a](new.md) xxxxx…"));
        RenamePreview::Line late{
            DiffLineKind::added,
            QStringLiteral("+ ") + QString(60, u'x') + QStringLiteral(" [a](new.md)"), 67, 70};
        // The result has 14 characters although 20 are allowed. Filling the width would start in
        // the middle of the run of x, so the cut moves on to the next word.
        QCOMPARE(late.shown(20), QStringLiteral("+ …[a](new.md)"));
        // A line a little too long keeps its end, from a word.
        RenamePreview::Line near{DiffLineKind::added,
                                 QStringLiteral("+ A short guide. See [[Herbs]] and the"), 23, 28};
        // The line has 38 characters. Sign and ellipsis leave 27 for the text, which would start
        // at position 11, inside "guide."; the cut moves to "See" at 17 and gives 24 in all.
        QCOMPARE(near.shown(30), QStringLiteral("+ …See [[Herbs]] and the"));
        RenamePreview::Line same{DiffLineKind::unchanged, QStringLiteral("  ") + QString(60, u'y')};
        // With no change to center on, the cut is made at the end: two spaces, seven letters and
        // the ellipsis make 10.
        QCOMPARE(same.shown(10), QStringLiteral("  yyyyyyy…"));
    }

    void previewShowsTitleTargetAndTheFirstTwelveLinesPerFile() {
        PendingRename pending;
        pending.oldPath = QStringLiteral("notes/old.md");
        pending.newPath = QStringLiteral("notes/new.md");
        FfiFileEdit longEdit;
        longEdit.path = "index.md";
        for (int i = 0; i < 30; ++i) {
            // Numbered texts show where the list is cut: the last line kept should read 11.
            longEdit.preview.push_back(FfiDiffLine{FfiDiffLineKind::equal, std::to_string(i)});
        }
        FfiFileEdit shortEdit;
        shortEdit.path = "sub/b.md";
        shortEdit.preview = {{FfiDiffLineKind::delete_, "[old](old.md)"},
                             {FfiDiffLineKind::insert, "[old](new.md)"},
                             {FfiDiffLineKind::equal, "tail"}};
        pending.plan.fileEdits = {longEdit, shortEdit};

        const RenamePreview preview = RenamePreview::of(pending);
        // The title has the bare file name, while the target below it gives the whole new path, so
        // a move to another folder stays visible.
        QCOMPARE(preview.title, QStringLiteral("Rename “old.md”?"));
        QCOMPARE(preview.target, QStringLiteral("→ notes/new.md"));
        QCOMPARE(preview.files.size(), std::size_t{2});
        QCOMPARE(preview.files[0].path, QStringLiteral("index.md"));
        QCOMPARE(preview.files[0].lines.size(), RenamePreview::linesPerFile);
        // Counting starts at 0, so 11 is the twelfth line. The two leading spaces take the place
        // of the sign on an unchanged line.
        QCOMPARE(preview.files[0].lines.back().text, QStringLiteral("  11"));
        // The label [old] is the same on both sides, so only the name in the link's target is
        // marked: two characters of sign and six of "[old](" put it at 8 to 11. A file with fewer
        // lines than the limit is shown in full, and the unchanged line has an empty range.
        QCOMPARE(preview.files[1].lines,
                 (std::vector<RenamePreview::Line>{
                     {DiffLineKind::removed, QStringLiteral("\u2212 [old](old.md)"), 8, 11},
                     {DiffLineKind::added, QStringLiteral("+ [old](new.md)"), 8, 11},
                     {DiffLineKind::unchanged, QStringLiteral("  tail"), 0, 0}}));

        QVERIFY(preview.unreadable.isEmpty());

        // A rename that touches no links has no files to show, and the preview must cope with the
        // empty list.
        pending.plan.fileEdits.clear();
        QVERIFY(RenamePreview::of(pending).files.empty());
    }

    void previewNamesFilesWhoseLinksCannotBeUpdated() {
        PendingRename pending;
        pending.oldPath = QStringLiteral("old.md");
        pending.newPath = QStringLiteral("new.md");
        // Both names go into one sentence, in the plan's order and separated by commas.
        pending.plan.unreadable = {"latin.md", "sub/utf16.md"};
        QCOMPARE(RenamePreview::of(pending).unreadable,
                 QStringLiteral("Links can’t be updated in files that are not UTF-8 text: "
                                "latin.md, sub/utf16.md."));
        // Each warning has its own text and stays empty when it does not apply.
        QVERIFY(RenamePreview::of(pending).unwritable.isEmpty());
        QVERIFY(RenamePreview::of(pending).hidden.isEmpty());

        pending.newPath = QStringLiteral("a|b.md");
        pending.plan.unreadable.clear();
        // In a [[…]] link "|" separates the target from the label, so a|b.md could not be written
        // as a target. Unreadable files were cleared above to leave this warning on its own.
        pending.plan.unwritable = {"index.md", "sub/list.md"};
        QCOMPARE(RenamePreview::of(pending).unwritable,
                 QStringLiteral("A [[…]] link can’t hold “|”, “]” or “#”, so the [[…]] links "
                                "to this note stay as they are in: index.md, sub/list.md."));
    }

    // Opening the folder finishes the renames a crash cut short and says
    // so; files whose links could not follow are each named.
    void openingAFolderTellsOfARenameCutShort() {
        // The recovery the fake index reports: one folder move, one file whose links were updated
        // and nothing left over. The later cases reuse it and the sentence built from its move.
        const quillet::api::FfiRenameRecovery done{
            .moves = {{"notes", "deep/notes"}}, .finished = {"deep/notes/a.md"}, .pending = {}};
        const QString finished = QStringLiteral(
            "The rename of “notes” to “deep/notes” was cut short last time and has been "
            "finished.");
        {
            FilesHarness h;
            // Has to be set before openAndShow, since recovery is asked for while the folder
            // opens. The script is captured by reference and read during that call.
            h.indexProvider->prepareIndex = [&](auto& index, const QString&) {
                index.finishInterruptedRenamesScript.then(done);
            };
            h.openAndShow();
            QCOMPARE(h.index()->finishInterruptedRenamesCalls.size(), std::size_t{1});
            // With nothing pending the news is good, so it comes as a notice and not as an alert.
            QCOMPARE(h.workspace.prompts().lastNotice()->message, finished);
            QVERIFY(!h.workspace.prompts().errorAlert());
        }
        {
            FilesHarness h;
            auto partly = done;
            // Two files could not be updated, which turns the same message into an alert with both
            // paths added at its end.
            partly.pending = {"deep/notes/b.md", "index.md"};
            h.indexProvider->prepareIndex = [&](auto& index, const QString&) {
                index.finishInterruptedRenamesScript.then(partly);
            };
            h.openAndShow();
            QCOMPARE(h.workspace.prompts().errorAlert()->message,
                     finished + QStringLiteral(" Links in these files still lead to the old place "
                                               "(they changed since, or could not be read): "
                                               "deep/notes/b.md, index.md."));
        }
        {
            FilesHarness h;
            h.openAndShow();
            // Recovery is asked for on every opening, even with nothing scripted; an empty answer
            // leaves the user undisturbed.
            QCOMPARE(h.index()->finishInterruptedRenamesCalls.size(), std::size_t{1});
            QVERIFY(!h.workspace.prompts().lastNotice() && !h.workspace.prompts().errorAlert());
        }
    }

    // A name starting with a dot hides the note: the sheet says so first.
    void previewSaysWhenTheNewNameHidesTheFile() {
        struct Case {
            const char* oldPath;
            const char* newPath;
            const char* hidden; // nullptr: nothing said
        };
        // The first two rows hide the note, by its own name and by a folder above it; the message
        // names the part that starts with the dot, not the whole path. In new.d.md the dot is
        // inside the name, which hides nothing.
        const Case cases[] = {
            {"old.md", ".old.md",
             "“.old.md” starts with a dot: hidden names are left out of "
             "the index and the file list, so it will leave both."},
            {"notes/old.md", ".archive/old.md",
             "“.archive” starts with a dot: hidden names are "
             "left out of the index and the file list, so it "
             "will leave both."},
            {"old.md", "notes/new.md", nullptr},
            {"old.md", "new.d.md", nullptr},
        };
        for (const Case& c : cases) {
            PendingRename pending;
            pending.oldPath = QString::fromUtf8(c.oldPath);
            pending.newPath = QString::fromUtf8(c.newPath);
            // The texts hold curly quotes, so they are decoded as UTF-8. A null entry expects an
            // empty string, meaning no warning.
            QCOMPARE(RenamePreview::of(pending).hidden,
                     c.hidden ? QString::fromUtf8(c.hidden) : QString());
        }
    }
};

QTEST_MAIN(FilesSidebarModelTest)
#include "files_sidebar_model_test.moc"
