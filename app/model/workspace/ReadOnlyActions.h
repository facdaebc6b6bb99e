// What the bar over a read-only document offers: giving the file back its
// owner's write permission, and saving a copy of the document elsewhere.
#pragma once

#include <QString>

namespace quillet::app {

class DocumentTab;
class FilePanels;
class Workspace;
class Writability;

inline const QString saveCopyAlertTitle = QStringLiteral("Couldn’t save a copy");

// Adds the owner's write bit; once that succeeded the tab is read-only exactly
// while the file still is. A failure changes nothing (the writability logs it).
void makeTabWritable(DocumentTab& tab, Writability& writability);

// Asks where the copy goes (the file's name suggested), writes the document's
// text there in the file's own encoding, byte-order mark and line endings,
// atomically, and opens the copy as a tab of the workspace; the read-only tab
// stays as it was. A cancelled panel does nothing; a failure, or a place
// whose file another tab holds, shows the alert "Couldn’t save a copy" and
// opens nothing.
void saveTabCopy(const DocumentTab& tab, FilePanels& panels, Workspace& workspace);

} // namespace quillet::app
