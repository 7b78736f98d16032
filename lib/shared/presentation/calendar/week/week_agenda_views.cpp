/*
 * Shows a run of dates as day panels, laid out either as stacked rows with a sideways strip of
 * cards or as tiles with a scrolling list. WeekAgendaViews turns its config into tiles, makes or
 * reuses a WeekAgendaDay per shown date, hands it a fresh Inputs, places it and builds it in the
 * same pass. A panel reads the config back through its views pointer, so callbacks, the selected
 * date and the painting flag have one source. Scroll offsets live in a map owned by the views,
 * which lets them outlast the panels and strips that use them. Changes in the decoration store or
 * the dragged event mark the views for a rebuild, while a resize just places the parts again.
 */
#include "shared/presentation/calendar/week/week_agenda_views.h"

#include "shared/app/app_scope.h"
#include "shared/app/drag_and_drop.h"
#include "shared/app/gesture_recognizers.h"
#include "shared/app/paint_effect.h"
#include "shared/app/pointer_router.h"
#include "shared/app/tall_fill.h"
#include "shared/app/theme.h"
#include "shared/app/two_sided_scroll_view.h"
#include "shared/models/app_settings.h"
#include "shared/presentation/calendar/agenda/duo_agenda_date_header.h"
#include "shared/presentation/calendar/cards/day_horizontal_strip.h"
#include "shared/presentation/calendar/cards/duo_agenda_event_cell.h"
#include "shared/presentation/calendar/cards/month_event_drag.h"
#include "shared/presentation/calendar/dates/calendar_date_gesture_region.h"
#include "shared/presentation/calendar/dates/calendar_strip_bottom_aligned_text.h"
#include "shared/presentation/calendar/weather/calendar_weather.h"
#include "shared/presentation/calendar/week/week_drop_highlight.h"
#include "shared/presentation/common/input/desktop_input_target.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/pixel_font.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/decorations/calendar_date_selection_colors.h"
#include "shared/services/decorations/calendar_strip_date_colors.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/icu_date_format.h"
#include "shared/utils/json.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// Hands out a reference into the workspace's settings, not a copy.
const AppSettings &weekSettings(QWidget *w) { return MirvoContext::repo(w).workspace().settings(); }

// A named style's font at a size the layout fixes: not scaled with the text size.
QFont weekFixedFont(const ui::ThemeData &theme, double size, QFont::Weight weight = QFont::Normal)
{
    return pixelFont(theme.font(ui::TextTheme::bodyMedium), size, weight);
}

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// A date header's box: an optional fill and an optional border over it.
class WeekDateBox final : public QWidget {
public:
    WeekDateBox(std::optional<QColor> fill, std::optional<QColor> border, QWidget *parent)
        : QWidget(parent), fill_(fill), border_(border)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (fill_)
            p.fillRect(rect(), *fill_);
        if (border_) {
            p.setPen(QPen(*border_, 1));
            p.setBrush(Qt::NoBrush);
            // A pen 1 wide is centred on its path, so the half pixel inset keeps the whole stroke
            // inside the widget. In a box 100 wide the path runs from 0.5 to 99.5.
            p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }

private:
    std::optional<QColor> fill_;
    std::optional<QColor> border_;
};

// The touch row header's content: a column 52 wide, 4 inside every edge,
// centred and shrunk as a whole (in paint) when the row is too low for it.
class WeekFittedColumn final : public QWidget {
public:
    static constexpr int columnWidth = 52;
    static constexpr int inset = 4;

    explicit WeekFittedColumn(QWidget *parent) : QWidget(parent), column_(new QWidget(this))
    {
        column_->setFixedWidth(columnWidth);
        // The column is in no layout of this widget, so nothing else would resize it when its
        // labels change. Its layout requests are watched here and lead to place().
        column_->installEventFilter(this);
    }
    QWidget *column() const { return column_; }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            place();
        // False lets the column's own layout handle the request as well.
        return false;
    }

private:
    void place()
    {
        const int natural = column_->sizeHint().height();
        const QRectF room = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        // The scale stays at 1 when the content fits, and also when either height is zero or less,
        // which avoids dividing by zero. In a row 56 high the room is 48, so a column of natural
        // height 60 gets 0.8.
        const double scale = natural > 0 && room.height() > 0 ? std::min(1.0, room.height() / natural) : 1.0;
        const QPointF centre = room.center();
        // The geometry keeps the natural height even when it is more than the room; the shrinking
        // is left to the paint effect below. With the row 56 high and the column 60 high, the top
        // lies at 28 - 30 = -2.
        column_->setGeometry(int(std::lround(centre.x() - columnWidth / 2.0)), int(std::lround(centre.y() - natural / 2.0)),
                             columnWidth, natural);
        ui::PaintTransformEffect::on(column_)->set(1, scale);
    }

    QWidget *column_;
};

// The list's arrow: a chevron turned up or down.
void paintWeekArrow(QPainter &p, const QRectF &box, bool up, const QColor &color)
{
    p.save();
    p.translate(box.center());
    // The origin was moved to the box's centre first, so the turn happens in place. Positive
    // angles turn clockwise on screen: 90 makes the right chevron point down, -90 up.
    p.rotate(up ? -90 : 90);
    paintGlyph(p, Glyph::chevronRight, QRectF(-box.width() / 2, -box.height() / 2, box.width(), box.height()), color);
    p.restore();
}

} // namespace

// ---- the viewport

// The rows' hairlines, one physical pixel high between two rows, over the panels.
class WeekAgendaViews::Hairlines final : public QWidget {
public:
    explicit Hairlines(WeekAgendaViews *views) : QWidget(views), views_(views)
    {
        // This widget covers the panels completely, so without the attribute it would take their
        // presses.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // In list mode the panels draw their own separators in Decor.
        if (!views_->config().rows)
            return;
        const ColorScheme &scheme = ui::Theme::read(this).scheme();
        const QColor color = ui::roleColor(scheme.outlineVariant ? scheme.outlineVariant : scheme.onSurface, 0.35);
        // One physical pixel in logical units: 0.5 at a device pixel ratio of 2.
        const double line = 1.0 / devicePixelRatioF();
        QPainter p(this);
        for (const WeekTile &tile : views_->tiles()) {
            if (!tile.bottomSeparator())
                continue;
            // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the
            // edge. A tile at top 100 and 50 high gives 150, and at ratio 2 the line covers 149.75
            // to 150.25.
            const double y = tile.placed(size()).bottom() + 1;
            p.fillRect(QRectF(0, y - line / 2, width(), line), color);
        }
    }

private:
    WeekAgendaViews *views_;
};

WeekAgendaViews::WeekAgendaViews(Config config, QWidget *parent, Clock &clock)
    : View(parent), config_(std::move(config)), clock_(&clock)
{
    // Made before the first rebuild, because place() uses it without a check.
    hairlines_ = new Hairlines(this);
    listen();
    markNeedsRebuild();
}

WeekAgendaViews::~WeekAgendaViews()
{
    // Both listeners call back into this object with a plain this, so they end before the members
    // go.
    storeListener_.reset();
    dragListener_.reset();
}

void WeekAgendaViews::setConfig(Config config)
{
    config_ = std::move(config);
    listen();
    markNeedsRebuild();
}

// Brings the two subscriptions in line with the config. The pointers are compared with the ones
// last listened to, so a new config with the same store neither subscribes again nor starts
// another load. A null pointer just ends the old subscription.
void WeekAgendaViews::listen()
{
    if (listenedStore_ != config_.decorations) {
        listenedStore_ = config_.decorations;
        storeListener_.reset();
        if (listenedStore_) {
            storeListener_ = listenedStore_->listen([this] { markNeedsRebuild(); });
            // A store that cannot load shows no painted days.
            runDetached(listenedStore_->initialize(), [](const QString &) {});
        }
    }
    if (listenedDrag_ != config_.draggedEvent) {
        listenedDrag_ = config_.draggedEvent;
        dragListener_.reset();
        if (listenedDrag_)
            dragListener_ = listenedDrag_->listen([this] { markNeedsRebuild(); });
    }
}

// Finds the panel by its date and not by its place in panels_, since dates outside the calendar
// get no panel and shift the ones after them. If the first of the days is left out, index 1 is
// panels_[0]. An index out of range gives null.
WeekAgendaDay *WeekAgendaViews::panel(int index) const
{
    for (WeekAgendaDay *day : panels_)
        if (index >= 0 && index < config_.days.size() && day->date() == config_.days.at(index))
            return day;
    return nullptr;
}

void WeekAgendaViews::showWeather(const CivilDate &date)
{
    // The callback is copied before the call, so it can lead to setConfig() without destroying the
    // function that is running.
    if (const auto show = config_.onShowWeather)
        show(date);
}

// Works out the tiles, then matches dates with the panels of the last build, so that a date that
// stays in view keeps its widget, its scroll position and a gesture in progress. Panels left
// unmatched are dropped at the end.
void WeekAgendaViews::rebuild()
{
    setObjectName(config_.rows ? QStringLiteral("week-rows-view")
                               : QStringLiteral("week-list-view-") + config_.layoutStyle);
    const AppSettings settings = weekSettings(this);
    const AppStrings strings = MirvoContext::strings(this);
    const ui::ThemeData &theme = ui::Theme::of(this);
    const bool desktop = DesktopPanelRoute::isDesktopHost(this);
    tiles_ = config_.rows ? week_agenda::rowsLayout() : week_agenda::layout(config_.layoutStyle);

    MonthCalendarMetadata::DayOptions options;
    options.today = CalendarDates::now(settings.timezone());
    options.weatherByDate = config_.weatherByDate;
    if (config_.decorations) {
        // While the store is switching, its date colours are left out, so days show without them
        // for that time; the opacity is passed on either way.
        if (!config_.decorations->isSwitching())
            options.dateBackgroundColors = config_.decorations->dates();
        options.dateBackgroundOpacity = config_.decorations->opacity();
    }

    // Panels of the last build by object name. Matches are taken out below, and what remains has
    // no place in the new week.
    QHash<QString, WeekAgendaDay *> existing;
    for (WeekAgendaDay *day : panels_)
        existing.insert(day->objectName(), day);
    QList<WeekAgendaDay *> shown;
    for (const WeekTile &tile : tiles_) {
        // A layout may have more tiles than there are days; the surplus tiles stay empty.
        if (tile.index >= config_.days.size())
            continue;
        const CivilDate date = config_.days.at(tile.index);
        // No panel: nothing drawn, nothing to tap, open, add to or drop on.
        if (!week_agenda::inCalendar(date))
            continue;
        WeekAgendaDay::Inputs in;
        in.date = date;
        in.info = MonthCalendarMetadata::day(date, strings.intlLocale(), date, settings, options);
        // Desktop rows take their tint from the strip colours, the same source
        // buildDesktopRowHeader uses for its background, so header and strip agree.
        if (config_.rows && desktop)
            in.tint = CalendarStripDateColors::fromContext({theme.scheme(), theme.theme.platform, settings}, in.info).tint();
        else
            in.tint = week_agenda::tint(in.info, settings, theme.scheme().surface);
        // In rows mode both flags stay off, as Hairlines draws the lines between the rows.
        in.rightSeparator = !config_.rows && tile.rightSeparator();
        in.bottomSeparator = !config_.rows && tile.bottomSeparator();
        // The mode is part of the key because a panel fixes its mode when it is made. Switching
        // between rows and list thus finds no match and gives new panels, even for the same dates.
        const QString key = QStringLiteral("week-%1-%2").arg(config_.rows ? QStringLiteral("true") : QStringLiteral("false"),
                                                              date.toString());
        WeekAgendaDay *day = existing.take(key);
        if (day) {
            day->setInputs(in);
        } else {
            day = new WeekAgendaDay(this, in, this);
            day->setObjectName(key);
            // Qt leaves a child hidden when it is added to a parent that is already visible.
            day->show();
        }
        shown << day;
    }
    // Later: the panel may be handling the event that replaced it.
    for (WeekAgendaDay *gone : std::as_const(existing)) {
        gone->hide();
        ui::markUnmounted(gone);
        gone->deleteLater();
    }
    panels_ = shown;
    // Geometry comes before the build below, since the panels lay out their parts from their own
    // width and height.
    place();
    // In this pass, not one turn later each: the week shows whole in the frame that follows.
    for (WeekAgendaDay *day : std::as_const(panels_))
        day->rebuildIfNeeded();
}

void WeekAgendaViews::resizeEvent(QResizeEvent *event)
{
    View::resizeEvent(event);
    place();
}

void WeekAgendaViews::place()
{
    for (WeekAgendaDay *day : panels_) {
        const int index = int(config_.days.indexOf(day->date()));
        // The tile is looked up by the day's index, as panels_ can be shorter than the list of
        // tiles. A panel without a tile keeps the geometry it had.
        const auto tile = std::find_if(tiles_.begin(), tiles_.end(), [index](const WeekTile &t) { return t.index == index; });
        if (tile != tiles_.end())
            day->setGeometry(tile->placed(size()));
    }
    hairlines_->setGeometry(rect());
    // Panels made in this build were stacked on top of their siblings, so the lines are lifted
    // above them again.
    hairlines_->raise();
    hairlines_->update();
}

// ---- one panel

// What lies over a panel's content: its separators and the list's arrows.
class WeekAgendaDay::Decor final : public QWidget {
public:
    explicit Decor(WeekAgendaDay *day) : QWidget(day), day_(day) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double line = 1.0 / devicePixelRatioF();
        const QColor grey = withOpacity(ui::roleColor(ui::tokens::quietGrey), 0.8);
        if (day_->inputs().rightSeparator)
            ui::fillTallRect(p, QRectF(width() - line, 0, line, height()), grey);
        if (day_->inputs().bottomSeparator)
            p.fillRect(QRectF(0, height() - line, width(), line), grey);
        // The list exists in list mode alone, so for a row the painting ends here.
        if (!day_->list_)
            return;
        // Worked out while painting from the current scroll offset. The offset listener set up in
        // buildList() repaints this widget, which keeps the arrows in step with scrolling.
        const week_agenda::ListArrows arrows = day_->arrows();
        const QRect list = day_->list_->geometry();
        const QColor primary = ui::roleColor(ui::Theme::read(this).scheme().primary);
        const double half = arrowSize / 2.0;
        if (arrows.up) {
            const double centre = list.top() + arrowStripHeight / 2.0;
            paintWeekArrow(p, QRectF(width() / 2.0 - half, centre - half, arrowSize, arrowSize), true, primary);
        }
        if (arrows.down) {
            // The added 1 turns QRect's last inner row into the real lower edge, which makes this
            // arrow the mirror image of the upper one.
            const double centre = list.bottom() + 1 - arrowStripHeight / 2.0;
            paintWeekArrow(p, QRectF(width() / 2.0 - half, centre - half, arrowSize, arrowSize), false, primary);
        }
    }

private:
    WeekAgendaDay *day_;
};

// Creates what lasts as long as the panel: frame, decoration, highlight and drop target. Header,
// weather icon, list and strip wait for rebuild(). The mode is read from the config once, here,
// and object names and scroll keys depend on it.
WeekAgendaDay::WeekAgendaDay(WeekAgendaViews *views, Inputs inputs, QWidget *parent)
    : View(parent), views_(views), inputs_(std::move(inputs)), rows_(views->config().rows)
{
    frame_ = new QWidget(this);
    frame_->setObjectName(QStringLiteral("week-%1-date-%2").arg(rows_ ? QStringLiteral("rows") : QStringLiteral("list"),
                                                                 inputs_.date.toString()));
    decor_ = new Decor(this);
    highlight_ = new WeekDropHighlight(this);
    highlight_->setObjectName(QStringLiteral("week-%1-drop-highlight-%2")
                                  .arg(rows_ ? QStringLiteral("rows") : QStringLiteral("list"), inputs_.date.toString()));

    // Every event payload is taken: month bars, day and week cards, plain events.
    ui::DropTarget::Config drop;
    // The pointer turns null when the panel is destroyed, and the handlers test it first, so a
    // drag that ends after that does nothing.
    const QPointer<WeekAgendaDay> self(this);
    drop.willAccept = [](const ui::DragData &data, QPointF) { return month_drag::droppedEvent(data).has_value(); };
    drop.onMove = [self](const ui::DragData &, QPointF) {
        if (self)
            self->setHovered(true);
    };
    drop.onLeave = [self](const ui::DragData &) {
        if (self)
            self->setHovered(false);
    };
    drop.onAccept = [self](const ui::DragData &data, QPointF) {
        if (!self || !self->views_)
            return;
        // The highlight goes off before the drop is handed on, because the callback may change the
        // config and replace this panel.
        self->setHovered(false);
        const auto onDrop = self->views().onDrop;
        month_drag::acceptDrop(onDrop, data, self->inputs_.date);
    };
    new ui::DropTarget(this, drop);
    markNeedsRebuild();
}

// Ends the offset subscription while the panel is still whole, before its child widgets are
// deleted.
WeekAgendaDay::~WeekAgendaDay() { listOffset_.reset(); }

void WeekAgendaDay::setInputs(Inputs inputs)
{
    inputs_ = std::move(inputs);
    markNeedsRebuild();
}

// Key of this panel in the shared map of scroll offsets. The two prefixes keep a date's sideways
// position in rows mode apart from its vertical one in list mode; buildRows() gives the strip the
// same rows prefix.
QString WeekAgendaDay::storageKey() const
{
    return (rows_ ? QStringLiteral("week-rows-scroll-") : QStringLiteral("week-list-scroll-")) + inputs_.date.toString();
}

bool WeekAgendaDay::selected() const { return views_ && CalendarDates::sameDay(inputs_.date, views().selectedDate); }

// The number of events is passed without the filler item that follows them, so empty space below
// the last card does not count as something to scroll to.
week_agenda::ListArrows WeekAgendaDay::arrows() const
{
    if (!list_)
        return {};
    return week_agenda::listArrows(int(events_.size()), rowHeight_, list_->height(), list_->position().offset());
}

// Counts the event cards that exist as widgets at the moment. The list's last item is the filler,
// so with 3 events and indices 0 to 3 built the result is 3. Null entries of the strip are
// skipped.
int WeekAgendaDay::builtCards() const
{
    int built = 0;
    if (list_) {
        for (qint64 index : list_->builtIndices())
            built += index < events_.size() ? 1 : 0;
    }
    if (strip_) {
        for (QWidget *card : strip_->cards())
            built += card ? 1 : 0;
    }
    return built;
}

void WeekAgendaDay::setHovered(bool on)
{
    // Drag moves call this again and again with the same value; they stop here.
    if (hovered_ == on)
        return;
    hovered_ = on;
    highlight_->setVisible(on);
    highlight_->raise();
}

// Refreshes the cached values first, then makes the header anew and updates the content, and
// places the parts last. The header is cheap and depends on the selection, so it is replaced on
// each build, while list and strip can be kept when keepsContent() allows it.
void WeekAgendaDay::rebuild()
{
    if (!views_)
        return;
    const AppSettings &settings = weekSettings(this);
    // This and the next fields are set before any part is built, since the header, list and strip
    // builders read them instead of asking again.
    desktop_ = DesktopPanelRoute::isDesktopHost(this);
    fontOffset_ = DuoAgendaEventCell::fontOffset(settings.fontSize());
    metadata_ = week_agenda::metadata(inputs_.info, settings, MirvoContext::strings(this).languageCode());
    // Without a callback the day counts as empty. The field is kept because listItem() and
    // arrows() read it later, between builds.
    events_ = views().eventsOn ? views().eventsOn(inputs_.date) : QList<CalendarEvent>();

    // The regions stay across builds (a double click spans the rebuild its
    // first click causes); what they hold is drawn afresh.
    if (!headerRegion_) {
        headerHolder_ = new QWidget(frame_);
        auto *fill = new QVBoxLayout(headerHolder_);
        fill->setContentsMargins(0, 0, 0, 0);
        // gestures() returns the region it made as a plain QWidget, so the static cast is exact.
        // The region gets the holder's parent, frame_, as its own parent and is placed by
        // layoutParts().
        headerRegion_ = static_cast<CalendarDateGestureRegion *>(gestures(headerHolder_));
        headerRegion_->show();
    }
    // Regions that live on get a new config, as the selection, the painting flag or the available
    // callbacks may have changed. Entries are null where a filler or an empty strip has been
    // deleted.
    for (const QPointer<CalendarDateGestureRegion> &region : std::as_const(regions_))
        if (region)
            region->setConfig(regionConfig());
    // Later: a part may be handling the press that rebuilt the panel.
    for (QWidget *old : {std::exchange(weather_, nullptr), std::exchange(header_, nullptr)}) {
        if (!old)
            continue;
        // Has no effect for the weather icon, which is placed by hand and sits in no layout.
        headerHolder_->layout()->removeWidget(old);
        old->hide();
        ui::markUnmounted(old);
        old->deleteLater();
    }
    // The phone header also sets weather_, which is why the old icon was let go before this. In
    // list mode buildList() sets it, and on desktop rows it stays null.
    header_ = rows_ ? (desktop_ ? buildDesktopRowHeader(headerHolder_) : buildPhoneRowHeader(headerHolder_))
                    : buildListHeader(headerHolder_);
    headerHolder_->layout()->addWidget(header_);
    if (rows_)
        buildRows(events_);
    else
        buildList(events_);
    // Newly made parts have no geometry yet, so placing them follows the build.
    layoutParts();
    update();
}

// Tells whether the cards on show still fit, and otherwise remembers the new state. As a false
// answer stores the new look and events, the caller has to build the content then; a second call
// with the same events would answer true.
bool WeekAgendaDay::keepsContent(const QList<CalendarEvent> &events)
{
    // Whatever changes the look of the cards besides the events is joined into one key, for
    // example 1:0:2:0 for desktop, not painting, font offset 2 and no tint. The colons keep
    // neighbouring numbers from running together. The selected date is left out, so choosing a
    // date renews the header but leaves the cards alone. On the first call the stored key is still
    // empty and cannot match.
    const QByteArray look = QByteArray::number(int(desktop_)) + ':' + QByteArray::number(int(views().painting)) + ':' +
                            QByteArray::number(fontOffset_) + ':' + QByteArray::number(inputs_.tint.value_or(0));
    // A shared record is the same event; only records made apart are compared by their fields.
    const bool same = contentLook_ == look && contentEvents_.size() == events.size()
        && std::equal(events.begin(), events.end(), contentEvents_.begin(),
                      [](const CalendarEvent &a, const CalendarEvent &b) { return a.writesSameAs(b); });
    if (same)
        return true;
    contentLook_ = look;
    contentEvents_ = events;
    return false;
}

void WeekAgendaDay::paintEvent(QPaintEvent *)
{
    // On desktop rows the header box and the strip fill their own backgrounds, so a tint here
    // would be laid under them for nothing.
    if ((rows_ && desktop_) || !inputs_.tint)
        return;
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(*inputs_.tint));
}

// Builds the gesture handlers for the header and for the empty space below or in place of the
// events. The handlers fetch the callbacks through views() when they run, so they use the current
// config. Whether double tap and timed add exist at all is settled here, which is why rebuild()
// sets the config again.
CalendarDateGestureRegion::Config WeekAgendaDay::regionConfig()
{
    const QPointer<WeekAgendaDay> self(this);
    const WeekAgendaViews::Config &v = views();
    const bool touchList = !rows_ && !desktop_;
    const CivilDate date = inputs_.date;
    CalendarDateGestureRegion::Config c;
    c.date = date;
    c.longPressDurationMs = 500;
    c.selected = selected();
    // The touch list tells single from double taps itself, in handleListDateTap(), so its region
    // gets no double tap handler further down.
    if (touchList) {
        c.onTap = [self] {
            if (self)
                self->handleListDateTap();
        };
    } else {
        c.onTap = [self, date] {
            if (self && self->views_)
                if (const auto tap = self->views().onDateTap)
                    tap(date);
        };
    }
    if (!v.painting && !touchList)
        c.onDoubleTap = [self, date] {
            if (self && self->views_)
                if (const auto show = self->views().onShowDay)
                    show(date);
        };
    c.onDateMenu = [self](CivilDate d, QPointF at) {
        if (!self || !self->views_)
            return;
        // A menu breaks a pair of taps: the next tap counts as a first one again.
        self->lastTapTime_.reset();
        if (const auto begin = self->views().onBeginMenu)
            begin(d, at);
    };
    c.onDateMenuMove = [self](QPointF at) {
        if (self && self->views_)
            if (const auto update = self->views().onUpdateMenu)
                update(at);
    };
    c.onDateMenuEnd = [self] {
        if (self && self->views_)
            if (const auto end = self->views().onEndMenu)
                end();
    };
    c.onDateMenuCancel = [self] {
        if (self && self->views_)
            if (const auto cancel = self->views().onCancelMenu)
                cancel();
    };
    // While painting, neither double tap nor timed add is offered, so taps reach the date callback
    // alone.
    if (!v.painting && v.onAddDate)
        c.onTimedAdd = [self, date] {
            if (self && self->views_)
                if (const auto add = self->views().onAddDate)
                    add(date);
        };
    return c;
}

// Wraps a widget so that gestures on it act on this panel's date, and returns the wrapper, which
// is what callers have to place or size.
QWidget *WeekAgendaDay::gestures(QWidget *child)
{
    // In rows mode no up times are recorded, as handleListDateTap(), the code that reads them, is
    // used for the touch list alone.
    if (!rows_) {
        // Before the region hears it: the tap compares the pointer-ups of this tap and the last.
        auto *ups = new ui::PointerListener(child);
        const QPointer<WeekAgendaDay> self(this);
        ups->onUp = [self](const ui::PointerEvent &) {
            // Microseconds to milliseconds, the unit doubleTapMs is compared in: 1500000 becomes
            // 1500.
            if (self && self->views_)
                self->lastPointerUpTime_ = self->views_->clock().now().micros() / 1000;
        };
    }
    auto *region = new CalendarDateGestureRegion(child, regionConfig(), child->parentWidget());
    // Fillers come and go with scrolling and rebuilding, so entries of deleted regions are cleared
    // to keep the list from growing.
    regions_.removeAll(nullptr);
    regions_ << region;
    return region;
}

// The first tap acts at once and its time is kept; a second one soon enough opens the day instead
// of tapping again. Header and filler share the stored time, so one tap on each also makes a pair.
void WeekAgendaDay::handleListDateTap()
{
    if (!views_)
        return;
    const bool painting = views().painting;
    const CivilDate date = inputs_.date;
    // A gap of exactly doubleTapMs still counts as a double tap; one millisecond more starts a new
    // pair. While painting, each tap is a single one.
    if (painting || !lastTapTime_ || lastPointerUpTime_ - *lastTapTime_ > doubleTapMs) {
        // Stored before the callback runs, because the callback may rebuild the panel or open
        // something else.
        lastTapTime_ = painting ? std::nullopt : std::optional<qint64>(lastPointerUpTime_);
        if (const auto tap = views().onDateTap)
            tap(date);
        return;
    }
    // Cleared so that a third quick tap starts a new pair and does not open the day again.
    lastTapTime_.reset();
    if (const auto show = views().onShowDay)
        show(date);
}

// Returns null when the day has no weather or lies outside the span of dates that show it, so
// callers have to allow for a missing icon. The parent decides which right edge placeWeather()
// aligns it to.
QWidget *WeekAgendaDay::weatherIcon(std::optional<QColor> tint, int size, QWidget *parent)
{
    const MonthDayInfo &info = inputs_.info;
    const CivilDate today = CalendarDates::now(weekSettings(this).timezone()).date();
    if (!info.weather || !week_agenda::showsWeather(today, inputs_.date))
        return nullptr;
    auto *target = new QWidget(parent);
    target->setObjectName(QStringLiteral("week-weather-") + inputs_.date.toString());
    target->setToolTip(info.weather->text);
    target->setAccessibleName(calendarWeatherLabel(*info.weather));
    target->resize(size, size);
    desktop_input_target::markTapAction(target);
    auto *icon = new CalendarWeatherIcon(*info.weather, size - 2, tint, target);
    // The icon covers nearly the whole target, and presses on it have to reach the target, which
    // holds the tap recogniser.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Leaves 1 free on each side: a target of 20 holds an icon of 18.
    icon->setGeometry(1, 1, size - 2, size - 2);
    auto *taps = new ui::GestureDetector(target);
    auto *tap = taps->add(std::make_unique<ui::TapRecognizer>(views_->clock()));
    const QPointer<WeekAgendaDay> self(this);
    const CivilDate date = inputs_.date;
    tap->onTap = [self, date] {
        if (self && self->views_)
            self->views_->showWeather(date);
    };
    target->show();
    return target;
}

// ---- list mode

CalendarDateSelectionColors WeekAgendaDay::selection() const
{
    const ui::ThemeData &theme = ui::Theme::read(this);
    // The settings lookup takes a non-const widget, hence the cast in this const method.
    return CalendarDateSelectionColors::fromSettings(theme.scheme(), theme.theme.platform,
                                                     weekSettings(const_cast<WeekAgendaDay *>(this)));
}

// Selection wins over today: a selected today uses the selection's text colour, and its red moves
// to the border that the header builders add.
QColor WeekAgendaDay::dateForeground(const CalendarDateSelectionColors &selection) const
{
    if (selected())
        return QColor::fromRgba(selection.foreground);
    if (inputs_.info.isToday)
        return ui::roleColor(ui::tokens::todayRed);
    return ui::roleColor(ui::Theme::read(this).scheme().onSurface);
}

QWidget *WeekAgendaDay::buildListHeader(QWidget *parent)
{
    const ui::ThemeData &theme = ui::Theme::of(this);
    const CalendarDateSelectionColors selection = this->selection();
    const bool isSelected = selected();
    const bool today = inputs_.info.isToday;
    const QColor text = dateForeground(selection);
    // An unselected date gets no fill, so the panel's own tint shows through the header.
    auto *header = new WeekDateBox(isSelected ? std::optional(QColor::fromRgba(selection.background)) : std::nullopt,
                                   isSelected && today ? std::optional(ui::roleColor(ui::tokens::todayRed)) : std::nullopt,
                                   parent);
    header->setObjectName(QStringLiteral("week-list-header-") + inputs_.date.toString());
    auto *dateLabel = new ElidedLabel(week_agenda::listDateText(inputs_.date, MirvoContext::strings(this).intlLocale()), 1, header);
    dateLabel->setObjectName(QStringLiteral("week-list-date-label-") + inputs_.date.toString());
    dateLabel->setTextFont(weekFixedFont(theme, 16 + fontOffset_, QFont::DemiBold));
    dateLabel->setColor(text);
    dateLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *meta = new ElidedLabel(metadata_, 1, header);
    meta->setObjectName(QStringLiteral("week-list-metadata-") + inputs_.date.toString());
    // The offset may be negative, and 11 is the floor: an offset of -1 gives 12, while -3 would
    // give 10 and is held at 11.
    meta->setTextFont(weekFixedFont(theme, std::max(11, 13 + fontOffset_)));
    meta->setColor(text);
    meta->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    meta->setAttribute(Qt::WA_TransparentForMouseEvents);
    // On the desktop the 30 at the right keep the text clear of the weather icon: 6 of margin and
    // 20 of icon, as placeWeather() sets them, plus a gap of 4.
    const int left = desktop_ ? 8 : 4, right = desktop_ ? 30 : 4;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(left, 0, right, 0);
    row->setSpacing(4);
    row->addWidget(dateLabel, 0);
    // The stretch gives the metadata what the date leaves over, so it is the metadata that is cut
    // short first when space runs out.
    row->addWidget(meta, 1);
    return header;
}

// Runs on each build of a list panel, but makes the scroll view just once, so the scroll position
// and a running gesture survive. Later builds renew the weather icon and, if the content changed,
// the rows in view.
void WeekAgendaDay::buildList(const QList<CalendarEvent> &events)
{
    rowHeight_ = week_agenda::listRowHeight(desktop_, fontOffset_);
    // The icon is told the colour it stands on: the selection's background if selected, otherwise
    // the day's tint, if there is one.
    std::optional<QColor> iconTint;
    if (selected())
        iconTint = QColor::fromRgba(selection().background);
    else if (inputs_.tint)
        iconTint = QColor::fromRgba(*inputs_.tint);
    weather_ = weatherIcon(iconTint, 20, frame_);

    const QPointer<WeekAgendaDay> self(this);
    const auto builder = [self](qint64 index, QWidget *parent) -> QWidget * {
        return self ? self->listItem(index, parent) : new QWidget(parent);
    };
    if (!list_) {
        list_ = new ui::TwoSidedScrollView(frame_, views_->clock());
        list_->setObjectName(QStringLiteral("week-list-events-") + inputs_.date.toString());
        // Only the rows within the panel are built. The builder comes first:
        // an item built without it would be remembered as 0 high.
        list_->setBuilder(builder);
        list_->setCacheExtent(0);
        // The extra item after the events is the filler that takes the remaining height.
        list_->setItemCounts(events.size() + 1, 0);
        list_->setIdentity(storageKey());
        const auto kept = views_->scrollOffsets().constFind(storageKey());
        // The saved offset is applied before the listener below is attached, so restoring it is
        // not taken for scrolling by the user.
        if (kept != views_->scrollOffsets().constEnd())
            list_->position().correctBy(*kept);
        listOffset_ = list_->position().listenOffset([self] {
            if (!self || !self->views_ || !self->list_)
                return;
            // Saved on each change, so a panel made later for the same date and mode starts where
            // this one was left.
            self->views_->scrollOffsets().insert(self->storageKey(), self->list_->position().offset());
            self->decor_->update();
        });
        list_->show();
    }
    // Set ahead of the early return, since a drag that starts or ends rebuilds the panels without
    // changing their content. Scrolling is off while an event is being dragged.
    list_->setUserScrollEnabled(!views_->dragging());
    // Kept rows still have the right height, because rowHeight_ follows from desktop_ and
    // fontOffset_, and both are part of the compared look.
    if (keepsContent(events))
        return;
    list_->setItemCounts(events.size() + 1, 0);
    // Builds the rows within view again, with this build's events.
    list_->setBuilder(builder);
}

// Makes one item of the list on demand: an event row for indices below the number of events, and
// for the index after them the filler.
QWidget *WeekAgendaDay::listItem(qint64 index, QWidget *parent)
{
    const int count = int(events_.size());
    if (index < count) {
        auto *box = new QWidget(parent);
        box->setFixedHeight(int(std::lround(rowHeight_)));
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        const auto &build = views().eventBuilder;
        // Without a builder, or when it returns null, the box stays empty but keeps its height, so
        // the rows after it do not move.
        if (QWidget *card = build ? build(events_.at(index), inputs_.date, DayEventPresentation::list, rowHeight_, false, box)
                                  : nullptr)
            column->addWidget(card);
        return box;
    }
    // A tap below the events acts on the date.
    const int available = list_ ? list_->height() : 0;
    // A list 300 high with 4 rows of 50 gets a filler of 100. With 8 rows the result would be
    // negative and becomes 0, so the filler adds nothing to scroll.
    const int fill = std::max(0, available - int(std::lround(count * rowHeight_)));
    auto *filler = new QWidget(parent);
    filler->setObjectName(QStringLiteral("week-list-filler-") + inputs_.date.toString());
    filler->setFixedHeight(fill);
    QWidget *region = gestures(filler);
    // The wrapper is the list item, so it needs the fixed height as much as the filler inside it.
    region->setFixedHeight(fill);
    return region;
}

// ---- rows mode

QWidget *WeekAgendaDay::buildDesktopRowHeader(QWidget *parent)
{
    const AppSettings &settings = weekSettings(this);
    const ui::ThemeData &theme = ui::Theme::of(this);
    const CalendarStripDateColors colours =
        CalendarStripDateColors::fromContext({theme.scheme(), theme.theme.platform, settings}, inputs_.info);
    const bool isSelected = selected();
    // The box is filled in both cases, since paintEvent() leaves desktop rows unpainted.
    auto *box = new WeekDateBox(QColor::fromRgba(isSelected ? colours.selectionBackground() : colours.background()),
                                isSelected && inputs_.info.isToday ? std::optional(QColor::fromRgba(colours.today()))
                                                                   : std::nullopt,
                                parent);
    box->setObjectName(QStringLiteral("week-rows-header-") + inputs_.date.toString());
    QStringList labels;
    const QString lunar = MonthCalendarMetadata::lunarLine(inputs_.info, MirvoContext::strings(this).languageCode(), settings);
    // Empty parts are skipped so that the join below leaves no stray spaces at either end.
    if (!lunar.isEmpty())
        labels << lunar;
    if (inputs_.info.holiday && !inputs_.info.holiday->isEmpty())
        labels << *inputs_.info.holiday;
    DuoAgendaDateHeader::Config c;
    c.date = inputs_.date;
    c.isToday = inputs_.info.isToday;
    c.vertical = true;
    c.ignoresPointer = true;
    c.labels = labels.join(QStringLiteral("  "));
    c.keyPrefix = QStringLiteral("week-strip");
    c.metadataKey = QStringLiteral("week-rows-metadata-") + inputs_.date.toString();
    // Set for the selected date alone; otherwise the header widget is left to its own colours.
    if (isSelected)
        c.foreground = QColor::fromRgba(colours.selectionForeground());
    c.weatherBackground = QColor::fromRgba(isSelected ? colours.selectionBackground() : colours.background());
    // Here the header widget receives the weather itself. weather_ therefore stays null for
    // desktop rows, and placeWeather() has nothing to move.
    c.weather = inputs_.info.weather;
    const QPointer<WeekAgendaDay> self(this);
    const CivilDate date = inputs_.date;
    c.onWeatherTap = [self, date] {
        if (self && self->views_)
            self->views_->showWeather(date);
    };
    auto *fill = new QVBoxLayout(box);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(new DuoAgendaDateHeader(c, box));
    return box;
}

// Stacks month and day, weekday and metadata in a narrow column. Width is dealt with here, by
// smaller fonts for the date line, and height by WeekFittedColumn, which shrinks the finished
// column.
QWidget *WeekAgendaDay::buildPhoneRowHeader(QWidget *parent)
{
    const AppStrings strings = MirvoContext::strings(this);
    const ui::ThemeData &theme = ui::Theme::of(this);
    const ColorScheme &scheme = theme.scheme();
    const CalendarDateSelectionColors selection = this->selection();
    const bool isSelected = selected();
    const bool today = inputs_.info.isToday;
    const QColor selectionForeground = QColor::fromRgba(selection.foreground);
    const QColor foreground = dateForeground(selection);
    const QColor secondary = isSelected ? withOpacity(selectionForeground, 0.84)
                                        : ui::roleColor(scheme.onSurfaceVariant ? scheme.onSurfaceVariant : scheme.onSurface);
    // The first that applies wins: selection, then the day's tint, then a surface colour. The
    // result also serves as the background told to the weather icon.
    QColor background;
    if (isSelected)
        background = QColor::fromRgba(selection.background);
    else if (inputs_.tint)
        background = QColor::fromRgba(*inputs_.tint);
    else
        background = ui::roleColor(scheme.surfaceContainerLow ? scheme.surfaceContainerLow : scheme.surface);
    auto *box = new WeekDateBox(background,
                                isSelected && today ? std::optional(ui::roleColor(ui::tokens::todayRed)) : std::nullopt, parent);
    box->setObjectName(QStringLiteral("week-rows-header-") + inputs_.date.toString());

    const QString key = inputs_.date.toString();
    auto *content = new WeekFittedColumn(box);
    QWidget *column = content->column();
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(1);
    // Month and day on one baseline, the line shrunk to fit the column.
    const QString monthText =
        IcuDateFormat::formatPattern(LocalDateTime::atMidnight(inputs_.date), strings.intlLocale(), QStringLiteral("MMM"));
    const QString dayText = QString::number(inputs_.date.day);
    // The floors hold for small text settings: with an offset of -4 the month would be 6 and the
    // day 15, and they become 9 and 17.
    double monthSize = std::max(9, 10 + fontOffset_), daySize = std::max(17, 19 + fontOffset_);
    const double lineWidth = QFontMetricsF(weekFixedFont(theme, monthSize, QFont::DemiBold)).horizontalAdvance(monthText) + 2 +
                             QFontMetricsF(weekFixedFont(theme, daySize, QFont::Bold)).horizontalAdvance(dayText);
    if (lineWidth > WeekFittedColumn::columnWidth) {
        const double shrink = WeekFittedColumn::columnWidth / lineWidth;
        monthSize *= shrink;
        daySize *= shrink;
    }
    auto *dateLine = new BaselineRow(2, column);
    auto *month = new CalendarStripBottomAlignedText({monthText, weekFixedFont(theme, monthSize, QFont::DemiBold), secondary},
                                                     std::nullopt, dateLine);
    month->setObjectName(QStringLiteral("week-strip-month-label-") + key);
    auto *dayNumber = new CalendarStripBottomAlignedText({dayText, weekFixedFont(theme, daySize, QFont::Bold), foreground},
                                                         std::nullopt, dateLine);
    dayNumber->setObjectName(QStringLiteral("week-strip-date-label-") + key);
    dateLine->addWidget(month);
    dateLine->addWidget(dayNumber);
    stack->addWidget(dateLine, 0, Qt::AlignHCenter);
    static const char *const weekdays[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    // The index needs weekdays numbered from 1 for Monday to 7 for Sunday: a Wednesday is 3 and
    // gives weekday.short.wed.
    auto *weekday = new ElidedLabel(strings.t(QStringLiteral("weekday.short.") + QLatin1String(weekdays[inputs_.date.weekday() - 1])), 1,
                                    column);
    weekday->setTextFont(weekFixedFont(theme, std::max(10, 11 + fontOffset_), QFont::DemiBold));
    weekday->setColor(isSelected ? withOpacity(selectionForeground, 0.88) : secondary);
    weekday->setAlignment(Qt::AlignCenter);
    stack->addWidget(weekday);
    // An empty label would still take height and spacing, and so could make the column shrink
    // without need.
    if (!metadata_.isEmpty()) {
        auto *meta = new ElidedLabel(metadata_, 2, column);
        meta->setObjectName(QStringLiteral("week-rows-metadata-") + key);
        meta->setTextFont(weekFixedFont(theme, std::max(8, 9 + fontOffset_)));
        meta->setColor(isSelected ? withOpacity(selectionForeground, 0.82) : secondary);
        meta->setAlignment(Qt::AlignCenter);
        stack->addWidget(meta);
    }
    // Done after the last label is added, since it reaches the widgets that exist at this moment.
    // Presses then pass through the labels to what lies beneath.
    for (QWidget *part : column->findChildren<QWidget *>())
        part->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto *fill = new QVBoxLayout(box);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(content);
    // Parented to the header box, so the icon sits at the right edge of the date column and not of
    // the whole row.
    weather_ = weatherIcon(background, 18, box);
    return box;
}

// Unlike the list, the strip is not updated in place: when the content changed, a new one with a
// new config replaces it.
void WeekAgendaDay::buildRows(const QList<CalendarEvent> &events)
{
    // keepsContent() stands first so that it records the content on the first build too, when
    // there is no strip yet.
    if (keepsContent(events) && strip_)
        return;
    if (DayHorizontalStrip *old = std::exchange(strip_, nullptr)) {
        // Later: a card of it may be handling the press that rebuilt the panel.
        old->hide();
        ui::markUnmounted(old);
        old->deleteLater();
    }
    const ui::ThemeData &theme = ui::Theme::of(this);
    const ColorScheme &scheme = theme.scheme();

    DayHorizontalStrip::Config s;
    s.date = inputs_.date;
    s.events = events;
    s.cardWidth = week_agenda::rowsCardWidth(desktop_);
    s.keyPrefix = QStringLiteral("week-rows-strip");
    s.storagePrefix = QStringLiteral("week-rows-scroll-");
    s.roundedMarkers = true;
    s.touchDrags = true;
    s.cacheExtent = 0;
    // The strip works on the views' map itself, not on a copy, and the map outlives the strips
    // that are replaced here.
    s.offsets = &views_->scrollOffsets();
    // A tinted day passes its tint on; otherwise a surface colour is thinned to 0.32 on a dark
    // scheme and 0.56 on other ones.
    if (inputs_.tint)
        s.background = QColor::fromRgba(*inputs_.tint);
    else
        s.background = ui::roleColor(scheme.surfaceContainerLow ? scheme.surfaceContainerLow : scheme.surface,
                                     scheme.brightness == Brightness::dark ? 0.32 : 0.56);
    // Fetching the calendars can throw. The strip is then built with an empty list, so the events
    // still show.
    try {
        s.calendars = MirvoContext::mirvoEvents(this)->calendars();
    } catch (const std::exception &) {
        s.calendars.clear();
    }
    const QPointer<WeekAgendaDay> self(this);
    s.cardBuilder = [self](const CalendarEvent &event, const CivilDate &day, QWidget *strip) -> QWidget * {
        if (!self || !self->views_ || !self->views().eventBuilder)
            return nullptr;
        // Cards take the strip's height at the time they are built.
        return self->views().eventBuilder(event, day, DayEventPresentation::strip, strip->height(), false, strip);
    };
    // On a day without events the empty area gets the same gestures as the header, so it can still
    // be tapped.
    s.emptyBuilder = [self](QWidget *empty) -> QWidget * { return self ? self->gestures(empty) : empty; };
    const QPointer<WeekAgendaViews> views = views_;
    // Asked when needed rather than set once, because a drag rebuilds the panel while
    // keepsContent() leaves the strip and its config in place.
    s.canScroll = [views] { return views && !views->dragging(); };
    strip_ = new DayHorizontalStrip(s, frame_);
    strip_->show();
}

// ---- placing the parts

void WeekAgendaDay::layoutParts()
{
    // Runs after each build and on each resize, so parts that may not exist yet are checked for.
    frame_->setGeometry(rect());
    if (rows_) {
        headerWidth_ = week_agenda::rowsHeaderWidth(desktop_, DuoAgendaDateHeader::verticalWidth(this), width());
        // The rounded width is used for both parts, so they meet without a gap or overlap: in 400
        // with a header of 60 the strip gets 340. A panel narrower than its header leaves the
        // strip 0.
        const int hw = int(std::lround(headerWidth_));
        if (headerRegion_)
            headerRegion_->setGeometry(0, 0, hw, height());
        if (strip_)
            strip_->setGeometry(hw, 0, std::max(0, width() - hw), height());
    } else {
        const int hh = int(week_agenda::listHeaderHeight(desktop_));
        if (headerRegion_)
            headerRegion_->setGeometry(0, 0, width(), hh);
        if (list_) {
            const QRect area(0, hh, width(), std::max(0, height() - hh));
            if (list_->geometry() != area) {
                // Compared before setGeometry() changes the height it is compared with.
                const bool newHeight = list_->height() != area.height();
                list_->setGeometry(area);
                // The filler takes the height left; the rows are as high at any width.
                if (newHeight)
                    list_->invalidate();
            }
        }
    }
    // Comes after the header has its new size, as the icon is placed from its parent's width.
    placeWeather();
    decor_->setGeometry(rect());
    decor_->raise();
    // On touch rows the highlight leaves the first 60 at the left uncovered; elsewhere it spans
    // the panel.
    const int inset = rows_ && !desktop_ ? 60 : 0;
    highlight_->setGeometry(rect().adjusted(inset, 0, 0, 0));
    // Raised after the decoration, so a drop highlight lies over separators and arrows. The header
    // and content stay below both inside frame_.
    highlight_->raise();
    decor_->update();
}

void WeekAgendaDay::placeWeather()
{
    if (!weather_ || !weather_->parentWidget())
        return;
    const int top = desktop_ ? 5 : 2, right = desktop_ ? 6 : 2;
    // Measured from the right edge of the icon's own parent: in a parent 200 wide on the desktop,
    // an icon of 20 lands at 200 - 6 - 20 = 174.
    weather_->move(weather_->parentWidget()->width() - right - weather_->width(), top);
    // A header made in the same build could otherwise cover it.
    weather_->raise();
}

void WeekAgendaDay::resizeEvent(QResizeEvent *event)
{
    View::resizeEvent(event);
    layoutParts();
}
