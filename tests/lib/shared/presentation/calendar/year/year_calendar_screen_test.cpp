/*
 * Opens the year screen on a navigator in a window of its own and checks which weeks and months it
 * offers and which date a tap hands back. openYear builds a new window, pushes the screen and
 * starts a detached coroutine that waits for the result; click then presses a button by its object
 * name, and the coroutine writes the result into answer and answered. Tests read these two only
 * after events have settled, and clear answered before they open the screen again.
 */
#include "../day/day_picker_fixture.h"

#include "shared/app/navigator.h"
#include "shared/presentation/calendar/year/year_calendar_screen.h"

#include <QAbstractButton>
#include <QVBoxLayout>

namespace {

using day_picker_testing::DayPickerFixture;

// The year screen pushed as a page over an empty first page; the test keeps what the push answers.
class YearScreenTest : public DayPickerFixture {
public:
    YearCalendarScreen *openYear(CivilDate date, int segment)
    {
        // A second call in one test destroys the window before it, so the screen pointer from the
        // earlier call must not be used again; nav and home are assigned anew.
        window = std::make_unique<QWidget>();
        window->resize(420, 760);
        new ui::Theme(window.get(), ui::Theme::fallback());
        AppServices services{repository.get(), &language, &account};
        new AppScope(window.get(), services);
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        nav = new ui::Navigator(window.get());
        column->addWidget(nav);
        nav->pushRoute(ui::pageRoute(QStringLiteral("/"), [this](QWidget *parent) {
            home = new QWidget(parent);
            return home;
        }));
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        // The lambda captures nothing because the coroutine outlives it: openYear returns while
        // the screen is still open, and only the parameters live on in the coroutine's frame.
        auto run = [](YearScreenTest *self, CivilDate date, int segment) -> Task<> {
            Task<std::optional<CivilDate>> year = YearCalendarScreen::open(self->home, date, segment);
            self->answer = co_await std::move(year);
            self->answered = true;
        };
        runDetached(run(this, date, segment));
        settle();
        return qobject_cast<YearCalendarScreen *>(nav->currentRoute()->content());
    }

    void click(YearCalendarScreen *year, const QString &key)
    {
        auto *button = year->findChild<QAbstractButton *>(key);
        ASSERT_NE(button, nullptr) << key.toStdString();
        button->click();
        settle();
    }

    ui::Navigator *nav = nullptr;
    QPointer<QWidget> home;
    std::optional<CivilDate> answer;
    bool answered = false;
};

TEST_F(YearScreenTest, TheWeeksFollowTheWeekSettingAndStartNoEarlierThanTheFirstCivilDay)
{
    struct Case {
        CivilDate date;
        int firstWeekday;
        CivilDate firstStart;
        CivilDate lastStart;
    };
    const Case cases[] = {
        {{2026, 3, 10}, 1, {2025, 12, 29}, {2026, 12, 28}},
        {{2026, 3, 10}, 7, {2025, 12, 28}, {2026, 12, 27}},
        // 0001-01-01 is a Monday: a Sunday week would begin in year 0.
        {{1, 6, 1}, 7, {1, 1, 1}, {1, 12, 30}},
        {{9999, 6, 1}, 1, {9998, 12, 28}, {9999, 12, 27}},
    };
    for (const Case &c : cases) {
        settings(Json{{"firstWeekday", c.firstWeekday}});
        YearCalendarScreen *year = openYear(c.date, YearCalendarScreen::weeksSegment);
        ASSERT_NE(year, nullptr);
        const std::vector<CivilDate> &starts = year->weekStarts();
        ASSERT_FALSE(starts.empty());
        EXPECT_EQ(starts.front(), c.firstStart) << c.date.toString().toStdString();
        EXPECT_EQ(starts.back(), c.lastStart) << c.date.toString().toStdString();
        // The first gap is left out since a clipped first week is shorter: in year 1 with Sunday
        // weeks the starts run 1 January, 7 January, 14 January, so 6 days and then 7.
        for (size_t i = 2; i < starts.size(); ++i)
            EXPECT_EQ(starts[i].dayNumber() - starts[i - 1].dayNumber(), 7);
        // The weeks are what the page offers: the last one answers its first day.
        click(year, QStringLiteral("year-week-%1").arg(starts.size() - 1));
        EXPECT_TRUE(answered);
        EXPECT_EQ(answer, c.lastStart);
        // Without this a later round could pass on the result of the one before.
        answered = false;
        answer.reset();
    }
}

TEST_F(YearScreenTest, MonthsAnswerTheirFirstDayAcrossTheYearsOneToNineThousandNineHundredNinetyNine)
{
    YearCalendarScreen *year = openYear({9999, 3, 10}, YearCalendarScreen::monthsSegment);
    ASSERT_NE(year, nullptr);
    EXPECT_EQ(year->segmentIndex(), YearCalendarScreen::monthsSegment);
    click(year, QStringLiteral("year-next"));
    EXPECT_EQ(year->year(), 9999);
    click(year, QStringLiteral("year-previous"));
    EXPECT_EQ(year->year(), 9998);
    click(year, QStringLiteral("year-month-7"));
    EXPECT_TRUE(answered);
    EXPECT_EQ(answer, (CivilDate{9998, 7, 1}));

    answered = false;
    year = openYear({1, 1, 1}, YearCalendarScreen::monthsSegment);
    click(year, QStringLiteral("year-previous"));
    EXPECT_EQ(year->year(), 1);
    // Closing without a choice answers none.
    nav->pop();
    settle();
    EXPECT_TRUE(answered);
    // answer still held 9998-07-01 from the first half, so none here means the pop really
    // delivered an empty result.
    EXPECT_EQ(answer, std::nullopt);
}

} // namespace
