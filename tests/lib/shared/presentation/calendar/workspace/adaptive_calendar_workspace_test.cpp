/*
 * Checks the split between a calendar and an agenda, first as plain arithmetic on the fraction,
 * then in a real window. The fixture opens a workspace around a small probe view, drags the handle
 * with mouse events and compares geometry, the stored preference, the accessible text and what the
 * probe was told. A fraction places the middle of the 20-pixel divider, so at width 840 the
 * calendar gets fraction * 840 - 10, held between 0 and 820. A drag lives in liveFraction() until
 * the release settles and stores it.
 */
#include "shared/app/ticker_mode.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/workspace/adaptive_calendar_workspace.h"
#include "support/calendar_shell_fixture.h"

#include <QAccessible>
#include <QPainter>
#include <QVBoxLayout>
#include <limits>

namespace {

namespace split = adaptive_workspace;

// What stands for the calendar: it asks whether the agenda shows beside it.
class SidebarProbe : public ui::View {
public:
    explicit SidebarProbe(QWidget *parent = nullptr) : ui::View(parent) { markNeedsRebuild(); }
    bool visible = false;
    int rebuilds = 0;

protected:
    void rebuild() override
    {
        ++rebuilds;
        // The probe marks itself for a rebuild only in its constructor, so a later change of
        // visible depends on a rebuild asked for from outside. Counting the rebuilds shows
        // needless ones as well as missing ones.
        visible = AdaptiveCalendarWorkspace::isAgendaSidebarVisibleOf(this);
        // The painted text depends on visible, so a rebuild has to ask for a repaint too.
        update();
    }
    // Something to see in the renders: a frame and what it knows.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const ColorScheme &s = ui::Theme::read(this).scheme();
        p.fillRect(rect(), ui::roleColor(s.primaryContainer));
        p.setPen(ui::roleColor(s.onPrimaryContainer));
        // A one-pixel pen draws its right and bottom edges one pixel outside the rectangle, so
        // without the -1 they would fall outside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        p.drawText(rect(), Qt::AlignCenter, visible ? QStringLiteral("calendar, agenda beside") : QStringLiteral("calendar"));
    }
};

// Each test calls show() first: the helpers below go through window and workspace, which do not
// point at anything useful before that.
class AdaptiveWorkspaceTest : public testing_support::CalendarShellFixture {
public:
    void show(int width, bool showAgenda = true)
    {
        open([this, showAgenda](QWidget *page) {
            auto *column = new QVBoxLayout(page);
            column->setContentsMargins(0, 0, 0, 0);
            // The probe goes into the workspace as its calendar and is kept in a field too, so a
            // test can ask it what it was told.
            probe = new SidebarProbe;
            workspace = new AdaptiveCalendarWorkspace(probe, {&controller, nullptr, showAgenda, {}}, page);
            column->addWidget(workspace);
        }, QSize(width, 600));
    }

    // Drags the handle by dx in ten moves, then releases it.
    void dragHandle(int dx)
    {
        QWindow *w = window->windowHandle();
        // The events go to the window, not to the handle, so the point has to be in window
        // coordinates. It is read afresh for each drag because the handle has moved since the last
        // one.
        const QPoint from = workspace->handle()->mapTo(window.get(), workspace->handle()->rect().center());
        QTest::mousePress(w, Qt::LeftButton, {}, from);
        // Multiplying before dividing makes the tenth move land exactly on dx: for -250 the steps
        // are -25, -50 and so on to -250.
        for (int i = 1; i <= 10; ++i)
            QTest::mouseMove(w, from + QPoint(dx * i / 10, 0));
        QTest::mouseRelease(w, Qt::LeftButton, {}, from + QPoint(dx, 0));
        settle();
    }

    // The stored value (the settings keep every preference, defaults included).
    std::optional<double> storedSplit() const
    {
        const PreferenceValue *v = repository->workspace().settings().japan().stored(QStringLiteral("duoWorkspaceSplitFraction"));
        // A stored value of another type gives a null pointer here and so reads as nothing stored.
        const double *d = v ? std::get_if<double>(v) : nullptr;
        return d ? std::optional<double>(*d) : std::nullopt;
    }

    QString handleValue() const
    {
        QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(workspace->handle());
        return a11y ? a11y->text(QAccessible::Value) : QString();
    }

    MonthCalendarController controller{CivilDate{2026, 3, 14}};
    // Both pointers turn null by themselves when the window takes its widgets down; show() fills
    // them again.
    QPointer<AdaptiveCalendarWorkspace> workspace;
    QPointer<SidebarProbe> probe;
};

TEST(AdaptiveWorkspaceSplit, LeadingPercentageSnapAndSteps)
{
    // 840 wide: 820 usable.
    EXPECT_DOUBLE_EQ(split::leading(0.5, 840), 410);
    // 0 * 840 - 10 would be -10 and 1 * 840 - 10 would be 830, so both ends are clamped to the
    // usable 0 to 820.
    EXPECT_DOUBLE_EQ(split::leading(0, 840), 0);
    EXPECT_DOUBLE_EQ(split::leading(1, 840), 820);
    EXPECT_EQ(split::percentage(0.5, 840), QStringLiteral("50%"));
    // 164 of 820 is exactly 20 %; 0.5 % rounds away from zero.
    const double atSnap = (164 + 10) / 840.0;
    EXPECT_EQ(split::percentage(atSnap, 840), QStringLiteral("20%"));
    EXPECT_EQ(split::percentage((13 + 10) / 840.0, 840), QStringLiteral("2%"));
    struct Case {
        double fraction, settled;
    };
    // Both snap points are inclusive: 164 of 820 is 20 % and closes the calendar, 656 is 80 % and
    // closes the agenda. A fraction 0.002 higher, 1.68 pixels, or one pixel less, 655, is left as
    // it was.
    for (const Case &c : {Case{atSnap, 0}, Case{atSnap + 0.002, atSnap + 0.002}, Case{(656 + 10) / 840.0, 1},
                          Case{(655 + 10) / 840.0, (655 + 10) / 840.0}, Case{0.5, 0.5}})
        EXPECT_DOUBLE_EQ(split::settled(c.fraction, 840), c.settled) << c.fraction;
    // A collapsed side reopens from its snap point.
    EXPECT_NEAR(split::adjusted(0, 0.05, 840), (0.25 * 820 + 10) / 840, 1e-12);
    // A closed agenda counts from 80 % in both directions: a step down gives 75 %, and the step up
    // two lines below gives 85 %.
    EXPECT_NEAR(split::adjusted(1, -0.05, 840), (0.75 * 820 + 10) / 840, 1e-12);
    EXPECT_NEAR(split::adjusted(0.5, 0.05, 840), (0.55 * 820 + 10) / 840, 1e-12);
    EXPECT_NEAR(split::adjusted(1, 0.05, 840), (0.85 * 820 + 10) / 840, 1e-12);
    // What is stored: any finite number clamped, anything else the middle.
    EXPECT_EQ(split::storedFraction(std::nullopt), 0.5);
    EXPECT_EQ(split::storedFraction(std::numeric_limits<double>::infinity()), 0.5);
    EXPECT_EQ(split::storedFraction(std::numeric_limits<double>::quiet_NaN()), 0.5);
    EXPECT_EQ(split::storedFraction(1.7), 1.0);
    EXPECT_EQ(split::storedFraction(-2), 0.0);
}

TEST_F(AdaptiveWorkspaceTest, SplitsFrom840WithTwoEqualPanes)
{
    // One pixel under the threshold the agenda pane and the handle still exist, only hidden, and
    // the calendar has the full width.
    show(839);
    EXPECT_FALSE(workspace->splitOn());
    EXPECT_FALSE(workspace->agendaPane()->isVisible());
    EXPECT_FALSE(workspace->handle()->isVisible());
    EXPECT_EQ(workspace->calendarPane()->width(), 839);
    EXPECT_FALSE(probe->visible);
    window.reset();
    settle();

    show(840);
    EXPECT_TRUE(workspace->splitOn());
    EXPECT_EQ(workspace->objectName(), QStringLiteral("adaptive-calendar-workspace"));
    EXPECT_EQ(workspace->calendarPane()->objectName(), QStringLiteral("adaptive-calendar-pane"));
    EXPECT_EQ(workspace->agendaPane()->objectName(), QStringLiteral("adaptive-agenda-pane"));
    EXPECT_EQ(workspace->calendarPane()->geometry(), QRect(0, 0, 410, 600));
    EXPECT_EQ(workspace->dividerRect(), QRect(410, 0, 20, 600));
    EXPECT_EQ(workspace->agendaPane()->geometry(), QRect(430, 0, 410, 600));
    EXPECT_EQ(workspace->handle()->objectName(), QStringLiteral("adaptive-calendar-divider"));
    // The handle is centred on the divider but is 44 wide against 20, so it reaches 12 pixels over
    // each pane.
    EXPECT_EQ(workspace->handle()->geometry(), QRect(410 + 10 - 22, 300 - 38, 44, 76));
    EXPECT_EQ(workspace->handle()->look(), split::DividerHandle::Look::drag);
    EXPECT_EQ(handleValue(), QStringLiteral("50%"));
    EXPECT_EQ(workspace->handle()->increasedValueText(), QStringLiteral("55%"));
    EXPECT_EQ(workspace->handle()->decreasedValueText(), QStringLiteral("45%"));
    QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(workspace->handle());
    ASSERT_TRUE(a11y);
    EXPECT_EQ(a11y->role(), QAccessible::Slider);
    EXPECT_EQ(a11y->text(QAccessible::Name), english(QStringLiteral("ui.adaptive.calendar.workspace.resize_calendar_and_agenda")));
    EXPECT_TRUE(probe->visible);
    saveRender(QStringLiteral("adaptive_workspace_840"));
}

TEST_F(AdaptiveWorkspaceTest, ReleasedNarrowTheCalendarSnapsShutAndTheAgendaStaysBeside)
{
    show(840);
    // 410 -> 160: 150 of 820 is under the 20 % snap.
    dragHandle(-250);
    EXPECT_EQ(storedSplit(), 0.0);
    // The live fraction exists only during a drag; after the release the stored one decides the
    // layout.
    EXPECT_FALSE(workspace->liveFraction());
    EXPECT_EQ(workspace->calendarPane()->width(), 0);
    // Inert: not drawn, not hit, not read out, tickers off.
    EXPECT_FALSE(workspace->calendarPane()->isVisible());
    EXPECT_FALSE(ui::tickersEnabled(probe));
    // The divider keeps its 20 pixels at the left edge, so the agenda begins at 20 and gets all
    // 820 usable ones.
    EXPECT_EQ(workspace->agendaPane()->geometry(), QRect(20, 0, 820, 600));
    EXPECT_EQ(workspace->handle()->look(), split::DividerHandle::Look::calendarCollapsed);
    // Centred on the divider the handle would start at 10 - 22 = -12, so it is held at the
    // window's edge. On the other side 808 becomes 796 in the same way.
    EXPECT_EQ(workspace->handle()->x(), 0);
    EXPECT_TRUE(probe->visible);
    saveRender(QStringLiteral("adaptive_workspace_calendar_collapsed"));

    // One step up reopens it at 25 %.
    QAccessible::queryAccessibleInterface(workspace->handle())->actionInterface()->doAction(
        QAccessibleActionInterface::increaseAction());
    settle();
    ASSERT_TRUE(storedSplit());
    // The step starts from the 20 % snap point and adds 5 %: 205 of 820 pixels, stored as 215 /
    // 840.
    EXPECT_NEAR(*storedSplit(), (0.25 * 820 + 10) / 840, 1e-9);
    EXPECT_EQ(handleValue(), QStringLiteral("25%"));
    EXPECT_TRUE(workspace->calendarPane()->isVisible());
    EXPECT_EQ(workspace->calendarPane()->width(), 205);
    EXPECT_TRUE(ui::tickersEnabled(probe));
}

TEST_F(AdaptiveWorkspaceTest, ReleasedWideTheAgendaSnapsShutAndIsNoLongerBeside)
{
    show(840);
    // Read after show(), so the rebuilds of the first layout are not counted.
    const int rebuildsBefore = probe->rebuilds;
    // Moving without crossing a snap point tells the calendar nothing new.
    dragHandle(30);
    EXPECT_EQ(probe->rebuilds, rebuildsBefore);
    // The first drag left the calendar at 440, so this one ends at 690 of 820, about 84 % and past
    // the 80 % snap.
    dragHandle(250);
    EXPECT_EQ(storedSplit(), 1.0);
    EXPECT_EQ(workspace->calendarPane()->width(), 820);
    EXPECT_FALSE(workspace->agendaPane()->isVisible());
    EXPECT_EQ(workspace->handle()->look(), split::DividerHandle::Look::agendaCollapsed);
    EXPECT_EQ(workspace->handle()->x(), 840 - 44);
    EXPECT_FALSE(probe->visible);
    EXPECT_EQ(handleValue(), QStringLiteral("100%"));
    EXPECT_EQ(workspace->handle()->decreasedValueText(), QStringLiteral("75%"));
}

TEST_F(AdaptiveWorkspaceTest, BrokenStoredFractionsReadAsTheMiddleAndLargeOnesAsOne)
{
    struct Case {
        const char *name;
        Json stored;
        int calendarWidth;
    };
    // 0.25 gives 0.25 * 840 - 10 = 200 pixels, about 24 % of 820, so it is above the snap point
    // and the calendar stays open.
    const std::vector<Case> cases = {
        {"text", Json("wide"), 410},
        {"infinity", Json(std::numeric_limits<double>::infinity()), 410},
        {"not a number", Json(std::numeric_limits<double>::quiet_NaN()), 410},
        {"1.7", Json(1.7), 820},
        {"0.25", Json(0.25), 200},
    };
    show(840);
    for (const Case &c : cases) {
        testing_support::await(repository->updateSettings(Json{{"japan", {{"duoWorkspaceSplitFraction", c.stored}}}}));
        settle();
        EXPECT_EQ(workspace->calendarPane()->width(), c.calendarWidth) << c.name;
    }
}

TEST_F(AdaptiveWorkspaceTest, AFailedWriteShowsTheMessageAndTheStoredSplit)
{
    show(840);
    // The failure is set after show(), so that it meets the write made by the drag. That drag asks
    // for 510 pixels, and the layout has to fall back to the stored 410.
    storage->failNextWrites = 1;
    dragHandle(100);
    EXPECT_EQ(shownMessage(), english(QStringLiteral("common.save.failed.retained")));
    EXPECT_EQ(workspace->calendarPane()->width(), 410);
    EXPECT_EQ(handleValue(), QStringLiteral("50%"));
    EXPECT_EQ(storedSplit(), 0.5);
}

TEST_F(AdaptiveWorkspaceTest, WithoutTheAgendaTheCalendarTakesEverythingAndADragIsDropped)
{
    show(1000);
    // Counted before the press, so a write during the drag would show up as well as one at the
    // release.
    const int writesBefore = storage->writes;
    QWindow *w = window->windowHandle();
    const QPoint from = workspace->handle()->mapTo(window.get(), workspace->handle()->rect().center());
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    for (int i = 1; i <= 5; ++i)
        QTest::mouseMove(w, from + QPoint(20 * i, 0));
    settle();
    ASSERT_TRUE(workspace->liveFraction());
    // Half of the 980 usable pixels is 490, so anything above it means the pane follows the
    // pointer before the release.
    EXPECT_GT(workspace->calendarPane()->width(), 490);

    // The agenda is taken away while the button is still down, so the release further below comes
    // for a drag that no longer exists.
    workspace->setInputs({&controller, nullptr, false, {}});
    settle();
    EXPECT_FALSE(workspace->liveFraction());
    EXPECT_FALSE(workspace->splitOn());
    EXPECT_EQ(workspace->calendarPane()->width(), 1000);
    EXPECT_FALSE(probe->visible);
    QTest::mouseRelease(w, Qt::LeftButton, {}, from + QPoint(100, 0));
    settle();
    // The release writes nothing: the drag had gone.
    EXPECT_EQ(storedSplit(), 0.5);
    EXPECT_EQ(storage->writes, writesBefore);
}

} // namespace
