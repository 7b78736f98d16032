/*
 * Runs the date painting of a calendar screen and opens the date menu that can lead into it.
 * Starting picks a colour and shows the bar; the bar's callbacks then change the colour, paint the
 * waiting date or end the mode, and painted dates go to the store. The store has to be set before
 * painting starts, since both the first colour and the bar depend on it. The paint request and the
 * date menu are handled apart from that state: they answer later, through callbacks, and check
 * again that the view still stands.
 */
#include "shared/presentation/calendar/actions/calendar_paint_mode.h"

#include "shared/app/app_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/navigator.h"
#include "shared/app/view.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/actions/calendar_directional_menu.h"
#include "shared/presentation/calendar/actions/day_event_actions.h"
#include "shared/presentation/calendar/decorations/month_date_paint_bar.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/presentation/sharing/day_event_share.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/services/events/mirvo_event_service.h"

CalendarPaintMode::CalendarPaintMode(Host host) : host_(std::move(host)) {}

CalendarPaintMode::~CalendarPaintMode() { hideBar(); }

void CalendarPaintMode::start(std::optional<CivilDate> target)
{
    // The target is set before the early return, so a second start while painting only replaces
    // the waiting date (or clears it) and keeps the colour and the bar.
    target_ = target;
    if (painting_)
        return;
    if (host_.beforeStart)
        host_.beforeStart();
    painting_ = true;
    // Without a store or with an empty palette the colour stays unset, and paint() then selects
    // dates without painting them.
    const auto palette = store_ ? store_->displayPalette() : MonthCalendarDecorationStore::Palette{};
    if (!palette.isEmpty())
        color_ = quint32(palette.size() > 1 ? palette[1].color() : palette[0].color());
    // This comes after the colour is chosen because the bar is given its selected colour when it
    // is created.
    syncBar();
    if (host_.changed)
        host_.changed();
}

void CalendarPaintMode::paint(const CivilDate &date)
{
    if (host_.select)
        host_.select(date);
    MonthCalendarDecorationStore *store = store_;
    if (!store || !color_ || !host_.view)
        return;
    // Widening from the unsigned value keeps it positive: 0xFF000000 becomes 4278190080. The
    // mutation works with its own copies, so a later colour change or end() does not alter a paint
    // already under way.
    const qint64 color = qint64(*color_);
    runDetached(runMutation(host_.view, [store, date, color]() -> Task<> {
        Task<bool> painted = store->paint(date, color);
        co_await std::move(painted);
    }));
}

void CalendarPaintMode::end()
{
    hideBar();
    painting_ = false;
    color_.reset();
    target_.reset();
}

void CalendarPaintMode::syncBar()
{
    if (painting_ && (!host_.barAllowed || host_.barAllowed()))
        showBar();
    else
        hideBar();
}

void CalendarPaintMode::showBar()
{
    // The pointer to the bar clears itself when the widget is destroyed, so a bar closed from
    // elsewhere can be shown again. A bar already up is kept as it is.
    if (bar_ || !store_ || !host_.view)
        return;
    // The bar goes before this object does (the destructor hides it).
    MonthDatePaintBar::Inputs in;
    in.store = store_;
    in.selectedColor = color_;
    in.onColorChanged = [this](quint32 c) { color_ = c; };
    // end() notifies nobody, so the bar's own way out has to tell the screen.
    in.onDone = [this] {
        end();
        if (host_.changed)
            host_.changed();
    };
    // The target is taken out before painting, so it is used once: after start(5 May), the first
    // colour picked paints 5 May and the next pick only changes the colour.
    in.onColorPicked = [this](quint32 c) {
        color_ = c;
        if (!target_)
            return;
        paint(*std::exchange(target_, std::nullopt));
    };
    in.reportDefault = true;
    bar_ = showDatePaintBarOverlay(host_.view, in, host_.barName);
}

void CalendarPaintMode::hideBar() { hideDatePaintBarOverlay(bar_); }

void CalendarPaintMode::takeRequest(QWidget *view, MonthCalendarController *controller, std::function<bool()> ready,
                                    std::function<void()> start)
{
    if (controller->actionHolder().value() != MonthCalendarAction::paintDates)
        return;
    const ui::ViewGuard self(view);
    ui::FrameScheduler::instance().addPostFrameCallback([self, controller, ready, start] {
        if (!self || (ready && !ready()))
            return;
        // The request is checked again because it may have been taken or replaced while the frame
        // ran; of two callbacks queued for one request, only the first finds it.
        if (controller->actionHolder().value() != MonthCalendarAction::paintDates)
            return;
        if (auto *route = ui::Route::of(self.view()); route && !route->isCurrent())
            return;
        // Cleared before the start, so that nothing the start sets off finds the same request
        // again.
        controller->actionHolder().setValue(std::nullopt);
        start();
    });
}

std::optional<QString> openCalendarDateMenu(CalendarDateMenuRequest r)
{
    QWidget *view = r.view;
    const ui::ViewGuard guard(view);
    const CivilDate date = r.date;
    if (DesktopPanelRoute::isDesktopHost(view) && CalendarInteraction::usesPointer(view)) {
        DayEventDateMenuOptions o;
        o.globalPosition = r.position;
        o.onShowDay = r.onShowDay;
        o.onShowWeek = r.onShowWeek;
        o.onShowMonth = r.onShowMonth;
        runDetached(DayEventActions(view, r.decorations, r.onStartPainting).dateMenu(date, o));
        return std::nullopt;
    }
    // The identity is kept from the moment the guide opens. An answer given after the data
    // identity changed is dropped, and onAnswered is not called for it either.
    const QString identity = MirvoContext::mirvoEvents(view)->identity();
    r.guide->show(view, r.position, calendarDateActionLabels(view),
                  [guard, r, date, identity](CalendarDirectionalAction a) {
                      if (!guard)
                          return;
                      QWidget *const self = guard.view();
                      if (MirvoContext::mirvoEvents(self)->identity() != identity)
                          return;
                      if (r.onAnswered)
                          r.onAnswered();
                      DayEventActions actions(self, r.decorations, r.onStartPainting);
                      switch (a) {
                      case CalendarDirectionalAction::background:
                          if (r.onPaintFrom)
                              r.onPaintFrom(date);
                          break;
                      case CalendarDirectionalAction::share: runDetached(showDayEventShare(self, date)); break;
                      // The same date menu as on the desktop, but without a position or the day,
                      // week and month entries.
                      case CalendarDirectionalAction::templates: runDetached(actions.dateMenu(date)); break;
                      case CalendarDirectionalAction::add: runDetached(actions.create(date)); break;
                      }
                  });
    return identity;
}
