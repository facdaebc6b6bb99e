// The free functions of the core's interface: stateless, and none can fail.
#pragma once

#include "api/types.h"

#include <string>
#include <vector>

namespace quillet::ffi {

// The items that match `query`, best first; a query of white space alone
// keeps every item.
std::vector<api::FfiFuzzyHit> fuzzy_rank(std::vector<api::FfiFuzzyItem> items, std::string query);

// Markdown for an HTML fragment (rich paste).
std::string html_to_markdown(std::string html);

// The version of the core library.
std::string quillet_core_version();

// A destination read back as the path or address it names.
std::string read_destination(std::string destination);

} // namespace quillet::ffi
