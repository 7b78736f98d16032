#include "shared/presentation/calendar/actions/calendar_drag_controls.h"

#include "shared/app/theme.h"
#include "shared/presentation/common/kit/glyphs.h"

#include <QPainter>

namespace {

Glyph edgeGlyph(const CalendarDragEdgeLook &look, int direction)
{
    if (look.axis == Qt::Vertical)
        return direction < 0 ? Glyph::arrowUp : Glyph::arrowDown;
    return direction < 0 ? Glyph::chevronLeft : Glyph::chevronRight;
}

} // namespace

CalendarDragEdgeIndicator::CalendarDragEdgeIndicator(int direction, const QString &key, QWidget *parent,
                                                     CalendarDragEdgeLook look)
    : QWidget(parent), direction_(direction < 0 ? -1 : 1), look_(look)
{
    setObjectName(key);
    setFixedSize(look_.size);
    hide();
}

void CalendarDragEdgeIndicator::setHovered(bool hovered)
{
    if (hovered_ == hovered)
        return;
    hovered_ = hovered;
    update();
}

void CalendarDragEdgeIndicator::placeIn(QSize area)
{
    if (look_.axis == Qt::Vertical)
        move((area.width() - width()) / 2, direction_ < 0 ? 0 : area.height() - height());
    else
        move(direction_ < 0 ? 0 : area.width() - width(), (area.height() - height()) / 2);
}

void CalendarDragEdgeIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &scheme = ui::Theme::of(this).scheme();
    QColor fill;
    QColor ink;
    if (look_.phone) {
        fill = ui::roleColor(hovered_ ? scheme.primary : ui::tokens::settingsBadgeGrey, 0.7);
        ink = ui::roleColor(ui::tokens::inkOnColor);
    } else if (look_.primary) {
        fill = ui::roleColor(scheme.primary, hovered_ ? 0.8 : 0.3);
        ink = ui::roleColor(ui::tokens::inkOnColor);
    } else {
        const quint32 surface = scheme.surfaceContainerHigh ? scheme.surfaceContainerHigh : scheme.surface;
        fill = ui::roleColor(surface, hovered_ ? 0.95 : 0.7);
        ink = ui::roleColor(scheme.onSurface);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), look_.radius, look_.radius);
    if (look_.phone) {
        p.setPen(QPen(ui::roleColor(ui::tokens::inkOnColor, 0.18), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), look_.radius, look_.radius);
    }
    const double g = look_.phone ? 20 : 18;
    paintGlyph(p, edgeGlyph(look_, direction_), QRectF((width() - g) / 2.0, (height() - g) / 2.0, g, g), ink);
}

CalendarDragDeleteTarget::CalendarDragDeleteTarget(const QString &key, QWidget *parent, CalendarDragDeleteLook look)
    : QWidget(parent), look_(look)
{
    setObjectName(key);
    setFixedSize(look_.size, look_.size);
    hide();
}

void CalendarDragDeleteTarget::placeIn(QSize area) { move(inset, area.height() - inset - look_.size); }

void CalendarDragDeleteTarget::setHovered(bool hovered)
{
    if (hovered_ == hovered)
        return;
    hovered_ = hovered;
    update();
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
        ink = ui::roleColor(scheme.errorContainer ? scheme.onErrorContainer : scheme.onError);
        break;
    case CalendarDragDeleteLook::Fill::primary: fill = ui::roleColor(hovered_ ? scheme.error : scheme.primary); break;
    case CalendarDragDeleteLook::Fill::systemRed:
        fill = ui::roleColor(ui::tokens::systemRed.of(theme.theme.brightness == Brightness::dark), hovered_ ? 1.0 : 0.8);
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
