// Writer for the kill test: opens the SQLite preferences store at argv[1],
// starts a workspace repository on it and applies commits from argv[2] on,
// printing each commit's number once it reported success. Runs until killed.

#include "repository_kill_plan.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/services/storage/workspace_repository.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

Task<> run(QString path, long long first)
{
    auto opening = SqlitePreferencesStore::open(path);
    std::shared_ptr<PreferencesStore> store = co_await std::move(opening);
    WorkspaceRepository repo(std::make_shared<PreferencesStorage>(store), AppSettings::windowsDefaults());
    auto starting = repo.initialize(QStringLiteral("Asia/Tokyo"));
    co_await std::move(starting);
    for (long long i = first;; ++i) {
        auto commit = repository_kill::apply(repo, i);
        co_await std::move(commit);
        std::printf("%lld\n", i);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const long long first = std::atoll(argv[2]);
    QTimer::singleShot(0, [&] {
        runDetached(run(path, first), [](const QString &error) {
            std::fprintf(stderr, "writer failed: %s\n", qPrintable(error));
            std::exit(3);
        });
    });
    return app.exec();
}
