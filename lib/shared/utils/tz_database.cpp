#include "shared/utils/tz_database.h"

#include "shared/utils/civil_date.h"
#include "shared/utils/errors.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <limits>

namespace {

constexpr qint64 kMicrosPerSecond = 1000000;
constexpr qint64 kMicrosPerDay = 86400 * kMicrosPerSecond;
// Offsets a TZif file may carry (RFC 8536 asks for -25h < offset < 26h).
constexpr qint32 kMinOffset = -89999;
constexpr qint32 kMaxOffset = 93599;
// Beyond about ±300,000 years days no longer fit the calendar helpers; rules are
// evaluated with the second clamped into that range.
constexpr qint64 kRuleClamp = 9000000000000LL;
// The rule's changes are tabled for these years; later ones are worked out on each look-up.
constexpr int kRuleTableFirstYear = 1900;
constexpr int kRuleTableEndYear = 2400;
// A zone file is a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxTzifBytes = 4 * 1024 * 1024;

// ---- POSIX TZ text -------------------------------------------------------

struct RuleCursor {
    QByteArrayView t;
    qsizetype i = 0;
    bool atEnd() const { return i >= t.size(); }
    char peek() const { return atEnd() ? '\0' : t[i]; }
    bool take(char c)
    {
        if (peek() != c)
            return false;
        ++i;
        return true;
    }
    bool digit() const { return peek() >= '0' && peek() <= '9'; }
    // Up to `maxDigits` digits, at least one.
    bool number(int maxDigits, int &out)
    {
        out = 0;
        int n = 0;
        while (digit() && n < maxDigits) {
            out = out * 10 + (peek() - '0');
            ++i;
            ++n;
        }
        return n > 0 && !digit();
    }
};

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool parseAbbreviation(RuleCursor &c, QString &out)
{
    const qsizetype start = c.i;
    if (c.take('<')) {
        while (!c.atEnd() && c.peek() != '>') {
            const char ch = c.peek();
            if (!(isAlpha(ch) || (ch >= '0' && ch <= '9') || ch == '+' || ch == '-'))
                return false;
            ++c.i;
        }
        const qsizetype len = c.i - start - 1;
        if (!c.take('>') || len < 3)
            return false;
        out = QString::fromLatin1(c.t.sliced(start + 1, len));
        return true;
    }
    while (isAlpha(c.peek()))
        ++c.i;
    if (c.i - start < 3)
        return false;
    out = QString::fromLatin1(c.t.sliced(start, c.i - start));
    return true;
}

// [+-]hh[:mm[:ss]] with hours up to `maxHours`; the value as written (sign kept).
bool parseClock(RuleCursor &c, int maxHours, qint32 &out)
{
    int sign = 1;
    if (c.take('-'))
        sign = -1;
    else
        c.take('+');
    int h = 0, m = 0, s = 0;
    if (!c.number(3, h) || h > maxHours)
        return false;
    if (c.take(':')) {
        if (!c.number(2, m) || m > 59)
            return false;
        if (c.take(':') && (!c.number(2, s) || s > 59))
            return false;
    }
    out = sign * (h * 3600 + m * 60 + s);
    return true;
}

bool parseRuleDate(RuleCursor &c, PosixTzRule::Date &d)
{
    using Kind = PosixTzRule::DateKind;
    if (c.take('J')) {
        d.kind = Kind::julianNoLeap;
        if (!c.number(3, d.day) || d.day < 1 || d.day > 365)
            return false;
    } else if (c.take('M')) {
        d.kind = Kind::monthWeekDay;
        if (!c.number(2, d.month) || d.month < 1 || d.month > 12 || !c.take('.'))
            return false;
        if (!c.number(1, d.week) || d.week < 1 || d.week > 5 || !c.take('.'))
            return false;
        if (!c.number(1, d.day) || d.day > 6)
            return false;
    } else {
        d.kind = Kind::zeroBasedDay;
        if (!c.number(3, d.day) || d.day > 365)
            return false;
    }
    d.timeSeconds = 7200;
    if (c.take('/') && !parseClock(c, 167, d.timeSeconds))
        return false;
    return true;
}

} // namespace

std::optional<PosixTzRule> PosixTzRule::parse(QByteArrayView text)
{
    RuleCursor c{text};
    PosixTzRule r;
    qint32 west = 0;
    if (!parseAbbreviation(c, r.stdAbbreviation) || !parseClock(c, 24, west))
        return std::nullopt;
    r.stdOffsetSeconds = -west;
    if (!c.atEnd()) {
        r.hasDst = true;
        if (!parseAbbreviation(c, r.dstAbbreviation))
            return std::nullopt;
        r.dstOffsetSeconds = r.stdOffsetSeconds + 3600;
        if (!c.atEnd() && c.peek() != ',') {
            if (!parseClock(c, 24, west))
                return std::nullopt;
            r.dstOffsetSeconds = -west;
        }
        if (c.take(',')) {
            if (!parseRuleDate(c, r.dstStart) || !c.take(',') || !parseRuleDate(c, r.dstEnd))
                return std::nullopt;
        } else {
            // No dates given: the customary United States rule, as C libraries assume.
            r.dstStart = Date{DateKind::monthWeekDay, 0, 3, 2, 7200};
            r.dstEnd = Date{DateKind::monthWeekDay, 0, 11, 1, 7200};
        }
    }
    if (!c.atEnd())
        return std::nullopt;
    return r;
}

qint64 PosixTzRule::transitionAt(const Date &date, int year, qint32 offsetBefore)
{
    const qint64 jan1 = CivilDate{year, 1, 1}.dayNumber();
    qint64 dayNumber = 0;
    switch (date.kind) {
    case DateKind::julianNoLeap:
        dayNumber = jan1 + date.day - 1 + (CivilDate::isLeapYear(year) && date.day >= 60 ? 1 : 0);
        break;
    case DateKind::zeroBasedDay:
        dayNumber = jan1 + date.day;
        break;
    case DateKind::monthWeekDay: {
        const CivilDate first{year, date.month, 1};
        const int firstWeekday = first.weekday() % 7; // Sunday 0
        int d = 1 + (date.day - firstWeekday + 7) % 7 + (date.week - 1) * 7;
        const int length = CivilDate::daysInMonth(year, date.month);
        while (d > length)
            d -= 7;
        dayNumber = first.dayNumber() + d - 1;
        break;
    }
    }
    return dayNumber * 86400 + date.timeSeconds - offsetBefore;
}

bool PosixTzRule::isDstAt(qint64 seconds) const
{
    if (!hasDst)
        return false;
    seconds = std::clamp(seconds, -kRuleClamp, kRuleClamp);
    const int year = CivilDate::fromDayNumber(Instant::floorDiv(seconds, 86400)).year;
    // The latest change at or before the second decides. Changes of the
    // neighbouring years count too, since a rule time may lie days outside its
    // year; on a tie the start wins, which keeps year-round summer time in force.
    bool found = false, dst = false;
    qint64 best = 0;
    auto consider = [&](qint64 at, bool toDst) {
        if (at <= seconds && (!found || at > best || (at == best && toDst))) {
            found = true;
            best = at;
            dst = toDst;
        }
    };
    for (int y = year - 1; y <= year + 1; ++y) {
        consider(transitionAt(dstStart, y, stdOffsetSeconds), true);
        consider(transitionAt(dstEnd, y, dstOffsetSeconds), false);
    }
    return dst;
}

// ---- TimeZone ------------------------------------------------------------

const TimeZone &TimeZone::utc()
{
    static const TimeZone zone = [] {
        TimeZone z;
        z.name_ = QStringLiteral("UTC");
        z.isUtc_ = true;
        z.records_.push_back(TimeZoneOffset{0, false, QStringLiteral("UTC")});
        z.finish();
        return z;
    }();
    return zone;
}

bool TimeZone::finish()
{
    if (records_.empty() || indexes_.size() != transitions_.size())
        return false;
    for (const TimeZoneOffset &r : records_) {
        if (r.offsetSeconds < kMinOffset || r.offsetSeconds > kMaxOffset)
            return false;
    }
    offsetAfter_.clear();
    offsetAfter_.reserve(transitions_.size());
    for (size_t i = 0; i < transitions_.size(); ++i) {
        if (i > 0 && transitions_[i] <= transitions_[i - 1])
            return false;
        if (indexes_[i] < 0 || size_t(indexes_[i]) >= records_.size())
            return false;
        offsetAfter_.push_back(records_[size_t(indexes_[i])].offsetSeconds);
    }
    rule_.reset();
    if (!ruleText_.isEmpty()) {
        rule_ = PosixTzRule::parse(ruleText_);
        if (!rule_)
            return false;
        const qint32 offsets[2] = {rule_->stdOffsetSeconds, rule_->dstOffsetSeconds};
        for (int k = 0; k < (rule_->hasDst ? 2 : 1); ++k) {
            if (offsets[k] < kMinOffset || offsets[k] > kMaxOffset)
                return false;
        }
        // Point the rule at matching records, adding them when the lists lack one,
        // so that recordAt can hand out a reference in every case.
        auto recordFor = [this](const TimeZoneOffset &wanted) {
            const auto it = std::find(records_.begin(), records_.end(), wanted);
            if (it != records_.end())
                return int(it - records_.begin());
            ruleRecords_.push_back(wanted);
            return -int(ruleRecords_.size());
        };
        ruleRecords_.clear();
        ruleRecords_.reserve(2);
        ruleStdRecord_ = recordFor(TimeZoneOffset{rule_->stdOffsetSeconds, false, rule_->stdAbbreviation});
        ruleDstRecord_ = rule_->hasDst ? recordFor(TimeZoneOffset{rule_->dstOffsetSeconds, true, rule_->dstAbbreviation})
                                       : ruleStdRecord_;
        buildRuleTable();
    }
    return true;
}

void TimeZone::buildRuleTable()
{
    ruleTimes_.clear();
    ruleDst_.clear();
    ruleTableEnd_ = 0;
    if (!rule_ || !rule_->hasDst)
        return;
    const qint64 tableFirst = CivilDate{kRuleTableFirstYear, 1, 1}.dayNumber() * 86400;
    const qint64 tableEnd = CivilDate{kRuleTableEndYear, 1, 1}.dayNumber() * 86400;
    const qint64 from = transitions_.empty() ? tableFirst : std::max(transitions_.back(), tableFirst);
    if (from >= tableEnd)
        return;
    const int firstYear = CivilDate::fromDayNumber(Instant::floorDiv(from, 86400)).year;
    // Every change of the rule lies on one of these candidates, so the state at
    // each candidate holds until the next one.
    std::vector<qint64> candidates;
    candidates.reserve(size_t(kRuleTableEndYear - firstYear + 3) * 2);
    for (int y = firstYear - 1; y <= kRuleTableEndYear + 1; ++y) {
        candidates.push_back(PosixTzRule::transitionAt(rule_->dstStart, y, rule_->stdOffsetSeconds));
        candidates.push_back(PosixTzRule::transitionAt(rule_->dstEnd, y, rule_->dstOffsetSeconds));
    }
    std::sort(candidates.begin(), candidates.end());
    ruleTableEnd_ = tableEnd;
    ruleTimes_.push_back(from);
    ruleDst_.push_back(rule_->isDstAt(from));
    for (qint64 c : candidates) {
        if (c <= from || c >= ruleTableEnd_)
            continue;
        const bool dst = rule_->isDstAt(c);
        if (dst != ruleDst_.back()) {
            ruleTimes_.push_back(c);
            ruleDst_.push_back(dst);
        }
    }
}

bool TimeZone::ruleIsDstAt(qint64 s) const
{
    if (!ruleTimes_.empty() && s >= ruleTimes_.front() && s < ruleTableEnd_) {
        const auto it = std::upper_bound(ruleTimes_.begin(), ruleTimes_.end(), s);
        return ruleDst_[size_t(it - ruleTimes_.begin() - 1)];
    }
    return rule_->isDstAt(s);
}

std::optional<TimeZone> TimeZone::fromTransitions(QString name, std::vector<qint64> transitionSeconds,
                                                  std::vector<int> recordIndexes, std::vector<TimeZoneOffset> records,
                                                  QByteArrayView posixRule)
{
    TimeZone z;
    z.name_ = std::move(name);
    z.transitions_ = std::move(transitionSeconds);
    z.indexes_ = std::move(recordIndexes);
    z.records_ = std::move(records);
    z.ruleText_ = posixRule.toByteArray();
    if (!z.finish())
        return std::nullopt;
    return z;
}

int TimeZone::recordIndexAtSeconds(qint64 s) const
{
    if (transitions_.empty() || s >= transitions_.back()) {
        if (rule_)
            return ruleIsDstAt(s) ? ruleDstRecord_ : ruleStdRecord_;
        return transitions_.empty() ? 0 : indexes_.back();
    }
    if (s < transitions_.front())
        return 0;
    const auto it = std::upper_bound(transitions_.begin(), transitions_.end(), s);
    return indexes_[size_t(it - transitions_.begin() - 1)];
}

qint32 TimeZone::offsetAtSeconds(qint64 s) const
{
    if (isUtc_)
        return 0;
    if (transitions_.empty() || s >= transitions_.back()) {
        if (rule_)
            return ruleIsDstAt(s) ? rule_->dstOffsetSeconds : rule_->stdOffsetSeconds;
        return transitions_.empty() ? records_.front().offsetSeconds : offsetAfter_.back();
    }
    if (s < transitions_.front())
        return records_.front().offsetSeconds;
    const auto it = std::upper_bound(transitions_.begin(), transitions_.end(), s);
    return offsetAfter_[size_t(it - transitions_.begin() - 1)];
}

std::optional<TimeZone::OffsetSpan> TimeZone::offsetSpanAtSeconds(qint64 s) const
{
    constexpr qint64 kMin = std::numeric_limits<qint64>::min(), kMax = std::numeric_limits<qint64>::max();
    if (isUtc_)
        return OffsetSpan{0, kMin, kMax};
    if (transitions_.empty() || s >= transitions_.back()) {
        const qint64 from = transitions_.empty() ? kMin : transitions_.back();
        if (!rule_)
            return OffsetSpan{transitions_.empty() ? records_.front().offsetSeconds : offsetAfter_.back(), from, kMax};
        if (!rule_->hasDst)
            return OffsetSpan{rule_->stdOffsetSeconds, from, kMax};
        // As ruleIsDstAt: the table, where it reaches.
        if (ruleTimes_.empty() || s < ruleTimes_.front() || s >= ruleTableEnd_)
            return std::nullopt;
        const auto it = std::upper_bound(ruleTimes_.begin(), ruleTimes_.end(), s);
        const size_t i = size_t(it - ruleTimes_.begin() - 1);
        const qint32 offset = ruleDst_[i] ? rule_->dstOffsetSeconds : rule_->stdOffsetSeconds;
        return OffsetSpan{offset, std::max(ruleTimes_[i], from), it == ruleTimes_.end() ? ruleTableEnd_ : *it};
    }
    if (s < transitions_.front())
        return OffsetSpan{records_.front().offsetSeconds, kMin, transitions_.front()};
    const auto it = std::upper_bound(transitions_.begin(), transitions_.end(), s);
    const size_t i = size_t(it - transitions_.begin() - 1);
    return OffsetSpan{offsetAfter_[i], transitions_[i], *it};
}

const TimeZoneOffset &TimeZone::recordAt(Instant instant) const
{
    const int i = recordIndexAtSeconds(instant.seconds());
    return i >= 0 ? records_[size_t(i)] : ruleRecords_[size_t(-i - 1)];
}

std::optional<Instant> TimeZone::resolveWall(qint64 wall) const
{
    if (isUtc_)
        return Instant::fromMicros(wall);
    // The offsets in force within two days either side; a change of offset
    // near the wall time shows up among them.
    qint32 offsets[5];
    int count = 0;
    for (int shift = -2; shift <= 2; ++shift) {
        const qint32 o = offsetAt(Instant::fromMicros(wall + shift * kMicrosPerDay));
        if (std::find(offsets, offsets + count, o) == offsets + count)
            offsets[count++] = o;
    }
    std::optional<qint64> exact, later;
    qint64 overshoot = 0;
    for (int k = 0; k < count; ++k) {
        const qint64 candidate = wall - qint64(offsets[k]) * kMicrosPerSecond;
        const qint64 seen = wallMicrosAt(Instant::fromMicros(candidate));
        if (seen == wall) {
            if (!exact || candidate < *exact)
                exact = candidate;
        } else if (seen > wall && (!later || seen - wall < overshoot)) {
            later = candidate;
            overshoot = seen - wall;
        }
    }
    if (exact)
        return Instant::fromMicros(*exact);
    if (later)
        return Instant::fromMicros(*later);
    return std::nullopt;
}

// ---- TZif ------------------------------------------------------------------

namespace {

struct ByteReader {
    QByteArrayView data;
    qsizetype pos = 0;
    bool has(qint64 n) const { return n >= 0 && n <= data.size() - pos; }
    quint32 u32()
    {
        const auto *p = reinterpret_cast<const uchar *>(data.data() + pos);
        pos += 4;
        return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    }
    qint64 i64()
    {
        const quint64 hi = u32();
        const quint64 lo = u32();
        return qint64((hi << 32) | lo);
    }
    quint8 u8() { return quint8(data[pos++]); }
};

struct TzifHeader {
    char version = 0;
    quint32 isutcnt = 0, isstdcnt = 0, leapcnt = 0, timecnt = 0, typecnt = 0, charcnt = 0;
};

bool readHeader(ByteReader &r, TzifHeader &h)
{
    if (!r.has(44) || r.data.sliced(r.pos, 4) != QByteArrayView("TZif"))
        return false;
    h.version = r.data[r.pos + 4];
    r.pos += 20;
    h.isutcnt = r.u32();
    h.isstdcnt = r.u32();
    h.leapcnt = r.u32();
    h.timecnt = r.u32();
    h.typecnt = r.u32();
    h.charcnt = r.u32();
    if (h.version != 0 && (h.version < '2' || h.version > '9'))
        return false;
    return h.typecnt > 0 && h.typecnt <= 256 && h.charcnt > 0 && (h.isutcnt == 0 || h.isutcnt == h.typecnt) &&
           (h.isstdcnt == 0 || h.isstdcnt == h.typecnt);
}

qint64 blockSize(const TzifHeader &h, int timeSize)
{
    return qint64(h.timecnt) * timeSize + h.timecnt + qint64(h.typecnt) * 6 + h.charcnt +
           qint64(h.leapcnt) * (timeSize + 4) + h.isstdcnt + h.isutcnt;
}

struct TzifBlock {
    std::vector<qint64> times;
    std::vector<int> indexes;
    std::vector<TimeZoneOffset> records;
};

bool readBlock(ByteReader &r, const TzifHeader &h, int timeSize, TzifBlock &out)
{
    if (!r.has(blockSize(h, timeSize)))
        return false;
    out.times.resize(h.timecnt);
    for (quint32 i = 0; i < h.timecnt; ++i)
        out.times[i] = timeSize == 8 ? r.i64() : qint64(qint32(r.u32()));
    out.indexes.resize(h.timecnt);
    for (quint32 i = 0; i < h.timecnt; ++i) {
        out.indexes[i] = r.u8();
        if (quint32(out.indexes[i]) >= h.typecnt)
            return false;
    }
    struct RawType {
        qint32 offset;
        quint8 dst, abbr;
    };
    std::vector<RawType> types(h.typecnt);
    for (RawType &t : types) {
        t.offset = qint32(r.u32());
        t.dst = r.u8();
        t.abbr = r.u8();
        if (t.dst > 1 || t.abbr >= h.charcnt)
            return false;
    }
    const QByteArrayView chars = r.data.sliced(r.pos, h.charcnt);
    r.pos += h.charcnt;
    out.records.clear();
    out.records.reserve(h.typecnt);
    for (const RawType &t : types) {
        const QByteArrayView rest = chars.sliced(t.abbr);
        const qsizetype end = rest.indexOf('\0');
        if (end < 0)
            return false;
        out.records.push_back(TimeZoneOffset{t.offset, t.dst == 1, QString::fromLatin1(rest.first(end))});
    }
    // Leap-second records and the standard/UT indicators do not change offsets.
    r.pos += qint64(h.leapcnt) * (timeSize + 4) + h.isstdcnt + h.isutcnt;
    return true;
}

} // namespace

std::optional<TimeZone> TimeZone::fromTzif(QString name, QByteArrayView data)
{
    ByteReader r{data};
    TzifHeader h;
    if (!readHeader(r, h))
        return std::nullopt;
    TzifBlock block;
    if (!readBlock(r, h, 4, block))
        return std::nullopt;
    QByteArrayView footer;
    if (h.version >= '2') {
        // The 64-bit block reaches past 2038; the footer rule takes over after it.
        TzifHeader h2;
        if (!readHeader(r, h2) || !readBlock(r, h2, 8, block))
            return std::nullopt;
        if (!r.has(1) || r.data[r.pos] != '\n')
            return std::nullopt;
        const QByteArrayView rest = r.data.sliced(r.pos + 1);
        const qsizetype end = rest.indexOf('\n');
        if (end < 0)
            return std::nullopt;
        footer = rest.first(end);
    }
    return fromTransitions(std::move(name), std::move(block.times), std::move(block.indexes), std::move(block.records),
                           footer);
}

// ---- TimeZoneDatabase -----------------------------------------------------------

namespace {
TimeZoneDatabase *installedDatabase = nullptr;
// How many unknown names are remembered; names come from stored events, so
// keep a flood of distinct bad names from growing the cache without end.
constexpr size_t kMaxMisses = 1024;
} // namespace

TimeZoneDatabase::TimeZoneDatabase(QString root) : root_(std::move(root)) {}
TimeZoneDatabase::~TimeZoneDatabase() = default;

QString TimeZoneDatabase::defaultRoot() { return QStringLiteral("/usr/share/zoneinfo"); }

TimeZoneDatabase &TimeZoneDatabase::instance()
{
    if (installedDatabase)
        return *installedDatabase;
    static TimeZoneDatabase system;
    return system;
}

void TimeZoneDatabase::setInstance(TimeZoneDatabase *database) { installedDatabase = database; }

bool TimeZoneDatabase::isValidName(QStringView name)
{
    if (name.isEmpty() || name.size() > 128 || !(name[0] >= u'A' && name[0] <= u'Z'))
        return false;
    qsizetype partStart = 0;
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == u'/') {
            const QStringView part = name.sliced(partStart, i - partStart);
            if (part.isEmpty() || part == u"." || part == u"..")
                return false;
            partStart = i + 1;
            continue;
        }
        const char16_t c = name[i].unicode();
        const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' ||
                        c == u'+' || c == u'-';
        if (!ok)
            return false;
    }
    return true;
}

const TimeZone *TimeZoneDatabase::find(const QString &name)
{
    if (lastZone_ && name == lastName_)
        return lastZone_;
    if (name == u"UTC")
        return &TimeZone::utc();
    if (!isValidName(name))
        return nullptr;
    auto it = zones_.find(name);
    if (it == zones_.end()) {
        std::unique_ptr<TimeZone> zone;
        QFile file(root_ + u'/' + name);
        if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxTzifBytes) {
            const QByteArray bytes = file.read(kMaxTzifBytes);
            if (auto parsed = TimeZone::fromTzif(name, bytes))
                zone = std::make_unique<TimeZone>(std::move(*parsed));
        }
        if (!zone && zones_.size() >= kMaxMisses)
            return nullptr;
        it = zones_.emplace(name, std::move(zone)).first;
    }
    if (it->second) {
        lastName_ = name;
        lastZone_ = it->second.get();
    }
    return it->second.get();
}

const TimeZone &TimeZoneDatabase::zoneOrUtc(const QString &name)
{
    const TimeZone *zone = find(name);
    return zone ? *zone : TimeZone::utc();
}

const TimeZone &TimeZoneDatabase::require(const QString &name)
{
    if (const TimeZone *zone = find(name))
        return *zone;
    if (name == QLatin1String("UTC"))
        return TimeZone::utc();
    throw FormatError(QStringLiteral("Unknown time zone"));
}

const QStringList &TimeZoneDatabase::zoneNames()
{
    if (names_)
        return *names_;
    QStringList names;
    QFile zi(root_ + QStringLiteral("/tzdata.zi"));
    if (zi.open(QIODevice::ReadOnly | QIODevice::Text)) {
        while (!zi.atEnd()) {
            const QByteArray line = zi.readLine();
            // "Z name ..." is a zone, "L target name" an alias ("UTC", "US/Eastern").
            QByteArray id;
            if (line.startsWith("Z "))
                id = line.mid(2).split(' ').value(0).trimmed();
            else if (line.startsWith("L "))
                id = line.mid(2).split(' ').value(1).trimmed();
            else
                continue;
            const QString name = QString::fromLatin1(id);
            // "Factory" marks an unset machine zone, not a place.
            if (name != u"Factory" && isValidName(name) && QFileInfo(root_ + u'/' + name).isFile())
                names.push_back(name);
        }
    } else {
        QDirIterator it(root_, QDir::Files, QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString name = path.mid(root_.size() + 1);
            if (!isValidName(name) || name == u"Factory")
                continue;
            QFile f(path);
            if (f.open(QIODevice::ReadOnly) && f.read(4) == "TZif")
                names.push_back(name);
        }
    }
    names.sort();
    names.removeDuplicates();
    names_ = std::move(names);
    return *names_;
}
