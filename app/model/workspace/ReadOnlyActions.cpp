#include "workspace/ReadOnlyActions.h"

#include "client/protocols.h"
#include "document/DocumentTab.h"
#include "support/DesktopServices.h"
#include "support/FilePanels.h"
#include "support/FilePaths.h"
#include "support/Log.h"
#include "support/UserMessage.h"
#include "workspace/Workspace.h"

namespace quillet::app {

void makeTabWritable(DocumentTab& tab, Writability& writability) {
    if (writability.makeWritable(tab.url())) {
        tab.setReadOnly(writability.isReadOnly(tab.filePath()));
    }
}

void saveTabCopy(const DocumentTab& tab, FilePanels& panels, Workspace& workspace) {
    const std::optional<QUrl> target = panels.chooseSaveLocation(
        tab.url().isLocalFile() ? tab.filePath() : tab.url().fileName(), false);
    if (!target) {
        return;
    }
    // Another tab holds that file with its own text: written over, the file
    // would part from the tab, which could then save its text over the copy.
    const DocumentSession::TabPointer holder = workspace.documents().tabOf(target->toLocalFile());
    if (holder && holder.data() != &tab) {
        workspace.prompts().setErrorAlert(WorkspaceAlert{
            .title = saveCopyAlertTitle,
            .message = u'“' + fileName(target->toLocalFile()) +
                       QStringLiteral("” is open in another tab. Close it first, or choose "
                                      "another name.")});
        return;
    }
    try {
        // The core writes its buffer in the file's own form; a UTF-8 rendering
        // here would change a UTF-16 or byte-order-marked file.
        tab.document()->saveCopy(target->toLocalFile().toStdString());
    } catch (const std::exception& error) {
        Log::failed(Log::documents(), u"save copy", error);
        workspace.prompts().setErrorAlert(
            WorkspaceAlert{.title = saveCopyAlertTitle, .message = userMessage(error)});
        return;
    }
    workspace.documents().open(*target);
}

} // namespace quillet::app
