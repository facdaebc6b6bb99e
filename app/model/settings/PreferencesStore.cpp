/*
 * Keeps all settings as one JSON value under a single key; load gives none both for an absent key
 * and for undecodable text.
 */
#include "settings/PreferencesStore.h"

#include <QSettings>

namespace quillet::app {

std::optional<PreferencesValues> UserDefaultsPreferencesStore::load() {
    const QVariant stored = m_defaults.value(key);
    if (!stored.isValid()) {
        return std::nullopt;
    }
    return PreferencesValues::fromJson(stored.toByteArray());
}

void UserDefaultsPreferencesStore::save(const PreferencesValues& values) {
    m_defaults.setValue(key, values.toJson());
}

} // namespace quillet::app
