/*
 * Paints a six-week month grid in one widget and maps days to cells and positions back to days.
 * rebuild caches what comes from the settings, the locale and the clock: first weekday, today,
 * title and weekday initials. Painting reads the shown month and the selected date straight from
 * the controller, whose notifications mark the widget for a rebuild. A tap only hands its day to
 * the controller. cellRect, dateAt and paintEvent work from the same origin and cell sizes, so a
 * change to the layout must reach all of them.
 */
#include "shared/presentation/calendar/year/macos_mini_calendar.h"

#include "shared/app/app_scope.h"
#include "shared/app/gesture_recognizers.h"
#include "shared/app/theme.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/common/input/desktop_input_target.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/icu_date_format.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

// The months of the calendar end at 9999-12; its grid never leaves the years 1 to 9999.
CivilDate miniGridStart(const CivilDate &month, int firstWeekday)
{
    // In January of the year 1 a week that starts on Sunday would begin the day before 0001-01-01,
    // so the grid starts on that day instead.
    const CivilDate start = CalendarDates::weekStart(month, firstWeekday);
    return start < CivilDate{1, 1, 1} ? CivilDate{1, 1, 1} : start;
}

} // namespace

MacOSMiniCalendar::MacOSMiniCalendar(Inputs inputs, QWidget *parent) : View(parent)
{
    setObjectName(QStringLiteral("macos-mini-calendar"));
    desktop_input_target::markTapAction(this);
    gestures_ = new ui::GestureDetector(this);
    auto *tap = gestures_->add(std::make_unique<ui::TapRecognizer>());
    // The tap's position is converted from the window's coordinates to the widget's own, which
    // dateAt expects.
    tap->onTapUp = [this](const ui::TapDetails &d) { tapAt(mapFrom(window(), d.position)); };
    // The stored controller is still null here, so setInputs starts listening whenever one is
    // passed in.
    setInputs(std::move(inputs));
}

// The listener captures this widget, so the subscription ends before any of its members are
// destroyed.
MacOSMiniCalendar::~MacOSMiniCalendar() { controllerListener_.reset(); }

void MacOSMiniCalendar::setInputs(Inputs inputs)
{
    // Compared before the stored inputs are overwritten; the same controller with new colours or
    // opacity keeps its subscription.
    const bool newController = inputs.controller != inputs_.controller;
    inputs_ = std::move(inputs);
    if (newController)
        listen();
    rebuild();
}

void MacOSMiniCalendar::listen()
{
    // The old subscription is dropped first, so changing to a null controller leaves none behind.
    controllerListener_.reset();
    if (inputs_.controller)
        controllerListener_ = inputs_.controller->listen([this] { markNeedsRebuild(); });
}

CivilDate MacOSMiniCalendar::month() const
{
    return inputs_.controller ? inputs_.controller->visibleMonth() : CivilDate{1970, 1, 1};
}

CivilDate MacOSMiniCalendar::firstShown() const { return miniGridStart(month(), firstWeekday_); }

int MacOSMiniCalendar::naturalHeight()
{
    // 32 for the title, 22 for the weekdays, 6 rows of 30 and a bottom padding of 12 make 246.
    return int(std::ceil(kTitleHeight + kWeekdayHeight + kWeeks * kRowHeight + kPadding));
}

QSize MacOSMiniCalendar::sizeHint() const { return QSize(288, naturalHeight()); }

QRectF MacOSMiniCalendar::cellRect(const CivilDate &date) const
{
    // The distance in days from the grid's first day gives row and column. At a width of 288 a
    // cell is about 37.7 wide, so index 10 is row 1, column 3, at x 125.1 and y 84.
    const qint64 index = date.dayNumber() - firstShown().dayNumber();
    if (index < 0 || index >= 7 * kWeeks)
        return {};
    const double cell = (width() - 2 * kPadding) / 7;
    const double top = kTitleHeight + kWeekdayHeight;
    return QRectF(kPadding + double(index % 7) * cell, top + double(index / 7) * kRowHeight, cell, kRowHeight);
}

std::optional<CivilDate> MacOSMiniCalendar::dateAt(QPointF position) const
{
    const double cell = (width() - 2 * kPadding) / 7;
    const double top = kTitleHeight + kWeekdayHeight;
    // The conversion to int truncates towards zero, so a point just left of or above the grid
    // would otherwise count as column or row 0. A widget no wider than its padding has no cells
    // and would make the division below meaningless.
    if (cell <= 0 || position.x() < kPadding || position.y() < top)
        return std::nullopt;
    const int column = int((position.x() - kPadding) / cell);
    const int row = int((position.y() - top) / kRowHeight);
    if (column > 6 || row >= kWeeks)
        return std::nullopt;
    const CivilDate day = firstShown().addDays(row * 7 + column);
    // The grid of December 9999 has cells after the last day, and they answer none.
    if (CivilDate{9999, 12, 31} < day)
        return std::nullopt;
    return day;
}

void MacOSMiniCalendar::tapAt(QPointF position)
{
    const std::optional<CivilDate> day = dateAt(position);
    if (day && inputs_.controller)
        inputs_.controller->jumpToDate(*day);
}

void MacOSMiniCalendar::rebuild()
{
    const AppStrings strings = MirvoContext::strings(this);
    // Outside an app scope, or without a repository, the default settings supply the week start
    // and the time zone.
    const AppServices *services = AppScope::maybeRead(this);
    const AppSettings &settings = services && services->repository ? services->repository->workspace().settings()
                                                                     : AppSettings::defaults();
    firstWeekday_ = int(settings.firstWeekday());
    today_ = CalendarDates::now(settings.timezone()).date();
    title_ = IcuDateFormat::formatSkeleton(LocalDateTime::atMidnight(month()), strings.intlLocale(),
                                           QStringLiteral("yMMMM"));
    weekdays_.clear();
    // 2024-01-01 was a Monday.
    for (int i = 0; i < 7; ++i) {
        // The first weekday counts from 1 for Monday: with 7 the offsets run 6, 0, 1 and so on,
        // giving 2024-01-07, a Sunday, and then Monday the 1st.
        const CivilDate day = CivilDate{2024, 1, 1}.addDays((firstWeekday_ - 1 + i) % 7);
        weekdays_ << IcuDateFormat::formatSkeleton(LocalDateTime::atMidnight(day), strings.intlLocale(),
                                                   QStringLiteral("EEEEE"));
    }
    setAccessibleName(title_);
    update();
}

void MacOSMiniCalendar::paintEvent(QPaintEvent *)
{
    const ui::ThemeData &theme = ui::Theme::read(this);
    const ColorScheme &s = theme.scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    QFont titleFont = theme.font(ui::TextTheme::titleSmall);
    p.setFont(titleFont);
    p.setPen(ui::roleColor(s.onSurface));
    p.drawText(QRectF(kPadding + 4, 0, width() - 2 * kPadding, kTitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
               title_);

    const double cell = (width() - 2 * kPadding) / 7;
    p.setFont(theme.font(ui::TextTheme::labelSmall));
    p.setPen(ui::roleColor(s.onSurfaceVariant));
    for (int i = 0; i < weekdays_.size(); ++i)
        p.drawText(QRectF(kPadding + i * cell, kTitleHeight, cell, kWeekdayHeight), Qt::AlignCenter, weekdays_.at(i));

    const CivilDate shown = month();
    const CivilDate start = firstShown();
    // Without a controller the grid shows January 1970, where this date does not occur, so no day
    // is drawn as selected.
    const CivilDate selected = inputs_.controller ? inputs_.controller->selectedDate() : CivilDate{1, 1, 1};
    QFont dayFont = theme.font(ui::TextTheme::bodySmall);
    // The disc is 4 smaller than the cell's shorter side: 26 for a cell 37.7 wide and 30 high.
    const double disc = std::min(cell, kRowHeight) - 4;
    for (int index = 0; index < 7 * kWeeks; ++index) {
        const CivilDate day = start.addDays(index);
        if (CivilDate{9999, 12, 31} < day)
            break;
        const QRectF r = cellRect(day);
        const QRectF round(r.center().x() - disc / 2, r.center().y() - disc / 2, disc, disc);
        const bool inMonth = day.year == shown.year && day.month == shown.month;
        if (const auto color = inputs_.dateColors.constFind(day.toString()); color != inputs_.dateColors.constEnd()) {
            QColor fill = QColor::fromRgba(*color);
            // The opacity scales the colour's own alpha, so a half-transparent colour at opacity
            // 0.5 is drawn at about a quarter. The fill is painted first and so lies beneath the
            // disc and the number.
            fill.setAlphaF(float(std::clamp(inputs_.opacity, 0.0, 1.0) * fill.alphaF()));
            QPainterPath path;
            path.addRoundedRect(r.adjusted(2, 2, -2, -2), 6, 6);
            p.fillPath(path, fill);
        }
        const bool isSelected = day == selected;
        const bool isToday = day == today_;
        if (isSelected) {
            p.setPen(Qt::NoPen);
            p.setBrush(ui::roleColor(s.primary));
            p.drawEllipse(round);
        }
        dayFont.setWeight(isToday || isSelected ? QFont::DemiBold : QFont::Normal);
        p.setFont(dayFont);
        // Selection wins over today, because the number then stands on the primary disc and would
        // vanish in the primary colour. Days of the neighbouring months are dimmed to half unless
        // they are selected or today.
        if (isSelected)
            p.setPen(ui::roleColor(s.onPrimary));
        else if (isToday)
            p.setPen(ui::roleColor(s.primary));
        else
            p.setPen(ui::roleColor(inMonth ? s.onSurface : s.onSurfaceVariant, inMonth ? 1.0 : 0.5));
        p.drawText(r, Qt::AlignCenter, QString::number(day.day));
    }
}
