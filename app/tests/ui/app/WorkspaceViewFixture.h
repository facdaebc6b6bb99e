// A window's workspace view over a harness workspace, scripted file panels
// and recorded window actions, shown at 1000 by 700 with motion reduced;
// and the question or alert a view shows.
#pragma once

#include "RecordingWindowActions.h"
#include "ScriptedFilePanels.h"
#include "WorkspaceHarness.h"
#include "app/WorkspaceView.h"
#include "commands/AppCommands.h"
#include "support/UiEnvironment.h"

#include <QDialog>
#include <QMessageBox>

inline std::vector<quillet::api::FfiFuzzyHit>
noRanking(const std::vector<quillet::api::FfiFuzzyItem>&, const std::string&) {
    return {};
}

struct Fixture {
    quillet::app::WorkspaceHarness h;
    std::shared_ptr<quillet::app::ScriptedFilePanels> panels =
        std::make_shared<quillet::app::ScriptedFilePanels>();
    quillet::app::RecordingWindowActions actions;
    quillet::app::AppCommands commands{[this] { return &h.workspace; }, [] {}, *panels,
                                       h.preferences, actions};
    quillet::app::WorkspaceView view{h.workspace, h.recents, h.scheduler,
                                     noRanking,   commands,  panels};

    Fixture() {
        quillet::app::UiEnvironment::setReduceMotion(true);
        view.resize(1000, 700);
        view.show();
    }
    ~Fixture() { quillet::app::UiEnvironment::setReduceMotion(std::nullopt); }

    // A tab with unsaved changes.
    quillet::app::Workspace::TabPointer dirtyTab(const QString& name) {
        auto tab = h.open(name);
        h.edit(tab);
        return tab;
    }
};

// The dialog as a message box, while it is shown.
inline QMessageBox* shownBox(QDialog* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    return box && box->isVisible() ? box : nullptr;
}
