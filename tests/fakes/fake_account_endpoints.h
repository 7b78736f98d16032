#pragma once

#include "fakes/fake_calendar_model.h"
#include "fakes/fake_https_server.h"

#include <QByteArray>
#include <QString>
#include <deque>
#include <map>
#include <optional>

namespace fakes {

// The account endpoints of the maker's server under "/api/v1", on the
// calendar service's server: the code request ("/login/email/verify", whose
// "mailed" code a test reads), sign-in ("/login/email": a new token per
// sign-in, known to the calendar model so the engine's requests pass), the
// identity check ("/userinfo") and sign-out ("/auth/logout").
class FakeAccountEndpoints {
public:
    static inline const QString verifyPath = QStringLiteral("/api/v1/login/email/verify");
    static inline const QString loginPath = QStringLiteral("/api/v1/login/email");
    static inline const QString userinfoPath = QStringLiteral("/api/v1/userinfo");
    static inline const QString logoutPath = QStringLiteral("/api/v1/auth/logout");

    // One account of the server, by its (normalised) e-mail.
    struct Account {
        QString userId;
        // The sign-in answer's "user" object; null: {"strUid": id, "uid": id as a number}.
        Json user;
        // The sign-in answer's "expires_time"; none: absent.
        std::optional<QString> expiresTime;
        // The identity check's "data"; null: {"email", "emailBound": true, "strUid", "uid"}.
        Json userinfo;
        // The account awaits deletion (4010 with a message) or is being deleted (4011).
        bool deletionPending = false;
        bool deletionProcessing = false;
    };

    FakeAccountEndpoints(FakeHttpsServer &server, FakeCalendarModel &model);

    // The account of an e-mail, made with the next user id when new.
    Account &account(const QString &email);
    // The code last mailed to an e-mail (it stays valid until the next one).
    std::optional<QString> mailedCode(const QString &email) const;
    // The next answers of a path: a status and a body sent as they are.
    void script(const QString &path, int httpStatus, QByteArray body);

    const std::vector<FakeRequest> &requests(const QString &path) const;
    // The e-mail a sign-in gave the token to; none for a token it never gave.
    std::optional<QString> emailOfToken(const QString &token) const;
    // The tokens signed out, in order.
    QStringList signedOut;
    // Every token a sign-in gave, in order.
    QStringList issuedTokens;

private:
    void answer_(const QString &path, const FakeRequest &request, FakeResponsePtr response);
    Json serve_(const QString &path, const FakeRequest &request, int &status);

    FakeHttpsServer *server_;
    FakeCalendarModel *model_;
    std::map<QString, Account> accounts_;
    std::map<QString, QString> codes_;
    std::map<QString, QString> tokenEmails_;
    std::map<QString, std::deque<std::pair<int, QByteArray>>> scripts_;
    std::map<QString, std::vector<FakeRequest>> requests_;
    qint64 nextUser_ = 9001;
    int nextCode_ = 0;
};

} // namespace fakes
