#pragma once

#include "shared/app/animation.h"
#include "shared/app/navigator.h"

namespace app {

// The touch platform's page transition: a pushed page comes in from the
// trailing edge while the one it covers moves a quarter width aside, both
// easing out; under reduced motion pages appear without sliding.
class HorizontalPageTransitionsBuilder {
public:
    static constexpr qint64 durationMs = 300;

    static ui::RouteTransition transition()
    {
        if (ui::Animation::reducedMotion())
            return {};
        return {ui::RouteTransition::Style::horizontal, durationMs};
    }
    // The route, set to slide, ready for its push.
    template <typename R>
    static R *apply(R *route)
    {
        route->setTransition(transition());
        return route;
    }
};

} // namespace app
