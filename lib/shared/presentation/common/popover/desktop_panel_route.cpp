#include "shared/presentation/common/popover/desktop_panel_route.h"

#include "shared/app/app_scope.h"
#include "shared/app/backdrop.h"
#include "shared/app/email_sign_in_navigation.h"
#include "shared/app/engine_views.h"
#include "shared/app/focus_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/theme.h"
#include "shared/app/view.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/common/popover/desktop_panel_scope.h"
#include "shared/presentation/common/popover/desktop_panel_theme.h"
#include "shared/presentation/common/popover/desktop_popover_geometry.h"
#include "shared/presentation/common/popover/macos_native_popover_host.h"
#include "shared/presentation/common/popover/popover_surface.h"
#include "shared/presentation/common/popover/windows_native_popover_host.h"
#include "shared/presentation/common/popover/popover_root.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

// ---- Host queries -----------------------------------------------------------

bool DesktopPanelRoute::isInside(QWidget *context) { return DesktopPanelScope::maybeOf(context) != nullptr; }

TargetPlatform DesktopPanelRoute::hostPlatformOf(QWidget *context)
{
    if (const DesktopPanelPlacement *panel = DesktopPanelScope::maybeOf(context))
        return panel->platform;
    return ui::Theme::of(context).theme.platform;
}

bool DesktopPanelRoute::isDesktopHost(QWidget *context)
{
    const TargetPlatform platform = hostPlatformOf(context);
    return platform == TargetPlatform::windows || platform == TargetPlatform::macOS;
}

bool DesktopPanelRoute::isEventEditor(QWidget *context)
{
    const DesktopPanelPlacement *panel = DesktopPanelScope::maybeOf(context);
    return panel && panel->eventEditor;
}

int desktopViewIdOf(const QWidget *widget)
{
    // A registered engine view (the main view, a macOS popover's own) answers with its id.
    if (const std::optional<int> id = ui::EngineViews::instance().idOf(widget))
        return *id;
    return widget && widget->window() ? int(widget->window()->internalWinId()) : 0;
}

namespace {

QVBoxLayout *fillLayout(QWidget *host)
{
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// What a click may travel between press and release and still count.
constexpr double kClickSlop = 18;

QList<SurfaceShadow> anchoredShadows(bool dark)
{
    return {{ui::shade(dark ? 0.6 : 0.24), QPointF(0, 10), 32}, {ui::shade(dark ? 0.4 : 0.16), QPointF(0, 2), 8}};
}

// An unanchored panel in the window lies at elevation 24, its shadow black at 0.36.
QList<SurfaceShadow> elevatedShadows() { return {{ui::shade(0.2), QPointF(0, 11), 15}, {ui::shade(0.16), QPointF(0, 24), 38}}; }

} // namespace

// ---- The route --------------------------------------------------------------

class DesktopPanel;

namespace {

// Where a panel's nested navigator and content live: filled and outlined in its
// shape, with the theme and panel scope the content reads; Escape dismisses it,
// except in the event editor's panel (the editor answers Escape itself).
class PanelSurface : public PopoverSurface {
public:
    PanelSurface(DesktopPanel *panel, QWidget *parent);
    QWidget *inner() const { return inner_; }
    ui::Theme *theme() const { return theme_; }
    DesktopPanelScope *scope() const { return scope_; }
    ui::FocusScope *focusScope() const { return focus_; }
    // Focus to the field that had it, else to the field that asks for it, else into the page.
    void takeFocus();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<DesktopPanel> panel_;
    QWidget *inner_;
    ui::Theme *theme_;
    DesktopPanelScope *scope_;
    ui::FocusScope *focus_;
};

// A full-area tap target below an anchored panel: a tap on it dismisses the panel
// and nothing below receives the click.
class DismissTarget : public QWidget {
public:
    DismissTarget(std::function<void()> onTap, QWidget *parent) : QWidget(parent), onTap_(std::move(onTap))
    {
        setObjectName(QStringLiteral("desktop-popover-dismiss"));
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        down_ = event->button() == Qt::LeftButton ? std::optional<QPointF>(event->globalPosition()) : std::nullopt;
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const std::optional<QPointF> down = std::exchange(down_, std::nullopt);
        if (down && event->button() == Qt::LeftButton && QLineF(*down, event->globalPosition()).length() <= kClickSlop)
            onTap_();
    }

private:
    std::function<void()> onTap_;
    std::optional<QPointF> down_;
};

} // namespace

// The event editor's outside clicks. One widget takes a press in Qt, so instead
// of a translucent listener over a barrier this watches the application: a
// press outside the panel goes on to the calendar where `isCalendarAt` holds
// and reaches nothing elsewhere; a primary click (released within 18 of its
// press) dismisses the panel, once the event has been handled.
class OutsideCalendarBarrier : public QObject {
public:
    OutsideCalendarBarrier(DesktopPanel *panel, std::function<bool(QPointF global)> isCalendarAt);
    void setActive(bool active);
    bool isActive() const { return active_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Delivery {
        quint64 timestamp = 0;
        QEvent::Type type = QEvent::None;
        QPointF global;
        bool operator==(const Delivery &) const = default;
    };

    QPointer<DesktopPanel> panel_;
    std::function<bool(QPointF)> isCalendarAt_;
    bool active_ = false;
    // A pending outside click: where its primary press went down.
    std::optional<QPointF> dismissPointerDown_;
    // A press that reached nothing: its moves and release reach nothing either.
    bool swallowing_ = false;
    // One event is offered to each widget on its way up; it is judged once.
    std::optional<Delivery> last_;
    bool lastAnswer_ = false;
};

// The view of one panel route: its host (native on Windows) or its in-window
// placement, the outside rules, the suspension while the sign-in runs.
class DesktopPanel : public ui::View {
public:
    DesktopPanel(DesktopPanelRoute *route, QWidget *parent);
    ~DesktopPanel() override;

    DesktopPanelRoute *route() const { return route_; }
    PanelSurface *surface() const { return surface_; }
    bool isSuspended() const { return route_ && route_->isSuspendedForEmailSignIn(); }
    bool isOutside_(const QWidget *receiver) const;
    void scheduleDismissOutside_();
    Task<> dismissOutside_();
    void dismiss_();
    void close_(std::any result, QWidget *nativeContext);

    // The in-window placement changed: the pointer region and the backdrop follow it.
    void placed_();
    // Where it draws: the in-window surface; none while a native host shows it.
    std::optional<QRect> paintedArea_() const;
    PanelSurface *makeSurface_(QWidget *parent, bool native);
    void styleSurface_(const std::optional<DesktopPopoverGeometry> &geometry, const QRectF &frame, bool native);

    void setVisible(bool visible) override;

protected:
    void rebuild() override;
    void focusInEvent(QFocusEvent *event) override;
    // Nothing it draws shows the focus: no repaint on losing it.
    void focusOutEvent(QFocusEvent *) override {}
    void resizeEvent(QResizeEvent *event) override;

private:
    WindowsNativePopoverHost::Config hostConfig_();
    MacOSNativePopoverHost::Config macHostConfig_();
    void followSignIn_();
    void signInChanged_();
    void updatePointer_();
    void paintBackdrop_(QPainter &painter);
    std::optional<QRegion> backdropArea_() const;

    QPointer<DesktopPanelRoute> route_;
    // Kept for the exit, which plays after the route has gone.
    QPointer<ui::RouteTransitionValue> transition_;
    QColor barrierColor_;
    bool allowsOutside_ = false;
    QPointer<ui::Navigator> navigator_;
    std::unique_ptr<ChoiceNavigationObserver> observer_;
    QPointer<PanelSurface> surface_;
    bool nativeSurface_ = false;
    WindowsNativePopoverHost *host_ = nullptr;
    MacOSNativePopoverHost *macHost_ = nullptr;
    QPointer<QWidget> nativeTarget_;
    QPointer<QWidget> inWindow_;
    bool built_ = false;
    bool wasSuspended_ = false;
    bool shadowsPrepared_ = false;
    ui::Backdrop *backdrop_ = nullptr;
    OutsideCalendarBarrier *outside_ = nullptr;
    EmailSignInNavigation *emailSignIn_ = nullptr;
    Subscription signInListener_;
};

DesktopPanelRoute::DesktopPanelRoute(ui::Route::Builder builder, QSizeF size, Options options,
                                     std::type_index resultType)
    : ui::Route(Kind::overlay, options.name, {}, resultType), contentBuilder_(std::move(builder)), size_(size),
      options_(std::move(options))
{
    setBuilder_([this](QWidget *parent) -> QWidget * {
        auto *panel = new DesktopPanel(this, parent);
        // The barrier and the shadows are its backdrop's: the panel itself draws only its surface.
        setPaintedArea([held = QPointer<DesktopPanel>(panel)]() -> std::optional<QRect> {
            return held ? held->paintedArea_() : std::nullopt;
        });
        return panel;
    });
    // An anchored panel only fades; an unanchored one also grows from 0.97.
    setTransition(hasAnchor() ? ui::RouteTransition{ui::RouteTransition::Style::fade, transitionMs}
                              : ui::RouteTransition{ui::RouteTransition::Style::fadeScale, transitionMs, -1, 0.97});
    setBarrierColor(panelBarrierColor());
}

QString DesktopPanelRoute::nativeKind() const
{
    if (name() == eventPanelName)
        return QStringLiteral("event");
    if (name() == windowsSettingsName)
        return QStringLiteral("settings");
    return QStringLiteral("panel");
}

QColor DesktopPanelRoute::panelBarrierColor() const { return hasAnchor() ? QColor(Qt::transparent) : ui::shade(0.18); }

bool DesktopPanelRoute::allowsOutsideInteraction_() const
{
    if (!isEventPanel())
        return false;
    if (!options_.allowOutsideInteraction)
        return true;
    return options_.allowOutsideInteraction().value_or(true);
}

void DesktopPanelRoute::suspendForEmailSignIn_(bool suspended)
{
    if (suspended == suspendedForEmailSignIn_)
        return;
    suspendedForEmailSignIn_ = suspended;
    emit internalStateChanged();
}

ui::Route *DesktopPanelRoute::makeRootPage_(ui::Route::Builder builder, std::function<void(std::any)> onPopped)
{
    return new NestedRootPageRoute<void>(name(), std::move(builder), std::move(onPopped));
}

// ---- Surface ----------------------------------------------------------------

PanelSurface::PanelSurface(DesktopPanel *panel, QWidget *parent) : PopoverSurface(parent), panel_(panel)
{
    setFocusPolicy(Qt::NoFocus);
    inner_ = new QWidget;
    inner_->setObjectName(QStringLiteral("desktop-panel-content"));
    theme_ = new ui::Theme(inner_, ui::Theme::read(panel));
    scope_ = new DesktopPanelScope(inner_, {});
    focus_ = new ui::FocusScope(inner_, QStringLiteral("Desktop panel"));
    fillLayout(inner_);
    setContent(inner_);
}

void PanelSurface::takeFocus()
{
    if (focus_->hasFocus())
        return;
    if (focus_->focusedChild()) {
        focus_->requestFocus();
        return;
    }
    if (QWidget *candidate = focus_->autofocusCandidate()) {
        candidate->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (auto *navigator = inner_->findChild<ui::Navigator *>(QString(), Qt::FindDirectChildrenOnly))
        if (ui::Route *top = navigator->currentRoute(); top && top->content()) {
            top->content()->setFocus(Qt::OtherFocusReason);
            return;
        }
    focus_->requestFocus();
}

void PanelSurface::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && panel_ && panel_->route() && !panel_->route()->isEventPanel()) {
        panel_->dismiss_();
        return;
    }
    PopoverSurface::keyPressEvent(event);
}

namespace {

// The in-window placement of a panel over the whole navigator area: beside its
// anchor when the anchor is a real rectangle overlapping the usable area, else
// centred; the tap target below when the panel has one.
class InWindowPanel : public QWidget {
public:
    InWindowPanel(DesktopPanel *panel, QWidget *parent) : QWidget(parent), panel_(panel)
    {
        setObjectName(QStringLiteral("desktop-panel-in-window"));
        DesktopPanelRoute *route = panel->route();
        if ((route->hasAnchor() || route->isEventPanel()) && !route->allowsOutsideInteraction_()) {
            QPointer<DesktopPanel> owner(panel);
            target_ = new DismissTarget(
                [owner] {
                    if (owner)
                        runDetached(owner->dismissOutside_());
                },
                this);
        }
        surface_ = panel->makeSurface_(this, false);
        trackAnchor_();
    }
    PanelSurface *surface() const { return surface_; }

    void relayout()
    {
        if (!panel_ || !surface_ || !panel_->route())
            return;
        DesktopPanelRoute *route = panel_->route();
        const double W = width();
        const double H = height();
        const QSizeF size = route->size();
        const QSizeF panelSize(std::min(size.width(), W - 64), std::min(size.height(), H - 64));
        const QRectF bounds(QPointF(16, 16), QPointF(std::max(16.0, W - 16), std::max(16.0, H - 16)));
        std::optional<QRectF> anchor = route->options().anchor ? route->options().anchor() : std::nullopt;
        if (anchor)
            anchor = QRectF(mapFromGlobal(anchor->topLeft()), mapFromGlobal(anchor->bottomRight()));
        lastAnchor_ = anchor;
        std::optional<DesktopPopoverGeometry> geometry;
        QRectF frame;
        const auto finite = [](const QRectF &r) {
            return std::isfinite(r.left()) && std::isfinite(r.top()) && std::isfinite(r.right()) && std::isfinite(r.bottom());
        };
        if (anchor && finite(*anchor) && anchor->width() > 0 && anchor->height() > 0 && anchor->right() > bounds.left()
            && bounds.right() > anchor->left() && anchor->bottom() > bounds.top() && bounds.bottom() > anchor->top()) {
            geometry = DesktopPopoverGeometry::resolve(*anchor, size, bounds, route->options().preferRightOfAnchor);
            frame = geometry->frame();
        } else {
            // A bare pointer position, or an anchor out of sight: centred.
            frame = QRectF(0, 0, std::clamp(panelSize.width(), 0.0, bounds.width()),
                           std::clamp(panelSize.height(), 0.0, bounds.height()));
            frame.moveCenter(bounds.center());
        }
        if (target_)
            target_->setGeometry(rect());
        panel_->styleSurface_(geometry, frame, false);
        surface_->setGeometry(frame.toAlignedRect());
        panel_->placed_();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        relayout();
    }
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        relayout();
    }

private:
    // The anchor is read at every layout; a moved anchor lays the panel out
    // again after a frame drawn anyway (an idle interface draws none for it).
    void trackAnchor_()
    {
        ui::FrameScheduler::instance().addPostFrameCallback(
            [self = ui::ViewGuardOf(this)] {
                if (!self)
                    return;
                if (self->panel_ && self->panel_->route() && self->panel_->route()->options().anchor && self->isVisible()) {
                    std::optional<QRectF> anchor = self->panel_->route()->options().anchor();
                    if (anchor)
                        anchor = QRectF(self->mapFromGlobal(anchor->topLeft()), self->mapFromGlobal(anchor->bottomRight()));
                    if (anchor != self->lastAnchor_)
                        self->relayout();
                }
                self->trackAnchor_();
            },
            ui::FrameScheduler::Demand::none);
    }

    QPointer<DesktopPanel> panel_;
    QPointer<PanelSurface> surface_;
    DismissTarget *target_ = nullptr;
    std::optional<QRectF> lastAnchor_;
};

// A native panel's content over the whole surface: the panel's surface at the
// frame of the layout the host placed.
class NativePanelContent : public ui::View {
public:
    NativePanelContent(DesktopPanel *panel, QWidget *parent) : View(parent), panel_(panel)
    {
        setObjectName(QStringLiteral("native-panel-content"));
        surface_ = panel->makeSurface_(this, true);
        rebuild();
    }

protected:
    void rebuild() override
    {
        const NativePopoverLayout *layout = NativePopoverHost::layoutOf(this);
        if (!layout || !panel_ || !surface_)
            return;
        const std::optional<DesktopPopoverGeometry> geometry = nativeGeometry_(*layout);
        const QRectF frame = geometry ? geometry->frame() : layout->body;
        panel_->styleSurface_(geometry, frame, true);
        surface_->setGeometry(frame.toAlignedRect());
        update();
    }
    void paintEvent(QPaintEvent *) override
    {
        if (!surface_)
            return;
        QPainter painter(this);
        surface_->paintShadows(painter, surface_->pos());
    }

private:
    QPointer<DesktopPanel> panel_;
    QPointer<PanelSurface> surface_;
};

} // namespace

// ---- The outside barrier ----------------------------------------------------

OutsideCalendarBarrier::OutsideCalendarBarrier(DesktopPanel *panel, std::function<bool(QPointF)> isCalendarAt)
    : QObject(panel), panel_(panel), isCalendarAt_(std::move(isCalendarAt))
{
    setObjectName(QStringLiteral("desktop-popover-dismiss"));
}

void OutsideCalendarBarrier::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    if (active) {
        qApp->installEventFilter(this);
    } else {
        qApp->removeEventFilter(this);
        dismissPointerDown_.reset();
        swallowing_ = false;
    }
}

bool OutsideCalendarBarrier::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::TouchCancel) {
        dismissPointerDown_.reset();
        return false;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonRelease
        && type != QEvent::MouseMove)
        return false;
    // The window sees each event before the widgets do; only widgets are judged.
    auto *receiver = qobject_cast<QWidget *>(watched);
    if (!receiver)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (type == QEvent::MouseMove)
        return swallowing_ && mouse->buttons() != Qt::NoButton;
    const Delivery delivery{mouse->timestamp(), type, mouse->globalPosition()};
    if (last_ == delivery)
        return lastAnswer_;
    last_ = delivery;
    lastAnswer_ = false;
    if (!panel_ || !ui::isMounted(panel_))
        return false;

    if (type == QEvent::MouseButtonRelease) {
        lastAnswer_ = swallowing_;
        if (mouse->buttons() == Qt::NoButton)
            swallowing_ = false;
        if (dismissPointerDown_ && mouse->button() == Qt::LeftButton) {
            const QPointF down = *std::exchange(dismissPointerDown_, std::nullopt);
            if (QLineF(down, mouse->globalPosition()).length() <= kClickSlop)
                panel_->scheduleDismissOutside_();
        }
        return lastAnswer_;
    }

    if (!panel_->isOutside_(receiver))
        return false;
    // Only the primary button alone makes a click that dismisses.
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && mouse->buttons() == Qt::LeftButton)
        dismissPointerDown_ = mouse->globalPosition();
    // A date the calendar knows takes the press too; anything else outside gets nothing.
    if (isCalendarAt_ && isCalendarAt_(mouse->globalPosition()))
        return false;
    // Swallowed here, the press would not reach the pointer memory every press passes through.
    CalendarInteraction::rememberPointer_(mouse->globalPosition(), receiver);
    swallowing_ = true;
    lastAnswer_ = true;
    return true;
}

// ---- The panel --------------------------------------------------------------

DesktopPanel::DesktopPanel(DesktopPanelRoute *route, QWidget *parent)
    : View(parent), route_(route), transition_(route->transitionValue()), barrierColor_(route->panelBarrierColor()),
      allowsOutside_(route->allowsOutsideInteraction_())
{
    setObjectName(QStringLiteral("desktop-panel-route"));
    fillLayout(this);
    backdrop_ = new ui::Backdrop(this, [this](QPainter &painter) { paintBackdrop_(painter); });
    if (transition_)
        connect(transition_, &ui::RouteTransitionValue::valueChanged, backdrop_, qOverload<>(&QWidget::update));
    if (route->allowsOutsideInteraction_()) {
        QPointer<DesktopPanel> self(this);
        outside_ = new OutsideCalendarBarrier(this, [self](QPointF global) {
            if (!self || !self->route_)
                return true;
            const auto &test = self->route_->options().outsideCalendarHitTest;
            if (!test)
                return true;
            return test(global, desktopViewIdOf(self)).value_or(true);
        });
    }
    connect(route, &DesktopPanelRoute::internalStateChanged, this, [this] { markNeedsRebuild(); });
    rebuild();
}

DesktopPanel::~DesktopPanel()
{
    if (outside_)
        outside_->setActive(false);
    signInListener_.reset();
}

PanelSurface *DesktopPanel::makeSurface_(QWidget *parent, bool native)
{
    if (surface_)
        return surface_;
    auto *surface = new PanelSurface(this, parent);
    surface_ = surface;
    nativeSurface_ = native;
    auto *navigator = new ui::Navigator(surface->inner());
    navigator->setObjectName(QStringLiteral("desktop-panel-navigator"));
    surface->inner()->layout()->addWidget(navigator);
    navigator_ = navigator;
    const ui::ViewGuardOf self(this);
    observer_ = std::make_unique<ChoiceNavigationObserver>([self](int) {
        // After the frame: never in the middle of the push or pop that moved it.
        ui::FrameScheduler::instance().addPostFrameCallback([self] {
            if (!self || !self->route_)
                return;
            emit self->route_->internalStateChanged();
        });
    });
    navigator->addObserver(observer_.get());
    QPointer<QWidget> nativeContext = native ? surface : nullptr;
    ui::Route *root = route_->makeRootPage_(route_->contentBuilder(), [self, nativeContext](std::any result) {
        if (self)
            self->close_(std::move(result), nativeContext);
    });
    navigator->pushRoute(root);
    return surface;
}

void DesktopPanel::styleSurface_(const std::optional<DesktopPopoverGeometry> &geometry, const QRectF &frame, bool native)
{
    Q_UNUSED(frame)
    if (!surface_ || !route_)
        return;
    const ui::ThemeData &app = ui::Theme::of(this);
    const ui::AppTheme &theme = app.theme;
    const bool windows = theme.platform == TargetPlatform::windows;
    const bool dark = theme.brightness == Brightness::dark;
    const bool eventPanel = route_->isEventPanel();

    ui::ThemeData content = app;
    if (!windows) {
        if (eventPanel) {
            content.theme.platform = TargetPlatform::other;
            content.theme.components.density = ui::VisualDensity::standard;
            content.theme.components.shrinkWrapTapTargets = false;
        } else {
            content.theme = desktopPanelTheme(theme);
        }
    }
    surface_->theme()->setValue(content);
    surface_->scope()->setValue({theme.platform, eventPanel});

    const ui::AppTheme form = desktopPanelTheme(theme);
    QColor fill;
    QColor outline;
    if (windows) {
        fill = ui::roleColor(theme.scheme.surface);
        outline = ui::roleColor(theme.scheme.outlineVariant);
    } else {
        fill = ui::roleColor(eventPanel ? ui::tokens::editorSurface.of(dark) : form.scheme.surface);
        outline = geometry ? ui::roleColor(ui::tokens::anchoredPanelOutline.of(dark))
                           : ui::roleColor(form.scheme.outlineVariant);
    }
    surface_->setFill(fill);
    if (windows && !geometry)
        surface_->setShape(RoundedRectangleBorder(8, BorderSide{outline, 1}));
    else
        surface_->setShape(popoverShape_(geometry, outline));
    surface_->setInsets(geometry ? geometry->padding() : QMarginsF());
    surface_->setShadows(native || geometry ? anchoredShadows(dark) : elevatedShadows());
    surface_->setObjectName(geometry ? QStringLiteral("desktop-event-popover") : QStringLiteral("desktop-panel"));
}

WindowsNativePopoverHost::Config DesktopPanel::hostConfig_()
{
    QPointer<DesktopPanel> self(this);
    WindowsNativePopoverHost::Config c;
    c.size = route_->size();
    c.kind = route_->nativeKind();
    c.onDismiss = [self]() -> Task<> {
        if (!self)
            co_return;
        auto dismissing = self->dismissOutside_();
        co_await std::move(dismissing);
    };
    c.builder = [self](QWidget *parent, const NativePopoverLayout &) -> QWidget * {
        return self ? new NativePanelContent(self, parent) : nullptr;
    };
    c.fallbackBuilder = [self](QWidget *parent) -> QWidget * {
        if (!self)
            return nullptr;
        auto *made = new InWindowPanel(self, parent);
        self->inWindow_ = made;
        return made;
    };
    if (const DesktopPanelRoute::AnchorGetter anchor = route_->options().anchor)
        c.anchor = [self, anchor]() -> std::optional<QRectF> {
            const std::optional<QRectF> global = anchor();
            if (!global || !self)
                return std::nullopt;
            return PopoverRoot::toSurface(self, *global);
        };
    c.preferRightOfAnchor = route_->options().preferRightOfAnchor;
    c.suspended = route_->isSuspendedForEmailSignIn();
    c.ready = true;
    return c;
}

MacOSNativePopoverHost::Config DesktopPanel::macHostConfig_()
{
    QPointer<DesktopPanel> self(this);
    MacOSNativePopoverHost::Config c;
    static_cast<NativePopoverHost::Config &>(c) = hostConfig_();
    c.kind = route_->isEventPanel() ? QStringLiteral("event") : QStringLiteral("panel");
    // The macOS host places the popover against the anchor in its parent view itself.
    c.anchor = route_->options().anchor;
    const std::optional<int> viewId = route_->options().anchorViewId ? route_->options().anchorViewId() : std::nullopt;
    QWidget *view = viewId ? ui::EngineViews::instance().viewFor(*viewId) : nullptr;
    c.view = view ? view : window();
    const bool dismissesOutside = route_->hasAnchor() || route_->isEventPanel();
    c.onDismiss = [self, dismissesOutside]() -> Task<> {
        if (!self || !dismissesOutside)
            co_return;
        auto dismissing = self->dismissOutside_();
        co_await std::move(dismissing);
    };
    const bool tapTarget = dismissesOutside && !allowsOutside_;
    c.child = [self, tapTarget](QWidget *parent) -> QWidget * {
        if (!tapTarget)
            return new QWidget(parent);
        // The event editor's outside clicks are judged by its barrier; other anchored panels take a tap here.
        return new DismissTarget(
            [self] {
                if (self)
                    runDetached(self->dismissOutside_());
            },
            parent);
    };
    return c;
}

void DesktopPanel::rebuild()
{
    if (!route_)
        return;
    followSignIn_();
    const bool windows = ui::Theme::of(this).theme.platform == TargetPlatform::windows;
    if (!built_) {
        built_ = true;
        if (windows) {
            if ((route_->hasAnchor() || route_->isEventPanel()) && !allowsOutside_) {
                // Under the native popover the window is its tap target (the in-window one brings its own).
                QPointer<DesktopPanel> self(this);
                nativeTarget_ = new DismissTarget(
                    [self] {
                        if (self)
                            runDetached(self->dismissOutside_());
                    },
                    this);
                nativeTarget_->setGeometry(rect());
                nativeTarget_->lower();
            }
            host_ = new WindowsNativePopoverHost(hostConfig_(), this);
            layout()->addWidget(host_);
        } else if (ui::Theme::of(this).theme.platform == TargetPlatform::macOS) {
            macHost_ = new MacOSNativePopoverHost(macHostConfig_(), this);
            layout()->addWidget(macHost_);
        } else {
            auto *made = new InWindowPanel(this, this);
            inWindow_ = made;
            layout()->addWidget(made);
        }
    } else if (host_) {
        host_->setConfig(hostConfig_());
    } else if (macHost_) {
        macHost_->setConfig(macHostConfig_());
    }
    const bool suspended = isSuspended();
    if (inWindow_) {
        // Kept, with its state, but off stage and out of the focus chain.
        inWindow_->setVisible(!suspended);
        if (!suspended)
            static_cast<InWindowPanel *>(inWindow_.data())->relayout();
    }
    if (wasSuspended_ && !suspended && surface_ && inWindow_)
        surface_->takeFocus();
    wasSuspended_ = suspended;
    if (outside_)
        outside_->setActive(!suspended && route_->isActive());
    updatePointer_();
    // Where every press is the panel's, what lies beneath is drawn from a picture, never again under the panel.
    backdrop_->setCovering(!allowsOutside_ && !suspended);
    backdrop_->setPaintedArea(backdropArea_());
    backdrop_->update();
}

void DesktopPanel::setVisible(bool visible)
{
    // Placed before it shows: a pointer region (a mask) given to a shown widget
    // has everything outside it drawn again.
    if (visible && isHidden() && inWindow_ && !isSuspended()) {
        QList<QWidget *> hosts;
        for (QWidget *w = inWindow_->parentWidget(); w && w != parentWidget(); w = w->parentWidget())
            hosts.prepend(w);
        for (QWidget *host : std::as_const(hosts))
            if (host->layout())
                host->layout()->setGeometry(host->contentsRect());
        static_cast<InWindowPanel *>(inWindow_.data())->relayout();
        // Placed, its shadows can be made on the pool while the fade's first frames show none.
        if (surface_ && !nativeSurface_)
            surface_->prepareShadows();
    }
    if (visible && isHidden())
        backdrop_->ownerShowing();
    View::setVisible(visible);
}

void DesktopPanel::placed_()
{
    updatePointer_();
    backdrop_->setPaintedArea(backdropArea_());
    backdrop_->update();
}

std::optional<QRect> DesktopPanel::paintedArea_() const
{
    if (!surface_ || nativeSurface_ || !inWindow_ || nativeTarget_ || !surface_->isVisibleTo(this))
        return std::nullopt;
    return QRect(surface_->mapTo(this, QPoint(0, 0)), surface_->size());
}

std::optional<QRegion> DesktopPanel::backdropArea_() const
{
    // A barrier, or the picture of a covering backdrop, lies everywhere.
    if (!allowsOutside_)
        return std::nullopt;
    if (isSuspended() || !surface_ || nativeSurface_ || !surface_->isVisibleTo(this))
        return QRegion();
    const QPoint at = surface_->mapTo(this, QPoint(0, 0));
    return QRegion(surface_->paintedBounds().translated(at));
}

void DesktopPanel::updatePointer_()
{
    if (!route_)
        return;
    if (isSuspended()) {
        // No barrier while hidden: the window works as if the panel were not there.
        ui::setPointerRegion(this, QRegion());
        return;
    }
    if (!route_->allowsOutsideInteraction_()) {
        ui::setPointerRegion(this, std::nullopt);
        return;
    }
    // The event editor: only the panel itself takes the pointer; the outside barrier judges the rest.
    if (inWindow_ && surface_ && !nativeSurface_ && surface_->isVisibleTo(this))
        ui::setPointerRegion(this, QRegion(QRect(surface_->mapTo(this, QPoint(0, 0)), surface_->size())));
    else
        ui::setPointerRegion(this, QRegion());
}

void DesktopPanel::paintBackdrop_(QPainter &painter)
{
    if (isSuspended())
        return;
    painter.setOpacity(transition_ ? transition_->value() : 1.0);
    if (!allowsOutside_)
        painter.fillRect(QRect(QPoint(0, 0), size()), barrierColor_);
    if (surface_ && !nativeSurface_ && surface_->isVisible()) {
        surface_->paintShadows(painter, surface_->mapTo(this, QPoint(0, 0)));
        // The fade's first frames draw no shadow: its images are made on the
        // pool meanwhile (unless already made or on their way for this shape).
        if (painter.opacity() <= 0 && !std::exchange(shadowsPrepared_, true))
            surface_->prepareShadows();
    }
}

void DesktopPanel::followSignIn_()
{
    // A dependency: a new sign-in navigation object reaches the panel.
    const AppServices *services = ui::Scope<AppScope, AppServices>::maybeOf(this);
    EmailSignInNavigation *signIn = services ? services->signInNavigation : nullptr;
    if (signIn == emailSignIn_)
        return;
    emailSignIn_ = signIn;
    signInListener_.reset();
    if (signIn)
        signInListener_ = signIn->inProgress().listen([this] { signInChanged_(); });
}

void DesktopPanel::signInChanged_()
{
    // Only changes count; the flag is not read when the panel opens.
    if (!ui::isMounted(this) || !route_ || !emailSignIn_)
        return;
    route_->suspendForEmailSignIn_(emailSignIn_->isInProgress());
}

void DesktopPanel::resizeEvent(QResizeEvent *event)
{
    View::resizeEvent(event);
    if (nativeTarget_)
        nativeTarget_->setGeometry(rect());
}

void DesktopPanel::focusInEvent(QFocusEvent *event)
{
    View::focusInEvent(event);
    if (surface_ && !nativeSurface_ && !isSuspended())
        surface_->takeFocus();
}

bool DesktopPanel::isOutside_(const QWidget *receiver) const
{
    if (!route_ || !route_->isActive())
        return false;
    ui::Navigator *navigator = route_->navigator();
    if (!navigator || receiver->window() != navigator->window() || !navigator->isAncestorOf(receiver))
        return false;
    // Inside this panel or a route above it (a choice window opened from it) is not outside.
    const QList<ui::Route *> &routes = navigator->routes();
    for (qsizetype i = routes.indexOf(route_.data()); i >= 0 && i < routes.size(); ++i) {
        const QWidget *layer = routes.at(i)->layer();
        if (layer && (layer == receiver || layer->isAncestorOf(receiver)))
            return false;
    }
    return true;
}

void DesktopPanel::scheduleDismissOutside_()
{
    ui::Microtasks::schedule([self = ui::ViewGuardOf(this)] {
        if (self)
            runDetached(self->dismissOutside_());
    });
}

Task<> DesktopPanel::dismissOutside_()
{
    if (!route_)
        co_return;
    if (const DesktopPanelRoute::OutsideDismiss &custom = route_->options().onOutsideDismiss) {
        if (std::optional<Task<>> running = custom()) {
            co_await std::move(*running);
            co_return;
        }
    }
    dismiss_();
}

void DesktopPanel::dismiss_()
{
    // The page's pop guards are asked; the root page's pop closes the panel.
    if (navigator_)
        navigator_->maybePop();
}

void DesktopPanel::close_(std::any result, QWidget *nativeContext)
{
    if (!route_ || !route_->isActive())
        return;
    ui::Navigator *navigator = route_->navigator();
    if (nativeContext && NativePopoverHost::prepareForClose(nativeContext)) {
        // Hidden at once: the route goes without its exit.
        navigator->removeRoute(route_, std::move(result));
        return;
    }
    if (route_->isCurrent())
        route_->pop(std::move(result));
    else
        navigator->removeRoute(route_);
}
