#pragma once

// The popover host over a fake window system, as its tests use it.

#include "fake_window_system.h"

#include "engine/binary_messenger.h"
#include "engine/encodable_value.h"
#include "engine/method_channel.h"
#include "protocol/channel_names.h"
#include "runner/mirvo_popover_host.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_runner {

using engine::EncodableMap;
using engine::EncodableValue;
using engine::makeMap;
using engine::MethodReply;
using runner::MirvoPopoverHost;

// A main window holding a view, the host over a fake window system, and the
// application's end of the channel recording what the host pushes.
class PopoverHostBench {
public:
    explicit PopoverHostBench(bool surfaceAllowed = true, std::function<void(FakeWindowSystem &)> setUp = {})
        : channel(hub.application(), channels::windowsPopover::name)
    {
        if (setUp)
            setUp(windows);
        auto *layout = new QVBoxLayout(&main);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new QWidget;
        layout->addWidget(view);
        main.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        main.setGeometry(10, 10, 1280, 720);
        main.show();
        QCoreApplication::processEvents();
        channel.setMethodCallHandler([this](const engine::MethodCall &call, engine::MethodResult result) {
            pushes.emplace_back(call.method, call.arguments);
            result.success();
        });
        host = std::make_unique<MirvoPopoverHost>(&main, view, hub.host(), windows, surfaceAllowed);
        QCoreApplication::processEvents();
    }

    MethodReply call(const char *method, EncodableValue arguments = {})
    {
        return QCoro::waitFor(channel.invokeMethod(method, std::move(arguments)));
    }
    // The arguments of a popover: id, size, kind and anchor.
    static EncodableMap popover(EncodableValue id, const char *kind = "event",
                                std::optional<QRectF> anchor = QRectF(100, 100, 40, 30))
    {
        EncodableMap map = makeMap({{"id", std::move(id)}, {"width", 412.0}, {"height", 300.0}, {"kind", kind}});
        if (anchor)
            map.emplace("anchor", makeMap({{"left", anchor->x()}, {"top", anchor->y()}, {"width", anchor->width()},
                                           {"height", anchor->height()}}));
        return map;
    }
    // Creates and shows a popover; its layout.
    EncodableValue open(int64_t id, const char *kind = "event", std::optional<QRectF> anchor = QRectF(100, 100, 40, 30))
    {
        const MethodReply created = call(channels::windowsPopover::create, popover(id, kind, anchor));
        EXPECT_TRUE(created.isSuccess()) << created.debugString();
        call(channels::windowsPopover::show, makeMap({{"id", id}}));
        return created.isSuccess() ? created.value() : EncodableValue();
    }
    int pushesOf(const char *method) const
    {
        return int(std::count_if(pushes.begin(), pushes.end(), [&](const auto &p) { return p.first == method; }));
    }
    FakeSurfaceWindow &surface() const { return *windows.surface; }

    engine::MessageHub hub;
    FakeWindowSystem windows;
    QWidget main;
    QWidget *view = nullptr;
    engine::MethodChannel channel;
    std::vector<std::pair<std::string, EncodableValue>> pushes;
    std::unique_ptr<MirvoPopoverHost> host;
};

} // namespace testing_runner
