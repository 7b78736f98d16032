/*
 * Splits the time from the start of main to the first visible frame into parts, prints them and
 * asks the event loop to end.
 */
#include "runner/frame_report.h"

#include "engine/engine.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <cstdio>

namespace runner {

bool FrameReport::requested() { return !qEnvironmentVariableIsEmpty(environmentVariable); }

void FrameReport::firstFrameShown(const engine::Engine *engine)
{
    const double total = elapsedMs();
    const double module = engine ? engine->startTimes().loadMs : 0;
    const double bootstrap = engine ? engine->startTimes().entryMs : 0;
    // The frame part is the remainder: 500 in total less 80, 60 and 110 leaves 250.
    std::printf("host-frame qt=%.2f module=%.2f bootstrap=%.2f frame=%.2f total=%.2f\n", qtMs_, module, bootstrap,
                total - qtMs_ - module - bootstrap, total);
    std::fflush(stdout);
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

} // namespace runner
