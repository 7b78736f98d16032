/*
 * Drives the event editor's time section, its inline picker and the wheels inside it with
 * simulated clicks, keys and drags on a test clock. SectionHarness plays the editor: it holds the
 * config, the section answers a user action through the config's callbacks, and the harness writes
 * the value back and calls setConfig, so a second action starts from the result of the first.
 * Tests that edit the config themselves must call rebuild() before the section sees it. Wheels
 * move with the clock, so time has to be advanced between a key press and the check of its answer.
 * Wording and date arithmetic are checked through static functions without opening a section.
 */
#include "shared/presentation/calendar/event/civil_wheel.h"
#include "shared/presentation/calendar/event/event_civil_time_picker.h"
#include "shared/presentation/calendar/event/event_time_section.h"
#include "shared/presentation/common/dialogs/app_date_picker.h"
#include "shared/presentation/common/kit/switch.h"
#include "shared/utils/iso8601.h"
#include "support/zone_view_harness.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using zone_testing::ZoneViewHarness;

namespace {

// Without an hour and minute this is midnight, which is the form the all-day tests expect back.
// Seconds are not set here, so a comparison with it also checks that no seconds slipped in.
LocalDateTime sectionWall(int y, int mo, int d, int h = 0, int mi = 0) { return LocalDateTime{CivilDate{y, mo, d}, h, mi}; }

// The section as the editor holds it: every change is taken over and built again.
class SectionHarness : public ZoneViewHarness {
public:
    // 05:07:42 UTC is 14:07:42 in Tokyo (nine hours ahead), still on 1 March. The odd 42 seconds
    // let a test tell a value taken from now apart from one cut to the minute.
    SectionHarness() : ZoneViewHarness(*iso8601::parseInstant(u"2025-03-01T05:07:42Z")) {}

    // Overwrites now and the four callbacks of the given config, so a test can't bring its own;
    // the other fields are kept. The callbacks must be in place before the section is built from
    // the config below.
    void open(EventTimeSection::Config initial, Json settings = Json::object(), QSize size = QSize(420, 520))
    {
        start(std::move(settings));
        config = std::move(initial);
        // Taken once, so advancing the clock later does not change the now that the section is
        // given.
        config.now = CalendarDates::now(QStringLiteral("Asia/Tokyo"));
        config.onTimeChanged = [this](bool isStart, const LocalDateTime &value) {
            // Logs the answer, then writes it to the endpoint it belongs to. durationMinutes is
            // left as it was: after a change of the start from 10:07 to 10:45 the config still
            // says 53.
            changes.push_back({isStart, value});
            (isStart ? config.start : config.end) = value;
            section->setConfig(config);
        };
        config.onAllDayChanged = [this](bool allDay) {
            // The open endpoint is read before setConfig runs, so the record shows the state at
            // the moment of the callback and not what the rebuild made of it.
            allDayChanges.push_back({allDay, section->openEndpoint().has_value()});
            config.allDay = allDay;
            section->setConfig(config);
        };
        config.onDurationTap = [this] { ++durationTaps; };
        config.onTimeZoneRequest = [this] { ++zoneRequests; };
        push([this](QWidget *parent) {
            auto *page = new QWidget(parent);
            page->setAutoFillBackground(true);
            auto *column = new QVBoxLayout(page);
            column->setContentsMargins(0, 8, 0, 0);
            section = new EventTimeSection(config, page);
            column->addWidget(section);
            column->addStretch(1);
            return page;
        }, size);
    }
    // Hands over a config the test has edited directly; until then the section still shows the old
    // one.
    void rebuild()
    {
        section->setConfig(config);
        settle();
    }
    // Looks up by object name and gives null when nothing has it. Hidden widgets are found as
    // well, so a test for something hidden has to ask isVisible(), while a null result means the
    // widget does not exist.
    template <typename T = QWidget>
    T *find(const QString &key) const
    {
        return section->findChild<T *>(key);
    }
    // The assertion returns from this helper only: with an unknown key the test is marked as
    // failed but runs on after the call.
    void click(const QString &key)
    {
        QWidget *w = find(key);
        ASSERT_TRUE(w) << qPrintable(key);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    // Null while no picker is open.
    EventCivilTimePicker *picker() const { return section->inlinePicker(); }

    EventTimeSection::Config config;
    EventTimeSection *section = nullptr;
    // The flag is true for the start and false for the end; one entry for each answer, in order.
    std::vector<std::pair<bool, LocalDateTime>> changes;
    std::vector<std::pair<bool, bool>> allDayChanges; // value, whether a picker was still open
    int durationTaps = 0;
    int zoneRequests = 0;
};

// 10:07 to 11:00 is 53 minutes; the duration is written by hand, so a test that moves an endpoint
// must set it too if it looks at the text. Minute 7 is on purpose no multiple of 15, which the
// minute wheel test relies on.
EventTimeSection::Config timedConfig()
{
    EventTimeSection::Config c;
    c.start = sectionWall(2025, 3, 1, 10, 7);
    c.end = sectionWall(2025, 3, 1, 11, 0);
    c.durationMinutes = 53;
    return c;
}

} // namespace

// Zero parts are left out, except that a total of zero still reads "0 min". A negative duration
// gets one minus sign (U+2212, not a hyphen) in front of the whole text.
TEST(EventTimeSection, DurationWording)
{
    ZoneViewHarness h;
    h.start();
    QWidget probe(h.window.get());
    struct Case {
        int minutes;
        const char *text;
    };
    // 1500 is 1440 + 60, so one day and one hour with no minutes. -1501 is split by its size, 1440
    // + 60 + 1, and not rounded to a further day.
    for (const Case &c : {Case{0, "0 min"}, Case{1500, "1 d 1 h"}, Case{-90, "\u22121 h 30 min"}, Case{59, "59 min"},
                          Case{1440, "1 d"}, Case{-1501, "\u22121 d 1 h 1 min"}})
        EXPECT_EQ(eventDurationDescription(&probe, c.minutes), QString::fromUtf8(c.text)) << c.minutes;
}

// An era changes within a year, so the year alone can't decide: 7 January 1989 is still Showa 64
// and the 8th is the first year of Heisei. A first year is written 元年 and not as 1. Era years need
// both the Japanese language and the display mode; either one alone leaves the plain year.
TEST(EventTimeSection, YearLineTellsTheEraByTheDay)
{
    struct Case {
        const char *name;
        Json settings;
        CivilDate date;
        const char *line;
    };
    // The settings keep the switch and the bag's display mode as one.
    const Json era{{"language", "ja"}, {"japan", Json{{"japaneseCalendarDisplayMode", "japaneseEra"}}}};
    // Replaces the whole "japan" object and keeps the language of the copy.
    Json combined = era;
    combined["japan"] = Json{{"japaneseCalendarDisplayMode", "japaneseEraAndGregorian"}};
    const Case cases[] = {
        {"last day of Heisei", era, {2019, 4, 30}, "平成31年"},
        {"first day of Reiwa", era, {2019, 5, 1}, "令和元年"},
        {"last day of Showa", era, {1989, 1, 7}, "昭和64年"},
        {"first day of Heisei", era, {1989, 1, 8}, "平成元年"},
        {"Taisho", era, {1920, 6, 1}, "大正9年"},
        {"combined", combined, {2025, 3, 1}, "令和7年 2025"},
        {"ja without eras", Json{{"language", "ja"}}, {2025, 3, 1}, "2025"},
        {"en with era years on", Json{{"language", "en"}, {"japan", Json{{"japaneseCalendarDisplayMode", "japaneseEra"}}}},
         {2025, 3, 1}, "2025"},
    };
    // Settings go in through start(), so each case gets a harness of its own.
    for (const Case &c : cases) {
        ZoneViewHarness h;
        h.start(c.settings);
        QWidget probe(h.window.get());
        EXPECT_EQ(EventTimeSection::yearLine(&probe, c.date), QString::fromUtf8(c.line)) << c.name;
    }
}

// openEndpoint() is an optional bool: empty for no picker, true for the start, false for the end.
// EXPECT_FALSE on it asks whether it is empty, not what it holds, so the open cases compare with a
// full optional instead.
TEST(EventTimeSection, EndpointsToggleOnePickerAtATime)
{
    SectionHarness h;
    h.open(timedConfig(), Json{{"use24Hour", true}});
    EXPECT_EQ(h.section->endpointTexts(true), (QStringList{QStringLiteral("2025"), QStringLiteral("03/01 Sat"), QStringLiteral("10:07")}));
    EXPECT_FALSE(h.section->openEndpoint());
    h.click(QStringLiteral("event-start"));
    EXPECT_EQ(h.section->openEndpoint(), std::optional<bool>(true));
    ASSERT_TRUE(h.find(QStringLiteral("event-inline-start")));
    // Tapping the other endpoint moves the picker there in one step, without a tap to close the
    // first.
    h.click(QStringLiteral("event-end"));
    EXPECT_EQ(h.section->openEndpoint(), std::optional<bool>(false));
    EXPECT_TRUE(h.find(QStringLiteral("event-inline-end")));
    // A second tap on the endpoint that is already open closes it.
    h.click(QStringLiteral("event-end"));
    EXPECT_FALSE(h.section->openEndpoint());
    EXPECT_FALSE(h.picker());

    // closeEditors shuts an open picker and does nothing otherwise.
    h.click(QStringLiteral("event-start"));
    h.section->closeEditors();
    EXPECT_FALSE(h.section->openEndpoint());
    h.section->closeEditors();
    EXPECT_FALSE(h.section->openEndpoint());
}

// The config alone closes the picker: editable goes false and setConfig does the rest, with no tap
// in between.
TEST(EventTimeSection, NotEditableClosesThePickerAndIgnoresTaps)
{
    SectionHarness h;
    h.open(timedConfig());
    h.click(QStringLiteral("event-start"));
    ASSERT_TRUE(h.section->openEndpoint());
    h.config.editable = false;
    h.rebuild();
    EXPECT_FALSE(h.section->openEndpoint());
    h.click(QStringLiteral("event-start"));
    EXPECT_FALSE(h.section->openEndpoint());
    EXPECT_FALSE(h.find<QAbstractButton>(QStringLiteral("event-duration"))->isEnabled());
    h.click(QStringLiteral("event-duration"));
    EXPECT_EQ(h.durationTaps, 0);
    // Turned back on to show that the same click does reach the button; otherwise the zero above
    // could come from a click that missed.
    h.config.editable = true;
    h.rebuild();
    h.click(QStringLiteral("event-duration"));
    EXPECT_EQ(h.durationTaps, 1);
}

TEST(EventTimeSection, TheEndBeforeTheStartIsDrawnAsAnError)
{
    SectionHarness h;
    h.open(timedConfig());
    // 09:00 against a start of 10:07 is 67 minutes too early, which the duration button must show
    // as minus 1 h 7 min.
    h.config.end = sectionWall(2025, 3, 1, 9, 0);
    h.config.durationMinutes = -67;
    h.rebuild();
    QWidget *end = h.find(QStringLiteral("event-end"));
    const QImage image = end->grab().toImage();
    // Read from the theme at the endpoint itself, so the test follows the scheme that the widget
    // is drawn with.
    const QColor error = ui::roleColor(ui::Theme::read(end).scheme().error);
    // One pixel of exactly the error colour is enough. Smoothed edges of the text are blended with
    // the background and don't match, but the inside of a stroke does.
    bool found = false;
    for (int y = 0; y < image.height() && !found; ++y)
        for (int x = 0; x < image.width() && !found; ++x)
            found = QColor(image.pixel(x, y)) == error;
    EXPECT_TRUE(found);
    EXPECT_EQ(h.find<QAbstractButton>(QStringLiteral("event-duration"))->text(), QString::fromUtf8("\u22121 h 7 min"));
}

TEST(EventTimeSection, QuickMinutesAndNow)
{
    SectionHarness h;
    h.open(timedConfig());
    h.click(QStringLiteral("event-start"));
    // Runs over the section's own list, so a minute added there must also get a button with this
    // name.
    for (int minute : EventTimeSection::kQuickMinutes)
        EXPECT_TRUE(h.find(QStringLiteral("event-quick-minute-%1").arg(minute))) << minute;
    h.click(QStringLiteral("event-quick-minute-45"));
    ASSERT_EQ(h.changes.size(), 1u);
    // A quick minute replaces the minute and nothing else: 10:07 becomes 10:45 on the same day.
    EXPECT_EQ(h.changes[0], (std::pair<bool, LocalDateTime>{true, sectionWall(2025, 3, 1, 10, 45)}));
    // Now: the settings zone's wall clock, seconds included (Tokyo, 14:07:42).
    h.click(QStringLiteral("event-quick-now"));
    ASSERT_EQ(h.changes.size(), 2u);
    EXPECT_EQ(h.changes[1].second, (LocalDateTime{CivilDate{2025, 3, 1}, 14, 7, 42}));
}

TEST(EventTimeSection, TheAllDaySwitchClosesThePickerFirst)
{
    SectionHarness h;
    h.open(timedConfig());
    h.click(QStringLiteral("event-start"));
    h.click(QStringLiteral("event-all-day"));
    ASSERT_EQ(h.allDayChanges.size(), 1u);
    // The new value is true, and false says that the picker was already shut when the callback
    // ran, before the harness rebuilt the section.
    EXPECT_EQ(h.allDayChanges[0], (std::pair<bool, bool>{true, false}));
    // The duration is hidden and not removed: the lookup still finds it. The last text of the
    // endpoint reads "All day" where the time stood.
    EXPECT_FALSE(h.find(QStringLiteral("event-duration"))->isVisible());
    EXPECT_EQ(h.section->endpointTexts(true).last(), QStringLiteral("All day"));
    // Not editable as a series field: the switch does nothing.
    h.config.allDayEditable = false;
    h.rebuild();
    h.click(QStringLiteral("event-all-day"));
    EXPECT_EQ(h.allDayChanges.size(), 1u);
}

TEST(EventTimeSection, ALongPressAsksForTheZonePicker)
{
    SectionHarness h;
    h.open(timedConfig());
    QWidget *start = h.find(QStringLiteral("event-start"));
    QTest::mousePress(start, Qt::LeftButton, {}, start->rect().center());
    // The button stays down while the clock moves 600 ms, long enough to count as a long press.
    // The release comes afterwards, because that is where an ordinary tap would be taken.
    h.advance(600);
    QTest::mouseRelease(start, Qt::LeftButton, {}, start->rect().center());
    h.settle();
    EXPECT_EQ(h.zoneRequests, 1);
    // The long press took the tap: no picker opened.
    EXPECT_FALSE(h.section->openEndpoint());
}

// The wheel holds the multiples of the step below 60, plus the current minute in its sorted place
// when it is not one of them. Without that extra item a start at 10:07 could not be shown with a
// step of 15.
TEST(EventCivilTimePicker, MinuteWheelKeepsAnOffStepMinute)
{
    EXPECT_EQ(EventCivilTimePicker::minuteItems(15, 7), (QList<int>{0, 7, 15, 30, 45}));
    // A step of 0 gives all sixty minutes. A step of 90 is longer than an hour, so only 0 remains,
    // next to the current 30.
    EXPECT_EQ(EventCivilTimePicker::minuteItems(0, 0).size(), 60);
    EXPECT_EQ(EventCivilTimePicker::minuteItems(90, 30), (QList<int>{0, 30}));
    SectionHarness h;
    h.open(timedConfig(), Json{{"timeStep", 15}, {"use24Hour", true}});
    h.click(QStringLiteral("event-start"));
    CivilWheel *minute = h.picker()->minuteWheel();
    // The items are 0, 7, 15, 30 and 45, so minute 7 sits at index 1.
    ASSERT_EQ(minute->itemCount(), 5);
    EXPECT_EQ(minute->selectedIndex(), 1);
    EXPECT_EQ(minute->itemText(1), QStringLiteral("07"));
    EXPECT_EQ(minute->itemText(2), QStringLiteral("15"));
    // On the 24-hour clock the AM/PM wheel still exists but is hidden.
    EXPECT_FALSE(h.picker()->amPmWheel()->isVisible());
}

TEST(EventCivilTimePicker, TwelveHourClockKeepsTheHalfOfTheDay)
{
    SectionHarness h;
    EventTimeSection::Config config = timedConfig();
    // Half past midnight is the awkward case of the 12-hour clock: hour 0 has to be shown as 12
    // with AM.
    config.start = sectionWall(2025, 3, 1, 0, 30);
    h.open(config, Json{{"use24Hour", false}});
    h.click(QStringLiteral("event-start"));
    EventCivilTimePicker *picker = h.picker();
    EXPECT_EQ(picker->hourWheel()->itemCount(), 12);
    EXPECT_EQ(picker->hourWheel()->itemText(picker->hourWheel()->selectedIndex()), QStringLiteral("12"));
    ASSERT_TRUE(picker->amPmWheel()->isVisible());
    EXPECT_EQ(picker->amPmWheel()->itemText(picker->amPmWheel()->selectedIndex()), QStringLiteral("AM"));
    // PM by the wheel, as a user turning it to the next item.
    QTest::keyClick(picker->amPmWheel(), Qt::Key_Down);
    // Gives the wheel time to come to rest; its answer is read only after that. Going from AM to
    // PM adds twelve hours, so 0:30 becomes 12:30.
    h.advance(300);
    ASSERT_FALSE(h.changes.empty());
    EXPECT_EQ(h.changes.back().second, sectionWall(2025, 3, 1, 12, 30));
    // The hour wheel keeps the afternoon: 3 gives 15:30.
    QTest::keyClick(h.picker()->hourWheel(), Qt::Key_Down);
    // The wheel stood on 12, and three steps lead over 1 and 2 to 3. With PM kept, that is hour
    // 15. The picker is asked for again here because the change before went through setConfig.
    QTest::keyClick(h.picker()->hourWheel(), Qt::Key_Down);
    QTest::keyClick(h.picker()->hourWheel(), Qt::Key_Down);
    h.advance(300);
    EXPECT_EQ(h.changes.back().second, sectionWall(2025, 3, 1, 15, 30));
}

// In an all-day event the wheels for hour and minute are hidden, while the quick buttons are not
// there at all. The date wheel then writes the year into its items, which it leaves out for a
// timed event.
TEST(EventCivilTimePicker, AllDayShowsOnlyTheDateAndYieldsMidnight)
{
    SectionHarness h;
    EventTimeSection::Config config;
    config.allDay = true;
    config.start = sectionWall(2025, 3, 1);
    config.end = sectionWall(2025, 3, 2);
    h.open(config);
    h.click(QStringLiteral("event-start"));
    EventCivilTimePicker *picker = h.picker();
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->dateWheel()->isVisible());
    EXPECT_FALSE(picker->hourWheel()->isVisible());
    EXPECT_FALSE(picker->minuteWheel()->isVisible());
    EXPECT_FALSE(h.find(QStringLiteral("event-quick-now")));
    EXPECT_EQ(picker->dateWheel()->itemText(picker->dateWheel()->selectedIndex()), QStringLiteral("2025/03/01 Sat"));
    QTest::keyClick(picker->dateWheel(), Qt::Key_Down);
    h.advance(300);
    ASSERT_EQ(h.changes.size(), 1u);
    // One step down is the next day, with the time still at 00:00.
    EXPECT_EQ(h.changes[0].second, sectionWall(2025, 3, 2));
    // Today keeps midnight too (the value's time is never taken over).
    h.click(QStringLiteral("event-picker-today"));
    EXPECT_EQ(h.changes.back().second, sectionWall(2025, 3, 1));
}

TEST(EventCivilTimePicker, TheDateWheelSpansYearOneToNineThousandNineHundredNinetyNine)
{
    // Python: date(9999, 12, 31).toordinal() == 3652059.
    EXPECT_EQ(EventCivilTimePicker::kDayCount, 3652059);
    // Index 0 is 1 January of year 1, so an index is the day's ordinal less one and the last of
    // the 3652059 days has index 3652058.
    EXPECT_EQ(EventCivilTimePicker::dateAt(0), (CivilDate{1, 1, 1}));
    EXPECT_EQ(EventCivilTimePicker::dateAt(3652058), (CivilDate{9999, 12, 31}));
    EXPECT_EQ(EventCivilTimePicker::indexOf(CivilDate{2025, 3, 1}), 739310);
    // A date past the last day is held at the last index instead of running off the wheel.
    EXPECT_EQ(EventCivilTimePicker::indexOf(CivilDate{10000, 1, 1}), 3652058);
    SectionHarness h;
    h.open(timedConfig());
    h.click(QStringLiteral("event-end"));
    CivilWheel *date = h.picker()->dateWheel();
    EXPECT_EQ(date->itemCount(), 3652059);
    // Only the items in view are made.
    const auto [first, last] = date->visibleRange();
    // Fewer than about twenty rows may be in range although the wheel counts millions of days, and
    // the selected row must lie among them.
    EXPECT_LT(last - first, 20);
    EXPECT_LE(first, date->selectedIndex());
    EXPECT_GE(last, date->selectedIndex());
    EXPECT_EQ(date->itemText(date->selectedIndex()), QStringLiteral("03/01 Sat"));
    EXPECT_EQ(date->itemText(0), QStringLiteral("01/01 Mon"));
}

TEST(CivilWheel, MovesFromTheCodeNeverAnswerAsSelections)
{
    ZoneViewHarness h;
    h.start();
    std::vector<int> selected;
    CivilWheel *wheel = nullptr;
    h.push([&](QWidget *parent) {
        wheel = new CivilWheel(QStringLiteral("wheel"), parent);
        wheel->setItems(100, [](int i) { return QString::number(i); }, 1);
        wheel->onSelected = [&](int i) { selected.push_back(i); };
        return wheel;
    }, QSize(120, 192));
    // The position is at the new item at once, yet the wheel counts as jumping until the clock has
    // moved on. Even when the jump ends, onSelected stays quiet, so setting a value can't come
    // back as a change by the user.
    wheel->setSelectedIndex(40);
    EXPECT_TRUE(wheel->isJumping());
    EXPECT_EQ(wheel->position(), 40.0);
    h.advance(1000);
    EXPECT_FALSE(wheel->isJumping());
    EXPECT_TRUE(selected.empty());

    // A drag of three items and a slow release settles there and answers it.
    const QPoint from(60, 96);
    QTest::mousePress(wheel, Qt::LeftButton, {}, from);
    // Dragging up brings later items: three steps of one item height lead from 40 to 43.
    for (int step = 1; step <= 3; ++step) {
        h.clock.advance(200);
        QTest::mouseMove(wheel, from - QPoint(0, step * CivilWheel::kItemExtent));
    }
    // The pause before the release lets the pointer come to a stand, so the wheel settles where it
    // is instead of flinging on.
    h.clock.advance(300);
    QTest::mouseRelease(wheel, Qt::LeftButton, {}, from - QPoint(0, 3 * CivilWheel::kItemExtent));
    h.advance(1000);
    EXPECT_EQ(selected, std::vector<int>{43});

    // A fling goes further and ends on an item; it answers once.
    selected.clear();
    // Starts the fling from a known item and, like the jump above, adds no answer of its own to
    // the list.
    wheel->setSelectedIndex(43);
    wheel->fling(30);
    h.advance(2000);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_GT(selected[0], 45);
    // The resting position has no fraction left: the wheel ends exactly on the item it reported.
    EXPECT_EQ(wheel->position(), double(selected[0]));
}

TEST(EventCivilTimePicker, TheCalendarButtonPicksTheDayAndKeepsTheTime)
{
    SectionHarness h;
    EventTimeSection::Config config = timedConfig();
    // The 10th lies apart from today, the 1st, so choosing today in the dialog is a visible change
    // of the day.
    config.start = sectionWall(2025, 3, 10, 10, 7);
    h.open(config, Json{{"use24Hour", true}});
    h.click(QStringLiteral("event-start"));
    EXPECT_EQ(h.picker()->findChild<QPushButton *>(QStringLiteral("event-picker-calendar"))->findChild<QLabel *>()->text(),
              QStringLiteral("Mar 10, 2025"));
    h.click(QStringLiteral("event-picker-calendar"));
    auto *dialog = h.window->findChild<AppDatePickerDialog *>();
    ASSERT_TRUE(dialog);
    // Its today is the settings zone's (Tokyo, 2025-03-01).
    dialog->todayButton()->click();
    h.settle();
    ASSERT_FALSE(h.changes.empty());
    // Only the date comes from the dialog. The time stays at 10:07, although now is 14:07.
    EXPECT_EQ(h.changes.back(), (std::pair<bool, LocalDateTime>{true, sectionWall(2025, 3, 1, 10, 7)}));
}
