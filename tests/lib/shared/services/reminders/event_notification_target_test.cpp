/*
 * Tests the link from a notification back to its event. An EventNotificationTarget holds an
 * identity, event id, occurrence key and minutes before; from these it derives a numeric id, and
 * it writes itself as a JSON payload that parse() reads back or refuses. resolve() then looks the
 * occurrence up again and gives nothing if the source, key or event does not fit, with further
 * conditions when asked for a reminder. The id is checked against a separate hash written out
 * here.
 */
#include "reminders_fixture.h"

#include "shared/services/reminders/event_notification_target.h"
#include "shared/services/reminders/event_reminder_plan.h"

#include <string>

namespace {

using namespace reminders_testing;

// FNV-1a over the bytes, cut to 30 bits after every byte, with the two ids that
// are never handed out moved aside.
quint32 referenceId(const std::string &text)
{
    // Sixty-four bits leave room for the product: a value below 2^32 times 16777619 stays under
    // 2^57, so nothing is lost before the remainder is taken.
    std::uint64_t h = 2166136261u;
    // Bytes are read as unsigned, since a negative char from the UTF-8 text of 會議 would be
    // sign-extended and flip the upper bits as well.
    for (unsigned char b : text) {
        h ^= b;
        h = (h * 16777619u) % 4294967296u;
        // The low 30 bits of a product depend only on the low 30 bits of its factors, so cutting
        // after every byte ends in the same value as one cut after the last byte.
        h &= (1u << 30) - 1;
    }
    // Moving 0 to 1 and 1000001 to 1000002 keeps both values out, at the price that each
    // replacement is shared with texts that hash to it directly.
    if (h == 0)
        return 1;
    if (h == 1000001)
        return 1000002;
    return quint32(h);
}

EventNotificationTarget target(const QString &identity, const QString &eventId, const QString &key, qint64 minutes,
                               std::optional<Instant> snoozeAt = std::nullopt)
{
    // One instant fills both time arguments, so without a snooze both are empty.
    return EventNotificationTarget(identity, eventId, key, minutes, snoozeAt, snoozeAt);
}

TEST(EventNotificationTargetId, MatchesTheHashOfItsFields)
{
    const struct {
        const char *identity, *eventId, *key;
        qint64 minutes;
        bool snoozed;
    } cases[] = {
        {"overseas:guest", "abc", "ABC/ONCE", 0, false},
        {"overseas:guest", "abc", "ABC/ONCE", 0, true},
        {"domestic:account:42", "E-1", "E-1/20260302T090000/Asia/Tokyo", 1440, false},
        {"overseas:account:7", "會議", "會議/ONCE", 525600, true},
        {"overseas:guest", "x", "X/ONCE", 15, false},
    };
    for (const auto &c : cases) {
        const auto t = target(c.identity, QString::fromUtf8(c.eventId), QString::fromUtf8(c.key), c.minutes,
                              c.snoozed ? std::optional(at("2026-03-02T00:05:00Z")) : std::nullopt);
        // The first row hashes overseas:guest|abc|ABC/ONCE|0|event. A snooze changes only the last
        // word; its time is not part of the text, which is why repeated snoozes keep one id.
        const std::string text = std::string(c.identity) + "|" + c.eventId + "|" + c.key + "|" +
                                 std::to_string(c.minutes) + "|" + (c.snoozed ? "snooze" : "event");
        EXPECT_EQ(quint32(t.notificationId()), referenceId(text)) << text;
    }
}

TEST(EventNotificationTargetId, SnoozeAndRegularDifferButRepeatedSnoozesShareOneId)
{
    const auto regular = target("overseas:guest", "abc", "ABC/ONCE", 10);
    const auto first = target("overseas:guest", "abc", "ABC/ONCE", 10, at("2026-03-02T00:05:00Z"));
    const auto second = target("overseas:guest", "abc", "ABC/ONCE", 10, at("2026-03-02T07:00:00Z"));
    EXPECT_NE(regular.notificationId(), first.notificationId());
    EXPECT_EQ(first.notificationId(), second.notificationId());

    // Across many texts no id is 0, the reserved id or above 30 bits.
    for (int i = 0; i < 20000; ++i) {
        const int id = target("overseas:guest", QString::number(i), QString::number(i) + "/ONCE", i % 100)
                           .notificationId();
        ASSERT_GE(id, 1);
        ASSERT_LE(id, 0x3FFFFFFF);
        ASSERT_NE(id, EventNotificationTarget::reservedId);
    }
}

QString payloadWith(const char *member, Json value)
{
    Json object = Json::parse(R"({"version":1,"identity":"overseas:guest","eventId":"abc",
                                  "occurrenceKey":"ABC/ONCE","minutesBefore":10})");
    // A discarded value is the marker for leaving the member out. A null is a value of its own and
    // is stored as null.
    if (value.is_discarded())
        object.erase(member);
    else
        object[member] = std::move(value);
    return json::dumpString(object);
}

TEST(EventNotificationTargetParse, AcceptsOnlyWellFormedPayloads)
{
    const Json gone = Json(Json::value_t::discarded);
    // Rows made with payloadWith() set or remove one member of a valid payload, so a refusal can
    // only come from that member. Number forms differ by member: version may be 1.0, but
    // minutesBefore may not be 5.0. A snooze time needs a zone or an offset, and the overlong key
    // has 4 + 509 = 513 characters.
    const struct {
        const char *name;
        std::optional<QString> text;
        bool valid;
    } cases[] = {
        {"baseline", payloadWith("version", 1), true},
        {"version 1.0", payloadWith("version", 1.0), true},
        {"account identity", payloadWith("identity", "domestic:account:42"), true},
        {"null snooze", payloadWith("snoozeAt", nullptr), true},
        {"offset snooze", payloadWith("snoozeAt", "2026-03-02T09:05:00+09:00"), true},
        {"key of an occurrence", payloadWith("occurrenceKey", "ABC/20260302T090000/Asia/Tokyo"), true},
        {"no text", std::nullopt, false},
        {"not JSON", QStringLiteral("{"), false},
        {"not an object", QStringLiteral("[1]"), false},
        {"version 2", payloadWith("version", 2), false},
        {"version text", payloadWith("version", "1"), false},
        {"no version", payloadWith("version", gone), false},
        {"identity without digits", payloadWith("identity", "overseas:account:"), false},
        {"identity capital", payloadWith("identity", "overseas:Guest"), false},
        {"identity of another region", payloadWith("identity", "europe:guest"), false},
        {"event id with slash", payloadWith("eventId", "a/b"), false},
        {"event id with tab", payloadWith("eventId", "a\tb"), false},
        {"event id with no-break space", payloadWith("eventId", "a\u00a0b"), false},
        {"event id empty", payloadWith("eventId", ""), false},
        {"event id of 129", payloadWith("eventId", std::string(129, 'a')), false},
        {"key in lower case", payloadWith("occurrenceKey", "abc/ONCE"), false},
        {"key of 513", payloadWith("occurrenceKey", "ABC/" + std::string(509, 'X')), false},
        {"key with space", payloadWith("occurrenceKey", "ABC/ON CE"), false},
        {"minutes above a year", payloadWith("minutesBefore", 525601), false},
        {"minutes negative", payloadWith("minutesBefore", -1), false},
        {"minutes 5.0", payloadWith("minutesBefore", 5.0), false},
        {"minutes text", payloadWith("minutesBefore", "5"), false},
        {"snooze without zone", payloadWith("snoozeAt", "2026-03-02T09:05:00"), false},
        {"snooze date only", payloadWith("snoozeAt", "2026-03-02"), false},
        {"scheduled number", payloadWith("scheduledAt", 5), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EventNotificationTarget::parse(c.text).has_value(), c.valid) << c.name;

    // The limits themselves pass; one UTF-16 unit more does not.
    const QString base = payloadWith("version", 1);
    // Trailing spaces are plain JSON whitespace, so the padding alters nothing but the length,
    // which may be 4096 but not 4097.
    EXPECT_TRUE(EventNotificationTarget::parse(base + QString(4096 - base.size(), QLatin1Char(' '))));
    EXPECT_FALSE(EventNotificationTarget::parse(base + QString(4097 - base.size(), QLatin1Char(' '))));
    // The longest event id, 128 characters, and the largest offset, 525600 minutes or 365 days,
    // pass together.
    EXPECT_TRUE(EventNotificationTarget::parse(json::dumpString(Json{
        {"version", 1}, {"identity", "overseas:guest"}, {"eventId", std::string(128, 'a')},
        {"occurrenceKey", std::string(128, 'A') + "/ONCE"}, {"minutesBefore", 525600}})));
}

class TargetTest : public ReminderTest {};

TEST_F(TargetTest, EncodeAndParseRoundTrip)
{
    save(timed("abc", "2026-03-05T01:00:00Z", {10}));
    const CalendarEvent event = *service().getById("abc");
    const auto regular = EventNotificationTarget::forEvent(service(), event, 10);
    EXPECT_EQ(regular.identity(), "overseas:guest");
    EXPECT_EQ(regular.occurrenceKey(), "ABC/ONCE");
    // Ten minutes before the start at 01:00 UTC.
    EXPECT_EQ(regular.scheduledAt(), at("2026-03-05T00:50:00Z"));
    EXPECT_EQ(regular.encode(), R"({"version":1,"identity":"overseas:guest","eventId":"abc","occurrenceKey":"ABC/ONCE",)"
                                R"("minutesBefore":10,"scheduledAt":"2026-03-05T00:50:00.000Z"})");

    // The extra 123 microseconds make sure that a snooze time is written with six decimals and not
    // cut to milliseconds.
    const Instant snoozeAt = at("2026-03-02T00:05:00Z").plusMicros(123);
    const auto snoozed = EventNotificationTarget::forEvent(service(), event, 10, snoozeAt);
    EXPECT_TRUE(snoozed.encode().contains(R"("snoozeAt":"2026-03-02T00:05:00.000123Z")"));
    for (const auto &t : {regular, snoozed}) {
        const auto back = EventNotificationTarget::parse(t.encode());
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, t);
        EXPECT_EQ(back->notificationId(), t.notificationId());
    }
}

TEST_F(TargetTest, ResolvesOnlyUnderTheSourceAndRegionItWasMadeIn)
{
    save(timed("abc", "2026-03-05T01:00:00Z", {10}));
    const auto t = EventNotificationTarget::forEvent(service(), *service().getById("abc"), 10);
    ASSERT_TRUE(t.resolve(service(), true));

    // The store is the same and still holds the event. Only the region of the sync service
    // differs, and that is enough to refuse the target.
    LocalDataSyncService domestic(ApiConfiguration(MirvoRegion::domestic, MirvoBackend::production));
    EXPECT_FALSE(t.resolve(MirvoEventService(*repo, domestic)));

    const auto other = [&](QString identity, QString key, qint64 minutes) {
        return EventNotificationTarget(identity, "abc", key, minutes);
    };
    EXPECT_FALSE(other("overseas:account:7", "ABC/ONCE", 10).resolve(service()));
    // The event does start at 10:00 in Tokyo on that day, but it does not repeat, so its key is
    // the ONCE form and a dated key finds nothing.
    EXPECT_FALSE(other("overseas:guest", "ABC/20260305T100000/Asia/Tokyo", 10).resolve(service()));
    // Without forReminder the offset does not matter; with it, it must still be on the event.
    EXPECT_TRUE(other("overseas:guest", "ABC/ONCE", 30).resolve(service()));
    EXPECT_FALSE(other("overseas:guest", "ABC/ONCE", 30).resolve(service(), true));
    EXPECT_FALSE(EventNotificationTarget("overseas:guest", "gone", "GONE/ONCE", 10).resolve(service()));
}

TEST_F(TargetTest, OccurrencesHiddenCalendarsAndDoneTodos)
{
    save(daily(timed("S", "2026-03-02T01:00:00Z", {5})));
    // The series starts at 01:00 UTC, which is 10:00 in Tokyo, and the key names each start by
    // that wall clock. A key for 11:00 on the same day matches no occurrence.
    const EventNotificationTarget third("overseas:guest", "S", "S/20260304T100000/Asia/Tokyo", 5);
    const auto occurrence = third.resolve(service(), true);
    ASSERT_TRUE(occurrence);
    EXPECT_EQ(occurrence->start(), "2026-03-04T01:00:00.000Z");
    EXPECT_EQ(occurrence->occurrenceKey(), "S/20260304T100000/Asia/Tokyo");
    EXPECT_FALSE(EventNotificationTarget("overseas:guest", "S", "S/20260304T110000/Asia/Tokyo", 5).resolve(service()));

    // To-do mode: the occurrence done on its day resolves for opening but not for a reminder.
    testing_support::await(repo->setCompletedOnDate("S", "2026-03-04", true));
    // To-do mode is still off here, so the completion does not hold back even a reminder.
    EXPECT_TRUE(third.resolve(service(), true));
    settings(Json{{"useEventsAsTodos", true}});
    EXPECT_FALSE(third.resolve(service(), true));
    EXPECT_TRUE(third.resolve(service()));

    testing_support::await(repo->setCalendarsVisibility(false));
    // To-do mode goes off again and the first occurrence, which was not completed, is used, so the
    // hidden calendars are the one reason left for a refusal.
    settings(Json{{"useEventsAsTodos", false}});
    const EventNotificationTarget first("overseas:guest", "S", "S/20260302T100000/Asia/Tokyo", 5);
    EXPECT_TRUE(first.resolve(service()));
    EXPECT_FALSE(first.resolve(service(), true));
}

} // namespace
