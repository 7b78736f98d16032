#pragma once

#include "shared/utils/instant.h"
#include "shared/utils/posix_tz_rule.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <vector>

// One local time type of a zone: the offset east of UTC, whether it is summer
// time, and its abbreviation ("EST", "+1030").
struct TimeZoneOffset {
    qint32 offsetSeconds = 0;
    bool isDst = false;
    QString abbreviation;

    bool operator==(const TimeZoneOffset &) const = default;
};

// A zone of the IANA database: ordered transitions, each switching to one
// offset record; before the first transition the first record applies, and
// from the last transition on the zone's POSIX rule, when it has one.
// Immutable once built; lookups do not allocate.
class TimeZone {
public:
    // The zone with no offset, named "UTC"; also what unknown zone names give.
    static const TimeZone &utc();

    // A zone built from transition records (seconds since the epoch, strictly
    // ascending; one record index per transition; at least one record). The
    // rule text, when not empty, takes over from the last transition. None when
    // the records do not fit together or the rule does not parse.
    static std::optional<TimeZone> fromTransitions(QString name, std::vector<qint64> transitionSeconds,
                                                   std::vector<int> recordIndexes, std::vector<TimeZoneOffset> records,
                                                   QByteArrayView posixRule = {});

    // A zone from the bytes of a TZif file (versions 1 to 4); none when the data is
    // truncated or malformed in any way.
    static std::optional<TimeZone> fromTzif(QString name, QByteArrayView data);

    const QString &name() const { return name_; }
    bool isUtc() const { return isUtc_; }

    // The records this zone was built from.
    const std::vector<qint64> &transitionSeconds() const { return transitions_; }
    const std::vector<int> &transitionRecordIndexes() const { return indexes_; }
    const std::vector<TimeZoneOffset> &offsetRecords() const { return records_; }
    // The footer rule as written (empty when the zone has none), and parsed.
    const QByteArray &posixRuleText() const { return ruleText_; }
    const std::optional<PosixTzRule> &posixRule() const { return rule_; }

    // The offset east of UTC in force at the instant.
    qint32 offsetAt(Instant instant) const { return offsetAtSeconds(instant.seconds()); }
    qint32 offsetAtSeconds(qint64 seconds) const;
    // The offset in force at the instant and the instants [from, to) around it over
    // which it holds (the neighbouring changes); none where the offset is worked out
    // from the zone's rule at each look-up (beyond the years of its table).
    struct OffsetSpan {
        qint32 offset = 0;
        qint64 from = 0, to = 0;
    };
    std::optional<OffsetSpan> offsetSpanAtSeconds(qint64 seconds) const;
    // The whole offset record in force at the instant (abbreviation, summer-time flag).
    const TimeZoneOffset &recordAt(Instant instant) const;

    // The wall clock at the instant, as microseconds since 1970-01-01T00:00 of the same calendar.
    qint64 wallMicrosAt(Instant instant) const { return instant.micros() + qint64(offsetAt(instant)) * 1000000; }

    // The instant of a wall-clock time (microseconds as above). A repeated wall
    // time gives its earlier instant; a wall time in a gap moves forward by the
    // gap. None only when no offset near that time can produce it.
    std::optional<Instant> resolveWall(qint64 wallMicros) const;

private:
    TimeZone() = default;
    bool finish(); // checks the records and derives the look-up tables
    int recordIndexAtSeconds(qint64 seconds) const;
    bool ruleIsDstAt(qint64 seconds) const;
    void buildRuleTable();

    QString name_;
    bool isUtc_ = false;
    std::vector<qint64> transitions_;
    std::vector<int> indexes_;
    std::vector<TimeZoneOffset> records_;
    std::vector<qint32> offsetAfter_; // offset after each transition, aligned with transitions_
    QByteArray ruleText_;
    std::optional<PosixTzRule> rule_;
    // Record of the rule's standard and summer time: an index into records_, or
    // -1 - i for entry i of ruleRecords_ when the lists have no such record.
    int ruleStdRecord_ = 0;
    int ruleDstRecord_ = 0;
    std::vector<TimeZoneOffset> ruleRecords_;
    // The rule's changes worked out once, from the last transition to ruleTableEnd_,
    // so that look-ups in the next centuries are a binary search too.
    std::vector<qint64> ruleTimes_;
    std::vector<bool> ruleDst_;
    qint64 ruleTableEnd_ = 0;
};
