/*
 * Presents the event templates, the date colours and the memo, each kept by its own store, as one
 * set of personal data for the sync engine. activate() switches all three to an account's storage
 * or to the guest's; read() then takes a stamped snapshot, and writeIfCurrent() stores a received
 * value only while the local one is still what the caller saw. `generation_` is raised at each
 * switch and ties these together: work begun under an older generation is refused or dropped.
 * Edits are passed on only while an account is fully active.
 */
#include "shared/services/account/app_personal_data_store.h"

#include "shared/services/account/data_sync_service.h"
#include "shared/services/account/memo_store.h"
#include "shared/services/creation/event_creation_store.h"
#include "shared/services/creation/event_creation_template.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"

#include <QRegularExpression>
#include <unordered_map>

namespace {

// Key of the types that have a single document for each account; the date colour months use
// "yyyy-MM" instead.
const QString kMainKey = QStringLiteral("MAIN");
// Calendar targets with this prefix name a calendar that templateFromWire can take over as the
// template's `calendarId`.
const QString kLocalCalendarPrefix = QStringLiteral("mirvo:");

[[noreturn]] void invalidDateColor() { throw FormatError(QStringLiteral("Invalid personal date color")); }

// A JSON null counts as absent, so callers need only one test.
const Json *presentWireMember(const Json &object, std::string_view key)
{
    const Json *value = json::find(object, key);
    return value && !value->is_null() ? value : nullptr;
}

// The alpha byte is dropped and the rest padded to six digits: 0xFF0A7BD5 becomes "#0A7BD5".
std::string hexColor(quint32 argb)
{
    return json::toStd(QStringLiteral("#%1").arg(argb & 0xFFFFFFu, 6, 16, QChar(u'0')).toUpper());
}

// One template as it travels: sync fields the account sent go back as they came.
Json wireTemplate(const EventCreationTemplate &t, const QHash<QString, quint32> &customColors)
{
    // Points into `t`, so it is valid only while the template is.
    const Json *kept = t.syncFields ? &*t.syncFields : nullptr;
    const auto keptField = [kept](std::string_view key) { return kept ? presentWireMember(*kept, key) : nullptr; };
    Json w = Json::object();
    // Ids travel in upper case; templateFromWire finds the local spelling again when they return.
    w["id"] = json::toStd(t.id.toUpper());
    w["title"] = json::toStd(t.title);
    w["location"] = json::toStd(t.location);
    w["startHour"] = t.startHour;
    w["startMinute"] = t.startMinute;
    w["endHour"] = t.endHour;
    w["endMinute"] = t.endMinute;
    // Alerts kept from the account win over the local reminders, so changed reminders travel only
    // once the kept field is gone from the template.
    if (const Json *keptAlerts = keptField("alerts")) {
        w["alerts"] = *keptAlerts;
    } else {
        Json alerts = Json::array();
        // Minutes before the event become a negative offset in seconds: 15 is sent as -900.
        for (const qint64 minutes : t.reminders)
            alerts.push_back(minutes * -60);
        w["alerts"] = std::move(alerts);
    }
    // The same order holds for the target: the one the account sent first, the local calendar only
    // without it.
    if (const Json *target = keptField("calendarTarget"))
        w["calendarTarget"] = *target;
    else if (t.calendarId)
        w["calendarTarget"] = json::toStd(*t.calendarId);
    if (t.customColorId)
        w["customColorId"] = json::toStd(t.customColorId->toUpper());
    const Json *keptHex = keptField("colorHex");
    if (keptHex && keptHex->is_string()) {
        w["colorHex"] = *keptHex;
    } else {
        std::optional<quint32> color;
        if (t.customColorId) {
            // Looked up in upper case, so the map's keys must be in upper case. A custom colour
            // that is not in the map leaves `colorHex` out; the template's plain colour does not
            // step in for it.
            const auto found = customColors.constFind(t.customColorId->toUpper());
            if (found != customColors.cend())
                color = *found;
        } else if (t.color) {
            color = quint32(*t.color);
        }
        if (color)
            w["colorHex"] = hexColor(*color);
    }
    return w;
}

// A received template, keeping the local spelling of its id and custom colour
// when a local template is the same one.
EventCreationTemplate templateFromWire(const Json &w, const QList<EventCreationTemplate> &local, int index)
{
    if (!w.is_object())
        throw TypeError(QStringLiteral("Invalid template"));
    const Json *wireId = json::find(w, "id");
    if (!wireId || !wireId->is_string())
        throw TypeError(QStringLiteral("Invalid template id"));
    const QString id = json::fromStd(wireId->get<std::string>()).toUpper();
    // Ids are compared in upper case, and the first local match is taken.
    const EventCreationTemplate *same = nullptr;
    for (const EventCreationTemplate &t : local)
        if (t.id.toUpper() == id) {
            same = &t;
            break;
        }
    // Starts from the whole received object, so fields not treated below reach fromJson as they
    // came.
    Json t = w;
    t["id"] = json::toStd(same ? same->id : id);
    const Json *target = presentWireMember(w, "calendarTarget");
    // A target such as "mirvo:work" becomes the local calendar id. Any other target leaves the
    // template without one, but is kept in `syncFields` below and so goes back to the account
    // unchanged.
    if (target && target->is_string() && json::fromStd(target->get<std::string>()).startsWith(kLocalCalendarPrefix))
        t["calendarId"] = *target;
    else
        t["calendarId"] = nullptr;
    const Json *custom = presentWireMember(w, "customColorId");
    // The received id has to be in upper case, as wireTemplate sends it, for the local spelling to
    // be restored; otherwise it stays as received.
    if (custom && custom->is_string() && same && same->customColorId
        && json::fromStd(custom->get<std::string>()) == same->customColorId->toUpper())
        t["customColorId"] = json::toStd(*same->customColorId);
    // What wireTemplate will send back in place of its own values. Null members are left out, and
    // so is a colour that is not a text.
    Json fields = Json::object();
    if (const Json *alerts = presentWireMember(w, "alerts"))
        fields["alerts"] = *alerts;
    if (target)
        fields["calendarTarget"] = *target;
    const Json *hex = presentWireMember(w, "colorHex");
    if (hex && hex->is_string())
        fields["colorHex"] = *hex;
    t["syncFields"] = std::move(fields);
    return EventCreationTemplate::fromJson(t, index);
}

QList<EventCreationTemplate> templatesFromWire(const Json &value, const QList<EventCreationTemplate> &local)
{
    const Json *list = value.is_object() ? json::find(value, "templates") : nullptr;
    if (!list || !list->is_array())
        throw TypeError(QStringLiteral("Invalid templates"));
    QList<EventCreationTemplate> out;
    int index = 0;
    // One malformed template throws and so rejects the whole list; a partial list would look like
    // a deletion of the others.
    for (const Json &w : *list)
        out.append(templateFromWire(w, local, index++));
    return out;
}

// The days of a received month: each day with the month must be a real date
// written as such ("3" and "31" of February are not), each name a text.
MonthCalendarDecorationStore::ColorNames receivedMonthDays(const QString &month, const Json &value)
{
    // Four digits and a month from 01 to 12: "2024-02" passes, "2024-2" and "2024-13" do not.
    static const QRegularExpression monthKey(QStringLiteral("^[0-9]{4}-(0[1-9]|1[0-2])$"));
    if (!monthKey.match(month).hasMatch())
        invalidDateColor();
    const Json *days = value.is_object() ? json::find(value, "days") : nullptr;
    if (!days || !days->is_object())
        invalidDateColor();
    MonthCalendarDecorationStore::ColorNames out;
    for (auto it = days->begin(); it != days->end(); ++it) {
        const QString day = json::fromStd(it.key());
        const QString date = month + u'-' + day;
        const std::optional<CivilDate> parsed = CivilDate::parse(date);
        if (!parsed || parsed->toString() != date || !it.value().is_string())
            invalidDateColor();
        // Stored under the bare day, not the full date. The month is complete only when every day
        // has passed, so a bad entry never leads to a partly replaced month.
        out.insert(day, json::fromStd(it.value().get<std::string>()));
    }
    return out;
}

// The day "dd" of a date "yyyy-MM-dd".
std::string dayKey(const QString &date)
{
    // Skips "yyyy-MM-": "2024-02-09" gives "09". A text shorter than that gives an empty key.
    const QStringView day = QStringView(date).mid(8);
    std::string key;
    for (const QChar c : day) {
        // ASCII digits are copied one by one; anything else sends the whole day through a proper
        // UTF-8 conversion, since a cast to char would cut the character.
        if (c.unicode() >= 0x80)
            return day.toString().toStdString();
        key.push_back(char(c.unicode()));
    }
    return key;
}

// The UTF-8 of the few colour names a read meets, made once for each text
// object (the store hands out the same built-in name texts again and again).
class ColorNameUtf8 {
public:
    const std::string &utf8(const QString &name)
    {
        // Looked up by the address of the characters, not by their content. Equal names in two
        // text objects only cost a second entry, while a repeated object needs neither hashing of
        // its text nor conversion.
        auto found = names_.find(name.constData());
        if (found == names_.end())
            found = names_.emplace(name.constData(), Entry{name, name.toStdString()}).first;
        return found->second.utf8;
    }

private:
    struct Entry {
        QString text; // keeps the text, and so its address, alive
        std::string utf8;
    };
    // Growing an unordered_map does not move its elements, so read() may keep pointers to the
    // returned texts while it adds more names.
    std::unordered_map<const QChar *, Entry> names_;
};

SharedJson monthData(const MonthCalendarDecorationStore::ColorNames &colors)
{
    Json days = Json::object();
    // Appended directly, without the search for an existing key. That is allowed because `colors`
    // holds full dates of one month, which give each day once.
    for (auto it = colors.cbegin(); it != colors.cend(); ++it)
        days.get_ref<Json::object_t &>().emplace_back(dayKey(it.key()), it.value().toStdString());
    return shared_json::share(Json{{"days", std::move(days)}});
}

} // namespace

AppPersonalDataStore::AppPersonalDataStore(ApiConfiguration configuration, MonthCalendarDecorationStore &decorations,
                                           DefaultMemoText defaultMemoText, MemoStore &memo,
                                           CustomColorLoader customColorLoader, EventCreationStore &creation,
                                           StorageForKey storageForKey)
    : configuration_(std::move(configuration)), decorations_(&decorations),
      defaultMemoText_(std::move(defaultMemoText)), memo_(&memo), customColorLoader_(std::move(customColorLoader)),
      creation_(&creation), storageForKey_(std::move(storageForKey))
{
    if (!storageForKey_)
        storageForKey_ = [](const QString &key) { return DevicePreferences::storage(key); };
    decorationsListener_ = decorations_->listen([this] { notifyListeners(); });
    memoListener_ = memo_->listen([this] { notifyListeners(); });
    creationListener_ = creation_->listen([this] { notifyListeners(); });
    // The edit streams are separate from the plain notifications above: they say which type of
    // data changed and go through edited(), which holds them back for the guest and during a
    // switch.
    creationEdits_ = creation_->templateEdits().listen([this](const std::monostate &) {
        edited(PersonalDataType::templates);
    });
    decorationEdits_ = decorations_->changes().listen([this](const PersonalDataType &type) { edited(type); });
    memoEdits_ = memo_->changes().listen([this](const std::monostate &) { edited(PersonalDataType::note); });
}

AppPersonalDataStore::~AppPersonalDataStore() = default;

Task<QHash<QString, quint32>> AppPersonalDataStore::namedColors() const
{
    if (!customColorLoader_)
        co_return {};
    auto loading = customColorLoader_();
    co_return co_await std::move(loading);
}

bool AppPersonalDataStore::isCurrentFor(const QString &userId) const
{
    // Both ids are compared: from the moment another account is requested, the old one no longer
    // counts as current, even though its stores may still be in place. The ids are compared as
    // written, so callers pass the form parseUserId gives.
    return active_ && activeUserId_ == userId && requestedUserId_ == userId;
}

void AppPersonalDataStore::edited(PersonalDataType type)
{
    // Nothing is reported for the guest.
    if (active_ && activeUserId_ && activeUserId_ == requestedUserId_)
        changes_.send(type);
}

std::shared_ptr<StorageService> AppPersonalDataStore::accountStorage(const QString &baseKey, const QString &userId)
{
    const QString key = configuration_.storageKey(baseKey + QStringLiteral(".account.") + userId);
    // One storage object for each key, made at first use and handed out again when the account
    // returns. The key passes through the configuration's rule, which keeps server configurations
    // apart.
    std::shared_ptr<StorageService> &slot = storages_[key];
    if (!slot)
        slot = storageForKey_(key);
    return slot;
}

Task<> AppPersonalDataStore::activate(std::optional<QString> userId)
{
    // Brought to one form first, as the comparisons below and the storage keys depend on the
    // spelling.
    if (userId)
        userId = DataSyncSession::parseUserId(*userId);
    // Also true for a guest who is already active, as two absent ids are equal.
    if (active_ && activeUserId_ == userId && requestedUserId_ == userId)
        co_return;
    // Done before any wait: from here on reads and writes for the old account are refused and its
    // edits are not reported.
    requestedUserId_ = userId;
    active_ = false;
    const quint64 generation = ++generation_;
    const Lifetime::Watch alive = lifetime_.watch();

    // After the previous activation, whatever its outcome.
    auto turn = co_await activationChain_.acquire();
    // A newer request arrived during the wait, so this one leaves the stores alone. With A
    // switching and B and C requested after it, B stops here and only C follows A. It returns
    // normally, so callers must check for themselves which account is active.
    if (!alive || generation_ != generation)
        co_return;
    // These stay null for the guest; null is what tells the stores to use the guest's data.
    std::shared_ptr<StorageService> templates, colors, memo;
    std::optional<QString> scope;
    if (userId) {
        templates = accountStorage(templatesKey, *userId);
        colors = accountStorage(dateColorsKey, *userId);
        memo = accountStorage(memoKey, *userId);
        // The region is part of the scope, so equal user ids of two regions do not share one.
        scope = regionName(configuration_.region()) + QStringLiteral(":account:") + *userId;
    }
    // All three at once, then wait for each.
    Task<> steps[] = {creation_->activateTemplates(std::move(templates)),
                      decorations_->activate(std::move(colors), std::move(scope)),
                      memo_->activate(std::move(memo), defaultMemoText())};
    std::exception_ptr failure;
    // Each step is awaited even after one has failed; otherwise a store could still be switching
    // when the next activation gets its turn. The first failure is the one reported.
    for (Task<> &step : steps) {
        try {
            co_await std::move(step);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (!alive)
        co_return;
    // `active_` stays false after a failure, so another call with the same id does not take the
    // early return but tries again.
    if (failure)
        std::rethrow_exception(failure);
    // A newer request may have come while the stores were switching; it waits for its turn and
    // will mark its own account as active.
    if (generation_ == generation) {
        activeUserId_ = userId;
        active_ = true;
    }
}

// Template colours come from `customColorValues_` as the last read() loaded them; they are not
// refreshed here.
PersonalLocalValue AppPersonalDataStore::templatesValue() const
{
    Json list = Json::array();
    for (const EventCreationTemplate &t : creation_->templates())
        list.push_back(wireTemplate(t, customColorValues_));
    PersonalLocalValue value;
    value.data = shared_json::share(Json{{"templates", std::move(list)}});
    value.isDefault = creation_->templatesAreDefault();
    // The stamp joins the activation and the store's change count, so equal counts under two
    // accounts do not make equal stamps.
    value.stamp = {generation_, creation_->templateRevision()};
    return value;
}

// Builds the present value of one document. Templates, settings and the memo always have one,
// possibly marked as default; only a month without colours has none.
std::optional<PersonalLocalValue> AppPersonalDataStore::valueOf(const PersonalDataKey &key) const
{
    PersonalLocalValue value;
    switch (key.type) {
    case PersonalDataType::templates:
        return templatesValue();
    case PersonalDataType::dateColorSettings:
        value.data = shared_json::share(decorations_->settingsPayload());
        value.isDefault = decorations_->settingsAreDefault();
        value.stamp = {generation_, decorations_->settingsRevision()};
        return value;
    case PersonalDataType::note:
        value.data = shared_json::share(Json{{"text", json::toStd(memo_->savedText())}});
        value.isDefault = memo_->isDefault();
        value.stamp = {generation_, memo_->revision()};
        return value;
    case PersonalDataType::dateColorMonth: {
        const MonthCalendarDecorationStore::ColorNames days = decorations_->syncDateColorsOfMonth(key.key);
        if (days.isEmpty())
            return std::nullopt;
        value.data = monthData(days);
        value.stamp = {generation_, decorations_->monthRevision(key.key)};
        return value;
    }
    }
    return std::nullopt;
}

// Throws AccountChangedError unless `userId` is active from the start to the end of the call, so a
// snapshot never mixes two accounts.
Task<PersonalLocalValues> AppPersonalDataStore::read(QString userId)
{
    if (!isCurrentFor(userId))
        throw AccountChangedError(accountChanged);
    const quint64 generation = generation_;
    const Lifetime::Watch alive = lifetime_.watch();
    bool customColors = false;
    for (const EventCreationTemplate &t : creation_->templates())
        customColors = customColors || t.customColorId.has_value();
    // The colours are loaded only when some template refers to a custom one, which spares the
    // usual read a wait.
    if (customColors && customColorLoader_) {
        auto loading = customColorLoader_();
        QHash<QString, quint32> values = co_await std::move(loading);
        if (!alive)
            throw AccountChangedError(accountChanged);
        customColorValues_ = std::move(values);
    }
    // The account may have been switched during the load, even away and back; the generation shows
    // the latter, which the user id alone would not.
    if (generation_ != generation || !isCurrentFor(userId))
        throw AccountChangedError(accountChanged);

    // There is no suspension from here to the end, so all values describe the same moment.
    PersonalLocalValues out;
    // As many months as last time, most likely.
    out.reserve(3 + monthCache_.size());
    for (const PersonalDataType type :
         {PersonalDataType::templates, PersonalDataType::dateColorSettings, PersonalDataType::note}) {
        const PersonalDataKey key{kMainKey, type};
        // Safe to dereference, as valueOf always gives a value for these three types.
        out.insert(key, *valueOf(key));
    }
    // The months in date order. A month whose days did not change since the last
    // read (same document, same change count) takes the value made then; the
    // others are gathered as their days come and made at once.
    const quint64 document = decorations_->switchGeneration();
    // Nothing of the document changed since the last read: its months as they were.
    if (readMonths_ && readMonths_->generation == generation_ && readMonths_->document == document
        && readMonths_->revision == decorations_->documentRevision()) {
        for (const auto &[month, value] : readMonths_->values)
            out.insert({month, PersonalDataType::dateColorMonth}, value);
        co_return out;
    }
    // Collects this read's months with the counts that the shortcut above compares at the next
    // read.
    ReadMonths latest{generation_, document, decorations_->documentRevision(), {}};
    latest.values.reserve(size_t(monthCache_.size()));
    // Filled anew rather than updated, so months that have lost all their days drop out.
    QHash<QString, CachedMonth> cache;
    cache.reserve(monthCache_.size());
    QString month;
    qint64 revision = 0;
    SharedJson kept;
    std::vector<std::pair<std::string, const std::string *>> days;
    ColorNameUtf8 names;
    // Closes the month gathered so far: builds its document unless the cached one was taken, then
    // files it in the cache, the kept list and the result.
    const auto flush = [&] {
        // The visitor's first date finds no month to close.
        if (month.isEmpty())
            return;
        if (!kept) {
            Json object = Json::object();
            Json::object_t &entries = object.get_ref<Json::object_t &>();
            entries.reserve(days.size());
            for (auto &[day, name] : days)
                entries.emplace_back(std::move(day), *name);
            days.clear();
            Json data = Json::object();
            data.get_ref<Json::object_t &>().emplace_back("days", std::move(object));
            kept = shared_json::share(std::move(data));
        }
        cache.insert(month, {document, revision, kept});
        PersonalLocalValue value;
        // The cache took its copy of the pointer just before. Moving it leaves `kept` null, and
        // the next month sets it afresh.
        value.data = std::move(kept);
        value.stamp = {generation_, revision};
        latest.values.emplace_back(month, value);
        out.insert({month, PersonalDataType::dateColorMonth}, std::move(value));
    };
    decorations_->visitSyncDateColors([&](const QString &date, const QString &name) {
        // Relies on the dates of a month coming one after another. "2024-01-31" followed by
        // "2024-02-01" closes January and opens February; a month that came in two parts would be
        // filed twice, the second part replacing the first.
        if (QStringView(date).left(7) != month) {
            flush();
            month = date.left(7);
            revision = decorations_->monthRevision(month);
            const auto cached = monthCache_.constFind(month);
            kept = cached != monthCache_.cend() && cached->document == document && cached->revision == revision
                       ? cached->data
                       : nullptr;
        }
        // The days of a month taken from the cache are passed over, which saves their conversion.
        if (!kept)
            days.emplace_back(dayKey(date), &names.utf8(name));
    });
    // No later date closes the last month, so it is done here; without any dates this does
    // nothing.
    flush();
    monthCache_ = std::move(cache);
    readMonths_ = std::move(latest);
    co_return out;
}

// Returns false, with nothing written, when the account or the local value has changed since
// `before` was read; the caller then has to read again. A malformed value throws instead. An
// absent `before` stands for a month that had no colours.
Task<bool> AppPersonalDataStore::writeIfCurrent(QString userId, PersonalDataKey key,
                                                std::optional<PersonalLocalValue> before, SharedJson value,
                                                PersonalMergeLabels labels)
{
    const quint64 generation = generation_;
    const Lifetime::Watch alive = lifetime_.watch();
    // Asked now and again by the owning store when it writes.
    std::function<bool()> current = [this, alive, userId, key, before, generation] {
        return alive && isCurrentFor(userId) && generation_ == generation
               && PersonalLocalValue::same(valueOf(key), before);
    };
    // Comes before the value is examined, so an outdated write is refused without complaint about
    // its content.
    if (!current())
        co_return false;
    if (!value)
        throw TypeError(QStringLiteral("Invalid personal data"));
    switch (key.type) {
    case PersonalDataType::dateColorMonth: {
        // Checked completely before the store is called, so a bad day leaves the local month
        // untouched.
        MonthCalendarDecorationStore::ColorNames days = receivedMonthDays(key.key, *value);
        auto writing = decorations_->replaceMonthFromSync(key.key, std::move(days), std::move(current));
        co_return co_await std::move(writing);
    }
    case PersonalDataType::note: {
        const Json *text = value->is_object() ? json::find(*value, "text") : nullptr;
        if (!text || !text->is_string())
            throw TypeError(QStringLiteral("Invalid memo text"));
        // Of all the types only the memo receives the merge labels.
        auto writing = memo_->replaceFromSync(json::fromStd(text->get<std::string>()), std::move(current),
                                              std::move(labels));
        co_return co_await std::move(writing);
    }
    case PersonalDataType::dateColorSettings: {
        auto writing = decorations_->replaceSettingsFromSync(value, std::move(current));
        co_return co_await std::move(writing);
    }
    case PersonalDataType::templates: {
        EventCreationStore *creation = creation_;
        // The conversion is a callback, so it sees the local templates as they are when the store
        // runs it, and a malformed list throws from there. It captures the creation store and not
        // this object, and holds the received value by its shared pointer.
        auto writing = creation_->commitTemplates(
            [creation, value] { return templatesFromWire(*value, creation->templates()); }, std::move(current));
        co_return co_await std::move(writing);
    }
    }
    // Reached only by a type that the switch does not name; it counts as not written.
    co_return false;
}
