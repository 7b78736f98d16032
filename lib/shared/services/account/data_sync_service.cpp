/*
 * Parses, checks and stores account sessions, and runs the parts shared by account services:
 * choosing the process-wide service, deciding whether an e-mail session is usable, and announcing
 * sign-in requests and deletion notices. Session data arrives as server JSON or stored text, and
 * its user id is reduced to canonical decimal text by parseUserId. Service state is changed before
 * its signals fire, so listeners read the new value. The guest service at the end supplies no
 * session and relays its engine's notifications.
 */
#include "shared/services/account/data_sync_service.h"

#include "shared/services/account/account_data_sync_service.h"
#include "shared/services/text/localized_messages.h"
#include "shared/utils/clock.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"

#include <QDateTime>
#include <QRegularExpression>
#include <atomic>

namespace {

// Not owned. While set, it takes precedence over both default services in instance(); null brings
// them back into play.
DataSyncService *g_installed = nullptr;

} // namespace

namespace {
std::atomic<quint64> g_sessionSerial{0};
}

// The pre-increment gives the first session serial 1. A copy keeps its serial, while a session
// built again from the same values gets a new one.
DataSyncSession::DataSyncSession(QString email, QString token, QVariant userId, std::optional<Instant> expiresAt)
    : email_(std::move(email)), token_(std::move(token)), userId_(std::move(userId)), expiresAt_(expiresAt),
      serial_(++g_sessionSerial)
{
}

// A session without an expiry never expires, and one whose expiry equals the present moment is
// still valid.
bool DataSyncSession::isExpired() const { return expiresAt_ && *expiresAt_ < Clock::instance().now(); }

AccountDeletionProcessing::AccountDeletionProcessing(const QString &locale)
    : DataSyncException(LocalizedMessages::text(locale, QStringLiteral("core.account.deletion.processing")), serviceCode)
{
}

EmailSignInRequired::EmailSignInRequired(const QString &locale)
    : DataSyncException(LocalizedMessages::text(locale, messageKey))
{
}

namespace {

const QString kInvalidUserId = QStringLiteral("Invalid calendar user ID");
const QString kInvalidSession = QStringLiteral("Invalid email session");
constexpr quint64 kLargestWebInteger = 9007199254740991ULL;

bool isCanonicalUserId(const QString &text)
{
    // Leading zeros are refused so that one id has one spelling: "42" passes, "042" and "0" do
    // not.
    static const QRegularExpression digits(QStringLiteral("^[1-9][0-9]*$"));
    return digits.match(text).hasMatch();
}

QString positiveUserId(quint64 value, bool web)
{
    // The web limit is the largest integer up to which a double represents every whole number
    // exactly. Ids sent as text skip this check because their digits are kept as they are.
    if (value == 0 || (web && value > kLargestWebInteger))
        throw FormatError(kInvalidUserId);
    return QString::number(value);
}

} // namespace

QString DataSyncSession::parseUserId(const QVariant &userId, bool web)
{
    switch (userId.typeId()) {
    case QMetaType::QString: {
        const QString text = userId.toString();
        if (isCanonicalUserId(text))
            return text;
        break;
    }
    case QMetaType::Int:
    case QMetaType::LongLong: {
        const qlonglong value = userId.toLongLong();
        // The sign is tested before the cast; otherwise -1 would turn into a huge positive id.
        if (value > 0)
            return positiveUserId(quint64(value), web);
        break;
    }
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return positiveUserId(userId.toULongLong(), web);
    default:
        break;
    }
    throw FormatError(kInvalidUserId);
}

QString DataSyncSession::parseUserId(const Json &userId, bool web)
{
    if (userId.is_string()) {
        const QString text = json::fromStd(userId.get<std::string>());
        if (isCanonicalUserId(text))
            return text;
    } else if (userId.is_number_unsigned()) {
        // Unsigned numbers are taken first because is_number_integer also holds for them, and
        // reading a very large one as qint64 would change its value.
        return positiveUserId(userId.get<quint64>(), web);
    } else if (userId.is_number_integer()) {
        const qint64 value = userId.get<qint64>();
        if (value > 0)
            return positiveUserId(quint64(value), web);
    }
    throw FormatError(kInvalidUserId);
}

QString DataSyncSession::userIdFromResponse(const Json &user, bool web)
{
    const Json *strUid = json::find(user, "strUid");
    if (strUid && !strUid->is_null()) {
        if (!strUid->is_string())
            throw FormatError(kInvalidUserId);
        return parseUserId(*strUid, web);
    }
    // When neither key is present, the null Json passed on makes parseUserId throw.
    const Json *uid = json::find(user, "uid");
    return parseUserId(uid ? *uid : Json(), web);
}

std::optional<Instant> DataSyncSession::parseExpiry(const QString &text)
{
    const std::optional<iso8601::DateTimeParts> parts = iso8601::parse(text);
    if (!parts || !parts->hasTime)
        return std::nullopt;
    if (parts->offsetSeconds)
        return iso8601::parseInstant(text);
    // No zone: the device's local time.
    const QDate date(parts->date.year, parts->date.month, parts->date.day);
    // Built from whole seconds; the fraction is added below in microseconds, so a time ending in
    // .250000 contributes 250000 and loses nothing to millisecond rounding.
    const QDateTime local(date, QTime(parts->hour, parts->minute, parts->second), Qt::LocalTime);
    if (!local.isValid())
        return std::nullopt;
    return Instant::fromMicros(local.toMSecsSinceEpoch() * 1000 + parts->microsecond);
}

QByteArray DataSyncSession::toJsonText() const
{
    Json stored = Json::object();
    stored["email"] = json::toStd(email_);
    stored["token"] = json::toStd(token_);
    // Throws for an id that is not canonical, so such a session yields no stored text. An integer
    // id is written as text, which is also how it reads back.
    stored["userId"] = json::toStd(parseUserId(userId_));
    stored["expiresAt"] = expiresAt_ ? Json(json::toStd(iso8601::formatUtcMicros(*expiresAt_))) : Json();
    stored["version"] = 1;
    return json::dump(stored);
}

DataSyncSession DataSyncSession::fromJsonText(const QByteArray &text)
{
    Json stored;
    try {
        stored = json::parse(text);
    } catch (const FormatError &) {
        throw FormatError(kInvalidSession);
    }
    const std::optional<QString> email = json::optString(stored, "email");
    const std::optional<QString> token = json::optString(stored, "token");
    const Json *version = json::find(stored, "version");
    // Trimming serves only the blank test; the e-mail and token are kept with any surrounding
    // spaces. A version written as 1.0 is refused because it is not an integer.
    if (!stored.is_object() || !version || !version->is_number_integer() || *version != Json(1) || !email ||
        email->trimmed().isEmpty() || !token || token->trimmed().isEmpty())
        throw FormatError(kInvalidSession);
    const Json *userId = json::find(stored, "userId");
    const QString user = parseUserId(userId ? *userId : Json());
    const std::optional<QString> expires = json::optString(stored, "expiresAt");
    return DataSyncSession(*email, *token, user, expires ? parseExpiry(*expires) : std::nullopt);
}

bool AccountDeletionNotice::canRevoke() const
{
    // A completed deletion is final. Otherwise a missing time leaves the request revocable, and a
    // given time must still lie ahead.
    if (kind == Kind::deleted)
        return false;
    return !scheduledAt || *scheduledAt > Clock::instance().now();
}

DataSyncService &DataSyncService::instance()
{
    if (g_installed)
        return *g_installed;
    // The account service once the start-up has opened the preferences store
    // its engine keeps the account in; until then the guest service answers.
    // It lives until the process ends (never destroyed after the application object).
    static AccountDataSyncService *production = nullptr;
    // Retried on each call until production() returns a service. A reference obtained earlier may
    // therefore still be the guest service, so callers should ask again rather than keep it across
    // start-up.
    if (!production)
        production = AccountDataSyncService::production().release();
    if (production)
        return *production;
    static LocalDataSyncService own;
    return own;
}

void DataSyncService::setInstance(DataSyncService *service) { g_installed = service; }

bool DataSyncService::hasEmailSession() const
{
    // The local pointer keeps one session alive, so all the checks below judge the same one even
    // if the service replaces it.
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
    // Counted before notifying, so listeners of either signal see the new number.
    ++signInRequests_;
    signInRequestSignal_.notifyListeners();
    notifyListeners();
}

Task<SessionPtr> DataSyncService::requireEmailSession(bool requestSignIn)
{
    if (!initialized_)
        co_await initialize();
    // Tested after initialize, which may have brought in a session.
    if (hasEmailSession())
        co_return session();
    if (requestSignIn)
        requestEmailSignIn();
    throw EmailSignInRequired(locale);
}

void DataSyncService::dismissAccountDeletionNotice(const AccountDeletionNotice &notice)
{
    // A dialog still showing an older notice, say with another scheduled time, cannot clear the
    // one that replaced it.
    if (!deletionNotice_ || !deletionNotice_->isSameAs(notice))
        return;
    setAccountDeletionNotice(std::nullopt);
}

bool DataSyncService::setAccountDeletionNoticePresenting(const AccountDeletionNotice &notice, bool presenting)
{
    if (!deletionNotice_ || !deletionNotice_->isSameAs(notice))
        return false;
    // Changed without notifying. The flag is outside isSameAs, so the caller's copy still matches
    // afterwards.
    deletionNotice_->presenting = presenting;
    return true;
}

QString DataSyncService::requestLanguage(const QString &languageCode)
{
    const QString code = languageCode.toLower();
    if (code.startsWith(QLatin1String("zh")))
        return QStringLiteral("zh-CN");
    // The hyphen matters: "ja-JP" matches, while a different code such as "jav" falls through to
    // English.
    if (code == QLatin1String("ja") || code.startsWith(QLatin1String("ja-")))
        return QStringLiteral("ja-JP");
    return QStringLiteral("en-US");
}

void DataSyncService::setInitialized(std::optional<QString> error)
{
    // Later calls still replace the error, but only the first one notifies.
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
    // The subscription is declared after engine_, so it is destroyed before the engine it listens
    // to.
    engineListener_ = engine_->listen([this] {
        if (!lifetime_.ended())
            notifyChanged();
    });
}

Task<> LocalDataSyncService::initialize()
{
    // Completes without waiting on anything; repeated calls are harmless because setInitialized
    // notifies once.
    setInitialized();
    co_return;
}
