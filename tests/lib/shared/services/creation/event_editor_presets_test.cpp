/*
 * Pins down what the event editor starts from: a title cut into a leading emoji and its text, the
 * fields shown for a new event, a template's calendar and times, and the history of saved titles
 * and locations. The title tests are plain calls over tables. The settings and calendar tests
 * write through the fixture's repository, await the write and then read the result back, while the
 * history test works on the single store that `instance()` hands out.
 */
#include "lib/shared/services/events/event_service_fixture.h"
#include "shared/services/creation/event_creation_fields.h"
#include "shared/services/creation/event_creation_store.h"
#include "shared/services/creation/event_creation_template.h"
#include "shared/services/text/event_title_emoji.h"

#include <gtest/gtest.h>

using event_service_testing::EventServiceTest;

// The blank between emoji and text belongs to neither part here: "🎉 Party" gives "🎉" and "Party".
// Of two emoji in a row just the first is taken, so "🎉🎂Cake" leaves "🎂Cake" as the rest.
TEST(EventTitleEmoji, SplitsOneLeadingEmojiClusterAndLeavesOtherTitlesWhole)
{
    struct Case {
        QString title, emoji, rest;
    };
    const QList<Case> cases = {
        {QString(), QString(), QString()},
        {QStringLiteral("Dentist"), QString(), QStringLiteral("Dentist")},
        {QStringLiteral("🎉 Party"), QStringLiteral("🎉"), QStringLiteral("Party")},
        {QStringLiteral("🎉🎂Cake"), QStringLiteral("🎉"), QStringLiteral("🎂Cake")},
        // One cluster: a family joined by zero-width joiners, a skin tone, a flag, a keycap.
        {QStringLiteral("👨‍👩‍👧 Home"), QStringLiteral("👨‍👩‍👧"), QStringLiteral("Home")},
        {QStringLiteral("👍🏽ok"), QStringLiteral("👍🏽"), QStringLiteral("ok")},
        {QStringLiteral("🇯🇵 Trip"), QStringLiteral("🇯🇵"), QStringLiteral("Trip")},
        {QStringLiteral("1️⃣ First"), QStringLiteral("1️⃣"), QStringLiteral("First")},
        {QStringLiteral("❤️ Love"), QStringLiteral("❤️"), QStringLiteral("Love")},
        // Characters that are emoji only when asked to be drawn as one stay text.
        {QStringLiteral("1 on 1"), QString(), QStringLiteral("1 on 1")},
        {QStringLiteral("© notes"), QString(), QStringLiteral("© notes")},
        {QStringLiteral("会議"), QString(), QStringLiteral("会議")},
        {QStringLiteral("🎉"), QStringLiteral("🎉"), QString()},
    };
    for (const Case &c : cases) {
        const auto [emoji, rest] = splitEventTitleEmoji(c.title);
        EXPECT_EQ(emoji, c.emoji) << c.title.toStdString();
        EXPECT_EQ(rest, c.rest) << c.title.toStdString();
    }
}

// splitEventTitle returns the whitespace as a third part, which makes the cut reversible: "🎉 \t
// Party " has the separator " \t " and keeps its trailing blank in the rest. Without an emoji the
// separator is empty, and a leading blank stays in the rest, as in " Dentist".
TEST(EventTitleEmoji, SplittingAndJoiningAgainGivesTheTitleBackExactly)
{
    struct Case {
        QString title, emoji, separator, rest;
    };
    const QList<Case> cases = {
        {QStringLiteral("🎉 Party"), QStringLiteral("🎉"), QStringLiteral(" "), QStringLiteral("Party")},
        {QStringLiteral("🎉Party"), QStringLiteral("🎉"), QString(), QStringLiteral("Party")},
        {QStringLiteral("🎉 \t Party "), QStringLiteral("🎉"), QStringLiteral(" \t "), QStringLiteral("Party ")},
        {QStringLiteral("🇯🇵 Trip"), QStringLiteral("🇯🇵"), QStringLiteral(" "), QStringLiteral("Trip")},
        {QStringLiteral("1️⃣First"), QStringLiteral("1️⃣"), QString(), QStringLiteral("First")},
        {QStringLiteral("👨‍👩‍👧  Home"), QStringLiteral("👨‍👩‍👧"), QStringLiteral("  "), QStringLiteral("Home")},
        {QStringLiteral("🎉"), QStringLiteral("🎉"), QString(), QString()},
        {QStringLiteral("🎉 "), QStringLiteral("🎉"), QStringLiteral(" "), QString()},
        {QStringLiteral(" Dentist"), QString(), QString(), QStringLiteral(" Dentist")},
    };
    for (const Case &c : cases) {
        const EventTitleParts parts = splitEventTitle(c.title);
        EXPECT_EQ(parts.emoji, c.emoji) << c.title.toStdString();
        EXPECT_EQ(parts.separator, c.separator) << c.title.toStdString();
        EXPECT_EQ(parts.rest, c.rest) << c.title.toStdString();
        EXPECT_EQ(joinEventTitle(parts.emoji, parts.separator, parts.rest), c.title) << c.title.toStdString();
    }
}

TEST_F(EventServiceTest, CreationFieldsReadTheBagAndSaveBackIntoIt)
{
    // The bag's defaults show the four fields and say the question was never answered.
    EXPECT_EQ(EventCreationFields::fromSettings(repo->workspace().settings()), (EventCreationFields{true, true, true, true, false}));
    testing_support::await(repo->updateSettings(Json::parse(R"({"japan": {"showLocation": false, "showImage": false,
        "todoFilterMode": 1}})")));
    EXPECT_EQ(EventCreationFields::fromSettings(repo->workspace().settings()),
              (EventCreationFields{false, true, true, false, false}));

    testing_support::await(saveEventCreationFields(
        *repo, {.showLocation = false, .showCustomColor = true, .showTimeZone = true, .showImage = true, .configured = true}));
    // Taken after the awaited save, so it shows the saved state. showImage went from false to
    // true, which proves that a save overwrites stored values.
    const AppSettings &settings = repo->workspace().settings();
    EXPECT_EQ(EventCreationFields::fromSettings(settings),
              (EventCreationFields{false, true, true, true, true}));
    // Other keys of the bag stay.
    EXPECT_EQ(settings.japan().value<qint64>(QStringLiteral("todoFilterMode")), 1);
}

TEST_F(EventServiceTest, TemplateCalendarIsItsOwnWritableOneElseTheDefaultElseTheFirst)
{
    const std::vector<MirvoCalendar> calendars = {MirvoCalendar(QStringLiteral("mirvo:LOCAL"), QStringLiteral("Local"), 0xFF0000FF),
                                                  MirvoCalendar(QStringLiteral("mirvo:WORK"), QStringLiteral("Work"), 0xFF00FF00)};
    // The calendars must be in the workspace before any lookup. mirvo:WORK stands second, so
    // finding it cannot be mistaken for taking the first one.
    testing_support::await(repo->commit([calendars](const Workspace &w) { return w.copyWith({.calendars = calendars}); }));
    MirvoEventService events = service();
    EventCreationTemplate preset;
    preset.calendarId = QStringLiteral("mirvo:WORK");
    EXPECT_EQ(eventTemplateCalendar(events, preset)->id(), QStringLiteral("mirvo:WORK"));
    // No calendar has this id, so the lookup falls back to the default calendar, which has to
    // exist because the expected id is dereferenced.
    preset.calendarId = QStringLiteral("mirvo:GONE");
    EXPECT_EQ(eventTemplateCalendar(events, preset)->id(), *events.defaultCalendarId());

    // Times of day on a date, the end past midnight rolling into the next day.
    preset.startHour = 23;
    // 00:15 comes before 23:30, so the end belongs to the following day. 2026 is no leap year: the
    // day after 28 February is 1 March, and the month has to roll over too.
    preset.startMinute = 30;
    preset.endHour = 0;
    preset.endMinute = 15;
    EXPECT_EQ(preset.startOn({2026, 2, 28}), (LocalDateTime{{2026, 2, 28}, 23, 30}));
    EXPECT_EQ(preset.endOn({2026, 2, 28}), (LocalDateTime{{2026, 3, 1}, 0, 15}));
}

TEST(EventCreationHistory, SavedTitlesAndLocationsGoFirstOnceAndBlanksAreSkipped)
{
    EventCreationStore &store = EventCreationStore::instance();
    testing_support::await(store.recordSaved(QStringLiteral("Room 1"), QStringLiteral("Standup")));
    testing_support::await(store.recordSaved(QStringLiteral("  "), QStringLiteral("Review")));
    // The padded title is trimmed and matches the stored one, so it moves to the front: [Review,
    // Standup] becomes [Standup, Review].
    testing_support::await(store.recordSaved(QStringLiteral("Room 1"), QStringLiteral(" Standup ")));
    // The store may already hold entries from elsewhere in the process, so just the front of each
    // list is compared.
    EXPECT_EQ(store.titleHistory().mid(0, 2), (QStringList{QStringLiteral("Standup"), QStringLiteral("Review")}));
    EXPECT_EQ(store.locationHistory().first(), QStringLiteral("Room 1"));
    EXPECT_EQ(store.locationHistory().count(QStringLiteral("Room 1")), 1);
}
