#pragma once

#include "shared/app/view.h"
#include "shared/utils/async.h"
#include "shared/utils/observable.h"

#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QWidget>
#include <optional>

namespace ui {
class Overlay;
}

// The outermost view of the application, on every platform. It holds the root
// overlay, the one layer over the whole view (on a Windows host that spreads the
// view over its popover surface: over every monitor the window touches). The
// application (the one child) is an entry of that overlay, placed at the popover
// service's main rectangle, or over the whole view where the host reports none
// once it has answered; until the service has answered it draws nothing, so the
// application never flashes at a wrong place. Native popovers draw their
// content in the same overlay, wherever the host placed them.
class PopoverRoot : public ui::View {
    Q_OBJECT

public:
    explicit PopoverRoot(QWidget *child, QWidget *parent = nullptr);
    ~PopoverRoot() override;

    ui::Overlay *overlay() const { return overlay_; }
    QWidget *child() const { return child_; }
    // The overlay entry that holds the child.
    QWidget *mainEntry() const { return main_; }
    bool isInitialized() const { return initialized_; }

    // The root overlay of the outermost root above the widget; none without one.
    static ui::Overlay *rootOverlayOf(const QWidget *from);
    // A global rectangle in the root overlay's coordinates (the popover surface's,
    // which native popovers are anchored in); unchanged without a root.
    static QRectF toSurface(const QWidget *context, const QRectF &global);

protected:
    void rebuild() override;

private:
    Task<> initialize_();
    // Where the application goes in the overlay; none: nowhere yet.
    std::optional<QRect> mainPlacement_(QSize overlaySize) const;

    ui::Overlay *overlay_;
    QPointer<QWidget> main_;
    QPointer<QWidget> child_;
    bool initialized_ = false;
    Subscription service_;
};
