// The account service's share of personal-data sync: when rounds run, that
// only one runs at a time, and what the pages and the sync indicator hear of them.

#include "shared/services/account/account_data_sync_service.h"
#include "shared/services/account/app_personal_data_store.h"
#include "shared/services/account/personal_data_sync_engine.h"
#include "shared/services/calendar_sync/calendar_sync_preferences_storage.h"
#include "shared/services/text/localized_messages.h"
#include "shared/utils/completion.h"

// The handle shared by everyone interested in the round in flight. `done` is completed on success
// and on failure alike, so those who wait on it learn only that the round is over; its exception
// goes to the caller that started it.
struct AccountDataSyncService::PersonalRun {
    Completion<> done;
};

void AccountDataSyncService::attachPersonalData(AppPersonalDataStore *store)
{
    if (personalEngine_ || !store)
        return;
    const std::shared_ptr<PreferencesStore> preferences = preferenceStore_();
    // Nothing has been set up yet at this point, so a later call can still attach once there is a
    // preferences store.
    if (!preferences)
        return;
    personalData_ = store;
    // The timers come before the listener below, because schedulePersonalSync_ drops every request
    // while `personalTimer_` is null.
    personalTimer_ = std::make_unique<ClockTimer>(*clock_);
    personalPeriodicTimer_ = std::make_unique<ClockTimer>(*clock_);
    personalEngine_ = std::make_unique<PersonalDataSyncEngine>(
        configuration_, std::make_shared<CalendarSyncPreferencesStorage>(preferences), *store,
        PersonalDataSyncEngine::Options{clock_, tls_});
    personalChanges_ = store->changes().listen([this](const PersonalDataType &type) {
        if (!signingOut_)
            activity().personalLocalChange();
        // Memo saves come in bursts while typing: they wait longer.
        schedulePersonalSync_(type == PersonalDataType::note ? personalMemoDelayMs : personalEditDelayMs);
    });
    // A session may have been there before the store was attached; the tick starts now in that
    // case.
    updatePersonalTimer_();
}

bool AccountDataSyncService::personalRoundWaiting() const { return personalTimer_ && personalTimer_->isActive(); }

void AccountDataSyncService::schedulePersonalSync_(qint64 delayMs)
{
    if (isDisposed() || !session_ || signingOut_ || !personalTimer_)
        return;
    // A later schedule replaces an earlier one, whatever their delays.
    personalTimer_->start(delayMs, [this] { runDetached(syncPersonalData_(false)); });
}

void AccountDataSyncService::schedulePersonalDataSyncNow()
{
    // Only brings a waiting round forward. With nothing waiting there is no unsent edit to hurry,
    // and no round is started.
    if (personalRoundWaiting())
        schedulePersonalSync_(0);
}

// Stops the tick and arms it again only in the foreground with a session and an engine. Call it
// after a change of any of these; the tick's own callback also comes through here to arm the next
// one.
void AccountDataSyncService::updatePersonalTimer_()
{
    if (!personalPeriodicTimer_)
        return;
    personalPeriodicTimer_->stop();
    if (isDisposed() || !foreground_ || !session_ || !personalEngine_)
        return;
    personalPeriodicTimer_->start(personalTickMs, [this] {
        // Decided before the timer is armed again. With a round started at 20 s, the tick at 30 s
        // sees a gap of 10000 ms, less than 25000, and skips; the tick at 60 s sees 40000 ms and
        // runs one.
        const bool due = !personalRoundWaiting() && !personalRun_ &&
                         (!lastPersonalRunAt_ || clock_->now().millis() - lastPersonalRunAt_->millis() >= personalTickGapMs);
        updatePersonalTimer_();
        if (due)
            runDetached(syncPersonalData_(false));
    });
}

void AccountDataSyncService::setPersonalStatus_(PersonalSyncStatus status)
{
    if (isDisposed() || status == personalStatus_)
        return;
    personalStatus_ = status;
    notifyChanged();
}

// Points the personal stores at the session's account, or at the guest's data when the session is
// null. It does not throw when the activation fails: `personalScope_` then stays empty, which
// makes personalRound_ bind again at the next request.
Task<> AccountDataSyncService::bindPersonalScope_(SessionPtr session)
{
    if (!personalEngine_)
        co_return;
    const auto alive = lifetime_.watch();
    // The raised generation makes every earlier binding and round stale, so neither can write its
    // outcome over this one.
    const qint64 generation = ++personalGeneration_;
    personalScope_.reset();
    if (personalTimer_)
        personalTimer_->stop();
    // The pause, the time of the last round and the wish for another round belong to the previous
    // scope and must not hold back or trigger rounds of the new one.
    personalRetryAt_.reset();
    lastPersonalRunAt_.reset();
    personalRerun_ = false;
    setPersonalStatus_(PersonalSyncStatus::idle);
    activity().personalStopped();
    try {
        std::optional<QString> userId;
        if (session)
            userId = DataSyncSession::parseUserId(session->userId());
        auto activating = personalData_->activate(userId);
        co_await std::move(activating);
        // The store's activation also returns normally when a newer one has overtaken it, so its
        // success alone does not prove that this session is bound. Only the latest generation may
        // set the scope.
        if (alive && !isDisposed() && personalGeneration_ == generation)
            personalScope_ = session;
    } catch (const std::exception &) {
        // The next round request binds again.
        if (alive && personalGeneration_ == generation)
            setPersonalStatus_(PersonalSyncStatus::retryLater);
    }
    if (alive)
        updatePersonalTimer_();
}

void AccountDataSyncService::releasePersonalScope_() { runDetached(bindPersonalScope_(nullptr)); }

Task<> AccountDataSyncService::syncPersonalData_(bool manual)
{
    const SessionPtr signedIn = session_;
    // Requests that cannot lead to a round end silently here, so timers may call this without
    // checking anything first.
    if (!personalEngine_ || !signedIn || signedIn->isExpired() || isDisposed() || signingOut_)
        co_return;
    const std::optional<QString> engineUser = engine_->surface().userId();
    // The calendar engine must already be bound to the same user and know its device id, which the
    // round sends along.
    if (!engineUser || *engineUser != DataSyncSession::parseUserId(signedIn->userId()) || !engine_->deviceId())
        co_return;
    // The pause after an unavailable service and an expired authorization stop only automatic
    // rounds; a manual request always gets its try.
    if (!manual && ((personalRetryAt_ && *personalRetryAt_ > clock_->now()) ||
                    personalStatus_ == PersonalSyncStatus::authExpired))
        co_return;

    const auto alive = lifetime_.watch();
    if (const std::shared_ptr<PersonalRun> running = personalRun_) {
        // One round at a time: automatic requests collapse into one more round after it.
        if (!manual)
            personalRerun_ = true;
        auto waiting = running->done.wait();
        co_await std::move(waiting);
        // The round that just ended may have begun before the user's latest edits, so a manual
        // request runs one of its own. If yet another round has started meanwhile, the nested call
        // waits for that one too. After a change of session the request lapses.
        if (manual && alive && session_ == signedIn) {
            auto again = syncPersonalData_(true);
            co_await std::move(again);
        }
        co_return;
    }

    // The manual round covers what the waiting one-shot was going to send.
    if (manual && personalTimer_)
        personalTimer_->stop();
    auto run = std::make_shared<PersonalRun>();
    // Published before the first suspension, so that a request arriving while this round waits
    // finds it and joins.
    personalRun_ = run;
    std::exception_ptr failure;
    try {
        auto round = personalRound_(signedIn);
        co_await std::move(round);
    } catch (...) {
        // Held back until the waiters are released and the slot is free; rethrowing here would
        // leave both stuck.
        failure = std::current_exception();
    }
    // Comes before the check of `alive`: the waiters must resume even when the service is gone,
    // and `run` is kept by this coroutine, not by the service.
    run->done.complete();
    if (!alive)
        co_return;
    if (personalRun_ == run)
        personalRun_.reset();
    // However many automatic requests came during the round, one more follows. A one-shot that is
    // already waiting serves the purpose, so it is left with its own delay.
    if (personalRerun_) {
        personalRerun_ = false;
        if (!personalRoundWaiting())
            schedulePersonalSync_(0);
    }
    if (failure)
        std::rethrow_exception(failure);
}

Task<> AccountDataSyncService::personalRound_(SessionPtr signedIn)
{
    const auto alive = lifetime_.watch();
    // Sessions are compared as objects, so a new session of the same user binds again. If binding
    // fails, the scope stays null, `stillOurs` is false and the round ends below with the status
    // the binding set.
    if (personalScope_ != signedIn) {
        auto binding = bindPersonalScope_(signedIn);
        co_await std::move(binding);
        if (!alive)
            co_return;
    }
    // Read after the binding, which raises the generation itself; an earlier reading would make
    // this round look stale at once.
    const qint64 generation = personalGeneration_;
    const auto stillOurs = [this, generation, signedIn] {
        return !signingOut_ && personalGeneration_ == generation && session_ == signedIn && personalScope_ == signedIn;
    };
    if (isDisposed() || !stillOurs())
        co_return;
    // The start of the round, not its end, is what the tick's gap is measured from.
    lastPersonalRunAt_ = clock_->now();
    setPersonalStatus_(PersonalSyncStatus::syncing);
    activity().personalRunStarted();

    const PersonalMergeLabels labels{
        LocalizedMessages::text(locale, QStringLiteral("core.personal_data.merge.base")),
        LocalizedMessages::text(locale, QStringLiteral("core.personal_data.merge.local")),
        LocalizedMessages::text(locale, QStringLiteral("core.personal_data.merge.server"))};
    PersonalSyncStatus status = PersonalSyncStatus::retryLater;
    try {
        // The engine gets a check it can ask during its work. `alive` is tested first, because
        // `stillOurs` reads members of the service.
        auto syncing = personalEngine_->synchronize(
            engine_->deviceId().value_or(QString()),
            [this, alive, stillOurs] { return alive && !isDisposed() && stillOurs(); }, labels, signedIn->token(),
            DataSyncSession::parseUserId(signedIn->userId()));
        status = co_await std::move(syncing);
    } catch (...) {
        if (alive)
            activity().personalStopped(true);
        throw;
    }
    if (!alive)
        co_return;
    if (isDisposed()) {
        activity().personalStopped(true);
        co_return;
    }
    if (!stillOurs()) {
        // A round that outlived its session or scope leaves no trace.
        activity().personalStopped(true);
        co_return;
    }
    activity().personalRunFinished(status, personalEngine_->uploadedCount());
    // A service reported unavailable at 10:00 gets no automatic round before 10:30 (1800 s). Any
    // other outcome lifts the pause, including one reached by a manual round within it.
    if (status == PersonalSyncStatus::unavailable)
        personalRetryAt_ = clock_->now().plusMillis(personalPauseMs);
    else
        personalRetryAt_.reset();
    // Set last, since it notifies the listeners, who then find the retry time already up to date.
    setPersonalStatus_(status);
}
