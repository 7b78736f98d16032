#include "shared/services/account/app_personal_data_store.h"
#include "shared/services/account/memo_store.h"
#include "shared/services/creation/event_creation_store.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"
#include "support/memory_storage.h"
#include "support/test_support.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {

using testing_support::await;
using testing_support::MemoryStorage;
using Colors = MonthCalendarDecorationStore;

constexpr quint32 kSyncBlue = 0xFF007AFFu;
constexpr quint32 kSyncRed = 0xFFFF3B30u;
constexpr quint32 kSyncGreen = 0xFF34C759u;
constexpr quint32 kSyncCustom = 0xFF123456u;

std::string text(const Json &value) { return json::dump(value).toStdString(); }
std::string text(const SharedJson &value) { return value ? text(*value) : std::string("none"); }

SharedJson payload(const char *jsonText) { return shared_json::share(Json::parse(jsonText)); }

// The personal-data side of the day colours, with the test standing in for the
// account's sync: it reads items as a round would, applies received ones and
// records what would be uploaded.
struct ColourSyncFixture {
    std::shared_ptr<MemoryStorage> guest = std::make_shared<MemoryStorage>();
    std::map<QString, std::shared_ptr<MemoryStorage>> accounts;
    QStringList storagesMade;
    Colors colors{guest};
    AppPersonalDataStore personal;
    std::vector<PersonalDataType> uploads;
    Subscription uploading;

    explicit ColourSyncFixture(MirvoRegion region = MirvoRegion::overseas)
        : personal(
              ApiConfiguration(region, MirvoBackend::production), colors, [] { return QString(); },
              MemoStore::instance(), {}, EventCreationStore::instance(),
              [this](const QString &key) -> std::shared_ptr<StorageService> {
                  storagesMade.append(key);
                  auto &storage = accounts[key];
                  storage = std::make_shared<MemoryStorage>();
                  return storage;
              })
    {
        uploading = personal.localChanges().listen([this](const PersonalDataType &t) { uploads.push_back(t); });
        await(colors.initialize());
    }

    PersonalDataLocalValue month(const char *key) { return personal.localValue(PersonalDataType::dateColorMonth, key); }
    PersonalDataLocalValue settings() { return personal.localValue(PersonalDataType::dateColorSettings, "MAIN"); }

    // A round: read the item, then apply what the account sent for it.
    bool receiveMonth(const char *key, const char *received)
    {
        return await(personal.writeIfCurrent(PersonalDataType::dateColorMonth, key, payload(received), month(key)));
    }
    bool receiveSettings(const char *received)
    {
        return await(
            personal.writeIfCurrent(PersonalDataType::dateColorSettings, "MAIN", payload(received), settings()));
    }
};

TEST(DateColorSync, AReceivedNameIsSentBackAsReceivedUntilTheDayIsRepainted)
{
    ColourSyncFixture f;
    const qint64 revision = f.month("2024-05").revision;
    EXPECT_FALSE(f.month("2024-05").payload);

    EXPECT_TRUE(f.receiveMonth("2024-05", R"({"days":{"05":"Blue"}})"));
    EXPECT_EQ(f.colors.dates().value(QStringLiteral("2024-05-05")), kSyncBlue);
    EXPECT_EQ(text(f.month("2024-05").payload), R"({"days":{"05":"Blue"}})");
    EXPECT_EQ(f.month("2024-05").revision, revision + 1);
    EXPECT_TRUE(f.uploads.empty()); // applied from the account: nothing to upload

    await(f.colors.paint(CivilDate{2024, 5, 5}, kSyncRed));
    EXPECT_EQ(text(f.month("2024-05").payload), R"({"days":{"05":"red"}})");
    EXPECT_EQ(f.uploads, std::vector<PersonalDataType>{PersonalDataType::dateColorMonth});
    EXPECT_EQ(f.personal.localObjectKeys(PersonalDataType::dateColorMonth), QStringList{QStringLiteral("2024-05")});
}

TEST(DateColorSync, UnknownNamesSurviveAndCustomColoursStayOnTheDevice)
{
    ColourSyncFixture f;
    EXPECT_TRUE(f.receiveMonth("2024-05", R"({"days":{"06":"lavender"}})"));
    EXPECT_TRUE(f.colors.dates().isEmpty());
    await(f.colors.paint(CivilDate{2024, 5, 7}, kSyncBlue));
    EXPECT_EQ(text(f.month("2024-05").payload), R"({"days":{"06":"lavender","07":"blue"}})");

    // A custom colour is neither sent nor removed by what arrives for its month;
    // the built-in colours of the month are replaced.
    await(f.colors.paint(CivilDate{2024, 5, 8}, kSyncCustom));
    await(f.colors.paint(CivilDate{2024, 5, 9}, kSyncGreen));
    EXPECT_EQ(text(f.month("2024-05").payload), R"({"days":{"06":"lavender","07":"blue","09":"green"}})");
    EXPECT_TRUE(f.receiveMonth("2024-05", R"({"days":{"10":" RED "}})"));
    EXPECT_EQ(f.colors.dates().value(QStringLiteral("2024-05-08")), kSyncCustom);
    EXPECT_EQ(f.colors.dates().value(QStringLiteral("2024-05-10")), kSyncRed);
    EXPECT_EQ(f.colors.dates().size(), 2);
    EXPECT_EQ(text(f.month("2024-05").payload), R"({"days":{"10":" RED "}})");

    // Other months are not touched.
    await(f.colors.paint(CivilDate{2024, 6, 1}, kSyncBlue));
    EXPECT_TRUE(f.receiveMonth("2024-05", R"({"days":{}})"));
    EXPECT_FALSE(f.month("2024-05").payload);
    EXPECT_EQ(text(f.month("2024-06").payload), R"({"days":{"01":"blue"}})");
}

TEST(DateColorSync, MalformedMonthsAreRefusedBeforeTheStoreIsTouched)
{
    ColourSyncFixture f;
    await(f.colors.paint(CivilDate{2024, 2, 1}, kSyncBlue));
    const int writes = f.guest->writes;
    for (const char *bad : {R"({"days":{"3":"blue"}})", R"({"days":{"32":"blue"}})", R"({"days":{"30":"blue"}})",
                            R"({"days":{"00":"blue"}})", R"({"days":{"03":5}})", R"({"days":[]})", R"({})", R"([])"}) {
        try {
            f.receiveMonth("2024-02", bad);
            ADD_FAILURE() << bad;
        } catch (const FormatError &e) {
            EXPECT_EQ(e.message(), "Invalid personal date color") << bad;
        }
    }
    EXPECT_EQ(f.guest->writes, writes);
    // Keys the sync does not use are ignored.
    EXPECT_FALSE(f.receiveMonth("2024-13", R"({"days":{"01":"red"}})"));
    EXPECT_FALSE(AppPersonalDataStore::acceptsObjectKey(PersonalDataType::dateColorMonth, "2024-5"));
    EXPECT_TRUE(AppPersonalDataStore::acceptsObjectKey(PersonalDataType::dateColorSettings, "MAIN"));
    EXPECT_FALSE(AppPersonalDataStore::acceptsObjectKey(PersonalDataType::dateColorSettings, "main"));
}

TEST(DateColorSync, ARemoteItemAppliesOnlyWhileWhatTheRoundReadIsCurrent)
{
    ColourSyncFixture f;
    // Changed locally after the round read it.
    const PersonalDataLocalValue read = f.month("2024-05");
    await(f.colors.paint(CivilDate{2024, 5, 1}, kSyncBlue));
    EXPECT_FALSE(await(f.personal.writeIfCurrent(PersonalDataType::dateColorMonth, "2024-05",
                                                 payload(R"({"days":{"02":"red"}})"), read)));
    EXPECT_FALSE(f.colors.dates().contains(QStringLiteral("2024-05-02")));

    // Changed while the apply waited for its turn: the guard is asked when the turn comes.
    f.guest->holdWrites = true;
    const PersonalDataLocalValue before = f.month("2024-05");
    auto painting = f.colors.paint(CivilDate{2024, 5, 3}, kSyncBlue);
    auto applying = f.personal.writeIfCurrent(PersonalDataType::dateColorMonth, "2024-05",
                                              payload(R"({"days":{"04":"red"}})"), before);
    f.guest->releaseWrites();
    EXPECT_TRUE(await(std::move(painting)));
    EXPECT_FALSE(await(std::move(applying)));
    EXPECT_FALSE(f.colors.dates().contains(QStringLiteral("2024-05-04")));

    // Another account became active meanwhile.
    const PersonalDataLocalValue guestRead = f.settings();
    await(f.personal.activate(QStringLiteral("42")));
    EXPECT_FALSE(await(f.personal.writeIfCurrent(PersonalDataType::dateColorSettings, "MAIN",
                                                 payload(R"({"names":{},"order":["red"]})"), guestRead)));
    EXPECT_EQ(f.colors.displayPalette()[0].name(), "Clear");
}

TEST(DateColorSync, RenamingAndReorderingChangeOnlyTheirPartOfTheSettings)
{
    ColourSyncFixture f;
    EXPECT_TRUE(f.settings().isDefault);
    EXPECT_EQ(text(f.settings().payload), R"({"names":{},"order":[],"opacity":null})");

    await(f.colors.updateDisplayPalette([](Colors::Palette p) {
        p[1] = MonthDateColor(p[1].name(), p[1].color(), QStringLiteral("Work"));
        return p;
    }));
    EXPECT_EQ(text(f.settings().payload), R"({"names":{"blue":"Work"},"order":[],"opacity":null})");
    EXPECT_FALSE(f.settings().isDefault);
    EXPECT_EQ(f.uploads, std::vector<PersonalDataType>{PersonalDataType::dateColorSettings});

    await(f.colors.updateDisplayPalette([](Colors::Palette p) {
        std::swap(p[0], p[2]);
        return p;
    }));
    EXPECT_EQ(text(f.settings().payload),
              R"({"names":{"blue":"Work"},"order":["purple","blue","clear","indigo","cyan","teal","mint","green",)"
              R"("yellow","orange","red","pink","brown","gray"],"opacity":null})");

    await(f.colors.saveOpacity(0.5));
    EXPECT_EQ(Json::parse(text(f.settings().payload))["opacity"], Json(0.5));
    EXPECT_EQ(f.settings().revision, 3);

    // Removing the label drops the name; the order stays as it was.
    await(f.colors.updateDisplayPalette([](Colors::Palette p) {
        p[1] = MonthDateColor(p[1].name(), p[1].color());
        return p;
    }));
    EXPECT_EQ(Json::parse(text(f.settings().payload))["names"], Json::object());
    EXPECT_EQ(Json::parse(text(f.settings().payload))["order"][0], "purple");
}

TEST(DateColorSync, ReceivedSettingsGiveAFullPaletteAndTheirOwnOpacity)
{
    ColourSyncFixture f;
    await(f.colors.updateDisplayPalette([](Colors::Palette p) { return p; }));
    await(f.colors.write({.palette = [](Colors::Palette p) {
        p.append(MonthDateColor(QStringLiteral("mine"), kSyncCustom));
        return p;
    }}));
    await(f.colors.saveOpacity(0.6));
    f.uploads.clear();

    const char *received = R"({"names":{"red":"Urgent","gray":"Later"},"order":["red","blue"]})";
    EXPECT_TRUE(f.receiveSettings(received));
    const Colors::Palette shown = f.colors.displayPalette();
    ASSERT_EQ(shown.size(), 14);
    EXPECT_EQ(shown[0].color(), kSyncRed);
    EXPECT_EQ(shown[0].displayName(), std::optional<QString>(QStringLiteral("Urgent")));
    EXPECT_EQ(shown[1].color(), kSyncBlue);
    EXPECT_FALSE(shown[1].displayName());
    EXPECT_EQ(shown[2].name(), "clear");
    EXPECT_EQ(shown[13].displayName(), std::optional<QString>(QStringLiteral("Later")));
    EXPECT_EQ(f.colors.palette().last().name(), "mine");
    EXPECT_FALSE(f.colors.opacityConfigured());
    EXPECT_DOUBLE_EQ(f.colors.opacity(), 0.35);
    EXPECT_EQ(text(f.settings().payload), text(payload(received)));
    EXPECT_TRUE(f.uploads.empty());

    EXPECT_TRUE(f.receiveSettings(R"({"names":{},"order":[],"opacity":0.95})"));
    EXPECT_TRUE(f.colors.opacityConfigured());
    EXPECT_DOUBLE_EQ(f.colors.opacity(), 0.8);

    for (const char *bad : {R"({"names":[],"order":[]})", R"({"names":{"red":1},"order":[]})", R"({"order":[]})",
                            R"({"names":{},"order":{}})", R"({"names":{},"order":[3]})"})
        EXPECT_THROW(f.receiveSettings(bad), TypeError) << bad;
}

TEST(DateColorSync, EachAccountHasItsOwnDocumentUnderItsKey)
{
    ColourSyncFixture f(MirvoRegion::domestic);
    await(f.colors.paint(CivilDate{2024, 5, 3}, kSyncBlue));

    await(f.personal.activate(QStringLiteral("42")));
    EXPECT_EQ(f.storagesMade, QStringList{QStringLiteral("domestic.mirvo.month.date-colors.v1.account.42")});
    EXPECT_EQ(f.colors.accountKey(), "domestic:account:42");
    EXPECT_FALSE(f.colors.isGuest());
    EXPECT_TRUE(f.colors.dates().isEmpty()); // nothing is merged on sign-in
    await(f.colors.paint(CivilDate{2024, 5, 4}, kSyncRed));

    await(f.personal.activate(std::nullopt));
    EXPECT_TRUE(f.colors.isGuest());
    EXPECT_EQ(f.colors.dates().keys(), QStringList{QStringLiteral("2024-05-03")});

    await(f.personal.activate(QStringLiteral("42")));
    EXPECT_EQ(f.storagesMade.size(), 1); // one storage per key
    EXPECT_EQ(f.colors.dates().keys(), QStringList{QStringLiteral("2024-05-04")});

    EXPECT_THROW(await(f.personal.activate(QStringLiteral("abc"))), FormatError);
    EXPECT_THROW(f.personal.localValue(PersonalDataType::note, "MAIN"), StateError);
}

// The day colours of an archive of the earlier edition, nested as it stores them.
Json archiveWith(std::initializer_list<std::pair<const char *, const char *>> holidays, Json inner = Json::array())
{
    Json list = Json::array();
    for (const auto &[date, color] : holidays)
        list.push_back(Json{{"date", date}, {"color", color}});
    Json archive = Json::object();
    archive["archives"] = std::move(inner);
    archive["data"] = Json{{"coreData", Json{{"holidays", std::move(list)}}}};
    return archive;
}

QString md5OfSortedCompactJson(const QByteArray &jsonText)
{
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("jq -jcS . | md5sum")});
    shell.write(jsonText);
    shell.closeWriteChannel();
    shell.waitForFinished(10000);
    return QString::fromLatin1(shell.readAllStandardOutput()).section(u' ', 0, 0);
}

TEST(DateColorImport, AnArchiveIsImportedOnceUnderTheDigestOfItsColours)
{
    ColourSyncFixture f;
    await(f.colors.paint(CivilDate{2024, 5, 1}, kSyncGreen));
    const Json archive = archiveWith(
        {{"2024-05-01", "blue"},                  // the user's own colour stays
         {"2024-05-03T23:30:00-02:00", " Blue "}, // keyed by its UTC date
         {"2024-05-02T10:00:00", "red"},          // no offset: its own date
         {"2024-05-02", "pink"},                  // a later entry wins
         {"2024-5-06", "red"},
         {"2023-02-29", "red"},
         {"2024-05-07", "lavender"},
         {"2024-05-08", "#FF0000"}},
        Json::array({archiveWith({{"2023-12-24", "Gray"}}), 7, "x"}));
    await(f.colors.importJapanArchive(shared_json::share(archive)));
    EXPECT_EQ(f.colors.dates(), (Colors::DateColors{{QStringLiteral("2023-12-24"), 0xFF8E8E93u},
                                                     {QStringLiteral("2024-05-01"), kSyncGreen},
                                                     {QStringLiteral("2024-05-02"), 0xFFFF2D55u},
                                                     {QStringLiteral("2024-05-04"), kSyncBlue}}));
    EXPECT_EQ(f.uploads.back(), PersonalDataType::dateColorMonth);

    // The marker is the MD5 of the imported colours as sorted, compact JSON.
    const Json doc = Json::parse(f.guest->text->toStdString());
    ASSERT_EQ(doc["imports"].size(), 1u);
    const QString expected = md5OfSortedCompactJson(
        R"({ "2024-05-04": 4278221567, "2023-12-24": 4287532691, "2024-05-02": 4294913365, "2024-05-01": 4278221567 })");
    EXPECT_EQ(QString::fromStdString(doc["imports"][0].get<std::string>()), expected);

    // Again: nothing written, even after the user cleared an imported date.
    await(f.colors.paint(CivilDate{2024, 5, 4}, std::nullopt));
    const int writes = f.guest->writes;
    await(f.colors.importJapanArchive(shared_json::share(archive)));
    EXPECT_EQ(f.guest->writes, writes);
    EXPECT_FALSE(f.colors.dates().contains(QStringLiteral("2024-05-04")));

    // Nothing for an account, or without an archive.
    await(f.colors.importJapanArchive(nullptr));
    await(f.personal.activate(QStringLiteral("7")));
    await(f.colors.importJapanArchive(shared_json::share(archiveWith({{"2020-01-01", "red"}}))));
    EXPECT_TRUE(f.colors.dates().isEmpty());
    EXPECT_EQ(f.accounts.begin()->second->writes, 0);
    EXPECT_EQ(f.guest->writes, writes);
}

TEST(DateColorImport, NestedArchivesAreFollowedThirtyTwoLevelsDeep)
{
    ColourSyncFixture f;
    // Level n carries 1 January of the year 2000 + n.
    Json archive = archiveWith({{"2033-01-01", "red"}});
    for (int level = 32; level >= 1; --level) {
        const std::string date = std::to_string(2000 + level) + "-01-01";
        archive = archiveWith({{date.c_str(), "red"}}, Json::array({std::move(archive)}));
    }
    await(f.colors.importJapanArchive(shared_json::share(archive)));
    EXPECT_EQ(f.colors.dates().size(), 32);
    EXPECT_TRUE(f.colors.dates().contains(QStringLiteral("2032-01-01")));
    EXPECT_FALSE(f.colors.dates().contains(QStringLiteral("2033-01-01")));
}

} // namespace
