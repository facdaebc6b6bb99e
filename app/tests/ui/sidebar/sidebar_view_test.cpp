/*
 * Drives a SidebarView on a workspace harness and checks its expanded and rail forms through real
 * button clicks. A click either changes the tab kept in the workspace layout or reaches the
 * callback given to the view, while a preference change switches the form. The tests then read
 * back the section widget and the button texts. Each test makes its own fixture, so layout,
 * preferences and recorded find actions start afresh. Buttons are picked by position, so the
 * indices rely on the section order that the first test pins.
 */
#include "WorkspaceHarness.h"
#include "sidebar/FilesSidebarView.h"
#include "sidebar/SearchSidebarView.h"
#include "sidebar/SidebarView.h"
#include "sidebar/TocSidebarView.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

using quillet::app::FilesSidebarView;
using quillet::app::SearchSidebarView;
using quillet::app::SidebarMode;
using quillet::app::SidebarTab;
using quillet::app::SidebarView;
using quillet::app::TocSidebarView;
using quillet::app::Workspace;
using quillet::app::WorkspaceHarness;

namespace {

struct SidebarFixture {
    WorkspaceHarness h;
    QList<int> findActions;
    // Must stay below the harness and the action list: members are built in declaration order, and
    // the view takes the workspace at once while its callback appends to the list.
    SidebarView view{h.workspace, [this](int action) { findActions.append(action); }};

    // Folds a button into one string, name, tooltip and symbol joined by bars with a star when
    // checked, so one comparison covers texts, order and selection. The checked ToC button reads
    // "ToC|ToC|list.bullet.indent*".
    QStringList names() const {
        QStringList out;
        for (QAbstractButton* button : view.sectionButtons()) {
            out << button->accessibleName() + "|" + button->toolTip() + "|" +
                       button->property("symbol").toString() + (button->isChecked() ? "*" : "");
        }
        return out;
    }
};

} // namespace

class SidebarViewTest : public QObject {
    Q_OBJECT
private slots:
    void expandedFormListsTheSectionsInOrder() {
        SidebarFixture f;
        QVERIFY(!f.view.isRail());
        QCOMPARE(f.view.minimumWidth(), 160);
        QCOMPARE(f.view.picker()->accessibleName(), QString("Sidebar"));
        QCOMPARE(f.view.picker()->toolTip(), QString("Sidebar sections"));
        QCOMPARE(f.names(),
                 QStringList({"ToC|ToC|list.bullet.indent*", "Documents|Documents|doc.on.doc",
                              "Files|Files|folder", "Search|Search|magnifyingglass",
                              "Backlinks|Backlinks|link"}));
        QVERIFY(qobject_cast<TocSidebarView*>(f.view.sectionView()));
        QCOMPARE(f.view.findButton()->toolTip(), QString("Find in document"));
        QCOMPARE(f.view.findButton()->accessibleName(), QString("Find in document"));
        // Not the Search section's symbol.
        QCOMPARE(f.view.findButton()->property("symbol").toString(),
                 QString("doc.text.magnifyingglass"));
        f.view.findButton()->click();
        QCOMPARE(f.findActions, QList<int>({1}));
    }

    void switchingSectionsMakesTheSectionAfresh() {
        SidebarFixture f;
        auto* toc = qobject_cast<TocSidebarView*>(f.view.sectionView());
        toc->filterField()->setText("setup");
        QPointer<QWidget> first = toc;

        f.view.sectionButtons()[2]->click();
        QCOMPARE(f.h.workspace.layout().sidebarTab(), SidebarTab::files);
        QVERIFY(qobject_cast<FilesSidebarView*>(f.view.sectionView()));
        QVERIFY(f.names()[2].endsWith("*"));
        // Runs pending deleteLater calls now. The test has not gone back to the event loop, so
        // without this a section put away that way would still exist and the QPointer would not
        // yet be null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!first);

        // A registered factory replaces the view of the shown section.
        QList<Workspace*> handed;
        f.view.registerSection(SidebarTab::files, [&handed](Workspace& workspace, QWidget* parent) {
            handed.append(&workspace);
            auto* made = new QWidget(parent);
            made->setObjectName("files");
            return made;
        });
        QCOMPARE(f.view.sectionView()->objectName(), QString("files"));
        // A single entry proves that registering ran the factory once, at once, for the section
        // already on show.
        QCOMPARE(handed, QList<Workspace*>({&f.h.workspace}));

        f.h.workspace.layout().setSidebarTab(SidebarTab::toc);
        toc = qobject_cast<TocSidebarView*>(f.view.sectionView());
        QVERIFY(toc);
        // The filter held "setup" before the switch; an empty field shows that the new view
        // carries nothing over from the old one.
        QCOMPARE(toc->filterField()->text(), QString());
    }

    void railChangesOnlyTheSection() {
        SidebarFixture f;
        f.h.preferences.setSidebarMode(SidebarMode::rail);
        QVERIFY(f.view.isRail());
        QCOMPARE(f.view.maximumWidth(), 44);
        QVERIFY(!f.view.sectionView());
        QVERIFY(!f.view.picker());
        QCOMPARE(f.names(),
                 QStringList({"ToC|ToC|list.bullet.indent*", "Documents|Documents|doc.on.doc",
                              "Files|Files|folder", "Search|Search|magnifyingglass",
                              "Backlinks|Backlinks|link"}));
        for (QAbstractButton* button : f.view.sectionButtons()) {
            QCOMPARE(button->size(), QSize(44, 44));
        }

        f.view.sectionButtons()[3]->click();
        // The second click lands on the section already chosen. It must neither uncheck the button
        // nor open the expanded form.
        f.view.sectionButtons()[3]->click();
        QCOMPARE(f.h.workspace.layout().sidebarTab(), SidebarTab::search);
        QVERIFY(f.names()[3].endsWith("*"));
        QCOMPARE(f.h.preferences.values().sidebarMode, SidebarMode::rail);
        QVERIFY(f.view.isRail());
        QVERIFY(!f.view.sectionView());
        f.view.findButton()->click();
        QCOMPARE(f.findActions, QList<int>({1}));

        // Back to the expanded form (hidden draws it too): the chosen section shows.
        f.h.preferences.setSidebarMode(SidebarMode::hidden);
        QVERIFY(!f.view.isRail());
        QVERIFY(qobject_cast<SearchSidebarView*>(f.view.sectionView()));
        QVERIFY(f.names()[3].endsWith("*"));
    }
};

QTEST_MAIN(SidebarViewTest)
#include "sidebar_view_test.moc"
