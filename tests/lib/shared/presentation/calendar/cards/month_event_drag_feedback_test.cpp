#include "shared/presentation/calendar/cards/month_event_drag_feedback.h"
#include "shared/utils/json.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

CalendarEvent timed(Json extra = Json::object())
{
    Json json{{"id", "E1"},
              {"calendarId", "mirvo:LOCAL"},
              {"title", "Dentist"},
              {"start", "2026-03-12T01:00:00.000Z"},
              {"end", "2026-03-12T02:30:00.000Z"},
              {"allDay", false}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        json[it.key()] = it.value();
    return CalendarEvent::fromJson(json);
}

MonthEventDragFeedback::Config config(CalendarEvent event)
{
    MonthEventDragFeedback::Config c;
    c.event = std::move(event);
    c.settings = AppSettings::defaults().copyWith(Json{{"timezone", "Asia/Tokyo"}, {"use24Hour", true}});
    c.allDayLabel = QStringLiteral("All day");
    c.color = QColor(0xFF3F6FD8);
    return c;
}

} // namespace

TEST(MonthEventDragFeedbackTest, ShowsTimesOrTheAllDayLabelAndItsGlyphsInOrder)
{
    FakeClock clock{Instant::fromMillis(0)};
    struct Case {
        const char *name;
        CalendarEvent event;
        QStringList times;
        QStringList glyphs;
    };
    const Json daily = Json::parse(R"({"specVersion":1,"frequency":"DAILY","interval":1,"weekStart":"MO","end":{"type":"NEVER"}})");
    const Case cases[] = {
        {"timed in the display zone", timed(Json{{"timeZone", "Asia/Seoul"}}), {"10:00", "11:30"}, {}},
        {"repeating with a reminder in another offset",
         timed(Json{{"recurrence", daily}, {"reminders", Json::array({10})}, {"timeZone", "Europe/Berlin"}}),
         {"10:00", "11:30"},
         {"repeat", "bell", "globe"}},
        {"all day", CalendarEvent::fromJson(Json{{"id", "A"}, {"calendarId", "mirvo:LOCAL"}, {"title", "Trip"},
                                                 {"start", "2026-03-12"}, {"end", "2026-03-13"}, {"allDay", true}}),
         {"All day"},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MonthEventDragFeedback card(config(c.event), nullptr, clock);
        EXPECT_EQ(card.timeLines(), c.times);
        EXPECT_EQ(card.glyphNames(), c.glyphs);
        EXPECT_EQ(card.cardRect().size(), QSize(284, 40));
        EXPECT_EQ(card.holdPoint() - QPointF(card.cardRect().topLeft()), QPointF(142, 50))
            << "centred over the pointer, its bottom 10 above it";
    }
}

TEST(MonthEventDragFeedbackTest, AClosingCardCallsBackOnceAfter250MsAndAComingOneNever)
{
    FakeClock clock{Instant::fromMillis(0)};
    int closed = 0;
    MonthEventDragFeedback::Config c = config(timed());
    c.closing = true;
    c.onClosed = [&closed] { ++closed; };
    MonthEventDragFeedback closing(c, nullptr, clock);
    c.closing = false;
    MonthEventDragFeedback coming(c, nullptr, clock);
    for (int ms = 0; ms < 240; ms += 16)
        clock.advance(16);
    EXPECT_EQ(closed, 0);
    EXPECT_GT(closing.value(), 0);
    clock.advance(20);
    clock.advance(100);
    EXPECT_EQ(closed, 1);
    EXPECT_DOUBLE_EQ(closing.value(), 0);
    EXPECT_DOUBLE_EQ(coming.value(), 1);
}
