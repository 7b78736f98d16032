#include "account_event_fixtures.h"
#include "sync_report_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <atomic>

using namespace sync_report_testing;
using account_event_fixtures::keysOf;
using fakes::FakeCalendarScript;

namespace {

constexpr qint64 kMinute = 60LL * 1000;

FakeCalendarScript reply(int status, const Json &body)
{
    FakeCalendarScript script;
    script.status = status;
    script.body = json::dump(body);
    return script;
}

class SyncFailureReports : public SyncReportTest {
protected:
    // Another message makes another signature.
    std::optional<QString> captureNumbered(int n, bool manual = false)
    {
        Report report;
        report.manual = manual;
        report.message = QStringLiteral("Calendar request failed (%1).").arg(n);
        return capture(report);
    }
    Json lastUpload() const { return service.requestsTo(kReports).back()["body"]; }
    qint64 minutesToNextAttempt() const
    {
        return reporter->nextAttempt() ? (reporter->nextAttempt()->millis() - clock.now().millis()) / kMinute : -1;
    }
    // The queue's entries of one field, in order.
    std::vector<Json> entryValues(const char *key) const
    {
        std::vector<Json> out;
        for (const Json &entry : reporter->entries())
            out.push_back(entry[key]);
        return out;
    }
};

TEST_F(SyncFailureReports, RepeatsWithinTenMinutesOnlyCountAndManualReportsNever)
{
    reporter->setForeground(false);
    const std::optional<QString> first = capture();
    ASSERT_TRUE(first);
    clock.advance(4 * kMinute);
    EXPECT_EQ(capture(), first);
    clock.advance(5 * kMinute);
    EXPECT_EQ(capture(), first);
    ASSERT_EQ(reporter->entries().size(), 1u);
    const Json entry = reporter->entries()[0];
    EXPECT_EQ(entry["occurrenceCount"], 3);
    EXPECT_EQ(entry["occurredAt"], 1767225600000) << "the first time it happened";

    // Exactly ten minutes after the first: no longer a repeat, but still too soon for a new one.
    clock.advance(kMinute);
    EXPECT_FALSE(capture());
    clock.advance(1);
    const std::optional<QString> later = capture();
    ASSERT_TRUE(later);
    EXPECT_NE(later, first);

    // A manual report is a report of its own each time, under its own stage.
    const std::optional<QString> asked = capture({.manual = true});
    const std::optional<QString> askedAgain = capture({.manual = true});
    ASSERT_TRUE(asked && askedAgain);
    EXPECT_NE(asked, askedAgain);
    EXPECT_EQ(entryValues("stage"), (std::vector<Json>{"SYNC", "SYNC", "MANUAL_SYNC", "MANUAL_SYNC"}));
    EXPECT_EQ(entryValues("occurrenceCount"), (std::vector<Json>{3, 1, 1, 1}));
    EXPECT_EQ(uploads(), 0) << "nothing goes in the background";

    // The signature is the user, source, stage, code and the message's SHA-256.
    EXPECT_EQ(entry["signature"],
              "1001|SYNC_STATUS|SYNC|SYNC_FAILED|"
                  + QCryptographicHash::hash("Calendar request failed (HTTP 503).", QCryptographicHash::Sha256)
                        .toHex()
                        .toStdString());
}

TEST_F(SyncFailureReports, TheSameFailureAfterItsReportWentFilesNothingForTenMinutes)
{
    ASSERT_TRUE(capture());
    EXPECT_TRUE(reporter->uploadScheduled());
    advance(SyncFailureReporter::minUploadDelayMs);
    EXPECT_EQ(uploads(), 1);
    EXPECT_TRUE(reporter->entries().empty());
    clock.advance(5 * kMinute);
    EXPECT_FALSE(capture());
    clock.advance(5 * kMinute + 1);
    EXPECT_TRUE(capture());
}

TEST_F(SyncFailureReports, AtMostOneHundredAutomaticReportsAUtcDay)
{
    reporter->setForeground(false);
    clock.setNow(Instant::fromMillis(1767225600000 + 23LL * 3600 * 1000)); // 2026-01-01T23:00Z
    std::vector<Json> filed;
    for (int i = 0; i < 100; ++i) {
        const std::optional<QString> id = captureNumbered(i);
        ASSERT_TRUE(id) << i;
        filed.push_back(id->toStdString());
    }
    EXPECT_EQ(reporter->dailyCount(), 100);
    EXPECT_FALSE(captureNumbered(100));
    const std::optional<QString> manual = captureNumbered(101, true);
    ASSERT_TRUE(manual) << "a manual report is not counted";
    // The queue holds 100: the oldest gave way.
    filed.erase(filed.begin());
    filed.push_back(manual->toStdString());
    EXPECT_EQ(entryValues("reportId"), filed);

    // The count lives in the queue file: a restart keeps it.
    makeReporter();
    reporter->setForeground(false);
    EXPECT_FALSE(captureNumbered(102));
    clock.advance(3600LL * 1000); // 2026-01-02T00:00Z
    EXPECT_TRUE(captureNumbered(103));
    EXPECT_EQ(reporter->dailyCount(), 1);
}

TEST_F(SyncFailureReports, FailuresOfTheSessionAndOtherAccountsFileNothing)
{
    reporter->setForeground(false);
    for (const char *code : {"401", "403", "7101", "-2", "AUTH_REQUIRED", "TOKEN_REQUIRED", "NO_ACTIVE_ACCOUNT"}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(capture({.errorCode = QString::fromLatin1(code)}));
        EXPECT_FALSE(capture({.manual = true, .errorCode = QString::fromLatin1(code)}));
    }
    Json otherAccount = engine->getSyncDiagnostics();
    otherAccount["accountID"] = "2002";
    EXPECT_FALSE(await(reporter->capture(kAppFacts, QStringLiteral("500"), QStringLiteral("x"), Json::array(), false,
                                         otherAccount, QStringLiteral("SYNC_STATUS"), QStringLiteral("SYNC"))));
    reporter->bind(std::nullopt, std::nullopt);
    EXPECT_FALSE(capture());
    reporter->bind(kUser, QString());
    EXPECT_FALSE(capture()) << "an empty token binds nothing";
    EXPECT_TRUE(reporter->entries().empty());
    EXPECT_TRUE(queueFile().isEmpty());
}

TEST_F(SyncFailureReports, WithoutACodeTheDocumentNamesWhatFailed)
{
    reporter->setForeground(false);
    // A push the service refused for good: the record is held back.
    const QString calendar = service.model.createCalendar(kUser,
                                                          {{"name", "Mine"}, {"color", "#112233"}, {"sortOrder", 0}},
                                                          QString::fromStdString(account_event_fixtures::kCalendarId));
    await(commit([&](Json &doc) {
        const Json server = service.model.snapshotFor(kUser, *service.model.object(calendar));
        doc["records"][account_event_fixtures::kCalendarId] = {
            {"id", account_event_fixtures::kCalendarId}, {"type", "CALENDAR"}, {"server", server}, {"revision", 1}};
    }));
    await(engine->saveEvent(std::nullopt, QString::fromStdString(account_event_fixtures::kEventId),
                            account_event_fixtures::timedEvent()));
    service.model.nextResultCodes.push_back(QStringLiteral("QUOTA_EXCEEDED"));
    EXPECT_THROW(await(AccountEngineSeam::push(*engine)), CalendarSyncFailure);
    ASSERT_EQ(engine->getSyncDiagnostics()["counts"]["failedChanges"], 1);

    ASSERT_TRUE(capture({.errorCode = std::nullopt}));
    await(commit([](Json &doc) {
        doc["records"][account_event_fixtures::kEventId].erase("blocked");
        doc["records"][account_event_fixtures::kEventId]["conflict"] = {{"fields", {"title"}}};
    }));
    ASSERT_TRUE(capture({.errorCode = std::nullopt}));
    await(commit([](Json &doc) { doc["records"][account_event_fixtures::kEventId].erase("conflict"); }));
    ASSERT_TRUE(capture({.errorCode = std::nullopt}));
    EXPECT_EQ(entryValues("errorCode"), (std::vector<Json>{"FAILED_CHANGES", "UNRESOLVED_CONFLICTS", "MANUAL_SYNC"}));
    EXPECT_EQ(entryValues("failedChanges"), (std::vector<Json>{1, 0, 0}));
    EXPECT_EQ(entryValues("unresolvedConflicts"), (std::vector<Json>{0, 1, 0}));
    EXPECT_EQ(entryValues("pendingChanges"), (std::vector<Json>{1, 1, 1}));
    EXPECT_EQ(entryValues("phase"), (std::vector<Json>{"IDLE", "IDLE", "IDLE"}));
    const Json context =
        json::parse(QString::fromStdString(reporter->entries()[0]["fieldErrorsJson"].get<std::string>()));
    EXPECT_EQ(context["diagnostics"]["module"]["queueFailures"][0]["entityID"], account_event_fixtures::kEventId);
    EXPECT_EQ(context["diagnostics"]["app"], kAppFacts);
}

// Every string of a value, keys too, and the strings of JSON texts within.
void collectStrings(const Json &value, std::vector<std::string> &out)
{
    if (value.is_string()) {
        const std::string &text = value.get_ref<const std::string &>();
        out.push_back(text);
        try {
            collectStrings(json::parse(QByteArray::fromStdString(text)), out);
        } catch (const FormatError &) {
        }
    } else if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            out.push_back(it.key());
            collectStrings(it.value(), out);
        }
    } else if (value.is_array()) {
        for (const Json &element : value)
            collectStrings(element, out);
    }
}

Json parsedText(const Json &text) { return json::parse(QByteArray::fromStdString(text.get<std::string>())); }

// One hostile text in every field a report takes it from: the 22 safe
// metadata keys, request and reply bodies at any depth and inside lists,
// known and unknown keys, the failure's field errors, the application facts,
// and the server's strings in the engine's document. Caught texts leave
// "<redacted>" where they stood and none of their secrets anywhere in the
// upload; the rest stay where no rule sees them.
TEST_F(SyncFailureReports, HostileTextReachesTheUploadedReportOnlyWhereTheRulesCannotSeeIt)
{
    struct Hostile {
        const char *name;
        std::string text;
        bool caught;
        std::vector<std::string> secrets;
    };
    const std::vector<Hostile> rows = {
        {"a bearer credential", "Bearer eyJhbGciOi.BEARER-SECRET", true, {"BEARER-SECRET"}},
        {"an address in a sentence", "write to alice.secret@example.com today", true, {"alice.secret"}},
        {"a link with credentials",
         "see https://user:PW-SECRET@cdn.example.com/f?sig=SIG-SECRET",
         true,
         {"PW-SECRET", "SIG-SECRET"}},
        {"a share link of the app's own scheme", "mirvocalendar://share?token=INVITE-SECRET", true, {"INVITE-SECRET"}},
        {"credentials on a host without a dot", "ftp://user:FTP-SECRET@localhost", true, {"FTP-SECRET"}},
        {"JSON holding an address", R"({"email":"json.secret@example.io"})", true, {"json.secret"}},
        {"a bare token", "bare-token-7f3a9c", false, {}},
        {"an address without a dot", "root@localhost", false, {}},
        {"JSON holding a token", R"({"accessToken":"JSON-TOKEN"})", false, {}},
        {"HTML", "<html><body>token=abc</body></html>", false, {}},
    };
    const std::vector<std::string> safeKeys = {
        "requestID",     "endpoint",       "method",     "roundID",   "requestBytes", "responseBytes",
        "httpStatus",    "businessStatus", "durationMs", "errorCode", "forceFull",    "fullReason",
        "hasCursor",     "hasPageToken",   "mode",       "sessionID", "snapshotSeq",  "changes",
        "invalidations", "hasMore",        "phase",      "trigger"};
    for (const Hostile &row : rows) {
        SCOPED_TRACE(row.name);
        const Json v = row.text;
        const Json byRule = row.caught ? Json("<redacted>") : v;
        AccountEngineSeam::resetAccount(*engine);
        await(engine->activate(QStringLiteral("en-US"), QStringLiteral("Asia/Tokyo"), kToken, kUser));

        Json metadata = Json::object();
        for (const std::string &key : safeKeys)
            metadata[key] = v;
        diagnostics->record(engine->activationCount(), QStringLiteral("PULL_PAGE"), metadata);
        service.script(
            QStringLiteral("/sync/push"),
            reply(200,
                  {{"success", false},
                   {"status", 500},
                   {"msg", v},
                   {"data",
                    {{"unknownKey", v},
                     {"results",
                      Json::array(
                          {{{"resultCode", "FAILED"}, {"detail", v}, {"List", Json::array({v, {{"deep", v}}})}}})},
                     {"errors",
                      Json::array({{{"field", "title"}, {"value", v}, {"detail", v}, {"Error-Message", v}}})}}}}));
        const std::optional<CalendarSyncFailure> failure = exchange(
            QStringLiteral("/sync/push"),
            {{"contractVersion", 1},
             {"mutations",
              Json::array({{{"mutationId", "9B2D5A34-1C1E-4C7A-9B53-0C6E1D2F3A4B"},
                            {"payload",
                             {{"title", v},
                              {"zz", v},
                              {"nested", {{"list", Json::array({v, {{"Access-Token", v}, {"yy", v}}})}}}}}}})}});
        ASSERT_TRUE(failure);
        await(commit([&](Json &doc) {
            doc["dataEpoch"] = v;
            doc["pull"] = {{"mode", v}, {"session", v}, {"snapshotSeq", 1}};
            doc["guestMigration"] = {
                {"id", v}, {"stage", v}, {"calendarMap", {{"G1", v}}}, {"eventMap", Json::object()}};
            doc["outbox"]["M1"] = {
                {"entityId", v}, {"type", "EVENT"}, {"attempts", 1}, {"mutation", {{"operation", v}}}};
        }));

        const std::optional<QString> filed =
            capture({.manual = true,
                     .errorCode = QString::number(failure->code().value_or(0)),
                     .message = failure->message(),
                     .fieldErrors = failure->fieldErrors(),
                     .appFacts = {{"hasGuestData", v}, {"guestImportPending", false}}});
        ASSERT_TRUE(filed);
        const Json payload = lastUpload();
        ASSERT_EQ(payload["logs"].size(), 1u);
        const Json context = parsedText(payload["logs"][0]["fieldErrorsJson"]);

        std::vector<std::string> strings;
        collectStrings(payload, strings);
        for (const std::string &secret : row.secrets)
            for (const std::string &text : strings)
                EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text.substr(0, 200);

        // Field errors and application facts: by key, and by rule.
        const Json &fieldError = context["fieldErrors"][0];
        EXPECT_EQ(fieldError["field"], "title");
        EXPECT_EQ(fieldError["value"], "<redacted>");
        EXPECT_EQ(fieldError["Error-Message"], "<redacted>");
        EXPECT_EQ(fieldError["detail"], byRule);
        EXPECT_EQ(context["diagnostics"]["app"]["hasGuestData"], byRule);

        // The server's strings in the engine's state.
        const Json &module = context["diagnostics"]["module"];
        const Json &state = module["state"];
        for (const char *key : {"dataEpoch", "roundMode", "roundSessionID"})
            EXPECT_EQ(state[key], byRule) << key;
        EXPECT_EQ(state["migration"]["id"], byRule);
        EXPECT_EQ(state["migration"]["stage"], byRule);
        EXPECT_EQ(state["migration"]["calendarIDs"][0], byRule);
        EXPECT_EQ(module["queueFailures"][0]["entityID"], byRule);
        EXPECT_EQ(module["queueFailures"][0]["operation"], byRule);

        // The log: every safe metadata key, and the bodies at any depth.
        const Json &events = module["recentEvents"];
        ASSERT_EQ(events.size(), 3u);
        for (const std::string &key : safeKeys) {
            const Json &kept = events[0]["metadata"][key];
            // An endpoint is reduced to its URL's path first (a caught one's secrets are checked above).
            if (key == "endpoint")
                EXPECT_TRUE(row.caught || kept == v || kept == "<invalid>") << kept;
            else
                EXPECT_EQ(kept, byRule) << key;
        }
        const Json &push = events[2]["metadata"];
        ASSERT_EQ(push["requestBodyFormat"], "JSON");
        const Json sent = parsedText(push["requestBody"])["mutations"][0]["payload"];
        EXPECT_EQ(sent["title"], "<redacted>");
        EXPECT_EQ(sent["zz"], byRule);
        EXPECT_EQ(sent["nested"]["list"][0], byRule);
        EXPECT_EQ(sent["nested"]["list"][1]["Access-Token"], "<redacted>");
        EXPECT_EQ(sent["nested"]["list"][1]["yy"], byRule);
        const Json answered = parsedText(push["responseBody"]);
        EXPECT_EQ(answered["msg"], "<redacted>");
        EXPECT_EQ(answered["data"]["unknownKey"], byRule);
        EXPECT_EQ(answered["data"]["results"][0]["detail"], byRule);
        EXPECT_EQ(answered["data"]["results"][0]["List"][0], byRule);
        EXPECT_EQ(answered["data"]["results"][0]["List"][1]["deep"], byRule);
        EXPECT_EQ(answered["data"]["errors"][0]["value"], "<redacted>");
        EXPECT_EQ(push["bodyContainsFailure"], true);
        EXPECT_EQ(push["businessStatus"], 500);
    }
}

// What each reply of the diagnostics endpoint means for the queue and the next attempt.
TEST_F(SyncFailureReports, EachReplyOfTheEndpoint)
{
    using Outcome = SyncFailureReporter::UploadOutcome;
    FakeCalendarScript hangUp;
    hangUp.hangUp = FakeCalendarScript::Cut::beforeApplying;
    hangUp.times = 10;
    FakeCalendarScript silent;
    silent.hold = FakeCalendarScript::Hold::beforeApplying;
    struct Case {
        const char *name;
        std::optional<FakeCalendarScript> script;
        Outcome outcome;
    };
    const std::vector<Case> cases = {
        {"the service's own answer", std::nullopt, Outcome::delivered},
        {"2xx, success and status 200", reply(200, {{"success", true}, {"status", 200}}), Outcome::delivered},
        {"2xx, success and no status", reply(201, {{"success", true}}), Outcome::delivered},
        {"2xx, status 503", reply(200, {{"success", true}, {"status", 503}}), Outcome::retry},
        {"2xx, status 1000", reply(200, {{"success", true}, {"status", 1000}}), Outcome::rejected},
        {"2xx, status 400", reply(200, {{"success", false}, {"status", 400}}), Outcome::retry},
        {"2xx, status 5001", reply(200, {{"success", false}, {"code", 5001}}), Outcome::retry},
        {"2xx, code 401", reply(200, {{"success", false}, {"code", 401}}), Outcome::unauthorized},
        {"2xx, no JSON", FakeCalendarScript::bare(200), Outcome::retry},
        {"401", FakeCalendarScript::refusal(401), Outcome::unauthorized},
        {"403", FakeCalendarScript::bare(403), Outcome::unauthorized},
        {"409", FakeCalendarScript::refusal(409, 7121), Outcome::rejected},
        {"413", FakeCalendarScript::bare(413), Outcome::retry},
        {"422", FakeCalendarScript::refusal(422), Outcome::retry},
        {"429", FakeCalendarScript::bare(429), Outcome::retry},
        {"404", FakeCalendarScript::bare(404), Outcome::retry},
        {"500", FakeCalendarScript::bare(500), Outcome::retry},
        {"503", FakeCalendarScript::refusal(503), Outcome::retry},
        {"no answer in 20 seconds", silent, Outcome::retry},
        // Last: Qt sends a request again after a hang-up, so this takes more than one of its uses.
        {"a hang-up", hangUp, Outcome::retry},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(cacheFolder).removeRecursively();
        makeReporter();
        if (c.script)
            service.script(kReports, *c.script);
        const int before = uploads();
        ASSERT_TRUE(capture());
        clock.advance(SyncFailureReporter::minUploadDelayMs);
        ASSERT_TRUE(fakes::waitUntil([&] { return uploads() > before; }));
        if (c.script && c.script->hold != FakeCalendarScript::Hold::none) {
            clock.advance(SyncFailureReporter::uploadTimeoutMs - 1);
            fakes::waitUntil([] { return false; }, 50);
            EXPECT_FALSE(reporter->idle()) << "still waiting";
            clock.advance(1);
        }
        settle();
        const bool kept = c.outcome == Outcome::retry || c.outcome == Outcome::unauthorized;
        EXPECT_EQ(reporter->entries().size(), kept ? 1u : 0u);
        EXPECT_EQ(reporter->uploadsAllowed(), c.outcome != Outcome::unauthorized);
        EXPECT_EQ(reporter->failedUploads(), c.outcome == Outcome::retry ? 1 : 0);
        EXPECT_EQ(minutesToNextAttempt(), c.outcome == Outcome::retry ? 1 : -1);
        EXPECT_EQ(reporter->uploadScheduled(), c.outcome == Outcome::retry);
        service.releaseHeld();
    }
}

TEST(SyncFailureUploadOutcome, ReadsStatusesAndBusinessCodes)
{
    using Outcome = SyncFailureReporter::UploadOutcome;
    struct Case {
        int status;
        const char *body;
        Outcome outcome;
    };
    const Case cases[] = {
        {200, R"({"success":true,"status":200})", Outcome::delivered},
        {299, R"({"success":true,"code":200})", Outcome::delivered},
        {200, R"({"success":true,"status":null,"code":200})", Outcome::delivered},
        {200, R"({"success":"true"})", Outcome::retry},
        {200, R"({"success":true,"status":"200"})", Outcome::retry},
        {200, R"({"success":false,"status":200})", Outcome::rejected},
        {200, R"({"success":true,"status":599})", Outcome::retry},
        {200, R"({"success":true,"status":600})", Outcome::rejected},
        {200, R"({"success":true,"status":408})", Outcome::retry},
        {200, R"({"success":true,"status":403})", Outcome::unauthorized},
        {400, R"({"success":false,"status":7000})", Outcome::retry},
        {410, "", Outcome::rejected},
        {408, "", Outcome::retry},
        {302, "", Outcome::retry},
        {500, R"({"success":true,"status":200})", Outcome::retry},
        {200, "\xFF{}", Outcome::retry},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.status << " " << c.body);
        EXPECT_EQ(SyncFailureReporter::uploadOutcome(c.status, c.body), c.outcome);
    }
}

TEST_F(SyncFailureReports, FailedUploadsBackOffUpToAnHour)
{
    service.script(kReports, [] {
        FakeCalendarScript unavailable = FakeCalendarScript::bare(503);
        unavailable.times = 8;
        return unavailable;
    }());
    ASSERT_TRUE(capture());
    advance(SyncFailureReporter::minUploadDelayMs);
    std::vector<qint64> waits{minutesToNextAttempt()};
    for (int i = 1; i < 8; ++i) {
        ASSERT_TRUE(reporter->nextAttempt());
        // Nothing goes early: a flush before the time does nothing.
        clock.advanceTo(reporter->nextAttempt()->plusMillis(-1));
        reporter->flush();
        settle();
        ASSERT_EQ(uploads(), i);
        advance(1);
        ASSERT_EQ(uploads(), i + 1);
        waits.push_back(minutesToNextAttempt());
    }
    EXPECT_EQ(waits, (std::vector<qint64>{1, 2, 4, 8, 16, 32, 60, 60}));
    EXPECT_EQ(reporter->failedUploads(), 7);
    advance(60 * kMinute);
    EXPECT_TRUE(reporter->entries().empty()) << "delivered once the service took it";
    EXPECT_EQ(reporter->failedUploads(), 0);
    EXPECT_FALSE(reporter->nextAttempt());
}

TEST_F(SyncFailureReports, AManualReportGoesAtOnceDuringBackOffAndAfterRefusedCredentials)
{
    service.script(kReports, FakeCalendarScript::bare(503));
    const std::optional<QString> automatic = capture();
    advance(SyncFailureReporter::minUploadDelayMs);
    ASSERT_EQ(minutesToNextAttempt(), 1);

    const std::optional<QString> asked = capture({.manual = true});
    ASSERT_EQ(uploads(), 2) << "sent before the capture completed";
    ASSERT_EQ(lastUpload()["logs"].size(), 1u) << "only the manual report";
    EXPECT_EQ(lastUpload()["logs"][0]["reportId"], asked->toStdString());
    EXPECT_EQ(entryValues("reportId"), (std::vector<Json>{automatic->toStdString()}));
    EXPECT_FALSE(reporter->nextAttempt()) << "a delivery ends the back-off";

    service.script(kReports, FakeCalendarScript::refusal(401));
    advance(SyncFailureReporter::minUploadDelayMs);
    ASSERT_EQ(uploads(), 3);
    EXPECT_FALSE(reporter->uploadsAllowed());
    EXPECT_FALSE(reporter->uploadScheduled());
    reporter->flush();
    advance(2LL * 3600 * 1000);
    EXPECT_EQ(uploads(), 3) << "no automatic upload after the refusal";

    const std::optional<QString> askedAgain = capture({.manual = true});
    ASSERT_EQ(uploads(), 4);
    EXPECT_EQ(lastUpload()["logs"][0]["reportId"], askedAgain->toStdString());
    EXPECT_EQ(entryValues("reportId"), (std::vector<Json>{automatic->toStdString()}));

    // A new session allows automatic uploads again.
    service.script(kReports, FakeCalendarScript::refusal(401));
    advance(SyncFailureReporter::minUploadDelayMs);
    ASSERT_FALSE(reporter->uploadsAllowed());
    service.model.addUser(kUser, QStringLiteral("token-new"));
    reporter->bind(kUser, QStringLiteral("token-new"));
    EXPECT_TRUE(reporter->uploadsAllowed());
    advance(SyncFailureReporter::minUploadDelayMs);
    EXPECT_TRUE(reporter->entries().empty());
    EXPECT_EQ(service.requestsTo(kReports).back()["user"], "1001");
}

TEST_F(SyncFailureReports, ARefusalDropsAutomaticReportsAndKeepsManualOnes)
{
    service.script(kReports, FakeCalendarScript::bare(409));
    const std::optional<QString> asked = capture({.manual = true});
    ASSERT_EQ(uploads(), 1);
    EXPECT_EQ(entryValues("reportId"), (std::vector<Json>{asked->toStdString()}));
    EXPECT_EQ(minutesToNextAttempt(), 1) << "a refused manual report is retried";
    const std::optional<QString> automatic = capture();

    service.script(kReports, FakeCalendarScript::bare(413));
    advance(kMinute);
    ASSERT_EQ(uploads(), 2);
    EXPECT_EQ(lastUpload()["logs"].size(), 2u);
    EXPECT_EQ(reporter->entries().size(), 2u) << "too large is worth another try";
    EXPECT_EQ(minutesToNextAttempt(), 2);

    service.script(kReports, FakeCalendarScript::bare(409));
    advance(2 * kMinute);
    ASSERT_EQ(uploads(), 3);
    EXPECT_EQ(entryValues("reportId"), (std::vector<Json>{asked->toStdString()}));
    EXPECT_EQ(minutesToNextAttempt(), 4);
}

TEST_F(SyncFailureReports, AnUploadCarriesTheBoundUsersReportsWithinItsLimits)
{
    reporter->setForeground(false);
    for (int i = 0; i < 25; ++i)
        ASSERT_TRUE(captureNumbered(i));
    // Another account's report waits for that account.
    service.model.addUser(QStringLiteral("2002"), QStringLiteral("token-2002"));
    reporter->bind(QStringLiteral("2002"), QStringLiteral("token-2002"));
    Json other = engine->getSyncDiagnostics();
    other["accountID"] = "2002";
    ASSERT_TRUE(await(reporter->capture(kAppFacts, QStringLiteral("500"), QStringLiteral("x"), Json::array(), false,
                                        other, QStringLiteral("OPERATION"), QStringLiteral("ACTIVATION"))));
    reporter->bind(kUser, kToken);
    reporter->setForeground(true);
    advance(SyncFailureReporter::minUploadDelayMs);
    advance(SyncFailureReporter::minUploadDelayMs);
    const std::vector<Json> sent = service.requestsTo(kReports);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["body"]["logs"].size(), 20u);
    EXPECT_EQ(sent[1]["body"]["logs"].size(), 5u);
    EXPECT_EQ(service.headerProblems(), QStringList());
    ASSERT_EQ(reporter->entries().size(), 1u);
    EXPECT_EQ(reporter->entries()[0]["account"], "2002");

    const Json &payload = sent[0]["body"];
    EXPECT_EQ(keysOf(payload),
              (std::vector<std::string>{"deviceId", "clientVersion", "osVersion", "deviceModel", "logs"}));
    EXPECT_EQ(payload["deviceId"], reporter->deviceId().toStdString());
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"))
            .match(reporter->deviceId())
            .hasMatch());
    EXPECT_EQ(payload["clientVersion"], "android/1.0.0 (1)");
    EXPECT_EQ(payload["osVersion"], persistence->deviceInfo()["osVersion"]);
    EXPECT_EQ(payload["deviceModel"], "Windows");
    EXPECT_EQ(
        keysOf(payload["logs"][0]),
        (std::vector<std::string>{"reportId", "occurredAt", "source", "stage", "phase", "errorCode", "fieldErrorsJson",
                                  "occurrenceCount", "pendingChanges", "failedChanges", "unresolvedConflicts"}));
    const fakes::FakeRequest &raw = service.server.requests().back();
    EXPECT_EQ(raw.path, QStringLiteral("/api/v1/calendar/diagnostics/sync-failures"));
    EXPECT_EQ(raw.header("Authorization"), "Bearer token-1001");
    EXPECT_EQ(raw.header("Content-Type"), "application/json");
    EXPECT_TRUE(raw.query.isEmpty());

    // Contexts near their limit: as many as 256 KiB hold, the rest next time.
    reporter->setForeground(false);
    for (int i = 0; i < 8; ++i)
        diagnostics->record(engine->activationCount(), QStringLiteral("PULL_PAGE"),
                            {{"sessionID", std::string(150, 'x')}});
    Report big;
    for (int i = 0; i < 400; ++i)
        big.fieldErrors.push_back({{"field", "f" + std::to_string(i)}, {"code", std::string(200, '"')}});
    for (int i = 0; i < 5; ++i) {
        big.message = QString::number(i);
        ASSERT_TRUE(capture(big));
    }
    const int before = uploads();
    reporter->setForeground(true);
    advance(SyncFailureReporter::minUploadDelayMs);
    ASSERT_EQ(uploads(), before + 1);
    const fakes::FakeRequest &bulky = service.server.requests().back();
    EXPECT_LE(bulky.body.size(), SyncFailureReporter::maxUploadBytes);
    const std::size_t carried = json::parse(bulky.body)["logs"].size();
    EXPECT_GE(carried, 1u);
    EXPECT_LT(carried, 5u);
    EXPECT_GT(bulky.body.size() + 100000, SyncFailureReporter::maxUploadBytes) << "the next one would not fit";
}

TEST_F(SyncFailureReports, TheQueueFileKeepsValidEntriesAcrossRestarts)
{
    const std::string id = "0F8E2C4A-1B3D-4E5F-8A9B-0C1D2E3F4A5B";
    auto entry = [&](std::function<void(Json &)> change) {
        Json e = {
            {"account", "1001"},       {"signature", "sig"},      {"reportId", id},       {"occurredAt", 1767225000000},
            {"source", "SYNC_STATUS"}, {"stage", "SYNC"},         {"manual", false},      {"phase", "IDLE"},
            {"errorCode", "500"},      {"fieldErrorsJson", "{}"}, {"occurrenceCount", 2}, {"pendingChanges", 0},
            {"failedChanges", 0},      {"unresolvedConflicts", 0}};
        change(e);
        return e;
    };
    auto signatureOf = [](const char *message) {
        return "1001|SYNC_STATUS|SYNC|SYNC_FAILED|"
            + QCryptographicHash::hash(message, QCryptographicHash::Sha256).toHex().toStdString();
    };
    Json store = {{"version", 1},
                  {"deviceId", "not-an-id"},
                  {"entries",
                   Json::array({
                       entry([](Json &) {}),
                       entry([](Json &e) { e["account"] = "01001"; }),
                       entry([](Json &e) { e["account"] = 1001; }),
                       entry([](Json &e) { e["reportId"] = "0f8e2c4a-1b3d-4e5f-8a9b-0c1d2e3f4a5b"; }),
                       entry([](Json &e) { e["occurredAt"] = "1767225000000"; }),
                       entry([](Json &e) { e["occurrenceCount"] = 1.0; }),
                       entry([](Json &e) { e["source"] = "OTHER"; }),
                       entry([](Json &e) { e["errorCode"] = 500; }),
                       entry([](Json &e) { e["fieldErrorsJson"] = std::string(60001, 'x'); }),
                       entry([](Json &e) { e.erase("fieldErrorsJson"); }),
                       entry([](Json &e) { e["occurredAt"] = 1767225600000 - SyncFailureReporter::keepMs - 1; }),
                       "not an entry",
                   })},
                  {"recent", {{signatureOf("recent"), 1767225500000}, {signatureOf("not a time"), "1767225500000"}}},
                  {"dailyDay", "2026-01-01"},
                  {"dailyCount", 7},
                  {"droppedEntries", -3}};
    persistence->write(json::dumpString(store));
    makeReporter();
    reporter->setForeground(false);
    EXPECT_FALSE(capture({.message = QStringLiteral("recent")})) << "reported within ten minutes";
    EXPECT_EQ(entryValues("reportId"), (std::vector<Json>{id})) << "the other entries were dropped";
    EXPECT_EQ(reporter->dailyCount(), 7);
    EXPECT_EQ(reporter->droppedEntries(), 0);
    EXPECT_NE(reporter->deviceId(), QStringLiteral("not-an-id"));
    EXPECT_TRUE(reporter->saveNeeded()) << "the new device id waits for the next save";
    const std::optional<QString> filed = capture({.message = QStringLiteral("not a time")});
    ASSERT_TRUE(filed) << "a pair without a time was dropped";
    EXPECT_EQ(entryValues("reportId"), (std::vector<Json>{id, filed->toStdString()}));

    // A restart reads what was saved; the day's count is clamped to the limit.
    const Json saved = json::parse(queueFile());
    EXPECT_EQ(saved["deviceId"], reporter->deviceId().toStdString());
    EXPECT_EQ(saved["dailyCount"], 8);
    store["dailyCount"] = 500;
    persistence->write(json::dumpString(store));
    makeReporter();
    reporter->setForeground(false);
    EXPECT_FALSE(capture({.message = QStringLiteral("another")}));
    EXPECT_EQ(reporter->dailyCount(), 100);
}

// A queue file the persistence cannot read as text counts as one that does
// not decode: the queue starts empty and the next save replaces the file.
TEST_F(SyncFailureReports, AQueueFileTooLargeOrNotUtf8IsReplaced)
{
    struct Case {
        const char *name;
        QByteArray content;
    };
    const Case cases[] = {
        {"not UTF-8", QByteArray("{\"version\":1,\"entries\":[],\"deviceId\":\"\xFF\"}")},
        {"over 7 MiB",
         "{\"version\":1,\"entries\":[],\"pad\":\"" + QByteArray(PlatformSyncDiagnosticPersistence::maxFileBytes, 'x')
             + "\"}"},
        {"malformed JSON", QByteArray("{\"version\":1,")},
        {"another version", QByteArray("{\"version\":2,\"entries\":[]}")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            QDir().mkpath(QFileInfo(persistence->filePath()).path());
            QFile file(persistence->filePath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.content);
        }
        makeReporter();
        reporter->setForeground(false);
        const std::optional<QString> filed = capture();
        ASSERT_TRUE(filed);
        const Json stored = json::parse(queueFile());
        EXPECT_EQ(stored["version"], 1);
        ASSERT_EQ(stored["entries"].size(), 1u);
        EXPECT_EQ(stored["entries"][0]["reportId"], filed->toStdString());
        EXPECT_EQ(keysOf(stored),
                  (std::vector<std::string>{"version", "deviceId", "entries", "recent", "dailyDay", "dailyCount",
                                            "droppedEntries"}));
    }
}

// A persistence whose writes fail while the test says so.
class FlakyPersistence final : public PlatformSyncDiagnosticPersistence {
public:
    using PlatformSyncDiagnosticPersistence::PlatformSyncDiagnosticPersistence;
    void write(const QString &text) override
    {
        if (failing)
            throw StateError(QStringLiteral("The disk is full."));
        PlatformSyncDiagnosticPersistence::write(text);
    }
    std::atomic<bool> failing = false;
};

TEST_F(SyncFailureReports, AFailedSaveKeepsTheReportForTheNextUpload)
{
    auto flaky = std::make_shared<FlakyPersistence>(QStringLiteral("overseas"), cacheFolder);
    persistence = flaky;
    makeReporter();
    flaky->failing = true;
    EXPECT_FALSE(capture());
    ASSERT_EQ(reporter->entries().size(), 1u);
    EXPECT_TRUE(reporter->saveNeeded());
    EXPECT_TRUE(queueFile().isEmpty());

    flaky->failing = false;
    reporter->flush();
    settle();
    EXPECT_EQ(uploads(), 1);
    EXPECT_TRUE(reporter->entries().empty());
    EXPECT_FALSE(reporter->saveNeeded());
    EXPECT_EQ(json::parse(queueFile())["entries"], Json::array());
}

TEST_F(SyncFailureReports, TheQueueFileStaysWithinSixMegabytes)
{
    reporter->setForeground(false);
    Report bulky;
    // Quotes double in the file: each context's 60,000 bytes take about 120,000 there.
    for (int i = 0; i < 300; ++i)
        bulky.fieldErrors.push_back({{"field", "f"}, {"code", std::string(200, '"')}});
    for (int i = 0; i < 70; ++i) {
        bulky.message = QString::number(i);
        ASSERT_TRUE(capture(bulky)) << i;
    }
    EXPECT_LE(queueFile().size(), SyncFailureReporter::maxStoreBytes);
    const Json stored = json::parse(queueFile());
    EXPECT_GT(stored["droppedEntries"].get<int>(), 0);
    EXPECT_EQ(stored["droppedEntries"], reporter->droppedEntries());
    EXPECT_EQ(stored["entries"].size() + std::size_t(reporter->droppedEntries()), 70u);
    EXPECT_EQ(stored["entries"].size(), reporter->entries().size());
    EXPECT_EQ(stored["entries"].back()["fieldErrorsJson"], reporter->entries().back()["fieldErrorsJson"])
        << "the newest stay";
}

TEST_F(SyncFailureReports, NothingHappensOnceDisposed)
{
    service.script(kReports, [] {
        FakeCalendarScript held;
        held.hold = FakeCalendarScript::Hold::beforeApplying;
        return held;
    }());
    ASSERT_TRUE(capture());
    clock.advance(SyncFailureReporter::minUploadDelayMs);
    ASSERT_TRUE(fakes::waitUntil([&] { return service.heldCount() == 1; }));
    reporter->dispose();
    settle();
    EXPECT_EQ(reporter->entries().size(), 1u) << "an upload cut short keeps its reports";
    EXPECT_FALSE(capture());
    reporter->bind(kUser, kToken);
    reporter->flush();
    reporter->setForeground(true);
    EXPECT_FALSE(reporter->uploadScheduled());
    clock.advance(3600LL * 1000);
    EXPECT_EQ(uploads(), 1);
    service.releaseHeld();

    // Destroyed while an upload waits for its answer.
    service.script(kReports, [] {
        FakeCalendarScript held;
        held.hold = FakeCalendarScript::Hold::beforeApplying;
        return held;
    }());
    makeReporter();
    reporter->flush();
    ASSERT_TRUE(fakes::waitUntil([&] { return service.heldCount() == 1; }));
    reporter.reset();
    fakes::waitUntil([] { return false; }, 50);
    service.releaseHeld();
}

} // namespace
