// The program's file panels: modal QFileDialogs over the parent window.
#pragma once

#include "support/FilePanels.h"

#include <memory>

// Only declared here: code that holds a unique_ptr from the factories has to include the full
// QFileDialog class to be able to delete it.
class QFileDialog;
class QWidget;

namespace quillet::app {

// Each choose method blocks until its panel is closed and returns nullopt when nothing was chosen.
class QtFilePanels final : public FilePanels {
public:
    explicit QtFilePanels(QWidget* parent = nullptr) : m_parent(parent) {}

    std::optional<QUrl> chooseFileToOpen(bool includeExperimental) override;
    std::optional<QUrl> chooseFolderToOpen() override;
    std::optional<QUrl> chooseSaveLocation(const QString& suggested,
                                           bool includeExperimental) override;
    std::optional<QUrl> chooseExportLocation(const QString& suggested,
                                             ExportFileType type) override;

    // The dialogs as the panels show them, not yet shown.
    static std::unique_ptr<QFileDialog> openFileDialog(QWidget* parent, bool includeExperimental);
    static std::unique_ptr<QFileDialog> openFolderDialog(QWidget* parent);
    static std::unique_ptr<QFileDialog> saveDialog(QWidget* parent, const QString& suggested,
                                                   bool includeExperimental);
    static std::unique_ptr<QFileDialog> exportDialog(QWidget* parent, const QString& suggested,
                                                     ExportFileType type);

private:
    // Leaves the dialog with the caller, who has to keep it alive during the call.
    static std::optional<QUrl> run(QFileDialog& dialog);

    // Not owned. When null, the dialogs have no parent and no window is redrawn after them.
    QWidget* m_parent;
};

} // namespace quillet::app
