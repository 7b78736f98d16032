#pragma once

#include "shared/utils/async.h"
#include "shared/utils/completion.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <any>
#include <functional>
#include <optional>
#include <typeindex>
#include <typeinfo>

namespace ui {

class Navigator;

// One entry of a navigator's stack. Its content is built when it is pushed and
// lives as a child of the navigator; the navigator owns the route from the push
// until it leaves the stack. A route answers one type of result (`RouteOf<T>`;
// `void`: none): popping it with a value of another type is a programming error.
class Route : public QObject {
    Q_OBJECT

public:
    enum class Kind { page, dialog, popup };
    using Builder = std::function<QWidget *(QWidget *parent)>;

    Route(Kind kind, QString name, Builder builder, std::type_index resultType = typeid(void));
    ~Route() override;

    // The route whose content is the widget or holds it (nearest navigator); none outside a route.
    static Route *of(const QWidget *widget);

    Kind kind() const { return kind_; }
    const QString &name() const { return name_; }
    std::type_index resultType() const { return resultType_; }
    // Whether a tap on the barrier (dialogs) or outside the content (popups) pops it.
    bool barrierDismissible() const { return barrierDismissible_; }
    void setBarrierDismissible(bool on) { barrierDismissible_ = on; }
    // Where a popup is placed: below this rectangle (navigator coordinates).
    QRect anchor() const { return anchor_; }
    void setAnchor(QRect anchor) { anchor_ = anchor; }

    // A pop guard: asked by maybePop (barrier taps, Escape, back requests);
    // false refuses the pop. A direct `pop` is never refused.
    void setPopGuard(std::function<bool()> guard) { guard_ = std::move(guard); }
    bool allowsPop() const { return !guard_ || guard_(); }

    Navigator *navigator() const { return navigator_; }
    // The built content (none before the push and after the route left).
    QWidget *content() const { return content_; }
    bool isActive() const { return navigator_ != nullptr; }
    bool isCurrent() const;
    bool isFirst() const;
    // Pops this route with `result` when it is the top route; false otherwise.
    bool pop(std::any result = {});

    // Whether the page's header offers a back or close control: there is a route
    // below to return to, or the route closes what holds it.
    virtual bool impliesAppBarDismissal() const { return !isFirst(); }

protected:
    // A pop that reaches this route while it is its navigator's first route,
    // which the navigator never takes off the stack. A route may take it (true):
    // it answers the pop itself, typically closing what holds the navigator, and
    // stays. The default leaves it, and the pop answers false.
    virtual bool popAsFirst(std::any result)
    {
        Q_UNUSED(result)
        return false;
    }
    // Answers this route's push with `result` while the route stays on the stack.
    void completeResult(std::any result) { result_.complete(std::move(result)); }

private:
    friend class Navigator;

    Kind kind_;
    QString name_;
    std::type_index resultType_;
    Builder builder_;
    bool barrierDismissible_ = true;
    QRect anchor_;
    std::function<bool()> guard_;
    Navigator *navigator_ = nullptr;
    QPointer<QWidget> layer_;   // what the navigator stacks: the content, or a barrier holding it
    QPointer<QWidget> content_;
    Completion<std::any> result_;
};

// A route that answers a T (`Navigator::push` gives std::optional<T>).
template <typename T>
class RouteOf : public Route {
public:
    using Result = T;
    RouteOf(Kind kind, QString name, Builder builder) : Route(kind, std::move(name), std::move(builder), typeid(T)) {}
};

// A page: fills the navigator and covers the routes below it.
template <typename T = void>
RouteOf<T> *pageRoute(QString name, Route::Builder builder)
{
    return new RouteOf<T>(Route::Kind::page, std::move(name), std::move(builder));
}
// A dialog: centred over a dimming barrier; `barrierDismissible` says whether a tap on the barrier closes it.
template <typename T = void>
RouteOf<T> *dialogRoute(QString name, Route::Builder builder, bool barrierDismissible = true)
{
    auto *route = new RouteOf<T>(Route::Kind::dialog, std::move(name), std::move(builder));
    route->setBarrierDismissible(barrierDismissible);
    return route;
}
// A popup: placed below `anchor`, no dimming; a tap outside closes it.
template <typename T = void>
RouteOf<T> *popupRoute(QString name, Route::Builder builder, QRect anchor)
{
    auto *route = new RouteOf<T>(Route::Kind::popup, std::move(name), std::move(builder));
    route->setAnchor(anchor);
    return route;
}

// Pops the route that holds `content` with `result`, when it is the top route of its navigator.
inline bool popRouteOf(const QWidget *content, std::any result = {})
{
    Route *route = Route::of(content);
    return route && route->pop(std::move(result));
}

class NavigatorObserver {
public:
    virtual ~NavigatorObserver() = default;
    // `previous` is the route below (none for the first).
    virtual void didPush(Route *route, Route *previous) { Q_UNUSED(route) Q_UNUSED(previous) }
    virtual void didPop(Route *route, Route *previous) { Q_UNUSED(route) Q_UNUSED(previous) }
    virtual void didRemove(Route *route, Route *previous) { Q_UNUSED(route) Q_UNUSED(previous) }
};

// A stack of routes drawn one above the other inside this widget. Pushing
// answers the value the route is popped with (none when it is removed, popped
// without a value, or the navigator goes away).
class Navigator : public QWidget {
    Q_OBJECT

public:
    explicit Navigator(QWidget *parent = nullptr);
    ~Navigator() override;

    // The nearest navigator at or above the widget; `of` throws StateError when none.
    static Navigator *maybeOf(const QWidget *from);
    static Navigator *of(const QWidget *from);
    // The outermost navigator above the widget.
    static Navigator *rootOf(const QWidget *from);

    // Takes the route, builds its content on top and tells the observers.
    void pushRoute(Route *route);
    // Pushes and answers the value the route is popped with.
    template <typename T>
        requires(!std::is_void_v<T>)
    Task<std::optional<T>> push(RouteOf<T> *route)
    {
        auto result = route->result_;
        pushRoute(route);
        auto waiting = result.wait();
        std::any value = co_await std::move(waiting);
        if (auto *typed = std::any_cast<T>(&value))
            co_return *typed;
        co_return std::nullopt;
    }
    // Pushes and waits until the route has left, whatever it answered.
    Task<> pushAndWait(Route *route);

    // Pops the top route with `result`. The first route is never popped: a pop
    // that reaches it goes to its `popAsFirst` (false unless the route takes it).
    // A result of another type than the route's is a programming error: fatal
    // in a debug build, logged and dropped (the push answers none) otherwise.
    bool pop(std::any result = {});
    // Pops unless the top route's guard refuses; false when refused or nothing to pop.
    bool maybePop(std::any result = {});
    // Whether a route above the first is there to pop.
    bool canPop() const { return routes_.size() > 1; }
    // Pops routes until `keep` holds for the top route.
    void popUntil(const std::function<bool(const Route &)> &keep);
    // Takes a route out from anywhere in the stack; its push answers none.
    void removeRoute(Route *route);

    const QList<Route *> &routes() const { return routes_; }
    Route *currentRoute() const { return routes_.isEmpty() ? nullptr : routes_.last(); }

    void addObserver(NavigatorObserver *observer);
    void removeObserver(NavigatorObserver *observer);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Change { push, pop, remove };
    void take(Route *route, std::any result, Change change);
    void layout(Route *route);
    void updateVisibility();

    QList<Route *> routes_;
    QList<NavigatorObserver *> observers_;
};

} // namespace ui
