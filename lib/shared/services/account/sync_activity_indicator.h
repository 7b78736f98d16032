#pragma once

#include "shared/services/account/personal_sync_status.h"
#include "shared/utils/observable.h"

#include <QString>
#include <memory>
#include <optional>

class Clock;
struct CalendarSyncActivity;

// What the app's sync indicator shows.
enum class SyncActivityPhase {
    // No indicator.
    hidden,
    // A round the user waits for has lasted long enough to be shown.
    syncing,
    // A round has just finished; shown for a while before `hidden`.
    synced,
};

// The app-wide sync indicator: an observable phase whose listeners hear every
// change of it. The account service feeds it the calendar engine's round
// events and the personal-data runs; it shows only rounds the user waits for
// (local changes being uploaded, the first round after sign-in or a return to
// the foreground), "syncing" only once a round has lasted 300 ms, and
// "synced" for 1.4 s after a display that ended well.
class SyncActivityIndicator : public Observable {
public:
    static constexpr qint64 launchWindowMs = 15000;
    static constexpr qint64 showDelayMs = 300;
    static constexpr qint64 syncedMs = 1400;
    static constexpr qint64 confirmationMs = 15000;

    // Timers on `clock`; the process clock when null.
    explicit SyncActivityIndicator(Clock *clock = nullptr);
    ~SyncActivityIndicator() override;

    SyncActivityPhase value() const { return value_; }
    // Notifies when the phase changes.
    void setValue(SyncActivityPhase value)
    {
        if (value == value_)
            return;
        value_ = value;
        notifyListeners();
    }

    // The account whose rounds are shown; a change resets the display and, for
    // an account, opens the launch window.
    void bindAccount(const std::optional<QString> &userId);
    void calendarActivity(const CalendarSyncActivity &activity);
    // After a return to the foreground the next calendar round is shown.
    void armForegroundReturn();
    void personalLocalChange();
    void personalRunStarted();
    void personalRunFinished(PersonalSyncStatus status, int uploaded);
    // A personal run ended without a result (or the scope was rebound); with
    // `keepWaiting` the next run is still shown.
    void personalStopped(bool keepWaiting = false);
    void dispose();

    const std::optional<QString> &boundUserId() const;

private:
    enum class Source { calendar = 1, personalData = 2 };
    enum class RoundResult { succeeded, failed, nothingUploaded };
    void begin_(Source source);
    void end_(Source source, RoundResult result);
    void openLaunchWindow_();

    struct State;
    std::unique_ptr<State> d;
    SyncActivityPhase value_ = SyncActivityPhase::hidden;
};
