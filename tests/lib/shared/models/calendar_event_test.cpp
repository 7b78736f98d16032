/*
 * Checks how a CalendarEvent is read from JSON, validated, copied, compared and written back. Most
 * tests start from minimal() or the full record, change a field with with(), and pass the result
 * to CalendarEvent::fromJson. Errors are told apart by type: a value of the wrong JSON type is a
 * TypeError, while unreadable dates and impossible ranges are a FormatError. The rule running
 * through the tests is that a record, once accepted, must be written by toJson in a form that
 * reads back the same.
 */
#include "shared/models/calendar_event.h"

#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"

#include <gtest/gtest.h>

namespace {

// Holds just the five fields a record cannot do without. The default times are half past midnight
// to half past one, UTC.
Json minimal(const char *start = "2025-03-01T00:30:00.000Z", const char *end = "2025-03-01T01:30:00.000Z")
{
    return Json{{"id", "E1"}, {"calendarId", "mirvo:LOCAL"}, {"title", "Tea"}, {"start", start}, {"end", end}};
}

// Works on a copy and returns it, so calls can be nested to change several fields. A key already
// present is replaced and a new one is added.
Json with(Json base, const char *key, Json value)
{
    base[key] = std::move(value);
    return base;
}

// A record with every field set, as written.
const char *const kFullRecord =
    R"({"id":"E2","calendarId":"mirvo:work","title":"Run","start":"2025-03-01",)"
    R"("end":"2025-03-03","allDay":true,"notes":"n","location":"park","completed":true,)"
    R"("reminders":[15,60],"reminderIds":["R1"],"timeZone":"Asia/Tokyo","color":4283591502,)"
    R"("recurrence":{"frequency":"DAILY","interval":1},)"
    R"("exceptions":[{"occurrenceKey":"2025-03-02","type":"CANCEL"}],)"
    R"("attachments":[{"key":"a.png"}],"completedDates":["2025-03-01"],)"
    R"("incompleteDates":["2025-03-02"],"localRevision":4,"occurrenceKey":"2025-03-01",)"
    R"("deletedAt":"2025-03-05T10:00:00.000Z"})";

// Passes only if reading raises Error, and also compares the text when a message is given. A
// successful read or another standard exception is reported as a failure along with the input. The
// Error handler has to come first, or the general one below would catch it.
template <typename Error>
void expectError(const Json &in, const char *message = nullptr)
{
    try {
        CalendarEvent::fromJson(in);
        ADD_FAILURE() << "read " << in.dump();
    } catch (const Error &e) {
        if (message) {
            EXPECT_EQ(e.message(), message);
        }
    } catch (const std::exception &e) {
        ADD_FAILURE() << "unexpected error " << e.what() << " for " << in.dump();
    }
}

} // namespace

TEST(CalendarEvent, TimeRangeRules)
{
    // A timed event may have no length, so an end equal to the start is accepted, while one second
    // earlier is not.
    EXPECT_NO_THROW(CalendarEvent::fromJson(minimal("2025-03-01T00:30:00.000Z", "2025-03-01T00:30:00.000Z")));
    expectError<FormatError>(minimal("2025-03-01T00:30:00.000Z", "2025-03-01T00:29:59.000Z"),
                             "Invalid event time range");
    // The end of an all-day event is exclusive. Equal dates would cover no day at all, which makes
    // the next day the earliest valid end.
    expectError<FormatError>(with(minimal("2025-03-01", "2025-03-01"), "allDay", true), "Invalid event time range");
    EXPECT_NO_THROW(CalendarEvent::fromJson(with(minimal("2025-03-01", "2025-03-02"), "allDay", true)));
    // An offset counts: 09:00+09:00 is midnight UTC, before 00:30Z.
    EXPECT_NO_THROW(CalendarEvent::fromJson(minimal("2025-03-01T09:00:00+09:00", "2025-03-01T00:30:00Z")));
    expectError<FormatError>(minimal("2023-02-29T00:00:00Z", "2023-03-01T00:00:00Z"), "Invalid date format");
    expectError<FormatError>(minimal("yesterday", "2023-03-01T00:00:00Z"), "Invalid date format");
}

TEST(CalendarEvent, ARecordsTimesAreCheckedAsReadingItBackWould)
{
    struct Case {
        const char *start, *end;
        bool allDay;
        const char *error; // null: none
    };
    const Case cases[] = {
        {"2025-03-01T00:30:00.000Z", "2025-03-01T00:30:00.000Z", false, nullptr},
        {"2025-03-01T00:30:00.000Z", "2025-03-01T00:29:59.000Z", false, "Invalid event time range"},
        {"2025-03-01", "2025-03-01", true, "Invalid event time range"},
        {"2025-03-01", "2025-03-02", true, nullptr},
        {"2025-03-01T09:00:00+09:00", "2025-03-01T00:30:00Z", false, nullptr},
        {"yesterday", "2025-03-01T00:30:00Z", false, "Invalid date format"},
        {"2025-03-01T00:30:00Z", "2023-02-29T00:00:00Z", false, "Invalid date format"},
    };
    // Runs a check and returns the message of its FormatError, or a null string if nothing was
    // raised. Other exceptions are not caught here and fail the test.
    const auto raised = [](const auto &check) -> QString {
        try {
            check();
        } catch (const FormatError &e) {
            return e.message();
        }
        return QString();
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        // Building from Fields does not check the times, so even "yesterday" gives an event. That
        // is why checkTimes exists as a separate call.
        CalendarEvent::Fields f;
        f.id = QStringLiteral("E1");
        f.calendarId = QStringLiteral("mirvo:LOCAL");
        f.start = QString::fromLatin1(c.start);
        f.end = QString::fromLatin1(c.end);
        f.allDay = c.allDay;
        const CalendarEvent event(f);
        const QString expected = c.error ? QString::fromLatin1(c.error) : QString();
        EXPECT_EQ(raised([&] { event.checkTimes(); }), expected);
        // toJson writes the times unchecked, and reading them back must then complain with the
        // same message as checkTimes, or likewise not at all.
        EXPECT_EQ(raised([&] { (void)CalendarEvent::fromJson(event.toJson()); }), expected);
    }
}

TEST(CalendarEvent, MissingOptionalFieldsReadAsDefaultsAndAreWrittenBack)
{
    Json in = minimal();
    // An explicit null for an optional field counts the same as a missing key.
    in["reminders"] = nullptr;
    in["timeZone"] = nullptr;
    const CalendarEvent e = CalendarEvent::fromJson(in);
    EXPECT_EQ(e.notes(), "");
    EXPECT_EQ(e.location(), "");
    EXPECT_FALSE(e.allDay());
    EXPECT_FALSE(e.completed());
    EXPECT_TRUE(e.reminders().isEmpty());
    EXPECT_FALSE(e.timeZone());
    EXPECT_EQ(e.recurrence(), nullptr);
    // Missing exceptions read as an empty array and not as null, so they can be looped over
    // without a check.
    EXPECT_TRUE(e.exceptions().is_array());
    // The text is compared to fix the key order. Flags, notes, location and reminders are written
    // even at their defaults, while an unset zone, colour or recurrence leaves no key behind.
    EXPECT_EQ(json::dumpString(e.toJson()),
              R"({"id":"E1","calendarId":"mirvo:LOCAL","title":"Tea","start":"2025-03-01T00:30:00.000Z",)"
              R"("end":"2025-03-01T01:30:00.000Z","allDay":false,"notes":"","location":"","completed":false,)"
              R"("reminders":[]})");
}

TEST(CalendarEvent, FullRecordRoundTripsInKeyOrder)
{
    const char *text = kFullRecord;
    // This record has two reminders but one reminder id. Reading accepts the uneven lists, and
    // writing must not pad them.
    const CalendarEvent e = CalendarEvent::fromJson(json::parse(QByteArray(text)));
    // The record stores the colour as the decimal number 4283591502, which is 0xFF526B4E.
    EXPECT_EQ(e.color(), 0xFF526B4E);
    EXPECT_EQ(e.localRevision(), 4);
    ASSERT_NE(e.recurrence(), nullptr);
    EXPECT_EQ((*e.recurrence())["frequency"], "DAILY");
    EXPECT_EQ(e.deletedAt(), iso8601::parseInstant(u"2025-03-05T10:00:00Z"));
    // The output must equal the source text character for character, so the key order in
    // kFullRecord is also the order toJson has to follow.
    EXPECT_EQ(json::dumpString(e.toJson()), QString::fromUtf8(text));
}

TEST(CalendarEvent, RecordsMadeApartWriteTheSameExactlyWhenEveryFieldAgrees)
{
    const Json full = json::parse(QByteArray(kFullRecord));
    const CalendarEvent a = CalendarEvent::fromJson(full);
    // The two events are read separately, so they can match only by content.
    EXPECT_TRUE(a.writesSameAs(CalendarEvent::fromJson(full)));
    // One field changed at a time: never the same, as their written records say.
    const std::vector<std::pair<const char *, Json>> changes{
        {"id", "E3"},
        {"calendarId", "mirvo:home"},
        {"title", "Walk"},
        {"start", "2025-03-02"},
        {"end", "2025-03-04"},
        {"allDay", false},
        {"notes", "m"},
        {"location", "pool"},
        {"completed", false},
        {"reminders", Json::array({15})},
        {"reminderIds", Json::array({"R2"})},
        {"timeZone", "Europe/Berlin"},
        {"color", 4283591503},
        {"recurrence", Json{{"frequency", "WEEKLY"}, {"interval", 1}}},
        {"exceptions", Json::array()},
        {"attachments", Json::array({Json{{"key", "b.png"}}})},
        {"completedDates", Json::array({"2025-03-02"})},
        {"incompleteDates", Json::array()},
        {"localRevision", 5},
        {"occurrenceKey", "2025-03-02"},
        {"deletedAt", "2025-03-05T10:00:00.001Z"},
    };
    // The changed values keep the record readable: moving the start to 2 March, for instance,
    // still leaves it before the end on 3 March. Some changes are as small as possible, such as
    // one step in the colour or one millisecond in deletedAt.
    for (const auto &[key, value] : changes) {
        Json changed = full;
        changed[key] = value;
        // Reading checks the times against the all-day flag; a copy changes the flag alone.
        const CalendarEvent b = std::string(key) == "allDay" ? a.copyWith({.allDay = false})
                                                             : CalendarEvent::fromJson(changed);
        // Both directions are checked, so a field compared on one side only would show up.
        EXPECT_FALSE(a.writesSameAs(b)) << key;
        EXPECT_FALSE(b.writesSameAs(a)) << key;
    }

    // Occurrences: of one series, by their own times, key and completion; of series made apart, by all.
    const CalendarEvent series = CalendarEvent::fromJson(minimal());
    // Makes an occurrence of the given series with a fixed end and occurrence key. Only the
    // series, the start and the completion flag vary between the calls below.
    const auto at = [](const CalendarEvent &of, const char *start, bool done) {
        return CalendarEvent::occurrence(of, QString::fromLatin1(start), QStringLiteral("2025-03-08T01:30:00.000Z"),
                                         QStringLiteral("2025-03-08"), done);
    };
    const CalendarEvent first = at(series, "2025-03-08T00:30:00.000Z", false);
    EXPECT_TRUE(first.writesSameAs(at(series, "2025-03-08T00:30:00.000Z", false)));
    EXPECT_FALSE(first.writesSameAs(at(series, "2025-03-08T00:45:00.000Z", false)));
    EXPECT_FALSE(first.writesSameAs(at(series, "2025-03-08T00:30:00.000Z", true)));
    // This series has the same content but was read on its own, so equality cannot rest on both
    // occurrences coming from one object.
    const CalendarEvent apart = CalendarEvent::fromJson(minimal());
    EXPECT_TRUE(first.writesSameAs(at(apart, "2025-03-08T00:30:00.000Z", false)));
    // The occurrences agree in their own times, key and completion. Only the title taken from the
    // series sets them apart.
    EXPECT_FALSE(first.writesSameAs(
        at(CalendarEvent::fromJson(with(minimal(), "title", "Coffee")), "2025-03-08T00:30:00.000Z", false)));
    EXPECT_FALSE(first.writesSameAs(series));
}

TEST(CalendarEvent, DatesSortAndCollapseAndEmptyListsAreNotWritten)
{
    Json in = minimal();
    // Three entries hold two distinct dates, so two remain, and they are written in ascending
    // order.
    in["completedDates"] = {"2025-03-02", "2025-03-01", "2025-03-01"};
    in["exceptions"] = Json::array();
    in["attachments"] = Json::array();
    in["reminderIds"] = Json::array();
    // A recurrence that is not an object is read as no recurrence instead of raising an error,
    // unlike most fields of the wrong type.
    in["recurrence"] = "FREQ=DAILY";
    in["unknown"] = 1;
    const CalendarEvent e = CalendarEvent::fromJson(in);
    EXPECT_EQ(e.completedDates().size(), 2);
    EXPECT_EQ(e.recurrence(), nullptr);
    const Json out = e.toJson();
    EXPECT_EQ(out["completedDates"], Json({"2025-03-01", "2025-03-02"}));
    // Empty lists, the ignored recurrence, the unset zone and the unknown key must all leave no
    // trace in the written record.
    for (const char *key : {"exceptions", "attachments", "reminderIds", "recurrence", "timeZone", "unknown"})
        EXPECT_FALSE(out.contains(key)) << key;
}

TEST(CalendarEvent, DeletedAtIsWrittenInUtcWithMicrosecondsWhenPresent)
{
    struct Case {
        const char *stored;
        const char *written;
    };
    // The +09:00 time moves to 10:00 UTC. Six decimals are written only when there are
    // microseconds beyond whole milliseconds, so .123456 keeps all six and .120 stays at three.
    // The last case lies 999 microseconds before the epoch, where a negative remainder would spoil
    // the fraction.
    const Case cases[] = {
        {"2025-03-05T19:00:00+09:00", "2025-03-05T10:00:00.000Z"},
        {"2025-03-05T10:00:00.123456Z", "2025-03-05T10:00:00.123456Z"},
        {"2025-03-05T10:00:00.120Z", "2025-03-05T10:00:00.120Z"},
        {"1969-12-31T23:59:59.999001Z", "1969-12-31T23:59:59.999001Z"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        const CalendarEvent e = CalendarEvent::fromJson(with(minimal(), "deletedAt", c.stored));
        EXPECT_EQ(e.toJson()["deletedAt"], c.written);
    }
    EXPECT_FALSE(CalendarEvent::fromJson(with(minimal(), "deletedAt", nullptr)).deletedAt());
    // Text that is no date is a FormatError, while a number in the same place is a TypeError.
    expectError<FormatError>(with(minimal(), "deletedAt", "soon"), "Invalid date format");
    expectError<TypeError>(with(minimal(), "deletedAt", 5));
}

TEST(CalendarEvent, WrongTypesFailWithTypeErrors)
{
    // Nothing is converted to fit: "true" is not a boolean, 1 is not a flag, and 15.0 is not an
    // integer although it is whole. One bad element is enough to refuse a list, as in 15, "30".
    const std::vector<std::pair<const char *, Json>> cases = {
        {"id", nullptr},           {"id", 5},
        {"title", Json::array()},  {"start", 20250301},
        {"end", nullptr},          {"allDay", "true"},
        {"notes", 3},              {"completed", 1},
        {"reminders", "15"},       {"reminders", {15, "30"}},
        {"reminders", {15.0}},     {"reminderIds", {1}},
        {"timeZone", 9},           {"color", "#FF0000"},
        {"color", 1.0},            {"exceptions", {"CANCEL"}},
        {"exceptions", Json::object()}, {"attachments", {1}},
        {"completedDates", {20250301}}, {"localRevision", "2"},
        {"occurrenceKey", false},
    };
    for (const auto &[key, value] : cases) {
        SCOPED_TRACE(std::string(key) + " = " + value.dump());
        expectError<TypeError>(with(minimal(), key, value));
    }
    // A required key that is missing must fail in the same way as one holding the wrong type.
    Json noTitle = minimal();
    noTitle.erase("title");
    expectError<TypeError>(noTitle);
    expectError<TypeError>(Json::array());
}

TEST(CalendarEvent, CopyWithReplacesAndClears)
{
    const CalendarEvent e = CalendarEvent::fromJson(with(with(minimal(), "color", 0xFF112233LL), "recurrence",
                                                         Json{{"frequency", "WEEKLY"}}));
    // A value and its clear flag are given together to show that the flag wins.
    const CalendarEvent cleared = e.copyWith({.color = 0xFF000000, .recurrence = shared_json::share(Json{{"a", 1}}),
                                              .clearColor = true, .clearRecurrence = true});
    EXPECT_FALSE(cleared.color());
    EXPECT_EQ(cleared.recurrence(), nullptr);

    // Fields not named keep their values: the colour stays and the title and zone change.
    const CalendarEvent renamed = e.copyWith({.title = QStringLiteral("Coffee"), .timeZone = QStringLiteral("UTC")});
    EXPECT_EQ(renamed.title(), "Coffee");
    EXPECT_EQ(renamed.timeZone(), "UTC");
    EXPECT_EQ(renamed.color(), 0xFF112233);
    // The copy points at the same recurrence object as the original instead of duplicating it, so
    // that object must not be altered through either event.
    EXPECT_EQ(renamed.sharedRecurrence(), e.sharedRecurrence());
    EXPECT_EQ(e.title(), "Tea");
    // The copy is a record of its own, and the original above still has its old title.
    EXPECT_FALSE(renamed.isSameRecord(e));

    // Entries that could not be read back are kept out of the record.
    const CalendarEvent filtered =
        e.copyWith({.exceptions = shared_json::share(Json{Json{{"type", "CANCEL"}}, 3, "x"})});
    // Of the three entries only the object is kept. With 3 or "x" written out, fromJson would
    // refuse the whole record.
    EXPECT_EQ(filtered.exceptions().size(), 1u);
    EXPECT_NO_THROW(CalendarEvent::fromJson(filtered.toJson()));
}

TEST(CalendarEvent, AnyValueUnderAnyKeyReadsOrFailsCleanly)
{
    // The values cover each JSON type along with awkward ones: 18446744073709551615 is the largest
    // unsigned 64-bit number and does not fit a signed one.
    const std::vector<Json> odd = {nullptr, true, 0, -1, 1.5, 18446744073709551615ULL, "x", "2025-03-01",
                                   Json::array(), Json::object(), Json{1, "a", nullptr}, Json{Json::object()}};
    const std::vector<const char *> keys = {"id", "calendarId", "title", "start", "end", "allDay", "notes",
                                            "location", "completed", "reminders", "reminderIds", "timeZone", "color",
                                            "recurrence", "exceptions", "attachments", "completedDates",
                                            "incompleteDates", "localRevision", "occurrenceKey", "deletedAt"};
    for (const char *key : keys) {
        for (const Json &value : odd) {
            SCOPED_TRACE(std::string(key) + " = " + value.dump());
            try {
                // The base uses plain dates one day apart, a range valid for timed and all-day
                // events alike, so setting allDay to true does not fail because of the times.
                const CalendarEvent e = CalendarEvent::fromJson(with(minimal("2025-03-01", "2025-03-02"), key, value));
                // Whatever was accepted is written so that it reads back the same.
                EXPECT_EQ(CalendarEvent::fromJson(e.toJson()).toJson(), e.toJson());
            } catch (const MirvoError &) {
            } catch (const std::exception &e) {
                // A MirvoError is a proper refusal and passes. Another standard exception, such as
                // one from the JSON library, means a value got past the type checks.
                ADD_FAILURE() << "escaped: " << e.what();
            }
        }
    }
}
