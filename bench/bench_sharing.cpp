// The sharing page opened over answers a heavy sharer gets back, timed from
// construction to its first painted frame (the answers come at once, so what
// is measured is the page's own reading and building):
// shareList: the "OWNED" list of 200 calendars and events with long titles
// (four full pages of the service, merged as the page loads them).
// ownerView: the owner content of one calendar with 100 members and 10
// invitation links (the receiving view of an owner's own link, which reads the
// same detail and builds the same content).
// parseHostile: CalendarShareLink::parse over 32,768 bytes of candidates that
// each fail late (a foreign host after a long run, then broken tokens).
// The time is wall time; the counter cpu_ms is the thread's CPU time over the
// same span, which stretches less on a loaded machine. With MIRVO_RENDER_DIR
// set, each page is also saved as drawn: its first frame, scrolled to the
// middle and at a height that shows everything.

#include "../tests/support/accepting_engine.h"
#include "shared/app/app_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/theme.h"
#include "shared/presentation/sharing/calendar_sharing_screen.h"
#include "shared/services/account/calendar_share_link.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/calendar_sync/calendar_sync_engine.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "shared/utils/json.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>
#include <vector>

namespace {

QString uuid(int n) { return QStringLiteral("5A000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')); }
QString token(int n) { return QStringLiteral("T%1").arg(n, 42, 10, QLatin1Char('0')); }
QString longTitle(int n) { return QStringLiteral("Family and friends calendar %1 ").arg(n).repeated(4); }

// An engine whose sharing reads answer at once (the tests' accepting engine, user 7).
class AnsweringEngine final : public testing_support::AcceptingEngine {
public:
    Task<Json> request(QString path, RequestOptions) override
    {
        ++requests;
        if (path.startsWith(QLatin1String("/sharing?")))
            co_return listPage(path);
        if (path == QLatin1String("/share-invitations/preview"))
            co_return Json{{"invitationId", uuid(9000).toStdString()}, {"resourceType", "CALENDAR"},
                           {"resourceId", uuid(1).toStdString()},     {"role", "EDITOR"},
                           {"status", "ACTIVE"},                      {"expiresAt", "2030-01-01T00:00:00Z"}};
        co_return detail();
    }
    static Json listPage(const QString &path)
    {
        const int after = path.contains(QLatin1String("afterId=")) ? path.right(12).toInt() : 0;
        Json items = Json::array();
        for (int n = after + 1; n <= std::min(after + 50, 200); ++n)
            items.push_back({{"resourceType", n % 3 == 0 ? "EVENT" : "CALENDAR"},
                             {"resourceId", uuid(n).toStdString()},
                             {"resourceTitle", longTitle(n).toStdString()},
                             {"recipientCount", n % 7}});
        const bool more = after + 50 < 200;
        Json page = {{"items", std::move(items)}, {"hasMore", more}};
        if (more) {
            page["nextAfterType"] = (after + 50) % 3 == 0 ? "EVENT" : "CALENDAR";
            page["nextAfterId"] = uuid(after + 50).toStdString();
        }
        return page;
    }
    static Json detail()
    {
        Json members = Json::array();
        for (int n = 0; n < 100; ++n)
            members.push_back({{"shareId", QStringLiteral("S-%1").arg(n).toStdString()},
                               {"role", n % 2 ? "EDITOR" : "VIEWER"},
                               {"target", {{"displayName", QStringLiteral("Member %1 ").arg(n).repeated(8).toStdString()}}}});
        Json invitations = Json::array();
        for (int n = 0; n < 10; ++n)
            invitations.push_back({{"invitationId", uuid(9000 + n).toStdString()},
                                   {"token", token(n).toStdString()},
                                   {"shareUrl", ("https://share.mirvo.app/calendar/share/velmora/" + uuid(9000 + n) +
                                                 "#token=" + token(n)).toStdString()},
                                   {"role", "VIEWER"},
                                   {"acceptedCount", n},
                                   {"maxRecipients", 10},
                                   {"status", "ACTIVE"},
                                   {"expiresAt", "2030-01-01T00:00:00Z"}});
        return {{"resourceType", "CALENDAR"}, {"resourceId", uuid(1).toStdString()},
                {"resourceTitle", longTitle(1).toStdString()}, {"recipientCount", 100}, {"version", 7},
                {"members", std::move(members)}, {"invitations", std::move(invitations)}};
    }
    int requests = 0;
};

struct Bench {
    std::unique_ptr<WorkspaceRepository> repo;
    LanguageService language{QStringLiteral(MIRVO_SOURCE_DIR "/resources/assets/i18n")};
    testing_support::AccountOver<AnsweringEngine> account;
    AnsweringEngine &engine = account.fake();
    Bench()
    {
        auto prefs = std::make_shared<MemoryPreferencesStore>(QHash<QString, QString>{});
        repo = std::make_unique<WorkspaceRepository>(std::make_shared<PreferencesStorage>(prefs),
                                                     AppSettings::windowsDefaults());
        QCoro::waitFor(repo->initialize(QStringLiteral("Asia/Tokyo")));
        QCoro::waitFor(language.initialize());
    }
};

Bench &bench()
{
    static Bench b;
    return b;
}

double threadCpuMs()
{
    timespec at{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &at);
    return double(at.tv_sec) * 1e3 + double(at.tv_nsec) / 1e6;
}

// Opens the page in `window` and runs it until everything is loaded.
CalendarSharingScreen *openPage(QWidget &window, const CalendarSharingScreen::Options &options, bool list, int height)
{
    auto *page = new CalendarSharingScreen(bench().engine, options, &window);
    page->setGeometry(0, 0, 480, height);
    page->show();
    // The list loads its four pages one after another, as "sharing.more" would.
    for (int i = 0; i < 8 && (page->loading() || (list && page->hasMore())); ++i) {
        QCoreApplication::processEvents();
        if (list && !page->loading() && page->hasMore())
            QCoro::waitFor(page->load(false));
    }
    page->rebuildIfNeeded();
    // What the event loop does before the first paint: queued layout and scroll bar updates.
    QCoreApplication::processEvents();
    return page;
}

void closePage(CalendarSharingScreen *page)
{
    delete page;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void saveRender(QWidget *page, const QString &name)
{
    QImage image(page->size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    page->render(&painter);
    painter.end();
    image.save(qEnvironmentVariable("MIRVO_RENDER_DIR") + QStringLiteral("/bench-sharing-") + name
               + QStringLiteral(".png"));
}

// The first frame, the middle of the page and the whole page, to compare by eye or byte.
void saveRenders(QWidget &window, const CalendarSharingScreen::Options &options, bool list, const QString &name)
{
    QDir().mkpath(qEnvironmentVariable("MIRVO_RENDER_DIR"));
    CalendarSharingScreen *page = openPage(window, options, list, 900);
    saveRender(page, name + QStringLiteral("-first"));
    if (auto *scroll = page->findChild<QScrollArea *>()) {
        QScrollBar *bar = scroll->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        QCoreApplication::processEvents();
        saveRender(page, name + QStringLiteral("-middle"));
        const int whole = scroll->widget() ? scroll->widget()->height() + 200 : 900;
        closePage(page);
        window.resize(480, whole);
        page = openPage(window, options, list, whole);
        saveRender(page, name + QStringLiteral("-whole"));
        window.resize(480, 900);
    }
    closePage(page);
}

// One page opened in a window and painted once; answers the painted page's item and member counts.
void open(benchmark::State &state, CalendarSharingScreen::Options options, bool list, const QString &name)
{
    Bench &b = bench();
    QWidget window;
    window.resize(480, 900);
    ui::ThemeData data = ui::Theme::fallback();
    data.theme.platform = TargetPlatform::windows;
    new ui::Theme(&window, data);
    new AppScope(&window, AppServices{b.repo.get(), &b.language, &b.account});
    window.show();
    QImage image(480, 900, QImage::Format_ARGB32_Premultiplied);
    std::size_t shown = 0;
    std::vector<double> cpu;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadCpuMs();
        CalendarSharingScreen *page = openPage(window, options, list, 900);
        QPainter painter(&image);
        page->render(&painter);
        painter.end();
        cpu.push_back(threadCpuMs() - cpuStart);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        shown = list ? page->items().size()
                     : (page->detail() ? json::find(*page->detail(), "members")->size() : 0);
        closePage(page);
    }
    const std::size_t want = list ? 200 : 100;
    if (shown != want)
        state.SkipWithError("the page did not show every item");
    state.counters["shown"] = double(shown);
    std::sort(cpu.begin(), cpu.end());
    if (!cpu.empty())
        state.counters["cpu_ms"] = cpu[cpu.size() / 2];
    if (qEnvironmentVariableIsSet("MIRVO_RENDER_DIR"))
        saveRenders(window, options, list, name);
}

void shareList(benchmark::State &state) { open(state, {}, true, QStringLiteral("list")); }

void ownerView(benchmark::State &state)
{
    CalendarSharingScreen::Options options;
    options.incoming = CalendarShareLink::parse("https://share.mirvo.app/calendar/share/" + uuid(9000) +
                                                "#token=" + token(0));
    if (!options.incoming) {
        state.SkipWithError("no link");
        return;
    }
    open(state, options, false, QStringLiteral("owner"));
}

void parseHostile(benchmark::State &state)
{
    QString text;
    const QString broken = QStringLiteral("https://share.mirvo.app/calendar/share/") + uuid(1) + "#token=" + token(0) + ",";
    while (text.size() + broken.size() + 1 <= 32768)
        text += (text.size() % 3 ? broken : QStringLiteral("https://evil.example/") + QString(40, 'a')) + ' ';
    text += QString(32768 - text.toUtf8().size(), 'x');
    if (text.toUtf8().size() != 32768 || CalendarShareLink::parse(text)) {
        state.SkipWithError("the text is not 32,768 bytes without a valid link");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(CalendarShareLink::parse(text));
    state.counters["bytes"] = double(text.toUtf8().size());
}

} // namespace

BENCHMARK(shareList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(ownerView)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(parseHostile)->Unit(benchmark::kMillisecond);
