/*
 * Plays whole pointer gestures against the week screen and checks both the drag state it shows
 * meanwhile and the event left in the repository. A test stores its events, picks the display
 * mode, opens the screen, then presses, glides in small timed steps and releases. Positions are
 * window coordinates, worked out from the live layout rather than fixed. A drop normally opens a
 * sheet, and the event moves only once a row of it is chosen, so an unanswered sheet leaves the
 * stored times alone. Drags come from the screen's own cards or from a separate source that shares
 * the controller, as another view would.
 */
#include "week_timeline_fixture.h"

#include "shared/app/drag_and_drop.h"
#include "shared/app/page_view.h"
#include "shared/presentation/calendar/actions/calendar_action_menu.h"
#include "shared/presentation/calendar/actions/calendar_drag_controls.h"
#include "shared/presentation/calendar/cards/day_event_card.h"
#include "shared/presentation/calendar/cards/day_event_drag_feedback.h"
#include "shared/presentation/calendar/cards/month_event_drag.h"
#include "shared/presentation/calendar/dates/timeline_feedback.h"
#include "shared/presentation/calendar/event/event_editor.h"
#include "shared/services/layout/month_calendar_layout.h"
#include "support/calendar_drag_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QWheelEvent>

using namespace week_timeline_testing;

namespace {

// Wednesday 11 March 2026 in the week of Monday the 9th.
const CivilDate kDragDay{2026, 3, 11};
// Day indexes below count from this Monday: 2 is Wednesday the 11th, 3 Thursday the 12th and 4
// Friday the 13th.
const CivilDate kDragWeek{2026, 3, 9};

class WeekDragTest : public WeekScreenFixture {
protected:
    // Called before the screen is opened, so that it comes up in the wanted mode.
    void mode(const char *name) { settings(Json{{"japan", Json{{"weekDisplayMode", name}}}}); }
    WeekTimeline *shown() const { return screen->timeline(screen->pageIndex()); }

    // The real card of an event's block on a day of the shown week, made
    // where the pointer comes.
    DayEventCard *block(const CalendarEvent &event, int day)
    {
        // Returns null when there is no timeline, no matching block or no live card, so callers
        // assert on the result. It also leaves the pointer resting on the block's centre, which is
        // what brings the card into being.
        WeekTimeline *t = shown();
        if (!t)
            return nullptr;
        for (const WeekTimeline::Block &b : t->blocks())
            if (b.day == day && b.entry.event.id() == event.id()) {
                moveTo(t->grid()->mapTo(window.get(), b.rect.center().toPoint()));
                settle();
                QWidget *live = t->liveBlock(b.key);
                return live ? live->findChild<DayEventCard *>() : nullptr;
            }
        return nullptr;
    }
    // The list's card of an event on a date.
    DayEventCard *listCard(const CalendarEvent &event, const CivilDate &date)
    {
        // The date is part of the object name, so the card is looked up for one day and not merely
        // for the event.
        return screen->pageArea()->findChild<DayEventCard *>(
            QStringLiteral("week-event-%1-%2").arg(date.toString(), MonthCalendarLayout::eventKey(event)));
    }
    QPoint centreOf(QWidget *w) const { return w->mapTo(window.get(), w->rect().center()); }
    QPoint inArea(double x, double y) const { return screen->pageArea()->mapTo(window.get(), QPointF(x, y).toPoint()); }
    // The window point over a minute of a day of the shown timeline, for a card held by its centre.
    QPoint heldOver(int day, int topMinute, double anchorY) const
    {
        // The minute is where the card's top should land, and anchorY is how far below that top
        // the pointer holds it. With 720 and half the card's height, the pointer is half a card
        // below noon and the card starts at noon; with 0 the pointer itself is on the minute. The
        // day must be 0 to 6, as the right edge is read from the next entry.
        WeekTimeline *t = shown();
        const QList<double> &edges = t->columnEdges();
        return t->grid()->mapTo(
            window.get(),
            QPointF((edges[day] + edges[day + 1]) / 2, topMinute * t->minuteHeight() + anchorY).toPoint());
    }

    // Presses the card and lifts it: the mouse drags at once on the desktop,
    // a touch host after the hold.
    QPoint pickUp(QWidget *card, bool desktop)
    {
        const QPoint from = centreOf(card);
        press(from);
        // Waiting 50 ms past the long-press timeout makes the hold count before the first move;
        // moving earlier would not be a hold.
        if (!desktop)
            run(ui::kLongPressTimeoutMs + 50);
        // Three moves of 2 px, 16 ms apart, carry the pointer 6 px sideways. The returned point is
        // where it now rests, and the following glide has to start there to avoid a jump.
        for (int dx = 2; dx <= 6; dx += 2) {
            clock.advance(16);
            moveTo(from + QPoint(dx, 0));
            settle();
        }
        return from + QPoint(6, 0);
    }
    void glide(QPoint from, QPoint to, int steps = 6)
    {
        // Multiplying before dividing makes the last step land exactly on the target. A 90 px
        // glide in 6 steps moves 15 px at a time and takes 96 ms of test time, which counts
        // towards the timers being tested.
        for (int i = 1; i <= steps; ++i) {
            clock.advance(16);
            moveTo(from + (to - from) * i / steps);
            settle();
        }
    }
    bool dropSheetShown() const { return testing_support::dropSheetShown(); }
    void choose(const char *key)
    {
        // A failed assertion leaves only this helper; the calling test carries on and its later
        // checks fail too.
        ASSERT_TRUE(testing_support::clickMenuRow(key)) << "no row " << key;
        run(400);
    }
    CalendarEvent stored(const QString &id) const
    {
        // Reads the repository afresh on each call, so the result shows what was really saved and
        // not the copy a test built.
        for (const CalendarEvent &e : repository->workspace().events())
            if (e.id() == id)
                return e;
        // Something must be returned, so a missing id is recorded as a failure and a placeholder
        // event follows.
        ADD_FAILURE() << "no event " << id.toStdString();
        return timedOn(id, kDragDay, 0, 0, 0);
    }
    QString startInTokyo(const QString &id) const
    {
        // Stored times are turned into Tokyo wall time, giving text such as "2026-03-11 10:00"
        // that can be compared directly.
        const ZonedDateTime at = CalendarDates::inZone(stored(id).start(), QStringLiteral("Asia/Tokyo"));
        return QStringLiteral("%1 %2:%3")
            .arg(at.date().toString())
            .arg(at.hour(), 2, 10, QLatin1Char('0'))
            .arg(at.minute(), 2, 10, QLatin1Char('0'));
    }
    QWidget *named(const char *name) const { return screen->findChild<QWidget *>(QString::fromLatin1(name)); }
};

} // namespace

// ---- the edges

TEST_F(WeekDragTest, HeldAtAnEdgeTheWeekFlipsAtOnceThenEverySecondAndStopsAwayFromIt)
{
    const CalendarEvent plan = timedOn(QStringLiteral("plan"), kDragDay, 10, 0, 60);
    addEvents({plan});
    mode("list");
    open(true, kDragDay);
    // This source sits in the window rather than in the week's pages, so turning the page under
    // the drag cannot take away the widget being dragged.
    auto *source = new testing_support::SharedCalendarDragSource(
        window.get(), controller.get(), stored(QStringLiteral("plan")), kDragDay, std::nullopt);
    const QPoint from = centreOf(source);
    press(from);
    const QSize area = screen->pageArea()->size();
    const double middle = area.height() / 2.0;
    const QPoint zone = inArea(area.width() - 10, middle);
    glide(from, zone);
    ASSERT_TRUE(screen->draggedEvent().has_value());
    // At once, then one week a second.
    EXPECT_EQ(controller->selectedDate(), kDragDay.addDays(7));
    EXPECT_EQ(screen->edgeSwitch(), 1);
    auto *next = qobject_cast<CalendarDragEdgeIndicator *>(named("week-drag-next"));
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next->hovered());
    // Selected dates run 7 days on at entry, 14 after this second, 21 on re-entry, 28 while near
    // the edge, and back to 21 at the left edge.
    run(1000);
    EXPECT_EQ(controller->selectedDate(), kDragDay.addDays(14));

    // 100 px inward: it stops 350 ms later and stays stopped.
    const QPoint inward = inArea(area.width() - 110, middle);
    glide(zone, inward, 2);
    EXPECT_FALSE(next->hovered());
    run(400);
    EXPECT_FALSE(screen->edgeSwitch().has_value());
    run(2000);
    EXPECT_EQ(controller->selectedDate(), kDragDay.addDays(14));

    // 70 px above the middle, in the 24 px column: nothing.
    const QPoint high = inArea(area.width() - 10, middle - 70);
    // The edge strip is 24 by 120 and centred, so it reaches 60 px above the middle; 70 px is just
    // past its end although the x still fits.
    glide(inward, high, 2);
    run(1500);
    EXPECT_EQ(controller->selectedDate(), kDragDay.addDays(14));

    // Leaving the zone but staying within 64 px of the edge: it goes on.
    glide(high, zone, 2);
    EXPECT_EQ(controller->selectedDate(), kDragDay.addDays(21));
    const QPoint near = inArea(area.width() - 40, middle);
    glide(zone, near, 2);
    // At 40 px from the edge the pointer is outside the 24 px strip, yet inside the 64 px within
    // which a running switch keeps going.
    run(1000);
    EXPECT_EQ(controller->selectedDate(), kDragDay.addDays(28));

    // The previous edge likewise.
    const QPoint left = inArea(10, middle);
    glide(near, left);
    EXPECT_EQ(controller->selectedDate(), kDragDay.addDays(21));
    // Escape ends the drag while the pointer is still in the left zone, so the 1500 ms that follow
    // must bring no further flip.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    release(left);
    run(1500);
    EXPECT_EQ(controller->selectedDate(), kDragDay.addDays(21));
    EXPECT_FALSE(screen->draggedEvent().has_value());
}

// ---- drops

TEST_F(WeekDragTest, OnTouchPuttingACardBackOnItsStartDoesNothingAndAnotherMinuteAsks)
{
    const CalendarEvent plan = timedOn(QStringLiteral("plan"), kDragDay, 10, 0, 60);
    addEvents({plan});
    mode("grid");
    struct Case {
        int down; // how far the card goes down, in minutes
        bool asked;
    } cases[] = {{0, false}, {60, true}};
    // Neither case answers the sheet, so the stored start is 10:00 both times; only whether the
    // sheet appears differs. The first case still moves 6 px sideways during the pick-up, which
    // stays in the same column and so counts as the same start.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.down);
        open(false, kDragDay, QSize(900, 760));
        DayEventCard *card = block(plan, 2);
        ASSERT_NE(card, nullptr);
        const QPoint held = pickUp(card, false);
        ASSERT_TRUE(screen->draggedEvent().has_value());
        // Held by its centre.
        EXPECT_EQ(screen->dragGrabOffset(), QPointF(card->width() / 2.0, card->height() / 2.0));
        // Minutes become pixels through the timeline's own scale, so the card goes down by one
        // hour whatever the height of the hours.
        const QPoint to = held + QPoint(0, int(c.down * shown()->minuteHeight()));
        glide(held, to);
        release(to);
        run(400);
        EXPECT_EQ(dropSheetShown(), c.asked);
        EXPECT_FALSE(screen->draggedEvent().has_value());
        EXPECT_EQ(startInTokyo(QStringLiteral("plan")), QStringLiteral("2026-03-11 10:00"));
    }
}

TEST_F(WeekDragTest, AfterAnAccountSwitchDuringADragTheDropIsIgnoredAndEscapeDropsNothing)
{
    const CalendarEvent plan = timedOn(QStringLiteral("plan"), kDragDay, 10, 0, 60);
    addEvents({plan});
    mode("grid");
    // One run ends the drag's meaning from outside by signing in, the other cancels it with
    // Escape; in both the button stays down and the gesture is finished afterwards.
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape);
        open(true, kDragDay);
        DayEventCard *card = block(plan, 2);
        ASSERT_NE(card, nullptr);
        const double half = card->height() / 2.0;
        const QPoint held = pickUp(card, true);
        ASSERT_TRUE(controller->dragHolder().value().has_value());
        if (escape) {
            QTest::keyClick(window.get(), Qt::Key_Escape);
            settle();
            EXPECT_FALSE(screen->draggedEvent().has_value());
            EXPECT_FALSE(controller->dragHolder().value().has_value());
            EXPECT_FALSE(named("week-drag-next")->isVisible());
        } else {
            // Signing in while the card is held changes the account between pick-up and drop, so
            // the event in hand belongs to the former one.
            account.signIn();
            frames();
        }
        // The rest of the press lands on Friday at noon and changes nothing.
        const QPoint friday = heldOver(4, 720, half);
        glide(held, friday);
        release(friday);
        run(400);
        EXPECT_FALSE(dropSheetShown());
        // Only the home route is left, so no dialog or editor was opened by the late release
        // either.
        EXPECT_EQ(nav->routes().size(), 1);
        // Signing out again restores the account under which the plan was added, so the check
        // below looks in the right workspace and the next run starts like the first.
        if (!escape)
            account.signOut();
        frames();
        EXPECT_EQ(startInTokyo(QStringLiteral("plan")), QStringLiteral("2026-03-11 10:00"));
    }
}

TEST_F(WeekDragTest, InGridModeTheDroppedCardStaysWhereItWasLetGoUntilTheQuestionIsAnsweredEvenWhenTheSaveFails)
{
    const CalendarEvent plan = timedOn(QStringLiteral("plan"), kDragDay, 10, 0, 60);
    addEvents({plan});
    // The grid gives a drop both day and time, so the plan goes to Friday at 12:00. List and rows
    // offer only a day, so it keeps its 10:00 and nothing is pinned. The failing save must leave
    // the plan on Wednesday.
    struct Case {
        const char *mode;
        bool failing;
        bool pinned;
        const char *after;
    } cases[] = {{"grid", false, true, "2026-03-13 12:00"},
                 {"grid", true, true, "2026-03-11 10:00"},
                 {"list", false, false, "2026-03-13 10:00"},
                 {"rows", false, false, "2026-03-13 10:00"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(c.mode)).arg(c.failing).toStdString());
        // Earlier cases move the plan, so each one first puts the original back and leaves other
        // events as they are.
        testing_support::await(repository->commit([plan](const Workspace &w) {
            std::vector<CalendarEvent> all;
            for (const CalendarEvent &e : w.events())
                all.push_back(e.id() == plan.id() ? plan : e);
            return w.copyWith({.events = all});
        }));
        mode(c.mode);
        open(true, kDragDay);
        const bool grid = QLatin1String(c.mode) == QLatin1String("grid");
        DayEventCard *card = grid ? block(plan, 2) : listCard(plan, kDragDay);
        ASSERT_NE(card, nullptr);
        const double half = card->height() / 2.0;
        const QPoint held = pickUp(card, true);
        QPoint to;
        if (grid) {
            to = heldOver(4, 720, half);
        } else {
            // The panels are indexed by day like the grid's columns, so 4 is Friday; its centre
            // carries no time of day.
            WeekAgendaDay *friday = screen->agendaViews(screen->pageIndex())->panel(4);
            ASSERT_NE(friday, nullptr);
            to = centreOf(friday);
        }
        glide(held, to);
        // Both values belong to the running drag, so they are read before the release ends it.
        const QPointF shift = screen->dragFeedbackShift();
        const QPointF grab = screen->dragGrabOffset().value_or(QPointF());
        release(to);
        run(400);
        ASSERT_TRUE(dropSheetShown());
        ASSERT_EQ(screen->pinnedDrop() != nullptr, c.pinned);
        if (c.pinned) {
            // Exactly where it was let go, its own block faint meanwhile.
            const QRectF area(QPointF(screen->pageArea()->mapTo(window.get(), QPoint())),
                              QSizeF(screen->pageArea()->size()));
            // The pointer less the grab offset gives the card's corner, the vertical shift adds
            // the snap, and the area's origin turns window into page coordinates. Held by its
            // centre, the card is twice the offset in size. With a grab of 50, a release at x 400
            // and an area starting at 60, the left edge is 290 and the width 100.
            const QRectF expected(to.x() - grab.x() - area.left(), to.y() - grab.y() + shift.y() - area.top(),
                                  2 * grab.x(), 2 * grab.y());
            ASSERT_NE(screen->pinnedPreview(), nullptr);
            EXPECT_EQ(screen->pinnedPreview()->objectName(), QStringLiteral("week-grid-pinned-preview"));
            EXPECT_EQ(screen->pinnedPreview()->geometry(), expected.toRect());
            EXPECT_TRUE(screen->pinnedPreview()->testAttribute(Qt::WA_TransparentForMouseEvents));
            ASSERT_TRUE(shown()->config().pinned.has_value());
            EXPECT_EQ(shown()->config().pinned->eventId, QStringLiteral("plan"));
            // The pinned date is that of the original block, which is drawn faint, and not the
            // Friday it was dropped on.
            EXPECT_EQ(shown()->config().pinned->date, kDragDay);
        } else {
            EXPECT_EQ(screen->pinnedPreview(), nullptr);
        }
        // The failure is set only around the answer, so the commit that resets the plan in the
        // next case can still write.
        workspaceStorage->writeFailure = c.failing ? QStringLiteral("disk full") : QString();
        choose("day-drop-move");
        workspaceStorage->writeFailure.clear();
        EXPECT_EQ(screen->pinnedDrop(), nullptr);
        EXPECT_EQ(screen->pinnedPreview(), nullptr);
        if (grid)
            EXPECT_FALSE(shown()->config().pinned.has_value());
        // The user gets a message exactly when the save fails; the pinned card goes away in either
        // case.
        EXPECT_EQ(!shownMessage().isEmpty(), c.failing);
        EXPECT_EQ(startInTokyo(QStringLiteral("plan")), QLatin1String(c.after));
    }
}

TEST_F(WeekDragTest, TheDeleteTargetShowsOnlyForADeletableEventAndHoldsItsCardLiftedWhileItAsks)
{
    const CalendarEvent plan = timedOn(QStringLiteral("plan"), kDragDay, 10, 0, 60);
    addEvents({plan});
    mode("grid");
    open(true, kDragDay);
    // Another view's drag of an event this workspace does not hold: no delete target.
    const CalendarEvent foreign = timedOn(QStringLiteral("foreign"), kDragDay, 12, 0, 60);
    auto *source =
        new testing_support::SharedCalendarDragSource(window.get(), controller.get(), foreign, kDragDay, std::nullopt);
    press(centreOf(source));
    glide(centreOf(source), inArea(300, 300));
    ASSERT_TRUE(screen->draggedEvent().has_value());
    // The edge arrow is up, so the screen has taken the drag; what keeps the delete target hidden
    // is the event itself.
    EXPECT_TRUE(named("week-drag-previous")->isVisible());
    EXPECT_FALSE(named("week-drag-delete")->isVisible());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    release(inArea(300, 300));
    // The source is a child of the window, so it is removed before the real card in the grid is
    // pressed.
    delete source;
    run(400);

    DayEventCard *card = block(plan, 2);
    ASSERT_NE(card, nullptr);
    const QPoint held = pickUp(card, true);
    QWidget *bin = named("week-drag-delete");
    ASSERT_TRUE(bin->isVisible());
    glide(held, centreOf(bin));
    release(centreOf(bin));
    // Home plus the confirmation makes two routes.
    run(400);
    // One confirmation above the screen; the card stays lifted under it.
    EXPECT_EQ(nav->routes().size(), 2);
    EXPECT_FALSE(dropSheetShown());
    ASSERT_NE(screen->pinnedDrop(), nullptr);
    EXPECT_TRUE(screen->pinnedDrop()->deleting);
    auto *lifted = qobject_cast<DayEventDragFeedback *>(screen->pinnedPreview());
    ASSERT_NE(lifted, nullptr);
    EXPECT_TRUE(lifted->lifted());
    EXPECT_DOUBLE_EQ(lifted->opacity(), 0.8);
    auto *confirm = window->findChild<QAbstractButton *>(QStringLiteral("confirm-action-confirm"));
    ASSERT_NE(confirm, nullptr);
    confirm->click();
    run(400);
    EXPECT_EQ(screen->pinnedDrop(), nullptr);
    // In the trash now.
    EXPECT_TRUE(stored(QStringLiteral("plan")).isDeleted());
}

TEST_F(WeekDragTest, AnotherViewsDragBringsItsOriginAndIdentityAndDropsOnADateByWholeDays)
{
    const CalendarEvent trip = allDayOn(QStringLiteral("trip"), {2026, 3, 5});
    addEvents({trip});
    mode("grid");
    // The move is the drop date less the origin, applied to the trip's own start on the 5th.
    // Saturday is the 14th: from an origin of the 4th that is 10 days, giving the 15th. Without an
    // origin the event's start is used, so 9 days give the 14th. An identity other than the
    // current "guest" gets no sheet, and the trip stays on the 5th.
    struct Case {
        std::optional<CivilDate> origin;
        std::optional<QString> identity;
        CivilDate expectedOrigin;
        bool asked;
        const char *movedTo;
    } cases[] = {
        {CivilDate{2026, 3, 4}, std::nullopt, {2026, 3, 4}, true, "2026-03-15"},
        {std::nullopt, std::nullopt, {2026, 3, 5}, true, "2026-03-14"},
        {CivilDate{2026, 3, 4}, QStringLiteral("someone-else"), {2026, 3, 4}, false, "2026-03-05"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.movedTo);
        testing_support::await(repository->commit([trip](const Workspace &w) {
            std::vector<CalendarEvent> all;
            for (const CalendarEvent &e : w.events())
                all.push_back(e.id() == trip.id() ? trip : e);
            return w.copyWith({.events = all});
        }));
        open(true, kDragDay);
        auto *source = new testing_support::SharedCalendarDragSource(
            window.get(), controller.get(), stored(QStringLiteral("trip")), c.origin, c.identity);
        const QPoint from = centreOf(source);
        press(from);
        // The first 30 px only get the drag going, so its origin and identity can be checked
        // before it reaches the week.
        glide(from, from + QPoint(0, 30));
        ASSERT_TRUE(screen->draggedEvent().has_value());
        EXPECT_EQ(screen->dragOrigin(), c.expectedOrigin);
        EXPECT_EQ(screen->dragIdentity(), c.identity.value_or(QStringLiteral("guest")));
        EXPECT_EQ(screen->dragGrabOffset(), QPointF());
        // Released on Saturday's header: moved by the days from its origin.
        WeekTimelineDateCell *saturday = shown()->findChild<WeekTimelineDateCell *>(
            QStringLiteral("week-timeline-date-") + kDragWeek.addDays(5).toString());
        ASSERT_NE(saturday, nullptr);
        glide(from + QPoint(0, 30), centreOf(saturday));
        release(centreOf(saturday));
        run(400);
        ASSERT_EQ(dropSheetShown(), c.asked);
        if (c.asked)
            choose("day-drop-move");
        // An all-day event stores a plain date as its start, so no time zone conversion is needed
        // here.
        EXPECT_EQ(stored(QStringLiteral("trip")).start(), QLatin1String(c.movedTo));
        EXPECT_FALSE(screen->draggedEvent().has_value());
        EXPECT_FALSE(controller->dragHolder().value().has_value());
        delete source;
    }
}

// ---- creating and resizing on the grid

TEST_F(WeekDragTest, OnTheGridADragOverEmptyTimeOpensANewEventForItsRangeAndAnEdgeDragSavesTheNewEnd)
{
    const CalendarEvent plan = timedOn(QStringLiteral("plan"), kDragDay, 10, 0, 60);
    addEvents({plan});
    mode("grid");
    open(true, kDragDay);
    const auto wall = [](const QString &iso) {
        const ZonedDateTime at = CalendarDates::inZone(iso, QStringLiteral("Asia/Tokyo"));
        return QStringLiteral("%1 %2:%3")
            .arg(at.date().toString())
            .arg(at.hour(), 2, 10, QLatin1Char('0'))
            .arg(at.minute(), 2, 10, QLatin1Char('0'));
    };
    // Thursday from 13:00 to 14:30.
    const QPoint from = heldOver(3, 13 * 60, 0);
    const QPoint to = heldOver(3, 14 * 60 + 30, 0);
    press(from);
    glide(from, to);
    release(to);
    run(400);
    auto *editor = window->findChild<EventEditor *>();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->config().event.has_value());
    EXPECT_EQ(wall(editor->config().event->start()), QStringLiteral("2026-03-12 13:00"));
    EXPECT_EQ(wall(editor->config().event->end()), QStringLiteral("2026-03-12 14:30"));
    // Closing the editor uncovers the grid, which the resize below needs.
    ui::popRouteOf(editor);
    run(400);
    ASSERT_EQ(window->findChild<EventEditor *>(), nullptr);

    // The plan's end from 11:00 to 11:30.
    DayEventCard *card = block(plan, 2);
    ASSERT_NE(card, nullptr);
    QWidget *frame = card->parentWidget();
    ASSERT_NE(qobject_cast<TimelineResizableEvent *>(frame), nullptr);
    // A point 3 px above the frame's bottom is on its lower edge, where a press resizes instead of
    // lifting the card.
    const QPoint end = frame->mapTo(window.get(), QPoint(20, frame->height() - 3));
    // The pointer rests on the edge before the press, as a real mouse would.
    moveTo(end);
    settle();
    press(end);
    glide(end, end + QPoint(0, int(30 * shown()->minuteHeight())));
    release(end + QPoint(0, int(30 * shown()->minuteHeight())));
    run(400);
    // The new end is saved with no sheet to answer, and the unchanged start shows that this was a
    // resize and not a move.
    EXPECT_EQ(wall(stored(QStringLiteral("plan")).end()), QStringLiteral("2026-03-11 11:30"));
    EXPECT_EQ(startInTokyo(QStringLiteral("plan")), QStringLiteral("2026-03-11 10:00"));
}

TEST_F(WeekDragTest, OnTheDesktopAWheelOverTheHoursScrollsThemAndOverTheHeaderStepsAWeek)
{
    mode("grid");
    open(true, kDragDay);
    const auto wheel = [&](QWidget *over) {
        const QPointF local(over->width() / 2.0, over->height() / 2.0);
        // An angle delta of -120 is one notch of a common mouse wheel, turned downwards.
        QWheelEvent event(local, over->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(over, &event);
        run(400);
    };
    WeekTimeline *t = shown();
    const int before = t->scrollView()->verticalScrollBar()->value();
    wheel(t->scrollView()->viewport());
    EXPECT_GT(t->scrollView()->verticalScrollBar()->value(), before);
    // The unchanged date shows that scrolling the hours does not also step the week.
    EXPECT_EQ(controller->selectedDate(), kDragDay);
    wheel(t->headers()->cells().value(3));
    EXPECT_EQ(controller->selectedDate(), kDragDay.addDays(7));
}

// ---- the look

TEST_F(WeekDragTest, RenderOfTheTimelineMidDragWithItsLabelArrowsEdgesAndDeleteTarget)
{
    const char *titles[] = {"Stand-up", "Design review", "Lunch with Aiko", "Dentist", "Gym"};
    std::vector<CalendarEvent> events;
    for (int d = 0; d < 5; ++d)
        events.push_back(timedOn(QStringLiteral("e%1").arg(d), kDragWeek.addDays(d), 9 + d, 0, 60 + 15 * d));
    for (int i = 0; i < 5; ++i)
        events[size_t(i)] = events[size_t(i)].copyWith({.title = QString::fromUtf8(titles[i])});
    addEvents(events);
    mode("grid");
    open(true, kDragDay);
    // Starting the view at 7:00 brings the 11:00 card and the 14:00 target into reach and leaves
    // hours to scroll both ways, which both arrows need to show.
    shown()->scrollView()->verticalScrollBar()->setValue(int(7 * 60 * shown()->minuteHeight()));
    frames();
    DayEventCard *card = block(events[2], 2);
    ASSERT_NE(card, nullptr);
    const double half = card->height() / 2.0;
    const QPoint held = pickUp(card, true);
    // Over Thursday, a little above 14:00.
    const QPoint over = heldOver(3, 14 * 60, half) + QPoint(0, -3);
    glide(held, over);
    // The picture and the checks after it come before the release, because the label, arrows and
    // targets belong to a running drag.
    shot(QStringLiteral("week-grid-mid-drag"));

    WeekTimeline *t = shown();
    TimelineDropTimeLabel *label = t->dropTimeLabel();
    ASSERT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(),
              QStringLiteral("Mar 12 ")
                  + CalendarDates::time(LocalDateTime{{2026, 3, 12}, 14, 0}, true, QStringLiteral("en")));
    EXPECT_GE(label->x(), int(t->gutterWidth()));
    // QRect::right() is one less than x plus width, hence the added 1 before comparing with the
    // last column's edge.
    EXPECT_LE(label->geometry().right() + 1, int(std::ceil(t->columnEdges().last())));
    // The held card sits on the quarter hour: snapped by less than 8.
    EXPECT_NEAR(screen->dragFeedbackShift().y(), 3, 1);
    TimelineScrollArrow *up = t->scrollArrow(-1);
    TimelineScrollArrow *down = t->scrollArrow(1);
    ASSERT_TRUE(up->isVisible());
    ASSERT_TRUE(down->isVisible());
    const QSize box = t->scrollBox()->size();
    EXPECT_EQ(up->geometry(), QRect((box.width() - 120) / 2, 4, 120, 24));
    // Taking 28 from the height leaves 4 px under the 24 px arrow, matching the gap above the
    // upper one: in a box 600 high it spans 572 to 596.
    EXPECT_EQ(down->geometry(), QRect((box.width() - 120) / 2, box.height() - 28, 120, 24));
    const QSize area = screen->pageArea()->size();
    EXPECT_EQ(named("week-drag-previous")->geometry(), QRect(0, (area.height() - 120) / 2, 24, 120));
    EXPECT_EQ(named("week-drag-next")->geometry(), QRect(area.width() - 24, (area.height() - 120) / 2, 24, 120));
    EXPECT_EQ(named("week-drag-delete")->geometry(), QRect(8, area.height() - 8 - 44, 44, 44));
    // Escape goes first so that the release drops nothing and no sheet is left open at the end.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    release(over);
}
