/*
 * Checks how the window chrome and the system accent hold their state when answers, host pushes
 * and disposal cross each other. Calls out land in the fixture's `host`, which records them and
 * keeps those named in `held` until `reply`; calls in go through `push` or `hostCalls.deliver`.
 * Several tests start a task, push a newer state while it waits, then reply and await, so the
 * order of the lines is itself under test. Listeners count or log notices, because stale and
 * repeated values must stay quiet.
 */
#include "chrome_fixture.h"

#include "platforms/windows/windows_system_appearance.h"
#include "shared/app/pointer_router.h"

#include <QLabel>
#include <QPointingDevice>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <limits>

using app::WindowsWindowChrome;
using chrome_test::ChromeTest;

namespace {

QVariantMap state(bool maximized, bool active) { return {{"maximized", maximized}, {"active", active}}; }

// Records what the chrome's listeners heard: the pinned state and the pending flag at each notice.
struct ChromeLog {
    explicit ChromeLog(WindowsWindowChrome &chrome)
    {
        // The line is read from the chrome during the notice, so it shows what a listener sees,
        // such as `pending/pinned`; while the pinned state is unknown the part from the slash on
        // is missing. The callback keeps `this`, so the log must not be moved.
        listening = chrome.listen([this, &chrome] {
            QString line = chrome.desktopPinPending() ? QStringLiteral("pending") : QStringLiteral("idle");
            if (chrome.desktopPinned())
                line += *chrome.desktopPinned() ? QStringLiteral("/pinned") : QStringLiteral("/unpinned");
            lines << line;
        });
    }
    std::string joined() const { return lines.join(QLatin1Char(' ')).toStdString(); }
    QStringList lines;
    Subscription listening;
};

} // namespace

// The pin request of the desktop pin button: one at a time, the answer ordered
// against the host's own pushes, every failure a plain false.
TEST_F(ChromeTest, PinRequestsRunOneAtATimeAndYieldToPushes)
{
    WindowsWindowChrome chrome;
    testing_support::await(chrome.initialize());
    ASSERT_EQ(chrome.desktopPinned(), false);
    ChromeLog log(chrome);
    host.held << QStringLiteral("setDesktopPinned");

    // A second request while one runs is refused at once and sends nothing.
    Task<bool> first = chrome.setDesktopPinned(true);
    // True without an await: by the time `setDesktopPinned` returns, the request has already run
    // as far as the held call.
    EXPECT_TRUE(chrome.desktopPinPending());
    EXPECT_FALSE(testing_support::await(chrome.setDesktopPinned(false)));
    ASSERT_EQ(host.callsTo("setDesktopPinned").size(), 1);
    EXPECT_EQ(host.callsTo("setDesktopPinned").front().arguments, QVariant(QVariantMap{{"pinned", true}}));
    host.reply(QStringLiteral("setDesktopPinned"), ChannelReply::success(true));
    EXPECT_TRUE(testing_support::await(std::move(first)));
    EXPECT_EQ(chrome.desktopPinned(), true);
    EXPECT_FALSE(chrome.desktopPinPending());
    // One request gives three notices: it starts, the answer is applied while it still counts as
    // running, and it ends.
    EXPECT_EQ(log.joined(), "pending/unpinned pending/pinned idle/pinned");

    // The host pushes the new state before it answers: the push decides, and
    // the answer is not applied over it.
    log.lines.clear();
    Task<bool> unpinning = chrome.setDesktopPinned(false);
    EXPECT_EQ(push("desktopPinnedChanged", false), QVariant());
    // The answer says pinned after the host has pushed unpinned. The request still gives true, as
    // the state it asked for is the one now held, and the log has no line for the answer.
    host.reply(QStringLiteral("setDesktopPinned"), ChannelReply::success(true));
    EXPECT_TRUE(testing_support::await(std::move(unpinning)));
    EXPECT_EQ(chrome.desktopPinned(), false);
    EXPECT_EQ(log.joined(), "pending/pinned pending/unpinned idle/unpinned");

    // Each row asks for pinned while the state is unpinned and must leave it so, which lets the
    // rows follow one another. The text `true` is not taken for a bool, and a real bool naming the
    // other state is a refusal too.
    const struct {
        const char *what;
        ChannelReply answer;
    } refused[] = {
        {"error answer", ChannelReply::error("unavailable", "Could not apply the desktop window mode")},
        {"no handler", ChannelReply::missing()},
        {"not a bool", ChannelReply::success(QStringLiteral("true"))},
        {"the other state", ChannelReply::success(false)},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        log.lines.clear();
        Task<bool> pinning = chrome.setDesktopPinned(true);
        host.reply(QStringLiteral("setDesktopPinned"), c.answer);
        EXPECT_FALSE(testing_support::await(std::move(pinning)));
        EXPECT_EQ(chrome.desktopPinned(), false);
        EXPECT_EQ(log.joined(), "pending/unpinned idle/unpinned");
    }

    // A broken channel fails the request, which ends all the same.
    host.held.clear();
    host.broken << QStringLiteral("setDesktopPinned");
    // The error reaches the caller, but the pending flag must be cleared on this path too, or
    // later requests would be refused as a second one.
    EXPECT_THROW(testing_support::await(chrome.setDesktopPinned(true)), StateError);
    EXPECT_FALSE(chrome.desktopPinPending());
    host.broken.clear();

    // Disposed while the host thinks: false, and nobody hears of it.
    host.held << QStringLiteral("setDesktopPinned");
    log.lines.clear();
    Task<bool> late = chrome.setDesktopPinned(true);
    // The request is still waiting here. Its late answer resumes it on a chrome that is disposed
    // but still alive, and the flag is cleared without a notice, so the log keeps just the
    // starting line.
    chrome.dispose();
    host.reply(QStringLiteral("setDesktopPinned"), ChannelReply::success(true));
    EXPECT_FALSE(testing_support::await(std::move(late)));
    EXPECT_FALSE(chrome.desktopPinPending());
    EXPECT_EQ(log.joined(), "pending/unpinned");
    const auto sent = host.calls.size();
    EXPECT_FALSE(testing_support::await(chrome.setDesktopPinned(true)));
    EXPECT_EQ(host.calls.size(), sent);
}

// Answers that come after the host pushed a newer state are dropped, for the
// pinned state and for the chrome state alike; a state told twice notifies once.
TEST_F(ChromeTest, StaleAnswersAtStartUpAreDroppedAndRepeatsAreQuiet)
{
    // Holding both answers lets the pushes overtake them. The two `initialize` calls below must
    // share one start-up, hence one call of each method at the end.
    host.held << QStringLiteral("getChromeState") << QStringLiteral("getDesktopPinned");
    WindowsWindowChrome chrome;
    int notices = 0;
    const Subscription listening = chrome.listen([&] { ++notices; });
    Task<> starting = chrome.initialize();
    Task<> joining = chrome.initialize();

    EXPECT_EQ(push("chromeStateChanged", state(true, true)), QVariant());
    EXPECT_TRUE(chrome.stateKnown());
    // The stale answer differs from the push in both flags, so applying either of them would show.
    host.reply(QStringLiteral("getChromeState"), ChannelReply::success(state(false, false)));
    EXPECT_TRUE(chrome.maximized());
    EXPECT_TRUE(chrome.active());

    push("desktopPinnedChanged", true);
    host.reply(QStringLiteral("getDesktopPinned"), ChannelReply::success(false));
    testing_support::await(std::move(starting));
    testing_support::await(std::move(joining));
    EXPECT_EQ(chrome.desktopPinned(), true);
    EXPECT_EQ(host.callsTo("getChromeState").size(), 1);
    EXPECT_EQ(host.callsTo("getDesktopPinned").size(), 1);
    EXPECT_EQ(notices, 2);

    // None of these may notify. Some repeat the held state, others have a wrong type or lack a
    // key. `maximized` false without `active` must not be applied in part, which the check after
    // the loop confirms, and 0 must not be read as unpinned.
    const struct {
        const char *method;
        QVariant value;
    } quiet[] = {
        {"chromeStateChanged", state(true, true)},
        {"chromeStateChanged", QVariantMap{{"maximized", 1}, {"active", true}}},
        {"chromeStateChanged", QVariantMap{{"maximized", false}}},
        {"chromeStateChanged", QVariantList{false, true}},
        {"desktopPinnedChanged", true},
        {"desktopPinnedChanged", 0},
        {"titlebarMetricsChanged", QVariantMap{{"height", 28}}},
    };
    for (const auto &c : quiet)
        EXPECT_EQ(push(c.method, c.value), QVariant()) << c.method;
    EXPECT_EQ(notices, 2);
    EXPECT_TRUE(chrome.maximized());

    push("chromeStateChanged", state(false, true));
    EXPECT_EQ(notices, 3);
    chrome.dispose();
    // A second dispose must do no harm, and the push after it finds no handler on the channel.
    chrome.dispose();
    push("chromeStateChanged", state(true, false));
    EXPECT_EQ(notices, 3);
    EXPECT_FALSE(hostCalls.hasHandler(WindowsWindowChrome::defaultChannel));
}

// Covers the calls in the wrong order: `initialize` on a disposed chrome must still complete, but
// it sends nothing and leaves no handler behind.
TEST_F(ChromeTest, NothingStartsAfterDispose)
{
    WindowsWindowChrome chrome;
    chrome.dispose();
    testing_support::await(chrome.initialize());
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_FALSE(hostCalls.hasHandler(WindowsWindowChrome::defaultChannel));
}

// The unpin label goes to the host when it changes, with or without the chrome
// state; a refused label is sent again, one the host has no handler for is not.
TEST_F(ChromeTest, UnpinLabelIsSentWhenItChanges)
{
    host.answer = [](const QString &, const QVariant &arguments) {
        if (arguments == QVariant(QStringLiteral("Refused")))
            return ChannelReply::error("invalid_arguments", "Expected an unpin label");
        if (arguments == QVariant(QStringLiteral("Nobody")))
            return ChannelReply::missing();
        return ChannelReply::success();
    };
    WindowsWindowChrome chrome; // its chrome state is never told
    // Seven labels make five calls: the repeated first label is skipped, `Refused` goes out twice
    // because an error does not count as told, and `Nobody` goes out once because a missing
    // handler does.
    const QString labels[] = {"Unpin from desktop", "Unpin from desktop", "Vom Desktop lösen", "Refused", "Refused",
                              "Nobody",             "Nobody"};
    for (const QString &label : labels)
        testing_support::await(chrome.setDesktopUnpinLabel(label));
    QStringList sent;
    for (const auto &c : host.callsTo("setDesktopUnpinLabel"))
        sent << c.arguments.toString();
    EXPECT_EQ(sent, (QStringList{"Unpin from desktop", "Vom Desktop lösen", "Refused", "Refused", "Nobody"}));
    EXPECT_EQ(chrome.unpinLabel(), QStringLiteral("Nobody"));
    chrome.dispose();
    testing_support::await(chrome.setDesktopUnpinLabel(QStringLiteral("Later")));
    EXPECT_EQ(host.callsTo("setDesktopUnpinLabel").size(), 5);
}

namespace {

// What reached a widget of wheels: the device, Qt's deltas and the position.
struct WheelRecorder : QWidget {
    using QWidget::QWidget;
    struct Wheel {
        QInputDevice::DeviceType type;
        qint64 deviceId;
        QPoint pixel, angle;
        QPointF position;
    };
    std::vector<Wheel> wheels;
    void wheelEvent(QWheelEvent *e) override
    {
        wheels.push_back({e->device()->type(), e->device()->systemId(), e->pixelDelta(), e->angleDelta(), e->position()});
        e->accept();
    }
};

// Takes QVariants so that a row can pass a wrong type. `precise` is left out of the map unless
// given, which keeps absent and false as separate cases.
QVariantMap scrollAt(QVariant x, QVariant y, QVariant dx, QVariant dy, QVariant precise = {})
{
    QVariantMap m{{"x", x}, {"y", y}, {"dx", dx}, {"dy", dy}};
    if (precise.isValid())
        m.insert("precise", precise);
    return m;
}

} // namespace

// A scroll the host forwards while the window is pinned arrives at the widget
// under its point as a wheel from one device, a touchpad when precise, and
// goes on to the parents the way Qt hands on a real wheel.
TEST_F(ChromeTest, ForwardedScrollsArriveAsWheelsWhilePinned)
{
    QWidget view;
    view.resize(400, 300);
    auto *recorder = new WheelRecorder(&view);
    // The recorder fills the left half and the scroll area the right. The point (20, 20) lies on
    // the label, so a wheel reaches the recorder only if it is passed on from child to parent.
    recorder->setGeometry(0, 0, 200, 300);
    auto *label = new QLabel(QStringLiteral("under the pointer"), recorder); // takes no wheel: it goes on
    label->setGeometry(10, 10, 150, 40);
    auto *scroll = new QScrollArea(&view);
    scroll->setGeometry(200, 0, 200, 300);
    auto *content = new QWidget;
    content->setFixedSize(180, 2000);
    scroll->setWidget(content);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    int heard = 0;
    auto *kit = new ui::PointerListener(&view);
    kit->onScroll = [&](const ui::PointerEvent &) { ++heard; };

    WindowsWindowChrome chrome;
    testing_support::await(chrome.initialize());
    chrome.setView(&view);
    EXPECT_EQ(push("desktopScrollAt", scrollAt(20, 20, 0, 40)), QVariant());
    EXPECT_TRUE(recorder->wheels.empty()) << "not pinned";
    push("desktopPinnedChanged", true);

    const double huge = 1e300;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The angle is the delta times 6 with its sign turned: dy 20 gives -120, one notch in Qt's
    // units, and dy 10 gives -60. A precise scroll also carries pixels: dx 3 and dy -12 give
    // pixels (-3, 12) and angle (-18, 72). A huge delta counts as 100000, hence 600000. The
    // undelivered rows have nothing to scroll, an unusable or missing value, or a point past the
    // view's width of 400.
    const struct {
        const char *what;
        QVariantMap arguments;
        bool delivered;
        QInputDevice::DeviceType type;
        QPoint pixel, angle;
    } cases[] = {
        {"a mouse wheel notch", scrollAt(20, 20, 0, 20), true, QInputDevice::DeviceType::Mouse, {}, {0, -120}},
        {"precise", scrollAt(20.5, 20, 3, -12, true), true, QInputDevice::DeviceType::TouchPad, {-3, 12}, {-18, 72}},
        {"precise false", scrollAt(20, 20, 0, 20, false), true, QInputDevice::DeviceType::Mouse, {}, {0, -120}},
        {"integers", scrollAt(qlonglong(20), 20, qlonglong(0), 10), true, QInputDevice::DeviceType::Mouse, {}, {0, -60}},
        {"a huge delta, held", scrollAt(20, 20, huge, -huge), true, QInputDevice::DeviceType::Mouse, {},
         {-600000, 600000}},
        {"zero delta", scrollAt(20, 20, 0, 0), false, {}, {}, {}},
        {"x as text", scrollAt(QStringLiteral("20"), 20, 0, 20), false, {}, {}, {}},
        {"dy missing", QVariantMap{{"x", 20}, {"y", 20}, {"dx", 0}}, false, {}, {}, {}},
        {"not finite", scrollAt(20, 20, nan, 20), false, {}, {}, {}},
        {"infinite position", scrollAt(std::numeric_limits<double>::infinity(), 20, 0, 20), false, {}, {}, {}},
        {"outside the view", scrollAt(500, 20, 0, 20), false, {}, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        recorder->wheels.clear();
        heard = 0;
        EXPECT_EQ(push("desktopScrollAt", c.arguments), QVariant());
        if (!c.delivered) {
            EXPECT_TRUE(recorder->wheels.empty());
            EXPECT_EQ(heard, 0);
            continue;
        }
        ASSERT_EQ(recorder->wheels.size(), 1u);
        const WheelRecorder::Wheel &w = recorder->wheels.front();
        EXPECT_EQ(w.type, c.type);
        EXPECT_EQ(w.deviceId, WindowsWindowChrome::kForwardedScrollDeviceId);
        EXPECT_EQ(w.pixel, c.pixel);
        EXPECT_EQ(w.angle, c.angle);
        // The recorder sits at the view's origin, so its local position equals the point sent,
        // although the wheel first met the label at (10, 10). The fraction in 20.5 must survive.
        EXPECT_EQ(w.position, c.arguments.value("x").toDouble() == 20.5 ? QPointF(20.5, 20) : QPointF(20, 20));
        EXPECT_EQ(heard, 1) << "the kit hears each wheel once";
    }

    // The scrollable under the point scrolls.
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
    // The point lies in the scroll area. A positive dy scrolls down: 60 gives an angle of -360,
    // three notches, so the bar leaves 0.
    push("desktopScrollAt", scrollAt(300, 100, 0, 60));
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);

    push("desktopPinnedChanged", false);
    recorder->wheels.clear();
    push("desktopScrollAt", scrollAt(20, 20, 0, 20));
    EXPECT_TRUE(recorder->wheels.empty());
    chrome.dispose();
}

// An accent told again, or something that is no colour, changes nothing and
// keeps a request in flight current.
TEST_F(ChromeTest, AnAccentNotifiesOnlyWhenItChanges)
{
    const QString channel = app::WindowsSystemAppearance::channel;
    host.held << QStringLiteral("getSystemAccent");
    app::WindowsSystemAppearance appearance;
    int notices = 0;
    const Subscription listening = appearance.listen([&] { ++notices; });
    Task<> starting = appearance.initialize();
    // The alpha byte is 0x80 here and 0x00 in the next push, yet the accent ends as the opaque
    // 0xFF0078D7, with one notice for both pushes and the answer together.
    hostCalls.deliver(channel, QStringLiteral("systemAccentChanged"), qlonglong(0x800078D7LL));
    hostCalls.deliver(channel, QStringLiteral("systemAccentChanged"), qlonglong(0x0078D7LL));
    host.reply(QStringLiteral("getSystemAccent"), ChannelReply::success(qlonglong(0xFF0078D7LL)));
    testing_support::await(std::move(starting));
    EXPECT_EQ(appearance.accentColor(), 0xFF0078D7u);
    EXPECT_EQ(notices, 1);

    hostCalls.deliver(channel, QStringLiteral("systemAccentChanged"), qlonglong(0xFF0078D7LL));
    EXPECT_EQ(notices, 1);
    // The refresh is still waiting when black is pushed, so its answer is older than the push and
    // is dropped; the second notice is the push's alone.
    Task<> refreshing = appearance.refresh();
    hostCalls.deliver(channel, QStringLiteral("systemAccentChanged"), qlonglong(0xFF000000LL));
    host.reply(QStringLiteral("getSystemAccent"), ChannelReply::success(qlonglong(0xFF112233LL)));
    testing_support::await(std::move(refreshing));
    EXPECT_EQ(appearance.accentColor(), 0xFF000000u) << "the push came after the request";
    EXPECT_EQ(notices, 2);
    appearance.dispose();
}
