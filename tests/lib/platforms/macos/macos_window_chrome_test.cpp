/*
 * Runs the macOS window chrome and the system colours against a fake host that records each call
 * and answers, refuses or holds it as the test decides. Messages go both ways: the objects ask
 * during initialize() and send commands, while the host pushes changes that are checked before
 * they replace the stored state and notify listeners. A push that arrives while a question is open
 * wins over the later answer, and after dispose() the chrome neither sends nor takes anything. The
 * colour scheme is checked against rules computed separately here. The last tests put real widgets
 * under a chrome scope, which is how a drag region or a toggle image finds its chrome.
 */
#include "lib/platforms/windows/chrome_fixture.h"

#include "platforms/macos/macos_sidebar_toggle_image.h"
#include "platforms/macos/macos_system_appearance.h"
#include "platforms/macos/macos_window_chrome.h"
#include "platforms/macos/macos_window_drag_region.h"
#include "shared/app/theme.h"
#include "shared/utils/clock.h"

#include <QBuffer>
#include <QImage>
#include <QTest>
#include <cmath>
#include <limits>

using app::MacOSColorSet;
using app::MacOSSystemAppearance;
using app::MacOSTitlebarMetrics;
using app::MacOSWindowChrome;
using chrome_test::ChromeTest;

namespace {

// The window and the colours use separate channels, so each push has to name the one its receiver
// listens on.
const QString kWindow = MacOSWindowChrome::defaultChannel;
const QString kAppearance = MacOSSystemAppearance::defaultChannel;

// The macOS channels on the test's host; every call without an answer of its
// own is answered as a host without the handlers answers.
class MacOSChromeTest : public ChromeTest {
protected:
    void SetUp() override
    {
        ChromeTest::SetUp();
        // Tests replace this answer where they need one; the calls they leave out still fall
        // through to missing().
        host.answer = [](const QString &, const QVariant &) { return ChannelReply::missing(); };
    }
    // Plays the host calling into the app and waits for the reply. Only the reply's value comes
    // back, so an invalid variant means the call was answered without one.
    QVariant pushTo(const QString &channel, const char *method, QVariant arguments = {})
    {
        return testing_support::await(hostCalls.call(channel, QString::fromLatin1(method), std::move(arguments))).value;
    }
    // Takes variants rather than numbers so a test can also send a text or an integer.
    static QVariantMap metrics(QVariant height, QVariant inset)
    {
        return {{QStringLiteral("height"), height}, {QStringLiteral("leadingInset"), inset}};
    }
    // The colours are 64-bit so a test can send one that does not fit into 32 bits.
    static QVariantMap set(qlonglong accent, qlonglong background, qlonglong separator, qlonglong text)
    {
        return {{QStringLiteral("accent"), accent},
                {QStringLiteral("background"), background},
                {QStringLiteral("separator"), separator},
                {QStringLiteral("text"), text}};
    }
    static QVariantMap colors(QVariantMap light, QVariantMap dark)
    {
        return {{QStringLiteral("light"), light}, {QStringLiteral("dark"), dark}};
    }
};

} // namespace

TEST_F(MacOSChromeTest, WithoutHandlersTheDefaultsStay)
{
    MacOSWindowChrome chrome;
    MacOSSystemAppearance appearance;
    testing_support::await(appearance.initialize());
    testing_support::await(chrome.initialize());
    EXPECT_EQ(chrome.metrics(), (MacOSTitlebarMetrics{28, 80}));
    EXPECT_FALSE(chrome.sidebarSymbol());
    EXPECT_FALSE(chrome.desktopPinned());
    EXPECT_EQ(appearance.light(), MacOSColorSet::defaults(Brightness::light));
    EXPECT_EQ(appearance.dark(), MacOSColorSet::defaults(Brightness::dark));
    EXPECT_EQ(appearance.light().accent, 0xFF007AFFu);
    EXPECT_EQ(appearance.dark().background, 0xFF1E1E1Eu);
    // Without a handler the request still completes, and its answer is false.
    EXPECT_FALSE(testing_support::await(chrome.resizeForInspector(true, true, 300)));
    // Error answers count as a missing handler.
    host.answer = [](const QString &, const QVariant &) { return ChannelReply::error(QStringLiteral("failed")); };
    // A second chrome, because the first has already asked its questions and been told there is no
    // handler.
    MacOSWindowChrome failing;
    testing_support::await(failing.initialize());
    EXPECT_EQ(failing.metrics(), (MacOSTitlebarMetrics{28, 80}));
    // A command the host answers with an error must still finish; otherwise this wait would not
    // return.
    testing_support::await(failing.zoomWindow());
    chrome.dispose();
    failing.dispose();
    appearance.dispose();
}

// Height and inset are accepted or refused as a pair. A good inset of 70 beside a bad height
// changes neither value, and a refused pair notifies no one.
TEST_F(MacOSChromeTest, MetricsAreTakenWholeOnlyWithinTheirRanges)
{
    MacOSWindowChrome chrome;
    testing_support::await(chrome.initialize());
    int notified = 0;
    const Subscription listening = chrome.listen([&notified] { ++notified; });
    struct Case {
        const char *what;
        // NaN needs a check of its own: it compares false with both ends of a range, so a test for
        // too small or too large alone would let it through.
        QVariant payload;
        MacOSTitlebarMetrics expected;
        // A running total, not a count per case. The cases share one chrome, so the expected
        // metrics carry over too: 28 and 80, then 0 and 512, then 30 and 70. Their order matters.
        int notifications;
    } cases[] = {
        {"height 300 is too tall", metrics(300.0, 80.0), {28, 80}, 0},
        {"inset -1 is before the edge", metrics(28.0, -1.0), {28, 80}, 0},
        {"height 0 and inset 512 are the ends", metrics(0.0, 512.0), {0, 512}, 1},
        {"the same again notifies nothing", metrics(0.0, 512), {0, 512}, 1},
        {"integers are numbers", metrics(30, 70), {30, 70}, 2},
        {"not a number", metrics(std::numeric_limits<double>::quiet_NaN(), 70.0), {30, 70}, 2},
        {"infinite", metrics(28.0, std::numeric_limits<double>::infinity()), {30, 70}, 2},
        {"a text", metrics(QStringLiteral("28"), 70.0), {30, 70}, 2},
        {"a half", QVariantMap{{QStringLiteral("height"), 28.0}}, {30, 70}, 2},
        {"no map", QVariant(28.0), {30, 70}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The push gets an empty reply whether its payload was taken or refused, so the host
        // cannot tell the two apart from it.
        EXPECT_FALSE(pushTo(kWindow, "titlebarMetricsChanged", c.payload).isValid());
        EXPECT_EQ(chrome.metrics(), c.expected);
        EXPECT_EQ(notified, c.notifications);
    }
    // The shared handler answers the window's pushes on the macOS channel: the
    // pinned state is taken, the Windows chrome's state is answered like any other.
    EXPECT_FALSE(pushTo(kWindow, "chromeStateChanged", QVariantMap{{"maximized", true}, {"active", true}}).isValid());
    // The maximized and active state leaves the count where the table ended: listeners are not
    // woken for it.
    EXPECT_EQ(notified, 2);
    pushTo(kWindow, "desktopPinnedChanged", true);
    EXPECT_EQ(chrome.desktopPinned(), true);
    // The question gets a real false, unlike the pushes above, whose replies carry no value.
    EXPECT_EQ(pushTo(kWindow, "isDesktopControlAt", QVariantMap{{"x", 1.0}, {"y", 1.0}}), QVariant(false));
    chrome.dispose();
    // These metrics are within range and would have been taken before dispose().
    pushTo(kWindow, "titlebarMetricsChanged", metrics(40.0, 40.0));
    EXPECT_EQ(chrome.metrics(), (MacOSTitlebarMetrics{30, 70}));
}

TEST_F(MacOSChromeTest, StartUpTakesMetricsThenTheSymbolAndAPushOvertakesTheAnswer)
{
    QByteArray png;
    {
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // save() opens the buffer for writing by itself. The block ends the buffer before the
        // bytes are used.
        QBuffer buffer(&png);
        image.save(&buffer, "PNG");
    }
    // A held question gets no answer until reply() is called, which keeps initialize() waiting at
    // its first step.
    host.held = {QStringLiteral("getTitlebarMetrics")};
    host.answer = [png](const QString &method, const QVariant &) {
        if (method == QLatin1String("getSidebarSymbol"))
            return ChannelReply::success(png);
        if (method == QLatin1String("getDesktopPinned"))
            return ChannelReply::success(true);
        return ChannelReply::missing();
    };
    MacOSWindowChrome chrome;
    auto starting = chrome.initialize();
    // Lets initialize() get as far as asking for the metrics, so the push below arrives while that
    // question is open.
    testing_support::drainEvents();
    // The host pushes new metrics while its answer to the question is on its way.
    pushTo(kWindow, "titlebarMetricsChanged", metrics(32.0, 72.0));
    // This answer is valid but older than the push, so 40 and 90 are dropped and 32 and 72 stay.
    host.reply(QStringLiteral("getTitlebarMetrics"), ChannelReply::success(metrics(40.0, 90.0)));
    testing_support::await(std::move(starting));
    EXPECT_EQ(chrome.metrics(), (MacOSTitlebarMetrics{32, 72}));
    ASSERT_TRUE(chrome.sidebarSymbol());
    // The symbol is kept as the host's own bytes, not as a decoded image.
    EXPECT_EQ(*chrome.sidebarSymbol(), png);
    EXPECT_EQ(chrome.desktopPinned(), true);
    QStringList order;
    for (const auto &call : host.calls)
        order << call.method;
    // The full list of calls at start-up. The dropped metrics answer neither stops the later
    // questions nor causes the first to be asked again.
    EXPECT_EQ(order, (QStringList{"getTitlebarMetrics", "getSidebarSymbol", "getDesktopPinned"}));
    EXPECT_EQ(host.calls.first().channel, kWindow);

    // An empty symbol, or one that is no bytes, is none.
    for (const QVariant &symbol : {QVariant(QByteArray()), QVariant(QStringLiteral("sidebar"))}) {
        // Without this the metrics question of the next chrome would be held as well, and waiting
        // for its start would not end.
        host.held.clear();
        host.answer = [symbol](const QString &method, const QVariant &) {
            return method == QLatin1String("getSidebarSymbol") ? ChannelReply::success(symbol)
                                                               : ChannelReply::missing();
        };
        MacOSWindowChrome other;
        testing_support::await(other.initialize());
        EXPECT_FALSE(other.sidebarSymbol());
        other.dispose();
    }
    chrome.dispose();
}

// Widths that are zero, negative, infinite or NaN are turned away before anything is sent, and the
// caller gets false.
TEST_F(MacOSChromeTest, TheInspectorResizeSendsOnlyFiniteWidthsAboveZero)
{
    // The host would agree to any resize, so a false below can only come from the chrome itself.
    host.answer = [](const QString &method, const QVariant &) {
        return method == QLatin1String("resizeForInspector") ? ChannelReply::success(true) : ChannelReply::missing();
    };
    MacOSWindowChrome chrome;
    for (const double width :
         {0.0, -5.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(width);
        EXPECT_FALSE(testing_support::await(chrome.resizeForInspector(true, true, width)));
    }
    EXPECT_TRUE(host.callsTo(QStringLiteral("resizeForInspector")).isEmpty());

    EXPECT_TRUE(testing_support::await(chrome.resizeForInspector(false, true, 820.0)));
    // The fourth argument is the tool panel's expansion.
    EXPECT_TRUE(testing_support::await(chrome.resizeForInspector(true, false, 820.5, 320.0)));
    const auto sent = host.callsTo(QStringLiteral("resizeForInspector"));
    ASSERT_EQ(sent.size(), 2);
    // Comparing the whole map also shows that an expansion not given is left out, rather than sent
    // as 0.
    EXPECT_EQ(sent[0].arguments.toMap(),
              (QVariantMap{{"contentWidth", 820.0}, {"inspectorVisible", true}, {"animated", false}}));
    const QVariantMap second = sent[1].arguments.toMap();
    // The type is checked apart from the value because variants holding 320 and 320.0 compare
    // equal. Whole numbers have to go out as doubles too.
    EXPECT_EQ(second.value("toolPanelExpansion").typeId(), QMetaType::Double);
    EXPECT_EQ(second.value("toolPanelExpansion").toDouble(), 320.0);
    EXPECT_EQ(second.value("contentWidth").typeId(), QMetaType::Double);

    // Anything but true is no resize.
    host.answer = [](const QString &, const QVariant &) { return ChannelReply::success(1); };
    // A variant holding 1 converts to true, so the answer's type has to be looked at and not just
    // its truth.
    EXPECT_FALSE(testing_support::await(chrome.resizeForInspector(true, true, 820.0)));
    chrome.dispose();
    EXPECT_FALSE(testing_support::await(chrome.resizeForInspector(true, true, 820.0)));
}

TEST_F(MacOSChromeTest, TheWindowHearsEachChangeOfBrightnessOnceAndItsActions)
{
    MacOSWindowChrome chrome;
    // Five calls make three messages: dark, light, dark. The first is sent because nothing has
    // been told yet, and a repeat of the last one told is skipped.
    for (const Brightness brightness :
         {Brightness::dark, Brightness::dark, Brightness::light, Brightness::light, Brightness::dark})
        testing_support::await(chrome.applyWindowBrightness(brightness));
    QVariantList told;
    for (const auto &call : host.callsTo(QStringLiteral("setDarkAppearance")))
        told << call.arguments;
    EXPECT_EQ(told, (QVariantList{true, false, true}));
    testing_support::await(chrome.zoomWindow());
    testing_support::await(chrome.beginWindowDrag());
    EXPECT_EQ(host.callsTo(QStringLiteral("zoomWindow")).size(), 1);
    EXPECT_EQ(host.callsTo(QStringLiteral("beginWindowDrag")).size(), 1);
    chrome.dispose();
    // Dark was told last, so light would be a change; only dispose() keeps it from being sent.
    testing_support::await(chrome.applyWindowBrightness(Brightness::light));
    testing_support::await(chrome.zoomWindow());
    EXPECT_EQ(host.callsTo(QStringLiteral("setDarkAppearance")).size(), 3);
    EXPECT_EQ(host.callsTo(QStringLiteral("zoomWindow")).size(), 1);
}

// One bad or absent colour voids the whole payload, the good set included, so the light and dark
// sets never come from different messages.
TEST_F(MacOSChromeTest, ColoursAreTakenOnlyWhenBothSetsAreWholeAndOpaque)
{
    MacOSSystemAppearance appearance;
    testing_support::await(appearance.initialize());
    int notified = 0;
    const Subscription listening = appearance.listen([&notified] { ++notified; });
    // The accents differ from the defaults, so the light accent alone shows whether a payload was
    // taken.
    const QVariantMap light = set(0xFF112233, 0xFFFFFFFF, 0xFFCCCCCC, 0xFF000000);
    const QVariantMap dark = set(0xFF445566, 0xFF101010, 0xFF333333, 0xFFEEEEEE);
    struct Case {
        const char *what;
        // 0x1FFFFFFFF cut to 32 bits would be 0xFFFFFFFF, an ordinary opaque white. The range
        // therefore has to be checked before the value is narrowed. 0x00FFFFFF fits but has an
        // alpha of 0.
        QVariant payload;
        bool taken;
    } cases[] = {
        {"transparent white voids it", colors(set(0x00FFFFFF, 0xFFFFFFFF, 0xFFCCCCCC, 0xFF000000), dark), false},
        {"above 0xFFFFFFFF voids it", colors(light, set(0x1FFFFFFFFLL, 0xFF101010, 0xFF333333, 0xFFEEEEEE)), false},
        {"a text colour",
         colors(
             light,
             QVariantMap{
                 {"accent", "#445566"}, {"background", 0xFF101010}, {"separator", 0xFF333333}, {"text", 0xFFEEEEEE}}),
         false},
        {"a colour missing", colors(light, QVariantMap{{"accent", 0xFF445566}}), false},
        {"one set only", QVariantMap{{"light", light}}, false},
        {"both whole", colors(light, dark), true},
    };
    // One appearance serves all the cases, so the payload that is taken has to come last; after it
    // the light accent would match in every case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        pushTo(kAppearance, "colorsChanged", c.payload);
        EXPECT_EQ(appearance.light().accent == 0xFF112233u, c.taken);
        EXPECT_EQ(notified, c.taken ? 1 : 0);
    }
    // The fields stand in the order accent, background, separator, text.
    EXPECT_EQ(appearance.dark(), (MacOSColorSet{0xFF445566, 0xFF101010, 0xFF333333, 0xFFEEEEEE}));
    // The same again tells no one.
    pushTo(kAppearance, "colorsChanged", colors(light, dark));
    EXPECT_EQ(notified, 1);
    appearance.dispose();
}

TEST_F(MacOSChromeTest, AColoursAnswerAfterAPushIsDropped)
{
    // As with the metrics, the question stays open so that a push can come in between.
    host.held = {QStringLiteral("getColors")};
    MacOSSystemAppearance appearance;
    auto starting = appearance.initialize();
    testing_support::drainEvents();
    // Pushed and answered colours differ only in their accents, which is enough to tell which
    // message the stored sets came from.
    const QVariantMap pushed = colors(set(0xFF010203, 0xFFFFFFFF, 0xFFCCCCCC, 0xFF000000),
                                      set(0xFF040506, 0xFF000000, 0xFF333333, 0xFFFFFFFF));
    pushTo(kAppearance, "colorsChanged", pushed);
    host.reply(QStringLiteral("getColors"),
               ChannelReply::success(colors(set(0xFF0A0B0C, 0xFFFFFFFF, 0xFFCCCCCC, 0xFF000000),
                                            set(0xFF0D0E0F, 0xFF000000, 0xFF333333, 0xFFFFFFFF))));
    testing_support::await(std::move(starting));
    // Both sets are from the push; the later answer replaced neither.
    EXPECT_EQ(appearance.light().accent, 0xFF010203u);
    EXPECT_EQ(appearance.dark().accent, 0xFF040506u);
    appearance.dispose();
}

namespace {

// The scheme's rules written out again, apart from the code: lerp per channel, rounded.
quint32 oracleLerp(quint32 a, quint32 b, double t)
{
    quint32 out = 0;
    // Alpha is blended like the colours, so two opaque ends give an opaque result.
    for (int shift : {24, 16, 8, 0}) {
        const double x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
        // Each channel is rounded on its own: from 255 toward 0 by 0.055 is 240.975, which becomes
        // 241 or 0xF1.
        out |= quint32(std::lround(x + (y - x) * t)) << shift;
    }
    return out;
}

// Relative luminance as the WCAG defines it, from 0 for black to 1 for white. Alpha is ignored.
double oracleLuminance(quint32 c)
{
    double sum = 0;
    const double weights[] = {0.2126, 0.7152, 0.0722};
    for (int i = 0; i < 3; ++i) {
        // The shifts are 16, 8 and 0, so the channels come as red, green and blue to match the
        // weights.
        const double v = ((c >> (16 - 8 * i)) & 0xFF) / 255.0;
        // Each channel is made linear before weighting. For the blue 0x007AFF red gives 0, green
        // about 0.139 and blue 0.072, together 0.21.
        sum += weights[i] * (v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    return sum;
}

} // namespace

TEST(MacOSSchemeFor, EveryRoleOfBothDefaultSetsFollowsItsRule)
{
    const MacOSColorSet lightSet = MacOSColorSet::defaults(Brightness::light);
    const MacOSColorSet darkSet = MacOSColorSet::defaults(Brightness::dark);
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        const bool dark = brightness == Brightness::dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        // The scheme is built from its own set; the other brightness's set supplies only the three
        // inverse roles.
        const MacOSColorSet &own = dark ? darkSet : lightSet;
        const MacOSColorSet &other = dark ? lightSet : darkSet;
        const ColorScheme s = MacOSSystemAppearance::schemeFor(brightness, own, other);
        const quint32 A = own.accent, B = own.background, T = own.text;
        const quint32 white = 0xFFFFFFFF, black = 0xFF000000;
        // Moves the background toward white in dark and toward black in light, so a larger step
        // stands out more in both. In the default dark set 0x1E is 30, and 0.09 of the way to 255
        // is 50.25, which gives 0x32.
        const auto toward = [&](double k) { return oracleLerp(B, dark ? white : black, k); };
        const quint32 muted = oracleLerp(T, B, 0.24);
        const quint32 tint = oracleLerp(B, A, dark ? 0.24 : 0.12);
        // The list has to keep the order of roles(), since the two are compared by position. The
        // error roles are fixed colours, independent of the system's sets, and surfaceTint is 0,
        // fully transparent rather than black.
        const std::vector<std::pair<QString, quint32>> expected{
            {"primary", A},
            {"onPrimary", oracleLuminance(A) > 0.179 ? black : white},
            {"primaryContainer", tint},
            {"onPrimaryContainer", T},
            {"primaryFixed", tint},
            {"primaryFixedDim", tint},
            {"onPrimaryFixed", T},
            {"onPrimaryFixedVariant", muted},
            {"secondary", muted},
            {"onSecondary", B},
            {"secondaryContainer", toward(0.055)},
            {"onSecondaryContainer", T},
            {"secondaryFixed", toward(0.055)},
            {"secondaryFixedDim", toward(0.09)},
            {"onSecondaryFixed", T},
            {"onSecondaryFixedVariant", muted},
            {"tertiary", muted},
            {"onTertiary", B},
            {"tertiaryContainer", toward(0.055)},
            {"onTertiaryContainer", T},
            {"tertiaryFixed", toward(0.055)},
            {"tertiaryFixedDim", toward(0.09)},
            {"onTertiaryFixed", T},
            {"onTertiaryFixedVariant", muted},
            {"error", dark ? 0xFFFFB4ABu : 0xFFBA1A1Au},
            {"onError", dark ? 0xFF690005u : white},
            {"errorContainer", dark ? 0xFF93000Au : 0xFFFFDAD6u},
            {"onErrorContainer", dark ? 0xFFFFDAD6u : 0xFF410002u},
            {"surface", B},
            {"onSurface", T},
            {"surfaceDim", dark ? B : oracleLerp(B, black, 0.055)},
            {"surfaceBright", dark ? oracleLerp(B, white, 0.075) : B},
            {"surfaceContainerLowest", dark ? oracleLerp(B, black, 0.15) : B},
            {"surfaceContainerLow", toward(0.025)},
            {"surfaceContainer", toward(0.045)},
            {"surfaceContainerHigh", toward(0.065)},
            {"surfaceContainerHighest", toward(0.09)},
            {"onSurfaceVariant", muted},
            {"outline", oracleLerp(T, B, 0.45)},
            {"outlineVariant", own.separator},
            {"shadow", black},
            {"scrim", black},
            {"inverseSurface", other.background},
            {"onInverseSurface", other.text},
            {"inversePrimary", other.accent},
            {"surfaceTint", 0},
        };
        const auto roles = s.roles();
        // Stops here when the counts differ, because the loop below uses one index for both lists.
        ASSERT_EQ(roles.size(), expected.size());
        for (std::size_t i = 0; i < roles.size(); ++i) {
            EXPECT_EQ(roles[i].first, expected[i].first);
            EXPECT_EQ(roles[i].second, expected[i].second) << expected[i].first.toStdString();
        }
        EXPECT_EQ(s.brightness, brightness);
    }
    // The 0.179 rule: the system blue (0.21) takes black; an indigo (0.14) takes white.
    EXPECT_EQ(MacOSSystemAppearance::schemeFor(Brightness::light, lightSet, darkSet).onPrimary, 0xFF000000u);
    // Only the accent changes, so the switch from black to white comes from its luminance alone.
    // Near 0.179 black and white contrast equally with a colour: above it black reads better,
    // below it white.
    MacOSColorSet indigo = lightSet;
    indigo.accent = 0xFF5856D6;
    EXPECT_EQ(MacOSSystemAppearance::schemeFor(Brightness::light, indigo, darkSet).onPrimary, 0xFFFFFFFFu);
}

TEST_F(MacOSChromeTest, TheDragRegionIsInertWithoutAChromeAndZoomsOnADoubleClickWithOne)
{
    FakeClock clock;
    // The clock is shared by the process while this one is local, so it is taken out again at the
    // end of the test.
    Clock::setInstance(&clock);
    {
        QWidget bare;
        auto *child = new QWidget;
        // With no chrome in reach wrap() adds no widget: it only puts the child under the given
        // parent and hands it back.
        EXPECT_EQ(app::MacOSWindowDragRegion::wrap(child, &bare), child);
        EXPECT_EQ(child->parentWidget(), &bare);
        EXPECT_TRUE(bare.findChildren<app::DesktopTitlebarDragRegion *>().isEmpty());
    }
    // Declared before the window, so the window and the widgets that refer to the chrome are
    // destroyed first.
    MacOSWindowChrome chrome;
    QWidget window;
    // The scope has to be in place before wrap(), whose result already depends on whether a chrome
    // is found.
    new app::MacOSWindowChromeScope(&window, &chrome);
    auto *strip = new QWidget;
    QWidget *region = app::MacOSWindowDragRegion::wrap(strip, &window);
    ASSERT_NE(region, strip);
    // As high as the default title bar; the clicks at (100, 14) fall inside it.
    region->setGeometry(0, 0, 300, 28);
    window.resize(300, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The mouse events go to the native window's handle, so Qt picks the widget under the pointer
    // as it does for real input. The handle exists once the window has been shown.
    QWindow *w = window.windowHandle();
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(100, 14));
    // Two clicks 120 ms apart on the fake clock count as a double click.
    clock.advance(120);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(100, 14));
    testing_support::drainEvents();
    // Long enough that the next press is not paired with the clicks before it.
    clock.advance(1000);
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(100, 14));
    // A move of 20 pixels with the button down turns the press into a window drag.
    QTest::mouseMove(w, QPoint(120, 14));
    testing_support::drainEvents();
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(120, 14));
    testing_support::drainEvents();
    clock.advance(1000);
    // One of each: the double click did not start a drag, and the press that did was not taken for
    // another double click.
    EXPECT_EQ(host.callsTo(QStringLiteral("zoomWindow")).size(), 1);
    EXPECT_EQ(host.callsTo(QStringLiteral("beginWindowDrag")).size(), 1);
    // No window menu and no region reports on macOS.
    EXPECT_TRUE(host.callsTo(QStringLiteral("showSystemMenu")).isEmpty());
    EXPECT_TRUE(host.callsTo(QStringLiteral("setWindowDragRegion")).isEmpty());
    chrome.dispose();
    Clock::setInstance(nullptr);
}

TEST_F(MacOSChromeTest, TheSidebarToggleDrawsTheChromesSymbolElseItsOwnGlyph)
{
    QByteArray png;
    {
        // A solid square: tinted, it covers the whole image.
        QImage image(40, 40, QImage::Format_ARGB32);
        image.fill(QColor(0, 0, 0, 255));
        QBuffer buffer(&png);
        image.save(&buffer, "PNG");
    }
    host.answer = [png](const QString &method, const QVariant &) {
        return method == QLatin1String("getSidebarSymbol") ? ChannelReply::success(png) : ChannelReply::missing();
    };
    QWidget bare;
    // With no scope above it the image finds no chrome and draws its own glyph, in the same 20 by
    // 20 box.
    auto *own = new app::MacOSSidebarToggleImage(&bare);
    testing_support::drainEvents();
    EXPECT_FALSE(own->drawsSymbol());
    EXPECT_EQ(own->size(), QSize(20, 20));

    MacOSWindowChrome chrome;
    QWidget window;
    new app::MacOSWindowChromeScope(&window, &chrome);
    auto *image = new app::MacOSSidebarToggleImage(&window);
    // A chrome is in reach, but its symbol has not been fetched yet, so the own glyph still shows.
    EXPECT_FALSE(image->drawsSymbol());
    // The image was made before the symbol arrived, so it has to take up the change by itself once
    // the events have run.
    testing_support::await(chrome.initialize());
    testing_support::drainEvents();
    QCoreApplication::sendPostedEvents();
    testing_support::drainEvents();
    EXPECT_TRUE(image->drawsSymbol());
    QPalette palette = image->palette();
    // The symbol is solid black, so a red pixel below can only come from tinting it with this
    // colour.
    palette.setColor(QPalette::WindowText, QColor(200, 10, 10));
    image->setPalette(palette);
    const QImage drawn = image->grab().toImage();
    // The point lies well inside the box, clear of its edges. rgb() leaves alpha out of the
    // comparison.
    EXPECT_EQ(drawn.pixelColor(10, 10).rgb(), QColor(200, 10, 10).rgb()) << "the symbol in the view's colour";
    chrome.dispose();
}
