/*
 * Drives the calendar sync diagnostics log through a fake service and a fixed clock, and checks
 * what the log keeps, cuts, redacts and drops. Tests either write entries straight into the log or
 * send exchanges through the fixture, then read the entries back from the log or from the engine's
 * diagnostic document. Log and engine share one binding, a user plus a generation number, so an
 * entry or document asked for under an old generation is refused. Tests that count entries
 * therefore rely on a reset or a new binding to empty the log first.
 */
#include "shared/services/calendar_sync/calendar_diagnostic_redactor.h"
#include "sync_report_fixture.h"

#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

using namespace sync_report_testing;
using fakes::FakeCalendarScript;

namespace {

const QString kPull = QStringLiteral("/sync/pull");
const QString kPushPath = QStringLiteral("/sync/push");
const Json kPullBody = {{"contractVersion", 1}, {"mode", "FULL"}, {"limit", 1}};

// Adds helpers for reading the log to the shared fixture. The engine, the log, the clock and the
// fake service come from the base class.
class SyncDiagnostics : public SyncReportTest {
protected:
    // Read anew at each call, because an account change moves the engine to another generation. A
    // test that needs the old number must save it before the change.
    qint64 generation() const { return engine->activationCount(); }
    // Filters the log down to finished exchanges in log order, so index 0 is the oldest and back()
    // is the exchange just made. Entries of other kinds would otherwise shift the indexes the
    // tests use.
    Json completed() const
    {
        Json out = Json::array();
        for (const Json &entry : diagnostics->events())
            if (entry["event"] == "HTTP_COMPLETED")
                out.push_back(entry);
        return out;
    }
    // Scripts a raw reply body that need not be JSON; the script's other fields keep their
    // defaults.
    static FakeCalendarScript answer(int status, QByteArray body)
    {
        FakeCalendarScript script;
        script.status = status;
        script.body = std::move(body);
        return script;
    }
};

TEST_F(SyncDiagnostics, TheLogKeepsTheLast128EntriesOfTheBoundPair)
{
    // 129 entries, R0 to R128, are one more than the log holds, so R0 falls out and R1 becomes the
    // first.
    for (int i = 0; i < 129; ++i)
        diagnostics->record(generation(), QStringLiteral("SYNC_STARTED"), {{"roundID", "R" + std::to_string(i)}});
    Json events = diagnostics->events();
    ASSERT_EQ(events.size(), 128u);
    EXPECT_EQ(events[0]["metadata"]["roundID"], "R1");
    EXPECT_EQ(events[127]["metadata"]["roundID"], "R128");
    EXPECT_EQ(events[0]["at"], "2026-01-01T00:00:00.000Z");
    EXPECT_EQ(diagnostics->droppedEvents(), 1);
    // The engine's document reports the same count of lost entries as the log itself.
    EXPECT_EQ(engine->getSyncDiagnostics()["droppedEvents"], 1);

    // Another generation's entries are dropped; a new binding starts empty.
    diagnostics->record(generation() - 1, QStringLiteral("SYNC_STARTED"), {{"roundID", "OLD"}});
    EXPECT_EQ(diagnostics->events().size(), 128u);
    // The reset clears the count of dropped entries along with the entries.
    AccountEngineSeam::resetAccount(*engine);
    EXPECT_TRUE(diagnostics->events().empty());
    EXPECT_EQ(diagnostics->droppedEvents(), 0);
    // Uses the current generation, so the refusal cannot come from a stale number.
    diagnostics->record(generation(), QStringLiteral("SYNC_STARTED"), {{"roundID", "R"}});
    EXPECT_TRUE(diagnostics->events().empty()) << "no user is bound";
}

TEST_F(SyncDiagnostics, EntriesKeepOnlyTheSafeMetadata)
{
    // 60 one-byte letters and 60 three-byte characters make 240 bytes, well past the 160 that are
    // kept, with the cut falling among the wide characters.
    const QString longText = QString(60, QChar(u'a')) + QString(60, QChar(u'\u65E5'));
    Json seen;
    // The capture stores the entry before it throws, so the test can check both that it was called
    // and that the throw does no harm. It holds a reference to seen, which must outlive the log
    // object and is therefore declared first.
    auto diagnosticsWithCapture = std::make_shared<CalendarSyncDiagnostics>(
        [&](const Json &entry) {
            seen = entry;
            throw std::runtime_error("the capture fails");
        },
        clock);
    // This log is separate from the engine's, so it needs its own binding. The records below must
    // carry the same generation, 3, to be accepted.
    diagnosticsWithCapture->bind(kUser, 3);
    // Each key tries one rule: an unlisted name, a full address with host and query, nested
    // values, an overlong text, an e-mail address inside a text, and plain scalars including null
    // and a fraction.
    diagnosticsWithCapture->record(3, QStringLiteral("PULL_PAGE"),
                                   {{"token", "abc"},
                                    {"durationMs", 12},
                                    {"endpoint", "https://api.example.com/api/v1/calendar/sync/pull?token=abc#x"},
                                    {"mode", {{"nested", true}}},
                                    {"changes", Json::array({1})},
                                    {"hasMore", false},
                                    {"snapshotSeq", nullptr},
                                    {"sessionID", longText.toStdString()},
                                    {"phase", "with bob@example.org"},
                                    {"fullReason", 1.5}});
    const Json metadata = diagnosticsWithCapture->events()[0]["metadata"];
    // Comparing the whole object also proves that token is gone altogether rather than replaced by
    // a marker. Nested values leave a marker under their key, and the endpoint is reduced to its
    // path.
    EXPECT_EQ(metadata,
              (Json{{"durationMs", 12},
                    {"endpoint", "/api/v1/calendar/sync/pull"},
                    {"mode", "<omitted>"},
                    {"changes", "<omitted>"},
                    {"hasMore", false},
                    {"snapshotSeq", nullptr},
                    {"sessionID", CalendarDiagnosticRedactor::prefix(longText, 160).toStdString()},
                    {"phase", "<redacted>"},
                    {"fullReason", 1.5}}));
    // After the 60 letters 100 bytes remain; 33 wide characters take 99 of them, and a 34th would
    // need 102. The text therefore ends at 159 bytes, not 160.
    EXPECT_EQ(QByteArray::fromStdString(metadata["sessionID"].get<std::string>()).size(), 159) << "60 + 33 x 3 bytes";
    EXPECT_EQ(seen, diagnosticsWithCapture->events()[0]) << "the capture got a copy; its failure is ignored";

    // The bracket of the IPv6 host is never closed, so the address cannot be parsed. The key stays
    // with a marker instead of the raw text.
    diagnosticsWithCapture->record(3, QStringLiteral("HTTP_REQUEST"), {{"endpoint", "http://[::1/x"}});
    EXPECT_EQ(diagnosticsWithCapture->events()[1]["metadata"]["endpoint"], "<invalid>");
    // Metadata that is not an object becomes an empty object, but the entry itself is still
    // recorded.
    diagnosticsWithCapture->record(3, QStringLiteral("HTTP_REQUEST"), Json::array({1, 2}));
    EXPECT_EQ(diagnosticsWithCapture->events()[2]["metadata"], Json::object());
}

TEST_F(SyncDiagnostics, PushAndPullExchangesKeepRedactedCopiesOfTheirBodies)
{
    // exchange gives a true value on failure, so ASSERT_FALSE here means that the pull succeeded.
    ASSERT_FALSE(exchange(kPull, kPullBody));
    ASSERT_TRUE(exchange(kPushPath,
                         {{"contractVersion", 1},
                          {"mutations", Json::array({{{"payload", {{"Title", "Dentist"}, {"memo", "Bearer x"}}}}})}}));
    // Its outcome is not checked; the call only has to leave a completed entry for an endpoint
    // whose bodies are not kept.
    exchange(QStringLiteral("/sync/ack"), {{"cursor", "CUR|EPOCH-1|0"}});
    const Json events = completed();
    ASSERT_EQ(events.size(), 3u);

    const Json &pull = events[0]["metadata"];
    EXPECT_EQ(pull["endpoint"], "/api/v1/calendar/sync/pull");
    EXPECT_EQ(pull["httpStatus"], 200);
    // Nothing in this body calls for redaction, so the copy must equal the sent text byte for
    // byte.
    EXPECT_EQ(pull["requestBody"], json::dumpString(kPullBody).toStdString());
    EXPECT_EQ(pull["requestBodyFormat"], "JSON");
    EXPECT_EQ(pull["requestBodyTruncated"], false);
    EXPECT_EQ(pull["responseBodyFormat"], "JSON");
    EXPECT_EQ(pull["businessStatus"], 200);
    // The key is absent after a success rather than false, so readers need a default when they
    // look it up.
    EXPECT_FALSE(pull.contains("bodyContainsFailure"));
    // The kept text must still parse as JSON after redaction. The message is hidden even in a
    // successful reply, while the epoch stays readable.
    const Json reply = json::parse(QString::fromStdString(pull["responseBody"].get<std::string>()));
    EXPECT_EQ(reply["msg"], "<redacted>");
    EXPECT_EQ(reply["data"]["dataEpoch"], "EPOCH-1");

    // The fake refuses the malformed push: the reply's verdict is kept.
    const Json &push = events[1]["metadata"];
    EXPECT_GE(push["httpStatus"].get<int>(), 400);
    EXPECT_EQ(push["bodyContainsFailure"], true);
    EXPECT_EQ(push["requestBody"],
              R"({"contractVersion":1,"mutations":[{"payload":{"Title":"<redacted>","memo":"<redacted>"}}]})");

    // Other endpoints keep their metadata only.
    for (const char *key : {"requestBody", "responseBody", "requestBodyFormat", "businessStatus"})
        EXPECT_FALSE(events[2]["metadata"].contains(key)) << key;
}

TEST_F(SyncDiagnostics, EachReplyBodyAsTheLogKeepsIt)
{
    // Padded to exactly 20000 bytes, the size named in the expected summary. The page holds an
    // address, which the summary must not carry over.
    QByteArray html = "<!doctype html><html><body><h1>502 Bad Gateway</h1>alice@example.com</body></html>";
    html += QByteArray(20000 - html.size(), '\n');
    // Each string mixes characters of one, two and three bytes, so a cut by bytes alone could land
    // inside a character.
    Json long9000 = Json::array();
    while (json::dump(long9000).size() < 9000)
        long9000.push_back(QStringLiteral("\u00E9t\u00E9 \u65E5\u672C").toStdString());
    // 20 MB of addresses: the copy is cut, and redacted before it is cut.
    Json addresses = Json::array();
    const std::string address = "someone.with.a.long.name@example.org";
    // Each address takes 36 bytes plus two quotes and a comma, 39 in all, so 20971520 / 39 gives
    // 537731 entries.
    for (int i = 0; i < 20 * 1024 * 1024 / int(address.size() + 3); ++i)
        addresses.push_back(address);
    const QByteArray huge = json::dump(Json{{"success", true}, {"status", 200}, {"data", {{"items", addresses}}}});
    ASSERT_GE(huge.size(), 20 * 1000 * 1000);
    struct Case {
        const char *name;
        FakeCalendarScript script;
        const char *format;
        const char *body; // null: not compared
        bool truncated;
        // Follows the reply's own verdict, not the HTTP status: the 500, 502 and 503 cases expect
        // false, and the refusal with success false in its JSON expects true.
        bool failure;
    };
    const Case cases[] = {
        {"an HTML page", answer(502, html), "HTML",
         "<non-JSON, 20000 bytes; HTML=true; CloudFront=false; requestBlocked=false>", false, false},
        {"9,000 bytes of JSON",
         answer(200, json::dump(Json{{"success", true}, {"status", 200}, {"data", {{"items", long9000}}}})), "JSON",
         nullptr, true, false},
        {"20 MB of JSON", answer(200, huge), "JSON", nullptr, true, false},
        {"no body", FakeCalendarScript::bare(503), "EMPTY", "<empty>", false, false},
        {"bytes that are not UTF-8", answer(500, "\xFF\xFE{\"email\":\"a@b.co\"}"), "NON_UTF8",
         "<non-JSON, 20 bytes; HTML=false; CloudFront=false; requestBlocked=false>", false, false},
        {"a refusal", FakeCalendarScript::refusal(409, 7121, QStringLiteral("History changed for bob@example.org")),
         "JSON", R"({"success":false,"status":7121,"msg":"<redacted>","data":{}})", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The script must be set before the exchange that is to receive it. The result of the
        // exchange is ignored because several cases fail by design.
        service.script(kPull, c.script);
        exchange(kPull, kPullBody);
        // Copied by value, since completed() returns a temporary array that is gone after this
        // statement.
        const Json metadata = completed().back()["metadata"];
        EXPECT_EQ(metadata["responseBodyFormat"], c.format);
        EXPECT_EQ(metadata["responseBodyTruncated"], c.truncated);
        EXPECT_EQ(metadata.value("bodyContainsFailure", false), c.failure);
        const QByteArray kept = QByteArray::fromStdString(metadata["responseBody"].get<std::string>());
        if (c.body)
            EXPECT_EQ(kept, c.body);
        // The limit counts bytes. A UTF-8 character has at most four, so stepping back to a whole
        // one loses at most three, which is why a cut body must be longer than the limit less 4.
        EXPECT_LE(kept.size(), CalendarDiagnosticRedactor::bodyLimit);
        EXPECT_TRUE(kept.isValidUtf8());
        // Does not cover the case that is not UTF-8, whose address has another domain; there the
        // exact summary shows that nothing was copied.
        EXPECT_FALSE(kept.contains("@example")) << "no address is copied";
        if (c.truncated)
            EXPECT_GT(kept.size(), CalendarDiagnosticRedactor::bodyLimit - 4) << "cut at the last whole character";
    }
}

TEST_F(SyncDiagnostics, AtMostEightExchangesKeepBodiesAndFailuresKeepThemLongest)
{
    // Nine successes: the oldest loses its bodies.
    for (int i = 0; i < 9; ++i)
        ASSERT_FALSE(exchange(kPull, kPullBody));
    Json events = completed();
    ASSERT_EQ(events.size(), 9u);
    // The entry survives and is marked; just its two body texts are removed.
    EXPECT_EQ(events[0]["metadata"]["bodiesOmitted"], true);
    EXPECT_FALSE(events[0]["metadata"].contains("requestBody"));
    EXPECT_FALSE(events[0]["metadata"].contains("responseBody"));
    EXPECT_EQ(events[0]["metadata"]["requestBodyFormat"], "JSON") << "what the bodies were stays";
    for (int i = 1; i < 9; ++i)
        EXPECT_TRUE(events[i]["metadata"].contains("responseBody")) << i;

    // Eight failures around one success: the success goes first, however recent.
    AccountEngineSeam::resetAccount(*engine);
    // The reset left no user bound, so the engine must be activated again before anything is
    // logged. The new binding starts an empty log, and the indexes below count from 0.
    await(engine->activate(QStringLiteral("en-US"), QStringLiteral("Asia/Tokyo"), kToken, kUser));
    for (int i = 0; i < 9; ++i) {
        // Round 4 gets no script and so succeeds, between four failures before it and four after
        // it.
        if (i != 4)
            service.script(kPull, FakeCalendarScript::refusal(503));
        exchange(kPull, kPullBody);
    }
    events = completed();
    ASSERT_EQ(events.size(), 9u);
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        // The ninth exchange exceeds the eight that may keep bodies. The success at index 4 gives
        // way although four failures are older.
        EXPECT_EQ(events[i]["metadata"].contains("bodiesOmitted"), i == 4);
        EXPECT_EQ(events[i]["metadata"].contains("responseBody"), i != 4);
    }
    // A transport failure is a failure too, with no reply to keep.
    service.script(kPull, [] {
        FakeCalendarScript hangUp;
        hangUp.hangUp = FakeCalendarScript::Cut::beforeApplying;
        hangUp.times = 10;
        return hangUp;
    }());
    exchange(kPull, kPullBody);
    events = completed();
    // With no reply at all, the response format is missing too. That differs from an empty reply,
    // which is logged with the format EMPTY.
    const Json &cut = events.back()["metadata"];
    EXPECT_TRUE(cut.contains("errorCode"));
    EXPECT_TRUE(cut.contains("requestBody"));
    EXPECT_FALSE(cut.contains("responseBodyFormat"));
    // Nine failures now compete for eight places and no success with bodies is left to give way,
    // so age decides and index 0 loses its bodies.
    EXPECT_EQ(events[0]["metadata"].contains("bodiesOmitted"), true) << "the oldest failure gives way now";
}

TEST_F(SyncDiagnostics, ACaptureThatEndsAfterTheAccountChangedAppendsNothing)
{
    // Every worker busy until released: the capture waits for one.
    QThreadPool *pool = QThreadPool::globalInstance();
    // The blocking tasks hold references to both semaphores, so they must have finished before
    // this function returns.
    QSemaphore release;
    QSemaphore started;
    std::vector<QFuture<void>> blockers;
    for (int i = 0; i < pool->maxThreadCount(); ++i)
        blockers.push_back(QtConcurrent::run([&] {
            started.release();
            release.acquire();
        }));
    // Waits until each worker is inside its task. Without this, a worker could still be free and
    // finish the capture before the account changes.
    started.acquire(pool->maxThreadCount());
    const qint64 before = generation();
    // Started under the old generation and left waiting for a worker, so that the rebinding below
    // happens while the capture is unfinished.
    Task<> capturing = diagnostics->http(QStringLiteral("/api/v1/calendar/sync/pull"), before, {{"httpStatus", 200}},
                                         json::dump(kPullBody), QByteArray("{}"));
    // The same user under a new generation, as a sign-out and a new sign-in leave it.
    diagnostics->bind(kUser, before + 1);
    // Must come after the new binding, or the capture could end while its generation is still
    // current.
    release.release(pool->maxThreadCount());
    await(std::move(capturing));
    for (QFuture<void> &blocker : blockers)
        blocker.waitForFinished();
    // The new binding began with an empty log, so an entry here could only come from the stale
    // capture. The user is the same, which shows that the generation alone is enough to refuse it.
    EXPECT_TRUE(diagnostics->events().empty());
}

TEST_F(SyncDiagnostics, TheDocumentOfAnAccountWithFailedWork)
{
    // Commits one account state that fills every section of the document, with more blocked
    // records, mutations and migrated calendars than the document will list.
    await(commit([](Json &doc) {
        doc["dataEpoch"] = "EPOCH-7";
        doc["cursor"] = "CUR|EPOCH-7|12";
        doc["baselineReady"] = true;
        doc["pendingAck"] = true;
        doc["retryAfter"] = "2026-01-01T00:05:00.000Z";
        doc["lastCompletedAt"] = "2025-12-31T23:00:00.000Z";
        doc["recurrenceSemanticVersion"] = 2;
        doc["pull"] = {{"mode", "INCREMENTAL"}, {"session", "S9"}, {"snapshotSeq", 40}, {"pageToken", "P|S9|1"}};
        doc["quarantinedHistories"] = Json::array({Json::object(), Json::object()});
        doc["todoIntents"] = {{"E1:2026-01-02", Json::object()}};
        // Twenty blocked records leave room for just four mutations in a list of 24.
        for (int i = 0; i < 20; ++i) {
            const std::string id = "B" + std::to_string(i);
            doc["records"][id] = {{"id", id},
                                  {"type", "EVENT"},
                                  {"blocked", {{"resultCode", "QUOTA_EXCEEDED"}}},
                                  {"draft", Json::object()}};
        }
        doc["records"]["D1"] = {{"id", "D1"}, {"type", "EVENT"}, {"deleted", true}};
        doc["records"]["C1"] = {{"id", "C1"}, {"type", "CALENDAR"}, {"conflict", {{"fields", {"name"}}}}};
        for (int i = 0; i < 6; ++i)
            doc["outbox"]["M" + std::to_string(i)] = {
                {"entityId", "E" + std::to_string(i)},
                {"type", "EVENT"},
                {"attempts", i},
                {"firstSentAt", "2026-01-01T00:00:00.000Z"},
                {"mutation", {{"operation", "UPDATE"}, {"applyScope", "SERIES"}, {"baseVersion", 3}}}};
        // M0 alone has a receipt, which the document reports as hasReceipt without its content.
        doc["outbox"]["M0"]["receipt"] = {{"resultCode", "APPLIED"}};
        doc["pendingCommands"] = {{"K1", {{"status", "BLOCKED"}}}, {"K2", {{"status", "READY"}}}};
        Json calendars = Json::object();
        // Thirty calendars exceed the 24 whose ids are listed, so six must be reported as omitted.
        for (int i = 0; i < 30; ++i)
            calendars["G" + std::to_string(i)] = "A" + std::to_string(i);
        doc["guestMigration"] = {{"id", "MIG-1"},
                                 {"completed", false},
                                 {"stage", "PUSHING"},
                                 {"calendarMap", calendars},
                                 {"eventMap", {{"g1", "a1"}, {"g2", "a2"}}}};
    }));
    // Puts entries into the log, so that the document's recentEvents is not trivially empty.
    exchange(kPull, kPullBody);
    // Milliseconds: the clock moves from 00:00:00.000 to the 00:00:01.500 expected in capturedAt.
    clock.advance(1500);
    const Json document = engine->getSyncDiagnostics();
    std::vector<std::string> keys;
    for (auto it = document.begin(); it != document.end(); ++it)
        keys.push_back(it.key());
    // The keys are collected in iteration order, so their order is part of the expectation, not
    // just their presence.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"schemaVersion", "capturedAt", "accountID", "state", "counts", "queueFailures",
                                        "omittedQueueFailures", "recentEvents", "droppedEvents"}));
    EXPECT_EQ(document["capturedAt"], "2026-01-01T00:00:01.500Z");
    EXPECT_EQ(document["accountID"], "1001");
    // The cursor and the page token show up as yes or no, never as their values. The round fields
    // come from the committed pull, and nextRetryAt from retryAfter.
    Json expectedState = {{"phase", "IDLE"},
                          {"baselineReady", true},
                          {"hasCursor", true},
                          {"hasPageToken", true},
                          {"hasPendingAck", true},
                          {"roundMode", "INCREMENTAL"},
                          {"roundSessionID", "S9"},
                          {"roundSnapshotSeq", 40},
                          {"dataEpoch", "EPOCH-7"},
                          {"scope", "ALL"},
                          {"scopeRevision", 1},
                          {"hasActiveSync", false},
                          {"foreground", true},
                          {"lastCompletedAt", "2025-12-31T23:00:00.000Z"},
                          {"nextRetryAt", "2026-01-01T00:05:00.000Z"},
                          {"recurrenceSemanticVersion", 2}};
    Json calendarIds = Json::array();
    for (int i = 0; i < 24; ++i)
        calendarIds.push_back("A" + std::to_string(i));
    expectedState["migration"] = {{"id", "MIG-1"},          {"completed", false}, {"stage", "PUSHING"},
                                  {"calendarCount", 30},    {"eventCount", 2},    {"calendarIDs", calendarIds},
                                  {"omittedCalendarIDs", 6}};
    // Comparing the dumped texts checks the order of the keys as well and shows both documents in
    // full when they differ.
    EXPECT_EQ(json::dump(document["state"]), json::dump(expectedState));
    EXPECT_EQ(json::dump(document["counts"]),
              json::dump(Json{{"objects", 22},
                              {"mutations", 6},
                              {"pendingChanges", 23},
                              {"failedChanges", 21},
                              {"unresolvedConflicts", 1},
                              {"commands", 2},
                              {"quarantinedHistories", 2},
                              {"todoIntents", 1}}));
    // Blocked records first, then the outbox, 24 in all.
    const Json &failures = document["queueFailures"];
    ASSERT_EQ(failures.size(), 24u);
    // The whole entry is compared, so the blocked record's result code and draft are shown to stay
    // out of it.
    EXPECT_EQ(failures[0], (Json{{"entityID", "B0"}, {"entityType", "EVENT"}, {"state", "BLOCKED"}}));
    // Indexes 0 to 19 hold the blocked records B0 to B19, so the first mutation stands at 20.
    EXPECT_EQ(json::dump(failures[20]),
              json::dump(Json{{"mutationID", "M0"},
                              {"entityID", "E0"},
                              {"entityType", "EVENT"},
                              {"attemptCount", 0},
                              {"firstSentAt", "2026-01-01T00:00:00.000Z"},
                              {"hasReceipt", true},
                              {"operation", "UPDATE"},
                              {"applyScope", "SERIES"},
                              {"baseVersion", 3}}));
    // M0 to M3 take the last four places, 20 to 23; M4 and M5 no longer fit.
    EXPECT_EQ(failures[23]["mutationID"], "M3");
    // 21 failed changes and 6 mutations, less the 24 listed, give 3.
    EXPECT_EQ(document["omittedQueueFailures"], 21 + 6 - 24);
    EXPECT_EQ(document["recentEvents"], diagnostics->events());
    EXPECT_EQ(document["recentEvents"].size(), 2u);
}

TEST_F(SyncDiagnostics, TheDocumentIsRefusedOnceTheAccountChanged)
{
    // Saved before the reset, to ask for the old account's document afterwards.
    const qint64 before = generation();
    AccountEngineSeam::resetAccount(*engine);
    try {
        engine->getSyncDiagnostics();
        ADD_FAILURE() << "a signed-out engine gave a document";
    } catch (const CalendarSyncFailure &failure) {
        EXPECT_EQ(failure.message(), QStringLiteral("Email sign-in is required."));
        EXPECT_EQ(failure.code(), 7101);
    }
    try {
        // Goes past the engine's sign-in check straight to the log, which compares the generation
        // itself and refuses with a different error type.
        diagnostics->snapshot(kUser, true, before, QStringLiteral("IDLE"), Json::object(), false);
        ADD_FAILURE() << "the old account's document was given";
    } catch (const StateError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Calendar diagnostic account changed."));
    }
    // An engine on which no one has signed in refuses as well, with the same type as the
    // signed-out one.
    DetachedCalendarSyncEngine detached;
    EXPECT_THROW(detached.getSyncDiagnostics(), CalendarSyncFailure);
}

} // namespace
