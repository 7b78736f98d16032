#pragma once

#include "fakes/fake_account_endpoints.h"
#include "fakes/fake_https_server.h"

#include <QString>
#include <map>
#include <vector>

namespace fakes {

// The account deletion endpoints beside the account endpoints: the status
// ("/auth/account/deletion", GET), the mailed code (".../verify") and the
// request (POST "/auth/account/deletion" with {"captcha"}). An accepted request
// marks the account pending (a sign-in then needs "cancelAccountDeletion"), due
// `waitingMs` after `nowMs`; a test marks one "DELETED" itself.
class FakeAccountDeletionRoutes {
public:
    static inline const QString statusPath = QStringLiteral("/api/v1/auth/account/deletion");
    static inline const QString verifyPath = QStringLiteral("/api/v1/auth/account/deletion/verify");

    // The next request is never answered (the client's time-out ends it):
    // applied first (its answer lost), or not even applied.
    enum class Lost { no, applied, unapplied };

    FakeAccountDeletionRoutes(FakeHttpsServer &server, FakeAccountEndpoints &accounts);

    // The account's status: "ACTIVE" unless a request or the test changed it.
    void setStatus(const QString &email, const QString &status);
    QString status(const QString &email) const;
    std::optional<QString> mailedCode(const QString &email) const;

    // The scheduled time of accepted requests is nowMs + waitingMs.
    qint64 nowMs = 1'800'000'000'000;
    qint64 waitingMs = 7LL * 24 * 3600 * 1000;
    Lost loseNextRequest = Lost::no;
    int requestsApplied = 0;
    int statusQueries = 0;

private:
    void serve_(const FakeRequest &request, FakeResponsePtr response);

    FakeAccountEndpoints *accounts_;
    std::map<QString, QString> statuses_;
    std::map<QString, QString> codes_;
    std::vector<FakeResponsePtr> silent_;
    int nextCode_ = 0;
};

} // namespace fakes
