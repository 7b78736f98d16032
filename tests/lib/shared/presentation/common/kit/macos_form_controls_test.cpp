/*
 * Drives the macOS form controls with clicks, keys and a clock moved by hand, and reads back
 * geometry, colours and reported values. Each test builds its controls on a page that carries a
 * macOS panel theme and a panel scope, then shows it and drains events so that the layout has
 * settled before anything is measured. The controls report a tap through a callback, and the
 * tests, as owner, set the new state themselves. Animated colours and positions are read after
 * advancing the fixture's fake clock to an exact moment.
 */
#include "shared/presentation/common/kit/macos_form_controls.h"

#include "shared/app/animation.h"
#include "shared/app/theme.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/settings_tiles.h"
#include "shared/presentation/common/popover/desktop_panel_scope.h"
#include "shared/presentation/common/popover/desktop_panel_theme.h"
#include "shared/utils/clock.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using testing_support::drainEvents;

namespace {

// Brightness goes both into the theme and into the seeding of its scheme, so the two agree.
// desktopPanelTheme comes last because it derives its result from the theme it is given: the
// fields set before it are its input.
ui::ThemeData macFormTheme(Brightness brightness)
{
    ui::ThemeData data = ui::Theme::fallback();
    data.theme.platform = TargetPlatform::macOS;
    data.theme.brightness = brightness;
    data.theme.scheme = schemeFromSeed(0xFF3F6FD8u, brightness, SchemeVariant::tonalSpot);
    data.theme = desktopPanelTheme(data.theme);
    return data;
}

// A settings form of the macOS layout: the four controls inside a panel scope.
class MacFormPage : public QWidget {
public:
    explicit MacFormPage(Brightness brightness = Brightness::light)
    {
        // The theme and the scope are children of the page and in place before add() is called, so
        // a control joins a page that already has both.
        theme = new ui::Theme(this, macFormTheme(brightness));
        new DesktopPanelScope(this, {TargetPlatform::macOS, false});
        setAutoFillBackground(true);
        column = new QVBoxLayout(this);
        // With no margins or spacing a control gets the page's full width, so a test sets a
        // control's width by resizing the page: 299 for the page is 299 for the row.
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
    }
    template <typename W>
    W *add(W *widget)
    {
        column->addWidget(widget);
        return widget;
    }
    ui::Theme *theme;
    QVBoxLayout *column;
};

// Puts a fake clock in place of the shared one for the length of a test. Pages are locals of the
// test body, so they are gone before TearDown takes the clock away, and the reset leaves no
// pointer to a destroyed member.
class MacFormControlsTest : public ::testing::Test {
protected:
    void SetUp() override { Clock::setInstance(&clock); }
    void TearDown() override { Clock::setInstance(nullptr); }
    FakeClock clock;
};

} // namespace

TEST_F(MacFormControlsTest, ARowStacksItsTrailingControlOnlyBelow300Wide)
{
    // The edge from both sides: 299 is the widest row that stacks and 300 the first that does not,
    // while 299 without stackOnNarrow stays on one line.
    const struct {
        int width;
        bool stackOnNarrow;
        bool stacked;
    } rows[] = {{299, true, true}, {300, true, false}, {299, false, false}, {480, true, false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.width);
        MacFormPage page;
        auto *value = new PlainLabel(QStringLiteral("Every week on Monday"));
        MacOSFormRow *formRow =
            page.add(new MacOSFormRow({QStringLiteral("Repeat"), std::nullopt, nullptr, value, {}, true, row.stackOnNarrow}));
        page.resize(row.width, 200);
        page.show();
        drainEvents();
        ASSERT_EQ(formRow->width(), row.width);
        EXPECT_EQ(formRow->isStacked(), row.stacked);
        const QRect title = formRow->titleLabel()->geometry();
        if (row.stacked) {
            // Under the label, both at the full inner width.
            EXPECT_GE(value->y(), title.bottom() + 1 + 8);
            // 12 of padding on either side: 299 - 24 = 275.
            EXPECT_EQ(value->width(), row.width - 24);
            EXPECT_EQ(title.width(), row.width - 24);
        } else {
            EXPECT_LT(value->y(), title.bottom());
            // The trailing control may take at most 62 % of the row: 186 of 300, and 297 of 480
            // once the fraction is cut off.
            EXPECT_LE(value->width(), int(row.width * 0.62));
            // QRect::right() is the last column inside the rectangle, hence the extra 1: at 300
            // wide the control ends at column 287.
            EXPECT_EQ(value->geometry().right(), row.width - 12 - 1);
        }
        EXPECT_GE(formRow->height(), 34);
    }
}

TEST_F(MacFormControlsTest, ADisabledRowWithATapActionIgnoresTapsButKeepsTheClickCursor)
{
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        MacFormPage page;
        int taps = 0;
        MacOSFormRow *row =
            page.add(new MacOSFormRow({QStringLiteral("Time zone"), std::nullopt, nullptr, nullptr, [&] { ++taps; }, enabled}));
        MacOSFormRow *plain = page.add(new MacOSFormRow({QStringLiteral("Version"), std::nullopt, nullptr, nullptr, {}, true}));
        page.resize(360, 120);
        page.show();
        drainEvents();
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, row->height() / 2));
        EXPECT_EQ(taps, enabled ? 1 : 0);
        EXPECT_EQ(row->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_NE(plain->cursor().shape(), Qt::PointingHandCursor);
        const ColorScheme &s = page.theme->value().scheme();
        EXPECT_EQ(row->titleLabel()->color(), ui::roleColor(s.onSurface, enabled ? 1.0 : 0.4));
    }
}

TEST_F(MacFormControlsTest, ASwitchWithoutOnChangedIgnoresTapsAndKeysAndDrawsAGreyKnob)
{
    MacFormPage page;
    int changes = 0;
    // The names tell whether a switch can be used, not its value: off holds true but has no
    // callback, on holds false and has one.
    MacOSFormSwitch *off = page.add(new MacOSFormSwitch({true, {}}));
    MacOSFormSwitch *on = page.add(new MacOSFormSwitch({false, [&](bool) { ++changes; }}));
    page.show();
    QApplication::setActiveWindow(&page);
    drainEvents();
    QTest::mouseClick(off, Qt::LeftButton);
    off->setFocus(Qt::TabFocusReason);
    QTest::keyClick(off, Qt::Key_Space);
    QTest::keyClick(off, Qt::Key_Return);
    EXPECT_TRUE(off->value());
    EXPECT_FALSE(off->hasFocus());
    EXPECT_EQ(off->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(off->knobColor(), ui::roleColor(0xFFE5E5E7u));
    EXPECT_EQ(on->knobColor(), QColor(Qt::white));
    // On but disabled: the primary colour at 40 %.
    EXPECT_EQ(off->trackColor(), ui::roleColor(page.theme->value().scheme().primary, 0.4));
    EXPECT_NE(off->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(on->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(changes, 0);
}

TEST_F(MacFormControlsTest, EnterSpaceAndATapOnAnEnabledSwitchAskForTheInverseAndTheKnobMovesOver120Ms)
{
    MacFormPage page;
    QList<bool> asked;
    // Declared before the switch is made because the callback captures it by reference and uses it
    // only on a later tap, when it is set.
    MacOSFormSwitch *toggle = nullptr;
    toggle = page.add(new MacOSFormSwitch({false, [&](bool value) {
                                               asked << value;
                                               toggle->setValue(value);
                                           }}));
    page.show();
    // A widget has the focus only while its window is active, so the page is activated and waited
    // for before the focus is asked for.
    QApplication::setActiveWindow(&page);
    (void)QTest::qWaitForWindowActive(&page);
    drainEvents();
    toggle->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(toggle->hasFocus());
    EXPECT_TRUE(toggle->showsFocusHighlight());
    QTest::keyClick(toggle, Qt::Key_Return);
    EXPECT_EQ(asked, QList<bool>{true});
    EXPECT_TRUE(toggle->value());
    // Half-way through the move the knob is between its ends; at 120 ms on the right.
    clock.advance(60);
    EXPECT_GT(toggle->knobPosition(), 0.0);
    EXPECT_LT(toggle->knobPosition(), 1.0);
    // 60 + 60 reaches the full 120 ms, where the knob must stand exactly at its end, not near it.
    clock.advance(60);
    EXPECT_EQ(toggle->knobPosition(), 1.0);
    EXPECT_EQ(toggle->trackColor(), ui::roleColor(page.theme->value().scheme().primary));
    QTest::keyClick(toggle, Qt::Key_Space);
    QTest::mouseClick(toggle, Qt::LeftButton);
    // Each request is the inverse of the value set by the one before: false asks for true, true
    // for false, false for true. The clock stands still during the last two, so neither waits for
    // the knob to finish moving.
    EXPECT_EQ(asked, (QList<bool>{true, false, true}));
    toggle->clearFocus();
    EXPECT_FALSE(toggle->showsFocusHighlight());
}

TEST_F(MacFormControlsTest, SegmentsShareTheWidthReportEveryTapAndChangeColoursOver200Ms)
{
    MacFormPage page;
    QVariantList reported;
    // Each segment pairs a value with its label; the 7 after the list is the chosen value, not an
    // index, and so picks segment 1.
    MacOSFormSegmentedControl *control = page.add(new MacOSFormSegmentedControl(
        {{{1, QStringLiteral("Day")}, {7, QStringLiteral("Week")}, {30, QStringLiteral("Month")}}, 7,
         [&](const QVariant &v) { reported << v; }}));
    page.resize(300, 60);
    page.show();
    drainEvents();
    ASSERT_EQ(control->segmentCount(), 3);
    EXPECT_EQ(control->height(), 24);
    EXPECT_EQ(control->segment(0)->width(), 100);
    EXPECT_TRUE(control->segment(1)->isChecked());
    EXPECT_FALSE(control->segment(0)->isChecked());
    QTest::mouseClick(control->segment(1), Qt::LeftButton);
    QTest::mouseClick(control->segment(2), Qt::LeftButton);
    // A tap on the segment already chosen is reported too, hence the 7.
    EXPECT_EQ(reported, (QVariantList{7, 30}));
    // Tapping does not choose: the owner does.
    EXPECT_TRUE(control->segment(1)->isChecked());
    const QColor primary = ui::roleColor(page.theme->value().scheme().primary);
    control->setSelected(30);
    EXPECT_TRUE(control->segment(2)->isChecked());
    // At 100 of 200 ms the two fades overlap: the new segment is short of the primary colour and
    // the old one still shows some fill. At 200 both have ended, one at full colour and the other
    // clear.
    clock.advance(100);
    EXPECT_NE(control->segmentFill(2), primary);
    EXPECT_GT(control->segmentFill(1).alpha(), 0);
    clock.advance(100);
    EXPECT_EQ(control->segmentFill(2), primary);
    EXPECT_EQ(control->segmentFill(1).alpha(), 0);
}

TEST_F(MacFormControlsTest, AButtonIsGreyedWithoutOnPressedAndRedWhenDestructive)
{
    MacFormPage page;
    int presses = 0;
    MacOSFormButton *normal = page.add(new MacOSFormButton({QStringLiteral("Export"), [&] { ++presses; }}));
    MacOSFormButton *destructive = page.add(new MacOSFormButton({QStringLiteral("Delete"), [&] { ++presses; }, true}));
    MacOSFormButton *disabled = page.add(new MacOSFormButton({QStringLiteral("Import"), {}}));
    page.show();
    drainEvents();
    const ColorScheme &s = page.theme->value().scheme();
    EXPECT_EQ(normal->contentColor(), ui::roleColor(s.onSurface));
    EXPECT_EQ(destructive->contentColor(), ui::roleColor(s.error));
    EXPECT_EQ(disabled->contentColor(), ui::roleColor(s.onSurface, 0.30));
    EXPECT_EQ(disabled->backgroundColor(), ui::roleColor(s.onSurface, 0.06));
    EXPECT_EQ(normal->backgroundColor(), ui::roleColor(s.surfaceContainerLowest));
    EXPECT_EQ(normal->height(), 24);
    QTest::mouseClick(normal, Qt::LeftButton);
    QTest::mouseClick(disabled, Qt::LeftButton);
    EXPECT_EQ(presses, 1);
}

TEST_F(MacFormControlsTest, TheSettingsTileAndSectionLabelTakeTheMacFormInsideAPanel)
{
    MacFormPage page;
    int taps = 0;
    SectionLabel *section = page.add(new SectionLabel(QStringLiteral("General")));
    // The callback is there from the start and the last argument disables the tile, so the tap
    // ignored below is due to that flag alone.
    SettingsValueTile *tile =
        page.add(new SettingsValueTile({QStringLiteral("Week starts"), QStringLiteral("Monday"), nullptr, nullptr,
                                        [&] { ++taps; }, false}));
    // The stretch takes the height left over in the 200 pixels, so the tile keeps its own 34.
    page.column->addStretch(1);
    page.resize(360, 200);
    page.show();
    drainEvents();
    ASSERT_NE(tile->macRow(), nullptr);
    EXPECT_FALSE(tile->macRow()->isStacked());
    ASSERT_NE(tile->chevron(), nullptr);
    EXPECT_EQ(tile->chevron()->sizeHint(), QSize(10, 10));
    EXPECT_EQ(tile->height(), 34);
    // Disabled: the chevron stays, taps go nowhere.
    QTest::mouseClick(tile->macRow(), Qt::LeftButton, {}, QPoint(20, 17));
    EXPECT_EQ(taps, 0);
    tile->setTileEnabled(true);
    QTest::mouseClick(tile->macRow(), Qt::LeftButton, {}, QPoint(20, 17));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(section->layout()->contentsMargins().top(), 20);
    EXPECT_EQ(section->label()->font().weight(), QFont::DemiBold);
    EXPECT_EQ(section->label()->palette().color(QPalette::WindowText),
              ui::roleColor(page.theme->value().scheme().onSurfaceVariant));
}

// The four controls light and dark. With MIRVO_RENDER_DIR set the images are
// written there to be looked at.
TEST_F(MacFormControlsTest, RendersTheFourControlsLightAndDark)
{
    for (Brightness brightness : {Brightness::light, Brightness::dark}) {
        const bool dark = brightness == Brightness::dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        MacFormPage page(brightness);
        page.column->setContentsMargins(12, 12, 12, 12);
        page.column->setSpacing(6);
        auto *segments = new MacOSFormSegmentedControl(
            {{{0, QStringLiteral("Day")}, {1, QStringLiteral("Week")}, {2, QStringLiteral("Month")}}, 1, [](const QVariant &) {}});
        // Three equal shares of 180 are 60 each, so the chosen middle segment spans 60 to 119 and
        // the pixel read below, at x = 90, lies in it; y = 3 keeps that pixel near the top edge,
        // away from the middle of the label.
        segments->setFixedWidth(180);
        page.add(new MacOSFormRow({QStringLiteral("View"), std::nullopt, nullptr, segments, {}, true, false}));
        page.add(new MacOSFormRow({QStringLiteral("Show week numbers"), QStringLiteral("In the month view"),
                                   new GlyphView(Glyph::calendar, 16), new MacOSFormSwitch({true, [](bool) {}}), {}, true}));
        page.add(new MacOSFormRow({QStringLiteral("Sounds"), std::nullopt, nullptr, new MacOSFormSwitch({false, [](bool) {}}),
                                   {}, true}));
        page.add(new MacOSFormRow({QStringLiteral("Locked"), std::nullopt, nullptr, new MacOSFormSwitch({true, {}}), {},
                                   false}));
        auto *buttons = new QWidget;
        auto *row = new QHBoxLayout(buttons);
        // 12 at the sides lines the buttons up with the padding of the form rows.
        row->setContentsMargins(12, 4, 12, 4);
        row->addWidget(new MacOSFormButton({QStringLiteral("Export…"), [] {}}));
        row->addWidget(new MacOSFormButton({QStringLiteral("Delete all"), [] {}, true}));
        row->addWidget(new MacOSFormButton({QStringLiteral("Import"), {}}));
        row->addStretch();
        page.add(buttons);
        page.add(new MacOSFormRow({QStringLiteral("Time zone"), std::nullopt, nullptr,
                                   new PlainLabel(QStringLiteral("Europe/Berlin")), [] {}, true, true}));
        page.resize(420, 300);
        page.show();
        drainEvents();
        const QImage image = page.grab().toImage();
        const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR");
        // Without the variable nothing is written, yet the page is still drawn and its pixel
        // checked. The directory must exist, as QImage::save makes none.
        if (!dir.isEmpty())
            image.save(QDir(dir).filePath(dark ? "macos-form-controls-dark.png" : "macos-form-controls-light.png"));
        // The selected segment is filled with the primary colour.
        const QPoint inSegment = segments->mapTo(&page, QPoint(segments->width() / 2, 3));
        EXPECT_EQ(image.pixelColor(inSegment), ui::roleColor(page.theme->value().scheme().primary));
    }
}
