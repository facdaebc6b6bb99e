// The split layout's geometry, its dividers (mouse, keyboard, assistive
// tools), the sidebar's animation, and the editor pane with its read-only bar.
#include "LogCapture.h"
#include "ScriptedFilePanels.h"
#include "WorkspaceHarness.h"
#include "app/SplitLayoutView.h"
#include "editor/EditorPane.h"
#include "editor/EditorTextView.h"
#include "editor/EditorView.h"
#include "editor/ReadOnlyBar.h"
#include "preview/PreviewPane.h"
#include "preview/PreviewView.h"
#include "sidebar/SearchSidebarView.h"
#include "sidebar/SidebarView.h"
#include "support/DesktopServices.h"
#include "support/ElidedLabel.h"
#include "support/UiEnvironment.h"
#include "workspace/ReadOnlyActions.h"
#include "workspace/SplitDivider.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

using namespace quillet::app;

namespace {

// Read-only by the file's mode, made writable only when `refuse` is unset.
class ScriptedWritability final : public Writability {
public:
    bool refuse = false;
    QList<QUrl> calls;

    bool isReadOnly(const QString& path) const override {
        return FileModeWritability().isReadOnly(path);
    }
    bool makeWritable(const QUrl& file) override {
        // The request is recorded before the refusal is looked at, so a refused click is counted
        // too. While refusing, the file's mode is never touched.
        calls.append(file);
        return !refuse && FileModeWritability().makeWritable(file);
    }
};

// A split layout 1000 pixels wide over its own workspace. The view is declared last, so it is
// built from the finished workspace, scheduler, panels and writability and is destroyed before
// them. Two dividers of 9 leave 982 pixels for the panes, the number many widths below come from:
// at 0.2, 0.4 and 0.4 that is 196.4, 392.8 and 392.8, shown as 196, 393 and 393.
struct SplitFixture {
    WorkspaceHarness h;
    ScriptedFilePanels panels;
    std::shared_ptr<ScriptedWritability> writability = std::make_shared<ScriptedWritability>();
    SplitLayoutView view{h.workspace, h.scheduler, panels, writability};

    explicit SplitFixture(bool reduceMotion = true) {
        // The setting belongs to the whole process, so the destructor has to clear it or it would
        // carry over into the next test.
        UiEnvironment::setReduceMotion(reduceMotion);
        view.resize(1000, 600);
        view.show();
    }
    ~SplitFixture() { UiEnvironment::setReduceMotion(std::nullopt); }

    // The widths of sidebar, editor and preview in that order, with 0 for a pane that is hidden,
    // since a hidden widget keeps its last width.
    QList<int> widths() const {
        return {view.sidebar()->isVisible() ? view.sidebar()->width() : 0,
                view.editorPane()->isVisible() ? view.editorPane()->width() : 0,
                view.previewPane()->isVisible() ? view.previewPane()->width() : 0};
    }

    // A press on the divider, moves by each translation, then the release.
    void drag(SplitDivider* divider, const QList<int>& moves) {
        // The press lands in the middle of the divider, 4.5 pixels in when it is 9 wide. The local
        // point stays the same for the whole drag though the divider moves along, so only the
        // global position tells how far the pointer went.
        const QPointF local(divider->width() / 2.0, 100);
        const QPointF start = divider->mapToGlobal(local);
        send(divider, QEvent::MouseButtonPress, local, start, Qt::LeftButton);
        // Each translation counts from the press, not from the move before: -30, -120, -400
        // reaches 400 to the left, not 550.
        for (int dx : moves) {
            send(divider, QEvent::MouseMove, local, start + QPointF(dx, 0), Qt::NoButton);
        }
        send(divider, QEvent::MouseButtonRelease, local, start + QPointF(moves.value(-1), 0),
             Qt::LeftButton);
    }

    static void send(QWidget* widget, QEvent::Type type, QPointF local, QPointF global,
                     Qt::MouseButton button) {
        // As in a real drag, the left button counts as held on the press and the moves and as let
        // go on the release. A move has no button of its own.
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, local, global, button, held, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }

    Workspace::TabPointer openReadOnly(const QString& name) {
        const QString file = h.file(name);
        // The file is locked after it is written and before it is opened, so the tab meets it
        // read-only from the start. The harness's open would write the file again first, so the
        // tab is opened by its URL.
        QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup);
        return h.workspace.documents().open(QUrl::fromLocalFile(file));
    }
};

// Left edge and width, so that neighbours can be checked to meet: the sidebar's {0, 196} ends
// where divider 0's {196, 9} begins.
QList<int> spanOf(const QWidget* widget) {
    return {widget->x(), widget->width()};
}

// Equal within 1e-9, as a drag there and back may leave rounding in the last digits. value() gives
// 0 for a missing entry, so a short list is read without a crash and still fails, at the latest on
// its size.
bool sameRatios(const QList<double>& a, const QList<double>& b) {
    for (int i = 0; i < 3; ++i) {
        if (std::abs(a.value(i) - b.value(i)) > 1e-9) {
            return false;
        }
    }
    return a.size() == b.size();
}

} // namespace

class SplitLayoutViewTest : public QObject {
    Q_OBJECT
private slots:
    void threePanesShareTheWidthBetweenTwoDividers() {
        SplitFixture f;
        f.h.open(QStringLiteral("a.md"));
        QCOMPARE(spanOf(f.view.sidebar()), (QList<int>{0, 196}));
        QCOMPARE(spanOf(f.view.divider(0)), (QList<int>{196, 9}));
        QCOMPARE(spanOf(f.view.editorPane()), (QList<int>{205, 393}));
        QCOMPARE(spanOf(f.view.divider(1)), (QList<int>{598, 9}));
        QCOMPARE(spanOf(f.view.previewPane()), (QList<int>{607, 393}));
        QCOMPARE(f.view.editorPane()->height(), 600);
        QVERIFY(!f.view.railLine()->isVisible());
        QCOMPARE(f.view.divider(0)->cursor().shape(), Qt::SplitHCursor);

        // Rail: 44 pixels, a line, no divider 0, and the row ends 8 short.
        f.h.preferences.setSidebarMode(SidebarMode::rail);
        QCOMPARE(spanOf(f.view.sidebar()), (QList<int>{0, 44}));
        QVERIFY(f.view.railLine()->isVisible());
        QCOMPARE(spanOf(f.view.railLine()), (QList<int>{44, 1}));
        QVERIFY(!f.view.divider(0)->isVisible());
        // right() is the last pixel inside, hence the + 1.
        QCOMPARE(f.view.previewPane()->geometry().right() + 1, 992);

        // Editor only: no divider 1, no preview; preview only: no editor.
        f.h.preferences.setSidebarMode(SidebarMode::expanded);
        f.h.workspace.documents().setViewMode(ViewMode::editor);
        QVERIFY(!f.view.divider(1)->isVisible() && !f.view.previewPane()->isVisible());
        f.h.workspace.documents().setViewMode(ViewMode::preview);
        QVERIFY(!f.view.editorPane()->isVisible() && !f.view.divider(1)->isVisible());
        QCOMPARE(f.view.divider(0)->x() + 9, f.view.previewPane()->x());

        // Hiding the sidebar keeps its ratio; the preview takes its share.
        f.h.workspace.documents().setViewMode(ViewMode::split);
        f.h.workspace.layout().toggleSidebar();
        // One divider is left, so the panes share 991 pixels. The editor keeps its 0.4, which is
        // 396; the preview gets its own 0.4 and the sidebar's 0.2, which is 595.
        QCOMPARE(f.widths(), (QList<int>{0, 396, 595}));
        QVERIFY(!f.view.divider(0)->isVisible());
        f.h.workspace.layout().toggleSidebar();
        QCOMPARE(f.widths(), (QList<int>{196, 393, 393}));
    }

    void dividerDragsStopAtTheLimitsAndComeBack() {
        SplitFixture f;
        f.h.open(QStringLiteral("a.md"));
        const QList<double> start = f.h.workspace.layout().splitRatio();

        // Divider 0 left stops at the sidebar's 160, right at the editor's 280;
        // back at the start the ratios are as they were.
        f.drag(f.view.divider(0), {-30, -120, -400});
        // The first move still fits, 196.4 - 30 = 166.4; the other two would go under 160 and are
        // held there.
        QCOMPARE(f.widths()[0], 160);
        f.drag(f.view.divider(0), {-400, 0});
        // The press found the sidebar at 160 already, so going left and back to 0 leaves it there.
        // The 36.4 pixels it lost from 196.4 went to the editor, its neighbour over the divider;
        // the preview's 0.4 is untouched.
        QVERIFY(
            sameRatios(f.h.workspace.layout().splitRatio(), {160.0 / 982, 0.4 + 36.4 / 982, 0.4}));
        f.drag(f.view.divider(0), {200, 600});
        QCOMPARE(f.widths()[1], 280);
        f.h.workspace.layout().setSplitRatio(start);
        // -100 would make the sidebar 96.4 and is held at 160, then 80 makes it 276.4 and 0 gives
        // 196.4 again. This works only if each move starts from the widths at the press; building
        // on the held width would end elsewhere.
        f.drag(f.view.divider(0), {-100, 80, 0});
        QVERIFY(sameRatios(f.h.workspace.layout().splitRatio(), start));

        // Divider 1 right stops at the preview's 200; the editor has no maximum.
        f.drag(f.view.divider(1), {700});
        QCOMPARE(f.widths()[2], 200);
        // The drag reached the workspace's stored layout.
        QCOMPARE(WindowStateStore(f.h.settings).load(f.h.workspace.layout().windowKey()).splitRatio,
                 f.h.workspace.layout().splitRatio());
    }

    void keyboardAndAssistiveStepsMoveByTwentyFour() {
        SplitFixture f;
        f.h.open(QStringLiteral("a.md"));
        SplitDivider* divider = f.view.divider(0);
        QCOMPARE(divider->focusPolicy(), Qt::TabFocus);
        divider->setFocus();
        QTest::keyClick(divider, Qt::Key_Right);
        // 196.4 + 24 = 220.4, shown as 220. Two steps left give 172.4; the third would give 148.4
        // and stops at 160.
        QCOMPARE(f.widths()[0], 220);
        QTest::keyClick(divider, Qt::Key_Left);
        QTest::keyClick(divider, Qt::Key_Left);
        QCOMPARE(f.widths()[0], 172);
        QTest::keyClick(divider, Qt::Key_Left);
        QCOMPARE(f.widths()[0], 160);

        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(f.view.divider(1));
        QVERIFY(element);
        QCOMPARE(element->text(QAccessible::Name), QStringLiteral("Resize Editor"));
        QCOMPARE(element->childCount(), 0);
        QAccessibleActionInterface* actions = element->actionInterface();
        QVERIFY(actions);
        // Divider 1 has the editor as its growing side: 392.8 + 24 = 416.8, shown as 417, and the
        // step back returns to 393.
        const int editor = f.widths()[1];
        actions->doAction(QAccessibleActionInterface::increaseAction());
        QCOMPARE(f.widths()[1], editor + 24);
        actions->doAction(QAccessibleActionInterface::decreaseAction());
        QCOMPARE(f.widths()[1], editor);
        QCOMPARE(QAccessible::queryAccessibleInterface(f.view.divider(0))->text(QAccessible::Name),
                 QStringLiteral("Resize Sidebar"));
    }

    void theSidebarSlidesUnlessMotionIsReduced() {
        {
            // This fixture ends with the block, so that its destructor clears the motion setting
            // before the next fixture sets its own.
            SplitFixture f(false);
            f.h.open(QStringLiteral("a.md"));
            f.h.workspace.layout().toggleSidebar();
            // Checked straight after the toggle, then waited for: the slide starts at once and
            // needs events to run to its end.
            QVERIFY(f.view.isAnimating());
            QTRY_VERIFY(!f.view.isAnimating());
            QVERIFY(!f.view.sidebar()->isVisible());
            QCOMPARE(f.widths(), (QList<int>{0, 396, 595}));
            f.h.workspace.layout().toggleSidebar();
            QVERIFY(f.view.isAnimating());
            QTRY_VERIFY(!f.view.isAnimating());
            QCOMPARE(f.widths(), (QList<int>{196, 393, 393}));
            QVERIFY(!f.view.sidebar()->graphicsEffect());

            // The rail comes back at once (the new state decides).
            f.h.preferences.setSidebarMode(SidebarMode::rail);
            f.h.workspace.layout().toggleSidebar();
            QTRY_VERIFY(!f.view.isAnimating());
            f.h.workspace.layout().toggleSidebar();
            QVERIFY(!f.view.isAnimating());
            QCOMPARE(f.widths()[0], 44);
        }
        SplitFixture f(true);
        f.h.open(QStringLiteral("a.md"));
        f.h.workspace.layout().toggleSidebar();
        QVERIFY(!f.view.isAnimating());
        QVERIFY(!f.view.sidebar()->isVisible());
    }

    // Hidden and shown again, the sidebar's section starts from its initial
    // state, as it does after a switch of sections.
    void aSectionThatComesBackStartsAfresh() {
        SplitFixture f;
        f.h.open(QStringLiteral("a.md"));
        f.h.workspace.layout().setSidebarTab(SidebarTab::search);
        // A guarded pointer, which turns null when the view is deleted. The test needs this to see
        // the old section go, as the sidebar hands out a new one.
        QPointer<QWidget> search = f.view.sidebar()->sectionView();
        QVERIFY(qobject_cast<SearchSidebarView*>(search));
        qobject_cast<SearchSidebarView*>(search)->field()->setText(QStringLiteral("ownership"));
        f.h.workspace.layout().toggleSidebar();
        QVERIFY(!f.view.sidebar()->isVisible());
        // Hiding alone does not replace the section; the switch comes when the sidebar is shown
        // again.
        QCOMPARE(f.view.sidebar()->sectionView(), search.data());
        f.h.workspace.layout().toggleSidebar();
        QVERIFY(f.view.sidebar()->sectionView());
        QVERIFY(f.view.sidebar()->sectionView() != search.data());
        auto* fresh = qobject_cast<SearchSidebarView*>(f.view.sidebar()->sectionView());
        QVERIFY(fresh && fresh->field()->text().isEmpty());
        QTRY_VERIFY(!search);
        // A resize or another change of the layout keeps the section.
        QPointer<QWidget> shown = f.view.sidebar()->sectionView();
        f.view.resize(f.view.width() + 40, f.view.height());
        f.h.workspace.documents().setViewMode(ViewMode::editor);
        QCOMPARE(f.view.sidebar()->sectionView(), shown.data());
    }

    void theEditorIsMadeAnewPerTab() {
        SplitFixture f;
        // The hint needs an open folder; with no tab and no folder the pane holds neither.
        QVERIFY(!f.view.editorPane()->editor() && !f.view.editorPane()->hint());
        const auto a = f.h.open(QStringLiteral("a.md"));
        QPointer<EditorView> first = f.view.editorPane()->editor();
        QCOMPARE(first->tab(), a);
        f.h.open(QStringLiteral("b.md"));
        // Null without a retry: the old editor is gone as soon as the new tab shows, so a raw
        // pointer to it would dangle from here on.
        QVERIFY(!first);
        QCOMPARE(f.view.editorPane()->editor()->tab()->filePath(), f.h.path("b.md"));
        QPointer<EditorView> second = f.view.editorPane()->editor();
        f.h.workspace.documents().setViewMode(ViewMode::editor); // same tab: same editor
        QCOMPARE(f.view.editorPane()->editor(), second.data());
    }

    // A change of the view mode gives the keyboard to the document on
    // screen, the editor first, whatever held it: the pane that went away or
    // a control. While the palette shows, it keeps the keyboard.
    void theDocumentOnScreenTakesTheKeyboard() {
        SplitFixture f;
        // A widget has the focus only while its window is active, so the focus checks below would
        // fail without this wait.
        f.view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.view));
        f.h.open(QStringLiteral("a.md"));
        DocumentSession& documents = f.h.workspace.documents();
        QWidget* editor = f.view.editorPane()->editor()->textView();
        QWidget* preview = f.view.previewPane()->view();
        QTRY_VERIFY(editor->isVisible() && preview->isVisible()); // shown once events run
        editor->setFocus();

        documents.setViewMode(ViewMode::preview);
        QVERIFY(preview->hasFocus());
        documents.cycleViewMode(); // to the editor alone
        QVERIFY(editor->hasFocus());
        documents.setViewMode(ViewMode::preview);
        // Focus on a control, neither editor nor preview, so the change of mode has to take it
        // from there.
        f.view.divider(0)->setFocus();
        documents.setViewMode(ViewMode::split);
        QVERIFY(editor->hasFocus());

        documents.setViewMode(ViewMode::preview);
        QVERIFY(preview->hasFocus());
        f.h.workspace.prompts().setOverlay(OverlayPresentation::commandPalette);
        // The same change gave the editor the focus above; with the palette set as overlay the
        // preview keeps it.
        documents.setViewMode(ViewMode::split);
        QVERIFY(preview->hasFocus());
    }

    // Keys typed after Toggle Sidebar hid the section that held them go to
    // the document, whether the sidebar slides away or goes at once.
    void aSidebarThatGoesAwayGivesTheKeyboardToTheDocument() {
        // Both ways, as with motion reduced the sidebar is hidden at once and otherwise only after
        // the slide. A fresh fixture for each keeps the runs apart.
        for (const bool reduceMotion : {true, false}) {
            SplitFixture f(reduceMotion);
            f.view.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&f.view));
            f.h.open(QStringLiteral("a.md"));
            QWidget* editor = f.view.editorPane()->editor()->textView();
            QTRY_VERIFY(editor->isVisible());
            f.h.workspace.layout().setSidebarTab(SidebarTab::search);
            auto* search = qobject_cast<SearchSidebarView*>(f.view.sidebar()->sectionView());
            QVERIFY(search);
            search->field()->setFocus();
            // Without this the last check could pass with the editor having had the focus all
            // along.
            QVERIFY(search->field()->hasFocus());
            f.h.workspace.layout().toggleSidebar();
            QTRY_VERIFY(!f.view.sidebar()->isVisible());
            QVERIFY(editor->hasFocus());
        }
    }

    void aFolderWithoutTabShowsTheHint() {
        SplitFixture f;
        f.h.workspace.openFolder(QUrl::fromLocalFile(f.h.folder));
        QWidget* hint = f.view.editorPane()->hint();
        QVERIFY(hint && hint->isVisible());
        QStringList lines;
        for (QLabel* label : hint->findChildren<QLabel*>()) {
            lines << label->text();
        }
        QCOMPARE(lines, (QStringList{"Select a file from the sidebar", "or open one with Ctrl+O"}));
        QVERIFY(!f.view.editorPane()->readOnlyBar());
        QVERIFY(!f.view.previewPane()->isVisible());

        f.h.open(QStringLiteral("a.md"));
        QVERIFY(!f.view.editorPane()->hint());
    }

    // A restored session opens its folder before the window's views are made.
    void aFolderOpenBeforeTheViewShowsTheHint() {
        WorkspaceHarness h;
        // The folder is open before the view exists, so the view can't learn of it from a change
        // and has to read the workspace's state when it is built. SplitFixture would not do, as it
        // builds its view together with the workspace.
        h.workspace.openFolder(QUrl::fromLocalFile(h.folder));
        ScriptedFilePanels panels;
        SplitLayoutView view{h.workspace, h.scheduler, panels, {}};
        view.resize(1000, 600);
        view.show();
        QWidget* hint = view.editorPane()->hint();
        QVERIFY(hint && hint->isVisible());
    }

    void theReadOnlyBarShowsExactlyWhileTheTabIsReadOnly() {
        SplitFixture f;
        const auto writable = f.h.open(QStringLiteral("w.md"));
        QVERIFY(!f.view.editorPane()->readOnlyBar());
        const auto locked = f.openReadOnly(QStringLiteral("r.md"));
        QVERIFY(locked->isReadOnly());
        ReadOnlyBar* bar = f.view.editorPane()->readOnlyBar();
        QVERIFY(bar && bar->isVisible());
        QCOMPARE(bar->height(), 26);
        QCOMPARE(bar->makeWritableButton()->text(), QStringLiteral("Make Writable"));
        QCOMPARE(bar->saveAsButton()->text(), QStringLiteral("Save As…"));
        QCOMPARE(bar->label()->text(), QStringLiteral("Read-only"));
        QVERIFY(bar->geometry().bottom() < f.view.editorPane()->editor()->geometry().top());
        // In the narrowest editor the buttons keep their whole texts.
        f.view.resize(720, 600);
        // 280 is the editor's minimum, the limit the divider drags stop at too.
        QCOMPARE(f.view.editorPane()->width(), 280);
        for (QPushButton* button : {bar->makeWritableButton(), bar->saveAsButton()}) {
            QVERIFY(button->width() >= button->sizeHint().width());
        }

        f.h.workspace.documents().selectTab(0);
        QVERIFY(!f.view.editorPane()->readOnlyBar());
        f.h.workspace.documents().selectTab(1);
        // The bar is fetched anew, since selecting the writable tab took the earlier one away and
        // the old pointer must not be used.
        bar = f.view.editorPane()->readOnlyBar();

        // Refused: the bar stays, nothing else happens.
        f.writability->refuse = true;
        bar->makeWritableButton()->click();
        QCOMPARE(f.writability->calls, QList<QUrl>{locked->url()});
        QVERIFY(locked->isReadOnly());
        QCOMPARE(f.view.editorPane()->readOnlyBar(), bar);

        f.writability->refuse = false;
        bar->makeWritableButton()->click();
        QVERIFY(!locked->isReadOnly());
        QVERIFY(!f.view.editorPane()->readOnlyBar());
        QVERIFY(!f.h.workspace.prompts().errorAlert());
        Q_UNUSED(writable);
    }

    void saveAsCopiesAndOpensTheCopy() {
        SplitFixture f;
        const auto locked = f.openReadOnly(QStringLiteral("notes.md"));
        auto document = f.h.document(locked);
        QStringList written;
        // Records the path of each copy asked for; no file is written here.
        document->onSaveCopy = [&written](const std::string& path) {
            written << QString::fromStdString(path);
        };
        ReadOnlyBar* bar = f.view.editorPane()->readOnlyBar();

        // Cancelled: nothing is written or opened, no alert.
        bar->saveAsButton()->click();
        // No answer was queued before this click, which makes the panel count as cancelled.
        QCOMPARE(f.panels.requests.size(), 1);
        QCOMPARE(f.panels.requests[0].panel, ScriptedFilePanels::Panel::save);
        // Beside the note, under its name.
        QCOMPARE(f.panels.requests[0].suggestedName, locked->filePath());
        QVERIFY(!f.panels.requests[0].includeExperimental);
        QVERIFY(written.isEmpty());
        QCOMPARE(f.h.workspace.documents().tabs().size(), 1);
        QVERIFY(!f.h.workspace.prompts().errorAlert());

        // A failing write: the alert, nothing opened.
        const QString copy = f.h.file(QStringLiteral("copy.md"));
        // copy.md is created by the harness above, as the document's hook writes nothing: the tab
        // opened at the end needs a file to read. From here the hook throws, as a full disk would
        // make it.
        document->onSaveCopy = [](const std::string&) {
            throw quillet::api::FfiError{quillet::api::FfiError::Io{"disk full"}};
        };
        f.panels.answers.push_back(QUrl::fromLocalFile(copy));
        {
            // The block keeps the capture to this one click, and the single line shows that the
            // failure is logged once.
            LogCapture log;
            bar->saveAsButton()->click();
            QCOMPARE(log.lines(u"com.quillet.Quillet.documents").size(), 1);
        }
        QVERIFY(f.h.workspace.prompts().errorAlert());
        QCOMPARE(f.h.workspace.prompts().errorAlert()->title,
                 QStringLiteral("Couldn’t save a copy"));
        QVERIFY(
            f.h.workspace.prompts().errorAlert()->message.contains(QStringLiteral("disk full")));
        QCOMPARE(f.h.workspace.documents().tabs().size(), 1);
        f.h.workspace.prompts().setErrorAlert(std::nullopt);

        // Written: the copy opens as a tab and the read-only tab stays.
        document->onSaveCopy = [&written](const std::string& path) {
            written << QString::fromStdString(path);
        };
        f.panels.answers.push_back(QUrl::fromLocalFile(copy));
        bar->saveAsButton()->click();
        QCOMPARE(written, QStringList{copy});
        QCOMPARE(f.h.workspace.documents().tabs().size(), 2);
        QCOMPARE(f.h.workspace.documents().activeTab()->filePath(), copy);
        QVERIFY(locked->isReadOnly());
        // The bar goes by the active tab: the locked note is still read-only, but the copy in
        // front can be written.
        QVERIFY(!f.view.editorPane()->readOnlyBar());
    }
};

QTEST_MAIN(SplitLayoutViewTest)
#include "split_layout_view_test.moc"
