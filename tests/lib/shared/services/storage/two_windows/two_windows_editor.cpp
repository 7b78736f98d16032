// One window's workspace for the two-window test: a repository on the SQLite
// store at argv[1], driven by lines on standard input, one answer line each:
//   ready                    -> "ready" once the workspace is loaded
//   save <id>                -> "saved" once the event is stored
//   burst <prefix> <from> <n> -> "saved" once events <prefix><from>... are stored
//   reload                   -> the number of events once a reload ran
//   quit                     -> exits with 0

#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/services/storage/workspace_repository.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <deque>
#include <string>
#include <unistd.h>

namespace {

CalendarEvent editorEvent(const QString &id)
{
    CalendarEvent::Fields f;
    f.id = id;
    f.calendarId = QStringLiteral("mirvo:LOCAL");
    f.title = QStringLiteral("Event ") + id;
    f.start = QStringLiteral("2025-03-04T01:00:00.000Z");
    f.end = QStringLiteral("2025-03-04T02:00:00.000Z");
    return CalendarEvent(std::move(f));
}

// The flush matters because stdout is normally fully buffered on a pipe, and a reader waiting for
// the answer would otherwise not see it yet.
void answer(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::deque<QStringList> g_commands;
// True while drainCommands is working through the queue, including while it is suspended; both
// places that start a drain test it, so commands run one at a time and answers keep the input
// order.
bool g_busy = false;
std::unique_ptr<WorkspaceRepository> g_repo;

// Missing arguments read as empty strings or 0, so a burst without a count saves nothing and still
// answers. An unknown verb is dropped without an answer.
Task<> runCommand(QStringList words)
{
    const QString verb = words.value(0);
    if (verb == QLatin1String("ready")) {
        answer("ready");
    } else if (verb == QLatin1String("save")) {
        auto saving = g_repo->saveEvent(editorEvent(words.value(1)));
        co_await std::move(saving);
        answer("saved");
    } else if (verb == QLatin1String("burst")) {
        const int from = words.value(2).toInt(), count = words.value(3).toInt();
        // Each save is awaited before the next starts: "burst a 3 2" stores a3, then a4, and
        // answers once.
        for (int i = from; i < from + count; ++i) {
            auto saving = g_repo->saveEvent(editorEvent(words.value(1) + QString::number(i)));
            co_await std::move(saving);
        }
        answer("saved");
    } else if (verb == QLatin1String("reload")) {
        auto reloading = g_repo->reload();
        co_await std::move(reloading);
        answer(std::to_string(g_repo->events().size()));
    } else if (verb == QLatin1String("quit")) {
        // Destroys the repository while the application object still exists; left to the global's
        // own destructor, it would go only after main had returned.
        g_repo.reset();
        QCoreApplication::exit(0);
    }
}

Task<> drainCommands()
{
    g_busy = true;
    while (!g_commands.empty()) {
        // Taken off the queue before it runs, because the input handler can append further
        // commands while this one is suspended.
        QStringList words = g_commands.front();
        g_commands.pop_front();
        auto running = runCommand(std::move(words));
        co_await std::move(running);
    }
    g_busy = false;
}

Task<> open(QString path)
{
    auto opening = SqlitePreferencesStore::open(path);
    std::shared_ptr<PreferencesStore> store = co_await std::move(opening);
    g_repo = std::make_unique<WorkspaceRepository>(std::make_shared<PreferencesStorage>(store),
                                                   AppSettings::windowsDefaults());
    auto starting = g_repo->initialize(QStringLiteral("Europe/Berlin"));
    co_await std::move(starting);
    // Input arriving while initialize was suspended may already have started a drain, as g_repo is
    // set by then. Otherwise this starts one for the lines queued earlier.
    if (!g_busy)
        runDetached(drainCommands());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // Zero means the other end closed standard input, which counts as a normal exit; a read
        // error exits with 4.
        if (n <= 0) {
            QCoreApplication::exit(n == 0 ? 0 : 4);
            return;
        }
        pending.append(buffer, std::size_t(n));
        // A read can end in mid-line or hold several lines. After "save a\nrel", the save is
        // queued and "rel" stays in pending until its newline arrives.
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
            g_commands.push_back(QString::fromStdString(pending.substr(0, end)).split(QLatin1Char(' ')));
        // Before the store is open the commands just wait in the queue; during a drain, the
        // running loop picks them up.
        if (g_repo && !g_busy)
            runDetached(drainCommands());
    });
    QTimer::singleShot(0, [&] {
        runDetached(open(path), [](const QString &error) {
            std::fprintf(stderr, "editor failed: %s\n", qPrintable(error));
            std::exit(3);
        });
    });
    return app.exec();
}
