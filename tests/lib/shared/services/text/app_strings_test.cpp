#include "shared/services/text/app_strings.h"
#include "shared/services/text/localized_messages.h"

#include <gtest/gtest.h>

namespace {

std::shared_ptr<const AppStrings::Table> table(std::initializer_list<std::pair<const char *, const char *>> rows)
{
    auto t = std::make_shared<AppStrings::Table>();
    for (const auto &[k, v] : rows)
        t->insert(QString::fromUtf8(k), QString::fromUtf8(v));
    return t;
}

TEST(AppStrings, FallsBackToEnglishThenToTheKey)
{
    const auto english = table({{"a.both", "Both EN"},
                                {"a.english_only", "Only {count} in English"},
                                {"settings.app.lock.android", "Unlock"},
                                {"core.app.full_name", "Mirvo Calendar"},
                                {"common.save.failed.retained", "Not saved"}});
    const auto german = table({{"a.both", "Beide"}, {"core.app.full_name", "Mirvo Kalender"}});
    const AppStrings s("de", german, english);
    EXPECT_EQ(s.t("a.both"), "Beide");
    EXPECT_EQ(s.t("a.english_only", {{"count", 2}}), "Only 2 in English");
    EXPECT_EQ(s.t("a.nowhere"), "a.nowhere");
    EXPECT_EQ(s.t("a.{x}", {{"x", "y"}}), "a.y"); // the key itself is a template too
    EXPECT_EQ(s.t("settings.app.lock"), "Unlock"); // read under its mobile name
    EXPECT_EQ(s.appName(), "Mirvo Kalender");
    EXPECT_EQ(s.saveError(), "Not saved");

    const AppStrings unknown("xx", std::make_shared<AppStrings::Table>(), english);
    EXPECT_EQ(unknown.t("a.both"), "Both EN");
}

// A count takes the form of its plural category in the language; the English
// table's forms stand in for a language that lacks the key.
TEST(AppStrings, CountsTakeThePluralFormsOfTheirLanguage)
{
    const auto english = table({{"w", "{value, plural, one {# week before} other {# weeks before}}"},
                                {"every", "{0, plural, =1 {Every week} other {Every # weeks}} on {day}"},
                                {"plain", "{count} of 5"}});
    const auto russian = table({{"w", "{value, plural, one {за # неделю} few {за # недели} many {за # недель} other {за # недели}}"}});
    const auto japanese = table({{"w", "{value}週間前"}});
    const AppStrings en("en", english, english), ru("ru", russian, english), ja("ja", japanese, english);
    const struct {
        const AppStrings &strings;
        const char *key;
        qint64 n;
        const char *expected;
    } cases[] = {
        {en, "w", 1, "1 week before"},         {en, "w", 2, "2 weeks before"},
        {en, "w", 0, "0 weeks before"},        {ru, "w", 1, "за 1 неделю"},
        {ru, "w", 3, "за 3 недели"},           {ru, "w", 5, "за 5 недель"},
        {ru, "w", 21, "за 21 неделю"},         {ja, "w", 1, "1週間前"},
        {en, "every", 1, "Every week on Mon"}, {en, "every", 3, "Every 3 weeks on Mon"},
        {ru, "every", 2, "Every 2 weeks on Mon"}, // from the English table
        {en, "plain", 1, "1 of 5"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.n) + " " + c.strings.languageCode().toStdString());
        const MessageArgs args{{"value", c.n}, {"0", c.n}, {"count", c.n}, {"day", "Mon"}};
        EXPECT_EQ(c.strings.t(QString::fromLatin1(c.key), args), QString::fromUtf8(c.expected));
    }
    // Without a value the block stays as written.
    EXPECT_EQ(en.t("w"), QString::fromUtf8("{value, plural, one {# week before} other {# weeks before}}"));
}

TEST(AppStrings, LocalesOfTheLanguageCodes)
{
    auto empty = std::make_shared<AppStrings::Table>();
    const struct {
        const char *code, *intl, *tag;
        QLocale::Language language;
        QLocale::Script script;
        QLocale::Territory territory;
    } cases[] = {
        {"zh-Hans", "zh", "zh-Hans-CN", QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China},
        {"zh-Hant", "zh_TW", "zh-Hant-TW", QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan},
        {"ko", "ko", "ko", QLocale::Korean, QLocale::AnyScript, QLocale::AnyTerritory},
        {"de", "de", "de", QLocale::German, QLocale::AnyScript, QLocale::AnyTerritory},
    };
    for (const auto &c : cases) {
        const AppStrings s(c.code, empty, empty);
        EXPECT_EQ(s.intlLocale(), c.intl) << c.code;
        EXPECT_EQ(s.localeTag(), c.tag) << c.code;
        const QLocale l = s.locale();
        EXPECT_EQ(l.language(), c.language) << c.code;
        if (c.script != QLocale::AnyScript) {
            EXPECT_EQ(l.script(), c.script) << c.code;
            EXPECT_EQ(l.territory(), c.territory) << c.code;
        }
    }
}

TEST(FormatLocalizedMessage, FillsNamedPlaceholders)
{
    const struct {
        const char *templ;
        MessageArgs args;
        const char *expected;
    } cases[] = {
        {"{count} days left", {{"count", 3}}, "3 days left"},
        {"{count} days left", {}, "{count} days left"},
        {"{count} days left", {{"other", 1}}, "{count} days left"},
        {"{1st} {count}", {{"count", 2}, {"1st", "x"}}, "{1st} 2"}, // a name starts with a letter
        {"{a}{b}{a}", {{"a", "{b}"}, {"b", "B"}}, "{b}B{b}"},        // inserted values are not scanned again
        {"{ count } {count_2}", {{"count_2", 2.5}}, "{ count } 2.5"},
        {"{n}/{d}/{f}", {{"n", qint64(12345678901)}, {"d", 3.0}, {"f", true}}, "12345678901/3/true"},
        {"{x", {{"x", 1}}, "{x"},
        {"{date} ", {{"date", QStringLiteral("1月5日")}}, "1月5日 "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatLocalizedMessage(QString::fromUtf8(c.templ), c.args), QString::fromUtf8(c.expected)) << c.templ;
}

} // namespace
