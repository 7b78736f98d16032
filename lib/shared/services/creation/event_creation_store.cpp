#include "shared/services/creation/event_creation_store.h"

#include "shared/services/creation/event_creation_template.h"

namespace {
int g_joined = 0;

EventCreationColorService::Source &colorSource()
{
    static EventCreationColorService::Source source;
    return source;
}
} // namespace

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

const QList<EventCreationTemplate> &EventCreationStore::templates() const
{
    static const QList<EventCreationTemplate> none;
    return templates_ ? *templates_ : none;
}

void EventCreationStore::setTemplates(QList<EventCreationTemplate> templates)
{
    templates_ = std::make_shared<QList<EventCreationTemplate>>(std::move(templates));
    notifyListeners();
}

std::optional<EventCreationTemplate> EventCreationStore::templateById(const QString &id) const
{
    if (switchPending_)
        return std::nullopt;
    for (const EventCreationTemplate &t : templates())
        if (t.id == id)
            return t;
    return std::nullopt;
}

void EventCreationStore::beginAccountSwitch()
{
    switchPending_ = true;
    ++templateScope_;
    notifyListeners();
}

void EventCreationStore::finishAccountSwitch(QList<EventCreationTemplate> templates)
{
    switchPending_ = false;
    templates_ = std::make_shared<QList<EventCreationTemplate>>(std::move(templates));
    notifyListeners();
}

namespace {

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

void EventCreationColorService::setSource(Source source) { colorSource() = std::move(source); }

Task<> EventCreationColorService::load()
{
    if (loaded_ || lifetime_.ended())
        co_return;
    if (const Source source = colorSource()) {
        const Lifetime::Watch alive = lifetime_.watch();
        QList<EventNamedColor> colors = co_await source();
        if (!alive)
            co_return;
        colors_ = std::move(colors);
    } else {
        colors_ = EventCreationStore::instance().namedColors();
    }
    loaded_ = true;
}

void EventCreationColorService::dispose()
{
    if (lifetime_.ended())
        return;
    lifetime_.end();
    --g_joined;
}

int EventCreationColorService::joined() { return g_joined; }
