#include "platforms/desktop/desktop_text_scale.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace app {

namespace {
// The DPI at which a font's point size means the size the desktop intends.
constexpr double kStandardDpi = 96.0;
} // namespace

std::optional<double> desktopTextScale(const QWidget *view)
{
    QScreen *screen = view ? view->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    const double dpi = screen->logicalDotsPerInch();
    if (!std::isfinite(dpi) || dpi <= 0)
        return std::nullopt;
    return dpi / kStandardDpi;
}

} // namespace app
