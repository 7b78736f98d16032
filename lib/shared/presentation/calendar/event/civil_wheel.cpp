/*
 * Keeps the wheel's place as one fractional number, `position_`, which painting, dragging and
 * animation share. Dragging writes it directly; a release, a wheel notch or a key goes through
 * `animateTo`, whose clock ticks run `step` until `settle` puts the wheel on a whole index.
 * `settle` reports that index but leaves `selected_` alone, so the owner must confirm the choice
 * by calling `setSelectedIndex`. Owners call `setItems` before `setSelectedIndex`, because the
 * position is clamped to the item count.
 */
#include "shared/presentation/calendar/event/civil_wheel.h"

#include "shared/app/animation.h"
#include "shared/app/frame_scheduler.h"
#include "shared/presentation/common/kit/elided_label.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>
#include <cmath>

namespace {

// A quarter turn: items at this angle or beyond lie on the far side of the cylinder and are not
// drawn.
constexpr double kHalfPi = M_PI / 2;
// The run to the nearest item after a drag without a fling; `kStepMs` times a notch or a key
// press.
constexpr qint64 kSnapMs = 150;
constexpr qint64 kStepMs = 120;
// A release faster than this (items a second) flings; the fling runs about a third of a second's worth.
constexpr double kFlingMinVelocity = 2.0;
constexpr double kFlingSeconds = 0.35;
// Bounds the text cache, since scrolling through a long wheel would otherwise keep a string for
// each item passed.
constexpr int kCacheLimit = 512;

} // namespace

CivilWheel::CivilWheel(QString label, QWidget *parent) : Themed(parent), label_(std::move(label))
{
    // The arrow and page keys need focus, which a plain QWidget does not take by default.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(label_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

CivilWheel::~CivilWheel() = default;

// A new `itemLabel` under an unchanged `generation` still shows the cached texts, so callers must
// change the number whenever an index may read differently. A negative count becomes 0.
void CivilWheel::setItems(int count, ItemLabel itemLabel, quint64 generation)
{
    count_ = qMax(0, count);
    itemLabel_ = std::move(itemLabel);
    if (generation != generation_) {
        generation_ = generation;
        texts_.clear();
    }
    position_ = clamp(position_);
    update();
}

// An empty wheel has the range 0 to 0, so the position stays at 0.
double CivilWheel::clamp(double position) const { return qBound(0.0, position, double(qMax(0, count_ - 1))); }

// Fills the cache on demand from a const method. An index out of range or a missing label function
// gives an empty string.
QString CivilWheel::itemText(int index) const
{
    if (index < 0 || index >= count_ || !itemLabel_)
        return {};
    auto it = texts_.constFind(index);
    if (it != texts_.constEnd())
        return *it;
    // The whole cache goes at once; the items in view are made again at the next paint.
    if (texts_.size() > kCacheLimit)
        texts_.clear();
    return *texts_.insert(index, itemLabel_(index));
}

void CivilWheel::setSelectedIndex(int index)
{
    // Setting the same index again leaves a drag or a run in progress undisturbed.
    if (index == selected_)
        return;
    selected_ = index;
    // The usual answer to `onSelected`: the wheel already rests on the item, so recording the
    // index is enough and no jump begins.
    if (position_ == double(index) && !isMoving())
        return;
    // A move from the code: shown at once, and nothing it passes answers as a selection.
    timer_.stop();
    dragging_ = false;
    jumping_ = true;
    position_ = clamp(index);
    update();
    QPointer<CivilWheel> self(this);
    // `jumping_` holds back selections until the frame is out. The wheel may be destroyed before
    // that, hence the guarded pointer.
    ui::FrameScheduler::instance().addPostFrameCallback([self] {
        if (self)
            self->jumping_ = false;
    });
}

// Half the drawn arc, radius times a quarter turn, in rows. At height 192 the radius is 163.2, the
// arc 256.4 pixels and the reach 8 rows, so position 100 gives 92 to 108. An empty wheel gives a
// last index of -1, and the paint loop does not run.
std::pair<int, int> CivilWheel::visibleRange() const
{
    const double radius = height() * kDiameterRatio / 2;
    const int reach = int(std::ceil(radius * kHalfPi / kItemExtent));
    const int centre = int(std::lround(position_));
    return {qMax(0, centre - reach), qMin(count_ - 1, centre + reach)};
}

// Leaves `selected_` and the timer alone and reports nothing.
void CivilWheel::setPositionForTest(double position)
{
    position_ = clamp(position);
    update();
}

void CivilWheel::paintEvent(QPaintEvent *)
{
    const ui::ThemeData &theme = ui::Theme::read(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = styledFont(theme, ui::TextTheme::bodyLarge, 16);
    p.setFont(font);
    const QFontMetricsF metrics(font);
    QColor color = ui::roleColor(theme.scheme().onSurface);
    if (!isEnabled())
        color.setAlphaF(0.38f);
    p.setPen(color);

    const double radius = height() * kDiameterRatio / 2;
    const double cx = width() / 2.0, cy = height() / 2.0;
    const double room = qMax(1.0, width() - 8.0);
    const auto [first, last] = visibleRange();
    for (int i = first; i <= last; ++i) {
        // The distance from the middle is taken as arc length, so dividing by the radius gives the
        // angle in radians.
        const double along = (i - position_) * kItemExtent;
        const double angle = along / radius;
        if (std::abs(angle) >= kHalfPi)
            continue;
        const double c = std::cos(angle);
        // The cylinder seen from in front: squeezed by its turn, smaller farther back.
        double scale = 1.0 / (1.0 + kPerspective * radius * (1.0 - c));
        // Rows within half an item of the middle are enlarged.
        if (std::abs(along) < kItemExtent / 2.0)
            scale *= kMagnification;
        const QString text = itemText(i);
        const double natural = metrics.horizontalAdvance(text);
        // Text too wide for the column shrinks in both directions, keeping its proportions.
        const double fit = natural * scale > room ? room / (natural * scale) : 1.0;
        p.save();
        p.translate(cx, cy + radius * std::sin(angle) * scale);
        p.scale(scale * fit, scale * c * fit);
        p.drawText(QRectF(-natural / 2 - 1, -kItemExtent / 2.0, natural + 2, kItemExtent), Qt::AlignCenter, text);
        p.restore();
    }
}

// Rounds to a whole item before clamping, so a run ends on an item. With nothing to animate it
// still settles, because a drag can end exactly on an item not yet reported.
void CivilWheel::animateTo(double target, qint64 durationMs)
{
    target = clamp(std::round(target));
    if (ui::Animation::reducedMotion() || durationMs <= 0 || target == position_) {
        timer_.stop();
        position_ = target;
        update();
        settle();
        return;
    }
    // Starting from the current position lets a new run take over from an unfinished one without a
    // jump.
    from_ = position_;
    to_ = target;
    durationMs_ = durationMs;
    started_ = Clock::instance().now();
    timer_.start(ui::Animation::tickMs, [this] { step(); });
}

void CivilWheel::step()
{
    const double elapsed = started_.microsUntil(Clock::instance().now()) / 1000.0;
    // A late tick is held at 1, so the wheel cannot overshoot the target.
    const double t = qBound(0.0, elapsed / double(durationMs_), 1.0);
    position_ = from_ + (to_ - from_) * ui::curveAt(ui::Curve::easeOut, t);
    update();
    if (t >= 1.0) {
        position_ = to_;
        settle();
        return;
    }
    timer_.start(ui::Animation::tickMs, [this] { step(); });
}

// Stays silent during a jump from the code and when the wheel returns to the selected item.
void CivilWheel::settle()
{
    const int index = int(std::lround(position_));
    position_ = index;
    update();
    if (jumping_ || index == selected_ || !onSelected)
        return;
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, itemText(index));
        QAccessible::updateAccessibility(&event);
    }
    // The copy keeps the function alive if the handler replaces `onSelected` or destroys the
    // wheel; no member is touched after the call.
    const auto selected = onSelected;
    selected(index);
}

void CivilWheel::fling(double itemsPerSecond)
{
    const double distance = itemsPerSecond * kFlingSeconds;
    // 40 ms an item within 200 to 900 ms: 20 items a second travel 7 items in 280 ms.
    const qint64 duration = qBound(qint64(200), qint64(std::abs(distance) * 40), qint64(900));
    animateTo(position_ + distance, duration);
}

void CivilWheel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || count_ == 0) {
        Themed::mousePressEvent(event);
        return;
    }
    // A press catches a wheel that is still running.
    timer_.stop();
    dragging_ = true;
    lastY_ = event->position().y();
    velocity_ = 0;
    lastSample_ = Clock::instance().now();
    event->accept();
}

void CivilWheel::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging_) {
        Themed::mouseMoveEvent(event);
        return;
    }
    const double dy = event->position().y() - lastY_;
    lastY_ = event->position().y();
    const Instant now = Clock::instance().now();
    // The floor of 16 ms avoids dividing by zero when two moves share a timestamp.
    const double seconds = qMax(0.016, lastSample_.microsUntil(now) / 1e6);
    lastSample_ = now;
    // Dragging up moves to later items: 18 pixels up is half an item forward.
    const double moved = -dy / kItemExtent;
    position_ = clamp(position_ + moved);
    // The last samples weigh most.
    velocity_ = 0.7 * (moved / seconds) + 0.3 * velocity_;
    update();
    event->accept();
}

void CivilWheel::mouseReleaseEvent(QMouseEvent *event)
{
    if (!dragging_) {
        Themed::mouseReleaseEvent(event);
        return;
    }
    // Cleared before the run, so that `isMoving` is false when the owner answers the selection
    // from `settle`.
    dragging_ = false;
    event->accept();
    // A pointer held still sends no moves and leaves the old velocity standing, so a pause of 0.1
    // seconds cancels the fling.
    const double idle = lastSample_.microsUntil(Clock::instance().now()) / 1e6;
    if (std::abs(velocity_) >= kFlingMinVelocity && idle < 0.1)
        fling(velocity_);
    else
        animateTo(position_, kSnapMs);
}

void CivilWheel::wheelEvent(QWheelEvent *event)
{
    if (count_ == 0) {
        event->ignore();
        return;
    }
    // One item a notch; smaller deltas (touchpads) add up.
    wheelRest_ += -event->angleDelta().y() / 120.0;
    // Truncation keeps the remainder for later: three deltas of -50 add up to 1.25, which moves
    // one item and leaves 0.25.
    const int steps = int(wheelRest_);
    wheelRest_ -= steps;
    if (steps != 0) {
        // Counts from the target of a running move, so quick notches add up: at 4.3 on the way to
        // 5, one more notch aims at 6.
        const double base = timer_.isActive() ? to_ : position_;
        animateTo(base + steps, kStepMs);
    }
    event->accept();
}

void CivilWheel::keyPressEvent(QKeyEvent *event)
{
    int steps = 0;
    if (event->key() == Qt::Key_Up)
        steps = -1;
    else if (event->key() == Qt::Key_Down)
        steps = 1;
    else if (event->key() == Qt::Key_PageUp)
        steps = -5;
    else if (event->key() == Qt::Key_PageDown)
        steps = 5;
    if (steps == 0) {
        Themed::keyPressEvent(event);
        return;
    }
    // As with the mouse wheel, repeated presses build on the pending target.
    const double base = timer_.isActive() ? to_ : position_;
    animateTo(base + steps, kStepMs);
    event->accept();
}
