/*
 * Wraps a YearOverviewBody in a page with a header whose two arrows step through the years. The
 * screen owns the year and the segment: arrows and switch change them through showYear() and
 * setSegmentIndex(), and both end in build(), which sets the title and hands the state to the
 * body. A tapped month or week goes to choose(), which pops the route with that date, and open()
 * passes it to its awaiting caller.
 */
#include "shared/presentation/calendar/year/year_calendar_screen.h"

#include "shared/presentation/calendar/year/year_overview_body.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/page_header.h"

#include <QVBoxLayout>
#include <algorithm>

namespace {

// Keeps the first year shown within the range showYear() accepts, so a date in year 0 opens on
// year 1. The date itself is kept unclamped.
int clampedYear(int year) { return std::clamp(year, 1, 9999); }

} // namespace

YearCalendarScreen::YearCalendarScreen(CivilDate date, int initialSegmentIndex, QWidget *parent)
    : QWidget(parent), date_(date), year_(clampedYear(date.year)),
      segment_(initialSegmentIndex == weeksSegment ? weeksSegment : monthsSegment)
{
    setObjectName(QStringLiteral("year-calendar-screen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new PageHeader(this);
    auto *previous = new IconButton(Glyph::chevronLeft, QString(), header_);
    previous->setObjectName(QStringLiteral("year-previous"));
    auto *next = new IconButton(Glyph::chevronRight, QString(), header_);
    next->setObjectName(QStringLiteral("year-next"));
    connect(previous, &QAbstractButton::clicked, this, [this] { showYear(year_ - 1); });
    connect(next, &QAbstractButton::clicked, this, [this] { showYear(year_ + 1); });
    header_->addAction(previous);
    header_->addAction(next);
    column->addWidget(header_);
    body_ = new YearOverviewBody(this);
    body_->onChoose = [this](CivilDate day) { choose(day); };
    body_->onSegment = [this](int segment) { setSegmentIndex(segment); };
    column->addWidget(body_, 1);
    build();
}
ui::RouteOf<CivilDate> *YearCalendarScreen::route(CivilDate date, int initialSegmentIndex)
{
    return ui::pageRoute<CivilDate>(routeName, [date, initialSegmentIndex](QWidget *parent) -> QWidget * {
        return new YearCalendarScreen(date, initialSegmentIndex, parent);
    });
}

Task<std::optional<CivilDate>> YearCalendarScreen::open(QWidget *context, CivilDate date, int initialSegmentIndex)
{
    // A missing navigator gives the same empty answer as a page closed without a choice, so
    // callers can't tell the two apart.
    ui::Navigator *navigator = ui::Navigator::maybeOf(context);
    if (!navigator)
        co_return std::nullopt;
    Task<std::optional<CivilDate>> pushed = navigator->push(route(date, initialSegmentIndex));
    co_return co_await std::move(pushed);
}

void YearCalendarScreen::setSegmentIndex(int index)
{
    // An unknown index leaves the current segment alone here, whereas the constructor turns it
    // into months.
    if (index != monthsSegment && index != weeksSegment)
        return;
    segment_ = index;
    build();
}

void YearCalendarScreen::showYear(int year)
{
    // At year 1 or 9999 the outward arrow ends here: it asks for 0 or 10000 and nothing changes.
    if (year < 1 || year > 9999 || year == year_)
        return;
    year_ = year;
    build();
}

void YearCalendarScreen::choose(const CivilDate &date) { ui::popRouteOf(this, date); }

const std::vector<CivilDate> &YearCalendarScreen::weekStarts() const { return body_->weekStarts(); }

void YearCalendarScreen::build()
{
    // Safe to repeat with the same state, since the body skips its own rebuild when nothing it
    // shows has changed.
    header_->setTitle(QString::number(year_));
    body_->setView(year_, segment_, date_);
}
