#pragma once

// Opt-in report of the host's cold start: with MIRVO_HOST_FRAME_REPORT set, the
// main window's first frame on the screen prints one line on standard output,
//   host-frame qt=<ms> module=<ms> bootstrap=<ms> frame=<ms> total=<ms>
// (constructing the application; loading the application module; its entry
// point; the rest until that frame; all of it, from the start of main), and
// the program ends with 0.

#include <QElapsedTimer>
#include <QtGlobal>
#include <cstdio>
#include <string>

namespace engine {
class Engine;
}

namespace runner {

class FrameReport {
public:
    static inline const char *environmentVariable = "MIRVO_HOST_FRAME_REPORT";

    static bool requested();

    // At the start of main.
    FrameReport() { sinceMain_.start(); }
    void applicationConstructed() { qtMs_ = elapsedMs(); }
    // Prints the line and asks the loop to end.
    void firstFrameShown(const engine::Engine *engine);

private:
    double elapsedMs() const { return double(sinceMain_.nsecsElapsed()) / 1e6; }

    QElapsedTimer sinceMain_;
    double qtMs_ = 0;
};

// With MIRVO_HOST_EVENT_REPORT set, each thing the host tells the application
// of its own accord (a chrome state, a handed-over link, a popover's layout)
// prints one line on standard output, so that a check driving the real
// program can count them.
inline bool HostEventReportRequested()
{
    static const bool requested = !qEnvironmentVariableIsEmpty("MIRVO_HOST_EVENT_REPORT");
    return requested;
}

inline void ReportHostEvent(const std::string &line)
{
    if (!HostEventReportRequested())
        return;
    std::printf("host-event %s\n", line.c_str());
    std::fflush(stdout);
}

} // namespace runner
