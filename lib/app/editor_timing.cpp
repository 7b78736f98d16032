/*
 * Prints the opening time of event editors when an environment variable asks for it.
 */
#include "app/editor_timing.h"

#include "shared/presentation/calendar/event/event_editor_host.h"

#include <QtGlobal>
#include <cstdio>

namespace app {

// A variable set to an empty value counts as unset.
bool EditorTiming::requested() { return !qEnvironmentVariableIsEmpty(environmentVariable); }

void EditorTiming::install()
{
    if (!requested())
        return;
    event_editor_host::setOpenTimingHook([](double ms) {
        std::printf("editor-open-ms %.1f\n", ms);
        // Redirected output is buffered, so a reader would otherwise get the line late.
        std::fflush(stdout);
    });
}

} // namespace app
