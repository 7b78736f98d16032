// Drag-move frames of the day timeline, on the fake clock.
//
// The day holds 100 timed events of 15 minutes to 2 hours spread over the day,
// so that clusters of several columns form. A frame is what one pointer move
// costs while a drag runs, up to a drawn window: the work the move triggers
// and a synchronous repaint of the 420 x 760 window.
//
// CreateMoveAcrossQuarterHours: a drag-create whose pointer alternates between
// two minutes half an hour apart, so every move changes the range (goal: under
// 8 ms). CreateMoveWithinAQuarterHour: the pointer moves inside one quarter
// hour, which rebuilds nothing (no notice, nothing placed). DropMoveAcross
// QuarterHours: a dragged event's card alternates between two minutes: the
// day's layout built again, the bubble placed and the window repainted.

#include "shared/app/frame_scheduler.h"
#include "shared/app/theme.h"
#include "shared/presentation/calendar/day/day_timeline.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/utils/clock.h"
#include "shared/utils/iso8601.h"

#include <QCoreApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <benchmark/benchmark.h>
#include <random>

namespace {

const CivilDate kBenchDay{2026, 3, 10};

void settle()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

std::vector<CalendarEvent> busyDay()
{
    std::mt19937 random(7);
    std::vector<CalendarEvent> events;
    // Midnight in Tokyo, the settings' default zone.
    const Instant midnight = *iso8601::parseInstant(QStringLiteral("2026-03-09T15:00:00.000Z"));
    for (int i = 0; i < 100; ++i) {
        const int start = int(random() % (23 * 60));
        const int length = 15 + int(random() % 106);
        CalendarEvent::Fields f;
        f.id = QStringLiteral("E%1").arg(i);
        f.calendarId = QStringLiteral("mirvo:LOCAL");
        f.title = QStringLiteral("Event %1").arg(i);
        f.start = iso8601::formatUtc(midnight.plusMillis(qint64(start) * 60000));
        f.end = iso8601::formatUtc(midnight.plusMillis(qint64(start + length) * 60000));
        events.emplace_back(f);
    }
    return events;
}

struct TimelineWindow {
    FakeClock clock;
    QWidget window;
    DayTimeline *timeline = nullptr;
    std::vector<CalendarEvent> events = busyDay();

    TimelineWindow()
    {
        Clock::setInstance(&clock);
        window.resize(420, 760);
        new ui::Theme(&window, ui::Theme::fallback());
        new CalendarInteraction(&window, CalendarInputMode::pointer);
        DayTimeline::Config config;
        config.date = kBenchDay;
        config.events = events;
        config.eventBuilder = [](const CalendarEvent &e, bool, QWidget *parent) -> QWidget * {
            auto *card = new QLabel(e.title(), parent);
            card->setAutoFillBackground(true);
            return card;
        };
        timeline = new DayTimeline(config, &window, clock);
        timeline->setGeometry(window.rect());
        window.show();
        settle();
        ui::FrameScheduler::instance().runFrame();
        timeline->scrollView()->verticalScrollBar()->setValue(400);
        settle();
    }
    ~TimelineWindow() { Clock::setInstance(nullptr); }

    QPointF atMinute(double minute) const
    {
        return timeline->content()->mapTo(&window, QPointF(200, minute * timeline->minuteHeight()));
    }
};

void BM_CreateMoveAcrossQuarterHours(benchmark::State &state)
{
    TimelineWindow w;
    TimelinePointerEditor *editor = w.timeline->editor();
    editor->startCreate(0, w.atMinute(720));
    const QPointF a = w.atMinute(780), b = w.atMinute(810);
    bool flip = false;
    for (auto _ : state) {
        editor->move((flip = !flip) ? a : b);
        w.window.repaint();
    }
    editor->cancel();
}
BENCHMARK(BM_CreateMoveAcrossQuarterHours)->Unit(benchmark::kMillisecond);

void BM_CreateMoveWithinAQuarterHour(benchmark::State &state)
{
    TimelineWindow w;
    TimelinePointerEditor *editor = w.timeline->editor();
    editor->startCreate(0, w.atMinute(720));
    const QPointF a = w.atMinute(781), b = w.atMinute(786);
    editor->move(a);
    int notices = 0;
    Subscription counting = editor->listen([&] { ++notices; });
    bool flip = false;
    for (auto _ : state)
        editor->move((flip = !flip) ? a : b);
    state.counters["notices"] = notices;
    editor->cancel();
}
BENCHMARK(BM_CreateMoveWithinAQuarterHour)->Unit(benchmark::kMicrosecond);

void BM_DropMoveAcrossQuarterHours(benchmark::State &state)
{
    TimelineWindow w;
    const CalendarEvent dragged = w.events[10];
    const QPointF a = w.atMinute(780), b = w.atMinute(810);
    bool flip = false;
    for (auto _ : state) {
        const QPointF top = (flip = !flip) ? a : b;
        w.timeline->moveDrag(top, dragged, top + QPointF(10, 10));
        w.window.repaint();
    }
    w.timeline->finishDrag();
}
BENCHMARK(BM_DropMoveAcrossQuarterHours)->Unit(benchmark::kMillisecond);

} // namespace
