#pragma once

#include "shared/utils/async.h"
#include "shared/utils/lifetime.h"
#include "shared/utils/observable.h"
#include "shared/utils/start_once.h"

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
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

} // namespace app
