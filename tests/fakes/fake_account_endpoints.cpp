/*
 * Answers code requests, sign-ins, identity checks and sign-outs from memory and keeps a record of
 * what it was asked. Each request is first recorded, then answered with a scripted body if one is
 * queued for its path, and otherwise worked out by serve_. The normal path runs from a mailed code
 * to a sign-in that issues a token, and the later calls are recognised by that token. The sign-in
 * also registers the token with the calendar model, so both fakes agree on who the user is.
 */
#include "fakes/fake_account_endpoints.h"

#include "shared/utils/json.h"

namespace fakes {

namespace {

QByteArray accountEnvelope(const Json &data)
{
    return json::dump(Json{{"code", 200}, {"success", true}, {"msg", "OK"}, {"data", data}});
}

// The number given here goes into the body alone. The HTTP status is set separately by serve_, so
// 4001 can travel with HTTP 200.
QByteArray refusal(int status, const QString &msg)
{
    return json::dump(Json{{"status", status}, {"success", false}, {"msg", str(msg)}, {"data", nullptr}});
}

// Accounts, codes and tokens are tied to this form, so an e-mail typed with capitals or outer
// spaces still reaches the same account.
QString normalized(const QString &email) { return email.trimmed().toLower(); }

} // namespace

FakeAccountEndpoints::FakeAccountEndpoints(FakeHttpsServer &server, FakeCalendarModel &model)
    : server_(&server), model_(&model)
{
    for (const QString &path : {verifyPath, loginPath, userinfoPath, logoutPath})
        server.route(path, [this, path](const FakeRequest &request, FakeResponsePtr response) {
            answer_(path, request, std::move(response));
        });
}

// The first account gets the id "9001" and later ones count up. The reference stays valid when
// more accounts are added, because a std::map does not move its elements.
FakeAccountEndpoints::Account &FakeAccountEndpoints::account(const QString &email)
{
    const QString key = normalized(email);
    auto found = accounts_.find(key);
    if (found == accounts_.end()) {
        Account made;
        made.userId = QString::number(nextUser_++);
        found = accounts_.emplace(key, std::move(made)).first;
    }
    return found->second;
}

std::optional<QString> FakeAccountEndpoints::mailedCode(const QString &email) const
{
    const auto found = codes_.find(normalized(email));
    if (found == codes_.end())
        return std::nullopt;
    return found->second;
}

// Answers queue up per path and are used once each, in the order given. A scripted answer bypasses
// serve_, so it mails no code and issues no token.
void FakeAccountEndpoints::script(const QString &path, int httpStatus, QByteArray body)
{
    scripts_[path].emplace_back(httpStatus, std::move(body));
}

const std::vector<FakeRequest> &FakeAccountEndpoints::requests(const QString &path) const
{
    // The method returns a reference, so a path without requests needs an empty list that outlives
    // the call.
    static const std::vector<FakeRequest> none;
    const auto found = requests_.find(path);
    return found == requests_.end() ? none : found->second;
}

std::optional<QString> FakeAccountEndpoints::emailOfToken(const QString &token) const
{
    const auto found = tokenEmails_.find(token);
    if (found == tokenEmails_.end())
        return std::nullopt;
    return found->second;
}

void FakeAccountEndpoints::answer_(const QString &path, const FakeRequest &request, FakeResponsePtr response)
{
    // Recorded before the answer is chosen, so requests that get a scripted answer are counted as
    // well.
    requests_[path].push_back(request);
    int status = 200;
    QByteArray body;
    if (auto &queued = scripts_[path]; !queued.empty()) {
        std::tie(status, body) = queued.front();
        queued.pop_front();
    } else {
        body = json::dump(serve_(path, request, status));
    }
    response->writeHead(status, {{"Content-Type", "application/json"}}, body.size());
    response->write(body);
    response->finish();
}

Json FakeAccountEndpoints::serve_(const QString &path, const FakeRequest &request, int &status)
{
    Json body;
    try {
        // An empty body counts as an empty object, and so does an unreadable one below. The later
        // field lookups then find nothing instead of failing.
        body = request.body.isEmpty() ? Json::object() : json::parse(request.body);
    } catch (const FormatError &) {
        body = Json::object();
    }
    const QByteArray authorization = request.header("Authorization");
    const QString bearer = authorization.startsWith("Bearer ") ? QString::fromUtf8(authorization.mid(7)) : QString();

    if (path == verifyPath) {
        const QString email = normalized(json::optString(body, "email").value_or(QString()));
        // The first code is 314159 and the second 315270. A new code replaces the last one of the
        // same e-mail, while a sign-in does not use a code up.
        const QString code = QStringLiteral("%1").arg(314159 + 1111 * nextCode_++, 6, 10, QLatin1Char('0'));
        codes_[email] = code.right(6);
        // The envelope helpers return text, and parsing turns it back into a value because answer_
        // writes out whatever serve_ returns.
        return json::parse(accountEnvelope("Verification code sent."));
    }
    if (path == loginPath) {
        const QString email = normalized(json::optString(body, "email").value_or(QString()));
        const std::optional<QString> code = mailedCode(email);
        if (!code || json::optString(body, "captcha") != *code) {
            status = 200;
            return json::parse(refusal(4001, QStringLiteral("The verification code is wrong.")));
        }
        // The account is looked up after the code has been accepted, so a wrong code does not
        // create one.
        Account &signingIn = account(email);
        // Only an explicit true cancels a deletion; a missing flag counts as no. It helps against
        // a pending deletion but not against one being processed, which is checked first.
        const bool cancelling = json::optBool(body, "cancelAccountDeletion") == true;
        if (signingIn.deletionProcessing)
            return Json{{"code", 4011}, {"success", false}};
        if (signingIn.deletionPending && !cancelling)
            return json::parse(refusal(4010, QStringLiteral("This account is scheduled for deletion.")));
        // Reached without a pending deletion or with a cancelled one.
        // FakeAccountDeletionRoutes::status reads this flag and then reports the account as active
        // again.
        signingIn.deletionPending = false;
        // The number counts the tokens of all accounts together, so no two are alike. The first
        // sign-in of user 9001 gives "tok-9001-1", and a second one gives "tok-9001-2".
        const QString token = QStringLiteral("tok-%1-%2").arg(signingIn.userId).arg(issuedTokens.size() + 1);
        issuedTokens << token;
        tokenEmails_[token] = email;
        // Without this the calendar model would not know the token and could not name its user.
        model_->addUser(signingIn.userId, token, email);
        Json user = signingIn.user.is_null()
                        ? Json{{"strUid", str(signingIn.userId)}, {"uid", signingIn.userId.toLongLong()}}
                        : signingIn.user;
        Json data = {{"token", str(token)}, {"user", std::move(user)}};
        if (signingIn.expiresTime)
            data["expires_time"] = str(*signingIn.expiresTime);
        return json::parse(accountEnvelope(data));
    }
    if (path == userinfoPath) {
        // A request without a bearer token looks up the empty string, which no sign-in issues, and
        // so gets 401 like an unknown token.
        const auto found = tokenEmails_.find(bearer);
        if (found == tokenEmails_.end()) {
            status = 401;
            return json::parse(refusal(401, QStringLiteral("Sign in again.")));
        }
        const Account &known = account(found->second);
        Json data = known.userinfo.is_null() ? Json{{"email", str(found->second)},
                                                    {"emailBound", true},
                                                    {"strUid", str(known.userId)},
                                                    {"uid", known.userId.toLongLong()}}
                                             : known.userinfo;
        return Json{{"status", 200}, {"success", true}, {"data", std::move(data)}};
    }
    // Sign-out.
    if (!tokenEmails_.count(bearer)) {
        status = 401;
        return json::parse(refusal(401, QStringLiteral("Sign in again.")));
    }
    // Only the logout path gets here, since the constructor registers no fifth one. The token
    // stays known, so signing out twice lists it twice.
    signedOut << bearer;
    return Json{{"code", 200}, {"success", true}};
}

} // namespace fakes
