/*
 * Fills, reads and writes the preferences bag from one table of keys and defaults. fromJson
 * filters a Json object into a map of stored values, and the type held by a key's table default
 * decides which type it accepts. The index operator looks in that map first and falls back to the
 * table, while six special keys live outside the table and follow rules of their own. toJson
 * merges both sources, so its output holds defaults as well as stored values. The table and the
 * structures derived from it are built on first use and only read afterwards.
 */
#include "shared/models/japan_preferences.h"

#include "shared/utils/json.h"

#include <QSet>
#include <algorithm>
#include <stdexcept>
#include <vector>

namespace {

// The default also declares the key's type, since fromJson branches on the alternative it holds.
// Hence the explicit qint64(...) and QString(...) wrappers in the table: 0.5 makes a double key,
// qint64(0) an integer key.
struct TableEntry {
    QString key;
    PreferenceValue defaultValue;
};

using L = QLatin1String;

const std::vector<TableEntry> &table()
{
    // The order here is the order of tableKeys and of the keys toJson writes. A new default must
    // lie inside its own range or list, or it would not survive being written by toJson and read
    // again.
    static const std::vector<TableEntry> entries = {
        {L("lastSeenWelcomeVersion"), QString()},
        {L("hasCompletedInitialSetup"), false},
        {L("hasCompletedMenuSetup"), false},
        {L("duoWorkspaceSplitFraction"), 0.5},
        {L("showTopLeftAIButton"), false},
        {L("topNavigationStyleRawValue"), QString(L("stepper"))},
        {L("enableCalendarMutationSpeech"), true},
        {L("appIconBadge"), qint64(0)},
        {L("showWeather"), false},
        {L("weatherLocationName"), QString()},
        {L("weatherLocationQuery"), QString()},
        {L("enableAppLock"), false},
        {L("japaneseCalendarDisplayMode"), QString(L("gregorian"))},
        {L("notificationSound"), QString(L("chime"))},
        {L("showLocation"), true},
        {L("showCustomColor"), true},
        {L("showTimeZone"), true},
        {L("showImage"), true},
        {L("eventCreationFieldsConfigured"), false},
        {L("themeImage"), QString(L("theme1"))},
        {L("enableLightModeTimeSettings"), false},
        {L("lightModeStartTime"), qint64(6)},
        {L("darkModeStartTime"), qint64(18)},
        {L("lightModeAccentColor"), qint64(0xFF1F803F)},
        {L("darkModeAccentColor"), qint64(0xFF47BE6C)},
        {L("eventListMaxVisibleRows"), qint64(4)},
        {L("eventListDisplayMode"), QString(L("inline"))},
        {L("dayDisplayMode"), QString(L("allEventsList"))},
        {L("todoDatePickerMode"), QString(L("full"))},
        {L("todoFilterMode"), qint64(0)},
        {L("weekViewHourHeight"), 40.0},
        {L("weekDisplayMode"), QString(L("list"))},
        {L("weekListLayoutStyle"), QString(L("left3_right2plus2_vertical"))},
        {L("showLeadingPartialWeekInPreviousMonth"), false},
        {L("eventCrossDay"), true},
        {L("showImageThumbnail"), true},
        {L("eventPastColorOpacity"), 1.0},
        {L("weekdayBgColorOpacity"), 0.35},
        {L("holidayBgColor"), qint64(0xFFF44336)},
        {L("holidayBgColorOpacity"), 0.3},
        {L("mondayWidth"), QString(L("AUTO"))},
        {L("tuesdayWidth"), QString(L("AUTO"))},
        {L("wednesdayWidth"), QString(L("AUTO"))},
        {L("thursdayWidth"), QString(L("AUTO"))},
        {L("fridayWidth"), QString(L("AUTO"))},
        {L("saturdayWidth"), QString(L("AUTO"))},
        {L("sundayWidth"), QString(L("AUTO"))},
    };
    return entries;
}

// The texts fromJson accepts for a key. A string key missing here takes any text, except the
// weekday widths, which are checked against kWidthValues.
const QHash<QString, QStringList> &enumeratedLists()
{
    static const QHash<QString, QStringList> lists = {
        {L("weekDisplayMode"), {L("grid"), L("list"), L("rows")}},
        {L("weekListLayoutStyle"),
         {L("left3_right2plus2_vertical"), L("left4_right3"), L("left3_right4"), L("left3_right3_plus1_fullwidth"),
          L("top1_fullwidth_bottom3plus3")}},
        {L("dayDisplayMode"),
         {L("calendarGrouped"), L("timelineBlocks"), L("allEventsList"), L("infiniteScrollList"),
          L("infiniteStrips")}},
        {L("todoDatePickerMode"), {L("full"), L("minimal")}},
        {L("eventListDisplayMode"), {L("inline"), L("bottom"), L("pop")}},
        {L("japaneseCalendarDisplayMode"), {L("gregorian"), L("japaneseEra"), L("japaneseEraAndGregorian")}},
        {L("themeImage"), {QString(), L("theme1"), L("theme2"), L("theme3"), L("theme5"), L("theme6")}},
        {L("notificationSound"),
         {L("none"), L("default"), L("alarm"), L("bell"), L("call"), L("chime"), L("funny"), L("horn"), L("message"),
          L("ping1"), L("ping2")}},
    };
    return lists;
}

const QStringList kWidthValues = {L("S"), L("AUTO"), L("L")};

// Inclusive bounds for the integer keys of the table, used for clamping. A new integer key without
// a case of its own gets the last range.
std::pair<qint64, qint64> intRange(const QString &key)
{
    // Matches by suffix, so both start times, lightModeStartTime and darkModeStartTime, are kept
    // as hours 0 to 23; a new integer key ending in "Time" would fall under this rule too.
    if (key.endsWith(L("Time")))
        return {0, 23};
    if (key == L("eventListMaxVisibleRows"))
        return {2, 8};
    if (key == L("appIconBadge"))
        return {0, 3};
    if (key == L("todoFilterMode"))
        return {0, 2};
    // What is left are the three colour keys, which may take any unsigned 32-bit value.
    return {0, 0xFFFFFFFFLL};
}

std::pair<double, double> doubleRange(const QString &key)
{
    if (key == L("weekViewHourHeight"))
        return {30.0, 160.0};
    if (key == L("weekdayBgColorOpacity"))
        return {0.1, 0.5};
    if (key == L("holidayBgColorOpacity"))
        return {0.2, 0.6};
    if (key == L("eventPastColorOpacity"))
        return {0.2, 1.0};
    // In the table only duoWorkspaceSplitFraction gets here; the other double keys have narrower
    // or larger ranges above.
    return {0.0, 1.0};
}

const QString kMacosUseSystemColors = L("macosUseSystemColors");
const QString kWindowsUseSystemColors = L("windowsUseSystemColors");
const QString kDesktopWeekendDefaultsVersion = L("desktopWeekendDefaultsVersion");
const QString kRecentTimeZones = L("recentTimeZones");
const QString kMonthEventListOpenKey = L("monthEventListOpen");
const QString kHorizontalMonthEventListVisibleKey = L("horizontalMonthEventListVisible");

constexpr int kMaxRecentTimeZones = 5;
constexpr int kMaxZoneIdLength = 100;

Json toJsonValue(const PreferenceValue &value)
{
    // The lambda is compiled for every alternative, so the Qt types need their own branches; bool,
    // qint64 and double convert to Json directly and keep their type.
    return std::visit(
        [](const auto &v) -> Json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, QString>) {
                return v.toStdString();
            } else if constexpr (std::is_same_v<T, QStringList>) {
                Json out = Json::array();
                for (const QString &s : v)
                    out.push_back(s.toStdString());
                return out;
            } else {
                return v;
            }
        },
        value);
}

// Leaves the key out when optBool yields nothing, so that each getter can apply its own rule for
// an absent flag.
void copyBool(const Json &in, const QString &key, JapanPreferences::Values &out)
{
    if (auto v = json::optBool(in, key.toStdString()))
        out.insert(key, *v);
}

} // namespace

const JapanPreferences &JapanPreferences::empty()
{
    static const JapanPreferences bag;
    return bag;
}

const QStringList &JapanPreferences::tableKeys()
{
    static const QStringList keys = [] {
        QStringList out;
        for (const TableEntry &e : table())
            out.append(e.key);
        return out;
    }();
    return keys;
}

const PreferenceValue *JapanPreferences::tableDefault(const QString &key)
{
    // The pointers lead into the static table, which never changes after it is built, so callers
    // may keep them. The table must not become a container that is altered or rebuilt later.
    static const QHash<QString, const PreferenceValue *> index = [] {
        QHash<QString, const PreferenceValue *> out;
        for (const TableEntry &e : table())
            out.insert(e.key, &e.defaultValue);
        return out;
    }();
    return index.value(key, nullptr);
}

// Judges each key separately, so a bad value costs only that key, which then reads as its default
// or as absent. The special keys are handled first, each with its own check, then the table keys
// by type. Names known to neither group are dropped.
JapanPreferences JapanPreferences::fromJson(const Json &value)
{
    if (!value.is_object())
        return empty();
    Values out;

    copyBool(value, kMacosUseSystemColors, out);
    copyBool(value, kWindowsUseSystemColors, out);

    // A negative version is dropped rather than clamped, so the getter reports 0 for it as for an
    // absent one.
    if (auto version = json::optInt(value, kDesktopWeekendDefaultsVersion.toStdString()); version && *version >= 0)
        out.insert(kDesktopWeekendDefaultsVersion, *version);

    if (const Json *zones = json::find(value, kRecentTimeZones.toStdString()); zones && zones->is_array()) {
        QStringList kept;
        QSet<QString> seen;
        for (const Json &e : *zones) {
            // The limit counts zones kept, not entries read, so skipped entries take up no place.
            // The first occurrence sets the order: ["UTC", 5, "UTC", "Asia/Tokyo"] gives UTC,
            // Asia/Tokyo.
            if (kept.size() >= kMaxRecentTimeZones)
                break;
            if (!e.is_string())
                continue;
            const QString zone = json::fromStd(e.get_ref<const std::string &>());
            if (zone.isEmpty() || zone.size() > kMaxZoneIdLength || seen.contains(zone))
                continue;
            seen.insert(zone);
            kept.append(zone);
        }
        // Any array stores the key, even when no entry survives; toJson leaves such an empty list
        // out again.
        out.insert(kRecentTimeZones, kept);
    }

    copyBool(value, kMonthEventListOpenKey, out);
    copyBool(value, kHorizontalMonthEventListVisibleKey, out);

    const auto &lists = enumeratedLists();
    for (const TableEntry &entry : table()) {
        const Json *stored = json::find(value, entry.key.toStdString());
        if (!stored)
            continue;
        std::optional<PreferenceValue> accepted;
        if (std::holds_alternative<bool>(entry.defaultValue)) {
            if (stored->is_boolean())
                accepted = stored->get<bool>();
        } else if (std::holds_alternative<QString>(entry.defaultValue)) {
            if (stored->is_string()) {
                const QString s = json::fromStd(stored->get_ref<const std::string &>());
                const auto list = lists.constFind(entry.key);
                // A text outside its list is refused, not replaced here: "M" for mondayWidth
                // leaves the key unset and it reads as "AUTO".
                const bool member = list != lists.cend()             ? list->contains(s)
                                    : entry.key.endsWith(L("Width")) ? kWidthValues.contains(s)
                                                                     : true;
                if (member)
                    accepted = s;
            }
        } else if (std::holds_alternative<qint64>(entry.defaultValue)) {
            if (auto i = json::asInt(*stored)) {
                // Numbers out of range are pulled to the nearest bound instead of refused: 12 for
                // eventListMaxVisibleRows is stored as 8, and -1 for appIconBadge as 0.
                const auto [lo, hi] = intRange(entry.key);
                accepted = std::clamp(*i, lo, hi);
            }
        } else if (auto d = json::asFiniteDouble(*stored)) {
            // The last alternative left for a table default is double. A stored weekViewHourHeight
            // of 200 becomes 160, one of 10 becomes 30.
            const auto [lo, hi] = doubleRange(entry.key);
            accepted = std::clamp(*d, lo, hi);
        }
        if (accepted)
            out.insert(entry.key, *accepted);
    }
    return JapanPreferences(std::move(out));
}

// Writes defaults out as if they had been stored, so a bag read back from this output has every
// table key stored and no longer follows a later change of a default.
Json JapanPreferences::toJson() const
{
    Json out = Json::object();
    for (const TableEntry &entry : table()) {
        const auto it = values_.constFind(entry.key);
        out[entry.key.toStdString()] = toJsonValue(it != values_.cend() ? *it : entry.defaultValue);
    }
    // These two flags have no default, so they are written only when stored. The type check guards
    // std::get, because withStored can put any alternative under any key.
    for (const QString &key : {kMonthEventListOpenKey, kHorizontalMonthEventListVisibleKey}) {
        if (const PreferenceValue *v = stored(key); v && std::holds_alternative<bool>(*v))
            out[key.toStdString()] = std::get<bool>(*v);
    }
    if (const PreferenceValue *v = stored(kMacosUseSystemColors); v && std::holds_alternative<bool>(*v))
        out[kMacosUseSystemColors.toStdString()] = macosUseSystemColors();
    if (const PreferenceValue *v = stored(kWindowsUseSystemColors); v && std::holds_alternative<bool>(*v))
        out[kWindowsUseSystemColors.toStdString()] = windowsUseSystemColors();
    if (const PreferenceValue *v = stored(kDesktopWeekendDefaultsVersion); v && std::holds_alternative<qint64>(*v))
        out[kDesktopWeekendDefaultsVersion.toStdString()] = std::get<qint64>(*v);
    // An empty list and an absent one look the same here, and both leave the key out.
    if (const QStringList zones = recentTimeZones(); !zones.isEmpty())
        out[kRecentTimeZones.toStdString()] = toJsonValue(zones);
    return out;
}

const PreferenceValue *JapanPreferences::stored(const QString &key) const
{
    const auto it = values_.constFind(key);
    return it == values_.cend() ? nullptr : &*it;
}

PreferenceValue JapanPreferences::operator[](const QString &key) const
{
    // Both system-colour keys are answered before the lookup because they are not in the table:
    // unset, they would otherwise reach the throw below. The other four special keys do throw
    // while nothing is stored for them.
    if (key == kMacosUseSystemColors)
        return macosUseSystemColors();
    if (key == kWindowsUseSystemColors)
        return windowsUseSystemColors();
    if (const PreferenceValue *v = stored(key))
        return *v;
    if (const PreferenceValue *d = tableDefault(key))
        return *d;
    // Mistyped keys end here as well, so a wrong name fails loudly instead of yielding some
    // default.
    throw std::out_of_range("JapanPreferences has no value for key " + key.toStdString());
}

QStringList JapanPreferences::recentTimeZones() const
{
    const PreferenceValue *v = stored(kRecentTimeZones);
    return v && std::holds_alternative<QStringList>(*v) ? std::get<QStringList>(*v) : QStringList();
}

qint64 JapanPreferences::desktopWeekendDefaultsVersion() const
{
    const PreferenceValue *v = stored(kDesktopWeekendDefaultsVersion);
    return v && std::holds_alternative<qint64>(*v) ? std::get<qint64>(*v) : 0;
}

bool JapanPreferences::isOn(const QString &key) const
{
    // Goes through the index operator, so it gives the table default for an unset key and throws
    // for one that has neither a value nor a default.
    const PreferenceValue value = (*this)[key];
    const bool *on = std::get_if<bool>(&value);
    return on && *on;
}

bool JapanPreferences::windowsUseSystemColors() const
{
    const PreferenceValue *v = stored(kWindowsUseSystemColors);
    // Only a stored false turns this off; a value of another type counts as absent. The macOS
    // getter has the opposite polarity and needs a stored true.
    return !(v && std::holds_alternative<bool>(*v) && !std::get<bool>(*v));
}

bool JapanPreferences::macosUseSystemColors() const
{
    const PreferenceValue *v = stored(kMacosUseSystemColors);
    return v && std::holds_alternative<bool>(*v) && std::get<bool>(*v);
}

// Checks neither the key nor the value, so the caller must pass the type and range fromJson would
// accept. A key outside the table and the special keys can be read back but is not written by
// toJson. This bag stays unchanged, since the insert goes into a copy of the map.
JapanPreferences JapanPreferences::withStored(const QString &key, PreferenceValue value) const
{
    Values copy = values_;
    copy.insert(key, std::move(value));
    return JapanPreferences(std::move(copy));
}
