// Reads one series per line on stdin (a JSON object: id, zone, allDay, start,
// rule, from, to) and prints the scheduled wall-clock starts that our expansion
// gives between `from` and `to` (both included), "ERR <message>", or "SKIP <why>".

#include "shared/models/calendar_event_codec.h"
#include "shared/services/recurrence/occurrence_expansion.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"

#include <iostream>
#include <string>

namespace {

Instant wallInstant(const QString &local, const QString &zone)
{
    const auto parts = *iso8601::parse(local);
    return CalendarDates::fromCivil(parts, parts.hour * 60 + parts.minute, zone, parts.second);
}

std::string run(const Json &line)
{
    const QString zone = QString::fromStdString(line["zone"].get<std::string>());
    const QString start = QString::fromStdString(line["start"].get<std::string>());
    const bool allDay = line["allDay"].get<bool>();
    Json in = Json::object();
    in["eventId"] = line["id"];
    in["calendarId"] = "LOCAL";
    in["title"] = "x";
    in["allDay"] = allDay;
    if (allDay) {
        const CivilDate day = *CivilDate::parse(start.left(10));
        in["startDate"] = day.toString().toStdString();
        in["endDateExclusive"] = day.addDays(1).toString().toStdString();
        in["timeZone"] = zone.toStdString();
    } else {
        const Instant s = wallInstant(start, zone);
        in["start"] = CalendarEventCodec::endpoint(iso8601::formatUtc(s), zone);
        // A start in a skipped hour is stored at its resolved time: another series.
        if (in["start"]["localDateTime"].get<std::string>() != start.toStdString())
            return "SKIP start in a daylight-saving gap";
        in["end"] = CalendarEventCodec::endpoint(iso8601::formatUtc(s.plusSeconds(3600)), zone);
    }
    in["recurrence"] = line["rule"];
    in["exceptions"] = Json::array();
    in["reminders"] = Json::array();
    in["attachments"] = Json::array();

    const QString from = QString::fromStdString(line["from"].get<std::string>());
    const QString to = QString::fromStdString(line["to"].get<std::string>());
    const Instant w0 = wallInstant(from, zone).plusSeconds(-3 * 86400);
    const Instant w1 = wallInstant(to, zone).plusSeconds(3 * 86400);
    std::string out = "OK";
    try {
        for (const CalendarEvent &e : OccurrenceExpansion::expand(in, zone, w0, w1)) {
            // The key's middle field is the scheduled wall clock.
            const QString key = *e.occurrenceKey();
            const QString middle = key.section(u'/', 1, 1);
            QString local = middle.left(4) + u'-' + middle.mid(4, 2) + u'-' + middle.mid(6, 2) + u'T';
            local += allDay ? QStringLiteral("00:00:00")
                            : middle.mid(9, 2) + u':' + middle.mid(11, 2) + u':' + middle.mid(13, 2);
            if (local >= from && local <= to) {
                out += ' ';
                out += local.toStdString();
            }
        }
    } catch (const MirvoError &e) {
        return "ERR " + e.message().toStdString();
    }
    return out;
}

} // namespace

int main()
{
    std::string text;
    while (std::getline(std::cin, text)) {
        if (text.empty())
            continue;
        std::cout << run(Json::parse(text)) << "\n";
    }
    return 0;
}
