/*
 * Reads a failure's field-error list, with a shared empty array standing in for null.
 */
#include "shared/services/calendar_sync/calendar_sync_failure.h"

#include "shared/utils/json.h"

const Json &CalendarSyncFailure::fieldErrors() const
{
    return details_.fieldErrors ? *details_.fieldErrors : *shared_json::emptyArray();
}
