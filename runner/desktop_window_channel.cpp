#include "runner/desktop_window_channel.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

namespace runner {

void RegisterDesktopWindowChannel(engine::BinaryMessenger &messenger, QWidget *window)
{
    const QPointer<QWidget> target(window);
    engine::MethodChannel(messenger, kDesktopWindowChannel)
        .setMethodCallHandler([target](const engine::MethodCall &call, engine::MethodResult result) {
            if (call.method != channels::desktopWindow::close) {
                result.notImplemented();
                return;
            }
            // The reply goes out first; the window closes on a later turn.
            result.success();
            if (target)
                QMetaObject::invokeMethod(target, &QWidget::close, Qt::QueuedConnection);
        });
}

} // namespace runner
