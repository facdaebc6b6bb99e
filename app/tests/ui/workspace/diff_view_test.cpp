// The compare sheet over a session of a fake buffer: what it lists, what its
// buttons do, and the presenter that shows it for a window's workspace.
#include "FakeDiffBuffer.h"
#include "FakeScheduler.h"
#include "LogCapture.h"
#include "TestFiles.h"
#include "WorkspaceHarness.h"
#include "document/DiffSession.h"
#include "workspace/DiffView.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using quillet::api::FfiDiffHunk;
using quillet::api::FfiDiffHunkLineKind;
using quillet::api::FfiError;
using quillet::api::FfiReplacement;
using quillet::app::changedLineHunk;
using quillet::app::DiffSession;
using quillet::app::DiffSheetPresenter;
using quillet::app::DiffView;
using quillet::app::DocumentTab;
using quillet::app::FakeDiffBuffer;
using quillet::app::FakeScheduler;
using quillet::app::LogCapture;
using quillet::app::WorkspaceHarness;

namespace {

// A sheet over a two-hunk comparison with the file on disk.
struct Sheet {
    // Members are destroyed in reverse order, so the view goes first, then the session and the
    // tab, and the buffer, scheduler and folder they were built on go last.
    QTemporaryDir folder;
    FakeScheduler scheduler;
    FakeDiffBuffer buffer;
    QSharedPointer<DocumentTab> tab;
    QSharedPointer<DiffSession> session;
    // Counts the calls of the view's dismiss callback, so a test can tell one dismissal from none
    // or two.
    int dismissals = 0;
    std::unique_ptr<DiffView> view;

    explicit Sheet(std::vector<FfiDiffHunk> hunks = {changedLineHunk(1, 2), changedLineHunk(2, 9)},
                   bool dirty = false) {
        const QString path = folder.filePath(QStringLiteral("a.md"));
        quillet::app::writeFile(path, "disk text\n");
        buffer.differences = std::move(hunks);
        // Captures the flag by value because the parameter is gone once the constructor returns.
        buffer.document->onIsDirty = [dirty] { return dirty; };
        tab.reset(new DocumentTab(QUrl::fromLocalFile(path), buffer.document, false, scheduler));
        session = QSharedPointer<DiffSession>::create(
            tab, DiffSession::Target{DiffSession::Target::Disk{}});
        // The comparison runs before the view is built, so the first build already has its hunks
        // to list.
        session->compute();
        view = std::make_unique<DiffView>(session, [this] { ++dismissals; });
        view->show();
    }

    // The widgets of that name on show. Rows a rebuild added are shown on
    // the next turn of the event loop, as a layout shows its new widgets.
    template <class W = QWidget> QList<W*> all(const char* name) const {
        QCoreApplication::sendPostedEvents();
        QList<W*> visible;
        for (W* widget : view->findChildren<W*>(QString::fromUtf8(name))) {
            // Measured against the sheet, not the screen, so a widget hidden inside it is left out
            // even if the sheet itself is closed.
            if (widget->isVisibleTo(view.get())) {
                visible.append(widget);
            }
        }
        return visible;
    }
    // Unlike all(), this also finds a hidden button, which lets a test check that one is not
    // visible. The result is null if no button has that name.
    QPushButton* button(const char* name) const { return view->findChild<QPushButton*>(name); }
    QStringList texts(const char* name) const {
        QStringList out;
        for (const QLabel* label : all<QLabel>(name)) {
            out.append(label->text());
        }
        return out;
    }
};

} // namespace

class DiffViewTest : public QObject {
    Q_OBJECT
private slots:
    void theSheetListsTheHunksWithTheirLines() {
        // The starts are zero-based and the range text is one-based: old start 0 with 2 lines and
        // new start 0 with 3 lines read as 1,2 and 1,3. The counts fit the lines: context and
        // delete make 2 old ones, context and insert make 2 of the 3 new ones.
        const FfiDiffHunk first{1,
                                0,
                                2,
                                0,
                                3,
                                {{FfiDiffHunkLineKind::context, ""},
                                 {FfiDiffHunkLineKind::delete_, "old"},
                                 {FfiDiffHunkLineKind::insert, "new"}}};
        Sheet s({first, changedLineHunk(2, 9)});
        QCOMPARE(s.view->windowModality(), Qt::WindowModal);
        QVERIFY(s.view->minimumWidth() >= 640 && s.view->minimumHeight() >= 420);
        QCOMPARE(s.texts("diffTitle"), QStringList{"Compare with disk"});
        QCOMPARE(s.all("hunk").size(), 2);
        QCOMPARE(s.texts("hunkRange"), (QStringList{QStringLiteral("@@ \u22121,2 +1,3 @@"),
                                                    QStringLiteral("@@ \u221210,1 +10,1 @@")}));
        QCOMPARE(s.all("restoreHunk").size(), 2);

        const QStringList markers = s.texts("diffMarker");
        // The markers of all hunks come in one flat list; the first three belong to the first
        // hunk.
        QCOMPARE(markers.mid(0, 3), (QStringList{" ", QStringLiteral("\u2212"), "+"}));
        QCOMPARE(s.texts("diffText").mid(0, 3), (QStringList{" ", "old", "new"}));
        const QList<QWidget*> rows = s.all("diffLine");
        // The accessible name says the change in words, since the marker alone would be read out
        // as a symbol.
        QCOMPARE(rows[1]->accessibleName(), QString("removed: old"));
        QCOMPARE(rows[2]->accessibleName(), QString("added: new"));
        // An empty line keeps the height of a row with text.
        QCOMPARE(rows[0]->sizeHint().height(), rows[1]->sizeHint().height());

        QPushButton* replace = s.button("replaceBuffer");
        QCOMPARE(replace->text(), QString("Replace buffer with disk"));
        QVERIFY(replace->isVisible());
    }

    void noDifferences() {
        Sheet s(std::vector<FfiDiffHunk>{});
        QCOMPARE(s.texts("diffEmpty"), QStringList{"No differences."});
        QVERIFY(s.all("hunk").isEmpty());
        // With nothing to replace, the button still exists but is hidden, so it is looked up by
        // name and not through all().
        QVERIFY(!s.button("replaceBuffer")->isVisible());
    }

    void restoringOneHunkLeavesTheOther() {
        Sheet s;
        QTest::mouseClick(s.all<QPushButton>("restoreHunk").at(1), Qt::LeftButton);
        QCOMPARE(s.all("hunk").size(), 1);
        QCOMPARE(s.texts("hunkRange"), QStringList{QStringLiteral("@@ \u22123,1 +3,1 @@")});
        // A restore is a single edit call, and it leaves the sheet open for the remaining hunks.
        QCOMPARE(s.buffer.document->applyEditsCalls.size(), std::size_t{1});
        QCOMPARE(s.dismissals, 0);
        QVERIFY(s.view->isVisible());
    }

    void aRefusedRestoreShowsItsError() {
        Sheet s;
        // The return type is spelled out because a body that only throws would be deduced as void.
        s.buffer.document->onApplyEdits = [](const std::vector<FfiReplacement>&) -> std::uint64_t {
            throw FfiError{FfiError::Overlap{3, 7}};
        };
        LogCapture log;
        QTest::mouseClick(s.all<QPushButton>("restoreHunk").at(0), Qt::LeftButton);
        QCOMPARE(s.texts("diffError"), QStringList{"Overlapping edits at 3…7."});
        // The error takes the place of the hunks, and the sheet stays open so that it can be read.
        QVERIFY(s.all("hunk").isEmpty());
        QVERIFY(s.view->isVisible());
    }

    void theFooterReplacesTheBufferAndCloses() {
        Sheet s;
        QTest::mouseClick(s.button("replaceBuffer"), Qt::LeftButton);
        // The fake buffer has no differences left once the replacement is applied, which shows
        // that the edit got through before the sheet closed.
        QVERIFY(s.buffer.differences.empty());
        QCOMPARE(s.dismissals, 1);
        QVERIFY(!s.view->isVisible());
    }

    void unsavedEditsAreDiscardedOnlyWhenTheUserAgrees_data() {
        // Qt Test runs the function of the same name without _data once for each row here.
        QTest::addColumn<bool>("agree");
        QTest::newRow("replace") << true;
        QTest::newRow("cancel") << false;
    }
    void unsavedEditsAreDiscardedOnlyWhenTheUserAgrees() {
        QFETCH(bool, agree);
        // The dirty flag makes the button ask first; in the footer test above, a clean buffer is
        // replaced at once.
        Sheet s({changedLineHunk(1, 2)}, true);
        QTest::mouseClick(s.button("replaceBuffer"), Qt::LeftButton);
        // The click returns while the box is still open, so the test can look at the question and
        // answer it itself.
        auto* question = s.view->findChild<QMessageBox*>(QStringLiteral("replaceQuestion"));
        QVERIFY(question && question->isVisible());
        QCOMPARE(question->text(), QString("Discard the unsaved changes in “a.md”?"));
        // Until there is an answer, the buffer must not have been edited.
        QVERIFY(s.buffer.document->applyEditsCalls.empty());

        // Cancel is the answer unless the loop finds the Replace button, which is looked up by its
        // text. If that text changed, the "replace" row would press Cancel and fail below.
        QAbstractButton* answer = question->button(QMessageBox::Cancel);
        for (QAbstractButton* button : question->buttons()) {
            if (agree && button->text() == QStringLiteral("Replace")) {
                answer = button;
            }
        }
        QTest::mouseClick(answer, Qt::LeftButton);
        // Agreeing empties the differences and dismisses once; cancelling changes neither and
        // keeps the sheet open.
        QCOMPARE(s.buffer.differences.empty(), agree);
        QCOMPARE(s.dismissals, agree ? 1 : 0);
        QCOMPARE(s.view->isVisible(), !agree);
        // Either answer must clear the pending question.
        QVERIFY(!s.session->isReplaceQuestionPending());
    }

    void doneAndEscapeDismiss() {
        Sheet done;
        QCOMPARE(done.button("doneButton")->text(), QString("Done"));
        QTest::mouseClick(done.button("doneButton"), Qt::LeftButton);
        QCOMPARE(done.dismissals, 1);
        QVERIFY(!done.view->isVisible());

        // A second sheet, because Done has already closed the first.
        Sheet escape;
        QTest::keyClick(escape.view.get(), Qt::Key_Escape);
        QCOMPARE(escape.dismissals, 1);
        QVERIFY(!escape.view->isVisible());
    }

    void theWindowShowsTheWorkspacesSession() {
        WorkspaceHarness h;
        QWidget window;
        // Shown first, since a child sheet can't be visible while its parent window is hidden.
        window.show();
        DiffSheetPresenter presenter(h.workspace, &window);
        QVERIFY(!presenter.sheet());

        const auto tab = h.open(QStringLiteral("a.md"));
        // Each call makes a new session over the same tab, so the second one differs from the
        // first by identity alone.
        const auto makeSession = [&] {
            return QSharedPointer<DiffSession>::create(
                tab, DiffSession::Target{DiffSession::Target::Disk{}});
        };
        const auto first = makeSession();
        h.workspace.prompts().setDiffSession(first);
        // A QPointer turns null when the sheet is deleted, which the replacement check below
        // relies on.
        QPointer<DiffView> shown = presenter.sheet();
        QVERIFY(shown && shown->isVisible());
        QCOMPARE(shown->parentWidget(), &window);
        QCOMPARE(shown->session(), first);

        // A newer session takes the sheet's place.
        h.workspace.prompts().setDiffSession(makeSession());
        QVERIFY(presenter.sheet() && presenter.sheet() != shown);
        // The old sheet may be deleted only when the event loop runs, so this waits instead of
        // checking once.
        QTRY_VERIFY(!shown);

        // Done has to reach the workspace: it clears the session there, and the presenter then has
        // no sheet.
        QTest::mouseClick(presenter.sheet()->findChild<QPushButton*>("doneButton"), Qt::LeftButton);
        QVERIFY(!h.workspace.prompts().diffSession());
        QVERIFY(!presenter.sheet());
    }
};

QTEST_MAIN(DiffViewTest)
#include "diff_view_test.moc"
