// The continuous day list while it scrolls, over the 10,000-event benchmark
// workspace of a guest (about 1,000 occurrences a month in 2025), in a 420 x
// 640 desktop window. Each case fails when the days it built hold fewer
// occurrences than the workspace placed there.
//
// scrollFrame/List and /Strips: one frame of a scroll that brings a new day
// into view: the offset moves by the top day's height (the next day revealed,
// from 2025-03-01 on), which lays out (building the days that came into the
// view and the 300 px cache: their `eventsOn`, metadata and sections with
// their cards) and paints the list into an image. Goal: under 8 ms.
//
// The counters say how many sections and cards a frame built on average.
//
// farReveal: a reveal of the day five years on, which re-anchors; the counter
// `built` is the number of day sections it built (only the view and the cache
// extent: a few, not the 1,826 days between).

#include "bench_workspace_generator.h"
#include "shared/app/app_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/theme.h"
#include "shared/models/app_settings.h"
#include "shared/presentation/calendar/agenda/day_continuous_list.h"
#include "shared/presentation/calendar/cards/day_event_card.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

const QString kZone = QStringLiteral("Asia/Tokyo");
// Cards the lists of this program built.
quint64 cards = 0;

struct Bench {
    std::shared_ptr<MemoryPreferencesStore> prefs;
    std::unique_ptr<WorkspaceRepository> repo;
    LocalDataSyncService sync;
    LanguageService language{QStringLiteral(MIRVO_SOURCE_DIR "/resources/assets/i18n")};
    std::unique_ptr<MirvoEventService> service;

    Bench()
    {
        const AppSettings settings = AppSettings::windowsDefaults().copyWith(Json{{"timezone", kZone.toStdString()},
                                                                                  {"language", "ja"},
                                                                                  {"showLunar", true},
                                                                                  {"showRokuyou", true},
                                                                                  {"showHolidays", true}});
        QHash<QString, QString> values;
        values.insert(PreferencesStorage::workspaceKey, bench_workspace::text(settings));
        prefs = std::make_shared<MemoryPreferencesStore>(values);
        repo = std::make_unique<WorkspaceRepository>(std::make_shared<PreferencesStorage>(prefs), AppSettings::windowsDefaults());
        QCoro::waitFor(repo->initialize(kZone));
        QCoro::waitFor(language.initialize());
        service = std::make_unique<MirvoEventService>(*repo, sync);
    }

    QList<CalendarEvent> eventsOn(const CivilDate &day) const
    {
        const Instant from = CalendarDates::fromCivil(day, 0, kZone);
        const Instant to = CalendarDates::fromCivil(day.addDays(1), 0, kZone);
        const std::vector<CalendarEvent> found = service->eventsInRange(from, to);
        return QList<CalendarEvent>(found.begin(), found.end());
    }
};

Bench &bench()
{
    static Bench b;
    return b;
}

// Whether the days from `first` to `last` hold what the workspace placed there.
bool checkDays(benchmark::State &state, const CivilDate &first, const CivilDate &last)
{
    qint64 found = 0;
    for (CivilDate d = first; !(last < d); d = d.addDays(1))
        found += bench().eventsOn(d).size();
    const qint64 days = last.dayNumber() - first.dayNumber() + 1;
    return bench_workspace::checkOccurrences(state, found, bench_workspace::standard().occurrencesIn(first, last.addDays(1)),
                                             days * bench_workspace::kMinimumPerDay, "the days scrolled through");
}

// A desktop window holding the list, as the root view publishes its scopes.
struct ListWindow {
    QWidget window;
    DayContinuousList *list = nullptr;

    explicit ListWindow(bool strips)
    {
        Bench &b = bench();
        window.resize(420, 640);
        ui::ThemeData data = ui::Theme::fallback();
        data.theme.platform = TargetPlatform::windows;
        new ui::Theme(&window, data);
        AppServices services{b.repo.get(), &b.language, &b.sync};
        new AppScope(&window, services);
        new CalendarInteraction(&window, CalendarInputMode::pointer);
        DayContinuousList::Config c;
        c.date = {2025, 3, 1};
        c.strips = strips;
        c.eventsOn = [&b](const CivilDate &day) { return b.eventsOn(day); };
        c.eventBuilder = [](const CalendarEvent &event, const CivilDate &day, DayEventPresentation presentation,
                            QWidget *parent) -> QWidget * {
            DayEventCard::Config card;
            card.event = event;
            card.day = day;
            card.presentation = presentation;
            ++cards;
            return new DayEventCard(card, parent);
        };
        list = new DayContinuousList(c, &window);
        list->setGeometry(0, 0, 420, 640);
        window.show();
        settle();
    }
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        ui::FrameScheduler::instance().runFrame();
    }
};

void scrollFrame(benchmark::State &state, bool strips)
{
    ui::FrameScheduler::instance().setHeld(true);
    ListWindow w(strips);
    QImage image(420, 640, QImage::Format_ARGB32_Premultiplied);
    const quint64 builtBefore = w.list->scrollView()->buildCount();
    const quint64 cardsBefore = cards;
    CivilDate top = w.list->config().date;
    for (auto _ : state) {
        // The next day's top to the list's top: the days after the view come in.
        top = top.addDays(1);
        w.list->requestReveal_(top, false);
        // The rest of the frame: the loop's posted work (layout requests, the
        // sections that left the view going) and the paint.
        w.list->scrollView()->rebuildIfNeeded();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QPainter painter(&image);
        w.list->render(&painter);
    }
    const double frames = double(std::max<qint64>(1, state.iterations()));
    if (!checkDays(state, w.list->config().date, top))
        return;
    state.counters["sectionsBuiltPerFrame"] = double(w.list->scrollView()->buildCount() - builtBefore) / frames;
    state.counters["cardsBuiltPerFrame"] = double(cards - cardsBefore) / frames;
    ui::FrameScheduler::instance().setHeld(false);
}

void BM_ScrollFrameList(benchmark::State &state) { scrollFrame(state, false); }
void BM_ScrollFrameStrips(benchmark::State &state) { scrollFrame(state, true); }

void BM_FarReveal(benchmark::State &state)
{
    ui::FrameScheduler::instance().setHeld(true);
    ListWindow w(false);
    double built = 0;
    bool forward = true;
    for (auto _ : state) {
        const quint64 before = w.list->scrollView()->buildCount();
        w.list->requestReveal_(forward ? CivilDate{2030, 3, 1} : CivilDate{2025, 3, 1}, false);
        w.list->scrollView()->rebuildIfNeeded();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        built = double(w.list->scrollView()->buildCount() - before);
        forward = !forward;
    }
    state.counters["built"] = built;
    ui::FrameScheduler::instance().setHeld(false);
}

// What a day costs apart: its events from the service, and its section built
// (header, metadata and cards) off screen.
void BM_EventsOnDay(benchmark::State &state)
{
    Bench &b = bench();
    CivilDate day{2025, 3, 1};
    qint64 events = 0;
    CivilDate last = day;
    for (auto _ : state) {
        events += b.eventsOn(day).size();
        last = std::max(last, day);
        // The days of 2025, again and again.
        day = day.month == 12 && day.day == 31 ? CivilDate{2025, 3, 1} : day.addDays(1);
    }
    if (!checkDays(state, CivilDate{2025, 3, 1}, last))
        return;
    state.counters["eventsPerDay"] = double(events) / double(std::max<qint64>(1, state.iterations()));
}

void BM_CardBuild(benchmark::State &state)
{
    ui::FrameScheduler::instance().setHeld(true);
    ListWindow w(false);
    const QList<CalendarEvent> events = bench().eventsOn({2025, 3, 3});
    auto *parent = new QWidget(&w.window);
    int i = 0;
    for (auto _ : state) {
        DayEventCard::Config card;
        card.event = events.at(i++ % events.size());
        card.day = {2025, 3, 3};
        auto *built = new DayEventCard(card, parent);
        benchmark::DoNotOptimize(built->heightForWidth(420));
        delete built;
    }
    ui::FrameScheduler::instance().setHeld(false);
}

BENCHMARK(BM_EventsOnDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CardBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollFrameList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollFrameStrips)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FarReveal)->Unit(benchmark::kMillisecond);

} // namespace
