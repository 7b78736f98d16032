#pragma once

#include "shared/app/navigator.h"
#include "shared/models/target_platform.h"
#include "shared/presentation/common/popover/nested_root_page_route.h"
#include "shared/utils/async.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <any>
#include <functional>
#include <optional>
#include <typeindex>

class QWidget;

// What a desktop panel route is given besides its builder and size.
struct DesktopPanelOptions {
    // A rectangle in global (screen) coordinates, read at every layout; none: no anchor.
    using AnchorGetter = std::function<std::optional<QRectF>()>;
    // A completion, or none when the default dismissal should run.
    using OutsideDismiss = std::function<std::optional<Task<>>()>;

    // The route name decides the kind of panel ("/event", "/windows/settings", ...).
    QString name;
    AnchorGetter anchor;
    // The view the anchor belongs to (for the macOS host).
    std::function<std::optional<int>()> anchorViewId;
    // What a click outside does instead of the default dismissal.
    OutsideDismiss onOutsideDismiss;
    // Whether clicks outside may reach the views below (the event editor only).
    std::function<std::optional<bool>()> allowOutsideInteraction;
    // True where a click outside must pass through to the calendar below (global position, view id).
    std::function<std::optional<bool>(QPointF global, int viewId)> outsideCalendarHitTest;
    // Placed to the right of the anchor.
    bool preferRightOfAnchor = false;
};

// A panel that floats over the calendar on a desktop host, optionally beside an
// anchor (the event editor beside a date): on Windows a native popover of the
// host program where it can, else drawn in the window. It carries a nested
// navigator, so pages pushed from its content stay inside it, and the pop of
// its first page closes it with that answer. Pushed with the ordinary push on
// an overlay route: it has no barrier of its own but a dimming (unanchored) or
// a full-area tap target (anchored), and the event editor's panel lets clicks
// reach the calendar. While the e-mail sign-in runs it is kept but hidden.
//
// It also carries the static host queries any view below asks: whether it lies
// inside a panel or choice window, on which host platform, and whether it
// belongs to the event editor.
class DesktopPanelRoute : public ui::Route {
    Q_OBJECT

public:
    using AnchorGetter = DesktopPanelOptions::AnchorGetter;
    using OutsideDismiss = DesktopPanelOptions::OutsideDismiss;
    using Options = DesktopPanelOptions;

    static constexpr qint64 transitionMs = 160;
    static constexpr QSizeF defaultPageSize{560, 760};
    static inline const QString eventPanelName = QStringLiteral("/event");
    static inline const QString windowsSettingsName = QStringLiteral("/windows/settings");

    DesktopPanelRoute(ui::Route::Builder builder, QSizeF size, Options options = {},
                      std::type_index resultType = typeid(void));

    const ui::Route::Builder &contentBuilder() const { return contentBuilder_; }
    QSizeF size() const { return size_; }
    const Options &options() const { return options_; }
    bool hasAnchor() const { return bool(options_.anchor); }
    bool isEventPanel() const { return name() == eventPanelName; }
    // "event", "settings" or "panel": what the Windows host is told.
    QString nativeKind() const;
    // The barrier colour: black at 0.18 without an anchor, transparent with one.
    QColor panelBarrierColor() const;

    bool isSuspendedForEmailSignIn() const { return suspendedForEmailSignIn_; }
    // The event editor's panel, unless its callback says otherwise: clicks outside reach the views below.
    bool allowsOutsideInteraction_() const;
    void suspendForEmailSignIn_(bool suspended);

    // The nested navigator's root page, of the route's result type.
    virtual ui::Route *makeRootPage_(ui::Route::Builder builder, std::function<void(std::any)> onPopped);

    // A DesktopPanelScope lies above (registers a dependency).
    static bool isInside(QWidget *context);
    // The nearest panel scope's platform, else the theme's.
    static TargetPlatform hostPlatformOf(QWidget *context);
    // Windows or macOS, whatever the window size.
    static bool isDesktopHost(QWidget *context);
    // The nearest panel scope's editor flag; false outside panels.
    static bool isEventEditor(QWidget *context);

signals:
    // The route's barrier or pop behaviour may differ: its suspension changed, or its nested navigator moved.
    void internalStateChanged();

private:
    ui::Route::Builder contentBuilder_;
    QSizeF size_;
    Options options_;
    bool suspendedForEmailSignIn_ = false;
};

// A panel route answering a T (`Navigator::push` gives std::optional<T>).
template <typename T>
class DesktopPanelRouteOf : public DesktopPanelRoute {
public:
    using Result = T;
    DesktopPanelRouteOf(ui::Route::Builder builder, QSizeF size, Options options = {})
        : DesktopPanelRoute(std::move(builder), size, std::move(options), typeid(T))
    {
    }
    ui::Route *makeRootPage_(ui::Route::Builder builder, std::function<void(std::any)> onPopped) override
    {
        return new NestedRootPageRoute<T>(name(), std::move(builder), std::move(onPopped));
    }
};

// The view id the panels hand to hit tests: the top-level window's.
int desktopViewIdOf(const QWidget *widget);
