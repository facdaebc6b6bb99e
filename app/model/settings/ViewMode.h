// Which panes a tab shows. Stored and exchanged as its name ("editor",
// "split", "preview"); caseNamed() refuses any other text.
#pragma once

#include "support/Cases.h"

namespace quillet::app {

enum class ViewMode { editor, split, preview };

template <> struct CaseNames<ViewMode> {
    static constexpr std::array<const char16_t*, 3> names = {u"editor", u"split", u"preview"};
};

} // namespace quillet::app
