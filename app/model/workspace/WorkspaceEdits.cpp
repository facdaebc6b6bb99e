// Edits planned by the core from the outline: heading renames and section
// moves. They reach the text as the user's edits, one undo step each.
#include "client/protocols.h"
#include "document/DocumentConveniences.h"
#include "document/TocNode.h"
#include "index/IndexPaths.h"
#include "index/WorkspaceIndexing.h"
#include "settings/Recents.h"
#include "support/CoreCalls.h"
#include "support/FilePaths.h"
#include "support/Log.h"
#include "support/PathExtension.h"
#include "support/UserMessage.h"
#include "workspace/RenameRewriteRules.h"
#include "workspace/Workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <algorithm>

namespace quillet::app {
namespace {

std::optional<TocNode> outlineNode(const DocumentTab& tab, const QString& id) {
    const TocOutline& outline = tab.outline();
    const std::optional<TocOutline::Index> found = outline.find(id);
    return found ? std::optional<TocNode>(outline.heading(*found)) : std::nullopt;
}
} // namespace

void Workspace::renameHeading(const TocNode& heading, const QString& newTitle, DocumentTab& tab) {
    const QString title = newTitle.trimmed();
    if (title.isEmpty() || title == heading.title) {
        return;
    }
    // The outline may lag the text by its refresh delay: plan at the offset
    // the heading has now, and not at all once an edit above it moved it.
    // The plan reads the core's text: it must hold what the editor shows.
    tab.flushPendingEdits();
    tab.refreshToc();
    const std::optional<TocNode> current = outlineNode(tab, heading.id);
    if (!current || title == current->title) {
        return;
    }
    api::FfiEditPlan plan;
    try {
        plan = tab.document()->planHeadingRename(current->utf16Offset, title.toStdString());
    } catch (const std::exception& error) {
        m_prompts.showAlert(QStringLiteral("Couldn’t rename heading"), userMessage(error));
        return;
    }
    applyEdits(plan.replacements, tab);
}

void Workspace::moveSection(const QString& draggedID, const TocNode& target, DocumentTab& tab) {
    if (draggedID == target.id) {
        return;
    }
    tab.flushPendingEdits();
    tab.refreshToc();
    const std::optional<TocNode> dragged = outlineNode(tab, draggedID);
    const std::optional<TocNode> destination = outlineNode(tab, target.id);
    if (!dragged || !destination) {
        return;
    }
    api::FfiEditPlan plan;
    try {
        plan = tab.document()->planSectionMove(dragged->utf16Offset, destination->utf16Offset,
                                               api::FfiSectionPlacement::before);
    } catch (const std::exception& error) {
        m_prompts.showAlert(QStringLiteral("Couldn’t move section"), userMessage(error));
        return;
    }
    applyEdits(plan.replacements, tab);
}

void Workspace::applyEdits(const std::vector<api::FfiReplacement>& replacements, DocumentTab& tab) {
    if (replacements.empty()) {
        return;
    }
    try {
        tab.applyAsUserEdit(replacements);
    } catch (const std::exception& error) {
        m_prompts.showAlert(QStringLiteral("Couldn’t apply edit"), userMessage(error));
    }
}

} // namespace quillet::app
