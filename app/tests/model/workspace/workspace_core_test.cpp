// The workspace over the real core library, with files in a temporary folder:
// what the fakes cannot show (the core's own save, its comparison with the
// disk, the session in the core's store).
#include "FakeScheduler.h"
#include "LogCapture.h"
#include "ScriptedFilePanels.h"
#include "TestFiles.h"
#include "client/proxies.h"
#include "settings/Preferences.h"
#include "settings/Recents.h"
#include "settings/WindowStateStore.h"
#include "support/FilePaths.h"
#include "workspace/ReadOnlyActions.h"
#include "workspace/Workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using quillet::app::canonicalPath;
using quillet::app::DocumentProvider;
using quillet::app::DocumentSession;
using quillet::app::FakeScheduler;
using quillet::app::FfiStoreSessionStore;
using quillet::app::InMemoryPreferencesStore;
using quillet::app::LogCapture;
using quillet::app::Preferences;
using quillet::app::readFile;
using quillet::app::Recents;
using quillet::app::ScriptedFilePanels;
using quillet::app::ViewMode;
using quillet::app::WindowStateStore;
using quillet::app::Workspace;
using quillet::app::writeFile;

namespace {

// Passes the workspace's requests straight to the core's runtime, turning each path into UTF-8. It
// shares ownership of the runtime, so the runtime object exists as long as a provider does.
class RuntimeDocumentProvider final : public DocumentProvider {
public:
    explicit RuntimeDocumentProvider(std::shared_ptr<quillet::api::FfiRuntime> runtime)
        : m_runtime(std::move(runtime)) {}

    void allowRoot(const QString& folder) override {
        m_runtime->addAllowedRoot(folder.toStdString());
    }
    std::shared_ptr<quillet::api::FfiDocumentProtocol> openDocument(const QString& path) override {
        return m_runtime->openDocument(path.toStdString());
    }

private:
    std::shared_ptr<quillet::api::FfiRuntime> m_runtime;
};

// One window's workspace over the core, its session in the core's store.
struct CoreWindow {
    // Members are built in this order and destroyed in reverse. The workspace takes the scheduler,
    // stores and preferences from the members above it, so it has to stay last: built after them
    // and gone before them.
    FakeScheduler scheduler;
    // Only a reference: the QSettings belongs to the test class and must outlive the window.
    QSettings& settings;
    WindowStateStore stateStore{settings};
    Recents recents{settings};
    Preferences preferences{std::make_shared<InMemoryPreferencesStore>()};
    Workspace workspace;

    // In settings(settings) the outer name is the member and the inner one the parameter. Two
    // windows given the same storePath open the same stored session, which is how the restore test
    // hands a session over.
    CoreWindow(std::shared_ptr<quillet::api::FfiRuntime> runtime, const QString& storePath,
               QSettings& settings)
        : settings(settings),
          workspace(std::make_shared<RuntimeDocumentProvider>(runtime), stateStore,
                    std::make_shared<FfiStoreSessionStore>(
                        quillet::api::FfiStore::open(storePath.toStdString())),
                    recents, preferences, nullptr, scheduler) {}
};

} // namespace

class WorkspaceCoreTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function, so each one gets its own folder, settings file
    // and runtime.
    void init() {
        QVERIFY(m_dir.emplace().isValid());
        // The tests compare paths built from this folder with a tab's filePath(), so the folder is
        // kept in its canonical form. A temporary folder reached through a link would otherwise
        // give two spellings of one file.
        m_folder = canonicalPath(m_dir->path());
        // Whatever the core keeps under the user's folders stays in the test's.
        QDir(m_folder).mkpath(QStringLiteral("home"));
        // The environment has to be in place before the runtime starts below. XDG_DATA_HOME is
        // removed because, where it is set, it takes the place of the default under HOME.
        qputenv("HOME", path(QStringLiteral("home")).toUtf8());
        qunsetenv("XDG_DATA_HOME");
        m_settings.emplace(path(QStringLiteral("settings.ini")), QSettings::IniFormat);
        m_runtime = quillet::api::FfiRuntime::start();
    }
    // Runs after each test, when the windows local to it are already gone. The settings go before
    // the folder, because a QSettings writes pending changes to its file when it is destroyed.
    void cleanup() {
        m_runtime->shutdown();
        m_runtime.reset();
        m_settings.reset();
        m_dir.reset();
    }

    void anEditIsSavedToTheFile() {
        const QString file = path(QStringLiteral("a.md"));
        writeFile(file, "# Title\n");
        CoreWindow window(m_runtime, path(QStringLiteral("store.db")), *m_settings);
        const auto tab = window.workspace.documents().open(QUrl::fromLocalFile(file));
        QVERIFY(tab);
        QCOMPARE(tab->outline().headingCount(), std::size_t{1});

        // Replaces offsets 2 up to but not including 7. In "# Title\n" that is the word "Title",
        // so the text becomes "# Notes\n".
        tab->document()->applyEdit(2, 7, "Notes");
        // The edit went straight to the document, past the tab, so the tab is told to catch up
        // before its dirty flag is read.
        tab->syncAfterEdit();
        QVERIFY(tab->isDirty());
        QVERIFY(window.workspace.documents().save(tab));
        QVERIFY(!tab->isDirty());
        QCOMPARE(readFile(file), QByteArray("# Notes\n"));
        // The outline follows the edit too: the heading read as the tab opened has its new title.
        QCOMPARE(tab->outline().title(0), QString("Notes"));
    }

    // The length 12 is given because the text is full of zero bytes; without it the array would
    // end at the first one, after three bytes. The mark takes two bytes and the five characters,
    // "#", space, "é", CR and LF, take two each.
    void aCopyOfAReadOnlyDocumentKeepsItsBytes() {
        // UTF-16 little-endian with its mark and CR LF line endings.
        const QByteArray bytes("\xFF\xFE#\0 \0\xE9\0\r\0\n\0", 12);
        const QString file = path(QStringLiteral("wide.md"));
        writeFile(file, bytes);
        // Without a write permission the tab opens read-only, which the check after the opening
        // relies on.
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
        CoreWindow window(m_runtime, path(QStringLiteral("store.db")), *m_settings);
        const auto tab = window.workspace.documents().open(QUrl::fromLocalFile(file));
        QVERIFY(tab && tab->isReadOnly());

        ScriptedFilePanels panels;
        const QString copy = path(QStringLiteral("copy.md"));
        // The panel's answer has to be queued before saveTabCopy asks where to put the copy.
        panels.answers.push_back(QUrl::fromLocalFile(copy));
        saveTabCopy(*tab, panels, window.workspace);
        QCOMPARE(readFile(copy), bytes);
        // The copy opens in a tab of its own and becomes the active one. It can be edited although
        // its source cannot, and the source keeps its tab and its bytes.
        QCOMPARE(window.workspace.documents().tabs().size(), 2);
        QCOMPARE(window.workspace.documents().activeTab()->filePath(), copy);
        QVERIFY(!window.workspace.documents().activeTab()->isReadOnly());
        QCOMPARE(readFile(file), bytes);
    }

    // A copy never goes over a file another tab holds: the tab would keep
    // its own text beside the copy and could save it over the copy.
    void aCopyIsRefusedOverAFileAnotherTabHolds() {
        const QString file = path(QStringLiteral("locked.md"));
        writeFile(file, "read only\n");
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
        const QString other = path(QStringLiteral("other.md"));
        writeFile(other, "other\n");
        CoreWindow window(m_runtime, path(QStringLiteral("store.db")), *m_settings);
        // This tab holds "typed other\n" while its file still says "other\n", so a copy written
        // over the file would leave two rival texts.
        const auto held = window.workspace.documents().open(QUrl::fromLocalFile(other));
        held->document()->applyEdit(0, 0, "typed ");
        held->syncAfterEdit();
        const auto tab = window.workspace.documents().open(QUrl::fromLocalFile(file));
        QVERIFY(tab && tab->isReadOnly());

        ScriptedFilePanels panels;
        panels.answers.push_back(QUrl::fromLocalFile(other));
        saveTabCopy(*tab, panels, window.workspace);
        // Neither the copy nor the tab's unsaved text has reached the file.
        QCOMPARE(readFile(other), QByteArray("other\n"));
        QCOMPARE(window.workspace.prompts().errorAlert()->title, QString("Couldn’t save a copy"));
        QCOMPARE(window.workspace.prompts().errorAlert()->message,
                 QString("“other.md” is open in another tab. Close it first, or choose another "
                         "name."));
        // After the refusal the read-only tab is still the active one, and the other tab has no
        // disk change to ask about.
        QCOMPARE(window.workspace.documents().activeTab(), tab);
        QVERIFY(!window.workspace.prompts().pendingDiskChange());
    }

    void theSessionComesBackWithoutTheDeletedFile() {
        const QString store = path(QStringLiteral("store.db"));
        const QStringList files{path(QStringLiteral("a.md")), path(QStringLiteral("b.md")),
                                path(QStringLiteral("c.md"))};
        for (const QString& file : files) {
            writeFile(file, "text\n");
        }
        {
            // The inner block ends the first window before the second opens the same store, as
            // when the program is quit and started again.
            CoreWindow first(m_runtime, store, *m_settings);
            for (const QString& file : files) {
                first.workspace.documents().open(QUrl::fromLocalFile(file));
            }
            // Preview is set on the active tab, a.md. Selecting index 1 afterwards makes b.md, the
            // file deleted below, the active one in the stored session.
            first.workspace.documents().selectTab(0);
            first.workspace.documents().setViewMode(ViewMode::preview);
            first.workspace.documents().selectTab(1);
        }
        QVERIFY(QFile::remove(files[1]));

        CoreWindow second(m_runtime, store, *m_settings);
        second.workspace.documents().restoreSession();
        // Of a, b and c the tabs a and c are left, so c.md moves from index 2 to index 1, and a.md
        // still has its preview mode.
        QCOMPARE(second.workspace.documents().tabs().size(), 2);
        QCOMPARE(second.workspace.documents().tabs()[0]->viewMode(), ViewMode::preview);
        QCOMPARE(second.workspace.documents().tabs()[1]->filePath(), files[2]);
        // The active file was the deleted one.
        QCOMPARE(second.workspace.documents().activeIndex(), 0);
    }

    void aFailedSaveOfAChangedFileShowsTheConflict() {
        const QString file = path(QStringLiteral("a.md"));
        writeFile(file, "one\n");
        CoreWindow window(m_runtime, path(QStringLiteral("store.db")), *m_settings);
        const auto tab = window.workspace.documents().open(QUrl::fromLocalFile(file));
        tab->document()->applyEdit(0, 0, "zero ");
        tab->syncAfterEdit();
        // The file changes on disk and loses its write permission.
        writeFile(file, "other\n");
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner));

        // The save asks first, and Save Anyway meets the refusal.
        QVERIFY(!window.workspace.documents().save(tab));
        // The first save stops at a question: it returns false and raises no alert, since nothing
        // has been written yet.
        QVERIFY(window.workspace.prompts().pendingDiskChange());
        QVERIFY(!window.workspace.prompts().errorAlert());
        // Capturing starts after the first save, so the single line counted below belongs to Save
        // Anyway.
        LogCapture log;
        window.workspace.documents().saveOverDiskChange();
        QCOMPARE(log.lines().size(), 1);
        QVERIFY(tab->isDirty());
        // The refused write leaves the other program's text on disk and the tab's edit unsaved, so
        // neither version is lost.
        QCOMPARE(readFile(file), QByteArray("other\n"));
        QCOMPARE(window.workspace.prompts().errorAlert()->title, QString("Couldn’t save a.md"));
        // The file is compared on a worker thread.
        QTRY_VERIFY(window.workspace.prompts().lastNotice());
        QCOMPARE(window.workspace.prompts().lastNotice()->message,
                 DocumentSession::diskConflictMessage);

        window.workspace.documents().compareWithDisk();
        QVERIFY(window.workspace.prompts().diffSession());
        // The target side of the comparison is the text on disk, not the tab's "zero one\n".
        QCOMPARE(window.workspace.prompts().diffSession()->targetText(), std::string("other\n"));
    }

    // Save Anyway of a note without unsaved changes, whose file another
    // program deleted or replaced (by another file, or by a link that is
    // replaced and not written through), writes the tab's text all the
    // same: the core leaves a clean document alone.
    void saveAnywayWritesANoteWithoutChanges() {
        enum class Outside { deleted, replaced, linked };
        const QString other = path(QStringLiteral("other.md"));
        writeFile(other, "# Other\n");
        for (const Outside outside : {Outside::deleted, Outside::replaced, Outside::linked}) {
            const QString file = path(QStringLiteral("a.md"));
            writeFile(file, "# Mine\n");
            // Each round opens the same store file, but no round restores a session, so a window
            // starts without the tabs of the round before.
            CoreWindow window(m_runtime, path(QStringLiteral("store.db")), *m_settings);
            DocumentSession& documents = window.workspace.documents();
            const auto tab = documents.open(QUrl::fromLocalFile(file));
            QVERIFY(tab && !tab->isDirty());
            // Removing the file is the whole of the deleted case; the other two put something new
            // under the same name.
            QVERIFY(QFile::remove(file));
            if (outside == Outside::replaced) {
                // 17 bytes against the 7 of "# Mine\n", so the two files differ in size as well as
                // in text.
                writeFile(file, "# Theirs, longer\n");
            } else if (outside == Outside::linked) {
                // QFile::link takes the target first and the link's name second, so a.md now
                // points at other.md.
                QVERIFY(QFile::link(other, file));
            }

            QVERIFY(!documents.save(tab));
            QVERIFY(window.workspace.prompts().pendingDiskChange());
            documents.saveOverDiskChange();
            QVERIFY(!window.workspace.prompts().errorAlert());
            QCOMPARE(readFile(file), QByteArray("# Mine\n"));
            QVERIFY(!QFileInfo(file).isSymLink());
            QCOMPARE(readFile(other), QByteArray("# Other\n"));
            QVERIFY(!tab->isDirty());
            // The tab must remember the file as it is after the write, not the one it first
            // opened.
            QCOMPARE(tab->fileStamp(), quillet::app::FileStamp::of(file));
            // The name is freed so that the next round starts from a new plain file.
            QVERIFY(QFile::remove(file));
        }
    }

private:
    QString path(const QString& name) const { return QDir(m_folder).filePath(name); }

    // An optional lets init() build a new folder for each test and cleanup() delete it. The
    // settings below are held the same way, as a QSettings can be neither copied nor moved.
    std::optional<QTemporaryDir> m_dir;
    QString m_folder;
    std::optional<QSettings> m_settings;
    std::shared_ptr<quillet::api::FfiRuntime> m_runtime;
};

// Runs the tests on a core application without a GUI, so nothing here may create a window.
QTEST_GUILESS_MAIN(WorkspaceCoreTest)
#include "workspace_core_test.moc"
