#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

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
