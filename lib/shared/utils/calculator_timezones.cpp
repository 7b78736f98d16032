#include "shared/utils/calculator_timezones.h"

#include "shared/utils/calculator_timezones_table.h"

#include <QHash>
#include <QStringList>
#include <list>
#include <unordered_map>

namespace {

const std::unordered_map<QString, CalculatorTimezones::InitialTransition> &initialTransitions()
{
    static const auto map = [] {
        std::unordered_map<QString, CalculatorTimezones::InitialTransition> out;
        for (const auto &row : calculator_timezones_table::rows) {
            const auto ids = QString::fromLatin1(row.identifiers).split(u' ', Qt::SkipEmptyParts);
            for (const QString &id : ids)
                out.emplace(id, CalculatorTimezones::InitialTransition{row.seconds, row.lmtOffset, row.nextOffset});
        }
        return out;
    }();
    return map;
}

std::optional<TimeZone> restored(const TimeZone &zone)
{
    const auto triple = CalculatorTimezones::initialTransition(zone.name());
    if (!triple)
        return std::nullopt;
    const auto &times = zone.transitionSeconds();
    const auto &indexes = zone.transitionRecordIndexes();
    const auto &records = zone.offsetRecords();
    if (times.empty() || times.front() > CalculatorTimezones::placeholderSeconds)
        return std::nullopt;
    if (records.empty() || records.front().offsetSeconds != triple->lmtOffset
        || records.at(indexes.front()).offsetSeconds != triple->nextOffset)
        return std::nullopt;
    if (triple->seconds <= CalculatorTimezones::placeholderSeconds || (times.size() > 1 && triple->seconds >= times[1]))
        return std::nullopt;
    std::vector<qint64> moved = times;
    moved.front() = triple->seconds;
    auto rebuilt = TimeZone::fromTransitions(zone.name(), std::move(moved), indexes, records, zone.posixRuleText());
    if (!rebuilt || rebuilt->offsetAtSeconds(triple->seconds - 1) != triple->lmtOffset
        || rebuilt->offsetAtSeconds(triple->seconds) != triple->nextOffset)
        return std::nullopt;
    return rebuilt;
}

// A zone's result, with what it was computed from: an address can be reused by
// another zone once the first is gone, so a hit counts only for the same data.
struct Entry {
    QString name;
    std::vector<qint64> transitions;
    std::vector<int> indexes;
    std::vector<TimeZoneOffset> records;
    const TimeZone *restored = nullptr; // null: the zone stays as it is
};

bool sameData(const TimeZone &a, const TimeZone &b)
{
    return a.name() == b.name() && a.transitionSeconds() == b.transitionSeconds()
        && a.transitionRecordIndexes() == b.transitionRecordIndexes() && a.offsetRecords() == b.offsetRecords()
        && a.posixRuleText() == b.posixRuleText();
}

// Restored zones live as long as the process, so references handed out stay
// valid; equal results share one zone, which keeps the list as short as the
// set of distinct zones.
const TimeZone *keep(TimeZone zone)
{
    static std::list<TimeZone> kept;
    for (const TimeZone &z : kept)
        if (sameData(z, zone))
            return &z;
    kept.push_back(std::move(zone));
    return &kept.back();
}

} // namespace

std::optional<CalculatorTimezones::InitialTransition> CalculatorTimezones::initialTransition(const QString &identifier)
{
    const auto &map = initialTransitions();
    const auto it = map.find(identifier);
    if (it == map.end())
        return std::nullopt;
    return it->second;
}

const TimeZone &CalculatorTimezones::restoreInitialTransition(const TimeZone &zone)
{
    static std::unordered_map<const TimeZone *, Entry> cache;
    const auto it = cache.find(&zone);
    if (it != cache.end() && it->second.name == zone.name() && it->second.transitions == zone.transitionSeconds()
        && it->second.indexes == zone.transitionRecordIndexes() && it->second.records == zone.offsetRecords())
        return it->second.restored ? *it->second.restored : zone;
    if (cache.size() >= 1024)
        cache.clear(); // zones made and dropped by callers; the database's own stay few
    auto result = restored(zone);
    Entry entry{zone.name(), zone.transitionSeconds(), zone.transitionRecordIndexes(), zone.offsetRecords(),
                result ? keep(std::move(*result)) : nullptr};
    const TimeZone *out = entry.restored;
    cache.insert_or_assign(&zone, std::move(entry));
    return out ? *out : zone;
}
