#include "ScriptedFilePanels.h"
#include "document/DocumentFileKinds.h"
#include "workspace/QtFilePanels.h"

#include <QDir>
#include <QFileDialog>
#include <QTest>

using namespace quillet::app;

// The dialogs are checked as built; showing one would wait for a user.
class FilePanelsTest : public QObject {
    Q_OBJECT
private slots:
    void openFileDialogChoosesOneDocument() {
        // The dialog must offer the same filters as allowedNameFilters, with and without the
        // experimental formats.
        for (bool experimental : {false, true}) {
            const auto dialog = QtFilePanels::openFileDialog(nullptr, experimental);
            QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
            QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
            QCOMPARE(dialog->nameFilters(), allowedNameFilters(experimental));
        }
    }

    void folderDialogChoosesOneFolder() {
        const auto dialog = QtFilePanels::openFolderDialog(nullptr);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
        // Hides plain files, so only folders can be picked.
        QVERIFY(dialog->testOption(QFileDialog::ShowDirsOnly));
    }

    void saveDialogStartsWithTheSuggestedName() {
        const auto dialog = QtFilePanels::saveDialog(nullptr, "notes copy.md", true);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(dialog->nameFilters(), allowedNameFilters(true));
        QCOMPARE(dialog->defaultSuffix(), QStringLiteral("md"));
        QVERIFY(!dialog->testOption(QFileDialog::ReadOnly)); // folders can be created
        // Compares just the part after the last slash, because the dialog returns a full path.
        // value(0) gives an empty string if nothing is selected, so the check fails without a
        // crash.
        QCOMPARE(dialog->selectedFiles().value(0).section('/', -1),
                 QStringLiteral("notes copy.md"));
        // A path: the panel opens in its folder.
        const QString folder = QDir::tempPath();
        const auto beside = QtFilePanels::saveDialog(nullptr, folder + "/notes.md", false);
        // Canonical paths on both sides, since the temporary folder may be reached through a
        // symbolic link.
        QCOMPARE(QDir(beside->directory()).canonicalPath(), QDir(folder).canonicalPath());
        QCOMPARE(beside->selectedFiles().value(0).section('/', -1), QStringLiteral("notes.md"));
    }

    void exportDialogOpensBesideTheNote() {
        const QString folder = QDir::tempPath();
        const auto dialog =
            QtFilePanels::exportDialog(nullptr, folder + "/notes.html", ExportFileType::html);
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(folder).canonicalPath());
        QCOMPARE(dialog->selectedFiles().value(0).section('/', -1), QStringLiteral("notes.html"));
        QCOMPARE(dialog->defaultSuffix(), QStringLiteral("html"));
    }

    void scriptedPanelsAnswerInOrderThenCancel() {
        ScriptedFilePanels panels;
        panels.answers = {QUrl::fromLocalFile("/w/a.md"), std::nullopt};
        QCOMPARE(panels.chooseFileToOpen(true), std::optional(QUrl::fromLocalFile("/w/a.md")));
        // A cancel by script: the second answer is an empty optional.
        QCOMPARE(panels.chooseSaveLocation("a.md", false), std::optional<QUrl>());
        // The answers have run out by now, and that also counts as a cancel.
        QCOMPARE(panels.chooseFolderToOpen(), std::optional<QUrl>());
        using Panel = ScriptedFilePanels::Panel;
        // Requests are logged in call order, cancelled ones included; fields a panel doesn't use
        // stay at their defaults.
        QCOMPARE(panels.requests,
                 (QList<ScriptedFilePanels::Request>{{Panel::openFile, true, {}, {}},
                                                     {Panel::save, false, "a.md", {}},
                                                     {Panel::openFolder, false, {}, {}}}));
    }
};

QTEST_MAIN(FilePanelsTest)
#include "file_panels_test.moc"
