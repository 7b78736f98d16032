/*
 * Pins down what normalizeEvent accepts, which text it refuses with, and what the copy it returns
 * looks like, along with the date check and the functions that cut an event or calendar down to
 * its input fields. The large table changes a valid fixture for each case and passes it to
 * refusalOf, which turns the thrown failure into text and a pass into an empty string. Cases that
 * pass may carry a check that reads the normalized copy. The later tests cover sorting, the
 * removal of unused fields, and that the argument itself is not changed.
 */
#include "account_event_fixtures.h"
#include "shared/services/calendar_sync/account_engine_seam.h"

#include <functional>
#include <gtest/gtest.h>

using namespace account_event_fixtures;

namespace {

// The fixtures build exception keys from kEventId, and normalizing refuses a key of another event,
// so the id passed in has to be this same one.
const QString kSchemaEventId = QString::fromStdString(kEventId);

// The default start is 1 May 2026 at 09:00 in Tokyo, which is 00:00Z and a Friday. The exception
// keys and end dates in the table are chosen against that start.
Json dailyTokyo() { return withChange(timedEvent(), [](Json &e) { e["recurrence"] = rule("DAILY"); }); }

// Repeats a whole byte sequence, which the count constructor of std::string cannot do as it takes
// a single char. A count of 0 or less gives an empty string.
std::string repeated(const std::string &piece, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += piece;
    return out;
}

// The refusal's text, or empty when the event passes.
QString refusalOf(const Json &event, const QString &eventId = kSchemaEventId)
{
    // Only a CalendarSyncFailure counts as a refusal. Another exception type passes through and
    // fails the test, so a JSON type error inside the engine is not mistaken for a rule.
    try {
        AccountEngineSeam::normalizeEvent(event, eventId);
    } catch (const CalendarSyncFailure &failure) {
        // The same event would be refused again, so a schema failure must not ask for a retry.
        // This is checked here once for each refusal in the table.
        EXPECT_FALSE(failure.retryable());
        EXPECT_TRUE(failure.fieldErrors().empty());
        return failure.message();
    }
    // The empty string is the mark of a pass, which is why the passing cases below have "" in
    // their refusal column.
    return {};
}

TEST(EventSchema, EachRuleRefusesWithItsOwnText)
{
    // The title limit counts code points: 200 of these pass although they make 400 UTF-16 units
    // and 800 UTF-8 bytes, and 201 are refused. A count by QString length or by bytes would refuse
    // the first case.
    const std::string smile = "\xF0\x9F\x98\x80"; // one code point, two UTF-16 units
    struct Case {
        const char *name;
        // A refusal carries one text, so a second broken rule in the same event could hide the one
        // under test. When adding a case, keep the rest of the event valid.
        Json event;
        // The text is compared in full. For all-day events the table also fixes the range: a start
        // of 1899-12-31 is refused, and an exclusive end may be 2201-01-01, which makes 2200-12-31
        // the last usable day.
        const char *refusal; // "" passes
        // Null stands for kSchemaEventId; the case about a version 3 UUID sets another id, as the
        // event id is an argument and not part of the event.
        const char *eventId = nullptr;
        // What the normalized copy of an event that passes holds.
        std::function<void(const Json &normalized)> check = {};
    } cases[] = {
        {"a title of 200 emoji", withChange(timedEvent(), [&](Json &e) { e["title"] = repeated(smile, 200); }), ""},
        {"a title of 201 emoji", withChange(timedEvent(), [&](Json &e) { e["title"] = repeated(smile, 201); }),
         "Invalid event title."},
        {"no title", withChange(timedEvent(), [](Json &e) { e.erase("title"); }), "Invalid event title."},
        {"notes null", withChange(timedEvent(), [](Json &e) { e["notes"] = nullptr; }), ""},
        {"notes 42", withChange(timedEvent(), [](Json &e) { e["notes"] = 42; }), "Invalid event notes."},
        {"a location of 501 letters", withChange(timedEvent(), [](Json &e) { e["location"] = std::string(501, 'x'); }),
         "Invalid event location."},
        {"the colour #a1b2c3", withChange(timedEvent(), [](Json &e) { e["color"] = "#a1b2c3"; }), "", nullptr,
         [](const Json &out) { EXPECT_EQ(out["color"], "#A1B2C3"); }},
        {"a three-digit colour", withChange(timedEvent(), [](Json &e) { e["color"] = "#abc"; }),
         "Event color must be #RRGGBB."},
        {"a colour without its hash", withChange(timedEvent(), [](Json &e) { e["color"] = "a1b2c3x"; }),
         "Event color must be #RRGGBB."},
        {"an event id of version 3", timedEvent(), "eventId must be a UUID v4.", "E0000000-0000-3000-8000-000000000001"},
        {"a calendar id in lower case", withChange(timedEvent(), [](Json &e) { e["calendarId"] = "c0000000-0000-4000-a000-00000000000f"; }),
         ""},
        {"a calendar id of the wrong variant",
         withChange(timedEvent(), [](Json &e) { e["calendarId"] = "C0000000-0000-4000-C000-000000000001"; }),
         "calendarId must be a UUID v4."},

        {"all day to 2024-02-30", allDayEvent("2024-02-28", "2024-02-30"), "Invalid event date."},
        {"all day from 2024-03-01 to 2024-03-01", allDayEvent("2024-03-01", "2024-03-01"),
         "Invalid all-day event range."},
        {"all day ending on 2201-01-01", allDayEvent("2200-12-31", "2201-01-01"), ""},
        {"all day ending on 2201-01-02", allDayEvent("2201-01-01", "2201-01-02"), "Invalid all-day event range."},
        {"all day from 1899-12-31", allDayEvent("1899-12-31", "1900-01-01"), "Invalid all-day event range."},
        {"all day in year 99999", allDayEvent("99999-01-01", "99999-01-02"), "Invalid event date."},
        {"all day in no known zone", withChange(allDayEvent(), [](Json &e) { e["timeZone"] = "Mars/Olympus_Mons"; }),
         "Unknown event time zone."},
        {"no all-day flag", withChange(timedEvent(), [](Json &e) { e.erase("allDay"); }), "Choose an all-day or timed event."},
        {"an all-day flag of 1", withChange(timedEvent(), [](Json &e) { e["allDay"] = 1; }),
         "Choose an all-day or timed event."},

        {"an instant without its Z", withChange(timedEvent(), [](Json &e) { e["start"]["instant"] = "2026-05-01T00:00:00.000"; }),
         "Timed events require UTC instants."},
        {"an instant with an offset",
         withChange(timedEvent(), [](Json &e) { e["start"]["instant"] = "2026-05-01T09:00:00+09:00"; }),
         "Timed events require UTC instants."},
        {"an instant an hour off its local time",
         withChange(timedEvent(), [](Json &e) { e["start"]["instant"] = "2026-05-01T01:00:00.000Z"; }),
         "UTC instant does not match the event local time."},
        {"an instant of year 99999",
         withChange(timedEvent(), [](Json &e) { e["start"]["instant"] = "+99999-05-01T00:00:00Z"; }),
         "UTC instant does not match the event local time."},
        {"a local time of 24:00", withChange(timedEvent(), [](Json &e) { e["start"]["localDateTime"] = "2026-05-01T24:00:00"; }),
         "Invalid event date."},
        {"an endpoint without a zone", withChange(timedEvent(), [](Json &e) { e["end"].erase("timeZone"); }),
         "Invalid timed event endpoint."},
        {"a start in no known zone", withChange(timedEvent(), [](Json &e) { e["start"]["timeZone"] = "Asia/Atlantis"; }),
         "Unknown event time zone."},
        {"an end before the start", withChange(timedEvent(), [](Json &e) { e["end"] = tokyo("2026-05-01T08:00:00"); }),
         "Invalid timed event range."},
        {"start and end in two zones",
         withChange(timedEvent(), [](Json &e) { e["end"]["timeZone"] = "Asia/Seoul"; }), "Invalid timed event range."},
        {"a start equal to the end", withChange(timedEvent(), [](Json &e) { e["end"] = e["start"]; }), ""},

        {"an interval of 1e300", withChange(dailyTokyo(), [](Json &e) { e["recurrence"]["interval"] = 1e300; }),
         "Invalid recurrence rule."},
        {"an interval of 1000", withChange(dailyTokyo(), [](Json &e) { e["recurrence"]["interval"] = 1000; }),
         "Invalid recurrence rule."},
        {"spec version 2", withChange(dailyTokyo(), [](Json &e) { e["recurrence"]["specVersion"] = 2; }),
         "Invalid recurrence rule."},
        {"an hourly rule", withChange(dailyTokyo(), [](Json &e) { e["recurrence"]["frequency"] = "HOURLY"; }),
         "Invalid recurrence rule."},
        {"a week start in lower case", withChange(dailyTokyo(), [](Json &e) { e["recurrence"]["weekStart"] = "mo"; }),
         "Invalid recurrence week start."},
        {"byMonths [3, 1, 3]",
         withChange(dailyTokyo(),
              [](Json &e) {
                  // YEARLY gives the months a rule they belong to. The list goes in unsorted and
                  // with 3 twice, and comes out as 1 and 3, so equal rules end up with equal
                  // lists. The start in May need not be one of the months.
                  e["recurrence"]["frequency"] = "YEARLY";
                  e["recurrence"]["byMonths"] = {3, 1, 3};
              }),
         "", nullptr, [](const Json &out) { EXPECT_EQ(out["recurrence"]["byMonths"], Json({1, 3})); }},
        {"byMonths [-1]", withChange(dailyTokyo(), [](Json &e) { e["recurrence"]["byMonths"] = {-1}; }),
         "Invalid recurrence byMonths."},
        {"byMonthDays [0]", withChange(dailyTokyo(), [](Json &e) { e["recurrence"]["byMonthDays"] = {0}; }),
         "Invalid recurrence byMonthDays."},
        {"no byYearDays", withChange(dailyTokyo(), [](Json &e) { e["recurrence"].erase("byYearDays"); }),
         "Invalid recurrence byYearDays."},
        {"a weekly rule with an ordinal",
         withChange(dailyTokyo(),
              [](Json &e) {
                  // An ordinal picks the nth such weekday of a month or year, and a week has just
                  // one Friday. The refusal comes from the weekday check and not from the one on
                  // selector combinations.
                  e["recurrence"]["frequency"] = "WEEKLY";
                  e["recurrence"]["byWeekdays"] = Json::array({{{"weekday", "FR"}, {"ordinal", 1}}});
              }),
         "Invalid recurrence weekday."},
        {"a monthly rule on the last Friday",
         withChange(dailyTokyo(),
              [](Json &e) {
                  // A negative ordinal counts from the end of the month, so -1 with FR is the last
                  // Friday. Together with the weekly case above, it shows that the frequency
                  // decides whether an ordinal may be there.
                  e["recurrence"]["frequency"] = "MONTHLY";
                  e["recurrence"]["byWeekdays"] = Json::array({{{"weekday", "FR"}, {"ordinal", -1}}});
              }),
         ""},
        {"bySetPositions alone", withChange(dailyTokyo(), [](Json &e) { e["recurrence"]["bySetPositions"] = {1}; }),
         "Invalid recurrence selector combination."},
        {"byYearDays on a monthly rule",
         withChange(dailyTokyo(),
              [](Json &e) {
                  // The value 100 is a possible day of a year, so the refusal is about the pair: a
                  // day counted from the start of the year has no place in a monthly rule.
                  e["recurrence"]["frequency"] = "MONTHLY";
                  e["recurrence"]["byYearDays"] = {100};
              }),
         "Invalid recurrence selector combination."},
        {"byMonthDays on a weekly rule",
         withChange(dailyTokyo(),
              [](Json &e) {
                  // Day 1 is a valid month day by itself. It is the weekly frequency that cannot
                  // take it, which is why the text speaks of the combination.
                  e["recurrence"]["frequency"] = "WEEKLY";
                  e["recurrence"]["byMonthDays"] = {1};
              }),
         "Invalid recurrence selector combination."},
        {"week numbers with a weekday ordinal",
         withChange(dailyTokyo(),
              [](Json &e) {
                  // Week numbers and weekday ordinals are each usable with YEARLY, but not
                  // together: the week number already picks the week, so "the first Monday" has
                  // nothing left to count.
                  e["recurrence"]["frequency"] = "YEARLY";
                  e["recurrence"]["byWeekNumbers"] = {1};
                  e["recurrence"]["byWeekdays"] = Json::array({{{"weekday", "MO"}, {"ordinal", 1}}});
              }),
         "Invalid recurrence selector combination."},
        {"a count of 0", withChange(dailyTokyo(), [](Json &e) { e["recurrence"]["end"] = {{"type", "COUNT"}, {"count", 0}}; }),
         "Invalid recurrence count."},
        {"an end kind of its own", withChange(dailyTokyo(), [](Json &e) { e["recurrence"]["end"] = {{"type", "FOREVER"}}; }),
         "Invalid recurrence end."},
        {"an end before the start",
         withChange(dailyTokyo(),
              [](Json &e) { e["recurrence"]["end"] = {{"type", "UNTIL"}, {"untilLocal", "2026-04-30T09:00:00"}}; }),
         "Recurrence end is before start."},
        {"a timed series ending on a date",
         withChange(dailyTokyo(), [](Json &e) { e["recurrence"]["end"] = {{"type", "UNTIL"}, {"untilLocal", "2026-06-01"}}; }),
         "Invalid event date."},

        {"reminders that are no list", withChange(timedEvent(), [](Json &e) { e["reminders"] = Json::object(); }),
         "Invalid event reminders."},
        {"21 reminders",
         withChange(timedEvent(),
              [](Json &e) {
                  // Ids run from 1 to 21 and offsets from 0 to 20 minutes, so none repeats and
                  // each offset is within range. That leaves the length of the list as the reason
                  // for the refusal.
                  for (int i = 0; i < 21; ++i)
                      e["reminders"].push_back(reminder(i + 1, i));
              }),
         "Invalid event reminders."},
        {"a reminder id that is no UUID",
         withChange(timedEvent(), [](Json &e) { e["reminders"] = Json::array({{{"reminderId", "r1"}, {"minutesBefore", 5}}}); }),
         "reminderId must be a UUID v4."},
        {"reminder ids differing only in case",
         withChange(timedEvent(),
              [](Json &e) {
                  // UUIDs are compared without regard to case, so these two are one id. The
                  // offsets differ, 5 and 10, to keep the rule on unique offsets out of the case.
                  e["reminders"] = Json::array({{{"reminderId", "ABCDEF00-0000-4000-8000-000000000001"}, {"minutesBefore", 5}},
                                                {{"reminderId", "abcdef00-0000-4000-8000-000000000001"}, {"minutesBefore", 10}}});
              }),
         "Duplicate reminderId."},
        {"two reminders of 10 minutes",
         withChange(timedEvent(), [](Json &e) { e["reminders"] = Json::array({reminder(1, 10), reminder(2, 10)}); }),
         "Reminder offsets must be unique and within 0 to 525600 minutes."},
        {"a reminder a year and a minute ahead",
         withChange(timedEvent(), [](Json &e) { e["reminders"] = Json::array({reminder(1, 525601)}); }),
         "Reminder offsets must be unique and within 0 to 525600 minutes."},

        {"an exception of an event that does not repeat",
         withChange(timedEvent(), [](Json &e) { e["exceptions"] = Json::array({exception(1, tokyoKey("20260505T090000"))}); }),
         "Invalid recurrence exception."},
        {"an exception keyed to another event",
         withChange(dailyTokyo(),
              [](Json &e) { e["exceptions"] = Json::array({exception(1, tokyoKey("20260505T090000", uuidOf(9)))}); }),
         "Invalid recurrence exception."},
        {"two exceptions of one occurrence",
         withChange(dailyTokyo(),
              [](Json &e) {
                  // The exception ids differ and only the occurrence key repeats. One occurrence
                  // can have one exception, otherwise it would be unclear which of the two
                  // applies.
                  e["exceptions"] = Json::array({exception(1, tokyoKey("20260505T090000")),
                                                 exception(2, tokyoKey("20260505T090000"))});
              }),
         "Invalid recurrence exception."},
        {"a cancel with overrides",
         withChange(dailyTokyo(),
              [](Json &e) {
                  // A cancelled occurrence is not shown, so there is nothing for an override to
                  // change; the key itself is one the daily rule reaches.
                  e["exceptions"] = Json::array({exception(1, tokyoKey("20260505T090000"), "CANCEL", {{"title", "x"}})});
              }),
         "Invalid recurrence exception."},
        {"an exception of type MOVE",
         withChange(dailyTokyo(),
              [](Json &e) { e["exceptions"] = Json::array({exception(1, tokyoKey("20260505T090000"), "MOVE")}); }),
         "Invalid recurrence exception."},
        {"an exception at an hour the rule never has",
         withChange(dailyTokyo(),
              [](Json &e) { e["exceptions"] = Json::array({exception(1, tokyoKey("20260505T100000"))}); }),
         "Exception occurrence is outside the recurrence rule."},
        {"an exception on a day a weekly rule skips",
         withChange(dailyTokyo(),
              [](Json &e) {
                  // With no weekday named, a weekly rule repeats on the weekday of its start. That
                  // is Friday, 1 May, so Saturday, 2 May, is skipped although the hour in the key
                  // is right.
                  e["recurrence"]["frequency"] = "WEEKLY";
                  e["exceptions"] = Json::array({exception(1, tokyoKey("20260502T090000"))});
              }),
         "Exception occurrence is outside the recurrence rule."},
        {"a timed exception overriding a date",
         withChange(dailyTokyo(),
              [](Json &e) {
                  // An override has to have the time shape of its series. A timed series overrides
                  // start and end, while startDate belongs to an all-day one.
                  e["exceptions"] = Json::array(
                      {exception(1, tokyoKey("20260505T090000"), "UPDATE", {{"startDate", "2026-05-05"}})});
              }),
         "Invalid exception time shape."},
        {"overrides that are a list",
         withChange(dailyTokyo(),
              [](Json &e) {
                  // Overrides must be an object even when there is nothing in them; an empty array
                  // is refused and not read as empty overrides.
                  e["exceptions"] = Json::array({exception(1, tokyoKey("20260505T090000"), "UPDATE", Json::array())});
              }),
         "Invalid exception time shape."},
        {"an override an hour off its local time",
         withChange(dailyTokyo(),
              [](Json &e) {
                  // tokyo() fills in an instant that agrees with 10:00, and the next line moves
                  // only the local time to 11:00. Override endpoints thus meet the same agreement
                  // check as the endpoints of the event.
                  Json start = tokyo("2026-05-05T10:00:00");
                  start["localDateTime"] = "2026-05-05T11:00:00";
                  e["exceptions"] =
                      Json::array({exception(1, tokyoKey("20260505T090000"), "UPDATE", {{"start", start}})});
              }),
         "UTC instant does not match the event local time."},
        {"51 exceptions",
         withChange(dailyTokyo(),
              [](Json &e) {
                  // The day is i % 28 + 1, so i = 27 gives 28 June and i = 28 is back at 1 June.
                  // Keys therefore repeat, yet the expected text is the one for the list and not
                  // for a duplicate, so the length has to be checked before the entries.
                  for (int i = 0; i < 51; ++i)
                      e["exceptions"].push_back(
                          exception(i + 1, tokyoKey(QStringLiteral("202606%1T090000").arg(i % 28 + 1, 2, 10, QLatin1Char('0')).toStdString())));
              }),
         "Invalid event exceptions."},

        {"an attachment as the service binds it", withChange(timedEvent(), [](Json &e) { e["attachments"] = {attachment(1)}; }),
         ""},
        {"an etag quoted, with blanks around",
         withChange(timedEvent(),
              [](Json &e) {
                  // Blanks outside the quotes go first, then the quotes, and the hex digits are
                  // put in upper case. Without this, the same etag in two spellings would look
                  // like a change.
                  e["attachments"] = {withChange(attachment(1), [](Json &a) { a["etag"] = " \"0123456789abcdef0123456789abcdef\" "; })};
              }),
         "", nullptr,
         [](const Json &out) { EXPECT_EQ(out["attachments"][0]["etag"], "0123456789ABCDEF0123456789ABCDEF"); }},
        {"an etag of another shape",
         withChange(timedEvent(), [](Json &e) { e["attachments"] = {withChange(attachment(1), [](Json &a) { a["etag"] = "W/\"abc\""; })}; }),
         "Invalid event attachment."},
        {"an attachment named with a slash",
         withChange(timedEvent(), [](Json &e) { e["attachments"] = {withChange(attachment(1), [](Json &a) { a["displayName"] = "a/b.jpg"; })}; }),
         "Invalid event attachment."},
        {"an attachment named with a C1 control",
         withChange(timedEvent(),
              [](Json &e) { e["attachments"] = {withChange(attachment(1), [](Json &a) { a["displayName"] = "a\xC2\x85.jpg"; })}; }),
         "Invalid event attachment."},
        {"an attachment of 0 bytes",
         withChange(timedEvent(), [](Json &e) { e["attachments"] = {withChange(attachment(1), [](Json &a) { a["byteSize"] = 0; })}; }),
         "Invalid event attachment."},
        {"an attachment in an upper-case bucket",
         withChange(timedEvent(), [](Json &e) { e["attachments"] = {withChange(attachment(1), [](Json &a) { a["bucket"] = "Mirvo"; })}; }),
         "Invalid event attachment."},
        {"an attachment under a key without its date",
         withChange(timedEvent(),
              [](Json &e) {
                  e["attachments"] = {withChange(attachment(1), [](Json &a) {
                      // Key and address are changed together so that they still agree. The missing
                      // date part of the key is then the only thing left to refuse.
                      a["objectKey"] = "events/1001/0123456789abcdef0123456789abcdef.jpg";
                      a["canonicalUrl"] = "https://images.example.com/events/1001/0123456789abcdef0123456789abcdef.jpg";
                  })};
              }),
         "Invalid event attachment."},
        {"an attachment address with a port",
         withChange(timedEvent(),
              [](Json &e) {
                  e["attachments"] = {withChange(attachment(1), [](Json &a) {
                      // The path is still taken from the attachment's own key, so the port is what
                      // breaks the rule. The engine accepts an address without one.
                      a["canonicalUrl"] = "https://images.example.com:8443/" + a["objectKey"].get<std::string>();
                  })};
              }),
         "Invalid event attachment."},
        {"an attachment address over http",
         withChange(timedEvent(),
              [](Json &e) {
                  e["attachments"] = {withChange(attachment(1), [](Json &a) {
                      // As with the port, the path matches the key, which leaves the scheme as the
                      // reason: an attachment address has to be https.
                      a["canonicalUrl"] = "http://images.example.com/" + a["objectKey"].get<std::string>();
                  })};
              }),
         "Invalid event attachment."},
        {"an attachment address of another object",
         withChange(timedEvent(),
              [](Json &e) {
                  // The scheme is right here, but the path is not the objectKey of this
                  // attachment. The address must point to the object the other fields describe.
                  e["attachments"] = {withChange(attachment(1), [](Json &a) { a["canonicalUrl"] = "https://images.example.com/x.jpg"; })};
              }),
         "Invalid event attachment."},
        {"an attachment kept elsewhere",
         withChange(timedEvent(),
              [](Json &e) { e["attachments"] = {withChange(attachment(1), [](Json &a) { a["storageProvider"] = "S3"; })}; }),
         "Invalid event attachment."},
        {"an attachment inherited from no UUID",
         withChange(timedEvent(),
              [](Json &e) {
                  // The null that may stand in this field is fine, but a value has to be a UUID
                  // v4. The refusal names the field and is not the general attachment text.
                  e["attachments"] = {withChange(attachment(1), [](Json &a) { a["inheritedFromAttachmentId"] = "old"; })};
              }),
         "inheritedFromAttachmentId must be a UUID v4."},
        {"an attachment inherited from itself",
         withChange(timedEvent(),
              [](Json &e) {
                  // The copied id is a valid UUID, so it gets past the format check and reaches
                  // the rule that a binding cannot name itself as its source.
                  e["attachments"] = {withChange(attachment(1), [](Json &a) { a["inheritedFromAttachmentId"] = a["attachmentId"]; })};
              }),
         "Inherited attachment must use a new binding identifier."},
        {"two attachments of one id",
         withChange(timedEvent(), [](Json &e) { e["attachments"] = {attachment(1), attachment(1)}; }),
         "Duplicate attachmentId."},
    };
    for (const Case &c : cases) {
        const QString id = c.eventId ? QString::fromLatin1(c.eventId) : kSchemaEventId;
        // Qt treats a null QString and an empty one as equal, so the {} from refusalOf matches the
        // "" of a passing case.
        EXPECT_EQ(refusalOf(c.event, id), QString::fromUtf8(c.refusal)) << c.name;
        if (c.check) {
            SCOPED_TRACE(c.name);
            // The event is normalized a second time because refusalOf drops the copy it got. If a
            // case with a check is refused, this call throws outside any catch here and ends the
            // test, so the later cases do not run.
            c.check(AccountEngineSeam::normalizeEvent(c.event, id));
        }
    }
}

TEST(EventSchema, TheNormalisedCopy)
{
    // One event with many things to tidy at once: lists out of order, repeats, odd letter case,
    // blanks and a field of the other time shape. It still has to satisfy each rule, or
    // normalizing would throw before there is a copy to look at.
    Json series = dailyTokyo();
    series["color"] = "#a1b2c3";
    series["startDate"] = "2026-05-01"; // of no use to a timed event
    series["recurrence"]["frequency"] = "MONTHLY";
    series["recurrence"]["byMonths"] = {3, 1, 3};
    // Month day and weekday narrow each other, so a day of this rule is the 1st of January or
    // March that also falls on a listed weekday. The exception keys below have to be such days.
    series["recurrence"]["byMonthDays"] = {1};
    // The Monday entry is there twice with the same ordinal. One Friday entry has a null ordinal
    // and the Sunday one has none, two ways to say the same that the copy keeps apart.
    series["recurrence"]["byWeekdays"] = Json::array({{{"weekday", "SU"}},
                                                      {{"weekday", "MO"}, {"ordinal", 1}},
                                                      {{"weekday", "FR"}, {"ordinal", nullptr}},
                                                      {{"weekday", "MO"}, {"ordinal", 1}}});
    // Given in reverse, so that the check on the first reminder shows a sort and not just a copy.
    series["reminders"] = {reminder(3, 30), reminder(1, 10)};
    // 1 January 2027 (a Friday) and 1 March 2027 (the first Monday) are days of the rule.
    series["start"] = tokyo("2027-01-01T09:00:00");
    // The end has to move along with the start. Left in May 2026 it would lie before the new
    // start, and the event would be refused as an invalid range.
    series["end"] = tokyo("2027-01-01T10:00:00");
    // The later occurrence stands first, so the copy has to swap the two for the January key to be
    // at index 0.
    series["exceptions"] = {exception(2, tokyoKey("20270301T090000")), exception(1, tokyoKey("20270101T090000"))};
    Json stored = attachment(1);
    // The "-2" after the hex digits is part of the etag and must survive, while the blanks and
    // quotes around it are removed.
    stored["etag"] = "  \"0123456789abcdef0123456789abcdef-2\"  ";
    stored["mimeType"] = " Image/JPEG ";
    series["attachments"] = {stored};
    // A deep copy taken before the call, for comparing the argument with itself afterwards.
    const Json before = series;

    const Json out = AccountEngineSeam::normalizeEvent(series, kSchemaEventId);
    EXPECT_EQ(series, before) << "the argument is left as it was";
    EXPECT_EQ(out["color"], "#A1B2C3");
    // A timed event keeps its zone in the endpoints, so the copy has neither the stray startDate
    // nor a timeZone at the top level. Leftovers from the other time shape would make equal events
    // compare as different.
    EXPECT_FALSE(out.contains("startDate"));
    EXPECT_FALSE(out.contains("timeZone"));
    EXPECT_EQ(out["recurrence"]["byMonths"], Json({1, 3}));
    // Four entries become three. The order goes by the weekday letters, FR before MO before SU,
    // and not by the order of the week.
    EXPECT_EQ(out["recurrence"]["byWeekdays"], Json::array({{{"weekday", "FR"}, {"ordinal", nullptr}},
                                                            {{"weekday", "MO"}, {"ordinal", 1}},
                                                            {{"weekday", "SU"}}}));
    EXPECT_EQ(out["reminders"][0]["reminderId"], uuidOf(1));
    EXPECT_EQ(out["exceptions"][0]["occurrenceKey"], tokyoKey("20270101T090000"));
    EXPECT_EQ(out["attachments"][0]["etag"], "0123456789ABCDEF0123456789ABCDEF-2");
    EXPECT_EQ(out["attachments"][0]["mimeType"], "image/jpeg");

    // The reverse of the case above: an all-day event with a stray start loses it, but keeps
    // timeZone at the top level, as it has no endpoints to hold the zone.
    const Json day = AccountEngineSeam::normalizeEvent(
        withChange(allDayEvent(), [](Json &e) { e["start"] = tokyo("2026-05-01T09:00:00"); }), kSchemaEventId);
    EXPECT_FALSE(day.contains("start"));
    EXPECT_EQ(day["timeZone"], "Asia/Tokyo");
}

TEST(EventSchema, DatesPrintBackAsWritten)
{
    struct Case {
        // Json and not a string, so that a number such as 20240101 can be passed; it is refused
        // even though its digits spell a date.
        Json text;
        // The flag demands a shape and does not merely permit it: a date with a time is refused
        // without the flag, and a bare date is refused with it.
        bool withTime;
        // This looks at shape and calendar alone. Year 0000 passes, while the range of years an
        // event may lie in is checked elsewhere, in normalizeEvent. 29 February depends on the
        // year, and 24:00 and second 60 are refused.
        bool valid;
    } cases[] = {
        {"2024-02-29", false, true},          {"2023-02-29", false, false},
        {"2024-02-30", false, false},         {"2024-1-01", false, false},
        {"\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x94-01-01", false, false}, // full-width digits
        {"2024-01-01T00:00:00", false, false}, {"2024-01-01T23:59:59", true, true},
        {"2024-01-01T24:00:00", true, false},  {"2024-01-01T23:59:60", true, false},
        {"2024-01-01", true, false},          {20240101, false, false},
        {"0000-01-01", false, true},
    };
    for (const Case &c : cases) {
        // Has to start as true in each round, since only the catch block changes it.
        bool valid = true;
        try {
            AccountEngineSeam::validateDate(c.text, c.withTime);
        } catch (const CalendarSyncFailure &failure) {
            // Wrong shape, wrong type and a day the calendar lacks share one text, so a caller
            // cannot tell them apart by the message.
            EXPECT_EQ(failure.message(), QStringLiteral("Invalid event date."));
            valid = false;
        }
        EXPECT_EQ(valid, c.valid) << c.text.dump() << (c.withTime ? " with time" : "");
    }
    // The text has no zone, and seconds() reads it as if it were UTC. It must not depend on the
    // time zone of the machine that runs the test, hence the UTC date on the other side.
    EXPECT_EQ(AccountEngineSeam::validateDate("2024-03-01T12:30:05", true).seconds(),
              QDateTime(QDate(2024, 3, 1), QTime(12, 30, 5), Qt::UTC).toSecsSinceEpoch());
}

// What the push sends and what rebases compare: the input keys only, in their order.
TEST(EventSchema, EventAndCalendarInput)
{
    Json server = dailyTokyo();
    // Fields that belong to the service, which the input must not send back. If one slipped
    // through, a change of version or accessSeq alone would look like an edit of the event.
    const Json serviceFields = {{"eventId", kEventId},
                                         {"owner", {{"userId", "1001"}}},
                                         {"effectiveRole", "OWNER"},
                                         {"grants", Json::array()},
                                         {"version", 7},
                                         {"accessSeq", 3},
                                         {"status", "ACTIVE"},
                                         {"todo", {{"revision", 2}}},
                                {"createdAt", "2026-01-01T00:00:00.000Z"}};
    // Added one by one to the event that already holds the input fields, so that both kinds sit
    // side by side as in a server answer.
    for (auto it = serviceFields.begin(); it != serviceFields.end(); ++it)
        server[it.key()] = it.value();
    // Id 2 has the smaller offset and stands first. That makes it possible to tell a sort by id
    // from a sort by minutes, or from no sort.
    server["reminders"] = {reminder(2, 10), reminder(1, 30)};
    // Unknown keys are planted at three depths: grantsVisible in the overrides, extra inside the
    // start endpoint, and note, set below, on the exception itself.
    Json moved = exception(1, tokyoKey("20260505T090000"), "UPDATE",
                           {{"title", "Late"}, {"grantsVisible", true}, {"start", withChange(tokyo("2026-05-05T10:00:00"), [](Json &p) { p["extra"] = 1; })}});
    moved["note"] = "kept by the service only";
    server["exceptions"] = {moved};
    // The text in the middle has no attachmentId to sort by. Ids 2 and 1 are out of order on
    // purpose, so a sort would show.
    server["attachments"] = {attachment(2), "not a map", attachment(1)};

    const Json input = AccountEngineSeam::eventInput(server);
    // A vector comparison, so the order of the keys counts as well as their names. The all-day
    // fields are not in the list because this event is timed.
    EXPECT_EQ(keysOf(input), (std::vector<std::string>{"calendarId", "title", "notes", "location", "color", "allDay", "start",
                                              "end", "recurrence", "exceptions", "reminders", "attachments"}));
    // Id 1 is first although its 30 minutes are more than the 10 of id 2, so reminders are sorted
    // by id.
    EXPECT_EQ(input["reminders"][0]["reminderId"], uuidOf(1));
    // The filter reaches into nested objects: note, grantsVisible and extra are gone, and what is
    // left of the start equals a plain tokyo() endpoint.
    EXPECT_EQ(input["exceptions"][0], Json({{"exceptionId", uuidOf(1)},
                                            {"occurrenceKey", tokyoKey("20260505T090000")},
                                            {"type", "UPDATE"},
                                            {"overrides", {{"title", "Late"}, {"start", tokyo("2026-05-05T10:00:00")}}}}));
    // A list with an element that is no map keeps its order.
    EXPECT_EQ(input["attachments"][0]["attachmentId"], uuidOf(2));
    EXPECT_EQ(server["reminders"][0]["reminderId"], uuidOf(2)) << "the argument is left as it was";

    // The id and the version are dropped, and the two missing input fields appear as null, so a
    // calendar without a colour and one with a null colour give the same input.
    EXPECT_EQ(AccountEngineSeam::calendarInput({{"calendarId", kCalendarId}, {"name", "Work"}, {"version", 3}}),
              Json({{"name", "Work"}, {"color", nullptr}, {"sortOrder", nullptr}}));
}

} // namespace
