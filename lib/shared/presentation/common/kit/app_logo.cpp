#include "shared/presentation/common/kit/app_logo.h"

#include <QPainter>
#include <QPainterPath>

AppLogo::AppLogo(const QString &path, int size, QWidget *parent) : QWidget(parent), renderer_(path)
{
    setFixedSize(size, size);
}

// The icon's corner: 14 at 64, 10 at 44.
int AppLogo::cornerRadius() const { return qRound(width() * 0.22); }

void AppLogo::paintEvent(QPaintEvent *)
{
    if (!renderer_.isValid())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), cornerRadius(), cornerRadius());
    painter.setClipPath(clip);
    renderer_.render(&painter, QRectF(rect()));
}
