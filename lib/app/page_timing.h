#pragma once

namespace app {

// Opt-in page timing: with MIRVO_PAGE_TIMING_REPORT set, every page pushed on
// any navigator prints "page-open-ms <route name> <milliseconds from the push
// to its first painted frame>" on standard output; the program goes on running.
class PageTiming {
public:
    static inline const char *environmentVariable = "MIRVO_PAGE_TIMING_REPORT";

    static bool requested();
    static void install();
};

} // namespace app
