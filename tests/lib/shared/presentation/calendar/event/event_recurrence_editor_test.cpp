/*
 * Operates the page that edits an event's repeat rule through its widgets and compares the rule it
 * saves with the expected JSON. A test calls open(), which shows the page and keeps its pending
 * answer in answer_, then works the named controls, may look at the page's model through state(),
 * and ends with save(), which collects the answer. Widgets and state exist only while the page is
 * up, so each successful save needs a new open() before the next step.
 */
#include "shared/presentation/calendar/event/event_recurrence_editor.h"

#include "event_page_fixture.h"
#include "shared/presentation/calendar/event/event_recurrence_text.h"
#include "shared/presentation/common/kit/choice_chip.h"
#include "shared/presentation/common/kit/dropdown_field.h"
#include "shared/presentation/common/kit/form_text_field.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/dialogs/app_date_picker.h"
#include "shared/presentation/common/kit/segmented_control.h"
#include "shared/presentation/common/kit/settings_tiles.h"
#include "shared/presentation/common/kit/switch.h"
#include "shared/presentation/common/kit/text_field.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/utils/icu_date_format.h"

#include <QComboBox>

using event_page_testing::EventPageFixture;

namespace {

LocalDateTime onDay(int y, int m, int d, int hour = 0) { return LocalDateTime{CivilDate{y, m, d}, hour, 0, 0}; }

class RecurrenceEditorTest : public EventPageFixture {
protected:
    void SetUp() override
    {
        EventPageFixture::SetUp();
        // Starts the week on Monday, which is why the rules built below carry weekStart MO; the
        // value 7 gives SU.
        settings(Json{{"firstWeekday", 1}});
    }

    // rule is JSON text, or null for an event that does not repeat yet. The answer stays an
    // unfinished task until the page closes, and opening another page replaces a task left from
    // the one before.
    void open(LocalDateTime start, bool allDay = true, const char *rule = nullptr)
    {
        SharedJson incoming = rule ? shared_json::share(json::parse(QString::fromUtf8(rule))) : nullptr;
        answer_.emplace(EventRecurrenceEditor::open(nav->routes().first()->content(), start, allDay, incoming));
        settle();
        ASSERT_NE(page(), nullptr);
    }
    EventRecurrenceEditor *page() const { return find<EventRecurrenceEditor>(QStringLiteral("event-recurrence-editor")); }
    // Needs an open page, because page() is null otherwise.
    const EventRecurrenceEditorState &state() const { return page()->state(); }

    // Sends a mouse click to the middle of the button, after asserting that it is visible; a
    // control hidden in the present mode thus fails the test instead of being operated unseen.
    void click(QAbstractButton *button)
    {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisibleTo(window.get())) << button->objectName().toStdString();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        settle();
    }
    void segment(const char *control, const char *value)
    {
        auto *c = find<SegmentedControl>(QString::fromLatin1(control));
        ASSERT_NE(c, nullptr) << control;
        click(c->segment(QString::fromLatin1(value)));
    }
    void chip(const QString &name) { click(find<ChoiceChip>(name)); }
    bool chipOn(const QString &name) const { return find<ChoiceChip>(name)->isChecked(); }
    void choose(const char *dropdown, int value)
    {
        auto *box = find<QComboBox>(QString::fromLatin1(dropdown));
        ASSERT_NE(box, nullptr) << dropdown;
        ASSERT_TRUE(box->isVisibleTo(window.get())) << dropdown;
        // The combo box has to be a direct child of its DropdownField for this cast to hold.
        // choose takes the value and not the row, so 12 in the list of days means the 12th.
        static_cast<DropdownField *>(box->parentWidget())->choose(value);
        settle();
    }
    void type(const char *identifier, const QString &text)
    {
        auto *field = find<TextField>(QString::fromLatin1(identifier));
        ASSERT_NE(field, nullptr) << identifier;
        field->setFocus();
        // Emptied by a key press, so that an empty text also counts as typed: keyClicks with an
        // empty string sends nothing.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        settle();
    }
    // The error message belongs to the FormTextField, which must be the direct parent of the named
    // text field.
    FormTextField *formField(const char *identifier) const
    {
        return static_cast<FormTextField *>(find<TextField>(QString::fromLatin1(identifier))->parentWidget());
    }
    // Saves and answers the rule as JSON text; none when the page stayed.
    std::optional<QString> save()
    {
        click(find<QAbstractButton>(QStringLiteral("save-event-recurrence")));
        // A page that is still there has refused to save. answer_ stays pending, so the test can
        // correct the input and save again.
        if (page())
            return std::nullopt;
        const std::optional<EventRecurrenceSelection> selection = testing_support::await(std::move(*answer_));
        answer_.reset();
        // Tells a page that closed without a rule from one that stayed open, which gives nullopt.
        if (!selection || !selection->recurrence)
            return QStringLiteral("none");
        return json::dumpString(*selection->recurrence);
    }
    // Sends the expected text through the same parser and writer as the saved rule, so that
    // spacing and line breaks play no part in the comparison.
    static QString rule(const char *text) { return json::dumpString(json::parse(QString::fromUtf8(text))); }

    // The answer of the page opened last; it can be awaited once, since awaiting moves the task
    // out.
    std::optional<Task<std::optional<EventRecurrenceSelection>>> answer_;
};

} // namespace

TEST_F(RecurrenceEditorTest, BuildsTheExampleRulesThroughThePage)
{
    // Every 2 weeks on Monday and Thursday, never ending (opened on a Monday).
    open(onDay(2026, 1, 5));
    // Monday is ticked already from the start date, so Thursday, number 4 counted from Monday as
    // 1, is the only chip needed.
    chip(QStringLiteral("event-repeat-weekday-4"));
    type("event-repeat-interval", QStringLiteral("2"));
    EXPECT_EQ(save(), rule(R"({"specVersion":1,"frequency":"WEEKLY","interval":2,"weekStart":"MO",
        "byWeekdays":[{"weekday":"MO"},{"weekday":"TH"}],"byMonthDays":[],"byMonths":[],"byWeekNumbers":[],
        "byYearDays":[],"bySetPositions":[],"end":{"type":"NEVER"}})"));

    // Every month on the 1st and 15th, 12 times.
    open(onDay(2026, 1, 1));
    segment("event-repeat-frequency", "MONTHLY");
    // Day 1 is ticked from the start date; adding 15 gives [1,15].
    chip(QStringLiteral("event-repeat-monthday-15"));
    segment("event-repeat-end", "COUNT");
    type("event-repeat-count", QStringLiteral("12"));
    EXPECT_EQ(save(), rule(R"({"specVersion":1,"frequency":"MONTHLY","interval":1,"weekStart":"MO",
        "byWeekdays":[],"byMonthDays":[1,15],"byMonths":[],"byWeekNumbers":[],"byYearDays":[],"bySetPositions":[],
        "end":{"type":"COUNT","count":12}})"));

    // Every month on the last day: a start on the 31st chooses it.
    open(onDay(2026, 1, 31));
    segment("event-repeat-frequency", "MONTHLY");
    // The last day is stored as -1 and not as 31, so the rule does not depend on the length of the
    // month.
    EXPECT_EQ(save(), rule(R"({"specVersion":1,"frequency":"MONTHLY","interval":1,"weekStart":"MO",
        "byWeekdays":[],"byMonthDays":[-1],"byMonths":[],"byWeekNumbers":[],"byYearDays":[],"bySetPositions":[],
        "end":{"type":"NEVER"}})"));

    // Every 3 months on the second Tuesday (13 January 2026), stepped up with the plus button.
    open(onDay(2026, 1, 13));
    segment("event-repeat-frequency", "MONTHLY");
    // The Tuesdays of January 2026 begin with the 6th, so the 13th is the second one, and the
    // weekday mode starts out with ordinal 2.
    segment("event-repeat-mode", "weekday");
    click(find<IconButton>(QStringLiteral("event-repeat-interval-increase")));
    // Two steps from the initial interval of 1 lead to 3.
    click(find<IconButton>(QStringLiteral("event-repeat-interval-increase")));
    EXPECT_EQ(find<TextField>(QStringLiteral("event-repeat-interval"))->text(), QStringLiteral("3"));
    EXPECT_EQ(save(), rule(R"({"specVersion":1,"frequency":"MONTHLY","interval":3,"weekStart":"MO",
        "byWeekdays":[{"weekday":"TU","ordinal":2}],"byMonthDays":[],"byMonths":[],"byWeekNumbers":[],
        "byYearDays":[],"bySetPositions":[],"end":{"type":"NEVER"}})"));

    // Every year on the last day of February and August (opened on 28 February), the week from Sunday.
    settings(Json{{"firstWeekday", 7}});
    open(onDay(2026, 2, 28));
    segment("event-repeat-frequency", "YEARLY");
    // February is ticked from the start date. As 2026 is not a leap year, the 28th is its last
    // day, and the rule gets -1 where one might expect 28.
    chip(QStringLiteral("event-repeat-month-8"));
    EXPECT_EQ(save(), rule(R"({"specVersion":1,"frequency":"YEARLY","interval":1,"weekStart":"SU",
        "byWeekdays":[],"byMonthDays":[-1],"byMonths":[2,8],"byWeekNumbers":[],"byYearDays":[],"bySetPositions":[],
        "end":{"type":"NEVER"}})"));
    // The next expected rule has its week starting on Monday again.
    settings(Json{{"firstWeekday", 1}});

    // Every year on the first Monday of May until a date, a timed event.
    open(onDay(2026, 5, 4, 10), false);
    segment("event-repeat-frequency", "YEARLY");
    segment("event-repeat-mode", "weekday");
    segment("event-repeat-end", "UNTIL");
    // For this yearly rule the end offered lies one year after the start, 4 May 2027. The event is
    // timed, so the end carries 23:59:59 and the whole last day still counts.
    EXPECT_EQ(save(), rule(R"({"specVersion":1,"frequency":"YEARLY","interval":1,"weekStart":"MO",
        "byWeekdays":[{"weekday":"MO","ordinal":1}],"byMonthDays":[],"byMonths":[5],"byWeekNumbers":[],
        "byYearDays":[],"bySetPositions":[],"end":{"type":"UNTIL","untilLocal":"2027-05-04T23:59:59"}})"));
}

TEST_F(RecurrenceEditorTest, AnIncomingRuleSurvivesUntouchedAndWhenOnlyTheEndChanges)
{
    // Holds entries that do not fit the usual form: the weekday ZZ, a bare 7 among the weekdays, a
    // text among the year days and a key from another program. They must come back as they were.
    const char *imported = R"({"frequency":"WEEKLY","interval":1,"byWeekdays":[{"weekday":"MO"},{"weekday":"ZZ"},7],
        "byYearDays":[1,"x"],"x-source":{"app":"other"},"end":{"type":"NEVER"},"specVersion":1})";
    open(onDay(2026, 1, 5), true, imported);
    EXPECT_EQ(save(), rule(imported));

    open(onDay(2026, 1, 5), true, imported);
    segment("event-repeat-end", "COUNT");
    type("event-repeat-count", QStringLiteral("5"));
    // Only the end differs from the incoming rule. The odd entries are still there, which they
    // would not be if the rule were built anew from the controls.
    EXPECT_EQ(save(), rule(R"({"frequency":"WEEKLY","interval":1,"byWeekdays":[{"weekday":"MO"},{"weekday":"ZZ"},7],
        "byYearDays":[1,"x"],"x-source":{"app":"other"},"end":{"type":"COUNT","count":5},"specVersion":1})"));

    // Saving at once without a rule: weekly on the start's weekday.
    open(onDay(2026, 1, 8));
    // 8 January 2026 is a Thursday, hence TH.
    EXPECT_EQ(save(), rule(R"({"specVersion":1,"frequency":"WEEKLY","interval":1,"weekStart":"MO",
        "byWeekdays":[{"weekday":"TH"}],"byMonthDays":[],"byMonths":[],"byWeekNumbers":[],"byYearDays":[],
        "bySetPositions":[],"end":{"type":"NEVER"}})"));

    // Back answers nothing.
    open(onDay(2026, 1, 8));
    click(find<QAbstractButton>(QStringLiteral("page-back")));
    EXPECT_EQ(page(), nullptr);
    // Back ends the task without any selection, which is not the same as a selection that holds no
    // rule.
    EXPECT_EQ(testing_support::await(std::move(*answer_)), std::nullopt);
}

TEST_F(RecurrenceEditorTest, TheLastDayOfAMonthAndWhatEachFrequencyRemembers)
{
    open(onDay(2026, 1, 31));
    segment("event-repeat-frequency", "MONTHLY");
    EXPECT_TRUE(chipOn(QStringLiteral("event-repeat-monthday--1")));
    EXPECT_FALSE(chipOn(QStringLiteral("event-repeat-monthday-31")));
    // Numbered days and the last day never mix.
    chip(QStringLiteral("event-repeat-monthday-10"));
    EXPECT_EQ(state().days(), (std::set<int>{10}));
    chip(QStringLiteral("event-repeat-monthday-20"));
    chip(QStringLiteral("event-repeat-monthday--1"));
    // Ticking the last day has cleared both 10 and 20, just as ticking 10 cleared the last day
    // before.
    EXPECT_EQ(state().days(), (std::set<int>{-1}));
    // The last chip of a set stays.
    chip(QStringLiteral("event-repeat-monthday--1"));
    EXPECT_EQ(state().days(), (std::set<int>{-1}));
    EXPECT_TRUE(chipOn(QStringLiteral("event-repeat-monthday--1")));

    segment("event-repeat-frequency", "YEARLY");
    // The start on the 31st chooses the last day for the yearly rule as well, and the list of days
    // is hidden while the switch is on.
    auto *lastDay = find<Switch>(QStringLiteral("event-repeat-year-last-day"));
    EXPECT_TRUE(lastDay->isChecked());
    EXPECT_FALSE(find<QComboBox>(QStringLiteral("event-repeat-year-day"))->isVisibleTo(window.get()));
    click(lastDay);
    // No numbered day has been chosen yet, so switching off falls back to the start's own day, 31.
    // Once 12 has been chosen, switching on and off again brings back 12.
    EXPECT_EQ(state().yearDay(), 31);
    choose("event-repeat-year-day", 12);
    click(lastDay);
    EXPECT_EQ(state().yearDay(), -1);
    click(lastDay);
    EXPECT_EQ(state().yearDay(), 12);
    // January is the only month ticked, so this click must not untick it: the set may not become
    // empty.
    chip(QStringLiteral("event-repeat-month-1"));
    EXPECT_EQ(state().months(), (std::set<int>{1}));

    // Weekly days stay across switches.
    segment("event-repeat-frequency", "WEEKLY");
    chip(QStringLiteral("event-repeat-weekday-2"));
    segment("event-repeat-frequency", "MONTHLY");
    segment("event-repeat-frequency", "WEEKLY");
    // 31 January 2026 is a Saturday, so the weekly set began as {6}; the chip added Tuesday, and
    // the detour over MONTHLY has not reset it.
    EXPECT_EQ(state().weeklyDays(), (std::set<int>{2, 6}));
    // Back to YEARLY: its 12th and January are remembered.
    segment("event-repeat-frequency", "YEARLY");
    EXPECT_EQ(state().yearDay(), 12);
    EXPECT_EQ(state().months(), (std::set<int>{1}));
}

TEST_F(RecurrenceEditorTest, MonthlyOnTheSecondTuesdayComesBackAfterYearly)
{
    open(onDay(2026, 1, 13));
    segment("event-repeat-frequency", "MONTHLY");
    segment("event-repeat-mode", "weekday");
    // 13 January is the second Tuesday already, so the two choices confirm what the page holds:
    // ordinal 2 and weekday 2.
    choose("event-repeat-ordinal", 2);
    choose("event-repeat-ordinal-weekday", 2);
    segment("event-repeat-frequency", "YEARLY");
    // The repeat mode is kept for each frequency, so YEARLY still starts by day although MONTHLY
    // was just set to weekday.
    EXPECT_FALSE(state().byWeekday());
    // YEARLY keeps a set of months per repeat mode.
    chip(QStringLiteral("event-repeat-month-3"));
    segment("event-repeat-mode", "weekday");
    // March was added in day mode only. The weekday mode still has January from the start date,
    // and June, added next, must not reach the day mode in turn.
    EXPECT_EQ(state().months(), (std::set<int>{1}));
    chip(QStringLiteral("event-repeat-month-6"));
    segment("event-repeat-mode", "day");
    EXPECT_EQ(state().months(), (std::set<int>{1, 3}));
    segment("event-repeat-mode", "weekday");
    EXPECT_EQ(state().months(), (std::set<int>{1, 6}));

    segment("event-repeat-frequency", "MONTHLY");
    EXPECT_TRUE(state().byWeekday());
    EXPECT_EQ(state().ordinal(), 2);
    EXPECT_EQ(state().weekday(), 2);
    EXPECT_EQ(find<QComboBox>(QStringLiteral("event-repeat-ordinal"))->currentText(), QStringLiteral("Second"));
    // Literal English text: this test and the error messages checked further down count on the
    // fixture coming up in English.
    EXPECT_EQ(find<PlainLabel>(QStringLiteral("event-repeat-preview"))->text(),
              QStringLiteral("Custom · Every month · Second Tuesday"));
}

TEST_F(RecurrenceEditorTest, ABareUntilDateStaysOnAllDayEventsAndGainsATimeOnTimedOnes)
{
    const char *bare = R"({"specVersion":1,"frequency":"DAILY","interval":1,"end":{"type":"UNTIL","untilLocal":"2026-06-30"}})";
    for (const bool allDay : {true, false}) {
        SCOPED_TRACE(allDay);
        open(onDay(2026, 1, 5, allDay ? 0 : 9), allDay, bare);
        // Going to COUNT and back makes the page write the end again without choosing another
        // date, so the test sees how it forms the end and not just a rule passed through.
        segment("event-repeat-end", "COUNT");
        segment("event-repeat-end", "UNTIL");
        EXPECT_EQ(state().until(), (CivilDate{2026, 6, 30}));
        // The all-day event keeps the bare date. The timed one gets 23:59:59, so an occurrence at
        // 09:00 on 30 June still lies within the end.
        EXPECT_EQ(save(), rule(allDay ? bare
                                      : R"({"specVersion":1,"frequency":"DAILY","interval":1,
                                           "end":{"type":"UNTIL","untilLocal":"2026-06-30T23:59:59"}})"));
    }
}

TEST_F(RecurrenceEditorTest, NumbersOutOfRangeBlockSavingWithTheirMessages)
{
    open(onDay(2026, 1, 5));
    // The neighbours of the range 1 to 999, then an empty field and a letter; all four must lead
    // to the same message.
    for (const char *bad : {"0", "1000", "", "x"}) {
        SCOPED_TRACE(bad);
        type("event-repeat-interval", QString::fromLatin1(bad));
        // No answer means that the page stayed open, which lets the loop go on with the same page.
        EXPECT_EQ(save(), std::nullopt);
        EXPECT_EQ(formField("event-repeat-interval")->error(),
                  std::optional<QString>(QStringLiteral("Enter a number from 1 to 999")));
    }
    type("event-repeat-interval", QStringLiteral("999"));
    EXPECT_FALSE(formField("event-repeat-interval")->error()); // validated as the user types
    // At the upper limit there is nothing to step up to, so the plus button is off while the minus
    // button still works.
    EXPECT_FALSE(find<IconButton>(QStringLiteral("event-repeat-interval-increase"))->isEnabled());
    EXPECT_TRUE(find<IconButton>(QStringLiteral("event-repeat-interval-decrease"))->isEnabled());

    segment("event-repeat-end", "COUNT");
    // The direct neighbours of the allowed range on either side.
    for (const char *bad : {"0", "100001"}) {
        SCOPED_TRACE(bad);
        type("event-repeat-count", QString::fromLatin1(bad));
        EXPECT_EQ(save(), std::nullopt);
        EXPECT_EQ(formField("event-repeat-count")->error(),
                  std::optional<QString>(QStringLiteral("Enter a number from 1 to 100000")));
    }
    type("event-repeat-count", QStringLiteral("1"));
    EXPECT_FALSE(find<IconButton>(QStringLiteral("event-repeat-count-decrease"))->isEnabled());
    // Interval 999 and count 1 are both at a limit but valid, so the page now closes with a rule.
    ASSERT_TRUE(save());
}

TEST_F(RecurrenceEditorTest, TheEndDateIsPickedFromTheStartOn)
{
    // A rule whose end lies before the start: the picker opens on the start.
    open(onDay(2026, 3, 10, 9), false,
         R"({"specVersion":1,"frequency":"DAILY","interval":1,"end":{"type":"UNTIL","untilLocal":"2025-01-01T23:59:59"}})");
    auto *tile = find<SettingsValueTile>(QStringLiteral("event-repeat-until"));
    ASSERT_NE(tile, nullptr);
    // The tile shows the stored end as it is, even though it lies before the start; the picker
    // alone raises the date.
    EXPECT_EQ(tile->valueLabel()->text(), QStringLiteral("Jan 1, 2025"));
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    settle();
    auto *picker = window->findChild<AppDatePickerDialog *>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->config().firstDate, (CivilDate{2026, 3, 10}));
    // The stored 1 January 2025 lies before the first date allowed, so the picker begins at 10
    // March 2026 instead.
    EXPECT_EQ(picker->config().initialDate, (CivilDate{2026, 3, 10}));
    EXPECT_EQ(picker->config().lastDate, (CivilDate{9999, 12, 31}));
    EXPECT_EQ(ui::Navigator::maybeOf(picker), nav); // the root navigator
    // Choosing a day is enough: the dialog closes and the page takes the date over without a
    // further button.
    picker->selectDate(CivilDate{2026, 4, 20});
    settle();
    EXPECT_EQ(window->findChild<AppDatePickerDialog *>(), nullptr);
    EXPECT_EQ(state().until(), (CivilDate{2026, 4, 20}));
    EXPECT_TRUE(state().changed());
    // A new end date counts as a change, but not as a change of the rule itself; the state keeps
    // the two apart.
    EXPECT_FALSE(state().ruleChanged());
    EXPECT_EQ(tile->valueLabel()->text(), QStringLiteral("Apr 20, 2026"));
    EXPECT_EQ(save(), rule(R"({"specVersion":1,"frequency":"DAILY","interval":1,
        "end":{"type":"UNTIL","untilLocal":"2026-04-20T23:59:59"}})"));
}

TEST_F(RecurrenceEditorTest, Renders)
{
    for (const char *code : {"en", "ja"}) {
        // Set before the page is opened, so that the page is built in this language from the
        // start.
        settings(Json{{"language", code}});
        const QString suffix = QLatin1Char('-') + QString::fromLatin1(code);
        open(onDay(2026, 1, 5));
        chip(QStringLiteral("event-repeat-weekday-4"));
        type("event-repeat-interval", QStringLiteral("2"));
        saveRender(QStringLiteral("recurrence-weekly") + suffix);
        segment("event-repeat-frequency", "MONTHLY");
        chip(QStringLiteral("event-repeat-monthday-15"));
        segment("event-repeat-end", "COUNT");
        saveRender(QStringLiteral("recurrence-monthly") + suffix);
        segment("event-repeat-mode", "weekday");
        saveRender(QStringLiteral("recurrence-monthly-weekday") + suffix);
        segment("event-repeat-frequency", "YEARLY");
        segment("event-repeat-mode", "day");
        segment("event-repeat-end", "UNTIL");
        // Zero is below the range, so the yearly picture shows the page with an invalid interval.
        type("event-repeat-interval", QStringLiteral("0"));
        saveRender(QStringLiteral("recurrence-yearly") + suffix);
        // The page is left by a pop because an interval of 0 would block Save. The task is still
        // awaited, so that this page's answer is finished before the next language opens another.
        nav->pop();
        settle();
        testing_support::await(std::move(*answer_));
        answer_.reset();
    }
}

// A rule that skips the event's start says so before Save, in the user's
// language and whole: saving moves the start to the rule's first day, and a
// rule with no day from the start on is not saved.
TEST_F(RecurrenceEditorTest, ARuleThatSkipsTheStartSaysWhereTheStartMoves)
{
    // Empty both when the label is missing and when it is hidden, so an empty text means that the
    // user sees no note.
    const auto note = [this]() -> QString {
        auto *label = find<QLabel>(QStringLiteral("event-repeat-start-note"));
        return label && label->isVisibleTo(window.get()) ? label->text() : QString();
    };
    // Tuesday 3 March 2026, 09:00: weekly on Tuesdays to begin with.
    open(onDay(2026, 3, 3, 9), false);
    EXPECT_TRUE(note().isEmpty());
    chip(QStringLiteral("event-repeat-weekday-1"));
    chip(QStringLiteral("event-repeat-weekday-3"));
    EXPECT_TRUE(note().isEmpty()) << "the start's weekday is still ticked";
    // With Tuesday gone, Monday and Wednesday remain. Counted from Tuesday 3 March, Wednesday the
    // 4th comes before Monday the 9th, so the note must name the 4th.
    chip(QStringLiteral("event-repeat-weekday-2"));
    const AppStrings strings = viewStrings(window.get());
    const QString locale = strings.intlLocale();
    // Built from the window's own strings and locale, so the check does not depend on the wording
    // of one language.
    EXPECT_EQ(note(), strings.t(QStringLiteral("ui.event.recurrence.editor.start_moves_to_first_day"),
                                {{"start", IcuDateFormat::formatSkeleton(LocalDateTime::atMidnight({2026, 3, 3}), locale, QStringLiteral("yMMMEd"))},
                                 {"first", IcuDateFormat::formatSkeleton(LocalDateTime::atMidnight({2026, 3, 4}), locale, QStringLiteral("yMMMEd"))}}));
    // A brace would mean a placeholder that was never filled. The comparison above could miss
    // that, because both sides would contain it.
    ASSERT_FALSE(note().contains(QLatin1Char('{')));
    // save() returns the rule alone; this check needs the whole selection, as the moved start is
    // part of it.
    click(find<QAbstractButton>(QStringLiteral("save-event-recurrence")));
    ASSERT_EQ(page(), nullptr);
    const std::optional<EventRecurrenceSelection> selection = testing_support::await(std::move(*answer_));
    answer_.reset();
    ASSERT_TRUE(selection && selection->start);
    // The day moves from the 3rd to the 4th while the time of 09:00 is kept.
    EXPECT_EQ(*selection->start, onDay(2026, 3, 4, 9));

    // A rule that ends before its first Friday has no day from the start on: it is not saved.
    open(onDay(2026, 3, 3, 9), false,
         R"({"specVersion":1,"frequency":"WEEKLY","interval":1,"weekStart":"MO","byWeekdays":[{"weekday":"FR"}],
             "end":{"type":"UNTIL","untilLocal":"2026-03-05T23:59:59"}})");
    // The first Friday from the start on is 6 March, but the rule ends on 5 March at 23:59:59, so
    // no day is left to move the start to.
    EXPECT_EQ(note(), strings.t(QStringLiteral("ui.event.recurrence.editor.no_day_from_the_start"),
                                {{"start", IcuDateFormat::formatSkeleton(LocalDateTime::atMidnight({2026, 3, 3}), locale,
                                                                         QStringLiteral("yMMMEd"))}}));
    EXPECT_EQ(save(), std::nullopt);
    EXPECT_NE(page(), nullptr);
}
