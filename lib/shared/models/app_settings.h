#pragma once

#include "shared/models/calendar_view_type.h"
#include "shared/models/japan_preferences.h"
#include "shared/models/target_platform.h"
#include "shared/models/theme_mode.h"
#include "shared/models/toolbar_configuration.h"
#include "shared/utils/json_fwd.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>

// The user's settings: a fixed set of named fields; everything else lives in the
// preferences bag `japan`. Immutable and shared freely: copies share one record,
// and since records have no value equality, "did the settings change" is asked
// with isSameRecord. Built only by the reader (which never fails) and by copyWith,
// which runs every change through the writer and the reader again.
class AppSettings {
public:
    // Any value (a non-object reads as an empty map); missing, mistyped or out-of-range
    // entries fall back to defaults or are clamped. Never throws.
    static AppSettings fromJson(const Json &map, bool defaultShowWeekNumbers = false);
    // All 47 keys in their fixed order.
    Json toJson() const;
    // `changes` is a map of changed JSON keys; a `japan` entry replaces the whole bag,
    // so callers that change single bag keys merge them into the full bag first.
    AppSettings copyWith(const Json &changes) const;

    static const AppSettings &windowsDefaults();
    static const AppSettings &macOSDefaults();
    // Every other platform; also the base of the empty workspace.
    static const AppSettings &defaults();

    bool isSameRecord(const AppSettings &other) const { return d_ == other.d_; }
    // Equal but for what the calendar remembers for its next start (the view and
    // the date it last showed), which no view draws.
    bool drawsSameAs(const AppSettings &other) const;

    const ToolbarConfiguration &customToolbarConfiguration() const { return d_->customToolbarConfiguration; }
    const JapanPreferences &japan() const { return d_->japan; }
    const QString &theme() const { return d_->theme; }
    const QString &language() const { return d_->language; }
    const QString &timezone() const { return d_->timezone; }
    const QString &fontSize() const { return d_->fontSize; }
    const QString &defaultCalendarId() const { return d_->defaultCalendarId; }
    const QString &dateAlignment() const { return d_->dateAlignment; }
    const QString &selectionStyle() const { return d_->selectionStyle; }
    const QString &scrollDirection() const { return d_->scrollDirection; }
    const QString &toolbarStyle() const { return d_->toolbarStyle; }
    // "yyyy-MM-dd" or empty.
    const QString &lastViewedDate() const { return d_->lastViewedDate; }
    CalendarViewType defaultView() const { return d_->defaultView; }
    qint64 seedColor() const { return d_->seedColor; }
    // 1 = Monday .. 7 = Sunday.
    qint64 firstWeekday() const { return d_->firstWeekday; }
    // Minutes; -1 means not set.
    qint64 defaultDuration() const { return d_->defaultDuration; }
    qint64 timeStep() const { return d_->timeStep; }
    // Minutes before the start; -1 means no reminder.
    qint64 defaultReminder() const { return d_->defaultReminder; }
    qint64 secondReminder() const { return d_->secondReminder; }
    qint64 eventCount() const { return d_->eventCount; }
    qint64 eventStyle() const { return d_->eventStyle; }
    double dateFontSize() const { return d_->dateFontSize; }
    double eventFontSize() const { return d_->eventFontSize; }
    // Minutes of the day.
    qint64 workStart() const { return d_->workStart; }
    qint64 workEnd() const { return d_->workEnd; }
    // 1 = Monday .. 7 = Sunday, in stored order.
    const QList<qint64> &workDays() const { return d_->workDays; }
    // Seven ARGB colours, Monday first; 0 = no colour.
    const QList<qint64> &weekdayColors() const { return d_->weekdayColors; }
    bool showWeekNumbers() const { return d_->showWeekNumbers; }
    bool showLunar() const { return d_->showLunar; }
    bool showRokuyou() const { return d_->showRokuyou; }
    bool showHolidays() const { return d_->showHolidays; }
    bool showEventTime() const { return d_->showEventTime; }
    bool showCompleted() const { return d_->showCompleted; }
    bool useEventsAsTodos() const { return d_->useEventsAsTodos; }
    bool swipeToDelete() const { return d_->swipeToDelete; }
    bool use24Hour() const { return d_->use24Hour; }
    bool showToday() const { return d_->showToday; }
    bool japaneseEra() const { return d_->japaneseEra; }
    bool defaultAllDay() const { return d_->defaultAllDay; }
    bool useCurrentTime() const { return d_->useCurrentTime; }
    bool notifications() const { return d_->notifications; }
    bool sound() const { return d_->sound; }
    bool vibration() const { return d_->vibration; }
    bool horizontalLines() const { return d_->horizontalLines; }
    bool verticalLines() const { return d_->verticalLines; }
    bool fadePast() const { return d_->fadePast; }
    bool showAgenda() const { return d_->showAgenda; }

    // The bag's stored display mode; without one, derived from the `japaneseEra` field.
    QString resolvedJapaneseCalendarDisplayMode() const;
    bool usesJapaneseEraCalendar() const;
    // By the hour of `now` when the bag's time switch is on, else by `theme`.
    ThemeMode resolvedThemeMode(const QDateTime &now) const;
    double textScale() const;
    bool usesStepperNavigation() const;
    bool usesSystemColorsFor(TargetPlatform platform) const;
    QString monthAgendaVisibilityKey() const;
    bool monthAgendaVisible() const;

private:
    struct Data {
        ToolbarConfiguration customToolbarConfiguration = ToolbarConfiguration::defaultConfiguration();
        JapanPreferences japan;
        QString theme, language, timezone, fontSize, defaultCalendarId, dateAlignment, selectionStyle,
            scrollDirection, toolbarStyle, lastViewedDate;
        CalendarViewType defaultView = CalendarViewType::month;
        qint64 seedColor = 0, firstWeekday = 1, defaultDuration = 0, timeStep = 1, defaultReminder = 0,
               secondReminder = 0, eventCount = 0, eventStyle = 0;
        double dateFontSize = 0, eventFontSize = 0;
        qint64 workStart = 0, workEnd = 0;
        QList<qint64> workDays, weekdayColors;
        bool showWeekNumbers = false, showLunar = false, showRokuyou = false, showHolidays = false,
             showEventTime = false, showCompleted = false, useEventsAsTodos = false, swipeToDelete = false,
             use24Hour = false, showToday = false, japaneseEra = false, defaultAllDay = false,
             useCurrentTime = false, notifications = false, sound = false, vibration = false,
             horizontalLines = false, verticalLines = false, fadePast = false, showAgenda = false;
    };

    explicit AppSettings(std::shared_ptr<const Data> d) : d_(std::move(d)) {}
    static AppSettings platformDefaults(TargetPlatform platform);

    std::shared_ptr<const Data> d_;
};
