// The editor's field pickers and the rules that keep start, end, the all-day
// flag, the zone and the recurrence end consistent with each other.
#include "shared/app/app_scope.h"
#include "shared/app/navigator.h"
#include "shared/models/event_limits.h"
#include "shared/models/workspace.h"
#include "shared/presentation/calendar/event/event_creation_views.h"
#include "shared/presentation/calendar/event/event_custom_reminder_editor.h"
#include "shared/presentation/calendar/event/event_editor.h"
#include "shared/presentation/calendar/event/event_editor_screen.h"
#include "shared/presentation/calendar/event/event_picker_sheet.h"
#include "shared/presentation/calendar/event/event_recurrence_editor.h"
#include "shared/presentation/calendar/event/event_recurrence_text.h"
#include "shared/presentation/common/dialogs/app_date_picker.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/presentation/settings/calendar_management_screen.h"
#include "shared/presentation/timezone/timezone_picker.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/recurrence/recurrence_rule_view.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/json.h"

#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>

using namespace event_editor_presets;

namespace {

constexpr qint64 kMinuteMicros = 60'000'000;
constexpr qint64 kDayMicros = 24LL * 60 * kMinuteMicros;

// Moves the date and leaves the clock time alone, so a clock change in between does not shift the
// hour.
LocalDateTime plusDays(const LocalDateTime &value, qint64 days)
{
    LocalDateTime out = value;
    out.date = value.date.addDays(days);
    return out;
}

// Makes the part of a row's name that follows its prefix: "UNTIL" gives
// event-recurrence-end-until.
QString lowerCase(const char *value) { return QString::fromLatin1(value).toLower(); }

} // namespace

// ---- Calendar, colour, emoji -------------------------------------------------------------

Task<> EventEditor::pickCalendar_()
{
    // Checked here as well as in the view, so a call that comes in another way cannot change a
    // fixed calendar.
    if (!calendarChangeable_())
        co_return;
    closeInputPanels_();
    // The picker suspends this method and the editor may be deleted meanwhile. The guard is a
    // local, so it can be tested after the wait before any member is touched; the other pickers do
    // the same.
    ui::ViewGuard guard(this);
    const std::unique_ptr<MirvoEventService> events = events_();
    // A stored event can go only where the service allows a move, while a new one can go to any
    // writable calendar.
    const std::vector<MirvoCalendar> offered = editing_() ? events->moveDestinationCalendars()
                                                          : events->writableCalendars();
    const AppStrings strings = viewStrings(this);
    std::vector<std::pair<QString, EventPickerLine>> lines;
    for (const MirvoCalendar &calendar : offered)
        lines.push_back({calendar.id(),
                         {QStringLiteral("event-calendar-") + calendar.id(), calendar.name(),
                          QColor::fromRgba(quint32(calendar.color())), calendar.id() == state_.calendarId}});
    // Shares the answer's type with the calendar ids, so it must be a value that no calendar uses
    // as its id.
    const QString manage = QStringLiteral("__manage__");
    auto picking = event_picker::show<QString>(
        this, strings.t(QStringLiteral("event.calendar")), std::move(lines), true,
        std::pair<QString, EventPickerHeaderAction>{
            manage, {QStringLiteral("event-manage-calendars"), Glyph::settings, strings.t(QStringLiteral("settings.calendar"))}});
    const std::optional<QString> answer = co_await std::move(picking);
    // No answer means the picker was dismissed, and the draft stays as it was.
    if (!answer || !guard)
        co_return;
    if (*answer == manage) {
        auto managing = CalendarManagementScreen::push(this);
        co_await std::move(managing);
        // The calendars may have changed; the draft has not.
        if (guard)
            markNeedsRebuild();
        co_return;
    }
    // Copied out of the answer, then set through `change_` like the other edits of the draft.
    const QString id = *answer;
    change_([&id](State &s) { s.calendarId = id; });
}

Task<> EventEditor::pickColor_()
{
    closeInputPanels_();
    ui::ViewGuard guard(this);
    const std::optional<MirvoCalendar> calendar = calendar_();
    // Without a calendar the editor's default colour stands in for the calendar's own.
    const quint32 calendarColor = calendar ? quint32(calendar->color()) : defaultColor;
    std::optional<quint32> current;
    if (state_.color)
        current = quint32(*state_.color);
    auto picking = showEventColorPicker(this, calendarColor, current);
    const std::optional<ColorSelection> answer = co_await std::move(picking);
    if (!answer || !guard)
        co_return;
    // An answer without a colour differs from no answer: it removes the event's own colour,
    // whereas a dismissed picker has already returned above.
    std::optional<qint64> color;
    if (answer->color)
        color = qint64(*answer->color);
    change_([&color](State &s) { s.color = color; });
}

// Checks that the draft is editable before opening; the picker also gets the editor's own emoji
// object, so the editor must outlive it.
Task<> EventEditor::pickEmoji_()
{
    if (!editable_())
        co_return;
    closeInputPanels_();
    ui::ViewGuard guard(this);
    auto picking = showEventEmojiPicker(this, state_.titleEmoji, &emoji_);
    const std::optional<QString> answer = co_await std::move(picking);
    if (!answer || !guard)
        co_return;
    const QString emoji = *answer;
    change_([&emoji](State &s) { s.titleEmoji = emoji; });
}

// ---- Recurrence ----------------------------------------------------------------------------

Task<> EventEditor::pickRecurrence_()
{
    closeInputPanels_();
    ui::ViewGuard guard(this);
    const AppStrings strings = viewStrings(this);
    std::vector<std::pair<QString, EventPickerLine>> lines;
    for (const auto &[value, key] : recurrences)
        lines.push_back({QString::fromLatin1(value),
                         {QStringLiteral("event-recurrence-") + lowerCase(value), strings.t(QString::fromLatin1(key))}});
    auto picking = event_picker::show<QString>(this, QString(), std::move(lines), false);
    const std::optional<QString> answer = co_await std::move(picking);
    if (!answer || !guard)
        co_return;
    // Custom opens an editor of its own, which sets a guard and changes the draft itself; nothing
    // is left to do here after it.
    if (*answer == QLatin1String("CUSTOM")) {
        auto editing = editCustomRecurrence_();
        co_await std::move(editing);
        co_return;
    }
    const QString value = *answer;
    change_([this, &value](State &s) {
        // Must come before the rule is replaced or cleared, since it reads the end from the old
        // one. Going from a rule with an end to NONE and then to another frequency can thus bring
        // that end back.
        rememberRecurrenceEnd_(RecurrenceRuleView(s.recurrence).endMap());
        if (value == QLatin1String("NONE")) {
            s.recurrence.reset();
        } else {
            // Every two weeks is not a frequency in the rule: it is stored as WEEKLY with an
            // interval of 2, and the other presets use their own name with 1.
            const bool biweekly = value == QLatin1String("BIWEEKLY");
            Json rule = Json::object();
            rule["specVersion"] = 1;
            rule["frequency"] = biweekly ? std::string("WEEKLY") : value.toStdString();
            rule["interval"] = biweekly ? 2 : 1;
            rule["weekStart"] = "MO";
            // A preset has no finer selection, so each list is written out empty and nothing
            // carries over from an earlier custom rule.
            for (const char *list : {"byWeekdays", "byMonthDays", "byMonths", "byWeekNumbers", "byYearDays", "bySetPositions"})
                rule[list] = Json::array();
            // The remembered end may date from before the all-day flag was switched, so it is
            // converted to the form that fits now. With nothing remembered the rule has no end.
            rule["end"] = recurrenceEndForCurrentType_(s.rememberedEnd ? *s.rememberedEnd : Json{{"type", "NEVER"}});
            s.recurrence = shared_json::share(std::move(rule));
        }
        // Compared with the stored rule, not just marked as touched, so choosing the stored
        // recurrence again can clear the flag. A new event or one without a rule compares with
        // null.
        const Json *stored = s.stored && s.stored->recurrence() ? &*s.stored->recurrence() : nullptr;
        s.recurrenceChanged = !sameEventRecurrence(stored, s.recurrence ? &*s.recurrence : nullptr);
    });
}

// Opens the rule editor on the draft's start and present rule, and takes back a rule and perhaps a
// new start in a single change.
Task<> EventEditor::editCustomRecurrence_()
{
    closeInputPanels_();
    ui::ViewGuard guard(this);
    auto editing = EventRecurrenceEditor::open(this, state_.start, state_.allDay, state_.recurrence);
    const std::optional<EventRecurrenceSelection> answer = co_await std::move(editing);
    if (!answer || !guard)
        co_return;
    // An answer that holds no JSON object counts as no recurrence.
    const SharedJson rule = answer->recurrence && answer->recurrence->is_object() ? answer->recurrence : SharedJson();
    const std::optional<LocalDateTime> movedStart = answer->start;
    change_([this, &rule, &movedStart](State &s) {
        // The rule skips the start: the event moves to its first day, keeping its times and length.
        if (movedStart && movedStart->date != s.start.date) {
            // Start and end move by the same number of days. An event from 3 March 22:00 to 4
            // March 01:00 whose rule first falls on 5 March moves by 2, to 5 March 22:00 and 6
            // March 01:00.
            const qint64 days = movedStart->date.dayNumber() - s.start.date.dayNumber();
            s.start.date = s.start.date.addDays(days);
            s.end.date = s.end.date.addDays(days);
        }
        s.recurrence = rule;
        // Here the end of the new rule is remembered, because the user has just set it in the rule
        // editor; the presets remember the old one.
        rememberRecurrenceEnd_(RecurrenceRuleView(rule).endMap());
        const Json *stored = s.stored && s.stored->recurrence() ? &*s.stored->recurrence() : nullptr;
        s.recurrenceChanged = !sameEventRecurrence(stored, s.recurrence ? &*s.recurrence : nullptr);
    });
}

// Changes how the series ends. Only the type is picked here; the count or the day comes from what
// was remembered or from a default.
Task<> EventEditor::pickRecurrenceEnd_()
{
    closeInputPanels_();
    ui::ViewGuard guard(this);
    const AppStrings strings = viewStrings(this);
    std::vector<std::pair<QString, EventPickerLine>> lines;
    for (const auto &[value, key] : recurrenceEnds)
        lines.push_back({QString::fromLatin1(value),
                         {QStringLiteral("event-recurrence-end-") + lowerCase(value), strings.t(QString::fromLatin1(key))}});
    auto picking = event_picker::show<QString>(this, QString(), std::move(lines), false);
    const std::optional<QString> answer = co_await std::move(picking);
    if (!answer || !guard)
        co_return;
    const Json *found = RecurrenceRuleView(state_.recurrence).endMap();
    // A copy, so it does not depend on the rule in the state, which is about to be replaced. A
    // rule without an end gives an empty object, whose type matches none of the choices.
    const Json current = found ? *found : Json::object();
    // Choosing the type already set would otherwise overwrite its count or day with the remembered
    // one.
    if (RecurrenceRuleView::End::of(&current).type.value_or(QString()) == *answer)
        co_return;
    // Keeps the end being left, so that switching from COUNT to NEVER and back can restore the
    // same count.
    rememberRecurrenceEnd_(&current);
    Json end{{"type", answer->toStdString()}};
    if (*answer == QLatin1String("COUNT")) {
        end["count"] = state_.rememberedCount;
    } else if (*answer == QLatin1String("UNTIL")) {
        QString until;
        // A remembered day may be in the form for the other kind of event; `changeRecurrenceEnd_`
        // converts it before it is stored.
        if (state_.rememberedUntil) {
            until = *state_.rememberedUntil;
        } else {
            // A year on from the start: 365 days.
            until = CalendarDates::civil(plusDays(state_.start, 365));
            // A timed series runs to the last second of its final day, so an occurrence on that
            // day is still inside it. A start on 2025-03-01 gives 2026-03-01T23:59:59, or just the
            // date when all-day.
            if (!state_.allDay)
                until += QStringLiteral("T23:59:59");
        }
        end["untilLocal"] = until.toStdString();
    }
    changeRecurrenceEnd_(end);
}

// Picks the last day of the series. The picker opens on the present last day if the rule has one
// that can be read, else on the event's start.
Task<> EventEditor::pickRecurrenceUntil_()
{
    closeInputPanels_();
    ui::ViewGuard guard(this);
    LocalDateTime initial = state_.start;
    if (const std::optional<QString> until = RecurrenceRuleView(state_.recurrence).end().untilLocal)
        if (const std::optional<LocalDateTime> parsed = parseCivilEnd_(*until))
            initial = *parsed;
    AppDatePickerOptions options;
    // Inside a desktop panel the nearest navigator is used instead of the root one.
    options.useRootNavigator = !DesktopPanelRoute::isInside(this);
    auto picking = showAppDatePicker(this, state_.start.date, initial.date, CivilDate{9999, 12, 31}, options);
    const std::optional<CivilDate> answer = co_await std::move(picking);
    // The day already shown is no change, and returning here leaves the stored text as it is,
    // including a time of day other than 23:59:59.
    if (!answer || !guard || CalendarDates::sameDay(*answer, initial))
        co_return;
    QString until = CalendarDates::civil(*answer);
    if (!state_.allDay)
        until += QStringLiteral("T23:59:59");
    changeRecurrenceEnd_(Json{{"type", "UNTIL"}, {"untilLocal", until.toStdString()}});
}

// The common last step of both end pickers: it fits the end to the event's kind, remembers it,
// puts it into the rule and works out the changed flag again.
void EventEditor::changeRecurrenceEnd_(const Json &end)
{
    change_([this, &end](State &s) {
        // An end has no meaning without a rule, so a draft that does not repeat is left as it is.
        if (!s.recurrence || !s.recurrence->is_object())
            return;
        // Converted before it is remembered and stored, so both hold the same form.
        const Json e = recurrenceEndForCurrentType_(end);
        rememberRecurrenceEnd_(&e);
        s.recurrence = shared_json::share(RecurrenceRuleView(s.recurrence).withEnd(e));
        const Json *stored = s.stored && s.stored->recurrence() ? &*s.stored->recurrence() : nullptr;
        s.recurrenceChanged = !sameEventRecurrence(stored, &*s.recurrence);
    });
}

// Makes the text of an UNTIL end agree with the all-day flag: a bare date for all-day events, a
// date with a time for timed ones. Other ends come back unchanged.
Json EventEditor::recurrenceEndForCurrentType_(const Json &end) const
{
    Json out = end;
    const RecurrenceRuleView::End read = RecurrenceRuleView::End::of(&end);
    if (!read.is("UNTIL") || !read.untilLocal)
        return out;
    const QString &text = *read.untilLocal;
    // Ten characters are a bare date such as 2025-06-30; a longer text carries a time.
    const bool dateOnly = text.size() == 10;
    // The form already fits, so a time chosen earlier is kept instead of being set to the end of
    // the day.
    if (dateOnly == state_.allDay)
        return out;
    // The first ten characters are the date in both forms. For a timed event 2025-06-30 becomes
    // 2025-06-30T23:59:59, and for an all-day one 2025-06-30T18:00:00 becomes 2025-06-30.
    QString civil = text.left(10);
    if (!state_.allDay)
        civil += QStringLiteral("T23:59:59");
    out["untilLocal"] = civil.toStdString();
    return out;
}

// ---- Reminders ----------------------------------------------------------------------------

Task<> EventEditor::pickReminder_(std::optional<qint64> minutes)
{
    const AppStrings strings = viewStrings(this);
    // `minutes` names the reminder being changed and is empty when one is added. The limit holds
    // back only adding, since a change removes the old value before it puts in the new one.
    if (!minutes && state_.reminders.size() >= EventLimits::maxReminders) {
        showAppMessage(this, strings.t(QStringLiteral("ui.event.editor.an_event_supports_up_to_20_reminders")));
        co_return;
    }
    closeInputPanels_();
    ui::ViewGuard guard(this);
    QList<qint64> options(reminders.begin(), reminders.end());
    // Custom values already on the event are offered beside the presets, so the reminder being
    // changed has a row to show as selected.
    for (const qint64 value : state_.reminders)
        if (!options.contains(value))
            options.append(value);
    std::sort(options.begin(), options.end());
    std::vector<std::pair<qint64, EventPickerLine>> lines;
    for (const qint64 option : options)
        lines.push_back({option,
                         {QStringLiteral("event-reminder-choice-") + QString::number(option), reminderLabel_(option),
                          std::nullopt, minutes && *minutes == option}});
    // Negative answers are commands, as reminder values are zero or more: -1 opens the custom
    // editor and -2 deletes. Delete is offered only for an existing reminder.
    lines.push_back({-1, {QStringLiteral("event-reminder-custom"), strings.t(QStringLiteral("event.repeat.custom"))}});
    if (minutes)
        lines.push_back({-2, {QStringLiteral("event-reminder-delete"), strings.t(QStringLiteral("common.delete"))}});
    auto picking = event_picker::show<qint64>(this, QString(), std::move(lines), true);
    std::optional<qint64> answer = co_await std::move(picking);
    if (!answer || !guard)
        co_return;
    if (*answer == -1) {
        std::optional<int> start;
        if (minutes)
            start = int(*minutes);
        auto custom = EventCustomReminderEditor::open(this, start);
        const std::optional<int> chosen = co_await std::move(custom);
        if (!chosen || !guard)
            co_return;
        // The custom value takes the place of the command, so the change below treats it like a
        // preset.
        answer = *chosen;
    }
    const qint64 value = *answer;
    change_([&minutes, value](State &s) {
        // Removing comes first, so picking the same value again puts it back. With reminders at 10
        // and 30, changing 10 to 30 leaves the single 30, and the delete command of -2 only
        // removes.
        if (minutes)
            s.reminders.removeAll(*minutes);
        if (value >= 0 && !s.reminders.contains(value))
            s.reminders.append(value);
        // Kept in ascending order whatever the order in which they were added.
        std::sort(s.reminders.begin(), s.reminders.end());
    });
}

QString EventEditor::reminderLabel_(qint64 minutes) const
{
    const AppStrings strings = viewStrings(const_cast<EventEditor *>(this));
    // Must come before the week test, because 0 is also a multiple of 10080.
    if (minutes == 0)
        return strings.t(QStringLiteral("ui.calendar.conflicts.at_start"));
    // 10080 minutes are seven days, so 20160 reads as 2 weeks. Values that are not whole weeks go
    // to the shared description.
    if (minutes % 10080 == 0)
        return strings.t(QStringLiteral("ui.event.editor.weeks_before"),
                         {{QStringLiteral("value"), QString::number(minutes / 10080)}});
    return eventReminderDescription(strings, int(minutes));
}

// ---- Times -----------------------------------------------------------------------------------

Task<> EventEditor::pickDuration_()
{
    closeInputPanels_();
    ui::ViewGuard guard(this);
    const AppStrings strings = viewStrings(this);
    // The length when the picker opens; the step rows below are worked out from it.
    const qint64 current = durationMinutes_();
    std::vector<std::pair<qint64, EventPickerLine>> lines;
    for (const qint64 preset : durations)
        lines.push_back({preset,
                         {QStringLiteral("event-duration-") + QString::number(preset),
                          strings.t(QStringLiteral("ui.event.editor.minutes"), {{QStringLiteral("value"), QString::number(preset)}})}});
    bool first = true;
    for (const qint64 step : durationSteps) {
        // Each step row carries the resulting length, not the step, so both kinds of row give the
        // same sort of answer. From 10 minutes a step of -15 would give -5, which is offered as 5
        // instead.
        const qint64 sum = current + step;
        lines.push_back({sum < 0 ? 5 : sum,
                         {QStringLiteral("event-duration-delta-") + QString::number(step),
                          (step > 0 ? QStringLiteral("+") : QString()) + QString::number(step) + QLatin1Char(' ')
                              + strings.t(QStringLiteral("event.creation.minutes")),
                          std::nullopt, false, first}});
        first = false;
    }
    auto picking = event_picker::show<qint64>(this, QString(), std::move(lines), true);
    const std::optional<qint64> answer = co_await std::move(picking);
    if (!answer || !guard)
        co_return;
    // The end is counted from the start as a point in time, so 90 minutes are 90 elapsed minutes
    // even when the clocks change in between.
    const Instant start = instantForCivil_(state_.start, true);
    const qint64 minutes = *answer;
    change_([this, start, minutes](State &s) {
        setTimedEndpoint_(false, start.plusMicros(minutes * kMinuteMicros));
        // Set after the endpoint, so the flag ends up false whatever the call above did with it: a
        // picked length does not count as an end edited by hand.
        s.endEdited = false;
    });
}

void EventEditor::setTimedEndpoint_(bool isStart, Instant instant) { state_.setTimedEndpoint(isStart, instant); }

void EventEditor::toggleAllDay_(bool value)
{
    // A negative setting is replaced by 60 minutes before the state is given a length for the
    // switch.
    const qint64 defaultDuration = settings_().defaultDuration() < 0 ? 60 : settings_().defaultDuration();
    change_([value, defaultDuration](State &s) { s.setAllDay(value, defaultDuration); });
}

// The value is a clock time as displayed, so the user's zone goes along with it and the state can
// relate it to the event's own zone.
void EventEditor::setDisplayTime_(bool isStart, const LocalDateTime &value)
{
    const QString userZone = settings_().timezone();
    change_([&](State &s) { s.setDisplayTime(isStart, value, userZone); });
}

Task<> EventEditor::pickTimezone_()
{
    // An all-day event has no clock time to place in a zone, and the zone belongs to the fields
    // that apply to the whole series.
    if (state_.allDay || !seriesFieldsEditable_())
        co_return;
    closeInputPanels_();
    ui::ViewGuard guard(this);
    auto picking = pushTimezonePicker(this, state_.timeZone);
    const std::optional<QString> answer = co_await std::move(picking);
    if (!answer || !guard || *answer == state_.timeZone)
        co_return;
    const QString zone = *answer;
    change_([this, &zone](State &s) {
        // Both instants are taken before the zone is replaced, because the draft's clock times
        // still belong to the old one. The event keeps its moment and the clock times change:
        // 10:00 in Berlin in January becomes 04:00 in New York.
        const Instant start = instantForCivil_(s.start, true);
        const Instant end = instantForCivil_(s.end, false);
        s.startInstant = start;
        s.endInstant = end;
        s.start = civilInZone_(start, zone);
        s.end = civilInZone_(end, zone);
        s.timeZone = zone;
    });
}

Task<> EventEditor::copyText_(QString text)
{
    // Empty text would wipe what the user has on the clipboard, so nothing is copied and no
    // message appears.
    if (text.isEmpty())
        co_return;
    QGuiApplication::clipboard()->setText(text);
    // Copying needs no view, but the message does, so it is left out when the editor is no longer
    // mounted.
    if (ui::isMounted(this))
        showAppMessage(this, viewStrings(this).t(QStringLiteral("ui.event.editor.copied")), std::nullopt, 1000);
}
