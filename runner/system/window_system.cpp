#include "runner/system/window_system.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <limits>

#include <xcb/xcb.h>

namespace runner::system {

namespace {

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t x11Root(xcb_connection_t *connection)
{
    const xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection));
    return screen.rem > 0 ? screen.data->root : XCB_NONE;
}

// The manager's loop as the extended window-manager hints ask for it.
bool sendMoveResize(QWindow *window, uint32_t direction)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection || !window)
        return false;
    const xcb_window_t root = x11Root(connection);
    static constexpr char kAtom[] = "_NET_WM_MOVERESIZE";
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof(kAtom) - 1, kAtom), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t moveResize = atom->atom;
    free(atom);
    if (root == XCB_NONE || moveResize == XCB_NONE)
        return false;
    const QPoint at = QCursor::pos(window->screen()) * window->devicePixelRatio();
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window->winId());
    event.type = moveResize;
    event.data.data32[0] = uint32_t(at.x());
    event.data.data32[1] = uint32_t(at.y());
    event.data.data32[2] = direction;
    event.data.data32[3] = 0; // no button: the keys drive it
    event.data.data32[4] = 1; // asked for by an application
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(connection);
    return true;
}

constexpr uint32_t kSizeKeyboard = 9;
constexpr uint32_t kMoveKeyboard = 10;

// Tells the end of a manager's loop once. A pointer loop ends when the primary
// button is let go (read from the display every few milliseconds) and the
// manager's last resizes of the window have arrived. A keyboard loop on X11
// ends when the manager lets go of the keyboard it grabbed for the loop (the
// window's focus returns from a grab), or at once when it grabbed nothing
// within a second; elsewhere when the window next receives input, which it
// cannot while the manager holds the keyboard and pointer. The window going
// away ends any.
class LoopWatch final : public QObject, public QAbstractNativeEventFilter {
public:
    enum class Until { primaryReleased, keyboardUngrabbed, nextInput };

    LoopWatch(QWindow *window, Until until, const WindowSystem &system, WindowSystem::LoopEnded ended)
        : QObject(window), until_(until), window_(window), windowId_(window->winId()), system_(system),
          ended_(std::move(ended))
    {
        window->installEventFilter(this);
        settle_.setSingleShot(true);
        settle_.setInterval(kSettleMs);
        connect(&settle_, &QTimer::timeout, this, &LoopWatch::finish);
        switch (until) {
        case Until::primaryReleased:
            poll_.setInterval(kPollMs);
            connect(&poll_, &QTimer::timeout, this, [this] {
                if (system_.pointerButtons() & Qt::LeftButton)
                    return;
                poll_.stop();
                settle_.start();
            });
            poll_.start();
            break;
        case Until::keyboardUngrabbed:
            QCoreApplication::instance()->installNativeEventFilter(this);
            settle_.start(kGrabWaitMs);
            break;
        case Until::nextInput: break;
        }
    }

    ~LoopWatch() override
    {
        if (until_ == Until::keyboardUngrabbed && QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t" || !ended_)
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const uint8_t kind = event->response_type & 0x7F;
        if (kind != XCB_FOCUS_IN && kind != XCB_FOCUS_OUT)
            return false;
        const auto *focus = static_cast<const xcb_focus_in_event_t *>(message);
        if (focus->event != windowId_)
            return false;
        if (kind == XCB_FOCUS_OUT && focus->mode == XCB_NOTIFY_MODE_GRAB) {
            grabbed_ = true;
            settle_.stop();
        } else if (kind == XCB_FOCUS_IN && focus->mode == XCB_NOTIFY_MODE_UNGRAB && grabbed_) {
            // After the manager's last resize of the window.
            settle_.start(kSettleMs);
        }
        return false;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != window_)
            return false;
        switch (event->type()) {
        case QEvent::Hide:
        case QEvent::Close: finish(); break;
        case QEvent::Resize:
            if (settle_.isActive() && (until_ == Until::primaryReleased || grabbed_))
                settle_.start(kSettleMs);
            break;
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::Enter:
            if (until_ == Until::nextInput)
                finish();
            break;
        default: break;
        }
        return false;
    }

private:
    static constexpr int kPollMs = 15;
    static constexpr int kSettleMs = 100;
    static constexpr int kGrabWaitMs = 1000;

    void finish()
    {
        if (!ended_)
            return;
        poll_.stop();
        settle_.stop();
        if (window_)
            window_->removeEventFilter(this);
        auto ended = std::move(ended_);
        ended_ = {};
        deleteLater();
        ended();
    }

    Until until_;
    QPointer<QWindow> window_;
    WId windowId_;
    const WindowSystem &system_;
    WindowSystem::LoopEnded ended_;
    QTimer poll_, settle_;
    bool grabbed_ = false;
};

class DesktopWindowSystem final : public WindowSystem {
public:
    std::vector<ScreenArea> screens() const override
    {
        std::vector<ScreenArea> out;
        for (QScreen *screen : QGuiApplication::screens())
            out.push_back({screen->geometry(), screen->availableGeometry(), screen->devicePixelRatio()});
        return out;
    }

    bool startMove(QWindow *window, LoopEnded ended) override
    {
        if (!window || !window->startSystemMove())
            return false;
        watch(window, pointerUntil(), std::move(ended));
        return true;
    }

    bool startResize(QWindow *window, Qt::Edges edges, LoopEnded ended) override
    {
        if (!window || !window->startSystemResize(edges))
            return false;
        watch(window, pointerUntil(), std::move(ended));
        return true;
    }

    bool startKeyboardMove(QWindow *window, LoopEnded ended) override
    {
        if (!sendMoveResize(window, kMoveKeyboard))
            return false;
        watch(window, LoopWatch::Until::keyboardUngrabbed, std::move(ended));
        return true;
    }

    bool startKeyboardResize(QWindow *window, LoopEnded ended) override
    {
        if (!sendMoveResize(window, kSizeKeyboard))
            return false;
        watch(window, LoopWatch::Until::keyboardUngrabbed, std::move(ended));
        return true;
    }

    Qt::MouseButtons pointerButtons() const override
    {
        xcb_connection_t *connection = x11Connection();
        if (!connection)
            return QGuiApplication::mouseButtons();
        xcb_query_pointer_reply_t *reply =
            xcb_query_pointer_reply(connection, xcb_query_pointer(connection, x11Root(connection)), nullptr);
        if (!reply)
            return Qt::NoButton;
        Qt::MouseButtons buttons;
        if (reply->mask & XCB_KEY_BUT_MASK_BUTTON_1)
            buttons |= Qt::LeftButton;
        if (reply->mask & XCB_KEY_BUT_MASK_BUTTON_2)
            buttons |= Qt::MiddleButton;
        if (reply->mask & XCB_KEY_BUT_MASK_BUTTON_3)
            buttons |= Qt::RightButton;
        free(reply);
        return buttons;
    }

    QPoint cursorPosition() const override { return QCursor::pos(); }

    Qt::KeyboardModifiers keyboardModifiers() const override { return QGuiApplication::queryKeyboardModifiers(); }

private:
    // Only X11 lets the button be read while the manager holds the pointer;
    // elsewhere the loop ends when input reaches the window again.
    static LoopWatch::Until pointerUntil()
    {
        return x11Connection() ? LoopWatch::Until::primaryReleased : LoopWatch::Until::nextInput;
    }

    void watch(QWindow *window, LoopWatch::Until until, LoopEnded ended)
    {
        new LoopWatch(window, until, *this, std::move(ended));
    }
};

} // namespace

std::unique_ptr<WindowSystem> CreateDesktopWindowSystem() { return std::make_unique<DesktopWindowSystem>(); }

const ScreenArea *NearestScreen(const std::vector<ScreenArea> &screens, QPoint point)
{
    const ScreenArea *nearest = nullptr;
    qint64 best = std::numeric_limits<qint64>::max();
    for (const ScreenArea &screen : screens) {
        const QRect &r = screen.geometry;
        const qint64 dx = qMax(qMax(qint64(r.left()) - point.x(), qint64(point.x()) - r.right()), qint64(0));
        const qint64 dy = qMax(qMax(qint64(r.top()) - point.y(), qint64(point.y()) - r.bottom()), qint64(0));
        const qint64 distance = dx * dx + dy * dy;
        if (distance < best) {
            best = distance;
            nearest = &screen;
        }
    }
    return nearest;
}

} // namespace runner::system
