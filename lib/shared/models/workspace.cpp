/*
 * Reads, checks, writes and derives the guest's workspace document. Both fromJson overloads end in
 * read(), which checks the version first, then decodes calendars and events, checks the ids that
 * link them, and only then reads settings and archives. The default calendar is repaired rather
 * than refused, since its check needs the calendar ids gathered before. Copies are made through
 * the private constructor, sharing the lists and archives that a change leaves alone.
 */
#include "shared/models/workspace.h"

#include "shared/utils/json.h"

#include <QSet>

namespace {

FormatError invalidReferences() { return FormatError(QStringLiteral("Invalid calendar references")); }

// The result points into the given map, so it is valid only as long as that document is.
const Json &requireArrayKey(const Json &map, std::string_view key, const QString &message)
{
    const Json *v = json::find(map, key);
    if (!v || !v->is_array())
        throw TypeError(message);
    return *v;
}

} // namespace

// A null androidArchives becomes the shared empty array, because importedAndroidArchives() and
// toJson() dereference the pointer unchecked. A null japanArchive stays null and means there is
// none.
Workspace::Workspace(AppSettings settings, CalendarList calendars, EventList events, SharedJson japanArchive,
                     SharedJson androidArchives)
    : settings_(std::move(settings)),
      calendars_(std::move(calendars)),
      events_(std::move(events)),
      importedJapanArchive_(std::move(japanArchive)),
      importedAndroidArchives_(androidArchives ? std::move(androidArchives) : shared_json::emptyArray())
{
}

Workspace Workspace::fromJson(const Json &map, bool defaultShowWeekNumbers)
{
    return read(map, defaultShowWeekNumbers, nullptr);
}

// The decoded events are passed by pointer so that read() can move them out; the parameter
// outlives that call.
Workspace Workspace::fromJson(const Json &map, bool defaultShowWeekNumbers, DecodedEvents decoded)
{
    return read(map, defaultShowWeekNumbers, &decoded);
}

Workspace Workspace::read(const Json &map, bool defaultShowWeekNumbers, DecodedEvents *decoded)
{
    // Compared as a double, so 1 and 1.0 both pass while 1.5, 2 or the text "1" is refused.
    const Json *version = json::find(map, "schemaVersion");
    if (!version || !version->is_number() || version->get<double>() != kSchemaVersion)
        throw FormatError(QStringLiteral("Unsupported workspace version"));

    std::vector<MirvoCalendar> calendars;
    for (const Json &c : requireArrayKey(map, "calendars", QStringLiteral("Invalid workspace field: calendars")))
        calendars.push_back(MirvoCalendar::fromJson(c));
    std::vector<CalendarEvent> events;
    const Json &eventArray = requireArrayKey(map, "events", QStringLiteral("Invalid workspace field: events"));
    // The events key must hold an array even when the events come decoded. A stored failure is
    // raised here, after calendar errors and before the id checks, just as in-place decoding would
    // raise it.
    if (decoded) {
        if (decoded->failure)
            std::rethrow_exception(decoded->failure);
        events = std::move(decoded->events);
    } else {
        events.reserve(eventArray.size());
        for (const Json &e : eventArray)
            events.push_back(CalendarEvent::fromJson(e));
    }

    if (calendars.empty())
        throw invalidReferences();
    // Ids are collected while looking for duplicates; the set is used again below for the events
    // and the default calendar.
    QSet<QString> calendarIds;
    for (const MirvoCalendar &c : calendars) {
        if (calendarIds.contains(c.id()))
            throw invalidReferences();
        calendarIds.insert(c.id());
    }
    for (const MirvoCalendar &c : calendars) {
        if (!c.id().startsWith(QLatin1String("mirvo:")) || c.name().trimmed().isEmpty())
            throw invalidReferences();
    }
    QSet<QString> eventIds;
    eventIds.reserve(qsizetype(events.size()));
    for (const CalendarEvent &e : events) {
        if (eventIds.contains(e.id()))
            throw invalidReferences();
        eventIds.insert(e.id());
    }
    // An event whose calendar is not in the document makes the whole document invalid; it is
    // neither dropped nor moved.
    for (const CalendarEvent &e : events) {
        if (!calendarIds.contains(e.calendarId()))
            throw invalidReferences();
    }

    const Json *settingsJson = json::find(map, "settings");
    if (!settingsJson || !settingsJson->is_object())
        throw TypeError(QStringLiteral("Invalid workspace field: settings"));
    AppSettings settings = AppSettings::fromJson(*settingsJson, defaultShowWeekNumbers);
    // A default calendar that does not exist falls back to the first one. front() is valid because
    // an empty calendar list was refused above.
    if (!calendarIds.contains(settings.defaultCalendarId()))
        settings = settings.copyWith(Json{{"defaultCalendarId", calendars.front().id().toStdString()}});

    // An archive of the wrong type is ignored here, whereas a wrong type in the Android archives
    // below raises TypeError. Null counts as absent in both.
    SharedJson japanArchive;
    if (const Json *archive = json::find(map, "importedJapanArchive"); archive && archive->is_object())
        japanArchive = shared_json::share(*archive);
    SharedJson androidArchives = shared_json::emptyArray();
    if (const Json *archives = json::find(map, "importedAndroidArchives"); archives && !archives->is_null()) {
        if (!archives->is_array())
            throw TypeError(QStringLiteral("Invalid workspace field: importedAndroidArchives"));
        for (const Json &a : *archives) {
            if (!a.is_object())
                throw TypeError(QStringLiteral("Invalid workspace field: importedAndroidArchives"));
        }
        if (!archives->empty())
            androidArchives = shared_json::share(*archives);
    }

    return Workspace(std::move(settings), CalendarList(std::move(calendars)), EventList(std::move(events)),
                     std::move(japanArchive), std::move(androidArchives));
}

Json Workspace::toJson() const
{
    Json out = Json::object();
    out["schemaVersion"] = kSchemaVersion;
    out["settings"] = settings_.toJson();
    Json calendars = Json::array();
    for (const MirvoCalendar &c : calendars_)
        calendars.push_back(c.toJson());
    out["calendars"] = std::move(calendars);
    Json events = Json::array();
    for (const CalendarEvent &e : events_)
        events.push_back(e.toJson());
    out["events"] = std::move(events);
    // Archives are written only when there is something in them; read() gives the same state back
    // when the keys are missing.
    if (importedJapanArchive_)
        out["importedJapanArchive"] = *importedJapanArchive_;
    if (!importedAndroidArchives_->empty())
        out["importedAndroidArchives"] = *importedAndroidArchives_;
    return out;
}

Workspace Workspace::empty(const QString &timezone)
{
    // The null archives turn into no Japan archive and the shared empty Android array in the
    // constructor.
    return Workspace(AppSettings::defaults().copyWith(Json{{"timezone", timezone.toStdString()}}),
                     CalendarList({MirvoCalendar::local()}), EventList(), nullptr, nullptr);
}

Workspace Workspace::copyWith(Changes changes) const
{
    // The archives are not among the changes and carry over as the same instances.
    return Workspace(changes.settings ? std::move(*changes.settings) : settings_,
                     changes.calendars ? CalendarList(std::move(*changes.calendars)) : calendars_,
                     changes.events ? EventList(std::move(*changes.events)) : events_, importedJapanArchive_,
                     importedAndroidArchives_);
}

Workspace Workspace::withEventListOf(const Workspace &other) const
{
    return Workspace(settings_, calendars_, other.events_, importedJapanArchive_, importedAndroidArchives_);
}
