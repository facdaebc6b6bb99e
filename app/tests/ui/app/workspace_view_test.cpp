/*
 * Tests the window's workspace view over fake documents: which parts it shows, which dialogs it
 * puts up and where the keyboard focus goes. Many tests change the workspace, its prompts or the
 * preferences and read the widgets back; others click, type or drop on the widgets and read the
 * workspace. Fixture serves tests that need the view by itself, while MenuWindow puts the view in
 * a main window with a menu bar, for shortcuts and menu items. Tests that read the preview's text
 * set the provider's answers before they open a tab, and tests that follow the focus first wait
 * for their window to become active.
 */
#include "FakePreviewDocument.h"
#include "WorkspaceViewFixture.h"
#include "app/SplitLayoutView.h"
#include "app/WorkspaceView.h"
#include "commands/AppCommands.h"
#include "commands/MenuBar.h"
#include "commands/OverlayChrome.h"
#include "commands/OverlayPlace.h"
#include "commands/WindowCommandActions.h"
#include "editor/EditorPane.h"
#include "editor/EditorScrollSync.h"
#include "editor/EditorTextView.h"
#include "editor/EditorView.h"
#include "editor/FindBar.h"
#include "preview/DocumentPrinter.h"
#include "preview/PreviewPane.h"
#include "preview/PreviewView.h"
#include "support/ElidedLabel.h"
#include "support/PlainButton.h"
#include "support/SeparatorLine.h"
#include "support/UiEnvironment.h"
#include "workspace/NoticeBar.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

using namespace quillet::app;
using quillet::api::FfiError;

namespace {

// Presses the button with exactly this text. It returns right after the click, because an answer
// can close the box and the loop must not touch its buttons again. When nothing matches, the
// failure is recorded but the calling test goes on.
void click(QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text) {
            button->click();
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no button ") + text));
}

// The platform decides the order of a message box's buttons, so the texts are sorted. Expected
// lists must therefore be written in sorted order too, such as Cancel, Don’t Save, Save.
QStringList buttonTexts(QMessageBox* box) {
    QStringList texts;
    for (QAbstractButton* button : box->buttons()) {
        texts << button->text();
    }
    texts.sort();
    return texts;
}

// Documents whose one block reads "text of <name>".
void answerWithTheirNames(FakeDocumentProvider& provider) {
    // For a.md the base name is "a", the text "text of a" and the length 9. The byte count serves
    // as the UTF-16 length, which holds as long as the names are plain ASCII. The callbacks
    // capture by value because they run after this function has returned, and they ignore the
    // range asked for and give the whole text.
    provider.prepareDocument = [](const QString& path, FakeDocument& document) {
        const std::string text = "text of " + QFileInfo(path).baseName().toStdString();
        const auto length = std::uint64_t(text.size());
        document.onLenUtf16 = [length] { return length; };
        document.onBlocks = [length](std::uint64_t, std::uint64_t) {
            return std::vector{testing::block(0, 0, length)};
        };
        document.onSlice = [text](std::uint64_t, std::uint64_t) { return text; };
        document.onMarkup = [text](std::uint64_t, std::uint64_t) {
            return std::vector{testing::markupOf(0, text)};
        };
    };
}

// Gives an empty string while the pane has no view yet, so a QTRY_COMPARE around it keeps trying
// instead of crashing. The geometry is settled first, so that the text read is up to date.
QString previewText(PreviewPane& pane) {
    if (!pane.view()) {
        return {};
    }
    pane.view()->settleGeometry();
    return pane.view()->document()->toPlainText().trimmed();
}

// The view in a main window with the menu bar over the window's actions,
// as the application's window holds them.
struct MenuWindow {
    // The harness comes first and is thus destroyed last: the workspace outlives the main window
    // and the view that window deletes. The print panel and the actions refer to the window, so
    // they stay below it.
    WorkspaceHarness h;
    QMainWindow window;
    std::shared_ptr<ScriptedFilePanels> panels = std::make_shared<ScriptedFilePanels>();
    QtPrintPanel printPanel{&window};
    WindowCommandActions actions{window, [this] { return &h.workspace; }, *panels, printPanel};
    AppCommands commands{[this] { return &h.workspace; }, [] {}, *panels, h.preferences, actions};
    WorkspaceView* view =
        new WorkspaceView(h.workspace, h.recents, h.scheduler, noRanking, commands, panels);

    MenuWindow() {
        new MenuBar(*window.menuBar(), commands, h.preferences, {});
        // Hands the view to the main window, which deletes it. That is why the member is a plain
        // pointer with no delete of its own.
        window.setCentralWidget(view);
        window.resize(1000, 700);
        window.show();
        // This is just a request to the window system. Tests that depend on focus or shortcuts
        // still wait with qWaitForWindowActive.
        window.activateWindow();
    }
};

// Sends the drop even after a refused enter, which a real drag would not do. The target therefore
// has to refuse unusable data in both handlers, not in the first alone.
void drop(QWidget& target, QMimeData& data, bool expectAccepted) {
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    QCOMPARE(enter.isAccepted(), expectAccepted);
    QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &dropped);
    QCOMPARE(dropped.isAccepted(), expectAccepted);
}

} // namespace

// Each test builds its own harness as a local, so there is no init or cleanup. A slot whose name
// ends in _data supplies the rows for the test of the same name, which runs once per row.
class WorkspaceViewTest : public QObject {
    Q_OBJECT
private slots:
    void placesFollowTheWorkspace() {
        Fixture f;
        QCOMPARE(f.view.minimumSize(), QSize(720, 420));
        // Names the parts that are visible, in the order of the table and not of the screen. The
        // comparisons thus prove which parts show, but say nothing about where they lie.
        const auto shown = [&f] {
            QStringList places;
            const std::pair<const char*, QWidget*> all[] = {
                {"strip", f.view.tabStrip()},
                {"stripDivider", f.view.tabStripDivider()},
                {"start", f.view.startView()},
                {"split", f.view.splitLayout()},
                {"noticeDivider", f.view.noticeDivider()},
                {"notice", f.view.noticeBar()},
                {"statusDivider", f.view.statusDivider()},
                {"status", f.view.statusBar()}};
            for (const auto& [name, widget] : all) {
                if (widget->isVisible()) {
                    places << QString::fromLatin1(name);
                }
            }
            return places;
        };
        QCOMPARE(shown(), (QStringList{"strip", "stripDivider", "start"}));
        // With native tabbing the view's own strip goes, along with its divider. The start view is
        // not affected, as no folder or document is open yet.
        f.h.preferences.setNativeTabbing(true);
        QCOMPARE(shown(), QStringList{"start"});
        f.h.preferences.setNativeTabbing(false);

        // A folder alone is enough to replace the start view with the split layout. The status bar
        // waits for a document, which the next step opens.
        f.h.workspace.openFolder(QUrl::fromLocalFile(f.h.folder));
        QCOMPARE(shown(), (QStringList{"strip", "stripDivider", "split"}));
        f.h.open(QStringLiteral("notes.md"));
        QCOMPARE(shown(),
                 (QStringList{"strip", "stripDivider", "split", "statusDivider", "status"}));
        // The notice adds its bar and a divider of its own, and leaves everything shown before in
        // place.
        WorkspaceNotice notice;
        notice.message = QStringLiteral("Heads up");
        f.h.workspace.prompts().setLastNotice(notice);
        QCOMPARE(shown(), (QStringList{"strip", "stripDivider", "split", "noticeDivider", "notice",
                                       "statusDivider", "status"}));
        QCOMPARE(f.view.window()->windowTitle(), QStringLiteral("notes.md — Quillet"));
    }

    void editorFollowsTheActiveTab() {
        Fixture f;
        // The pane exists from the start, but it has no editor until a tab is open. Code that
        // reaches through it has to expect null.
        QVERIFY(!f.view.editorPane()->editor());
        f.h.open(QStringLiteral("a.md"));
        const auto b = f.h.open(QStringLiteral("b.md"));
        QCOMPARE(f.view.editorPane()->editor()->tab(), b);
        QCOMPARE(f.view.windowTitle(), QStringLiteral("b.md — Quillet"));
        // An edit puts a bullet after the name in the title. Selecting a.md below must drop it
        // again, since the mark belongs to the active tab and not to the window.
        f.h.edit(b);
        QCOMPARE(f.view.windowTitle(), QStringLiteral("b.md • — Quillet"));
        f.h.workspace.documents().selectTab(0);
        QCOMPARE(f.view.editorPane()->editor()->tab(), f.h.workspace.documents().activeTab());
        QCOMPARE(f.view.windowTitle(), QStringLiteral("a.md — Quillet"));
    }

    void bothPanesFollowTheScrollSyncSetting() {
        Fixture f;
        f.h.open(QStringLiteral("a.md"));
        // Reaches through the panes on every call instead of keeping pointers, because another tab
        // can bring another editor and preview with it.
        const auto enabled = [&] {
            return std::pair(f.view.editorPane()->editor()->scrollSync().scrollSyncEnabled(),
                             f.view.previewPane()->view()->model().scrollSyncEnabled());
        };
        QCOMPARE(enabled(), std::pair(true, true));
        f.h.preferences.setScrollSyncEnabled(false);
        QCOMPARE(enabled(), std::pair(false, false));
        // Panes made for another tab start with the setting.
        f.h.open(QStringLiteral("b.md"));
        QCOMPARE(enabled(), std::pair(false, false));
        f.h.preferences.setScrollSyncEnabled(true);
        QCOMPARE(enabled(), std::pair(true, true));
    }

    void closeQuestionAnswers_data() {
        // The last two columns are separate facts: after Cancel the tab stays unsaved, after Don’t
        // Save it goes unsaved, and a failing save leaves it open with its changes and an alert.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("saveFails");
        QTest::addColumn<bool>("tabStays");
        QTest::addColumn<bool>("fileSaved");
        QTest::newRow("save") << "Save" << false << false << true;
        QTest::newRow("don't save") << "Don’t Save" << false << false << false;
        QTest::newRow("cancel") << "Cancel" << false << true << false;
        // The tab whose save fails stays with its text, and the alert says why.
        QTest::newRow("failing save") << "Save" << true << true << false;
    }
    void closeQuestionAnswers() {
        QFETCH(QString, answer);
        QFETCH(bool, saveFails);
        QFETCH(bool, tabStays);
        QFETCH(bool, fileSaved);
        Fixture f;
        const auto tab = f.dirtyTab(QStringLiteral("notes.md"));
        // Set before the close is asked for, because the save runs while the Save button is being
        // clicked.
        if (saveFails) {
            f.h.document(tab)->saveFailure = FfiError{FfiError::ReadOnly{}};
        }
        // Closing a tab with unsaved changes does not close it yet. It records a pending close,
        // which the view shows as a question.
        f.h.workspace.documents().closeTab(0);
        QMessageBox* question = shownBox(f.view.closeQuestion());
        QVERIFY(question);
        QCOMPARE(question->text(),
                 QStringLiteral("Do you want to save the changes made to “notes.md”?"));
        QCOMPARE(question->informativeText(), QString());
        QCOMPARE(buttonTexts(question), (QStringList{"Cancel", "Don’t Save", "Save"}));

        click(question, answer);
        // The question goes away with any answer, even when the save behind it fails. The failure
        // is told through the error alert instead of a question that stays open.
        QVERIFY(!f.h.workspace.prompts().pendingClose());
        QVERIFY(!f.view.closeQuestion());
        // The tab is looked up in the workspace by its ID, while its dirty state is read through
        // the test's own handle, which still works after the tab has closed.
        QCOMPARE(f.h.workspace.documents().tab(tab->id()) != nullptr, tabStays);
        QCOMPARE(!tab->isDirty(), fileSaved);
        QCOMPARE(f.h.workspace.prompts().errorAlert().has_value(), saveFails);
        QCOMPARE(shownBox(f.view.alertDialog()) != nullptr, saveFails);
    }

    void closeQuestionNamesOnlyTheChangedDocuments() {
        Fixture f;
        f.h.open(QStringLiteral("a.md"));
        f.dirtyTab(QStringLiteral("b.md"));
        f.h.open(QStringLiteral("c.md"));
        QList<QUuid> ids;
        for (const auto& tab : f.h.workspace.documents().tabs()) {
            ids << tab->id();
        }
        // One request covers a.md, b.md and c.md, of which b.md alone has been edited.
        f.h.workspace.documents().requestClose(ids);
        QMessageBox* question = shownBox(f.view.closeQuestion());
        QVERIFY(question);
        // Three tabs close, one has unsaved changes: the question is about it.
        QCOMPARE(question->text(),
                 QStringLiteral("Do you want to save the changes made to “b.md”?"));
        // Escape is the cancel answer: everything stays.
        QTest::keyClick(question, Qt::Key_Escape);
        QVERIFY(!f.h.workspace.prompts().pendingClose());
        // Tabs without changes wait for the answer as well. Had a.md and c.md been closed at once,
        // a single tab would be left here and not three.
        QCOMPARE(f.h.workspace.documents().tabs().size(), 3);
    }

    void alertIsClearedOnlyWhileItIsTheOneShown() {
        Fixture f;
        f.h.workspace.prompts().setErrorAlert(WorkspaceAlert{
            .title = QStringLiteral("Couldn’t open a.md"), .message = "<i>gone</i>"});
        // A guarded pointer, which turns null when the dialog is deleted. The check further down
        // uses that to see that a replaced dialog is really gone.
        QPointer<QMessageBox> first = shownBox(f.view.alertDialog());
        QVERIFY(first);
        QCOMPARE(first->text(), QStringLiteral("Couldn’t open a.md"));
        QCOMPARE(first->informativeText(), QStringLiteral("<i>gone</i>"));
        // Texts that may carry file names or document text show as typed.
        for (const QLabel* label : first->findChildren<QLabel*>()) {
            if (!label->text().isEmpty()) {
                QCOMPARE(label->textFormat(), Qt::PlainText);
            }
        }
        QCOMPARE(buttonTexts(first), QStringList{"OK"});
        // A short sentence stays on one line: the alert is not narrow.
        f.h.workspace.prompts().setErrorAlert(WorkspaceAlert{
            .title = QStringLiteral("Can’t open this file"),
            .message = QStringLiteral("Quillet opens Markdown and plain-text files.")});
        // A replaced dialog is deleted through a posted event, and the test does not return to an
        // event loop here. Sending those events by hand removes the old box before the new one is
        // measured.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QMessageBox* wide = shownBox(f.view.alertDialog());
        const auto* message =
            wide->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        // Compares the height the text needs at its present width with the height at 10000, where
        // it cannot wrap. If the sentence took two lines in the dialog, the first value would be
        // the larger one.
        QCOMPARE(message->heightForWidth(message->width()), message->heightForWidth(10000));
        f.h.workspace.prompts().setErrorAlert(WorkspaceAlert{
            .title = QStringLiteral("Couldn’t open a.md"), .message = "<i>gone</i>"});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The earlier box was replaced by the wide one, so the pointer is set again to the dialog
        // now on show before the replacement is tested.
        first = shownBox(f.view.alertDialog());

        // A newer alert replaces the one on show, which closes unanswered.
        const WorkspaceAlert newer{.title = QStringLiteral("Couldn’t open b.md"), .message = "x"};
        f.h.workspace.prompts().setErrorAlert(newer);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!first);
        // Closing the old dialog must not clear the prompt, which by now holds the newer alert. An
        // answer counts for the alert its own dialog was showing.
        QCOMPARE(f.h.workspace.prompts().errorAlert(), newer);
        QMessageBox* second = shownBox(f.view.alertDialog());
        QVERIFY(second);
        QCOMPARE(second->text(), newer.title);

        // The same value written again keeps its dialog.
        f.h.workspace.prompts().setErrorAlert(newer);
        // Compares the pointers, not the texts: a new dialog with equal content would fail here.
        QCOMPARE(shownBox(f.view.alertDialog()), second);
        click(second, QStringLiteral("OK"));
        QVERIFY(!f.h.workspace.prompts().errorAlert());
        QVERIFY(!f.view.alertDialog());
    }

    void createLinkQuestionCreatesOrCancels_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("created");
        QTest::newRow("create") << "Create" << true;
        QTest::newRow("cancel") << "Cancel" << false;
    }
    void createLinkQuestionCreatesOrCancels() {
        QFETCH(QString, answer);
        QFETCH(bool, created);
        Fixture f;
        f.h.workspace.openFolder(QUrl::fromLocalFile(f.h.folder));
        // The link's path is relative. It is taken from the folder opened above, so the file is
        // expected at notes/new.md inside it.
        f.h.workspace.prompts().setPendingCreateLink(
            PendingCreateLink{QUuid::createUuid(), QStringLiteral("notes/new.md")});
        QMessageBox* question = shownBox(f.view.createLinkQuestion());
        QVERIFY(question);
        QCOMPARE(question->text(), QStringLiteral("Create “notes/new.md”?"));
        QCOMPARE(buttonTexts(question), (QStringList{"Cancel", "Create"}));
        // The subfolder is made before the answer, so that the new file has a place to go.
        QDir().mkpath(f.h.path(QStringLiteral("notes")));
        click(question, answer);
        QVERIFY(!f.h.workspace.prompts().pendingCreateLink());
        QCOMPARE(QFileInfo::exists(f.h.path(QStringLiteral("notes/new.md"))), created);
        // Create also opens the new file, which gives one tab. Cancel leaves no file and no tab.
        QCOMPARE(f.h.workspace.documents().tabs().size(), created ? 1 : 0);
    }

    void noticeBarShowsTheNotice_data() {
        QTest::addColumn<bool>("withAction");
        QTest::newRow("with action") << true;
        QTest::newRow("without action") << false;
    }
    void noticeBarShowsTheNotice() {
        QFETCH(bool, withAction);
        Fixture f;
        int ran = 0;
        WorkspaceNotice notice;
        notice.message = QStringLiteral("The file on disk differs.");
        // Without a title and an action the bar hides its action button, while the dismiss button
        // stays with its standard text.
        if (withAction) {
            notice.actionTitle = QStringLiteral("Compare");
            notice.action = [&ran] { ++ran; };
        }
        f.h.workspace.prompts().setLastNotice(notice);
        NoticeBar* bar = f.view.noticeBar();
        QCOMPARE(bar->height(), 26);
        QCOMPARE(bar->textLabel()->text(), notice.message);
        QCOMPARE(bar->actionButton()->isVisible(), withAction);
        QCOMPARE(bar->dismissButton()->text(), QStringLiteral("Dismiss"));
        if (withAction) {
            QCOMPARE(bar->actionButton()->text(), QStringLiteral("Compare"));
            QTest::mouseClick(bar->actionButton(), Qt::LeftButton);
            QCOMPARE(ran, 1);
            // Running the action does not dismiss the notice. It stays until it is dismissed or
            // another one takes its place.
            QCOMPARE(f.h.workspace.prompts().lastNotice(), notice);

            // An action may replace the notice that holds it.
            WorkspaceNotice next;
            next.message = QStringLiteral("Nothing differs.");
            f.h.workspace.prompts().setLastNotice(
                WorkspaceNotice{notice.id, notice.message, notice.actionTitle, [&] {
                                    // This function is stored in the notice that its own next step
                                    // overwrites. Whoever calls it has to keep it alive until it
                                    // returns, for example by running a copy.
                                    ++ran;
                                    f.h.workspace.prompts().setLastNotice(next);
                                }});
            QTest::mouseClick(bar->actionButton(), Qt::LeftButton);
            QCOMPARE(ran, 2);
            // The bar already shows the new message when the click returns. The new notice has no
            // action, so the button that was just pressed is hidden.
            QCOMPARE(bar->textLabel()->text(), next.message);
            QVERIFY(!bar->actionButton()->isVisible());
        }
        QTest::mouseClick(bar->dismissButton(), Qt::LeftButton);
        QVERIFY(!f.h.workspace.prompts().lastNotice());
        QVERIFY(!bar->isVisible());
    }

    void aNoticeMayNameItsDismissalAndActOnIt() {
        Fixture f;
        int discarded = 0;
        WorkspaceNotice notice;
        notice.message = QStringLiteral("Recovered unsaved changes to “a.md”.");
        notice.dismissTitle = QStringLiteral("Discard");
        // The notice is cleared first and the callback runs second. That way a callback may set a
        // new notice without having it wiped by the dismissal that called it.
        notice.onDismiss = [&] {
            ++discarded;
            QVERIFY(!f.h.workspace.prompts().lastNotice()); // gone first
        };
        f.h.workspace.prompts().setLastNotice(notice);
        NoticeBar* bar = f.view.noticeBar();
        QCOMPARE(bar->dismissButton()->text(), QStringLiteral("Discard"));
        QTest::mouseClick(bar->dismissButton(), Qt::LeftButton);
        QCOMPARE(discarded, 1);
        QVERIFY(!bar->isVisible());

        // The bar is reused, so the title "Discard" must not stick to a notice that names no
        // dismissal.
        f.h.workspace.prompts().showNotice(QStringLiteral("Buffer matches disk."));
        QCOMPARE(bar->dismissButton()->text(), QStringLiteral("Dismiss"));
        QTest::mouseClick(bar->dismissButton(), Qt::LeftButton);
        // Still 1: dismissing the second notice must not run the first one's callback again.
        QCOMPARE(discarded, 1);
    }

    void dropOpensEveryFileInOrder() {
        Fixture f;
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(f.h.file(QStringLiteral("one.md"))),
                       QUrl::fromLocalFile(f.h.file(QStringLiteral("two.md")))});
        drop(f.view, files, true);
        // The files may open after the drop event has been handled, so the count is waited for.
        // The last file dropped ends up as the active tab.
        QTRY_COMPARE(f.h.workspace.documents().tabs().size(), 2);
        QCOMPARE(f.h.workspace.documents().tabs()[0]->filePath(),
                 f.h.path(QStringLiteral("one.md")));
        QCOMPARE(f.h.workspace.documents().activeTab()->filePath(),
                 f.h.path(QStringLiteral("two.md")));

        // A drag is refused when it carries text but no URLs, and equally when its list of URLs is
        // empty, as the next case shows.
        QMimeData text;
        text.setText(QStringLiteral("not a file"));
        drop(f.view, text, false);
        QMimeData none;
        none.setUrls({});
        drop(f.view, none, false);
    }

    void hookUpNamesTheWindowAndFollowsLaterSettings() {
        WorkspaceHarness h;
        // Stored under the name the window will be given below, so that showing the window has a
        // saved state to find.
        h.stateStore.save({.splitRatio = {0.5, 0.25, 0.25}, .sidebarVisible = true},
                          QStringLiteral("Second"));
        // Set before the window shows: not reacted to.
        h.preferences.setSidebarMode(SidebarMode::hidden);
        // The preference now says hidden, yet the layout is unchanged. Changes of the setting are
        // followed once the view is hooked up to a window, not the value it had before.
        QVERIFY(h.workspace.layout().sidebarVisible());
        QWidget frame;
        // The name is a property of the window and has to be set before the window shows, since
        // that is when the view reads it.
        frame.setProperty(WorkspaceView::autosaveNameProperty, QStringLiteral("Second"));
        const auto panels = std::make_shared<ScriptedFilePanels>();
        RecordingWindowActions actions;
        AppCommands commands([&] { return &h.workspace; }, [] {}, *panels, h.preferences, actions);
        auto* view = new WorkspaceView(h.workspace, h.recents, h.scheduler, noRanking, commands,
                                       panels, &frame);
        // Creating the view does not tie the layout to the window yet: the key is still the
        // default one. Showing the frame switches it to "Second" and brings in the ratios saved
        // under that name.
        QCOMPARE(h.workspace.layout().windowKey(), QStringLiteral("main"));
        frame.show();
        QCOMPARE(h.workspace.layout().windowKey(), QStringLiteral("Second"));
        QCOMPARE(h.workspace.layout().splitRatio(), (QList<double>{0.5, 0.25, 0.25}));
        // The window's property holds 2 while native tabbing is off and changes to 1 when it is
        // switched on. Switching it on is also noted on the application object.
        QCOMPARE(frame.property(WorkspaceView::tabbingModeProperty).toInt(), 2);
        QVERIFY(h.workspace.layout().sidebarVisible());

        h.preferences.setNativeTabbing(true);
        QCOMPARE(frame.property(WorkspaceView::tabbingModeProperty).toInt(), 1);
        QCOMPARE(qApp->property(WorkspaceView::automaticTabbingProperty).toBool(), true);
        // Rail mode still counts as a visible sidebar. Of the modes set here, hidden is the one
        // that takes it away.
        h.preferences.setSidebarMode(SidebarMode::rail);
        QVERIFY(h.workspace.layout().sidebarVisible());
        h.preferences.setSidebarMode(SidebarMode::hidden);
        QVERIFY(!h.workspace.layout().sidebarVisible());

        // An unnamed window is given "QuilletMain".
        QWidget other;
        view->setParent(&other);
        // Changing a widget's parent hides it, so the view needs a show of its own besides that of
        // its new window. Being declared last, that window is destroyed first and takes the view
        // with it.
        other.show();
        view->show();
        QCOMPARE(other.property(WorkspaceView::autosaveNameProperty).toString(),
                 QStringLiteral("QuilletMain"));
        QCOMPARE(h.workspace.layout().windowKey(), QStringLiteral("QuilletMain"));
    }

    void overlaysRunCommandsAndHandFocusBack() {
        Fixture f;
        f.view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.view));
        f.view.perform(AppCommandID::quickOpen);
        QVERIFY(f.view.overlayPlace().current());
        // A command from an overlay runs through the window's dispatcher
        // and closes the overlay.
        f.view.perform(AppCommandID::open);
        // No answer has been queued for the panel, so the request is recorded but no document
        // opens. The count of one tab further down relies on that.
        QCOMPARE(f.panels->requests.size(), 1);
        QCOMPARE(f.panels->requests[0].panel, ScriptedFilePanels::Panel::openFile);
        QCOMPARE(f.h.workspace.prompts().overlay(), OverlayPresentation::none);

        // The start view's own button asks the file panel.
        f.panels->answers.push_back(QUrl::fromLocalFile(f.h.file(QStringLiteral("a.md"))));
        // The button is found by its text among the start view's children. The queued answer has
        // to be in place before the click, as the click is what makes the panel ask.
        const auto buttons = f.view.startView()->findChildren<QPushButton*>();
        const auto openFile = std::ranges::find_if(buttons, [](const QPushButton* b) {
            return b->text() == QStringLiteral("Open File…");
        });
        QVERIFY(openFile != buttons.end());
        (*openFile)->click();
        QCOMPARE(f.h.workspace.documents().tabs().size(), 1);
        // A new document takes the keyboard.
        QTRY_VERIFY(f.view.editorPane()->editor()->textView()->hasFocus());

        // Closing an overlay gives the keyboard back to the editor.
        f.view.perform(AppCommandID::commandPalette);
        // Waits until the palette has really taken the keyboard. Otherwise the check after closing
        // it could pass without the focus ever having moved.
        QTRY_VERIFY(!f.view.editorPane()->editor()->textView()->hasFocus());
        f.h.workspace.prompts().setOverlay(OverlayPresentation::none);
        // Checked without waiting: the focus has to be back by the time the overlay is cleared, so
        // that no key typed next gets lost.
        QVERIFY(f.view.editorPane()->editor()->textView()->hasFocus());

        // With the editor off screen the preview takes it back; a view
        // command from the palette that brings the editor gives it the
        // editor, so the keys typed next land there.
        QWidget* preview = f.view.splitLayout()->previewPane()->view();
        // Now the editor is hidden and cannot take the keyboard, which leaves the preview as the
        // place to return it to.
        f.h.workspace.documents().setViewMode(ViewMode::preview);
        f.view.perform(AppCommandID::commandPalette);
        QTRY_VERIFY(!preview->hasFocus());
        f.h.workspace.prompts().setOverlay(OverlayPresentation::none);
        QVERIFY(preview->hasFocus());
        f.view.perform(AppCommandID::commandPalette);
        // The preview held the focus before this palette opened, so merely restoring it would be
        // wrong here. The command has to bring the editor on screen and pass the keyboard to it
        // while the palette closes.
        f.view.perform(AppCommandID::splitView);
        QCOMPARE(f.h.workspace.prompts().overlay(), OverlayPresentation::none);
        QVERIFY(f.view.editorPane()->editor()->textView()->hasFocus());
    }

    void previewShowsTheActiveTabByItsViewMode() {
        Fixture f;
        answerWithTheirNames(*f.h.provider);
        SplitLayoutView* split = f.view.splitLayout();
        PreviewPane& preview = *split->previewPane();
        const auto a = f.h.open(QStringLiteral("a.md"));
        // The preview fills in after the tab has opened, so its text is waited for and not
        // compared at once.
        QTRY_COMPARE(previewText(preview), QStringLiteral("text of a"));
        f.h.open(QStringLiteral("b.md"));
        QTRY_COMPARE(previewText(preview), QStringLiteral("text of b"));
        // Going back to a tab seen before has to bring its text back too. A preview that reacted
        // to newly opened tabs alone would still show "text of b".
        f.h.workspace.documents().selectTab(0);
        QTRY_COMPARE(previewText(preview), QStringLiteral("text of a"));

        QVERIFY(preview.isVisible() && split->editorPane()->isVisible());
        // The view mode is set on the tab itself and not through the workspace. The split layout
        // has to notice that for the active tab and change its panes at once.
        a->setViewMode(ViewMode::editor);
        QVERIFY(!preview.isVisible() && split->editorPane()->isVisible());
        a->setViewMode(ViewMode::preview);
        QVERIFY(preview.isVisible() && !split->editorPane()->isVisible());
    }

    void findKeysReachTheEditorsFindBar() {
        MenuWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        answerWithTheirNames(*w.h.provider);
        w.h.open(QStringLiteral("a.md"));
        EditorTextView* text = w.view->editorPane()->editor()->textView();
        // The find bar exists from the time the editor does and starts out hidden, so the test can
        // hold one pointer to it throughout.
        FindBar* bar = FindBar::of(text);
        QVERIFY(bar);
        QVERIFY(!bar->isVisible());
        QTRY_VERIFY(text->hasFocus());

        // The key goes to the main window, not to the editor, so it has to find its way through
        // the menu bar's shortcut to the editor in focus.
        QTest::keyClick(&w.window, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(bar->isVisible());
        QVERIFY(bar->field()->hasFocus());
        // The bar sits above its editor.
        QVERIFY(bar->mapTo(&w.window, QPoint()).y() < text->mapTo(&w.window, QPoint()).y());
        // The document reads "text of a", which contains "of" once. Ctrl+G searches while the find
        // field has the focus, and the match becomes the selection in the editor.
        QTest::keyClicks(bar->field(), "of");
        QTest::keyClick(&w.window, Qt::Key_G, Qt::ControlModifier);
        QCOMPARE(text->textCursor().selectedText(), QStringLiteral("of"));
        QTest::keyClick(bar->field(), Qt::Key_Escape);
        // Escape both hides the bar and returns the keyboard to the text, so typing can go on at
        // the match.
        QVERIFY(!bar->isVisible());
        QVERIFY(text->hasFocus());
    }

    // The palette's field holds the keyboard while it is shown; its
    // commands still reach the editor, and one that focuses something else
    // keeps it.
    void paletteCommandsActOnTheEditor() {
        MenuWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        answerWithTheirNames(*w.h.provider);
        const auto a = w.h.open(QStringLiteral("a.md"));
        EditorTextView* text = w.view->editorPane()->editor()->textView();
        QTRY_VERIFY(text->hasFocus());
        // Counts the plan requests in the fake document's log of calls. Formatting commands ask
        // the document to plan an edit, so the count shows whether bold reached this editor.
        const auto plans = [&] {
            const auto& calls = w.h.document(a)->calls;
            return std::ranges::count(calls, std::string("planCommand"));
        };

        w.view->perform(AppCommandID::commandPalette);
        QTRY_VERIFY(!text->hasFocus());
        w.view->perform(AppCommandID::bold);
        // Exactly one: the command must not get lost while the palette has the focus, nor run a
        // second time when the palette closes.
        QCOMPARE(plans(), 1);
        QVERIFY(text->hasFocus());

        w.view->perform(AppCommandID::commandPalette);
        QTRY_VERIFY(!text->hasFocus());
        // Find moves the focus to its own field. Closing the palette would normally give it back
        // to the text, and that must not override the target the command chose.
        w.view->perform(AppCommandID::find);
        FindBar* bar = FindBar::of(text);
        QVERIFY(bar && bar->isVisible());
        QVERIFY(bar->field()->hasFocus());
    }

    void spellCheckingItemSwitchesTheFocusedEditor() {
        MenuWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        answerWithTheirNames(*w.h.provider);
        w.h.open(QStringLiteral("a.md"));
        EditorView* editor = w.view->editorPane()->editor();
        QTRY_VERIFY(editor->textView()->hasFocus());
        QAction* item = nullptr;
        // The item is found by its text in the menus as they were built. Should two entries share
        // the text, the last one would be taken.
        for (QAction* menu : w.window.menuBar()->actions()) {
            for (QAction* entry : menu->menu()->actions()) {
                if (entry->text() == QStringLiteral("Check Spelling While Typing")) {
                    item = entry;
                }
            }
        }
        QVERIFY(item);
        // The starting state is read and not assumed, so the test holds whether spell checking
        // begins on or off.
        const bool before = editor->spellCheckingActive();
        item->trigger();
        QCOMPARE(editor->spellCheckingActive(), !before);
        // The check mark is brought up to date when its menu is about to show. Emitting the signal
        // does that without opening a popup, and the item's parent is the menu that has to send
        // it.
        emit qobject_cast<QMenu*>(item->parent())->aboutToShow();
        QCOMPARE(item->isChecked(), !before);

        // With the focus elsewhere the item switches nothing and shows no check.
        editor->textView()->clearFocus();
        item->trigger();
        QCOMPARE(editor->spellCheckingActive(), !before);
        emit qobject_cast<QMenu*>(item->parent())->aboutToShow();
        // The mark stands for the focused editor and not for a stored setting. If checking started
        // off, it is on by now, and the item is unchecked all the same.
        QVERIFY(!item->isChecked());
    }
};

// Supplies the main function with a QApplication, which the widgets need. The include after it
// pulls in the meta-object code for the class, which is necessary because the class is declared in
// a source file and not in a header.
QTEST_MAIN(WorkspaceViewTest)
#include "workspace_view_test.moc"
