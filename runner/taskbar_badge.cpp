/*
 * Holds one badge number and hands it to a presenter function when the host supplies one. A
 * channel call goes through HandleTaskbarCall to setBadge, which stores the count before trying to
 * show it; a count that came in early is shown when onPresenterReady runs.
 */
#include "runner/taskbar_badge.h"

#include <QPointer>

namespace runner {

void MirvoTaskbarBadge::onPresenterReady(BadgePresenter presenter)
{
    presenter_ = std::move(presenter);
    try {
        apply();
    } catch (...) {
    }
}

bool MirvoTaskbarBadge::apply() const { return presenter_ && presenter_(count_); }

bool MirvoTaskbarBadge::setBadge(const engine::EncodableValue &argument)
{
    const std::optional<int32_t> count = argument.toInt32();
    if (!count || *count < 0)
        return false;
    // Kept even when showing it fails below, so the next onPresenterReady tries this count again.
    count_ = *count;
    if (!presenter_)
        return true;
    try {
        return apply();
    } catch (...) {
        return false;
    }
}

void MirvoTaskbarBadge::registerChannel(engine::BinaryMessenger &messenger)
{
    const engine::MethodChannel channel(messenger, kTaskbarChannel);
    // The handler can outlive the badge; this pointer turns null once the badge is destroyed.
    QPointer<MirvoTaskbarBadge> self(this);
    channel.setMethodCallHandler([self](const engine::MethodCall &call, engine::MethodResult result) {
        if (!self) {
            result.notImplemented();
            return;
        }
        HandleTaskbarCall(*self, call, std::move(result));
    });
}

void HandleTaskbarCall(MirvoTaskbarBadge &badge, const engine::MethodCall &call, engine::MethodResult result)
{
    if (call.method != channels::taskbar::setBadge) {
        result.notImplemented();
        return;
    }
    result.success(badge.setBadge(call.arguments));
}

MirvoTaskbarBadge *RegisterTaskbarBadge(engine::BinaryMessenger &messenger, QObject *window)
{
    auto *badge = new MirvoTaskbarBadge(window);
    badge->registerChannel(messenger);
    return badge;
}

} // namespace runner
