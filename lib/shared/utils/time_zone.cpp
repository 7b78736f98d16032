/*
 * Builds a zone's look-up tables and converts between instants and wall time. The builders fill
 * the raw fields and call finish, which checks them, parses the rule and tables its changes;
 * look-ups rely on those checks and do no validation themselves. A look-up first decides whether
 * the second lies before the first transition, among the transitions or from the last one on,
 * where the rule takes over if there is one. resolveWall has no table of its own: it tries nearby
 * offsets and checks each through the forward conversion.
 */
#include "shared/utils/time_zone.h"

#include "shared/utils/civil_date.h"

#include <algorithm>
#include <limits>

namespace {

constexpr qint64 kMicrosPerSecond = 1000000;
constexpr qint64 kMicrosPerDay = 86400 * kMicrosPerSecond;
// Offsets a TZif file may carry (RFC 8536 asks for -25h < offset < 26h).
constexpr qint32 kMinOffset = -89999;
constexpr qint32 kMaxOffset = 93599;
// The rule's changes are tabled for these years; later ones are worked out on each look-up.
constexpr int kRuleTableFirstYear = 1900;
constexpr int kRuleTableEndYear = 2400;

} // namespace

const TimeZone &TimeZone::utc()
{
    // Built on the first call and shared from then on; C++ makes this initialisation happen once
    // even when threads race for it.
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
        // The binary searches need strict order, so equal neighbours are refused as well.
        if (i > 0 && transitions_[i] <= transitions_[i - 1])
            return false;
        if (indexes_[i] < 0 || size_t(indexes_[i]) >= records_.size())
            return false;
        // Copies the offset out of the record, so that offset look-ups need not go through the
        // record list.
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
            // A separate list keeps records_ as the caller gave it. The first record added here
            // returns -1 and the second -2; recordAt turns them back with -i - 1 into 0 and 1.
            ruleRecords_.push_back(wanted);
            return -int(ruleRecords_.size());
        };
        ruleRecords_.clear();
        ruleRecords_.reserve(2);
        ruleStdRecord_ = recordFor(TimeZoneOffset{rule_->stdOffsetSeconds, false, rule_->stdAbbreviation});
        ruleDstRecord_ = rule_->hasDst ? recordFor(TimeZoneOffset{rule_->dstOffsetSeconds, true, rule_->dstAbbreviation})
                                       : ruleStdRecord_;
        // Needs rule_ to be set, since the table is filled by asking the rule itself.
        buildRuleTable();
    }
    return true;
}

void TimeZone::buildRuleTable()
{
    ruleTimes_.clear();
    ruleDst_.clear();
    // Together with an empty ruleTimes_ this marks that there is no table, and ruleIsDstAt then
    // asks the rule directly.
    ruleTableEnd_ = 0;
    if (!rule_ || !rule_->hasDst)
        return;
    const qint64 tableFirst = CivilDate{kRuleTableFirstYear, 1, 1}.dayNumber() * 86400;
    const qint64 tableEnd = CivilDate{kRuleTableEndYear, 1, 1}.dayNumber() * 86400;
    // The rule has no say before the last transition, so the table need not start earlier.
    const qint64 from = transitions_.empty() ? tableFirst : std::max(transitions_.back(), tableFirst);
    if (from >= tableEnd)
        return;
    const int firstYear = CivilDate::fromDayNumber(Instant::floorDiv(from, 86400)).year;
    // Every change of the rule lies on one of these candidates, so the state at
    // each candidate holds until the next one.
    std::vector<qint64> candidates;
    candidates.reserve(size_t(kRuleTableEndYear - firstYear + 3) * 2);
    // One year more on each side, because a rule time of up to 167 hours either way can carry a
    // change across New Year.
    for (int y = firstYear - 1; y <= kRuleTableEndYear + 1; ++y) {
        candidates.push_back(PosixTzRule::transitionAt(rule_->dstStart, y, rule_->stdOffsetSeconds));
        candidates.push_back(PosixTzRule::transitionAt(rule_->dstEnd, y, rule_->dstOffsetSeconds));
    }
    std::sort(candidates.begin(), candidates.end());
    ruleTableEnd_ = tableEnd;
    // The first entry is the state at the start of the table, not necessarily a change. It gives
    // every later second in the table an entry at or before it.
    ruleTimes_.push_back(from);
    ruleDst_.push_back(rule_->isDstAt(from));
    for (qint64 c : candidates) {
        if (c <= from || c >= ruleTableEnd_)
            continue;
        const bool dst = rule_->isDstAt(c);
        // Records just real switches. Under a rule that keeps summer time all year, end and start
        // fall on the same second, the state stays the same and no entry is added.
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
        // upper_bound finds the first entry after s, so the one before it is in force. The check
        // against front() above ensures that there is one.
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

// The result may be negative, meaning an entry of ruleRecords_; recordAt decodes it. The order of
// the cases must match offsetAtSeconds, or an instant's record and offset would disagree.
int TimeZone::recordIndexAtSeconds(qint64 s) const
{
    // A second equal to the last transition already belongs to the rule, as a transition takes
    // effect at its own second.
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

// Follows the same cases as offsetAtSeconds and adds the bounds. Neighbouring spans may carry the
// same offset, since a transition can change just the abbreviation or the summer-time flag.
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
        // With no later entry the span stops at the end of the table. That is where the table's
        // knowledge ends, not necessarily a change of offset.
        return OffsetSpan{offset, std::max(ruleTimes_[i], from), it == ruleTimes_.end() ? ruleTableEnd_ : *it};
    }
    if (s < transitions_.front())
        return OffsetSpan{records_.front().offsetSeconds, kMin, transitions_.front()};
    const auto it = std::upper_bound(transitions_.begin(), transitions_.end(), s);
    const size_t i = size_t(it - transitions_.begin() - 1);
    // Reading *it is valid because s lies before the last transition here, so a later one exists.
    return OffsetSpan{offsetAfter_[i], transitions_[i], *it};
}

const TimeZoneOffset &TimeZone::recordAt(Instant instant) const
{
    const int i = recordIndexAtSeconds(instant.seconds());
    return i >= 0 ? records_[size_t(i)] : ruleRecords_[size_t(-i - 1)];
}

// Subtracts each nearby offset from the wall time and converts the result back to see whether it
// reads the same. With offsets -4h and -5h, a repeated 01:30 matches at both 05:30 and 06:30 UTC,
// and the earlier is returned.
std::optional<Instant> TimeZone::resolveWall(qint64 wall) const
{
    if (isUtc_)
        return Instant::fromMicros(wall);
    // The offsets in force within two days either side; a change of offset
    // near the wall time shows up among them.
    qint32 offsets[5];
    int count = 0;
    for (int shift = -2; shift <= 2; ++shift) {
        // The wall time is used as if it were UTC. The real instant differs by the offset, which
        // finish keeps to about a day either way, so it falls inside the four days sampled.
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
            // The offsets come in no useful order, so the earliest match has to be picked by
            // comparison.
            if (!exact || candidate < *exact)
                exact = candidate;
        } else if (seen > wall && (!later || seen - wall < overshoot)) {
            // In a gap no candidate matches. For 02:30 skipped between -5h and -4h, the -5h
            // candidate is 07:30 UTC and reads 03:30, one hour over, so it is kept; the -4h
            // candidate reads 01:30 and is passed over. The smallest overshoot wins.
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
