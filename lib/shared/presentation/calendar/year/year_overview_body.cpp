/*
 * Draws a months / weeks switch over a scrolling grid of buttons, one for each month or week of a
 * year. Callers pass their state to setView(), which normalises it and calls build() only if
 * something differs; build() then makes the whole grid anew. Taps go out through `onChoose` and
 * `onSegment`. When `onSegment` is set, the holder must answer with setView(), or the grid stays
 * on the old segment.
 */
#include "shared/presentation/calendar/year/year_overview_body.h"

#include "shared/app/app_scope.h"
#include "shared/presentation/common/kit/buttons.h"
#include "shared/presentation/common/kit/segmented_control.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/year_calendar_dates.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLocale>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The app's week setting (Monday without a scope, as the settings' default).
int overviewFirstWeekday(const QWidget *w)
{
    const AppServices *services = AppScope::maybeRead(w);
    if (!services || !services->repository)
        return 1;
    return int(services->repository->workspace().settings().firstWeekday());
}

} // namespace

YearOverviewBody::YearOverviewBody(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("year-overview-body"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    segments_ = new SegmentedControl(this);
    segments_->setObjectName(QStringLiteral("year-segments"));
    segments_->onSelected = [this](const QString &value) {
        const int segment = value.toInt();
        // With no holder listening, the body switches the segment by itself and keeps its year and
        // selected date.
        if (onSegment)
            onSegment(segment);
        else
            setView(year_, segment, selected_);
    };
    auto *segmentRow = new QHBoxLayout;
    segmentRow->setContentsMargins(16, 8, 16, 8);
    segmentRow->addWidget(segments_);
    column->addLayout(segmentRow);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    column->addWidget(scroll_, 1);
}

void YearOverviewBody::setView(int year, int segment, CivilDate selected)
{
    // Normalising comes before the comparison, so year 12000 asked for twice is 9999 both times
    // and builds once.
    year = std::clamp(year, 1, 9999);
    segment = segment == weeksSegment ? weeksSegment : monthsSegment;
    // The week setting is read on each call because nothing here listens for its changes: a new
    // first weekday shows at the next setView(). `firstWeekday_` is empty until the first build
    // and then equals no value.
    const int firstWeekday = overviewFirstWeekday(this);
    if (built_ && year == year_ && segment == segment_ && selected == selected_ && firstWeekday_ == firstWeekday)
        return;
    year_ = year;
    segment_ = segment;
    selected_ = selected;
    build();
}

void YearOverviewBody::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Before the first setView() there are no buttons to translate, and the first build reads the
    // language anyway.
    if (event->type() == QEvent::LanguageChange && built_)
        build();
}

void YearOverviewBody::build()
{
    built_ = true;
    ++builds_;
    const AppStrings strings = MirvoContext::strings(this);
    const QLocale locale(strings.intlLocale());
    segments_->setOptions({{QString::number(monthsSegment), strings.t(QStringLiteral("toolbar.month"))},
                           {QString::number(weeksSegment), strings.t(QStringLiteral("toolbar.week"))}});
    segments_->setSelected(QString::number(segment_));

    auto *content = new QWidget;
    auto *grid = new QGridLayout(content);
    grid->setContentsMargins(16, 8, 16, 16);
    grid->setSpacing(8);
    weeks_.clear();
    // The current choice is a filled button and the others are outlined. The click captures `day`
    // by value, so it doesn't depend on `weeks_`, which the next build clears.
    const auto addChoice = [this, grid](const QString &key, const QString &text, CivilDate day, bool current,
                                        int row, int col) {
        KitButton *button = current ? static_cast<KitButton *>(new FilledButton(text))
                                    : static_cast<KitButton *>(new OutlinedButton(text));
        button->setObjectName(key);
        connect(button, &QAbstractButton::clicked, this, [this, day] {
            if (onChoose)
                onChoose(day);
        });
        grid->addWidget(button, row, col);
    };
    firstWeekday_ = overviewFirstWeekday(this);
    if (segment_ == monthsSegment) {
        // Three months to a row: August (8) lands in row 7 / 3 = 2, column 7 % 3 = 1.
        for (int month = 1; month <= 12; ++month)
            addChoice(QStringLiteral("year-month-%1").arg(month), locale.monthName(month, QLocale::LongFormat),
                      CivilDate{year_, month, 1}, selected_.year == year_ && selected_.month == month,
                      (month - 1) / 3, (month - 1) % 3);
    } else {
        const CivilDate first{year_, 1, 1};
        const CivilDate last{year_, 12, 31};
        // The first row is the week that holds 1 January, so it may begin in the year before. With
        // Monday first, 2025 starts at 30 December 2024 and ends with the week of 29 December
        // 2025, which makes 53 rows.
        CivilDate start = CalendarDates::weekStart(first, *firstWeekday_);
        const CivilDate selectedStart = CalendarDates::weekStart(selected_, *firstWeekday_);
        const QString format = strings.t(QStringLiteral("calendar.week.number.format"));
        for (int row = 0; !(last < start); ++row, start = start.addDays(7)) {
            // Year 1 starts the calendar: its first week begins no earlier.
            const CivilDate day = start < CivilDate{1, 1, 1} ? CivilDate{1, 1, 1} : start;
            weeks_.push_back(day);
            const int number = YearCalendarDates::localeWeekNumber(day, strings.intlLocale());
            const QString text = QString(format).replace(QStringLiteral("%d"), QString::number(number)) +
                                 QStringLiteral("  ") + locale.toString(QDate(day.year, day.month, day.day),
                                                                       QLocale::ShortFormat);
            // The highlight compares the unclamped `start`, as `selectedStart` isn't clamped
            // either; comparing `day` would miss the first week of year 1 when it begins before 1
            // January.
            addChoice(QStringLiteral("year-week-%1").arg(row), text, day, start == selectedStart, row, 0);
        }
    }
    // The empty row after the last one takes the spare height, so the buttons stay together at the
    // top.
    grid->setRowStretch(grid->rowCount(), 1);
    // takeWidget() hands the old grid over to the caller, so it has to be deleted here; on the
    // first build it returns null, which delete accepts.
    delete scroll_->takeWidget();
    scroll_->setWidget(content);
}
