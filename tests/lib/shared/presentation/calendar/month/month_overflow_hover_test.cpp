#include "shared/app/overlay.h"
#include "shared/app/theme.h"
#include "shared/presentation/calendar/month/month_drop_target_registry.h"
#include "shared/presentation/calendar/month/month_overflow_hover.h"
#include "shared/utils/clock.h"
#include "shared/utils/json.h"
#include "support/test_support.h"

#include <QEnterEvent>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

CalendarEvent overflowEvent(const char *id, const char *title)
{
    return CalendarEvent::fromJson(Json{{"id", id},
                                        {"calendarId", "mirvo:LOCAL"},
                                        {"title", title},
                                        {"start", "2026-01-05"},
                                        {"end", "2026-01-06"},
                                        {"allDay", true}});
}

class OverflowHoverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::setInstance(&clock);
        window = std::make_unique<QWidget>();
        window->resize(800, 400);
        new ui::Theme(window.get(), ui::Theme::fallback());
        overlay = new ui::Overlay(window.get());
        overlay->resize(800, 400);
        row = new QWidget(window.get());
        overlay->setBase(row);
        MonthOverflowHover::Config config;
        for (int i = 0; i < 7; ++i)
            config.dates << CivilDate{2026, 1, 5 + i};
        config.edges = {0, 100, 200, 300, 400, 500, 600, 700};
        config.overflow = {0, 3, 1, 0, 0, 0, 0};
        config.eventsOnDate = [this](const CivilDate &date) {
            asked << date;
            return std::vector<CalendarEvent>{overflowEvent("A", "Dentist"), overflowEvent("B", "Lunch")};
        };
        hover = new MonthOverflowHover(row, config, clock);
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
    }
    void TearDown() override
    {
        window.reset();
        testing_support::drainEvents();
        Clock::setInstance(nullptr);
    }

    FakeClock clock;
    std::unique_ptr<QWidget> window;
    ui::Overlay *overlay = nullptr;
    QWidget *row = nullptr;
    MonthOverflowHover *hover = nullptr;
    QList<CivilDate> asked;
};

TEST_F(OverflowHoverTest, OpensAfterTheRestAndClosesAfterTheLeave)
{
    hover->targetEntered(1);
    clock.advance(299);
    EXPECT_FALSE(hover->openColumn());
    clock.advance(1);
    ASSERT_EQ(hover->openColumn(), 1);
    EXPECT_EQ(asked, QList<CivilDate>{(CivilDate{2026, 1, 6})});
    ASSERT_TRUE(hover->popover());
    QStringList titles;
    for (QLabel *label : hover->popover()->findChildren<QLabel *>())
        titles << label->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Dentist"), QStringLiteral("Lunch")}));
    // Beside the column: right of its edge.
    EXPECT_GE(hover->popover()->geometry().left(), 200);

    // Leaving and coming back within 200 ms keeps it open without a new delay.
    hover->targetLeft(1);
    clock.advance(150);
    hover->targetEntered(1);
    clock.advance(400);
    EXPECT_EQ(hover->openColumn(), 1);
    hover->targetLeft(1);
    clock.advance(199);
    EXPECT_EQ(hover->openColumn(), 1);
    clock.advance(1);
    EXPECT_FALSE(hover->openColumn());
    EXPECT_FALSE(hover->popover());
}

TEST_F(OverflowHoverTest, OnlyColumnsWithHiddenEventsAndAnEventsFunctionOpen)
{
    hover->targetEntered(0);
    clock.advance(1000);
    EXPECT_FALSE(hover->openColumn());
    hover->targetEntered(2);
    hover->targetLeft(2);
    clock.advance(1000);
    EXPECT_FALSE(hover->openColumn()) << "left before the delay";

    MonthOverflowHover::Config config = hover->config();
    config.eventsOnDate = {};
    hover->setConfig(config);
    hover->targetEntered(1);
    clock.advance(1000);
    EXPECT_FALSE(hover->openColumn());
}

TEST_F(OverflowHoverTest, ShowForDateOpensAtOnceAndDismissCloses)
{
    auto *inside = new QWidget(row);
    hover->targetEntered(2);
    MonthOverflowHover::showForDate(inside, CivilDate{2026, 1, 6});
    EXPECT_EQ(hover->openColumn(), 1);
    clock.advance(1000);
    EXPECT_EQ(hover->openColumn(), 1) << "the pending open of another column was cancelled";

    MonthOverflowHover::showForDate(inside, CivilDate{2026, 2, 1});
    EXPECT_EQ(hover->openColumn(), 1);
    MonthOverflowHover::dismiss(inside);
    EXPECT_FALSE(hover->openColumn());

    // Outside any host both do nothing.
    QWidget stranger;
    MonthOverflowHover::showForDate(&stranger, CivilDate{2026, 1, 6});
    MonthOverflowHover::dismiss(&stranger);
}

TEST_F(OverflowHoverTest, ANewRowWithoutTheOpenDayClosesIt)
{
    hover->openNow(1);
    MonthOverflowHover::Config config = hover->config();
    config.overflow = {0, 0, 1, 0, 0, 0, 0};
    hover->setConfig(config);
    EXPECT_FALSE(hover->openColumn());
}

TEST_F(OverflowHoverTest, TargetsReportAMouseWithNoButtonEnteringAndLeaving)
{
    auto *target = new MonthOverflowHoverTarget(1, row);
    target->setGeometry(100, 0, 100, 20);
    row->resize(800, 100);
    row->show();
    QEnterEvent enter(QPointF(5, 5), QPointF(105, 5), QPointF(105, 5));
    QCoreApplication::sendEvent(target, &enter);
    clock.advance(300);
    EXPECT_EQ(hover->openColumn(), 1);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(target, &leave);
    clock.advance(200);
    EXPECT_FALSE(hover->openColumn());
}

TEST(MonthDropTargetRegistry, AsksTheRegionsInOrderAndForgetsGoneOnes)
{
    MonthDropTargetRegistry registry;
    auto first = std::make_unique<QObject>();
    QObject second;
    QList<std::optional<QPointF>> hovers;
    registry.registerRegion(
        first.get(), [](QPointF p) { return p.y() < 10 ? std::optional(CivilDate{2026, 1, 5}) : std::nullopt; },
        [&](std::optional<QPointF> p) { hovers << p; });
    registry.registerRegion(
        &second, [](QPointF) { return std::optional(CivilDate{2026, 1, 12}); }, [&](std::optional<QPointF> p) { hovers << p; });
    EXPECT_EQ(registry.dateAt(QPointF(0, 5)), (CivilDate{2026, 1, 5}));
    EXPECT_EQ(registry.dateAt(QPointF(0, 50)), (CivilDate{2026, 1, 12}));
    registry.hover(QPointF(1, 2));
    registry.hover(std::nullopt);
    EXPECT_EQ(hovers.size(), 4);

    // Registering again replaces; a destroyed region answers no more.
    registry.registerRegion(&second, [](QPointF) { return std::optional<CivilDate>(); }, {});
    EXPECT_EQ(registry.size(), 2);
    first.reset();
    EXPECT_EQ(registry.dateAt(QPointF(0, 5)), std::nullopt);
    registry.unregisterRegion(&second);
    EXPECT_EQ(registry.size(), 0);
    EXPECT_FALSE(registry.contains(&second));
}

TEST(MonthDropTargetScope, AnswersTheNearestRegistry)
{
    MonthDropTargetRegistry outer, inner;
    QWidget top;
    new MonthDropTargetScope(&top, &outer);
    auto *middle = new QWidget(&top);
    auto *leaf = new QWidget(middle);
    EXPECT_EQ(MonthDropTargetScope::maybeOf(leaf), &outer);
    new MonthDropTargetScope(middle, &inner);
    EXPECT_EQ(MonthDropTargetScope::maybeOf(leaf), &inner);
    QWidget alone;
    EXPECT_EQ(MonthDropTargetScope::maybeOf(&alone), nullptr);
}

} // namespace
