/*
 * Checks how an EventDraft turns editing steps into the CalendarEvent that a save produces. Most
 * drafts come from timedDraft, are changed through the draft's own setters and are read back
 * through saved, so the time expectations are on stored text: UTC instants with milliseconds for
 * timed events, civil dates with an exclusive end for all-day ones. The remaining tests cover zone
 * comparison, the title shown against the title saved, rules that skip the start, and what a
 * stored event hands on to the saved one.
 */
#include "shared/services/events/event_draft.h"

#include "shared/utils/json.h"

#include <gtest/gtest.h>

#include <functional>

namespace event_draft_test {
namespace {

// The text must be a valid instant, because the parse result is dereferenced without a check.
Instant at(const char *iso) { return *iso8601::parseInstant(QString::fromLatin1(iso)); }

// A timed draft of a stored event, as the editor opens one.
EventDraft timedDraft(const char *start, const char *end, const char *zone)
{
    EventDraft d;
    d.id = QStringLiteral("E");
    d.calendarId = QStringLiteral("mirvo:LOCAL");
    // The draft holds its endpoints as wall-clock values of its own zone, so the zone is set
    // before the instants are.
    d.timeZone = QString::fromLatin1(zone);
    d.setTimedEndpoint(true, at(start));
    d.setTimedEndpoint(false, at(end));
    return d;
}

CalendarEvent saved(const EventDraft &d) { return d.toEvent(QStringLiteral("Tea"), {}, {}, {}); }

const QString tokyo = QStringLiteral("Asia/Tokyo");

} // namespace

TEST(EventDraftTest, TimeChangesKeepStartEndAndTheExactInstantsTogether)
{
    // The edit runs on a copy of the draft; start and end are the texts the saved event must
    // carry, and minutes is the draft's own length after the edit.
    struct Case {
        const char *name;
        EventDraft draft;
        std::function<void(EventDraft &)> edit;
        QString start, end;
        qint64 minutes;
    };
    // In the midnight case 15:00Z is 00:00 on 11 March in Tokyo. The event ends as that day
    // begins, so all-day it covers the 10th alone: exclusive end 2026-03-11, 1440 minutes.
    const Case cases[] = {
        // 01:30 comes twice on 2025-11-02 in New York; this is the second one.
        {"an all-day round trip keeps an ambiguous instant",
         timedDraft("2025-11-02T06:30:00.000Z", "2025-11-02T07:15:00.000Z", "America/New_York"),
         [](EventDraft &d) {
             // 05:30Z and 06:30Z both read 01:30 in New York that day. Going back from wall-clock
             // time alone could yield the first one, so this passes only if the exact instants
             // outlive the all-day state.
             d.setAllDay(true, 60);
             d.setAllDay(false, 60);
         },
         "2025-11-02T06:30:00.000Z", "2025-11-02T07:15:00.000Z", 45},
        {"a timed end at midnight is the same day when all-day",
         timedDraft("2026-03-10T13:00:00.000Z", "2026-03-10T15:00:00.000Z", "Asia/Tokyo"),
         [](EventDraft &d) { d.setAllDay(true, 60); }, "2026-03-10", "2026-03-11", 24 * 60},
        // The user's 10:00 in Tokyo is 21:00 the day before in New York; the length stays.
        {"a start on the user's clock carries the end",
         timedDraft("2026-03-10T13:00:00.000Z", "2026-03-10T14:30:00.000Z", "America/New_York"),
         [](EventDraft &d) { d.setDisplayTime(true, {{2026, 3, 10}, 10, 0}, tokyo); }, "2026-03-10T01:00:00.000Z",
         "2026-03-10T02:30:00.000Z", 90},
        {"an end the user set stays when the start moves",
         timedDraft("2026-03-10T01:00:00.000Z", "2026-03-10T02:00:00.000Z", "Asia/Tokyo"),
         [](EventDraft &d) {
             // 17:00 in Tokyo is 08:00Z and 12:00 is 03:00Z, hence 300 minutes. Had the start
             // carried the end along, the seven hours from 10:00 to 17:00 would have put the end
             // at 19:00.
             d.setDisplayTime(false, {{2026, 3, 10}, 17, 0}, tokyo);
             d.setDisplayTime(true, {{2026, 3, 10}, 12, 0}, tokyo);
         },
         "2026-03-10T03:00:00.000Z", "2026-03-10T08:00:00.000Z", 300},
        {"timed again ending before its start takes the default length",
         timedDraft("2026-03-10T14:00:00.000Z", "2026-03-10T15:30:00.000Z", "Asia/Tokyo"),
         [](EventDraft &d) {
             // The draft runs from 23:00 on the 10th to 00:30 on the 11th in Tokyo. With the end
             // day pulled back to the 10th, a timed end of 00:30 would precede the start, so the
             // 30 minutes passed in apply: 14:00Z to 14:30Z.
             d.setAllDay(true, 30);
             d.setDisplayTime(false, LocalDateTime::atMidnight({2026, 3, 10}), tokyo);
             d.setAllDay(false, 30);
         },
         "2026-03-10T14:00:00.000Z", "2026-03-10T14:30:00.000Z", 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EventDraft d = c.draft;
        c.edit(d);
        const CalendarEvent event = saved(d);
        EXPECT_EQ(event.start(), c.start);
        EXPECT_EQ(event.end(), c.end);
        EXPECT_EQ(d.durationMinutes(), c.minutes);
    }
}

TEST(EventDraftTest, ZonesDifferOnlyForTimedDraftsWhoseOffsetsDiffer)
{
    EventDraft d = timedDraft("2026-03-10T01:00:00.000Z", "2026-03-10T02:00:00.000Z", "Asia/Tokyo");
    EXPECT_FALSE(d.zonesDiffer(tokyo));
    EXPECT_FALSE(d.zonesDiffer(QStringLiteral("Asia/Seoul"))) << "another name, the same offset";
    EXPECT_TRUE(d.zonesDiffer(QStringLiteral("Europe/Berlin")));
    // The wall clock shown in Berlin is the same moment.
    EXPECT_EQ(d.displayCivil(d.start, true, QStringLiteral("Europe/Berlin")), (LocalDateTime{{2026, 3, 10}, 2, 0}));
    d.setAllDay(true, 60);
    EXPECT_FALSE(d.zonesDiffer(QStringLiteral("Europe/Berlin")));
}

TEST(EventDraftTest, AnUntouchedTitleIsSavedAsItCame)
{
    EventDraft d;
    const QString title = QStringLiteral("\U0001F375  Tea with Mo ");
    // showTitle comes first: fullTitle needs what it split off. The shown text unchanged gives
    // back the original with its trailing space, while an edited text is trimmed and put behind
    // the emoji and its two spaces.
    const QString shown = d.showTitle(title);
    EXPECT_EQ(d.fullTitle(shown), title);
    EXPECT_EQ(d.fullTitle(QStringLiteral(" Coffee ")), QStringLiteral("\U0001F375  Coffee"));
    EXPECT_EQ(d.fullTitle(QStringLiteral("  ")), QStringLiteral("\U0001F375"));
}

TEST(EventDraftTest, ARuleThatSkipsTheStartIsToldUnlessTheScopePlacesTheSeries)
{
    const Json mondays = Json::parse(R"({"specVersion":1,"frequency":"WEEKLY","interval":1,"weekStart":"MO",
        "byWeekdays":[{"weekday":"MO"}],"end":{"type":"NEVER"}})");
    struct Case {
        const char *name;
        CivilDate start;
        Json rule;
        bool choosesScope;
        bool misses;
    };
    const Case cases[] = {
        {"on a Monday", {2026, 3, 9}, mondays, false, false},
        {"on a Tuesday", {2026, 3, 10}, mondays, false, true},
        {"an occurrence saved through its scope", {2026, 3, 10}, mondays, true, false},
        {"an unreadable rule is left to the save", {2026, 3, 10}, Json::parse(R"({"frequency":"HOURLY"})"), false,
         false},
        {"no rule", {2026, 3, 10}, Json(), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EventDraft d;
        d.timeZone = tokyo;
        d.start = LocalDateTime{c.start, 9, 0};
        d.end = LocalDateTime{c.start, 10, 0};
        if (!c.rule.is_null())
            d.recurrence = shared_json::share(c.rule);
        EXPECT_EQ(d.recurrenceMissesStart(c.choosesScope), c.misses);
    }
}

TEST(EventDraftTest, TheSaveCarriesTheStoredEventsOwnRecordsAlong)
{
    CalendarEvent::Fields f;
    f.id = QStringLiteral("E");
    f.calendarId = QStringLiteral("mirvo:LOCAL");
    f.title = QStringLiteral("Tea");
    f.start = QStringLiteral("2026-03-10T01:00:00.000Z");
    f.end = QStringLiteral("2026-03-10T02:00:00.000Z");
    f.reminderIds = {QStringLiteral("R1")};
    f.localRevision = 7;
    EventDraft d = timedDraft("2026-03-10T01:00:00.000Z", "2026-03-10T02:00:00.000Z", "Asia/Tokyo");
    // The reminder ids and revision 7 are set on the stored event alone, so finding them in the
    // result proves that toEvent starts from it.
    d.stored = CalendarEvent(f);
    d.reminders = {10, 30};
    d.color = 0xFF336699;
    const SharedJson images = shared_json::share(Json::parse(R"([{"id":"A"}])"));
    const CalendarEvent event = d.toEvent(QStringLiteral("Tea"), QStringLiteral("notes"), QStringLiteral("Kyoto"), images);
    EXPECT_EQ(event.reminderIds(), f.reminderIds);
    EXPECT_EQ(event.localRevision(), 7);
    EXPECT_EQ(event.reminders(), (QList<qint64>{10, 30}));
    EXPECT_EQ(event.notes(), QStringLiteral("notes"));
    EXPECT_EQ(event.location(), QStringLiteral("Kyoto"));
    EXPECT_EQ(event.color(), qint64(0xFF336699));
    EXPECT_EQ(event.timeZone(), tokyo);
    EXPECT_EQ(event.attachments(), *images);
}

} // namespace event_draft_test
