/*
 * Turns pointer drags on a vertical day timeline into quarter-hour ranges, either for a new event
 * or for a moved edge of an existing one. The editor holds the one gesture in progress: a start
 * call sets it up, moves and timer ticks recompute its range through the host's position-to-minute
 * function, and finish or cancel clears it. Each event block listens to the shared editor and
 * shows a preview when the resized key is its own. Its edge handles feed their drags back into
 * that editor, and a finished resize goes to the host as a callback. A new gesture first cancels
 * the old one, so a create and a resize never run together.
 */
#include "shared/presentation/calendar/dates/timeline_pointer_editing.h"

#include "shared/app/gesture_recognizers.h"
#include "shared/app/theme.h"
#include "shared/models/app_settings.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/services/layout/day_timeline_layout.h"
#include "shared/utils/calendar_dates.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace {

// 1440 is a valid end of a range but never the start of a created one, which stops at 1425.
constexpr int dayEnd = 1440;
constexpr int quarter = 15;

// The lower bound wins when the bounds cross (a block at the very end of the day).
int clampInt(int value, int low, int high) { return std::max(low, std::min(value, high)); }

int roundMinute(double minute) { return int(std::round(minute)); }

// The second addition and remainder bring negative minutes into the day as well: -15 becomes 1425,
// while 1440 becomes 0.
QString minuteText(int minute, bool use24Hour, const QString &locale)
{
    // 1440 is the next day's midnight.
    const int m = ((minute % dayEnd) + dayEnd) % dayEnd;
    // The minutes carry no date of their own, so a fixed one fills the structure.
    return CalendarDates::time(LocalDateTime{CivilDate{2000, 1, 1}, m / 60, m % 60}, use24Hour, locale);
}

} // namespace

QString toString(TimelineEdge edge)
{
    return edge == TimelineEdge::start ? QStringLiteral("TimelineEdge.start") : QStringLiteral("TimelineEdge.end");
}

// Only the moved edge lands on a quarter hour; the other is merely rounded to a whole minute, so
// an event from 9:10 keeps its 9:10 start when its end is dragged.
TimelineMinuteRange TimelineResizeTarget::resizedTo(double pointerMinute) const
{
    const int p = TimelinePointerEditing::snap(pointerMinute);
    if (edge == TimelineEdge::end) {
        // Floor plus one gives a boundary strictly after the start: 550 gives 555, and 540, itself
        // a boundary, also gives 555. A pointer at 530 snaps to 525 and is then held at 555.
        const int firstAfterStart = (int(std::floor(startMinute / quarter)) + 1) * quarter;
        return {roundMinute(startMinute), clampInt(p, firstAfterStart, dayEnd)};
    }
    // Mirrors the other branch with ceil minus one: an end of 610 allows a start up to 600, an end
    // of 600 only up to 585.
    const int lastBeforeEnd = (int(std::ceil(endMinute / quarter)) - 1) * quarter;
    return {clampInt(p, 0, lastBeforeEnd), roundMinute(endMinute)};
}

TimelineResizeTarget TimelineResizeTarget::withEdge(TimelineEdge other) const
{
    TimelineResizeTarget copy = *this;
    copy.edge = other;
    return copy;
}

// 607 gives 600 and 608 gives 615. The clamp takes in positions above or below the day, so a
// pointer dragged past either end stays at 0 or 1440.
int TimelinePointerEditing::snap(double minute)
{
    return std::clamp(int(std::round(minute / quarter)) * quarter, 0, dayEnd);
}

// With the anchor at 600, a pointer at 600 gives 600..615 and one at 545 gives 540..600. An anchor
// and pointer both at 1440 give 1425..1440.
TimelineMinuteRange TimelinePointerEditing::range(double anchorMinute, double pointerMinute)
{
    const int anchor = DayTimelineLayout::snapMinute(anchorMinute);
    const int pointer = snap(pointerMinute);
    // Holding the start at 1425 or less keeps start + quarter within the day, which the next clamp
    // needs: std::clamp is undefined when its low bound exceeds its high one.
    const int start = std::clamp(std::min(anchor, pointer), 0, dayEnd - quarter);
    const int end = std::clamp(std::max(anchor, pointer), start + quarter, dayEnd);
    return {start, end};
}

// The widget serves only to look up the settings and the language; the formatting is in the other
// overload.
QString TimelinePointerEditing::label(QWidget *context, int startMinute, int endMinute)
{
    const AppSettings &settings = viewSettings(context);
    return label(startMinute, endMinute, settings.use24Hour(), viewStrings(context).intlLocale());
}

QString TimelinePointerEditing::label(int startMinute, int endMinute, bool use24Hour, const QString &locale)
{
    return minuteText(startMinute, use24Hour, locale) + QStringLiteral(" \u2013 ") +
           minuteText(endMinute, use24Hour, locale);
}

// --- Editor -----------------------------------------------------------------

TimelinePointerEditor::TimelinePointerEditor(QAbstractScrollArea *scrollView, QWidget *scrollBox, MinuteAt minuteAt,
                                             Clock &clock)
    : scrollView_(scrollView), scrollBox_(scrollBox), minuteAt_(std::move(minuteAt)), clock_(&clock),
      autoScrollTimer_(clock)
{
}

TimelinePointerEditor::~TimelinePointerEditor() { dispose(); }

// This is final, as nothing clears disposed_ again: the start calls and move return at once from
// then on. The destructor calls it too, and a second call does no harm.
void TimelinePointerEditor::dispose()
{
    autoScrollTimer_.stop();
    autoScrolling_ = false;
    disposed_ = true;
}

void TimelinePointerEditor::changed()
{
    if (!disposed_)
        notifyListeners();
}

void TimelinePointerEditor::startCreate(int dayIndex, QPointF globalPosition)
{
    if (disposed_)
        return;
    // The minute is asked for before cancel, so a position without one leaves a gesture already
    // running untouched.
    const std::optional<double> minute = minuteAt_(globalPosition);
    if (!minute)
        return;
    // cancel resets all the gesture's fields, so it has to come before the new ones are set.
    cancel();
    createDay_ = dayIndex;
    anchorMinute_ = *minute;
    // The anchor doubles as the pointer, so a press that has not moved yet already has a range of
    // at least a quarter hour.
    createRange_ = TimelinePointerEditing::range(*minute, *minute);
    // The position is kept for apply, but the timer waits for the first move, so a plain press
    // does not scroll the view.
    pointerPosition_ = globalPosition;
    changed();
}

void TimelinePointerEditor::move(QPointF globalPosition)
{
    if (disposed_ || (!createRange_ && !resizeTarget_))
        return;
    pointerPosition_ = globalPosition;
    // This may notify listeners, and one of them may end the gesture. That is why the gesture is
    // tested again before the timer is started.
    apply();
    // The timer runs from the first move to the gesture's end, near an edge or not.
    if (!autoScrolling_ && (createRange_ || resizeTarget_)) {
        autoScrolling_ = true;
        scheduleTick();
    }
}

// Each tick arms the next one itself. Scrolling can notify listeners, so the callback looks again
// afterwards: autoScrolling_ is false if one cancelled, and the timer is already active if one
// began a new gesture that moved.
void TimelinePointerEditor::scheduleTick()
{
    autoScrollTimer_.start(autoScrollIntervalMs, [this] {
        scrollAtEdge();
        if (autoScrolling_ && !autoScrollTimer_.isActive())
            scheduleTick();
    });
}

// Runs for real moves and after each automatic scroll. When the position has no minute, the last
// range stays as it was.
void TimelinePointerEditor::apply()
{
    if (!pointerPosition_)
        return;
    const std::optional<double> minute = minuteAt_(*pointerPosition_);
    if (!minute)
        return;
    // A set anchor marks a create; a resize never has one, because cancel clears it before
    // startResize stores its target.
    if (anchorMinute_) {
        const TimelineMinuteRange r = TimelinePointerEditing::range(*anchorMinute_, *minute);
        // Pointers at 641 and 646 both snap to 645, so going from one to the other sends no
        // notice.
        if (r != createRange_) {
            createRange_ = r;
            changed();
        }
    } else if (resizeTarget_) {
        const TimelineMinuteRange r = resizeTarget_->resizedTo(*minute);
        if (r != resizeRange_) {
            resizeRange_ = r;
            changed();
        }
    }
}

void TimelinePointerEditor::scrollAtEdge()
{
    // The QPointers turn null when the host's widgets are destroyed, so a tick that comes after
    // that does nothing.
    if (!pointerPosition_ || !scrollBox_ || scrollBox_->size().isEmpty() || !scrollView_)
        return;
    // The stored position is relative to the window. It may lie outside the box during a drag,
    // which makes y negative or larger than h.
    const double y = scrollBox_->mapFrom(scrollBox_->window(), *pointerPosition_).y();
    const double h = scrollBox_->height();
    // Pixels per tick, at least 2 and then a third of the depth into the zone. At the top, y = 39
    // gives -2, y = 10 gives -10 and y = -20 gives -20; in a box 400 high, y = 390 gives +10.
    double delta = 0;
    // The top zone first: in a box lower than twice the zone it wins.
    if (y < autoScrollZone)
        delta = -std::max(2.0, (autoScrollZone - y) / 3);
    else if (y > h - autoScrollZone)
        delta = std::max(2.0, (y - (h - autoScrollZone)) / 3);
    else
        return;
    QScrollBar *bar = scrollView_->verticalScrollBar();
    const int current = bar->value();
    const int next = std::clamp(int(std::lround(current + delta)), bar->minimum(), bar->maximum());
    // At the end of the scroll range nothing moved, so the minute under the pointer is unchanged
    // and needs no new computation.
    if (next == current)
        return;
    bar->setValue(next);
    // The same position now lies over another minute.
    apply();
}

// The values are copied out first because cancel clears them. Listeners therefore hear of the end
// before the host has the result, and they see an idle editor. A running resize is dropped here
// without a result.
std::optional<TimelinePointerEditor::CreateResult> TimelinePointerEditor::finishCreate()
{
    const std::optional<int> day = createDay_;
    const std::optional<TimelineMinuteRange> range = createRange_;
    cancel();
    if (!day || !range)
        return std::nullopt;
    return CreateResult{*day, range->start, range->end};
}

void TimelinePointerEditor::startResize(const TimelineResizeTarget &target, QPointF globalPosition)
{
    if (disposed_)
        return;
    cancel();
    // The target is copied, so the resize goes on with the minutes it began with even if the block
    // is given a new configuration meanwhile.
    resizeTarget_ = target;
    // The block's own minutes stand in until the pointer yields a minute, so finishing before that
    // reports no change.
    resizeRange_ = TimelineMinuteRange{roundMinute(target.startMinute), roundMinute(target.endMinute)};
    // Besides applying the position, this starts the timer, so a resize that begins near an edge
    // can scroll before the pointer moves again.
    move(globalPosition);
}

std::optional<TimelinePointerEditor::ResizeResult> TimelinePointerEditor::finishResize()
{
    const std::optional<TimelineResizeTarget> target = resizeTarget_;
    const std::optional<TimelineMinuteRange> range = resizeRange_;
    cancel();
    if (!target || !range)
        return std::nullopt;
    const bool start = target->edge == TimelineEdge::start;
    const int moved = start ? range->start : range->end;
    // Rounded in the same way as the starting range, so an untouched edge compares equal. An end
    // dragged from 600 to 630 and back to 600 gives no result.
    const int old = roundMinute(start ? target->startMinute : target->endMinute);
    if (moved == old)
        return std::nullopt;
    return ResizeResult{*target, moved};
}

void TimelinePointerEditor::cancel()
{
    autoScrollTimer_.stop();
    autoScrolling_ = false;
    pointerPosition_.reset();
    anchorMinute_.reset();
    // Read before the fields are cleared, so that cancelling an idle editor sends no notice.
    const bool active = createRange_ || resizeTarget_;
    createDay_.reset();
    createRange_.reset();
    resizeTarget_.reset();
    resizeRange_.reset();
    // Notifying comes last: listeners find every field empty, and one that starts a new gesture
    // here does not have it wiped.
    if (active)
        changed();
}

// Blocks ask with their own key, so only the one being resized gets a range.
std::optional<TimelineMinuteRange> TimelinePointerEditor::resizedRange(const QString &eventKey) const
{
    if (resizeTarget_ && resizeTarget_->eventKey == eventKey)
        return resizeRange_;
    return std::nullopt;
}

// --- Views ------------------------------------------------------------------

TimelineEdgeHandle::TimelineEdgeHandle(TimelineEdge edge, Callbacks callbacks, QWidget *parent)
    : QWidget(parent), edge_(edge), callbacks_(std::move(callbacks))
{
    setObjectName(edge == TimelineEdge::start ? QStringLiteral("timeline-edge-start")
                                              : QStringLiteral("timeline-edge-end"));
    setCursor(Qt::SizeVerCursor);
    auto *detector = new ui::GestureDetector(this);
    auto *drag = detector->add(std::make_unique<ui::DragRecognizer>());
    // Calling an empty std::function throws, so each callback is tested and a host may leave out
    // those it does not need.
    drag->onStart = [this](const ui::DragDetails &d) {
        if (callbacks_.onStart)
            callbacks_.onStart(d.position);
    };
    drag->onUpdate = [this](const ui::DragDetails &d) {
        if (callbacks_.onUpdate)
            callbacks_.onUpdate(d.position);
    };
    drag->onEnd = [this](const ui::DragDetails &) {
        if (callbacks_.onEnd)
            callbacks_.onEnd();
    };
    // An aborted drag is reported apart from a finished one, so that the owner can drop the range
    // instead of committing it.
    drag->onCancel = [this] {
        if (callbacks_.onCancel)
            callbacks_.onCancel();
    };
}

TimelineRangePreview::TimelineRangePreview(int startMinute, int endMinute, QWidget *parent)
    : QWidget(parent), start_(startMinute), end_(endMinute)
{
    setObjectName(QStringLiteral("timeline-range-preview"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TimelineRangePreview::setRange(int startMinute, int endMinute)
{
    if (start_ == startMinute && end_ == endMinute)
        return;
    start_ = startMinute;
    end_ = endMinute;
    update();
}

QString TimelineRangePreview::text() const
{
    // The cast is only there because label takes a non-const widget for its lookup of settings and
    // language.
    return TimelinePointerEditing::label(const_cast<TimelineRangePreview *>(this), start_, end_);
}

void TimelineRangePreview::paintEvent(QPaintEvent *)
{
    const ui::ThemeData &theme = ui::Theme::read(this);
    const QColor primary = ui::roleColor(theme.scheme().primary);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(primary, 1));
    p.setBrush(ui::roleColor(theme.scheme().primary, 0.18));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    const QRectF textBox = QRectF(rect()).adjusted(4, 2, -4, -2);
    // On a short or narrow box the text is cut at the inner edge instead of running over the
    // outline.
    p.setClipRect(textBox);
    p.setFont(styledFont(theme, ui::TextTheme::Style::labelSmall, 11, QFont::DemiBold));
    p.setPen(primary);
    p.drawText(textBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text());
}

TimelineResizePreview::TimelineResizePreview(int startMinute, int endMinute, QWidget *parent)
    : QWidget(parent), start_(startMinute), end_(endMinute)
{
    setObjectName(QStringLiteral("timeline-resize-preview"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TimelineResizePreview::setRange(int startMinute, int endMinute)
{
    if (start_ == startMinute && end_ == endMinute)
        return;
    start_ = startMinute;
    end_ = endMinute;
    update();
}

QString TimelineResizePreview::text() const
{
    return TimelinePointerEditing::label(const_cast<TimelineResizePreview *>(this), start_, end_);
}

void TimelineResizePreview::paintEvent(QPaintEvent *)
{
    const ui::ThemeData &theme = ui::Theme::read(this);
    const QColor primary = ui::roleColor(theme.scheme().primary);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(primary, 1.5));
    // Without a fill the event's card stays visible under the outline.
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 5, 5);

    const QFont font = styledFont(theme, ui::TextTheme::Style::labelSmall, 10);
    const QFontMetricsF metrics(font);
    const QString label = text();
    const QSizeF badge(metrics.horizontalAdvance(label) + 8, metrics.height());
    // The badge keeps 2 px from the left and bottom and never grows wider than the block allows: a
    // 70 px label wants 78, but in a block 60 wide it gets 56. The text is then clipped on the
    // right, so the start time remains.
    const QRectF box(2, height() - 2 - badge.height(), std::min(badge.width(), width() - 4.0), badge.height());
    p.setPen(Qt::NoPen);
    p.setBrush(primary);
    p.drawRoundedRect(box, 3, 3);
    p.setClipRect(box);
    p.setFont(font);
    p.setPen(ui::roleColor(theme.scheme().onPrimary));
    p.drawText(box.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
}

TimelineResizableEvent::TimelineResizableEvent(TimelinePointerEditor *editor, Config config, QWidget *child,
                                               QWidget *parent)
    : QWidget(parent), editor_(editor), config_(std::move(config)), child_(child)
{
    setObjectName(QStringLiteral("timeline-resizable-event"));
    // setParent hides a widget, hence the show that follows. The child is added first, so layers
    // made later stack above it.
    child_->setParent(this);
    child_->show();
    // The handles come when the pointer first comes over the block and the
    // preview with the first resize: a day's timeline holds many blocks, and
    // only the one under the pointer can be grabbed.
    editorListener_ = editor_->listen([this] { editorChanged(); });
    // The block may be built while its event is already being resized, so the editor's present
    // state is applied at once instead of waiting for the next notice. The editor is held by a
    // plain pointer and has to outlive the block's use of it.
    layoutLayers();
    editorChanged();
}

// A new target may carry another key, so the preview is checked again as well as the layout.
// Existing handles are kept, since their callbacks read config_ when they run.
void TimelineResizableEvent::setConfig(Config config)
{
    config_ = std::move(config);
    layoutLayers();
    editorChanged();
}

TimelineEdgeHandle::Callbacks TimelineResizableEvent::handleCallbacks(TimelineEdge edge)
{
    TimelineEdgeHandle::Callbacks callbacks;
    callbacks.onStart = [this, edge](QPointF position) {
        editor_->startResize(config_.target.withEdge(edge), position);
    };
    callbacks.onUpdate = [this](QPointF position) { editor_->move(position); };
    callbacks.onEnd = [this] {
        // The editor is idle again before the host is told, so the host may start another gesture
        // from its callback.
        const std::optional<TimelinePointerEditor::ResizeResult> result = editor_->finishResize();
        // A copy: the host may replace this block while it answers.
        const auto onResize = config_.onResize;
        // Both the result and the callback are locals, and nothing of this block is read once the
        // call has been made.
        if (result && onResize)
            onResize(result->target, result->minute);
    };
    callbacks.onCancel = [this] { editor_->cancel(); };
    return callbacks;
}

void TimelineResizableEvent::ensureHandles()
{
    // Both handles are made together, so testing one answers for both.
    if (startHandle_)
        return;
    // Above the child and the preview.
    startHandle_ = new TimelineEdgeHandle(TimelineEdge::start, handleCallbacks(TimelineEdge::start), this);
    endHandle_ = new TimelineEdgeHandle(TimelineEdge::end, handleCallbacks(TimelineEdge::end), this);
    // Children added to a visible parent stay hidden until shown; this gives the new handles their
    // geometry and visibility.
    layoutLayers();
}

bool TimelineResizableEvent::event(QEvent *event)
{
    // Qt tells every ancestor of the widget the pointer enters (also when the
    // block is shown, moved or scrolled under a still pointer), so this hears
    // it over the card too, before a press there is delivered.
    if (event->type() == QEvent::Enter)
        ensureHandles();
    return QWidget::event(event);
}

void TimelineResizableEvent::resizeEvent(QResizeEvent *) { layoutLayers(); }

// Runs on every resize and configuration change, with whichever layers exist by then. In a block
// 40 high the end handle covers the last 6 px, from y = 34.
void TimelineResizableEvent::layoutLayers()
{
    const QRect whole = rect();
    child_->setGeometry(whole);
    if (preview_)
        preview_->setGeometry(whole);
    if (!startHandle_)
        return;
    const int w = whole.width();
    startHandle_->setGeometry(0, 0, w, TimelineEdgeHandle::thickness);
    endHandle_->setGeometry(0, whole.height() - TimelineEdgeHandle::thickness, w, TimelineEdgeHandle::thickness);
    // The test uses the height the host configured, not the widget's current one. At 24 px two
    // handles still leave 12 px of the card between them; a lower block can only be dragged by its
    // end.
    startHandle_->setVisible(config_.showStartHandle && config_.height >= minimumHeightForStartHandle);
    endHandle_->setVisible(config_.showEndHandle);
}

// Every block hears every notice of the shared editor. For the others the key does not match, so
// they make no preview, or hide the one they have.
void TimelineResizableEvent::editorChanged()
{
    const std::optional<TimelineMinuteRange> range = editor_->resizedRange(config_.target.eventKey);
    if (range && !preview_) {
        // A day's timeline holds many blocks and only one is resized at a time.
        preview_ = new TimelineResizePreview(range->start, range->end, this);
        preview_->setGeometry(rect());
        // A preview made after the handles would lie on top of them, so they are raised again.
        if (startHandle_) {
            startHandle_->raise();
            endHandle_->raise();
        }
    }
    if (!preview_)
        return;
    if (range)
        preview_->setRange(range->start, range->end);
    // The preview is hidden, not deleted, when the resize ends, and the next resize of this block
    // uses it again.
    preview_->setVisible(range.has_value());
}
