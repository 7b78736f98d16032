/*
 * Runs a frameless top-level window that handles its own resize edges and window menu and
 * remembers its size between runs. create() must come first and works once: it reads the stored
 * layout into layout_, places the window on a screen and starts watching the native window's
 * events. Moves and resizes are handed to the window system together with a callback, loop_
 * records what is running, and endLoop decides whether the new size is stored. Mouse presses pass
 * through eventFilter before the content sees them, so the edges can start a resize.
 */
#include "runner/win32_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>
#include <QtEndian>
#include <algorithm>
#include <cmath>

namespace runner {

namespace {

// Takes 64 bits so that a stored unsigned value such as 4294967295 is compared as it is instead of
// turning negative. Both bounds are allowed.
bool inRange(int64_t extent) { return extent >= kMinWindowExtent && extent <= kMaxWindowExtent; }

// Does not check the length: callers first make sure that offset + 4 bytes are there.
uint32_t readUInt32(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

// What the window menu's items do; carried out after the menu has closed.
enum SystemCommand { restoreCommand, moveCommand, sizeCommand, minimizeCommand, maximizeCommand, closeCommand };

// The menu's texts are Qt's own (those of its MDI window menu), so they follow
// the language whose Qt translation is installed.
QString menuText(const char *source) { return QCoreApplication::translate("QMdiSubWindow", source); }

// Expects at least one edge; with none it would give the vertical cursor. Corners are tested first
// because they also contain a single edge.
Qt::CursorShape sizingCursorFor(Qt::Edges edges)
{
    const bool left = edges & Qt::LeftEdge, right = edges & Qt::RightEdge;
    const bool top = edges & Qt::TopEdge, bottom = edges & Qt::BottomEdge;
    if ((left && top) || (right && bottom))
        return Qt::SizeFDiagCursor;
    if ((right && top) || (left && bottom))
        return Qt::SizeBDiagCursor;
    return left || right ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

} // namespace

// Tries the 12-byte layout, then the 8-byte manual size, which carries no expansion, then the
// requested size. A value of the wrong length or out of range falls through to the next source.
// For the older form, a width of 1360 with expansion 360 is read as 1320 with the present
// expansion.
WindowLayout ReadWindowLayout(const system::UserValueStore &store, QSize requested)
{
    if (const std::optional<QByteArray> bytes = store.readBinary(QLatin1String(kLayoutValue));
        bytes && bytes->size() == 12) {
        const uint32_t width = readUInt32(*bytes, 0), height = readUInt32(*bytes, 4);
        const uint32_t expansion = readUInt32(*bytes, 8);
        if (inRange(width) && inRange(height) && (expansion == 0 || expansion == kToolPanelWindowExpansion))
            return {QSize(int(width), int(height)), expansion};
        // An older layout widened the window by 360 for a wider tool panel.
        if (expansion == 360 && width > 360 && inRange(width) && inRange(height))
            return {QSize(int(width) - 40, int(height)), kToolPanelWindowExpansion};
    }
    if (const std::optional<QByteArray> bytes = store.readBinary(QLatin1String(kManualSizeValue));
        bytes && bytes->size() == 8) {
        const uint32_t width = readUInt32(*bytes, 0), height = readUInt32(*bytes, 4);
        if (inRange(width) && inRange(height))
            return {QSize(int(width), int(height)), 0};
    }
    return {requested, 0};
}

// Must mirror ReadWindowLayout, which accepts exactly 12 bytes: width at 0, height at 4, expansion
// at 8, little-endian. A width of 800 (0x320) is written as 20 03 00 00.
QByteArray EncodeWindowLayout(const WindowLayout &layout)
{
    QByteArray bytes(12, '\0');
    qToLittleEndian<quint32>(quint32(layout.size.width()), bytes.data());
    qToLittleEndian<quint32>(quint32(layout.size.height()), bytes.data() + 4);
    qToLittleEndian<quint32>(layout.toolPanelExpansion, bytes.data() + 8);
    return bytes;
}

// Works in device pixels and keeps the window inside the available area. With ratio 1.5, area
// 1280x720 at (0,0), origin (500,100) and size 1000x800, the window scales to 1500x1200 at
// (750,150) and the area to 1920x1080. The height is cut to 1080, x moves back to 420 and y to 0.
QRect PlaceWindow(QPoint origin, QSize logicalSize, const system::ScreenArea &screen)
{
    int64_t dpi = std::llround(96.0 * screen.pixelRatio);
    // A ratio of 0 or less scales by one here, as the fallback for r does below.
    if (dpi < 1)
        dpi = 96;
    const auto scaled = [dpi](int64_t value) { return value * dpi / 96; };
    int64_t width = scaled(logicalSize.width()), height = scaled(logicalSize.height());
    int64_t x = scaled(origin.x()), y = scaled(origin.y());
    const QRect &a = screen.available;
    const double r = screen.pixelRatio > 0 ? screen.pixelRatio : 1.0;
    const int64_t left = std::llround(a.x() * r), top = std::llround(a.y() * r);
    const int64_t right = left + std::llround(a.width() * r), bottom = top + std::llround(a.height() * r);
    // The size is cut before the position is clamped, so right - width is never left of the area
    // and both edges can fit.
    width = std::min(width, right - left);
    height = std::min(height, bottom - top);
    x = x > right - width ? right - width : std::max(x, left);
    y = y > bottom - height ? bottom - height : std::max(y, top);
    return QRect(int(x), int(y), int(width), int(height));
}

Win32Window::Services Win32Window::desktopServices()
{
    return {system::CreateDesktopWindowSystem(),
            std::make_unique<system::FileUserValueStore>(system::FileUserValueStore::pathForKey(QStringLiteral("Window")))};
}

Win32Window::Win32Window(Services services, QWidget *parent) : QWidget(parent), services_(std::move(services))
{
    // No caption bar: the application draws its own; the window manager keeps
    // the window menu's functions.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
}

Win32Window::~Win32Window()
{
    // Loops and menus that end while the window goes report to nobody.
    alive_.reset();
}

bool Win32Window::create(const QString &title, QPoint origin, QSize size)
{
    // A second call changes nothing and reports failure.
    if (created_)
        return false;
    created_ = true;
    setWindowTitle(title);
    // A usable stored size wins over the size asked for.
    layout_ = ReadWindowLayout(store(), size);
    const std::vector<system::ScreenArea> screens = windowSystem().screens();
    // Used unscaled when no screen is found.
    QRect geometry(origin, layout_.size);
    if (const system::ScreenArea *screen = system::NearestScreen(screens, origin)) {
        const QRect device = PlaceWindow(origin, layout_.size, *screen);
        // setGeometry takes logical pixels, so the device rectangle is divided by the ratio again:
        // a width of 1500 at 1.5 becomes 1000.
        const double r = screen->pixelRatio > 0 ? screen->pixelRatio : 1.0;
        geometry = QRect(qRound(device.x() / r), qRound(device.y() / r), qRound(device.width() / r),
                         qRound(device.height() / r));
    }
    setGeometry(geometry);
    // The native window exists hidden from here on; the sizing frame watches it.
    QWidget::create();
    // The handle does not exist before QWidget::create(), so the filter cannot be installed
    // earlier.
    if (QWindow *handle = windowHandle())
        handle->installEventFilter(this);
    // Runs last, with layout_, geometry and native window in place; its answer becomes that of
    // create().
    return onCreate();
}

void Win32Window::showActivated()
{
    show();
    raise();
    activateWindow();
}

void Win32Window::setChildContent(QWidget *view)
{
    child_ = view;
    if (!view)
        return;
    // Made on first use and then reused. Without margins the content reaches the window's edges
    // and covers the resize frame, which is why eventFilter has to claim presses there.
    if (!layout()) {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
    }
    layout()->addWidget(view);
    view->setFocus();
}

// None while minimized, maximized or full screen, when size() is not a size to restore later;
// endLoop and resizeForToolPanel store nothing in that case.
std::optional<QSize> Win32Window::currentLogicalSize() const
{
    if (isMinimized() || isMaximized() || isFullScreen())
        return std::nullopt;
    return size();
}

bool Win32Window::readDesktopPinned() const
{
    // Any number other than 1 reads as not pinned.
    return store().readNumber(QLatin1String(kDesktopPinnedValue)) == 1u;
}

bool Win32Window::writeDesktopPinned(bool pinned)
{
    return store().writeNumber(QLatin1String(kDesktopPinnedValue), pinned ? 1 : 0);
}

void Win32Window::saveLayout(const WindowLayout &layout)
{
    store().writeBinary(QLatin1String(kLayoutValue), EncodeWindowLayout(layout));
}

void Win32Window::setCaptionTheme(bool dark, uint32_t captionColor, uint32_t textColor)
{
    captionTheme_ = CaptionTheme{dark, captionColor, textColor};
}

bool Win32Window::resizeClientWidth(double width)
{
    // Refused during a running loop as well: endLoop would take a width set here for the user's
    // own resize and store it.
    if (!created_ || isMinimized() || isMaximized() || isFullScreen() || loop_)
        return false;
    // Must come before rounding, since NaN or infinity has no integer value.
    if (!std::isfinite(width) || width <= 0 || width > kMaxWindowExtent)
        return false;
    const system::ScreenArea *screen = system::NearestScreen(windowSystem().screens(), geometry().center());
    if (!screen)
        return false;
    // Qt scales logical pixels for the screen itself; frameless, the client
    // area is the whole window.
    const int newWidth = qRound(width);
    const QRect &work = screen->available;
    if (newWidth <= 0 || newWidth < minimumWidth() || newWidth > work.width())
        return false;
    // Already the right width counts as success, so resizeForToolPanel can still record a changed
    // expansion.
    if (newWidth == this->width())
        return true;
    const int right = work.x() + work.width();
    // Keeps the right edge on the screen, moving left if needed. On a work area from 0 to 1920, a
    // window at x 1000 that grows to 1160 wide moves to x 760.
    const int x = geometry().x() > right - newWidth ? right - newWidth : std::max(geometry().x(), work.x());
    setGeometry(x, geometry().y(), newWidth, height());
    return true;
}

// Resizes first and stores afterwards, so a refused resize leaves both layout_ and the stored
// value as they were. The expansion is either 0 or kToolPanelWindowExpansion, the values that
// ReadWindowLayout accepts back.
bool Win32Window::resizeForToolPanel(double contentWidth, double expansion)
{
    if (expansion != 0 && expansion != double(kToolPanelWindowExpansion))
        return false;
    if (expansion > 0 && expansion > contentWidth)
        return false;
    if (!resizeClientWidth(contentWidth))
        return false;
    const std::optional<QSize> now = currentLogicalSize();
    if (now && inRange(now->width()) && inRange(layout_.size.height())) {
        // The width is the one the window really took, after rounding. The height stays the
        // remembered one, because the panel changes the width alone.
        layout_.size.setWidth(now->width());
        layout_.toolPanelExpansion = uint32_t(expansion);
        saveLayout(layout_);
    }
    return true;
}

// Makes the callback for a loop about to start. Each call raises the generation, so a late
// callback from an earlier loop is ignored: once number 5 is handed out, number 4 does nothing.
// The alive_ test must stay first, since reading loopGeneration_ after the window is gone would
// touch freed memory.
std::function<void()> Win32Window::loopEnded()
{
    const quint64 generation = ++loopGeneration_;
    return [alive = std::weak_ptr<int>(alive_), this, generation] {
        if (!alive.expired() && generation == loopGeneration_)
            endLoop();
    };
}

void Win32Window::beginKeyboardLoop(LoopKind kind)
{
    // Read before the system takes over, because endLoop compares the final size with it.
    const std::optional<QSize> start = currentLogicalSize();
    std::function<void()> ended = loopEnded();
    QWindow *handle = windowHandle();
    system::WindowSystem &system = windowSystem();
    bool started = false;
    switch (kind) {
    case LoopKind::move: started = system.startKeyboardMove(handle, std::move(ended)); break;
    case LoopKind::size: started = system.startKeyboardResize(handle, std::move(ended)); break;
    }
    // A loop that did not start leaves nothing for endLoop to store.
    loop_ = started ? std::optional<Loop>(Loop{kind, start}) : std::nullopt;
}

bool Win32Window::startSystemMove()
{
    const std::optional<QSize> start = currentLogicalSize();
    if (!windowSystem().startMove(windowHandle(), loopEnded()))
        return false;
    // A move is recorded although its size is never stored: while loop_ is set, resizeClientWidth
    // refuses to work.
    loop_ = Loop{LoopKind::move, start};
    return true;
}

void Win32Window::endLoop()
{
    if (!loop_)
        return;
    // Cleared before anything else, so that when both closeEvent and the system's callback arrive,
    // the second finds no loop and returns.
    const Loop loop = *loop_;
    loop_.reset();
    // Only a resize that changed the size is kept: never a move, a maximise
    // or the host's own resizes.
    if (loop.kind != LoopKind::size || !loop.startSize || loop.startSize->width() <= 0 || loop.startSize->height() <= 0)
        return;
    // None when the loop ended in a maximized window; the last stored size then stays.
    const std::optional<QSize> now = currentLogicalSize();
    if (!now || !inRange(now->width()) || !inRange(now->height()) || *now == *loop.startSize)
        return;
    layout_.size = *now;
    saveLayout(layout_);
}

// The four tests are independent, so a corner gives two edges. Points outside the window are not
// sorted out (x = -1 would count as left), so callers test rect().contains first.
Qt::Edges Win32Window::sizingEdgesAt(QPoint p) const
{
    if (isMaximized() || isFullScreen() || isMinimized())
        return {};
    Qt::Edges edges;
    if (p.x() < kSizingFrameWidth)
        edges |= Qt::LeftEdge;
    if (p.x() >= width() - kSizingFrameWidth)
        edges |= Qt::RightEdge;
    if (p.y() < kSizingFrameWidth)
        edges |= Qt::TopEdge;
    if (p.y() >= height() - kSizingFrameWidth)
        edges |= Qt::BottomEdge;
    return edges;
}

void Win32Window::updateSizingCursor(QPoint p) { showSizingCursorAt(p, windowHandle(), this, p); }

// The point p is in this window's coordinates and topPos in those of `top`, the widget whose
// cursor is restored. sizingCursor_ remembers that a sizing cursor is showing, so the content's
// own cursors are left alone while the pointer moves away from the edges.
void Win32Window::showSizingCursorAt(QPoint p, QWindow *window, QWidget *top, QPoint topPos)
{
    if (!window)
        return;
    const Qt::Edges edges = rect().contains(p) ? sizingEdgesAt(p) : Qt::Edges();
    if (edges) {
        window->setCursor(sizingCursorFor(edges));
        sizingCursor_ = true;
    } else if (sizingCursor_) {
        // Back to the cursor of whatever lies under the pointer.
        const QWidget *under = top ? top->childAt(topPos) : nullptr;
        window->setCursor(under ? under->cursor() : (top ? top->cursor() : cursor()));
        sizingCursor_ = false;
    }
}

// False when the point is on no edge or the system refuses the resize; eventFilter then passes the
// press on to the content.
bool Win32Window::startSizingAt(QPoint p, QPoint globalPos)
{
    const Qt::Edges edges = rect().contains(p) ? sizingEdgesAt(p) : Qt::Edges();
    if (!edges)
        return false;
    const std::optional<QSize> start = currentLogicalSize();
    if (!windowSystem().startResize(windowHandle(), edges, globalPos, loopEnded()))
        return false;
    loop_ = Loop{LoopKind::size, start};
    return true;
}

bool Win32Window::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sits on the native window, where mouse events arrive before Qt hands them to a
    // child widget.
    if (watched != windowHandle())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() == Qt::LeftButton && startSizingAt(e->position().toPoint(), e->globalPosition().toPoint()))
            return true; // the edge is the window's, not the content's
        break;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        // During a drag the cursor is left to whoever owns the drag.
        if (e->buttons() == Qt::NoButton)
            updateSizingCursor(e->position().toPoint());
        break;
    }
    // A point outside the window has no edges, so this takes a sizing cursor away.
    case QEvent::Leave: updateSizingCursor(QPoint(-1, -1)); break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void Win32Window::changeEvent(QEvent *event)
{
    // Activation keeps the keyboard focus inside the content.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !isMinimized() && child_) {
        const QWidget *focus = QApplication::focusWidget();
        // Focus already inside the content is kept, so returning to the window does not move the
        // user out of a field.
        if (!focus || (focus != child_ && !child_->isAncestorOf(focus)))
            child_->setFocus();
    }
    QWidget::changeEvent(event);
}

void Win32Window::closeEvent(QCloseEvent *event)
{
    // A keyboard resize still running ends here.
    endLoop();
    // The base class goes first, since a close that ends up ignored must not quit the program. The
    // exit is queued to let this event finish before the event loop stops.
    QWidget::closeEvent(event);
    if (event->isAccepted() && quitOnClose_)
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void Win32Window::showSystemMenu(std::function<void()> closed)
{
    // There is no window to open a menu on, but the caller still hears that it is closed.
    if (!created_) {
        if (closed)
            closed();
        return;
    }
    // Added before the visibility test, so a request made while the menu is open is told when that
    // menu hides.
    if (closed)
        menuClosed_.push_back(std::move(closed));
    if (menu_ && menu_->isVisible())
        return;
    // In command order. The texts are set at every opening: the language may have changed.
    static constexpr struct {
        // Entries must stay in the order of SystemCommand, because the command number is used as
        // the index into this table below.
        SystemCommand command;
        const char *text;
    } kItems[] = {
        {restoreCommand, "&Restore"},   {moveCommand, "&Move"},         {sizeCommand, "&Size"},
        {minimizeCommand, "Mi&nimize"}, {maximizeCommand, "Ma&ximize"}, {closeCommand, "&Close"},
    };
    if (!menu_) {
        menu_ = new QMenu(this);
        menu_->setObjectName(QStringLiteral("window-menu"));
        for (const auto &item : kItems) {
            if (item.command == closeCommand)
                menu_->addSeparator();
            // The action carries its command number, which both the triggered handler and the
            // update loop below read back.
            menu_->addAction(QString())->setData(int(item.command));
        }
        connect(menu_, &QMenu::triggered, this, [this](QAction *action) {
            const int command = action->data().toInt();
            QMetaObject::invokeMethod(this, [this, command] { runSystemCommand(command); }, Qt::QueuedConnection);
        });
        connect(menu_, &QMenu::aboutToHide, this, [this] {
            // The list is emptied before the callbacks run, so one that asks for the menu again
            // adds to a fresh list rather than the one being walked.
            auto callbacks = std::move(menuClosed_);
            menuClosed_.clear();
            for (auto &callback : callbacks)
                callback();
        });
    }
    const bool minimized = isMinimized(), maximized = isMaximized();
    for (QAction *action : menu_->actions()) {
        if (action->isSeparator())
            continue;
        const int command = action->data().toInt();
        action->setText(menuText(kItems[command].text));
        switch (command) {
        case restoreCommand: action->setEnabled(maximized || minimized); break;
        case moveCommand:
        case sizeCommand: action->setEnabled(!maximized && !minimized); break;
        case minimizeCommand: action->setEnabled(!minimized); break;
        case maximizeCommand: action->setEnabled(!maximized); break;
        default: break;
        }
    }
    // With Alt held, as when the menu is opened from the keyboard, it appears at the window's top
    // left corner, otherwise at the pointer.
    const QPoint at = windowSystem().keyboardModifiers().testFlag(Qt::AltModifier) ? mapToGlobal(QPoint(0, 0))
                                                                          : windowSystem().cursorPosition();
    raise();
    activateWindow();
    menu_->popup(at);
}

// Closing goes through closeEvent like any other close, so it can be refused there. Moving and
// sizing start a keyboard loop whose end is reported to endLoop.
void Win32Window::runSystemCommand(int command)
{
    switch (command) {
    case restoreCommand: showNormal(); break;
    case moveCommand: beginKeyboardLoop(LoopKind::move); break;
    case sizeCommand: beginKeyboardLoop(LoopKind::size); break;
    case minimizeCommand: showMinimized(); break;
    case maximizeCommand: showMaximized(); break;
    case closeCommand: close(); break;
    default: break;
    }
}

} // namespace runner
