/*
 * Scrolls a day's rows inside a clipped viewport and tells the user when more rows lie above or
 * below. The shared ScrollPosition is the centre: wheel and touch drags change it, and its
 * listener runs relayout(), which moves the content, and updateHints(), which starts the fades.
 * Row positions come from the configured heights, not from the content widget. New rows, new
 * content or a new size are laid out at once, while jumps back to the top or to a kept place wait
 * for one pass after the frame, when the new range is in force.
 */
#include "shared/presentation/calendar/agenda/month_agenda_scroll_hints.h"

#include "shared/app/frame_scheduler.h"
#include "shared/app/gesture_recognizers.h"
#include "shared/app/pointer_router.h"
#include "shared/app/theme.h"
#include "shared/app/view.h"
#include "shared/presentation/common/kit/glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

// Differences this small are rounding left over from summed row heights, not something to scroll.
constexpr double kEpsilon = 1e-10;
// Up to this much overflow the normal form does not call the list scrollable.
constexpr double kScrollableSlack = 20;

// A chevron that fades with its hint; it never takes the pointer.
class ScrollHintChevron : public QWidget {
public:
    // The fade is held by reference and read at paint time, so its owner has to call update() when
    // the value changes.
    ScrollHintChevron(bool up, ui::Animation &fade, QWidget *parent) : QWidget(parent), up_(up), fade_(fade)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(up ? QStringLiteral("month-agenda-scroll-up") : QStringLiteral("month-agenda-scroll-down"));
    }
    void setGlyphSize(double size) { size_ = size; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const double opacity = fade_.value();
        // The compact form without overflow has a zero gutter and so a zero glyph size; nothing is
        // drawn then.
        if (opacity <= 0 || size_ <= 0)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(opacity);
        const QColor color = ui::roleColor(ui::Theme::of(this).scheme().primary);
        // The right chevron turned to point up or down.
        p.translate(width() / 2.0, height() / 2.0);
        p.rotate(up_ ? -90 : 90);
        paintGlyph(p, Glyph::chevronRight, QRectF(-size_ / 2, -size_ / 2, size_, size_), color);
    }

private:
    bool up_;
    ui::Animation &fade_;
    double size_ = 22;
};

// The compact form's thin bar: its thumb is always drawn.
class SlimScrollBar : public QWidget {
public:
    SlimScrollBar(ui::ScrollPosition &position, QWidget *parent) : QWidget(parent), position_(position)
    {
        // The bar only shows the position; presses go through it to the rows.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("month-agenda-scroll-bar"));
    }
    static constexpr double thickness = 3;
    static constexpr double radius = 2;
    static constexpr double mainMargin = 5;
    static constexpr double crossMargin = 4;

    void setViewport(double viewport) { viewport_ = viewport; }

    // The thumb within the bar's own box.
    QRectF thumbRect() const
    {
        const double track = height() - 2 * mainMargin;
        const double range = position_.hasDimensions() ? position_.maxOffset() - position_.minOffset() : 0;
        if (track <= 0 || viewport_ <= 0)
            return {};
        const double total = viewport_ + std::max(range, 0.0);
        // The thumb takes the share of the track that the viewport takes of the whole: track 190,
        // viewport 200 and range 200 give 95, and halfway down it starts at 5 + 47.5. The floor of
        // 18 shrinks with a short track, which keeps the clamp's bounds in order.
        const double length = std::clamp(track * viewport_ / total, std::min(18.0, track), track);
        const double along = range > 0 ? (position_.offset() - position_.minOffset()) / range : 0;
        return QRectF(width() - crossMargin - thickness, mainMargin + (track - length) * along, thickness, length);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QRectF thumb = thumbRect();
        if (thumb.isEmpty())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ColorScheme &scheme = ui::Theme::of(this).scheme();
        // A zero role counts as unset and falls back to onSurface.
        const quint32 role = scheme.onSurfaceVariant ? scheme.onSurfaceVariant : scheme.onSurface;
        p.setPen(Qt::NoPen);
        p.setBrush(ui::roleColor(role, 0.38));
        p.drawRoundedRect(thumb, radius, radius);
    }

private:
    ui::ScrollPosition &position_;
    double viewport_ = 0;
};

// Rows beyond the end of the list of heights get the default extent.
double heightAt(const std::optional<std::vector<double>> &heights, double defaultExtent, int index)
{
    if (heights && index >= 0 && size_t(index) < heights->size())
        return (*heights)[size_t(index)];
    return defaultExtent;
}

} // namespace

MonthAgendaScrollHints::MonthAgendaScrollHints(Config config, QWidget *parent, Clock &clock)
    : QWidget(parent), config_(std::move(config)), clock_(clock), position_(std::make_shared<ui::ScrollPosition>(clock)),
      upFade_(qint64(hintFadeMs), ui::Curve::linear, clock), downFade_(qint64(hintFadeMs), ui::Curve::linear, clock)
{
    setObjectName(QStringLiteral("month-agenda-events"));
    viewport_ = new QWidget(this);
    viewport_->setObjectName(QStringLiteral("month-agenda-viewport"));
    auto *up = new ScrollHintChevron(true, upFade_, this);
    auto *down = new ScrollHintChevron(false, downFade_, this);
    up_ = up;
    down_ = down;
    upFade_.setOnChanged([this] { up_->update(); });
    downFade_.setOnChanged([this] { down_->update(); });
    if (config_.compact)
        bar_ = new SlimScrollBar(*position_, this);
    // Scrolling has no other path to the screen: the content moves only when relayout() reads the
    // new offset.
    offsetListener_ = position_->listenOffset([this] {
        relayout();
        updateHints();
    });

    // The wheel scrolls the list; a touch drag does too (the mouse's drags are the rows').
    auto *listener = new ui::PointerListener(this);
    listener->onScroll = [this](const ui::PointerEvent &event) {
        // Mostly sideways scrolling is not for this list; an equal split still counts as vertical.
        if (event.phase != ui::PointerPhase::scroll || std::abs(event.scrollDelta.y()) < std::abs(event.scrollDelta.x()))
            return;
        const ui::ScrollPosition &p = *position_;
        if (!p.hasDimensions() || p.maxOffset() - p.minOffset() <= kEpsilon)
            return;
        // The resolver keeps the handler, so the guard lets it notice that this widget has gone
        // and decline.
        const ui::ViewGuardOf self(this);
        ui::PointerRouter::instance().signalResolver().registerHandler(event, [self](const ui::PointerEvent &e) {
            if (!self)
                return false;
            self->position_->wheel(e.scrollDelta.y());
            return true;
        });
    };
    auto *detector = new ui::GestureDetector(this);
    auto *drag = detector->add(std::make_unique<ui::DragRecognizer>(clock));
    drag->axis = Qt::Vertical;
    // A held row starts its own drag; only a quick touch travel scrolls.
    drag->slop = ui::kTouchSlop;
    drag->onStart = [this](const ui::DragDetails &d) {
        // Set again at each start, so the update and end of a mouse drag leave the position alone.
        touchDragging_ = d.device != ui::PointerDevice::mouse;
        if (touchDragging_)
            position_->beginDrag();
    };
    drag->onUpdate = [this](const ui::DragDetails &d) {
        // The content follows the finger: moving up by 10 gives a delta of -10 and raises the
        // offset by 10.
        if (touchDragging_)
            position_->dragBy(-d.delta.y());
    };
    drag->onEnd = [this](const ui::DragDetails &) {
        // Clearing the flag in the same step pairs each beginDrag() with a single endDrag(),
        // whether the drag ends or is cancelled.
        if (std::exchange(touchDragging_, false))
            position_->endDrag();
    };
    drag->onCancel = [this] {
        if (std::exchange(touchDragging_, false))
            position_->endDrag();
    };
}

MonthAgendaScrollHints::~MonthAgendaScrollHints()
{
    *alive_ = false;
    // The listeners go first, so nothing that dispose() announces can reach relayout() on a
    // half-destroyed widget.
    offsetListener_.reset();
    noticeListener_.reset();
    position_->dispose();
}

void MonthAgendaScrollHints::setConfig(Config config)
{
    // The old rows are kept until the end of the call, because the present offset is measured
    // against them and not against the new ones.
    const Config old = std::move(config_);
    config_ = std::move(config);
    if (config_.compact != old.compact) {
        delete std::exchange(bar_, nullptr);
        if (config_.compact) {
            bar_ = new SlimScrollBar(*position_, this);
            // A child added to a parent already on screen stays hidden until shown.
            bar_->show();
        }
    }
    if (old.date == config_.date) {
        if (old.keys == config_.keys && old.heights == config_.heights) {
            relayout();
            return;
        }
        // The first capture before a frame stands. A second change would otherwise measure the old
        // offset against rows it never belonged to. With a reset pending there is no place to
        // keep.
        if (!resetPending_ && !captured_ && position_->hasDimensions()) {
            MonthAgendaScrollPosition p = capture(old.keys, old.heights, old.defaultExtent, position_->offset(),
                                                  position_->minOffset(), viewportHeight());
            captured_ = std::move(p);
        }
    } else {
        // Anchors from another day's list mean nothing here, so the reset replaces a waiting
        // capture.
        resetPending_ = true;
        captured_.reset();
    }
    relayout();
    scheduleMetrics();
}

// Takes the content over by making it a child of the viewport, and disposes of the one it
// replaces. Passing null just empties the list.
void MonthAgendaScrollHints::setContent(QWidget *content)
{
    if (content_ == content)
        return;
    if (content_)
        content_->deleteLater();
    content_ = content;
    if (content_) {
        content_->setParent(viewport_);
        content_->show();
    }
    relayout();
    scheduleMetrics();
}

double MonthAgendaScrollHints::extentBefore(int index) const
{
    return extentBefore(index, config_.heights, config_.defaultExtent);
}

// Sums row by row when heights are given: {40, 60, 40} gives 100 before index 2. An index of
// keys.size() gives the height of the whole list.
double MonthAgendaScrollHints::extentBefore(int index, const std::optional<std::vector<double>> &heights,
                                            double defaultExtent)
{
    if (index <= 0)
        return 0;
    if (!heights)
        return index * defaultExtent;
    double sum = 0;
    for (int i = 0; i < index; ++i)
        sum += heightAt(heights, defaultExtent, i);
    return sum;
}

// Walks down the rows and records those that overlap the viewport. With rows 40 high, offset 50
// and viewport 100, row 1 is kept at -10, row 2 at 30 and row 3 at 70; row 4 starts at 160, past
// the end at 150.
MonthAgendaScrollPosition MonthAgendaScrollHints::capture(const QStringList &keys,
                                                          const std::optional<std::vector<double>> &heights,
                                                          double defaultExtent, double offset, double minExtent,
                                                          double viewportHeight)
{
    MonthAgendaScrollPosition out;
    out.offset = offset;
    // At the top nothing is anchored: rows added above then show.
    if (offset <= minExtent)
        return out;
    double top = 0;
    for (int i = 0; i < keys.size(); ++i) {
        if (top >= offset + viewportHeight)
            break;
        const double h = heightAt(heights, defaultExtent, i);
        if (top + h > offset)
            out.anchors.push_back({keys[i], top - offset});
        top += h;
    }
    return out;
}

// Tries the anchors from the top down, so a removed row hands over to the next one. If row 1 of
// that kind, at -10, is gone, row 2 at 30 now starts at 40, and the target becomes 10.
double MonthAgendaScrollHints::restoreTarget(const MonthAgendaScrollPosition &position, const QStringList &keys,
                                             const std::optional<std::vector<double>> &heights, double defaultExtent,
                                             double minExtent, double maxExtent)
{
    double target = position.offset;
    for (const MonthAgendaScrollPosition::Anchor &anchor : position.anchors) {
        const qsizetype index = keys.indexOf(anchor.key);
        if (index >= 0) {
            target = extentBefore(int(index), heights, defaultExtent) - anchor.offset;
            break;
        }
    }
    // The inner maximum keeps the clamp's bounds in order.
    return std::clamp(target, minExtent, std::max(minExtent, maxExtent));
}

double MonthAgendaScrollHints::contentExtent() const { return extentBefore(int(config_.keys.size())); }

// Depends on gutter_, so relayout() must settle the gutter before asking.
double MonthAgendaScrollHints::viewportHeight() const { return std::max(0.0, height() - 2 * gutter_); }

void MonthAgendaScrollHints::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
    scheduleMetrics();
}

void MonthAgendaScrollHints::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A metrics pass that ran while unmounted only cleared its flag, so the first show asks for
    // another; later shows do not.
    if (!listening_) {
        listening_ = true;
        scheduleMetrics();
    }
}

// The order matters: gutter, viewport height, scroll range, then the content's place. In the
// compact form, 200 of rows in a height of 120 gives gutters of 18, a viewport of 84 and a range
// of 116.
void MonthAgendaScrollHints::relayout()
{
    const double rows = contentExtent();
    const double available = height();
    // A quarter of the height at most, so both gutters together leave at least half for the rows.
    gutter_ = config_.compact && rows - available > kEpsilon ? std::clamp(available / 4, 0.0, 18.0) : 0.0;
    const double viewport = viewportHeight();
    position_->applyRange(0, std::max(0.0, rows - viewport));
    viewport_->setGeometry(0, int(std::round(gutter_)), width(), int(std::round(viewport)));
    if (content_) {
        const int contentHeight = int(std::ceil(std::max(rows, viewport)));
        // Scrolling shifts the content up inside the viewport widget, which clips it.
        content_->setGeometry(0, -int(std::round(position_->offset())), width(), contentHeight);
    }
    // The members are plain widgets because the chevron class is local to this file; the
    // constructor stores nothing else in them, which makes the casts valid.
    auto *up = static_cast<ScrollHintChevron *>(up_);
    auto *down = static_cast<ScrollHintChevron *>(down_);
    if (config_.compact) {
        const int g = int(std::round(gutter_));
        up->setGlyphSize(gutter_);
        down->setGlyphSize(gutter_);
        up_->setGeometry(0, 0, width(), g);
        down_->setGeometry(0, height() - g, width(), g);
    } else {
        up->setGlyphSize(22);
        down->setGlyphSize(22);
        // The normal form has no gutters, so the chevrons lie over the first and last visible
        // rows.
        up_->setGeometry(width() / 2 - 12, 0, 24, 14);
        down_->setGeometry(width() / 2 - 12, height() - 14, 24, 14);
    }
    up_->raise();
    down_->raise();
    if (auto *bar = static_cast<SlimScrollBar *>(bar_)) {
        bar->setViewport(viewport);
        bar->setGeometry(viewport_->geometry());
        bar->raise();
        bar->update();
    }
}

void MonthAgendaScrollHints::scheduleMetrics()
{
    // Several changes before one frame share a single pass.
    if (metricsScheduled_)
        return;
    metricsScheduled_ = true;
    std::weak_ptr<bool> alive = alive_;
    ui::FrameScheduler::instance().addPostFrameCallback([this, alive] {
        // The callback holds a bare pointer, so it must see that the widget still exists before
        // touching any member.
        if (alive.expired())
            return;
        metricsAfterFrame();
    });
}

void MonthAgendaScrollHints::metricsAfterFrame()
{
    metricsScheduled_ = false;
    // Leaves a pending reset or capture in place for a later pass.
    if (!ui::isMounted(this) || !position_->hasDimensions())
        return;
    if (resetPending_) {
        resetPending_ = false;
        captured_.reset();
        position_->jumpTo(position_->minOffset());
    } else if (captured_) {
        const MonthAgendaScrollPosition p = std::move(*captured_);
        // Cleared before the jump, whose listener runs relayout() and updateHints() straight from
        // here.
        captured_.reset();
        const double target = restoreTarget(p, config_.keys, config_.heights, config_.defaultExtent,
                                            position_->minOffset(), position_->maxOffset());
        if (target != position_->offset())
            position_->jumpTo(target);
    }
    // Needed even without a jump, since the range may have changed under an unchanged offset.
    updateHints();
}

void MonthAgendaScrollHints::updateHints()
{
    const ui::ScrollPosition &p = *position_;
    if (!p.hasDimensions())
        return;
    const double range = p.maxOffset() - p.minOffset();
    // With 15 of overflow the compact form shows a hint, while the normal form lets it pass.
    const bool scrollable = config_.compact ? range > kEpsilon : range > kScrollableSlack;
    const bool up = scrollable && p.offset() - p.minOffset() > kEpsilon;
    const bool down = scrollable && std::max(p.maxOffset() - p.offset(), 0.0) > kEpsilon;
    // The fade starts only when the hint flips, so further scrolling does not restart it.
    if (up != hintUp_) {
        hintUp_ = up;
        up ? upFade_.forward() : upFade_.reverse();
    }
    if (down != hintDown_) {
        hintDown_ = down;
        down ? downFade_.forward() : downFade_.reverse();
    }
    if (bar_)
        bar_->update();
}
