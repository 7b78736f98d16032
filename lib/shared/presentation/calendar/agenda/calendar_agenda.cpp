/*
 * Shows the selected day of a month controller as a header over one continuous list of days, and
 * turns notices from the controller, the decorations, the sync service, the app's state and the
 * minute clock into rebuilds. A rebuild first compares a fingerprint of the data source and drops
 * the caches if it changed, then settles whether the agenda is active, and then configures the
 * list, which calls back for the events and cards of each day it builds. That order matters, since
 * the list reads the caches and the active flag while it is built. A generation counter decides
 * whether the existing list is kept with its scroll position or replaced by one that starts at the
 * selected day. Drags keep an origin day and a source identity until they end, so that a drop
 * knows where the event came from and under which identity.
 */
#include "shared/presentation/calendar/agenda/calendar_agenda.h"

#include "shared/app/app_lifecycle.h"
#include "shared/app/app_scope.h"
#include "shared/app/ticker_mode.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/actions/day_event_actions.h"
#include "shared/presentation/calendar/calendar_screen_builders.h"
#include "shared/presentation/calendar/event/event_editor_host.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/card.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/segmented_control.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/calendar_sync/calendar_sync_engine.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/layout/month_calendar_layout.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/icu_date_format.h"
#include "shared/utils/json.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>

namespace {

const QString kTodoFilterMode = QStringLiteral("todoFilterMode");

// The name becomes the last part of a card's cache key, so two presentations must not share one.
// The return after the switch covers a value outside the enumerators.
QString presentationName(DayEventPresentation presentation)
{
    switch (presentation) {
    case DayEventPresentation::list: return QStringLiteral("list");
    case DayEventPresentation::grouped: return QStringLiteral("grouped");
    case DayEventPresentation::timeline: return QStringLiteral("timeline");
    case DayEventPresentation::strip: return QStringLiteral("strip");
    }
    return QStringLiteral("list");
}

// Reads the to-do filter: 0 keeps all events, 1 the open ones, 2 the completed ones. A preference
// that holds no 64-bit integer makes get_if return null and counts as 0, so nothing is filtered
// out.
qint64 todoFilterOf(const AppSettings &settings)
{
    const PreferenceValue value = settings.japan()[kTodoFilterMode];
    const qint64 *mode = std::get_if<qint64>(&value);
    return mode ? *mode : 0;
}

// The tonal button back to the selected day: an arrow and the date.
class ReturnButton : public ui::Themed<QAbstractButton> {
public:
    explicit ReturnButton(QWidget *parent) : Themed(parent)
    {
        setObjectName(QStringLiteral("adaptive-agenda-return-selected"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
    }
    // The preferred width depends on the text, so updateGeometry has to follow setText. The
    // accessible name is set alongside it because the button paints its label itself.
    void setContent(Glyph arrow, const QString &label)
    {
        arrow_ = arrow;
        setText(label);
        setAccessibleName(label);
        updateGeometry();
        update();
    }
    Glyph arrow() const { return arrow_; }
    // Adds up left margin 16, glyph 18, gap 8, the text and right margin 24. A label 50 wide gives
    // 116, and paintEvent subtracts the same numbers to get its 50 back, so the two must change
    // together or the label is cut off.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(ui::Theme::read(this).font(ui::TextTheme::labelLarge));
        return QSize(16 + 18 + 8 + metrics.horizontalAdvance(text()) + 24, 40);
    }

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *) override
    {
        const ui::ThemeData &theme = ui::Theme::read(this);
        const ColorScheme &s = theme.scheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::roleColor(s.secondaryContainer));
        p.drawRoundedRect(area, area.height() / 2, area.height() / 2);
        // Hover and press lay a thin film of the content colour over the pill, 8% for hover and
        // 10% while pressed. It is drawn before the glyph and the text so that these keep their
        // full colour.
        if (underMouse() || isDown()) {
            p.setBrush(ui::roleColor(s.onSecondaryContainer, isDown() ? 0.10 : 0.08));
            p.drawRoundedRect(area, area.height() / 2, area.height() / 2);
        }
        const QColor content = ui::roleColor(s.onSecondaryContainer);
        paintGlyph(p, arrow_, QRectF(16, (height() - 18) / 2.0, 18, 18), content);
        p.setPen(content);
        p.setFont(theme.font(ui::TextTheme::labelLarge));
        p.drawText(QRectF(16 + 18 + 8, 0, width() - 16 - 18 - 8 - 24, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    Glyph arrow_ = Glyph::arrowUp;
};

} // namespace

// Builds the fixed widgets, then subscribes to the notices that can outdate them. The list and the
// filter are left to rebuild, because they need the services and settings found there.
CalendarAgenda::CalendarAgenda(Inputs inputs, QWidget *parent, Clock &clock)
    : ui::View(parent), inputs_(std::move(inputs)), clock_(&clock),
      dragged_(std::nullopt,
               [](const std::optional<CalendarEvent> &a, const std::optional<CalendarEvent> &b) {
                   // Two dragged events count as equal when both are absent or both have the same
                   // event key. Other differences between two copies of the event do not make a
                   // new value.
                   return a.has_value() == b.has_value() &&
                          (!a || MonthCalendarLayout::eventKey(*a) == MonthCalendarLayout::eventKey(*b));
               }),
      clockTimer_(clock)
{
    setObjectName(QStringLiteral("adaptive-calendar-agenda"));
    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("adaptive-agenda-date-info"));
    auto *row = new QHBoxLayout(header_);
    row->setContentsMargins(16, 4, 8, 4);
    row->setSpacing(8);
    dateLabel_ = new PlainLabel(header_);
    static_cast<PlainLabel *>(dateLabel_)->setTextStyle(ui::TextTheme::titleMedium);
    row->addWidget(dateLabel_, 1);
    add_ = new IconButton(Glyph::plus, QString(), header_);
    add_->setObjectName(QStringLiteral("adaptive-agenda-add"));
    connect(add_, &QAbstractButton::clicked, this, [this] {
        Task<> creating = DayEventActions(this, inputs_.decorations).create(selected_);
        (void)creating;
    });
    row->addWidget(add_);
    divider_ = new Divider(this);
    return_ = new ReturnButton(this);
    return_->hide();
    connect(return_, &QAbstractButton::clicked, this, [this] { returnToSelected(); });

    // A change of the app's state rebuilds even if activity stays the same. Coming back to the
    // foreground thus also checks the data source again and fills days that were left uncomputed
    // while the agenda rested.
    lifecycleListener_ = ui::AppLifecycle::instance().listen([this] {
        appActive_ = ui::AppLifecycle::instance().state() == ui::AppLifecycleState::resumed;
        synchronizeActivity();
        markNeedsRebuild();
    });
    // Here a rebuild is asked for only when the change really switched the agenda on or off, so
    // unrelated ticker notices cost no more than the check.
    tickerListener_ = ui::tickerModeChanges().listen([this] {
        const bool was = active_;
        synchronizeActivity();
        if (was != active_)
            markNeedsRebuild();
    });
    listen(inputs_.controller);
    if (inputs_.decorations)
        decorationListener_ = inputs_.decorations->listen([this] { markNeedsRebuild(); });
    markNeedsRebuild();
}

// The subscriptions go first because their callbacks capture this object. Once they are released
// and the clock is stopped, no notice can reach the notifiers that are disposed after them.
CalendarAgenda::~CalendarAgenda()
{
    controllerListener_ = {};
    dragListener_ = {};
    decorationListener_ = {};
    syncListener_ = {};
    lifecycleListener_ = {};
    tickerListener_ = {};
    clockTimer_.stop();
    dragged_.dispose();
    dragOffset_.dispose();
}

// Moves the subscriptions to another controller. The old ones are released even when the new
// controller is null; the selected day then keeps its last value.
void CalendarAgenda::listen(MonthCalendarController *controller)
{
    controllerListener_ = {};
    dragListener_ = {};
    if (!controller)
        return;
    // Day and revision are copied before subscribing, so selectionChanged has a baseline and the
    // controller's present state is not mistaken for a change.
    selected_ = controller->selectedDate();
    refreshRevision_ = controller->refreshRevision();
    controllerListener_ = controller->listen([this] { selectionChanged(); });
    dragListener_ = controller->dragHolder().listen([this] { dragChanged(); });
}

// Follows another sync service, or none. Assigning the new subscription replaces the one held
// before, so a former service no longer triggers sourceChanged.
void CalendarAgenda::listenSync(DataSyncService *sync)
{
    // The account service relays its sync engine's notifications.
    sync_ = sync;
    syncListener_ = sync_ ? sync_->listen([this] { sourceChanged(); }) : Subscription();
}

// Compares the old inputs with the new ones so that subscriptions move only when their source
// really changed. Replacing onShowMonth alone needs no extra step, since the list's callbacks read
// inputs_ at the time they run.
void CalendarAgenda::setInputs(Inputs inputs)
{
    const Inputs old = std::exchange(inputs_, std::move(inputs));
    if (old.decorations != inputs_.decorations) {
        decorationListener_ = inputs_.decorations ? inputs_.decorations->listen([this] { markNeedsRebuild(); })
                                                  : Subscription();
    }
    if (old.controller != inputs_.controller) {
        listen(inputs_.controller);
        // The range on screen belonged to the former controller's days, so it is forgotten. The
        // new generation makes buildList create a list that starts at the new controller's day
        // instead of reusing the scrolled one.
        visibleRange_.reset();
        ++listGeneration_;
    }
    markNeedsRebuild();
}

// Names the identity the events belong to right now. Without a repository that is the guest
// identity. A drag stores the result, and sourceChanged compares it later to notice that the
// identity changed midway.
QString CalendarAgenda::identityNow() const
{
    if (!repository_)
        return MirvoEventService::guestIdentity;
    try {
        return MirvoEventService(*repository_, sync_ ? *sync_ : DataSyncService::instance()).identity();
    } catch (...) {
        // A failed lookup yields an empty string instead of an exception, because this runs inside
        // notice and drag callbacks. The empty value differs from any identity that is not empty,
        // so a running drag is then cancelled by sourceChanged.
        return QString();
    }
}

// Collects what the cached events and cards depend on: the repository and its revision, the
// settings that affect them, the session, the engine's counters and the search filters. Repository
// and filters are compared by address. A new setting that changes what eventsOn returns must be
// covered here, or old results stay in the cache.
CalendarAgenda::Fingerprint CalendarAgenda::fingerprint()
{
    Fingerprint f;
    f.repository = repository_;
    if (repository_) {
        f.revision = repository_->revision();
        const AppSettings &settings = repository_->workspace().settings();
        f.zone = settings.timezone();
        f.showCompleted = settings.showCompleted();
        f.todos = settings.useEventsAsTodos();
        f.todoFilter = todoFilterOf(settings);
    }
    if (sync_) {
        const SessionPtr session = sync_->session();
        f.session = session ? session->serial() : 0;
        const CalendarSyncEngine &engine = sync_->engine();
        f.engineUser = engine.userId();
        f.activations = engine.activationCount();
        f.generation = engine.dataGeneration();
    }
    f.filters = CalendarSearchScope::filtersOf(this).get();
    return f;
}

// Drops the caches when the fingerprint differs from the last one and returns whether it did. The
// first call has nothing to compare with and counts as a change.
bool CalendarAgenda::synchronizeSource()
{
    const Fingerprint now = fingerprint();
    if (fingerprint_ && *fingerprint_ == now)
        return false;
    fingerprint_ = now;
    clearCaches();
    return true;
}

// The three containers are emptied together, because the order queue must name exactly the days in
// eventsCache_ and cards are evicted along with their day.
void CalendarAgenda::clearCaches()
{
    eventsCache_.clear();
    cacheOrder_.clear();
    cardCache_.clear();
}

// The agenda is active when the app is resumed, tickers are enabled here and its route, if it has
// one, is the current one. This only sets the flag and the clock; callers decide whether a rebuild
// is needed.
void CalendarAgenda::synchronizeActivity()
{
    const ui::Route *route = ui::Route::of(this);
    active_ = appActive_ && ui::tickersEnabled(this) && (!route || route->isCurrent());
    if (!active_) {
        clockTimer_.stop();
        return;
    }
    // A running clock is left alone. Rebuilds call this too, and restarting a clock 40 seconds
    // into its minute on each of them would push the tick back again and again.
    if (!clockTimer_.isActive())
        clockTimer_.start(clockMs, [this] { clockTick(); });
}

void CalendarAgenda::clockTick()
{
    // Every minute the days are drawn again (today moves on, the past fades).
    markNeedsRebuild();
    if (active_)
        clockTimer_.start(clockMs, [this] { clockTick(); });
}

// Handles two kinds of notice: a new selected day and a raised refresh revision. Notices that
// change neither are ignored, so other controller changes do not rebuild the agenda.
void CalendarAgenda::selectionChanged()
{
    MonthCalendarController *controller = inputs_.controller;
    if (!controller)
        return;
    const CivilDate day = controller->selectedDate();
    const int counter = controller->refreshRevision();
    if (day != selected_ || counter != refreshRevision_) {
        selected_ = day;
        visibleRange_.reset();
        // Only a refresh that asks for recentering starts a new list. For a plain change of day
        // the existing list gets the new date through setConfig, which leaves the scrolling alone
        // if that day is already its current one.
        if (counter != refreshRevision_ && controller->recenter())
            ++listGeneration_;
        markNeedsRebuild();
    }
    refreshRevision_ = counter;
}

// Finds the day an event starts on. An all-day event uses the first ten characters of its start
// with no zone conversion, so "2024-05-03T00:00" stays 3 May everywhere. A timed one is converted
// to the workspace's zone: 20:00 UTC on 3 May is 4 May in Tokyo. If an all-day start cannot be
// parsed, the selected day stands in.
CivilDate CalendarAgenda::eventStart(const CalendarEvent &event) const
{
    if (event.allDay()) {
        if (auto date = CivilDate::parse(QStringView(event.start()).left(10)))
            return *date;
        return selected_;
    }
    const QString zone = repository_ ? repository_->workspace().settings().timezone() : QStringLiteral("UTC");
    return CalendarDates::inZone(event.start(), zone).date();
}

// Mirrors the controller's drag into the two notifiers the list listens to. When the drag is over,
// the origin and identity are forgotten and both notifiers go empty, which also ends the list's
// auto-scrolling.
void CalendarAgenda::dragChanged()
{
    const std::optional<MonthEventDrag> &drag = inputs_.controller->dragHolder().value();
    if (!drag) {
        dragOrigin_.reset();
        dragIdentity_.reset();
    } else if (!dragIdentity_) {
        // A drag that began elsewhere: it came from its own start, under the source in force.
        dragIdentity_ = identityNow();
        dragOrigin_ = eventStart(drag->event);
    }
    dragged_.setValue(drag ? std::optional<CalendarEvent>(drag->event) : std::nullopt);
    dragOffset_.setValue(drag ? drag->offset : std::nullopt);
}

// Ends the drag at the controller first and then clears the origin and identity itself, so they
// are gone even when there is no controller to send a notice.
void CalendarAgenda::endDrag()
{
    if (inputs_.controller)
        inputs_.controller->endEventDrag();
    dragOrigin_.reset();
    dragIdentity_.reset();
}

// A drag started under another identity is given up before the caches are checked, so that an
// event of the former account cannot be dropped into the new one. A rebuild follows only if the
// fingerprint changed.
void CalendarAgenda::sourceChanged()
{
    if (dragIdentity_ && identityNow() != *dragIdentity_)
        endDrag();
    if (synchronizeSource())
        markNeedsRebuild();
}

// Returns the cached events of a day or asks the registered month source for them. An inactive
// agenda computes nothing: an uncached day yields an empty list that is not stored, so the day is
// computed properly after the agenda wakes.
QList<CalendarEvent> CalendarAgenda::eventsOn(const CivilDate &day)
{
    const QString key = day.toString();
    // While resting it only hands out what it has.
    if (!active_)
        return eventsCache_.value(key);
    if (auto it = eventsCache_.constFind(key); it != eventsCache_.constEnd())
        return *it;
    QList<CalendarEvent> events;
    const CalendarScreenBuilders::EventsOn &source = CalendarScreenBuilders::current().monthEventsOn;
    const AppSettings settings = repository_ ? repository_->workspace().settings() : AppSettings::windowsDefaults();
    const bool todos = settings.useEventsAsTodos();
    if (source)
        events = source(this, day, todos ? std::optional<bool>(true) : std::nullopt);
    if (todos) {
        const qint64 mode = todoFilterOf(settings);
        // Mode 1 makes completed false and removes the events that are done; mode 2 makes it true
        // and removes the open ones. The filter runs before caching, which is why the mode is part
        // of the fingerprint.
        if (mode != 0) {
            const bool completed = mode == 2;
            events.removeIf([completed](const CalendarEvent &e) { return e.completed() != completed; });
        }
    }
    eventsCache_.insert(key, events);
    cacheOrder_.push_back(key);
    // Evicts days in the order they were added, not by last use: with 128 days cached, the 129th
    // pushes out the first. A key enters the queue once, since a cached day returns earlier. The
    // day's cards go with it, found by the day and the separator that begin their keys.
    while (eventsCache_.size() > cachedDays && !cacheOrder_.empty()) {
        const QString oldest = cacheOrder_.front();
        cacheOrder_.pop_front();
        eventsCache_.remove(oldest);
        const QString prefix = oldest + QLatin1Char('|');
        cardCache_.removeIf([&prefix](const QHash<QString, DayEventCard::Config>::iterator it) {
            return it.key().startsWith(prefix);
        });
    }
    return events;
}

namespace {

// Joins day, event key and presentation name with a bar. The day has to come first, because
// eventsOn evicts a day's cards by that prefix.
QString cardKey(const CivilDate &day, const CalendarEvent &event, DayEventPresentation presentation)
{
    return day.toString() + QLatin1Char('|') + MonthCalendarLayout::eventKey(event) + QLatin1Char('|') +
           presentationName(presentation);
}

} // namespace

bool CalendarAgenda::hasCachedCard(const CivilDate &day, const CalendarEvent &event,
                                   DayEventPresentation presentation) const
{
    return cardCache_.contains(cardKey(day, event, presentation));
}

// What is cached is the card's configuration, not the widget: each call makes a new card that
// belongs to the given parent. The callbacks capture event and day by value, so they describe the
// data as it was when the entry was made, until clearCaches drops it.
QWidget *CalendarAgenda::eventCard(const CalendarEvent &event, const CivilDate &day, DayEventPresentation presentation,
                                   QWidget *parent)
{
    const QString dayText = day.toString();
    const QString eventKey = MonthCalendarLayout::eventKey(event);
    const QString key = cardKey(day, event, presentation);
    auto it = cardCache_.find(key);
    if (it == cardCache_.end()) {
        // Callbacks may run after the agenda is gone, so they hold a guarded pointer and check it.
        // Decorations and controller are read through it when the callback runs, so a cached card
        // follows setInputs.
        const QPointer<CalendarAgenda> self(this);
        DayEventCard::Config config;
        config.event = event;
        config.day = day;
        config.presentation = presentation;
        config.fixedHeight = cardHeight;
        config.onTap = [self, event, day] {
            if (!self)
                return;
            Task<> opening = toggleEventEditor(self, day, event);
            (void)opening;
        };
        config.onSecondaryTap = [self, event, day] {
            if (!self)
                return;
            Task<> menu = DayEventActions(self, self->inputs_.decorations).menu(event, day);
            (void)menu;
        };
        config.onComplete = [self, event, day] {
            if (!self)
                return;
            Task<> completing = DayEventActions(self, self->inputs_.decorations).complete(event, day);
            (void)completing;
        };
        config.onDelete = [self, event] {
            if (!self)
                return;
            Task<> deleting = DayEventActions(self, self->inputs_.decorations).deleteEvent(event);
            (void)deleting;
        };
        // The origin is the day the card was picked up on, not the event's start. For an event
        // from 10 to 12 May dragged by its card on the 11th, the origin is the 11th. dragChanged
        // would fill in the 10th if it found no identity yet.
        config.onDragStarted = [self, event, day] {
            if (!self || !self->inputs_.controller)
                return;
            // Remembered first: the controller's notice keeps them.
            self->dragOrigin_ = day;
            self->dragIdentity_ = self->identityNow();
            self->inputs_.controller->startEventDrag(event);
        };
        config.onDragUpdate = [self](QPointF position) {
            if (self && self->inputs_.controller)
                self->inputs_.controller->updateEventDrag(position);
        };
        config.onDragEnd = [self] {
            if (self)
                self->endDrag();
        };
        it = cardCache_.insert(key, config);
    }
    auto *card = new DayEventCard(*it, parent);
    card->setObjectName(QStringLiteral("adaptive-agenda-event-") + dayText + QLatin1Char('-') + eventKey);
    return card;
}

// Origin and identity are read before endDrag, which clears both. If no drag was recorded, the
// event's own start and the present identity are used instead.
void CalendarAgenda::dropEvent(const CalendarEvent &event, const CivilDate &day)
{
    const CivilDate origin = dragOrigin_.value_or(eventStart(event));
    const QString identity = dragIdentity_.value_or(identityNow());
    endDrag();
    Task<> dropping = DayEventActions(this, inputs_.decorations).drop(event, origin, day, identity);
    (void)dropping;
}

// The selected day did not change, so passing it to the existing list again might not move it.
// Raising the generation makes buildList create a new list that starts there, and with no known
// range the button hides until the list reports one.
void CalendarAgenda::returnToSelected()
{
    ++listGeneration_;
    visibleRange_.reset();
    markNeedsRebuild();
}

// Writes the mode as a patch of the "japan" settings and keeps no copy here: the control shows
// whatever the settings hold at the next rebuild. The lambda captures the repository pointer
// instead of this object.
void CalendarAgenda::setTodoFilter(int mode)
{
    if (!repository_)
        return;
    WorkspaceRepository *repository = repository_;
    Task<> writing = runMutation(this, [repository, mode] {
        return repository->updateSettings(Json{{"japan", {{kTodoFilterMode.toStdString(), mode}}}});
    });
    (void)writing;
}

// Describes the list anew on each rebuild and then updates or replaces it. The callbacks hold a
// guarded pointer, and the event and card ones return an empty result once the agenda is gone.
void CalendarAgenda::buildList()
{
    DayContinuousList::Config config;
    config.date = selected_;
    const QPointer<CalendarAgenda> self(this);
    config.eventsOn = [self](const CivilDate &day) { return self ? self->eventsOn(day) : QList<CalendarEvent>(); };
    config.eventBuilder = [self](const CalendarEvent &event, const CivilDate &day, DayEventPresentation presentation,
                                 QWidget *parent) -> QWidget * {
        return self ? self->eventCard(event, day, presentation, parent) : new QWidget(parent);
    };
    config.onSelectDate = [](const CivilDate &) {};
    // The range decides whether the return button is needed and where it sits, so a change has to
    // rebuild the agenda. The mounted check drops a late report from a list that is being taken
    // down.
    config.onVisibleRangeChanged = [self](const DayDateRange &range) {
        if (!self || !ui::isMounted(self))
            return;
        self->visibleRange_ = range;
        self->markNeedsRebuild();
    };
    config.onReturnToSource = [self] {
        if (self && self->inputs_.onShowMonth)
            self->inputs_.onShowMonth();
    };
    // Runs when a date is double-tapped. The controller jumps to the day before the month is
    // shown, so that the month opens on it.
    config.onShowMonth = [self](const CivilDate &day) {
        if (!self)
            return;
        if (self->inputs_.controller)
            self->inputs_.controller->jumpToDate(day);
        if (self->inputs_.onShowMonth)
            self->inputs_.onShowMonth();
    };
    config.onDropEvent = [self](const CalendarEvent &event, const CivilDate &day) {
        if (self)
            self->dropEvent(event, day);
    };
    config.onDateMenu = [self](const CivilDate &day, QPointF position) {
        if (!self)
            return;
        DayEventDateMenuOptions options;
        options.globalPosition = position;
        Task<> menu = DayEventActions(self, self->inputs_.decorations).dateMenu(day, options);
        (void)menu;
    };
    config.decorations = inputs_.decorations;
    // The list receives pointers to the agenda's own notifiers, not copies. It listens to them to
    // show its scroll pills and to scroll during a drag.
    config.draggedEvent = &dragged_;
    config.dragPosition = &dragOffset_;
    config.painting = false;
    config.strips = false;
    config.agenda = true;
    // Same generation: the widget stays and keeps its scroll position, and setConfig works out
    // what changed.
    if (list_ && builtGeneration_ == listGeneration_) {
        list_->setConfig(std::move(config));
        return;
    }
    // A new generation: the list starts again at the selected day.
    delete list_;
    list_ = new DayContinuousList(std::move(config), this, *clock_);
    list_->setObjectName(QStringLiteral("adaptive-agenda-list-") + QString::number(listGeneration_));
    builtGeneration_ = listGeneration_;
    list_->show();
    // A widget created later lies above its siblings, so the new list would cover the return
    // button without this.
    return_->raise();
}

// Runs first for the services, then the caches and activity, then the widgets. The active flag is
// false until synchronizeActivity has run, so building the list earlier would get empty days from
// eventsOn.
void CalendarAgenda::rebuild()
{
    const AppServices *services = AppScope::maybeRead(this);
    if (services) {
        const AppServices &scope = AppScope::of(this);
        repository_ = scope.repository;
        if (scope.dataSync != sync_)
            listenSync(scope.dataSync);
    }
    // Pages pushed over the agenda's route come and go as layers of its navigator.
    if (ui::Route *route = ui::Route::of(this)) {
        ui::Navigator *navigator = route->navigator();
        // The filter moves along if the agenda ends up under another navigator, so one navigator
        // at most is watched. The stored pointer is guarded, as the former navigator may already
        // be gone.
        if (navigator && navigator != watched_) {
            if (watched_)
                watched_->removeEventFilter(this);
            watched_ = navigator;
            watched_->installEventFilter(this);
        }
    }
    synchronizeSource();
    synchronizeActivity();

    const AppStrings strings = MirvoContext::strings(this);
    const AppSettings settings = repository_ ? repository_->workspace().settings() : AppSettings::windowsDefaults();
    dateLabel_->setText(IcuDateFormat::formatSkeleton(LocalDateTime::atMidnight(selected_), strings.intlLocale(),
                                                      QStringLiteral("yMMMEd")));
    ui::setTextColor(dateLabel_, ui::roleColor(ui::Theme::of(this).scheme().onSurface));
    add_->setToolTip(strings.t(QStringLiteral("toolbar.add.event")));
    add_->setAccessibleName(add_->toolTip());

    buildList();

    // Back to the selected day, once it has left the days on screen.
    const bool before = visibleRange_ && selected_ < visibleRange_->first;
    const bool after = visibleRange_ && selected_ > visibleRange_->last;
    auto *back = static_cast<ReturnButton *>(return_);
    if (before || after) {
        back->setContent(before ? Glyph::arrowUp : Glyph::arrowDown,
                         IcuDateFormat::formatSkeleton(LocalDateTime::atMidnight(selected_), strings.intlLocale(),
                                                       QStringLiteral("MMMd")));
        // placeOverlays reads this property to put the button at the edge the selected day lies
        // beyond, so it is set before the placing at the end.
        back->setProperty("alignTop", before);
        back->show();
        back->raise();
    } else {
        back->hide();
    }

    if (settings.useEventsAsTodos()) {
        if (!filter_) {
            filter_ = new SegmentedControl(this);
            filter_->setObjectName(QStringLiteral("adaptive-agenda-todo-filter"));
            filter_->onSelected = [this](const QString &value) { setTodoFilter(value.toInt()); };
        }
        filter_->setOptions({{QStringLiteral("0"), strings.t(QStringLiteral("reminders.smart.all"))},
                             {QStringLiteral("1"), strings.t(QStringLiteral("todo.filter.incomplete"))},
                             {QStringLiteral("2"), strings.t(QStringLiteral("reminders.show.completed"))}});
        filter_->setSelected(QString::number(todoFilterOf(settings)));
        filter_->show();
    } else if (filter_) {
        delete filter_;
        filter_ = nullptr;
    }
    placeOverlays();
    update();
}

// Lays everything out by hand, after a rebuild and on each resize. For a height of 600, a header
// of 56 and a filter of 40, the filter starts at 552, the list begins at 57 below the divider and
// is 487 high, ending at 544. The return button keeps 12 pixels from the list's edge.
void CalendarAgenda::placeOverlays()
{
    const int headerHeight = std::max(56, header_->sizeHint().height());
    header_->setGeometry(0, 0, width(), headerHeight);
    divider_->setGeometry(0, headerHeight, width(), 1);
    int bottom = height();
    if (filter_) {
        // The segments share the agenda's width less its margins.
        const int h = std::max(40, filter_->sizeHint().height());
        const int w = std::max(0, width() - 16);
        filter_->setGeometry(8, height() - 8 - h, w, h);
        bottom = filter_->y() - 8;
    }
    const QRect listArea(0, headerHeight + 1, width(), std::max(0, bottom - headerHeight - 1));
    if (list_)
        list_->setGeometry(listArea);
    // A button that was told to show still reports itself as not visible while the agenda is not
    // on screen. Testing isHidden as well places it in that case too, so it is in position when
    // the agenda appears.
    if (return_->isVisible() || !return_->isHidden()) {
        const QSize hint = return_->sizeHint();
        const bool top = return_->property("alignTop").toBool();
        const int x = (width() - hint.width()) / 2;
        const int y = top ? listArea.top() + 12 : listArea.top() + listArea.height() - 12 - hint.height();
        return_->setGeometry(x, y, hint.width(), hint.height());
    }
}

// A page added to or removed from the navigator can change whether the agenda's route is current.
// The rebuild evaluates that again, which is how the agenda goes to rest and wakes. The event
// itself is passed on unchanged.
bool CalendarAgenda::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == watched_ && (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved))
        markNeedsRebuild();
    return ui::View::eventFilter(watched, event);
}

void CalendarAgenda::resizeEvent(QResizeEvent *event)
{
    ui::View::resizeEvent(event);
    placeOverlays();
}

void CalendarAgenda::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ui::roleColor(ui::Theme::read(this).scheme().surface));
}
