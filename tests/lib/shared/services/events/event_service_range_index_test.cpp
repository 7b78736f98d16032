// The range query keeps what it reads of a document between queries; these tests
// change the document between queries and expect every change to show.

#include "event_service_fixture.h"

#include "shared/models/calendar_event_codec.h"
#include "shared/services/recurrence/occurrence_expansion.h"

using namespace event_service_testing;
using testing_support::await;

namespace {

// Puts id, start, title and the done mark into one string, so a comparison shows a stale value in
// any of them.
QStringList shownByService(const std::vector<CalendarEvent> &events)
{
    QStringList out;
    for (const CalendarEvent &e : events)
        out.append(QStringLiteral("%1 %2 %3%4")
                       .arg(e.id(), e.start(), e.title())
                       .arg(e.completed() ? QStringLiteral(" done") : QString()));
    return out;
}

// Starts from an endless daily rule and overlays the patch as a JSON merge patch: {"interval":2}
// changes the interval alone, and the default {} changes nothing.
Json serviceRule(const char *patch = "{}")
{
    Json r = Json::parse(R"({"specVersion":1,"frequency":"DAILY","interval":1,"weekStart":"MO","end":{"type":"NEVER"}})");
    r.merge_patch(Json::parse(patch));
    return r;
}

} // namespace

// The steps build on each other: each one changes the document the previous step left, and its
// expected list assumes all the changes before it. Moving, removing or inserting a step means
// working out the later lists again.
TEST_F(EventServiceTest, RangeQueryFollowsEveryChangeOfTheDocument)
{
    // 2 to 4 March 2026 in Tokyo.
    const Instant from = at("2026-03-01T15:00:00Z"), to = at("2026-03-04T15:00:00Z");
    // The single event is at 10:00 Tokyo time on 2 March. The series starts a day before the
    // window, at 09:00 on 1 March, so its occurrences on the 2nd, 3rd and 4th have to come from
    // expansion.
    saveGuest(timed("single", "2026-03-02T01:00:00.000Z", "2026-03-02T02:00:00.000Z"));
    saveGuest(daily(timed("series", "2026-03-01T00:00:00.000Z", "2026-03-01T00:30:00.000Z")));
    // One service answers every query below, so anything it kept from an earlier document would
    // show in a later step.
    const MirvoEventService s = service();
    // Read again at each use, because a copy taken at the start would undo the changes made by
    // earlier steps.
    auto series = [&] { return *s.getById(QStringLiteral("series")); };

    struct Step {
        const char *name;
        std::function<void()> change;
        QStringList expected;
    };
    // With an interval of 2 the series falls on 1, 3 and 5 March. The 1st is before the window and
    // 00:00Z on the 5th is after its end at 15:00Z on the 4th, which leaves the 3rd alone. That
    // step and several others write through the repository directly.
    const Step steps[] = {
        {"as saved", [] {},
         {"series 2026-03-02T00:00:00.000Z Event series", "single 2026-03-02T01:00:00.000Z Event single",
          "series 2026-03-03T00:00:00.000Z Event series", "series 2026-03-04T00:00:00.000Z Event series"}},
        {"the single renamed", [&] { saveGuest(s.getById(QStringLiteral("single"))->copyWith({.title = QStringLiteral("Lunch")})); },
         {"series 2026-03-02T00:00:00.000Z Event series", "single 2026-03-02T01:00:00.000Z Lunch",
          "series 2026-03-03T00:00:00.000Z Event series", "series 2026-03-04T00:00:00.000Z Event series"}},
        {"every other day",
         [&] { await(repo->saveEvent(series().copyWith({.recurrence = shared_json::share(serviceRule(R"({"interval":2})"))}))); },
         {"single 2026-03-02T01:00:00.000Z Lunch", "series 2026-03-03T00:00:00.000Z Event series"}},
        // The same rule with 2.0: equal as JSON values, but a rule reader tells them apart.
        {"interval written as a fraction",
         [&] { await(repo->saveEvent(series().copyWith({.recurrence = shared_json::share(serviceRule(R"({"interval":2.0})"))}))); },
         {}},
        {"daily again, one day cancelled",
         [&] {
             // The key is made of the upper-case event id, the local start and the zone. The
             // occurrence at 00:00Z on 3 March starts at 09:00 in Tokyo, hence T090000, and
             // cancelling it leaves the 2nd and the 4th.
             Json exceptions = Json::array({Json{{"exceptionId", "X"},
                                                  {"occurrenceKey", "SERIES/20260303T090000/Asia/Tokyo"},
                                                  {"type", "CANCEL"}}});
             // Rule and exception are stored in one write, so the query never sees the cancelled
             // day combined with the earlier rule.
             await(repo->saveEvent(series().copyWith({.recurrence = shared_json::share(serviceRule()),
                                                      .exceptions = shared_json::share(exceptions)})));
         },
         {"series 2026-03-02T00:00:00.000Z Event series", "single 2026-03-02T01:00:00.000Z Lunch",
          "series 2026-03-04T00:00:00.000Z Event series"}},
        {"a day of the series done",
         [&] { await(repo->setCompletedOnDate(QStringLiteral("series"), QStringLiteral("2026-03-04"), true)); },
         {"series 2026-03-02T00:00:00.000Z Event series", "single 2026-03-02T01:00:00.000Z Lunch",
          "series 2026-03-04T00:00:00.000Z Event series done"}},
        {"the single's day done",
         [&] { await(repo->setCompletedOnDate(QStringLiteral("single"), QStringLiteral("2026-03-02"), true)); },
         {"series 2026-03-02T00:00:00.000Z Event series", "single 2026-03-02T01:00:00.000Z Lunch done",
          "series 2026-03-04T00:00:00.000Z Event series done"}},
        {"the single done as a whole, that day excepted",
         [&] {
             // Sets the event done as a whole and then marks its only day as not done. The range
             // shows the state of the day, so "done" disappears from the single event.
             await(repo->setCompleted(QStringLiteral("single"), true));
             await(repo->setCompletedOnDate(QStringLiteral("single"), QStringLiteral("2026-03-02"), false));
         },
         {"series 2026-03-02T00:00:00.000Z Event series", "single 2026-03-02T01:00:00.000Z Lunch",
          "series 2026-03-04T00:00:00.000Z Event series done"}},
        {"the single moved out of the range",
         [&] {
             // Moves both ends to 10 March. The id stays the same, so an entry kept under the old
             // times would still put the event in the window.
             saveGuest(s.getById(QStringLiteral("single"))
                           ->copyWith({.start = QStringLiteral("2026-03-10T01:00:00.000Z"),
                                       .end = QStringLiteral("2026-03-10T02:00:00.000Z")}));
         },
         {"series 2026-03-02T00:00:00.000Z Event series", "series 2026-03-04T00:00:00.000Z Event series done"}},
        {"the series deleted", [&] { await(service().deleteEvent(series(), MirvoEventService::guestIdentity)); }, {}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        const QStringList got = shownByService(s.eventsInRange(from, to, true));
        // Compared through QByteArray, since == on two const char pointers would compare
        // addresses, not text.
        if (QByteArray(step.name) == "interval written as a fraction") {
            // Whatever the rule reader makes of it, the query answers as a fresh expansion would.
            QStringList expected;
            try {
                // Builds the expected list without the service's range query: the stored series is
                // encoded as expansion input and expanded directly over the same window.
                Json input = CalendarEventCodec::toInput(series(), QStringLiteral("Asia/Tokyo"));
                input["eventId"] = "series";
                // The single event is no part of the expansion, so it is added by hand and the
                // sort below puts it in its place.
                expected.append(QStringLiteral("single 2026-03-02T01:00:00.000Z Lunch"));
                for (const CalendarEvent &o : OccurrenceExpansion::expand(input, QStringLiteral("Asia/Tokyo"), from, to))
                    expected.append(QStringLiteral("series %1 Event series").arg(o.start()));
                // Field 1 of "id start title" is the start text, the key the range query sorts
                // timed events by.
                std::stable_sort(expected.begin(), expected.end(), [](const QString &a, const QString &b) {
                    return a.section(u' ', 1, 1) < b.section(u' ', 1, 1);
                });
            } catch (const std::exception &) {
                // If the expansion throws, the query is expected to leave the series out and keep
                // the single event, as it does for any broken series when it is not strict.
                expected = QStringList{QStringLiteral("single 2026-03-02T01:00:00.000Z Lunch")};
            }
            EXPECT_EQ(got, expected);
            // Leaves the loop body early because this step's expected list in the table is only a
            // placeholder.
            continue;
        }
        EXPECT_EQ(got, step.expected);
    }
}

TEST_F(EventServiceTest, RangeQueryFollowsTheDisplayZone)
{
    saveGuest(allDay("day", "2026-03-02", "2026-03-03"));
    // Kept across the settings changes, so a day span worked out for the earlier zone would be
    // noticed.
    const MirvoEventService s = service();
    // 2 March is [1 March 15:00Z, 2 March 15:00Z) in Tokyo and [2 March 00:00Z, 3 March 00:00Z) in London.
    const Instant tokyoOnlyFrom = at("2026-03-01T15:00:00Z"), tokyoOnlyTo = at("2026-03-02T00:00:00Z");
    // The hours from 00:00Z to 15:00Z on 2 March belong to the day in both zones and could not
    // tell them apart, so the two windows cover the parts on either side.
    const Instant londonOnlyFrom = at("2026-03-02T15:00:00Z"), londonOnlyTo = at("2026-03-03T00:00:00Z");
    EXPECT_EQ(s.eventsInRange(tokyoOnlyFrom, tokyoOnlyTo, true).size(), 1u);
    EXPECT_TRUE(s.eventsInRange(londonOnlyFrom, londonOnlyTo, true).empty());
    await(repo->updateSettings(Json{{"timezone", "Europe/London"}}));
    EXPECT_TRUE(s.eventsInRange(tokyoOnlyFrom, tokyoOnlyTo, true).empty());
    EXPECT_EQ(s.eventsInRange(londonOnlyFrom, londonOnlyTo, true).size(), 1u);
    // Going back to the first zone checks that the London span does not stay behind either.
    await(repo->updateSettings(Json{{"timezone", "Asia/Tokyo"}}));
    EXPECT_EQ(s.eventsInRange(tokyoOnlyFrom, tokyoOnlyTo, true).size(), 1u);
    EXPECT_TRUE(s.eventsInRange(londonOnlyFrom, londonOnlyTo, true).empty());
}

// All-day first, then start texts in plain text order (not instant order), equal texts
// in the order of the masters, whatever the length or form of the texts.
TEST_F(EventServiceTest, RangeResultOrderIsTheOrderOfStartTexts)
{
    saveGuest(timed("late", "2026-03-02T05:00:00.000Z", "2026-03-02T06:00:00.000Z"));
    // As an instant this is the earliest of the timed results, yet it comes after the series
    // occurrence at 00:30Z, because the text "T00:30" sorts before "T01:00".
    saveGuest(timed("offset", "2026-03-02T01:00:00+09:00", "2026-03-02T02:00:00+09:00")); // 16:00Z the day before
    saveGuest(timed("tieFirst", "2026-03-02T01:00:00.000Z", "2026-03-02T02:00:00.000Z"));
    saveGuest(timed("tieSecond", "2026-03-02T01:00:00.000Z", "2026-03-02T02:00:00.000Z"));
    // The texts are equal up to the third decimal; then '0' meets 'Z', and '0' is the smaller
    // character, so this event sorts before both ties although all three start at the same
    // instant.
    saveGuest(timed("fourDigits", "2026-03-02T01:00:00.0000Z", "2026-03-02T02:00:00.000Z"));
    saveGuest(allDay("day", "2026-03-02", "2026-03-03"));
    // The occurrence inside the window starts at 2026-03-02T00:30:00.000Z. The one on 1 March ends
    // before the window begins.
    saveGuest(daily(timed("series", "2026-03-01T00:30:00.000Z", "2026-03-01T00:45:00.000Z")));
    const auto events = service().eventsInRange(at("2026-03-01T15:00:00Z"), at("2026-03-02T15:00:00Z"), true);
    QStringList ids;
    for (const CalendarEvent &e : events)
        ids.append(e.id());
    // "offset" precedes "fourDigits" because '+' is a smaller character than '.', the first place
    // where their texts differ.
    EXPECT_EQ(ids, (QStringList{"day", "series", "offset", "fourDigits", "tieFirst", "tieSecond", "late"}));
}

// Starts of the usual forms, far apart and close together, in a shuffled order of
// masters: the result follows the text order with ties in master order, as when
// texts of other forms are mixed in.
TEST_F(EventServiceTest, RangeResultOrderHoldsForManyStartsOfTheUsualForms)
{
    std::vector<std::pair<bool, QString>> expected; // (all-day, start) in master order
    // The fixed seed makes every run produce the same 300 events, so a failure can be repeated.
    quint32 seed = 7;
    // Unsigned arithmetic wraps modulo 2^32 by definition. Callers shift the result right by 8,
    // because the low bits of such a generator repeat after short cycles; the remaining 24 bits
    // also fit a positive int.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < 300; ++i) {
        const QString id = QStringLiteral("e%1").arg(i);
        // Offsets run from 0 to 699 days, so the days lie between 1 January 2025 and 1 December
        // 2026, inside the window queried at the end.
        const CivilDate day = CivilDate{2025, 1, 1}.addDays(int(next() >> 8) % 700);
        if (i % 5 == 0) {
            // The Latin-1 buffers are temporaries that live until the whole statement ends, which
            // is long enough for allDay() to copy the text.
            saveGuest(allDay(id, day.toString().toLatin1().constData(),
                             day.addDays(1).toString().toLatin1().constData()));
            expected.emplace_back(true, day.toString());
            continue;
        }
        // Every tenth shares its start with the one before it.
        const QString start = i % 10 == 1 && !expected.empty() && !expected.back().first
                                  ? expected.back().second
                                  : QStringLiteral("%1T%2:%3:%4.%5Z")
                                        .arg(day.toString())
                                        .arg(int(next() >> 8) % 24, 2, 10, QLatin1Char('0'))
                                        .arg(int(next() >> 8) % 60, 2, 10, QLatin1Char('0'))
                                        .arg(int(next() >> 8) % 60, 2, 10, QLatin1Char('0'))
                                        .arg(int(next() >> 8) % 1000, 3, 10, QLatin1Char('0'));
        // One minute long, so every timed event has a valid end after its start, even across
        // midnight.
        const QString end = iso8601::formatUtc(iso8601::parseInstant(start)->plusSeconds(60));
        saveGuest(timed(id, start.toLatin1().constData(), end.toLatin1().constData()));
        expected.emplace_back(false, start);
    }
    // Positions are sorted instead of the pairs themselves, because the position is also the
    // number in the event's id.
    std::vector<size_t> order(expected.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Has to be a stable sort: entries with equal keys keep the order in which they were saved,
    // the master order the query is expected to follow.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (expected[a].first != expected[b].first)
            return expected[a].first;
        return expected[a].second < expected[b].second;
    });
    QStringList want, got;
    for (size_t i : order)
        want.append(QStringLiteral("e%1 %2").arg(i).arg(expected[i].second));
    // The window reaches past every generated day on both sides, so the comparison also catches
    // missing or surplus events.
    for (const CalendarEvent &e : service().eventsInRange(at("2024-12-01T00:00:00Z"), at("2027-01-01T00:00:00Z"), true))
        got.append(e.id() + u' ' + e.start());
    EXPECT_EQ(got, want);
}

TEST_F(EventServiceTest, RangeQueryShowsAChangeThatKeepsTheTimes)
{
    // Documents of earlier editions carry no revisions; such an event is shown with
    // revision 1, and that copy must not outlive a change of the event.
    saveGuest(timed("old", "2026-03-02T01:00:00.000Z", "2026-03-02T02:00:00.000Z"));
    // Edits the stored JSON and loads it into a new repository, as if the program had started with
    // that document. The revision is removed from each event every time, so two loaded documents
    // cannot be told apart by revision. The old repository is gone afterwards, and with it any
    // service built on it.
    const auto reload = [this](const std::function<void(Json &)> &edit) {
        Json document = repo->workspace().toJson();
        for (Json &e : document["events"]) {
            e.erase("localRevision");
            edit(e);
        }
        await(prefs->set(PreferencesStorage::workspaceKey, QString::fromUtf8(json::dump(document))));
        repo = std::make_unique<WorkspaceRepository>(std::make_shared<PreferencesStorage>(prefs),
                                                     AppSettings::defaults());
        await(repo->initialize(QStringLiteral("Asia/Tokyo")));
    };
    reload([](Json &) {});
    ASSERT_FALSE(repo->events().front().localRevision());

    const Instant from = at("2026-03-01T15:00:00Z"), to = at("2026-03-02T15:00:00Z");
    // Builds its service anew for each query, since reload() replaces the repository.
    const auto range = [&] { return shownByService(service().eventsInRange(from, to, true)); };
    EXPECT_EQ(range(), (QStringList{"old 2026-03-02T01:00:00.000Z Event old"}));
    await(repo->setCompleted(QStringLiteral("old"), true));
    EXPECT_EQ(range(), (QStringList{"old 2026-03-02T01:00:00.000Z Event old done"}));
    // Another document with the same event under a new title.
    reload([](Json &e) { e["title"] = "Renamed"; });
    EXPECT_EQ(range(), (QStringList{"old 2026-03-02T01:00:00.000Z Renamed done"}));
    // The stored event has no revision, so the 1 is supplied when the event is shown.
    const auto shownRevision = service().eventsInRange(from, to, true).front().localRevision();
    EXPECT_EQ(shownRevision, 1);
}
