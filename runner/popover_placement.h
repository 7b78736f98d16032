#pragma once

// Where the popovers of the surface go and what of the surface they show. Pure
// functions in device pixels: s is the view's pixel ratio, and every length
// of the placement rules below is multiplied by it.

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <cstdint>
#include <string>
#include <vector>

namespace runner {

// Sizes the application may ask for, in logical pixels.
inline constexpr double kMinPopoverExtent = 1;
inline constexpr double kMaxPopoverExtent = 32768;
inline constexpr double kDefaultPopoverWidth = 412;
inline constexpr double kDefaultPopoverHeight = 720;
// Anchor values beyond this are taken as this, so that scaling and rounding
// them stays within integers.
inline constexpr double kMaxAnchorValue = 16777216; // 2^24

inline constexpr double kPopoverMargin = 8;
inline constexpr double kPopoverGap = 18;
inline constexpr double kTallAnchorHeight = 28;
inline constexpr double kPopoverCorner = 24;
inline constexpr double kArrowInset = 26;
inline constexpr double kArrowHalfBase = 14;

// One popover of the surface.
struct PopoverEntry {
    int64_t id = 0;
    // Requested size, logical pixels.
    double width = kDefaultPopoverWidth;
    double height = kDefaultPopoverHeight;
    // Device pixels on the screen.
    QRectF anchor;
    bool hasAnchor = false;
    QRectF body;
    // The body and the arrow's tip; the body without an arrow.
    QRectF frame;
    QPointF tip;
    // The side of the body that carries the arrow: "left", "right", "up",
    // "down", or empty for none.
    std::string edge;
    std::string kind;
    double anchorBottomRowHeight = 0;
    bool preferRightOfAnchor = false;
    bool visible = false;
    bool suspended = false;

    // Shown and not suspended: only these shape the surface and are dismissed.
    bool drawn() const { return visible && !suspended; }
    // Drawn and not a hover card.
    bool modal() const { return drawn() && kind != "hover"; }
};

// A monitor in device pixels: all of it, and its work area.
struct MonitorArea {
    QRect rect;
    QRect work;
};

// What placement reads of the desktop.
struct PlacementDesktop {
    // The main window's client area on the screen, device pixels.
    QRectF mainClient;
    double scale = 1;
    std::vector<MonitorArea> monitors;
    // Taken as the work area when no monitor is known.
    QSize primarySize;
};

// clamp(v, lo, hi): an empty range gives lo.
double ClampPopover(double v, double lo, double hi);
// Rounded to the nearest integer, halves away from zero.
int NearestPixel(double v);

// The monitor nearest to a point (the one holding it, else the closest edge).
const MonitorArea *NearestMonitor(const std::vector<MonitorArea> &monitors, QPoint point);

// Sets `body`, `frame`, `edge` and `tip` of the entry.
void PlacePopover(PopoverEntry &entry, const PlacementDesktop &desktop);

// The rounded rectangle of the body and its arrow, relative to `origin`
// (device pixels). A pixel belongs to it when its centre lies inside.
QRegion BuildPopoverRegion(const PopoverEntry &entry, QPoint origin, double scale);

} // namespace runner
