/*
 * Routes haptic requests to a replaceable process-wide instance, with a silent static one as the
 * fallback.
 */
#include "shared/app/haptics.h"

namespace ui {

namespace {
Haptics *current = nullptr;
} // namespace

void Haptics::play(Feedback) {}

Haptics &Haptics::instance()
{
    static Haptics silent;
    return current ? *current : silent;
}

void Haptics::setInstance(Haptics *haptics) { current = haptics; }

} // namespace ui
