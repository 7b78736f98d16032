#pragma once

#include "shared/models/calendar_event.h"
#include "shared/utils/async.h"
#include "shared/utils/civil_date.h"

#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class MonthCalendarDecorationStore;
enum class TimelineEdge;

struct DayEventDateMenuOptions {
    // In view coordinates; none: where the pointer last went down.
    std::optional<QPointF> globalPosition;
    std::function<void()> onShowDay;
    std::function<void()> onShowWeek;
    std::function<void()> onShowMonth;
};

// A date's template menu: the date colours, the template management, an
// event now and one entry per template, keyed by the caller.
struct DayEventTemplateMenuOptions {
    QString colorsKey = QStringLiteral("day-date-colors");
    QString manageKey = QStringLiteral("day-manage-templates");
    QString nowKey = QStringLiteral("day-current-time");
    QString templatePrefix = QStringLiteral("day-template-");
    // The colour entry.
    std::function<void()> onPaint;
};

struct DayEventCreateOptions {
    std::optional<QString> calendarId;
    std::optional<int> durationMinutes;
    // Minute of the day.
    std::optional<int> minute;
    bool preserveDefaultAllDay = false;
};

struct DayEventDropOptions {
    // Where the card was released, in view coordinates; the sheet opens there.
    std::optional<QPointF> dropPosition;
    // Minute of the day it landed on; none: it keeps its time of day.
    std::optional<int> minute;
};

// The one door through which every calendar view turns a gesture into an
// event operation: the date menu, creating, completing, the event menu and
// deleting. It owns no data: reads and writes go through the event service,
// every write inside runMutation, with the data identity captured when the
// operation started as the expected identity. Views make one for each use
// and drop it at once: the operations keep their own copy until they end.
// None throws; a view gone or an identity changed during a wait ends one
// without effect.
class DayEventActions {
public:
    using DateMenuOptions = DayEventDateMenuOptions;
    using CreateOptions = DayEventCreateOptions;
    using DropOptions = DayEventDropOptions;
    using TemplateMenuOptions = DayEventTemplateMenuOptions;

    DayEventActions(QWidget *context, MonthCalendarDecorationStore *decorations = nullptr,
                    std::function<void()> onStartPainting = {});

    QWidget *context() const { return context_; }
    MonthCalendarDecorationStore *decorations() const { return decorations_; }

    // The date context menu (pointer input) or the date sheet (touch).
    Task<> dateMenu(CivilDate date, DateMenuOptions options = {}) const;
    // The template menu (a popup with pointer input, else a sheet headed by
    // the date). A failed load tells `eventTemplateLoadError` and shows none;
    // an answer after an identity or template-scope change is dropped.
    Task<> templateMenu(CivilDate date, TemplateMenuOptions options) const;
    // Opens the editor for a new event at the date (and minute).
    Task<> create(CivilDate date, CreateOptions options = {}) const;
    // Toggles the event's completion on that day.
    Task<> complete(CalendarEvent event, CivilDate day) const;
    // The event context menu.
    Task<> menu(CalendarEvent event, CivilDate day) const;
    // Confirms (an occurrence: asks the scope) and deletes.
    Task<> deleteEvent(CalendarEvent event) const;
    // A dragged event released on a date: asks move or copy (and, for an
    // occurrence, the scope) and applies it. A drag that began under another
    // identity is ignored.
    Task<> drop(CalendarEvent event, CivilDate draggedFrom, CivilDate target,
                std::optional<QString> dragIdentity = std::nullopt, DropOptions options = {}) const;
    // Moves one edge of a timed event to a minute of the date.
    Task<> resize(CalendarEvent event, CivilDate date, TimelineEdge edge, int minute) const;

private:
    static Task<> dateMenu_(DayEventActions self, CivilDate date, DateMenuOptions options);
    static Task<> templateMenu_(DayEventActions self, CivilDate date, TemplateMenuOptions options);
    static Task<> createNow_(DayEventActions self, bool keepDefaultAllDay);
    static Task<> create_(DayEventActions self, CivilDate date, CreateOptions options);
    static Task<> complete_(DayEventActions self, CalendarEvent event, CivilDate day);
    static Task<> menu_(DayEventActions self, CalendarEvent event, CivilDate day);
    static Task<> delete_(DayEventActions self, CalendarEvent event);
    static Task<> drop_(DayEventActions self, CalendarEvent event, CivilDate draggedFrom, CivilDate target,
                        std::optional<QString> dragIdentity, DropOptions options);
    static Task<> resize_(DayEventActions self, CalendarEvent event, CivilDate date, TimelineEdge edge, int minute);

    QPointer<QWidget> context_;
    MonthCalendarDecorationStore *decorations_ = nullptr;
    std::function<void()> onStartPainting_;
};
