/*
 * Marks the emoji as loaded, unless the service was disposed before.
 */
#include "shared/services/creation/event_emoji_service.h"

Task<> EventEmojiService::load()
{
    if (!lifetime_.ended())
        loaded_ = true;
    co_return;
}
