#pragma once

#include <QFont>
#include <algorithm>
#include <cmath>

// The one way a view sets a font's size by hand: `base` (its family, and its
// weight unless one is given) at `size` logical pixels, rounded, at least 1.
// For the texts whose size a layout fixes and that painters measure
// themselves; a named style's font at another size is `styledFont`. The text
// scale stays the caller's to apply (TextMeasurer::resolve), as does any fit
// to a width.
inline QFont pixelFont(QFont base, double size)
{
    base.setPixelSize(std::max(1, int(std::lround(size))));
    return base;
}

inline QFont pixelFont(QFont base, double size, QFont::Weight weight)
{
    base.setPixelSize(std::max(1, int(std::lround(size))));
    base.setWeight(weight);
    return base;
}
