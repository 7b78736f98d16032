#include "runner/desktop_window_channel.h"

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QWidget>
#include <gtest/gtest.h>

// "close" closes the main window, which ends the program; nothing else of the
// chrome is answered on this desktop.
TEST(DesktopWindowChannel, CloseClosesTheMainWindow)
{
    engine::MessageHub hub;
    QWidget window;
    window.show();
    runner::RegisterDesktopWindowChannel(hub.host(), &window);
    const engine::MethodChannel ch(hub.application(), runner::kDesktopWindowChannel);

    for (const char *method : {"getChromeState", "minimize", "toggleMaximize", "beginWindowDrag", "Close"})
        EXPECT_TRUE(QCoro::waitFor(ch.invokeMethod(method)).isMissing()) << method;
    EXPECT_TRUE(window.isVisible());

    const engine::MethodReply reply = QCoro::waitFor(ch.invokeMethod("close"));
    ASSERT_TRUE(reply.isSuccess());
    EXPECT_TRUE(reply.value().isNull());
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isVisible());
}
