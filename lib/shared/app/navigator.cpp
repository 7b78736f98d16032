#include "shared/app/navigator.h"

#include "shared/app/scope.h"
#include "shared/app/view.h"
#include "shared/utils/errors.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace ui {

namespace {

// Holds the content of a dialog or popup over the routes below; dims them for dialogs.
class Barrier : public QWidget {
public:
    Barrier(QWidget *parent, bool dim) : QWidget(parent), dim_(dim) { setFocusPolicy(Qt::StrongFocus); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!dim_)
            return;
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 0x8A));
    }

private:
    bool dim_;
};

} // namespace

Route::Route(Kind kind, QString name, Builder builder, std::type_index resultType)
    : kind_(kind), name_(std::move(name)), resultType_(resultType), builder_(std::move(builder))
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

void Navigator::pushRoute(Route *route)
{
    Route *previous = currentRoute();
    route->setParent(this);
    route->navigator_ = this;
    if (route->kind_ == Route::Kind::page) {
        route->content_ = route->builder_ ? route->builder_(this) : new QWidget(this);
        route->content_->setParent(this);
        route->layer_ = route->content_;
    } else {
        auto *barrier = new Barrier(this, route->kind_ == Route::Kind::dialog);
        route->content_ = route->builder_ ? route->builder_(barrier) : new QWidget(barrier);
        route->content_->setParent(barrier);
        route->layer_ = barrier;
    }
    route->layer_->installEventFilter(this);
    routes_.append(route);
    layout(route);
    route->layer_->show();
    route->layer_->raise();
    route->content_->show();
    updateVisibility();
    route->content_->setFocus();
    for (auto *o : std::as_const(observers_))
        o->didPush(route, previous);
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

void Navigator::removeRoute(Route *route)
{
    if (!route || route->navigator_ != this)
        return;
    take(route, std::any(), Change::remove);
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
        layer->hide();
        layer->deleteLater();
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
    if (route->kind_ == Route::Kind::page || !route->content_)
        return;
    QSize size = route->content_->sizeHint().expandedTo(route->content_->minimumSizeHint());
    size = size.boundedTo(this->size());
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
        if (r->kind_ == Route::Kind::page)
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
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape
        && route->kind_ != Route::Kind::page) {
        maybePop();
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress && route->kind_ != Route::Kind::page) {
        const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
        if (route->content_ && !route->content_->geometry().contains(at)) {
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
