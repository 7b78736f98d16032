#pragma once

namespace app {

// Opt-in editor timing: with MIRVO_EDITOR_TIMING_REPORT set, every event editor
// that opens prints "editor-open-ms <milliseconds from the request to the end
// of the frame that first paints it>" on standard output; the program goes on
// running.
class EditorTiming {
public:
    static inline const char *environmentVariable = "MIRVO_EDITOR_TIMING_REPORT";

    static bool requested();
    static void install();
};

} // namespace app
