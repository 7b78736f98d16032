/*
 * Checks the edits a user makes to events: saves, single occurrences, deletions, to-do marks,
 * moves between calendars and splits of a series. Each test starts from the document of
 * editsDocument, which seed writes over the activated one, and reads the result from the engine's
 * snapshot or its stored text. An edit names the revision it was made against, and an accepted
 * change of a record raises that by one, so calls in a row have to count along. An edit behind
 * unfinished work becomes a command in pendingCommands, and the tests follow the links between
 * those commands.
 */
#include "account_engine_fixture.h"
#include "account_event_fixtures.h"

#include <QRegularExpression>
#include <functional>

using namespace account_event_fixtures;
using namespace account_sync_testing;
using testing_support::await;

namespace {

const std::string kSecondCalendar = "C0000000-0000-4000-8000-000000000002";
const std::string kTeamCalendar = "C0000000-0000-4000-8000-0000000000AA"; // shared to the user as an editor
const std::string kViewCalendar = "C0000000-0000-4000-8000-0000000000BB"; // shared read-only
// The user is an editor here, but the calendar's server copy is marked partial, and that alone is
// enough to refuse new events.
const std::string kPartialCalendar = "C0000000-0000-4000-8000-0000000000CC";
const std::string kSeriesId = "E0000000-0000-4000-8000-000000000002";
// Has a draft and no server copy, so it stands for an event that was never sent.
const std::string kLocalId = "E0000000-0000-4000-8000-000000000003";
const std::string kSharedId = "E0000000-0000-4000-8000-000000000004"; // an editor's event in kViewCalendar
const std::string kTeamId = "E0000000-0000-4000-8000-000000000005";   // an editor's event in kTeamCalendar
// No seeded record has this id; it serves for new events, for move destinations and as the missing
// event.
const std::string kNewId = "E0000000-0000-4000-8000-0000000000F1";

Json inCalendar(Json event, const std::string &calendarId)
{
    event["calendarId"] = calendarId;
    return event;
}

// The id goes into the key of the exception, as an occurrence key starts with the id of its event.
// A copy of the series for another event therefore has to be built with that event's id. The
// numbers 1, 2 and 3 come back as uuidOf(1) for the reminder, uuidOf(2) for the exception and
// uuidOf(3) for the attachment.
Json editSeries(const std::string &id = kSeriesId)
{
    return withChange(timedEvent(), [&](Json &e) {
        e["recurrence"] = rule("DAILY");
        e["reminders"] = {reminder(1, 10)};
        e["exceptions"] = {exception(2, tokyoKey("20260505T090000", id))};
        e["attachments"] = {attachment(3)};
    });
}

Json retitled(const std::string &title)
{
    return withChange(timedEvent(), [&](Json &e) { e["title"] = title; });
}

// The document each test starts from. It has two calendars of the user's own, and three of another
// user with the roles editor, viewer and editor of a partial one. The events are a single one, a
// daily series, a local draft, and two that belong to the other user. In kSharedId the user may
// edit the event but not its calendar, which keeps the checks of the two roles apart.
Json editsDocument()
{
    Json team = recordOf("EVENT", eventCopy(kTeamId, inCalendar(timedEvent(), kTeamCalendar), 1, 1, "EDITOR", kOtherUser));
    Json shared = recordOf("EVENT", eventCopy(kSharedId, inCalendar(editSeries(kSharedId), kViewCalendar), 1, 1, "EDITOR",
                                              kOtherUser));
    Json partial = recordOf("CALENDAR", calendarCopy(kPartialCalendar, "Part", 1, 1, "EDITOR", kOtherUser));
    partial["server"]["partial"] = true;
    Json local = {{"id", kLocalId}, {"type", "EVENT"}, {"revision", 1}, {"draft", timedEvent()}, {"deleted", false}};
    Json seriesRecord = recordOf("EVENT", eventCopy(kSeriesId, editSeries()));
    // Three days are done (the 2nd, 4th and 6th) and the 7th is undone. The tests of moves and
    // splits count on exactly these dates and on the stamp 100.
    seriesRecord["server"]["todo"]["marks"] = {{{"date", "2026-05-02"}, {"completed", true}, {"updatedAt", 100}},
                                               {{"date", "2026-05-04"}, {"completed", true}, {"updatedAt", 100}},
                                               {{"date", "2026-05-06"}, {"completed", true}, {"updatedAt", 100}},
                                               {{"date", "2026-05-07"}, {"completed", false}, {"updatedAt", 100}}};
    return accountDocument({recordOf("CALENDAR", calendarCopy(kCalendarId, "Mine")),
                            recordOf("CALENDAR", calendarCopy(kSecondCalendar, "Also mine")),
                            recordOf("CALENDAR", calendarCopy(kTeamCalendar, "Team", 1, 1, "EDITOR", kOtherUser)),
                            recordOf("CALENDAR", calendarCopy(kViewCalendar, "View", 1, 1, "VIEWER", kOtherUser)),
                            partial,
                            recordOf("EVENT", eventCopy(kEventId, timedEvent())),
                            seriesRecord,
                            local,
                            shared,
                            team});
}

// Accepts upper-case text with the version digit 4 and a variant digit of 8, 9, A or B. A value
// that is no string gives false.
bool isUpperUuid(const Json &value)
{
    static const QRegularExpression v4(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    return value.is_string() && v4.match(QString::fromStdString(value.get<std::string>())).hasMatch();
}

SharedJson sharedOf(Json value) { return std::make_shared<const Json>(std::move(value)); }

class AccountEventEdits : public ::testing::Test, protected EngineFixture {
protected:
    void SetUp() override
    {
        // The fake clock stands still unless a test moves it, so stamps can be compared exactly.
        // The moment is 16:53 UTC, which is already 6 May in Tokyo.
        clock.setNow(Instant::fromMillis(1778000000000)); // 2026-05-05
        activate();
        seed();
    }
    // Puts the fixture's records and queues into the engine's document.
    void seed(const std::function<void(Json &)> &change = {})
    {
        Json fixture = editsDocument();
        if (change)
            change(fixture);
        await(commit([fixture](Json &doc) {
            doc.erase("pendingCommands");
            doc["todoIntents"] = Json::object();
            for (auto it = fixture.begin(); it != fixture.end(); ++it)
                if (it.key() != "deviceId" && it.key() != "userId")
                    doc[it.key()] = it.value();
        }));
    }
    Json document() const { return *engine->readSnapshot(); }
    // The result points into doc. With recordIn(document(), id) it lasts no longer than the
    // statement, so a test that needs the record later copies it or first keeps the document in a
    // variable.
    const Json &recordIn(const Json &doc, const std::string &id) const { return doc["records"][id]; }
    // The stored text as it is. Comparing it shows even a change in the order of keys, which a
    // comparison of parsed values could miss.
    QString bytes() const { return store->values.value(kAccountKey); }
    // Turns plain values into the engine's optional and shared ones: a null cancel or preview is
    // passed as a null pointer, which means that none is given. Revision 1 fits a freshly seeded
    // record.
    std::string move(const std::string &id, const std::string &scope, const std::string &destinationId, Json destination,
                     std::optional<std::string> key = std::nullopt, Json cancel = nullptr, Json preview = nullptr,
                     qint64 revision = 1)
    {
        return await(engine->moveEvent(QString::fromStdString(id), QString::fromStdString(scope),
                                       QString::fromStdString(destinationId), revision, std::move(destination),
                                       key ? std::optional<QString>(QString::fromStdString(*key)) : std::nullopt,
                                       cancel.is_null() ? nullptr : sharedOf(cancel),
                                       preview.is_null() ? nullptr : sharedOf(preview)))
            .toStdString();
    }
};

using Edit = std::function<void(AccountCalendarSyncEngine &)>;

// A cancellation without an exceptionId. The engine has to supply one, or the test adds its own.
Json cancelOf(const std::string &key) { return {{"occurrenceKey", key}, {"type", "CANCEL"}, {"overrides", nullptr}}; }

} // namespace

// Every refusal of the edits, moves and splits: the text word for word, and
// the stored document byte for byte as it was.
TEST_F(AccountEventEdits, EveryRefusalWritesNothing)
{
    const QString event = QString::fromStdString(kEventId);
    const QString seriesId = QString::fromStdString(kSeriesId);
    const QString key = QString::fromStdString(tokyoKey("20260506T090000", kSeriesId));
    // Builds the call and does not run it. The closures copy their arguments, as they run later
    // from the table, once the document is seeded for their case.
    const auto save = [](std::optional<qint64> revision, std::string id, Json input) -> Edit {
        return [=](AccountCalendarSyncEngine &e) { await(e.saveEvent(revision, QString::fromStdString(id), input)); };
    };
    // A row names just the arguments it is about and leaves the rest to the defaults. The series
    // passed on is built with futureId, so that its exception key belongs to the future event even
    // where the id itself is the one to be refused.
    const auto split = [seriesId](QString futureId, QString atKey, bool deleteFuture = false,
                                  QStringList discard = {}, SharedJson futurePreview = nullptr,
                                  SharedJson sourcePreview = nullptr, qint64 revision = 1) -> Edit {
        return [=](AccountCalendarSyncEngine &e) {
            await(e.saveFutureSeries(seriesId, deleteFuture, discard, revision, futureId,
                                     futurePreview, sharedOf(editSeries(futureId.toStdString())), atKey, sourcePreview));
        };
    };
    // The revision is fixed at 1 here, so the row about another revision has to write out its own
    // call.
    const auto moveTo = [](std::string id, std::string scope, std::string destinationId, Json destination,
                           std::optional<QString> atKey = std::nullopt, Json cancel = nullptr,
                           Json preview = nullptr) -> Edit {
        return [=](AccountCalendarSyncEngine &e) {
            await(e.moveEvent(QString::fromStdString(id), QString::fromStdString(scope),
                              QString::fromStdString(destinationId), 1, destination, atKey,
                              cancel.is_null() ? nullptr : sharedOf(cancel), preview.is_null() ? nullptr : sharedOf(preview)));
        };
    };
    const QString futureId = QString::fromStdString(uuidOf(77));
    // The series under its destination id, first still in its own calendar and then in the user's
    // second one.
    const Json seriesHere = editSeries(kNewId);
    const Json seriesInSecond = inCalendar(seriesHere, kSecondCalendar);
    const Json seriesPreview = withChange(editSeries(), [](Json &e) { e["title"] = "Before"; });

    // One row for each refusal. setUp changes the fixture before it is committed; left out, it is
    // an empty function, which seed skips.
    struct Case {
        const char *name;
        Edit edit;
        const char *message;
        std::function<void(Json &)> setUp = {};
    } cases[] = {
        // saving
        {"a missing event with a revision", save(1, kNewId, timedEvent()), "This event no longer exists."},
        {"a new event in a read-only calendar", save(std::nullopt, kNewId, inCalendar(timedEvent(), kViewCalendar)),
         "The destination calendar is read-only."},
        {"a new event in a partial calendar", save(std::nullopt, kNewId, inCalendar(timedEvent(), kPartialCalendar)),
         "The destination calendar is read-only."},
        {"a new event in a deleted calendar", save(std::nullopt, kNewId, timedEvent()),
         "The destination calendar is read-only.", [](Json &d) { d["records"][kCalendarId]["deleted"] = true; }},
        {"a new event in no calendar", save(std::nullopt, kNewId, inCalendar(timedEvent(), uuidOf(404))),
         "Calendar no longer exists."},
        {"a removed event", save(1, kEventId, timedEvent()), "This event is read-only.",
         [](Json &d) { d["records"][kEventId]["removed"] = true; }},
        {"a deleted event", save(1, kEventId, timedEvent()), "This event is read-only.",
         [](Json &d) { d["records"][kEventId]["deleted"] = true; }},
        {"an event the user only reads", save(1, kEventId, timedEvent()), "This event is read-only.",
         [](Json &d) { d["records"][kEventId]["effectiveRole"] = "VIEWER"; }},
        {"a calendar's id", save(1, kCalendarId, timedEvent()), "This event is read-only."},
        {"an older revision", save(0, kEventId, retitled("x")), "This event changed. Reopen the editor before saving."},
        {"no revision", save(std::nullopt, kEventId, retitled("x")),
         "This event changed. Reopen the editor before saving."},
        {"an open conflict", save(1, kEventId, timedEvent()), "Resolve the event conflict first.",
         [](Json &d) { d["records"][kEventId]["conflict"] = {{"fields", {"title"}}}; }},
        {"a bound file changes", save(1, kSeriesId, withChange(editSeries(), [](Json &e) {
             // Still attachment 3, but with another value than the one in the server copy. Saving
             // may not exchange the file behind a bound attachment.
             e["attachments"][0] = attachment(3, "fedcba9876543210fedcba9876543210");
         })),
         "A bound attachment file identity cannot change."},
        {"no real day", save(std::nullopt, kNewId, withChange(allDayEvent(), [](Json &e) { e["startDate"] = "2024-02-30"; })),
         "Invalid event date."},
        {"a day without its zeros", save(std::nullopt, kNewId, withChange(allDayEvent(), [](Json &e) {
             // A real day, the 3rd of February, but without the zeros of the form 2024-02-03. It
             // is refused with the same text as the 30th of February.
             e["startDate"] = "2024-2-3";
         })),
         "Invalid event date."},
        {"a title that is no text", save(std::nullopt, kNewId, withChange(timedEvent(), [](Json &e) { e["title"] = 5; })),
         "Invalid event title."},
        {"an input that is no map", save(std::nullopt, kNewId, Json::array({1, 2})), "calendarId must be a UUID v4."},
        // one occurrence
        {"an occurrence of a missing event",
         [](AccountCalendarSyncEngine &e) { await(e.saveOccurrence(QString::fromStdString(kNewId), cancelOf("x"), 1)); },
         "Calendar no longer exists."},
        {"an occurrence of an older revision",
         [key](AccountCalendarSyncEngine &e) {
             // The record stands at 1, so a number ahead of it is refused just as 0 is for a save.
             await(e.saveOccurrence(QString::fromStdString(kSeriesId), cancelOf(key.toStdString()), 2));
         },
         "This occurrence changed or is read-only. Reopen it before saving."},
        {"an occurrence with a conflict open",
         [key](AccountCalendarSyncEngine &e) {
             // The conflict set below is an empty map. It still counts as open, though it names no
             // fields.
             await(e.saveOccurrence(QString::fromStdString(kSeriesId), cancelOf(key.toStdString()), 1));
         },
         "This occurrence changed or is read-only. Reopen it before saving.",
         [](Json &d) { d["records"][kSeriesId]["conflict"] = Json::object(); }},
        {"an editor cancels in a read-only calendar",
         [](AccountCalendarSyncEngine &e) {
             // The key does belong to kSharedId and the user may edit that event, so what is
             // missing is the right to write in its calendar.
             await(e.saveOccurrence(QString::fromStdString(kSharedId),
                                    cancelOf(tokyoKey("20260506T090000", kSharedId)), 1));
         },
         "Cancelling an occurrence requires write access to its calendar."},
        {"an occurrence of another event",
         [](AccountCalendarSyncEngine &e) {
             // The key is made without the id of the series, so it names an occurrence of another
             // event.
             await(e.saveOccurrence(QString::fromStdString(kSeriesId), cancelOf(tokyoKey("20260506T090000")), 1));
         },
         "Invalid recurrence exception."},
        // deleting
        {"deleting a missing event",
         [](AccountCalendarSyncEngine &e) { await(e.deleteEvent(QString::fromStdString(kNewId), 1)); },
         "Calendar no longer exists."},
        {"deleting an older revision", [event](AccountCalendarSyncEngine &e) { await(e.deleteEvent(event, 7)); },
         "This event changed. Reopen it before deleting."},
        {"deleting a calendar", [](AccountCalendarSyncEngine &e) { await(e.deleteEvent(QString::fromStdString(kCalendarId), 1)); },
         "This event changed. Reopen it before deleting."},
        {"deleting with a conflict open", [event](AccountCalendarSyncEngine &e) { await(e.deleteEvent(event, 1)); },
         "This event cannot be deleted.", [](Json &d) { d["records"][kEventId]["conflict"] = Json::object(); }},
        {"deleting a removed event", [event](AccountCalendarSyncEngine &e) { await(e.deleteEvent(event, 1)); },
         "This event cannot be deleted.", [](Json &d) { d["records"][kEventId]["removed"] = true; }},
        {"an editor deletes in a read-only calendar",
         [](AccountCalendarSyncEngine &e) { await(e.deleteEvent(QString::fromStdString(kSharedId), 1)); },
         "This event cannot be deleted."},
        // to-do marks
        {"a to-do on no real day",
         [event](AccountCalendarSyncEngine &e) { await(e.setTodoCompletion(event, QStringLiteral("2024-02-30"), true)); },
         "Invalid event date."},
        {"a to-do on a short day",
         [event](AccountCalendarSyncEngine &e) { await(e.setTodoCompletion(event, QStringLiteral("2024-2-3"), true)); },
         "Invalid event date."},
        {"a to-do of a deleted event",
         [event](AccountCalendarSyncEngine &e) { await(e.setTodoCompletion(event, QStringLiteral("2026-05-01"), true)); },
         "This event is not visible.", [](Json &d) { d["records"][kEventId]["deleted"] = true; }},
        {"a to-do of an event the server deleted",
         [event](AccountCalendarSyncEngine &e) { await(e.setTodoCompletion(event, QStringLiteral("2026-05-01"), true)); },
         "This event is not visible.", [](Json &d) { d["records"][kEventId]["server"]["status"] = "DELETED"; }},
        {"a to-do of a missing event",
         [](AccountCalendarSyncEngine &e) {
             // A missing event answers with the calendar's text here, as it does for occurrences
             // and deletions. A save with a revision has a text of its own, "This event no longer
             // exists."
             await(e.setTodoCompletion(QString::fromStdString(kNewId), QStringLiteral("2026-05-01"), true));
         },
         "Calendar no longer exists."},
        // moves
        {"a move into a shared calendar", moveTo(kEventId, "SERIES", kNewId, inCalendar(timedEvent(), kTeamCalendar)),
         "Finish synchronization before moving this event between your own calendars."},
        {"a move out of a shared calendar", moveTo(kTeamId, "SERIES", kNewId, timedEvent()),
         "Finish synchronization before moving this event between your own calendars."},
        {"a move into the same calendar", moveTo(kEventId, "SERIES", kNewId, timedEvent()),
         "Finish synchronization before moving this event between your own calendars."},
        {"a move of an older revision",
         [](AccountCalendarSyncEngine &e) {
             // The destination would be allowed; the revision 4 against the stored 1 is what stops
             // the move.
             await(e.moveEvent(QString::fromStdString(kEventId), QStringLiteral("SERIES"), QString::fromStdString(kNewId),
                               4, inCalendar(timedEvent(), kSecondCalendar), std::nullopt, nullptr, nullptr));
         },
         "Finish synchronization before moving this event between your own calendars."},
        {"a move into a deleted calendar of the user's",
         moveTo(kEventId, "SERIES", kNewId, inCalendar(timedEvent(), kSecondCalendar)),
         "The destination calendar is read-only.", [](Json &d) { d["records"][kSecondCalendar]["deleted"] = true; }},
        {"a move into a missing calendar", moveTo(kEventId, "SERIES", kNewId, inCalendar(timedEvent(), uuidOf(404))),
         "Calendar no longer exists."},
        {"a move that changes a bound file",
         moveTo(kSeriesId, "SERIES", kNewId, inCalendar(withChange(seriesHere, [](Json &e) {
                    // One differing etag is enough to count as another file, for a move as well as
                    // for a save.
                    e["attachments"][0]["etag"] = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";
                }), kSecondCalendar)),
         "A bound attachment file identity cannot change."},
        {"an unknown scope", moveTo(kEventId, "ALL", kNewId, inCalendar(timedEvent(), kSecondCalendar)),
         "Invalid event move scope."},
        {"one occurrence of a single event",
         moveTo(kEventId, "SINGLE", kNewId, inCalendar(timedEvent(), kSecondCalendar), QString::fromStdString(tokyoKey("20260501T090000"))),
         "Invalid event move scope."},
        {"an occurrence key of another event",
         moveTo(kSeriesId, "THIS_AND_FUTURE", kNewId, seriesInSecond, QString::fromStdString(tokyoKey("20260506T090000"))),
         "Invalid event move scope."},
        {"an occurrence key without its slash",
         moveTo(kSeriesId, "THIS_AND_FUTURE", kNewId, seriesInSecond, QString::fromStdString(kSeriesId) + "20260506"),
         "Invalid event move scope."},
        {"a single move without its cancellation",
         moveTo(kSeriesId, "SINGLE", kNewId, inCalendar(timedEvent(), kSecondCalendar), key, nullptr, seriesPreview),
         "A single move must preserve the source series with one cancellation."},
        {"a single move cancelling another occurrence",
         moveTo(kSeriesId, "SINGLE", kNewId, inCalendar(timedEvent(), kSecondCalendar), key,
                cancelOf(tokyoKey("20260507T090000", kSeriesId)), seriesPreview),
         "A single move must preserve the source series with one cancellation."},
        {"a move onto an existing record", moveTo(kEventId, "SERIES", kLocalId, inCalendar(timedEvent(), kSecondCalendar)),
         "The move destination already exists."},
        {"a move to no id", moveTo(kEventId, "SERIES", "nope", inCalendar(timedEvent(), kSecondCalendar)),
         "eventId must be a UUID v4."},
        // splits
        {"a split of an older revision", split(futureId, key, false, {}, nullptr, nullptr, 3),
         "Finish pending synchronization before changing future occurrences."},
        {"a split of a deleted series", split(futureId, key), "Finish pending synchronization before changing future occurrences.",
         [](Json &d) { d["records"][kSeriesId]["deleted"] = true; }},
        {"a split to no id", split(QStringLiteral("future"), key), "futureEventId must be a UUID v4."},
        {"a split onto its own id", split(seriesId, key), "Invalid future series identity."},
        {"a split at another event's occurrence", split(futureId, QString::fromStdString(tokyoKey("20260506T090000"))),
         "Invalid future series identity."},
        {"a split at a key without its slash", split(futureId, seriesId + QStringLiteral("20260506T090000")),
         "Invalid future series identity."},
        {"a split onto an existing record", split(QString::fromStdString(kLocalId), key), "Invalid future series identity."},
        {"a split of a single event",
         [futureId](AccountCalendarSyncEngine &e) {
             // This event has no recurrence, so there is nothing to split, although the key names
             // the event itself.
             await(e.saveFutureSeries(QString::fromStdString(kEventId), false, {}, 1, futureId, nullptr,
                                      sharedOf(timedEvent()), QString::fromStdString(tokyoKey("20260501T090000")), nullptr));
         },
         "This event does not repeat."},
        {"an editor deletes the future in a read-only calendar",
         [futureId](AccountCalendarSyncEngine &e) {
             // No future series and no previews are given, as a deletion leaves nothing to go on.
             // The user is an editor of the event but a viewer of its calendar.
             await(e.saveFutureSeries(QString::fromStdString(kSharedId), true, {}, 1, futureId, nullptr, nullptr,
                                      QString::fromStdString(tokyoKey("20260506T090000", kSharedId)), nullptr));
         },
         "Deleting future occurrences requires calendar write access."},
        {"a split into another calendar",
         split(futureId, key, false, {}, sharedOf(inCalendar(editSeries(futureId.toStdString()), kSecondCalendar))),
         "Use an event move to change calendars."},
        {"a split discarding no id", split(futureId, key, false, {QStringLiteral("E-1")}),
         "discardExceptionId must be a UUID v4."},
    };
    for (const Case &c : cases) {
        // Seeds again for each case, so no case sees the changes of the one before. The text and
        // the count to compare with are taken after that, as seeding is itself a commit.
        seed(c.setUp);
        const QString before = bytes();
        const qint64 changes = engine->localChangeCount();
        // Takes just the engine's own failure type. Another exception leaves the loop and fails
        // the test, and so does a call that returns.
        try {
            c.edit(*engine);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const CalendarSyncFailure &failure) {
            EXPECT_EQ(failure.message(), QString::fromLatin1(c.message)) << c.name;
            // Trying again with the same input would meet the same refusal, so the failure must
            // not ask for a retry.
            EXPECT_FALSE(failure.retryable()) << c.name;
        }
        EXPECT_EQ(bytes(), before) << c.name;
        EXPECT_EQ(engine->localChangeCount(), changes) << c.name;
    }
}

TEST_F(AccountEventEdits, TwoQuickSavesWithTheSameRevision)
{
    // Both saves are started before either is awaited, and both name revision 1. The first raises
    // the record to 2, so the second no longer fits and is refused instead of writing over
    // "First".
    auto first = engine->saveEvent(1, QString::fromStdString(kEventId), retitled("First"));
    auto second = engine->saveEvent(1, QString::fromStdString(kEventId), retitled("Second"));
    EXPECT_EQ(await(std::move(first)), QString::fromStdString(kEventId));
    try {
        await(std::move(second));
        ADD_FAILURE() << "the second save was taken";
    } catch (const CalendarSyncFailure &failure) {
        EXPECT_EQ(failure.message(), "This event changed. Reopen the editor before saving.");
    }
    EXPECT_EQ(recordIn(document(), kEventId)["draft"]["title"], "First");
    EXPECT_EQ(recordIn(document(), kEventId)["revision"], 2);
}

TEST_F(AccountEventEdits, SavesAndDeletes)
{
    // A new event.
    EXPECT_EQ(await(engine->saveEvent(std::nullopt, QString::fromStdString(kNewId), retitled("New"))),
              QString::fromStdString(kNewId));
    const Json created = recordIn(document(), kNewId);
    // The exact list of fields: a new event has no "server" until it has been sent.
    EXPECT_EQ(keysOf(created), (std::vector<std::string>{"id", "type", "draft", "revision", "deleted"}));
    EXPECT_EQ(created["revision"], 1);
    // The draft is the normalized input, not the input as given.
    EXPECT_EQ(created["draft"], AccountEngineSeam::normalizeEvent(retitled("New"), QString::fromStdString(kNewId)));

    // Unchanged: no change to the record, yet a local commit.
    const Json before = recordIn(document(), kEventId);
    const qint64 changes = engine->localChangeCount();
    // Saves what the record already holds. The record keeps its revision 1, so an editor that is
    // still open can save once more with the same number.
    await(engine->saveEvent(1, QString::fromStdString(kEventId), timedEvent()));
    EXPECT_EQ(recordIn(document(), kEventId), before);
    EXPECT_EQ(engine->localChangeCount(), changes + 1);

    // An idle record takes the draft; one with a mutation in flight gets a queued write.
    seed([](Json &d) { d["records"][kEventId]["blocked"] = {{"resultCode", "FORBIDDEN"}}; });
    // A new draft also takes away the "blocked" note left on the record, and with nothing in
    // flight it needs no command.
    await(engine->saveEvent(1, QString::fromStdString(kEventId), retitled("Idle")));
    Json doc = document();
    EXPECT_EQ(recordIn(doc, kEventId)["draft"]["title"], "Idle");
    EXPECT_EQ(recordIn(doc, kEventId)["revision"], 2);
    EXPECT_FALSE(recordIn(doc, kEventId).contains("blocked"));
    EXPECT_FALSE(doc.contains("pendingCommands"));
    // An outbox entry for this event stands for a change on its way to the server. The next save
    // may not overtake it.
    seed([](Json &d) { d["outbox"]["M1"] = {{"entityId", kEventId}, {"type", "EVENT"}}; });
    await(engine->saveEvent(1, QString::fromStdString(kEventId), retitled("Queued")));
    doc = document();
    ASSERT_EQ(doc["pendingCommands"].size(), 1u);
    const Json &queued = doc["pendingCommands"].begin().value();
    EXPECT_EQ(queued["type"], "WRITE");
    // A command waits for an outbox entry under the name "mutation:" and its key. This entry has
    // no submittedInput, so the base is the title the server copy has.
    EXPECT_EQ(queued["dependsOn"], Json::array({"mutation:M1"}));
    EXPECT_EQ(queued["base"]["title"], "Standup");
    EXPECT_EQ(recordIn(doc, kEventId)["draft"]["title"], "Queued");
    // Points to the last queued command of the event, which the next edit has to wait for.
    EXPECT_EQ(recordIn(doc, kEventId)["_deferredTail"], queued["id"]);

    // Deleting: a never-sent event goes with its intents; a server-known one stays marked.
    seed([](Json &d) {
        // Intents are stored under the event's id, a colon and the date. Both events get one, to
        // show that a deletion takes them along whether or not the record stays.
        d["todoIntents"] = {{kLocalId + ":2026-05-01", {{"eventId", kLocalId}, {"date", "2026-05-01"}, {"completed", true}, {"clientUpdatedAt", 5}}},
                            {kEventId + ":2026-05-01", {{"eventId", kEventId}, {"date", "2026-05-01"}, {"completed", true}, {"clientUpdatedAt", 5}}}};
        d["records"][kEventId]["_instances"] = {{"k", Json::object()}};
    });
    // kLocalId has no server copy, so there is nothing to tell the server and the record can go.
    // kEventId has one and stays, marked as deleted and raised to revision 2, with its pending
    // occurrences dropped.
    await(engine->deleteEvent(QString::fromStdString(kLocalId), 1));
    await(engine->deleteEvent(QString::fromStdString(kEventId), 1));
    doc = document();
    EXPECT_FALSE(doc["records"].contains(kLocalId));
    EXPECT_EQ(recordIn(doc, kEventId)["deleted"], true);
    EXPECT_EQ(recordIn(doc, kEventId)["revision"], 2);
    EXPECT_FALSE(recordIn(doc, kEventId).contains("_instances"));
    EXPECT_EQ(doc["todoIntents"], Json::object());
    // Deleting again is accepted: it is marked again.
    await(engine->deleteEvent(QString::fromStdString(kEventId), 2));
    EXPECT_EQ(recordIn(document(), kEventId)["revision"], 3);
    // An editor may delete in a calendar where the user may write.
    await(engine->deleteEvent(QString::fromStdString(kTeamId), 1));
    EXPECT_EQ(recordIn(document(), kTeamId)["deleted"], true);
}

TEST_F(AccountEventEdits, OccurrenceEdits)
{
    const std::string key = tokyoKey("20260506T090000", kSeriesId);
    // Two edits of one occurrence. The first brings no id and gets a generated one; the second
    // names revision 2 and brings uuidOf(99). It replaces the first exception, whose id stays, and
    // the record ends at revision 3.
    await(engine->saveOccurrence(QString::fromStdString(kSeriesId), cancelOf(key), 1));
    await(engine->saveOccurrence(QString::fromStdString(kSeriesId),
                                 withChange(cancelOf(key), [](Json &e) { e["exceptionId"] = uuidOf(99); }), 2));
    const Json record = recordIn(document(), kSeriesId);
    EXPECT_EQ(record["revision"], 3);
    std::vector<Json> forKey;
    for (const Json &e : record["draft"]["exceptions"])
        if (e["occurrenceKey"] == key)
            forKey.push_back(e);
    ASSERT_EQ(forKey.size(), 1u) << "one exception per occurrence";
    EXPECT_TRUE(isUpperUuid(forKey[0]["exceptionId"]));
    EXPECT_NE(forKey[0]["exceptionId"], uuidOf(99)) << "the first one's id stays";
    // Pending occurrences are kept under their occurrence key and share the exception's id with
    // the draft.
    EXPECT_EQ(record["_instances"][key]["exceptionId"], forKey[0]["exceptionId"]);
    // The seeded exception of 5 May and the new one of 6 May.
    EXPECT_EQ(record["draft"]["exceptions"].size(), 2u);

    // A given id is kept for a new occurrence; a local event has no pending occurrences.
    const std::string other = tokyoKey("20260507T090000", kSeriesId);
    // The record is at 3 after the two saves above. This occurrence has no exception yet, so there
    // is no earlier id to keep and the given one is taken.
    await(engine->saveOccurrence(QString::fromStdString(kSeriesId),
                                 withChange(cancelOf(other), [](Json &e) { e["exceptionId"] = uuidOf(98); }), 3));
    EXPECT_EQ(recordIn(document(), kSeriesId)["_instances"][other]["exceptionId"], uuidOf(98));
    // Behind queued work the occurrence becomes a command and no pending instance.
    seed([](Json &d) { d["records"][kSeriesId]["_deferredTail"] = "EARLIER"; });
    // The seed put the record back to revision 1. Its tail "EARLIER" is simply a name here, and
    // the new command has to take it over as what it waits for.
    await(engine->saveOccurrence(QString::fromStdString(kSeriesId), cancelOf(key), 1));
    const Json doc = document();
    ASSERT_EQ(doc["pendingCommands"].size(), 1u);
    EXPECT_EQ(doc["pendingCommands"].begin().value()["type"], "INSTANCE");
    EXPECT_EQ(doc["pendingCommands"].begin().value()["dependsOn"], Json::array({"EARLIER"}));
    EXPECT_FALSE(recordIn(doc, kSeriesId).contains("_instances"));
}

TEST_F(AccountEventEdits, TodoMarks)
{
    const QString event = QString::fromStdString(kEventId);
    const std::string key = kEventId + ":2026-05-01";
    // Read once, as the fake clock stands still: the stamps below are exact numbers.
    const qint64 now = clock.now().millis();
    // The rule behind the stamps: a new intent gets the current time, or one more than the newest
    // known stamp if that is not in the past. A mark at now + 5000 gives now + 5001, and an intent
    // at now + 7 gives now + 8. 253402300800000 is the first millisecond of the year 10000. Such a
    // mark is ignored, both for its stamp and for its "completed", so the intent is stored
    // although the mark already says done.
    struct Case {
        const char *name;
        Json mark;   // the server's mark of the day, or null
        Json intent; // the local intent, or null
        bool completed;
        Json stamp; // the stored intent's clientUpdatedAt, or null: nothing stored
    } cases[] = {
        {"already done by the server's mark", {{"completed", true}, {"updatedAt", 10}}, nullptr, true, nullptr},
        {"already undone by a newer intent", {{"completed", true}, {"updatedAt", 10}},
         {{"completed", false}, {"clientUpdatedAt", 20}}, false, nullptr},
        {"no mark: not done", nullptr, nullptr, false, nullptr},
        {"done now", nullptr, nullptr, true, now},
        {"a mark from the future wins by one", {{"completed", true}, {"updatedAt", now + 5000}}, nullptr, false,
         now + 5001},
        {"an intent from the future wins by one", nullptr, {{"completed", true}, {"clientUpdatedAt", now + 7}}, false,
         now + 8},
        {"a mark beyond year 9999 counts as absent", {{"completed", true}, {"updatedAt", 253402300800000.0}}, nullptr,
         true, now},
        {"a mark far beyond the range counts as absent", {{"completed", true}, {"updatedAt", 1e300}}, nullptr, true,
         now},
    };
    for (const Case &c : cases) {
        seed([&](Json &d) {
            // The rows leave out the date and the event id, which are the same for all of them and
            // are added here.
            if (!c.mark.is_null())
                d["records"][kEventId]["server"]["todo"]["marks"] = {
                    withChange(c.mark, [](Json &m) { m["date"] = "2026-05-01"; })};
            if (!c.intent.is_null())
                d["todoIntents"] = {{key, withChange(c.intent, [](Json &i) {
                                         i["eventId"] = kEventId;
                                         i["date"] = "2026-05-01";
                                     })}};
        });
        const QString before = bytes();
        await(engine->setTodoCompletion(event, QStringLiteral("2026-05-01"), c.completed));
        const Json doc = document();
        // The day already has the wanted state, so the call succeeds without changing the stored
        // document.
        if (c.stamp.is_null()) {
            EXPECT_EQ(bytes(), before) << c.name;
            continue;
        }
        EXPECT_EQ(doc["todoIntents"][key], Json({{"eventId", kEventId},
                                                 {"date", "2026-05-01"},
                                                 {"completed", c.completed},
                                                 {"clientUpdatedAt", c.stamp}}))
            << c.name;
    }
    // Twice within one millisecond: the stamps still grow.
    seed();
    // The clock does not move between the calls. The first intent is stamped now, and the second
    // needs now + 1 to count as newer.
    await(engine->setTodoCompletion(event, QStringLiteral("2026-05-01"), true));
    await(engine->setTodoCompletion(event, QStringLiteral("2026-05-01"), false));
    EXPECT_EQ(document()["todoIntents"][key]["clientUpdatedAt"], now + 1);
    // Marks need no write role.
    seed([](Json &d) { d["records"][kEventId]["effectiveRole"] = "VIEWER"; });
    EXPECT_NO_THROW(await(engine->setTodoCompletion(event, QStringLiteral("2026-05-01"), true)));
}

// The to-do marks that go along with a move.
TEST_F(AccountEventEdits, MarksCarriedByAMove)
{
    // The moves start at the occurrence of 4 May, which lies between the done days of the 2nd and
    // the 6th.
    const std::string key = tokyoKey("20260504T090000", kSeriesId);
    // What the source series looks like after the move: its exception of 5 May and a second one
    // for the occurrence that leaves. These are the two exceptions counted at the end.
    const Json preview = withChange(editSeries(), [&](Json &e) {
        e["exceptions"].push_back(exception(60, key));
    });
    // Carried are the done days the move covers: the 4th alone for one occurrence, the 4th and 6th
    // from there on, and the 2nd too for the whole series. The server's marks have the stamp 100.
    // An undo at 200 is newer and keeps the 6th back, while one at 50 loses to the mark. The 7th
    // is undone on the server and goes along just when a newer intent says done.
    struct Case {
        const char *name;
        std::string scope;
        std::optional<std::string> key;
        Json intent; // a local intent of the source, or null
        std::vector<std::string> carried;
    } cases[] = {
        {"one occurrence", "SINGLE", key, nullptr, {"2026-05-04"}},
        {"this and the following", "THIS_AND_FUTURE", key, nullptr, {"2026-05-04", "2026-05-06"}},
        {"the whole series", "SERIES", std::nullopt, nullptr, {"2026-05-02", "2026-05-04", "2026-05-06"}},
        {"a newer local undo stays behind", "THIS_AND_FUTURE", key,
         {{"eventId", kSeriesId}, {"date", "2026-05-06"}, {"completed", false}, {"clientUpdatedAt", 200}},
         {"2026-05-04"}},
        {"an older local undo does not", "THIS_AND_FUTURE", key,
         {{"eventId", kSeriesId}, {"date", "2026-05-06"}, {"completed", false}, {"clientUpdatedAt", 50}},
         {"2026-05-04", "2026-05-06"}},
        {"a newer local mark is carried", "THIS_AND_FUTURE", key,
         {{"eventId", kSeriesId}, {"date", "2026-05-07"}, {"completed", true}, {"clientUpdatedAt", 200}},
         {"2026-05-04", "2026-05-06", "2026-05-07"}},
    };
    int n = 0;
    for (const Case &c : cases) {
        seed([&](Json &d) {
            if (!c.intent.is_null())
                d["todoIntents"] = {{kSeriesId + ":" + c.intent["date"].get<std::string>(), c.intent}};
        });
        // The first case moves to uuidOf(501), the next to uuidOf(502), and so on.
        const std::string destination = uuidOf(500 + ++n);
        const bool wholeSeries = c.scope == "SERIES";
        Json moved = inCalendar(editSeries(destination), kSecondCalendar);
        // One occurrence arrives as a single event on its own day, without the recurrence of the
        // series.
        if (c.scope == "SINGLE")
            moved = inCalendar(withChange(timedEvent("2026-05-04T09:00:00"), [](Json &) {}), kSecondCalendar);
        // A single move has to bring the cancellation that keeps the series whole. The move of the
        // whole series has neither a key nor a preview, as nothing of the source remains.
        move(kSeriesId, c.scope, destination, moved, c.key, c.scope == "SINGLE" ? cancelOf(key) : Json(),
             wholeSeries ? Json() : preview);
        const Json doc = document();
        std::vector<std::string> carried;
        // The default covers a document without the field. Intents of the source may still be
        // there, so they are told apart by their event id.
        for (const Json &intent : doc.value("todoIntents", Json::object()))
            if (intent["eventId"] == destination) {
                carried.push_back(intent["date"].get<std::string>());
                EXPECT_EQ(intent["completed"], true) << c.name;
                // A carried mark is stamped with the time of the move, not with the 100 of the
                // mark it comes from.
                EXPECT_EQ(intent["clientUpdatedAt"], clock.now().millis()) << c.name;
            }
        // The order of the intents in the document is not part of the rule.
        std::sort(carried.begin(), carried.end());
        EXPECT_EQ(carried, c.carried) << c.name;
        if (wholeSeries)
            EXPECT_EQ(recordIn(doc, kSeriesId)["deleted"], true) << c.name;
        else
            EXPECT_EQ(recordIn(doc, kSeriesId)["draft"]["exceptions"].size(), 2u) << c.name;
    }
}

// The calendar changes in the editor: a whole-series move under new ids.
TEST_F(AccountEventEdits, ACalendarChangeMovesUnderNewIds)
{
    // The same call as a plain save, but with another calendarId. The answer is the id of the new
    // event, not the one that was passed in, so a caller has to go on with the returned id.
    const QString moved = await(engine->saveEvent(1, QString::fromStdString(kSeriesId), inCalendar(editSeries(), kSecondCalendar)));
    const std::string id = moved.toStdString();
    ASSERT_TRUE(isUpperUuid(Json(id)));
    ASSERT_NE(id, kSeriesId);
    const Json doc = document();
    const Json &created = recordIn(doc, id);
    EXPECT_EQ(created["_moveSourceId"], kSeriesId);
    const Json &source = recordIn(doc, kSeriesId);
    EXPECT_EQ(source["deleted"], true);
    EXPECT_EQ(source["revision"], 2);
    // The workflow id on the source and the producer id on the new record are the same value,
    // which ties the two halves of the move together.
    EXPECT_EQ(source["_workflowId"], created["_producerCommandId"]);
    EXPECT_EQ(source["_moveScope"], "SERIES");
    EXPECT_EQ(source["_moveOccurrenceKey"], nullptr);
    // With nothing queued the source record carries the move itself, in three fields. The queued
    // MOVE command of the next test has six.
    EXPECT_EQ(keysOf(source["_move"]), (std::vector<std::string>{"destinationEventId", "destination", "sourceException"}));
    EXPECT_EQ(source["_move"]["destination"], created["draft"]);
    const Json &draft = created["draft"];
    EXPECT_EQ(draft["calendarId"], kSecondCalendar);
    // The parts inside the event get new ids as well, since the source still has the old ones
    // until its deletion is through. The exception's key is rewritten to start with the new
    // event's id.
    EXPECT_TRUE(isUpperUuid(draft["reminders"][0]["reminderId"]));
    EXPECT_NE(draft["reminders"][0]["reminderId"], uuidOf(1));
    EXPECT_NE(draft["exceptions"][0]["exceptionId"], uuidOf(2));
    EXPECT_EQ(draft["exceptions"][0]["occurrenceKey"], id + "/20260505T090000/Asia/Tokyo");
    EXPECT_NE(draft["attachments"][0]["attachmentId"], uuidOf(3));
    // The attachment is a new entry for the same file: its id changes, its objectKey stays, and it
    // remembers which attachment it came from.
    EXPECT_EQ(draft["attachments"][0]["inheritedFromAttachmentId"], uuidOf(3));
    EXPECT_EQ(draft["attachments"][0]["objectKey"], editSeries()["attachments"][0]["objectKey"]);
    // The moved copy answers with its source's role until it has one of its own.
    EXPECT_EQ(engine->effectiveEventRole(moved, doc), "OWNER");
    // A copy of a copy remembers the first file.
    seed([&](Json &d) { d["records"][kSeriesId]["server"]["attachments"][0]["inheritedFromAttachmentId"] = uuidOf(40); });
    // The source's attachment is itself a copy that came from uuidOf(40). The new copy has to name
    // uuidOf(40) too, and not uuidOf(3), which is the entry in between. The input repeats the
    // value that the server copy was seeded with.
    const std::string again = await(engine->saveEvent(1, QString::fromStdString(kSeriesId),
                                                      inCalendar(withChange(editSeries(), [](Json &e) {
                                                          e["attachments"][0]["inheritedFromAttachmentId"] = uuidOf(40);
                                                      }), kSecondCalendar)))
                                  .toStdString();
    EXPECT_EQ(recordIn(document(), again)["draft"]["attachments"][0]["inheritedFromAttachmentId"], uuidOf(40));
}

TEST_F(AccountEventEdits, MovesOfWhatNeverReachedTheServerOrWaits)
{
    // A never-pushed event without queued work: the old record goes at once.
    move(kLocalId, "SERIES", kNewId, inCalendar(timedEvent(), kSecondCalendar));
    // The server never knew the old event, so the new record needs no link to a source and no
    // command to wait for.
    Json doc = document();
    EXPECT_FALSE(doc["records"].contains(kLocalId));
    EXPECT_FALSE(recordIn(doc, kNewId).contains("_moveSourceId"));
    EXPECT_FALSE(recordIn(doc, kNewId).contains("_producerCommandId"));
    EXPECT_FALSE(doc.contains("pendingCommands"));

    // An unsent draft of a server-known event: a write first, then the move behind it alone.
    seed([](Json &d) {
        // Three versions of the event are in play: "Standup" on the server, "Sent" on its way in
        // M1, and "Unsent" in the draft alone.
        d["records"][kEventId]["draft"] = retitled("Unsent");
        d["outbox"]["M1"] = {{"entityId", kEventId}, {"type", "EVENT"}, {"submittedInput", eventCopy(kEventId, retitled("Sent"))}};
    });
    move(kEventId, "SERIES", uuidOf(600), inCalendar(retitled("Unsent"), kSecondCalendar));
    doc = document();
    ASSERT_EQ(doc["pendingCommands"].size(), 2u);
    // The commands are told apart by their place: the write is expected first and the move second.
    const std::vector<std::string> ids = keysOf(doc["pendingCommands"]);
    const Json &write = doc["pendingCommands"][ids[0]];
    const Json &moveCommand = doc["pendingCommands"][ids[1]];
    EXPECT_EQ(write["type"], "WRITE");
    EXPECT_EQ(write["dependsOn"], Json::array({"mutation:M1"}));
    // The write builds on what M1 submitted, as the server will hold that by the time the write
    // runs. The server copy's "Standup" would be out of date.
    EXPECT_EQ(write["base"]["title"], "Sent");
    EXPECT_EQ(moveCommand["type"], "MOVE");
    // Waits for the write alone. The write already waits for M1, so the order is M1, write, move.
    EXPECT_EQ(moveCommand["dependsOn"], Json::array({ids[0]}));
    EXPECT_EQ(keysOf(moveCommand["data"]), (std::vector<std::string>{"destinationEventId", "destination", "sourceException",
                                                                     "sourcePreview", "applyScope", "occurrenceKey"}));
    // The base of the move is the state that the write leaves behind.
    EXPECT_EQ(moveCommand["base"]["title"], "Unsent");
    const Json &source = recordIn(doc, kEventId);
    EXPECT_EQ(source["_deferredTail"], ids[1]);
    EXPECT_FALSE(source.contains("_move")) << "the command carries the move";
    EXPECT_EQ(source["deleted"], true);
    EXPECT_EQ(recordIn(doc, uuidOf(600))["_producerCommandId"], ids[1]);
    EXPECT_EQ(recordIn(doc, uuidOf(600))["_moveSourceId"], kEventId);
    // The new event's later edit waits for the move.
    await(engine->saveEvent(1, QString::fromStdString(uuidOf(600)), inCalendar(retitled("Later"), kSecondCalendar)));
    // Assigning doc ends the use of the references taken from it above (write, moveCommand,
    // source). The ids are copies and can still be compared.
    doc = document();
    const std::vector<std::string> after = keysOf(doc["pendingCommands"]);
    ASSERT_EQ(after.size(), 3u);
    // The new event has no commands of its own yet, but it comes into being through the move, so
    // its first edit waits for that.
    EXPECT_EQ(doc["pendingCommands"][after[2]]["dependsOn"], Json::array({ids[1]}));
}

TEST_F(AccountEventEdits, SplitsOfASeries)
{
    // The series is cut at 4 May: that occurrence and the later ones go to the new event.
    const std::string key = tokyoKey("20260504T090000", kSeriesId);
    const std::string futureId = uuidOf(700);
    const Json sourcePreview = withChange(editSeries(), [](Json &e) { e["title"] = "Until the 3rd"; });
    // The future part starts on the day of the cut, and the key of its exception on 5 May carries
    // the new event's id.
    const Json futurePreview = withChange(editSeries(futureId), [](Json &e) {
        e["start"] = tokyo("2026-05-04T09:00:00");
        e["end"] = tokyo("2026-05-04T10:00:00");
        e["exceptions"] = {exception(71, tokyoKey("20260505T090000", uuidOf(700)))};
    });
    // The id to discard, that of the source's exception on 5 May, is passed in lower case and has
    // to be accepted all the same.
    const QString answer = await(engine->saveFutureSeries(
        QString::fromStdString(kSeriesId), false, {QString::fromStdString(uuidOf(2)).toLower()}, 1,
        QString::fromStdString(futureId), sharedOf(futurePreview), sharedOf(futurePreview), QString::fromStdString(key),
        sharedOf(sourcePreview)));
    EXPECT_EQ(answer, QString::fromStdString(futureId));
    const Json doc = document();
    // Unlike after a move of the whole series, the source lives on. It takes the source preview as
    // its draft and is not marked as deleted.
    const Json &source = recordIn(doc, kSeriesId);
    EXPECT_EQ(source["revision"], 2);
    EXPECT_EQ(source["deleted"], false);
    EXPECT_EQ(source["draft"]["title"], "Until the 3rd");
    EXPECT_EQ(keysOf(source["_future"]), (std::vector<std::string>{"futureEventId", "futureSeries", "occurrenceKey",
                                                                  "sourcePreview", "futurePreview", "delete",
                                                                  "discardExceptionIds"}));
    EXPECT_TRUE(isUpperUuid(source["_workflowId"]));
    const Json &future = recordIn(doc, futureId);
    // The same pairing as in a move: the producer id on the new record is the workflow id of the
    // source.
    EXPECT_EQ(future["_futureSourceId"], kSeriesId);
    EXPECT_EQ(future["_producerCommandId"], source["_workflowId"]);
    EXPECT_EQ(future["revision"], 1);
    std::vector<std::string> carried;
    // The done days from the cut on, the 4th and 6th, go to the new event. The 2nd lies before the
    // cut, and the 7th is not done.
    for (const Json &intent : doc["todoIntents"])
        if (intent["eventId"] == futureId)
            carried.push_back(intent["date"].get<std::string>());
    std::sort(carried.begin(), carried.end());
    EXPECT_EQ(carried, (std::vector<std::string>{"2026-05-04", "2026-05-06"}));

    // Deleting this and the following of a never-sent series as its owner: the record goes.
    // Its intents go with it, as they would name no event.
    seed([&](Json &d) {
        // Turns the local draft into a series, since a single event cannot be split, and gives it
        // an intent that has to go with it.
        d["records"][kLocalId]["draft"] = editSeries(kLocalId);
        d["todoIntents"] = {{kLocalId + ":2026-05-01",
                             {{"eventId", kLocalId}, {"date", "2026-05-01"}, {"completed", true}, {"clientUpdatedAt", 5}}}};
    });
    // The answer is the source's own id here, as no future event is made, although an id for one
    // still has to be passed.
    EXPECT_EQ(await(engine->saveFutureSeries(QString::fromStdString(kLocalId), true, {}, 1, QString::fromStdString(uuidOf(701)),
                                             nullptr, nullptr, QString::fromStdString(tokyoKey("20260501T090000", kLocalId)),
                                             nullptr)),
              QString::fromStdString(kLocalId));
    EXPECT_FALSE(document()["records"].contains(kLocalId));
    EXPECT_EQ(document()["todoIntents"], Json::object());
}
