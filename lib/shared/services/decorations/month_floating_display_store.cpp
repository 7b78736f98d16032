/*
 * Keeps the pinned list as one JSON document. Loading turns stored text into checked items in the
 * shared Impl; a change edits a copy of that list, validates it, writes it, and only then replaces
 * the list in memory. Coroutines hold the Impl by shared pointer, so work under way can outlive
 * the store object.
 */
#include "shared/services/decorations/month_floating_display_store.h"

#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/storage_service.h"
#include "shared/utils/json.h"
#include "shared/utils/shared_load.h"
#include "shared/utils/uuid.h"

#include <QSet>
#include <functional>

namespace {

using Items = QList<MonthFloatingDisplay>;

// Indexed by the enum's numeric value, so the order must match MonthFloatingDisplayType. These
// names are also what documents store: after renaming one, saved items that use it would no longer
// load.
constexpr const char *kTypeNames[] = {"date", "countdown", "difference"};

[[noreturn]] void invalidDate() { throw FormatError(QStringLiteral("Invalid floating date")); }

// Runs after parsing and again before each write, so neither the list in memory nor the document
// takes a fifth item or a repeated id.
void validate(const Items &items)
{
    if (items.size() > MonthFloatingDisplayStore::maxItems)
        throw MonthFloatingDisplayLimit();
    QSet<QString> ids;
    for (const MonthFloatingDisplay &item : items) {
        if (ids.contains(item.id()))
            throw FormatError(QStringLiteral("Duplicate floating date identifier"));
        ids.insert(item.id());
    }
}

Items parseItems(const QString &text)
{
    const Json root = json::parse(text);
    const Json *version = root.is_object() ? json::find(root, "version") : nullptr;
    const Json *items = root.is_object() ? json::find(root, "items") : nullptr;
    // The integer test comes before the conversion, and any version other than 1 is refused.
    if (!version || !json::isInteger(*version) || json::asInt(*version) != 1 || !items || !items->is_array())
        throw FormatError(QStringLiteral("Invalid floating dates document"));
    Items out;
    // One malformed entry throws and rejects the whole document; no partial list reaches the
    // caller.
    for (const Json &item : *items)
        out.append(MonthFloatingDisplay::fromJson(item));
    validate(out);
    return out;
}

QString encodeItems(const Items &items)
{
    Json list = Json::array();
    for (const MonthFloatingDisplay &item : items)
        list.push_back(item.toJson());
    Json root = Json::object();
    root["version"] = 1;
    root["items"] = std::move(list);
    return json::dumpString(root);
}

} // namespace

namespace month_floating_display_type {

QString name(MonthFloatingDisplayType type) { return QString::fromLatin1(kTypeNames[int(type)]); }

std::optional<MonthFloatingDisplayType> fromName(QStringView name)
{
    // The bound must grow with kTypeNames, or a new type could be written but not read back.
    for (int i = 0; i < 3; ++i)
        if (name == QLatin1String(kTypeNames[i]))
            return MonthFloatingDisplayType(i);
    return std::nullopt;
}

} // namespace month_floating_display_type

Json MonthFloatingDisplay::toJson() const
{
    Json out = Json::object();
    out["id"] = id_.toStdString();
    out["date"] = date_.toString().toStdString();
    out["type"] = month_floating_display_type::name(type_).toStdString();
    if (!customText_.isEmpty())
        out["customText"] = customText_.toStdString();
    return out;
}

MonthFloatingDisplay MonthFloatingDisplay::fromJson(const Json &object)
{
    if (!object.is_object())
        invalidDate();
    const std::optional<QString> id = json::optString(object, "id");
    const std::optional<QString> dateText = json::optString(object, "date");
    const std::optional<QString> typeName = json::optString(object, "type");
    // Only a plain civil day: "2024-5-1" and "2024-05-01T00:00:00" are refused.
    const std::optional<CivilDate> date = dateText ? CivilDate::parse(*dateText) : std::nullopt;
    const std::optional<MonthFloatingDisplayType> type =
        typeName ? month_floating_display_type::fromName(*typeName) : std::nullopt;
    if (!id || id->isEmpty() || !date || !type)
        invalidDate();
    QString customText;
    // A missing or null note reads as empty, matching toJson, which leaves empty notes out; any
    // other non-string value rejects the item.
    if (const Json *text = json::find(object, "customText"); text && !text->is_null()) {
        if (!text->is_string())
            invalidDate();
        customText = json::fromStd(text->get<std::string>());
    }
    return MonthFloatingDisplay(*id, *date, *type, customText);
}

struct MonthFloatingDisplayStore::Impl {
    // Not owning: the destructor clears it, so a coroutine that finishes later does not call into
    // a destroyed store.
    MonthFloatingDisplayStore *owner = nullptr;
    std::shared_ptr<StorageService> storage;
    Items items;
    SharedLoad load;
    SerialChain chain;
    bool disposed = false;

    void notify()
    {
        if (owner && !disposed)
            owner->notifyListeners();
    }

    static Task<> loadDocument(std::shared_ptr<Impl> d)
    {
        auto reading = d->storage->read();
        const std::optional<QString> text = co_await std::move(reading);
        // With no stored text the list stays as it is, and listeners are still notified.
        if (text)
            d->items = parseItems(*text);
        d->notify();
    }

    static Task<> initialize(std::shared_ptr<Impl> d)
    {
        auto loading = d->load.run([d] { return loadDocument(d); });
        co_await std::move(loading);
    }

    static Task<> mutate(std::shared_ptr<Impl> d, std::function<Items(Items)> change)
    {
        // The turn is held until the coroutine ends. With three items and two adds at once, the
        // second therefore starts from four and hits the limit, instead of overwriting the first
        // one's document.
        auto turn = co_await d->chain.acquire();
        {
            auto loading = initialize(d);
            co_await std::move(loading);
        }
        Items next = change(d->items);
        validate(next);
        // The write comes before the assignment, so if it throws, the list in memory is unchanged
        // and nobody is notified.
        auto writing = d->storage->write(encodeItems(next));
        co_await std::move(writing);
        d->items = std::move(next);
        d->notify();
    }
};

MonthFloatingDisplayStore::MonthFloatingDisplayStore(std::shared_ptr<StorageService> storage)
    : d_(std::make_shared<Impl>())
{
    d_->owner = this;
    d_->storage = storage ? std::move(storage) : DevicePreferences::storage(storageKey);
}

MonthFloatingDisplayStore::~MonthFloatingDisplayStore()
{
    d_->owner = nullptr;
    d_->disposed = true;
}

QList<MonthFloatingDisplay> MonthFloatingDisplayStore::items() const { return d_->items; }

Task<> MonthFloatingDisplayStore::initialize() { return Impl::initialize(d_); }

Task<MonthFloatingDisplay> MonthFloatingDisplayStore::add(DateFields date, MonthFloatingDisplayType type)
{
    // The new item gets its id before the change waits for its turn; the limit is checked later,
    // inside mutate.
    const MonthFloatingDisplay item(uuid::newV4().toLower(), date.date, type);
    auto changing = Impl::mutate(d_, [item](Items items) {
        items.append(item);
        return items;
    });
    co_await std::move(changing);
    co_return item;
}

Task<> MonthFloatingDisplayStore::remove(QString id)
{
    // The id is captured by value because the change may run after this call has returned. An
    // unknown id still rewrites the document and notifies.
    return Impl::mutate(d_, [id](Items items) {
        items.removeIf([&](const MonthFloatingDisplay &item) { return item.id() == id; });
        return items;
    });
}

void MonthFloatingDisplayStore::dispose() { d_->disposed = true; }

bool MonthFloatingDisplayStore::isDisposed() const { return d_->disposed; }
