/*
 * Turns the JSON of a calendar conflict into readable, translated text for its local and its other
 * side. A field is addressed by a path such as "title" or "reminders[r1].minutesBefore":
 * fieldLabel names the path, and value fetches its JSON through CalendarConflictFields and picks a
 * formatter by path and JSON shape. The formatters build on each other: summary calls time,
 * repeat, reminder and attachment, and these end in date or plain. Missing members travel as JSON
 * null rather than as errors, so each formatter has a fallback text. version, stamp and heading
 * read the record alone and translate nothing.
 */
#include "shared/presentation/settings/calendar_conflict_text.h"

#include "shared/presentation/calendar/event/event_recurrence_text.h"
#include "shared/utils/icu_date_format.h"
#include "shared/utils/json.h"

#include <QRegularExpression>
#include <cmath>

namespace {

// Joins items of one kind within a part, such as several weekdays; kDot separates the parts
// themselves.
const QString kJoin = QStringLiteral("、");
const QString kDot = QStringLiteral(" · ");

// Absent keys and maps that are not objects give a shared null, so lookups can be nested without
// checks between them. Otherwise the reference points into `map` and is valid only as long as that
// is.
const Json &member(const Json &map, const char *key)
{
    static const Json none;
    if (!map.is_object())
        return none;
    const auto it = map.find(key);
    return it == map.end() ? none : *it;
}

// Empty for anything but a string, so an empty result does not tell a missing member from an empty
// one.
QString textOf(const Json &value) { return value.is_string() ? json::fromStd(value.get<std::string>()) : QString(); }

bool nonEmptyText(const Json &value) { return value.is_string() && !value.get<std::string>().empty(); }

bool nonEmptyList(const Json &value) { return value.is_array() && !value.empty(); }

// A missing flag, a number or a string counts as false, since only a JSON boolean is read.
bool isTrue(const Json &value) { return value.is_boolean() && value.get<bool>(); }

// Accepts a whole number in either JSON form: 5 and 5.0 both give 5, while 5.5 and "5" give
// nothing.
std::optional<qint64> wholeNumber(const Json &value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // The bound lies below 2^53, so every whole double that passes is exact and the cast to
        // qint64 cannot overflow.
        if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 9.0e15)
            return qint64(d);
    }
    return std::nullopt;
}

// The name of the item a collection path points into, with its item path "exists".
QString itemExists(const QString &name)
{
    // The last "]." ends the item's key, even if the key has brackets itself.
    // "reminders[r1].minutesBefore" becomes "reminders[r1].exists"; a name without "]." comes back
    // unchanged.
    const int at = name.lastIndexOf(QStringLiteral("]."));
    return at < 0 ? name : name.left(at + 2) + QStringLiteral("exists");
}

} // namespace

// `calendars` holds pairs of calendar id and display name, in that order; value looks names up in
// it.
CalendarConflictText::CalendarConflictText(AppStrings strings, bool use24Hour,
                                           QList<std::pair<QString, QString>> calendars)
    : strings_(std::move(strings)), use24Hour_(use24Hour), calendars_(std::move(calendars))
{
}

QString CalendarConflictText::t(const QString &key) const { return strings_.t(key); }

QString CalendarConflictText::t(const QString &key, const QVariant &value, const QVariant &value2) const
{
    MessageArgs args{{QStringLiteral("value"), value}};
    // An invalid QVariant means there is no second argument, so "value2" is then left out of the
    // message.
    if (value2.isValid())
        args.insert(QStringLiteral("value2"), value2);
    return strings_.t(key, args);
}

// Takes the first whole number among three places, in this order: the record's own serverVersion,
// the version in "server", the serverVersion in "conflict". Without one the version is 0.
qint64 CalendarConflictText::version(const Json &record)
{
    for (const Json *candidate : {&member(record, "serverVersion"), &member(member(record, "server"), "version"),
                                  &member(member(record, "conflict"), "serverVersion")})
        if (const std::optional<qint64> n = wholeNumber(*candidate))
            return *n;
    return 0;
}

// Builds "id:revision:version", so the text differs as soon as one of the three does. Id "a",
// revision 3 and version 7 give "a:3:7".
QString CalendarConflictText::stamp(const Json &record)
{
    const Json &revision = member(record, "revision");
    const std::optional<qint64> whole = wholeNumber(revision);
    // Whole revisions are normalised first, so 3 and 3.0 give the same stamp. Others keep their
    // JSON form, and a missing revision reads "null".
    const QString revisionText = whole ? QString::number(*whole) : json::fromStd(revision.dump());
    return textOf(member(record, "id")) + u':' + revisionText + u':' + QString::number(version(record));
}

// The draft goes before the server copy, and within each "title" before "name". The first string
// wins even when it is empty.
QString CalendarConflictText::heading(const Json &record)
{
    for (const char *side : {"draft", "server"})
        for (const char *key : {"title", "name"})
            if (const Json &value = member(member(record, side), key); value.is_string())
                return textOf(value);
    return {};
}

// Tries the whole name first, then a path into a list, whose label is the kind of item, a date for
// occurrences, and the part after the key. A name that fits neither is returned as it is.
QString CalendarConflictText::fieldLabel(const QString &name) const
{
    // The static tables are shared by all instances, so they hold message keys and not translated
    // text; t runs at lookup with this object's strings.
    static const QHash<QString, QString> own = {
        {QStringLiteral("name"), QStringLiteral("calendar.name")},
        {QStringLiteral("color"), QStringLiteral("calendar.color")},
        {QStringLiteral("title"), QStringLiteral("event.title")},
        {QStringLiteral("notes"), QStringLiteral("event.notes")},
        {QStringLiteral("location"), QStringLiteral("event.location")},
        {QStringLiteral("calendarId"), QStringLiteral("event.calendar")},
        {QStringLiteral("time"), QStringLiteral("ui.calendar.conflicts.date_and_time")},
        {QStringLiteral("recurrence"), QStringLiteral("event.repeat")},
        {QStringLiteral("sortOrder"), QStringLiteral("ui.calendar.conflicts.order")},
        {QStringLiteral("event"), QStringLiteral("ui.calendar.conflicts.complete_event")},
        {QStringLiteral("reminders"), QStringLiteral("event.alert")},
        {QStringLiteral("attachments"), QStringLiteral("ui.calendar.conflicts.image_attachments")},
        {QStringLiteral("exceptions"), QStringLiteral("ui.calendar.conflicts.occurrences")},
        {QStringLiteral("exists"), QStringLiteral("ui.calendar.conflicts.existence")},
        {QStringLiteral("operation"), QStringLiteral("date.calculator.operation")},
    };
    static const QHash<QString, QString> paths = [] {
        QHash<QString, QString> table = {
            {QStringLiteral("minutesBefore"), QStringLiteral("ui.calendar.conflicts.time_before")},
            {QStringLiteral("displayName"), QStringLiteral("color.form.name")},
            {QStringLiteral("sortOrder"), QStringLiteral("ui.calendar.conflicts.order")},
            {QStringLiteral("exists"), QStringLiteral("ui.calendar.conflicts.keep_or_delete")},
            {QStringLiteral("type"), QStringLiteral("ui.calendar.conflicts.update_or_cancel")},
            {QStringLiteral("reminderId"), QStringLiteral("event.alert")},
            {QStringLiteral("exceptionId"), QStringLiteral("ui.calendar.conflicts.occurrence_changes")},
            {QStringLiteral("overrides"), QStringLiteral("ui.calendar.conflicts.occurrence_changes")},
            {QStringLiteral("overrides.title"), QStringLiteral("event.title")},
            {QStringLiteral("overrides.notes"), QStringLiteral("event.notes")},
            {QStringLiteral("overrides.location"), QStringLiteral("event.location")},
            {QStringLiteral("overrides.time"), QStringLiteral("ui.calendar.conflicts.date_and_time")},
            {QStringLiteral("overrides.color"), QStringLiteral("calendar.color")},
        };
        // The technical file fields share one label, as their raw names would tell a user little.
        for (const char *key : {"contentIdentity", "attachmentId", "mimeType", "byteSize", "storageProvider", "bucket",
                                "objectKey", "canonicalUrl", "etag"})
            table.insert(QLatin1String(key), QStringLiteral("ui.calendar.conflicts.image_file"));
        return table;
    }();

    if (const auto it = own.constFind(name); it != own.cend())
        return t(*it);
    QString prefix;
    if (name.startsWith(QLatin1String("reminders[")))
        prefix = t(QStringLiteral("event.alert"));
    else if (name.startsWith(QLatin1String("attachments[")))
        prefix = t(QStringLiteral("ui.calendar.conflicts.image_attachment"));
    else if (name.startsWith(QLatin1String("exceptions[")))
        prefix = t(QStringLiteral("ui.calendar.conflicts.occurrence"));
    else
        return name;
    if (name.startsWith(QLatin1String("exceptions["))) {
        // The greedy match runs to the last "]", so brackets inside the key stay part of it.
        static const QRegularExpression inside(QStringLiteral("^exceptions\\[(.+)\\]"));
        if (const QRegularExpressionMatch match = inside.match(name); match.hasMatch()) {
            const QStringList parts = match.captured(1).split(u'/');
            // The date is the first eight characters after the slash:
            // "exceptions[x/20240305T090000].type" gives "20240305", which becomes "2024-03-05"
            // for date. Shorter keys add no date, and the size check keeps the slices below within
            // the text.
            if (parts.size() > 1 && parts[1].size() >= 8) {
                const QString day = parts[1].left(8);
                prefix += kDot + date(day.left(4) + u'-' + day.mid(4, 2) + u'-' + day.mid(6, 2), false);
            }
        }
    }
    const int at = name.lastIndexOf(QStringLiteral("]."));
    if (at < 0)
        return prefix;
    const QString path = name.mid(at + 2);
    const auto it = paths.constFind(path);
    // "reminders[r1].minutesBefore" gives the alert label, a dot and the label for minutesBefore.
    // A path missing from the table is shown untranslated.
    return prefix + kDot + (it == paths.cend() ? path : t(*it));
}

// Builds the sides anew on each call. When showing several fields of one record, build them once
// and use the other overload.
QString CalendarConflictText::value(const Json &record, const QString &name, CalendarConflictChoice side) const
{
    return value(record, CalendarConflictFields::sides(record), name, side);
}

QString CalendarConflictText::value(const Json &record, const CalendarConflictFields::Sides &sides, const QString &name,
                                    CalendarConflictChoice side) const
{
    const bool local = side == CalendarConflictChoice::local;
    // Existence is read from flags on the record, not from `sides`: "deleted" for the local side,
    // "removed" for the other. This must come before the null test, which would otherwise answer
    // for a side without content.
    if (name == QLatin1String("exists"))
        return isTrue(member(record, local ? "deleted" : "removed"))
                   ? t(QStringLiteral("ui.calendar.conflicts.deleted_or_inaccessible"))
                   : t(QStringLiteral("ui.calendar.conflicts.keep"));
    const Json v = CalendarConflictFields::value(sides, name, side);
    // Null means this side has no value. Handled here, it never reaches the formatters below,
    // where plain would print "null".
    if (v.is_null())
        return t(QStringLiteral("ui.calendar.conflicts.none_removed"));
    // These names get their own layout only as objects; in another shape they fall through to
    // plain at the end.
    if (v.is_object()) {
        if (name == QLatin1String("time"))
            return time(v);
        if (name == QLatin1String("recurrence"))
            return repeat(v);
        if (name == QLatin1String("event"))
            return summary(v, false);
    }
    if (name == QLatin1String("calendarId")) {
        const QString id = textOf(v);
        for (const auto &[calendarId, calendarName] : calendars_)
            if (v.is_string() && calendarId == id)
                return calendarName;
        // Reached for an id that is not in the list and for a value that is not a string, so the
        // raw id is not shown.
        return t(QStringLiteral("ui.calendar.conflicts.mirvo_calendar"));
    }
    // Fetches the whole item that a path points into, on the same side. An id or file field says
    // little alone, so the branches below describe its item instead. As a lambda it costs a lookup
    // only where it is called.
    const auto item = [&] { return CalendarConflictFields::value(sides, itemExists(name), side); };
    if (name.startsWith(QLatin1String("reminders"))) {
        if (name.endsWith(QLatin1String(".reminderId"))) {
            const Json found = item();
            return found.is_object() ? reminder(found) : t(QStringLiteral("common.none"));
        }
        if (v.is_array()) {
            QStringList texts;
            for (const Json &element : v)
                texts << reminder(element);
            return texts.join(kJoin);
        }
        // Covers both the whole item and its bare minutesBefore number, as reminder accepts
        // either.
        return reminder(v);
    }
    if (name.startsWith(QLatin1String("attachments"))) {
        if (v.is_array()) {
            QStringList texts;
            for (const Json &element : v)
                if (element.is_object())
                    texts << attachment(element);
            return texts.join(u'\n');
        }
        // An object here is normally the whole attachment. contentIdentity is excluded because it
        // may be an object without the display fields, and so goes on to the item lookup.
        if (v.is_object() && !name.endsWith(QLatin1String(".contentIdentity")))
            return attachment(v);
        if (name.endsWith(QLatin1String(".displayName")))
            return plain(v);
        if (name.endsWith(QLatin1String(".sortOrder"))) {
            // Stored positions count from zero and shown ones from one, so sortOrder 0 reads as
            // position 1.
            if (const std::optional<qint64> n = wholeNumber(v))
                return t(QStringLiteral("ui.calendar.conflicts.position"), *n + 1);
            return plain(v);
        }
        // Remaining file fields, such as etag or objectKey, are shown as the description of the
        // attachment they belong to.
        const Json found = item();
        return found.is_object() ? attachment(found) : t(QStringLiteral("ui.calendar.conflicts.image_file"));
    }
    if (name.startsWith(QLatin1String("exceptions"))) {
        if (name.endsWith(QLatin1String(".exceptionId"))) {
            const Json found = item();
            return found.is_object() ? summary(found, true) : t(QStringLiteral("common.none"));
        }
        if (v.is_object()) {
            // The shape decides, and the order matters: a single point in time first, then a time
            // range by its path, then a whole exception, which has a "type". What is left is taken
            // as a bare overrides map.
            if (v.contains("localDateTime"))
                return time(v);
            if (name.endsWith(QLatin1String(".overrides.time")))
                return time(v);
            if (v.contains("type"))
                return summary(v, true);
            // summary reads an occurrence's fields from "overrides", so a bare map is wrapped to
            // look like a whole exception.
            return summary(Json{{"overrides", v}}, true);
        }
        if (v.is_array()) {
            QStringList texts;
            for (const Json &element : v)
                if (element.is_object())
                    texts << summary(element, true);
            return texts.join(u'\n');
        }
    }
    return plain(v);
}

QString CalendarConflictText::plain(const Json &value) const
{
    if (value.is_string())
        return textOf(value);
    // Indented for reading. Invalid UTF-8 is replaced, because dump would throw on it by default.
    if (value.is_object() || value.is_array())
        return json::fromStd(value.dump(2, ' ', false, Json::error_handler_t::replace));
    return json::fromStd(value.dump());
}

// Reads a wall-clock time without converting zones. Ten characters are a bare date, so
// "2024-03-05" is completed to "2024-03-05T00:00:00Z"; longer text only gets the Z. Empty or
// unreadable text gives nothing.
std::optional<LocalDateTime> CalendarConflictText::civil(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QString full = text.size() == 10 ? text + QStringLiteral("T00:00:00Z") : text + u'Z';
    const std::optional<iso8601::DateTimeParts> parts = iso8601::parse(full);
    if (!parts)
        return std::nullopt;
    return LocalDateTime::fromParts(*parts);
}

QString CalendarConflictText::date(const QString &text, bool withTime) const
{
    const std::optional<LocalDateTime> wall = civil(text);
    if (!wall)
        return t(QStringLiteral("common.none"));
    const QString locale = strings_.intlLocale();
    // A skeleton lets the locale choose the order and punctuation of the date.
    QString out = IcuDateFormat::formatSkeleton(*wall, locale, QStringLiteral("yMMMd"));
    if (withTime) {
        const bool seconds = wall->second != 0;
        // Fixed patterns make use24Hour_ decide the clock rather than the locale. Seconds appear
        // only when they are not zero: 14:30:00 shows as "14:30" or "2:30 PM".
        const QString pattern = use24Hour_ ? (seconds ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"))
                                           : (seconds ? QStringLiteral("h:mm:ss a") : QStringLiteral("h:mm a"));
        out += u' ' + IcuDateFormat::formatPattern(*wall, locale, pattern);
    }
    return out;
}

QString CalendarConflictText::endPoint(const Json &point) const
{
    if (!point.is_object())
        return t(QStringLiteral("common.none"));
    return date(textOf(member(point, "localDateTime")), true) + kDot + textOf(member(point, "timeZone"));
}

// Accepts three shapes: all-day dates with "startDate", one point with "localDateTime", or a
// "start" and "end" pair, shown on two lines.
QString CalendarConflictText::time(const Json &map) const
{
    if (!map.contains("startDate")) {
        if (map.contains("localDateTime"))
            return endPoint(map);
        return endPoint(member(map, "start")) + u'\n' + endPoint(member(map, "end"));
    }
    const QString first = date(textOf(member(map, "startDate")), false);
    QString last = first;
    if (const std::optional<LocalDateTime> end = civil(textOf(member(map, "endDateExclusive")))) {
        // The stored end is the day after the last one, so one day in microseconds is taken off.
        // From 2024-03-05 to an exclusive 2024-03-07 the last day is March 6; with 2024-03-06 it
        // equals the first and a single date is shown. Without a readable end the event counts as
        // one day.
        const LocalDateTime before = LocalDateTime::fromWallMicros(end->wallMicros() - 86400LL * 1000000);
        last = date(before.date.toString(), false);
    }
    return (first == last ? first : first + QStringLiteral(" – ") + last) + kDot + t(QStringLiteral("event.all.day"));
}

// Lists the general label, weekdays, month days, months and end, in that order, leaving out the
// lists that are empty or absent.
QString CalendarConflictText::repeat(const Json &rule) const
{
    QStringList parts;
    const Json copy = rule;
    parts << eventRecurrenceLabel(strings_, &copy);
    const QString locale = strings_.intlLocale();

    static const QStringList codes = {QStringLiteral("MO"), QStringLiteral("TU"), QStringLiteral("WE"),
                                      QStringLiteral("TH"), QStringLiteral("FR"), QStringLiteral("SA"),
                                      QStringLiteral("SU")};
    QStringList weekdays;
    if (const Json &list = member(rule, "byWeekdays"); list.is_array())
        for (const Json &day : list) {
            if (!day.is_object())
                continue;
            const int index = codes.indexOf(textOf(member(day, "weekday")));
            // January 1, 2024 was a Monday, so index + 1 is a day with the wanted weekday: "TH"
            // has index 3 and gives January 4, a Thursday. An unknown code gives an empty name.
            const QString dayName =
                index < 0 ? QString()
                          : IcuDateFormat::formatPattern(LocalDateTime{CivilDate{2024, 1, index + 1}}, locale,
                                                         QStringLiteral("EEEE"));
            const Json &ordinal = member(day, "ordinal");
            // No ordinal means the plain weekday, -1 the last one of the period, and any other
            // value is put into the message as it is.
            if (ordinal.is_null())
                weekdays << dayName;
            else if (wholeNumber(ordinal) == -1)
                weekdays << t(QStringLiteral("ui.calendar.conflicts.last"), dayName);
            else
                weekdays << t(QStringLiteral("ui.calendar.conflicts.message"), plain(ordinal), dayName);
        }
    if (!weekdays.isEmpty())
        parts << weekdays.join(kJoin);

    if (const Json &days = member(rule, "byMonthDays"); nonEmptyList(days)) {
        QStringList texts;
        for (const Json &day : days)
            texts << (wholeNumber(day) == -1 ? t(QStringLiteral("custom.recurrence.last.day"))
                                             : t(QStringLiteral("ui.calendar.conflicts.day"), plain(day)));
        parts << texts.join(kJoin);
    }
    if (const Json &months = member(rule, "byMonths"); nonEmptyList(months)) {
        QStringList texts;
        for (const Json &month : months) {
            const std::optional<qint64> m = wholeNumber(month);
            // The first exists in each month, so the date is valid for 1 to 12. Values outside
            // that range are printed raw instead of forming an invalid date.
            texts << (m && *m >= 1 && *m <= 12
                          ? IcuDateFormat::formatPattern(LocalDateTime{CivilDate{2024, int(*m), 1}}, locale,
                                                         QStringLiteral("MMMM"))
                          : plain(month));
        }
        parts << texts.join(kJoin);
    }
    // A missing end gives an empty type and so reads as never ending, like any type other than
    // COUNT and UNTIL.
    const Json &end = member(rule, "end");
    const QString type = textOf(member(end, "type"));
    if (type == QLatin1String("COUNT"))
        parts << t(QStringLiteral("ui.calendar.conflicts.occurrences_ce7c392"), plain(member(end, "count")));
    else if (type == QLatin1String("UNTIL"))
        parts << t(QStringLiteral("custom.recurrence.until")) + u' ' + date(textOf(member(end, "untilLocal")), false);
    else
        parts << t(QStringLiteral("event.recurrence.end.never"));
    return parts.join(kDot);
}

// Takes a reminder object or just its number of minutes. Without a whole number the complete value
// is printed, and zero has its own wording.
QString CalendarConflictText::reminder(const Json &value) const
{
    const Json &minutes = value.is_object() ? member(value, "minutesBefore") : value;
    const std::optional<qint64> n = wholeNumber(minutes);
    if (!n)
        return plain(value);
    return *n == 0 ? t(QStringLiteral("ui.calendar.conflicts.at_start"))
                   : t(QStringLiteral("ui.calendar.conflicts.minutes_before"), *n);
}

QString CalendarConflictText::attachment(const Json &map) const
{
    QStringList parts;
    const Json &name = member(map, "displayName");
    parts << (nonEmptyText(name) ? textOf(name) : t(QStringLiteral("event.export.mode.image")));
    QString type = textOf(member(map, "mimeType"));
    // Removes the six characters of "image/", so "image/png" is shown as "PNG".
    if (const int at = type.indexOf(QLatin1String("image/")); at >= 0)
        type.remove(at, 6);
    if (!type.isEmpty())
        parts << type.toUpper();
    if (const Json &size = member(map, "byteSize"); size.is_number()) {
        const double bytes = size.get<double>();
        // From 1048576 bytes on the size is in MB with one decimal: 1572864 gives "1.5 MB". Below
        // that KB are rounded up, so 1 byte reads "1 KB" and 1025 bytes "2 KB".
        if (bytes >= 1048576)
            parts << QString::number(bytes / 1048576, 'f', 1) + QStringLiteral(" MB");
        else
            parts << QString::number(qint64(std::ceil(bytes / 1024))) + QStringLiteral(" KB");
    }
    return parts.join(kDot);
}

// Describes a whole event, or with `occurrence` one exception, whose changed fields lie under
// "overrides". Each present field adds its own text, joined by line breaks.
QString CalendarConflictText::summary(const Json &payload, bool occurrence) const
{
    // A cancellation is tested first, since it is complete without any overrides.
    if (textOf(member(payload, "type")) == QLatin1String("CANCEL"))
        return t(QStringLiteral("ui.calendar.conflicts.cancel_this_occurrence"));
    const Json &p = occurrence ? member(payload, "overrides") : payload;
    QStringList lines;
    if (const Json &title = member(p, "title"); title.is_string())
        lines << textOf(title);
    // time expects an object, and runs only if a start is there; otherwise it would add lines of
    // "none" for an occurrence whose time is unchanged.
    if (p.is_object() && (p.contains("start") || p.contains("startDate")))
        lines << time(p);
    if (const Json &location = member(p, "location"); nonEmptyText(location))
        lines << t(QStringLiteral("event.location")) + QStringLiteral(": ") + textOf(location);
    if (const Json &notes = member(p, "notes"); nonEmptyText(notes))
        lines << t(QStringLiteral("event.notes")) + QStringLiteral(": ") + textOf(notes);
    // Recurrence, reminders and attachments are listed for whole events only, not for a single
    // occurrence.
    if (!occurrence) {
        if (const Json &rule = member(p, "recurrence"); rule.is_object())
            lines << repeat(rule);
        if (const Json &reminders = member(p, "reminders"); nonEmptyList(reminders)) {
            QStringList texts;
            for (const Json &r : reminders)
                texts << reminder(r);
            lines << texts.join(kJoin);
        }
        if (const Json &attachments = member(p, "attachments"); nonEmptyList(attachments)) {
            QStringList texts;
            for (const Json &a : attachments)
                if (a.is_object())
                    texts << attachment(a);
            lines << texts.join(u'\n');
        }
    }
    // Keeps the result from being blank when none of the fields read above is present.
    return lines.isEmpty() ? t(QStringLiteral("ui.calendar.conflicts.no_separate_changes")) : lines.join(u'\n');
}
