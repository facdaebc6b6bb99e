/*
 * Hands ranking, HTML conversion and destination reading to the core modules that do the work, and
 * returns the library's version string.
 */
#include "ffi/functions.h"

#include "ffi/convert.h"
#include "index/quick_open.h"
#include "markdown/destination.h"
#include "paste/html_to_md.h"

namespace quillet::ffi {

std::vector<api::FfiFuzzyHit> fuzzy_rank(std::vector<api::FfiFuzzyItem> items, std::string query) {
    std::vector<index::quick_open::FuzzyItem> candidates;
    candidates.reserve(items.size());
    for (api::FfiFuzzyItem& item : items) {
        candidates.push_back(from_api(std::move(item)));
    }
    // The hits are converted while `candidates` is still alive; the query passes through
    // valid_text before it is matched.
    return to_api(index::quick_open::fuzzy_rank(candidates, valid_text(std::move(query))));
}

std::string html_to_markdown(std::string html) {
    return paste::html_to_md::html_to_markdown(html);
}

std::string quillet_core_version() {
    return QUILLET_CORE_VERSION;
}

std::string read_destination(std::string destination) {
    return markdown::read_destination(destination);
}

} // namespace quillet::ffi
