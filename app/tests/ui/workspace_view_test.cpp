/*
 * Checks how the workspace's state reaches the main view: the active tab in the editor pane, the
 * notice bar, error alerts and the question before a dirty tab closes. Each test builds its own
 * harness and view, changes the workspace and then looks up the resulting widgets among the view's
 * children. The harness is declared first because the view refers to its workspace and scheduler.
 */
#include "EditorPane.h"
#include "EditorView.h"
#include "WorkspaceHarness.h"
#include "WorkspaceView.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <algorithm>

using namespace quillet::app;

namespace {

// Returns the first visible button with exactly this text, or null. Hidden buttons are passed
// over, so one that still exists but is no longer shown counts as gone, which the tests use to
// check that a notice went away.
QPushButton* buttonWithText(QWidget& parent, const QString& text) {
    for (QPushButton* button : parent.findChildren<QPushButton*>()) {
        if (button->text() == text && button->isVisible()) {
            return button;
        }
    }
    return nullptr;
}

} // namespace

class WorkspaceViewTest : public QObject {
    Q_OBJECT
private slots:
    void showsTheActiveTabInTheEditor() {
        WorkspaceHarness h;
        WorkspaceView view(h.workspace, h.scheduler);
        view.show();
        QVERIFY(!view.editorPane()->editor());
        QVERIFY(!view.editorPane()->isVisible());
        h.open("a.md");
        QVERIFY(view.editorPane()->isVisible());
        const auto b = h.open("b.md");
        QCOMPARE(view.editorPane()->editor()->tab(), b);
        QCOMPARE(view.windowTitle(), QString("b.md — Quillet"));
        // Going back to an earlier tab has to change the editor's tab too, not just the
        // workspace's index.
        h.workspace.selectTab(0);
        QCOMPARE(view.editorPane()->editor()->tab(), h.workspace.activeTab());
    }

    void noticeBarRunsItsActionAndDismisses() {
        WorkspaceHarness h;
        WorkspaceView view(h.workspace, h.scheduler);
        view.show();
        int runs = 0;
        WorkspaceNotice notice;
        notice.message = "<b>The file on disk differs</b>";
        notice.actionTitle = "Compare with disk";
        // The action replaces the notice that holds it.
        notice.action = [&] {
            ++runs;
            WorkspaceNotice next;
            next.message = "Nothing differs.";
            h.workspace.setLastNotice(next);
        };
        h.workspace.setLastNotice(notice);
        // The message contains markup on purpose: the label has to show the tags as text, since a
        // notice may carry text that was not written as HTML.
        QVERIFY(std::ranges::any_of(view.findChildren<QLabel*>(), [&](const QLabel* label) {
            return label->isVisible() && label->text() == notice.message &&
                   label->textFormat() == Qt::PlainText;
        }));
        QTest::mouseClick(buttonWithText(view, "Compare with disk"), Qt::LeftButton);
        QCOMPARE(runs, 1);
        QCOMPARE(h.workspace.lastNotice()->message, "Nothing differs.");
        QVERIFY(!buttonWithText(view, "Compare with disk"));
        QTest::mouseClick(buttonWithText(view, "Dismiss"), Qt::LeftButton);
        QVERIFY(!h.workspace.lastNotice());
        QVERIFY(!buttonWithText(view, "Dismiss"));
    }

    void alertsShowOneAtATime() {
        WorkspaceHarness h;
        WorkspaceView view(h.workspace, h.scheduler);
        view.show();
        h.workspace.setErrorAlert(WorkspaceAlert{QUuid::createUuid(), "Couldn’t save", "<i>a</i>"});
        auto* box = view.findChild<QMessageBox*>();
        QVERIFY(box && box->isVisible());
        QCOMPARE(box->text(), "<i>a</i>");
        QCOMPARE(box->textFormat(), Qt::PlainText);
        // Set while the first box is still open. Closing that box must clear only its own alert,
        // so this one has to be there afterwards.
        h.workspace.setErrorAlert(WorkspaceAlert{QUuid::createUuid(), "Couldn’t open", "b"});
        box->done(QMessageBox::Ok);
        QVERIFY(h.workspace.errorAlert());
        // The second box may appear only once the event loop runs, and until then the lookup may
        // find nothing or the old box, so the test waits for the text "b".
        QTRY_VERIFY(view.findChild<QMessageBox*>() &&
                    view.findChild<QMessageBox*>()->text() == "b");
    }

    void closingADirtyTabAsksAndDiscards() {
        WorkspaceHarness h;
        WorkspaceView view(h.workspace, h.scheduler);
        view.show();
        const auto tab = h.open("a.md");
        h.edit(tab);
        // closeTab returns while the question is still open, so the test can find the box and
        // answer it. Discard then closes the tab within the click.
        h.workspace.closeTab(0);
        auto* question = view.findChild<QMessageBox*>();
        QVERIFY(question && question->isVisible());
        QVERIFY(question->text().contains("a.md"));
        question->button(QMessageBox::Discard)->click();
        QVERIFY(h.workspace.tabs().isEmpty());
    }
};

QTEST_MAIN(WorkspaceViewTest)
#include "workspace_view_test.moc"
