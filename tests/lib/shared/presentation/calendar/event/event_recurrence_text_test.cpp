/*
 * Checks how recurrence rules held as JSON are turned into text, compared with each other and read
 * for their end date. The label and description tests share one set of translation tables, loaded
 * once per suite, and run tables of rules against exact expected strings in English, Japanese and
 * German. The comparison and parsing tests need no translations and use no fixture. Many inputs
 * are incomplete or malformed on purpose, because such parts must be skipped or defaulted rather
 * than spoil the result.
 */
#include "shared/presentation/calendar/event/event_recurrence_text.h"

#include "shared/services/text/language_service.h"
#include "shared/utils/json.h"
#include "support/qt_print.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

class RecurrenceTextTest : public ::testing::Test {
protected:
    // Loading is asynchronous, so it is awaited here; otherwise the first test could ask for
    // strings before the tables are ready.
    static void SetUpTestSuite()
    {
        tables = new LanguageService(testing_support::sourcePath(QStringLiteral("resources/assets/i18n")));
        testing_support::await(tables->initialize());
    }
    // Resetting the pointer lets a repeated run of the suite start from a clean state.
    static void TearDownTestSuite()
    {
        delete tables;
        tables = nullptr;
    }
    static AppStrings strings(const char *language)
    {
        return tables->strings(QString::fromLatin1(language), QStringLiteral("en_US"));
    }
    // The JSON text "null" is passed on as a null pointer, which is how an event without a rule is
    // expressed. The parsed rule lives only for the duration of the call.
    static QString label(const char *rule, bool describeCustom = false, const char *language = "en")
    {
        const Json r = json::parse(QString::fromUtf8(rule));
        return eventRecurrenceLabel(strings(language), r.is_null() ? nullptr : &r, describeCustom);
    }
    // Unlike label(), this always passes a pointer to the parsed value, so it is meant for real
    // rules only.
    static QString describe(const char *rule, const char *language = "en")
    {
        const Json r = json::parse(QString::fromUtf8(rule));
        return eventRecurrenceDescription(strings(language), &r);
    }
    static inline LanguageService *tables = nullptr;
};

} // namespace

TEST_F(RecurrenceTextTest, LabelsOfPresetsAndCustomRules)
{
    // Plain daily, weekly and two-weekly rules get a short label. Another interval, such as every
    // 3 months, or a non-empty selection list adds the "Custom" prefix. An empty list counts as
    // absent, so "byMonths": [] keeps "Every 2 weeks" a preset, while one weekday turns the same
    // rule into a custom one.
    const struct {
        const char *rule;
        const char *expected;
    } cases[] = {
        {"null", "None"},
        {R"({"frequency": "DAILY", "interval": 1})", "Every day"},
        {R"({"interval": 1})", "Every day"}, // the frequency defaults to daily
        {R"({"frequency": "WEEKLY"})", "Every week"},
        {R"({"frequency": "WEEKLY", "interval": 2, "byMonths": []})", "Every 2 weeks"},
        {R"({"frequency": "WEEKLY", "interval": 2, "byWeekdays": [{"weekday": "MO"}]})", "Custom · Every 2 weeks"},
        {R"({"frequency": "MONTHLY", "interval": 3})", "Custom · Every 3 months"},
        {R"({"frequency": "YEARLY", "byMonths": [5]})", "Custom · Every year"},
        {R"({"frequency": "DAILY", "interval": 2})", "Custom · Every 2 days"},
    };
    // The expected texts contain a non-ASCII middle dot, so they are decoded as UTF-8. The rule is
    // printed on failure to identify the row.
    for (const auto &c : cases)
        EXPECT_EQ(label(c.rule), QString::fromUtf8(c.expected)) << c.rule;
    EXPECT_EQ(label(R"({"frequency": "MONTHLY", "interval": 3})", false, "ja"), QStringLiteral("カスタム · 3か月ごと"));
    // Every count takes its language's forms: one time, one week.
    EXPECT_EQ(describe(R"({"frequency": "WEEKLY", "byWeekdays": [{"weekday": "MO"}], "end": {"type": "COUNT", "count": 1}})"),
              QStringLiteral("Custom · Every week · Monday · Ends after 1 time"));
    // describeCustom gives the whole description, presets stay short.
    EXPECT_EQ(label(R"({"frequency": "MONTHLY", "byMonthDays": [-1]})", true), QStringLiteral("Custom · Every month · Last day"));
    // A monthly rule that selects nothing is a preset as well, so asking for the full description
    // changes nothing.
    EXPECT_EQ(label(R"({"frequency": "MONTHLY"})", true), QStringLiteral("Every month"));
}

TEST_F(RecurrenceTextTest, DescriptionsListWhatTheRuleSelectsAndItsEnd)
{
    // Parts follow a fixed order: frequency, selections, then the end. Values inside a list keep
    // the rule's order, so months [5, 2] read "May, Feb". Entries of the wrong kind drop out: of
    // "XX", 3, "FR" and a lone ordinal only Friday remains. A COUNT end without a count adds
    // nothing, and the time in 2026-03-31T23:59:59 does not show. Ordinal 7 comes out as the raw
    // "ordinal.7".
    const struct {
        const char *rule;
        const char *expected;
    } cases[] = {
        {R"({"frequency": "MONTHLY", "interval": 3, "byWeekdays": [{"weekday": "TU", "ordinal": 2}]})",
         "Custom · Every 3 months · Second Tuesday"},
        {R"({"frequency": "YEARLY", "byWeekdays": [{"weekday": "MO", "ordinal": -1}], "byMonths": [5, 2],
             "end": {"type": "COUNT", "count": 12}})",
         "Custom · Every year · Last Monday · May, Feb · Ends after 12 times"},
        {R"({"frequency": "MONTHLY", "byMonthDays": [1, 15, -1], "end": {"type": "UNTIL", "untilLocal": "2026-03-31"}})",
         "Custom · Every month · 1, 15, Last day · Until Mar 31, 2026"},
        {R"({"frequency": "WEEKLY", "byWeekdays": [{"weekday": "XX"}, 3, {"weekday": "FR"}, {"ordinal": 1}],
             "end": {"type": "UNTIL", "untilLocal": "2026-03-31T23:59:59"}})",
         "Custom · Every week · Friday · Until Mar 31, 2026"},
        // Lists the page never edits, with their non-integers skipped; an unreadable end adds nothing.
        {R"({"frequency": "YEARLY", "byWeekNumbers": [1, "2", 3.5], "byYearDays": [100], "bySetPositions": [-1],
             "end": {"type": "UNTIL", "untilLocal": "31/03/2026"}})",
         "Custom · Every year · Week numbers: 1 · Days of the year: 100 · Matching positions: -1"},
        {R"({"frequency": "MONTHLY", "byMonthDays": ["x", null], "byMonths": {"a": 1}, "end": {"type": "COUNT"}})",
         "Custom · Every month"},
        {R"({"frequency": "MONTHLY", "byWeekdays": [{"weekday": "SU", "ordinal": 7}]})",
         "Custom · Every month · ordinal.7 Sunday"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(describe(c.rule), QString::fromUtf8(c.expected)) << c.rule;
    EXPECT_EQ(describe(R"({"frequency": "MONTHLY", "byWeekdays": [{"weekday": "TU", "ordinal": 2}],
                           "end": {"type": "COUNT", "count": 5}})", "ja"),
              QStringLiteral("カスタム · 毎月 · 第2 火曜日 · 5回で終了"));
    // Months come before month days in the text, and -1 is worded as the last day in this language
    // too.
    EXPECT_EQ(describe(R"({"frequency": "YEARLY", "byMonths": [2, 8], "byMonthDays": [-1]})", "de"),
              QStringLiteral("Benutzerdefiniert · Jedes Jahr · Feb, Aug · Letzter Tag"));
}

TEST_F(RecurrenceTextTest, UntilLabelFollowsTheJapaneseDisplayModes)
{
    // The cases depend only on the date, so midnight serves as the time.
    const auto at = [](int y, int m, int d) { return LocalDateTime::atMidnight(CivilDate{y, m, d}); };
    // The first two rows sit on either side of an era change: 30 April 2019 is Heisei 31, and the
    // next day is Reiwa 1, written 元年 instead of with a number. Reiwa 7 is 2025 because the era
    // counts from 2018 as year zero. Era modes apply to Japanese only; English with "japaneseEra"
    // still gets the Gregorian form.
    const struct {
        const char *language, *mode;
        LocalDateTime date;
        const char *expected;
    } cases[] = {
        {"ja", "japaneseEra", at(2019, 4, 30), "平成31年4月30日 火"},
        {"ja", "japaneseEra", at(2019, 5, 1), "令和元年5月1日 水"},
        {"ja", "japaneseEra", at(1989, 1, 7), "昭和64年1月7日 土"},
        {"ja", "japaneseEraAndGregorian", at(2025, 3, 1), "令和7年 2025 3月1日 土"},
        {"ja", "gregorian", at(2025, 3, 1), "2025/03/01 土"},
        {"en", "japaneseEra", at(2025, 3, 1), "2025/03/01 Sat"},
        {"de", "gregorian", at(2025, 3, 1), "2025/03/01 Sa."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(eventRecurrenceUntilLabel(strings(c.language), QString::fromLatin1(c.mode), c.date),
                  QString::fromUtf8(c.expected))
            << c.language << " " << c.mode;
}

TEST(SameEventRecurrence, ComparesTheNormalForms)
{
    // The base spells out the defaults, so rows that leave out the version, interval, week start
    // or end can be compared with it.
    const char *base = R"({"specVersion": 1, "frequency": "WEEKLY", "interval": 1, "weekStart": "MO",
                           "byWeekdays": [{"weekday": "MO"}, {"weekday": "TH"}], "byMonthDays": [],
                           "end": {"type": "NEVER"}})";
    // Rows that match differ only in form: order, duplicates, unreadable entries, unknown keys, or
    // a count beside a NEVER end. TH, MO, TH thus equals MO, TH. Rows that differ change one
    // meaningful value, such as the week start, an ordinal, the interval, the end or the version.
    const struct {
        const char *other;
        bool same;
    } cases[] = {
        {R"({"frequency": "WEEKLY", "byWeekdays": [{"weekday": "TH"}, {"weekday": "MO"}, {"weekday": "TH"}]})", true},
        {R"({"frequency": "WEEKLY", "interval": 1, "weekStart": "MO", "byWeekdays": [{"weekday": "MO"}, 5,
             {"weekday": "TH"}], "byMonths": ["x", 2.5], "end": {"type": "NEVER", "count": 3}, "extra": true})",
         true},
        {R"({"specVersion": 1, "frequency": "WEEKLY", "weekStart": "SU",
             "byWeekdays": [{"weekday": "MO"}, {"weekday": "TH"}]})", false},
        {R"({"frequency": "WEEKLY", "byWeekdays": [{"weekday": "MO", "ordinal": 1}, {"weekday": "TH"}]})", false},
        {R"({"frequency": "WEEKLY", "interval": 2, "byWeekdays": [{"weekday": "MO"}, {"weekday": "TH"}]})", false},
        {R"({"frequency": "WEEKLY", "byWeekdays": [{"weekday": "MO"}, {"weekday": "TH"}],
             "end": {"type": "COUNT", "count": 3}})", false},
        {R"({"frequency": "WEEKLY", "byWeekdays": [{"weekday": "MO"}, {"weekday": "TH"}], "specVersion": 2})", false},
    };
    const Json a = json::parse(QString::fromUtf8(base));
    for (const auto &c : cases) {
        const Json b = json::parse(QString::fromUtf8(c.other));
        EXPECT_EQ(sameEventRecurrence(&a, &b), c.same) << c.other;
        // The swapped call checks that the result does not depend on which rule comes first.
        EXPECT_EQ(sameEventRecurrence(&b, &a), c.same) << c.other;
    }
    // Month days are normalized like weekdays: [15, 1, 1] becomes [1, 15]. An empty end object
    // equals a missing one.
    const Json monthly = Json::parse(R"({"frequency": "MONTHLY", "byMonthDays": [15, 1, 1]})");
    const Json monthlySorted = Json::parse(R"({"frequency": "MONTHLY", "byMonthDays": [1, 15], "end": {}})");
    EXPECT_TRUE(sameEventRecurrence(&monthly, &monthlySorted));
    // Two UNTIL ends of the same type still differ when their dates are one day apart.
    const Json untilA = Json::parse(R"({"frequency": "DAILY", "end": {"type": "UNTIL", "untilLocal": "2026-01-01"}})");
    const Json untilB = Json::parse(R"({"frequency": "DAILY", "end": {"type": "UNTIL", "untilLocal": "2026-01-02"}})");
    EXPECT_FALSE(sameEventRecurrence(&untilA, &untilB));
    // Absent rules.
    EXPECT_TRUE(sameEventRecurrence(nullptr, nullptr));
    // A missing rule equals only another missing rule, whichever side it is on.
    EXPECT_FALSE(sameEventRecurrence(nullptr, &a));
    EXPECT_FALSE(sameEventRecurrence(&a, nullptr));
}

TEST(ParseCivilEnd, ReadsDatesAndLocalDateTimes)
{
    const auto parsed = [](const char *text) { return parseCivilEnd_(QString::fromLatin1(text)); };
    // A bare date is read as the start of that day, while the next case keeps its time to the
    // second.
    EXPECT_EQ(parsed("2026-03-31"), LocalDateTime::atMidnight(CivilDate{2026, 3, 31}));
    EXPECT_EQ(parsed("2026-03-31T23:59:59"), (LocalDateTime{CivilDate{2026, 3, 31}, 23, 59, 59}));
    // Rejected input gives an empty result. That covers 30 February, which has the right shape but
    // is no real date, and a trailing Z, since the end is a local time without a zone.
    for (const char *bad : {"", "31/03/2026", "2026-02-30", "2026-03-31T23:59:59Z", "soon"})
        EXPECT_FALSE(parsed(bad)) << bad;
}
