// The documents section over a workspace of fakes: the two groups, their
// empty texts, the rows' marks and what a click does.
#include "WorkspaceHarness.h"
#include "sidebar/DocumentsSidebarModel.h"

#include <QSignalSpy>
#include <QTest>

using quillet::app::DocumentGroup;
using quillet::app::DocumentRow;
using quillet::app::DocumentRowKind;
using quillet::app::DocumentsSidebarModel;
using quillet::app::WorkspaceHarness;

namespace {

QStringList names(const DocumentGroup& group) {
    QStringList result;
    for (const DocumentRow& row : group.rows) {
        result << row.name;
    }
    return result;
}

} // namespace

// The tests change the workspace through the harness and read the result back with groups(), which
// reflects the state at the time of the call. Group 0 holds the open tabs and group 1 the recent
// files, and clicks are simulated by passing a row to activate.
class DocumentsSidebarModelTest : public QObject {
    Q_OBJECT

private slots:
    // Both groups are there even with nothing to list, each with its header and its own text for
    // the empty case.
    void anEmptyWindowShowsBothGroupsEmpty() {
        WorkspaceHarness h;
        const DocumentsSidebarModel model(h.workspace);
        const auto groups = model.groups();
        QCOMPARE(groups[0].header, QStringLiteral("Currently Open"));
        QCOMPARE(groups[0].emptyText, QStringLiteral("No open documents"));
        QCOMPARE(groups[1].header, QStringLiteral("Recently Opened"));
        QCOMPARE(groups[1].emptyText, QStringLiteral("No recent files"));
        QVERIFY(groups[0].rows.empty());
        QVERIFY(groups[1].rows.empty());
    }

    void openTabsAndRecentFiles() {
        WorkspaceHarness h;
        // Added to the recent files without being opened, so it must show up in the second group
        // and not in the first.
        h.recents.add(QUrl::fromLocalFile(h.file(QStringLiteral("old.md"))));
        const auto first = h.open(QStringLiteral("a/notes.md"));
        const auto second = h.open(QStringLiteral("b/notes.md"));
        // Opening b/notes.md made it the active tab. Going back to the first one puts the active
        // mark and the edited mark on different rows, so neither can stand in for the other.
        h.workspace.documents().selectTab(first->id());
        h.edit(second);
        // Made after the tabs were opened and edited, so the rows have to come from the current
        // state and not from signals seen earlier.
        const DocumentsSidebarModel model(h.workspace);

        // A local copy that must stay alive as long as the row references taken from it below.
        const auto groups = model.groups();
        // Two files of one name show the same text; their folders are not told.
        QCOMPARE(names(groups[0]), (QStringList{"notes.md", "notes.md"}));
        const DocumentRow& active = groups[0].rows[0];
        const DocumentRow& dirty = groups[0].rows[1];
        QVERIFY(active.isActive && !active.isDirty);
        QVERIFY(!dirty.isActive && dirty.isDirty);
        QCOMPARE(active.symbol(), QStringLiteral("doc.text"));
        QCOMPARE(active.accessibleValue(), QStringLiteral("Saved"));
        QCOMPARE(dirty.accessibleValue(), QStringLiteral("Edited"));
        QVERIFY(active.accessibleHint().isEmpty());
        // The two rows show the same name, so only the key can tell them apart.
        QVERIFY(active.key() != dirty.key());

        // Newest first; an open file is listed in both groups.
        QCOMPARE(names(groups[1]), (QStringList{"notes.md", "notes.md", "old.md"}));
        const DocumentRow& recent = groups[1].rows[2];
        QCOMPARE(recent.kind, DocumentRowKind::recentFile);
        QCOMPARE(recent.symbol(), QStringLiteral("clock"));
        QCOMPARE(recent.accessibleHint(), QStringLiteral("Open recent file"));
        QVERIFY(recent.accessibleValue().isEmpty());
        QVERIFY(!recent.isDirty && !recent.isActive);
        QCOMPARE(recent.key(), h.path(QStringLiteral("old.md")));
    }

    // The spy is cleared before each step so that a signal is credited to the right change. Checks
    // ask for at least one signal and not an exact number, since one action may touch both tabs
    // and recent files.
    void everyChangeTheSectionShowsIsSignalled() {
        WorkspaceHarness h;
        const auto first = h.open(QStringLiteral("a.md"));
        DocumentsSidebarModel model(h.workspace);
        QSignalSpy changed(&model, &DocumentsSidebarModel::changed);

        const auto second = h.open(QStringLiteral("b.md"));
        QVERIFY(changed.count() > 0);
        changed.clear();
        h.workspace.documents().selectTab(first->id());
        QVERIFY(changed.count() > 0);
        changed.clear();
        h.edit(second); // a tab opened after the model was made
        QVERIFY(model.groups()[0].rows[1].isDirty);
        QVERIFY(changed.count() > 0);
        changed.clear();
        // Gives the tab another file name without opening or closing anything, so the model has to
        // follow each tab's own changes and not just the list of tabs.
        second->setUrl(QUrl::fromLocalFile(h.path(QStringLiteral("c.md"))));
        QCOMPARE(model.groups()[0].rows[1].name, QStringLiteral("c.md"));
        QVERIFY(changed.count() > 0);
        changed.clear();
        h.recents.remove(first->url());
        QVERIFY(changed.count() > 0);
    }

    // The steps build on each other, and rows are fetched again before a click because earlier
    // clicks change the lists.
    void clicksSelectTabsAndOpenRecentFiles() {
        WorkspaceHarness h;
        const auto first = h.open(QStringLiteral("a.md"));
        const auto second = h.open(QStringLiteral("b.md"));
        const QString recentPath = h.file(QStringLiteral("r.md"));
        h.recents.add(QUrl::fromLocalFile(recentPath));
        DocumentsSidebarModel model(h.workspace);

        model.activate(model.groups()[0].rows[0]);
        QCOMPARE(h.workspace.documents().activeTab(), first);
        // The active tab's row selects it again; it stays active.
        model.activate(model.groups()[0].rows[0]);
        QCOMPARE(h.workspace.documents().activeTab(), first);

        // r.md was added last, after both files had been opened, so it heads the recent list. It
        // gets a tab of its own, the third.
        model.activate(model.groups()[1].rows[0]);
        QCOMPARE(h.workspace.documents().activeTab()->filePath(), recentPath);
        QCOMPARE(h.workspace.documents().tabs().size(), 3);
        // A recent row of an open file selects that file's tab.
        const auto rows = model.groups()[1].rows;
        // Looked up by name, which keeps the step independent of the list's order. The iterator
        // points into the local copy of the rows.
        const auto b = std::ranges::find(rows, QStringLiteral("b.md"), &DocumentRow::name);
        model.activate(*b);
        QCOMPARE(h.workspace.documents().activeTab(), second);
        // Still three tabs: the existing tab was selected and no second one was opened for the
        // same file.
        QCOMPARE(h.workspace.documents().tabs().size(), 3);

        // A recent file that is gone leaves the list with a notice.
        QFile::remove(recentPath);
        // r.md is still first, so selecting b.md did not move that file to the front. It also
        // still has an open tab, yet the click reports it as missing: the check on disk comes
        // before the search for a tab.
        model.activate(model.groups()[1].rows[0]);
        QCOMPARE(h.workspace.prompts().lastNotice()->message,
                 QStringLiteral("“r.md” could not be found."));
        // One click both shows the notice and removes the entry; the other two keep their order.
        QCOMPARE(names(model.groups()[1]), (QStringList{"b.md", "a.md"}));
    }
};

QTEST_MAIN(DocumentsSidebarModelTest)
#include "documents_sidebar_model_test.moc"
