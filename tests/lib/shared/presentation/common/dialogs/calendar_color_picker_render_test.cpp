// Draws the colour picker in English and Japanese, light and dark (with
// MIRVO_RENDER_DIR set, to PNGs there), and checks what the eye would: the
// content's width, the spectrum's corners and colours, the marker and the swatch.
#include "app/theme.h"
#include "lib/app/gates/gate_fixture.h"
#include "shared/app/toolkit_translation.h"
#include "shared/presentation/common/dialogs/app_alert_dialog.h"
#include "shared/presentation/common/dialogs/calendar_color_picker.h"
#include "shared/presentation/common/kit/labels.h"

#include <QDir>
#include <QImage>

using testing_support::drainEvents;

class ColorPickerRenderTest : public GateFixture, public ::testing::WithParamInterface<const char *> {};

TEST_P(ColorPickerRenderTest, LightAndDark)
{
    const QString language = QString::fromLatin1(GetParam());
    testing_support::await(repository->updateSettings(Json{{"language", language.toStdString()}}));
    window->resize(480, 720);
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        const bool dark = brightness == Brightness::dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        app::AppThemeInputs inputs;
        inputs.locale = ui::TextLocale::fromTag(language);
        inputs.hasWindowsAppearance = true;
        inputs.windowsAccent = 0xFF3F6FD8u;
        auto *theme = new ui::Theme(window.get(), ui::ThemeData{app::appTheme(brightness, inputs)});
        ui::Navigator *nav = makeNavigator();
        place(nav);
        QWidget *home = nav->routes().first()->content();
        home->setAutoFillBackground(true);
        runDetached([](QWidget *from) -> Task<> {
            auto picked = showCalendarColorPicker(from, 0xFF2E9F6Bu);
            co_await std::move(picked);
        }(home));
        pump();
        clock.advance(400);
        pump();
        auto *content = find<CalendarColorPickerContent>(QStringLiteral("color-picker-content"));
        ASSERT_TRUE(content);
        auto *dialog = find<AppAlertDialog>(QStringLiteral("color-picker-dialog"));
        ASSERT_TRUE(dialog);
        EXPECT_EQ(content->width(), CalendarColorPickerContent::contentWidth);
        EXPECT_EQ(dialog->width(), CalendarColorPickerContent::contentWidth + 48);
        EXPECT_TRUE(dialog->findChild<QLabel *>()->text() != QStringLiteral("ui.calendar.management.color_picker"));

        const QImage shot = window->grab().toImage();
        if (const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR"); !dir.isEmpty())
            EXPECT_TRUE(shot.save(QDir(dir).filePath(QStringLiteral("color-picker-%1%2.png").arg(language, dark ? "-dark" : ""))));
        ColorSpectrumField *field = content->spectrum();
        const QPoint o = field->mapTo(window.get(), QPoint(0, 0));
        const int w = field->width(), h = field->height();
        const auto at = [&](int x, int y) { return shot.pixelColor(o.x() + x, o.y() + y); };
        // White at the top left, the pure hue at the top right, black along the bottom.
        EXPECT_GE(at(2, 3).lightness(), 245);
        const QColor pure = QColor::fromRgba(HsvColor::fromArgb(0xFF2E9F6Bu).hueArgb());
        const QColor topRight = at(w - 3, 3);
        EXPECT_NEAR(topRight.red(), pure.red(), 8);
        EXPECT_NEAR(topRight.green(), pure.green(), 8);
        EXPECT_NEAR(topRight.blue(), pure.blue(), 8);
        EXPECT_LE(at(w / 2, h - 2).lightness(), 8);
        // The rounded corner shows the dialog behind it, not the field.
        EXPECT_EQ(at(0, 0), shot.pixelColor(o.x() - 4, o.y() - 4));
        // The marker's white ring at its right, 6 from the centre.
        const QPointF m = field->markerCentre();
        EXPECT_GE(at(qRound(m.x() + 6), qRound(m.y())).lightness(), 150);
        // The swatch is filled with the working colour.
        QWidget *swatch = content->swatch();
        const QPoint s = swatch->mapTo(window.get(), swatch->rect().center());
        EXPECT_EQ(shot.pixelColor(s), QColor::fromRgba(0xFF2E9F6Bu));
        EXPECT_EQ(content->hex()->text(), QStringLiteral("#2E9F6B"));
        // The texts take the theme of the dialog they open in.
        const ColorScheme &scheme = theme->value().scheme();
        EXPECT_EQ(content->hex()->palette().color(QPalette::WindowText), ui::roleColor(scheme.onSurface));
        EXPECT_EQ(content->hueValue()->palette().color(QPalette::WindowText), ui::roleColor(scheme.onSurfaceVariant));
        nav->pop();
        pump();
        delete nav;
        delete theme;
        drainEvents();
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, ColorPickerRenderTest, ::testing::Values("en", "ja"));
