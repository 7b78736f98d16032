/*
 * Shows a month calendar under a weekday header, as a continuous vertical list or a horizontal
 * pager, with the selected date's agenda as a block or popover. Input changes, controller
 * notifications and animation ticks run shared sync steps that compare the wanted state with what
 * stands and change the difference. One linear animation holds how far the agenda is open, and its
 * eased value splits the room between calendar and agenda. Taps go from the blocks through
 * callbacks to the controller, whose notification comes back and moves the view. The view listens
 * to the controller from its first show on.
 */
#include "shared/presentation/calendar/month/month_calendar_view.h"

#include "shared/app/accessibility.h"
#include "shared/app/app_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/gesture_recognizers.h"
#include "shared/app/navigator.h"
#include "shared/app/paint_effect.h"
#include "shared/app/pointer_router.h"
#include "shared/app/scroll_position.h"
#include "shared/app/theme.h"
#include "shared/app/ticker_mode.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/actions/desktop_date_wheel_region.h"
#include "shared/presentation/calendar/actions/desktop_event_drag_cancellation.h"
#include "shared/presentation/calendar/agenda/month_agenda_popover.h"
#include "shared/presentation/calendar/cards/month_overflow_drag.h"
#include "shared/presentation/calendar/dates/calendar_date_gesture_region.h"
#include "shared/presentation/calendar/month/month_continuous_viewport.h"
#include "shared/presentation/calendar/month/month_horizontal_viewport.h"
#include "shared/presentation/calendar/month/month_motion.h"
#include "shared/presentation/calendar/month/month_week_columns.h"
#include "shared/presentation/calendar/month/month_week_row_model.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/text/localized_messages.h"
#include "shared/utils/json.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

namespace {

double easeInOutCubic(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
}

// The key of the cached agenda panels, and the "date" property by which a standing widget is
// matched to the selected date.
QString dateKey(const CivilDate &date) { return monthDateKey(date); }

// Takes a part out at once and deletes it later: it may be the one whose handler runs.
void drop(QWidget *&widget)
{
    // The caller's pointer is null before anything else happens, so code that runs during the drop
    // finds no widget there. A null widget is accepted, which lets callers drop without asking
    // first.
    QWidget *w = std::exchange(widget, nullptr);
    if (!w)
        return;
    w->hide();
    // The widget lives on until the event loop deletes it. The mark lets code that asks
    // ui::isMounted() leave it out in the meantime.
    ui::markUnmounted(w);
    w->deleteLater();
}

// Compares identity, not content: an equal list in a new object counts as changed, and two nulls
// count as the same. This spares a deep comparison on each input change.
template <typename T>
bool sameObject(const std::shared_ptr<const T> &a, const std::shared_ptr<const T> &b)
{
    return a.get() == b.get();
}

} // namespace

// The agenda block: content laid out at its full height and shown as high as
// the expansion allows, fading with it.
class MonthCalendarView::Reveal : public QWidget {
public:
    // The height is the full one the content is laid out at, and the progress is the share of it
    // that shows. The first set() runs while there is no content yet, so the steps in it must cope
    // with null.
    Reveal(double height, double progress, bool visible, QWidget *parent) : QWidget(parent), height_(height)
    {
        setObjectName(QStringLiteral("month-agenda-reveal"));
        set(height, progress, visible);
    }
    // Takes the content as a child and applies the current state again, so that content arriving
    // late gets the mouse setting and geometry too. Null is allowed and leaves the block empty.
    void setContent(QWidget *content)
    {
        content_ = content;
        if (content_) {
            content_->setParent(this);
            // Qt hides a widget when its parent changes, so a panel moved here from another block
            // would stay hidden without this.
            content_->show();
        }
        set(height_, progress_, visible_);
    }
    // Changes the look in place, without new content. The block's own geometry is left to the
    // caller, which must give it the shown height itself.
    void set(double height, double progress, bool visible)
    {
        height_ = height;
        progress_ = progress;
        visible_ = visible;
        // An agenda on its way out is still drawn but must no longer take clicks, so this follows
        // the wanted visibility and not the progress.
        setAttribute(Qt::WA_TransparentForMouseEvents, !visible);
        if (content_) {
            content_->setAttribute(Qt::WA_TransparentForMouseEvents, !visible);
        }
        ui::PaintTransformEffect::on(this)->set(progress, 1);
        layoutContent();
    }
    // For example, a height of 300 at progress 0.5 shows 150.
    double shownHeight() const { return height_ * progress_; }
    QWidget *content() const { return content_; }

protected:
    void resizeEvent(QResizeEvent *) override { layoutContent(); }

private:
    void layoutContent()
    {
        // The content gets the full height even while the block is lower, and the block clips it.
        // At 150 of 300 the upper half shows, and the panel is not laid out anew at each tick.
        if (content_)
            content_->setGeometry(0, 0, width(), int(std::lround(height_)));
    }
    // The panel can move to another block and be destroyed there, in which case this reads null.
    QPointer<QWidget> content_;
    double height_;
    double progress_ = 1;
    bool visible_ = true;
};

// One page of the pager: its month block over the height the agenda leaves,
// inside the wheel region, and the agenda block for the page's date.
class MonthCalendarView::Page : public QWidget {
public:
    // Makes no children yet: they wait for the first show, when the size is known. The displayed
    // date is the one the block marks as selected and the agenda is built for.
    Page(MonthCalendarView *view, CivilDate month, CivilDate displayed, QWidget *parent)
        : QWidget(parent), view_(view), month_(month), displayed_(displayed)
    {
        setObjectName(QStringLiteral("month-pager-page-%1-%2").arg(month.year).arg(month.month));
    }
    // Replaces both parts for the current height and agenda state. With a height of 600, an agenda
    // maximum of 400 and progress 0.5, the agenda's full height is min(400, 300) = 300, so 150 of
    // it shows and the month block gets 450.
    void build()
    {
        // The agenda panel moves to the new block; the rest goes once the running handler returned.
        if (reveal_ && reveal_->content())
            reveal_->content()->setParent(this);
        // drop() takes a reference to a QWidget pointer, which the typed members cannot bind to,
        // so they are emptied into plain locals first.
        QWidget *region = std::exchange(region_, nullptr);
        QWidget *reveal = std::exchange(reveal_, nullptr);
        drop(region);
        drop(reveal);
        const double h = view_->agendaHeightFor(height());
        const double t = view_->agendaProgress();
        const double shown = t > 0 ? h * t : 0;
        // The state this build is made for. stale() and the show and resize handlers compare
        // against it to decide whether to build again.
        builtHeight_ = height();
        builtProgress_ = t;
        builtVisible_ = view_->agendaVisible();
        // The block is made without a parent and handed to the wheel region below. The maximum
        // keeps its height from going negative.
        QWidget *block = view_->buildPageBlock(month_, displayed_, std::max(0.0, height() - shown), nullptr);
        DesktopDateWheelRegion::Config config;
        QPointer<MonthCalendarView> view(view_);
        config.onStep = [view](int step) {
            if (view)
                view->wheelMonth(step);
        };
        // Read when asked and not stored, so a drag that starts after the build turns the wheel
        // off without a rebuild.
        config.enabled = [view] {
            return view && view->inputs_.active && !view->controller_->dragHolder().value().has_value();
        };
        // The pages share the view's one wheel controller, which also receives the scroll events
        // of the pager itself.
        config.controller = view_->wheel_.get();
        region_ = new DesktopDateWheelRegion(block, std::move(config), this);
        region_->setGeometry(0, 0, width(), int(std::lround(height() - shown)));
        region_->show();
        // A closed agenda gets no block at all. Once it starts to open, the progress differs from
        // the built one and the page is built again with it.
        if (t > 0) {
            reveal_ = static_cast<Reveal *>(view_->agendaReveal(displayed_, h, t, this));
            if (reveal_) {
                reveal_->setGeometry(0, int(std::lround(height() - shown)), width(), int(std::lround(shown)));
                reveal_->show();
            }
        }
    }
    DesktopDateWheelRegion *region() const { return region_; }
    Reveal *reveal() const { return reveal_; }
    // Built for another agenda state than the view's now.
    bool stale() const
    {
        // The progress is compared exactly, since both values come from the same function; each
        // step of the animation therefore makes a visible page stale. The height is not part of
        // this and is checked by the event handlers.
        return !region_ || builtProgress_ != view_->agendaProgress() || builtVisible_ != view_->agendaVisible();
    }

protected:
    // Built when first shown, at its size then: a page sized while hidden
    // (the view still being laid out) is not built for a size it never shows.
    void showEvent(QShowEvent *) override
    {
        if (stale() || builtHeight_ != height())
            build();
    }
    void resizeEvent(QResizeEvent *) override
    {
        // A hidden page ignores its new size; showEvent() compares the heights and catches up.
        if (!isVisible())
            return;
        // Another height changes the split between month and agenda and needs a build. Another
        // width alone only stretches the two parts, which keep their heights and positions.
        if (!region_ || builtHeight_ != height()) {
            build();
            return;
        }
        region_->setGeometry(0, 0, width(), region_->height());
        if (reveal_)
            reveal_->setGeometry(0, reveal_->y(), width(), reveal_->height());
    }

private:
    MonthCalendarView *view_;
    CivilDate month_;
    CivilDate displayed_;
    DesktopDateWheelRegion *region_ = nullptr;
    Reveal *reveal_ = nullptr;
    // No real height or progress is negative, so these starting values make the first check ask
    // for a build.
    int builtHeight_ = -1;
    double builtProgress_ = -1;
    bool builtVisible_ = false;
};

// The vertical toggle: a raised card with the preview of the selected date.
class MonthCalendarView::ToggleCard : public QWidget {
public:
    // Stacks the preview in a face inside the motion widget. These layers let the mouse through,
    // so a tap anywhere reaches the detector on the card itself and never the preview. The preview
    // may be null, which leaves a plain card.
    ToggleCard(QWidget *preview, CivilDate date, bool animate, std::function<void()> onTap, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("month-toggle-agenda"));
        setFixedSize(int(toggleWidth), int(toggleHeight));
        auto *face = new QWidget;
        face->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (preview) {
            preview->setParent(face);
            preview->setAttribute(Qt::WA_TransparentForMouseEvents);
            preview_ = preview;
        }
        motion_ = new MonthAgendaPreviewMotion(date, animate, face, this);
        motion_->setGeometry(rect());
        motion_->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *detector = new ui::GestureDetector(this);
        detector->add(std::make_unique<ui::TapRecognizer>())->onTap = [onTap = std::move(onTap)] {
            if (onTap)
                onTap();
        };
    }
    MonthAgendaPreviewMotion *motion() const { return motion_; }

protected:
    // There is no layout in the card, so the size is passed down by hand to the motion widget, its
    // child and the preview.
    void resizeEvent(QResizeEvent *) override
    {
        motion_->setGeometry(rect());
        if (motion_->child())
            motion_->child()->setGeometry(motion_->rect());
        if (preview_)
            preview_->setGeometry(motion_->rect());
    }
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &scheme = ui::Theme::read(this).scheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The bottom is held back by 1.5 so that the shade, drawn 1.5 lower, still fits. At a
        // height of 40 the card ends at 38.5 and the shade at 40.
        const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5);
        // A soft edge under the card stands for its lift.
        QPainterPath shade;
        shade.addRoundedRect(card.translated(0, 1.5), 12, 12);
        p.fillPath(shade, ui::shade(0.157));
        QPainterPath path;
        path.addRoundedRect(card, 12, 12);
        p.fillPath(path, ui::roleColor(scheme.primaryContainer));
    }

private:
    MonthAgendaPreviewMotion *motion_;
    QPointer<QWidget> preview_;
};

// View -----------------------------------------------------------------------

MonthCalendarView::MonthCalendarView(MonthCalendarController &controller, MonthCalendarViewInputs inputs,
                                     MonthCalendarViewActions actions, QWidget *parent, Clock &clock)
    : ui::View(parent), controller_(&controller), inputs_(std::move(inputs)), actions_(std::move(actions)),
      clock_(clock), edgeTimer_(clock), blocks_(std::make_unique<MonthBlockBuilder>(controller, this)), tapController_(std::make_unique<CalendarDateTapController>(clock)),
      wheel_(std::make_unique<DesktopDateWheelController>(clock))
{
    setObjectName(QStringLiteral("month-calendar-view"));
    new MonthDropTargetScope(this, &registry_);
    lastLocale_ = inputs_.locale;
    expanded_ = agendaVisible();
    // The start value is set before the callback is connected. A tick at this point would lay out
    // a header and an area that do not exist yet.
    expansion_ = std::make_unique<ui::Animation>(forwardMs_, ui::Curve::linear, clock_);
    expansion_->setProgress(expanded_ ? 1 : 0);
    expansion_->setOnChanged([this] { agendaTick(); });
    blocks_->setTapController(tapController_.get());
    syncBlockInputs(nullptr);
    syncBlockActions();

    weekdayRow_ = new QWidget(this);
    weekdayRow_->setObjectName(QStringLiteral("month-weekday-year-entry"));
    header_ = new MonthWeekdayHeader(inputs_.settings, inputs_.locale, weekdayRow_);
    auto *headerTap = new ui::GestureDetector(weekdayRow_);
    // Opens the year if there is a handler for it and otherwise the calendar list. While days are
    // being picked for export the tap does nothing.
    headerTap->add(std::make_unique<ui::TapRecognizer>())->onTap = [this] {
        if (inputs_.exportSelectedDays)
            return;
        if (actions_.onOpenYear)
            actions_.onOpenYear();
        else if (actions_.onShowCalendars)
            actions_.onShowCalendars();
    };
    // The parent of the viewports, the bottom agenda, the popover and the toggle. It must exist
    // before syncStructure() runs.
    area_ = new QWidget(this);
    area_->setObjectName(QStringLiteral("month-calendar-area"));

    // Reduced motion may have been switched on in the middle of a run; syncing lets the agenda
    // jump to its end state then.
    accessibilitySubscription_ = ui::platformAccessibilityChanges().listen([this] {
        syncAgendaExpansion();
        markNeedsRebuild();
    });
    // Whether tickers are enabled is part of the viewport's active input, so that input has to be
    // made again here.
    tickerSubscription_ = ui::tickerModeChanges().listen([this] {
        syncAgendaExpansion();
        syncViewportInputs();
    });
    // Comes last, because it builds the viewport in the area and then lays out the header, the
    // agenda parts and the toggle.
    syncStructure();
}

MonthCalendarView::~MonthCalendarView()
{
    // Set first: callbacks that still arrive while the parts come down see it and return before
    // touching them.
    disposed_ = true;
    tearDownDragging();
    // The route can outlive the view, so it must not keep the view's guard.
    if (guardedRoute_)
        guardedRoute_->setPopGuard({});
    controllerSubscription_.reset();
    dragSubscription_.reset();
    scrollSubscription_.reset();
    tapController_->reset();
    wheel_->reset_();
    // The callback is removed before the stop, so that stopping cannot run another tick.
    expansion_->setOnChanged({});
    expansion_->stop();
    // The viewports listen to the controller and the wheel controller; they go first.
    delete continuous_;
    delete horizontal_;
    continuous_ = nullptr;
    horizontal_ = nullptr;
}

// Any other value than "vertical" means the horizontal pager.
bool MonthCalendarView::vertical() const { return inputs_.settings.scrollDirection() == QLatin1String("vertical"); }

// An unknown setting gives none. The mode decides how the agenda shows in the vertical list; a
// page of the pager builds its agenda block from the progress alone, whatever the mode.
MonthAgendaMode MonthCalendarView::agendaMode() const
{
    const QString mode = inputs_.settings.japan().value<QString>(QStringLiteral("eventListDisplayMode"));
    if (mode == QLatin1String("inline"))
        return MonthAgendaMode::inlineList;
    if (mode == QLatin1String("bottom"))
        return MonthAgendaMode::bottom;
    if (mode == QLatin1String("pop"))
        return MonthAgendaMode::popover;
    return MonthAgendaMode::none;
}

// An agenda in the sidebar rules out one here. Otherwise the controller's own value wins, and the
// setting counts only while the controller has none.
bool MonthCalendarView::agendaVisible() const
{
    if (inputs_.agendaInSidebar)
        return false;
    return controller_->agendaVisible().value_or(inputs_.settings.monthAgendaVisible());
}

// At most half the area and at most the given maximum. With a maximum of 300, an area of 500 gives
// 250 and one of 800 gives 300.
double MonthCalendarView::agendaHeightFor(double areaHeight) const
{
    return std::min(inputs_.agendaMaxHeight, std::max(0.0, areaHeight * 0.5));
}

double MonthCalendarView::agendaHeight() const { return agendaHeightFor(area_ ? area_->height() : 0); }

// The animation itself runs linearly and is eased here, so a quarter of the time opens the agenda
// by 0.0625. Code that needs the raw value reads expansion_.
double MonthCalendarView::agendaProgress() const { return easeInOutCubic(expansion_->progress()); }

bool MonthCalendarView::popoverShown() const
{
    // Goes by the progress, so a popover that is closing still counts as shown until it reaches 0.
    return isPopover() && agendaProgress() > 0 && inputs_.active && !suppressed_;
}

bool MonthCalendarView::holdsBack() const
{
    // Goes by the wanted visibility and not by the progress: once the popover starts to close, a
    // further back step is no longer held.
    return !inputs_.exportSelectedDays && inputs_.active && isPopover() && agendaVisible() && !suppressed_;
}

bool MonthCalendarView::desktopHost() const { return DesktopPanelRoute::isDesktopHost(const_cast<MonthCalendarView *>(this)); }

void MonthCalendarView::syncHeaderIndicator()
{
    // On a touch host the weekday names turn into the sync status; a desktop
    // window shows it on its own sync icon.
    SyncActivityIndicator *indicator = nullptr;
    if (!desktopHost())
        if (const AppServices *services = AppScope::maybeRead(this); services && services->dataSync)
            indicator = services->dataSync->syncActivity();
    header_->setSyncIndicator(indicator);
}

bool MonthCalendarView::motionRuns() const { return inputs_.active && ui::tickersEnabled(this); }

// Runs the function after the frame, and drops it if the view is gone or being torn down by then.
// That check is what lets callers capture this.
void MonthCalendarView::afterFrame(std::function<void()> fn)
{
    QPointer<MonthCalendarView> self(this);
    ui::FrameScheduler::instance().addPostFrameCallback([self, fn = std::move(fn)] {
        if (self && !self->disposed_)
            fn();
    });
}

// Inputs ---------------------------------------------------------------------

void MonthCalendarView::setInputs(MonthCalendarViewInputs inputs)
{
    // The old inputs are kept whole, since the steps below compare against them to find what has
    // to be made anew.
    const MonthCalendarViewInputs old = std::exchange(inputs_, std::move(inputs));
    // A tap under way belongs to the state it began in and is dropped when that changes. The
    // export days are compared only for being there, so picking another day does not reset the
    // taps.
    if (old.active != inputs_.active || old.painting != inputs_.painting ||
        old.exportSelectedDays.has_value() != inputs_.exportSelectedDays.has_value() || old.identity != inputs_.identity)
        tapController_->reset();
    // Must come before the viewports are invalidated, so that the blocks they build again already
    // use the new inputs.
    syncBlockInputs(&old);
    const bool settingsChanged = !old.settings.drawsSameAs(inputs_.settings);
    if (old.locale != inputs_.locale || settingsChanged) {
        header_->setSettings(inputs_.settings);
        header_->setLocale(inputs_.locale);
    }
    // Compared by date and not by object, so another object for the same day rebuilds nothing.
    const auto todayOf = [](const MonthCalendarViewInputs &in) {
        return in.today ? std::optional<CivilDate>(in.today->date()) : std::nullopt;
    };
    // Being selected or not only turns the rows' gestures on or off: the block
    // builder hands the standing rows theirs (syncBlockInputs).
    const bool blocksChanged = settingsChanged || old.locale != inputs_.locale
        || !sameObject(old.events, inputs_.events) || !sameObject(old.calendars, inputs_.calendars)
        || todayOf(old) != todayOf(inputs_) || !sameObject(old.weatherByDate, inputs_.weatherByDate)
        || !sameObject(old.dateBackgroundColors, inputs_.dateBackgroundColors)
        || old.dateBackgroundOpacity != inputs_.dateBackgroundOpacity || old.signedIn != inputs_.signedIn
        || old.identity != inputs_.identity || old.sourceRevision != inputs_.sourceRevision
        || old.painting != inputs_.painting || old.exportSelectedDays != inputs_.exportSelectedDays
        || old.agendaMaxHeight != inputs_.agendaMaxHeight;
    syncAgendaExpansion();
    syncStructure();
    if (blocksChanged) {
        if (continuous_)
            continuous_->invalidate();
        if (horizontal_)
            horizontal_->invalidate();
        // These two are made again by the layout that the requested rebuild runs. Without the drop
        // they would keep content from the old inputs, since layout replaces them only for another
        // date.
        drop(bottomAgenda_);
        drop(toggle_);
    }
    syncViewportInputs();
    markNeedsRebuild();
}

void MonthCalendarView::setActions(MonthCalendarViewActions actions)
{
    actions_ = std::move(actions);
    // The builder holds copies of the callbacks, so a new set reaches the rows only through this.
    syncBlockActions();
    markNeedsRebuild();
}

void MonthCalendarView::setController(MonthCalendarController &controller)
{
    if (&controller == controller_)
        return;
    // A page drag under way belongs to the old controller and ends before that is exchanged.
    if (horizontal_)
        horizontal_->cancelPageDrag();
    tapController_->reset();
    controller_ = &controller;
    // The viewports and the builder are made for one controller.
    delete std::exchange(continuous_, nullptr);
    delete std::exchange(horizontal_, nullptr);
    // Forgets the built direction, so that syncStructure() builds a viewport even though the
    // setting has not changed.
    builtVertical_.reset();
    // Replaced after the viewports are deleted, since their callbacks build blocks through it. The
    // new builder starts empty and needs the tap controller, inputs and actions again.
    blocks_ = std::make_unique<MonthBlockBuilder>(controller, this);
    blocks_->setTapController(tapController_.get());
    syncBlockInputs(nullptr);
    syncBlockActions();
    // Before the first show there is nothing to move over: showEvent() starts the listening then.
    if (shown_)
        listen();
    syncStructure();
    markNeedsRebuild();
}

void MonthCalendarView::syncBlockInputs(const MonthCalendarViewInputs *old)
{
    // Copies the view's inputs into the builder's form. Null shared lists and maps leave the
    // builder's defaults in place. The old inputs are null when there is nothing to compare with,
    // as after a change of controller.
    MonthBlockInputs in;
    in.settings = inputs_.settings;
    if (inputs_.calendars)
        in.calendars = *inputs_.calendars;
    in.events = inputs_.events;
    in.index = inputs_.index;
    in.locale = inputs_.locale;
    in.today = inputs_.today;
    in.signedIn = inputs_.signedIn;
    if (inputs_.weatherByDate)
        in.weatherByDate = *inputs_.weatherByDate;
    if (inputs_.dateBackgroundColors)
        in.dateBackgroundColors = *inputs_.dateBackgroundColors;
    in.dateBackgroundOpacity = inputs_.dateBackgroundOpacity;
    in.sourceRevision = inputs_.sourceRevision;
    in.active = inputs_.active;
    in.painting = inputs_.painting;
    in.exportSelectedDays = inputs_.exportSelectedDays;
    in.eventDragged = dragged_.has_value();
    blocks_->setInputs(std::move(in));
    // The builder compares values; lists and maps count as new when they are other objects.
    if (old && (!sameObject(old->events, inputs_.events) || !sameObject(old->calendars, inputs_.calendars) ||
                !sameObject(old->weatherByDate, inputs_.weatherByDate) ||
                !sameObject(old->dateBackgroundColors, inputs_.dateBackgroundColors) ||
                old->identity != inputs_.identity))
        blocks_->clearProjections();
    if (old) {
        // The agenda panels are thrown away only when what they show may differ. A change of
        // settings or size alone keeps them, and with them their scroll position.
        const bool sameData = sameObject(old->events, inputs_.events) && sameObject(old->calendars, inputs_.calendars) &&
                              old->sourceRevision == inputs_.sourceRevision && old->locale == inputs_.locale &&
                              old->identity == inputs_.identity;
        if (!sameData)
            resetAgendaContent();
    }
    // Stands outside the comparison with the old inputs, so a new locale is also noticed when
    // there are none.
    if (lastLocale_ != inputs_.locale) {
        lastLocale_ = inputs_.locale;
        blocks_->clearProjections();
    }
}

void MonthCalendarView::syncBlockActions()
{
    // The rows can outlive the view for a moment, so the callbacks that lead back into it check
    // this pointer first. The others are handed on as they are.
    QPointer<MonthCalendarView> self(this);
    MonthBlockActions a;
    a.row.onDateTap = [self](const CivilDate &date) {
        if (self)
            self->tapDate(date);
    };
    a.row.onDateDoubleTap = actions_.onDateDoubleTap;
    a.row.onDateAdd = actions_.onAddDate;
    a.row.onDateMenuStart = actions_.onDateMenuStart;
    a.row.onDateMenuUpdate = actions_.onDateMenuUpdate;
    a.row.onDateMenuEnd = actions_.onDateMenuEnd;
    a.row.onDateMenuCancel = actions_.onDateMenuCancel;
    a.row.onEventTap = actions_.onEventTap;
    a.row.onEventMenu = actions_.onEventMenu;
    a.row.onEventSecondaryTap = actions_.onEventContextMenu;
    a.row.onToggleCompletion = actions_.onToggleCompleted;
    // Set only when there is a handler, so that the row's callback stays empty otherwise. The
    // day's information is dropped, as the handler takes none.
    if (actions_.onWeatherTap)
        a.row.onWeatherTap = [tap = actions_.onWeatherTap](const MonthDayInfo &) { tap(); };
    a.row.onEventMove = actions_.onMove;
    a.row.canDragEvent = actions_.canDragEvent;
    a.row.onDragOrigin = actions_.onRememberDragOrigin;
    a.row.onEventDragStarted = [self](const CalendarEvent &event) {
        if (self)
            self->dragStarted(event);
    };
    a.row.onEventDragEnded = [self](const CalendarEvent &) {
        if (self)
            self->dragEnded();
    };
    a.onShowDay = actions_.onShowDay;
    a.onShowWeek = actions_.onShowWeek;
    a.agendaBlock = [self](const CivilDate &date, double height, double progress, QWidget *parent) -> QWidget * {
        return self ? self->agendaReveal(date, height, progress, parent) : nullptr;
    };
    blocks_->setActions(std::move(a));
}

// Agenda content ---------------------------------------------------------------

void MonthCalendarView::resetAgendaContent()
{
    // Deletes just the panels that have no parent; the others go with the block that holds them.
    // Once the cache is empty, the next request for a date builds its panel anew.
    for (const QPointer<QWidget> &w : std::as_const(agendaContent_))
        if (w && !w->parentWidget())
            w->deleteLater();
    agendaContent_.clear();
}

QWidget *MonthCalendarView::agendaContent(const CivilDate &date, QWidget *parent)
{
    if (!actions_.agendaBuilder)
        return nullptr;
    const QString key = dateKey(date);
    // A panel destroyed along with its block reads as null here and is built again under the same
    // key.
    QPointer<QWidget> &cached = agendaContent_[key];
    // The same panel moves between the blocks a tick rebuilds, so its scroll and state stay.
    if (cached) {
        cached->setParent(parent);
        return cached;
    }
    cached = actions_.agendaBuilder(date, parent);
    return cached;
}

// The caller places and shows the block. It starts with the current visibility, so one built while
// the agenda closes lets the mouse through from the start.
QWidget *MonthCalendarView::agendaReveal(const CivilDate &date, double height, double progress, QWidget *parent)
{
    auto *reveal = new Reveal(height, progress, agendaVisible(), parent);
    reveal->setContent(agendaContent(date, reveal));
    return reveal;
}

// Expansion --------------------------------------------------------------------

void MonthCalendarView::syncAgendaExpansion()
{
    if (disposed_)
        return;
    const bool visible = agendaVisible();
    if (!dragActive()) {
        // Hidden or offstage: no edge runs and nothing is over the delete zone.
        edgeTimer_.stop();
        // The indicators are touched only if something was set, as this runs on each controller
        // notification.
        if (edgeDirection_ != 0 || deleteHover_) {
            edgeDirection_ = 0;
            deleteHover_ = false;
            syncDragIndicators();
        }
    }
    // A closing agenda or an inactive view also ends a page drag under way.
    if ((expanded_ && !visible) || !inputs_.active) {
        if (horizontal_)
            horizontal_->cancelPageDrag();
    }
    if (!inputs_.agendaInSidebar && !ui::Animation::reducedMotion()) {
        // Calls come often while nothing has changed. Returning here keeps them from starting a
        // running animation again.
        if (visible == expanded_)
            return;
        expanded_ = visible;
        // The popover has its own durations, with a separate one for opening from the toggle;
        // openedByToggle_ must therefore be set before this runs.
        const qint64 forward = isPopover() ? (openedByToggle_ ? popoverToggleShowMs : popoverShowMs) : showMs;
        const qint64 reverse = isPopover() ? popoverHideMs : hideMs;
        runExpansion(visible, forward, reverse);
        return;
    }
    expanded_ = visible;
    const double target = visible ? 1 : 0;
    // With reduced motion or a sidebar agenda the end state is taken at once. The running check
    // matters for a run that has just left the target: its progress may still equal it and would
    // then move away.
    if (expansion_->progress() != target || expansion_->isRunning())
        expansion_->setProgress(target);
}

void MonthCalendarView::runExpansion(bool visible, qint64 forwardMs, qint64 reverseMs)
{
    forwardMs_ = forwardMs;
    reverseMs_ = reverseMs;
    const double progress = expansion_->progress();
    const qint64 duration = visible ? forwardMs : reverseMs;
    // The duration is fixed when the animation is made, so another one needs a new object. It
    // takes over the progress: an agenda caught at 0.6 while closing opens again from 0.6 without
    // a jump.
    if (expansion_->durationMs() != duration) {
        expansion_->setOnChanged({});
        expansion_->stop();
        expansion_ = std::make_unique<ui::Animation>(duration, ui::Curve::linear, clock_);
        expansion_->setProgress(progress);
        // Connected only after the progress is restored, so that the exchange itself causes no
        // tick.
        expansion_->setOnChanged([this] { agendaTick(); });
    }
    if (visible)
        expansion_->forward();
    else
        expansion_->reverse();
}

void MonthCalendarView::agendaTick()
{
    if (disposed_)
        return;
    // Gives the list its new inline height and rebuilds the visible pages; the layout after it
    // moves the bottom agenda, the popover and the toggle.
    syncViewportInputs();
    layoutChildren();
    markNeedsRebuild();
}

// Controller -------------------------------------------------------------------

void MonthCalendarView::listen()
{
    // The revisions are noted as they are now, so that refreshes and navigation from before the
    // subscription do not count as new.
    lastRefresh_ = controller_->refreshRevision();
    popoverNavigation_ = controller_->navigationRevision();
    controllerSubscription_ = controller_->listen([this] { changed(); });
    setUpDragging();
}

void MonthCalendarView::changed()
{
    if (disposed_)
        return;
    // Scrolling by hand hides the popover; the next navigation in the controller lets it show
    // again.
    if (controller_->navigationRevision() != popoverNavigation_) {
        popoverNavigation_ = controller_->navigationRevision();
        suppressed_ = false;
    }
    syncAgendaExpansion();
    if (controller_->refreshRevision() != lastRefresh_) {
        // Noted first, so that one refresh is handled once even if a step below leads back here.
        lastRefresh_ = controller_->refreshRevision();
        // The projections stay: they are made from the block inputs alone, and
        // the builder drops them as soon as one of those changes. Leaving the
        // year jumps with a refresh, mostly over data that did not change.
        resetAgendaContent();
        if (continuous_)
            continuous_->invalidate();
        if (horizontal_)
            horizontal_->invalidate();
        // Put off until after the frame, so the handler does not run inside the controller's
        // notification.
        afterFrame([this] {
            if (actions_.onDataChanged)
                actions_.onDataChanged();
        });
    }
    syncViewportInputs();
    markNeedsRebuild();
}

// Actions ----------------------------------------------------------------------

void MonthCalendarView::toggleAgenda()
{
    const bool show = !agendaVisible();
    if (show && isPopover()) {
        // The flags go in before the controller is told, because its notification leads to
        // syncAgendaExpansion(), which picks the duration by them.
        openedByToggle_ = true;
        suppressed_ = false;
        // The popover hangs on the selected date's cell, and the list does not keep that in view
        // by itself in popover mode, so it is scrolled there.
        afterFrame([this] {
            if (continuous_)
                continuous_->revealSelectedDate();
        });
    }
    controller_->setAgendaVisible(show);
    if (actions_.onAgendaVisibilityChanged)
        actions_.onAgendaVisibilityChanged(show);
}

void MonthCalendarView::wheelMonth(int direction)
{
    // The step is checked before it is taken. From December 9999 a step of 1 leads to the year
    // 10000 and is refused; from January of year 1 a step of -1 does not move, so the distance is
    // 0 and not -1.
    const CivilDate target = shiftCalendarMonth(controller_->visibleMonth(), direction);
    if (target.year < 1 || target.year > 9999)
        return;
    // Below year 1 the shift clamps; a step that does not move is beyond the range too.
    if (calendarMonthDistance(controller_->visibleMonth(), target) != direction)
        return;
    if (direction < 0)
        controller_->previousMonth(true);
    else
        controller_->nextMonth(true);
}

void MonthCalendarView::tapDate(const CivilDate &date)
{
    // While painting or picking export days a tap must not move the selection, but the date
    // handler below still gets it.
    if (!inputs_.exportSelectedDays && !inputs_.painting) {
        if (isPopover()) {
            // Lets a popover hidden by scrolling return and marks it as opened from the date. Both
            // are set before the selection, whose notification reads them.
            suppressed_ = false;
            openedByToggle_ = false;
        }
        controller_->selectDate(date);
    }
    if (actions_.onDateTap)
        actions_.onDateTap(date);
}

void MonthCalendarView::visibleMonthChanged(const CivilDate &month, bool commitSelection)
{
    // The selection follows the month only on a desktop host, and not while painting, exporting or
    // dragging. In those cases the month is browsed and the selected date stays.
    if (commitSelection && desktopHost() && !inputs_.painting && !inputs_.exportSelectedDays &&
        !controller_->dragHolder().value())
        controller_->browseMonth(month, true);
    else
        controller_->browseMonth(month);
}

void MonthCalendarView::calendarScrolled(bool user, bool start)
{
    if (!isPopover())
        return;
    ++scrollTick_;
    // Only a scroll the user starts hides the popover. One made by code, such as revealing the
    // selected date, leaves it up.
    if (user && start)
        suppressed_ = true;
    syncPopover();
    // Published after the popover has the new state. The counter rises with each notice, so the
    // value differs from the last one and the popover, which listens to it, places itself again.
    scrollTicks_.setValue(scrollTick_);
}

// Empty in the pager and before the area has a size; the popover's anchor provider passes that on.
std::optional<QRectF> MonthCalendarView::selectedDateRect() const
{
    if (!continuous_ || !area_ || area_->width() <= 0 || area_->height() <= 0)
        return std::nullopt;
    return continuous_->selectedDateRect(MonthWeekColumns(inputs_.settings, area_->width()));
}

// Back -------------------------------------------------------------------------

bool MonthCalendarView::backGuard()
{
    // True lets the route close. Otherwise this back step is used up by closing the popover, and
    // the next one gets through.
    if (!holdsBack())
        return true;
    controller_->hideAgenda();
    if (actions_.onAgendaVisibilityChanged)
        actions_.onAgendaVisibilityChanged(false);
    return false;
}

void MonthCalendarView::syncPopGuard()
{
    ui::Route *route = ui::Route::of(this);
    // The view may have come under another route. The old one loses its guard before the new one
    // gets it, so no more than one route asks this view.
    if (route == guardedRoute_)
        return;
    if (guardedRoute_)
        guardedRoute_->setPopGuard({});
    guardedRoute_ = route;
    if (route) {
        QPointer<MonthCalendarView> self(this);
        // If the view is gone the route may close: a guard left behind must not block it.
        route->setPopGuard([self] { return !self || self->backGuard(); });
    }
}

// Structure ----------------------------------------------------------------------

void MonthCalendarView::syncStructure()
{
    const bool v = vertical();
    // The built direction is empty at first and after a change of controller, and an empty
    // optional equals neither value, so the viewport is built then.
    if (builtVertical_ == v)
        return;
    builtVertical_ = v;
    // Ends the subscription to the list's scroll position before the list itself is deleted.
    scrollSubscription_.reset();
    delete std::exchange(continuous_, nullptr);
    delete std::exchange(horizontal_, nullptr);
    // The listener was made on the pager that has just been deleted, so the pointer is only
    // cleared.
    pagerWheel_ = nullptr;
    drop(bottomAgenda_);
    resetAgendaContent();
    QPointer<MonthCalendarView> self(this);
    if (v) {
        // Default inputs to begin with; syncViewportInputs() at the end hands over the real ones.
        MonthContinuousViewport::Inputs in;
        continuous_ = new MonthContinuousViewport(
            *controller_, in,
            [self](const CivilDate &month, QWidget *parent) -> QWidget * {
                if (!self)
                    return new QWidget(parent);
                return self->blocks_->month(month, 0, self->continuousBlockOptions(), parent);
            },
            [self](const CivilDate &month, bool commit) {
                if (self)
                    self->visibleMonthChanged(month, commit);
            },
            area_, clock_);
        // Lets a standing block take over the current agenda options in place. The answer is false
        // when the view is gone.
        continuous_->setRefresher([self](QWidget *block) {
            return self && self->blocks_->refresh(block, self->continuousBlockOptions());
        });
        continuous_->setPreparer([self](const QList<CivilDate> &months) {
            if (self)
                self->blocks_->prepare(months);
        });
        continuous_->show();
    } else {
        horizontal_ = new MonthHorizontalViewport(
            *controller_,
            [self](const CivilDate &month, const CivilDate &displayed, QWidget *parent) -> QWidget * {
                if (!self)
                    return new QWidget(parent);
                return self->buildPage(month, displayed, parent);
            },
            area_, clock_);
        pagerWheel_ = new ui::PointerListener(horizontal_);
        pagerWheel_->onScroll = [self](const ui::PointerEvent &e) {
            if (self)
                self->wheel_->trackScrollStream(e);
        };
        horizontal_->show();
    }
    syncViewportInputs();
    layoutChildren();
}

QWidget *MonthCalendarView::buildPage(const CivilDate &month, const CivilDate &displayed, QWidget *parent)
{
    auto *page = new Page(this, month, displayed, parent);
    // Kept so that syncViewportInputs() can find stale pages. The entries turn null when the pager
    // deletes a page and are cleared out there.
    pages_.emplace_back(page);
    return page;
}

MonthBlockBuilder::BlockOptions MonthCalendarView::continuousBlockOptions() const
{
    const double t = agendaProgress();
    MonthBlockBuilder::BlockOptions options;
    options.sectionHeader = true;
    // Only the inline mode puts the agenda between the weeks, and only once it has started to
    // open. Height and progress are passed apart, so the panel can be laid out in full while part
    // of it shows.
    options.inlineAgenda = agendaMode() == MonthAgendaMode::inlineList && t > 0;
    options.agendaHeight = agendaHeight();
    options.agendaProgress = t;
    return options;
}

QWidget *MonthCalendarView::buildPageBlock(const CivilDate &month, const CivilDate &displayed, double height,
                                          QWidget *parent)
{
    MonthBlockBuilder::BlockOptions options;
    // The block marks the page's own date, which need not be the one selected in the controller.
    options.selectedDate = displayed;
    return blocks_->month(month, height, options, parent);
}

void MonthCalendarView::syncViewportInputs()
{
    if (disposed_)
        return;
    const double h = agendaHeight();
    const double t = agendaProgress();
    if (continuous_) {
        // The list's own position changes with a new anchor: listen to the current one.
        scrollSubscription_ = continuous_->position().listen([this](const ui::ScrollNotice &notice) {
            calendarScrolled(notice.origin == ui::ScrollOrigin::user, notice.phase == ui::ScrollPhase::start);
        });
        MonthContinuousViewport::Inputs in;
        in.active = inputs_.active && ui::tickersEnabled(this);
        in.firstWeekday = int(inputs_.settings.firstWeekday());
        in.leadingWeekInPreviousMonth = blocks_->leading();
        in.rowHeight = month_week_row::naturalHeight(inputs_.settings);
        // The height that shows now, not the full one: at 300 and progress 0.5 the list reckons
        // with 150. Other modes take no room between the rows.
        in.inlineAgendaHeight = agendaMode() == MonthAgendaMode::inlineList ? h * t : 0;
        in.agendaAnimating = expansion_->isRunning();
        in.agendaVisible = agendaVisible();
        // In popover mode the list may scroll away from the selected date; toggleAgenda() brings
        // it back when the popover opens.
        in.keepSelectionVisible = !isPopover();
        const QString mode = inputs_.settings.japan().value<QString>(QStringLiteral("eventListDisplayMode"));
        // For example "bottom:1:300". The progress is left out, so the key stays the same through
        // a run of the animation.
        in.agendaLayoutKey = QStringLiteral("%1:%2:%3").arg(mode).arg(agendaVisible() ? 1 : 0).arg(h);
        // Equal inputs are not sent again, since this also runs for changes that do not concern
        // the list.
        if (!(in == continuous_->inputs()))
            continuous_->setInputs(in);
    }
    if (horizontal_) {
        std::erase_if(pages_, [](const QPointer<Page> &p) { return !p || !ui::isMounted(p); });
        // Goes over a copy, so that a change to the list during a build cannot upset the loop.
        // Hidden pages are skipped and build themselves when next shown.
        for (const QPointer<Page> &page : std::vector<QPointer<Page>>(pages_))
            if (page && page->isVisible() && page->stale())
                page->build();
    }
}

// Layout -------------------------------------------------------------------------

void MonthCalendarView::layoutChildren()
{
    // A resize can arrive before the area exists.
    if (!area_)
        return;
    const int headerHeight = MonthWeekdayHeader::height;
    weekdayRow_->setGeometry(0, 0, width(), headerHeight);
    header_->setGeometry(weekdayRow_->rect());
    area_->setGeometry(0, headerHeight, width(), std::max(0, height() - headerHeight));
    const double H = area_->height();
    const double h = agendaHeightFor(H);
    const double t = agendaProgress();
    if (continuous_) {
        const bool bottom = agendaMode() == MonthAgendaMode::bottom && t > 0;
        // Rounded once and used for both parts, so they meet without a gap. In an area of 600 with
        // a full height of 300 at progress 0.5, the list gets 450 and the agenda the 150 below it.
        const int shown = bottom ? int(std::lround(h * t)) : 0;
        continuous_->setGeometry(0, 0, area_->width(), int(H) - shown);
        if (bottom) {
            auto *reveal = dynamic_cast<Reveal *>(bottomAgenda_);
            // A block for another date is replaced. For the same date it is only set to the new
            // height and progress, so its panel stays as it is.
            if (!reveal || reveal->property("date").toString() != dateKey(controller_->selectedDate())) {
                drop(bottomAgenda_);
                bottomAgenda_ = agendaReveal(controller_->selectedDate(), h, t, area_);
                bottomAgenda_->setProperty("date", dateKey(controller_->selectedDate()));
                reveal = static_cast<Reveal *>(bottomAgenda_);
            } else {
                reveal->set(h, t, agendaVisible());
            }
            reveal->setGeometry(0, int(H) - shown, area_->width(), shown);
            reveal->show();
        } else {
            drop(bottomAgenda_);
        }
    }
    if (horizontal_)
        horizontal_->setGeometry(area_->rect());
    // The popover comes before the toggle: both raise themselves, and the toggle has to end up on
    // top.
    syncPopover();
    syncToggle();
    if (dragged_)
        syncDragIndicators();
}

void MonthCalendarView::syncPopover()
{
    // The layer stays while the popover closes and goes when the progress reaches 0.
    const bool layer = isPopover() && agendaProgress() > 0 && area_;
    if (!layer) {
        drop(popoverLayer_);
        return;
    }
    auto *popover = static_cast<MonthAgendaPopover *>(popoverLayer_);
    if (!popover) {
        popover = new MonthAgendaPopover(area_, clock_);
        QPointer<MonthCalendarView> self(this);
        // Asked for again when the popover lays itself out, since the cell moves as the list
        // scrolls.
        popover->setAnchorRectProvider([self]() -> std::optional<QRectF> {
            return self ? self->selectedDateRect() : std::nullopt;
        });
        popover->setRelayout(&scrollTicks_);
        popoverLayer_ = popover;
    }
    popover->setGeometry(area_->rect());
    const CivilDate selected = controller_->selectedDate();
    const QString selectedKey = dateKey(selected);
    // Content is built for another date or when it is missing, and otherwise kept through ticks
    // and scrolling. It comes straight from the builder and not from the cached panels.
    if (popover->property("date").toString() != selectedKey || !popover->content()) {
        popover->setProperty("date", selectedKey);
        popover->setContent(actions_.agendaBuilder ? actions_.agendaBuilder(selected, popover->body()) : nullptr);
    }
    const bool visible = agendaVisible();
    if (QWidget *content = popover->content()) {
        content->setAttribute(Qt::WA_TransparentForMouseEvents, !visible);
    }
    popover->setContentHeight(inputs_.popoverAgendaHeight.value_or(inputs_.agendaMaxHeight));
    popover->setSelection(selected);
    popover->setFromPreview(openedByToggle_);
    // Hides a popover that scrolling has suppressed without taking the layer or its content away.
    popover->setPopoverVisible(inputs_.active && !suppressed_);
    // Gets the raw linear progress, not the eased one the blocks use.
    popover->setProgress(expansion_->progress());
    popover->raise();
    popover->show();
}

void MonthCalendarView::syncToggle()
{
    // In the list the card goes while the agenda is open. The pager's button stays, because there
    // it also closes the agenda.
    const bool present = !inputs_.agendaInSidebar && !inputs_.exportSelectedDays &&
                         (!vertical() || !agendaVisible());
    const CivilDate selected = controller_->selectedDate();
    if (!present) {
        drop(toggle_);
        return;
    }
    QPointer<MonthCalendarView> self(this);
    auto onTap = [self] {
        if (self)
            self->toggleAgenda();
    };
    if (vertical()) {
        auto *card = dynamic_cast<ToggleCard *>(toggle_);
        const bool animate = inputs_.active && !agendaVisible();
        // For the same date the standing card is only given its new motion setting; another date
        // needs a new preview and so a new card.
        if (card && card->property("date").toString() == dateKey(selected)) {
            card->motion()->setConfig(selected, animate);
        } else {
            drop(toggle_);
            QWidget *preview = actions_.agendaPreviewBuilder ? actions_.agendaPreviewBuilder(selected, nullptr) : nullptr;
            card = new ToggleCard(preview, selected, animate, onTap, area_);
            card->setProperty("date", dateKey(selected));
            toggle_ = card;
        }
    } else {
        // The cast gives null when a card from the list still stands here. It is dropped then and
        // a button made in its place.
        auto *button = dynamic_cast<IconButton *>(toggle_);
        const bool visible = agendaVisible();
        const QString tip = LocalizedMessages::text(inputs_.locale, visible ? QStringLiteral("core.calendar.agenda.hide")
                                                                            : QStringLiteral("core.calendar.agenda.show"));
        const Glyph glyph = visible ? Glyph::dropDown : Glyph::dropUp;
        if (!button) {
            drop(toggle_);
            button = new IconButton(glyph, tip, area_);
            button->setObjectName(QStringLiteral("month-toggle-agenda"));
            button->setFixedSize(int(toggleButtonSize), int(toggleButtonSize));
            // With the button as context, the connection ends together with it.
            QObject::connect(button, &QAbstractButton::clicked, button, onTap);
            toggle_ = button;
        }
        // Set on a standing button too, as its arrow and text turn over with the agenda.
        button->setGlyph(glyph);
        button->setToolTip(tip);
        button->setAccessibleName(tip);
    }
    // Holds the toggle in the lower right corner. The place depends on its size, which is fixed
    // when it is made.
    toggle_->move(int(area_->width() - toggleMargin - toggle_->width()),
                  int(area_->height() - toggleMargin - toggle_->height()));
    toggle_->raise();
    toggle_->show();
}

// Qt -------------------------------------------------------------------------------

void MonthCalendarView::rebuild()
{
    if (disposed_)
        return;
    syncPopGuard();
    syncHeaderIndicator();
    layoutChildren();
}

void MonthCalendarView::resizeEvent(QResizeEvent *event)
{
    ui::View::resizeEvent(event);
    // The layout goes first, because the agenda height in the viewport inputs is worked out from
    // the area's new height.
    layoutChildren();
    syncViewportInputs();
}

void MonthCalendarView::showEvent(QShowEvent *event)
{
    ui::View::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    // The inputs or the controller may have changed since construction. The first show takes over
    // the current state at once instead of playing an opening animation.
    expanded_ = agendaVisible();
    expansion_->setProgress(expanded_ ? 1 : 0);
    listen();
    syncPopGuard();
    syncHeaderIndicator();
    syncViewportInputs();
    layoutChildren();
}


// Null while no popover layer stands. The cast holds because only syncPopover() fills this
// pointer, and with this type.
MonthAgendaPopover *MonthCalendarView::agendaPopover() const { return static_cast<MonthAgendaPopover *>(popoverLayer_); }
