/*
 * Hands out the installed store if there is one, else a shipped one built on first use.
 * Initialization runs the virtual load, so a double changes what is loaded by overriding it.
 */
#include "shared/services/ai/ai_settings_store.h"

namespace {

AiSettingsStore *&installedSettings()
{
    static AiSettingsStore *installed = nullptr;
    return installed;
}

} // namespace

AiSettingsStore &AiSettingsStore::instance()
{
    if (AiSettingsStore *installed = installedSettings())
        return *installed;
    static AiSettingsStore shipped;
    return shipped;
}

void AiSettingsStore::setInstance(AiSettingsStore *store) { installedSettings() = store; }

Task<> AiSettingsStore::initialize()
{
    auto loading = load_.run([this] { return load(); });
    co_await std::move(loading);
}

Task<> AiSettingsStore::load() { co_return; }
