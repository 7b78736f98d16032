/*
 * Keeps a card placed, drawn and hit-tested over its parent's area. Setters, resizes, animation
 * ticks and outside notifications feed the layout object and end in relayout(), which derives from
 * it the body's box, the effect, the pointer region and the backdrop. At rest the content paints
 * and takes input as an ordinary child. Otherwise the body's effect draws it through the layout's
 * transform, and eventFilter() passes mouse and wheel events to forward(), which maps them back
 * through the inverse of that transform.
 */
#include "shared/presentation/calendar/agenda/month_agenda_popover.h"

#include "shared/app/accessibility.h"
#include "shared/app/backdrop.h"
#include "shared/app/navigator.h"
#include "shared/app/pointer_router.h"
#include "shared/app/theme.h"
#include "shared/presentation/common/popover/popover_surface.h"

#include <QApplication>
#include <QGraphicsEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QRegion>
#include <QWheelEvent>
#include <cmath>

// Paints the content through the card's transform, clipped to its outline.
class MonthAgendaPopoverBodyEffect : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;

    // `transform`: the content's coordinates to its holder's painter; `clip` in the holder's coordinates.
    void set(const QTransform &transform, const QPainterPath &clip, double opacity)
    {
        transform_ = transform;
        clip_ = clip;
        opacity_ = opacity;
        // boundingRectFor() depends on the transform, so Qt has to be told that the bounds changed
        // before the repaint is requested.
        updateBoundingRect();
        update();
    }

    QRectF boundingRectFor(const QRectF &sourceRect) const override
    {
        return transform_.mapRect(sourceRect).united(sourceRect);
    }

protected:
    void draw(QPainter *painter) override
    {
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        // An empty source gives a null pixmap, so there is nothing to draw and the painter stays
        // untouched.
        if (pixmap.isNull())
            return;
        painter->save();
        painter->setOpacity(painter->opacity() * opacity_);
        // The clip is set before the transform because it is in the holder's coordinates; set
        // afterwards, it would be scaled and moved along with the content.
        painter->setClipPath(clip_, Qt::IntersectClip);
        painter->setTransform(transform_, true);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    QTransform transform_;
    QPainterPath clip_;
    double opacity_ = 1;
};

namespace {

QRegion regionOf(const QPainterPath &path)
{
    QRegion region;
    // Each polygon is rounded to whole pixels, so the region follows a curved outline only to the
    // nearest pixel.
    for (const QPolygonF &polygon : path.toFillPolygons())
        region += QRegion(polygon.toPolygon(), Qt::WindingFill);
    return region;
}

bool nearly(double a, double b) { return std::abs(a - b) < 1e-6; }

} // namespace

MonthAgendaPopover::MonthAgendaPopover(QWidget *parent, Clock &clock)
    : ui::View(parent), movement_(moveMs, ui::Curve::linear, clock), body_(new QWidget(this)),
      effect_(new MonthAgendaPopoverBodyEffect(body_))
{
    setObjectName(QStringLiteral("month-agenda-popover"));
    body_->setObjectName(QStringLiteral("month-agenda-popover-body"));
    body_->setGraphicsEffect(effect_);
    // The effect stays off until relayout() finds the card painted but not at rest.
    effect_->setEnabled(false);
    body_->hide();
    backdrop_ = new ui::Backdrop(this, [this](QPainter &painter) { paintBackdrop(painter); });
    backdrop_->setObjectName(QStringLiteral("month-agenda-popover-backdrop"));

    // Progress 1 means no slide is pending. It is set before the callback is attached, so it
    // cannot trigger a layout from here.
    movement_.setProgress(1);
    movement_.setOnChanged([this] {
        // The animation itself runs linearly and the easing is applied here; with reduced motion
        // every tick counts as the end of the move.
        const double eased = layout_.reduceMotion() ? 1.0 : ui::curveAt(ui::Curve::easeInOut, movement_.progress());
        if (layout_.setMovement(eased))
            relayout();
    });
    accessibility_ = ui::platformAccessibilityChanges().listen([this] { markNeedsRebuild(); });
    // Ahead of the gesture kit's filter (the one installed last runs first), so a
    // press handed on to the content is the only one the kit hears.
    ui::PointerRouter::instance();
    // The filter sits on the application and so sees the events of every object; eventFilter()
    // picks out those meant for this widget.
    qApp->installEventFilter(this);
    ui::setPointerRegion(this, QRegion());
    markNeedsRebuild();
}

MonthAgendaPopover::~MonthAgendaPopover() = default;

void MonthAgendaPopover::setAnchorRectProvider(MonthAgendaPopoverLayout::AnchorProvider provider)
{
    layout_.setAnchorProvider(std::move(provider));
    relayout();
}

void MonthAgendaPopover::setContentHeight(double height)
{
    if (layout_.setContentHeight(height))
        relayout();
}

void MonthAgendaPopover::setProgress(double progress)
{
    if (layout_.setProgress(progress))
        relayout();
}

void MonthAgendaPopover::setSelection(CivilDate date)
{
    // Read before setSelection() stores the new date. The first selection has no earlier place to
    // slide from, so it appears without a move.
    const bool hadSelection = layout_.selection().has_value();
    if (!layout_.setSelection(date))
        return;
    if (hadSelection) {
        if (layout_.reduceMotion()) {
            movement_.setProgress(1);
        } else {
            // Starting again from 0 gives each new date a full slide, even when the previous one
            // was still running.
            movement_.setProgress(0);
            movement_.forward();
        }
    }
    relayout();
}

void MonthAgendaPopover::setFromPreview(bool fromPreview)
{
    if (layout_.setFromPreview(fromPreview))
        relayout();
}

void MonthAgendaPopover::setPopoverVisible(bool visible)
{
    if (visible == visible_)
        return;
    visible_ = visible;
    relayout();
}

void MonthAgendaPopover::setRelayout(Observable *relayout)
{
    relayout_ = relayout ? relayout->listen([this] { this->relayout(); }) : Subscription();
    this->relayout();
}

void MonthAgendaPopover::setContent(QWidget *content)
{
    // Setting the same widget again must stop here, or the code below would schedule the current
    // content for deletion.
    if (content == content_)
        return;
    if (content_) {
        content_->hide();
        // Deletion waits for the event loop, so content may be replaced from within one of its own
        // event handlers.
        content_->deleteLater();
    }
    content_ = content;
    if (content_) {
        content_->setParent(body_);
        content_->show();
    }
    relayout();
}

void MonthAgendaPopover::rebuild()
{
    const bool reduce = ui::AccessibilityScope::of(this).reduceMotion;
    if (!layout_.setReduceMotion(reduce))
        return;
    // A slide under way when reduced motion is switched on jumps to its end.
    if (reduce && movement_.progress() < 1)
        movement_.setProgress(1);
    relayout();
}

void MonthAgendaPopover::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void MonthAgendaPopover::relayout()
{
    // Visibility and the child flag go in before layout(); everything below reads the results of
    // that pass.
    layout_.setVisible(visible_);
    layout_.setHasChild(content_ != nullptr);
    layout_.layout(QSizeF(size()));

    const auto &g = layout_.geometry();
    const QPointF origin = g ? g->bodyRect().topLeft() : QPointF();
    const QSizeF size = layout_.childSize();
    QRect box(QPoint(int(std::lround(origin.x())), int(std::lround(origin.y()))),
              QSize(int(std::lround(size.width())), int(std::lround(size.height()))));

    const bool paints = layout_.paints();
    // The half pixel of tolerance absorbs the rounding of the box: a body at x = 100.4 gets a box
    // at 100, and the 0.4 left over still counts as at rest.
    const QTransform product = layout_.productTransform();
    // At rest the content lies where it is drawn, at its own size and fully opaque.
    atRest_ = paints && product.type() <= QTransform::TxTranslate && layout_.alpha() == 255
              && std::abs(product.dx() - box.left()) <= 0.5 && std::abs(product.dy() - box.top()) <= 0.5
              && nearly(product.m11(), 1) && nearly(product.m22(), 1);
    // Scaled, it goes where its drawing starts: Qt clips a widget's effect to
    // the widget's own box, which then holds the (smaller) drawing.
    if (paints && !atRest_) {
        const QPointF drawn = product.map(QPointF());
        // Rounding down keeps the drawing's start inside the box. A start at 120.7 gives a box at
        // 120 with the drawing 0.7 in, and -3.2 gives -4, where plain truncation would give -3 and
        // cut the edge.
        box.moveTopLeft(QPoint(int(std::floor(drawn.x())), int(std::floor(drawn.y()))));
    }
    if (body_->geometry() != box)
        body_->setGeometry(box);
    if (content_ && content_->geometry() != QRect(QPoint(), box.size()))
        content_->setGeometry(QRect(QPoint(), box.size()));
    // While the card is not at rest, the body and its children let the mouse through, so events
    // land on the popover and reach forward().
    body_->setAttribute(Qt::WA_TransparentForMouseEvents, !atRest_);
    const QPainterPath outline = layout_.outline();
    if (paints && !atRest_) {
        const QTransform toBody = QTransform::fromTranslate(-box.left(), -box.top());
        // Qt applies the left factor first: content to popover, then popover to body. The clip is
        // shifted by the same box corner so that both share one coordinate system.
        effect_->set(product * toBody, outline.translated(-box.topLeft()), layout_.alpha() / 255.0);
    }
    effect_->setEnabled(paints && !atRest_);
    body_->setVisible(paints);
    ui::setPointerRegion(this, paints ? regionOf(outline) : QRegion());
    backdrop_->update();
    update();
}

void MonthAgendaPopover::paintBackdrop(QPainter &painter) const
{
    if (!layout_.paints())
        return;
    const QPainterPath outline = layout_.outline();
    painter.setRenderHint(QPainter::Antialiasing);
    // Set ahead of the shadow and the fill so that they fade together with the content, which gets
    // the same alpha through the effect.
    painter.setOpacity(layout_.alpha() / 255.0);
    paintSurfaceShadows(painter, outline, {SurfaceShadow{ui::shade(0.333), QPointF(0, 2.5), 5}});
    painter.fillPath(outline, ui::roleColor(ui::Theme::read(this).scheme().surface));
}

void MonthAgendaPopover::mousePressEvent(QMouseEvent *event)
{
    // Inside the outline (the mask) the card keeps the press from the grid.
    event->accept();
}

bool MonthAgendaPopover::eventFilter(QObject *watched, QEvent *event)
{
    // A copy sent by forward() passes this filter too, and Qt hands an ignored one up the parents
    // to this widget. Without the flag it would be forwarded again, without end.
    if (watched != this || forwarding_)
        return ui::View::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel:
        return forward(event);
    default:
        return ui::View::eventFilter(watched, event);
    }
}

// Returns true when the event is used up here, and false to let it go on to the popover's own
// handlers.
bool MonthAgendaPopover::forward(QEvent *event)
{
    // What reaches the popover itself lies inside the outline but not on the
    // content at rest: the arrow, or anywhere while the card is scaled.
    const auto *point = static_cast<QSinglePointEvent *>(event);
    const QPointF at = point->position();
    const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    QWidget *target = nullptr;
    if (pressing_) {
        // The rest of a press goes where it began, wherever the pointer now is.
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->buttons() == Qt::NoButton)
            pressing_ = false;
        target = pressTarget_;
        // The target was destroyed during the press; the remaining events are swallowed rather
        // than given to another widget.
        if (!target)
            return true;
    } else if (press || event->type() == QEvent::Wheel) {
        const auto inChild = content_ ? layout_.childPointAt(at) : std::nullopt;
        if (!inChild)
            return false;
        target = body_->childAt(inChild->toPoint());
        // Where no descendant of the content lies under the point, the content itself takes the
        // event.
        if (!target || !content_->isAncestorOf(target))
            target = content_;
        if (press) {
            pressTarget_ = target;
            pressing_ = true;
        }
    } else {
        // Moves without a press begun here are not forwarded.
        return false;
    }

    const QTransform product = layout_.productTransform();
    if (!product.isInvertible())
        return false;
    // The inverse leads from the drawn card back to the content's own layout. With a scale of 0.5
    // and an offset of 100, a pointer at x = 150 becomes (150 - 100) / 0.5 = 100.
    const QPointF inBody = product.inverted().map(at);
    const QPointF local = target->mapFrom(body_, inBody);
    // Global and window positions are derived from the mapped local one, so all three name the
    // same point in the target's layout.
    const QPointF global = target->mapToGlobal(local);
    const QPointF scene = target->window()->mapFromGlobal(global);

    // sendEvent() delivers before it returns, so the flag covers exactly the handling of the copy.
    forwarding_ = true;
    if (event->type() == QEvent::Wheel) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        QWheelEvent copy(local, global, wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                         wheel->phase(), wheel->inverted(), wheel->source(), wheel->pointingDevice());
        copy.setTimestamp(wheel->timestamp());
        QApplication::sendEvent(target, &copy);
        // The target's answer to a wheel event is carried back to the original, while a forwarded
        // mouse event counts as accepted whatever the target did.
        event->setAccepted(copy.isAccepted());
    } else {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        QMouseEvent copy(mouse->type(), local, scene, global, mouse->button(), mouse->buttons(), mouse->modifiers(),
                         mouse->pointingDevice());
        copy.setTimestamp(mouse->timestamp());
        QApplication::sendEvent(target, &copy);
        event->accept();
    }
    forwarding_ = false;
    return true;
}
