/*
 * Runs a sync engine for one user's month colours, templates and memo against a fake service in
 * the same process, and checks what each round leaves behind. A device holds local stores, a
 * preferences store with the sync state, and an engine over both; the service side holds the
 * remote objects, the request log and scripted answers. A test edits locally or on the service,
 * runs rounds with sync(), then compares the returned status, the stored state, the requests and
 * the values on both sides. Rounds build on one another, because cursor and object records persist
 * in the preferences between them, so the order of edits and syncs matters.
 */
#include "shared/services/account/personal_data_sync_engine.h"
#include "shared/services/calendar_sync/calendar_sync_preferences_storage.h"
#include "shared/services/storage/preferences_store.h"
#include "fakes/fake_personal_data_routes.h"
#include "lib/shared/services/account/personal_data_fixture.h"
#include "shared/services/creation/event_creation_template.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace personal_data_sync_engine_test {

using fakes::FakeCalendarScript;
using fakes::FakeCalendarService;
using fakes::FakePersonalDataRoutes;
using personal_testing::await;
using personal_testing::kStoreLabels;
using personal_testing::PersonalDataFixture;
using Status = PersonalSyncStatus;

const QString kUser = QStringLiteral("42");
const QString kToken = QStringLiteral("token-42");
// Days travel as colour names, not as these numbers: a day painted kRed is expected in the payload
// as "red", one painted kBlue as "blue".
constexpr quint32 kRed = 0xFFFF3B30u;
constexpr quint32 kBlue = 0xFF007AFFu;
constexpr quint32 kGreen = 0xFF34C759u;

const QString kPull = FakePersonalDataRoutes::pullPath;
const QString kPush = FakePersonalDataRoutes::pushPath;

// One device of the user: its personal-data stores, its sync state and its engine.
struct Device {
    // The engine shares prefs with this struct and receives the address of local.clock, so a test
    // can read what the engine stored, and local has to live as long as the engine.
    Device(FakeCalendarService &service, QString id)
        : deviceId(std::move(id)),
          engine(service.configuration(), std::make_shared<CalendarSyncPreferencesStorage>(prefs), local.personal,
                 PersonalDataSyncEngine::Options{&local.clock, service.clientTls()})
    {
    }

    // Runs one whole round and waits for its status. The callback reads `current` through `this`
    // each time the engine asks, so a change made in the middle of a round is seen by that round.
    Status sync()
    {
        return await(engine.synchronize(deviceId, [this] { return current; }, kStoreLabels, kToken, kUser));
    }
    // Parses the sync state from the preferences afresh on each call, so it shows what was really
    // stored, not what the engine holds in memory. Before anything is stored the result is a null
    // Json.
    Json state() const
    {
        const QString text = prefs->values().value(engine.stateKey(kUser));
        return text.isEmpty() ? Json() : json::parse(text);
    }
    void paint(int year, int month, int day, std::optional<qint64> color)
    {
        await(local.colors.paint(CivilDate{year, month, day}, color));
    }
    // Gives a null Json when this device has no value for the month, which the tests use to show
    // that nothing was installed.
    Json month(const char *key)
    {
        const std::optional<PersonalLocalValue> value = local.month(key);
        return value ? *value->data : Json();
    }
    // Replaces the whole template list: the callback returns the new list and takes nothing from
    // the old one, so a title left out here is a deletion.
    void keepTemplates(const QStringList &titles)
    {
        QList<EventCreationTemplate> list;
        for (const QString &title : titles) {
            EventCreationTemplate t;
            // The id is derived from the title alone, so the same title gets the same id on any
            // device and in any run.
            t.id = QUuid::createUuidV5(QUuid(), title).toString(QUuid::WithoutBraces).toUpper();
            t.title = title;
            t.color = kBlue;
            list.append(t);
        }
        EXPECT_TRUE(await(local.creation.commitTemplates([list] { return list; })));
    }
    QStringList templateTitles()
    {
        QStringList titles;
        // The shared document is held in a local for the length of the loop. The caller must make
        // sure that a template value exists, since the result is used without a check.
        const SharedJson data = local.value(PersonalDataType::templates)->data;
        for (const Json &t : data->at("templates"))
            titles.append(json::fromStd(t.value("title", std::string())));
        return titles;
    }

    // Declaration order matters: members are built from top to bottom and the engine's initializer
    // uses local and prefs, so both must stay above it. Destruction runs the other way, so the
    // engine goes before the stores it refers to.
    PersonalDataFixture local;
    std::shared_ptr<MemoryPreferencesStore> prefs = std::make_shared<MemoryPreferencesStore>();
    QString deviceId;
    PersonalDataSyncEngine engine;
    // Set to false to make a round stale, either before it starts or while it runs.
    bool current = true;
};

class PersonalDataSyncTest : public ::testing::Test {
protected:
    // The user and token must be known to the service before the first round. A test that builds
    // its own service has to do this itself.
    PersonalDataSyncTest() { service.model.addUser(kUser, kToken); }

    // Returns the items of one push request, counted from zero in the order of arrival. at()
    // throws if there was no such push, which fails the test instead of reading past the end.
    std::vector<Json> pushedItems(qsizetype request) const
    {
        const std::vector<Json> pushes = service.requestsTo(kPush);
        std::vector<Json> items;
        for (const Json &item : pushes.at(size_t(request))["body"]["items"])
            items.push_back(item);
        return items;
    }
    // Reads the service's copy directly, without a sync. A month the service does not have gives a
    // null Json.
    Json remoteMonth(const char *key) const
    {
        const FakePersonalDataRoutes::Object *object =
            routes.find(kUser, QStringLiteral("DATE_COLOR_MONTH"), QString::fromLatin1(key));
        return object ? object->payload : Json();
    }

    // Each member here is built from the one above or from the service, so the order must stay:
    // clock, service, routes on the service, then the device that takes the service's
    // configuration.
    FakeClock serverClock;
    FakeCalendarService service{serverClock};
    FakePersonalDataRoutes routes{service};
    Device device{service, QStringLiteral("DEVICE-A")};
};

TEST_F(PersonalDataSyncTest, NewUserPullsFromZeroPushesItsEditsAndWritesOnlyChangedState)
{
    device.paint(2024, 5, 5, kRed);
    EXPECT_EQ(device.sync(), Status::completed);

    const std::vector<Json> pulls = service.requestsTo(kPull);
    ASSERT_EQ(pulls.size(), 1u);
    EXPECT_EQ(pulls[0]["body"], Json::parse(R"({"deviceId":"DEVICE-A","cursor":0,"limit":200})"));
    EXPECT_TRUE(service.headerProblems().isEmpty()) << service.headerProblems().join(u'\n').toStdString();
    const std::vector<Json> items = pushedItems(0);
    ASSERT_EQ(items.size(), 1u); // the untouched defaults are never uploaded
    EXPECT_EQ(items[0]["op"], "PUT");
    EXPECT_EQ(items[0]["type"], "DATE_COLOR_MONTH");
    EXPECT_EQ(items[0]["objectKey"], "2024-05");
    // The service has no copy of this month yet, so there is no version to base the edit on; null
    // says so.
    EXPECT_TRUE(items[0]["baseVersion"].is_null());
    EXPECT_EQ(items[0]["payload"], Json::parse(R"({"days":{"05":"red"}})"));
    EXPECT_EQ(device.engine.uploadedCount(), 1);
    EXPECT_EQ(remoteMonth("2024-05"), Json::parse(R"({"days":{"05":"red"}})"));

    const Json state = device.state();
    EXPECT_EQ(state["version"], 1);
    // The accepted push is recorded as version 1 on the remote side and as the base, the common
    // ground against which later edits can be compared.
    EXPECT_EQ(state["objects"]["DATE_COLOR_MONTH/2024-05"]["remote"]["version"], 1);
    EXPECT_EQ(state["objects"]["DATE_COLOR_MONTH/2024-05"]["base"], Json::parse(R"({"days":{"05":"red"}})"));

    // The next pull passes the device's own change; after that a round with
    // nothing to do asks once and writes nothing.
    ASSERT_EQ(device.sync(), Status::completed);
    // The count is taken after the second round, not the first, because that round still moves the
    // cursor past the device's own change and so may write.
    const int writes = device.prefs->writeCount();
    EXPECT_EQ(device.sync(), Status::completed);
    EXPECT_EQ(device.prefs->writeCount(), writes);
    EXPECT_EQ(service.requestCount(kPush), 1);
    // The count belongs to the latest round and does not add up: it was 1 after the first round
    // and is 0 here.
    EXPECT_EQ(device.engine.uploadedCount(), 0);
}

TEST_F(PersonalDataSyncTest, MainNoteIdIsTheUpperCaseNameBasedUuid)
{
    const QString id = PersonalDataSyncEngine::mainNoteId(kUser);
    EXPECT_EQ(id, FakePersonalDataRoutes::noteKeyOf(kUser));
    EXPECT_EQ(id, id.toUpper());
    // Index 14 is the version digit of a UUID in text form: 8 digits, a dash, 4 digits and a dash
    // come before it. A 5 marks a name-based SHA-1 UUID.
    EXPECT_EQ(id.mid(14, 1), QStringLiteral("5"));
    EXPECT_NE(id, PersonalDataSyncEngine::mainNoteId(QStringLiteral("43")));

    // Python's uuid module serves as an independent reference for the id. Without python3 the test
    // is reported as skipped, but the checks above have already run by then.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    QProcess oracle;
    oracle.start(python, {QStringLiteral("-c"),
                          QStringLiteral("import sys, uuid; print(str(uuid.uuid5(uuid.UUID(sys.argv[1]), "
                                         "'MAIN_NOTE:' + sys.argv[2])).upper())"),
                          PersonalDataSyncEngine::mainNoteNamespace.toString(QUuid::WithoutBraces),
                          QStringLiteral("4200000000000000001")});
    ASSERT_TRUE(oracle.waitForFinished(30000));
    // print() ends its output with a newline, so the text is trimmed before the comparison.
    EXPECT_EQ(QString::fromLatin1(oracle.readAllStandardOutput()).trimmed(),
              PersonalDataSyncEngine::mainNoteId(QStringLiteral("4200000000000000001")));
}

TEST_F(PersonalDataSyncTest, PullOutcomes)
{
    // Each case scripts the answer to the next pull and names the status the round must end with.
    // An error code counts even under HTTP 200: 7120 gives unavailable and 7101 gives authExpired.
    struct Case {
        const char *name;
        std::function<void(FakeCalendarService &, FakePersonalDataRoutes &)> script;
        Status status;
    } const cases[] = {
        {"7105 twice", [](auto &s, auto &) { s.script(kPull, [] { auto x = FakeCalendarScript::refusal(409, 7105); x.times = 2; return x; }()); },
         Status::retryLater},
        {"7109", [](auto &s, auto &) { s.script(kPull, FakeCalendarScript::refusal(503, 7109)); }, Status::unavailable},
        {"7120", [](auto &s, auto &) { s.script(kPull, FakeCalendarScript::refusal(200, 7120)); }, Status::unavailable},
        {"401", [](auto &s, auto &) { s.script(kPull, FakeCalendarScript::refusal(401)); }, Status::authExpired},
        {"7101", [](auto &s, auto &) { s.script(kPull, FakeCalendarScript::refusal(200, 7101)); }, Status::authExpired},
        {"not JSON",
         [](auto &s, auto &) {
             FakeCalendarScript x;
             x.status = 200;
             x.body = "<html>";
             s.script(kPull, x);
         },
         Status::retryLater},
        {"cursor back",
         [](auto &s, auto &) {
             // With applyAnyway the service builds its normal answer and editData then alters it,
             // so just the altered fields are wrong. Here the next cursor is 0 while the device
             // already stands at 1; going back is refused.
             FakeCalendarScript x;
             x.applyAnyway = true;
             x.editData = [](Json &data) { data["nextCursor"] = 0; data["hasMore"] = true; };
             s.script(kPull, x);
         },
         Status::retryLater},
        {"note id", [](auto &s, auto &) {
             FakeCalendarScript x;
             x.applyAnyway = true;
             // The id is well formed but is not the one derived from the user, so the answer must
             // not be accepted.
             x.editData = [](Json &data) { data["mainNoteId"] = "00000000-0000-5000-8000-000000000000"; };
             s.script(kPull, x);
         },
         Status::retryLater},
        {"equal cursor, no more", [](auto &s, auto &) {
             FakeCalendarScript x;
             x.applyAnyway = true;
             // Staying at cursor 1 is normal when there is nothing new, as long as the service
             // does not announce more.
             x.editData = [](Json &data) { data["nextCursor"] = 1; data["hasMore"] = false; };
             s.script(kPull, x);
         },
         Status::completed},
        {"equal cursor, more", [](auto &s, auto &) {
             FakeCalendarScript x;
             x.applyAnyway = true;
             // The same cursor with more announced would make the device ask for the same page
             // without end, so the round has to stop.
             x.editData = [](Json &data) { data["nextCursor"] = 1; data["hasMore"] = true; };
             s.script(kPull, x);
         },
         Status::retryLater},
    };
    // Every case starts from a stored cursor of 1, with one month on the service.
    routes.put(kUser, QStringLiteral("DATE_COLOR_MONTH"), QStringLiteral("2024-06"), Json::parse(R"({"days":{"01":"blue"}})"));
    ASSERT_EQ(device.sync(), Status::completed);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what an earlier case may have left unused, so that it cannot answer this case's
        // pull.
        service.clearScripts();
        c.script(service, routes);
        const Json before = device.state();
        EXPECT_EQ(device.sync(), c.status);
        // Holds for the successful case as well, since its answer repeats cursor 1.
        EXPECT_EQ(device.state()["cursor"], before["cursor"]);
        // No local value was touched.
        EXPECT_EQ(device.month("2024-06"), Json::parse(R"({"days":{"01":"blue"}})"));
    }
}

TEST_F(PersonalDataSyncTest, ExpiredCursorStartsOnceFromZeroWithoutTheOldRemotes)
{
    routes.put(kUser, QStringLiteral("DATE_COLOR_MONTH"), QStringLiteral("2024-06"), Json::parse(R"({"days":{"01":"blue"}})"));
    ASSERT_EQ(device.sync(), Status::completed);
    // The service forgot the month meanwhile: a pull from 0 does not list it.
    routes.put(kUser, QStringLiteral("DATE_COLOR_MONTH"), QStringLiteral("2024-07"), Json::parse(R"({"days":{"02":"red"}})"));
    // A record the service no longer lists loses its remote copy.
    Json state = device.state();
    // Plants a record by hand that the service has never listed, complete with a remote copy at
    // version 3, to see what a restart from zero does to it.
    state["objects"]["DATE_COLOR_MONTH/2023-01"] = Json::parse(R"({"remote":{"payload":{"days":{}},"version":3}})");
    await(device.prefs->set(device.engine.stateKey(kUser), json::dumpString(state)));
    // The stored cursor 1 is now too old for the service, while a pull from 0 is still answered.
    routes.oldestCursor = 5;
    EXPECT_EQ(device.sync(), Status::completed);
    // Passes whether the record is kept without its remote or removed altogether: a missing key
    // reads as null, and null contains nothing.
    EXPECT_FALSE(device.state()["objects"]["DATE_COLOR_MONTH/2023-01"].contains("remote"));
    const std::vector<Json> pulls = service.requestsTo(kPull);
    // One pull from the first sync, then two in the second: the refused one from cursor 1 and the
    // restart from 0.
    ASSERT_EQ(pulls.size(), 3u);
    EXPECT_EQ(pulls[1]["body"]["cursor"], 1);
    EXPECT_EQ(pulls[2]["body"]["cursor"], 0);
    // Two months were put on the service, so a full pull from zero ends at 2.
    EXPECT_EQ(device.state()["cursor"], 2);
    EXPECT_EQ(device.month("2024-07"), Json::parse(R"({"days":{"02":"red"}})"));
    EXPECT_EQ(device.state()["objects"]["DATE_COLOR_MONTH/2024-07"]["remote"]["version"], 1);
}

TEST_F(PersonalDataSyncTest, PushesGoInBatchesOfTwentyAndDropOnlyWhatCannotFit)
{
    // Spreads the edits over 21 different months, because each month is an object and so an item
    // of its own. Day 1 gives 2023-02, day 11 gives 2023-12, day 12 gives 2024-01 and day 21 gives
    // 2024-10.
    for (int day = 1; day <= 21; ++day)
        device.paint(2023 + day / 12, day % 12 + 1, 1, kRed);
    EXPECT_EQ(device.sync(), Status::completed);
    ASSERT_EQ(service.requestCount(kPush), 2);
    EXPECT_EQ(pushedItems(0).size(), 20u);
    EXPECT_EQ(pushedItems(1).size(), 1u);
    EXPECT_EQ(device.engine.uploadedCount(), 21);
}

// An item whose text is `bytes` long: a month with a day name the service sent
// and one day painted here, so the month goes up again.
Json sizedItem(qint64 bytes)
{
    // The fields that vary must be as long as in the item the engine will send: a mutation id of
    // full UUID length and a one-digit base version. Otherwise the computed size would miss the
    // limit by a few bytes.
    Json item = {{"mutationId", "00000000-0000-4000-8000-000000000000"}, {"op", "PUT"},
                 {"type", "DATE_COLOR_MONTH"}, {"objectKey", "2024-05"}, {"baseVersion", 1},
                 {"payload", {{"days", {{"06", ""}, {"07", "red"}}}}}};
    // Measured while the day name is still empty. Each 'x' then adds exactly one byte, as it needs
    // no escaping, so the text comes out at `bytes`. The argument must not be smaller than this
    // overhead, or the subtraction goes negative.
    const qint64 overhead = json::dump(item).size();
    item["payload"]["days"]["06"] = std::string(size_t(bytes - overhead), 'x');
    return item;
}

TEST_F(PersonalDataSyncTest, ItemSizeLimit)
{
    // The two sizes lie on either side of the limit: 2,097,023 bytes still go up, one byte more
    // does not. Each size gets its own service and device, so no state carries over.
    for (const qint64 bytes : {qint64(2'097'023), qint64(2'097'024)}) {
        SCOPED_TRACE(bytes);
        FakeCalendarService server{serverClock};
        FakePersonalDataRoutes here{server};
        server.model.addUser(kUser, kToken);
        Device d{server, QStringLiteral("DEVICE-A")};
        const Json item = sizedItem(bytes);
        ASSERT_EQ(json::dump(item).size(), bytes);
        // The service starts with day 06 alone. After the first sync, painting day 07 makes the
        // whole month go up again, long name included, and it then has the size that sizedItem
        // computed.
        here.put(kUser, QStringLiteral("DATE_COLOR_MONTH"), QStringLiteral("2024-05"),
                 Json{{"days", {{"06", item["payload"]["days"]["06"]}}}});
        ASSERT_EQ(d.sync(), Status::completed);
        d.paint(2024, 5, 7, kRed);
        // A second, small month shows that an item over the limit does not hold back the others.
        d.paint(2024, 8, 1, kBlue);
        const bool fits = bytes == 2'097'023;
        EXPECT_EQ(d.sync(), fits ? Status::completed : Status::retryLater);
        // The small month goes either way; the large one alone in its own request.
        const std::vector<Json> pushes = server.requestsTo(kPush);
        ASSERT_EQ(pushes.size(), fits ? 2u : 1u);
        EXPECT_EQ(pushes.back()["body"]["items"].size(), 1u);
        // Version 1 is the put above; an accepted push raises it to 2, and an item that was held
        // back leaves it at 1.
        EXPECT_EQ(here.find(kUser, QStringLiteral("DATE_COLOR_MONTH"), QStringLiteral("2024-05"))->version,
                  fits ? 2 : 1);
        EXPECT_TRUE(here.find(kUser, QStringLiteral("DATE_COLOR_MONTH"), QStringLiteral("2024-08")));
    }
}

TEST_F(PersonalDataSyncTest, RefusedTemplatesAreArchivedAndReplacedUntilEditedAgain)
{
    Device other{service, QStringLiteral("DEVICE-B")};
    other.keepTemplates({QStringLiteral("Standup")});
    ASSERT_EQ(other.sync(), Status::completed);

    device.keepTemplates({QStringLiteral("Forbidden")});
    // Set after the other device's sync, so "Standup" is already on the service and there is
    // something to put in place of the refused list.
    routes.refuse = [](const QString &type, const Json &) { return type == QLatin1String("TEMPLATE_COLLECTION"); };
    EXPECT_EQ(device.sync(), Status::rejected);
    // The refused local list gives way to the service's copy, and its content survives in the
    // archive checked next.
    EXPECT_EQ(device.templateTitles(), QStringList{QStringLiteral("Standup")});
    ASSERT_EQ(routes.archive().size(), 1u);
    EXPECT_EQ(routes.archive()[0].type, QStringLiteral("TEMPLATE_COLLECTION"));
    EXPECT_EQ(routes.archive()[0].payload["templates"][0]["title"], "Forbidden");
    // Once the refusal has been dealt with no mark stays behind, so a later edit can be pushed
    // normally.
    EXPECT_FALSE(device.state()["objects"]["TEMPLATE_COLLECTION/MAIN"].contains("rejected"));

    routes.refuse = {};
    device.keepTemplates({QStringLiteral("Allowed")});
    EXPECT_EQ(device.sync(), Status::completed);
    ASSERT_EQ(other.sync(), Status::completed);
    // "Standup" is gone as well: the device had taken it over and then committed a list without
    // it, which reaches the other device as a deletion.
    EXPECT_EQ(other.templateTitles(), QStringList{QStringLiteral("Allowed")});
}

TEST_F(PersonalDataSyncTest, UnclearOrLostPushAnswersAreSettledByTheNextRound)
{
    // An answer dropped after applying: the network layer may send the
    // request again on a new connection, and the service's replay answers it.
    struct Case {
        const char *name;
        std::function<void()> script;
        // Left empty where the first round may end either way; then the state after the second
        // round alone decides.
        std::optional<Status> first;
    } const cases[] = {
        {"doubled results", [this] { routes.doubleResults = true; }, Status::retryLater},
        {"answer dropped after applying",
         [this] {
             // The service applies the push and then cuts the connection, so the device cannot
             // know whether its change arrived.
             FakeCalendarScript x;
             x.hangUp = FakeCalendarScript::Cut::afterApplying;
             service.script(kPush, x);
         },
         std::nullopt},
        {"results not a list",
         [this] {
             FakeCalendarScript x;
             x.applyAnyway = true;
             // The push is applied, but its results come as an object instead of a list, so they
             // cannot be matched to the items.
             x.editData = [](Json &data) { data["results"] = Json::object(); };
             service.script(kPush, x);
         },
         Status::retryLater},
    };
    int month = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Must be computed before the month is advanced in the next line, so both name the same
        // month: the first case uses "2024-01" and paints 3 January. A fresh month per case keeps
        // the versions independent.
        const QString key = QStringLiteral("2024-%1").arg(month, 2, 10, QLatin1Char('0'));
        device.paint(2024, month++, 3, kRed);
        c.script();
        const Status first = device.sync();
        if (c.first)
            EXPECT_EQ(first, *c.first);
        EXPECT_EQ(device.sync(), Status::completed);
        // Applied once, whatever the first round heard.
        for (const auto &[id, times] : routes.applied)
            EXPECT_EQ(times, 1) << id.toStdString();
        const FakePersonalDataRoutes::Object *object = routes.find(kUser, QStringLiteral("DATE_COLOR_MONTH"), key);
        ASSERT_TRUE(object);
        // Applying the same edit a second time would have raised the version to 2.
        EXPECT_EQ(object->version, 1);
        EXPECT_EQ(device.state()["objects"][("DATE_COLOR_MONTH/" + key).toStdString()]["remote"]["version"], 1);
    }
}

TEST_F(PersonalDataSyncTest, UnreadableRecordsAreSetAsideAndTheCursorMovesOn)
{
    const QString month = QStringLiteral("DATE_COLOR_MONTH");
    routes.put(kUser, month, QStringLiteral("2024-01"), Json::parse(R"({"days":{"01":"blue"}})"));
    // Two records that have a valid key but cannot be read: this one has version 0, the next has
    // "day" where "days" belongs.
    routes.putRaw(kUser, Json::parse(R"({"type":"DATE_COLOR_MONTH","objectKey":"2024-02","payload":{"days":{}},"version":0})"));
    routes.putRaw(kUser, Json::parse(R"({"type":"DATE_COLOR_MONTH","objectKey":"2024-03","payload":{"day":{}},"version":2})"));
    // Records without a key of ours are skipped quietly.
    routes.putRaw(kUser, Json::parse(R"({"type":"DATE_COLOR_MONTH","objectKey":"2024-13","payload":{"days":{"01":"red"}},"version":2})"));
    routes.putRaw(kUser, Json::parse(R"({"type":"STICKERS","objectKey":"MAIN","payload":{},"version":2})"));
    routes.put(kUser, month, QStringLiteral("2024-04"), Json::parse(R"({"days":{"04":"red"}})"));

    EXPECT_EQ(device.sync(), Status::retryLater);
    EXPECT_EQ(device.engine.lastFailure(), QStringLiteral("Invalid personal data record"));
    // Six records were put and the cursor passes them all, the bad ones too; otherwise each later
    // round would meet the same records and fail again.
    EXPECT_EQ(device.state()["cursor"], 6);
    const Json aside = json::parse(device.prefs->values().value(device.engine.stateKey(kUser) +
                                                                 PersonalDataSyncEngine::setAsideSuffix));
    // Holds 2024-02 and 2024-03, kept as text under a preferences key of their own. The month 13
    // and the unknown type are not among them.
    ASSERT_EQ(aside.size(), 2u);
    EXPECT_NE(aside[0].get<std::string>().find("2024-02"), std::string::npos);
    // Nothing was installed by the round that found them.
    EXPECT_TRUE(device.month("2024-01").is_null());

    // The cursor already stands behind the two good months, so this round installs them from the
    // remote copies kept in the state and not from a new pull.
    EXPECT_EQ(device.sync(), Status::completed);
    EXPECT_EQ(device.month("2024-01"), Json::parse(R"({"days":{"01":"blue"}})"));
    EXPECT_EQ(device.month("2024-04"), Json::parse(R"({"days":{"04":"red"}})"));
    EXPECT_TRUE(device.month("2024-03").is_null());
}

TEST_F(PersonalDataSyncTest, RoundThatIsNoLongerCurrentStopsBeforeItsNextStep)
{
    device.paint(2024, 5, 5, kRed);
    device.current = false;
    EXPECT_EQ(device.sync(), Status::retryLater);
    // The check comes before the first request, so a stale round does not even pull.
    EXPECT_TRUE(service.log().empty());

    // Stale after the pull: nothing pushed.
    device.current = true;
    FakeCalendarScript x;
    x.applyAnyway = true;
    // Runs while the service prepares its pull answer, so the round turns stale after it has
    // started and before it could push the painted day.
    x.editData = [this](Json &) { device.current = false; };
    service.script(kPull, x);
    EXPECT_EQ(device.sync(), Status::retryLater);
    EXPECT_EQ(service.requestCount(kPush), 0);
}

TEST_F(PersonalDataSyncTest, TwoDevicesMergeTheirEdits)
{
    Device other{service, QStringLiteral("DEVICE-B")};
    device.local.memo.edit(QStringLiteral("one\ntwo\nthree"));
    // The memo edit has to reach the store before the sync, or the round would not see it.
    await(device.local.memo.flush());
    device.paint(2024, 5, 1, kRed);
    device.paint(2024, 5, 9, kRed);
    ASSERT_EQ(device.sync(), Status::completed);
    ASSERT_EQ(other.sync(), Status::completed);
    // Both devices now share this text as their common base, which is what lets the edits below be
    // told apart line by line.
    ASSERT_EQ(other.local.memo.text(), QStringLiteral("one\ntwo\nthree"));

    // Different lines, different days, and one day coloured differently.
    device.local.memo.edit(QStringLiteral("ONE\ntwo\nthree"));
    await(device.local.memo.flush());
    other.local.memo.edit(QStringLiteral("one\ntwo\nTHREE"));
    await(other.local.memo.flush());
    device.paint(2024, 5, 2, kRed);
    other.paint(2024, 5, 3, kBlue);
    device.paint(2024, 5, 9, kBlue);
    other.paint(2024, 5, 9, kGreen);

    // Three rounds are needed: the first device uploads its edits, the second merges them with its
    // own and uploads the result, and the first then fetches that result.
    ASSERT_EQ(device.sync(), Status::completed);
    ASSERT_EQ(other.sync(), Status::completed);
    ASSERT_EQ(device.sync(), Status::completed);

    for (Device *d : {&device, &other}) {
        EXPECT_EQ(d->local.memo.text(), QStringLiteral("ONE\ntwo\nTHREE"));
        const Json days = d->month("2024-05")["days"];
        EXPECT_EQ(days["01"], "red");
        EXPECT_EQ(days["02"], "red");
        EXPECT_EQ(days["03"], "blue");
        // The service's colour (the first device's blue) wins the day.
        EXPECT_EQ(days["09"], "blue");
    }
    // The colour that lost on day 09 is not dropped silently: the conflict leaves a month entry as
    // the last one in the archive.
    ASSERT_FALSE(routes.archive().empty());
    EXPECT_EQ(routes.archive().back().type, QStringLiteral("DATE_COLOR_MONTH"));
}

TEST_F(PersonalDataSyncTest, ARoundStoppedBetweenTheAppliedPushAndTheInstallIsFinishedByTheNext)
{
    Device other{service, QStringLiteral("DEVICE-B")};
    device.local.memo.edit(QStringLiteral("one\ntwo\nthree"));
    await(device.local.memo.flush());
    ASSERT_EQ(device.sync(), Status::completed);
    ASSERT_EQ(other.sync(), Status::completed);
    other.local.memo.edit(QStringLiteral("one\ntwo\nTHREE"));
    await(other.local.memo.flush());
    ASSERT_EQ(other.sync(), Status::completed);

    // This device's edit merges with the other's: the merged memo goes up,
    // then the process stops before it is installed here.
    device.local.memo.edit(QStringLiteral("ONE\ntwo\nthree"));
    await(device.local.memo.flush());
    // Throwing at this step stands for the process ending there. The comparison goes through
    // string_view so that it looks at the text and not at the pointers.
    device.engine.stepHook = [](const char *step) {
        if (std::string_view(step) == "pushed")
            throw std::runtime_error("stopped");
    };
    // The exception does not leave the engine; the round reports it as retryLater.
    EXPECT_EQ(device.sync(), Status::retryLater);
    // The state was saved before the stop: it knows that the service accepted the push and holds
    // the merged text, while the local memo still has the unmerged one.
    const Json pending = device.state()["objects"]["NOTE/MAIN"]["pending"];
    EXPECT_EQ(pending["confirmed"], true);
    EXPECT_EQ(pending["target"]["text"], "ONE\ntwo\nTHREE");
    EXPECT_EQ(device.local.memo.text(), QStringLiteral("ONE\ntwo\nthree"));

    // Without this the hook would stay in place for the next round as well.
    device.engine.stepHook = {};
    const int pushes = service.requestCount(kPush);
    EXPECT_EQ(device.sync(), Status::completed);
    EXPECT_EQ(device.local.memo.text(), QStringLiteral("ONE\ntwo\nTHREE"));
    // The merged text is installed from the pending entry alone. Pushing it again would be a
    // second upload of a change the service has already confirmed.
    EXPECT_EQ(service.requestCount(kPush), pushes);
    EXPECT_FALSE(device.state()["objects"]["NOTE/MAIN"].contains("pending"));
}

} // namespace personal_data_sync_engine_test
