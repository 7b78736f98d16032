/*
 * Signs an account in and out over e-mail codes, keeps its session in the device's storage, and
 * drives the calendar engine and the personal data rounds for it. Sign-in, sign-out, guest import
 * and deletion share one lock flag, and an expiry waits until that flag is free. A session
 * generation counter and comparisons of the session pointer tell a resumed coroutine whether the
 * session it started with still counts. Since the service can be destroyed during a suspension,
 * coroutines take a lifetime watch first and test it before touching members again. A stored
 * follow-up record carries an account deletion across restarts.
 */
#include "shared/services/account/account_data_sync_service.h"

#include "shared/services/account/app_personal_data_store.h"
#include "shared/services/account/personal_data_sync_engine.h"
#include "shared/services/calendar_sync/account_calendar_sync_engine.h"
#include "shared/services/calendar_sync/calendar_sync_diagnostics.h"
#include "shared/services/calendar_sync/platform_sync_diagnostic_persistence.h"
#include "shared/services/calendar_sync/sync_failure_reporter.h"
#include "shared/services/platform/clock_http_exchange.h"
#include "shared/services/platform/method_channel_client.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/localized_messages.h"
#include "shared/utils/completion.h"
#include "shared/utils/json.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QUrlQuery>
#include <cmath>

namespace {

const QString kAccountBusy = QStringLiteral("An account operation is already in progress.");
const QString kIncompleteAnswer = QStringLiteral("The server returned an incomplete response.");
const QString kIdentityUnverified = QStringLiteral("The signed-in calendar identity could not be verified.");
const QString kSignInAccountChanged = QStringLiteral("Account changed. Please retry.");
const QString kGuestDataLeft = QStringLiteral("Import local calendars and finish synchronization before signing out.");
const QString kImportStage = QStringLiteral("ACTIVATION_OR_GUEST_IMPORT");
// This is 2^53 - 1. Up to here a double holds each whole number exactly; a larger user id read as
// a double may have lost its last digits.
constexpr double kLargestExactUid = 9007199254740991.0;

// Runs an account operation's body under the lock; the lock is let go and the
// expiry check runs whatever happened.
template <typename Body>
Task<> runUnderAccountLock(bool &lock, const Lifetime &lifetime, std::function<void()> after, Body body)
{
    // `lock` and `after` belong to the service, which may be destroyed while the body is
    // suspended. The watch stays usable after that and tells whether they may still be touched.
    const auto alive = lifetime.watch();
    // The failure is kept and thrown again at the end, so that the lock is released first.
    std::exception_ptr failure;
    try {
        // A lambda coroutine reads its captures through the closure object. `body` is a by-value
        // parameter living in this frame, so the captures last until the body has ended.
        auto running = body();
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive) {
        // The flag must fall before `after` runs: `checkExpiry_` returns at once while an
        // operation is in progress, and an expiry noticed during the operation would not be
        // started here.
        lock = false;
        after();
    }
    if (failure)
        std::rethrow_exception(failure);
}

// A failure report filed in the background: its id is of no use here.
Task<> fileFailureReport(Task<std::optional<QString>> filing) { co_await std::move(filing); }

// Id, name and colour must all match. A local calendar that was renamed or recoloured therefore
// counts as the user's own data and is not passed over.
bool isDefaultLocalCalendar(const MirvoCalendar &calendar)
{
    const MirvoCalendar &local = MirvoCalendar::local();
    return calendar.id() == local.id() && calendar.name() == local.name() && calendar.color() == local.color();
}

} // namespace

// ---------------------------------------------------------------- building

AccountDataSyncService::AccountDataSyncService(ApiConfiguration configuration,
                                               std::shared_ptr<SyncFailureReporter> reporter,
                                               std::shared_ptr<AccountSyncEngine> engine, Options options)
    : configuration_(std::move(configuration)), reporter_(std::move(reporter)), engine_(std::move(engine)),
      clock_(options.clock ? options.clock : &Clock::instance()), activity_(clock_), tls_(std::move(options.tls)),
      storage_([this] { return locale; }), preferences_(std::move(options.preferences))
{
    // A session token of one region or backend must not be used with another, so a mismatch throws
    // before any listener is attached.
    const ApiConfiguration &engineConfiguration = engine_->configuration();
    if (engineConfiguration.region() != configuration_.region() ||
        engineConfiguration.backend() != configuration_.backend())
        throw ArgumentError(
            QStringLiteral("Calendar login and synchronization must use the same server configuration."));
    engineListener_ = engine_->surface().listen([this] { onEngineChanged_(); });
    // The account is bound before the event is passed on, so that the activity is booked to the
    // engine's present user.
    engine_->setActivityCallback([this](const CalendarSyncActivity &event) {
        activity().bindAccount(engine_->surface().userId());
        activity().calendarActivity(event);
    });
}

// Disposing twice is harmless, because the second call returns at its first check.
AccountDataSyncService::~AccountDataSyncService() { dispose(); }

// Wires the service for real use. The answer is null when the device has no preferences store, so
// the caller must test it.
std::unique_ptr<AccountDataSyncService> AccountDataSyncService::production()
{
    const std::shared_ptr<PreferencesStore> store = DevicePreferences::store();
    if (!store)
        return nullptr;
    const ApiConfiguration &configuration = ApiConfiguration::current();
    // The persistence is made for the region's name, the same region the engine and the reporter
    // are configured with.
    auto persistence = std::make_shared<PlatformSyncDiagnosticPersistence>(regionName(configuration.region()));
    auto diagnostics = std::make_shared<CalendarSyncDiagnostics>([](const Json &) {});
    auto engine = std::make_shared<AccountCalendarSyncEngine>(configuration, diagnostics, store);
    auto reporter = std::make_shared<SyncFailureReporter>(configuration, persistence);
    auto binding = std::make_shared<AccountCalendarEngineBinding>(configuration, std::move(engine));
    return std::make_unique<AccountDataSyncService>(configuration, std::move(reporter), std::move(binding));
}

// ---------------------------------------------------------------- e-mail rules

QString AccountDataSyncService::normalizeEmail(const QString &text) { return text.trimmed().toLower(); }

bool AccountDataSyncService::validEmail(const QString &text)
{
    // \s of Unicode: an ideographic space inside the address is white space too.
    static const QRegularExpression rule(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    return rule.match(normalizeEmail(text)).hasMatch();
}

// Takes ASCII digits, not the digits of other scripts. Unlike the address, the code is not trimmed
// here, so " 123456" is refused.
bool AccountDataSyncService::validCode(const QString &code)
{
    static const QRegularExpression rule(QStringLiteral("^[0-9]{6}$"));
    return rule.match(code).hasMatch();
}

// ---------------------------------------------------------------- the wire

Task<AccountDataSyncService::Answer> AccountDataSyncService::exchange_(QByteArray method, QString pathAndQuery,
                                                                      QByteArray body, QString language,
                                                                      std::optional<QString> token,
                                                                      qint64 timeoutMs)
{
    // Taken before the first suspension; after the exchange it must be asked before any member is
    // read.
    const auto alive = lifetime_.watch();
    const QUrl url(configuration_.apiBaseUrl() + pathAndQuery);
    QNetworkRequest request(url);
    // A language named in the address wins over the argument, so the header and the query cannot
    // disagree.
    const QString lang = QUrlQuery(url).queryItemValue(QStringLiteral("lang"), QUrl::FullyDecoded);
    if (method == "POST")
        request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Accept-Language", (lang.isEmpty() ? language : lang).toUtf8());
    if (token)
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    for (const auto &[name, value] : configuration_.clientUsageHeaders(url))
        request.setRawHeader(name.toUtf8(), value.toUtf8());
    // Redirects are not followed, so the bearer token does not travel on to another address. A 3xx
    // answer comes back with its own status, which `post_` rejects.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Without a configuration of its own the request uses Qt's default TLS settings.
    if (tls_)
        request.setSslConfiguration(*tls_);
    // Made at the first request and dropped by `dispose`.
    if (!http_)
        http_ = std::make_unique<QNetworkAccessManager>();

    // The time limit runs on the service's clock, and the reply is read up to `maxReplyBytes`.
    auto exchanging = ClockHttpExchange::run(*http_, request, method, body, *clock_, timeoutMs, maxReplyBytes);
    const ClockHttpExchange answer = co_await std::move(exchanging);
    // A destroyed service and a cancelled exchange end alike for the caller.
    if (!alive || answer.outcome == ClockHttpExchange::Outcome::cancelled)
        throw DataSyncException(QStringLiteral("The account request was cancelled."));
    if (answer.outcome == ClockHttpExchange::Outcome::timedOut)
        throw DataSyncException(QStringLiteral("The account request timed out."));
    // An answer too large to read is no answer the service gives: it reads as one that does not decode.
    if (answer.outcome == ClockHttpExchange::Outcome::oversized)
        co_return Answer{answer.status, QByteArray()};
    if (answer.outcome == ClockHttpExchange::Outcome::failed)
        throw DataSyncException(QStringLiteral("The account request failed. Check your connection and try again."));
    // An HTTP error status is no exception at this level. A 500 is returned like a 200, and the
    // callers judge status and body.
    co_return Answer{answer.status, answer.body};
}

// Posts JSON and returns the whole decoded answer, envelope included, when the server reports
// success. Otherwise it throws the server's message, with the server's numeric code when there is
// one.
Task<Json> AccountDataSyncService::post_(QString pathAndQuery, Json body, std::optional<QString> token)
{
    // A null body is sent as an empty object, so the server still gets valid JSON.
    const QByteArray text = body.is_null() ? QByteArrayLiteral("{}") : json::dump(body);
    auto exchanging = exchange_("POST", pathAndQuery, text, requestLanguage(locale), token);
    const Answer answer = co_await std::move(exchanging);
    Json decoded;
    try {
        decoded = json::parse(answer.body);
    } catch (const std::exception &) {
        // Text that does not decode becomes null and is refused by the object check below, which
        // names the HTTP status.
        decoded = Json();
    }
    if (!decoded.is_object())
        throw DataSyncException(
            QStringLiteral("The server returned an invalid response (HTTP %1).").arg(answer.status));
    const Json *code = json::find(decoded, "code");
    const Json *status = json::find(decoded, "status");
    // `code` is the envelope unless it is missing or null. With {"code":null,"status":200} the
    // value 200 is taken from `status`.
    const Json *envelope = code && !code->is_null() ? code : status;
    const Json *success = json::find(decoded, "success");
    // Either sign of success is enough, but the HTTP status must be 2xx as well. HTTP 200 with
    // {"code":500,"msg":"Busy"} is a failure that reads "Busy".
    const bool succeeded = (success && success->is_boolean() && success->get<bool>()) ||
                           (envelope && envelope->is_number() && *envelope == Json(200));
    if (answer.status >= 200 && answer.status <= 299 && succeeded)
        co_return decoded;
    const std::optional<QString> msg = json::optString(decoded, "msg");
    const QString message = msg && !msg->trimmed().isEmpty()
                                ? *msg
                                : QStringLiteral("Request failed (HTTP %1).").arg(answer.status);
    // The order is the reverse of the envelope's: `status` comes first here. An answer with status
    // 409 and code 1 is thrown with 409.
    const Json *failureCode = status && !status->is_null() ? status : code;
    std::optional<qint64> kept;
    // A code that is missing or no whole number leaves the exception without one.
    // `requestAccountDeletion` relies on this to tell a refusal from a lost answer.
    if (failureCode && failureCode->is_number_integer())
        kept = json::asInt(*failureCode);
    throw DataSyncException(message, kept);
}

// ---------------------------------------------------------------- code and sign-in

Task<QString> AccountDataSyncService::sendCaptcha(QString email, QString languageCode)
{
    // A malformed address is refused here, before any request goes out.
    if (!validEmail(email))
        throw DataSyncException(QStringLiteral("Enter a valid email address."));
    Json body = {{"email", json::toStd(normalizeEmail(email))}};
    auto posting = post_(QStringLiteral("/login/email/verify?lang=") + requestLanguage(languageCode), body, {});
    const Json answer = co_await std::move(posting);
    // The text shown to the user is `data` when it is a string, otherwise `msg`. A successful
    // answer that yields no text counts as incomplete.
    std::optional<QString> text = json::optString(answer, "data");
    if (!text)
        text = json::optString(answer, "msg");
    if (!text || text->isEmpty())
        throw DataSyncException(kIncompleteAnswer);
    co_return *text;
}

Task<> AccountDataSyncService::login(QString email, QString code, QString languageCode, bool cancelDeletion,
                                     bool importGuests)
{
    // An expiry under way blocks a sign-in too, since both change the session and its stored key.
    if (operationInProgress_ || expiring_)
        throw DataSyncException(kAccountBusy);
    // Nothing suspends between the check and this line, so two calls cannot both get past it.
    operationInProgress_ = true;
    // The arguments are captured by copy, because the body goes on after suspensions.
    auto running = runUnderAccountLock(operationInProgress_, lifetime_, [this] { checkExpiry_(); }, [=, this]() -> Task<> {
        const auto alive = lifetime_.watch();
        // The stored session is read first. Otherwise start-up could still be working on the same
        // storage key while this sign-in writes it.
        auto starting = initialize();
        co_await std::move(starting);
        if (!alive)
            co_return;
        if (!validEmail(email) || !validCode(code))
            throw DataSyncException(QStringLiteral("Enter a valid email address and six-digit verification code."));
        // Marks this sign-in as the newest change of the session. If the counter has moved by the
        // checks below, something else changed the session and this sign-in gives up.
        const qint64 generation = ++sessionGeneration_;
        const QString normalized = normalizeEmail(email);
        Json body = {{"email", json::toStd(normalized)}, {"captcha", json::toStd(code)}};
        // When somebody is signed in already, the server gets that session's token along with the
        // code.
        if (session_)
            body["token"] = json::toStd(session_->token());
        if (cancelDeletion)
            body["cancelAccountDeletion"] = true;

        Json answer;
        try {
            auto posting = post_(QStringLiteral("/login/email?lang=") + requestLanguage(languageCode), body, {});
            answer = co_await std::move(posting);
        } catch (const DataSyncException &refused) {
            // The two deletion codes become exceptions of their own type, so a caller can tell
            // them from an ordinary refusal without comparing numbers.
            if (refused.code() == AccountDeletionPending::serviceCode)
                throw AccountDeletionPending(refused.message());
            if (refused.code() == AccountDeletionProcessing::serviceCode)
                throw AccountDeletionProcessing(languageCode);
            throw;
        }
        if (!alive)
            co_return;
        const Json *data = json::find(answer, "data");
        const std::optional<QString> rawToken = data ? json::optString(*data, "token") : std::nullopt;
        const Json *user = data ? json::find(*data, "user") : nullptr;
        // A session needs both the token and the user object. A blank token counts as missing,
        // although the server reported success.
        if (!rawToken || rawToken->trimmed().isEmpty() || !user || !user->is_object())
            throw DataSyncException(kIncompleteAnswer);
        const QString token = rawToken->trimmed();

        QString userId;
        try {
            // The id may need a second request, which is why the fresh token goes along before any
            // session exists.
            auto resolving = resolveLoginUserId(*user, normalized, languageCode, token);
            userId = co_await std::move(resolving);
        } catch (const FormatError &) {
            throw DataSyncException(kIncompleteAnswer);
        }
        if (!alive)
            co_return;
        // Without a readable `expires_time` the session is made with no expiry.
        const std::optional<QString> expires = json::optString(*data, "expires_time");
        auto fresh = std::make_shared<const DataSyncSession>(
            normalized, token, userId, expires ? DataSyncSession::parseExpiry(*expires) : std::nullopt);
        // An expired session is refused before it is stored, so the key written earlier is left as
        // it was.
        if (fresh->isExpired())
            throw DataSyncException(QStringLiteral("The server returned an expired session."));
        // The first check after the network calls, made before the stored key is replaced.
        if (sessionGeneration_ != generation)
            throw DataSyncException(kSignInAccountChanged);
        // Data of this account that a deletion left behind goes before the account comes back.
        if (deletionFollowUp_ && deletionFollowUp_->discardPending && deletionFollowUp_->userId == userId) {
            auto discarding = discardAccountData_(userId);
            co_await std::move(discarding);
            if (!alive)
                co_return;
        }

        // The key is written before the session is adopted. If the write throws, the sign-in fails
        // and the session in memory stays the one it was.
        auto writing = storage_.write(storedSessionKey(), QString::fromUtf8(fresh->toJsonText()));
        co_await std::move(writing);
        if (!alive)
            co_return;
        // The key now holds this session: an earlier sign-out has nothing left to remove.
        try {
            auto forgetting = forgetSignOuts_();
            co_await std::move(forgetting);
        } catch (const std::exception &) {
        }
        if (!alive)
            co_return;
        // Asked again, because storing and forgetting suspended in between.
        if (sessionGeneration_ != generation)
            throw DataSyncException(kSignInAccountChanged);
        session_ = fresh;
        locale = languageCode;
        lastError_.reset();
        // Coming back to an account ends its deletion follow-up. The notice on display is
        // withdrawn only when it is the one this record carries; another account's notice stays.
        if (deletionFollowUp_ && deletionFollowUp_->userId == userId) {
            if (deletionFollowUp_->notice && accountDeletionNotice() &&
                accountDeletionNotice()->isSameAs(*deletionFollowUp_->notice))
                setAccountDeletionNotice(std::nullopt);
            auto clearing = setDeletionFollowUp_(std::nullopt);
            co_await std::move(clearing);
            if (!alive)
                co_return;
        }
        // Listeners learn of the session before the first synchronization, which may take long.
        notifyChanged();
        // `activate_` records a failure in `lastError_` and does not throw it, so a first
        // synchronization that fails leaves the sign-in standing.
        auto activating = activate_(importGuests, false);
        co_await std::move(activating);
    });
    co_await std::move(running);
}

// Reads the user id from the sign-in answer and falls back on the server for one case: a `uid`
// that arrived as a floating number too large to be exact, with no `strUid` beside it.
Task<QString> AccountDataSyncService::resolveLoginUserId(Json user, QString email, QString languageCode, QString token)
{
    try {
        co_return DataSyncSession::userIdFromResponse(user, false);
    } catch (const FormatError &) {
        const Json *strUid = json::find(user, "strUid");
        const Json *uid = json::find(user, "uid");
        // If the id is refused, a `uid` of 1.2e19 leads to the request below, while 42.5 or a
        // missing `uid` passes the error on.
        const bool bigFloat = (!strUid || strUid->is_null()) && uid && uid->is_number_float() &&
                              std::isfinite(uid->get<double>()) && uid->get<double>() > kLargestExactUid;
        if (!bigFloat)
            throw;
    }
    // C++ allows no co_await inside a handler, so the request stands after it.
    auto verifying = verifyIdentity_(token, normalizeEmail(email), requestLanguage(languageCode));
    co_return co_await std::move(verifying);
}

// Asks the server whose token this is and returns that user's id. `email` must already be
// normalized, since it is compared as it stands.
Task<QString> AccountDataSyncService::verifyIdentity_(QString token, QString email, QString language)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("lang"), language);
    // The address carries the language in its query, and the token makes the server answer for
    // this very session. A failed connection passes through as its own error.
    auto exchanging = exchange_("GET", QStringLiteral("/userinfo?") + query.toString(QUrl::FullyEncoded), {},
                                language, token);
    const Answer answer = co_await std::move(exchanging);
    try {
        const Json body = json::parse(answer.body);
        const Json *status = json::find(body, "status");
        const Json *data = json::find(body, "data");
        // Stricter than `post_`: HTTP 200, `status` 200 and `success` true are all required,
        // because an identity is settled here.
        if (answer.status != 200 || !body.is_object() || !status || *status != Json(200) ||
            json::optBool(body, "success") != true || !data || !data->is_object())
            throw FormatError(QStringLiteral("Invalid identity response"));
        const std::optional<QString> shown = json::optString(*data, "email");
        const Json *bound = json::find(*data, "emailBound");
        // A missing `emailBound` is accepted and an explicit false is not. The address must be
        // there and match after normalizing.
        if (!shown || normalizeEmail(*shown) != email || (bound && *bound == Json(false)))
            throw FormatError(QStringLiteral("Email session identity does not match"));
        co_return DataSyncSession::userIdFromResponse(*data, false);
    } catch (const FormatError &) {
        // Whatever was wrong with the answer, the caller hears that the identity could not be
        // verified.
        throw DataSyncException(kIdentityUnverified);
    }
}

// ---------------------------------------------------------------- sign-out

Task<bool> AccountDataSyncService::logout()
{
    if (operationInProgress_ || expiring_)
        throw DataSyncException(kAccountBusy);
    operationInProgress_ = true;
    // The body returns no value, so its result leaves through a shared flag. It stays true unless
    // the server's sign-out fails.
    auto confirmed = std::make_shared<bool>(true);
    auto running = runUnderAccountLock(operationInProgress_, lifetime_, [this] { checkExpiry_(); }, [=, this]() -> Task<> {
        const auto alive = lifetime_.watch();
        auto starting = initialize();
        co_await std::move(starting);
        // Without a session there is nothing to do, and the call answers true.
        if (!alive || !session_)
            co_return;
        // Keeps the session past the reset below: its token is needed for the server, and the
        // whole of it for going back after a failure.
        const SessionPtr signedIn = session_;
        WorkspaceRepository *repo = repository();
        if (repo) {
            // Rolled back before the guest data is examined, so that the check below sees the
            // restored workspace.
            auto rollingBack = repo->rollbackGuestLogout();
            co_await std::move(rollingBack);
            if (!alive)
                co_return;
        }
        // Guest data or an unfinished import stops the sign-out while the session and the counters
        // are still untouched.
        if (hasGuestData() || engine_->surface().guestImportPending())
            throw DataSyncException(kGuestDataLeft);
        // A throw from here leaves the sign-out before any counter moves.
        auto checking = engine_->beginLogout();
        co_await std::move(checking);
        if (!alive)
            co_return;

        if (repo) {
            std::exception_ptr refused;
            try {
                // The guest check is handed over as a test, so it can be applied to the workspace
                // the repository passes in and not just to the one seen above.
                auto preparing = repo->beginGuestLogout([this](const Workspace &workspace) {
                    return !guestDataIn(workspace) && !engine_->surface().guestImportPending();
                });
                co_await std::move(preparing);
            } catch (...) {
                refused = std::current_exception();
            }
            if (!alive)
                co_return;
            if (refused) {
                // `beginLogout` has succeeded by now, so a refusal by the repository has to take
                // it back.
                engine_->cancelLogout();
                std::rethrow_exception(refused);
            }
        }
        // A start-up or sign-in still holding the old number will not adopt its session any more.
        ++sessionGeneration_;
        signingOut_ = true;
        // A personal round under way stops at its next check and records nothing.
        ++personalGeneration_;

        std::exception_ptr failed;
        bool keyRemoved = false;
        std::optional<QString> keyLeft;
        // The order matters. The engine stops, the guest workspace is cleared, the sign-out is
        // remembered, and then the key is removed. A throw from any step but the key's removal
        // leads to the undoing below.
        try {
            auto deactivating = engine_->deactivate(true);
            co_await std::move(deactivating);
            if (repo) {
                auto clearing = repo->clearGuestForLogout();
                co_await std::move(clearing);
            }
            // A session key that stays in the keyring would be adopted at the
            // next start: the sign-out is remembered first (a digest of the
            // token, never the token), so the key is removed at a later start
            // and never adopted; a sign-out that cannot remember that fails.
            auto remembering = rememberSignOut_(signedIn->token());
            co_await std::move(remembering);
            try {
                auto removing = storage_.remove(storedSessionKey());
                co_await std::move(removing);
                keyRemoved = true;
            } catch (const std::exception &error) {
                // Not a failure of the sign-out: the digest is stored, so `initialize_` refuses
                // this key. The reason is kept to tell the user afterwards.
                keyLeft = describeError(error);
            }
            if (keyRemoved) {
                // A digest left behind names a token that is gone: harmless.
                try {
                    auto forgetting = forgetSignOuts_();
                    co_await std::move(forgetting);
                } catch (const std::exception &) {
                }
            }
            // Comes last, because a throw from the steps before it still needs the rollback below.
            if (repo)
                repo->finishGuestLogout();
        } catch (...) {
            failed = std::current_exception();
        }
        if (!alive)
            co_return;
        // Undoes the sign-out: the engine's logout is cancelled, the guest workspace restored and
        // the engine activated again. `session_` was not reset yet, so the same session goes on.
        if (failed) {
            engine_->cancelLogout();
            try {
                if (repo) {
                    auto restoring = repo->rollbackGuestLogout();
                    co_await std::move(restoring);
                }
            } catch (...) {
                // A failure while undoing replaces the first one, so the caller hears the latest.
                failed = std::current_exception();
            }
            if (!alive)
                co_return;
            try {
                // Uses the token and user id kept at the beginning.
                auto reactivating = engine_->activate(requestLanguage(locale), timeZone, signedIn->token(),
                                                      DataSyncSession::parseUserId(signedIn->userId()));
                co_await std::move(reactivating);
            } catch (...) {
                failed = std::current_exception();
            }
            if (!alive)
                co_return;
            signingOut_ = false;
            notifyChanged();
            // The raised personal generation ended the round under way, so a new one is started in
            // the background.
            runDetached(syncPersonalData_(false));
            std::rethrow_exception(failed);
        }

        // The local steps are done; from here on the device counts as signed out, whatever the
        // server says.
        session_.reset();
        signingOut_ = false;
        releasePersonalScope_();
        lastError_.reset();
        // Set after the reset above, so that this message is the one that stays visible.
        if (keyLeft)
            lastError_ = LocalSessionStorageException(locale).message();
        reporter_->bind(std::nullopt, std::nullopt);
        notifyChanged();
        try {
            // The server is told last. When it cannot be reached the device stays signed out and
            // the caller gets false.
            auto posting = post_(QStringLiteral("/auth/logout"), Json::object(), signedIn->token());
            co_await std::move(posting);
        } catch (const std::exception &) {
            *confirmed = false;
        }
        // Signed out on the device, but the key is still in the keyring: say so.
        if (keyLeft)
            throw LocalSessionStorageException(locale);
    });
    co_await std::move(running);
    // False means signed out on this device without the server's confirmation.
    co_return *confirmed;
}

// ---------------------------------------------------------------- start-up and activation

Task<> AccountDataSyncService::initialize()
{
    auto running = startUp_.run(lifetime_, [this] { return initialize_(); });
    co_await std::move(running);
}

// Adopts the stored session if it was neither signed out nor expired, loads the deletion record,
// marks the service as initialized and activates the session. A storage failure is recorded, not
// thrown, so the application starts without an account.
Task<> AccountDataSyncService::initialize_()
{
    const auto alive = lifetime_.watch();
    if (initialized())
        co_return;
    // A sign-in or sign-out during the reads below is newer than the stored session and wins over
    // it.
    const qint64 generation = sessionGeneration_;
    std::optional<QString> failure;
    try {
        auto reading = storage_.read(storedSessionKey());
        const std::optional<QString> stored = co_await std::move(reading);
        if (!alive)
            co_return;
        auto listing = signedOutTokens_();
        const QStringList signedOut = co_await std::move(listing);
        if (!alive)
            co_return;
        if (stored) {
            // An exception while the stored text is read goes to the handlers below, and no
            // session is adopted.
            auto read = std::make_shared<const DataSyncSession>(DataSyncSession::fromJsonText(stored->toUtf8()));
            if (signedOut.contains(tokenDigest(read->token()))) {
                // Signed out before: never adopted; its key goes now, or at a later start.
                auto removing = storage_.remove(storedSessionKey());
                co_await std::move(removing);
                if (!alive)
                    co_return;
                // The digest goes only after the key is gone. If removing the key throws, the
                // digest stays and the next start refuses the key again.
                auto forgetting = forgetSignOuts_();
                co_await std::move(forgetting);
            } else if (read->isExpired()) {
                // An expired session is removed without an error message, and the start goes on
                // signed out.
                auto removing = storage_.remove(storedSessionKey());
                co_await std::move(removing);
                if (!alive)
                    co_return;
            } else if (sessionGeneration_ == generation) {
                session_ = read;
            }
        }
    } catch (const MissingChannelHandlerError &) {
        // A host without the session channel: a device that keeps no sessions.
    } catch (const std::exception &error) {
        // Kept in a local until the service is known to be alive, then shown as the last error and
        // passed to `setInitialized`.
        failure = describeError(error);
    }
    if (!alive)
        co_return;
    if (failure)
        lastError_ = failure;
    // Loaded before the service counts as initialized, so the record is in place when the
    // follow-up starts.
    auto loading = loadDeletionFollowUp_();
    co_await std::move(loading);
    if (!alive)
        co_return;
    setInitialized(failure);
    // Runs in the background, so that a slow server does not hold up the activation.
    startDeletionFollowUp_();
    // Guest data is imported as part of an automatic activation.
    if (session_) {
        auto activating = activate_(true, false);
        co_await std::move(activating);
    }
}

// Binds the personal data to the session, activates the engine, synchronizes and then imports
// guest data if asked. Failures end up in `lastError_` and in a report. After each suspension the
// session is compared with the one taken here, so a replaced session gets no further steps.
Task<> AccountDataSyncService::activate_(bool importGuests, bool manual)
{
    const auto alive = lifetime_.watch();
    const SessionPtr signedIn = session_;
    if (!signedIn)
        co_return;
    std::exception_ptr failure;
    try {
        // The binding is skipped when the personal data already belongs to this very session
        // object.
        if (personalScope_ != signedIn) {
            auto binding = bindPersonalScope_(signedIn);
            co_await std::move(binding);
            if (!alive)
                co_return;
        }
        if (session_ == signedIn && !isDisposed()) {
            // The language and time zone are handed over on each activation, with the id in its
            // parsed form.
            auto activating = engine_->activate(requestLanguage(locale), timeZone, signedIn->token(),
                                                DataSyncSession::parseUserId(signedIn->userId()));
            co_await std::move(activating);
        }
        if (alive && session_ == signedIn && !isDisposed()) {
            if (manual) {
                // A manual round waits for calendars and personal data together, so a failure of
                // either is reported.
                auto syncing = syncBoth_();
                co_await std::move(syncing);
            } else {
                // An automatic round waits for the calendars alone. The personal round runs beside
                // it, and its failure does not reach this method.
                runDetached(syncPersonalData_(false));
                auto syncing = engine_->synchronize();
                co_await std::move(syncing);
            }
        }
        // The import comes after the first synchronization. It is also run without guest data in
        // the workspace when an earlier import is still pending.
        if (alive && session_ == signedIn && importGuests && repository() &&
            (hasGuestData() || engine_->surface().guestImportPending())) {
            auto importing = importGuests_();
            co_await std::move(importing);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Success ends here as well. A failure that belongs to a session no longer in use is dropped.
    if (!alive || !failure || session_ != signedIn)
        co_return;
    try {
        // Thrown again just to learn its type and text.
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        lastError_ = describeError(error);
    } catch (...) {
        lastError_ = QStringLiteral("unknown failure");
    }
    // `lastError_` has to be set by now: with a stage given, the report takes its text from there
    // when the engine has no message.
    captureDiagnostics_(false, kImportStage);
    notifyChanged();
}

// ---------------------------------------------------------------- engine changes and expiry

QString AccountDataSyncService::engineSignature_() const
{
    // Activation count, phase, message hash and state version make up the signature. Activation 2
    // in phase COMPLETED without a message at version 7 gives "2:COMPLETED:null:7".
    const std::optional<QString> message = engine_->message();
    const QString messageHash = message ? QString::number(qHash(*message)) : QStringLiteral("null");
    return QStringLiteral("%1:%2:%3:%4")
        .arg(engine_->surface().activationCount())
        .arg(engine_->phase(), messageHash)
        .arg(engine_->stateVersion());
}

// Runs on each change the engine announces. It binds the reporter to the right account, files one
// report per settled state, and looks for an expired session.
void AccountDataSyncService::onEngineChanged_()
{
    if (isDisposed())
        return;
    activity().bindAccount(engine_->surface().userId());
    const std::optional<QString> engineUser = engine_->surface().userId();
    // The engine may still hold an earlier account, or none, while the session changes. Both ids
    // are compared in parsed form.
    const bool sameUser = session_ && engineUser && DataSyncSession::parseUserId(session_->userId()) == *engineUser;
    if (!sameUser) {
        reporter_->bind(std::nullopt, std::nullopt);
        // Forgotten together with the account, so that the first state of the next one is not
        // taken for a repeat.
        lastDiagnosticSignature_.reset();
    } else {
        reporter_->bind(DataSyncSession::parseUserId(session_->userId()), session_->token());
        // States passed through while a round runs are not reported; the one it ends in is.
        if (!engine_->syncing()) {
            const QString signature = engineSignature_();
            // The engine can announce the same state more than once, and the signature keeps that
            // down to one attempt at a report.
            if (signature != lastDiagnosticSignature_) {
                lastDiagnosticSignature_ = signature;
                captureDiagnostics_(false, std::nullopt);
            }
        }
    }
    // A completed round makes an older error out of date.
    if (engine_->phase() == QLatin1String("COMPLETED"))
        lastError_.reset();
    notifyChanged();
    // Placed last, after listeners have been told; this is where a phase of AUTH_REQUIRED leads to
    // the expiry.
    checkExpiry_();
}

// Collects the engine's state into a failure report. A manual call or one with a stage files it in
// any case; otherwise there must be a message or a failed change. Without a session, or with the
// engine on another user, nothing is filed.
void AccountDataSyncService::captureDiagnostics_(bool manual, std::optional<QString> stage)
{
    if (!session_)
        return;
    const QString userId = DataSyncSession::parseUserId(session_->userId());
    if (engine_->surface().userId() != userId)
        return;
    try {
        // Bound again here, because callers such as `activate_` do not come through the engine's
        // listener.
        reporter_->bind(userId, session_->token());
        const Json diagnostics = engine_->surface().getSyncDiagnostics();
        const std::optional<CalendarSyncFailure> failure = engine_->lastFailure();
        const std::optional<QString> message = engine_->message();
        // Stays 0 when the diagnostics hold no counts.
        qint64 failedChanges = 0;
        if (const Json *counts = json::find(diagnostics, "counts"))
            failedChanges = json::optInt(*counts, "failedChanges").value_or(0);
        // An automatic call after a clean round stops here. With two failed changes and no message
        // it goes on.
        if (!manual && !stage && !message && failedChanges == 0)
            return;
        // The failure's own code comes first, then a general code for a staged operation, then one
        // for a plain message. A manual report on a healthy state has none.
        std::optional<QString> errorCode;
        if (failure && failure->code())
            errorCode = QString::number(*failure->code());
        else if (stage)
            errorCode = QStringLiteral("OPERATION_FAILED");
        else if (message)
            errorCode = QStringLiteral("SYNC_FAILED");
        // The engine's message is preferred. `lastError_` stands in for staged operations, whose
        // failure the engine may know nothing of.
        std::optional<QString> text = message;
        if (!text && stage)
            text = lastError_;
        Json fieldErrors = Json::array();
        if (failure)
            for (const Json &fieldError : failure->fieldErrors())
                fieldErrors.push_back(fieldError);
        Json context = {{"hasGuestData", hasGuestData()},
                        {"guestImportPending", engine_->surface().guestImportPending()}};
        // Filed in the background; the caller does not wait for the network.
        runDetached(fileFailureReport(reporter_->capture(std::move(context), errorCode, text, std::move(fieldErrors), manual,
                                                  diagnostics,
                                                  stage ? QStringLiteral("OPERATION") : QStringLiteral("SYNC_STATUS"),
                                                  stage ? *stage : QStringLiteral("SYNC"))));
    } catch (const std::exception &) {
        // A report that cannot be made changes nothing.
    }
}

// Starts the expiry of the session once the engine asks for authentication. While an account
// operation holds the lock this does nothing, and the operation calls it again when it ends.
void AccountDataSyncService::checkExpiry_()
{
    if (isDisposed() || operationInProgress_)
        return;
    if (engine_->phase() != QLatin1String("AUTH_REQUIRED"))
        return;
    // Guards against a second expiry, since the engine can announce the same phase repeatedly.
    if (!session_ || expiring_)
        return;
    // Set before the coroutine starts, so a change announced meanwhile finds it taken.
    expiring_ = true;
    // The lambda object dies at the end of this statement while its coroutine goes on. Everything
    // it needs is therefore passed as a parameter, which is kept in the coroutine's frame, and
    // nothing is captured.
    runDetached([](AccountDataSyncService *self, SessionPtr session, Lifetime::Watch alive) -> Task<> {
        try {
            auto expiring = self->expire_(std::move(session));
            co_await std::move(expiring);
        } catch (...) {
        }
        // Cleared after success and failure alike, otherwise sign-in and sign-out would stay
        // blocked.
        if (alive)
            self->expiring_ = false;
    }(this, session_, lifetime_.watch()));
}

// Ends a session the server no longer accepts. The stored key goes first; if that fails the
// session stays and the error is shown.
Task<> AccountDataSyncService::expire_(SessionPtr expired)
{
    const auto alive = lifetime_.watch();
    if (isDisposed() || session_ != expired)
        co_return;
    try {
        // Recorded while the token is still at hand. The follow-up uses it to ask whether the
        // session ended because the account was deleted.
        recordExpiredFollowUp_(expired);
        auto removing = storage_.remove(storedSessionKey());
        co_await std::move(removing);
        // The session may have been replaced during the removal; a new one must not be reset here.
        if (!alive || isDisposed() || session_ != expired)
            co_return;
        ++sessionGeneration_;
        session_.reset();
        reporter_->bind(std::nullopt, std::nullopt);
        releasePersonalScope_();
        auto deactivating = engine_->deactivate(false);
        // Set and announced before the deactivation is awaited, so the user sees the reason
        // without waiting for the engine.
        lastError_ = expiredText;
        notifyChanged();
        co_await std::move(deactivating);
        // With the session gone, the record made above can be followed up.
        if (alive)
            startDeletionFollowUp_();
    } catch (const std::exception &error) {
        // Holds when removing the key failed. After a failed deactivation `session_` is already
        // empty, and the expiry text stays.
        if (alive && !isDisposed() && session_ == expired) {
            lastError_ = describeError(error);
            notifyChanged();
        }
    }
}

// ---------------------------------------------------------------- foreground, manual sync, guest data

void AccountDataSyncService::setForeground(bool foreground)
{
    // Compared with the previous state, so a repeated `true` does not count as a return to the
    // foreground.
    if (foreground && !foreground_)
        activity().armForegroundReturn();
    reporter_->setForeground(foreground);
    engine_->setForeground(foreground);
    foreground_ = foreground;
    // Each report of the foreground is also a new chance for a deletion follow-up that could not
    // finish.
    if (foreground)
        startDeletionFollowUp_();
    updatePersonalTimer_();
    // Coming forward asks for a personal round without delay unless one is already waiting. Going
    // to the background asks for one too.
    if (foreground && !personalRoundWaiting())
        schedulePersonalSync_(0);
    else if (!foreground)
        schedulePersonalDataSyncNow();
}

Task<> AccountDataSyncService::syncBoth_()
{
    // Both start at once; a failure of either passes on once both have ended.
    auto calendar = engine_->requestManualSync();
    auto personal = syncPersonalData_(true);
    std::exception_ptr failure;
    try {
        co_await std::move(calendar);
    } catch (...) {
        // Held back so that the personal round is still awaited.
        failure = std::current_exception();
    }
    try {
        co_await std::move(personal);
    } catch (...) {
        // When both fail, the calendar's failure is the one passed on.
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Synchronizes at the user's request. It returns quietly when an account operation, an expiry or a
// round is under way, or when nobody is signed in.
Task<> AccountDataSyncService::syncManually()
{
    if (operationInProgress_ || expiring_ || engine_->syncing() || !session_)
        co_return;
    const auto alive = lifetime_.watch();
    const SessionPtr signedIn = session_;
    const qint64 generation = sessionGeneration_;
    std::exception_ptr failure;
    try {
        // An unfinished import is taken up again through the activation, which runs both rounds
        // and then the import. `activate_` records failures itself, so on this path they are not
        // thrown.
        if (engine_->surface().guestImportPending()) {
            auto activating = activate_(true, true);
            co_await std::move(activating);
        } else {
            auto syncing = syncBoth_();
            co_await std::move(syncing);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A manual request files its report after success and failure alike, provided the session is
    // still the one it began with.
    if (alive && session_ == signedIn && sessionGeneration_ == generation)
        captureDiagnostics_(true, std::nullopt);
    if (failure)
        std::rethrow_exception(failure);
}

// Tells whether a workspace holds something the user would lose. One event that is not deleted is
// enough; otherwise the calendars decide.
bool AccountDataSyncService::guestDataIn(const Workspace &workspace) const
{
    for (const CalendarEvent &event : workspace.events())
        if (!event.isDeleted())
            return true;
    // Once an import is no longer pending, calendars equal to the archived ones count as imported
    // already.
    if (!engine_->surface().guestImportPending()) {
        if (const std::shared_ptr<const Workspace> archive = engine_->surface().guestImportArchive()) {
            // With "Work" in the archive and an unchanged "Work" in the workspace, the answer is
            // false. Renamed to "Job" it matches nothing, and the last loop finds a calendar that
            // is not the default one.
            bool allArchived = true;
            for (const MirvoCalendar &calendar : workspace.calendars()) {
                bool found = false;
                for (const MirvoCalendar &kept : archive->calendars())
                    found = found || (kept.id() == calendar.id() && kept.name() == calendar.name() &&
                                      kept.color() == calendar.color());
                allArchived = allArchived && found;
            }
            if (allArchived)
                return false;
        }
    }
    // Without a matching archive, any calendar other than the untouched default counts as guest
    // data.
    for (const MirvoCalendar &calendar : workspace.calendars())
        if (!isDefaultLocalCalendar(calendar))
            return true;
    return false;
}

bool AccountDataSyncService::hasGuestData() const
{
    WorkspaceRepository *repo = repository();
    // Without an open repository there is no guest data to speak of.
    return repo && guestDataIn(repo->workspace());
}

Task<> AccountDataSyncService::importGuestCalendars()
{
    if (operationInProgress_ || expiring_)
        throw DataSyncException(kAccountBusy);
    operationInProgress_ = true;
    // Unlike the import inside `activate_`, a failure here reaches the caller.
    auto running = runUnderAccountLock(operationInProgress_, lifetime_, [this] { checkExpiry_(); },
                             [this]() -> Task<> { return importGuests_(); });
    co_await std::move(running);
}

// Moves the guest workspace into the account: prepare, synchronize, then finalize on both sides.
// The local finalization waits until the engine reports the import as ready, so an earlier failure
// leaves the local data in place.
Task<> AccountDataSyncService::importGuests_()
{
    const auto alive = lifetime_.watch();
    WorkspaceRepository *repo = repository();
    if (!repo || !session_)
        throw DataSyncException(QStringLiteral("Open the local calendar workspace before importing."));
    const SessionPtr signedIn = session_;
    // A pending import goes on from its archive, so a second attempt sends what the first one
    // prepared even if the workspace has changed since.
    const std::shared_ptr<const Workspace> archived =
        engine_->surface().guestImportPending() ? engine_->surface().guestImportArchive() : nullptr;
    // The same source is used for preparing and for finalizing, whatever the workspace becomes
    // during the suspensions between.
    const Workspace source = archived ? *archived : repo->workspace();
    auto preparing = engine_->prepareGuestImport(source);
    co_await std::move(preparing);
    if (!alive)
        co_return;
    // Read after the preparation, since the migration id and the data epoch are needed to finalize
    // this particular import.
    const Json raw = engine_->surface().rawSnapshot();
    const Json *migration = json::find(raw, "guestMigration");
    const std::optional<QString> migrationId = migration ? json::optString(*migration, "id") : std::nullopt;
    const std::optional<QString> dataEpoch = json::optString(raw, "dataEpoch");
    if (!migrationId || !dataEpoch)
        throw DataSyncException(QStringLiteral("The local import was not prepared. Local data was retained."));
    auto syncing = engine_->synchronize();
    co_await std::move(syncing);
    if (!alive)
        co_return;
    // The synchronization can end without the import being through. That is an error here, and
    // nothing local has been finalized.
    if (session_ != signedIn || !engine_->guestImportReady())
        throw DataSyncException(
            QStringLiteral("The local import has not finished synchronizing. Local data was retained."));
    std::exception_ptr failure;
    try {
        // The engine's finalization is opened first, then the repository finalizes, and the engine
        // completes last. Completing earlier would mark the import as done with the local side
        // still open.
        auto beginning = engine_->beginGuestImportFinalization(*dataEpoch, *migrationId);
        co_await std::move(beginning);
        auto finalizing = repo->finalizeGuestMigration(source);
        co_await std::move(finalizing);
        // The account can change while the repository works; its import must then not be
        // completed.
        if (alive && session_ != signedIn)
            throw DataSyncException(QStringLiteral("Calendar account changed."));
        auto completing = engine_->completeGuestImport(*dataEpoch, *migrationId);
        co_await std::move(completing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    // Closes what `beginGuestImportFinalization` opened, after success and failure alike, and so
    // stands before the failure is thrown again.
    engine_->endGuestImportFinalization();
    if (failure)
        std::rethrow_exception(failure);
    notifyChanged();
}

// ---------------------------------------------------------------- remembered sign-outs

std::shared_ptr<PreferencesStore> AccountDataSyncService::preferenceStore_() const
{
    // A store passed in through the options wins over the device's own. The result can be null, so
    // callers test it.
    return preferences_ ? preferences_ : DevicePreferences::store();
}

// The SHA-256 of the token as 64 hex characters. It recognizes a token without letting anyone read
// it back from the preferences.
QString AccountDataSyncService::tokenDigest(const QString &token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Reads the remembered digests. No store, no entry or text that does not parse all give an empty
// list, and entries other than strings are skipped.
Task<QStringList> AccountDataSyncService::signedOutTokens_()
{
    const std::shared_ptr<PreferencesStore> store = preferenceStore_();
    if (!store)
        co_return QStringList();
    auto reading = store->get(configuration_.storageKey(signedOutKey));
    const std::optional<QString> text = co_await std::move(reading);
    QStringList digests;
    if (!text)
        co_return digests;
    try {
        const Json list = json::parse(*text);
        if (list.is_array())
            for (const Json &digest : list)
                if (digest.is_string())
                    digests << json::fromStd(digest.get<std::string>());
    } catch (const FormatError &) {
    }
    co_return digests;
}

// Adds the token's digest to the stored list. Without a store it throws, which makes `logout` undo
// itself instead of leaving a key that could be adopted later.
Task<> AccountDataSyncService::rememberSignOut_(QString token)
{
    const std::shared_ptr<PreferencesStore> store = preferenceStore_();
    if (!store)
        throw StateError(QStringLiteral("The preferences store is not open"));
    // The list is read and extended, so digests of earlier sign-outs whose key could not be
    // removed are kept.
    auto listing = signedOutTokens_();
    QStringList digests = co_await std::move(listing);
    const QString digest = tokenDigest(token);
    // Signing out the same token twice leaves a single entry.
    if (!digests.contains(digest))
        digests << digest;
    Json list = Json::array();
    for (const QString &d : digests)
        list.push_back(json::toStd(d));
    auto writing = store->set(configuration_.storageKey(signedOutKey), json::dumpString(list));
    co_await std::move(writing);
}

// Drops the whole list at once. Callers do this after the session key was removed or overwritten,
// when no remembered token can be in it.
Task<> AccountDataSyncService::forgetSignOuts_()
{
    const std::shared_ptr<PreferencesStore> store = preferenceStore_();
    if (!store)
        co_return;
    auto removing = store->remove(configuration_.storageKey(signedOutKey));
    co_await std::move(removing);
}

// ---------------------------------------------------------------- disposal

void AccountDataSyncService::dispose()
{
    if (isDisposed())
        return;
    // Ended first: a coroutine that resumes because of the steps below then finds its watch dead
    // and leaves the members alone.
    lifetime_.end();
    personalChanges_.reset();
    if (personalTimer_)
        personalTimer_->stop();
    if (personalPeriodicTimer_)
        personalPeriodicTimer_->stop();
    // Listener and callback are taken off before the engine is disposed, so its last changes do
    // not call back into this service.
    engineListener_ = {};
    engine_->setActivityCallback({});
    activity().dispose();
    engine_->dispose();
    reporter_->dispose();
    http_.reset();
}

// ---------------------------------------------------------------- account deletion
//
// The server's status, code and request, the end of the deleted session, and
// the follow-up record that makes sure the account's data leaves this device
// and the user is told, across restarts.

namespace {

const QString kInvalidDeletionRecord = QStringLiteral("Invalid account deletion record");

// Judges the envelope by the same rule as `post_`, for the status request, which goes through
// `exchange_` directly. {"code":500,"status":200} does not pass unless `success` is true.
bool passesEnvelope(const Json &answer)
{
    const Json *success = json::find(answer, "success");
    if (success && success->is_boolean() && success->get<bool>())
        return true;
    const Json *code = json::find(answer, "code");
    const Json *envelope = code && !code->is_null() ? code : json::find(answer, "status");
    return envelope && envelope->is_number() && *envelope == Json(200);
}

} // namespace

// ---------------------------------------------------------------- the record

namespace account_deletion {

// These words are stored in the record and read back by `fromJsonText`. Changing one would make
// records already on a device read as pending.
QString kindName(AccountDeletionNotice::Kind kind)
{
    switch (kind) {
    case AccountDeletionNotice::Kind::requested: return QStringLiteral("requested");
    case AccountDeletionNotice::Kind::pending: return QStringLiteral("pending");
    case AccountDeletionNotice::Kind::deleted: return QStringLiteral("deleted");
    }
    // Reached by a value outside the enumeration; it matches what an unknown word is read as.
    return QStringLiteral("pending");
}

// Reads a time in milliseconds. Anything missing, not numeric or out of range gives no time
// instead of an error.
std::optional<Instant> timeOf(const Json *value)
{
    if (!value || !value->is_number())
        return std::nullopt;
    // Read as a double, so a fraction is accepted and cut off at the end. The bound of 8.64e15 ms
    // is 100 million days of 86,400,000 ms and fits a qint64, so the cast cannot overflow.
    const double ms = value->get<double>();
    // Beyond this a date is no date the server means.
    if (!std::isfinite(ms) || std::fabs(ms) > 8.64e15)
        return std::nullopt;
    return Instant::fromMillis(qint64(ms));
}

} // namespace account_deletion

// Token and notice are written only when present. The notice's address is not stored apart, since
// it is the record's own.
QByteArray DeletionFollowUp::toJsonText() const
{
    Json out = {{"version", 1}, {"userId", json::toStd(userId)}, {"email", json::toStd(email)}};
    if (token)
        out["token"] = json::toStd(*token);
    out["discardPending"] = discardPending;
    if (notice) {
        Json n = {{"kind", json::toStd(account_deletion::kindName(notice->kind))}};
        if (notice->scheduledAt)
            n["scheduledAt"] = notice->scheduledAt->millis();
        out["notice"] = std::move(n);
    }
    return json::dump(out);
}

// Restores a record or throws FormatError. Version 1, the user id and the address are required;
// the other fields may be missing.
DeletionFollowUp DeletionFollowUp::fromJsonText(const QByteArray &text)
{
    Json read;
    try {
        read = json::parse(text);
    } catch (const FormatError &) {
        throw FormatError(kInvalidDeletionRecord);
    }
    const Json *version = read.is_object() ? json::find(read, "version") : nullptr;
    const std::optional<QString> userId = read.is_object() ? json::optString(read, "userId") : std::nullopt;
    const std::optional<QString> email = read.is_object() ? json::optString(read, "email") : std::nullopt;
    // A record of another version is refused as a whole, and `loadDeletionFollowUp_` then removes
    // it.
    if (!version || !version->is_number_integer() || *version != Json(1) || !userId || !email)
        throw FormatError(kInvalidDeletionRecord);
    DeletionFollowUp record;
    record.userId = *userId;
    record.email = *email;
    record.token = json::optString(read, "token");
    // Only an explicit true asks for the data to be discarded.
    record.discardPending = json::optBool(read, "discardPending") == true;
    if (const Json *n = json::find(read, "notice"); n && n->is_object()) {
        AccountDeletionNotice notice;
        const QString kind = json::optString(*n, "kind").value_or(QString());
        // An unknown or missing kind is read as pending.
        notice.kind = kind == QLatin1String("requested") ? AccountDeletionNotice::Kind::requested
                      : kind == QLatin1String("deleted") ? AccountDeletionNotice::Kind::deleted
                                                         : AccountDeletionNotice::Kind::pending;
        // Filled in from the record, because the stored notice has no address.
        notice.email = record.email;
        notice.scheduledAt = account_deletion::timeOf(json::find(*n, "scheduledAt"));
        record.notice = notice;
    }
    return record;
}

// One follow-up run, shared by those who ask for another while it is under way.
struct AccountDataSyncService::DeletionRun {
    Completion<> done;
};

// ---------------------------------------------------------------- the wire

Task<std::optional<AccountDeletionStatus>> AccountDataSyncService::accountDeletionStatus(QString token)
{
    // There are three outcomes. No value means the server could not be asked and the question
    // stays open, UNKNOWN means it answered without a usable status, and otherwise its own status
    // is returned.
    const QString language = requestLanguage(locale);
    Answer answer;
    try {
        // Uses a time limit of its own and not the one of the other requests.
        auto exchanging = exchange_("GET", QStringLiteral("/auth/account/deletion?lang=") + language, {}, language,
                                    token, deletionStatusTimeoutMs);
        answer = co_await std::move(exchanging);
    } catch (const DataSyncException &) {
        co_return std::nullopt;
    }
    // Server errors and rate limits pass, so they count as no answer: a 503 gives no value, while
    // a 401 gives UNKNOWN.
    if (answer.status >= 500 || answer.status == 429)
        co_return std::nullopt;
    AccountDeletionStatus unknown{QStringLiteral("UNKNOWN"), std::nullopt};
    Json decoded;
    try {
        decoded = json::parse(answer.body);
    } catch (const FormatError &) {
        co_return unknown;
    }
    if (answer.status != 200 || !decoded.is_object() || !passesEnvelope(decoded))
        co_return unknown;
    const Json *data = json::find(decoded, "data");
    const std::optional<QString> status = data && data->is_object() ? json::optString(*data, "status") : std::nullopt;
    if (!status)
        co_return unknown;
    co_return AccountDeletionStatus{*status, account_deletion::timeOf(json::find(*data, "scheduledAt"))};
}

Task<QString> AccountDataSyncService::sendAccountDeletionCaptcha(QString languageCode)
{
    // A deletion code can be sent only for a session that was signed in by e-mail.
    if (!session_ || !hasEmailSession())
        throw EmailSignInRequired(languageCode);
    auto posting = post_(QStringLiteral("/auth/account/deletion/verify?lang=") + requestLanguage(languageCode),
                         Json::object(), session_->token());
    const Json answer = co_await std::move(posting);
    // Unlike `sendCaptcha`, an answer with no text is accepted and gives an empty string.
    if (const std::optional<QString> data = json::optString(answer, "data"); data && !data->isEmpty())
        co_return *data;
    co_return json::optString(answer, "msg").value_or(QString());
}

Task<std::optional<AccountDeletionNotice>> AccountDataSyncService::requestAccountDeletion(QString code,
                                                                                          QString languageCode)
{
    if (operationInProgress_ || expiring_)
        throw DataSyncException(LocalizedMessages::text(languageCode, QStringLiteral("core.account.deletion.busy")));
    if (!session_ || !hasEmailSession())
        throw EmailSignInRequired(languageCode);
    const SessionPtr deleting = session_;
    auto result = std::make_shared<std::optional<AccountDeletionNotice>>();
    // The lock is handled by hand here, with the same duties as in `runUnderAccountLock`: release
    // it and check for an expiry after success and failure alike.
    operationInProgress_ = true;
    const auto alive = lifetime_.watch();
    std::exception_ptr failure;
    try {
        std::optional<Instant> scheduledAt;
        // Set when it is unclear whether the server took the request. The question is asked after
        // the handlers, where co_await is allowed.
        bool confirm = false;
        try {
            auto posting = post_(QStringLiteral("/auth/account/deletion?lang=") + requestLanguage(languageCode),
                                 Json{{"captcha", json::toStd(code)}}, deleting->token());
            const Json answer = co_await std::move(posting);
            const Json *receipt = json::find(answer, "data");
            // A success without a receipt is treated like a lost answer and leads to the status
            // request.
            if (!receipt || !receipt->is_object())
                throw FormatError(QStringLiteral("Missing receipt"));
            scheduledAt = account_deletion::timeOf(json::find(*receipt, "scheduledAt"));
        } catch (const DataSyncException &refused) {
            // A code means the server answered and refused, so the account stays and the caller is
            // told why. Without a code, as after a timeout, the request may have arrived.
            if (refused.code())
                throw;
            confirm = true;
        } catch (const std::exception &) {
            confirm = true;
        }
        if (!alive)
            co_return std::nullopt;
        if (confirm) {
            // The answer was lost: the server's status tells whether the request arrived.
            auto asking = accountDeletionStatus(deleting->token());
            const std::optional<AccountDeletionStatus> status = co_await std::move(asking);
            if (!alive)
                co_return std::nullopt;
            // Unless the server confirms the deletion, nothing on this device is touched.
            if (!status || !status->isDeletedOrPending())
                throw DataSyncException(
                    LocalizedMessages::text(languageCode, QStringLiteral("core.account.deletion.unconfirmed")));
            scheduledAt = status->scheduledAt;
        }
        AccountDeletionNotice notice{AccountDeletionNotice::Kind::requested, deleting->email(), scheduledAt, false};
        const QString userId = DataSyncSession::parseUserId(deleting->userId());
        // Stored before the session ends. If the application stops after this, the next start
        // still finds that the data must go and that the user must be told. No token is kept,
        // because the outcome is known.
        auto storing = setDeletionFollowUp_(DeletionFollowUp{userId, deleting->email(), std::nullopt, true, notice});
        co_await std::move(storing);
        if (!alive)
            co_return std::nullopt;
        // A session that has changed in the meantime is left alone.
        if (session_ == deleting) {
            auto ending = endDeletedSession_(deleting);
            co_await std::move(ending);
            if (!alive)
                co_return std::nullopt;
        }
        // Discards the data and shows the notice; `followUpRun_` does the work.
        auto following = runDeletionFollowUp();
        co_await std::move(following);
        if (!alive)
            co_return std::nullopt;
        // When the discard did not succeed the caller gets no notice back, and the record stays
        // for a later run.
        const bool discardLeft =
            deletionFollowUp_ && deletionFollowUp_->userId == userId && deletionFollowUp_->discardPending;
        if (!discardLeft)
            *result = notice;
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive) {
        // Released before the check, which does nothing while the flag is set.
        operationInProgress_ = false;
        checkExpiry_();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return *result;
}

// ---------------------------------------------------------------- the deleted session

Task<> AccountDataSyncService::endDeletedSession_(SessionPtr deleted)
{
    const auto alive = lifetime_.watch();
    // Session and personal rounds that began earlier see their number outdated and stop, as in
    // `logout`.
    ++sessionGeneration_;
    signingOut_ = true;
    ++personalGeneration_;
    if (personalTimer_)
        personalTimer_->stop();
    try {
        auto removing = storage_.remove(storedSessionKey());
        co_await std::move(removing);
    } catch (const std::exception &) {
        // The account is gone on the server: a key left behind signs nobody in.
    }
    if (!alive)
        co_return;
    // A session other than the deleted one is kept.
    if (session_ == deleted)
        session_.reset();
    signingOut_ = false;
    reporter_->bind(std::nullopt, std::nullopt);
    releasePersonalScope_();
    lastError_.reset();
    if (!isDisposed())
        notifyChanged();
}

// Removes what this device holds of one account: the engine's data, then the personal documents
// and their sync state. A throw stops it halfway, and the caller's record keeps the discard
// pending.
Task<> AccountDataSyncService::discardAccountData_(QString userId)
{
    auto discarding = engine_->discardAccount(userId);
    co_await std::move(discarding);
    const std::shared_ptr<PreferencesStore> store = preferenceStore_();
    if (!store)
        co_return;
    const QString stateKey = configuration_.storageKey(PersonalDataSyncEngine::stateKeyPrefix + userId);
    // For user id 42 the suffix is ".account.42", appended to the base key of each document.
    const QString account = QStringLiteral(".account.") + userId;
    const QStringList keys = {
        configuration_.storageKey(AppPersonalDataStore::templatesKey + account),
        configuration_.storageKey(AppPersonalDataStore::dateColorsKey + account),
        configuration_.storageKey(AppPersonalDataStore::memoKey + account),
        // The sync state last: while it stays, the documents above count as this account's.
        stateKey + PersonalDataSyncEngine::setAsideSuffix,
        stateKey,
    };
    const auto alive = lifetime_.watch();
    // One after another in the order of the list. Removing them at once could lose the sync state
    // while a document is still there.
    for (const QString &key : keys) {
        auto removing = store->remove(key);
        co_await std::move(removing);
        if (!alive)
            co_return;
    }
}

// ---------------------------------------------------------------- storing the record

Task<> AccountDataSyncService::setDeletionFollowUp_(std::optional<DeletionFollowUp> record)
{
    // Memory changes first and storage follows. A storage failure is not thrown but noted in
    // `deletionWritePending_`, so callers can go on.
    deletionFollowUp_ = std::move(record);
    // Each change gets a new number, by which runs and writes under way notice that the record was
    // replaced.
    ++deletionSerial_;
    const auto alive = lifetime_.watch();
    const quint64 serial = deletionSerial_;
    try {
        if (deletionFollowUp_) {
            auto writing = storage_.write(storedDeletionKey(), QString::fromUtf8(deletionFollowUp_->toJsonText()));
            co_await std::move(writing);
        } else {
            auto removing = storage_.remove(storedDeletionKey());
            co_await std::move(removing);
        }
        // An older write must not speak for a newer one. If write 5 ends after change 6 has begun,
        // the flag is left to write 6.
        if (alive && serial == deletionSerial_)
            deletionWritePending_ = false;
    } catch (const std::exception &) {
        // The record in memory is the truth; the next run writes it again.
        if (alive && serial == deletionSerial_)
            deletionWritePending_ = true;
    }
}

// Reads the stored record into memory. A host without the storage channel counts as having none,
// while a storage that fails is asked again by the next run.
Task<> AccountDataSyncService::loadDeletionFollowUp_()
{
    const auto alive = lifetime_.watch();
    std::optional<QString> stored;
    try {
        auto reading = storage_.read(storedDeletionKey());
        stored = co_await std::move(reading);
    } catch (const MissingChannelHandlerError &) {
        co_return;
    } catch (const std::exception &) {
        // A keyring that does not answer now may hold the only trace that data must still go.
        if (alive)
            deletionLoadPending_ = true;
        co_return;
    }
    if (!alive)
        co_return;
    deletionLoadPending_ = false;
    if (!stored)
        co_return;
    bool unreadable = false;
    try {
        DeletionFollowUp read = DeletionFollowUp::fromJsonText(stored->toUtf8());
        // A record made since (a session expiry) is newer than the one read late.
        if (!deletionFollowUp_) {
            deletionFollowUp_ = std::move(read);
            // Counts as a change like any other, so a step under way notices it.
            ++deletionSerial_;
        }
    } catch (const FormatError &) {
        // Only noted here; the removal needs a co_await, which a handler does not allow.
        unreadable = true;
    }
    if (!unreadable)
        co_return;
    try {
        // A record that cannot be read would fail at each start. If it cannot be removed now, the
        // next load tries again.
        auto removing = storage_.remove(storedDeletionKey());
        co_await std::move(removing);
    } catch (const std::exception &) {
    }
}

// Leaves a record from which the follow-up can find out why the session ended. An earlier record
// that still has its token, or is of the same user, is replaced.
void AccountDataSyncService::recordExpiredFollowUp_(const SessionPtr &expired)
{
    const QString userId = DataSyncSession::parseUserId(expired->userId());
    // A deletion of another account still waiting for its discard or notice is kept.
    if (deletionFollowUp_ && !deletionFollowUp_->token && deletionFollowUp_->userId != userId)
        return;
    // Nothing is discarded on a mere expiry: `discardPending` stays false until the server has
    // confirmed a deletion.
    runDetached(setDeletionFollowUp_(DeletionFollowUp{userId, expired->email(), expired->token(), false, std::nullopt}));
}

// Dismisses the notice on display and takes it out of the stored record, so that it does not come
// back at the next start.
void AccountDataSyncService::dismissAccountDeletionNotice(const AccountDeletionNotice &notice)
{
    DataSyncService::dismissAccountDeletionNotice(notice);
    // A notice that is not the one in the record leaves the record as it is.
    if (!deletionFollowUp_ || !deletionFollowUp_->notice || !deletionFollowUp_->notice->isSameAs(notice))
        return;
    std::optional<DeletionFollowUp> next;
    // The record lives on without its notice while data still has to go. Otherwise `next` stays
    // empty and the record is removed.
    if (deletionFollowUp_->discardPending) {
        next = deletionFollowUp_;
        next->notice.reset();
    }
    runDetached(setDeletionFollowUp_(std::move(next)));
}

// ---------------------------------------------------------------- the follow-up run

void AccountDataSyncService::startDeletionFollowUp_() { runDetached(runDeletionFollowUp()); }

// Lets one run go on at a time. A second caller waits for the first one's end, and failures inside
// the run are not passed on.
Task<> AccountDataSyncService::runDeletionFollowUp()
{
    // The local copy keeps the completion alive while waiting, even when the member is reset
    // meanwhile.
    if (const std::shared_ptr<DeletionRun> running = deletionRun_) {
        auto joining = running->done.wait();
        co_await std::move(joining);
        co_return;
    }
    auto run = std::make_shared<DeletionRun>();
    // Set before the first suspension, so later callers join this run.
    deletionRun_ = run;
    const auto alive = lifetime_.watch();
    try {
        auto following = followUpRun_();
        co_await std::move(following);
    } catch (...) {
    }
    // Cleared before the waiters are woken: one that asks again right away must start a new run
    // and not join a finished one.
    if (alive && deletionRun_ == run)
        deletionRun_.reset();
    // The local pointer still owns the run, so waiters are released even when the service is gone.
    run->done.complete();
}

// Makes up for a load or write that failed earlier, then takes steps until one reports that
// nothing is left to do at present.
Task<> AccountDataSyncService::followUpRun_()
{
    const auto alive = lifetime_.watch();
    if (deletionLoadPending_) {
        auto loading = loadDeletionFollowUp_();
        co_await std::move(loading);
        if (!alive)
            co_return;
    }
    if (deletionWritePending_) {
        // Writes the record in memory again. An empty one means the removal is tried again.
        auto writing = setDeletionFollowUp_(deletionFollowUp_);
        co_await std::move(writing);
        if (!alive)
            co_return;
    }
    // A step answers true when the record changed beneath it. The bound keeps a record that goes
    // on changing from holding the run forever.
    for (int step = 0; step < deletionFollowUpSteps; ++step) {
        if (isDisposed() || !deletionFollowUp_)
            co_return;
        auto stepping = followUpStep_();
        const bool again = co_await std::move(stepping);
        if (!alive || !again)
            co_return;
    }
}

// Takes the record as far as it will go: learn from the server whether the account is deleted,
// discard its data, then show the notice. Returns true when the record was replaced and should be
// looked at afresh. The caller makes sure there is a record.
Task<bool> AccountDataSyncService::followUpStep_()
{
    const auto alive = lifetime_.watch();
    // Worked on as a copy, because the member can be replaced during each suspension.
    DeletionFollowUp record = *deletionFollowUp_;
    const quint64 serial = deletionSerial_;
    const auto replaced = [this, serial] { return deletionSerial_ != serial; };

    if (record.token) {
        auto asking = accountDeletionStatus(*record.token);
        const std::optional<AccountDeletionStatus> status = co_await std::move(asking);
        if (!alive || isDisposed())
            co_return false;
        // The answer belongs to an older record, so nothing is done with it.
        if (replaced())
            co_return true;
        // The server could not be asked. The record keeps its token for a later run.
        if (!status)
            co_return false;
        // The account is neither deleted nor awaiting deletion, so the session just expired. The
        // record goes and the data stays.
        if (!status->isDeletedOrPending()) {
            auto clearing = setDeletionFollowUp_(std::nullopt);
            co_await std::move(clearing);
            co_return false;
        }
        const bool deleted = status->status == QLatin1String("DELETED");
        // The question is settled, so the token is dropped. The new state is stored before any
        // data is touched, and a restart then goes on with the discard.
        record.token.reset();
        record.discardPending = true;
        record.notice = AccountDeletionNotice{deleted ? AccountDeletionNotice::Kind::deleted
                                                      : AccountDeletionNotice::Kind::pending,
                                              record.email, status->scheduledAt, false};
        auto storing = setDeletionFollowUp_(record);
        co_await std::move(storing);
        if (!alive)
            co_return false;
        // The notice now explains the end of the session, in place of the expiry message.
        if (!session_)
            lastError_.reset();
        if (!isDisposed())
            notifyChanged();
    }

    if (record.discardPending) {
        // Taken anew, since storing the record above has raised the number.
        const quint64 before = deletionSerial_;
        // The user is back in this account, whose data is in use again. Discarding it now would
        // empty a live session.
        if (session_ && DataSyncSession::parseUserId(session_->userId()) == record.userId) {
            auto clearing = setDeletionFollowUp_(std::nullopt);
            co_await std::move(clearing);
            co_return false;
        }
        WorkspaceRepository *repo = repository();
        // Decided before the discard, which may change what the engine reports. The guest
        // workspace is kept when somebody is signed in, when it holds guest data, or when an
        // import into this account is pending.
        const bool keepGuest = session_ || (repo && guestDataIn(repo->workspace())) ||
                               (engine_->surface().userId() == record.userId && engine_->surface().guestImportPending());
        try {
            auto discarding = discardAccountData_(record.userId);
            co_await std::move(discarding);
        } catch (const std::exception &) {
            if (alive && !isDisposed()) {
                // The discard stays pending in the record, so a later run tries again.
                lastError_ = LocalizedMessages::text(locale, QStringLiteral("core.account.deletion.cleanup.failed"));
                notifyChanged();
            }
            co_return false;
        }
        if (!alive || isDisposed())
            co_return false;
        // Replaced during the discard: the next step judges the new record.
        if (deletionSerial_ != before)
            co_return true;
        if (!keepGuest && repo) {
            try {
                // The test runs again on the workspace the repository passes, as guest data may
                // have been added since. A failure here does not hold up the rest.
                auto clearing = repo->clearGuestForAccountDeletion(
                    [this](const Workspace &workspace) { return !guestDataIn(workspace); });
                co_await std::move(clearing);
            } catch (const std::exception &) {
            }
            if (!alive)
                co_return false;
        }
        // Stored after the discard went through, so a stop before this point repeats the discard
        // instead of skipping it.
        record.discardPending = false;
        auto storing = setDeletionFollowUp_(record);
        co_await std::move(storing);
        if (!alive || isDisposed())
            co_return false;
        lastError_.reset();
        notifyChanged();
    }

    // The number also moves through this step's own writes, so the content decides. If it went
    // from 4 to 5 by storing this same record, the step goes on; if the user dismissed the notice
    // meanwhile, the texts differ and a new step begins.
    if (deletionSerial_ != serial && !(deletionFollowUp_ && deletionFollowUp_->userId == record.userId &&
                                       deletionFollowUp_->toJsonText() == record.toJsonText()))
        co_return true;
    // Nothing left to discard and nothing to tell, so the record has served its purpose.
    if (!record.notice) {
        auto clearing = setDeletionFollowUp_(std::nullopt);
        co_await std::move(clearing);
    } else if (!isDisposed() && !accountDeletionNotice()) {
        // Shown when no other notice is on display. The record stays stored until the notice is
        // dismissed, so a restart shows it again.
        setAccountDeletionNotice(record.notice);
    }
    co_return false;
}
