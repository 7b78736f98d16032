/*
 * Holds process-wide named colours and the recent titles and locations of saved events. Each
 * colour service copies the colours on its first load and is counted from construction until
 * disposal.
 */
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

Task<> EventCreationStore::initialize() { co_return; }

namespace {

// Moves the trimmed text to the front without duplicates: " B " on A, B, C gives B, A, C. Blank
// text changes nothing.
void remember(QStringList &list, const QString &value)
{
    const QString text = value.trimmed();
    if (text.isEmpty())
        return;
    list.removeAll(text);
    list.prepend(text);
    while (list.size() > EventCreationStore::historyLimit)
        list.removeLast();
}

} // namespace

Task<> EventCreationStore::recordSaved(QString location, QString title)
{
    remember(titles_, title);
    remember(locations_, location);
    notifyListeners();
    co_return;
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
    // The destructor also calls dispose, so without this check an explicitly disposed service
    // would be subtracted twice.
    if (lifetime_.ended())
        return;
    lifetime_.end();
    --g_joined;
}

int EventCreationColorService::joined() { return g_joined; }
