// The maker's service as a program of its own, for the end-to-end checks that
// run the real program against it: the calendar service with its account,
// sharing, personal-data and deletion routes on 127.0.0.1 over TLS.
//
//   e2e_fake_calendar_service <folder>
//
// Into the folder it writes authority.pem (the throw-away authority its
// certificate chains to), requests.jsonl (one line per request as it arrives,
// without the Authorization header) and state.json (its model: objects,
// accounts and their mailed codes, invitations), rewritten whenever it changes;
// ready.json with its port and the share origin of its links comes last, once
// it listens.

#include "fakes/fake_account_deletion_routes.h"
#include "fakes/fake_calendar_service.h"
#include "fakes/fake_personal_data_routes.h"
#include "fakes/fake_sharing_routes.h"
#include "fakes/test_certificates.h"
#include "shared/utils/json.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTimer>
#include <cstdio>
#include <set>

namespace {

using namespace fakes;

// QSaveFile collects the bytes in a temporary file and renames it over `path` in commit(), so a
// check polling the folder sees either the old content or the whole new one. A failed write needs
// no test of its own: commit() then returns false and leaves the old file in place.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
}

// `n` is the request's position counted from 1. The authorization header's value is left out, and
// `signedIn` tells only whether a non-empty one came with the request.
Json requestJson(int n, const FakeRequest &request)
{
    Json headers = Json::object();
    // Names are lower-cased so a check can look them up without knowing the client's spelling; of
    // two headers with the same name the later value stays.
    for (const auto &[name, value] : request.headers)
        if (name.compare("authorization", Qt::CaseInsensitive) != 0)
            headers[name.toLower().toStdString()] = value.toStdString();
    Json body;
    // An empty body becomes null and a JSON body is nested as JSON. Anything that does not parse
    // is kept as its raw text, so a malformed request still gets its line in the log.
    try {
        body = request.body.isEmpty() ? Json() : json::parse(request.body);
    } catch (const std::exception &) {
        body = request.body.toStdString();
    }
    return Json{{"n", n},
                {"method", request.method.toStdString()},
                {"path", request.path.toStdString()},
                {"query", request.query.toString(QUrl::FullyDecoded).toStdString()},
                {"signedIn", !request.header("authorization").isEmpty()},
                {"headers", headers},
                {"body", body}};
}

// Polls the fake service instead of hooking into it: every 20 ms record() compares the service's
// requests and model with what was last written and brings the files up to date. The model offers
// no listing by e-mail or personal-data key here, so both are gathered from the request bodies as
// they are logged and used as lookup keys in state().
class ServiceProgram {
public:
    explicit ServiceProgram(QString folder) : folder_(std::move(folder))
    {
        // The deletion notice names a date from the real time.
        deletion_.nowMs = QDateTime::currentMSecsSinceEpoch();
        // The connection ends with timer_, which is a member, so the captured `this` stays valid
        // for each tick.
        QObject::connect(&timer_, &QTimer::timeout, [this] { record(); });
        timer_.start(20);
    }

    // The order matters to a check waiting for ready.json: the authority, an emptied request log
    // and a first state.json are written before it. Emptying the log keeps lines of an earlier run
    // in the same folder out of this one, since record() only appends. The explicit record() is
    // needed because the timer cannot fire before the event loop runs.
    bool start()
    {
        if (!writeFile(path("authority.pem"), TestCertificates::shared().authority.toPem()))
            return false;
        writeFile(path("requests.jsonl"), {});
        record();
        return writeFile(path("ready.json"),
                         json::dump(Json{{"port", service_.server.port()},
                                         {"host", service_.server.host().toStdString()},
                                         {"origin", service_.server.origin().toStdString()},
                                         {"shareOrigin", service_.configuration().shareOrigin().toStdString()}}));
    }

private:
    QString path(const char *name) const { return QDir(folder_).filePath(QString::fromLatin1(name)); }

    void record()
    {
        const QList<FakeRequest> &requests = service_.server.requests();
        QFile log(path("requests.jsonl"));
        // Returning before logged_ moves leaves the same requests for the next tick, so a log that
        // cannot be opened delays lines without dropping them.
        if (requests.size() > logged_ && !log.open(QIODevice::Append))
            return;
        // logged_ counts the requests already handled. With 3 logged and 5 received, this writes
        // the lines with n 4 and 5 and ends at 5.
        for (; logged_ < requests.size(); ++logged_) {
            const FakeRequest &request = requests[logged_];
            log.write(json::dump(requestJson(int(logged_) + 1, request)) + '\n');
            if (request.path.endsWith(FakePersonalDataRoutes::pushPath)) {
                // A body of another shape ends this block quietly; the keys inserted before the
                // bad item stay.
                try {
                    const Json body = json::parse(request.body);
                    for (const Json &item : body.at("items"))
                        personalKeys_.insert({QString::fromStdString(item.at("type").get<std::string>()),
                                              QString::fromStdString(item.at("objectKey").get<std::string>())});
                } catch (const std::exception &) {
                }
            }
            if (request.path == FakeAccountEndpoints::verifyPath || request.path == FakeAccountEndpoints::loginPath) {
                try {
                    // Trimmed and lower-cased, so different spellings of one address make one
                    // account entry.
                    if (auto email = json::optString(json::parse(request.body), "email"))
                        emails_.insert(email->trimmed().toLower());
                } catch (const std::exception &) {
                }
            }
        }
        // Closing flushes the new lines before state.json is replaced; with nothing new the file
        // was never opened and this does nothing.
        log.close();
        // A request may be answered (and change the model) after it was logged.
        const QByteArray now = json::dump(state());
        // written_ changes only after a successful write, so a failed one is tried again on the
        // next tick. It starts empty, which makes the first call write.
        if (now != written_ && writeFile(path("state.json"), now))
            written_ = now;
    }

    Json state()
    {
        Json objects = Json::array();
        for (const auto &[id, o] : service_.model.objects()) {
            Json roles = Json::object();
            for (const auto &[user, role] : o.roles)
                roles[user.toStdString()] = role.toStdString();
            objects.push_back(Json{{"type", o.type.toStdString()},
                                   {"id", id.toStdString()},
                                   {"calendarId", o.calendarId.toStdString()},
                                   {"version", o.version},
                                   {"owner", o.owner.toStdString()},
                                   {"roles", roles},
                                   {"status", o.status.toStdString()},
                                   {"data", o.data}});
        }
        Json accounts = Json::object();
        // Only addresses seen in a verify or login request appear, in the set's sorted order.
        for (const QString &email : emails_) {
            FakeAccountEndpoints::Account &account = service_.account.account(email);
            // The personal data the account's devices pushed, as the service holds it now.
            Json personal = Json::object();
            // The keys are pooled over all accounts, so each account is asked for every one and
            // those it does not hold are skipped. Type `t` and key `k` give the member "t/k".
            for (const auto &[type, key] : personalKeys_)
                if (const FakePersonalDataRoutes::Object *object = personal_.find(account.userId, type, key))
                    personal[(type + QLatin1Char('/') + key).toStdString()] =
                        Json{{"version", object->version}, {"deleted", object->deleted}, {"payload", object->payload}};
            accounts[email.toStdString()] = Json{
                {"personal", personal},
                {"userId", account.userId.toStdString()},
                {"code", service_.account.mailedCode(email).value_or(QString()).toStdString()},
                {"deletionCode", deletion_.mailedCode(email).value_or(QString()).toStdString()},
                {"deletionStatus", deletion_.status(email).toStdString()},
            };
        }
        Json invitations = Json::array();
        for (const auto &[id, i] : sharing_.invitations())
            invitations.push_back(Json{{"id", id.toStdString()},
                                       {"resourceType", i.resourceType.toStdString()},
                                       {"resourceId", i.resourceId.toStdString()},
                                       {"role", i.role.toStdString()},
                                       {"accepted", i.accepted},
                                       {"token", i.token.toStdString()},
                                       {"active", i.active}});
        Json tokens = Json::array();
        for (const QString &token : service_.account.issuedTokens)
            tokens.push_back(token.toStdString());
        // signedOut and headerProblems go out as counts, while the issued tokens are listed in
        // full.
        return Json{{"objects", objects},
                    {"accounts", accounts},
                    {"invitations", invitations},
                    {"issuedTokens", tokens},
                    {"signedOut", service_.account.signedOut.size()},
                    {"headerProblems", service_.headerProblems().size()}};
    }

    QString folder_;
    // Declared before the three route members, whose initialisers take references to it; moving it
    // below them would hand them an object not yet constructed.
    FakeCalendarService service_;
    FakeSharingRoutes sharing_{service_};
    FakePersonalDataRoutes personal_{service_};
    FakeAccountDeletionRoutes deletion_{service_.server, service_.account};
    QTimer timer_;
    qsizetype logged_ = 0;
    QByteArray written_;
    std::set<QString> emails_;
    std::set<std::pair<QString, QString>> personalKeys_;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: e2e_fake_calendar_service <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    // Built after QCoreApplication, because its constructor starts a QTimer, which needs the
    // application's event dispatcher. The later ticks come from exec() below.
    ServiceProgram program(folder);
    if (!program.start()) {
        std::fprintf(stderr, "cannot write into %s\n", argv[1]);
        return 1;
    }
    return app.exec();
}
