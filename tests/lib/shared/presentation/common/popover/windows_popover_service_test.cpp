/*
 * Checks the client side of the popover channel: how the service asks for support, hands out ids,
 * sends its calls and turns what comes back into layouts. Calls leave through MethodChannelClient
 * and requests from the host arrive through HostCalls, with the fake host at both ends. A surface
 * change can reach the service ahead of the reply to the call that caused it, so some tests hold a
 * reply to fix the order. The last two tests leave the service aside and check the layout reader
 * and the fake's placement rules, on which the expected rectangles rest.
 */
#include "shared/presentation/common/popover/windows_popover_service.h"

#include "shared/app/host_calls.h"
#include "shared/utils/errors.h"
#include "support/fake_popover_host.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <memory>

using testing_support::await;
using testing_support::drainEvents;
using testing_support::FakePopoverHost;
using Request = WindowsPopoverService::PopoverRequest;

namespace {

QStringList g_popoverDebugLines;

// Installed by the one test that expects a debug line, and taken out again before that test's
// expectations run.
void collectPopoverDebugLines(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg)
        g_popoverDebugLines << message;
}

// A popover request beside an anchor in the middle of the first monitor.
Request popoverRequest(QSizeF size = {300, 200}, std::optional<QRectF> anchor = QRectF(400, 300, 80, 40))
{
    // The members are given by position: anchor, height of the anchor's bottom row, kind,
    // preference for the right side, size. A member added in between would shift the rest.
    return Request{anchor, std::nullopt, QStringLiteral("panel"), false, size};
}

// Records when a host call's reply arrives.
struct ReplyWatch {
    bool answered = false;
    ChannelReply reply;
};

// Writes through the pointer once the reply has come, so the watch must outlive the call. The
// caller may drop the returned task; the coroutine runs on and sets answered last, when reply is
// already filled in.
Task<> watchReply(Task<ChannelReply> replying, ReplyWatch *watch)
{
    watch->reply = co_await std::move(replying);
    watch->answered = true;
}

class PopoverSurfaceClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        app::HostCalls::setInstance(&hostCalls);
        MethodChannelClient::setInstance(&host);
    }
    void TearDown() override
    {
        // The service goes first, while the channel and the host calls it works with are still
        // installed.
        service.reset();
        MethodChannelClient::setInstance(nullptr);
        app::HostCalls::setInstance(nullptr);
    }
    int create(Request request = popoverRequest(), WindowsPopoverService::DismissCallback onDismiss = {})
    {
        // The first create on a new service also asks isSupported and getState, so a test need not
        // call initialize() itself.
        const std::optional<int> id = await(service->create(std::move(request), std::move(onDismiss)));
        EXPECT_TRUE(id.has_value());
        // No popover has the id -1, so later comparisons fail with a readable value instead of an
        // exception from an empty optional.
        return id.value_or(-1);
    }
    void close(int id) { await(service->command(WindowsPopoverService::Command::close, id)); }
    int notifications = 0;
    Subscription counting;
    // Counts from this call on and for the service that exists now; the notifications of an
    // earlier create() are not included.
    void countNotifications()
    {
        counting = service->listen([this] { ++notifications; });
    }

    app::HostCalls hostCalls;
    FakePopoverHost host{hostCalls};
    std::unique_ptr<WindowsPopoverService> service = std::make_unique<WindowsPopoverService>();
};

} // namespace

TEST_F(PopoverSurfaceClient, AHostWithoutPopoversIsAskedOnceAndUsesNoIds)
{
    // Different ways to have no popovers, with one result. The text "true" does not pass for the
    // boolean, and a host that claims support but cannot tell its state is treated as one without
    // popovers.
    const struct {
        const char *name;
        std::function<void(FakePopoverHost &)> setUp;
    } hosts[] = {
        {"no handler", [](FakePopoverHost &h) { h.hasHandler = false; }},
        {"answers false", [](FakePopoverHost &h) { h.supported = false; }},
        {"answers a text", [](FakePopoverHost &h) { h.replaceReply["isSupported"] = [](const QVariant &) { return ChannelReply::success("true"); }; }},
        {"host error", [](FakePopoverHost &h) { h.replaceReply["isSupported"] = [](const QVariant &) { return ChannelReply::error("surface-unavailable"); }; }},
        {"state fails", [](FakePopoverHost &h) { h.replaceReply["getState"] = [](const QVariant &) { return ChannelReply::error("down"); }; }},
    };
    for (const auto &row : hosts) {
        SCOPED_TRACE(row.name);
        host = FakePopoverHost(hostCalls);
        row.setUp(host);
        service = std::make_unique<WindowsPopoverService>();
        EXPECT_FALSE(await(service->initialize()));
        EXPECT_EQ(await(service->create(popoverRequest(), {})), std::nullopt);
        EXPECT_EQ(await(service->create(popoverRequest(), {})), std::nullopt);
        EXPECT_EQ(service->supported(), std::optional<bool>(false));
        // An id is taken after the support check and not before, so the counter stays at 0 and
        // there is nothing to close.
        EXPECT_EQ(service->lastId(), 0);
        EXPECT_EQ(host.callsTo("isSupported").size(), 1); // never asked again
        EXPECT_TRUE(host.callsTo("create").isEmpty());
        EXPECT_TRUE(host.callsTo("close").isEmpty());
    }
    // The first popover of a run with a host that can gets id 1.
    host = FakePopoverHost(hostCalls);
    service = std::make_unique<WindowsPopoverService>();
    EXPECT_EQ(create(), 1);
}

TEST_F(PopoverSurfaceClient, OneInitializationListensBeforeItAsks)
{
    // With the first answer held, the two calls to initialize() overlap and have to share a single
    // round of questions.
    Completion<> release = host.holdNext("isSupported");
    auto first = service->initialize();
    auto second = service->initialize();
    // The handler is there before the host has answered.
    host.sendSurfaceChanged(QVariantMap{{"main", QVariantMap{{"left", 5}, {"top", 6}, {"width", 700}, {"height", 500}}}});
    // This rectangle comes from the pushed change alone, since the host has not even answered
    // isSupported yet.
    EXPECT_EQ(service->mainRect(), QRectF(5, 6, 700, 500));
    release.complete();
    EXPECT_TRUE(await(std::move(first)));
    EXPECT_TRUE(await(std::move(second)));
    EXPECT_TRUE(await(service->initialize()));
    EXPECT_EQ(host.callsTo("isSupported").size(), 1);
    EXPECT_EQ(host.callsTo("getState").size(), 1);
    // The getState reply comes later and replaces the pushed (5, 6, 700, 500).
    EXPECT_EQ(service->mainRect(), host.main);
    EXPECT_EQ(service->surfaceSize(), host.surface);
}

TEST_F(PopoverSurfaceClient, CreateRegistersFirstSendsItsArgumentsAndReadsTheLayout)
{
    countNotifications();
    QList<std::optional<NativePopoverLayout>> seen;
    // Records what is known of popover 1 at each notification: index 0 is from getState, before
    // there is a layout, and index 1 from the surface change that overtakes the reply.
    Subscription recording = service->listen([&] { seen << service->layoutFor(1); });
    Request request = popoverRequest({300, 200}, QRectF(400, 300, 80, 40));
    request.preferRightOfAnchor = true;
    request.kind = QStringLiteral("event");
    EXPECT_EQ(create(request), 1);

    const QVariantMap sent = host.callsTo("create").value(0).arguments.toMap();
    EXPECT_EQ(sent, (QVariantMap{{"id", 1}, {"width", 300.0}, {"height", 200.0}, {"kind", "event"},
                                 {"preferRightOfAnchor", true},
                                 {"anchor", QVariantMap{{"left", 400.0}, {"top", 300.0}, {"width", 80.0}, {"height", 40.0}}}}));
    // The surface change the host sent ahead of its reply already carried the popover.
    ASSERT_GE(seen.size(), 3); // getState, surfaceChanged, the reply
    // Holds because the id is registered before the call is sent; a layout under an unknown id
    // would be passed over.
    ASSERT_TRUE(seen[1].has_value());
    const NativePopoverLayout layout = *service->layoutFor(1);
    EXPECT_EQ(layout.viewId, 1);
    // The anchor ends at x 480 and has its centre at y 320. A gap of 18 gives the left side 498,
    // and 320 less half of the height 200 gives the top 220. The edge names the side of the body
    // that faces the anchor, and the tip touches the anchor itself.
    EXPECT_EQ(layout.body, QRectF(498, 220, 300, 200));
    EXPECT_EQ(layout.edge, AxisDirection::left);
    EXPECT_EQ(layout.tip, QPointF(480, 320));

    // Without an anchor it travels as null; a bottom-row height only when given.
    Request plain = popoverRequest({100, 50}, std::nullopt);
    plain.anchorBottomRowHeight = 32;
    const QVariantMap args = WindowsPopoverService::arguments(plain, 7);
    // The anchor's key is sent with an invalid QVariant as its null, whereas an unset
    // anchorBottomRowHeight leaves out the key altogether.
    EXPECT_TRUE(args.contains("anchor"));
    EXPECT_FALSE(args.value("anchor").isValid());
    EXPECT_EQ(args.value("anchorBottomRowHeight"), QVariant(32.0));
    EXPECT_FALSE(WindowsPopoverService::arguments(popoverRequest(), 7).contains("anchorBottomRowHeight"));
}

TEST_F(PopoverSurfaceClient, IdsKeepGrowingAndTheNewestOpenOneIsInFront)
{
    EXPECT_EQ(create(), 1);
    EXPECT_EQ(create(), 2);
    EXPECT_EQ(create(), 3);
    EXPECT_TRUE(service->isTopmost_(3));
    EXPECT_FALSE(service->isTopmost_(2));
    // Closing the front popover passes the front to the newest one still open, which is 2. The id
    // 3 is not handed out again, so the next create gets 4.
    close(3);
    EXPECT_TRUE(service->isTopmost_(2));
    EXPECT_EQ(service->layoutFor(3), std::nullopt);
    EXPECT_EQ(create(), 4);
    EXPECT_TRUE(service->isTopmost_(4));
    for (int id : {1, 2, 4})
        close(id);
    for (int id : {1, 2, 3, 4})
        EXPECT_FALSE(service->isTopmost_(id)) << id;
    // Popover 3 was closed earlier and 1, 2 and 4 in the loop, which makes four calls with 4 as
    // the last.
    EXPECT_EQ(host.callsTo("close").size(), 4);
    EXPECT_EQ(host.callsTo("close").last().arguments, QVariant(QVariantMap{{"id", 4}}));
    EXPECT_TRUE(host.popovers.empty());
}

TEST_F(PopoverSurfaceClient, WithoutASurfaceSizeLayoutsUseTheBodysEdgesAsFrame)
{
    // The host then leaves out the surface size. The layout has to be readable without it, and its
    // body must come through unchanged.
    host.sendsSize = false;
    EXPECT_EQ(create(), 1);
    EXPECT_EQ(service->surfaceSize(), std::nullopt);
    ASSERT_TRUE(service->layoutFor(1).has_value());
    EXPECT_EQ(service->layoutFor(1)->body, host.popovers.at(1).placed.body);
}

TEST_F(PopoverSurfaceClient, AFailedCreateIsClosedAgainWithItsError)
{
    // Makes a reply function from a correct layout that one change spoils. The change is captured
    // by copy, because the reply is asked for after this function has returned.
    const auto layoutWith = [](std::function<void(QVariantMap &)> change) {
        return [change](const QVariant &args) {
            QVariantMap layout{{"id", args.toMap().value("id")},
                               {"body", QVariantMap{{"left", 10}, {"top", 20}, {"width", 300}, {"height", 200}}},
                               {"edge", "left"},
                               {"tip", QVariantMap{{"x", 0}, {"y", 120}}}};
            change(layout);
            return ChannelReply::success(layout);
        };
    };
    const struct {
        const char *message;
        std::function<ChannelReply(const QVariant &)> reply;
    } rows[] = {
        {"Missing Windows popover layout", [](const QVariant &) { return ChannelReply::success(); }},
        {"Missing Windows popover layout", [](const QVariant &) { return ChannelReply::success(QVariantList{}); }},
        {"Invalid popover left", layoutWith([](QVariantMap &m) {
             m["body"] = QVariantMap{{"left", "10"}, {"top", 20}, {"width", 300}, {"height", 200}};
         })},
        {"Empty native popover geometry", layoutWith([](QVariantMap &m) {
             m["body"] = QVariantMap{{"left", 10}, {"top", 20}, {"width", 0}, {"height", 200}};
         })},
        {"Invalid popover y", layoutWith([](QVariantMap &m) { m["tip"] = QVariantMap{{"x", 4}}; })},
        {"surface-unavailable: Could not create popover surface", [](const QVariant &) {
             return ChannelReply::error("surface-unavailable", QStringLiteral("Could not create popover surface"));
         }},
    };
    // A failed create uses up its id all the same, so the six rows take 1 to 6 in turn.
    int expectedId = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.message);
        host.replaceReply["create"] = row.reply;
        const int id = ++expectedId;
        try {
            await(service->create(popoverRequest(), {}));
            ADD_FAILURE() << "no error";
        } catch (const MirvoError &e) {
            // Unreadable layouts and error replies are both caught as MirvoError; for an error
            // reply the message joins code and text with a colon.
            EXPECT_EQ(e.message(), QString::fromLatin1(row.message));
        }
        // The host may have made the popover even though its reply could not be used, so a close
        // has to follow or the popover would stay open there.
        ASSERT_FALSE(host.callsTo("close").isEmpty());
        EXPECT_EQ(host.callsTo("close").last().arguments, QVariant(QVariantMap{{"id", id}}));
        EXPECT_EQ(service->layoutFor(id), std::nullopt); // the surface change's layout went with it
        EXPECT_FALSE(service->isTopmost_(id));
    }
    // A failure of the closing call itself does not hide the first one.
    host.replaceReply["create"] = rows[0].reply;
    host.replaceReply["close"] = [](const QVariant &) { return ChannelReply::missing(); };
    // The close now fails for want of a handler, but the format error of the create is the one
    // that must reach the caller.
    EXPECT_THROW(await(service->create(popoverRequest(), {})), FormatError);
    host.replaceReply.clear();
    // Six rows and the failure just above have used seven ids, so this popover gets 8.
    EXPECT_EQ(create(), expectedId + 2);
}

TEST_F(PopoverSurfaceClient, ASurfaceChangeReadsWhatItCanAndKeepsTheRest)
{
    EXPECT_EQ(create(popoverRequest({300, 200}, QRectF(400, 300, 80, 40))), 1);
    EXPECT_EQ(create(popoverRequest({200, 100}, QRectF(900, 300, 40, 40))), 2);
    const NativePopoverLayout first = *service->layoutFor(1);
    countNotifications();
    g_popoverDebugLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectPopoverDebugLines);

    QVariantMap state = host.state();
    QVariantList layouts = state.value("layouts").toList();
    QVariantMap broken = layouts[0].toMap();
    // A width of 0 makes this layout unusable, so popover 1 has to keep its earlier one, with the
    // reason logged.
    broken["body"] = QVariantMap{{"left", 1}, {"top", 2}, {"width", 0}, {"height", 3}};
    QVariantMap moved = layouts[1].toMap();
    moved["body"] = QVariantMap{{"left", 11}, {"top", 12}, {"width", 13}, {"height", 14}};
    // A missing tip means none and is not filled in from before: an accepted layout replaces the
    // previous one as a whole.
    moved.remove("tip");
    // Id 9 was not created by this service, and the last two entries are not maps. They are passed
    // over without stopping the rest of the change from being read.
    layouts = {broken, moved, QVariantMap{{"id", 9}, {"body", moved["body"]}}, "stray", 7};
    state["layouts"] = layouts;
    state["main"] = QVariantMap{{"left", "0"}, {"top", 0}, {"width", 10}, {"height", 10}}; // not numbers: kept
    state["size"] = QVariantMap{{"width", 3000}, {"height", 1200}};
    host.sendSurfaceChanged(state);
    qInstallMessageHandler(previous);

    EXPECT_EQ(service->layoutFor(1), first);
    EXPECT_EQ(g_popoverDebugLines, QStringList{"Windows popover retained its previous layout: Empty native popover geometry"});
    EXPECT_EQ(service->layoutFor(2)->body, QRectF(11, 12, 13, 14));
    EXPECT_EQ(service->layoutFor(2)->tip, std::nullopt);
    EXPECT_EQ(service->layoutFor(9), std::nullopt); // not one of ours
    EXPECT_EQ(service->mainRect(), host.main);
    EXPECT_EQ(service->surfaceSize(), QSizeF(3000, 1200));
    // The whole change makes one notification, however many layouts it carried.
    EXPECT_EQ(notifications, 1);

    host.sendSurfaceChanged(QStringLiteral("not a state")); // ignored altogether
    host.sendSurfaceChanged(QVariantMap{{"other", 1}});     // changes nothing, still told
    // The text is dropped before anything is read, while a map is passed on to the listeners even
    // if it holds nothing known, so the count goes from 1 to 2 and not to 3.
    EXPECT_EQ(notifications, 2);
    EXPECT_EQ(service->layoutFor(1), first);
}

TEST_F(PopoverSurfaceClient, TheSurfaceFollowsTheMainWindow)
{
    EXPECT_EQ(create(), 1);
    const QRectF before = service->layoutFor(1)->body;
    host.moveMainWindow({120, 40});
    // The fake's main window starts at (200, 100), and the offset is added to it. The anchor moves
    // along, so the body goes from (498, 220) to (618, 260) and keeps its size.
    EXPECT_EQ(service->mainRect(), QRectF(320, 140, 1280, 720));
    EXPECT_EQ(service->layoutFor(1)->body, before.translated(120, 40));
}

TEST_F(PopoverSurfaceClient, UpdatesReachOnlyOpenPopovers)
{
    EXPECT_EQ(create(), 1);
    countNotifications();
    // An update carries the full request under its id and not just what has changed.
    QVariantMap bigger = WindowsPopoverService::arguments(popoverRequest({360, 240}), 1);
    await(service->update(bigger));
    EXPECT_EQ(service->layoutFor(1)->body.size(), QSizeF(360, 240));
    EXPECT_GE(notifications, 2); // the surface change and the reply

    // Not registered: nothing is sent.
    const qsizetype updates = host.callsTo("update").size();
    await(service->update(WindowsPopoverService::arguments(popoverRequest(), 5)));
    EXPECT_EQ(host.callsTo("update").size(), updates);

    // A reply that comes after the popover was closed is ignored.
    Completion<> release = host.holdNext("update");
    // The update is under way when the popover is closed, so its reply will find no registration
    // to write a layout to.
    auto late = service->update(WindowsPopoverService::arguments(popoverRequest({100, 100}), 1));
    close(1);
    EXPECT_EQ(service->layoutFor(1), std::nullopt);
    // Read after the close, so that notifications from closing are not counted.
    const int before = notifications;
    host.popovers[1] = FakePopoverHost::Popover{1, "panel", {100, 100}}; // the host still answers with a layout
    release.complete();
    await(std::move(late));
    EXPECT_EQ(service->layoutFor(1), std::nullopt);
    EXPECT_EQ(notifications, before + 1); // only the host's own surface change, which no longer names it
}

TEST_F(PopoverSurfaceClient, ADismissRequestIsAnsweredWhenItsCallbackEnds)
{
    Completion<> closing;
    QStringList ran;
    // The wait in the middle splits the callback in two, so the reply can be seen to depend on its
    // end and not on its start.
    const int id = create(popoverRequest(), [&]() -> Task<> {
        ran << QStringLiteral("dismiss");
        auto waiting = closing.wait();
        co_await std::move(waiting);
        ran << QStringLiteral("closed");
    });
    ReplyWatch watch;
    // Not awaited here, because the reply depends on closing.complete() further down, which would
    // then not be reached.
    watchReply(host.requestDismiss(id), &watch);
    drainEvents();
    EXPECT_EQ(ran, QStringList{"dismiss"});
    EXPECT_FALSE(watch.answered);
    closing.complete();
    drainEvents();
    EXPECT_EQ(ran, (QStringList{"dismiss", "closed"}));
    ASSERT_TRUE(watch.answered);
    EXPECT_TRUE(watch.reply.isSuccess());
    EXPECT_FALSE(watch.reply.value.isValid());

    // Unknown ids and arguments that are not a map do nothing and are answered at once.
    ran.clear();
    EXPECT_TRUE(await(host.requestDismiss(99)).isSuccess());
    // Goes past the fake's helper to send a bare 1 instead of a map with an id. The service
    // dismisses nothing yet still replies, so the host is not left waiting, and the same goes for
    // an unknown method.
    EXPECT_TRUE(await(hostCalls.call("com.mirvo.calendar/windows-popover", "dismissRequested", 1)).isSuccess());
    EXPECT_TRUE(await(hostCalls.call("com.mirvo.calendar/windows-popover", "somethingElse")).isSuccess());
    EXPECT_TRUE(ran.isEmpty());
}

TEST_F(PopoverSurfaceClient, DeactivationDismissesTheFrontVisiblePopoverButNotSettings)
{
    QList<int> dismissed;
    // The id is copied into the callback while dismissed is shared by reference, so both callbacks
    // write their own number into one list.
    const auto recorder = [&](int id) {
        return [&dismissed, id]() -> Task<> {
            dismissed << id;
            co_return;
        };
    };
    Request settings = popoverRequest();
    settings.kind = QStringLiteral("settings");
    const int panel = create(popoverRequest(), recorder(1));
    const int prefs = create(settings, recorder(2));
    await(service->command(WindowsPopoverService::Command::show, panel));
    // Settings is open and newer but has not been shown, so the panel is the front visible popover
    // and gets the request.
    EXPECT_TRUE(await(host.deactivate()).has_value());
    await(service->command(WindowsPopoverService::Command::show, prefs));
    // Settings is visible and in front now. The deactivation ends there and does not go on to the
    // panel behind it.
    EXPECT_FALSE(await(host.deactivate()).has_value());
    await(service->command(WindowsPopoverService::Command::hide, prefs));
    EXPECT_TRUE(await(host.deactivate()).has_value());
    // The panel appears twice because its callback only records the request: it stays open and
    // visible, and is in front again once settings is hidden.
    EXPECT_EQ(dismissed, (QList<int>{1, 1}));
    EXPECT_EQ(host.callsTo("show").last().arguments, QVariant(QVariantMap{{"id", prefs}}));
}

TEST_F(PopoverSurfaceClient, CommandsPassChannelFailuresOn)
{
    const int id = create();
    // The popover was made with a working host; from here on nobody answers on the channel.
    host.hasHandler = false;
    EXPECT_THROW(await(service->command(WindowsPopoverService::Command::show, id)), MissingChannelHandlerError);
    // A close is forgotten here even when the host cannot hear it.
    EXPECT_THROW(await(service->command(WindowsPopoverService::Command::close, id)), MissingChannelHandlerError);
    EXPECT_FALSE(service->isTopmost_(id));
    EXPECT_EQ(service->layoutFor(id), std::nullopt);
}

TEST(NativePopoverLayout, ReadsAHostLayoutOrNamesWhatIsWrong)
{
    const QVariantMap body{{"left", 10}, {"top", 20.5}, {"width", 300}, {"height", 200}};
    const QVariantMap frame{{"width", 1000}, {"height", 800}};
    const auto with = [&](std::function<void(QVariantMap &)> change) {
        // A correct layout by default, so a row built from it shows the effect of its own change.
        // The viewId of 3.9 is read as 3: fractions are cut off, not rounded.
        QVariantMap m{{"viewId", 3.9}, {"body", body}, {"frameSize", frame}, {"edge", "up"}, {"tip", QVariantMap{{"x", 50}, {"y", 20.5}}}};
        change(m);
        return QVariant(m);
    };
    const NativePopoverLayout read = NativePopoverLayout::fromNative(with([](QVariantMap &) {}));
    EXPECT_EQ(read.viewId, 3);
    EXPECT_EQ(read.body, QRectF(10, 20.5, 300, 200));
    EXPECT_EQ(read.edge, AxisDirection::up);
    EXPECT_EQ(read.tip, QPointF(50, 20.5));
    // Nested under "layout".
    EXPECT_EQ(NativePopoverLayout::fromNative(QVariantMap{{"layout", with([](QVariantMap &) {})}, {"viewId", "x"}}), read);
    // Sides other than the four names, and a tip that is not a map, give none.
    const NativePopoverLayout loose = NativePopoverLayout::fromNative(with([](QVariantMap &m) {
        m["edge"] = "top";
        m["tip"] = QVariantList{1, 2};
    }));
    EXPECT_EQ(loose.edge, std::nullopt);
    EXPECT_EQ(loose.tip, std::nullopt);
    EXPECT_EQ(NativePopoverLayout::fromNative(with([](QVariantMap &m) { m.remove("edge"); m.remove("tip"); })).edge, std::nullopt);

    // A value that is not a map lacks both view and geometry, and the view is the one named, so it
    // is checked first. Numbers have to be real and finite: text, booleans, infinity and NaN are
    // refused, and a missing number is reported like a wrong one. A width or height of zero or
    // less counts as empty.
    const struct {
        const char *message;
        QVariant value;
    } rows[] = {
        {"Missing native popover view", QVariant()},
        {"Missing native popover view", QVariantList{}},
        {"Missing native popover view", with([](QVariantMap &m) { m["viewId"] = "3"; })},
        {"Missing native popover view", with([](QVariantMap &m) { m["viewId"] = qInf(); })},
        {"Missing native popover geometry", with([](QVariantMap &m) { m.remove("body"); })},
        {"Missing native popover geometry", with([](QVariantMap &m) { m["frameSize"] = QVariantList{1, 2}; })},
        {"Invalid popover left", with([](QVariantMap &m) { m["body"] = QVariantMap{{"left", "10"}, {"top", 1}, {"width", 1}, {"height", 1}}; })},
        {"Invalid popover top", with([](QVariantMap &m) { m["body"] = QVariantMap{{"left", 1}, {"top", true}, {"width", 1}, {"height", 1}}; })},
        {"Invalid popover width", with([](QVariantMap &m) { m["body"] = QVariantMap{{"left", 1}, {"top", 1}, {"height", 1}}; })},
        {"Invalid popover height", with([](QVariantMap &m) { m["body"] = QVariantMap{{"left", 1}, {"top", 1}, {"width", 1}, {"height", qQNaN()}}; })},
        {"Invalid popover width", with([](QVariantMap &m) { m["frameSize"] = QVariantMap{{"height", 1}}; })},
        {"Invalid popover height", with([](QVariantMap &m) { m["frameSize"] = QVariantMap{{"width", 1}}; })},
        {"Empty native popover geometry", with([](QVariantMap &m) { m["body"] = QVariantMap{{"left", 1}, {"top", 1}, {"width", 0}, {"height", 1}}; })},
        {"Empty native popover geometry", with([](QVariantMap &m) { m["body"] = QVariantMap{{"left", 1}, {"top", 1}, {"width", 1}, {"height", -2}}; })},
        {"Empty native popover geometry", with([](QVariantMap &m) { m["frameSize"] = QVariantMap{{"width", 0}, {"height", 1}}; })},
        {"Invalid popover x", with([](QVariantMap &m) { m["tip"] = QVariantMap{{"x", "1"}, {"y", 1}}; })},
        {"Invalid popover y", with([](QVariantMap &m) { m["tip"] = QVariantMap{{"x", 1}}; })},
    };
    for (const auto &row : rows) {
        try {
            NativePopoverLayout::fromNative(row.value);
            // Without this line a bad value that is read without complaint would pass unnoticed.
            ADD_FAILURE() << "read without error, expected " << row.message;
        } catch (const FormatError &e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(row.message));
        }
    }
}

// The fake host places popovers as the host program does; later views are tested against it.
TEST(FakePopoverHostPlacement, FollowsTheHostsRules)
{
    // Two monitors side by side that meet at x 1280. The main window spans both, from 200 to 1480,
    // but its centre (840, 460) lies on the first.
    const QList<QRectF> areas{{0, 0, 1280, 1040}, {1280, 0, 1280, 1040}};
    const QRectF main(200, 100, 1280, 720);
    using P = FakePopoverHost::Popover;
    const auto popover = [](QSizeF size, std::optional<QRectF> anchor, double row = 0, bool right = false) {
        P p;
        p.size = size;
        p.anchor = anchor;
        p.anchorBottomRowHeight = row;
        p.preferRightOfAnchor = right;
        return p;
    };
    // The body keeps 18 from the anchor and 8 from the edge of the work area. Beside the anchor at
    // 2300 to 2380, a body on the right would run from 2398 to 2698, past the edge at 2560, so it
    // goes left to 2300 - 18 - 300 = 1982. If the right is preferred it is pushed back to 2560 - 8
    // - 300 = 2252 instead and covers the anchor, with the tip still at 2380.
    const struct {
        const char *name;
        P popover;
        QRectF body;
        std::optional<QString> edge;
        std::optional<QPointF> tip;
    } rows[] = {
        {"no anchor: centred over the main window", popover({400, 300}, std::nullopt), {640, 310, 400, 300}, {}, {}},
        {"right of the anchor", popover({300, 200}, QRectF(400, 300, 80, 40)), {498, 220, 300, 200}, "left", QPointF(480, 320)},
        {"left when the right is short", popover({300, 200}, QRectF(2300, 300, 80, 40)), {1982, 220, 300, 200}, "right", QPointF(2300, 320)},
        {"preferred right slides in at the edge", popover({300, 200}, QRectF(2300, 300, 80, 40), 0, true), {2252, 220, 300, 200}, "left", QPointF(2380, 320)},
        {"below when no side fits", popover({1200, 200}, QRectF(600, 300, 80, 40)), {40, 358, 1200, 200}, "up", QPointF(640, 340)},
        {"above when there is more room", popover({1200, 200}, QRectF(600, 900, 80, 40)), {40, 682, 1200, 200}, "down", QPointF(640, 900)},
        {"a tall anchor counts as its top 28", popover({1200, 200}, QRectF(600, 100, 80, 700)), {40, 146, 1200, 200}, "up", QPointF(640, 128)},
        {"bottom-row square on the anchor's centre", popover({300, 200}, QRectF(400, 300, 80, 40), 30), {155, 135, 300, 200}, {}, {}},
        {"limited to the work area less 8", popover({5000, 5000}, std::nullopt), {8, 8, 1264, 1024}, {}, {}},
    };
    // A body 1200 wide fits on neither side, so it is centred on x 640, at 340 + 18 = 358 below or
    // 900 - 18 - 200 = 682 above. The tall anchor is cut to 100 to 128, and 128 + 18 gives 146.
    // With a bottom row of 30, the square around (440, 320) ends at (455, 335), exactly where the
    // body's lower right corner lies; that placement has neither edge nor tip.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const FakePopoverHost::Placement placed = FakePopoverHost::place(row.popover, areas, main);
        EXPECT_EQ(placed.body, row.body) << placed.body.x() << "," << placed.body.y();
        EXPECT_EQ(placed.edge, row.edge);
        EXPECT_EQ(placed.tip, row.tip);
    }
}
