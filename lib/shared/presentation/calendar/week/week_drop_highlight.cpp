/*
 * Paints an unfilled frame in the primary colour, inset by one pixel so that the 2-pixel pen,
 * centred on its path, stays within the widget.
 */
#include "shared/presentation/calendar/week/week_drop_highlight.h"

#include "shared/app/theme.h"

#include <QPainter>

WeekDropHighlight::WeekDropHighlight(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void WeekDropHighlight::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(QPen(ui::roleColor(ui::Theme::read(this).scheme().primary, 0.8), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}
