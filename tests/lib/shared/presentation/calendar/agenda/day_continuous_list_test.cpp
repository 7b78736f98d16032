/*
 * Exercises the endless day list on its own, with plain widgets as cards and a map as the source
 * of events. The list's callbacks append to vectors in the fixture, and two notifiers stand for
 * the dragged event and the pointer, so a test feeds one side and reads the other. Frames are
 * held, and a clock the test advances drives the automatic scrolling, which makes offsets and
 * steps exact. Days are addressed by their distance from an anchor day, and many checks ask
 * whether a request scrolled the list or gave it a new anchor.
 */
#include "lib/shared/presentation/calendar/decorations/date_colors_fixture.h"
#include "shared/app/drag_and_drop.h"
#include "shared/app/frame_scheduler.h"
#include "shared/presentation/calendar/agenda/day_continuous_list.h"
#include "shared/presentation/calendar/agenda/duo_agenda_date_header.h"
#include "support/fake_weather_service.h"

#include <QPainter>
#include <QRegularExpression>
#include <map>

using date_colors_testing::DateColorsFixture;

namespace {

// One hour from 01:00 to 02:00 UTC on the given day. The id becomes part of the card's object
// name, by which the tests find cards again.
CalendarEvent listEvent(const QString &id, const CivilDate &day)
{
    const std::string date = day.toString().toStdString();
    return CalendarEvent::fromJson(Json{{"id", id.toStdString()},
                                        {"calendarId", "home"},
                                        {"title", ("Event " + id).toStdString()},
                                        {"start", date + "T01:00:00.000Z"},
                                        {"end", date + "T02:00:00.000Z"},
                                        {"allDay", false}});
}

// A forecast of the service for three days from 2026-01-01.
SharedJson forecastResponse()
{
    // Day d has a high of 9 + d and a low of 1 + d, so 2 January has 11 and 3. The date is built
    // by putting d behind a zero, which works for single digits only.
    Json days = Json::array();
    for (int d = 1; d <= 3; ++d)
        days.push_back(Json{{"date", "2026-01-0" + std::to_string(d)},
                            {"day", Json{{"maxtemp_c", 9.0 + d}, {"mintemp_c", 1.0 + d}, {"condition", Json{{"code", 1000}, {"text", "Sunny"}, {"icon", ""}}}}}});
    return shared_json::share(Json{{"forecast", Json{{"forecastday", days}}}});
}

// A list in the home page over a fixed table of events (cards 50 high),
// frames held: the test runs them.
class ContinuousListTest : public DateColorsFixture {
protected:
    // Held after the base is set up, so the list's first frame waits until a test runs it.
    void SetUp() override
    {
        DateColorsFixture::SetUp();
        ui::FrameScheduler::instance().setHeld(true);
    }
    // The list goes before the base fixture, whose store and page it uses. A test that deletes the
    // list itself must set the pointer to null or make a new list, or it would be deleted twice.
    void TearDown() override
    {
        delete list;
        DateColorsFixture::TearDown();
    }

    // The common configuration; a test changes the fields it is about before handing it to make.
    // The callbacks look at the fixture when they are called, so events added later are seen as
    // soon as the list asks again.
    DayContinuousList::Config base(CivilDate date)
    {
        DayContinuousList::Config c;
        c.date = date;
        c.decorations = store.get();
        c.eventsOn = [this](const CivilDate &day) { return events.count(day) ? events.at(day) : QList<CalendarEvent>(); };
        c.eventBuilder = [this](const CalendarEvent &event, const CivilDate &day, DayEventPresentation presentation,
                                QWidget *parent) -> QWidget * {
            auto *card = new QWidget(parent);
            card->setObjectName(QStringLiteral("card-%1-%2").arg(event.id(), day.toString()));
            // Fixed heights make the geometry predictable: 50 for a card in the list, 60 in any
            // other presentation.
            card->setFixedHeight(presentation == DayEventPresentation::list ? 50 : 60);
            cardPresentations.push_back(presentation);
            return card;
        };
        c.onVisibleDateChanged = [this](const CivilDate &day) { topDays.push_back(day); };
        c.onVisibleRangeChanged = [this](const DayDateRange &range) { ranges.push_back(range); };
        c.onPaintDate = [this](const CivilDate &day) { painted.push_back(day); };
        c.onDropEvent = [this](const CalendarEvent &event, const CivilDate &day) { drops.push_back({event.id(), day}); };
        // The list gets pointers to the fixture's notifiers, so setting a value here acts like a
        // holder reporting a drag.
        c.draggedEvent = &dragged;
        c.dragPosition = &dragAt;
        return c;
    }
    // Does not delete an earlier list, so a test that makes a second one deletes the first itself.
    // The frame at the end means the first layout, and any request waiting for it, is done on
    // return.
    DayContinuousList *make(DayContinuousList::Config config, QSize size = QSize(400, 600))
    {
        list = new DayContinuousList(std::move(config), home, clock);
        list->setGeometry(QRect(QPoint(0, 0), size));
        list->show();
        frame();
        return list;
    }
    void frame()
    {
        settle();
        ui::FrameScheduler::instance().runFrame();
        settle();
    }
    // The item index is the distance in days from the anchor: with the anchor on the 10th, the
    // 13th has index 3 and the 9th has index -1. A day without a rectangle gives NaN, which equals
    // nothing, so an equality check fails for it instead of passing by chance.
    double topOf(const CivilDate &day) const
    {
        const auto r = list->scrollView()->itemRect(day.dayNumber() - list->anchor().dayNumber());
        return r ? r->top() : std::nan("");
    }
    // The drag position is given to the list in window coordinates, while the tests think in list
    // coordinates.
    QPoint inWindow(QPointF local) const { return list->mapTo(window.get(), local.toPoint()); }
    // Writes an image only when the environment names a directory, so a normal run leaves no
    // files. The image has twice the pixels with a device pixel ratio of 2, so the list paints in
    // its usual coordinates but at double resolution.
    void saveList(const QString &name)
    {
        const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR");
        if (dir.isEmpty())
            return;
        QImage image(list->size() * 2, QImage::Format_ARGB32);
        image.setDevicePixelRatio(2);
        image.fill(Qt::white);
        QPainter painter(&image);
        list->render(&painter);
        painter.end();
        image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }

    std::map<CivilDate, QList<CalendarEvent>> events;
    // Two values count as the same when both are empty or both hold the same id. The ids are
    // compared only after both sides are known to agree on having a value.
    ui::ValueNotifier<std::optional<CalendarEvent>> dragged{std::nullopt, [](const auto &a, const auto &b) {
                                                                return a.has_value() == b.has_value() && (!a || a->id() == b->id());
                                                            }};
    ui::ValueNotifier<std::optional<QPointF>> dragAt;
    std::vector<CivilDate> topDays;
    std::vector<DayDateRange> ranges;
    std::vector<CivilDate> painted;
    std::vector<std::pair<QString, CivilDate>> drops;
    std::vector<DayEventPresentation> cardPresentations;
    DayContinuousList *list = nullptr;
};

constexpr CivilDate kMarch10{2026, 3, 10};

TEST_F(ContinuousListTest, RevealingABuiltDayPutsItsTopAtTheTopStoppingAtTheEnds)
{
    open(true);
    events[{2026, 3, 11}] = {listEvent("a", {2026, 3, 11}), listEvent("b", {2026, 3, 11})};
    auto c = base(kMarch10);
    c.agenda = true;
    make(c);
    // The day has to be built already, because only then is revealing it a matter of scrolling; a
    // day that is not built becomes the new anchor.
    ASSERT_NE(list->sectionOf({2026, 3, 13}), nullptr);
    const double offset = list->scrollView()->position().offset();
    list->requestReveal_({2026, 3, 13}, false);
    EXPECT_EQ(topOf({2026, 3, 13}), 0);
    EXPECT_EQ(list->anchor(), kMarch10) << "a built day scrolls";
    EXPECT_GT(list->scrollView()->position().offset(), offset);
    EXPECT_EQ(list->currentDate(), (CivilDate{2026, 3, 13}));

    // Near the last day the offset stops at the end of the range.
    delete list;
    // Only three days are left from this anchor and they do not fill the view, so the 31st cannot
    // reach the top. The offset stops at its maximum and the day stays at or below the upper edge.
    make(base({9999, 12, 29}));
    list->requestReveal_({9999, 12, 31}, false);
    const ui::ScrollPosition &position = list->scrollView()->position();
    EXPECT_EQ(position.offset(), position.maxOffset());
    EXPECT_GE(topOf({9999, 12, 31}), 0);
    // And before the first one.
    delete list;
    // Here the anchor is the third day of the range, so the first day has index -2 and lies at a
    // negative offset. It can still reach the top exactly, at the smallest offset there is.
    make(base({1, 1, 3}));
    list->requestReveal_({1, 1, 1}, false);
    EXPECT_EQ(topOf({1, 1, 1}), 0);
    EXPECT_EQ(list->scrollView()->position().offset(), list->scrollView()->position().minOffset());
}

TEST_F(ContinuousListTest, AFarDayOrAResetBecomesTheAnchorWithEarlierDaysAbove)
{
    open(true);
    auto c = base(kMarch10);
    c.agenda = true;
    make(c);
    // Five years away, so it cannot be among the built days and the reveal has to re-anchor.
    const CivilDate far{2031, 3, 10};
    list->requestReveal_(far, false);
    frame();
    EXPECT_EQ(list->anchor(), far);
    EXPECT_EQ(list->scrollView()->position().offset(), 0);
    EXPECT_EQ(topOf(far), 0);
    EXPECT_EQ(list->currentDate(), far);
    // The anchor's top is at offset 0, so a negative offset shows the days before it. This proves
    // that the new anchor is not the upper end of the list.
    list->scrollView()->position().jumpTo(-30);
    frame();
    EXPECT_NE(list->sectionOf(far.addDays(-1)), nullptr);
    EXPECT_EQ(topDays.back(), far.addDays(-1));

    // A reset re-anchors even at a built day.
    const CivilDate near = far.addDays(2);
    // Makes sure the day could have been reached by scrolling, so that the new anchor can only be
    // due to the reset flag.
    ASSERT_NE(list->sectionOf(near), nullptr);
    list->requestReveal_(near, true);
    frame();
    EXPECT_EQ(list->anchor(), near);
    EXPECT_EQ(list->scrollView()->position().offset(), 0);
}

TEST_F(ContinuousListTest, RevealsDuringAFrameKeepTheLastAndOneBetweenFramesRunsAtOnce)
{
    open(true);
    make(base(kMarch10));
    {
        // While this object lives the code counts as being inside a frame, so both requests are
        // put off and the second replaces the first.
        ui::FramePhase layout;
        list->requestReveal_({2026, 3, 12}, false);
        list->requestReveal_({2026, 3, 14}, false);
    }
    EXPECT_NE(topOf({2026, 3, 14}), 0) << "nothing moves inside the frame";
    frame();
    EXPECT_EQ(topOf({2026, 3, 14}), 0);
    EXPECT_EQ(list->currentDate(), (CivilDate{2026, 3, 14}));

    list->requestReveal_({2026, 3, 12}, false);
    // No frame has run since the request, so it was carried out within the call.
    EXPECT_EQ(topOf({2026, 3, 12}), 0);

    // Through a controller attached later: only the latest request waits.
    delete list;
    list = nullptr;
    DayContinuousListController controller;
    // No list is attached yet, so the controller keeps the request; the next one takes its place.
    controller.revealDate({2026, 5, 1});
    controller.revealDate({2026, 6, 1}, true);
    auto c = base(kMarch10);
    c.controller = &controller;
    make(c);
    EXPECT_EQ(controller.list(), list);
    EXPECT_EQ(list->anchor(), (CivilDate{2026, 6, 1}));
    // One re-anchoring, not two: the request for May was never carried out.
    EXPECT_EQ(list->viewportGeneration(), 1);
    delete list;
    list = nullptr;
    // The list detaches itself on destruction, so a controller that lives longer is not left with
    // a dangling pointer.
    EXPECT_EQ(controller.list(), nullptr);
}

TEST_F(ContinuousListTest, TheInspectorsFirstFrameBuildsOnlyTheVisibleDays)
{
    open(true);
    DayContinuousListController controller;
    auto c = base(kMarch10);
    c.agenda = true;
    c.deferPrefetch = true;
    c.controller = &controller;
    // Built by hand instead of through make, since make runs a frame and the state before the
    // first frame is the point here.
    list = new DayContinuousList(c, home, clock);
    list->setGeometry(0, 0, 400, 600);
    list->show();
    settle();
    EXPECT_EQ(list->cacheExtent(), 0);
    // Each built day has to begin above the lower edge at 600; one that begins further down would
    // have been built in advance.
    for (qint64 index : list->scrollView()->builtIndices())
        EXPECT_LT(list->scrollView()->itemRect(index)->top(), 600) << index;
    ui::FrameScheduler::instance().runFrame();
    settle();
    EXPECT_EQ(list->cacheExtent(), DayContinuousList::prefetchExtent);
    // The day before the anchor lies above the view, so only the restored cache extent can have
    // built it.
    EXPECT_NE(list->sectionOf(kMarch10.addDays(-1)), nullptr);

    // A re-anchoring defers again; a deferral overtaken by a newer one gives way.
    controller.revealDate({2027, 1, 1}, true);
    // The extent drops to zero within the call, so the re-anchored view starts with its visible
    // days alone.
    EXPECT_EQ(list->cacheExtent(), 0);
    controller.revealDate({2027, 2, 1}, true);
    // A single frame follows two deferrals. The extent has to come back with it, and the older
    // deferral must not undo or repeat that.
    ui::FrameScheduler::instance().runFrame();
    EXPECT_EQ(list->cacheExtent(), DayContinuousList::prefetchExtent);
    EXPECT_EQ(list->anchor(), (CivilDate{2027, 2, 1}));
    // Both requests were carried out, as a list was attached and no frame was in progress; compare
    // the single generation when requests wait in the controller.
    EXPECT_EQ(list->viewportGeneration(), 2);
}

TEST_F(ContinuousListTest, TheTopDayStaysAtTheTopWhenContentAboveItChanges)
{
    open(true);
    DayContinuousListController controller;
    auto c = base(kMarch10);
    c.controller = &controller;
    make(c);
    list->requestReveal_({2026, 3, 12}, false);
    frame();
    ASSERT_EQ(topOf({2026, 3, 12}), 0);
    // Three cards more on the day above the top one, then the holder's alignment.
    for (int i = 0; i < 3; ++i)
        events[{2026, 3, 11}].append(listEvent(QStringLiteral("n%1").arg(i), {2026, 3, 11}));
    // Asked for before the list reads the events again, while the 12th is still at the top. The
    // three new cards add 150 pixels above it, which would otherwise push it down.
    controller.preserveDateAlignment({2026, 3, 12});
    // The event table is a plain map and tells nobody of the change; the settings write is what
    // brings the list to look again.
    testing_support::await(repository->updateSettings(Json{{"showCompleted", true}}));
    frame();
    frame();
    EXPECT_EQ(topOf({2026, 3, 12}), 0);
    EXPECT_EQ(list->currentDate(), (CivilDate{2026, 3, 12}));
    // A day not at the top is left where it is.
    list->scrollView()->position().jumpTo(list->scrollView()->position().offset() + 30);
    frame();
    // The list moved on by 30, so the top of the 12th is now above the view. Keeping its alignment
    // must not pull it back to 0.
    const double moved = topOf({2026, 3, 12});
    controller.preserveDateAlignment({2026, 3, 12});
    frame();
    EXPECT_EQ(topOf({2026, 3, 12}), moved);
}

TEST_F(ContinuousListTest, ABusyDayBuildsOnlyTheCardsWithinReachAndKeepsItsHeight)
{
    open(true);
    // Numbers are padded to three digits so that sorting the names as text also sorts them by
    // number.
    for (int i = 0; i < 200; ++i)
        events[kMarch10].append(listEvent(QStringLiteral("busy%1").arg(i, 3, 10, QLatin1Char('0')), kMarch10));
    make(base(kMarch10));
    // Names the cards that are built and mounted at the moment. From "card-busy007-2026-03-10" it
    // takes the seven characters after "card-", which gives "busy007".
    const auto builtCards = [this] {
        QStringList ids;
        for (QWidget *card : list->findChildren<QWidget *>(QRegularExpression(QStringLiteral("^card-busy"))))
            if (ui::isMounted(card))
                ids << card->objectName().mid(5, 7);
        ids.sort();
        return ids;
    };
    // 600 px of view and 300 px of cache extent below hold 18 cards of 50.
    QStringList built = builtCards();
    ASSERT_FALSE(built.isEmpty());
    EXPECT_EQ(built.first(), QStringLiteral("busy000"));
    // A little more than the 18 worked out above, to leave room for a card cut by an edge.
    EXPECT_LE(built.size(), 20);
    const double height = list->sectionOf(kMarch10)->height();
    EXPECT_GE(height, 200 * 50);
    const double top = topOf(kMarch10);

    // Far into the day: the early cards go, the ones around the view come.
    list->scrollView()->position().jumpTo(5000);
    frame();
    built = builtCards();
    ASSERT_FALSE(built.isEmpty());
    // The view now covers 5000 to 5600, and with 300 more on both sides 4700 to 5900. At 50 a card
    // that is about numbers 94 to 117, well within the two bounds.
    EXPECT_GT(built.first(), QStringLiteral("busy080"));
    EXPECT_LT(built.last(), QStringLiteral("busy125"));
    // Cards that are not built still count towards the height. If they did not, the scroll range
    // would jump as cards come and go.
    EXPECT_EQ(list->sectionOf(kMarch10)->height(), height);
    EXPECT_EQ(topOf(kMarch10), top - 5000);
}

TEST_F(ContinuousListTest, ASectionShowingOnePixelOrLessIsNotTheTopDay)
{
    open(true);
    auto c = base(kMarch10);
    c.agenda = true;
    make(c);
    // Scrolling by this height less one leaves one pixel of the first day in view, which makes the
    // 11th the top day; with two pixels left the 10th still counts.
    const double first = list->sectionOf(kMarch10)->height();
    for (const auto &[shown, top] : std::vector<std::pair<double, CivilDate>>{{1, {2026, 3, 11}}, {2, kMarch10}}) {
        list->scrollView()->position().jumpTo(first - shown);
        frame();
        ASSERT_FALSE(topDays.empty());
        EXPECT_EQ(topDays.back(), top) << shown;
    }
}

TEST_F(ContinuousListTest, TheRangeIsReportedOnlyOnChange)
{
    open(true);
    auto c = base(kMarch10);
    c.agenda = true;
    make(c);
    // The first layout reports once, and the counts below build on that.
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges.back().first, kMarch10);
    // One pixel further the same days are in view, so neither of the two frames may report again.
    list->scrollView()->position().jumpTo(1);
    frame();
    frame();
    EXPECT_EQ(ranges.size(), 1u);
    list->scrollView()->position().jumpTo(200);
    frame();
    EXPECT_EQ(ranges.size(), 2u);
    EXPECT_GT(ranges.back().first, kMarch10);
}

TEST_F(ContinuousListTest, StripRowsOnAPhoneHostFillSevenRowsAtLeast)
{
    open(false);
    auto c = base(kMarch10);
    c.strips = true;
    struct Case {
        int height;
        double row;
    };
    // A seventh of 600 is 85.7, cut to 85. A seventh of 400 is only 57.1, so the least height of
    // 72 applies.
    for (const Case k : {Case{600, 85}, Case{400, 72}}) {
        delete list;
        make(c, QSize(400, k.height));
        EXPECT_EQ(list->stripRowHeight(), k.row) << k.height;
        EXPECT_EQ(list->sectionOf(kMarch10)->height(), int(k.row));
    }
}

TEST_F(ContinuousListTest, APointerInTheUpperPillScrollsUpEveryTickUntilItLeaves)
{
    open(true);
    make(base(kMarch10));
    // Starts from a round offset, so that the steps can be read directly from the difference.
    list->scrollView()->position().jumpTo(500);
    frame();
    dragged.setValue(listEvent("x", kMarch10));
    EXPECT_TRUE(list->pill(-1)->isVisible());
    // The pill is centred: 400 less a width of 132 leaves 268, half of it on either side, hence
    // the left edge at 134.
    const QRectF upper = DayContinuousList::scrollIndicatorRect(list->size(), -1);
    EXPECT_EQ(upper, QRectF(134, 8, 132, 26));
    dragAt.setValue(QPointF(inWindow({200, 8})));
    EXPECT_EQ(list->autoScrollDirection(), -1);
    // The step grows as the pointer nears the edge. At 8 pixels from the top, 48 of a reach of 56
    // remain, so the step is 48/56 of 12, about 10.3 upwards. At 30 from the bottom, 26 remain,
    // giving about 5.6 downwards.
    const double step = -12.0 * 48 / 56;
    EXPECT_DOUBLE_EQ(list->autoScrollStepNow(), step);
    clock.advance(16);
    EXPECT_DOUBLE_EQ(list->scrollView()->position().offset(), 500 + step);
    // A tick comes every 16 ms, so these 32 ms add two steps to the first one, three in all.
    clock.advance(32);
    EXPECT_DOUBLE_EQ(list->scrollView()->position().offset(), 500 + 3 * step);
    // Deeper into the lower pill the step is larger and downwards.
    dragAt.setValue(QPointF(inWindow({200, 600 - 30})));
    EXPECT_DOUBLE_EQ(list->autoScrollStepNow(), 12.0 * 26 / 56);
    // Leaving the pills stops at once.
    dragAt.setValue(QPointF(inWindow({200, 300})));
    EXPECT_FALSE(list->isAutoScrolling());
    EXPECT_EQ(list->autoScrollDirection(), 0);
    const double stopped = list->scrollView()->position().offset();
    // Time enough for several ticks, none of which may move the list any more.
    clock.advance(100);
    EXPECT_EQ(list->scrollView()->position().offset(), stopped);
    dragged.setValue(std::nullopt);
    EXPECT_FALSE(list->pill(-1)->isVisible());
}

TEST_F(ContinuousListTest, ADropOnAPillMovesNothingAndOnADayHandsItOn)
{
    // The window is taller than the list, which leaves room below it for the widget the drag
    // starts from.
    open(true, QSize(420, 760));
    auto c = base(kMarch10);
    c.agenda = true;
    make(c, QSize(420, 600));
    // A card dragged from below the list, as the holder drives the list.
    auto *source = new QWidget(home);
    source->setGeometry(10, 650, 100, 40);
    source->show();
    ui::DragSource::Config drag;
    const CalendarEvent moved = listEvent("m", {2026, 3, 20});
    drag.data = [moved] { return ui::DragData::of(DayEventDrag{moved, {2026, 3, 20}}); };
    // Plays the part of the holder: the drag source reports the start, the moves and the end, and
    // these are passed on through the two notifiers the list watches.
    drag.onStarted = [this, moved](const ui::DragStartDetails &d) {
        dragged.setValue(moved);
        dragAt.setValue(d.position);
    };
    drag.onUpdate = [this](QPointF at) { dragAt.setValue(at); };
    drag.onEnd = [this](const ui::DragEndDetails &) {
        dragged.setValue(std::nullopt);
        dragAt.setValue(std::nullopt);
    };
    new ui::DragSource(source, drag, clock);
    settle();

    // A whole drag with the mouse. The first move stays on the source and only gets the drag
    // going; the next two reach the target and move one pixel on it, so the target has seen the
    // pointer before the release.
    auto dragTo = [&](QPoint listPoint) {
        QTest::mousePress(source, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseMove(window.get(), source->mapTo(window.get(), QPoint(40, 20)));
        QTest::mouseMove(window.get(), inWindow(listPoint));
        QTest::mouseMove(window.get(), inWindow(listPoint + QPoint(1, 0)));
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, inWindow(listPoint + QPoint(1, 0)));
        settle();
    };
    const double before = list->scrollView()->position().offset();
    // On a list 420 wide the upper pill spans 144 to 276 across and 8 to 34 down, so this point is
    // inside it. A day lies underneath, but the pill takes the drop.
    dragTo(QPoint(200, 20));
    EXPECT_TRUE(drops.empty());
    EXPECT_FALSE(list->isAutoScrolling());
    EXPECT_EQ(list->scrollView()->position().offset(), before);

    // Twenty pixels below the top of the 12th, away from both pills, so the drop belongs to that
    // day.
    dragTo(QPoint(200, qRound(topOf({2026, 3, 12})) + 20));
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0], (std::pair<QString, CivilDate>{QStringLiteral("m"), {2026, 3, 12}}));
}

TEST_F(ContinuousListTest, AnEmptyDayIsFortyEightHighOnAPhoneAndEightInAgendaStyle)
{
    open(false);
    for (const auto &[agenda, height] : std::vector<std::pair<bool, int>>{{false, 48}, {true, 8}}) {
        delete list;
        auto c = base(kMarch10);
        c.agenda = agenda;
        make(c);
        // The 11th has no events, so it is shown as a gap that carries the day in its name.
        QWidget *gap = list->findChild<QWidget *>(QStringLiteral("day-continuous-empty-2026-03-11"));
        ASSERT_NE(gap, nullptr) << agenda;
        EXPECT_EQ(gap->height(), height) << agenda;
    }
    EXPECT_EQ(list->scrollView()->leadingInset(), 0);
}

TEST_F(ContinuousListTest, ATapOnACardWhilePaintingPaintsItsDay)
{
    open(false);
    events[kMarch10] = {listEvent("p", kMarch10)};
    auto c = base(kMarch10);
    c.painting = true;
    make(c);
    settle();
    QWidget *card = list->findChild<QWidget *>(QStringLiteral("card-p-2026-03-10"));
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The card lets the press through to what holds it.
    QWidget *hit = window->childAt(card->mapTo(window.get(), card->rect().center()));
    ASSERT_NE(hit, nullptr);
    ASSERT_NE(hit, card);
    // The click is sent to the widget found under the pointer. Converting the position with mapTo
    // needs that widget to be an ancestor of the card, which is what letting the press through
    // amounts to.
    QTest::mouseClick(hit, Qt::LeftButton, {}, card->mapTo(hit, card->rect().center()));
    settle();
    clock.advance(400);
    settle();
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_EQ(painted[0], kMarch10);
    EXPECT_EQ(list->currentDate(), kMarch10);
}

TEST_F(ContinuousListTest, AWeatherAnswerForAnOldKeyIsDropped)
{
    testing_support::FakeWeatherService weather;
    // Declared after the service it installs, and so destroyed before it.
    testing_support::InstalledWeatherService installed(weather);
    weather.response = forecastResponse();
    testing_support::await(repository->updateSettings(
        Json{{"japan", Json{{"showWeather", true}, {"weatherLocationQuery", "Tokyo"}}}}));
    open(true);
    auto c = base({2026, 1, 1});
    c.agenda = true;
    make(c);
    settle();
    // One request covers the three days; it is not one call per day.
    EXPECT_EQ(weather.calls, 1);
    EXPECT_EQ(list->weatherByDate().size(), 3);
    EXPECT_TRUE(list->weatherKey().contains(QStringLiteral("Tokyo")));
    EXPECT_NE(list->findChild<QWidget *>(QStringLiteral("day-agenda-weather-2026-01-02")), nullptr);

    // Answers are kept back from here, so the request for Osaka is still open when the settings
    // change again.
    weather.hold();
    testing_support::await(repository->updateSettings(Json{{"japan", Json{{"weatherLocationQuery", "Osaka"}}}}));
    settle();
    EXPECT_TRUE(list->weatherByDate().isEmpty()) << "a new key empties the map at once";
    const QString osaka = list->weatherKey();
    testing_support::await(repository->updateSettings(Json{{"japan", Json{{"showWeather", false}}}}));
    settle();
    // Switching the weather off changes the key as well, so the Osaka request now belongs to an
    // old key.
    EXPECT_NE(list->weatherKey(), osaka);
    // Lets the late answer in. It carries a usable forecast for three days, so only the comparison
    // of keys keeps the map empty.
    weather.release();
    settle();
    EXPECT_TRUE(list->weatherByDate().isEmpty());
}

TEST_F(ContinuousListTest, RendersTheListAndStripLayouts)
{
    testing_support::FakeWeatherService weather;
    testing_support::InstalledWeatherService installed(weather);
    weather.response = forecastResponse();
    struct Case {
        const char *language;
        bool desktop;
        bool strips;
    };
    for (const Case k : {Case{"en", true, false}, Case{"en", true, true}, Case{"ja", false, false}, Case{"ja", false, true},
                         Case{"ja", true, true}, Case{"en", false, true}}) {
        // Deleted before the window is reset, because the list is a child of a page inside it; the
        // other way round the pointer would dangle and be deleted again.
        delete list;
        list = nullptr;
        window.reset();
        testing_support::await(repository->updateSettings(
            Json{{"language", k.language}, {"showLunar", true}, {"showHolidays", true},
                 {"japan", Json{{"showWeather", true}, {"weatherLocationQuery", "Tokyo"}, {"showRokuyou", true}}}}));
        open(k.desktop, QSize(420, 640));
        events.clear();
        for (int d = 0; d < 6; ++d) {
            const CivilDate day{2026, 1, 1 + d};
            // The six days get 0, 1, 6, 0, 1 and 2 events, so each picture shows empty, ordinary
            // and crowded days together.
            for (int i = 0; i < (d % 3) + (d == 2 ? 4 : 0); ++i)
                events[day].append(listEvent(QStringLiteral("%1-%2").arg(d).arg(i), day));
        }
        auto c = base({2026, 1, 1});
        c.strips = k.strips;
        // Filled labels replace the blank widgets of the base configuration so that the cards can
        // be seen. Only the list presentation gets a fixed height; in strips the height is left to
        // the layout.
        c.eventBuilder = [](const CalendarEvent &event, const CivilDate &, DayEventPresentation presentation, QWidget *parent) -> QWidget * {
            auto *card = new QLabel(event.title(), parent);
            card->setAutoFillBackground(true);
            QPalette pal = card->palette();
            pal.setColor(QPalette::Window, QColor(0xDD, 0xE6, 0xF8));
            card->setPalette(pal);
            card->setMargin(6);
            if (presentation == DayEventPresentation::list)
                card->setFixedHeight(44);
            return card;
        };
        make(c, QSize(420, 640));
        settle();
        frame();
        // The name tells the cases apart, for example "day_list_en_desktop_strips". The pictures
        // are for looking at; the check that follows only makes sure the first day was built.
        saveList(QStringLiteral("day_list_%1_%2_%3")
                     .arg(QLatin1String(k.language), k.desktop ? QStringLiteral("desktop") : QStringLiteral("phone"),
                          k.strips ? QStringLiteral("strips") : QStringLiteral("list")));
        EXPECT_NE(list->sectionOf({2026, 1, 1}), nullptr);
    }
}

} // namespace
