// new_mirvo_calendar: the host program. Reads its command line, runs the
// maintenance switches, then opens the main window with the engine and the
// application module from the data folder beside the executable.

#include "runner/command_line.h"
#include "runner/frame_report.h"
#include "runner/host_window.h"
#include "runner/startup.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    runner::FrameReport report;
    // Qt's GLib event loop signals its wake-up descriptor for every posted
    // event, a system call each; the plain Unix loop once per turn. A screen
    // being built posts thousands. An empty QT_NO_GLIB keeps the GLib loop.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    report.applicationConstructed();
    // Qt has taken its own options out of argv by now.
    runner::StartupPlan plan = runner::PlanStartup(runner::ReadCommandLine(argc, argv));
    if (plan.exitCode)
        return *plan.exitCode;

    engine::EngineProject project{QString::fromStdString(runner::DataFolderFor(runner::ExecutablePath())),
                                  std::move(plan.entryArguments)};
    runner::HostWindow window(std::move(project), std::move(plan.shareLink));
    QObject::connect(&window, &runner::HostWindow::firstFrameShown, &window, [&window, &report] {
        if (runner::FrameReport::requested())
            report.firstFrameShown(window.engine());
    });
    QString error;
    if (!window.create(QString::fromUtf8(runner::kMainWindowTitle), runner::kMainWindowOrigin,
                       runner::kMainWindowSize, &error)) {
        std::fprintf(stderr, "new_mirvo_calendar: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    window.setQuitOnClose(true);
    // The main window alone ends the program: a menu or popup left open does not hold it.
    QApplication::setQuitOnLastWindowClosed(false);
    return QApplication::exec() == 0 ? 0 : 1;
}
