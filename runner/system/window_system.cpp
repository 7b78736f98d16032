/*
 * Carries out window work that Qt alone does not offer: it starts the window manager's move and
 * resize loops and reports their end, sets window states, opacity, shapes and stacking, and shows
 * a tray icon. DesktopWindowSystem is the way in; it speaks xcb over Qt's own X11 connection and,
 * where there is none, falls back to Qt or reports failure. LoopWatch, NativeTitleKeeper and
 * StackingWatch act later, on X or Qt events and timers, so they need a running event loop.
 * X11SurfaceWindow takes and gives device pixels and converts them to Qt's logical units inside.
 */
#include "runner/system/window_system.h"

#include "runner/system/desktop_icon_reader.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <optional>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace runner::system {

namespace {

// Null without an application object or when Qt does not run on xcb; callers take null as the sign
// for their path without X11. The connection belongs to Qt, so nothing here closes it.
xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Reads the first screen from the setup data that xcb already holds, so there is no round trip.
// The connection must not be null; XCB_NONE comes back when the setup lists no screen.
xcb_window_t x11Root(xcb_connection_t *connection)
{
    const xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection));
    return screen.rem > 0 ? screen.data->root : XCB_NONE;
}

// The manager's loop as the extended window-manager hints ask for it: by the
// keys, or by the pointer's `button`, whose press the display then lets go of
// so that the manager can take the pointer. The loop starts at `from`, else at
// the pointer's position on the display (Qt would start it where the pointer
// last was over the window itself, far off when the press went to a window
// above it).
bool sendMoveResize(QWindow *window, uint32_t direction, uint32_t button = 0, std::optional<QPoint> from = {})
{
    // The keyboard loops have no path besides this one, so without X11 they fail here.
    xcb_connection_t *connection = x11Connection();
    if (!connection || !window)
        return false;
    const xcb_window_t root = x11Root(connection);
    static constexpr char kAtom[] = "_NET_WM_MOVERESIZE";
    // The 1 asks for the atom only if it exists: when nothing on this display has created it, the
    // atom is XCB_NONE and no message is sent. The length leaves out the string's closing zero
    // byte.
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof(kAtom) - 1, kAtom), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t moveResize = atom->atom;
    free(atom);
    if (root == XCB_NONE || moveResize == XCB_NONE)
        return false;
    // The logical position is scaled by the window's pixel ratio and rounded: (100, 50) at 1.5
    // becomes (150, 75).
    const QPoint at = from.value_or(QCursor::pos(window->screen())) * window->devicePixelRatio();
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window->winId());
    event.type = moveResize;
    event.data.data32[0] = uint32_t(at.x());
    event.data.data32[1] = uint32_t(at.y());
    event.data.data32[2] = direction;
    event.data.data32[3] = button; // none: the keys drive it
    event.data.data32[4] = 1;      // asked for by an application
    // Has to come before the message. The display handles the requests of one connection in order,
    // so the grab is gone by the time the manager hears of the loop.
    if (button != 0)
        xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
    // Sent to the root with the two substructure masks, which is where a window manager listens.
    // No answer comes back, so the true below means that the request went out, not that a loop
    // began.
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(connection);
    return true;
}

// Directions of the _NET_WM_MOVERESIZE message. The values 0 to 7 are the edges and corners,
// clockwise from the top left, as resizeDirection() returns them.
constexpr uint32_t kMovePointer = 8;
constexpr uint32_t kSizeKeyboard = 9;
constexpr uint32_t kMoveKeyboard = 10;

// The hints' direction of a resize by these edges.
uint32_t resizeDirection(Qt::Edges edges)
{
    // Top and bottom are tested first so that a corner gets its own number: top with right is 2,
    // right alone 3, bottom with left 6. An empty set also ends at 3.
    const bool left = edges & Qt::LeftEdge, right = edges & Qt::RightEdge;
    const bool top = edges & Qt::TopEdge, bottom = edges & Qt::BottomEdge;
    if (top)
        return left ? 0 : right ? 2 : 1;
    if (bottom)
        return left ? 6 : right ? 4 : 5;
    return left ? 7 : 3;
}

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
    // The sign that ends the loop: the button state read from the display, the keyboard grab seen
    // in focus events, or the next input that Qt delivers to the window.
    enum class Until { primaryReleased, keyboardUngrabbed, nextInput };

    // The window owns the watch as its child, and finish() deletes it earlier, so the creator
    // keeps no pointer. The native id is stored because the raw focus events name their window by
    // it.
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
                // The release does not end the watch yet. It arms settle_, which calls finish()
                // after 100 ms, and a Resize event in between starts those 100 ms again.
                poll_.stop();
                settle_.start();
            });
            poll_.start();
            break;
        case Until::keyboardUngrabbed:
            // Whether a focus change comes from a grab is told by the mode field of the raw event,
            // so this case needs a native filter besides the one on the window.
            QCoreApplication::instance()->installNativeEventFilter(this);
            // Here the timer serves as a deadline: if no grab is seen within 1000 ms, it fires and
            // finish() ends the watch. Later starts pass kSettleMs, which replaces this interval.
            settle_.start(kGrabWaitMs);
            break;
        case Until::nextInput: break;
        }
    }

    ~LoopWatch() override
    {
        // The other two cases installed no native filter. The application object may be gone
        // before the window, and then there is nothing to remove the filter from.
        if (until_ == Until::keyboardUngrabbed && QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    // Follows the keyboard grab by the pair FocusOut with mode Grab, then FocusIn with mode
    // Ungrab, on this window. It returns false on every path, so Qt still handles the events it
    // looks at.
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        // After finish() the object lives on until deleteLater() takes effect; the empty ended_
        // keeps events of that time from starting the timer again.
        if (type != "xcb_generic_event_t" || !ended_)
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // The top bit marks an event that a client sent with SendEvent; masking it off leaves the
        // plain event type.
        const uint8_t kind = event->response_type & 0x7F;
        if (kind != XCB_FOCUS_IN && kind != XCB_FOCUS_OUT)
            return false;
        // FocusIn and FocusOut have the same layout, so one cast serves both.
        const auto *focus = static_cast<const xcb_focus_in_event_t *>(message);
        if (focus->event != windowId_)
            return false;
        if (kind == XCB_FOCUS_OUT && focus->mode == XCB_NOTIFY_MODE_GRAB) {
            // Without stopping the deadline, the watch would end one second in, while the user is
            // still moving the window with the keys.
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
        // Ends at once, without settling. A Close followed by a Hide still reports one end,
        // because finish() empties ended_.
        case QEvent::Close: finish(); break;
        case QEvent::Resize:
            // A resize during the settling time means that the manager is still applying the
            // loop's last sizes, so the wait starts over. The keyboard case needs grabbed_ as
            // well: before the grab, settle_ is the one-second deadline, and a resize would cut it
            // to 100 ms.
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

    // Reached from the timer, from hiding or closing, and from input. The first call wins; later
    // ones find ended_ empty and return.
    void finish()
    {
        if (!ended_)
            return;
        poll_.stop();
        settle_.stop();
        if (window_)
            window_->removeEventFilter(this);
        // The callback runs last and from a local, so it may destroy the window, and this child
        // with it, without a member being touched afterwards. ended_ is cleared explicitly because
        // a moved-from callable need not test as empty.
        auto ended = std::move(ended_);
        ended_ = {};
        deleteLater();
        ended();
    }

    Until until_;
    QPointer<QWindow> window_;
    WId windowId_;
    // Used by the poll timer to read the buttons, so the window system must outlive a running
    // watch.
    const WindowSystem &system_;
    WindowSystem::LoopEnded ended_;
    QTimer poll_, settle_;
    bool grabbed_ = false;
};

// Creates the atom if the display does not know it yet, so XCB_NONE means that the request failed,
// not that the name is unused. Every call waits for a round trip to the display.
xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
    if (!reply)
        return XCB_NONE;
    const xcb_atom_t atom = reply->atom;
    free(reply);
    return atom;
}

// Origin and size are rounded separately, halves away from zero: x 3 and width 5 at 1.5 give 5 and
// 8.
QRect scaledRect(const QRect &rect, double factor)
{
    return QRect(int(std::lround(rect.x() * factor)), int(std::lround(rect.y() * factor)),
                 int(std::lround(rect.width() * factor)), int(std::lround(rect.height() * factor)));
}

// Rounds as scaledRect() does, so a view and a surface given the same size in device pixels get
// the same logical size.
QSize scaledSize(QSize size, double factor)
{
    return QSize(int(std::lround(size.width() * factor)), int(std::lround(size.height() * factor)));
}

// Keeps a window's name on the display whatever title its widget is given:
// the application titles the window its view is in.
class NativeTitleKeeper final : public QObject {
public:
    // The widget owns the keeper as its child, so the plain pointer to it stays valid for the
    // keeper's whole life.
    NativeTitleKeeper(xcb_connection_t *connection, QWidget *widget, QByteArray title)
        : QObject(widget), connection_(connection), widget_(widget), title_(std::move(title))
    {
        widget->installEventFilter(this);
        write();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt sends this event after it has put the new title on the native window, so the write
        // here is the later one and stands.
        if (watched == widget_ && event->type() == QEvent::WindowTitleChange)
            write();
        return false;
    }

private:
    void write()
    {
        const auto window = xcb_window_t(widget_->winId());
        // Both names are set: WM_NAME for programs that know just the older convention, and
        // _NET_WM_NAME, which the extended hints prefer. With format 8 the length counts bytes,
        // not characters.
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(title_.size()), title_.constData());
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, internAtom(connection_, "_NET_WM_NAME"),
                            internAtom(connection_, "UTF8_STRING"), 8, uint32_t(title_.size()), title_.constData());
        xcb_flush(connection_);
    }

    xcb_connection_t *connection_;
    QWidget *widget_;
    QByteArray title_;
};

// Reads a property that is a list of 32-bit items, atoms and window ids included. A missing
// property, another type, another format and a failed request all give an empty list, so callers
// cannot tell them apart.
std::vector<uint32_t> cardinals(xcb_connection_t *connection, xcb_window_t window, const char *name, uint32_t type)
{
    std::vector<uint32_t> values;
    const xcb_atom_t atom = internAtom(connection, name);
    if (atom == XCB_NONE)
        return values;
    // The length is counted in 32-bit units, so at most 4096 items are fetched.
    if (xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, atom, type, 0, 4096), nullptr)) {
        if (reply->format == 32) {
            const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply));
            // The value length is in bytes: 12 bytes make 3 items. They are copied out because the
            // reply is freed next.
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        free(reply);
    }
    return values;
}

// Action codes carried by a _NET_WM_STATE message.
constexpr uint32_t kStateRemove = 0, kStateAdd = 1;

// Waits until the display has handled the request. The cookie must come from a _checked call,
// since errors of unchecked requests go to the event queue instead. Success means that the display
// accepted the request; the manager may still ignore a message.
bool requestSucceeded(xcb_connection_t *connection, xcb_void_cookie_t cookie)
{
    xcb_generic_error_t *error = xcb_request_check(connection, cookie);
    free(error);
    return error == nullptr;
}

// A window state of the extended hints: asked of the manager for a mapped
// window, written into the window's own list before it maps (the manager
// reads it then; Qt keeps what it does not set itself).
bool setNetWmStates(xcb_connection_t *connection, QWidget *widget, std::initializer_list<const char *> names, bool on)
{
    if (!connection || !widget)
        return false;
    // winId() creates the native window when there is none yet, which lets the states be written
    // before the first show.
    const auto window = xcb_window_t(widget->winId());
    const xcb_atom_t stateAtom = internAtom(connection, "_NET_WM_STATE");
    std::vector<xcb_atom_t> atoms;
    for (const char *name : names)
        atoms.push_back(internAtom(connection, name));
    // One name without an atom refuses the whole call, so no partial set of states is applied.
    if (stateAtom == XCB_NONE || std::count(atoms.begin(), atoms.end(), XCB_NONE) > 0)
        return false;
    if (widget->isVisible()) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = stateAtom;
        event.data.data32[0] = on ? kStateAdd : kStateRemove;
        // One message holds two states at most, so a third name would not be sent; the list must
        // not be empty either. The callers here pass one or two.
        event.data.data32[1] = atoms[0];
        event.data.data32[2] = atoms.size() > 1 ? atoms[1] : 0;
        event.data.data32[3] = 1; // asked for by an application
        const xcb_void_cookie_t cookie = xcb_send_event_checked(
            connection, 0, x11Root(connection),
            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char *>(&event));
        return requestSucceeded(connection, cookie);
    }
    // Reads the present list and changes just the named atoms, so states set by others stay.
    // Erasing before adding avoids duplicates: adding B to [A, B] gives [A, B] again, and removing
    // it gives [A].
    std::vector<xcb_atom_t> present = cardinals(connection, window, "_NET_WM_STATE", XCB_ATOM_ATOM);
    for (const xcb_atom_t atom : atoms) {
        present.erase(std::remove(present.begin(), present.end(), atom), present.end());
        if (on)
            present.push_back(atom);
    }
    return requestSucceeded(connection, xcb_change_property_checked(connection, XCB_PROP_MODE_REPLACE, window,
                                                                    stateAtom, XCB_ATOM_ATOM, 32,
                                                                    uint32_t(present.size()), present.data()));
}

// The surface on X11: a frameless tool window transient for its owner (the
// manager keeps it just above it and lists it in no taskbar), shaped with the
// shape extension in device pixels, which shapes its input too.
class X11SurfaceWindow final : public SurfaceWindow {
public:
    X11SurfaceWindow(xcb_connection_t *connection, QWidget *owner, const QString &windowClass, const QString &title)
        : connection_(connection), widget_(new QWidget(owner, Qt::Tool | Qt::FramelessWindowHint))
    {
        widget_->setObjectName(QStringLiteral("popover-surface"));
        widget_->setAttribute(Qt::WA_ShowWithoutActivating);
        widget_->setAttribute(Qt::WA_NoSystemBackground);
        widget_->setCursor(Qt::ArrowCursor);
        widget_->setWindowTitle(title);
        // Forces the native window into being before the first show, so that its class and names
        // are already there when the manager first sees it.
        const auto window = xcb_window_t(widget_->winId());
        const QByteArray name = windowClass.toUtf8();
        // Instance and class, each ended by a zero byte.
        const QByteArray classes = name + '\0' + name + '\0';
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            uint32_t(classes.size()), classes.constData());
        // Not a leak: the keeper is a child of the widget and goes with it.
        new NativeTitleKeeper(connection, widget_, title.toUtf8());
    }

    // The owner is the widget's parent and may have deleted it already; the QPointer is then null
    // and the delete does nothing. A view that is still a child of the widget is deleted with it,
    // so a view meant to live on has to be given another parent first.
    ~X11SurfaceWindow() override { delete widget_; }

    QWidget *widget() const override { return widget_; }
    // Qt's geometry is logical and the interface's is in device pixels: at ratio 2 a widget at
    // (10, 10) of 100 by 50 reads as (20, 20) and 200 by 100. setGeometry() divides by the same
    // ratio.
    QRect geometry() const override { return widget_ ? scaledRect(widget_->geometry(), ratio()) : QRect(); }
    void setGeometry(const QRect &rect) override
    {
        if (widget_)
            widget_->setGeometry(scaledRect(rect, 1 / ratio()));
    }
    void adoptView(QWidget *view) override
    {
        // Stored before the check, so passing null forgets the view: viewSize() then returns an
        // invalid size and resizeView() does nothing. The earlier view stays a child of the
        // widget.
        view_ = view;
        if (!widget_ || !view)
            return;
        view->setParent(widget_);
        view->move(0, 0);
        // setParent() hides the widget it moves, so the view has to be shown again.
        view->show();
    }
    QSize viewSize() const override { return view_ ? scaledSize(view_->size(), ratio()) : QSize(); }
    void resizeView(QSize size) override
    {
        if (view_)
            view_->setGeometry(QRect(QPoint(0, 0), scaledSize(size, 1 / ratio())));
    }
    bool setShape(const QRegion &region) override
    {
        if (!widget_)
            return false;
        // The region is already in device pixels, so no ratio is applied. An empty region sends
        // zero rectangles, which leaves nothing of the window visible instead of lifting the
        // shape.
        std::vector<xcb_rectangle_t> rects;
        rects.reserve(size_t(region.rectCount()));
        for (const QRect &r : region)
            rects.push_back({int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height())});
        const xcb_void_cookie_t cookie = xcb_shape_rectangles_checked(
            connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
            xcb_window_t(widget_->winId()), 0, 0, uint32_t(rects.size()), rects.data());
        xcb_generic_error_t *error = xcb_request_check(connection_, cookie);
        free(error);
        return error == nullptr;
    }
    bool isVisible() const override { return widget_ && widget_->isVisible(); }
    void showWithoutActivating() override
    {
        if (!widget_)
            return;
        // Still minimised in Qt's eyes, it would map iconic (hidden again).
        if (widget_->isMinimized())
            unminimize();
        // The manager drops a window's states when it goes; once before it
        // maps, and once asked when the manager may have dropped them late.
        setNetWmStates(connection_, widget_, {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}, true);
        // Qt writes its own window states when it maps the window, which is why the list above has
        // to be in place before this call.
        widget_->show();
        setNetWmStates(connection_, widget_, {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}, true);
    }
    bool isMinimized() const override { return widget_ && widget_->isMinimized(); }
    void unminimize() override
    {
        // Clears one flag and keeps the others, so a maximised window stays maximised.
        if (widget_)
            widget_->setWindowState(widget_->windowState() & ~Qt::WindowMinimized);
    }
    void hide() override
    {
        if (widget_)
            widget_->hide();
    }
    void focusView(QWidget *view) override
    {
        if (!widget_ || !view)
            return;
        // The application's own focus inside the view stays where it is.
        const QWidget *focus = widget_->focusWidget();
        // focusWidget() remembers the child that last had the focus in this window, even while the
        // window is inactive. The focus moves to the view just when that child lies outside it.
        if (!focus || (focus != view && !view->isAncestorOf(focus)))
            view->setFocus(Qt::OtherFocusReason);
        // Activation is asked for only while the application is the active one, so a surface shown
        // while the user works in another program does not take the keyboard from it.
        if (QGuiApplication::applicationState() == Qt::ApplicationActive && !widget_->isActiveWindow())
            widget_->activateWindow();
    }

private:
    // Read anew on every call, because the ratio changes when the window moves to a screen with
    // another scale. The 1.0 keeps viewSize() and resizeView() working after the widget is gone.
    double ratio() const { return widget_ ? widget_->devicePixelRatioF() : 1.0; }

    xcb_connection_t *connection_;
    QPointer<QWidget> widget_;
    QPointer<QWidget> view_;
};

// Tells of changes of the root's active window and stacking lists.
class StackingWatch final : public QAbstractNativeEventFilter {
public:
    StackingWatch(xcb_connection_t *connection, std::function<void()> changed)
        : connection_(connection), root_(x11Root(connection)), changed_(std::move(changed)),
          active_(internAtom(connection, "_NET_ACTIVE_WINDOW")),
          stacking_(internAtom(connection, "_NET_CLIENT_LIST_STACKING"))
    {
        // Our own client's mask on the root, with property changes added.
        if (xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
                connection, xcb_get_window_attributes(connection, root_), nullptr)) {
            // Setting a client's event mask replaces the old one, and Qt selects its own events on
            // the root over this same connection. Without the bits from your_event_mask Qt would
            // stop receiving them.
            const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
            free(attributes);
            xcb_change_window_attributes(connection, root_, XCB_CW_EVENT_MASK, &mask);
            xcb_flush(connection);
        }
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~StackingWatch() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto *property = static_cast<const xcb_property_notify_event_t *>(message);
        // Queued, because the filter runs in the middle of Qt's event handling and the callback
        // may well replace this watch. The queue holds its own copy of changed_, so a call already
        // queued still runs after the watch is destroyed. Each matching change queues one call;
        // nothing merges them.
        if (property->window == root_ && (property->atom == active_ || property->atom == stacking_))
            QMetaObject::invokeMethod(QCoreApplication::instance(), changed_, Qt::QueuedConnection);
        return false;
    }

private:
    xcb_connection_t *connection_;
    xcb_window_t root_;
    std::function<void()> changed_;
    xcb_atom_t active_, stacking_;
};

// The tray icon as Qt's: a drawn dot in the palette's highlight colour; a
// tray that comes back after it went away is seen by its selection (read on
// a timer).
class QtTrayIcon final : public TrayIcon {
public:
    QtTrayIcon(std::function<void()> selected, std::function<void()> restarted)
        : selected_(std::move(selected)), restarted_(std::move(restarted))
    {
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::transparent);
        {
            // This scope ends the painter before the pixmap goes into the icon, as a pixmap should
            // not be copied while it is being painted on.
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QApplication::palette().color(QPalette::Highlight));
            painter.drawRoundedRect(QRectF(3, 3, 26, 26), 6, 6);
        }
        icon_.setIcon(QIcon(pixmap));
        // The handlers hold a bare `this`, which works because both senders are members and go
        // with the object. Trigger is the plain click; the other activation reasons are ignored.
        QObject::connect(&icon_, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger && selected_)
                selected_();
        });
        watch_.setInterval(kTrayPollMs);
        QObject::connect(&watch_, &QTimer::timeout, [this] {
            // Reports just the step from absent to present: readings of true, false, true call
            // restarted_ once, at the third. available_ is updated before the call, so a show()
            // made from the callback starts from the current state.
            const bool available = QSystemTrayIcon::isSystemTrayAvailable();
            const bool back = available && !available_;
            available_ = available;
            if (back && restarted_)
                restarted_();
        });
    }

    bool show(const QString &tooltip) override
    {
        // The tray is asked for only once the icon is wanted.
        available_ = QSystemTrayIcon::isSystemTrayAvailable();
        // Returns before the timer is started, so if no earlier show() left it running, a tray
        // that appears later goes unreported and the caller has to ask again.
        if (!available_)
            return false;
        icon_.setToolTip(tooltip);
        // A repeated show() renews the tooltip and restarts the timer but leaves a visible icon as
        // it is.
        if (!icon_.isVisible())
            icon_.show();
        watch_.start();
        return icon_.isVisible();
    }
    void hide() override
    {
        // With the timer stopped, a returning tray cannot make restarted_ bring back an icon that
        // was meant to be hidden.
        watch_.stop();
        icon_.hide();
    }
    bool isShown() const override { return icon_.isVisible(); }

private:
    static constexpr int kTrayPollMs = 500;

    std::function<void()> selected_, restarted_;
    QSystemTrayIcon icon_;
    QTimer watch_;
    bool available_ = false;
};

// Keeps no state besides the stacking watch and looks the X11 connection up when a method needs
// it. Methods that cannot work without X11 then give a neutral answer: false, 0, an empty list, a
// null surface, or 255 for the opacity.
class DesktopWindowSystem final : public WindowSystem {
public:
    std::vector<ScreenArea> screens() const override
    {
        std::vector<ScreenArea> out;
        // The rectangles stay in Qt's logical coordinates; the ratio is handed along for callers
        // that need device pixels.
        for (QScreen *screen : QGuiApplication::screens())
            out.push_back({screen->geometry(), screen->availableGeometry(), screen->devicePixelRatio()});
        return out;
    }

    bool startMove(QWindow *window, LoopEnded ended) override
    {
        // Button 1 is the left one, the same that LoopWatch polls for, so a move is expected to
        // start from a left press. When no loop starts, `ended` is dropped without being called.
        if (!window || !(x11Connection() ? sendMoveResize(window, kMovePointer, 1) : window->startSystemMove()))
            return false;
        watch(window, pointerUntil(), std::move(ended));
        return true;
    }

    bool startResize(QWindow *window, Qt::Edges edges, QPoint pressedAt, LoopEnded ended) override
    {
        // On X11 pressedAt replaces the pointer's present position, so the size is measured from
        // the press even if the pointer has moved on since. Qt's own call takes no such point.
        if (!window || !(x11Connection() ? sendMoveResize(window, resizeDirection(edges), 1, pressedAt)
                                         : window->startSystemResize(edges)))
            return false;
        watch(window, pointerUntil(), std::move(ended));
        return true;
    }

    // Passes no button, so the pointer grab is left alone. The watch is created after the request
    // was sent and waits up to a second for the manager's grab.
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
        // Qt knows just the buttons its own windows were told about. The display also knows of a
        // release that went to the manager, which is what LoopWatch depends on.
        if (!connection)
            return QGuiApplication::mouseButtons();
        xcb_query_pointer_reply_t *reply =
            xcb_query_pointer_reply(connection, xcb_query_pointer(connection, x11Root(connection)), nullptr);
        // A failed query counts as no button held, so a LoopWatch comes to an end instead of
        // polling on.
        if (!reply)
            return Qt::NoButton;
        Qt::MouseButtons buttons;
        if (reply->mask & XCB_KEY_BUT_MASK_BUTTON_1)
            buttons |= Qt::LeftButton;
        // X counts the middle button as 2 and the right one as 3.
        if (reply->mask & XCB_KEY_BUT_MASK_BUTTON_2)
            buttons |= Qt::MiddleButton;
        if (reply->mask & XCB_KEY_BUT_MASK_BUTTON_3)
            buttons |= Qt::RightButton;
        free(reply);
        return buttons;
    }

    QPoint cursorPosition() const override { return QCursor::pos(); }

    // Asks for the state at this moment; keyboardModifiers() would give the one from the last
    // event Qt received.
    Qt::KeyboardModifiers keyboardModifiers() const override { return QGuiApplication::queryKeyboardModifiers(); }

    double pixelRatio(const QWidget *window) const override { return window ? window->devicePixelRatioF() : 1.0; }

    std::unique_ptr<SurfaceWindow> createSurface(QWidget *owner, const QString &windowClass,
                                                 const QString &title) override
    {
        // Offscreen and Wayland have no such window: the view stays where it is.
        xcb_connection_t *connection = x11Connection();
        if (!connection || !owner)
            return nullptr;
        // A surface depends on setShape(), which has nothing to work with when the display lacks
        // the extension.
        if (!shapeExtension(connection))
            return nullptr;
        return std::make_unique<X11SurfaceWindow>(connection, owner, windowClass, title);
    }

    bool setKeptBelow(QWidget *window, bool below) override
    {
        // A null connection or widget needs no check here, as setNetWmStates() refuses both.
        return setNetWmStates(x11Connection(), window, {"_NET_WM_STATE_BELOW"}, below);
    }

    bool setSkipTaskbar(QWidget *window, bool skip) override
    {
        return setNetWmStates(x11Connection(), window, {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"},
                              skip);
    }

    bool setOpacity(QWidget *window, int alpha) override
    {
        xcb_connection_t *connection = x11Connection();
        if (!connection || !window)
            return false;
        const xcb_atom_t atom = internAtom(connection, "_NET_WM_WINDOW_OPACITY");
        if (atom == XCB_NONE)
            return false;
        const auto id = xcb_window_t(window->winId());
        // Repeats the 8-bit alpha in all four bytes, so both ends of the 32-bit scale are exact:
        // 128 becomes 0x80808080 and 255 becomes 0xFFFFFFFF. Values outside 0 to 255 are clamped
        // first.
        const uint32_t value = uint32_t(qBound(0, alpha, 255)) * 0x01010101u;
        const xcb_void_cookie_t cookie =
            alpha >= 255 ? xcb_delete_property_checked(connection, id, atom)
                         : xcb_change_property_checked(connection, XCB_PROP_MODE_REPLACE, id, atom,
                                                       XCB_ATOM_CARDINAL, 32, 1, &value);
        return requestSucceeded(connection, cookie);
    }

    int opacity(const QWidget *window) const override
    {
        xcb_connection_t *connection = x11Connection();
        // internalWinId() is used because winId() would create a native window as a side effect of
        // a mere question.
        if (!connection || !window || !window->internalWinId())
            return 255;
        const std::vector<uint32_t> value =
            cardinals(connection, xcb_window_t(window->internalWinId()), "_NET_WM_WINDOW_OPACITY", XCB_ATOM_CARDINAL);
        // Undoes the spreading in setOpacity(): 0x80808080 gives 128. Values in between, which
        // another program may have set, round down: 0x7FFFFFFF gives 127.
        return value.empty() ? 255 : int(value[0] / 0x01010101u);
    }

    WindowId windowId(const QWidget *window) const override
    {
        // Also 0 while the widget has no native window yet, since internalWinId() does not create
        // one.
        return window && x11Connection() ? WindowId(window->internalWinId()) : 0;
    }

    WindowId desktopWindow() const override
    {
        xcb_connection_t *connection = x11Connection();
        if (!connection)
            return 0;
        const xcb_window_t root = x11Root(connection);
        const xcb_atom_t desktopType = internAtom(connection, "_NET_WM_WINDOW_TYPE_DESKTOP");
        // The list runs from bottom to top, and the first client whose types include the desktop
        // type is taken. Each client costs further round trips, so this is no call for a tight
        // loop.
        for (const uint32_t client : cardinals(connection, root, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW)) {
            const std::vector<uint32_t> types = cardinals(connection, client, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM);
            if (std::find(types.begin(), types.end(), desktopType) != types.end())
                return client;
        }
        // The root stands in when no client is of the desktop type; stackAbove() treats it as a
        // request for the bottom.
        return root;
    }

    // Bottom window first, as the hints order this list; empty when the manager does not keep one.
    std::vector<WindowId> stackingOrder() const override
    {
        std::vector<WindowId> order;
        if (xcb_connection_t *connection = x11Connection())
            for (const uint32_t client :
                 cardinals(connection, x11Root(connection), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW))
                order.push_back(client);
        return order;
    }

    bool stackAbove(QWidget *window, WindowId sibling) override
    {
        xcb_connection_t *connection = x11Connection();
        if (!connection || !window)
            return false;
        const auto id = xcb_window_t(window->winId());
        // The root is the parent of the top-level windows and cannot be a sibling of one, so it
        // and 0 are handled apart, with a stack request that names no sibling.
        if (sibling == 0 || sibling == x11Root(connection)) {
            // The manager turns this into the bottom of the window's layer.
            const uint32_t mode = XCB_STACK_MODE_BELOW;
            xcb_configure_window(connection, id, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
            xcb_flush(connection);
            return true;
        }
        const xcb_atom_t restack = internAtom(connection, "_NET_RESTACK_WINDOW");
        if (restack == XCB_NONE)
            return false;
        // The manager is asked because it may have put both windows inside frames. They are then
        // no siblings to the display, which would reject a direct request that names one as the
        // other's sibling.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = restack;
        event.data.data32[0] = 2; // asked for by a pager-like tool: obeyed as asked
        event.data.data32[1] = uint32_t(sibling);
        event.data.data32[2] = XCB_STACK_MODE_ABOVE;
        xcb_send_event(connection, 0, x11Root(connection),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(connection);
        return true;
    }

    bool raiseToTop(QWidget *window) override
    {
        if (!window)
            return false;
        window->raise();
        return true;
    }

    void watchStacking(std::function<void()> changed) override
    {
        // The old watch goes first, so at most one is active. An empty callback, or no X11
        // connection, therefore just stops the watching.
        stackingWatch_.reset();
        if (xcb_connection_t *connection = x11Connection(); connection && changed)
            stackingWatch_ = std::make_unique<StackingWatch>(connection, std::move(changed));
    }

    std::unique_ptr<TrayIcon> createTrayIcon(std::function<void()> selected,
                                             std::function<void()> trayRestarted) override
    {
        return std::make_unique<QtTrayIcon>(std::move(selected), std::move(trayRestarted));
    }

    bool setInputRegion(QWidget *window, const std::optional<QRegion> &region) override
    {
        xcb_connection_t *connection = x11Connection();
        if (!connection || !window || !shapeExtension(connection))
            return false;
        const auto id = xcb_window_t(window->winId());
        // No region and an empty region are opposites: the first removes the input shape, so the
        // whole window takes input again, while the second sets zero rectangles and lets the
        // pointer through everywhere.
        if (!region)
            return requestSucceeded(
                connection,
                xcb_shape_mask_checked(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, id, 0, 0, XCB_NONE));
        std::vector<xcb_rectangle_t> rects;
        for (const QRect &r : *region)
            rects.push_back({int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height())});
        return requestSucceeded(connection,
                                xcb_shape_rectangles_checked(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                                                             XCB_CLIP_ORDERING_UNSORTED, id, 0, 0,
                                                             uint32_t(rects.size()), rects.data()));
    }

    WindowId topLevelAt(QPoint point) const override
    {
        xcb_connection_t *connection = x11Connection();
        if (!connection)
            return 0;
        const xcb_window_t root = x11Root(connection);
        xcb_window_t child = XCB_NONE;
        // From root to root the point itself does not change; the call is made for the reply's
        // `child`, the mapped child of the root that contains the point.
        if (xcb_translate_coordinates_reply_t *reply = xcb_translate_coordinates_reply(
                connection, xcb_translate_coordinates(connection, root, root, int16_t(point.x()), int16_t(point.y())),
                nullptr)) {
            child = reply->child;
            free(reply);
        }
        // Nothing but the root lies under the point, so the answer is whatever counts as the
        // desktop.
        if (child == XCB_NONE)
            return desktopWindow();
        // The manager's frame holds the client, the window that has a state.
        const xcb_window_t client = clientWithin(connection, child, internAtom(connection, "WM_STATE"), 3);
        // Windows that bypass the manager, such as menus, have no client to find; the root's child
        // itself is then returned.
        return client != XCB_NONE ? client : child;
    }

    bool pointerHeldElsewhere() const override
    {
        // A button held on the display of which Qt knows nothing was pressed outside this
        // program's windows. Without X11 both readings come from Qt, so the result is false.
        const Qt::MouseButtons held = pointerButtons() & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton);
        return held != Qt::NoButton && QGuiApplication::mouseButtons() == Qt::NoButton;
    }

    QSize dragDistance(const QWidget *window) const override
    {
        // Qt's distance is logical: 10 at ratio 1.5 gives 15 device pixels. A null window counts
        // as ratio 1.
        const int distance = int(std::lround(QGuiApplication::styleHints()->startDragDistance() * pixelRatio(window)));
        return QSize(distance, distance);
    }

    qint64 tickCount() const override
    {
        using namespace std::chrono;
        // The steady clock does not jump when the time of day is set. Its starting point is
        // unspecified, so just the differences between two readings mean something.
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

    // No desktop here hands its icon list to another program.
    WindowId desktopIconList() const override { return 0; }
    bool isDesktopBackgroundAt(WindowId, QPoint) const override { return false; }
    bool sendToDesktopList(WindowId, DesktopInput, QPoint) override { return false; }
    // Nor can the wheel be seen before the window under the pointer gets it.
    bool setWheelHook(WheelHook hook) override { return !hook; }

    std::unique_ptr<DesktopIconReader> createDesktopIconReader() override { return CreateDesktopIconReader(); }

private:
    static bool shapeExtension(xcb_connection_t *connection)
    {
        // This reply belongs to xcb's cache for the connection and must not be freed, unlike the
        // other replies here.
        const xcb_query_extension_reply_t *shape = xcb_get_extension_data(connection, &xcb_shape_id);
        return shape && shape->present;
    }

    // The first window at or below `window`, `depth` levels deep at most, that
    // carries `property`.
    static xcb_window_t clientWithin(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property, int depth)
    {
        if (property == XCB_NONE)
            return XCB_NONE;
        // A length of 0 fetches no data; the reply's type is enough, as it is XCB_NONE when the
        // window lacks the property.
        if (xcb_get_property_reply_t *reply = xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_ANY, 0, 0), nullptr)) {
            const bool has = reply->type != XCB_NONE;
            free(reply);
            if (has)
                return window;
        }
        // topLevelAt() passes 3, so the window and three levels below it are tested. The bound
        // matters because each window visited costs round trips.
        if (depth == 0)
            return XCB_NONE;
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        if (!tree)
            return XCB_NONE;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        xcb_window_t found = XCB_NONE;
        // The display lists children from bottom to top, so counting down tries the topmost first,
        // and the search stops at the first hit.
        for (int i = xcb_query_tree_children_length(tree) - 1; i >= 0 && found == XCB_NONE; --i)
            found = clientWithin(connection, children[i], property, depth - 1);
        free(tree);
        return found;
    }

    std::unique_ptr<StackingWatch> stackingWatch_;

    // Only X11 lets the button be read while the manager holds the pointer;
    // elsewhere the loop ends when input reaches the window again.
    static LoopWatch::Until pointerUntil()
    {
        return x11Connection() ? LoopWatch::Until::primaryReleased : LoopWatch::Until::nextInput;
    }

    void watch(QWindow *window, LoopWatch::Until until, LoopEnded ended)
    {
        // The window owns the watch, so no pointer is kept here. The watch refers back to this
        // object, which must therefore outlive any loop in progress.
        new LoopWatch(window, until, *this, std::move(ended));
    }
};

} // namespace

std::unique_ptr<WindowSystem> CreateDesktopWindowSystem() { return std::make_unique<DesktopWindowSystem>(); }

// The result points into `screens`, so it holds just as long as that vector lives unchanged. It is
// null for an empty list.
const ScreenArea *NearestScreen(const std::vector<ScreenArea> &screens, QPoint point)
{
    const ScreenArea *nearest = nullptr;
    qint64 best = std::numeric_limits<qint64>::max();
    for (const ScreenArea &screen : screens) {
        const QRect &r = screen.geometry;
        // How far the point lies outside the screen on this axis, 0 when within it. For a screen
        // of x 0 to 1919, a point at 2000 gives 81 and one at -5 gives 5. QRect's right() is the
        // last column inside. The 64-bit type keeps the differences and squares from overflowing
        // an int.
        const qint64 dx = qMax(qMax(qint64(r.left()) - point.x(), qint64(point.x()) - r.right()), qint64(0));
        const qint64 dy = qMax(qMax(qint64(r.top()) - point.y(), qint64(point.y()) - r.bottom()), qint64(0));
        const qint64 distance = dx * dx + dy * dy;
        // Strictly less, so the first of equally near screens wins, and a screen that contains the
        // point, at distance 0, is not displaced by a later one.
        if (distance < best) {
            best = distance;
            nearest = &screen;
        }
    }
    return nearest;
}

} // namespace runner::system
