// The three modal file panels, behind an interface so models and tests never
// block on a dialog (the program shows QFileDialogs, tests script answers).
// Each returns once the user has closed the panel: the chosen URL, or none
// for a cancel or a confirm without a choice.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace quillet::app {

// What an export writes: the save panel offers that type only.
enum class ExportFileType { html, plainText };

class FilePanels {
public:
    virtual ~FilePanels() = default;
    // One existing document, filtered to allowedNameFilters(includeExperimental).
    virtual std::optional<QUrl> chooseFileToOpen(bool includeExperimental) = 0;
    // One existing folder, no filter.
    virtual std::optional<QUrl> chooseFolderToOpen() = 0;
    // Where to save, the name field starting with the file name of
    // `suggested`; the panel opens in its folder when `suggested` is an
    // absolute path. Same filter as opening, folders can be created.
    virtual std::optional<QUrl> chooseSaveLocation(const QString& suggested,
                                                   bool includeExperimental) = 0;
    // Where to write an exported file of the type, the name field starting
    // with the file name of `suggested`; the panel opens in its folder when
    // `suggested` is an absolute path. Folders can be created.
    virtual std::optional<QUrl> chooseExportLocation(const QString& suggested,
                                                     ExportFileType type) = 0;
};

} // namespace quillet::app
