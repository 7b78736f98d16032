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
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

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

// One page opened in a window and painted once; answers the painted page's item and member counts.
void open(benchmark::State &state, CalendarSharingScreen::Options options, bool list)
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
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto *page = new CalendarSharingScreen(b.engine, options, &window);
        page->setGeometry(0, 0, 480, 900);
        page->show();
        // The list loads its four pages one after another, as "sharing.more" would.
        for (int i = 0; i < 8 && (page->loading() || (list && page->hasMore())); ++i) {
            QCoreApplication::processEvents();
            if (list && !page->loading() && page->hasMore())
                QCoro::waitFor(page->load(false));
        }
        page->rebuildIfNeeded();
        QPainter painter(&image);
        page->render(&painter);
        painter.end();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        shown = list ? page->items().size()
                     : (page->detail() ? json::find(*page->detail(), "members")->size() : 0);
        delete page;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const std::size_t want = list ? 200 : 100;
    if (shown != want)
        state.SkipWithError("the page did not show every item");
    state.counters["shown"] = double(shown);
}

void shareList(benchmark::State &state) { open(state, {}, true); }

void ownerView(benchmark::State &state)
{
    CalendarSharingScreen::Options options;
    options.incoming = CalendarShareLink::parse("https://share.mirvo.app/calendar/share/" + uuid(9000) +
                                                "#token=" + token(0));
    if (!options.incoming) {
        state.SkipWithError("no link");
        return;
    }
    open(state, options, false);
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
