// The month grid's week row.
//
// rowModel: the row model of a week of the benchmark workspace (about 230
// occurrences, as stored) on a desktop host, 1400 wide: lunar texts and
// holidays on and the dates centred, so that the lunar lines reserve rows and
// the row lays its bars out again, and
// every date band is measured with the machine's fonts.
// monthRepaint: a six-row month grid (1400 x 900) drawn offscreen from its row
// models, which stay as they are.

#include "bench_workspace_generator.h"
#include "shared/app/theme.h"
#include "shared/presentation/calendar/month/month_week_row.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/services/decorations/month_calendar_metadata.h"
#include "shared/services/layout/month_calendar_layout.h"

#include <QImage>
#include <QPainter>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

namespace {

// The settings, the generated occurrences and the fixed "now" all use this one zone, so an event's
// civil day is the same in each of them.
const QString kZone = QStringLiteral("Asia/Tokyo");
// A Monday, as weekInput expects for its first date. The week runs to 6 July, so its first day
// belongs to June while rowModel shows it as part of July.
const CivilDate kWeekStart{2025, 6, 30};

AppSettings rowSettings()
{
    return AppSettings::windowsDefaults().copyWith(Json{{"timezone", kZone.toStdString()},
                                                        {"showLunar", true},
                                                        {"showHolidays", true},
                                                        {"showWeekNumbers", true},
                                                        {"horizontalLines", true},
                                                        {"verticalLines", true},
                                                        {"scrollDirection", "vertical"},
                                                        {"dateAlignment", "center"}});
}

// Builds what a row needs from its seven dates, starting at the given day. The dates feed both the
// layout and the day infos, so the two cover the same days. The given month is the one on show and
// may differ from the month of some dates.
MonthWeekRowInput weekInput(const AppSettings &settings, const std::vector<CalendarEvent> &events, CivilDate monday,
                            const CivilDate &month)
{
    MonthWeekRowInput input;
    input.settings = settings;
    QList<CivilDate> dates;
    for (int i = 0; i < 7; ++i)
        dates << monday.addDays(i);
    input.layout = MonthCalendarLayout::week(dates, events, settings, false);
    // Today is pinned to noon (12 * 60 minutes) on 2 July 2025, so a run's result does not depend
    // on the day it is made. Only the week of 30 June contains it.
    const ZonedDateTime now(CalendarDates::fromCivil(CivilDate{2025, 7, 2}, 12 * 60, kZone), CalendarDates::zone(kZone));
    MonthCalendarMetadata::DayOptions options;
    options.today = now;
    // Day infos are keyed by the date's text, one for each of the seven dates.
    for (const CivilDate &d : dates)
        input.dayInfo.insert(d.toString(), MonthCalendarMetadata::day(d, QStringLiteral("ja"), month, settings, options));
    input.now = now;
    input.month = month;
    input.selectedDate = CivilDate{2025, 7, 2};
    input.locale = QStringLiteral("ja");
    return input;
}

MonthWeekRowEnvironment desktopEnvironment()
{
    MonthWeekRowEnvironment env;
    env.scheme = schemeFromSeed(0xFF1F803F, Brightness::light, SchemeVariant::tonalSpot);
    env.selection = CalendarDateSelectionColors::fromTheme(env.scheme, false);
    env.pointer = true;
    env.desktopHost = true;
    return env;
}

void rowModel(benchmark::State &state)
{
    // Static because the library may call this function several times while it settles on an
    // iteration count; the events are generated once.
    static const std::vector<CalendarEvent> events = bench_workspace::weekOccurrences(kWeekStart, kZone);
    const AppSettings settings = rowSettings();
    // The layout and day infos are made here, ahead of the loop, so the timing covers only the
    // model build.
    const MonthWeekRowInput input = weekInput(settings, events, kWeekStart, CivilDate{2025, 7, 1});
    const MonthWeekRowEnvironment env = desktopEnvironment();
    const ui::TextMeasurer measurer;
    const double height = month_week_row::naturalHeight(settings) * 1.5;
    if (!bench_workspace::checkOccurrences(
            state, qint64(events.size()), bench_workspace::standard().occurrencesIn(kWeekStart, kWeekStart.addDays(7)),
            7 * bench_workspace::kMinimumPerDay, "the week of 2025-06-30"))
        return;
    // Each model dies with its iteration, so these carry the last one's figures out to the
    // counters. The relaidOut counter tells whether the second bar layout was part of what was
    // timed.
    std::size_t bars = 0;
    bool relaid = false;
    for (auto _ : state) {
        const MonthWeekRowModel model = MonthWeekRowModel::build(input, env, {}, QSizeF(1400, height), measurer);
        bars = model.bars.size();
        relaid = model.relaidOut;
        benchmark::DoNotOptimize(model);
    }
    state.counters["occurrences"] = double(events.size());
    state.counters["bars"] = double(bars);
    state.counters["relaidOut"] = relaid ? 1 : 0;
}
BENCHMARK(rowModel)->Unit(benchmark::kMicrosecond);

void monthRepaint(benchmark::State &state)
{
    const AppSettings settings = rowSettings();
    const CivilDate month{2025, 7, 1};
    const QList<CivilDate> grid = CalendarDates::monthGrid(month, 1);
    QWidget window;
    ui::ThemeData data = ui::Theme::fallback();
    data.theme.scheme = desktopEnvironment().scheme;
    // The theme and the interaction are children of the window, which deletes them when it goes
    // out of scope.
    new ui::Theme(&window, data);
    new CalendarInteraction(&window, CalendarInputMode::pointer);
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const int weeks = int(grid.size() / 7);
    QList<MonthWeekRowView *> rows;
    for (int w = 0; w < 6; ++w) {
        auto *row = new MonthWeekRowView;
        row->setBodyHeight(900.0 / 6);
        // Rows past the grid's end carry on from its last date. With 35 dates, weeks is 5 and row
        // 5 starts 1 + 7 * 0 = 1 day after the last one.
        const CivilDate monday = w < weeks ? grid[w * 7] : grid.last().addDays(1 + 7 * (w - weeks));
        std::vector<CalendarEvent> weekEvents = bench_workspace::weekOccurrences(monday, kZone);
        if (!bench_workspace::checkOccurrences(state, qint64(weekEvents.size()),
                                               bench_workspace::standard().occurrencesIn(monday, monday.addDays(7)),
                                               7 * bench_workspace::kMinimumPerDay, "a week of July 2025"))
            return;
        row->setInput(weekInput(settings, weekEvents, monday, month));
        column->addWidget(row);
        rows << row;
    }
    window.resize(1400, 900);
    window.show();
    // Models are brought up to date after the window has its size and before the builds are
    // counted, so that this work stays out of the loop.
    for (MonthWeekRowView *row : rows)
        row->rebuildIfNeeded();
    QImage image(1400, 900, QImage::Format_ARGB32_Premultiplied);
    // The baseline for the counter below: builds made during setup are subtracted from the total
    // after the loop.
    const int builds = [&] {
        int n = 0;
        for (MonthWeekRowView *row : rows)
            n += row->modelBuilds();
        return n;
    }();
    for (auto _ : state) {
        // The painter lives for one iteration, so it has let go of the image before the next one
        // starts on it. The image is reused without clearing.
        QPainter painter(&image);
        window.render(&painter);
        benchmark::DoNotOptimize(image.bits());
    }
    int after = 0;
    for (MonthWeekRowView *row : rows)
        after += row->modelBuilds();
    // Zero means every timed pass drew from models that already existed; anything higher means the
    // timing includes model builds.
    state.counters["modelBuildsDuringPaint"] = double(after - builds);
}
BENCHMARK(monthRepaint)->Unit(benchmark::kMillisecond);

} // namespace
