// Rule maps and series inputs from untrusted documents: every input must either
// expand or fail with the engine's own errors, within its budgets.
//
// The first byte picks what the rest (JSON text) is: 0..127 a rule map put into
// a fixed timed series in Europe/Berlin, 128..191 the same in an all-day series,
// 192..255 a whole series input. The second and third bytes place the window.

#include "shared/services/recurrence/occurrence_expansion.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"

#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>

namespace {

Json endpoint(const char *instant, const char *local)
{
    return Json{{"instant", instant}, {"localDateTime", local}, {"timeZone", "Europe/Berlin"}};
}

Json seriesWith(const Json &rule, bool allDay)
{
    Json in = Json::object();
    in["eventId"] = "F";
    in["calendarId"] = "LOCAL";
    in["title"] = "fuzz";
    in["allDay"] = allDay;
    if (allDay) {
        in["startDate"] = "2025-03-30";
        in["endDateExclusive"] = "2025-03-31";
        in["timeZone"] = "Europe/Berlin";
    } else {
        in["start"] = endpoint("2025-03-30T00:30:00.000Z", "2025-03-30T01:30:00");
        in["end"] = endpoint("2025-03-30T01:30:00.000Z", "2025-03-30T03:30:00");
    }
    in["recurrence"] = rule;
    in["exceptions"] = Json::array();
    return in;
}

template <typename F>
void guarded(F &&call)
{
    try {
        call();
    } catch (const MirvoError &) {
        // The engine's own refusals are expected for most inputs.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const uint8_t mode = data[0];
    Json parsed;
    try {
        parsed = json::parse(QByteArray(reinterpret_cast<const char *>(data) + 3, qsizetype(size) - 3));
    } catch (const FormatError &) {
        return 0;
    }
    const Json series = mode >= 192 ? parsed : seriesWith(parsed, mode >= 128);
    // Windows from 1880 to about 2400, up to about three years wide.
    const qint64 startSeconds = -2840140800LL + qint64(data[1]) * 60 * 86400 * 12;
    const Instant from = Instant::fromSeconds(startSeconds);
    const Instant to = from.plusSeconds(qint64(data[2] % 40 + 1) * 28 * 86400);

    guarded([&] { OccurrenceExpansion::expand(series, QStringLiteral("Asia/Tokyo"), from, to); });
    guarded([&] { OccurrenceExpansion::firstActiveOccurrence(series); });
    for (const char *key : {"F/20250330T013000/Europe/Berlin", "F/20250406T013000/Europe/Berlin", "F/20250330/ALLDAY",
                            "F/21000101T013000/Europe/Berlin"}) {
        guarded([&] { OccurrenceExpansion::selection(series, QString::fromLatin1(key)); });
        OccurrenceExpansion::containsScheduled(series, QString::fromLatin1(key));
    }
    if (const Json *exceptions = json::find(series, "exceptions"); exceptions && exceptions->is_array()) {
        for (const Json &e : *exceptions) {
            if (const Json *key = json::find(e, "occurrenceKey"); key && key->is_string())
                OccurrenceExpansion::containsScheduled(series, QString::fromStdString(key->get<std::string>()));
        }
    }
    return 0;
}
