/*
 * Builds one valid reminder toast and hands it to a notifier whose bus connection was never
 * opened, expecting a refusal through the callback.
 */
#include "runner/system/desktop_notifier.h"

#include "runner/reminder_toast.h"

#include <gtest/gtest.h>

// No session bus at all (headless CI): the toast is refused at once, nothing waits.
TEST(DesktopNotifier, withoutASessionBusShowAnswersFalseAtOnce)
{
    // This constructor only looks a connection up by name; no connection was opened under this
    // one, so the object is a disconnected one.
    runner::system::DesktopNotifier notifier(nullptr, QDBusConnection(QStringLiteral("never-connected")));
    const auto toast = runner::BuildReminderToast(engine::makeMap({{"id", 1},
                                                                   {"title", "t"},
                                                                   {"body", "b"},
                                                                   {"payload", "p"},
                                                                   {"view", "v"},
                                                                   {"snooze", "s"},
                                                                   {"snoozePayload", "sp"},
                                                                   {"sound", true}}));
    ASSERT_TRUE(toast);
    // A list rather than a flag, so a missing or a repeated answer fails too.
    std::vector<bool> answers;
    notifier.show(*toast, [&](bool shown) { answers.push_back(shown); });
    EXPECT_EQ(answers, std::vector<bool>{false});
}
