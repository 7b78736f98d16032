#include "sync_kill_plan.h"

#include "shared/services/calendar_sync/account_engine_seam.h"
#include "shared/utils/json.h"

#include <QFile>
#include <QSslCertificate>

namespace sync_kill {

namespace {

Json killEventRecord(const QString &id)
{
    const std::string text = id.toStdString();
    return {{"id", text},
            {"type", "EVENT"},
            {"server",
             {{"eventId", text},
              {"calendarId", "KILL-CAL"},
              {"title", "Event " + text},
              {"notes", "Notes long enough that the document passes the worker threshold."},
              {"start", {{"instant", "2026-03-01T01:00:00.000Z"}, {"timeZone", "Asia/Tokyo"}}},
              {"end", {{"instant", "2026-03-01T02:00:00.000Z"}, {"timeZone", "Asia/Tokyo"}}},
              {"version", 1}}},
            {"revision", 1}};
}

bool hidesOnly(long long commit) { return commit % 4 == 3; }

} // namespace

ApiConfiguration configurationFor(quint16 port)
{
    ServerSettings settings = ServerSettings::builtIn();
    settings.overseasApiHost = QStringLiteral("127.0.0.1:%1").arg(port);
    return ApiConfiguration(MirvoRegion::overseas, MirvoBackend::production, settings);
}

QSslConfiguration tlsFor(const QString &authorityPem)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(QSslCertificate::fromPath(authorityPem, QSsl::Pem));
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return configuration;
}

QString seedText(const QString &deviceId)
{
    Json records = Json::object();
    records["KILL-CAL"] = {{"id", "KILL-CAL"}, {"type", "CALENDAR"}, {"server", {{"name", "Kill"}}}, {"revision", 1}};
    for (int i = 0; i < kSeedEvents; ++i) {
        const QString id = QStringLiteral("S%1").arg(i);
        records[id.toStdString()] = killEventRecord(id);
    }
    Json document = {{"version", 1},          {"userId", kUser.toStdString()}, {"deviceId", deviceId.toStdString()},
                     {"records", records},    {"outbox", Json::object()},      {"hidden", Json::array()},
                     {"baselineReady", false}, {"scope", {{"type", "ALL"}, {"displayTimeZone", "Asia/Tokyo"}, {"revision", 1}}}};
    return json::dumpString(document);
}

Task<> applyCommit(AccountCalendarSyncEngine &engine, long long commit)
{
    const QString id = QStringLiteral("E%1").arg(commit);
    const bool hide = hidesOnly(commit);
    return AccountEngineSeam::commit(
        engine,
        [id, hide](Json &document, const CalendarCommitContext &) {
            if (hide)
                document["hidden"] = Json::array({id.toStdString()});
            else
                document["records"][id.toStdString()] = killEventRecord(id);
        },
        {.localMutation = true});
}

State expectedAfter(long long commit)
{
    State s;
    s.recordIds << QStringLiteral("KILL-CAL");
    for (int i = 0; i < kSeedEvents; ++i)
        s.recordIds << QStringLiteral("S%1").arg(i);
    for (long long i = 0; i <= commit; ++i) {
        if (hidesOnly(i))
            s.hidden = QStringLiteral("E%1").arg(i);
        else
            s.recordIds << QStringLiteral("E%1").arg(i);
    }
    return s;
}

State stateOf(const Json &document)
{
    State s;
    if (const Json *records = json::find(document, "records"); records && records->is_object())
        for (auto it = records->begin(); it != records->end(); ++it)
            s.recordIds << QString::fromStdString(it.key());
    if (const Json *hidden = json::find(document, "hidden"); hidden && hidden->is_array() && !hidden->empty())
        s.hidden = QString::fromStdString(hidden->back().get<std::string>());
    return s;
}

} // namespace sync_kill
