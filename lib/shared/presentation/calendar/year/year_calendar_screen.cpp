#include "shared/presentation/calendar/year/year_calendar_screen.h"

#include "shared/app/app_scope.h"
#include "shared/app/theme.h"
#include "shared/presentation/common/kit/buttons.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/page_header.h"
#include "shared/presentation/common/kit/segmented_control.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/year_calendar_dates.h"

#include <QEvent>
#include <QGridLayout>
#include <QLocale>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

int clampedYear(int year) { return std::clamp(year, 1, 9999); }

// The app's week setting (Monday without a scope, as the settings' default).
int firstWeekdayFor(const QWidget *w)
{
    const AppServices *services = AppScope::maybeRead(w);
    if (!services || !services->repository)
        return 1;
    return int(services->repository->workspace().settings().firstWeekday());
}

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
    segments_ = new SegmentedControl(this);
    segments_->setObjectName(QStringLiteral("year-segments"));
    segments_->onSelected = [this](const QString &value) { setSegmentIndex(value.toInt()); };
    auto *segmentRow = new QHBoxLayout;
    segmentRow->setContentsMargins(16, 8, 16, 8);
    segmentRow->addWidget(segments_);
    column->addLayout(segmentRow);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    column->addWidget(scroll_, 1);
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
    ui::Navigator *navigator = ui::Navigator::maybeOf(context);
    if (!navigator)
        co_return std::nullopt;
    Task<std::optional<CivilDate>> pushed = navigator->push(route(date, initialSegmentIndex));
    co_return co_await std::move(pushed);
}

void YearCalendarScreen::setSegmentIndex(int index)
{
    if (index != monthsSegment && index != weeksSegment)
        return;
    segment_ = index;
    build();
}

void YearCalendarScreen::showYear(int year)
{
    if (year < 1 || year > 9999 || year == year_)
        return;
    year_ = year;
    build();
}

void YearCalendarScreen::choose(const CivilDate &date) { ui::popRouteOf(this, date); }

void YearCalendarScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        build();
}

void YearCalendarScreen::build()
{
    const AppStrings strings = MirvoContext::strings(this);
    const QLocale locale(strings.intlLocale());
    header_->setTitle(QString::number(year_));
    segments_->setOptions({{QString::number(monthsSegment), strings.t(QStringLiteral("toolbar.month"))},
                           {QString::number(weeksSegment), strings.t(QStringLiteral("toolbar.week"))}});
    segments_->setSelected(QString::number(segment_));

    auto *content = new QWidget;
    auto *grid = new QGridLayout(content);
    grid->setContentsMargins(16, 8, 16, 16);
    grid->setSpacing(8);
    weeks_.clear();
    const auto addChoice = [this, grid](const QString &key, const QString &text, CivilDate day, bool current,
                                        int row, int col) {
        KitButton *button = current ? static_cast<KitButton *>(new FilledButton(text))
                                    : static_cast<KitButton *>(new OutlinedButton(text));
        button->setObjectName(key);
        connect(button, &QAbstractButton::clicked, this, [this, day] { choose(day); });
        grid->addWidget(button, row, col);
    };
    if (segment_ == monthsSegment) {
        for (int month = 1; month <= 12; ++month)
            addChoice(QStringLiteral("year-month-%1").arg(month), locale.monthName(month, QLocale::LongFormat),
                      CivilDate{year_, month, 1}, date_.year == year_ && date_.month == month, (month - 1) / 3,
                      (month - 1) % 3);
    } else {
        const int firstWeekday = firstWeekdayFor(this);
        const CivilDate first{year_, 1, 1};
        const CivilDate last{year_, 12, 31};
        CivilDate start = CalendarDates::weekStart(first, firstWeekday);
        const CivilDate selectedStart = CalendarDates::weekStart(date_, firstWeekday);
        const QString format = strings.t(QStringLiteral("calendar.week.number.format"));
        for (int row = 0; !(last < start); ++row, start = start.addDays(7)) {
            // Year 1 starts the calendar: its first week begins no earlier.
            const CivilDate day = start < CivilDate{1, 1, 1} ? CivilDate{1, 1, 1} : start;
            weeks_.push_back(day);
            const int number = YearCalendarDates::localeWeekNumber(day, strings.intlLocale());
            const QString text = QString(format).replace(QStringLiteral("%d"), QString::number(number)) +
                                 QStringLiteral("  ") + locale.toString(QDate(day.year, day.month, day.day),
                                                                       QLocale::ShortFormat);
            addChoice(QStringLiteral("year-week-%1").arg(row), text, day, start == selectedStart, row, 0);
        }
    }
    grid->setRowStretch(grid->rowCount(), 1);
    delete scroll_->takeWidget();
    scroll_->setWidget(content);
}
