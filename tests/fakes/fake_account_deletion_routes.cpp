/*
 * Answers the deletion status, the mailing of a code and the deletion request itself for accounts
 * that have signed in at the account endpoints. The bearer token leads to an e-mail, and that
 * e-mail is the key for both the status and the code kept here. The pending mark is held twice, in
 * the status map and on the account object, because sign-in reads and clears the latter. A
 * deletion needs a code from the verify path first and then a request that carries it.
 */
#include "fakes/fake_account_deletion_routes.h"

#include "shared/utils/json.h"

#include <utility>

namespace fakes {

namespace {

void send(const FakeResponsePtr &response, int status, const Json &body)
{
    const QByteArray text = json::dump(body);
    response->writeHead(status, {{"Content-Type", "application/json"}}, text.size());
    response->write(text);
    response->finish();
}

Json ok(Json data) { return Json{{"code", 200}, {"success", true}, {"msg", "OK"}, {"data", std::move(data)}}; }

// A refusal carries its number under "status" where a success uses "code". The HTTP status is
// chosen apart from it: a wrong code travels as HTTP 200 with 4002 in the body.
Json refusal(int code, const char *msg) { return Json{{"status", code}, {"success", false}, {"msg", msg}}; }

} // namespace

FakeAccountDeletionRoutes::FakeAccountDeletionRoutes(FakeHttpsServer &server, FakeAccountEndpoints &accounts)
    : accounts_(&accounts)
{
    // Both paths share one handler, which tells them apart by method and path. The handler
    // captures this object, so it must live as long as the server can still call the routes.
    for (const QString &path : {statusPath, verifyPath})
        server.route(path, [this](const FakeRequest &request, FakeResponsePtr response) {
            serve_(request, std::move(response));
        });
}

void FakeAccountDeletionRoutes::setStatus(const QString &email, const QString &status)
{
    statuses_[email.trimmed().toLower()] = status;
    // Any status other than "PENDING" clears the mark, so an account set to "DELETED" is not
    // pending for sign-in. Looking the account up also creates it when it is new.
    accounts_->account(email).deletionPending = status == QLatin1String("PENDING");
}

QString FakeAccountDeletionRoutes::status(const QString &email) const
{
    const auto found = statuses_.find(email.trimmed().toLower());
    if (found == statuses_.end())
        return QStringLiteral("ACTIVE");
    // A sign-in that cancelled the deletion made the account active again.
    if (found->second == QLatin1String("PENDING") && !accounts_->account(email).deletionPending)
        return QStringLiteral("ACTIVE");
    return found->second;
}

std::optional<QString> FakeAccountDeletionRoutes::mailedCode(const QString &email) const
{
    const auto found = codes_.find(email.trimmed().toLower());
    if (found == codes_.end())
        return std::nullopt;
    return found->second;
}

void FakeAccountDeletionRoutes::serve_(const FakeRequest &request, FakeResponsePtr response)
{
    // The prefix "Bearer " is seven characters long, hence mid(7). A missing header or another
    // scheme gives no e-mail and ends in 401.
    const QByteArray authorization = request.header("Authorization");
    const std::optional<QString> email =
        authorization.startsWith("Bearer ") ? accounts_->emailOfToken(QString::fromUtf8(authorization.mid(7)))
                                            : std::nullopt;
    if (!email)
        return send(response, 401, refusal(401, "Sign in again."));
    // The method is checked before the path, so a GET on either path reports the status.
    if (request.method == "GET") {
        ++statusQueries;
        const QString current = status(*email);
        Json data = {{"status", json::toStd(current)}};
        if (current != QLatin1String("ACTIVE"))
            data["scheduledAt"] = nowMs + waitingMs;
        return send(response, 200, ok(std::move(data)));
    }
    if (request.path == verifyPath) {
        // The codes are predictable but differ from one another: the first is 271828, the second
        // 273141. right(6) keeps six digits once the sum grows past 999999.
        const QString code = QStringLiteral("%1").arg(271828 + 1313 * nextCode_++, 6, 10, QLatin1Char('0')).right(6);
        codes_[*email] = code;
        return send(response, 200, ok(json::toStd(QStringLiteral("A code was sent to ") + *email)));
    }
    Json body;
    try {
        body = json::parse(request.body);
    } catch (const FormatError &) {
        // An unreadable body becomes an empty object, so it is refused as a wrong code below
        // instead of an exception leaving the handler.
        body = Json::object();
    }
    const std::optional<QString> code = mailedCode(*email);
    if (!body.is_object() || !code || json::optString(body, "captcha") != *code)
        return send(response, 200, refusal(4002, "The verification code is wrong."));
    // This comes after the code check, so a request with a wrong code is still answered and does
    // not use up the setting. The response is kept unfinished in silent_.
    if (loseNextRequest == Lost::unapplied) {
        loseNextRequest = Lost::no;
        silent_.push_back(std::move(response));
        return;
    }
    setStatus(*email, QStringLiteral("PENDING"));
    ++requestsApplied;
    // The exchange resets the setting in the same step, so one lost answer does not affect the
    // next request. The deletion has already taken effect here.
    if (std::exchange(loseNextRequest, Lost::no) == Lost::applied) {
        silent_.push_back(std::move(response));
        return;
    }
    send(response, 200,
         ok(Json{{"status", "PENDING"}, {"requestedAt", nowMs}, {"scheduledAt", nowMs + waitingMs}}));
}

} // namespace fakes
