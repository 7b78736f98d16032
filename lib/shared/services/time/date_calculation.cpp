/*
 * Answers the date calculator's two questions, the days between two dates and a date moved by a
 * period, by the clock of one time zone. A calculation checks its inputs when built, turns its
 * dates into the zone's first instants of those days, and lets the zoned calendar step from there.
 * The calendar moves between UTC instants and wall readings by adding the zone's offset, and goes
 * back by trying nearby offsets until one reproduces the reading. Results are narrowed to the
 * calculator's range on the way, and failures surface as FormatError. Finished answers are kept
 * per zone name and shared by copies of the same calculation.
 */
#include "shared/services/time/date_calculation.h"

#include "shared/utils/calculator_timezones.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"
#include "shared/utils/time_zone.h"

#include <QRegularExpression>
#include <algorithm>
#include <vector>

namespace {

constexpr qint64 kDay = CalculatorDate::microsPerDay;
constexpr qint64 kDayMillis = 86400000;

// Wide enough that a day count times microseconds per day cannot wrap before checked() compares it
// with the range.
__extension__ using Wide = __int128;

[[noreturn]] void outOfRange() { throw FormatError(QStringLiteral("Invalid calculation date")); }
[[noreturn]] void invalidCalculation() { throw FormatError(QStringLiteral("Invalid date calculation")); }

// The comparison comes before the narrowing, since a value cut to 64 bits first could wrap back
// into the range. Both limits are themselves allowed.
qint64 checked(Wide micros)
{
    if (micros < CalculatorDate::minMicroseconds || micros > CalculatorDate::maxMicroseconds)
        outOfRange();
    return qint64(micros);
}

// Floors rather than truncates, so times before 1970 stay on their own day: -1 microsecond gives
// -86400000000, where plain division would give 0.
qint64 floorToDay(qint64 micros) { return Instant::floorDiv(micros, kDay) * kDay; }

CalculatorDate dayOf(const CalculatorDate &date)
{
    return CalculatorDate::fromMicrosecondsSinceEpoch(floorToDay(date.microsecondsSinceEpoch()));
}

// The date text of a calculation: the calculator date's "yyyy-MM-dd", or one
// of the ten days October 1582 skipped, read as the day number it names.
CalculatorDate parseCalculationDate(const Json *value)
{
    static const QRegularExpression skipped(QStringLiteral("^1582-10-(0[5-9]|1[0-4])$"));
    if (!value || !value->is_string())
        outOfRange();
    const QString text = json::fromStd(value->get<std::string>());
    // Tested before the general parse because these texts could not pass the round trip below: the
    // 5th is held as 15 October and would print as that.
    if (const QRegularExpressionMatch m = skipped.match(text); m.hasMatch())
        return CalculatorDate(1582, 10, m.capturedView(1).toInt());
    const std::optional<CalculatorDate> date = CalculatorDate::tryParse(text);
    // Printing the date again and comparing refuses any text the parser would read loosely or
    // carry over into another day.
    if (!date || date->civilIso() != text)
        outOfRange();
    return *date;
}

int periodField(const Json &object, std::string_view key)
{
    const Json *value = json::find(object, key);
    if (!value || !json::isInteger(*value))
        invalidCalculation();
    const std::optional<qint64> n = json::asInt(*value);
    // Out-of-range values fail in the constructor; this only keeps them in an int.
    if (!n || *n < -1 || *n > 1000000)
        invalidCalculation();
    return int(*n);
}

} // namespace

namespace date_calculation {

// These words go into the saved JSON and are read back by modeFromName, so the two must change
// together and old words must stay readable.
QString modeName(DateCalculationMode mode)
{
    return mode == DateCalculationMode::difference ? QStringLiteral("difference") : QStringLiteral("addSubtract");
}

// Matches exactly, case included; an unknown word gives nullopt, which fromJson turns into its
// error.
std::optional<DateCalculationMode> modeFromName(QStringView name)
{
    if (name == u"difference")
        return DateCalculationMode::difference;
    if (name == u"addSubtract")
        return DateCalculationMode::addSubtract;
    return std::nullopt;
}

QString operationName(DateCalculationOperation operation)
{
    return operation == DateCalculationOperation::add ? QStringLiteral("add") : QStringLiteral("subtract");
}

std::optional<DateCalculationOperation> operationFromName(QStringView name)
{
    if (name == u"add")
        return DateCalculationOperation::add;
    if (name == u"subtract")
        return DateCalculationOperation::subtract;
    return std::nullopt;
}

} // namespace date_calculation

// ---- ZonedCalculationCalendar ----

ZonedCalculationCalendar ZonedCalculationCalendar::forLocation(const TimeZone &zone)
{
    // Holds only the zone; the restored zone is itself kept once per zone.
    return ZonedCalculationCalendar(CalculatorTimezones::restoreInitialTransition(zone));
}

// The zone is asked by whole seconds, floored so that half a second before 1970 falls in second
// -1, not 0.
qint64 ZonedCalculationCalendar::offsetMicros(qint64 micros) const
{
    return qint64(zone_->offsetAtSeconds(Instant::floorDiv(micros, 1000000))) * 1000000;
}

qint64 ZonedCalculationCalendar::wallMicros(qint64 micros) const { return micros + offsetMicros(micros); }

CalculatorDate ZonedCalculationCalendar::wall(Instant instant) const
{
    return CalculatorDate::fromMicrosecondsSinceEpoch(checked(Wide(wallMicros(instant.micros()))));
}

// Lies from 0 up to, but not including, one day, even for negative readings, so addDays can
// compare two of them directly.
qint64 ZonedCalculationCalendar::wallTime(Instant instant) const
{
    const qint64 w = wallMicros(instant.micros());
    return w - floorToDay(w);
}

CalculatorDate ZonedCalculationCalendar::civilDay(Instant instant) const
{
    return CalculatorDate::fromMicrosecondsSinceEpoch(checked(floorToDay(wallMicros(instant.micros()))));
}

QList<Instant> ZonedCalculationCalendar::resolve(const CalculatorDate &wallValue) const
{
    return resolveMicros(wallValue.microsecondsSinceEpoch());
}

// Turns a wall reading into instants: each nearby offset is subtracted to get a candidate, which
// counts only if the zone's clock there really shows the reading. An hour repeated in autumn thus
// gives two instants, an ordinary one gives one.
QList<Instant> ZonedCalculationCalendar::resolveMicros(qint64 wanted) const
{
    // The offsets in force within two days either side are the only ones that
    // can produce this reading.
    std::vector<qint64> offsets;
    for (int k = -2; k <= 2; ++k) {
        const qint64 offset = offsetMicros(wanted + k * kDay);
        // Each offset is tried once, otherwise the same instant would be listed several times.
        if (std::find(offsets.begin(), offsets.end(), offset) == offsets.end())
            offsets.push_back(offset);
    }
    QList<Instant> exact;
    std::optional<qint64> later, laterWall;
    for (const qint64 offset : offsets) {
        const qint64 candidate = wanted - offset;
        const qint64 reading = wallMicros(candidate);
        // In a gap no candidate matches, so the one reading soonest after the wanted time is kept.
        // If clocks jump from -5 h to -4 h at 02:00, 02:30 gives 07:30 UTC (reads 03:30) and 06:30
        // UTC (reads 01:30); the first is chosen.
        if (reading == wanted)
            exact.append(Instant::fromMicros(candidate));
        else if (reading > wanted && (!laterWall || reading < *laterWall)) {
            later = candidate;
            laterWall = reading;
        }
    }
    if (!exact.isEmpty()) {
        // Callers take first() as the earliest instant, so the order matters.
        std::sort(exact.begin(), exact.end());
        return exact;
    }
    if (later)
        return {Instant::fromMicros(*later)};
    throw FormatError(QStringLiteral("Unresolvable calculation date"));
}

Instant ZonedCalculationCalendar::startOfDay(const CalculatorDate &date) const
{
    return resolveMicros(floorToDay(date.microsecondsSinceEpoch())).first();
}

// Moves by 24-hour days first, then corrects for a change of offset so that the time of day is
// kept. Noon plus one day across a one-hour spring change reads 13:00, and the correction of -1 h
// brings it back to 12:00.
Instant ZonedCalculationCalendar::addDays(Instant instant, qint64 days) const
{
    if (days == 0)
        return instant;
    const qint64 timeOfDay = wallTime(instant);
    const qint64 moved = checked(Wide(instant.micros()) + Wide(days) * kDay);
    if (wallTime(Instant::fromMicros(moved)) == timeOfDay)
        return Instant::fromMicros(moved);
    // Undo the change of offset except its whole days: a date the zone skipped
    // or repeated stays skipped or repeated, also when a daylight-saving change
    // comes with it (Samoa went from -10 to +13 across 30 December 2011, a day
    // and an hour less), so the remainder nearest zero is what is undone.
    const qint64 change = offsetMicros(moved) / 1000 - offsetMicros(instant.micros()) / 1000;
    // Adding half a day before the floor rounds to the nearest whole day. A change of +23 h counts
    // as one day and leaves +1 h to correct; a change of +1 h counts as none and leaves -1 h.
    const qint64 wholeDays = Instant::floorDiv(change + kDayMillis / 2, kDayMillis);
    const qint64 correctionMillis = wholeDays * kDayMillis - change;
    const qint64 corrected = checked(Wide(moved) + Wide(correctionMillis) * 1000);
    // When the time of day is skipped, both directions end after the gap. Going forward to a
    // missing 02:30, the correction of -1 h would read 01:30, so the uncorrected 03:30 stands;
    // going back, the correction of +1 h gives 03:30 and is kept.
    if (wallTime(Instant::fromMicros(corrected)) == timeOfDay || correctionMillis >= 0)
        return Instant::fromMicros(corrected);
    return Instant::fromMicros(moved);
}

Instant ZonedCalculationCalendar::addYearsAndMonths(Instant instant, int years, int months) const
{
    const auto step = [this](Instant from, int addYears, int addMonths) {
        const CalculatorDate reading = wall(from);
        const qint64 timeOfDay = wallTime(from);
        // Built on day 1 so that only the month can carry into another year; the length is then
        // taken from the month reached, and 31 January plus one month becomes the last day of
        // February.
        const CalculatorDate month(reading.year() + addYears, reading.month() + addMonths, 1);
        const int day = std::min(reading.day(), CalculatorDate::daysInMonth(month.year(), month.month()));
        const CalculatorDate target(month.year(), month.month(), day);
        return resolveMicros(checked(Wide(target.microsecondsSinceEpoch()) + timeOfDay)).first();
    };
    Instant out = instant;
    // Two steps clamp twice, which one step of 13 months would not: 29 February 2024 plus a year
    // and a month goes through 28 February 2025 to 28 March, not 29 March.
    if (years != 0)
        out = step(out, years, 0);
    if (months != 0)
        out = step(out, 0, months);
    return out;
}

// Counts by trial with addDays, so that both agree on what a day is: doubles the step until it
// passes b's day, then halves the interval. For 7 days it tries 1, 2, 4 and 8, then 6 and 7. Two
// instants on the same day give 0.
qint64 ZonedCalculationCalendar::differenceDays(Instant a, Instant b) const
{
    if (a == b)
        return 0;
    const int d = a < b ? 1 : -1;
    // Passing b means reaching a later (earlier) day of the zone than b's, not
    // a later instant: a day whose midnight is skipped starts at 01:00, and a
    // step from it lands at 01:00 on b's day, an hour after b's own start.
    const CalculatorDate target = civilDay(b);
    const auto past = [&](Instant x) { return d > 0 ? civilDay(x) > target : civilDay(x) < target; };
    const auto moved = [&](qint64 n) { return addDays(a, d * n); };
    // Doubling past the calculator's range would overflow; a day less leaves
    // room for the step's own offset correction.
    const Wide room = d > 0 ? Wide(CalculatorDate::maxMicroseconds) - a.micros()
                            : Wide(a.micros()) - CalculatorDate::minMicroseconds;
    const qint64 cap = std::max<qint64>(qint64(room / kDay) - 1, 0);
    qint64 low = 0;
    qint64 high = 1;
    while (true) {
        // The cap is tested before stepping, so addDays is not asked to leave the range; if even
        // the cap does not pass b's day, it is the answer.
        if (high >= cap) {
            high = cap;
            if (!past(moved(cap)))
                return d * cap;
            break;
        }
        if (past(moved(high)))
            break;
        low = high;
        high *= 2;
    }
    // Throughout, low days do not pass b's day and high days do, so low is the answer once they
    // are neighbours.
    while (high - low > 1) {
        const qint64 mid = (low + high) / 2;
        if (past(moved(mid)))
            high = mid;
        else
            low = mid;
    }
    return d * low;
}

// ---- DateCalculation ----

DateCalculation::DateCalculation(Fields fields) : fields_(std::move(fields))
{
    const Fields &f = fields_;
    // Checked before the dates are cut to days; each period field may be 0 or its maximum.
    if (f.id.isEmpty() || f.years < 0 || f.years > maxYears || f.months < 0 || f.months > maxMonths || f.weeks < 0
        || f.weeks > maxWeeks || f.days < 0 || f.days > maxDays)
        invalidCalculation();
    fields_.start = dayOf(f.start);
    fields_.end = dayOf(f.end);
    fields_.base = dayOf(f.base);
    // Copies of this value share the hash, which is sound because they hold the same fields and
    // nothing changes them afterwards.
    evaluations_ = std::make_shared<QHash<QString, DateCalculationEvaluation>>();
}

DateCalculation DateCalculation::initial(const ZonedDateTime &today, const QString &zoneName, DateCalculationMode mode)
{
    const ZonedCalculationCalendar calendar = ZonedCalculationCalendar::forLocation(CalendarDates::zone(zoneName));
    const CalculatorDate day(today.year(), today.month(), today.day());
    const CalculatorDate end = calendar.civilDay(calendar.addDays(calendar.startOfDay(day), 7));
    return DateCalculation({.mode = mode, .start = day, .end = end, .base = day});
}

DateCalculation DateCalculation::copyWith(const std::function<void(Fields &)> &edit) const
{
    Fields next = fields_;
    edit(next);
    // Building anew also gives an empty store of answers; the old ones belong to the old fields.
    return DateCalculation(std::move(next));
}

Json DateCalculation::toJson() const
{
    const Fields &f = fields_;
    Json out = Json::object();
    out["id"] = f.id.toStdString();
    out["mode"] = date_calculation::modeName(f.mode).toStdString();
    out["start"] = f.start.civilIso().toStdString();
    out["end"] = f.end.civilIso().toStdString();
    out["includeEnd"] = f.includeEnd;
    out["base"] = f.base.civilIso().toStdString();
    out["operation"] = date_calculation::operationName(f.operation).toStdString();
    out["years"] = f.years;
    out["months"] = f.months;
    out["weeks"] = f.weeks;
    out["days"] = f.days;
    return out;
}

DateCalculation DateCalculation::fromJson(const Json &object)
{
    if (!object.is_object())
        invalidCalculation();
    const std::optional<QString> id = json::optString(object, "id");
    const std::optional<bool> includeEnd = json::optBool(object, "includeEnd");
    const std::optional<QString> mode = json::optString(object, "mode");
    const std::optional<QString> operation = json::optString(object, "operation");
    const std::optional<DateCalculationMode> modeValue = mode ? date_calculation::modeFromName(*mode) : std::nullopt;
    const std::optional<DateCalculationOperation> operationValue =
        operation ? date_calculation::operationFromName(*operation) : std::nullopt;
    if (!id || !includeEnd || !modeValue || !operationValue)
        invalidCalculation();
    Fields f;
    f.id = *id;
    f.mode = *modeValue;
    f.includeEnd = *includeEnd;
    f.operation = *operationValue;
    // Periods are read before dates, so when both are bad the error is "Invalid date calculation".
    // A value such as 6000 weeks passes here and is refused by the constructor.
    f.years = periodField(object, "years");
    f.months = periodField(object, "months");
    f.weeks = periodField(object, "weeks");
    f.days = periodField(object, "days");
    f.start = parseCalculationDate(json::find(object, "start"));
    f.end = parseCalculationDate(json::find(object, "end"));
    f.base = parseCalculationDate(json::find(object, "base"));
    return DateCalculation(std::move(f));
}

bool DateCalculation::sameCalculation(const DateCalculation &other) const
{
    const Fields &a = fields_;
    const Fields &b = other.fields_;
    // Inputs the current mode does not show count too, so two calculations with the same visible
    // answer may still differ.
    return a.mode == b.mode && a.start == b.start && a.end == b.end && a.includeEnd == b.includeEnd
        && a.base == b.base && a.operation == b.operation && a.years == b.years && a.months == b.months
        && a.weeks == b.weeks && a.days == b.days;
}

// Works out both answers whatever the mode, so a failure in either one throws, and nothing is
// stored for that zone.
DateCalculationEvaluation DateCalculation::evaluateInTimezone(const QString &zoneName) const
{
    if (const auto it = evaluations_->constFind(zoneName); it != evaluations_->constEnd())
        return *it;
    const Fields &f = fields_;
    const ZonedCalculationCalendar calendar = ZonedCalculationCalendar::forLocation(CalendarDates::zone(zoneName));
    qint64 difference = calendar.differenceDays(calendar.startOfDay(f.start), calendar.startOfDay(f.end));
    if (f.includeEnd)
        difference += difference >= 0 ? 1 : -1;
    const int sign = f.operation == DateCalculationOperation::add ? 1 : -1;
    Instant moved = calendar.addYearsAndMonths(calendar.startOfDay(f.base), sign * f.years, sign * f.months);
    // Days come after years and months, and the order shows: 30 January 2023 plus a month and a
    // day is 28 February, then 1 March; days first would end on 28 February.
    moved = calendar.addDays(moved, sign * (qint64(f.weeks) * 7 + f.days));
    const DateCalculationEvaluation evaluation(difference, calendar.civilDay(moved));
    evaluations_->insert(zoneName, evaluation);
    return evaluation;
}
