/*
 * Paints two small controls of the touch calendar views: a band with the week number and a round
 * button that opens a menu. The band reads the selected date from the controller whenever it needs
 * its text, and a tap leads to the year view, whose chosen date goes back to the controller. The
 * button turns its entries into menu items on each click and passes the chosen value to its
 * callback. Both wait for the answer in a detached coroutine that holds a guarded pointer, since
 * the widget may be deleted meanwhile.
 */
#include "shared/presentation/calendar/week/calendar_week_views.h"

#include "shared/app/app_scope.h"
#include "shared/app/theme.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/actions/calendar_action_menu.h"
#include "shared/presentation/calendar/year/year_calendar_screen.h"
#include "shared/presentation/common/kit/pixel_font.h"
#include "shared/utils/year_calendar_dates.h"

#include <QMouseEvent>
#include <QPainter>

CalendarWeekNumberHeader::CalendarWeekNumberHeader(MonthCalendarController *controller,
                                                   std::function<void()> onOpenYear, QWidget *parent)
    : QWidget(parent), controller_(controller), onOpenYear_(std::move(onOpenYear))
{
    setObjectName(QStringLiteral("calendar-week-number-header"));
    setFixedHeight(height);
}

QString CalendarWeekNumberHeader::text() const
{
    const QString locale = MirvoContext::strings(const_cast<CalendarWeekNumberHeader *>(this)).intlLocale();
    const int week = YearCalendarDates::localeWeekNumber(controller_->selectedDate(), locale);
    return QStringLiteral("W%1").arg(week);
}

void CalendarWeekNumberHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const ColorScheme &scheme = ui::Theme::of(this).scheme();
    p.fillRect(rect(), ui::roleColor(scheme.surfaceContainerLow));
    p.setFont(pixelFont(font(), 12, QFont::DemiBold));
    p.setPen(ui::roleColor(scheme.onSurfaceVariant));
    p.drawText(rect().adjusted(12, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
}

void CalendarWeekNumberHeader::mouseReleaseEvent(QMouseEvent *event)
{
    // Dragging off the band before letting go cancels the tap.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    // A callback replaces the built-in way through the year page altogether.
    if (onOpenYear_) {
        onOpenYear_();
        return;
    }
    // The controller outlives the views that show it.
    auto run = [](QPointer<CalendarWeekNumberHeader> self) -> Task<> {
        Task<std::optional<CivilDate>> year = YearCalendarScreen::open(self, self->controller_->selectedDate());
        const std::optional<CivilDate> chosen = co_await std::move(year);
        // The widget may have gone while the year page was open, and closing that page without a
        // choice leaves no date.
        if (self && chosen)
            self->controller_->jumpToDate(*chosen, {.force = true, .recenter = true});
    };
    // The pointer is passed as a parameter, which the coroutine's frame keeps; a capture would end
    // with the lambda, before the answer arrives.
    runDetached(run(QPointer<CalendarWeekNumberHeader>(this)));
}

CalendarDisplayModeMenu::CalendarDisplayModeMenu(Glyph glyph, QString tooltip, std::vector<Entry> entries,
                                                 std::function<void(int)> onChosen, QWidget *parent)
    : QAbstractButton(parent), glyph_(glyph), entries_(std::move(entries)), onChosen_(std::move(onChosen))
{
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setFixedSize(diameter, diameter);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Built at click time, so the highlight takes the theme's current primary colour. A
        // checked entry shows the check mark in place of its own glyph.
        std::vector<CalendarMenuItem<int>> items;
        for (const Entry &e : entries_)
            items.push_back({e.value, e.label, glyphIcon(e.checked ? Glyph::check : e.glyph), e.key,
                             e.checked ? std::optional(ui::roleColor(ui::Theme::of(this).scheme().primary))
                                       : std::nullopt});
        QPointer<CalendarDisplayModeMenu> self(this);
        auto run = [](QPointer<CalendarDisplayModeMenu> self, std::vector<CalendarMenuItem<int>> items) -> Task<> {
            Task<std::optional<int>> menu = showCalendarActionMenu<int>(self, std::move(items));
            const std::optional<int> chosen = co_await std::move(menu);
            if (self && chosen && self->onChosen_)
                self->onChosen_(*chosen);
        };
        runDetached(run(self, std::move(items)));
    });
}

void CalendarDisplayModeMenu::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &scheme = ui::Theme::of(this).scheme();
    p.setPen(QPen(ui::roleColor(scheme.shadow, 0.12), 1));
    p.setBrush(ui::roleColor(scheme.surface, 0.85));
    // The inset of half a pixel keeps the 1-pixel outline inside the widget, from 0.5 to 35.5 at a
    // diameter of 36.
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    paintGlyph(p, glyph_, QRectF(width() / 2.0 - 10, height() / 2.0 - 10, 20, 20), ui::roleColor(scheme.onSurface));
}
