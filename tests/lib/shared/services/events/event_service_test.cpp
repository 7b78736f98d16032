/*
 * Tests the event service as a guest uses it, with the workspace repository as the store. Events
 * are saved through the service, and results are read back by range query, by id or from the
 * trash. Where a test needs a state the service would refuse or handle differently, it writes to
 * the repository directly. Services are mostly built afresh per call, so what carries over between
 * steps lies in the repository, the preferences and the fake clock.
 */
#include "event_service_fixture.h"

#include "shared/utils/errors.h"

using namespace event_service_testing;
using testing_support::await;

namespace {

// Passes only if fn throws an Error whose message() equals the text exactly. Returning normally or
// throwing another standard exception is reported as a failure with the expected message, and the
// test goes on.
template <typename Error, typename Fn>
void expectRefusal(Fn &&fn, const char *message)
{
    try {
        fn();
        ADD_FAILURE() << "accepted; expected " << message;
    } catch (const Error &e) {
        // This handler has to stand before the one for std::exception, since handlers are tried in
        // order and the general one would also take any Error derived from it.
        EXPECT_EQ(e.message(), QString::fromUtf8(message));
    } catch (const std::exception &e) {
        ADD_FAILURE() << "unexpected " << e.what() << "; expected " << message;
    }
}

// Each of these characters lies outside the Basic Multilingual Plane and takes two UTF-16 units,
// so astral(200).size() is 400. That shows whether a limit counts characters or units.
QString astral(int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += QString::fromUcs4(U"\U0001F600", 1);
    return s;
}

QStringList ids(const std::vector<CalendarEvent> &events)
{
    QStringList out;
    for (const CalendarEvent &e : events)
        out.append(e.id());
    return out;
}

} // namespace

TEST_F(EventServiceTest, FieldLimits)
{
    const CalendarEvent base = timed("L", "2026-02-05T01:00:00.000Z", "2026-02-05T02:00:00.000Z");
    QList<qint64> many;
    // The offsets 0 to 20 are distinct and each is allowed, so the number of reminders is the sole
    // reason for refusal.
    for (int i = 0; i < 21; ++i)
        many.append(i);
    Json attachments = Json::array();
    for (int i = 0; i < 21; ++i)
        attachments.push_back(Json{{"attachmentId", QString::number(i).toStdString()}});
    Json exceptions = Json::array();
    for (int i = 0; i < 51; ++i)
        exceptions.push_back(Json{{"exceptionId", QString::number(i).toStdString()}, {"occurrenceKey", "L/x"}, {"type", "CANCEL"}});
    // Where a limit has an accepted and a refused case, they sit on both sides of it: offset
    // 525600 passes and 525601 fails, 200 title characters pass and 201 fail. The first title is
    // 400 UTF-16 units long, so titles are counted by character.
    struct Case {
        const char *name;
        CalendarEvent event;
        bool accepted;
    } cases[] = {
        {"offset 0 and 525600", base.copyWith({.reminders = QList<qint64>{0, 525600}}), true},
        {"offset 525601", base.copyWith({.reminders = QList<qint64>{525601}}), false},
        {"negative offset", base.copyWith({.reminders = QList<qint64>{-1}}), false},
        {"21 reminders", base.copyWith({.reminders = many}), false},
        {"repeated offset", base.copyWith({.reminders = QList<qint64>{10, 10}}), false},
        {"21 attachments", base.copyWith({.attachments = shared_json::share(attachments)}), false},
        {"51 exceptions", daily(base).copyWith({.exceptions = shared_json::share(exceptions)}), false},
        {"200 astral characters", base.copyWith({.title = astral(200)}), true},
        {"201 astral characters", base.copyWith({.title = astral(201)}), false},
        {"location 501", base.copyWith({.location = QString(501, QLatin1Char('x'))}), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is saved under its own name as id, so an accepted event is new and never meets
        // the revision of an earlier case.
        const CalendarEvent e = c.event.copyWith({.id = QString::fromLatin1(c.name)});
        if (c.accepted)
            EXPECT_EQ(saveGuest(e), e.id());
        else
            expectRefusal<FormatError>([&] { saveGuest(e); }, "Invalid event fields");
    }
}

TEST_F(EventServiceTest, StoredImageMemosDoNotCountForGuests)
{
    // The tags take 12 and 13 characters, 25 together, so 475 filler characters bring the block to
    // 500.
    const QString block = QStringLiteral("<image_memo>") + QString(500 - 25, QLatin1Char('i')) +
                          QStringLiteral("</image_memo>");
    ASSERT_EQ(block.size(), 500);
    const CalendarEvent stored = timed("N", "2026-02-05T01:00:00.000Z", "2026-02-05T02:00:00.000Z")
                                     .copyWith({.notes = block});
    saveGuest(stored);
    const CalendarEvent edited =
        service().getById("N")->copyWith({.notes = block + QString(9900, QLatin1Char('n'))});
    // The notes are 10400 characters long; the 500 of the block already stored with the event are
    // not counted, which leaves 9900.
    EXPECT_EQ(service().notesLengthForSave(edited), 9900);
    EXPECT_NO_THROW(saveGuest(edited));
    const CalendarEvent twice = service().getById("N")->copyWith({.notes = block + block + QString(9600, 'n')});
    // 500 + 500 + 9600 makes 10600, and just one block of 500 is taken off. Otherwise a guest
    // could repeat a stored block without it counting.
    EXPECT_EQ(service().notesLengthForSave(twice), 10100); // only one copy was stored
}

TEST_F(EventServiceTest, StaleRevisionAndIdentityChange)
{
    saveGuest(timed("R", "2026-02-05T01:00:00.000Z", "2026-02-05T02:00:00.000Z"));
    // Plays the part of an open editor: a copy at revision 1 that does not follow later saves.
    const CalendarEvent opened = *service().getById("R");
    EXPECT_EQ(opened.localRevision(), 1);
    // This save matches revision 1 and moves the stored event on, so the next save from the same
    // copy arrives with an outdated revision.
    saveGuest(opened.copyWith({.title = QStringLiteral("first")}));
    expectRefusal<StateError>([&] { saveGuest(opened.copyWith({.title = QStringLiteral("second")})); },
                              "The event changed. Reopen it before saving.");
    // The refused save must leave the stored event untouched.
    EXPECT_EQ(service().getById("R")->title(), "first");

    // Opened while signed in as user 7, saved after signing out.
    expectRefusal<DataSyncException>(
        [&] { await(service().save(*service().getById("R"), QStringLiteral("account:7"))); },
        "Calendar account changed. Reopen the event.");
    // Deletion makes the same identity check as saving, with the same message.
    expectRefusal<DataSyncException>(
        [&] { await(service().deleteEvent(*service().getById("R"), QStringLiteral("account:7"))); },
        "Calendar account changed. Reopen the event.");
}

TEST_F(EventServiceTest, RangeQuery)
{
    // The last argument makes the calendar invisible; events on it drop out of range queries.
    await(repo->saveCalendar(MirvoCalendar(QStringLiteral("mirvo:HIDDEN"), QStringLiteral("Hidden"), 0xFF000000, false)));
    // 3 May in Tokyo begins at 2024-05-02T15:00Z.
    saveGuest(allDay("day", "2024-05-03", "2024-05-04"));
    // An event without length counts as inside when it lies on the start of the window and as
    // outside when it lies on the end. So it belongs to exactly one of two adjoining windows.
    saveGuest(timed("zeroAtStart", "2024-05-02T15:00:00.000Z", "2024-05-02T15:00:00.000Z"));
    saveGuest(timed("zeroAtEnd", "2024-05-03T15:00:00.000Z", "2024-05-03T15:00:00.000Z"));
    saveGuest(timed("early", "2024-05-02T16:00:00.000Z", "2024-05-02T17:00:00.000Z"));
    saveGuest(timed("hidden", "2024-05-02T16:00:00.000Z", "2024-05-02T17:00:00.000Z", "mirvo:HIDDEN"));
    // Starts at 09:00 Tokyo time on 1 May, so each later Tokyo day holds one occurrence, at
    // 00:00Z.
    saveGuest(daily(timed("series", "2024-05-01T00:00:00.000Z", "2024-05-01T00:30:00.000Z")));
    const MirvoEventService s = service();

    // The second window is 2 May in Tokyo. It ends at the instant where "day" and "zeroAtStart"
    // begin, and neither may appear. The third spans 3 and 4 May, so "zeroAtEnd" now lies inside,
    // between the two occurrences of the series by start text.
    struct Case {
        const char *name;
        const char *from, *to;
        QStringList expected;
    } cases[] = {
        {"3 May", "2024-05-02T15:00:00Z", "2024-05-03T15:00:00Z",
         {"day", "zeroAtStart", "early", "series"}},
        {"ends where 3 May begins", "2024-05-01T15:00:00Z", "2024-05-02T15:00:00Z", {"series"}},
        {"two days", "2024-05-02T15:00:00Z", "2024-05-04T15:00:00Z",
         {"day", "zeroAtStart", "early", "series", "zeroAtEnd", "series"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = s.eventsInRange(at(c.from), at(c.to), true);
        EXPECT_EQ(ids(events), c.expected);
    }
    EXPECT_TRUE(s.getById("hidden")); // hidden from the range, still found
    const auto occurrences = s.eventsInRange(at("2024-05-02T15:00:00Z"), at("2024-05-03T15:00:00Z"), true);
    // The last result is an occurrence of the series. It carries a key naming the occurrence and
    // the revision of its master, which a later edit of that occurrence relies on.
    EXPECT_TRUE(occurrences.back().occurrenceKey().has_value());
    EXPECT_EQ(occurrences.back().localRevision(), 1);
}

TEST_F(EventServiceTest, RangeCompletionFilter)
{
    // With this setting off, a query that does not pass true as its third argument leaves
    // completed events out.
    await(repo->updateSettings(Json{{"showCompleted", false}}));
    saveGuest(daily(timed("series", "2026-03-01T00:00:00.000Z", "2026-03-01T00:30:00.000Z")));
    await(service().setCompleted(*service().getById("series"), true, CivilDate{2026, 3, 2}, QStringLiteral("guest")));
    // A two-day event done as a whole, its second day marked not done.
    saveGuest(allDay("twoDays", "2026-03-05", "2026-03-07"));
    // The whole event is set done first and 6 March is then opened again, so the two days give
    // different answers.
    await(repo->setCompleted(QStringLiteral("twoDays"), true));
    await(service().setCompleted(*service().getById("twoDays"), false, CivilDate{2026, 3, 6}, std::nullopt));
    const MirvoEventService s = service();

    // Passing true overrides the setting, so both the ticked occurrence of 2 March and the open
    // one of 3 March come back.
    const auto all = s.eventsInRange(at("2026-03-01T15:00:00Z"), at("2026-03-03T15:00:00Z"), true);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_TRUE(all[0].completed()); // 2 March
    EXPECT_FALSE(all[1].completed());
    const auto open = s.eventsInRange(at("2026-03-01T15:00:00Z"), at("2026-03-03T15:00:00Z"));
    ASSERT_EQ(open.size(), 1u);
    EXPECT_TRUE(open[0].start().startsWith("2026-03-03"));

    // The window is 5 March, where "twoDays" still counts as done; the endless series remains.
    EXPECT_EQ(ids(s.eventsInRange(at("2026-03-04T15:00:00Z"), at("2026-03-05T15:00:00Z"))), (QStringList{"series"}));
    // On 6 March the two-day event is open again and, being all-day, comes before the series.
    EXPECT_EQ(ids(s.eventsInRange(at("2026-03-05T15:00:00Z"), at("2026-03-06T15:00:00Z"))),
              (QStringList{"twoDays", "series"}));
}

TEST_F(EventServiceTest, RangeCompletionFilterLooksAtEveryDayOfTheEvent)
{
    await(repo->updateSettings(Json{{"showCompleted", false}}));
    // Each of its two days ticked one by one: not done as a whole, yet nothing is left to do.
    saveGuest(allDay("ticked", "2026-03-08", "2026-03-10"));
    // Ticks both days separately. The event's own completed flag stays false, so a filter looking
    // at that flag alone would keep showing it.
    for (int day : {8, 9})
        await(service().setCompleted(*service().getById("ticked"), true, CivilDate{2026, 3, day}, std::nullopt));
    ASSERT_FALSE(service().getById("ticked")->completed());
    // A two-day occurrence of a weekly series whose first day is ticked: shown, as its second day is open.
    saveGuest(allDay("weekly", "2026-03-08", "2026-03-10")
                  .copyWith({.recurrence = shared_json::share(Json::parse(
                                 R"({"specVersion":1,"frequency":"WEEKLY","interval":1,"weekStart":"MO","end":{"type":"NEVER"}})"))}));
    // Marks 8 March for the first occurrence and leaves 9 March open.
    await(service().setCompleted(*service().getById("weekly"), true, CivilDate{2026, 3, 8}, std::nullopt));
    const MirvoEventService s = service();

    // Completion is judged on the event's days inside the window. "weekly" disappears when 8 March
    // alone is asked for and shows as soon as 9 March is included, while "ticked" is filtered in
    // every case.
    struct Case {
        const char *name;
        const char *from, *to;
        QStringList filtered, all;
    } cases[] = {
        {"both days", "2026-03-07T15:00:00Z", "2026-03-09T15:00:00Z", {"weekly"}, {"ticked", "weekly"}},
        {"the first day", "2026-03-07T15:00:00Z", "2026-03-08T15:00:00Z", {}, {"ticked", "weekly"}},
        {"the second day", "2026-03-08T15:00:00Z", "2026-03-09T15:00:00Z", {"weekly"}, {"ticked", "weekly"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(s.eventsInRange(at(c.from), at(c.to))), c.filtered);
        // With completed events included, both come back in every window, so the gaps above are
        // due to the filter and not to the times.
        EXPECT_EQ(ids(s.eventsInRange(at(c.from), at(c.to), true)), c.all);
    }
}

TEST_F(EventServiceTest, BrokenSeriesSkippedUnlessStrict)
{
    saveGuest(timed("ok", "2026-03-02T01:00:00.000Z", "2026-03-02T02:00:00.000Z"));
    // A rule the expansion refuses, stored behind the service's back.
    const CalendarEvent broken = timed("broken", "2026-03-02T01:00:00.000Z", "2026-03-02T02:00:00.000Z")
                                     .copyWith({.recurrence = shared_json::share(Json{{"frequency", "HOURLY"}})});
    // Written through the repository, so the checks made when saving through the service do not
    // stop the bad rule.
    await(repo->saveEvent(broken));
    const MirvoEventService s = service();
    // One series that cannot be expanded must not cost the user the rest of the range.
    EXPECT_EQ(ids(s.eventsInRange(at("2026-03-01T15:00:00Z"), at("2026-03-02T15:00:00Z"), true)), (QStringList{"ok"}));
    // The fourth argument asks for strictness: the failure reaches the caller instead of the
    // series being left out.
    EXPECT_ANY_THROW(s.eventsInRange(at("2026-03-01T15:00:00Z"), at("2026-03-02T15:00:00Z"), true, true));
}

TEST_F(EventServiceTest, StrictQueryFailsOnASeriesThatCannotBeExpandedWhereverTheRangeLies)
{
    // Three occurrences from 2 March, and an exception for a fourth the rule never makes.
    Json rule = Json::parse(
        R"({"specVersion":1,"frequency":"DAILY","interval":1,"weekStart":"MO","end":{"type":"COUNT","count":3}})");
    // The rule yields 2, 3 and 4 March at 10:00 in Tokyo. The key names 5 March, so the exception
    // matches no occurrence.
    Json exceptions = Json::array({Json{{"exceptionId", "X"},
                                        {"occurrenceKey", "BEYOND/20260305T100000/Asia/Tokyo"},
                                        {"type", "CANCEL"}}});
    await(repo->saveEvent(timed("BEYOND", "2026-03-02T01:00:00.000Z", "2026-03-02T02:00:00.000Z")
                              .copyWith({.recurrence = shared_json::share(rule),
                                         .exceptions = shared_json::share(exceptions)})));
    const MirvoEventService s = service();
    struct Case {
        const char *name;
        const char *from, *to;
    } cases[] = {
        {"over the series", "2026-03-01T15:00:00Z", "2026-03-04T15:00:00Z"},
        {"a year before it", "2025-03-01T15:00:00Z", "2025-03-02T15:00:00Z"},
        {"a year after it", "2027-03-01T15:00:00Z", "2027-03-02T15:00:00Z"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Even over the series itself nothing is shown: the mismatch drops the whole series, not
        // just the exception.
        EXPECT_TRUE(s.eventsInRange(at(c.from), at(c.to), true).empty());
        // The windows a year away cannot contain an occurrence, yet strict mode still reports the
        // series. A strict caller therefore learns of the defect whichever range it asks for.
        expectRefusal<FormatError>([&] { s.eventsInRange(at(c.from), at(c.to), true, true); },
                                       "Inactive recurrence exception");
    }
}

TEST_F(EventServiceTest, CompletionOfGuestEvents)
{
    saveGuest(timed("one", "2026-03-02T01:00:00.000Z", "2026-03-02T02:00:00.000Z"));
    saveGuest(allDay("three", "2026-03-02", "2026-03-05"));
    // The event lies on a single day, so ticking that day completes the event itself.
    await(service().setCompleted(*service().getById("one"), true, CivilDate{2026, 3, 2}, std::nullopt));
    // The event covers 2 to 4 March. Ticking the middle day records that date and leaves the event
    // as a whole open.
    await(service().setCompleted(*service().getById("three"), true, CivilDate{2026, 3, 3}, std::nullopt));
    EXPECT_TRUE(service().getById("one")->completed());
    const CalendarEvent three = *service().getById("three");
    EXPECT_FALSE(three.completed());
    EXPECT_EQ(three.completedDates(), (QSet<QString>{"2026-03-03"}));
}

TEST_F(EventServiceTest, DeletionGoesThroughTheTrash)
{
    saveGuest(timed("D", "2026-03-02T01:00:00.000Z", "2026-03-02T02:00:00.000Z"));
    await(service().deleteEvent(*service().getById("D"), QStringLiteral("guest")));
    EXPECT_FALSE(service().getById("D"));
    const auto items = await(service().loadTrash());
    ASSERT_EQ(items.size(), 1);
    // A ready item is one whose deletion went through, so it may be offered for restoring.
    EXPECT_TRUE(items[0].ready());
    EXPECT_EQ(items[0].partition(), QStringLiteral("guest"));
    EXPECT_EQ(items[0].event().id(), "D");

    await(service().restoreTrash(items[0]));
    EXPECT_TRUE(await(service().loadTrash()).isEmpty());
    const auto restored = service().eventsInRange(at("2026-03-01T15:00:00Z"), at("2026-03-02T15:00:00Z"), true);
    ASSERT_EQ(restored.size(), 1u);
    // Restoring creates a new event with an id of its own instead of reviving the old one; code
    // that kept "D" will not find it.
    EXPECT_NE(restored[0].id(), "D");
    EXPECT_EQ(restored[0].title(), "Event D");
}

TEST_F(EventServiceTest, TrashStoreFailureDoesNotStopDeletion)
{
    saveGuest(timed("D", "2026-03-02T01:00:00.000Z", "2026-03-02T02:00:00.000Z"));
    // Removes the trash store that SetUp installed. The deletion must then go through without a
    // copy being kept.
    EventTrashStore::setDefaultStore(nullptr);
    await(service().deleteEvent(*service().getById("D"), QStringLiteral("guest")));
    EXPECT_FALSE(service().getById("D"));
}

TEST_F(EventServiceTest, LegacyItemRestoresOnce)
{
    saveGuest(timed("old", "2026-03-02T01:00:00.000Z", "2026-03-02T02:00:00.000Z"));
    // Deleted before the trash stores existed: only the workspace trash holds it.
    await(repo->deleteEvent(QStringLiteral("old")));
    auto items = await(service().loadTrash());
    ASSERT_EQ(items.size(), 1);
    // Items known only from the workspace trash are listed too, marked by the "legacy:" prefix on
    // the event's id.
    EXPECT_EQ(items[0].id(), "legacy:old");
    // Kept as a copy so that the same item can be offered a second time after the trash has
    // emptied.
    const EventTrashItem legacy = items[0];

    await(service().restoreTrash(legacy));
    const auto range = [&] {
        return service().eventsInRange(at("2026-03-01T15:00:00Z"), at("2026-03-02T15:00:00Z"), true);
    };
    ASSERT_EQ(range().size(), 1u);
    EXPECT_NE(range()[0].id(), "old");
    EXPECT_TRUE(await(service().loadTrash()).isEmpty());
    // Restoring the same item again finds nothing to restore and creates nothing.
    expectRefusal<DataSyncException>([&] { await(service().restoreTrash(legacy)); },
                                     "Trash item is no longer available.");
    // Still one event: the refusal comes before anything is created.
    EXPECT_EQ(range().size(), 1u);
}

TEST_F(EventServiceTest, RestoreStoppedHalfWayIsNotRepeated)
{
    saveGuest(timed("X", "2026-03-02T01:00:00.000Z", "2026-03-02T02:00:00.000Z"));
    await(service().deleteEvent(*service().getById("X"), QStringLiteral("guest")));
    const EventTrashItem item = await(service().loadTrash()).front();
    // A first attempt that stopped after recreating the event under the reserved id.
    const QString restoreId = await(service().trash().reserveRestoreId(item.id()));
    Json copy = item.event().toJson();
    copy["id"] = restoreId.toStdString();
    // The revision and the deletion time belong to the deleted event. Without them the copy is
    // saved as a new one.
    copy.erase("localRevision");
    copy.erase("deletedAt");
    saveGuest(CalendarEvent::fromJson(copy));
    await(service().restoreTrash(item));
    // The second attempt accepts the event already there, finishes the restore and clears the
    // trash item.
    EXPECT_EQ(service().eventsInRange(at("2026-03-01T15:00:00Z"), at("2026-03-02T15:00:00Z"), true).size(), 1u);
    EXPECT_TRUE(await(service().loadTrash()).isEmpty());
}

TEST_F(EventServiceTest, WorkspaceTrashExpiresAfterThirtyCalendarDays)
{
    saveGuest(timed("T", "2026-03-02T01:00:00.000Z", "2026-03-02T02:00:00.000Z"));
    // Deleting through the repository puts the event in the workspace trash alone, whose expiry
    // this test is about.
    await(repo->deleteEvent(QStringLiteral("T")));
    // The product is 2,592,000,000 ms, more than a 32-bit int can hold, hence the qint64 factor at
    // the front.
    clock.advance(qint64(30) * 24 * 3600 * 1000); // exactly 30 days: still there
    EXPECT_EQ(await(service().loadTrash()).size(), 1);
    // One millisecond past the limit is enough to expire the item.
    clock.advance(1);
    EXPECT_TRUE(await(service().loadTrash()).isEmpty());
    // Loading the trash also removes the expired record from the repository, so it is not merely
    // hidden from the list.
    EXPECT_TRUE(repo->trash().empty()); // purged for good
}

TEST_F(EventServiceTest, OccurrenceScopes)
{
    saveGuest(daily(timed("S", "2026-03-01T00:00:00.000Z", "2026-03-01T00:30:00.000Z")));
    // The window is 3 March in Tokyo and holds one occurrence, at 00:00Z.
    const auto shown = service().eventsInRange(at("2026-03-02T15:00:00Z"), at("2026-03-03T15:00:00Z"), true);
    ASSERT_EQ(shown.size(), 1u);
    const CalendarEvent occurrence = shown[0];
    // The single scope needs the occurrence key, since the id alone names the whole series.
    await(service().save(occurrence.copyWith({.title = QStringLiteral("moved title")}), QStringLiteral("guest"),
                         EventEditScope::single, occurrence.occurrenceKey()));
    EXPECT_EQ(service().eventsInRange(at("2026-03-02T15:00:00Z"), at("2026-03-03T15:00:00Z"), true)[0].title(),
              "moved title");

    // Deleting one occurrence leaves the very cancel exception the trash item recorded.
    const CalendarEvent next =
        service().eventsInRange(at("2026-03-03T15:00:00Z"), at("2026-03-04T15:00:00Z"), true)[0];
    // Deletes the occurrence of 4 March only; the master S stays and is compared further down.
    await(service().deleteEvent(next, QStringLiteral("guest"), next.occurrenceKey(), EventEditScope::single));
    EXPECT_TRUE(service().eventsInRange(at("2026-03-03T15:00:00Z"), at("2026-03-04T15:00:00Z"), true).empty());
    const auto items = await(service().loadTrash());
    ASSERT_EQ(items.size(), 1);
    // The trash keeps the occurrence as a plain event without a rule, so it does not stand for the
    // whole series.
    EXPECT_FALSE(items[0].event().recurrence());
    // The fingerprint recorded with the item matches the series as it is now, with its cancel
    // exception. Any difference between the recorded and the stored exception would break the
    // match.
    EXPECT_EQ(items[0].afterFingerprint(), EventTrashStore::fingerprint(*service().getById("S")));
    // A non-repeating master refuses an occurrence edit.
    saveGuest(timed("plain", "2026-03-02T01:00:00.000Z", "2026-03-02T02:00:00.000Z"));
    expectRefusal<DataSyncException>(
        [&] {
            await(service().save(*service().getById("plain"), QStringLiteral("guest"), EventEditScope::single,
                                 QStringLiteral("PLAIN/20260302T100000/Asia/Tokyo")));
        },
        "This event changed. Reopen the editor.");
}

TEST_F(EventServiceTest, GuestSplitMovesLaterCompletions)
{
    // The inner event "x" is never saved; it merely serves to obtain the daily rule.
    saveGuest(allDay("S", "2026-06-01", "2026-06-02").copyWith({.recurrence = daily(allDay("x", "2026-06-01", "2026-06-02")).sharedRecurrence()}));
    for (int day : {1, 10})
        await(service().setCompleted(*service().getById("S"), true, CivilDate{2026, 6, day}, std::nullopt));
    // The window is 5 June in Tokyo, so the split falls between the two ticked days, 1 and 10
    // June.
    const auto shown = service().eventsInRange(at("2026-06-04T15:00:00Z"), at("2026-06-05T15:00:00Z"), true);
    ASSERT_EQ(shown.size(), 1u);
    // Saving for this and later occurrences ends the old series before 5 June and returns the id
    // of the new one.
    const QString future = await(service().save(shown[0].copyWith({.title = QStringLiteral("later")}),
                                                QStringLiteral("guest"), EventEditScope::thisAndFuture,
                                                shown[0].occurrenceKey()));
    ASSERT_NE(future, "S");
    // A tick follows its day: 1 June stays with S, and 10 June goes to the new series, where it
    // would otherwise be lost.
    EXPECT_EQ(service().getById("S")->completedDates(), (QSet<QString>{"2026-06-01"}));
    EXPECT_EQ(service().getById(future)->completedDates(), (QSet<QString>{"2026-06-10"}));
}

TEST_F(EventServiceTest, OverridableRangeQuery)
{
    struct OnlyTitled : MirvoEventService {
        using MirvoEventService::MirvoEventService;
        // Filters the base result by title, which shows that a subclass can narrow a range query
        // without repeating it.
        std::vector<CalendarEvent> eventsInRange(Instant a, Instant b, bool c, bool d) const override
        {
            auto all = MirvoEventService::eventsInRange(a, b, c, d);
            std::erase_if(all, [](const CalendarEvent &e) { return !e.title().contains("keep"); });
            return all;
        }
    };
    saveGuest(timed("a", "2026-03-02T01:00:00.000Z", "2026-03-02T02:00:00.000Z").copyWith({.title = QStringLiteral("keep")}));
    saveGuest(timed("b", "2026-03-02T01:00:00.000Z", "2026-03-02T02:00:00.000Z"));
    OnlyTitled filtered(*repo, guestSync);
    // Called through the base type to prove that the call is virtual. The reference also supplies
    // the default for the fourth argument, which the override does not declare.
    const MirvoEventService &base = filtered;
    EXPECT_EQ(ids(base.eventsInRange(at("2026-03-01T15:00:00Z"), at("2026-03-02T15:00:00Z"), true)), (QStringList{"a"}));
}

TEST_F(EventServiceTest, AMoveToAnotherCalendarLeavesTheTrashAsItWas)
{
    await(repo->saveCalendar(MirvoCalendar(QStringLiteral("mirvo:WORK"), QStringLiteral("Work"), 0xFF112233)));
    saveGuest(timed("M", "2026-03-02T01:00:00.000Z", "2026-03-02T02:00:00.000Z"));
    saveGuest(timed("D", "2026-03-02T03:00:00.000Z", "2026-03-02T04:00:00.000Z"));
    await(service().deleteEvent(*service().getById("D"), QStringLiteral("guest")));
    const auto trashBefore = await(service().loadTrash());
    ASSERT_EQ(trashBefore.size(), 1);

    // Moving an event to another calendar stores it under a new id and removes the old one.
    const QString moved = saveGuest(service().getById("M")->copyWith({.calendarId = QStringLiteral("mirvo:WORK")}));
    EXPECT_NE(moved, "M");
    EXPECT_FALSE(service().getById("M"));
    EXPECT_EQ(service().getById(moved)->calendarId(), "mirvo:WORK");
    const auto trashAfter = await(service().loadTrash());
    // The removal of "M" is part of the move, not a deletion by the user, so it must not appear
    // beside "D".
    ASSERT_EQ(trashAfter.size(), 1);
    EXPECT_EQ(trashAfter[0].id(), trashBefore[0].id());
    // Restoring what the trash holds brings back the deleted event alone, once.
    await(service().restoreTrash(trashAfter[0]));
    // The two events are the moved one and the restored "D".
    EXPECT_EQ(service().eventsInRange(at("2026-03-01T15:00:00Z"), at("2026-03-02T15:00:00Z"), true).size(), 2u);
    EXPECT_TRUE(await(service().loadTrash()).isEmpty());
}

TEST_F(EventServiceTest, TheSharedGuestMastersAndTheEventCheckFollowTheRecordsNotTheStoredList)
{
    saveGuest(timed(QStringLiteral("A"), "2026-02-02T01:00:00.000Z", "2026-02-02T02:00:00.000Z"));
    saveGuest(allDay(QStringLiteral("B"), "2026-02-03", "2026-02-04"));
    // Checks the shared list against freshly read masters, in order and content, and hasEvent()
    // against getById() for present and absent ids. A failing ASSERT_EQ leaves this lambda only;
    // the test itself goes on.
    const auto agree = [this](const std::shared_ptr<const std::vector<CalendarEvent>> &shared) {
        const std::vector<CalendarEvent> masters = service().masters();
        ASSERT_EQ(ids(*shared), ids(masters));
        for (size_t i = 0; i < masters.size(); ++i)
            EXPECT_EQ((*shared)[i].toJson(), masters[i].toJson());
        for (const char *id : {"A", "B", "C", "missing"})
            EXPECT_EQ(service().hasEvent(QString::fromLatin1(id)),
                      service().getById(QString::fromLatin1(id)).has_value())
                << id;
    };
    const auto first = service().sharedMasters();
    agree(first);
    // Compares pointers: without a change the very same list must come back, not an equal copy.
    EXPECT_EQ(service().sharedMasters(), first);
    // A settings write stores the same records in a new list: kept.
    testing_support::await(repo->updateSettings(Json{{"defaultView", "week"}}));
    EXPECT_EQ(service().sharedMasters(), first);
    agree(first);
    // A changed event and a deleted one are read again.
    saveGuest(timed(QStringLiteral("C"), "2026-02-05T01:00:00.000Z", "2026-02-05T02:00:00.000Z"));
    const auto second = service().sharedMasters();
    // "first" is still held here, so the new list cannot happen to get the old one's address and
    // the comparison is reliable.
    EXPECT_NE(second, first);
    agree(second);
    testing_support::await(
        service().deleteEvent(*service().getById(QStringLiteral("A")), MirvoEventService::guestIdentity));
    // After the deletion the list has lost A, and both ways of asking for the event have to agree
    // that it is gone.
    agree(service().sharedMasters());
    EXPECT_FALSE(service().hasEvent(QStringLiteral("A")));
}
