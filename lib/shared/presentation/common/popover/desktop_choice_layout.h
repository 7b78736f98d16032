#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

// Where the in-window choice goes beside its anchor: pure arithmetic over
// rectangles (one coordinate system), run on every layout of the choice.
struct DesktopChoiceLayout {
    static constexpr double defaultWidth = 360;
    static constexpr double largestHeight = 578;
    // A choice opens below its anchor when at least this much room lies there.
    static constexpr double roomBelow = 240;

    // The usable rectangle.
    QRectF bounds;
    // The anchor, each edge clamped into the bounds.
    QRectF anchor;
    // The height of the content's bottom row, to be centred on the anchor.
    std::optional<double> anchorBottomRowHeight;
    // A context menu's fixed size, opened at the pointer.
    std::optional<QSizeF> pointerMenuSize;
    // 18 with an arrow, else 0.
    double arrowHeight = 0;

    // Clamps the anchor's edges into the bounds.
    static DesktopChoiceLayout make(const QRectF &bounds, const QRectF &anchor, std::optional<double> anchorBottomRowHeight,
                                    std::optional<QSizeF> pointerMenuSize, double arrowHeight);

    double width() const;
    bool below() const;
    double left() const;
    // Where the arrow's tip lies along the top or bottom edge, from the left.
    double arrowOffset() const;
    // The most the content may be high.
    double maxHeight() const;
    // The top-left of content of that height.
    QPointF position(double childHeight) const;

    struct Placement {
        QRectF rect;
        bool below = false;
        double arrowOffset = 0;
        bool operator==(const Placement &) const = default;
    };
    // The whole placement of content whose natural height (at `width`) is given.
    Placement place(double naturalHeight) const;

    bool operator==(const DesktopChoiceLayout &) const = default;
};
