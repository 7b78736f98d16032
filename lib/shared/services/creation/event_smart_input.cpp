/*
 * Describes an event as JSON fields, merges patches of such fields into an event, and supplies the
 * default services for text, voice, photos and time suggestions. Context and patch share their
 * keys, and photo drafts go through the same merge as text patches. The default services do the
 * checks they can and then refuse with UnavailableError. An installed factory or predictor takes
 * their place; each sits in a function-level static that is read when create or predict runs, so
 * installing one affects later calls only.
 */
#include "shared/services/creation/event_smart_input.h"

#include "shared/models/event_limits.h"
#include "shared/services/recurrence/recurrence_rule.h"
#include "shared/utils/errors.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"
#include "shared/utils/uuid.h"

#include <algorithm>

namespace {

// A function-level static is built on first use, so setFactory works even while other files'
// globals are still being initialised. It starts empty, which create takes as the sign to use the
// default form. The three accessors below work alike.
EventCreationInputService::Factory &inputFactory()
{
    static EventCreationInputService::Factory factory;
    return factory;
}

EventVisionImportService::Factory &visionFactory()
{
    static EventVisionImportService::Factory factory;
    return factory;
}

SmartEventTimeService::Predictor &predictor()
{
    static SmartEventTimeService::Predictor value;
    return value;
}

EventVoiceRecorder::Factory &recorderFactory()
{
    static EventVoiceRecorder::Factory factory;
    return factory;
}

// Both limits are inclusive: 60 seconds in microseconds, and 2,097,152 bytes.
constexpr qint64 kMaxVoiceMicros = 60'000'000;
constexpr qint64 kMaxVoiceBytes = 2 * 1024 * 1024;

// Pads each part to two digits, as in 2024-03-05T09:07:00. The text carries no offset; its reader
// has to know the event's zone.
QString wallText(const LocalDateTime &value)
{
    return QStringLiteral("%1T%2:%3:%4")
        .arg(CalendarDates::civil(value))
        .arg(value.hour, 2, 10, QLatin1Char('0'))
        .arg(value.minute, 2, 10, QLatin1Char('0'))
        .arg(value.second, 2, 10, QLatin1Char('0'));
}

// An all-day value is cut to its first ten characters, the date, and the zone is ignored, so the
// day cannot shift between zones. A timed value is converted to the wall clock of the zone.
LocalDateTime wallOf(const QString &stored, bool allDay, const QString &zone)
{
    if (allDay) {
        if (const auto date = CivilDate::parse(QStringView(stored).left(10)))
            return LocalDateTime::atMidnight(*date);
        throw FormatError(QStringLiteral("Invalid civil date"));
    }
    return CalendarDates::inZone(stored, zone).local();
}

// Null means the same as absent and yields the fallback, but an empty string is a real value and
// replaces the base's text.
QString stringField(const Json &patch, const char *key, const QString &fallback)
{
    const auto it = patch.find(key);
    if (it == patch.end() || it->is_null())
        return fallback;
    if (!it->is_string())
        throw FormatError(QStringLiteral("Invalid %1").arg(QLatin1String(key)));
    return QString::fromStdString(it->get<std::string>());
}

std::optional<LocalDateTime> wallField(const Json &patch, const char *key)
{
    const auto it = patch.find(key);
    if (it == patch.end() || it->is_null())
        return std::nullopt;
    const QString text = it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    const std::optional<iso8601::DateTimeParts> parts = iso8601::parse(text);
    if (!parts)
        throw FormatError(QStringLiteral("Invalid %1").arg(QLatin1String(key)));
    // The parts are taken as they stand, with no zone conversion here; instantText later reads
    // them as a clock in the event's zone.
    return LocalDateTime{parts->date, parts->hour, parts->minute, parts->second};
}

// The time is passed as minutes since midnight, 09:05 as 545, with the seconds apart from it.
QString instantText(const LocalDateTime &wall, const QString &zone)
{
    return iso8601::formatUtc(CalendarDates::fromCivil(wall, wall.hour * 60 + wall.minute, zone, wall.second));
}

} // namespace

// ---- Text and speech -----------------------------------------------------------------

EventCreationInputService::EventCreationInputService(DataSyncService *account) : account_(account) {}

EventCreationInputService::~EventCreationInputService() = default;

// A duration or size of zero or less fails with the same message as one that is too large. The
// duration is checked first, so it decides the message when both are wrong.
void EventCreationInputService::checkSample(const EventVoiceSample &sample)
{
    if (sample.durationMicros < 1 || sample.durationMicros > kMaxVoiceMicros)
        throw FormatError(QStringLiteral("Voice input must be no longer than 60 seconds."));
    if (sample.sizeBytes < 1 || sample.sizeBytes > kMaxVoiceBytes)
        throw FormatError(QStringLiteral("Voice input must be no larger than 2 MiB."));
}

Task<QString> EventCreationInputService::transcribe(EventVoiceSample sample, QString)
{
    // The check comes before the refusal, so a bad sample reports FormatError and not that the
    // service is unavailable.
    checkSample(sample);
    throw UnavailableError(smartInputUnavailableMessage);
    // Never reached, but a co_return in the body is what makes this a coroutine. Without it the
    // exceptions would leave the call itself instead of being carried by the task. The same holds
    // for analyze and EventVoiceRecorder::start.
    co_return QString();
}

Task<SharedJson> EventCreationInputService::patchFields(QString text, std::vector<MirvoCalendar>, SharedJson, QString,
                                                        QString)
{
    // Blank text changes nothing, so it is answered with an empty patch and needs no recognition.
    if (text.trimmed().isEmpty())
        co_return shared_json::emptyObject();
    throw UnavailableError(smartInputUnavailableMessage);
}

Task<> EventCreationInputService::cancel() { co_return; }

void EventCreationInputService::dispose() { lifetime_.end(); }

// Whatever an installed factory returns is handed on unchecked, null included.
std::unique_ptr<EventCreationInputService> EventCreationInputService::create(DataSyncService *account)
{
    if (inputFactory())
        return inputFactory()(account);
    return std::make_unique<EventCreationInputService>(account);
}

// Passing an empty function brings back the default form. Services already created are not
// affected.
void EventCreationInputService::setFactory(Factory factory) { inputFactory() = std::move(factory); }

Json eventCreationDraftContext(const CalendarEvent &draft, const std::vector<MirvoCalendar> &calendars,
                               const QString &zone)
{
    // The event's own zone wins; the argument serves only events without one.
    // applyEventCreationFieldPatch chooses in the same way, so clocks written here are read back
    // in the same zone.
    const QString eventZone = draft.timeZone().value_or(zone);
    // Stays empty when the draft's calendar is not in the list; the merge ignores an empty name.
    QString calendarName;
    for (const MirvoCalendar &calendar : calendars)
        if (calendar.id() == draft.calendarId())
            calendarName = calendar.name();
    Json context = Json::object();
    context["title"] = draft.title().toStdString();
    context["location"] = draft.location().toStdString();
    context["memo"] = draft.notes().toStdString();
    context["calendar_name"] = calendarName.toStdString();
    const LocalDateTime start = wallOf(draft.start(), draft.allDay(), eventZone);
    const LocalDateTime end = wallOf(draft.end(), draft.allDay(), eventZone);
    // The all-day end is the day after the last one: an event on the 5th alone has start 5th and
    // end 6th.
    context["start_time"] = (draft.allDay() ? CalendarDates::civil(start) : wallText(start)).toStdString();
    context["end_time"] = (draft.allDay() ? CalendarDates::civil(end) : wallText(end)).toStdString();
    context["all_day"] = draft.allDay();
    const SharedJson &rule = draft.sharedRecurrence();
    // Without a rule both members are JSON null. With one, its "end" appears twice, inside the
    // rule and as a member of its own, so that a patch can change the end alone.
    context["recurrence_rule"] = rule && rule->is_object() ? *rule : Json();
    context["recurrence_end"] = rule && rule->is_object() ? rule->value("end", Json()) : Json();
    Json minutes = Json::array();
    for (const qint64 m : draft.reminders())
        minutes.push_back(m);
    context["notifications"] = std::move(minutes);
    return context;
}

CalendarEvent applyEventCreationFieldPatch(const std::vector<MirvoCalendar> &calendars, const CalendarEvent &base,
                                           const Json &patch, const QString &zone)
{
    if (!patch.is_object())
        throw FormatError(QStringLiteral("Invalid event fields"));
    const QString eventZone = base.timeZone().value_or(zone);
    // Changes are collected first and applied in one copy at the end, so a patch that throws
    // halfway leaves no partly changed event.
    CalendarEvent::Changes changes;
    changes.title = stringField(patch, "title", base.title());
    changes.location = stringField(patch, "location", base.location());
    changes.notes = stringField(patch, "memo", base.notes());
    const QString calendarName = stringField(patch, "calendar_name", QString());
    // The first calendar with the name wins when several share it. An unknown name leaves
    // calendarId unset.
    for (const MirvoCalendar &calendar : calendars)
        if (!calendarName.isEmpty() && calendar.name() == calendarName) {
            changes.calendarId = calendar.id();
            break;
        }

    bool allDay = base.allDay();
    if (const auto it = patch.find("all_day"); it != patch.end() && !it->is_null()) {
        if (!it->is_boolean())
            throw FormatError(QStringLiteral("Invalid all_day"));
        allDay = it->get<bool>();
    }
    // The stored text is read by the base's own all-day flag, not the patched one, because that
    // flag tells which form the text has.
    const LocalDateTime baseStart = wallOf(base.start(), base.allDay(), eventZone);
    const LocalDateTime baseEnd = wallOf(base.end(), base.allDay(), eventZone);
    const std::optional<LocalDateTime> patchedStart = wallField(patch, "start_time");
    const std::optional<LocalDateTime> patchedEnd = wallField(patch, "end_time");
    LocalDateTime start = patchedStart.value_or(baseStart);
    LocalDateTime end;
    // With a base of 09:00 to 10:30 and a patch that holds only a start of 14:00, the shift is
    // five hours and the end becomes 15:30. With neither time patched the shift is zero.
    if (patchedEnd)
        end = *patchedEnd;
    else // A moved start keeps the length.
        end = LocalDateTime::fromWallMicros(baseEnd.wallMicros() + (start.wallMicros() - baseStart.wallMicros()));
    // Clocks are dropped and the end is kept at least one day after the start. A timed event on
    // the 5th from 09:00 to 10:00 gives the 5th for both, so its end moves to the 6th.
    if (allDay) {
        start = LocalDateTime::atMidnight(start.date);
        end = LocalDateTime::atMidnight(end.date);
        if (end.date <= start.date)
            end = LocalDateTime::atMidnight(start.date.addDays(1));
        changes.start = CalendarDates::civil(start);
        changes.end = CalendarDates::civil(end);
    } else {
        // Wall clocks are compared, and an equal start and end is allowed. Unlike the all-day
        // case, a reversed range is refused and not repaired.
        if (end.wallMicros() < start.wallMicros())
            throw FormatError(QStringLiteral("Invalid end_time"));
        changes.start = instantText(start, eventZone);
        changes.end = instantText(end, eventZone);
    }
    changes.allDay = allDay;

    // An absent or null list leaves the reminders unset in the changes, while an empty array sets
    // an empty list.
    if (const auto it = patch.find("notifications"); it != patch.end() && !it->is_null()) {
        if (!it->is_array())
            throw FormatError(QStringLiteral("Invalid notifications"));
        QList<qint64> minutes;
        for (const Json &m : *it) {
            // The kind is tested first, so the number is read only from an integer. One bad entry
            // refuses the whole patch.
            if (!m.is_number_integer() || !EventLimits::allowsReminder(m.get<qint64>()))
                throw FormatError(QStringLiteral("Invalid notifications"));
            if (!minutes.contains(m.get<qint64>()))
                minutes.append(m.get<qint64>());
        }
        // Repeats are already dropped, so [30, 10, 30] ends as [10, 30].
        std::sort(minutes.begin(), minutes.end());
        changes.reminders = minutes;
    }

    SharedJson recurrence = base.sharedRecurrence();
    bool recurrenceTouched = false;
    // Null has a meaning of its own here: it removes the rule, whereas for the other fields it
    // keeps the base's value. Only an absent key leaves the rule alone.
    if (const auto it = patch.find("recurrence_rule"); it != patch.end()) {
        recurrenceTouched = true;
        if (it->is_null())
            recurrence.reset();
        else if (it->is_object())
            recurrence = shared_json::share(*it);
        else
            throw FormatError(QStringLiteral("Unsupported recurrence rule"));
    }
    // Runs after the rule is settled, so the end goes onto the new rule if the patch has one, else
    // onto the base's. When no rule is left, or the end is null, it is ignored.
    if (const auto it = patch.find("recurrence_end"); it != patch.end() && !it->is_null() && recurrence) {
        if (!it->is_object())
            throw FormatError(QStringLiteral("Unknown recurrence end"));
        // Works on a copy, because the base event may hold the same shared rule.
        Json rule = *recurrence;
        rule["end"] = *it;
        recurrence = shared_json::share(std::move(rule));
        recurrenceTouched = true;
    }
    // A rule the patch does not mention is not checked again, even when the start has moved.
    if (recurrenceTouched) {
        // The rule object is built only for the checks in its constructor and then thrown away. It
        // gets the patched start as wall-clock seconds, so the times must be settled before this
        // point.
        if (recurrence) {
            // Refuses a rule outside its bounds; a member of the wrong kind is an invalid value too.
            try {
                (void)RecurrenceRule(*recurrence, start.wallMicros() / 1'000'000, allDay);
            } catch (const TypeError &error) {
                throw FormatError(error.message());
            }
        }
        // Removal is passed as a flag of its own, which keeps it distinct from a recurrence that
        // was not touched.
        if (recurrence)
            changes.recurrence = recurrence;
        else
            changes.clearRecurrence = true;
    }
    return base.copyWith(changes);
}

// ---- Photos ------------------------------------------------------------------------

CalendarEvent EventVisionDraft::toEvent(const EventVisionDraft &draft, const LocalDateTime &day, const QString &zone,
                                        const std::optional<CalendarEvent> &base)
{
    // A lambda, so that a new id is made only when there is no base. Of the given day only the
    // date counts; its clock is ignored in favour of 09:00 and 10:00.
    const auto blank = [&] {
        CalendarEvent::Fields f;
        f.id = uuid::newV4();
        f.calendarId = draft.calendarId;
        f.timeZone = zone;
        f.start = instantText(LocalDateTime{day.date, 9, 0}, zone);
        f.end = instantText(LocalDateTime{day.date, 10, 0}, zone);
        return CalendarEvent(f);
    };
    const CalendarEvent start = base ? *base : blank();
    // The calendar list is empty on purpose of the merge: a "calendar_name" among the fields then
    // matches nothing, and the calendar comes from the draft's id below. A draft without fields is
    // merged as an empty patch.
    CalendarEvent event = applyEventCreationFieldPatch({}, start, draft.fields ? *draft.fields : Json::object(), zone);
    // Needed for a given base, whose calendar the recognised one replaces; an empty id keeps it.
    if (!draft.calendarId.isEmpty())
        event = event.copyWith({.calendarId = draft.calendarId});
    return event;
}

EventVisionImportService::EventVisionImportService(DataSyncService *account) : account_(account) {}

EventVisionImportService::~EventVisionImportService() = default;

Task<QList<EventVisionDraft>> EventVisionImportService::analyze(PreparedEventImage, std::vector<MirvoCalendar>,
                                                                QString, QString, LocalDateTime, QString)
{
    throw UnavailableError(smartInputUnavailableMessage);
    co_return {};
}

void EventVisionImportService::cancel() {}

void EventVisionImportService::dispose() { lifetime_.end(); }

std::unique_ptr<EventVisionImportService> EventVisionImportService::create(DataSyncService *account)
{
    if (visionFactory())
        return visionFactory()(account);
    return std::make_unique<EventVisionImportService>(account);
}

void EventVisionImportService::setFactory(Factory factory) { visionFactory() = std::move(factory); }

// ---- Time suggestion ----------------------------------------------------------------

Task<QList<EventTimePrediction>> SmartEventTimeService::predict(std::vector<CalendarEvent> events, QString locale,
                                                                LocalDateTime day, QString zone, QString title)
{
    // Takes a copy of the predictor, which stays alive across the co_await. A setPredictor call
    // during the wait therefore cannot destroy the function that is running.
    if (const Predictor installed = predictor())
        co_return co_await installed(std::move(events), std::move(locale), day, std::move(zone), std::move(title));
    throw UnavailableError(smartInputUnavailableMessage);
}

// An empty function uninstalls the predictor, after which hasPredictor is false and predict fails.
void SmartEventTimeService::setPredictor(Predictor value) { predictor() = std::move(value); }

bool SmartEventTimeService::hasPredictor() { return bool(predictor()); }

// ---- Microphone ----------------------------------------------------------------------

Task<> EventVoiceRecorder::start()
{
    throw UnavailableError(QStringLiteral("Voice recording is unavailable."));
    co_return;
}

// The default start always fails, so there is never a recording to hand over, and this answers
// none instead of an error.
Task<std::optional<EventVoiceSample>> EventVoiceRecorder::stop() { co_return std::nullopt; }

Task<> EventVoiceRecorder::discard(QString) { co_return; }

// Follows the same pattern as the other create methods, but the factory takes no account.
std::unique_ptr<EventVoiceRecorder> EventVoiceRecorder::create()
{
    if (recorderFactory())
        return recorderFactory()();
    return std::make_unique<EventVoiceRecorder>();
}

void EventVoiceRecorder::setFactory(Factory factory) { recorderFactory() = std::move(factory); }
