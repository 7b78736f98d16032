/*
 * Looks for a newer Windows release on the server, downloads its installer, checks its digest and
 * asks the platform side over a method channel to launch it. check() fetches and validates a
 * release record; downloadAndInstall() takes such a record through downloading, verifying and
 * launching, telling listeners at each step. Both network exchanges run through OwnedReply and
 * ReplyPump, which turn Qt's signals into something a coroutine can await under time limits. The
 * service may be destroyed while a coroutine waits, so a lifetime watch is read after a wait
 * before the service is used again.
 */
#include "shared/services/platform/app_update_service.h"

#include "protocol/channel_names.h"
#include "shared/services/platform/method_channel_client.h"
#include "shared/utils/clock.h"
#include "shared/utils/completion.h"
#include "shared/utils/json.h"

#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Returns a reference to the one stored pointer, so setInstance() writes what instance() reads.
// Null means that no service was put in place.
AppUpdateService *&installedService()
{
    static AppUpdateService *service = nullptr;
    return service;
}

const QString kPlatformChannel = QString::fromLatin1(channels::platform::name);

// Doubles and numeric text are refused. An unsigned 64-bit value passes only when it fits qint64,
// because the caller reads it with toLongLong().
bool isIntegerVariant(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return true;
    case QMetaType::ULongLong:
        return v.toULongLong() <= quint64(std::numeric_limits<qint64>::max());
    default:
        return false;
    }
}

// The type is tested first because toBool() would also turn the number 1 or the text "true" into
// true.
bool isTrue(const QVariant &v) { return v.typeId() == QMetaType::Bool && v.toBool(); }

// A missing key, a null or a value of another type counts as false, so the server has to send a
// literal true.
bool isTrue(const Json &object, std::string_view key)
{
    const Json *v = json::find(object, key);
    return v && v->is_boolean() && v->get<bool>();
}

// The result is ignored, since the file may well not exist. An empty path stands for a file that
// was never made.
void removeQuietly(const QString &path)
{
    if (!path.isEmpty())
        QFile::remove(path);
}

// The lower-case hexadecimal SHA-256 of a file, read off the UI thread; empty when it cannot be read.
Task<QString> sha256Of(QString path)
{
    // The path is captured by value because the lambda runs on another thread. The file is hashed
    // as a stream, so a large installer is not loaded whole into memory.
    auto future = QtConcurrent::run([path]() -> QString {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!hash.addData(&file))
            return {};
        return QString::fromLatin1(hash.result().toHex());
    });
    QString digest = co_await future;
    co_return digest;
}

// One exchange per connection: the service asks a few times a day, and a
// connection the server cut short is never handed to the next request.
void closeAfterUse(QNetworkRequest &request) { request.setRawHeader("Connection", "close"); }

// Network-level failures: nothing usable came back from the server.
bool isTransportError(QNetworkReply::NetworkError error)
{
    // Relies on the numeric order of Qt's error codes: connection and proxy errors come before
    // ContentAccessDenied, protocol errors lie between ProtocolUnknownError and
    // InternalServerError. A 404 is a content error and a 500 a server error, so neither counts as
    // transport; an aborted request does.
    return error != QNetworkReply::NoError && (error < QNetworkReply::ContentAccessDenied
                                               || (error >= QNetworkReply::ProtocolUnknownError
                                                   && error < QNetworkReply::InternalServerError));
}

// A reply owned by the request that made it: stopped and let go when the
// request ends. The manager deletes what is left of it if it goes first.
class OwnedReply {
public:
    explicit OwnedReply(QNetworkReply *reply) : reply_(reply) {}
    ~OwnedReply()
    {
        if (!reply_)
            return;
        // Signals are cut before abort(), which would otherwise announce the end to whoever still
        // listens. deleteLater() leaves the deletion to the event loop, as this may run inside one
        // of the reply's own signals.
        reply_->disconnect();
        reply_->abort();
        reply_->deleteLater();
    }
    OwnedReply(const OwnedReply &) = delete;
    OwnedReply &operator=(const OwnedReply &) = delete;
    QNetworkReply *get() const { return reply_; }
    QNetworkReply *operator->() const { return reply_; }

private:
    // Turns null by itself when the manager deletes the reply first, and the destructor then has
    // nothing to do.
    QPointer<QNetworkReply> reply_;
};

// Follows one reply through its signals: hands its body to `onChunk` as it
// arrives, a chunk at a time, and aborts it when a time limit on the clock runs
// out first. A throw from `onChunk` aborts the reply; `finished` then rethrows it.
class ReplyPump {
public:
    // `totalMs`: the whole exchange. Else `responseMs` until the head and `chunkMs` between chunks after it.
    struct Limits {
        // A limit of 0 is off. check() sets only this one, download_() only the other two.
        qint64 totalMs = 0;
        qint64 responseMs = 0;
        qint64 chunkMs = 0;
    };
    // Small chunks: progress moves on by little more than one percent at a time.
    static constexpr qint64 chunkSize = 8 * 1024;

    // The connected lambdas hold `this`, so the pump cannot be copied or moved, and its destructor
    // has to cut the connections in case the reply lives longer.
    ReplyPump(QNetworkReply *reply, Limits limits, std::function<void(const QByteArray &)> onChunk)
        : reply_(reply), limits_(limits), onChunk_(std::move(onChunk))
    {
        connections_.append(QObject::connect(reply, &QNetworkReply::metaDataChanged, [this] { headArrived_(); }));
        // The head is noted first, because pump_() renews the chunk limit only once the head is
        // known.
        connections_.append(QObject::connect(reply, &QNetworkReply::readyRead, [this] {
            headArrived_();
            pump_();
        }));
        // Bytes still waiting are handed over before the completion wakes finished(); otherwise
        // the caller could see the exchange end without the tail of the body.
        connections_.append(QObject::connect(reply, &QNetworkReply::finished, [this] {
            pump_();
            timer_.stop();
            done_.complete();
        }));
        const qint64 first = limits.totalMs > 0 ? limits.totalMs : limits.responseMs;
        if (first > 0)
            timer_.start(first, [this] { timeOut_(); });
        // A reply that had already finished sends no further signal, and finished() would wait
        // forever.
        if (reply->isFinished())
            done_.complete();
    }
    ~ReplyPump()
    {
        for (const QMetaObject::Connection &c : connections_)
            QObject::disconnect(c);
    }
    ReplyPump(const ReplyPump &) = delete;
    ReplyPump &operator=(const ReplyPump &) = delete;

    // Completes when the reply has finished; rethrows what `onChunk` threw.
    Task<> finished()
    {
        co_await done_.wait();
        // Rethrown here, in the awaiting coroutine, rather than at the place where the chunk
        // handler failed.
        if (failure_)
            std::rethrow_exception(failure_);
    }
    bool timedOut() const { return timedOut_; }
    // The HTTP status; none when no response head came.
    std::optional<int> status() const
    {
        // The reply may already be gone with its manager; that reads as no status.
        const QVariant status = reply_ ? reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute) : QVariant();
        return status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt;
    }
    bool failedInTransport() const { return !reply_ || isTransportError(reply_->error()); }

private:
    void headArrived_()
    {
        if (head_)
            return;
        head_ = true;
        // The wait for the head ends here and the chunk limit takes the timer over. Under a total
        // limit the first timer keeps running untouched.
        if (limits_.totalMs <= 0 && limits_.chunkMs > 0)
            timer_.start(limits_.chunkMs, [this] { timeOut_(); });
    }
    void timeOut_()
    {
        // Set before abort(), because aborting raises the finished signal, and the code woken by
        // it reads this flag.
        timedOut_ = true;
        if (reply_)
            reply_->abort();
    }
    void pump_()
    {
        bool moved = false;
        while (reply_ && !failure_ && reply_->bytesAvailable() > 0) {
            const QByteArray chunk = reply_->read(chunkSize);
            if (chunk.isEmpty())
                break;
            moved = true;
            // Exceptions must not travel through Qt's signal delivery, so a throw from the handler
            // is kept for finished().
            try {
                onChunk_(chunk);
            } catch (...) {
                // Stored before abort(): the finished signal that abort() raises comes back into
                // pump_(), and the loop must then see the failure and deliver no more chunks.
                failure_ = std::current_exception();
                timer_.stop();
                reply_->abort();
                return;
            }
        }
        // Only data that really moved renews the limit, so a connection that falls silent runs out
        // of time. A finished reply needs no limit any more.
        if (moved && reply_ && head_ && limits_.totalMs <= 0 && limits_.chunkMs > 0 && !reply_->isFinished())
            timer_.start(limits_.chunkMs, [this] { timeOut_(); });
    }

    QPointer<QNetworkReply> reply_;
    Limits limits_;
    std::function<void(const QByteArray &)> onChunk_;
    QList<QMetaObject::Connection> connections_;
    ClockTimer timer_;
    Completion<> done_;
    std::exception_ptr failure_;
    bool head_ = false;
    bool timedOut_ = false;
};

} // namespace

// --- records

std::optional<WindowsInstallInfo> WindowsInstallInfo::fromChannel(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    const QVariant version = map.value(QStringLiteral("version"));
    const QVariant build = map.value(QStringLiteral("build"));
    // Version and build are required. The other fields fall back to false or empty text, so an
    // answer without "installed" describes a copy that cannot update itself.
    if (version.typeId() != QMetaType::QString || !isIntegerVariant(build))
        return std::nullopt;
    WindowsInstallInfo info;
    info.version = version.toString();
    info.build = build.toLongLong();
    info.installed = isTrue(map.value(QStringLiteral("installed")));
    info.packaged = isTrue(map.value(QStringLiteral("packaged")));
    const QVariant arch = map.value(QStringLiteral("arch"));
    if (arch.typeId() == QMetaType::QString)
        info.arch = arch.toString();
    const QVariant osVersion = map.value(QStringLiteral("osVersion"));
    if (osVersion.typeId() == QMetaType::QString)
        info.osVersion = osVersion.toString();
    return info;
}

// Gives a release only when everything needed to fetch and verify it is usable: version, build, an
// https address with a host, a SHA-256 digest and a positive size. One bad field rejects the whole
// record; release notes alone may be missing.
std::optional<AppRelease> AppRelease::fromJson(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const std::optional<QString> version = json::optString(value, "version");
    const std::optional<qint64> build = json::optInt(value, "build");
    if (!version || !build)
        return std::nullopt;
    // Present but not text: as invalid as a wrong address or digest.
    const auto textOrEmpty = [&value](std::string_view key) -> std::optional<QString> {
        const Json *v = json::find(value, key);
        if (!v)
            return QString();
        if (!v->is_string())
            return std::nullopt;
        return json::fromStd(v->get<std::string>());
    };
    const std::optional<QString> downloadUrl = textOrEmpty("downloadUrl");
    const std::optional<QString> sha256 = textOrEmpty("sha256");
    if (!downloadUrl || !sha256)
        return std::nullopt;
    // Strict mode keeps QUrl from repairing a malformed address, which would then pass as valid.
    const QUrl url(*downloadUrl, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    static const QRegularExpression digest(QStringLiteral("^[0-9a-f]{64}$"));
    // Lowered because sha256Of() yields lower-case digits and the two are later compared as plain
    // strings.
    const QString lowered = sha256->toLower();
    if (!digest.match(lowered).hasMatch())
        return std::nullopt;
    const std::optional<qint64> size = json::optInt(value, "size");
    // download_() divides by the size to work out the progress, so zero must not get through.
    if (!size || *size <= 0)
        return std::nullopt;
    AppRelease release;
    release.version = *version;
    release.build = *build;
    release.downloadUrl = *downloadUrl;
    release.sha256 = lowered;
    release.size = *size;
    release.releaseNotes = json::optString(value, "releaseNotes").value_or(QString());
    return release;
}

// --- the service

AppUpdateService::AppUpdateService() : AppUpdateService(Options()) {}

AppUpdateService::AppUpdateService(Options options)
    : options_(std::move(options)), network_(std::make_unique<QNetworkAccessManager>())
{
}

// Coroutines still waiting see their watch turn false and leave without using the destroyed
// service.
AppUpdateService::~AppUpdateService() { lifetime_.end(); }

AppUpdateService &AppUpdateService::instance()
{
    if (AppUpdateService *service = installedService())
        return *service;
    // Never disposed: its network manager must not outlive the application at exit.
    static AppUpdateService *own = new AppUpdateService;
    return *own;
}

// The service is not owned. The caller keeps it alive until another one, or null, replaces it,
// because instance() hands out a reference to it.
void AppUpdateService::setInstance(AppUpdateService *service) { installedService() = service; }

// A running check is not included, so a check and a download may overlap.
bool AppUpdateService::isBusy() const
{
    return phase_ == AppUpdatePhase::downloading || phase_ == AppUpdatePhase::verifying
           || phase_ == AppUpdatePhase::launching;
}

QString AppUpdateService::updateFolder() const
{
    const QString root = options_.temporaryFolder.value_or(QDir::tempPath());
    // An empty root must not reach QDir, which would take it as the current directory. Callers
    // treat the empty result as having no folder.
    if (root.isEmpty())
        return {};
    return QDir(root).filePath(updateFolderName);
}

// The build number is part of the name, 42 giving "MirvoCalendar-Setup-42.exe", so installers of
// different builds do not overwrite each other.
QString AppUpdateService::installerPath(qint64 build) const
{
    const QString folder = updateFolder();
    if (folder.isEmpty())
        return {};
    return QDir(folder).filePath(QStringLiteral("MirvoCalendar-Setup-%1.exe").arg(build));
}

Task<std::optional<WindowsInstallInfo>> AppUpdateService::installInfo()
{
    if (installInfo_) {
        // A copy: GCC 12 moves from a member named in co_return.
        std::optional<WindowsInstallInfo> cached = installInfo_;
        co_return cached;
    }
    // Taken before the wait, since the service may be gone when the channel answers.
    const auto alive = lifetime_.watch();
    ChannelReply reply = co_await MethodChannelClient::instance().invokeMethod(
        kPlatformChannel, QString::fromLatin1(channels::platform::windowsInstallInfo), QVariant());
    if (!alive || !reply.isSuccess())
        co_return std::nullopt;
    const std::optional<WindowsInstallInfo> info = WindowsInstallInfo::fromChannel(reply.value);
    // Two callers may wait for the channel at the same time; the first usable answer is kept. A
    // failure is not stored, so the next call asks again.
    if (info && !installInfo_)
        installInfo_ = info;
    co_return info;
}

// Stricter than check(), which refuses only packaged copies: a copy that is not installed can
// learn of a release but cannot install it from here.
Task<bool> AppUpdateService::canSelfUpdate()
{
    const std::optional<WindowsInstallInfo> info = co_await installInfo();
    co_return info && info->installed && !info->packaged;
}

// Yields a release, "no update", or a reason why nothing was checked. An exchange that fails
// throws AppUpdateException, with the network key when no complete answer came and the server key
// when the answer is unusable.
Task<AppUpdateCheck> AppUpdateService::check(QString languageCode)
{
    if (checking_)
        co_return AppUpdateCheck::skipped(AppUpdateCheck::NotChecked::busy);
    const auto alive = lifetime_.watch();
    const std::optional<WindowsInstallInfo> info = co_await installInfo();
    if (!alive)
        co_return AppUpdateCheck::noUpdate();
    if (!info || info->packaged)
        co_return AppUpdateCheck::skipped(AppUpdateCheck::NotChecked::unavailable);
    // Asked again because another caller may have started a check while this one waited for the
    // install information.
    if (checking_)
        co_return AppUpdateCheck::skipped(AppUpdateCheck::NotChecked::busy);

    checking_ = true;
    notifyListeners();
    // Clears the flag on every way out, thrown errors included; without it one failed check would
    // block all later ones. It carries its own watch because the service may be gone by then.
    struct ClearChecking {
        AppUpdateService *service;
        Lifetime::Watch alive;
        ~ClearChecking()
        {
            if (!alive)
                return;
            service->checking_ = false;
            service->notifyListeners();
        }
    } clearChecking{this, alive};

    QUrl url(options_.configuration.apiBaseUrl() + QStringLiteral("/client-release/latest"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("clientApp"), QStringLiteral("windows"));
    query.addQueryItem(QStringLiteral("region"), options_.configuration.region() == MirvoRegion::overseas
                                                     ? QStringLiteral("overseas")
                                                     : QStringLiteral("domestic"));
    query.addQueryItem(QStringLiteral("channel"), QStringLiteral("stable"));
    query.addQueryItem(QStringLiteral("arch"), info->arch);
    query.addQueryItem(QStringLiteral("build"), QString::number(info->build));
    if (!info->osVersion.isEmpty())
        query.addQueryItem(QStringLiteral("osVersion"), info->osVersion);
    query.addQueryItem(QStringLiteral("language"), languageCode);
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    closeAfterUse(request);
    if (options_.tls)
        request.setSslConfiguration(*options_.tls);

    OwnedReply reply(network_->get(request));
    QByteArray body;
    // One limit covers the whole exchange. The size is tested before the chunk is added, so the
    // body never grows past maxCheckBody; the throw aborts the reply and comes out of finished().
    ReplyPump pump(reply.get(), {checkLimitMs, 0, 0}, [&body](const QByteArray &chunk) {
        if (body.size() + chunk.size() > maxCheckBody)
            throw AppUpdateException(AppUpdateException::server);
        body += chunk;
    });
    auto finished = pump.finished();
    co_await std::move(finished);
    if (!alive)
        co_return AppUpdateCheck::noUpdate();
    const std::optional<int> status = pump.status();
    // Tested before the body is parsed: an exchange cut off halfway may already have status 200,
    // and its broken JSON would be reported as a server fault. An HTTP error status is no
    // transport error and falls to the checks below.
    if (pump.timedOut() || !status || pump.failedInTransport())
        throw AppUpdateException(AppUpdateException::network);

    Json document;
    try {
        document = json::parse(body);
    } catch (const std::exception &) {
        throw AppUpdateException(AppUpdateException::server);
    }
    if (*status != 200 || !document.is_object() || !isTrue(document, "success"))
        throw AppUpdateException(AppUpdateException::server);
    const Json *data = json::find(document, "data");
    if (!data || !data->is_object())
        throw AppUpdateException(AppUpdateException::server);
    if (!isTrue(*data, "updateAvailable"))
        co_return AppUpdateCheck::noUpdate();
    const Json *record = json::find(*data, "release");
    std::optional<AppRelease> release = record ? AppRelease::fromJson(*record) : std::nullopt;
    // An unusable record counts as no update, not as an error. With build 120 installed, a release
    // of build 120 is dropped and one of 121 is offered.
    if (!release || release->build <= info->build)
        co_return AppUpdateCheck::noUpdate();
    AppUpdateCheck result;
    result.release = std::move(release);
    result.forced = isTrue(*data, "forced");
    co_return result;
}

// Drops every failure and every result without a release, so the caller hears only of something to
// offer.
Task<std::optional<AppUpdateCheck>> AppUpdateService::automaticCheck(QString languageCode)
{
    try {
        AppUpdateCheck result = co_await check(languageCode);
        if (result.hasRelease())
            co_return result;
    } catch (...) {
    }
    co_return std::nullopt;
}

void AppUpdateService::resetError()
{
    // Other phases are left alone, so a late call cannot disturb a running download.
    if (phase_ == AppUpdatePhase::failed)
        set_(AppUpdatePhase::idle, std::nullopt);
}

// All fields are set before the listeners are told, so they see phase, progress and error in
// agreement. Progress without a value means that the step has no measurable fraction.
void AppUpdateService::set_(AppUpdatePhase phase, std::optional<double> progress)
{
    phase_ = phase;
    progress_ = progress;
    if (phase != AppUpdatePhase::failed)
        error_.reset();
    notifyListeners();
}

// Returns false so that downloadAndInstall() can pass it on as its own result.
bool AppUpdateService::fail_(const QString &key)
{
    error_ = key;
    phase_ = AppUpdatePhase::failed;
    progress_.reset();
    notifyListeners();
    return false;
}

// True means that the platform side reported the installer as started. The phase then stays at
// launching, so isBusy() keeps refusing another download.
Task<bool> AppUpdateService::downloadAndInstall(AppRelease release)
{
    if (isBusy())
        co_return false;
    const auto alive = lifetime_.watch();
    const bool allowed = co_await canSelfUpdate();
    // The busy test is repeated because a second call may have got through while this one waited.
    if (!alive || !allowed || isBusy())
        co_return false;

    set_(AppUpdatePhase::downloading, 0.0);
    // Stays empty until download_() returns. When the download itself fails, the removal further
    // down has nothing to do, as download_() clears up its own partial file.
    QString installer;
    std::optional<QString> failure;
    try {
        auto downloaded = download_(release);
        installer = co_await std::move(downloaded);
        if (!alive)
            co_return false;

        set_(AppUpdatePhase::verifying, std::nullopt);
        const QString digest = co_await sha256Of(installer);
        if (!alive)
            co_return false;
        // An unreadable file gives an empty digest, which cannot equal the 64 digits of the
        // release, so it fails here too.
        if (digest != release.sha256)
            throw AppUpdateException(AppUpdateException::verify);

        set_(AppUpdatePhase::launching, std::nullopt);
        QVariantMap arguments{{QStringLiteral("path"), QDir::toNativeSeparators(installer)}};
        ChannelReply answer = co_await MethodChannelClient::instance().invokeMethod(
            kPlatformChannel, QString::fromLatin1(channels::platform::launchUpdateInstaller), arguments);
        if (!alive)
            co_return false;
        // A failed call or an answer that is not text becomes an empty outcome and ends as a
        // launch error.
        const QString outcome = answer.isSuccess() && answer.value.typeId() == QMetaType::QString
                                    ? answer.value.toString()
                                    : QString();
        if (outcome == QLatin1String("started"))
            co_return true;
        // Cancelling is no error: the phase returns to idle and the verified installer stays on
        // disk, where the next attempt finds it without downloading.
        if (outcome == QLatin1String("cancelled")) {
            set_(AppUpdatePhase::idle, std::nullopt);
            co_return false;
        }
        throw AppUpdateException(AppUpdateException::launch);
    } catch (const AppUpdateException &e) {
        failure = e.key();
    } catch (...) {
        failure = AppUpdateException::download;
    }
    if (!alive)
        co_return false;
    // Reached after a wrong digest or a failed launch as well, so the next attempt fetches a new
    // copy.
    removeQuietly(installer);
    co_return fail_(*failure);
}

// Returns the path of an installer of the expected size under its final name. The body is written
// to a ".part" file that is renamed only once complete, so a broken download does not appear under
// the final name.
Task<QString> AppUpdateService::download_(AppRelease release)
{
    const QString folder = updateFolder();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        throw AppUpdateException(AppUpdateException::download);
    const QString target = installerPath(release.build);
    const auto alive = lifetime_.watch();

    // A verified installer of an earlier run is used again.
    if (QFileInfo(target).isFile() && QFileInfo(target).size() == release.size) {
        // The size is compared first because it costs little; hashing reads the whole file. When
        // the digest differs, the code goes on and replaces the file.
        const QString digest = co_await sha256Of(target);
        if (!alive)
            throw AppUpdateException(AppUpdateException::download);
        if (digest == release.sha256)
            co_return target;
    }

    const QString partial = target + QStringLiteral(".part");
    // A partial file left by an interrupted run is not continued; the download starts from the
    // first byte.
    removeQuietly(partial);
    QFile file(partial);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw AppUpdateException(AppUpdateException::download);

    QNetworkRequest request{QUrl(release.downloadUrl)};
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    closeAfterUse(request);
    if (options_.tls)
        request.setSslConfiguration(*options_.tls);
    OwnedReply reply(network_->get(request));
    // The body goes to the file as it comes; only a bounded part waits in memory.
    reply->setReadBufferSize(256 * 1024);

    // Declared before the pump, like `file`, because the chunk handler refers to both and they
    // have to outlive it.
    qint64 received = 0;
    // There is no total limit, since a large file on a slow line may take long; only silence
    // before the head or between chunks ends the exchange.
    ReplyPump pump(reply.get(), {0, responseLimitMs, chunkLimitMs}, [&](const QByteArray &chunk) {
        // Another status: the body is drained, and the download fails once it has ended.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || status.toInt() != 200)
            return;
        received += chunk.size();
        // Stops at the first byte beyond the announced size, so an endless body cannot fill the
        // disk.
        if (received > release.size)
            throw AppUpdateException(AppUpdateException::verify);
        if (file.write(chunk) != chunk.size())
            throw AppUpdateException(AppUpdateException::download);
        const double fraction = double(received) / double(release.size);
        // Listeners are told in steps of at least one percent, not for each chunk. With a size of
        // 1000000 and full chunks of 8192 bytes, the first reaches 0.008 and is passed over, the
        // second reaches 0.016 and is reported. The last byte is reported whatever the step.
        if (fraction - progress_.value_or(0.0) >= 0.01 || received == release.size)
            set_(AppUpdatePhase::downloading, fraction);
    });

    try {
        auto finished = pump.finished();
        co_await std::move(finished);
        if (!alive)
            throw AppUpdateException(AppUpdateException::download);
        // Tested first because a timeout also aborts the reply; the checks below could then report
        // a download error instead of a network one.
        if (pump.timedOut())
            throw AppUpdateException(AppUpdateException::network);
        const std::optional<int> status = pump.status();
        if (!status)
            throw AppUpdateException(AppUpdateException::network);
        if (*status != 200 || pump.failedInTransport())
            throw AppUpdateException(AppUpdateException::download);
        // Buffered bytes may reach the disk only now, so a full disk can show here rather than in
        // write().
        if (!file.flush())
            throw AppUpdateException(AppUpdateException::download);
        file.close();
        // Too many bytes were refused on arrival, so this catches a body that ended early.
        if (received != release.size)
            throw AppUpdateException(AppUpdateException::download);
    } catch (...) {
        // Closed before the removal, because Windows does not delete a file that this process
        // still holds open.
        file.close();
        removeQuietly(partial);
        throw;
    }

    // QFile::rename() does not overwrite, so an old installer that failed the digest check has to
    // go first.
    removeQuietly(target);
    if (!QFile::rename(partial, target)) {
        removeQuietly(partial);
        throw AppUpdateException(AppUpdateException::download);
    }
    co_return target;
}
