/*
 * Checks that the source behind the month screen hands out the same shared list for a repeated
 * read, and a new one once the filter, the time zone or the stored data changes. The tests compare
 * pointers as well as contents, since an equal pointer shows that the list was reused. The fixture
 * saves one event in the local calendar and one in mirvo:work, then lets the source follow the
 * repository, whose changes raise a counter.
 */
#include "shared/controllers/month_screen_source.h"

#include "controller_fixture.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/events/mirvo_event_service.h"

namespace {

CalendarEvent dayEvent(const char *id, const QString &calendarId)
{
    CalendarEvent::Fields f;
    f.id = QString::fromLatin1(id);
    f.calendarId = calendarId;
    f.title = QStringLiteral("Tea");
    f.start = QStringLiteral("2026-01-12");
    f.end = QStringLiteral("2026-01-13");
    f.allDay = true;
    return CalendarEvent(f);
}

class MonthScreenSourceTest : public ControllerFixture {
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        start();
        testing_support::await(repo->saveCalendar(MirvoCalendar(QStringLiteral("mirvo:work"), QStringLiteral("Work"), 0xFF0000FF)));
        testing_support::await(repo->saveEvent(dayEvent("home", MirvoCalendar::local().id())));
        testing_support::await(repo->saveEvent(dayEvent("work", QStringLiteral("mirvo:work"))));
        source = std::make_unique<MonthScreenSource>(MonthScreenSource::Listener{[this] { ++changes; }, {}});
        // Following starts after the saves above, so the counter does not include them.
        source->follow(repo.get(), &sync);
    }
    void TearDown() override
    {
        // The source goes first, while the repository it follows and the fake clock are still in
        // place.
        source.reset();
        ControllerFixture::TearDown();
    }

    // A null pointer means no filter. The read keeps only the address of the set, so the set must
    // outlive the call it is passed to.
    MonthScreenSource::Read read(const QSet<QString> *exportCalendars = nullptr)
    {
        MonthScreenSource::Read r;
        // The service is built on demand from the fixture's repository, not handed over ready
        // made.
        r.service = [this] { return std::make_unique<MirvoEventService>(*repo, sync); };
        r.timeZone = QStringLiteral("Asia/Tokyo");
        r.exportCalendars = exportCalendars;
        return r;
    }

    LocalDataSyncService sync;
    std::unique_ptr<MonthScreenSource> source;
    int changes = 0;
};

QStringList idsOf(const std::vector<CalendarEvent> &events)
{
    QStringList ids;
    for (const CalendarEvent &e : events)
        ids << e.id();
    return ids;
}

} // namespace

TEST_F(MonthScreenSourceTest, AnExportKeepsItsCalendarsInOneListUntilTheFilterOrTheSourceChanges)
{
    const auto all = source->events(read());
    ASSERT_EQ(all->size(), 2u);
    EXPECT_NE(source->indexOf(all), nullptr) << "the service's own index of the unfiltered events";

    const QSet<QString> work{QStringLiteral("mirvo:work")};
    const auto kept = source->events(read(&work));
    EXPECT_EQ(idsOf(*kept), QStringList{QStringLiteral("work")});
    EXPECT_EQ(source->events(read(&work)).get(), kept.get());
    EXPECT_EQ(source->indexOf(kept), nullptr) << "a filtered list is read afresh";

    // This filter names the calendars of both events, yet it still counts as a different filter
    // from the one before.
    const QSet<QString> both{QStringLiteral("mirvo:work"), MirvoCalendar::local().id()};
    EXPECT_NE(source->events(read(&both)).get(), kept.get());
    const QSet<QString> none;
    EXPECT_EQ(source->events(read(&none)).get(), all.get()) << "an export of no calendar yet filters nothing";

    // A stored change is a new generation: new lists, and the repository told of it.
    const int generation = source->generation();
    testing_support::await(repo->saveEvent(dayEvent("more", QStringLiteral("mirvo:work"))));
    EXPECT_GT(changes, 0);
    EXPECT_EQ(idsOf(*source->events(read(&work))), (QStringList{QStringLiteral("work"), QStringLiteral("more")}));
    EXPECT_GT(source->generation(), generation);
    EXPECT_NE(source->events(read()).get(), all.get());
}

TEST_F(MonthScreenSourceTest, TheCalendarsAreReadOncePerGenerationAndAnotherZoneIsAnotherSource)
{
    const QSet<QString> work{QStringLiteral("mirvo:work")};
    const auto calendars = source->calendars(read(&work));
    // The filter applies to calendars as well: the local one is left out.
    ASSERT_EQ(calendars->size(), 1u);
    EXPECT_EQ(calendars->front().id(), QStringLiteral("mirvo:work"));
    EXPECT_EQ(source->calendars(read(&work)).get(), calendars.get());

    const int generation = source->generation();
    // A new zone raises the generation by exactly one although nothing was saved, so lists made
    // for Tokyo are not handed out for Berlin.
    MonthScreenSource::Read berlin = read();
    berlin.timeZone = QStringLiteral("Europe/Berlin");
    EXPECT_NE(source->calendars(berlin).get(), calendars.get());
    EXPECT_EQ(source->generation(), generation + 1);

    // Followed no more: a stored change is not told.
    source->stopFollowing();
    // Taken after following has stopped, so the save below is the only thing that could raise it.
    const int told = changes;
    testing_support::await(repo->saveEvent(dayEvent("later", QStringLiteral("mirvo:work"))));
    EXPECT_EQ(changes, told);
}
