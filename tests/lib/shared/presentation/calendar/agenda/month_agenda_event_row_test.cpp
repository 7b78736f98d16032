/*
 * Tests one row of the month agenda: the times, details, tick and image of its content, and the
 * colour, menu, drag and swipe of the row around it. A test puts the settings and events it needs
 * in the repository, then shows either the bare content through content or a whole row through
 * openRow. Presses and moves are sent while the test's clock is stepped by hand, so holds and
 * flings have exact timing. The helpers keep the latest widget in shownContent or row, and both
 * belong to the window.
 */
#include "month_agenda_fixture.h"

#include "shared/app/drag_and_drop.h"
#include "shared/presentation/calendar/agenda/month_agenda_event_content.h"
#include "shared/presentation/calendar/agenda/month_agenda_event_row.h"
#include "shared/presentation/calendar/cards/day_event_swipe_action.h"
#include "shared/presentation/calendar/cards/event_completion_control.h"
#include "shared/presentation/calendar/cards/month_event_thumbnail.h"
#include "shared/presentation/calendar/dates/calendar_editor_anchor.h"

namespace {

using month_agenda_testing::MonthAgendaFixture;

class MonthAgendaRowTest : public MonthAgendaFixture {
public:
    // An open window is reused, so a test that needs another direction or host opens its own
    // first. The earlier content is deleted, which leaves one on show.
    MonthAgendaEventContent *content(const CalendarEvent &event, CivilDate day, int width = 360)
    {
        if (!window)
            open(true, {400, 100});
        delete shownContent;
        shownContent = new MonthAgendaEventContent({event, day, QColor(0xFF3366CC), {}}, window.get());
        shownContent->setGeometry(0, 0, width, 40);
        shownContent->show();
        settle();
        return shownContent;
    }

    MonthAgendaEventRow *openRow(MonthAgendaEventRow::Config config, bool desktop,
                                 Qt::LayoutDirection direction = Qt::LeftToRight)
    {
        open(desktop, {360, 120}, direction);
        // The row is a child of the window and goes with it, so `row` and pointers taken from it
        // are good only until that window is replaced.
        row = new MonthAgendaEventRow(std::move(config), window.get(), clock);
        row->setGeometry(0, 40, 360, 40);
        show();
        return row;
    }

    // A horizontal drag over the row's tap area, `steps` moves `stepMs` apart.
    void swipe(double dx, int steps, qint64 stepMs)
    {
        const QPoint from = at(row->tapArea(), QPointF(200, 20));
        press(from);
        for (int i = 1; i <= steps; ++i) {
            // Time passes before each move, so the arguments set the speed: -38 in 10 steps of 100
            // ms is 38 pixels a second, -24 in 3 steps of 10 ms is 800.
            clock.advance(stepMs);
            // Measured from the start rather than added up, so rounding errors do not gather and
            // the last step lands on dx.
            moveTo(from + QPoint(int(std::round(dx * i / steps)), 0));
        }
        release(from + QPoint(int(std::round(dx)), 0));
        advance(400);
    }

    // Turns null by itself when a window reset destroys the content, so the delete in content does
    // not meet a dangling pointer.
    QPointer<MonthAgendaEventContent> shownContent;
    MonthAgendaEventRow *row = nullptr;
};

TEST_F(MonthAgendaRowTest, TheTimeColumnAndDetailsFollowTheDayAndTheZones)
{
    // Display zone Tokyo (UTC+9); the 24-hour setting unless a case says otherwise.
    struct Case {
        const char *name;
        // The times are in UTC: 13:00Z is 22:00 in Tokyo and 17:00Z is 02:00 the next day, so on
        // either day a wave stands for the end that lies outside it. An end at 15:00Z is exactly
        // midnight and still shows as 00:00 on the day before. For Kolkata, 16:00Z is 21:30 there
        // but already 01:00 on the 16th in Tokyo.
        CalendarEvent event;
        CivilDate day;
        bool use24Hour;
        // An empty start skips the checks of both times. The detail is the whole line with the
        // 24-hour clock, and just its ending with the 12-hour one.
        QString start, end, detail, notes;
    } cases[] = {
        {"night, first day", timed("n", "2026-01-15T13:00:00Z", "2026-01-15T17:00:00Z"), {2026, 1, 15}, true,
         "22:00", QStringLiteral("～"), "", ""},
        {"night, next day", timed("n", "2026-01-15T13:00:00Z", "2026-01-15T17:00:00Z"), {2026, 1, 16}, true,
         QStringLiteral("～"), "02:00", "", ""},
        {"middle of three days", timed("m", "2026-01-14T13:00:00Z", "2026-01-16T13:00:00Z"), {2026, 1, 15}, true,
         QStringLiteral("～"), QStringLiteral("～"), "", ""},
        {"until midnight", timed("u", "2026-01-15T13:00:00Z", "2026-01-15T15:00:00Z"), {2026, 1, 15}, true, "22:00",
         "00:00", "", ""},
        {"other offset replaces the place",
         timed("k", "2026-01-15T16:00:00Z", "2026-01-15T17:00:00Z",
               Json{{"timeZone", "Asia/Kolkata"}, {"location", "Office"}}),
         {2026, 1, 16}, true, "01:00", "02:00", "21:30 Asia/Kolkata (GMT+5:30)", ""},
        {"negative half-hour offset",
         timed("s", "2026-01-15T12:30:00Z", "2026-01-15T13:30:00Z", Json{{"timeZone", "America/St_Johns"}}),
         {2026, 1, 15}, false, "", "", "America/St_Johns (GMT-3:30)", ""},
        {"same offset keeps the place",
         timed("o", "2026-01-15T01:00:00Z", "2026-01-15T02:00:00Z",
               Json{{"timeZone", "Asia/Seoul"}, {"location", "Room 4"}}),
         {2026, 1, 15}, true, "10:00", "11:00", "Room 4", ""},
        {"notes collapse", timed("w", "2026-01-15T01:00:00Z", "2026-01-15T02:00:00Z", Json{{"notes", "a\n\n  b "}}),
         {2026, 1, 15}, true, "10:00", "11:00", "", "a b"},
        {"all day", allDay("d", "2026-01-15", "2026-01-16", Json{{"timeZone", "Asia/Kolkata"}}), {2026, 1, 15}, true,
         "All day", "", "", ""},
    };
    open(true, {400, 100});
    for (const Case &c : cases) {
        settings(Json{{"use24Hour", c.use24Hour}});
        MonthAgendaEventContent *w = content(c.event, c.day);
        if (!c.start.isEmpty()) {
            EXPECT_EQ(w->startText(), c.start) << c.name;
            EXPECT_EQ(w->endText(), c.end) << c.name;
        }
        // 12:30Z is 9:00 at an offset of -3:30. The text between the time and the zone is left
        // open, so the test does not depend on how the 12-hour form is written.
        if (c.use24Hour)
            EXPECT_EQ(w->firstDetail(), c.detail) << c.name;
        else
            EXPECT_TRUE(w->firstDetail().startsWith(QStringLiteral("9:00")) && w->firstDetail().endsWith(c.detail))
                << c.name << " " << w->firstDetail().toStdString();
        EXPECT_EQ(w->notesLine(), c.notes) << c.name;
        // The globe marker comes with the zone label only.
        const bool globe = std::find(w->markers().begin(), w->markers().end(), Glyph::globe) != w->markers().end();
        // Compared both ways: a globe without a zone label fails as much as a label without a
        // globe.
        EXPECT_EQ(globe, w->detailIsZone()) << c.name;
        EXPECT_EQ(w->timeColumnWidth(), c.use24Hour ? 40 : 62) << c.name;
    }
}

TEST_F(MonthAgendaRowTest, TheTickAndTheImageFollowTheSettingsAndTheWidth)
{
    const CalendarEvent done = timed("t", "2026-01-15T01:00:00Z", "2026-01-15T02:00:00Z", Json{{"completed", true}});
    const CalendarEvent withImage =
        timed("p", "2026-01-15T01:00:00Z", "2026-01-15T02:00:00Z",
              Json{{"attachments", Json::array({Json{{"attachmentId", "img1"}, {"type", "image"},
                                                     {"mimeType", "image/png"}, {"sortOrder", 0}}})}});
    open(true, {400, 100});
    // Without the preference the image is never looked up.
    settings(Json{{"japan", Json{{"showImageThumbnail", false}}}});
    // The event does carry an image, so the null thumbnail comes from the preference.
    EXPECT_EQ(content(withImage, {2026, 1, 15})->thumbnail(), nullptr);

    // Not to-dos: no tick, and a completed occurrence looks like any other.
    MonthAgendaEventContent *w = content(done, {2026, 1, 15});
    EXPECT_EQ(w->completionControl(), nullptr);
    EXPECT_FALSE(w->isCompleted());

    settings(Json{{"useEventsAsTodos", true}});
    // A width of 260 is narrow and gives a 24 wide tick, while 300 below gives 28, so the switch
    // lies between them.
    w = content(done, {2026, 1, 15}, 260);
    ASSERT_NE(w->completionControl(), nullptr);
    EXPECT_TRUE(w->isCompleted());
    EXPECT_FALSE(w->completionControl()->isEnabled()); // no callback given
    EXPECT_EQ(w->completionControl()->objectName(), QStringLiteral("month-agenda-complete-t|"));
    EXPECT_TRUE(w->isNarrow());
    EXPECT_EQ(w->completionControl()->width(), 24);

    w = content(done, {2026, 1, 15}, 300);
    EXPECT_EQ(w->completionControl()->width(), 28);


    // Right to left: the tick and the times move to the right edge.
    const auto startX = [](MonthAgendaEventContent *c) { return c->startRect().x(); };
    EXPECT_LT(startX(w), 60);
    // The direction is given when a window is built, so a new one is needed; the reset also takes
    // the old content with it.
    window.reset();
    open(true, {400, 100}, Qt::RightToLeft);
    w = content(done, {2026, 1, 15});
    EXPECT_GT(startX(w), 260);
    EXPECT_GT(w->completionControl()->geometry().x(), 300);
}

TEST_F(MonthAgendaRowTest, ColourTapMenuAnchorAndDragFollowTheRowsInputs)
{
    const MirvoCalendar work(QStringLiteral("work"), QStringLiteral("Work"), 0xFF112233);
    // The event's own colour, else its calendar's, else the seed colour.
    struct Case {
        const char *name;
        CalendarEvent event;
        quint32 expected;
    } colours[] = {
        {"own", timed("a", "2026-01-15T01:00:00Z", "2026-01-15T02:00:00Z", Json{{"color", 0xFFAA0000u}}), 0xFFAA0000u},
        {"calendar", timed("b", "2026-01-15T01:00:00Z", "2026-01-15T02:00:00Z", Json{{"calendarId", "work"}}),
         0xFF112233u},
        {"hidden calendar", timed("c", "2026-01-15T01:00:00Z", "2026-01-15T02:00:00Z", Json{{"calendarId", "gone"}}),
         0xFF00FF00u},
    };
    // The last case names a calendar that is not in the list passed in, which is what leads to the
    // seed colour.
    for (const Case &c : colours)
        EXPECT_EQ(MonthAgendaEventRow::colorFor(c.event, {MirvoCalendar::local(), work}, 0xFF00FF00u), c.expected)
            << c.name;

    const CalendarEvent event = timed("r", "2026-01-15T01:00:00Z", "2026-01-15T02:00:00Z", Json{{"title", "Review"}});
    // The event has to be stored as well as put in the Config: without it there is no drag source,
    // as the end of this test shows.
    setEvents({event});
    std::vector<std::optional<QPointF>> menus;
    std::vector<QString> started;
    std::vector<QPointF> moves;
    int ended = 0;
    MonthAgendaEventRow::Config c;
    c.event = event;
    c.date = {2026, 1, 15};
    c.draggable = true;
    c.onEventMenu = [&](CalendarEvent, CivilDate, std::optional<QPointF> p) { menus.push_back(p); };
    c.onDragStarted = [&](CalendarEvent e, CivilDate d) { started.push_back(e.id() + QLatin1Char('@') + d.toString()); };
    c.onDragMoved = [&](QPointF p) { moves.push_back(p); };
    c.onDragEnded = [&] { ++ended; };
    openRow(c, true);

    EXPECT_EQ(row->tapArea()->objectName(), QStringLiteral("month-agenda-event-r|"));
    ASSERT_NE(row->anchor(), nullptr);
    EXPECT_EQ(row->anchor()->config().priority, CalendarEditorAnchor::eventRowPriority);
    ASSERT_TRUE(row->anchor()->config().event.has_value());
    EXPECT_EQ(row->anchor()->config().event->id(), QStringLiteral("r"));
    EXPECT_EQ(row->swipe(), nullptr); // desktop host

    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, at(row->tapArea(), QPointF(100, 20)));
    settle();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_FALSE(menus[0].has_value());

    // A press held 500 ms starts the drag; moves and the end are reported.
    ASSERT_NE(row->dragSource(), nullptr);
    const QPoint from = at(row->tapArea(), QPointF(100, 20));
    press(from);
    // 480 ms is short of the 500 and 40 more makes 520, so the start is pinned between the two and
    // needs no move.
    advance(480);
    EXPECT_TRUE(started.empty());
    advance(40);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], QStringLiteral("r@2026-01-15"));
    EXPECT_TRUE(row->isDragging());
    // The desktop card: 160 wide in the event's colour.
    std::unique_ptr<QWidget> card(row->dragSource()->config().feedback());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->width(), MonthAgendaEventRow::desktopCardWidth);
    EXPECT_EQ(card->objectName(), QStringLiteral("month-agenda-drag-card"));
    moveTo(from + QPoint(30, 30));
    settle();
    EXPECT_FALSE(moves.empty());
    release(from + QPoint(30, 30));
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(row->isDragging());

    // A series the service no longer finds shows but cannot be dragged.
    setEvents({});
    // The row gets the same Config again, so the lost drag source is due to the emptied store.
    row->setConfig(c);
    settle();
    EXPECT_EQ(row->dragSource(), nullptr);
}

TEST_F(MonthAgendaRowTest, SwipeOpensPastHalfOrOnAFlingAndOnlyOffTheDesktop)
{
    const CalendarEvent event = timed("s", "2026-01-15T01:00:00Z", "2026-01-15T02:00:00Z");
    setEvents({event});
    settings(Json{{"swipeToDelete", true}});
    std::vector<QString> deleted;
    MonthAgendaEventRow::Config c;
    c.event = event;
    c.date = {2026, 1, 15};
    c.onDelete = [&](CalendarEvent e) { deleted.push_back(e.id()); };

    // With the setting on and a delete action given, the desktop host is what rules the swipe out.
    openRow(c, true);
    EXPECT_EQ(row->swipe(), nullptr);

    struct Case {
        const char *name;
        Qt::LayoutDirection direction;
        // `dx` is signed in screen direction, while the expected offset is positive either way; 76
        // is fully open and 38 its half, which already opens.
        double dx;
        int steps;
        qint64 stepMs;
        double open;
    } cases[] = {
        {"37 slowly closes", Qt::LeftToRight, -37, 10, 100, 0},
        {"38 slowly opens", Qt::LeftToRight, -38, 10, 100, 76},
        {"quick flick towards the end opens", Qt::LeftToRight, -24, 3, 10, 76},
        {"wrong way does nothing", Qt::LeftToRight, 60, 10, 100, 0},
        {"right to left runs the other way", Qt::RightToLeft, 40, 10, 100, 76},
    };
    for (const Case &k : cases) {
        // A fresh row per case starts closed and in its own direction.
        openRow(c, false, k.direction);
        ASSERT_NE(row->swipe(), nullptr) << k.name;
        EXPECT_EQ(row->swipe()->objectName(), QStringLiteral("month-agenda-swipe-guest-s|")) << k.name;
        swipe(k.dx, k.steps, k.stepMs);
        EXPECT_EQ(row->swipe()->revealOffset(), k.open) << k.name;
    }

    // Opened, a fling back closes; the button sits at the end side and deletes.
    openRow(c, false);
    swipe(-50, 10, 100);
    ASSERT_EQ(row->swipe()->revealOffset(), 76);
    EXPECT_GT(row->swipe()->pane()->mapTo(row, QPoint(0, 0)).x(), 200);
    // A drag of 30 back from 76 leaves 46, still more than half, so it is the speed, 30 pixels in
    // 30 ms, that closes it.
    swipe(30, 3, 10);
    EXPECT_EQ(row->swipe()->revealOffset(), 0);
    swipe(-50, 10, 100);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at(row->swipe()->pane(), QPointF(30, 20)));
    advance(400);
    EXPECT_EQ(deleted, std::vector<QString>{"s"});

    openRow(c, false, Qt::RightToLeft);
    swipe(50, 10, 100);
    EXPECT_LT(row->swipe()->pane()->mapTo(row, QPoint(0, 0)).x(), 100);

    // No delete action, no swipe.
    c.onDelete = nullptr;
    // The setting is still on, so the absent action alone leaves the row without a swipe.
    openRow(c, false);
    EXPECT_EQ(row->swipe(), nullptr);
}

} // namespace
