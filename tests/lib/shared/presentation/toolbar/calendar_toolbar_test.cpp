/*
 * Checks which items the calendar toolbar shows, what it reports when they are pressed, and how
 * its animations run over time. The fixture opens a home page with the toolbar at its bottom, and
 * the callbacks in its inputs record each choice together with the number of open routes at that
 * moment. Items that do not fit on the bar are reached through a sheet, which is a route of its
 * own and has to close before the choice is reported. Animation tests advance the clock in small
 * steps and compare values just before and after the expected end. Loops that open several windows
 * reset the window between rounds.
 */
#include "shared/presentation/settings/settings_guide_coordinator.h"
#include "shared/presentation/toolbar/calendar_toolbar.h"
#include "shared/presentation/toolbar/settings_guide_pulse.h"
#include "shared/presentation/toolbar/toolbar_voice_region.h"
#include "support/calendar_shell_fixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QVBoxLayout>
#include <vector>

namespace {

using testing_support::CalendarShellFixture;
using Item = CalendarToolbarItem;

// A toolbar at the bottom of the home page, recording what it is asked to do.
class CalendarToolbarTest : public CalendarShellFixture {
public:
    // The stretch takes the free height above, so the toolbar keeps its own height at the bottom
    // edge. The configuration is captured by value because the page is built inside open().
    void show(ToolbarConfiguration configuration, Item current = Item::monthView)
    {
        open([this, configuration, current](QWidget *page) {
            auto *column = new QVBoxLayout(page);
            column->setContentsMargins(0, 0, 0, 0);
            column->addStretch(1);
            toolbar = new CalendarToolbar(inputs(configuration, current), page);
            column->addWidget(toolbar);
        });
    }

    // Used both for the first build and for later setInputs() calls, so that the recording
    // callbacks stay connected after an update.
    CalendarToolbar::Inputs inputs(ToolbarConfiguration configuration, Item current)
    {
        CalendarToolbar::Inputs in{std::move(configuration), current};
        in.onSelected = [this](Item item) {
            selected.push_back(item);
            // Route depth at the moment of the callback: 1 means just the home page, 2 would mean
            // that the sheet is still open. It is -1 if there is no navigator.
            routesWhenSelected = nav ? int(nav->routes().size()) : -1;
        };
        in.onOpenToolbarSettings = [this] {
            ++settingsOpened;
            routesWhenSettingsOpened = nav ? int(nav->routes().size()) : -1;
        };
        return in;
    }

    calendar_toolbar::ItemButton *itemButton(Item item) const
    {
        // The cast is unchecked and relies on the bar's item buttons being ItemButton objects. Ask
        // only for items that are on the bar, since a null button stays null here.
        return static_cast<calendar_toolbar::ItemButton *>(toolbar->button(item));
    }

    // Looked up anew at each call, so it turns null once the sheet has been deleted.
    calendar_toolbar::MoreSheet *sheet() const { return window->findChild<calendar_toolbar::MoreSheet *>(); }

    // A QPointer becomes null by itself when resetting the window destroys the toolbar.
    QPointer<CalendarToolbar> toolbar;
    std::vector<Item> selected;
    int settingsOpened = 0;
    // The starting value -1 also shows that the callback has not run yet.
    int routesWhenSelected = -1;
    int routesWhenSettingsOpened = -1;
};

// The order counts: with a split of 7, the first seven go on the bar, while today and yearView are
// left for the sheet.
const QList<Item> kNine = {Item::addEvent, Item::settings,  Item::search, Item::memo,    Item::dayView,
                           Item::weekView, Item::monthView, Item::today,  Item::yearView};

TEST_F(CalendarToolbarTest, ItemsFillTheBarUntilTheSplitAndTheRestGoToTheSheet)
{
    struct Case {
        const char *name;
        ToolbarConfiguration configuration;
        QList<Item> onBar;
        bool more;
    };
    // Eight items stay on the bar in spite of the split of 7, because the eighth takes the cell
    // that the more button would need. With nine, seven items and the more button fill those eight
    // cells.
    const std::vector<Case> cases = {
        {"no items", ToolbarConfiguration({}, 7), {}, false},
        {"the default eight with split 7", ToolbarConfiguration::defaultConfiguration(),
         ToolbarConfiguration::defaultConfiguration().items(), false},
        {"nine with split 7", ToolbarConfiguration(kNine, 7), kNine.first(7), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        show(c.configuration);
        EXPECT_EQ(toolbar->barItems(), c.onBar);
        for (Item item : c.onBar) {
            QAbstractButton *b = toolbar->button(item);
            ASSERT_TRUE(b);
            EXPECT_EQ(b->objectName(), QStringLiteral("toolbar-") + calendar_toolbar_item::name(item));
            EXPECT_EQ(b->toolTip(), english(toolbar_items::labelKey(item)));
            EXPECT_EQ(b->height(), CalendarToolbar::cellHeight);
        }
        // The more button must be null, not merely hidden, when every item fits.
        EXPECT_EQ(bool(toolbar->moreButton()), c.more);
        if (c.onBar.isEmpty()) {
            // Nothing at all: no bar to press, nothing to hold for voice input.
            EXPECT_EQ(toolbar->size(), QSize(0, 0));
            EXPECT_FALSE(toolbar->bar());
            EXPECT_FALSE(toolbar->findChild<ToolbarVoiceRegion *>());
            EXPECT_TRUE(toolbar->findChildren<QAbstractButton *>().isEmpty());
        } else {
            EXPECT_EQ(toolbar->height(), CalendarToolbar::barHeight);
            // The whole bar lies in the hold-to-talk region.
            ASSERT_TRUE(toolbar->voiceRegion());
            EXPECT_EQ(toolbar->voiceRegion()->child(), toolbar->bar());
            EXPECT_EQ(toolbar->voiceRegion()->geometry(), toolbar->rect());
            // The cells share the width equally.
            const int cells = int(c.onBar.size()) + (c.more ? 1 : 0);
            // A tolerance of one pixel is needed because widths are whole numbers. For example,
            // 411 divided by 8 gives 51 here, while some cells have to be 52 to fill the bar.
            EXPECT_NEAR(toolbar->button(c.onBar.first())->width(), toolbar->width() / cells, 1);
        }
        if (c.more) {
            EXPECT_EQ(toolbar->moreButton()->objectName(), QStringLiteral("toolbar-more"));
            EXPECT_EQ(toolbar->moreButton()->toolTip(), english(QStringLiteral("ui.event.image.gallery.more")));
            click(toolbar->moreButton());
            ASSERT_TRUE(sheet());
            EXPECT_TRUE(sheet()->row(Item::today));
            EXPECT_TRUE(sheet()->row(Item::yearView));
            // An item that is already on the bar is not repeated in the sheet.
            EXPECT_FALSE(sheet()->row(Item::memo));
        }
        // Destroying the window ends this case, so that the next show() starts with an empty one.
        window.reset();
        settle();
    }
}

TEST_F(CalendarToolbarTest, OnlyTheCalendarViewsCarryASelectedState)
{
    const QList<Item> items = {Item::dayView, Item::weekView, Item::monthView, Item::yearView, Item::today};
    for (Item current : items) {
        SCOPED_TRACE(calendar_toolbar_item::name(current).toStdString());
        // Five items are below the split of 7, so each has a button on the bar and itemButton()
        // finds it.
        show(ToolbarConfiguration(items, 7), current);
        for (Item item : items) {
            calendar_toolbar::ItemButton *b = itemButton(item);
            // yearView and today count as ordinary buttons: they never become checkable, not even
            // when they are the current item.
            const bool view = item == Item::dayView || item == Item::weekView || item == Item::monthView;
            EXPECT_EQ(b->isCheckable(), view) << calendar_toolbar_item::name(item).toStdString();
            EXPECT_EQ(b->isChecked(), view && item == current);
            // The pill still marks the current item, year included.
            EXPECT_EQ(b->pillValue(), item == current ? 1.0 : 0.0);
        }
        window.reset();
        settle();
    }
}

TEST_F(CalendarToolbarTest, ThePillMovesToTheNewViewOver220Milliseconds)
{
    // The first build shows the pill at its end value at once; it takes a later change of the
    // current item to start the animation.
    show(ToolbarConfiguration::defaultConfiguration(), Item::dayView);
    calendar_toolbar::ItemButton *day = itemButton(Item::dayView);
    calendar_toolbar::ItemButton *week = itemButton(Item::weekView);
    const QColor primary = ui::roleColor(theme->value().scheme().primary);
    EXPECT_EQ(day->glyph()->effectiveColor(), primary);

    // No time has passed when the colours are compared below, so the glyph colours switch at once
    // while the pills still have to move.
    toolbar->setInputs(inputs(ToolbarConfiguration::defaultConfiguration(), Item::weekView));
    // The buttons stay; only their pills move.
    EXPECT_EQ(itemButton(Item::dayView), day);
    EXPECT_EQ(week->glyph()->effectiveColor(), primary);
    EXPECT_NE(day->glyph()->effectiveColor(), primary);
    // Halfway through, one pill is shrinking while the other grows, so both values lie strictly
    // between 0 and 1.
    advance(110);
    EXPECT_GT(day->pillValue(), 0.0);
    EXPECT_LT(day->pillValue(), 1.0);
    EXPECT_GT(week->pillValue(), 0.0);
    EXPECT_LT(week->pillValue(), 1.0);
    // Now 210 of the 220 milliseconds have passed and the new pill must not be full yet. The last
    // 10 bring both pills to exact end values, which pins the duration from both sides.
    advance(100);
    EXPECT_LT(week->pillValue(), 1.0);
    advance(10);
    EXPECT_EQ(day->pillValue(), 0.0);
    EXPECT_EQ(week->pillValue(), 1.0);
}

TEST_F(CalendarToolbarTest, OpenByNameSelectsOnlyOfferedItems)
{
    show(ToolbarConfiguration::defaultConfiguration());
    // Names are matched exactly, including case: "Memo" is refused where "memo" is accepted. Names
    // that are unknown or not offered cause no callback at all.
    const std::vector<std::pair<QString, std::vector<Item>>> cases = {
        {QStringLiteral("lunarBirthday"), {}},
        {QStringLiteral("calendar"), {}},
        {QStringLiteral("Memo"), {}},
        {QStringLiteral("memo"), {Item::memo}},
        // Not on the bar, but offered: the owner opens it all the same.
        {QStringLiteral("dateCalculator"), {Item::dateCalculator}},
    };
    for (const auto &[name, expected] : cases) {
        // Emptied for each name, because the callback only ever appends.
        selected.clear();
        toolbar->openFeature(name);
        EXPECT_EQ(selected, expected) << name.toStdString();
    }
}

TEST_F(CalendarToolbarTest, TheSheetClosesBeforeItsChoiceRuns)
{
    // yearView is current but lies in the sheet, so the test can check the mark on a sheet row.
    show(ToolbarConfiguration(kNine, 7), Item::yearView);
    click(toolbar->button(Item::memo));
    EXPECT_EQ(selected, std::vector<Item>{Item::memo});
    selected.clear();

    click(toolbar->moreButton());
    ASSERT_TRUE(sheet());
    // The home page and the sheet, which is a route of its own.
    EXPECT_EQ(nav->routes().size(), 2);
    // The current item's row is marked; the other is not.
    EXPECT_TRUE(sheet()->row(Item::yearView)->isChecked());
    EXPECT_FALSE(sheet()->row(Item::today)->isChecked());
    EXPECT_EQ(sheet()->row(Item::today)->text(), english(QStringLiteral("toolbar.today")));
    // Without a name, findChild() returns the first label it finds, so the title must come before
    // other labels in the sheet.
    auto *title = sheet()->findChild<QLabel *>();
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), english(QStringLiteral("settings.toolbar.style")));
    // Leaves time for the opening animation, so that the saved picture shows the sheet fully open.
    advance(400);
    saveRender(QStringLiteral("toolbar_more_sheet"));
    click(sheet()->row(Item::today));
    EXPECT_EQ(selected, std::vector<Item>{Item::today});
    // Only the home page was left when the callback ran. A page opened by the choice therefore
    // lands on the home page, not on a sheet that is about to go.
    EXPECT_EQ(routesWhenSelected, 1);
    // The closed sheet fades out and goes.
    advance(400);
    EXPECT_FALSE(sheet());

    // The sheet has to be opened again, since the choice above closed it.
    click(toolbar->moreButton());
    advance(400);
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->settingsButton()->objectName(), QStringLiteral("toolbar-more-settings"));
    click(sheet()->settingsButton());
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(routesWhenSettingsOpened, 1);
    // Still the one entry from before: the settings button reports through its own callback and
    // not as a selected item.
    EXPECT_EQ(selected.size(), 1u);
}

TEST_F(CalendarToolbarTest, TheSettingsButtonPulsesAndASecondPulseStartsAgain)
{
    show(ToolbarConfiguration::defaultConfiguration());
    auto *pulse = toolbar->button(Item::settings)->findChild<SettingsGuidePulse *>();
    ASSERT_TRUE(pulse);
    // Only the settings button carries the pulse.
    EXPECT_FALSE(toolbar->button(Item::search)->findChild<SettingsGuidePulse *>());
    EXPECT_FALSE(pulse->isAnimating());
    // The layer for the ripples exists only while a pulse runs, so an idle toolbar has no extra
    // widget over it.
    EXPECT_FALSE(pulse->rippleLayer());

    // The request goes through the shared coordinator and not to the toolbar, which is how other
    // parts of the app can start the pulse.
    SettingsGuideCoordinator::instance().pulseSettingsButton();
    advance(32);
    EXPECT_TRUE(pulse->isAnimating());
    ASSERT_TRUE(pulse->rippleLayer());
    // The ripples reach 100 beyond the glyph and let every press through.
    EXPECT_EQ(pulse->rippleLayer()->width(), pulse->child()->width() + 2 * SettingsGuidePulse::rippleReach);
    EXPECT_TRUE(pulse->rippleLayer()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // 32 and 448 make 480 milliseconds of a pulse lasting 900, a value of about 0.53. The
    // tolerance of 0.02 allows for 18 milliseconds of frame timing.
    advance(448);
    EXPECT_NEAR(pulse->value(), 480.0 / 900, 0.02);

    SettingsGuideCoordinator::instance().pulseSettingsButton();
    // If the second pulse had been ignored, the value would now be about 0.55. Starting again
    // gives 16 / 900, roughly 0.02.
    advance(16);
    EXPECT_LT(pulse->value(), 0.05);
    // Counted from the second pulse, this is 896 milliseconds, just short of the end. The next 20
    // go past 900, and the ripple layer has to go with the animation.
    advance(880);
    EXPECT_TRUE(pulse->isAnimating());
    advance(20);
    EXPECT_FALSE(pulse->isAnimating());
    EXPECT_FALSE(pulse->rippleLayer());

    // Gone with the bar: a later pulse reaches nothing.
    window.reset();
    settle();
    // The coordinator outlives the window, so a destroyed pulse must no longer be registered with
    // it. There is no value to compare; the call just has to pass without touching the deleted
    // widget.
    SettingsGuideCoordinator::instance().pulseSettingsButton();
    settle();
}

TEST(SettingsGuidePulseCurve, DipsThenSpringsBackWhileTheRipplesGrowAndFade)
{
    // The glyph: down to 0.86 at 0.1, back to 1 by 0.5, past it on the way.
    EXPECT_DOUBLE_EQ(SettingsGuidePulse::childScaleAt(0), 1.0);
    // Halfway down the dip: 1 minus half of 0.14 is 0.93, so the way down is linear.
    EXPECT_NEAR(SettingsGuidePulse::childScaleAt(0.05), 0.93, 1e-9);
    EXPECT_NEAR(SettingsGuidePulse::childScaleAt(0.1), 0.86, 1e-9);
    EXPECT_NEAR(SettingsGuidePulse::childScaleAt(0.5), 1.0, 1e-3);
    EXPECT_NEAR(SettingsGuidePulse::childScaleAt(1.0), 1.0, 1e-3);
    // Samples the way back in steps of 0.01 to find the overshoot. The exact peak is left open; it
    // only has to exceed 1.01.
    double highest = 0;
    for (double v = 0.1; v <= 0.5; v += 0.01)
        highest = std::max(highest, SettingsGuidePulse::childScaleAt(v));
    EXPECT_GT(highest, 1.01);

    struct Case {
        double v, start, alpha, expectedAlpha, expectedScale;
    };
    // The comments' d is the ripple's own progress, (v - start) / 0.6: 0.21 gives 0.35 for the
    // first ripple, and 0.8 gives 1 for the second, which starts at 0.2. Before its start a ripple
    // keeps its first values, full alpha and scale 0.05.
    const std::vector<Case> cases = {
        {0.0, 0.0, 0.45, 0.45, 0.05},
        {0.21, 0.0, 0.45, 0.45, -1},        // still fully there at d = 0.35
        {0.6, 0.0, 0.45, 0.0, 1.0},         // gone and grown at d = 1
        {0.1, 0.2, 0.28, 0.28, 0.05},       // the second has not started
        {0.8, 0.2, 0.28, 0.0, 1.0},
    };
    for (const Case &c : cases) {
        const auto ripple = SettingsGuidePulse::rippleAt(c.v, c.start, c.alpha);
        EXPECT_NEAR(ripple.alpha, c.expectedAlpha, 1e-9) << c.v << " " << c.start;
        // A negative expected scale means that the scale is not checked in that case.
        if (c.expectedScale >= 0)
            EXPECT_NEAR(ripple.scale, c.expectedScale, 1e-9) << c.v << " " << c.start;
    }
}

TEST_F(CalendarToolbarTest, RendersTheBarWithTheCurrentItemsPill)
{
    show(ToolbarConfiguration(kNine, 7), Item::weekView);
    // Saves a picture of the toolbar alone for looking at; nothing is compared here.
    saveRender(QStringLiteral("calendar_toolbar"), toolbar);
}

} // namespace
