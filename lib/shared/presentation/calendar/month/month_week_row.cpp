/*
 * Shows one week of a month calendar: it paints day cells, event bars, overflow badges, weather
 * and the week number from one computed model, and lays mostly unpainted child widgets over them
 * for input. Setters store a value and mark the row; rebuild() reads theme and host into
 * environment_, then computeModel() makes model_ and brings hover, input areas and drop targets in
 * line with it. Bar and badge areas are made when the pointer reaches them and the least recently
 * used are dropped again. Model coordinates start below the optional weekday header, so widget
 * positions add its height.
 */
#include "shared/presentation/calendar/month/month_week_row.h"

#include "shared/app/app_scope.h"
#include "shared/app/drag_and_drop.h"
#include "shared/app/haptics.h"
#include "shared/app/gesture_recognizers.h"
#include "shared/app/navigator.h"
#include "shared/app/overlay.h"
#include "shared/app/pointer_router.h"
#include "shared/app/text_line.h"
#include "shared/app/theme.h"
#include "shared/app/ticker_mode.h"
#include "shared/presentation/calendar/dates/calendar_date_gesture_region.h"
#include "shared/presentation/calendar/dates/calendar_editor_anchor.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/common/input/desktop_input_target.h"
#include "shared/presentation/calendar/month/month_drop_target_registry.h"
#include "shared/presentation/calendar/cards/month_event_drag.h"
#include "shared/presentation/calendar/cards/month_event_thumbnail.h"
#include "shared/presentation/calendar/month/month_week_columns.h"
#include "shared/presentation/calendar/weather/calendar_weather.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/text/app_strings.h"
#include "shared/services/text/localized_messages.h"
#include "shared/services/layout/month_calendar_layout.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextOption>
#include <cmath>

namespace {

QRect pixelRect(const QRectF &r) { return r.toAlignedRect(); }

// Draws a text scaled down by `scale` into a box, anchored as `align` says.
void drawScaledText(QPainter &p, const QRectF &box, const QString &text, const QFont &font, double scale,
                    Qt::Alignment align)
{
    p.save();
    p.setFont(font);
    // Set before any scaling, so the clip is the unscaled box. It is what cuts long text, since
    // the text itself is drawn with TextDontClip.
    p.setClipRect(box, Qt::IntersectClip);
    if (scale < 1) {
        QPointF anchor = box.topLeft();
        if (align & Qt::AlignBottom)
            anchor.setY(box.bottom());
        else if (align & Qt::AlignVCenter)
            anchor.setY(box.center().y());
        if (align & Qt::AlignRight)
            anchor.setX(box.right());
        else if (align & Qt::AlignHCenter)
            anchor.setX(box.center().x());
        p.translate(anchor);
        p.scale(scale, scale);
        p.translate(-anchor);
        // Grows the box by 1 / scale around the anchor, so that scaling brings it back onto the
        // original box. A right-aligned box from 10 to 50 at scale 0.5 has its anchor at 50 and
        // grows to -30 to 50; painted at half size it covers 10 to 50 again.
        const QRectF grown(anchor + (box.topLeft() - anchor) / scale, box.size() / scale);
        ui::drawTextLine(p, grown, int(align) | Qt::TextDontClip, text);
    } else {
        ui::drawTextLine(p, box, int(align) | Qt::TextDontClip, text);
    }
    p.restore();
}

// The floating copy of a dragged bar: uninteractive, raised, centred on the pointer.
class MonthBarFeedback final : public QWidget {
public:
    MonthBarFeedback(MonthWeekRowModel::Bar bar, bool dark) : bar_(std::move(bar)), dark_(dark)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        bar_.selectedStart = false;
        bar_.completedRects.clear();
        // Leaves room for the shadow on all four sides: a bar of 100 by 20 gets a widget of 110 by
        // 30. feedbackOffset in setDraggable() counts on the same margin.
        resize(QSizeF(bar_.rect.width() + 2 * kShadow, bar_.rect.height() + 2 * kShadow).toSize());
    }
    static constexpr double kShadow = 5;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Elevation 5: a soft shadow under the bar.
        for (int i = 5; i >= 1; --i) {
            // Five faint fills of shrinking size lie on one another, so the shadow grows denser
            // towards the bar. The largest ends 9.5 below the bar's height in widget coordinates,
            // just within the 10 that the margins add.
            QColor shadow(0, 0, 0, 10);
            p.fillRect(QRectF(kShadow - i / 2.0, kShadow - i / 2.0 + 2, bar_.rect.width() + i, bar_.rect.height() + i),
                       shadow);
        }
        p.translate(kShadow, kShadow);
        // An underlay for the bar: where the bar's own fill is translucent, this surface shows
        // through and not the shadow.
        p.fillRect(QRectF(0, 0, bar_.rect.width(), bar_.rect.height()), ui::roleColor(ui::tokens::monthDragSurface.of(dark_)));
        paintMonthBar(p, bar_, dark_);
    }

private:
    MonthWeekRowModel::Bar bar_;
    bool dark_;
};

// What one bar drag keeps from its start to its end.
struct BarDragState {
    // Set when the drag's data is made. The handlers look the gesture up by this id each time
    // instead of keeping a pointer, and cope with its being gone.
    quint64 id = 0;
    QPointF press;
    // The end of the path measured so far; onUpdate adds the step from here to the new position.
    QPointF last;
    bool touch = false;
};

} // namespace

// The hit area of one bar: tap, secondary click and hold, the press's day.
class MonthWeekRowView::BarArea final : public QWidget {
public:
    BarArea(MonthWeekRowView *row, QWidget *parent) : QWidget(parent), row_(row)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setMouseTracking(true);
        auto *listener = new ui::PointerListener(this);
        // Runs at the press, before a tap or hold is recognized, so that the handlers below act on
        // the day under the finger and not on the bar's first day. Noting the key in pressed_ also
        // keeps trimAreas() from removing this area once the pointer is up.
        listener->onDown = [this](const ui::PointerEvent &e) {
            press_ = e.position;
            if (bar_) {
                day_ = row_->model_.dayAtBarX(*bar_, mapFromGlobalView(e.position).x());
                row_->pressed_ = bar_->key;
            }
        };
        detector_ = new ui::GestureDetector(this);
        desktop_input_target::markTapAction(this);
    }

    void setBar(const MonthWeekRowModel::Bar &bar)
    {
        // Read before bar_ is replaced, since the comparison below needs the old state. A change
        // between no checked state and either value counts as a change too.
        const std::optional<bool> wasChecked = bar_ ? bar_->checked : std::nullopt;
        bar_ = bar;
        // Back to the first day of the bar until the next press sets another. Assistive actions
        // that come without a press therefore act on that day.
        day_ = row_->model_.layout.dates[bar.columns.first()];
        setObjectName(bar.key);
        setAccessibleName(bar.title);
        if (wasChecked != bar.checked && QAccessible::isActive()) {
            QAccessible::State changed;
            changed.checked = true;
            QAccessibleStateChangeEvent event(this, changed);
            QAccessible::updateAccessibility(&event);
        }
        const MonthWeekRowCallbacks &cb = row_->callbacks_;
        // The recognizers are made anew for each bar, as the set of callbacks may have changed.
        // Which ones exist is decided here, but the callbacks are read from the row again when a
        // gesture fires, so a replaced or removed callback is respected.
        detector_->clear();
        if (cb.onEventTap || cb.onEventSecondaryTap || cb.onEventMenu) {
            auto *tap = detector_->add(std::make_unique<ui::TapRecognizer>());
            tap->onTap = [this] {
                if (row_->callbacks_.onEventTap)
                    row_->callbacks_.onEventTap(bar_->event, day_);
            };
            tap->onSecondaryTapUp = [this](const ui::TapDetails &d) {
                // The dedicated secondary callback wins and gets the click position. Only without
                // it does the menu callback run, with no position.
                const MonthWeekRowCallbacks &c = row_->callbacks_;
                if (c.onEventSecondaryTap)
                    c.onEventSecondaryTap(bar_->event, day_, d.position);
                else if (c.onEventMenu)
                    c.onEventMenu(bar_->event, day_, std::nullopt);
            };
        }
        // With suppressLongPress set no hold is recognized here. Secondary click still reaches the
        // menu, and so does a draggable bar's hold that is released in place.
        if (cb.onEventMenu && !bar.suppressLongPress) {
            auto *hold = detector_->add(std::make_unique<ui::LongPressRecognizer>());
            hold->onLongPressStart = [this](const ui::LongPressDetails &) {
                if (row_->callbacks_.onEventMenu)
                    row_->callbacks_.onEventMenu(bar_->event, day_, std::nullopt);
            };
        }
    }
    const MonthWeekRowModel::Bar &bar() const { return *bar_; }
    CivilDate day() const { return day_; }
    bool hasBar() const { return bar_.has_value(); }
    bool tappable() const { return bool(row_->callbacks_.onEventTap); }
    // Completion toggles only on to-do rows whose owner handles it.
    bool canToggleCompletion() const
    {
        return bar_ && row_->callbacks_.onToggleCompletion && row_->input_.settings.useEventsAsTodos();
    }
    // Flips the completion of the occurrence on the pressed (or first) day.
    void toggleCompletion() const
    {
        if (!canToggleCompletion())
            return;
        // Nothing is stored here: the owner is asked for the opposite of the present state, and
        // the bar changes only when new input comes back through setBar().
        const bool done = MonthCalendarLayout::isCompleted(bar_->event, day_, row_->input_.signedIn);
        row_->callbacks_.onToggleCompletion(bar_->event, day_, !done);
    }
    QString toggleCompletionLabel() const
    {
        return LocalizedMessages::text(row_->input_.locale, QStringLiteral("core.calendar.toggle_completion"));
    }
    ui::DragSource *dragSource() const { return drag_; }

    // Must follow setBar(), as the config copies the current bar and its event. The handlers hold
    // these copies, guarded pointers and a shared state, because a drag can outlast the model, the
    // area or even the row it began on.
    void setDraggable(bool draggable)
    {
        if (!draggable) {
            delete drag_;
            drag_ = nullptr;
            return;
        }
        const QPointer<MonthWeekRowView> row = row_;
        const QPointer<BarArea> self = this;
        const CalendarEvent event = bar_->event;
        const MonthWeekRowModel::Bar copy = *bar_;
        const bool dark = row_->environment_.dark;
        auto state = std::make_shared<BarDragState>();
        ui::DragSource::Config config;
        // Opens the gesture with the pressed day as its origin, no distance travelled and not yet
        // accepted. onStarted looks it up by the id stored here, and skips the origin callback if
        // there is none.
        config.data = [self, event, state] {
            MonthDragGesture gesture{event, self ? self->day_ : CivilDate{}, 0, false};
            state->id = month_drag::begin(gesture);
            return ui::DragData::of(MonthBarDrag{event, state->id});
        };
        // A pointer drags on movement; a finger after a hold.
        config.startsOnMove = [row](const ui::PointerEvent &) { return row && CalendarInteraction::usesPointer(row); };
        config.holdMs = 500;
        config.feedback = [copy, dark]() -> QWidget * { return new MonthBarFeedback(copy, dark); };
        // The middle of the bar within the feedback widget, wherever the bar was pressed: 100 by
        // 20 gives (55, 15).
        config.feedbackOffset = [copy](QPointF) {
            return QPointF(MonthBarFeedback::kShadow + copy.rect.width() / 2,
                           MonthBarFeedback::kShadow + copy.rect.height() / 2);
        };
        config.onStarted = [row, self, event, state](const ui::DragStartDetails &d) {
            // Not started by movement: a touch drag after a hold.
            state->touch = d.device == ui::PointerDevice::touch || !(row && CalendarInteraction::usesPointer(row));
            // Measured from the press rather than from the point where the drag was recognized, so
            // the movement in between counts: a press at (10, 10) and a start at (16, 18) already
            // make a distance of 10.
            state->press = self ? self->press_ : d.position;
            state->last = d.position;
            MonthDragGesture *gesture = month_drag::find(state->id);
            if (gesture)
                gesture->distance += QLineF(state->press, d.position).length();
            if (!row)
                return;
            if (row->callbacks_.onDragOrigin && gesture)
                row->callbacks_.onDragOrigin(event, gesture->origin);
            if (row->callbacks_.onEventDragStarted)
                row->callbacks_.onEventDragStarted(event);
        };
        config.onUpdate = [state](QPointF p) {
            // Adds up the path, not the displacement. Moving 30 away and 30 back gives 60, so a
            // drag that returns to its start is not mistaken for a hold released in place.
            if (MonthDragGesture *gesture = month_drag::find(state->id))
                gesture->distance += QLineF(state->last, p).length();
            state->last = p;
        };
        config.onEnd = [row, event, state](const ui::DragEndDetails &d) {
            // A gesture that is already gone makes this handler do nothing, so the end callback
            // and the menu cannot run twice for one drag.
            const MonthDragGesture *found = month_drag::find(state->id);
            if (!found)
                return;
            // Copied because the pointer must not be used after month_drag::end(), while origin,
            // distance and accepted are still needed below. The gesture is ended even when the row
            // no longer exists.
            const MonthDragGesture gesture = *found;
            month_drag::end(state->id);
            if (!row)
                return;
            if (row->callbacks_.onEventDragEnded)
                row->callbacks_.onEventDragEnded(event);
            // A hold released in place opens the event's menu.
            if (state->touch && d.outcome != ui::DragOutcome::cancelled && !gesture.accepted &&
                gesture.distance <= month_drag::moveThreshold && row->callbacks_.onEventMenu)
                row->callbacks_.onEventMenu(event, gesture.origin, std::nullopt);
        };
        // An existing source only takes the new config. It stays the same object, so the
        // connection below is made once per source.
        if (drag_) {
            drag_->setConfig(std::move(config));
            return;
        }
        drag_ = new ui::DragSource(this, std::move(config));
        const QString key = bar_->key;
        // The row keeps the key of the dragged bar: paintEvent() fades that bar and trimAreas()
        // spares its area. The key is copied, as bar_ may change during the drag.
        QObject::connect(drag_, &ui::DragSource::draggingChanged, row_, [row, key](bool dragging) {
            if (!row)
                return;
            row->draggedBar_ = dragging ? key : QString();
            row->update();
        });
    }

private:
    // The position is in coordinates of the top-level window, not of the screen.
    QPointF mapFromGlobalView(QPointF viewPosition) const { return mapFrom(window(), viewPosition); }

    MonthWeekRowView *row_;
    std::optional<MonthWeekRowModel::Bar> bar_;
    CivilDate day_;
    // In window coordinates, as the pointer event delivers it; onStarted measures the drag
    // distance from it.
    QPointF press_;
    ui::GestureDetector *detector_;
    ui::DragSource *drag_ = nullptr;
};

// A bar as assistive technology sees it: its title, a checked state on one-day
// to-dos, and the completion toggle as a custom action.
class MonthWeekRowView::BarAccessible final : public QAccessibleWidget {
public:
    explicit BarAccessible(BarArea *area) : QAccessibleWidget(area) {}

    static QAccessibleInterface *factory(const QString &, QObject *object)
    {
        // Qt offers objects of other classes to this factory as well. Null for those leaves them
        // to the remaining factories.
        auto *area = dynamic_cast<BarArea *>(object);
        return area ? new BarAccessible(area) : nullptr;
    }

    BarArea *area() const { return static_cast<BarArea *>(widget()); }

    QAccessible::Role role() const override
    {
        return area()->tappable() ? QAccessible::Button : QAccessibleWidget::role();
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // checked is optional: no value means the bar has no check state at all, while false means
        // checkable and not checked.
        if (area()->hasBar() && area()->bar().checked) {
            s.checkable = true;
            s.checked = *area()->bar().checked;
        }
        return s;
    }
    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (area()->canToggleCompletion())
            names << toggleAction();
        return names;
    }
    QString localizedActionName(const QString &action) const override
    {
        return action == toggleAction() ? area()->toggleCompletionLabel()
                                        : QAccessibleWidget::localizedActionName(action);
    }
    QString localizedActionDescription(const QString &action) const override
    {
        return action == toggleAction() ? area()->toggleCompletionLabel()
                                        : QAccessibleWidget::localizedActionDescription(action);
    }
    void doAction(const QString &action) override
    {
        if (action == toggleAction())
            area()->toggleCompletion();
        else
            QAccessibleWidget::doAction(action);
    }

    // The identifier that ties the methods above together: actionNames() offers it, and the label
    // lookups and doAction() compare against it. It is not shown to the user;
    // toggleCompletionLabel() supplies the translated text.
    static QString toggleAction() { return QStringLiteral("toggleCompletion"); }
};

// A "+n" badge: a tap selects the day and opens its overflow popover.
class MonthWeekRowView::BadgeArea final : public QWidget {
public:
    BadgeArea(MonthWeekRowView *row, QWidget *parent) : QWidget(parent), row_(row)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setMouseTracking(true);
        auto *listener = new ui::PointerListener(this);
        // Badges share the pressed_ key and the usage table with bars, so the date key protects
        // this area from trimAreas() as a bar key does there.
        listener->onDown = [this](const ui::PointerEvent &) { row_->pressed_ = monthDateKey(date_); };
        detector_ = new ui::GestureDetector(this);
    }
    void setBadge(const MonthWeekRowModel::Badge &badge)
    {
        date_ = badge.date;
        setObjectName(QStringLiteral("month-overflow-") + monthDateKey(badge.date));
        setAccessibleName(badge.label);
        detector_->clear();
        if (row_->callbacks_.onDateTap) {
            auto *tap = detector_->add(std::make_unique<ui::TapRecognizer>());
            // The day is selected first, then its popover opens. Both hang on onDateTap: without
            // that callback no tap recognizer is added, and a tap on the badge does nothing here.
            tap->onTap = [this] {
                if (row_->callbacks_.onDateTap)
                    row_->callbacks_.onDateTap(date_);
                MonthOverflowHover::showForDate(this, date_);
            };
            desktop_input_target::markTapAction(this);
        }
    }

private:
    MonthWeekRowView *row_;
    CivilDate date_;
    ui::GestureDetector *detector_;
};

// A day's weather badge: its label as tooltip and name, a tap opens the weather.
class MonthWeekRowView::WeatherArea final : public QWidget {
public:
    WeatherArea(MonthWeekRowView *row, QWidget *parent) : QWidget(parent), row_(row)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        detector_ = new ui::GestureDetector(this);
    }
    void setBadge(const MonthWeekRowModel::Cell &cell)
    {
        // Needs a cell that has weather, as cell.weather is read below without a test; syncAreas()
        // passes no others. A cell without day info hands a default one to the tap callback.
        info_ = cell.info.value_or(MonthDayInfo{});
        setObjectName(QStringLiteral("month-weather-") + cell.key);
        setAccessibleName(cell.weather->label);
        setToolTip(cell.weather->label);
        detector_->clear();
        if (row_->callbacks_.onWeatherTap) {
            auto *tap = detector_->add(std::make_unique<ui::TapRecognizer>());
            tap->onTap = [this] {
                if (row_->callbacks_.onWeatherTap)
                    row_->callbacks_.onWeatherTap(info_);
            };
            desktop_input_target::markTapAction(this);
        }
    }

private:
    MonthWeekRowView *row_;
    MonthDayInfo info_;
    ui::GestureDetector *detector_;
};

MonthWeekRowView::MonthWeekRowView(QWidget *parent) : ui::View(parent)
{
    // The initializer of a function-local static runs once per process, so the factory is
    // installed with the first row and not again for later ones.
    static const bool accessibleBars = [] {
        QAccessible::installFactory(&BarAccessible::factory);
        return true;
    }();
    (void)accessibleBars;
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Bar and badge areas may not exist yet when the pointer arrives over them; reach() makes the
    // one under it.
    new ui::PointerReach(this, [this](QPointF at, bool) { reach(at); });
    markNeedsRebuild();
}

MonthWeekRowView::~MonthWeekRowView()
{
    // The registry holds callbacks registered under this row, so the entry must not outlive it.
    if (registry_)
        registry_->unregisterRegion(this);
}

void MonthWeekRowView::setInput(MonthWeekRowInput input)
{
    input_ = std::move(input);
    // Makes computeModel() build from scratch, without the previous model to draw on.
    inputChanged_ = true;
    markNeedsRebuild();
}

void MonthWeekRowView::setSelectedDate(std::optional<CivilDate> date)
{
    input_.selectedDate = date;
    // Kept apart from inputChanged_: a new selection rules out the width-only update, but the
    // build may still draw on the previous model, as the rest of the input is the same.
    selectionChanged_ = true;
    markNeedsRebuild();
}

void MonthWeekRowView::setCallbacks(MonthWeekRowCallbacks callbacks)
{
    callbacks_ = std::move(callbacks);
    markNeedsRebuild();
}

void MonthWeekRowView::setTapController(CalendarDateTapController *controller)
{
    tapController_ = controller;
    markNeedsRebuild();
}

void MonthWeekRowView::setBodyHeight(double height)
{
    bodyHeight_ = height;
    // Rounded up so that a fractional body is not cut off: a header of 24 and a body of 100.5 make
    // 125. The model itself keeps the exact body height.
    setFixedHeight(int(std::ceil(headerHeight() + bodyHeight_)));
    markNeedsRebuild();
}

void MonthWeekRowView::setShowWeekdayHeader(bool show)
{
    showHeader_ = show;
    setFixedHeight(int(std::ceil(headerHeight() + bodyHeight_)));
    markNeedsRebuild();
}

void MonthWeekRowView::setTextMeasurer(std::shared_ptr<const ui::TextMeasurer> measurer)
{
    measurer_ = std::move(measurer);
    markNeedsRebuild();
}

double MonthWeekRowView::headerHeight() const { return showHeader_ ? MonthWeekdayHeader::height : 0; }

QSize MonthWeekRowView::sizeHint() const { return QSize(700, int(std::ceil(headerHeight() + bodyHeight_))); }

// This and badgeArea() make a missing area if the model has the key, and count as a use of it.
// cellArea() only looks up, as day areas exist for every cell of the model after a sync.
QWidget *MonthWeekRowView::barArea(const QString &key) { return standBar(key); }
QWidget *MonthWeekRowView::cellArea(const QString &dateKey) const { return cells_.value(dateKey).data(); }
QWidget *MonthWeekRowView::badgeArea(const QString &dateKey) { return standBadge(dateKey); }

void MonthWeekRowView::rebuild()
{
    const ui::ThemeData &theme = ui::Theme::of(this);
    MonthWeekRowEnvironment env;
    env.dark = theme.theme.brightness == Brightness::dark;
    env.scheme = theme.scheme();
    env.pointer = CalendarInteraction::usesPointer(this);
    env.hostPlatform = DesktopPanelRoute::hostPlatformOf(this);
    env.desktopHost = DesktopPanelRoute::isDesktopHost(this);
    // Comes after scheme and hostPlatform, which it reads from the same environment.
    env.selection = CalendarDateSelectionColors::fromSettings(env.scheme, env.hostPlatform, input_.settings);
    env.appScope = AppScope::maybeRead(this) != nullptr;
    env.overlay = ui::Overlay::maybeOf(this) != nullptr;
    const ui::Route *route = ui::Route::of(this);
    // A row outside any route counts as being on the current one. Disabled tickers make the row
    // inactive even then.
    env.active = (!route || route->isCurrent()) && ui::tickersEnabled(this);
    // Strings are looked up only inside an app scope. Elsewhere moreEventsLabel stays an empty
    // function and untitledTitle stays at its default.
    if (env.appScope) {
        const AppStrings strings = MirvoContext::strings(this);
        env.moreEventsLabel = [strings](int n) {
            return strings.t(QStringLiteral("ui.month.calendar.more_events"), MessageArgs{{QStringLiteral("count"), n}});
        };
        env.untitledTitle = strings.t(QStringLiteral("event.untitled"));
    }
    environment_ = env;
    // Phone hosts: a month view that tracks the drag itself asks the row.
    MonthDropTargetRegistry *registry =
        env.hostPlatform == TargetPlatform::other ? MonthDropTargetScope::maybeOf(this) : nullptr;
    // Rebuilds are frequent and the registry seldom changes, so the row registers only when it
    // does. It leaves the old registry before joining the new one, and a host that is not a phone
    // ends up with none.
    if (registry != registry_) {
        if (registry_)
            registry_->unregisterRegion(this);
        registry_ = registry;
        if (registry_) {
            const QPointer<MonthWeekRowView> self = this;
            registry_->registerRegion(
                this,
                [self](QPointF p) -> std::optional<CivilDate> {
                    // Without a move callback the row names no day, so the month view finds no
                    // drop day here. The callback is tested at the time of the query and not at
                    // registration.
                    if (!self || !self->callbacks_.onEventMove)
                        return std::nullopt;
                    const std::optional<int> column = self->dropColumnAt(p);
                    return column ? std::optional(self->model_.layout.dates[*column]) : std::nullopt;
                },
                [self](std::optional<QPointF> p) {
                    if (self)
                        self->dropHover(p);
                });
        }
    }
    if (showHeader_) {
        if (!header_) {
            header_ = new MonthWeekdayHeader(input_.settings, input_.locale, this);
            header_->show();
        }
        header_->setSettings(input_.settings);
        header_->setLocale(input_.locale);
        header_->setGeometry(0, 0, width(), MonthWeekdayHeader::height);
    } else if (header_) {
        delete header_;
        header_ = nullptr;
    }
    computeModel();
}

void MonthWeekRowView::resizeEvent(QResizeEvent *event)
{
    ui::View::resizeEvent(event);
    if (header_)
        header_->setGeometry(0, 0, width(), MonthWeekdayHeader::height);
    // A pending rebuild will compute the model anyway, so nothing is done twice. Going from 700 by
    // 100 to 640 by 100 takes the width-only way; a different body height needs a full build.
    if (!needsRebuild() && model_.size != QSizeF(width(), bodyHeight_))
        computeModel(/*widthOnly=*/model_.size.height() == bodyHeight_);
}

void MonthWeekRowView::showEvent(QShowEvent *event)
{
    ui::View::showEvent(event);
    // Built while it is shown, its day areas show with it: Qt then sends the
    // pointer's enter once for the row, not a query to the display per area.
    rebuildIfNeeded();
}

void MonthWeekRowView::computeModel(bool widthOnly)
{
    MonthWeekRowGestures gestures;
    // The model learns which callbacks exist, not the callbacks themselves, and settles from that
    // which areas and drags it offers. Only canDragEvent is handed over as a function.
    gestures.dateTap = bool(callbacks_.onDateTap);
    gestures.dateMenu = bool(callbacks_.onDateMenuStart);
    gestures.eventMove = bool(callbacks_.onEventMove);
    gestures.eventsOnDate = bool(callbacks_.eventsOnDate);
    gestures.weatherTap = bool(callbacks_.onWeatherTap);
    gestures.canDragEvent = callbacks_.canDragEvent;
    // An empty model makes the sync calls below remove the areas that still stand. It also keeps
    // the code that indexes layout.dates by column from running on an empty list.
    if (input_.layout.dates.isEmpty()) {
        model_ = MonthWeekRowModel();
    } else {
        const ui::TextMeasurer fallback = ui::TextMeasurer::of(this);
        const ui::TextMeasurer &measurer = measurer_ ? *measurer_ : fallback;
        // Nothing but the width changed since the model was built: the rest of it is kept.
        widthOnly = widthOnly && !inputChanged_ && !selectionChanged_ && !model_.cells.empty();
        // atWidth() takes over the old model and adapts it. build() sees the old model only while
        // the input is unchanged, so nothing computed from earlier events or settings can carry
        // over.
        if (widthOnly)
            model_ = MonthWeekRowModel::atWidth(std::move(model_), input_, environment_, width(), measurer);
        else
            model_ = MonthWeekRowModel::build(input_, environment_, gestures, QSizeF(width(), bodyHeight_), measurer,
                                              inputChanged_ ? nullptr : &model_);
    }
    inputChanged_ = false;
    selectionChanged_ = false;
    ++builds_;
    // A column that was hovered may be missing or hidden in the new model, for instance after a
    // settings change. Resetting it keeps the tint off a column that is not shown.
    if (hovered_ && (*hovered_ >= model_.visible.size() || !model_.visible[*hovered_]))
        hovered_.reset();
    syncOverflowHover();
    syncAreas(widthOnly);
    // After syncAreas(), because the drop targets are attached to the day areas made there.
    syncDropTargets();
    update();
}

void MonthWeekRowView::syncOverflowHover()
{
    // Without a host there is neither hover handling nor a popover, and an existing one is taken
    // down. Otherwise the same object is kept and only reconfigured.
    if (!model_.overflowHost) {
        delete overflow_;
        overflow_ = nullptr;
        return;
    }
    MonthOverflowHover::Config config;
    config.dates = model_.layout.dates;
    config.edges = model_.columns.edges;
    config.overflow = model_.layout.overflow;
    // Left empty when the model wants no popover, even if the row has the callback.
    if (model_.popover)
        config.eventsOnDate = callbacks_.eventsOnDate;
    if (overflow_)
        overflow_->setConfig(std::move(config));
    else
        overflow_ = new MonthOverflowHover(this, std::move(config));
}

void MonthWeekRowView::syncAreas(bool geometryOnly)
{
    const double top = headerHeight();
    const bool horizontal = input_.settings.scrollDirection() == QLatin1String("horizontal");
    // A month that scrolls sideways uses the shorter hold. syncBar() computes the same value, so
    // holding a bar takes as long as holding the cell around it.
    const qint64 holdMs = horizontal ? 350 : 500;

    // Day cells: one date gesture region each.
    QSet<QString> keep;
    // keep collects the keys of this model. What stands under any other key is deleted after the
    // loop.
    for (const MonthWeekRowModel::Cell &cell : model_.cells) {
        keep.insert(cell.key);
        auto *region = qobject_cast<CalendarDateGestureRegion *>(cells_.value(cell.key).data());
        // With only the width changed an existing area just moves. A missing one still goes
        // through the full setup below.
        if (geometryOnly && region) {
            moveDayArea(region, cell);
            continue;
        }
        CalendarDateGestureRegion::Config config;
        config.date = cell.date;
        config.longPressDurationMs = holdMs;
        config.tapController = tapController_;
        config.selected = cell.selected;
        // The handlers capture the date by value, as the cell belongs to a model that will be
        // replaced. The row itself may be captured plainly, since the area is its child and dies
        // with it.
        const CivilDate d = cell.date;
        // A handler is set only if its callback exists, so the region is not given gestures nobody
        // wants. The callback is tested again inside, because it can be replaced before the region
        // gets its next config.
        if (callbacks_.onDateTap)
            config.onTap = [this, d] {
                if (callbacks_.onDateTap)
                    callbacks_.onDateTap(d);
                MonthOverflowHover::showForDate(this, d);
            };
        if (callbacks_.onDateDoubleTap)
            config.onDoubleTap = [this, d] {
                // A popover opened by an earlier tap on a day would otherwise stay open over
                // whatever the callback shows.
                MonthOverflowHover::dismiss(this);
                if (callbacks_.onDateDoubleTap)
                    callbacks_.onDateDoubleTap(d);
            };
        if (callbacks_.onDateAdd)
            config.onTimedAdd = [this, d] {
                MonthOverflowHover::dismiss(this);
                if (callbacks_.onDateAdd)
                    callbacks_.onDateAdd(d);
            };
        if (callbacks_.onDateMenuStart)
            config.onDateMenu = [this](CivilDate date, QPointF p) {
                if (callbacks_.onDateMenuStart)
                    callbacks_.onDateMenuStart(date, p);
            };
        if (callbacks_.onDateMenuUpdate)
            config.onDateMenuMove = [this](QPointF p) {
                if (callbacks_.onDateMenuUpdate)
                    callbacks_.onDateMenuUpdate(p);
            };
        if (callbacks_.onDateMenuEnd)
            config.onDateMenuEnd = [this] {
                if (callbacks_.onDateMenuEnd)
                    callbacks_.onDateMenuEnd();
            };
        if (callbacks_.onDateMenuCancel)
            config.onDateMenuCancel = [this] {
                if (callbacks_.onDateMenuCancel)
                    callbacks_.onDateMenuCancel();
            };
        if (!region) {
            auto *content = new QWidget;
            content->setAttribute(Qt::WA_NoSystemBackground);
            // Moves pass through to the row, which tints the column under the pointer.
            content->setMouseTracking(true);
            region = new CalendarDateGestureRegion(content, config, this);
            region->setMouseTracking(true);
            cells_.insert(cell.key, region);
            region->show();
        } else {
            region->setConfig(config);
        }
        region->setObjectName(QStringLiteral("month-day-") + cell.key);
        region->setAccessibleName(cell.accessibleLabel);
        QWidget *content = region->child();
        content->setObjectName(QStringLiteral("month-day-background-") + cell.key);
        desktop_input_target::mark(content, environment_.desktopHost
                                                ? std::optional(DesktopInputTarget::background)
                                                : std::nullopt);
        // Cell rectangles start below the weekday header, widget geometry at the top of the row: a
        // cell at y = 0 lands at 24 when the header shows.
        region->setGeometry(pixelRect(cell.rect.translated(0, top)));
        auto *target = content->findChild<MonthOverflowHoverTarget *>();
        // The hover target covers just the date band at the top of the cell. It is a child of the
        // cell's content, so its geometry needs no header offset.
        if (cell.hoverTarget) {
            if (!target) {
                target = new MonthOverflowHoverTarget(cell.column, content);
                target->setMouseTracking(true);
                desktop_input_target::mark(target, DesktopInputTarget::control);
                target->show();
            }
            target->setColumn(cell.column);
            target->setGeometry(0, 0, int(std::ceil(cell.rect.width())), int(std::ceil(model_.dateRowHeight)));
        } else {
            delete target;
        }
    }
    // A null guarded pointer means the widget was deleted elsewhere; its entry goes too. erase()
    // returns the next iterator, so it is only advanced when the entry stays.
    for (auto it = cells_.begin(); it != cells_.end();) {
        if (!keep.contains(it.key()) || !it.value()) {
            delete it.value().data();
            it = cells_.erase(it);
        } else {
            ++it;
        }
    }

    // Bars and badges: the areas standing follow the model, the rest wait for
    // the pointer (all of them stand while assistive technology listens).
    const bool all = QAccessible::isActive();
    keep.clear();
    QSet<QString> keepThumbs;
    // An existing area is refreshed, while a missing one is made here only when all must stand. A
    // bar's thumbnail is different: it paints itself, so it is made right away and does not wait
    // for the pointer.
    for (const MonthWeekRowModel::Bar &bar : model_.bars) {
        keep.insert(bar.key);
        if (all || bars_.contains(bar.key))
            syncBar(bar);
        if (bar.thumbnail) {
            const QString thumbKey = bar.key;
            keepThumbs.insert(thumbKey);
            auto *thumb = qobject_cast<MonthEventThumbnail *>(thumbnails_.value(thumbKey).data());
            if (!thumb) {
                thumb = new MonthEventThumbnail(bar.event, bar.thumbnail, this);
                thumb->setObjectName(QStringLiteral("month-event-thumbnail-") + bar.event.id());
                // Presses go through the thumbnail to the bar's area beneath it.
                thumb->setAttribute(Qt::WA_TransparentForMouseEvents);
                thumbnails_.insert(thumbKey, thumb);
                thumb->show();
            } else {
                thumb->setConfig(bar.event, bar.thumbnail);
            }
            // The thumbnail's rectangle is relative to its bar, hence two shifts: y = 2 in a bar
            // at y = 30 below a header of 24 gives 56.
            thumb->setGeometry(pixelRect(bar.thumbnailRect.translated(bar.rect.topLeft()).translated(0, top)));
            thumb->raise();
        }
    }
    // A removed bar must leave all three tables. An entry left in used_ would count towards the
    // limit in trimAreas() without any widget behind it.
    for (auto it = bars_.begin(); it != bars_.end();) {
        if (!keep.contains(it.key()) || !it.value()) {
            delete it.value().data();
            barAreas_.remove(it.key());
            used_.remove(it.key());
            it = bars_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = thumbnails_.begin(); it != thumbnails_.end();) {
        if (!keepThumbs.contains(it.key()) || !it.value()) {
            delete it.value().data();
            it = thumbnails_.erase(it);
        } else {
            ++it;
        }
    }

    keep.clear();
    for (const MonthWeekRowModel::Badge &badge : model_.badges) {
        const QString key = monthDateKey(badge.date);
        keep.insert(key);
        if (all || badges_.contains(key))
            syncBadge(badge);
    }
    for (auto it = badges_.begin(); it != badges_.end();) {
        if (!keep.contains(it.key()) || !it.value()) {
            delete it.value().data();
            badgeAreas_.remove(it.key());
            used_.remove(it.key());
            it = badges_.erase(it);
        } else {
            ++it;
        }
    }
    // Weather badges, above everything.
    keep.clear();
    for (const MonthWeekRowModel::Cell &cell : model_.cells) {
        if (!cell.weather)
            continue;
        keep.insert(cell.key);
        // The static cast holds because weather_ is filled only a few lines below, and only with
        // WeatherArea.
        auto *area = static_cast<WeatherArea *>(weather_.value(cell.key).data());
        if (!area) {
            area = new WeatherArea(this, this);
            weather_.insert(cell.key, area);
            area->show();
        }
        area->setBadge(cell);
        area->setGeometry(pixelRect(cell.weather->rect.translated(0, top)));
    }
    for (auto it = weather_.begin(); it != weather_.end();) {
        if (!keep.contains(it.key()) || !it.value()) {
            delete it.value().data();
            it = weather_.erase(it);
        } else {
            ++it;
        }
    }
    // New widgets start on top of their siblings, so the stacking is restored once everything
    // exists. Trimming comes last, when used_ counts the areas made in this pass.
    restack();
    trimAreas();
}

// A day's area at another width: its config, names and targets are what they were.
void MonthWeekRowView::moveDayArea(QWidget *region, const MonthWeekRowModel::Cell &cell)
{
    region->setGeometry(pixelRect(cell.rect.translated(0, headerHeight())));
    if (auto *target = region->findChild<MonthOverflowHoverTarget *>())
        target->setGeometry(0, 0, int(std::ceil(cell.rect.width())), int(std::ceil(model_.dateRowHeight)));
}

// The area of one bar, made when missing, above the cells.
void MonthWeekRowView::syncBar(const MonthWeekRowModel::Bar &bar)
{
    const double top = headerHeight();
    const bool horizontal = input_.settings.scrollDirection() == QLatin1String("horizontal");
    const qint64 holdMs = horizontal ? 350 : 500;
    QWidget *outer = bars_.value(bar.key).data();
    BarArea *area = barAreas_.value(bar.key).data();
    const bool wrapped = bar.touchMenu;
    // A bar with a touch menu is wrapped in a gesture region, while a plain one stands as the
    // BarArea itself. When a bar changes from one kind to the other its widget cannot be reused
    // and is made anew.
    if (outer && (qobject_cast<CalendarDateGestureRegion *>(outer) != nullptr) != wrapped) {
        delete outer;
        outer = nullptr;
        area = nullptr;
    }
    // Both pointers are needed: if either widget is gone, the remaining one is deleted and the
    // pair is made again. Deleting a null pointer does nothing.
    if (!outer || !area) {
        delete outer;
        if (wrapped) {
            area = new BarArea(this, nullptr);
            outer = new CalendarDateGestureRegion(area, {}, this);
        } else {
            area = new BarArea(this, this);
            outer = area;
        }
        // Made once with the area; further down it is found again as the area's child and given
        // the current date and event.
        new CalendarEditorAnchor(area, CalendarEditorAnchor::Config{model_.layout.dates[bar.columns.first()],
                                                                   bar.event, CalendarEditorAnchor::datePriority,
                                                                   {}});
        bars_.insert(bar.key, outer);
        barAreas_.insert(bar.key, area);
        // The serial only grows, so a larger number means a more recent use, and trimAreas() drops
        // the smallest.
        used_.insert(bar.key, ++useSerial_);
        outer->show();
    }
    area->setBar(bar);
    area->setDraggable(bar.draggable);
    if (auto *anchor = area->findChild<CalendarEditorAnchor *>())
        anchor->setConfig(CalendarEditorAnchor::Config{model_.layout.dates[bar.columns.first()], bar.event,
                                                       CalendarEditorAnchor::datePriority, {}});
    if (wrapped) {
        auto *region = static_cast<CalendarDateGestureRegion *>(outer);
        CalendarDateGestureRegion::Config config;
        config.date = model_.layout.dates[bar.columns.first()];
        config.longPressDurationMs = holdMs;
        const QPointer<BarArea> guard = area;
        // Passes the pressed day instead of the region's date, which is the bar's first day:
        // holding a Tuesday to Thursday bar on Wednesday opens Wednesday's menu. The region has no
        // tap handlers, as taps belong to the BarArea inside it.
        config.onDateMenu = [this, guard](CivilDate, QPointF p) {
            if (callbacks_.onDateMenuStart && guard)
                callbacks_.onDateMenuStart(guard->day(), p);
        };
        config.onDateMenuMove = [this](QPointF p) {
            if (callbacks_.onDateMenuUpdate)
                callbacks_.onDateMenuUpdate(p);
        };
        config.onDateMenuEnd = [this] {
            if (callbacks_.onDateMenuEnd)
                callbacks_.onDateMenuEnd();
        };
        config.onDateMenuCancel = [this] {
            if (callbacks_.onDateMenuCancel)
                callbacks_.onDateMenuCancel();
        };
        region->setConfig(config);
        region->setObjectName(bar.key + QStringLiteral("-region"));
    }
    outer->setGeometry(pixelRect(bar.rect.translated(0, top)));
}

// The area of one "+n" badge, made when missing, above the bars.
void MonthWeekRowView::syncBadge(const MonthWeekRowModel::Badge &badge)
{
    const double top = headerHeight();
    const QString key = monthDateKey(badge.date);
    QWidget *outer = badges_.value(key).data();
    auto *target = qobject_cast<MonthOverflowHoverTarget *>(outer);
    // The same replacement as in syncBar(): a badge either sits inside a hover target or stands
    // alone, and switching between the two needs new widgets.
    if (outer && bool(target) != badge.hoverTarget) {
        delete outer;
        outer = nullptr;
        target = nullptr;
    }
    BadgeArea *area = badgeAreas_.value(key).data();
    if (!outer || !area) {
        delete outer;
        if (badge.hoverTarget) {
            target = new MonthOverflowHoverTarget(badge.column, this);
            target->setMouseTracking(true);
            area = new BadgeArea(this, target);
            outer = target;
        } else {
            area = new BadgeArea(this, this);
            outer = area;
        }
        badges_.insert(key, outer);
        badgeAreas_.insert(key, area);
        used_.insert(key, ++useSerial_);
        outer->show();
        area->show();
    }
    if (target)
        target->setColumn(badge.column);
    area->setBadge(badge);
    outer->setGeometry(pixelRect(badge.rect.translated(0, top)));
    // Inside a hover target the badge's area fills it, in the target's own coordinates. Standing
    // alone, it was placed by the line above.
    if (target)
        area->setGeometry(0, 0, outer->width(), outer->height());
}

// Bars under badges, badges under the weather badges, the header on top.
void MonthWeekRowView::restack()
{
    // raise() puts a widget on top of its siblings, so the order of these loops gives the final
    // stack, and a group handled later covers the earlier ones. Each thumbnail follows its own
    // bar.
    for (const MonthWeekRowModel::Bar &bar : model_.bars) {
        if (QWidget *outer = bars_.value(bar.key).data())
            outer->raise();
        if (QWidget *thumb = thumbnails_.value(bar.key).data())
            thumb->raise();
    }
    for (const MonthWeekRowModel::Badge &badge : model_.badges)
        if (QWidget *outer = badges_.value(monthDateKey(badge.date)).data())
            outer->raise();
    for (const MonthWeekRowModel::Cell &cell : model_.cells)
        if (QWidget *area = weather_.value(cell.key).data())
            area->raise();
    if (header_)
        header_->raise();
}

// Returns the BarArea even when a gesture region wraps it, or null if the model has no bar with
// this key. Asking for an area that stands renews its serial, so it is dropped later.
QWidget *MonthWeekRowView::standBar(const QString &key)
{
    if (bars_.value(key)) {
        used_.insert(key, ++useSerial_);
        return barAreas_.value(key).data();
    }
    for (const MonthWeekRowModel::Bar &bar : model_.bars) {
        if (bar.key != key)
            continue;
        syncBar(bar);
        // The new widget starts on top and would cover badges, weather and header.
        restack();
        return barAreas_.value(key).data();
    }
    return nullptr;
}

// Works as standBar() does, keyed by date, and likewise returns the inner area and not the hover
// target around it.
QWidget *MonthWeekRowView::standBadge(const QString &dateKey)
{
    if (badges_.value(dateKey)) {
        used_.insert(dateKey, ++useSerial_);
        return badgeAreas_.value(dateKey).data();
    }
    for (const MonthWeekRowModel::Badge &badge : model_.badges) {
        if (monthDateKey(badge.date) != dateKey)
            continue;
        syncBadge(badge);
        restack();
        return badgeAreas_.value(dateKey).data();
    }
    return nullptr;
}

void MonthWeekRowView::reach(QPointF position)
{
    // From row coordinates to those of the model: y = 54 below a header of 24 is 30.
    const QPointF at = position - QPointF(0, headerHeight());
    // Badges lie above bars.
    bool found = false;
    // Only one area is made for a position: the first badge that contains it, and bars are tried
    // only when no badge does. The order mirrors restack(), so the area made is the one that will
    // take the press.
    for (const MonthWeekRowModel::Badge &badge : model_.badges)
        if (!found && QRectF(pixelRect(badge.rect)).contains(at)) {
            standBadge(monthDateKey(badge.date));
            found = true;
        }
    for (const MonthWeekRowModel::Bar &bar : model_.bars)
        if (!found && QRectF(pixelRect(bar.rect)).contains(at)) {
            standBar(bar.key);
            found = true;
        }
    trimAreas();
}

void MonthWeekRowView::trimAreas()
{
    // Never under a press (the area may be the one it landed on), nor while
    // everything must stand; the dragged bar and the one pressed last stay.
    if (QAccessible::isActive() || !ui::PointerRouter::instance().downPointers().empty())
        return;
    // Drops the least recently used area until the limit holds: with serials 4, 9 and 6 and room
    // for two, the one with 4 goes. The loop ends, as each pass removes one entry or returns.
    while (used_.size() > standingAreaLimit) {
        QString oldest;
        quint64 least = 0;
        for (auto it = used_.cbegin(); it != used_.cend(); ++it) {
            if (it.key() == draggedBar_ || it.key() == pressed_)
                continue;
            // An empty key means no candidate yet, so the first one that may go is taken whatever
            // its serial.
            if (oldest.isEmpty() || it.value() < least) {
                oldest = it.key();
                least = it.value();
            }
        }
        // Only the dragged and the pressed area are left, and those stay even above the limit.
        if (oldest.isEmpty())
            return;
        used_.remove(oldest);
        // Later: it may be handling the event that let it go.
        QWidget *outer = bars_.contains(oldest) ? bars_.take(oldest).data() : badges_.take(oldest).data();
        // Taken out of the tables before the widget is really gone, so a new area for the same key
        // can be made in the meantime without meeting the old one.
        barAreas_.remove(oldest);
        badgeAreas_.remove(oldest);
        if (outer) {
            // The widget lives on until the event loop runs again; hidden, it gets no more mouse
            // input until then.
            outer->hide();
            ui::markUnmounted(outer);
            outer->deleteLater();
        }
    }
}

void MonthWeekRowView::setHovered(std::optional<int> column)
{
    // Mouse moves come in far more often than the column changes, and only a change needs a
    // repaint.
    if (column == hovered_)
        return;
    hovered_ = column;
    update();
}

void MonthWeekRowView::mouseMoveEvent(QMouseEvent *event)
{
    if (environment_.pointer) {
        // A column that exists but is not visible counts as no column, which also clears the tint.
        // The header shifts only y, so the row's x fits the model's edges as it is.
        const std::optional<int> column = model_.columns.columnAt(event->position().x());
        setHovered(column && *column < model_.visible.size() && model_.visible[*column] ? column : std::nullopt);
    }
    ui::View::mouseMoveEvent(event);
}

void MonthWeekRowView::leaveEvent(QEvent *event)
{
    setHovered(std::nullopt);
    ui::View::leaveEvent(event);
}

void MonthWeekRowView::paintCell(QPainter &p, const MonthWeekRowModel::Cell &cell) const
{
    const ColorScheme &scheme = environment_.scheme;
    const CalendarDateSelectionColors &sel = environment_.selection;
    // Two drop highlights exist. dropCell_ replaces the cell's fill and is set by the drop targets
    // on desktop hosts; dropColumn_ lays a rounded wash over the fill and is set through
    // dropHover() on phone hosts.
    p.fillRect(cell.rect, cell.key == dropCell_ ? model_.dropHoverColor : cell.fill);
    if (dropColumn_ == cell.column) {
        const QColor highlight = ui::roleColor(ui::tokens::dropHighlight.of(environment_.dark), 0.5);
        QPainterPath path;
        path.addRoundedRect(cell.rect, 4, 4);
        p.fillPath(path, highlight);
    }
    if (cell.borderWidth > 0) {
        p.save();
        p.setPen(QPen(cell.borderColor, cell.borderWidth));
        p.setBrush(Qt::NoBrush);
        // A stroke is centred on its path, so moving in by half its width keeps it inside the
        // cell: a border of 2 on a cell from 100 to 200 runs along 101 and 199.
        const double inset = cell.borderWidth / 2;
        p.drawRect(cell.rect.adjusted(inset, inset, -inset, -inset));
        p.restore();
    }
    // The date band.
    p.save();
    // The clip is given in row coordinates, so it must come before the translation. After that the
    // header's rectangles count from the cell's left edge.
    p.setClipRect(QRectF(cell.rect.left(), 0, cell.rect.width(), model_.dateRowHeight), Qt::IntersectClip);
    p.setOpacity(cell.headerOpacity);
    p.translate(cell.rect.left(), 0);
    const QRectF band(0, 0, cell.rect.width(), model_.dateRowHeight);
    const QRectF marker = cell.compactHeader ? cell.compactHeader->markerRect : band.adjusted(0, 2, 0, -2);
    // The red ring of today is drawn only around a selected marker. On other days, and on an
    // unselected today, this block adds none.
    if (cell.markerSelected) {
        QPainterPath path;
        path.addRoundedRect(marker, 6, 6);
        p.fillPath(path, QColor::fromRgba(sel.background));
        if (cell.isToday) {
            p.setPen(QPen(ui::roleColor(ui::tokens::todayRed), 1.5));
            p.drawPath(path);
        }
    }
    if (cell.strip)
        p.fillRect(QRectF(0, 0, band.width(), 4), *cell.strip);
    // A cell needs headerLayout or compactHeader: the second is read without a test whenever the
    // first is missing.
    const QRectF dateRect =
        cell.headerLayout ? cell.headerLayout->dateRect : cell.compactHeader->dateRect;
    p.setPen(cell.dateColor);
    p.setFont(cell.dateFont);
    ui::drawTextLine(p, dateRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, cell.dayNumber);
    p.setPen(cell.lunarColor);
    if (cell.headerLayout) {
        if (!cell.lunarParts.isEmpty() && !cell.lunarRect.isEmpty())
            drawScaledText(p, cell.lunarRect, cell.lunarParts.join(QLatin1Char(' ')), cell.lunarFont,
                           cell.lunarScale, Qt::AlignLeft | Qt::AlignBottom);
    } else if (cell.compactHeader && cell.compactHeader->lunarRect) {
        // With compact weather the lunar text moves to the right side of its box. Text that wraps
        // is centred vertically, while a single line rests on the bottom.
        const MonthCompactHeader &h = *cell.compactHeader;
        drawScaledText(p, *h.lunarRect, h.lunar.text, cell.lunarFont, h.lunarScale,
                       (cell.compactWeather ? Qt::AlignRight : Qt::AlignLeft) |
                           (h.lunar.wraps ? Qt::AlignVCenter : Qt::AlignBottom));
    }
    // Ends the band's clip, opacity and shift, so the frame and the metadata below are placed in
    // row coordinates and unaffected by headerOpacity.
    p.restore();
    Q_UNUSED(scheme)
    // The export frame.
    if (cell.exported) {
        p.save();
        p.setPen(QPen(QColor::fromRgba(environment_.scheme.primary), 2));
        p.setBrush(Qt::NoBrush);
        const QRectF frame = cell.rect.adjusted(3, 3, -3, -3);
        // The frame lies 3 inside the cell, so a cell no more than 6 wide or high has no room for
        // one.
        if (frame.width() > 0 && frame.height() > 0)
            p.drawRoundedRect(frame, 4, 4);
        p.restore();
    }
    // The metadata line.
    if (cell.metadata) {
        const MonthWeekRowModel::Metadata &line = *cell.metadata;
        p.save();
        p.setOpacity(line.opacity);
        p.setPen(line.color);
        drawScaledText(p, line.rect, line.text, line.font, line.scale,
                       line.centredTop ? Qt::AlignHCenter | Qt::AlignTop : Qt::AlignCenter);
        p.restore();
    }
}

// Paints at the origin, and the caller moves the painter to the bar's place. This lets the row and
// the floating drag copy share it. The completed rectangles must be relative to the bar.
void paintMonthBar(QPainter &p, const MonthWeekRowModel::Bar &bar, bool dark)
{
    p.save();
    const QRectF box(0, 0, bar.rect.width(), bar.rect.height());
    p.setClipRect(box, Qt::IntersectClip);
    p.fillRect(box, bar.fill);
    if (bar.stripeWidth > 0)
        p.fillRect(QRectF(0, 0, bar.stripeWidth, box.height()), bar.color);
    if (bar.borderWidth > 0) {
        p.setPen(QPen(bar.borderColor, bar.borderWidth));
        p.setBrush(Qt::NoBrush);
        const double inset = bar.borderWidth / 2;
        p.drawRect(box.adjusted(inset, inset, -inset, -inset));
    }
    // Title and time are centred as one block: in a bar 30 high, a title of 14 and a time of 12
    // make 26, so the title starts at 2 and the time at 16. A block taller than the bar gets a
    // negative start and is cut equally above and below.
    const double block = bar.titleLineHeight + (bar.time ? bar.timeLineHeight : 0);
    double y = (box.height() - block) / 2;
    // Keeps 4 free on the right: a bar of 100 with a left padding of 6 leaves 90. A very narrow
    // bar gets a width of 0, not a negative one.
    const QRectF textBox(bar.leftPadding, y, std::max(box.width() - bar.leftPadding - 4, 0.0), bar.titleLineHeight);
    p.setPen(bar.text);
    p.setFont(bar.titleFont);
    ui::drawTextLine(p, textBox, Qt::AlignLeft | Qt::AlignVCenter, bar.title);
    if (bar.time) {
        y += bar.titleLineHeight;
        QColor timeColor = bar.text;
        // Multiplies the alpha instead of setting it, so a title colour already faded to 0.5 gives
        // a time at 0.4.
        timeColor.setAlphaF(timeColor.alphaF() * 0.8);
        p.setPen(timeColor);
        p.setFont(bar.timeFont);
        ui::drawTextLine(p, QRectF(bar.leftPadding, y, textBox.width(), bar.timeLineHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, *bar.time);
    }
    // Drawn after the text, so that the wash and the line run over the title. There can be several
    // rectangles, so parts of one bar can be marked as completed on their own.
    for (const QRectF &done : bar.completedRects) {
        p.fillRect(done, ui::roleColor(ui::tokens::completedWash.of(dark)));
        p.fillRect(QRectF(done.left() + 2, done.center().y() - 0.25, std::max(done.width() - 4, 0.0), 0.5),
                   ui::roleColor(ui::tokens::monthCompletedLine.of(dark)));
    }
    p.restore();
}

void MonthWeekRowView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.translate(0, headerHeight());
    // Limits painting to the body as the model sees it, so nothing reaches into the weekday header
    // above.
    p.setClipRect(QRectF(QPointF(0, 0), model_.size));
    const ColorScheme &scheme = environment_.scheme;
    // Later layers cover earlier ones: cells, bars, badges, the week number, grid lines, the hover
    // tint and then the weather. Grid lines therefore run over bars, and the tint does not dull
    // the weather icons.
    for (const MonthWeekRowModel::Cell &cell : model_.cells)
        paintCell(p, cell);
    for (const MonthWeekRowModel::Bar &bar : model_.bars) {
        p.save();
        // A bar being dragged stays faint in its place.
        p.setOpacity(bar.opacity * (bar.key == draggedBar_ ? 0.25 : 1));
        p.translate(bar.rect.topLeft());
        paintMonthBar(p, bar, environment_.dark);
        p.restore();
    }
    for (const MonthWeekRowModel::Badge &badge : model_.badges) {
        QColor fill = QColor::fromRgba(scheme.outline);
        fill.setAlphaF(0.85);
        QPainterPath path;
        path.addRoundedRect(badge.rect, 4, 4);
        p.fillPath(path, fill);
        p.setPen(ui::roleColor(ui::tokens::inkOnColor));
        p.setFont(badge.font);
        ui::drawTextLine(p, badge.rect, Qt::AlignCenter, badge.text);
    }
    if (model_.weekNumber) {
        const MonthWeekRowModel::WeekNumber &wn = *model_.weekNumber;
        paintMonthWeekNumberColumn(p, wn.rect, scheme);
        // A zero onSurfaceVariant is taken as not set and replaced by onSurface.
        p.setPen(QColor::fromRgba(scheme.onSurfaceVariant ? scheme.onSurfaceVariant : scheme.onSurface));
        drawScaledText(p, wn.textRect, wn.text, wn.font, wn.scale, Qt::AlignCenter);
    }
    model_.grid.paint(p, model_.size);
    // Needs the edge to the right of the column as well, which gives the tint its width.
    if (hovered_ && *hovered_ + 1 < model_.columns.edges.size()) {
        QColor tint = QColor::fromRgba(scheme.onSurface);
        tint.setAlphaF(0.04);
        p.fillRect(QRectF(model_.columns.edges[*hovered_], 0,
                          model_.columns.edges[*hovered_ + 1] - model_.columns.edges[*hovered_], model_.size.height()),
                   tint);
    }
    for (const MonthWeekRowModel::Cell &cell : model_.cells) {
        if (!cell.weather)
            continue;
        const MonthWeekRowModel::WeatherBadge &w = *cell.weather;
        p.save();
        p.setOpacity(w.opacity);
        const double pad = monthWeatherBadgePadding(w.rect.size(), w.padding);
        const QColor surface = QColor::fromRgba(scheme.surface);
        // Mixes the translucent tint with the surface into one opaque colour: a red of 1.0 at
        // alpha 0.2 over 0.5 gives 0.6. The mix is not painted; it only tells calendarWeatherInk()
        // what the icon stands against.
        const double a = w.tint.alphaF();
        const QColor background = QColor::fromRgbF(w.tint.redF() * a + surface.redF() * (1 - a),
                                                   w.tint.greenF() * a + surface.greenF() * (1 - a),
                                                   w.tint.blueF() * a + surface.blueF() * (1 - a));
        paintCalendarWeatherIcon(p, w.weather.code, w.rect.adjusted(pad, pad, -pad, -pad),
                                 calendarWeatherInk(QColor::fromRgba(scheme.primary), background));
        p.restore();
    }
}

// An empty key clears the highlight. An unchanged key returns early, as move events repeat while
// the pointer stays in one cell.
void MonthWeekRowView::setDropCell(const QString &key)
{
    if (dropCell_ == key)
        return;
    dropCell_ = key;
    update();
}

std::optional<int> MonthWeekRowView::dropColumnAt(QPointF viewPosition) const
{
    if (!isVisible() || model_.visible.isEmpty())
        return std::nullopt;
    const QPointF local = mapFrom(window(), viewPosition);
    if (!QRectF(rect()).contains(local))
        return std::nullopt;
    // A position scrolled out of view is no day.
    for (const QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (!QRectF(w->rect()).contains(w->mapFrom(window(), viewPosition)))
            return std::nullopt;
    // Hidden columns take no drops, just as they take no hover.
    const std::optional<int> column = model_.columns.columnAt(local.x());
    if (!column || *column >= model_.visible.size() || !model_.visible[*column])
        return std::nullopt;
    return column;
}

void MonthWeekRowView::dropHover(std::optional<QPointF> viewPosition)
{
    if (!isVisible())
        return;
    const std::optional<int> column = viewPosition ? dropColumnAt(*viewPosition) : std::nullopt;
    // Staying within a column ends here, so the haptic tick comes once per column entered. Leaving
    // the days clears the highlight without a tick.
    if (column == dropColumn_)
        return;
    dropColumn_ = column;
    if (column)
        ui::Haptics::instance().play(ui::Haptics::Feedback::lightImpact);
    update();
}

// Who takes a drop depends on the host. Without a move callback nobody does. On desktop hosts the
// day cells do, and the row catches what lands on bars and badges. On phone hosts the registry
// asks the row if there is one, and otherwise the row has a single target of its own.
void MonthWeekRowView::syncDropTargets()
{
    const bool phone = environment_.hostPlatform == TargetPlatform::other;
    const bool accepting = bool(callbacks_.onEventMove);
    // Day cells take drops on other hosts.
    for (const MonthWeekRowModel::Cell &cell : model_.cells) {
        auto *region = qobject_cast<CalendarDateGestureRegion *>(cells_.value(cell.key).data());
        if (!region)
            continue;
        QWidget *content = region->child();
        // Looks only at direct children, which is where the target made below is attached, and not
        // at anything nested deeper in the cell.
        auto *target = content->findChild<ui::DropTarget *>(QString(), Qt::FindDirectChildrenOnly);
        if (phone || !accepting) {
            delete target;
            continue;
        }
        const QPointer<MonthWeekRowView> self = this;
        const QString key = cell.key;
        const CivilDate date = cell.date;
        ui::DropTarget::Config config;
        // Tested when something is dragged over, so a callback removed since then refuses the
        // drop. Data that carries no calendar event is refused as well.
        config.willAccept = [self](const ui::DragData &data, QPointF) {
            return self && self->callbacks_.onEventMove && month_drag::droppedEvent(data).has_value();
        };
        config.onMove = [self, key](const ui::DragData &, QPointF) {
            if (self)
                self->setDropCell(key);
        };
        // Clears only its own highlight: if the next cell's move arrives before this leave,
        // dropCell_ already names that cell and must stay.
        config.onLeave = [self, key](const ui::DragData &) {
            if (self && self->dropCell_ == key)
                self->setDropCell(QString());
        };
        config.onAccept = [self, date](const ui::DragData &data, QPointF) {
            if (!self)
                return;
            // The highlight goes before the move callback runs, so it does not linger while the
            // owner handles the drop.
            self->setDropCell(QString());
            month_drag::acceptDrop(self->callbacks_.onEventMove, data, date);
        };
        if (target)
            target->setConfig(std::move(config));
        else
            new ui::DropTarget(content, std::move(config));
    }

    // The row: what no cell takes (over a bar or a badge), and on phone hosts
    // without a registry every drop.
    const bool rowTarget = accepting && !(phone && registry_);
    if (!rowTarget) {
        delete rowTarget_;
        rowTarget_ = nullptr;
        return;
    }
    const QPointer<MonthWeekRowView> self = this;
    ui::DropTarget::Config config;
    config.willAccept = [self](const ui::DragData &data, QPointF) {
        return self && self->callbacks_.onEventMove && month_drag::droppedEvent(data).has_value();
    };
    if (phone) {
        // Phones highlight through dropHover(), which adds the haptic tick and ignores positions
        // scrolled out of view.
        config.onMove = [self](const ui::DragData &, QPointF p) {
            if (self)
                self->dropHover(p);
        };
        config.onLeave = [self](const ui::DragData &) {
            if (self)
                self->dropHover(std::nullopt);
        };
    } else {
        // Over a bar or a badge the day under it is highlighted as over the rest of its cell.
        config.onMove = [self](const ui::DragData &, QPointF p) {
            if (!self)
                return;
            // The target is the whole row, so the position is mapped from the window and shifted
            // below the header before the column is looked up.
            const QPointF local = self->mapFrom(self->window(), p) - QPointF(0, self->headerHeight());
            const std::optional<int> column = self->model_.columns.columnAt(local.x());
            const MonthWeekRowModel::Cell *cell = column ? self->model_.cellAt(*column) : nullptr;
            self->setDropCell(cell ? cell->key : QString());
        };
        config.onLeave = [self](const ui::DragData &) {
            if (self)
                self->setDropCell(QString());
        };
    }
    // The day is worked out again from the release position instead of being taken from the
    // highlight. If no visible column lies there, the event is not moved.
    config.onAccept = [self, phone](const ui::DragData &data, QPointF p) {
        if (!self)
            return;
        std::optional<int> column;
        if (phone) {
            column = self->dropColumnAt(p);
            // Cleared directly, because dropHover() returns early for a row that is not visible
            // and would leave the highlight set.
            self->dropColumn_.reset();
            self->update();
        } else {
            self->setDropCell(QString());
            const QPointF local = self->mapFrom(self->window(), p) - QPointF(0, self->headerHeight());
            column = self->model_.columns.columnAt(local.x());
            if (column && (*column >= self->model_.visible.size() || !self->model_.visible[*column]))
                column.reset();
        }
        if (column)
            month_drag::acceptDrop(self->callbacks_.onEventMove, data, self->model_.layout.dates[*column]);
    };
    if (rowTarget_)
        rowTarget_->setConfig(std::move(config));
    else
        rowTarget_ = new ui::DropTarget(this, std::move(config));
}
