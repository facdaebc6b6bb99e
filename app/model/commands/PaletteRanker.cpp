/*
 * Orders the menu commands for a query by sending ids and titles to the given fuzzy ranking and
 * mapping the returned ids back to commands. A blank query skips the ranking, and a plain title
 * search steps in when there are no hits.
 */
#include "commands/PaletteRanker.h"

#include "client/proxies.h"

#include <QHash>
#include <QLocale>

namespace quillet::app {

std::vector<api::FfiFuzzyHit> coreFuzzyRank(const std::vector<api::FfiFuzzyItem>& items,
                                            const std::string& query) {
    return api::fuzzyRank(items, query);
}

std::vector<MenuCommand> rankCommands(const QString& query, const FuzzyRank& fuzzyRank) {
    const std::vector<MenuCommand>& commands = allMenuCommands();
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) {
        return commands;
    }

    std::vector<api::FfiFuzzyItem> items;
    items.reserve(commands.size());
    QHash<QString, MenuCommand> byID;
    for (const MenuCommand& command : commands) {
        const QString id = menuCommandID(command);
        byID.insert(id, command);
        items.push_back({.id = id.toStdString(), .haystack = menuTitle(command).toStdString()});
    }
    const std::vector<api::FfiFuzzyHit> hits = fuzzyRank(items, trimmed.toStdString());

    std::vector<MenuCommand> ranked;
    // The fallback depends on the hits, not on the commands found: hits whose ids are all unknown
    // give an empty list, with no title search.
    if (!hits.empty()) {
        for (const api::FfiFuzzyHit& hit : hits) {
            if (const auto found = byID.constFind(QString::fromStdString(hit.id));
                found != byID.cend()) {
                ranked.push_back(*found);
            }
        }
        return ranked;
    }
    // Both sides are lowered by the same locale, so "PRI" finds a title containing "Print".
    const QLocale locale;
    const QString needle = locale.toLower(trimmed);
    for (const MenuCommand& command : commands) {
        if (locale.toLower(menuTitle(command)).contains(needle)) {
            ranked.push_back(command);
        }
    }
    return ranked;
}

} // namespace quillet::app
