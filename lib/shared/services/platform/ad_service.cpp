/*
 * Counts overlapping suppressions, so listeners hear only of the first one taken and the last
 * released.
 */
#include "shared/services/platform/ad_service.h"

AdService &AdService::instance()
{
    static AdService service;
    return service;
}

void AdService::suppress()
{
    if (++count_ == 1)
        notifyListeners();
}

void AdService::release()
{
    if (count_ == 0)
        return;
    if (--count_ == 0)
        notifyListeners();
}
