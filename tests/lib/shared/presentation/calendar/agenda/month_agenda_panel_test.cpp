/*
 * Checks which events a calendar day holds and how the agenda panel shows them, lays them out and
 * answers input. Events and settings are seeded first, then a window is opened, and the panel is
 * built in it from a Config. What happens next is read through the panel's accessors, or set off
 * by clicking its buttons or calling the callbacks it handed to its parts. Those callbacks write
 * to counters and lists local to the test, which is how a test sees that an action got through.
 * The first test needs no panel and queries the day's events directly.
 */
#include "month_agenda_fixture.h"

#include "shared/presentation/calendar/dates/calendar_date_gesture_region.h"
#include "shared/presentation/calendar/cards/event_completion_control.h"
#include "shared/presentation/calendar/agenda/month_agenda_event_content.h"
#include "shared/presentation/calendar/cards/duo_agenda_event_cell.h"
#include "shared/presentation/calendar/agenda/month_agenda_event_row.h"
#include "shared/presentation/calendar/agenda/month_agenda_panel.h"
#include "shared/presentation/calendar/agenda/month_agenda_scroll_hints.h"
#include "shared/presentation/calendar/agenda/month_overflow_agenda_header.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/services/layout/month_calendar_layout.h"

#include <QAbstractButton>

namespace {

using month_agenda_testing::MonthAgendaFixture;

// Holds the panel under test. The panel is a child of the fixture's window, so Qt deletes it with
// that window and the test must not.
class MonthAgendaPanelTest : public MonthAgendaFixture {
public:
    // The window has to be opened first because it becomes the panel's parent. The config is taken
    // by value, so changes a test makes to its own copy afterwards don't reach the panel; counters
    // captured by reference still do.
    MonthAgendaPanel *openPanel(MonthAgendaPanel::Config config, bool desktop = true, QSize size = {360, 400})
    {
        open(desktop, size);
        panel = new MonthAgendaPanel(std::move(config), window.get(), clock);
        // Placed by hand at the origin with the whole requested size, so the pixel sums in the
        // tests follow from size alone.
        panel->setGeometry(QRect(QPoint(0, 0), size));
        show();
        return panel;
    }

    // Keeps order and duplicates, so comparing two lists checks the sorting as well as the
    // selection.
    static QStringList ids(const std::vector<CalendarEvent> &events)
    {
        QStringList out;
        for (const CalendarEvent &e : events)
            out << e.id();
        return out;
    }

    MonthAgendaPanel *panel = nullptr;
};

// One day in Tokyo (UTC+9) holds events around its edges, of two calendars,
// done and not done.
TEST_F(MonthAgendaPanelTest, MonthEventsOnReadsTheZoneDayInDisplayOrder)
{
    // Only k1 names this calendar, which is why the filter on mirvo:work must leave k1 alone.
    const MirvoCalendar work(QStringLiteral("mirvo:work"), QStringLiteral("Work"), 0xFF0000FF);
    // The Tokyo day runs from 15:00Z on the 9th to 15:00Z on the 10th. Its end is exclusive:
    // "midnight" starts right at the beginning and belongs to it, "next" starts right at the end
    // and does not. k2 is given before k1, so input order can't pass for key order.
    setEvents({
                  timed("late", "2026-03-10T12:00:00Z", "2026-03-10T13:00:00Z"),          // 21:00
                  timed("done", "2026-03-09T22:00:00Z", "2026-03-09T23:00:00Z",           // 07:00, done
                        Json{{"completed", true}}),
                  timed("midnight", "2026-03-09T15:00:00Z", "2026-03-09T16:00:00Z"),      // 00:00
                  allDay("whole", "2026-03-10", "2026-03-11"),
                  timed("k2", "2026-03-10T01:00:00Z", "2026-03-10T02:00:00Z"),            // 10:00
                  timed("k1", "2026-03-10T01:00:00Z", "2026-03-10T02:00:00Z", Json{{"calendarId", "mirvo:work"}}),
                  timed("eve", "2026-03-09T14:00:00Z", "2026-03-09T14:30:00Z"),           // 23:00 the day before
                  timed("next", "2026-03-10T15:00:00Z", "2026-03-10T16:00:00Z"),          // 00:00 the day after
                  allDay("tomorrow", "2026-03-11", "2026-03-12"),
              },
              std::vector<MirvoCalendar>{MirvoCalendar::local(), work});
    open(true);
    show();

    // An unset calendars value means no filter, while an empty set lets no event through; the last
    // two cases keep these apart.
    struct Case {
        const char *name;
        std::optional<QSet<QString>> calendars;
        std::optional<bool> showCompleted;
        QStringList expected;
    } cases[] = {
        // All-day counts from local midnight and goes before a timed event
        // then; equal starts fall back to the key; the done one comes last.
        {"all", std::nullopt, true, {"whole", "midnight", "k1", "k2", "late", "done"}},
        {"completed hidden", std::nullopt, false, {"whole", "midnight", "k1", "k2", "late"}},
        {"one calendar", QSet<QString>{QStringLiteral("mirvo:work")}, true, {"k1"}},
        {"no calendar", QSet<QString>{}, true, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ids(monthEventsOn(window.get(), CivilDate{2026, 3, 10}, c.calendars, c.showCompleted)), c.expected)
            << c.name;

    // Without a flag the setting decides.
    settings(Json{{"showCompleted", false}});
    EXPECT_FALSE(ids(monthEventsOn(window.get(), CivilDate{2026, 3, 10})).contains(QStringLiteral("done")));
    settings(Json{{"showCompleted", true}});
    // The window is the same as before, so the setting must be read at the time of the call.
    EXPECT_TRUE(ids(monthEventsOn(window.get(), CivilDate{2026, 3, 10})).contains(QStringLiteral("done")));
}

// Config::events stays unset here, so the panel has to find the five events itself from the date.
TEST_F(MonthAgendaPanelTest, FiveEventsLayOutHeaderRowsAndToolbar)
{
    std::vector<CalendarEvent> events;
    const char *titles[] = {"Standup", "Design review", "Lunch with Aiko", "Dentist", "Flight to Osaka"};
    // The hour is padded to two digits to stay valid ISO time: i = 0 gives T01:00:00Z and i = 4
    // gives T05:00:00Z, which is 10:00 to 14:00 in Tokyo, all on the 10th.
    for (int i = 0; i < 5; ++i) {
        const QString start = QStringLiteral("2026-03-10T%1:00:00Z").arg(i + 1, 2, 10, QLatin1Char('0'));
        const QString end = QStringLiteral("2026-03-10T%1:30:00Z").arg(i + 1, 2, 10, QLatin1Char('0'));
        Json more{{"title", titles[i]}};
        if (i == 1)
            more["location"] = "Room 4";
        // Notes with an empty line in them must not make the row taller; the loop below expects 40
        // for this row too.
        if (i == 2)
            more["notes"] = "Bring the\n\nsketches";
        // qPrintable points into a temporary that lives only until the end of this statement, so
        // its result can't be kept in a variable for later.
        events.push_back(timed(qPrintable(QStringLiteral("ev%1").arg(i)), qPrintable(start), qPrintable(end), more));
    }
    setEvents(events);
    int closes = 0;
    MonthAgendaPanel::Config c;
    c.date = CivilDate{2026, 3, 10};
    c.toolbarMode = true;
    int added = 0;
    c.onClose = [&] { ++closes; };
    c.onAdd = [&] { ++added; };
    // 30 for the header, 200 for five rows, 36 for the toolbar and 20 to spare, 286 in all.
    openPanel(c, true, {360, 30 + 5 * 40 + 36 + 20});

    EXPECT_EQ(panel->objectName(), QStringLiteral("month-agenda-2026-03-10"));
    ASSERT_EQ(panel->events().size(), 5u);
    EXPECT_EQ(panel->headerBar()->height(), 30);
    ASSERT_NE(panel->toolbar(), nullptr);
    EXPECT_EQ(panel->toolbar()->height(), 36);
    // QRect::bottom() is top + height - 1, so a toolbar from y 250 with height 36 ends at 285 in a
    // panel 286 high.
    EXPECT_EQ(panel->toolbar()->geometry().bottom(), panel->height() - 1);
    const std::vector<QWidget *> rows = panel->rows();
    ASSERT_EQ(rows.size(), 5u);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]->height(), 40) << i;
        // Mapped to the panel because a row's own position is relative to its direct parent. The
        // rows start at 30, 70, 110, 150 and 190.
        EXPECT_EQ(rows[i]->mapTo(panel, QPoint(0, 0)).y(), 30 + 40 * int(i)) << i;
        EXPECT_EQ(rows[i]->objectName(), MonthCalendarLayout::eventKey(panel->events()[i]));
    }
    // 266, without the 20 to spare: the natural height comes from the content, not from the height
    // the panel was given.
    EXPECT_EQ(panel->naturalHeight(), 30 + 200 + 36);
    // The count beside the title, the close button in toolbar mode, no header add.
    auto *count = panel->findChild<ElidedLabel *>(QStringLiteral("month-agenda-count"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->text(), QStringLiteral("5"));
    // On the desktop a double click on the header adds.
    ASSERT_TRUE(panel->header()->config().onDoubleTap);
    // Calling the callback directly tests that it leads to onAdd, not that a double click is
    // recognised.
    panel->header()->config().onDoubleTap();
    EXPECT_EQ(added, 1);
    ASSERT_NE(panel->closeButton(), nullptr);
    panel->closeButton()->click();
    EXPECT_EQ(closes, 1);
    for (const char *key : {"month-agenda-pin", "month-agenda-add", "month-agenda-mode"}) {
        auto *b = panel->toolbar()->findChild<QAbstractButton *>(QLatin1String(key));
        ASSERT_NE(b, nullptr) << key;
        EXPECT_TRUE(b->isEnabled()) << key;
        // Equal space above and below, written without a division that could round: a button 28
        // high would need its top at 4, as 2 * 4 + 28 = 36.
        EXPECT_EQ(b->geometry().top() * 2 + b->height(), 36) << key;
    }
    // Rows fill 200 of the 220 the body has: the blank area takes the rest.
    ASSERT_NE(panel->blankArea(), nullptr);
    EXPECT_EQ(panel->blankArea()->height(), 20);
    saveRender(QStringLiteral("month-agenda-panel-five"));
}

TEST_F(MonthAgendaPanelTest, AnEmptyDayShowsTheTextAndItsBlankAreaStillTakesDateGestures)
{
    int added = 0, shown = 0;
    MonthAgendaPanel::Config c;
    c.date = CivilDate{2026, 3, 12};
    c.headerAdd = true;
    c.onAdd = [&] { ++added; };
    c.onShowDay = [&] { ++shown; };
    // The body is empty because nothing here fires it; the test only looks for the long press
    // recognizer on the blank area.
    c.onDateMenuStart = [](CivilDate, QPointF) {};
    openPanel(c, false);

    EXPECT_TRUE(panel->rows().empty());
    // With no events the count label is not created at all, rather than showing 0.
    EXPECT_EQ(panel->findChild<ElidedLabel *>(QStringLiteral("month-agenda-count")), nullptr);
    auto *empty = panel->findChild<ElidedLabel *>(QStringLiteral("month-agenda-empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), QStringLiteral("No events"));
    ASSERT_NE(panel->blankArea(), nullptr);
    EXPECT_EQ(panel->blankArea()->objectName(), QStringLiteral("month-agenda-blank"));
    EXPECT_GT(panel->blankArea()->height(), 300);
    // Off the desktop a double tap shows the day; the header add button adds.
    EXPECT_TRUE(panel->blankArea()->config().onDoubleTap != nullptr);
    panel->blankArea()->config().onDoubleTap();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(panel->blankArea()->hasLongPressRecognizer());
    ASSERT_NE(panel->addButton(), nullptr);
    panel->addButton()->click();
    // Exactly one also proves that the double tap above did not add.
    EXPECT_EQ(added, 1);
    EXPECT_EQ(panel->toolbar(), nullptr);
}

TEST_F(MonthAgendaPanelTest, ReadOnlyOffersNoActionsAndTheModeMenuChecksTheStoredMode)
{
    setEvents({timed("a", "2026-03-10T01:00:00Z", "2026-03-10T02:00:00Z")});
    settings(Json{{"japan", Json{{"eventListDisplayMode", "bottom"}}}, {"useEventsAsTodos", true}, {"swipeToDelete", true}});
    // One counter serves all the callbacks, since none of them may run.
    int calls = 0;
    MonthAgendaPanel::Config c;
    c.date = CivilDate{2026, 3, 10};
    c.toolbarMode = true;
    c.readOnly = true;
    c.draggable = true;
    c.onAdd = [&] { ++calls; };
    c.onShowDay = [&] { ++calls; };
    c.onDateMenuStart = [&](CivilDate, QPointF) { ++calls; };
    c.onEventMenu = [&](CalendarEvent, CivilDate, std::optional<QPointF>) { ++calls; };
    c.onDelete = [&](CalendarEvent) { ++calls; };
    openPanel(c, false);

    // The buttons still exist in a read-only panel and are merely disabled, unlike the callbacks
    // below, which are left empty.
    for (QAbstractButton *b : {panel->pinButton(), panel->modeButton(), panel->addButton()}) {
        ASSERT_NE(b, nullptr);
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    }
    for (CalendarDateGestureRegion *region : {panel->header(), panel->blankArea()}) {
        EXPECT_FALSE(region->config().onDoubleTap) << region->objectName().toStdString();
        EXPECT_FALSE(region->config().onDateMenu) << region->objectName().toStdString();
        EXPECT_FALSE(region->hasLongPressRecognizer()) << region->objectName().toStdString();
    }
    // This form of the panel builds its rows as MonthAgendaEventRow; the compact form uses
    // DuoAgendaEventCell, for which this cast would give null.
    auto *row = qobject_cast<MonthAgendaEventRow *>(panel->rows().at(0));
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->config().onEventMenu);
    EXPECT_FALSE(row->config().onDelete);
    EXPECT_EQ(row->dragSource(), nullptr);
    EXPECT_EQ(row->swipe(), nullptr);
    ASSERT_NE(row->content()->completionControl(), nullptr);
    EXPECT_FALSE(row->content()->completionControl()->isEnabled());
    EXPECT_EQ(calls, 0);

    // Pairs of mode and checked state, in menu order. Only the stored "bottom" is checked.
    const std::vector<std::pair<QString, bool>> expected = {
        {QStringLiteral("inline"), false}, {QStringLiteral("bottom"), true}, {QStringLiteral("pop"), false}};
    EXPECT_EQ(panel->modeEntries(), expected);
}

TEST_F(MonthAgendaPanelTest, TheCompactFormMeasuresRowsAndKeepsCompletionAlthoughReadOnly)
{
    settings(Json{{"useEventsAsTodos", true}});
    std::vector<CalendarEvent> events;
    // The single digit of i follows a literal 0, so this pattern gives valid hours only while i
    // stays below 10.
    for (int i = 0; i < 6; ++i)
        events.push_back(timed(qPrintable(QStringLiteral("c%1").arg(i)),
                               qPrintable(QStringLiteral("2026-03-10T0%1:00:00Z").arg(i)),
                               qPrintable(QStringLiteral("2026-03-10T0%1:45:00Z").arg(i)),
                               Json{{"title", "Overflowing event with a long title"}}));
    setEvents(events);
    std::vector<CalendarEvent> opened;
    MonthAgendaPanel::Config c;
    c.date = CivilDate{2026, 3, 10};
    c.headerAdd = true;
    c.draggable = true;
    c.popoverPresentation = true;
    c.readOnly = true;
    // monthEventsOn reads through a window, so one must be open before openPanel, which then calls
    // open() again itself.
    open(true);
    c.events = monthEventsOn(window.get(), c.date);
    c.onOpenEvent = [&](CalendarEvent e, CivilDate) { opened.push_back(e); };
    openPanel(c, true, {360, 300});

    ASSERT_TRUE(panel->isCompactOverflow());
    EXPECT_NE(qobject_cast<MonthOverflowAgendaHeader *>(panel->headerBar()), nullptr);
    ASSERT_EQ(panel->rowHeights().size(), 6u);
    for (double h : panel->rowHeights())
        EXPECT_GE(h, 40);
    auto *cell = qobject_cast<DuoAgendaEventCell *>(panel->rows().at(0));
    ASSERT_NE(cell, nullptr);
    // Measured heights are fractional but widgets have whole pixels, so a measured 52.5 would make
    // a cell 53 high.
    EXPECT_EQ(cell->height(), int(std::round(panel->rowHeights()[0])));
    ASSERT_TRUE(cell->config().onTap);
    cell->config().onTap();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].id(), QStringLiteral("c0"));
    // Completion goes through the action hub although the panel is read only.
    ASSERT_TRUE(cell->config().onComplete);
    cell->config().onComplete();
    settle();
    // Done events sort last, so c0 moves from the front to the back once completed. The day is
    // read afresh because c.events still holds the earlier list, and the flag is passed so that
    // the setting can't hide the done event.
    EXPECT_TRUE(monthEventsOn(window.get(), c.date, std::nullopt, true).back().completed());
    // More rows than room: the slim bar and the down hint, with gutters.
    ui::FrameScheduler::instance().runFrame();
    settle();
    MonthAgendaScrollHints *hints = panel->scrollHints();
    ASSERT_NE(hints->scrollBar(), nullptr);
    // Nothing has scrolled the list, so the rows out of sight lie below.
    EXPECT_TRUE(hints->hintDown());
    EXPECT_GT(hints->gutter(), 0);
    advance(250);
    saveRender(QStringLiteral("month-agenda-panel-compact"));
}

} // namespace
