#include "shared/app/navigator.h"

#include "shared/app/animation.h"
#include "shared/app/focus_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/paint_effect.h"
#include "shared/app/scope.h"
#include "shared/app/theme.h"
#include "shared/app/view.h"
#include "shared/utils/errors.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace ui {

void RouteTransitionValue::setValue(double value)
{
    if (value == value_)
        return;
    value_ = value;
    emit valueChanged(value);
}

namespace {

Easing curveOf(const RouteTransition &transition)
{
    // A page's horizontal slide eases out on the cubic of the touch platform.
    if (transition.style == RouteTransition::Style::horizontal)
        return CubicBezier{0.33, 1.0, 0.68, 1.0};
    return Curve::easeOut;
}

// The transition's value together with the animation that drives it; lives on
// the route's layer, so it goes with the layer once an exit has played.
class TransitionDriver : public RouteTransitionValue {
public:
    TransitionDriver(const RouteTransition &transition, QObject *parent)
        : RouteTransitionValue(parent), transition(transition), entrance(transition.durationMs, curveOf(transition)),
          exit(transition.reverseDurationMs >= 0 ? transition.reverseDurationMs : transition.durationMs,
               curveOf(transition))
    {
        setValue(0.0);
        entrance.setOnChanged([this] { setValue(entrance.value()); });
        exit.setOnChanged([this] { setValue(exit.value()); });
    }

    RouteTransition transition;
    Animation entrance;
    // The way back, at its own pace, from wherever the entrance got to.
    Animation exit;
};

double transitionOf(const Route *route)
{
    return route->transitionValue() ? route->transitionValue()->value() : 1.0;
}

// Holds the content of a dialog, popup or sheet over the routes below, in the
// route's barrier colour (faded in with a sheet's rise).
class Barrier : public QWidget {
public:
    Barrier(QWidget *parent, const Route *route) : QWidget(parent), route_(route)
    {
        setFocusPolicy(Qt::StrongFocus);
        if (route->kind() != Route::Kind::popup) {
            color_ = route->barrierColor();
            setAccessibleName(route->barrierLabel());
        }
        if (route->kind() == Route::Kind::sheet && route->transitionValue())
            connect(route->transitionValue(), &RouteTransitionValue::valueChanged, this, [this] { update(); });
    }

    // Where it draws (its content's painted area, when it draws no colour itself); none: anywhere.
    void setPaintedArea(std::function<std::optional<QRect>()> area) { area_ = std::move(area); }

protected:
    // Its colour does not show the focus: taking or losing it draws nothing again.
    void focusInEvent(QFocusEvent *) override {}
    void focusOutEvent(QFocusEvent *) override {}
    bool event(QEvent *event) override
    {
        // Shown over the whole navigator (or asked again while painting), it is drawn again only where it draws.
        if (event->type() == QEvent::UpdateLater && area_)
            if (const std::optional<QRect> area = area_()) {
                update(*area);
                return true;
            }
        return QWidget::event(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        if (color_.alpha() == 0)
            return;
        QColor color = color_;
        // A sheet's layer is not faded as a whole: its barrier darkens as it rises.
        if (route_ && route_->kind() == Route::Kind::sheet)
            color.setAlphaF(color.alphaF() * transitionOf(route_));
        QPainter p(this);
        p.fillRect(rect(), color);
    }

private:
    QPointer<const Route> route_;
    QColor color_ = Qt::transparent;
    std::function<std::optional<QRect>()> area_;
};

// The surface of a bottom sheet: its top corners rounded, in the theme's sheet
// style, with the drag handle above the content when asked for.
class SheetFrame : public QWidget {
public:
    static constexpr int handleArea = 48;

    SheetFrame(QWidget *parent, bool handle) : QWidget(parent), handle_(handle)
    {
        setObjectName(QStringLiteral("modal-bottom-sheet"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, handle ? handleArea : 0, 0, 0);
        layout->setSpacing(0);
    }
    void setContent(QWidget *content) { static_cast<QVBoxLayout *>(layout())->addWidget(content); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ThemeData &data = Theme::read(this);
        const ColorScheme &scheme = data.scheme();
        const SurfaceStyle &style = data.theme.components.bottomSheet;
        const double r = style.radius;
        QPainterPath path;
        const QRectF box = QRectF(rect());
        path.moveTo(box.left(), box.bottom());
        path.lineTo(box.left(), box.top() + r);
        path.arcTo(QRectF(box.left(), box.top(), 2 * r, 2 * r), 180, -90);
        path.lineTo(box.right() - r, box.top());
        path.arcTo(QRectF(box.right() - 2 * r, box.top(), 2 * r, 2 * r), 90, -90);
        path.lineTo(box.right(), box.bottom());
        path.closeSubpath();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(path, roleColor(style.color.value_or(scheme.surfaceContainerLow)));
        if (!handle_)
            return;
        QColor handle = roleColor(data.theme.components.dragHandleColor.value_or(scheme.onSurfaceVariant));
        if (!data.theme.components.dragHandleColor)
            handle.setAlphaF(0.4);
        const QRectF pill(box.center().x() - 16, 22, 32, 4);
        p.setPen(Qt::NoPen);
        p.setBrush(handle);
        p.drawRoundedRect(pill, 2, 2);
    }

private:
    bool handle_;
};

// How far a page sits from its place: `share` of the navigator's width towards
// the trailing edge (negative: the leading one).
void shiftPage(QWidget *layer, double share)
{
    if (!layer || !layer->parentWidget())
        return;
    const double direction = layer->layoutDirection() == Qt::RightToLeft ? -1 : 1;
    layer->move(int(std::lround(direction * share * layer->parentWidget()->width())), 0);
}

bool slidesHorizontally(const Route *route)
{
    return route && route->transition().style == RouteTransition::Style::horizontal;
}

void applyTransition(QWidget *layer, const RouteTransition &transition, double value,
                     const PaintTransformEffect::Area &area = {})
{
    if (!layer || transition.style == RouteTransition::Style::slideUp)
        return;
    if (transition.style == RouteTransition::Style::horizontal) {
        shiftPage(layer, 1 - value);
        return;
    }
    PaintTransformEffect *effect = PaintTransformEffect::on(layer);
    effect->setPaintedArea(area);
    const double scale = transition.style == RouteTransition::Style::fadeScale
                             ? transition.scaleFrom + (1 - transition.scaleFrom) * value
                             : 1.0;
    effect->set(value, scale);
}

// Where a route's layer draws: its content's painted area, in the layer's
// coordinates, when the layer around the content draws nothing itself.
PaintTransformEffect::Area layerPaintedArea(const Route::PaintedArea &area, const Route *route)
{
    if (!area || !route->layer() || !route->content())
        return {};
    const bool bare = route->layer() == route->content() || route->kind() == Route::Kind::popup
        || (route->kind() == Route::Kind::dialog && route->barrierColor().alpha() == 0);
    if (!bare)
        return {};
    return [layer = QPointer<QWidget>(route->layer()), content = QPointer<QWidget>(route->content()),
            area]() -> std::optional<QRect> {
        if (!layer || !content || (content != layer && !layer->isAncestorOf(content)))
            return std::nullopt;
        const std::optional<QRect> drawn = area();
        if (!drawn)
            return std::nullopt;
        return drawn->translated(content->mapTo(layer, QPoint(0, 0)));
    };
}

} // namespace

QString dismissLabel() { return QCoreApplication::translate("QPlatformTheme", "Close"); }

void setPointerRegion(QWidget *widget, const std::optional<QRegion> &region)
{
    if (!widget)
        return;
    if (!region) {
        widget->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        widget->clearMask();
    } else if (region->isEmpty()) {
        widget->clearMask();
        widget->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    } else {
        widget->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        if (widget->mask() != *region)
            widget->setMask(*region);
    }
}

Route::Route(Kind kind, QString name, Builder builder, std::type_index resultType)
    : kind_(kind), name_(std::move(name)), resultType_(resultType), builder_(std::move(builder)),
      barrierColor_(roleColor(tokens::modalBarrier))
{
}

Route::~Route() { result_.complete(std::any()); }

bool Route::isCurrent() const { return navigator_ && navigator_->currentRoute() == this; }

bool Route::isFirst() const { return navigator_ && !navigator_->routes().isEmpty() && navigator_->routes().first() == this; }

Route *Route::of(const QWidget *widget)
{
    const Navigator *nav = Navigator::maybeOf(widget);
    // A navigator's own widget lies in none of its routes.
    if (nav == widget && widget)
        nav = Navigator::maybeOf(scopeParent(widget));
    if (!nav)
        return nullptr;
    // The route's content is the widget or lies on its way up (through scope parents).
    for (const QWidget *w = widget; w && w != nav; w = scopeParent(w)) {
        for (Route *route : nav->routes())
            if (route->content_ == w)
                return route;
        // A window of its own lies in no route.
        if (w->isWindow())
            break;
    }
    return nullptr;
}

bool Route::pop(std::any result)
{
    if (!isCurrent())
        return false;
    return navigator_->pop(std::move(result));
}

Navigator::Navigator(QWidget *parent) : QWidget(parent) {}

Navigator::~Navigator()
{
    for (Route *route : std::as_const(routes_)) {
        markUnmounted(route->layer_);
        route->navigator_ = nullptr;
        route->result_.complete(std::any());
    }
    routes_.clear();
}

Navigator *Navigator::maybeOf(const QWidget *from)
{
    for (const QWidget *w = from; w; w = scopeParent(w))
        if (auto *nav = qobject_cast<Navigator *>(const_cast<QWidget *>(w)))
            return nav;
    return nullptr;
}

Navigator *Navigator::of(const QWidget *from)
{
    if (auto *nav = maybeOf(from))
        return nav;
    throw StateError(QStringLiteral("No navigator above the widget"));
}

Navigator *Navigator::rootOf(const QWidget *from)
{
    Navigator *root = nullptr;
    for (const QWidget *w = from; w; w = scopeParent(w))
        if (auto *nav = qobject_cast<Navigator *>(const_cast<QWidget *>(w)))
            root = nav;
    return root;
}

namespace {

Navigator::PushTimingHook &pushTimingHook()
{
    static Navigator::PushTimingHook hook;
    return hook;
}

QString reportedName(const Route &route)
{
    if (!route.name().isEmpty())
        return route.name();
    const QWidget *content = route.content();
    if (!content)
        return QStringLiteral("route");
    return content->objectName().isEmpty() ? QString::fromLatin1(content->metaObject()->className())
                                           : content->objectName();
}

} // namespace

void Navigator::setPushTimingHook(PushTimingHook hook) { pushTimingHook() = std::move(hook); }

bool Navigator::hasPushTimingHook() { return bool(pushTimingHook()); }

void Navigator::pushRoute(Route *route)
{
    QElapsedTimer pushed;
    if (pushTimingHook())
        pushed.start();
    Route *previous = currentRoute();
    route->setParent(this);
    route->navigator_ = this;
    // Made before the content, so that the content can follow it.
    if (route->transition_.style != RouteTransition::Style::none)
        route->transitionValue_ = new TransitionDriver(route->transition_, this);
    if (route->kind_ == Route::Kind::page || route->kind_ == Route::Kind::overlay) {
        route->content_ = route->builder_ ? route->builder_(this) : new QWidget(this);
        // Given a parent again, a widget marks where it stood for repainting.
        if (route->content_->parentWidget() != this)
            route->content_->setParent(this);
        route->layer_ = route->content_;
    } else if (route->kind_ == Route::Kind::sheet) {
        auto *barrier = new Barrier(this, route);
        auto *frame = new SheetFrame(barrier, route->sheet_.showDragHandle);
        route->content_ = route->builder_ ? route->builder_(frame) : new QWidget(frame);
        frame->setContent(route->content_);
        route->frame_ = frame;
        route->layer_ = barrier;
    } else {
        auto *barrier = new Barrier(this, route);
        route->content_ = route->builder_ ? route->builder_(barrier) : new QWidget(barrier);
        if (route->content_->parentWidget() != barrier)
            route->content_->setParent(barrier);
        route->layer_ = barrier;
    }
    if (route->transitionValue_)
        route->transitionValue_->setParent(route->layer_);
    if (const PaintTransformEffect::Area area = layerPaintedArea(route->paintedArea_, route)) {
        if (auto *barrier = dynamic_cast<Barrier *>(route->layer_.data()))
            barrier->setPaintedArea(area);
        // Its effect is there before it shows, so that its first frame is drawn only where it draws too.
        if (route->transitionValue_)
            applyTransition(route->layer_, route->transition_, route->transitionValue_->value(), area);
    }
    route->layer_->installEventFilter(this);
    routes_.append(route);
    if (route->frame_)
        route->frame_->show();
    layout(route);
    route->layer_->show();
    route->layer_->raise();
    route->content_->show();
    updateVisibility();
    // The page takes the keys, or the field it asked to have them.
    if (QWidget *field = FocusScope::autofocusCandidateIn(route->content_))
        field->setFocus(Qt::OtherFocusReason);
    else
        route->content_->setFocus();
    for (auto *o : std::as_const(observers_))
        o->didPush(route, previous);
    startTransition(route);
    if (pushed.isValid()) {
        // The route's first paint is part of the next frame drawn.
        FrameScheduler::instance().addPostFrameCallback([name = reportedName(*route), kind = route->kind_, pushed] {
            if (const PushTimingHook &hook = pushTimingHook())
                hook(name, kind, double(pushed.nsecsElapsed()) / 1e6);
        });
    }
}

void Navigator::startTransition(Route *route)
{
    auto *driver = static_cast<TransitionDriver *>(route->transitionValue_.data());
    if (!driver)
        return;
    QPointer<QWidget> layer = route->layer_;
    QPointer<Navigator> self(this);
    QPointer<Route> owner(route);
    const PaintTransformEffect::Area area = layerPaintedArea(route->paintedArea_, route);
    const auto follow = [layer, self, owner, driver, area] {
        applyTransition(layer, driver->transition, driver->value(), area);
        if (!self || !owner || owner->navigator_ != self)
            return;
        if (driver->transition.style == RouteTransition::Style::slideUp)
            self->layout(owner);
        if (driver->transition.style == RouteTransition::Style::horizontal) {
            // The covered page stays drawn, moving aside, until the new one is in place.
            const qsizetype index = self->routes_.indexOf(owner);
            if (index > 0)
                shiftPage(self->routes_.at(index - 1)->layer_, -0.25 * driver->value());
            self->updateVisibility();
        }
    };
    QObject::connect(driver, &RouteTransitionValue::valueChanged, driver, follow);
    // A barrier that draws nothing around a content that draws only part of it keeps its effect, drawing
    // straight through: taking it off would draw the whole layer again, and all beneath it.
    const bool keepsEffect = area && route->layer_ != route->content_;
    driver->entrance.setOnFinished([layer, self, owner, driver, keepsEffect] {
        // In place: drawn directly again.
        if (layer && !keepsEffect)
            layer->setGraphicsEffect(nullptr);
        // The covered page, hidden now, waits in its own place.
        if (self && owner && owner->navigator_ == self && driver->transition.style == RouteTransition::Style::horizontal) {
            const qsizetype index = self->routes_.indexOf(owner);
            if (index > 0 && self->routes_.at(index - 1)->layer_)
                self->routes_.at(index - 1)->layer_->move(0, 0);
        }
    });
    follow();
    driver->entrance.forward();
}

void Navigator::exitTransition(Route *route, QWidget *layer)
{
    auto *driver = static_cast<TransitionDriver *>(route->transitionValue_.data());
    // Still seen, but no longer there: the pointer goes to what lies below.
    layer->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    QPointer<QWidget> held(layer);
    QPointer<QWidget> frame = route->frame_;
    QPointer<Navigator> self(this);
    // The page it uncovers comes back from a quarter width aside.
    QPointer<QWidget> revealed;
    if (slidesHorizontally(route) && currentRoute() && currentRoute()->kind_ == Route::Kind::page)
        revealed = currentRoute()->layer_;
    // Kept with the layer: the route goes before its exit has played.
    const PaintTransformEffect::Area area = layerPaintedArea(route->paintedArea_, route);
    QObject::disconnect(driver, &RouteTransitionValue::valueChanged, driver, nullptr);
    QObject::connect(driver, &RouteTransitionValue::valueChanged, driver, [held, frame, self, driver, revealed, area] {
        applyTransition(held, driver->transition, driver->value(), area);
        if (driver->transition.style == RouteTransition::Style::slideUp && frame && self)
            frame->move(frame->x(), self->height() - int(std::lround(frame->height() * driver->value())));
        if (revealed)
            shiftPage(revealed, -0.25 * driver->value());
    });
    driver->exit.setOnFinished([held, revealed] {
        if (revealed)
            revealed->move(0, 0);
        if (!held)
            return;
        held->hide();
        held->deleteLater();
    });
    if (revealed)
        shiftPage(revealed, -0.25 * driver->value());
    driver->entrance.stop();
    driver->exit.setProgress(driver->entrance.progress());
    driver->exit.reverse();
}

Task<> Navigator::pushAndWait(Route *route)
{
    auto result = route->result_;
    pushRoute(route);
    auto waiting = result.wait();
    co_await std::move(waiting);
}

bool Navigator::pop(std::any result)
{
    if (routes_.isEmpty())
        return false;
    Route *top = routes_.last();
    if (result.has_value() && std::type_index(result.type()) != top->resultType_) {
        const QByteArray message = "route " + top->name_.toUtf8() + " answers " + top->resultType_.name()
                                   + ", popped with another type: " + result.type().name();
#ifdef NDEBUG
        qCritical("%s", message.constData());
#else
        qFatal("%s", message.constData());
#endif
        result.reset();
    }
    if (!canPop())
        return top->popAsFirst(std::move(result));
    take(top, std::move(result), Change::pop);
    return true;
}

bool Navigator::maybePop(std::any result)
{
    if (routes_.isEmpty() || !routes_.last()->allowsPop())
        return false;
    return pop(std::move(result));
}

void Navigator::popUntil(const std::function<bool(const Route &)> &keep)
{
    while (canPop() && !keep(*routes_.last()))
        pop();
}

void Navigator::removeRoute(Route *route, std::any result)
{
    if (!route || route->navigator_ != this)
        return;
    take(route, std::move(result), Change::remove);
}

void Navigator::take(Route *route, std::any result, Change change)
{
    const qsizetype index = routes_.indexOf(route);
    if (index < 0)
        return;
    Route *previous = index > 0 ? routes_.at(index - 1) : nullptr;
    routes_.removeAt(index);
    route->navigator_ = nullptr;
    if (QWidget *layer = route->layer_) {
        markUnmounted(layer);
        layer->removeEventFilter(this);
        if (change == Change::pop && route->transitionValue_ && !Animation::reducedMotion()) {
            if (layer->hasFocus() || layer->isAncestorOf(QApplication::focusWidget()))
                setFocus();
            exitTransition(route, layer);
        } else {
            layer->hide();
            layer->deleteLater();
        }
    }
    updateVisibility();
    if (Route *top = currentRoute(); top && top->content_)
        top->content_->setFocus();
    for (auto *o : std::as_const(observers_)) {
        if (change == Change::pop)
            o->didPop(route, previous);
        else
            o->didRemove(route, previous);
    }
    route->result_.complete(std::move(result));
    route->deleteLater();
}

void Navigator::layout(Route *route)
{
    if (!route->layer_)
        return;
    route->layer_->setGeometry(rect());
    if (route->kind_ == Route::Kind::page || route->kind_ == Route::Kind::overlay || !route->content_)
        return;
    if (route->kind_ == Route::Kind::dialog && route->fillsNavigator_) {
        route->content_->setGeometry(rect());
        return;
    }
    if (route->kind_ == Route::Kind::sheet) {
        QWidget *frame = route->frame_;
        if (!frame)
            return;
        const int width = std::min(640, this->width());
        const int natural = frame->hasHeightForWidth() ? frame->heightForWidth(width) : frame->sizeHint().height();
        const int tallest = route->sheet_.scrollControlled ? height() : height() * 9 / 16;
        const int h = std::clamp(natural, 0, std::max(0, tallest));
        const int risen = int(std::lround(h * transitionOf(route)));
        frame->setGeometry((this->width() - width) / 2, height() - risen, width, h);
        return;
    }
    const QSize wanted = route->content_->sizeHint().expandedTo(route->content_->minimumSizeHint());
    QSize size = wanted.boundedTo(this->size());
    // Narrower than it asked for: wrapped text needs the height of the width it gets.
    if (size.width() < wanted.width() && route->content_->hasHeightForWidth()) {
        if (const int tall = route->content_->heightForWidth(size.width()); tall > 0)
            size.setHeight(std::min(tall, height()));
    }
    QRect box(QPoint(0, 0), size);
    if (route->kind_ == Route::Kind::dialog) {
        box.moveCenter(rect().center());
    } else {
        box.moveTopLeft(route->anchor_.bottomLeft() + QPoint(0, 1));
        if (box.right() > rect().right())
            box.moveRight(rect().right());
        if (box.bottom() > rect().bottom())
            box.moveBottom(qMax(route->anchor_.top() - 1, box.height() - 1));
        box.moveTopLeft(QPoint(qMax(box.left(), 0), qMax(box.top(), 0)));
    }
    route->content_->setGeometry(box);
}

void Navigator::updateVisibility()
{
    // Everything down to the topmost page shows; pages below it are covered.
    bool covered = false;
    for (qsizetype i = routes_.size() - 1; i >= 0; --i) {
        Route *r = routes_.at(i);
        if (r->layer_)
            r->layer_->setVisible(!covered);
        // A page still sliding in leaves the one below it drawn.
        if (r->kind_ == Route::Kind::page && !(slidesHorizontally(r) && transitionOf(r) < 1))
            covered = true;
    }
}

void Navigator::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (Route *r : std::as_const(routes_))
        layout(r);
}

bool Navigator::eventFilter(QObject *watched, QEvent *event)
{
    Route *route = currentRoute();
    if (!route || watched != route->layer_)
        return QWidget::eventFilter(watched, event);
    // Pages and overlays answer their keys and presses themselves.
    if (route->kind_ == Route::Kind::page || route->kind_ == Route::Kind::overlay)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        maybePop();
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress && !route->fillsNavigator_) {
        const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
        QWidget *placed = route->frame_ ? route->frame_.data() : route->content_.data();
        if (placed && !placed->geometry().contains(at)) {
            if (route->barrierDismissible_)
                maybePop();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Navigator::addObserver(NavigatorObserver *observer)
{
    if (!observers_.contains(observer))
        observers_.append(observer);
}

void Navigator::removeObserver(NavigatorObserver *observer) { observers_.removeAll(observer); }

} // namespace ui
