/*
 * Runs popover tests against a whole application tree placed under a popover root, with a fake
 * clock, a fake host and a held frame scheduler. Constructing the harness installs its own objects
 * as the process-wide instances, show() builds the widgets on top of them, and the destructor
 * takes the widgets down before clearing the instances. In between, a test sends mouse input to
 * the root's window, steps time with settle() or frame(), and reads the public counters and
 * pointers. Two harnesses must not overlap, since destroying one clears the instances the other
 * still relies on.
 */
#pragma once

#include "shared/app/animation.h"
#include "shared/app/app_scope.h"
#include "shared/app/email_sign_in_navigation.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/host_calls.h"
#include "shared/app/navigator.h"
#include "shared/app/theme.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/common/popover/popover_root.h"
#include "shared/presentation/common/popover/windows_popover_service.h"
#include "shared/utils/clock.h"
#include "support/fake_popover_host.h"
#include "support/test_support.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

namespace sheets_testing {

// A date cell of the calendar: it takes presses and counts them.
class SheetsDate : public QLabel {
public:
    explicit SheetsDate(QWidget *parent) : QLabel(QStringLiteral("14"), parent) { setAlignment(Qt::AlignCenter); }
    int presses = 0;
    int releases = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        ++presses;
        // An ignored press would go on to the parent widget; accepted, it ends here and is counted
        // once.
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        ++releases;
        event->accept();
    }
};

// A form of a fixed natural height, with a field.
class SheetsForm : public QWidget {
public:
    SheetsForm(int height, QWidget *parent) : QWidget(parent), height_(height)
    {
        setObjectName(QStringLiteral("sheets-form"));
        field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("sheets-form-field"));
        field->setGeometry(8, 8, 200, 28);
    }
    QSize sizeHint() const override { return QSize(300, height_); }
    void setHeight(int height)
    {
        height_ = height;
        // The new height is stored first, because this call makes an enclosing layout ask for
        // sizeHint() again; without it the old height would stay in use.
        updateGeometry();
    }
    QLineEdit *field;

private:
    int height_;
};

// The popover surface of the host with the application at its main rectangle:
// a root navigator whose home page holds a toolbar button, a date and a field,
// under the theme, the app scope (with its sign-in navigation) and the input mode.
class SheetsHarness {
public:
    SheetsHarness()
    {
        app::HostCalls::setInstance(&hostCalls);
        MethodChannelClient::setInstance(&host);
        WindowsPopoverService::setInstance(service.get());
        Clock::setInstance(&clock);
        ui::FrameScheduler::instance().setHeld(true);
        // Pointer state is static, so it is cleared here and again in the destructor to keep one
        // test's input from reaching the next.
        CalendarInteraction::forgetPointer_();
        // Main rectangle, surface and the single work area coincide at the origin, so the
        // application covers the whole surface.
        host.main = QRectF(0, 0, 1000, 700);
        host.surface = QSizeF(1000, 700);
        host.workAreas = {QRectF(0, 0, 1000, 700)};
    }
    ~SheetsHarness()
    {
        // The widgets go first, while the clock, service and host they may still use are
        // installed. One more frame and a drain then run what was left pending, and the instances
        // are cleared in the reverse of the order they were set.
        root.reset();
        ui::FrameScheduler::instance().runFrame();
        testing_support::drainEvents();
        ui::FrameScheduler::instance().setHeld(false);
        CalendarInteraction::forgetPointer_();
        // The harness never turns this on, but a test may, and the setting is global.
        ui::Animation::setReducedMotion(false);
        Clock::setInstance(nullptr);
        WindowsPopoverService::setInstance(nullptr);
        MethodChannelClient::setInstance(nullptr);
        app::HostCalls::setInstance(nullptr);
    }

    void show(TargetPlatform platform = TargetPlatform::windows, Brightness brightness = Brightness::light,
              CalendarInputMode mode = CalendarInputMode::pointer)
    {
        appView = new QWidget;
        appView->setObjectName(QStringLiteral("sheets-app"));
        ui::ThemeData data = ui::Theme::fallback();
        data.theme.platform = platform;
        data.theme.brightness = brightness;
        data.theme.scheme = schemeFromSeed(0xFF3F6FD8u, brightness, SchemeVariant::tonalSpot);
        data.theme.pageBackground = data.theme.scheme.surface;
        theme = new ui::Theme(appView, data);
        // Only the sign-in navigation is supplied; the six services before it are null. It points
        // at a member, so the application must be gone before the harness is.
        new AppScope(appView, AppServices{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &signIn});
        interaction = new CalendarInteraction(appView, mode);
        auto *layout = new QVBoxLayout(appView);
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new ui::Navigator(appView);
        nav->setObjectName(QStringLiteral("sheets-root-navigator"));
        layout->addWidget(nav);
        // The builder fills in the home pointers, so they refer to the page it built last.
        nav->pushRoute(ui::pageRoute(QStringLiteral("/"), [this](QWidget *parent) {
            home = new QWidget(parent);
            home->setObjectName(QStringLiteral("sheets-home"));
            home->setAutoFillBackground(true);
            toolbarButton = new QPushButton(QStringLiteral("Today"), home);
            toolbarButton->setGeometry(10, 10, 100, 30);
            QObject::connect(toolbarButton, &QPushButton::clicked, [this] { ++toolbarClicks; });
            date = new SheetsDate(home);
            date->setGeometry(300, 200, 80, 40);
            field = new QLineEdit(home);
            field->setGeometry(10, 600, 200, 28);
            return home;
        }));
        root = std::make_unique<PopoverRoot>(appView);
        // The root needs its size and its native window before any input, because click() and
        // pressAndRelease() go through windowHandle().
        root->resize(host.surface.toSize());
        root->show();
        QApplication::setActiveWindow(root.get());
        (void)QTest::qWaitForWindowExposed(root.get());
        testing_support::drainEvents();
    }

    // Frames and settled transitions.
    // A frame, and the deletions the event loop would run after it.
    void frame()
    {
        ui::FrameScheduler::instance().runFrame();
        testing_support::drainEvents();
        // Deferred deletions need an explicit send outside a running event loop; after it, a
        // QPointer to a widget removed with deleteLater() reads null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void settle(int frames = 4)
    {
        for (int i = 0; i < frames; ++i) {
            // Time moves before the frame, so each frame sees the new time: the default four
            // frames advance the clock by 800 in steps of 200.
            clock.advance(200);
            frame();
        }
    }
    QRectF globalRect(const QWidget *w) const { return QRectF(QPointF(w->mapToGlobal(QPoint(0, 0))), QSizeF(w->size())); }
    // The widget must be a descendant of the root; the result is in the coordinates click() takes.
    QPoint inRoot(const QWidget *w, QPoint at) const { return w->mapTo(root.get(), at); }
    void click(QPoint rootPoint)
    {
        // Sent to the window rather than to a widget, so Qt picks the receiver under the point as
        // it does for real input.
        QTest::mouseClick(root->windowHandle(), Qt::LeftButton, {}, rootPoint);
        testing_support::drainEvents();
    }
    void pressAndRelease(QPoint down, QPoint up)
    {
        QTest::mousePress(root->windowHandle(), Qt::LeftButton, {}, down);
        // The move comes between press and release, so the receiver sees a drag that ends at
        // another point.
        QTest::mouseMove(root->windowHandle(), up);
        QTest::mouseRelease(root->windowHandle(), Qt::LeftButton, {}, up);
        testing_support::drainEvents();
    }

    FakeClock clock;
    app::HostCalls hostCalls;
    // Built from hostCalls, which therefore has to be declared before it.
    testing_support::FakePopoverHost host{hostCalls};
    std::unique_ptr<WindowsPopoverService> service = std::make_unique<WindowsPopoverService>();
    EmailSignInNavigation signIn;
    std::unique_ptr<PopoverRoot> root;
    QPointer<QWidget> appView;
    ui::Theme *theme = nullptr;
    CalendarInteraction *interaction = nullptr;
    QPointer<ui::Navigator> nav;
    QPointer<QWidget> home;
    QPointer<QPushButton> toolbarButton;
    QPointer<SheetsDate> date;
    QPointer<QLineEdit> field;
    int toolbarClicks = 0;
};

} // namespace sheets_testing
