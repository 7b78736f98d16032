/*
 * Draws an SVG clipped to a rounded square, or nothing when the file did not load. The default
 * file path can be overridden for the whole process.
 */
#include "shared/presentation/common/kit/app_logo.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QPainterPath>

AppLogo::AppLogo(const QString &path, int size, QWidget *parent) : QWidget(parent), renderer_(path)
{
    setFixedSize(size, size);
}

namespace {
QString &bundledLogoOverride()
{
    static QString path;
    return path;
}
} // namespace

QString AppLogo::bundledPath()
{
    // An empty override means none is set, so the path beside the executable applies.
    if (!bundledLogoOverride().isEmpty())
        return bundledLogoOverride();
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/assets/logo.svg"));
}

void AppLogo::setBundledPath(QString path) { bundledLogoOverride() = std::move(path); }

// The icon's corner: 14 at 64, 10 at 44.
int AppLogo::cornerRadius() const { return radius_ ? *radius_ : qRound(width() * 0.22); }

void AppLogo::setCornerRadius(std::optional<int> radius)
{
    // An explicit 0 gives square corners; only an empty optional returns to the size-based radius.
    radius_ = radius;
    update();
}

void AppLogo::paintEvent(QPaintEvent *)
{
    if (!renderer_.isValid())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), cornerRadius(), cornerRadius());
    // The clip must be in place before rendering, since it affects only later drawing.
    painter.setClipPath(clip);
    renderer_.render(&painter, QRectF(rect()));
}
