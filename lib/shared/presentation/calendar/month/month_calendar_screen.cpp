/*
 * Hosts the month view with its floating dates, search status and error banner, and turns
 * settings, events, weather, day colours and controller state into the inputs and callbacks that
 * view runs on. Most changes end in markNeedsRebuild(); rebuild() then follows the sources, hands
 * the view fresh inputs and lays out the layers. The wiring waits for the first show: until
 * firstShown() has run, setInputs() just stores and rebuild() makes nothing. Reads and writes run
 * as detached coroutines that come back through a QPointer and check that the screen is still
 * there before touching it.
 */
#include "shared/presentation/calendar/month/month_calendar_screen.h"


#include "shared/app/app_lifecycle.h"
#include "shared/app/app_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/navigator.h"
#include "shared/app/overlay.h"
#include "shared/app/theme.h"
#include "shared/app/ticker_mode.h"
#include "shared/controllers/event_export_selection_controller.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/actions/calendar_action_menu.h"
#include "shared/presentation/calendar/actions/calendar_directional_menu.h"
#include "shared/presentation/calendar/actions/day_event_actions.h"
#include "shared/presentation/calendar/agenda/month_agenda_panel.h"
#include "shared/presentation/calendar/decorations/calendar_action_panel.h"
#include "shared/presentation/calendar/decorations/month_date_paint_bar.h"
#include "shared/presentation/calendar/decorations/month_floating_display_layer.h"
#include "shared/presentation/calendar/event/event_editor_host.h"
#include "shared/presentation/calendar/event/event_recurrence_scope.h"
#include "shared/presentation/calendar/month/month_calendar_view.h"
#include "shared/presentation/calendar/weather/calendar_weather.h"
#include "shared/presentation/calendar/workspace/calendar_visibility_sheet.h"
#include "shared/presentation/common/dialogs/app_alert_dialog.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/calendar_sync/calendar_sync_engine.h"
#include "shared/services/decorations/imported_archive_hand_over.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/services/decorations/month_floating_display_store.h"
#include "shared/services/events/event_deletion_message.h"
#include "shared/services/events/event_range_index.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/layout/month_calendar_layout.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/failure_messages.h"
#include "shared/services/weather/weather_service.h"
#include "shared/presentation/sharing/day_event_share.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/json.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <algorithm>

namespace {

const QString kVertical = QStringLiteral("vertical");

// What the screen tells of a failure: its family's text in the user's language.
QString monthFailureText(QWidget *screen, const std::exception &e, const char *family)
{
    return failureMessage(viewStrings(screen), e, family);
}

// A rounded bar over the screen: the search status and the error banner.
class MonthScreenBar : public QWidget {
public:
    MonthScreenBar(QString objectName, QWidget *parent) : QWidget(parent)
    {
        setObjectName(objectName);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 8, 8, 8);
        row->setSpacing(8);
        label_ = new QLabel(this);
        label_->setWordWrap(true);
        // Caps the wrapped text at two lines plus 2 px, so a long failure text cannot grow the bar
        // down over the calendar. With a line spacing of 17 px the cap is 36 px, measured from the
        // font the label has at this moment.
        label_->setMaximumHeight(label_->fontMetrics().lineSpacing() * 2 + 2);
        close_ = new QPushButton(this);
        close_->setFlat(true);
        close_->setCursor(Qt::PointingHandCursor);
        row->addWidget(label_, 1);
        row->addWidget(close_);
    }
    QLabel *label() const { return label_; }
    QPushButton *close() const { return close_; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ColorScheme &scheme = ui::Theme::of(this).scheme();
        p.setPen(QPen(ui::roleColor(scheme.shadow, 0.14), 1));
        p.setBrush(ui::roleColor(scheme.surfaceContainerHigh));
        // The half-pixel inset puts the middle of the 1-px outline on pixel centres. Drawn on the
        // bare rect, half of the stroke would fall outside the widget and be cut off; a bar 480 px
        // wide is outlined from 0.5 to 479.5.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }

private:
    QLabel *label_;
    QPushButton *close_;
};

} // namespace

MonthCalendarScreen::MonthCalendarScreen(MonthCalendarScreenInputs inputs, QWidget *parent)
    : MonthCalendarScreen(std::move(inputs), parent, Services{})
{
}

// Stores what it is given and falls back to the shared clock and the standard weather loader where
// a service is unset. Listening to the controller, the decorations and the export selection waits
// for firstShown(). clockTimer_ is made from *clock_, so clock_ has to stay declared ahead of it
// in the class.
MonthCalendarScreen::MonthCalendarScreen(MonthCalendarScreenInputs inputs, QWidget *parent, Services services)
    : ui::View(parent), inputs_(std::move(inputs)), clock_(services.clock ? services.clock : &Clock::instance()),
      weatherLoader_(std::move(services.weather)),
      floating_(std::make_unique<MonthFloatingDisplayStore>(std::move(services.floatingStorage))),
      directional_(std::make_unique<CalendarDirectionalMenuController>()),
      source_(std::make_unique<MonthScreenSource>(
          MonthScreenSource::Listener{[this] { sourceNotified(); }, [this] {
                                          // The answer tells the source whether a rebuild was
                                          // scheduled: false when the screen is not mounted, and
                                          // then nothing is marked.
                                          if (!isMounted(this))
                                              return false;
                                          markNeedsRebuild();
                                          return true;
                                      }},
          std::move(services.search))),
      searchKeyword_(std::move(services.searchKeyword)), firstPaint_(std::move(services.firstPaint)),
      clockTimer_(*clock_)
{
    setObjectName(QStringLiteral("month-calendar-screen"));
    if (!weatherLoader_) {
        weatherLoader_ = [](QString locale, QString query, AppSettings settings) {
            return MonthCalendarMetadata::loadWeather(std::move(locale), std::move(query), std::move(settings));
        };
    }
    // A placeholder until buildView() deletes it and points body_ at the real view. layoutLayers()
    // sets the geometry of body_ without a null check, and a resize can arrive before the first
    // show, so body_ must hold a widget from here on.
    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("month-view-slot"));
    wasActive_ = inputs_.selected;
    hadExport_ = inputs_.exportSelection != nullptr;
    // Registered ahead of the first show, when dependenciesChanged() still returns at once; ticker
    // changes start to count after firstShown().
    tickerListener_ = ui::tickerModeChanges().listen([this] { dependenciesChanged(); });
    markNeedsRebuild();
}

// Takes down the sources of callbacks (lifecycle, timer, overlay, menu, posted actions) while the
// members those callbacks use still exist, and disposes the floating store at the end. Coroutines
// still under way hold a QPointer to the screen and stop once it reads null.
MonthCalendarScreen::~MonthCalendarScreen()
{
    lifecycleListener_.reset();
    clockTimer_.stop();
    hidePaintOverlay();
    directional_->dispose();
    actionListener_.reset();
    source_->stopFollowing();
    decorationsListener_.reset();
    exportListener_.reset();
    // A weather answer still on its way is dropped.
    ++weatherGeneration_;
    floating_->dispose();
}

// Puts the month screen's build and update functions into the installed set of builders. The hook
// sits in a shared_ptr that outlives this call, so it runs once in total: if two screens are built
// before either has painted, both carry the wrapper, but the first to paint empties the shared
// hook and the second finds nothing to run.
void MonthCalendarScreen::installBuilder(FirstPaint firstPaint)
{
    // Starts from the current set and replaces the month entries, so the builders of the other
    // views stay as they were installed.
    CalendarScreenBuilders builders = CalendarScreenBuilders::current();
    auto once = std::make_shared<FirstPaint>(std::move(firstPaint));
    builders.month.build = [once](const MonthCalendarScreenInputs &in, QWidget *parent) -> QWidget * {
        Services services;
        if (*once) {
            services.firstPaint = [once](MonthCalendarScreen &screen) {
                if (*once)
                    std::exchange(*once, {})(screen);
            };
        }
        return new MonthCalendarScreen(in, parent, std::move(services));
    };
    builders.month.update = [](QWidget *screen, const MonthCalendarScreenInputs &in) {
        if (auto *month = qobject_cast<MonthCalendarScreen *>(screen))
            month->setInputs(in);
    };
    CalendarScreenBuilders::install(std::move(builders));
    installMonthEventsOn();
}

// Looks the settings up at each call instead of keeping a copy, so the next call sees a change.
// The reference belongs to the workspace: work that runs past a suspension takes its own copy, as
// fetchWeather() does. The const_cast is there because this method is const while the lookup is
// given a non-const screen.
const AppSettings &MonthCalendarScreen::settings() const
{
    return MirvoContext::repo(const_cast<MonthCalendarScreen *>(this)).workspace().settings();
}

QString MonthCalendarScreen::direction() const { return settings().scrollDirection(); }

// ---- lifecycle

void MonthCalendarScreen::showEvent(QShowEvent *event)
{
    ui::View::showEvent(event);
    // Qt sends a show event each time the widget becomes visible again. The flag keeps the wiring
    // to the first one; otherwise a return to the screen would start the stores' loading again.
    if (!firstShown_)
        firstShown();
}

// Reads the app's lifecycle state, attaches the listeners, starts loading the stores and finishes
// with dependenciesChanged(), which sets up the sources, the clock and the weather. firstShown_ is
// set before the rest because dependenciesChanged() and syncClock() do nothing without it.
void MonthCalendarScreen::firstShown()
{
    firstShown_ = true;
    shown_ = true;
    const auto state = ui::AppLifecycle::instance().state();
    // At the start, detached counts as running too, so a screen first shown in that state gets its
    // clock. The listener below accepts resumed alone.
    resumed_ = state == ui::AppLifecycleState::resumed || state == ui::AppLifecycleState::detached;
    lifecycleListener_ = ui::AppLifecycle::instance().listen([this] {
        resumed_ = ui::AppLifecycle::instance().state() == ui::AppLifecycleState::resumed;
        // The timer is started or stopped first. On a resume checkClock() then catches up at once
        // with an hour or a day that passed meanwhile, instead of waiting for the next tick; in
        // other states an open date menu is closed.
        syncClock();
        if (resumed_)
            checkClock();
        else
            cancelDateMenu();
    });
    MonthCalendarController *controller = inputs_.controller;
    actionListener_ = controller->actionHolder().listen([this] { handleAction(); });
    controllerListener_ = controller->listen([this] { markNeedsRebuild(); });
    // An action posted before the listener above was attached is still in the holder, and no
    // notification will come for it, so it is picked up here.
    handleAction();
    decorations_ = inputs_.decorations;
    if (decorations_) {
        decorationsListener_ = decorations_->listen([this] {
            copyDateColors();
            markNeedsRebuild();
        });
    }
    if (inputs_.exportSelection)
        exportListener_ = inputs_.exportSelection->listen([this] { markNeedsRebuild(); });
    copyDateColors();
    QPointer<MonthCalendarScreen> self(this);
    auto reportLoad = [self](Task<> load) -> Task<> {
        try {
            co_await std::move(load);
        } catch (const std::exception &e) {
            if (self && isMounted(self)) {
                self->errorText_ = monthFailureText(self, e, failure_keys::load);
                self->markNeedsRebuild();
            }
        }
    };
    if (decorations_) {
        Task<> loading = decorations_->initialize();
        runDetached(reportLoad(std::move(loading)));
    }
    Task<> floating = floating_->initialize();
    runDetached(reportLoad(std::move(floating)));
    // The archive's day colours are imported at the start: a failure shows
    // here, also one from before the screen came.
    if (const AppServices *app = AppScope::maybeRead(this); app && app->archive) {
        ImportedArchiveHandOver *archive = app->archive;
        archiveListener_ = archive->listen([this, archive] { showArchiveFailure(archive->failure()); });
        showArchiveFailure(archive->failure());
    }
    dependenciesChanged();
}

// The order matters. The source is followed before its key is updated and before
// syncAgendaPreference(), which gives up without a repository. The clock stamp is taken before
// loadWeather(), because it is part of the key that decides whether a new request goes out; with
// an old stamp the request of a new hour would be skipped.
void MonthCalendarScreen::dependenciesChanged()
{
    if (!firstShown_)
        return;
    if (!ui::tickersEnabled(this))
        cancelDateMenu();
    followSources();
    updateSourceKey();
    syncAgendaPreference();
    takeClockStamp();
    syncClock();
    loadWeather();
    markNeedsRebuild();
}

// The comparisons are made before the move, while inputs_ still holds the previous values;
// afterwards the method reads inputs_ alone. Before the first show the inputs are just stored, and
// firstShown() attaches its listeners to whatever is there by then.
void MonthCalendarScreen::setInputs(MonthCalendarScreenInputs inputs)
{
    const bool anotherController = inputs.controller != inputs_.controller;
    const bool becameActive = inputs.selected && !inputs_.selected;
    const bool exportStarted = inputs.exportSelection && !inputs_.exportSelection;
    const bool exportEnded = !inputs.exportSelection && inputs_.exportSelection;
    const bool exportChanged = inputs.exportSelection != inputs_.exportSelection;
    inputs_ = std::move(inputs);
    if (!firstShown_) {
        markNeedsRebuild();
        return;
    }
    // The listener follows the selection object, not the fact that an export runs: replacing one
    // selection by another attaches it anew, and ending the export leaves it empty.
    if (exportChanged) {
        exportListener_.reset();
        if (inputs_.exportSelection)
            exportListener_ = inputs_.exportSelection->listen([this] { markNeedsRebuild(); });
    }
    syncClock();
    // The timer stood still while another view was selected, so an hour or date change in that
    // time is caught up here.
    if (becameActive)
        checkClock();
    if (!inputs_.selected || anotherController)
        cancelDateMenu();
    // Painting and exporting both use the date tap, and onDateTap() asks the export selection
    // first. Painting therefore ends when an export starts; its overlay would otherwise stay up
    // while taps select days.
    if (exportStarted) {
        cancelDateMenu();
        hidePaintOverlay();
        painting_ = false;
        eraser_ = false;
        paintTarget_.reset();
    }
    // Forgetting agendaKey_ makes syncAgendaPreference() send the stored visibility to the new
    // controller although settings and direction are the same. A callback still queued for the
    // previous controller sees the difference and does nothing.
    if (anotherController) {
        MonthCalendarController *controller = inputs_.controller;
        actionListener_ = controller->actionHolder().listen([this] { handleAction(); });
        controllerListener_ = controller->listen([this] { markNeedsRebuild(); });
        agendaKey_.reset();
        syncAgendaPreference();
    }
    // handleAction() leaves an action in the holder while the screen is not selected or an export
    // runs. These are the moments when such a waiting action, or one a new controller brings
    // along, can be taken.
    if (becameActive || exportEnded || anotherController)
        handleAction();
    markNeedsRebuild();
}

// ---- event source

void MonthCalendarScreen::followSources() { source_->follow(&MirvoContext::repo(this), &MirvoContext::dataSync(this)); }

void MonthCalendarScreen::sourceNotified()
{
    if (!isMounted(this))
        return;
    // An open directional menu belongs to the identity and the scroll direction it was opened
    // under. If either has changed, the menu closes rather than acting on the events of someone
    // else or on another layout.
    if (menuIdentity_) {
        const auto service = MirvoContext::mirvoEvents(this);
        if (service->identity() != *menuIdentity_ || (menuDirection_ && *menuDirection_ != direction()))
            cancelDateMenu();
    }
    syncAgendaPreference();
    updateSourceKey();
    markNeedsRebuild();
}

void MonthCalendarScreen::updateSourceKey() { source_->updateKey(settings().timezone()); }

// Also called directly with the archive's present state, so a null failure is normal and shows
// nothing. An exception_ptr gives up its content only by being rethrown; what does not derive from
// std::exception has no text to show and is dropped.
void MonthCalendarScreen::showArchiveFailure(const std::exception_ptr &failure)
{
    if (!failure || !isMounted(this))
        return;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        errorText_ = monthFailureText(this, e, failure_keys::load);
        markNeedsRebuild();
    } catch (...) {
    }
}

void MonthCalendarScreen::copyDateColors()
{
    // Dropping the shared map makes viewInputs() wrap the new colours in a fresh one. While the
    // store is switching, the colours stay empty, so the days are not shown with colours that are
    // about to be replaced.
    colorsShared_.reset();
    dateColors_.clear();
    if (!decorations_ || decorations_->isSwitching())
        return;
    const auto &dates = decorations_->dates();
    for (auto it = dates.cbegin(); it != dates.cend(); ++it)
        dateColors_.insert(it.key(), it.value());
}

MonthScreenSource::Read MonthCalendarScreen::sourceRead()
{
    MonthScreenSource::Read read;
    read.service = [this] { return MirvoContext::mirvoEvents(this); };
    read.timeZone = settings().timezone();
    read.search = CalendarSearchScope::filtersOf(this);
    // This points into inputs_, so a Read is good for immediate use and must not be kept across a
    // setInputs() call.
    if (inputs_.exportSelection)
        read.exportCalendars = &inputs_.exportItems;
    return read;
}

std::shared_ptr<const std::vector<CalendarEvent>> MonthCalendarScreen::events() { return source_->events(sourceRead()); }

std::shared_ptr<const std::vector<MirvoCalendar>> MonthCalendarScreen::calendars()
{
    return source_->calendars(sourceRead());
}

double MonthCalendarScreen::dateOpacity() const
{
    return decorations_ ? decorations_->opacity() : MonthCalendarDecorationStore::defaultOpacity;
}

// The day in the time zone of the settings, which can differ from the device's own: at 23:30 in
// one zone it is already tomorrow in a zone an hour ahead.
CivilDate MonthCalendarScreen::today() const { return CalendarDates::now(settings().timezone()).date(); }

bool MonthCalendarScreen::signedIn() const
{
    return MirvoContext::dataSync(const_cast<MonthCalendarScreen *>(this)).session() != nullptr;
}

bool MonthCalendarScreen::agendaInSidebar() const { return inputs_.agendaBeside; }

// The height for the configured number of rows at 40 px, plus 30 px, plus another 36 px when the
// months scroll vertically. Three rows give 3 x 40 + 30 = 150 px, or 186 px in vertical mode.
double MonthCalendarScreen::agendaMaxHeight() const
{
    const qint64 rows = settings().japan().value<qint64>(QStringLiteral("eventListMaxVisibleRows"));
    return double(rows) * 40 + 30 + (direction() == kVertical ? 36 : 0);
}

// Has a value just for vertical scrolling with the "pop" display mode, and fits the events of the
// selected date instead of reserving the maximum. With at most 5 rows, 2 events give 2 x 40 + 66 =
// 146 px, 9 events give 5 x 40 + 66 = 266 px, and an empty day still gets one row, 106 px.
std::optional<double> MonthCalendarScreen::popoverAgendaHeight()
{
    const AppSettings &s = settings();
    if (s.scrollDirection() != kVertical ||
        s.japan().value<QString>(QStringLiteral("eventListDisplayMode")) != QLatin1String("pop"))
        return std::nullopt;
    // std::clamp is undefined when its upper bound is below the lower one, so a stored row count
    // of 0 or less is raised to 1 first.
    const qint64 rows = std::max<qint64>(1, s.japan().value<qint64>(QStringLiteral("eventListMaxVisibleRows")));
    const qint64 count = qint64(eventsOn(inputs_.controller->selectedDate()).size());
    return double(std::clamp<qint64>(count, 1, rows)) * 40 + 30 + 36;
}

std::vector<CalendarEvent> MonthCalendarScreen::eventsOn(const CivilDate &day)
{
    // An export narrows the day to its calendars when it names some. With an empty choice `ids`
    // stays unset instead of becoming an empty set; agenda() follows the same rule, so both show
    // the same events.
    std::optional<QSet<QString>> ids;
    if (inputs_.exportSelection && !inputs_.exportItems.isEmpty())
        ids = inputs_.exportItems;
    return monthEventsOn(this, day, ids);
}

// ---- clock and weather

void MonthCalendarScreen::takeClockStamp()
{
    // The stamp joins the zone, the date in that zone and the number of full hours of the instant,
    // so it changes when one of them does. The date is not redundant: in a zone at UTC+5:30
    // midnight falls at 18:30 UTC, where the day changes but the hour count does not. 7199999 ms
    // count as hour 1, 7200000 ms as hour 2.
    const QString zone = settings().timezone();
    const ZonedDateTime now = CalendarDates::now(zone);
    const qint64 hours = now.instant().millis() / 3600000;
    clockStamp_ = zone + QLatin1Char(':') + now.date().toString() + QLatin1Char(':') + QString::number(hours);
}

void MonthCalendarScreen::syncClock()
{
    // The clock runs while the screen is selected, shown once, in a resumed app and with tickers
    // enabled. Whatever changes one of these has to call syncClock() afterwards.
    const bool run = inputs_.selected && resumed_ && firstShown_ && ui::tickersEnabled(this);
    if (!run) {
        clockTimer_.stop();
        return;
    }
    // A timer already armed is left alone. Starting it again on each call would push the next tick
    // back, and frequent changes could keep it from firing.
    if (!clockTimer_.isActive())
        armClock();
}

void MonthCalendarScreen::armClock()
{
    // Periodic: each tick arms the next one first.
    clockTimer_.start(clockIntervalMs, [this] {
        armClock();
        checkClock();
    });
}

// Compares the stamp from before with a new one, so a tick within the same hour and day costs no
// rebuild. A changed stamp also changes the weather key, and that is what lets loadWeather() send
// a request here.
void MonthCalendarScreen::checkClock()
{
    if (!isMounted(this))
        return;
    const QString before = clockStamp_;
    takeClockStamp();
    if (clockStamp_ == before)
        return;
    loadWeather();
    markNeedsRebuild();
}

void MonthCalendarScreen::loadWeather()
{
    const AppSettings &s = settings();
    const QString query = weatherLocationRequestValue(s);
    const QString locale = MirvoContext::strings(this).languageCode();
    const bool show = s.japan().value<bool>(QStringLiteral("showWeather"));
    // The key holds what a request depends on: whether weather is shown, the place, the language
    // and the clock stamp. An equal key means the present answer, or the one on its way, still
    // applies, so repeated calls are cheap.
    const QString key = (show ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(':') + query +
                        QLatin1Char(':') + locale + QLatin1Char(':') + clockStamp_;
    if (weatherKey_ == key)
        return;
    weatherKey_ = key;
    // The old answer goes at once, so the weather of a former place or hour is not shown under the
    // new settings while the request runs.
    weather_.clear();
    // Numbers the requests so that a late answer can be told apart. If request 4 is still running
    // when the place changes and request 5 starts, the answer to 4 finds the counter at 5 and is
    // dropped, whichever arrives first.
    const int generation = ++weatherGeneration_;
    runDetached(fetchWeather(generation, locale, query, s));
}

// The parameters are taken by value because the coroutine can run on long after loadWeather() has
// returned and the settings have changed. After the wait the screen may be gone, so the code
// reaches it through `self` and not through `this`.
Task<> MonthCalendarScreen::fetchWeather(int generation, QString locale, QString query, AppSettings s)
{
    QPointer<MonthCalendarScreen> self(this);
    MonthWeatherByDate answer;
    try {
        Task<MonthWeatherByDate> loading = weatherLoader_(std::move(locale), std::move(query), std::move(s));
        answer = co_await std::move(loading);
    } catch (const std::exception &) {
        // Silent: the map stays empty until the next request.
        co_return;
    }
    if (!self || !isMounted(self) || self->weatherGeneration_ != generation)
        co_return;
    self->weather_ = std::move(answer);
    self->markNeedsRebuild();
}

// ---- refresh

void MonthCalendarScreen::dataChanged()
{
    // Local data is taken up first, so the view refreshes without waiting for the network.
    // Resetting the weather key then forces a request even though place, language and hour are the
    // same.
    sourceNotified();
    weatherKey_.reset();
    loadWeather();
    // Without a signed-in session there is nothing to synchronise, and the local refresh above is
    // the whole of it.
    DataSyncService *account = source_->account();
    if (!account || !account->session())
        return;
    CalendarSyncEngine *engine = &account->engine();
    runDetached(perform(
        [engine]() -> Task<> {
            // Just the pause in the background is swallowed. Other failures leave this action and
            // reach perform(), which shows them in the wording of the sync family.
            try {
                Task<> round = engine->synchronize();
                co_await std::move(round);
            } catch (const CalendarSyncFailure &failure) {
                // Paused in the background: the next resume syncs anyway.
                if (failure.code() != CalendarSyncFailure::pausedInBackground)
                    throw;
            }
        },
        failure_keys::sync));
}

// Runs a write and turns its failure into a message, so the caller sees a normal return either
// way. `action` is a by-value parameter on purpose: a coroutine lambda reads its captures from the
// lambda object, and that object lives in this frame until the wait is over. Taken by reference,
// it could be gone at the first suspension.
Task<> MonthCalendarScreen::perform(std::function<Task<>()> action, const char *family)
{
    QPointer<MonthCalendarScreen> self(this);
    std::exception_ptr failure;
    try {
        Task<> running = action();
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self && isMounted(self)) {
        // A refused move has its own explanation; the general text of the family is used when the
        // failure is not such a refusal.
        const std::optional<QString> refused = monthDropRefusalText(failure);
        showAppMessage(self, refused ? *refused : failureMessage(viewStrings(self), failure, family));
    }
}

// ---- agenda visibility

void MonthCalendarScreen::syncAgendaPreference()
{
    if (!source_->repository())
        return;
    const AppSettings &s = settings();
    const QString dir = s.scrollDirection();
    // A write under way counts more than the stored setting, which still has the old value until
    // the write lands. Without this, a notification in between would switch the agenda back for a
    // moment. An entry made for another repository is ignored.
    bool visible = s.monthAgendaVisible();
    if (const auto it = pendingAgendaWrites_.constFind(dir);
        it != pendingAgendaWrites_.cend() && it->repository == source_->repository())
        visible = it->visible;
    // The key looks like "vertical:true:false": direction, visibility and whether the agenda is
    // enabled. While it stays the same the controller is left alone, so a visibility set there by
    // other means is not overwritten at each notification.
    const QString key = dir + QLatin1Char(':') + (visible ? QStringLiteral("true") : QStringLiteral("false")) +
                        QLatin1Char(':') + (s.showAgenda() ? QStringLiteral("true") : QStringLiteral("false"));
    if (agendaKey_ == key)
        return;
    agendaKey_ = key;
    QPointer<MonthCalendarScreen> self(this);
    MonthCalendarController *controller = inputs_.controller;
    // By the time the frame is over, the screen, the controller or the key may have changed, and
    // then a newer call is responsible. The captured controller is compared with the present one
    // before it is used, so a pointer to a replaced controller is not followed.
    ui::FrameScheduler::instance().addPostFrameCallback([self, controller, key, visible] {
        if (!self || !isMounted(self) || self->inputs_.controller != controller || self->agendaKey_ != key)
            return;
        controller->setAgendaVisible(visible);
    });
}

void MonthCalendarScreen::setAgendaVisible(bool visible)
{
    inputs_.controller->setAgendaVisible(visible);
    persistAgendaVisibility(visible);
}

// The pending entry is stored before syncAgendaPreference() runs, so that call already sees the
// new value. A second toggle in the same direction replaces the entry and carries a higher
// revision, by which the earlier write knows it has been overtaken.
void MonthCalendarScreen::persistAgendaVisibility(bool visible)
{
    WorkspaceRepository *repo = &MirvoContext::repo(this);
    const QString dir = direction();
    const QString key = settings().monthAgendaVisibilityKey();
    const int revision = ++agendaRevision_;
    pendingAgendaWrites_.insert(dir, {repo, revision, visible});
    syncAgendaPreference();
    runDetached(writeAgendaVisibility(dir, key, visible, revision, repo));
}

// Stores the visibility and clears the pending entry when it still belongs to this write. If the
// agenda is shown with revision 1 and hidden with revision 2 before the first write ends, the
// first one finds revision 2 in the entry and leaves it, so the newer choice holds.
Task<> MonthCalendarScreen::writeAgendaVisibility(QString dir, QString key, bool visible, int revision,
                                                  WorkspaceRepository *repo)
{
    QPointer<MonthCalendarScreen> self(this);
    std::optional<QString> failure;
    try {
        Task<> writing = repo->updateSettings(Json{{"japan", Json{{key.toStdString(), visible}}}});
        co_await std::move(writing);
    } catch (const std::exception &e) {
        failure = self ? monthFailureText(self, e, failure_keys::save) : QString();
    }
    if (!self)
        co_return;
    const bool mounted = isMounted(self);
    if (failure && mounted && &MirvoContext::repo(self) == repo) {
        const auto it = self->pendingAgendaWrites_.constFind(dir);
        MonthCalendarController *controller = self->inputs_.controller;
        // The controller goes back to the stored value when nothing else has happened since: this
        // is still the latest write, the direction is the same and the controller still shows what
        // could not be saved. Otherwise a late failure would undo a newer choice. The message is
        // shown in both cases.
        if (it != self->pendingAgendaWrites_.cend() && it->revision == revision && self->direction() == dir &&
            controller->agendaVisible() == visible)
            controller->setAgendaVisible(self->settings().monthAgendaVisible());
        self->showBarMessage(*failure);
    }
    if (const auto it = self->pendingAgendaWrites_.constFind(dir);
        it != self->pendingAgendaWrites_.cend() && it->revision == revision) {
        // With the entry gone the stored setting decides again, so the preference is synchronised
        // once more against it.
        self->pendingAgendaWrites_.remove(dir);
        if (mounted)
            self->syncAgendaPreference();
    }
}

Task<> MonthCalendarScreen::chooseDisplayMode(QString mode)
{
    QPointer<MonthCalendarScreen> self(this);
    WorkspaceRepository *repo = &MirvoContext::repo(this);
    // Only the one key: a whole preference map built now would undo a write
    // of another preference still queued, and store every default.
    Task<> storing = perform([repo, mode]() -> Task<> {
        Task<> writing = repo->updateSettings(Json{{"japan", Json{{"eventListDisplayMode", mode.toStdString()}}}});
        co_await std::move(writing);
    });
    // perform() reports a failure itself and returns normally, so the agenda opens whether or not
    // the mode could be stored.
    co_await std::move(storing);
    if (self && isMounted(self))
        self->setAgendaVisible(true);
}

// ---- posted actions

void MonthCalendarScreen::handleAction()
{
    MonthCalendarController *controller = inputs_.controller;
    if (!inputs_.selected || inputs_.exportSelection || !controller->actionHolder().value())
        return;
    QPointer<MonthCalendarScreen> self(this);
    // The action is read again after the frame and not captured here. The holder's listener and
    // setInputs() can both queue a callback for one action; the first takes it and the second
    // finds the holder empty.
    ui::FrameScheduler::instance().addPostFrameCallback([self, controller] {
        if (!self || !isMounted(self) || !self->inputs_.selected || self->inputs_.exportSelection ||
            self->inputs_.controller != controller)
            return;
        const std::optional<MonthCalendarAction> action = controller->actionHolder().value();
        if (!action)
            return;
        // Emptied before the action runs, so a handleAction() call set off by it does not start
        // the same action a second time.
        controller->actionHolder().setValue(std::nullopt);
        switch (*action) {
        case MonthCalendarAction::paintDates: self->startPainting(); break;
        case MonthCalendarAction::calendarVisibility: runDetached(showCalendarVisibilitySheet(self)); break;
        }
    });
}

// ---- taps and navigation

void MonthCalendarScreen::onDateTap(const CivilDate &date)
{
    // An export selection takes the tap first, then painting; in the plain state the tap does
    // nothing here. A toggle() that returns false means the day was not accepted, and the owner is
    // told through onExportLimit.
    if (EventExportSelectionController *selection = inputs_.exportSelection) {
        if (!selection->toggle(date) && inputs_.onExportLimit)
            inputs_.onExportLimit();
        return;
    }
    if (!painting_ || !decorations_)
        return;
    MonthCalendarDecorationStore *store = decorations_;
    // Erasing reaches the store as a missing colour. The same happens while no colour is chosen,
    // for instance when the palette was empty as painting started.
    const std::optional<qint64> color = eraser_ || !paintColor_ ? std::nullopt : std::optional<qint64>(*paintColor_);
    runDetached(perform([store, date, color]() -> Task<> {
        Task<bool> painting = store->paint(date, color);
        co_await std::move(painting);
    }));
}

void MonthCalendarScreen::showDay(const CivilDate &date)
{
    // The controller moves first, so the day view that onShowDay() brings up finds the date
    // already set. showWeek() keeps the same order.
    inputs_.controller->jumpToDate(date);
    if (inputs_.onShowDay)
        inputs_.onShowDay();
}

void MonthCalendarScreen::showWeek(const CivilDate &date)
{
    inputs_.controller->jumpToDate(date);
    if (inputs_.onShowWeek)
        inputs_.onShowWeek();
}

void MonthCalendarScreen::addDate(const CivilDate &date)
{
    inputs_.controller->selectDate(date);
    runDetached(openEventEditor(this, date));
}

// ---- floating dates

Task<> MonthCalendarScreen::pinDate(CivilDate date, QString typeName)
{
    QPointer<MonthCalendarScreen> self(this);
    // Handlers are tried in the order written, so the limit has to stand ahead of the general
    // std::exception. It gets a dialog that tells the user to remove a date, while other failures
    // show as a short message.
    try {
        std::optional<MonthFloatingDisplayType> type;
        const std::pair<MonthFloatingDisplayType, const char *> names[] = {
            {MonthFloatingDisplayType::date, "date"},
            {MonthFloatingDisplayType::countdown, "countdown"},
            {MonthFloatingDisplayType::difference, "difference"}};
        for (const auto &[value, name] : names) {
            if (typeName == QLatin1String(name)) {
                type = value;
                break;
            }
        }
        if (!type)
            throw StateError(QStringLiteral("Unknown floating date type: %1").arg(typeName));
        Task<MonthFloatingDisplay> adding = floating_->add(date, *type);
        co_await std::move(adding);
    } catch (const MonthFloatingDisplayLimit &) {
        if (self && isMounted(self))
            self->showLimitDialog();
    } catch (const std::exception &e) {
        if (self && isMounted(self))
            self->showBarMessage(monthFailureText(self, e, failure_keys::save));
    }
}

void MonthCalendarScreen::showLimitDialog()
{
    // Inside a desktop panel the dialog belongs to the panel's own navigator; elsewhere it goes to
    // the root one and covers the whole window.
    ui::Navigator *navigator = DesktopPanelRoute::isInside(this) ? ui::Navigator::maybeOf(this)
                                                                 : ui::Navigator::rootOf(this);
    if (!navigator)
        return;
    const AppStrings strings = MirvoContext::strings(this);
    auto *route = ui::dialogRoute(QStringLiteral("month-floating-limit"), [strings](QWidget *parent) {
        auto *dialog = new AppAlertDialog(
            QStringLiteral("month-floating-limit"), strings.t(QStringLiteral("ui.month.calendar.four_floating_dates_maximum")),
            strings.t(QStringLiteral("ui.month.calendar.remove_a_floating_date_before_adding_another")), {}, -1, parent);
        dialog->addAction({QStringLiteral("month-floating-limit-close"), strings.t(QStringLiteral("common.close")),
                           [dialog] { ui::popRouteOf(dialog); }});
        return dialog;
    });
    // The lambda has parameters and no captures because parameters are copied into the coroutine's
    // frame. Captures would live in this temporary lambda and be gone at the end of the statement,
    // while the dialog is still open.
    runDetached([](QPointer<ui::Navigator> navigator, ui::Route *route) -> Task<> {
        if (!navigator)
            co_return;
        auto closed = navigator->pushAndWait(route);
        co_await std::move(closed);
    }(navigator, route));
}

void MonthCalendarScreen::showBarMessage(const QString &text) { showAppMessage(this, text); }

// ---- painting

void MonthCalendarScreen::startPainting(std::optional<CivilDate> target)
{
    // Set before the early return, so a day chosen while painting is already on becomes the target
    // of the next colour pick. A call without a day clears an older target.
    paintTarget_ = target;
    if (painting_)
        return;
    cancelDateMenu();
    painting_ = true;
    eraser_ = false;
    const MonthCalendarDecorationStore::Palette palette =
        decorations_ ? decorations_->displayPalette() : MonthCalendarDecorationStore::Palette{};
    paintColor_.reset();
    // Starts with the palette's second colour, or with the first if there is just one. An empty
    // palette leaves the colour unset. This comes before showPaintOverlay(), which hands the
    // colour to the bar as its selection.
    if (!palette.isEmpty())
        paintColor_ = quint32(palette.size() > 1 ? palette[1].color() : palette[0].color());
    showPaintOverlay();
    markNeedsRebuild();
}

void MonthCalendarScreen::choosePaintColor(std::optional<quint32> color)
{
    paintColor_ = color;
    eraser_ = !color.has_value();
}

// A day chosen through the date menu gets the picked colour directly, without a tap on the grid.
// std::exchange empties the target in the same step, so the next pick does not repaint that day.
void MonthCalendarScreen::pickPaintColor(quint32 color)
{
    if (!paintTarget_ || !decorations_)
        return;
    const CivilDate target = *std::exchange(paintTarget_, std::nullopt);
    MonthCalendarDecorationStore *store = decorations_;
    runDetached(perform([store, target, color]() -> Task<> {
        Task<bool> painting = store->paint(target, qint64(color));
        co_await std::move(painting);
    }));
}

void MonthCalendarScreen::finishPainting()
{
    hidePaintOverlay();
    painting_ = false;
    eraser_ = false;
    paintColor_.reset();
    paintTarget_.reset();
    markNeedsRebuild();
}

void MonthCalendarScreen::showPaintOverlay()
{
    // One overlay at a time, and none without a store to paint into, on an unselected screen or
    // during an export.
    if (paintOverlay_ || !decorations_ || !inputs_.selected || inputs_.exportSelection)
        return;
    QPointer<MonthCalendarScreen> self(this);
    MonthDatePaintBar::Inputs in;
    in.store = decorations_;
    in.selectedColor = paintColor_;
    // The bar reports 0 for the eraser. It becomes a missing colour here, and choosePaintColor()
    // switches the eraser on from that.
    in.onColorChanged = [self](quint32 c) {
        if (self)
            self->choosePaintColor(c == 0 ? std::nullopt : std::optional<quint32>(c));
    };
    in.onDone = [self] {
        if (self)
            self->finishPainting();
    };
    in.onColorPicked = [self](quint32 c) {
        if (self)
            self->pickPaintColor(c);
    };
    in.reportDefault = true;
    paintOverlay_ = showDatePaintBarOverlay(this, in, QStringLiteral("month-paint-overlay"));
}

void MonthCalendarScreen::hidePaintOverlay() { hideDatePaintBarOverlay(paintOverlay_); }

// ---- date and event menus

void MonthCalendarScreen::beginDateMenu(const CivilDate &date, QPointF globalPosition)
{
    if (!inputs_.selected || painting_)
        return;
    inputs_.controller->selectDate(date);
    QPointer<MonthCalendarScreen> self(this);
    // On a desktop host with a pointer the date gets an ordinary menu. Elsewhere the directional
    // menu opens at the press and follows the gesture through onDateMenuUpdate and onDateMenuEnd,
    // so it needs the bookkeeping below.
    if (DesktopPanelRoute::isDesktopHost(this) && CalendarInteraction::usesPointer(this)) {
        DayEventActions hub(this, decorations_, [self] {
            if (self)
                self->startPainting();
        });
        DayEventDateMenuOptions options;
        options.globalPosition = globalPosition;
        options.onShowDay = [self, date] {
            if (self)
                self->showDay(date);
        };
        options.onShowWeek = [self, date] {
            if (self)
                self->showWeek(date);
        };
        // The action holds copies of `hub` and `options`, and perform() keeps the action in its
        // frame until the menu is done. References to the locals would be invalid after the return
        // below.
        runDetached(perform([hub, date, options]() { return hub.dateMenu(date, options); }));
        return;
    }
    const QString identity = MirvoContext::mirvoEvents(this)->identity();
    // sourceNotified() compares these two with the present state to close a menu that has been
    // overtaken; an unset identity means no directional menu is open.
    menuIdentity_ = identity;
    menuDirection_ = direction();
    directional_->show(this, globalPosition, calendarDateActionLabels(this),
                       [self, date, identity](CalendarDirectionalAction action) {
                           if (!self || !isMounted(self) || !self->inputs_.selected)
                               return;
                           // The identity may have changed while the finger was still down. The
                           // choice is then dropped, since the date was picked in another set of
                           // events.
                           if (MirvoContext::mirvoEvents(self)->identity() != identity)
                               return;
                           // Cleared before the action runs: the menu's part is over, and a
                           // notification caused by the action should not cancel it again.
                           self->menuIdentity_.reset();
                           self->menuDirection_.reset();
                           runDetached(self->perform([self, date, action]() -> Task<> {
                               if (!self)
                                   co_return;
                               Task<> running = self->runDateAction(date, action);
                               co_await std::move(running);
                           }));
                       });
}

Task<> MonthCalendarScreen::runDateAction(CivilDate date, CalendarDirectionalAction action)
{
    switch (action) {
    // The date becomes the target, so the next colour picked in the bar goes straight onto it.
    case CalendarDirectionalAction::background: startPainting(date); break;
    case CalendarDirectionalAction::share: {
        Task<> sharing = showDayEventShare(this, date);
        co_await std::move(sharing);
        break;
    }
    case CalendarDirectionalAction::templates: {
        Task<> menu = timeMenu(date);
        co_await std::move(menu);
        break;
    }
    case CalendarDirectionalAction::add: {
        Task<> opening = openEventEditor(this, date);
        co_await std::move(opening);
        break;
    }
    }
}

Task<> MonthCalendarScreen::timeMenu(CivilDate date)
{
    QPointer<MonthCalendarScreen> self(this);
    DayEventTemplateMenuOptions options;
    options.colorsKey = QStringLiteral("month-date-background");
    options.manageKey = QStringLiteral("month-manage-templates");
    options.nowKey = QStringLiteral("month-current-time");
    options.templatePrefix = QStringLiteral("month-template-");
    options.onPaint = [self] {
        if (self)
            self->startPainting();
    };
    Task<> menu = DayEventActions(this, decorations_).templateMenu(date, std::move(options));
    co_await std::move(menu);
}

Task<> MonthCalendarScreen::eventMenu(CalendarEvent event, CivilDate date, std::optional<QPointF> globalPosition)
{
    const QPointer<MonthCalendarScreen> self(this);
    const auto service = MirvoContext::mirvoEvents(this);
    const QString identity = service->identity();
    const AppStrings strings = MirvoContext::strings(this);
    const auto t = [&strings](const char *key) { return strings.t(QString::fromLatin1(key)); };
    std::vector<CalendarMenuItem<QString>> items{
        {QStringLiteral("edit"), t("event.edit"), glyphIcon(Glyph::edit), {}},
        {QStringLiteral("copy"), t("event.duplicate"), glyphIcon(Glyph::copy), {}},
    };
    // Completing is a write and needs the right to edit. On a desktop host it is offered only if
    // events are also used as to-dos.
    if (service->canEdit(event) && (!DesktopPanelRoute::isDesktopHost(this) || settings().useEventsAsTodos()))
        items.push_back({QStringLiteral("complete"), t("ui.month.calendar.toggle_completed"),
                         glyphIcon(Glyph::squareCheck), QStringLiteral("month-event-complete")});
    if (service->canDelete(event))
        items.push_back({QStringLiteral("delete"), t("common.delete"), glyphIcon(Glyph::trash), {}});
    CalendarMenuOptions options;
    options.title = event.title();
    options.globalPosition = globalPosition;
    Task<std::optional<QString>> showing = showCalendarActionMenu<QString>(this, std::move(items), options);
    const std::optional<QString> chosen = co_await std::move(showing);
    // The menu can stay open for a long time. Nothing happens if it was closed without a choice,
    // if the screen is gone, or if the identity is no longer the one the event came from.
    if (!chosen || !self || !isMounted(self) || MirvoContext::mirvoEvents(self)->identity() != identity)
        co_return;
    if (*chosen == QLatin1String("edit") || *chosen == QLatin1String("copy")) {
        OpenEventEditorOptions open;
        open.event = event;
        open.duplicate = *chosen == QLatin1String("copy");
        Task<> opening = openEventEditor(self, date, std::move(open));
        co_await std::move(opening);
    } else if (*chosen == QLatin1String("delete")) {
        Task<> deleting = self->deleteEvent(event);
        co_await std::move(deleting);
    } else if (*chosen == QLatin1String("complete")) {
        Task<> completing = self->perform([self, event, date]() -> Task<> {
            if (!self)
                co_return;
            auto events = MirvoContext::mirvoEvents(self);
            const bool signedIn = self->signedIn();
            // The state on this very date is read when the action runs and its opposite is
            // written, so choosing the entry on an event completed that day opens it again.
            const bool done = MonthCalendarLayout::isCompleted(event, date, signedIn);
            Task<> writing = events->setCompleted(event, !done, date, std::nullopt);
            co_await std::move(writing);
        });
        co_await std::move(completing);
    }
}

Task<std::optional<EventEditScope>> MonthCalendarScreen::scope(CalendarEvent event, bool deleting)
{
    Task<std::optional<EventEditScope>> asking
        = chooseEventRecurrenceScope(this, std::move(event), deleting, QStringLiteral("month-event-scope"));
    co_return co_await std::move(asking);
}

// Asks for the scope, then for a confirmation, and stops without a change if either is declined.
// Service and identity are taken at the start and passed on to the write, so the deletion stays
// bound to the identity under which it was requested, even if another one becomes current while
// the dialogs are open.
Task<> MonthCalendarScreen::deleteEvent(CalendarEvent event)
{
    const QPointer<MonthCalendarScreen> self(this);
    std::shared_ptr<MirvoEventService> service = MirvoContext::mirvoEvents(this);
    const QString identity = service->identity();
    // The event menu checks this as well, but the agenda and the view call this method directly,
    // so the check is repeated ahead of the questions.
    if (!service->canDelete(event))
        co_return;
    // The scope asks in its delete wording: this is no edit.
    Task<std::optional<EventEditScope>> asking = scope(event, true);
    const std::optional<EventEditScope> chosen = co_await std::move(asking);
    if (!chosen || !self || !isMounted(self))
        co_return;
    const AppStrings strings = MirvoContext::strings(self);
    const QString message
        = EventDeletionMessage::forEvents(event.title(), {event}, identity, *service,
                                          strings.t(MirvoEventService::sharedDeletionNoticeKey));
    Task<bool> confirming = confirmAction(self, strings.t(QStringLiteral("common.delete")), message);
    const bool confirmed = co_await std::move(confirming);
    if (!confirmed || !self || !isMounted(self))
        co_return;
    const EventEditScope reach = *chosen;
    Task<> deleting = self->perform([service, event, identity, reach]() -> Task<> {
        Task<> writing = service->deleteEvent(event, identity, event.occurrenceKey(), reach);
        co_await std::move(writing);
    });
    co_await std::move(deleting);
}

// Callers use this without asking whether a menu is open. Identity and direction go together with
// the menu, because sourceNotified() takes a set identity as the sign of an open one.
void MonthCalendarScreen::cancelDateMenu()
{
    directional_->dismiss();
    menuIdentity_.reset();
    menuDirection_.reset();
}

void MonthCalendarScreen::clearError()
{
    // The banner's own button calls this while its click is still being handled. Therefore just
    // the text is dropped here, and the bar itself is removed by updateErrorBanner() in the
    // rebuild.
    errorText_.reset();
    markNeedsRebuild();
}

// ---- layers

void MonthCalendarScreen::rebuild()
{
    ++builds_;
    if (!firstShown_)
        return;
    // Following the source and updating its key come first, because viewInputs() reads events and
    // the source's generation from it. The geometry comes last, when the bars and the floating
    // layer have been made or removed.
    followSources();
    updateSourceKey();
    buildView();
    buildFloating();
    updateSearchStatus();
    updateErrorBanner();
    layoutLayers();
}

void MonthCalendarScreen::updateSearchStatus()
{
    const CalendarSearchScope::State *search = CalendarSearchScope::maybeOf(this);
    const bool show = search && search->filters && inputs_.selected && !inputs_.exportSelection;
    if (!show) {
        // The member is null before the widget is destroyed, and deleting null does nothing, so
        // this can run in each rebuild without a search.
        delete std::exchange(searchStatus_, nullptr);
        return;
    }
    auto *bar = static_cast<MonthScreenBar *>(searchStatus_);
    const AppStrings strings = MirvoContext::strings(this);
    if (!bar) {
        bar = new MonthScreenBar(QStringLiteral("calendar-search-status"), this);
        bar->close()->setObjectName(QStringLiteral("calendar-clear-search"));
        searchStatus_ = bar;
        bar->show();
    }
    const QString keyword = searchKeyword_ ? searchKeyword_(*search->filters).trimmed() : QString();
    bar->label()->setText(keyword.isEmpty() ? strings.t(QStringLiteral("event.search.title"))
                                            : QStringLiteral("\u201C%1\u201D").arg(keyword));
    bar->close()->setText(strings.t(QStringLiteral("common.close")));
    // The way to clear a search can differ from one rebuild to the next. Without dropping the
    // former connection, the button would collect one per rebuild and a single click would run
    // them all. The callback is copied below so that the click does not depend on the search state
    // still existing.
    bar->close()->disconnect();
    const std::function<void()> clear = search->clearSearch.run;
    connect(bar->close(), &QPushButton::clicked, bar, [clear] {
        if (clear)
            clear();
    });
}

void MonthCalendarScreen::updateErrorBanner()
{
    if (!errorText_) {
        delete std::exchange(errorBanner_, nullptr);
        return;
    }
    auto *bar = static_cast<MonthScreenBar *>(errorBanner_);
    if (!bar) {
        bar = new MonthScreenBar(QStringLiteral("month-error-banner"), this);
        // Connected once, when the bar is made: clearError() stays the same for each error, unlike
        // the search's callback above.
        connect(bar->close(), &QPushButton::clicked, this, [this] { clearError(); });
        errorBanner_ = bar;
        bar->show();
    }
    bar->label()->setText(*errorText_);
    bar->close()->setText(MirvoContext::strings(this).t(QStringLiteral("common.close")));
}

MonthCalendarViewInputs MonthCalendarScreen::viewInputs()
{
    const AppSettings &s = settings();
    const auto service = MirvoContext::mirvoEvents(this);
    const AppStrings strings = MirvoContext::strings(this);
    // Weather loaded again as it was keeps the map the rows were built with.
    if (!weatherShared_ || !(*weatherShared_ == weather_))
        weatherShared_ = std::make_shared<const MonthWeatherByDate>(weather_);
    // Made again only after copyDateColors() has dropped it. Between changes of the colours each
    // rebuild passes the same pointer, so the view can tell that nothing is new.
    if (!colorsShared_)
        colorsShared_ = std::make_shared<const MonthDateBackgrounds>(dateColors_);
    MonthCalendarViewInputs in;
    in.settings = s;
    in.active = inputs_.selected;
    in.agendaInSidebar = agendaInSidebar();
    in.events = events();
    in.calendars = calendars();
    in.signedIn = signedIn();
    in.painting = painting_;
    if (inputs_.exportSelection)
        in.exportSelectedDays = inputs_.exportSelection->selectedDays();
    in.today = CalendarDates::now(s.timezone());
    in.locale = strings.intlLocale();
    in.weatherByDate = weatherShared_;
    in.dateBackgroundColors = colorsShared_;
    in.dateBackgroundOpacity = dateOpacity();
    in.agendaMaxHeight = agendaMaxHeight();
    in.popoverAgendaHeight = popoverAgendaHeight();
    in.identity = service->identity();
    in.sourceRevision = source_->generation();
    // The index read the document's own masters; a search's or an export's list is read afresh.
    in.index = source_->indexOf(in.events);
    return in;
}

// The callbacks hold a QPointer and do nothing once the screen is gone, since a row or a panel may
// still call them then. Which of them are set depends on painting and export, so a change of
// either has to be followed by a rebuild to reach the view.
MonthCalendarViewActions MonthCalendarScreen::viewActions()
{
    QPointer<MonthCalendarScreen> self(this);
    MonthCalendarViewActions a;
    a.agendaBuilder = [self](const CivilDate &date, QWidget *parent) -> QWidget * {
        return self ? self->agenda(date, parent, false) : new QWidget(parent);
    };
    a.agendaPreviewBuilder = [self](const CivilDate &date, QWidget *parent) -> QWidget * {
        return self ? self->agenda(date, parent, true) : new QWidget(parent);
    };
    a.onDateTap = [self](const CivilDate &d) {
        if (self)
            self->onDateTap(d);
    };
    // While painting, a double tap, adding and the menus are left out, because a tap is meant to
    // colour the day. An export selection leaves out adding as well.
    if (!painting_) {
        a.onDateDoubleTap = [self](const CivilDate &d) {
            if (self)
                self->showDay(d);
        };
        if (!inputs_.exportSelection) {
            a.onAddDate = [self](const CivilDate &d) {
                if (self)
                    self->addDate(d);
            };
        }
    }
    a.onShowDay = [self](const CivilDate &d) {
        if (self)
            self->showDay(d);
    };
    a.onShowWeek = [self](const CivilDate &d) {
        if (self)
            self->showWeek(d);
    };
    if (!painting_) {
        a.onDateMenuStart = [self](const CivilDate &d, QPointF p) {
            if (self)
                self->beginDateMenu(d, p);
        };
        a.onEventMenu = [self](const CalendarEvent &e, const CivilDate &d, std::optional<QPointF> p) {
            if (self)
                runDetached(self->eventMenu(e, d, p));
        };
        a.onEventContextMenu = [self](const CalendarEvent &e, const CivilDate &d, QPointF p) {
            if (self)
                runDetached(self->eventMenu(e, d, p));
        };
    }
    a.onDelete = [self](const CalendarEvent &e) {
        if (self)
            runDetached(self->deleteEvent(e));
    };
    a.onDateMenuUpdate = [self](QPointF p) {
        if (self)
            self->directional_->update(p);
    };
    a.onDateMenuEnd = [self] {
        if (self)
            self->cancelDateMenu();
    };
    a.onDateMenuCancel = a.onDateMenuEnd;
    a.onEventTap = [self](const CalendarEvent &e, const CivilDate &d) {
        if (!self)
            return;
        // Event chips cover part of a day, so while painting a tap on one colours its day instead
        // of opening the editor.
        if (self->painting_)
            self->onDateTap(d);
        else
            runDetached(toggleEventEditor(self, d, e));
    };
    a.onToggleCompleted = [self](const CalendarEvent &e, const CivilDate &d, bool done) {
        if (!self)
            return;
        // Here the wanted state comes from the row and is written as given; the event menu works
        // it out from the present state instead.
        runDetached(self->perform([self, e, d, done]() -> Task<> {
            if (!self)
                co_return;
            auto service = MirvoContext::mirvoEvents(self);
            Task<> completing = service->setCompleted(e, done, d, std::nullopt);
            co_await std::move(completing);
        }));
    };
    a.onShowCalendars = [self] {
        if (self)
            runDetached(showCalendarVisibilitySheet(self));
    };
    a.onOpenYear = inputs_.onOpenYear;
    a.onDataChanged = [self] {
        if (self)
            self->dataChanged();
    };
    a.onAgendaVisibilityChanged = [self](bool visible) {
        if (self)
            self->persistAgendaVisibility(visible);
    };
    // Dragging is off while painting and for events the service does not hold, as there would be
    // nothing to write the move to.
    a.canDragEvent = [self](const CalendarEvent &e) {
        return self && !self->painting_ && MirvoContext::mirvoEvents(self)->hasEvent(e.id());
    };
    a.canDelete = [self](const CalendarEvent &e) { return self && MirvoContext::mirvoEvents(self)->canDelete(e); };
    a.onMove = [self](const CalendarEvent &e, const CivilDate &d) {
        if (self)
            runDetached(self->move(e, d));
    };
    a.onRememberDragOrigin = [self](const CalendarEvent &e, const CivilDate &d) {
        if (self)
            self->rememberDragOrigin(e, d);
    };
    return a;
}

void MonthCalendarScreen::buildView()
{
    MonthCalendarViewInputs in = viewInputs();
    MonthCalendarViewActions a = viewActions();
    // The first build replaces the placeholder by the view; later ones keep the view and give it
    // new inputs, so it does not lose what it has already built. A new controller is set before
    // the inputs, which were read for that controller.
    if (!view_) {
        delete std::exchange(body_, nullptr);
        view_ = new MonthCalendarView(*inputs_.controller, std::move(in), std::move(a), this, *clock_);
        view_->setObjectName(QStringLiteral("month-calendar-view"));
        // Placed below its siblings, so that it does not cover a bar or layer that already exists.
        view_->lower();
        // Sized before it shows: its months are built once, for this size.
        view_->setGeometry(rect());
        view_->show();
        // From here body_ and view_ are the same widget, and layoutLayers() goes on working
        // through body_.
        body_ = view_;
    } else {
        if (&view_->controller() != inputs_.controller)
            view_->setController(*inputs_.controller);
        view_->setInputs(std::move(in));
        view_->setActions(std::move(a));
    }
}

// Makes a new agenda panel for a date. The preview is a bare one with its own size, without
// callbacks and not draggable; the full panel gets its actions wired back to the screen.
QWidget *MonthCalendarScreen::agenda(const CivilDate &date, QWidget *parent, bool preview)
{
    const AppSettings &s = settings();
    const bool vertical = s.scrollDirection() == kVertical;
    const bool pop = s.japan().value<QString>(QStringLiteral("eventListDisplayMode")) == QLatin1String("pop");
    QPointer<MonthCalendarScreen> self(this);
    MonthAgendaPanel::Config c;
    c.date = date;
    if (inputs_.exportSelection && !inputs_.exportItems.isEmpty())
        c.calendarIds = inputs_.exportItems;
    c.readOnly = inputs_.exportSelection != nullptr;
    if (preview) {
        c.toolbarMode = false;
        c.headerAdd = true;
        c.draggable = false;
        c.popoverPresentation = false;
        // The toggle card asks before it exists: the panel reads the app's
        // services while it is made, so it starts under the screen.
        auto *panel = new MonthAgendaPanel(c, parent ? parent : this, *clock_);
        panel->resize(352, 160);
        return panel;
    }
    c.onClose = [self] {
        if (self)
            self->setAgendaVisible(false);
    };
    c.onAdd = [self, date] {
        if (self)
            runDetached(openEventEditor(self, date));
    };
    c.onShowDay = [self, date] {
        if (self)
            self->showDay(date);
    };
    c.onDateMenuStart = [self](CivilDate d, QPointF p) {
        if (self)
            self->beginDateMenu(d, p);
    };
    c.onEventMenu = [self](CalendarEvent e, CivilDate d, std::optional<QPointF> p) {
        if (self)
            runDetached(self->eventMenu(std::move(e), d, p));
    };
    // The panel gets a delete action unless the months scroll horizontally with the agenda below
    // them; beside the calendar it has one in both directions.
    if (s.scrollDirection() != QLatin1String("horizontal") || agendaInSidebar())
        c.onDelete = [self](CalendarEvent e) {
            if (self)
                runDetached(self->deleteEvent(std::move(e)));
        };
    c.onDateMenuMove = [self](QPointF p) {
        if (self)
            self->directional_->update(p);
    };
    c.onDateMenuEnd = [self] {
        if (self)
            self->cancelDateMenu();
    };
    c.onDateMenuCancel = c.onDateMenuEnd;
    c.onDisplayModeChosen = [self](QString mode) {
        if (self)
            runDetached(self->chooseDisplayMode(std::move(mode)));
    };
    c.onFloatingDateChosen = [self, date](QString type) {
        if (self)
            runDetached(self->pinDate(date, std::move(type)));
    };
    c.onOpenEvent = [self](CalendarEvent e, CivilDate d) {
        if (self)
            runDetached(toggleEventEditor(self, d, e));
    };
    MonthCalendarController *controller = inputs_.controller;
    // The drag callbacks hold the controller itself, not the screen, so a drag ends on the
    // controller it was started with. That controller has to outlive the panel.
    c.onDragMoved = [controller](QPointF p) { controller->updateEventDrag(p); };
    c.onDragStarted = [self](CalendarEvent e, CivilDate d) {
        if (self)
            self->rememberDragOrigin(e, d);
    };
    // On these hosts the drag ends after the pointer event that released it has been handled; on
    // the others it ends at once.
    if (DesktopPanelRoute::hostPlatformOf(this) == TargetPlatform::other)
        c.onDragEnded = [controller] { controller->endEventDragAfterPointerEvent(); };
    else
        c.onDragEnded = [controller] { controller->endEventDrag(); };
    c.toolbarMode = vertical;
    c.headerAdd = false;
    c.draggable = true;
    // The same condition under which popoverAgendaHeight() has a value, so panel and height have
    // to change together.
    c.popoverPresentation = vertical && pop;
    return new MonthAgendaPanel(c, parent, *clock_);
}

void MonthCalendarScreen::buildFloating()
{
    // The layer exists for vertical scrolling outside an export. Removing it leaves the store
    // floating_ untouched, so the pinned dates are there again when the layer is next made.
    const bool show = direction() == kVertical && !inputs_.exportSelection;
    if (!show) {
        delete std::exchange(floatingLayer_, nullptr);
        return;
    }
    QPointer<MonthCalendarScreen> self(this);
    MonthFloatingDisplayLayer::Inputs in;
    in.selectedDate = inputs_.controller->selectedDate();
    in.today = today();
    in.settings = settings();
    in.locale = MirvoContext::strings(this).intlLocale();
    in.eventsOn = [self](const CivilDate &d) { return self ? self->eventsOn(d) : std::vector<CalendarEvent>{}; };
    MonthCalendarController *controller = inputs_.controller;
    in.onOpen = [controller](const CivilDate &d) {
        MonthCalendarController::JumpOptions o;
        o.force = true;
        o.recenter = true;
        controller->jumpToDate(d, o);
    };
    // The event's own colour wins, then that of its calendar, then the seed colour of the
    // settings. The stored numbers are read as ARGB with their alpha, so 0x80FF0000 is a
    // half-transparent red. Without the screen the colour is invalid.
    in.colorOf = [self](const CalendarEvent &e) -> QColor {
        if (e.color())
            return QColor::fromRgba(quint32(*e.color()));
        if (self) {
            for (const MirvoCalendar &c : *self->calendars()) {
                if (c.id() == e.calendarId())
                    return QColor::fromRgba(quint32(c.color()));
            }
            return QColor::fromRgba(quint32(self->settings().seedColor()));
        }
        return QColor();
    };
    in.onError = [self](const QString &text) {
        if (self && isMounted(self))
            self->showBarMessage(text);
    };
    if (!floatingLayer_) {
        floatingLayer_ = new MonthFloatingDisplayLayer(*floating_, std::move(in), this);
        floatingLayer_->setObjectName(QStringLiteral("month-floating-layer"));
        floatingLayer_->show();
    } else {
        floatingLayer_->setInputs(std::move(in));
    }
}

void MonthCalendarScreen::layoutLayers()
{
    body_->setGeometry(rect());
    if (floatingLayer_)
        floatingLayer_->setGeometry(0, 24, width(), std::max(0, height() - 24));
    if (searchStatus_) {
        // The search bar keeps 16 px to the sides and 8 px to the bottom: in a screen of 400 x 600
        // a bar 40 px high is placed at 16, 552 and is 368 px wide.
        const int w = std::max(0, width() - 32);
        const int h = searchStatus_->sizeHint().height();
        searchStatus_->setGeometry(16, height() - 8 - h, w, h);
    }
    if (errorBanner_) {
        // The banner is centred and at most 480 px wide: a width of 800 gives 480 px at x = 160, a
        // width of 400 gives 368 px at x = 16.
        const int w = std::min(width() - 32, 480);
        const int h = errorBanner_->sizeHint().height();
        errorBanner_->setGeometry((width() - w) / 2, 8, w, h);
    }
    // The layers come into being in different rebuilds, so their stacking would depend on which
    // was made last. Raising them again in a fixed order puts the error banner over the search bar
    // and both over the floating dates.
    ui::raiseInOrder({floatingLayer_, searchStatus_, errorBanner_});
}

void MonthCalendarScreen::resizeEvent(QResizeEvent *event)
{
    ui::View::resizeEvent(event);
    layoutLayers();
}

// Runs the first-paint hook once. std::exchange empties the member before the call, so a paint
// caused by the hook does not start it again. As long as the visible month has no projection yet,
// the hook is kept for a later paint.
void MonthCalendarScreen::paintEvent(QPaintEvent *event)
{
    ui::View::paintEvent(event);
    // The first paint that draws the grid of the visible month: its rows paint in this pass.
    if (firstPaint_ && view_ && view_->blockBuilder().hasProjection(inputs_.controller->visibleMonth()))
        std::exchange(firstPaint_, {})(*this);
}
