/*
 * Checks how interface text is looked up by key and how values are put into it. Small in-memory
 * tables, one for the chosen language and one for English, go into AppStrings together with a
 * language code; the tests then read texts, plural forms and locales back from it. The last test
 * calls formatLocalizedMessage directly with a template and its arguments. Except for the shared
 * empty table, each test builds its tables from literal rows, and no state passes from one test to
 * the next.
 */
#include "shared/services/text/app_strings.h"
#include "shared/services/text/localized_messages.h"

#include <gtest/gtest.h>

namespace {

// Rows are decoded as UTF-8 because the Russian and Japanese texts below are narrow literals.
std::shared_ptr<const AppStrings::Table> table(std::initializer_list<std::pair<const char *, const char *>> rows)
{
    auto t = std::make_shared<AppStrings::Table>();
    for (const auto &[k, v] : rows)
        t->insert(QString::fromUtf8(k), QString::fromUtf8(v));
    return t;
}

TEST(AppStrings, FallsBackToEnglishThenToTheKey)
{
    // Keys missing from the German table below show the fallback. The appName and saveError checks
    // rest on the rows core.app.full_name and common.save.failed.retained, so those keys must stay
    // as they are.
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
    // Neither table has this key, so the key comes back as the text and x is still filled in.
    EXPECT_EQ(s.t("a.{x}", {{"x", "y"}}), "a.y"); // the key itself is a template too
    EXPECT_EQ(s.t("settings.app.lock"), "Unlock"); // read under its mobile name
    EXPECT_EQ(s.appName(), "Mirvo Kalender");
    EXPECT_EQ(s.saveError(), "Not saved");

    // An empty table stands for a language with no texts, so the lookup ends in the English one.
    const AppStrings unknown("xx", std::make_shared<AppStrings::Table>(), english);
    EXPECT_EQ(unknown.t("a.both"), "Both EN");
}

TEST(AppStrings, LocalesOfTheLanguageCodes)
{
    // The locale checks depend on the code alone, so one empty table serves both roles.
    auto empty = std::make_shared<AppStrings::Table>();
    // One code has two spellings: zh-Hant gives zh_TW as intl but zh-Hant-TW as tag, while ko and
    // de stay unchanged in both.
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
        // AnyScript marks a row whose script and territory are not checked. QLocale reports
        // concrete values for a real language, so comparing them with the Any constants would
        // fail.
        if (c.script != QLocale::AnyScript) {
            EXPECT_EQ(l.script(), c.script) << c.code;
            EXPECT_EQ(l.territory(), c.territory) << c.code;
        }
    }
}

TEST(AppStrings, APluralBlockTakesTheFormTheLanguageUsesForTheCount)
{
    // In n.named the exact form =0 wins over other, which English would use for 0. The one form
    // holds a placeholder of its own, so braces nest two deep there.
    const auto english = table({{"n.changes", "{value, plural, one {# event change applied} other {# event changes applied}}"},
                                {"n.named", "{who} has {n, plural, =0 {nothing} one {# item, {what}} other {# items}} left"}});
    // Russian chooses by the last digits: 1 and 21 take one, 3 takes few, 5 takes many.
    const auto russian = table({{"n.changes", "{value, plural, one {Применено # изменение} few {Применено # изменения} "
                                              "many {Применено # изменений} other {Применено # изменения}}"}});
    // Japanese has a single form, so even a count of 1 takes other.
    const auto japanese = table({{"n.changes", "{value, plural, other {#件の変更を適用しました}}"}});
    const struct {
        const char *language;
        const char *key;
        MessageArgs args;
        const char *expected;
    } cases[] = {
        {"en", "n.changes", {{"value", 1}}, "1 event change applied"},
        {"en", "n.changes", {{"value", 2}}, "2 event changes applied"},
        {"en", "n.changes", {{"value", 0}}, "0 event changes applied"},
        {"en", "n.changes", {{"value", QStringLiteral("1")}}, "1 event change applied"},
        {"en", "n.named", {{"who", "Aiko"}, {"n", 0}}, "Aiko has nothing left"},
        {"en", "n.named", {{"who", "Aiko"}, {"n", 1}, {"what", "a pen"}}, "Aiko has 1 item, a pen left"},
        {"en", "n.named", {{"who", "Aiko"}, {"n", 7}}, "Aiko has 7 items left"},
        {"ru", "n.changes", {{"value", 1}}, "Применено 1 изменение"},
        {"ru", "n.changes", {{"value", 3}}, "Применено 3 изменения"},
        {"ru", "n.changes", {{"value", 5}}, "Применено 5 изменений"},
        {"ru", "n.changes", {{"value", 21}}, "Применено 21 изменение"},
        {"ja", "n.changes", {{"value", 1}}, "1件の変更を適用しました"},
        // A language without the text reads the English one by the English rules.
        {"de", "n.changes", {{"value", 1}}, "1 event change applied"},
        // Without a count the block stays as written.
        {"en", "n.changes", {}, "{value, plural, one {# event change applied} other {# event changes applied}}"},
    };
    for (const auto &c : cases) {
        const QString code = QString::fromLatin1(c.language);
        // German gets an empty table here, which forces its row onto the English text.
        const auto own = code == u"ru" ? russian : code == u"ja" ? japanese : code == u"en" ? english
                                                                                              : table({});
        const AppStrings s(code, own, english);
        EXPECT_EQ(s.t(QString::fromLatin1(c.key), c.args), QString::fromUtf8(c.expected)) << c.language << " " << c.key;
    }
}

TEST(FormatLocalizedMessage, FillsNamedPlaceholders)
{
    // Placeholders that cannot be filled stay as written, whether the argument is missing, the
    // name is malformed or the brace is unclosed. In the {a}{b}{a} row, scanning inserted values
    // again would give BBB. The number row needs 64 bits for n, and 3.0 prints as 3 without a
    // fraction.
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
