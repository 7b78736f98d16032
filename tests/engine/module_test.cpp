/*
 * Loads shared libraries as application modules into an engine and checks the load errors, the
 * messages passed over method channels and the timing of frame callbacks. The loading tests put a
 * library into a data folder as app.so and hand that folder to Engine::create; once an engine
 * runs, they call the module on "test/module" and answer its calls on "test/host". Replies come
 * back through the event loop, so a test awaits them or drains events before it checks anything.
 * The view tests need no engine: they use an EngineView with child widgets that count their
 * paints, and compare those counts from before and after a frame request.
 */
#include "engine/engine.h"
#include "engine/method_channel.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <gtest/gtest.h>

using namespace engine;
using testing_support::await;
using testing_support::drainEvents;

namespace {

// A data folder holding `module` as app.so.
QString dataFolderWith(const QString &module)
{
    // An empty `module` skips the copy and gives back the folder as it is. A failed copy is
    // reported with EXPECT, so the test goes on and then also fails at loading.
    const QString dir = testing_support::tempDir();
    if (!module.isEmpty()) {
        EXPECT_TRUE(QFile::copy(module, QDir(dir).filePath("app.so")));
    }
    return dir;
}

// Gives null when loading fails, so callers assert the pointer before they use it. `error` may be
// left out by tests that do not print the reason.
std::unique_ptr<Engine> startEcho(std::vector<std::string> args = {}, QString *error = nullptr)
{
    return Engine::create({dataFolderWith(MIRVO_ECHO_MODULE), std::move(args)}, error);
}

} // namespace

TEST(EngineLoading, failsCleanlyWithOneLineSayingWhy)
{
    const QString notALibrary = testing_support::tempDir();
    {
        // The inner scope closes the file before the engine looks at it. Without that the text
        // could still sit in the buffer of QFile and the engine would find an empty file.
        QFile f(QDir(notALibrary).filePath("app.so"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is not a shared library\n");
    }
    const QString folderAsModule = testing_support::tempDir();
    ASSERT_TRUE(QDir(folderAsModule).mkdir("app.so"));
    struct Case {
        const char *name;
        QString dataFolder;
        std::vector<std::string> args;
        QString reason;
    };
    // An empty reason marks a case whose exact text is not compared: there the test asks just for
    // the prefix and for something after it. The other reasons must match to the letter.
    const std::vector<Case> cases = {
        {"missing file", testing_support::tempDir(), {}, "the file does not exist"},
        {"not a library", notALibrary, {}, ""},
        {"a folder", folderAsModule, {}, "it is not a file"},
        {"no entry point", dataFolderWith(MIRVO_NO_ENTRY_MODULE), {}, "it has no entry point mirvo_app_main"},
        {"entry point fails", dataFolderWith(MIRVO_ECHO_MODULE), {"--fail-start"}, "its entry point failed with code 5"},
    };
    for (const auto &c : cases) {
        QString error;
        auto engine = Engine::create({c.dataFolder, c.args}, &error);
        EXPECT_EQ(engine, nullptr) << c.name;
        // The prefix holds the full path of app.so, so the message has to name the file it failed
        // on. What follows the prefix is then the bare reason, which the checks below cut out with
        // mid().
        const QString prefix = "cannot load the application module " + QDir(c.dataFolder).filePath("app.so") + ": ";
        EXPECT_TRUE(error.startsWith(prefix)) << c.name << ": " << error.toStdString();
        EXPECT_GT(error.size(), prefix.size()) << c.name;
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(error.mid(prefix.size()), c.reason) << c.name;
        }
        EXPECT_FALSE(error.contains('\n')) << c.name;
    }
}

TEST(EngineLoading, moduleGetsArgumentsAssetsAndView)
{
    QString error;
    // The second argument is not ASCII, so a wrong text conversion on the way into the module
    // would show in the comparison below.
    auto engine = startEcho({"--flag", "日本"}, &error);
    ASSERT_NE(engine, nullptr) << error.toStdString();
    MethodChannel module(engine->messenger(), "test/module");
    MethodReply reply = await(module.invokeMethod("describe"));
    ASSERT_TRUE(reply.isSuccess()) << reply.debugString();
    EXPECT_EQ(*reply.value().find("arguments"), EncodableValue(EncodableList{"--flag", "日本"}));
    EXPECT_EQ(*reply.value().find("assets"), EncodableValue(engine->project().assetsPath()));
    EXPECT_EQ(*reply.value().find("viewName"), EncodableValue("engine-view"));
    // The module built its root widget into the host's view.
    EXPECT_NE(engine->view()->findChild<QLabel *>(), nullptr);
}

TEST(EngineLoading, channelsCrossTheModuleBoundaryBothWays)
{
    // Registered after the module started: its start-up message still arrives.
    auto engine = startEcho();
    ASSERT_NE(engine, nullptr);
    std::vector<std::string> hostCalls;
    // The channel object is a temporary, yet its handler has to stay registered after the
    // statement ends: the "callHost" check further down depends on it.
    MethodChannel(engine->messenger(), "test/host").setMethodCallHandler([&](const MethodCall &call, MethodResult r) {
        hostCalls.push_back(call.method);
        if (call.method == "ping")
            r.success(call.arguments);
        else
            r.notImplemented();
    });
    MethodChannel module(engine->messenger(), "test/module");

    // The number 1 << 40 does not fit into 32 bits; cut down to 32 bits it would come back as 0.
    // The 100000 bytes check a large payload in the same round trip.
    const EncodableValue big = makeMap({{"bytes", ByteList(100000, 7)}, {"n", int64_t(1) << 40}});
    MethodReply echo = await(module.invokeMethod("echo", big));
    ASSERT_TRUE(echo.isSuccess());
    EXPECT_EQ(echo.value(), big);

    MethodReply fail = await(module.invokeMethod("fail"));
    ASSERT_TRUE(fail.isError());
    EXPECT_EQ(fail.error().code, "module_error");
    EXPECT_FALSE(fail.error().message.has_value());
    EXPECT_EQ(fail.error().details, EncodableValue(int64_t(7)));

    // A call may end with no answer given. "unknown", "drop" and a channel without a handler must
    // each resolve to a missing reply instead of leaving the caller waiting.
    EXPECT_TRUE(await(module.invokeMethod("unknown")).isMissing());
    EXPECT_TRUE(await(module.invokeMethod("drop")).isMissing());
    EXPECT_EQ(await(module.invokeMethod("twice")).value(), EncodableValue(1));
    EXPECT_TRUE(await(MethodChannel(engine->messenger(), "test/none").invokeMethod("x")).isMissing());

    MethodReply viaHost = await(module.invokeMethod("callHost", "hello"));
    ASSERT_TRUE(viaHost.isSuccess());
    EXPECT_EQ(*viaHost.value().find("kind"), EncodableValue("success"));
    EXPECT_EQ(*viaHost.value().find("value"), EncodableValue("hello"));
    // The order counts: "started" was sent before the handler above was set, so it has to be
    // delivered ahead of the later "ping".
    EXPECT_EQ(hostCalls, (std::vector<std::string>{"started", "ping"}));

    // Setting an empty handler takes the host's side away, and the module must then see its own
    // call end as missing.
    MethodChannel(engine->messenger(), "test/host").setMethodCallHandler({});
    MethodReply noHost = await(module.invokeMethod("callHost"));
    EXPECT_EQ(*noHost.value().find("kind"), EncodableValue("missing"));
}

TEST(EngineLoading, moduleFrameCallbackRunsAfterAPaint)
{
    auto engine = startEcho();
    ASSERT_NE(engine, nullptr);
    // Qt sends no paint events to a hidden widget, so the view gets a size and is shown before the
    // module asks for its frame.
    engine->view()->resize(200, 100);
    engine->view()->show();
    MethodReply reply = await(MethodChannel(engine->messenger(), "test/module").invokeMethod("afterFrame"));
    EXPECT_EQ(reply.value(), EncodableValue("framed"));
}

TEST(EngineLoading, teardownWithCallsInFlightIsQuiet)
{
    auto engine = startEcho();
    ASSERT_NE(engine, nullptr);
    bool replied = false;
    // The reply is deliberately not awaited. The engine is destroyed while the call is still open,
    // and draining the events afterwards gives a late reply the chance to show itself.
    MethodChannel(engine->messenger(), "test/module").invokeMethod("echo", 1, [&](MethodReply) { replied = true; });
    engine.reset();
    drainEvents();
    EXPECT_FALSE(replied);
}

namespace {

// Paints every pixel, so the view beneath it is never repainted itself.
class OpaqueChild : public QWidget {
public:
    using QWidget::QWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter(this).fillRect(rect(), Qt::white);
    }
};

// Counts its paints and paints nothing.
class CountingChild : public QWidget {
public:
    using QWidget::QWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

} // namespace

TEST(EngineView, aFrameAskedForWhileAWidgetAwaitsItsRepaintRidesOnThatPaint)
{
    EngineView view;
    auto *changed = new CountingChild(&view);
    auto *untouched = new CountingChild(&view);
    view.resize(200, 80);
    changed->setGeometry(0, 0, 100, 80);
    untouched->setGeometry(100, 0, 100, 80);
    view.show();
    // Showing the view causes first paints of its own. They have to be over before the counts are
    // taken, or they would pass for paints caused by the request.
    drainEvents();

    const int untouchedBefore = untouched->paints;
    const int changedBefore = changed->paints;
    bool framed = false;
    changed->update();
    view.requestNextFrame([&] { framed = true; });
    // A paint can take several rounds of the event loop. The bound of 50 turns a callback that
    // does not come into a failed check instead of an endless loop.
    for (int i = 0; i < 50 && !framed; ++i)
        drainEvents();
    EXPECT_TRUE(framed);
    EXPECT_GT(changed->paints, changedBefore);
    // The request drew nothing beyond what was marked.
    EXPECT_EQ(untouched->paints, untouchedBefore);
}

TEST(EngineView, nextFrameRunsAfterThePaintNeverInsideTheRequest)
{
    EngineView view;
    auto *child = new OpaqueChild(&view);
    // The attribute tells Qt that the child fills its whole area, so Qt can leave out painting
    // what lies beneath. As the child covers the full 120 by 80 view, the callbacks must come
    // without a paint event of the view itself.
    child->setAttribute(Qt::WA_OpaquePaintEvent);
    view.resize(120, 80);
    child->resize(120, 80);
    view.show();
    drainEvents();

    std::vector<std::string> order;
    const int paintsBefore = child->paints;
    view.requestNextFrame([&] {
        order.push_back("first");
        // Asked from inside a frame callback: waits for the next frame.
        view.requestNextFrame([&] { order.push_back("next"); });
    });
    view.requestNextFrame([&] { order.push_back("second"); });
    EXPECT_TRUE(order.empty());
    // The count is two because the nested request is not made until "first" runs.
    EXPECT_EQ(view.pendingFrameCallbacks(), 2);

    for (int i = 0; i < 50 && order.size() < 3; ++i)
        drainEvents();
    EXPECT_GT(child->paints, paintsBefore);
    // "second" was asked for before "first" ran and made its own request, so it belongs to the
    // same frame, while "next" has to wait for the one after.
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "next"}));
    EXPECT_EQ(view.pendingFrameCallbacks(), 0);
}
