#include "runner/host_window.h"

#include "runner/desktop_window_channel.h"
#include "runner/frame_report.h"
#include "runner/platform_channel.h"
#include "runner/mirvo_popover_host.h"
#include "runner/reminders_channel.h"
#include "runner/taskbar_badge.h"

#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWindow>

namespace runner {

namespace {

// The window itself, or one whose owner chain leads to it.
bool ownedBy(const QWindow *window, const QWindow *owner)
{
    for (; window; window = window->transientParent()) {
        if (window == owner)
            return true;
    }
    return false;
}

} // namespace

HostWindow::HostWindow(engine::EngineProject project, std::string shareLink, QWidget *parent)
    : HostWindow(std::move(project), std::move(shareLink), desktopServices(), parent)
{
}

HostWindow::HostWindow(engine::EngineProject project, std::string shareLink, Services services, QWidget *parent)
    : Win32Window(std::move(services), parent), project_(std::move(project)), shareLink_(std::move(shareLink))
{
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &HostWindow::requestChromeRefresh);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &HostWindow::requestChromeRefresh);
}

HostWindow::~HostWindow()
{
    if (tray_)
        tray_->hide();
    // The view comes back into the window before anything else goes.
    popoverHost_.reset();
    // No second start finds this window once it goes.
    delete std::exchange(linksListener_, nullptr);
    links_.reset();
    if (desktopWindow_)
        desktopWindow_->setMethodCallHandler({});
    desktopWindow_.reset();
    // The engine goes first so the module lets go of the view while it still exists.
    engine_.reset();
}

bool HostWindow::create(const QString &title, QPoint origin, QSize size, QString *error)
{
    const bool created = Win32Window::create(title, origin, size);
    if (!created && error)
        *error = createError_.isEmpty() ? QStringLiteral("the main window was created before") : createError_;
    return created;
}

bool HostWindow::onCreate()
{
    if (!Win32Window::onCreate())
        return false;
    QString reason;
    engine_ = engine::Engine::create(project_, &reason);
    if (!engine_ || !engine_->view()) {
        createError_ = reason;
        engine_.reset();
        return false;
    }
    engine::BinaryMessenger &messenger = engine_->messenger();
    // The channels in their fixed order: the general ones, the window, the
    // reminders, the badge, then the popover surface.
    RegisterPlatformChannels(messenger, this);
    desktopWindow_.emplace(messenger, kDesktopWindowChannel);
    desktopWindow_->setMethodCallHandler(
        [this](const engine::MethodCall &call, engine::MethodResult result) { HandleDesktopWindowCall(*this, call, result); });
    RegisterMirvoReminders(messenger, this);
    RegisterTaskbarBadge(messenger, this);
    // Links from here on: the start-up lock is held until this window exists.
    links_ = std::make_unique<MirvoLinks>(messenger, [this] { bringForward(); }, std::move(shareLink_));
    linksListener_ = new LinksListener([this](const char *bytes, std::size_t length) {
        return links_ && links_->receive(bytes, length);
    }, this);
    if (!linksSocketPath_.isEmpty() && !linksListener_->listen(linksSocketPath_))
        qWarning("new_mirvo_calendar: no hand-over of links: cannot listen on %s", qPrintable(linksSocketPath_));
    setChildContent(engine_->view());
    popoverHost_ = std::make_unique<MirvoPopoverHost>(this, engine_->view(), messenger, windowSystem(),
                                                      popoverSurfaceAllowed_);
    tray_ = windowSystem().createTrayIcon(
        [this] {
            if (desktopPinned())
                setPinnedMode(false, true);
        },
        [this] {
            // A new tray: the icon goes back on it, else the window is let go.
            if (desktopPinned() && !updateTrayIcon(true))
                setPinnedMode(false, false);
        });
    // Starts pinned without storing it again.
    if (readDesktopPinned())
        setPinnedMode(true, false);

    engine_->requestNextFrame([this] {
        if (desktopPinned())
            show(); // without activation while pinned
        else
            showActivated();
        // The frame drawn while hidden never reached the screen; the next one does.
        engine_->requestNextFrame([this] { emit firstFrameShown(); });
    });
    // The view paints only while shown: its first frame is drawn here, before
    // the window maps, so that the window never shows unpainted. The view
    // itself, which may live in the popover surface by now. That frame never
    // reaches the screen: one pixel of it makes the frame (the view is
    // polished and laid out all the same) without filling a window-sized image.
    QWidget *view = engine_->view();
    QImage frame(1, 1, QImage::Format_ARGB32_Premultiplied);
    view->render(&frame, QPoint(), QRegion(0, 0, 1, 1));
    return true;
}

HostWindow::ChromeState HostWindow::buildChromeState() const
{
    return {isMaximized(), ownedBy(QGuiApplication::focusWindow(), windowHandle())};
}

void HostWindow::pushChromeState()
{
    if (!desktopWindow_)
        return;
    const ChromeState state = buildChromeState();
    if (lastPushed_ == state)
        return;
    lastPushed_ = state;
    ReportHostEvent(std::string("chrome-state maximized=") + (state.maximized ? "1" : "0") +
                    " active=" + (state.active ? "1" : "0"));
    desktopWindow_->invokeMethod(channels::desktopWindow::chromeStateChanged, ChromeStateValue(state), {});
}

void HostWindow::requestChromeRefresh()
{
    // Bursts of activation and size changes within one turn make one push.
    if (chromeRefreshPending_ || !desktopWindow_)
        return;
    chromeRefreshPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            chromeRefreshPending_ = false;
            pushChromeState();
        },
        Qt::QueuedConnection);
}

bool HostWindow::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::WindowStateChange:
    case QEvent::ActivationChange:
    case QEvent::Show:
    case QEvent::Hide: requestChromeRefresh(); break;
    default: break;
    }
    return Win32Window::event(event);
}

bool HostWindow::desktopPinned() const { return popoverHost_ && popoverHost_->isDesktopPinned(); }

QString HostWindow::trayTooltip(const std::string &label)
{
    QString text = QString::fromStdString(label);
    if (text.size() > kTrayTooltipUnits)
        text.truncate(text.at(kTrayTooltipUnits - 1).isHighSurrogate() ? kTrayTooltipUnits - 1 : kTrayTooltipUnits);
    return text;
}

void HostWindow::setDesktopUnpinLabel(std::string label)
{
    unpinLabel_ = std::move(label);
    if (tray_ && tray_->isShown())
        updateTrayIcon(true);
}

bool HostWindow::updateTrayIcon(bool show)
{
    if (!tray_)
        return !show;
    if (!show) {
        tray_->hide();
        return true;
    }
    return tray_->show(trayTooltip(unpinLabel_));
}

bool HostWindow::setPinnedMode(bool pinned, bool persist)
{
    if (!popoverHost_)
        return false;
    const bool before = popoverHost_->isDesktopPinned();
    if (before == pinned)
        return true;
    if (pinned && !updateTrayIcon(true))
        return false;
    bool done = popoverHost_->setDesktopPinned(pinned, !pinned && persist);
    if (done && persist && !writeDesktopPinned(pinned)) {
        popoverHost_->setDesktopPinned(before, false);
        done = false;
    }
    const bool now = popoverHost_->isDesktopPinned();
    if (!now)
        updateTrayIcon(false);
    if (now != before && desktopWindow_)
        desktopWindow_->invokeMethod(channels::desktopWindow::desktopPinnedChanged, engine::EncodableValue(now), {});
    return done;
}

void HostWindow::setWindowDragRegion(std::optional<QRectF> region)
{
    dragRegion_ = region;
    if (popoverHost_)
        popoverHost_->setDragRegion(region);
}

void HostWindow::postBeginWindowDrag()
{
    QMetaObject::invokeMethod(this, &HostWindow::beginWindowDrag, Qt::QueuedConnection);
}

void HostWindow::beginWindowDrag()
{
    QWindow *handle = windowHandle();
    if (!engine_ || !handle || !isVisible() || isMinimized())
        return;
    system::WindowSystem &system = windowSystem();
    if (!(system.pointerButtons() & Qt::LeftButton))
        return;
    // The press the view is tracking ends where the pointer is now, so that
    // no widget keeps it once the manager holds the pointer. The view's window
    // is the popover surface while that holds it.
    QWindow *viewWindow = engine_->view()->window()->windowHandle();
    if (!viewWindow)
        viewWindow = handle;
    const QPoint global = system.cursorPosition();
    const QPointF local = viewWindow->mapFromGlobal(global);
    QMouseEvent release(QEvent::MouseButtonRelease, local, local, global, Qt::LeftButton, Qt::NoButton,
                        system.keyboardModifiers());
    QCoreApplication::sendEvent(viewWindow, &release);
    if (system.pointerButtons() & Qt::LeftButton)
        startSystemMove();
}

void HostWindow::bringForward()
{
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void HostWindow::minimizeUnlessPinned()
{
    if (!desktopPinned())
        showMinimized();
}

void HostWindow::toggleMaximize()
{
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

} // namespace runner
