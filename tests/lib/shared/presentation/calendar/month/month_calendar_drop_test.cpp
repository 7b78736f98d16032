/*
 * Checks what happens when an event is dropped on another day of the month screen: which choices
 * the sheet offers and what each one does to the stored events. A drop first remembers the day the
 * drag began on, then starts the move as a detached coroutine, which waits while the test reads
 * the sheet and clicks a row. Results are read back through an event service over the same
 * repository, or from the message shown. The cases cover plain events, daily series, copies, drops
 * that have gone stale, failed saves and calendars the account can only read.
 */
#include "month_screen_fixture.h"

#include "shared/app/app_scope.h"
#include "shared/presentation/calendar/actions/calendar_action_menu.h"
#include "shared/presentation/calendar/month/month_calendar_screen.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/utils/iso8601.h"
#include "support/accepting_engine.h"
#include "support/calendar_drag_support.h"

#include <QApplication>

namespace {

using month_screen_testing::MonthScreenFixture;

// The title is "Plan " and the id, which lets the copy test find duplicates by title once their
// ids differ. The zone is written for timed events only, and the extra keys go in last, so they
// override the ones set here.
CalendarEvent stored(const char *id, const char *start, const char *end, bool allDay = false,
                     const char *zone = "Asia/Tokyo", Json extra = Json::object())
{
    Json json{{"id", id},       {"calendarId", "mirvo:LOCAL"}, {"title", std::string("Plan ") + id},
              {"start", start}, {"end", end},                  {"allDay", allDay}};
    if (!allDay)
        json["timeZone"] = zone;
    for (auto it = extra.begin(); it != extra.end(); ++it)
        json[it.key()] = it.value();
    return CalendarEvent::fromJson(json);
}

Json daily()
{
    return Json{{"recurrence", Json::parse(R"({"specVersion":1,"frequency":"DAILY","interval":1,"weekStart":"MO","end":{"type":"NEVER"}})")}};
}

class MonthDropTest : public MonthScreenFixture {
public:
    // Makes a new service for each call over the fixture's repository and account, so a lookup
    // after a drop reads the current state.
    MirvoEventService events() { return MirvoEventService(*repository, account); }
    std::optional<CalendarEvent> byId(const QString &id) { return events().getById(id); }
    // The occurrences between two Tokyo dates (the first included, the second not).
    std::vector<CalendarEvent> between(CivilDate from, CivilDate to)
    {
        return events().eventsInRange(CalendarDates::fromCivil(from, 0, QStringLiteral("Asia/Tokyo")),
                                      CalendarDates::fromCivil(to, 0, QStringLiteral("Asia/Tokyo")));
    }
    // Takes the first event of the day, so the day must contain at least one; front() on an empty
    // list is undefined.
    CalendarEvent occurrenceOn(CivilDate day) { return between(day, day.addDays(1)).front(); }

    // The drop of a drag that began on `from`: the sheet's row keys, then the row chosen (none: no sheet expected).
    QStringList drop(const CalendarEvent &event, CivilDate from, CivilDate to, const char *choice = nullptr)
    {
        // The shift is measured from the day that was grabbed and not from the event's start. A
        // three-day event held by its middle day therefore moves by the distance dragged.
        month->rememberDragOrigin(event, from);
        // The move waits for an answer from the sheet, so it runs detached; the test then goes on
        // to process frames and give that answer.
        runDetached(month->move(event, to));
        frames();
        // The keys are read before the click, because choosing a row closes the sheet.
        const QStringList shown = rows();
        if (choice) {
            EXPECT_TRUE(testing_support::clickMenuRow(choice)) << choice;
            frames();
        }
        controller->endEventDrag();
        frames();
        return shown;
    }
    QStringList rows() const
    {
        QStringList out;
        // Searches all widgets of the application, so the sheet is found wherever it is parented.
        // A "|" before a key marks a row with a divider above it, which puts the grouping into the
        // comparison as well.
        for (QWidget *w : QApplication::allWidgets())
            if (w->objectName() == QLatin1String("month-drop-action") && w->isVisible())
                for (auto *row : w->findChildren<calendar_menu::MenuRow *>())
                    out << (row->entry().dividerBefore ? QStringLiteral("|") : QString()) + row->entry().key;
        return out;
    }
    // Chooses a scope in the recurrence dialog on top.
    void scopeButton(const char *name)
    {
        auto *button = window->findChild<QAbstractButton *>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
        frames();
    }
};

} // namespace

TEST_F(MonthDropTest, AMoveShiftsByWholeDaysKeepingTheWallClockTheSpanAndTheScope)
{
    settings(Json{{"timezone", "Europe/Berlin"}});
    addEvents({stored("T1", "2025-03-28T08:00:00.000Z", "2025-03-28T09:30:00.000Z", false, "Europe/Berlin"),
               stored("A3", "2026-03-09", "2026-03-12", true)});
    openMonth(true);
    // Over the change to summer time: 09:00 stays 09:00, 90 minutes stay 90.
    EXPECT_EQ(drop(*byId("T1"), {2025, 3, 28}, {2025, 3, 30}, "month-drop-move"),
              (QStringList{"|month-drop-move", "month-drop-copy", "|month-drop-cancel"}));
    // 08:00Z on 28 March is 09:00 in Berlin at UTC+1. On the 30th Berlin is at UTC+2, so 09:00 is
    // 07:00Z and the end, 10:30, is 08:30Z. Adding 48 hours to the instant would have given 10:00
    // local time.
    EXPECT_EQ(byId("T1")->start(), QStringLiteral("2025-03-30T07:00:00.000Z"));
    EXPECT_EQ(byId("T1")->end(), QStringLiteral("2025-03-30T08:30:00.000Z"));
    // Three all-day days stay three, dragged from their middle day.
    drop(*byId("A3"), {2026, 3, 10}, {2026, 3, 12}, "month-drop-move");
    // Dragged from the 10th to the 12th, a shift of two days: the start goes from the 9th to the
    // 11th and the exclusive end from the 12th to the 14th.
    EXPECT_EQ(byId("A3")->start(), QStringLiteral("2026-03-11"));
    EXPECT_EQ(byId("A3")->end(), QStringLiteral("2026-03-14"));
    EXPECT_FALSE(month->dragOrigin()) << "a drop forgets the origin";
}

TEST_F(MonthDropTest, AnOccurrenceMovesAloneOrWithItsWholeSeries)
{
    addEvents({stored("S1", "2026-03-09T00:00:00.000Z", "2026-03-09T01:00:00.000Z", false, "Asia/Tokyo", daily())});
    openMonth(true);
    // An occurrence of a series gets three scopes in place of the single move row; copy and cancel
    // stay as they are for a plain event.
    const QStringList scopes{"|month-drop-single", "month-drop-future", "month-drop-series", "month-drop-copy",
                             "|month-drop-cancel"};
    EXPECT_EQ(drop(occurrenceOn({2026, 3, 11}), {2026, 3, 11}, {2026, 3, 12}, "month-drop-single"), scopes);
    EXPECT_EQ(between({2026, 3, 11}, {2026, 3, 12}).size(), 0u) << "only that occurrence left the 11th";
    // The 12th now holds its own occurrence and the one moved there from the 11th.
    EXPECT_EQ(between({2026, 3, 12}, {2026, 3, 13}).size(), 2u);
    // The master keeps its start, so moving one occurrence has not shifted the rest.
    EXPECT_EQ(byId("S1")->start(), QStringLiteral("2026-03-09T00:00:00.000Z"));

    // The distance is what counts, not the target date: dragging the 14th to the 15th moves the
    // whole series by one day, so its start goes from the 9th to the 10th.
    drop(occurrenceOn({2026, 3, 14}), {2026, 3, 14}, {2026, 3, 15}, "month-drop-series");
    EXPECT_EQ(CalendarDates::inZone(byId("S1")->start(), QStringLiteral("Asia/Tokyo")).date(), (CivilDate{2026, 3, 10}))
        << "every occurrence moved one day";
}

TEST_F(MonthDropTest, ACopyIsANewSingleEventWithNewIdsOnTheTargetAndOnTheSameDesktopDate)
{
    // The attachment already points to an earlier source, IMG-0, which shows later whether a copy
    // refers to its direct source or to the first one.
    Json extra{{"reminders", Json::array({10})},
               {"reminderIds", Json::array({"R-OLD"})},
               {"attachments", Json::array({Json{{"attachmentId", "IMG-1"}, {"inheritedFromAttachmentId", "IMG-0"}}})}};
    addEvents({stored("C1", "2026-03-12T01:00:00.000Z", "2026-03-12T02:00:00.000Z", false, "Asia/Tokyo", extra),
               stored("S2", "2026-03-09T03:00:00.000Z", "2026-03-09T04:00:00.000Z", false, "Asia/Tokyo", daily())});
    openMonth(true);
    // The same date on a desktop: move changes nothing, copy duplicates.
    drop(*byId("C1"), {2026, 3, 12}, {2026, 3, 12}, "month-drop-move");
    // The workspace holds the two events added above; the daily series is a single stored event
    // however many days it fills.
    EXPECT_EQ(repository->workspace().events().size(), 2u);
    drop(*byId("C1"), {2026, 3, 12}, {2026, 3, 12}, "month-drop-copy");
    drop(*byId("C1"), {2026, 3, 12}, {2026, 3, 13}, "month-drop-copy");
    std::vector<CalendarEvent> copies;
    for (const CalendarEvent &e : repository->workspace().events())
        if (e.title() == QLatin1String("Plan C1") && e.id() != QLatin1String("C1"))
            copies.push_back(e);
    ASSERT_EQ(copies.size(), 2u);
    // The order of the copies in the workspace is not part of the test, so the starts are sorted.
    // Strings in this one UTC format sort by time.
    QStringList starts{copies[0].start(), copies[1].start()};
    starts.sort();
    EXPECT_EQ(starts, (QStringList{"2026-03-12T01:00:00.000Z", "2026-03-13T01:00:00.000Z"}));
    for (const CalendarEvent &copy : copies) {
        EXPECT_EQ(copy.id(), copy.id().toUpper());
        ASSERT_EQ(copy.reminderIds().size(), 1);
        // The number of reminders is kept but their ids are new, so a copy does not share a
        // reminder with its source.
        EXPECT_NE(copy.reminderIds().front(), QStringLiteral("R-OLD"));
        ASSERT_EQ(copy.attachments().size(), 1u);
        EXPECT_NE(copy.attachments()[0]["attachmentId"], "IMG-1");
        // The copy names the attachment it was made from, IMG-1, and not the older IMG-0 that the
        // source itself had inherited from.
        EXPECT_EQ(copy.attachments()[0]["inheritedFromAttachmentId"], "IMG-1");
        EXPECT_FALSE(copy.recurrence());
    }
    // An occurrence's copy is one event at its time; the master's fails.
    drop(occurrenceOn({2026, 3, 11}), {2026, 3, 11}, {2026, 3, 16}, "month-drop-copy");
    const std::vector<CalendarEvent> on16 = between({2026, 3, 16}, {2026, 3, 17});
    EXPECT_EQ(on16.size(), 2u) << "the series' own and the copy";
    // byId returns the series' master and not one of its dated occurrences, so the copy is refused
    // even though the 9th is a day of the series.
    drop(*byId("S2"), {2026, 3, 9}, {2026, 3, 20}, "month-drop-copy");
    EXPECT_EQ(shownMessage(), QStringLiteral("Choose a current occurrence before copying."));
}

TEST_F(MonthDropTest, StaleDropsEndSilentlyOrWithTheirTextAndChangeNothing)
{
    addEvents({stored("E1", "2026-03-12T01:00:00.000Z", "2026-03-12T02:00:00.000Z")});
    openMonth(true);
    // Dragged before the event changed elsewhere.
    const CalendarEvent old = byId("E1")->copyWith({.localRevision = 7});
    drop(old, {2026, 3, 12}, {2026, 3, 13}, "month-drop-move");
    EXPECT_EQ(shownMessage(), QStringLiteral("This event changed. Reopen the editor."));
    EXPECT_EQ(byId("E1")->start(), QStringLiteral("2026-03-12T01:00:00.000Z"));

    // Begun under the guest, dropped under an account: no question at all.
    const CalendarEvent e1 = *byId("E1");
    // The steps are written out instead of using drop(), because the account has to change between
    // remembering the origin and the move.
    month->rememberDragOrigin(e1, {2026, 3, 12});
    account.signIn();
    frames();
    runDetached(month->move(e1, {2026, 3, 14}));
    frames();
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_FALSE(month->dragIdentity());
    // Back to the guest, whose workspace holds E1, for the case that follows.
    account.signOut();
    frames();

    // A save the store refuses: the save's failure, the event where it was.
    workspaceStorage->writeFailure = QStringLiteral("disk full");
    drop(*byId("E1"), {2026, 3, 12}, {2026, 3, 13}, "month-drop-move");
    EXPECT_EQ(shownMessage(), viewStrings(month).t(QString::fromLatin1(failure_keys::save)));
    workspaceStorage->writeFailure.clear();
    EXPECT_EQ(byId("E1")->start(), QStringLiteral("2026-03-12T01:00:00.000Z"));
}

TEST_F(MonthDropTest, WithoutTheRightToEditOnlyCopyAndCancelAreOffered)
{
    openMonth(true);
    // An event the guest's workspace does not hold cannot be edited here.
    const CalendarEvent foreign = stored("X1", "2026-03-12T01:00:00.000Z", "2026-03-12T02:00:00.000Z");
    // Asks for the action directly, without a move behind it, and drops the answer. The task is
    // passed as a parameter and not captured, so it lives in the coroutine's own frame after the
    // temporary lambda is gone.
    runDetached([](Task<std::optional<MonthDropAction>> asking) -> Task<> { (void)co_await std::move(asking); }(
        month->dropAction(foreign, {2026, 3, 13}, QPointF(200, 200))));
    frames();
    EXPECT_EQ(rows(), (QStringList{"|month-drop-copy", "|month-drop-cancel"}));
    ASSERT_TRUE(testing_support::clickMenuRow("month-drop-cancel"));
    frames();
    EXPECT_TRUE(rows().isEmpty());
}

namespace {

// An event on a calendar user 7 only reads; with `writable`, beside one it writes.
Json monthReadOnlyDocument(bool writable)
{
    // The viewer role on SH is what takes away the right to move R1. The event runs from 09:00 to
    // 10:00 in Tokyo, given both as an instant and as local time.
    Json records = Json::parse(R"({
        "SH": {"type": "CALENDAR", "id": "SH", "server": {"name": "Shared", "effectiveRole": "VIEWER", "sortOrder": 1}},
        "R1": {"type": "EVENT", "id": "R1", "server": {"calendarId": "SH", "title": "Read only", "allDay": false,
               "start": {"instant": "2026-03-12T00:00:00Z", "localDateTime": "2026-03-12T09:00:00", "timeZone": "Asia/Tokyo"},
               "end": {"instant": "2026-03-12T01:00:00Z", "localDateTime": "2026-03-12T10:00:00", "timeZone": "Asia/Tokyo"},
               "reminders": [], "exceptions": [], "attachments": []}}})");
    // ACC1 states no role and is expected to count as writable, so it is where the copy should go.
    if (writable)
        records["ACC1"] =
            Json::parse(R"({"type": "CALENDAR", "id": "ACC1", "server": {"name": "Mine", "sortOrder": 0}})");
    return Json{{"userId", "7"}, {"records", records}};
}

} // namespace

TEST_F(MonthDropTest, ACopyFromACalendarTheAccountOnlyReadsGoesToTheDefaultOrFailsWithoutOne)
{
    struct Case {
        const char *name;
        bool writable;
        const char *calendar;
        const char *message;
    } cases[] = {
        {"a writable default", true, "ACC1", ""},
        {"no writable calendar", false, nullptr, "Choose a writable Mirvo calendar."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case has its own account over its own document, with an engine that records what
        // is saved so the test can look at the outcome.
        testing_support::AccountOver<testing_support::SaveRecordingEngine> signedIn(monthReadOnlyDocument(c.writable));
        signedIn.signIn();
        openMonth(true);
        // The screen opens with the fixture's account, so the scope above it is given this case's
        // account before the drop.
        static_cast<AppScope *>(AppScope::nearest(month))
            ->setServices(AppServices{repository.get(), &language, &signedIn});
        frames();
        const CalendarEvent readOnly = *MirvoEventService(*repository, signedIn).getById(QStringLiteral("R1"));
        EXPECT_EQ(drop(readOnly, {2026, 3, 12}, {2026, 3, 14}, "month-drop-copy"),
                  (QStringList{"|month-drop-copy", "|month-drop-cancel"}))
            << "the account may not move it";
        if (c.calendar) {
            // Exactly one save, into ACC1 and not into the calendar the event came from, with the
            // title carried over.
            ASSERT_EQ(signedIn.fake().saved.size(), 1u);
            EXPECT_EQ(signedIn.fake().saved[0]["calendarId"], c.calendar);
            EXPECT_EQ(signedIn.fake().saved[0]["title"], "Read only");
        } else {
            EXPECT_TRUE(signedIn.fake().saved.empty());
            EXPECT_EQ(shownMessage(), QString::fromLatin1(c.message));
        }
        // The scope in the window points to the account declared in this loop, so the window is
        // destroyed and pending work settled before that account goes out of scope.
        window.reset();
        settle();
    }
}
