/*
 * Shows choice popovers in two ways: drawn inside the window, or as content handed to a native
 * popover host on macOS and Windows, with a hover popover split the same way. The in-window parts
 * ask their config for an anchor and work out a frame themselves, while the native contents read
 * the layout their host provides and put a surface at its frame. In the native choice window the
 * size runs in a loop: the root page is laid out at its natural height, a reporter sends that
 * height back after the frame, and a rebuild passes the new size to the host. Navigation depth
 * takes the same deferred route and switches the window to a fixed page size. Closing goes through
 * one guarded function, so a result is delivered at most once.
 */
#include "shared/presentation/common/popover/native_choice_window.h"

#include "shared/app/backdrop.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/overlay.h"
#include "shared/app/theme.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/presentation/common/popover/macos_native_popover_host.h"
#include "shared/presentation/common/popover/popover_surface.h"
#include "shared/presentation/common/popover/windows_native_popover_host.h"
#include "shared/presentation/common/popover/popover_root.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// With zero margins and spacing the host's natural size is that of its child. ChoiceSizeReporter
// depends on this, since the style's default margins would otherwise be added to the height it
// reports.
QVBoxLayout *choiceLayout(QWidget *host)
{
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

QRectF fromGlobal(const QWidget *to, const QRectF &global)
{
    return QRectF(to->mapFromGlobal(global.topLeft()), to->mapFromGlobal(global.bottomRight()));
}

// The native host takes anchors in the coordinates of the popover surface (the root).
WindowsNativePopoverHost::AnchorGetter surfaceAnchor(QWidget *context, ChoiceAnchor anchor)
{
    // An empty anchor has to stay an empty getter. Wrapped in the lambda below it would look like
    // a usable one and then call an empty function.
    if (!anchor)
        return {};
    // The getter is kept by the host, so the widget is held weakly. Once the widget is gone the
    // getter answers with no rectangle instead of mapping through a dangling pointer.
    QPointer<QWidget> at(context);
    return [at, anchor]() -> std::optional<QRectF> {
        const std::optional<QRectF> global = anchor();
        if (!global || !at)
            return std::nullopt;
        return PopoverRoot::toSurface(at, *global);
    };
}

double naturalHeightOf(const QWidget *w, int width)
{
    if (!w)
        return 0;
    // Content that wraps depends on the width it gets, so its height is asked for that width;
    // other content answers with its size hint, which ignores the width.
    return w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
}

bool isDark(const QWidget *context) { return ui::Theme::read(context).theme.brightness == Brightness::dark; }

} // namespace

QList<SurfaceShadow> choiceShadows_(bool dark)
{
    // Only the first, wider shadow follows the brightness, with 0.55 for dark and 0.22 otherwise.
    // The second is the same in both.
    return {{ui::shade(dark ? 0.55 : 0.22), QPointF(0, 8), 24}, {ui::shade(0.14), QPointF(0, 2), 6}};
}

QColor choiceOutline_(QWidget *context)
{
    QColor outline = ui::roleColor(ui::Theme::read(context).scheme().onSurface);
    // The text colour at a quarter opacity gives a line that follows the theme and lets what lies
    // beneath show through.
    outline.setAlphaF(0.25);
    return outline;
}

// The theme is read from the context while the widget is created under the parent. The two differ
// when the parent lies outside the context's part of the widget tree, as with the hover popover's
// area.
PopoverSurface *choiceSurface_(QWidget *context, QWidget *parent, QWidget *child, const QMarginsF &insets,
                               const PopoverShape &shape, bool paintShadow, std::optional<QColor> surfaceColor)
{
    auto *surface = new PopoverSurface(parent);
    surface->setObjectName(QStringLiteral("desktop-form-selection"));
    const ColorScheme &scheme = ui::Theme::read(context).scheme();
    // A role of zero counts as not set and falls back to the plain surface colour. A colour passed
    // by the caller takes precedence over both.
    const quint32 lowest = scheme.surfaceContainerLowest ? scheme.surfaceContainerLowest : scheme.surface;
    surface->setFill(surfaceColor.value_or(ui::roleColor(lowest)));
    surface->setShape(shape);
    surface->setInsets(insets);
    if (paintShadow)
        surface->setShadows(choiceShadows_(isDark(context)));
    if (child)
        surface->setContent(child);
    return surface;
}

// ---- In-window choice -------------------------------------------------------

InWindowChoice::InWindowChoice(Config config, QWidget *parent) : View(parent), config_(std::move(config))
{
    setObjectName(QStringLiteral("in-window-choice"));
    // The surface starts without a child because the builder needs the surface's holder as its
    // parent. Its shape is provisional, as relayout_ sets it again for the anchored or centred
    // case.
    surface_ = choiceSurface_(this, this, nullptr, {}, RoundedRectangleBorder(8, BorderSide{choiceOutline_(this), 1}));
    if (config_.builder) {
        content_ = config_.builder(surface_->holder());
        if (content_) {
            surface_->setContent(content_);
            // A change inside the content posts a layout request to it. Watching for that is how
            // the surface is fitted again when the content grows or shrinks.
            content_->installEventFilter(this);
        }
    }
    relayout_();
}

InWindowChoice *inWindowChoice_(QWidget *parent, std::optional<double> anchorBottomRowHeight, ui::Route::Builder builder,
                                std::optional<QSizeF> pointerMenuSize, ChoiceAnchor anchor, bool arrow)
{
    return new InWindowChoice({anchorBottomRowHeight, std::move(builder), pointerMenuSize, std::move(anchor), arrow, {}},
                              parent);
}

QRectF InWindowChoice::bounds() const
{
    // Desktop windows carry no system padding or insets.
    const double margin = config_.anchorBottomRowHeight ? 0 : 16;
    // The far edges stay at least one unit beyond the margin, so the rectangle is never empty or
    // inverted. With a margin of 16 and a width of 20, 20 - 16 = 4 lies left of the margin, so 17
    // is used and the bounds are 1 wide.
    const double right = std::max(margin + 1, width() - margin);
    const double bottom = std::max(margin + 1, height() - margin);
    return QRectF(QPointF(margin, margin), QPointF(right, bottom));
}

// The surface reports its painted bounds, shadows included, in its own coordinates. The shift by
// its position turns them into this widget's coordinates, which update() expects.
QRect InWindowChoice::paintedArea() const { return surface_->paintedBounds().translated(surface_->pos()); }

double InWindowChoice::naturalHeight_(double width) const { return naturalHeightOf(content_, int(std::lround(width))); }

void InWindowChoice::relayout_()
{
    // Changing the surface below can lead back here through layout or resize events. A nested call
    // returns at once and leaves the placement to the outer one.
    if (placing_)
        return;
    placing_ = true;
    const QRectF b = bounds();
    const QColor outline = choiceOutline_(this);
    // The anchor is asked anew on each pass, so a moved anchor is followed at the next relayout.
    // No anchor function and an anchor without a rectangle are treated alike: the choice is
    // centred.
    const std::optional<QRectF> global = config_.anchor ? config_.anchor() : std::nullopt;
    QRectF rect;
    if (!global) {
        placement_.reset();
        const double w = std::min(DesktopChoiceLayout::defaultWidth, b.width());
        // The height is the natural one, capped by 560 and by the bounds. In a window 500 high
        // with a margin of 16 the bounds are 468 high, so content wanting 700 gets 468 and starts
        // at 16.
        const double h = std::min(naturalHeight_(w), std::min(560.0, b.height()));
        rect = QRectF(0, 0, w, h);
        rect.moveCenter(b.center());
        surface_->setShape(RoundedRectangleBorder(8, BorderSide{outline, 1}));
        surface_->setInsets({});
    } else {
        const double arrow = config_.arrow ? arrowHeight : 0;
        const DesktopChoiceLayout layout = DesktopChoiceLayout::make(
            b, fromGlobal(this, *global), config_.anchorBottomRowHeight, config_.pointerMenuSize, arrow);
        const double w = layout.width();
        // The layout places the content and its arrow as one box, so the arrow's height is added
        // here. The insets set below take it off again on the arrow's side, which leaves the
        // content its natural height when there is room.
        const DesktopChoiceLayout::Placement placed = layout.place(naturalHeight_(w) + arrow);
        placement_ = placed;
        rect = placed.rect;
        if (config_.arrow)
            surface_->setShape(DesktopPopoverBorder(placed.below ? AxisDirection::up : AxisDirection::down,
                                                    placed.arrowOffset, BorderSide{outline, 1}));
        else
            surface_->setShape(RoundedRectangleBorder(8, BorderSide{outline, 1}));
        // Placed below the anchor, the surface has its arrow on top, so the top edge is inset;
        // placed above, the bottom edge is. Without an arrow the height is zero and both cases
        // give no inset.
        surface_->setInsets(placed.below ? QMarginsF(0, arrow, 0, 0) : QMarginsF(0, 0, 0, arrow));
    }
    // Position and size are rounded separately, so the size does not depend on where the box lies.
    // A left of 10.4 and a width of 100.4 give 10 and 100, whereas rounding the edges outward
    // would give a width of 101.
    const QRect box(QPoint(int(std::lround(rect.left())), int(std::lround(rect.top()))),
                    QSize(int(std::lround(rect.width())), int(std::lround(rect.height()))));
    if (surface_->geometry() != box)
        surface_->setGeometry(box);
    // It fills the area it is given but draws only the shadows around its surface.
    const QRect painted = paintedArea();
    // The old area has to be repainted too, or shadows from the previous position would stay on
    // screen when the surface moves or shrinks.
    if (painted_ != painted)
        update(painted_);
    update(painted);
    // While hidden there is nothing on screen to clear, so an empty area is remembered and the
    // next pass has no old place to repaint.
    painted_ = isVisible() ? painted : QRect();
    placing_ = false;
}

// The content is built once, in the constructor. A rebuild only refits the surface and takes over
// the current outline colour.
void InWindowChoice::rebuild() { relayout_(); }

void InWindowChoice::resizeEvent(QResizeEvent *event)
{
    View::resizeEvent(event);
    relayout_();
}

void InWindowChoice::showEvent(QShowEvent *event)
{
    View::showEvent(event);
    // Placed again on show, because the anchor may have moved while this was hidden and the
    // painted area is remembered only while visible.
    relayout_();
}

void InWindowChoice::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The shadows reach beyond the surface's own rectangle, and a child widget is clipped to its
    // rectangle, so the parent has to paint them.
    surface_->paintShadows(painter, surface_->pos());
}

void InWindowChoice::mousePressEvent(QMouseEvent *event)
{
    if (!config_.onOutsideTap) {
        // The tap target below answers it.
        event->ignore();
        return;
    }
    pressed_ = event->button() == Qt::LeftButton;
}

void InWindowChoice::mouseReleaseEvent(QMouseEvent *event)
{
    if (!config_.onOutsideTap) {
        // The release is passed on like the press, so a parent such as ChoiceFallback, which waits
        // for both, sees the complete tap.
        event->ignore();
        return;
    }
    // The pressed state is cleared before anything else, whichever button is released. A tap
    // counts only when a left press here is followed by a left release.
    if (std::exchange(pressed_, false) && event->button() == Qt::LeftButton)
        config_.onOutsideTap();
}

bool InWindowChoice::event(QEvent *event)
{
    // Shown (or asked again while painting), it is drawn again only where it draws.
    if (event->type() == QEvent::UpdateLater) {
        update(paintedArea());
        // The base class must not see this event: Qt's default handling would update the region
        // the event carries instead of the painted area.
        return true;
    }
    return View::event(event);
}

bool InWindowChoice::eventFilter(QObject *watched, QEvent *event)
{
    // The request is acted on but not consumed, so the content's own layout still handles it.
    if (watched == content_ && event->type() == QEvent::LayoutRequest)
        relayout_();
    return View::eventFilter(watched, event);
}

// ---- Root layout and size reporter ------------------------------------------

ChoiceRootLayout::ChoiceRootLayout(QSizeF rootSize, QWidget *parent) : QWidget(parent), rootSize_(rootSize)
{
    setObjectName(QStringLiteral("choice-root-layout"));
}

void ChoiceRootLayout::setChild(QWidget *child)
{
    child_ = child;
    if (!child)
        return;
    // Setting a parent hides a widget in Qt, hence the explicit show() afterwards. The filter is
    // installed first, so layout requests from then on lead to a new measurement.
    child->setParent(this);
    child->installEventFilter(this);
    child->show();
    relayout_();
}

void ChoiceRootLayout::setRootSize(QSizeF rootSize)
{
    if (rootSize == rootSize_)
        return;
    rootSize_ = rootSize;
    relayout_();
}

void ChoiceRootLayout::relayout_()
{
    if (!child_)
        return;
    const int w = int(std::lround(rootSize_.width()));
    // The child gets its natural height up to the root height, whatever the size of this widget.
    // With a root height of 400, content of 250 gets 250 and content of 520 gets 400. The lower
    // bound also turns the -1 of an invalid size hint into 0.
    const int h = int(std::clamp(naturalHeightOf(child_, w), 0.0, rootSize_.height()));
    const QRect box(0, 0, w, h);
    if (child_->geometry() != box)
        child_->setGeometry(box);
}

void ChoiceRootLayout::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout_();
}

bool ChoiceRootLayout::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == child_ && event->type() == QEvent::LayoutRequest)
        relayout_();
    return QWidget::eventFilter(watched, event);
}

ChoiceSizeReporter::ChoiceSizeReporter(OnMeasured onMeasured, QWidget *parent)
    : QWidget(parent), onMeasured_(std::move(onMeasured))
{
    setObjectName(QStringLiteral("choice-size-reporter"));
    choiceLayout(this);
}

void ChoiceSizeReporter::setContent(QWidget *content)
{
    if (content)
        layout()->addWidget(content);
}

void ChoiceSizeReporter::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    sizeChanged_(QSizeF(size()));
}

void ChoiceSizeReporter::sizeChanged_(QSizeF size)
{
    // The first size always differs from the empty optional and is reported. After that a repeated
    // size queues nothing.
    if (lastSize_ == size)
        return;
    // The callback reads this field when it runs rather than capturing the size. If the height
    // goes from 200 to 240 within one frame, two callbacks are queued and both report 240; the
    // receiver then ignores the repeat.
    lastSize_ = size;
    // Reported once the frame is over, with the size it has then.
    ui::FrameScheduler::instance().addPostFrameCallback([self = QPointer<ChoiceSizeReporter>(this)] {
        if (self && self->onMeasured_ && self->lastSize_)
            self->onMeasured_(*self->lastSize_);
    });
}

// ---- The choice window ------------------------------------------------------

namespace {

// A box that lays its child out at exactly the page size from its top-left,
// whatever its own size: the surface shows as much of it as the window is large.
class PageBox : public QWidget {
public:
    explicit PageBox(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("choice-page-box")); }
    void setChild(QWidget *child)
    {
        child_ = child;
        child->setParent(this);
        // The page keeps this geometry while the window grows or shrinks around it, so its content
        // is not laid out again at each intermediate size.
        child->setGeometry(QRect(QPoint(0, 0), NativeChoiceWindow::pageSize.toSize()));
        child->show();
    }

private:
    QPointer<QWidget> child_;
};

// The native popover's content: over the whole surface, the choice's surface at
// the frame of the layout the host placed, around the nested navigator.
class NativeChoiceContent : public ui::View {
public:
    NativeChoiceContent(NativeChoiceWindow *window, QWidget *parent, std::function<QWidget *(QWidget *)> makeNavigator)
        : View(parent), window_(window)
    {
        setObjectName(QStringLiteral("native-choice-content"));
        setFocusPolicy(Qt::StrongFocus);
        // Drawn away from its place: palettes follow the real parents, so the theme goes along.
        theme_ = new ui::Theme(this, ui::Theme::read(parent));
        auto *box = new PageBox(nullptr);
        // The navigator is created during this constructor. nativeContent_ relies on that, as it
        // pushes the first route as soon as the content exists.
        box->setChild(makeNavigator(box));
        surface_ = choiceSurface_(this, this, box, {}, popoverShape_(std::nullopt, choiceOutline_(this)));
        rebuild();
    }
    PopoverSurface *surface() const { return surface_; }

protected:
    void rebuild() override
    {
        // Without a layout there is nothing to place by, so the surface keeps its present state
        // until a rebuild finds one.
        const NativePopoverLayout *layout = NativePopoverHost::layoutOf(this);
        if (!layout)
            return;
        const std::optional<DesktopPopoverGeometry> geometry = nativeGeometry_(*layout);
        // With a geometry the frame includes the arrow, and its padding keeps the content clear of
        // it. Without one the surface fills the layout's body and needs no insets.
        const QRectF frame = geometry ? geometry->frame() : layout->body;
        surface_->setShape(popoverShape_(geometry, choiceOutline_(this)));
        surface_->setInsets(geometry ? geometry->padding() : QMarginsF());
        // Rounding outward keeps fractional edges inside the widget: a span from 10.4 to 110.8
        // becomes 10 to 111.
        surface_->setGeometry(frame.toAlignedRect());
        update();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        surface_->paintShadows(painter, surface_->pos());
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape && window_) {
            runDetached(window_->dismiss_());
            return;
        }
        View::keyPressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The tap target under the surface.
        if (window_ && event->button() == Qt::LeftButton)
            runDetached(window_->dismiss_());
    }

private:
    // Held weakly, because the host owns this content and the window may be destroyed first. Input
    // is then no longer turned into a dismissal.
    QPointer<NativeChoiceWindow> window_;
    ui::Theme *theme_;
    PopoverSurface *surface_;
};

// The fallback: the in-window choice over a tap target that closes with none.
class ChoiceFallback : public QWidget {
public:
    ChoiceFallback(std::function<void()> onCancel, QWidget *parent) : QWidget(parent), onCancel_(std::move(onCancel))
    {
        setObjectName(QStringLiteral("choice-fallback"));
        setFocusPolicy(Qt::StrongFocus);
        choiceLayout(this);
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        // Escape arrives through keyboard focus, so focus is taken on show. A widget inside that
        // already has it, such as a search field, keeps it; if nothing has focus, it is taken here
        // as well.
        if (!isAncestorOf(QApplication::focusWidget()))
            setFocus(Qt::OtherFocusReason);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape) {
            onCancel_();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void mousePressEvent(QMouseEvent *event) override { pressed_ = event->button() == Qt::LeftButton; }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (std::exchange(pressed_, false) && event->button() == Qt::LeftButton)
            onCancel_();
    }

private:
    std::function<void()> onCancel_;
    bool pressed_ = false;
};

} // namespace

NativeChoiceWindow::NativeChoiceWindow(Config config, QWidget *parent) : View(parent), config_(std::move(config))
{
    setObjectName(QStringLiteral("native-choice-window"));
    choiceLayout(this);
    const double root = rootSize().height();
    // Until the content has been measured the window uses the given height, or the full root
    // height if none is given. With a root height of 400, an initial 520 becomes 400 and an
    // initial 0 becomes 1.
    rootHeight_ = std::clamp(config_.initialHeight.value_or(root), 1.0, root);
    rebuild();
}

QSizeF NativeChoiceWindow::rootSize() const { return config_.pointerMenuSize.value_or(defaultRootSize); }

QSizeF NativeChoiceWindow::windowSize() const
{
    // From the second page on the size is fixed and the measured root height is ignored. It is
    // kept, though, and applies again on return to the root page.
    if (depth_ >= 2)
        return pageSize;
    return QSizeF(rootSize().width(), rootHeight_);
}

QString NativeChoiceWindow::kind() const
{
    // The date menu is tested first, so it wins when a pointer menu size is set as well. Both
    // kinds hold only for the root page; deeper pages are a plain selection.
    if (config_.dateContextMenu && depth_ == 1)
        return QStringLiteral("dateMenu");
    if (config_.pointerMenuSize && depth_ == 1)
        return QStringLiteral("pointerMenu");
    return QStringLiteral("selection");
}

void NativeChoiceWindow::rebuild()
{
    ++builds_;
    // The host stores the callbacks below, so each holds the window weakly and does nothing, or
    // returns null, once it is gone.
    QPointer<NativeChoiceWindow> self(this);
    const auto onDismiss = [self]() -> Task<> {
        if (!self)
            co_return;
        auto dismissing = self->dismiss_();
        co_await std::move(dismissing);
    };
    const auto builder = [self](QWidget *parent, const NativePopoverLayout &) -> QWidget * {
        return self ? self->nativeContent_(parent) : nullptr;
    };
    const auto fallback = [self](QWidget *parent) -> QWidget * { return self ? self->fallbackContent_(parent) : nullptr; };
    // Only the root page is tied to the anchor's bottom row. Deeper pages have the fixed page size
    // and are placed without it.
    const std::optional<double> rowHeight = depth_ < 2 ? config_.anchorBottomRowHeight : std::nullopt;
    if (DesktopPanelRoute::hostPlatformOf(this) == TargetPlatform::macOS) {
        MacOSNativePopoverHost::Config c;
        c.size = windowSize();
        c.kind = kind();
        c.onDismiss = onDismiss;
        c.builder = builder;
        c.fallbackBuilder = fallback;
        // The macOS host takes the anchor in its parent view; the host converts it.
        c.anchor = config_.anchor;
        c.anchorBottomRowHeight = rowHeight;
        c.ready = isReady();
        c.view = config_.view;
        // In the main view under the popover: its presses go on to the window, whose tap dismisses it.
        c.child = [](QWidget *parent) -> QWidget * {
            auto *target = new QWidget(parent);
            target->setObjectName(QStringLiteral("choice-window-dismiss"));
            return target;
        };
        // The host is created once and kept. Later rebuilds, for example after a measurement or a
        // page change, only hand it a new config, so the same host stays in the layout.
        if (!macHost_) {
            macHost_ = new MacOSNativePopoverHost(std::move(c), this);
            layout()->addWidget(macHost_);
        } else {
            macHost_->setConfig(std::move(c));
        }
        return;
    }
    if (DesktopPanelRoute::hostPlatformOf(this) != TargetPlatform::windows) {
        // The fallback is built once and sizes itself, so later rebuilds leave it alone and the
        // size and kind computed above play no part here.
        if (!fallback_)
            layout()->addWidget(fallback_ = fallbackContent_(this));
        return;
    }
    WindowsNativePopoverHost::Config c;
    c.size = windowSize();
    c.kind = kind();
    c.onDismiss = onDismiss;
    c.builder = builder;
    c.fallbackBuilder = fallback;
    // Unlike the macOS branch, which passes the global anchor as it is, this one converts it to
    // the root's coordinates first.
    c.anchor = surfaceAnchor(this, config_.anchor);
    c.anchorBottomRowHeight = rowHeight;
    c.preferRightOfAnchor = false;
    // Choice windows are never suspended for the sign-in.
    c.suspended = false;
    c.ready = isReady();
    if (!host_) {
        host_ = new WindowsNativePopoverHost(std::move(c), this);
        layout()->addWidget(host_);
    } else {
        host_->setConfig(std::move(c));
    }
}

QWidget *NativeChoiceWindow::rootPage_(QWidget *parent)
{
    auto *root = new ChoiceRootLayout(rootSize(), parent);
    QPointer<NativeChoiceWindow> self(this);
    auto *reporter = new ChoiceSizeReporter(
        [self](QSizeF size) {
            if (self)
                self->rootMeasured_(size);
        },
        root);
    if (config_.builder)
        reporter->setContent(config_.builder(reporter));
    // The child is set last because this lays it out at once. With the content already inside the
    // reporter, the first height measured is the real one.
    root->setChild(reporter);
    return root;
}

QWidget *NativeChoiceWindow::nativeContent_(QWidget *parent)
{
    QPointer<NativeChoiceWindow> self(this);
    // The lambda may use the raw pointer because it runs inside the content's constructor, while
    // this call is still active. The observer's callback runs later and therefore uses the weak
    // pointer.
    auto *content = new NativeChoiceContent(this, parent, [this, self](QWidget *box) -> QWidget * {
        auto *navigator = new ui::Navigator(box);
        navigator->setObjectName(QStringLiteral("choice-navigator"));
        navigator_ = navigator;
        observer_ = std::make_unique<ChoiceNavigationObserver>([self](int depth) {
            if (self)
                self->navigationChanged_(depth);
        });
        navigator->addObserver(observer_.get());
        return navigator;
    });
    // close_ uses this widget to reach the native host it is shown in. It is held weakly, as the
    // content can be gone by the time a result arrives.
    QPointer<QWidget> nativeContext = content->surface();
    ui::Route *root = config_.rootPage(
        [self](QWidget *parent) -> QWidget * { return self ? self->rootPage_(parent) : new QWidget(parent); },
        [self, nativeContext](std::any result) {
            if (self)
                self->close_(std::move(result), nativeContext);
        });
    navigator_->pushRoute(root);
    return content;
}

QWidget *NativeChoiceWindow::fallbackContent_(QWidget *parent)
{
    QPointer<NativeChoiceWindow> self(this);
    auto *stack = new ChoiceFallback(
        [self] {
            // Cancelling passes an empty result and no native context, so close_ skips the native
            // shutdown and reports through onClose.
            if (self)
                self->close_(std::any(), nullptr);
        },
        parent);
    // Without a fallback builder, or if it returns null, the area stays empty but still closes on
    // a tap or Escape.
    if (config_.fallback)
        if (QWidget *choice = config_.fallback(stack))
            stack->layout()->addWidget(choice);
    return stack;
}

void NativeChoiceWindow::rootMeasured_(QSizeF size)
{
    const double root = rootSize().height();
    const double height = std::clamp(size.height(), 1.0, root);
    if (!ui::isMounted(this))
        return;
    // Content settling over a few frames moves by less than half a pixel: nothing to redo.
    if (measured_ && std::abs(height - rootHeight_) < 0.5)
        return;
    rootHeight_ = height;
    measured_ = true;
    markNeedsRebuild();
}

void NativeChoiceWindow::navigationChanged_(int depth)
{
    // The change waits for the end of the frame, so the window is not resized in the middle of
    // one. The depth is compared when the callback runs, because an earlier callback may already
    // have changed it.
    ui::FrameScheduler::instance().addPostFrameCallback([self = ui::ViewGuardOf(this), depth] {
        if (!self || depth == self->depth_)
            return;
        self->depth_ = depth;
        self->markNeedsRebuild();
    });
}

Task<> NativeChoiceWindow::dismiss_()
{
    if (closed_)
        co_return;
    // No navigator means no native content was built, so there is no page to pop and the choice
    // closes directly with an empty result.
    if (!navigator_) {
        close_(std::any(), nullptr);
        co_return;
    }
    // With a navigator the request goes to its current page instead of closing outright. The
    // window itself closes through the callback that nativeContent_ gives to the root page.
    navigator_->maybePop();
}

void NativeChoiceWindow::close_(std::any result, QWidget *nativeContext)
{
    // The first call wins and later results are dropped. The flag is set before anything else, so
    // a call that comes back here while the route is being removed ends at once.
    if (std::exchange(closed_, true))
        return;
    ui::Route *route = ui::Route::of(this);
    // The order matters: prepareForClose acts on the popover, so it comes last and runs only when
    // there is an active route to remove. If any condition fails, the result goes to onClose
    // instead.
    if (route && route->isActive() && nativeContext && NativePopoverHost::prepareForClose(nativeContext)) {
        // Hidden at once: the dialog goes without its fade.
        route->navigator()->removeRoute(route, std::move(result));
        return;
    }
    if (config_.onClose)
        config_.onClose(std::move(result));
}

void NativeChoiceWindow::mousePressEvent(QMouseEvent *event) { pressed_ = event->button() == Qt::LeftButton; }

void NativeChoiceWindow::mouseReleaseEvent(QMouseEvent *event)
{
    // The main view under a native choice is its tap target: a tap there dismisses it.
    if (std::exchange(pressed_, false) && event->button() == Qt::LeftButton)
        runDetached(dismiss_());
}

// ---- Hover popover ----------------------------------------------------------

namespace {

QColor hoverFill(QWidget *context)
{
    const ColorScheme &scheme = ui::Theme::read(context).scheme();
    const quint32 role = isDark(context) ? scheme.surfaceContainerHigh : scheme.surfaceContainerLowest;
    // As in choiceSurface_, a role of zero means it is not set, and the plain surface colour takes
    // its place.
    return ui::roleColor(role ? role : scheme.surface);
}

// Reports the pointer entering and leaving what it watches.
class HoverWatch : public QObject {
public:
    HoverWatch(QWidget *watched, std::function<void()> onEnter, std::function<void()> onExit)
        : QObject(watched), onEnter_(std::move(onEnter)), onExit_(std::move(onExit))
    {
        watched->setAttribute(Qt::WA_Hover);
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Enter and leave are reported strictly in turn: a second enter without a leave between
        // them is swallowed, as is a leave without an enter.
        if (event->type() == QEvent::Enter && !inside_) {
            inside_ = true;
            if (onEnter_)
                onEnter_();
        } else if (event->type() == QEvent::Leave && inside_) {
            inside_ = false;
            if (onExit_)
                onExit_();
        }
        // Nothing is consumed, so the watched widget still handles its own events.
        return false;
    }

private:
    bool inside_ = false;
    std::function<void()> onEnter_;
    std::function<void()> onExit_;
};

PopoverSurface *hoverSurface(QWidget *context, QWidget *parent, const DesktopHoverPopover::Config &config,
                             const std::optional<DesktopPopoverGeometry> &geometry, bool paintShadow)
{
    // The child is created without a parent and handed to the surface, which does not exist yet at
    // this point.
    QWidget *child = config.child ? config.child(nullptr) : nullptr;
    PopoverSurface *surface = choiceSurface_(context, parent, child, geometry ? geometry->padding() : QMarginsF(),
                                             popoverShape_(geometry), paintShadow, hoverFill(context));
    new HoverWatch(surface, config.onEnter, config.onExit);
    return surface;
}

// The hover popover's native content: its surface at the layout's body.
class NativeHoverContent : public ui::View {
public:
    NativeHoverContent(const DesktopHoverPopover::Config &config, QWidget *parent) : View(parent), config_(config)
    {
        setObjectName(QStringLiteral("native-hover-content"));
        new ui::Theme(this, ui::Theme::read(parent));
        rebuild();
    }

protected:
    void rebuild() override
    {
        const NativePopoverLayout *layout = NativePopoverHost::layoutOf(this);
        if (!layout)
            return;
        const std::optional<DesktopPopoverGeometry> geometry = nativeGeometry_(*layout);
        // The surface is made on the first rebuild that has a layout, and later ones only reshape
        // and move it. The user's child is therefore built once, and hover tracking is not reset.
        if (!surface_)
            // The macOS host draws a popover's shadow itself.
            surface_ = hoverSurface(this, this, config_, geometry,
                                    DesktopPanelRoute::hostPlatformOf(this) != TargetPlatform::macOS);
        surface_->setShape(popoverShape_(geometry));
        surface_->setInsets(geometry ? geometry->padding() : QMarginsF());
        surface_->setGeometry((geometry ? geometry->frame() : layout->body).toAlignedRect());
        // A child added to a parent that is already visible stays hidden until shown, which
        // happens when the first layout arrives late.
        surface_->show();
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
    DesktopHoverPopover::Config config_;
    QPointer<PopoverSurface> surface_;
};

} // namespace

DesktopHoverPopover::DesktopHoverPopover(Config config, QWidget *parent) : View(parent), config_(std::move(config))
{
    setObjectName(QStringLiteral("desktop-hover-popover"));
    choiceLayout(this);
    rebuild();
}

PopoverSurface *DesktopHoverPopover::surface() const { return fallbackSurface_; }

void DesktopHoverPopover::setConfig(Config config)
{
    config_ = std::move(config);
    // Everything built from the old config is thrown away, since rebuild() keeps an existing host
    // as it is. Each member is cleared before its object is deleted, so nothing running during
    // destruction finds the old pointer.
    delete std::exchange(host_, nullptr);
    delete std::exchange(macHost_, nullptr);
    // The area may already have been deleted together with the host that contained it. The guarded
    // pointer is then null, and deleting null does nothing.
    delete inWindow_.data();
    inWindow_ = nullptr;
    // The region set for the old config is dropped, so it cannot restrict the pointer for whatever
    // is built next.
    ui::setPointerRegion(this, std::nullopt);
    markNeedsRebuild();
    rebuildIfNeeded();
}

// What either native host needs to draw this popover: its size, kind, content and dismissal.
void DesktopHoverPopover::fillHostConfig_(NativePopoverHost::Config &c) const
{
    c.size = config_.size;
    c.kind = QStringLiteral("hover");
    const std::function<void()> onDismiss = config_.onDismiss;
    c.onDismiss = [onDismiss]() -> Task<> {
        if (onDismiss)
            onDismiss();
        co_return;
    };
    // Both callbacks hold copies of what they need instead of this object, so they do not depend
    // on its lifetime.
    const Config popover = config_;
    c.builder = [popover](QWidget *parent, const NativePopoverLayout &) -> QWidget * {
        return new NativeHoverContent(popover, parent);
    };
}

void DesktopHoverPopover::rebuild()
{
    // Built once the owner has put it in its place: what it shows depends on where that is.
    if (!parentWidget())
        return;
    const TargetPlatform platform = DesktopPanelRoute::hostPlatformOf(this);
    if (platform == TargetPlatform::macOS) {
        if (!macHost_) {
            MacOSNativePopoverHost::Config c;
            fillHostConfig_(c);
            QPointer<DesktopHoverPopover> self(this);
            c.fallbackBuilder = [self](QWidget *parent) -> QWidget * {
                if (!self)
                    return nullptr;
                self->inWindow_ = self->fallback_(parent);
                QMetaObject::invokeMethod(
                    self,
                    [self] {
                        if (self)
                            self->placeFallback_();
                    },
                    Qt::QueuedConnection);
                return self->inWindow_;
            };
            c.anchor = config_.anchor;
            c.ready = true;
            c.view = window();
            c.child = [](QWidget *parent) -> QWidget * { return new QWidget(parent); };
            macHost_ = new MacOSNativePopoverHost(std::move(c), this);
            layout()->addWidget(macHost_);
            // The window lets the pointer through while the popover has its own view.
            ui::setPointerRegion(this, QRegion());
        }
        // This has an effect only when the fallback area exists; with a native popover it returns
        // at once.
        placeFallback_();
        return;
    }
    if (platform != TargetPlatform::windows) {
        if (!inWindow_)
            layout()->addWidget(inWindow_ = fallback_(this));
        placeFallback_();
        return;
    }
    // An existing host is not given a new config here. setConfig deletes it first, so a changed
    // config leads to a new host.
    if (host_) {
        placeFallback_();
        return;
    }
    WindowsNativePopoverHost::Config c;
    fillHostConfig_(c);
    QPointer<DesktopHoverPopover> self(this);
    c.fallbackBuilder = [self](QWidget *parent) -> QWidget * {
        if (!self)
            return nullptr;
        self->inWindow_ = self->fallback_(parent);
        return self->inWindow_;
    };
    c.anchor = surfaceAnchor(this, config_.anchor);
    c.ready = true;
    host_ = new WindowsNativePopoverHost(std::move(c), this);
    layout()->addWidget(host_);
    // The window lets the pointer through while the host draws the popover natively.
    ui::setPointerRegion(this, QRegion());
}

bool DesktopHoverPopover::event(QEvent *event)
{
    // A popover created without a parent builds nothing, and the platform depends on where it
    // sits, so a new parent calls for another rebuild.
    if (event->type() == QEvent::ParentChange)
        markNeedsRebuild();
    return View::event(event);
}

QWidget *DesktopHoverPopover::fallback_(QWidget *parent)
{
    auto *area = new QWidget(parent);
    area->setObjectName(QStringLiteral("hover-popover-area"));
    // The owner's overlay may lie outside the theme's widgets (the root overlay): the theme goes along.
    areaTheme_ = new ui::Theme(area, ui::Theme::of(this));
    area->installEventFilter(this);
    fallbackSurface_ = hoverSurface(this, area, config_, std::nullopt, true);
    QPointer<DesktopHoverPopover> self(this);
    // Placement has to wait for the event loop: callers store the returned area in inWindow_ only
    // after this function returns, and placeFallback_ does nothing while that is unset.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->placeFallback_();
        },
        Qt::QueuedConnection);
    return area;
}

void DesktopHoverPopover::placeFallback_()
{
    if (!inWindow_ || !fallbackSurface_)
        return;
    const std::optional<QRectF> global = config_.anchor ? config_.anchor() : std::nullopt;
    const QRectF bounds(QPointF(0, 0), QSizeF(inWindow_->size()));
    std::optional<DesktopPopoverGeometry> geometry;
    QRectF frame;
    if (global) {
        // The global anchor is first mapped into the area, so that anchor, bounds and resulting
        // frame share one coordinate system.
        geometry = DesktopPopoverGeometry::resolve(fromGlobal(inWindow_, *global), config_.size, bounds);
        frame = geometry->frame();
    } else {
        // Without an anchor the popover is centred at its configured size: 300 by 200 in an area
        // of 800 by 600 starts at (250, 200).
        frame = QRectF(QPointF(0, 0), config_.size);
        frame.moveCenter(bounds.center());
    }
    geometry_ = geometry;
    // The area may sit outside this widget's theme, so the current theme is copied over on each
    // placement, and the fill and shadows below are renewed with it.
    if (areaTheme_)
        areaTheme_->setValue(ui::Theme::of(this));
    fallbackSurface_->setFill(hoverFill(this));
    fallbackSurface_->setShadows(choiceShadows_(isDark(this)));
    fallbackSurface_->setShape(popoverShape_(geometry));
    fallbackSurface_->setInsets(geometry ? geometry->padding() : QMarginsF());
    const QRect box = frame.toAlignedRect();
    fallbackSurface_->setGeometry(box);
    // Only the frame takes the pointer: the cell below keeps its hover everywhere else.
    ui::setPointerRegion(this, QRegion(QRect(inWindow_->mapTo(this, box.topLeft()), box.size())));
    // The shadows beside the frame go on the backdrop, below the popover.
    if (!backdrop_ && parentWidget()) {
        QPointer<DesktopHoverPopover> self(this);
        backdrop_ = new ui::Backdrop(this, [self](QPainter &painter) {
            if (self && self->fallbackSurface_)
                self->fallbackSurface_->paintShadows(painter, self->fallbackSurface_->mapTo(self, QPoint(0, 0)));
        });
    }
    if (backdrop_)
        backdrop_->update();
}

bool DesktopHoverPopover::eventFilter(QObject *watched, QEvent *event)
{
    // The area's size gives the bounds for placement. Its owner can resize it without resizing
    // this widget, so its own resize events are watched.
    if (watched == inWindow_ && event->type() == QEvent::Resize)
        placeFallback_();
    return View::eventFilter(watched, event);
}

void DesktopHoverPopover::resizeEvent(QResizeEvent *event)
{
    View::resizeEvent(event);
    placeFallback_();
}

void DesktopHoverPopover::showEvent(QShowEvent *event)
{
    View::showEvent(event);
    placeFallback_();
}
