// Links and renames over the real core library and its folder index, with
// files in a temporary folder: the created link target, the rewritten and
// the untouched links, and a renamed tab that saves to its new file.
#include "FakeScheduler.h"
#include "TestFiles.h"
#include "app/AppRuntime.h"
#include "client/proxies.h"
#include "document/DocumentConveniences.h"
#include "index/WorkspaceIndexing.h"
#include "settings/Preferences.h"
#include "settings/Recents.h"
#include "settings/WindowStateStore.h"
#include "support/FilePaths.h"
#include "workspace/Workspace.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using quillet::api::FfiLinkKind;
using quillet::api::FfiLinkTarget;
using quillet::app::AppRuntime;
using quillet::app::canonicalPath;
using quillet::app::FakeScheduler;
using quillet::app::InMemoryPreferencesStore;
using quillet::app::Preferences;
using quillet::app::readFile;
using quillet::app::Recents;
using quillet::app::WindowStateStore;
using quillet::app::Workspace;
using quillet::app::WorkspaceIndexing;
using quillet::app::writeFile;

namespace {

// One window over the core with the folder's index attached.
struct LinksWindow {
    // Members are built in this order and destroyed in reverse. The stores, recents and
    // preferences must exist before the workspace, whose constructor takes them, and the scheduler
    // before the indexing.
    FakeScheduler scheduler;
    WindowStateStore stateStore;
    Recents recents;
    Preferences preferences{std::make_shared<InMemoryPreferencesStore>()};
    std::shared_ptr<WorkspaceIndexing> indexing;
    Workspace workspace;

    // The runtime fills two parameters of the workspace: it provides the documents and creates the
    // files of missing link targets. The null stands where a session store would go.
    LinksWindow(const std::shared_ptr<AppRuntime>& runtime, QSettings& settings)
        : stateStore(settings), recents(settings),
          indexing(std::make_shared<WorkspaceIndexing>(runtime, scheduler)),
          workspace(runtime, stateStore, nullptr, recents, preferences, runtime, scheduler) {
        // The struct and the workspace share this object, so a test can wait on the same index
        // that the workspace asks about links.
        workspace.setIndexing(indexing);
    }
};

} // namespace

class WorkspaceLinksCoreTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        QVERIFY(m_dir.emplace().isValid());
        // Tests compare paths as strings, so the base is made canonical first. A temporary folder
        // reached through a symbolic link could otherwise differ from the paths the tabs report.
        m_base = canonicalPath(m_dir->path());
        QDir(m_base).mkpath(QStringLiteral("home"));
        QDir(m_base).mkpath(QStringLiteral("notes"));
        // Both variables must be set before the runtime starts below. By the XDG standard
        // XDG_DATA_HOME wins over the default under HOME, so it is removed to keep such lookups in
        // the temporary folder.
        qputenv("HOME", QDir(m_base).filePath(QStringLiteral("home")).toUtf8());
        qunsetenv("XDG_DATA_HOME");
        m_settings.emplace(QDir(m_base).filePath(QStringLiteral("settings.ini")),
                           QSettings::IniFormat);
        m_runtime = std::make_shared<AppRuntime>(quillet::api::FfiRuntime::start(), false);
    }
    // The runtime stops while its folder still exists, and QSettings, which can write its file on
    // destruction, goes before the folder is deleted.
    void cleanup() {
        m_runtime->shutdown();
        m_runtime.reset();
        m_settings.reset();
        m_dir.reset();
    }

    void aMissingWikiTargetIsCreatedAndOpened() {
        // Written before the folder opens, so the first indexing run finds it and reaches the
        // count passed to openFolder.
        writeFile(path("a.md"), "# A\n\nSee [[Missing Note]].\n");
        LinksWindow window(m_runtime, *m_settings);
        QVERIFY(openFolder(window, 1));
        const auto from = window.workspace.documents().open(QUrl::fromLocalFile(path("a.md")));
        QVERIFY(from);

        window.workspace.followLink(FfiLinkTarget{FfiLinkKind::wiki, "Missing Note", {}, 0, 0},
                                    *from);
        QVERIFY(window.workspace.prompts().pendingCreateLink());
        // Copied, because confirmCreateLink clears the question that holds it.
        const QString suggested = window.workspace.prompts().pendingCreateLink()->suggestedPath;
        QVERIFY2(suggested.endsWith(QStringLiteral(".md")), qPrintable(suggested));

        window.workspace.confirmCreateLink();
        QVERIFY(!window.workspace.prompts().errorAlert());
        // The suggestion is relative to the opened folder, so path() puts it below notes/.
        const QString created = path(suggested);
        QVERIFY(QFile::exists(created));
        QCOMPARE(readFile(created), QByteArray());
        QCOMPARE(window.workspace.documents().activeTab()->filePath(), created);
    }

    void renamingAFileWithAndWithoutItsLinks_data() {
        QTest::addColumn<bool>("updateLinks");
        QTest::newRow("with link updates") << true;
        QTest::newRow("without them") << false;
    }
    void renamingAFileWithAndWithoutItsLinks() {
        QFETCH(bool, updateLinks);
        writeFile(path("b.md"), "# B\n");
        writeFile(path("a.md"), "[to b](b.md)\n");
        writeFile(path("c.md"), "[to b](b.md)\n");
        LinksWindow window(m_runtime, *m_settings);
        QVERIFY(openFolder(window, 3));
        // c.md links to b.md and is open: the core leaves it alone.
        window.workspace.documents().open(QUrl::fromLocalFile(path("c.md")));
        const auto moved = window.workspace.documents().open(QUrl::fromLocalFile(path("b.md")));
        // Taken after the files are opened and right before the rename, so the difference checked
        // below comes from the rename alone.
        const int generation = window.indexing->fileEventGeneration();

        window.workspace.planRename(QStringLiteral("b.md"), QStringLiteral("d.md"));
        QVERIFY(window.workspace.prompts().pendingRename());
        window.workspace.confirmRename(updateLinks);
        const auto& alert = window.workspace.prompts().errorAlert();
        // On failure the test prints the alert's own message instead of a bare "false".
        QVERIFY2(!alert, alert ? qPrintable(alert->message) : "");

        QVERIFY(!QFile::exists(path("b.md")));
        QCOMPARE(readFile(path("d.md")), QByteArray("# B\n"));
        // a.md is closed, so its file on disk is rewritten, from (b.md) to (d.md), when updates
        // were asked for. Without them its link is left pointing at the old name.
        QCOMPARE(readFile(path("a.md")),
                 updateLinks ? QByteArray("[to b](d.md)\n") : QByteArray("[to b](b.md)\n"));
        QCOMPARE(readFile(path("c.md")), QByteArray("[to b](b.md)\n"));
        // The whole rename counts as one file event, also in the row where b.md moves and a.md is
        // rewritten.
        QCOMPARE(window.indexing->fileEventGeneration(), generation + 1);
        // The notice tells the user about open files whose links were skipped, here c.md. When no
        // updates were asked for, nothing was skipped and no notice appears.
        QCOMPARE(window.workspace.prompts().lastNotice().has_value(), updateLinks);
        if (updateLinks) {
            QVERIFY(
                window.workspace.prompts().lastNotice()->message.contains(QStringLiteral("c.md")));
        }

        // The renamed tab saves to the new file, and the old one stays gone.
        QCOMPARE(moved->filePath(), path("d.md"));
        // In "# B\n" the range from 2 to 3 is the letter B, so the text becomes "# D\n". The edit
        // goes straight to the document, and the tab has to be synced before it is saved.
        moved->document()->applyEdit(2, 3, "D");
        moved->syncAfterEdit();
        QVERIFY(window.workspace.documents().save(moved));
        QCOMPARE(readFile(path("d.md")), QByteArray("# D\n"));
        // A tab that still held its old path would have brought b.md back with this save.
        QVERIFY(!QFile::exists(path("b.md")));
    }

    // Links typed into an open document since its last save are in no file,
    // yet they follow the rename, in the buffer.
    void linksInUnsavedTextFollowARename() {
        writeFile(path("b.md"), "# B\n");
        writeFile(path("a.md"), "# A\n");
        LinksWindow window(m_runtime, *m_settings);
        QVERIFY(openFolder(window, 2));
        const auto tab = window.workspace.documents().open(QUrl::fromLocalFile(path("a.md")));
        // "# A\n" is four bytes long, so the empty range at 4 inserts at the end of the text.
        tab->document()->applyEdit(4, 4, "\nSee [to b](b.md#top) and [[b]].\n");
        tab->syncAfterEdit();

        // The new path adds a folder, a space and a non-ASCII letter, to test how each link form
        // writes them.
        window.workspace.planRename(QStringLiteral("b.md"), QStringLiteral("sub/d é.md"));
        QVERIFY(window.workspace.prompts().pendingRename());
        window.workspace.confirmRename(true);
        const auto& alert = window.workspace.prompts().errorAlert();
        QVERIFY2(!alert, alert ? qPrintable(alert->message) : "");

        // The Markdown link gets the whole path, its space as %20 and its é unchanged, and keeps
        // #top. The wiki link gets just the bare name, without folder, extension or escaping.
        const std::string expected = "# A\n\nSee [to b](sub/d%20é.md#top) and [[d é]].\n";
        QCOMPARE(QString::fromStdString(quillet::app::fullText(*tab->document())),
                 QString::fromStdString(expected));
        // The rename changed the buffer but not the file, which receives the new links with the
        // save below.
        QCOMPARE(readFile(path("a.md")), QByteArray("# A\n"));
        QVERIFY(window.workspace.documents().save(tab));
        QCOMPARE(readFile(path("a.md")), QByteArray::fromStdString(expected));
    }

private:
    QString path(const QString& name) const {
        return QDir(m_base).filePath(QStringLiteral("notes/") + name);
    }
    QString path(const char* name) const { return path(QString::fromUtf8(name)); }

    // Opens the notes folder and waits for its first indexing run.
    bool openFolder(LinksWindow& window, std::uint64_t files) const {
        window.workspace.openFolder(QUrl::fromLocalFile(QDir(m_base).filePath("notes")));
        const auto index = window.indexing->index();
        if (!index) {
            return false;
        }
        // Both conditions matter: a run that has not begun may also report that it is not
        // indexing. The count must match exactly, so a wrong number in a test ends in a false
        // result after ten seconds.
        return QTest::qWaitFor([&] { return !index->isIndexing() && index->fileCount() == files; },
                               10000);
    }

    // Optional, so that init can build a new folder and settings object for each test: neither
    // type can be assigned.
    std::optional<QTemporaryDir> m_dir;
    QString m_base;
    std::optional<QSettings> m_settings;
    std::shared_ptr<AppRuntime> m_runtime;
};

QTEST_GUILESS_MAIN(WorkspaceLinksCoreTest)
#include "workspace_links_core_test.moc"
