#include "day_picker_fixture.h"

#include "shared/presentation/calendar/day/day_grouped_view.h"

#include <QScrollArea>
#include <QScrollBar>

namespace {

using day_picker_testing::DayPickerFixture;

class DayGroupedWidgetTest : public DayPickerFixture {};

// A page first laid out short (its cards overflow and the scroll bar comes)
// and then given its full height: the cards take the whole width again.
TEST_F(DayGroupedWidgetTest, CardsTakeTheWholeWidthOnceTheScrollBarLeaves)
{
    open({2026, 3, 10}, false, 400);
    std::vector<CalendarEvent> events;
    for (const char *id : {"a", "b", "c", "d", "e"})
        events.push_back(allDayEvent(id, "2026-03-10", "2026-03-11"));
    DayGroupedView::Config config;
    config.day = {2026, 3, 10};
    config.events = events;
    config.cardBuilder = [](const CalendarEvent &, const CivilDate &, DayEventPresentation, QWidget *parent) {
        return new QWidget(parent);
    };
    auto *view = new DayGroupedView(config, window.get());
    view->setGeometry(0, 0, 400, 120);
    view->show();
    settle();
    view->setGeometry(0, 0, 400, 700);
    settle();
    ASSERT_FALSE(view->lastLayout().cards.empty());
    EXPECT_FALSE(view->scrollArea()->verticalScrollBar()->isVisible());
    // Two columns of (400 - 24 - 12) / 2 beside margins of 12.
    EXPECT_DOUBLE_EQ(view->lastLayout().columnWidth, 182);
    const QWidget *card = view->findChild<QWidget *>(QStringLiteral("day-calendar-mirvo:LOCAL"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->geometry(), QRect(12, 12, 182, card->height()));
}

} // namespace
