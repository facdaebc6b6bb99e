// The backlinks section over a workspace with a fake index: the path it
// asks for, when it asks again, what it shows and opening a link.
#include "IndexedWorkspaceHarness.h"
#include "sidebar/BacklinksSidebarModel.h"

#include <QSignalSpy>
#include <QTest>

using quillet::api::FfiBacklink;
using quillet::api::FfiError;
using quillet::api::FfiEvent;
using quillet::api::FfiFileEvent;
using quillet::api::FfiFileEventKind;
using quillet::api::testing::RecordingFfiWorkspaceIndex;
using quillet::app::Backlink;
using quillet::app::backlinkAccessibleLabel;
using quillet::app::backlinkLineText;
using quillet::app::BacklinksDisplay;
using quillet::app::BacklinksSidebarModel;
using quillet::app::IndexedWorkspaceHarness;
using quillet::app::WorkspaceIndexing;

namespace {

FfiBacklink backlink(const std::string& from, std::uint32_t line = 1, std::uint64_t offset = 0) {
    return FfiBacklink{from, line, "see [[target]] here", offset};
}

std::vector<std::string> askedPaths(const RecordingFfiWorkspaceIndex& index) {
    std::vector<std::string> paths;
    for (const auto& call : index.backlinksCalls) {
        paths.push_back(call.path);
    }
    return paths;
}

struct BacklinksHarness : IndexedWorkspaceHarness {
    std::shared_ptr<RecordingFfiWorkspaceIndex> index = attach();

    // A batch of file events as the bridge drains it.
    void fileEvents() {
        indexProvider->drainScript.then(
            {FfiEvent::file{FfiFileEvent{"x.md", FfiFileEventKind::modified}}});
        scheduler.advance(WorkspaceIndexing::drainInterval);
    }
};

} // namespace

class BacklinksSidebarModelTest : public QObject {
    Q_OBJECT

private slots:
    void theTargetIsTheIndexPathOrTheBareName() {
        BacklinksHarness h;
        BacklinksSidebarModel model(h.workspace);
        QVERIFY(!model.targetPath());
        h.open(QStringLiteral("notes/deep/a.md"));
        QCOMPARE(model.targetPath(), QStringLiteral("notes/deep/a.md"));

        // A file outside the folder is asked for by its name alone.
        QTemporaryDir elsewhere;
        const QString outside = QDir(elsewhere.path()).filePath(QStringLiteral("b.md"));
        QFile(outside).open(QIODevice::WriteOnly);
        h.workspace.documents().open(QUrl::fromLocalFile(outside));
        QCOMPARE(model.targetPath(), QStringLiteral("b.md"));
        model.reload();
        QCOMPARE(askedPaths(*h.index).back(), std::string("b.md"));
    }

    void reloadsOnTheNamedChangesOnly() {
        BacklinksHarness h;
        const auto first = h.open(QStringLiteral("a.md"));
        const auto second = h.open(QStringLiteral("b.md"));
        BacklinksSidebarModel model(h.workspace);
        // Nothing is asked until the section is shown.
        h.scheduler.advance(WorkspaceIndexing::drainInterval);
        QVERIFY(h.index->backlinksCalls.empty());
        model.reload();
        QCOMPARE(askedPaths(*h.index), std::vector<std::string>{"b.md"});

        h.workspace.documents().selectTab(first->id());
        QCOMPARE(askedPaths(*h.index).back(), std::string("a.md"));
        QCOMPARE(h.index->backlinksCalls.size(), 2u);

        h.fileEvents();
        QCOMPARE(h.index->backlinksCalls.size(), 3u);

        // The active file moved.
        first->setUrl(QUrl::fromLocalFile(h.path(QStringLiteral("moved/a.md"))));
        QCOMPARE(askedPaths(*h.index).back(), std::string("moved/a.md"));
        QCOMPARE(h.index->backlinksCalls.size(), 4u);

        // Edits and moves of a tab that is not active ask nothing.
        h.edit(second);
        second->setUrl(QUrl::fromLocalFile(h.path(QStringLiteral("c.md"))));
        QCOMPARE(h.index->backlinksCalls.size(), 4u);

        // Closing the active tab asks for the one that becomes active; with
        // no tab left the list empties and nothing is asked.
        h.index->backlinksScript.fallback = {backlink("z.md")};
        h.workspace.documents().closeTab(first->id());
        QCOMPARE(askedPaths(*h.index).back(), std::string("c.md"));
        QCOMPARE(model.display(), BacklinksDisplay::list);
        const auto calls = h.index->backlinksCalls.size();
        h.workspace.documents().closeTab(second->id());
        QCOMPARE(h.index->backlinksCalls.size(), calls);
        QVERIFY(model.links().empty());
        QCOMPARE(model.display(), BacklinksDisplay::noDocument);
    }

    void theLinksAreShownAsTheIndexAnswers() {
        BacklinksHarness h;
        h.open(QStringLiteral("target.md"));
        BacklinksSidebarModel model(h.workspace);
        // Two links on one line stay two rows; the order is the index's.
        h.index->backlinksScript
            .then({backlink("z.md", 3), backlink("a.md", 12), backlink("a.md", 12)})
            .thenThrow(FfiError{FfiError::Io{"disk gone"}});
        model.reload();
        QCOMPARE(model.links().size(), 3u);
        QCOMPARE(model.links()[0].fromPath, QStringLiteral("z.md"));
        QVERIFY(model.links()[1] ==
                (Backlink{QStringLiteral("a.md"), 12, QStringLiteral("see [[target]] here"), 0}));
        QCOMPARE(model.display(), BacklinksDisplay::list);
        // A failing query is no links, silently.
        model.reload();
        QVERIFY(model.links().empty());
        QCOMPARE(model.display(), BacklinksDisplay::noBacklinks);
        QVERIFY(!h.workspace.prompts().errorAlert());
    }

    void withoutAFolderOrIndexThereIsNoWorkspace() {
        IndexedWorkspaceHarness h;
        h.open(QStringLiteral("a.md"));
        BacklinksSidebarModel model(h.workspace);
        model.reload();
        QCOMPARE(model.display(), BacklinksDisplay::noWorkspace);

        // A folder whose index failed to open.
        h.indexProvider->openFailure = FfiError{FfiError::Io{"locked"}};
        QSignalSpy changed(&model, &BacklinksSidebarModel::changed);
        h.attach();
        QVERIFY(changed.count() > 0);
        QVERIFY(h.workspace.workspaceRoot());
        QCOMPARE(model.display(), BacklinksDisplay::noWorkspace);
    }

    void rowsText() {
        const Backlink link = Backlink::of(backlink("notes/a.md", 12));
        QCOMPARE(backlinkLineText(link), QStringLiteral("L12"));
        QCOMPARE(backlinkAccessibleLabel(link), QStringLiteral("notes/a.md, line 12"));
    }

    void aLinkOpensTheLinkingFileAtTheLink() {
        BacklinksHarness h;
        h.open(QStringLiteral("target.md"));
        h.file(QStringLiteral("notes/from.md"));
        BacklinksSidebarModel model(h.workspace);
        model.openLink(Backlink::of(backlink("notes/from.md", 4, 77)));
        QCOMPARE(h.workspace.documents().activeTab()->filePath(),
                 h.path(QStringLiteral("notes/from.md")));
        QCOMPARE(h.workspace.documents().activeTab()->pendingJump()->offset, 77u);
        // The tab switch asks again, for the file now active.
        QCOMPARE(askedPaths(*h.index).back(), std::string("notes/from.md"));
    }
};

QTEST_MAIN(BacklinksSidebarModelTest)
#include "backlinks_sidebar_model_test.moc"
