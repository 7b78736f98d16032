#include "lib/shared/presentation/calendar/event/event_editor_test_support.h"
#include "shared/presentation/calendar/cards/event_completion_control.h"
#include "shared/presentation/calendar/cards/event_tile.h"
#include "shared/presentation/calendar/event/event_recurrence_scope.h"
#include "shared/presentation/common/kit/elided_label.h"

#include <QAccessible>
#include <QTest>

using event_editor_testing::EditorStateFixture;

namespace {

class EventTileTest : public EditorStateFixture {
public:
    void SetUp() override
    {
        EditorStateFixture::SetUp();
        // A touch layout: the tile may be swiped.
        ui::ThemeData data = theme->value();
        data.theme.platform = TargetPlatform::other;
        theme->setValue(data);
    }
    EventTile *tileFor(const CalendarEvent &event)
    {
        auto *tile = new EventTile(event, nav->routes().first()->content());
        tile->setGeometry(0, 40, 400, 64);
        tile->show();
        settle();
        return tile;
    }
    // A drag from the end edge toward the start by `distance`.
    void swipe(EventTile *tile, int distance)
    {
        QWidget *w = window.get();
        const QPoint from = tile->mapTo(w, QPoint(tile->width() - 20, tile->height() / 2));
        QTest::mousePress(w->windowHandle(), Qt::LeftButton, {}, from);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(w->windowHandle(), from - QPoint(distance * step / 10, 0));
        QTest::mouseRelease(w->windowHandle(), Qt::LeftButton, {}, from - QPoint(distance, 0));
        settle();
    }
    CalendarEvent recurringOccurrence()
    {
        CalendarEvent e = timedEvent(QStringLiteral("S1"), "2026-03-09T00:00:00.000Z", "2026-03-09T00:15:00.000Z");
        return e.copyWith({.recurrence = shared_json::share(Json::parse(
                               R"({"specVersion":1,"frequency":"DAILY","interval":1,"weekStart":"MO","end":{"type":"NEVER"}})")),
                           .occurrenceKey = QStringLiteral("S1/2026-03-10T09:00:00")});
    }
};

} // namespace

TEST_F(EventTileTest, TheCompletionControlShowsItsStateAndWithoutACallbackIsADisabledCheckBox)
{
    const ColorScheme &scheme = theme->value().scheme();
    struct Case {
        bool completed;
        bool square;
        std::optional<QColor> color;
        QColor expected;
    } cases[] = {
        {false, false, std::nullopt, ui::roleColor(scheme.onSurfaceVariant)},
        {true, false, std::nullopt, ui::roleColor(scheme.outline)},
        {true, true, QColor(0x80, 0x80, 0x80), QColor(0x80, 0x80, 0x80)},
    };
    QWidget *home = nav->routes().first()->content();
    for (const Case &c : cases) {
        auto *control = new EventCompletionControl({.completed = c.completed, .square = c.square}, home);
        control->setConfig({.completed = c.completed, .square = c.square, .color = c.color});
        EXPECT_EQ(control->glyphColor(), c.expected) << c.completed << c.square;
        delete control;
    }

    int calls = 0;
    std::optional<bool> asked;
    auto *live = new EventCompletionControl(
        {.completed = false, .semanticLabel = QStringLiteral("Standup"), .onChanged = [&](bool v) {
             ++calls;
             asked = v;
         }},
        home);
    auto *disabled = new EventCompletionControl({.completed = true, .semanticLabel = QStringLiteral("Done")}, home);
    live->setGeometry(0, 0, 30, 30);
    disabled->setGeometry(40, 0, 30, 30);
    live->show();
    disabled->show();
    settle();

    // A tap asks for the other state and changes nothing by itself.
    QTest::mouseClick(live, Qt::LeftButton);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(asked, true);
    EXPECT_FALSE(live->isChecked());

    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(disabled);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Done"));
    EXPECT_TRUE(a->state().checkable);
    EXPECT_TRUE(a->state().checked);
    EXPECT_TRUE(a->state().disabled);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(live)->state().disabled);
    QTest::mouseClick(disabled, Qt::LeftButton);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(disabled->isChecked());
}

TEST_F(EventTileTest, ATileShowsTimeCalendarAndPlaceAndStrikesACompletedTitleWithoutToDos)
{
    CalendarEvent event = timedEvent(QStringLiteral("T1"), "2026-03-09T01:30:00.000Z", "2026-03-09T02:00:00.000Z")
                              .copyWith({.location = QStringLiteral("Room 4"), .completed = true});
    storedSave(event);
    EventTile *tile = tileFor(event);
    const QString calendarName = events().calendars().front().name();
    EXPECT_EQ(tile->subtitleLabel()->text(), QStringLiteral("10:30 · ") + calendarName + QStringLiteral(" · Room 4"));
    EXPECT_TRUE(tile->titleLabel()->drawnFont().strikeOut());
    EXPECT_EQ(tile->titleLabel()->color(), ui::roleColor(theme->value().scheme().outline));
    EXPECT_FALSE(tile->completionControl()->isVisible());
    EXPECT_EQ(tile->date(), (CivilDate{2026, 3, 9}));

    // As a to-do it carries the tick, enabled for an event that exists.
    settings(Json::parse(R"({"useEventsAsTodos": true})"));
    EXPECT_TRUE(tile->completionControl()->isVisible());
    EXPECT_TRUE(tile->completionControl()->isChecked());
    EXPECT_TRUE(tile->completionControl()->isEnabled());
    QTest::mouseClick(tile->completionControl(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(events().getById(QStringLiteral("T1"))->completed());
    saveRender(QStringLiteral("event-tile"));
}

TEST_F(EventTileTest, ASwipeAsksFirstACancelledOneDeletesNothingAndAnOccurrenceAsksItsScope)
{
    CalendarEvent single = timedEvent(QStringLiteral("D1"), "2026-03-09T01:30:00.000Z", "2026-03-09T02:00:00.000Z");
    storedSave(single);
    EventTile *tile = tileFor(single);
    EXPECT_FALSE(tile->swipeEnabled());
    settings(Json::parse(R"({"swipeToDelete": true})"));
    ASSERT_TRUE(tile->swipeEnabled());
    EXPECT_EQ(tile->swipeKey(), QStringLiteral("D1:series"));

    // A short drag is no swipe.
    swipe(tile, 60);
    EXPECT_EQ(nav->routes().size(), 1);
    EXPECT_EQ(tile->swipeOffset(), 0);

    // Past the threshold: the plain confirmation; cancelled, the event stays and the row is back.
    swipe(tile, 300);
    ASSERT_EQ(nav->routes().size(), 2);
    EXPECT_NE(nav->currentRoute()->name(), eventRecurrenceScopeRoute);
    EXPECT_EQ(tile->swipeOffset(), 0);
    nav->currentRoute()->pop();
    settle();
    EXPECT_TRUE(events().getById(QStringLiteral("D1")).has_value());

    // Confirmed, it is deleted.
    swipe(tile, 300);
    ASSERT_EQ(nav->routes().size(), 2);
    ASSERT_NE(button(QStringLiteral("confirm-action-confirm")), nullptr);
    button(QStringLiteral("confirm-action-confirm"))->click();
    settle();
    testing_support::drainEvents();
    settle();
    EXPECT_FALSE(events().getById(QStringLiteral("D1")).has_value());

    // An occurrence of a series asks which part goes.
    storedSave(recurringOccurrence().copyWith({.occurrenceKey = std::nullopt}));
    EventTile *occurrence = tileFor(recurringOccurrence());
    EXPECT_EQ(occurrence->swipeKey(), QStringLiteral("S1:S1/2026-03-10T09:00:00"));
    swipe(occurrence, 300);
    ASSERT_EQ(nav->routes().size(), 2);
    EXPECT_EQ(nav->currentRoute()->name(), eventRecurrenceScopeRoute);
    nav->currentRoute()->pop();
    settle();
    EXPECT_TRUE(events().getById(QStringLiteral("S1")).has_value());
}
