/*
 * Derives what a window shows from the workspace's state and ties the hosting window to its stored
 * layout. The composition and the titles only read their arguments, so they can be asked again
 * after a change. hookUpWindow is the one that writes, and only to the workspace's layout.
 */
#include "workspace/WindowContentRules.h"

#include "workspace/Workspace.h"

namespace quillet::app {

WindowComposition windowComposition(const Workspace& workspace, bool nativeTabbing) {
    return {
        .tabStrip = !nativeTabbing,
        .startView = workspace.isEmpty(),
        .noticeBar = workspace.prompts().lastNotice().has_value(),
        .statusBar = !workspace.documents().activeTab().isNull(),
    };
}

QString closeQuestionTitle(const std::optional<PendingClose>& question) {
    if (!question) {
        return {};
    }
    // Only the documents with unsaved changes count, not every tab closing.
    if (question->changedCount < 2) {
        return u"Do you want to save the changes made to “"_qs + question->name + u"”?"_qs;
    }
    return u"Do you want to save the changes made to %1 documents?"_qs.arg(question->changedCount);
}

QString createLinkQuestionTitle(const PendingCreateLink& question) {
    return u"Create “"_qs + question.suggestedPath + u"”?"_qs;
}

WindowHookUp hookUpWindow(Workspace& workspace, const QString& autosaveName, bool nativeTabbing) {
    const QString name = autosaveName.isEmpty() ? defaultAutosaveName : autosaveName;
    const QString key = name.isEmpty() ? QStringLiteral("main") : name;
    if (key != workspace.layout().windowKey()) {
        // The key goes in first because restoreLayout loads by it; the other order would bring
        // back the layout of the previous key.
        workspace.layout().setWindowKey(key);
        workspace.layout().restoreLayout();
    }
    return {.autosaveName = name, .tabbingMode = tabbingMode(nativeTabbing)};
}

} // namespace quillet::app
