/*
 * Runs the menus and actions behind a calendar day and its events: choosing colours or templates,
 * creating, editing, completing and deleting. The public methods are thin and hand a copy of the
 * object to a coroutine that does the work. The two date menus first load templates and colours,
 * build their rows, wait for a choice and then dispatch it, with "now" going through createNow_
 * into create_. Since the widget or the account identity can change during a wait, the menus
 * capture both beforehand and compare them before acting. Completing and deleting check permission
 * again and write through runMutation.
 */
#include "shared/presentation/calendar/actions/day_event_actions.h"

#include "shared/app/app_scope.h"
#include "shared/app/view.h"
#include "shared/presentation/calendar/actions/calendar_action_menu.h"
#include "shared/presentation/calendar/decorations/date_background_picker.h"
#include "shared/presentation/calendar/event/event_creation_presets.h"
#include "shared/presentation/calendar/event/event_editor_host.h"
#include "shared/presentation/calendar/event/event_recurrence_scope.h"
#include "shared/presentation/calendar/event/event_template_picker.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/creation/event_creation_store.h"
#include "shared/services/creation/event_creation_template.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/layout/month_calendar_layout.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/icu_date_format.h"
#include "shared/utils/iso8601.h"

#include <cmath>

namespace {

// What a date menu answered.
struct DateMenuChoice {
    // The values day, week and month come only from the pointer form of the date menu; the
    // template menu does not offer them.
    enum class Kind { color, manage, now, eventTemplate, day, week, month };
    Kind kind = Kind::color;
    // Filled only for eventTemplate; the other kinds leave it empty.
    QString templateId;
};

// The service fetched here lives only for this expression. The result is a QString of its own, so
// callers can keep it across a wait and compare it later.
QString identityOf(QWidget *context) { return MirvoContext::mirvoEvents(context)->identity(); }

// What loading a date menu's presets gave: the templates read, and whether
// the templates or the named colours failed.
struct DateMenuPresets {
    // True once the store is initialized, even if the colours fail afterwards.
    bool templates = false;
    bool failed = false;
};

// The colour service is taken as a shared pointer by value, which keeps it alive in this
// coroutine's frame. The store is a plain reference, which suits the single instance both callers
// pass.
Task<DateMenuPresets> loadDateMenuPresets(EventCreationStore &store, std::shared_ptr<EventCreationColorService> colors)
{
    DateMenuPresets loaded;
    try {
        Task<> initializing = store.initialize();
        co_await std::move(initializing);
        // Set between the two waits so the caller can tell the failures apart: a failed initialize
        // gives templates false and failed true, a failed colour load gives true and true, and
        // success gives true and false.
        loaded.templates = true;
        Task<> loading = colors->load();
        co_await std::move(loading);
    } catch (...) {
        // Errors stop here and become a flag, so each menu decides for itself whether it can go
        // on.
        loaded.failed = true;
    }
    co_return loaded;
}

// A template chosen from a date menu, looked up again: one deleted while the
// menu was open opens nothing.
Task<> openChosenTemplate(QWidget *context, CivilDate date, QString templateId)
{
    const std::optional<EventCreationTemplate> found = EventCreationStore::instance().templateById(templateId);
    if (!found)
        co_return;
    OpenEventEditorOptions open;
    open.eventTemplate = *found;
    Task<> opening = openEventEditor(context, date, std::move(open));
    co_await std::move(opening);
}

// A template's entry: its start on the date, four spaces and its title, a dot
// in its colour (its own, else its calendar's, else the seed colour).
CalendarMenuItem<DateMenuChoice> dateMenuTemplateItem(const EventCreationTemplate &tpl, CivilDate date,
                                                      const EventCreationColorService &colors,
                                                      const MirvoEventService &events, const AppSettings &settings,
                                                      const AppStrings &strings, const QString &keyPrefix)
{
    const QString time = CalendarDates::time(tpl.startOn(date), settings.use24Hour(), strings.intlLocale());
    std::optional<qint64> color = eventTemplateCustomColor(tpl, colors);
    if (!color)
        if (const std::optional<MirvoCalendar> calendar = eventTemplateCalendar(events, tpl))
            color = calendar->color();
    // The low 32 bits of the colour are read as alpha, red, green and blue: 0xFF3366CC is an
    // opaque blue. The key is the prefix plus the template's id, which keeps rows of different
    // menus apart.
    return {{DateMenuChoice::Kind::eventTemplate, tpl.id},
            time + QStringLiteral("    ") + tpl.title,
            glyphIcon(Glyph::dot),
            keyPrefix + tpl.id,
            QColor::fromRgba(quint32(color.value_or(settings.seedColor())))};
}

} // namespace

// The decorations are used only by the date background picker. The painting callback, when given,
// takes that picker's place on hosts that are not desktop.
DayEventActions::DayEventActions(QWidget *context, MonthCalendarDecorationStore *decorations,
                                 std::function<void()> onStartPainting)
    : context_(context), decorations_(decorations), onStartPainting_(std::move(onStartPainting))
{
}

// The coroutine gets its own copy of this object and of the options, so it does not depend on the
// caller's DayEventActions while it waits. The other public methods pass their copies the same
// way.
Task<> DayEventActions::dateMenu(CivilDate date, DateMenuOptions options) const
{
    return dateMenu_(*this, date, std::move(options));
}
Task<> DayEventActions::templateMenu(CivilDate date, TemplateMenuOptions options) const
{
    return templateMenu_(*this, date, std::move(options));
}
Task<> DayEventActions::create(CivilDate date, CreateOptions options) const
{
    return create_(*this, date, std::move(options));
}
Task<> DayEventActions::complete(CalendarEvent event, CivilDate day) const
{
    return complete_(*this, std::move(event), day);
}
Task<> DayEventActions::menu(CalendarEvent event, CivilDate day) const { return menu_(*this, std::move(event), day); }
Task<> DayEventActions::deleteEvent(CalendarEvent event) const { return delete_(*this, std::move(event)); }

// create ----------------------------------------------------------------------

Task<> DayEventActions::create_(DayEventActions self, CivilDate date, CreateOptions options)
{
    QWidget *context = self.context_;
    if (!context)
        co_return;
    // Options that set only a duration or the all-day flag also take this path; a minute or a
    // calendar is needed to build a draft here.
    if (!options.minute && !options.calendarId) {
        // The editor applies its own defaults.
        Task<> open = openEventEditor(context, date);
        co_await std::move(open);
        co_return;
    }
    const AppSettings settings = MirvoContext::repo(context).workspace().settings();
    const QString zone = settings.timezone();
    // A given minute makes the event timed unless the caller asks to keep the default. With
    // all-day as the default and minute 600, the result is a timed event at 10:00; with
    // preserveDefaultAllDay it is all-day and the minute goes unused.
    const bool allDay = settings.defaultAllDay() && (!options.minute || options.preserveDefaultAllDay);
    // 09:00, used when no minute is given and the current-time setting is off.
    int startMinute = 9 * 60;
    if (options.minute) {
        startMinute = *options.minute;
    } else if (settings.useCurrentTime()) {
        const ZonedDateTime now = CalendarDates::now(zone);
        // At least 1, so the division below cannot be by zero. With a step of 15, 10:07 is minute
        // 607, and (607 + 14) / 15 * 15 gives 615, or 10:15. A time already on a step stays: 615
        // gives 615. At 23:50, minute 1430 gives 1440.
        const qint64 step = std::max<qint64>(settings.timeStep(), 1);
        // Up to the next step; 1440 is the next day's midnight.
        startMinute = int((now.hour() * 60 + now.minute() + step - 1) / step * step);
    }
    std::unique_ptr<MirvoEventService> events = MirvoContext::mirvoEvents(context);

    CalendarEvent::Fields f;
    f.id = WorkspaceRepository::newId();
    // The caller's calendar wins, then the default one; with neither, the id is an empty string.
    f.calendarId = options.calendarId.value_or(events->defaultCalendarId().value_or(QString()));
    f.allDay = allDay;
    if (allDay) {
        // The end is the following day, so an all-day event on 5 March runs from 5 March to 6
        // March.
        f.start = CalendarDates::civil(date);
        f.end = CalendarDates::civil(date.addDays(1));
    } else {
        const Instant start = CalendarDates::fromCivil(date, startMinute, zone);
        // A duration from the caller is used as it is. A negative default setting stands for 60
        // minutes, while a default of 0 is kept and gives an event that ends when it starts.
        const qint64 duration
            = options.durationMinutes ? *options.durationMinutes
                                      : (settings.defaultDuration() < 0 ? 60 : settings.defaultDuration());
        f.start = iso8601::formatUtc(start);
        // The length is added to the instant, not to the wall clock, so it stays the same across a
        // clock change. The factor is microseconds per minute: 90 minutes become 5,400,000,000,
        // which needs the 64-bit type.
        f.end = iso8601::formatUtc(start.plusMicros(duration * 60'000'000));
    }
    // A negative value means no reminder, 0 is kept, and a second reminder equal to the first is
    // dropped: 10 and 10 give one entry.
    for (const qint64 minutes : {settings.defaultReminder(), settings.secondReminder()})
        if (minutes >= 0 && !f.reminders.contains(minutes))
            f.reminders.push_back(minutes);
    f.timeZone = zone;

    OpenEventEditorOptions open;
    open.event = CalendarEvent(f);
    // The draft carries a new id and this coroutine stores nothing itself. The flag is the same
    // one menu_ sets for its copy entry.
    open.duplicate = true;
    open.useSmartTimePrediction = false;
    Task<> opening = openEventEditor(context, date, std::move(open));
    co_await std::move(opening);
}

// Today at this minute, whatever day the menu was opened on; the date menu
// keeps the all-day default, the template menu's is always timed.
Task<> DayEventActions::createNow_(DayEventActions self, bool keepDefaultAllDay)
{
    QWidget *context = self.context_;
    if (!context)
        co_return;
    // Both the minute and the date come from this one reading in the settings' time zone, so they
    // cannot fall on different sides of midnight.
    const ZonedDateTime now = CalendarDates::now(MirvoContext::repo(context).workspace().settings().timezone());
    CreateOptions create;
    // Passed on unrounded, since create_ rounds to the time step only when it picks the minute
    // itself: 14:37 becomes 877 and stays so.
    create.minute = now.hour() * 60 + now.minute();
    create.preserveDefaultAllDay = keepDefaultAllDay;
    Task<> creating = create_(self, now.date(), create);
    co_await std::move(creating);
}

// dateMenu ----------------------------------------------------------------------

Task<> DayEventActions::dateMenu_(DayEventActions self, CivilDate date, DateMenuOptions options)
{
    QWidget *context = self.context_;
    if (!context)
        co_return;
    // The widget can be destroyed during any wait below. After each one the guard is tested and
    // context is read from it again, because the old raw pointer may dangle.
    const ui::ViewGuard guard(context);
    // Read before the first wait, as the pointer may have moved by the time a choice is made. It
    // is used only to anchor the background picker.
    const std::optional<QPointF> position
        = options.globalPosition ? options.globalPosition : CalendarInteraction::lastPointer().position;
    const bool desktop = DesktopPanelRoute::isDesktopHost(context);
    const QString identity = identityOf(context);
    EventCreationStore &store = EventCreationStore::instance();
    const quint64 generation = store.templateScope();
    // The guard is tested first, because identityOf() needs a living widget.
    const auto currentDate = [&] { return guard && identityOf(guard.view()) == identity; };
    // Stricter than currentDate: the template scope must also be the one seen at the start and no
    // switch may be under way, so templates from another scope are not offered or opened.
    const auto currentTemplates
        = [&] { return currentDate() && store.templateScope() == generation && !store.switchingTemplates(); };

    // One colour service for this menu, disposed on every path.
    auto colors = std::make_shared<EventCreationColorService>();
    Task<DateMenuPresets> loading = loadDateMenuPresets(store, colors);
    const DateMenuPresets loaded = co_await std::move(loading);
    const bool templatesLoaded = loaded.templates;
    // A desktop host goes on after a failure, since its menu is useful without templates, and it
    // still lists them when only the colours failed. Other hosts stop here. The message appears
    // only if the widget and identity are still the same.
    if (loaded.failed) {
        if (currentDate())
            showAppMessage(guard.view(), eventTemplateLoadError(guard.view()));
        if (!desktop) {
            colors->dispose();
            co_return;
        }
    }
    // A changed widget or identity ends the menu everywhere. A changed template scope ends it only
    // off the desktop; there the list below is simply left empty.
    if (!currentDate() || (!desktop && !currentTemplates())) {
        colors->dispose();
        co_return;
    }
    context = guard.view();
    // A copy, so the rows are built from a list that does not change with the store.
    const QList<EventCreationTemplate> templates
        = templatesLoaded && currentTemplates() && !store.switchingTemplates() ? store.templates()
                                                                            : QList<EventCreationTemplate>();

    const AppSettings settings = MirvoContext::repo(context).workspace().settings();
    const AppStrings strings = MirvoContext::strings(context);
    std::unique_ptr<MirvoEventService> events = MirvoContext::mirvoEvents(context);
    const auto t = [&strings](const char *key) { return strings.t(QString::fromLatin1(key)); };
    using Kind = DateMenuChoice::Kind;
    using Item = CalendarMenuItem<DateMenuChoice>;
    const auto templateItem = [&](const EventCreationTemplate &tpl) {
        return dateMenuTemplateItem(tpl, date, *colors, *events, settings, strings, QStringLiteral("day-template-"));
    };
    const Item colorsItem{{Kind::color},
                          desktop ? t("ui.month.calendar.rest_work_special_day_colors")
                                  : t("settings.date.background.color"),
                          glyphIcon(Glyph::brush),
                          QStringLiteral("day-date-colors")};
    const Item nowItem{{Kind::now}, t("event.template.currentTime"), glyphIcon(Glyph::clock),
                       QStringLiteral("day-current-time")};

    std::vector<Item> items;
    CalendarMenuOptions menuOptions;
    // Pointer use and desktop host are separate tests, so a host that is not desktop can take this
    // branch too. The order then differs: desktop puts the current-time row before the templates,
    // others put it after them behind a divider.
    if (CalendarInteraction::usesPointer(context)) {
        items.push_back(colorsItem);
        items.push_back({{Kind::manage},
                         desktop ? t("macos.add_menu.manage_templates") : t("event.template.manage"),
                         glyphIcon(Glyph::settings),
                         QStringLiteral("day-manage-templates"),
                         std::nullopt,
                         true});
        if (desktop)
            items.push_back(nowItem);
        for (const EventCreationTemplate &tpl : templates)
            items.push_back(templateItem(tpl));
        if (!desktop) {
            items.push_back(nowItem);
            // Set on the pushed copy, as nowItem is constant and has no divider where it is used
            // elsewhere.
            items.back().dividerBefore = true;
        }
        // A row exists only when the caller gave the matching callback, which the switch below
        // runs once the row is chosen.
        const auto show = [&](bool when, Kind kind, const char *label, Glyph glyph, const char *key, bool divider) {
            if (when)
                items.push_back({{kind}, t(label), glyphIcon(glyph), QString::fromLatin1(key), std::nullopt, divider});
        };
        show(bool(options.onShowDay), Kind::day, "toolbar.day", Glyph::calendar, "date-context-day", desktop);
        show(bool(options.onShowWeek), Kind::week, "toolbar.week", Glyph::calendar, "date-context-week", false);
        show(bool(options.onShowMonth), Kind::month, "toolbar.month", Glyph::calendarMonth, "date-context-month",
             false);
        menuOptions.dateContextMenu = desktop;
        // Only the position given by the caller is passed on, not the fallback to the last pointer
        // position.
        menuOptions.globalPosition = options.globalPosition;
    } else {
        // The touch sheet: the date as its header, no show-day, -week or -month rows.
        Item sheetColors = colorsItem;
        // colorsItem has its label chosen by host, so the sheet sets its own wording even on a
        // desktop host.
        sheetColors.label = t("settings.date.background.color");
        items.push_back(sheetColors);
        items.push_back({{Kind::manage}, t("event.template.manage"), glyphIcon(Glyph::settings),
                         QStringLiteral("day-manage-templates"), std::nullopt, true});
        items.push_back(nowItem);
        if (!store.switchingTemplates())
            for (const EventCreationTemplate &tpl : templates)
                items.push_back(templateItem(tpl));
        // Year, short month, day and weekday in the order of the locale, for example "Tue, Mar 5,
        // 2024" in US English.
        menuOptions.title = IcuDateFormat::formatSkeleton(LocalDateTime::atMidnight(date), strings.intlLocale(),
                                                          QStringLiteral("yMMMEd"));
    }
    // The rows already hold their finished texts and colours, so the service need not live while
    // the menu is open. templateItem refers to it and must not be called after this.
    events.reset();

    Task<std::optional<DateMenuChoice>> showing
        = showCalendarActionMenu<DateMenuChoice>(context, std::move(items), std::move(menuOptions));
    const std::optional<DateMenuChoice> chosen = co_await std::move(showing);
    // Done before the checks, so every exit below has already disposed the colours.
    colors->dispose();
    // Checked again because the account, the widget or the templates may have changed while the
    // menu was open.
    if (!chosen || !currentDate() || (!desktop && !currentTemplates()))
        co_return;
    context = guard.view();

    switch (chosen->kind) {
    case Kind::eventTemplate: {
        // The check above skips the template scope on a desktop host, so it is made here for the
        // one choice that depends on it.
        if (!currentTemplates())
            co_return;
        Task<> opening = openChosenTemplate(context, date, chosen->templateId);
        co_await std::move(opening);
        co_return;
    }
    case Kind::manage: {
        Task<> picker = showEventTemplatePicker(context);
        co_await std::move(picker);
        co_return;
    }
    case Kind::day:
        if (options.onShowDay)
            options.onShowDay();
        co_return;
    case Kind::week:
        if (options.onShowWeek)
            options.onShowWeek();
        co_return;
    case Kind::month:
        if (options.onShowMonth)
            options.onShowMonth();
        co_return;
    case Kind::now: {
        Task<> creating = createNow_(self, true);
        co_await std::move(creating);
        co_return;
    }
    case Kind::color: {
        // Off the desktop, a painting callback replaces the picker; without one, the picker opens
        // there as well.
        if (!desktop && self.onStartPainting_) {
            self.onStartPainting_();
            co_return;
        }
        // Left empty when no position is known. Otherwise it gives a one-by-one rectangle at the
        // pointer, so (120, 80) yields a 1 x 1 area there. The point is captured by value and does
        // not depend on this frame.
        std::function<std::optional<QRectF>()> anchor;
        if (position)
            anchor = [at = *position]() -> std::optional<QRectF> { return QRectF(at, QSizeF(1, 1)); };
        Task<> picker = showDateBackgroundPicker(context, date, anchor, self.decorations_);
        co_await std::move(picker);
        co_return;
    }
    }
}

// templateMenu --------------------------------------------------------------------

Task<> DayEventActions::templateMenu_(DayEventActions self, CivilDate date, TemplateMenuOptions options)
{
    QWidget *context = self.context_;
    if (!context)
        co_return;
    const ui::ViewGuard guard(context);
    const QString identity = identityOf(context);
    EventCreationStore &store = EventCreationStore::instance();
    const quint64 generation = store.templateScope();
    // One check serves for everything here: unlike the date menu, this menu makes no exception for
    // desktop hosts and ends when the template scope changes.
    const auto current = [&] {
        return guard && identityOf(guard.view()) == identity && store.templateScope() == generation
               && !store.switchingTemplates();
    };
    auto colors = std::make_shared<EventCreationColorService>();
    Task<DateMenuPresets> loading = loadDateMenuPresets(store, colors);
    const DateMenuPresets loaded = co_await std::move(loading);
    // Any failure ends this menu, even when only the colours failed and on a desktop host too. The
    // service is disposed first, and the message needs only a living widget.
    if (loaded.failed) {
        colors->dispose();
        if (guard)
            showAppMessage(guard.view(), eventTemplateLoadError(guard.view()));
        co_return;
    }
    if (!current()) {
        colors->dispose();
        co_return;
    }
    context = guard.view();
    const AppSettings settings = MirvoContext::repo(context).workspace().settings();
    const AppStrings strings = MirvoContext::strings(context);
    const auto t = [&strings](const char *key) { return strings.t(QString::fromLatin1(key)); };
    using Kind = DateMenuChoice::Kind;
    // The fixed rows come first and the templates are appended after them. Their keys come from
    // the options, so each caller can name its own rows.
    std::vector<CalendarMenuItem<DateMenuChoice>> items{
        {{Kind::color}, t("ui.month.calendar.rest_work_special_day_colors"), glyphIcon(Glyph::brush),
         options.colorsKey},
        {{Kind::manage}, t("event.template.manage"), glyphIcon(Glyph::settings), options.manageKey, std::nullopt,
         true},
        {{Kind::now}, t("event.template.currentTime"), glyphIcon(Glyph::clock), options.nowKey},
    };
    {
        // The block limits the service to building the rows, so it is gone before the wait for a
        // choice.
        std::unique_ptr<MirvoEventService> events = MirvoContext::mirvoEvents(context);
        for (const EventCreationTemplate &tpl : store.templates())
            items.push_back(
                dateMenuTemplateItem(tpl, date, *colors, *events, settings, strings, options.templatePrefix));
    }
    CalendarMenuOptions menuOptions;
    // Only the touch form gets the date as its title.
    if (!CalendarInteraction::usesPointer(context))
        menuOptions.title = IcuDateFormat::formatSkeleton(LocalDateTime::atMidnight(date), strings.intlLocale(),
                                                          QStringLiteral("yMMMEd"));
    Task<std::optional<DateMenuChoice>> showing
        = showCalendarActionMenu<DateMenuChoice>(context, std::move(items), std::move(menuOptions));
    const std::optional<DateMenuChoice> chosen = co_await std::move(showing);
    colors->dispose();
    if (!chosen || !current())
        co_return;
    context = guard.view();
    switch (chosen->kind) {
    case Kind::eventTemplate: {
        Task<> opening = openChosenTemplate(context, date, chosen->templateId);
        co_await std::move(opening);
        co_return;
    }
    case Kind::color:
        // This menu opens no picker of its own: the colour row runs the caller's callback, or does
        // nothing without one.
        if (options.onPaint)
            options.onPaint();
        co_return;
    case Kind::manage: {
        Task<> picker = showEventTemplatePicker(context);
        co_await std::move(picker);
        co_return;
    }
    case Kind::now: {
        // The false flag makes the event timed at the current minute even when all-day is the
        // default.
        Task<> creating = createNow_(self, false);
        co_await std::move(creating);
        co_return;
    }
    // Covers day, week and month, which have no rows in this menu.
    default: co_return;
    }
}

// menu ------------------------------------------------------------------------

Task<> DayEventActions::menu_(DayEventActions self, CalendarEvent event, CivilDate day)
{
    QWidget *context = self.context_;
    if (!context)
        co_return;
    const ui::ViewGuard guard(context);
    const QString identity = identityOf(context);
    const AppStrings strings = MirvoContext::strings(context);
    const AppSettings settings = MirvoContext::repo(context).workspace().settings();
    const bool desktop = DesktopPanelRoute::isDesktopHost(context);
    std::vector<CalendarMenuItem<QString>> items;
    {
        std::unique_ptr<MirvoEventService> events = MirvoContext::mirvoEvents(context);
        // The value is the menu's answer and is compared as text after the wait, so the strings
        // here and in the comparisons below must stay the same.
        const auto add = [&](const char *value, const char *label, Glyph glyph, const char *key) {
            items.push_back({QString::fromLatin1(value), strings.t(QString::fromLatin1(label)), glyphIcon(glyph),
                             QString::fromLatin1(key)});
        };
        add("edit", "event.edit", Glyph::edit, "day-event-edit");
        // A copy needs a calendar to be written to, so the row depends on there being a writable
        // one, not on the event's own calendar.
        if (!events->writableCalendars().empty())
            add("copy", "event.duplicate", Glyph::copy, "day-event-copy");
        // A desktop host also needs the setting that treats events as to-dos; elsewhere the
        // service's answer is enough.
        if (events->canComplete(event) && (!desktop || settings.useEventsAsTodos()))
            add("complete", "ui.month.calendar.toggle_completed", Glyph::squareCheck, "day-event-complete");
        if (events->canDelete(event))
            add("delete", "common.delete", Glyph::trash, "day-event-delete");
    }
    CalendarMenuOptions options;
    options.title = event.title();
    Task<std::optional<QString>> showing = showCalendarActionMenu<QString>(context, std::move(items), options);
    const std::optional<QString> chosen = co_await std::move(showing);
    // A dismissed menu, a destroyed widget or a changed identity all end here, so the event is not
    // acted on under another account.
    if (!chosen || !guard || identityOf(guard.view()) != identity)
        co_return;
    context = guard.view();
    // Both choices open the editor with the same event; only the duplicate flag sets them apart.
    if (*chosen == QLatin1String("edit") || *chosen == QLatin1String("copy")) {
        OpenEventEditorOptions open;
        open.event = event;
        open.duplicate = *chosen == QLatin1String("copy");
        Task<> opening = openEventEditor(context, day, std::move(open));
        co_await std::move(opening);
    } else if (*chosen == QLatin1String("complete")) {
        // complete_ fetches a new service and asks for permission again, since the answer used to
        // build the row may be out of date by now. delete_ does the same.
        Task<> completing = complete_(self, event, day);
        co_await std::move(completing);
    } else if (*chosen == QLatin1String("delete")) {
        Task<> deleting = delete_(self, event);
        co_await std::move(deleting);
    }
}

// complete and delete ---------------------------------------------------------

Task<> DayEventActions::complete_(DayEventActions self, CalendarEvent event, CivilDate day)
{
    QWidget *context = self.context_;
    if (!context)
        co_return;
    // Held as a shared pointer so that the mutation's closure keeps the service alive on its own.
    std::shared_ptr<MirvoEventService> events = MirvoContext::mirvoEvents(context);
    if (!events->canComplete(event))
        co_return;
    const QString identity = events->identity();
    // Read again by id, because the event passed in may be older than the stored one. If it is no
    // longer found, nothing is written.
    const std::optional<CalendarEvent> stored = events->getById(event.id());
    if (!stored)
        co_return;
    const bool signedIn = MirvoContext::dataSync(context).session() != nullptr;
    // The current state comes from the stored event and is judged for this day. The write then
    // asks for the opposite: a day already done becomes not done, and the reverse.
    const bool done = MonthCalendarLayout::isCompleted(*stored, day, signedIn);
    // The event the gesture came from: an occurrence is marked on its day only.
    Task<> mutation = runMutation(context, [events, event, done, day, identity]() {
        return events->setCompleted(event, !done, day, identity);
    });
    co_await std::move(mutation);
}

Task<> DayEventActions::delete_(DayEventActions self, CalendarEvent event)
{
    QWidget *context = self.context_;
    if (!context)
        co_return;
    const ui::ViewGuard guard(context);
    std::shared_ptr<MirvoEventService> events = MirvoContext::mirvoEvents(context);
    if (!events->canDelete(event))
        co_return;
    // Taken before the question is asked, so the later write belongs to the account for which the
    // event was shown.
    const QString identity = events->identity();
    Task<std::optional<EventEditScope>> asking
        = confirmEventDeletionScope(context, event, identity, QStringLiteral("day-event-scope"));
    // An empty answer means no scope was chosen, and then nothing is deleted.
    const std::optional<EventEditScope> scope = co_await std::move(asking);
    // The identity is the event service's to check: the write names the captured one.
    if (!scope || !guard)
        co_return;
    Task<> mutation = runMutation(guard.view(), [events, event, identity, scope]() {
        // The occurrence key says which occurrence the event stands for, and the scope says how
        // far the deletion reaches, so both go to the service together.
        return events->deleteEvent(event, identity, event.occurrenceKey(), *scope);
    });
    co_await std::move(mutation);
}
