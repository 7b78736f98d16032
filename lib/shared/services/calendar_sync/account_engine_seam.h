#pragma once

#include "shared/services/calendar_sync/account_calendar_sync_engine.h"

// The engine's inner steps, for tests and for the benchmarks: what the other
// parts of the engine call from inside (the commit chain) and the flags that
// sign-out and the guest import set.
class AccountEngineSeam {
public:
    static Task<> commit(AccountCalendarSyncEngine &engine, AccountCalendarSyncEngine::Mutation mutation,
                         AccountCalendarSyncEngine::CommitOptions options = {})
    {
        return engine.commit_(std::move(mutation), options);
    }
    static void setSigningOut(AccountCalendarSyncEngine &engine, bool on);
    static void setImportFinalizing(AccountCalendarSyncEngine &engine, bool on);
    // The reset of sign-out: a new generation and an empty document.
    static void resetAccount(AccountCalendarSyncEngine &engine) { engine.resetAccountState_(); }
    // The size of the installed document's last encoding.
    static qsizetype documentBytes(const AccountCalendarSyncEngine &engine);
};
