#pragma once

// The benchmarks' workspace: the 10,000 events a heavy user of the guest
// workspace keeps, over 24 months (July 2024 to June 2026 unless a benchmark
// moves it, as the start-up benchmark does to today). Every series expands as
// stored: it starts on a day its rule schedules, and its exceptions name real
// occurrences.
//
// The mix (stored events; generated with a fixed seed, so every run is alike):
//   430 weekly series, on one weekday (half of them), two or three, every
//       week or every second, for one to six months (COUNT or UNTIL; one in
//       nine open-ended), each with a cancelled, a moved (a day and an hour
//       later) and a retitled occurrence; one in eight in another zone;
//    30 daily series of a few weeks (every day, or Monday to Friday);
//    60 monthly series (a day of the month, or the n-th weekday);
//    30 yearly all-day series (birthdays, anniversaries);
//     1 daily stand-up over all 24 months with 360 exceptions (120 cancelled,
//       120 moved, 120 retitled);
//   700 all-day events, 400 events over several days (250 all-day of two to
//       six days, 150 timed across midnight or over days);
//   500 completed to-dos; completion marks on past days of the daily series;
//  the rest (about 7,850) single timed events of 15 minutes to 3 hours from
//       07:00 to 21:00, one in seven in another zone (New York, London,
//       Berlin, Los Angeles, Shanghai, Sydney, Kolkata).
// One title in twelve is a long Japanese or Chinese one, one in twenty holds
// emoji; most events have reminders, many a location and notes, a third a
// colour of their own.
//
// Occurrences in Asia/Tokyo (those that touch the period), as generated:
//   months of 2025: 843 (February) to 1,160 (December), rising through the
//     year as open-ended series pile up; the first and last months of the
//     span hold fewer (486 in July 2024);
//   days of 2025: 7 to 60; about 40 on a weekday, 19 on a weekend day;
//   a month's grid of 2025 (five or six weeks): 1,015 to 1,348 (July: 1,081);
//   a week: about 220 (2025-06-30: 220).
// `kMinimumPerMonth` and `kMinimumPerDay` are the floors the benchmarks check
// besides: every benchmark that measures a period checks that it saw at
// least the occurrences the generator placed there (`Generated::occurrencesIn`)
// and fails otherwise. Stored, the document is 4.1 MB.

#include "shared/models/app_settings.h"
#include "shared/models/calendar_event.h"
#include "shared/models/calendar_event_codec.h"
#include "shared/models/workspace.h"
#include "shared/services/layout/month_calendar_projection.h"
#include "shared/services/recurrence/occurrence_expansion.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace bench_workspace {

constexpr int kEvents = 10000;
constexpr int kMonths = 24;
// The span the benchmarks measure in: its months of 2025 sit in the middle.
constexpr CivilDate kFirstMonth{2024, 7, 1};
inline const QString kZone = QStringLiteral("Asia/Tokyo");
// Floors of a measured month and day (Asia/Tokyo), below what the generator places.
constexpr qint64 kMinimumPerMonth = 800;
constexpr qint64 kMinimumPerDay = 5;

constexpr int kWeeklySeries = 430;
constexpr int kDailySeries = 30;
constexpr int kMonthlySeries = 60;
constexpr int kYearlySeries = 30;
constexpr int kStandUpExceptions = 360;
constexpr int kAllDay = 700;
constexpr int kMultiDay = 400;
constexpr int kCompletedTodos = 500;

// The generated workspace and where its occurrences lie.
struct Generated {
    std::vector<CalendarEvent> events;
    // Every occurrence (and single event) as [start, end) instants; all-day
    // ones at midnights of the display zone.
    std::vector<std::pair<Instant, Instant>> occurrences;
    QString displayZone;

    // Occurrences that overlap [from, to), as the event service counts them.
    qint64 occurrencesIn(Instant from, Instant to) const
    {
        qint64 n = 0;
        for (const auto &[start, end] : occurrences)
            if (start < to && (from < end || (start == end && !(start < from))))
                ++n;
        return n;
    }
    qint64 occurrencesIn(const CivilDate &first, const CivilDate &endExclusive) const
    {
        return occurrencesIn(CalendarDates::fromCivil(first, 0, displayZone),
                             CalendarDates::fromCivil(endExclusive, 0, displayZone));
    }
    qint64 occurrencesInMonth(const CivilDate &month) const
    {
        const CivilDate first{month.year, month.month, 1};
        return occurrencesIn(first, first.addMonths(1));
    }
};

namespace detail {

// A fixed-seed generator (splitmix64): the same workspace on every run.
class Random {
public:
    explicit Random(quint64 seed) : state_(seed) {}
    quint64 next()
    {
        quint64 z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return int(next() % quint64(n)); }
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool chance(int oneIn) { return below(oneIn) == 0; }

private:
    quint64 state_;
};

inline const QStringList &plainTitles()
{
    static const QStringList titles{
        QStringLiteral("Team meeting"),          QStringLiteral("1:1 with Alex"),
        QStringLiteral("Dentist"),               QStringLiteral("Lunch with Maria"),
        QStringLiteral("Quarterly planning review with the product and design teams"),
        QStringLiteral("Gym"),                   QStringLiteral("Pick up the kids"),
        QStringLiteral("Flight to Osaka"),       QStringLiteral("Call the bank"),
        QStringLiteral("Budget review"),         QStringLiteral("Piano lesson"),
        QStringLiteral("Project kick-off"),      QStringLiteral("Code review"),
        QStringLiteral("Haircut"),               QStringLiteral("Dinner reservation"),
        QStringLiteral("Interview: senior engineer"), QStringLiteral("Yoga"),
        QStringLiteral("Parent-teacher conference"), QStringLiteral("Car service"),
        QStringLiteral("Book club"),
    };
    return titles;
}

inline const QStringList &longCjkTitles()
{
    static const QStringList titles{
        QStringLiteral("第3四半期の予算見直しと来年度の採用計画についての打ち合わせ（大阪支社・会議室B）"),
        QStringLiteral("新製品発表会のリハーサルおよび記者会見の最終確認ミーティング"),
        QStringLiteral("年末調整の書類提出締め切りと経理部への問い合わせ対応"),
        QStringLiteral("关于明年市场推广策略与渠道合作伙伴的季度评审会议（上海办公室）"),
        QStringLiteral("与客户讨论系统升级方案及数据迁移时间表的远程视频会议"),
        QStringLiteral("子どもの小学校の運動会と保護者会の準備についての話し合い"),
    };
    return titles;
}

inline const QStringList &emojiTitles()
{
    static const QStringList titles{
        QStringLiteral("🎂 Mum's birthday 🎉🎁"),
        QStringLiteral("✈️ Trip to Hokkaido 🏔️❄️"),
        QStringLiteral("🏃‍♀️ Morning run 🌅"),
        QStringLiteral("🍣 Sushi night with friends 🥢🍶"),
        QStringLiteral("👨‍👩‍👧‍👦 Family day 🏖️☀️"),
        QStringLiteral("🎵 Concert: 🎻 strings and 🎹"),
    };
    return titles;
}

inline const QStringList &otherZones()
{
    static const QStringList zones{
        QStringLiteral("America/New_York"), QStringLiteral("Europe/London"),    QStringLiteral("Europe/Berlin"),
        QStringLiteral("America/Los_Angeles"), QStringLiteral("Asia/Shanghai"), QStringLiteral("Australia/Sydney"),
        QStringLiteral("Asia/Kolkata"),
    };
    return zones;
}

inline QString title(Random &random, int i)
{
    if (i % 12 == 5)
        return longCjkTitles()[random.below(int(longCjkTitles().size()))];
    if (i % 20 == 7)
        return emojiTitles()[random.below(int(emojiTitles().size()))];
    return plainTitles()[random.below(int(plainTitles().size()))];
}

inline QString id(int i)
{
    return QStringLiteral("EV%1-0000-4000-8000-%2").arg(i, 6, 10, QLatin1Char('0')).arg(i, 12, 10, QLatin1Char('0'));
}

inline QString two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

inline const char *weekdayCode(int weekday)
{
    static const char *codes[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
    return codes[(weekday - 1) % 7];
}

// The common fields of event `i`.
inline CalendarEvent::Fields fields(Random &random, int i)
{
    CalendarEvent::Fields f;
    f.id = id(i);
    f.calendarId = QStringLiteral("mirvo:LOCAL");
    f.title = title(random, i);
    if (random.chance(3))
        f.notes = QStringLiteral("Agenda: review, planning and questions. Bring the notes of last time. Room %1.")
                      .arg(random.below(40));
    if (random.chance(2))
        f.location = QStringLiteral("Building %1, floor %2").arg(random.below(7)).arg(random.between(1, 12));
    if (!random.chance(5)) {
        f.reminders = {10};
        f.reminderIds = {QStringLiteral("R1-%1").arg(i)};
        if (random.chance(2)) {
            f.reminders << 60;
            f.reminderIds << QStringLiteral("R2-%1").arg(i);
        }
    }
    if (random.chance(3)) {
        static const qint64 colors[] = {0xFF3366CC, 0xFFE67C73, 0xFF33B679, 0xFFF6BF26, 0xFF8E24AA, 0xFF616161};
        f.color = colors[random.below(6)];
    }
    f.localRevision = 1 + i % 5;
    return f;
}

inline void setTimed(CalendarEvent::Fields &f, const CivilDate &day, int startMinute, int minutes, const QString &zone)
{
    const Instant start = CalendarDates::fromCivil(day, startMinute, zone);
    f.start = iso8601::formatUtc(start);
    f.end = iso8601::formatUtc(start.plusSeconds(qint64(minutes) * 60));
    f.timeZone = zone;
}

inline void setAllDay(CalendarEvent::Fields &f, const CivilDate &day, int days)
{
    f.allDay = true;
    f.start = day.toString();
    f.end = day.addDays(days).toString();
}

// Where the event service places an event or occurrence on the time line.
inline std::pair<Instant, Instant> placed(const CalendarEvent &e, const QString &displayZone)
{
    if (e.allDay()) {
        const auto first = CivilDate::parse(e.start().left(10));
        const auto last = CivilDate::parse(e.end().left(10));
        return {CalendarDates::fromCivil(*first, 0, displayZone), CalendarDates::fromCivil(*last, 0, displayZone)};
    }
    return {*iso8601::parseInstant(e.start()), *iso8601::parseInstant(e.end())};
}

struct Builder {
    Generated out;
    Random random{0x6D6972766F2D3630ull};
    CivilDate first;
    CivilDate end; // exclusive
    int next = 0;

    Builder(const CivilDate &firstMonth, const QString &displayZone)
        : first{firstMonth.year, firstMonth.month, 1}, end(first.addMonths(kMonths))
    {
        out.displayZone = displayZone;
    }

    int spanDays() const { return int(end.dayNumber() - first.dayNumber()); }
    CivilDate day(int offset) const { return first.addDays(offset); }

    void addSingle(CalendarEvent event)
    {
        out.occurrences.push_back(placed(event, out.displayZone));
        out.events.push_back(std::move(event));
    }

    // A series: its exceptions (on the occurrences `pick` chooses of those it
    // has without them) added, then expanded as stored over the span.
    template <typename Pick>
    void addSeries(CalendarEvent::Fields f, Json rule, Pick pick)
    {
        f.recurrence = shared_json::share(std::move(rule));
        const QString zone = f.timeZone.value_or(out.displayZone);
        const Instant from = CalendarDates::fromCivil(first.addDays(-40), 0, out.displayZone);
        const Instant to = CalendarDates::fromCivil(end.addDays(40), 0, out.displayZone);
        CalendarEvent bare(f);
        Json input = CalendarEventCodec::toInput(bare, out.displayZone);
        input["eventId"] = f.id.toStdString();
        const std::vector<CalendarEvent> scheduled = OccurrenceExpansion::expand(input, out.displayZone, from, to);
        Json exceptions = Json::array();
        int n = 0;
        for (std::size_t k = 0; k < scheduled.size(); ++k) {
            const int kind = pick(int(k), int(scheduled.size()));
            if (kind == 0)
                continue;
            const CalendarEvent &slot = scheduled[k];
            Json e{{"exceptionId", QStringLiteral("X%1-%2").arg(f.id.left(8)).arg(n++).toStdString()},
                   {"occurrenceKey", slot.occurrenceKey()->toStdString()}};
            if (kind == 1) {
                e["type"] = "CANCEL";
            } else if (kind == 2) {
                e["type"] = "UPDATE";
                Json overrides = Json::object();
                if (f.allDay) {
                    overrides["startDate"] = CivilDate::parse(slot.start())->addDays(1).toString().toStdString();
                    overrides["endDateExclusive"] = CivilDate::parse(slot.end())->addDays(1).toString().toStdString();
                } else {
                    const qint64 later = 86400 + 3600;
                    overrides["start"] = CalendarEventCodec::endpoint(
                        iso8601::formatUtc(iso8601::parseInstant(slot.start())->plusSeconds(later)), zone);
                    overrides["end"] = CalendarEventCodec::endpoint(
                        iso8601::formatUtc(iso8601::parseInstant(slot.end())->plusSeconds(later)), zone);
                }
                e["overrides"] = std::move(overrides);
            } else {
                e["type"] = "UPDATE";
                e["overrides"] = Json{{"title", "Moved to the big room"}, {"location", "Room B"}};
            }
            exceptions.push_back(std::move(e));
        }
        f.exceptions = shared_json::share(std::move(exceptions));
        CalendarEvent series(std::move(f));
        Json stored = CalendarEventCodec::toInput(series, out.displayZone);
        stored["eventId"] = series.id().toStdString();
        // As stored: a fault here (an exception on no occurrence) throws.
        for (const CalendarEvent &o : OccurrenceExpansion::expand(stored, out.displayZone, from, to))
            out.occurrences.push_back(placed(o, out.displayZone));
        out.events.push_back(std::move(series));
    }

    // The first day on or after `day` with that weekday (1 Monday .. 7 Sunday).
    static CivilDate onOrAfter(const CivilDate &day, int weekday) { return day.addDays((weekday - day.weekday() + 7) % 7); }

    // Cancelled, moved and retitled: one of each, at a quarter, a half and three quarters.
    static int threeExceptions(int k, int n)
    {
        if (n < 4)
            return 0;
        return k == n / 4 ? 1 : k == n / 2 ? 2 : k == 3 * n / 4 ? 3 : 0;
    }

    void weekly()
    {
        for (int s = 0; s < kWeeklySeries; ++s) {
            const int i = next++;
            CalendarEvent::Fields f = fields(random, i);
            const QString zone = s % 8 == 3 ? otherZones()[random.below(int(otherZones().size()))] : out.displayZone;
            // One to three weekdays, the first of them the start's.
            const int pickCount = random.below(20);
            const int count = pickCount < 10 ? 1 : pickCount < 17 ? 2 : 3;
            QList<int> weekdays;
            while (weekdays.size() < count) {
                const int w = random.between(1, 5 + (random.chance(6) ? 2 : 0));
                if (!weekdays.contains(w))
                    weekdays << w;
            }
            std::sort(weekdays.begin(), weekdays.end());
            const int months = random.between(1, 6);
            const CivilDate start = onOrAfter(day(random.below(spanDays() - 30)), weekdays.first());
            setTimed(f, start, random.between(14, 40) * 30, random.between(1, 4) * 30, zone);
            const int interval = random.chance(4) ? 2 : 1;
            Json byWeekdays = Json::array();
            for (int w : weekdays)
                byWeekdays.push_back(Json{{"weekday", weekdayCode(w)}});
            // Most end (by COUNT or UNTIL); one in nine runs on past the span.
            const std::string until = (start.addMonths(months).toString() + QStringLiteral("T23:59:59")).toStdString();
            Json endRule = s % 9 == 2   ? Json{{"type", "NEVER"}}
                                 : s % 2 == 0 ? Json{{"type", "COUNT"}, {"count", months * 4 * count / interval}}
                                              : Json{{"type", "UNTIL"}, {"untilLocal", until}};
            if (random.chance(5))
                f.completedDates = {start.toString()};
            addSeries(std::move(f),
                      Json{{"specVersion", 1},
                           {"frequency", "WEEKLY"},
                           {"interval", interval},
                           {"weekStart", "MO"},
                           {"byWeekdays", std::move(byWeekdays)},
                           {"end", std::move(endRule)}},
                      threeExceptions);
        }
    }

    void daily()
    {
        for (int s = 0; s < kDailySeries; ++s) {
            const int i = next++;
            CalendarEvent::Fields f = fields(random, i);
            const bool workdays = s % 2 == 0;
            CivilDate start = day(random.below(spanDays() - 60));
            if (workdays)
                start = onOrAfter(start, 1);
            setTimed(f, start, random.between(12, 20) * 30, 30, out.displayZone);
            Json rule{{"specVersion", 1},
                      {"frequency", "DAILY"},
                      {"interval", 1},
                      {"weekStart", "MO"},
                      {"end", Json{{"type", "COUNT"}, {"count", random.between(14, 45)}}}};
            if (workdays) {
                Json byWeekdays = Json::array();
                for (int w = 1; w <= 5; ++w)
                    byWeekdays.push_back(Json{{"weekday", weekdayCode(w)}});
                rule["byWeekdays"] = std::move(byWeekdays);
            }
            // Marked done on its first days.
            for (int d = 0; d < 5; ++d)
                f.completedDates.insert(start.addDays(d).toString());
            addSeries(std::move(f), std::move(rule), threeExceptions);
        }
    }

    void monthly()
    {
        for (int s = 0; s < kMonthlySeries; ++s) {
            const int i = next++;
            CalendarEvent::Fields f = fields(random, i);
            const CivilDate anchor = day(random.below(spanDays() - 120));
            Json rule{{"specVersion", 1}, {"frequency", "MONTHLY"}, {"interval", 1}, {"weekStart", "MO"}};
            CivilDate start;
            if (s % 2 == 0) {
                const int dom = random.between(1, 28);
                start = CivilDate{anchor.year, anchor.month, dom};
                if (start < anchor)
                    start = start.addMonths(1);
                rule["byMonthDays"] = Json::array({dom});
            } else {
                // The n-th weekday: the start is that weekday's n-th of its month.
                const int weekday = random.between(1, 5);
                const int nth = random.between(1, 4);
                const CivilDate month{anchor.year, anchor.month, 1};
                start = onOrAfter(month, weekday).addDays(7 * (nth - 1));
                rule["byWeekdays"] = Json::array({Json{{"weekday", weekdayCode(weekday)}, {"ordinal", nth}}});
            }
            rule["end"] = s % 3 == 0 ? Json{{"type", "NEVER"}} : Json{{"type", "COUNT"}, {"count", random.between(6, 18)}};
            setTimed(f, start, random.between(16, 36) * 30, 60, out.displayZone);
            addSeries(std::move(f), std::move(rule), threeExceptions);
        }
    }

    void yearly()
    {
        for (int s = 0; s < kYearlySeries; ++s) {
            const int i = next++;
            CalendarEvent::Fields f = fields(random, i);
            static const char *names[] = {"Aiko", "Ben", "Chen Wei", "Dana", "Emre", "Freya", "Giulia", "Hana", "Ivan", "Jonas"};
            f.title = s % 3 == 0 ? emojiTitles()[0] : QStringLiteral("Birthday: %1").arg(QLatin1String(names[s % 10]));
            const CivilDate start = day(random.below(365));
            setAllDay(f, start, 1);
            f.timeZone.reset();
            addSeries(std::move(f),
                      Json{{"specVersion", 1},
                           {"frequency", "YEARLY"},
                           {"interval", 1},
                           {"weekStart", "MO"},
                           {"end", Json{{"type", "NEVER"}}}},
                      [](int, int) { return 0; });
        }
    }

    // The stand-up every workday of the span, with hundreds of exceptions.
    void standUp()
    {
        const int i = next++;
        CalendarEvent::Fields f = fields(random, i);
        f.title = QStringLiteral("Daily stand-up");
        const CivilDate start = onOrAfter(first, 1);
        setTimed(f, start, 9 * 60 + 30, 15, out.displayZone);
        Json byWeekdays = Json::array();
        for (int w = 1; w <= 5; ++w)
            byWeekdays.push_back(Json{{"weekday", weekdayCode(w)}});
        addSeries(std::move(f),
                  Json{{"specVersion", 1},
                       {"frequency", "DAILY"},
                       {"interval", 1},
                       {"weekStart", "MO"},
                       {"byWeekdays", std::move(byWeekdays)},
                       {"end", Json{{"type", "UNTIL"}, {"untilLocal", (end.addDays(-1).toString() + QStringLiteral("T23:59:59")).toStdString()}}}},
                  [](int k, int n) {
                      // Spread over the whole series: every n/360-th occurrence, in turns.
                      const int step = std::max(1, n / kStandUpExceptions);
                      if (k % step != 0 || k / step >= kStandUpExceptions)
                          return 0;
                      return 1 + (k / step) % 3;
                  });
    }

    void allDay()
    {
        for (int s = 0; s < kAllDay; ++s) {
            CalendarEvent::Fields f = fields(random, next++);
            setAllDay(f, day(random.below(spanDays())), 1);
            f.timeZone.reset();
            addSingle(CalendarEvent(std::move(f)));
        }
    }

    void multiDay()
    {
        for (int s = 0; s < kMultiDay; ++s) {
            CalendarEvent::Fields f = fields(random, next++);
            const CivilDate start = day(random.below(spanDays() - 7));
            if (s < 250) {
                setAllDay(f, start, random.between(2, 6));
                f.timeZone.reset();
            } else if (s % 2 == 0) {
                // Overnight: a flight or a night shift.
                setTimed(f, start, random.between(40, 46) * 30, random.between(8, 14) * 60, out.displayZone);
            } else {
                // A conference over days.
                setTimed(f, start, 9 * 60, (random.between(1, 3) * 24 + 8) * 60, out.displayZone);
            }
            addSingle(CalendarEvent(std::move(f)));
        }
    }

    void todos()
    {
        for (int s = 0; s < kCompletedTodos; ++s) {
            CalendarEvent::Fields f = fields(random, next++);
            f.title = QStringLiteral("To do: %1").arg(f.title);
            const CivilDate d = day(random.below(spanDays()));
            if (s % 2 == 0) {
                setAllDay(f, d, 1);
                f.timeZone.reset();
            } else {
                setTimed(f, d, random.between(16, 40) * 30, 30, out.displayZone);
            }
            f.completed = true;
            addSingle(CalendarEvent(std::move(f)));
        }
    }

    void timed()
    {
        int s = 0;
        while (next < kEvents) {
            CalendarEvent::Fields f = fields(random, next++);
            const QString zone =
                s++ % 7 == 4 ? otherZones()[random.below(int(otherZones().size()))] : out.displayZone;
            setTimed(f, day(random.below(spanDays())), random.between(28, 84) * 15, random.between(1, 12) * 15, zone);
            addSingle(CalendarEvent(std::move(f)));
        }
    }
};

} // namespace detail

// The workspace over the 24 months from `firstMonth` (any day of it).
inline Generated generate(const CivilDate &firstMonth = kFirstMonth, const QString &displayZone = kZone)
{
    detail::Builder b(firstMonth, displayZone);
    b.weekly();
    b.daily();
    b.monthly();
    b.yearly();
    b.standUp();
    b.allDay();
    b.multiDay();
    b.todos();
    b.timed();
    return std::move(b.out);
}

// The default workspace, made once per program.
inline const Generated &standard()
{
    static const Generated generated = generate();
    return generated;
}

inline const std::vector<CalendarEvent> &events() { return standard().events; }

// The stored text of a workspace holding `events` and the given settings.
inline QString text(const std::vector<CalendarEvent> &events, const AppSettings &settings)
{
    Json doc = Workspace::empty().toJson();
    doc["settings"] = settings.toJson();
    Json &list = doc["events"];
    for (const CalendarEvent &e : events)
        list.push_back(e.toJson());
    return json::dumpString(doc);
}
inline QString text(const AppSettings &settings) { return text(events(), settings); }

// Every occurrence of one week as the event service hands them out (those of
// the series sharing their series' record), and the single events that touch it.
inline std::vector<CalendarEvent> weekOccurrences(const CivilDate &weekStart, const QString &zone = kZone)
{
    const Instant from = CalendarDates::fromCivil(weekStart, 0, zone);
    const Instant to = CalendarDates::fromCivil(weekStart.addDays(7), 0, zone);
    std::vector<CalendarEvent> out;
    for (const CalendarEvent &master : events()) {
        if (!master.recurrence()) {
            const auto [start, end] = detail::placed(master, zone);
            if (start < to && (from < end || start == end))
                out.push_back(master);
            continue;
        }
        Json input = CalendarEventCodec::toInput(master, zone);
        input["eventId"] = master.id().toStdString();
        for (const CalendarEvent &o : OccurrenceExpansion::expand(input, zone, from, to))
            out.push_back(CalendarEvent::occurrence(master, o.start(), o.end(), *o.occurrenceKey(),
                                                    master.completedDates().contains(o.start().left(10))));
    }
    return out;
}

// Fails the benchmark (a benchmark::State; a template so that the header
// serves tools without the benchmark library) when `found` occurrences of a
// measured period are fewer than the generator placed there (`expected`) or
// than the period's floor.
template <typename State>
bool checkOccurrences(State &state, qint64 found, qint64 expected, qint64 floor, const char *period)
{
    if (found >= expected && found >= floor)
        return true;
    const std::string message = std::string(period) + ": " + std::to_string(found) + " occurrences, expected " +
                                std::to_string(std::max(expected, floor));
    state.SkipWithError(message.c_str());
    return false;
}

// Fails the benchmark when a month grid's projection expanded fewer
// occurrences than the generator placed in its days, or failed on a series.
template <typename State>
bool checkProjection(State &state, const MonthCalendarProjection &projection,
                            const Generated &generated = standard())
{
    if (!projection.failures().isEmpty()) {
        const std::string message = std::to_string(projection.failures().size()) + " series failed to expand: " +
                                    projection.failures().first().toStdString();
        state.SkipWithError(message.c_str());
        return false;
    }
    if (projection.days().empty())
        return checkOccurrences(state, 0, 1, 1, "an empty grid");
    const CivilDate first = projection.days().front().date;
    const CivilDate last = projection.days().back().date;
    // A grid shows a whole month and parts of the next and previous.
    const std::string period = "the grid " + first.toString().toStdString() + " to " + last.toString().toStdString();
    return checkOccurrences(state, qint64(projection.events().size()), generated.occurrencesIn(first, last.addDays(1)),
                            kMinimumPerMonth, period.c_str());
}

} // namespace bench_workspace
