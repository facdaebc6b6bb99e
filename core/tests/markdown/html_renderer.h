// A test-only HTML renderer over the parser's events, in the reference
// renderer's output format, so that conformance examples compare directly.
#pragma once

#include "markdown/parser.h"

#include <string>
#include <string_view>

namespace quillet::markdown::testing {

std::string render_html(std::string_view markdown, const Options& options = {});

} // namespace quillet::markdown::testing
