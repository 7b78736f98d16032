/*
 * Hosts a card widget in a mouse-transparent box and draws it faded, through a plain opacity
 * effect or, when lifted, a transform effect that also scales and shifts it. The constructor fixes
 * size, margin and effect; later changes come from the shift notifier through follow(), which
 * updates the child's effect and repaints the shadow. Card and shadow both read shift(), which
 * keeps them together.
 */
#include "shared/presentation/calendar/cards/day_event_drag_feedback.h"

#include "shared/app/paint_effect.h"
#include "shared/app/theme.h"
#include "shared/presentation/common/popover/popover_surface.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

DayEventDragFeedback::DayEventDragFeedback(QSizeF size, QWidget *child, double opacity, std::optional<Lift> lift,
                                           QWidget *parent)
    : QWidget(parent), child_(child), lift_(std::move(lift))
{
    setObjectName(QStringLiteral("day-event-drag-feedback"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const QSize box(int(std::lround(size.width())), int(std::lround(size.height())));
    margin_ = lift_ ? liftMargin(size) : 0;
    setFixedSize(box + QSize(2 * margin_, 2 * margin_));
    if (child_) {
        child_->setParent(this);
        child_->setAttribute(Qt::WA_TransparentForMouseEvents);
        child_->setGeometry(QRect(QPoint(margin_, margin_), box));
        if (lift_) {
            ui::PaintTransformEffect::on(child_)->set(opacity, liftScale, shift());
        } else {
            effect_ = new QGraphicsOpacityEffect(child_);
            effect_->setOpacity(opacity);
            child_->setGraphicsEffect(effect_);
        }
        // Qt hides a widget when it is reparented, so the child needs an explicit show.
        child_->show();
    }
    if (lift_ && lift_->shift)
        shiftListener_ = lift_->shift->listen([this] { follow(); });
}

// Half of the growth falls on each side: a 150 by 40 card becomes 15 wider, so 7.5 rounds up to 8
// and the margin is 32.
int DayEventDragFeedback::liftMargin(QSizeF size)
{
    // The scaled card's overhang, the shadow's blur and offset, and the
    // timeline's snap (under 8).
    return int(std::ceil(std::max(size.width(), size.height()) * (liftScale - 1) / 2)) + 24;
}

double DayEventDragFeedback::opacity() const
{
    if (effect_)
        return effect_->opacity();
    // A lifted child leaves effect_ null; its opacity lives in the transform effect.
    if (lift_ && child_)
        if (auto *lifted = dynamic_cast<ui::PaintTransformEffect *>(child_->graphicsEffect()))
            return lifted->opacity();
    return 1.0;
}

QRect DayEventDragFeedback::cardRect() const
{
    return QRect(QPoint(margin_, margin_), size() - QSize(2 * margin_, 2 * margin_));
}

// No notifier, or one already disposed, counts as a zero shift.
QPointF DayEventDragFeedback::shift() const
{
    return lift_ && lift_->shift && !lift_->shift->isDisposed() ? lift_->shift->value() : QPointF();
}

void DayEventDragFeedback::follow()
{
    if (!child_)
        return;
    if (auto *lifted = dynamic_cast<ui::PaintTransformEffect *>(child_->graphicsEffect()))
        lifted->set(lifted->opacity(), liftScale, shift());
    update();
}

void DayEventDragFeedback::paintEvent(QPaintEvent *)
{
    if (!lift_)
        return;
    QRectF card(cardRect());
    QRectF scaled(QPointF(), card.size() * liftScale);
    scaled.moveCenter(card.center() + shift());
    QPainterPath shape;
    shape.addRoundedRect(scaled, lift_->radius * liftScale, lift_->radius * liftScale);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The shadow is painted by this widget, outside the child's effect, so it must be faded here
    // to match the card.
    p.setOpacity(opacity());
    paintSurfaceShadows(p, shape, {SurfaceShadow{ui::shade(0.3), QPointF(0, 4), 8}});
}
