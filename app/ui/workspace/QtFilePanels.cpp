/*
 * Turns each kind of file choice into a QFileDialog, runs it over the parent window and returns
 * the chosen URL, or nothing when the user cancels. Each choose method pairs one dialog factory
 * with run. The factories only configure a dialog, and the two for saving share suggest for the
 * starting folder and name.
 */
#include "workspace/QtFilePanels.h"

#include "document/DocumentFileKinds.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

namespace quillet::app {

std::optional<QUrl> QtFilePanels::chooseFileToOpen(bool includeExperimental) {
    // The temporary unique_ptr lives until the end of the full expression, so the dialog exists
    // for the whole of run and is deleted right after it.
    return run(*openFileDialog(m_parent, includeExperimental));
}

std::optional<QUrl> QtFilePanels::chooseFolderToOpen() {
    return run(*openFolderDialog(m_parent));
}

std::optional<QUrl> QtFilePanels::chooseSaveLocation(const QString& suggested,
                                                     bool includeExperimental) {
    return run(*saveDialog(m_parent, suggested, includeExperimental));
}

std::optional<QUrl> QtFilePanels::chooseExportLocation(const QString& suggested,
                                                       ExportFileType type) {
    return run(*exportDialog(m_parent, suggested, type));
}

std::unique_ptr<QFileDialog> QtFilePanels::openFileDialog(QWidget* parent,
                                                          bool includeExperimental) {
    auto dialog = std::make_unique<QFileDialog>(parent);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters(allowedNameFilters(includeExperimental));
    return dialog;
}

std::unique_ptr<QFileDialog> QtFilePanels::openFolderDialog(QWidget* parent) {
    auto dialog = std::make_unique<QFileDialog>(parent);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    return dialog;
}

namespace {

// The panel opens in the folder of `suggested` when it is a path, its file
// name in the name field.
void suggest(QFileDialog& dialog, const QString& suggested) {
    const QFileInfo place(suggested);
    // "/notes/a.md" opens the panel in "/notes" with "a.md" as the name; a bare "a.md" fills in
    // the name and leaves the folder as it is.
    if (place.isAbsolute()) {
        dialog.setDirectory(place.absolutePath());
    }
    dialog.selectFile(place.fileName());
}

} // namespace

std::unique_ptr<QFileDialog> QtFilePanels::saveDialog(QWidget* parent, const QString& suggested,
                                                      bool includeExperimental) {
    auto dialog = std::make_unique<QFileDialog>(parent);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters(allowedNameFilters(includeExperimental));
    // A name typed without an extension still names a document the
    // application opens.
    dialog->setDefaultSuffix(QStringLiteral("md"));
    suggest(*dialog, suggested);
    return dialog;
}

std::unique_ptr<QFileDialog> QtFilePanels::exportDialog(QWidget* parent, const QString& suggested,
                                                        ExportFileType type) {
    auto dialog = std::make_unique<QFileDialog>(parent);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    const bool html = type == ExportFileType::html;
    dialog->setMimeTypeFilters({html ? QStringLiteral("text/html") : QStringLiteral("text/plain")});
    // Completes a name typed without an extension: "report" becomes "report.html" or "report.txt",
    // in line with the type filter above.
    dialog->setDefaultSuffix(html ? QStringLiteral("html") : QStringLiteral("txt"));
    suggest(*dialog, suggested);
    return dialog;
}

std::optional<QUrl> QtFilePanels::run(QFileDialog& dialog) {
    // Set before exec, which would otherwise block every window of the application and not just
    // the parent's.
    dialog.setWindowModality(Qt::WindowModal);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // What follows (opening a large note, say) may hold the program for a
    // while: the window is drawn again first where the panel covered it.
    // (The panel's name completion may still be showing.)
    while (QWidget* popup = QApplication::activePopupWidget()) {
        // Closing one popup can leave another one active, so the loop goes on until there is none.
        popup->close();
    }
    if (QWidget* parent = dialog.parentWidget()) {
        // repaint draws at once, whereas update would wait for the event loop, which the caller
        // may be about to hold up.
        parent->window()->repaint();
    }
    // Tested only now, so that the window is also redrawn after a cancelled panel.
    if (!accepted) {
        return std::nullopt;
    }
    const QList<QUrl> chosen = dialog.selectedUrls();
    // An accepted dialog without a selection counts as cancelled.
    return chosen.isEmpty() ? std::nullopt : std::optional(chosen.first());
}

} // namespace quillet::app
