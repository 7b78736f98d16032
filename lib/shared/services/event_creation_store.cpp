#include "shared/services/event_creation_store.h"

namespace {
int g_joined = 0;
}

EventCreationStore &EventCreationStore::instance()
{
    static EventCreationStore store;
    return store;
}

void EventCreationStore::setNamedColors(QList<EventNamedColor> colors)
{
    namedColors_ = std::move(colors);
    notifyListeners();
}

EventCreationColorService::EventCreationColorService() { ++g_joined; }

EventCreationColorService::~EventCreationColorService() { dispose(); }

Task<> EventCreationColorService::load()
{
    if (!loaded_ && !lifetime_.ended()) {
        colors_ = EventCreationStore::instance().namedColors();
        loaded_ = true;
    }
    co_return;
}

void EventCreationColorService::dispose()
{
    if (lifetime_.ended())
        return;
    lifetime_.end();
    --g_joined;
}

int EventCreationColorService::joined() { return g_joined; }
