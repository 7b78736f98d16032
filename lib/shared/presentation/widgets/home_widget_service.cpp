/*
 * Hands out the home-screen widget service: a factory kept for the whole process builds it when
 * one is set, otherwise the plain service is made.
 */
#include "shared/presentation/widgets/home_widget_service.h"

namespace {

HomeWidgetService::Factory &factory()
{
    static HomeWidgetService::Factory made;
    return made;
}

} // namespace

std::unique_ptr<HomeWidgetService> HomeWidgetService::create(const Sources &sources)
{
    if (factory())
        return factory()(sources);
    return std::make_unique<HomeWidgetService>(sources);
}

void HomeWidgetService::setFactory(Factory made) { factory() = std::move(made); }
