// The clock values of every zone of the database for a new minute (goal: under
// 5 ms), one frame of the date wheel while a fling passes new days (goal: under
// 1 ms), and the zone picker page opening up to its first drawn frame (goal:
// under 16 ms).

#include "shared/app/theme.h"
#include "shared/presentation/calendar/event/civil_wheel.h"
#include "shared/presentation/timezone/timezone_picker.h"
#include "shared/services/time/timezone_catalog.h"
#include "shared/services/time/timezone_clock.h"
#include "shared/utils/clock.h"
#include "shared/utils/icu_date_format.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

namespace {

// A window under the app's theme, for the views.
struct ThemedHost {
    QWidget window;
    ThemedHost(QSize size)
    {
        ui::ThemeData data = ui::Theme::fallback();
        data.theme.scheme = schemeFromSeed(0xFF3F6FD8u, Brightness::light, SchemeVariant::tonalSpot);
        new ui::Theme(&window, data);
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        window.resize(size);
    }
};

void BM_ClockValuesOfEveryZone(benchmark::State &state)
{
    const QStringList &zones = TimezoneCatalog::instance().identifiers();
    // The database reads each zone's file once for the run; the minute's work is the formatting.
    {
        TimezoneClock warm(Clock::instance().now(), QStringLiteral("en"), false);
        for (const QString &zone : zones)
            benchmark::DoNotOptimize(warm.value(zone));
    }
    Instant minute = Clock::instance().now();
    for (auto _ : state) {
        minute = minute.plusSeconds(60);
        TimezoneClock clock(minute, QStringLiteral("en"), false);
        for (const QString &zone : zones)
            benchmark::DoNotOptimize(clock.value(zone));
    }
    state.counters["zones"] = double(zones.size());
}
BENCHMARK(BM_ClockValuesOfEveryZone)->Unit(benchmark::kMillisecond);

void BM_DateWheelFlingFrame(benchmark::State &state)
{
    ThemedHost host(QSize(240, 192));
    auto *wheel = new CivilWheel(QStringLiteral("date"), &host.window);
    host.window.layout()->addWidget(wheel);
    const QString locale = QStringLiteral("ja");
    wheel->setItems(3652059, [locale](int i) {
        return IcuDateFormat::formatPattern(LocalDateTime::atMidnight(CivilDate::fromDayNumber(CivilDate{1, 1, 1}.dayNumber() + i)),
                                            locale, QStringLiteral("MM/dd EEE"));
    }, 1);
    host.window.show();
    QApplication::processEvents();
    QImage frame(wheel->size(), QImage::Format_ARGB32_Premultiplied);
    // A fast fling: about 1.3 days a frame, so new days come into view every frame.
    double position = 739310;
    for (auto _ : state) {
        position += 1.3;
        wheel->setPositionForTest(position);
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        wheel->render(&painter);
    }
}
BENCHMARK(BM_DateWheelFlingFrame)->Unit(benchmark::kMicrosecond);

void BM_TimezonePickerOpens(benchmark::State &state)
{
    ThemedHost host(QSize(420, 720));
    host.window.show();
    QApplication::processEvents();
    // The catalogue of bare ids is made once for the run.
    (void)TimezoneCatalog::instance().cached(QStringLiteral("en"));
    QImage frame(host.window.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        auto *picker = new TimezonePicker(QStringLiteral("Asia/Tokyo"), &host.window);
        host.window.layout()->addWidget(picker);
        picker->show();
        // The builder's first build and the list's delayed layout (a zero timer), then one drawn frame.
        QApplication::processEvents();
        QApplication::processEvents();
        QPainter painter(&frame);
        host.window.render(&painter);
        painter.end();
        state.PauseTiming();
        delete picker;
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TimezonePickerOpens)->Unit(benchmark::kMillisecond);

} // namespace
