/*
 * Shows a week as a scrolling hour grid below day headers and an all-day strip. rebuild() turns
 * settings and events into per-day layouts, layoutChildren() derives the column edges, and
 * layoutBlocks() gives each timed event a rectangle. The grid paints the blocks itself; a real
 * card widget is made where the pointer comes and let go once too many stand. After a change of
 * geometry layoutBlocks() has to run before placeLive(), which reads its result. Positions are
 * handed out as minutes of the day rather than pixels, so they keep their meaning when the hour
 * height changes.
 */
#include "shared/presentation/calendar/week/week_timeline.h"

#include "shared/app/app_lifecycle.h"
#include "shared/app/app_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/gesture_recognizers.h"
#include "shared/app/pointer_router.h"
#include "shared/app/text_measurer.h"
#include "shared/app/theme.h"
#include "shared/app/ticker_mode.h"
#include "shared/presentation/calendar/dates/timeline_feedback.h"
#include "shared/presentation/calendar/week/week_agenda_layout.h"
#include "shared/presentation/calendar/week/week_timeline_header.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/decorations/calendar_date_selection_colors.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/layout/month_calendar_projection.h"
#include "shared/services/layout/month_weekday_widths.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/icu_date_format.h"
#include "shared/utils/year_calendar_dates.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <cmath>

namespace week_timeline_detail {

// The timed area's content: the painted grid, the hour labels and every
// block without a live card, painted from the cards' models; the live cards
// and the current-time line are its children.
class Grid : public QWidget {
public:
    explicit Grid(WeekTimeline *timeline) : timeline_(timeline)
    {
        setObjectName(QStringLiteral("week-timeline-grid"));
    }

    void setPainter(const week_timeline::GridPainter &painter)
    {
        if (!painter.shouldRepaint(painter_))
            return;
        painter_ = painter;
        update();
    }
    const week_timeline::GridPainter &painter() const { return painter_; }

    // Does not ask for a repaint; rebuild(), which calls it, updates the grid at its end.
    void setLabels(QStringList texts, QFont font, QColor color)
    {
        labels_ = std::move(texts);
        labelFont_ = std::move(font);
        labelColor_ = std::move(color);
    }
    // The cards' inputs are read again at the next paint.
    void forgetCards() { cards_.clear(); }

    // A block's model at its size (tests and the benchmark read it too).
    const DayCardModel &model(const WeekTimeline::Block &block)
    {
        // Two stages are cached. The inputs are read again when the event record changes, the
        // model when the inputs or the size change, so resizing a block reuses its inputs.
        Card &card = cards_[block.key];
        const void *record = block.entry.event.recordIdentity();
        if (!card.inputs || card.record != record) {
            card.inputs = timeline_->cards_.inputs(block.entry.event, timeline_->config_.dates.value(block.day),
                                                   DayEventPresentation::timeline, true, true);
            card.record = record;
            // An invalid size matches no real block, which forces a new model for the new inputs.
            card.size = QSizeF();
        }
        // Measured on the whole-pixel rectangle that painting and the live cards also use, so a
        // card keeps its size when it changes from painted to live.
        const QSizeF size = QRectF(block.rect.toRect()).size();
        if (card.size != size) {
            card.model = DayEventCard::paintModel(*card.inputs, size);
            card.size = size;
        }
        return card.model;
    }

protected:
    // Paints the hour grid first, then the labels, then the cards, skipping labels and cards
    // outside the dirty area. A block with a live card is left out because its child widget draws
    // it.
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        const QRect dirty = event->rect();
        painter_.paint(p, size(), dirty);
        p.setFont(labelFont_);
        p.setPen(labelColor_);
        for (int hour = 0; hour < labels_.size(); ++hour) {
            const QRectF box = week_timeline::hourLabelRect(hour, painter_.edges.value(0), painter_.hourHeight);
            if (box.intersects(dirty))
                p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, labels_[hour]);
        }
        for (const WeekTimeline::Block &block : timeline_->blocks_) {
            const QRect box = block.rect.toRect();
            if (box.width() <= 0 || box.height() <= 0 || !box.intersects(dirty) || timeline_->live_.contains(block.key))
                continue;
            const DayCardModel &drawn = model(block);
            // A dropped card held by the screen leaves its own block faint.
            p.setOpacity(timeline_->pinnedBlock(block) ? 0.35 : 1.0);
            // model() has to run before this line: it fills the cached inputs that are
            // dereferenced here.
            DayEventCard::paintBody(p, *cards_[block.key].inputs, drawn, QRectF(box));
        }
    }

private:
    // The record pointer serves as an identity to compare with and is not dereferenced.
    struct Card {
        std::optional<DayEventCardInputs> inputs;
        const void *record = nullptr;
        QSizeF size;
        DayCardModel model;
    };

    // The owning timeline, whose blocks, live cards and configuration are read while painting. Its
    // destructor deletes the grid before those members go.
    WeekTimeline *timeline_;
    week_timeline::GridPainter painter_;
    QStringList labels_;
    QFont labelFont_;
    QColor labelColor_;
    QHash<QString, Card> cards_;
};

} // namespace week_timeline_detail

using week_timeline_detail::Grid;

// Sets up the widget tree and the listeners, then asks for a rebuild, which is what fills them
// with content. The clock is kept by address, so it has to outlive the timeline.
WeekTimeline::WeekTimeline(Config config, QWidget *parent, Clock &clock)
    : ui::View(parent), config_(std::move(config)), clock_(&clock), autoScroll_(clock), clockTimer_(clock)
{
    hourHeight_ = week_timeline::clampHourHeight(config_.hourHeight);
    baseHeight_ = hourHeight_;
    column_ = new QWidget(this);
    column_->setObjectName(QStringLiteral("week-timeline"));
    headers_ = new WeekTimelineHeaders(column_);
    allDay_ = new WeekTimelineAllDay(column_);
    allDay_->hide();
    scrollBox_ = new QWidget(column_);
    scrollBox_->setObjectName(QStringLiteral("week-timeline-scroll-box"));
    scroll_ = new QScrollArea(scrollBox_);
    scroll_->setObjectName(QStringLiteral("week-timeline-scroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The grid keeps the fixed size layoutChildren() gives it instead of being stretched to the
    // viewport.
    scroll_->setWidgetResizable(false);
    scroll_->viewport()->setAutoFillBackground(false);
    grid_ = new Grid(this);
    scroll_->setWidget(grid_);
    nowLine_ = new QWidget(grid_);
    nowLine_->setObjectName(QStringLiteral("week-timeline-now"));
    // Presses on the line pass through to the card or grid below it.
    nowLine_->setAttribute(Qt::WA_TransparentForMouseEvents);
    nowLine_->setAutoFillBackground(true);
    nowLine_->hide();
    buildEditing();

    // A block's real card stands where the pointer comes, in time for its press.
    new ui::PointerReach(grid_, [this](QPointF at, bool) { reachGrid(at); });
    auto *scale = new ui::TwoPointerScaleRecognizer(scrollBox_);
    scale->onStart = [this](const ui::ScaleDetails &d) { startScale(d.focalPoint); };
    scale->onUpdate = [this](const ui::ScaleDetails &d) { updateScale(d.scale, d.focalPoint, d.pointerCount); };
    scale->onEnd = [this](const ui::ScaleDetails &) { finishScale(); };

    // A wheel over the hours scrolls them: the scroll view is inside the
    // screen's week wheel, and the innermost taker of a wheel wins.
    auto *wheel = new ui::PointerListener(scrollBox_);
    wheel->onScroll = [this](const ui::PointerEvent &event) {
        const QPointF delta = event.scrollDelta;
        // Mainly sideways movement is left for other takers. A delta of (30, 10) is ignored here,
        // while (10, 30) scrolls the hours, and so does an equal split.
        if (event.phase != ui::PointerPhase::scroll || delta.y() == 0 || std::abs(delta.y()) < std::abs(delta.x()))
            return;
        const ui::ViewGuardOf self(this);
        // Scrolling happens in the registered handler rather than at once, so that a single taker
        // acts on the event. The guard covers a timeline that has gone before the handler runs,
        // and returning false declines the event.
        ui::PointerRouter::instance().signalResolver().registerHandler(event, [self](const ui::PointerEvent &e) {
            if (!self || !self->scroll_)
                return false;
            QScrollBar *bar = self->scroll_->verticalScrollBar();
            bar->setValue(
                std::clamp(bar->value() + int(std::round(e.scrollDelta.y())), bar->minimum(), bar->maximum()));
            return true;
        });
    };
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { reportScroll(); });
    if (config_.decorations)
        decorationsListener_ = config_.decorations->listen([this] { markNeedsRebuild(); });
    tickerListener_ = ui::tickerModeChanges().listen([this] { tickersChanged(); });
    lifecycleListener_ = ui::AppLifecycle::instance().listen([this] {
        const bool wasRunning = clockTimer_.isActive();
        syncClock();
        // Back in the foreground: the current time moved meanwhile.
        if (!wasRunning && clockTimer_.isActive())
            markNeedsRebuild();
    });
    syncClock();
    markNeedsRebuild();
}

WeekTimeline::~WeekTimeline()
{
    // The timers stop first, so no tick reaches a timeline that is being taken apart.
    clockTimer_.stop();
    autoScroll_.stop();
    // Dropped before the editor is disposed, so that disposing cannot call back into
    // editorChanged().
    editorListener_.reset();
    if (editor_)
        editor_->dispose();
    // The cards and the blocks talk to the editor: they go first.
    delete scroll_;
    // The grid and the now line were inside the scroll view and went with it, so the three
    // pointers are cleared together. offset(), maxOffset() and attached() test scroll_ and give
    // zero or false from here on.
    scroll_ = nullptr;
    grid_ = nullptr;
    nowLine_ = nullptr;
}

QWidget *WeekTimeline::grid() const { return grid_; }

const week_timeline::GridPainter &WeekTimeline::gridPainter() const { return grid_->painter(); }

// The result points into blocks_, which layoutBlocks() empties and refills, so it must not be kept
// across a layout. An unknown key gives null.
const WeekTimeline::Block *WeekTimeline::block(const QString &key) const
{
    const auto it = blockIndex_.constFind(key);
    return it == blockIndex_.cend() ? nullptr : &blocks_[size_t(*it)];
}

double WeekTimeline::offset() const { return scroll_ ? scroll_->verticalScrollBar()->value() : 0; }

// False until the viewport has a height. Scroll jumps check this first, because before that there
// is no meaningful range to move in.
bool WeekTimeline::attached() const { return scroll_ && scroll_->viewport() && scroll_->viewport()->height() > 0; }

double WeekTimeline::viewportHeight() const { return attached() ? scroll_->viewport()->height() : 0; }

double WeekTimeline::maxOffset() const { return scroll_ ? scroll_->verticalScrollBar()->maximum() : 0; }

// Made on first use. The editor gets a callback that turns a pointer position into a minute of the
// day, or into nothing while the grid is hidden or empty.
TimelinePointerEditor *WeekTimeline::editor()
{
    if (!editor_) {
        editor_ = std::make_unique<TimelinePointerEditor>(
            scroll_, scrollBox_,
            [this](QPointF global) -> std::optional<double> {
                if (!grid_ || !grid_->isVisible() || grid_->size().isEmpty())
                    return std::nullopt;
                // The point is in the window's coordinates. Mapping it into the grid takes account
                // of scrolling, so the y value divided by the minute height is the minute.
                return grid_->mapFrom(grid_->window(), global).y() / minuteHeight();
            },
            *clock_);
        editorListener_ = editor_->listen([this] { editorChanged(); });
    }
    return editor_.get();
}

// ---- inputs

void WeekTimeline::setConfig(Config config)
{
    // The previous configuration is kept for comparison, because the differences have separate
    // effects: a new height rescales the grid, another week resets position, selection and live
    // cards, and a changed pin repaints.
    const Config old = std::exchange(config_, std::move(config));
    if (old.decorations != config_.decorations) {
        decorationsListener_.reset();
        if (config_.decorations)
            decorationsListener_ = config_.decorations->listen([this] { markNeedsRebuild(); });
    }
    // During a pinch the fingers decide the height, so a differing configured height is not
    // applied then.
    if (old.hourHeight != config_.hourHeight && !pinching_) {
        // The minute at the top stays there.
        const std::optional<double> top =
            attached() ? std::optional<double>(offset() / minuteHeight()) : config_.rememberedTopMinute;
        // The top minute is read before this call, since the same pixel offset means another
        // minute at the new height.
        applyHourHeight(week_timeline::clampHourHeight(config_.hourHeight));
        const ui::ViewGuardOf self(this);
        // The jump waits for the end of the frame, so that it is clamped to the scroll range of
        // the new height.
        ui::FrameScheduler::instance().addPostFrameCallback([self, top] {
            if (self)
                self->scrollToMinute(top);
        });
    }
    const bool anotherWeek = old.dates.value(0) != config_.dates.value(0);
    // Without a key, positionInitially() places the view afresh in the coming rebuild and treats
    // it as a first showing.
    if (anotherWeek || old.recenterCount != config_.recenterCount)
        positionKey_.reset();
    if (anotherWeek || old.recenterCount != config_.recenterCount || old.painting != config_.painting)
        select(std::nullopt);
    // Block keys are built from the day's index and not its date, so cards of the old week are
    // dropped here instead of being matched with the new one. keys() returns a copy, which allows
    // removal during the loop.
    if (anotherWeek)
        for (const QString &key : live_.keys())
            dropLive(key);
    if (old.pinned != config_.pinned)
        grid_->update();
    listenDrag();
    markNeedsRebuild();
}

// ---- building

void WeekTimeline::rebuild()
{
    ++builds_;
    desktop_ = DesktopPanelRoute::isDesktopHost(this);
    pointer_ = CalendarInteraction::usesPointer(this);
    const AppSettings &settings = MirvoContext::repo(this).workspace().settings();
    use24Hour_ = settings.use24Hour();
    const ui::ThemeData &theme = ui::Theme::of(this);
    locale_ = viewStrings(this).intlLocale();
    zone_ = settings.timezone();
    const std::unique_ptr<MirvoEventService> events = MirvoContext::mirvoEvents(this);
    cards_ = DayEventCardEnvironment::of(this, events.get());
    // The cached inputs came from the previous card environment and settings, so they are read
    // again when the blocks are next painted.
    grid_->forgetCards();

    const ZonedDateTime now = CalendarDates::now(zone_);
    // Minutes since midnight: 14:30 gives 870.
    nowMinute_ = now.hour() * 60 + now.minute();
    // Becomes -1 when today is not in the shown week, and placeNowLine() then hides the line.
    todayIndex_ = int(config_.dates.indexOf(now.date()));

    // The gutter fits the widest of four hour texts.
    const QFont labelFont =
        styledFont(theme, ui::TextTheme::Style::bodyMedium, 12, desktop_ ? QFont::Medium : QFont::Bold);
    std::vector<double> widths;
    if (desktop_) {
        const ui::TextMeasurer measurer = ui::TextMeasurer::of(this);
        QFont measured = styledFont(theme, ui::TextTheme::Style::bodyMedium, 12, QFont::Medium);
        for (int hour : {0, 9, 12, 23})
            widths.push_back(
                measurer.measure(week_timeline::hourText(hour, true, settings.use24Hour(), locale_), measured).width);
    }
    gutter_ = week_timeline::gutterWidth(desktop_, widths);
    QStringList labels;
    // 25 labels, from 0 to 24, so the midnight that closes the day has one as well.
    for (int hour = 0; hour <= 24; ++hour)
        labels << week_timeline::hourText(hour, desktop_, settings.use24Hour(), locale_);
    grid_->setLabels(labels, labelFont, ui::roleColor(theme.scheme().onSurfaceVariant));

    // Each day's events, layout and metadata.
    layouts_.clear();
    infos_.clear();
    holidays_.clear();
    MonthCalendarMetadata::DayOptions options;
    options.today = now;
    options.weatherByDate = config_.weather;
    if (config_.decorations) {
        // While the decorations are switching, their date colours are left out, though the opacity
        // is still passed on.
        if (!config_.decorations->isSwitching())
            options.dateBackgroundColors = config_.decorations->dates();
        options.dateBackgroundOpacity = config_.decorations->opacity();
    }
    const std::vector<CalendarEvent> none;
    const std::vector<CalendarEvent> &week = config_.events ? *config_.events : none;
    const bool signedIn = events->isAccountSource();
    std::vector<int> allDayCounts;
    for (const CivilDate &date : config_.dates) {
        // A day outside the calendar still adds an entry to each list. The lists are indexed by
        // column, so leaving one out would shift the later days into the wrong columns.
        if (!week_agenda::inCalendar(date)) {
            layouts_.push_back({});
            infos_.push_back(MonthDayInfo{.date = date});
            holidays_.push_back(std::nullopt);
            allDayCounts.push_back(0);
            continue;
        }
        const std::vector<CalendarEvent> day =
            MonthCalendarProjection::eventsOnDay(week, date, settings.showCompleted(), signedIn, zone_);
        layouts_.push_back(DayTimelineLayout::build(date, day, zone_, week_timeline::kMinimumBlockMinutes));
        infos_.push_back(MonthCalendarMetadata::day(date, locale_, date, settings, options));
        holidays_.push_back(MonthCalendarMetadata::nationalHoliday(date, locale_));
        allDayCounts.push_back(int(layouts_.back().allDay.size()));
    }
    allDayRows_ = week_timeline::allDayRowCount(allDayCounts);

    scroll_->setVerticalScrollBarPolicy(desktop_ ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    // Needs the gutter, the layouts and the all-day row count from above, and sets the edges the
    // next two calls use. It refreshes headers and strip only when the edges moved, so they are
    // called here too for changed content.
    layoutChildren();
    updateHeaders();
    updateAllDay();

    // Live cards whose event changed are built again; gone ones go, and so
    // do the pinned one and those whose resizing changed.
    for (const QString &key : live_.keys()) {
        const Block *b = block(key);
        if (!b || b->entry.event.recordIdentity() != live_.value(key).record || pinnedBlock(*b)
            || live_.value(key).resizable != resizableBlock(*b))
            dropLive(key);
    }
    placeLive();
    placeNowLine();
    configureColumns();
    placeEditing();
    grid_->update();
    syncClock();
    positionInitially();
    // Made while an event is dragged (a week turned under the held card): it follows at once.
    if (builds_ == 1 && config_.draggedEvent && config_.draggedEvent->value())
        dragChanged();
}

// Describes the day headers and then, from the same backgrounds, the grid's painter. It reads
// infos_ and holidays_ by column, so rebuild() has to have filled them for the current dates.
void WeekTimeline::updateHeaders()
{
    const AppSettings &settings = MirvoContext::repo(this).workspace().settings();
    const ui::ThemeData &theme = ui::Theme::read(this);
    const CivilDate today = CalendarDates::now(zone_).date();
    const bool dark = theme.scheme().brightness == Brightness::dark;
    WeekTimelineHeaders::Config c;
    c.desktop = desktop_;
    c.edges = edges_;
    c.dateFontSize = settings.dateFontSize();
    c.selection = CalendarDateSelectionColors::fromSettings(theme.scheme(), theme.theme.platform, settings);
    c.onShowWeather = config_.onShowWeather;
    if (settings.showWeekNumbers() && !config_.dates.isEmpty()) {
        // A week reaching before the calendar counts from its first real day.
        CivilDate first = config_.dates.first();
        for (const CivilDate &date : config_.dates)
            if (week_agenda::inCalendar(date)) {
                first = date;
                break;
            }
        c.weekNumber = YearCalendarDates::localeWeekNumber(first, locale_);
    }
    for (int i = 0; i < config_.dates.size(); ++i) {
        const CivilDate &date = config_.dates[i];
        WeekTimelineHeaderDay day;
        day.date = date;
        day.empty = !week_agenda::inCalendar(date);
        if (!day.empty) {
            const MonthDayInfo &info = infos_[size_t(i)];
            day.selected = date == config_.selectedDate;
            day.today = info.isToday;
            if (desktop_)
                day.weekday = IcuDateFormat::formatPattern(LocalDateTime::atMidnight(date), locale_, QStringLiteral("E"));
            // Touch hosts pad the day to two digits, so the 5th reads "05" there and "5" on
            // desktop.
            day.number = desktop_ ? QString::number(date.day) : QStringLiteral("%1").arg(date.day, 2, 10, QLatin1Char('0'));
            day.label = week_timeline::headerLabel(info, holidays_[size_t(i)], settings);
            day.holiday = holidays_[size_t(i)] && !holidays_[size_t(i)]->isEmpty();
            day.background = week_timeline::dayBackground(info, bool(holidays_[size_t(i)]), settings, dark);
            if (info.weather && week_agenda::showsWeather(today, date))
                day.weather = info.weather;
        }
        c.days.push_back(std::move(day));
    }
    headers_->setConfig(std::move(c));

    // The grid columns share the day backgrounds.
    week_timeline::GridPainter painter;
    painter.edges = edges_;
    painter.hourHeight = hourHeight_;
    for (const WeekTimelineHeaderDay &day : headers_->config().days)
        painter.backgrounds << day.background;
    painter.dark = dark;
    // Work hours are minutes of the day. They are clamped before narrowing to int, so a stored
    // 1500 becomes 1440, the end of the day.
    painter.workStart = int(std::clamp<qint64>(settings.workStart(), 0, 1440));
    painter.workEnd = int(std::clamp<qint64>(settings.workEnd(), 0, 1440));
    grid_->setPainter(painter);
}

void WeekTimeline::updateAllDay()
{
    allDay_->setVisible(allDayRows_ > 0);
    // With no all-day events the strip is hidden and also given an empty configuration, so it does
    // not hold on to earlier chips.
    if (allDayRows_ == 0) {
        allDay_->setConfig({});
        return;
    }
    const AppSettings &settings = MirvoContext::repo(this).workspace().settings();
    WeekTimelineAllDay::Config c;
    c.desktop = desktop_;
    c.edges = edges_;
    c.allDayText = viewStrings(this).t(QStringLiteral("event.all.day"));
    c.eventFontSize = settings.eventFontSize();
    for (int i = 0; i < config_.dates.size(); ++i)
        c.days.push_back({config_.dates[i], layouts_[size_t(i)].allDay});
    // The callbacks are stored in the strip's configuration, so they go through a guarded pointer
    // instead of a bare this.
    const QPointer<WeekTimeline> self(this);
    c.faded = [self](const CalendarEvent &event, const CivilDate &date) {
        if (!self || !self->config_.pinned)
            return false;
        const Config::Pinned &pin = *self->config_.pinned;
        // Id, occurrence and date must all match: occurrences of one event can share an id, and an
        // event lasting several days has a chip on more than one date.
        return event.id() == pin.eventId && event.occurrenceKey() == pin.occurrenceKey && date == pin.date;
    };
    // Returns an empty widget, not null, when no card can be built. A built chip is two pixels
    // lower than its row.
    c.chip = [self](const CalendarEvent &event, const CivilDate &date, QWidget *parent) -> QWidget * {
        if (!self || !self->config_.eventBuilder)
            return new QWidget(parent);
        return self->config_.eventBuilder(event, date, DayEventPresentation::timeline, week_timeline::kAllDayRow - 2,
                                          false, parent);
    };
    allDay_->setConfig(std::move(c));
}

// Before the first rebuild there are no edges, gutter or layouts to work with, so an early resize
// is left to that rebuild.
void WeekTimeline::resizeEvent(QResizeEvent *)
{
    if (!edges_.isEmpty())
        layoutChildren();
}

// Stacks header, all-day strip and hours from top to bottom, works out the column edges, and then
// moves whatever depends on them.
void WeekTimeline::layoutChildren()
{
    column_->setGeometry(rect());
    const double grid = week_timeline::gridHeight(hourHeight_);
    const int header = int(week_timeline::headerHeight(desktop_));
    const int allDay = int(week_timeline::allDayRowHeight(allDayRows_));
    // A touch host's scroll bar takes its width off the columns.
    const int timed = std::max(0, height() - header - allDay);
    // The bar counts only on a touch host whose grid is taller than the room left. With a width of
    // 400, a bar of 10 and a gutter of 40, the columns share 350.
    const int bar = !desktop_ && grid > timed ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll_) : 0;
    const double available = std::max(0.0, width() - bar - gutter_);
    const QList<double> edges = week_timeline::columnEdges(
        gutter_, monthWeekdayWidths(MirvoContext::repo(this).workspace().settings(), available));
    // The headers and the strip hold copies of the edges, so they need a new configuration when
    // the edges moved, not on a change of height alone.
    const bool moved = edges != edges_;
    edges_ = edges;
    headers_->setGeometry(0, 0, width(), header);
    allDay_->setGeometry(0, header, width(), allDay);
    scrollBox_->setGeometry(0, header + allDay, width(), timed);
    scroll_->setGeometry(scrollBox_->rect());
    // The width is rounded up so that the last column is not cut off at a fractional edge.
    grid_->setFixedSize(int(std::ceil(edges_.last())), int(std::round(grid)));
    if (moved) {
        updateHeaders();
        if (allDayRows_ > 0)
            updateAllDay();
    }
    // Has to come before placeLive(), which looks up the new rectangles.
    layoutBlocks();
    // New columns move the live cards and the current time with them.
    placeLive();
    placeNowLine();
    placeEditing();
}

// Rebuilds the flat list of timed blocks from the per-day layouts, with an index from key to
// position. Pointers returned earlier by block() become invalid here.
void WeekTimeline::layoutBlocks()
{
    blocks_.clear();
    blockIndex_.clear();
    // Day d lies between edges d and d + 1, so seven columns need eight edges; the second test
    // stops before a missing right edge.
    for (int d = 0; d < int(layouts_.size()) && d + 1 < edges_.size(); ++d) {
        const std::vector<DayTimelineEventLayout> &timed = layouts_[size_t(d)].timed;
        for (int k = 0; k < int(timed.size()); ++k) {
            const DayTimelineEventLayout &entry = timed[size_t(k)];
            Block b{week_timeline::blockKey(d, entry.event, k), week_timeline::resizeKey(d, entry.event), d, k, entry, {}};
            // A range held by the editor replaces the event's own times, so a block being resized
            // follows the pointer. Without an editor there is no such range.
            const std::optional<TimelineMinuteRange> live = editor_ ? editor_->resizedRange(b.resizeKey) : std::nullopt;
            b.rect = week_timeline::blockRect(edges_, d, entry, hourHeight_, live);
            // Stored before the block is appended, so the current size is the position it will
            // have.
            blockIndex_.insert(b.key, int(blocks_.size()));
            blocks_.push_back(std::move(b));
        }
    }
}

// The short path for a change of zoom. Columns, headers and the all-day strip stay as they are;
// the grid's height and everything placed by minute are redone.
void WeekTimeline::applyHourHeight(double height)
{
    if (height == hourHeight_)
        return;
    hourHeight_ = height;
    // Nothing has been laid out yet; the first rebuild will use the height just stored.
    if (edges_.isEmpty())
        return;
    grid_->setFixedSize(grid_->width(), int(std::round(week_timeline::gridHeight(hourHeight_))));
    week_timeline::GridPainter painter = grid_->painter();
    painter.hourHeight = hourHeight_;
    grid_->setPainter(painter);
    layoutBlocks();
    placeLive();
    placeNowLine();
    placeEditing();
    grid_->update();
}

void WeekTimeline::placeNowLine()
{
    // Today needs both its left and its right edge, so the line is hidden when today is outside
    // the week or the columns are not laid out.
    const bool shown = todayIndex_ >= 0 && todayIndex_ + 1 < edges_.size();
    nowLine_->setVisible(shown);
    if (!shown)
        return;
    // The line is a plain widget that fills its background, so its colour is set through the
    // window role of the palette.
    QPalette palette = nowLine_->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(week_timeline::kTodayRed));
    nowLine_->setPalette(palette);
    const double left = edges_[todayIndex_];
    nowLine_->setGeometry(
        QRectF(left, nowMinute_ * minuteHeight(), edges_[todayIndex_ + 1] - left, 2).toRect());
    // Live cards are siblings of the line and may have been added later, so it is brought to the
    // front again.
    nowLine_->raise();
}

// ---- live cards where the pointer reaches

QWidget *WeekTimeline::liveBlock(const QString &key) const
{
    const auto it = live_.constFind(key);
    return it == live_.cend() ? nullptr : it->frame.data();
}

void WeekTimeline::reachGrid(QPointF at)
{
    // The search does not stop at the first match. Blocks are painted in list order, so the last
    // one containing the point is the one seen on top.
    const Block *hit = nullptr;
    for (const Block &b : blocks_)
        if (b.rect.toRect().contains(at.toPoint()))
            hit = &b;
    // The pinned block takes no pointer.
    if (hit && pinnedBlock(*hit))
        hit = nullptr;
    if (hit) {
        // A card that already stands gets a fresh serial, which puts it last in line for
        // trimLive().
        if (auto it = live_.find(hit->key); it != live_.end())
            it->used = ++liveSerial_;
        else
            makeLive(*hit);
    }
    trimLive();
}

void WeekTimeline::makeLive(const Block &b)
{
    const QRect box = b.rect.toRect();
    // A block rounded down to no width or height gets no card; painting skips it as well.
    if (box.isEmpty())
        return;
    const bool resizable = resizableBlock(b);
    QWidget *frame = buildLiveFrame(b, resizable);
    frame->setObjectName(b.key);
    frame->setGeometry(box);
    frame->show();
    // A resizable frame knows its own card. Otherwise the card is the frame's direct child, which
    // placeLive() must size itself.
    QWidget *card = resizable ? static_cast<TimelineResizableEvent *>(frame)->child()
                              : frame->findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    live_.insert(b.key, Live{frame, card, b.entry.event.recordIdentity(), ++liveSerial_, resizable});
    // The selection, the previews, the now line and the drop label stay above the cards.
    placeEditing();
    // Once its key is in live_ the grid no longer paints this block, so the area under the card is
    // refreshed.
    grid_->update(box);
}

// Takes the entry out of live_ first, so that the repaint asked for below draws the block again
// where the card stood. If the frame is already gone, removing the entry is enough.
void WeekTimeline::dropLive(const QString &key)
{
    const Live live = live_.take(key);
    if (!live.frame)
        return;
    grid_->update(live.frame->geometry());
    // Later: it may be handling the event that let it go.
    live.frame->hide();
    ui::markUnmounted(live.frame);
    live.frame->deleteLater();
}

void WeekTimeline::trimLive()
{
    // Never under a press: the card may be the one it landed on.
    if (!ui::PointerRouter::instance().downPointers().empty())
        return;
    // Removes the card with the lowest serial, the one reached longest ago, until the limit is
    // met.
    while (live_.size() > liveBlockLimit) {
        auto oldest = live_.begin();
        for (auto it = live_.begin(); it != live_.end(); ++it)
            if (it->used < oldest->used)
                oldest = it;
        dropLive(oldest.key());
    }
}

// Moves the standing cards to the rectangles of the latest layoutBlocks(). A card whose block is
// gone is passed over here and dropped by rebuild().
void WeekTimeline::placeLive()
{
    for (auto it = live_.begin(); it != live_.end(); ++it) {
        const Block *b = block(it.key());
        if (!b || !it->frame)
            continue;
        const QRect box = b->rect.toRect();
        it->frame->setGeometry(box);
        // A resizable frame gets its geometry along with a new configuration. A plain frame does
        // not size its content, so the card is stretched to fill it.
        if (it->resizable)
            static_cast<TimelineResizableEvent *>(it->frame.data())->setConfig(resizeConfig(*b));
        else if (it->card)
            it->card->setGeometry(QRect(QPoint(), box.size()));
    }
}

// ---- position

void WeekTimeline::positionInitially()
{
    // Made of week, time zone and recentre count. A rebuild from a clock tick gives the same key
    // and leaves the user's scroll position alone.
    const QString key = config_.dates.value(0).toString() + QLatin1Char(':') + zone_ + QLatin1Char(':') +
                        QString::number(config_.recenterCount);
    if (positionKey_ == key)
        return;
    // True on opening and after setConfig() cleared the key; a change of time zone alone gives
    // false.
    const bool first = !positionKey_.has_value();
    positionKey_ = key;
    const ui::ViewGuardOf self(this);
    // Runs after the frame, when the viewport height and scroll range that initialOffset() needs
    // are known. The time is read again at that point.
    ui::FrameScheduler::instance().addPostFrameCallback([self, first] {
        if (!self || !self->attached())
            return;
        const ZonedDateTime now = CalendarDates::now(self->zone_);
        week_timeline::Position p;
        p.first = first;
        p.containsToday = self->config_.dates.contains(now.date());
        p.recenterCount = self->config_.recenterCount;
        p.rememberedTopMinute = self->config_.rememberedTopMinute;
        p.nowMinute = now.hour() * 60 + now.minute();
        p.hourHeight = self->hourHeight_;
        p.viewportHeight = self->viewportHeight();
        p.maxOffset = self->maxOffset();
        self->jumpTo(week_timeline::initialOffset(p));
    });
}

// Does nothing without a minute or before the viewport has a height. At 0.8 pixels per minute,
// minute 480 (08:00) is offset 384.
void WeekTimeline::scrollToMinute(std::optional<double> minute)
{
    if (minute && attached())
        jumpTo(*minute * minuteHeight());
}

void WeekTimeline::jumpTo(double offset)
{
    QScrollBar *bar = scroll_->verticalScrollBar();
    bar->setValue(std::clamp(int(std::round(offset)), bar->minimum(), bar->maximum()));
}

// Runs on each change of the scroll bar's value, including jumps made in code. The offset is
// reported as a minute: 384 pixels at 0.8 per minute is 480.
void WeekTimeline::reportScroll()
{
    placeArrows();
    // The callback is copied first, so it stays alive while it runs even if it leads to a new
    // configuration.
    if (const auto report = config_.onTopMinuteChanged)
        report(offset() / minuteHeight());
}

// ---- the pinch

void WeekTimeline::startScale(QPointF focalPoint)
{
    // The gesture's scale is relative to its start, so the starting height is kept and later
    // updates multiply it.
    baseHeight_ = hourHeight_;
    focalY_ = scrollBox_->size().isEmpty() ? 0 : scrollBox_->mapFrom(scrollBox_->window(), focalPoint).y();
    const double current = attached() ? offset() : 0;
    // The minute under the fingers. With an offset of 384, a focal point 96 pixels down and 0.8
    // pixels per minute, it is 480 / 0.8 = 600, or 10:00.
    focalMinute_ = (current + focalY_) / minuteHeight();
    lastTarget_ = current;
    pinching_ = true;
}

void WeekTimeline::updateScale(double scale, QPointF focalPoint, int pointers)
{
    if (pointers < 2 || !pinching_)
        return;
    const double next = week_timeline::clampHourHeight(baseHeight_ * scale);
    // Compared with the height last applied, not with the last event, so a slow pinch adds up
    // until it passes the step.
    if (std::abs(next - hourHeight_) < week_timeline::kPinchStep)
        return;
    if (!scrollBox_->size().isEmpty())
        focalY_ = scrollBox_->mapFrom(scrollBox_->window(), focalPoint).y();
    // Starts from the last target rather than the real offset, because the scroll bar moves only
    // after the frame. Two updates within one frame would otherwise both start from the old
    // position.
    const week_timeline::PinchStep step =
        week_timeline::pinchStep(lastTarget_, focalY_, hourHeight_, next, viewportHeight());
    focalMinute_ = step.focalMinute;
    lastTarget_ = step.targetOffset;
    applyHourHeight(next);
    const ui::ViewGuardOf self(this);
    ui::FrameScheduler::instance().addPostFrameCallback([self] {
        // Reads the target when it runs, so the latest step wins if several callbacks were queued.
        // Nothing moves if the view has been hidden meanwhile.
        if (self && ui::tickersEnabled(self.view()) && self->attached())
            self->jumpTo(self->lastTarget_);
    });
}

void WeekTimeline::finishScale()
{
    // tickersChanged() may already have ended the pinch, and then no height is reported.
    if (!pinching_)
        return;
    pinching_ = false;
    // A pinch that ends at the configured height reports nothing; otherwise the new height goes to
    // the owner.
    if (hourHeight_ != week_timeline::clampHourHeight(config_.hourHeight))
        if (const auto store = config_.onHourHeightChanged)
            store(hourHeight_);
}

// ---- clock and visibility

void WeekTimeline::syncClock()
{
    // The clock runs only while the view is shown and the app is in the foreground.
    const bool shown = ui::tickersEnabled(this);
    const bool foreground = ui::AppLifecycle::instance().state() == ui::AppLifecycleState::resumed;
    if (shown && foreground) {
        // A running timer is left alone. rebuild() calls this too, and arming it again there would
        // keep pushing back the next tick.
        if (!clockTimer_.isActive())
            armClock();
    } else {
        clockTimer_.stop();
    }
}

void WeekTimeline::armClock()
{
    // Periodic: each tick arms the next one first; the now line moves.
    clockTimer_.start(clockIntervalMs, [this] {
        armClock();
        markNeedsRebuild();
    });
}

void WeekTimeline::tickersChanged()
{
    // When the view is hidden, a pinch, edit or drag under way is given up, so that none of them
    // carries on half done when it is shown again.
    if (!ui::tickersEnabled(this)) {
        pinching_ = false;
        if (editor_)
            editor_->cancel();
        forgetDrag();
    }
    const bool wasRunning = clockTimer_.isActive();
    syncClock();
    // The now line stood still while the clock was stopped, so a restart needs a rebuild at once
    // rather than at the next tick.
    if (!wasRunning && clockTimer_.isActive())
        markNeedsRebuild();
}
