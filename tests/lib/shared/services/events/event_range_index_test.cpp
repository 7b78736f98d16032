// The range index on its own: built from a list of masters and a zone, queried
// for a window, kept per document and rebuilt from the last one after a change.

#include "shared/services/events/event_range_index.h"

#include "shared/utils/errors.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"

#include <gtest/gtest.h>

namespace {

// Checks which events the index returns for a time window, in what order and with what completion
// state. Small builders make masters in memory, and the query helper turns each result into a line
// of id, start text and an optional "done", so one list comparison covers membership, order and
// completion together. The earlier tests construct an index directly, with or without a previous
// one to build from. The last two go through ofGuest, ofAccount and EventRangeIndexBuild, which
// keep an index between calls, so the order of calls matters there and pointer equality tells
// whether the kept one was handed out.
const QString kIndexZone = QStringLiteral("Asia/Tokyo");
const QString kLondon = QStringLiteral("Europe/London");
const QString kMine = QStringLiteral("mirvo:MINE");

// The parse result is dereferenced unchecked, so the text must be a valid instant.
Instant rangeAt(const char *iso) { return *iso8601::parseInstant(QString::fromLatin1(iso)); }

// Sets the id, title, times and zone over whatever the passed fields hold; other fields, such as
// completed or deletedAt, pass through. The start and end stay plain text and are not parsed here,
// which lets a test make a master with unreadable times.
CalendarEvent timed(const char *id, const char *start, const char *end, CalendarEvent::Fields f = {})
{
    f.id = QString::fromLatin1(id);
    // A calendar given by the caller stands, which is how an event gets into a calendar that query
    // does not show.
    if (f.calendarId.isEmpty())
        f.calendarId = kMine;
    f.title = f.id;
    f.start = QString::fromLatin1(start);
    f.end = QString::fromLatin1(end);
    f.timeZone = kIndexZone;
    return CalendarEvent(std::move(f));
}

// Start and end are plain dates, and the end date is exclusive: "2026-03-02" to "2026-03-03"
// covers 2 March alone.
CalendarEvent allDay(const char *id, const char *start, const char *end, CalendarEvent::Fields f = {})
{
    f.allDay = true;
    return timed(id, start, end, std::move(f));
}

// Merges the patch over a daily, never-ending base rule: keys in the patch replace those of the
// base and the rest stay. The default "{}" changes nothing, while {"interval":2} gives every other
// day.
SharedJson indexRule(const char *patch = "{}")
{
    Json r = Json::parse(R"({"specVersion":1,"frequency":"DAILY","interval":1,"weekStart":"MO","end":{"type":"NEVER"}})");
    r.merge_patch(Json::parse(patch));
    return shared_json::share(std::move(r));
}

// A daily series at 09:00 Tokyo from 1 March 2026.
CalendarEvent daily(const char *id, CalendarEvent::Fields f = {})
{
    // Fills in the plain daily rule only when the caller gave none, so a test can pass its own.
    if (!f.recurrence)
        f.recurrence = indexRule();
    return timed(id, "2026-03-01T00:00:00.000Z", "2026-03-01T00:30:00.000Z", std::move(f));
}

// Keeps the order of the events, so comparing two of these lists also compares the sorting.
QStringList indexShown(const std::vector<CalendarEvent> &events)
{
    QStringList out;
    for (const CalendarEvent &e : events)
        out.append(QStringLiteral("%1 %2%3").arg(e.id(), e.start(), e.completed() ? QStringLiteral(" done") : QString()));
    return out;
}

// 2 March 2026 in Tokyo.
const Instant kDayFrom = rangeAt("2026-03-01T15:00:00Z"), kDayTo = rangeAt("2026-03-02T15:00:00Z");

// The default window is one Tokyo day. Tokyo is nine hours ahead of UTC, so 2 March runs from
// 15:00Z on 1 March up to, but not including, 15:00Z on 2 March.
QStringList query(const EventRangeIndex &index, Instant from = kDayFrom, Instant to = kDayTo,
                  bool showCompleted = true)
{
    // Only kMine is visible, and the final false makes the lookup lax: an unreadable master is
    // left out instead of throwing.
    return indexShown(index.eventsInRange(from, to, {kMine}, showCompleted, false));
}

} // namespace

TEST(EventRangeIndex, WindowTakesWhatOverlapsItInVisibleCalendars)
{
    CalendarEvent::Fields hidden{.calendarId = QStringLiteral("mirvo:OTHER")};
    CalendarEvent::Fields deleted{.deletedAt = rangeAt("2026-02-01T00:00:00Z")};
    // Each master probes one edge of the window. An event ending exactly at 15:00Z on 1 March, or
    // starting exactly at 15:00Z on 2 March, is outside; one of zero length is inside at the
    // window's start but outside at its end. "across" starts before the window and ends after it,
    // so it must be found by overlap and not by its start.
    const std::vector<CalendarEvent> masters = {
        timed("inside", "2026-03-02T01:00:00.000Z", "2026-03-02T02:00:00.000Z"),
        timed("endsAtStart", "2026-03-01T14:00:00.000Z", "2026-03-01T15:00:00.000Z"),
        timed("startsAtEnd", "2026-03-02T15:00:00.000Z", "2026-03-02T16:00:00.000Z"),
        timed("pointAtStart", "2026-03-01T15:00:00.000Z", "2026-03-01T15:00:00.000Z"),
        timed("pointAtEnd", "2026-03-02T15:00:00.000Z", "2026-03-02T15:00:00.000Z"),
        timed("across", "2026-03-01T00:00:00.000Z", "2026-03-04T00:00:00.000Z"),
        allDay("day", "2026-03-02", "2026-03-03"),
        allDay("dayBefore", "2026-03-01", "2026-03-02"),
        timed("hidden", "2026-03-02T01:00:00.000Z", "2026-03-02T02:00:00.000Z", hidden),
        timed("deleted", "2026-03-02T03:00:00.000Z", "2026-03-02T04:00:00.000Z", deleted),
        daily("series"),
    };
    // Expected in display order, not master order. The series appears once, with the start of its
    // 2 March occurrence, while "across" keeps its own earlier start.
    const QStringList guestOnes = {"day 2026-03-02",
                                   "across 2026-03-01T00:00:00.000Z",
                                   "pointAtStart 2026-03-01T15:00:00.000Z",
                                   "series 2026-03-02T00:00:00.000Z",
                                   "inside 2026-03-02T01:00:00.000Z"};
    EXPECT_EQ(query(EventRangeIndex(masters, kIndexZone, EventRangeIndex::Source::guest)), guestOnes);

    // The account's masters hold no deleted events: whatever it is given, it shows.
    QStringList accountOnes = guestOnes;
    // Its 03:00Z start is later than the 01:00Z of "inside", so it belongs at the end of the list.
    accountOnes.append(QStringLiteral("deleted 2026-03-02T03:00:00.000Z"));
    EXPECT_EQ(query(EventRangeIndex(masters, kIndexZone, EventRangeIndex::Source::account)), accountOnes);

    // The same window in London ends at 15:00Z on 2 March, and the all-day days move with the zone.
    const EventRangeIndex london(masters, kLondon, EventRangeIndex::Source::guest);
    EXPECT_EQ(london.zone(), kLondon);
    // London is on UTC in early March, so this window runs from 00:00Z to 00:00Z. The two events
    // starting at 15:00Z on 2 March now fall inside, and the zero-length one at 15:00Z on 1 March
    // falls before it.
    EXPECT_EQ(query(london, rangeAt("2026-03-02T00:00:00Z"), rangeAt("2026-03-03T00:00:00Z")),
              (QStringList{"day 2026-03-02", "across 2026-03-01T00:00:00.000Z", "series 2026-03-02T00:00:00.000Z",
                           "inside 2026-03-02T01:00:00.000Z", "startsAtEnd 2026-03-02T15:00:00.000Z",
                           "pointAtEnd 2026-03-02T15:00:00.000Z"}));
}

// All-day first, then by start text in text order, ties in master order; also when
// a start text of another form sends the sort down its general path.
TEST(EventRangeIndex, DisplayOrderIsAllDayThenStartText)
{
    // Deliberately out of display order. "early" starts at 23:00Z on 1 March, which is already
    // 08:00 on 2 March in Tokyo, and the two ties share a start with the series placed between
    // them.
    std::vector<CalendarEvent> masters = {
        timed("late", "2026-03-02T05:00:00.000Z", "2026-03-02T06:00:00.000Z"),
        timed("tieFirst", "2026-03-02T01:00:00.000Z", "2026-03-02T02:00:00.000Z"),
        daily("series"),
        timed("tieSecond", "2026-03-02T01:00:00.000Z", "2026-03-02T02:00:00.000Z"),
        allDay("day", "2026-03-02", "2026-03-03"),
        timed("early", "2026-03-01T23:00:00.000Z", "2026-03-02T00:00:00.000Z"),
    };
    // Builds a new index from the given list on each call, so the same check can run again after a
    // master is added.
    const auto ids = [](const std::vector<CalendarEvent> &m) {
        QStringList out;
        for (const CalendarEvent &e : EventRangeIndex(m, kIndexZone, EventRangeIndex::Source::guest)
                                          .eventsInRange(kDayFrom, kDayTo, {kMine}, true, false))
            out.append(e.id());
        return out;
    };
    EXPECT_EQ(ids(masters), (QStringList{"day", "early", "series", "tieFirst", "tieSecond", "late"}));

    // "+09:00" is 16:00Z the day before, yet its text sorts just before "2026-03-02T01:00:00.000Z".
    masters.push_back(timed("offset", "2026-03-02T01:00:00+09:00", "2026-03-02T02:00:00+09:00"));
    // The two texts first differ after the seconds, where "+" sorts before ".". Sorting by instant
    // would instead put "offset" ahead of "early", since 16:00Z comes before 23:00Z on 1 March.
    EXPECT_EQ(ids(masters), (QStringList{"day", "early", "series", "offset", "tieFirst", "tieSecond", "late"}));
}

TEST(EventRangeIndex, CompletionFollowsTheSource)
{
    // Separates the two ways to be done: "flagged" has only the event-wide flag, while the other
    // two have only a mark for the date 2 March.
    const std::vector<CalendarEvent> masters = {
        timed("flagged", "2026-03-02T01:00:00.000Z", "2026-03-02T02:00:00.000Z", {.completed = true}),
        timed("markedThatDay", "2026-03-02T03:00:00.000Z", "2026-03-02T04:00:00.000Z",
              {.completedDates = {QStringLiteral("2026-03-02")}}),
        daily("series", {.completedDates = {QStringLiteral("2026-03-02")}}),
    };
    // One combination of source and showCompleted with the lines it must give. With showCompleted
    // false, done events are dropped: a guest loses all three, while an account keeps "flagged"
    // because it does not count as done there.
    struct Case {
        EventRangeIndex::Source source;
        bool showCompleted;
        QStringList expected;
    } cases[] = {
        {EventRangeIndex::Source::guest, true,
         {"series 2026-03-02T00:00:00.000Z done", "flagged 2026-03-02T01:00:00.000Z done",
          "markedThatDay 2026-03-02T03:00:00.000Z done"}},
        {EventRangeIndex::Source::guest, false, {}},
        // An account's flag alone marks nothing done: only marks of the day do.
        {EventRangeIndex::Source::account, true,
         {"series 2026-03-02T00:00:00.000Z done", "flagged 2026-03-02T01:00:00.000Z",
          "markedThatDay 2026-03-02T03:00:00.000Z done"}},
        {EventRangeIndex::Source::account, false, {"flagged 2026-03-02T01:00:00.000Z"}},
    };
    for (const Case &c : cases) {
        // Names the combination in a failure message, as all rows share one assertion.
        SCOPED_TRACE(testing::Message() << (c.source == EventRangeIndex::Source::guest ? "guest" : "account") << " "
                                        << c.showCompleted);
        EXPECT_EQ(query(EventRangeIndex(masters, kIndexZone, c.source), kDayFrom, kDayTo, c.showCompleted), c.expected);
    }
    // The next day is not done: the series shows it either way.
    const EventRangeIndex guest(masters, kIndexZone, EventRangeIndex::Source::guest);
    // Tokyo has no daylight saving, so adding 86400 seconds gives exactly the next local day. The
    // mark for 2 March must not spread to the occurrence of 3 March, which therefore survives even
    // with completed events hidden.
    EXPECT_EQ(query(guest, kDayTo, kDayTo.plusSeconds(86400), false), QStringList{"series 2026-03-03T00:00:00.000Z"});
}

TEST(EventRangeIndex, UnreadableMasterIsSkippedUnlessStrict)
{
    const std::vector<CalendarEvent> masters = {
        timed("good", "2026-03-02T01:00:00.000Z", "2026-03-02T02:00:00.000Z"),
        timed("bad", "yesterday", "today"),
    };
    // Building must succeed with the bad master in the list; its failure may surface only when a
    // query asks for it.
    const EventRangeIndex index(masters, kIndexZone, EventRangeIndex::Source::guest);
    EXPECT_EQ(query(index), QStringList{"good 2026-03-02T01:00:00.000Z"});
    // The last argument makes the query strict, so the visible unreadable master throws instead of
    // being skipped.
    EXPECT_THROW(index.eventsInRange(kDayFrom, kDayTo, {kMine}, true, true), FormatError);
    // Out of sight, it fails nothing.
    EXPECT_EQ(index.eventsInRange(kDayFrom, kDayTo, {}, true, true).size(), 0u);
}

// An index built from the last one answers as one built afresh, whatever changed.
TEST(EventRangeIndex, RebuiltFromThePreviousAnswersAsAFreshOne)
{
    const std::vector<CalendarEvent> before = {
        timed("single", "2026-03-02T01:00:00.000Z", "2026-03-02T02:00:00.000Z"),
        daily("series"),
        allDay("day", "2026-03-02", "2026-03-03"),
        timed("kept", "2026-03-03T01:00:00.000Z", "2026-03-03T02:00:00.000Z"),
    };
    // Every rebuild below receives the address of this one index, so it has to outlive the loop.
    const EventRangeIndex previous(before, kIndexZone, EventRangeIndex::Source::guest);
    (void)query(previous); // its entries make their shown copies

    // A named edit applied in place to a copy of the starting list. The cases cover changed times,
    // rules and marks, as well as order, removal, addition and replaced records.
    struct Change {
        const char *name;
        std::function<void(std::vector<CalendarEvent> &)> apply;
    } changes[] = {
        {"a single moved to the next day",
         [](auto &m) { m[0] = m[0].copyWith({.start = QStringLiteral("2026-03-03T01:00:00.000Z"),
                                             .end = QStringLiteral("2026-03-03T02:00:00.000Z")}); }},
        {"a single's day marked done", [](auto &m) { m[0] = m[0].copyWith({.completedDates = QSet<QString>{"2026-03-02"}}); }},
        {"every other day", [](auto &m) { m[1] = m[1].copyWith({.recurrence = indexRule(R"({"interval":2})")}); }},
        {"an interval written as a fraction",
         [](auto &m) { m[1] = m[1].copyWith({.recurrence = indexRule(R"({"interval":1.0})")}); }},
        {"a series day done", [](auto &m) { m[1] = m[1].copyWith({.completedDates = QSet<QString>{"2026-03-03"}}); }},
        {"reordered and one removed", [](auto &m) { m = {m[3], m[2], m[1]}; }},
        {"a new event", [](auto &m) { m.push_back(allDay("new", "2026-03-03", "2026-03-05")); }},
        {"same content, new records", [](auto &m) {
             for (CalendarEvent &e : m)
                 e = CalendarEvent::fromJson(e.toJson());
         }},
    };
    // Three Tokyo days, 2 to 4 March, so that moved and added events stay in view. The
    // every-other-day series, counted from 1 March, then shows only on 3 March, where the daily
    // one shows on all three.
    const Instant from = kDayFrom, to = kDayTo.plusSeconds(2 * 86400);
    for (const Change &c : changes) {
        SCOPED_TRACE(c.name);
        // Starts from the original list each time, so the changes do not add up.
        std::vector<CalendarEvent> after = before;
        c.apply(after);
        // Differs from the fresh index below only in being given the previous one, so any
        // difference in their answers comes from what was taken over.
        const EventRangeIndex rebuilt(after, kIndexZone, EventRangeIndex::Source::guest, &previous);
        const EventRangeIndex fresh(after, kIndexZone, EventRangeIndex::Source::guest);
        EXPECT_EQ(query(rebuilt, from, to), query(fresh, from, to));
        // Hiding completed events as well catches a stale completion state, for instance after a
        // day was newly marked done.
        EXPECT_EQ(query(rebuilt, from, to, false), query(fresh, from, to, false));
        // A lax query hides a failing series; a strict one names the failure.
        auto strict = [&](const EventRangeIndex &index) {
            // Turns a failure into a one-line list holding its message, so a rebuilt index must
            // fail exactly as a fresh one does, and success on one side with failure on the other
            // shows up as a mismatch.
            try {
                return indexShown(index.eventsInRange(from, to, {kMine}, true, true));
            } catch (const std::exception &e) {
                return QStringList{QString::fromUtf8(e.what())};
            }
        };
        EXPECT_EQ(strict(rebuilt), strict(fresh));
    }
    // Another zone takes nothing over.
    const EventRangeIndex london(before, kLondon, EventRangeIndex::Source::guest, &previous);
    // An all-day 2 March begins at 15:00Z the day before in Tokyo but at 00:00Z in London, so
    // bounds worked out for the previous index would not fit this one.
    EXPECT_EQ(query(london, from, to), query(EventRangeIndex(before, kLondon, EventRangeIndex::Source::guest), from, to));
}

TEST(EventRangeIndex, OneIsKeptPerDocumentAndZone)
{
    const SharedList<CalendarEvent> events(
        std::vector<CalendarEvent>{timed("single", "2026-03-02T01:00:00.000Z", "2026-03-02T02:00:00.000Z")});
    const auto first = EventRangeIndex::ofGuest(events, kIndexZone);
    // Compares the pointers and not the contents: the second call must hand out the very same
    // index.
    EXPECT_EQ(EventRangeIndex::ofGuest(events, kIndexZone), first);
    EXPECT_EQ(query(*first), QStringList{"single 2026-03-02T01:00:00.000Z"});
    // The document stored again for a settings change: a new list of the same records.
    EXPECT_EQ(EventRangeIndex::ofGuest(SharedList<CalendarEvent>(std::vector<CalendarEvent>{events[0]}), kIndexZone),
              first);

    // A list with a changed event is a new document.
    const SharedList<CalendarEvent> changed(std::vector<CalendarEvent>{
        events[0].copyWith({.start = QStringLiteral("2026-03-02T03:00:00.000Z"),
                            .end = QStringLiteral("2026-03-02T04:00:00.000Z")})});
    const auto second = EventRangeIndex::ofGuest(changed, kIndexZone);
    EXPECT_NE(second, first);
    EXPECT_EQ(query(*second), QStringList{"single 2026-03-02T03:00:00.000Z"});
    EXPECT_EQ(query(*first), QStringList{"single 2026-03-02T01:00:00.000Z"}); // held, unchanged
    // The list is the same as for the index before; the zone alone calls for another one.
    const auto inLondon = EventRangeIndex::ofGuest(changed, kLondon);
    EXPECT_NE(inLondon, second);
    EXPECT_EQ(inLondon->zone(), kLondon);

    // The account's: keyed by the snapshot object, and read through its records.
    const Json document = Json::parse(R"({"userId": "7", "records": {
        "MINE": {"type": "CALENDAR", "id": "MINE", "server": {"name": "Mine"}},
        "A1": {"type": "EVENT", "id": "A1", "server": {"calendarId": "MINE", "title": "A1", "allDay": false,
               "start": {"instant": "2026-03-02T01:00:00Z", "localDateTime": "2026-03-02T10:00:00", "timeZone": "Asia/Tokyo"},
               "end": {"instant": "2026-03-02T02:00:00Z", "localDateTime": "2026-03-02T11:00:00", "timeZone": "Asia/Tokyo"},
               "reminders": [], "exceptions": [], "attachments": [],
               "todo": {"marks": [{"date": "2026-03-02", "completed": true, "updatedAt": 1}]}}},
        "GONE": {"type": "EVENT", "id": "GONE", "deleted": true, "server": {}}}})");
    // Copies the document into a new object. The equal copy made further down therefore has the
    // same content at a different address.
    const AccountSnapshot snapshot = std::make_shared<const Json>(document);
    const auto account = EventRangeIndex::ofAccount(snapshot, kIndexZone);
    EXPECT_EQ(EventRangeIndex::ofAccount(snapshot, kIndexZone), account);
    EXPECT_EQ(query(*account), QStringList{"A1 2026-03-02T01:00:00Z done"});
    const auto equalCopy = EventRangeIndex::ofAccount(std::make_shared<const Json>(document), kIndexZone);
    // Equal content is not enough here, unlike for a guest, where a new list of the same records
    // still gets the kept index.
    EXPECT_NE(equalCopy, account);
    EXPECT_EQ(query(*equalCopy), query(*account));
}

TEST(EventRangeIndex, ABuildInSlicesIsKeptUnlessAnotherTookItsPlace)
{
    const SharedList<CalendarEvent> events(std::vector<CalendarEvent>{
        timed("single", "2026-03-02T01:00:00.000Z", "2026-03-02T02:00:00.000Z"), daily("series"),
        allDay("day", "2026-03-02", "2026-03-03"), daily("other")});
    // The reference answer comes from an index constructed directly, which the sliced build has to
    // match.
    const QStringList expected = query(EventRangeIndex(events.items(), kIndexZone, EventRangeIndex::Source::guest));

    // A master a slice; the kept index of the document then serves at once.
    auto build = EventRangeIndexBuild::ofGuest(events, kIndexZone);
    // Counting starts at one because the call that finishes the build returns true and never
    // reaches the loop body. Four masters mean three calls returning false and a fourth returning
    // true.
    int slices = 1;
    // The callback asks to stop every time, yet each call still gets one master done, so the loop
    // ends.
    while (!build->advance([] { return true; }))
        ++slices;
    EXPECT_EQ(slices, 4);
    EXPECT_EQ(query(*build->index()), expected);
    EXPECT_EQ(EventRangeIndex::ofGuest(events, kIndexZone), build->index());
    // With the index already kept, a new build is complete on its first call, even though the
    // callback asks to stop at once.
    EXPECT_TRUE(EventRangeIndexBuild::ofGuest(events, kIndexZone)->advance([] { return true; }));

    // A change while a build of the older list runs: the newer index stays kept.
    const SharedList<CalendarEvent> older(std::vector<CalendarEvent>{events[0], events[1]});
    auto stale = EventRangeIndexBuild::ofGuest(older, kIndexZone);
    // One of the two masters is done, so the build is still under way when the next line changes
    // the kept index.
    EXPECT_FALSE(stale->advance([] { return true; }));
    const auto newer = EventRangeIndex::ofGuest(events, kLondon);
    // Without a callback, the build runs through to its end in one call.
    EXPECT_TRUE(stale->advance());
    // Losing its place does not spoil the stale build: it still answers correctly for the older
    // list it was started with.
    EXPECT_EQ(query(*stale->index()), query(EventRangeIndex(older.items(), kIndexZone, EventRangeIndex::Source::guest)));
    // The same pointer as before shows that the late finish did not displace the newer index.
    EXPECT_EQ(EventRangeIndex::ofGuest(events, kLondon), newer);

    // Two builds of one document: the one that ends second takes the kept one.
    auto first = EventRangeIndexBuild::ofGuest(older, kIndexZone), second = EventRangeIndexBuild::ofGuest(older, kIndexZone);
    // Both builds were created before either had finished, so neither could start out with the
    // other's index.
    EXPECT_TRUE(first->advance());
    EXPECT_TRUE(second->advance());
    // The second build gives out the first one's index, so callers of either share a single
    // object, which is also the one kept.
    EXPECT_EQ(second->index(), first->index());
    EXPECT_EQ(EventRangeIndex::ofGuest(older, kIndexZone), first->index());
}
