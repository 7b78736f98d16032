/*
 * Draws the week-number strip and turns a tap on it into opening the year. The constructor stacks
 * a background, a tappable entry and a number label, then subscribes to the controller, whose
 * notifications ask for a rebuild. rebuild() reads settings, strings and theme afresh and
 * recomputes the number, while resizeEvent() handles geometry alone. A tap ends in openYear(),
 * which either runs the callback or waits in a detached coroutine for a date and hands it to the
 * controller.
 */
#include "shared/presentation/calendar/actions/calendar_week_number_header.h"

#include "shared/app/app_scope.h"
#include "shared/app/gesture_recognizers.h"
#include "shared/app/theme.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/cards/duo_agenda_event_cell.h"
#include "shared/presentation/calendar/weather/calendar_theme_header_background.h"
#include "shared/presentation/calendar/year/year_calendar_screen.h"
#include "shared/presentation/common/input/desktop_input_target.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/pixel_font.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/year_calendar_dates.h"

CalendarWeekNumberHeader::CalendarWeekNumberHeader(MonthCalendarController *controller,
                                                   std::function<void()> onOpenYearWeeks, QWidget *parent)
    : View(parent), controller_(controller), onOpenYearWeeks_(std::move(onOpenYearWeeks))
{
    setObjectName(QStringLiteral("calendar-week-number-header"));
    setFixedHeight(height);
    // Created before the entry, so it lies beneath it in Qt's sibling stacking order.
    background_ = new CalendarThemeHeaderBackground({}, this);
    entry_ = new QWidget(this);
    entry_->setObjectName(QStringLiteral("calendar-week-number-year-entry"));
    desktop_input_target::markTappableArea(entry_);
    number_ = new PlainLabel(entry_);
    number_->setObjectName(QStringLiteral("calendar-week-number"));
    number_->setAlignment(Qt::AlignCenter);
    // The label covers the whole entry, so mouse events must pass through it to reach the gesture
    // detector on entry_.
    number_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *taps = new ui::GestureDetector(entry_);
    auto *tap = taps->add(std::make_unique<ui::TapRecognizer>());
    tap->onTap = [this] { openYear(); };
    if (controller_)
        controllerListener_ = controller_->listen([this] { markNeedsRebuild(); });
    markNeedsRebuild();
}

// rebuild() leaves the old text in place when it hides the label, so the hidden flag decides, not
// the text.
QString CalendarWeekNumberHeader::text() const { return number_->isHidden() ? QString() : number_->text(); }

QFont CalendarWeekNumberHeader::numberFont() const { return number_->font(); }

void CalendarWeekNumberHeader::rebuild()
{
    const AppSettings &settings = MirvoContext::repo(this).workspace().settings();
    const AppStrings strings = MirvoContext::strings(this);
    const ui::ThemeData &theme = ui::Theme::of(this);
    background_->setConfig({.settings = settings});

    const bool shown = settings.showWeekNumbers() && controller_;
    number_->setVisible(shown);
    if (!shown)
        return;
    // The number is taken from the week's first day, so all seven days share it: with Monday
    // first, Wednesday 15 May 2024 is numbered by Monday 13 May.
    const CivilDate start = CalendarDates::weekStart(controller_->selectedDate(), int(settings.firstWeekday()));
    const int week = YearCalendarDates::localeWeekNumber(start, strings.intlLocale());
    number_->setText(strings.t(QStringLiteral("calendar.week.number.format")).replace(QStringLiteral("%d"), QString::number(week)));
    // The strip is 24 high whatever the text size: the number is not scaled.
    number_->setFont(pixelFont(theme.font(ui::TextTheme::labelLarge), 13 + DuoAgendaEventCell::fontOffset(settings.fontSize()),
                               QFont::Bold));
    QPalette palette = number_->palette();
    palette.setColor(QPalette::WindowText, ui::roleColor(theme.scheme().primary));
    number_->setPalette(palette);
}

void CalendarWeekNumberHeader::resizeEvent(QResizeEvent *event)
{
    View::resizeEvent(event);
    background_->setGeometry(rect());
    entry_->setGeometry(rect());
    // The label is a child of entry_, so its geometry is in entry_'s coordinates and must be set
    // after entry_ has its new size.
    number_->setGeometry(entry_->rect());
}

void CalendarWeekNumberHeader::openYear()
{
    // Tested before the controller, so the callback works with a null controller too.
    if (onOpenYearWeeks_) {
        onOpenYearWeeks_();
        return;
    }
    if (!controller_)
        return;
    // Captures nothing: parameters are copied into the coroutine's frame, while captures would die
    // with the closure when openYear() returns.
    auto run = [](QPointer<CalendarWeekNumberHeader> self, MonthCalendarController *controller) -> Task<> {
        Task<std::optional<CivilDate>> year =
            YearCalendarScreen::open(self, controller->selectedDate(), YearCalendarScreen::weeksSegment);
        const std::optional<CivilDate> chosen = co_await std::move(year);
        // The strip may be destroyed or unmounted while the page is open, and an empty answer
        // means no date was chosen; none of these moves the calendar.
        if (!self || !ui::isMounted(self) || !chosen)
            co_return;
        controller->jumpToDate(*chosen, {.force = true, .recenter = true});
    };
    runDetached(run(QPointer<CalendarWeekNumberHeader>(this), controller_));
}
