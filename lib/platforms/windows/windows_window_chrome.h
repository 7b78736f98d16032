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
// and the calls the host makes into the application there.
class DesktopWindowChrome : public Observable {
public:
    explicit DesktopWindowChrome(QString channel) : channel_(std::move(channel)) {}
    ~DesktopWindowChrome() override;

    const QString &channel() const { return channel_; }

    // Once: listens to the host, reads the platform's window state, then the
    // pinned state. Later calls join the first run; after dispose it completes at once.
    Task<> initialize();
    void dispose();
    bool isDisposed() const { return lifetime_.ended(); }

    const std::optional<bool> &desktopPinned() const { return desktopPinned_; }

    // The view the engine shows in the window, whose points the host asks about
    // ("desktopInputTargetAt", "isDesktopControlAt"); without one every point is background.
    void setView(QWidget *view) { view_ = view; }
    QWidget *view() const { return view_; }

protected:
    virtual Task<> initializeWindowChrome() = 0;
    // A host call the base does not answer itself.
    virtual QVariant handlePlatformCall(const QString &method, const QVariant &arguments);
    void notify() { notifyListeners(); }
    Lifetime::Watch lifetime() const { return lifetime_.watch(); }

private:
    Task<> start();
    void applyPinned_(const QVariant &value);
    // "background", "text" or "control" for the point the arguments name.
    QString inputTargetAt_(const QVariant &arguments) const;

    QString channel_;
    QPointer<QWidget> view_;
    bool handlerInstalled_ = false;
    Lifetime lifetime_;
    StartOnce starting_;
    std::optional<bool> desktopPinned_;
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
