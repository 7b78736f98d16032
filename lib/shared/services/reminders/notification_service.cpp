/*
 * Keeps the pending reminders and the taskbar badge in step with the workspace, and passes toast
 * activations on to the shell. Changes in the repository or the data sync lead to requestRefresh,
 * which compares a signature and queues a reschedule; that pass reads what is pending, places the
 * plan and cancels the rest. Passes, snoozes and deliveries by the service's own timers take turns
 * on one serial chain. A generation counter, raised by newer requests, lets a running pass notice
 * after a wait that it is out of date. Reminders live either with the host or in timers_,
 * depending on hostMode_.
 */
#include "shared/services/reminders/notification_service.h"

#include "shared/services/account/data_sync_service.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/platform/method_channel_client.h"
#include "shared/services/reminders/badge_service.h"
#include "shared/services/reminders/event_reminder_plan.h"
#include "shared/services/reminders/reminder_toast_content.h"
#include "shared/services/statistics/statistics_dataset.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/app_strings.h"
#include "shared/services/text/language_service.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <algorithm>

namespace {

const QString kUnavailable = QStringLiteral("reminders_unavailable");
// Work on the UI thread between two turns of its event loop.
constexpr std::chrono::microseconds kSlice{4000};

// Stricter than QVariant::toBool, which also accepts a non-zero number: a reply counts as yes only
// when it is a real bool.
bool isTrue(const QVariant &value) { return value.typeId() == QMetaType::Bool && value.toBool(); }


// Runs `fn` after the current work, as a microtask would.
void soon(std::function<void()> fn)
{
    // Without an application object there is no event loop to post to, so `fn` has run by the time
    // this returns.
    if (auto *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
    else
        fn();
}

Workspace withoutBadge(const Workspace &workspace)
{
    // Starts from the complete bag so that the other settings in it are carried along with the
    // changed one.
    Json bag = workspace.settings().japan().toJson();
    bag["appIconBadge"] = 0;
    Json changes = Json::object();
    changes["japan"] = std::move(bag);
    return workspace.copyWith({.settings = workspace.settings().copyWith(changes)});
}

} // namespace

NotificationService &NotificationService::instance()
{
    // Left alive at exit: the repository it listens to may already be gone.
    static NotificationService *service = new NotificationService();
    return *service;
}

NotificationService::NotificationService(ToastNotificationLibrary &library) : library_(&library) {}

NotificationService::~NotificationService()
{
    // Ended before detach, so that a coroutine resumed later finds its watch expired and leaves
    // before it uses the service.
    lifetime_.end();
    detach();
}

bool NotificationService::stale(const Lifetime::Watch &alive, quint64 generation) const
{
    // The watch is tested first, so that generation_ is not read once the service is gone.
    return !alive || generation_ != generation;
}

void NotificationService::armTimer(std::unique_ptr<ClockTimer> &timer, Instant due, std::function<void()> fn)
{
    if (!timer)
        timer = std::make_unique<ClockTimer>(Clock::instance());
    timer->startAt(due, std::move(fn));
}

void NotificationService::stopTimer(std::unique_ptr<ClockTimer> &timer)
{
    if (timer)
        timer->stop();
}

AppStrings NotificationService::strings() const
{
    // Lets texts be asked for before attach or initialize: a service without tables stands in for
    // the language, and the setting falls back to "system".
    static const LanguageService noTables{QString()};
    const QString setting = repository_ ? repository_->workspace().settings().language() : QStringLiteral("system");
    return (language_ ? *language_ : noTables).strings(setting, PlatformLocale::system());
}

QString NotificationService::notificationBody(const CalendarEvent &event, const AppSettings &settings,
                                              const AppStrings &strings, Instant reminder)
{
    return ReminderToastContent::notificationBody(event, settings, strings, reminder);
}

// ---- start-up and sources

Task<> NotificationService::initialize()
{
    // Taken before the first wait. The service may be destroyed during any wait below, so the
    // watch is tested after each one before members are touched.
    const auto alive = lifetime_.watch();
    if (!supported())
        co_return;
    // A language service given by attach is used as it is; an own one is made only when there is
    // none yet.
    if (!language_) {
        ownLanguage_ = std::make_unique<LanguageService>();
        language_ = ownLanguage_.get();
    }
    auto loading = language_->initialize();
    co_await std::move(loading);
    if (!alive)
        co_return;

    const QString appName = strings().appName();
    auto started = library_->initialize(appName, appUserModelId, activatorClassId,
                                        [this, alive](const ToastNotificationLibrary::Activation &activation) {
                                            // The library may report an activation after this
                                            // service has ended, hence the watch inside the
                                            // callback.
                                            if (alive)
                                                receiveResponse(activation);
                                        });
    const bool ready = co_await std::move(started);
    if (!alive)
        co_return;
    // While this is false, reschedule, refreshBadge and snoozeOnChain leave without doing
    // anything.
    initialized_ = ready;
    if (!initialized_)
        co_return;

    auto asked = MethodChannelClient::instance().invokeMethod(remindersChannel, QString::fromLatin1(channels::reminders::isRegistered), {});
    const ChannelReply reply = co_await std::move(asked);
    if (!alive)
        co_return;
    if (reply.isError())
        throw PlatformChannelError(reply.code, reply.message, reply.details);
    // Decides who holds the reminders. A successful reply of true hands them to the host over the
    // channel; any other reply that is not an error means they run on timers in this process.
    hostMode_ = reply.isSuccess() && isTrue(reply.value);
}

void NotificationService::attach(WorkspaceRepository &repository, LanguageService &language, DataSyncService &dataSync)
{
    // The pointers are set before the listeners and the forced request, since requestRefresh
    // returns at once without them. The three objects are not owned and must stay alive until
    // detach.
    repository_ = &repository;
    language_ = &language;
    dataSync_ = &dataSync;
    repositoryListener_ = repository.listen([this] { requestRefresh(); });
    dataSyncListener_ = dataSync.listen([this] { requestRefresh(); });
    requestRefresh(true);
}

void NotificationService::detach()
{
    // The listeners go first so that no change can ask for a refresh while the rest is taken
    // apart.
    repositoryListener_.reset();
    dataSyncListener_.reset();
    repository_ = nullptr;
    dataSync_ = nullptr;
    // Back to the language service made by initialize, or to none when attach had supplied it from
    // the start.
    language_ = ownLanguage_.get();
    lastSignature_.reset();
    // A pass still waiting sees the new number at its next check and stops. timers_ is left alone;
    // a timer that fires while detached is dropped by deliverWindowsReminder.
    ++generation_;
    ++badgeGeneration_;
    nextWake_.reset();
    stopTimer(wakeTimer_);
    stopTimer(badgeTimer_);
}

bool NotificationService::sourceReady(const DataSyncService &dataSync)
{
    if (!dataSync.initialized())
        return false;
    const SessionPtr session = dataSync.session();
    // A guest has no account data to wait for, so an initialised data sync is enough.
    if (!session)
        return true;
    QString user;
    try {
        user = DataSyncSession::parseUserId(session->userId());
    } catch (const MirvoError &) {
        return false;
    }
    // After a change of account the session can be ahead of the engine: with session user 42 and
    // the engine still on 17 the answer is false, which keeps one account's events from being
    // planned for the other.
    return dataSync.engine().userId() == user && dataSync.engine().phase() != QLatin1String("INITIALIZING");
}

namespace {

// One result shared by the listener, the time limit and the start of the data sync. The first to
// finish wins, and later ones are ignored.
struct SourceWait {
    bool finished = false;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;

    void finish(std::exception_ptr e)
    {
        if (finished)
            return;
        finished = true;
        error = std::move(e);
        // Resumed by a posted call, not from within finish, because prepareSource then resets the
        // listener and stops the timer, one of which may be what called finish. Taking the handle
        // out ensures it is resumed once.
        if (auto h = std::exchange(waiter, {}))
            soon([h] { h.resume(); });
    }
};

struct SourceWaitAwaiter {
    std::shared_ptr<SourceWait> wait;
    // Covers a result that came before the wait began, for instance from the direct check in
    // prepareSource; suspending then would never be undone.
    bool await_ready() const noexcept { return wait->finished; }
    void await_suspend(std::coroutine_handle<> h) { wait->waiter = h; }
    void await_resume() const noexcept {}
};

// Runs detached and may outlast prepareSource when the time limit ends the wait, so it holds the
// shared wait itself and not a reference to it.
Task<> startSource(DataSyncService *dataSync, std::shared_ptr<SourceWait> wait, std::function<void()> check)
{
    std::exception_ptr failure;
    try {
        auto started = dataSync->initialize();
        co_await std::move(started);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        wait->finish(failure);
    else
        check();
}

} // namespace

Task<> NotificationService::prepareSource(DataSyncService &dataSync)
{
    // Nothing to wait for and no start of the data sync needed.
    if (sourceReady(dataSync))
        co_return;
    auto wait = std::make_shared<SourceWait>();
    DataSyncService *sync = &dataSync;
    const std::function<void()> check = [sync, wait] {
        if (wait->finished)
            return;
        if (sourceReady(*sync))
            wait->finish(nullptr);
        else if (sync->initialized() && sync->initializationError())
            wait->finish(std::make_exception_ptr(StateError(QStringLiteral("Local calendar unavailable"))));
    };
    // Listening begins before the start, so a change announced during initialize is not missed.
    Subscription listener = dataSync.listen(check);
    ClockTimer limit(Clock::instance());
    limit.start(prepareSourceLimitMs, [wait] {
        wait->finish(std::make_exception_ptr(StateError(QStringLiteral("Timed out waiting for the calendar data"))));
    });
    runDetached(startSource(sync, wait, check));
    // The data sync may already be in a final state that it will not announce again.
    check();
    SourceWaitAwaiter awaiter{wait};
    co_await awaiter;
    listener.reset();
    limit.stop();
    if (wait->error)
        std::rethrow_exception(wait->error);
}

// ---- refresh requests and the reschedule

QString NotificationService::refreshSignature() const
{
    // Gathers in one text what decides the outcome of a pass, so that requestRefresh can tell by
    // one comparison whether anything relevant changed. A setting that affects reminders, toasts
    // or the badge has to be listed here, or changing it would go unnoticed. Needs an attached
    // service.
    const AppSettings &settings = repository_->workspace().settings();
    CalendarSyncEngine &engine = dataSync_->engine();
    Json list = Json::array();
    list.push_back(repository_->revision());
    list.push_back(engine.activationCount());
    list.push_back(engine.dataGeneration());
    list.push_back(dataSync_->initialized());
    if (const SessionPtr session = dataSync_->session()) {
        try {
            list.push_back(json::toStd(DataSyncSession::parseUserId(session->userId())));
        } catch (const MirvoError &) {
            // The reschedule reports the malformed id; here it only has to differ.
            list.push_back(json::toStd(QStringLiteral("invalid:") + session->userId().toString()));
        }
    } else {
        // Null marks a missing user and keeps the later values in their places.
        list.push_back(nullptr);
    }
    if (const auto user = engine.userId())
        list.push_back(json::toStd(*user));
    else
        list.push_back(nullptr);
    list.push_back(engine.baselineReady());
    list.push_back(sourceReady(*dataSync_));
    list.push_back(settings.notifications());
    list.push_back(settings.sound());
    list.push_back(settings.vibration());
    list.push_back(json::toStd(settings.japan().value<QString>(QStringLiteral("notificationSound"))));
    list.push_back(settings.japan().value<qint64>(QStringLiteral("appIconBadge")));
    list.push_back(settings.useEventsAsTodos());
    list.push_back(json::toStd(settings.timezone()));
    list.push_back(json::toStd(settings.language()));
    list.push_back(settings.use24Hour());
    list.push_back(settings.firstWeekday());
    list.push_back(json::toStd(settings.resolvedJapaneseCalendarDisplayMode()));
    // The day in the user's zone makes the first request after midnight differ even when nothing
    // else has changed.
    list.push_back(json::toStd(CalendarDates::now(settings.timezone()).date().toString()));
    for (const MirvoCalendar &calendar : repository_->workspace().calendars())
        list.push_back(Json::array({json::toStd(calendar.id()), calendar.visible()}));
    return json::dumpString(list);
}

void NotificationService::requestRefresh(bool force)
{
    if (!repository_ || !dataSync_)
        return;
    const QString signature = refreshSignature();
    // A wake time that has been reached calls for a pass even with the same signature, since it is
    // the clock that moved and not the data.
    const bool due = nextWake_ && !(Clock::instance().now() < *nextWake_);
    if (!force && !due && lastSignature_ == signature)
        return;
    // Stored before the pass has run; rescheduleStep clears it after a failure, so the same state
    // is then tried again.
    lastSignature_ = signature;
    // Makes a pass under way out of date, along with a badge refresh that is still loading.
    ++generation_;
    ++badgeGeneration_;
    stopTimer(badgeTimer_);
    // One waiting pass serves any number of requests, because it reads the state when it begins.
    // Three changes during a running pass stop that pass and lead to one more, not three.
    if (!refreshQueued_) {
        refreshQueued_ = true;
        runDetached(rescheduleStep());
    }
}

Task<> NotificationService::rescheduleStep()
{
    const auto alive = lifetime_.watch();
    // A copy of the pointer keeps the chain alive for this coroutine even if the service goes
    // while it waits.
    const std::shared_ptr<SerialChain> chain = chain_;
    auto turn = co_await chain->acquire();
    if (!alive)
        co_return;
    // Cleared before the work, so that a request arriving during the pass queues another one.
    refreshQueued_ = false;
    std::exception_ptr failure;
    try {
        auto pass = reschedule();
        co_await std::move(pass);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && alive) {
        lastError.set(describeError(failure, QStringLiteral("Unknown error")));
        // Without this an unchanged signature would hold back the next attempt.
        lastSignature_.reset();
    }
}

Task<> NotificationService::reschedule()
{
    const auto alive = lifetime_.watch();
    // Read when the pass begins, so requests made while it was queued are already covered by it.
    const quint64 g = generation_;
    if (!initialized_ || !repository_ || !dataSync_)
        co_return;
    // Copies, so that the whole pass works with one state although the repository may change
    // during its waits.
    const Workspace workspace = repository_->workspace();
    const AppSettings settings = workspace.settings();

    if (!sourceReady(*dataSync_)) {
        // A count belonging to the previous account or to data not yet loaded must not stay on the
        // taskbar.
        auto cleared = setWindowsBadge(0);
        co_await std::move(cleared);
        if (stale(alive, g))
            co_return;
    }

    // With notifications off the pending reminders are cancelled except for the reserved id, and
    // the wake timer is stopped. The badge does not depend on this setting and is still refreshed.
    if (!settings.notifications()) {
        nextWake_.reset();
        stopTimer(wakeTimer_);
        auto reading = pendingReminders();
        const std::vector<Pending> pending = co_await std::move(reading);
        for (const Pending &p : pending) {
            if (stale(alive, g))
                co_return;
            if (p.id == EventNotificationTarget::reservedId)
                continue;
            auto cancelled = cancelReminder(p.id);
            co_await std::move(cancelled);
        }
        if (stale(alive, g))
            co_return;
        lastError.set(std::nullopt);
        if (sourceReady(*dataSync_)) {
            auto badge = refreshBadge(workspace);
            co_await std::move(badge);
        }
        co_return;
    }

    // It is not yet known whose calendar this is, so pending reminders are left as they are.
    if (!dataSync_->initialized())
        co_return;

    if (!sourceReady(*dataSync_)) {
        // Signed in, the account's data not there yet: keep what belongs to that
        // account (and what cannot be read), drop the rest.
        const SessionPtr session = dataSync_->session();
        if (!session)
            co_return;
        // Built in the form of the targets' identity so that the two can be compared. A malformed
        // user id throws here, and rescheduleStep puts the error in lastError.
        const QString accountIdentity = regionName(dataSync_->configuration().region()) +
                                        QStringLiteral(":account:") +
                                        DataSyncSession::parseUserId(session->userId());
        auto reading = pendingReminders();
        const std::vector<Pending> pending = co_await std::move(reading);
        for (const Pending &p : pending) {
            if (stale(alive, g))
                co_return;
            if (p.id == EventNotificationTarget::reservedId)
                continue;
            const auto target = EventNotificationTarget::parse(p.payload);
            if (target && target->identity() != accountIdentity) {
                auto cancelled = cancelReminder(p.id);
                co_await std::move(cancelled);
            }
        }
        co_return;
    }

    auto badge = refreshBadge(workspace);
    co_await std::move(badge);
    if (stale(alive, g))
        co_return;
    // One time for the whole pass, so that the read-back below and the plan agree on what is past
    // and what is ahead.
    const Instant now = Clock::instance().now();
    const MirvoEventService service(*repository_, *dataSync_);
    auto reading = pendingReminders();
    const std::vector<Pending> pending = co_await std::move(reading);
    if (stale(alive, g))
        co_return;

    // `keep` holds the ids spared by the last loop, and `wakes` the times from which the next wake
    // is chosen.
    QSet<int> keep;
    std::vector<Instant> wakes;
    bool overdue = false;
    // Reading back and placing up to 200 reminders each cost a look-up of the
    // event: they go in slices too.
    QElapsedTimer slice;
    slice.start();
    const auto sliceOver = [this, &slice] {
        return sliceOver_ ? sliceOver_() : slice.nsecsElapsed() >= std::chrono::nanoseconds(kSlice).count();
    };
    for (const Pending &p : pending) {
        // Not asked before the first element, as no work has been done yet.
        if (&p != &pending.front() && sliceOver()) {
            auto turn = nextTurn();
            co_await turn;
            if (stale(alive, g))
                co_return;
            slice.restart();
        }
        // A reminder that cannot be read, or whose event is gone, hidden or without this offset,
        // stays out of `keep` and is cancelled at the end, unless it has the reserved id.
        const auto target = EventNotificationTarget::parse(p.payload);
        if (!target)
            continue;
        const auto event = target->resolve(service, true);
        if (!event)
            continue;
        Instant t;
        try {
            // A snoozed reminder keeps its own time; a regular one is worked out again from the
            // event as it is now.
            t = target->snoozeAt() ? *target->snoozeAt()
                                   : EventReminderPlan::reminderTime(*event, target->minutesBefore(),
                                                                     settings.timezone());
        } catch (const MirvoError &) {
            continue;
        }
        if (!target->snoozeAt() && target->scheduledAt() && *target->scheduledAt() != t)
            continue; // the event moved; the plan places it again
        // The plan finds regular reminders again by itself but knows nothing of snoozed ones, so
        // these are kept here and placed anew with the event's current content.
        if (t > now) {
            if (!target->snoozeAt())
                continue;
            keep.insert(p.id);
            wakes.push_back(t);
            auto again = schedule(*event, *target, t);
            co_await std::move(again);
            if (stale(alive, g))
                co_return;
        } else {
            // Its time has come yet it is still pending, so its toast may be on the way. It is
            // spared now and looked at again in the retry pass.
            keep.insert(p.id);
            overdue = true;
        }
    }

    // The plan runs in slices with turns of the event loop between them; a newer
    // request makes it stop at the next turn, and its result is then dropped.
    const int room = std::clamp(maximumPendingReminders - int(keep.size()), 0, maximumPendingReminders);
    // Kept reminders take their places first: with 3 of them the plan gets 3 fewer than
    // maximumPendingReminders, and none when they fill the list.
    EventReminderPlan::Slices slices;
    slices.budget = kSlice;
    slices.over = sliceOver_;
    slices.slice = &slice;
    slices.abandoned = [this, alive, g] { return !alive || generation_ != g; };
    auto planning = EventReminderPlan::buildInSlices(service, room, now, std::move(slices));
    const std::vector<PlannedEventReminder> plan = co_await std::move(planning);
    if (stale(alive, g))
        co_return;
    for (const PlannedEventReminder &planned : plan) {
        if (sliceOver()) {
            auto turn = nextTurn();
            co_await turn;
            slice.restart();
        }
        if (stale(alive, g))
            co_return;
        // The id depends on occurrence and offset, so a reminder already pending gets the same
        // one, is placed again and is not cancelled below.
        const EventNotificationTarget target =
            EventNotificationTarget::forEvent(service, planned.event, planned.minutesBefore);
        keep.insert(target.notificationId());
        wakes.push_back(planned.at);
        auto placed = schedule(planned.event, target, planned.at);
        co_await std::move(placed);
        if (stale(alive, g))
            co_return;
    }

    // Cancelling comes after placing, so a pass that is stopped halfway leaves some surplus
    // reminders for the next pass rather than events without any.
    for (const Pending &p : pending) {
        if (stale(alive, g))
            co_return;
        if (p.id == EventNotificationTarget::reservedId || keep.contains(p.id))
            continue;
        auto cancelled = cancelReminder(p.id);
        co_await std::move(cancelled);
    }
    if (stale(alive, g))
        co_return;

    if (overdue)
        wakes.push_back(now.plusSeconds(overdueRetrySeconds));
    std::sort(wakes.begin(), wakes.end());
    nextWake_.reset();
    // A full list may have cut off later reminders, so a new pass is due when the first place
    // becomes free. With room left and nothing overdue no wake is needed for that. An overdue
    // reminder adds its retry time, and the earliest time wins.
    if ((keep.size() >= maximumPendingReminders || overdue) && !wakes.empty())
        nextWake_ = wakes.front();
    stopTimer(wakeTimer_);
    // Forced, because the signature may be unchanged when the wake comes.
    if (nextWake_)
        armTimer(wakeTimer_, *nextWake_, [this] { requestRefresh(true); });
    lastError.set(std::nullopt);
}

// ---- the platform's reminders

Task<bool> NotificationService::windowsToast(QString method, CalendarEvent event, EventNotificationTarget target,
                                             Instant instant)
{
    // Read at the time of the call, so the toast follows the current settings and language and not
    // those of the pass. The repository must be attached.
    const AppSettings settings = repository_->workspace().settings();
    const QVariantMap map = ReminderToastContent::toast(event, target, instant, settings, strings()).toChannelMap();
    auto sent = MethodChannelClient::invoke(remindersChannel, method, map);
    const QVariant reply = co_await std::move(sent);
    co_return isTrue(reply);
}

Task<> NotificationService::schedule(CalendarEvent event, EventNotificationTarget target, Instant time)
{
    if (!hostMode_) {
        scheduleWindowsReminder(target, time);
        co_return;
    }
    auto sent = windowsToast(QString::fromLatin1(channels::reminders::schedule), event, target, time);
    const bool scheduled = co_await std::move(sent);
    // A refusal matters only for a time still ahead. One that passed while the host was answering
    // is no failure; otherwise the error ends the pass or the snooze.
    if (!scheduled && time > Clock::instance().now())
        throw PlatformChannelError(kUnavailable, std::nullopt);
}

Task<> NotificationService::cancelReminder(int id)
{
    if (!hostMode_) {
        // Erasing the entry destroys its timer. A delivery already waiting on the chain then finds
        // no entry and ends.
        timers_.erase(id);
        co_return;
    }
    auto sent = MethodChannelClient::invoke(remindersChannel, QString::fromLatin1(channels::reminders::cancel), QVariant(id));
    co_await std::move(sent);
}

Task<std::vector<NotificationService::Pending>> NotificationService::pendingReminders()
{
    std::vector<Pending> out;
    if (!hostMode_) {
        // The own timers are reported in the same form as the host's list, so reschedule treats
        // both modes alike.
        for (const auto &[id, entry] : timers_)
            out.push_back({id, entry.target.encode()});
        co_return out;
    }
    auto asked = MethodChannelClient::invoke(remindersChannel, QString::fromLatin1(channels::reminders::pending));
    const QVariant reply = co_await std::move(asked);
    // A reply that is not a list reads as nothing pending, and malformed elements are skipped one
    // by one.
    if (reply.typeId() != QMetaType::QVariantList)
        co_return out;
    for (const QVariant &element : reply.toList()) {
        if (element.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap map = element.toMap();
        const QVariant id = map.value(QStringLiteral("id"));
        const QVariant payload = map.value(QStringLiteral("payload"));
        // The id may arrive as a 32-bit or a 64-bit integer.
        const bool integer = id.typeId() == QMetaType::Int || id.typeId() == QMetaType::LongLong;
        if (!integer || payload.typeId() != QMetaType::QString)
            continue;
        const qlonglong value = id.toLongLong();
        // Tested before the narrowing below, which could otherwise turn a large value into the id
        // of another reminder.
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
            continue;
        out.push_back({int(value), payload.toString()});
    }
    co_return out;
}

void NotificationService::scheduleWindowsReminder(const EventNotificationTarget &target, Instant time)
{
    const int id = target.notificationId();
    // Tells apart timers that share an id. If one with token 1 has fired and waits on the chain
    // while the id is set again with token 2, deliveryStep sees 2 in the entry and drops the old
    // delivery.
    const quint64 token = ++timerTokens_;
    auto timer = std::make_unique<ClockTimer>(Clock::instance());
    timer->startAt(time, [this, id, token, target, time] { runDetached(deliveryStep(id, token, target, time)); });
    timers_.insert_or_assign(id, TimerEntry{target, token, std::move(timer)});
}

Task<> NotificationService::deliveryStep(int id, quint64 token, EventNotificationTarget target, Instant time)
{
    const auto alive = lifetime_.watch();
    const std::shared_ptr<SerialChain> chain = chain_;
    auto turn = co_await chain->acquire();
    if (!alive)
        co_return;
    // Looked up only once the chain is held, as the steps before it may have replaced or cancelled
    // the reminder.
    const auto entry = timers_.find(id);
    if (entry == timers_.end() || entry->second.token != token)
        co_return; // replaced or cancelled since it fired
    // Removed before the toast is shown, so the refresh that follows does not take it for an
    // overdue reminder.
    timers_.erase(entry);
    std::exception_ptr failure;
    try {
        auto delivery = deliverWindowsReminder(target, time);
        co_await std::move(delivery);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && alive)
        lastError.set(describeError(failure, QStringLiteral("Unknown error")));
}

Task<> NotificationService::deliverWindowsReminder(EventNotificationTarget target, Instant time)
{
    const auto alive = lifetime_.watch();
    if (!repository_ || !dataSync_)
        co_return;
    const AppSettings settings = repository_->workspace().settings();
    if (!settings.notifications() || !sourceReady(*dataSync_)) {
        // No toast now, but the entry has left timers_, so a fresh pass has to bring the list in
        // order.
        requestRefresh(true);
        co_return;
    }
    std::exception_ptr failure;
    try {
        const MirvoEventService service(*repository_, *dataSync_);
        // The event may have been deleted, hidden or, in to-do mode, completed since the timer was
        // set; then nothing is shown.
        const auto event = target.resolve(service, true);
        if (event) {
            const Instant t = target.snoozeAt() ? *target.snoozeAt()
                                                : EventReminderPlan::reminderTime(*event, target.minutesBefore(),
                                                                                  settings.timezone());
            const qint64 lateMicros = time.microsUntil(Clock::instance().now());
            // The toast is shown only if the event still gives the time the timer was set for, and
            // at most lateLimitSeconds after it, for instance when the computer was asleep. An
            // event moved by an hour fails the first test and is left to the next pass.
            if (t == time && lateMicros >= 0 && lateMicros <= lateLimitSeconds * 1000000) {
                bool shown = false, noHandler = false;
                try {
                    auto sent = windowsToast(QString::fromLatin1(channels::reminders::show), *event, target, time);
                    shown = co_await std::move(sent);
                } catch (const MissingChannelHandlerError &) {
                    noHandler = true;
                }
                if (!alive || !repository_)
                    co_return; // gone or detached while the host answered
                // Without the host's toasts, or a desktop that took none (no
                // notification service answers), the library shows it itself.
                if (noHandler || !shown) {
                    auto fallback = library_->show(ReminderToastContent::toast(
                        *event, target, time, repository_->workspace().settings(), strings()));
                    co_await std::move(fallback);
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    // Asked for whether or not a toast appeared, since a place has become free. The failure is
    // thrown on only afterwards, so that it cannot prevent the refresh.
    requestRefresh(true);
    if (failure)
        std::rethrow_exception(failure);
}

// ---- snooze and activations

Task<bool> NotificationService::snooze(EventNotificationTarget target)
{
    const auto alive = lifetime_.watch();
    // On the chain a snooze cannot fall between a pass reading the pending list and cancelling
    // from it.
    const std::shared_ptr<SerialChain> chain = chain_;
    auto turn = co_await chain->acquire();
    if (!alive)
        co_return false;
    std::exception_ptr failure;
    bool result = false;
    try {
        auto step = snoozeOnChain(target);
        result = co_await std::move(step);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (alive)
            lastError.set(describeError(failure, QStringLiteral("Unknown error")));
        // Recorded and also thrown on, so the caller can tell an error from a snooze that was
        // declined with false.
        std::rethrow_exception(failure);
    }
    co_return result;
}

Task<bool> NotificationService::snoozeOnChain(EventNotificationTarget target)
{
    const auto alive = lifetime_.watch();
    if (!initialized_ || !repository_ || !dataSync_ || !sourceReady(*dataSync_) ||
        !repository_->workspace().settings().notifications())
        co_return false;
    const MirvoEventService service(*repository_, *dataSync_);
    const auto event = target.resolve(service, true);
    if (!event)
        co_return false;
    const Instant at = Clock::instance().now().plusSeconds(snoozeSeconds);
    // Built anew for the service's current identity. Its id differs from the regular reminder's
    // and ignores the time, so snoozing again replaces the earlier snooze.
    const EventNotificationTarget snoozed =
        EventNotificationTarget::forEvent(service, *event, target.minutesBefore(), at);
    auto placed = schedule(*event, snoozed, at);
    co_await std::move(placed);
    if (!alive)
        co_return false;
    // Settings, account or event may have changed while the reminder was being placed. The
    // conditions are tested once more, and if they no longer hold the new reminder is taken back.
    if (repository_ && dataSync_ && sourceReady(*dataSync_) && repository_->workspace().settings().notifications() &&
        target.resolve(MirvoEventService(*repository_, *dataSync_), true))
        co_return true;
    auto cancelled = cancelReminder(snoozed.notificationId());
    co_await std::move(cancelled);
    co_return false;
}

void NotificationService::receiveResponse(const ToastNotificationLibrary::Activation &report)
{
    std::optional<QString> payload = report.payload;
    bool snoozePrefix = false;
    // A snooze shows itself either by this prefix on the payload or by the action id. The prefix
    // has to come off first, because the rest is what parse reads.
    if (payload && payload->startsWith(ReminderToastContent::snoozeActionPrefix)) {
        snoozePrefix = true;
        payload = payload->mid(ReminderToastContent::snoozeActionPrefix.size());
    }
    const auto target = EventNotificationTarget::parse(payload);
    // A payload that cannot be read has no event to open, so the activation is dropped and the
    // window stays where it is.
    if (!target)
        return;
    const bool snoozeAction = snoozePrefix || report.actionId == ReminderToastContent::snoozeActionId;
    // One action is held at a time; a newer activation replaces one that the shell has not yet
    // received.
    pendingAction_ = EventNotificationAction{
        snoozeAction ? EventNotificationActionType::snooze : EventNotificationActionType::open, *target};
    runDetached(activateWindow());
    dispatchAction();
}

Task<> NotificationService::activateWindow()
{
    try {
        auto sent = MethodChannelClient::instance().invokeMethod(remindersChannel, QString::fromLatin1(channels::reminders::activateWindow), {});
        co_await std::move(sent);
    } catch (...) {
        // Bringing the window forward is a courtesy; the action still goes to the shell.
    }
}

void NotificationService::dispatchAction()
{
    soon([this, alive = lifetime_.watch()] {
        // Tested when the posted call runs, not when it is queued. If a condition fails, the
        // action stays in pendingAction_ for a later dispatch.
        if (!alive || !presentationAllowed_ || !actionHandler_ || !resumed_ || !pendingAction_)
            return;
        // Taken out before the handler runs, so that several queued dispatches hand it over once.
        const EventNotificationAction action = *std::exchange(pendingAction_, std::nullopt);
        actionHandler_(action);
    });
}

void NotificationService::bindActions(ActionHandler handler)
{
    actionHandler_ = std::move(handler);
    // Delivers an activation that arrived before the shell had bound its handler, as when a toast
    // started the app.
    dispatchAction();
}

void NotificationService::setPresentationAllowed(bool allowed)
{
    presentationAllowed_ = allowed;
    dispatchAction();
}

void NotificationService::setLifecycleResumed(bool resumed) { resumed_ = resumed; }

// ---- the taskbar badge

Task<bool> NotificationService::setWindowsBadge(qint64 count)
{
    // Brings the count into the range of int: -1 becomes 0, and a count above the largest int
    // becomes that largest value.
    const int value = int(std::clamp<qint64>(count, 0, std::numeric_limits<int>::max()));
    auto sent = MethodChannelClient::instance().invokeMethod(taskbarChannel, QString::fromLatin1(channels::taskbar::setBadge), QVariant(value));
    const ChannelReply reply = co_await std::move(sent);
    co_return reply.isSuccess() && isTrue(reply.value);
}

Task<> NotificationService::refreshBadge(Workspace workspace)
{
    const auto alive = lifetime_.watch();
    if (!initialized_)
        co_return;
    // Separate from generation_, so that a newer badge refresh also outdates an older one within
    // the same generation.
    const quint64 g = ++badgeGeneration_;
    if (dataSync_ && !sourceReady(*dataSync_)) {
        stopTimer(badgeTimer_);
        auto cleared = setWindowsBadge(0);
        co_await std::move(cleared);
        co_return;
    }
    const Instant now = Clock::instance().now();
    badgeStatus.set(std::nullopt);

    Workspace used = workspace;
    CompletionTable completion;
    const int mode = BadgeService::mode(workspace);
    // These two modes count from a statistics dataset covering the seven days from now; the others
    // use the workspace as given and skip the load.
    if (mode == 2 || mode == 3) {
        bool failed = false;
        try {
            const QString zone = workspace.settings().timezone();
            StatisticsCriteria criteria;
            criteria.start = ZonedDateTime(now, CalendarDates::zone(zone));
            criteria.end = CalendarDates::addDays(criteria.start, 7);
            auto loading = StatisticsDataset::load(workspace, criteria,
                                                   dataSync_ ? *dataSync_ : DataSyncService::instance(), repository_);
            const StatisticsDataset data = co_await std::move(loading);
            if (!alive || badgeGeneration_ != g)
                co_return;
            // Partial data would give a wrong count, so it is treated like a failed load and ends
            // in the catch below.
            if (data.incomplete || data.unreadableSeries > 0 || data.unmappedRecords > 0)
                throw StateError(QStringLiteral("Incomplete badge data"));
            used = workspace.copyWith({.calendars = data.calendars, .events = data.events});
            completion = data.completion;
        } catch (...) {
            failed = true;
        }
        // Handled after the catch and only if this refresh is still the newest: the status tells
        // of the gap, and the count goes on with the badge setting at 0 and no completions.
        if (failed) {
            if (!alive || badgeGeneration_ != g)
                co_return;
            badgeStatus.set(QStringLiteral("badge.incomplete"));
            used = withoutBadge(workspace);
            completion.clear();
        }
    }

    stopTimer(badgeTimer_);
    const qint64 count = BadgeService::count(used, now, completion);
    const std::vector<BadgeUpdate> updates = BadgeService::schedule(used, now, completion);
    // Only the first update gets a timer. When it fires, the forced refresh counts again and arms
    // the next one.
    if (!updates.empty())
        armTimer(badgeTimer_, updates.front().at, [this] { requestRefresh(true); });
    auto sent = setWindowsBadge(count);
    const bool applied = co_await std::move(sent);
    // A status already set above is not overwritten, and a refresh that has been overtaken reports
    // nothing.
    if (!applied && alive && badgeGeneration_ == g && !badgeStatus.value())
        badgeStatus.set(QStringLiteral("badge.unavailable"));
}
