/*
 * Turns two streams of events, calendar rounds and personal-data runs, into one phase for the
 * screen. Each stream is a bit in activeSources that begin_ sets and end_ clears; a display cycle
 * lasts from the first bit set to the last one cleared. Reports of local changes mark which rounds
 * are worth showing, and the results passed to end_ decide whether the cycle closes as synced or
 * hidden. An account must be bound first, since calendar events and local personal changes are
 * ignored without one.
 */
#include "shared/services/account/sync_activity_indicator.h"

#include "shared/services/calendar_sync/calendar_sync_activity.h"
#include "shared/utils/clock.h"

struct SyncActivityIndicator::State {
    explicit State(Clock &clock) : launch(clock), show(clock), synced(clock), confirmation(clock) {}

    std::optional<QString> userId;
    // The number of waiting uploads to beat: local changes raise it, and a later count below it
    // shows that uploads went out. With a mark of 3, a count of 2 is progress and 3 is not.
    std::optional<int> pendingMark;
    bool launchWindow = false;
    bool roundRunning = false;
    bool changesDuringRound = false;
    int activeSources = 0;
    bool cycleSucceeded = false;
    bool cycleFailed = false;
    bool personalWaiting = false;
    // Compared with countAtRunStart when a run ends, to see whether changes came in after it
    // began.
    int personalCount = 0;
    int countAtRunStart = 0;
    bool disposed = false;
    ClockTimer launch, show, synced, confirmation;
};

SyncActivityIndicator::SyncActivityIndicator(Clock *clock)
    : d(std::make_unique<State>(clock ? *clock : Clock::instance()))
{
}

SyncActivityIndicator::~SyncActivityIndicator() = default;

const std::optional<QString> &SyncActivityIndicator::boundUserId() const { return d->userId; }

// ---------------------------------------------------------------- the display cycle

void SyncActivityIndicator::begin_(Source source)
{
    if (d->activeSources & int(source))
        return;
    const bool others = d->activeSources != 0;
    d->activeSources |= int(source);
    // The other source's cycle goes on.
    if (others)
        return;
    // Only the source that opens a cycle clears the results, so one that joins later can't wipe a
    // failure already recorded.
    d->cycleSucceeded = false;
    d->cycleFailed = false;
    d->synced.stop();
    if (value_ == SyncActivityPhase::synced)
        setValue(SyncActivityPhase::hidden);
    d->show.stop();
    d->show.start(showDelayMs, [this] {
        if (!d->disposed && d->activeSources)
            setValue(SyncActivityPhase::syncing);
    });
}

void SyncActivityIndicator::end_(Source source, RoundResult result)
{
    if (!(d->activeSources & int(source)))
        return;
    d->activeSources &= ~int(source);
    // nothingUploaded sets neither flag: alone it closes the cycle as hidden, while beside a
    // success it still allows synced. One failure outweighs a success.
    if (result == RoundResult::succeeded)
        d->cycleSucceeded = true;
    else if (result == RoundResult::failed)
        d->cycleFailed = true;
    if (d->activeSources)
        return;
    d->show.stop();
    if (d->cycleSucceeded && !d->cycleFailed) {
        setValue(SyncActivityPhase::synced);
        d->synced.stop();
        d->synced.start(syncedMs, [this] {
            if (!d->disposed)
                setValue(SyncActivityPhase::hidden);
        });
    } else {
        setValue(SyncActivityPhase::hidden);
    }
}

void SyncActivityIndicator::openLaunchWindow_()
{
    d->launchWindow = true;
    d->launch.stop();
    d->launch.start(launchWindowMs, [this] {
        // A display that is running keeps the window until its round finishes.
        if (!(d->activeSources & int(Source::calendar)))
            d->launchWindow = false;
    });
}

// ---------------------------------------------------------------- the account

void SyncActivityIndicator::bindAccount(const std::optional<QString> &userId)
{
    if (userId == d->userId)
        return;
    d->pendingMark.reset();
    d->launchWindow = false;
    d->roundRunning = false;
    d->changesDuringRound = false;
    d->confirmation.stop();
    // The bits are cleared directly, not through end_, so the old account's cycle can't close as
    // synced under the new one.
    d->activeSources = 0;
    d->personalWaiting = false;
    d->launch.stop();
    d->show.stop();
    d->synced.stop();
    if (!d->disposed)
        setValue(SyncActivityPhase::hidden);
    d->userId = userId;
    if (userId)
        openLaunchWindow_();
}

void SyncActivityIndicator::armForegroundReturn()
{
    // Skipped while a calendar round is on display, because the end of that round would close the
    // window again.
    if (d->userId && !(d->activeSources & int(Source::calendar)))
        openLaunchWindow_();
}

// ---------------------------------------------------------------- calendar rounds

void SyncActivityIndicator::calendarActivity(const CalendarSyncActivity &activity)
{
    if (!d->userId || d->disposed)
        return;
    const bool calendarActive = d->activeSources & int(Source::calendar);
    const int pending = activity.pendingCount;
    switch (activity.kind) {
    case CalendarSyncActivity::Kind::localChange:
        if (pending <= 0)
            return;
        d->pendingMark = qMax(d->pendingMark.value_or(0), pending);
        if (!d->activeSources) {
            d->synced.stop();
            if (value_ == SyncActivityPhase::synced)
                setValue(SyncActivityPhase::hidden);
        }
        // A change during a round puts that round on display even if it started silently; outside
        // a round, the mark alone makes the next one visible.
        if (d->roundRunning) {
            d->changesDuringRound = true;
            begin_(Source::calendar);
        }
        return;
    case CalendarSyncActivity::Kind::roundStarted:
        d->roundRunning = true;
        // Silent periodic rounds are not shown.
        if (d->pendingMark || d->launchWindow || d->changesDuringRound) {
            // Only the timer stops. launchWindow stays set, so uploadsConfirmed can't close this
            // display before roundFinished.
            d->launch.stop();
            d->confirmation.stop();
            begin_(Source::calendar);
        }
        return;
    case CalendarSyncActivity::Kind::uploadsConfirmed:
        if (!calendarActive || d->launchWindow || !d->pendingMark)
            return;
        // After changes made during the round, only an empty queue ends the display early: with a
        // mark of 4 and 2 left, those 2 may be the new changes.
        if (pending == 0 || (!d->changesDuringRound && pending < *d->pendingMark)) {
            d->pendingMark.reset();
            d->changesDuringRound = false;
            end_(Source::calendar, RoundResult::succeeded);
        }
        return;
    case CalendarSyncActivity::Kind::roundFinished: {
        d->roundRunning = false;
        if (!calendarActive)
            return;
        d->launchWindow = false;
        d->launch.stop();
        if (d->changesDuringRound && activity.success && pending > 0) {
            // The changes made during the round go with the next one: wait for it.
            d->pendingMark = pending;
            d->changesDuringRound = false;
            d->confirmation.stop();
            // The calendar bit stays set during this wait, and roundStarted stops the timer. If no
            // round starts within 15 s, the calendar's part ends as failed.
            d->confirmation.start(confirmationMs, [this] {
                if (!d->disposed && !d->roundRunning)
                    end_(Source::calendar, RoundResult::failed);
            });
            return;
        }
        d->changesDuringRound = false;
        // A round that reports success but leaves the count at the mark is treated as failed, and
        // the mark stays so that the next round is shown too.
        const bool succeeded =
            activity.success && (!d->pendingMark || pending == 0 || pending < *d->pendingMark);
        if (succeeded)
            d->pendingMark.reset();
        end_(Source::calendar, succeeded ? RoundResult::succeeded : RoundResult::failed);
        return;
    }
    }
}

// ---------------------------------------------------------------- personal-data runs

void SyncActivityIndicator::personalLocalChange()
{
    if (!d->userId || d->disposed)
        return;
    d->personalWaiting = true;
    ++d->personalCount;
}

void SyncActivityIndicator::personalRunStarted()
{
    // Runs that no local change asked for are not shown.
    if (!d->personalWaiting || d->disposed)
        return;
    d->countAtRunStart = d->personalCount;
    begin_(Source::personalData);
}

void SyncActivityIndicator::personalRunFinished(PersonalSyncStatus status, int uploaded)
{
    if (!(d->activeSources & int(Source::personalData)))
        return;
    // With 4 at the start and 5 now, a change came in during the run; personalWaiting then stays
    // set and the next run is shown.
    const bool changed = d->personalCount != d->countAtRunStart;
    switch (status) {
    case PersonalSyncStatus::completed:
        if (!changed)
            d->personalWaiting = false;
        end_(Source::personalData, uploaded >= 1 ? RoundResult::succeeded : RoundResult::nothingUploaded);
        return;
    case PersonalSyncStatus::retryLater:
        // personalWaiting is kept whatever the count, so the retry is shown as well.
        end_(Source::personalData, RoundResult::failed);
        return;
    case PersonalSyncStatus::unavailable:
    case PersonalSyncStatus::authExpired:
    case PersonalSyncStatus::rejected:
    case PersonalSyncStatus::noteTooLarge:
        if (!changed)
            d->personalWaiting = false;
        end_(Source::personalData, RoundResult::failed);
        return;
    case PersonalSyncStatus::idle:
    case PersonalSyncStatus::syncing:
        end_(Source::personalData, RoundResult::nothingUploaded);
        return;
    }
}

void SyncActivityIndicator::personalStopped(bool keepWaiting)
{
    if (!keepWaiting)
        d->personalWaiting = false;
    end_(Source::personalData, RoundResult::nothingUploaded);
}

void SyncActivityIndicator::dispose()
{
    d->disposed = true;
    d->launch.stop();
    d->confirmation.stop();
    d->show.stop();
    d->synced.stop();
}
