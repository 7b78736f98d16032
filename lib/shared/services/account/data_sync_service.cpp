#include "shared/services/account/data_sync_service.h"

#include "shared/utils/clock.h"

#include <QRegularExpression>
#include <atomic>

namespace {

DataSyncService *g_installed = nullptr;

} // namespace

namespace {
std::atomic<quint64> g_sessionSerial{0};
}

DataSyncSession::DataSyncSession(QString email, QString token, QVariant userId, std::optional<Instant> expiresAt)
    : email_(std::move(email)), token_(std::move(token)), userId_(std::move(userId)), expiresAt_(expiresAt),
      serial_(++g_sessionSerial)
{
}

bool DataSyncSession::isExpired() const { return expiresAt_ && *expiresAt_ <= Clock::instance().now(); }

QString DataSyncSession::parseUserId(const QVariant &userId)
{
    static const QRegularExpression digits(QStringLiteral("^[1-9][0-9]*$"));
    switch (userId.typeId()) {
    case QMetaType::QString: {
        const QString text = userId.toString();
        if (digits.match(text).hasMatch())
            return text;
        break;
    }
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        bool ok = false;
        const qlonglong value = userId.toLongLong(&ok);
        if (ok && value > 0)
            return QString::number(value);
        break;
    }
    default:
        break;
    }
    throw FormatError(QStringLiteral("Invalid calendar user ID"));
}

bool AccountDeletionNotice::canRevoke() const
{
    if (kind == Kind::deleted)
        return false;
    return !scheduledAt || *scheduledAt > Clock::instance().now();
}

DataSyncService &DataSyncService::instance()
{
    if (g_installed)
        return *g_installed;
    static LocalDataSyncService own;
    return own;
}

void DataSyncService::setInstance(DataSyncService *service) { g_installed = service; }

bool DataSyncService::hasEmailSession() const
{
    const SessionPtr s = session();
    if (!s || s->isExpired() || s->token().trimmed().isEmpty())
        return false;
    static const QRegularExpression email(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    if (!email.match(s->email().trimmed()).hasMatch())
        return false;
    return engine().phase() != QLatin1String("AUTH_REQUIRED");
}

void DataSyncService::requestEmailSignIn()
{
    if (lifetime_.ended())
        return;
    ++signInRequests_;
    signInRequestSignal_.notifyListeners();
    notifyListeners();
}

Task<SessionPtr> DataSyncService::requireEmailSession(bool requestSignIn)
{
    if (!initialized_)
        co_await initialize();
    if (hasEmailSession())
        co_return session();
    if (requestSignIn)
        requestEmailSignIn();
    throw EmailSignInRequired();
}

void DataSyncService::dismissAccountDeletionNotice(const AccountDeletionNotice &notice)
{
    if (!deletionNotice_ || !deletionNotice_->isSameAs(notice))
        return;
    setAccountDeletionNotice(std::nullopt);
}

bool DataSyncService::setAccountDeletionNoticePresenting(const AccountDeletionNotice &notice, bool presenting)
{
    if (!deletionNotice_ || !deletionNotice_->isSameAs(notice))
        return false;
    deletionNotice_->presenting = presenting;
    return true;
}

QString DataSyncService::requestLanguage(const QString &languageCode)
{
    const QString code = languageCode.toLower();
    if (code.startsWith(QLatin1String("zh")))
        return QStringLiteral("zh-CN");
    if (code == QLatin1String("ja") || code.startsWith(QLatin1String("ja-")))
        return QStringLiteral("ja-JP");
    return QStringLiteral("en-US");
}

void DataSyncService::setInitialized(std::optional<QString> error)
{
    initializationError_ = std::move(error);
    if (initialized_)
        return;
    initialized_ = true;
    notifyListeners();
}

void DataSyncService::setAccountDeletionNotice(std::optional<AccountDeletionNotice> notice)
{
    deletionNotice_ = std::move(notice);
    deletionNoticeSignal_.notifyListeners();
    notifyListeners();
}

LocalDataSyncService::LocalDataSyncService(ApiConfiguration configuration)
    : configuration_(std::move(configuration)), engine_(std::make_unique<DetachedCalendarSyncEngine>())
{
    engineListener_ = engine_->listen([this] {
        if (!lifetime_.ended())
            notifyChanged();
    });
}

Task<> LocalDataSyncService::initialize()
{
    setInitialized();
    co_return;
}
