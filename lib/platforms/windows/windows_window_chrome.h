#pragma once

#include "platforms/desktop/desktop_window_chrome.h"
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
