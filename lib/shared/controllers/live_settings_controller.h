#pragma once

#include "shared/models/app_settings.h"
#include "shared/utils/async.h"
#include "shared/utils/json_fwd.h"
#include "shared/utils/observable.h"

#include <memory>

class WorkspaceRepository;

// Lets a screen change settings with an immediate effect: pending values are
// shown over the stored settings while the write runs, either at once or
// coalesced with later changes for 150 ms. A failed write drops the pending
// values no later change has replaced, so the screen falls back to what is stored.
class LiveSettingsController : public Observable {
public:
    static constexpr qint64 kCoalesceMs = 150;

    explicit LiveSettingsController(WorkspaceRepository &repository);
    ~LiveSettingsController() override;

    // The stored settings with the pending changes applied.
    AppSettings settings() const;

    // `changes` maps settings JSON keys to values; its optional "japan" map
    // holds only the changed keys of the preferences bag. Completes once the
    // write carrying these changes is stored, or fails with its error.
    Task<> update(Json changes, bool coalesce = false);

    // Writes a queued coalesced change at once, then stops notifying.
    void dispose();

private:
    struct Data;
    static void flush(const std::shared_ptr<Data> &d);
    std::shared_ptr<Data> d_;
};
