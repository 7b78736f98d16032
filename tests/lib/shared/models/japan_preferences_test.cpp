/*
 * Checks how a bag of preferences is read from JSON, queried by key and written back. Reading is
 * forgiving: a value of the wrong kind is dropped, a number out of range is clamped, an unknown
 * list member gives way to the default, and none of these raises an error. Queries then fall back
 * to a per-key default where nothing is stored. Writing puts out a fixed table of 47 keys with
 * defaults filled in, followed by a few special keys that appear when they were stored.
 */
#include "shared/models/japan_preferences.h"

#include "shared/utils/json.h"

#include <gtest/gtest.h>

namespace {

JapanPreferences readPreferences(const char *text) { return JapanPreferences::fromJson(json::parse(QByteArray(text))); }

} // namespace

TEST(JapanPreferences, NonObjectInputReadsAsEmptyBagWithDefaults)
{
    // All four texts are valid JSON, so parsing succeeds and it is fromJson that has to cope with
    // a root that is not an object.
    for (const char *text : {"null", "[1,2]", "\"showWeather\"", "3"}) {
        SCOPED_TRACE(text);
        const JapanPreferences bag = readPreferences(text);
        EXPECT_TRUE(bag.values().isEmpty());
        EXPECT_EQ(bag.value<QString>("themeImage"), "theme1");
        // The colour has its top bit set and does not fit a signed 32-bit int, which is why
        // colours are read as qint64.
        EXPECT_EQ(bag.value<qint64>("lightModeAccentColor"), 0xFF1F803F);
        EXPECT_EQ(bag.value<double>("weekViewHourHeight"), 40.0);
        EXPECT_TRUE(bag.value<bool>("windowsUseSystemColors"));
        // The two system colour switches have opposite defaults, true for Windows and false for
        // macOS.
        EXPECT_FALSE(bag.value<bool>("macosUseSystemColors"));
        EXPECT_EQ(bag.desktopWeekendDefaultsVersion(), 0);
        EXPECT_TRUE(bag.recentTimeZones().isEmpty());
    }
}

TEST(JapanPreferences, ClampsAndTypeRules)
{
    struct Case {
        const char *key;
        Json stored;
        PreferenceValue expected;
    };
    // Integer limits are probed from outside: a badge of 7 comes back as 3, and a row count of 1
    // becomes 2 while 12 becomes 8. The expected values spell out their type, so 50 stored under a
    // double key is expected as 50.0.
    const Case cases[] = {
        {"appIconBadge", 7, qint64(3)},
        {"eventListMaxVisibleRows", 1, qint64(2)},
        {"eventListMaxVisibleRows", 12, qint64(8)},
        {"lightModeStartTime", 30, qint64(23)},
        {"darkModeStartTime", -4, qint64(0)},
        {"todoFilterMode", -1, qint64(0)},
        {"holidayBgColor", -5, qint64(0)},
        {"darkModeAccentColor", 0x1FFFFFFFFLL, qint64(0xFFFFFFFF)},
        // An integer key refuses a double, even a whole one: the default applies.
        {"lightModeStartTime", 6.0, qint64(6)},
        {"appIconBadge", 2.0, qint64(0)},
        // A double key accepts an integer.
        {"weekViewHourHeight", 50, 50.0},
        {"weekViewHourHeight", 10, 30.0},
        {"weekViewHourHeight", 500.5, 160.0},
        {"weekdayBgColorOpacity", 0.05, 0.1},
        {"weekdayBgColorOpacity", 0.9, 0.5},
        {"holidayBgColorOpacity", 0.1, 0.2},
        {"holidayBgColorOpacity", 0.7, 0.6},
        {"eventPastColorOpacity", 0, 0.2},
        {"duoWorkspaceSplitFraction", 1.7, 1.0},
        {"duoWorkspaceSplitFraction", -0.5, 0.0},
        // Wrong kinds fall back to the default.
        {"showWeather", "true", false},
        {"showLocation", 0, true},
        {"weatherLocationName", 5, QString()},
        {"weekViewHourHeight", "50", 40.0},
        {"topNavigationStyleRawValue", "anything", QString("anything")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored.dump());
        // Each case gets a fresh object with a single key, so one stored value cannot influence
        // the result of another.
        Json in = Json::object();
        in[c.key] = c.stored;
        const PreferenceValue got = JapanPreferences::fromJson(in)[c.key];
        EXPECT_EQ(got, c.expected);
    }
}

TEST(JapanPreferences, EnumeratedListsDropUnknownMembers)
{
    struct Case {
        const char *key;
        const char *stored;
        const char *expected;
    };
    // The second column is stored and the third is read back. The empty themeImage is a permitted
    // member and stays empty, while "theme4" is not in the list and becomes "theme1", although
    // "theme6" is accepted. The permitted names therefore cannot be treated as a numeric range.
    const Case cases[] = {
        {"themeImage", "theme4", "theme1"},
        {"themeImage", "", ""},
        {"themeImage", "theme6", "theme6"},
        {"mondayWidth", "M", "AUTO"},
        {"sundayWidth", "L", "L"},
        {"fridayWidth", "auto", "AUTO"},
        {"weekDisplayMode", "grid", "grid"},
        {"weekDisplayMode", "month", "list"},
        {"weekListLayoutStyle", "left4_right3", "left4_right3"},
        {"weekListLayoutStyle", "left5", "left3_right2plus2_vertical"},
        {"dayDisplayMode", "infiniteStrips", "infiniteStrips"},
        {"dayDisplayMode", "strips", "allEventsList"},
        {"todoDatePickerMode", "minimal", "minimal"},
        {"todoDatePickerMode", "tiny", "full"},
        {"eventListDisplayMode", "pop", "pop"},
        {"eventListDisplayMode", "popup", "inline"},
        {"japaneseCalendarDisplayMode", "japaneseEraAndGregorian", "japaneseEraAndGregorian"},
        {"japaneseCalendarDisplayMode", "era", "gregorian"},
        {"notificationSound", "ping2", "ping2"},
        {"notificationSound", "ping3", "chime"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored);
        Json in = Json::object();
        in[c.key] = c.stored;
        const JapanPreferences bag = JapanPreferences::fromJson(in);
        EXPECT_EQ(bag.value<QString>(c.key), c.expected);
    }
}

TEST(JapanPreferences, RecentTimeZonesAreFilteredDeduplicatedAndCapped)
{
    // Filtering comes before the cap of five. The repeated Tokyo, the empty string and the number
    // 7 go first, then five zones are kept and Asia/Seoul, the sixth, is cut. Capping the raw list
    // first would have left just Tokyo and Paris.
    const JapanPreferences bag = readPreferences(R"({"recentTimeZones": ["Asia/Tokyo", "Asia/Tokyo", "", 7, "Europe/Paris",
        "America/New_York", "UTC", "Europe/Berlin", "Asia/Seoul"]})");
    EXPECT_EQ(bag.recentTimeZones(),
              QStringList({"Asia/Tokyo", "Europe/Paris", "America/New_York", "UTC", "Europe/Berlin"}));

    // The length limit is 100 characters inclusive: the name of 101 is dropped whole, not
    // shortened, and the one of 100 stays.
    const JapanPreferences tooLong =
        JapanPreferences::fromJson(Json{{"recentTimeZones", {std::string(101, 'x'), std::string(100, 'y')}}});
    EXPECT_EQ(tooLong.recentTimeZones(), QStringList({QString(100, 'y')}));

    // A lone string is not taken as a list of one; nothing is stored for the key.
    EXPECT_TRUE(readPreferences(R"({"recentTimeZones": "Asia/Tokyo"})").values().isEmpty());
    // A stored empty list is not written back.
    EXPECT_FALSE(readPreferences(R"({"recentTimeZones": []})").toJson().contains("recentTimeZones"));
}

TEST(JapanPreferences, SpecialKeys)
{
    const JapanPreferences bag = readPreferences(R"({"windowsUseSystemColors": false, "macosUseSystemColors": true,
        "desktopWeekendDefaultsVersion": 2, "monthEventListOpen": false, "horizontalMonthEventListVisible": "yes"})");
    EXPECT_FALSE(bag.windowsUseSystemColors());
    EXPECT_TRUE(bag.macosUseSystemColors());
    EXPECT_FALSE(bag.value<bool>("windowsUseSystemColors"));
    EXPECT_EQ(bag.desktopWeekendDefaultsVersion(), 2);
    // stored() returns a pointer that is null when the key has no stored value, so a stored false
    // can be told from an unset key. The assertion must come before the dereference below.
    ASSERT_NE(bag.stored("monthEventListOpen"), nullptr);
    EXPECT_EQ(*bag.stored("monthEventListOpen"), PreferenceValue(false));
    // The string "yes" is not a boolean, so the key counts as not stored.
    EXPECT_EQ(bag.stored("horizontalMonthEventListVisible"), nullptr);

    // A negative version is raised to 0. The next line also gives 0, but because 1.0 is a double
    // and an integer is required.
    EXPECT_EQ(readPreferences(R"({"desktopWeekendDefaultsVersion": -1})").desktopWeekendDefaultsVersion(), 0);
    EXPECT_EQ(readPreferences(R"({"desktopWeekendDefaultsVersion": 1.0})").desktopWeekendDefaultsVersion(), 0);
    // The text "false" is refused and the default, true, applies; it is not converted to a
    // boolean.
    EXPECT_TRUE(readPreferences(R"({"windowsUseSystemColors": "false"})").windowsUseSystemColors());
}

TEST(JapanPreferences, UnknownKeyDisappearsAndIndexOperatorRefusesIt)
{
    const JapanPreferences bag = readPreferences(R"({"syncWithCloud": true, "showWeather": true})");
    // Of the two keys in the input, showWeather is the one that is counted.
    EXPECT_EQ(bag.values().size(), 1);
    EXPECT_FALSE(bag.toJson().contains("syncWithCloud"));
    EXPECT_THROW(bag["syncWithCloud"], std::out_of_range);
    // recentTimeZones is a known key, but the index operator does not serve it; its list is
    // reached through recentTimeZones().
    EXPECT_THROW(bag["recentTimeZones"], std::out_of_range);
}

TEST(JapanPreferences, EmptyBagWritesExactlyTheTableInOrder)
{
    const Json out = JapanPreferences::empty().toJson();
    // Both sizes are asserted before the loop, which steps through the object and the key list
    // together and would otherwise index past the end of keys.
    ASSERT_EQ(out.size(), 47u);
    const QStringList &keys = JapanPreferences::tableKeys();
    ASSERT_EQ(keys.size(), 47);
    qsizetype i = 0;
    // Comparing by position works because the JSON object keeps its insertion order.
    for (auto it = out.begin(); it != out.end(); ++it, ++i)
        EXPECT_EQ(QString::fromStdString(it.key()), keys[i]);
    EXPECT_EQ(keys.first(), "lastSeenWelcomeVersion");
    EXPECT_EQ(keys.last(), "sundayWidth");
    // Doubles stay doubles and integers stay integers in the written text.
    EXPECT_EQ(out["weekViewHourHeight"].dump(), "40.0");
    EXPECT_EQ(out["duoWorkspaceSplitFraction"].dump(), "0.5");
    EXPECT_EQ(out["lightModeStartTime"].dump(), "6");
    // Read as qint64 since 0xFFF44336 is larger than a signed 32-bit int can hold.
    EXPECT_EQ(out["holidayBgColor"].get<qint64>(), 0xFFF44336);
}

TEST(JapanPreferences, WriterRoundTripsStoredValuesAndAppendsSpecialKeys)
{
    const JapanPreferences bag = readPreferences(R"({"recentTimeZones": ["UTC"], "desktopWeekendDefaultsVersion": 1,
        "windowsUseSystemColors": true, "macosUseSystemColors": false, "horizontalMonthEventListVisible": true,
        "monthEventListOpen": false, "weekViewHourHeight": 80, "themeImage": ""})");
    const Json out = bag.toJson();
    // 47 table keys plus the six special keys present in the input. weekViewHourHeight and
    // themeImage belong to the table, so they add nothing to the count.
    ASSERT_EQ(out.size(), 47u + 6u);
    std::vector<std::string> tail;
    // Skips the table part, leaving the special keys in the order written.
    for (auto it = std::next(out.begin(), 47); it != out.end(); ++it)
        tail.push_back(it.key());
    // The order of the tail is set by the writer, not by the input, where recentTimeZones came
    // first and here comes last.
    EXPECT_EQ(tail, (std::vector<std::string>{"monthEventListOpen", "horizontalMonthEventListVisible",
                                               "macosUseSystemColors", "windowsUseSystemColors",
                                               "desktopWeekendDefaultsVersion", "recentTimeZones"}));
    // Stored as the integer 80, but written as a double because the key holds doubles.
    EXPECT_EQ(out["weekViewHourHeight"].dump(), "80.0");
    EXPECT_EQ(out["themeImage"], "");
    // Writing is stable: reading the output, now with all defaults spelled out, and writing it
    // again gives the same document.
    EXPECT_EQ(JapanPreferences::fromJson(out).toJson(), out);
}
