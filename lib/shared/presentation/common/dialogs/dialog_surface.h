#pragma once

#include "shared/app/theme.h"

#include <QPainter>
#include <QRectF>

// The surface of the app's own dialogs: the theme's dialog style, filled.
inline void paintDialogSurface(QPainter &painter, const QRectF &rect, const ui::ThemeData &theme)
{
    const ui::SurfaceStyle &style = theme.theme.components.dialog;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui::roleColor(style.color.value_or(theme.scheme().surfaceContainerHigh)));
    painter.drawRoundedRect(rect, style.radius, style.radius);
}
