// The values a window's workspace hands its views: the alert, the notice and
// the questions the window presents, the sidebar's sections and the keyboard
// overlays. Each alert, notice and question carries a fresh id, so showing the
// same text twice is two presentations, and a view clears a value only while
// it is still the one it showed.
#pragma once

#include "api/types.h"
#include "support/Cases.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace quillet::app {

struct WorkspaceAlert {
    QUuid id = QUuid::createUuid();
    QString title; // "Couldn’t " and the action
    QString message;

    bool operator==(const WorkspaceAlert&) const = default;
};

// The message of the window's notice bar, with an optional button.
struct WorkspaceNotice {
    QUuid id = QUuid::createUuid();
    QString message;
    std::optional<QString> actionTitle;
    std::function<void()> action;
    // The dismiss button's title in place of "Dismiss", and what dismissing
    // does besides taking the notice away.
    std::optional<QString> dismissTitle = {};
    std::function<void()> onDismiss = {};

    // By id: two notices made apart are two presentations.
    bool operator==(const WorkspaceNotice& other) const { return id == other.id; }
};

// The question whether to save before closing tabs.
struct PendingClose {
    QUuid id = QUuid::createUuid();
    QList<QUuid> tabIDs; // every tab to close, in order
    // The tabs among them with unsaved changes.
    int changedCount = 0;
    // The changed document's file name, or the number of changed documents
    // and " changed documents".
    QString name;
    // Asked before the window closes: the answer keeps the tabs and, once
    // nothing is left unsaved, lets the window close.
    bool closesWindow = false;

    bool operator==(const PendingClose&) const = default;
};

// The question what to do with a save that would overwrite another
// program's change of the file.
struct PendingDiskChange {
    QUuid id = QUuid::createUuid();
    QUuid tabID;
    QString message; // "“b.md” changed on disk since you opened it."
    // The file was deleted: there is nothing to compare with, and saving
    // makes it anew.
    bool fileGone = false;

    bool operator==(const PendingDiskChange&) const = default;
};

// The question whether to create a missing link target.
struct PendingCreateLink {
    QUuid id = QUuid::createUuid();
    QString suggestedPath; // relative to the workspace folder

    bool operator==(const PendingCreateLink&) const = default;
};

// A rename preview awaiting confirmation.
struct PendingRename {
    QUuid id = QUuid::createUuid();
    QString oldPath;
    QString newPath;
    api::FfiRenamePlan plan;
    // The unsaved texts of open files the plan was made on in place of
    // their files: their edits are for these texts.
    std::vector<api::FfiOpenText> openTexts = {};

    bool operator==(const PendingRename&) const = default;
};

enum class SidebarTab { toc, documents, files, search, backlinks };

template <> struct CaseNames<SidebarTab> {
    static constexpr std::array<const char16_t*, 5> names = {u"toc", u"documents", u"files",
                                                             u"search", u"backlinks"};
};

enum class OverlayPresentation { none, quickOpen, commandPalette };

} // namespace quillet::app
