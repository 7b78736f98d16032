#pragma once

#include <QPointF>
#include <QRectF>
#include <QVariant>
#include <optional>

// The side of a popover that carries its arrow: up = the popover lies below its
// anchor, down = above it, left = to its right, right = to its left.
enum class AxisDirection { up, right, down, left };

// The placed geometry of one native popover as its host reports it: where the
// body is drawn and, when it points at an anchor, its arrow's side and tip (in
// the body's coordinates). The Windows popover surface and the macOS popover
// host both report it.
struct NativePopoverLayout {
    // On Windows the popover id; on macOS the id of the popover's own view.
    int viewId = 0;
    QRectF body;
    std::optional<AxisDirection> edge;
    std::optional<QPointF> tip;

    // Reads a host's layout map ({"viewId", "body", "frameSize", "edge"?, "tip"?},
    // or that map nested under "layout"). Throws FormatError with a fixed message
    // at the first thing that is wrong; the frame size is checked, not kept.
    static NativePopoverLayout fromNative(const QVariant &value);

    bool operator==(const NativePopoverLayout &) const = default;
};

namespace popover_values {

// A number as the channel carries it (an integer or a double), when finite;
// none for anything else (texts, booleans, null).
std::optional<double> finiteNumber(const QVariant &value);
// A finite number truncated towards zero, saturated to the int range.
int truncatedInt(double value);
bool isMap(const QVariant &value);

} // namespace popover_values
