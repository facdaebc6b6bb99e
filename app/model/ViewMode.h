// Which panes a tab shows. Stored and exchanged by name: "editor", "split",
// "preview".
#pragma once

#include "Cases.h"

namespace quillet::app {

enum class ViewMode { editor, split, preview };

template <> struct CaseNames<ViewMode> {
    static constexpr std::array names{u"editor", u"split", u"preview"};
};

} // namespace quillet::app
