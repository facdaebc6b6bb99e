// The files section's widgets: its faces and header, the tree rows (nesting,
// geometry, clicks, chevrons, context menus, the rename field), the create
// row, and the rename preview sheet with what its buttons do.
#include "FilesHarness.h"
#include "LogCapture.h"
#include "sidebar/FileTreeRows.h"
#include "sidebar/FilesSidebarView.h"
#include "sidebar/RenamePreviewDialog.h"
#include "sidebar/SidebarEmptyState.h"
#include "support/ElidedLabel.h"
#include "support/LineLimitedLabel.h"
#include "support/PlainButton.h"
#include "support/UiEnvironment.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using quillet::api::FfiDiffLine;
using quillet::api::FfiDiffLineKind;
using quillet::api::FfiError;
using quillet::api::FfiFileEdit;
using quillet::api::FfiPathMove;
using quillet::api::FfiRenamePlan;
using quillet::app::ChevronButton;
using quillet::app::FilesHarness;
using quillet::app::FilesSidebarView;
using quillet::app::FileTreeRow;
using quillet::app::PendingRename;
using quillet::app::RenamePreviewDialog;
using quillet::app::TwoLineMiddleLabel;

namespace {

// The section on show over a harness folder with notes/deep/x.md, notes/a.md
// and top.md.
struct Section {
    // The view is built on h.workspace and points at h.revealer, and members are destroyed in
    // reverse order, so h has to be declared first: the view then goes before the things it uses.
    FilesHarness h;
    std::unique_ptr<FilesSidebarView> view;

    // The files are written before the folder is opened, so the first listing already holds them.
    // With openFolder false they are on disk but the workspace has no folder, and the test opens
    // it when it wants to.
    explicit Section(bool openFolder = true) {
        // Set before the view exists, as the tests read rows and visibility straight after a click
        // and wait for no animation.
        quillet::app::UiEnvironment::setReduceMotion(true);
        h.write(QStringLiteral("notes/deep/x.md"));
        h.write(QStringLiteral("notes/a.md"));
        h.write(QStringLiteral("top.md"));
        if (openFolder) {
            h.workspace.openFolder(QUrl::fromLocalFile(h.root));
        }
        // The revealer is a member of the harness, so the shared pointer gets a deleter that does
        // nothing. The default deleter would free part of h.
        view = std::make_unique<FilesSidebarView>(
            h.workspace, std::shared_ptr<quillet::app::FileRevealer>(&h.revealer, [](auto*) {}));
        view->resize(260, 400);
        // The view has to be on show: isVisible() on a child is false as long as an ancestor is
        // hidden, and many checks rely on it.
        view->show();
    }
    // The rows' paths with their depths, in order.
    QStringList rows() const {
        // Runs waiting deleteLater() calls now, so that a widget dropped by the last action is
        // gone before the rows are read. Nothing else in the event queue is run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList out;
        for (FileTreeRow* row : view->rows()->rows()) {
            // The left margin stands for the depth: 4 at the top and 14 more for each level.
            // "notes/deep/x.md" is two levels down, so it reads "notes/deep/x.md@32" (4 + 2 * 14).
            out << row->path() + u'@' + QString::number(row->layout()->contentsMargins().left());
        }
        return out;
    }
    // Looks a row up by its path relative to the folder. Callers use the result at once, so the
    // row must be listed, which for a nested entry means that its parent folders are open.
    FileTreeRow* row(const QString& path) const { return view->rows()->row(path); }
    // Clicks two pixels inside the right edge at half height. The chevron and the icon sit at the
    // left and answer clicks differently, so this point counts as the name area.
    void clickName(const QString& path) const {
        FileTreeRow* target = row(path);
        QTest::mouseClick(target, Qt::LeftButton, {},
                          QPoint(target->width() - 2, target->height() / 2));
    }
    QStringList menu(const QString& path) const {
        // The caller owns the menu that makeContextMenu() returns, hence the unique_ptr. It is
        // never popped up, which would wait for input.
        std::unique_ptr<QMenu> menu(row(path)->makeContextMenu());
        QStringList entries;
        for (QAction* action : menu->actions()) {
            entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
        }
        return entries;
    }
    // Runs an entry as a click on it would, but through trigger(), so no menu opens. It returns
    // straight after the action, since the action may change the rows; the menu itself lives until
    // the return.
    void choose(const QString& path, const QString& entry) const {
        std::unique_ptr<QMenu> menu(row(path)->makeContextMenu());
        for (QAction* action : menu->actions()) {
            if (action->text() == entry) {
                action->trigger();
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no menu entry ") + entry));
    }
    // The fallback is the fake index's answer to a request for a rename plan. Set it before a
    // rename is committed, because the preview sheet is built from that answer.
    void asksForPlan(FfiRenamePlan plan) { h.index()->planRenameScript.fallback = std::move(plan); }
};

// Makes an edit of one file with as many preview lines as the caller asks for, numbered from zero,
// so a test can tell which lines the sheet kept.
FfiFileEdit linkEdit(const std::string& path, int lines) {
    FfiFileEdit edit;
    edit.path = path;
    for (int i = 0; i < lines; ++i) {
        const FfiDiffLineKind kind = i % 3 == 0   ? FfiDiffLineKind::delete_
                                     : i % 3 == 1 ? FfiDiffLineKind::insert
                                                  : FfiDiffLineKind::equal;
        edit.preview.push_back(FfiDiffLine{kind, "line " + std::to_string(i)});
    }
    return edit;
}

// Gathers the diff lines of all files in one list, in the order of the widgets. The file paths are
// LineLimitedLabels, so the search for ElidedLabels passes them over. The sheet must have a list,
// which it lacks when there are no edits.
QStringList lineTexts(const RenamePreviewDialog& sheet) {
    QStringList texts;
    for (const auto* label : sheet.list()->widget()->findChildren<quillet::app::ElidedLabel*>()) {
        texts << label->text();
    }
    return texts;
}

} // namespace

// Each slot builds its own Section or sheet on the stack, so no test depends on what an earlier
// one opened, typed or created. The reduced motion setting and the pointer's position are shared
// by the whole process.
class FilesSidebarViewTest : public QObject {
    Q_OBJECT
private slots:
    // Takes one view through three states: no folder, an index that fails to open, and an open
    // folder. The view is not rebuilt in between, so it has to follow the workspace by itself.
    void showsTheEmptyStatesOrTheHeader() {
        Section s(false);
        // The empty state sits inside a page of its own, so the page on show is compared with its
        // parent and not with the widget itself.
        QCOMPARE(s.view->shownPage(), s.view->emptyState()->parentWidget());
        QCOMPARE(s.view->emptyState()->systemImage(), QStringLiteral("folder"));
        QCOMPARE(s.view->emptyState()->title(), QStringLiteral("No folder open"));
        QCOMPARE(s.view->emptyState()->message(),
                 QStringLiteral("Open a folder to browse its files."));

        // Makes the next opening of the index fail. The text inside the Io error is what the empty
        // state shows as its message further down.
        s.h.indexProvider->openFailure = FfiError{FfiError::Io{"index.db is locked"}};
        {
            // The capture lasts only for the call that is bound to fail; the block ends it, so
            // whatever is logged later is not swallowed.
            const quillet::app::LogCapture quiet;
            s.h.workspace.openFolder(QUrl::fromLocalFile(s.h.root));
        }
        QCOMPARE(s.view->emptyState()->systemImage(), QStringLiteral("exclamationmark.triangle"));
        QCOMPARE(s.view->emptyState()->title(), QStringLiteral("Index unavailable"));
        QCOMPARE(s.view->emptyState()->message(), QStringLiteral("index.db is locked"));

        // Once the provider no longer fails, opening the same folder again must lead out of the
        // error state and bring up the browser page.
        s.h.indexProvider->openFailure.reset();
        s.h.workspace.openFolder(QUrl::fromLocalFile(s.h.root));
        QCOMPARE(s.view->shownPage(), s.view->browser());
        // The label has room for the folder's last path component only; the tooltip carries the
        // full path.
        QCOMPARE(s.view->folderName()->text(), QStringLiteral("ws"));
        QCOMPARE(s.view->folderName()->toolTip(), s.h.root);
        QCOMPARE(s.view->folderName()->accessibleName(), QStringLiteral("Folder ws"));
        QCOMPARE(s.view->newFileButton()->toolTip(), QStringLiteral("New file"));
        QCOMPARE(s.view->newFileButton()->symbolName(), QStringLiteral("doc.badge.plus"));
        QCOMPARE(s.view->newFolderButton()->accessibleName(), QStringLiteral("New folder"));
        QCOMPARE(s.view->newFolderButton()->symbolName(), QStringLiteral("folder.badge.plus"));
        QCOMPARE(s.rows(), (QStringList{"notes@4", "top.md@4"}));
    }

    void rowsNestIndentAndOpen() {
        Section s;
        // This pointer is used to the end of the test, through several relistings, so the row of
        // "notes" must stay the same widget while its children come and go.
        FileTreeRow* notes = s.row("notes");
        QVERIFY(notes->chevron());
        QCOMPARE(notes->chevron()->size(), QSize(12, 18));
        QCOMPARE(notes->chevron()->accessibleName(), QStringLiteral("Expand"));
        QCOMPARE(notes->icon()->property("symbol").toString(), QStringLiteral("folder"));
        FileTreeRow* top = s.row("top.md");
        // A file's row has no chevron at all, a null pointer and not a hidden button.
        QVERIFY(!top->chevron());
        QCOMPARE(top->icon()->property("symbol").toString(), QStringLiteral("doc.text"));
        QCOMPARE(top->accessibleName(), QStringLiteral("top.md"));
        // File icons line up with folder icons: the empty slot keeps its width.
        QCOMPARE(top->icon()->geometry().left(), notes->icon()->geometry().left());

        // A click on a folder's name toggles it; children are indented.
        s.clickName("notes");
        // Folders come before files: "deep" stands ahead of "a.md", though by name alone it would
        // follow. The children's margin is 18, one step of 14 more than their parent's 4.
        QCOMPARE(s.rows(), (QStringList{"notes@4", "notes/deep@18", "notes/a.md@18", "top.md@4"}));
        QVERIFY(notes->chevron()->isChecked());
        QCOMPARE(notes->chevron()->accessibleName(), QStringLiteral("Collapse"));
        QTest::mouseClick(s.row("notes/deep")->chevron(), Qt::LeftButton);
        // Index 2 is the first child of "deep", after "notes" and "notes/deep" themselves.
        QCOMPARE(s.rows().at(2), QStringLiteral("notes/deep/x.md@32"));
        QCOMPARE(s.row("notes/deep/x.md")->height(), FileTreeRow::rowHeight);

        // Collapsing and expanding lists "notes" afresh: "deep" stays in the
        // opened set but shows no children until it is listed again.
        QTest::mouseClick(notes->chevron(), Qt::LeftButton);
        QCOMPARE(s.rows(), (QStringList{"notes@4", "top.md@4"}));
        QTest::mouseClick(notes->chevron(), Qt::LeftButton);
        QCOMPARE(s.rows(), (QStringList{"notes@4", "notes/deep@18", "notes/a.md@18", "top.md@4"}));
        QVERIFY(s.row("notes/deep")->chevron()->isChecked());
        // The first click only takes "deep" out of the opened set, as its chevron was still
        // checked. The second opens it anew, and that lists its children.
        QTest::mouseClick(s.row("notes/deep")->chevron(), Qt::LeftButton);
        QTest::mouseClick(s.row("notes/deep")->chevron(), Qt::LeftButton);
        QCOMPARE(s.rows().at(2), QStringLiteral("notes/deep/x.md@32"));

        // A click on the icon does nothing; on the name area a file opens.
        QTest::mouseClick(top, Qt::LeftButton, {}, top->icon()->geometry().center());
        QVERIFY(s.h.workspace.documents().tabs().isEmpty());
        s.clickName("top.md");
        QCOMPARE(s.h.workspace.documents().activeTab()->filePath(), s.h.entry("top.md"));
    }

    void contextMenusListTheirEntriesAndRunTheirActions() {
        Section s;
        QCOMPARE(s.menu("top.md"),
                 (QStringList{"Open", "Rename", "Show in Folder", "-", "Move to Trash"}));
        QCOMPARE(s.menu("notes"), (QStringList{"Open", "Rename", "Show in Folder", "-", "New File",
                                               "New Folder", "-", "Move to Trash"}));

        // On a folder "Open" expands the row and makes no tab, as the two checks below show.
        s.choose("notes", "Open");
        QVERIFY(s.h.workspace.documents().tabs().isEmpty());
        QVERIFY(s.row("notes/a.md"));
        s.choose("notes/a.md", "Show in Folder");
        // The harness's revealer only records the URLs it is asked for, so no file manager starts.
        QCOMPARE(s.h.revealer.revealed, QList<QUrl>{QUrl::fromLocalFile(s.h.entry("notes/a.md"))});

        // New File: the create row stands on top with the default name; the
        // folder it creates in is not opened by it.
        s.choose("notes", "Open");
        s.choose("notes", "New File");
        QVERIFY(s.view->createRow()->isVisible());
        // Six pixels from the top puts the create row above the tree rows, whichever folder it
        // creates in.
        QCOMPARE(s.view->createRow()->y(), 6);
        QCOMPARE(s.view->createIcon()->property("symbol").toString(), QStringLiteral("doc.text"));
        QCOMPARE(s.view->createField()->text(), QStringLiteral("untitled.md"));
        QCOMPARE(s.view->createField()->placeholderText(), QStringLiteral("Name"));
        // Nothing is created or opened until the name is committed.
        QVERIFY(!s.h.workspace.documents().activeTab());
        // Here the create field differs from the rename field, where Escape cancels. The create
        // row goes away on Return or through its cancel button.
        QTest::keyClick(s.view->createField(), Qt::Key_Escape); // no effect
        QVERIFY(s.view->createRow()->isVisible());
        // Return takes the suggested name as it stands. The file lands in the folder whose menu
        // was used, and it opens in a tab.
        QTest::keyClick(s.view->createField(), Qt::Key_Return);
        QVERIFY(!s.view->createRow()->isVisible());
        QCOMPARE(s.h.workspace.documents().activeTab()->filePath(), s.h.entry("notes/untitled.md"));
        QCOMPARE(s.rows(), (QStringList{"notes@4", "top.md@4"}));

        s.choose("notes", "New Folder");
        QCOMPARE(s.view->createIcon()->property("symbol").toString(), QStringLiteral("folder"));
        // A folder's suggested name has no extension, unlike the "untitled.md" offered for a file.
        QCOMPARE(s.view->createField()->text(), QStringLiteral("untitled"));
        s.view->createCancelButton()->click();
        QVERIFY(!s.view->createRow()->isVisible());
        QVERIFY(!QFileInfo::exists(s.h.entry("notes/untitled")));

        // The header's buttons create at the top.
        s.view->newFolderButton()->click();
        // The suggested name starts out selected, so typing at once would replace it and leave
        // just "2". End drops the selection and puts the cursor last, which gives "untitled2".
        QTest::keyClick(s.view->createField(), Qt::Key_End);
        QTest::keyClicks(s.view->createField(), QStringLiteral("2"));
        QTest::keyClick(s.view->createField(), Qt::Key_Return);
        QVERIFY(QFileInfo(s.h.entry("untitled2")).isDir());
        // The new folder is sorted among the folders, so it stands before "top.md" although its
        // name comes later in the alphabet.
        QCOMPARE(s.rows(), (QStringList{"notes@4", "untitled2@4", "top.md@4"}));
    }

    void theRenameFieldCommitsCancelsAndFollowsItsEntry() {
        Section s;
        s.choose("top.md", "Rename");
        // The same field is used again for the second rename below, so it has to belong to the row
        // and outlive a cancel.
        QLineEdit* field = s.row("top.md")->renameField();
        QVERIFY(field->isVisible());
        QVERIFY(!s.row("top.md")->nameLabel()->isVisible());
        QCOMPARE(field->text(), QStringLiteral("top.md"));
        QCOMPARE(field->placeholderText(), QStringLiteral("Name"));

        // A relisting keeps the field and what was typed.
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("renamed.md"));
        // Reads the folder again while a rename is under way. If the row were rebuilt, the field
        // would be lost together with the half-typed name.
        s.view->model().refresh();
        QCOMPARE(s.row("top.md")->renameField(), field);
        QCOMPARE(field->text(), QStringLiteral("renamed.md"));

        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(!field->isVisible());
        // Escape drops the typed name before the index is asked for anything, so no plan is on
        // record.
        QVERIFY(s.h.plannedRenames().isEmpty());

        // An empty plan is enough: the sheet comes up for any planned rename, also when no link
        // needs a change.
        s.asksForPlan(FfiRenamePlan{});
        s.choose("top.md", "Rename");
        field->selectAll();
        // The blanks around the name are trimmed on commit: "  new.md " reaches the index as
        // "new.md".
        QTest::keyClicks(field, QStringLiteral("  new.md "));
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(!field->isVisible());
        // Exactly one plan was asked for, from the second rename. The file is not renamed yet; the
        // sheet has to confirm it first.
        QCOMPARE(s.h.plannedRenames(), QStringList{"top.md -> new.md"});
        QVERIFY(s.view->renameSheet());
        QCOMPARE(s.view->renameSheet()->title()->text(), QStringLiteral("Rename “top.md”?"));
    }

    // A sheet or an alert over the window takes the pointer's leave with
    // it: the row under the pointer before goes dark all the same.
    void aLitRowGoesDarkWhenAnotherWindowTakesOver() {
        Section s;
        // The row's window must be the active one at first, or the sheet below would have no
        // activation to take from it.
        s.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s.view.get()));
        FileTreeRow* row = s.row(QStringLiteral("top.md"));
        QCursor::setPos(row->mapToGlobal(row->rect().center()));
        // The enter event is sent by hand, so the row lights up without waiting for the platform
        // to report the pointer's move.
        QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(row->mapToGlobal(QPoint(4, 4))));
        QApplication::sendEvent(row, &enter);
        QVERIFY(row->isHovered());

        // It has no parent, so it is a window of its own, and activating it deactivates the
        // section's window.
        QWidget sheet;
        sheet.resize(200, 100);
        sheet.show();
        sheet.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&sheet));
        // The test sends no leave event, so the row must drop its hover by noticing that its
        // window is no longer active.
        QVERIFY(!row->isHovered());
        sheet.close();
        // The pointer went elsewhere meanwhile; no leave ever came.
        s.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s.view.get()));
        // The pointer goes to the bottom left corner, clear of the row. Getting the activation
        // back must not light the row again from what it remembered.
        QCursor::setPos(s.view->mapToGlobal(QPoint(2, s.view->height() - 2)));
        QVERIFY(!row->isHovered());
    }

    void nameFieldsTakeTheKeysWithTheNameSelected() {
        Section s;
        // Focus exists only in an active window; without the wait, focusWidget() could be null and
        // the typing below would have no target.
        s.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s.view.get()));
        // Types into whichever widget holds the focus, not into a field the test names, so the
        // text arrives only if the field really took the keys.
        const auto type = [](const QString& text) {
            QTest::keyClicks(QApplication::focusWidget(), text);
        };

        // Rename: the name without its extension; a folder's whole name.
        s.choose("top.md", "Rename");
        QLineEdit* field = s.row("top.md")->renameField();
        QCOMPARE(QApplication::focusWidget(), field);
        // In "top.md" the three characters before the dot are selected. Typing "first" replaces
        // just those and keeps the ending, giving "first.md".
        QCOMPARE(field->selectedText(), QStringLiteral("top"));
        type(QStringLiteral("first"));
        QCOMPARE(field->text(), QStringLiteral("first.md"));
        QTest::keyClick(field, Qt::Key_Escape);
        s.choose("notes", "Rename");
        QCOMPARE(QApplication::focusWidget(), s.row("notes")->renameField());
        // Same menu entry, but for a folder the selection covers all of "notes".
        QCOMPARE(s.row("notes")->renameField()->selectedText(), QStringLiteral("notes"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);

        // New file and new folder: the default name, its stem selected.
        s.view->newFileButton()->click();
        QCOMPARE(QApplication::focusWidget(), s.view->createField());
        QCOMPARE(s.view->createField()->selectedText(), QStringLiteral("untitled"));
        type(QStringLiteral("plan"));
        QCOMPARE(s.view->createField()->text(), QStringLiteral("plan.md"));
        s.view->createCancelButton()->click();
        s.view->newFolderButton()->click();
        QCOMPARE(QApplication::focusWidget(), s.view->createField());
        QCOMPARE(s.view->createField()->selectedText(), QStringLiteral("untitled"));

        // A leading dot starts no extension; a later one does.
        QCOMPARE(quillet::app::FilesSidebarModel::nameStemLength(".env", false), 4);
        QCOMPARE(quillet::app::FilesSidebarModel::nameStemLength("a.b.md", false), 3);
        QCOMPARE(quillet::app::FilesSidebarModel::nameStemLength("v1.2", true), 4);
    }

    // The sheet is made from a PendingRename alone, with no workspace behind it, so this test is
    // about layout and wording and not about what the buttons do.
    void theSheetShowsTheLinksToRewrite() {
        PendingRename pending;
        pending.oldPath = QStringLiteral("notes/old.md");
        pending.newPath = QStringLiteral("notes/new.md");
        pending.plan.fileEdits = {linkEdit("index.md", 30), linkEdit("b.md", 2)};
        RenamePreviewDialog sheet(pending, {});
        sheet.show();
        QCOMPARE(sheet.width(), RenamePreviewDialog::sheetWidth);
        // The title names just the file, while the line below it gives the whole new path.
        QCOMPARE(sheet.title()->text(), QStringLiteral("Rename “old.md”?"));
        QCOMPARE(static_cast<TwoLineMiddleLabel*>(sheet.target())->text(),
                 QStringLiteral("→ notes/new.md"));
        // The list and the "no links" text exclude each other: the one that does not apply is
        // null.
        QVERIFY(!sheet.noLinks());
        const QStringList lines = lineTexts(sheet);
        // The limit of twelve lines counts for each file separately, so a long first file does not
        // crowd out the second.
        QCOMPARE(lines.size(), 14); // twelve of thirty, then both of two
        // The mark for a deletion is the minus sign U+2212, not the hyphen on the keyboard.
        // Unchanged lines get two spaces in place of mark and blank, so the texts stay aligned.
        QCOMPARE(lines.first(), QStringLiteral("\u2212 line 0"));
        QCOMPARE(lines.at(1), QStringLiteral("+ line 1"));
        QCOMPARE(lines.at(11), QStringLiteral("  line 11"));
        QVERIFY(sheet.list()->height() <= RenamePreviewDialog::listMaximumHeight);
        // Fourteen lines and two paths need more than the maximum, so the list stops exactly there
        // and scrolls.
        QCOMPARE(sheet.list()->height(), RenamePreviewDialog::listMaximumHeight);

        QCOMPARE(sheet.cancelButton()->text(), QStringLiteral("Cancel"));
        QCOMPARE(sheet.renameOnlyButton()->text(), QStringLiteral("Rename only"));
        QCOMPARE(sheet.updateLinksButton()->text(), QStringLiteral("Update links"));
        // Being the default is what makes Return in the sheet choose this button.
        QVERIFY(sheet.updateLinksButton()->isDefault());
        QVERIFY(sheet.cancelButton()->x() < sheet.renameOnlyButton()->x());
        QVERIFY(sheet.renameOnlyButton()->x() < sheet.updateLinksButton()->x());

        pending.plan.fileEdits.clear();
        RenamePreviewDialog bare(pending, {});
        // With no edits the list is not made at all, so callers have to test it for null before
        // use.
        QVERIFY(!bare.list());
        QCOMPARE(bare.noLinks()->text(), QStringLiteral("No inbound links to update."));

        // A long target keeps two lines and loses its middle.
        TwoLineMiddleLabel target(QStringLiteral("→ ") + QString(200, u'a') +
                                  QStringLiteral("/end.md"));
        // The free-standing label borrows the sheet's font, so its text is measured as it would be
        // in the sheet.
        target.setFont(sheet.target()->font());
        const QString shown = target.shownText(380);
        QVERIFY(shown.contains(u'…'));
        // Both ends survive the cut: the arrow with the start of the path, and the file's name,
        // which matters most in a rename.
        QVERIFY(shown.startsWith(QStringLiteral("→ a")));
        QVERIFY(shown.endsWith(QStringLiteral("end.md")));
        QCOMPARE(target.heightForWidth(380), 2 * target.fontMetrics().lineSpacing());
    }

    void aLongLineShowsThePartAroundItsChange() {
        // With 120 letters on either side the change lies far from both ends. A line cut only at
        // its end would show nothing but the padding.
        const std::string words(120, 'w');
        PendingRename pending;
        pending.oldPath = QStringLiteral("old.md");
        pending.newPath = QStringLiteral("new.md");
        FfiFileEdit edit;
        edit.path = "index.md";
        // The two lines differ only in "old" against "new", and as a deletion followed by an
        // insertion they form one change.
        edit.preview = {{FfiDiffLineKind::delete_, words + " [the plan](old.md) " + words},
                        {FfiDiffLineKind::insert, words + " [the plan](new.md) " + words}};
        pending.plan.fileEdits = {edit};
        RenamePreviewDialog sheet(pending, {});
        sheet.show();
        const QStringList lines = lineTexts(sheet);
        QCOMPARE(lines.size(), 2);
        // The mark stays in front of the first ellipsis. What is kept holds the whole link and not
        // just the three letters that differ.
        QVERIFY2(lines[1].startsWith(QStringLiteral("+ …")) && lines[1].endsWith(u'…') &&
                     lines[1].contains(QStringLiteral("[the plan](new.md)")),
                 qPrintable(lines[1]));
        QVERIFY(lines[0].contains(QStringLiteral("[the plan](old.md)")));
        // It fits the sheet: nothing is cut at its end by the label itself.
        for (const auto* label :
             sheet.list()->widget()->findChildren<quillet::app::ElidedLabel*>()) {
            // The dialog has already shortened the text to fit. If the label had to elide it
            // again, shownText() would differ and the end of the kept part would be lost.
            QCOMPARE(label->shownText(), label->text());
        }
    }

    // A path wider than the sheet wraps inside it, with or without spaces to
    // break at: the list is never wider than what shows, so no path or line
    // is cut off at the sheet's edge.
    void aLongPathWrapsInsideTheSheet() {
        PendingRename pending;
        pending.oldPath = QStringLiteral("welcome.md");
        pending.newPath = QStringLiteral("home.md");
        // The first path has spaces to break at. The second has runs of 50 and 70 letters, so it
        // has to be broken inside a run.
        pending.plan.fileEdits = {
            linkEdit("projects/deep/deeper/deepest/a very long note name that goes on and on "
                     "and on forever.md",
                     2),
            linkEdit(std::string(50, 'x') + "/" + std::string(70, 'y') + ".md", 2)};
        RenamePreviewDialog sheet(pending, {});
        sheet.show();
        QWidget* content = sheet.list()->widget();
        // A wrapped label's height depends on its width, and the width is settled by the layout;
        // the sizes below are read after that has run.
        QCoreApplication::processEvents();
        QCOMPARE(content->width(), sheet.list()->viewport()->width());
        const auto paths = content->findChildren<quillet::app::LineLimitedLabel*>();
        QCOMPARE(paths.size(), 2);
        for (const auto* path : paths) {
            const QStringList lines = path->linesFor(path->width());
            QVERIFY(lines.size() >= 2);
            // Joined again, the lines must give the full path, so nothing was elided. Spaces are
            // left out on both sides, because a break may swallow the one it falls on.
            QCOMPARE(lines.join(QString()).remove(u' '), QString(path->text()).remove(u' '));
            QCOMPARE(path->height(), lines.size() * path->fontMetrics().lineSpacing());
        }
        // Everything shows without scrolling, the wrapped paths included.
        QCOMPARE(sheet.list()->verticalScrollBar()->maximum(), 0);
    }

    void theSheetsButtonsConfirmOrDropThePendingRename() {
        Section s;
        // One file to move and one file with links to rewrite, so that "Update links" and "Rename
        // only" send plans that can be told apart.
        FfiRenamePlan plan;
        plan.moves = {FfiPathMove{"top.md", "new.md"}};
        plan.fileEdits = {linkEdit("notes/a.md", 3)};
        s.asksForPlan(plan);

        // Asks the workspace for the rename directly and skips the row's field. Each call must
        // bring up a sheet, also after an earlier one was confirmed or dropped.
        const auto rename = [&] {
            s.h.workspace.planRename(QStringLiteral("top.md"), QStringLiteral("new.md"));
            QVERIFY(s.view->renameSheet());
            QVERIFY(s.view->renameSheet()->isVisible());
        };
        // Gives the plan of the latest apply call, or nothing if there was none. It looks at the
        // last call only, so it cannot show that a button applied nothing.
        const auto applied = [&] {
            const auto& calls = s.h.index()->applyRenameCalls;
            return calls.empty() ? std::optional<FfiRenamePlan>() : calls.back().plan;
        };

        rename();
        QTest::keyClick(s.view->renameSheet(), Qt::Key_Return); // the default button
        QVERIFY(!s.h.workspace.prompts().pendingRename());
        QVERIFY(!s.view->renameSheet());
        QCOMPARE(applied()->fileEdits.size(), std::size_t{1});

        rename();
        s.view->renameSheet()->renameOnlyButton()->click();
        QVERIFY(!s.view->renameSheet());
        // "Rename only" still applies the plan, but with its link edits taken out.
        QVERIFY(applied()->fileEdits.empty());
        // The cancels below are checked against this count, since the last applied plan would look
        // the same whether or not they applied anything.
        const auto appliedCount = s.h.index()->applyRenameCalls.size();

        rename();
        s.view->renameSheet()->cancelButton()->click();
        QVERIFY(!s.h.workspace.prompts().pendingRename());
        rename();
        // Escape has to clear the pending rename in the workspace just as the Cancel button does,
        // not merely hide the sheet.
        QTest::keyClick(s.view->renameSheet(), Qt::Key_Escape);
        QVERIFY(!s.h.workspace.prompts().pendingRename());
        QCOMPARE(s.h.index()->applyRenameCalls.size(), appliedCount);

        // Without an index the confirmation does nothing and the sheet stays.
        rename();
        auto indexing = s.h.workspace.indexing();
        // From here on there is nothing to apply the rename with. The pending rename must not be
        // lost by that, so it stays set.
        s.h.workspace.setIndexing(nullptr);
        s.view->renameSheet()->updateLinksButton()->click();
        QVERIFY(s.h.workspace.prompts().pendingRename());
        QVERIFY(s.view->renameSheet());
        // Cancelling needs no index, so there is still a way out of the sheet.
        s.view->renameSheet()->cancelButton()->click();
        QVERIFY(!s.h.workspace.prompts().pendingRename());
    }
};

// The macro makes a QApplication before the slots run, which every widget here needs.
QTEST_MAIN(FilesSidebarViewTest)
#include "files_sidebar_view_test.moc"
