/*
 * Checks the conversion between a CalendarEvent and the input map that carries its content, in
 * both directions. Most tests build an event from JSON with event(), turn it into a map with
 * toInput, compare values or key order, and then add an id with withId so that fromInput can read
 * the map back. Malformed maps are expected to raise TypeError, while bad times and unknown zones
 * raise FormatError. The remaining tests cover the smaller steps: single endpoints, fresh ids, the
 * filtering of exceptions and the comparison of recurrence rules.
 */
#include "shared/models/calendar_event_codec.h"

#include "shared/utils/json.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Builds a valid timed event and lays the entries of extra over it, replacing a key already there
// and adding a new one. The result goes through CalendarEvent::fromJson, so overrides have to fit
// together: an all-day event needs new start and end dates along with the flag.
CalendarEvent event(Json extra = Json::object())
{
    // The start carries 750 ms on purpose: dropping the fraction gives second 15, while rounding
    // would give 16.
    Json in = {{"id", "E1"},
               {"calendarId", "mirvo:LOCAL"},
               {"title", "Tea"},
               {"start", "2025-03-01T00:30:15.750Z"},
               {"end", "2025-03-01T01:30:00.000Z"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        in[it.key()] = it.value();
    return CalendarEvent::fromJson(in);
}

// toInput writes no eventId, yet fromInput refuses a map without one, so each round trip passes
// through here. The map is taken by value and the caller's copy stays as it was.
Json withId(Json input)
{
    input["eventId"] = "E1";
    return input;
}

// Accepts a JSON string holding an upper-case version 4 UUID: the third group starts with 4 and
// the fourth with 8, 9, A or B. Lower-case digits fail, as does a value that is not a string.
bool isUpperUuid(const Json &v)
{
    static const QRegularExpression shape(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    return v.is_string() && shape.match(QString::fromStdString(v.get<std::string>())).hasMatch();
}

// Lists the keys in iteration order, so comparing with a vector checks the order in which they
// were written as well as which ones are present.
std::vector<std::string> keys(const Json &object)
{
    std::vector<std::string> out;
    for (auto it = object.begin(); it != object.end(); ++it)
        out.push_back(it.key());
    return out;
}

} // namespace

TEST(CalendarEventCodec, AllDayEventWritesDatesAndZone)
{
    // The end date is exclusive, so 1 March to 2 March is an event of one day.
    const CalendarEvent e = event({{"allDay", true}, {"start", "2025-03-01"}, {"end", "2025-03-02"},
                                   {"timeZone", "Asia/Tokyo"}});
    // UTC is only the fallback here. The event names Asia/Tokyo itself, and that zone must win.
    const Json in = CalendarEventCodec::toInput(e, QStringLiteral("UTC"));
    EXPECT_EQ(keys(in), (std::vector<std::string>{"calendarId", "title", "notes", "location", "color", "allDay",
                                                  "startDate", "endDateExclusive", "timeZone", "recurrence",
                                                  "exceptions", "reminders", "attachments"}));
    // Without a calendarId argument the "mirvo:" prefix is removed on the way out; the round-trip
    // test below sees it restored.
    EXPECT_EQ(in["calendarId"], "LOCAL");
    EXPECT_EQ(in["startDate"], "2025-03-01");
    EXPECT_EQ(in["endDateExclusive"], "2025-03-02");
    EXPECT_EQ(in["timeZone"], "Asia/Tokyo");
    EXPECT_TRUE(in["recurrence"].is_null());
    EXPECT_TRUE(in["notes"].is_null());
}

TEST(CalendarEventCodec, TimedEventWritesWholeSecondEndpoints)
{
    // A timed map has no timeZone, startDate or endDateExclusive at the top level. Each endpoint
    // carries its own zone instead.
    const Json in = CalendarEventCodec::toInput(event({{"timeZone", "Asia/Tokyo"}}), QStringLiteral("UTC"));
    EXPECT_EQ(keys(in), (std::vector<std::string>{"calendarId", "title", "notes", "location", "color", "allDay",
                                                  "start", "end", "recurrence", "exceptions", "reminders",
                                                  "attachments"}));
    // 00:30:15.750Z loses its fraction, and Tokyo is nine hours ahead of UTC, which makes the
    // local time 09:30:15. The local text has neither offset nor fraction.
    EXPECT_EQ(in["start"], Json({{"instant", "2025-03-01T00:30:15.000Z"},
                                 {"localDateTime", "2025-03-01T09:30:15"},
                                 {"timeZone", "Asia/Tokyo"}}));
    EXPECT_EQ(keys(in["start"]), (std::vector<std::string>{"instant", "localDateTime", "timeZone"}));

    // Without its own zone the event takes the default one.
    const Json paris = CalendarEventCodec::toInput(event(), QStringLiteral("Europe/Paris"));
    // Paris is one hour ahead of UTC on 1 March, so an end of 01:30Z reads 02:30 there.
    EXPECT_EQ(paris["end"]["localDateTime"], "2025-03-01T02:30:00");
    EXPECT_EQ(paris["end"]["timeZone"], "Europe/Paris");
}

TEST(CalendarEventCodec, EndpointAcrossZonesAndErrors)
{
    struct Case {
        const char *text;
        const char *zone;
        const char *instant;
        const char *local;
    };
    // In New York, 07:00Z on 9 March 2025 is the moment clocks jump from 02:00 to 03:00, so the
    // local time must be 03:00. The second row has its +09:00 offset converted to UTC. The third
    // lies half a second before the epoch and must go down to 23:59:59; cutting toward zero would
    // give 1970-01-01T00:00:00. The last one needs its year padded to four digits.
    const Case cases[] = {
        {"2025-03-09T07:00:00.999Z", "America/New_York", "2025-03-09T07:00:00.000Z", "2025-03-09T03:00:00"},
        {"2025-03-01T09:30:00+09:00", "UTC", "2025-03-01T00:30:00.000Z", "2025-03-01T00:30:00"},
        {"1969-12-31T23:59:59.500Z", "UTC", "1969-12-31T23:59:59.000Z", "1969-12-31T23:59:59"},
        {"0099-06-01T12:00:00Z", "UTC", "0099-06-01T12:00:00.000Z", "0099-06-01T12:00:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const Json p = CalendarEventCodec::endpoint(QString::fromLatin1(c.text), QString::fromLatin1(c.zone));
        EXPECT_EQ(p["instant"], c.instant);
        EXPECT_EQ(p["localDateTime"], c.local);
    }
    // 2023 is not a leap year, so 29 February must be refused rather than rolled over to 1 March.
    EXPECT_THROW(CalendarEventCodec::endpoint(u"2023-02-29T00:00:00Z", QStringLiteral("UTC")), FormatError);
    EXPECT_THROW(CalendarEventCodec::endpoint(u"2025-03-01T00:00:00Z", QStringLiteral("Mars/Olympus")), FormatError);
    // The fallback zone is used because the event has none, and a name that is no zone fails here
    // just as it does in endpoint.
    EXPECT_THROW(CalendarEventCodec::toInput(event(), QStringLiteral("../../etc/passwd")), FormatError);
}

TEST(CalendarEventCodec, ColoursLoseAlphaOnTheWayOutAndComeBackOpaque)
{
    EXPECT_EQ(CalendarEventCodec::toInput(event({{"color", 0xFF526B4ELL}}), "UTC")["color"], "#526B4E");
    // The alpha byte 80 is dropped and the zero red byte keeps both its digits, giving #000A0B and
    // not a shorter text.
    EXPECT_EQ(CalendarEventCodec::toInput(event({{"color", 0x80000A0BLL}}), "UTC")["color"], "#000A0B");
    struct Case {
        Json text;
        std::optional<qint64> color;
    };
    // Reading forces the alpha to FF: #80526B4E keeps its low 24 bits and becomes 0xFF526B4E. Case
    // does not matter and the leading # may be left out. A value that cannot be read as a colour
    // gives no colour instead of an error, including a number, a signed value and hex digits too
    // large for 32 bits.
    const Case cases[] = {
        {"#526b4e", 0xFF526B4E}, {"#000A0B", 0xFF000A0B}, {"526B4E", 0xFF526B4E}, {"#80526B4E", 0xFF526B4E},
        {"#GG0000", std::nullopt}, {"#", std::nullopt},   {"#-1", std::nullopt},  {"#1FFFFFFFFF", std::nullopt},
        {12, std::nullopt},        {nullptr, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.dump());
        // Each case starts from a map known to be readable, so the colour is the only thing that
        // can change the outcome.
        Json in = withId(CalendarEventCodec::toInput(event(), "UTC"));
        in["color"] = c.text;
        EXPECT_EQ(CalendarEventCodec::fromInput(in).color(), c.color);
    }
}

TEST(CalendarEventCodec, RemindersKeepTheirIdsOrGetFreshOnes)
{
    // Ids pair with reminders by position. There are two reminders but one id, so 10 gets R1 and
    // 30 needs a new one.
    const Json in = CalendarEventCodec::toInput(event({{"reminders", {10, 30}}, {"reminderIds", {"R1"}}}), "UTC");
    ASSERT_EQ(in["reminders"].size(), 2u);
    EXPECT_EQ(in["reminders"][0], Json({{"reminderId", "R1"}, {"minutesBefore", 10}}));
    EXPECT_EQ(in["reminders"][1]["minutesBefore"], 30);
    // A fresh id differs from run to run, so its shape is checked instead of its value.
    EXPECT_TRUE(isUpperUuid(in["reminders"][1]["reminderId"]));
    EXPECT_TRUE(isUpperUuid(Json(CalendarEventCodec::newId().toStdString())));

    // On the way back each reminder object splits into two parallel lists, minutes and ids, which
    // must keep the same order.
    const CalendarEvent back = CalendarEventCodec::fromInput(withId(in));
    EXPECT_EQ(back.reminders(), QList<qint64>({10, 30}));
    EXPECT_EQ(back.reminderIds().size(), 2);
    EXPECT_EQ(back.reminderIds()[0], "R1");
}

TEST(CalendarEventCodec, RoundTripCarriesContentButNotLocalMarks)
{
    const Json rule = {{"frequency", "WEEKLY"}, {"interval", 2}};
    // The event mixes content that must survive with marks that must not: completed dates,
    // revision, occurrence key, deletion time and completion. The location is a single space, to
    // show that blank text is neither trimmed nor taken as empty.
    const CalendarEvent e = event({{"notes", "n"}, {"location", " "}, {"color", 0x80112233LL}, {"recurrence", rule},
                                   {"exceptions", {{{"occurrenceKey", "k"}, {"type", "CANCEL"}}}},
                                   {"attachments", {{{"key", "a.png"}, {"w", 1.0}}}},
                                   {"completedDates", {"2025-03-01"}}, {"localRevision", 5},
                                   {"occurrenceKey", "occ"}, {"deletedAt", "2025-03-02T00:00:00Z"},
                                   {"completed", true}});
    const CalendarEvent back =
        CalendarEventCodec::fromInput(withId(CalendarEventCodec::toInput(e, QStringLiteral("Asia/Tokyo"))));
    EXPECT_EQ(back.id(), "E1");
    EXPECT_EQ(back.calendarId(), "mirvo:LOCAL");
    EXPECT_EQ(back.title(), "Tea");
    EXPECT_EQ(back.notes(), "n");
    EXPECT_EQ(back.location(), " ");
    // The 750 ms of the original start are gone for good after a round trip.
    EXPECT_EQ(back.start(), "2025-03-01T00:30:15.000Z");
    EXPECT_EQ(back.end(), "2025-03-01T01:30:00.000Z");
    // The event had no zone of its own, so the fallback given to toInput comes back as the event's
    // zone.
    EXPECT_EQ(back.timeZone(), "Asia/Tokyo");
    EXPECT_EQ(back.color(), 0xFF112233);
    EXPECT_EQ(*back.recurrence(), rule);
    EXPECT_EQ(back.exceptions(), e.exceptions());
    // The text is compared because 1.0 must stay a floating-point number; as an integer it would
    // be written as 1.
    EXPECT_EQ(back.attachments().dump(), R"([{"key":"a.png","w":1.0}])");
    EXPECT_FALSE(back.completed());
    EXPECT_TRUE(back.completedDates().isEmpty());
    EXPECT_FALSE(back.localRevision());
    EXPECT_FALSE(back.occurrenceKey());
    EXPECT_FALSE(back.deletedAt());

    // The caller hands the local marks to fromInput as separate arguments. The result holds
    // 2025-03-08 and revision 3, not the 2025-03-01 and 5 of the event that was written.
    const CalendarEvent marked = CalendarEventCodec::fromInput(withId(CalendarEventCodec::toInput(e, "UTC")),
                                                               {QStringLiteral("2025-03-08")}, 3);
    EXPECT_EQ(marked.completedDates(), QSet<QString>({"2025-03-08"}));
    EXPECT_EQ(marked.localRevision(), 3);

    // Empty notes travel as null and come back empty; a calendarId argument is used verbatim.
    const Json plain = CalendarEventCodec::toInput(event(), "UTC", QStringLiteral("mirvo:X"));
    EXPECT_TRUE(plain["notes"].is_null());
    EXPECT_EQ(plain["calendarId"], "mirvo:X");
    EXPECT_EQ(CalendarEventCodec::fromInput(withId(plain)).notes(), "");
}

TEST(CalendarEventCodec, FromInputRefusesMalformedMaps)
{
    // Both maps are readable as they stand, so each failure below comes from the single change
    // made to them.
    const Json timed = withId(CalendarEventCodec::toInput(event(), "UTC"));
    const Json allDay = withId(CalendarEventCodec::toInput(
        event({{"allDay", true}, {"start", "2025-03-01"}, {"end", "2025-03-02"}}), "UTC"));
    struct Case {
        const char *name;
        Json input;
    };
    // Takes the map by value, so erasing a key leaves the shared base intact for the other cases.
    auto without = [](Json j, const char *key) {
        j.erase(key);
        return j;
    };
    // A JSON pointer reaches nested values, such as /start/timeZone, which a plain key could not.
    auto set = [](Json j, const Json::json_pointer &at, Json v) {
        j[at] = std::move(v);
        return j;
    };
    // Braces around a single item build a one-element array, so Json{5} is a list holding 5. The
    // reminder and exception cases therefore fail on their element, not on the list itself.
    const Case cases[] = {
        {"no eventId", without(timed, "eventId")},
        {"numeric eventId", set(timed, Json::json_pointer("/eventId"), 5)},
        {"start not an object", set(timed, Json::json_pointer("/start"), "2025-03-01T00:00:00Z")},
        {"end missing", without(timed, "end")},
        {"start without zone", set(timed, Json::json_pointer("/start/timeZone"), nullptr)},
        {"instant not text", set(timed, Json::json_pointer("/end/instant"), 1)},
        {"all-day without zone", without(allDay, "timeZone")},
        {"all-day without start date", without(allDay, "startDate")},
        {"reminder without id", set(timed, Json::json_pointer("/reminders"), Json{{{"minutesBefore", 5}}})},
        {"reminder with fractional minutes",
         set(timed, Json::json_pointer("/reminders"), Json{{{"minutesBefore", 5.5}, {"reminderId", "R"}}})},
        {"reminder not an object", set(timed, Json::json_pointer("/reminders"), Json{5})},
        {"exception not an object", set(timed, Json::json_pointer("/exceptions"), Json{"CANCEL"})},
        {"no calendar", without(timed, "calendarId")},
        {"title not text", set(timed, Json::json_pointer("/title"), 3)},
        {"not a map", Json::array()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A missing key and a value of the wrong type both count as a TypeError, unlike unreadable
        // date text, which is a FormatError.
        EXPECT_THROW(CalendarEventCodec::fromInput(c.input), TypeError);
    }
    // An all-day map reads without endpoint objects, and a timed one ignores the end's zone.
    EXPECT_NO_THROW(CalendarEventCodec::fromInput(allDay));
    EXPECT_EQ(CalendarEventCodec::fromInput(set(timed, Json::json_pointer("/end/timeZone"), 7)).timeZone(), "UTC");
}

TEST(CalendarEventCodec, ExceptionInputKeepsOnlyKnownKeys)
{
    // The keys are out of order and each level holds one unknown key: extra, junk and x.
    const Json exception = {{"type", "UPDATE"},
                            {"extra", 1},
                            {"occurrenceKey", "2025-03-01T00:00:00.000Z"},
                            {"exceptionId", nullptr},
                            {"overrides",
                             {{"end", "x"},
                              {"title", "New"},
                              {"junk", true},
                              {"start", {{"timeZone", "UTC"}, {"instant", "i"}, {"localDateTime", "l"}, {"x", 1}}}}}};
    // Known keys come out in a fixed order whatever the input order. A null exceptionId is kept
    // because its key was present, the start endpoint is filtered as an object, and an end that is
    // plain text passes through unchanged.
    const Json out = CalendarEventCodec::exceptionInput(exception);
    EXPECT_EQ(out.dump(), R"({"exceptionId":null,"occurrenceKey":"2025-03-01T00:00:00.000Z","type":"UPDATE",)"
                          R"("overrides":{"title":"New","start":{"instant":"i","localDateTime":"l","timeZone":"UTC"},)"
                          R"("end":"x"}})");
    // Absent keys are not filled in, and overrides that are not an object are passed on as they
    // are.
    EXPECT_EQ(CalendarEventCodec::exceptionInput(Json{{"type", "CANCEL"}, {"overrides", "none"}}).dump(),
              R"({"type":"CANCEL","overrides":"none"})");
    EXPECT_EQ(CalendarEventCodec::exceptionInput(Json::array()), Json::object());
}

TEST(CalendarEventCodec, SameRecurrenceComparesCanonicalRules)
{
    // The weekdays are listed out of order so that a match depends on sorting them first.
    const Json base = {{"frequency", "WEEKLY"}, {"byWeekdays", {{{"weekday", "TU"}}, {{"weekday", "MO"}}}}};
    struct Case {
        const char *name;
        const char *other;
        bool same;
    };
    // The first case spells out defaults, swaps the weekdays, repeats TU and adds an unknown
    // label, yet still equals the base. Each later false case changes one thing that alters the
    // rule; an ordinal of null equals none, but an ordinal of 1 does not.
    const Case cases[] = {
        {"explicit defaults",
         R"({"frequency": "WEEKLY", "interval": 1, "specVersion": 1, "weekStart": "MO", "byWeekdays":
            [{"weekday": "MO"}, {"weekday": "TU"}, {"weekday": "TU"}], "end": {"type": "NEVER"}, "byMonths": null,
            "label": "x"})",
         true},
        {"null ordinal", R"({"frequency": "WEEKLY", "byWeekdays": [{"weekday": "MO", "ordinal": null}, {"weekday": "TU"}]})",
         true},
        {"ordinal", R"({"frequency": "WEEKLY", "byWeekdays": [{"weekday": "MO", "ordinal": 1}, {"weekday": "TU"}]})",
         false},
        {"interval", R"({"frequency": "WEEKLY", "interval": 2, "byWeekdays": [{"weekday": "MO"}, {"weekday": "TU"}]})",
         false},
        {"frequency", R"({"frequency": "DAILY", "byWeekdays": [{"weekday": "MO"}, {"weekday": "TU"}]})", false},
        {"week start", R"({"frequency": "WEEKLY", "weekStart": "SU", "byWeekdays": [{"weekday": "MO"}, {"weekday": "TU"}]})",
         false},
        {"count end",
         R"({"frequency": "WEEKLY", "byWeekdays": [{"weekday": "MO"}, {"weekday": "TU"}], "end": {"type": "COUNT", "count": 3}})",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Json other = json::parse(QByteArray(c.other));
        EXPECT_EQ(CalendarEventCodec::sameRecurrence(&base, &other), c.same);
        // The comparison has to give the same answer with its arguments swapped.
        EXPECT_EQ(CalendarEventCodec::sameRecurrence(&other, &base), c.same);
    }
    // An end by count ignores untilLocal, so "a" and "b" make no difference. The UNTIL pair below
    // carries the same two texts and must differ.
    const Json countA = {{"frequency", "DAILY"}, {"end", {{"type", "COUNT"}, {"count", 3}, {"untilLocal", "a"}}}};
    const Json countB = {{"frequency", "DAILY"}, {"end", {{"type", "COUNT"}, {"count", 3}, {"untilLocal", "b"}}}};
    const Json untilA = {{"frequency", "DAILY"}, {"end", {{"type", "UNTIL"}, {"count", 1}, {"untilLocal", "a"}}}};
    const Json untilB = {{"frequency", "DAILY"}, {"end", {{"type", "UNTIL"}, {"count", 2}, {"untilLocal", "b"}}}};
    EXPECT_TRUE(CalendarEventCodec::sameRecurrence(&countA, &countB));
    EXPECT_FALSE(CalendarEventCodec::sameRecurrence(&untilA, &untilB));
    // Month days compare as a sorted set: 15, 1, 15 becomes 1, 15.
    const Json days1 = {{"frequency", "MONTHLY"}, {"byMonthDays", {15, 1, 15}}};
    const Json days2 = {{"frequency", "MONTHLY"}, {"byMonthDays", {1, 15}}};
    const Json days3 = {{"frequency", "MONTHLY"}, {"byMonthDays", {1, 16}}};
    EXPECT_TRUE(CalendarEventCodec::sameRecurrence(&days1, &days2));
    EXPECT_FALSE(CalendarEventCodec::sameRecurrence(&days1, &days3));

    // A null pointer and a JSON null both mean that there is no rule, so they match each other but
    // not a real rule.
    const Json null;
    EXPECT_TRUE(CalendarEventCodec::sameRecurrence(nullptr, nullptr));
    EXPECT_TRUE(CalendarEventCodec::sameRecurrence(nullptr, &null));
    EXPECT_FALSE(CalendarEventCodec::sameRecurrence(&base, nullptr));
    EXPECT_FALSE(CalendarEventCodec::sameRecurrence(nullptr, &base));
}
