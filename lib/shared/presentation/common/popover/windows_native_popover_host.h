#pragma once

#include "shared/presentation/common/popover/native_popover_host.h"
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

// The native popover of the Windows host. Its own place in the interface is an
// empty box of no size; it asks the popover service for a popover, draws the
// content its owner builds in the root overlay at the layout the host placed,
// keeps the host in step while the anchor moves, shows the popover only once
// the content is ready and has been drawn at its latest layout, hands the
// keyboard focus into it, hides and closes it, and passes the host's dismiss
// requests to its owner. Where the host has no popovers, or creating one fails,
// it draws the owner's in-window replacement in its place instead.
class WindowsNativePopoverHost : public NativePopoverHost {
    Q_OBJECT

public:
    // The builder's content lies over the whole surface; the anchor is in root coordinates.
    explicit WindowsNativePopoverHost(Config config, QWidget *parent = nullptr);
    // Hides the popover at once and closes it after the next frame.
    ~WindowsNativePopoverHost() override;

    const Config &config() const { return config_; }
    // A new configuration: the focus inside is remembered when the popover stops
    // being ready to present, and a sync runs after the next frame.
    void setConfig(Config config);

    std::optional<int> popoverId() const { return popoverId_; }
    ui::FocusScope *focusScope() const { return focusScope_; }

protected:
    void rebuild() override;
    bool presentsNatively_() const override { return popoverId_ && !fallback_; }
    void hide_() override;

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

    Config config_;
    WindowsPopoverService *service_;
    QPointer<ui::Overlay> overlay_;
    QPointer<QWidget> content_;
    QPointer<QWidget> fallbackContent_;
    ui::FocusScope *focusScope_ = nullptr;
    CalendarInteraction *interaction_ = nullptr;
    QPointer<QWidget> rememberedFocus_;
    std::optional<int> popoverId_;
    bool syncing_ = false;
    std::optional<Request> lastRequest_;
    Subscription serviceChanges_;
};
