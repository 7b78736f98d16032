#include "app/splash_view.h"

#include <QPainter>
#include <QSvgRenderer>

namespace app {

SplashView::SplashView(const QString &logoPath, QWidget *parent)
    : QWidget(parent), logo_(new QSvgRenderer(logoPath, this))
{
    setObjectName(QStringLiteral("splash"));
    // Paints every pixel itself, so nothing beneath needs drawing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

SplashView::~SplashView() = default;

bool SplashView::hasLogo() const { return logo_->isValid(); }

QRect SplashView::logoRect() const
{
    return QRect((width() - kLogoSize) / 2, (height() - kLogoSize) / 2, kLogoSize, kLogoSize);
}

void SplashView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), surface_);
    if (hasLogo()) {
        painter.setRenderHint(QPainter::Antialiasing);
        logo_->render(&painter, QRectF(logoRect()));
    }
}

} // namespace app
