/*
 * Renders the month screen once per brightness under a colour scheme built from the default macOS
 * colour sets, and saves each picture as a PNG in the build's renders folder. The pictures are
 * compared with nothing: what is checked is that the workspace reads the same scheme back and that
 * the file is written.
 */
#include "workspace_fixture.h"

#include "app/theme.h"
#include "platforms/macos/macos_system_appearance.h"

#include <QDir>

using workspace_test::WorkspaceFixture;

namespace {

class MacOSColoursRenderTest : public WorkspaceFixture {};

} // namespace

// The month screen in the scheme made of the macOS system colours, light and
// dark: the page, the grid's text and today's accent come from that scheme.
TEST_F(MacOSColoursRenderTest, TheMonthTakesTheSchemeOfTheSystemColours)
{
    save("M1", "2026-01-08T01:00:00.000Z", "2026-01-08T02:00:00.000Z");
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        const bool dark = brightness == Brightness::dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        open();
        const app::MacOSColorSet own = app::MacOSColorSet::defaults(brightness);
        // The scheme is built from both sets: in the dark pass `own` holds the dark defaults and
        // `other` the light ones.
        const app::MacOSColorSet other = app::MacOSColorSet::defaults(dark ? Brightness::light : Brightness::dark);
        const ColorScheme scheme = app::MacOSSystemAppearance::schemeFor(brightness, own, other);
        ui::ThemeData data = ui::Theme::read(appView);
        data.theme = app::appThemeFor(scheme, TargetPlatform::windows, ui::TextLocale{QStringLiteral("en"), {}, {}});
        // The search stops at direct children, so a Theme nested deeper in the tree is not
        // replaced by mistake.
        appView->findChild<ui::Theme *>(QString(), Qt::FindDirectChildrenOnly)->setValue(data);
        frames(4);
        EXPECT_EQ(ui::Theme::read(ws()).scheme(), scheme);
        const QImage image = root->grab().toImage();
        const QString folder = QStringLiteral(MIRVO_BINARY_DIR "/renders");
        QDir().mkpath(folder);
        EXPECT_TRUE(image.save(folder
                               + (dark ? QStringLiteral("/macos-colours-month-dark.png")
                                       : QStringLiteral("/macos-colours-month-light.png"))));
        // The light tree goes before open() builds the dark one.
        root.reset();
        frames(2);
    }
}
