#include "runner/taskbar_badge.h"

#include "support/test_support.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using engine::EncodableValue;

class TaskbarChannel : public ::testing::Test {
protected:
    void SetUp() override { badge = runner::RegisterTaskbarBadge(hub.host(), &window); }
    engine::MethodReply call(const std::string &method, EncodableValue argument = {})
    {
        const engine::MethodChannel ch(hub.application(), runner::kTaskbarChannel);
        return testing_support::await(ch.invokeMethod(method, std::move(argument)));
    }
    EncodableValue setBadge(EncodableValue argument) { return call("setBadge", std::move(argument)).value(); }

    engine::MessageHub hub;
    QObject window;
    runner::MirvoTaskbarBadge *badge = nullptr; // owned by the window
    std::vector<int32_t> drawn;
};

} // namespace

TEST_F(TaskbarChannel, acceptsOnlyCountsThatAre32BitAndNotNegative)
{
    ASSERT_EQ(setBadge(9), EncodableValue(true));
    const struct {
        const char *name;
        EncodableValue argument;
    } refused[] = {
        {"negative", -1},
        {"lowest", INT32_MIN},
        {"as64Bit", EncodableValue(int64_t(5))},
        {"fraction", 1.5},
        {"wholeDouble", 3.0},
        {"string", "3"},
        {"bool", true},
        {"none", {}},
        {"map", engine::makeMap({{"count", 3}})},
    };
    for (const auto &c : refused) {
        EXPECT_EQ(setBadge(c.argument), EncodableValue(false)) << c.name;
        EXPECT_EQ(badge->count(), 9) << c.name;
    }
    for (int32_t n : {0, 1, 99, 100, 12345, INT32_MAX}) {
        EXPECT_EQ(setBadge(n), EncodableValue(true)) << n;
        EXPECT_EQ(badge->count(), n);
    }
    EXPECT_TRUE(call("clearBadge").isMissing());
}

TEST_F(TaskbarChannel, countWaitsForAPlaceToShowIt)
{
    // Until there is a place for the badge the count is only kept.
    EXPECT_EQ(setBadge(5), EncodableValue(true));
    bool accept = true;
    badge->onPresenterReady([&](int32_t n) {
        drawn.push_back(n);
        return accept;
    });
    EXPECT_EQ(drawn, std::vector<int32_t>{5});

    // From then on each count is shown at once and the reply says whether that worked.
    EXPECT_EQ(setBadge(0), EncodableValue(true));
    accept = false;
    EXPECT_EQ(setBadge(12), EncodableValue(false));
    EXPECT_EQ(badge->count(), 12); // kept for the next try
    EXPECT_EQ(setBadge(-2), EncodableValue(false));
    EXPECT_EQ(drawn, (std::vector<int32_t>{5, 0, 12}));

    // The place made again (the shell restarted): the current count is shown again.
    accept = true;
    badge->onPresenterReady([&](int32_t n) {
        drawn.push_back(n);
        return accept;
    });
    EXPECT_EQ(drawn, (std::vector<int32_t>{5, 0, 12, 12}));
}

TEST_F(TaskbarChannel, aFailingPresenterNeverBecomesAnError)
{
    badge->onPresenterReady([](int32_t n) -> bool {
        if (n > 0)
            throw std::runtime_error("no icon");
        return true;
    });
    const engine::MethodReply reply = call("setBadge", 3);
    ASSERT_TRUE(reply.isSuccess());
    EXPECT_EQ(reply.value(), EncodableValue(false));
    EXPECT_EQ(badge->count(), 3);
    // A throwing presenter at the ready notice is ignored too.
    EXPECT_NO_THROW(badge->onPresenterReady([](int32_t) -> bool { throw std::runtime_error("again"); }));
}
