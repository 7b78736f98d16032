#pragma once

// The desktop workspace as the application root holds it: the popover root
// over the theme, the app scope (a guest workspace in Tokyo, the real language
// tables, a decoration store, the reminder service over an in-process toast
// library), pointer input, the editor anchors, the Windows chrome, a message
// host and the root navigator whose home page is the workspace; frames run
// when the test says, on a fake clock. The host answers every call as the
// chrome fixture's host does and records it.

#include "lib/platforms/windows/chrome_fixture.h"

#include "platforms/desktop/desktop_calendar_workspace.h"
#include "platforms/macos/macos_calendar_workspace.h"
#include "platforms/macos/macos_window_chrome.h"
#include "shared/app/app_scope.h"
#include "shared/app/email_sign_in_navigation.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/message_host.h"
#include "shared/app/navigator.h"
#include "shared/presentation/calendar/dates/calendar_editor_anchor.h"
#include "shared/presentation/calendar/event/event_editor.h"
#include "shared/presentation/calendar/event/event_editor_controller.h"
#include "shared/presentation/calendar/event/event_editor_host.h"
#include "shared/presentation/common/popover/popover_root.h"
#include "shared/presentation/common/popover/windows_popover_service.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/reminders/notification_service.h"
#include "shared/services/reminders/toast_notification_library.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/preferences_store.h"
#include "support/calendar_window.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

namespace workspace_test {

// Distinct filter objects; their content is never read here.
inline std::shared_ptr<const EventSearchFilters> searchToken()
{
    auto owner = std::make_shared<int>(0);
    return std::shared_ptr<const EventSearchFilters>(owner, reinterpret_cast<const EventSearchFilters *>(owner.get()));
}

class WorkspaceFixture : public testing_support::CalendarWindowFixture {
public:
    void SetUp() override
    {
        CalendarWindowFixture::SetUp();
        MethodChannelClient::setInstance(&host);
        app::HostCalls::setInstance(&hostCalls);
        WindowsPopoverService::setInstance(&popovers);
        ui::FrameScheduler::instance().setHeld(true);
        DevicePreferences::install(std::make_shared<MemoryPreferencesStore>(QHash<QString, QString>{}));
        testing_support::await(chrome.initialize());
        testing_support::await(guest.initialize());
        app::DesktopCalendarWorkspace::installScreens();
        settings(Json{{"language", "en"}, {"japan", {{"eventCreationFieldsConfigured", true}}}});
        reminders = std::make_unique<NotificationService>(toasts);
        reminders->attach(*repository, language, guest);
        testing_support::await(reminders->initialize());
        reminders->setPresentationAllowed(true);
    }

    void TearDown() override
    {
        root.reset();
        frames(2);
        reminders->detach();
        reminders.reset();
        chrome.dispose();
        ui::FrameScheduler::instance().setHeld(false);
        DevicePreferences::install(nullptr);
        WindowsPopoverService::setInstance(nullptr);
        app::HostCalls::setInstance(nullptr);
        MethodChannelClient::setInstance(nullptr);
        CalendarWindowFixture::TearDown();
    }

    // Shows the window with the workspace as its home page and lets it settle.
    void open(QSize size = QSize(1280, 720), DataSyncService *account = nullptr)
    {
        appView = new QWidget;
        appView->setObjectName(QStringLiteral("workspace-app"));
        new ui::Theme(appView, testing_support::calendarTheme(true, brightness));
        scope = new AppScope(appView, AppServices{repository.get(), &language, account ? account : &guest, &searchNavigation,
                                              reminders.get(), store.get(), &signIn});
        new CalendarInteraction(appView, CalendarInputMode::pointer);
        new CalendarEditorAnchorScope(appView);
        if (platform == TargetPlatform::macOS) {
            if (macChrome)
                new app::MacOSWindowChromeScope(appView, macChrome);
        } else {
            new app::WindowsWindowChromeScope(appView, &chrome);
        }
        auto *layout = new QVBoxLayout(appView);
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new ui::Navigator(appView);
        layout->addWidget(nav);
        nav->pushRoute(ui::pageRoute(QStringLiteral("/"), [this](QWidget *parent) -> QWidget * {
            workspace = platform == TargetPlatform::macOS
                ? new app::MacOSCalendarWorkspace(panes, parent)
                : new app::DesktopCalendarWorkspace(TargetPlatform::windows, panes, parent);
            return workspace;
        }));
        messages = new ui::MessageHost(appView);
        root = std::make_unique<PopoverRoot>(appView);
        root->resize(size);
        root->show();
        QApplication::setActiveWindow(root.get());
        (void)QTest::qWaitForWindowExposed(root.get());
        frames(3);
    }

    // Frames drawn, with what the event loop runs after each.
    void frames(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            settle();
            ui::FrameScheduler::instance().runFrame();
            settle();
        }
    }
    // The clock runs in frame-sized steps, a frame after each.
    void run(qint64 ms)
    {
        for (qint64 done = 0; done < ms; done += 16) {
            clock.advance(std::min<qint64>(16, ms - done));
            frames();
        }
    }

    app::DesktopCalendarWorkspace *ws() const { return workspace; }
    CalendarWorkspaceController &controller() const { return *workspace->workspaceController(); }
    CivilDate selected() const { return controller().selectedDate(); }

    CalendarEvent save(const char *id, const char *start, const char *end, bool allDay = false)
    {
        CalendarEvent::Fields f;
        f.id = QString::fromLatin1(id);
        f.calendarId = QStringLiteral("mirvo:LOCAL");
        f.title = QStringLiteral("Event ") + f.id;
        f.start = QString::fromLatin1(start);
        f.end = QString::fromLatin1(end);
        f.allDay = allDay;
        f.reminders = {0};
        if (!allDay)
            f.timeZone = QStringLiteral("Asia/Tokyo");
        MirvoEventService events(*repository, guest);
        testing_support::await(events.save(CalendarEvent(f), MirvoEventService::guestIdentity));
        settle();
        return *events.getById(f.id);
    }
    // The reminder of the event as the toast hands it back when pressed (or its snooze button).
    void activate(const CalendarEvent &event, bool snooze = false)
    {
        const MirvoEventService events(*repository, guest);
        const EventNotificationTarget target = EventNotificationTarget::forEvent(events, event, 0);
        toasts.activate({target.encode(), snooze ? std::optional<QString>(QStringLiteral("SNOOZE_ACTION"))
                                                 : std::nullopt});
    }

    QList<EventEditor *> editors() const { return event_editor_host::desktopEditors(nav); }
    QString shownMessage() const
    {
        QWidget *bar = messages ? messages->current().bar() : nullptr;
        auto *label = bar ? bar->findChild<QLabel *>(QStringLiteral("app-message-text")) : nullptr;
        return label ? label->text() : QString();
    }
    QString english(const QString &key) const
    {
        return language.strings(QStringLiteral("en"), QStringLiteral("en")).t(key);
    }
    template <typename T = QWidget>
    T *part(const QString &key) const
    {
        return root ? root->findChild<T *>(key) : nullptr;
    }
    QRect rectOf(const QWidget *w) const { return w ? QRect(w->mapTo(root.get(), QPoint()), w->size()) : QRect(); }

    chrome_test::ChromeHost host;
    app::HostCalls hostCalls;
    app::WindowsWindowChrome chrome;
    WindowsPopoverService popovers;
    LocalDataSyncService guest;
    InProcessToastLibrary toasts;
    std::unique_ptr<NotificationService> reminders;
    CalendarSearchNavigation searchNavigation;
    EmailSignInNavigation signIn;
    std::unique_ptr<PopoverRoot> root;
    QPointer<QWidget> appView;
    AppScope *scope = nullptr;
    QPointer<ui::Navigator> nav;
    QPointer<app::DesktopCalendarWorkspace> workspace;
    // The remembered panes the next open hands the workspace; none remembers nothing.
    app::DesktopPanePreferences *panes = nullptr;
    // The look the next open shows.
    Brightness brightness = Brightness::light;
    // The platform the next open builds the workspace for; on macOS with this chrome, when given.
    TargetPlatform platform = TargetPlatform::windows;
    app::MacOSWindowChrome *macChrome = nullptr;
};

} // namespace workspace_test
