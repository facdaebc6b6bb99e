// The command palette's ranking of the menu bar's commands for a query: the
// core's fuzzy ranking over the commands' titles, falling back to the titles
// that contain the query when the fuzzy ranking finds nothing.
#pragma once

#include "api/types.h"
#include "keys/MenuItems.h"

#include <QString>
#include <functional>
#include <string>
#include <vector>

namespace quillet::app {

// A fuzzy ranking: the items that match the query, best first. The program
// ranks with coreFuzzyRank; tests give their own.
using FuzzyRank = std::function<std::vector<api::FfiFuzzyHit>(
    const std::vector<api::FfiFuzzyItem>& items, const std::string& query)>;

// The core's fuzzy ranking, through the client.
std::vector<api::FfiFuzzyHit> coreFuzzyRank(const std::vector<api::FfiFuzzyItem>& items,
                                            const std::string& query);

// The query is trimmed of white space and line breaks at both ends. Nothing
// left: every command in the order of allMenuCommands (the catalogue, then
// the fixed items). Otherwise the commands in the order the fuzzy ranking
// gives (ids that name no command skipped); when it ranks none, the commands
// whose title contains the query in any letter case, in that same order.
std::vector<MenuCommand> rankCommands(const QString& query, const FuzzyRank& fuzzyRank);

} // namespace quillet::app
