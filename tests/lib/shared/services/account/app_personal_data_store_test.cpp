/*
 * Checks how an account's day colours, colour settings, event templates and memo are read out as
 * sync payloads, and how received payloads are installed. Each value read carries a stamp, and
 * writeIfCurrent installs a received one only while that read is still current and the same
 * account is active. Local edits of an account end up in the fixture's upload list; installs from
 * the account and edits of the guest do not. Activation switches the stores to another account's
 * documents, and reads are refused until it is done. Archives of day colours are imported into the
 * guest's document only. Each test builds its own fixture, mostly over in-memory storages.
 */
#include "shared/services/account/app_personal_data_store.h"
#include "shared/services/account/memo_store.h"
#include "shared/services/creation/event_creation_store.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/services/creation/event_creation_template.h"
#include "shared/utils/clock.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"
#include "support/memory_storage.h"
#include "lib/shared/services/account/personal_data_fixture.h"
#include "support/test_support.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {

using personal_testing::kStoreLabels;
using personal_testing::payload;
using personal_testing::PersonalDataFixture;
using testing_support::await;
using testing_support::MemoryStorage;
using Colors = MonthCalendarDecorationStore;

// Colours are opaque ARGB values. The first three belong to built-in palette entries and travel by
// name.
constexpr quint32 kSyncBlue = 0xFF007AFFu;
constexpr quint32 kSyncRed = 0xFFFF3B30u;
constexpr quint32 kSyncGreen = 0xFF34C759u;
// Matches no built-in colour, so it has no name to travel under and stays on the device.
constexpr quint32 kSyncCustom = 0xFF123456u;

// Payloads are compared as dumped text, which also pins the spelling of names and numbers, such as
// -600.0 beside -600.
std::string text(const Json &value) { return json::dump(value).toStdString(); }
// A missing value becomes the word "none", so a comparison fails readably instead of following a
// null pointer.
std::string text(const SharedJson &value) { return value ? text(*value) : std::string("none"); }

// The name "Blue" is understood as blue but kept in its received spelling, so sending the month
// back does not look like a change. Only a local repaint replaces it with the store's own
// lower-case name.
TEST(DateColorSync, AReceivedNameIsSentBackAsReceivedUntilTheDayIsRepainted)
{
    PersonalDataFixture f;
    EXPECT_FALSE(f.month("2024-05"));
    // A month without a value still has a revision, so its first install can be counted as one
    // step.
    const qint64 revision = f.monthRevision("2024-05");

    EXPECT_TRUE(f.receiveMonth("2024-05", R"({"days":{"05":"Blue"}})"));
    EXPECT_EQ(f.colors.dates().value(QStringLiteral("2024-05-05")), kSyncBlue);
    EXPECT_EQ(text(f.month("2024-05")->data), R"({"days":{"05":"Blue"}})");
    EXPECT_EQ(f.month("2024-05")->stamp.revision, revision + 1);
    EXPECT_TRUE(f.uploads.empty()); // applied from the account: nothing to upload

    await(f.colors.paint(CivilDate{2024, 5, 5}, kSyncRed));
    EXPECT_EQ(text(f.month("2024-05")->data), R"({"days":{"05":"red"}})");
    EXPECT_EQ(f.uploads, std::vector<PersonalDataType>{PersonalDataType::dateColorMonth});
    // The first three keys are the templates, the colour settings and the memo; what follows them
    // are the months.
    EXPECT_EQ(f.readKeys().mid(3), QStringList{QStringLiteral("DATE_COLOR_MONTH 2024-05")});
}

// The painted days lie on both sides of the month's borders: 30 April and 1 June must stay, while
// 1 and 31 May must give way to the received days.
TEST(DateColorSync, AReceivedMonthChangesOnlyItsOwnDaysAndRevision)
{
    PersonalDataFixture f;
    await(f.colors.paint(CivilDate{2024, 4, 30}, kSyncBlue));
    await(f.colors.paint(CivilDate{2024, 5, 1}, kSyncBlue));
    await(f.colors.paint(CivilDate{2024, 5, 31}, kSyncGreen));
    await(f.colors.paint(CivilDate{2024, 6, 1}, kSyncBlue));
    const qint64 april = f.monthRevision("2024-04");
    const qint64 may = f.monthRevision("2024-05");
    const qint64 june = f.monthRevision("2024-06");
    EXPECT_TRUE(f.receiveMonth("2024-05", R"({"days":{"15":"red","16":"lavender"}})"));
    EXPECT_EQ(f.colors.dates().keys(), (QStringList{QStringLiteral("2024-04-30"), QStringLiteral("2024-05-15"),
                                                     QStringLiteral("2024-06-01")}));
    // The name "lavender" stands for no known colour, so its day is missing from dates() and is
    // held here to be sent back.
    EXPECT_EQ(f.colors.syncDates().keys(), QStringList{QStringLiteral("2024-05-16")});
    EXPECT_EQ(f.monthRevision("2024-04"), april);
    EXPECT_EQ(f.monthRevision("2024-05"), may + 1);
    EXPECT_EQ(f.monthRevision("2024-06"), june);
    // The same month again changes nothing, so no revision moves.
    EXPECT_TRUE(f.receiveMonth("2024-05", R"({"days":{"15":"red","16":"lavender"}})"));
    EXPECT_EQ(f.monthRevision("2024-05"), may + 1);
}

TEST(DateColorSync, UnknownNamesSurviveAndCustomColoursStayOnTheDevice)
{
    PersonalDataFixture f;
    EXPECT_TRUE(f.receiveMonth("2024-05", R"({"days":{"06":"lavender"}})"));
    EXPECT_TRUE(f.colors.dates().isEmpty());
    await(f.colors.paint(CivilDate{2024, 5, 7}, kSyncBlue));
    // Painting one day rebuilds the month's payload around the unknown name and does not drop it.
    EXPECT_EQ(text(f.month("2024-05")->data), R"({"days":{"06":"lavender","07":"blue"}})");

    // A custom colour is neither sent nor removed by what arrives for its month;
    // the built-in colours of the month are replaced.
    await(f.colors.paint(CivilDate{2024, 5, 8}, kSyncCustom));
    await(f.colors.paint(CivilDate{2024, 5, 9}, kSyncGreen));
    EXPECT_EQ(text(f.month("2024-05")->data), R"({"days":{"06":"lavender","07":"blue","09":"green"}})");
    // The received name is trimmed and compared without regard to case, so " RED " shows as red,
    // yet the payload below still carries it with its blanks.
    EXPECT_TRUE(f.receiveMonth("2024-05", R"({"days":{"10":" RED "}})"));
    EXPECT_EQ(f.colors.dates().value(QStringLiteral("2024-05-08")), kSyncCustom);
    EXPECT_EQ(f.colors.dates().value(QStringLiteral("2024-05-10")), kSyncRed);
    // What is left is the custom colour of the 8th and the received red of the 10th; the blue of
    // the 7th and the green of the 9th were replaced.
    EXPECT_EQ(f.colors.dates().size(), 2);
    EXPECT_EQ(text(f.month("2024-05")->data), R"({"days":{"10":" RED "}})");

    // Other months are not touched; a month left without coloured days has no
    // value at all, neither read nor by key.
    await(f.colors.paint(CivilDate{2024, 6, 1}, kSyncBlue));
    EXPECT_TRUE(f.receiveMonth("2024-05", R"({"days":{}})"));
    // The custom colour of 8 May is still on the device, but a day that cannot be sent does not
    // give its month a value.
    EXPECT_FALSE(f.month("2024-05"));
    EXPECT_EQ(text(f.month("2024-06")->data), R"({"days":{"01":"blue"}})");
    EXPECT_EQ(f.readKeys().mid(3), QStringList{QStringLiteral("DATE_COLOR_MONTH 2024-06")});
}

// A received month is checked as a whole before anything is written, which the unchanged write
// count at the end proves.
TEST(DateColorSync, MalformedMonthsAreRefusedBeforeTheStoreIsTouched)
{
    PersonalDataFixture f;
    await(f.colors.paint(CivilDate{2024, 2, 1}, kSyncBlue));
    const int writes = f.account("mirvo.month.date-colors.v1")->writes;
    // Days need two digits and must exist in their month: February 2024 has 29 days, so "30" and
    // "31" fail as "00" does. The last row has no days at all, so there only the month "2024-2",
    // lacking its zero, can be at fault.
    const std::pair<const char *, const char *> bad[] = {
        {"2024-02", R"({"days":{"3":"blue"}})"},  {"2024-02", R"({"days":{"31":"blue"}})"},
        {"2024-02", R"({"days":{"30":"blue"}})"}, {"2024-02", R"({"days":{"00":"blue"}})"},
        {"2024-02", R"({"days":{"03":5}})"},      {"2024-02", R"({"days":[]})"},
        {"2024-02", R"({})"},                     {"2024-02", R"([])"},
        {"2024-13", R"({"days":{"01":"red"}})"},  {"2024-2", R"({"days":{}})"},
    };
    for (const auto &[month, received] : bad) {
        try {
            f.receiveMonth(month, received);
            ADD_FAILURE() << month << " " << received;
        } catch (const FormatError &e) {
            EXPECT_EQ(e.message(), "Invalid personal date color") << month << " " << received;
        }
    }
    EXPECT_EQ(f.account("mirvo.month.date-colors.v1")->writes, writes);
}

// Goes through the ways in which a read can go stale: a local change before the apply, one that is
// still being written when the apply is queued, and a change of account. In each case
// writeIfCurrent answers false and leaves the store alone.
TEST(DateColorSync, ARemoteItemAppliesOnlyWhileWhatTheRoundReadIsCurrent)
{
    PersonalDataFixture f;
    const PersonalDataKey may{QStringLiteral("2024-05"), PersonalDataType::dateColorMonth};
    // Changed locally after the round read it.
    const std::optional<PersonalLocalValue> read = f.month("2024-05");
    // The read found no value, as May had no coloured day yet. This paint gives the month one, so
    // an absent value goes stale just as a present one does.
    await(f.colors.paint(CivilDate{2024, 5, 1}, kSyncBlue));
    EXPECT_FALSE(await(f.personal.writeIfCurrent(f.user, may, read, payload(R"({"days":{"02":"red"}})"), {})));
    EXPECT_FALSE(f.colors.dates().contains(QStringLiteral("2024-05-02")));

    // Changed while the apply waited for its turn: the test is asked again when the turn comes.
    const std::shared_ptr<MemoryStorage> storage = f.account("mirvo.month.date-colors.v1");
    // Holding the write keeps the paint unfinished, so the apply started after it has to queue
    // behind it.
    storage->holdWrites = true;
    const std::optional<PersonalLocalValue> before = f.month("2024-05");
    auto painting = f.colors.paint(CivilDate{2024, 5, 3}, kSyncBlue);
    auto applying = f.personal.writeIfCurrent(f.user, may, before, payload(R"({"days":{"04":"red"}})"), {});
    // Lets the paint finish first. By the time the apply gets its turn, the value in "before" is
    // out of date, although it was read before either call began.
    storage->releaseWrites();
    EXPECT_TRUE(await(std::move(painting)));
    EXPECT_FALSE(await(std::move(applying)));
    EXPECT_FALSE(f.colors.dates().contains(QStringLiteral("2024-05-04")));

    // Another account became active meanwhile, or the value is for another user.
    const PersonalLocalValue settingsRead = f.settings();
    // The active account is still the fixture's own, so a value addressed to user 43 is refused.
    EXPECT_FALSE(await(f.personal.writeIfCurrent(QStringLiteral("43"), {QStringLiteral("MAIN"), PersonalDataType::dateColorSettings},
                                                 settingsRead, payload(R"({"names":{},"order":["red"]})"), {})));
    // Now 43 is active while f.user still names the earlier account, which turns the mismatch
    // round.
    await(f.personal.activate(QStringLiteral("43")));
    EXPECT_FALSE(await(f.personal.writeIfCurrent(f.user, {QStringLiteral("MAIN"), PersonalDataType::dateColorSettings},
                                                 settingsRead, payload(R"({"names":{},"order":["red"]})"), {})));
    // Either refused payload would have put red first, so "Clear" in front shows that neither was
    // applied.
    EXPECT_EQ(f.colors.displayPalette()[0].name(), "Clear");
}

// Labels, order and opacity are separate parts of one payload. Each stays empty or null until the
// user changes that part, and a later edit of one part leaves the others as they were.
TEST(DateColorSync, RenamingAndReorderingChangeOnlyTheirPartOfTheSettings)
{
    PersonalDataFixture f;
    EXPECT_TRUE(f.settings().isDefault);
    EXPECT_EQ(text(f.settings().data), R"({"names":{},"order":[],"opacity":null})");

    // Entry 1 is blue. Its name and colour are passed on unchanged and only the label is new, so
    // the order remains empty.
    await(f.colors.updateDisplayPalette([](Colors::Palette p) {
        p[1] = MonthDateColor(p[1].name(), p[1].color(), QStringLiteral("Work"));
        return p;
    }));
    EXPECT_EQ(text(f.settings().data), R"({"names":{"blue":"Work"},"order":[],"opacity":null})");
    EXPECT_FALSE(f.settings().isDefault);
    EXPECT_EQ(f.uploads, std::vector<PersonalDataType>{PersonalDataType::dateColorSettings});

    // Once the sequence differs from the default, the order lists all fourteen names and not just
    // the two that changed places.
    await(f.colors.updateDisplayPalette([](Colors::Palette p) {
        std::swap(p[0], p[2]);
        return p;
    }));
    EXPECT_EQ(text(f.settings().data),
              R"({"names":{"blue":"Work"},"order":["purple","blue","clear","indigo","cyan","teal","mint","green",)"
              R"("yellow","orange","red","pink","brown","gray"],"opacity":null})");

    await(f.colors.saveOpacity(0.5));
    EXPECT_EQ(Json::parse(text(f.settings().data))["opacity"], Json(0.5));
    EXPECT_EQ(f.settings().stamp.revision, 3);

    // Removing the label drops the name; the order stays as it was.
    await(f.colors.updateDisplayPalette([](Colors::Palette p) {
        // Built without the third argument, the entry has no label, and so its name drops out of
        // the payload.
        p[1] = MonthDateColor(p[1].name(), p[1].color());
        return p;
    }));
    EXPECT_EQ(Json::parse(text(f.settings().data))["names"], Json::object());
    EXPECT_EQ(Json::parse(text(f.settings().data))["order"][0], "purple");
}

// Starts from a device with a palette entry and an opacity of its own, to show which of them a
// received payload replaces: the opacity goes, the entry stays.
TEST(DateColorSync, ReceivedSettingsGiveAFullPaletteAndTheirOwnOpacity)
{
    PersonalDataFixture f;
    await(f.colors.updateDisplayPalette([](Colors::Palette p) { return p; }));
    await(f.colors.write({.palette = [](Colors::Palette p) {
        p.append(MonthDateColor(QStringLiteral("mine"), kSyncCustom));
        return p;
    }}));
    await(f.colors.saveOpacity(0.6));
    // Forgets the uploads caused by the setup, so the check below speaks of the received settings
    // alone.
    f.uploads.clear();

    const char *received = R"({"names":{"red":"Urgent","gray":"Later"},"order":["red","blue"]})";
    EXPECT_TRUE(f.receiveSettings(received));
    const Colors::Palette shown = f.colors.displayPalette();
    // The received order names only two entries. The remaining twelve follow in their default
    // order, so clear comes third and gray last, with its received label. The added entry "mine"
    // is not part of this display palette.
    ASSERT_EQ(shown.size(), 14);
    EXPECT_EQ(shown[0].color(), kSyncRed);
    EXPECT_EQ(shown[0].displayName(), std::optional<QString>(QStringLiteral("Urgent")));
    EXPECT_EQ(shown[1].color(), kSyncBlue);
    EXPECT_FALSE(shown[1].displayName());
    EXPECT_EQ(shown[2].name(), "clear");
    EXPECT_EQ(shown[13].displayName(), std::optional<QString>(QStringLiteral("Later")));
    EXPECT_EQ(f.colors.palette().last().name(), "mine");
    // The payload has no opacity, which clears the local 0.6 and lets the default of 0.35 apply.
    EXPECT_FALSE(f.colors.opacityConfigured());
    EXPECT_DOUBLE_EQ(f.colors.opacity(), 0.35);
    // The payload goes back out as it was received: the opacity key stays absent and is not filled
    // in with null.
    EXPECT_EQ(text(f.settings().data), text(payload(received)));
    EXPECT_TRUE(f.uploads.empty());

    EXPECT_TRUE(f.receiveSettings(R"({"names":{},"order":[],"opacity":0.95})"));
    EXPECT_TRUE(f.colors.opacityConfigured());
    // A received opacity above the upper limit is cut down: 0.95 becomes 0.8.
    EXPECT_DOUBLE_EQ(f.colors.opacity(), 0.8);

    // A part that is missing or of the wrong kind raises TypeError here, whereas a malformed month
    // raises FormatError.
    for (const char *bad : {R"({"names":[],"order":[]})", R"({"names":{"red":1},"order":[]})", R"({"order":[]})",
                            R"({"names":{},"order":{}})", R"({"names":{},"order":[3]})"})
        EXPECT_THROW(f.receiveSettings(bad), TypeError) << bad;
}

TEST(DateColorSync, EachAccountHasItsOwnDocumentUnderItsKey)
{
    // Without a user the fixture starts on the guest, here in the domestic region, which becomes
    // the prefix of the storage keys.
    PersonalDataFixture f(std::nullopt, MirvoRegion::domestic);
    await(f.colors.paint(CivilDate{2024, 5, 3}, kSyncBlue));
    EXPECT_TRUE(f.uploads.empty()); // nothing is reported for the guest

    await(f.personal.activate(QStringLiteral("42")));
    // Activation opens one storage for each of the three stores. The key carries both the region
    // and the user id, so accounts cannot share a document.
    EXPECT_EQ(f.storagesMade, (QStringList{QStringLiteral("domestic.mirvo.event.creation.v1.account.42"),
                                           QStringLiteral("domestic.mirvo.month.date-colors.v1.account.42"),
                                           QStringLiteral("domestic.mirvo.memo.v1.account.42")}));
    EXPECT_EQ(f.colors.accountKey(), "domestic:account:42");
    EXPECT_FALSE(f.colors.isGuest());
    EXPECT_TRUE(f.colors.dates().isEmpty()); // nothing is merged on sign-in
    await(f.colors.paint(CivilDate{2024, 5, 4}, kSyncRed));

    await(f.personal.activate(std::nullopt));
    EXPECT_TRUE(f.colors.isGuest());
    EXPECT_EQ(f.colors.dates().keys(), QStringList{QStringLiteral("2024-05-03")});
    // The guest is active now, so asking for user 42 is refused and does not return the guest's
    // values.
    EXPECT_THROW(await(f.personal.read(QStringLiteral("42"))), AccountChangedError);

    await(f.personal.activate(QStringLiteral("42")));
    // Returning to an account reuses the storages made the first time.
    EXPECT_EQ(f.storagesMade.size(), 3); // one storage per key
    EXPECT_EQ(f.colors.dates().keys(), QStringList{QStringLiteral("2024-05-04")});

    EXPECT_THROW(await(f.personal.activate(QStringLiteral("abc"))), FormatError);
}

// The day colours of an archive of the earlier edition, nested as it stores them.
Json archiveWith(std::initializer_list<std::pair<const char *, const char *>> holidays, Json inner = Json::array())
{
    Json list = Json::array();
    // The entries form a list and not an object keyed by date, so an archive can hold the same
    // date twice and their order is kept.
    for (const auto &[date, color] : holidays)
        list.push_back(Json{{"date", date}, {"color", color}});
    Json archive = Json::object();
    archive["archives"] = std::move(inner);
    archive["data"] = Json{{"coreData", Json{{"holidays", std::move(list)}}}};
    return archive;
}

// Works out the expected digest with outside tools, so it does not repeat the code under test. It
// needs jq and md5sum on the machine. The options sort the keys, drop the white space and leave
// out the final line break, which would otherwise change the digest.
QString md5OfSortedCompactJson(const QByteArray &jsonText)
{
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("jq -jcS . | md5sum")});
    shell.write(jsonText);
    // jq sees the end of its input only once this channel is closed; without that the wait below
    // would run into its limit.
    shell.closeWriteChannel();
    shell.waitForFinished(10000);
    // md5sum prints the digest followed by a file mark, so only the first field is taken.
    return QString::fromLatin1(shell.readAllStandardOutput()).section(u' ', 0, 0);
}

// The import fills gaps in the guest's colours and records a digest of what it took, so the same
// archive has no effect a second time.
TEST(DateColorImport, AnArchiveIsImportedOnceUnderTheDigestOfItsColours)
{
    PersonalDataFixture f(std::nullopt);
    std::vector<PersonalDataType> changed;
    const Subscription listening = f.colors.changes().listen([&](const PersonalDataType &t) { changed.push_back(t); });
    await(f.colors.paint(CivilDate{2024, 5, 1}, kSyncGreen));
    // The second entry is 23:30 at two hours behind UTC, that is 01:30 UTC on 4 May, so it lands
    // on the 4th. The last four are skipped: a one-digit month, a 29 February outside a leap year,
    // an unknown name and a hex value. In the nested list, 7 and "x" are no archives and are
    // passed over.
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
    EXPECT_EQ(changed.back(), PersonalDataType::dateColorMonth);

    // The marker is the MD5 of the imported colours as sorted, compact JSON.
    const Json doc = Json::parse(f.guest->text->toStdString());
    ASSERT_EQ(doc["imports"].size(), 1u);
    // The digest covers the colours as the archive gives them, not the merged result: 2024-05-01
    // counts as blue (4278221567) although the user's green was kept. Later edits by the user
    // therefore do not change the marker.
    const QString expected = md5OfSortedCompactJson(
        R"({ "2024-05-04": 4278221567, "2023-12-24": 4287532691, "2024-05-02": 4294913365, "2024-05-01": 4278221567 })");
    EXPECT_EQ(QString::fromStdString(doc["imports"][0].get<std::string>()), expected);

    // Again: nothing written, even after the user cleared an imported date.
    await(f.colors.paint(CivilDate{2024, 5, 4}, std::nullopt));
    // Taken after the date was cleared, since clearing it is a write of its own.
    const int writes = f.guest->writes;
    await(f.colors.importJapanArchive(shared_json::share(archive)));
    EXPECT_EQ(f.guest->writes, writes);
    EXPECT_FALSE(f.colors.dates().contains(QStringLiteral("2024-05-04")));

    // Nothing for an account, or without an archive.
    await(f.colors.importJapanArchive(nullptr));
    await(f.personal.activate(QStringLiteral("7")));
    await(f.colors.importJapanArchive(shared_json::share(archiveWith({{"2020-01-01", "red"}}))));
    EXPECT_TRUE(f.colors.dates().isEmpty());
    // The import must neither fill the account's document nor fall back to the guest's, whose
    // write count is checked next.
    EXPECT_EQ(f.accounts[QStringLiteral("mirvo.month.date-colors.v1.account.7")]->writes, 0);
    EXPECT_EQ(f.guest->writes, writes);
}

TEST(DateColorImport, NestedArchivesAreFollowedThirtyTwoLevelsDeep)
{
    PersonalDataFixture f(std::nullopt);
    // Level n carries 1 January of the year 2000 + n.
    Json archive = archiveWith({{"2033-01-01", "red"}});
    // Counts down because every round wraps the archive built so far. The outermost ends up as
    // level 1 with 2001, and the one dated 2033 lies at level 33, one beyond the limit.
    for (int level = 32; level >= 1; --level) {
        const std::string date = std::to_string(2000 + level) + "-01-01";
        archive = archiveWith({{date.c_str(), "red"}}, Json::array({std::move(archive)}));
    }
    await(f.colors.importJapanArchive(shared_json::share(archive)));
    EXPECT_EQ(f.colors.dates().size(), 32);
    EXPECT_TRUE(f.colors.dates().contains(QStringLiteral("2032-01-01")));
    EXPECT_FALSE(f.colors.dates().contains(QStringLiteral("2033-01-01")));
}


// Templates as they travel, both ways, through the creation store.
struct TemplateSyncFixture : PersonalDataFixture {
    // Sets only the id; the other fields keep their defaults, such as a start at 9:00 and an end
    // at 10:00.
    static EventCreationTemplate preset(const char *id)
    {
        EventCreationTemplate t;
        t.id = QString::fromLatin1(id);
        return t;
    }
    void keep(QList<EventCreationTemplate> templates)
    {
        // The callback returns the complete list, so whatever was stored before is replaced and
        // not added to. It captures the list by value and so has its own copy.
        EXPECT_TRUE(await(creation.commitTemplates([templates] { return templates; })));
    }
    Json wire() { return Json::parse(text(value(PersonalDataType::templates)->data))["templates"]; }
};

// While an activation is pending there is no current account. Both the user being left and the one
// being entered are refused, since the stores may still hold either's data.
TEST(PersonalDataRead, ReadingDuringAnActivationFailsEvenForTheUserBeingActivated)
{
    PersonalDataFixture f;
    // Storages made from now on hold back their reads, which keeps the activation open until they
    // are released below.
    f.holdNewStorages = true;
    auto activating = f.personal.activate(QStringLiteral("43"));
    for (const char *user : {"42", "43"}) {
        try {
            await(f.personal.read(QString::fromLatin1(user)));
            ADD_FAILURE() << user;
        } catch (const AccountChangedError &e) {
            EXPECT_EQ(e.message(), "The personal data account changed");
        }
    }
    for (auto &[key, storage] : f.accounts)
        storage->releaseReads();
    await(std::move(activating));
    f.user = QStringLiteral("43");
    // In order: templates, colour settings, memo; then the months.
    EXPECT_EQ(f.readKeys(), (QStringList{QStringLiteral("TEMPLATE_COLLECTION MAIN"),
                                         QStringLiteral("DATE_COLOR_SETTINGS MAIN"), QStringLiteral("NOTE MAIN")}));
    const PersonalLocalValues values = await(f.personal.read(f.user));
    // All entries of one read carry the generation of the present activation, which sets them
    // apart from values read before a switch.
    for (const PersonalLocalValues::Entry &e : values.entries())
        EXPECT_EQ(e.value.stamp.generation, f.personal.generation());
    // A new account's templates are the untouched defaults and its memo the default text, not stored.
    EXPECT_TRUE(values.find({QStringLiteral("MAIN"), PersonalDataType::templates})->isDefault);
    // A new account starts with six default templates.
    EXPECT_EQ(values.find({QStringLiteral("MAIN"), PersonalDataType::templates})->data->at("templates").size(), 6u);
    EXPECT_EQ(text(values.find({QStringLiteral("MAIN"), PersonalDataType::note})->data), R"({"text":"Jot here"})");
    // Showing the default memo text must not store it, or it would pass for something the user
    // wrote.
    EXPECT_EQ(f.account("mirvo.memo.v1")->writes, 0);
}

TEST(PersonalDataRead, ReadingAgainShowsEveryChangeAndEveryAccountItsOwnMonths)
{
    PersonalDataFixture f;
    await(f.colors.paint(CivilDate{2024, 5, 1}, kSyncBlue));
    await(f.colors.paint(CivilDate{2024, 6, 1}, kSyncBlue));
    // Goes through a full read each time instead of asking for one month. The text is made before
    // the lambda returns, because the pointer from find refers into the local result.
    const auto monthRead = [&f](const char *month) {
        const PersonalLocalValues values = await(f.personal.read(f.user));
        const PersonalLocalValue *value = values.find({QString::fromLatin1(month), PersonalDataType::dateColorMonth});
        return value ? text(value->data) : std::string("none");
    };
    EXPECT_EQ(monthRead("2024-05"), R"({"days":{"01":"blue"}})");
    await(f.colors.paint(CivilDate{2024, 5, 2}, kSyncRed));
    EXPECT_EQ(monthRead("2024-05"), R"({"days":{"01":"blue","02":"red"}})");
    EXPECT_EQ(monthRead("2024-06"), R"({"days":{"01":"blue"}})");

    // Another account's document with the same month, unchanged since it was loaded.
    f.accounts[QStringLiteral("mirvo.month.date-colors.v1.account.43")] = std::make_shared<MemoryStorage>(
        QString::fromUtf8(json::dump(Json{{"version", 1}, {"dates", {{"2024-05-09", kSyncGreen}}}})));
    // Both accounts now hold a value for 2024-05. A payload remembered by month alone, without its
    // account, would show up as the wrong days here.
    await(f.personal.activate(QStringLiteral("43")));
    f.user = QStringLiteral("43");
    EXPECT_EQ(monthRead("2024-05"), R"({"days":{"09":"green"}})");
    await(f.personal.activate(QStringLiteral("42")));
    f.user = QStringLiteral("42");
    EXPECT_EQ(monthRead("2024-05"), R"({"days":{"01":"blue","02":"red"}})");
}

// The stored document has a version that the store refuses. The failed activation leaves no
// account active, not even the earlier one.
TEST(PersonalDataRead, AFailedActivationLeavesNothingCurrentAndTheNextOneRunsAgain)
{
    PersonalDataFixture f;
    const QString key = QStringLiteral("mirvo.event.creation.v1.account.44");
    f.accounts[key] = std::make_shared<MemoryStorage>(QStringLiteral(R"({"version":2,"templates":[]})"));
    try {
        await(f.personal.activate(QStringLiteral("44")));
        ADD_FAILURE();
    } catch (const FormatError &e) {
        EXPECT_EQ(e.message(), "Invalid account templates");
    }
    EXPECT_FALSE(f.personal.isActive());
    EXPECT_THROW(await(f.personal.read(QStringLiteral("44"))), AccountChangedError);
    // Asking for the same user again runs the whole activation once more and does not pass for
    // done.
    EXPECT_THROW(await(f.personal.activate(QStringLiteral("44"))), FormatError);
    f.accounts[key]->text = QStringLiteral(R"({"version":1,"templatesDefault":false,"templates":[]})");
    await(f.personal.activate(QStringLiteral("44")));
    EXPECT_TRUE(f.personal.isCurrentFor(QStringLiteral("44")));
    // With templatesDefault false an empty list means that the user removed them all, so the six
    // defaults are not put back.
    EXPECT_TRUE(f.creation.templates().isEmpty());
}

// Reminders in minutes before the start go out as negative seconds: 15 and 60 become -900 and
// -3600. Ids and custom colour ids go out in upper case, and a hex colour drops its opacity byte.
TEST(PersonalDataRead, TemplatesGoOutWithHexColoursAlertsAndTheirCalendar)
{
    TemplateSyncFixture f;
    EventCreationTemplate plain = f.preset("t1");
    plain.color = 0xFF00A0FF;
    plain.reminders = {15, 60};
    plain.calendarId = QStringLiteral("mirvo:LOCAL");
    EventCreationTemplate unknown = f.preset("t2");
    unknown.customColorId = QStringLiteral("c9");
    EventCreationTemplate named = f.preset("t3");
    named.customColorId = QStringLiteral("Work");
    // The stored id "Work" has to find "WORK" whatever its case. The id "c9" of the second
    // template is left without a colour, so no colorHex is sent for it.
    f.customColors = {{QStringLiteral("WORK"), 0xFF112233u}};
    f.keep({plain, unknown, named});
    EXPECT_EQ(f.uploads, std::vector<PersonalDataType>{PersonalDataType::templates});

    await(f.personal.read(f.user));
    // One load of the custom colours serves all three templates.
    EXPECT_EQ(f.colorLoads, 1);
    const Json out = f.wire();
    EXPECT_EQ(json::dump(out[0]).toStdString(),
              R"({"id":"T1","title":"","location":"","startHour":9,"startMinute":0,"endHour":10,"endMinute":0,)"
              R"("alerts":[-900,-3600],"calendarTarget":"mirvo:LOCAL","colorHex":"#00A0FF"})");
    EXPECT_EQ(out[1]["customColorId"], "C9");
    EXPECT_FALSE(out[1].contains("colorHex"));
    EXPECT_FALSE(out[1].contains("calendarTarget"));
    EXPECT_EQ(out[1]["alerts"], Json::array());
    EXPECT_EQ(out[2]["customColorId"], "WORK");
    EXPECT_EQ(out[2]["colorHex"], "#112233");
    EXPECT_FALSE(f.value(PersonalDataType::templates)->isDefault);
}

// Received templates are matched to local ones without regard to case. The store keeps its own
// spelling and also remembers the received one, so that sending the templates back changes nothing
// for the other side.
TEST(PersonalDataWrite, ReceivedTemplatesKeepLocalSpellingsAndSendForeignTargetsBack)
{
    TemplateSyncFixture f;
    EventCreationTemplate mine = f.preset("Abc");
    mine.customColorId = QStringLiteral("Work");
    f.keep({mine});
    f.uploads.clear();
    const qint64 revision = f.creation.templateRevision();

    EXPECT_TRUE(f.receive(PersonalDataType::templates, "MAIN",
                          R"({"templates":[)"
                          R"({"id":"abc","title":"Swim","startHour":7,"startMinute":0,"endHour":8,"endMinute":0,)"
                          R"("alerts":[-600,-600.0],"customColorId":"WORK","calendarTarget":"shared:XYZ"},)"
                          R"({"id":"abd","startHour":7,"startMinute":30,"endHour":8,"endMinute":45,)"
                          R"("alerts":[],"colorHex":"#a1b2c3","calendarTarget":"mirvo:LOCAL"}]})"));
    const QList<EventCreationTemplate> installed = f.creation.templates();
    ASSERT_EQ(installed.size(), 2);
    // The received "abc" meets the local "Abc", which keeps its spelling; "abd" has no local match
    // and is stored in upper case.
    EXPECT_EQ(installed[0].id, "Abc");
    EXPECT_EQ(installed[0].customColorId, std::optional<QString>(QStringLiteral("Work")));
    // The target "shared:XYZ" gives no local calendar, so the field stays empty and the target is
    // only kept for sending back.
    EXPECT_FALSE(installed[0].calendarId);
    // The alerts -600 and -600.0 both mean ten minutes before the start, so they become a single
    // reminder.
    EXPECT_EQ(installed[0].reminders, QList<qint64>{10});
    EXPECT_EQ(installed[1].id, "ABD");
    EXPECT_EQ(installed[1].calendarId, std::optional<QString>(QStringLiteral("mirvo:LOCAL")));
    EXPECT_EQ(installed[1].resolveColor({}), std::optional<qint64>(0xFFA1B2C3));
    EXPECT_EQ(f.creation.templateRevision(), revision + 1);
    EXPECT_TRUE(f.uploads.empty()); // installed from the account

    // Next time out, what came in goes back as it came.
    const Json out = f.wire();
    EXPECT_EQ(out[0]["calendarTarget"], "shared:XYZ");
    // The doubled alert and its decimal form return unchanged, though only one reminder is stored.
    EXPECT_EQ(json::dump(out[0]["alerts"]), "[-600,-600.0]");
    EXPECT_EQ(out[0]["customColorId"], "WORK");
    EXPECT_EQ(out[1]["colorHex"], "#a1b2c3");
    EXPECT_EQ(out[1]["alerts"], Json::array());

    // Unreadable times write nothing.
    const int writes = f.account("mirvo.event.creation.v1")->writes;
    // An hour must be a whole number below 24: 24 is out of range and 9.0 is refused for being a
    // decimal. A missing minute is an error too and is not read as zero. The message names the
    // offending field.
    const std::pair<const char *, const char *> bad[] = {
        {R"({"templates":[{"id":"x","startHour":24,"startMinute":0,"endHour":8,"endMinute":0}]})",
         "Invalid template startHour"},
        {R"({"templates":[{"id":"x","startHour":7,"startMinute":0,"endHour":9.0,"endMinute":0}]})",
         "Invalid template endHour"},
        {R"({"templates":[{"id":"x","startHour":7,"startMinute":0,"endHour":9}]})", "Invalid template endMinute"},
    };
    for (const auto &[received, message] : bad) {
        try {
            f.receive(PersonalDataType::templates, "MAIN", received);
            ADD_FAILURE() << received;
        } catch (const FormatError &e) {
            EXPECT_EQ(e.message(), message);
        }
    }
    EXPECT_EQ(f.account("mirvo.event.creation.v1")->writes, writes);
    EXPECT_EQ(f.creation.templates().size(), 2);
}

// The memo is edited away from its text and back again. It ends up equal and not dirty, yet the
// earlier read no longer counts as current, so the check cannot rest on comparing texts.
TEST(PersonalDataWrite, AMemoEditBetweenReadAndInstallRefusesItEvenWithTheSameText)
{
    PersonalDataFixture f;
    const PersonalDataKey note{QStringLiteral("MAIN"), PersonalDataType::note};
    const std::optional<PersonalLocalValue> read = f.personal.valueOf(note);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->isDefault);
    f.memo.edit(QStringLiteral("draft"));
    f.memo.edit(QStringLiteral("Jot here"));
    EXPECT_FALSE(f.memo.dirty());
    EXPECT_FALSE(await(f.personal.writeIfCurrent(f.user, note, read, payload(R"({"text":"theirs"})"), kStoreLabels)));
    EXPECT_EQ(f.memo.text(), "Jot here");
    EXPECT_EQ(f.account("mirvo.memo.v1")->writes, 0);

    EXPECT_TRUE(f.receive(PersonalDataType::note, "MAIN", R"({"text":"theirs"})"));
    EXPECT_EQ(f.memo.text(), "theirs");
    EXPECT_EQ(text(f.value(PersonalDataType::note)->data), R"({"text":"theirs"})");
    EXPECT_FALSE(f.value(PersonalDataType::note)->isDefault);
    // A text that is not a string is a TypeError, not an empty memo.
    EXPECT_THROW(f.receive(PersonalDataType::note, "MAIN", R"({"text":1})"), TypeError);
}

// Checks what asks for an upload: a local edit of each kind does so once, whereas values installed
// from the account and edits of the guest do not.
TEST(PersonalDataChanges, OnlyLocalEditsOfTheActiveAccountAreReported)
{
    TemplateSyncFixture f;
    f.keep({f.preset("a")});
    f.memo.edit(QStringLiteral("hello"));
    // The memo is saved only after a delay. Moving the clock on and draining the events lets that
    // save happen, so its report comes before that of the colour painted next.
    f.clock.advance(MemoStore::saveDelayMs);
    testing_support::drainEvents();
    await(f.colors.paint(CivilDate{2024, 1, 2}, kSyncBlue));
    EXPECT_EQ(f.uploads, (std::vector<PersonalDataType>{PersonalDataType::templates, PersonalDataType::note,
                                                         PersonalDataType::dateColorMonth}));
    f.uploads.clear();
    EXPECT_TRUE(f.receiveMonth("2024-01", R"({"days":{"03":"red"}})"));
    EXPECT_TRUE(f.receive(PersonalDataType::note, "MAIN", R"({"text":"theirs"})"));
    EXPECT_TRUE(f.uploads.empty());

    // On the guest, nothing.
    await(f.personal.activate(std::nullopt));
    await(f.colors.paint(CivilDate{2024, 1, 5}, kSyncBlue));
    f.memo.edit(QStringLiteral("guest note"));
    // Saves at once without waiting for the delay, so the empty list below is not merely a matter
    // of the save being still to come.
    EXPECT_TRUE(await(f.memo.flush()));
    EXPECT_TRUE(f.uploads.empty());
}

} // namespace
