#pragma once

#include "shared/utils/civil_date.h"

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>
#include <functional>
#include <optional>

// Where the agenda popover lies over the month grid: a card with an arrow strip
// on the side of the selected date's cell, in the viewport's coordinates.
struct MonthAgendaPopoverGeometry {
    static constexpr double arrowHeight = 14;
    static constexpr double minimumBodyHeight = 66;
    static constexpr double widthFraction = 0.75;
    static constexpr double arrowInset = 22;
    static constexpr double arrowHalfWidth = 10;
    static constexpr double maximumRadius = 12;
    // The content is never laid out smaller; a smaller body scales it down.
    static constexpr double minimumChildWidth = 144;
    static constexpr double minimumChildHeight = 66;

    // The whole popover, arrow strip included.
    QRectF rect;
    // Below the anchor (arrow on the top edge), else above (arrow on the bottom edge).
    bool below = false;
    // The arrow tip, from the rect's left edge.
    double arrowX = 0;
    // The anchor's horizontal centre on its edge facing the popover.
    QPointF anchorPoint;

    // None for an empty or non-finite viewport, a missing or empty anchor, or
    // one lying wholly outside the viewport.
    static std::optional<MonthAgendaPopoverGeometry> resolve(const std::optional<QRectF> &anchor, QSizeF viewport,
                                                            double contentHeight);
    // This geometry at fraction t of a move from `previous`, kept inside the viewport's margins.
    MonthAgendaPopoverGeometry movedFrom(const MonthAgendaPopoverGeometry &previous, QSizeF viewport, double t) const;
    // The card without the arrow strip.
    QRectF bodyRect() const;
    // The outline (rounded body and arrow) with its origin at the rect's top-left.
    QPainterPath path() const;

    bool operator==(const MonthAgendaPopoverGeometry &) const = default;
};

// The popover's placement, growth, reversal and transforms: what a layout pass
// works out from the inputs, kept apart from the widget so it can be checked alone.
class MonthAgendaPopoverLayout {
public:
    using AnchorProvider = std::function<std::optional<QRectF>()>;

    // Where the agenda toggle button sits: what the card shrinks into.
    static QRectF previewRect(QSizeF viewport);

    void setAnchorProvider(AnchorProvider provider) { anchor_ = std::move(provider); }
    // Each answers whether anything changed (a relayout is due).
    bool setContentHeight(double height);
    bool setProgress(double progress);
    bool setMovement(double movement);
    bool setSelection(CivilDate date);
    bool setFromPreview(bool fromPreview);
    bool setReduceMotion(bool reduce);
    void setVisible(bool visible) { visible_ = visible; }
    void setHasChild(bool hasChild) { hasChild_ = hasChild; }

    // One layout pass over the viewport's size: asks the anchor again.
    void layout(QSizeF viewport);

    double contentHeight() const { return contentHeight_; }
    double progress() const { return progress_; }
    double movement() const { return movement_; }
    bool fromPreview() const { return fromPreview_; }
    bool reduceMotion() const { return reduceMotion_; }
    std::optional<CivilDate> selection() const { return selection_; }
    bool opening() const { return opening_; }

    const std::optional<MonthAgendaPopoverGeometry> &geometry() const { return geometry_; }
    const std::optional<MonthAgendaPopoverGeometry> &previousGeometry() const { return previous_; }
    QSizeF childSize() const { return childSize_; }
    QRectF animatedRect() const { return animated_; }
    // Geometry coordinates to the viewport's, child coordinates to the geometry's, and both.
    const QTransform &outerTransform() const { return outer_; }
    const QTransform &childTransform() const { return child_; }
    QTransform productTransform() const { return child_ * outer_; }

    // Whether the card is drawn and hit at all.
    bool paints() const;
    // 0..255.
    int alpha() const;
    // The outline in viewport coordinates (empty when nothing paints).
    QPainterPath outline() const;
    // A point of the viewport inside the outline, in child coordinates; none
    // when it misses (it then reaches what lies below).
    std::optional<QPointF> childPointAt(QPointF point) const;

private:
    AnchorProvider anchor_;
    double contentHeight_ = 0;
    double progress_ = 0;
    double movement_ = 1;
    std::optional<CivilDate> selection_;
    bool fromPreview_ = false;
    bool visible_ = true;
    bool reduceMotion_ = false;
    bool hasChild_ = false;

    std::optional<MonthAgendaPopoverGeometry> geometry_;
    std::optional<MonthAgendaPopoverGeometry> lastResolved_;
    std::optional<MonthAgendaPopoverGeometry> previous_;
    bool opening_ = true;
    std::optional<QRectF> reversalRect_;
    double reversalProgress_ = 0;
    QRectF animated_;
    QSizeF childSize_;
    QTransform outer_;
    QTransform child_;
};
