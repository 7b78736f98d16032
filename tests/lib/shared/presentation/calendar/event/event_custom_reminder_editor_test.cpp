/*
 * Drives the page where a user enters a reminder as days, hours and minutes before an event.
 * Opening the page returns a pending answer, which ends with the total in minutes when the entry
 * is saved and with nothing when the user goes back. In between, the tests type into the fields
 * and watch the preview, its colour, the field errors and the save button. An offset over the
 * limit turns saving off at once, while an empty or out-of-range field is reported only when
 * saving is tried. The description of a stored offset is tested separately from the page.
 */
#include "shared/presentation/calendar/event/event_custom_reminder_editor.h"

#include "event_page_fixture.h"
#include "shared/presentation/common/kit/buttons.h"
#include "shared/presentation/common/kit/form_text_field.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/text_field.h"
#include "shared/services/reminders/event_notification_target.h"

using event_page_testing::EventPageFixture;

namespace {

// Finds the page and its parts by object name at each call, so no pointer outlives a page that has
// closed. Finding no page is how the tests see that it closed.
class ReminderEditorTest : public EventPageFixture {
protected:
    QWidget *home() const { return nav->routes().first()->content(); }
    EventCustomReminderEditor *page() const { return find<EventCustomReminderEditor>(QStringLiteral("event-custom-reminder-editor")); }
    // Types into a field as the user would (every keystroke).
    void type(const char *identifier, const QString &text)
    {
        auto *field = find<TextField>(QString::fromLatin1(identifier));
        ASSERT_NE(field, nullptr) << identifier;
        field->setFocus();
        // Selecting everything makes the typed text replace the old value. Typing an empty text
        // would send no key at all, so that case deletes the selection with Backspace instead.
        field->selectAll();
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClicks(field, text);
        settle();
    }
    QString preview() const { return find<PlainLabel>(QStringLiteral("event-reminder-preview"))->text(); }
    // The colour comes from the label's palette and is compared with the theme's error role, so no
    // colour value is fixed in the tests.
    QColor previewColor() const
    {
        return find<PlainLabel>(QStringLiteral("event-reminder-preview"))->palette().color(QPalette::WindowText);
    }
    KitButton *saveButton() const { return find<KitButton>(QStringLiteral("save-event-reminder")); }
    QColor errorColor() const { return ui::roleColor(ui::Theme::read(window.get()).scheme().error); }
};

} // namespace

// Without a starting value the page opens at 0 days, 0 hours and 30 minutes. The limit itself is
// still allowed: 365 days are 365 * 1440 = 525600 minutes, which must equal the largest offset the
// notification target accepts.
TEST_F(ReminderEditorTest, OpensAtThirtyMinutesAndSavesTheLimit)
{
    auto answer = EventCustomReminderEditor::open(home(), std::nullopt);
    settle();
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(find<TextField>(QStringLiteral("event-reminder-days"))->text(), QStringLiteral("0"));
    EXPECT_EQ(find<TextField>(QStringLiteral("event-reminder-hours"))->text(), QStringLiteral("0"));
    EXPECT_EQ(find<TextField>(QStringLiteral("event-reminder-amount"))->text(), QStringLiteral("30"));
    EXPECT_EQ(preview(), QStringLiteral("30 min before"));

    type("event-reminder-days", QStringLiteral("365"));
    // The 30 minutes from the start have to be cleared, or 365 days would already be over the
    // limit.
    type("event-reminder-amount", QStringLiteral("0"));
    EXPECT_EQ(preview(), QStringLiteral("365 d before"));
    EXPECT_TRUE(saveButton()->isEnabled());
    QTest::mouseClick(saveButton(), Qt::LeftButton);
    settle();
    // The answer is awaited only after the click, since it is the save that completes it.
    EXPECT_EQ(testing_support::await(std::move(answer)), std::optional<int>(int(EventNotificationTarget::maxMinutesBefore)));
    EXPECT_EQ(page(), nullptr);
}

TEST_F(ReminderEditorTest, OverTheLimitShowsItsTextInTheErrorColourAndSaveIsOff)
{
    auto answer = EventCustomReminderEditor::open(home(), 60);
    settle();
    // Taken while the entry is still valid, to prove later that the ordinary colour comes back.
    const QColor normal = previewColor();
    // One hour too many gives 525660 minutes, just past the limit, and 400 days are far past it.
    // The second pair also leaves the hours at 0 for the step after the loop.
    for (const auto &[days, hours] : {std::pair{"365", "1"}, std::pair{"400", "0"}}) {
        SCOPED_TRACE(days);
        type("event-reminder-days", QString::fromLatin1(days));
        type("event-reminder-hours", QString::fromLatin1(hours));
        EXPECT_EQ(preview(), QStringLiteral("Reminders can be set up to 365 days before."));
        EXPECT_EQ(previewColor(), errorColor());
        EXPECT_FALSE(saveButton()->isEnabled());
        // Saving is refused by the page itself as well, so the rule does not rest on the button
        // being disabled.
        EXPECT_FALSE(page()->save());
    }
    // The hours and minutes are both 0 by now, so a single day is the whole offset and the page
    // recovers without being reopened.
    type("event-reminder-days", QStringLiteral("1"));
    EXPECT_EQ(preview(), QStringLiteral("1 d before"));
    EXPECT_EQ(previewColor(), normal);
    EXPECT_TRUE(saveButton()->isEnabled());
    nav->pop();
    settle();
    EXPECT_EQ(testing_support::await(std::move(answer)), std::nullopt); // back: no answer
}

// An offset of 90 opens as 1 hour and 30 minutes. An empty field differs from an offset over the
// limit: the button stays on, and pressing it marks the field and keeps the page open.
TEST_F(ReminderEditorTest, AnEmptyFieldKeepsThePageWithTheFieldError)
{
    auto answer = EventCustomReminderEditor::open(home(), 90);
    settle();
    EXPECT_EQ(find<TextField>(QStringLiteral("event-reminder-hours"))->text(), QStringLiteral("1"));
    type("event-reminder-hours", QString());
    EXPECT_EQ(preview(), QStringLiteral("Enter a reminder time"));
    auto *hours = page()->hoursField();
    EXPECT_FALSE(hours->error()); // no validation before saving
    EXPECT_TRUE(saveButton()->isEnabled());
    QTest::mouseClick(saveButton(), Qt::LeftButton);
    settle();
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(hours->error(), std::optional<QString>(QStringLiteral("Enter 0–23")));
    EXPECT_EQ(hours->supportingLabel()->palette().color(QPalette::WindowText), errorColor());
    // Only the field at fault is marked; the days still hold a valid 0.
    EXPECT_FALSE(page()->daysField()->error());
    // Each field has its own range, so 75 minutes are refused and not carried over into an hour.
    // The hours are still empty here, which means both fields are wrong at once.
    type("event-reminder-amount", QStringLiteral("75"));
    EXPECT_FALSE(page()->save());
    EXPECT_EQ(page()->minutesField()->error(), std::optional<QString>(QStringLiteral("Enter 0–59")));
    type("event-reminder-hours", QStringLiteral("2"));
    type("event-reminder-amount", QStringLiteral("5"));
    // Both fields are valid again, and 2 * 60 + 5 gives the 125 awaited below.
    EXPECT_TRUE(page()->save());
    settle();
    EXPECT_EQ(testing_support::await(std::move(answer)), std::optional<int>(125));
}

TEST_F(ReminderEditorTest, DescriptionsOfOffsets)
{
    const AppStrings en = language.strings(QStringLiteral("en"), QStringLiteral("en_US"));
    const AppStrings ja = language.strings(QStringLiteral("ja"), QStringLiteral("en_US"));
    // Parts that are zero are left out: 1500 is 1440 + 60, a day and an hour, and 1441 is a day
    // and a minute with no hours between. An offset of 0 has a phrase of its own.
    const struct {
        int minutes;
        const char *en, *ja;
    } cases[] = {
        {0, "At start time", "開始時"},
        {1500, "1 d 1 h before", "1日1時間前"},
        {5, "5 min before", "5分前"},
        {1441, "1 d 1 min before", "1日1分前"},
        {525600, "365 d before", "365日前"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(eventReminderDescription(en, c.minutes), QString::fromUtf8(c.en)) << c.minutes;
        EXPECT_EQ(eventReminderDescription(ja, c.minutes), QString::fromUtf8(c.ja)) << c.minutes;
    }
}

TEST_F(ReminderEditorTest, Renders)
{
    for (const char *code : {"en", "ja"}) {
        settings(Json{{"language", code}});
        auto answer = EventCustomReminderEditor::open(home(), 1500);
        settle();
        saveRender(QStringLiteral("reminder-page-") + QString::fromLatin1(code));
        type("event-reminder-days", QStringLiteral("400"));
        saveRender(QStringLiteral("reminder-page-over-") + QString::fromLatin1(code));
        // Each page is closed and its answer awaited before the next language opens another, so
        // the lookups by name find only the current page.
        nav->pop();
        settle();
        testing_support::await(std::move(answer));
    }
}
