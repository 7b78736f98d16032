#pragma once

#include "shared/utils/instant.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

// One local time type of a zone: the offset east of UTC, whether it is summer
// time, and its abbreviation ("EST", "+1030").
struct TimeZoneOffset {
    qint32 offsetSeconds = 0;
    bool isDst = false;
    QString abbreviation;

    bool operator==(const TimeZoneOffset &) const = default;
};

// The POSIX TZ rule that a TZif footer carries ("EST5EDT,M3.2.0,M11.1.0"). It
// gives the offsets after the last listed transition, so dates centuries ahead
// still follow the zone's current summer-time rule.
struct PosixTzRule {
    enum class DateKind { julianNoLeap, zeroBasedDay, monthWeekDay }; // Jn, n, Mm.w.d
    struct Date {
        DateKind kind = DateKind::monthWeekDay;
        int day = 0;   // Jn: 1..365; n: 0..365; Mm.w.d: weekday 0 (Sunday)..6
        int month = 0; // Mm.w.d only
        int week = 0;  // Mm.w.d only: 1..5, 5 = the last
        qint32 timeSeconds = 7200; // local wall time of the change; -167h..167h
    };

    QString stdAbbreviation;
    qint32 stdOffsetSeconds = 0; // east of UTC (the text writes it west)
    bool hasDst = false;
    QString dstAbbreviation;
    qint32 dstOffsetSeconds = 0;
    Date dstStart, dstEnd;

    // None for a text that is not a rule this reader understands.
    static std::optional<PosixTzRule> parse(QByteArrayView text);
    // Whether summer time is in effect at `seconds` since the epoch.
    bool isDstAt(qint64 seconds) const;
    // The UTC second at which the change of `date` happens in `year`, given the offset in force before it.
    static qint64 transitionAt(const Date &date, int year, qint32 offsetBefore);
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

// The zones of a zoneinfo folder (TZif files named by IANA identifier), each
// read once on first use and kept for the life of the database, so references
// and pointers to zones stay valid. UI thread only.
class TimeZoneDatabase {
public:
    explicit TimeZoneDatabase(QString root = defaultRoot());
    ~TimeZoneDatabase();
    TimeZoneDatabase(const TimeZoneDatabase &) = delete;
    TimeZoneDatabase &operator=(const TimeZoneDatabase &) = delete;

    static QString defaultRoot(); // "/usr/share/zoneinfo"
    // The process database, unless a test replaced it.
    static TimeZoneDatabase &instance();
    static void setInstance(TimeZoneDatabase *database); // nullptr restores the system database

    const QString &root() const { return root_; }

    // The zone of that name; nullptr when the name is not a zone identifier, no
    // file has it, or the file does not read as a zone.
    const TimeZone *find(const QString &name);
    // The zone of that name, or UTC when `find` has none.
    const TimeZone &zoneOrUtc(const QString &name);
    // The zone of that name ("UTC" even without a file); FormatError
    // "Unknown time zone" otherwise.
    const TimeZone &require(const QString &name);

    // Every identifier the database answers to, sorted by plain string order: the
    // zones and alias links of the folder's tzdata.zi (so "UTC" and "US/Eastern"
    // too, as stored events may name them), or, when the folder has no
    // tzdata.zi, every TZif file found under it.
    const QStringList &zoneNames();

    // A name that may be looked up as a file below the root: relative, made of
    // [A-Za-z0-9_+-] parts joined by single "/", no "." or ".." parts, starting
    // with a capital letter (which also keeps out posix/, right/ and localtime).
    static bool isValidName(QStringView name);

private:
    QString root_;
    std::unordered_map<QString, std::unique_ptr<TimeZone>> zones_; // null for names known to be missing
    const TimeZone *lastZone_ = nullptr;
    QString lastName_;
    std::optional<QStringList> names_;
};
