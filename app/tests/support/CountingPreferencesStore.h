// A settings store in memory that counts its saves.
#pragma once

#include "settings/PreferencesStore.h"

#include <optional>

namespace quillet::app {

class CountingPreferencesStore final : public PreferencesStore {
public:
    std::optional<PreferencesValues> stored;
    int saves = 0;

    std::optional<PreferencesValues> load() override { return stored; }
    void save(const PreferencesValues& values) override {
        stored = values;
        ++saves;
    }
};

} // namespace quillet::app
