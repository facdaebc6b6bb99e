/*
 * Drives FileTreeModel against a recording fake index and checks its nodes, its opened set, its
 * signals and the listing calls it makes. Fixture wires the fake core into a LiveWorkspaceIndex
 * and hands that to the model as its handle. A listing request reaches a lambda that reads the
 * fixture's maps at call time, so a test can change a listing or make it fail between two calls.
 * Setting the handle lists nothing by itself, so a test that needs nodes calls reload first.
 */
#include "client/testing/recording_fakes.h"
#include "index/LiveWorkspaceIndex.h"
#include "sidebar/FileTreeModel.h"

#include <QMap>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

using quillet::api::FfiError;
using quillet::api::FfiTreeEntry;
using quillet::api::testing::RecordingFfiWorkspaceIndex;
using quillet::app::FileTreeModel;
using quillet::app::LiveWorkspaceIndex;
using Node = FileTreeModel::Node;

namespace {

// For a top-level path rfind gives npos, and npos + 1 wraps to 0, so the name is the whole path;
// "a/b" gives "b".
FfiTreeEntry folder(const std::string& path) {
    return {path.substr(path.rfind('/') + 1), path, true};
}
FfiTreeEntry file(const std::string& path) {
    return {path.substr(path.rfind('/') + 1), path, false};
}

// A workspace of a/, a/b/, a/b/deep.md, a/x.md and top.md, listed by a fake
// index; folders named in `failing` cannot be listed.
struct Fixture {
    std::shared_ptr<RecordingFfiWorkspaceIndex> core =
        std::make_shared<RecordingFfiWorkspaceIndex>();
    // Built from core, so it has to be declared after it.
    std::shared_ptr<LiveWorkspaceIndex> index = std::make_shared<LiveWorkspaceIndex>(core);
    QMap<QString, std::vector<FfiTreeEntry>> listings{
        {"", {folder("a"), file("top.md")}},
        {"a", {folder("a/b"), file("a/x.md")}},
        {"a/b", {file("a/b/deep.md")}},
    };
    QSet<QString> failing;
    // Declared last so that it is destroyed first, while the index and the maps still exist.
    FileTreeModel model;

    Fixture() {
        // Captures this, so a Fixture must stay where it was built.
        core->onListChildren = [this](const std::string& dir) {
            const QString key = QString::fromStdString(dir);
            // Checked before the listings, so a folder with entries can still fail.
            if (failing.contains(key)) {
                throw FfiError{FfiError::Io{"not a folder"}};
            }
            return listings.value(key);
        };
        model.setHandle(index);
    }
    QStringList listed() const {
        QStringList dirs;
        for (const auto& call : core->listChildrenCalls) {
            dirs << QString::fromStdString(call.dir);
        }
        return dirs;
    }
    // Looked up afresh on each call, because a reload may replace the nodes.
    const Node& a() const { return model.roots().at(0); }
};

} // namespace

class FileTreeModelTest : public QObject {
    Q_OBJECT
private slots:
    void reloadBuildsTheTopLevel() {
        Fixture f;
        f.model.reload();
        QCOMPARE(f.model.roots().size(), std::size_t{2});
        const Node& a = f.a();
        QCOMPARE(a.name, QString("a"));
        QVERIFY(a.isDir);
        // No children value means not loaded; an empty list means loaded with nothing in it.
        QVERIFY(!a.children); // never opened
        QVERIFY(!a.isLoading);
        const Node& top = f.model.roots().at(1);
        QCOMPARE(top.path, QString("top.md"));
        QVERIFY(top.children && top.children->empty()); // a file
    }

    void reloadWithoutAHandleEmptiesTheTree() {
        Fixture f;
        f.model.reload();
        f.model.setHandle({});
        f.model.reload();
        QVERIFY(f.model.roots().empty());

        // A handle whose index was released counts as none.
        Fixture g;
        g.model.reload();
        // This releases the index, so the checks below hold only if the model does not own it.
        g.index.reset();
        const std::size_t calls = g.core->listChildrenCalls.size();
        g.model.loadChildren("a");
        QCOMPARE(g.core->listChildrenCalls.size(), calls);
        g.model.reload();
        QVERIFY(g.model.roots().empty());
    }

    void aFailedRootListingStillTriesTheOpenedFolders() {
        Fixture f;
        f.model.reload();
        f.model.toggle("a");
        f.failing = {""};
        f.model.reload();
        QVERIFY(f.model.roots().empty());
        // The first two calls, "" and "a", came from the first reload and the toggle; the rest
        // belong to the failed reload.
        QCOMPARE(f.listed().mid(2), QStringList({"", "a"}));
        QCOMPARE(f.model.expanded(), QSet<QString>({"a"}));
    }

    void openingListsAfreshAndClosingKeepsTheChildren() {
        Fixture f;
        f.model.reload();
        QSignalSpy expanded(&f.model, &FileTreeModel::expandedChanged);
        f.model.toggle("a");
        QCOMPARE(f.a().children->size(), std::size_t{2});
        QVERIFY(!f.a().children->at(0).children); // a/b not opened

        f.model.toggle("a");
        QVERIFY(f.model.expanded().isEmpty());
        QCOMPARE(f.a().children->size(), std::size_t{2});

        f.listings["a"] = {file("a/new.md")};
        f.model.toggle("a");
        // Two openings of a make two listings; the closing between them makes none.
        QCOMPARE(f.listed(), QStringList({"", "a", "a"}));
        QCOMPARE(f.a().children->at(0).path, QString("a/new.md"));
        QCOMPARE(expanded.count(), 3);
    }

    void aFolderThatCannotBeListedShowsEmpty() {
        Fixture f;
        f.model.reload();
        f.failing = {"a"};
        f.model.toggle("a");
        QVERIFY(f.a().children && f.a().children->empty());
    }

    void loadingAPathNotInTheTreeChangesNothing() {
        Fixture f;
        f.model.reload();
        // A copy, so it can be compared after the model has been asked to change.
        const auto before = f.model.roots();
        QSignalSpy roots(&f.model, &FileTreeModel::rootsChanged);
        f.model.loadChildren("a/b"); // its parent is not loaded
        f.model.loadChildren("gone");
        QVERIFY(f.model.roots() == before);
        QCOMPARE(roots.count(), 0);
        // A reload that finds the same tree signals nothing either.
        f.model.reload();
        QCOMPARE(roots.count(), 0);
    }

    void nestedOpenedFoldersLoadOnceTheirParentIsLoaded() {
        Fixture f;
        f.model.reload();
        f.model.toggle("a");
        f.model.toggle("a/b");
        QCOMPARE(f.a().children->at(0).children->size(), std::size_t{1});

        // Closing the parent keeps the child opened.
        f.model.toggle("a");
        QCOMPARE(f.model.expanded(), QSet<QString>({"a/b"}));
        f.model.reload();
        // The reload rebuilt a, which is closed, so a/b has no node to fill although it is still
        // in the opened set.
        QVERIFY(!f.a().children);

        // Opening the parent lists it alone; a reload fills both, parents first.
        f.model.toggle("a");
        QVERIFY(!f.a().children->at(0).children);
        f.model.reload();
        const Node& b = f.a().children->at(0);
        QCOMPARE(b.children->size(), std::size_t{1});
        QCOMPARE(b.children->at(0).name, QString("deep.md"));
    }

    void everyHandleAssignmentSignals() {
        Fixture f;
        QSignalSpy handle(&f.model, &FileTreeModel::handleChanged);
        // The same handle twice still signals twice; the fixture's own assignment came before the
        // spy.
        f.model.setHandle(f.index);
        f.model.setHandle(f.index);
        QCOMPARE(handle.count(), 2);
        QCOMPARE(f.model.handle(), std::shared_ptr<quillet::app::WorkspaceIndexHandle>(f.index));
    }
};

// The .moc include is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(FileTreeModelTest)
#include "file_tree_model_test.moc"
