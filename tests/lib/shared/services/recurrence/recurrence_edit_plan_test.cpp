/*
 * Checks how an edit to a repeating event becomes the data to store: one exception, a changed
 * series, a series split in two, or a move to another calendar. Most tests build a series from
 * JSON, expand one occurrence from it, alter that with copyWith and pass both to
 * RecurrenceEditPlan, which works out the change by comparing them. Occurrence keys tie the parts
 * together: they hold the series id, the scheduled local start and the zone, so a new id or start
 * means new keys for the exceptions. Nothing is saved here; the plans are only inspected.
 */
#include "shared/services/recurrence/recurrence_edit_plan.h"

#include "recurrence_test_inputs.h"
#include "shared/services/recurrence/occurrence_expansion.h"
#include "shared/utils/errors.h"

#include <gtest/gtest.h>
#include <functional>

using namespace recurrence_test;

namespace {

using Plan = RecurrenceEditPlan;
// Berlin is one hour ahead of UTC in early March 2025 and two hours ahead from 30 March, so the
// May and June dates fall under a different offset than the series start.
const QString kZone = QStringLiteral("Europe/Berlin");

CalendarEvent planEvent(const Json &input) { return CalendarEventCodec::fromInput(input); }

// Turns a Berlin wall time into the UTC text that timed events carry: 2025-03-05T15:00:00 becomes
// 14:00 UTC. Plans are compared with endpointAt values instead, which are given in local time.
QString planAt(const char *local) { return iso8601::formatUtc(wallInstant(QString::fromLatin1(local), kZone)); }

// Keeps the order of the array, so the comparisons below also check that exceptions are not
// reordered.
std::vector<std::string> keysOf(const Json &exceptions)
{
    std::vector<std::string> out;
    for (const Json &e : exceptions)
        out.push_back(e["occurrenceKey"].get<std::string>());
    return out;
}

// A daily 09:00-10:00 series in Berlin from Monday 3 March 2025.
Json dailyInput(const char *patch = "{}", Json exceptions = Json::array())
{
    return timedSeries("S", kZone, "2025-03-03T09:00:00", "2025-03-03T10:00:00", ruleWith("DAILY", patch),
                       std::move(exceptions));
}

// Expands the series and returns the occurrence with this key as the user would see it, with its
// exception applied. The id is written into the input by hand because keys begin with it.
CalendarEvent occurrence(const CalendarEvent &series, const char *key)
{
    Json input = CalendarEventCodec::toInput(series, kZone);
    input["eventId"] = series.id().toStdString();
    return OccurrenceExpansion::selection(input, QString::fromLatin1(key)).event;
}

TEST(RecurrenceEditPlanTest, SingleOccurrenceExceptions)
{
    // The key names the scheduled 09:00 even though the exception moves the occurrence to 15:00. A
    // key never follows an override, which is how the exception is found again.
    const Json moved = exception("S/20250305T090000/Europe/Berlin", "UPDATE",
                                 Json{{"start", endpointAt("2025-03-05T15:00:00", kZone)},
                                      {"end", endpointAt("2025-03-05T16:00:00", kZone)},
                                      {"title", "Earlier"}},
                                 "EX-5");
    const CalendarEvent series = planEvent(dailyInput("{}", Json::array({moved})));
    const QString key = QStringLiteral("S/20250305T090000/Europe/Berlin");

    // With the last argument true the occurrence is cancelled. The stored exception is replaced
    // under its own id, EX-5, and its overrides are gone; a second exception for the same key
    // would be a duplicate.
    const Json cancel = Plan::single(series, occurrence(series, "S/20250305T090000/Europe/Berlin"), key, kZone, true);
    EXPECT_EQ(cancel, (Json{{"exceptionId", "EX-5"}, {"occurrenceKey", key.toStdString()}, {"type", "CANCEL"}}));

    // Only the title changes: the earlier move stays in the overrides.
    const CalendarEvent shown = occurrence(series, "S/20250305T090000/Europe/Berlin");
    const Json retitled = Plan::single(series, shown.copyWith({.title = QStringLiteral("Renamed")}), key, kZone);
    EXPECT_EQ(retitled["exceptionId"], "EX-5");
    // The display fields are written out in full, including an explicit null location, although
    // only the title changed. The times are present because 15:00 still differs from the scheduled
    // 09:00.
    EXPECT_EQ(retitled["overrides"],
              (Json{{"title", "Renamed"}, {"notes", "Room 4"}, {"location", nullptr}, {"color", "#112233"},
                    {"start", endpointAt("2025-03-05T15:00:00", kZone)},
                    {"end", endpointAt("2025-03-05T16:00:00", kZone)}}));

    // Put back on its scheduled hour: no time keys.
    const Json back = Plan::single(
        series, shown.copyWith({.start = planAt("2025-03-05T09:00:00"), .end = planAt("2025-03-05T10:00:00")}), key, kZone);
    // The times are compared with the schedule, not with the occurrence as it was shown: 09:00
    // differs from the shown 15:00 but equals the scheduled start, so the override disappears.
    EXPECT_FALSE(back["overrides"].contains("start"));
    EXPECT_FALSE(back["overrides"].contains("end"));

    // A fresh exception gets a fresh id and both new times.
    const QString other = QStringLiteral("S/20250306T090000/Europe/Berlin");
    const Json later = Plan::single(series,
                                    occurrence(series, "S/20250306T090000/Europe/Berlin")
                                        .copyWith({.start = planAt("2025-03-06T11:00:00"), .end = planAt("2025-03-06T12:00:00")}),
                                    other, kZone);
    // The id is generated, so only its length can be checked.
    EXPECT_EQ(later["exceptionId"].get<std::string>().size(), 36u);
    EXPECT_EQ(later["overrides"]["start"], endpointAt("2025-03-06T11:00:00", kZone));

    const CalendarEvent cancelled = planEvent(dailyInput("{}", Json::array({exception(key.toLatin1().constData(), "CANCEL")})));
    // The occurrence passed in comes from the other series, where it is not cancelled; the refusal
    // therefore rests on the exceptions of the series argument. Cancelling a second time is
    // refused as well.
    EXPECT_EQ(failure([&] { Plan::single(cancelled, shown, key, kZone, true); }),
              QStringLiteral("The occurrence is cancelled"));
}

TEST(RecurrenceEditPlanTest, SingleEditsRefuseSeriesFields)
{
    Json input = dailyInput();
    input["reminders"] = Json::array({Json{{"reminderId", "A"}, {"minutesBefore", 30}},
                                      Json{{"reminderId", "B"}, {"minutesBefore", 10}}});
    const CalendarEvent series = planEvent(input);
    const CalendarEvent shown = occurrence(series, "S/20250304T090000/Europe/Berlin");
    // Reminders are compared without regard to order: the series lists 30 then 10, the edit 10
    // then 30, and that is no change.
    EXPECT_NO_THROW(Plan::ensureSingleFieldsSupported(series, shown.copyWith({.reminders = QList<qint64>{10, 30}})));
    const QString key = QStringLiteral("event.recurrence.edit.single.seriesFieldsUnsupported");
    // Leaving out the 30-minute reminder is a real change, and one occurrence cannot carry its own
    // reminders.
    EXPECT_EQ(failure([&] { Plan::ensureSingleFieldsSupported(series, shown.copyWith({.reminders = QList<qint64>{10}})); }), key);
    EXPECT_EQ(failure([&] {
                  // Plan::single makes the same check itself, so a caller that skips
                  // ensureSingleFieldsSupported still gets the refusal. Here the change is from
                  // timed to all-day.
                  Plan::single(series, shown.copyWith({.start = QStringLiteral("2025-03-04"), .end = QStringLiteral("2025-03-05"), .allDay = true}),
                               QStringLiteral("S/20250304T090000/Europe/Berlin"), kZone);
              }),
              key);
    // The flag alone is enough to refuse: the occurrence passed in is unedited.
    EXPECT_THROW(Plan::ensureSingleFieldsSupported(series, shown, true), SingleOccurrenceSeriesFieldsException);
}

TEST(RecurrenceEditPlanTest, ShiftRuleFollowsAMovedStart)
{
    // Wall-clock values are plain seconds, so adding one day gives Tuesday at 09:00 with no
    // daylight saving to consider.
    const WallSeconds monday9 = wall_clock::parseCivil(QStringLiteral("2025-03-03T09:00:00"), true);
    const qint64 day = wall_clock::kSecondsPerDay;
    const Json mondayWednesday = ruleWith("WEEKLY", R"({"byWeekdays":[{"weekday":"MO"},{"weekday":"WE","ordinal":null}]})");
    // Weekdays in a weekly rule move by as many days as the start: Monday and Wednesday become
    // Tuesday and Thursday. The null ordinal on Wednesday is not carried into the result.
    EXPECT_EQ(Plan::shiftRule(mondayWednesday, monday9, monday9 + day, false, false)["byWeekdays"],
              Json::parse(R"([{"weekday":"TU"},{"weekday":"TH"}])"));
    // The shift wraps around the week: from Sunday 2 March to Monday 3 March, SU becomes MO.
    EXPECT_EQ(Plan::shiftRule(ruleWith("WEEKLY", R"({"byWeekdays":[{"weekday":"SU"}]})"), monday9 - day, monday9, false,
                              false)["byWeekdays"],
              Json::parse(R"([{"weekday":"MO"}])"));

    const Json monthly = ruleWith("MONTHLY", R"({"byMonthDays":[15]})");
    // A monthly rule with listed days is not shifted by guesswork when the date changes; the user
    // has to choose a new rule.
    EXPECT_EQ(failure([&] { Plan::shiftRule(monthly, monday9, monday9 + day, false, false); }),
              QStringLiteral("Update the repeat rule when moving this schedule"));
    // 7200 seconds only move the start from 09:00 to 11:00 on the same date, so the day list still
    // fits and the rule comes back unchanged.
    EXPECT_EQ(Plan::shiftRule(monthly, monday9, monday9 + 7200, false, false), monthly);
    // Weekdays are shifted in weekly rules only; the same list in a monthly rule is refused.
    EXPECT_EQ(failure([&] { Plan::shiftRule(ruleWith("MONTHLY", R"({"byWeekdays":[{"weekday":"MO"}]})"), monday9,
                                           monday9 + day, false, false); }),
              QStringLiteral("Update the repeat rule when moving this schedule"));

    struct Until {
        const char *until;
        const char *newStart;
        bool newAllDay, oldAllDay;
        const char *expected;
    };
    // In the first row the start moves by one day and 2:30, and so does the end, from 30 June
    // 10:00 to 1 July 12:30. A timed series turned all-day keeps just the date. An all-day one
    // turned timed ends at the last second of its date, so an occurrence on 30 June still counts.
    const Until untils[] = {
        {"2025-06-30T10:00:00", "2025-03-04T11:30:00", false, false, "2025-07-01T12:30:00"},
        {"2025-06-30T10:00:00", "2025-03-03T00:00:00", true, false, "2025-06-30"},
        {"2025-06-30", "2025-03-03T09:00:00", false, true, "2025-06-30T23:59:59"},
    };
    for (const Until &u : untils) {
        SCOPED_TRACE(u.expected);
        Json rule = ruleWith("DAILY");
        rule["end"] = {{"type", "UNTIL"}, {"untilLocal", u.until}};
        // An all-day series starts at the beginning of its day, so the 09:00 is cut off before the
        // shift is measured.
        const WallSeconds oldStart = u.oldAllDay ? wall_clock::atDay(wall_clock::dayOf(monday9)) : monday9;
        const Json shifted = Plan::shiftRule(rule, oldStart, wall_clock::parseCivil(QString::fromLatin1(u.newStart), true),
                                             u.newAllDay, u.oldAllDay);
        EXPECT_EQ(shifted["end"], (Json{{"type", "UNTIL"}, {"untilLocal", u.expected}}));
    }
}

TEST(RecurrenceEditPlanTest, WholeSeriesEditsCarryTheirExceptions)
{
    // COUNT 5 from 3 March ends on 7 March, so the second exception sits on the very last
    // occurrence, where an off-by-one in the count would lose it.
    const Json exceptions = Json::array({exception("S/20250305T090000/Europe/Berlin", "CANCEL", nullptr, "E1"),
                                         exception("S/20250307T090000/Europe/Berlin", "UPDATE", Json{{"title", "x"}}, "E2")});
    const CalendarEvent stored = planEvent(dailyInput(R"({"end":{"type":"COUNT","count":5}})", exceptions));

    // An hour later: keys follow the new time of day.
    const CalendarEvent later = Plan::series(
        stored, stored.copyWith({.start = planAt("2025-03-03T10:00:00"), .end = planAt("2025-03-03T11:00:00")}), kZone, false);
    EXPECT_EQ(keysOf(later.exceptions()), (std::vector<std::string>{"S/20250305T100000/Europe/Berlin",
                                                                    "S/20250307T100000/Europe/Berlin"}));
    // Only the key changes; the exception stays the same stored record under its id.
    EXPECT_EQ(later.exceptions()[1]["exceptionId"], "E2");

    // Three days on: the rule without BY-lists is kept and every exception moves too.
    const CalendarEvent moved = Plan::series(
        stored, stored.copyWith({.start = planAt("2025-03-06T09:00:00"), .end = planAt("2025-03-06T10:00:00")}), kZone, false);
    EXPECT_EQ(*moved.recurrence(), *stored.recurrence());
    // Five days from 6 March end on 10 March, so both moved keys still name scheduled occurrences:
    // the 5th becomes the 8th and the 7th becomes the 10th.
    EXPECT_EQ(keysOf(moved.exceptions()), (std::vector<std::string>{"S/20250308T090000/Europe/Berlin",
                                                                    "S/20250310T090000/Europe/Berlin"}));

    // A shorter COUNT chosen by the user drops the exception it no longer schedules.
    const CalendarEvent shorter = Plan::series(
        stored, stored.copyWith({.recurrence = shared_json::share(ruleWith("DAILY", R"({"end":{"type":"COUNT","count":3}})"))}),
        kZone, true);
    // Three occurrences cover 3, 4 and 5 March. The exception on the 5th stays, the one on the 7th
    // goes.
    EXPECT_EQ(keysOf(shorter.exceptions()), (std::vector<std::string>{"S/20250305T090000/Europe/Berlin"}));

    // Without a rule there are no occurrences left for an exception to refer to.
    const CalendarEvent plain = Plan::series(stored, stored.copyWith({.clearRecurrence = true}), kZone, false);
    EXPECT_TRUE(plain.exceptions().empty());
}

TEST(RecurrenceEditPlanTest, EditingAllFromOneOccurrence)
{
    const Json overrideTitle = exception("S/20250305T090000/Europe/Berlin", "UPDATE", Json{{"title", "Own title"}});
    const CalendarEvent series = planEvent(dailyInput("{}", Json::array({overrideTitle})));
    const CalendarEvent shown = occurrence(series, "S/20250305T090000/Europe/Berlin");
    ASSERT_EQ(shown.title(), QStringLiteral("Own title"));

    const CalendarEvent edited = shown.copyWith({.start = planAt("2025-03-05T10:30:00"), .end = planAt("2025-03-05T11:30:00")});
    // Only the difference between the occurrence as shown and as edited reaches the series. The
    // start went from 09:00 to 10:30 on 5 March, so the series start moves by 1:30 on its own
    // date, 3 March, rather than jumping to the 5th.
    const CalendarEvent result = Plan::editedSeriesFromOccurrence(series, shown, edited, kZone);
    EXPECT_EQ(result.start(), planAt("2025-03-03T10:30:00"));
    EXPECT_EQ(result.end(), planAt("2025-03-03T11:30:00"));
    EXPECT_EQ(result.title(), QStringLiteral("Standup")); // untouched: the series keeps its own
    // The result stands for the series again, so it must not keep the key of the occurrence it was
    // edited from.
    EXPECT_FALSE(result.occurrenceKey().has_value());
    // The exception survives an edit of the whole series, so 5 March keeps its own title.
    EXPECT_EQ(result.exceptions().size(), 1u);

    const CalendarEvent renamed =
        Plan::editedSeriesFromOccurrence(series, shown, edited.copyWith({.title = QStringLiteral("New")}), kZone);
    // Now the title differs from the one shown, which makes it a change meant for the whole
    // series.
    EXPECT_EQ(renamed.title(), QStringLiteral("New"));
}

TEST(RecurrenceEditPlanTest, SplitsAtAnOccurrence)
{
    const CalendarEvent never = planEvent(dailyInput());
    // Occurrences fall on 3, 4, 5 and 6 March, so this is the fourth and three stay before it.
    const CalendarEvent fourth = occurrence(never, "S/20250306T090000/Europe/Berlin");
    const FutureSeriesPlan split = Plan::future(
        never, fourth.copyWith({.start = planAt("2025-03-06T14:00:00"), .end = planAt("2025-03-06T15:00:00")}),
        QStringLiteral("S/20250306T090000/Europe/Berlin"), kZone);
    // A series without an end has to get one when it is split, or the old part would run on beside
    // the new one. It is ended by the number of occurrences kept.
    EXPECT_EQ((*split.source)["recurrence"]["end"], (Json{{"type", "COUNT"}, {"count", 3}}));
    EXPECT_EQ((*split.future)["start"], endpointAt("2025-03-06T14:00:00", kZone));
    EXPECT_EQ(split.keptCount, 3);
    EXPECT_FALSE(split.futureSeries->contains("exceptions"));

    const CalendarEvent counted = planEvent(dailyInput(R"({"end":{"type":"COUNT","count":10}})"));
    const FutureSeriesPlan tenth = Plan::future(counted, occurrence(counted, "S/20250306T090000/Europe/Berlin"),
                                                QStringLiteral("S/20250306T090000/Europe/Berlin"), kZone);
    EXPECT_EQ((*tenth.source)["recurrence"]["end"]["count"], 3);
    // The counts of both parts add up to the original: 3 kept and 7 following make 10.
    EXPECT_EQ((*tenth.future)["recurrence"]["end"]["count"], 7);

    // UNTIL ends the day before the split occurrence.
    const CalendarEvent until = planEvent(dailyInput(R"({"end":{"type":"UNTIL","untilLocal":"2025-06-30T09:00:00"}})"));
    const FutureSeriesPlan may = Plan::future(until, occurrence(until, "S/20250512T090000/Europe/Berlin"),
                                              QStringLiteral("S/20250512T090000/Europe/Berlin"), kZone);
    // A rule that ends by date keeps ending by date. The timed series stops at the last second of
    // 11 May, while the all-day one below gets the bare date.
    EXPECT_EQ((*may.source)["recurrence"]["end"]["untilLocal"], "2025-05-11T23:59:59");
    const CalendarEvent allDay = planEvent(allDaySeries("A", kZone, "2025-03-03", "2025-03-04",
                                                    ruleWith("DAILY", R"({"end":{"type":"UNTIL","untilLocal":"2025-06-30"}})")));
    const FutureSeriesPlan allDayMay = Plan::future(allDay, occurrence(allDay, "A/20250512/ALLDAY"),
                                                    QStringLiteral("A/20250512/ALLDAY"), kZone);
    EXPECT_EQ((*allDayMay.source)["recurrence"]["end"]["untilLocal"], "2025-05-11");
}

TEST(RecurrenceEditPlanTest, SplitCarriesOrListsLaterExceptions)
{
    // Mondays and Thursdays from Monday 3 March; exceptions on both kinds of day.
    const Json exceptions = Json::array({
        exception("S/20250306T090000/Europe/Berlin", "CANCEL", nullptr, "THU-1"),
        exception("S/20250310T090000/Europe/Berlin", "UPDATE", Json{{"title", "split"}}, "MON-2"),
        exception("S/20250313T090000/Europe/Berlin", "CANCEL", nullptr, "THU-2"),
        exception("S/20250317T090000/Europe/Berlin", "CANCEL", nullptr, "MON-3"),
    });
    // The dates in play are Monday 3, Thursday 6, Monday 10, Thursday 13 and Monday 17 March, and
    // the split falls on the 10th.
    Json input = timedSeries("S", kZone, "2025-03-03T09:00:00", "2025-03-03T10:00:00",
                             ruleWith("WEEKLY", R"({"byWeekdays":[{"weekday":"MO"},{"weekday":"TH"}]})"), exceptions);
    input["reminders"] = Json::array({Json{{"reminderId", "R1"}, {"minutesBefore", 10}}});
    // One attachment belongs to the series itself and one was already inherited, because the split
    // treats the two differently.
    input["attachments"] = Json::array({Json{{"attachmentId", "A1"}}, Json{{"attachmentId", "A2"}, {"inheritedFromAttachmentId", "A0"}}});
    const CalendarEvent series = planEvent(input);
    const QString key = QStringLiteral("S/20250310T090000/Europe/Berlin");
    const CalendarEvent mondaysOnly =
        occurrence(series, "S/20250310T090000/Europe/Berlin")
            .copyWith({.recurrence = shared_json::share(ruleWith("WEEKLY", R"({"byWeekdays":[{"weekday":"MO"}]})"))});

    // The edited occurrence carries the new rule, which applies from the split onwards; the
    // earlier part keeps Mondays and Thursdays.
    const FutureSeriesPlan plan = Plan::future(series, mondaysOnly, key, kZone, false, true);
    // Thursday 13 March is not in the Mondays-only rule, so its exception is listed for
    // discarding. The one on Monday the 17th still fits and is carried over under a key with the
    // new event id.
    EXPECT_EQ(plan.discardExceptionIds, QStringList{QStringLiteral("THU-2")});
    EXPECT_EQ(keysOf((*plan.future)["exceptions"]),
              (std::vector<std::string>{(plan.futureEventId + "/20250317T090000/Europe/Berlin").toStdString()}));
    // The split occurrence's own exception is in neither part; earlier ones keep their ids.
    ASSERT_EQ((*plan.source)["exceptions"].size(), 1u);
    EXPECT_EQ((*plan.source)["exceptions"][0]["exceptionId"], "THU-1");
    // The later part is a separate event, so its reminders and attachments need ids of their own.
    EXPECT_NE((*plan.future)["reminders"][0]["reminderId"], "R1");
    EXPECT_NE((*plan.future)["attachments"][0]["attachmentId"], "A1");
    EXPECT_EQ((*plan.future)["attachments"][0]["inheritedFromAttachmentId"], "A1");
    // An attachment that was already inherited keeps pointing at its first source, A0, and not at
    // A2, the copy in between. The references thus never form a chain.
    EXPECT_EQ((*plan.future)["attachments"][1]["inheritedFromAttachmentId"], "A0");

    // Turned all-day: no later exception can be carried.
    const CalendarEvent allDay = occurrence(series, "S/20250310T090000/Europe/Berlin")
                                     .copyWith({.start = QStringLiteral("2025-03-10"), .end = QStringLiteral("2025-03-11"),
                                                .allDay = true});
    // Keys of timed occurrences do not fit an all-day series. MON-2 is not listed because it
    // belongs to the split occurrence itself.
    EXPECT_EQ(Plan::future(series, allDay, key, kZone).discardExceptionIds,
              (QStringList{QStringLiteral("THU-2"), QStringLiteral("MON-3")}));

    // From the first occurrence: the edited series itself under the stored id, exceptions re-keyed.
    const CalendarEvent first = occurrence(series, "S/20250303T090000/Europe/Berlin")
                                    .copyWith({.start = planAt("2025-03-03T08:00:00"), .end = planAt("2025-03-03T09:00:00")});
    // Nothing comes before the first occurrence, so there is no split: the edited series is
    // returned as the source, with no future part and no occurrences kept. The start moves to
    // 08:00, and the exception of 6 March follows in its key.
    const FutureSeriesPlan whole = Plan::future(series, first, QStringLiteral("S/20250303T090000/Europe/Berlin"), kZone);
    EXPECT_FALSE(whole.future);
    EXPECT_EQ(whole.keptCount, 0);
    EXPECT_EQ(keysOf((*whole.source)["exceptions"]).front(), "S/20250306T080000/Europe/Berlin");
    // The event is the same one, so its reminder keeps its id, unlike in the split above.
    EXPECT_EQ((*whole.source)["reminders"][0]["reminderId"], "R1");

    // With the delete flag set from the first occurrence on, nothing is left: no source, no future
    // part, and an empty object for the future series.
    const FutureSeriesPlan goneWhole =
        Plan::future(series, series, QStringLiteral("S/20250303T090000/Europe/Berlin"), kZone, true);
    EXPECT_FALSE(goneWhole.source);
    EXPECT_TRUE(goneWhole.futureSeries->empty());
    const FutureSeriesPlan gonePart = Plan::future(series, series, key, kZone, true);
    // Deleting from 10 March on leaves 3 and 6 March. The weekly series had no end, so it gets
    // COUNT 2.
    EXPECT_EQ((*gonePart.source)["recurrence"]["end"]["count"], 2);
    EXPECT_FALSE(gonePart.future);
}

TEST(RecurrenceEditPlanTest, MovesToAnotherCalendar)
{
    const Json exceptions = Json::array({exception("S/20250305T090000/Europe/Berlin", "CANCEL", nullptr, "E1")});
    const CalendarEvent series = planEvent(dailyInput("{}", exceptions));
    // Events hold the calendar id with a prefix before the colon; the stored data below has only
    // the part after it.
    const CalendarEvent elsewhere = series.copyWith({.calendarId = QStringLiteral("mirvo:WORK")});

    // The whole series becomes a new event in the other calendar, so no changed source is
    // returned.
    const EventMovePlan whole = Plan::move(series, elsewhere, false, kZone, std::nullopt, false, EventEditScope::series);
    EXPECT_FALSE(whole.source);
    EXPECT_EQ((*whole.destination)["calendarId"], "WORK");
    const Json &moved = (*whole.destination)["exceptions"][0];
    // The destination has a new event id, and as keys begin with that id, the exception is
    // re-keyed and gets a new id too.
    EXPECT_EQ(moved["occurrenceKey"], (whole.destinationEventId + "/20250305T090000/Europe/Berlin").toStdString());
    EXPECT_NE(moved["exceptionId"], "E1");

    const QString key = QStringLiteral("S/20250306T090000/Europe/Berlin");
    // One occurrence leaves in two steps that belong together: the source series gains a CANCEL
    // exception for it, and the destination becomes a single event without rule or exceptions.
    // Storing only one half would show the occurrence twice or not at all.
    const EventMovePlan one = Plan::move(series, occurrence(series, "S/20250306T090000/Europe/Berlin")
                                                     .copyWith({.calendarId = QStringLiteral("mirvo:WORK")}),
                                         false, kZone, key, false, EventEditScope::single);
    EXPECT_EQ((*one.sourceException)["type"], "CANCEL");
    EXPECT_EQ((*one.source)["exceptions"].back(), *one.sourceException);
    EXPECT_TRUE((*one.destination)["recurrence"].is_null());
    EXPECT_TRUE((*one.destination)["exceptions"].empty());
    EXPECT_EQ(one.occurrenceKey, key);

    // The event passed as the edit is the unchanged series, so source and destination calendar are
    // equal.
    EXPECT_EQ(failure([&] { Plan::move(series, series, false, kZone, key, false, EventEditScope::series); }),
              QStringLiteral("Choose a different destination calendar"));
    // Moving a single occurrence needs its key; here none is given.
    EXPECT_EQ(failure([&] { Plan::move(series, elsewhere, false, kZone, std::nullopt, false, EventEditScope::single); }),
              QStringLiteral("Choose an occurrence"));

    // This and the following ones, with an exception the new rule cannot carry.
    const Json later = Json::array({exception("S/20250308T090000/Europe/Berlin", "CANCEL", nullptr, "E9")});
    const CalendarEvent withLater = planEvent(dailyInput("{}", later));
    // An interval of 3 from 6 March gives the 6th, 9th and 12th, so the exception on the 8th no
    // longer matches an occurrence.
    const CalendarEvent everyOther = occurrence(withLater, "S/20250306T090000/Europe/Berlin")
                                         .copyWith({.calendarId = QStringLiteral("mirvo:WORK"),
                                                    .recurrence = shared_json::share(ruleWith("DAILY", R"({"interval":3})"))});
    try {
        // The third argument says whether losing exceptions has been confirmed. While it is false,
        // the plan is not returned; the thrown object names the ids that would be lost, so the
        // caller can ask the user and call again.
        Plan::move(withLater, everyOther, false, kZone, key, true, EventEditScope::thisAndFuture);
        FAIL() << "no confirmation asked";
    } catch (const RecurrenceExceptionConfirmation &c) {
        EXPECT_EQ(c.exceptionIds, QStringList{QStringLiteral("E9")});
    }
    // The same call with the confirmation given. The source keeps 3, 4 and 5 March, hence COUNT 3,
    // and the unmatched exception is left out of the destination.
    const EventMovePlan split = Plan::move(withLater, everyOther, true, kZone, key, true, EventEditScope::thisAndFuture);
    EXPECT_EQ((*split.source)["recurrence"]["end"]["count"], 3);
    EXPECT_TRUE((*split.destination)["exceptions"].empty());
}

} // namespace
