#include "shared/app/frame_scheduler.h"
#include "shared/app/theme.h"
#include "shared/presentation/calendar/cards/day_horizontal_strip.h"
#include "shared/utils/clock.h"
#include "shared/utils/json.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace {

CalendarEvent stripEvent(int n, std::optional<qint64> color = std::nullopt, QString calendar = QStringLiteral("work"))
{
    Json json{{"id", QStringLiteral("e%1").arg(n).toStdString()},
              {"calendarId", calendar.toStdString()},
              {"title", QStringLiteral("Event %1").arg(n).toStdString()},
              {"start", "2026-03-14T09:00:00.000Z"},
              {"end", "2026-03-14T10:00:00.000Z"},
              {"allDay", false}};
    if (color)
        json["color"] = *color;
    return CalendarEvent::fromJson(json);
}

class DayStripTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::setInstance(&clock);
        window.resize(400, 100);
        new ui::Theme(&window);
        window.show();
    }
    void TearDown() override { Clock::setInstance(nullptr); }

    DayHorizontalStrip *strip(int count, int width, DayStripOffsets *offsets = nullptr)
    {
        DayHorizontalStrip::Config c;
        c.date = {2026, 3, 14};
        for (int i = 0; i < count; ++i)
            c.events << stripEvent(i, 0xFF000000 + i);
        c.background = QColor(0xEE, 0xEE, 0xF4);
        c.offsets = offsets;
        c.cardBuilder = [](const CalendarEvent &event, const CivilDate &, QWidget *parent) {
            auto *card = new QWidget(parent);
            card->setObjectName(QStringLiteral("card-") + event.id());
            card->setAutoFillBackground(true);
            return card;
        };
        c.emptyBuilder = [this](QWidget *empty) {
            emptyWrapped = empty;
            return empty;
        };
        auto *s = new DayHorizontalStrip(c, &window);
        s->setGeometry(0, 0, width, 72);
        s->show();
        testing_support::drainEvents();
        return s;
    }

    FakeClock clock;
    QWidget window;
    QWidget *emptyWrapped = nullptr;
};

TEST_F(DayStripTest, CardsHiddenOnEitherSideByOffset)
{
    using Hidden = DayHorizontalStrip::Hidden;
    struct Case {
        int count;
        double offset;
        double width;
        Hidden hidden;
    };
    const Case cases[] = {
        // 0-84, 84-168, 168-252 in 200: the third shows in part.
        {3, 0, 200, {}},
        {4, 0, 200, {{}, {3}}},
        // Exactly one card scrolled away.
        {4, 84, 200, {{0}, {}}},
        {4, 83.5, 200, {{}, {}}},
        {6, 168, 100, {{0, 1}, {4, 5}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DayHorizontalStrip::hiddenCards(c.count, c.offset, c.width), c.hidden) << c.count << " at " << c.offset;
}

TEST_F(DayStripTest, MarkersFollowTheOffsetAndPassThePointer)
{
    DayHorizontalStrip *s = strip(4, 200);
    EXPECT_EQ(s->hidden(), (DayHorizontalStrip::Hidden{{}, {3}}));
    EXPECT_EQ(s->cards().at(2)->geometry(), QRect(168, 0, 84, 72));
    s->position().jumpTo(84);
    EXPECT_EQ(s->hidden(), (DayHorizontalStrip::Hidden{{0}, {}}));
    EXPECT_EQ(s->cards().at(1)->geometry().left(), 0);
    auto *markers = s->findChild<QWidget *>(QStringLiteral("day-strip-markers"));
    ASSERT_NE(markers, nullptr);
    EXPECT_TRUE(markers->testAttribute(Qt::WA_TransparentForMouseEvents));
    // One segment on the left, drawn 2 from the edge and 8 from top and bottom.
    const QImage image = s->grab().toImage();
    const QColor segment = image.pixelColor(5, 36);
    EXPECT_NE(segment, QColor(0xEE, 0xEE, 0xF4));
    EXPECT_EQ(image.pixelColor(5, 4), image.pixelColor(100, 4));
    // The offset cannot pass the last card.
    s->position().jumpTo(1000);
    EXPECT_EQ(s->position().offset(), 4 * 84 - 200);
}

TEST_F(DayStripTest, TheFillerTakesTheRestAndBelongsToTheDay)
{
    DayHorizontalStrip *s = strip(2, 300);
    EXPECT_EQ(s->filler(), emptyWrapped);
    EXPECT_EQ(s->filler()->geometry(), QRect(168, 0, 132, 72));
    DayHorizontalStrip *wide = strip(5, 300);
    EXPECT_EQ(wide->filler()->width(), 0);
}

TEST_F(DayStripTest, AStripComesBackAtItsOffset)
{
    DayStripOffsets offsets;
    DayHorizontalStrip *s = strip(6, 200, &offsets);
    s->position().jumpTo(120);
    delete s;
    EXPECT_EQ(offsets.value(QStringLiteral("day-strips-2026-03-14")), 120);
    DayHorizontalStrip *again = strip(6, 200, &offsets);
    EXPECT_EQ(again->position().offset(), 120);
    EXPECT_EQ(again->cards().at(2)->geometry().left(), 168 - 120);
}

TEST_F(DayStripTest, MarkerColoursComeFromTheEventItsCalendarOrTheDefaultBlue)
{
    const std::vector<MirvoCalendar> calendars{MirvoCalendar(QStringLiteral("work"), QStringLiteral("Work"), 0xFF34C759)};
    EXPECT_EQ(DayHorizontalStrip::markerColor(stripEvent(1, 0xFFAF52DE), calendars), 0xFFAF52DEu);
    EXPECT_EQ(DayHorizontalStrip::markerColor(stripEvent(1), calendars), 0xFF34C759u);
    EXPECT_EQ(DayHorizontalStrip::markerColor(stripEvent(1, std::nullopt, QStringLiteral("gone")), calendars), 0xFF007AFFu);
}

} // namespace
