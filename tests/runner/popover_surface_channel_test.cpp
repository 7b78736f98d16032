#include "runner/popover_surface_channel.h"

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

// This host has no surface to spread popovers over: the application hears
// "not supported" and draws its popovers in the window.
TEST(PopoverSurfaceChannel, AnswersUnsupportedAndImplementsNothingElse)
{
    engine::MessageHub hub;
    runner::RegisterPopoverSurfaceChannel(hub.host());
    const engine::MethodChannel ch(hub.application(), runner::kPopoverSurfaceChannel);
    const engine::MethodReply supported = QCoro::waitFor(ch.invokeMethod("isSupported"));
    ASSERT_TRUE(supported.isSuccess());
    EXPECT_EQ(supported.value(), engine::EncodableValue(false));
    for (const char *method : {"getState", "create", "update", "show", "hide", "close", "setSuspended", "other"})
        EXPECT_TRUE(QCoro::waitFor(ch.invokeMethod(method, engine::makeMap({{"id", int32_t(1)}}))).isMissing())
            << method;
}
