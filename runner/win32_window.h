#pragma once

// The base of the main window: a frameless top-level window at the saved size,
// scaled for its screen and kept inside the work area, with a sizing frame of
// its own, its child content filling it, the size and the tool-panel widening
// kept per user, the caption theme the application asks for, the window menu,
// and the widening for the tool panel and the inspector.

#include "runner/system/user_value_store.h"
#include "runner/system/window_system.h"
#include "runner/window_edges.h"

#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace runner {

// Logical pixels are units of 96 DPI; stored and requested sizes are logical.
inline constexpr int kMinWindowExtent = 1;
inline constexpr int kMaxWindowExtent = 32768;
inline constexpr uint32_t kToolPanelWindowExpansion = 320;
// A press this close to an edge starts the manager's resize.
inline constexpr int kSizingFrameWidth = 6;

inline constexpr char kLayoutValue[] = "Layout.v2";
inline constexpr char kManualSizeValue[] = "ManualSize.v1";
inline constexpr char kDesktopPinnedValue[] = "DesktopPinned";

// What the window opens with: the outer size in logical pixels and the
// tool-panel widening it was saved with.
struct WindowLayout {
    QSize size;
    uint32_t toolPanelExpansion = 0;

    friend bool operator==(const WindowLayout &, const WindowLayout &) = default;
};

// `Layout.v2` when it is whole and in range (an older 360 widening becomes 320
// and 40 pixels less), else `ManualSize.v1`, else the requested size.
WindowLayout ReadWindowLayout(const system::UserValueStore &store, QSize requested);
QByteArray EncodeWindowLayout(const WindowLayout &layout);

// The window's rectangle in device pixels: origin and size scaled from logical
// pixels by the screen's factor (as DPI / 96, multiplied and divided in whole
// numbers), then fitted into the screen's work area.
QRect PlaceWindow(QPoint origin, QSize logicalSize, const system::ScreenArea &screen);

// The caption colours the application asked for, as colour references (red in
// the low byte, 0x00BBGGRR).
struct CaptionTheme {
    bool dark = false;
    uint32_t captionColor = 0;
    uint32_t textColor = 0;

    friend bool operator==(const CaptionTheme &, const CaptionTheme &) = default;
};

class Win32Window : public QWidget, public WindowEdges {
    Q_OBJECT

public:
    struct Services {
        std::unique_ptr<system::WindowSystem> windowSystem;
        std::unique_ptr<system::UserValueStore> store;
    };
    // The desktop's window system and the user's own store.
    static Services desktopServices();

    explicit Win32Window(Services services, QWidget *parent = nullptr);
    ~Win32Window() override;

    // Creates the hidden window (title, origin and size in logical pixels) and
    // returns onCreate's result; false when it was created before.
    bool create(const QString &title, QPoint origin, QSize size);
    // Shows the window normally and activates it.
    void showActivated();

    // Makes `view` fill the window and gives it the keyboard focus.
    void setChildContent(QWidget *view);
    QWidget *childContent() const { return child_; }
    // Closing the window then ends the event loop with 0.
    void setQuitOnClose(bool quit) { quitOnClose_ = quit; }

    // Opens the window menu (Restore, Move, Size, Minimise, Maximise, Close) at
    // the cursor, or below the client area's origin while Alt is held; `closed`
    // runs when it has closed, before the chosen item is carried out. A call
    // while the menu is open joins it.
    void showSystemMenu(std::function<void()> closed);
    QMenu *systemMenu() const { return menu_; }

    // Recorded for the caption: this desktop's window manager draws none.
    void setCaptionTheme(bool dark, uint32_t captionColor, uint32_t textColor);
    const std::optional<CaptionTheme> &captionTheme() const { return captionTheme_; }

    // Widens or narrows the client area to `width` logical pixels, keeping the
    // window inside the work area. False, changing nothing, when minimised or
    // maximised, during the manager's move or resize, for a width that is not
    // finite, not positive, above 32768, below the window's minimum or wider
    // than the work area.
    bool resizeClientWidth(double width);
    bool resizeForInspector(double contentWidth) { return resizeClientWidth(contentWidth); }
    // The same for the tool panel: `expansion` exactly 0 or 320 and no more
    // than the content width; on success the width and the expansion are saved.
    bool resizeForToolPanel(double contentWidth, double expansion);
    double toolPanelWindowExpansion() const { return double(layout_.toolPanelExpansion); }

    bool readDesktopPinned() const;
    bool writeDesktopPinned(bool pinned);
    void saveLayout(const WindowLayout &layout);

    // The outer size in logical pixels; none while minimised or maximised.
    std::optional<QSize> currentLogicalSize() const;
    // The size and expansion the window keeps (the saved layout's, then its own).
    const WindowLayout &windowLayout() const { return layout_; }
    // Whether a move or resize by the manager is running.
    bool inSizeOrMoveLoop() const { return loop_.has_value(); }

    system::WindowSystem &windowSystem() const { return *services_.windowSystem; }

    // For a window above this one that covers its edges (the popover surface).
    bool startSizingAt(QPoint windowPos, QPoint globalPos) override;
    void showSizingCursorAt(QPoint windowPos, QWindow *window, QWidget *top, QPoint topPos) override;
    system::UserValueStore &store() const { return *services_.store; }

protected:
    virtual bool onCreate() { return true; }
    // Hands the window to the manager's move, as the primary button drives it.
    bool startSystemMove();

    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    enum class LoopKind { move, size };
    struct Loop {
        LoopKind kind;
        std::optional<QSize> startSize;
    };
    // A loop's end tells only the loop it belongs to.
    std::function<void()> loopEnded();
    // The window menu's Move and Size.
    void beginKeyboardLoop(LoopKind kind);
    void endLoop();
    Qt::Edges sizingEdgesAt(QPoint windowPos) const;
    void updateSizingCursor(QPoint windowPos);
    void runSystemCommand(int command);

    Services services_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::optional<CaptionTheme> captionTheme_;
    bool quitOnClose_ = false;
    bool created_ = false;
    std::optional<Loop> loop_;
    quint64 loopGeneration_ = 0;
    WindowLayout layout_;
    QPointer<QWidget> child_;
    QMenu *menu_ = nullptr;
    std::vector<std::function<void()>> menuClosed_;
    bool sizingCursor_ = false;
};

} // namespace runner
