/*
 * Checks how the account engine merges a local and a remote copy of an event against the base both
 * came from, and how exception keys follow a series whose start moves. A case changes the base
 * into two copies, sends them through mergedInto, compares the returned conflict paths in order
 * and then looks into the merged event. Where both sides give a plain field, list item or time
 * group different values, the local one is kept and its path is reported. Exceptions need more
 * care, because their keys hold a date that has to fit the start and rule of the merged series.
 */
#include "account_event_fixtures.h"
#include "shared/services/calendar_sync/account_engine_seam.h"

#include <functional>
#include <gtest/gtest.h>

using namespace account_event_fixtures;

namespace {

// Hands back the conflict paths while merged is filled through the reference. It also fails the
// test if the merge wrote into one of its three inputs, so no case has to check that for itself.
QStringList mergedInto(const Json &base, const Json &local, const Json &remote, Json &merged)
{
    // The copies must be taken by value and before the call; references would compare each input
    // with itself and could never show a change.
    const Json b = base, l = local, r = remote;
    const QStringList conflicts = AccountEngineSeam::mergeEvent(base, local, remote, merged);
    // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile in a
    // function that returns a list.
    EXPECT_EQ(base, b);
    EXPECT_EQ(local, l);
    EXPECT_EQ(remote, r);
    return conflicts;
}

Json dailyAt(const std::string &local)
{
    // An exception key must name a time the rule reaches from this start, so a caller that changes
    // the argument has to change its keys as well.
    return withChange(timedEvent(local), [](Json &e) { e["recurrence"] = rule("DAILY"); });
}

// A weekly series on Mondays at 09:00 from 4 May 2026, with an edited 11 May.
Json mondays()
{
    return withChange(timedEvent("2026-05-04T09:00:00"), [](Json &e) {
        // Monday is named in the rule although the start is a Monday too, so that a case can move
        // the series to another weekday by writing to byWeekdays[0].
        e["recurrence"] = rule("WEEKLY");
        e["recurrence"]["byWeekdays"] = Json::array({{{"weekday", "MO"}}});
        // The key holds the local time the rule gives for that day, and this is what ties the
        // override to the second occurrence of the series.
        e["exceptions"] = {exception(1, tokyoKey("20260511T090000"), "UPDATE", {{"title", "Moved standup"}})};
    });
}

TEST(EventMerge, FieldsItemsAndTheTimeGroup)
{
    // The ids matter here: reminder 1 is 10 minutes ahead, reminder 2 is 60 minutes ahead, and the
    // attachment has id 3. The conflict paths below are built from these ids and not from list
    // positions.
    const Json base = withChange(timedEvent(), [](Json &e) {
        e["reminders"] = {reminder(1, 10), reminder(2, 60)};
        e["attachments"] = {attachment(3)};
    });
    struct Case {
        const char *name;
        Json local, remote;
        // Compared as a whole list, so a missing path, an extra one or another order fails the
        // case. An empty list means the merge has to settle the two copies by itself.
        QStringList conflicts;
        std::function<void(const Json &merged)> check;
    } cases[] = {
        {"a local title and a remote location", withChange(base, [](Json &e) { e["title"] = "Local"; }),
         withChange(base, [](Json &e) { e["location"] = "Room 4"; }), {},
         [](const Json &m) {
             EXPECT_EQ(m["title"], "Local");
             EXPECT_EQ(m["location"], "Room 4");
         }},
        {"the same new title on both sides", withChange(base, [](Json &e) { e["title"] = "Same"; }),
         withChange(base, [](Json &e) { e["title"] = "Same"; }), {}, [](const Json &m) { EXPECT_EQ(m["title"], "Same"); }},
        {"two new titles", withChange(base, [](Json &e) { e["title"] = "Mine"; }),
         withChange(base, [](Json &e) { e["title"] = "Theirs"; }), {"title"},
         [](const Json &m) { EXPECT_EQ(m["title"], "Mine"); }},
        {"a local move against a remote all-day switch",
         withChange(base,
                 [](Json &e) {
                     // Start and end move together by an hour count that keeps the event valid,
                     // and allDay stays false, which is what the check looks for later.
                     e["start"] = tokyo("2026-05-01T10:00:00");
                     e["end"] = tokyo("2026-05-01T11:00:00");
                 }),
         withChange(base,
                 [](Json &e) {
                     // The switch replaces the whole time shape: the endpoints go, and two dates
                     // and a zone come in. The end date is exclusive, so 1 May to 2 May is a
                     // single day.
                     e["allDay"] = true;
                     e.erase("start");
                     e.erase("end");
                     e["startDate"] = "2026-05-01";
                     e["endDateExclusive"] = "2026-05-02";
                     e["timeZone"] = "Asia/Tokyo";
                 }),
         {"time"},
         [](const Json &m) {
             // The time fields are merged as one unit. Field by field, the local start could end
             // up beside the remote allDay and startDate, so one path, "time", stands for them all
             // and the local group is taken whole.
             EXPECT_EQ(m["allDay"], false);
             EXPECT_EQ(m["start"], tokyo("2026-05-01T10:00:00"));
             EXPECT_FALSE(m.contains("startDate")) << "never a time group mixed from both sides";
         }},
        {"a reminder of 15 minutes added on both sides under two ids",
         withChange(base, [](Json &e) { e["reminders"].push_back(reminder(7, 15)); }),
         withChange(base, [](Json &e) { e["reminders"].push_back(reminder(8, 15)); }), {},
         [](const Json &m) {
             // Reminders 1 and 2 of the base plus one new one make three. The two additions share
             // their 15 minutes, so they count as one reminder, and id 8 from the remote copy
             // replaces the local id 7. The size is asserted first because the next line reads
             // index 2.
             ASSERT_EQ(m["reminders"].size(), 3u);
             EXPECT_EQ(m["reminders"][2], reminder(8, 15)) << "kept once, as the server has it";
         }},
        {"a reminder the service made again under a new id", base,
         withChange(base, [](Json &e) { e["reminders"][0]["reminderId"] = uuidOf(9); }), {},
         [](const Json &m) {
             // Reminder 1 is missing remotely, but reminder 9 has the same 10 minutes, so it is
             // taken as the same reminder with a new id. It comes after reminder 2 in the result.
             EXPECT_EQ(m["reminders"], Json::array({reminder(2, 60), reminder(9, 10)}));
         }},
        {"a reminder gone here and untouched there",
         withChange(base, [](Json &e) { e["reminders"].erase(0); }), base, {},
         [](const Json &m) { EXPECT_EQ(m["reminders"], Json::array({reminder(2, 60)})); }},
        {"a reminder gone here and changed there", withChange(base, [](Json &e) { e["reminders"].erase(0); }),
         withChange(base, [](Json &e) { e["reminders"][0]["minutesBefore"] = 5; }),
         {QStringLiteral("reminders[%1].exists").arg(QString::fromStdString(uuidOf(1)))},
         [](const Json &m) { EXPECT_EQ(m["reminders"], Json::array({reminder(2, 60)})); }},
        {"an attachment changed in two fields, one each",
         withChange(base, [](Json &e) { e["attachments"][0]["displayName"] = "mine.jpg"; }),
         withChange(base, [](Json &e) { e["attachments"][0]["sortOrder"] = 9; }), {},
         [](const Json &m) {
             // An attachment is merged field by field, so a new name here and a new sort order
             // there both survive without a conflict.
             EXPECT_EQ(m["attachments"][0]["displayName"], "mine.jpg");
             EXPECT_EQ(m["attachments"][0]["sortOrder"], 9);
         }},
        {"an attachment named twice", withChange(base, [](Json &e) { e["attachments"][0]["displayName"] = "a.jpg"; }),
         withChange(base, [](Json &e) { e["attachments"][0]["displayName"] = "b.jpg"; }),
         {QStringLiteral("attachments[%1].displayName").arg(QString::fromStdString(uuidOf(3)))},
         [](const Json &m) { EXPECT_EQ(m["attachments"][0]["displayName"], "a.jpg"); }},
        {"an attachment the service bound again under a new id",
         withChange(base, [](Json &e) { e["attachments"][0]["inheritedFromAttachmentId"] = uuidOf(30); }),
         withChange(base, [](Json &e) { e["attachments"][0]["attachmentId"] = uuidOf(31); }), {},
         [](const Json &m) {
             // A count of one shows that id 3 and id 31 were recognised as the same attachment; a
             // match by id alone would leave two or report a conflict. The local
             // inheritedFromAttachmentId of 30 gives way to the remote binding.
             ASSERT_EQ(m["attachments"].size(), 1u);
             EXPECT_EQ(m["attachments"][0]["attachmentId"], uuidOf(31));
             EXPECT_TRUE(m["attachments"][0]["inheritedFromAttachmentId"].is_null());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json merged;
        // This call has to come before c.check, since it is what fills merged.
        EXPECT_EQ(mergedInto(base, c.local, c.remote, merged), c.conflicts);
        c.check(merged);
    }
}

TEST(EventMerge, ExceptionsFollowTheSeries)
{
    const Json base = mondays();
    // The conflict path of a lost occurrence carries its full key, so the expected path is built
    // from the same text as the fixture.
    const QString key11 = QString::fromStdString(tokyoKey("20260511T090000"));
    // A daily series from 1 May with an edited 5 May, which the service moved
    // to 3 May in Berlin at 08:00, re-keying the occurrence to 7 May.
    const Json daily = withChange(dailyAt("2026-05-01T09:00:00"), [](Json &e) {
        e["exceptions"] = {exception(1, tokyoKey("20260505T090000"), "UPDATE", {{"title", "Fifth"}})};
    });
    // 5 May lies four days after the old start of 1 May, and four days after the new start of 3
    // May is 7 May. The hour and the zone in the key are those of the new start.
    const std::string seventh = kEventId + "/20260507T080000/Europe/Berlin";
    const Json dailyMoved = withChange(daily, [&](Json &e) {
        // Berlin is two hours ahead of UTC in May, so 08:00 there is 06:00Z. Instant, local time
        // and zone must agree, because one check below normalizes the merged event.
        e["start"] = {{"instant", "2026-05-03T06:00:00.000Z"}, {"localDateTime", "2026-05-03T08:00:00"},
                      {"timeZone", "Europe/Berlin"}};
        e["end"] = {{"instant", "2026-05-03T07:00:00.000Z"}, {"localDateTime", "2026-05-03T09:00:00"},
                    {"timeZone", "Europe/Berlin"}};
        e["exceptions"][0]["occurrenceKey"] = seventh;
    });
    // This copy still has the 5 May key, while the moved copy knows the same occurrence as 7 May.
    // The merge has to line up the keys before it can see that both mean one exception.
    const Json dailyEdited = withChange(daily, [](Json &e) { e["exceptions"][0]["overrides"]["title"] = "Fifth, edited"; });
    struct Case {
        const char *name;
        // Unlike the test above, each case brings its own base, as some start from the daily
        // series and others from the Monday one.
        Json base, local, remote;
        QStringList conflicts;
        std::function<void(const Json &merged)> check;
    } cases[] = {
        {"a daily series moved from 1 May to 3 May, the 5 May edited here", daily, dailyEdited, dailyMoved, {},
         [&](const Json &m) {
             ASSERT_EQ(m["exceptions"].size(), 1u);
             EXPECT_EQ(m["exceptions"][0]["occurrenceKey"], seventh);
             EXPECT_EQ(m["exceptions"][0]["overrides"]["title"], "Fifth, edited");
             EXPECT_EQ(m["start"]["timeZone"], "Europe/Berlin");
             // Normalizing refuses an exception the rule does not reach, so this shows that the
             // new key, start and rule fit together in the merged event.
             EXPECT_NO_THROW(AccountEngineSeam::normalizeEvent(m, QString::fromStdString(kEventId)));
         }},
        {"the same move with the occurrence dropped by the service", daily, dailyEdited,
         withChange(dailyMoved, [](Json &e) { e["exceptions"] = Json::array(); }),
         {QStringLiteral("exceptions[%1].exists").arg(QString::fromStdString(seventh))},
         [](const Json &m) { EXPECT_EQ(m["exceptions"][0]["overrides"]["title"], "Fifth, edited"); }},
        {"an occurrence edited here while the series moved to Tuesdays there", base,
         withChange(base, [](Json &e) { e["exceptions"][0]["overrides"]["title"] = "Edited here"; }),
         withChange(base, [](Json &e) { e["recurrence"]["byWeekdays"][0]["weekday"] = "TU"; }),
         {"event", QStringLiteral("exceptions[%1].exists").arg(key11)},
         [](const Json &m) {
             // The remote rule wins here, and 11 May is a Monday that a Tuesday rule never
             // reaches. The edited exception has no day left to sit on, so it is dropped and the
             // loss is reported under its key.
             EXPECT_EQ(m["recurrence"]["byWeekdays"][0]["weekday"], "TU");
             EXPECT_EQ(m["exceptions"], Json::array());
         }},
        {"a cancelled occurrence whose day left the rule", base,
         withChange(base, [](Json &e) { e["exceptions"] = {exception(2, tokyoKey("20260518T090000"))}; }),
         withChange(base, [](Json &e) { e["recurrence"]["byWeekdays"][0]["weekday"] = "TU"; }),
         {},
         [](const Json &m) { EXPECT_EQ(m["exceptions"], Json::array()); }},
        {"a series two days later on the server, an edited occurrence here", base,
         withChange(base, [](Json &e) { e["exceptions"][0]["overrides"]["title"] = "Edited here"; }),
         withChange(base,
                 [](Json &e) {
                     // 4 May is a Monday and 6 May a Wednesday, so start, end and weekday all move
                     // by two days, and the 11 May key becomes 13 May with them.
                     e["start"] = tokyo("2026-05-06T09:00:00");
                     e["end"] = tokyo("2026-05-06T10:00:00");
                     e["recurrence"]["byWeekdays"][0]["weekday"] = "WE";
                     e["exceptions"][0]["occurrenceKey"] = tokyoKey("20260513T090000");
                 }),
         {},
         [](const Json &m) {
             // One entry means the local edit under 11 May and the remote entry under 13 May were
             // joined; unmatched keys would leave two or lose the edit.
             ASSERT_EQ(m["exceptions"].size(), 1u);
             EXPECT_EQ(m["exceptions"][0]["occurrenceKey"], tokyoKey("20260513T090000"));
             EXPECT_EQ(m["exceptions"][0]["overrides"]["title"], "Edited here");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json merged;
        EXPECT_EQ(mergedInto(c.base, c.local, c.remote, merged), c.conflicts);
        c.check(merged);
    }
}

TEST(EventMerge, ExceptionKeysShiftWithTheStart)
{
    const Json series = withChange(dailyAt("2026-05-01T09:00:00"), [](Json &e) {
        // Only the first key can be read as a date. The others have no day, a letter O in place of
        // a zero, no slash, a month 13, no zone part, and a number where text belongs.
        e["exceptions"] = {exception(1, tokyoKey("20260505T090000"), "UPDATE", {{"title", "Fifth"}}),
                           exception(2, kEventId + "/2026-05/Asia/Tokyo"),
                           exception(3, kEventId + "/2026O505T090000/Asia/Tokyo"),
                           exception(4, "no slash at all"),
                           exception(5, kEventId + "/20261305T090000/Asia/Tokyo"),
                           exception(6, kEventId + "/20260506"),
                           {{"occurrenceKey", 7}}};
    });
    Json target = timedEvent("2026-05-03T18:30:00");
    // Only the start is swapped, and the expected keys take their time and zone from it. 18:30 in
    // Berlin in May is 16:30Z.
    target["start"] = {{"instant", "2026-05-03T16:30:00.000Z"}, {"localDateTime", "2026-05-03T18:30:00"},
                       {"timeZone", "Europe/Berlin"}};
    const Json aligned = AccountEngineSeam::alignExceptionTimes(series, target);
    ASSERT_EQ(aligned.size(), 7u);
    // The day shift is counted from start to start: 1 May to 3 May is two days, so 5 May becomes 7
    // May. The time is not shifted but replaced by the 18:30 of the target.
    EXPECT_EQ(aligned[0]["occurrenceKey"], kEventId + "/20260507T183000/Europe/Berlin");
    EXPECT_EQ(aligned[0]["overrides"]["title"], "Fifth");
    for (std::size_t i = 1; i < aligned.size(); ++i)
        EXPECT_EQ(aligned[i], series["exceptions"][i]) << "a key that reads no date stays: " << aligned[i].dump();

    const Json allDay = allDayEvent("2026-05-04", "2026-05-05");
    // From 1 May to 4 May is three days, so 5 May becomes 8 May. An all-day target has no time of
    // day, and ALLDAY stands where the zone was.
    EXPECT_EQ(AccountEngineSeam::alignExceptionTimes(series, allDay)[0]["occurrenceKey"], kEventId + "/20260508/ALLDAY");
    // A shift past year 9999 leaves the key as it was.
    const Json far = allDayEvent("9999-12-31", "10000-01-01");
    EXPECT_EQ(AccountEngineSeam::alignExceptionTimes(withChange(allDayEvent("2026-05-01"), [&](Json &e) {
                  e["exceptions"] = {exception(1, kEventId + "/99991231/ALLDAY")};
              }), far)[0]["occurrenceKey"],
              kEventId + "/99991231/ALLDAY");
    // A series without exceptions gives an empty array and not null, so a caller can loop over the
    // result or store it directly.
    EXPECT_EQ(AccountEngineSeam::alignExceptionTimes(timedEvent(), target), Json::array());
}

} // namespace
