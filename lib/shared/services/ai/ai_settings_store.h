#pragma once

#include "shared/utils/async.h"
#include "shared/utils/observable.h"
#include "shared/utils/shared_load.h"

// The assistant's settings on this installation, one observable instance for
// the whole process. Until the settings pages exist the shipped store keeps
// nothing of its own: its load completes at once. Tests install doubles.
class AiSettingsStore : public Observable {
public:
    AiSettingsStore() = default;
    ~AiSettingsStore() override = default;

    static AiSettingsStore &instance();
    // nullptr restores the process's own store. The caller keeps ownership.
    static void setInstance(AiSettingsStore *store);

    // Loads the settings once; every caller joins the one load, and a failed
    // load is tried again by the next call.
    Task<> initialize();
    bool isLoaded() const { return load_.isDone(); }

protected:
    // What the one load does.
    virtual Task<> load();

private:
    SharedLoad load_;
};
