/*
 * Reads the settings from JSON into an immutable shared record, writes them back, and answers
 * questions that need more than one field, such as the theme at a given hour. fromJson is the
 * tolerant way in: small readers for each kind of value put in a fallback or clamp. copyWith lays
 * the changes over the output of toJson and reads the result again, so a field missing from either
 * side would be lost on the next change. The display mode and the month agenda's visibility live
 * both in a plain field and in the japan bag, where a stored entry wins.
 */
#include "shared/models/app_settings.h"

#include "shared/utils/civil_date.h"
#include "shared/utils/json.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using L = QLatin1String;

const QString kDisplayModeKey = L("japaneseCalendarDisplayMode");
const QString kGregorian = L("gregorian");
const QString kJapaneseEra = L("japaneseEra");
// Bag keys for the month agenda: vertical scrolling uses this one and horizontal the next, so each
// direction remembers its own visibility.
const QString kMonthEventListOpen = L("monthEventListOpen");
const QString kHorizontalMonthEventListVisible = L("horizontalMonthEventListVisible");
const QString kVertical = L("vertical");

// Any JSON number; a fraction is cut toward zero, and values beyond 64 bits saturate.
std::optional<qint64> readInt(const Json &map, std::string_view key)
{
    const Json *v = json::find(map, key);
    if (!v || !v->is_number())
        return std::nullopt;
    if (auto i = json::asInt(*v))
        return i;
    // An unsigned number that asInt could not return is taken to lie above the signed 64-bit
    // maximum.
    if (v->is_number_unsigned())
        return std::numeric_limits<qint64>::max();
    const double d = v->get<double>();
    if (!std::isfinite(d))
        return std::nullopt;
    // The limit is 2^63, one more than the largest qint64. Converting a double that large is
    // undefined behaviour, so both ends are dealt with before the cast below.
    if (d >= 9.2233720368547758e18)
        return std::numeric_limits<qint64>::max();
    if (d <= -9.2233720368547758e18)
        return std::numeric_limits<qint64>::min();
    return qint64(std::trunc(d));
}

// The fallback serves a missing or non-numeric entry; a number out of range goes to the nearest
// bound instead. With bounds 2 to 8 and fallback 3, a stored 12 gives 8 and the text "12" gives 3.
qint64 intField(const Json &map, std::string_view key, qint64 fallback, qint64 lo, qint64 hi)
{
    return std::clamp(readInt(map, key).value_or(fallback), lo, hi);
}

double doubleField(const Json &map, std::string_view key, double fallback, double lo, double hi)
{
    return std::clamp(json::optDouble(map, key).value_or(fallback), lo, hi);
}

bool boolField(const Json &map, std::string_view key, bool fallback)
{
    return json::optBool(map, key).value_or(fallback);
}

// Members are matched exactly, case included, so "Dark" is not taken for "dark" and gives the
// fallback.
QString choiceField(const Json &map, std::string_view key, const QStringList &members, const QString &fallback)
{
    const auto v = json::optString(map, key);
    return v && members.contains(*v) ? *v : fallback;
}

QString readLastViewedDate(const Json &map)
{
    static const QRegularExpression shape(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    const auto v = json::optString(map, "lastViewedDate");
    if (!v || !shape.match(*v).hasMatch())
        return QString();
    const auto date = CivilDate::parse(*v);
    // The pattern's four digits still allow the year 0000, which is refused here.
    if (!date || date->year < 1 || date->year > 9999)
        return QString();
    return *v;
}

// A missing list gives Monday to Friday, but a stored empty list stays empty. Unusable or repeated
// entries are dropped one by one and the order is kept: [5, 1, 9, 5] gives [5, 1].
QList<qint64> readWorkDays(const Json &map)
{
    const Json *v = json::find(map, "workDays");
    if (!v || !v->is_array())
        return {1, 2, 3, 4, 5};
    QList<qint64> out;
    for (const Json &e : *v) {
        const auto day = json::asInt(e);
        if (day && *day >= 1 && *day <= 7 && !out.contains(*day))
            out.append(*day);
    }
    return out;
}

QList<qint64> defaultWeekdayColors() { return {0, 0, 0, 0, 0, 0xFF4CAF50, 0xFF4CAF50}; }

QList<qint64> readWeekdayColors(const Json &map)
{
    const Json *v = json::find(map, "weekdayColors");
    if (!v || !v->is_array() || v->size() != 7)
        return defaultWeekdayColors();
    QList<qint64> out;
    for (const Json &e : *v) {
        const auto c = json::asInt(e);
        // The position is the weekday, so a bad entry cannot simply be skipped: the colours after
        // it would move to another day. One bad value therefore discards the whole list.
        if (!c || *c < 0 || *c > 0xFFFFFFFFLL)
            return defaultWeekdayColors();
        out.append(*c);
    }
    return out;
}

Json intList(const QList<qint64> &list)
{
    Json out = Json::array();
    for (qint64 v : list)
        out.push_back(v);
    return out;
}

std::string s(const QString &text) { return text.toStdString(); }

} // namespace

AppSettings AppSettings::fromJson(const Json &input, bool defaultShowWeekNumbers)
{
    static const Json emptyMap = Json::object();
    const Json &map = input.is_object() ? input : emptyMap;
    auto d = std::make_shared<Data>();

    d->lastViewedDate = readLastViewedDate(map);

    static const Json nullValue;
    const Json *japanEntry = json::find(map, "japan");
    const JapanPreferences bag = JapanPreferences::fromJson(japanEntry ? *japanEntry : nullValue);
    QString mode;
    // A text mode in the bag comes first, then the top-level boolean, then gregorian. A bag mode
    // of "japaneseEra" beside a top-level japaneseEra of false gives the era calendar.
    if (const PreferenceValue *stored = bag.stored(kDisplayModeKey); stored && std::holds_alternative<QString>(*stored))
        mode = std::get<QString>(*stored);
    else if (const auto era = json::optBool(map, "japaneseEra"))
        mode = *era ? kJapaneseEra : kGregorian;
    else
        mode = kGregorian;
    // The outcome goes into both the bag and the flag, so they agree whichever one it came from.
    // Any mode other than "gregorian" sets the flag.
    d->japan = bag.withStored(kDisplayModeKey, mode);
    d->japaneseEra = mode != kGregorian;

    static const Json nullToolbar;
    const Json *toolbar = json::find(map, "customToolbarConfiguration");
    d->customToolbarConfiguration = ToolbarConfiguration::fromJson(toolbar ? *toolbar : nullToolbar);

    d->theme = choiceField(map, "theme", {L("light"), L("dark"), L("system")}, L("light"));
    // The lower bound keeps the colour opaque, but by clamping the whole number: 0x801F803F
    // becomes 0xFF000000, not the same colour with full alpha.
    d->seedColor = intField(map, "seedColor", 0xFF1F803F, 0xFF000000LL, 0xFFFFFFFFLL);
    d->language = choiceField(map, "language",
                              {L("system"), L("zh-Hans"), L("zh-Hant"), L("en"), L("ja"), L("ko"), L("de"), L("es"),
                               L("fr"), L("it"), L("ru"), L("sv"), L("tr")},
                              L("system"));
    d->timezone = json::optString(map, "timezone").value_or(QStringLiteral("Asia/Tokyo"));
    d->fontSize = choiceField(map, "fontSize", {L("small"), L("medium"), L("large")}, L("medium"));
    const auto view = json::optString(map, "defaultView");
    d->defaultView = (view ? calendar_view_type::fromName(*view) : std::nullopt).value_or(CalendarViewType::month);
    d->firstWeekday = intField(map, "firstWeekday", 1, 1, 7);
    // The one default that the caller chooses; a stored boolean still wins over it.
    d->showWeekNumbers = boolField(map, "showWeekNumbers", defaultShowWeekNumbers);
    d->showLunar = boolField(map, "showLunar", false);
    d->showRokuyou = boolField(map, "showRokuyou", false);
    d->showHolidays = boolField(map, "showHolidays", true);
    d->showEventTime = boolField(map, "showEventTime", false);
    d->showCompleted = boolField(map, "showCompleted", true);
    d->useEventsAsTodos = boolField(map, "useEventsAsTodos", false);
    d->swipeToDelete = boolField(map, "swipeToDelete", false);
    d->use24Hour = boolField(map, "use24Hour", true);
    d->showToday = boolField(map, "showToday", true);
    d->defaultAllDay = boolField(map, "defaultAllDay", false);
    d->useCurrentTime = boolField(map, "useCurrentTime", false);
    d->defaultDuration = intField(map, "defaultDuration", 60, -1, 1440);
    d->timeStep = intField(map, "timeStep", 1, 1, 60);
    // The upper bound is 730 days of 1440 minutes. The lower bound of -1 stands for no reminder,
    // which is also what a missing second reminder gets.
    d->defaultReminder = intField(map, "defaultReminder", 15, -1, 1051200);
    d->secondReminder = intField(map, "secondReminder", -1, -1, 1051200);
    d->notifications = boolField(map, "notifications", true);
    d->sound = boolField(map, "sound", true);
    d->vibration = boolField(map, "vibration", true);
    const auto calendarId = json::optString(map, "defaultCalendarId");
    d->defaultCalendarId =
        calendarId && calendarId->startsWith(L("mirvo:")) ? *calendarId : QStringLiteral("mirvo:LOCAL");
    d->eventCount = intField(map, "eventCount", 3, 2, 8);
    d->dateFontSize = doubleField(map, "dateFontSize", 14.0, 10.0, 18.0);
    d->eventFontSize = doubleField(map, "eventFontSize", 11.0, 8.0, 16.0);
    d->eventStyle = intField(map, "eventStyle", 2, 1, 4);
    d->dateAlignment = choiceField(map, "dateAlignment", {L("left"), L("center")}, L("left"));
    // "circle" was dropped as a style; its readers get the plain rectangle.
    const auto selection = json::optString(map, "selectionStyle");
    // This test has to come before choiceField, whose list still accepts "circle" and would let it
    // through.
    d->selectionStyle = selection && *selection == L("circle")
                            ? QStringLiteral("rectangle")
                            : choiceField(map, "selectionStyle", {L("roundedHeader"), L("circle"), L("rectangle")},
                                          L("rectangle"));
    d->scrollDirection = choiceField(map, "scrollDirection", {L("horizontal"), L("vertical")}, L("horizontal"));
    d->horizontalLines = boolField(map, "horizontalLines", true);
    d->verticalLines = boolField(map, "verticalLines", false);
    d->fadePast = boolField(map, "fadePast", false);
    d->showAgenda = boolField(map, "showAgenda", true);
    d->toolbarStyle = choiceField(map, "toolbarStyle", {L("classic"), L("minimal")}, L("classic"));
    d->workDays = readWorkDays(map);
    // The fallbacks are 9:00 and 18:00. The end may be 1440, midnight at the close of the day,
    // while the start stops one minute earlier.
    d->workStart = intField(map, "workStart", 540, 0, 1439);
    d->workEnd = intField(map, "workEnd", 1080, 1, 1440);
    d->weekdayColors = readWeekdayColors(map);
    return AppSettings(std::move(d));
}

// Compares the written form, so a new field counts as a difference only once toJson includes it.
// Copies of one record are settled by the pointer, which saves building two JSON trees.
bool AppSettings::drawsSameAs(const AppSettings &other) const
{
    if (isSameRecord(other))
        return true;
    Json left = toJson();
    Json right = other.toJson();
    for (const char *remembered : {"defaultView", "lastViewedDate"}) {
        left.erase(remembered);
        right.erase(remembered);
    }
    return left == right;
}

// Each key must be read by fromJson under the same name, as copyWith sends the record through
// both.
Json AppSettings::toJson() const
{
    const Data &d = *d_;
    Json japan = d.japan.toJson();
    // The bag may hold no mode, as platformDefaults puts none in, so the resolved one is written.
    // The japaneseEra entry below comes from the same answer, which keeps the two in agreement.
    japan[s(kDisplayModeKey)] = s(resolvedJapaneseCalendarDisplayMode());

    Json out = Json::object();
    out["customToolbarConfiguration"] = d.customToolbarConfiguration.toJson();
    out["japan"] = std::move(japan);
    out["theme"] = s(d.theme);
    out["seedColor"] = d.seedColor;
    out["language"] = s(d.language);
    out["timezone"] = s(d.timezone);
    out["fontSize"] = s(d.fontSize);
    out["defaultView"] = s(calendar_view_type::name(d.defaultView));
    out["firstWeekday"] = d.firstWeekday;
    out["showWeekNumbers"] = d.showWeekNumbers;
    out["showLunar"] = d.showLunar;
    out["showRokuyou"] = d.showRokuyou;
    out["showHolidays"] = d.showHolidays;
    out["showEventTime"] = d.showEventTime;
    out["showCompleted"] = d.showCompleted;
    out["useEventsAsTodos"] = d.useEventsAsTodos;
    out["swipeToDelete"] = d.swipeToDelete;
    out["use24Hour"] = d.use24Hour;
    out["showToday"] = d.showToday;
    out["japaneseEra"] = usesJapaneseEraCalendar();
    out["defaultAllDay"] = d.defaultAllDay;
    out["useCurrentTime"] = d.useCurrentTime;
    out["defaultDuration"] = d.defaultDuration;
    out["timeStep"] = d.timeStep;
    out["defaultReminder"] = d.defaultReminder;
    out["secondReminder"] = d.secondReminder;
    out["notifications"] = d.notifications;
    out["sound"] = d.sound;
    out["vibration"] = d.vibration;
    out["defaultCalendarId"] = s(d.defaultCalendarId);
    out["eventCount"] = d.eventCount;
    out["dateFontSize"] = d.dateFontSize;
    out["eventFontSize"] = d.eventFontSize;
    out["eventStyle"] = d.eventStyle;
    out["dateAlignment"] = s(d.dateAlignment);
    out["selectionStyle"] = s(d.selectionStyle);
    out["scrollDirection"] = s(d.scrollDirection);
    out["horizontalLines"] = d.horizontalLines;
    out["verticalLines"] = d.verticalLines;
    out["fadePast"] = d.fadePast;
    out["showAgenda"] = d.showAgenda;
    out["toolbarStyle"] = s(d.toolbarStyle);
    out["lastViewedDate"] = s(d.lastViewedDate);
    out["workDays"] = intList(d.workDays);
    out["workStart"] = d.workStart;
    out["workEnd"] = d.workEnd;
    out["weekdayColors"] = intList(d.weekdayColors);
    return out;
}

AppSettings AppSettings::copyWith(const Json &changes) const
{
    // Even with nothing to change the result is a new record, so isSameRecord is false against
    // this one.
    if (!changes.is_object())
        return fromJson(toJson());
    // A non-text direction reads back as the horizontal default, so only "vertical" picks the other key.
    const Json *direction = json::find(changes, "scrollDirection");
    // The agenda key chosen below has to suit the direction after the change, so a direction among
    // the changes counts before the current one.
    const bool vertical = direction && !direction->is_null()
                              ? (direction->is_string() && direction->get_ref<const std::string &>() == "vertical")
                              : d_->scrollDirection == kVertical;

    // Entries are replaced whole, and an unusable new value gets the reader's fallback, not the
    // present value: a timeStep of 90 becomes 60, and one of "x" becomes 1.
    Json map = toJson();
    for (auto it = changes.begin(); it != changes.end(); ++it)
        map[it.key()] = it.value();

    // monthAgendaVisible looks in the bag before it looks at showAgenda, so changing the field
    // alone could have no effect. Turning the agenda off under vertical scrolling therefore also
    // stores monthEventListOpen as false.
    if (const auto agenda = json::optBool(changes, "showAgenda")) {
        Json bag = d_->japan.toJson();
        bag[s(vertical ? kMonthEventListOpen : kHorizontalMonthEventListVisible)] = *agenda;
        // Laid on last, so a visibility given in the changes' own bag beats the one derived from
        // showAgenda. The current bag lies beneath, so on this path a partial japan entry keeps
        // the other keys.
        if (const Json *japan = json::find(changes, "japan"); japan && japan->is_object()) {
            for (auto it = japan->begin(); it != japan->end(); ++it)
                bag[it.key()] = it.value();
        }
        map["japan"] = std::move(bag);
    }
    return fromJson(map);
}

// Starts from a private copy of what the reader makes of an empty map, then overrides parts of it.
// The two differ: the font sizes are 16 and 13 here but 14 and 11 there, so keys missing from
// stored settings are not filled with these values.
AppSettings AppSettings::platformDefaults(TargetPlatform platform)
{
    auto d = std::make_shared<Data>(*fromJson(Json::object()).d_);
    d->japaneseEra = false;
    d->lastViewedDate.clear();
    d->timezone = QStringLiteral("Asia/Tokyo");
    d->customToolbarConfiguration = ToolbarConfiguration::defaultConfiguration();
    d->showWeekNumbers = platform == TargetPlatform::macOS;
    d->dateFontSize = 16.0;
    d->eventFontSize = 13.0;
    // Takes the place of the reader's bag, display mode included. With no mode stored, the mode
    // follows japaneseEra, set to false above, and so is gregorian.
    Json bag = Json::object();
    switch (platform) {
    case TargetPlatform::windows:
    case TargetPlatform::macOS:
        d->theme = QStringLiteral("system");
        d->seedColor = 0xFF000000;
        bag["desktopWeekendDefaultsVersion"] = 1;
        bag["themeImage"] = "";
        bag[platform == TargetPlatform::windows ? "windowsUseSystemColors" : "macosUseSystemColors"] = false;
        bag["enableLightModeTimeSettings"] = false;
        bag["lightModeAccentColor"] = 0xFF000000LL;
        bag["darkModeAccentColor"] = 0xFFFFFFFFLL;
        if (platform == TargetPlatform::macOS)
            bag["weekdayBgColorOpacity"] = 0.16;
        break;
    case TargetPlatform::other:
        d->theme = QStringLiteral("light");
        d->seedColor = 0xFF1F803F;
        bag["themeImage"] = "";
        break;
    }
    d->japan = JapanPreferences::fromJson(bag);
    return AppSettings(std::move(d));
}

// Built on the first call and then kept, so later calls hand out the same record and isSameRecord
// holds between copies of it. The two functions below work the same way.
const AppSettings &AppSettings::windowsDefaults()
{
    static const AppSettings record = platformDefaults(TargetPlatform::windows);
    return record;
}

const AppSettings &AppSettings::macOSDefaults()
{
    static const AppSettings record = platformDefaults(TargetPlatform::macOS);
    return record;
}

const AppSettings &AppSettings::defaults()
{
    static const AppSettings record = platformDefaults(TargetPlatform::other);
    return record;
}

QString AppSettings::resolvedJapaneseCalendarDisplayMode() const
{
    // A stored value that is not text is passed over, and the flag decides.
    if (const PreferenceValue *stored = d_->japan.stored(kDisplayModeKey);
        stored && std::holds_alternative<QString>(*stored))
        return std::get<QString>(*stored);
    return d_->japaneseEra ? kJapaneseEra : kGregorian;
}

bool AppSettings::usesJapaneseEraCalendar() const { return resolvedJapaneseCalendarDisplayMode() != kGregorian; }

ThemeMode AppSettings::resolvedThemeMode(const QDateTime &now) const
{
    const PreferenceValue timeSwitch = d_->japan[QStringLiteral("enableLightModeTimeSettings")];
    // While the switch is on, the theme field is not consulted at all. A switch value that is not
    // a boolean counts as off.
    if (std::holds_alternative<bool>(timeSwitch) && std::get<bool>(timeSwitch)) {
        const qint64 light = d_->japan.value<qint64>(QStringLiteral("lightModeStartTime"));
        const qint64 dark = d_->japan.value<qint64>(QStringLiteral("darkModeStartTime"));
        const int hour = now.time().hour();
        if (light == dark)
            return ThemeMode::light;
        // A start hour already belongs to its new mode. Light from 7 and dark from 19 makes 19
        // dark. Light from 20 and dark from 6 runs over midnight, so 23 and 3 are light and 6 is
        // dark.
        const bool isLight = light < dark ? (hour >= light && hour < dark) : (hour >= light || hour < dark);
        return isLight ? ThemeMode::light : ThemeMode::dark;
    }
    if (d_->theme == L("dark"))
        return ThemeMode::dark;
    if (d_->theme == L("system"))
        return ThemeMode::system;
    return ThemeMode::light;
}

double AppSettings::textScale() const
{
    if (d_->fontSize == L("small"))
        return 0.9;
    if (d_->fontSize == L("large"))
        return 1.15;
    return 1.0;
}

// Only the exact text "classic" turns the stepper off; another text or a value of another kind
// leaves it on.
bool AppSettings::usesStepperNavigation() const
{
    const PreferenceValue style = d_->japan[QStringLiteral("topNavigationStyleRawValue")];
    return !(std::holds_alternative<QString>(style) && std::get<QString>(style) == L("classic"));
}

// macOS asks the bag's switch alone. Windows also needs the "system" theme and the time switch
// off, so its switch can be on and the answer still be false.
bool AppSettings::usesSystemColorsFor(TargetPlatform platform) const
{
    switch (platform) {
    case TargetPlatform::macOS:
        return d_->japan.macosUseSystemColors();
    case TargetPlatform::windows: {
        const PreferenceValue timeSwitch = d_->japan[QStringLiteral("enableLightModeTimeSettings")];
        const bool timeSwitchOn = std::holds_alternative<bool>(timeSwitch) && std::get<bool>(timeSwitch);
        return d_->theme == L("system") && d_->japan.windowsUseSystemColors() && !timeSwitchOn;
    }
    case TargetPlatform::other:
        break;
    }
    return false;
}

QString AppSettings::monthAgendaVisibilityKey() const
{
    return d_->scrollDirection == kVertical ? kMonthEventListOpen : kHorizontalMonthEventListVisible;
}

// showAgenda steps in only when the current direction has no boolean in the bag. With
// monthEventListOpen false and showAgenda true, vertical scrolling hides the agenda, while
// horizontal scrolling without an entry shows it.
bool AppSettings::monthAgendaVisible() const
{
    const PreferenceValue *stored = d_->japan.stored(monthAgendaVisibilityKey());
    if (stored && std::holds_alternative<bool>(*stored))
        return std::get<bool>(*stored);
    return d_->showAgenda;
}
