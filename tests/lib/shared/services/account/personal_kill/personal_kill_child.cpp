// The child of the personal-data kill test: opens the SQLite preferences store
// at argv[1], syncs the user's personal data with the fake calendar service on
// 127.0.0.1:argv[2] (trusting the authority in the PEM file argv[3]) and, once
// a push batch's results are stored and before anything is installed, prints
// "pushed" and stops there until it is killed. A round that ends without
// pushing prints "round" and its status.

#include "stored_personal_device.h"
#include "sync_kill_plan.h"

#include "shared/services/storage/preferences_store.h"
#include "shared/utils/completion.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

Task<> runRound(QString path, quint16 port, QString authority)
{
    auto opening = SqlitePreferencesStore::open(path);
    std::shared_ptr<PreferencesStore> store = co_await std::move(opening);
    personal_kill::StoredPersonalDevice device(store, sync_kill::configurationFor(port), sync_kill::tlsFor(authority));
    auto loading = device.open();
    co_await std::move(loading);
    device.engine.stepHook = [](const char *step) {
        if (std::string_view(step) != "pushed")
            return;
        std::printf("pushed\n");
        std::fflush(stdout);
        // Held here, between the push and the install, for the kill.
        for (;;)
            pause();
    };
    auto syncing = device.sync();
    const PersonalSyncStatus status = co_await std::move(syncing);
    std::printf("round %d\n", int(status));
    std::fflush(stdout);
    co_await Completion<>().wait();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const quint16 port = quint16(std::atoi(argv[2]));
    const QString authority = QString::fromLocal8Bit(argv[3]);
    QTimer::singleShot(0, [&] {
        runDetached(runRound(path, port, authority), [](const QString &error) {
            std::fprintf(stderr, "personal child failed: %s\n", qPrintable(error));
            std::exit(3);
        });
    });
    return app.exec();
}
