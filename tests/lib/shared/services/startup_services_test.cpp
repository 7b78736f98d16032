/*
 * Checks which changes to shared settings reach listeners and which pass silently. Each listener
 * counts its calls, and the tests compare that count with the changes that should be announced.
 * Some of the services are process-wide instances whose state outlasts a test, so the tests bring
 * such counts back to where they were or measure against the value they found.
 */
#include "shared/services/account/app_personal_data_store.h"
#include "shared/services/account/memo_store.h"
#include "shared/services/creation/event_creation_store.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/services/platform/ad_service.h"
#include "shared/utils/errors.h"
#include "support/memory_storage.h"
#include "support/test_support.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

TEST(DecorationStore, FallbackOpacityIsCheckedClampedAndAnnouncedOnChange)
{
    MonthCalendarDecorationStore store(std::make_shared<testing_support::MemoryStorage>());
    int notified = 0;
    const Subscription listening = store.listen([&] { ++notified; });
    EXPECT_DOUBLE_EQ(store.opacity(), 0.35);

    struct Case {
        double value, fallback;
        int notifications;
    };
    // The cases run on one store, so notifications is a running total: 0.35 is already in force
    // (0), 0.05 is raised to 0.1 (1), 0.1 changes nothing (still 1), 2.0 is lowered to 0.8 (2) and
    // 0.5 is new (3).
    const Case cases[] = {{0.35, 0.35, 0}, {0.05, 0.1, 1}, {0.1, 0.1, 1}, {2.0, 0.8, 2}, {0.5, 0.5, 3}};
    for (const Case &c : cases) {
        store.useFallbackOpacity(c.value);
        EXPECT_DOUBLE_EQ(store.fallbackOpacity(), c.fallback) << c.value;
        EXPECT_EQ(notified, c.notifications) << c.value;
    }
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
        EXPECT_THROW(store.useFallbackOpacity(bad), FormatError);
    EXPECT_DOUBLE_EQ(store.fallbackOpacity(), 0.5);

    // The user's own opacity wins: the fallback is kept quietly.
    EXPECT_TRUE(testing_support::await(store.saveOpacity(0.3)));
    // Cleared because saving the opacity may itself have notified.
    notified = 0;
    store.useFallbackOpacity(0.2);
    EXPECT_EQ(notified, 0);
    EXPECT_DOUBLE_EQ(store.opacity(), 0.3);
    EXPECT_DOUBLE_EQ(store.fallbackOpacity(), 0.2);

    store.dispose();
    notified = 0;
    store.useFallbackOpacity(0.6);
    EXPECT_EQ(notified, 0);
}

TEST(AdService, NotifiesWhenSuppressionStartsAndEnds)
{
    AdService &ads = AdService::instance();
    int notified = 0;
    auto id = ads.listen([&] { ++notified; });
    ads.release(); // at zero: nothing
    EXPECT_EQ(notified, 0);
    // The count goes 0, 1, 2, 1, 0, and the listener hears only of leaving zero and of coming back
    // to it.
    ads.suppress();
    ads.suppress();
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(ads.isSuppressed());
    ads.release();
    EXPECT_EQ(notified, 1);
    ads.release();
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(ads.suppressionCount(), 0);
    // The instance outlives this test while the listener refers to the local notified, so the
    // listening must end here.
    id.reset();
}

TEST(PersonalDataStore, RelaysTheStoresAndLoadsNamedColours)
{
    MonthCalendarDecorationStore decorations;
    int loads = 0;
    AppPersonalDataStore data(
        ApiConfiguration::current(), decorations, [] { return QStringLiteral("memo"); }, MemoStore::instance(),
        [&loads]() -> Task<QHash<QString, quint32>> {
            ++loads;
            co_return QHash<QString, quint32>{{QStringLiteral("C1"), 0xFF112233u}};
        },
        EventCreationStore::instance());
    int notified = 0;
    const Subscription listening = data.listen([&] { ++notified; });
    decorations.useFallbackOpacity(0.2);
    EventCreationStore::instance().setNamedColors({});
    // One call for each store: the fallback opacity moved from 0.35 to 0.2, and the named colours
    // were set.
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(data.defaultMemoText(), "memo");
    EXPECT_EQ(testing_support::await(data.namedColors()).value(QStringLiteral("C1")), 0xFF112233u);
    EXPECT_EQ(loads, 1);
}

TEST(EventCreationColors, ServiceJoinsAndLeavesThePalette)
{
    EventCreationStore::instance().setNamedColors({{"a1", "Sea", "", 0xFF0000FFu}});
    // The count is static, so the test measures against what it finds instead of assuming zero.
    const int before = EventCreationColorService::joined();
    {
        EventCreationColorService colors;
        EXPECT_EQ(EventCreationColorService::joined(), before + 1);
        testing_support::await(colors.load());
        ASSERT_EQ(colors.colors().size(), 1);
        EXPECT_EQ(colors.colors()[0].color, 0xFF0000FFu);
        colors.dispose();
        // A repeated dispose must not leave a second time, and neither must the destructor at the
        // end of the block.
        colors.dispose();
        EXPECT_EQ(EventCreationColorService::joined(), before);
    }
    EXPECT_EQ(EventCreationColorService::joined(), before);
}
