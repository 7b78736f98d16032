/*
 * Draws popovers in a real window and checks them by the colours of single pixels, in a light and
 * a dark theme. PopoverRenderTest turns the native host off, so panels, choices and hover popovers
 * are painted in the window itself and can be grabbed as an image. Each check places the date,
 * opens something anchored to it, lets the harness settle, grabs the root and compares points in
 * the body, in the arrow and beside it. The last test leaves the native host on and reads what it
 * recorded instead of pixels.
 */
#include "shared/app/overlay.h"
#include "shared/presentation/common/kit/buttons.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/text_field.h"
#include "shared/presentation/common/popover/adaptive_sheet.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/presentation/common/popover/desktop_panel_scope.h"
#include "shared/presentation/common/popover/desktop_panel_theme.h"
#include "shared/presentation/common/popover/native_choice_window.h"
#include "shared/presentation/common/popover/popover_surface.h"
#include "shared/presentation/common/popover/windows_native_popover_host.h"
#include "sheets_harness.h"

#include <QDir>
#include <gtest/gtest.h>

using sheets_testing::SheetsHarness;
using testing_support::drainEvents;

namespace {

// A small event form from the kit, as the editor's panel holds one.
class RenderedForm : public QWidget {
public:
    explicit RenderedForm(QWidget *parent) : QWidget(parent)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(20, 16, 20, 16);
        column->setSpacing(12);
        column->addWidget(new Heading(ui::TextTheme::titleMedium, QStringLiteral("New event"), this));
        auto *title = new TextField(this);
        title->setText(QStringLiteral("Dentist"));
        column->addWidget(title);
        column->addWidget(new PlainLabel(QStringLiteral("Tomorrow, 10:00 – 11:00"), this));
        column->addStretch(1);
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(new TextButton(QStringLiteral("Cancel"), this));
        row->addWidget(new FilledButton(QStringLiteral("Save"), this));
        column->addLayout(row);
    }
    QSize sizeHint() const override { return QSize(300, 220); }
};

// The menu rows of a choice.
class RenderedMenu : public QWidget {
public:
    explicit RenderedMenu(QWidget *parent) : QWidget(parent)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(16, 4, 16, 4);
        column->setSpacing(0);
        for (const char *text : {"New event", "New to-do", "Copy date", "Colour this day", "Share this day"}) {
            auto *item = new PlainLabel(QString::fromUtf8(text), this);
            item->setTextStyle(ui::TextTheme::bodyMedium);
            item->setFixedHeight(36);
            column->addWidget(item);
        }
    }
    // Five rows of 36 plus the column's margins of 4 above and below, 188 in all; the 5 has to
    // follow the number of texts in the constructor's list.
    QSize sizeHint() const override { return QSize(240, 5 * 36 + 8); }
};

QString renderDir() { return qEnvironmentVariable("MIRVO_RENDER_DIR"); }

// Writes nothing while the variable is unset, so the tests need no directory to run. When it is
// set, the directory must exist already, because QImage::save creates none and its failure fails
// the test.
void saveRender(const QImage &image, const QString &name)
{
    if (!renderDir().isEmpty())
        EXPECT_TRUE(image.save(QDir(renderDir()).filePath(name + QStringLiteral(".png"))));
}

// fromRgba keeps the alpha byte, which QColor's constructor from a plain number would drop.
QColor roleOf(quint32 argb) { return QColor::fromRgba(argb); }

// Two colours alike within a step of rounding in each channel.
bool near(QColor a, QColor b)
{
    // A difference of up to 3 passes in red, green and blue; alpha is not compared.
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 && std::abs(a.blue() - b.blue()) <= 3;
}

// Runs each test once per brightness. The harness h is made anew for each run, and SetUp opens the
// window before the test body starts, so a test can move h.date at once. The page gets a colour of
// its own because the checks beside an arrow must be able to tell page from popover.
class PopoverRenderTest : public ::testing::TestWithParam<Brightness> {
protected:
    SheetsHarness h;

    void SetUp() override
    {
        // Set before the window is shown: without native support the popovers are drawn inside it,
        // where grab can reach them.
        h.host.supported = false;
        h.show(TargetPlatform::windows, GetParam());
        // The calendar's page a step darker than the panels' surface, as the workspace draws it.
        ui::ThemeData data = ui::Theme::read(h.appView);
        data.theme.pageBackground = data.theme.scheme.surfaceContainerHighest;
        h.theme->setValue(data);
        drainEvents();
    }
    QString suffix() const { return GetParam() == Brightness::dark ? QStringLiteral("-dark") : QStringLiteral("-light"); }
    const ColorScheme &scheme() const { return ui::Theme::read(h.appView).scheme(); }
    // The checks use widget coordinates as pixel positions, which holds while the device pixel
    // ratio is 1.
    QImage grab() { return h.root->grab().toImage(); }
};

} // namespace

// The rows are named after the arrow's side, not the panel's: a date near the left gets its panel
// on the right, with the arrow on the panel's left edge. The week row starts at x = 40, far too
// little room for a panel 340 wide.
TEST_P(PopoverRenderTest, EventPanelsPointAtTheirDateFromEachSide)
{
    const struct {
        const char *name;
        QRect date;
        AxisDirection arrow;
    } sides[] = {
        {"left", QRect(120, 260, 80, 40), AxisDirection::left},
        {"right", QRect(800, 260, 80, 40), AxisDirection::right},
        // A whole week row: no room beside it.
        {"up", QRect(40, 90, 920, 60), AxisDirection::up},
        {"down", QRect(40, 560, 920, 60), AxisDirection::down},
    };
    for (const auto &side : sides) {
        SCOPED_TRACE(side.name);
        h.date->setGeometry(side.date);
        DesktopPanelOptions options;
        options.name = DesktopPanelRoute::eventPanelName;
        options.anchor = [this]() -> std::optional<QRectF> { return h.globalRect(h.date); };
        auto *route = new DesktopPanelRouteOf<int>([](QWidget *parent) { return new RenderedForm(parent); },
                                                   QSizeF(340, 300), options);
        h.nav->pushRoute(route);
        h.settle();
        auto *surface = route->content()->findChild<PopoverSurface *>(QStringLiteral("desktop-event-popover"));
        ASSERT_NE(surface, nullptr);
        const auto *shape = std::get_if<DesktopPopoverBorder>(&surface->shape());
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->direction(), side.arrow);
        const QImage image = grab();
        saveRender(image, QStringLiteral("event-panel-") + QString::fromLatin1(side.name) + suffix());

        // The frame: the body in the panel's surface colour, inside its outline.
        const QRect frame(surface->mapTo(h.root.get(), QPoint(0, 0)), surface->size());
        // The insets cover the arrow zone, so what remains is the body. The point 6 in from its
        // corner is about 8.5 from the centre of the corner's arc, within the radius of 12, and so
        // still filled.
        const QRect body = QRectF(frame).marginsRemoved(surface->insets()).toRect();
        const QColor fill = roleOf(scheme().surface);
        EXPECT_TRUE(near(image.pixelColor(body.bottomRight() - QPoint(6, 6)), fill));
        EXPECT_TRUE(near(image.pixelColor(body.topLeft() + QPoint(30, body.height() / 2)), fill));
        // The tip touches the date's edge; half way along the arrow it is filled, beside it the page shows.
        const QRect date(h.date->mapTo(h.root.get(), QPoint(0, 0)), h.date->size());
        const QPointF tip = side.arrow == AxisDirection::left    ? QPointF(date.right() + 1, date.center().y())
                            : side.arrow == AxisDirection::right ? QPointF(date.left(), date.center().y())
                            : side.arrow == AxisDirection::up    ? QPointF(frame.left() + shape->arrowOffset(), date.bottom() + 1)
                                                                 : QPointF(frame.left() + shape->arrowOffset(), date.top());
        const QPointF inward = side.arrow == AxisDirection::left    ? QPointF(1, 0)
                               : side.arrow == AxisDirection::right ? QPointF(-1, 0)
                               : side.arrow == AxisDirection::up    ? QPointF(0, 1)
                                                                    : QPointF(0, -1);
        // Swapping x and y turns the inward step by a right angle, which gives the direction along
        // the panel's edge.
        const QPointF across(inward.y(), inward.x());
        // The arrow widens from nothing to 28 over its 18 of depth. At 12 in it is about 19 wide,
        // so its middle is filled; at 4 in it reaches only about 3 to either side, so a point 12
        // aside lies outside.
        EXPECT_TRUE(near(image.pixelColor((tip + inward * 12).toPoint()), fill));
        EXPECT_FALSE(near(image.pixelColor((tip + inward * 4 + across * 12).toPoint()), fill));
        // Away from the panel and its shadow the page is untouched.
        EXPECT_TRUE(near(image.pixelColor(990, 690), roleOf(scheme().surfaceContainerHighest)));

        // The panel is closed before the date moves on, so the next side starts with no panel
        // open. The 0 is the route's int result.
        ui::popRouteOf(route->content()->findChild<RenderedForm *>(), 0);
        h.settle();
    }
}

TEST_P(PopoverRenderTest, AChoiceWindowAndAHoverPopover)
{
    // A date menu opened from a panel, drawn in the window with its arrow.
    h.date->setGeometry(QRect(420, 120, 80, 40));
    // The menu is asked for from a widget that lies exactly over the date and carries a panel
    // scope, which makes it a choice made within a panel.
    auto *panelPlace = new QWidget(h.home);
    new DesktopPanelScope(panelPlace, {TargetPlatform::windows, false});
    panelPlace->setGeometry(h.date->geometry());
    panelPlace->show();
    auto menu = showAdaptiveFormSheet<int>([](QWidget *parent) { return new RenderedMenu(parent); }, panelPlace,
                                           {.dateContextMenu = true});
    h.settle();
    auto *choice = h.nav->currentRoute()->content()->findChild<InWindowChoice *>();
    ASSERT_NE(choice, nullptr);
    ASSERT_TRUE(choice->placement().has_value());
    const QImage menuImage = grab();
    saveRender(menuImage, QStringLiteral("choice-window") + suffix());
    const QRect frame(choice->surface()->mapTo(h.root.get(), QPoint(0, 0)), choice->surface()->size());
    // Choices draw in the compact form theme.
    const QColor lowest = roleOf(desktopPanelTheme(ui::Theme::read(h.appView).theme).scheme.surfaceContainerLowest);
    EXPECT_TRUE(choice->placement()->below);
    // 160 is the date's lower edge, 120 + 40: the frame includes the arrow zone, so its top is the
    // tip. Comparing this with the root works because the page starts at the root's origin.
    EXPECT_EQ(frame.top(), 160);
    EXPECT_TRUE(near(menuImage.pixelColor(QPoint(frame.center().x() + 120, frame.bottom() - 2)), lowest));
    const QPoint tip(int(frame.left() + choice->placement()->arrowOffset), frame.top());
    EXPECT_TRUE(near(menuImage.pixelColor(tip + QPoint(0, 10)), lowest));
    EXPECT_FALSE(near(menuImage.pixelColor(tip + QPoint(14, 4)), lowest));
    // Closing with an empty std::any means nothing was chosen, so the awaited menu gives nullopt.
    h.nav->currentRoute()->content()->findChild<NativeChoiceWindow *>()->close_(std::any(), nullptr);
    EXPECT_EQ(testing_support::await(std::move(menu)), std::nullopt);
    h.settle();

    // The list of a day's events that do not fit its cell, beside the cell.
    h.date->setGeometry(QRect(300, 300, 120, 90));
    auto *overlay = PopoverRoot::rootOverlayOf(h.date);
    int enters = 0;
    int exits = 0;
    DesktopHoverPopover::Config config;
    config.anchor = [this]() -> std::optional<QRectF> { return h.globalRect(h.date); };
    config.size = QSizeF(260, 160);
    config.onEnter = [&enters] { ++enters; };
    config.onExit = [&exits] { ++exits; };
    config.child = [](QWidget *parent) -> QWidget * {
        auto *list = new QWidget(parent);
        auto *column = new QVBoxLayout(list);
        column->setContentsMargins(14, 10, 14, 10);
        for (const char *text : {"09:00 Stand-up", "12:30 Lunch with Aiko", "15:00 Review", "18:00 Gym"})
            column->addWidget(new PlainLabel(QString::fromUtf8(text), list));
        return list;
    };
    auto *hover = new DesktopHoverPopover(config);
    // An entry of the root overlay names its place, as content drawn away from it does.
    ui::setScopeParent(hover, h.home);
    overlay->insert(hover);
    h.settle();
    PopoverSurface *surface = hover->surface();
    ASSERT_NE(surface, nullptr);
    ASSERT_TRUE(hover->geometry().has_value());
    EXPECT_EQ(hover->geometry()->direction, AxisDirection::left);
    const QImage hoverImage = grab();
    saveRender(hoverImage, QStringLiteral("hover-popover") + suffix());
    const QRect hoverFrame(surface->mapTo(h.root.get(), QPoint(0, 0)), surface->size());
    // The hover popover's surface depends on the brightness: one role in the dark theme, another
    // in the light one.
    const QColor hoverFill =
        roleOf(GetParam() == Brightness::dark ? scheme().surfaceContainerHigh : scheme().surfaceContainerLowest);
    EXPECT_TRUE(near(hoverImage.pixelColor(hoverFrame.bottomRight() - QPoint(10, 10)), hoverFill));
    // The cell ends at 300 + 120 = 420, where the tip is. Its middle is at y = 300 + 45 = 345, so
    // a point 10 further right lies inside the arrow.
    EXPECT_EQ(hoverFrame.left(), 420);
    EXPECT_TRUE(near(hoverImage.pixelColor(QPoint(420 + 10, 345)), hoverFill));
    // Only the frame takes the pointer: the cell below keeps its own.
    EXPECT_EQ(h.root->childAt(QPoint(360, 345)), h.date);
    EXPECT_NE(h.root->childAt(hoverFrame.center()), h.date);

    // The pointer entering and leaving it is reported.
    QTest::mouseMove(h.root->windowHandle(), QPoint(360, 345));
    QTest::mouseMove(h.root->windowHandle(), hoverFrame.center());
    QTest::mouseMove(h.root->windowHandle(), QPoint(900, 650));
    drainEvents();
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(exits, 1);
    // The callbacks hold references to enters and exits, which end with this test while the window
    // lives on in the fixture, so the popover is taken out first.
    overlay->remove(hover);
}

INSTANTIATE_TEST_SUITE_P(Brightness, PopoverRenderTest, ::testing::Values(Brightness::light, Brightness::dark),
                         [](const auto &info) { return info.param == Brightness::dark ? "dark" : "light"; });

// Here the host keeps its support, so the popover becomes an entry in the fake host's list instead
// of a surface in the window.
TEST(DesktopHoverPopoverNative, AHoverPopoverIsANativeHoverThatLetsTheWindowWork)
{
    SheetsHarness h;
    h.show();
    int dismissals = 0;
    DesktopHoverPopover::Config config;
    config.anchor = [&h]() -> std::optional<QRectF> { return h.globalRect(h.date); };
    config.size = QSizeF(260, 160);
    config.onDismiss = [&dismissals] { ++dismissals; };
    config.child = [](QWidget *parent) -> QWidget * { return new QLabel(QStringLiteral("4 more"), parent); };
    // Focus is given before the popover opens, so the later check shows that opening did not take
    // it away.
    h.field->setFocus();
    auto *hover = new DesktopHoverPopover(config);
    ui::setScopeParent(hover, h.home);
    PopoverRoot::rootOverlayOf(h.date)->insert(hover);
    h.settle();
    ASSERT_NE(hover->host(), nullptr);
    ASSERT_EQ(h.host.popovers.size(), 1u);
    const auto &popover = h.host.popovers.begin()->second;
    EXPECT_EQ(popover.kind, QStringLiteral("hover"));
    EXPECT_TRUE(popover.visible);
    // A hover takes no focus, and in the window it takes no pointer.
    EXPECT_TRUE(h.field->hasFocus());
    EXPECT_EQ(h.root->childAt(h.inRoot(h.toolbarButton, QPoint(5, 5))), h.toolbarButton);
    // The host's request is answered as a success and reaches the owner through onDismiss exactly
    // once.
    EXPECT_TRUE(testing_support::await(h.host.requestDismiss(popover.id)).isSuccess());
    EXPECT_EQ(dismissals, 1);
}
