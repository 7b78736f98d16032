/*
 * Computes the clamped text scale and looks up the media settings for a widget.
 */
#include "app/app_media.h"

#include <algorithm>
#include <cmath>

namespace app {

double AppMedia::textScaleFor(double platformScale, const QString &fontSize)
{
    // NaN would pass through the clamp unchanged, and 0 would end as 0.8 instead of 1.0.
    if (!std::isfinite(platformScale) || platformScale <= 0)
        platformScale = 1.0;
    double factor = 1.0;
    if (fontSize == QLatin1String("small"))
        factor = 0.9;
    else if (fontSize == QLatin1String("large"))
        factor = 1.15;
    // A scale of 1.5 with "large" gives 1.725, cut to 1.6.
    return std::clamp(platformScale * factor, minTextScale, maxTextScale);
}

AppMedia AppMediaScope::of(QWidget *from)
{
    const AppMedia *media = Scope::maybeOf(from);
    return media ? *media : AppMedia{};
}

} // namespace app
