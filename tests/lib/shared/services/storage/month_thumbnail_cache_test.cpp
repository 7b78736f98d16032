/*
 * Checks what the thumbnail cache keeps, what it evicts and when it runs a loader. The tests pass
 * loaders that count their runs, so a run count that stays the same proves that an answer came
 * from the cache or from a load already under way. Limits apply to the number of entries and to
 * their total bytes. A failed or empty load reaches the caller as an error and leaves no entry, so
 * the next call for that key loads again.
 */
#include "shared/services/storage/month_thumbnail_cache.h"
#include "shared/utils/completion.h"
#include "shared/utils/errors.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using testing_support::await;

namespace {

// A loader answering `bytes` and counting its runs.
MonthThumbnailCache::Loader countedLoader(int &runs, QByteArray bytes)
{
    // The bytes are copied into the closure, but runs is a reference and must outlive each load.
    return [&runs, bytes]() -> Task<QByteArray> {
        ++runs;
        co_return bytes;
    };
}

} // namespace

TEST(MonthThumbnailCacheLimits, KeepsEightyEntriesAndEightMebibytesTheLeastRecentlyUsedGoingFirst)
{
    MonthThumbnailCache cache;
    int runs = 0;
    for (int i = 0; i < MonthThumbnailCache::maxEntries; ++i)
        EXPECT_EQ(await(cache.load(QStringLiteral("k%1").arg(i), countedLoader(runs, QByteArray(10, 'a')))).size(), 10);
    EXPECT_EQ(runs, 80);
    // k0 used again: k1 is now the least recently used, and the 81st evicts it.
    (void)await(cache.load(QStringLiteral("k0"), countedLoader(runs, "unused")));
    // The count has not moved, so the loader answering "unused" was not called and k0 came from
    // the cache.
    EXPECT_EQ(runs, 80);
    (void)await(cache.load(QStringLiteral("k80"), countedLoader(runs, QByteArray(10, 'b'))));
    EXPECT_EQ(cache.size(), 80);
    EXPECT_TRUE(cache.contains(QStringLiteral("k0")));
    EXPECT_FALSE(cache.contains(QStringLiteral("k1")));
    // The new entry replaced k1 at the same size: 80 entries of 10 bytes are 800.
    EXPECT_EQ(cache.totalBytes(), 800);

    // Bytes count too: two 4 MiB pictures leave room for little else.
    const qint64 four = 4 * 1024 * 1024;
    (void)await(cache.load(QStringLiteral("big1"), countedLoader(runs, QByteArray(four, 'c'))));
    (void)await(cache.load(QStringLiteral("big2"), countedLoader(runs, QByteArray(four, 'd'))));
    EXPECT_LE(cache.totalBytes(), MonthThumbnailCache::maxBytes);
    EXPECT_TRUE(cache.contains(QStringLiteral("big1")));
    EXPECT_TRUE(cache.contains(QStringLiteral("big2")));
    // With k1 gone and k0 used again, k2 was the oldest entry and had to make room for the big
    // pictures.
    EXPECT_FALSE(cache.contains(QStringLiteral("k2")));

    // One byte over the whole budget is handed out and not kept, and evicts nothing.
    const int before = cache.size();
    const QByteArray huge(MonthThumbnailCache::maxBytes + 1, 'e');
    EXPECT_EQ(await(cache.load(QStringLiteral("huge"), countedLoader(runs, huge))).size(), huge.size());
    EXPECT_FALSE(cache.contains(QStringLiteral("huge")));
    EXPECT_EQ(cache.size(), before);
}

TEST(MonthThumbnailCacheLoads, OneLoadPerKeyInFlightAndFailuresAreTriedAgain)
{
    MonthThumbnailCache cache;
    int runs = 0;
    Completion<QByteArray> answer;
    // Counts its run and then waits, which keeps the load in flight until the test completes the
    // answer.
    const auto gated = [&]() -> Task<QByteArray> {
        ++runs;
        co_return co_await answer.wait();
    };
    Task<QByteArray> first = cache.load(QStringLiteral("one"), gated);
    Task<QByteArray> second = cache.load(QStringLiteral("one"), gated);
    testing_support::drainEvents();
    EXPECT_TRUE(cache.isPending(QStringLiteral("one")));
    // One completion answers both callers, as the second joined the load of the first.
    answer.complete(QByteArray("png"));
    EXPECT_EQ(await(std::move(first)), QByteArray("png"));
    EXPECT_EQ(await(std::move(second)), QByteArray("png"));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(cache.isPending(QStringLiteral("one")));

    struct Case {
        const char *name;
        MonthThumbnailCache::Loader loader;
        QString message;
    } cases[] = {
        {"empty", [&]() -> Task<QByteArray> {
             ++runs;
             co_return QByteArray();
         },
         QStringLiteral("Empty event image.")},
        {"refused", [&]() -> Task<QByteArray> {
             ++runs;
             // The co_return below is not reached, but it makes this lambda a coroutine, so the
             // error arrives through the awaited task and not from the call itself.
             throw StateError(QStringLiteral("refused"));
             co_return QByteArray();
         },
         QStringLiteral("refused")},
    };
    for (const Case &c : cases) {
        // Each case counts from zero and expects one run for each of its two attempts.
        runs = 0;
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                (void)await(cache.load(QString::fromLatin1(c.name), c.loader));
                ADD_FAILURE() << c.name;
            } catch (const MirvoError &error) {
                // For the empty case the loader itself succeeds, so this message comes from the
                // cache refusing an empty result.
                EXPECT_EQ(error.message(), c.message) << c.name;
            }
        }
        // Not kept: the second load ran again.
        EXPECT_EQ(runs, 2) << c.name;
        EXPECT_FALSE(cache.contains(QString::fromLatin1(c.name)));
    }
}
