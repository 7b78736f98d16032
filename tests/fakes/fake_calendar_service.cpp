/*
 * Answers calendar requests over the fake HTTPS server by routing everything under the base path
 * to a FakeCalendarModel or to operations a test registers. A request passes through up to three
 * steps that share one Pending: serve_ picks a script, checks the headers and logs the request;
 * answer_ runs the operation and lets the script override its result; finish_ writes the response.
 * Scripts can cut, hold or delay a request between these steps, and held ones wait for
 * releaseHeld. The log entry made on arrival is updated along the way, so a test can tell what was
 * applied from what the client heard.
 */
#include "fakes/fake_calendar_service.h"

#include "fakes/test_certificates.h"

#include <QFile>
#include <QRegularExpression>

namespace fakes {

namespace {

QByteArray envelopeOf(const Json &data) { return json::dump(Json{{"success", true}, {"status", 200}, {"msg", "OK"}, {"data", data}}); }

// Without a business status the envelope repeats the HTTP one: the 404 for an unknown path carries
// 404 in both places.
QByteArray refusalEnvelope(const FakeRefusal &r)
{
    return json::dump(Json{{"success", false},
                           {"status", r.businessStatus.value_or(r.httpStatus)},
                           {"msg", str(r.msg)},
                           {"data", r.data}});
}

// The headers of a failure report upload, and of the personal-data sync:
// fewer than the calendar sync wire's, and no "lang".
QStringList reportHeaderProblems(const FakeRequest &request, bool clientVersion = false)
{
    QStringList problems;
    // Only upper-case digits match; the third group must start with 4 and the fourth with 8, 9, A
    // or B, the version and variant marks of a random UUID.
    static const QRegularExpression v4(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    if (request.method != "POST")
        problems << QStringLiteral("method: not POST");
    // An exact match, unlike the calendar wire's check in serve_: "application/json;
    // charset=utf-8" is a problem here.
    if (request.header("Content-Type") != "application/json")
        problems << QStringLiteral("Content-Type: not application/json");
    if (request.header("Accept") != "application/json")
        problems << QStringLiteral("Accept: not application/json");
    if (!v4.match(QString::fromLatin1(request.header("X-Request-Id"))).hasMatch())
        problems << QStringLiteral("X-Request-Id: not an upper-case UUID v4");
    if (clientVersion && request.header("X-Client-Version") != "1.0.0")
        problems << QStringLiteral("X-Client-Version: not 1.0.0");
    return problems;
}

} // namespace

// Sets both status and body, so answer_ treats the answer as replaced and leaves the model
// untouched unless the test also sets applyAnyway. The envelope's data stays an empty object.
FakeCalendarScript FakeCalendarScript::refusal(int httpStatus, std::optional<int> businessStatus, QString msg)
{
    FakeRefusal r;
    r.httpStatus = httpStatus;
    r.businessStatus = businessStatus;
    r.msg = std::move(msg);
    FakeCalendarScript script;
    script.status = httpStatus;
    script.body = refusalEnvelope(r);
    return script;
}

FakeCalendarScript FakeCalendarScript::bare(int httpStatus)
{
    FakeCalendarScript script;
    script.status = httpStatus;
    // An empty body that is set differs from one left unset: with applyAnyway, an unset body would
    // let the model's envelope through.
    script.body = QByteArray();
    return script;
}

// One request on its way through serve_, answer_ and finish_. It is shared because held_ or a
// timer callback may keep it after serve_ has returned.
struct FakeCalendarService::Pending {
    FakeRequest request;
    FakeResponsePtr response;
    QString path;
    // The request's own copy, so releaseHeld can change its hold without touching a script still
    // queued for later requests.
    std::optional<FakeCalendarScript> script;
    // Index into log_, which stays right when later requests append entries.
    std::size_t entry = 0;
    QString userId;
    // Set by the checks in serve_ or by a refusing operation. Once set before answer_, no
    // operation runs.
    std::optional<FakeRefusal> refused;
    bool applied = false;
    // The answer once the model (or the refusal) gave it.
    int status = 200;
    QByteArray body;
    FakeHeaders headers;
};

FakeCalendarService::FakeCalendarService(Clock &clock) : server(clock), model(clock), clock_(&clock)
{
    server.routePrefix(basePath, [this](const FakeRequest &request, FakeResponsePtr response) {
        serve_(request, std::move(response));
    });
    // Wraps a model method as an operation, so that built-in paths and those a test adds go
    // through the same lookup. The lambdas keep this, which ties them to the service's address.
    auto op = [this](Json (FakeCalendarModel::*fn)(const QString &, const Json &)) {
        return [this, fn](const FakeCalendarCall &call) { return (model.*fn)(call.userId, call.body); };
    };
    handle(QStringLiteral("/sync/pull"), op(&FakeCalendarModel::pull));
    handle(QStringLiteral("/sync/push"), op(&FakeCalendarModel::push));
    handle(QStringLiteral("/sync/todo"), op(&FakeCalendarModel::todo));
    handle(QStringLiteral("/sync/ack"), op(&FakeCalendarModel::ack));
    handle(QStringLiteral("/sync/object-snapshot"), op(&FakeCalendarModel::objectSnapshot));
    handle(QStringLiteral("/sync/object-snapshot/batch"), op(&FakeCalendarModel::objectSnapshotBatch));
    handle(QStringLiteral("/sync/calendar-snapshot"), op(&FakeCalendarModel::calendarSnapshot));
    handle(QStringLiteral("/diagnostics/sync-failures"), [this](const FakeCalendarCall &call) {
        // Measures the raw bytes, not the parsed JSON: 262144 bytes pass, 262145 are refused. The
        // throw is turned into an envelope by answer_, as the model's own refusals are.
        if (call.request.body.size() > FakeCalendarModel::maxReportBytes)
            throw FakeRefusal{413, 413, QStringLiteral("Payload too large.")};
        return model.report(call.userId, call.body);
    });
}

FakeCalendarService::~FakeCalendarService()
{
    // Timer callbacks hold a plain this, so they go first. Requests still held are dropped here
    // without an answer being written.
    timers_.clear();
    held_.clear();
}

ApiConfiguration FakeCalendarService::configuration(MirvoRegion region) const
{
    ServerSettings settings = ServerSettings::builtIn();
    // Both hosts lead to the fake server, so the region changes what the client sends but not
    // where it sends it.
    settings.overseasApiHost = server.host();
    settings.domesticApiHost = server.host();
    return ApiConfiguration(region, MirvoBackend::production, settings);
}

QSslConfiguration FakeCalendarService::clientTls() const { return TestCertificates::shared().clientConfiguration(); }

// A second call for the same path replaces the first, which lets a test override a built-in
// operation.
void FakeCalendarService::handle(const QString &path, Operation operation) { operations_[path] = std::move(operation); }

void FakeCalendarService::handlePrefix(const QString &prefix, Operation operation)
{
    prefixOperations_[prefix] = std::move(operation);
}

// Scripts for one path queue up: the front one serves its number of times before the next has its
// turn.
void FakeCalendarService::script(const QString &path, FakeCalendarScript script)
{
    pathScripts_[path].push_back(std::move(script));
}

void FakeCalendarService::scriptRequest(int n, FakeCalendarScript script)
{
    // Counts from the requests received so far: after four requests, n = 1 means the fifth. A
    // later script for the same number replaces the earlier one.
    requestScripts_[received_ + n] = std::move(script);
}

QByteArray FakeCalendarService::logLines() const
{
    QByteArray out;
    for (const Json &entry : log_)
        out += json::dump(entry) + '\n';
    return out;
}

// Counts arrivals, so refused and hung-up requests are included.
int FakeCalendarService::requestCount(const QString &path) const { return int(requestsTo(path).size()); }

std::vector<Json> FakeCalendarService::requestsTo(const QString &path) const
{
    std::vector<Json> out;
    for (const Json &entry : log_)
        if (entry["path"] == str(path))
            out.push_back(entry);
    return out;
}

// Problems are gathered even when checkHeaders is off and the requests were answered normally.
QStringList FakeCalendarService::headerProblems() const
{
    QStringList out;
    for (const Json &entry : log_)
        for (const Json &p : entry["problems"])
            out << QString::fromStdString(p.get<std::string>());
    return out;
}

void FakeCalendarService::serve_(const FakeRequest &request, FakeResponsePtr response)
{
    auto pending = std::make_shared<Pending>();
    pending->request = request;
    pending->response = std::move(response);
    // Operations, scripts and log entries are all keyed by the path without the base.
    pending->path = request.path.mid(basePath.size());
    const int n = ++received_;
    // A script for this request number wins over the path's queue, which then keeps its turn for a
    // later request.
    if (auto it = requestScripts_.find(n); it != requestScripts_.end()) {
        pending->script = it->second;
        requestScripts_.erase(it);
    } else if (auto found = pathScripts_.find(pending->path); found != pathScripts_.end() && !found->second.empty()) {
        FakeCalendarScript &next = found->second.front();
        // Copied before the countdown, because pop_front destroys the queued script. With times =
        // 2, the first request leaves 1 and the script stays; the second leaves 0 and removes it.
        pending->script = next;
        if (--next.times <= 0)
            found->second.pop_front();
    }

    // The headers the wire asks for.
    QStringList problems;
    const QByteArray authorization = request.header("Authorization");
    std::optional<QString> user;
    if (authorization.startsWith("Bearer "))
        user = model.userOfToken(QString::fromUtf8(authorization.mid(7)));
    static const QRegularExpression v4(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    auto expect = [&](const char *name, bool ok, const char *what) {
        if (!ok)
            problems << QStringLiteral("%1: %2").arg(QLatin1String(name), QLatin1String(what));
    };
    expect("Accept", request.header("Accept") == "application/json", "not application/json");
    expect("Content-Type", request.header("Content-Type").startsWith("application/json"), "not application/json");
    expect("X-Request-Id", v4.match(QString::fromLatin1(request.header("X-Request-Id"))).hasMatch(),
           "not an upper-case UUID v4");
    expect("X-Client-Version", request.header("X-Client-Version") == "1.0.0", "not 1.0.0");
    expect("Accept-Language", !request.header("Accept-Language").isEmpty(), "missing");
    expect("X-Client-Platform", request.header("X-Client-Platform") == "pc-windows", "not pc-windows");
    const QByteArray edition = request.header("X-App-Edition");
    expect("X-App-Edition", edition == "overseas" || edition == "domestic", "not a region");
    expect("lang", request.query.hasQueryItem(QStringLiteral("lang")), "query parameter missing");
    // Adds to the earlier Content-Type check: a POST with plain "application/json" passes that one
    // and fails here.
    if (request.method != "GET")
        expect("Content-Type", request.header("Content-Type").contains("charset=utf-8"), "no UTF-8 charset");
    // These paths have their own header rules, so the list gathered above is replaced, not
    // extended.
    if (pending->path == QLatin1String("/diagnostics/sync-failures"))
        problems = reportHeaderProblems(request);
    else if (pending->path.startsWith(QLatin1String("/user-data/sync/")))
        problems = reportHeaderProblems(request, true);

    Json headers = Json::object();
    // The token is kept out of the log; the "user" field tells whose it was.
    for (const auto &[name, value] : request.headers)
        if (name.compare("Authorization", Qt::CaseInsensitive) != 0)
            headers[name.toStdString()] = value.toStdString();
    Json body;
    try {
        body = request.body.isEmpty() ? Json() : json::parse(request.body);
    } catch (const FormatError &) {
        // A body that can't be parsed is logged as null, like an empty one, and reaches the
        // operation as null.
        body = Json();
    }
    Json problemList = Json::array();
    for (const QString &p : problems)
        problemList.push_back(str(p));
    log_.push_back({{"n", n},
                    {"method", request.method.toStdString()},
                    {"path", str(pending->path)},
                    {"query", request.query.toString(QUrl::FullyDecoded).toStdString()},
                    {"user", user ? Json(str(*user)) : Json()},
                    {"requestId", request.header("X-Request-Id").toStdString()},
                    {"headers", std::move(headers)},
                    {"body", body},
                    {"status", Json()},
                    {"applied", false},
                    {"script", pending->script ? Json(true) : Json(false)},
                    {"problems", std::move(problemList)}});
    pending->entry = log_.size() - 1;
    pending->userId = user.value_or(QString());

    // The order decides which refusal a client sees when several apply: unknown token, then bad
    // headers, then an outdated epoch. It also means an operation only runs with a known user.
    if (!user) {
        FakeRefusal r;
        r.httpStatus = 401;
        r.businessStatus = 401;
        r.msg = QStringLiteral("Sign in again.");
        pending->refused = r;
    } else if (checkHeaders && !problems.isEmpty()) {
        FakeRefusal r;
        r.httpStatus = 400;
        r.businessStatus = 400;
        r.msg = QStringLiteral("Bad request: ") + problems.join(QStringLiteral("; "));
        // A request without the epoch header passes; only a differing epoch is refused. The
        // current epoch goes back both in the data and as a header.
        pending->refused = r;
    } else if (const QByteArray epoch = request.header("X-Calendar-Data-Epoch");
               !epoch.isEmpty() && QString::fromUtf8(epoch) != model.dataEpoch()) {
        FakeRefusal r;
        r.httpStatus = 409;
        r.businessStatus = 7121;
        r.msg = QStringLiteral("The calendar history changed.");
        r.data = {{"dataEpoch", str(model.dataEpoch())}};
        r.headers.append({"X-Calendar-Data-Epoch", model.dataEpoch().toUtf8()});
        pending->refused = r;
    }

    const std::optional<FakeCalendarScript> &script = pending->script;
    // The connection drops before the model hears of the request, so "applied" stays false in the
    // log.
    if (script && script->hangUp == FakeCalendarScript::Cut::beforeApplying) {
        log_[pending->entry]["status"] = "hung up";
        pending->response->abort();
        return;
    }
    // The model isn't asked until releaseHeld, so the answer reflects its state at that time, not
    // at arrival.
    if (script && script->hold == FakeCalendarScript::Hold::beforeApplying) {
        held_.push_back(pending);
        return;
    }
    answer_(pending);
}

// Runs the operation if nothing forbids it, then layers the result: the operation's envelope or
// the refusal first, the script's status, body and headers over it. Cuts, holds and delays come
// last, once the outcome is settled.
void FakeCalendarService::answer_(const std::shared_ptr<Pending> &pending)
{
    const std::optional<FakeCalendarScript> &script = pending->script;
    const bool replaced = script && (script->status || script->body);
    // A scripted status or body normally stands in for the operation. With applyAnyway the model
    // changes all the same, which plays a server that did the work but answered with an error.
    if (!pending->refused && (!replaced || script->applyAnyway)) {
        Operation operation;
        if (auto it = operations_.find(pending->path); it != operations_.end()) {
            operation = it->second;
        } else {
            // The longest matching prefix wins, whatever the order of registration: "/a/b/" beats
            // "/a/" for "/a/b/c". An exact path has already won over both.
            qsizetype longest = -1;
            for (const auto &[prefix, op] : prefixOperations_)
                if (pending->path.startsWith(prefix) && prefix.size() > longest) {
                    longest = prefix.size();
                    operation = op;
                }
        }
        if (!operation) {
            FakeRefusal r;
            r.httpStatus = 404;
            r.msg = QStringLiteral("Not found");
            pending->refused = r;
        } else {
            try {
                Json data = operation(FakeCalendarCall{pending->request, pending->path, pending->userId,
                                                       log_[pending->entry]["body"]});
                // Edits the answer after the operation ran, so the client sees altered data while
                // the model keeps its own.
                if (script && script->editData)
                    script->editData(data);
                pending->applied = true;
                pending->status = 200;
                pending->body = envelopeOf(data);
            } catch (const FakeRefusal &r) {
                pending->refused = r;
            }
        }
    }
    if (pending->refused) {
        pending->status = pending->refused->httpStatus;
        pending->body = refusalEnvelope(*pending->refused);
        pending->headers = pending->refused->headers;
    }
    if (script) {
        // The script also overrides a refusal. A script with only status 503 sends an empty body;
        // with applyAnyway it sends 503 with the operation's envelope, or the refusal's.
        if (script->status)
            pending->status = *script->status;
        if (script->body)
            pending->body = *script->body;
        else if (replaced && !script->applyAnyway)
            pending->body.clear();
        pending->headers += script->headers;
    }
    // Written before the cut and the hold below, so a test can see that a mutation took effect
    // although the client got no answer.
    log_[pending->entry]["applied"] = pending->applied;
    if (script && script->hangUp == FakeCalendarScript::Cut::afterApplying) {
        log_[pending->entry]["status"] = "hung up";
        pending->response->abort();
        return;
    }
    // Comes before the delay, so a script with both is held, and releaseHeld then sends it at
    // once.
    if (script && script->hold == FakeCalendarScript::Hold::afterApplying) {
        held_.push_back(pending);
        return;
    }
    if (script && script->delayMs > 0) {
        // The timer has to outlive this call, so timers_ owns it, while the callback's pointer
        // keeps the request and its response alive.
        auto timer = std::make_unique<ClockTimer>(*clock_);
        timer->start(script->delayMs, [this, pending] { finish_(pending); });
        timers_.push_back(std::move(timer));
        return;
    }
    finish_(pending);
}

void FakeCalendarService::finish_(const std::shared_ptr<Pending> &pending)
{
    Json &entry = log_[pending->entry];
    entry["status"] = pending->status;
    FakeHeaders headers = pending->headers;
    headers.prepend({"Content-Type", "application/json"});
    pending->response->writeHead(pending->status, headers, pending->body.size());
    pending->response->write(pending->body);
    pending->response->finish();
    // Lines are appended as answers go out, so the file follows the order of completion and has no
    // line for a hung-up request. logLines gives each request in order of arrival.
    if (!logFile_.isEmpty()) {
        QFile file(logFile_);
        if (file.open(QIODevice::Append))
            file.write(json::dump(entry) + '\n');
    }
}

void FakeCalendarService::releaseHeld()
{
    // Works on a list of its own: a request that gets held during the loop lands in held_ and
    // waits for the next release.
    auto held = std::move(held_);
    held_.clear();
    for (const auto &pending : held) {
        if (pending->script && pending->script->hold == FakeCalendarScript::Hold::beforeApplying) {
            // Applied now; the answer goes out as any other would.
            pending->script->hold = FakeCalendarScript::Hold::none;
            answer_(pending);
        } else {
            finish_(pending);
        }
    }
}

} // namespace fakes
