#pragma once

#include "shared/models/app_settings.h"
#include "shared/models/calendar_event.h"
#include "shared/models/mirvo_calendar.h"
#include "shared/models/shared_json.h"
#include "shared/models/shared_list.h"
#include "shared/utils/json_fwd.h"

#include <exception>
#include <optional>
#include <vector>

using CalendarList = SharedList<MirvoCalendar>;
using EventList = SharedList<CalendarEvent>;

// The guest's local document: settings, calendars, every event (trashed ones
// included) and two archives of earlier editions carried unchanged. Immutable;
// the lists are shared instances, and the repository tells whether a change
// touched calendars or events by comparing them with sameList.
class Workspace {
public:
    static constexpr int kSchemaVersion = 1;

    // Reads and checks a document. FormatError "Unsupported workspace version" or
    // "Invalid calendar references"; TypeError for missing or mistyped keys; event
    // errors pass through. Never half-builds: it yields a valid document or throws.
    static Workspace fromJson(const Json &map, bool defaultShowWeekNumbers = false);
    // The same with the events decoded apart (in parallel): `map` holds them
    // as an empty array, `events` are what CalendarEvent::fromJson made of the
    // document's events in order, or `failure` is the error of the first one
    // that failed, raised where reading them in place would raise it.
    struct DecodedEvents {
        std::vector<CalendarEvent> events;
        std::exception_ptr failure;
    };
    static Workspace fromJson(const Json &map, bool defaultShowWeekNumbers, DecodedEvents decoded);
    Json toJson() const;

    // The workspace of a first start: the general default settings in `timezone`
    // and the built-in local calendar alone.
    static Workspace empty(const QString &timezone = QStringLiteral("Asia/Tokyo"));

    struct Changes {
        std::optional<AppSettings> settings;
        // A list given here always becomes a new instance, even with equal content.
        std::optional<std::vector<MirvoCalendar>> calendars;
        std::optional<std::vector<CalendarEvent>> events;
    };
    // Lists not given carry over as the same instances.
    Workspace copyWith(Changes changes) const;
    // This document with the event list of `other`, the same instance.
    Workspace withEventListOf(const Workspace &other) const;

    const AppSettings &settings() const { return settings_; }
    const CalendarList &calendars() const { return calendars_; }
    const EventList &events() const { return events_; }
    // The archive object, or nullptr when there is none.
    const Json *importedJapanArchive() const { return importedJapanArchive_.get(); }
    // An array of objects, possibly empty.
    const Json &importedAndroidArchives() const { return *importedAndroidArchives_; }

private:
    static Workspace read(const Json &map, bool defaultShowWeekNumbers, DecodedEvents *decoded);
    Workspace(AppSettings settings, CalendarList calendars, EventList events, SharedJson japanArchive,
              SharedJson androidArchives);

    AppSettings settings_;
    CalendarList calendars_;
    EventList events_;
    SharedJson importedJapanArchive_;
    SharedJson importedAndroidArchives_;
};
