/*
 * Tests how the time zone catalogue is built, searched and cached. TimezoneCatalog takes two
 * callables, one asking the host for localized names and one listing the known identifiers, so
 * each test supplies its own answers and can count the requests. A load merges both sources into a
 * TimezoneCatalogData, which is kept per language tag; until then cached() returns a bare
 * catalogue made from the identifiers alone. The asynchronous tests answer on a later event loop
 * turn, because sharing a request can only be seen while it is still running.
 */
#include "shared/services/platform/method_channel_client.h"
#include "shared/services/time/timezone_catalog.h"

#include "support/test_support.h"

#include <QCoro/QCoroTimer>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using testing_support::await;

// The first identifier matters: tests recognise the bare catalogue by its opening entry, Buenos
// Aires.
const QStringList kIds = {"America/Argentina/Buenos_Aires", "America/Los_Angeles", "America/New_York",
                          "Asia/Tokyo", "Etc/GMT+5", "UTC"};

// One row in the form the host answers with. The city is optional and defaults to an empty text.
QVariantMap name(const char *id, const char *generic, const char *city = "")
{
    return {{"id", id}, {"genericName", generic}, {"city", city}};
}

TEST(TimezoneEntry, DisplayNames)
{
    EXPECT_EQ(TimezoneEntry("UTC", "Coordinated Universal Time").displayName(), "Coordinated Universal Time (UTC)");
    EXPECT_EQ(TimezoneEntry("America/Argentina/Buenos_Aires", "Argentina Time").displayName(),
              "Argentina Time (Argentina/Buenos Aires, America)");
    EXPECT_EQ(TimezoneEntry("America/Los_Angeles", "Pacific Time").displayName(), "Pacific Time (Los Angeles, America)");
    // Without a generic name the identifier itself is shown, with its underscores as spaces.
    EXPECT_EQ(TimezoneEntry("America/New_York").displayName(), "America/New York");
    const TimezoneEntry e("America/Argentina/Buenos_Aires");
    EXPECT_EQ(e.area(), "America");
    // Only the first slash separates area and place; later ones stay inside the place. An
    // identifier without a slash has an empty place.
    EXPECT_EQ(e.place(), "Argentina/Buenos Aires");
    EXPECT_EQ(TimezoneEntry("UTC").place(), "");
}

TEST(TimezoneCatalogData, FiltersAndLooksUp)
{
    // The entries are deliberately unsorted, so the checks below show that filtering keeps the
    // given order.
    const TimezoneCatalogData data({TimezoneEntry("Asia/Tokyo", QStringLiteral("日本標準時"), QStringLiteral("東京")),
                                    TimezoneEntry("America/New_York"), TimezoneEntry("America/Los_Angeles", "Pacific Time", "Los Angeles")});
    auto ids = [&](const QString &q) {
        QStringList out;
        for (const auto &e : data.filter(q))
            out << e.identifier();
        return out;
    };
    // Case, underscores and surrounding blanks make no difference to a search, so these three
    // queries find the same entry.
    EXPECT_EQ(ids("new york"), QStringList{"America/New_York"});
    EXPECT_EQ(ids("NEW_YORK"), QStringList{"America/New_York"});
    EXPECT_EQ(ids("  New York  "), QStringList{"America/New_York"});
    // A query of blanks alone counts as no filter and returns everything.
    EXPECT_EQ(ids("   "), (QStringList{"Asia/Tokyo", "America/New_York", "America/Los_Angeles"}));
    EXPECT_EQ(ids("america"), (QStringList{"America/New_York", "America/Los_Angeles"}));
    EXPECT_EQ(ids(QStringLiteral("東京")), QStringList{"Asia/Tokyo"});
    // The query runs across the opening bracket, so the composed display name is searched as a
    // whole and not just its parts.
    EXPECT_EQ(ids("pacific time (los"), QStringList{"America/Los_Angeles"});
    EXPECT_EQ(ids("berlin"), QStringList{});
    EXPECT_TRUE(data.contains("Asia/Tokyo"));
    EXPECT_FALSE(data.contains("Europe/Paris"));
    // An unknown identifier gives a bare entry made from its own text instead of a failure.
    EXPECT_EQ(data.entry("Europe/Paris").displayName(), "Europe/Paris");
    EXPECT_EQ(data.entry("Asia/Tokyo").city(), QStringLiteral("東京"));
}

TEST(TimezoneCatalog, BuildsFromTheHostAnswer)
{
    QStringList askedIds;
    QString askedTag;
    TimezoneCatalog catalog(
        [&](QString tag, QStringList ids) -> Task<QList<QVariantMap>> {
            askedTag = tag;
            askedIds = ids;
            co_return QList<QVariantMap>{
                name("UTC", "Coordinated Universal Time"),
                name("Asia/Tokyo", "Japan Time", "Tokyo"),
                name("UTC", "Again"),               // repeated
                name("Mars/Olympus", "Mars Time"),  // not in the database
                QVariantMap{{"id", 7}},             // not a text
                QVariantMap{{"id", "America/New_York"}, {"genericName", 3}, {"city", "New York"}},
            };
        },
        [] { return QStringList{"UTC", "Asia/Tokyo", "America/New_York", "America/Los_Angeles", "Asia/Tokyo"}; });

    const auto data = await(catalog.load("ja"));
    EXPECT_EQ(askedTag, "ja");
    // The identifier list names Asia/Tokyo twice and is unsorted; the host must be asked with each
    // one once, in sorted order.
    EXPECT_EQ(askedIds, (QStringList{"America/Los_Angeles", "America/New_York", "Asia/Tokyo", "UTC"}));
    QStringList order, shown;
    for (const auto &e : data->entries()) {
        order << e.identifier();
        shown << e.displayName();
    }
    // The host's order comes first, and identifiers it left out follow, here Los Angeles. Of its
    // six rows three remain: the second UTC, the unknown zone and the numeric id are dropped.
    EXPECT_EQ(order, (QStringList{"UTC", "Asia/Tokyo", "America/New_York", "America/Los_Angeles"}));
    EXPECT_EQ(shown, (QStringList{"Coordinated Universal Time (UTC)", "Japan Time (Tokyo, Asia)", "America/New York",
                                  "America/Los Angeles"}));
    // A generic name of the wrong type is treated as absent, but the rest of that row still
    // counts.
    EXPECT_EQ(data->entry("America/New_York").city(), "New York");
    EXPECT_EQ(catalog.cached("ja"), data);
}

TEST(TimezoneCatalog, CachedIsBareUntilLoaded)
{
    TimezoneCatalog catalog([](QString, QStringList) -> Task<QList<QVariantMap>> { co_return {name("UTC", "UTC Time")}; },
                            [] { return kIds; });
    const auto bare = catalog.cached("de");
    ASSERT_EQ(bare->entries().size(), kIds.size());
    EXPECT_EQ(bare->entries().first().displayName(), "America/Argentina/Buenos Aires");
    EXPECT_EQ(catalog.cached("fr"), bare); // one fallback for every tag
    await(catalog.load("de"));
    EXPECT_NE(catalog.cached("de"), bare);
    // The host's single row moves UTC to the front, ahead of the identifiers it did not name.
    EXPECT_EQ(catalog.cached("de")->entries().first().displayName(), "UTC Time (UTC)");
    EXPECT_EQ(catalog.cached("fr"), bare);
}

TEST(TimezoneCatalog, CallersShareOneLoad)
{
    int calls = 0;
    TimezoneCatalog catalog(
        [&](QString, QStringList) -> Task<QList<QVariantMap>> {
            ++calls;
            // Without this wait the first load could finish before the second begins, and the test
            // would no longer show that a running request is shared.
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(0);
            co_await timer; // the answer comes on a later turn
            co_return {name("Asia/Tokyo", "Japan Time")};
        },
        [] { return kIds; });
    TimezoneCatalog::Catalog first, second;
    // Both loads are issued before either is awaited, so they overlap.
    auto both = [&]() -> Task<> {
        auto a = catalog.load("ko");
        auto b = catalog.load("ko");
        first = co_await std::move(a);
        second = co_await std::move(b);
    };
    await(both());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(first, second);
    EXPECT_EQ(await(catalog.load("ko")), first); // a finished load is kept too
    EXPECT_EQ(calls, 1);
    // Sharing is per language tag, so another tag needs a request of its own.
    await(catalog.load("en"));
    EXPECT_EQ(calls, 2);
}

TEST(TimezoneCatalog, AFailedLoadIsRetried)
{
    int calls = 0;
    TimezoneCatalog catalog(
        [&](QString, QStringList) -> Task<QList<QVariantMap>> {
            // Only the first call fails, so the second load shows whether the failure was
            // remembered.
            if (++calls == 1)
                throw std::runtime_error("host gone");
            co_return {};
        },
        [] { return kIds; });
    EXPECT_THROW(await(catalog.load("sv")), std::runtime_error);
    // After the failure cached() still has the bare catalogue to offer, with empty generic names.
    EXPECT_EQ(catalog.cached("sv")->entries().first().genericName(), "");
    const auto data = await(catalog.load("sv"));
    EXPECT_EQ(calls, 2);
    // An empty answer is a success: every identifier is present, just without localized names.
    EXPECT_EQ(data->entries().size(), kIds.size());
}

TEST(TimezoneCatalog, APreparedCatalogueIsTheOneALoadGets)
{
    // The call number is a parameter and not a capture, because a coroutine copies its parameters
    // into its frame and can still read them after the wait. Number 1 fails; other numbers
    // succeed.
    const auto answer = [](int call) -> Task<QList<QVariantMap>> {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(0);
        co_await timer; // the answer comes on a later turn
        if (call == 1)
            throw std::runtime_error("host gone");
        co_return {name("UTC", "Coordinated Universal Time"), name("Asia/Tokyo", "Japan Time", "Tokyo")};
    };
    // Flattens a catalogue into text, since catalogues from two different objects can only be
    // compared by content.
    const auto shown = [](const TimezoneCatalog::Catalog &data) {
        QStringList out;
        for (const auto &e : data->entries())
            out << e.identifier() + u'|' + e.displayName() + u'|' + e.city();
        return out;
    };
    // Passing 0 never reaches the failing call, which gives an undisturbed reference result.
    TimezoneCatalog plain([&](QString, QStringList) { return answer(0); }, [] { return kIds; });
    const QStringList expected = shown(await(plain.load("ja")));

    int calls = 0;
    TimezoneCatalog catalog([&](QString, QStringList) { return answer(++calls); }, [] { return kIds; });
    // A failed preparation is forgotten: the next load asks again.
    catalog.prepare("ja");
    // The load joins the preparation already running and receives its error, so the count stays at
    // one.
    EXPECT_THROW(await(catalog.load("ja")), std::runtime_error);
    EXPECT_EQ(calls, 1);
    catalog.prepare("ja");
    // Preparing twice must not ask twice; together with the load below this is a single second
    // request.
    catalog.prepare("ja");
    const auto loaded = await(catalog.load("ja"));
    EXPECT_EQ(calls, 2); // the load shared the preparation
    EXPECT_EQ(shown(loaded), expected);
    EXPECT_EQ(catalog.cached("ja"), loaded);
    catalog.prepare("ja");
    // Preparing a tag that is already loaded neither asks again nor replaces the catalogue.
    EXPECT_EQ(await(catalog.load("ja")), loaded);
    EXPECT_EQ(calls, 2);
}

TEST(TimezoneCatalog, WithoutAHostTheCatalogueIsBareAndCached)
{
    // Removes the process-wide channel client, so that a catalogue given no request function has
    // no host to fall back on.
    MethodChannelClient::setInstance(nullptr);
    TimezoneCatalog catalog({}, [] { return kIds; });
    const auto data = await(catalog.load("it"));
    EXPECT_EQ(data->entries().size(), kIds.size());
    EXPECT_EQ(data->entry("America/New_York").displayName(), "America/New York");
    // The bare result counts as a finished load and is kept for its tag, like one with names.
    EXPECT_EQ(catalog.cached("it"), data);
    // The real database lists its zones sorted, aliases included.
    EXPECT_TRUE(TimezoneCatalog::instance().identifiers().contains("America/New_York"));
    EXPECT_TRUE(std::is_sorted(TimezoneCatalog::instance().identifiers().begin(),
                               TimezoneCatalog::instance().identifiers().end()));
}

} // namespace
