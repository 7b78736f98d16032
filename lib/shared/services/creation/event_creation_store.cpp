/*
 * Keeps the event-creation templates, the input history and the named colours in memory, and
 * writes an account's templates to its storage. Template writes and account switches take turns on
 * one chain, so a write works on the result of the step before it. During a switch readers get an
 * empty template list and new writes are refused; afterwards the account's document is active, or
 * the device's when there is no account. The steps hold the shared Impl, not the store, and can
 * therefore outlive it. The colour service takes its own copy of the palette, from a replaceable
 * source or from the store.
 */
#include "shared/services/creation/event_creation_store.h"

#include "shared/services/creation/event_creation_template.h"
#include "shared/services/storage/storage_service.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"

#include <algorithm>

namespace {
int g_joined = 0;

EventCreationColorService::Source &colorSource()
{
    static EventCreationColorService::Source source;
    return source;
}
} // namespace

namespace {

// templates() returns a reference, so the empty list shown during a switch has to outlive the
// call.
const QList<EventCreationTemplate> kNoTemplates;

[[noreturn]] void invalidAccountTemplates() { throw FormatError(QStringLiteral("Invalid account templates")); }

// The sort is stable: templates with the same order value keep their position in the list.
QList<EventCreationTemplate> presentationOrder(QList<EventCreationTemplate> templates)
{
    std::stable_sort(templates.begin(), templates.end(),
                     [](const EventCreationTemplate &a, const EventCreationTemplate &b) { return a.order < b.order; });
    return templates;
}

QList<EventCreationTemplate> decodeTemplateList(const Json &list)
{
    QList<EventCreationTemplate> out;
    int i = 0;
    for (const Json &item : list)
        out.append(EventCreationTemplate::fromJson(item, i++));
    return presentationOrder(std::move(out));
}

// Position decides here, not the old order value: templates with orders 5, 2, 9 become 0, 1, 2 as
// they stand. The caller's list is renumbered too, so that memory and the stored JSON agree.
Json templateListJson(QList<EventCreationTemplate> &templates)
{
    Json list = Json::array();
    for (qsizetype i = 0; i < templates.size(); ++i) {
        templates[i].order = int(i);
        list.push_back(templates[i].toJson());
    }
    return list;
}

Json newAccountTemplates()
{
    QList<EventCreationTemplate> defaults = EventCreationTemplate::fromTimeShortcuts(EventCreationStore::timeShortcuts());
    return Json{{"version", 1}, {"templatesDefault", true}, {"templates", templateListJson(defaults)}};
}

// A stored account document, checked: {"version": 1, "templates": [...]}, each template readable.
Json readAccountTemplates(const QString &text)
{
    Json document;
    try {
        document = json::parse(text);
    } catch (const FormatError &) {
        invalidAccountTemplates();
    }
    const Json *version = document.is_object() ? json::find(document, "version") : nullptr;
    const Json *templates = document.is_object() ? json::find(document, "templates") : nullptr;
    // The comparison as double accepts both 1 and 1.0 as the version.
    if (!version || !version->is_number() || version->get<double>() != 1.0 || !templates || !templates->is_array())
        invalidAccountTemplates();
    return document;
}

} // namespace

// Held by shared_ptr and passed to the static steps by value, so a step that is suspended when the
// store is destroyed still has its state. `owner` is null from then on.
struct EventCreationStore::Impl {
    EventCreationStore *owner = nullptr;
    // The device's document, in memory.
    QList<EventCreationTemplate> deviceTemplates;
    bool deviceDefault = true;
    std::shared_ptr<StorageService> accountStorage;
    // The account's document and its templates in presentation order.
    std::optional<Json> accountDocument;
    QList<EventCreationTemplate> accountTemplates;
    // A count, not a flag, because activations can overlap: with two under way it is 2, and the
    // templates show again only when both have ended.
    int switches = 0;
    bool accountTemplatesFailed = false;
    quint64 templateScope = 0;
    qint64 templateRevision = 0;
    Broadcast<std::monostate> edits;
    SerialChain chain;

    void notify()
    {
        if (owner)
            owner->notifyListeners();
    }

    void setAccountDocument(std::optional<Json> document)
    {
        // Decoding comes first. If a template cannot be read, the exception leaves both the old
        // list and the old document in place.
        accountTemplates = document ? decodeTemplateList((*document)["templates"]) : QList<EventCreationTemplate>();
        accountDocument = std::move(document);
    }

    static Task<bool> commit(std::shared_ptr<Impl> d, TemplateProducer produce, TemplateTest current,
                             std::optional<quint64> expectedScope)
    {
        // Checked before waiting for a turn, so a write meant for another account does not enter
        // the chain. After a failed switch this also protects the stored text, which would
        // otherwise be overwritten with a list based on the defaults.
        if (d->switches > 0 || d->accountTemplatesFailed || (expectedScope && *expectedScope != d->templateScope))
            throw AccountChangedError(templateAccountChanged);
        auto turn = co_await d->chain.acquire();
        // Asked only once the turn has come, since the answer may have changed during the wait.
        if (current && !current())
            co_return false;
        // Called inside the turn so that it can start from what earlier writes left. A list made
        // before the wait would undo them.
        QList<EventCreationTemplate> next = produce();
        Json list = templateListJson(next);
        if (d->accountDocument) {
            // Works on a copy, which keeps the document's other keys. Memory changes only after
            // the storage has taken the text, so a failed write leaves templates, document and
            // revision as they were.
            Json document = *d->accountDocument;
            document["templates"] = std::move(list);
            document["templatesDefault"] = false;
            const std::shared_ptr<StorageService> storage = d->accountStorage;
            auto writing = storage->write(json::dumpString(document));
            co_await std::move(writing);
            d->accountTemplates = presentationOrder(std::move(next));
            d->accountDocument = std::move(document);
        } else {
            d->deviceTemplates = presentationOrder(std::move(next));
            d->deviceDefault = false;
        }
        ++d->templateRevision;
        d->notify();
        if (!current)
            d->edits.send({});
        co_return true;
    }

    static Task<> switchTo(std::shared_ptr<Impl> d, std::shared_ptr<StorageService> storage)
    {
        auto turn = co_await d->chain.acquire();
        // Set before the read, so after a failure the store already points at the new storage.
        // activate() therefore looks at the failure flag as well before it treats a switch as
        // done.
        d->accountStorage = storage;
        d->templateRevision = 0;
        if (!storage) {
            d->setAccountDocument(std::nullopt);
            d->accountTemplatesFailed = false;
            co_return;
        }
        // The defaults are in place before the read; a storage without text gets exactly this
        // document written to it.
        d->setAccountDocument(newAccountTemplates());
        try {
            auto reading = storage->read();
            const std::optional<QString> text = co_await std::move(reading);
            if (text) {
                d->setAccountDocument(readAccountTemplates(*text));
            } else {
                auto writing = storage->write(json::dumpString(*d->accountDocument));
                co_await std::move(writing);
            }
        } catch (...) {
            // Shown from memory only; nothing is written until the next switch.
            d->accountTemplatesFailed = true;
            // Replaces whatever the failed attempt left, so the templates shown are the generated
            // defaults.
            d->setAccountDocument(newAccountTemplates());
            throw;
        }
        d->accountTemplatesFailed = false;
    }

    static Task<> activate(std::shared_ptr<Impl> d, std::shared_ptr<StorageService> storage)
    {
        // Asking again for the storage already in use does nothing, unless the last switch failed:
        // then the same call is a new attempt.
        if (storage == d->accountStorage && !d->accountTemplatesFailed)
            co_return;
        // Both counters rise before the wait for a turn. From here on templates() is empty and
        // commits are refused, even while earlier steps are still running.
        ++d->switches;
        ++d->templateScope;
        d->notify();
        // The failure is held back until the count is down and the listeners know. Otherwise a
        // failed switch would leave the store switching for good.
        std::exception_ptr failure;
        try {
            auto switching = switchTo(d, std::move(storage));
            co_await std::move(switching);
        } catch (...) {
            failure = std::current_exception();
        }
        --d->switches;
        d->notify();
        if (failure)
            std::rethrow_exception(failure);
    }
};

const QList<std::pair<int, int>> &EventCreationStore::timeShortcuts()
{
    static const QList<std::pair<int, int>> shortcuts = {{8, 0}, {10, 0}, {11, 0}, {14, 0}, {16, 0}, {18, 0}};
    return shortcuts;
}

EventCreationStore::EventCreationStore() : d_(std::make_shared<Impl>()) { d_->owner = this; }

EventCreationStore::~EventCreationStore()
{
    // Steps still queued finish on their own; they only stop notifying.
    d_->owner = nullptr;
    d_->edits.close();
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

const QList<EventCreationTemplate> &EventCreationStore::templates() const
{
    if (d_->switches > 0)
        return kNoTemplates;
    return d_->accountDocument ? d_->accountTemplates : d_->deviceTemplates;
}

void EventCreationStore::setTemplates(QList<EventCreationTemplate> templates)
{
    // Leaves the revision and the default flag untouched; only commitTemplates changes those for
    // the device's document.
    d_->deviceTemplates = presentationOrder(std::move(templates));
    notifyListeners();
}

std::optional<EventCreationTemplate> EventCreationStore::templateById(const QString &id) const
{
    for (const EventCreationTemplate &t : templates())
        if (t.id == id)
            return t;
    return std::nullopt;
}

quint64 EventCreationStore::templateScope() const { return d_->templateScope; }

qint64 EventCreationStore::templateRevision() const { return d_->templateRevision; }

bool EventCreationStore::switchingTemplates() const { return d_->switches > 0; }

bool EventCreationStore::templatesAreDefault() const
{
    if (!d_->accountDocument)
        return d_->deviceDefault;
    const Json *flag = json::find(*d_->accountDocument, "templatesDefault");
    return flag && flag->is_boolean() && flag->get<bool>();
}

Broadcast<std::monostate> &EventCreationStore::templateEdits() { return d_->edits; }

Task<> EventCreationStore::activateTemplates(std::shared_ptr<StorageService> accountStorage)
{
    return Impl::activate(d_, std::move(accountStorage));
}

Task<bool> EventCreationStore::commitTemplates(TemplateProducer produce, TemplateTest current,
                                               std::optional<quint64> expectedScope)
{
    return Impl::commit(d_, std::move(produce), std::move(current), expectedScope);
}

namespace {

void remember(QStringList &list, const QString &value)
{
    const QString text = value.trimmed();
    if (text.isEmpty())
        return;
    // Removing first moves a repeated text to the front instead of listing it twice: A, B with a
    // new " B " becomes B, A. Beyond historyLimit the oldest text drops out.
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
    // The local copy keeps the callable alive while its task is suspended, even if setSource
    // replaces it meanwhile.
    if (const Source source = colorSource()) {
        const Lifetime::Watch alive = lifetime_.watch();
        QList<EventNamedColor> colors = co_await source();
        // The service may have been disposed or destroyed during the wait, so the watch is tested
        // before any member is touched.
        if (!alive)
            co_return;
        colors_ = std::move(colors);
    } else {
        colors_ = EventCreationStore::instance().namedColors();
    }
    // Set only at the end: if the source throws, the next load() tries again.
    loaded_ = true;
}

void EventCreationColorService::dispose()
{
    // The destructor calls this too; the check keeps a service that was disposed earlier from
    // lowering the count twice.
    if (lifetime_.ended())
        return;
    lifetime_.end();
    --g_joined;
}

int EventCreationColorService::joined() { return g_joined; }
