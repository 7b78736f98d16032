/*
 * Opens the event editor as a desktop panel anchored to a date or as an adaptive page, and clears
 * away the editors and routes in its way. Each root navigator carries a record of its desktop
 * editors and a request counter; a newer call raises the counter, which makes an older one stop.
 * Opening suspends for a template's colours, for open editors to leave and for the date to come
 * into view, so it checks again afterwards that the caller is mounted and the account unchanged.
 * The panel's callbacks find the newest editor through the same record when they run.
 */
#include "shared/presentation/calendar/event/event_editor_host.h"

#include "shared/app/app_scope.h"
#include "shared/app/engine_views.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/message_host.h"
#include "shared/app/navigator.h"
#include "shared/app/theme.h"
#include "shared/presentation/calendar/dates/calendar_editor_anchor.h"
#include "shared/presentation/calendar/event/event_creation_presets.h"
#include "shared/presentation/calendar/event/event_editor.h"
#include "shared/presentation/calendar/event/event_editor_controller.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/common/popover/adaptive_sheet.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/creation/event_creation_store.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/layout/month_calendar_layout.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/iso8601.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontMetricsF>
#include <QPointer>
#include <memory>

namespace {

// The editors and the latest request of one root navigator; goes with it.
class DesktopEditorRecord : public QObject {
public:
    // Being a child of the navigator, the record is deleted with it, so callers that wait hold it
    // in a QPointer.
    explicit DesktopEditorRecord(ui::Navigator *navigator) : QObject(navigator)
    {
        // `of` finds the record by this name, so the two strings must stay equal.
        setObjectName(QStringLiteral("event-editor-desktop-record"));
    }
    // Raised by each call that opens on this navigator; a waiting call whose number no longer
    // matches has been overtaken.
    quint64 latestRequest = 0;
    // Oldest first. The pointers turn null when an editor is deleted without being unregistered,
    // so readers skip the null ones.
    QList<QPointer<EventEditor>> editors;

    static DesktopEditorRecord *of(const ui::Navigator *navigator, bool create)
    {
        if (!navigator)
            return nullptr;
        // The class declares no Q_OBJECT, so the type in this search matches a plain QObject; it
        // is the name that picks the record out. Searching direct children keeps a nested
        // navigator's record from being taken for this one's.
        auto *found = navigator->findChild<DesktopEditorRecord *>(QStringLiteral("event-editor-desktop-record"),
                                                                  Qt::FindDirectChildrenOnly);
        // Readers pass false and get null when nothing was ever registered; registering and
        // opening pass true.
        if (!found && create)
            found = new DesktopEditorRecord(const_cast<ui::Navigator *>(navigator));
        return found;
    }
};

std::unique_ptr<MirvoEventService> eventsOf(QWidget *context)
{
    // A scope without its own sync service falls back to the shared instance.
    const AppServices &services = AppScope::read(context);
    return std::make_unique<MirvoEventService>(*services.repository,
                                               services.dataSync ? *services.dataSync : DataSyncService::instance());
}

// The account as it is now. Opening keeps the first answer and compares later ones with it to
// notice a switch during a wait.
QString identityOf(QWidget *context) { return eventsOf(context)->identity(); }

std::function<void(double)> &openTimingHook()
{
    // A function-local static, built at first use; an empty function means that nobody is
    // measuring.
    static std::function<void(double)> hook;
    return hook;
}

// Reports the time from the request to the end of the frame that first paints
// the editor (the whole paint pass and its flush), once. The frame ends when
// the paint event that drew the editor returns: an event posted at high
// priority from inside it is the first one delivered after it, ahead of the
// frame's own callbacks.
class FirstPaintTimer final : public QObject {
public:
    // A child of the editor, so an editor deleted before its first paint takes the timer along and
    // nothing is reported.
    FirstPaintTimer(QWidget *editor, std::shared_ptr<QElapsedTimer> started)
        : QObject(editor), started_(std::move(started))
    {
        editor->installEventFilter(this);
    }

    bool event(QEvent *event) override
    {
        if (event->type() != frameDrawn())
            return QObject::event(event);
        // The hook is read when the frame ends, not when the editor was built, so one cleared in
        // between is not called.
        if (const auto &hook = openTimingHook())
            hook(double(started_->nsecsElapsed()) / 1e6);
        // One report per editor: the filter is already off and the timer has no further use.
        // Deletion is deferred because this runs inside the timer's own event handler.
        deleteLater();
        return true;
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            // Taken off at the first paint, so later repaints post nothing more.
            watched->removeEventFilter(this);
            QCoreApplication::postEvent(this, new QEvent(frameDrawn()), Qt::HighEventPriority);
        }
        // The paint itself must go on to the editor; returning true would swallow it and leave the
        // editor undrawn.
        return false;
    }

private:
    static QEvent::Type frameDrawn()
    {
        // Registered once and kept: each call to registerEventType gives a new number, and `event`
        // must recognise the one that was posted.
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }

    std::shared_ptr<QElapsedTimer> started_;
};

EventEditor *newestEditor(const ui::Navigator *navigator)
{
    // Registration appends, so the last live entry is the editor opened latest.
    const QList<EventEditor *> editors = event_editor_host::desktopEditors(navigator);
    return editors.isEmpty() ? nullptr : editors.last();
}

// The top-level window a panel's view id names.
QWidget *windowOfViewId(int viewId)
{
    // An engine view (the main one lies inside the host's window) answers with its window.
    if (QWidget *view = ui::EngineViews::instance().viewFor(viewId))
        return view->window();
    // Panels may also be placed from plain top-level windows, which the engine views do not know;
    // those are matched by their own id.
    for (QWidget *window : QApplication::topLevelWidgets())
        if (desktopViewIdOf(window) == viewId)
            return window;
    return nullptr;
}

bool isTopLevel(const QWidget *view)
{
    // Compares the pointer with the list of existing windows without dereferencing it, so a view
    // that may have been destroyed since can be asked about.
    const QWidgetList windows = QApplication::topLevelWidgets();
    return view && windows.contains(const_cast<QWidget *>(view));
}

// A template's event on the day, in the user's zone; none when the call ends here.
Task<std::optional<CalendarEvent>> templateDraft(QPointer<QWidget> context, CivilDate date,
                                                 EventCreationTemplate preset, QString identity)
{
    const std::unique_ptr<MirvoEventService> events = eventsOf(context);
    const std::optional<MirvoCalendar> calendar = eventTemplateCalendar(*events, preset);
    if (!calendar) {
        showAppMessage(context, viewStrings(context).t(QStringLiteral(
                                    "ui.event.editor.no_available_mirvo_calendar_show_a_writable_calendar_first")));
        co_return std::nullopt;
    }
    // The preset's own colour, which stands unless a custom colour id asks for the stored colours
    // to be loaded.
    std::optional<qint64> color = preset.resolveColor({});
    if (preset.customColorId) {
        EventCreationColorService colors;
        // The failure is noted and handled after the try block, because whether a message may be
        // shown depends on the check that follows.
        bool failed = false;
        try {
            auto loading = colors.load();
            co_await std::move(loading);
        } catch (...) {
            failed = true;
        }
        // The load suspended this call, so the caller may be gone or the account switched; in
        // either case the draft is dropped without a message.
        const bool stands = ui::isMounted(context) && identityOf(context) == identity;
        if (failed) {
            if (stands)
                showAppMessage(context, eventTemplateLoadError(context));
            co_return std::nullopt;
        }
        if (!stands)
            co_return std::nullopt;
        color = eventTemplateCustomColor(preset, colors);
    }
    const QString zone = AppScope::read(context).repository->workspace().settings().timezone();
    const LocalDateTime start = preset.startOn(date);
    const LocalDateTime end = preset.endOn(date);
    CalendarEvent::Fields f;
    f.id = WorkspaceRepository::newId();
    f.calendarId = calendar->id();
    f.title = preset.title;
    f.location = preset.location;
    // The time of day is passed as minutes after midnight, 570 for 09:30, and the result is stored
    // in UTC. The zone is kept in its own field, so the local time can be worked out again.
    f.start = iso8601::formatUtc(CalendarDates::fromCivil(start, start.hour * 60 + start.minute, zone));
    f.end = iso8601::formatUtc(CalendarDates::fromCivil(end, end.hour * 60 + end.minute, zone));
    f.reminders = preset.reminders;
    f.timeZone = zone;
    f.color = color;
    co_return CalendarEvent(f);
}

bool isToggleMatch(const OpenEventEditorOptions &options, const EventEditor &open, const QString &identity)
{
    // A repeat click counts only when neither side is a copy, both have an event and both event
    // keys agree under the same account. A new, unsaved draft has no event in its config and so
    // does not match.
    return options.toggleOnRepeat && !options.duplicate && !open.config().duplicate
           && open.state().identity == identity && options.event && open.config().event
           && MonthCalendarLayout::eventKey(*options.event) == MonthCalendarLayout::eventKey(*open.config().event);
}

} // namespace

namespace event_editor_host {

QList<EventEditor *> desktopEditors(const ui::Navigator *root)
{
    // Returns plain pointers, good until the next suspension; a caller that waits must hold the
    // editor in a QPointer.
    QList<EventEditor *> out;
    if (DesktopEditorRecord *record = DesktopEditorRecord::of(root, false))
        for (const QPointer<EventEditor> &editor : record->editors)
            if (editor)
                out.append(editor);
    return out;
}

void registerEditor(ui::Navigator *root, EventEditor *editor)
{
    // Appending keeps the order oldest first, which `newestEditor` relies on. A null navigator
    // yields no record and nothing is stored.
    if (DesktopEditorRecord *record = DesktopEditorRecord::of(root, true))
        record->editors.append(editor);
}

void setOpenTimingHook(std::function<void(double)> hook) { openTimingHook() = std::move(hook); }

void prepareFirstOpening(QWidget *context)
{
    if (!context)
        return;
    // The sizes the editor sets its text in apart from its styles' own: its
    // title, emoji, times and rows.
    struct Font {
        ui::TextTheme::Style style;
        double size;
        std::optional<QFont::Weight> weight;
    };
    // Keep this list in step with the sizes the editor uses. A size left out still works, but its
    // font is then loaded during the first layout.
    static constexpr Font fonts[] = {
        {ui::TextTheme::titleLarge, 22, std::nullopt},    {ui::TextTheme::titleLarge, 20, QFont::Bold},
        {ui::TextTheme::titleLarge, 20, QFont::DemiBold}, {ui::TextTheme::titleLarge, 18, QFont::DemiBold},
        {ui::TextTheme::bodyLarge, 16, std::nullopt},     {ui::TextTheme::bodyLarge, 15, std::nullopt},
        {ui::TextTheme::bodyMedium, 14, std::nullopt},    {ui::TextTheme::bodyMedium, 13, std::nullopt},
        {ui::TextTheme::labelLarge, 13, std::nullopt},    {ui::TextTheme::bodySmall, 12, std::nullopt},
        {ui::TextTheme::labelSmall, 11, QFont::Normal},
    };
    const ui::ThemeData &theme = ui::Theme::of(context);
    for (const Font &font : fonts) {
        // A font's engine is looked up (and its face loaded) at its first measure.
        const QFontMetricsF metrics(styledFont(theme, font.style, font.size, font.weight));
        metrics.horizontalAdvance(QStringLiteral("0"));
    }
}

namespace {

// Whether the widget is the route's content or lies in it (through scope
// parents: a native popover's content is drawn away from its route).
bool liesInRoute(const QWidget *widget, const ui::Route *route)
{
    // Climbs by scope parent instead of widget parent, and ends at the first ancestor that is the
    // route's content or layer.
    for (const QWidget *w = widget; w; w = ui::scopeParent(w))
        if (w == route->content() || w == route->layer())
            return true;
    return false;
}

} // namespace

EventEditor *editorInRoute(const ui::Navigator *navigator, const ui::Route *route)
{
    if (!route)
        return nullptr;
    // Registered desktop editors are tried first, since a panel's editor may not be a widget
    // descendant of the route's content.
    for (EventEditor *editor : desktopEditors(navigator))
        if (liesInRoute(editor, route))
            return editor;
    // A touch host shows the editor on a page of its own.
    if (QWidget *content = route->content()) {
        if (auto *editor = qobject_cast<EventEditor *>(content))
            return editor;
        return content->findChild<EventEditor *>();
    }
    return nullptr;
}

Task<bool> leaveRoutesAbove(ui::Navigator *to)
{
    // Other code runs during each wait below and may delete the navigator, so it is tested again
    // after them.
    QPointer<ui::Navigator> navigator(to);
    // Each round takes the top route away or ends; a stuck stack cannot spin.
    for (int round = 0; navigator && navigator->canPop() && round < 32; ++round) {
        // Remembered so that the end of the round can tell whether this very route went.
        const QPointer<ui::Route> top = navigator->currentRoute();
        if (EventEditor *editor = editorInRoute(navigator, top)) {
            // The editor leaves by its own rule: a changed draft asks first.
            bool left = false;
            // A registered editor sits in a desktop panel and gives a yes or no; one on its own
            // page is not in the list and takes the other branch.
            if (desktopEditors(navigator).contains(editor)) {
                auto leaving = editor->controller().leaveForReplacement();
                left = co_await std::move(leaving);
            } else {
                // On a page of its own: its back request, answered by the discard question.
                QPointer<EventEditor> held(editor);
                // `leave` returns no answer, so the outcome is read from the editor's closed flag
                // and then from the route stack.
                auto leaving = editor->controller().leave();
                co_await std::move(leaving);
                // A closed editor takes its page away after the next frame.
                if (held && held->state().closed) {
                    auto frame = ui::FrameScheduler::instance().endOfFrame();
                    co_await std::move(frame);
                }
                // Left means that the top route is no longer the one seen at the start of the
                // round. If the user kept the draft, the same route is still there and the walk
                // ends with false.
                left = navigator && (!top || navigator->currentRoute() != top);
            }
            if (!left || !navigator)
                co_return false;
            // Its panel normally went with it.
            if (top && navigator->currentRoute() == top && !top->pop())
                co_return false;
            // The route is dealt with; going on to the pop below would take away a second one in
            // the same round.
            continue;
        }
        // Any other page or panel: its pop guard may keep it.
        if (!navigator->maybePop())
            co_return false;
    }
    // A stack still not empty after 32 rounds also answers false, as does a navigator deleted on
    // the way.
    co_return navigator && !navigator->canPop();
}

void unregisterEditor(EventEditor *editor)
{
    // Also sweeps out entries whose editors are already deleted. The editor itself must not be
    // null, since its navigator is read; without a record there is nothing to do.
    if (DesktopEditorRecord *record = DesktopEditorRecord::of(editor->desktopNavigator(), false))
        record->editors.removeIf([editor](const QPointer<EventEditor> &e) { return !e || e == editor; });
}

} // namespace event_editor_host

namespace {

// What an editor opened with these options starts from.
EventEditorConfig editorConfig(CivilDate date, const OpenEventEditorOptions &options)
{
    EventEditorConfig config;
    config.date = date;
    config.event = options.event;
    config.initialDraft = options.initialDraft;
    config.initialTitle = options.initialTitle;
    config.initialLocation = options.initialLocation;
    config.initialAiText = options.initialAiText;
    config.duplicate = options.duplicate;
    config.attachmentService = options.attachmentService;
    config.imagePickerService = options.imagePickerService;
    config.useSmartTimePrediction = options.useSmartTimePrediction;
    // Cut to the limit before the editor sees them: the first ones are kept in order, and the rest
    // are dropped without a message.
    config.initialImageSelections = options.initialImageSelections.mid(0, EventImageAttachmentsController::maxImages);
    return config;
}

// The desktop panel of an editor: anchored to its date's place, dismissed from
// outside through the newest editor, and letting clicks on the calendar through.
DesktopPanelRoute::Options editorPanel(const std::optional<CalendarEditorAnchorSource> &source,
                                       QPointer<ui::Navigator> host, QPointer<QWidget> context)
{
    DesktopPanelRoute::Options panel;
    panel.name = DesktopPanelRoute::eventPanelName;
    // Without a source the anchor callbacks stay unset, and the panel opens with no place to
    // attach to.
    if (source) {
        // Evaluated when the route asks, so the panel can follow a moved window. The view must be
        // a live top-level window before it is used. A rect at (10, 20) in a window whose corner
        // is at (100, 50) becomes (110, 70) on the screen, its size unchanged.
        panel.anchor = [source]() -> std::optional<QRectF> {
            const ui::ViewId view = source->viewId();
            if (!isTopLevel(view))
                return std::nullopt;
            const QRectF rect = source->rect();
            return QRectF(QPointF(view->mapToGlobal(rect.topLeft())), rect.size());
        };
        panel.anchorViewId = [source]() -> std::optional<int> {
            const ui::ViewId view = source->viewId();
            if (!isTopLevel(view))
                return std::nullopt;
            return desktopViewIdOf(view);
        };
    }
    // The editor does not exist yet when these options are built, so the callback looks it up when
    // a click arrives. With none open it returns nothing for the route to wait on.
    panel.onOutsideDismiss = [host]() -> std::optional<Task<>> {
        if (EventEditor *open = newestEditor(host))
            return open->controller().dismissFromOutside();
        return std::nullopt;
    };
    // Clicks pass through when no editor is open or the newest is on its way out. Otherwise they
    // pass only while the editor's own route is on top, so a picker or question above it holds
    // them back.
    panel.allowOutsideInteraction = [host]() -> std::optional<bool> {
        EventEditor *open = newestEditor(host);
        if (!open || open->state().leaving || open->routePopped())
            return true;
        ui::Navigator *own = ui::Navigator::maybeOf(open);
        return own && own->currentRoute() == ui::Route::of(open);
    };
    panel.outsideCalendarHitTest = [context, host](QPointF global, int viewId) -> std::optional<bool> {
        // The navigator stands in when the widget that opened the panel is gone, so the calendar
        // can still be found through it.
        QWidget *from = context ? context.data() : static_cast<QWidget *>(host.data());
        CalendarEditorAnchorRegistry *registry = from ? CalendarEditorAnchorScope::maybeOf(from) : nullptr;
        QWidget *window = windowOfViewId(viewId);
        // With no registry or no window the point cannot be matched to a date, so it does not
        // count as a click on the calendar.
        if (!registry || !window)
            return false;
        return registry->containsDateAt(window->mapFromGlobal(global), window);
    };
    return panel;
}

} // namespace

Task<> openEventEditor(QWidget *contextWidget, CivilDate date, OpenEventEditorOptions options)
{
    // The clock starts before any other work, so waiting for a template or another editor is part
    // of the reported time. Without a hook no timer is made.
    std::shared_ptr<QElapsedTimer> started;
    if (openTimingHook()) {
        started = std::make_shared<QElapsedTimer>();
        started->start();
    }
    // The caller's widget may be deleted during any wait below, so the raw pointer is not used
    // again.
    QPointer<QWidget> context(contextWidget);
    if (!ui::isMounted(context))
        co_return;
    const QString identity = identityOf(context);
    // Asked again after waits: the widget must still be mounted and the account must be the one
    // the call began with.
    const auto stands = [&context, &identity] { return ui::isMounted(context) && identityOf(context) == identity; };

    // Stays null on a touch host and inside an event editor; both open a page instead and skip the
    // replacement of open editors.
    QPointer<ui::Navigator> host;
    if (DesktopPanelRoute::isDesktopHost(context) && !DesktopPanelRoute::isEventEditor(context))
        host = ui::Navigator::rootOf(context);
    QPointer<DesktopEditorRecord> record = DesktopEditorRecord::of(host, true);
    // With two quick calls the first takes 1 and the second 2; when the first resumes, the latest
    // is 2 and it gives up. Without a host there is no record and the token is not consulted.
    const quint64 token = record ? ++record->latestRequest : 0;
    const auto current = [&record, token] { return record && record->latestRequest == token; };

    if (options.eventTemplate) {
        auto building = templateDraft(context, date, *options.eventTemplate, identity);
        std::optional<CalendarEvent> draft = co_await std::move(building);
        if (!draft)
            co_return;
        // The built draft takes the place of an event or copy, and the time prediction is turned
        // off so that the preset's times stand.
        options.initialDraft = std::move(draft);
        options.event.reset();
        options.duplicate = false;
        options.useSmartTimePrediction = false;
    }
    if (!stands())
        co_return;

    if (host) {
        // Each round takes one editor away; a few rounds cover every editor
        // the navigator can hold, so a stuck one cannot spin the loop.
        constexpr int maxReplacements = 8;
        int rounds = 0;
        while (EventEditor *open = newestEditor(host)) {
            if (++rounds > maxReplacements)
                co_return;
            // Worked out before the wait, because the editor may be deleted by the time it has
            // left.
            const bool toggle = isToggleMatch(options, *open, identity);
            // An overtaken call must not ask the open editor to leave, since that could close what
            // the newer call has just shown.
            if (!current())
                co_return;
            QPointer<EventEditor> leavingEditor(open);
            auto leaving = open->controller().leaveForReplacement();
            const bool left = co_await std::move(leaving);
            // A refused leave keeps the old editor, and for a repeat click the closing was the
            // whole request; neither opens anything.
            if (!left || toggle)
                co_return;
            // Gone or going: it no longer counts as open (one still fading out
            // stays registered until it is deleted).
            if (leavingEditor)
                event_editor_host::unregisterEditor(leavingEditor);
            if (!stands())
                co_return;
        }
        // A newer call may have started during the last leave, after the check inside the loop.
        if (!current())
            co_return;
    }

    const EventEditorConfig config = editorConfig(date, options);
    // Captures the config by value: the route keeps the builder and may run it after this call's
    // locals have changed or gone.
    const ui::Route::Builder builder = [config, started](QWidget *parent) -> QWidget * {
        auto *editor = new EventEditor(config, parent);
        if (started)
            new FirstPaintTimer(editor, started);
        return editor;
    };

    // The page path needs no anchor; this call completes when the page has been closed.
    if (!host) {
        auto showing = pushAdaptivePage(context, builder, DesktopPanelRoute::eventPanelName, kEventEditorSize);
        co_await std::move(showing);
        co_return;
    }

    // Points into `options`, which is a parameter held by the coroutine itself and so outlives the
    // waits below.
    const CalendarEvent *event = options.event ? &*options.event : nullptr;
    std::optional<CalendarEditorAnchorSource> source;
    if (CalendarEditorAnchorRegistry *registry = CalendarEditorAnchorScope::maybeOf(context)) {
        source = registry->resolveSource(date, event);
        if (!source && registry->revealDate) {
            // Copied out first, so the function stays alive even if the registry goes while the
            // date is being revealed. For the same reason the registry is looked up again
            // afterwards.
            const std::function<Task<>(CivilDate)> reveal = registry->revealDate;
            auto revealing = reveal(date);
            co_await std::move(revealing);
            if (!stands())
                co_return;
            if (CalendarEditorAnchorRegistry *again = CalendarEditorAnchorScope::maybeOf(context))
                source = again->resolveSource(date, event);
        }
        // A revealed date may not have been laid out yet, so up to two more frames are given to
        // it. If no source turns up, the panel still opens, without an anchor.
        for (int retries = 0; !source && retries < 2; ++retries) {
            CalendarEditorAnchorRegistry *again = CalendarEditorAnchorScope::maybeOf(context);
            if (!again)
                break;
            auto frame = ui::FrameScheduler::instance().endOfFrame();
            co_await std::move(frame);
            if (!stands())
                co_return;
            if (CalendarEditorAnchorRegistry *after = CalendarEditorAnchorScope::maybeOf(context))
                source = after->resolveSource(date, event);
        }
    }
    // The last check before anything is shown: revealing and waiting for frames left time for a
    // newer call or for the navigator to go.
    if (!current() || !host)
        co_return;

    auto *route = new DesktopPanelRoute(builder, kEventEditorSize, editorPanel(source, host, context));
    auto showing = host->pushAndWait(route);
    co_await std::move(showing);
}

Task<> toggleEventEditor(QWidget *context, CivilDate date, CalendarEvent event)
{
    // Not a coroutine itself: it fills the options and hands on the task of `openEventEditor`,
    // which decides whether the click opens or closes.
    OpenEventEditorOptions options;
    options.event = std::move(event);
    options.toggleOnRepeat = true;
    return openEventEditor(context, date, std::move(options));
}
