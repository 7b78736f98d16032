/*
 * Pins down the wording that a calendar conflict is shown with: field labels, attachment sizes,
 * times, repeat rules, the value of each side, summaries and the stamp of a record. Each test
 * feeds small JSON values to a CalendarConflictText and mostly builds its expectation from the
 * same loaded string table, so a reworded translation passes while a different key, order or
 * separator fails. Dates, sizes and joined lists are compared literally. The string tables are
 * loaded once per suite into a shared static service, which the helpers read, so they work only
 * between suite set-up and tear-down.
 */
#include "shared/presentation/settings/calendar_conflict_text.h"
#include "shared/services/text/language_service.h"
#include "shared/utils/json.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace conflict_text_test {

using Choice = CalendarConflictChoice;

class CalendarConflictTextTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The load is awaited here because strings(),
    // t() and text() all read the tables without waiting themselves.
    static void SetUpTestSuite()
    {
        language = new LanguageService(testing_support::sourcePath(QStringLiteral("resources/assets/i18n")));
        testing_support::await(language->initialize());
    }
    static void TearDownTestSuite()
    {
        delete language;
        // Leaves no dangling pointer behind; when the suite is run again in one process,
        // SetUpTestSuite fills it anew.
        language = nullptr;
    }
    static AppStrings strings(const char *code = "en")
    {
        return language->strings(QLatin1String(code), QLatin1String(code));
    }
    static QString t(const char *key) { return strings().t(QLatin1String(key)); }
    // Builds a fresh formatter on each call. CAL-1, named Work, is the one calendar it knows, so
    // any other id shows how unknown calendars are worded.
    static CalendarConflictText text(const char *code = "en", bool use24Hour = false)
    {
        return CalendarConflictText(strings(code), use24Hour, {{QStringLiteral("CAL-1"), QStringLiteral("Work")}});
    }
    // A field conflict whose local and server sides differ only in what `local` and `server` set.
    static Json record(Json local, Json server, Json extra = Json::object())
    {
        // The draft and the merged version both equal `local`, so a value read from any of the
        // three looks the same; only `server` stands apart.
        Json r = {{"id", "E1"},
                  {"type", "EVENT"},
                  {"revision", 3},
                  {"draft", local},
                  {"server", server},
                  {"conflict", {{"fields", Json::array()}, {"local", local}, {"merged", local}, {"server", server}}}};
        // Extra keys replace whole top-level entries and are not merged into them: passing
        // "conflict" here would drop the local, merged and server copies set above.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            r[it.key()] = it.value();
        return r;
    }

    static inline LanguageService *language = nullptr;
};

// A plain name is looked up as a whole. A path such as reminders[R1].minutesBefore becomes the
// label of the collection, a dot and the label of the last part, without the entry's id. For
// exceptions the part of the key after the slash also gives a date: 20240510T090000 reads May 10,
// 2024, while 2024 alone is no full date and adds nothing. Parts without a label are shown as they
// are named.
TEST_F(CalendarConflictTextTest, FieldLabelsFollowTheTableAndThePathRules)
{
    const CalendarConflictText labels = text();
    const QString dot = QStringLiteral(" · ");
    const std::vector<std::pair<QString, QString>> cases = {
        {"title", t("event.title")},
        {"calendarId", t("event.calendar")},
        {"exists", t("ui.calendar.conflicts.existence")},
        {"operation", t("date.calculator.operation")},
        {"reminders[R1].minutesBefore", t("event.alert") + dot + t("ui.calendar.conflicts.time_before")},
        {"attachments[A1].etag", t("ui.calendar.conflicts.image_attachment") + dot + t("ui.calendar.conflicts.image_file")},
        {"attachments[A1].displayName", t("ui.calendar.conflicts.image_attachment") + dot + t("color.form.name")},
        {"exceptions[E1/20240510T090000].overrides.title",
         t("ui.calendar.conflicts.occurrence") + dot + "May 10, 2024" + dot + t("event.title")},
        {"exceptions[E1/2024].type", t("ui.calendar.conflicts.occurrence") + dot + t("ui.calendar.conflicts.update_or_cancel")},
        {"reminders[R1].somethingNew", t("event.alert") + dot + "somethingNew"},
        {"unheardOf", "unheardOf"},
    };
    for (const auto &[name, expected] : cases)
        EXPECT_EQ(labels.fieldLabel(name), expected) << name.toStdString();
}

TEST_F(CalendarConflictTextTest, AttachmentSizesTypesAndNames)
{
    const CalendarConflictText values = text();
    const auto of = [&](Json a) { return values.attachment(a); };
    // 1.5 * 1048576 is 1572864 bytes, shown in MB with one decimal.
    EXPECT_EQ(of({{"displayName", "Scan"}, {"mimeType", "image/png"}, {"byteSize", 1.5 * 1048576}}), "Scan · PNG · 1.5 MB");
    // 1500 bytes lie below the 1048576 limit and are shown in whole KB, as 2 and not 1. Without a
    // display name the general image label takes the first place.
    EXPECT_EQ(of({{"mimeType", "image/jpeg"}, {"byteSize", 1500}}), t("event.export.mode.image") + " · JPEG · 2 KB");
    // Exactly 1048576 bytes already count as MB, so the limit itself belongs to the larger unit.
    EXPECT_EQ(of({{"displayName", "x"}, {"byteSize", 1048576}}), "x · 1.0 MB");
    EXPECT_EQ(of({{"displayName", "x"}, {"byteSize", "big"}}), "x") << "a size that is no number is left out";
    // An empty name counts as none, and "image/" has nothing after the slash to show as a type. No
    // separator may be left over for the parts that drop out.
    EXPECT_EQ(of({{"displayName", ""}, {"mimeType", "image/"}}), t("event.export.mode.image"));
}

TEST_F(CalendarConflictTextTest, TimesAreShownAsWrittenInTheLocaleAndClock)
{
    // The start has zero seconds and the end has 30. Seconds are printed only when they are not
    // zero, so 23:30:00 becomes 11:30 PM but 00:15:30 keeps its seconds.
    const Json timed = {{"start", {{"localDateTime", "2024-05-01T23:30:00"}, {"timeZone", "Asia/Tokyo"}}},
                        {"end", {{"localDateTime", "2024-05-02T00:15:30"}, {"timeZone", "Asia/Tokyo"}}}};
    EXPECT_EQ(text().time(timed), "May 1, 2024 11:30 PM · Asia/Tokyo\nMay 2, 2024 12:15:30 AM · Asia/Tokyo")
        << "never moved into a zone";
    EXPECT_EQ(text("en", true).time(timed), "May 1, 2024 23:30 · Asia/Tokyo\nMay 2, 2024 00:15:30 · Asia/Tokyo");
    EXPECT_EQ(text("ja", true).date(QStringLiteral("2024-05-01"), false), "2024年5月1日");

    const QString allDay = t("event.all.day");
    // The stored end is the first day after the event, so an end of May 3 is shown as May 2.
    EXPECT_EQ(text().time({{"startDate", "2024-05-01"}, {"endDateExclusive", "2024-05-03"}}),
              "May 1, 2024 – May 2, 2024 · " + allDay);
    // With the end one day after the start, the last day equals the first and the range shrinks to
    // a single date.
    EXPECT_EQ(text().time({{"startDate", "2024-05-01"}, {"endDateExclusive", "2024-05-02"}}), "May 1, 2024 · " + allDay);
    // An unreadable end costs only the range; the start is still shown. An unreadable start, as in
    // the next check, falls back to the text for none.
    EXPECT_EQ(text().time({{"startDate", "2024-05-01"}, {"endDateExclusive", "soon"}}), "May 1, 2024 · " + allDay);
    EXPECT_EQ(text().time({{"startDate", "2024-13-40"}}), t("common.none") + " · " + allDay);
    // Without a startDate the value is treated as timed. A null start and an absent end each get
    // their own line with the text for none.
    EXPECT_EQ(text().time({{"start", nullptr}}), t("common.none") + "\n" + t("common.none"));
    // February 30 matches the pattern of a date but does not exist; it must not roll over into
    // March.
    EXPECT_EQ(text().date(QStringLiteral("2024-02-30T10:00:00"), true), t("common.none"));
}

// The parts of a rule are joined with " · " and the entries inside a part with "、", in English as
// well as in Japanese.
TEST_F(CalendarConflictTextTest, RepeatTextNamesWeekdaysMonthsDaysAndTheEnd)
{
    // Day -1 means the last day of the month. The order of the list is kept, so the last day comes
    // before day 15.
    const Json monthly = {{"frequency", "MONTHLY"},
                          {"interval", 1},
                          {"byMonthDays", {-1, 15}},
                          {"end", {{"type", "COUNT"}, {"count", 4}}}};
    const QString repeat = text().repeat(monthly);
    EXPECT_TRUE(repeat.contains(t("custom.recurrence.last.day") + "、" +
                                strings().t(QStringLiteral("ui.calendar.conflicts.day"), {{"value", "15"}})))
        << repeat.toStdString();
    EXPECT_TRUE(repeat.endsWith(strings().t(QStringLiteral("ui.calendar.conflicts.occurrences_ce7c392"), {{"value", "4"}})));

    // Ordinal -1 turns Monday into the last Monday, and Friday without an ordinal stays plain. The
    // unknown code XX and the bare string TU together leave one empty place after Friday, which is
    // why the expected text has a "、" directly before the next separator.
    const Json weekly = {{"frequency", "WEEKLY"},
                         {"byWeekdays", {{{"weekday", "MO"}, {"ordinal", -1}}, {{"weekday", "FR"}}, {{"weekday", "XX"}}, "TU"}},
                         {"byMonths", {1, 12}},
                         {"end", {{"type", "UNTIL"}, {"untilLocal", "2024-06-30"}}}};
    const QString en = text().repeat(weekly);
    EXPECT_TRUE(en.contains(strings().t(QStringLiteral("ui.calendar.conflicts.last"), {{"value", "Monday"}}) + "、Friday、 · "))
        << en.toStdString();
    EXPECT_TRUE(en.contains("January、December")) << en.toStdString();
    EXPECT_TRUE(en.endsWith(t("custom.recurrence.until") + " Jun 30, 2024")) << en.toStdString();
    const QString ja = text("ja").repeat(weekly);
    // Weekday and month names follow the language of the strings, in their full form.
    EXPECT_TRUE(ja.contains(QStringLiteral("月曜日"))) << ja.toStdString();
    EXPECT_TRUE(ja.contains(QStringLiteral("1月、12月"))) << ja.toStdString();
    // A rule without an "end" entry is worded as one that never ends.
    EXPECT_TRUE(text().repeat({{"frequency", "DAILY"}}).endsWith(t("event.recurrence.end.never")));
}

TEST_F(CalendarConflictTextTest, ValuesByKindOfField)
{
    const CalendarConflictText values = text();
    // The two sides cover each kind of value: a known and an unknown calendar id, a list against a
    // text, an attachment against an empty list, a fraction and a nested map.
    const Json local = {{"title", "Mine"},
                        {"calendarId", "CAL-1"},
                        {"reminders", {{{"reminderId", "R1"}, {"minutesBefore", 0}}, {{"reminderId", "R2"}, {"minutesBefore", 15}}}},
                        {"attachments", {{{"attachmentId", "A1"}, {"displayName", "Scan"}, {"sortOrder", 0}, {"etag", "e1"}}}},
                        {"sortOrder", 2.5},
                        {"location", {{"deep", {1, 2}}}}};
    const Json server = {{"title", "Theirs"}, {"calendarId", "CAL-GONE"}, {"reminders", "soon"}, {"attachments", Json::array()}};
    // The removed flag, not a field of either side, decides the value of "exists": local then
    // means keep, server means deleted.
    const Json r = record(local, server, {{"removed", true}});
    const auto both = [&](const char *name) {
        return std::pair{values.value(r, QLatin1String(name), Choice::local), values.value(r, QLatin1String(name), Choice::server)};
    };
    EXPECT_EQ(both("exists"), std::pair(t("ui.calendar.conflicts.keep"), t("ui.calendar.conflicts.deleted_or_inaccessible")));
    // CAL-GONE is not among the known calendars. A general calendar name replaces it, so the raw
    // id never reaches the user.
    EXPECT_EQ(both("calendarId"), std::pair(QStringLiteral("Work"), t("ui.calendar.conflicts.mirvo_calendar")));
    EXPECT_EQ(both("title"), std::pair(QStringLiteral("Mine"), QStringLiteral("Theirs")));
    EXPECT_EQ(both("reminders"),
              std::pair(t("ui.calendar.conflicts.at_start") + "、" +
                            strings().t(QStringLiteral("ui.calendar.conflicts.minutes_before"), {{"value", 15}}),
                        QStringLiteral("soon")))
        << "a text where a list belongs is shown as it is";
    // For the id field of a list entry the whole entry is described instead of the id: R2 is found
    // by its id and reads as 15 minutes before.
    EXPECT_EQ(values.value(r, QStringLiteral("reminders[R2].reminderId"), Choice::local),
              strings().t(QStringLiteral("ui.calendar.conflicts.minutes_before"), {{"value", 15}}));
    // The server holds the text "soon" in place of a list, so no R2 can be found there and the
    // entry counts as removed.
    EXPECT_EQ(values.value(r, QStringLiteral("reminders[R2].reminderId"), Choice::server),
              t("ui.calendar.conflicts.none_removed"));
    // Positions inside a list are stored from 0 and shown from 1. The sortOrder of the event
    // itself, checked below, is printed unchanged as 2.5.
    EXPECT_EQ(values.value(r, QStringLiteral("attachments[A1].sortOrder"), Choice::local),
              strings().t(QStringLiteral("ui.calendar.conflicts.position"), {{"value", 1}}));
    // The stored tag e1 says nothing to a reader, so the description of its attachment is shown.
    EXPECT_EQ(values.value(r, QStringLiteral("attachments[A1].etag"), Choice::local), "Scan");
    EXPECT_EQ(values.value(r, QStringLiteral("attachments[A1].etag"), Choice::server),
              t("ui.calendar.conflicts.none_removed"));
    EXPECT_EQ(both("sortOrder").first, "2.5");
    EXPECT_EQ(both("location").first, "{\n  \"deep\": [\n    1,\n    2\n  ]\n}") << "other maps as indented JSON";
    EXPECT_EQ(both("notes").first, t("ui.calendar.conflicts.none_removed"));

    // The '<' characters show that nothing is escaped for markup, and the length of 100000 shows
    // that nothing is cut off.
    const QString huge(100000, QLatin1Char('<'));
    const Json big = record({{"notes", json::toStd(huge)}}, {{"notes", "x"}});
    EXPECT_EQ(values.value(big, QStringLiteral("notes"), Choice::local), huge) << "outside text stays as it is";
}

TEST_F(CalendarConflictTextTest, EventAndOccurrenceSummaries)
{
    // The second argument of summary() tells an exception of one occurrence (true) from a whole
    // event (false).
    const CalendarConflictText values = text();
    EXPECT_EQ(values.summary({{"type", "CANCEL"}}, true), t("ui.calendar.conflicts.cancel_this_occurrence"));
    EXPECT_EQ(values.summary({{"type", "OVERRIDE"}}, true), t("ui.calendar.conflicts.no_separate_changes"));
    EXPECT_EQ(values.summary({{"type", "OVERRIDE"}, {"overrides", {{"title", ""}, {"location", "Hall"}}}}, true),
              "\n" + t("event.location") + ": Hall")
        << "an empty title is still a line";
    // Title, time and reminders stand without a label while notes carry one. The null recurrence
    // adds no line.
    const Json whole = {{"title", "Trip"},
                        {"startDate", "2024-05-01"},
                        {"endDateExclusive", "2024-05-02"},
                        {"notes", "Pack"},
                        {"reminders", {{{"minutesBefore", 0}}}},
                        {"recurrence", nullptr}};
    EXPECT_EQ(values.summary(whole, false), "Trip\nMay 1, 2024 · " + t("event.all.day") + "\n" + t("event.notes") +
                                                ": Pack\n" + t("ui.calendar.conflicts.at_start"));

    // The entry is looked up by its occurrenceKey, which itself contains a slash, and not by its
    // exceptionId X1. Asking for the id field gives the summary of the entry.
    const Json occurrence = record({{"exceptions", {{{"exceptionId", "X1"}, {"occurrenceKey", "E1/20240510"}, {"type", "CANCEL"}}}}},
                                   {{"exceptions", Json::array()}});
    EXPECT_EQ(values.value(occurrence, QStringLiteral("exceptions[E1/20240510].exceptionId"), Choice::local),
              t("ui.calendar.conflicts.cancel_this_occurrence"));
    EXPECT_EQ(values.value(occurrence, QStringLiteral("exceptions[E1/20240510].exceptionId"), Choice::server),
              t("ui.calendar.conflicts.none_removed"));
}

TEST_F(CalendarConflictTextTest, StampsChangeWithRevisionAndVersion)
{
    Json r = record({{"title", "a"}}, {{"title", "b"}, {"version", 7}});
    // A stamp is the record id, the revision and the server version. The version 7 comes from the
    // server copy, as the record has no serverVersion of its own yet.
    EXPECT_EQ(CalendarConflictText::stamp(r), "E1:3:7");
    r["serverVersion"] = 9;
    // A serverVersion on the record goes before the version 7 that is still in the server copy.
    EXPECT_EQ(CalendarConflictText::stamp(r), "E1:3:9");
    r.erase("serverVersion");
    r["server"].erase("version");
    // With the first two sources gone, the version noted in the conflict is used; with that erased
    // too, the version is 0 and not an error.
    r["conflict"]["serverVersion"] = 4;
    EXPECT_EQ(CalendarConflictText::version(r), 4);
    r["conflict"].erase("serverVersion");
    EXPECT_EQ(CalendarConflictText::version(r), 0);
    // The heading takes the title of this device, "a", and not the "b" of the server. A record
    // with only a server copy is named after that, here by the name of a calendar.
    EXPECT_EQ(CalendarConflictText::heading(r), "a");
    EXPECT_EQ(CalendarConflictText::heading({{"server", {{"name", "Cal"}}}}), "Cal");
}

} // namespace conflict_text_test
