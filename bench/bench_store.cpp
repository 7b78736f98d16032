// Latency of the preferences store as the UI thread sees it: from the call to
// the task's completion, including the hop to the worker thread and back.
// Each write is durable (committed with a full sync). The folder is a fresh
// temporary one, or MIRVO_BENCH_DIR to measure another disk.

#include "shared/services/storage/preferences_store.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using testing_support::await;

struct Folder {
    Folder()
        : dir(qEnvironmentVariableIsSet("MIRVO_BENCH_DIR") ? QDir(qEnvironmentVariable("MIRVO_BENCH_DIR")).filePath(QStringLiteral("bench-store-XXXXXX"))
                                                           : QDir::temp().filePath(QStringLiteral("bench-store-XXXXXX")))
    {
    }
    QString file() const { return QDir(dir.path()).filePath(QStringLiteral("preferences.sqlite3")); }
    QTemporaryDir dir;
};

// A JSON-like text of about `size` bytes, varied so nothing compresses it away.
QString value(qsizetype size, int salt)
{
    QString text;
    text.reserve(size + 64);
    int i = salt;
    while (text.size() < size) {
        text += QStringLiteral("{\"id\":\"%1\",\"title\":\"Event %2\"},").arg(unsigned(i) * 2654435761u, 8, 16, QChar(u'0')).arg(i);
        ++i;
    }
    text.truncate(size);
    return text;
}

void BM_Write(benchmark::State &state)
{
    Folder folder;
    auto store = await(SqlitePreferencesStore::open(folder.file()));
    const qsizetype size = state.range(0);
    const QString values[2] = {value(size, 1), value(size, 2)};
    int n = 0;
    for (auto _ : state)
        await(store->set(QStringLiteral("mirvo.workspace.v1"), values[n++ % 2]));
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_Write)->Arg(100)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Read(benchmark::State &state)
{
    Folder folder;
    auto store = await(SqlitePreferencesStore::open(folder.file()));
    const qsizetype size = state.range(0);
    await(store->set(QStringLiteral("mirvo.workspace.v1"), value(size, 1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(await(store->get(QStringLiteral("mirvo.workspace.v1"))));
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_Read)->Arg(100)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Open(benchmark::State &state)
{
    Folder folder;
    {
        auto store = await(SqlitePreferencesStore::open(folder.file()));
        await(store->set(QStringLiteral("mirvo.workspace.v1"), value(8 << 20, 1)));
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(await(SqlitePreferencesStore::open(folder.file())));
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
