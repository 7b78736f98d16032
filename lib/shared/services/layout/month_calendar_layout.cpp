/*
 * Lays out calendar events as bars in the rows of a month grid, one row of up to seven days at a
 * time, and orders, dates and moves those events. Times are first reduced to day numbers, then a
 * sort key is built per event, and the sorted events go to placeWeek, which gives each the lowest
 * free row in its columns. The week overloads and weekAgain differ in where the sorted events come
 * from and meet in placeWeek. Sort keys and hash keys are views into the events' strings, so the
 * events must stay in place while a layout is being worked out.
 */
#include "shared/services/layout/month_calendar_layout.h"

#include "shared/models/app_settings.h"
#include "shared/models/calendar_event.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/decimal_digits.h"
#include "shared/utils/errors.h"
#include "shared/utils/iso8601.h"

#include <algorithm>

namespace {

// Caps both the row budget and the reserved rows of a day, whatever number the settings or options
// hold.
constexpr int kRowLimit = 1000;

CivilDate dateOf(const QString &text)
{
    // The date part of an all-day endpoint; a date-time text is read by its date.
    if (auto parts = iso8601::parse(text))
        return parts->date;
    throw FormatError(QStringLiteral("Invalid date format"));
}

// Nothing here catches the FormatError, so an unreadable time reaches the caller of sort, compare
// or dateRange.
Instant instantOf(const QString &text)
{
    if (auto i = iso8601::parseInstant(text))
        return *i;
    throw FormatError(QStringLiteral("Invalid date format"));
}

// The days an event covers as day numbers, and the start instant of a timed
// one: its times read once.
using Span = MonthCalendarLayout::TimeSpan;

CivilDate firstDateOf(const Span &span) { return CivilDate::fromDayNumber(span.first); }

Span timedSpanOf(Instant start, Instant end, const TimeZone &zone)
{
    constexpr qint64 kMicrosPerDay = 86400LL * 1000000;
    Span span;
    span.timedStart = start;
    const qint64 endWall = zone.wallMicrosAt(end);
    // Wall-clock microseconds divided by a day's length give the day number; floorDiv rounds down,
    // so times before day 0 also land on their own day.
    span.first = Instant::floorDiv(zone.wallMicrosAt(start), kMicrosPerDay);
    span.last = Instant::floorDiv(endWall, kMicrosPerDay);
    // An end at exactly midnight does not touch that day.
    if (end > start && endWall == span.last * kMicrosPerDay)
        --span.last;
    // An end before its start, or one that reads earlier because the clock was set back, still
    // leaves the event its start day.
    if (span.last < span.first)
        span.last = span.first;
    return span;
}

Span spanOf(const CalendarEvent &event, const TimeZone &zone)
{
    if (!event.allDay())
        return timedSpanOf(instantOf(event.start()), instantOf(event.end()), zone);
    Span span;
    span.first = dateOf(event.start()).dayNumber();
    // The end date of an all-day event is exclusive: the 10th to the 12th covers the 10th and
    // 11th. An end equal to the start would leave no day, so max keeps one.
    span.last = std::max(span.first, dateOf(event.end()).dayNumber() - 1);
    return span;
}

// isCompleted without making the day's text when the event marks no day, and
// with the text on the stack when it does.
bool doneOn(const CalendarEvent &event, const Span &span, bool signedIn)
{
    // With both lists empty isCompleted comes down to this: in account mode or for a recurring
    // event nothing is marked done, otherwise the event's own flag decides.
    if (event.completedDates().isEmpty() && event.incompleteDates().isEmpty())
        return !signedIn && !event.recurrence() && event.completed();
    const CivilDate day = firstDateOf(span);
    // The buffer holds exactly ten units, four of them for the year, so other years take the
    // slower way through toString.
    if (day.year < 0 || day.year > 9999)
        return MonthCalendarLayout::isCompleted(event, day, signedIn);
    using namespace decimal_digits;
    char16_t text[10];
    char16_t *p = put4(text, day.year);
    *p++ = u'-';
    p = put2(p, day.month);
    *p++ = u'-';
    put2(p, day.day);
    // fromRawData does not copy: the QString points into `text` and must not outlive this call.
    return MonthCalendarLayout::isCompleted(event, QString::fromRawData(reinterpret_cast<const QChar *>(text), 10),
                                            signedIn);
}

bool doneOn(const CalendarEvent &event, const QString &dayText, bool signedIn)
{
    if (event.completedDates().isEmpty() && event.incompleteDates().isEmpty())
        return !signedIn && !event.recurrence() && event.completed();
    return MonthCalendarLayout::isCompleted(event, dayText, signedIn);
}

// An event key read in place, as the id, '|' and the suffix it is made of: keys
// are compared and hashed by the code units of that text without writing it.
struct KeyText {
    // Views, not copies: a KeyText is good only while the strings of its event live unchanged.
    QStringView id, suffix;

    // Must choose the suffix just as eventKey does: the occurrence key if there is one, else the
    // start text of a recurring event, else nothing.
    static KeyText of(const CalendarEvent &event)
    {
        const std::optional<QString> &occurrence = event.occurrenceKey();
        return {event.id(), occurrence ? QStringView(*occurrence)
                            : event.recurrence() ? QStringView(event.start())
                                                 : QStringView()};
    }
    qsizetype size() const { return id.size() + 1 + suffix.size(); }
    char16_t at(qsizetype i) const
    {
        if (i < id.size())
            return id[i].unicode();
        return i == id.size() ? u'|' : suffix[i - id.size() - 1].unicode();
    }
    // Calls f with each code unit of [from, to), piece by piece.
    template <typename F>
    void forEachUnit(qsizetype from, qsizetype to, F f) const
    {
        // Positions count over the joined text. With id "ab" and suffix "xyz" the bar is at 2, so
        // the range [1, 5) yields b, |, x, y.
        const qsizetype bar = id.size();
        for (qsizetype i = from; i < std::min(to, bar); ++i)
            f(id.utf16()[i]);
        if (from <= bar && bar < to)
            f(u'|');
        for (qsizetype i = std::max(from, bar + 1); i < to; ++i)
            f(suffix.utf16()[i - bar - 1]);
    }
};

int compareKeys(const KeyText &a, const KeyText &b)
{
    // Ids mostly differ within their first code units: compared here, in line.
    const qsizetype common = std::min(a.id.size(), b.id.size());
    const char16_t *ia = a.id.utf16(), *ib = b.id.utf16();
    for (qsizetype i = 0; i < common; ++i)
        if (ia[i] != ib[i])
            return ia[i] < ib[i] ? -1 : 1;
    // With equal ids the bars line up and the suffixes alone decide.
    if (a.id.size() == b.id.size())
        return a.suffix.compare(b.suffix);
    // One id begins the other: the bar meets the longer id's next code units.
    const qsizetype n = std::min(a.size(), b.size());
    // "ab|x" against "abc|" is decided at position 2, where '|' is greater than 'c', so the longer
    // id comes first. Comparing the ids alone would give the opposite order.
    for (qsizetype i = common; i < n; ++i)
        if (a.at(i) != b.at(i))
            return a.at(i) < b.at(i) ? -1 : 1;
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// Compares the joined text, as qHash does, so keys that are equal here also hash alike. The size
// test settles most unequal pairs cheaply.
bool operator==(const KeyText &a, const KeyText &b) { return a.size() == b.size() && compareKeys(a, b) == 0; }

size_t qHash(const KeyText &k, size_t seed)
{
    // From the text's length and its first 12 and last 24 code units (read
    // through the split, so equal texts hash alike however id and suffix divide
    // them): ids differ early, the occurrences of one series in their keys' ends.
    quint64 h = (14695981039346656037ull ^ seed) + quint64(k.size());
    const auto add = [&h](char16_t c) { h = (h ^ c) * 1099511628211ull; };
    const qsizetype size = k.size();
    const qsizetype head = std::min<qsizetype>(12, size);
    k.forEachUnit(0, head, add);
    // Starting no earlier than `head` keeps short keys from being read twice. A key of 50 units
    // adds 0-11 and 26-49; keys that differ only between those collide and are told apart by
    // operator==.
    k.forEachUnit(std::max(head, size - 24), size, add);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return size_t(h);
}

// The key of a bar piece: the event key, ':', its first day, ':', its last day,
// written at once.
QString segmentKey(const KeyText &key, const QString &firstDay, const QString &lastDay)
{
    // The length must be exact, since the text starts uninitialized and is filled by pointer: id
    // "a" without a suffix and two ten-unit days make 2 + 2 + 10 + 10 = 24 units.
    QString text(key.size() + 2 + firstDay.size() + lastDay.size(), Qt::Uninitialized);
    QChar *p = text.data();
    const auto put = [&p](QStringView part) {
        std::copy(part.begin(), part.end(), p);
        p += part.size();
    };
    put(key.id);
    *p++ = u'|';
    put(key.suffix);
    *p++ = u':';
    put(firstDay);
    *p++ = u':';
    put(lastDay);
    return text;
}

// What the order reads of an event, worked out once per event and call.
struct OrderKey {
    bool done = false;
    Instant start;
    bool allDay = false;
    KeyText key;
    // The key's first 16 code units, one byte each, in the key's order: equal
    // starts are mostly told apart here, equal prefixes by the whole key. A short
    // key is padded with 0; the prefix ends with a unit of 255 or above, written
    // as 255, since the units after it no longer decide.
    quint64 prefix[2] = {};

    void setPrefix()
    {
        quint8 bytes[16] = {};
        int n = 0;
        bool ended = false;
        key.forEachUnit(0, std::min<qsizetype>(16, key.size()), [&](char16_t c) {
            // Stopping here keeps the order true: two different units above 255 both become 255,
            // and a later unit must not decide before the whole key has compared them.
            if (ended)
                return;
            bytes[n++] = quint8(std::min<char16_t>(c, 255));
            ended = c >= 255;
        });
        // The first unit lands in the highest byte, so comparing the two integers compares the
        // text: "ab" gives 0x6162 followed by six zero bytes.
        for (int i = 0; i < 16; ++i)
            prefix[i / 8] = prefix[i / 8] << 8 | bytes[i];
    }
};

OrderKey orderKeyOf(const CalendarEvent &event, const Span &span, const TimeZone &zone, bool signedIn)
{
    OrderKey k;
    // Occurrences carry their series' completed days: judge the occurrence by its own day.
    k.done = doneOn(event, span, signedIn);
    k.allDay = event.allDay();
    // An all-day event is ranked by the midnight that opens its first day in the zone, which puts
    // it on the same scale as the timed ones.
    k.start = k.allDay ? CalendarDates::fromCivil(firstDateOf(span), 0, zone) : span.timedStart;
    k.key = KeyText::of(event);
    k.setPrefix();
    return k;
}

// Open events come before done ones if completion counts, then the earlier start, then all-day
// before timed, then the key. The result is 0 only when the key texts are equal too, so events
// with different keys have one fixed order.
int order(const OrderKey &a, const OrderKey &b, bool considerCompletion)
{
    if (considerCompletion && a.done != b.done)
        return a.done ? 1 : -1;
    if (a.start != b.start)
        return a.start < b.start ? -1 : 1;
    if (a.allDay != b.allDay)
        return a.allDay ? -1 : 1;
    for (int i = 0; i < 2; ++i)
        if (a.prefix[i] != b.prefix[i])
            return a.prefix[i] < b.prefix[i] ? -1 : 1;
    return compareKeys(a.key, b.key);
}

// Only a stored bool of true switches this on; a value of any other type counts as off.
bool crossDayOn(const AppSettings &settings)
{
    const PreferenceValue value = settings.japan()[QStringLiteral("eventCrossDay")];
    const bool *on = std::get_if<bool>(&value);
    return on && *on;
}

// The rows taken in one column. Rows are only ever taken, so the lowest free
// one is kept and moves up past the rows taken above it.
class ColumnRows {
public:
    // Replaces whatever was taken before, so it must be called ahead of the first take.
    void reserve(int rows)
    {
        taken_.assign(std::size_t(rows), 1);
        lowestFree_ = rows;
    }
    int firstFree() const { return lowestFree_; }
    // Rows past the end of the vector were never taken, which is also what ends the loop in take.
    bool isFree(int row) const { return std::size_t(row) >= taken_.size() || !taken_[std::size_t(row)]; }
    void take(int row)
    {
        if (std::size_t(row) >= taken_.size())
            taken_.resize(std::size_t(row) + 1, 0);
        taken_[std::size_t(row)] = 1;
        // With rows 0 and 2 taken the lowest free row is 1; taking 1 moves it straight to 3.
        while (!isFree(lowestFree_))
            ++lowestFree_;
    }

private:
    std::vector<quint8> taken_;
    int lowestFree_ = 0;
};

} // namespace

std::pair<CivilDate, CivilDate> MonthCalendarLayout::dateRange(const CalendarEvent &event, const QString &zone)
{
    return dateRange(event, CalendarDates::zone(zone));
}

// Both dates returned are inclusive, unlike the end date an all-day event stores.
std::pair<CivilDate, CivilDate> MonthCalendarLayout::dateRange(const CalendarEvent &event, const TimeZone &zone)
{
    const Span span = spanOf(event, zone);
    return {CivilDate::fromDayNumber(span.first), CivilDate::fromDayNumber(span.last)};
}

bool MonthCalendarLayout::isCompleted(const CalendarEvent &event, const CivilDate &day, bool accountMode)
{
    return isCompleted(event, day.toString(), accountMode);
}

// In account mode, and for recurring events, the completed days alone decide and the event's own
// flag is ignored. Otherwise a day listed as incomplete wins over one listed as completed, and the
// flag speaks for days in neither list.
bool MonthCalendarLayout::isCompleted(const CalendarEvent &event, const QString &d, bool accountMode)
{
    if (accountMode || event.recurrence())
        return event.completedDates().contains(d);
    if (event.incompleteDates().contains(d))
        return false;
    if (event.completedDates().contains(d))
        return true;
    return event.completed();
}

QString MonthCalendarLayout::eventKey(const CalendarEvent &event)
{
    // The QString() branch makes the conditional yield a temporary, which the const reference
    // keeps alive to the end of the function.
    const QString &suffix = event.occurrenceKey() ? *event.occurrenceKey()
                            : event.recurrence()  ? event.start()
                                                  : QString();
    QString key;
    key.reserve(event.id().size() + 1 + suffix.size());
    key.append(event.id()).append(QLatin1Char('|')).append(suffix);
    return key;
}

int MonthCalendarLayout::compare(const CalendarEvent &a, const CalendarEvent &b, const QString &zone)
{
    return compare(a, b, CalendarDates::zone(zone), CompareOptions{});
}

int MonthCalendarLayout::compare(const CalendarEvent &a, const CalendarEvent &b, const QString &zone,
                                 const CompareOptions &options)
{
    return compare(a, b, CalendarDates::zone(zone), options);
}

// Reads the times of both events on every call, so use sort for a whole list: it builds each
// event's key once.
int MonthCalendarLayout::compare(const CalendarEvent &a, const CalendarEvent &b, const TimeZone &zone,
                                 const CompareOptions &options)
{
    const OrderKey ka = orderKeyOf(a, spanOf(a, zone), zone, options.signedIn);
    const OrderKey kb = orderKeyOf(b, spanOf(b, zone), zone, options.signedIn);
    return order(ka, kb, options.considerCompletion);
}

MonthCalendarLayout::TimeSpan MonthCalendarLayout::timeSpan(const CalendarEvent &event, const TimeZone &zone)
{
    return spanOf(event, zone);
}

MonthCalendarLayout::TimeSpan MonthCalendarLayout::timedSpan(Instant start, Instant end, const TimeZone &zone)
{
    return timedSpanOf(start, end, zone);
}

std::vector<MonthCalendarLayout::DaySpan> MonthCalendarLayout::sort(std::vector<CalendarEvent> &events,
                                                                    const TimeZone &zone, const CompareOptions &options)
{
    std::vector<Span> spans;
    spans.reserve(events.size());
    for (const CalendarEvent &e : events)
        spans.push_back(spanOf(e, zone));
    return sort(events, spans, zone, options);
}

// Reorders `events` in place and returns their days in the new order, entry i belonging to event
// i. The week overload that takes DaySpan expects this pairing.
std::vector<MonthCalendarLayout::DaySpan> MonthCalendarLayout::sort(std::vector<CalendarEvent> &events,
                                                                    const std::vector<TimeSpan> &spans,
                                                                    const TimeZone &zone, const CompareOptions &options)
{
    // One span per event, in the order the events have on entry; the loop below pairs them by
    // position.
    Q_ASSERT(spans.size() == events.size());
    struct Keyed {
        Span span;
        OrderKey order;
    };
    std::vector<Keyed> keys;
    keys.reserve(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        Keyed k;
        k.span = spans[i];
        k.order = orderKeyOf(events[i], k.span, zone, options.signedIn);
        keys.push_back(k);
    }
    // Positions are sorted instead of the events, which then move once each: {2, 0, 1} puts the
    // third event first. The stable sort leaves events that compare equal in their given order.
    std::vector<quint32> at(events.size());
    for (std::size_t i = 0; i < at.size(); ++i)
        at[i] = quint32(i);
    std::stable_sort(at.begin(), at.end(), [&](quint32 a, quint32 b) {
        return order(keys[a].order, keys[b].order, options.considerCompletion) < 0;
    });
    std::vector<CalendarEvent> sorted;
    sorted.reserve(events.size());
    std::vector<DaySpan> days;
    days.reserve(events.size());
    for (quint32 i : at) {
        // The order keys view strings of the events being moved, so from here on only the spans in
        // `keys` are read.
        sorted.push_back(std::move(events[i]));
        days.push_back({keys[i].span.first, keys[i].span.last});
    }
    events = std::move(sorted);
    return days;
}

// Hidden pieces stay in `segments` with a row at or past the budget; this leaves them out and
// keeps the placing order.
std::vector<MonthEventSegment> MonthWeekLayout::visibleSegments() const
{
    std::vector<MonthEventSegment> out;
    for (const MonthEventSegment &s : segments)
        if (s.visible)
            out.push_back(s);
    return out;
}

MonthWeekLayout MonthCalendarLayout::week(const QList<CivilDate> &dates, const std::vector<CalendarEvent> &events,
                                          const AppSettings &settings, bool signedIn)
{
    return week(dates, events, settings, signedIn, WeekOptions{});
}

namespace {

// placeWeek finds a column by subtracting the first day's number, which holds only for a non-empty
// run of consecutive days.
void checkWeekDates(const QList<CivilDate> &dates)
{
    if (dates.isEmpty() || dates.size() > 7)
        throw ArgumentError(QStringLiteral("A week must have one to seven date columns."));
    for (qsizetype i = 1; i < dates.size(); ++i)
        if (dates[i].dayNumber() - dates[i - 1].dayNumber() != 1)
            throw ArgumentError(QStringLiteral("Week dates must be consecutive."));
}

// One event of a row, in placing order: the days it covers and its key.
struct Placed {
    // Borrowed, like the views in `key`: the events behind it must outlive the call to placeWeek.
    const CalendarEvent *event = nullptr;
    Span span;
    KeyText key;
};

// Greedy and dependent on order: each event takes the lowest row still free, so those earlier in
// `sorted` get the upper rows and later ones are the first to be hidden.
MonthWeekLayout placeWeek(const QList<CivilDate> &dates, const std::vector<Placed> &sorted, const AppSettings &settings,
                          bool signedIn, const MonthCalendarLayout::WeekOptions &options)
{
    const int columns = int(dates.size());
    MonthWeekLayout layout;
    layout.dates = dates;
    // A row limit in the options overrides the event count of the settings; both are clamped
    // before narrowing to int.
    const qint64 wanted = options.maxRows ? qint64(*options.maxRows) : settings.eventCount();
    layout.maxRows = int(std::clamp<qint64>(wanted, 0, kRowLimit));
    const int budget = layout.maxRows;

    QStringList dayTexts;
    std::vector<bool> receives(std::size_t(columns), true);
    std::vector<ColumnRows> rows(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
        dayTexts << dates[c].toString();
        if (options.visibleDates)
            receives[std::size_t(c)] = options.visibleDates->contains(dayTexts[c]);
        // Reserved rows are taken from the top and use up the budget: with a budget of 4 and 1
        // reserved, events get rows 1 to 3.
        rows[std::size_t(c)].reserve(std::clamp(options.reservedRowsByDate.value(dayTexts[c], 0), 0, kRowLimit));
    }
    // Per column, the events that belong there and those that got a visible row; their difference
    // becomes the overflow.
    std::vector<int> shown(std::size_t(columns), 0), placed(std::size_t(columns), 0);

    layout.segments.reserve(sorted.size());
    const bool crossDay = crossDayOn(settings);
    const bool showCompleted = settings.showCompleted();
    const qint64 firstDay = dates.first().dayNumber();
    std::vector<int> covered;
    covered.reserve(std::size_t(columns));
    for (const Placed &c : sorted) {
        covered.clear();
        // The uneven clamps make the loop empty for events outside the week: one wholly before it
        // gives 0 to -1, one wholly after a seven-day week gives 7 to 6.
        const int from = int(std::clamp<qint64>(c.span.first - firstDay, 0, columns));
        const int to = int(std::clamp<qint64>(c.span.last - firstDay, -1, columns - 1));
        for (int col = from; col <= to; ++col) {
            if (!receives[std::size_t(col)])
                continue;
            // Judged day by day, so an event done on a middle day only leaves a gap there and its
            // bar breaks in two.
            if (!showCompleted && doneOn(*c.event, dayTexts[col], signedIn))
                continue;
            covered.push_back(col);
            ++shown[std::size_t(col)];
        }
        std::size_t i = 0;
        while (i < covered.size()) {
            const int first = covered[i];
            const int row = rows[std::size_t(first)].firstFree();
            const bool visible = row < budget;
            // With crossDay on and the row free throughout, covered columns {0, 1, 3} give one
            // piece over 0 to 1 and another on 3; with it off they give three pieces.
            std::size_t end = i;
            // A hidden piece keeps to its day; a visible one runs on while the next
            // day is the next column and its row is free there too.
            if (crossDay && visible)
                while (end + 1 < covered.size() && covered[end + 1] == covered[end] + 1 &&
                       rows[std::size_t(covered[end + 1])].isFree(row))
                    ++end;
            const int last = covered[end];
            // Rows are taken for hidden pieces too, so the next hidden event in that column gets a
            // row further down.
            for (std::size_t k = i; k <= end; ++k) {
                rows[std::size_t(covered[k])].take(row);
                if (visible)
                    ++placed[std::size_t(covered[k])];
            }
            // Both flags measure the piece against the event's whole span, not against its other
            // pieces: a piece on columns 2 to 3 of an event covering 1 to 4 continues both ways,
            // even if its neighbours sit on other rows.
            MonthEventSegment segment{*c.event,
                                      segmentKey(c.key, dayTexts[first], dayTexts[last]),
                                      first,
                                      last,
                                      row,
                                      visible,
                                      c.span.first < firstDay + first,
                                      firstDay + last < c.span.last};
            layout.segments.push_back(std::move(segment));
            i = end + 1;
        }
    }

    layout.overflow.resize(std::size_t(columns));
    for (int col = 0; col < columns; ++col)
        layout.overflow[std::size_t(col)] = shown[std::size_t(col)] - placed[std::size_t(col)];
    return layout;
}

} // namespace

MonthWeekLayout MonthCalendarLayout::week(const QList<CivilDate> &dates, const std::vector<CalendarEvent> &events,
                                          const AppSettings &settings, bool signedIn, const WeekOptions &options)
{
    checkWeekDates(dates);

    // Candidates by key, the later of two equal keys in its place; times are read
    // only for those that remain, once each.
    struct Candidate {
        const CalendarEvent *event = nullptr;
        Span span;
        OrderKey order;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(events.size());
    QHash<KeyText, std::size_t> byKey;
    byKey.reserve(qsizetype(events.size()));
    for (const CalendarEvent &e : events) {
        if (e.isDeleted())
            continue;
        // operator[] adds a 0 for a new key, and 0 is also a valid position, so the change in size
        // is what tells a new key from a known one.
        const qsizetype before = byKey.size();
        std::size_t &slot = byKey[KeyText::of(e)];
        if (byKey.size() == before) {
            // The map's key goes on viewing the earlier event's strings, which is fine as `events`
            // outlives the map.
            candidates[slot].event = &e;
            continue;
        }
        slot = candidates.size();
        Candidate c;
        c.event = &e;
        candidates.push_back(c);
    }

    const TimeZone &zone = CalendarDates::zone(settings.timezone());
    // Runs after duplicates are resolved, so an unreadable time in a replaced event raises
    // nothing.
    for (Candidate &c : candidates) {
        c.span = spanOf(*c.event, zone);
        c.order = orderKeyOf(*c.event, c.span, zone, signedIn);
    }
    // Pointers into `candidates`, which must not grow from here on.
    std::vector<const Candidate *> order_;
    order_.reserve(candidates.size());
    for (const Candidate &c : candidates)
        order_.push_back(&c);
    // An unstable sort is enough: the keys are distinct by now, so no two candidates compare
    // equal.
    std::sort(order_.begin(), order_.end(),
              [](const Candidate *a, const Candidate *b) { return order(a->order, b->order, true) < 0; });
    std::vector<Placed> sorted;
    sorted.reserve(order_.size());
    for (const Candidate *c : order_)
        sorted.push_back({c->event, c->span, c->order.key});
    return placeWeek(dates, sorted, settings, signedIn, options);
}

// Takes the events as already sorted, with days[i] belonging to sortedEvents[i]. It reads no times
// and does not merge equal keys.
MonthWeekLayout MonthCalendarLayout::week(const QList<CivilDate> &dates, const std::vector<CalendarEvent> &sortedEvents,
                                          const std::vector<DaySpan> &days, const AppSettings &settings,
                                          bool signedIn, const WeekOptions &options)
{
    checkWeekDates(dates);
    const qint64 first = dates.first().dayNumber(), last = dates.last().dayNumber();
    std::vector<Placed> sorted;
    for (std::size_t i = 0; i < sortedEvents.size(); ++i) {
        const CalendarEvent &e = sortedEvents[i];
        if (days[i].last < first || last < days[i].first || e.isDeleted())
            continue;
        // timedStart stays unset, since placeWeek reads only the first and last day of a span.
        Placed p{&e, {}, KeyText::of(e)};
        p.span.first = days[i].first;
        p.span.last = days[i].last;
        sorted.push_back(p);
    }
    return placeWeek(dates, sorted, settings, signedIn, options);
}

// Lays the same days out anew from the pieces of an earlier layout, for other settings or options.
// Pieces were stored in placing order, so taking events by first appearance keeps that order
// without sorting.
MonthWeekLayout MonthCalendarLayout::weekAgain(const MonthWeekLayout &laidOut, const AppSettings &settings,
                                               bool signedIn, const WeekOptions &options)
{
    const QList<CivilDate> &dates = laidOut.dates;
    checkWeekDates(dates);
    const qint64 firstDay = dates.first().dayNumber(), lastDay = dates.last().dayNumber();
    std::vector<Placed> events;
    events.reserve(laidOut.segments.size());
    QHash<KeyText, std::size_t> indexOf;
    indexOf.reserve(qsizetype(laidOut.segments.size()));
    for (const MonthEventSegment &segment : laidOut.segments) {
        const KeyText key = KeyText::of(segment.event);
        // A piece's flags tell of the days next to it only: an event whose pieces
        // were broken (a hidden day, a row taken) covers no more than they do.
        const qint64 from = dates[segment.startColumn].dayNumber() - (segment.continuesBefore ? 1 : 0);
        // One extra day is enough for placeWeek to set the flag again: a piece ending on column 6
        // that continues gets a span to day 7, past the week.
        const qint64 to = dates[segment.endColumn].dayNumber() + (segment.continuesAfter ? 1 : 0);
        // An event's pieces mostly follow one another: the last event is looked at first.
        std::size_t at = events.size();
        if (!events.empty() && events.back().key == key) {
            at = events.size() - 1;
        } else {
            const qsizetype before = indexOf.size();
            // A new key gets the position its event is about to be pushed to; a known one gives
            // the position of the entry to widen.
            std::size_t &slot = indexOf[key];
            if (indexOf.size() == before)
                at = slot;
            else
                slot = at;
        }
        if (at == events.size()) {
            // Points into `laidOut`, which must stay alive until placeWeek returns.
            events.push_back({&segment.event, {}, key});
            events.back().span.first = from;
            events.back().span.last = to;
        } else {
            // Pieces on columns 0 to 1 and 3 join to 0 to 3, so the day between is judged again
            // under the current settings.
            events[at].span.first = std::min(events[at].span.first, from);
            events[at].span.last = std::max(events[at].span.last, to);
        }
    }
    // Shifts positions, so indexOf must not be used after this.
    std::erase_if(events, [&](const Placed &p) {
        return p.span.last < firstDay || lastDay < p.span.first || p.event->isDeleted();
    });
    return placeWeek(dates, events, settings, signedIn, options);
}

// Moves by the days between the day grabbed and the day dropped on: an event starting on the 10th,
// grabbed on the 11th and dropped on the 14th, starts on the 13th. Without draggedFromDate the
// start itself lands on targetDate.
CalendarEvent moveMonthCalendarEvent(const CalendarEvent &event, const CivilDate &targetDate, const QString &zoneName,
                                     std::optional<CivilDate> draggedFromDate)
{
    const TimeZone &zone = CalendarDates::zone(zoneName);
    if (event.allDay()) {
        const CivilDate start = dateOf(event.start());
        const CivilDate end = dateOf(event.end());
        const qint64 shift = targetDate.dayNumber() - draggedFromDate.value_or(start).dayNumber();
        // Returned as it is, so a drop on the same day does not rewrite the times.
        if (shift == 0)
            return event;
        // Counted in calendar days, so a daylight-saving change inside the event changes nothing.
        const qint64 span = end.dayNumber() - start.dayNumber();
        // Start and exclusive end move together: the 10th to the 12th, moved by 3, becomes the
        // 13th to the 15th.
        const CivilDate movedStart = start.addDays(shift);
        return event.copyWith({.start = movedStart.toString(), .end = movedStart.addDays(span).toString()});
    }
    const Instant start = instantOf(event.start());
    const Instant end = instantOf(event.end());
    const LocalDateTime wall = LocalDateTime::fromWallMicros(zone.wallMicrosAt(start));
    const qint64 shift = targetDate.dayNumber() - draggedFromDate.value_or(wall.date).dayNumber();
    if (shift == 0)
        return event;
    // Rebuilt from the wall clock in the zone, so a 09:00 event is asked for at 09:00 on the new
    // day even if the offset differs there. Microseconds are added apart, as fromCivil is given
    // whole seconds.
    const Instant movedStart = CalendarDates::fromCivil(wall.date.addDays(shift), wall.hour * 60 + wall.minute, zone,
                                                        wall.second)
                                   .plusMicros(wall.microsecond);
    // The elapsed length is kept, not the wall-clock end: two hours stay two hours across a clock
    // change.
    const Instant movedEnd = movedStart.plusMicros(start.microsUntil(end));
    return event.copyWith(
        {.start = iso8601::formatUtcMicros(movedStart), .end = iso8601::formatUtcMicros(movedEnd)});
}
