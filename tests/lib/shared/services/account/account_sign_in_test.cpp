// E-mail code sign-in on the fake server: the session, its stored form, the
// user-id rules and the identity check, and the answers that are refused.

#include "account_service_fixture.h"

#include "shared/services/text/localized_messages.h"
#include "shared/utils/iso8601.h"

namespace {

using namespace account_service_testing;
using fakes::FakeAccountEndpoints;

// Wraps the data in a successful envelope, so a refusal of such an answer can only come from what
// the data holds.
QByteArray loginAnswer(const Json &data) { return json::dump(Json{{"code", 200}, {"success", true}, {"data", data}}); }

// Follows one sign-in through its four traces: the session in memory, the user id given to the
// engine, the request on the wire and the stored text. A fresh start must then rebuild the first
// two from the stored text alone.
TEST_F(AccountServiceTest, aSignInStoresTheNormalisedSessionAndANewStartAdoptsIt)
{
    signIn(QStringLiteral("  Me@Example.COM "));
    const SessionPtr session = service->session();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->email(), kEmail);
    EXPECT_EQ(session->token(), server.account.issuedTokens.value(0));
    const QString userId = server.account.account(kEmail).userId;
    EXPECT_EQ(DataSyncSession::parseUserId(session->userId()), userId);
    // The account was given no expiry time here, so the session has none, and the stored form
    // below spells that out as null.
    EXPECT_FALSE(session->expiresAt());
    EXPECT_TRUE(service->hasEmailSession());
    EXPECT_EQ(engine->userId(), userId);

    // What went over the wire, in the address's normalised form.
    const fakes::FakeRequest &login = server.account.requests(FakeAccountEndpoints::loginPath).at(0);
    EXPECT_EQ(login.query.queryItemValue("lang"), "en-US");
    EXPECT_EQ(login.header("Accept-Language"), "en-US");
    EXPECT_EQ(login.header("Content-Type"), "application/json");
    EXPECT_EQ(login.header("X-Client-Platform"), "pc-windows");
    EXPECT_TRUE(login.header("Authorization").isEmpty());
    const Json body = json::parse(login.body);
    // The whole body is compared, so a stray field fails the test too: a first sign-in has no old
    // token to send and does not mention account deletion.
    EXPECT_EQ(body, (Json{{"email", "me@example.com"}, {"captcha", json::toStd(*server.account.mailedCode(kEmail))}}))
        << body.dump();

    // Compared as exact text, so the order of the keys and the version number are part of the
    // stored format.
    EXPECT_EQ(storedSession(), QStringLiteral(R"({"email":"me@example.com","token":"%1","userId":"%2","expiresAt":null,"version":1})")
                                   .arg(session->token(), userId));

    // The session pointer taken earlier is still held, which lets its token be compared with the
    // one adopted after the restart.
    start();
    await(service->initialize());
    ASSERT_TRUE(service->session());
    EXPECT_EQ(service->session()->token(), session->token());
    EXPECT_EQ(engine->userId(), userId);
    EXPECT_FALSE(service->lastError());
}

TEST_F(AccountServiceTest, aSecondSignInSendsTheOldTokenAndReplacesTheSession)
{
    signIn();
    const QString first = service->session()->token();
    signIn(QStringLiteral("other@example.com"));
    const Json body = json::parse(server.account.requests(FakeAccountEndpoints::loginPath).at(1).body);
    // The token was copied before the second sign-in because that sign-in replaces the session.
    // Index 1 above is the second login request, the first one that has an old token to send.
    EXPECT_EQ(json::optString(body, "token"), first);
    EXPECT_EQ(service->session()->email(), "other@example.com");
    EXPECT_EQ(engine->userId(), server.account.account("other@example.com").userId);
}

TEST_F(AccountServiceTest, addressesAndCodesAreCheckedBeforeAnyRequest)
{
    // Rows marked true may still need normalising: outer white space and capitals are accepted and
    // then cleaned up, while white space inside the address, a second "@" or an empty local part
    // is refused.
    const struct {
        QString email;
        bool valid;
    } addresses[] = {
        {"a@b.co", true},
        {"\u3000 A@B.CO \t", true},               // Unicode white space trimmed at both ends
        {"\uFF21\uFF22@example.com", true},       // full-width letters
        {"a\u200E@example.com", true},            // a direction mark is no white space
        {"a@b", false},                           // no dot after the "@"
        {"a b@example.com", false},
        {"a\u3000b@example.com", false},          // ideographic space inside
        {"a@@example.com", false},
        {"@example.com", false},
        {"", false},
    };
    for (const auto &address : addresses)
        EXPECT_EQ(AccountDataSyncService::validEmail(address.email), address.valid) << address.email.toStdString();
    // Lower-casing goes beyond ASCII but does not fold widths: full-width capital A (U+FF21)
    // becomes full-width small a (U+FF41), not a plain "a".
    EXPECT_EQ(AccountDataSyncService::normalizeEmail(QStringLiteral("\u3000\uFF21B@X.CO ")), QStringLiteral("\uFF41b@x.co"));

    EXPECT_EQ(failureOf([&] { await(service->sendCaptcha("a@b", "en")); }), "Enter a valid email address.");
    // A code must be exactly six ASCII digits and, unlike the address, is not trimmed: full-width
    // digits and a leading blank are both refused. The address is valid here, so the shared
    // message is caused by the code.
    for (const QString code : {"12345", "1234567", "12a456", "\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16", " 123456"})
        EXPECT_EQ(failureOf([&] { await(service->login(kEmail, code, "en")); }),
                  "Enter a valid email address and six-digit verification code.")
            << code.toStdString();
    // Nothing earlier in this test reaches the server, so a count of zero covers every refused
    // address and code above.
    EXPECT_EQ(server.server.requestCount(), 0);
    EXPECT_FALSE(service->operationInProgress());
}

// A strUid that is not null wins over uid and must be a string without a leading zero. Otherwise
// uid must be a positive integer. A bad strUid is refused outright.
TEST_F(AccountServiceTest, userIdsComeFromStrUidThenUid)
{
    // The text "(refused)" is only this table's marker for a row that must fail; it is compared
    // with nothing the service returns. The value 9007199254740993 is 2^53 + 1, which a double
    // cannot hold, so getting it back exactly shows that no rounding took place.
    const struct {
        const char *user;
        QString expected;
    } cases[] = {
        {R"({"uid":12345})", "12345"},
        {R"({"strUid":"77","uid":5})", "77"},
        {R"({"strUid":null,"uid":88})", "88"},
        {R"({"uid":9007199254740993})", "9007199254740993"}, // an integer: taken as it is
        {R"({"strUid":"0123"})", "(refused)"},
        {R"({"strUid":77})", "(refused)"},
        {R"({"uid":12.5})", "(refused)"},
        {R"({"uid":0})", "(refused)"},
        {R"({"uid":-4})", "(refused)"},
        {R"({})", "(refused)"},
    };
    for (const auto &c : cases) {
        // The calendar service knows the session, so the round after the sign-in keeps it.
        if (c.expected != "(refused)")
            server.model.addUser(c.expected, QStringLiteral("tok-a"));
        // The scripted answer stands in for the server's own check, so login needs no mailed code
        // and any six digits will do.
        server.account.script(FakeAccountEndpoints::loginPath, 200,
                              "{\"code\":200,\"success\":true,\"data\":{\"token\":\"tok-a\",\"user\":" +
                                  QByteArray(c.user) + "}}");
        const QString failure = failureOf([&] { await(service->login(kEmail, "123456", "en")); });
        if (c.expected == "(refused)") {
            EXPECT_EQ(failure, "The server returned an incomplete response.") << c.user;
        } else {
            EXPECT_EQ(failure, "(no failure)") << c.user;
            ASSERT_TRUE(service->session()) << c.user;
            EXPECT_EQ(DataSyncSession::parseUserId(service->session()->userId()), c.expected) << c.user;
        }
    }
    // None of these ids leads to the identity request, not even the refused ones: a fraction such
    // as 12.5 is an error, not a reason to ask again.
    EXPECT_TRUE(server.account.requests(FakeAccountEndpoints::userinfoPath).empty());
}

// A 27-digit uid does not fit a 64-bit integer, so the parser keeps it as a floating-point number
// and its digits are lost. The sign-in then takes the id from the userinfo answer instead.
TEST_F(AccountServiceTest, aUidTooLargeForAnIntegerIsVerifiedWithTheIdentityCheck)
{
    FakeAccountEndpoints::Account &account = server.account.account(kEmail);
    account.user = json::parse(QByteArray(R"({"uid":123456789012345678901234567})"));
    // Guards the premise of the test: were the number parsed as anything but a float, the identity
    // request would not be what is exercised.
    ASSERT_TRUE(account.user["uid"].is_number_float());
    // The blank and the capitals in the address do not count as a mismatch, so the comparison
    // works on normalised addresses.
    account.userinfo = {{"email", " ME@example.com"}, {"strUid", "9007199254740993"}};
    signIn();
    EXPECT_EQ(DataSyncSession::parseUserId(service->session()->userId()), "9007199254740993");
    const fakes::FakeRequest &check = server.account.requests(FakeAccountEndpoints::userinfoPath).at(0);
    EXPECT_EQ(check.method, "GET");
    EXPECT_EQ(check.query.queryItemValue("lang"), "en-US");
    // The identity request is authorised with the token that the login answer has just issued.
    EXPECT_EQ(check.header("Authorization"), "Bearer " + service->session()->token().toUtf8());

    const struct {
        Json userinfo;
        const char *why;
    } refused[] = {
        {{{"email", "someone@else.com"}, {"strUid", "5"}}, "another e-mail"},
        {{{"email", "me@example.com"}, {"emailBound", false}, {"strUid", "5"}}, "e-mail not bound"},
        {{{"email", "me@example.com"}, {"strUid", "05"}}, "an id that does not parse"},
    };
    for (const auto &r : refused) {
        // account is a reference into the fake server, so this assignment changes what its next
        // userinfo answer says.
        account.userinfo = r.userinfo;
        // A code is mailed for each attempt, so login gets past the code check and the failure
        // comes from the identity check.
        await(service->sendCaptcha(kEmail, "en"));
        EXPECT_EQ(failureOf([&] { await(service->login(kEmail, *server.account.mailedCode(kEmail), "en")); }),
                  "The signed-in calendar identity could not be verified.")
            << r.why;
    }
    // HTTP 200 and "success" true do not help an answer whose status is 500 and whose data is
    // empty; it ends in the same message as a wrong identity.
    server.account.script(FakeAccountEndpoints::userinfoPath, 200, R"({"status":500,"success":true,"data":{}})");
    await(service->sendCaptcha(kEmail, "en"));
    EXPECT_EQ(failureOf([&] { await(service->login(kEmail, *server.account.mailedCode(kEmail), "en")); }),
              "The signed-in calendar identity could not be verified.");
    // The session of the one good sign-in outlives all the refused ones that followed it.
    EXPECT_EQ(DataSyncSession::parseUserId(service->session()->userId()), "9007199254740993");
}

// Each row is measured against the state after one good sign-in, so a refused answer may neither
// drop the session nor rewrite the stored text.
TEST_F(AccountServiceTest, refusedAnswersLeaveTheSessionAndItsStoredCopyAsTheyWere)
{
    signIn();
    const SessionPtr before = service->session();
    const QString stored = storedSession();
    // The body of 10 MiB of blanks plus "{}" is valid JSON of 10485762 bytes, so its size is what
    // gets it refused. A token of blanks counts as missing. When msg is absent or blank, the
    // message quotes the HTTP status and not the envelope's: status 500 inside an HTTP 200 gives
    // "HTTP 200".
    const struct {
        int status;
        QByteArray body;
        QString message;
    } cases[] = {
        {200, "not json", "The server returned an invalid response (HTTP 200)."},
        {502, "<html><body>Bad gateway</body></html>", "The server returned an invalid response (HTTP 502)."},
        {200, "[1,2]", "The server returned an invalid response (HTTP 200)."},
        {200, "\xff\xfe{}", "The server returned an invalid response (HTTP 200)."},
        {200, QByteArray(10 * 1024 * 1024, ' ') + "{}", "The server returned an invalid response (HTTP 200)."},
        {200, loginAnswer({{"token", "  "}, {"user", {{"strUid", "1"}}}}), "The server returned an incomplete response."},
        {200, loginAnswer({{"token", "t"}, {"user", Json::array({1})}}), "The server returned an incomplete response."},
        {200, loginAnswer({{"token", "t"}}), "The server returned an incomplete response."},
        {200, loginAnswer({{"token", 5}, {"user", {{"strUid", "1"}}}}), "The server returned an incomplete response."},
        {200, loginAnswer({{"token", "t"}, {"user", {{"strUid", "1"}}}, {"expires_time", "2020-01-01T00:00:00Z"}}),
         "The server returned an expired session."},
        {200, R"({"success":false,"status":500})", "Request failed (HTTP 200)."},
        {400, R"({"success":false,"code":400,"msg":"  "})", "Request failed (HTTP 400)."},
        {200, R"({"success":false,"status":4001,"msg":"The code is wrong."})", "The code is wrong."},
    };
    for (const auto &c : cases) {
        server.account.script(FakeAccountEndpoints::loginPath, c.status, c.body);
        // Only the first 60 bytes go into the failure text, since one of the bodies is more than
        // ten megabytes long.
        EXPECT_EQ(failureOf([&] { await(service->login(kEmail, "123456", "en")); }), c.message)
            << c.body.left(60).toStdString();
        EXPECT_EQ(service->session(), before);
        EXPECT_EQ(storedSession(), stored);
    }
    EXPECT_FALSE(service->operationInProgress());
}

// Code 200 decides success even against "success" false and status 500. For the code of a failure
// the order is reversed: status is read first, and code only stands in when status is null.
TEST_F(AccountServiceTest, theEnvelopeTellsSuccessByCodeFirstAndFailureCodesByStatusFirst)
{
    // "success" false with "code" 200 still succeeds.
    server.model.addUser(QStringLiteral("31"), QStringLiteral("tok-b"));
    server.account.script(FakeAccountEndpoints::loginPath, 200,
                          R"({"success":false,"code":200,"status":500,"data":{"token":"tok-b","user":{"strUid":"31"}}})");
    EXPECT_EQ(failureOf([&] { await(service->login(kEmail, "123456", "en")); }), "(no failure)");
    ASSERT_TRUE(service->session());
    EXPECT_EQ(service->session()->token(), "tok-b");

    // Only a JSON integer counts as a failure code: the string "7001" and the number 12.0 both
    // leave the exception without one.
    const struct {
        QByteArray body;
        std::optional<qint64> code;
    } failures[] = {
        {R"({"success":false,"status":7001,"code":9,"msg":"m"})", 7001},
        {R"({"success":false,"status":null,"code":9,"msg":"m"})", 9},
        {R"({"success":false,"status":"7001","msg":"m"})", std::nullopt},
        {R"({"success":false,"code":12.0,"msg":"m"})", std::nullopt},
    };
    for (const auto &f : failures) {
        server.account.script(FakeAccountEndpoints::verifyPath, 200, f.body);
        try {
            await(service->sendCaptcha(kEmail, "en"));
            // Records a missing exception without leaving the test, so the remaining bodies are
            // still tried.
            ADD_FAILURE() << f.body.toStdString();
        } catch (const DataSyncException &e) {
            EXPECT_EQ(e.code(), f.code) << f.body.toStdString();
        }
    }
}

// A pending deletion and one being processed have their own exception types. The first can be
// overridden by signing in again with the last argument set. That second login reuses the code
// mailed before the refusal, so the refusal has not used the code up.
TEST_F(AccountServiceTest, accountsAwaitingDeletionRefuseTheSignIn)
{
    server.account.account(kEmail).deletionPending = true;
    await(service->sendCaptcha(kEmail, "en"));
    try {
        await(service->login(kEmail, *server.account.mailedCode(kEmail), "en"));
        FAIL();
    } catch (const AccountDeletionPending &e) {
        EXPECT_EQ(e.code(), 4010);
        EXPECT_EQ(e.message(), "This account is scheduled for deletion.");
    }
    // Asked to cancel the deletion, the server signs in.
    await(service->login(kEmail, *server.account.mailedCode(kEmail), "en", true));
    EXPECT_TRUE(service->session());
    EXPECT_EQ(json::optBool(json::parse(server.account.requests(FakeAccountEndpoints::loginPath).at(1).body),
                            "cancelAccountDeletion"),
              true);

    // This answer has no msg, so the text comes from the local messages in the language passed to
    // login, here "ja".
    server.account.script(FakeAccountEndpoints::loginPath, 200, R"({"code":4011})");
    try {
        await(service->login(kEmail, "123456", "ja"));
        FAIL();
    } catch (const AccountDeletionProcessing &e) {
        EXPECT_EQ(e.code(), 4011);
        EXPECT_EQ(e.message(), LocalizedMessages::text(QStringLiteral("ja"), "core.account.deletion.processing"));
    }
}

// A readable time becomes an instant and is stored in UTC with milliseconds. An unreadable one
// such as "soon" does not stop the sign-in; the session is then kept without an expiry.
TEST_F(AccountServiceTest, expiryTimesAreReadAsTheSessionStoresThem)
{
    FakeAccountEndpoints::Account &account = server.account.account(kEmail);
    account.expiresTime = QStringLiteral("2026-01-01T00:00:01Z");
    signIn();
    EXPECT_EQ(service->session()->expiresAt(), Instant::fromMillis(1767225601000));
    EXPECT_TRUE(storedSession().contains("\"expiresAt\":\"2026-01-01T00:00:01.000Z\""));
    account.expiresTime = QStringLiteral("soon");
    signIn();
    EXPECT_FALSE(service->session()->expiresAt());

    // A blank in place of the "T" is accepted and the offset is applied: 05:06:07 at +09:00 is
    // 20:06:07 UTC on the day before.
    EXPECT_EQ(DataSyncSession::parseExpiry("2026-03-04 05:06:07+09:00"), iso8601::parseInstant(u"2026-03-03T20:06:07Z"));
    // Without an offset the result depends on the time zone of the machine, so only its presence
    // is checked.
    EXPECT_TRUE(DataSyncSession::parseExpiry("2026-03-04T05:06:07").has_value()); // local time
    // A date that does not exist is refused, not rolled over into March.
    EXPECT_FALSE(DataSyncSession::parseExpiry("2026-02-30T00:00:00Z"));
}

// The server accepts this login, but the session cannot be written. The sign-in then fails as a
// whole: no session in memory, nothing stored and no user id in the engine.
TEST_F(AccountServiceTest, withoutAUsableKeyringTheSignInFailsAndNothingIsKept)
{
    host.failing = {"write"};
    await(service->sendCaptcha(kEmail, "en"));
    EXPECT_EQ(failureOf([&] { await(service->login(kEmail, *server.account.mailedCode(kEmail), "en")); }),
              "Unable to access the sign-in information on this device. Please try again later.");
    EXPECT_FALSE(service->session());
    EXPECT_TRUE(host.values.isEmpty());
    EXPECT_FALSE(engine->userId());
}

TEST_F(AccountServiceTest, anotherAccountOperationIsRefusedWhileOneRuns)
{
    server.account.script(FakeAccountEndpoints::verifyPath, 200, R"({"code":200,"data":"sent"})");
    // Not awaited, so this login stays open. It holds the operation lock as soon as the call
    // returns, which the next line relies on.
    auto first = service->login(kEmail, "123456", "en");
    EXPECT_TRUE(service->operationInProgress());
    EXPECT_EQ(failureOf([&] { await(service->login(kEmail, "123456", "en")); }),
              "An account operation is already in progress.");
    EXPECT_EQ(failureOf([&] { await(service->logout()); }), "An account operation is already in progress.");
    // The code request takes no lock.
    EXPECT_EQ(await(service->sendCaptcha(kEmail, "en")), "sent");
    // The first login ends with the server's own verdict, so the attempts refused meanwhile did
    // not disturb it. Its failure must free the lock as well.
    EXPECT_EQ(failureOf([&] { await(std::move(first)); }), "The verification code is wrong.");
    EXPECT_FALSE(service->operationInProgress());
}

} // namespace
