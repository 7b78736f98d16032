// The caption's title and buttons: their colour rules, how they follow the
// chrome, and the caption drawn to PNGs under the build folder (renders/) in
// light and dark, at rest, with close hovered, maximised and inactive, pinned.
#include "chrome_fixture.h"

#include "app/theme.h"
#include "platforms/windows/windows_caption_buttons.h"
#include "platforms/windows/windows_fallback_frame.h"
#include "platforms/windows/windows_titlebar_drag_region.h"
#include "platforms/windows/windows_window_title.h"
#include "shared/app/theme.h"

#include <QDir>
#include <QImage>
#include <QTest>

using app::CaptionButtonKind;
using app::CaptionButtonState;
using app::WindowsCaptionButton;
using app::WindowsWindowChrome;
using chrome_test::ChromeTest;

namespace {

const ColorScheme kLight = appAccentColorScheme(0xFF000000u, Brightness::light);

// Compares colours as #AARRGGBB text, so the alpha of a greyed icon counts and a failure prints a
// readable value.
QString caption(const QColor &c) { return c.name(QColor::HexArgb); }

} // namespace

TEST(CaptionButtonLook, TheFirstMatchingRuleWins)
{
    const ColorScheme s = kLight;
    const QColor onSurface = ui::roleColor(s.onSurface);
    const QColor variant = ui::roleColor(s.onSurfaceVariant);
    const QColor disabled = ui::roleColor(s.onSurface, 0.38);
    const QColor white(0xFF, 0xFF, 0xFF);
    const QColor high = ui::roleColor(s.surfaceContainerHigh), highest = ui::roleColor(s.surfaceContainerHighest);
    // The rows pin which rule wins. The state's flags go by position: clearing the first greys the
    // button, the second and third are hover and press, and clearing the last gives the inactive
    // look; `{}` looks like an enabled button in an active window. Disabled beats hover, as the
    // last row stays without a background. Press beats hover, as the pressed rows carry both.
    // Close pressed in an inactive window is still red and white, so its own colours beat
    // inactivity.
    const struct {
        const char *what;
        CaptionButtonKind kind;
        CaptionButtonState state;
        std::optional<QColor> background;
        QColor icon;
    } cases[] = {
        {"at rest", CaptionButtonKind::minimize, {}, std::nullopt, onSurface},
        {"inactive window", CaptionButtonKind::maximize, {true, false, false, false}, std::nullopt, variant},
        {"hovered", CaptionButtonKind::maximize, {true, true, false, true}, high, onSurface},
        {"pressed", CaptionButtonKind::minimize, {true, true, true, true}, highest, onSurface},
        {"close at rest", CaptionButtonKind::close, {}, std::nullopt, onSurface},
        {"close hovered", CaptionButtonKind::close, {true, true, false, true}, QColor(0xC4, 0x2B, 0x1C), white},
        {"close pressed", CaptionButtonKind::close, {true, true, true, false}, QColor(0xA5, 0x26, 0x19), white},
        {"disabled", CaptionButtonKind::minimize, {false, false, false, true}, std::nullopt, disabled},
        {"disabled under the pointer", CaptionButtonKind::minimize, {false, true, false, false}, std::nullopt, disabled},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const app::CaptionButtonLook look = app::captionButtonLook(c.kind, c.state, s);
        // Presence is compared on its own, so a background on one side only fails here; the guard
        // below keeps an empty optional from being read.
        EXPECT_EQ(look.background.has_value(), c.background.has_value());
        if (look.background && c.background)
            EXPECT_EQ(caption(*look.background), caption(*c.background));
        EXPECT_EQ(caption(look.icon), caption(c.icon));
    }

    // A scheme without the variant and container roles falls back to on-surface and surface.
    ColorScheme bare = s;
    // Zero stands for a role the scheme does not give. The three checks below take one lost role
    // each: the inactive icon, the hovered background and the pressed background.
    bare.onSurfaceVariant = bare.surfaceContainerHigh = bare.surfaceContainerHighest = 0;
    EXPECT_EQ(caption(app::captionButtonLook(CaptionButtonKind::minimize, {true, false, false, false}, bare).icon),
              caption(onSurface));
    EXPECT_EQ(caption(*app::captionButtonLook(CaptionButtonKind::minimize, {true, true, false, true}, bare).background),
              caption(ui::roleColor(s.surface)));
    EXPECT_EQ(caption(*app::captionButtonLook(CaptionButtonKind::minimize, {true, true, true, true}, bare).background),
              caption(ui::roleColor(s.surface)));
}

namespace {

// A frame under the chrome's scope in a window of its own, its caption drawn to PNGs.
class CaptionTest : public ChromeTest {
protected:
    void SetUp() override
    {
        // The base goes first, because it installs the recording host and the call registry that
        // `initialize` needs. Once awaited, the chrome knows the default state.
        ChromeTest::SetUp();
        // QImage::save does not create folders, so the target must exist before the first picture;
        // mkpath also succeeds when it is already there.
        QDir().mkpath(folder());
        testing_support::await(chrome.initialize());
    }
    void TearDown() override
    {
        chrome.dispose();
        ChromeTest::TearDown();
    }
    static QString folder() { return QStringLiteral(MIRVO_BINARY_DIR "/renders"); }

    // The window with the frame; the tooltips are the keys themselves.
    std::unique_ptr<QWidget> show(const ColorScheme &scheme)
    {
        // The caller owns the window and must keep it while using `frame`, which only points into
        // it. The scope gets the address of the fixture's `chrome`, which outlives a window held
        // in the test body.
        auto window = std::make_unique<QWidget>();
        window->resize(480, 120);
        new ui::Theme(window.get(), ui::ThemeData{app::appThemeFor(scheme, TargetPlatform::windows, ui::TextLocale::fromTag(u"en"))});
        new app::WindowsWindowChromeScope(window.get(), &chrome);
        auto *page = new QWidget;
        page->setAutoFillBackground(true);
        frame = new app::WindowsFallbackFrame(QStringLiteral("Mirvo Calendar"), [](const QString &k) { return k; },
                                              page, window.get());
        frame->setGeometry(0, 0, 480, 120);
        window->show();
        // An EXPECT, because gtest's ASSERT macros return without a value and do not compile in a
        // function that returns one.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        testing_support::drainEvents();
        return window;
    }
    WindowsCaptionButton *button(CaptionButtonKind kind) const { return frame->captionButtons()->button(kind); }
    QImage save(QWidget *window, const QString &name)
    {
        testing_support::drainEvents();
        const QImage shot = window->grab().toImage();
        EXPECT_TRUE(shot.save(folder() + QStringLiteral("/windows-caption-") + name + QStringLiteral(".png")));
        return shot;
    }
    QRgb pixelOf(const QImage &shot, QWidget *w, QPoint at) const
    {
        // Maps the widget's point to the window and then to the picture, whose pixels follow the
        // screen's ratio: at a ratio of 2 the window point (200, 3) is read at pixel (400, 6).
        const QPoint p = w->mapTo(w->window(), at) * shot.devicePixelRatio();
        return shot.pixel(p);
    }

    WindowsWindowChrome chrome;
    app::WindowsFallbackFrame *frame = nullptr;
};

ColorScheme darkScheme() { return appAccentColorScheme(0xFFFFFFFFu, Brightness::dark); }

} // namespace

// The buttons follow the window: restore's icon and tooltip while maximised,
// minimise greyed while pinned, the softer colours while inactive.
TEST_F(CaptionTest, ButtonsFollowTheChrome)
{
    const auto window = show(kLight);
    WindowsCaptionButton *minimize = button(CaptionButtonKind::minimize);
    WindowsCaptionButton *maximize = button(CaptionButtonKind::maximize);
    for (CaptionButtonKind kind : {CaptionButtonKind::minimize, CaptionButtonKind::maximize, CaptionButtonKind::close})
        EXPECT_EQ(button(kind)->size(), QSize(46, 28));
    EXPECT_LT(minimize->x(), maximize->x());
    EXPECT_LT(maximize->x(), button(CaptionButtonKind::close)->x());
    EXPECT_EQ(maximize->toolTip(), QStringLiteral("core.window.maximize"));
    EXPECT_FALSE(maximize->showsRestore());
    EXPECT_EQ(frame->windowTitle()->textColor(), ui::roleColor(kLight.onSurface));

    push("chromeStateChanged", QVariantMap{{"maximized", true}, {"active", false}});
    EXPECT_EQ(maximize->toolTip(), QStringLiteral("core.window.restore"));
    EXPECT_TRUE(maximize->showsRestore());
    EXPECT_EQ(caption(maximize->look().icon), caption(ui::roleColor(kLight.onSurfaceVariant)));
    EXPECT_EQ(frame->windowTitle()->textColor(), ui::roleColor(kLight.onSurfaceVariant));
    save(window.get(), QStringLiteral("maximized-inactive"));

    // The chrome state is not pushed back first, so the pinned picture also shows a maximised,
    // inactive window.
    push("desktopPinnedChanged", true);
    EXPECT_FALSE(minimize->isEnabled());
    EXPECT_TRUE(maximize->isEnabled());
    // Clicks go to the native window and are routed to the widget under the point, as a user's
    // would be. (23, 14) is the middle of a 46 by 28 button. The maximise click is the
    // counterpart: its one call shows that clicks do arrive.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, minimize->mapTo(window.get(), QPoint(23, 14)));
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, maximize->mapTo(window.get(), QPoint(23, 14)));
    testing_support::drainEvents();
    EXPECT_TRUE(host.callsTo("minimize").isEmpty());
    EXPECT_EQ(host.callsTo("toggleMaximize").size(), 1);
    save(window.get(), QStringLiteral("pinned"));

    push("desktopPinnedChanged", false);
    EXPECT_TRUE(minimize->isEnabled());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, minimize->mapTo(window.get(), QPoint(23, 14)));
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      button(CaptionButtonKind::close)->mapTo(window.get(), QPoint(23, 14)));
    testing_support::drainEvents();
    // The counts cover the whole test, so a single minimise call also shows that the click made
    // while pinned was not kept and sent later.
    EXPECT_EQ(host.callsTo("minimize").size(), 1);
    EXPECT_EQ(host.callsTo("close").size(), 1);
}

// The caption as drawn: 28 high on the low surface container, close turning
// red with a white cross under the pointer.
TEST_F(CaptionTest, CaptionRenders)
{
    for (const ColorScheme &scheme : {kLight, darkScheme()}) {
        const QString suffix = scheme.brightness == Brightness::dark ? QStringLiteral("-dark") : QString();
        push("chromeStateChanged", QVariantMap{{"maximized", false}, {"active", true}});
        const auto window = show(scheme);
        EXPECT_EQ(frame->titleBar()->height(), 28);
        const QImage rest = save(window.get(), QStringLiteral("rest") + suffix);
        WindowsCaptionButton *close = button(CaptionButtonKind::close);
        // Both points keep clear of what is drawn: one near the bar's top edge, one in close's
        // corner away from its cross. At rest close has no background, so the bar's colour must
        // show there too.
        EXPECT_EQ(QColor(pixelOf(rest, frame->titleBar(), QPoint(200, 3))), ui::roleColor(scheme.surfaceContainerLow));
        EXPECT_EQ(QColor(pixelOf(rest, close, QPoint(3, 3))), ui::roleColor(scheme.surfaceContainerLow));

        // The pointer first goes to the page below the 28 high caption, so that the next move
        // enters close from outside.
        QTest::mouseMove(window->windowHandle(), QPoint(100, 60));
        QTest::mouseMove(window->windowHandle(), close->mapTo(window.get(), QPoint(23, 14)));
        testing_support::drainEvents();
        ASSERT_TRUE(close->underMouse());
        const QImage hovered = save(window.get(), QStringLiteral("close-hovered") + suffix);
        EXPECT_EQ(QColor(pixelOf(hovered, close, QPoint(3, 3))), QColor(0xC4, 0x2B, 0x1C));
        // The cross's middle.
        EXPECT_EQ(QColor(pixelOf(hovered, close, QPoint(23, 14))), QColor(Qt::white));
        QTest::mouseMove(window->windowHandle(), QPoint(200, 80));
        // The window goes at the end of this round and takes the frame with it, so the old pointer
        // must not be kept; the next `show` sets it again.
        frame = nullptr;
    }
}
