// Where the settings are loaded from and saved to.
#pragma once

#include "settings/PreferencesValues.h"

#include <QString>
#include <optional>

class QSettings;

namespace quillet::app {

class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;
    // The stored settings, or none when nothing readable is stored.
    virtual std::optional<PreferencesValues> load() = 0;
    // Never fails visibly: a write that cannot happen is dropped.
    virtual void save(const PreferencesValues& values) = 0;
};

// The application's store: the settings' JSON text as one data value of the
// user's settings file (QSettings stands in for the user defaults).
class UserDefaultsPreferencesStore final : public PreferencesStore {
public:
    static inline const QString key = QStringLiteral("com.quillet.preferences.v1");

    explicit UserDefaultsPreferencesStore(QSettings& defaults) : m_defaults(defaults) {}

    std::optional<PreferencesValues> load() override;
    void save(const PreferencesValues& values) override;

private:
    QSettings& m_defaults;
};

// Keeps the last saved value in memory and persists nothing.
class InMemoryPreferencesStore final : public PreferencesStore {
public:
    std::optional<PreferencesValues> saved;

    std::optional<PreferencesValues> load() override { return saved; }
    void save(const PreferencesValues& values) override { saved = values; }
};

} // namespace quillet::app
