#pragma once

#include "shared/models/shared_json.h"
#include "shared/utils/async.h"
#include "shared/utils/json_fwd.h"
#include "shared/utils/lifetime.h"
#include "shared/utils/observable.h"

#include <exception>

class MonthCalendarDecorationStore;
class WorkspaceRepository;

// Hands the workspace's imported archive to the decoration store, which takes
// its day colours in once per content: at the start, and whenever the document
// carries another archive than the one handed on last. A failed import is kept
// and told to the listeners, for the views that show it.
class ImportedArchiveHandOver : public Observable {
public:
    ImportedArchiveHandOver(WorkspaceRepository &repository, MonthCalendarDecorationStore &store);
    ~ImportedArchiveHandOver() override;

    // Hands the archive on now and after every change of the document.
    void start();
    // What the last import raised; none while another one runs.
    std::exception_ptr failure() const { return failure_; }

private:
    void handOn();
    Task<> import(SharedJson archive);

    WorkspaceRepository &repository_;
    MonthCalendarDecorationStore &store_;
    const Json *archive_ = nullptr;
    std::exception_ptr failure_;
    Subscription listener_;
    Lifetime lifetime_;
};
