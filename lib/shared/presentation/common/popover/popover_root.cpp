/*
 * Keeps the application as one entry of a root overlay and moves it to wherever the popover
 * service puts the main rectangle. A service change marks the view for rebuild, which lays the
 * overlay out again and shows or hides the entry. Static helpers find that overlay from a widget
 * below and map global rectangles into it.
 */
#include "shared/presentation/common/popover/popover_root.h"

#include "shared/app/overlay.h"
#include "shared/presentation/common/popover/windows_popover_service.h"

#include <QDebug>
#include <QVBoxLayout>
#include <exception>

PopoverRoot::PopoverRoot(QWidget *child, QWidget *parent)
    : View(parent), overlay_(new ui::Overlay(this)), child_(child)
{
    setObjectName(QStringLiteral("windows-popover-root"));
    // The surface's own direction; the application sets its text direction inside.
    setLayoutDirection(Qt::LeftToRight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(overlay_);

    main_ = new QWidget;
    main_->setObjectName(QStringLiteral("windows-popover-main"));
    auto *mainLayout = new QVBoxLayout(main_);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    if (child)
        mainLayout->addWidget(child);
    overlay_->insert(main_, [this](QSize size) { return mainPlacement_(size).value_or(QRect()); });

    // Listening starts before initialize_ so that a change reported during initialization is not
    // missed.
    service_ = WindowsPopoverService::instance().listen([this] { markNeedsRebuild(); });
    rebuild();
    runDetached(initialize_());
}

PopoverRoot::~PopoverRoot()
{
    // The subscription ends first, so no service change calls back into a root that is being torn
    // down.
    service_.reset();
    // The application goes while the overlay is whole: its popovers take their content out of it.
    delete main_;
}

Task<> PopoverRoot::initialize_()
{
    // The root may be destroyed during the await, so the guard is checked before a member is
    // touched.
    ui::ViewGuard guard(this);
    try {
        auto initializing = WindowsPopoverService::instance().initialize();
        co_await std::move(initializing);
    } catch (const std::exception &e) {
        // The application shows over the whole view rather than never.
        qWarning().noquote() << QStringLiteral("Windows popover surface unknown: ") + QString::fromUtf8(e.what());
    }
    if (!guard)
        co_return;
    // Reached after a failure too, which lets mainPlacement_ fall back to the whole overlay.
    initialized_ = true;
    markNeedsRebuild();
    rebuildIfNeeded();
}

std::optional<QRect> PopoverRoot::mainPlacement_(QSize overlaySize) const
{
    // A reported rectangle wins even before initialization has finished.
    if (const std::optional<QRectF> main = WindowsPopoverService::instance().mainRect())
        return main->toRect();
    if (!initialized_)
        return std::nullopt;
    return QRect(QPoint(0, 0), overlaySize);
}

void PopoverRoot::rebuild()
{
    if (!main_)
        return;
    const bool placed = mainPlacement_(overlay_->size()).has_value();
    // Laid out before it is made visible, so the entry first appears at its place.
    overlay_->relayout();
    main_->setVisible(placed);
}

ui::Overlay *PopoverRoot::rootOverlayOf(const QWidget *from)
{
    ui::Overlay *found = nullptr;
    // The climb does not stop at the first root: the last one found is the outermost.
    for (const QWidget *w = from; w; w = w->parentWidget())
        if (auto *root = qobject_cast<const PopoverRoot *>(w))
            found = root->overlay_;
    return found;
}

QRectF PopoverRoot::toSurface(const QWidget *context, const QRectF &global)
{
    const ui::Overlay *root = rootOverlayOf(context);
    if (!root)
        return global;
    // With the overlay's corner at global (-1920, 0), a point at (100, 50) maps to (2020, 50).
    return QRectF(root->mapFromGlobal(global.topLeft()), root->mapFromGlobal(global.bottomRight()));
}
