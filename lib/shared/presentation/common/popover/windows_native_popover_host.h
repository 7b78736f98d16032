#pragma once

#include "shared/app/scope.h"
#include "shared/app/view.h"
#include "shared/presentation/common/popover/native_popover_layout.h"
#include "shared/utils/async.h"
#include "shared/utils/observable.h"

#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>

class CalendarInteraction;
class WindowsPopoverService;

namespace ui {
class FocusScope;
class Overlay;
} // namespace ui

// Shows a panel, choice window, hover popover or dialog as a native popover of
// the Windows host. Its own place in the interface is an empty box of no size;
// it asks the popover service for a popover, draws the content its owner builds
// in the root overlay at the layout the host placed, keeps the host in step
// while the anchor moves, shows the popover only once the content is ready and
// has been drawn at its latest layout, hands the keyboard focus into it, hides
// and closes it, and passes the host's dismiss requests to its owner. Where the
// host has no popovers, or creating one fails, it draws the owner's in-window
// replacement in its place instead.
class WindowsNativePopoverHost : public ui::View {
    Q_OBJECT

public:
    // Builds the content over the whole surface below `parent`; the content puts
    // the popover's body at the layout's body and may draw the arrow from its
    // edge and tip. Views that follow later layouts read `layoutOf`.
    using Builder = std::function<QWidget *(QWidget *parent, const NativePopoverLayout &layout)>;
    // Builds the in-window replacement below `parent`.
    using FallbackBuilder = std::function<QWidget *(QWidget *parent)>;
    // The rectangle the popover points at, in root coordinates, read again at every sync.
    using AnchorGetter = std::function<std::optional<QRectF>()>;

    struct Config {
        // The requested size of the popover body.
        QSizeF size;
        // The kind the host is told: "event", "settings", "panel", "dateMenu",
        // "selection", "pointerMenu", "hover", "update".
        QString kind;
        // Runs when the host asks to dismiss the popover; the host hears back when it ends.
        std::function<Task<>()> onDismiss;
        Builder builder;
        FallbackBuilder fallbackBuilder;
        // None: the popover has no anchor.
        AnchorGetter anchor;
        std::optional<double> anchorBottomRowHeight;
        bool preferRightOfAnchor = false;
        // The owner wants the popover hidden without closing it.
        bool suspended = false;
        // The owner's content can be shown (a choice window once measured).
        bool ready = true;

        bool readyToPresent() const { return ready && !suspended; }
    };

    explicit WindowsNativePopoverHost(Config config, QWidget *parent = nullptr);
    // Hides the popover at once and closes it after the next frame.
    ~WindowsNativePopoverHost() override;

    const Config &config() const { return config_; }
    // A new configuration: the focus inside is remembered when the popover stops
    // being ready to present, and a sync runs after the next frame.
    void setConfig(Config config);

    // The nearest host above the widget (the content of its popover included), or none.
    static WindowsNativePopoverHost *maybeOf(const QWidget *context);
    // Hides the nearest host's popover at once and answers true, so that its owner
    // removes its route without animating it out; false without a host, before
    // its popover exists and when it draws the replacement.
    static bool prepareForClose(QWidget *context);
    // The layout the host placed the nearest popover at (registering a dependency:
    // the reader rebuilds when the host places it again); none outside popover content.
    static const NativePopoverLayout *layoutOf(QWidget *context);

    std::optional<int> popoverId() const { return popoverId_; }
    bool isFallback() const { return fallback_; }
    bool isClosing() const { return closing_; }
    bool isShown() const { return shown_; }
    // The root-overlay entry that holds the content; none until the popover exists.
    QWidget *contentEntry() const { return entry_; }
    ui::FocusScope *focusScope() const { return focusScope_; }

protected:
    void rebuild() override;

private:
    // What was last sent to the host, compared at every sync.
    struct Request {
        std::optional<QRectF> anchor;
        std::optional<double> anchorBottomRowHeight;
        QString kind;
        bool preferRightOfAnchor = false;
        QSizeF size;
        bool operator==(const Request &) const = default;
    };
    class LayoutScope;

    Request request_() const;
    Task<> open_();
    static Task<> dismiss_(QPointer<WindowsNativePopoverHost> host);
    bool attachContent_();
    void trackAnchor_();
    void syncAfterNextFrame_();
    // Starts a sync unless one runs or nothing changed.
    void sync_();
    Task<> runSync_(Request request);
    void setShown_(bool shown);
    void refreshContent_();
    void focusForPresentation_();
    void rememberFocus_();
    void hide_();

    Config config_;
    WindowsPopoverService *service_;
    QPointer<ui::Overlay> overlay_;
    QPointer<QWidget> entry_;
    QPointer<QWidget> content_;
    QPointer<QWidget> fallbackContent_;
    ui::FocusScope *focusScope_ = nullptr;
    CalendarInteraction *interaction_ = nullptr;
    LayoutScope *layoutScope_ = nullptr;
    QPointer<QWidget> rememberedFocus_;
    std::optional<int> popoverId_;
    bool fallback_ = false;
    bool closing_ = false;
    bool syncing_ = false;
    bool shown_ = false;
    std::optional<Request> lastRequest_;
    Subscription serviceChanges_;
};
