// Writes the benchmarks' 10,000-event workspace into a preferences file, so the
// start-up of the real program can be timed on it.
//
//   e2e_workspace_seed <preferences.sqlite3>

#include "bench_workspace_generator.h"
#include "shared/models/app_settings.h"
#include "shared/services/preferences_storage.h"
#include "shared/services/preferences_store.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <exception>
#include <memory>

namespace {

// The coroutine keeps its own copies of path and text, but exitCode stays a pointer into main,
// which blocks in waitFor until the task ends and so keeps it valid. Only a completed write stores
// 0; after an exception the caller's starting value stands.
Task<> write(QString path, QString text, int *exitCode)
{
    try {
        auto opening = SqlitePreferencesStore::open(path);
        std::unique_ptr<SqlitePreferencesStore> store = co_await std::move(opening);
        auto writing = store->set(PreferencesStorage::workspaceKey, text);
        co_await std::move(writing);
        *exitCode = 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::fprintf(stderr, "usage: %s <preferences.sqlite3>\n", argv[0]);
        return 2;
    }
    const QString path = app.arguments()[1];
    // The folder must be there first, as SQLite creates a missing database file but not a missing
    // directory.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Starts as failure, because write reports nothing but success.
    int exitCode = 1;
    QCoro::waitFor(write(path, bench_workspace::text(bench_workspace::kEvents, AppSettings::windowsDefaults()), &exitCode));
    return exitCode;
}
