// new_mirvo_calendar: the host program. Reads its command line, hands a share
// link to a running instance when one takes it, runs the maintenance
// switches, then opens the main window with the engine and the application
// module from the data folder beside the executable.

#include "runner/command_line.h"
#include "runner/frame_report.h"
#include "runner/host_window.h"
#include "runner/mirvo_popover_host.h"
#include "runner/startup.h"
#include "runner/system/instance_link.h"
#include "runner/system/windows_integration.h"

#include <QApplication>
#include <QDBusConnection>
#include <QThreadPool>
#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    runner::FrameReport report;
    // Up to the window, nothing needs a display: a start that hands its link
    // over, and the maintenance switches, run without one.
    std::vector<std::string> args = runner::ReadCommandLine(argc, argv);
    const bool shareSwitch = !args.empty() && args.front() == "--share-invitation";
    std::string refusal;
    std::string link = runner::ExtractShareInvitation(args, &refusal);
    if (!refusal.empty())
        std::fprintf(stderr, "new_mirvo_calendar: no share link taken: %s\n", refusal.c_str());
    // Held until this window can take links, so that a second start waits for it.
    runner::system::StartupLock lock = runner::system::StartupLock::acquire();
    const std::string executable = runner::ExecutablePath();
    if (!link.empty() && runner::system::ForwardToRunningInstance(link, executable))
        return 0;
    if (const std::optional<int> code = runner::RunMaintenanceSwitch(args))
        return *code;
    runner::system::RegisterWindowsIntegration(executable);

    // Qt's GLib event loop signals its wake-up descriptor for every posted
    // event, a system call each; the plain Unix loop once per turn. A screen
    // being built posts thousands. An empty QT_NO_GLIB keeps the GLib loop.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    report.applicationConstructed();
    // The first widget shown asks the session bus whether assistive technology
    // listens, and waits for the connection (several milliseconds where the bus
    // has to be found or started); a worker opens it while the module loads.
    QThreadPool::globalInstance()->start([] { (void)QDBusConnection::sessionBus(); });
    // Qt has taken its own options out of argv by now.
    std::vector<std::string> entry =
        shareSwitch ? std::vector<std::string>() : runner::EntryArguments(runner::ReadCommandLine(argc, argv));

    engine::EngineProject project{QString::fromStdString(runner::DataFolderFor(executable)), std::move(entry)};
    runner::HostWindow window(std::move(project), std::move(link));
    runner::system::RemoveStaleLinkSockets(executable);
    window.setLinksSocketPath(QString::fromStdString(runner::system::LinksSocketPath(executable, ::getpid())));
    window.setPopoverSurfaceAllowed(runner::MirvoPopoverHost::surfaceSwitchSet());
    QObject::connect(&window, &runner::HostWindow::firstFrameShown, &window, [&window, &report] {
        if (runner::FrameReport::requested())
            report.firstFrameShown(window.engine());
    });
    QString error;
    const bool created = window.create(QString::fromUtf8(runner::kMainWindowTitle), runner::kMainWindowOrigin,
                                       runner::kMainWindowSize, &error);
    lock.release();
    if (!created) {
        std::fprintf(stderr, "new_mirvo_calendar: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    window.setQuitOnClose(true);
    // The main window alone ends the program: a menu or popup left open does not hold it.
    QApplication::setQuitOnLastWindowClosed(false);
    return QApplication::exec() == 0 ? 0 : 1;
}
