#include "commands/PaletteRanker.h"

#include "client/proxies.h"

#include <QLocale>

namespace quillet::app {

std::vector<api::FfiFuzzyHit> coreFuzzyRank(const std::vector<api::FfiFuzzyItem>& items,
                                            const std::string& query) {
    return api::fuzzyRank(items, query);
}

std::vector<AppCommandID> rankCommands(const QString& query, const FuzzyRank& fuzzyRank) {
    const auto& catalogue = allAppCommands();
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) {
        return {catalogue.begin(), catalogue.end()};
    }

    std::vector<api::FfiFuzzyItem> items;
    items.reserve(catalogue.size());
    for (const AppCommandID command : catalogue) {
        items.push_back(
            {.id = rawValue(command).toStdString(), .haystack = title(command).toStdString()});
    }
    const std::vector<api::FfiFuzzyHit> hits = fuzzyRank(items, trimmed.toStdString());

    std::vector<AppCommandID> ranked;
    if (!hits.empty()) {
        for (const api::FfiFuzzyHit& hit : hits) {
            if (const auto command = appCommandID(QString::fromStdString(hit.id))) {
                ranked.push_back(*command);
            }
        }
        return ranked;
    }
    const QLocale locale;
    const QString needle = locale.toLower(trimmed);
    for (const AppCommandID command : catalogue) {
        if (locale.toLower(title(command)).contains(needle)) {
            ranked.push_back(command);
        }
    }
    return ranked;
}

} // namespace quillet::app
