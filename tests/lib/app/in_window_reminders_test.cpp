// Reminders the desktop could not show come up in the window's message bars,
// with the toast's own view and snooze buttons. With MIRVO_RENDER_DIR set the
// bars are drawn there in English and Japanese.
#include "app/reminder_bridge.h"

#include "shared/app/message_host.h"
#include "shared/app/theme.h"
#include "shared/models/app_settings.h"
#include "shared/services/reminders/reminder_toast_content.h"
#include "shared/services/reminders/toast_notification_library.h"
#include "shared/services/text/language_service.h"
#include "shared/utils/clock.h"
#include "shared/utils/iso8601.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The language tag under test is the parameter. The built-in toast library and the clock are
// process-wide, so SetUp points both at this fixture and TearDown lets go of them before the
// members are destroyed.
class InWindowRemindersTest : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        Clock::setInstance(&clock);
        testing_support::await(language.initialize());
        window.resize(640, 360);
        ui::ThemeData data = ui::Theme::fallback();
        data.theme.scheme = schemeFromSeed(0xFF3F6FD8u, Brightness::light, SchemeVariant::tonalSpot);
        new ui::Theme(&window, data);
        new ui::MessageHost(&window);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        // What the library reports as activated is collected in `activations`, a missing payload
        // as an empty string. That list is how the test tells a view, a snooze and a plain close
        // apart.
        testing_support::await(InProcessToastLibrary::builtIn().initialize(
            {}, {}, {}, [this](const ToastNotificationLibrary::Activation &a) { activations.append(a.payload.value_or(QString())); }));
    }
    void TearDown() override
    {
        // The handler captured `this`; an empty one in its place keeps the shared library from
        // calling into a destroyed fixture.
        testing_support::await(InProcessToastLibrary::builtIn().initialize({}, {}, {}, {}));
        Clock::setInstance(nullptr);
    }
    // The id is 7 for all toasts made here, so they differ by the title and what is derived from
    // it. Called with an empty title, this also serves to look up the button labels of the
    // language under test.
    ReminderToast toast(const QString &title) const
    {
        const AppStrings strings = language.strings(QString::fromLatin1(GetParam()), QStringLiteral("en"));
        CalendarEvent::Fields f;
        f.id = QStringLiteral("E1");
        f.calendarId = QStringLiteral("mirvo:LOCAL");
        f.title = title;
        f.start = QStringLiteral("2026-03-14T05:00:00.000Z");
        f.end = QStringLiteral("2026-03-14T06:00:00.000Z");
        f.location = QStringLiteral("Sakura Dental, Shibuya");
        f.timeZone = QStringLiteral("Asia/Tokyo");
        ReminderToast t;
        t.id = 7;
        t.title = title;
        // The body is worded for 04:45Z, 15 minutes before the start at 05:00Z, which is 14:00 in
        // the event's own zone, Tokyo.
        t.body = ReminderToastContent::notificationBody(CalendarEvent(f), AppSettings::windowsDefaults(), strings,
                                                        *iso8601::parseInstant(QStringLiteral("2026-03-14T04:45:00Z")));
        t.payload = QStringLiteral("payload-") + title;
        t.view = strings.t(QStringLiteral("notification.action.view"));
        t.snooze = strings.t(QStringLiteral("notification.action.snooze"));
        t.snoozePayload = QStringLiteral("SNOOZE_ACTION:payload-") + title;
        return t;
    }
    // Lets the bars come and go (their motion runs on the clock).
    void settle()
    {
        // 40 steps of 16 ms put 640 ms on the clock. Events are drained after each step, so a
        // motion sees the time pass in frames instead of one jump.
        for (int i = 0; i < 40; ++i) {
            clock.advance(16);
            testing_support::drainEvents();
        }
    }
    QString shownTitle() const
    {
        for (QLabel *l : window.findChildren<QLabel *>(QStringLiteral("app-message-title")))
            if (l->isVisible())
                return l->text();
        return QString();
    }
    QAbstractButton *button(const QString &name) const
    {
        // Null when no visible button has this name, which the test uses both to guard a click and
        // to check that the bars are gone.
        for (QAbstractButton *b : window.findChildren<QAbstractButton *>(name))
            if (b->isVisible())
                return b;
        return nullptr;
    }

    // 1773463500000 ms is 2026-03-14T04:45:00Z, the instant `toast` passes for the body; change
    // the two together.
    FakeClock clock{Instant::fromMillis(1773463500000)};
    LanguageService language{testing_support::sourcePath(QStringLiteral("resources/assets/i18n"))};
    QWidget window;
    QStringList activations;
};

} // namespace

TEST_P(InWindowRemindersTest, AReminderStaysInTheWindowUntilViewedSnoozedOrClosed)
{
    // A local, so it is destroyed at the end of the test body, before TearDown and before the
    // window it was given.
    app::InWindowReminders reminders(&window);
    testing_support::await(InProcessToastLibrary::builtIn().show(toast(QStringLiteral("Dentist"))));
    testing_support::await(InProcessToastLibrary::builtIn().show(toast(QStringLiteral("Piano"))));
    settle();
    EXPECT_EQ(shownTitle(), QStringLiteral("Dentist"));
    EXPECT_EQ(button(QStringLiteral("app-message-action-0"))->text(), toast(QString()).view);
    EXPECT_EQ(button(QStringLiteral("app-message-action-1"))->text(), toast(QString()).snooze);
    if (const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR"); !dir.isEmpty())
        EXPECT_TRUE(window.grab().save(QDir(dir).filePath(QStringLiteral("reminder-in-window-%1.png").arg(GetParam()))));

    // It stays: no display time runs out.
    clock.advance(60 * 60 * 1000);
    // The hour passed in one jump; these turns let anything that fell due in it act before the
    // buttons are looked for.
    settle();
    ASSERT_TRUE(button(QStringLiteral("app-message-action-1")));
    button(QStringLiteral("app-message-action-1"))->click();
    settle();
    // Comparing the whole list also shows that neither appearing nor waiting an hour activated
    // anything.
    EXPECT_EQ(activations, QStringList{QStringLiteral("SNOOZE_ACTION:payload-Dentist")});
    // The next one comes up: viewed.
    ASSERT_TRUE(button(QStringLiteral("app-message-action-0")));
    EXPECT_EQ(shownTitle(), QStringLiteral("Piano"));
    button(QStringLiteral("app-message-action-0"))->click();
    settle();
    EXPECT_EQ(activations.last(), QStringLiteral("payload-Piano"));
    EXPECT_FALSE(button(QStringLiteral("app-message-action-0")));

    // Closed without an action: nothing is activated.
    testing_support::await(InProcessToastLibrary::builtIn().show(toast(QStringLiteral("Yoga"))));
    settle();
    ASSERT_TRUE(button(QStringLiteral("app-message-close")));
    button(QStringLiteral("app-message-close"))->click();
    settle();
    // Still the snooze of Dentist and the view of Piano.
    EXPECT_EQ(activations.size(), 2);
    EXPECT_FALSE(button(QStringLiteral("app-message-close")));
}

INSTANTIATE_TEST_SUITE_P(Languages, InWindowRemindersTest, ::testing::Values("en", "ja"));
