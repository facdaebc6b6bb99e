// The texts of the alert and the notice a workspace shows, or empty.
#pragma once

#include "workspace/Workspace.h"

#include <QString>

namespace quillet::app {

inline QString alertTitle(const Workspace& w) {
    return w.prompts().errorAlert() ? w.prompts().errorAlert()->title : QString();
}

inline QString noticeText(const Workspace& w) {
    return w.prompts().lastNotice() ? w.prompts().lastNotice()->message : QString();
}

} // namespace quillet::app
