#include "platforms/desktop/desktop_text_scale.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

// Qt reads the font DPI once, when the application starts: the cases are the
// ctest entries of tests.cmake, each a run of this test in its own environment
// (QT_FONT_DPI, QT_ENABLE_HIGHDPI_SCALING) with the factor it must give.
TEST(DesktopTextScale, DISABLED_FollowsTheFontDpiOfTheEnvironment)
{
    const QByteArray expected = qgetenv("MIRVO_EXPECTED_TEXT_SCALE");
    ASSERT_FALSE(expected.isEmpty()) << "run by the ctest entries, which name the factor";
    const std::optional<double> primary = app::desktopTextScale(nullptr);
    ASSERT_TRUE(primary.has_value());
    EXPECT_DOUBLE_EQ(*primary, expected.toDouble());

    // A view reads its own screen: here the only one.
    QWidget view;
    EXPECT_EQ(app::desktopTextScale(&view), primary);
}
