#pragma once

#include "shared/app/navigator.h"

#include <QList>
#include <any>
#include <functional>

// The first page of the nested navigator every panel and choice window carries.
// A pop of it is the panel's answer: the first pop completes the route's own
// result and hands it to `onPopped` (which closes the panel); the page itself
// stays on screen while the panel leaves, and later pops do nothing.
// A root page that is not `dismissible` offers no close control in its header
// (a section of a window that closes in its own way), though its pop still closes.
template <typename T = void>
class NestedRootPageRoute : public ui::RouteOf<T> {
public:
    using OnPopped = std::function<void(std::any result)>;

    NestedRootPageRoute(QString name, ui::Route::Builder builder, OnPopped onPopped, bool dismissible = true)
        : ui::RouteOf<T>(ui::Route::Kind::page, std::move(name), std::move(builder)), onPopped_(std::move(onPopped)),
          dismissible_(dismissible)
    {
    }

    bool popped() const { return popped_; }
    bool dismissible() const { return dismissible_; }
    bool impliesAppBarDismissal() const override { return dismissible_; }

protected:
    bool popAsFirst(std::any result) override
    {
        if (popped_)
            return true;
        popped_ = true;
        this->completeResult(result);
        if (onPopped_)
            onPopped_(std::move(result));
        return true;
    }

private:
    OnPopped onPopped_;
    bool dismissible_;
    bool popped_ = false;
};

// Follows the depth of a panel's or choice window's nested navigator.
class ChoiceNavigationObserver : public ui::NavigatorObserver {
public:
    explicit ChoiceNavigationObserver(std::function<void(int depth)> onDepthChanged)
        : onDepthChanged_(std::move(onDepthChanged))
    {
    }

    const QList<ui::Route *> &routes() const { return routes_; }

    void didPush(ui::Route *route, ui::Route *) override
    {
        routes_.append(route);
        changed();
    }
    void didPop(ui::Route *route, ui::Route *) override
    {
        routes_.removeAll(route);
        changed();
    }
    // A route taken out from below counts as gone too.
    void didRemove(ui::Route *route, ui::Route *) override
    {
        routes_.removeAll(route);
        changed();
    }

private:
    void changed()
    {
        if (onDepthChanged_)
            onDepthChanged_(int(routes_.size()));
    }

    QList<ui::Route *> routes_;
    std::function<void(int)> onDepthChanged_;
};
