#pragma once

#include <optional>

class QWidget;

namespace app {

// The desktop's text scaling factor for text shown in `view` (on the primary
// screen when `view` is null): the screen's logical DPI over the standard 96.
// A font DPI that Qt turns into the device pixel ratio (Qt 6 does with
// high-DPI scaling on: QT_FONT_DPI, Xft.dpi) enlarges everything already and
// leaves the logical DPI at 96, so the factor is above 1.0 only for the part
// that reaches the logical DPI instead (high-DPI scaling off). None without a
// screen or with a screen that reports no DPI.
std::optional<double> desktopTextScale(const QWidget *view);

} // namespace app
