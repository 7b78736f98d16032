/*
 * Exercises the menus the month screen opens for an event and for a date: the event menu, the
 * directional guide with its template menu, the desktop date menu and the deletion dialogs. Each
 * test opens a month window through the fixture, starts a menu, runs frames until it is on top of
 * the navigation stack, then reads or clicks its rows. Results are checked in the editor's
 * configuration, the controller's selected date or the repository. The templates and the colour
 * source are process-wide, so teardown resets them. A stack of one route means that only the home
 * page is left.
 */
#include "month_screen_fixture.h"

#include "shared/presentation/calendar/actions/calendar_action_menu.h"
#include "shared/presentation/calendar/actions/calendar_directional_menu.h"
#include "shared/presentation/calendar/event/event_creation_presets.h"
#include "shared/presentation/calendar/event/event_editor.h"
#include "shared/presentation/calendar/event/event_recurrence_scope.h"
#include "shared/presentation/calendar/month/month_calendar_screen.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/services/creation/event_creation_store.h"
#include "shared/services/creation/event_creation_template.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/utils/errors.h"
#include "shared/utils/iso8601.h"

#include <QAbstractButton>
#include <QLabel>

namespace {

using month_screen_testing::MonthScreenFixture;

// Runs from 00:00 to 00:15 UTC on 9 March, which is 09:00 to 09:15 on the same day in Tokyo. With
// daily set it repeats without an end, so there is also an occurrence on 10 March for the deletion
// test.
CalendarEvent menuEvent(const char *id, bool daily = false)
{
    Json json{{"id", id},         {"calendarId", "mirvo:LOCAL"}, {"title", std::string("Stand-up ") + id},
              {"start", "2026-03-09T00:00:00.000Z"}, {"end", "2026-03-09T00:15:00.000Z"}, {"allDay", false},
              {"timeZone", "Asia/Tokyo"}};
    if (daily)
        json["recurrence"] = Json::parse(
            R"({"specVersion":1,"frequency":"DAILY","interval":1,"weekStart":"MO","end":{"type":"NEVER"}})");
    return CalendarEvent::fromJson(json);
}

// Its id comes back in the row key "month-template-T7", and its title is never read by the tests
// here.
EventCreationTemplate gym()
{
    EventCreationTemplate t;
    t.id = QStringLiteral("T7");
    t.title = QStringLiteral("Gym");
    t.startHour = 7;
    t.startMinute = 30;
    return t;
}

// The month screen on the home page of a window like the application's.
class MonthMenusTest : public MonthScreenFixture {
public:
    void TearDown() override
    {
        // Both the source and the templates outlive a test, so they are emptied here or the next
        // test would start with them. The service count is read only after the base teardown, so
        // that whatever is released there no longer counts.
        EventCreationColorService::setSource({});
        EventCreationStore::instance().setTemplates({});
        MonthScreenFixture::TearDown();
        EXPECT_EQ(EventCreationColorService::joined(), 0) << "every menu disposes its colour service";
    }

    void openMonth(bool desktop, std::optional<CalendarInputMode> input = std::nullopt)
    {
        MonthScreenFixture::openMonth(desktop);
        // The interaction object is looked up in the window, so the mode can be set only once the
        // window exists. Without a value the fixture's own mode stays.
        if (input)
            window->findChild<CalendarInteraction *>()->setMode(*input);
        frames();
    }

    MirvoEventService events() { return MirvoEventService(*repository, account); }
    // The range is the Tokyo day of 10 March: midnight there is 15:00 UTC on the 9th, and the
    // range ends 24 hours later. There must be an occurrence in it, since front() on an empty list
    // is undefined; call this before the occurrence is deleted.
    CalendarEvent occurrenceOn10March()
    {
        return events()
            .eventsInRange(*iso8601::parseInstant(QStringLiteral("2026-03-09T15:00:00.000Z")),
                           *iso8601::parseInstant(QStringLiteral("2026-03-10T15:00:00.000Z")))
            .front();
    }
    EventEditor *editor() const { return window->findChild<EventEditor *>(); }
    // Brings the window back to the bare home page. The editor is deleted directly instead of
    // being asked to close, then the routes above the home page are taken off one at a time with
    // frames in between.
    void closeEditor()
    {
        if (auto *e = editor())
            delete e;
        while (nav->routes().size() > 1) {
            nav->removeRoute(nav->currentRoute());
            frames();
        }
    }
    // The rows of the menu or sheet on top: their keys, else their labels.
    QStringList rows() const
    {
        QStringList out;
        // No route, or a route without content yet, gives an empty list, so a comparison fails
        // with a readable difference instead of a crash.
        if (!nav->currentRoute() || !nav->currentRoute()->content())
            return out;
        // A leading "|" marks a row with a divider above it, so one list comparison checks order,
        // identity and grouping together.
        for (auto *row : nav->currentRoute()->content()->findChildren<calendar_menu::MenuRow *>())
            out << (row->entry().dividerBefore ? QStringLiteral("|") : QString())
                       + (row->entry().key.isEmpty() ? row->entry().label : row->entry().key);
        return out;
    }
    // Takes the first row whose key or label matches. It returns straight after the click, because
    // the click can close the menu and destroy the other rows the loop still points to. A missing
    // row is recorded as a failure and the test goes on.
    void choose(const QString &keyOrLabel)
    {
        for (auto *row : nav->currentRoute()->content()->findChildren<calendar_menu::MenuRow *>())
            if (row->entry().key == keyOrLabel || row->entry().label == keyOrLabel) {
                row->click();
                frames();
                return;
            }
        ADD_FAILURE() << "no row " << keyOrLabel.toStdString();
    }
    // The assertion leaves only this helper when the button is missing; the calling test continues
    // with the failure recorded.
    void click(const char *name)
    {
        auto *button = window->findChild<QAbstractButton *>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
        frames();
    }
    // Hidden labels are passed over, so a text that is merely built but not on screen does not
    // count.
    bool showsText(const QString &text) const
    {
        for (QLabel *label : window->findChildren<QLabel *>())
            if (label->isVisible() && label->text().contains(text))
                return true;
        return false;
    }
    QString t(const char *key) const { return viewStrings(month).t(QString::fromLatin1(key)); }
    // The guide at the date, then the direction picked 40 pixels away.
    void guide(CivilDate date, QPointF towards)
    {
        // The guide opens at a fixed point and is then fed a second position in the same
        // coordinates: with kTemplates that is (300, 260), with kAdd (300, 340).
        const QPointF at(300, 300);
        month->beginDateMenu(date, at);
        ASSERT_TRUE(month->directionalMenu().isShown());
        month->directionalMenu().update(at + towards);
        frames();
    }
};

// Qt's y axis grows downwards, so the templates lie above the starting point and adding lies below
// it.
const QPointF kTemplates(0, -40);
const QPointF kAdd(0, 40);

} // namespace

// The completion row is missing in just one combination, a desktop whose events are not to-dos.
// The other rows and their order stay the same in every case.
TEST_F(MonthMenusTest, TheEventMenuOffersCompletionByHostAndTodoMode)
{
    const CalendarEvent event = menuEvent("E1");
    addEvents({event});
    struct Case {
        const char *name;
        bool desktop;
        bool todos;
        bool complete;
    };
    const Case cases[] = {
        {"desktop", true, false, false},
        {"desktop with events as to-dos", true, true, true},
        {"phone", false, false, true},
        {"phone with events as to-dos", false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The setting is written before the window is built, and each case gets a window of its
        // own.
        settings(Json{{"useEventsAsTodos", c.todos}});
        openMonth(c.desktop);
        // The menu is a task that ends only with the user's answer. Waiting for it here would
        // block the test, so it runs detached and the rows are clicked while it is pending.
        runDetached(month->eventMenu(event, {2026, 3, 9}, QPointF(200, 200)));
        frames();
        // Edit, duplicate and delete are expected by their labels because rows() falls back to the
        // label when an entry has no key; completion does have one.
        QStringList expected{t("event.edit"), t("event.duplicate")};
        if (c.complete)
            expected << QStringLiteral("month-event-complete");
        expected << t("common.delete");
        EXPECT_EQ(rows(), expected);
        choose(t("event.edit"));
        ASSERT_NE(editor(), nullptr);
        EXPECT_EQ(editor()->config().event->id(), QStringLiteral("E1"));
        closeEditor();
    }
    // Completion marks the event done on that day.
    openMonth(false);
    runDetached(month->eventMenu(event, {2026, 3, 9}));
    frames();
    choose(QStringLiteral("month-event-complete"));
    EXPECT_TRUE(events().getById(QStringLiteral("E1"))->completed());
}

// Three hosts are opened in turn: a phone, a desktop with a pointer and a desktop with touch. Only
// the pointer desktop gets a list menu; the other two get the guide.
TEST_F(MonthMenusTest, TheDateMenuWaitsForPaintingAndFollowsTheHostAndInput)
{
    // A phone: the guide, not while painting, again after it.
    openMonth(false);
    month->startPainting();
    month->beginDateMenu({2026, 3, 12}, QPointF(300, 300));
    EXPECT_FALSE(month->directionalMenu().isShown());
    // A refused menu must not move the selection either, so the earlier date, 10 March, still
    // stands.
    EXPECT_EQ(controller->selectedDate(), (CivilDate{2026, 3, 10}));
    month->finishPainting();
    frames();
    month->beginDateMenu({2026, 3, 12}, QPointF(300, 300));
    EXPECT_TRUE(month->directionalMenu().isShown());
    EXPECT_EQ(controller->selectedDate(), (CivilDate{2026, 3, 12}));
    month->cancelDateMenu();

    // A desktop with the pointer: the hub's menu with day and week entries, no month.
    openMonth(true);
    month->beginDateMenu({2026, 3, 13}, QPointF(300, 300));
    frames();
    EXPECT_FALSE(month->directionalMenu().isShown());
    const QStringList entries = rows();
    EXPECT_TRUE(entries.contains(QStringLiteral("|date-context-day")));
    EXPECT_TRUE(entries.contains(QStringLiteral("date-context-week")));
    EXPECT_FALSE(entries.contains(QStringLiteral("date-context-month")));
    // Picking the week entry has to carry the menu's date along, so the controller ends on the
    // 13th.
    choose(QStringLiteral("date-context-week"));
    EXPECT_EQ(controller->selectedDate(), (CivilDate{2026, 3, 13}));

    // The same desktop with touch input: the guide.
    openMonth(true, CalendarInputMode::touch);
    month->beginDateMenu({2026, 3, 14}, QPointF(300, 300));
    EXPECT_TRUE(month->directionalMenu().isShown());
    month->cancelDateMenu();
}

// The guide remembers who was signed in when it opened. An answer given under another identity
// must open nothing, or the editor would act for an account that did not ask for it.
TEST_F(MonthMenusTest, AnIdentitySwitchDropsTheGuidesAnswer)
{
    openMonth(false);
    month->beginDateMenu({2026, 3, 12}, QPointF(300, 300));
    EXPECT_EQ(month->dateMenuIdentity(), std::optional<QString>(QStringLiteral("guest")));
    account.signIn();
    // The already open guide is updated directly; the guide() helper would begin a new one under
    // the new identity and miss the case.
    month->directionalMenu().update(QPointF(300, 300) + kAdd);
    frames();
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(nav->routes().size(), 1);
    // Under the guest again the same direction opens the editor for the date.
    account.signOut();
    frames();
    guide({2026, 3, 12}, kAdd);
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->config().date, (CivilDate{2026, 3, 12}));
    // Once the answer has been used the remembered identity is gone.
    EXPECT_FALSE(month->dateMenuIdentity());
}

// Follows the template menu through each kind of entry in one window: the current time, a
// template, a template deleted meanwhile and the colour entry. The menu is opened on 20 March
// while the clock stands on the 10th, which tells the two dates apart.
TEST_F(MonthMenusTest, TheTemplateMenuListsItsEntriesAndMakesAnEventNowToday)
{
    EventCreationStore::instance().setTemplates({gym()});
    // The same default reminder twice is one reminder; a negative one none.
    settings(Json{{"defaultReminder", 10}, {"secondReminder", 10}, {"defaultDuration", -1}, {"defaultAllDay", true}});
    // 01:07 UTC is 10:07 in Tokyo on 10 March. The new event starts at exactly that minute,
    // without rounding, and ends at 02:07: a default duration of -1 gives one hour. The all-day
    // default is not applied to an event made for the current time.
    clock.setNow(*iso8601::parseInstant(QStringLiteral("2026-03-10T01:07:00.000Z")));
    openMonth(false);
    guide({2026, 3, 20}, kTemplates);
    EXPECT_EQ(rows(), (QStringList{"month-date-background", "|month-manage-templates", "month-current-time",
                                   "month-template-T7"}));
    choose(QStringLiteral("month-current-time"));
    ASSERT_NE(editor(), nullptr);
    const EventEditorConfig &config = editor()->config();
    EXPECT_EQ(config.date, (CivilDate{2026, 3, 10})) << "today, not the date of the menu";
    EXPECT_EQ(config.event->start(), QStringLiteral("2026-03-10T01:07:00.000Z"));
    EXPECT_EQ(config.event->end(), QStringLiteral("2026-03-10T02:07:00.000Z"));
    EXPECT_FALSE(config.event->allDay());
    EXPECT_EQ(config.event->reminders(), (QList<qint64>{10}));
    EXPECT_TRUE(config.duplicate);
    closeEditor();

    // The window stays open across this change, so the second menu has to read the reminder
    // settings afresh. With -1 and -5 no reminder is left.
    settings(Json{{"defaultReminder", -1}, {"secondReminder", -5}});
    guide({2026, 3, 20}, kTemplates);
    choose(QStringLiteral("month-current-time"));
    ASSERT_NE(editor(), nullptr);
    EXPECT_TRUE(editor()->config().event->reminders().isEmpty());
    closeEditor();

    // A template chosen opens it on the menu's date; one deleted meanwhile opens nothing.
    guide({2026, 3, 20}, kTemplates);
    choose(QStringLiteral("month-template-T7"));
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->config().date, (CivilDate{2026, 3, 20}));
    closeEditor();
    guide({2026, 3, 20}, kTemplates);
    // The templates are emptied after the menu has listed them, so its row is still there to
    // click. The choice therefore has to look the template up again and cope with finding none.
    EventCreationStore::instance().setTemplates({});
    choose(QStringLiteral("month-template-T7"));
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(nav->routes().size(), 1);

    // The colour entry starts painting, without a target.
    guide({2026, 3, 20}, kTemplates);
    choose(QStringLiteral("month-date-background"));
    EXPECT_TRUE(month->painting());
    EXPECT_FALSE(month->paintTarget());
}

TEST_F(MonthMenusTest, AFailedTemplateLoadShowsItsTextAndNoMenu)
{
    EventCreationColorService::setSource([]() -> Task<QList<EventNamedColor>> {
        // The co_return below is never reached, but it makes the lambda a coroutine. The exception
        // is thus stored in the task and surfaces where the menu awaits it, not at the call.
        throw StateError(QStringLiteral("colours unreadable"));
        co_return {};
    });
    openMonth(false);
    guide({2026, 3, 12}, kTemplates);
    EXPECT_EQ(nav->routes().size(), 1);
    EXPECT_EQ(shownMessage(), eventTemplateLoadError(month));
}

// Two questions follow one another, the scope and then the confirmation, and only answering both
// removes the occurrence.
TEST_F(MonthMenusTest, DeletingAnOccurrenceAsksTheScopeThenConfirmsAndEitherCancelKeepsIt)
{
    addEvents({menuEvent("S1", true)});
    openMonth(false);
    struct Case {
        const char *name;
        const char *scopeButton; // none: cancel the scope
        bool confirm;
        bool deleted;
    };
    // The cases share one repository, so their order matters: the two cancelled ones must leave
    // the occurrence in place for the last, which deletes it.
    const Case cases[] = {
        {"the scope cancelled", nullptr, false, false},
        {"the confirmation cancelled", "month-event-scope-single", false, false},
        {"both answered", "month-event-scope-single", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        runDetached(month->deleteEvent(occurrenceOn10March()));
        frames();
        ASSERT_EQ(nav->currentRoute()->name(), eventRecurrenceScopeRoute);
        EXPECT_TRUE(showsText(t("event.recurrence.delete.title"))) << "the delete wording, not the edit one";
        EXPECT_FALSE(showsText(t("event.recurrence.edit.title")));
        if (!c.scopeButton) {
            // Popping the route without a result stands for dismissing the scope question.
            nav->currentRoute()->pop();
            frames();
        } else {
            click(c.scopeButton);
            // Two routes are the home page and the confirmation, so the scope question has already
            // left the stack.
            ASSERT_EQ(nav->routes().size(), 2) << "the confirmation follows the scope";
            EXPECT_TRUE(showsText(QStringLiteral("Stand-up S1")));
            click(c.confirm ? "confirm-action-confirm" : "confirm-action-cancel");
        }
        EXPECT_EQ(nav->routes().size(), 1);
        // The series is the only event stored, so an empty Tokyo day of 10 March means that this
        // occurrence is gone. The lookup by id below then shows that the deletion did not reach
        // the whole series.
        const bool gone = events()
                              .eventsInRange(*iso8601::parseInstant(QStringLiteral("2026-03-09T15:00:00.000Z")),
                                             *iso8601::parseInstant(QStringLiteral("2026-03-10T15:00:00.000Z")))
                              .empty();
        EXPECT_EQ(gone, c.deleted);
        EXPECT_TRUE(events().getById(QStringLiteral("S1")).has_value()) << "the series stays";
    }
}
