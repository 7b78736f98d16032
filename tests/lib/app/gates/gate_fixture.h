/*
 * Gives the gate tests a window with an app scope, in-memory storage and a fake account, and puts
 * time and frames under the test's control. A derived SetUp calls this one first, then builds a
 * navigator, wraps it in a gate and hands that to place(). After that a test changes state, calls
 * pump() to end the frame, and reads routeNames() or uses press(). Clock, frame scheduler and
 * lifecycle are process-wide, so TearDown has to give them back.
 */
#pragma once

#include "app/gates/navigator_key.h"
#include "lib/app/gates/fake_account.h"
#include "shared/app/app_lifecycle.h"
#include "shared/app/app_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/navigator.h"
#include "shared/app/view.h"
#include "shared/services/storage/storage_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "shared/utils/clock.h"
#include "support/memory_storage.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

// GoogleTest finds PrintTo through the argument's namespace. QString is a global type, so these
// overloads must be global too for a failed comparison to print readable text.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

// A root like the application's: an app scope over a window that holds the
// gates, the root navigator innermost. Frames are held and run by hand; time
// stands on a fake clock.
class GateFixture : public ::testing::Test {
public:
    void SetUp() override
    {
        // The process-wide settings come first, so that whatever is built below already sees the
        // fake clock, held frames and a resumed application.
        Clock::setInstance(&clock);
        ui::FrameScheduler::instance().setHeld(true);
        ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::resumed);
        storage = std::make_shared<testing_support::MemoryStorage>();
        repository = std::make_unique<WorkspaceRepository>(storage, AppSettings::windowsDefaults());
        testing_support::await(repository->initialize(QStringLiteral("Asia/Tokyo")));
        testing_support::await(language.initialize());
        window = std::make_unique<QWidget>();
        window->resize(480, 640);
        new AppScope(window.get(), AppServices{repository.get(), &language, &account, nullptr});
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        window->setLayout(layout);
    }

    void TearDown() override
    {
        // The window goes first, and the drain lets deferred deletions run, while the fake clock
        // and held frames still apply. Only then are the shared objects released.
        window.reset();
        testing_support::drainEvents();
        ui::AppLifecycle::instance().release();
        ui::FrameScheduler::instance().setHeld(false);
        Clock::setInstance(nullptr);
    }

    // A navigator with a home page, to be the innermost child of the gates.
    ui::Navigator *makeNavigator()
    {
        auto *nav = new ui::Navigator;
        nav->pushRoute(ui::pageRoute(QStringLiteral("/"), [](QWidget *parent) { return new QWidget(parent); }));
        return nav;
    }

    void place(QWidget *gate)
    {
        // Adding the gate to the layout makes it a child of the window, which from then on deletes
        // it together with the navigator inside.
        window->layout()->addWidget(gate);
        window->show();
    }

    // Ends a frame and lets every task it woke run.
    void pump()
    {
        // Work already queued may itself ask for a frame. Running it first lets that request take
        // part in the frame below.
        testing_support::drainEvents();
        ui::FrameScheduler::instance().runFrame();
        testing_support::drainEvents();
    }

    QStringList routeNames(const ui::Navigator *nav) const
    {
        QStringList names;
        for (const ui::Route *r : nav->routes())
            names.append(r->name());
        return names;
    }

    // The newest widget of that name still on screen (closed routes linger until deleted).
    template <typename T = QAbstractButton>
    T *find(const QString &name) const
    {
        // Siblings are listed in the order they were added, so the search runs backwards to meet
        // the newest first.
        const QList<T *> all = window->findChildren<T *>(name);
        for (auto it = all.crbegin(); it != all.crend(); ++it)
            if (ui::isMounted(*it))
                return *it;
        return nullptr;
    }

    // True means that the button was found, not that it reacted: click() does nothing on a
    // disabled button. No frame is run here, so work scheduled for the frame's end still needs
    // pump().
    bool press(const QString &name)
    {
        auto *button = find<QAbstractButton>(name);
        if (!button)
            return false;
        button->click();
        testing_support::drainEvents();
        return true;
    }

    FakeClock clock;
    std::shared_ptr<testing_support::MemoryStorage> storage;
    std::unique_ptr<WorkspaceRepository> repository;
    LanguageService language{testing_support::sourcePath(QStringLiteral("resources/assets/i18n"))};
    // Belongs to the test object, not to SetUp: session and engine fields survive a TearDown and
    // SetUp pair made inside a test.
    FakeAccountService account;
    NavigatorKey key;
    std::unique_ptr<QWidget> window;
};
