#pragma once

// The host side of com.mirvo.calendar/taskbar: the number of the main
// window's badge. `setBadge` takes a 32-bit integer of 0 or more (0: no badge)
// and answers a boolean; it never answers an error.
//
// This desktop has no taskbar overlay. The number is kept, and shown by a
// presenter once the host has a place for it (the tray icon's tooltip); until
// then `setBadge` only records it, as before a taskbar button exists.

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "protocol/channel_names.h"

#include <QObject>
#include <cstdint>
#include <functional>

namespace runner {

inline constexpr const char *kTaskbarChannel = channels::taskbar::name;

// Shows a count (0: removes the badge); true when that succeeded.
using BadgePresenter = std::function<bool(int32_t count)>;

class MirvoTaskbarBadge : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    int32_t count() const { return count_; }
    bool presenterReady() const { return static_cast<bool>(presenter_); }

    // The place for the badge now exists (again): the stored count is shown
    // there at once, its outcome ignored. An empty presenter removes it.
    void onPresenterReady(BadgePresenter presenter);
    // Shows the stored count; false without a presenter or when it fails.
    bool apply() const;

    // `setBadge` with its argument: false for anything but an int32 of 0 or more.
    bool setBadge(const engine::EncodableValue &argument);

    // Installs the channel's handler; it answers only while the badge exists.
    void registerChannel(engine::BinaryMessenger &messenger);

private:
    int32_t count_ = 0;
    BadgePresenter presenter_;
};

void HandleTaskbarCall(MirvoTaskbarBadge &badge, const engine::MethodCall &call, engine::MethodResult result);

// A badge owned by `window`, its channel registered on `messenger`.
MirvoTaskbarBadge *RegisterTaskbarBadge(engine::BinaryMessenger &messenger, QObject *window);

} // namespace runner
