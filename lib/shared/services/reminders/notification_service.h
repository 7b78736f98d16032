#pragma once

#include "protocol/channel_names.h"
#include "shared/models/workspace.h"
#include "shared/services/reminders/event_notification_target.h"
#include "shared/services/reminders/toast_notification_library.h"
#include "shared/utils/async.h"
#include "shared/utils/clock.h"
#include "shared/utils/instant.h"
#include "shared/utils/lifetime.h"
#include "shared/utils/observable.h"

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class AppStrings;
class AppSettings;
class DataSyncService;
class LanguageService;
class WorkspaceRepository;

// A text or none that tells its listeners when it changes.
class ObservableText : public Observable {
public:
    const std::optional<QString> &value() const { return value_; }
    operator const std::optional<QString> &() const { return value_; }
    void set(std::optional<QString> value)
    {
        if (value == value_)
            return;
        value_ = std::move(value);
        notifyListeners();
    }
    ObservableText &operator=(std::optional<QString> value)
    {
        set(std::move(value));
        return *this;
    }

private:
    std::optional<QString> value_;
};

// Keeps the reminders of the current calendar source scheduled as toasts, lets
// the user snooze them, turns toast activations into actions for the shell, and
// drives the taskbar badge.
//
// With the host's toast activator registered for this program, every pending
// reminder (at most 200) is handed to Windows as a scheduled toast; otherwise
// one in-process timer per reminder shows the toast while the program runs.
// Reschedules, snoozes and in-process deliveries run one after another on one
// chain; a newer refresh request makes a running reschedule stop at its next wait.
//
// Use:
//   auto &reminders = NotificationService::instance();
//   co_await reminders.initialize();                       // once, at start-up
//   reminders.attach(repository, language, dataSync);      // then every change refreshes
//   reminders.requestRefresh();                            // app tick (unforced)
//   reminders.requestRefresh(true);                        // back in the foreground
//   runDetached(reminders.refreshBadge(repository.workspace()));
//   reminders.setPresentationAllowed(allowed);             // app-lock gate
//   reminders.bindActions([](const EventNotificationAction &a) { ... }); // the shell
class NotificationService {
public:
    using ActionHandler = std::function<void(const EventNotificationAction &)>;

    static inline const QString remindersChannel = QString::fromLatin1(channels::reminders::name);
    static inline const QString taskbarChannel = QString::fromLatin1(channels::taskbar::name);
    static inline const QString appUserModelId = QStringLiteral("MirvoCalendar.Calendar");
    static inline const QString activatorClassId = QStringLiteral("2627883d-3f27-4cd8-a170-b9713740a6d8");
    static constexpr int maximumPendingReminders = 200;
    static constexpr qint64 snoozeSeconds = 300;
    // An in-process reminder firing later than this is not shown.
    static constexpr qint64 lateLimitSeconds = 300;
    static constexpr qint64 overdueRetrySeconds = 60;
    static constexpr qint64 prepareSourceLimitMs = 30000;

    // The process's one service, created at first use and never destroyed. It
    // keeps the toast library installed at that moment.
    static NotificationService &instance();

    explicit NotificationService(ToastNotificationLibrary &library = ToastNotificationLibrary::instance());
    ~NotificationService();
    NotificationService(const NotificationService &) = delete;
    NotificationService &operator=(const NotificationService &) = delete;

    bool supported() const { return true; }

    // Loads the language tables, sets up the toast library and asks the host
    // whether its toast activator is registered. Host errors other than a
    // missing handler are raised.
    Task<> initialize();

    // Binds the sources, refreshes on each of their notifications, and refreshes at once (forced).
    void attach(WorkspaceRepository &repository, LanguageService &language, DataSyncService &dataSync);
    // Lets go of what `attach` bound: stops listening to it and forgets it, stops
    // the wake and badge timers, and makes a running reschedule stop at its next
    // wait. Reminders already with the platform stay; `attach` binds again. Owners
    // of the sources call it before the sources go (the destructor does too).
    void detach();

    // Queues a rebuild of the pending reminders when the data it depends on
    // changed, a wake time passed, or `force`. Returns at once.
    void requestRefresh(bool force = false);

    // Sets the taskbar badge for the document and arms a timer for its next change.
    Task<> refreshBadge(Workspace workspace);

    // Sets the reminder again for five minutes from now; false when it cannot be.
    Task<bool> snooze(EventNotificationTarget target);

    // One toast activation: records the action, brings the window forward, dispatches.
    void receiveResponse(const ToastNotificationLibrary::Activation &report);
    void bindActions(ActionHandler handler);
    // An action arrived that no handler has taken yet.
    bool hasPendingAction() const { return pendingAction_.has_value(); }
    void setPresentationAllowed(bool allowed);
    // Whether the application is in the foreground; until told, it counts as resumed.
    void setLifecycleResumed(bool resumed);

    // Toast permission cannot be requested on this platform.
    Task<bool> requestPermission() { co_return false; }

    // The text of the last reminder error, cleared by every completed reschedule.
    // Start-up and the event editor record their own reminder failures here too.
    ObservableText lastError;
    // "badge.incomplete" or "badge.unavailable", or none.
    ObservableText badgeStatus;

    // The current source can be read: the account service has started and,
    // with a session, its engine holds that user's data.
    static bool sourceReady(const DataSyncService &dataSync);
    // Completes once sourceReady (initializing the account service); fails with
    // its initialization error or after 30 seconds.
    static Task<> prepareSource(DataSyncService &dataSync);

    static QString notificationBody(const CalendarEvent &event, const AppSettings &settings, const AppStrings &strings,
                                    Instant reminder);

    // How long a reschedule works on the UI thread (reading pending reminders
    // back, planning, placing reminders) before its event loop gets a turn: a time
    // budget, or, when `over` is set, until it answers true (asked between the
    // reminders read back, between the masters planned and before each reminder
    // placed; tests cut passes into slices with it).
    void setSliceOver(std::function<bool()> over) { sliceOver_ = std::move(over); }

    // State for the settings screen and diagnostics.
    bool isInitialized() const { return initialized_; }
    bool hostMode() const { return hostMode_; }
    const std::optional<Instant> &nextWake() const { return nextWake_; }

private:
    struct Pending {
        int id;
        QString payload;
    };
    struct TimerEntry {
        EventNotificationTarget target;
        quint64 token;
        std::unique_ptr<ClockTimer> timer;
    };

    QString refreshSignature() const;
    AppStrings strings() const;
    bool stale(const Lifetime::Watch &alive, quint64 generation) const;

    Task<> rescheduleStep();
    Task<> reschedule();
    Task<> schedule(CalendarEvent event, EventNotificationTarget target, Instant time);
    Task<> cancelReminder(int id);
    Task<std::vector<Pending>> pendingReminders();
    void scheduleWindowsReminder(const EventNotificationTarget &target, Instant time);
    Task<> deliveryStep(int id, quint64 token, EventNotificationTarget target, Instant time);
    Task<> deliverWindowsReminder(EventNotificationTarget target, Instant time);
    Task<bool> snoozeOnChain(EventNotificationTarget target);
    Task<bool> windowsToast(QString method, CalendarEvent event, EventNotificationTarget target, Instant instant);
    Task<> activateWindow();
    void dispatchAction();
    Task<bool> setWindowsBadge(qint64 count);
    void armTimer(std::unique_ptr<ClockTimer> &timer, Instant due, std::function<void()> fn);
    static void stopTimer(std::unique_ptr<ClockTimer> &timer);

    ToastNotificationLibrary *library_;
    std::map<int, TimerEntry> timers_;
    quint64 timerTokens_ = 0;
    bool hostMode_ = false;
    bool initialized_ = false;
    std::optional<QString> lastSignature_;
    // Shared with the steps waiting on it, which may end after the service.
    std::shared_ptr<SerialChain> chain_ = std::make_shared<SerialChain>();
    quint64 badgeGeneration_ = 0;
    std::unique_ptr<ClockTimer> badgeTimer_;
    WorkspaceRepository *repository_ = nullptr;
    DataSyncService *dataSync_ = nullptr;
    LanguageService *language_ = nullptr;
    std::unique_ptr<LanguageService> ownLanguage_;
    Subscription repositoryListener_;
    Subscription dataSyncListener_;
    std::optional<EventNotificationAction> pendingAction_;
    ActionHandler actionHandler_;
    bool presentationAllowed_ = false;
    bool resumed_ = true;
    bool refreshQueued_ = false;
    quint64 generation_ = 0;
    std::optional<Instant> nextWake_;
    std::unique_ptr<ClockTimer> wakeTimer_;
    std::function<bool()> sliceOver_;
    Lifetime lifetime_;
};
