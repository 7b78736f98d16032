#pragma once

#include "shared/app/navigator.h"
#include "shared/app/view.h"
#include "shared/presentation/common/popover/desktop_choice_layout.h"
#include "shared/presentation/common/popover/desktop_popover_geometry.h"
#include "shared/presentation/common/popover/native_popover_host.h"
#include "shared/presentation/common/popover/nested_root_page_route.h"
#include "shared/utils/async.h"

#include <QMarginsF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <any>
#include <functional>
#include <memory>
#include <optional>

class PopoverSurface;
class WindowsNativePopoverHost;
class MacOSNativePopoverHost;
namespace ui {
class Theme;
}
struct NativePopoverLayout;

// A rectangle in global (screen) coordinates, read again at every layout; none: no anchor.
using ChoiceAnchor = std::function<std::optional<QRectF>()>;

// The surface of choices, menus and hover popovers: clipped to `shape`, filled
// with `surfaceColor` or else the theme's lowest surface container, keyed
// "desktop-form-selection", holding `child` inside `insets`. With `paintShadow`
// its holder paints two shadows under it (`PopoverSurface::paintShadows`).
PopoverSurface *choiceSurface_(QWidget *context, QWidget *parent, QWidget *child, const QMarginsF &insets,
                               const PopoverShape &shape, bool paintShadow = true,
                               std::optional<QColor> surfaceColor = std::nullopt);
// The two shadows of choices in the theme's brightness.
QList<struct SurfaceShadow> choiceShadows_(bool dark);
// A 1-wide line in the on-surface colour at alpha 0.25.
QColor choiceOutline_(QWidget *context);

// The in-window choice: fills the area it is given and places the content's
// surface beside the anchor (`DesktopChoiceLayout`), or centred without one.
// A tap beside the surface runs `onOutsideTap`; without one it goes on to the
// widget below (the fallback's tap target).
class InWindowChoice : public ui::View {
    Q_OBJECT

public:
    static constexpr double arrowHeight = 18;

    struct Config {
        std::optional<double> anchorBottomRowHeight;
        ui::Route::Builder builder;
        std::optional<QSizeF> pointerMenuSize;
        ChoiceAnchor anchor;
        bool arrow = true;
        std::function<void()> onOutsideTap;
    };

    explicit InWindowChoice(Config config, QWidget *parent = nullptr);

    PopoverSurface *surface() const { return surface_; }
    QWidget *content() const { return content_; }
    // The last placement beside the anchor; none while centred.
    const std::optional<DesktopChoiceLayout::Placement> &placement() const { return placement_; }
    QRectF bounds() const;
    // What it draws, the surface and its shadows, in its own coordinates.
    QRect paintedArea() const;

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void relayout_();
    double naturalHeight_(double width) const;

    Config config_;
    PopoverSurface *surface_ = nullptr;
    // What it drew at its last placement.
    QRect painted_;
    QPointer<QWidget> content_;
    std::optional<DesktopChoiceLayout::Placement> placement_;
    bool pressed_ = false;
    bool placing_ = false;
};

InWindowChoice *inWindowChoice_(QWidget *parent, std::optional<double> anchorBottomRowHeight, ui::Route::Builder builder,
                                std::optional<QSizeF> pointerMenuSize, ChoiceAnchor anchor, bool arrow = true);

// Gives its child exactly the root width and its natural height up to the
// root height, at the top-left; lays out again when the child asks to.
class ChoiceRootLayout : public QWidget {
public:
    ChoiceRootLayout(QSizeF rootSize, QWidget *parent = nullptr);
    void setChild(QWidget *child);
    void setRootSize(QSizeF rootSize);
    QSizeF rootSize() const { return rootSize_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void relayout_();

    QSizeF rootSize_;
    QPointer<QWidget> child_;
};

// Passes its child's size through and reports it, after the frame, whenever it
// differs from the size it last reported.
class ChoiceSizeReporter : public QWidget {
public:
    using OnMeasured = std::function<void(QSizeF size)>;
    ChoiceSizeReporter(OnMeasured onMeasured, QWidget *parent = nullptr);
    void setContent(QWidget *content);
    std::optional<QSizeF> lastSize() const { return lastSize_; }
    // The child's size arrived (the layout box's step after it laid its child out).
    void sizeChanged_(QSizeF size);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    OnMeasured onMeasured_;
    std::optional<QSizeF> lastSize_;
};

// What `showAdaptiveFormSheet` shows on a desktop host: on Windows a native
// popover that follows its content's height up to the root height (ready once
// measured) with a nested navigator whose sub-pages take the page size; the
// in-window choice with the arrow where the host has no popovers.
class NativeChoiceWindow : public ui::View {
    Q_OBJECT

public:
    static constexpr QSizeF pageSize{480, 720};
    static constexpr QSizeF defaultRootSize{360, 560};

    // Makes the nested navigator's root page (of the dialog's result type).
    using RootPageFactory =
        std::function<ui::Route *(ui::Route::Builder builder, std::function<void(std::any result)> onPopped)>;

    struct Config {
        QPointer<QWidget> view;
        ChoiceAnchor anchor;
        std::optional<double> anchorBottomRowHeight;
        ui::Route::Builder builder;
        // Ends the dialog route that shows the window.
        std::function<void(std::any result)> onClose;
        // The in-window choice used when no native popover is shown.
        std::function<QWidget *(QWidget *parent)> fallback;
        std::optional<double> initialHeight;
        std::optional<QSizeF> pointerMenuSize;
        bool dateContextMenu = false;
        RootPageFactory rootPage;
    };

    explicit NativeChoiceWindow(Config config, QWidget *parent = nullptr);

    QSizeF rootSize() const;
    // The popover's size: the root width and measured height at depth 1, the page size deeper.
    QSizeF windowSize() const;
    QString kind() const;
    bool isReady() const { return measured_ || depth_ > 1; }
    bool isMeasured() const { return measured_; }
    double rootHeight() const { return rootHeight_; }
    int depth() const { return depth_; }
    bool isClosed() const { return closed_; }
    int builds() const { return builds_; }
    ui::Navigator *nestedNavigator() const { return navigator_; }
    WindowsNativePopoverHost *host() const { return host_; }
    MacOSNativePopoverHost *macHost() const { return macHost_; }
    QWidget *fallbackContent() const { return fallback_; }

    // The root page measured its content.
    void rootMeasured_(QSizeF size);
    // The nested navigator holds `depth` routes now.
    void navigationChanged_(int depth);
    // Pops the nested navigator's top route (the root page's pop closes the window).
    Task<> dismiss_();
    // Closes once; with a native context whose host hides at once, the route goes without its fade.
    void close_(std::any result, QWidget *nativeContext);

protected:
    void rebuild() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QWidget *nativeContent_(QWidget *parent);
    QWidget *fallbackContent_(QWidget *parent);
    QWidget *rootPage_(QWidget *parent);

    Config config_;
    QPointer<ui::Navigator> navigator_;
    std::unique_ptr<ChoiceNavigationObserver> observer_;
    double rootHeight_ = 0;
    bool measured_ = false;
    int depth_ = 1;
    bool closed_ = false;
    bool pressed_ = false;
    int builds_ = 0;
    WindowsNativePopoverHost *host_ = nullptr;
    MacOSNativePopoverHost *macHost_ = nullptr;
    QPointer<QWidget> fallback_;
};

// A light popover beside what the pointer rests over (a day's events that do
// not fit its cell). Its owner puts it into its overlay (it fills what it is
// given and takes the pointer only over its frame) and removes it when the
// hover is over; `onEnter` and `onExit` report the pointer entering and
// leaving it, `onDismiss` the native host asking it to go.
class DesktopHoverPopover : public ui::View {
    Q_OBJECT

public:
    struct Config {
        ChoiceAnchor anchor;
        QSizeF size;
        std::function<void()> onDismiss;
        std::function<void()> onEnter;
        std::function<void()> onExit;
        std::function<QWidget *(QWidget *parent)> child;
    };

    explicit DesktopHoverPopover(Config config, QWidget *parent = nullptr);

    const Config &config() const { return config_; }
    // Other content, size and actions in the same place: the popover is drawn
    // anew (natively, a new popover of the host) while this widget stays.
    void setConfig(Config config);

    WindowsNativePopoverHost *host() const { return host_; }
    MacOSNativePopoverHost *macHost() const { return macHost_; }
    // The surface drawn in the window (none while a native popover shows it).
    PopoverSurface *surface() const;
    std::optional<DesktopPopoverGeometry> geometry() const { return geometry_; }

protected:
    void rebuild() override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void fillHostConfig_(NativePopoverHost::Config &c) const;
    QWidget *fallback_(QWidget *parent);
    void placeFallback_();

    Config config_;
    WindowsNativePopoverHost *host_ = nullptr;
    MacOSNativePopoverHost *macHost_ = nullptr;
    QPointer<QWidget> inWindow_;
    QPointer<PopoverSurface> fallbackSurface_;
    QPointer<QWidget> backdrop_;
    QPointer<ui::Theme> areaTheme_;
    std::optional<DesktopPopoverGeometry> geometry_;
};
