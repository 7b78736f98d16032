/*
 * Checks what a reminder toast says and carries: body text, sound choice, and the map passed to
 * the host. The fixture supplies builders for events and English strings; the local helpers add
 * Tokyo settings and turn a reminder instant into a body text. The tests call the text and sound
 * functions directly with an explicit instant, so no toast is scheduled or shown. Expected texts
 * are mostly written out in full, so a change of wording, rounding or week rule shows up here.
 */
#include "reminders_fixture.h"

#include "shared/services/reminders/notification_service.h"
#include "shared/services/reminders/reminder_toast_content.h"
#include "shared/services/text/presentation_formatters.h"

namespace {

using namespace reminders_testing;

// Adds a settings builder and a shortcut for the body text to the workspace fixture.
class ToastContentTest : public ReminderTest {
protected:
    // Keys in extra are merged over the base map, so a test can add a setting or replace one of
    // the three given here.
    static AppSettings tokyo(Json extra = Json::object())
    {
        Json map = {{"timezone", "Asia/Tokyo"}, {"use24Hour", true}, {"language", "en"}};
        map.update(extra);
        return AppSettings::fromJson(map);
    }
    // The reminder instant is the moment the text is relative to. The fixture's clock stays at
    // 2026-03-02T00:00:00Z while cases pass other times, and the expected texts follow the passed
    // time.
    QString body(const CalendarEvent &event, const char *reminder, const AppSettings &settings = tokyo())
    {
        return NotificationService::notificationBody(event, settings, english(), at(reminder));
    }
};

// Covers the edges of the bracketed phrase. Only whole minutes count: 01:34:59 is 4 full minutes
// after the start and still reads as just started, 01:35:00 is 5 and gets a number, and at 60
// minutes the phrase disappears. For tomorrow the weekday replaces the phrase, even with only 660
// minutes to go.
TEST_F(ToastContentTest, RelativeAndDayPhrases)
{
    // Monday 2 March 2026, 10:30 in Tokyo.
    const CalendarEvent monday = timed("m", "2026-03-02T01:30:00Z");
    const CalendarEvent tuesday = timed("t", "2026-03-03T01:30:00Z");
    const struct {
        // A reference, so the events declared above must outlive the table.
        const CalendarEvent &event;
        const char *reminder;
        const char *expected;
    } cases[] = {
        {monday, "2026-03-02T00:00:00Z", "Today at 10:30 (in 1 hour 30 min)"},
        {monday, "2026-03-02T01:29:00Z", "Today at 10:30 (in 1 minute)"},
        {monday, "2026-03-02T01:28:00Z", "Today at 10:30 (in 2 minutes)"},
        {monday, "2026-03-02T01:29:30Z", "Today at 10:30 (Just started)"}, // 30 seconds: no whole minute left
        {monday, "2026-03-02T00:30:00Z", "Today at 10:30 (in 1 hour)"},
        {monday, "2026-03-01T23:00:00Z", "Today at 10:30 (in 2 hours 30 min)"},
        {monday, "2026-03-01T23:30:00Z", "Today at 10:30 (in 2 hours)"},
        {monday, "2026-03-02T01:33:00Z", "Today at 10:30 (Just started)"},
        {monday, "2026-03-02T01:34:59Z", "Today at 10:30 (Just started)"},
        {monday, "2026-03-02T01:35:00Z", "Today at 10:30 (Started 5 minutes ago)"},
        {monday, "2026-03-02T01:40:00Z", "Today at 10:30 (Started 10 minutes ago)"},
        {monday, "2026-03-02T02:29:00Z", "Today at 10:30 (Started 59 minutes ago)"},
        {monday, "2026-03-02T02:30:00Z", "Today at 10:30"},
        {tuesday, "2026-03-02T01:30:00Z", "Tomorrow, Tuesday at 10:30"}, // n = 1440
        {tuesday, "2026-03-02T14:30:00Z", "Tomorrow, Tuesday at 10:30"}, // 23:30 on Monday, n = 660
    };
    for (const auto &c : cases)
        EXPECT_EQ(body(c.event, c.reminder), QString::fromUtf8(c.expected)) << c.reminder;
}

// With no zone of its own, an all-day event starts at midnight in the zone of the settings. At
// 14:30 UTC only 30 minutes remain, yet it is 23:30 on Monday in Tokyo, so the day phrase wins
// over the countdown.
TEST_F(ToastContentTest, AllDayEventsCountToMidnightInTheirZone)
{
    // 00:00 on Tuesday 3 March in Tokyo is 15:00 UTC on Monday.
    EXPECT_EQ(body(allDay("d", "2026-03-03"), "2026-03-02T14:30:00Z"), "Tomorrow, Tuesday at 00:00");
    EXPECT_EQ(body(allDay("d", "2026-03-03"), "2026-03-02T15:00:00Z"), "Today at 00:00 (Just started)");
    // Its own zone: midnight in New York is 14:00 in Tokyo; the day shown is the event's own date.
    EXPECT_EQ(body(allDay("d", "2026-03-03", {0}, QStringLiteral("America/New_York")), "2026-03-03T04:00:00Z"),
              "Today at 00:00 (in 1 hour)");
}

// The same pair of dates reads differently depending on where the week begins.
TEST_F(ToastContentTest, WeeksFollowTheFirstWeekday)
{
    // A reminder on Sunday 8 March for Tuesday 10 March, 10:30.
    const CalendarEvent tuesday = timed("t", "2026-03-10T01:30:00Z");
    // Weeks from Sunday: 8 to 14 March holds both the reminder and the event.
    EXPECT_EQ(body(tuesday, "2026-03-08T01:00:00Z", tokyo({{"firstWeekday", 7}})), "This Tuesday at 10:30");
    // Weeks from Monday: the reminder falls in 2 to 8 March and the event in 9 to 15 March.
    EXPECT_EQ(body(tuesday, "2026-03-08T01:00:00Z", tokyo({{"firstWeekday", 1}})), "Next Tuesday at 10:30");
    // With weeks from Monday, the week after next and earlier weeks get the date.
    const AppSettings monday = tokyo({{"firstWeekday", 1}});
    // 24 March is in the week from Monday 23 March, beyond the week that follows the reminder's.
    const CalendarEvent later = timed("l", "2026-03-24T01:30:00Z");
    const CalendarEvent earlier = timed("e", "2026-03-05T01:30:00Z");
    // The expected text comes from the formatter itself, so this pins which formatter and values
    // are used, not the date layout.
    EXPECT_EQ(body(later, "2026-03-08T01:00:00Z", monday),
              AiCardDateFormat::dateTime(LocalDateTime{CivilDate{2026, 3, 24}, 10, 30}, "en", monday));
    // Seen from 10 March, the 5th belongs to the week of 2 to 8 March, already past.
    EXPECT_EQ(body(earlier, "2026-03-10T01:00:00Z", monday),
              AiCardDateFormat::dateTime(LocalDateTime{CivilDate{2026, 3, 5}, 10, 30}, "en", monday));
    // Two days ahead in the same week: too far for the tomorrow phrase, so the weekday is used.
    EXPECT_EQ(body(timed("w", "2026-03-12T01:30:00Z"), "2026-03-10T01:00:00Z", monday), "This Thursday at 10:30");
}

TEST_F(ToastContentTest, LocationAddsOneLine)
{
    const CalendarEvent plain = timed("m", "2026-03-02T01:30:00Z");
    // An empty location must leave no trailing line break or bare label.
    EXPECT_EQ(body(plain.copyWith({.location = QString()}), "2026-03-02T01:00:00Z"), "Today at 10:30 (in 30 minutes)");
    EXPECT_EQ(body(plain.copyWith({.location = QStringLiteral("Room 4")}), "2026-03-02T01:00:00Z"),
              "Today at 10:30 (in 30 minutes)\nLocation: Room 4");
}

// Switching sound off wins over the preference: bell with sound off is silent. Silent results
// still name a source, while the default preference gives no audio value at all.
TEST_F(ToastContentTest, SoundChoices)
{
    const struct {
        bool sound;
        const char *preference;
        bool silent;
        const char *source; // nullptr: no chosen sound
    } cases[] = {
        {false, "bell", true, "ms-winsoundevent:Notification.Default"},
        {true, "none", true, "ms-winsoundevent:Notification.Default"},
        {true, "default", false, nullptr},
        {true, "chime", false, "ms-winsoundevent:Notification.Mail"},
        {true, "alarm", false, "ms-winsoundevent:Notification.Looping.Alarm1"},
        {true, "bell", false, "ms-winsoundevent:Notification.Reminder"},
        {true, "call", false, "ms-winsoundevent:Notification.Looping.Call1"},
        {true, "funny", false, "ms-winsoundevent:Notification.Looping.Alarm4"},
        {true, "horn", false, "ms-winsoundevent:Notification.Looping.Alarm8"},
        {true, "message", false, "ms-winsoundevent:Notification.SMS"},
        {true, "ping1", false, "ms-winsoundevent:Notification.IM"},
        {true, "ping2", false, "ms-winsoundevent:Notification.Looping.Call5"},
    };
    for (const auto &c : cases) {
        const AppSettings s = tokyo({{"sound", c.sound}, {"japan", {{"notificationSound", c.preference}}}});
        const auto audio = ReminderToastContent::audio(s);
        // An assertion that stops the test, so the comparison below never meets a null source.
        ASSERT_EQ(audio.has_value(), c.source != nullptr) << c.preference;
        if (audio) {
            EXPECT_EQ(audio->silent, c.silent) << c.preference;
            EXPECT_EQ(audio->source, c.source) << c.preference;
        }
    }
    // The bag's default is chime.
    EXPECT_EQ(ReminderToastContent::audio(tokyo())->source, "ms-winsoundevent:Notification.Mail");
}

// Pins the keys and value types of the map. The fake host's schedule call refuses an id that is
// not an int or a time that is not a 64-bit integer, so the type checks matter as much as the
// values.
TEST_F(ToastContentTest, ToastMapForTheHost)
{
    const CalendarEvent event = timed("m", "2026-03-02T01:30:00Z");
    const EventNotificationTarget snoozed("overseas:guest", "m", "M/ONCE", 30, at("2026-03-02T01:05:00Z"),
                                          at("2026-03-02T01:05:00Z"));
    const QVariantMap map = ReminderToastContent::toast(event, snoozed, at("2026-03-02T01:05:00Z"),
                                                        tokyo({{"sound", false}}), english())
                                .toChannelMap();
    EXPECT_EQ(map.value("id").typeId(), QMetaType::Int);
    EXPECT_EQ(map.value("id").toInt(), snoozed.notificationId());
    EXPECT_EQ(map.value("when").typeId(), QMetaType::LongLong);
    EXPECT_EQ(map.value("when").toLongLong(), at("2026-03-02T01:05:00Z").millis());
    EXPECT_EQ(map.value("title").toString(), "Snoozed: Event m");
    // Counted from the toast's own time, 01:05 to 01:30, and not from the 30 in the target.
    EXPECT_EQ(map.value("body").toString(), "Today at 10:30 (in 25 minutes)");
    EXPECT_EQ(map.value("payload").toString(), snoozed.encode());
    EXPECT_EQ(map.value("view").toString(), "View");
    EXPECT_EQ(map.value("snooze").toString(), "Snooze 5 min");
    // The prefix is what sets the snooze button's payload apart from that of the toast itself.
    EXPECT_EQ(map.value("snoozePayload").toString(), "SNOOZE_ACTION:" + snoozed.encode());
    EXPECT_EQ(map.value("sound"), QVariant(false));
    EXPECT_EQ(map.value("soundSource").toString(), "ms-winsoundevent:Notification.Default");

    const EventNotificationTarget regular("overseas:guest", "m", "M/ONCE", 30);
    const QVariantMap plain =
        ReminderToastContent::toast(event, regular, at("2026-03-02T01:00:00Z"),
                                    tokyo({{"japan", {{"notificationSound", "default"}}}}), english())
            .toChannelMap();
    EXPECT_EQ(plain.value("title").toString(), "Event m");
    EXPECT_EQ(plain.value("sound"), QVariant(true));
    // A missing key also reads as an invalid value, so the key's presence is checked separately:
    // it must be there and hold nothing.
    EXPECT_TRUE(plain.contains("soundSource"));
    EXPECT_FALSE(plain.value("soundSource").isValid());
}

// Needs no workspace, hence the plain test. Surplus placeholders stay as they are, an inserted
// value that looks like a placeholder is not filled again, and a lone percent sign or %i is
// ordinary text.
TEST(ReminderToastFill, ReplacesPlaceholdersInOrderWithoutRescanning)
{
    EXPECT_EQ(ReminderToastContent::fill("%@ and %d, %@", {"a", "1"}), "a and 1, %@");
    EXPECT_EQ(ReminderToastContent::fill("%@: %@", {"%d", "x"}), "%d: x");
    EXPECT_EQ(ReminderToastContent::fill("100% %i", {"a"}), "100% %i");
}

} // namespace
