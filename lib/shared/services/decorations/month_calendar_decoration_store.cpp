/*
 * Keeps the painted day colours, palette and opacity of the active storage as one JSON document in
 * memory, checked on load and rewritten whole on each change. Edits, sync replacements and archive
 * imports all become a Change, which Impl::write applies to a copy, saves, and only then adopts.
 * Writes and account switches take turns on one chain, so a change builds on the document the
 * previous one left. Revision counters tell callers what moved, and the coroutines share ownership
 * of the Impl, so queued work can finish after the store is gone.
 */
#include "shared/services/decorations/month_calendar_decoration_store.h"

#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/storage_service.h"
#include "shared/utils/errors.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"
#include "shared/utils/shared_load.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

namespace {

using DateColors = MonthCalendarDecorationStore::DateColors;
using ColorNames = MonthCalendarDecorationStore::ColorNames;
using Palette = MonthCalendarDecorationStore::Palette;

constexpr qint64 kMaxColor = 0xFFFFFFFFLL;
constexpr int kMaxArchiveDepth = 32;

// What the document holds.
struct Document {
    DateColors dates;
    // Names received from sync by date, kept verbatim where they are not an exact built-in name;
    // on upload they win over a painted colour of the same date.
    ColorNames syncDates;
    std::set<QString> imports; // written sorted
    Palette palette = MonthDateColor::builtIns();
    double configuredOpacity = MonthCalendarDecorationStore::defaultOpacity;
    // While false, opacity() ignores configuredOpacity and uses the fallback, although the number
    // is still saved.
    bool opacityConfigured = false;
    // Null until settings are received or a local palette or opacity change builds them. Once set,
    // this is the upload payload itself, and payloadOf no longer looks at the palette.
    SharedJson syncSettings;
};

[[noreturn]] void fail(const char *message) { throw FormatError(QString::fromLatin1(message)); }

// NaN and the infinities are refused, as clamping cannot bring NaN into range. A finite value
// outside the range is moved to the nearer bound instead of raising an error.
double normalizedOpacity(double value)
{
    if (!std::isfinite(value))
        fail("Invalid date color opacity");
    return std::clamp(value, MonthCalendarDecorationStore::minOpacity, MonthCalendarDecorationStore::maxOpacity);
}

// An ARGB value stored as a JSON integer, or -1 for anything else.
qint64 storedColor(const Json &value)
{
    if (!json::isInteger(value))
        return -1;
    const std::optional<qint64> argb = json::asInt(value);
    // 4294967295 (0xFFFFFFFF) is the largest value accepted; 4294967296 and -5 both give -1.
    return argb && *argb >= 0 && *argb <= kMaxColor ? *argb : -1;
}

// A key of `dates`: a real day written exactly as "yyyy-MM-dd".
bool isDateKey(QStringView text) { return CivilDate::parse(text).has_value(); }

QString monthOf(const QString &date) { return date.left(7); }

void validatePalette(const Palette &palette)
{
    // Colours are unsigned 32-bit already; what remains to refuse is an empty palette.
    if (palette.isEmpty())
        fail("Invalid date color palette");
}

// The first bad entry throws, so one of them refuses the whole document. A null displayName counts
// as a missing one, while a displayName of another type than string is an error.
Palette readPalette(const Json &value)
{
    if (!value.is_array())
        fail("Invalid date color palette");
    Palette out;
    for (const Json &entry : value) {
        if (!entry.is_object())
            fail("Invalid date color palette");
        const Json *name = json::find(entry, "name");
        const Json *color = json::find(entry, "color");
        const Json *displayName = json::find(entry, "displayName");
        const qint64 argb = color ? storedColor(*color) : -1;
        if (!name || !name->is_string() || argb < 0)
            fail("Invalid date color palette");
        if (displayName && !displayName->is_null() && !displayName->is_string())
            fail("Invalid date color palette");
        const QString text = json::fromStd(name->get<std::string>());
        if (displayName && displayName->is_string())
            out.append(MonthDateColor(text, quint32(argb), json::fromStd(displayName->get<std::string>())));
        else
            out.append(MonthDateColor(text, quint32(argb)));
    }
    validatePalette(out);
    return out;
}

// Throws at the first part that does not fit, so the caller never gets a half-read document. Only
// the version, the integer 1, is required: an absent part keeps the default given in Document.
// Keys not read here are lost at the next save, because encodeDocument writes only what Document
// holds.
Document parseDocument(const QString &text)
{
    const Json root = json::parse(text);
    if (!root.is_object())
        fail("Invalid date colors");
    const Json *version = json::find(root, "version");
    if (!version || !json::isInteger(*version) || json::asInt(*version) != 1)
        fail("Invalid date colors");

    Document doc;
    if (const Json *dates = json::find(root, "dates")) {
        if (!dates->is_object())
            fail("Invalid date color");
        for (auto it = dates->begin(); it != dates->end(); ++it) {
            const QString key = json::fromStd(it.key());
            const qint64 argb = storedColor(it.value());
            if (!isDateKey(key) || argb < 0)
                fail("Invalid date color");
            doc.dates.insert(key, quint32(argb));
        }
    }
    if (const Json *palette = json::find(root, "palette"))
        doc.palette = readPalette(*palette);

    const Json *opacity = json::find(root, "opacity");
    if (opacity) {
        if (!opacity->is_number())
            fail("Invalid date color opacity");
        doc.configuredOpacity = normalizedOpacity(opacity->get<double>());
    }
    if (const Json *configured = json::find(root, "opacityConfigured")) {
        if (!configured->is_boolean())
            fail("Invalid date colors");
        doc.opacityConfigured = configured->get<bool>();
    } else {
        // A document without the flag counts an opacity it carries as configured, and a missing
        // opacity as not configured.
        doc.opacityConfigured = opacity != nullptr;
    }

    if (const Json *imports = json::find(root, "imports")) {
        static const QRegularExpression marker(QStringLiteral("^[0-9a-f]{32}$"));
        if (!imports->is_array())
            fail("Invalid date color import marker");
        for (const Json &entry : *imports) {
            if (!entry.is_string())
                fail("Invalid date color import marker");
            const QString text = json::fromStd(entry.get<std::string>());
            // The form importDigestOf produces: an MD5 as 32 lowercase hex digits.
            if (!marker.match(text).hasMatch())
                fail("Invalid date color import marker");
            doc.imports.insert(text);
        }
    }
    // Kept as received; they only have to be names by date and a settings object.
    if (const Json *names = json::find(root, "syncDates")) {
        if (!names->is_object())
            fail("Invalid date colors");
        for (auto it = names->begin(); it != names->end(); ++it) {
            if (!it.value().is_string())
                fail("Invalid date colors");
            doc.syncDates.insert(json::fromStd(it.key()), json::fromStd(it.value().get<std::string>()));
        }
    }
    if (const Json *settings = json::find(root, "syncSettings"); settings && !settings->is_null()) {
        if (!settings->is_object())
            fail("Invalid date colors");
        doc.syncSettings = shared_json::share(*settings);
    }
    return doc;
}

// Must stay the counterpart of parseDocument. Empty syncDates, syncSettings and imports are left
// out and read back as empty. The opacity is written even when it was not configured, so its flag
// has to go with it: without the flag, the next load would take the default opacity for a
// configured one.
QString encodeDocument(const Document &doc)
{
    Json root = Json::object();
    root["version"] = 1;
    // The maps' keys are unique: appended without the object's own look-up,
    // which scans every key and made a save of tens of thousands of days quadratic.
    Json dates = Json::object();
    auto &dateEntries = dates.get_ref<Json::object_t &>();
    dateEntries.reserve(std::size_t(doc.dates.size()));
    for (auto it = doc.dates.begin(); it != doc.dates.end(); ++it)
        dateEntries.emplace_back(json::toStd(it.key()), it.value());
    root["dates"] = std::move(dates);
    if (!doc.syncDates.isEmpty()) {
        Json names = Json::object();
        auto &nameEntries = names.get_ref<Json::object_t &>();
        nameEntries.reserve(std::size_t(doc.syncDates.size()));
        for (auto it = doc.syncDates.begin(); it != doc.syncDates.end(); ++it)
            nameEntries.emplace_back(json::toStd(it.key()), json::toStd(it.value()));
        root["syncDates"] = std::move(names);
    }
    Json palette = Json::array();
    for (const MonthDateColor &entry : doc.palette)
        palette.push_back(entry.toJson());
    root["palette"] = std::move(palette);
    root["opacity"] = doc.configuredOpacity;
    root["opacityConfigured"] = doc.opacityConfigured;
    if (doc.syncSettings)
        root["syncSettings"] = *doc.syncSettings;
    if (!doc.imports.empty()) {
        Json imports = Json::array();
        for (const QString &digest : doc.imports)
            imports.push_back(json::toStd(digest));
        root["imports"] = std::move(imports);
    }
    return json::dumpString(root);
}

// Reduces a palette to one entry for each built-in colour: first the stored entries in their own
// order, the earliest winning where a colour repeats, then the built-ins that are missing. With
// built-ins 1, 2, 3 and a stored palette of 2, a custom colour and 2 again, the result is 2, 1, 3.
Palette displayOf(const Palette &palette)
{
    Palette out;
    QSet<quint32> seen;
    for (const MonthDateColor &entry : palette) {
        if (!MonthDateColor::isBuiltIn(entry.color()) || seen.contains(entry.color()))
            continue;
        seen.insert(entry.color());
        out.append(entry);
    }
    for (const MonthDateColor &entry : MonthDateColor::builtIns())
        if (!seen.contains(entry.color()))
            out.append(entry);
    return out;
}

// The part of a palette that displayOf drops. Whoever replaces the built-in entries appends this
// again, or the custom colours would be lost.
Palette customColors(const Palette &palette)
{
    Palette out;
    for (const MonthDateColor &entry : palette)
        if (!MonthDateColor::isBuiltIn(entry.color()))
            out.append(entry);
    return out;
}

// Default means the built-in colours in their own order with no labels. Colour names are not
// compared.
bool isDefaultPalette(const Palette &palette)
{
    const Palette &builtIns = MonthDateColor::builtIns();
    if (palette.size() != builtIns.size())
        return false;
    for (qsizetype i = 0; i < palette.size(); ++i)
        if (palette[i].color() != builtIns[i].color() || palette[i].displayName())
            return false;
    return true;
}

struct NamesAndOrder {
    QMap<QString, QString> names;
    QStringList order;
};

// The order takes in every entry that has a colour name, but the names hold only entries with a
// label, so a name can stand in the order without a label. Entries without a colour name appear in
// neither.
NamesAndOrder namesAndOrder(const Palette &palette)
{
    NamesAndOrder out;
    for (const MonthDateColor &entry : palette) {
        const std::optional<QString> name = entry.colorName();
        if (!name)
            continue;
        out.order.append(*name);
        if (const std::optional<QString> label = entry.displayName())
            out.names.insert(*name, *label);
    }
    return out;
}

Json stringArray(const QStringList &list)
{
    Json out = Json::array();
    for (const QString &s : list)
        out.push_back(json::toStd(s));
    return out;
}

// Stored sync settings are returned unchanged. Without them the payload is derived: a default
// palette gives empty names and an empty order, and an opacity that was not configured gives null,
// which Impl::write reads as not given when it comes back from sync.
Json payloadOf(const Document &doc)
{
    if (doc.syncSettings)
        return *doc.syncSettings;
    Json out = Json::object();
    Json names = Json::object();
    QStringList order;
    if (!isDefaultPalette(doc.palette)) {
        const NamesAndOrder fromPalette = namesAndOrder(doc.palette);
        for (auto it = fromPalette.names.begin(); it != fromPalette.names.end(); ++it)
            names[json::toStd(it.key())] = json::toStd(it.value());
        order = fromPalette.order;
    }
    out["names"] = std::move(names);
    out["order"] = stringArray(order);
    out["opacity"] = doc.opacityConfigured ? Json(doc.configuredOpacity) : Json(nullptr);
    return out;
}

// The settings to upload after a local palette or opacity change: the current
// payload with only what the change touched replaced, so that labels and an
// order received from another device survive an unrelated edit.
Json locallyChangedSettings(const Document &before, const Document &after, bool paletteChanged)
{
    Json out = payloadOf(before);
    if (!out.is_object())
        out = Json::object();
    if (paletteChanged) {
        // A payload kept as received may lack a usable names object, and the label edits below
        // need one.
        if (const Json *names = json::find(out, "names"); !names || !names->is_object())
            out["names"] = Json::object();
        const NamesAndOrder old = namesAndOrder(before.palette);
        const NamesAndOrder now = namesAndOrder(after.palette);
        Json &names = out["names"];
        for (const MonthDateColor &builtIn : MonthDateColor::builtIns()) {
            const QString name = *builtIn.colorName();
            const std::optional<QString> was = old.names.contains(name) ? std::optional(old.names[name]) : std::nullopt;
            const std::optional<QString> is = now.names.contains(name) ? std::optional(now.names[name]) : std::nullopt;
            // Compares the two local palettes, not the payload, so a label that exists only in the
            // payload stays. A label changed from "Work" to "Home" is overwritten, one that was
            // removed is erased, and an unchanged one is left alone.
            if (was == is)
                continue;
            if (is)
                names[json::toStd(name)] = json::toStd(*is);
            else
                names.erase(json::toStd(name));
        }
        // A change of label alone keeps the received order, including names in it that match no
        // built-in colour and so never reached the palette.
        if (old.order != now.order)
            out["order"] = stringArray(now.order);
    }
    out["opacity"] = after.opacityConfigured ? Json(after.configuredOpacity) : Json(nullptr);
    return out;
}

// The months whose colour or received name of some date differs.
QSet<QString> changedMonths(const Document &before, const Document &after)
{
    QSet<QString> months;
    // One walk over both sorted maps: a look-up per day made each save of a
    // year's worth of months cost far more than its encoding.
    const auto compare = [&](const auto &a, const auto &b) {
        // Maps that still share their data cannot differ, so a map the change left alone costs
        // nothing to compare.
        if (a.isSharedWith(b))
            return;
        auto i = a.begin();
        auto j = b.begin();
        while (i != a.end() || j != b.end()) {
            // The smaller key is the one the other map lacks: a day only in the old map was
            // removed, a day only in the new one was added, and both mark their month. Where the
            // keys meet, only a different value counts. For example, 2024-05-31 against 2024-06-01
            // marks 2024-05 first and moves only the old side on.
            if (j == b.end() || (i != a.end() && i.key() < j.key())) {
                months.insert(monthOf(i.key()));
                ++i;
            } else if (i == a.end() || j.key() < i.key()) {
                months.insert(monthOf(j.key()));
                ++j;
            } else {
                if (i.value() != j.value())
                    months.insert(monthOf(i.key()));
                ++i;
                ++j;
            }
        }
    };
    compare(before.dates, after.dates);
    compare(before.syncDates, after.syncDates);
    return months;
}

// Looks up " Red " as "red". The exact MonthDateColor::colorOfName is used instead where the
// received spelling itself matters.
std::optional<quint32> builtInByLooseName(const QString &name)
{
    return MonthDateColor::colorOfName(name.trimmed().toLower());
}

// One day colour of an archive: "yyyy-MM-dd" first, then what a date-time may
// follow with; the key is the UTC date of the value (a text without an offset
// keeps its own date).
std::optional<QString> archiveDateKey(const QString &text)
{
    static const QRegularExpression prefix(QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})(T|$)"));
    const QRegularExpressionMatch m = prefix.match(text);
    if (!m.hasMatch()
        || !CivilDate::isValid(m.capturedView(1).toInt(), m.capturedView(2).toInt(), m.capturedView(3).toInt()))
        return std::nullopt;
    const std::optional<iso8601::DateTimeParts> parts = iso8601::parse(text);
    if (!parts)
        return std::nullopt;
    // Without an offset there is nothing to convert, so the written date is the key.
    if (!parts->offsetSeconds)
        return parts->date.toString();
    const std::optional<Instant> instant = iso8601::parseInstant(text);
    if (!instant)
        return std::nullopt;
    // For 2024-01-01T00:30:00+09:00 the instant is 15:30 UTC of the day before, so the key is
    // 2023-12-31. Flooring keeps instants before the epoch on their own day: -1 microsecond gives
    // day -1, where plain division would give 0.
    return CivilDate::fromDayNumber(Instant::floorDiv(instant->micros(), 86400000000LL)).toString();
}

// Gathers the day colours of an archive and of those nested in it. Inner archives are walked first
// and an insert replaces what is there, so on the same date the outer archive wins over an inner
// one, and a later entry over an earlier one in the same list.
void walkArchive(const Json &map, int level, std::unordered_set<const Json *> &visited, DateColors &found)
{
    // The caller starts at level 1, so 32 levels are read and deeper ones are skipped without an
    // error. The set holds node addresses and keeps a node from being read twice.
    if (level > kMaxArchiveDepth || !visited.insert(&map).second)
        return;
    if (const Json *archives = json::find(map, "archives"); archives && archives->is_array())
        for (const Json &inner : *archives)
            if (inner.is_object())
                walkArchive(inner, level + 1, visited, found);
    const Json *data = json::find(map, "data");
    const Json *core = data && data->is_object() ? json::find(*data, "coreData") : nullptr;
    const Json *holidays = core && core->is_object() ? json::find(*core, "holidays") : nullptr;
    if (!holidays || !holidays->is_array())
        return;
    for (const Json &entry : *holidays) {
        if (!entry.is_object())
            continue;
        const std::optional<QString> date = json::optString(entry, "date");
        const std::optional<QString> color = json::optString(entry, "color");
        if (!date || !color)
            continue;
        // An entry with an unknown colour name or an unusable date is skipped, so it does not stop
        // the rest of the import.
        const std::optional<quint32> argb = builtInByLooseName(*color);
        const std::optional<QString> key = argb ? archiveDateKey(*date) : std::nullopt;
        if (key)
            found.insert(*key, *argb);
    }
}

// Covers only the dates and colours that were found, in date order. Two archives that differ
// elsewhere but give the same colours share a digest and count as the same import.
QString importDigestOf(const DateColors &colors)
{
    Json object = Json::object();
    for (auto it = colors.begin(); it != colors.end(); ++it)
        object[json::toStd(it.key())] = it.value();
    return QString::fromLatin1(QCryptographicHash::hash(json::dump(object), QCryptographicHash::Md5).toHex());
}

} // namespace

struct MonthCalendarDecorationStore::Impl {
    MonthCalendarDecorationStore *owner = nullptr;
    // Used when activate() gets no storage. isGuest() compares the active storage with this one by
    // pointer, not by content.
    std::shared_ptr<StorageService> guestStorage;
    std::shared_ptr<StorageService> activeStorage;
    std::optional<QString> accountKey;

    Document doc;
    // Kept in memory only: it is not part of the document and survives an account switch.
    double fallbackOpacity = defaultOpacity;
    // Takes the place of the saved opacity on display until a save ends with no newer preview, or
    // the account is switched.
    std::optional<double> pendingPreview;
    quint64 previewGeneration = 0;
    qint64 settingsRevision = 0;
    // A month without an entry is at revision 0. A switch clears this map and settingsRevision, so
    // their values can be compared only within one switchGeneration.
    QHash<QString, qint64> monthRevisions;
    int switches = 0; // switches asked for and not finished
    quint64 switchGeneration = 0;
    // Moves on when a load finds text, when a write is adopted and when a switch clears the
    // document. A switch does not set it back.
    quint64 documentRevision = 0;
    bool loaded = false;
    bool disposed = false;
    Broadcast<PersonalDataType> changes;
    SharedLoad load;
    SerialChain chain;

    void notify()
    {
        // The owner is a plain pointer that the destructor clears, and a coroutine may still get
        // here afterwards.
        if (owner && !disposed)
            owner->notifyListeners();
    }

    // The document is replaced only after the text has parsed, so a failed read or parse leaves it
    // as it was and loaded stays unset. A storage without text counts as loaded, with the document
    // as it stands.
    static Task<> loadActive(std::shared_ptr<Impl> d)
    {
        // Holds the storage through the read, even if activeStorage is replaced meanwhile.
        const std::shared_ptr<StorageService> storage = d->activeStorage;
        auto reading = storage->read();
        const std::optional<QString> text = co_await std::move(reading);
        if (text) {
            d->doc = parseDocument(*text);
            ++d->documentRevision;
        }
        d->loaded = true;
        d->notify();
    }

    static Task<> initialize(std::shared_ptr<Impl> d)
    {
        auto loading = d->load.run([d] { return loadActive(d); });
        co_await std::move(loading);
    }

    // Gives true once the changed document is saved, even if its content came out the same, and
    // false with nothing written when the guard no longer holds or the digest is already recorded.
    // On an exception before the save completes, the document in memory, the revisions and the
    // listeners are left untouched.
    static Task<bool> write(std::shared_ptr<Impl> d, Change change)
    {
        // Refused before queuing: behind a running switch the change would be applied to the next
        // account's document instead of the one it was meant for.
        if (d->switches > 0)
            throw AccountChangedError(QStringLiteral("The date color account changed"));
        auto turn = co_await d->chain.acquire();
        {
            auto loading = initialize(d);
            co_await std::move(loading);
        }
        // Asked only now, because waiting for the turn and for the load may take long enough for
        // the reason behind the change to lapse.
        if (change.current && !change.current())
            co_return false;
        // Tested within the turn, so that of two queued imports with the same content the second
        // finds the digest of the first.
        if (change.importDigest && d->doc.imports.count(*change.importDigest))
            co_return false;

        const Document &before = d->doc;
        // The change works on a copy whose untouched maps stay shared with the current document,
        // which changedMonths uses to skip them.
        Document next = before;
        if (change.dates)
            next.dates = change.dates(before.dates);
        if (change.wireDates)
            next.syncDates = change.wireDates(before.syncDates);
        if (change.palette) {
            next.palette = change.palette(before.palette);
            validatePalette(next.palette);
        }
        if (!change.remoteSettings) {
            next.configuredOpacity = normalizedOpacity(change.opacity.value_or(before.configuredOpacity));
            // A local change can set this flag but never clear it; only received settings or an
            // account switch can.
            next.opacityConfigured = before.opacityConfigured || change.opacity.has_value();
        } else {
            const Json *remote = json::find(*change.remoteSettings, "opacity");
            // Received settings decide alone: a missing or null opacity brings back the default
            // and clears the flag, even if a local opacity was configured before.
            const bool given = remote && !remote->is_null();
            if (given && !remote->is_number())
                fail("Invalid date color opacity");
            next.configuredOpacity = normalizedOpacity(given ? remote->get<double>() : defaultOpacity);
            next.opacityConfigured = given;
        }
        // Received settings count here only through the palette change that
        // replaceSettingsFromSync sends with them.
        const bool settingsChanged = change.palette || change.opacity;
        if (change.remoteSettings)
            next.syncSettings = change.remoteSettings;
        else if (settingsChanged)
            next.syncSettings = shared_json::share(locallyChangedSettings(before, next, bool(change.palette)));
        if (change.importDigest)
            next.imports.insert(*change.importDigest);

        {
            // Saved before the document in memory is replaced, so that a failing storage does not
            // leave a change on display that was never stored.
            const std::shared_ptr<StorageService> storage = d->activeStorage;
            auto writing = storage->write(encodeDocument(next));
            co_await std::move(writing);
        }

        // Has to come before the move below, while d->doc still holds the old state to compare
        // with.
        const QSet<QString> months = changedMonths(d->doc, next);
        d->doc = std::move(next);
        ++d->documentRevision;
        for (const QString &month : months)
            ++d->monthRevisions[month];
        if (settingsChanged)
            ++d->settingsRevision;
        d->notify();
        // A change with a guard, such as a sync replacement passes on, stays off this channel and
        // reaches only the ordinary listeners. Changes without a guard, meaning local edits and
        // archive imports, are announced here by kind.
        if (!change.current && !d->disposed) {
            if (!months.isEmpty())
                d->changes.send(PersonalDataType::dateColorMonth);
            if (settingsChanged)
                d->changes.send(PersonalDataType::dateColorSettings);
        }
        co_return true;
    }

    static Task<> activate(std::shared_ptr<Impl> d, std::shared_ptr<StorageService> storage, std::optional<QString> key)
    {
        // No storage means the guest, and a key passed along with it is dropped.
        if (!storage) {
            storage = d->guestStorage;
            key.reset();
        }
        // Already on the requested storage and key, so only the load is ensured. While a switch is
        // pending, activeStorage may still be the one being left, and the comparison would prove
        // nothing.
        if (d->switches == 0 && storage == d->activeStorage && key == d->accountKey) {
            auto loading = initialize(d);
            co_await std::move(loading);
            co_return;
        }
        // Raised before waiting for the turn, so new writes are refused at once and the display
        // turns to neutral values while the turn is awaited. It is a count because switches can
        // overlap, and the store stays in the switching state until the last one ends.
        ++d->switches;
        ++d->switchGeneration;
        d->notify();
        try {
            auto turn = co_await d->chain.acquire();
            // A load started by initialize() alone takes no turn and may still be running. Without
            // this wait, its text could arrive after the reset below and put the old account's
            // colours into the new document.
            if (d->load.isRunning()) {
                try {
                    auto loading = initialize(d);
                    co_await std::move(loading);
                } catch (...) {
                    // The document being left; its failure no longer matters.
                }
            }
            d->activeStorage = storage;
            d->accountKey = key;
            // Cleared before the new load, so a storage that fails to load shows defaults and not
            // the colours of the account just left.
            d->doc = Document{};
            ++d->documentRevision;
            d->pendingPreview.reset();
            ++d->previewGeneration;
            d->settingsRevision = 0;
            d->monthRevisions.clear();
            d->loaded = false;
            d->load.reset();
            auto loading = initialize(d);
            co_await std::move(loading);
        } catch (...) {
            // The count has to come down on failure too, or later writes would all be refused. The
            // new storage stays active if only its load failed.
            --d->switches;
            d->notify();
            throw;
        }
        --d->switches;
        d->notify();
    }
};

MonthCalendarDecorationStore::MonthCalendarDecorationStore()
    : MonthCalendarDecorationStore(DevicePreferences::storage(guestKey))
{
}

MonthCalendarDecorationStore::MonthCalendarDecorationStore(std::shared_ptr<StorageService> guestStorage)
    : d_(std::make_shared<Impl>())
{
    d_->owner = this;
    d_->guestStorage = guestStorage;
    d_->activeStorage = guestStorage;
}

MonthCalendarDecorationStore::~MonthCalendarDecorationStore()
{
    // Writes still queued finish on their own; they only stop notifying.
    d_->owner = nullptr;
    d_->disposed = true;
    d_->changes.close();
}

Task<> MonthCalendarDecorationStore::initialize() { return Impl::initialize(d_); }

bool MonthCalendarDecorationStore::isLoaded() const { return d_->loaded; }
const MonthCalendarDecorationStore::DateColors &MonthCalendarDecorationStore::dates() const { return d_->doc.dates; }
const MonthCalendarDecorationStore::ColorNames &MonthCalendarDecorationStore::syncDates() const
{
    return d_->doc.syncDates;
}
const MonthCalendarDecorationStore::Palette &MonthCalendarDecorationStore::palette() const { return d_->doc.palette; }
bool MonthCalendarDecorationStore::opacityConfigured() const { return d_->doc.opacityConfigured; }
double MonthCalendarDecorationStore::fallbackOpacity() const { return d_->fallbackOpacity; }
quint64 MonthCalendarDecorationStore::previewGeneration() const { return d_->previewGeneration; }
bool MonthCalendarDecorationStore::isGuest() const { return d_->activeStorage == d_->guestStorage; }
const std::optional<QString> &MonthCalendarDecorationStore::accountKey() const { return d_->accountKey; }
bool MonthCalendarDecorationStore::isSwitching() const { return d_->switches > 0; }
quint64 MonthCalendarDecorationStore::switchGeneration() const { return d_->switchGeneration; }

quint64 MonthCalendarDecorationStore::documentRevision() const { return d_->documentRevision; }
bool MonthCalendarDecorationStore::isDisposed() const { return d_->disposed; }
Broadcast<PersonalDataType> &MonthCalendarDecorationStore::changes() { return d_->changes; }
qint64 MonthCalendarDecorationStore::settingsRevision() const { return d_->settingsRevision; }

qint64 MonthCalendarDecorationStore::monthRevision(const QString &month) const
{
    return d_->monthRevisions.value(month, 0);
}

double MonthCalendarDecorationStore::opacity() const
{
    // Colours and opacity of the account being left must not show during a switch;
    // displayPalette() falls back to the built-ins for the same reason.
    if (isSwitching())
        return d_->fallbackOpacity;
    if (d_->pendingPreview)
        return *d_->pendingPreview;
    return d_->doc.opacityConfigured ? d_->doc.configuredOpacity : d_->fallbackOpacity;
}

MonthCalendarDecorationStore::Palette MonthCalendarDecorationStore::displayPalette() const
{
    if (isSwitching())
        return MonthDateColor::builtIns();
    return displayOf(d_->doc.palette);
}

Task<bool> MonthCalendarDecorationStore::write(Change change) { return Impl::write(d_, std::move(change)); }

Task<bool> MonthCalendarDecorationStore::paint(CivilDate date, std::optional<qint64> color)
{
    if (color && (*color < 0 || *color > kMaxColor))
        throw FormatError(QStringLiteral("Invalid color"));
    const QString key = date.toString();
    Change change;
    // A painted date never keeps a name received verbatim.
    change.wireDates = [key](ColorNames names) {
        names.remove(key);
        return names;
    };
    change.dates = [key, color](DateColors dates) {
        // Painting a date with the colour it already has clears it, as does passing no colour:
        // 0xFFFF0000 painted twice leaves the date unpainted. The comparison runs within the
        // write's turn, so it sees the result of writes queued earlier, not the state at the time
        // of the call.
        if (color && (!dates.contains(key) || dates.value(key) != quint32(*color)))
            dates.insert(key, quint32(*color));
        else
            dates.remove(key);
        return dates;
    };
    auto writing = Impl::write(d_, std::move(change));
    co_return co_await std::move(writing);
}

void MonthCalendarDecorationStore::useFallbackOpacity(double value)
{
    const double next = normalizedOpacity(value);
    if (next == d_->fallbackOpacity)
        return;
    d_->fallbackOpacity = next;
    // A configured opacity hides the fallback, so there is nothing new to show in that case.
    if (!d_->doc.opacityConfigured)
        d_->notify();
}

void MonthCalendarDecorationStore::previewOpacity(double value)
{
    if (isSwitching())
        return;
    const double next = normalizedOpacity(value);
    // An empty preview equals no value, so the first preview gets through even when it matches the
    // saved opacity.
    if (d_->pendingPreview == next)
        return;
    d_->pendingPreview = next;
    ++d_->previewGeneration;
    d_->notify();
}

Task<bool> MonthCalendarDecorationStore::saveOpacity(double value)
{
    // Keeps the state alive for the lines after the wait, when the store itself may be gone.
    const std::shared_ptr<Impl> d = d_;
    const quint64 generation = d->previewGeneration;
    Change change;
    change.opacity = value;
    std::exception_ptr error;
    bool written = false;
    try {
        auto writing = Impl::write(d, std::move(change));
        written = co_await std::move(writing);
    } catch (...) {
        error = std::current_exception();
    }
    // If the preview moved during the save, say from generation 5 to 6, the newer one stays on
    // display. Otherwise it is dropped, after a failure as well, so that the display returns to
    // what is actually saved.
    if (d->previewGeneration == generation) {
        d->pendingPreview.reset();
        d->notify();
    }
    if (error)
        std::rethrow_exception(error);
    co_return written;
}

// The edit sees only what displayPalette() would show outside a switch, one entry per built-in
// colour, and may reorder or relabel those entries. Custom colours are kept from it and put back
// at the end.
Task<bool> MonthCalendarDecorationStore::updateDisplayPalette(std::function<Palette(Palette)> edit)
{
    Change change;
    change.palette = [edit = std::move(edit)](Palette current) {
        const Palette edited = edit(displayOf(current));
        QSet<quint32> colors;
        for (const MonthDateColor &entry : edited)
            if (MonthDateColor::isBuiltIn(entry.color()))
                colors.insert(entry.color());
        // The right length together with the right number of distinct built-in colours means each
        // occurs exactly once. A custom colour, a repeat or a missing entry throws before anything
        // is saved.
        if (edited.size() != MonthDateColor::builtInCount || colors.size() != MonthDateColor::builtInCount)
            fail("Invalid source date color palette");
        return edited + customColors(current);
    };
    auto writing = Impl::write(d_, std::move(change));
    co_return co_await std::move(writing);
}

Task<> MonthCalendarDecorationStore::activate(std::shared_ptr<StorageService> storage, std::optional<QString> key)
{
    return Impl::activate(d_, std::move(storage), std::move(key));
}

void MonthCalendarDecorationStore::dispose()
{
    // Silences the store while its state stays readable; writes still reach the storage.
    d_->disposed = true;
    d_->changes.close();
}

MonthCalendarDecorationStore::ColorNames MonthCalendarDecorationStore::syncDateColors() const
{
    ColorNames out;
    // The visit runs in ascending date order, so the end is always the right hint and each insert
    // is an append.
    visitSyncDateColors([&out](const QString &date, const QString &name) { out.insert(out.cend(), date, name); });
    return out;
}

void MonthCalendarDecorationStore::visitSyncDateColors(
    const std::function<void(const QString &date, const QString &name)> &visit) const
{
    static const QHash<quint32, QString> builtInNames = [] {
        QHash<quint32, QString> names;
        for (const MonthDateColor &color : MonthDateColor::builtIns())
            if (const std::optional<QString> name = color.colorName())
                names.insert(color.color(), *name);
        return names;
    }();
    // Both maps in date order at once; a name received for a date wins over its painted colour.
    const DateColors &painted = d_->doc.dates;
    const ColorNames &received = d_->doc.syncDates;
    auto p = painted.cbegin();
    auto r = received.cbegin();
    while (p != painted.cend() || r != received.cend()) {
        if (r == received.cend() || (p != painted.cend() && p.key() < r.key())) {
            // A painted colour without a built-in name cannot be expressed as a name and is left
            // out.
            const auto name = builtInNames.constFind(p.value());
            if (name != builtInNames.cend())
                visit(p.key(), *name);
            ++p;
            continue;
        }
        // Steps over the painted colour of the same date, so each date is visited once, with its
        // received name.
        if (p != painted.cend() && p.key() == r.key())
            ++p;
        visit(r.key(), r.value());
        ++r;
    }
}

MonthCalendarDecorationStore::ColorNames MonthCalendarDecorationStore::syncDateColorsOfMonth(const QString &month) const
{
    const QString prefix = month + u'-';
    ColorNames out;
    const DateColors &dates = d_->doc.dates;
    // For the month 2024-05 the walk starts at the first key not below "2024-05-" and ends at the
    // first one without that prefix, such as 2024-06-01, so other months are not scanned.
    for (auto it = dates.lowerBound(prefix); it != dates.end() && it.key().startsWith(prefix); ++it)
        if (const std::optional<QString> name = MonthDateColor::colorNameOf(it.value()))
            out.insert(it.key(), *name);
    // Taken second so that a received name replaces the painted one, the same precedence as in
    // visitSyncDateColors.
    const ColorNames &received = d_->doc.syncDates;
    for (auto it = received.lowerBound(prefix); it != received.end() && it.key().startsWith(prefix); ++it)
        out.insert(it.key(), it.value());
    return out;
}

Json MonthCalendarDecorationStore::settingsPayload() const { return payloadOf(d_->doc); }

bool MonthCalendarDecorationStore::settingsAreDefault() const
{
    // Stored sync settings count as not default, whatever they contain.
    return !d_->doc.syncSettings && !d_->doc.opacityConfigured && isDefaultPalette(d_->doc.palette);
}

// The days are keyed by the day part alone: "05" in month "2024-05" becomes 2024-05-05. A received
// name that matches a built-in only loosely, such as one with capitals, both colours the day and
// is kept verbatim in syncDates.
Task<bool> MonthCalendarDecorationStore::replaceMonthFromSync(QString month, ColorNames days, Guard current)
{
    const QString prefix = month + u'-';
    Change change;
    change.current = std::move(current);
    // A month's days sit together in the sorted maps, from the first key at the prefix.
    change.dates = [prefix, days](DateColors dates) {
        for (auto it = dates.lowerBound(prefix); it != dates.end() && it.key().startsWith(prefix);) {
            // Custom colours stay, since uploads leave them out and their absence from the
            // received days does not mean they were removed. A received built-in colour for the
            // same day still replaces one.
            if (MonthDateColor::isBuiltIn(it.value()))
                it = dates.erase(it);
            else
                ++it;
        }
        for (auto it = days.begin(); it != days.end(); ++it)
            if (const std::optional<quint32> color = builtInByLooseName(it.value()))
                dates.insert(prefix + it.key(), *color);
        return dates;
    };
    change.wireDates = [prefix, days](ColorNames names) {
        for (auto it = names.lowerBound(prefix); it != names.end() && it.key().startsWith(prefix);)
            it = names.erase(it);
        // Anything but an exact built-in name goes back unchanged on the next upload.
        for (auto it = days.begin(); it != days.end(); ++it)
            if (!MonthDateColor::colorOfName(it.value()))
                names.insert(prefix + it.key(), it.value());
        return names;
    };
    auto writing = Impl::write(d_, std::move(change));
    co_return co_await std::move(writing);
}

Task<bool> MonthCalendarDecorationStore::replaceSettingsFromSync(SharedJson settings, Guard current)
{
    // Names and order are checked before anything is queued, and null settings fail the same
    // check. The opacity is checked later, in Impl::write.
    const Json *names = settings && settings->is_object() ? json::find(*settings, "names") : nullptr;
    const Json *order = settings && settings->is_object() ? json::find(*settings, "order") : nullptr;
    if (!names || !names->is_object()
        || std::any_of(names->begin(), names->end(), [](const Json &v) { return !v.is_string(); }))
        throw TypeError(QStringLiteral("names"));
    if (!order || !order->is_array()
        || std::any_of(order->begin(), order->end(), [](const Json &v) { return !v.is_string(); }))
        throw TypeError(QStringLiteral("order"));

    QStringList candidates;
    for (const Json &name : *order)
        candidates.append(json::fromStd(name.get<std::string>()));
    // The comparison is by exact spelling, so a built-in received as "Red" is added again as
    // "red". displayOf keeps the first entry of a colour, which is the received one.
    for (const MonthDateColor &builtIn : MonthDateColor::builtIns())
        if (!candidates.contains(*builtIn.colorName()))
            candidates.append(*builtIn.colorName());
    Palette received;
    for (const QString &candidate : candidates) {
        const std::optional<quint32> color = builtInByLooseName(candidate);
        // An unknown name gets no palette entry, but it remains in the stored settings and goes
        // back with the next upload.
        if (!color)
            continue;
        const std::optional<QString> label = json::optString(*names, json::toStd(candidate));
        received.append(MonthDateColor(candidate, *color, label.value_or(QString())));
    }

    Change change;
    change.current = std::move(current);
    change.remoteSettings = settings;
    change.palette = [received](Palette now) { return received + customColors(now); };
    auto writing = Impl::write(d_, std::move(change));
    co_return co_await std::move(writing);
}

Task<> MonthCalendarDecorationStore::importJapanArchive(SharedJson archive)
{
    // Only the guest document takes archives; for an account or during a switch the call ends
    // without an error.
    if (!archive || !archive->is_object() || !isGuest() || isSwitching())
        co_return;
    DateColors imported;
    std::unordered_set<const Json *> visited;
    walkArchive(*archive, 1, visited, imported);
    if (imported.isEmpty())
        co_return;
    Change change;
    // Saved together with the colours, so the same content is not taken in again and a day cleared
    // after the import does not come back.
    change.importDigest = importDigestOf(imported);
    change.dates = [imported](const DateColors &painted) {
        // Starts from the imported days and lays the painted ones over them, so a colour already
        // in the document wins on a shared date.
        DateColors out = imported;
        for (auto it = painted.begin(); it != painted.end(); ++it)
            out.insert(it.key(), it.value());
        return out;
    };
    auto writing = Impl::write(d_, std::move(change));
    co_await std::move(writing);
}
