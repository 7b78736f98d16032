#pragma once

#include "protocol/channel_names.h"
#include "shared/app/scope.h"
#include "shared/utils/async.h"
#include "shared/utils/lifetime.h"
#include "shared/utils/observable.h"
#include "shared/utils/start_once.h"

#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <QVariant>
#include <optional>

namespace app {

// The application side of the host window on its channel: the pinned state,
// the requests to pin or unpin, and the calls the host makes into the
// application there. Listeners hear every change of the pinned state and the
// start and end of each pin request; nothing after dispose.
class DesktopWindowChrome : public Observable {
public:
    // Every scroll the host forwards comes from one device of this id.
    static constexpr qint64 kForwardedScrollDeviceId = 0x4D495256;
    // A forwarded delta is held to this many logical pixels per axis before it
    // becomes Qt's integer deltas.
    static constexpr double kMaxForwardedScroll = 100000;

    explicit DesktopWindowChrome(QString channel) : channel_(std::move(channel)) {}
    ~DesktopWindowChrome() override;

    const QString &channel() const { return channel_; }

    // Once: listens to the host, reads the platform's window state, then the
    // pinned state. Later calls join the first run; after dispose it completes at once.
    Task<> initialize();
    void dispose();
    bool isDisposed() const { return lifetime_.ended(); }

    // None until the host told it.
    const std::optional<bool> &desktopPinned() const { return desktopPinned_; }
    // A pin or unpin request is under way; a second one is refused meanwhile.
    bool desktopPinPending() const { return pinPending_; }
    // Asks the host to pin the window to the desktop or to unpin it: true when
    // the window ends up so. False at once while a request runs or after
    // dispose, and for an error answer or a host without the channel.
    Task<bool> setDesktopPinned(bool pinned);

    // The view the engine shows in the window, whose points the host asks about
    // ("desktopInputTargetAt", "isDesktopControlAt"); without one every point is background.
    void setView(QWidget *view) { view_ = view; }
    QWidget *view() const { return view_; }

protected:
    virtual Task<> initializeWindowChrome() = 0;
    // A host call the base does not answer itself.
    virtual QVariant handlePlatformCall(const QString &method, const QVariant &arguments);
    void notify();
    Lifetime::Watch lifetime() const { return lifetime_.watch(); }

private:
    Task<> start();
    void applyPinned_(const QVariant &value);
    // "background", "text" or "control" for the point the arguments name.
    QString inputTargetAt_(const QVariant &arguments) const;
    // A scroll the host forwards while pinned, delivered at its point as a wheel.
    void scrollAt_(const QVariant &arguments) const;

    QString channel_;
    QPointer<QWidget> view_;
    bool handlerInstalled_ = false;
    Lifetime lifetime_;
    StartOnce starting_;
    std::optional<bool> desktopPinned_;
    bool pinPending_ = false;
    qint64 pinnedGeneration_ = 0;
};

// The chrome of the Windows main window: maximised and active as the host tells
// them, and the window actions, sent only once that state is known.
class WindowsWindowChrome final : public DesktopWindowChrome {
public:
    static inline const QString defaultChannel = QString::fromLatin1(channels::desktopWindow::name);

    explicit WindowsWindowChrome(QString channel = defaultChannel) : DesktopWindowChrome(std::move(channel)) {}

    bool stateKnown() const { return stateKnown_; }
    bool maximized() const { return maximized_; }
    bool active() const { return active_; }

    Task<> beginDrag() { return action_(QString::fromLatin1(channels::desktopWindow::beginWindowDrag)); }
    Task<> showSystemMenu() { return action_(QString::fromLatin1(channels::desktopWindow::showSystemMenu)); }
    Task<> toggleMaximize() { return action_(QString::fromLatin1(channels::desktopWindow::toggleMaximize)); }
    Task<> minimize() { return action_(QString::fromLatin1(channels::desktopWindow::minimize)); }
    Task<> close() { return action_(QString::fromLatin1(channels::desktopWindow::close)); }
    // The caption area in view coordinates; none forgets it.
    Task<> setWindowDragRegion(std::optional<QRectF> region);
    // The tooltip of the host's notification-area icon while pinned; sent when
    // it differs from the last one sent, without waiting for the chrome state.
    Task<> setDesktopUnpinLabel(QString label);
    const std::optional<QString> &unpinLabel() const { return unpinLabel_; }

protected:
    Task<> initializeWindowChrome() override;
    QVariant handlePlatformCall(const QString &method, const QVariant &arguments) override;

private:
    Task<> action_(QString method, QVariant arguments = {});
    void applyState_(const QVariant &value);

    bool stateKnown_ = false;
    bool maximized_ = false;
    bool active_ = true;
    qint64 stateGeneration_ = 0;
    std::optional<QString> unpinLabel_;
};

// Publishes the Windows chrome to the views below; they rebuild when it notifies.
class WindowsWindowChromeScope : public ui::Scope<WindowsWindowChromeScope, WindowsWindowChrome *> {
public:
    WindowsWindowChromeScope(QWidget *host, WindowsWindowChrome *chrome);
    // The chrome, registering the caller; none without a scope or before the
    // host told the chrome state.
    static WindowsWindowChrome *maybeOf(QWidget *from);
};

} // namespace app
