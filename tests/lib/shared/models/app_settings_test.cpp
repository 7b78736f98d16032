/*
 * Checks how stored JSON becomes a settings record and how the record is written back. The reader
 * does not reject bad input: it clamps numbers, replaces unknown words and falls back to defaults,
 * so most tests read a short text and look at the getters or the written form. copyWith sends its
 * changes through the same rules. Some answers, such as the theme mode or the agenda's visibility,
 * combine a plain key with an entry of the japan bag, and the tests pin down which of the two
 * wins.
 */
#include "shared/models/app_settings.h"

#include "shared/utils/json.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

AppSettings read(const char *text, bool defaultShowWeekNumbers = false)
{
    return AppSettings::fromJson(json::parse(QByteArray(text)), defaultShowWeekNumbers);
}

// The written value of one key after reading {key: stored}.
Json roundTrip(const char *key, const Json &stored)
{
    Json in = Json::object();
    in[key] = stored;
    return AppSettings::fromJson(in).toJson()[key];
}

// Half past the hour, so a case with hour 17 is 17:30 and still lies before a limit of 18.
QDateTime atHour(int hour) { return QDateTime(QDate(2025, 3, 1), QTime(hour, 30)); }

} // namespace

TEST(AppSettings, EmptyMapAndNonMapsReadAsReaderDefaults)
{
    // A document that is not an object reads just like an empty one.
    for (const char *text : {"{}", "null", "[]", "\"x\""}) {
        SCOPED_TRACE(text);
        const AppSettings s = read(text);
        EXPECT_EQ(s.theme(), "light");
        EXPECT_EQ(s.seedColor(), 0xFF1F803F);
        EXPECT_EQ(s.dateFontSize(), 14.0);
        EXPECT_EQ(s.eventFontSize(), 11.0);
        EXPECT_EQ(s.resolvedJapaneseCalendarDisplayMode(), "gregorian");
        EXPECT_FALSE(s.japaneseEra());
        EXPECT_EQ(s.timezone(), "Asia/Tokyo");
        EXPECT_EQ(s.defaultCalendarId(), "mirvo:LOCAL");
        EXPECT_EQ(s.defaultView(), CalendarViewType::month);
        EXPECT_EQ(s.workDays(), QList<qint64>({1, 2, 3, 4, 5}));
        EXPECT_EQ(s.weekdayColors(), QList<qint64>({0, 0, 0, 0, 0, 0xFF4CAF50, 0xFF4CAF50}));
        EXPECT_EQ(s.customToolbarConfiguration().items(), ToolbarConfiguration::defaultConfiguration().items());
        EXPECT_FALSE(s.showWeekNumbers());
    }
    // The second argument fills in only for a missing key; a stored false wins over it.
    EXPECT_TRUE(read("{}", true).showWeekNumbers());
    EXPECT_FALSE(read(R"({"showWeekNumbers": false})", true).showWeekNumbers());
}

TEST(AppSettings, NumbersAreTruncatedAndClamped)
{
    struct Case {
        const char *key;
        Json stored;
        Json written;
    };
    // The fraction is cut off before the range applies: -0.5 becomes 0 and then 1, and 5.9 becomes
    // 5 and then 4. Colours are clamped as plain numbers, so 0x00FF0000 lies below the range and
    // turns into its lower end, 0xFF000000, without keeping any of its own digits. A value such as
    // 1e30, too large for a 64-bit integer, must still end at the upper limit. Strings, booleans
    // and null are not converted.
    const Case cases[] = {
        {"firstWeekday", 0, 1},
        {"firstWeekday", 9, 7},
        {"firstWeekday", 3.7, 3},
        {"firstWeekday", -0.5, 1},
        {"eventCount", 1, 2},
        {"eventCount", 12, 8},
        {"timeStep", 0, 1},
        {"timeStep", 90, 60},
        {"defaultDuration", -5, -1},
        {"defaultDuration", 2000, 1440},
        {"defaultReminder", 2000000, 1051200},
        {"secondReminder", -3, -1},
        {"eventStyle", 0, 1},
        {"eventStyle", 5.9, 4},
        {"workStart", 1440, 1439},
        {"workEnd", 0, 1},
        {"workEnd", 2000, 1440},
        {"seedColor", 0x00FF0000, 0xFF000000LL},
        {"seedColor", 0x1FFFFFFFFLL, 0xFFFFFFFFLL},
        {"seedColor", 1e30, 0xFFFFFFFFLL},
        {"dateFontSize", 9, 10.0},
        {"dateFontSize", 30.5, 18.0},
        {"eventFontSize", 12, 12.0},
        {"eventFontSize", 2, 8.0},
        // Not numbers: the reader default.
        {"firstWeekday", "3", 1},
        {"timeStep", true, 1},
        {"dateFontSize", nullptr, 14.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored.dump());
        const Json got = roundTrip(c.key, c.stored);
        EXPECT_EQ(got, c.written);
        // The JSON library treats 12 and 12.0 as equal, so the kind is compared separately: font
        // sizes are written as floats, the other numbers here as integers.
        EXPECT_EQ(got.is_number_float(), c.written.is_number_float());
    }
}

TEST(AppSettings, EnumeratedStringsAcceptOnlyMembers)
{
    struct Case {
        const char *key;
        Json stored;
        const char *written;
    };
    // Words are matched exactly, including case, so "Dark" falls back to "light". A value of the
    // wrong type falls back in the same way. The word "year" is kept in the record, while "circle"
    // is not a member and becomes "rectangle".
    const Case cases[] = {
        {"theme", "dark", "dark"},           {"theme", "Dark", "light"},
        {"theme", 1, "light"},               {"language", "zh-Hant", "zh-Hant"},
        {"language", "pt", "system"},        {"fontSize", "large", "large"},
        {"fontSize", "huge", "medium"},      {"defaultView", "year", "year"},
        {"defaultView", "agenda", "month"},  {"dateAlignment", "center", "center"},
        {"dateAlignment", "right", "left"},  {"selectionStyle", "circle", "rectangle"},
        {"selectionStyle", "roundedHeader", "roundedHeader"},
        {"selectionStyle", "square", "rectangle"},
        {"scrollDirection", "vertical", "vertical"},
        {"scrollDirection", "diagonal", "horizontal"},
        {"toolbarStyle", "minimal", "minimal"},
        {"toolbarStyle", "fancy", "classic"},
        {"defaultCalendarId", "mirvo:work", "mirvo:work"},
        {"defaultCalendarId", "LOCAL", "mirvo:LOCAL"},
        {"defaultCalendarId", 5, "mirvo:LOCAL"},
        {"timezone", "Europe/Paris", "Europe/Paris"},
        {"timezone", 9, "Asia/Tokyo"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored.dump());
        EXPECT_EQ(roundTrip(c.key, c.stored), c.written);
    }
}

TEST(AppSettings, LastViewedDateMustBeARealDay)
{
    struct Case {
        Json stored;
        const char *written;
    };
    // The text must be exactly year, month and day with leading zeros, and the day must exist:
    // 2023 has no 29 February. Year 0000, an added time and a bare number are refused too. What is
    // refused becomes an empty string, not a default date.
    const Case cases[] = {{"2024-02-29", "2024-02-29"}, {"2023-02-29", ""}, {"2023-2-3", ""},
                          {"", ""},                     {20240229, ""},     {"0000-01-01", ""},
                          {"2024-02-30", ""},           {"2024-02-29T00:00", ""}, {"9999-12-31", "9999-12-31"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.dump());
        EXPECT_EQ(roundTrip("lastViewedDate", c.stored), c.written);
    }
}

TEST(AppSettings, ListsFollowTheirOwnRules)
{
    // Work days are filtered one by one: the second 5, the 9, the "a" and the float 3.0 drop out,
    // and the rest keep their order.
    EXPECT_EQ(read(R"({"workDays": [5, 1, 5, 9, "a", 3.0]})").workDays(), QList<qint64>({5, 1}));
    // An empty list is a valid choice, and so is a list left empty by filtering; only a value that
    // is not a list brings back Monday to Friday.
    EXPECT_TRUE(read(R"({"workDays": []})").workDays().isEmpty());
    EXPECT_TRUE(read(R"({"workDays": [0, 8]})").workDays().isEmpty());
    EXPECT_EQ(read(R"({"workDays": "1,2"})").workDays(), QList<qint64>({1, 2, 3, 4, 5}));

    const QList<qint64> fallback = {0, 0, 0, 0, 0, 0xFF4CAF50, 0xFF4CAF50};
    // Colours are taken all or none: there must be seven integers from 0 to 4294967295. One
    // missing, one too many, a negative, a float or 4294967296, one above the limit, discards the
    // whole list.
    for (const char *colors : {"[1,2,3,4,5,6]", "[1,2,3,4,5,6,7,8]", "[1,2,3,-1,5,6,7]", "[1,2,3,4294967296,5,6,7]",
                               "[1,2,3,4.0,5,6,7]", "\"red\""}) {
        SCOPED_TRACE(colors);
        const std::string text = std::string(R"({"weekdayColors": )") + colors + "}";
        EXPECT_EQ(read(text.c_str()).weekdayColors(), fallback);
    }
    EXPECT_EQ(read(R"({"weekdayColors": [1,2,3,4,5,6,4294967295]})").weekdayColors(),
              QList<qint64>({1, 2, 3, 4, 5, 6, 0xFFFFFFFF}));
}

TEST(AppSettings, DisplayModeComesFromTheBagThenTheEraFlag)
{
    // With no mode in the bag the old flag decides, and the writer then puts the mode it stands
    // for into the bag.
    const AppSettings era = read(R"({"japaneseEra": true})");
    EXPECT_EQ(era.resolvedJapaneseCalendarDisplayMode(), "japaneseEra");
    EXPECT_TRUE(era.japaneseEra());
    EXPECT_TRUE(era.usesJapaneseEraCalendar());
    EXPECT_EQ(era.toJson()["japan"]["japaneseCalendarDisplayMode"], "japaneseEra");

    // When the two disagree the bag wins, and the flag is written back as false to match it.
    const AppSettings both = read(R"({"japaneseEra": true, "japan": {"japaneseCalendarDisplayMode": "gregorian"}})");
    EXPECT_EQ(both.resolvedJapaneseCalendarDisplayMode(), "gregorian");
    EXPECT_FALSE(both.japaneseEra());
    EXPECT_EQ(both.toJson()["japaneseEra"], false);

    const AppSettings mixed = read(R"({"japan": {"japaneseCalendarDisplayMode": "japaneseEraAndGregorian"}})");
    // Showing both calendars counts as using the era.
    EXPECT_TRUE(mixed.japaneseEra());

    // The written bag always carries the mode, which wins over a changed flag.
    EXPECT_EQ(both.copyWith(Json{{"japaneseEra", true}}).resolvedJapaneseCalendarDisplayMode(), "gregorian");
}

TEST(AppSettings, WriterEmitsAllKeysInOrderAndRoundTrips)
{
    // The unknown key is read without complaint and is missing from the written keys below.
    const AppSettings s = read(R"({"theme": "dark", "workDays": [3, 1], "dateFontSize": 15, "lastViewedDate":
        "2025-01-31", "japan": {"showWeather": true, "recentTimeZones": ["UTC"]}, "customToolbarConfiguration":
        {"items": ["today", "ai"], "splitIndex": 2}, "unknownKey": 1})");
    const Json out = s.toJson();
    // The order is part of the check: the keys are compared as a list, with the toolbar and the
    // japan bag ahead of the plain settings.
    const std::vector<std::string> expected = {
        "customToolbarConfiguration", "japan", "theme", "seedColor", "language", "timezone", "fontSize",
        "defaultView", "firstWeekday", "showWeekNumbers", "showLunar", "showRokuyou", "showHolidays",
        "showEventTime", "showCompleted", "useEventsAsTodos", "swipeToDelete", "use24Hour", "showToday",
        "japaneseEra", "defaultAllDay", "useCurrentTime", "defaultDuration", "timeStep", "defaultReminder",
        "secondReminder", "notifications", "sound", "vibration", "defaultCalendarId", "eventCount", "dateFontSize",
        "eventFontSize", "eventStyle", "dateAlignment", "selectionStyle", "scrollDirection", "horizontalLines",
        "verticalLines", "fadePast", "showAgenda", "toolbarStyle", "lastViewedDate", "workDays", "workStart",
        "workEnd", "weekdayColors"};
    std::vector<std::string> keys;
    for (auto it = out.begin(); it != out.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, expected);
    // The size was given as the integer 15 but is written as a float. Comparing the text shows
    // this, where comparing the values would not.
    EXPECT_EQ(out["dateFontSize"].dump(), "15.0");
    // The bag is written in full, although only two of its entries were given.
    EXPECT_EQ(out["japan"].size(), 48u);
    // Reading the written form and writing it again must give the same text, including key order
    // and number format.
    EXPECT_EQ(json::dump(AppSettings::fromJson(out).toJson()), json::dump(out));
}

TEST(AppSettings, CopyWithAppliesChangesThroughTheReader)
{
    const AppSettings base = AppSettings::defaults();
    // Changes are clamped like stored values, so weekday 12 becomes 7.
    const AppSettings changed = base.copyWith(Json{{"firstWeekday", 12}, {"theme", "dark"}});
    EXPECT_FALSE(changed.isSameRecord(base));
    EXPECT_EQ(changed.firstWeekday(), 7);
    EXPECT_EQ(changed.theme(), "dark");
    // Keys that are not changed come from the base record: 16, not the 14 the reader uses for a
    // missing key.
    EXPECT_EQ(changed.dateFontSize(), 16.0);
    EXPECT_EQ(base.theme(), "light");
    // A japan entry replaces the whole bag.
    const AppSettings withBag = read(R"({"japan": {"showWeather": true}})");
    const AppSettings replaced = withBag.copyWith(Json{{"japan", {{"themeImage", "theme2"}}}});
    // The new bag does not mention showWeather, so the earlier true is gone and the default
    // answers.
    EXPECT_FALSE(replaced.japan().value<bool>("showWeather"));
    EXPECT_EQ(replaced.japan().value<QString>("themeImage"), "theme2");
}

TEST(AppSettings, CopyWithShowAgendaStoresTheDirectionsAgendaKey)
{
    const AppSettings vertical = read(R"({"scrollDirection": "vertical"})");
    const AppSettings closed = vertical.copyWith(Json{{"showAgenda", false}});
    // stored() gives null for an entry the bag does not hold, so this is asserted before the value
    // is read through the pointer.
    ASSERT_NE(closed.japan().stored("monthEventListOpen"), nullptr);
    EXPECT_EQ(*closed.japan().stored("monthEventListOpen"), PreferenceValue(false));
    EXPECT_EQ(closed.japan().stored("horizontalMonthEventListVisible"), nullptr);
    EXPECT_FALSE(closed.monthAgendaVisible());

    // All three changes arrive together. The new direction, not the old one, picks the agenda key,
    // and that key is added to the replacement bag, so showWeather survives next to it.
    const AppSettings horizontal =
        vertical.copyWith(Json{{"scrollDirection", "horizontal"}, {"showAgenda", true},
                               {"japan", {{"showWeather", true}}}});
    EXPECT_EQ(*horizontal.japan().stored("horizontalMonthEventListVisible"), PreferenceValue(true));
    EXPECT_TRUE(horizontal.japan().value<bool>("showWeather"));
    EXPECT_EQ(horizontal.monthAgendaVisibilityKey(), "horizontalMonthEventListVisible");

    // The stored key wins over showAgenda; without it showAgenda answers.
    const AppSettings stored = read(R"({"showAgenda": true, "japan": {"horizontalMonthEventListVisible": false}})");
    // The stored entry says false and showAgenda says true; the view is hidden.
    EXPECT_FALSE(stored.monthAgendaVisible());
    EXPECT_FALSE(read(R"({"showAgenda": false})").monthAgendaVisible());
}

TEST(AppSettings, ThemeModeByTimeOfDay)
{
    struct Case {
        int light, dark, hour;
        ThemeMode expected;
    };
    // The light hour is included and the dark hour is not: with 6 and 18, light runs from 6:00
    // until just before 18:00. When light starts later than dark, the span wraps past midnight, so
    // with 20 and 8 both 21:30 and 7:30 are light and 19:30 is dark. Equal hours give light at
    // both times tried.
    const Case cases[] = {
        {6, 18, 5, ThemeMode::dark},   {6, 18, 6, ThemeMode::light}, {6, 18, 17, ThemeMode::light},
        {6, 18, 18, ThemeMode::dark},  {20, 8, 21, ThemeMode::light}, {20, 8, 7, ThemeMode::light},
        {20, 8, 8, ThemeMode::dark},   {20, 8, 19, ThemeMode::dark},  {9, 9, 3, ThemeMode::light},
        {9, 9, 9, ThemeMode::light},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.light << ".." << c.dark << " at " << c.hour);
        Json japan = {{"enableLightModeTimeSettings", true}, {"lightModeStartTime", c.light},
                      {"darkModeStartTime", c.dark}};
        // The stored theme is dark in these cases, so a light result shows that the hours override
        // it.
        const AppSettings s = AppSettings::fromJson(Json{{"theme", "dark"}, {"japan", japan}});
        EXPECT_EQ(s.resolvedThemeMode(atHour(c.hour)), c.expected);
    }
    // Without the time settings the stored theme answers by itself, whatever the hour.
    EXPECT_EQ(read(R"({"theme": "dark"})").resolvedThemeMode(atHour(12)), ThemeMode::dark);
    EXPECT_EQ(read(R"({"theme": "system"})").resolvedThemeMode(atHour(12)), ThemeMode::system);
    EXPECT_EQ(read(R"({})").resolvedThemeMode(atHour(23)), ThemeMode::light);
}

TEST(AppSettings, DerivedGetters)
{
    EXPECT_EQ(read(R"({"fontSize": "small"})").textScale(), 0.9);
    EXPECT_EQ(read(R"({"fontSize": "large"})").textScale(), 1.15);
    EXPECT_EQ(read(R"({})").textScale(), 1.0);
    // An empty bag means stepper navigation; the stored "classic" switches it off.
    EXPECT_TRUE(read(R"({})").usesStepperNavigation());
    EXPECT_FALSE(read(R"({"japan": {"topNavigationStyleRawValue": "classic"}})").usesStepperNavigation());

    // On Windows an explicit light or dark theme rules out the system colours, even with the bag
    // entry switched on.
    for (const char *theme : {"light", "dark"}) {
        const std::string text = std::string(R"({"japan": {"windowsUseSystemColors": true}, "theme": ")") + theme +
                                 "\"}";
        EXPECT_FALSE(read(text.c_str()).usesSystemColorsFor(TargetPlatform::windows));
    }
    // With the system theme they are used on Windows without any entry in the bag, unless the
    // theme follows the time of day.
    EXPECT_TRUE(read(R"({"theme": "system"})").usesSystemColorsFor(TargetPlatform::windows));
    EXPECT_FALSE(read(R"({"theme": "system", "japan": {"enableLightModeTimeSettings": true}})")
                     .usesSystemColorsFor(TargetPlatform::windows));
    // On macOS the system theme alone is not enough; the bag entry turns them on, here even with
    // the default light theme.
    EXPECT_FALSE(read(R"({"theme": "system"})").usesSystemColorsFor(TargetPlatform::macOS));
    EXPECT_TRUE(read(R"({"japan": {"macosUseSystemColors": true}})").usesSystemColorsFor(TargetPlatform::macOS));
    EXPECT_FALSE(read(R"({"theme": "system"})").usesSystemColorsFor(TargetPlatform::other));
}

TEST(AppSettings, PlatformDefaultRecords)
{
    const AppSettings &win = AppSettings::windowsDefaults();
    const AppSettings &mac = AppSettings::macOSDefaults();
    const AppSettings &other = AppSettings::defaults();
    EXPECT_EQ(win.theme(), "system");
    EXPECT_EQ(mac.theme(), "system");
    EXPECT_EQ(other.theme(), "light");
    EXPECT_EQ(win.seedColor(), 0xFF000000);
    EXPECT_EQ(other.seedColor(), 0xFF1F803F);
    EXPECT_FALSE(win.showWeekNumbers());
    EXPECT_TRUE(mac.showWeekNumbers());
    for (const AppSettings *s : {&win, &mac, &other}) {
        // These sizes differ from the 14 and 11 that the reader gives for missing keys, so a
        // default record is not the same as an empty document read back.
        EXPECT_EQ(s->dateFontSize(), 16.0);
        EXPECT_EQ(s->eventFontSize(), 13.0);
        EXPECT_EQ(s->timezone(), "Asia/Tokyo");
        EXPECT_TRUE(s->lastViewedDate().isEmpty());
        EXPECT_FALSE(s->japaneseEra());
        EXPECT_EQ(s->japan().value<QString>("themeImage"), "");
        EXPECT_EQ(s->customToolbarConfiguration().items(), ToolbarConfiguration::defaultConfiguration().items());
    }
    // values() counts only the entries a record sets itself, not the full bag that the writer
    // emits.
    EXPECT_EQ(win.japan().values().size(), 6);
    EXPECT_FALSE(win.japan().windowsUseSystemColors());
    EXPECT_EQ(win.japan().desktopWeekendDefaultsVersion(), 1);
    EXPECT_EQ(win.japan().value<qint64>("darkModeAccentColor"), 0xFFFFFFFF);
    EXPECT_EQ(mac.japan().values().size(), 7);
    EXPECT_FALSE(mac.japan().macosUseSystemColors());
    EXPECT_EQ(mac.japan().value<double>("weekdayBgColorOpacity"), 0.16);
    EXPECT_EQ(other.japan().values().size(), 1);
    // Repeated calls hand out the same object, so references such as the ones above stay valid and
    // can be compared by address.
    EXPECT_TRUE(&AppSettings::defaults() == &other);
    // The records survive their own writer and reader unchanged.
    EXPECT_EQ(json::dump(AppSettings::fromJson(win.toJson()).toJson()), json::dump(win.toJson()));
}

TEST(AppSettings, AnyValueUnderAnyKeyReadsAndSettles)
{
    // A mix of wrong types, numbers far out of range, the largest unsigned 64-bit integer, and
    // empty or mixed containers. It is tried under the plain keys and the bag's entries alike.
    const std::vector<Json> odd = {nullptr, true, 0, -1, 1.5, -1e300, 18446744073709551615ULL, "x", "",
                                   Json::array(), Json::object(), Json{1, "a", nullptr}};
    const Json base = AppSettings::defaults().toJson();
    std::vector<std::string> keys;
    for (auto it = base.begin(); it != base.end(); ++it)
        keys.push_back(it.key());
    for (auto it = base["japan"].begin(); it != base["japan"].end(); ++it)
        keys.push_back("japan/" + it.key());
    for (const std::string &key : keys) {
        for (const Json &value : odd) {
            SCOPED_TRACE(key + " = " + value.dump());
            Json doc = base;
            doc[Json::json_pointer("/" + key)] = value;
            const Json once = AppSettings::fromJson(doc).toJson();
            // The first reading may change an odd value, but the second must not change it again;
            // otherwise settings would drift with each load and save.
            EXPECT_EQ(json::dump(AppSettings::fromJson(once).toJson()), json::dump(once));
            // A bad value never removes its key: the 47 keys of the writer's list remain.
            EXPECT_EQ(once.size(), 47u);
        }
    }
}

TEST(AppSettings, DrawsTheSameUnlessASettingAViewShowsDiffers)
{
    const AppSettings base = AppSettings::defaults();
    struct Case {
        const char *name;
        Json changes;
        bool same;
    };
    // The last view and the last date do not affect drawing, alone or together. Any other change
    // tried here does, also when it comes along with one of those two.
    const std::vector<Case> cases{
        {"the view last shown", Json{{"defaultView", "week"}}, true},
        {"the date last shown", Json{{"lastViewedDate", "2025-03-04"}}, true},
        {"both", Json{{"defaultView", "day"}, {"lastViewedDate", "2025-03-04"}}, true},
        {"the zone", Json{{"timezone", "Europe/Berlin"}}, false},
        {"the first weekday", Json{{"firstWeekday", 3}}, false},
        {"a bag entry", Json{{"japan", {{"showWeather", true}}}}, false},
        {"the view and the zone", Json{{"defaultView", "week"}, {"timezone", "Europe/Berlin"}}, false},
    };
    EXPECT_TRUE(base.drawsSameAs(base));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const AppSettings changed = base.copyWith(c.changes);
        // Makes sure the change produced a different record, so that a result of true does not
        // come from comparing a record with itself.
        ASSERT_FALSE(changed.isSameRecord(base));
        EXPECT_EQ(changed.drawsSameAs(base), c.same);
        // Asked the other way round, the answer must be the same.
        EXPECT_EQ(base.drawsSameAs(changed), c.same);
    }
}
