/*
 * Holds a prepared series to the behaviour of the static expansion. Each series is prepared once
 * and then expanded over many windows, and every answer, including a failure, must equal what a
 * fresh static call gives. The field-level expansion is checked too, by rebuilding full events
 * from its parts and the shared series event. Two further tests cover what preparing does with a
 * series that cannot be read, and whether the start instants agree with the start texts.
 */
#include "shared/services/recurrence/occurrence_expansion.h"

#include "recurrence_test_inputs.h"
#include "shared/utils/errors.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <functional>

using namespace recurrence_test;

namespace {

using Service = OccurrenceExpansion;

// Every field of every occurrence, or the failure's message.
std::string outcome(const std::function<std::vector<CalendarEvent>()> &call)
{
    // Turning failures into text lets one EXPECT_EQ cover both results: two calls agree if they
    // return the same events or fail with the same message. No occurrences gives an empty string.
    // An exception unrelated to MirvoError passes through and fails the test.
    try {
        std::string out;
        for (const CalendarEvent &e : call())
            out += e.toJson().dump() + "\n";
        return out;
    } catch (const MirvoError &e) {
        return "failed: " + e.message().toStdString();
    }
}

// Kept as plain text so that a window can also serve as the trace label; the bounds are UTC.
struct Window {
    const char *from, *to;
    const char *display;
};

// Windows in an order that goes back and forth, so that state left behind by one
// expansion of a prepared series would show in a later one.
const Window kWindows[] = {
    {"2025-03-01T00:00:00Z", "2025-04-01T00:00:00Z", "Asia/Tokyo"},
    {"2025-10-20T00:00:00Z", "2025-11-03T00:00:00Z", "Europe/London"},
    {"2024-12-30T00:00:00Z", "2025-01-13T00:00:00Z", "Asia/Tokyo"},
    {"2025-03-01T00:00:00Z", "2025-04-01T00:00:00Z", "Asia/Tokyo"},
    {"2031-01-01T00:00:00Z", "2031-01-02T00:00:00Z", "UTC"},
    {"2025-03-30T00:30:00Z", "2025-03-30T01:30:00Z", "Europe/Berlin"},
    {"2025-02-01T00:00:00Z", "2025-02-01T00:00:00Z", "Asia/Tokyo"}, // empty
    {"2025-03-01T00:00:00Z", "2025-02-01T00:00:00Z", "Asia/Tokyo"}, // reversed
    {"2025-01-06T00:00:00Z", "2025-01-13T00:00:00Z", "Mars/Olympus"},
    // The hour around London's midnight that begins 10 January: an all-day day
    // ending then is in it for London only.
    {"2025-01-09T23:30:00Z", "2025-01-10T00:30:00Z", "Europe/London"},
};

TEST(PreparedSeriesTest, ExpandsAsTheStaticOperationOverEveryWindow)
{
    const QString berlin = QStringLiteral("Europe/Berlin");
    // Two occurrences a month make 1000 last 500 months, beyond the latest window in 2031. 1 March
    // 2025 already has 244 before it, so the count has to be carried correctly into each window.
    const Json longCount = ruleWith("MONTHLY", R"({"byMonthDays":[1,15],"end":{"type":"COUNT","count":1000}})");
    const Json workdays = ruleWith(
        "WEEKLY", R"({"byWeekdays":[{"weekday":"MO"},{"weekday":"TU"},{"weekday":"WE"},{"weekday":"TH"},{"weekday":"FR"}]})");
    // Used for the slot of 5 March. It leaves the March windows and appears in the one around New
    // Year, far from its scheduled date.
    Json moved = Json{{"start", endpointAt("2025-01-08T15:00:00", "UTC")},
                      {"end", endpointAt("2025-01-08T16:00:00", "UTC")},
                      {"title", "Moved"},
                      {"color", "#3366cc"}};
    Json brokenZone = timedSeries("z", "UTC", "2025-01-06T09:00:00", "2025-01-06T10:00:00", ruleWith("DAILY"));
    // The end is an hour later on the wall clock but belongs to another zone.
    brokenZone["end"] = endpointAt("2025-01-06T10:00:00", QStringLiteral("Asia/Tokyo"));
    Json noRule = timedSeries("r", "UTC", "2025-01-06T09:00:00", "2025-01-06T10:00:00", ruleWith("DAILY"));
    noRule["recurrence"] = nullptr;

    struct Case {
        const char *name;
        Json series;
    };
    // In the moved all-day week the last day is 9 January, as the end is exclusive. London reaches
    // that end at 00:00Z on 10 January, inside the last window, which opens at 23:30Z. In Tokyo it
    // comes at 15:00Z on 9 January, before the window. Days kept from an earlier display zone
    // would therefore show.
    const Case cases[] = {
        {"daily across both changes of clock",
         timedSeries("d", berlin, "2025-01-01T02:30:00", "2025-01-01T03:30:00", ruleWith("DAILY"))},
        {"workdays with a cancelled and a moved occurrence",
         timedSeries("w", "UTC", "2025-01-01T09:00:00", "2025-01-01T10:00:00", workdays,
                     Json::array({exception("W/20250102T090000/UTC", "CANCEL", nullptr, "X1"),
                                  exception("W/20250305T090000/UTC", "UPDATE", moved, "X2")}))},
        {"COUNT over several days a month, begun years ago",
         timedSeries("c", "UTC", "2015-01-01T08:00:00", "2015-01-01T09:00:00", longCount)},
        {"all-day weekly",
         allDaySeries("a", "Asia/Tokyo", "2025-01-06", "2025-01-07", ruleWith("WEEKLY"))},
        // Placed at midnights of each window's display zone in turn.
        {"all-day weekly with a week moved",
         allDaySeries("m", "Asia/Tokyo", "2025-01-06", "2025-01-07", ruleWith("WEEKLY"),
                      Json::array({exception("M/20250310/ALLDAY", "UPDATE",
                                             Json{{"startDate", "2025-01-08"}, {"endDateExclusive", "2025-01-10"}})}))},
        {"an override whose colour does not read, in one window only",
         timedSeries("b", "UTC", "2025-01-01T09:00:00", "2025-01-01T10:00:00", ruleWith("DAILY"),
                     Json::array({exception("B/20250310T090000/UTC", "UPDATE", Json{{"color", "#zz"}})}))},
        {"start the rule does not produce",
         timedSeries("s", "UTC", "2025-01-06T09:00:00", "2025-01-06T10:00:00",
                     ruleWith("WEEKLY", R"({"byWeekdays":[{"weekday":"TU"}]})"))},
        {"exception beyond COUNT",
         timedSeries("e", "UTC", "2025-01-06T09:00:00", "2025-01-06T10:00:00",
                     ruleWith("DAILY", R"({"end":{"type":"COUNT","count":3}})"),
                     Json::array({exception("E/20250110T090000/UTC", "CANCEL")}))},
        {"endpoints in two zones", brokenZone},
        {"no rule", noRule},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Prepared once per series, outside the window loop, so all windows share one object.
        // Series that cannot be expanded pass through here as well: preparing must not throw,
        // because nothing here would catch it.
        const auto prepared = Service::Prepared::prepare(shared_json::share(c.series));
        for (const Window &w : kWindows) {
            SCOPED_TRACE(std::string(w.from) + " " + w.to + " " + w.display);
            const QString display = QString::fromLatin1(w.display);
            const Instant from = instant(w.from), to = instant(w.to);
            // The reference is computed anew from the JSON for each window and owes nothing to
            // earlier ones.
            const std::string expected = outcome([&] { return Service::expand(c.series, display, from, to); });
            EXPECT_EQ(outcome([&] { return prepared->expand(display, from, to); }), expected);
            // The second route returns only the parts that vary, and the events are assembled
            // here. If expandFields throws, outcome() records the message as it does for the other
            // routes.
            EXPECT_EQ(outcome([&] {
                          std::vector<CalendarEvent> events;
                          for (Service::Occurrence &o : prepared->expandFields(display, from, to)) {
                              const CalendarEvent &series = prepared->seriesEvent();
                              // An overridden occurrence brings its complete fields in changed.
                              // Any other is the series event with its own start, end and key, and
                              // with the completed state of the series.
                              events.push_back(o.changed ? CalendarEvent(*o.changed)
                                                         : CalendarEvent::occurrence(series, o.start, o.end, o.key,
                                                                                     series.completed()));
                          }
                          return events;
                      }),
                      expected);
        }
    }
}

// The error belongs to the prepared object: failed() reports it without expanding anything.
TEST(PreparedSeriesTest, KeepsTheErrorOfASeriesThatDoesNotRead)
{
    // 6 January 2025 is a Monday, which a Tuesday rule does not produce.
    const Json broken = timedSeries("s", "UTC", "2025-01-06T09:00:00", "2025-01-06T10:00:00",
                                    ruleWith("WEEKLY", R"({"byWeekdays":[{"weekday":"TU"}]})"));
    const auto prepared = Service::Prepared::prepare(shared_json::share(broken));
    EXPECT_TRUE(prepared->failed());
    // The counterpart: a readable series must not be marked as failed.
    EXPECT_FALSE(Service::Prepared::prepare(shared_json::share(timedSeries(
                     "d", "UTC", "2025-01-06T09:00:00", "2025-01-06T10:00:00", ruleWith("DAILY"))))
                     ->failed());
    // No series at all fails like a map of the wrong kind.
    EXPECT_THROW(Service::Prepared::prepare(nullptr)->expand(QStringLiteral("UTC"), instant("2025-01-01T00:00:00Z"),
                                                              instant("2025-01-02T00:00:00Z")),
                 TypeError);
}

// Starts of timed occurrences are the instants their texts read, whole milliseconds.
TEST(PreparedSeriesTest, OccurrenceStartsMatchTheirTexts)
{
    Json series = timedSeries("m", "UTC", "2025-01-01T09:00:00", "2025-01-01T10:00:00", ruleWith("DAILY"));
    // Only the start is overridden, an hour earlier than scheduled and still inside the window.
    Json overrides = {{"start", endpointAt("2025-01-02T08:00:00", "UTC")}};
    // Digits finer than a millisecond. If the text and the instant treated them differently, the
    // comparison in the loop would fail.
    overrides["start"]["instant"] = "2025-01-02T08:00:00.123456Z";
    series["exceptions"] = Json::array({exception("M/20250102T090000/UTC", "UPDATE", overrides)});
    const auto prepared = Service::Prepared::prepare(shared_json::share(series));
    const auto all = prepared->expandFields(QStringLiteral("Asia/Tokyo"), instant("2025-01-01T00:00:00Z"),
                                            instant("2025-01-04T00:00:00Z"));
    // 1, 2 and 3 January; the window closes at midnight before the fourth.
    ASSERT_EQ(all.size(), 3u);
    for (const Service::Occurrence &o : all) {
        // Reading the text back must give the very instant stored beside it, so either may be used
        // for ordering or comparison.
        EXPECT_EQ(o.startInstant, *iso8601::parseInstant(o.start)) << o.start.toStdString();
        if (o.changed) // the moved one
            EXPECT_EQ(o.changed->start, o.start);
    }
    // Guards the conditional check in the loop, which would pass unnoticed if no occurrence had
    // changed fields.
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const Service::Occurrence &o) { return bool(o.changed); }), 1);
    // An all-day start is a date without a time, so its instant depends on the display zone.
    // Midnight in the series' own zone, Tokyo, would be 15:00Z on 5 January.
    const auto days = Service::Prepared::prepare(shared_json::share(
                          allDaySeries("a", "Asia/Tokyo", "2025-01-06", "2025-01-07", ruleWith("DAILY"))))
                          ->expandFields(QStringLiteral("Europe/London"), instant("2025-01-06T00:00:00Z"),
                                         instant("2025-01-07T00:00:00Z"));
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0].startInstant, instant("2025-01-06T00:00:00Z")); // London midnight
}

} // namespace
