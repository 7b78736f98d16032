/*
 * Checks how a language is chosen, how the text tables are read from a folder, and how texts are
 * looked up. A service is built on a folder, initialize() is awaited to read the JSON tables, and
 * strings(setting, platform) then gives an AppStrings whose t() returns a text. Tests about
 * wording read the shipped tables, while those about broken or changing files write their own into
 * a temporary folder. The last tests cover LocalizedMessages, a built-in table that needs no
 * folder and no loading.
 */
#include "shared/services/text/language_service.h"

#include "shared/utils/errors.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Points at the tables in the source tree, so a changed wording in one of those files can fail the
// tests that quote it.
QString shippedTables() { return testing_support::sourcePath(QStringLiteral("resources/assets/i18n")); }

// Has to return void because ASSERT_TRUE returns from the function it stands in; after a failed
// open the calling test still goes on. Opening with WriteOnly drops the old content, and the file
// is flushed and closed when f goes out of scope, so the bytes are on disk for the next reader.
void writeLanguageFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(LanguageService, ResolvesTheSystemSettingAgainstThePlatformLocale)
{
    // Only "system" looks at the platform string: "fr" stays "fr" on a ja_JP machine. Under
    // "system" Chinese is split by script or region, either separator works ("de-AT" gives "de"),
    // and a language without a table, such as pt_BR, or an empty locale ends at "en".
    const struct {
        const char *setting, *platform, *expected;
    } cases[] = {
        {"system", "zh_Hant_HK", "zh-Hant"},
        {"system", "zh_HK", "zh-Hant"},
        {"system", "zh_MO", "zh-Hant"},
        {"system", "zh_Hans_TW", "zh-Hant"}, // the region decides when the script is not Hant
        {"system", "zh_Hant", "zh-Hant"},
        {"system", "zh_SG", "zh-Hans"},
        {"system", "zh_CN", "zh-Hans"},
        {"system", "zh", "zh-Hans"},
        {"system", "pt_BR", "en"},
        {"system", "ja_JP", "ja"},
        {"system", "de-AT", "de"},
        {"system", "sv", "sv"},
        {"system", "", "en"},
        {"fr", "ja_JP", "fr"},
        {"fr", "zh_TW", "fr"},
        {"xx", "de_DE", "xx"}, // a stored value outside the twelve is used as is
    };
    for (const auto &c : cases)
        EXPECT_EQ(LanguageService::resolve(QString::fromLatin1(c.setting), QString::fromLatin1(c.platform)),
                  QString::fromLatin1(c.expected))
            << c.setting << " / " << c.platform;
}

TEST(LanguageService, PlatformLocaleFromToolkitLocale)
{
    // The locale is spelled out instead of taken from the machine, so the result is the same
    // wherever the test runs.
    const PlatformLocale p = PlatformLocale::fromQLocale(QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::HongKong));
    EXPECT_EQ(p.language, "zh");
    EXPECT_EQ(p.script, "Hant");
    EXPECT_EQ(p.country, "HK");
    // Here resolve() gets the PlatformLocale itself rather than a string, and must reach the same
    // English fallback as "pt_BR" does above.
    EXPECT_EQ(LanguageService::resolve("system", PlatformLocale::fromQLocale(QLocale(QLocale::Portuguese, QLocale::Brazil))),
              "en");
}

TEST(LanguageService, LanguageListsInTheirFixedOrder)
{
    // The comparison covers order as well as content, so adding or moving a language fails here
    // first. The index checks below lean on this order: 2 is zh-Hans, 3 is zh-Hant and 10 is ru.
    const QStringList expected = {"en", "ja", "zh-Hans", "zh-Hant", "de", "fr", "ko", "tr", "it", "sv", "ru", "es"};
    EXPECT_EQ(LanguageService::codes(), expected);
    const auto &selectable = LanguageService::selectableLanguages();
    // Fatal on purpose: with a shorter list the indexing below would read past its end.
    ASSERT_EQ(selectable.size(), 12);
    EXPECT_EQ(selectable[0].name, "English");
    EXPECT_EQ(selectable[2].name, QStringLiteral("简体中文"));
    EXPECT_EQ(selectable[3].name, QStringLiteral("繁體中文"));
    EXPECT_EQ(selectable[10].name, QStringLiteral("Русский"));
    // The full list has "system" in front of the twelve, which makes 13 entries and moves "en"
    // from index 0 to index 1.
    const auto &all = LanguageService::languages();
    ASSERT_EQ(all.size(), 13);
    EXPECT_EQ(all[0].code, "system");
    EXPECT_EQ(all[0].name, "System");
    EXPECT_EQ(all[1].code, "en");
}

TEST(LanguageService, LoadsEveryShippedTable)
{
    LanguageService service(shippedTables());
    // Loading has to finish before the lookups; until then t() hands back the key, as
    // BeforeLoadingLookupsFallBackToTheKey shows.
    testing_support::await(service.initialize());
    for (const QString &code : LanguageService::codes())
        EXPECT_TRUE(service.hasTable(code)) << code.toStdString();
    // Goes through both steps at once: "system" with de_CH resolves to "de", and the text then
    // comes from the German table. The next two checks name a language outright, so their en_US
    // platform has no say.
    EXPECT_EQ(service.strings("system", "de_CH").t("event.creation.all.day"), QStringLiteral("Ganztägig"));
    EXPECT_EQ(service.strings("zh-Hant", "en_US").appName(), QStringLiteral("米沃日曆"));
    EXPECT_EQ(service.strings("ja", "en_US").appName(), QStringLiteral("ミルボカレンダー"));
}

// The repeat row's "no repeat" and the end row's "never ends" sit side by side
// in the editor: in no language may they read alike.
TEST(LanguageService, NoRepeatAndNeverEndingReadApartInEveryLanguage)
{
    LanguageService service(shippedTables());
    testing_support::await(service.initialize());
    for (const QString &code : LanguageService::codes()) {
        if (code == QLatin1String("system"))
            continue;
        const AppStrings strings = service.strings(code, "en_US");
        EXPECT_NE(strings.t(QStringLiteral("event.creation.none")), strings.t(QStringLiteral("event.recurrence.end.never")))
            << code.toStdString();
    }
}

TEST(LanguageService, CountedTextsReadNaturallyInEveryLanguage)
{
    LanguageService service(shippedTables());
    testing_support::await(service.initialize());
    // One key serves singular and plural; the number passed as "value" picks the form, so 1 gives
    // "change" and 2 gives "changes".
    const QString key = QStringLiteral("ui.toolbar.ai.orchestrator.completed_event_changes");
    EXPECT_EQ(service.strings("en", "en_US").t(key, {{"value", 1}}), QStringLiteral("1 event change applied"));
    EXPECT_EQ(service.strings("en", "en_US").t(key, {{"value", 2}}), QStringLiteral("2 event changes applied"));
    const AppStrings english = service.strings("en", "en_US");
    EXPECT_EQ(english.t(QStringLiteral("ui.event.editor.weeks_before"), {{"value", 1}}), QStringLiteral("1 week before"));
    // An interval of 1 is put in words without a digit, while 3 gives "Every 3 weeks". That
    // difference is why the table below carries a flag for the digits.
    EXPECT_EQ(english.t(QStringLiteral("event.repeat.custom.weekly"), {{"interval", 1}}), QStringLiteral("Every week"));
    EXPECT_EQ(english.t(QStringLiteral("event.repeat.custom.weekly"), {{"interval", 3}}), QStringLiteral("Every 3 weeks"));
    // Texts that write the count, and the repeat intervals, which may name a single one in words.
    const struct {
        // The argument name differs between texts ("value", "count" or "interval") and has to be
        // the one the text itself uses, or the number finds no place to go.
        const char *key, *name;
        // When true, the digits have to appear for all the tested numbers, 0 and 1 included; when
        // false, only from 2 upwards.
        bool writesCount;
    } counted[] = {
        {"ui.toolbar.ai.orchestrator.completed_event_changes", "value", true},
        {"ui.event.editor.weeks_before", "value", true},
        {"ui.event.recurrence.editor.ends_after_occurrences", "value", true},
        {"ui.event.editor.occurrence_changes_do_not_match_the_new_recurrence_remove", "value", true},
        {"ui.event.editor.events_saved", "value", true},
        {"ui.month.calendar.more_events", "count", true},
        {"ui.day.calendar.events", "value", true},
        {"ui.calendar.unshown_series.title", "count", false},
        {"event.repeat.custom.daily", "interval", false},
        {"event.repeat.custom.weekly", "interval", false},
        {"event.repeat.custom.monthly", "interval", false},
        {"event.repeat.custom.yearly", "interval", false},
    };
    for (const QString &code : LanguageService::codes()) {
        const AppStrings s = service.strings(code, "en_US");
        // The numbers are picked to reach different plural forms. Russian, for example, uses one
        // form for 1 and 21, another for 2 and 3, and a third for 0, 5 and 11, so testing 1 and 2
        // alone would leave a form unread.
        for (const auto &c : counted)
            for (const int n : {0, 1, 2, 3, 5, 11, 21}) {
                const QString text = s.t(QString::fromLatin1(c.key), {{QString::fromLatin1(c.name), n}});
                // For "event.repeat.custom.weekly" the values 0 and 1 skip this check, while 2 has
                // to show a "2".
                if (c.writesCount || n > 1)
                    EXPECT_TRUE(text.contains(QString::number(n))) << code.toStdString() << " " << c.key << " " << n << ": " << text.toStdString();
                // A brace or a # left in the result means that a placeholder or a plural pattern
                // reached the reader unfilled.
                EXPECT_FALSE(text.contains(QLatin1Char('{')) || text.contains(QLatin1Char('#')))
                    << code.toStdString() << " " << c.key << " " << n << ": " << text.toStdString();
            }
    }
}

TEST(LanguageService, BeforeLoadingLookupsFallBackToTheKey)
{
    LanguageService service(shippedTables());
    // Without initialize() the language is already resolved, so languageCode() answers "de", but
    // there is no table to read from yet.
    const AppStrings s = service.strings("de", "de_DE");
    EXPECT_EQ(s.languageCode(), "de");
    EXPECT_EQ(s.t("event.untitled"), "event.untitled");
}

TEST(LanguageService, ABrokenTableFailsAfterTheOthersLoaded)
{
    // Works on copies, so damaging two tables leaves the source tree alone.
    const QString dir = testing_support::tempDir();
    for (const QString &code : LanguageService::codes())
        QFile::copy(QDir(shippedTables()).filePath(code + ".json"), QDir(dir).filePath(code + ".json"));
    QFile::remove(QDir(dir).filePath("ko.json"));
    // Well-formed JSON whose value is a number instead of a text, which has to count as a broken
    // table; sv.json is then missing altogether, a second kind of failure in the same load.
    writeLanguageFile(QDir(dir).filePath("ko.json"), R"({"event.untitled": 3})");
    QFile::remove(QDir(dir).filePath("sv.json"));

    LanguageService service(dir);
    // Written as try and catch because the message is checked too, which EXPECT_THROW cannot do.
    try {
        testing_support::await(service.initialize());
        FAIL() << "initialize succeeded";
    } catch (const FormatError &e) {
        // Two files are bad and either may be the one reported, so the test accepts both names.
        EXPECT_TRUE(e.message().contains("ko.json") || e.message().contains("sv.json")) << e.what();
    }
    // In codes() "de" stands before the two bad languages and "es" after them, so a load that gave
    // up at the first bad file in that order would fail here.
    EXPECT_TRUE(service.hasTable("de"));
    EXPECT_TRUE(service.hasTable("es"));
    EXPECT_FALSE(service.hasTable("ko"));
    EXPECT_FALSE(service.hasTable("sv"));
    // The languages that did load work; the broken one reads English.
    EXPECT_EQ(service.strings("ko", "en").t("event.untitled"), "Untitled");
}

TEST(LanguageService, NotJsonFailsToo)
{
    const QString dir = testing_support::tempDir();
    // Only tr.json is cut off in the middle of an object. The others are empty objects, which
    // still count as loaded tables: hasTable("it") is true although no text is in it.
    for (const QString &code : LanguageService::codes())
        writeLanguageFile(QDir(dir).filePath(code + ".json"), code == "tr" ? "{\"a\": " : "{}");
    LanguageService service(dir);
    EXPECT_THROW(testing_support::await(service.initialize()), FormatError);
    EXPECT_TRUE(service.hasTable("it"));
    EXPECT_FALSE(service.hasTable("tr"));
}

// Twelve one-text tables in a new folder: {"greeting": "<code> <text>"}.
QString writeGreetings(const QString &text)
{
    const QString dir = testing_support::tempDir();
    // The text goes into the JSON unescaped, so it must hold no quote or backslash. With "one",
    // de.json becomes {"greeting": "de one"}.
    for (const QString &code : LanguageService::codes())
        writeLanguageFile(QDir(dir).filePath(code + ".json"),
                          "{\"greeting\": \"" + code.toUtf8() + " " + text.toUtf8() + "\"}");
    return dir;
}

// A table is parsed once per content: services over one folder (and a read
// ahead of them) share it, while a file rewritten since, even to the same
// size at once, is read anew for the services that come after.
TEST(LanguageService, ServicesShareATableUntilItsFileChanges)
{
    const QString dir = writeGreetings("one");
    // Nothing waits for the read ahead, so the services below have to get the right content
    // whether or not it is done by then.
    LanguageService::readAhead(dir);
    LanguageService first(dir);
    testing_support::await(first.initialize());
    LanguageService second(dir);
    testing_support::await(second.initialize());
    // Compares the pointers, not the texts: both services must hold the very same table object, as
    // two equal copies would fail.
    EXPECT_EQ(first.table("de").get(), second.table("de").get());
    EXPECT_EQ(second.strings("de", "en").t("greeting"), "de one");

    // Old and new content are both 22 bytes long, so the size alone cannot show the change. The
    // German file is rewritten before the next read ahead and the French one after it, so the
    // third service may not trust what that read found for "fr".
    writeLanguageFile(QDir(dir).filePath("de.json"), R"({"greeting": "de two"})");
    LanguageService::readAhead(dir);
    writeLanguageFile(QDir(dir).filePath("fr.json"), R"({"greeting": "fr two"})");
    LanguageService third(dir);
    testing_support::await(third.initialize());
    EXPECT_EQ(third.strings("de", "en").t("greeting"), "de two");
    EXPECT_EQ(third.strings("fr", "en").t("greeting"), "fr two");
    // The Italian file was not touched, so its table is still the one the first service got.
    EXPECT_EQ(third.table("it").get(), first.table("it").get());
    // A service keeps the tables it read.
    EXPECT_EQ(second.strings("de", "en").t("greeting"), "de one");

    // A file that breaks fails the next service; mended, it reads again.
    writeLanguageFile(QDir(dir).filePath("de.json"), R"({"greeting": 2})");
    // The number in place of the text makes this load fail, and the German table read earlier from
    // the same path may not stand in for it.
    LanguageService broken(dir);
    EXPECT_THROW(testing_support::await(broken.initialize()), FormatError);
    EXPECT_FALSE(broken.hasTable("de"));
    // The failure must not stick to the path: the file again holds the text it had at the start,
    // and a new service has to load it normally.
    writeLanguageFile(QDir(dir).filePath("de.json"), R"({"greeting": "de one"})");
    LanguageService mended(dir);
    testing_support::await(mended.initialize());
    EXPECT_EQ(mended.strings("de", "en").t("greeting"), "de one");
}

TEST(LanguageService, AppDisplayNameFollowsTheLocale)
{
    // Needs no loaded service, only a locale. The Japanese name is shorter than the one appName()
    // reads from the Japanese table.
    EXPECT_EQ(LanguageService::appDisplayName(QLocale(QLocale::Japanese, QLocale::Japan)), QStringLiteral("ミルボカレ"));
    EXPECT_EQ(LanguageService::appDisplayName(QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan)),
              QStringLiteral("米沃日曆"));
    // Chinese with a region but no script given still has to end at the Simplified name; a
    // language without a name of its own, such as Portuguese, gets "MCalendar".
    EXPECT_EQ(LanguageService::appDisplayName(QLocale(QLocale::Chinese, QLocale::China)), QStringLiteral("米沃日历"));
    EXPECT_EQ(LanguageService::appDisplayName(QLocale(QLocale::Portuguese, QLocale::Brazil)), "MCalendar");
}

// Every language of the built-in table holds every key with the English placeholders.
TEST(LocalizedMessages, EveryLanguageHasEveryKeyWithTheSamePlaceholders)
{
    // Static, so the lambda can use it without a capture. It matches plain names in braces such as
    // {date}, but not {0} or a form with a comma inside.
    static const QRegularExpression named(QStringLiteral("\\{[a-zA-Z][a-zA-Z0-9_]*\\}"));
    auto placeholders = [](const QString &text) {
        QStringList out;
        for (auto it = named.globalMatch(text); it.hasNext();)
            out << it.next().captured();
        // A translation may place its placeholders in another order, so the lists are sorted
        // before comparing; one that is dropped, renamed or repeated still shows.
        out.sort();
        return out;
    };
    const QStringList keys = LocalizedMessages::keys();
    // Exact on purpose: adding or removing a key means changing this number as well.
    EXPECT_EQ(keys.size(), 72);
    for (const QString &code : LocalizedMessages::languageCodes()) {
        for (const QString &key : keys) {
            const QString text = LocalizedMessages::raw(code, key);
            EXPECT_FALSE(text.isEmpty()) << code.toStdString() << " " << key.toStdString();
            EXPECT_EQ(placeholders(text), placeholders(LocalizedMessages::raw("en", key)))
                << code.toStdString() << " " << key.toStdString();
        }
    }
}

TEST(LocalizedMessages, TagsChooseTheirLanguage)
{
    const QString key = QStringLiteral("core.calendar.lunar.label");
    const struct {
        // Case and separator do not matter ("ZH_TW" matches), and an unsupported or empty tag gets
        // the same text. No values are passed, so {date} stays in the result.
        const char *tag, *expected;
    } cases[] = {
        {"zh-Hans-HK", "農曆 {date}"}, // ends in hk
        {"zh_Hant", "農曆 {date}"},
        {"ZH_TW", "農曆 {date}"},
        {"zh-MO", "農曆 {date}"},
        {"zh_SG", "农历 {date}"},
        {"zh", "农历 {date}"},
        {"de_AT", "Mondkalender {date}"},
        {"ru-RU", "Лунная дата: {date}"},
        {"pt_BR", "Lunar {date}"},
        {"", "Lunar {date}"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LocalizedMessages::text(QString::fromLatin1(c.tag), key), QString::fromUtf8(c.expected)) << c.tag;
    // An unknown key comes back as it is instead of as an empty text.
    EXPECT_EQ(LocalizedMessages::text(u"sv", "no.such.key"), "no.such.key");
    EXPECT_EQ(LocalizedMessages::text(u"ko_KR", "core.calendar.floating.days_left", {{"count", 3}}),
              QStringLiteral("3일 남음"));
}

} // namespace
