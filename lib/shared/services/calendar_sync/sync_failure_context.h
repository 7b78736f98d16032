#pragma once

#include "shared/utils/json_fwd.h"

#include <QString>

// The context of a failure report: {schemaVersion 1, fieldErrors,
// diagnostics {module, app}}, every part redacted.
namespace sync_failure_context {

inline constexpr qsizetype maxBytes = 60000;
// A body of the last event left is kept up to this many bytes.
inline constexpr qsizetype lastBodyBytes = 1024;

// `fieldErrors` is the failure's list (anything else counts as empty),
// `diagnostics` the engine's diagnostics document, `appFacts` the
// application's (hasGuestData, guestImportPending).
Json build(const Json &appFacts, const Json &fieldErrors, const Json &diagnostics);

} // namespace sync_failure_context

// The JSON text of a report context, at most 60,000 bytes of UTF-8. A larger
// one is shrunk step by step until it fits, marked `reportTruncated`: the
// bodies of exchanges that did not fail go first, then field errors from the
// end, queue failures from the end, and whole events, successes first; when
// one event is left its bodies are cut to 1 KiB; a context that still does not
// fit becomes {schemaVersion, fieldErrors [], diagnostics {reportTruncated,
// captureError "SIZE_LIMIT"}}. O(size of the context): each step's change of
// size is counted, not measured by encoding again. Runs on a worker.
QString encodeSyncFailureContext(const Json &context);
