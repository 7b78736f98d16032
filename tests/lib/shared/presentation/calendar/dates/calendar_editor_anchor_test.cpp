/*
 * Checks which on-screen rectangle a calendar day or event resolves to, and which context menu a
 * point opens. Each test puts plain widgets in one shown window, attaches anchors to them and
 * queries the registry held by the window's scope. Expected rectangles come from the widgets' own
 * geometry mapped to the window, so they follow scrolling, moving and showing. The fixture
 * installs a fake clock before it creates the scope and removes it after each test. Several tests
 * keep one resolved source and read it again after the widgets change, because a source must track
 * changes without a new lookup.
 */
#include "shared/presentation/calendar/dates/calendar_editor_anchor.h"

#include "shared/app/ticker_mode.h"
#include "shared/utils/clock.h"

#include <QGraphicsOpacityEffect>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

const CivilDate kAnchorDay{2026, 3, 14};
const CivilDate kOtherDay{2026, 3, 15};

// Two events built with the same id differ only in their occurrence key, which is how a test makes
// two cards of one series. Without a key the event has no occurrence at all.
CalendarEvent anchoredEvent(const QString &id, std::optional<QString> occurrence = std::nullopt)
{
    CalendarEvent::Fields f;
    f.id = id;
    f.calendarId = QStringLiteral("mirvo:LOCAL");
    f.title = QStringLiteral("Lunch");
    f.start = QStringLiteral("2026-03-14T03:00:00.000Z");
    f.end = QStringLiteral("2026-03-14T04:00:00.000Z");
    f.occurrenceKey = std::move(occurrence);
    return CalendarEvent(std::move(f));
}

// The geometry is in the parent's coordinates. The explicit show is needed because Qt leaves a
// child hidden when it is added to a parent that is already visible.
QWidget *placedIn(QWidget *parent, QRect geometry)
{
    auto *w = new QWidget(parent);
    w->setGeometry(geometry);
    w->show();
    return w;
}

// A shown window whose root carries the application's anchor scope.
class EditorAnchorTest : public ::testing::Test {
protected:
    // The clock goes in first, so the scope and whatever the window starts find the fake one. The
    // wait for exposure matters because clicks are sent to the window's native handle.
    void SetUp() override
    {
        Clock::setInstance(&clock);
        window.resize(400, 300);
        scope = new CalendarEditorAnchorScope(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        // The count is read while the fake clock is still installed: a test that leaves a timer
        // running fails here. The instance is then cleared so that no global pointer to this
        // fixture's member remains.
        EXPECT_EQ(clock.pendingTimers(), 0);
        Clock::setInstance(nullptr);
    }

    CalendarEditorAnchorRegistry &registry() { return *scope->registry(); }
    // Leaving the event empty is what makes this a date's anchor. Tests that need an event's
    // anchor construct it directly.
    CalendarEditorAnchor *dateAnchor(QWidget *host, int priority = CalendarEditorAnchor::datePriority,
                                     CivilDate date = kAnchorDay, std::function<void(QPointF)> menu = {})
    {
        return new CalendarEditorAnchor(host, {date, std::nullopt, priority, std::move(menu)});
    }
    // The full rectangle of the widget in window coordinates, not clipped by a viewport or by the
    // window. The widget must be a descendant of the window for mapTo to work.
    QRectF inView(const QWidget *w) const { return QRectF(w->mapTo(&window, QPoint(0, 0)), QSizeF(w->size())); }
    void click(QWidget *w, QPoint p)
    {
        // The press goes to the window rather than to the widget, so Qt itself picks the receiver
        // under the point, as with a real mouse.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, w->mapTo(&window, p));
    }

    // Declared before the window so that it is destroyed after it.
    FakeClock clock;
    QWidget window;
    CalendarEditorAnchorScope *scope = nullptr;
};

} // namespace

TEST_F(EditorAnchorTest, OnlyWhatIsOnScreenResolves)
{
    const struct {
        const char *name;
        // Builds the anchor's host below the stage.
        std::function<QWidget *(QWidget *stage)> build;
        // The one expected answer for all three lookups: resolveSource, resolve and containsDateAt
        // must agree.
        bool resolves;
    } cases[] = {
        {"shown",
         [](QWidget *stage) {
             return placedIn(stage, {20, 20, 80, 40});
         },
         true},
        {"beyond the window",
         [](QWidget *stage) {
             // Qt counts this widget as shown, but its left edge at 420 is past the window's width
             // of 400.
             return placedIn(stage, {420, 20, 80, 40});
         },
         false},
        {"hidden ancestor",
         [](QWidget *stage) {
             QWidget *box = placedIn(stage, {0, 0, 200, 200});
             QWidget *cell = placedIn(box, {20, 20, 80, 40});
             box->hide();
             return cell;
         },
         false},
        {"opacity 0",
         [](QWidget *stage) {
             // An opacity effect changes painting only: the cell still reports itself visible, so
             // a visibility check alone would accept it.
             QWidget *box = placedIn(stage, {0, 0, 200, 200});
             auto *effect = new QGraphicsOpacityEffect(box);
             effect->setOpacity(0);
             box->setGraphicsEffect(effect);
             return placedIn(box, {20, 20, 80, 40});
         },
         false},
        {"a page of a stack behind the current one",
         [](QWidget *stage) {
             auto *stack = new QStackedWidget(stage);
             stack->setGeometry(0, 0, 200, 200);
             // The first page added becomes the current one, so the page added next lies behind
             // it.
             stack->addWidget(new QWidget);
             auto *page = new QWidget;
             stack->addWidget(page);
             stack->show();
             QWidget *cell = placedIn(page, {20, 20, 80, 40});
             // Shown by hand, as a kept-alive page might be: still not the current one.
             page->show();
             return cell;
         },
         false},
        {"tickers off",
         [](QWidget *stage) {
             QWidget *box = placedIn(stage, {0, 0, 200, 200});
             ui::setTickersEnabled(box, false);
             return placedIn(box, {20, 20, 80, 40});
         },
         false},
        {"scrolled out of its viewport",
         [](QWidget *stage) {
             auto *scroll = new QScrollArea(stage);
             scroll->setGeometry(0, 0, 200, 150);
             auto *content = new QWidget;
             content->resize(180, 1000);
             scroll->setWidget(content);
             scroll->show();
             // The cell starts at row 600 of the content and the viewport is at most 150 high, so
             // nothing of it shows at scroll position 0, although Qt still calls it visible.
             return placedIn(content, {20, 600, 80, 40});
         },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto *stage = placedIn(&window, {0, 0, 400, 300});
        QWidget *cell = c.build(stage);
        dateAnchor(cell);
        // Taken from the unclipped geometry, so a hidden or scrolled-away cell is still probed
        // where it would be: (60, 40) for the shown case, (460, 40) for the one beyond the window.
        const QPointF centre = inView(cell).center();
        const std::optional<CalendarEditorAnchorSource> source = registry().resolveSource(kAnchorDay);
        EXPECT_EQ(source.has_value(), c.resolves);
        EXPECT_EQ(bool(registry().resolve(kAnchorDay)), c.resolves);
        EXPECT_EQ(registry().containsDateAt(centre, &window), c.resolves);
        if (c.resolves) {
            EXPECT_EQ(source->rect(), inView(cell));
            EXPECT_EQ(source->viewId(), &window);
            // Left and top edges belong to it, right and bottom do not.
            EXPECT_TRUE(registry().containsDateAt(inView(cell).topLeft(), &window));
            // The cell spans x from 20 to 100, and QRectF gives exactly 100 as its right edge, one
            // past the last pixel column.
            EXPECT_FALSE(registry().containsDateAt(inView(cell).topRight(), &window));
            EXPECT_FALSE(registry().containsDateAt(centre, nullptr));
            EXPECT_FALSE(registry().resolveSource(kOtherDay));
        }
        // All cases anchor the same day, so a stage left behind could answer for the next case.
        delete stage;
    }
}

TEST_F(EditorAnchorTest, ASourceKeepsItsLastRectangleWhileScrolledAwayAndFollowsItBack)
{
    auto *scroll = new QScrollArea(&window);
    scroll->setGeometry(10, 10, 200, 150);
    auto *content = new QWidget;
    content->resize(180, 1000);
    scroll->setWidget(content);
    scroll->show();
    QWidget *cell = placedIn(content, {20, 40, 80, 40});
    dateAnchor(cell);

    const std::optional<CalendarEditorAnchorSource> source = registry().resolveSource(kAnchorDay);
    ASSERT_TRUE(source);
    const QRectF first = inView(cell);
    EXPECT_EQ(source->rect(), first);

    // The cell's top moves to 40 - 400 = -360 in the viewport, wholly out of sight, so the source
    // falls back on the rectangle it reported before.
    scroll->verticalScrollBar()->setValue(400);
    EXPECT_EQ(source->rect(), first);
    EXPECT_EQ(source->viewId(), &window);

    // Now the top is at 40 - 30 = 10 and the whole cell shows again, 30 pixels higher than at
    // first.
    scroll->verticalScrollBar()->setValue(30);
    EXPECT_EQ(source->rect(), first.translated(0, -30));

    // Partly scrolled out: the part that shows.
    scroll->verticalScrollBar()->setValue(50);
    // At 50 the cell's top is at -10: its first 10 rows are cut off and 30 of its 40 remain,
    // starting at the viewport's top edge.
    const QRectF viewport = inView(scroll->viewport());
    EXPECT_EQ(source->rect(), inView(cell).intersected(viewport));
    EXPECT_EQ(source->rect().top(), viewport.top());

    // The anchor goes: the source stays usable with what it saw last.
    const QRectF last = source->rect();
    delete cell;
    EXPECT_EQ(source->rect(), last);
}

TEST_F(EditorAnchorTest, AnEventResolvesToItsDateUntilItsOwnCardShows)
{
    const CalendarEvent lunch = anchoredEvent(QStringLiteral("e1"), QStringLiteral("2026-03-14"));
    QWidget *cell = placedIn(&window, {20, 20, 120, 100});
    dateAnchor(cell);
    QWidget *card = placedIn(&window, {200, 20, 150, 30});
    card->hide();
    new CalendarEditorAnchor(card, {kAnchorDay, lunch, CalendarEditorAnchor::datePriority, {}});
    // Another occurrence of the series is another card.
    QWidget *otherCard = placedIn(&window, {200, 100, 150, 30});
    // This card stays shown throughout with the same event id, so matching by id alone would
    // wrongly pick it while the right card is hidden.
    new CalendarEditorAnchor(otherCard, {kAnchorDay,
                                         anchoredEvent(QStringLiteral("e1"), QStringLiteral("2026-03-21")),
                                         CalendarEditorAnchor::datePriority,
                                         {}});

    const std::optional<CalendarEditorAnchorSource> source = registry().resolveSource(kAnchorDay, &lunch);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->rect(), inView(cell));
    // The source was resolved while the card was hidden and is not looked up again: reading its
    // rectangle must notice the better anchor.
    card->show();
    EXPECT_EQ(source->rect(), inView(card));
    // An event anchor is never a date's.
    EXPECT_EQ(registry().resolveSource(kAnchorDay)->rect(), inView(cell));
    // The card's centre is (275, 35), while the date cell ends at x = 140, so no date lies under
    // that point.
    EXPECT_FALSE(registry().containsDateAt(inView(card).center(), &window));
}

TEST_F(EditorAnchorTest, TheAnchorPressedLastWinsElseTheHigherPriority)
{
    QWidget *monthCell = placedIn(&window, {20, 20, 100, 80});
    QWidget *compactCell = placedIn(&window, {250, 20, 30, 30});
    // Registered before the month cell on purpose: the month cell's first win then comes from
    // priority, not from being registered first.
    dateAnchor(compactCell, CalendarEditorAnchor::compactCellPriority);
    dateAnchor(monthCell, CalendarEditorAnchor::datePriority);

    EXPECT_EQ(registry().resolveSource(kAnchorDay)->rect(), inView(monthCell));
    // A press outranks priority: the compact cell now wins although its priority is the lower one.
    click(compactCell, {5, 5});
    EXPECT_EQ(registry().resolveSource(kAnchorDay)->rect(), inView(compactCell));
    click(monthCell, {5, 5});
    EXPECT_EQ(registry().resolveSource(kAnchorDay)->rect(), inView(monthCell));
}

TEST_F(EditorAnchorTest, OnePressStampsEveryAnchorUnderItWithOneNumber)
{
    QWidget *outer = placedIn(&window, {10, 10, 300, 200});
    QWidget *middle = placedIn(outer, {10, 10, 200, 150});
    QWidget *inner = placedIn(middle, {10, 10, 100, 100});
    CalendarEditorAnchor *anchors[] = {dateAnchor(outer), dateAnchor(middle), dateAnchor(inner)};

    // The point is (35, 35) in the window, inside all three nested hosts.
    click(inner, {5, 5});
    const int first = registry().sequence();
    click(inner, {6, 6});
    // The second press raises the number by one, not by three, and the three anchors share it.
    // Comparing with the first value keeps the check free of the starting number.
    for (CalendarEditorAnchor *anchor : anchors)
        EXPECT_EQ(anchor->activation(), first + 1);
    EXPECT_EQ(registry().sequence(), first + 1);
}

TEST_F(EditorAnchorTest, AContextMenuIsTheSmallestDateUnderThePointerAndNoneOverAnEvent)
{
    QStringList opened;
    QPointF openedAt;
    const auto menu = [&](const QString &name) {
        // The name is captured by value because the returned function outlives the argument. The
        // two results are captured by reference and must outlive the anchors' use of them.
        return [&opened, &openedAt, name](QPointF at) {
            opened << name;
            openedAt = at;
        };
    };
    QWidget *week = placedIn(&window, {10, 10, 380, 200});
    QWidget *day = placedIn(week, {20, 20, 100, 150});
    QWidget *card = placedIn(day, {5, 40, 90, 30});
    dateAnchor(week, CalendarEditorAnchor::datePriority, kAnchorDay, menu(QStringLiteral("week")));
    dateAnchor(day, CalendarEditorAnchor::datePriority, kAnchorDay, menu(QStringLiteral("day")));
    new CalendarEditorAnchor(card,
                             {kAnchorDay, anchoredEvent(QStringLiteral("e1")), CalendarEditorAnchor::datePriority, {}});

    // The centre (80, 85) is also inside the day and the week, which both have menus, yet the
    // event on top yields none instead of falling through to them.
    EXPECT_FALSE(registry().contextMenuAt(inView(card).center(), &window));
    EXPECT_FALSE(registry().contextMenuAt(inView(day).topLeft(), nullptr));

    // Before the menu is asked for, the outer one registered first wins the date.
    EXPECT_EQ(registry().resolveSource(kAnchorDay)->rect(), inView(week));
    // This is (33, 33), above the card, whose top is at 70, so no event is in the way.
    const QPointF overDay = inView(day).topLeft() + QPointF(3, 3);
    const std::function<void(QPointF)> open = registry().contextMenuAt(overDay, &window);
    ASSERT_TRUE(open);
    open(QPointF(77, 88));
    EXPECT_EQ(opened, QStringList{QStringLiteral("day")});
    EXPECT_EQ(openedAt, QPointF(77, 88));
    // Opening its menu made it the last one acted on.
    EXPECT_EQ(registry().resolveSource(kAnchorDay)->rect(), inView(day));

    // Gone from under the first position: the menu no longer opens.
    day->move(200, 20);
    // The returned function checks the point it was looked up with, (33, 33), not the one passed
    // now. The week still covers that point, but its menu must not open in the day's place.
    open(QPointF(1, 1));
    EXPECT_EQ(opened.size(), 1);

    // A higher priority wins over a smaller area.
    QWidget *header = placedIn(week, {300, 0, 80, 200});
    dateAnchor(header, CalendarEditorAnchor::headerPriority, kAnchorDay, menu(QStringLiteral("header")));
    QWidget *slot = placedIn(header, {0, 0, 20, 20});
    dateAnchor(slot, CalendarEditorAnchor::datePriority, kAnchorDay, menu(QStringLiteral("slot")));
    // The slot covers 400 square pixels and the header 16000, so area alone would choose the slot.
    // An empty function would throw when called here.
    registry().contextMenuAt(inView(slot).center(), &window)(QPointF());
    EXPECT_EQ(opened.last(), QStringLiteral("header"));
}

TEST_F(EditorAnchorTest, AnAnchorRegistersWithTheNearestScopeAndFollowsItsWidget)
{
    // The settings preview has its own scope: its dates never anchor the real editor.
    QWidget *preview = placedIn(&window, {0, 0, 200, 200});
    auto *previewScope = new CalendarEditorAnchorScope(preview);
    QWidget *previewCell = placedIn(preview, {10, 10, 50, 50});
    CalendarEditorAnchor *anchor = dateAnchor(previewCell);
    EXPECT_EQ(anchor->registry(), previewScope->registry());
    EXPECT_FALSE(registry().resolveSource(kAnchorDay));
    EXPECT_TRUE(previewScope->registry()->resolveSource(kAnchorDay));
    EXPECT_FALSE(registry().containsDateAt(inView(previewCell).center(), &window));

    // Moved out of the preview and shown again: the application's.
    previewCell->setParent(&window);
    // Qt hides a widget when its parent changes, so it must be shown again before it can resolve.
    previewCell->show();
    EXPECT_EQ(anchor->registry(), &registry());
    // The anchor has left the old registry rather than being listed in both.
    EXPECT_EQ(previewScope->registry()->anchorCount(), 0);
    EXPECT_TRUE(registry().resolveSource(kAnchorDay));

    // The workspace makes a scope only where none lies above it.
    QWidget *workspace = placedIn(&window, {0, 0, 10, 10});
    EXPECT_EQ(CalendarEditorAnchorScope::ensure(workspace), &registry());
    QWidget bare;
    CalendarEditorAnchorRegistry *own = CalendarEditorAnchorScope::ensure(&bare);
    ASSERT_TRUE(own);
    // The second call finds the scope made by the first instead of stacking another on the same
    // widget.
    EXPECT_EQ(CalendarEditorAnchorScope::ensure(&bare), own);

    // The preview's scope goes with the preview; its anchors forget it.
    QWidget *kept = placedIn(preview, {10, 10, 50, 50});
    CalendarEditorAnchor *keptAnchor = dateAnchor(kept, CalendarEditorAnchor::datePriority, kOtherDay);
    const std::optional<CalendarEditorAnchorSource> source = previewScope->registry()->resolveSource(kOtherDay);
    ASSERT_TRUE(source);
    // Only the scope is deleted; the preview and the kept cell live on, so the cell's geometry can
    // still be compared.
    delete previewScope;
    EXPECT_EQ(keptAnchor->registry(), nullptr);
    // The rectangle is first read after the registry has gone, so the source must still answer
    // without it.
    EXPECT_EQ(source->rect(), inView(kept));
}
