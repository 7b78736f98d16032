/*
 * Draws the strips at the edges of a drag area and the round or square delete target, both hidden
 * until shown from outside. Neither tracks the pointer: the caller reports it through
 * setHovered(), which changes colours at once and starts an animation where the look has one. The
 * phone's strip also has a shadow in a separate sibling widget, so its state must be kept in step:
 * visibility, geometry and stacking go through placeShadow(), animation steps through
 * updateWithShadow().
 */
#include "shared/presentation/calendar/actions/calendar_drag_controls.h"

#include "shared/app/theme.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/popover/popover_surface.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

const SurfaceShadow kPhoneBoxShadow{ui::shade(0.12), QPointF(0, 3), 8};

// The phone box's shadow, painted where the box lies now and as faded as its strip.
class EdgeIndicatorShadow final : public QWidget {
public:
    // A child of the strip's parent rather than of the strip, since Qt clips children to their
    // parent's rectangle and the shadow has to reach beyond the strip.
    EdgeIndicatorShadow(CalendarDragEdgeIndicator *strip, QWidget *parent) : QWidget(parent), strip_(strip)
    {
        setObjectName(strip->objectName() + QStringLiteral("-shadow"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!strip_)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(strip_->opacity());
        const double room = CalendarDragEdgeIndicator::phoneShadowRoom;
        const double radius = strip_->look().radius;
        QPainterPath box;
        // This widget starts phoneShadowRoom above and to the left of the strip, so the strip's
        // own (0, 0) is at (room, room) here.
        box.addRoundedRect(strip_->boxRect().translated(room, room), radius, radius);
        paintSurfaceShadows(p, box, {kPhoneBoxShadow});
    }

private:
    QPointer<CalendarDragEdgeIndicator> strip_;
};

Glyph edgeGlyph(const CalendarDragEdgeLook &look, int direction)
{
    if (look.axis == Qt::Vertical)
        return direction < 0 ? Glyph::arrowUp : Glyph::arrowDown;
    return direction < 0 ? Glyph::chevronLeft : Glyph::chevronRight;
}

} // namespace

// A negative direction is stored as -1 and anything else, zero included, as 1, so later code need
// only test for below zero.
CalendarDragEdgeIndicator::CalendarDragEdgeIndicator(int direction, const QString &key, QWidget *parent,
                                                     CalendarDragEdgeLook look)
    : QWidget(parent), direction_(direction < 0 ? -1 : 1), look_(look),
      fade_(look.axis == Qt::Vertical ? phoneFadeVerticalMs : phoneFadeHorizontalMs, ui::Curve::linear)
{
    setObjectName(key);
    setFixedSize(look_.size);
    size_.setOnChanged([this] { updateWithShadow(); });
    // The fade starts out finished, so a strip that never gets fadeIn() rests at its end state.
    // The callback is attached afterwards and is not run by this.
    fade_.setProgress(1);
    fade_.setOnChanged([this] { updateWithShadow(); });
    // Without a parent there is nowhere to put a sibling, so shadow_ may be null even with the
    // phone's look.
    if (look_.phone && parent)
        shadow_ = new EdgeIndicatorShadow(this, parent);
    hide();
}

// The shadow belongs to the parent, which may delete it first.
CalendarDragEdgeIndicator::~CalendarDragEdgeIndicator() { delete shadow_; }

// Both the box's length and the opacity shape the shadow, and update() on the strip does not reach
// a sibling widget.
void CalendarDragEdgeIndicator::updateWithShadow()
{
    update();
    if (shadow_)
        shadow_->update();
}

void CalendarDragEdgeIndicator::placeShadow()
{
    if (!shadow_)
        return;
    const int room = phoneShadowRoom;
    shadow_->setGeometry(geometry().adjusted(-room, -room, room, room));
    // isVisibleTo() ignores whether the parent itself is on screen. With isVisible(), a strip
    // shown inside a hidden parent would have its shadow explicitly hidden, and it would stay
    // hidden once the parent appears.
    shadow_->setVisible(isVisibleTo(parentWidget()));
    shadow_->stackUnder(this);
}

// show() and hide() both arrive here, since they call this virtual method, so the shadow follows
// either one. The base call comes first because placeShadow() reads the new visibility.
void CalendarDragEdgeIndicator::setVisible(bool visible)
{
    QWidget::setVisible(visible);
    placeShadow();
}

bool CalendarDragEdgeIndicator::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ZOrderChange: placeShadow(); break;
    default: break;
    }
    return handled;
}

void CalendarDragEdgeIndicator::setHovered(bool hovered)
{
    // Repeated reports of the same state during a drag stop here and do not restart the animation.
    if (hovered_ == hovered)
        return;
    hovered_ = hovered;
    if (look_.phone) {
        if (hovered)
            size_.forward();
        else
            size_.reverse();
    }
    // Needed for the colour change, which is immediate; looks other than the phone's run no size
    // animation that would repaint them.
    update();
}

void CalendarDragEdgeIndicator::fadeIn()
{
    if (!look_.phone)
        return;
    // Going back to 0 first makes each call replay the whole fade, even if an earlier one is still
    // running.
    fade_.setProgress(0);
    fade_.forward();
}

QRectF CalendarDragEdgeIndicator::boxRect() const
{
    if (!look_.phone)
        return QRectF(rect());
    // The box grows from phoneShort to phoneLong as the hover animation runs, midway at 0.5. It
    // stays centred along the edge and fills the strip's thickness: a length of 100 in a strip 300
    // wide starts at x 100.
    const double length = phoneShort + (phoneLong - phoneShort) * size_.value();
    if (look_.axis == Qt::Vertical)
        return QRectF((width() - length) / 2, 0, length, height());
    return QRectF(0, (height() - length) / 2, width(), length);
}

void CalendarDragEdgeIndicator::placeIn(QSize area)
{
    if (look_.phone) {
        const bool vertical = look_.axis == Qt::Vertical;
        const int end = vertical ? area.height() - phoneThickness : area.width() - phoneThickness;
        // The phone's strip spans the whole edge, although just the box within it is painted. The
        // resulting move and resize events bring the shadow along through event().
        setFixedSize(vertical ? QSize(area.width(), phoneThickness) : QSize(phoneThickness, area.height()));
        move(vertical ? QPoint(0, direction_ < 0 ? 0 : end) : QPoint(direction_ < 0 ? 0 : end, 0));
        return;
    }
    // Other looks keep their fixed size, centred along the edge: a 40 x 120 strip with direction 1
    // on the horizontal axis of a 400 x 600 area goes to (360, 240).
    if (look_.axis == Qt::Vertical)
        move((area.width() - width()) / 2, direction_ < 0 ? 0 : area.height() - height());
    else
        move(direction_ < 0 ? 0 : area.width() - width(), (area.height() - height()) / 2);
}

void CalendarDragEdgeIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Multiplies with the alpha of the colours below: a fill of 0.7 halfway through a linear fade
    // would show at 0.35.
    p.setOpacity(opacity());
    const ColorScheme &scheme = ui::Theme::of(this).scheme();
    const QRectF box = boxRect();
    QColor fill;
    QColor ink;
    if (look_.phone) {
        fill = ui::roleColor(hovered_ ? scheme.primary : ui::tokens::settingsBadgeGrey, 0.7);
        ink = ui::roleColor(ui::tokens::inkOnColor);
    } else if (look_.primary) {
        fill = ui::roleColor(scheme.primary, hovered_ ? 0.8 : 0.3);
        ink = ui::roleColor(ui::tokens::inkOnColor);
    } else {
        // A colour of 0 counts as not given, and the plain surface takes its place.
        const quint32 surface = scheme.surfaceContainerHigh ? scheme.surfaceContainerHigh : scheme.surface;
        fill = ui::roleColor(surface, hovered_ ? 0.95 : 0.7);
        ink = ui::roleColor(scheme.onSurface);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, look_.radius, look_.radius);
    if (look_.phone) {
        p.setPen(QPen(ui::roleColor(ui::tokens::inkOnColor, 0.18), 1));
        p.setBrush(Qt::NoBrush);
        // The half-pixel inset keeps the 1-wide outline inside the box, which reaches the widget's
        // edges, where the outer half would be cut off.
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), look_.radius, look_.radius);
    }
    const double g = look_.phone ? 20 : 18;
    const QPointF c = box.center();
    paintGlyph(p, edgeGlyph(look_, direction_), QRectF(c.x() - g / 2, c.y() - g / 2, g, g), ink);
}

CalendarDragDeleteTarget::CalendarDragDeleteTarget(const QString &key, QWidget *parent, CalendarDragDeleteLook look)
    : QWidget(parent), look_(look)
{
    setObjectName(key);
    setFixedSize(look_.size, look_.size);
    alpha_.setOnChanged([this] { update(); });
    hide();
}

void CalendarDragDeleteTarget::placeIn(QSize area) { move(inset, area.height() - inset - look_.size); }

void CalendarDragDeleteTarget::setHovered(bool hovered)
{
    if (hovered_ == hovered)
        return;
    hovered_ = hovered;
    // Only the system red look animates its opacity. The primary look swaps its colour in the
    // repaint below, and the error container look is the same hovered or not.
    if (look_.fill == CalendarDragDeleteLook::Fill::systemRed) {
        if (hovered)
            alpha_.forward();
        else
            alpha_.reverse();
    }
    update();
}

double CalendarDragDeleteTarget::fillOpacity() const
{
    // Rises from 0.8 at rest to 1 when fully hovered; an animation value of 0.5 gives 0.9.
    if (look_.fill == CalendarDragDeleteLook::Fill::systemRed)
        return 0.8 + 0.2 * alpha_.value();
    return 1.0;
}

void CalendarDragDeleteTarget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::ThemeData &theme = ui::Theme::of(this);
    const ColorScheme &scheme = theme.scheme();
    QColor fill;
    QColor ink = ui::roleColor(ui::tokens::inkOnColor);
    switch (look_.fill) {
    case CalendarDragDeleteLook::Fill::errorContainer:
        fill = ui::roleColor(scheme.errorContainer ? scheme.errorContainer : scheme.error);
        // Tests the same value as the fill does, so the ink always belongs to the chosen
        // background: onErrorContainer with errorContainer, onError with the fallback.
        ink = ui::roleColor(scheme.errorContainer ? scheme.onErrorContainer : scheme.onError);
        break;
    case CalendarDragDeleteLook::Fill::primary: fill = ui::roleColor(hovered_ ? scheme.error : scheme.primary); break;
    case CalendarDragDeleteLook::Fill::systemRed:
        fill = ui::roleColor(ui::tokens::systemRed.of(theme.theme.brightness == Brightness::dark), fillOpacity());
        break;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    if (look_.round)
        p.drawEllipse(QRectF(rect()));
    else
        p.drawRoundedRect(QRectF(rect()), look_.radius, look_.radius);
    const double g = look_.glyph;
    paintGlyph(p, Glyph::trash, QRectF((width() - g) / 2.0, (height() - g) / 2.0, g, g), ink);
}
