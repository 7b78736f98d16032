/*
 * Shows one day as a scrollable 24-hour timeline with a strip of all-day events above it. A
 * rebuild reads settings and events, computes the layout and creates or reuses event blocks; the
 * place functions then turn minutes since midnight into pixels through the current hour height, so
 * zooming, resizing and scrolling work without a rebuild. Pointer input on the grid becomes a
 * selection, a dragged range or a config callback. The drop controller finds timelines by date, so
 * a timeline has to be attached under the date it shows and detached under that same date.
 */
#include "shared/presentation/calendar/day/day_timeline.h"

#include "shared/app/app_lifecycle.h"
#include "shared/app/app_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/gesture_recognizers.h"
#include "shared/app/text_measurer.h"
#include "shared/app/theme.h"
#include "shared/app/ticker_mode.h"
#include "shared/presentation/calendar/cards/day_event_card.h"
#include "shared/presentation/calendar/dates/calendar_date_gesture_region.h"
#include "shared/presentation/calendar/dates/calendar_editor_anchor.h"
#include "shared/presentation/calendar/dates/timeline_feedback.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/icu_date_format.h"
#include "shared/utils/json.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace day_timeline_detail {

// The painted 24 hours: off-hours bands, hour lines and hour labels. Event
// blocks, the selection, the previews and the now line are its children.
class Content : public QWidget {
public:
    explicit Content(DayTimeline *timeline, QWidget *parent) : QWidget(parent), timeline_(timeline)
    {
        setObjectName(QStringLiteral("day-timeline-content"));
    }

    QStringList hourLabels;
    QFont labelFont;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        const DayTimeline &t = *timeline_;
        const ColorScheme &scheme = ui::Theme::read(this).scheme();
        // The scale is read while painting, so after a zoom a repaint is enough to move bands,
        // lines and labels.
        const double mh = t.minuteHeight();
        QPainter p(this);
        const QRectF dirty = event->rect();
        // Off-hours bands.
        const QColor offHours = ui::roleColor(scheme.surfaceContainerHighest, 0.4);
        // Each band is skipped when it would have no height. With a work start of 540 and one
        // pixel per minute, the first band covers y 0 to 540.
        if (t.workStart_ > 0)
            p.fillRect(QRectF(0, 0, width(), t.workStart_ * mh), offHours);
        if (t.workEnd_ < 1440)
            p.fillRect(QRectF(0, t.workEnd_ * mh, width(), height() - t.workEnd_ * mh), offHours);
        // Hour lines.
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ui::roleColor(scheme.outlineVariant), 0.5));
        // Counting to 24 inclusive draws 25 lines, the last one closing the day at the bottom
        // edge.
        for (int i = 0; i <= 24; ++i) {
            const double y = i * t.hourHeight();
            // The one-pixel margin keeps lines on the border of the dirty area, whose antialiased
            // edge may reach into it.
            if (y < dirty.top() - 1 || y > dirty.bottom() + 1)
                continue;
            p.drawLine(QPointF(t.gutterWidth(), y), QPointF(width(), y));
        }
        // Hour labels, right-aligned in the gutter.
        p.setFont(labelFont);
        p.setPen(ui::roleColor(scheme.onSurfaceVariant));
        // The label box grows with the text scale; a fixed height would make the dirty-area test
        // below skip labels that reach further down.
        const double labelHeight = 18 * ui::Theme::read(this).textScale;
        for (int i = 0; i < hourLabels.size(); ++i) {
            // Labels keep 4 pixels free on either side of the gutter, so a gutter of 44 leaves 36
            // for text. The gutter computed in rebuild allows 12 pixels beyond the measured
            // labels, which covers this inset.
            const QRectF box(4, i * t.hourHeight(), t.gutterWidth() - 8, labelHeight);
            if (!box.intersects(dirty))
                continue;
            p.drawText(box, Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, hourLabels[i]);
        }
    }

private:
    DayTimeline *timeline_;
};

// Chips for the events scrolled out of view above or below, and the arrows of
// the drag scroll zones. Takes no pointer.
class Overlay : public QWidget {
public:
    explicit Overlay(DayTimeline *timeline, QWidget *parent) : QWidget(parent), timeline_(timeline)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // These two widgets draw nothing themselves. They hold the area and visibility that place
        // computes, and paintEvent draws the chips at their positions.
        above_ = new QWidget(this);
        above_->setObjectName(QStringLiteral("day-timeline-overflow-above"));
        below_ = new QWidget(this);
        below_->setObjectName(QStringLiteral("day-timeline-overflow-below"));
        up_ = new TimelineScrollArrow(-1, QStringLiteral("day-timeline-scroll-up"), this);
        down_ = new TimelineScrollArrow(1, QStringLiteral("day-timeline-scroll-down"), this);
        for (QWidget *w : {above_, below_}) {
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
            w->hide();
        }
    }

    // One chip colour per event above and below the viewport.
    void setMarkers(std::vector<QColor> above, std::vector<QColor> below)
    {
        // Scrolling calls this on every step, so unchanged colours return early and cost neither
        // placement nor repaint.
        if (above == aboveColors_ && below == belowColors_)
            return;
        aboveColors_ = std::move(above);
        belowColors_ = std::move(below);
        place();
    }
    // The scroll arrows while a drag runs: which show and which are lit.
    void setIndicators(bool up, bool down, bool upLit, bool downLit)
    {
        up_->setVisible(up);
        down_->setVisible(down);
        up_->setLit(upLit);
        down_->setLit(downLit);
    }
    const std::vector<QColor> &aboveColors() const { return aboveColors_; }
    const std::vector<QColor> &belowColors() const { return belowColors_; }

    // Has to run again whenever the chip colours or the overlay size change, because the number of
    // rows depends on both.
    void place()
    {
        const double left = timeline_->gutterWidth() + 4;
        const double available = std::max(0.0, width() - left - 4);
        auto wrapHeight = [&](size_t count) {
            // The last chip of a row needs no gap after it, hence the added spacing: 100 available
            // pixels give 104 / 18, so 5 chips. The minimum of 1 avoids a division by zero in a
            // very narrow view.
            const int perRow = std::max(1, int((available + spacing) / (chipWidth + spacing)));
            // Rounds up to whole rows. Seven chips at five per row need 2 rows, which are 2 * 5 +
            // 3 = 13 pixels high.
            const int rows = int((count + perRow - 1) / perRow);
            return rows == 0 ? 0.0 : rows * chipHeight + (rows - 1) * runSpacing;
        };
        const double ah = wrapHeight(aboveColors_.size());
        const double bh = wrapHeight(belowColors_.size());
        above_->setGeometry(QRectF(left, 4, available, ah).toRect());
        // The lower group is anchored to the bottom edge, so additional rows grow upwards.
        below_->setGeometry(QRectF(left, height() - 4 - bh, available, bh).toRect());
        above_->setVisible(!aboveColors_.empty());
        below_->setVisible(!belowColors_.empty());
        up_->placeIn(size());
        down_->placeIn(size());
        update();
    }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &scheme = ui::Theme::read(this).scheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        auto chips = [&](QWidget *wrap, const std::vector<QColor> &colors) {
            if (!wrap->isVisible())
                return;
            double x = 0, y = 0;
            for (const QColor &c : colors) {
                // Wraps by the same widths that place used for the height. The x > 0 test puts at
                // least one chip in a row even when the area is narrower than a chip, matching the
                // minimum of 1 there.
                if (x > 0 && x + chipWidth > wrap->width()) {
                    x = 0;
                    y += chipHeight + runSpacing;
                }
                p.setPen(QPen(ui::roleColor(scheme.onSurface, 0.25), 0.5));
                p.setBrush(c);
                p.drawRoundedRect(QRectF(wrap->x() + x, wrap->y() + y, chipWidth, chipHeight), 2.5, 2.5);
                x += chipWidth + spacing;
            }
        };
        chips(above_, aboveColors_);
        chips(below_, belowColors_);
    }

private:
    static constexpr double chipWidth = 14, chipHeight = 5, spacing = 4, runSpacing = 3;
    DayTimeline *timeline_;
    QWidget *above_, *below_;
    TimelineScrollArrow *up_, *down_;
    std::vector<QColor> aboveColors_, belowColors_;
};

} // namespace day_timeline_detail

using day_timeline_detail::Content;
using day_timeline_detail::Overlay;

namespace {

QString dateKey(const CivilDate &date) { return date.toString(); }

QString hourLabel(int hour, bool use24Hour, const QString &locale)
{
    return CalendarDates::time(LocalDateTime{CivilDate{2000, 1, 1}, hour, 0}, use24Hour, locale);
}

// A number may be stored as floating point or as an integer; a value of another type gives the
// fallback.
double preferenceNumber(const PreferenceValue &value, double fallback)
{
    if (const double *d = std::get_if<double>(&value))
        return *d;
    if (const qint64 *i = std::get_if<qint64>(&value))
        return double(*i);
    return fallback;
}

} // namespace

// --- Drop controller ----------------------------------------------------------

std::optional<int> DayTimelineDropController::minuteAt(const CivilDate &date, QPointF globalPosition) const
{
    const auto it = timelines_.find(dateKey(date));
    // The layout check matters because DayTimeline::minuteAt answers 0 before layout, which a
    // caller would take for a drop at midnight. Here that case becomes no minute at all.
    if (it == timelines_.end() || !it->second || !ui::isMounted(it->second) || !it->second->contentLaidOut())
        return std::nullopt;
    return it->second->minuteAt(globalPosition);
}

void DayTimelineDropController::attach(const CivilDate &date, DayTimeline *timeline)
{
    // A second timeline for the same date replaces the first; the lookup knows one timeline per
    // date.
    timelines_[dateKey(date)] = timeline;
}

void DayTimelineDropController::detach(const CivilDate &date, DayTimeline *timeline)
{
    const auto it = timelines_.find(dateKey(date));
    // The entry is removed only if it still belongs to this timeline or is already null. A
    // replaced timeline that detaches late must not remove its successor under the same date.
    if (it != timelines_.end() && (it->second == timeline || !it->second))
        timelines_.erase(it);
}

// --- Timeline -----------------------------------------------------------------

DayTimeline::DayTimeline(Config config, QWidget *parent, Clock &clock)
    : ui::View(parent), config_(std::move(config)), clock_(&clock), clockTimer_(clock)
{
    setObjectName(QStringLiteral("day-timeline"));
    strip_ = new QWidget(this);
    strip_->setObjectName(QStringLiteral("day-timeline-all-day"));
    viewport_ = new QWidget(this);
    viewport_->setObjectName(QStringLiteral("day-timeline-viewport"));
    // The scroll area and the overlay are siblings inside viewport_, so chips and arrows stay in
    // place while the content moves beneath them.
    scroll_ = new QScrollArea(viewport_);
    scroll_->setObjectName(QStringLiteral("day-timeline-scroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content size follows from the hour height and is set by layoutChildren, so the scroll
    // area must not stretch it.
    scroll_->setWidgetResizable(false);
    scroll_->viewport()->setAutoFillBackground(false);
    content_ = new Content(this, nullptr);
    scroll_->setWidget(content_);
    overlay_ = new Overlay(this, viewport_);

    // The gesture layer lies under everything the content holds, so presses on
    // cards never reach it. The date region wraps it for desktop clicks.
    gridLayer_ = new QWidget;
    gridLayer_->setObjectName(QStringLiteral("day-timeline-grid"));
    gridRegion_ = new CalendarDateGestureRegion(gridLayer_, {.date = config_.date}, content_);
    // The tap callbacks of the date region carry no position. The press is therefore remembered
    // here in content coordinates, and the region's onTap and onTimedAdd read it afterwards.
    auto *pressed = new ui::PointerListener(gridLayer_);
    pressed->onDown = [this](const ui::PointerEvent &e) {
        pressedLocal_ = content_->mapFrom(content_->window(), e.position);
    };

    selectionBlock_ = new TimelineSelectionBlock(QStringLiteral("day-timeline-selection"),
                                                 QStringLiteral("day-timeline-create"), content_);
    rangePreview_ = new TimelineRangePreview(0, 0, content_);
    rangePreview_->setObjectName(QStringLiteral("day-timeline-range"));
    rangePreview_->hide();
    nowLine_ = new QWidget(content_);
    nowLine_->setObjectName(QStringLiteral("day-timeline-now"));
    // Lets presses on the line reach the block or grid beneath it.
    nowLine_->setAttribute(Qt::WA_TransparentForMouseEvents);
    nowLine_->setAutoFillBackground(true);
    nowLine_->hide();
    drop_ = std::make_unique<DayTimelineDrop>(*this, clock);

    columnAnchor_ = new CalendarEditorAnchor(this, {config_.date, std::nullopt, CalendarEditorAnchor::eventRowPriority, {}});

    // The editor gets its minutes through editorMinuteAt, which does not snap and gives none
    // before layout, so positions cannot be mistaken for midnight.
    editor_ = std::make_unique<TimelinePointerEditor>(
        scroll_, scroll_, [this](QPointF global) { return editorMinuteAt(global); }, clock);
    editorListener_ = editor_->listen([this] { editorChanged(); });

    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scrolled(); });
    // Two fingers on the viewport zoom the hour height.
    zoom_ = std::make_unique<DayTimelineZoom>(scroll_);
    // Moving the children is not enough after a zoom: hour lines, bands and labels are painted by
    // the content and need their own update.
    zoomListener_ = zoom_->listen([this] {
        layoutChildren();
        content_->update();
    });
    auto *scale = new ui::TwoPointerScaleRecognizer(viewport_);
    scale->onStart = [this](const ui::ScaleDetails &) {
        zoom_->start();
        clearSelection();
    };
    scale->onUpdate = [this](const ui::ScaleDetails &d) { zoom_->update(d.scale, d.pointerCount); };
    scale->onEnd = [this](const ui::ScaleDetails &) { zoom_->finish(this); };
    // When tickers are switched off for this view, a running drag and the selection are given up,
    // and syncClock then stops the timer.
    tickerListener_ = ui::tickerModeChanges().listen([this] {
        if (!ui::tickersEnabled(this)) {
            finishDrag();
            clearSelection();
        }
        syncClock();
    });
    lifecycleListener_ = ui::AppLifecycle::instance().listen([this] {
        // Remembering the earlier state shows whether the clock was just restarted. In that case a
        // rebuild is requested at once, as the now line would otherwise show the old time until
        // the next tick.
        const bool wasRunning = clockTimer_.isActive();
        syncClock();
        if (!wasRunning && clockTimer_.isActive())
            markNeedsRebuild();
    });

    if (config_.dropController)
        config_.dropController->attach(config_.date, this);
    markNeedsRebuild();
}

DayTimeline::~DayTimeline()
{
    // Leaving the controller first means no drop lookup can reach this timeline during the
    // teardown below.
    if (config_.dropController)
        config_.dropController->detach(config_.date, this);
    // Timer, drop and listeners end before the editor is disposed and the widgets are deleted, so
    // a late notification cannot call the place functions on blocks that are going away.
    clockTimer_.stop();
    drop_->stop();
    editorListener_.reset();
    zoomListener_.reset();
    editor_->dispose();
    // The blocks and handles talk to the editor: they go first.
    delete scroll_;
    // The scroll area owned the content, so both pointers are now dead. The null values are what
    // contentLaidOut and the callback of positionInitially test for.
    scroll_ = nullptr;
    content_ = nullptr;
}

QWidget *DayTimeline::content() const { return content_; }

// Takes over a new configuration in place. The old one is kept until the end, since detaching and
// the comparisons below need its date and callbacks.
void DayTimeline::setConfig(Config config)
{
    const Config old = std::exchange(config_, std::move(config));
    const bool newDay = old.date != config_.date;
    // A changed date needs a new registration even with the same controller, because the map is
    // keyed by date. Detaching uses the old date and attaching the new one.
    if (old.dropController != config_.dropController || newDay) {
        if (old.dropController)
            old.dropController->detach(old.date, this);
        if (config_.dropController)
            config_.dropController->attach(config_.date, this);
    }
    // Forgetting the positioned key makes the next rebuild scroll to the new day's own start
    // position. A selected minute belongs to the day it was picked on and is dropped.
    if (newDay) {
        positionedKey_.reset();
        clearSelection();
    }
    // Once painting begins, taps paint the date instead of selecting a minute, so a selection left
    // from before would have no use.
    if (!old.onPaintDate && config_.onPaintDate)
        clearSelection();
    markNeedsRebuild();
}

// Coordinates convert to minutes only when the content exists, is visible and has a size. The
// position queries check this before mapping.
bool DayTimeline::contentLaidOut() const
{
    return content_ && content_->isVisible() && !content_->size().isEmpty();
}

// Gives a snapped minute, and 0 before layout. A caller that must tell this 0 from midnight checks
// contentLaidOut first, as the drop controller does.
int DayTimeline::minuteAt(QPointF globalPosition) const
{
    if (!contentLaidOut())
        return 0;
    const QPointF local = content_->mapFrom(content_->window(), globalPosition);
    return DayTimelineLayout::snapMinute(local.y() / minuteHeight());
}

// Like minuteAt but without snapping, and with none instead of 0 before layout.
std::optional<double> DayTimeline::editorMinuteAt(QPointF global) const
{
    if (!contentLaidOut())
        return std::nullopt;
    return content_->mapFrom(content_->window(), global).y() / minuteHeight();
}

// The occurrence key tells repeats of one event apart. An event without one ends in a bare colon,
// so the form stays the same.
QString DayTimeline::eventKey(const CalendarEvent &event) const
{
    return event.id() + QLatin1Char(':') + event.occurrenceKey().value_or(QString());
}

// The event's own colour wins, then its calendar's colour, then the theme's primary colour. The
// last two come from rebuild and are as recent as its last run.
QColor DayTimeline::eventColor(const CalendarEvent &event) const
{
    if (event.color())
        return QColor::fromRgba(quint32(*event.color()));
    const auto it = calendarColors_.constFind(event.calendarId());
    return it != calendarColors_.constEnd() ? *it : primary_;
}

// Brings the whole view in line with config, settings, theme and time. Mode, zone, colours, hour
// height and gutter come first because the layout, the gestures and all placement below depend on
// them.
void DayTimeline::rebuild()
{
    desktop_ = DesktopPanelRoute::isDesktopHost(this);
    pointer_ = CalendarInteraction::usesPointer(this);
    const AppServices *services = AppScope::maybeRead(this);
    // Without services or a repository the default settings apply, so the timeline can still be
    // shown.
    const AppSettings &settings =
        services && services->repository ? MirvoContext::repo(this).workspace().settings() : AppSettings::defaults();
    const ui::ThemeData &theme = ui::Theme::of(this);
    primary_ = ui::roleColor(theme.scheme().primary);
    zone_ = settings.timezone();
    // Limits the work hours to the minutes of one day, so the off-hours bands never start or end
    // outside the content.
    workStart_ = int(std::clamp<qint64>(settings.workStart(), 0, 1440));
    workEnd_ = int(std::clamp<qint64>(settings.workEnd(), 0, 1440));

    std::unique_ptr<MirvoEventService> events;
    // The service stays null unless both repository and data sync exist. Calendar colours are then
    // missing and no block becomes editable, while the events of the config are still shown.
    if (services && services->repository && services->dataSync)
        events = MirvoContext::mirvoEvents(this);
    calendarColors_.clear();
    if (events)
        for (const MirvoCalendar &c : events->calendars())
            calendarColors_.insert(c.id(), QColor::fromRgba(quint32(c.color())));

    // The hour height the preference holds, shared with the week timeline.
    const double preferred = std::clamp(
        preferenceNumber(settings.japan()[QStringLiteral("weekViewHourHeight")], defaultHourHeight),
        minimumHourHeight, maximumHourHeight);
    zoom_->takeOverPreference(preferred);

    // Hour labels and the gutter they need.
    const QString locale = viewStrings(this).intlLocale();
    const QFont labelFont = styledFont(theme, ui::TextTheme::Style::labelMedium, 12, QFont::DemiBold);
    const ui::TextMeasurer measurer = ui::TextMeasurer::of(this);
    // The gutter is at least 44 pixels wide and grows with the widest of four sample labels. A
    // label of 40.2 pixels gives 41 + 12 = 53.
    double gutter = 44;
    for (int hour : {0, 9, 12, 23})
        gutter = std::max(gutter, std::ceil(measurer.measure(hourLabel(hour, settings.use24Hour(), locale), labelFont).width) + 12);
    gutterWidth_ = gutter;
    content_->labelFont = labelFont;
    content_->hourLabels.clear();
    for (int hour = 0; hour < 24; ++hour)
        content_->hourLabels << hourLabel(hour, settings.use24Hour(), locale);

    layout_ = DayTimelineLayout::build(config_.date, config_.events, zone_);
    ++contentBuilds_;

    const ZonedDateTime now = CalendarDates::now(zone_);
    // Whether this is today, and where the now line lies, is decided in the configured zone rather
    // than the device's.
    today_ = now.date() == config_.date;
    nowMinute_ = now.hour() * 60 + now.minute();

    scroll_->setVerticalScrollBarPolicy(desktop_ ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);

    // Blocks may be edited only with pointer input and where the source allows it.
    std::vector<bool> editable;
    editable.reserve(layout_.timed.size());
    for (const DayTimelineEventLayout &entry : layout_.timed)
        editable.push_back(pointer_ && events && events->canEdit(entry.event));

    // The strip rows have to exist before layoutChildren, which takes the strip height from their
    // number and gives the remaining height to the scroll area.
    buildGestures();
    buildStrip();
    layoutChildren();

    // Event blocks, reused while their record and shape stay.
    QHash<QString, Block> kept;
    std::vector<QWidget *> made;
    for (int i = 0; i < int(layout_.timed.size()); ++i) {
        const DayTimelineEventLayout &entry = layout_.timed[size_t(i)];
        const CalendarEvent &event = entry.event;
        // The list index is part of the key, so two entries with the same event key get separate
        // blocks. It also means that an event whose place in the list changes gets a new block.
        const QString key = QStringLiteral("day-timeline-event:") + eventKey(event) + QLatin1Char(':') +
                            QString::number(i);
        const bool resizable = editable[size_t(i)];
        // Taking the block out of the old map marks it as used. Whatever is left in blocks_ after
        // the loop belongs to no current entry and is deleted there.
        Block block = blocks_.take(key);
        // A block is built anew when its record changed or when it became editable or stopped
        // being so, since both kinds have different widget trees.
        if (!block.frame || block.record != event.recordIdentity() || block.resizableShape != resizable) {
            if (block.frame)
                block.frame->deleteLater();
            block = Block{};
            QWidget *frame = nullptr;
            if (resizable) {
                // The resizable block is the frame itself: one widget less on each of a day's blocks.
                QWidget *card =
                    config_.eventBuilder ? config_.eventBuilder(event, true, content_) : new QWidget(content_);
                // The height of 0, the disabled edges and the empty callback last only until
                // placeBlocks below, which sets the full configuration.
                TimelineResizableEvent::Config initial{
                    {eventKey(event), event, 0, TimelineEdge::end, entry.startMinute, entry.endMinute}, 0, false, false,
                    {}};
                block.resizable = new TimelineResizableEvent(editor_.get(), initial, card, content_);
                frame = block.resizable;
            } else {
                frame = new QWidget(content_);
                QWidget *card = config_.eventBuilder ? config_.eventBuilder(event, true, frame) : new QWidget(frame);
                // The card must be a direct child of the frame, because placeBlock finds it that
                // way to give it the frame's size.
                card->setParent(frame);
                card->show();
            }
            frame->setObjectName(key);
            block.frame = frame;
            block.record = event.recordIdentity();
            block.resizableShape = resizable;
            made.push_back(frame);
        }
        // Reused blocks get the index too, as placeBlocks uses it to look up their entry in the
        // new layout.
        block.index = i;
        kept.insert(key, block);
    }
    for (Block &stale : blocks_)
        if (stale.frame)
            stale.frame->deleteLater();
    blocks_ = std::move(kept);
    placeBlocks();
    // Shown once in place: Qt tells a block shown under the pointer that the
    // pointer entered it, and a block at its first geometry may lie under it.
    for (QWidget *frame : made)
        frame->show();

    placeSelection();
    placeRangePreview();
    placeNowLine();
    drop_->placeBubble();
    // New blocks were added on top of their siblings, so the selection, the range preview and the
    // now line are raised again. The order matters: the one raised later covers those before it.
    selectionBlock_->raise();
    rangePreview_->raise();
    nowLine_->raise();
    drop_->raiseBubble();

    // The column's anchor, and the date menu on a secondary click over it.
    CalendarEditorAnchor::Config anchor{config_.date, std::nullopt, CalendarEditorAnchor::eventRowPriority, {}};
    if (desktop_ && config_.onDateMenu)
        anchor.onContextMenu = [this](QPointF p) {
            // Both callbacks are copied before the menu opens. If setConfig replaces config_ while
            // the menu runs, the matching end callback is still the one called.
            const auto menu = config_.onDateMenu;
            const auto end = config_.onDateMenuEnd;
            menu(p);
            if (end)
                end();
        };
    columnAnchor_->setConfig(anchor);

    syncClock();
    scrolled();
    positionInitially();
}

// The date region gets a fresh configuration on every call, while the gesture detectors are
// rebuilt only when the mode changed.
void DayTimeline::buildGestures()
{
    const bool painting = bool(config_.onPaintDate);
    // The desktop click rules of the date region.
    CalendarDateGestureRegion::Config region{.date = config_.date, .longPressDurationMs = 500};
    if (desktop_) {
        region.onTap = [this] {
            // While painting, a click anywhere on the grid paints the date. Otherwise it selects a
            // minute, and clicks in the label gutter do nothing.
            if (config_.onPaintDate) {
                const auto paint = config_.onPaintDate;
                paint();
            } else if (rightOfGutter(pressedLocal_)) {
                select(minuteForTap(pressedLocal_));
            }
        };
        // Creating by a timed add is left out while painting, so repeated clicks cannot open a new
        // event.
        if (!painting)
            region.onTimedAdd = [this] {
                if (rightOfGutter(pressedLocal_))
                    createAtMinute(minuteForTap(pressedLocal_));
            };
        if (pointer_ && config_.onDateMenu) {
            region.onDateMenu = [this](CivilDate, QPointF p) {
                const auto menu = config_.onDateMenu;
                if (menu)
                    menu(p);
            };
            region.onDateMenuEnd = [this] {
                if (config_.onDateMenuEnd)
                    config_.onDateMenuEnd();
            };
        }
    }
    gridRegion_->setConfig(region);

    // The recognizers read config_ when they fire, so new callbacks work without new detectors.
    // Rebuilding them every time would also destroy a gesture in progress, for instance on a clock
    // tick.
    if (gesturesBuilt_ && gesturesDesktop_ == desktop_ && gesturesPointer_ == pointer_ &&
        gesturesPainting_ == painting)
        return;
    gesturesBuilt_ = true;
    gesturesDesktop_ = desktop_;
    gesturesPointer_ = pointer_;
    gesturesPainting_ = painting;
    // Removes the detectors of the previous mode and nothing else; the listener that records
    // pressedLocal_ stays on the layer.
    for (auto *old : gridLayer_->findChildren<ui::GestureDetector *>(QString(), Qt::FindDirectChildrenOnly))
        delete old;
    for (auto *old : selectionBlock_->findChildren<ui::GestureDetector *>(QString(), Qt::FindDirectChildrenOnly))
        delete old;

    auto *detector = new ui::GestureDetector(gridLayer_);
    if (canCreateRange()) {
        auto *drag = detector->add(std::make_unique<ui::DragRecognizer>(*clock_));
        drag->onStart = [this](const ui::DragDetails &d) {
            // The editor works with the global position, while the local one serves to reject
            // drags that begin in the gutter.
            startCreate(d.position, content_->mapFrom(content_->window(), d.position));
        };
        drag->onUpdate = [this](const ui::DragDetails &d) { editor_->move(d.position); };
        drag->onEnd = [this](const ui::DragDetails &) { endCreate(); };
        drag->onCancel = [this] { editor_->cancel(); };
    }
    // The touch and secondary-click rules, and the long press of the date menu.
    auto addBackground = [this](ui::GestureDetector *on, bool taps, std::function<void(QPointF)> tapAt) {
        // Desktop hosts are left out because the date region configured above already handles
        // their clicks.
        if (!desktop_) {
            auto *tap = on->add(std::make_unique<ui::TapRecognizer>(*clock_));
            if (taps)
                tap->onTapUp = [tapAt](const ui::TapDetails &d) { tapAt(d.position); };
            if (pointer_)
                tap->onSecondaryTapUp = [this](const ui::TapDetails &d) {
                    if (!config_.onDateMenu)
                        return;
                    const auto menu = config_.onDateMenu;
                    const auto end = config_.onDateMenuEnd;
                    menu(d.position);
                    if (end)
                        end();
                };
            auto *doubleTap = on->add(std::make_unique<ui::DoubleTapRecognizer>(*clock_));
            doubleTap->onDoubleTap = [this] {
                if (config_.onEmptyDoubleTap)
                    config_.onEmptyDoubleTap();
            };
        }
        // The date menu opens by a hold only without pointer input. The later move, end and cancel
        // callbacks let its owner follow the finger after the menu has opened.
        if (!pointer_) {
            auto *hold = on->add(std::make_unique<ui::LongPressRecognizer>(500, *clock_));
            hold->onLongPressStart = [this](const ui::LongPressDetails &d) {
                if (config_.onDateMenu)
                    config_.onDateMenu(d.position);
            };
            hold->onLongPressMoveUpdate = [this](const ui::LongPressDetails &d) {
                if (config_.onDirectionalMove)
                    config_.onDirectionalMove(d.position);
            };
            hold->onLongPressEnd = [this](const ui::LongPressDetails &) {
                if (config_.onDateMenuEnd)
                    config_.onDateMenuEnd();
            };
            hold->onLongPressCancel = [this] {
                if (config_.onDateMenuCancel)
                    config_.onDateMenuCancel();
            };
        }
    };
    addBackground(detector, true, [this](QPointF global) {
        // Painting takes precedence over selecting, in the same order as the desktop tap above.
        if (config_.onPaintDate) {
            config_.onPaintDate();
            return;
        }
        const QPointF local = content_->mapFrom(content_->window(), global);
        if (rightOfGutter(local))
            select(DayTimelineLayout::selectionMinute(local.y() / minuteHeight()));
    });

    // The selection block: on desktop hosts clicks pass to the grid below.
    selectionBlock_->setAttribute(Qt::WA_TransparentForMouseEvents, desktop_);
    if (!desktop_) {
        auto *own = new ui::GestureDetector(selectionBlock_);
        auto *tap = own->add(std::make_unique<ui::TapRecognizer>(*clock_));
        // A tap on the selected slot creates an event there, so on these hosts the first tap
        // selects and the second creates.
        tap->onTap = [this] {
            if (config_.onPaintDate)
                config_.onPaintDate();
            else if (selection_)
                createAtMinute(*selection_);
        };
        addBackground(own, false, {});
    }
}

// The strip is built anew each time, without the reuse that timed blocks have. With no all-day
// events it is hidden and nothing is created.
void DayTimeline::buildStrip()
{
    for (QWidget *row : stripRows_)
        row->deleteLater();
    stripRows_.clear();
    // The old background is deleted at once, unlike the rows. layoutChildren looks the region up
    // by type, and a leftover one could be found in place of the new one.
    delete strip_->findChild<CalendarDateGestureRegion *>(QString(), Qt::FindDirectChildrenOnly);
    const size_t count = layout_.allDay.size();
    strip_->setVisible(count > 0);
    if (count == 0)
        return;
    // The strip's background: a date region with its own click and hold rules.
    CalendarDateGestureRegion::Config region{.date = config_.date, .longPressDurationMs = 500};
    const bool painting = bool(config_.onPaintDate);
    // Outside painting, a desktop host offers the date menu and the timed add. The strip has no
    // time axis, so the timed add calls onEmptyDoubleTap, which takes no minute.
    if (desktop_ && !painting) {
        if (config_.onDateMenu) {
            region.onDateMenu = [this](CivilDate, QPointF p) {
                if (config_.onDateMenu)
                    config_.onDateMenu(p);
            };
            region.onDateMenuEnd = [this] {
                if (config_.onDateMenuEnd)
                    config_.onDateMenuEnd();
            };
        }
        if (config_.onEmptyDoubleTap)
            region.onTimedAdd = [this] {
                if (config_.onEmptyDoubleTap)
                    config_.onEmptyDoubleTap();
            };
    } else {
        // On a desktop host that paints, this tap is all the strip reacts to. Other hosts keep the
        // double tap while painting, but the date menu is withheld there as well.
        if (painting)
            region.onTap = [this] {
                if (config_.onPaintDate)
                    config_.onPaintDate();
            };
        if (!desktop_ && config_.onEmptyDoubleTap)
            region.onDoubleTap = [this] {
                if (config_.onEmptyDoubleTap)
                    config_.onEmptyDoubleTap();
            };
        if (config_.onDateMenu && !painting) {
            region.onDateMenu = [this](CivilDate, QPointF p) {
                if (config_.onDateMenu)
                    config_.onDateMenu(p);
            };
            region.onDateMenuMove = [this](QPointF p) {
                if (config_.onDirectionalMove)
                    config_.onDirectionalMove(p);
            };
            region.onDateMenuEnd = [this] {
                if (config_.onDateMenuEnd)
                    config_.onDateMenuEnd();
            };
            region.onDateMenuCancel = [this] {
                if (config_.onDateMenuCancel)
                    config_.onDateMenuCancel();
            };
        }
    }
    auto *background = new CalendarDateGestureRegion(new QWidget, region, strip_);
    // Keeps the region beneath the rows, so presses on a card reach the card first.
    background->lower();
    background->show();
    for (size_t i = 0; i < count; ++i) {
        auto *row = new QWidget(strip_);
        row->setObjectName(QStringLiteral("day-timeline-all-day-row"));
        QWidget *card = config_.eventBuilder ? config_.eventBuilder(layout_.allDay[i], true, row) : new QWidget(row);
        card->setParent(row);
        card->show();
        row->show();
        stripRows_.push_back(row);
    }
}

void DayTimeline::resizeEvent(QResizeEvent *) { layoutChildren(); }

// Computes all geometry from the view's size, the gutter and the hour height. It creates nothing,
// so resizing and zooming can call it freely.
void DayTimeline::layoutChildren()
{
    // Without rows the strip takes no height. The extra 2 pixels match the offset at which the
    // first row starts.
    const int stripHeight = stripRows_.empty() ? 0 : int(stripRows_.size() * allDayRowHeight) + 2;
    strip_->setGeometry(0, 0, width(), stripHeight);
    if (auto *background = strip_->findChild<CalendarDateGestureRegion *>(QString(), Qt::FindDirectChildrenOnly))
        background->setGeometry(strip_->rect());
    for (size_t i = 0; i < stripRows_.size(); ++i) {
        // Rows begin one pixel right of the gutter and end one pixel before the view's edge; the
        // maximum keeps the width from going negative in a narrow view.
        const QRect row = QRectF(gutterWidth_ + 1, i * allDayRowHeight + 2, std::max(0.0, width() - gutterWidth_ - 2), 22)
                              .toRect();
        stripRows_[i]->setGeometry(row);
        if (QWidget *card = stripRows_[i]->findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            card->setGeometry(QRect(QPoint(0, 0), row.size()));
    }
    viewport_->setGeometry(0, stripHeight, width(), std::max(0, height() - stripHeight));
    scroll_->setGeometry(viewport_->rect());
    overlay_->setGeometry(viewport_->rect());
    overlay_->raise();
    // The width is read after the scroll area got its geometry, because a visible scroll bar
    // narrows the viewport.
    const int contentWidth = std::max(0, scroll_->viewport()->width());
    // The height is rounded to whole pixels: an hour height of 60.3 gives 1447.2, hence 1447.
    content_->setFixedSize(contentWidth, int(std::round(24 * hourHeight())));
    gridRegion_->setGeometry(content_->rect());
    gridRegion_->lower();
    placeBlocks();
    placeSelection();
    placeRangePreview();
    placeNowLine();
    scrolled();
}

void DayTimeline::placeBlocks()
{
    // During a rebuild this also runs for blocks of the previous build while layout_ is already
    // new. The index check skips those beyond a list that became shorter.
    for (Block &block : blocks_)
        if (block.frame && block.index < int(layout_.timed.size()))
            placeBlock(block, layout_.timed[size_t(block.index)], block.index);
}

void DayTimeline::placeBlock(Block &block, const DayTimelineEventLayout &entry, int)
{
    const double mh = minuteHeight();
    // Overlapping events share the width beside the gutter. With a content width of 344, a gutter
    // of 44 and 3 columns, each column is 100 wide, and the block in column 1 starts at 145 and is
    // 98 wide.
    const double columnWidth = std::max(0.0, content_->width() - gutterWidth_) / std::max(1, entry.columnCount);
    const QString key = eventKey(entry.event);
    double start = entry.startMinute;
    double end = entry.visualEndMinute;
    // While the editor resizes this event, its live range replaces the stored one, so the block
    // follows the pointer before the event itself has changed.
    if (const std::optional<TimelineMinuteRange> live = editor_->resizedRange(key)) {
        start = live->start;
        end = live->end;
    }
    // Two pixels are taken off so that stacked blocks stay apart: 30 minutes at one pixel each
    // give 28. Very short events keep a height of 4.
    const double height = std::max(4.0, (end - start) * mh - 2);
    const QRectF box(gutterWidth_ + entry.column * columnWidth + 1, start * mh + 1, std::max(0.0, columnWidth - 2),
                     height);
    if (block.resizable) {
        TimelineResizeTarget target{key, entry.event, 0, TimelineEdge::end, entry.startMinute, entry.endMinute};
        // An edge can be dragged only if it lies on this day. An event that began yesterday keeps
        // its start fixed here, and one that runs into tomorrow its end.
        const bool timed = !entry.event.allDay();
        block.resizable->setConfig({target, height, timed && !entry.continuesBefore, timed && !entry.continuesAfter,
                                    [this](const TimelineResizeTarget &t, int minute) {
                                        // The callback is copied so that it stays alive even if
                                        // the call replaces config_.
                                        const auto onResize = config_.onResize;
                                        if (onResize)
                                            onResize(t.event, t.edge, minute);
                                    }});
    }
    block.frame->setGeometry(box.toRect());
    if (!block.resizable)
        if (QWidget *card = block.frame->findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            card->setGeometry(QRect(QPoint(0, 0), block.frame->size()));
}

void DayTimeline::placeSelection()
{
    if (!selection_) {
        selectionBlock_->hide();
        return;
    }
    const double mh = minuteHeight();
    const double top = *selection_ * mh + 1;
    // The block is one hour high less its margins, but stops at the end of the day. At one pixel
    // per minute, a selection at 1410 gets min(58, 29) = 29 pixels.
    const double height =
        std::max(4.0, std::min(hourHeight() - 2, 24 * hourHeight() - *selection_ * mh - 1));
    selectionBlock_->setGeometry(
        QRectF(gutterWidth_ + 1, top, std::max(0.0, content_->width() - gutterWidth_ - 2), height).toRect());
    selectionBlock_->setDate(config_.date, viewStrings(this).t(QStringLiteral("ui.week.timeline.new_event")));
    selectionBlock_->show();
    selectionBlock_->raise();
}

void DayTimeline::placeRangePreview()
{
    // The editor has a range only while one is being created; without it the preview is hidden,
    // which also cleans up after a finished or cancelled drag.
    const std::optional<TimelineMinuteRange> range = editor_->createRange();
    if (!range) {
        rangePreview_->hide();
        return;
    }
    const double mh = minuteHeight();
    rangePreview_->setRange(range->start, range->end);
    rangePreview_->setGeometry(QRectF(gutterWidth_ + 1, range->start * mh + 1,
                                      std::max(0.0, content_->width() - gutterWidth_ - 2),
                                      std::max(4.0, (range->end - range->start) * mh - 2))
                                   .toRect());
    rangePreview_->show();
    rangePreview_->raise();
}

void DayTimeline::placeNowLine()
{
    nowLine_->setVisible(today_);
    if (!today_)
        return;
    // The line is a plain widget that fills itself with its window colour, so the colour is set
    // through the palette and follows the theme on every placement.
    QPalette palette = nowLine_->palette();
    palette.setColor(QPalette::Window, ui::roleColor(ui::Theme::read(this).scheme().error));
    nowLine_->setPalette(palette);
    nowLine_->setGeometry(QRectF(gutterWidth_, nowMinute_ * minuteHeight(), content_->width() - gutterWidth_, 2)
                              .toRect());
}

// An editor change may be a resize or a range being created, so both the blocks and the preview
// are placed again.
void DayTimeline::editorChanged()
{
    placeBlocks();
    placeRangePreview();
}

void DayTimeline::scrolled()
{
    reportVisibleMinute();
    // Only the markers follow the scroll; the content stays as built.
    const double s = scroll_->verticalScrollBar()->value();
    const double v = scroll_->viewport()->height();
    const double mh = minuteHeight();
    std::vector<QColor> above, below;
    for (const DayTimelineEventLayout &entry : layout_.timed) {
        const double t = entry.startMinute * mh + 1;
        const double h = std::max(4.0, (entry.visualEndMinute - entry.startMinute) * mh - 2);
        // An event gets a chip only when it is entirely out of view. With scroll 600, height 400
        // and one pixel per minute, an event from 540 to 600 ends at 599 and counts as above,
        // while one starting at 1000 lies at 1001 and counts as below.
        if (t + h <= s)
            above.push_back(eventColor(entry.event));
        else if (t >= s + v)
            below.push_back(eventColor(entry.event));
    }
    overlay_->setMarkers(std::move(above), std::move(below));
    // The arrows appear only while a drop has a minute on this timeline, and the other branch
    // hides them again.
    if (drop_->minute()) {
        const double maxOffset = 24 * hourHeight() - v;
        bool upLit = false, downLit = false;
        if (const std::optional<QPointF> &pointer = drop_->pointer()) {
            const QPointF local = viewport_->mapFrom(viewport_->window(), *pointer);
            const int step = timeline_drop::scrollStep(local, QSizeF(viewport_->size()));
            upLit = step < 0;
            downLit = step > 0;
        }
        // An arrow shows only if there is room to scroll that way, with half a pixel of tolerance.
        // At a content height of 1440 and a view of 400 the limit is 1040, so the lower arrow goes
        // out at 1039.5.
        overlay_->setIndicators(s > 0.5, s < maxOffset - 0.5, upLit, downLit);
    } else {
        overlay_->setIndicators(false, false, false, false);
    }
}

void DayTimeline::reportVisibleMinute()
{
    // The reported value is the minute at the top edge, not rounded: a scroll of 480 at 0.8 pixels
    // per minute is minute 600.
    if (config_.onVisibleMinuteChanged)
        config_.onVisibleMinuteChanged(scroll_->verticalScrollBar()->value() / minuteHeight());
}

void DayTimeline::positionInitially()
{
    // Date and zone together decide whether the view was already positioned. Rebuilds from the
    // clock or new events keep the key, so they do not undo the user's scrolling.
    const QString key = dateKey(config_.date) + QLatin1Char(':') + zone_;
    if (positionedKey_ == key)
        return;
    positionedKey_ = key;
    // The scroll range is settled only after the frame's layout, so the jump waits for it. The
    // guard covers a timeline destroyed before then.
    const ui::ViewGuardOf self(this);
    ui::FrameScheduler::instance().addPostFrameCallback([self] {
        if (!self || !self->scroll_)
            return;
        QScrollBar *bar = self->scroll_->verticalScrollBar();
        double target = 0;
        // A requested minute goes to the top edge and wins over the current time, which is
        // centred. At 14:00 with one pixel per minute and a view of 400, the target is 840 - 200 =
        // 640. Other days start at midnight.
        if (self->config_.initialMinute)
            target = *self->config_.initialMinute * self->minuteHeight();
        else if (self->today_)
            target = self->nowMinute_ * self->minuteHeight() - self->scroll_->viewport()->height() / 2.0;
        // Early or late times would scroll past the ends: 00:30 in the same view asks for -170 and
        // becomes 0.
        bar->setValue(std::clamp(int(std::round(target)), 0, bar->maximum()));
    });
}

void DayTimeline::syncClock()
{
    const ui::AppLifecycleState state = ui::AppLifecycle::instance().state();
    // The clock runs only while the view's tickers are enabled and the application is in the
    // foreground, so hidden pages cause no rebuilds.
    const bool wanted = ui::tickersEnabled(this) && state == ui::AppLifecycleState::resumed;
    if (!wanted) {
        clockTimer_.stop();
        return;
    }
    // A running timer is left alone. Every rebuild comes through here, and restarting it each time
    // would keep pushing the next tick back.
    if (!clockTimer_.isActive())
        clockTimer_.start(clockIntervalMs, [this] { clockTick(); });
}

// The timer is started again before the rebuild is requested, so the syncClock call in that
// rebuild finds it active.
void DayTimeline::clockTick()
{
    // Periodic: it only rebuilds, for the now line.
    clockTimer_.start(clockIntervalMs, [this] { clockTick(); });
    markNeedsRebuild();
}

void DayTimeline::select(int minute)
{
    selection_ = minute;
    placeSelection();
}

void DayTimeline::clearSelection()
{
    if (!selection_)
        return;
    selection_.reset();
    placeSelection();
}

void DayTimeline::createAtMinute(int minute)
{
    // The selection goes before the callback runs, so it does not remain behind whatever the
    // callback opens.
    clearSelection();
    if (config_.onCreateAt) {
        const auto create = config_.onCreateAt;
        create(minute);
    }
}

int DayTimeline::minuteForTap(QPointF local) const
{
    const double mh = minuteHeight();
    // A press within the selected hour returns the selection's own minute. With 540 selected, a
    // press at minute 585 gives 540, so a second click creates the event where the block is shown
    // rather than at a newly computed minute.
    if (selection_ && local.y() >= *selection_ * mh && local.y() < (*selection_ + 60) * mh)
        return *selection_;
    return DayTimelineLayout::selectionMinute(local.y() / mh);
}

void DayTimeline::startCreate(QPointF global, QPointF local)
{
    // A drag that begins on the hour labels creates nothing.
    if (!rightOfGutter(local))
        return;
    // The old selection would otherwise remain visible beside the growing range preview.
    clearSelection();
    editor_->startCreate(0, global);
}

void DayTimeline::endCreate()
{
    // The editor is always told to finish, even without a callback, so its range does not stay
    // open. No result means there is nothing to create.
    const std::optional<TimelinePointerEditor::CreateResult> result = editor_->finishCreate();
    if (result && config_.onCreateRange) {
        const auto create = config_.onCreateRange;
        create(result->startMinute, result->endMinute);
    }
}
