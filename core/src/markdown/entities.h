// Lookup of HTML5 named character references.
#pragma once

#include <string_view>

namespace quillet::markdown {

// The replacement text for an entity name (without "&" and ";"), or an empty
// view when the name is unknown.
std::string_view lookup_entity(std::string_view name);

} // namespace quillet::markdown
