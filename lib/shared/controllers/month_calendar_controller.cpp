/*
 * Holds the calendar's shared view state and computes where each month stands in an endless
 * scrolling list. State changes go through small methods that skip no-op changes and notify, while
 * revision counters let views notice a repeated jump or refresh whose date is unchanged. Drags and
 * actions travel through their own notifiers. The geometry turns months into week rows and pixel
 * offsets with a table of summed row counts, and finds the month at an offset by searching those
 * tops.
 */
#include "shared/controllers/month_calendar_controller.h"

#include "shared/app/frame_scheduler.h"
#include "shared/utils/json.h"

#include <QHash>
#include <algorithm>
#include <cmath>

CivilDate monthStartDate(DateFields date) { return CivilDate{date.date.year, date.date.month, 1}; }

CivilDate shiftCalendarMonth(DateFields date, qint64 months)
{
    // Months are counted from January of year 0. January 2024 shifted by -1 gives 24287, which is
    // year 2023 with remainder 11, so December 2023.
    const qint64 index = qint64(date.date.year) * 12 + (date.date.month - 1) + months;
    // Integer division truncates towards zero, so negative counts are rounded down by hand: -1
    // gives year -1 and remainder 11, its December.
    const qint64 year = index >= 0 ? index / 12 : -((-index + 11) / 12);
    return CivilDate{int(year), int(index - year * 12) + 1, 1};
}

qint64 calendarMonthDistance(DateFields from, DateFields to)
{
    return (qint64(to.date.year) - from.date.year) * 12 + to.date.month - from.date.month;
}

bool operator==(const MonthEventDrag &a, const MonthEventDrag &b)
{
    // The cheap parts first: pointer moves change only the offset.
    return a.offset == b.offset && a.originDate == b.originDate && a.identity == b.identity
        && a.event.writesSameAs(b.event);
}

// ---------------------------------------------------------------------------

MonthCalendarController::MonthCalendarController(DateFields initialDate)
    : selectedDate_(initialDate.date),
      visibleMonth_(monthStartDate(initialDate))
{
}

MonthCalendarController::~MonthCalendarController()
{
    dispose();
}

void MonthCalendarController::notify()
{
    if (!lifetime_.ended())
        notifyListeners();
}

// Leaves the visible month and the navigation revision alone, so a selection is no request to
// scroll.
void MonthCalendarController::selectDate(DateFields date)
{
    if (date.date == selectedDate_)
        return;
    selectedDate_ = date.date;
    notify();
}

void MonthCalendarController::jumpToDate(DateFields date, JumpOptions options)
{
    const CivilDate d = date.date;
    const CivilDate m = monthStartDate(d);
    // A jump to the place already shown is dropped unless an option asks for more than the date;
    // animated alone does not count.
    if (!options.force && !options.recenter && !options.alignToTop && d == selectedDate_ && m == visibleMonth_)
        return;
    selectedDate_ = d;
    visibleMonth_ = m;
    recenter_ = options.recenter;
    alignToTop_ = options.alignToTop;
    animated_ = options.animated;
    // Raised for every accepted jump, so a view can tell a second jump to the same date from no
    // jump.
    ++navigationRevision_;
    if (options.force)
        ++refreshRevision_;
    notify();
}

void MonthCalendarController::showToday(DateFields today)
{
    // Force lets the jump through when today is already selected, and raises the refresh revision
    // as well.
    jumpToDate(today, JumpOptions{.animated = true, .force = true, .recenter = true, .alignToTop = true});
}

// Reports the month the view has moved to; unlike a jump it leaves the navigation revision
// unchanged.
void MonthCalendarController::browseMonth(DateFields month, bool selectCorrespondingDate)
{
    const CivilDate m = monthStartDate(month);
    CivilDate selected = selectedDate_;
    // The day is cut to the month's length: the 31st becomes the 28th in February 2023.
    if (selectCorrespondingDate)
        selected = CivilDate{m.year, m.month, std::min(selectedDate_.day, CivilDate::daysInMonth(m.year, m.month))};
    if (m == visibleMonth_ && selected == selectedDate_)
        return;
    visibleMonth_ = m;
    selectedDate_ = selected;
    notify();
}

void MonthCalendarController::shiftMonth(qint64 months, bool animated)
{
    // The month counts from the visible one and the day from the selection. With May in view and
    // 31 January selected, the next month gives 30 June.
    const CivilDate target = shiftCalendarMonth(visibleMonth_, months);
    const int day = std::clamp(selectedDate_.day, 1, CivilDate::daysInMonth(target.year, target.month));
    jumpToDate(CivilDate{target.year, target.month, day}, JumpOptions{.animated = animated});
}

void MonthCalendarController::nextMonth(bool animated) { shiftMonth(1, animated); }

void MonthCalendarController::previousMonth(bool animated) { shiftMonth(-1, animated); }

void MonthCalendarController::setAgendaVisible(bool visible)
{
    // An unset value equals neither true nor false, so the first call takes effect whichever value
    // it brings.
    if (agendaVisible_ == visible)
        return;
    agendaVisible_ = visible;
    notify();
}

MonthCalendarAction MonthCalendarController::requestAction()
{
    // The holder notifies only on a differing value, so a repeated request is noticed only after
    // the holder has been set to something else.
    action_.setValue(MonthCalendarAction::paintDates);
    return MonthCalendarAction::paintDates;
}

void MonthCalendarController::refresh()
{
    ++refreshRevision_;
    notify();
}

void MonthCalendarController::startEventDrag(const CalendarEvent &event, std::optional<CivilDate> originDate,
                                             std::optional<QString> identity)
{
    // Raised before the holder tells its listeners, so an end scheduled for an earlier drag is
    // already void. The offset stays empty until the first move.
    ++dragGeneration_;
    drag_.setValue(MonthEventDrag{event, originDate, std::move(identity), std::nullopt});
}

void MonthCalendarController::updateEventDrag(QPointF offset)
{
    if (!drag_.value())
        return;
    // Changes a copy and puts it back, since the put is what compares and notifies. The generation
    // stays, so a move does not cancel a scheduled end.
    MonthEventDrag copy = *drag_.value();
    copy.offset = offset;
    drag_.setValue(std::move(copy));
}

void MonthCalendarController::endEventDrag()
{
    ++dragGeneration_;
    drag_.setValue(std::nullopt);
}

void MonthCalendarController::endEventDragAfterPointerEvent()
{
    // If this is 3 when scheduled and a new drag makes it 4, the callback leaves that drag alone.
    // The lifetime watch is tested first because the controller may be gone by then.
    const int generation = dragGeneration_;
    ui::Microtasks::schedule([this, alive = lifetime_.watch(), generation] {
        if (!alive || dragGeneration_ != generation)
            return;
        endEventDrag();
    });
}

void MonthCalendarController::dispose()
{
    if (lifetime_.ended())
        return;
    // Ended before the holders are disposed, so notify() is silent and a scheduled drag end does
    // nothing from here on.
    lifetime_.end();
    drag_.dispose();
    action_.dispose();
}

// ---------------------------------------------------------------------------

namespace {

// Week rows of every month of 400 Gregorian years from January 2000, as prefix sums.
std::shared_ptr<const std::vector<qint64>> prefixTable(int firstWeekday, bool leading)
{
    static QHash<QString, std::shared_ptr<const std::vector<qint64>>> cache;
    const QString key = QString::number(firstWeekday) + (leading ? QStringLiteral(":true") : QStringLiteral(":false"));
    if (auto it = cache.find(key); it != cache.end())
        return *it;
    // Row counts depend only on the first weekday and the partial-week mode, so any row height
    // serves and all geometries with the same pair share a table.
    MonthCalendarGeometry g(firstWeekday, 1.0, MonthCalendarGeometry::kTitleHeight, leading);
    // Entry k holds the rows of the first k months. The Gregorian calendar repeats after 400
    // years, which are 4800 months and exactly 20871 weeks, so one cycle covers every year.
    auto table = std::make_shared<std::vector<qint64>>(4801, 0);
    for (int k = 1; k <= 4800; ++k)
        (*table)[k] = (*table)[k - 1] + g.weekCount(shiftCalendarMonth(CivilDate{2000, 1, 1}, k - 1));
    cache.insert(key, table);
    return table;
}

// How far the list may be scrolled: 100,000 years either way.
constexpr qint64 kMonthLimit = 1200000;

} // namespace

MonthCalendarGeometry::MonthCalendarGeometry(int firstWeekday, double weekRowHeight, double titleHeight,
                                             bool leadingPartialWeekInPreviousMonth)
    : firstWeekday_(firstWeekday), weekRowHeight_(weekRowHeight), titleHeight_(titleHeight),
      leading_(leadingPartialWeekInPreviousMonth)
{
}

int MonthCalendarGeometry::lead(const CivilDate &monthStart) const
{
    // Days of the first week that fall before the 1st, from 0 to 6. The extra +7 is needed because
    // % keeps the sign: a difference of -6 gives 1.
    return ((monthStart.weekday() - firstWeekday_) % 7 + 7) % 7;
}

int MonthCalendarGeometry::weekCount(DateFields month) const
{
    const CivilDate start = monthStartDate(month);
    const int l = lead(start);
    const int length = CivilDate::daysInMonth(start.year, start.month);
    // Rounds up to whole weeks: a lead of 2 and 31 days give 39 / 7 = 5 rows. In leading mode the
    // partial first row belongs to the month before, leaving 4.
    int rows = (l + length + 6) / 7;
    if (leading_ && l > 0)
        --rows;
    return rows;
}

CivilDate MonthCalendarGeometry::firstDisplayedDate(DateFields month) const
{
    const CivilDate start = monthStartDate(month);
    const int l = lead(start);
    if (!leading_ || l == 0)
        return start;
    // With a lead of 2 the block starts on the 6th, the first day of the first full week.
    return start.addDays(7 - l);
}

CivilDate MonthCalendarGeometry::endDisplayedDate(DateFields month) const
{
    const CivilDate next = shiftCalendarMonth(month, 1);
    if (!leading_)
        return next;
    // The end is exclusive and equals the next month's first displayed date, so neighbouring
    // blocks neither overlap nor leave a gap.
    return next.addDays(((firstWeekday_ - next.weekday()) % 7 + 7) % 7);
}

CivilDate MonthCalendarGeometry::ownerMonth(DateFields date) const
{
    const CivilDate start = monthStartDate(date);
    // With a lead of 2, the 1st to the 5th are shown in the previous month's last row.
    if (leading_ && date.date < firstDisplayedDate(start))
        return shiftCalendarMonth(start, -1);
    return start;
}

qint64 MonthCalendarGeometry::weekIndex(DateFields date, DateFields month) const
{
    const CivilDate f = firstDisplayedDate(month);
    // Steps back to the start of the week holding the first displayed date, so row 0 is the
    // block's first row even when the month begins midweek.
    const CivilDate s = f.addDays(-(((f.weekday() + 7 - firstWeekday_) % 7 + 7) % 7));
    return (date.date.dayNumber() - s.dayNumber()) / 7;
}

qint64 MonthCalendarGeometry::weeksBefore(const CivilDate &month) const
{
    auto &self = const_cast<MonthCalendarGeometry &>(*this);
    if (!self.prefix_)
        self.prefix_ = prefixTable(firstWeekday_, leading_);
    const std::vector<qint64> &table = *prefix_;
    const qint64 i = qint64(month.year) * 12 + month.month - 1;
    // Rounds down so that the remainder stays within 0 to 4799 for years before 0 too. January
    // 2000 is month 24000, exactly 5 cycles, which is why a table starting there fits.
    const qint64 c = qint64(std::floor(double(i) / 4800.0));
    return c * table[4800] + table[std::size_t(i - c * 4800)];
}

double MonthCalendarGeometry::monthTop(DateFields anchor, DateFields month) const
{
    const CivilDate a = monthStartDate(anchor), m = monthStartDate(month);
    // Negative for months before the anchor. With rows of 100 pixels and a five-row anchor month,
    // the next month starts at 526.
    return double(calendarMonthDistance(a, m)) * kTitleHeight + double(weeksBefore(m) - weeksBefore(a)) * weekRowHeight_;
}

double MonthCalendarGeometry::monthHeight(DateFields month) const { return weekCount(month) * weekRowHeight_ + kTitleHeight; }

double MonthCalendarGeometry::topAfter(const CivilDate &anchor, qint64 months) const
{
    return monthTop(anchor, shiftCalendarMonth(anchor, months));
}

CivilDate MonthCalendarGeometry::monthAtOffset(DateFields anchorDate, double y) const
{
    const CivilDate anchor = monthStartDate(anchorDate);
    // Without a finite offset no month can be found; the search would never end.
    if (!std::isfinite(y) || !std::isfinite(weekRowHeight_) || weekRowHeight_ < 0)
        return anchor;
    // Offsets beyond the scrollable range stand at its ends.
    y = std::clamp(y, topAfter(anchor, -kMonthLimit), topAfter(anchor, kMonthLimit));
    // True when month k starts below the offset. Tops grow with k, so the answer flips once, which
    // the search relies on.
    auto above = [&](qint64 k) {
        const double top = topAfter(anchor, k);
        return !(top <= y); // also when not comparable
    };
    const double perMonth = 5.0 * weekRowHeight_ + kTitleHeight;
    // Five rows a month is only a first guess: at 100 pixels a row, offset 1100 gives month 2 and
    // a search from -10 to 14.
    const double estimate = perMonth > 0 ? std::floor(y / perMonth) : 0.0;
    const qint64 k = qint64(std::clamp(estimate, double(-kMonthLimit), double(kMonthLimit)));
    qint64 low = k - 12, high = k + 12;
    // Far from the anchor the guess drifts, so the range triples until low starts at or before the
    // offset and high after it.
    while (above(low))
        low -= 2 * (high - low);
    while (!above(high))
        high += 2 * (high - low);
    while (low + 1 < high) {
        // Low and high are at least 2 apart here, so mid lies strictly between them and the loop
        // ends, for negative values too.
        const qint64 mid = (low + high) / 2;
        if (above(mid))
            high = mid;
        else
            low = mid;
    }
    return shiftCalendarMonth(anchor, low);
}
