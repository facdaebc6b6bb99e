// The colour scheme of every window, by the appearance setting: the system's
// own palette, or the theme's fixed light or dark one (every role set), each
// under the chrome's style (thin scroll bars, outlined check boxes).
#pragma once

#include "settings/PreferencesValues.h"

namespace quillet::app {

// Applies to the whole application at once. The system palette is the one
// the application had at the first call.
void applyAppearance(AppearancePreference appearance);

} // namespace quillet::app
