#pragma once

#include "shared/services/storage/preferences_store.h"
#include "shared/utils/completion.h"

namespace testing_support {

// A preferences store in memory whose reads wait until the test opens the
// gate, counting them; writes go through at once.
class HeldReadPreferences final : public PreferencesStore {
public:
    MemoryPreferencesStore inner;
    int reads = 0;
    Completion<> gate;

    Task<std::optional<QString>> get(QString key) override
    {
        ++reads;
        auto opened = gate.wait();
        co_await std::move(opened);
        auto reading = inner.get(std::move(key));
        co_return co_await std::move(reading);
    }
    Task<> set(QString key, QString value) override { return inner.set(std::move(key), std::move(value)); }
    Task<> remove(QString key) override { return inner.remove(std::move(key)); }
    Task<QStringList> keys() override { return inner.keys(); }
};

} // namespace testing_support
