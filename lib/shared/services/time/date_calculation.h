#pragma once

#include "shared/utils/calculator_date.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/instant.h"
#include "shared/utils/json_fwd.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>
#include <functional>
#include <memory>
#include <optional>

class TimeZone;

// Which question the calculator screen shows. Stored by name.
enum class DateCalculationMode { difference, addSubtract };
enum class DateCalculationOperation { add, subtract };

namespace date_calculation {
QString modeName(DateCalculationMode mode);
std::optional<DateCalculationMode> modeFromName(QStringView name);
QString operationName(DateCalculationOperation operation);
std::optional<DateCalculationOperation> operationFromName(QStringView name);
} // namespace date_calculation

// The civil days of one IANA zone on the calculator's calendar (Julian before
// 15 October 1582, Gregorian from then on). A day is a day of the zone's clock,
// whatever its length: 23 or 25 hours across a daylight-saving change, a whole
// day skipped or repeated where a zone moved across the date line, and local
// mean time before the zone's first standard offset (restored where the zone's
// data dropped it).
//
// Instants are UTC; a wall value is the zone's clock reading, counted as if it
// were UTC. Every result outside what a CalculatorDate holds fails with the
// FormatError "Invalid calculation date".
class ZonedCalculationCalendar {
public:
    static ZonedCalculationCalendar forLocation(const TimeZone &zone);

    const TimeZone &zone() const { return *zone_; }

    // The zone's first moment of the date: its midnight, or the end of the gap
    // when midnight is skipped.
    Instant startOfDay(const CalculatorDate &date) const;
    // `days` days later (earlier when negative) at the same time of day where
    // that time exists.
    Instant addDays(Instant instant, qint64 days) const;
    // Years first, then months, each clamping the day to the target month.
    Instant addYearsAndMonths(Instant instant, int years, int months) const;
    // The largest number of whole zone days by which `a` moves towards `b`
    // without passing b's day, signed. About 2·log2(n) day steps for n days;
    // the search never steps beyond the calculator's range.
    qint64 differenceDays(Instant a, Instant b) const;

    // The zone's clock at the instant, and that reading's time of day in microseconds.
    CalculatorDate wall(Instant instant) const;
    qint64 wallTime(Instant instant) const;
    // The civil day of the zone's clock at the instant.
    CalculatorDate civilDay(Instant instant) const;
    // Every instant at which the clock reads `wall`, earliest first; for a
    // reading inside a gap, the first instant after it. FormatError
    // "Unresolvable calculation date" when neither exists.
    QList<Instant> resolve(const CalculatorDate &wall) const;

private:
    explicit ZonedCalculationCalendar(const TimeZone &zone) : zone_(&zone) {}
    qint64 offsetMicros(qint64 micros) const;
    qint64 wallMicros(qint64 micros) const;
    QList<Instant> resolveMicros(qint64 wall) const;

    const TimeZone *zone_;
};

// The answer to a calculation in one zone.
class DateCalculationEvaluation {
public:
    DateCalculationEvaluation(qint64 signedDifference, CalculatorDate resultDate)
        : signedDifference_(signedDifference), resultDate_(resultDate)
    {
    }

    // Days from start to end (negative when the end is earlier), the end day
    // counted when asked.
    qint64 signedDifference() const { return signedDifference_; }
    qint64 differenceDays() const { return signedDifference_ < 0 ? -signedDifference_ : signedDifference_; }
    // The base date moved by the period.
    const CalculatorDate &resultDate() const { return resultDate_; }

private:
    qint64 signedDifference_;
    CalculatorDate resultDate_;
};

// One question of the date calculator with all its inputs: the days between
// start and end, and the base date moved by a period. Both are always held;
// the mode only says which one the screen shows. Immutable.
class DateCalculation {
public:
    static inline const QString draftId = QStringLiteral("draft");
    static constexpr int maxYears = 100;
    static constexpr int maxMonths = 1200;
    static constexpr int maxWeeks = 5200;
    static constexpr int maxDays = 36500;

    struct Fields {
        QString id = draftId;
        DateCalculationMode mode = DateCalculationMode::difference;
        CalculatorDate start = CalculatorDate(1970, 1, 1);
        CalculatorDate end = CalculatorDate(1970, 1, 1);
        CalculatorDate base = CalculatorDate(1970, 1, 1);
        bool includeEnd = false;
        DateCalculationOperation operation = DateCalculationOperation::add;
        int years = 0;
        int months = 0;
        int weeks = 0;
        int days = 1;
    };

    // Keeps only the days of the dates. FormatError "Invalid date calculation"
    // for an empty id or a period field outside its range.
    explicit DateCalculation(Fields fields);

    // Today's day as start and base, seven days later in the zone as end.
    static DateCalculation initial(const ZonedDateTime &today, const QString &zoneName,
                                   DateCalculationMode mode = DateCalculationMode::difference);
    // The edited fields, through the constructor's checks.
    DateCalculation copyWith(const std::function<void(Fields &)> &edit) const;

    const Fields &fields() const { return fields_; }
    const QString &id() const { return fields_.id; }
    DateCalculationMode mode() const { return fields_.mode; }
    const CalculatorDate &start() const { return fields_.start; }
    const CalculatorDate &end() const { return fields_.end; }
    const CalculatorDate &base() const { return fields_.base; }

    // {"id", "mode", "start", "end", "includeEnd", "base", "operation", "years",
    // "months", "weeks", "days"}, dates as "yyyy-MM-dd" on the calculator's calendar.
    Json toJson() const;
    // FormatError "Invalid date calculation" for fields of the wrong kind or
    // range, "Invalid calculation date" for a date that does not read back as
    // written. The ten days 1582-10-05 ... 14, which the calendar lacks, are
    // read ten days later, as the day numbers of October 1582 they name.
    static DateCalculation fromJson(const Json &object);

    // Equal inputs; the ids are not compared.
    bool sameCalculation(const DateCalculation &other) const;

    // In the zone of that name (UTC for an unknown name); worked out once per
    // zone name and kept with the value. FormatError "Unresolvable calculation
    // date" or "Invalid calculation date" when a step has no answer.
    DateCalculationEvaluation evaluateInTimezone(const QString &zoneName) const;

private:
    Fields fields_;
    std::shared_ptr<QHash<QString, DateCalculationEvaluation>> evaluations_;
};
