/*
 * Covers a colour entry made of a name, a 32-bit colour and an optional explicit display name. Two
 * separate questions are asked of it: which label the user gave it, which depends on the names and
 * the colour, and which built-in colour it is, which depends on the colour value alone. The JSON
 * form keeps the raw parts, so the difference between no explicit name and an empty one survives.
 * The last test fixes the built-in list that both answers rest on.
 */
#include "shared/models/month_date_color.h"

#include "shared/utils/json.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace {

// The top byte is the alpha. In the JSON texts below these appear in decimal: 0xFF007AFF is
// 4278221567 and 0xFF123456 is 4279383126.
constexpr quint32 kDateBlue = 0xFF007AFFu;
constexpr quint32 kDateCustom = 0xFF123456u;

} // namespace

TEST(MonthDateColor, DisplayNameFollowsTheExplicitNameThenTheBuiltInName)
{
    const std::optional<QString> none;
    // An explicit name decides first: if it is empty there is no label, otherwise it is shown as
    // it stands. Without one, the entry's name is the label unless it is empty or equals the
    // built-in name of that same colour. So "Blue" on blue gives none, while "Red" on blue gives
    // "Red".
    const struct {
        const char *what;
        MonthDateColor entry;
        std::optional<QString> displayName;
        const char *json;
    } cases[] = {
        {"the untouched built-in", MonthDateColor(QStringLiteral("Blue"), kDateBlue), none,
         R"({"name":"Blue","color":4278221567})"},
        {"the same word in lower case is the user's", MonthDateColor(QStringLiteral("blue"), kDateBlue),
         QStringLiteral("blue"), R"({"name":"blue","color":4278221567})"},
        {"another colour's built-in name is a label", MonthDateColor(QStringLiteral("Red"), kDateBlue),
         QStringLiteral("Red"), R"({"name":"Red","color":4278221567})"},
        {"an empty name", MonthDateColor(QString(), kDateBlue), none, R"({"name":"","color":4278221567})"},
        {"an explicit name wins over the name", MonthDateColor(QStringLiteral("Blue"), kDateBlue, QStringLiteral("Work")),
         QStringLiteral("Work"), R"({"name":"Blue","color":4278221567,"displayName":"Work"})"},
        {"an explicit empty name is no label, and is written", MonthDateColor(QStringLiteral("Work"), kDateBlue, QString()),
         none, R"({"name":"Work","color":4278221567,"displayName":""})"},
        {"an explicit built-in name is shown as typed", MonthDateColor(QStringLiteral("Blue"), kDateBlue, QStringLiteral("Blue")),
         QStringLiteral("Blue"), R"({"name":"Blue","color":4278221567,"displayName":"Blue"})"},
        {"a custom colour keeps its name", MonthDateColor(QStringLiteral("Lavender"), kDateCustom),
         QStringLiteral("Lavender"), R"({"name":"Lavender","color":4279383126})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.entry.displayName(), c.displayName);
        // The displayName key is written when an explicit name was given, even an empty one, and
        // is left out otherwise.
        EXPECT_EQ(c.entry.toJson(), Json::parse(c.json));
    }
}

TEST(MonthDateColor, ColorNameDependsOnTheColourOnly)
{
    EXPECT_EQ(MonthDateColor(QStringLiteral("Work"), kDateBlue).colorName(), "blue");
    // The name "Blue" does not help: 0xFF123456 is not a built-in colour, so there is no colour
    // name.
    EXPECT_EQ(MonthDateColor(QStringLiteral("Blue"), kDateCustom).colorName(), std::nullopt);
    // Colour 0 is "clear" (its label is the translation of "common.none", chosen by the views).
    EXPECT_EQ(MonthDateColor(QStringLiteral("anything"), 0).colorName(), "clear");
    // Same colour without its alpha is another colour.
    EXPECT_EQ(MonthDateColor::colorNameOf(0x00007AFFu), std::nullopt);
    EXPECT_EQ(MonthDateColor::colorOfName(QStringLiteral("gray")), 0xFF8E8E93u);
    // Colour names are lower case and matched exactly, unlike the capitalised entry names such as
    // "Gray".
    EXPECT_EQ(MonthDateColor::colorOfName(QStringLiteral("Gray")), std::nullopt);
}

TEST(MonthDateColor, TheFourteenBuiltInsInTheirOrder)
{
    const struct {
        const char *name;
        quint32 color;
        const char *colorName;
    } expected[] = {
        {"Clear", 0x00000000u, "clear"},   {"Blue", 0xFF007AFFu, "blue"},     {"Purple", 0xFFAF52DEu, "purple"},
        {"Indigo", 0xFF5856D6u, "indigo"}, {"Cyan", 0xFF32ADE6u, "cyan"},     {"Teal", 0xFF30B0C7u, "teal"},
        {"Mint", 0xFF00C7BEu, "mint"},     {"Green", 0xFF34C759u, "green"},   {"Yellow", 0xFFFFCC00u, "yellow"},
        {"Orange", 0xFFFF9500u, "orange"}, {"Red", 0xFFFF3B30u, "red"},       {"Pink", 0xFFFF2D55u, "pink"},
        {"Brown", 0xFFA2845Eu, "brown"},   {"Gray", 0xFF8E8E93u, "gray"},
    };
    const QList<MonthDateColor> &builtIns = MonthDateColor::builtIns();
    // The loop indexes the plain array expected by position, so unequal sizes must end the test
    // first.
    ASSERT_EQ(builtIns.size(), std::size(expected));
    for (qsizetype i = 0; i < builtIns.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(builtIns[i].name(), QLatin1String(expected[i].name));
        EXPECT_EQ(builtIns[i].color(), expected[i].color);
        EXPECT_EQ(builtIns[i].colorName(), QLatin1String(expected[i].colorName));
        EXPECT_FALSE(builtIns[i].hasExplicitDisplayName());
        // Each built-in bears its own colour's name, which counts as no user label, so the result
        // is empty.
        EXPECT_EQ(builtIns[i].displayName(), std::nullopt);
    }
}
