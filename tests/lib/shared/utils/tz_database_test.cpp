/*
 * Checks time zones as read from the system's zone files, as rebuilt from records, and as
 * described by POSIX rule text. A TimeZoneDatabase turns a name into a TimeZone, which answers for
 * an instant from its listed transitions and, past the last of them, from its rule. The tests
 * compare known offsets, hold look-ups against PosixTzRule itself, and then turn to names,
 * caching, threads and damaged data. Tests that need files of their own write them under a
 * temporary root and open a second database there; the others depend on the zone data installed on
 * the machine.
 */
#include "shared/utils/civil_date.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/tz_database.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <limits>
#include <thread>
#include <vector>

namespace {

// Dereferences without a check, so it is meant for literals known to parse.
Instant at(const char *iso) { return *iso8601::parseInstant(QString::fromLatin1(iso)); }

QByteArray readZoneFile(const QString &name)
{
    QFile f(TimeZoneDatabase::defaultRoot() + u'/' + name);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has one
    // to give. If the file does not open, the caller goes on with empty bytes.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Takes all parts of the path but the last, so the region folder exists before the file is
    // opened: for root/Europe/Berlin it makes root/Europe.
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile f(path);
    // A failed ASSERT leaves this helper but not the test that called it, which carries on without
    // the file.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Offsets read from the listed transitions and, past the last of them, from
// the footer rule (with its odd times: -1h, 24h, 26h, 50h, a negative summer time).
TEST(TzDatabase, OffsetsAtInstants)
{
    struct Case {
        const char *zone, *instant;
        // Seconds east of UTC, so New York's five hours behind are -18000.
        int offset;
        // The flag follows the zone data and does not mean that clocks are ahead. Dublin has it
        // set in winter at offset 0 and clear in summer at 3600, so code must not derive one from
        // the other.
        bool dst;
        const char *abbreviation;
    } cases[] = {
        {"America/New_York", "2024-01-15T12:00:00Z", -18000, false, "EST"},
        {"America/New_York", "2024-07-01T12:00:00Z", -14400, true, "EDT"},
        {"America/New_York", "2024-03-10T06:59:59Z", -18000, false, "EST"},
        {"America/New_York", "2024-03-10T07:00:00Z", -14400, true, "EDT"},
        {"America/New_York", "1883-11-18T16:00:00Z", -17762, false, "LMT"},
        {"America/New_York", "2150-07-01T12:00:00Z", -14400, true, "EDT"},
        {"America/New_York", "2150-03-08T06:59:59Z", -18000, false, "EST"},
        {"America/New_York", "2150-03-08T07:00:00Z", -14400, true, "EDT"},
        {"America/New_York", "2201-07-04T12:00:00Z", -14400, true, "EDT"},
        {"America/New_York", "2201-12-25T12:00:00Z", -18000, false, "EST"},
        {"Europe/Berlin", "2201-07-01T12:00:00Z", 7200, true, "CEST"},
        {"Europe/Berlin", "2201-01-01T12:00:00Z", 3600, false, "CET"},
        {"Australia/Lord_Howe", "2150-01-15T12:00:00Z", 39600, true, "+11"},
        {"Australia/Lord_Howe", "2150-07-15T12:00:00Z", 37800, false, "+1030"},
        {"Pacific/Apia", "2011-12-30T09:59:59Z", -36000, true, "-10"},
        {"Pacific/Apia", "2011-12-30T10:00:00Z", 50400, true, "+14"},
        {"Pacific/Apia", "2300-01-01T00:00:00Z", 46800, false, "+13"},
        {"Europe/Dublin", "2150-01-15T12:00:00Z", 0, true, "GMT"},
        {"Europe/Dublin", "2150-07-15T12:00:00Z", 3600, false, "IST"},
        {"America/Santiago", "2150-01-15T12:00:00Z", -10800, true, "-03"},
        {"America/Santiago", "2150-07-15T12:00:00Z", -14400, false, "-04"},
        // Last Sunday of March 2150 is the 29th; the change is at -1:00 local.
        {"America/Nuuk", "2150-03-29T00:59:59Z", -7200, false, "-02"},
        {"America/Nuuk", "2150-03-29T01:00:00Z", -3600, true, "-01"},
        {"Asia/Tokyo", "2500-06-01T00:00:00Z", 32400, false, "JST"},
        {"America/New_York", "2500-07-01T00:00:00Z", -14400, true, "EDT"},
        {"America/New_York", "2500-12-01T00:00:00Z", -18000, false, "EST"},
        // Adak's 32-bit block lists fewer types than its 64-bit one.
        {"America/Adak", "1970-03-01T00:00:00Z", -39600, false, "BST"},
        {"America/Adak", "1970-06-01T00:00:00Z", -36000, true, "BDT"},
    };
    TimeZoneDatabase db;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.instant);
        const TimeZone *zone = db.find(QString::fromLatin1(c.zone));
        ASSERT_NE(zone, nullptr);
        // offsetAt and recordAt are separate look-ups, and both are checked because they must
        // agree at the same instant.
        EXPECT_EQ(zone->offsetAt(at(c.instant)), c.offset);
        const TimeZoneOffset &record = zone->recordAt(at(c.instant));
        EXPECT_EQ(record.offsetSeconds, c.offset);
        EXPECT_EQ(record.isDst, c.dst);
        EXPECT_EQ(record.abbreviation, QString::fromLatin1(c.abbreviation));
    }
}

// Past the listed transitions, look-ups agree with the rule itself on both
// sides of every change, through the years worked out ahead and beyond them.
TEST(TzDatabase, RuleChangesInLaterCenturies)
{
    TimeZoneDatabase db;
    for (const char *name : {"America/New_York", "Australia/Lord_Howe", "Europe/Dublin", "America/Nuuk",
                             "America/Santiago", "Asia/Gaza", "Pacific/Chatham", "Asia/Jerusalem"}) {
        SCOPED_TRACE(name);
        const TimeZone *zone = db.find(QString::fromLatin1(name));
        ASSERT_NE(zone, nullptr);
        // Each zone listed here needs a rule with summer time, since the lines below dereference
        // the rule and ask for two changes in every year.
        ASSERT_TRUE(zone->posixRule() && zone->posixRule()->hasDst);
        const PosixTzRule &rule = *zone->posixRule();
        auto expected = [&](qint64 s) { return rule.isDstAt(s) ? rule.dstOffsetSeconds : rule.stdOffsetSeconds; };
        // Gaza lists its changes far ahead (they follow Ramadan); the rule starts after them.
        const int firstYear = CivilDate::fromDayNumber(zone->transitionSeconds().back() / 86400).year + 1;
        for (int year = firstYear; year <= 2420; ++year) {
            // A rule gives local times, so each change needs the offset in force just before it:
            // standard time for the start, summer time for the end. New York's start at 02:00 with
            // -18000 falls at 07:00 UTC. Swapping the two offsets would shift both changes by the
            // summer time difference.
            for (qint64 t : {PosixTzRule::transitionAt(rule.dstStart, year, rule.stdOffsetSeconds),
                             PosixTzRule::transitionAt(rule.dstEnd, year, rule.dstOffsetSeconds)}) {
                ASSERT_EQ(zone->offsetAtSeconds(t - 1), expected(t - 1)) << year;
                ASSERT_EQ(zone->offsetAtSeconds(t), expected(t)) << year;
                // Proves that the rule really changes at t. Without it the two checks above could
                // pass on an instant where nothing happens.
                ASSERT_NE(expected(t - 1), expected(t)) << year;
            }
        }
    }
}

// A span holds its instant and one offset throughout.
TEST(TzDatabase, OffsetSpansHoldOneOffset)
{
    TimeZoneDatabase db;
    for (const char *name : {"Europe/Berlin", "America/New_York", "Australia/Sydney", "Asia/Tokyo", "Asia/Gaza",
                             "Australia/Lord_Howe", "Africa/Casablanca", "UTC"}) {
        SCOPED_TRACE(name);
        const TimeZone *zone = db.find(QString::fromLatin1(name));
        ASSERT_NE(zone, nullptr);
        // offsetSpanAtSeconds may return nothing, and such instants are skipped. The count keeps
        // the test from passing when it returns nothing throughout.
        int spans = 0;
        // Every nine days and a bit from 1890 to 2450, so that both sides of the last
        // listed change, the rule's table and the years beyond it are met.
        for (qint64 s = -2524521600LL; s < 15462000000LL; s += 9 * 86400 + 3607) {
            const auto span = zone->offsetSpanAtSeconds(s);
            if (!span)
                continue;
            ++spans;
            ASSERT_EQ(span->offset, zone->offsetAtSeconds(s)) << s;
            // The span is half open: from belongs to it and to is already the next offset, which
            // is why the last sample below is hi - 1.
            ASSERT_LE(span->from, s);
            ASSERT_GT(span->to, s);
            // Spans can be far longer than a year, as in zones without changes. Cutting them to
            // 400 days on either side of s keeps the samples near it and the sum lo + hi small.
            const qint64 lo = std::max(span->from, s - 400 * 86400LL), hi = std::min(span->to, s + 400 * 86400LL);
            for (qint64 t : {lo, hi - 1, (lo + hi) / 2, lo + (hi - lo) / 7})
                ASSERT_EQ(zone->offsetAtSeconds(t), span->offset) << s << " " << t;
        }
        EXPECT_GT(spans, 0);
    }
}

TEST(TzDatabase, PosixRules)
{
    using Kind = PosixTzRule::DateKind;
    // POSIX counts offsets west of UTC as positive, the reverse of the fields here, so the 5 in
    // EST5 becomes -18000. A change without a time of its own happens at 02:00, which is 7200
    // seconds.
    const auto ny = PosixTzRule::parse("EST5EDT,M3.2.0,M11.1.0");
    ASSERT_TRUE(ny);
    EXPECT_EQ(ny->stdAbbreviation, u"EST");
    EXPECT_EQ(ny->stdOffsetSeconds, -18000);
    EXPECT_EQ(ny->dstOffsetSeconds, -14400); // one hour ahead when not written
    EXPECT_EQ(ny->dstStart.timeSeconds, 7200);

    // Abbreviations with digits or signs stand in angle brackets, which are not part of the name.
    // The written -10:30 turns into 10 * 3600 + 30 * 60 = 37800.
    const auto quoted = PosixTzRule::parse("<+1030>-10:30<+11>-11,M10.1.0,M4.1.0");
    ASSERT_TRUE(quoted);
    EXPECT_EQ(quoted->stdAbbreviation, u"+1030");
    EXPECT_EQ(quoted->stdOffsetSeconds, 37800);
    EXPECT_EQ(quoted->dstAbbreviation, u"+11");
    EXPECT_FALSE(PosixTzRule::parse("<+03>-3")->hasDst);

    const auto times = PosixTzRule::parse("<-02>2<-01>,M3.5.0/-1,M10.5.0/167:30:15");
    // Times of change may be negative or run past 24 hours, which moves the change to another day:
    // /-1 is 23:00 on the day before the last Sunday of March.
    ASSERT_TRUE(times);
    EXPECT_EQ(times->dstStart.timeSeconds, -3600);
    EXPECT_EQ(times->dstEnd.timeSeconds, 167 * 3600 + 30 * 60 + 15);

    // Jn never counts 29 February, n does: J60 is always 1 March, 59 is 29 February in a leap year.
    const auto days = PosixTzRule::parse("AAA0BBB,J60/0,59/0");
    ASSERT_TRUE(days);
    EXPECT_EQ(days->dstStart.kind, Kind::julianNoLeap);
    EXPECT_EQ(days->dstEnd.kind, Kind::zeroBasedDay);
    EXPECT_EQ(PosixTzRule::transitionAt(days->dstStart, 2024, 0), at("2024-03-01T00:00:00Z").seconds());
    EXPECT_EQ(PosixTzRule::transitionAt(days->dstStart, 2023, 0), at("2023-03-01T00:00:00Z").seconds());
    EXPECT_EQ(PosixTzRule::transitionAt(days->dstEnd, 2024, 0), at("2024-02-29T00:00:00Z").seconds());
    EXPECT_EQ(PosixTzRule::transitionAt(days->dstEnd, 2023, 0), at("2023-03-01T00:00:00Z").seconds());

    // Summer time all year: starts 1 January 00:00, ends 31 December 25:00 of summer time.
    const auto allYear = PosixTzRule::parse("EST5EDT,0/0,J365/25");
    // The start is 05:00 UTC on 1 January. The end, 25:00 on 31 December at four hours behind, is
    // 05:00 UTC on the next 1 January, exactly when the following year starts. The first and last
    // instants below sit on those seams, where a gap of one second would show.
    ASSERT_TRUE(allYear);
    for (const char *t : {"2150-01-01T05:00:00Z", "2150-06-01T00:00:00Z", "2150-12-31T23:00:00Z", "2151-01-01T05:00:00Z"})
        EXPECT_TRUE(allYear->isDstAt(at(t).seconds())) << t;

    // Among the refusals are abbreviations shorter than three characters, a start without an end,
    // month 13, week 6, day J0 (J days count from 1), a time beyond 167 hours, an offset beyond
    // 24, and anything left over after a complete rule.
    for (const char *bad : {"", "E5", "EST", "EST5EDT,M13.1.0,M11.1.0", "EST5EDT,M3.2.0", "<+03-3", "<+3>-3",
                            "EST5EDT,M3.2.0/168,M11.1.0", "EST5EDT,M3.6.0,M11.1.0", "EST5EDT,J0,J365", "EST25",
                            "EST5EDT,M3.2.0,M11.1.0x"})
        EXPECT_FALSE(PosixTzRule::parse(bad)) << bad;
}

TEST(TzDatabase, NamesThatCannotPickAnArbitraryFile)
{
    // Signs, digits, hyphens, underscores and a second folder level all occur in real zone names,
    // so the check cannot simply allow letters and one slash.
    for (const char *good : {"America/New_York", "Etc/GMT+5", "Etc/GMT-14", "America/Argentina/Buenos_Aires", "UTC",
                             "EST5EDT", "America/Port-au-Prince"})
        EXPECT_TRUE(TimeZoneDatabase::isValidName(QString::fromLatin1(good))) << good;
    // Names are joined to the root folder to find a file, so whatever could leave that folder or
    // spell one file in two ways is refused: dots, empty parts, a slash at either end. The posix
    // and right trees and the tables beside the zones are refused as well.
    for (const char *bad : {"", "../../etc/passwd", "/etc/passwd", "America/../Europe/Berlin", "America//New_York",
                            "America/New_York/", "America/New York", "America/./New_York", "posix/America/New_York",
                            "right/UTC", "localtime", "zone.tab", "America\\New_York", "Europe/Berlin\n"})
        EXPECT_FALSE(TimeZoneDatabase::isValidName(QString::fromLatin1(bad))) << bad;

    TimeZoneDatabase db;
    EXPECT_EQ(db.find(QStringLiteral("../../../../etc/passwd")), nullptr);
    EXPECT_TRUE(db.zoneOrUtc(QStringLiteral("../../../../etc/passwd")).isUtc());
    // This name is well formed but has no file, and it ends in the same fallback as a refused one.
    EXPECT_TRUE(db.zoneOrUtc(QStringLiteral("Mars/Olympus_Mons")).isUtc());
    EXPECT_EQ(db.zoneOrUtc(QStringLiteral("America")).name(), u"UTC"); // a folder, not a zone
}

TEST(TzDatabase, ZonesAreReadOnceAndKept)
{
    const QString root = testing_support::tempDir();
    writeFile(root + QStringLiteral("/Europe/Berlin"), readZoneFile(QStringLiteral("Europe/Berlin")));
    TimeZoneDatabase db(root);
    const TimeZone *first = db.find(QStringLiteral("Europe/Berlin"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name(), u"Europe/Berlin");
    // With the file gone, a second read from disk would fail, so getting the same pointer again
    // shows that the zone was kept. Callers may hold such a pointer across later look-ups, misses
    // included.
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/Europe/Berlin")));
    db.find(QStringLiteral("Asia/Tokyo")); // a miss in between
    EXPECT_EQ(db.find(QStringLiteral("Europe/Berlin")), first);
    EXPECT_EQ(first->offsetAt(at("2024-07-01T00:00:00Z")), 7200);
}

// Workers validate events while the UI thread reads zones: every thread
// meets the same zone objects, first reads included.
TEST(TzDatabase, ZonesAreFoundFromSeveralThreadsAtOnce)
{
    TimeZoneDatabase db;
    QStringList names = db.zoneNames().mid(0, 120);
    ASSERT_GE(names.size(), 100);
    // All four lists exist before the first thread starts and each thread appends to its own one,
    // so the test itself needs no lock. What the threads share is db and the names, which they
    // just read.
    std::vector<std::vector<const TimeZone *>> seen(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&db, &names, &out = seen[t], t] {
            // The first round stores the pointer found for each name, the next two compare with
            // it. A difference is noted as nullptr, which the checks after the joins report, so
            // the threads make no assertions themselves.
            for (int round = 0; round < 3; ++round)
                for (qsizetype i = 0; i < names.size(); ++i) {
                    // Each thread walks the names from another place, so first reads meet.
                    const qsizetype k = (i + qsizetype(t) * 30) % names.size();
                    const TimeZone *zone = db.find(names[k]);
                    if (round == 0)
                        out.push_back(zone);
                    else if (out[std::size_t(i)] != zone)
                        out[std::size_t(i)] = nullptr;
                }
        });
    // The joins must come before the lists are read, and also before they and db are destroyed.
    for (std::thread &thread : threads)
        thread.join();
    for (std::size_t t = 0; t < seen.size(); ++t)
        for (qsizetype i = 0; i < names.size(); ++i) {
            // Entries are stored by step, not by name, so the thread's shift has to be worked out
            // again: with 120 names, step 100 of thread 2 was name (100 + 60) % 120 = 40.
            const qsizetype k = (i + qsizetype(t) * 30) % names.size();
            ASSERT_NE(seen[t][std::size_t(i)], nullptr) << names[k].toStdString();
            EXPECT_EQ(seen[t][std::size_t(i)], db.find(names[k])) << names[k].toStdString();
        }
}

// A broken file is a zone the database lacks: UTC, never a crash.
TEST(TzDatabase, TruncatedOrMalformedFilesGiveUtc)
{
    const QByteArray good = readZoneFile(QStringLiteral("America/New_York"));
    ASSERT_TRUE(TimeZone::fromTzif(QStringLiteral("x"), good));
    // Cuts the file at every length from nothing to one byte short, so each count, table and
    // footer is met half read at some point. All of these must be refused rather than partly
    // accepted.
    for (qsizetype n = 0; n < good.size(); ++n)
        ASSERT_FALSE(TimeZone::fromTzif(QStringLiteral("x"), QByteArrayView(good).first(n))) << "prefix " << n;

    auto patched = [&](qsizetype pos, char value) {
        QByteArray b = good;
        b[pos] = value;
        return b;
    };
    // The file ends with a newline, the rule, and another newline. Starting the search one byte
    // before the last finds the newline that opens the footer, and keeping footer + 1 bytes below
    // leaves it in place for a new rule.
    const qsizetype footer = good.lastIndexOf('\n', good.size() - 2);
    // The TZif header is 44 bytes long and the first block stores its transition times in four
    // bytes each, so 44 + 4 * 236 = 988 is the first type byte when that block lists 236
    // transitions. The last case is a header and nothing more: 5 + 39 bytes, with every count
    // zero.
    const QByteArray cases[] = {
        patched(0, 'X'),                                           // magic
        patched(4, '1'),                                           // unknown version
        patched(44 + 4 * 236, char(40)),                           // first transition's type out of range
        good.left(footer + 1) + "EST5EDT,M3.2.0\n",                // footer rule cut short
        good.left(footer + 1) + "\xff\xfe\n",                      // footer of bytes
        QByteArray(44, '\0'),                                      // no magic, no counts
        QByteArray("TZif2") + QByteArray(39, '\0'),                // no types at all
    };
    const QString root = testing_support::tempDir();
    TimeZoneDatabase db(root);
    int i = 0;
    for (const QByteArray &bytes : cases) {
        // Each case gets a name of its own, so the database cannot answer with what it found for
        // an earlier one.
        const QString name = QStringLiteral("Bad/Zone%1").arg(i++);
        writeFile(root + u'/' + name, bytes);
        EXPECT_FALSE(TimeZone::fromTzif(name, bytes)) << name.toStdString();
        EXPECT_EQ(db.find(name), nullptr) << name.toStdString();
        EXPECT_TRUE(db.zoneOrUtc(name).isUtc());
    }
    writeFile(root + QStringLiteral("/Cut/Zone"), good.left(good.size() / 2));
    // A correct New York zone would give -14400 in July, so 0 shows that UTC took over and nothing
    // of the half file was used.
    EXPECT_EQ(db.zoneOrUtc(QStringLiteral("Cut/Zone")).offsetAt(at("2024-07-01T00:00:00Z")), 0);
}

// Zones made from records (as a zone is rebuilt with changed transitions) behave
// like the file they came from, and refuse records that do not fit together.
TEST(TzDatabase, ZonesFromTransitionRecords)
{
    TimeZoneDatabase db;
    const TimeZone *ny = db.find(QStringLiteral("America/New_York"));
    ASSERT_NE(ny, nullptr);
    EXPECT_EQ(ny->posixRuleText(), "EST5EDT,M3.2.0,M11.1.0");
    // All five parts come from the zone's own accessors, so this also checks that they describe
    // the zone completely.
    const auto copy = TimeZone::fromTransitions(ny->name(), ny->transitionSeconds(), ny->transitionRecordIndexes(),
                                                ny->offsetRecords(), ny->posixRuleText());
    ASSERT_TRUE(copy);
    // One instant lies before the first transition, one well inside the list, two on either side
    // of the change at 06:00 UTC on 3 November 2024, and the last where the rule has to answer.
    for (const char *t : {"1800-01-01T00:00:00Z", "1950-06-01T00:00:00Z", "2024-11-03T05:59:59Z",
                          "2024-11-03T06:00:00Z", "2150-07-01T00:00:00Z"})
        EXPECT_EQ(copy->offsetAt(at(t)), ny->offsetAt(at(t))) << t;

    const std::vector<TimeZoneOffset> records = {{-968, false, QStringLiteral("LMT")}, {0, false, QStringLiteral("GMT")}};
    // One transition to record 1. Before it record 0 applies, so -968, sixteen minutes and eight
    // seconds behind UTC, holds up to the second before and the new offset starts on the
    // transition's own second.
    const auto abidjan = TimeZone::fromTransitions(QStringLiteral("Africa/Abidjan"), {-1830383032}, {1}, records);
    ASSERT_TRUE(abidjan);
    EXPECT_EQ(abidjan->offsetAt(Instant::fromSeconds(-1830383033)), -968);
    EXPECT_EQ(abidjan->offsetAt(Instant::fromSeconds(-1830383032)), 0);
    EXPECT_EQ(abidjan->recordAt(Instant::fromSeconds(-1830383033)).abbreviation, u"LMT");

    // A rule whose records the lists lack still hands out a record.
    const auto ruled = TimeZone::fromTransitions(QStringLiteral("Test/Rule"), {}, {}, records, "<+03>-3");
    ASSERT_TRUE(ruled);
    // The rule text alone supplies the abbreviation and the offset here, since neither record is
    // called +03. With no transitions listed, the rule holds for all times and not just for late
    // ones.
    EXPECT_EQ(ruled->recordAt(at("2024-01-01T00:00:00Z")).abbreviation, u"+03");
    EXPECT_EQ(ruled->offsetAt(at("2024-01-01T00:00:00Z")), 10800);

    EXPECT_FALSE(TimeZone::fromTransitions(QStringLiteral("x"), {10, 5}, {0, 1}, records));  // not ascending
    EXPECT_FALSE(TimeZone::fromTransitions(QStringLiteral("x"), {10, 10}, {0, 1}, records)); // repeated
    EXPECT_FALSE(TimeZone::fromTransitions(QStringLiteral("x"), {10}, {2}, records));        // no such record
    EXPECT_FALSE(TimeZone::fromTransitions(QStringLiteral("x"), {10}, {0, 1}, records));     // lengths differ
    EXPECT_FALSE(TimeZone::fromTransitions(QStringLiteral("x"), {}, {}, {}));                // no record
    // Rule text that does not parse refuses the whole zone instead of being dropped.
    EXPECT_FALSE(TimeZone::fromTransitions(QStringLiteral("x"), {}, {}, records, "EST5EDT,"));
    // 200000 seconds is more than 55 hours, beyond what is accepted as an offset.
    EXPECT_FALSE(TimeZone::fromTransitions(QStringLiteral("x"), {}, {}, {{200000, false, QString()}}));
}

TEST(TzDatabase, ZoneNames)
{
    TimeZoneDatabase db;
    const QStringList names = db.zoneNames();
    for (const char *expected : {"America/New_York", "Asia/Tokyo", "Australia/Lord_Howe", "UTC", "Etc/GMT+5", "US/Eastern"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(expected))) << expected;
    for (const char *absent : {"Factory", "posix/Asia/Tokyo", "localtime", "zone.tab"})
        EXPECT_FALSE(names.contains(QString::fromLatin1(absent))) << absent;
    QStringList sorted = names;
    // Compares with a sorted copy, as the list is promised in order.
    sorted.sort();
    EXPECT_EQ(names, sorted);

    // Without tzdata.zi the folder is walked and only TZif files count.
    const QString root = testing_support::tempDir();
    writeFile(root + QStringLiteral("/Asia/Tokyo"), readZoneFile(QStringLiteral("Asia/Tokyo")));
    writeFile(root + QStringLiteral("/UTC"), readZoneFile(QStringLiteral("UTC")));
    // The name would pass as a zone, so its contents are what must keep it out of the list.
    writeFile(root + QStringLiteral("/Europe/Notes"), "not a zone");
    writeFile(root + QStringLiteral("/zone1970.tab"), "# table");
    TimeZoneDatabase walked(root);
    // Names come back relative to the root, with the region folder, and in sorted order although
    // the files lie at different depths.
    EXPECT_EQ(walked.zoneNames(), (QStringList{QStringLiteral("Asia/Tokyo"), QStringLiteral("UTC")}));
}

} // namespace
