#pragma once

// The main window of the host program: starts the engine with the application
// module, registers the native channels in their fixed order, owns the
// desktop-window channel, pushes the window's chrome state to the application,
// and shows itself at the engine's first frame.

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "runner/mirvo_links.h"
#include "runner/win32_window.h"

#include <QPoint>
#include <QRectF>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>
#include <string>

namespace runner {

class MirvoPopoverHost;

inline constexpr const char *kMainWindowTitle = "Mirvo Calendar";
inline constexpr QPoint kMainWindowOrigin{10, 10};
inline constexpr QSize kMainWindowSize{1280, 720};

class HostWindow : public Win32Window {
    Q_OBJECT

public:
    // What the application is told of the window: maximised, and active while
    // the window or a window it owns (a menu, a popup) has the focus.
    struct ChromeState {
        bool maximized = false;
        bool active = false;

        friend bool operator==(const ChromeState &, const ChromeState &) = default;
    };

    HostWindow(engine::EngineProject project, std::string shareLink, QWidget *parent = nullptr);
    HostWindow(engine::EngineProject project, std::string shareLink, Services services, QWidget *parent = nullptr);
    ~HostWindow() override;

    // Creates the window with the engine and the application inside; it
    // shows itself once the engine has drawn its first frame. False when the
    // engine or its view could not be created; `error` then holds one line
    // saying why.
    bool create(const QString &title, QPoint origin, QSize size, QString *error = nullptr);

    engine::Engine *engine() const { return engine_.get(); }
    // The host of the links channel and the hand-over listener, from creation
    // on; the listener listens only when a socket path was given.
    MirvoLinks *links() const { return links_.get(); }
    LinksListener *linksListener() const { return linksListener_; }
    // Where the hand-over listener listens; set before create (empty: nowhere).
    void setLinksSocketPath(QString path) { linksSocketPath_ = std::move(path); }
    // The host of the popovers, from creation on.
    MirvoPopoverHost *popoverHost() const { return popoverHost_.get(); }
    // Whether popovers may go onto a surface beyond the window; set before
    // create. Off, they are drawn inside the window.
    void setPopoverSurfaceAllowed(bool allowed) { popoverSurfaceAllowed_ = allowed; }

    ChromeState buildChromeState() const;
    // Tells the application the chrome state when it differs from the last told.
    void pushChromeState();

    // Pinned to the desktop (the popover host's mode), with the tray icon
    // shown exactly while pinned; a click on it lets the window go.
    bool desktopPinned() const;
    // Switches the mode; refused without a tray. `persist` stores it
    // (`DesktopPinned`), the switch undone when that fails, and activates the
    // window when it is let go. The application hears every real change.
    bool setPinnedMode(bool pinned, bool persist);
    // Shows the tray icon (or refreshes its tooltip), or hides it.
    bool updateTrayIcon(bool show);
    system::TrayIcon *trayIcon() const { return tray_.get(); }

    const std::string &desktopUnpinLabel() const { return unpinLabel_; }
    void setDesktopUnpinLabel(std::string label);
    // The tray's tooltip: the unpin label cut to what the tray's field holds,
    // never between the halves of a pair.
    static QString trayTooltip(const std::string &label);
    static constexpr int kTrayTooltipUnits = 127;
    // The caption area the application reports, in view coordinates; the
    // popover host routes the pinned calendar's presses by it.
    const std::optional<QRectF> &windowDragRegion() const { return dragRegion_; }
    void setWindowDragRegion(std::optional<QRectF> region);

    // Starts a move of the window by the manager on a later turn: the view's
    // own press ends first, and nothing happens unless the primary button is
    // still down then.
    void postBeginWindowDrag();
    // Minimises the window unless it is pinned to the desktop.
    void minimizeUnlessPinned();
    void toggleMaximize();

signals:
    // The window's first frame is on the screen.
    void firstFrameShown();

protected:
    bool onCreate() override;
    bool event(QEvent *event) override;

private:
    void beginWindowDrag();
    void requestChromeRefresh();
    // A handed-over link: the window is restored when minimised and raised.
    void bringForward();

    engine::EngineProject project_;
    std::string shareLink_;
    std::unique_ptr<engine::Engine> engine_;
    std::unique_ptr<MirvoLinks> links_;
    std::unique_ptr<MirvoPopoverHost> popoverHost_;
    bool popoverSurfaceAllowed_ = false;
    LinksListener *linksListener_ = nullptr;
    QString linksSocketPath_;
    std::optional<engine::MethodChannel> desktopWindow_;
    QString createError_;
    bool chromeRefreshPending_ = false;
    std::optional<ChromeState> lastPushed_;
    std::string unpinLabel_;
    std::unique_ptr<system::TrayIcon> tray_;
    std::optional<QRectF> dragRegion_;
};

} // namespace runner
