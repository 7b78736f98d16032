#pragma once

#include "shared/utils/async.h"
#include "shared/utils/completion.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QWidget>
#include <any>
#include <functional>
#include <optional>
#include <typeindex>
#include <typeinfo>

namespace ui {

class Animation;
class Navigator;

// How a route comes in and goes out: the route's value runs from 0 (gone) to 1
// (in place) on the animation clock while it is pushed, and back while it is
// popped (a removed route leaves at once). A fade sets the opacity of the
// route's layer, a fade with a scale also scales it from `scaleFrom` about its
// centre, a slide moves a bottom sheet up from the navigator's bottom, a
// horizontal slide brings a page in from the trailing edge while the page it
// covers moves a quarter width the other way (mirrored right to left).
struct RouteTransition {
    enum class Style { none, fade, fadeScale, slideUp, horizontal };
    Style style = Style::none;
    qint64 durationMs = 0;
    // None: the duration again.
    qint64 reverseDurationMs = -1;
    double scaleFrom = 1.0;
    bool operator==(const RouteTransition &) const = default;
};

// The running value of a route's transition, from 0 (gone) to 1 (in place):
// what a route's content reads to fade along what is not inside its layer (a
// backdrop). It lives as long as the route's layer, through the exit.
class RouteTransitionValue : public QObject {
    Q_OBJECT

public:
    explicit RouteTransitionValue(QObject *parent = nullptr) : QObject(parent) {}
    double value() const { return value_; }
    void setValue(double value);

signals:
    void valueChanged(double value);

private:
    double value_ = 1.0;
};

// What a modal bottom sheet does besides rising from the bottom: whether it may
// take the whole height (else at most 9/16 of it), and whether it shows a drag
// handle. Desktop windows have no system insets, so the safe area changes nothing.
struct SheetOptions {
    bool scrollControlled = false;
    bool showDragHandle = false;
    bool useSafeArea = false;
};

// One entry of a navigator's stack. Its content is built when it is pushed and
// lives as a child of the navigator; the navigator owns the route from the push
// until it leaves the stack. A route answers one type of result (`RouteOf<T>`;
// `void`: none): popping it with a value of another type is a programming error.
class Route : public QObject {
    Q_OBJECT

public:
    // page: fills the navigator and covers the routes below. dialog: centred
    // (or filling, `setFillsNavigator`) over a barrier. popup: below an anchor.
    // overlay: fills the navigator with no barrier at all; the routes below stay
    // shown and take the pointer wherever the content lets it through (its
    // mask, see `setPointerRegion`). sheet: a modal bottom sheet over a barrier.
    enum class Kind { page, dialog, popup, overlay, sheet };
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
    // The barrier of dialogs and sheets (a dimming black by default; transparent
    // lets the routes below show unchanged), and what it is called to assistive technology.
    QColor barrierColor() const { return barrierColor_; }
    void setBarrierColor(QColor color) { barrierColor_ = color; }
    QString barrierLabel() const { return barrierLabel_; }
    void setBarrierLabel(QString label) { barrierLabel_ = std::move(label); }
    // A dialog whose content fills the navigator and places what it shows itself
    // (menus, choice windows); its own taps outside what it shows are its to answer.
    bool fillsNavigator() const { return fillsNavigator_; }
    void setFillsNavigator(bool fills) { fillsNavigator_ = fills; }
    const SheetOptions &sheetOptions() const { return sheet_; }
    void setSheetOptions(SheetOptions options) { sheet_ = options; }

    // Set before the push.
    const RouteTransition &transition() const { return transition_; }
    void setTransition(RouteTransition transition) { transition_ = transition; }
    // The transition's value while the route's layer lives (made at the push,
    // before the content is built); none without a transition.
    RouteTransitionValue *transitionValue() const { return transitionValue_; }

    // A pop guard: asked by maybePop (barrier taps, Escape, back requests);
    // false refuses the pop. A direct `pop` is never refused.
    void setPopGuard(std::function<bool()> guard) { guard_ = std::move(guard); }
    bool allowsPop() const { return !guard_ || guard_(); }

    Navigator *navigator() const { return navigator_; }
    // The built content (none before the push and after the route left).
    QWidget *content() const { return content_; }
    // What the navigator stacks for it: the content, or the barrier holding it.
    QWidget *layer() const { return layer_; }
    bool isActive() const { return navigator_ != nullptr; }
    bool isCurrent() const;
    bool isFirst() const;
    // Pops this route with `result` when it is the top route; false otherwise.
    bool pop(std::any result = {});

    // Whether the page's header offers a back or close control: there is a route
    // below to return to, or the route closes what holds it.
    virtual bool impliesAppBarDismissal() const { return !isFirst(); }

protected:
    // For routes that build their content themselves (their builder needs `this`).
    void setBuilder_(Builder builder) { builder_ = std::move(builder); }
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
    QColor barrierColor_;
    QString barrierLabel_;
    bool fillsNavigator_ = false;
    SheetOptions sheet_;
    RouteTransition transition_;
    QPointer<RouteTransitionValue> transitionValue_;
    QPointer<QWidget> frame_;   // a sheet's surface, holding the content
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
// The standard label of a barrier that closes what it lies under (Qt's own "Close", translated).
QString dismissLabel();

// An overlay: fills the navigator with no barrier; the routes below stay shown
// and take the pointer wherever the content's pointer region leaves them.
template <typename T = void>
RouteOf<T> *overlayRoute(QString name, Route::Builder builder)
{
    return new RouteOf<T>(Route::Kind::overlay, std::move(name), std::move(builder));
}
// A modal bottom sheet (touch hosts): rises from the bottom over a dimming
// barrier that closes it on a tap; Escape closes it too.
template <typename T = void>
RouteOf<T> *bottomSheetRoute(QString name, Route::Builder builder, SheetOptions options = {})
{
    auto *route = new RouteOf<T>(Route::Kind::sheet, std::move(name), std::move(builder));
    route->setSheetOptions(options);
    route->setBarrierLabel(dismissLabel());
    route->setTransition({RouteTransition::Style::slideUp, 250, 200});
    return route;
}

// Where a widget takes the pointer: none, all of it; an empty region, nowhere
// (events go to what lies below, its children included); else only inside the
// region (a mask, which also clips its painting: what it draws outside goes on
// a `Backdrop`).
void setPointerRegion(QWidget *widget, const std::optional<QRegion> &region);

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
    // Pushes and answers the value the route is popped with (any route that
    // names its `Result`: RouteOf<T> and the routes made on it).
    template <typename R>
        requires requires { typename R::Result; } && (!std::is_void_v<typename R::Result>)
    Task<std::optional<typename R::Result>> push(R *route)
    {
        using T = typename R::Result;
        auto result = route->result_;
        pushRoute(route);
        auto waiting = result.wait();
        std::any value = co_await std::move(waiting);
        if (auto *typed = std::any_cast<T>(&value))
            co_return *typed;
        co_return std::nullopt;
    }
    // Pushes a route made to answer a T, known only as a Route (its declared
    // result type must be T; another one is a programming error, answered none).
    template <typename T>
        requires(!std::is_void_v<T>)
    Task<std::optional<T>> pushAs(Route *route)
    {
        Q_ASSERT(route->resultType() == typeid(T));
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
    // Takes a route out from anywhere in the stack at once (no exit transition);
    // its push answers `result` (none by default).
    void removeRoute(Route *route, std::any result = {});

    const QList<Route *> &routes() const { return routes_; }
    Route *currentRoute() const { return routes_.isEmpty() ? nullptr : routes_.last(); }

    void addObserver(NavigatorObserver *observer);
    void removeObserver(NavigatorObserver *observer);

    // Opt-in timing of every navigator's pushes: with a hook set, each pushed
    // route reports once, after the first frame drawn since its push, its name
    // (its content's object name, else class, when it has none), its kind and
    // the milliseconds from the push to the end of that frame.
    using PushTimingHook = std::function<void(const QString &name, Route::Kind kind, double ms)>;
    static void setPushTimingHook(PushTimingHook hook);
    static bool hasPushTimingHook();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // It draws nothing that shows the focus: no repaint of the whole area beneath when it takes or loses it.
    void focusInEvent(QFocusEvent *) override {}
    void focusOutEvent(QFocusEvent *) override {}

private:
    enum class Change { push, pop, remove };
    void take(Route *route, std::any result, Change change);
    void layout(Route *route);
    void updateVisibility();
    void startTransition(Route *route);
    // Plays the exit of a popped route's layer, then deletes it.
    void exitTransition(Route *route, QWidget *layer);

    QList<Route *> routes_;
    QList<NavigatorObserver *> observers_;
};

} // namespace ui
