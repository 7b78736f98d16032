/*
 * Drives the event editor through its pickers and checks the state each answer leaves behind. A
 * test opens an editor on an event or a new draft, starts a picker as a detached task, taps a line
 * of the sheet that comes up, and then reads the editor's state, its draft or the stored event.
 * start() has to come before tap() or dismiss(), since both act on what the waiting picker has put
 * on the navigator. Expected wall clocks are in Tokyo, nine hours ahead of the UTC instants the
 * events are built from, except where a test changes the zone.
 */
#include "event_editor_test_support.h"
#include "shared/app/message_host.h"
#include "shared/presentation/calendar/event/event_creation_views.h"
#include "shared/presentation/calendar/event/event_custom_reminder_editor.h"
#include "shared/presentation/calendar/event/event_editor_screen.h"
#include "shared/presentation/common/kit/growing_text_field.h"
#include "shared/presentation/timezone/timezone_picker.h"
#include "shared/services/creation/event_creation_store.h"
#include "shared/utils/icu_date_format.h"
#include "shared/utils/json.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>

using event_editor_testing::EditorStateFixture;

namespace {

// The time defaults to midnight, so a bare date equals the value an all-day event holds for its
// start or end.
LocalDateTime pickerWall(int y, int mo, int d, int h = 0, int mi = 0) { return LocalDateTime{CivilDate{y, mo, d}, h, mi}; }

// The editor as a page of a touch window: its pickers open as bottom sheets
// on the same navigator, so the test taps their lines by identifier.
class EditorPickersTest : public EditorStateFixture {
public:
    void SetUp() override
    {
        // The base set-up goes first because the message host is built on the fixture's window.
        EditorStateFixture::SetUp();
        messages = new ui::MessageHost(window.get());
    }

    // Starts a picker and leaves it waiting for its answer.
    template <typename Pick>
    void start(Pick pick)
    {
        // A picker that opens a sheet cannot finish until the sheet is answered, so awaiting it
        // here would hang. settle() lets it run as far as showing the sheet.
        runDetached(pick());
        settle();
    }
    void tap(const QString &key)
    {
        // A failed ASSERT returns from tap() only, not from the test, so the test goes on after a
        // missing line.
        QWidget *target = window->findChild<QWidget *>(key);
        ASSERT_TRUE(target) << qPrintable(key);
        ASSERT_TRUE(target->isVisible()) << qPrintable(key);
        // click() does nothing on a disabled button, so a tap on a disabled line shows up only in
        // the state checked afterwards.
        auto *button = qobject_cast<QAbstractButton *>(target);
        ASSERT_TRUE(button) << qPrintable(key);
        button->click();
        settle();
    }
    // The sheet closed without an answer.
    void dismiss()
    {
        // Takes whatever route is on top, so the picker's sheet has to be open when this is
        // called.
        nav->currentRoute()->pop();
        settle();
    }
    // Stores a repeating event and opens the stored copy. The keys in rule replace those of a
    // daily default, so a test passes just what matters to it: an "end" alone still gives DAILY
    // with interval 1. With allDay, start and end are plain dates such as 2025-03-01 instead of
    // instants.
    EventEditor *openRepeating(const char *start, const char *end, Json rule, bool allDay = false)
    {
        CalendarEvent event = timedEvent(QStringLiteral("R"), start, end);
        if (allDay)
            event = event.copyWith({.start = QString::fromLatin1(start), .end = QString::fromLatin1(end), .allDay = true});
        Json full = Json::parse(R"({"specVersion":1,"frequency":"DAILY","interval":1,"weekStart":"MO"})");
        full.update(rule);
        event = event.copyWith({.recurrence = shared_json::share(std::move(full))});
        storedSave(event);
        // The lookup is dereferenced unchecked, so it relies on the save just before it.
        return openEvent(*events().getById(QStringLiteral("R")));
    }
    // Opens what the store gives back rather than the argument, so the editor has a stored event
    // behind it that a test can save over and read again.
    EventEditor *openStored(const CalendarEvent &event)
    {
        storedSave(event);
        return openEvent(*events().getById(event.id()));
    }
    // Needs a rule to be set, as recurrence is dereferenced unchecked. Returning a copy keeps the
    // value usable after a later pick replaces the rule.
    static Json endOf(const EventEditor *editor) { return (*editor->state().recurrence)["end"]; }

    ui::MessageHost *messages = nullptr;
};

} // namespace

TEST_F(EditorPickersTest, AllDayAndBackRestoresTheExactInstantsAndEndsOnTheRightDay)
{
    // The all-day end is exclusive: it is the midnight after the last day. An event ending exactly
    // at midnight does not touch the next day, so 22:00 to 00:00 covers the 10th alone and ends on
    // the 11th, not the 12th.
    struct Case {
        const char *start, *end;
        CivilDate allDayStart, allDayEnd;
    };
    // Tokyo wall clocks: 10:00-11:00 on the 10th, and 22:00 to midnight.
    const Case cases[] = {
        {"2026-03-10T01:00:00.000Z", "2026-03-10T02:00:00.000Z", {2026, 3, 10}, {2026, 3, 11}},
        {"2026-03-10T13:00:00.000Z", "2026-03-10T15:00:00.000Z", {2026, 3, 10}, {2026, 3, 11}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        EventEditor *editor = openEvent(timedEvent(QStringLiteral("T"), c.start, c.end));
        editor->toggleAllDay_(true);
        EXPECT_TRUE(editor->state().allDay);
        EXPECT_EQ(editor->state().start, LocalDateTime::atMidnight(c.allDayStart));
        EXPECT_EQ(editor->state().end, LocalDateTime::atMidnight(c.allDayEnd));
        // The draft of an all-day event carries a civil date in place of an instant.
        EXPECT_EQ(editor->draft_().start(), CalendarDates::civil(c.allDayStart));
        // Switching back has to give the original strings, not times rebuilt from the two
        // midnights.
        editor->toggleAllDay_(false);
        EXPECT_EQ(editor->draft_().start(), QString::fromLatin1(c.start));
        EXPECT_EQ(editor->draft_().end(), QString::fromLatin1(c.end));
        // Closes the editor so that the next case starts without this one on the navigator.
        editor->close_();
        settle();
    }
}

TEST_F(EditorPickersTest, TimedAgainTakesRememberedTimesNineToTenOrTheDefaultDuration)
{
    // A new three-day all-day event has no times of its own: 09:00 on the first day to 10:00 on the last.
    settings(Json{{"defaultAllDay", true}});
    EventEditorConfig config;
    config.date = {2026, 3, 10};
    EventEditor *editor = open(config);
    ASSERT_TRUE(editor->state().allDay);
    // The first argument picks the side: true for the start, false for the end. For an all-day
    // event the date given is the last day shown, so the 12th is held as the exclusive 13th.
    editor->setDisplayTime_(false, pickerWall(2026, 3, 12));
    EXPECT_EQ(editor->state().end, pickerWall(2026, 3, 13));
    editor->toggleAllDay_(false);
    EXPECT_EQ(editor->state().start, pickerWall(2026, 3, 10, 9));
    // The end falls on the last day shown, the 12th, and not on the exclusive 13th.
    EXPECT_EQ(editor->state().end, pickerWall(2026, 3, 12, 10));
    editor->close_();
    settle();

    // Remembered times that would end before they start: start + the default duration, 60 when it is negative.
    struct Case {
        int defaultDuration;
        LocalDateTime end;
    };
    // From a start of 23:00, 30 minutes give 23:30 the same day, while -1 falls back to 60 and
    // crosses into the 11th at 00:00.
    for (const Case c : {Case{30, pickerWall(2026, 3, 10, 23, 30)}, Case{-1, pickerWall(2026, 3, 11, 0, 0)}}) {
        SCOPED_TRACE(c.defaultDuration);
        settings(Json{{"defaultAllDay", false}, {"defaultDuration", c.defaultDuration}});
        // 23:00 on the 10th to 00:30 on the 11th, in Tokyo.
        EventEditor *timed =
            openEvent(timedEvent(QStringLiteral("N"), "2026-03-10T14:00:00.000Z", "2026-03-10T15:30:00.000Z"));
        timed->toggleAllDay_(true);
        // The event reaches into the 11th by half an hour, so both days count and the exclusive
        // end is the 12th.
        EXPECT_EQ(timed->state().end, pickerWall(2026, 3, 12));
        // The last day set to the first: the remembered 00:30 now lies before 23:00.
        timed->setDisplayTime_(false, pickerWall(2026, 3, 10));
        timed->toggleAllDay_(false);
        EXPECT_EQ(timed->state().start, pickerWall(2026, 3, 10, 23));
        EXPECT_EQ(timed->state().end, c.end);
        timed->close_();
        settle();
    }
}

TEST_F(EditorPickersTest, TheStartCarriesTheEndUntilTheEndIsSetAndADurationFreesItAgain)
{
    EventEditor *editor = openEvent(timedEvent(QStringLiteral("D"), "2026-03-10T01:00:00.000Z", "2026-03-10T02:00:00.000Z"));
    // Moving the start from 10:00 to 14:00 keeps the hour's length, so the end goes from 11:00 to
    // 15:00.
    editor->setDisplayTime_(true, pickerWall(2026, 3, 10, 14));
    EXPECT_EQ(editor->state().start, pickerWall(2026, 3, 10, 14));
    EXPECT_EQ(editor->state().end, pickerWall(2026, 3, 10, 15));
    // Setting the end by hand breaks the link. The next move of the start changes the length from
    // three hours to five.
    editor->setDisplayTime_(false, pickerWall(2026, 3, 10, 17));
    editor->setDisplayTime_(true, pickerWall(2026, 3, 10, 12));
    EXPECT_EQ(editor->state().end, pickerWall(2026, 3, 10, 17)) << "an end set by the user stays";
    // The duration is counted from the current start, 12:00 plus 60 minutes, and replaces the
    // 17:00 set by hand.
    start([editor] { return editor->pickDuration_(); });
    tap(QStringLiteral("event-duration-60"));
    EXPECT_EQ(editor->state().end, pickerWall(2026, 3, 10, 13));
    // The end follows again, keeping the picked hour: 15:00 to 16:00.
    editor->setDisplayTime_(true, pickerWall(2026, 3, 10, 15));
    EXPECT_EQ(editor->state().end, pickerWall(2026, 3, 10, 16));
    EXPECT_TRUE(editor->state().dirty);
}

// A delta is applied to the current length and the result is held at five minutes or more, so the
// end can never reach or pass the start.
TEST_F(EditorPickersTest, TheMinusStepNeverGoesBelowFiveMinutes)
{
    struct Case {
        const char *end;
        LocalDateTime expected;
    };
    // Events from 10:00 of 20 and 40 minutes: -30 gives 5 (the sum is negative) and 10.
    for (const Case c : {Case{"2026-03-10T01:20:00.000Z", pickerWall(2026, 3, 10, 10, 5)},
                         Case{"2026-03-10T01:40:00.000Z", pickerWall(2026, 3, 10, 10, 10)}}) {
        SCOPED_TRACE(c.end);
        EventEditor *editor = openEvent(timedEvent(QStringLiteral("S"), "2026-03-10T01:00:00.000Z", c.end));
        start([editor] { return editor->pickDuration_(); });
        // The second dash in the identifier is the minus sign of -30.
        tap(QStringLiteral("event-duration-delta--30"));
        EXPECT_EQ(editor->state().end, c.expected);
        editor->close_();
        settle();
    }
}

TEST_F(EditorPickersTest, PresetsKeepTheEndLastUsedAndBiweeklyIsWeeklyEveryTwo)
{
    // COUNT 5 is the end that has to outlive the switch to no repeat below.
    EventEditor *editor = openRepeating("2026-03-10T01:00:00.000Z", "2026-03-10T02:00:00.000Z",
                                        Json{{"frequency", "DAILY"}, {"interval", 1}, {"end", {{"type", "COUNT"}, {"count", 5}}}});
    start([editor] { return editor->pickRecurrence_(); });
    tap(QStringLiteral("event-recurrence-none"));
    EXPECT_FALSE(editor->state().recurrence);
    // With the rule gone, this flag is what tells a removed rule from an event that never had one.
    EXPECT_TRUE(editor->state().recurrenceChanged);
    start([editor] { return editor->pickRecurrence_(); });
    // The preset builds a new rule but takes over the last used end, even though the rule was
    // empty in between.
    tap(QStringLiteral("event-recurrence-daily"));
    EXPECT_EQ(endOf(editor), (Json{{"type", "COUNT"}, {"count", 5}}));

    start([editor] { return editor->pickRecurrence_(); });
    tap(QStringLiteral("event-recurrence-biweekly"));
    // Refers into the editor's state, so nothing may replace the rule while it is in use.
    const Json &rule = *editor->state().recurrence;
    EXPECT_EQ(rule["frequency"], "WEEKLY");
    EXPECT_EQ(rule["interval"], 2);
    EXPECT_EQ(rule["weekStart"], "MO");
    // The list is there but empty: the preset names no weekday of its own.
    EXPECT_EQ(rule["byWeekdays"], Json::array());
    EXPECT_EQ(rule["end"]["count"], 5);
    // The count buttons and the end row follow the rule.
    settle();
    auto *label = window->findChild<QLabel *>(QStringLiteral("event-repeat-count-label"));
    ASSERT_TRUE(label);
    // The space after the number matters: without it a label starting with 50 would pass as well.
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("5 ")));
}

// Picking "until" for the first time sets the end one year after the start, so 2025-03-01 gives
// 2026-03-01. A timed event writes 23:59:59 after the date, so that occurrences on the last day
// still fall inside; an all-day event writes the date alone.
TEST_F(EditorPickersTest, AFirstUntilIsAYearOnAndTakesTheFormOfTheAllDayFlag)
{
    struct Case {
        bool allDay;
        const char *start, *end;
        const char *until;
    };
    const Case cases[] = {
        {false, "2025-03-01T01:00:00.000Z", "2025-03-01T02:00:00.000Z", "2026-03-01T23:59:59"},
        {true, "2025-03-01", "2025-03-02", "2026-03-01"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.until);
        // The rule starts with NEVER, so there is no earlier until date to take over.
        EventEditor *editor = openRepeating(c.start, c.end, Json{{"frequency", "DAILY"}, {"end", {{"type", "NEVER"}}}}, c.allDay);
        start([editor] { return editor->pickRecurrenceEnd_(); });
        tap(QStringLiteral("event-recurrence-end-until"));
        EXPECT_EQ(endOf(editor)["untilLocal"], c.until);
        // The same type again changes nothing.
        start([editor] { return editor->pickRecurrenceEnd_(); });
        tap(QStringLiteral("event-recurrence-end-until"));
        EXPECT_EQ(endOf(editor)["untilLocal"], c.until);
        editor->close_();
        settle();
    }

    // An all-day series ending on 2026-03-01 made timed: away and back writes the end with its time.
    EventEditor *editor = openRepeating("2025-03-01", "2025-03-02",
                                        Json{{"frequency", "DAILY"}, {"end", {{"type", "UNTIL"}, {"untilLocal", "2026-03-01"}}}},
                                        true);
    // The rule was stored with a date only. The steps below show that the form follows the flag as
    // it is now, not as it was when the event was saved.
    editor->toggleAllDay_(false);
    start([editor] { return editor->pickRecurrenceEnd_(); });
    tap(QStringLiteral("event-recurrence-end-count"));
    // 10 is the count a rule gets when it had none before.
    EXPECT_EQ(endOf(editor), (Json{{"type", "COUNT"}, {"count", 10}}));
    start([editor] { return editor->pickRecurrenceEnd_(); });
    tap(QStringLiteral("event-recurrence-end-until"));
    EXPECT_EQ(endOf(editor)["untilLocal"], "2026-03-01T23:59:59");
    // The count buttons do not clamp: only the screen keeps them within 1 and 999.
    editor->changeRecurrenceEnd_(Json{{"type", "COUNT"}, {"count", 1000}});
    EXPECT_EQ(endOf(editor)["count"], 1000);
}

TEST_F(EditorPickersTest, RemindersChangeDeleteAddAndStopAtTwenty)
{
    // changed is the reminder being edited, in minutes before the start, or empty when one is
    // added. after is the whole list expected once the line is tapped, starting from 10 and 60.
    struct Case {
        std::optional<qint64> changed;
        QString line;
        QList<qint64> after;
    };
    // Changing takes the old value out and puts the new one in: 60 to 30 turns 10, 60 into 10, 30.
    // A value never appears twice, so adding 10 again leaves the list as it was.
    const Case cases[] = {
        {60, QStringLiteral("event-reminder-choice-30"), {10, 30}},
        {60, QStringLiteral("event-reminder-choice-10"), {10}}, // already there: only the changed one goes
        {60, QStringLiteral("event-reminder-choice-60"), {10, 60}},
        {60, QStringLiteral("event-reminder-delete"), {10}},
        {std::nullopt, QStringLiteral("event-reminder-choice-1440"), {10, 60, 1440}},
        {std::nullopt, QStringLiteral("event-reminder-choice-10"), {10, 60}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EventEditor *editor = openStored(timedEvent(QStringLiteral("M"), "2026-03-10T01:00:00.000Z", "2026-03-10T02:00:00.000Z")
                                            .copyWith({.reminders = QList<qint64>{10, 60}}));
        start([editor, changed = c.changed] { return editor->pickReminder_(changed); });
        // Deleting is offered only when an existing reminder is being changed.
        EXPECT_EQ(window->findChild<QWidget *>(QStringLiteral("event-reminder-delete")) != nullptr, c.changed.has_value());
        tap(c.line);
        EXPECT_EQ(editor->state().reminders, c.after);
        editor->close_();
        settle();
    }

    // A custom value through its page, which starts at 30 when adding.
    EventEditor *editor = openStored(timedEvent(QStringLiteral("C"), "2026-03-10T01:00:00.000Z", "2026-03-10T02:00:00.000Z"));
    start([editor] { return editor->pickReminder_(); });
    tap(QStringLiteral("event-reminder-custom"));
    auto *page = window->findChild<EventCustomReminderEditor *>();
    ASSERT_TRUE(page);
    ASSERT_EQ(page->total(), 30);
    page->minutesField()->field()->setText(QStringLiteral("45"));
    // save() reports whether the value was accepted. The picker is still waiting for the page, so
    // the reminder reaches the state only after settle().
    ASSERT_TRUE(page->save());
    settle();
    EXPECT_TRUE(editor->state().reminders.contains(45));

    // At 20 a 21st is refused with a message; changing one stays possible.
    QList<qint64> twenty;
    for (int i = 1; i <= 20; ++i)
        twenty.append(i);
    // Writes the state directly, which fills the list to its limit without twenty trips through
    // the picker.
    editor->change_([&twenty](EventEditor::State &s) { s.reminders = twenty; });
    start([editor] { return editor->pickReminder_(); });
    // The sheet does not open at all when the list is full: its custom line is missing and a
    // message is shown instead.
    EXPECT_EQ(window->findChild<QWidget *>(QStringLiteral("event-reminder-custom")), nullptr);
    ASSERT_TRUE(messages->current().isShown());
    EXPECT_EQ(editor->state().reminders.size(), 20);
    // Here 20 is the reminder of twenty minutes, not the limit. Swapping it for 30 keeps the list
    // at twenty entries, which is why it is allowed.
    start([editor] { return editor->pickReminder_(qint64(20)); });
    tap(QStringLiteral("event-reminder-choice-30"));
    EXPECT_TRUE(editor->state().reminders.contains(30));
    EXPECT_FALSE(editor->state().reminders.contains(20));
}

// Whole weeks get their own wording: 10080 minutes are 7 days and 20160 are 14. The 30 days of
// 43200 do not divide into weeks, so they use the shared description, as 90 minutes do.
TEST_F(EditorPickersTest, ReminderLabelsNameWeeksAndTheStart)
{
    EventEditor *editor = openEvent(timedEvent(QStringLiteral("L"), "2026-03-10T01:00:00.000Z", "2026-03-10T02:00:00.000Z"));
    EXPECT_EQ(editor->reminderLabel_(0), text(QStringLiteral("ui.calendar.conflicts.at_start")));
    EXPECT_EQ(editor->reminderLabel_(20160), QStringLiteral("2 weeks before"));
    EXPECT_EQ(editor->reminderLabel_(10080), QStringLiteral("1 week before"));
    EXPECT_EQ(editor->reminderLabel_(43200), eventReminderDescription(editor, 43200));
    EXPECT_EQ(editor->reminderLabel_(90), eventReminderDescription(editor, 90));
}

TEST_F(EditorPickersTest, ADismissedPickerChangesNothing)
{
    EventEditor *editor = openStored(timedEvent(QStringLiteral("X"), "2026-03-10T01:00:00.000Z", "2026-03-10T02:00:00.000Z"));
    // Each lambda has its own type, so std::function brings them into one list. The event is timed
    // and has fewer than twenty reminders, since otherwise the zone or reminder picker would open
    // no sheet.
    const std::vector<std::function<Task<>()>> pickers{
        [editor] { return editor->pickCalendar_(); },      [editor] { return editor->pickRecurrence_(); },
        [editor] { return editor->pickRecurrenceEnd_(); }, [editor] { return editor->pickReminder_(); },
        [editor] { return editor->pickDuration_(); },      [editor] { return editor->pickColor_(); },
        [editor] { return editor->pickEmoji_(); },         [editor] { return editor->pickTimezone_(); },
    };
    const int routes = int(nav->routes().size());
    for (size_t i = 0; i < pickers.size(); ++i) {
        SCOPED_TRACE(i);
        start(pickers[i]);
        // Fatal on purpose: without a new route on top, dismiss() would pop the editor itself.
        ASSERT_EQ(int(nav->routes().size()), routes + 1);
        dismiss();
        EXPECT_FALSE(editor->state().dirty);
    }
}

TEST_F(EditorPickersTest, CalendarColourAndEmojiAnswersAreOneChangeAndManagingOnlyRebuilds)
{
    // Saved before the editor opens, so that there is a second calendar to choose besides the
    // local one.
    testing_support::await(repository->saveCalendar(MirvoCalendar(QStringLiteral("mirvo:work"), QStringLiteral("Work"), 0xFF3366CC)));
    EventEditorConfig config;
    config.date = {2026, 3, 10};
    EventEditor *editor = open(config);
    // The management page only rebuilds the editor when it returns.
    start([editor] { return editor->pickCalendar_(); });
    tap(QStringLiteral("event-manage-calendars"));
    ASSERT_TRUE(window->findChild<QWidget *>(QStringLiteral("calendar-visible-mirvo:work")));
    // Returns from the management page without choosing a calendar, which must not count as an
    // edit.
    nav->currentRoute()->pop();
    settle();
    EXPECT_FALSE(editor->state().dirty);

    start([editor] { return editor->pickCalendar_(); });
    ASSERT_TRUE(window->findChild<QWidget *>(QStringLiteral("event-calendar-mirvo:LOCAL")));
    tap(QStringLiteral("event-calendar-mirvo:work"));
    EXPECT_EQ(editor->state().calendarId, QStringLiteral("mirvo:work"));
    EXPECT_TRUE(editor->state().dirty);

    // The colour source is static and outlives this test, so it is reset below. No fatal check
    // stands between the two calls in this body, so the reset is reached even when a tap fails.
    EventCreationColorService::setSource([]() -> Task<QList<EventNamedColor>> {
        co_return QList<EventNamedColor>{{QStringLiteral("c1"), QStringLiteral("Coral"), QString(), 0xFFFF7F50}};
    });
    start([editor] { return editor->pickColor_(); });
    tap(QStringLiteral("event-color-choice-c1"));
    // The value is above the range of a signed 32-bit int, hence the 64-bit type.
    EXPECT_EQ(editor->state().color, qint64(0xFFFF7F50));
    start([editor] { return editor->pickColor_(); });
    tap(QStringLiteral("event-color-follow-calendar"));
    // Following the calendar is held as no colour at all, not as a copy of the calendar's colour.
    EXPECT_FALSE(editor->state().color);
    EventCreationColorService::setSource({});

    start([editor] { return editor->pickEmoji_(); });
    tap(QStringLiteral("event-emoji-choice-0"));
    EXPECT_EQ(editor->state().titleEmoji, eventEmojiFavourites().first());
    start([editor] { return editor->pickEmoji_(); });
    tap(QStringLiteral("event-emoji-none"));
    EXPECT_TRUE(editor->state().titleEmoji.isEmpty());
}

// In January London is on UTC, so 10:00 in Tokyo, 01:00Z, reads 01:00 there. The wall clock and
// zone change while the instants in the draft stay.
TEST_F(EditorPickersTest, AnotherZoneKeepsTheInstantsAndReExpressesTheWallClock)
{
    EventEditor *editor = openStored(timedEvent(QStringLiteral("Z"), "2026-01-10T01:00:00.000Z", "2026-01-10T02:00:00.000Z"));
    ASSERT_EQ(editor->state().start, pickerWall(2026, 1, 10, 10));
    start([editor] { return editor->pickTimezone_(); });
    auto *picker = window->findChild<TimezonePicker *>();
    ASSERT_TRUE(picker);
    // Answers through the picker widget itself, since it is not a sheet of lines with identifiers
    // to tap.
    runDetached(picker->select(QStringLiteral("Europe/London"), false));
    settle();
    EXPECT_EQ(editor->state().timeZone, QStringLiteral("Europe/London"));
    EXPECT_EQ(editor->state().start, pickerWall(2026, 1, 10, 1));
    EXPECT_EQ(editor->state().end, pickerWall(2026, 1, 10, 2));
    EXPECT_EQ(editor->draft_().start(), QStringLiteral("2026-01-10T01:00:00.000Z"));

    // All-day events have no zone to pick.
    editor->toggleAllDay_(true);
    const int routes = int(nav->routes().size());
    start([editor] { return editor->pickTimezone_(); });
    // An equal count means the picker returned without opening anything.
    EXPECT_EQ(int(nav->routes().size()), routes);
}

TEST_F(EditorPickersTest, CopyPutsTheTextOnTheClipboardAndSaysSoForOneSecond)
{
    EventEditor *editor = openEvent(timedEvent(QStringLiteral("K"), "2026-03-10T01:00:00.000Z", "2026-03-10T02:00:00.000Z"));
    // The clipboard is shared by the whole process, so a known text goes in first. Still finding
    // it after the empty copy proves that nothing was written.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    testing_support::await(editor->copyText_(QString()));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_FALSE(messages->current().isShown());
    testing_support::await(editor->copyText_(QStringLiteral("Event K")));
    settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Event K"));
    // Keeps the handle of this very message, so the later checks do not depend on what current()
    // returns by then.
    const ui::MessageHandle shown = messages->current();
    ASSERT_TRUE(shown.isShown());
    // The two steps stand either side of the second: shown at 900 ms, gone at 1100 ms.
    clock.advance(900);
    settle();
    EXPECT_TRUE(shown.isShown());
    clock.advance(200);
    settle();
    EXPECT_FALSE(shown.isShown());
}

// A custom rule that skips the start moves the event to the rule's first day
// (its times and length kept); a start moved off the rule later is told under
// the repeat row and by Save, in the user's language, before anything is stored.
TEST_F(EditorPickersTest, ACustomRuleThatSkipsTheStartMovesItAndAStartOffTheRuleIsToldBeforeSaving)
{
    // Tuesday 10 March 2026, 10:00 to 11:00 in Tokyo.
    EventEditor *editor = openStored(timedEvent(QStringLiteral("T"), "2026-03-10T01:00:00.000Z", "2026-03-10T02:00:00.000Z"));
    start([editor] { return editor->pickRecurrence_(); });
    tap(QStringLiteral("event-recurrence-custom"));
    tap(QStringLiteral("event-repeat-weekday-1"));
    tap(QStringLiteral("event-repeat-weekday-3"));
    // The chips toggle, and 2 is already on because the event starts on a Tuesday. This tap turns
    // it off and leaves Monday and Wednesday.
    tap(QStringLiteral("event-repeat-weekday-2"));
    auto *pageNote = window->findChild<QLabel *>(QStringLiteral("event-repeat-start-note"));
    ASSERT_TRUE(pageNote && pageNote->isVisible());
    tap(QStringLiteral("save-event-recurrence"));
    // The first day of the rule from Tuesday the 10th on is Wednesday the 11th. The time of 10:00
    // and the length of an hour come along.
    EXPECT_EQ(editor->state().start, pickerWall(2026, 3, 11, 10));
    EXPECT_EQ(editor->state().end, pickerWall(2026, 3, 11, 11));
    // Looked up once and read again after the edits below, so the row has to update this label in
    // place. It exists but stays hidden while the start fits the rule.
    auto *note = window->findChild<QLabel *>(QStringLiteral("event-recurrence-start-note"));
    ASSERT_TRUE(note);
    EXPECT_FALSE(note->isVisible());

    // Moved to Thursday, off the Monday and Wednesday rule.
    editor->setDisplayTime_(true, pickerWall(2026, 3, 12, 10));
    settle();
    EXPECT_TRUE(note->isVisible());
    // The date is formatted in the window's own locale, so the expected text follows the language
    // of the view.
    EXPECT_EQ(note->text(), text(QStringLiteral("ui.event.editor.start_not_in_recurrence"))
                                .replace(QStringLiteral("{start}"),
                                         IcuDateFormat::formatSkeleton(pickerWall(2026, 3, 12), viewStrings(window.get()).intlLocale(),
                                                                       QStringLiteral("yMMMEd"))));
    runSave(editor);
    EXPECT_EQ(editor->state().error, note->text());
    // The stored event still has no rule, so the refused save wrote nothing, not even the valid
    // part.
    EXPECT_FALSE(events().getById(QStringLiteral("T"))->recurrence());

    // Back on the Wednesday it saves there.
    editor->setDisplayTime_(true, pickerWall(2026, 3, 11, 10));
    settle();
    runSave(editor);
    const std::optional<CalendarEvent> saved = events().getById(QStringLiteral("T"));
    ASSERT_TRUE(saved && saved->recurrence());
    // 10:00 in Tokyo on the moved day, not the 10th the event was first stored with.
    EXPECT_EQ(saved->start(), QStringLiteral("2026-03-11T01:00:00.000Z"));
}
