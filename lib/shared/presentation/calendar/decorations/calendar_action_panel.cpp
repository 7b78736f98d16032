/*
 * Sizes a calendar view's action bar and places it over the view. One widget wraps the bar in
 * padding and size limits that depend on the host; the other works out the bar's rectangle inside
 * an overlay. Both read the host in rebuild() and mark themselves for another one on a restyle
 * event. In the overlay, a resize, a layout request or a new view position leads to place_(),
 * which sets the bar's geometry and the overlay's mask together.
 */
#include "shared/presentation/calendar/decorations/calendar_action_panel.h"

#include "shared/app/overlay.h"
#include "shared/app/theme.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/presentation/common/popover/popover_root.h"
#include "shared/presentation/common/popover/windows_popover_service.h"

#include <QEvent>
#include <QRegion>
#include <QVBoxLayout>
#include <algorithm>

CalendarActionPanel::CalendarActionPanel(QWidget *child, QMargins compactPadding, SizeLimits compactConstraints,
                                         QWidget *parent)
    : View(parent), child_(child), compactPadding_(compactPadding), compactConstraints_(compactConstraints)
{
    setObjectName(QStringLiteral("calendar-action-panel"));
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    // Keeps the panel at its layout's size hint, so new margins or child limits resize it without
    // another call.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    if (child_)
        layout->addWidget(child_);
    rebuild();
}

bool CalendarActionPanel::event(QEvent *event)
{
    // Placed below another theme, or about to show: the host may have changed.
    if (ui::Theme::isRestyleEvent(event))
        markNeedsRebuild();
    return View::event(event);
}

void CalendarActionPanel::setCompactConstraints(SizeLimits constraints)
{
    if (compactConstraints_ == constraints)
        return;
    compactConstraints_ = constraints;
    rebuild();
}

void CalendarActionPanel::rebuild()
{
    const bool desktop = DesktopPanelRoute::isDesktopHost(this);
    layout()->setContentsMargins(desktop ? desktopPadding : compactPadding_);
    if (!child_)
        return;
    // Each branch sets both limits, so nothing of the other host's bounds remains after a change.
    if (desktop) {
        child_->setMinimumSize(desktopChildWidth, 0);
        child_->setMaximumSize(desktopChildWidth, desktopChildMaxHeight);
    } else {
        child_->setMinimumSize(compactConstraints_.minimum);
        child_->setMaximumSize(compactConstraints_.maximum);
    }
}

CalendarActionOverlay::CalendarActionOverlay(QWidget *child, std::optional<LayoutInfo> layoutInfo, QWidget *parent)
    : View(parent), child_(child), layoutInfo_(std::move(layoutInfo))
{
    setObjectName(QStringLiteral("calendar-action-overlay"));
    if (child_)
        child_->setParent(this);
    // The main rectangle moves with the window on a Windows popover surface.
    service_ = WindowsPopoverService::instance().listen([this] { markNeedsRebuild(); });
    rebuild();
}

void CalendarActionOverlay::setLayoutInfo(std::optional<LayoutInfo> layoutInfo)
{
    if (layoutInfo_ == layoutInfo)
        return;
    layoutInfo_ = std::move(layoutInfo);
    place_();
}

void CalendarActionOverlay::rebuild()
{
    desktop_ = DesktopPanelRoute::isDesktopHost(this);
    windows_ = DesktopPanelRoute::hostPlatformOf(this) == TargetPlatform::windows;
    place_();
}

void CalendarActionOverlay::resizeEvent(QResizeEvent *event)
{
    View::resizeEvent(event);
    place_();
}

bool CalendarActionOverlay::event(QEvent *event)
{
    // The bar asked for another size.
    if (event->type() == QEvent::LayoutRequest)
        place_();
    // Placed below another theme, or about to show: the host may have changed.
    if (ui::Theme::isRestyleEvent(event))
        markNeedsRebuild();
    return View::event(event);
}

void CalendarActionOverlay::place_()
{
    if (!child_)
        return;
    const QSize least = child_->minimumSize();
    const QSize wanted = child_->sizeHint().expandedTo(least).boundedTo(child_->maximumSize());
    // Up to the room there is, never below what the bar must have (it then overhangs evenly).
    const auto fit = [&](QSize room) { return wanted.boundedTo(room).expandedTo(least); };
    QRect placed;
    if (desktop_ && layoutInfo_) {
        const QRectF anchor = layoutInfo_->transform.mapRect(QRectF(QPointF(0, 0), layoutInfo_->size));
        // The room is never narrower than 512: in an overlay 400 wide, a bar that wants 512 gets
        // it and reaches past the edges.
        const QSize size = fit(QSize(std::max(width(), desktopMinimumWidth), height()));
        // For a view from x 100 to 700 with its bottom at 650, a bar of 512 by 200 starts at 400 -
        // 256 = 144 and at 650 - 200 = 450.
        placed = QRect(qRound(anchor.center().x() - size.width() / 2.0), qRound(anchor.bottom()) - size.height(),
                       size.width(), size.height());
    } else {
        QRect area = rect();
        const std::optional<QRectF> main = WindowsPopoverService::instance().mainRect();
        if (windows_ && main) {
            // The main rectangle is in the root overlay's coordinates.
            const ui::Overlay *root = PopoverRoot::rootOverlayOf(this);
            const QPoint offset = root ? mapTo(root, QPoint(0, 0)) : QPoint(0, 0);
            // The offset is this overlay's origin within the root. With the overlay at (10, 20), a
            // main rectangle at (50, 60) lies at (40, 40) here.
            area = main->toRect().translated(-offset);
        }
        const QSize size = fit(area.size());
        // Uses top plus height, because QRect::bottom() is one less than that.
        placed = QRect(area.left() + (area.width() - size.width()) / 2, area.top() + area.height() - size.height(),
                       size.width(), size.height());
    }
    child_->setGeometry(placed);
    // Qt hides a widget when it gets a new parent, as in the constructor, so it is shown once it
    // has its place.
    child_->show();
    // The mask bounds painting as well as pointer input, so it has to follow each placement, or a
    // moved bar would be clipped to its old rectangle.
    setMask(QRegion(placed));
}
