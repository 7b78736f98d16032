/*
 * Drops, copies and resizes events through the hub the way a drag on the calendar would, then
 * compares what is stored. An action runs as a task that may stop at a sheet; the test picks a row
 * and only then awaits the task. Occurrences are taken from the range query, so they carry the key
 * and revision of the stored series. The storage's write counter shows that a refused or pointless
 * change wrote nothing, and the message bar shows whether the user was told. Minutes count from
 * midnight in the zone of the settings, while the expected instants are UTC.
 */
#include "lib/shared/presentation/calendar/event/event_page_fixture.h"
#include "shared/app/message_host.h"
#include "shared/presentation/calendar/actions/calendar_action_menu.h"
#include "shared/presentation/calendar/actions/day_event_actions.h"
#include "shared/presentation/calendar/dates/timeline_pointer_editing.h"
#include "shared/services/calendar_sync/calendar_sync_engine.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/utils/iso8601.h"
#include "support/accepting_engine.h"

#include <QLabel>

using event_page_testing::EventPageFixture;

namespace {

// Every day without an end, so the tests can ask for an occurrence on any day from the start on.
const Json kDailyRule = Json::parse(
    R"({"specVersion":1,"frequency":"DAILY","interval":1,"weekStart":"MO","end":{"type":"NEVER"}})");

// Start and end are UTC instants; the zone is the event's own and does not shift them. In Tokyo
// 00:00 UTC reads as 09:00.
CalendarEvent dropTimed(const QString &id, const char *start, const char *end, const char *zone = "Asia/Tokyo")
{
    CalendarEvent::Fields f;
    f.id = id;
    f.calendarId = QStringLiteral("mirvo:LOCAL");
    f.title = QStringLiteral("Plan ") + id;
    f.start = QString::fromLatin1(start);
    f.end = QString::fromLatin1(end);
    f.timeZone = QString::fromLatin1(zone);
    return CalendarEvent(f);
}

// The end is the day after the last one: 2026-03-10 to 2026-03-13 covers the 10th, 11th and 12th.
CalendarEvent dropAllDay(const QString &id, const char *start, const char *end)
{
    CalendarEvent::Fields f;
    f.id = id;
    f.calendarId = QStringLiteral("mirvo:LOCAL");
    f.title = QStringLiteral("Trip ") + id;
    f.start = QString::fromLatin1(start);
    f.end = QString::fromLatin1(end);
    f.allDay = true;
    return CalendarEvent(f);
}

// A single event posing as an occurrence: its series has no rule (any more).
CalendarEvent dropFakeOccurrence(const CalendarEvent &single, const QString &key)
{
    // Keeps the id, times and revision source of the single event and adds only a key, so looking
    // up its series finds an event without a rule.
    return CalendarEvent::occurrence(single, single.start(), single.end(), key, false);
}

// An account of user 7 whose event saves are recorded, over a document the test sets.
using DropRecordingAccount = testing_support::AccountOver<testing_support::SaveRecordingEngine>;

// An event on a calendar user 7 only reads, beside one it writes.
Json readOnlyDocument()
{
    // The calendar SH carries the role VIEWER, which is what takes moving away from R1. ACC1 has
    // no such role and is where a copy has to land.
    return Json::parse(R"({"userId": "7", "records": {
        "ACC1": {"type": "CALENDAR", "id": "ACC1", "server": {"name": "Mine", "sortOrder": 0}},
        "SH": {"type": "CALENDAR", "id": "SH", "server": {"name": "Shared", "effectiveRole": "VIEWER", "sortOrder": 1}},
        "R1": {"type": "EVENT", "id": "R1", "server": {"calendarId": "SH", "title": "Read only", "allDay": false,
               "start": {"instant": "2026-03-10T00:00:00Z", "localDateTime": "2026-03-10T09:00:00", "timeZone": "Asia/Tokyo"},
               "end": {"instant": "2026-03-10T01:00:00Z", "localDateTime": "2026-03-10T10:00:00", "timeZone": "Asia/Tokyo"},
               "reminders": [], "exceptions": [], "attachments": []}}}})");
}

// A guest window on a desktop host with the mouse, a message bar and the hub on its home page.
class DayEventDropTest : public EventPageFixture {
public:
    // The base set-up makes the window, so the mode and the message bar can only follow it.
    void SetUp() override
    {
        EventPageFixture::SetUp();
        window->findChild<CalendarInteraction *>()->setMode(CalendarInputMode::pointer);
        messages = new ui::MessageHost(window.get());
        settle();
    }
    QWidget *home() const { return nav->routes().first()->content(); }
    DayEventActions hub() const { return DayEventActions(home()); }
    MirvoEventService events() { return MirvoEventService(*repository, account); }
    void store(const CalendarEvent &event)
    {
        testing_support::await(events().save(event, MirvoEventService::guestIdentity));
        settle();
    }
    // The event must exist, as the result is read without a check.
    CalendarEvent stored(const QString &id) { return *events().getById(id); }
    // The occurrence of a stored series on a day, as the range query hands it out.
    CalendarEvent occurrenceOn(const QString &id, CivilDate day)
    {
        // The day's bounds follow the zone in the settings at the time of the call, so after a
        // change to Berlin the same date means another range of instants.
        const QString zone = repository->workspace().settings().timezone();
        for (const CalendarEvent &e : events().eventsInRange(CalendarDates::fromCivil(day, 0, zone),
                                                            CalendarDates::fromCivil(day.addDays(1), 0, zone), true))
            if (e.id() == id && e.occurrenceKey())
                return e;
        // The failure is recorded and the series itself handed back, so the test runs on without
        // an occurrence key.
        ADD_FAILURE() << "no occurrence of " << id.toStdString();
        return stored(id);
    }

    // The keys of the sheet or menu on top.
    QStringList rowKeys() const
    {
        QStringList keys;
        // With fewer than two routes only the home page is there, so no sheet is open.
        if (nav->routes().size() < 2)
            return keys;
        for (auto *row : nav->currentRoute()->content()->findChildren<calendar_menu::MenuRow *>())
            keys << row->entry().key;
        return keys;
    }
    // Drains the queued events after the click so that the action can go on from its answer, and
    // returns at once because the rows may be gone with the sheet.
    void pick(const QString &key)
    {
        for (auto *row : nav->currentRoute()->content()->findChildren<calendar_menu::MenuRow *>())
            if (row->entry().key == key) {
                row->click();
                settle();
                testing_support::drainEvents();
                settle();
                return;
            }
        ADD_FAILURE() << "no row " << key.toStdString();
    }
    // Drops and answers the sheet with `key` (none: leaves it open).
    Task<> dropped(const CalendarEvent &event, CivilDate from, CivilDate to, std::optional<int> minute,
                   std::optional<QString> choose)
    {
        DayEventActions::DropOptions options;
        options.minute = minute;
        // The options live only in this function, while the task is handed back still running. It
        // has already opened its sheet by the time `settle` returns.
        Task<> running = hub().drop(event, from, to, MirvoEventService::guestIdentity, options);
        settle();
        if (choose)
            pick(*choose);
        // With a sheet left open the caller has to pick a row before awaiting this, or the wait
        // would not end.
        return running;
    }
    // Settles once more after the task, so messages and pages it has caused are in place for the
    // checks.
    void run(Task<> &&task)
    {
        testing_support::await(std::move(task));
        settle();
    }
    // An empty text stands for no bar at all, which the copy test uses as its sign of success.
    QString shownMessage() const
    {
        QWidget *bar = messages->current().bar();
        auto *label = bar ? bar->findChild<QLabel *>(QStringLiteral("app-message-text")) : nullptr;
        return label ? label->text() : QString();
    }
    QString english(const char *key) const
    {
        return language.strings(QStringLiteral("en"), QStringLiteral("en")).t(QString::fromLatin1(key));
    }

    ui::MessageHost *messages = nullptr;
};

const CivilDate kTuesday{2026, 3, 10};
const CivilDate kThursday{2026, 3, 12};

} // namespace

TEST_F(DayEventDropTest, TheSheetOffersMoveOrTheScopesCopyAndCancelByKindAndPermission)
{
    const CalendarEvent single = dropTimed(QStringLiteral("S"), "2026-03-10T00:00:00.000Z", "2026-03-10T01:00:00.000Z");
    const CalendarEvent series = dropTimed(QStringLiteral("D"), "2026-03-09T00:00:00.000Z", "2026-03-09T00:30:00.000Z")
                                     .copyWith({.recurrence = shared_json::share(kDailyRule)});
    // Stored before the occurrence is asked for, since the range query reads from the repository.
    store(single);
    store(series);
    const CalendarEvent occurrence = occurrenceOn(QStringLiteral("D"), kTuesday);
    struct Case {
        CalendarEvent event;
        QStringList rows;
    } cases[] = {
        {single, {"day-drop-move", "day-drop-copy", "day-drop-cancel"}},
        {occurrence,
         {"day-event-scope-single", "day-event-scope-thisAndFuture", "day-event-scope-series", "day-drop-copy",
          "day-drop-cancel"}},
    };
    for (const Case &c : cases) {
        // No answer is given here, so the sheet stays open for its rows and labels to be read; the
        // cancel below ends the task.
        Task<> running = dropped(c.event, kTuesday, kThursday, std::nullopt, std::nullopt);
        EXPECT_EQ(rowKeys(), c.rows) << c.event.id().toStdString();
        QStringList labels;
        for (auto *row : nav->currentRoute()->content()->findChildren<calendar_menu::MenuRow *>())
            labels << row->entry().label;
        EXPECT_EQ(labels.mid(labels.size() - 2), (QStringList{"Copy", "Cancel"}));
        // Three rows mark the single event; an occurrence has its scopes in place of the move row.
        if (c.rows.size() == 3)
            EXPECT_EQ(labels.first(), QStringLiteral("Move"));
        auto *sheet = nav->currentRoute()->content()->findChild<QWidget *>(QStringLiteral("day-drop-action"));
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("day-drop-title"))->text(), c.event.title());
        EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("day-drop-date"))->text(),
                  QStringLiteral("Thu, Mar 12, 2026"));
        pick(QStringLiteral("day-drop-cancel"));
        run(std::move(running));
    }
    EXPECT_EQ(stored(QStringLiteral("S")).start(), single.start());

    // On a calendar the account only reads: copy and cancel.
    DropRecordingAccount signedIn(readOnlyDocument());
    // The hub finds its services through the scope, so the signed-in account goes in here.
    // `events()` still uses the fixture's account, hence the service built by hand below.
    scope->setServices(AppServices{repository.get(), &language, &signedIn});
    signedIn.signIn();
    settle();
    const CalendarEvent readOnly = *MirvoEventService(*repository, signedIn).getById(QStringLiteral("R1"));
    DayEventActions::DropOptions options;
    // The identity belongs to the user signed in now. The last drop in this test passes the
    // guest's instead and gets no sheet.
    Task<> running = hub().drop(readOnly, kTuesday, kThursday, QStringLiteral("account:7"), options);
    settle();
    EXPECT_EQ(rowKeys(), (QStringList{"day-drop-copy", "day-drop-cancel"}));
    // The copy goes into the calendar the account writes.
    pick(QStringLiteral("day-drop-copy"));
    run(std::move(running));
    // Exactly one save is recorded, so the copy was written once and the source on the read-only
    // calendar was left alone.
    ASSERT_EQ(signedIn.fake().saved.size(), 1u);
    EXPECT_EQ(signedIn.fake().saved[0]["calendarId"], "ACC1");
    EXPECT_EQ(signedIn.fake().saved[0]["title"], "Read only");

    // A drag that began under the guest identity is ignored after signing in: no sheet.
    Task<> guestDrag = hub().drop(readOnly, kTuesday, kThursday, MirvoEventService::guestIdentity, options);
    settle();
    EXPECT_EQ(nav->routes().size(), 1);
    run(std::move(guestDrag));
    // The account above is a local and is gone before the tear-down runs, so the fixture's own
    // services go back first.
    scope->setServices(AppServices{repository.get(), &language, &account});
    settle();
}

TEST_F(DayEventDropTest, AMoveKeepsTheDurationAndTheSameMinuteOrDayChangesNothing)
{
    const CalendarEvent timed = dropTimed(QStringLiteral("T"), "2026-03-10T00:00:00.000Z", "2026-03-10T01:30:00.000Z");
    const CalendarEvent trip = dropAllDay(QStringLiteral("A"), "2026-03-10", "2026-03-13");
    store(timed);
    store(trip);
    // The cases build on each other, as each move is stored. The second puts T at 10:00, and the
    // third keeps that hour on Thursday, 01:00 UTC. The fourth drops it on Tuesday at 1380, which
    // is 23:00 or 14:00 UTC, and its 90 minutes run past midnight. A goes from the 10th to the
    // 12th with its three days, and its minute is ignored.
    struct Case {
        const char *name;
        QString id;
        CivilDate to;
        std::optional<int> minute;
        QString start, end;
    } cases[] = {
        {"the same minute", "T", kTuesday, 540, "2026-03-10T00:00:00.000Z", "2026-03-10T01:30:00.000Z"},
        {"another minute", "T", kTuesday, 600, "2026-03-10T01:00:00.000Z", "2026-03-10T02:30:00.000Z"},
        {"another day, its time of day", "T", kThursday, std::nullopt, "2026-03-12T01:00:00.000Z",
         "2026-03-12T02:30:00.000Z"},
        {"another day at a minute", "T", kTuesday, 1380, "2026-03-10T14:00:00.000Z", "2026-03-10T15:30:00.000Z"},
        {"an all-day event keeps its days", "A", kThursday, 600, "2026-03-12", "2026-03-15"},
        {"on its own day", "A", kThursday, std::nullopt, "2026-03-12", "2026-03-15"},
    };
    for (const Case &c : cases) {
        const CalendarEvent before = stored(c.id);
        // The day the drag starts from is the event's day in Tokyo: an all-day start already is a
        // date, a timed one is an instant and has to be converted first.
        const CivilDate from = *CivilDate::parse(before.allDay() ? before.start()
                                                                 : CalendarDates::civil(CalendarDates::inZone(
                                                                       before.start(), QStringLiteral("Asia/Tokyo"))));
        const int writes = storage->writes;
        run(dropped(before, from, c.to, c.minute,
                    QStringLiteral("day-drop-move")));
        const CalendarEvent after = stored(c.id);
        EXPECT_EQ(after.start(), c.start) << c.name;
        EXPECT_EQ(after.end(), c.end) << c.name;
        // Holds for the first and the last case, where the target equals the present place; saving
        // the same values again would still count as a write.
        if (after.start() == before.start())
            EXPECT_EQ(storage->writes, writes) << c.name << ": nothing written";
    }
}

TEST_F(DayEventDropTest, ASeriesMovedAsAWholeShiftsByDaysOrByTheSameWallClockAcrossDaylightSaving)
{
    // All day: Tuesday to Thursday moves the series two days and keeps its span.
    const CalendarEvent days = dropAllDay(QStringLiteral("W"), "2026-03-09", "2026-03-10")
                                   .copyWith({.recurrence = shared_json::share(kDailyRule)});
    store(days);
    const CalendarEvent dayOccurrence = occurrenceOn(QStringLiteral("W"), kTuesday);
    ASSERT_EQ(dayOccurrence.start(), QStringLiteral("2026-03-10"));
    // The occurrence moves from the 10th to the 12th, so the series that began on the 9th now
    // begins on the 11th.
    run(dropped(dayOccurrence, kTuesday, kThursday, std::nullopt, QStringLiteral("day-event-scope-series")));
    EXPECT_EQ(stored(QStringLiteral("W")).start(), QStringLiteral("2026-03-11"));
    EXPECT_EQ(stored(QStringLiteral("W")).end(), QStringLiteral("2026-03-12"));
    // With scope single only that occurrence moves: Friday's goes to Sunday, the series stays.
    const CalendarEvent friday = occurrenceOn(QStringLiteral("W"), CivilDate{2026, 3, 13});
    // Only the exception is written, so the start of the series checked next has to stay at the
    // 11th.
    run(dropped(friday, CivilDate{2026, 3, 13}, CivilDate{2026, 3, 15}, std::nullopt,
                QStringLiteral("day-event-scope-single")));
    EXPECT_EQ(stored(QStringLiteral("W")).start(), QStringLiteral("2026-03-11"));
    QStringList sunday;
    // Covers the whole of Sunday in Tokyo and keeps only this series, as a moved occurrence still
    // goes by the series' id.
    for (const CalendarEvent &e : events().eventsInRange(CalendarDates::fromCivil(CivilDate{2026, 3, 15}, 0, QStringLiteral("Asia/Tokyo")),
                                                        CalendarDates::fromCivil(CivilDate{2026, 3, 16}, 0, QStringLiteral("Asia/Tokyo")), true))
        if (e.id() == QStringLiteral("W"))
            sunday << e.start();
    EXPECT_EQ(sunday.size(), 2) << "Sunday's own and Friday's moved there";

    // Timed, in Berlin: the clocks go forward on 29 March. A daily series at 09:00 from Monday
    // 16 March; its Tuesday 24 March occurrence dropped on Thursday 2 April keeps 09:00 across
    // the change, 9 days later on the wall clock, so the series starts 9 days later at 09:00
    // too, on 25 March, still in winter time (the hour the occurrence lost is not taken off).
    settings(Json::parse(R"({"timezone": "Europe/Berlin"})"));
    // In March before the change Berlin is one hour ahead, so 09:00 there is 08:00 UTC.
    const CalendarEvent berlin = dropTimed(QStringLiteral("B"), "2026-03-16T08:00:00.000Z", "2026-03-16T08:30:00.000Z",
                                           "Europe/Berlin")
                                     .copyWith({.recurrence = shared_json::share(kDailyRule)});
    store(berlin);
    const CalendarEvent tuesday = occurrenceOn(QStringLiteral("B"), CivilDate{2026, 3, 24});
    ASSERT_EQ(tuesday.start(), QStringLiteral("2026-03-24T08:00:00.000Z"));
    run(dropped(tuesday, CivilDate{2026, 3, 24}, CivilDate{2026, 4, 2}, std::nullopt,
                QStringLiteral("day-event-scope-series")));
    // Counted in elapsed time the move is an hour short of nine days, which would have put the
    // start at 07:00 UTC.
    EXPECT_EQ(stored(QStringLiteral("B")).start(), QStringLiteral("2026-03-25T08:00:00.000Z"));
    EXPECT_EQ(stored(QStringLiteral("B")).end(), QStringLiteral("2026-03-25T08:30:00.000Z"));
    EXPECT_TRUE(stored(QStringLiteral("B")).recurrence());

    // Resizing the series' end by an hour of its occurrence's clock moves every end so.
    const CalendarEvent april3 = occurrenceOn(QStringLiteral("B"), CivilDate{2026, 4, 3});
    // After the change Berlin is two hours ahead, so the same 09:00 is now 07:00 UTC.
    ASSERT_EQ(april3.start(), QStringLiteral("2026-04-03T07:00:00.000Z"));
    // The occurrence ends at 09:30 and 10 * 60 + 30 is 10:30, an hour later. On the series, which
    // starts in winter time, the end goes from 08:30 to 09:30 UTC and the start stays.
    Task<> resizing = hub().resize(april3, CivilDate{2026, 4, 3}, TimelineEdge::end, 10 * 60 + 30);
    settle();
    // A resize asks only for the scope: there is nothing to copy, and its sheet has no cancel row.
    EXPECT_EQ(rowKeys(), (QStringList{"day-event-scope-single", "day-event-scope-thisAndFuture", "day-event-scope-series"}));
    pick(QStringLiteral("day-event-scope-series"));
    run(std::move(resizing));
    EXPECT_EQ(stored(QStringLiteral("B")).start(), QStringLiteral("2026-03-25T08:00:00.000Z"));
    EXPECT_EQ(stored(QStringLiteral("B")).end(), QStringLiteral("2026-03-25T09:30:00.000Z"));
}

TEST_F(DayEventDropTest, ACopiedOccurrenceIsASingleEventWithNewIdsPointingBackAtItsAttachments)
{
    // Set up with everything a copy must not take over as it is: a rule, reminder ids, attachment
    // ids and a completion on the very day that is copied. The second attachment has an empty id
    // and an older trail.
    const CalendarEvent series =
        dropTimed(QStringLiteral("C"), "2026-03-09T00:00:00.000Z", "2026-03-09T00:30:00.000Z")
            .copyWith({.reminders = QList<qint64>{10, 30},
                       .reminderIds = QStringList{QStringLiteral("R-1"), QStringLiteral("R-2")},
                       .recurrence = shared_json::share(kDailyRule),
                       .attachments = shared_json::share(Json::parse(
                           R"([{"attachmentId": "IMG-1", "url": "a.png"}, {"attachmentId": "", "url": "b.png",
                                "inheritedFromAttachmentId": "OLD"}])")),
                       .completedDates = QSet<QString>{QStringLiteral("2026-03-10")}});
    store(series);
    const CalendarEvent occurrence = occurrenceOn(QStringLiteral("C"), kTuesday);
    // Dropped at 14:00 in Tokyo, which is 05:00 UTC, and the half hour is kept.
    run(dropped(occurrence, kTuesday, kThursday, 14 * 60, QStringLiteral("day-drop-copy")));

    EXPECT_EQ(shownMessage(), QString());
    std::optional<CalendarEvent> copy;
    // The store held only the series C before, so another id among the stored events is the copy.
    for (const CalendarEvent &e : events().masters())
        if (e.id() != QStringLiteral("C"))
            copy = e;
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->title(), series.title());
    EXPECT_EQ(copy->start(), QStringLiteral("2026-03-12T05:00:00.000Z"));
    EXPECT_EQ(copy->end(), QStringLiteral("2026-03-12T05:30:00.000Z"));
    // The rule, the exceptions and the completion stay with the series, otherwise the copy would
    // repeat or show up as already done.
    EXPECT_EQ(copy->recurrence(), nullptr);
    EXPECT_TRUE(copy->exceptions().empty());
    EXPECT_TRUE(copy->completedDates().isEmpty());
    EXPECT_FALSE(copy->completed());
    EXPECT_EQ(copy->reminders(), (QList<qint64>{10, 30}));
    ASSERT_EQ(copy->reminderIds().size(), 2);
    // A reminder id shared with the source would make two events claim the same reminder, so both
    // ids have to be new; they are written in upper case.
    for (const QString &id : copy->reminderIds()) {
        EXPECT_FALSE(series.reminderIds().contains(id));
        EXPECT_EQ(id, id.toUpper());
    }
    ASSERT_EQ(copy->attachments().size(), 2u);
    // The copied attachment gets an id of its own and names the source's id as where it came from.
    EXPECT_EQ(copy->attachments()[0]["inheritedFromAttachmentId"], "IMG-1");
    EXPECT_NE(copy->attachments()[0]["attachmentId"], "IMG-1");
    // A source without an id of its own leaves no trail, and an old trail is dropped.
    EXPECT_FALSE(copy->attachments()[1].contains("inheritedFromAttachmentId"));
    EXPECT_EQ(copy->attachments()[1]["url"], "b.png");
    // The series itself is unchanged.
    EXPECT_EQ(stored(QStringLiteral("C")).start(), series.start());
}

TEST_F(DayEventDropTest, RefusedDropsAndResizesWriteNothingAndSayTheSaveFailed)
{
    const CalendarEvent series = dropTimed(QStringLiteral("F"), "2026-03-09T00:00:00.000Z", "2026-03-09T00:30:00.000Z")
                                     .copyWith({.recurrence = shared_json::share(kDailyRule)});
    const CalendarEvent single = dropTimed(QStringLiteral("G"), "2026-03-10T00:00:00.000Z", "2026-03-10T01:00:00.000Z");
    store(series);
    store(single);
    // Taken before the store below changes the title, so this copy carries the older revision and
    // any save from it has to be refused.
    const CalendarEvent stale = stored(QStringLiteral("G"));
    store(stale.copyWith({.title = QStringLiteral("Changed meanwhile")}));
    struct Case {
        const char *name;
        CalendarEvent event;
        const char *choice;
    } cases[] = {
        // The whole series dragged (no occurrence key) cannot be copied.
        {"a series without an occurrence", stored(QStringLiteral("F")), "day-drop-copy"},
        // The series lost its rule since the occurrence was shown.
        {"an occurrence of a changed series",
         dropFakeOccurrence(single, QStringLiteral("G/20260310T090000/Asia/Tokyo")), "day-drop-copy"},
        {"a changed revision", stale, "day-drop-move"},
    };
    for (const Case &c : cases) {
        // Cleared for each case, or a message left from the one before would satisfy the check.
        messages->clear();
        const int writes = storage->writes;
        // Thursday at 10:00 differs from where the events are, so a missing write comes from the
        // refusal and not from a move that changes nothing.
        run(dropped(c.event, kTuesday, kThursday, 600, QString::fromLatin1(c.choice)));
        EXPECT_EQ(storage->writes, writes) << c.name;
        EXPECT_EQ(shownMessage(), english("common.save.failed.retained")) << c.name;
    }
    // Still only F and G: neither refused copy has left an event behind.
    EXPECT_EQ(events().masters().size(), 2u);

    // Resizes that change nothing ask nothing and write nothing.
    const CalendarEvent g = stored(QStringLiteral("G")); // 09:00 to 10:00 in Tokyo
    const CalendarEvent trip = dropAllDay(QStringLiteral("A"), "2026-03-10", "2026-03-11");
    store(trip);
    // G runs from minute 540 to 600. An end at 540 leaves no length, one at 500 a negative one, a
    // start at 610 lies past the end, and 600 is the end it already has. The all-day trip has no
    // edge on a minute at all.
    struct Resize {
        const char *name;
        CalendarEvent event;
        TimelineEdge edge;
        int minute;
    } resizes[] = {
        {"the end onto the start", g, TimelineEdge::end, 540},
        {"the end before the start", g, TimelineEdge::end, 500},
        {"the start past the end", g, TimelineEdge::start, 610},
        {"the end where it is", g, TimelineEdge::end, 600},
        {"an all-day event", trip, TimelineEdge::end, 600},
    };
    for (const Resize &r : resizes) {
        messages->clear();
        const int writes = storage->writes;
        // Awaited at once without picking a row: a sheet opened by mistake would have nobody to
        // answer it.
        run(hub().resize(r.event, kTuesday, r.edge, r.minute));
        EXPECT_EQ(nav->routes().size(), 1) << r.name;
        EXPECT_EQ(storage->writes, writes) << r.name;
    }
    // A stale resize is refused; a current one moves only its edge.
    run(hub().resize(stale, kTuesday, TimelineEdge::end, 660));
    // Minute 660 would be a real change, from 10:00 to 11:00, so only the older revision stands in
    // its way.
    EXPECT_EQ(shownMessage(), english("common.save.failed.retained"));
    // `g` was read after the title changed and the stale resize wrote nothing, so its revision is
    // still the current one. Minute 480 is 08:00 in Tokyo, which is 23:00 UTC on the day before.
    run(hub().resize(g, kTuesday, TimelineEdge::start, 480));
    EXPECT_EQ(stored(QStringLiteral("G")).start(), QStringLiteral("2026-03-09T23:00:00.000Z"));
    EXPECT_EQ(stored(QStringLiteral("G")).end(), g.end());
}
