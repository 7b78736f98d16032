#include "month_agenda_fixture.h"

#include "shared/presentation/calendar/agenda/month_agenda_scroll_hints.h"

namespace {

using month_agenda_testing::MonthAgendaFixture;

QStringList hintKeys(int from, int to)
{
    QStringList keys;
    for (int i = from; i < to; ++i)
        keys << QStringLiteral("r%1").arg(i);
    return keys;
}

// A list of 40-pixel rows in a viewport 100 high; frames run only when the test says.
class MonthAgendaScrollHintsTest : public MonthAgendaFixture {
public:
    void SetUp() override
    {
        MonthAgendaFixture::SetUp();
        ui::FrameScheduler::instance().setHeld(true);
    }

    MonthAgendaScrollHints *openHints(MonthAgendaScrollHints::Config config, int height = 100)
    {
        open(true, {200, height});
        hints = new MonthAgendaScrollHints(std::move(config), window.get(), clock);
        hints->setGeometry(0, 0, 200, height);
        hints->setContent(new QWidget);
        show();
        frame();
        return hints;
    }

    void frame()
    {
        ui::FrameScheduler::instance().runFrame();
        settle();
    }

    MonthAgendaScrollHints::Config rows(QStringList keys, CivilDate date = {2026, 3, 10})
    {
        MonthAgendaScrollHints::Config c;
        c.date = date;
        c.keys = std::move(keys);
        return c;
    }

    MonthAgendaScrollHints *hints = nullptr;
};

TEST_F(MonthAgendaScrollHintsTest, CaptureAnchorsTheVisibleRowsAndRestoreFollowsTheFirstSurvivor)
{
    const std::optional<std::vector<double>> none;
    // Scrolled to 80: rows 2, 3 and 4 are on screen (row 4 only partly).
    const MonthAgendaScrollPosition at80 = MonthAgendaScrollHints::capture(hintKeys(0, 8), none, 40, 80, 0, 100);
    const MonthAgendaScrollPosition expected{80, {{"r2", 0}, {"r3", 40}, {"r4", 80}}};
    EXPECT_EQ(at80, expected);
    // At the top nothing is anchored.
    EXPECT_TRUE(MonthAgendaScrollHints::capture(hintKeys(0, 8), none, 40, 0, 0, 100).anchors.empty());
    // Given heights count instead of 40 each.
    const std::vector<double> heights{60, 60, 60, 60};
    const MonthAgendaScrollPosition measured = MonthAgendaScrollHints::capture(hintKeys(0, 4), heights, 40, 70, 0, 50);
    const MonthAgendaScrollPosition expectedMeasured{70, {{"r1", -10}}};
    EXPECT_EQ(measured, expectedMeasured);

    struct Case {
        const char *name;
        QStringList keys;
        double max;
        double target;
    } cases[] = {
        {"first row deleted", hintKeys(1, 8), 180, 40},
        {"row added above", QStringList{"new"} + hintKeys(0, 8), 260, 120},
        {"first visible row gone, second stays", QStringList{"r0", "r1", "r3", "r4"}, 60, 40},
        {"all visible rows gone: old offset", QStringList{"r0", "r1", "r5", "r6", "r7"}, 100, 80},
        {"all visible rows gone, clamped", QStringList{"r0", "r1", "r5"}, 20, 20},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MonthAgendaScrollHints::restoreTarget(at80, c.keys, none, 40, 0, c.max), c.target) << c.name;
}

TEST_F(MonthAgendaScrollHintsTest, TheSameDayKeepsItsPlaceAndAnotherDayStartsAtTheTop)
{
    openHints(rows(hintKeys(0, 8)));
    ui::ScrollPosition &position = hints->position();
    EXPECT_EQ(position.maxOffset(), 220);

    // Scrolled so that the third row is at the top; the first row goes.
    position.jumpTo(80);
    hints->setConfig(rows(hintKeys(1, 8)));
    frame();
    EXPECT_EQ(position.offset(), 40);

    // At the top a row added above keeps the offset at 0, so it shows.
    position.jumpTo(0);
    hints->setConfig(rows(QStringList{"new"} + hintKeys(1, 8)));
    frame();
    EXPECT_EQ(position.offset(), 0);

    // Every visible row deleted: the old offset as far as the new extent allows.
    position.jumpTo(120);
    hints->setConfig(rows(QStringList{"new", "r1"}));
    frame();
    EXPECT_EQ(position.offset(), 0);
    hints->setConfig(rows(hintKeys(0, 8)));
    frame();
    position.jumpTo(120);
    hints->setConfig(rows(QStringList{"r0", "r1", "x1", "x2", "x3", "x4"}));
    frame();
    EXPECT_EQ(position.offset(), 120);

    // Another date with the same keys starts at the top.
    hints->setConfig(rows(QStringList{"r0", "r1", "x1", "x2", "x3", "x4"}, {2026, 3, 11}));
    frame();
    EXPECT_EQ(position.offset(), 0);
    EXPECT_FALSE(hints->capturedPosition().has_value());
}

TEST_F(MonthAgendaScrollHintsTest, HintsFollowTheOffsetAndSmallOverflowOnlyCountsWhenCompact)
{
    // 110 of rows in a viewport of 100: too little to hint in the normal form.
    MonthAgendaScrollHints::Config normal = rows({});
    normal.heights = std::vector<double>{40, 40, 30};
    normal.keys = hintKeys(0, 3);
    openHints(normal);
    EXPECT_FALSE(hints->hintUp());
    EXPECT_FALSE(hints->hintDown());
    EXPECT_EQ(hints->scrollBar(), nullptr);
    EXPECT_EQ(hints->gutter(), 0);

    MonthAgendaScrollHints::Config compact = normal;
    compact.compact = true;
    openHints(compact);
    ASSERT_NE(hints->scrollBar(), nullptr);
    EXPECT_FALSE(hints->hintUp());
    EXPECT_TRUE(hints->hintDown());
    // The gutters take a quarter of the height, at most 18.
    EXPECT_EQ(hints->gutter(), 18);
    EXPECT_EQ(hints->viewportHeight(), 64);

    // A long normal list: the hints follow the scrolling.
    openHints(rows(hintKeys(0, 8)));
    EXPECT_FALSE(hints->hintUp());
    EXPECT_TRUE(hints->hintDown());
    hints->position().jumpTo(100);
    EXPECT_TRUE(hints->hintUp());
    EXPECT_TRUE(hints->hintDown());
    hints->position().jumpTo(220);
    EXPECT_TRUE(hints->hintUp());
    EXPECT_FALSE(hints->hintDown());
    EXPECT_EQ(hints->upHint()->objectName(), QStringLiteral("month-agenda-scroll-up"));
    EXPECT_TRUE(hints->upHint()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

} // namespace
