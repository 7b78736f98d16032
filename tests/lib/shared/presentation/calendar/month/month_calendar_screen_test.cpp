/*
 * Drives the month screen as a whole: agenda visibility, weather, painting of day colours, export
 * selection, floating dates, sync rounds and failure messages. openMonthScreen builds a window
 * with theme, services, message host and overlay around a fresh controller, and hands the screen a
 * fake clock, a held weather source and in-memory storage. Tests then change settings, inputs,
 * time or storage behaviour, and settle the event queue and the frame scheduler before checking.
 * Much of the screen's work is put off until after a frame, so a check made too early sees the old
 * state. Storage that holds or fails writes fixes the order of events that would otherwise race.
 */
#include "lib/shared/presentation/calendar/day/day_picker_fixture.h"

#include "shared/app/overlay.h"
#include "shared/app/ticker_mode.h"
#include "shared/controllers/event_export_selection_controller.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/month/month_calendar_screen.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/services/calendar_sync/calendar_sync_engine.h"
#include "shared/services/decorations/imported_archive_hand_over.h"
#include "shared/services/decorations/month_floating_display_store.h"
#include "shared/utils/completion.h"
#include "support/accepting_engine.h"

#include <QLabel>

namespace {

using day_picker_testing::DayPickerFixture;

// A weather source the test answers: it counts requests, holds each until the
// test answers it, and fails one when told to.
struct HeldWeatherSource {
    struct Call {
        QString locale;
        QString query;
        Completion<MonthWeatherByDate> answer;
    };
    // Kept in the order of asking, so a test can answer an older request after a newer one or
    // leave it open.
    std::vector<Call> calls;

    // The returned function keeps a plain pointer to this source, so the source must outlive any
    // screen that may still ask it.
    MonthCalendarScreen::WeatherLoader loader()
    {
        return [this](QString locale, QString query, AppSettings) -> Task<MonthWeatherByDate> {
            calls.push_back({locale, query, {}});
            return calls.back().answer.wait();
        };
    }
    // The day's weather is left at its defaults; the tests only look for the date key to see which
    // answer arrived.
    static MonthWeatherByDate forecastOn(const QString &day)
    {
        MonthWeatherByDate w;
        w.insert(day, MonthWeatherDay{});
        return w;
    }
};

// An engine without a user whose sync rounds the test counts, failing each with the failure set.
class RoundCountingEngine final : public testing_support::AcceptingEngine {
public:
    std::optional<QString> userId() const override { return std::nullopt; }
    // The count goes up before the failure is thrown, so a refused round counts as well. Being a
    // coroutine, it delivers the exception through its task and not at the call.
    Task<> synchronize() override
    {
        ++rounds;
        if (failure)
            throw *failure;
        co_return;
    }

    int rounds = 0;
    // Stays in force for every later round until a test replaces it.
    std::optional<CalendarSyncFailure> failure;
};

// Signed in from the start.
class RoundCountingAccount final : public testing_support::AccountOver<RoundCountingEngine> {
public:
    RoundCountingAccount() { signIn(QVariant(7)); }
};

// Adds a full month screen to the fixture's repository, colour store, clock and account. The plain
// pointers here refer to objects living under the current window and become stale when it is
// replaced.
class MonthScreenTest : public DayPickerFixture {
public:
    void TearDown() override
    {
        screen = nullptr;
        DayPickerFixture::TearDown();
        // The controller goes last because the screen was given a plain pointer to it.
        controller.reset();
    }

    // May be called several times in one test; each call replaces the window and the controller.
    // The controller, decorations, selected flag and limit callback of the passed inputs are
    // overwritten, while other fields such as exportSelection are kept.
    MonthCalendarScreen *openMonthScreen(MonthCalendarScreenInputs in = {})
    {
        // The old window and its screen must be gone before the controller they point to is
        // replaced a few lines below.
        window.reset();
        settle();
        controller = std::make_unique<MonthCalendarController>(CivilDate{2026, 1, 10});
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        ui::ThemeData data = ui::Theme::fallback();
        data.theme.platform = TargetPlatform::windows;
        data.theme.scheme = schemeFromSeed(0xFF3F6FD8u, Brightness::light, SchemeVariant::tonalSpot);
        new ui::Theme(window.get(), data);
        // accountService and archive are read here, so a test has to set them before it opens the
        // screen.
        AppServices services{repository.get(), &language, accountService ? accountService : &account};
        services.decorations = store.get();
        services.archive = archive;
        scope = new AppScope(window.get(), services);
        new CalendarInteraction(window.get(), CalendarInputMode::pointer);
        messages = new ui::MessageHost(window.get());
        overlay = new ui::Overlay(window.get());
        overlay->setGeometry(0, 0, 900, 700);
        auto *base = new QWidget;
        overlay->setBase(base);
        in.controller = controller.get();
        in.decorations = store.get();
        in.selected = true;
        in.onExportLimit = [this] { ++limits; };
        MonthCalendarScreen::Services s;
        s.clock = &clock;
        s.weather = weather.loader();
        s.floatingStorage = floatingStorage;
        screen = new MonthCalendarScreen(in, base, s);
        screen->setGeometry(0, 0, 900, 700);
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        settleFrames();
        return screen;
    }

    // The first settle lets pending work ask for a frame, the frame runs what was put off to it,
    // and the second settle finishes what that frame started.
    void settleFrames()
    {
        settle();
        ui::FrameScheduler::instance().runFrame();
        settle();
    }

    QString shownMessage() const
    {
        // Without a message there is no bar, and the result is an empty string; tests use that to
        // check that nothing was shown.
        QWidget *bar = messages->current().bar();
        auto *label = bar ? bar->findChild<QLabel *>(QStringLiteral("app-message-text")) : nullptr;
        return label ? label->text() : QString();
    }

    QString t(const char *key) const { return viewStrings(window.get()).t(QString::fromLatin1(key)); }

    // The whole screen, when MIRVO_RENDER_DIR names a folder.
    void saveScreenRender(const QString &name)
    {
        settle();
        const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR");
        if (!dir.isEmpty())
            EXPECT_TRUE(window->grab().toImage().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
    }

    // Reads the raw stored preference, not the value in effect. A missing value and one that is
    // not a boolean give false just like a stored false, so only a true result proves a write.
    bool storedAgenda(const char *key) const
    {
        const PreferenceValue *v = repository->workspace().settings().japan().stored(QString::fromLatin1(key));
        return v && std::holds_alternative<bool>(*v) && std::get<bool>(*v);
    }

    std::unique_ptr<MonthCalendarController> controller;
    MonthCalendarScreen *screen = nullptr;
    AppScope *scope = nullptr;
    ui::Overlay *overlay = nullptr;
    HeldWeatherSource weather;
    // Shared by the screens a test opens one after another, and new for each test.
    std::shared_ptr<testing_support::MemoryStorage> floatingStorage = std::make_shared<testing_support::MemoryStorage>();
    int limits = 0;
    DataSyncService *accountService = nullptr; // the fixture's account when none
    ImportedArchiveHandOver *archive = nullptr;
};

// Vertical and horizontal scrolling keep the agenda's visibility under different keys, so a change
// of direction has to bring in the other key's value.
TEST_F(MonthScreenTest, TheStoredAgendaVisibilityReachesTheControllerAfterTheFrame)
{
    settings(Json{{"scrollDirection", "vertical"}, {"japan", Json{{"monthEventListOpen", true}}}});
    openMonthScreen();
    EXPECT_EQ(controller->agendaVisible(), std::optional<bool>(true));
    // The other direction has its own stored value.
    settings(Json{{"scrollDirection", "horizontal"}, {"japan", Json{{"horizontalMonthEventListVisible", false}}}});
    settleFrames();
    EXPECT_EQ(controller->agendaVisible(), std::optional<bool>(false));
}

// A failed write may undo the controller's value only while that value still belongs to it. The
// steps go through a plain failure, a success, a change of direction during the write and a change
// of repository during the write.
TEST_F(MonthScreenTest, AFailedAgendaWriteRollsBackOnlyOnTheSameRepositoryAndDirection)
{
    settings(Json{{"scrollDirection", "vertical"}, {"japan", Json{{"monthEventListOpen", false}}}});
    openMonthScreen();
    ASSERT_EQ(controller->agendaVisible(), std::optional<bool>(false));

    // The write fails: the controller returns to the stored value and the save failure shows.
    workspaceStorage->failNextWrites = 1;
    screen->setAgendaVisible(true);
    settleFrames();
    EXPECT_EQ(controller->agendaVisible(), std::optional<bool>(false));
    EXPECT_EQ(shownMessage(), t("common.save.failed.retained"));
    // A write that stayed listed as pending after its failure would make the screen believe that a
    // change is still on its way.
    EXPECT_TRUE(screen->pendingAgendaWrites().isEmpty());
    messages->clear();

    // A write that succeeds is kept.
    screen->setAgendaVisible(true);
    settleFrames();
    EXPECT_TRUE(storedAgenda("monthEventListOpen"));
    EXPECT_EQ(controller->agendaVisible(), std::optional<bool>(true));

    // The direction changed before the write failed: the controller now
    // follows the other direction and is left alone, the text still shows.
    workspaceStorage->holdWrites = true;
    // With writes held, the change of direction is queued first and the agenda write second, while
    // the direction is still vertical. The agenda write thus belongs to the vertical key.
    Task<> turning = repository->updateSettings(Json{{"scrollDirection", "horizontal"}});
    screen->setAgendaVisible(false);
    // Storage starts to fail only once the workspace has turned horizontal. The first queued write
    // therefore succeeds and the second one fails, which a failure set beforehand could not
    // achieve.
    auto listener = repository->listen([this] {
        if (repository->workspace().settings().scrollDirection() == QLatin1String("horizontal"))
            workspaceStorage->writeFailure = QStringLiteral("disk full");
    });
    workspaceStorage->releaseWrites();
    testing_support::await(std::move(turning));
    settleFrames();
    EXPECT_EQ(shownMessage(), t("common.save.failed.retained"));
    // The expected value is taken from the settings in effect, which are now the horizontal ones.
    // The vertical key checked below still holds the true written by the earlier success.
    EXPECT_EQ(controller->agendaVisible(), std::optional<bool>(repository->workspace().settings().monthAgendaVisible()));
    EXPECT_TRUE(storedAgenda("monthEventListOpen"));
    listener.reset();
    workspaceStorage->writeFailure.clear();
    messages->clear();

    // Written to a repository that has been replaced since: nothing shows, nothing changes.
    auto staleStorage = std::make_shared<testing_support::MemoryStorage>();
    auto other = std::make_unique<WorkspaceRepository>(staleStorage, AppSettings::windowsDefaults());
    testing_support::await(other->initialize(QStringLiteral("Asia/Tokyo")));
    settleFrames();
    workspaceStorage->holdWrites = true;
    workspaceStorage->failNextWrites = 1;
    screen->setAgendaVisible(true);
    // The services are swapped while the old repository's write is still held, so its failure
    // arrives when the screen already works with the other one.
    AppServices services{other.get(), &language, &account};
    services.decorations = store.get();
    scope->setServices(services);
    settleFrames();
    // Taken after the swap, so the comparison below isolates what the late failure does to the
    // controller.
    const std::optional<bool> before = controller->agendaVisible();
    workspaceStorage->releaseWrites();
    settleFrames();
    EXPECT_EQ(shownMessage(), QString());
    EXPECT_EQ(controller->agendaVisible(), before);
    // The second repository is local to this test and the screen refers to it, so the window has
    // to go before the function returns.
    window.reset();
    settle();
}

// Two preference writes are in the queue together. A mode write that stored a copy of all
// preferences taken when the mode was chosen would lose showWeather; both values must survive.
TEST_F(MonthScreenTest, TheDisplayModeWriteChangesOnlyItsOwnPreference)
{
    openMonthScreen();
    // Another preference's write is still queued when the mode is chosen.
    workspaceStorage->holdWrites = true;
    Task<> other = repository->updateSettings(Json{{"japan", Json{{"showWeather", true}}}});
    Task<> choosing = screen->chooseDisplayMode(QStringLiteral("pop"));
    workspaceStorage->releaseWrites();
    testing_support::await(std::move(other));
    testing_support::await(std::move(choosing));
    settleFrames();
    const JapanPreferences &japan = repository->workspace().settings().japan();
    EXPECT_EQ(japan.value<QString>(QStringLiteral("eventListDisplayMode")), QStringLiteral("pop"));
    EXPECT_TRUE(japan.value<bool>(QStringLiteral("showWeather")));
    // Then the agenda shows.
    EXPECT_EQ(controller->agendaVisible(), std::optional<bool>(true));
}

TEST_F(MonthScreenTest, WeatherFollowsTheHourAndDropsOlderAnswers)
{
    settings(Json{{"japan", Json{{"showWeather", true}, {"weatherLocationQuery", " Tokyo "}}}});
    openMonthScreen();
    ASSERT_EQ(weather.calls.size(), 1u);
    // The stored query " Tokyo " has spaces around it and reaches the loader trimmed.
    EXPECT_EQ(weather.calls[0].query, QStringLiteral("Tokyo"));
    EXPECT_TRUE(screen->clockRunning());

    // Minutes inside the hour ask nothing new.
    clock.advance(30 * 60000);
    settle();
    EXPECT_EQ(weather.calls.size(), 1u);
    // Crossing the hour reloads once.
    clock.advance(31 * 60000);
    settle();
    // The clock has moved 30 and then 31 minutes. The first step stayed inside the hour, so the
    // start lay before its half and 61 minutes cross exactly one full hour: one more request, two
    // in all.
    ASSERT_EQ(weather.calls.size(), 2u);
    // The first request's late answer is dropped; the current one lands.
    weather.calls[0].answer.complete(HeldWeatherSource::forecastOn(QStringLiteral("2026-01-01")));
    // The second request is still open at this point, so an answer that slipped through would show
    // up in the map at once.
    settle();
    EXPECT_TRUE(screen->weather().isEmpty());
    weather.calls[1].answer.complete(HeldWeatherSource::forecastOn(QStringLiteral("2026-01-02")));
    settle();
    EXPECT_TRUE(screen->weather().contains(QStringLiteral("2026-01-02")));

    // A failed request leaves the map empty and is silent.
    clock.advance(60 * 60000);
    settle();
    ASSERT_EQ(weather.calls.size(), 3u);
    // The map still holds the forecast for 2 January here. The failure has to clear it, and it
    // must bring neither a message nor a repeated request.
    weather.calls[2].answer.fail(std::make_exception_ptr(StateError(QStringLiteral("offline"))));
    settle();
    EXPECT_TRUE(screen->weather().isEmpty());
    EXPECT_EQ(shownMessage(), QString());
    EXPECT_EQ(weather.calls.size(), 3u);
}

// The clock has to stop for each of three reasons: tickers switched off, another mode selected, or
// the application in the background. Coming back must make up for an hour that passed meanwhile.
TEST_F(MonthScreenTest, TheClockRunsOnlyWhileShownActiveAndResumedAndChecksWhenBack)
{
    settings(Json{{"japan", Json{{"showWeather", true}, {"weatherLocationQuery", "Tokyo"}}}});
    openMonthScreen();
    ASSERT_TRUE(screen->clockRunning());
    const size_t first = weather.calls.size();

    struct Case {
        const char *name;
        std::function<void()> hide;
        std::function<void()> show;
    };
    const std::vector<Case> cases = {
        {"surface hides it", [this] { ui::setTickersEnabled(screen, false); },
         [this] { ui::setTickersEnabled(screen, true); }},
        {"another mode", [this] {
             // The current inputs are copied and only the selected flag is changed, so the screen
             // sees no other difference.
             MonthCalendarScreenInputs in = screen->inputs();
             in.selected = false;
             screen->setInputs(in);
         },
         [this] {
             MonthCalendarScreenInputs in = screen->inputs();
             in.selected = true;
             screen->setInputs(in);
         }},
        {"background", [] { ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::paused); },
         [] { ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::resumed); }},
    };
    size_t expected = first;
    for (const Case &c : cases) {
        c.hide();
        settle();
        EXPECT_FALSE(screen->clockRunning()) << c.name;
        // The timer itself must be gone; one that kept firing and was merely ignored would still
        // be pending here.
        EXPECT_EQ(clock.pendingTimers(), 0) << c.name;
        // The hour passes unseen ...
        clock.advance(2 * 3600000);
        // Two hours cross a full hour whatever the starting minute, yet no request may go out
        // while the screen is hidden.
        settle();
        EXPECT_EQ(weather.calls.size(), expected) << c.name;
        // ... and is noticed as soon as the screen is back.
        c.show();
        settle();
        EXPECT_TRUE(screen->clockRunning()) << c.name;
        // One request for each return, although two hours went by. None of the earlier requests is
        // ever answered, so an open request does not hold back the next one.
        ++expected;
        EXPECT_EQ(weather.calls.size(), expected) << c.name;
    }
}

TEST_F(MonthScreenTest, DateTapsToggleTheExportSelectionOrPaint)
{
    // With room for two days, the third tap on a new day hits the limit.
    EventExportSelectionController selection(2);
    MonthCalendarScreenInputs in;
    in.exportSelection = &selection;
    openMonthScreen(in);
    // Outside export selection this action starts painting, as the test of posted actions below
    // shows; here it must not.
    controller->requestAction();
    settleFrames();
    EXPECT_FALSE(screen->painting()) << "no painting asked for while days are picked for export";

    const CivilDate a{2026, 1, 5}, b{2026, 1, 6}, c{2026, 1, 7};
    screen->onDateTap(a);
    screen->onDateTap(b);
    EXPECT_EQ(selection.selectedDays().size(), 2);
    EXPECT_EQ(limits, 0);
    screen->onDateTap(c); // full
    EXPECT_EQ(limits, 1);
    EXPECT_FALSE(selection.contains(c));
    // Tapping a picked day removes it even though the selection is full, so the limit applies to
    // additions only.
    screen->onDateTap(a); // a picked day goes again
    EXPECT_FALSE(selection.contains(a));
    settleFrames();
    // No tap may have gone to the colour store as well: an export pick and a painted day exclude
    // each other.
    EXPECT_TRUE(store->dates().isEmpty());
    EXPECT_EQ(screen->paintOverlay(), nullptr);
}

TEST_F(MonthScreenTest, PaintingAppliesClearsWithTheEraserAndWithTheSameColour)
{
    openMonthScreen();
    testing_support::await(store->initialize());
    const CivilDate day{2026, 1, 12};
    screen->startPainting();
    ASSERT_TRUE(screen->painting());
    ASSERT_TRUE(screen->paintColor().has_value());
    // Painting starts with the second entry of the displayed palette, index 1, and not with the
    // eraser.
    EXPECT_EQ(*screen->paintColor(), quint32(store->displayPalette()[1].color()));
    EXPECT_NE(screen->paintOverlay(), nullptr);
    const quint32 colour = *screen->paintColor();

    struct Step {
        const char *name;
        std::function<void()> before;
        bool painted;
    };
    // Each step taps the same day and builds on the state left by the one before: painted,
    // cleared, painted, cleared. Reordering them changes the expected results.
    const std::vector<Step> steps = {
        {"a colour paints", [] {}, true},
        {"the same colour again clears", [] {}, false},
        {"paint again", [] {}, true},
        {"the eraser clears", [this] { screen->choosePaintColor(std::nullopt); }, false},
    };
    for (const Step &s : steps) {
        s.before();
        screen->onDateTap(day);
        settleFrames();
        EXPECT_EQ(store->dates().contains(day.toString()), s.painted) << s.name;
        if (s.painted)
            EXPECT_EQ(store->dates().value(day.toString()), colour) << s.name;
    }
    EXPECT_TRUE(screen->eraser());

    // Starting again while on only moves the target.
    screen->choosePaintColor(colour);
    // The second start comes while painting is on: the colour chosen just before stays and only
    // the target becomes 20 January.
    screen->startPainting(CivilDate{2026, 1, 20});
    EXPECT_EQ(screen->paintColor(), std::optional<quint32>(colour));
    EXPECT_EQ(screen->paintTarget(), std::optional<CivilDate>(CivilDate{2026, 1, 20}));
    screen->finishPainting();
    settleFrames();
    EXPECT_FALSE(screen->painting());
    EXPECT_EQ(screen->paintOverlay(), nullptr);
}

// An action posted to the controller waits in its holder until an active screen takes it after a
// frame. An inactive screen must leave it there, or the action would be lost to the screen that is
// showing.
TEST_F(MonthScreenTest, PostedActionsRunAfterTheFrameOnlyWhileActive)
{
    openMonthScreen();
    MonthCalendarScreenInputs hidden = screen->inputs();
    hidden.selected = false;
    screen->setInputs(hidden);
    controller->requestAction();
    settleFrames();
    EXPECT_FALSE(screen->painting());
    EXPECT_TRUE(controller->actionHolder().value().has_value()) << "left for the screen that shows";

    hidden.selected = true;
    screen->setInputs(hidden);
    EXPECT_FALSE(screen->painting()) << "not before the frame";
    settleFrames();
    EXPECT_TRUE(screen->painting());
    // Taking the action empties the holder, so the next frame does not run it again.
    EXPECT_FALSE(controller->actionHolder().value().has_value());
}

TEST_F(MonthScreenTest, FailuresReachTheMessageAndNeverEscape)
{
    openMonthScreen();
    // perform catches what the action throws and turns it into a message. If the exception got
    // out, the await below would throw it again and the test would stop there.
    Task<> failing = screen->perform([]() -> Task<> {
        throw DataSyncException(QStringLiteral("This event changed. Reopen the editor."));
        co_return;
    });
    testing_support::await(std::move(failing));
    settleFrames();
    EXPECT_EQ(shownMessage(), t("common.save.failed.retained"));

    // A fifth floating date is refused with the limit dialog; the four stay.
    for (int i = 0; i < 4; ++i)
        testing_support::await(screen->pinDate(CivilDate{2026, 2, 1 + i}, QStringLiteral("countdown")));
    // The loop filled the four places with 1 to 4 February; 9 February would be the fifth.
    testing_support::await(screen->pinDate(CivilDate{2026, 2, 9}, QStringLiteral("date")));
    settleFrames();
    EXPECT_EQ(screen->floatingDates().items().size(), 4);
    messages->clear();
    // An unknown kind is a failure of its own. The message was cleared just before, so any text
    // found now comes from this call.
    testing_support::await(screen->pinDate(CivilDate{2026, 2, 9}, QStringLiteral("nonsense")));
    settleFrames();
    EXPECT_FALSE(shownMessage().isEmpty());
}

// The start-up's import of an archive's day colours that failed before the
// screen came shows in its error banner, in the user's language.
TEST_F(MonthScreenTest, AnArchiveImportThatFailedShowsInTheErrorBanner)
{
    Json document = Workspace::empty().toJson();
    Json holidays = Json::array({Json{{"date", "2024-05-01"}, {"color", "red"}}});
    // The holidays have to sit under data and coreData, the path on which the hand-over looks for
    // the day colours to import.
    document["importedJapanArchive"] = Json{{"data", Json{{"coreData", Json{{"holidays", std::move(holidays)}}}}}};
    WorkspaceRepository archived(std::make_shared<testing_support::MemoryStorage>(json::dumpString(document)),
                                 AppSettings::defaults());
    testing_support::await(archived.initialize(QStringLiteral("Asia/Tokyo")));
    auto colours = std::make_shared<testing_support::MemoryStorage>();
    // Reading this storage works and only writing fails, so the import gets as far as saving the
    // colours.
    colours->writeFailure = QStringLiteral("disk full");
    MonthCalendarDecorationStore failing(colours);
    ImportedArchiveHandOver handOver(archived, failing);
    handOver.start();
    settle();
    // The failure must exist before the screen is opened; otherwise the test would not cover a
    // failure that came earlier than the screen.
    ASSERT_TRUE(handOver.failure());

    archive = &handOver;
    openMonthScreen();
    EXPECT_EQ(screen->errorText(), t("common.failure.load"));
    // The hand-over and its repository are local and the window's services point to them, so the
    // window is destroyed first.
    window.reset();
    settle();
}

// What a failed action tells the user comes from the language tables, in the
// user's language; the failure's own English text goes to the log only.
TEST_F(MonthScreenTest, FailuresAreToldInTheUsersLanguage)
{
    // The loop's language and the account declared in it hide the fixture's members of the same
    // names. openMonthScreen still uses the members.
    for (const char *language : {"ja", "en"}) {
        SCOPED_TRACE(language);
        settings(Json{{"language", language}});
        openMonthScreen();
        // Painting while the date colours switch to another account.
        auto account = std::make_shared<testing_support::MemoryStorage>();
        // Held reads keep the switch from finishing, so the store is reliably between two accounts
        // when the painting is tried.
        account->holdReads = true;
        auto switching = store->activate(account, QStringLiteral("overseas:account:") + QLatin1String(language));
        testing_support::drainEvents();
        ASSERT_TRUE(store->isSwitching());
        MonthCalendarDecorationStore *colours = store.get();
        testing_support::await(screen->perform([colours]() -> Task<> {
            Task<bool> painting = colours->paint(CivilDate{2026, 1, 12}, 0xFF2196F3);
            co_await std::move(painting);
        }));
        settleFrames();
        EXPECT_EQ(shownMessage(), t("common.failure.account_changed"));
        // A lookup that merely returned its key would satisfy the comparison above on both sides,
        // so the key itself is ruled out separately.
        EXPECT_NE(shownMessage(), QStringLiteral("common.failure.account_changed"));
        EXPECT_FALSE(shownMessage().contains(QStringLiteral("The date color account changed")));
        saveScreenRender(QStringLiteral("month_failure_account_changed_") + QLatin1String(language));
        // Released only after the message has been checked. The switch must then complete, so that
        // the next language starts from a settled store.
        account->releaseReads();
        testing_support::await(std::move(switching));
        messages->clear();

        // A failure of no family the user knows: the save text, not the raw one.
        testing_support::await(screen->perform([]() -> Task<> {
            throw StateError(QStringLiteral("sqlite: disk I/O error"));
            co_return;
        }));
        settleFrames();
        EXPECT_EQ(shownMessage(), t("common.save.failed.retained"));
        messages->clear();
    }
}

// Callers can compare the list by address to learn whether the events changed. The generation
// number has to rise with a new source and stay the same otherwise.
TEST_F(MonthScreenTest, TheEventListIsOneObjectPerSourceGeneration)
{
    openMonthScreen();
    // Holding the shared pointer keeps the first list alive, so a later list cannot take over its
    // address and pass for the same one.
    const auto first = screen->events();
    const int generation = screen->sourceGeneration();
    EXPECT_EQ(screen->events().get(), first.get()) << "the same list until the source changes";
    // A settings change that leaves the source alone keeps the list.
    settings(Json{{"japan", Json{{"showWeather", true}}}});
    settleFrames();
    EXPECT_EQ(screen->events().get(), first.get());
    EXPECT_EQ(screen->sourceGeneration(), generation);

    addEvents({allDayEvent("e1", "2026-01-12", "2026-01-13")});
    settleFrames();
    EXPECT_GT(screen->sourceGeneration(), generation);
    const auto second = screen->events();
    EXPECT_NE(second.get(), first.get());
    ASSERT_EQ(second->size(), 1u);
    // A new zone is another source too.
    settings(Json{{"timezone", "Europe/Berlin"}});
    // The stored events are untouched here; the zone alone makes the old list out of date.
    settleFrames();
    EXPECT_NE(screen->events().get(), second.get());
}

// A refresh of the grid asks the engine for one sync round; a round refused
// because the program is in the background is no failure to show.
TEST_F(MonthScreenTest, ARefreshRunsOneSyncRoundAndShowsOnlyRealFailures)
{
    RoundCountingAccount signedIn;
    // Set before the screen opens, because openMonthScreen picks the account when it builds the
    // services.
    accountService = &signedIn;
    struct Case {
        const char *name;
        std::optional<CalendarSyncFailure> failure;
        QString shown;
    };
    // The last field is a key into the language tables; an empty one means that no message may
    // appear. The pause is an expected refusal and stays silent, while the server's refusal shows
    // the general sync text and not its own English sentence.
    const std::vector<Case> cases{
        {"succeeds", std::nullopt, QString()},
        {"paused in the background", CalendarSyncFailure::paused(), QString()},
        {"server refuses", CalendarSyncFailure(QStringLiteral("The server is busy."), true, 503),
         QStringLiteral("common.failure.sync")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openMonthScreen();
        messages->clear();
        // The count is reset after opening, so rounds that the opening itself may have started are
        // not taken for the refresh's.
        signedIn.fake().rounds = 0;
        signedIn.fake().failure = c.failure;
        controller->refresh();
        EXPECT_EQ(signedIn.fake().rounds, 0) << "after the refreshed frame";
        // Two passes leave room for the refreshed frame and for what follows it, the round and its
        // message. The count must still be exactly one after both.
        settleFrames();
        settleFrames();
        EXPECT_EQ(signedIn.fake().rounds, 1);
        EXPECT_EQ(shownMessage(), c.shown.isEmpty() ? QString() : t(c.shown.toLatin1().constData()));
        // Frames without a refresh start no round.
        clock.advance(500);
        // Time passes and another frame runs without a new refresh, which would reveal a request
        // that had stayed set after its round.
        settleFrames();
        EXPECT_EQ(signedIn.fake().rounds, 1);
    }
}

} // namespace
