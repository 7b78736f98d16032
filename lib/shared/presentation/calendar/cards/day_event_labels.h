#pragma once

#include "shared/models/calendar_event.h"
#include "shared/models/mirvo_calendar.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/utils/civil_date.h"

#include <QString>
#include <optional>
#include <vector>

class QWidget;

// What every card of one event on one day prints: the start and end of the
// day's part, the range texts of the compact presentations, the cleaned
// notes, and the place or the event's own zone when that differs from the
// display zone. Computed afresh for each build; nothing is kept.
struct DayEventLabels {
    // What the texts depend on besides the event and the day.
    struct Inputs {
        QString displayZone;
        bool use24Hour = true;
        // The strings' date locale ("ja", "zh_TW").
        QString locale;
        // The text of "event.all.day".
        QString allDayText;
        // The two-column agenda cell: no tildes, the zone as a detail of its own.
        bool duoAgenda = false;
        // A week-screen card: an all-day event shows a foreign zone too.
        bool weekAgenda = false;
        // The text of "event.untitled"; a blank title shows as it is without one.
        QString untitledText;
    };

    // The title, or the untitled text for a blank one.
    QString title;
    QString start;
    QString end;
    QString range;
    QString stripRange;
    QString timelineRange;
    // The event's location, or (outside the two-column cell) the zone label.
    QString location;
    QString notes;
    QString zoneLabel;
    bool showsZone = false;

    static DayEventLabels make(const CalendarEvent &event, const CivilDate &day, const Inputs &inputs);
    // The inputs from the settings and strings above the widget.
    static Inputs inputsOf(QWidget *context, bool duoAgenda, bool weekAgenda = false);
};

// The zone label's offset part: "(GMT+9)", "(GMT-3:30)".
QString dayEventGmtOffset(qint32 offsetSeconds);

// The event's own colour, else its calendar's, else the theme's primary (ARGB).
quint32 dayEventColor(const CalendarEvent &event, const std::vector<MirvoCalendar> &calendars, quint32 primary);
quint32 dayEventColor(QWidget *context, const CalendarEvent &event);

// Black on light colours, white on the others.
bool dayEventWantsBlackText(quint32 argb);

// The markers next to a title, in order: repeat, reminder, foreign zone.
std::vector<Glyph> dayEventMarkers(const CalendarEvent &event, const DayEventLabels &labels);
