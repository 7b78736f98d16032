#include "shared/presentation/calendar/actions/calendar_drag_controls.h"

#include "shared/app/theme.h"
#include "shared/presentation/common/kit/glyphs.h"

#include <QPainter>

CalendarDragEdgeIndicator::CalendarDragEdgeIndicator(int direction, const QString &key, QWidget *parent)
    : QWidget(parent), direction_(direction < 0 ? -1 : 1)
{
    setObjectName(key);
    setFixedSize(boxWidth, boxHeight);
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
    move(direction_ < 0 ? 0 : area.width() - boxWidth, (area.height() - boxHeight) / 2);
}

void CalendarDragEdgeIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &scheme = ui::Theme::of(this).scheme();
    const quint32 fill = scheme.surfaceContainerHigh ? scheme.surfaceContainerHigh : scheme.surface;
    p.setPen(Qt::NoPen);
    p.setBrush(ui::roleColor(fill, hovered_ ? 0.95 : 0.7));
    p.drawRoundedRect(QRectF(rect()), 12, 12);
    paintGlyph(p, direction_ < 0 ? Glyph::chevronLeft : Glyph::chevronRight,
               QRectF((width() - 18) / 2.0, (height() - 18) / 2.0, 18, 18), ui::roleColor(scheme.onSurface));
}

CalendarDragDeleteTarget::CalendarDragDeleteTarget(const QString &key, QWidget *parent) : QWidget(parent)
{
    setObjectName(key);
    setFixedSize(diameter, diameter);
    hide();
}

void CalendarDragDeleteTarget::placeIn(QSize area) { move(inset, area.height() - inset - diameter); }

void CalendarDragDeleteTarget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &scheme = ui::Theme::of(this).scheme();
    p.setPen(Qt::NoPen);
    p.setBrush(ui::roleColor(scheme.errorContainer ? scheme.errorContainer : scheme.error));
    p.drawEllipse(QRectF(rect()));
    paintGlyph(p, Glyph::trash, QRectF(11, 11, 22, 22),
               ui::roleColor(scheme.errorContainer ? scheme.onErrorContainer : scheme.onError));
}
