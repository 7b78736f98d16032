/*
 * Tests the workspace's side rail, its more menu, the add, today and pin buttons by opening a
 * whole workspace and pressing its widgets. Each window test opens the workspace through the
 * fixture, acts on it, then draws frames by hand before it looks; frames() leaves the fake clock
 * alone, while run() moves it. The first test needs no window and checks just the item lists that
 * feed the rail and the menu. The artwork folder, the creation templates and the reduced motion
 * flag live outside the window, so whoever sets them here also puts them back.
 */
#include "workspace_fixture.h"

#include "platforms/desktop/desktop_sync_activity_icon.h"
#include "platforms/desktop/workspace_corner_actions.h"
#include "platforms/desktop/workspace_rail.h"
#include "platforms/desktop/workspace_toolbar.h"
#include "shared/app/animation.h"
#include "shared/presentation/calendar/actions/calendar_action_menu.h"
#include "shared/presentation/toolbar/toolbar_glyphs.h"
#include "shared/presentation/toolbar/toolbar_voice_region.h"
#include "shared/services/account/sync_activity_indicator.h"
#include "shared/services/creation/event_creation_store.h"
#include "shared/services/events/event_image_attachments.h"

#include <QAbstractButton>
#include <QDir>
#include <QScrollArea>

using app::CornerActionButton;
using app::DesktopSyncActivityIcon;
using app::RailButton;
using app::WorkspaceRail;
using workspace_test::WorkspaceFixture;
using I = CalendarToolbarItem;

namespace {

// Turns items into their names so that a failed comparison prints words. Order and repeats are
// kept, as both are part of what is compared.
QStringList names(const QList<CalendarToolbarItem> &items)
{
    QStringList out;
    for (CalendarToolbarItem item : items)
        out << calendar_toolbar_item::name(item);
    return out;
}

// A picker that answers what the test says, or fails.
class ScriptedPicker final : public EventImagePickerService {
public:
    // The co_return makes this a coroutine, so the error is thrown inside its body and goes to the
    // task's promise instead of straight out of the call.
    Task<QList<EventImageSelection>> pick(EventImageSource, int maxImages) override
    {
        // Noted before the failure, so a test can check the limit it was asked for even when the
        // pick throws.
        asked = maxImages;
        if (fail)
            throw StateError(QStringLiteral("no picker"));
        co_return answer;
    }
    // Left empty, it stands for a user who picked nothing.
    QList<EventImageSelection> answer;
    bool fail = false;
    int asked = 0;
};

// Looks every part up afresh instead of keeping pointers, because menus come and go and a new
// toolbar configuration replaces the configured buttons.
class RailTest : public WorkspaceFixture {
public:
    // The toolbar's artwork from the tree, so the item glyphs draw.
    void SetUp() override
    {
        // The base opens no window here; each test calls open() later, so the artwork folder is
        // set before a rail is built.
        WorkspaceFixture::SetUp();
        toolbar_artwork::setFolder(testing_support::sourcePath(QStringLiteral("resources/assets/lib/resources/toolbar")));
    }
    void TearDown() override
    {
        // The base drops the window root first, so the folder is emptied only after the widgets
        // that draw from it are gone.
        WorkspaceFixture::TearDown();
        toolbar_artwork::setFolder(QString());
    }
    WorkspaceRail *rail() const { return ws()->rail(); }
    // Null when there is no rail; the tests also read null as the button not being on the rail.
    RailButton *railButton(const QString &key) const { return rail() ? rail()->button(key) : nullptr; }
    // The first split items are the ones configured visible and the rest are the overflow for the
    // more menu. Works before open(), which then builds the rail from these settings, and after
    // it, when the open rail has to follow the change.
    void toolbar(QList<CalendarToolbarItem> items, int split)
    {
        settings(Json{{"customToolbarConfiguration", ToolbarConfiguration(std::move(items), split).toJson()}});
        frames(2);
    }
    // The menu shown on top of the root navigator, if one is.
    calendar_menu::PopupMenu *menu() const
    {
        return part<calendar_menu::PopupMenu>(QStringLiteral("calendar-popup-menu"));
    }
    // Keys in the order of the rows. With no menu up the list is empty, so a missing menu shows as
    // a failed comparison and not as a crash.
    QStringList menuKeys() const
    {
        QStringList keys;
        if (calendar_menu::PopupMenu *m = menu())
            for (calendar_menu::MenuRow *row : m->rows())
                keys << row->objectName();
        return keys;
    }
    void choose(const QString &key)
    {
        calendar_menu::PopupMenu *m = menu();
        // This leaves only the helper: the calling test is marked failed but runs on.
        ASSERT_TRUE(m);
        for (calendar_menu::MenuRow *row : m->rows())
            if (row->objectName() == key) {
                row->click();
                frames(3);
                // Choosing closes the menu, so the loop must not go on to rows that may have gone
                // with it.
                return;
            }
        ADD_FAILURE() << "no entry " << key.toStdString();
    }
    // Takes the menu off as the top route of the root navigator, so it closes without a row being
    // pressed.
    void dismissMenu()
    {
        nav->maybePop();
        frames(3);
    }
    // Sends a press and a release at the middle in the widget's own coordinates, at (20, 20) for a
    // 40 square button. The widget must not be null, since its size is read first.
    void click(QWidget *w)
    {
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
        frames(3);
    }
};

} // namespace

TEST(WorkspaceRailItems, FixedItemsStayOffTheRailAndTheMenuListsEveryOtherItemOnce)
{
    namespace rail = app::workspace_rail;
    // Items and split are the input, as in toolbar(); railed and menu are the names expected from
    // each list, in order.
    struct Case {
        const char *what;
        QList<CalendarToolbarItem> items;
        int split;
        QStringList railed;
        QStringList menu;
    };
    // In the second case split 1 puts eventTrash on the rail. The other four are overflow, but
    // settings is a fixed item and drops out, which leaves three at the head of the menu. The four
    // items not yet listed follow, eventTrash last, although it is on the rail too.
    const Case cases[] = {
        {"fixed items configured visible are left out, never twice",
         {I::search, I::eventExport, I::memo, I::today, I::dateBackground, I::eventExport, I::eventTrash},
         7,
         {"eventExport", "dateBackground", "eventTrash"},
         {"dateBackground", "eventExport", "imageGallery", "duplicateCleanup", "eventTrash", "dateCalculator"}},
        {"the overflow comes first, the rest in enumeration order; lunar birthdays only where configured",
         {I::eventTrash, I::lunarBirthday, I::dateCalculator, I::settings, I::imageGallery},
         1,
         {"eventTrash"},
         {"lunarBirthday", "dateCalculator", "imageGallery", "dateBackground", "eventExport", "duplicateCleanup",
          "eventTrash"}},
        {"lunar birthdays on the rail when configured visible, never in the menu then",
         {I::lunarBirthday, I::imageGallery},
         2,
         {"lunarBirthday", "imageGallery"},
         {"dateBackground", "eventExport", "imageGallery", "duplicateCleanup", "eventTrash", "dateCalculator"}},
    };
    for (const Case &c : cases) {
        const ToolbarConfiguration configuration(c.items, c.split);
        EXPECT_EQ(names(rail::railItems(configuration)), c.railed) << c.what;
        EXPECT_EQ(names(rail::menuItems(configuration)), c.menu) << c.what;
    }
}

// Checks the layout from top to bottom, then that a press reaches the workspace, and last that a
// changed configuration reaches a rail that is already open.
TEST_F(RailTest, TheRailHasItsButtonsInOrderWithTheirSizesLabelsAndSelection)
{
    // Split 2 makes eventExport and search the visible ones. Search already has its fixed button,
    // so eventExport is the only configured button to expect.
    toolbar({I::eventExport, I::search, I::imageGallery, I::dateCalculator}, 2);
    open();
    ASSERT_TRUE(rail());
    EXPECT_EQ(rectOf(rail()).width(), 52);
    EXPECT_EQ(rectOf(rail()).left(), 0);

    RailButton *memo = railButton(QStringLiteral("macos-toolbar-memo"));
    ASSERT_TRUE(memo);
    EXPECT_EQ(memo->size(), QSize(36, 36));
    EXPECT_EQ(memo->mapTo(rail(), QPoint()).y(), 12);
    EXPECT_EQ(memo->toolTip(), english("toolbar.memo"));

    // Top to bottom, each 40 square and centred in the rail.
    const QStringList keys{
        "macos-search",       "macos-toolbar-ai",        "macos-toolbar-dataSync", "macos-toolbar-eventExport",
        "macos-more-actions", "macos-toggle-appearance", "macos-open-calendars",   "macos-open-settings"};
    // Starts at the memo button, so search must lie below it, and each later button strictly below
    // the one before.
    int lastY = memo->mapTo(rail(), QPoint()).y();
    for (const QString &key : keys) {
        RailButton *b = railButton(key);
        ASSERT_TRUE(b) << key.toStdString();
        EXPECT_EQ(b->size(), QSize(40, 40)) << key.toStdString();
        const QPoint at = b->mapTo(rail(), QPoint());
        // The rail is 52 wide and the button 40, which leaves 12, or 6 on each side.
        EXPECT_EQ(at.x(), 6) << key.toStdString();
        EXPECT_GT(at.y(), lastY) << key.toStdString();
        lastY = at.y();
    }
    // Fixed items configured visible are not shown again; items past the split are in the menu only.
    EXPECT_EQ(rail()->configuredColumn()->findChildren<RailButton *>(QStringLiteral("macos-search")).size(), 1);
    EXPECT_FALSE(railButton(QStringLiteral("macos-toolbar-imageGallery")));
    EXPECT_EQ(railButton(QStringLiteral("macos-toolbar-eventExport"))->toolTip(), english("toolbar.event.export"));
    EXPECT_EQ(railButton(QStringLiteral("macos-more-actions"))->toolTip(),
              english("ui.macos.calendar.workspace.more_tools"));
    // The window opens light by default, and the label names the look a press would bring, not the
    // one shown.
    EXPECT_EQ(railButton(QStringLiteral("macos-toggle-appearance"))->toolTip(), english("settings.theme.dark"));
    EXPECT_EQ(railButton(QStringLiteral("macos-open-calendars"))->toolTip(), english("settings.calendar"));
    EXPECT_EQ(railButton(QStringLiteral("macos-open-settings"))->toolTip(), english("settings.title"));
    // The settings button sits 16 above the bottom, 3 under it.
    RailButton *settingsButton = railButton(QStringLiteral("macos-open-settings"));
    EXPECT_EQ(rail()->height() - (settingsButton->mapTo(rail(), QPoint()).y() + 40), 3 + 16);
    // The column scrolls inside the hold-to-talk region.
    EXPECT_EQ(rail()->voiceRegion()->child(), rail()->configuredColumn()->parentWidget()->parentWidget());
    // No tool panel is open: nothing is selected.
    for (RailButton *b : rail()->findChildren<RailButton *>())
        EXPECT_FALSE(b->isSelected()) << b->objectName().toStdString();

    // A configured item does what its item does.
    click(railButton(QStringLiteral("macos-toolbar-eventExport")));
    EXPECT_TRUE(ws()->exporting());
    // A new configuration makes the configured buttons again.
    toolbar({I::dateCalculator, I::eventTrash}, 2);
    // The earlier button pointers are not to be used past this point, so the buttons are asked for
    // again by key.
    EXPECT_FALSE(railButton(QStringLiteral("macos-toolbar-eventExport")));
    ASSERT_TRUE(railButton(QStringLiteral("macos-toolbar-dateCalculator")));
    ASSERT_TRUE(railButton(QStringLiteral("macos-toolbar-eventTrash")));
    // The configured buttons stay above the more button after they are made again.
    EXPECT_LT(railButton(QStringLiteral("macos-toolbar-dateCalculator"))->mapTo(rail(), QPoint()).y(),
              railButton(QStringLiteral("macos-more-actions"))->mapTo(rail(), QPoint()).y());
}

TEST_F(RailTest, TheMoreMenuListsItsItemsInFortyEightHighRowsAndCarriesOutTheChosenOne)
{
    // The overflow is given as dateCalculator, dateBackground, the reverse of enumeration order,
    // so the list below shows that the configured order is kept for it.
    toolbar({I::eventTrash, I::dateCalculator, I::dateBackground}, 1);
    open();
    ASSERT_TRUE(railButton(QStringLiteral("macos-toolbar-eventTrash")));
    click(railButton(QStringLiteral("macos-more-actions")));
    ASSERT_TRUE(menu());
    // The overflow first; an item on the rail is still listed.
    EXPECT_EQ(menuKeys(),
              (QStringList{"macos-menu-dateCalculator", "macos-menu-dateBackground", "macos-menu-eventExport",
                           "macos-menu-imageGallery", "macos-menu-duplicateCleanup", "macos-menu-eventTrash"}));
    for (calendar_menu::MenuRow *row : menu()->rows())
        EXPECT_EQ(row->height(), 48) << row->objectName().toStdString();
    EXPECT_EQ(menu()->rows().front()->shownLabel(), english("date.calculator.title"));

    choose(QStringLiteral("macos-menu-eventExport"));
    EXPECT_FALSE(menu());
    EXPECT_TRUE(ws()->exporting());

    // A second press while the menu is up opens no second one.
    click(railButton(QStringLiteral("macos-more-actions")));
    ASSERT_TRUE(menu());
    // click() acts on the button directly, so the open menu lying over it cannot be what stops the
    // second press.
    rail()->moreButton()->click();
    frames(2);
    // Counts under the whole root, since menu() returns one match and would not reveal a second.
    EXPECT_EQ(root->findChildren<calendar_menu::PopupMenu *>().size(), 1);
    dismissMenu();
    EXPECT_FALSE(menu());
    EXPECT_TRUE(ws()->exporting()) << "dismissed, it chose nothing";
}

// Moves one indicator through its phases and checks the icon, the tooltip and the two animations:
// the repeating turn while syncing and the short switch from the old icon to the new.
TEST_F(RailTest, TheDataSyncButtonFollowsTheSyncPhase)
{
    open();
    RailButton *sync = railButton(QStringLiteral("macos-toolbar-dataSync"));
    ASSERT_TRUE(sync);
    DesktopSyncActivityIcon *icon = rail()->syncIcon();
    SyncActivityIndicator indicator;
    ws()->setSyncActivity(&indicator);
    frames(2);
    EXPECT_EQ(icon->iconKey(), "idle");
    EXPECT_EQ(sync->toolTip(), english("settings.data.sync"));
    EXPECT_FALSE(icon->turns()) << "the turn is made at first use";

    indicator.setValue(SyncActivityPhase::syncing);
    // No frame is drawn in between, so the icon key and the tooltip must change within setValue()
    // itself.
    EXPECT_EQ(icon->iconKey(), "syncing");
    EXPECT_EQ(sync->toolTip(), english("calendar_sync.indicator.syncing"));
    ASSERT_TRUE(icon->turns());
    EXPECT_TRUE(icon->turns()->isRepeating());
    EXPECT_EQ(icon->outgoingKey(), "idle");
    // Runs as 34 steps of 16 ms and one of 6, well past the 260 ms switch and long enough for the
    // turn to pass 90 degrees.
    run(550);
    EXPECT_GT(icon->angle(), 90);
    EXPECT_TRUE(icon->outgoingKey().isEmpty()) << "the switch is over after 260 ms";

    indicator.setValue(SyncActivityPhase::synced);
    EXPECT_EQ(icon->iconKey(), "synced");
    EXPECT_EQ(sync->toolTip(), english("calendar_sync.indicator.synced"));
    EXPECT_FALSE(icon->turns()->isRunning());
    // Stopping alone would leave the turn where it was; it also has to go back to its start.
    EXPECT_EQ(icon->turns()->progress(), 0);
    // The check scales up from 0.6 and fades in over 260 ms.
    EXPECT_EQ(icon->outgoingKey(), "syncing");
    EXPECT_LT(icon->switchProgress().progress(), 0.1);
    // Half of the 260 ms. The wide bounds below leave room for the easing and for the 16 ms steps.
    run(130);
    EXPECT_GT(icon->switchProgress().progress(), 0.3);
    EXPECT_LT(icon->switchProgress().progress(), 0.8);
    run(200);
    // 130 and 200 make 330 ms, past the end, so the progress must be exactly 1.
    EXPECT_EQ(icon->switchProgress().progress(), 1);

    indicator.setValue(SyncActivityPhase::hidden);
    // Hidden does not take the button away: it falls back to the idle icon and the plain label.
    EXPECT_EQ(icon->iconKey(), "idle");
    EXPECT_EQ(sync->toolTip(), english("settings.data.sync"));

    // With reduced motion: still, in the primary colour, no switch to watch.
    ui::Animation::setReducedMotion(true);
    indicator.setValue(SyncActivityPhase::syncing);
    frames(1);
    EXPECT_EQ(icon->angle(), 0);
    EXPECT_TRUE(icon->outgoingKey().isEmpty());
    // With motion allowed, about this much time took the angle past 90 above; here it must not
    // move at all.
    run(500);
    EXPECT_EQ(icon->angle(), 0);
    // The flag is not tied to this window, so it is cleared for the tests that run after this one.
    ui::Animation::setReducedMotion(false);
    indicator.setValue(SyncActivityPhase::hidden);
    // The indicator is a local of this test and is gone before TearDown closes the workspace, so
    // the workspace lets go of it first.
    ws()->setSyncActivity(nullptr);
    frames(2);
}

TEST_F(RailTest, TheAppearanceButtonWritesTheOtherThemeInOneUpdateAndKeepsTheOldOneOnFailure)
{
    // Starts light, with the light mode times on and an accent for dark, so that a single press
    // has three values to change: the theme, the seed colour and the times switch.
    settings(Json{{"theme", "light"},
                  {"japan", {{"enableLightModeTimeSettings", true}, {"darkModeAccentColor", 0xFF123456LL}}}});
    open();
    RailButton *appearance = railButton(QStringLiteral("macos-toggle-appearance"));
    ASSERT_TRUE(appearance);
    // A failed write says so and leaves the theme as it was.
    workspaceStorage->failNextWrites = 1;
    click(appearance);
    frames(2);
    EXPECT_EQ(repository->workspace().settings().theme(), "light");
    EXPECT_EQ(shownMessage(), english("common.save.failed.retained"));

    // Counting starts after the failed press, so only the second one is measured. The listener
    // holds this by reference, so it is declared before the subscription and outlives it.
    int writes = 0;
    Subscription counting = repository->listen([&writes] { ++writes; });
    click(appearance);
    frames(2);
    // Three settings change, but listeners may hear of it just once, so they are not shown a
    // half-changed state.
    EXPECT_EQ(writes, 1);
    const AppSettings after = repository->workspace().settings();
    EXPECT_EQ(after.theme(), "dark");
    // The seed colour is taken from the accent stored for dark mode.
    EXPECT_EQ(after.seedColor(), 0xFF123456LL);
    EXPECT_EQ(after.japan()[QStringLiteral("enableLightModeTimeSettings")], PreferenceValue(false));
}

TEST_F(RailTest, TheCornerButtonsSitInTheCornerAndTodayShowsOnlyAwayFromToday)
{
    open();
    CornerActionButton *add = ws()->addButton();
    CornerActionButton *today = ws()->todayButton();
    ASSERT_TRUE(add && today);
    EXPECT_EQ(add->size(), QSize(60, 60));
    EXPECT_EQ(add->objectName(), "macos-add-event");
    EXPECT_EQ(add->toolTip(), english("toolbar.add.event"));
    EXPECT_FALSE(add->isTonal());
    EXPECT_EQ(add->elevation(), 6);
    const QRect addRect = rectOf(add);
    // QRect::right() is the last pixel inside, so 1 is added to get the edge: 1280 - 24 is 1256,
    // and the 60 wide button covers x 1196 to 1255.
    EXPECT_EQ(addRect.right() + 1, 1280 - 24);
    EXPECT_EQ(addRect.bottom() + 1, 720 - 24);
    // isVisibleTo() asks whether the button would show along with the workspace, so the answer
    // does not hang on the test window being on screen.
    EXPECT_FALSE(today->isVisibleTo(ws())) << "the selected date is today";

    controller().navigateToDate(CivilDate{2026, 1, 20});
    frames(2);
    ASSERT_TRUE(today->isVisibleTo(ws()));
    EXPECT_EQ(today->size(), QSize(60, 60));
    EXPECT_TRUE(today->isTonal());
    EXPECT_EQ(today->elevation(), 1);
    EXPECT_EQ(today->toolTip(), english("macos.workspace.back_to_today"));
    // With the add button starting at 1196, the today button ends at 1180 and starts at 1120.
    EXPECT_EQ(rectOf(today).right() + 1 + 16, rectOf(add).left());
    EXPECT_EQ(rectOf(today).top(), rectOf(add).top());
    click(today);
    // The fixture's clock stands on 1 January 2026, so that is the day the press goes back to.
    EXPECT_EQ(selected(), (CivilDate{2026, 1, 1}));
    EXPECT_FALSE(today->isVisibleTo(ws()));

    // The week with the inspector open keeps them 24 above the bottom; export hides them.
    ws()->selectMode(CalendarWorkspaceMode::week);
    frames(2);
    EXPECT_EQ(rectOf(add).bottom() + 1, 720 - 24);
    ws()->select(I::eventExport);
    frames(2);
    EXPECT_FALSE(ws()->cornerButtons()->isVisibleTo(ws()));
    ws()->closeExport();
    frames(2);
    EXPECT_TRUE(ws()->cornerButtons()->isVisibleTo(ws()));
    // Only the buttons take presses: their shadows let them through.
    EXPECT_TRUE(ws()->cornerButtons()->shadows()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// addMenuOpen() covers more than the menu: it stays set until the action chosen from it has ended,
// and until then further presses on the button are ignored. The test follows it through a
// dismissal, a new event, a failed pick and an empty pick.
TEST_F(RailTest, TheAddMenuOpensOnceAtThePressAndEndsWithWhatWasChosen)
{
    open();
    EventCreationTemplate tpl;
    tpl.id = QStringLiteral("tpl-1");
    tpl.title = QStringLiteral("Standup");
    testing_support::await(EventCreationStore::instance().initialize());
    // Set before the menu opens, so the template gets a row, whose key ends in its id.
    EventCreationStore::instance().setTemplates({tpl});
    CornerActionButton *add = ws()->addButton();
    ASSERT_TRUE(add);

    // A press inside the button: the menu points where it went down.
    const QPoint press(add->width() - 10, 12);
    QTest::mouseClick(add, Qt::LeftButton, {}, press);
    frames(3);
    ASSERT_TRUE(menu());
    EXPECT_TRUE(ws()->addMenuOpen());
    EXPECT_EQ(menuKeys(),
              (QStringList{"macos-add-menu-event", "macos-add-menu-image", "macos-add-menu-template-tpl-1",
                           "macos-add-menu-manage"}));
    // A second press while it is open does nothing.
    add->click();
    frames(2);
    EXPECT_EQ(root->findChildren<calendar_menu::PopupMenu *>().size(), 1);
    dismissMenu();
    EXPECT_FALSE(ws()->addMenuOpen());

    // A new event for the selected date; while its editor is open the button does nothing.
    controller().navigateToDate(CivilDate{2026, 1, 14});
    frames(2);
    add->click();
    frames(3);
    choose(QStringLiteral("macos-add-menu-event"));
    // Moves the clock by 25 steps of 16 ms, so that whatever is timed on the way to the editor is
    // over.
    run(400);
    ASSERT_EQ(editors().size(), 1);
    // The menu is closed by now; the flag is still set because the editor it led to is open.
    EXPECT_TRUE(ws()->addMenuOpen());
    add->click();
    frames(3);
    EXPECT_FALSE(menu());
    editors().front()->controller().closeEditor();
    run(400);
    EXPECT_TRUE(editors().isEmpty());
    EXPECT_FALSE(ws()->addMenuOpen()) << "the action ended with its editor";

    // An image upload that fails says so and opens nothing.
    ScriptedPicker picker;
    picker.fail = true;
    // Set before the press, so the image entry asks this picker and no file dialog is needed.
    ws()->setImagePicker(&picker);
    add->click();
    frames(3);
    choose(QStringLiteral("macos-add-menu-image"));
    frames(2);
    EXPECT_EQ(picker.asked, 20);
    EXPECT_EQ(shownMessage(), english("ui.macos.calendar.workspace.unable_to_select_images_please_retry"));
    EXPECT_TRUE(editors().isEmpty());
    EXPECT_FALSE(ws()->addMenuOpen());
    // Nothing picked: nothing opens either.
    picker.fail = false;
    add->click();
    frames(3);
    choose(QStringLiteral("macos-add-menu-image"));
    EXPECT_TRUE(editors().isEmpty());
    EXPECT_FALSE(ws()->addMenuOpen());
    // The picker is a local of this test, so the workspace must not keep it past the end.
    ws()->setImagePicker(nullptr);
    // The store is shared by the whole process; a template left in it would add a row to the menus
    // of later tests.
    EventCreationStore::instance().setTemplates({});
}

TEST_F(RailTest, AKeyboardPressAnchorsTheAddMenuAtTheButtonsCentre)
{
    open();
    CornerActionButton *add = ws()->addButton();
    ASSERT_TRUE(add);
    // Reads the menu's place and then closes it, so that each press starts with no menu up. The
    // result is an empty rectangle when none opened.
    const auto menuAt = [this] {
        const QRect at = menu() ? rectOf(menu()) : QRect();
        dismissMenu();
        return at;
    };
    // (30, 30) is the middle of the 60 square button, so this is the place a keyboard press has to
    // match.
    QTest::mouseClick(add, Qt::LeftButton, {}, QPoint(30, 30));
    frames(3);
    const QRect atCentre = menuAt();
    // Without this, a menu that never opened would make the last comparison pass with two empty
    // rectangles.
    ASSERT_FALSE(atCentre.isEmpty());
    QTest::mouseClick(add, Qt::LeftButton, {}, QPoint(8, 8));
    frames(3);
    const QRect atCorner = menuAt();
    EXPECT_NE(atCorner.topLeft(), atCentre.topLeft()) << "a press elsewhere in the button moves the menu";

    // The keys: the last press lay elsewhere, so the menu takes the centre.
    QTest::mouseClick(ws()->content(), Qt::LeftButton, {}, QPoint(300, 300));
    frames(2);
    add->setFocus(Qt::TabFocusReason);
    // A Qt button takes Space as a click, but the key brings no position. The press on the content
    // at (300, 300) is the latest one, and the menu must not use that point either.
    QTest::keyClick(add, Qt::Key_Space);
    frames(3);
    EXPECT_EQ(menuAt(), atCentre);
}

TEST_F(RailTest, ThePinButtonWaitsForTheStateAndForItsRequestAndSaysWhenItFailed)
{
    open();
    ASSERT_TRUE(ws()->pinButton());
    EXPECT_EQ(ws()->pinButton()->objectName(), "windows-pin-to-desktop");
    EXPECT_EQ(ws()->pinButton()->size(), QSize(44, 44));
    EXPECT_TRUE(ws()->pinButton()->isEnabled());
    EXPECT_EQ(ws()->pinButton()->toolTip(), english("macos.workspace.pin_to_desktop"));

    // A chrome that has not heard the state yet: disabled.
    app::WindowsWindowChrome later;
    // Built by hand over a chrome that is not yet initialized, as the fixture's own chrome already
    // is and could not show the waiting state.
    auto *button = new app::DesktopPinButton(&later, false, ws());
    EXPECT_FALSE(button->isEnabled());
    testing_support::await(later.initialize());
    settle();
    EXPECT_TRUE(button->isEnabled());
    // The button points at the local chrome, so it goes before that chrome is disposed of.
    delete button;
    later.dispose();

    // While the request runs it is disabled; a refusal says so and keeps the state.
    host.held << QStringLiteral("setDesktopPinned");
    app::DesktopPinButton *pin = ws()->pinButton();
    // The host holds the reply to this method back until reply() is called, which gives the test
    // time to see the button disabled.
    pin->click();
    frames(2);
    EXPECT_FALSE(pin->isEnabled());
    // The call itself succeeds and its value says no. That is a refusal, a different path from the
    // broken channel further down.
    host.reply(QStringLiteral("setDesktopPinned"), ChannelReply::success(false));
    frames(2);
    EXPECT_TRUE(pin->isEnabled());
    EXPECT_FALSE(pin->pinned());
    EXPECT_EQ(shownMessage(), english("macos.workspace.desktop_pin_failed"));

    pin->click();
    frames(2);
    // The method is still held, so this second request needs its own reply.
    host.reply(QStringLiteral("setDesktopPinned"), ChannelReply::success(true));
    frames(2);
    EXPECT_TRUE(pin->pinned());
    EXPECT_EQ(pin->toolTip(), english("macos.workspace.unpin_from_desktop"));

    // A channel that fails says so as a refusal does.
    host.held.clear();
    host.broken << QStringLiteral("setDesktopPinned");
    // The refusal left the same text on screen. Cleared here, the check below can only be met by a
    // new message.
    messages->clear();
    frames(1);
    pin->click();
    frames(2);
    EXPECT_EQ(shownMessage(), english("macos.workspace.desktop_pin_failed"));
    // The last request that went through pinned the window, and the failed one must not change
    // that.
    EXPECT_TRUE(pin->pinned());
    EXPECT_TRUE(pin->isEnabled());
}

TEST_F(RailTest, RendersTheRailAndCornerLightAndDark)
{
    // The look is read when open() builds the theme, so it is set first and the whole window is
    // built anew for each look.
    for (Brightness look : {Brightness::light, Brightness::dark}) {
        brightness = look;
        open();
        // Away from today, so that the today button is in the picture as well.
        controller().navigateToDate(CivilDate{2026, 1, 20});
        frames(3);
        const QString name = look == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
        // The appearance button offers the other look.
        RailButton *appearance = railButton(QStringLiteral("macos-toggle-appearance"));
        EXPECT_EQ(appearance->toolTip(),
                  english(look == Brightness::dark ? "settings.theme.light" : "settings.theme.dark"));
        EXPECT_EQ(static_cast<GlyphView *>(appearance->icon())->glyph(),
                  look == Brightness::dark ? Glyph::lightMode : Glyph::darkMode);
        const QImage image = root->grab().toImage();
        const QString folder = QStringLiteral(MIRVO_BINARY_DIR "/renders");
        QDir().mkpath(folder);
        // The picture goes to the build folder to be looked at by eye; the test itself only
        // requires that it could be written.
        EXPECT_TRUE(image.save(folder + QStringLiteral("/workspace-rail-") + name + QStringLiteral(".png")));
        // The add button is filled with the primary colour in its middle.
        const QPoint centre = rectOf(ws()->addButton()).center();
        // 12 to the right and down from the centre keeps clear of the middle, where the icon sits,
        // and is still well inside the 60 square button. rgb() on both sides leaves alpha out of
        // the comparison.
        EXPECT_EQ(image.pixelColor(centre + QPoint(12, 12)).rgb(),
                  QColor::fromRgba(ui::Theme::read(ws()).scheme().primary).rgb());
        // Closes the first window before the next open() replaces the fixture's pointers to it,
        // and the frames let pending work finish.
        root.reset();
        frames(2);
    }
}
