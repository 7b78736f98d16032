/*
 * Checks how the sync engine sends a calendar request and turns the answer into either data or a
 * `CalendarSyncFailure`. Each fixture test signs an account in against a fake service, sets the
 * answer that service is to give, runs a request, and then compares the failure with what the
 * service received and what the diagnostics logged. Some requests must be refused before anything
 * is sent, and others must be given up although an answer came. The rules for sharing paths and
 * retry times are called directly at the end, without a service.
 */
#include "account_engine_fixture.h"
#include "shared/services/calendar_sync/calendar_request.h"

#include <algorithm>

using namespace account_sync_testing;
using fakes::FakeCalendarScript;
using testing_support::await;

namespace {

class CalendarRequest : public ::testing::Test {
protected:
    // The service takes this clock at construction, so it has to be declared first. Tests that
    // move the engine's time use `fixture->clock` instead.
    FakeClock clock;
    fakes::FakeCalendarService service{clock};
    std::unique_ptr<EngineFixture> fixture;
    // Points into `fixture`, which owns the engine, and is valid for as long as the fixture lives.
    AccountCalendarSyncEngine *engine = nullptr;

    void SetUp() override
    {
        // The user and token are made known to the service before the engine is built and the
        // account activated, so that a request made after that finds its token accepted.
        service.model.addUser(kUser, kToken);
        fixture = std::make_unique<EngineFixture>(service.configuration(), service.clientTls());
        engine = fixture->engine.get();
        fixture->activate();
    }
    // The failure a request ends with (a failed test when it succeeds).
    CalendarSyncFailure failureOf(QString path, CalendarSyncEngine::RequestOptions options = {})
    {
        // Other kinds of exception are not caught here and fail the test by themselves, so a
        // request must end in exactly this type.
        try {
            await(engine->request(std::move(path), std::move(options)));
        } catch (const CalendarSyncFailure &failure) {
            return failure;
        }
        ADD_FAILURE() << "the request succeeded";
        // An empty failure lets the caller go on to its own checks, as the failed expectation
        // above does not stop the test.
        return CalendarSyncFailure(QString());
    }
    // Waits for the commit, so that the next request already sees the changed document.
    void setDocument(std::function<void(Json &)> change) { await(fixture->commit(std::move(change))); }
    // Leaves the method at its default, which goes out as POST. A GET has to set `method` itself.
    static CalendarSyncEngine::RequestOptions withBody(Json body)
    {
        CalendarSyncEngine::RequestOptions o;
        o.body = shared_json::share(std::move(body));
        return o;
    }
};

TEST_F(CalendarRequest, TheServiceSeesTheExactHeadersAndTheLogTheExchange)
{
    // A request gives back the data of the answer, without the envelope of success, status and
    // message around it.
    const Json data = await(engine->request(QStringLiteral("/sync/pull"), withBody({{"mode", "FULL"}, {"limit", 500}})));
    EXPECT_EQ(data["dataEpoch"], "EPOCH-1");
    ASSERT_EQ(service.log().size(), 1u);
    const Json &seen = service.log()[0];
    EXPECT_EQ(seen["problems"], Json::array());
    EXPECT_EQ(seen["user"], "1001");
    EXPECT_EQ(seen["query"], "lang=en-US");
    // The log holds the service's reading of the call, while this is the request as it arrived.
    // Header names, values and bytes can be checked here exactly.
    const fakes::FakeRequest &raw = service.server.requests().front();
    EXPECT_EQ(raw.method, "POST");
    EXPECT_EQ(raw.path, QStringLiteral("/api/v1/calendar/sync/pull"));
    EXPECT_EQ(raw.header("Accept"), "application/json");
    EXPECT_EQ(raw.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(raw.header("Authorization"), "Bearer token-1001");
    EXPECT_EQ(raw.header("X-Client-Version"), "1.0.0");
    EXPECT_EQ(raw.header("Accept-Language"), "en-US");
    EXPECT_EQ(raw.header("X-Client-Platform"), "pc-windows");
    EXPECT_EQ(raw.header("X-App-Edition"), "overseas");
    // The document has no data epoch yet, so there is none to announce.
    EXPECT_FALSE(raw.headers.contains({"X-Calendar-Data-Epoch", raw.header("X-Calendar-Data-Epoch")}));
    // Compared byte by byte: no spaces, and the members in the order they were written.
    EXPECT_EQ(raw.body, R"({"mode":"FULL","limit":500})");

    // Our own headers go out in the wire's order.
    QList<QByteArray> ours;
    // Qt adds headers of its own, such as Host, which are left out of the comparison. As
    // everything starting with "X-" is kept, an additional header of ours would fail it too.
    for (const auto &[name, value] : raw.headers)
        if (name.startsWith("X-") || name == "Accept" || name == "Content-Type" || name == "Authorization" ||
            name == "Accept-Language")
            ours << name;
    EXPECT_EQ(ours, (QList<QByteArray>{"Accept", "Content-Type", "Authorization", "X-Request-Id", "X-Client-Version",
                                       "Accept-Language", "X-Client-Platform", "X-App-Edition"}));

    const Json events = fixture->diagnostics->events();
    // One exchange gives two events, one on sending and one on completion. The first has the id
    // that went out as X-Request-Id, so a log can be matched with a request, and an endpoint
    // without the query.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["event"], "HTTP_REQUEST");
    EXPECT_EQ(events[0]["metadata"]["requestID"], raw.header("X-Request-Id").toStdString());
    EXPECT_EQ(events[0]["metadata"]["endpoint"], "/api/v1/calendar/sync/pull");
    EXPECT_EQ(events[0]["metadata"]["requestBytes"], raw.body.size());
    EXPECT_EQ(events[1]["event"], "HTTP_COMPLETED");
    EXPECT_EQ(events[1]["metadata"]["httpStatus"], 200);
}

TEST_F(CalendarRequest, TheEpochHeaderAndTheLanguageParameter)
{
    setDocument([](Json &doc) { doc["dataEpoch"] = "EPOCH-1"; });
    // Of the two "lang" parameters the first is overwritten with the engine's language and the
    // second dropped, while "x" keeps its place: "lang=ja&x=1&lang=zh" becomes "lang=en-US&x=1".
    await(engine->request(QStringLiteral("/sync/ack?lang=ja&x=1&lang=zh"), withBody({{"cursor", "CUR|EPOCH-1|0"}})));
    CalendarSyncEngine::RequestOptions noEpoch = withBody({{"mode", "FULL"}});
    // Leaves the epoch header off although the document now has an epoch.
    noEpoch.allowNoEpoch = true;
    await(engine->request(QStringLiteral("/sync/pull"), noEpoch));
    const QList<fakes::FakeRequest> &seen = service.server.requests();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].header("X-Calendar-Data-Epoch"), "EPOCH-1");
    // Replaced where it stood, not added again.
    EXPECT_EQ(seen[0].query.toString(), QStringLiteral("lang=en-US&x=1"));
    EXPECT_EQ(seen[1].header("X-Calendar-Data-Epoch"), "");
    // An absent header also reads as empty text, so the names are searched to make sure it was not
    // sent with an empty value.
    for (const auto &[name, value] : seen[1].headers)
        EXPECT_NE(name.toLower(), "x-calendar-data-epoch");

    // A GET carries no body and no charset.
    CalendarSyncEngine::RequestOptions get;
    get.method = QStringLiteral("GET");
    service.handle(QStringLiteral("/attachments/A1/access-url"),
                   [](const fakes::FakeCalendarCall &) { return Json{{"url", "https://objects/a1"}}; });
    const Json url = await(engine->request(QStringLiteral("/attachments/A1/access-url"), get));
    EXPECT_EQ(url["url"], "https://objects/a1");
    EXPECT_EQ(service.server.requests().back().header("Content-Type"), "application/json");
    EXPECT_TRUE(service.server.requests().back().body.isEmpty());
}

TEST_F(CalendarRequest, RefusedBeforeSending)
{
    // Both counts are taken before the first refusal and compared after the last, so one stray
    // request or log entry anywhere in between shows up.
    const auto sentBefore = service.log().size();
    const auto loggedBefore = fixture->diagnostics->events().size();
    engine->setForeground(false);
    // The negative codes are the engine's own, as no answer came that could supply one. Trying
    // again is pointless until the application is in front, so the failure is not retryable.
    CalendarSyncFailure background = failureOf(QStringLiteral("/sync/pull"));
    EXPECT_EQ(background.message(), QStringLiteral("Calendar synchronization is paused in the background."));
    EXPECT_EQ(background.code(), -2);
    EXPECT_FALSE(background.retryable());
    engine->setForeground(true);

    // Sharing waits for a complete pull of the epoch.
    CalendarSyncFailure early = failureOf(QStringLiteral("/sharing/invitations"));
    EXPECT_EQ(early.message(), QStringLiteral("Complete the initial calendar synchronization first."));
    EXPECT_EQ(early.code(), -3);

    AccountEngineSeam::setSigningOut(*engine, true);
    EXPECT_EQ(failureOf(QStringLiteral("/sync/pull")).message(), QStringLiteral("Sign-out is in progress."));
    // The baseline is still missing, yet the answer is the sign-out's code and not -3: signing out
    // is checked before the state of the synchronization.
    EXPECT_EQ(failureOf(QStringLiteral("/shares/S1")).code(), 7101);
    AccountEngineSeam::setSigningOut(*engine, false);

    AccountEngineSeam::resetAccount(*engine);
    // Signed out and signing out share a code, so only the message tells them apart.
    CalendarSyncFailure signedOut = failureOf(QStringLiteral("/sync/pull"));
    EXPECT_EQ(signedOut.message(), QStringLiteral("Email sign-in is required."));
    EXPECT_EQ(signedOut.code(), 7101);
    EXPECT_EQ(service.log().size(), sentBefore);
    // The log may have become shorter but must not have grown.
    EXPECT_LE(fixture->diagnostics->events().size(), loggedBefore);
}

// Each reply is taken as the wire says: the table gives the answer the service
// sends and the failure the request ends with.
TEST_F(CalendarRequest, RefusalsAsTheServiceSendsThem)
{
    // Relative waits are expected from this instant, so the fixture's clock has to stand still
    // while the table runs.
    const Instant now = fixture->clock.now();
    const struct {
        const char *name;
        int status;
        QByteArray body;
        fakes::FakeHeaders headers;
        QString message;
        // The number in the body's "status" or "code" comes first, and the HTTP status stands in
        // when there is none. The text "7000" is not taken as a number, so that case ends with
        // 200. A 2xx answer that cannot be read has no code at all.
        std::optional<int> code;
        // 429, 503, 7120 and 7121 are worth retrying in themselves. A 400 becomes retryable
        // through a Retry-After that can be read, and stays final with "soon".
        bool retryable;
        // At most an hour ahead: a wait of 31536000 seconds, one too large for an integer and a
        // date in 2100 all end at now plus 3600. A date in the past is kept as it is. A negative
        // wait gives no time, though the 429 stays retryable.
        std::optional<Instant> retryAfter;
        // Looked for in the header, then at the top of the body, then inside its data. The first
        // one found wins.
        std::optional<QString> dataEpoch;
        // Entries that are not objects are skipped: of the title's entry, the 5 and the empty
        // list, one is counted.
        int fieldErrors;
    } cases[] = {
        {"success false with a message", 200, R"({"success":false,"status":7000,"msg":"Nope","data":{}})", {},
         "Nope", 7000, false, {}, {}, 0},
        {"the code field", 200, R"({"success":false,"code":7001,"msg":"Code"})", {}, "Code", 7001, false, {}, {}, 0},
        {"a status that is text", 200, R"({"success":false,"status":"7000","msg":"Text"})", {}, "Text", 200, false, {},
         {}, 0},
        {"data not a map", 200, R"({"success":true,"status":200,"data":[1]})", {},
         "Calendar request failed (HTTP 200).", 200, false, {}, {}, 0},
        {"503 with a page", 503, "<html>busy</html>", {}, "Calendar request failed (HTTP 503).", 503, true, {}, {}, 0},
        {"429 after two minutes", 429, "", {{"retry-after", "120"}}, "Calendar request failed (HTTP 429).", 429, true,
         now.plusSeconds(120), {}, 0},
        {"a negative wait", 429, "", {{"retry-after", "-5"}}, "Calendar request failed (HTTP 429).", 429, true, {}, {}, 0},
        {"a wait of a year is capped", 400, "", {{"retry-after", "31536000"}}, "Calendar request failed (HTTP 400).", 400,
         true, now.plusSeconds(3600), {}, 0},
        {"an endless wait is capped", 400, "", {{"retry-after", "99999999999999999999999"}},
         "Calendar request failed (HTTP 400).", 400, true, now.plusSeconds(3600), {}, 0},
        {"an HTTP date", 400, "", {{"retry-after", "Wed, 21 Oct 2015 07:28:00 GMT"}},
         "Calendar request failed (HTTP 400).", 400, true, Instant::fromSeconds(1445412480), {}, 0},
        {"an HTTP date far ahead is capped", 400, "", {{"retry-after", "Fri, 01 Jan 2100 00:00:00 GMT"}},
         "Calendar request failed (HTTP 400).", 400, true, now.plusSeconds(3600), {}, 0},
        {"a date that does not parse", 400, "", {{"retry-after", "soon"}}, "Calendar request failed (HTTP 400).", 400,
         false, {}, {}, 0},
        {"7120 is retryable", 400, R"({"success":false,"status":7120,"msg":"Busy"})", {}, "Busy", 7120, true, {}, {}, 0},
        {"7000 is not", 400, R"({"success":false,"status":7000,"msg":"Bad"})", {}, "Bad", 7000, false, {}, {}, 0},
        {"the epoch header first", 409, R"({"success":false,"status":7121,"dataEpoch":"BODY","data":{"dataEpoch":"DATA"}})",
         {{"x-calendar-data-epoch", "HEADER"}}, "Calendar request failed (HTTP 409).", 7121, true, {}, "HEADER", 0},
        {"then the body's", 409, R"({"success":false,"status":7121,"dataEpoch":"BODY","data":{"dataEpoch":"DATA"}})", {},
         "Calendar request failed (HTTP 409).", 7121, true, {}, "BODY", 0},
        {"then the data's", 409, R"({"success":false,"status":7121,"data":{"dataEpoch":"DATA"}})", {},
         "Calendar request failed (HTTP 409).", 7121, true, {}, "DATA", 0},
        {"field errors", 422, R"({"success":false,"status":7004,"msg":"Check","data":{"errors":[{"field":"title"},5,[]]}})",
         {}, "Check", 7004, false, {}, {}, 1},
        {"a 2xx page", 200, "<!DOCTYPE html><html></html>", {}, "The calendar server returned an invalid response.", {},
         false, {}, {}, 0},
        {"a 2xx list", 200, "[1,2]", {}, "The calendar server returned an invalid response.", {}, false, {}, {}, 0},
        {"a 2xx not UTF-8", 200, "{\"msg\":\"\xff\xfe\"}", {}, "The calendar server returned an invalid response.", {},
         false, {}, {}, 0},
        {"20 MB of filler", 200, QByteArray(20 * 1024 * 1024, 'x'), {},
         "The calendar server returned an invalid response.", {}, false, {}, {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeCalendarScript script;
        script.status = c.status;
        script.body = c.body;
        script.headers = c.headers;
        // The script answers in place of the service's normal reply, so the body can be something
        // the service would not produce, such as a web page or broken UTF-8.
        service.script(QStringLiteral("/sync/pull"), script);
        const CalendarSyncFailure failure = failureOf(QStringLiteral("/sync/pull"));
        EXPECT_EQ(failure.message(), c.message);
        EXPECT_EQ(failure.code(), c.code);
        EXPECT_EQ(failure.retryable(), c.retryable);
        EXPECT_EQ(failure.retryAfter(), c.retryAfter);
        EXPECT_EQ(failure.dataEpoch(), c.dataEpoch);
        EXPECT_EQ(int(failure.fieldErrors().size()), c.fieldErrors);
        // The HTTP status is compared except for the unreadable 2xx answers, which expect neither
        // a code nor the general failure text.
        if (QByteArray(c.message.toUtf8()).startsWith("Calendar request failed") || c.code)
            EXPECT_EQ(failure.httpStatus(), c.status);
    }
}

TEST_F(CalendarRequest, ARefusedSharingCallAsksForSignInAPullOnlyFails)
{
    // Without an epoch and a finished baseline the sharing call below would be refused with -3 and
    // never reach the service.
    setDocument([](Json &doc) {
        doc["dataEpoch"] = "EPOCH-1";
        doc["baselineReady"] = true;
    });
    FakeCalendarScript unauthorized;
    unauthorized.status = 401;
    unauthorized.body = R"({"success":false,"status":401,"msg":"Sign in again."})";
    service.script(QStringLiteral("/sync/pull"), unauthorized);
    EXPECT_EQ(failureOf(QStringLiteral("/sync/pull")).code(), 401);
    // A refused pull goes back to its caller as a failure and leaves the engine's phase alone.
    EXPECT_EQ(engine->phase(), QStringLiteral("IDLE"));

    service.handlePrefix(QStringLiteral("/sharing"), [](const fakes::FakeCalendarCall &) -> Json {
        throw fakes::FakeRefusal{400, 14202, QStringLiteral("The credentials were refused."), Json::object(), {}};
    });
    int notices = 0;
    // Listening starts after the pull, so the single notice counted belongs to the sharing call.
    // The counter is declared before the subscription and so outlives the callback that refers to
    // it.
    const Subscription listening = engine->listen([&] { ++notices; });
    EXPECT_EQ(failureOf(QStringLiteral("/sharing/CALENDAR/C0000000-0000-4000-8000-000000000001")).code(), 14202);
    EXPECT_EQ(engine->phase(), QStringLiteral("AUTH_REQUIRED"));
    EXPECT_EQ(engine->message(), QStringLiteral("The credentials were refused."));
    EXPECT_EQ(notices, 1);
}

TEST_F(CalendarRequest, RepliesThatCameTooLate)
{
    struct Case {
        const char *name;
        // Runs while the answer is held back, after the request has passed the checks made before
        // sending.
        std::function<void()> meanwhile;
        QString message;
    } cases[] = {
        {"the application went to the background", [&] { engine->setForeground(false); },
         QStringLiteral("Calendar synchronization is paused in the background.")},
        {"the account signed out", [&] { AccountEngineSeam::resetAccount(*engine); },
         QStringLiteral("Calendar account changed.")},
        {"forty seconds passed", [&] { fixture->clock.advance(40000); }, QStringLiteral("The calendar network request failed.")},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the case before left behind: the background state, and the account that was
        // signed out. The clock is not set back.
        engine->setForeground(true);
        fixture->activate();
        FakeCalendarScript held;
        // The service has dealt with the request and keeps the answer until `releaseHeld`.
        held.hold = FakeCalendarScript::Hold::afterApplying;
        service.script(QStringLiteral("/sync/pull"), held);
        auto pending = engine->request(QStringLiteral("/sync/pull"), withBody({{"mode", "FULL"}}));
        bool done = false;
        std::optional<CalendarSyncFailure> failure;
        // The lambda captures nothing and gets the task and the references as parameters. The
        // lambda object is gone at the end of this statement while the coroutine goes on, so
        // captures would dangle, whereas parameters live in the coroutine's own frame. `done` and
        // `failure` have to outlive it.
        auto watching = [](Task<Json> t, bool &d, std::optional<CalendarSyncFailure> &f) -> Task<> {
            try {
                co_await std::move(t);
            } catch (const CalendarSyncFailure &e) {
                f = e;
            }
            // Reached with or without a failure, so a request that wrongly succeeds ends the wait
            // and is then caught by the check of `failure`.
            d = true;
        }(std::move(pending), done, failure);
        // Without this wait the change could come before the request is sent, and the refusal
        // before sending would be tested instead.
        ASSERT_TRUE(fakes::waitUntil([&] { return service.heldCount() == 1; }));
        c.meanwhile();
        service.releaseHeld();
        ASSERT_TRUE(fakes::waitUntil([&] { return done; }));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), c.message);
    }
    // The time-out is logged with its kind. The forty seconds also bring the
    // periodic round due, so the time-out need not be the last exchange logged.
    const Json events = fixture->diagnostics->events();
    const auto timeouts = std::count_if(events.begin(), events.end(), [](const Json &e) {
        return e.contains("metadata") && e["metadata"].value("errorCode", "") == "TIMEOUT";
    });
    // One for three cases: going to the background and signing out end a request too, but must not
    // be logged as time-outs.
    EXPECT_EQ(timeouts, 1) << events.dump(1);
}

// Qt's client sends a request once more when the connection closed before
// any answer came; a push is safe with that, since the service applies a
// mutation id once. The hang-up that persists is a failed exchange worth retrying.
TEST_F(CalendarRequest, AHangUpIsAFailedExchangeWorthRetrying)
{
    FakeCalendarScript cut;
    // The connection is cut after the mutation has been applied, the hard case for a push: the
    // client cannot know that it worked.
    cut.hangUp = FakeCalendarScript::Cut::afterApplying;
    // Enough cuts to hit the client's own resend as well, which would otherwise get a normal
    // answer and make the request succeed.
    cut.times = 10;
    service.script(QStringLiteral("/sync/push"), cut);
    const Json push = {{"contractVersion", 1},
                       {"deviceId", "D"},
                       {"mutations",
                        {{{"mutationId", "9B2D5A34-1C1E-4C7A-9B53-0C6E1D2F3A4B"},
                          {"entityType", "CALENDAR"},
                          {"entityId", "C1"},
                          {"operation", "CREATE"},
                          {"baseVersion", 0},
                          {"payload", {{"name", "Home"}}}}}}};
    const CalendarSyncFailure failure = failureOf(QStringLiteral("/sync/push"), withBody(push));
    EXPECT_EQ(failure.message(), QStringLiteral("The calendar network request failed."));
    EXPECT_TRUE(failure.retryable());
    // No answer arrived, so there is no status to report.
    EXPECT_EQ(failure.httpStatus(), std::nullopt);
    const auto attempts = service.requestsTo(QStringLiteral("/sync/push"));
    // How often the client sends is its own affair, so the checks below work with whatever number
    // it was.
    ASSERT_GE(attempts.size(), 1u);
    for (const Json &attempt : attempts)
        EXPECT_EQ(attempt["applied"], true);
    EXPECT_EQ(service.model.applications(QStringLiteral("9B2D5A34-1C1E-4C7A-9B53-0C6E1D2F3A4B")), 1);
    // The first arrival applies the mutation and each later one is a replay: two attempts make one
    // application and one replay.
    EXPECT_EQ(service.model.replays(), int(attempts.size()) - 1);
}

TEST(CalendarRequestRules, SharingPathsAndRetryTimes)
{
    // "/sharing" and "/share-invitations" count by themselves or with something below them, and
    // "/sharing" also with a query. "/shares" needs an item after it. A longer word that merely
    // begins the same way does not count.
    for (const char *path : {"/sharing", "/share-invitations", "/sharing?x=1", "/sharing/a", "/share-invitations/b",
                             "/shares/c"})
        EXPECT_TRUE(calendar_request::isSharingPath(QString::fromLatin1(path))) << path;
    for (const char *path : {"/sharingx", "/shares", "/sync/pull", "/share-invitationsx"})
        EXPECT_FALSE(calendar_request::isSharingPath(QString::fromLatin1(path))) << path;
    // Midnight UTC on 1 January 2026, so the date header ten seconds past midnight has to give
    // plus 10.
    const Instant now = Instant::fromSeconds(1767225600);
    // Zero is a valid wait and means now. Spaces around the number are ignored, while an empty
    // value or a fraction gives nothing.
    EXPECT_EQ(calendar_request::retryAfter("0", now, 3600), now);
    EXPECT_EQ(calendar_request::retryAfter(" 7 ", now, 3600), now.plusSeconds(7));
    EXPECT_EQ(calendar_request::retryAfter("", now, 3600), std::nullopt);
    EXPECT_EQ(calendar_request::retryAfter("1.5", now, 3600), std::nullopt);
    EXPECT_EQ(calendar_request::retryAfter("Thu, 01 Jan 2026 00:00:10 GMT", now, 3600), now.plusSeconds(10));
    // A day that does not exist is refused and not rolled over into March, and a date has to end
    // in GMT, even though UTC would mean the same time.
    EXPECT_EQ(calendar_request::retryAfter("Thu, 31 Feb 2026 00:00:10 GMT", now, 3600), std::nullopt);
    EXPECT_EQ(calendar_request::retryAfter("Thu, 01 Jan 2026 00:00:10 UTC", now, 3600), std::nullopt);
}

} // namespace
